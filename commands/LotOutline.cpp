#include "commands/LotOutline.h"

#include "host/HostSteps.h"
#include "host/Points.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace velmo {

namespace {

constexpr long double kSameVertex = 0.001L;
// A lot split into more regions than this is not joined further.
constexpr std::size_t kMaxRegions = 500;
// The region beyond a diagonal is traced from this share of the diagonal's length past its
// middle.
constexpr long double kProbeReach = 0.001L;

bool Same(const TAcadPoint& a, const TAcadPoint& b) {
    return std::fabs(a.x - b.x) < kSameVertex && std::fabs(a.y - b.y) < kSameVertex;
}

// A region's vertices as text, whatever vertex it starts at and whichever way it runs.
std::string KeyOf(std::vector<TAcadPoint> outline) {
    std::sort(outline.begin(), outline.end(), [](const TAcadPoint& l, const TAcadPoint& r) {
        return l.x != r.x ? l.x < r.x : l.y < r.y;
    });
    std::string key;
    for (const TAcadPoint& p : outline) {
        key += std::to_string(std::llround(p.x * 1000.0L)) + "," +
               std::to_string(std::llround(p.y * 1000.0L)) + ";";
    }
    return key;
}

// True when a line on `layer` runs from a to b (either way).
bool IsDiagonal(Document& drawing, const TAcadPoint& a, const TAcadPoint& b,
                const std::string& layer) {
    const TAcadPoint middle{(a.x + b.x) / 2, (a.y + b.y) / 2, 0};
    TempSelectionSet selection(drawing);
    selection->SelectByMode(kSelectCrossing,
                            ToHostPoint({middle.x - kSameVertex, middle.y - kSameVertex, 0}),
                            ToHostPoint({middle.x + kSameVertex, middle.y + kSameVertex, 0}),
                            SelectionFilter::EntityType("LINE"));
    const int count = selection->CountItems();
    for (int i = 0; i < count; ++i) {
        const EntityPtr entity = selection->ItemAt(i);
        if (entity->ReadLayer() != layer) {
            continue;
        }
        const LinePtr line = AsLine(entity);
        const TAcadPoint s = FromHostPoint(line->ReadStartPoint());
        const TAcadPoint e = FromHostPoint(line->ReadEndPoint());
        if ((Same(s, a) && Same(e, b)) || (Same(s, b) && Same(e, a))) {
            return true;
        }
    }
    return false;
}

// The outer ring of regions that share edges: every edge that two regions share (once each way)
// is dropped and the rest are chained. Nothing when they do not make one ring.
std::optional<std::vector<TAcadPoint>> JoinRegions(
    const std::vector<std::vector<TAcadPoint>>& regions) {
    struct Edge {
        TAcadPoint a;
        TAcadPoint b;
        bool dropped = false;
    };
    std::vector<Edge> edges;
    for (const auto& region : regions) {
        for (std::size_t i = 0; i < region.size(); ++i) {
            edges.push_back({region[i], region[(i + 1) % region.size()]});
        }
    }
    for (std::size_t i = 0; i < edges.size(); ++i) {
        for (std::size_t j = i + 1; j < edges.size() && !edges[i].dropped; ++j) {
            if (!edges[j].dropped && Same(edges[i].a, edges[j].b) && Same(edges[i].b, edges[j].a)) {
                edges[i].dropped = edges[j].dropped = true;
            }
        }
    }
    std::vector<Edge> rest;
    std::copy_if(edges.begin(), edges.end(), std::back_inserter(rest),
                 [](const Edge& e) { return !e.dropped; });
    if (rest.size() < 3) {
        return std::nullopt;
    }
    std::vector<TAcadPoint> ring = {rest.front().a};
    std::vector<bool> used(rest.size(), false);
    used[0] = true;
    TAcadPoint at = rest.front().b;
    while (!Same(at, ring.front())) {
        bool found = false;
        for (std::size_t k = 0; k < rest.size() && !found; ++k) {
            if (!used[k] && Same(rest[k].a, at)) {
                used[k] = true;
                ring.push_back(at);
                at = rest[k].b;
                found = true;
            }
        }
        if (!found) {
            return std::nullopt;
        }
    }
    if (std::find(used.begin(), used.end(), false) != used.end()) {
        return std::nullopt;  // more than one ring: regions joined at a corner only, or a hole
    }
    return ring;
}

}  // namespace

LotOutline TraceLotOutline(Document& drawing, const TAcadPoint& pick, const std::string& sideLayer,
                           Desktop& desktop) {
    LotOutline lot;
    TracedOutline first = TraceRegionOutline(drawing, pick, desktop);
    lot.traced = first.traced;
    if (first.outline.size() < 3) {
        return lot;
    }
    std::vector<std::vector<TAcadPoint>> regions;
    std::set<std::string> seen;
    const auto add = [&](TracedOutline traced) {
        std::vector<TAcadPoint> outline = std::move(traced.outline);
        if (ShoelaceArea(outline) < 0.0L) {
            std::reverse(outline.begin(), outline.end());
        }
        lot.arcs += static_cast<int>(std::count_if(traced.bulges.begin(), traced.bulges.end(),
                                                   [](double b) { return b != 0.0; }));
        seen.insert(KeyOf(outline));
        regions.push_back(std::move(outline));
    };
    add(std::move(first));
    for (std::size_t r = 0; r < regions.size() && regions.size() < kMaxRegions; ++r) {
        const std::vector<TAcadPoint> region = regions[r];
        for (std::size_t i = 0; i < region.size(); ++i) {
            const TAcadPoint& a = region[i];
            const TAcadPoint& b = region[(i + 1) % region.size()];
            if (!IsDiagonal(drawing, a, b, sideLayer)) {
                continue;
            }
            // Counter-clockwise: the region lies left of a→b, the one beyond to the right.
            const long double dx = b.x - a.x;
            const long double dy = b.y - a.y;
            const TAcadPoint probe{(a.x + b.x) / 2 + dy * kProbeReach,
                                   (a.y + b.y) / 2 - dx * kProbeReach, 0};
            TracedOutline beyond = TraceRegionOutline(drawing, probe, desktop);
            if (beyond.outline.size() >= 3 && !seen.contains(KeyOf(beyond.outline))) {
                add(std::move(beyond));
            }
        }
    }
    lot.regions = static_cast<int>(regions.size());
    if (regions.size() == 1) {
        lot.outline = regions.front();
    } else if (auto joined = JoinRegions(regions)) {
        lot.outline = std::move(*joined);
    } else {
        lot.outline = regions.front();  // the picked region alone
        lot.regions = 1;
    }
    return lot;
}

}  // namespace velmo
