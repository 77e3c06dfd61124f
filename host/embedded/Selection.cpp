#include "host/embedded/Selection.h"

#include "dxf/DxfEntities.h"
#include "dxf/DxfText.h"
#include "host/embedded/HostObjects.h"
#include "host/embedded/SystemVariables.h"
#include "host/embedded/Wildcard.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <unordered_set>

namespace velmo::embedded {

namespace {

constexpr int kFilterType = 0;
constexpr int kFilterLayer = 8;
constexpr int kFilterBlockName = 2;
constexpr int kFilterApplication = dxf::gc::kXDataApplication;
constexpr double kPickBoxFraction = 1.0 / 200.0;
constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

// Whether `entity` carries extended data of an application whose name matches `pattern`.
bool CarriesApplication(const dxf::Object& entity, const WildcardPattern& pattern) {
    for (const dxf::Tag& tag : entity.Tags()) {
        if (tag.code == dxf::gc::kXDataApplication) {
            const std::string_view name = dxf::TrimBlanks(tag.Value());
            if (pattern.Matches(name) || (name.find('\\') != std::string_view::npos &&
                                          pattern.Matches(dxf::DecodeDxfEscapes(name)))) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

EntityFilter::EntityFilter(const SelectionFilter& filter) {
    if (filter.types.IsEmpty() && filter.values.IsEmpty()) {
        return;
    }
    if (!filter.types.Holds<Variant::Int16Array>()) {
        throw HostError("selection filter: the group codes must be an array of 16-bit integers");
    }
    if (!filter.values.Holds<Variant::VariantArray>()) {
        throw HostError("selection filter: the values must be an array of Variants");
    }
    const auto& codes = filter.types.As<Variant::Int16Array>();
    const auto& values = filter.values.As<Variant::VariantArray>();
    if (codes.size() != values.size()) {
        throw HostError("selection filter: " + std::to_string(codes.size()) + " group codes but " +
                        std::to_string(values.size()) + " values");
    }
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const int code = codes[i];
        if (code != kFilterType && code != kFilterLayer && code != kFilterBlockName &&
            code != kFilterApplication) {
            throw HostError("selection filter: group code " + std::to_string(code) +
                            " is not supported (only 0, 2, 8 and 1001)");
        }
        if (!values[i].Holds<std::string>()) {
            throw HostError("selection filter: the value of group code " + std::to_string(code) +
                            " must be a text");
        }
        conditions_.emplace_back(code, WildcardPattern(values[i].As<std::string>()));
    }
}

bool EntityFilter::Matches(const dxf::Object& entity) const {
    for (const auto& [code, pattern] : conditions_) {
        if (code == kFilterType) {
            const std::string_view stored = dxf::TrimBlanks(entity.Type());
            const std::string_view type = stored == "POLYLINE" && ActsAsLightweightPolyline(entity)
                                              ? std::string_view("LWPOLYLINE")
                                              : stored;
            if (!pattern.Matches(type)) {
                return false;
            }
            continue;
        }
        if (code == kFilterApplication) {
            if (!CarriesApplication(entity, pattern)) {
                return false;
            }
            continue;
        }
        std::string value;
        if (code == kFilterLayer) {
            value = dxf::ReadLayer(entity);
        } else {
            if (dxf::TrimBlanks(entity.Type()) != "INSERT") {
                return false;
            }
            value = dxf::Insert(const_cast<dxf::Object&>(entity)).BlockName();
        }
        if (!pattern.Matches(value)) {
            return false;
        }
    }
    return true;
}

double PickBoxHalfSize(Session& session) {
    return ViewSize(session) * kPickBoxFraction;
}

std::vector<dxf::Object*> SelectInBox(Session& session, const PlaneBox& box, bool crossing,
                                      const EntityFilter& filter) {
    std::vector<dxf::Object*> found;
    for (const LocatedEntity& located : session.index.Located(box)) {
        dxf::Object* entity = located.entity;
        if (!filter.Matches(*entity)) {
            continue;
        }
        // A line or a text whose extents lie in the box is in it, and meets it, whichever the
        // mode: its shape is not measured (selecting a whole drawing measured every one).
        if (box.Contains(located.extents) && ShapeFillsItsBounds(*entity)) {
            found.push_back(entity);
            continue;
        }
        const EntityShape& shape = session.index.ShapeOf(*entity);
        if (shape.Empty()) {
            continue;
        }
        if (crossing ? shape.MeetsBox(box) : shape.InsideBox(box)) {
            found.push_back(entity);
        }
    }
    return found;
}

std::vector<dxf::Object*> SelectByFence(Session& session, const std::vector<PlanePoint>& points,
                                        const EntityFilter& filter) {
    std::unordered_set<const dxf::Object*> seen;
    std::vector<dxf::Object*> found;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const PlaneSegment leg{points[i], points[i + 1]};
        for (dxf::Object* entity : session.index.Candidates(PlaneBox::Spanning(leg.a, leg.b))) {
            if (seen.count(entity) != 0 || !filter.Matches(*entity)) {
                continue;
            }
            if (session.index.ShapeOf(*entity).MeetsSegment(leg)) {
                seen.insert(entity);
                found.push_back(entity);
            }
        }
    }
    return found;
}

dxf::Object* PickNearest(Session& session, PlanePoint point, const EntityFilter& filter) {
    const double half = PickBoxHalfSize(session);
    const PlaneBox box = PlaneBox{point, point}.Grown(half);
    dxf::Object* best = nullptr;
    double bestDistance = 0.0;
    // Candidates come in drawing order: a later entity at the same distance wins, as the one
    // drawn on top.
    for (dxf::Object* entity : session.index.Candidates(box)) {
        if (!filter.Matches(*entity)) {
            continue;
        }
        const EntityShape& shape = session.index.ShapeOf(*entity);
        if (shape.Empty() || !shape.MeetsBox(box)) {
            continue;
        }
        const double d = shape.DistanceTo(point);
        if (best == nullptr || d <= bestDistance) {
            best = entity;
            bestDistance = d;
        }
    }
    return best;
}

dxf::Object* LastEntity(Session& session, const EntityFilter& filter) {
    dxf::Object* last = session.doc->LastModelSpaceEntity();
    return last != nullptr && filter.Matches(*last) ? last : nullptr;
}

std::vector<dxf::Object*> AllEntities(Session& session, const EntityFilter& filter) {
    std::vector<dxf::Object*> found;
    // The index's list is an array in drawing order; the drawing's is a chain whose every step
    // waits for a load from memory.
    if (session.index.VisitEntitiesAtHand([&](dxf::Object& entity) {
            if (filter.Matches(entity)) {
                found.push_back(&entity);
            }
        })) {
        return found;
    }
    for (dxf::Object& entity : session.doc->ModelSpace()) {
        if (filter.Matches(entity)) {
            found.push_back(&entity);
        }
    }
    return found;
}

namespace {

// The distance between two segments is at most `tolerance`.
bool SegmentsWithin(const PlaneSegment& s, const PlaneSegment& t, double tolerance) {
    return SegmentsIntersect(s, t) || DistanceToSegment(s.a, t) <= tolerance ||
           DistanceToSegment(s.b, t) <= tolerance || DistanceToSegment(t.a, s) <= tolerance ||
           DistanceToSegment(t.b, s) <= tolerance;
}

// Whether `entity` bounds regions, and if so whether it is straight throughout.
enum class Linework { None, Straight, Curved };

Linework LineworkKind(dxf::Object& entity) {
    const std::string_view type = dxf::TrimBlanks(entity.Type());
    if (type == "LINE") {
        return Linework::Straight;
    }
    if (type == "ARC" || type == "CIRCLE") {
        return Linework::Curved;
    }
    if (type != "LWPOLYLINE" && type != "POLYLINE") {
        return Linework::None;
    }
    if (!IsPlainPolyline(entity)) {
        return Linework::Curved;
    }
    const std::vector<double> bulges = dxf::Polyline(entity).Bulges();
    return std::any_of(bulges.begin(), bulges.end(), [](double b) { return b != 0.0; })
               ? Linework::Curved
               : Linework::Straight;
}

}  // namespace

bool OutsideEveryRegion(const Session& session, PlanePoint pick, const PlaneBox& extents,
                        double tolerance) {
    const PlaneBox reach = extents.Grown(tolerance + 1.0);
    if (!reach.Contains(pick)) {
        return true;
    }
    const PlanePoint ends[] = {
        {reach.max.x, pick.y}, {reach.min.x, pick.y}, {pick.x, reach.max.y}, {pick.x, reach.min.y}};
    for (const PlanePoint end : ends) {
        const PlaneSegment ray{pick, end};
        const PlaneBox corridor = PlaneBox::Spanning(pick, end).Grown(tolerance);
        bool blocked = false;
        for (dxf::Object* entity : session.index.Candidates(corridor)) {
            const Linework kind = LineworkKind(*entity);
            if (kind == Linework::Curved) {
                blocked = true;  // its box meets the corridor
            } else if (kind == Linework::Straight) {
                const EntityShape& shape = session.index.ShapeOf(*entity);
                blocked = std::any_of(
                    shape.segments.begin(), shape.segments.end(),
                    [&](const PlaneSegment& s) { return SegmentsWithin(ray, s, tolerance); });
            }
            if (blocked) {
                break;
            }
        }
        if (!blocked) {
            return true;
        }
    }
    return false;
}

void AppendBoundaryLinework(const Session& session, dxf::Object& entity,
                            BoundaryLinework& linework) {
    const std::string_view type = dxf::TrimBlanks(entity.Type());
    if (type == "ARC") {
        const dxf::Arc arc(entity);
        const double start = arc.StartDegrees() * kRadiansPerDegree;
        double sweep = arc.EndDegrees() * kRadiansPerDegree - start;
        while (sweep <= 0.0) {
            sweep += 2.0 * std::numbers::pi;
        }
        linework.arcs.push_back({{arc.Center()[0], arc.Center()[1]}, arc.Radius(), start, sweep});
        return;
    }
    if (type == "CIRCLE") {
        const dxf::Circle circle(entity);
        linework.arcs.push_back({{circle.Center()[0], circle.Center()[1]},
                                 circle.Radius(),
                                 0.0,
                                 2.0 * std::numbers::pi});
        return;
    }
    if (type != "LINE" && type != "LWPOLYLINE" && type != "POLYLINE") {
        return;
    }
    if (IsPlainPolyline(entity)) {
        const dxf::Polyline polyline(entity);
        const std::vector<double> bulges = polyline.Bulges();
        if (std::any_of(bulges.begin(), bulges.end(), [](double b) { return b != 0.0; })) {
            const std::vector<dxf::Point3> vertices = polyline.Vertices();
            const std::size_t n = vertices.size();
            const std::size_t edges = polyline.IsClosed() ? n : n - 1;
            for (std::size_t i = 0; n > 1 && i < edges; ++i) {
                const PlanePoint a{vertices[i][0], vertices[i][1]};
                const PlanePoint b{vertices[(i + 1) % n][0], vertices[(i + 1) % n][1]};
                if (const auto arc = ArcOfBulge(a, b, i < bulges.size() ? bulges[i] : 0)) {
                    linework.arcs.push_back(*arc);
                } else {
                    linework.segments.push_back({a, b});
                }
            }
            return;
        }
    }
    const EntityShape& shape = session.index.ShapeOf(entity);
    linework.segments.insert(linework.segments.end(), shape.segments.begin(), shape.segments.end());
}

namespace {

// Cells across the larger side of the drawing's extents, coarse to fine: a coarse grid walks
// round wide pockets of linework in few cells, a fine one finds the narrow ways.
constexpr double kCellsAcross[] = {512.0, 2048.0, 8192.0};
// Cells along a side of a tile: a tile's cells are marked together when the search first
// comes to it, so that only the part of the drawing the search walks through is looked at.
constexpr int kTileCells = 64;
// The search for a way out on one grid gives up after this many cells.
constexpr std::size_t kMaxSearchedCells = std::size_t{1} << 18;
// The trace's chords of an arc span at most half a degree.
constexpr double kTraceChordAngle = std::numbers::pi / 360.0;

// A grid of square cells over the drawing, a cell marked where linework comes nearer than
// `reach` to it (its closed box), and the search for a way from a cell to the grid's border
// through unmarked cells.
class LineworkCells {
public:
    LineworkCells(const Session& session, const PlaneBox& extents, double reach, double cellsAcross)
        : session_(session), reach_(reach) {
        const double size = std::max(extents.Width(), extents.Height());
        cell_ = size / cellsAcross;
        // Room around the extents for the marks' reach (the index's box of a curve holds the
        // curve itself, and the chords of MarkArc stray less than a cell from it) and a frame
        // of cells that no mark touches.
        const double pad = reach_ + 2.0 * cell_;
        origin_ = {extents.min.x - pad, extents.min.y - pad};
        columns_ = static_cast<int>(std::ceil((extents.Width() + 2.0 * pad) / cell_));
        rows_ = static_cast<int>(std::ceil((extents.Height() + 2.0 * pad) / cell_));
        grid_ = {origin_, {origin_.x + columns_ * cell_, origin_.y + rows_ * cell_}};
        tileColumns_ = (columns_ + kTileCells - 1) / kTileCells;
        tiles_.resize(static_cast<std::size_t>(tileColumns_) *
                      static_cast<std::size_t>((rows_ + kTileCells - 1) / kTileCells));
    }

    // Whether unmarked cells lead from the cell of `from` to the border of the grid.
    bool PathToBorder(PlanePoint from) {
        if (!grid_.Grown(-cell_).Contains(from)) {
            return false;
        }
        const Cell start{Column(from.x), Row(from.y)};
        if ((State(start) & kMarked) != 0) {
            return false;
        }
        // Best first: the cell nearest to the border is taken next (the last one found among
        // equally near ones), so that the search heads out and looks around only where
        // linework stands in its way.
        std::vector<std::vector<Cell>> byDistance(
            static_cast<std::size_t>(std::max(columns_, rows_)));
        std::size_t nearest = ToBorder(start);
        State(start) |= kSeen;
        byDistance[nearest].push_back(start);
        for (std::size_t searched = 0; searched < kMaxSearchedCells && !outOfGrid_; ++searched) {
            while (nearest < byDistance.size() && byDistance[nearest].empty()) {
                ++nearest;
            }
            if (nearest == byDistance.size()) {
                return false;
            }
            const Cell c = byDistance[nearest].back();
            byDistance[nearest].pop_back();
            if (nearest == 0) {
                return !outOfGrid_;
            }
            const Cell next[] = {{c.i + 1, c.j}, {c.i - 1, c.j}, {c.i, c.j + 1}, {c.i, c.j - 1}};
            for (const Cell n : next) {
                std::uint8_t& state = State(n);
                if ((state & (kMarked | kSeen)) == 0) {
                    state |= kSeen;
                    const std::size_t d = ToBorder(n);
                    byDistance[d].push_back(n);
                    nearest = std::min(nearest, d);
                }
            }
        }
        return false;
    }

private:
    static constexpr std::uint8_t kMarked = 1;
    static constexpr std::uint8_t kSeen = 2;

    struct Cell {
        int i;
        int j;
    };

    int Column(double x) const { return static_cast<int>(std::floor((x - origin_.x) / cell_)); }
    int Row(double y) const { return static_cast<int>(std::floor((y - origin_.y) / cell_)); }
    std::size_t ToBorder(Cell c) const {
        return static_cast<std::size_t>(std::min({c.i, c.j, columns_ - 1 - c.i, rows_ - 1 - c.j}));
    }

    // The state of a cell of the grid (the search never leaves it: it stops at the border).
    std::uint8_t& State(Cell c) {
        const int ti = c.i / kTileCells;
        const int tj = c.j / kTileCells;
        std::vector<std::uint8_t>& tile =
            tiles_[static_cast<std::size_t>(tj) * static_cast<std::size_t>(tileColumns_) +
                   static_cast<std::size_t>(ti)];
        if (tile.empty()) {
            MarkTile(ti, tj, tile);
        }
        return tile[static_cast<std::size_t>((c.j % kTileCells) * kTileCells + c.i % kTileCells)];
    }

    // The cells of one tile.
    struct Range {
        int i0;
        int j0;
        std::vector<std::uint8_t>* tile;
    };

    void MarkTile(int ti, int tj, std::vector<std::uint8_t>& tile) {
        tile.assign(static_cast<std::size_t>(kTileCells * kTileCells), 0);
        const Range range{ti * kTileCells, tj * kTileCells, &tile};
        const PlaneBox box{{origin_.x + range.i0 * cell_, origin_.y + range.j0 * cell_},
                           {origin_.x + (range.i0 + kTileCells) * cell_,
                            origin_.y + (range.j0 + kTileCells) * cell_}};
        for (const LocatedEntity& located : session_.index.Located(box.Grown(reach_))) {
            linework_.segments.clear();
            linework_.arcs.clear();
            AppendBoundaryLinework(session_, *located.entity, linework_);
            if (!linework_.arcs.empty()) {
                // A bulged polyline: the index's chords of it are linework too (the zoom to
                // the work traces those).
                const std::string_view type = dxf::TrimBlanks(located.entity->Type());
                if (type == "LWPOLYLINE" || type == "POLYLINE") {
                    const EntityShape& shape = session_.index.ShapeOf(*located.entity);
                    linework_.segments.insert(linework_.segments.end(), shape.segments.begin(),
                                              shape.segments.end());
                }
            }
            for (const PlaneSegment& s : linework_.segments) {
                MarkSegment(s.a, s.b, reach_, range);
            }
            for (const PlaneArc& arc : linework_.arcs) {
                MarkArc(arc, range);
            }
        }
    }

    // Marks the cells of the tile whose boxes come within `reach` of the segment (and some
    // more: the reach is measured across x and y apart).
    void MarkSegment(PlanePoint a, PlanePoint b, double reach, const Range& range) {
        const PlaneBox span = PlaneBox::Spanning(a, b);
        const PlaneBox grown = span.Grown(reach);
        if (!grid_.Contains(grown)) {
            outOfGrid_ = true;  // not expected; a non-finite coordinate ends up here too
            return;
        }
        const int first = std::max(range.i0, Column(grown.min.x));
        const int last = std::min(range.i0 + kTileCells - 1, Column(grown.max.x));
        for (int i = first; i <= last; ++i) {
            // The part of the segment over the column widened by the reach: its lowest and
            // highest y.
            double low = span.min.y;
            double high = span.max.y;
            if (a.x != b.x) {
                const double left = origin_.x + i * cell_ - reach;
                const double x0 = std::clamp(left, span.min.x, span.max.x);
                const double x1 = std::clamp(left + cell_ + 2.0 * reach, span.min.x, span.max.x);
                const double y0 = a.y + (x0 - a.x) * (b.y - a.y) / (b.x - a.x);
                const double y1 = a.y + (x1 - a.x) * (b.y - a.y) / (b.x - a.x);
                low = std::max(span.min.y, std::min(y0, y1));
                high = std::min(span.max.y, std::max(y0, y1));
            }
            const int bottom = std::max(range.j0, Row(low - reach));
            const int top = std::min(range.j0 + kTileCells - 1, Row(high + reach));
            for (int j = bottom; j <= top; ++j) {
                (*range.tile)[static_cast<std::size_t>((j - range.j0) * kTileCells +
                                                       (i - range.i0))] |= kMarked;
            }
        }
    }

    // Marks the cells near the arc as chords of its own, each reaching further by how far a
    // chord strays from the arc: the arc itself, and any chain of chords between its points
    // (the trace's, of at most half a degree, or coarser ones of a finer step), stays within
    // that of them.
    void MarkArc(const PlaneArc& arc, const Range& range) {
        const double sweep = std::abs(arc.sweep);
        const double radius = std::abs(arc.radius);
        // Chords straying at most a cell from the arc, and at most a quarter turn each.
        double step = std::numbers::pi / 2.0;
        if (radius > cell_) {
            step = std::min(step, 2.0 * std::acos(1.0 - cell_ / radius));
        }
        const int n = static_cast<int>(std::clamp(std::ceil(sweep / step), 1.0, 4096.0));
        const double angle = std::max(sweep / n, std::min(sweep / 2.0, kTraceChordAngle));
        const double strays = radius * (1.0 - std::cos(angle / 2.0));
        PlanePoint from{arc.center.x + arc.radius * std::cos(arc.start),
                        arc.center.y + arc.radius * std::sin(arc.start)};
        for (int k = 1; k <= n; ++k) {
            const double t = arc.start + arc.sweep * k / n;
            const PlanePoint to{arc.center.x + arc.radius * std::cos(t),
                                arc.center.y + arc.radius * std::sin(t)};
            MarkSegment(from, to, reach_ + strays, range);
            from = to;
        }
    }

    const Session& session_;
    double reach_;
    double cell_ = 0.0;
    PlanePoint origin_;
    int columns_ = 0;
    int rows_ = 0;
    PlaneBox grid_;
    int tileColumns_ = 0;
    // Each tile's cells, row by row; empty until marked.
    std::vector<std::vector<std::uint8_t>> tiles_;
    BoundaryLinework linework_;
    // Linework stood outside the grid: the search cannot answer.
    bool outOfGrid_ = false;
};

}  // namespace

// Why a way out means that no trace finds a region. Whatever window a trace takes, its
// linework is part of what the cells are marked for: the segments and arcs of
// AppendBoundaryLinework (an arc as chords between its points), or the index's segments of the
// lines and polylines (the zoom to the work traces those). The trace first joins ends: an end
// moves onto an end nearer than the tolerance, then onto a part less than the tolerance away
// from it, or becomes a new vertex of that part. So every end moves by less than twice the
// tolerance, and a new vertex lies less than the tolerance from a part that has moved by less
// than twice the tolerance; as a segment between points near a segment stays as near to it,
// the joined linework lies within three times the tolerance of the linework as drawn. Noding
// only adds vertices on it (to rounding). A face of the trace is bounded by a closed ring of
// that linework, and a path from the point out of the grid that keeps further away from the
// linework meets no such ring, so the point lies in no face: the trace finds nothing, as it
// would after polygonizing the whole drawing. The cells are marked for four times the tolerance
// (and more for rounding), and a path through unmarked cells keeps clear of that: the closed
// boxes of two neighbouring unmarked cells share their side, and the border cells lie beyond
// all linework.
bool ClearPathOut(const Session& session, PlanePoint pick, double tolerance) {
    const std::optional<PlaneBox> extents = session.index.Extents();
    if (!extents) {
        return true;
    }
    const double size = std::max(extents->Width(), extents->Height());
    const double magnitude = std::max({std::abs(extents->min.x), std::abs(extents->min.y),
                                       std::abs(extents->max.x), std::abs(extents->max.y)});
    if (!std::isfinite(size) || !std::isfinite(magnitude) || !(size > 0.0)) {
        return false;
    }
    const double reach = 4.0 * tolerance + 1e-9 * (size + magnitude);
    for (const double cellsAcross : kCellsAcross) {
        if (LineworkCells(session, *extents, reach, cellsAcross).PathToBorder(pick)) {
            return true;
        }
    }
    return false;
}

}  // namespace velmo::embedded
