#include "commands/SplitCommands.h"

#include "annotate/TriangleTag.h"
#include "base/Beside.h"
#include "base/Cores.h"
#include "base/MadeAhead.h"
#include "geometry/AngleSplit.h"
#include "geometry/EarSplit.h"
#include "host/HostSteps.h"
#include "host/Points.h"
#include "host/Progress.h"
#include "numbers/Rounding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <future>
#include <iterator>
#include <map>

namespace velmo {

namespace {

constexpr double kJoinTolerance = 0.001;

// Whether a and b are the ends of `side`, either way round.
bool IsSameSide(const TAcadPoint& a, const TAcadPoint& b, const TAcadLine& side, double tolerance) {
    return (SamePoint(a, side.st, tolerance) && SamePoint(b, side.ed, tolerance)) ||
           (SamePoint(a, side.ed, tolerance) && SamePoint(b, side.st, tolerance));
}

// Points in square cells twice the join tolerance wide: every point within the tolerance of a
// point, in x and in y, lies in the point's cell or a neighbouring one. Where some coordinate is
// too large to count cells by (or is no number) all points share one cell.
class JoinCells {
public:
    explicit JoinCells(bool countable) : countable_(countable) {}

    // Whether the coordinates of every point of every item allow cells to be counted; `points`
    // calls its visitor with each point of an item.
    template <class Items, class Points>
    static bool Countable(const Items& items, const Points& points) {
        bool countable = true;
        const auto check = [&](const TAcadPoint& p) {
            countable = countable && std::fabs(p.x) <= kLargest && std::fabs(p.y) <= kLargest;
        };
        for (const auto& item : items) {
            points(item, check);
        }
        return countable;
    }

    // Room for `items` more items without moving the ones added: a list that doubles touches
    // twice the memory it ends with.
    void Reserve(std::size_t items) { items_.reserve(items_.size() + items); }

    void Add(const TAcadPoint& p, std::size_t item) {
        const Cell cell = CellOf(p);
        if (2 * (cellCount_ + 1) > heads_.size()) {
            Grow();
        }
        const std::size_t slot = SlotOf(Key(cell.x, cell.y));
        if (heads_[slot] == kNone) {
            keys_[slot] = Key(cell.x, cell.y);
            ++cellCount_;
        }
        items_.push_back({item, heads_[slot]});
        heads_[slot] = static_cast<std::uint32_t>(items_.size() - 1);
    }

    // The items of the points in the cells near p, among them every point within the tolerance
    // of p in x and y; an item added for several points may come more than once.
    template <class Visit>
    void ForNear(const TAcadPoint& p, const Visit& visit) const {
        // The cells that the square of the tolerance (and a little more) around p overlaps: two
        // at most along each axis.
        const long double reach = countable_ ? 1.01L * kJoinTolerance : 0;
        const Cell low = CellOf({p.x - reach, p.y - reach, 0});
        const Cell high = CellOf({p.x + reach, p.y + reach, 0});
        if (heads_.empty()) {
            return;
        }
        for (std::int64_t x = low.x; x <= high.x; ++x) {
            for (std::int64_t y = low.y; y <= high.y; ++y) {
                for (std::uint32_t i = heads_[SlotOf(Key(x, y))]; i != kNone; i = items_[i].next) {
                    visit(items_[i].item);
                }
            }
        }
    }

private:
    static constexpr long double kLargest = 1e12L;
    static constexpr long double kSize = 2 * kJoinTolerance;

    struct Cell {
        std::int64_t x, y;
    };

    // In doubles: rounding to a double and dividing by the cell size keep the order of the
    // coordinates, which is all that the neighbouring cells need.
    Cell CellOf(const TAcadPoint& p) const {
        if (!countable_) {
            return {0, 0};
        }
        constexpr auto size = static_cast<double>(kSize);
        return {static_cast<std::int64_t>(std::floor(static_cast<double>(p.x) / size)),
                static_cast<std::int64_t>(std::floor(static_cast<double>(p.y) / size))};
    }

    // Cells whose keys are equal share their items, which only adds candidates.
    static std::uint64_t Key(std::int64_t x, std::int64_t y) {
        return static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull ^
               static_cast<std::uint64_t>(y);
    }

    // The slot of `key` in the open-addressed table of cells: its own, or the empty one where it
    // would go.
    std::size_t SlotOf(std::uint64_t key) const {
        const std::size_t mask = heads_.size() - 1;
        std::size_t slot = static_cast<std::size_t>((key * 0xD6E8FEB86659FD93ull) >> 32) & mask;
        while (heads_[slot] != kNone && keys_[slot] != key) {
            slot = (slot + 1) & mask;
        }
        return slot;
    }

    // Doubles the table (at least 64 slots), keeping each cell's items.
    void Grow() {
        std::vector<std::uint64_t> keys = std::move(keys_);
        std::vector<std::uint32_t> heads = std::move(heads_);
        const std::size_t size = std::max<std::size_t>(64, 2 * heads.size());
        keys_.assign(size, 0);
        heads_.assign(size, kNone);
        for (std::size_t i = 0; i < heads.size(); ++i) {
            if (heads[i] != kNone) {
                const std::size_t slot = SlotOf(keys[i]);
                keys_[slot] = keys[i];
                heads_[slot] = heads[i];
            }
        }
    }

    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    // An item of a cell and the cell's item added before it.
    struct Entry {
        std::size_t item;
        std::uint32_t next;
    };

    bool countable_;
    std::vector<std::uint64_t> keys_;
    std::vector<std::uint32_t> heads_;  // each slot's last item, kNone for an empty slot
    std::vector<Entry> items_;
    std::size_t cellCount_ = 0;
};

// The sides labelled so far, found by either end: the same answers as IsSideLabelled over all of
// them, without looking at each.
class LabelledSides {
public:
    LabelledSides(bool countable, std::size_t expected) : cells_(countable) {
        cells_.Reserve(2 * expected);
        sides_.reserve(expected);
    }

    bool Contains(const TAcadPoint& a, const TAcadPoint& b) const {
        bool found = false;
        cells_.ForNear(a, [&](std::size_t i) {
            found = found || IsSameSide(a, b, sides_[i], kJoinTolerance);
        });
        return found;
    }

    void Add(const TAcadPoint& a, const TAcadPoint& b) {
        cells_.Add(a, sides_.size());
        cells_.Add(b, sides_.size());
        sides_.push_back({a, b});
    }

private:
    JoinCells cells_;
    std::vector<TAcadLine> sides_;
};

// The indices of the segments in the Z-order of their start points on a grid of 2^16 by 2^16
// cells over them: segments near each other in the drawing come near each other in the order.
// Points that are no finite number go in the first cell. Each index is kept in the low 32 bits of
// its sort key, as the join cells keep theirs.
template <class Segment>
std::vector<std::size_t> PlaceOrder(const std::vector<Segment>& segments) {
    double lowX = 0, lowY = 0, highX = 0, highY = 0;
    bool any = false;
    for (const Segment& s : segments) {
        const double x = static_cast<double>(s.st.x);
        const double y = static_cast<double>(s.st.y);
        if (!std::isfinite(x) || !std::isfinite(y)) {
            continue;
        }
        if (!any) {
            lowX = highX = x, lowY = highY = y, any = true;
        }
        lowX = std::min(lowX, x), highX = std::max(highX, x);
        lowY = std::min(lowY, y), highY = std::max(highY, y);
    }
    const auto cell = [](double v, double low, double high) -> std::uint32_t {
        const double scaled = (v - low) / (high - low) * 65535.0;
        return scaled >= 0 && scaled <= 65535.0 ? static_cast<std::uint32_t>(scaled) : 0;
    };
    // Spreads the 16 bits of v to the even bits of the result.
    const auto spread = [](std::uint32_t v) {
        v = (v | (v << 8)) & 0x00FF00FFu;
        v = (v | (v << 4)) & 0x0F0F0F0Fu;
        v = (v | (v << 2)) & 0x33333333u;
        v = (v | (v << 1)) & 0x55555555u;
        return v;
    };
    std::vector<std::uint64_t> keyed(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const std::uint32_t x = cell(static_cast<double>(segments[i].st.x), lowX, highX);
        const std::uint32_t y = cell(static_cast<double>(segments[i].st.y), lowY, highY);
        keyed[i] = (static_cast<std::uint64_t>(spread(x) | (spread(y) << 1)) << 32) | i;
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<std::size_t> order(segments.size());
    for (std::size_t i = 0; i < keyed.size(); ++i) {
        order[i] = static_cast<std::size_t>(keyed[i] & 0xFFFFFFFFu);
    }
    return order;
}

// A triangle's labels and the place of its mark, worked out before they are written.
struct PlannedTriangle {
    std::array<SideLengthLabel, 3> label;
    int labels = 0;
    std::exception_ptr failure;
    TAcadPoint apex, foot;  // the height line (base-height method)
    TAcadPoint center;
};

// From this many triangles on, their labels are worked out on a thread of their own: below it
// the thread would cost more than it saves.
constexpr std::size_t kTrianglesPlannedAhead = 256;

// From this many segments on, the triangle search runs in two halves at once.
constexpr std::size_t kSegmentsSearchedInHalves = 4096;

constexpr double kCornerTolerance = 0.01;
constexpr int kBoundaryPauseMs = 100;
// The region around a number mark is traced from this many points around the mark, this many
// radii from its centre.
constexpr int kOutlineProbes = 8;
constexpr long double kOutlineProbeReach = 1.25L;

void EnsureMeasureLayers(Document& drawing, const AnnotationSettings& annotation) {
    EnsureLayer(drawing, annotation.textLayer);
    EnsureLayer(drawing, annotation.sideLayer);
    EnsureLayer(drawing, annotation.heightLayer);
}

TextAngles ReadTextAngles(Document& drawing) {
    const AngleSettings angles = ReadAngleSettings(drawing);
    return {angles.base, angles.direction};
}

void Inform(Desktop& desktop, WindowHandle cadWindow, const char* caption, const char* text) {
    desktop.ShowMessageBox(caption, text, MessageButtons::Ok, MessageIcon::None);
    desktop.BringToFront(cadWindow);
}

// The outline of the boundary the CAD traced around `pick`, which is erased again; the message
// box when it traced none.
TracedOutline TraceOutline(Document& drawing, const TAcadPoint& pick, Desktop& desktop,
                           WindowHandle cadWindow) {
    TracedOutline traced = TraceRegionOutline(drawing, pick, desktop);
    if (!traced.traced) {
        Inform(desktop, cadWindow, kCaptionAcad, "境界を作成できません．");
    }
    return traced;
}

// The numbers tagged earlier whose marks stand inside one of the triangles.
std::vector<std::string> TaggedNumbersInTriangles(Document& drawing,
                                                  const std::vector<TAcadTriangle>& triangles) {
    if (triangles.empty()) {
        return {};
    }
    TAcadPoint low = triangles.front().p1;
    TAcadPoint high = low;
    for (const TAcadTriangle& t : triangles) {
        for (const TAcadPoint& p : {t.p1, t.p2, t.p3}) {
            low = {std::min(low.x, p.x), std::min(low.y, p.y), 0};
            high = {std::max(high.x, p.x), std::max(high.y, p.y), 0};
        }
    }
    return TaggedNumbersInside(drawing, low, high, [&](const TAcadPoint& p) {
        return std::any_of(triangles.begin(), triangles.end(), [&](const TAcadTriangle& t) {
            return IsInsidePolygon(p, {t.p1, t.p2, t.p3});
        });
    });
}

}  // namespace

TracedOutline TraceRegionOutline(Document& drawing, const TAcadPoint& pick, Desktop& desktop) {
    const ObjectId before = LastEntityId(drawing);
    RunCommandAndWait(drawing,
                      "_-BOUNDARY A O P \r" + FormatCommandNumber(static_cast<double>(pick.x), 4) +
                          "," + FormatCommandNumber(static_cast<double>(pick.y), 4) + "\r\r",
                      kBoundaryPauseMs, desktop);
    const ObjectId after = LastEntityId(drawing);
    if (after == before) {
        return {};
    }
    TracedOutline traced;
    traced.traced = true;
    const EntityPtr boundary = drawing.FetchObjectById(after);
    if (boundary->ReadClassName() != "AcDbPolyline") {
        return traced;
    }
    const LwPolylinePtr polyline = AsLwPolyline(boundary);
    const std::vector<double> flat = polyline->ReadVertices();
    for (std::size_t k = 0; k + 1 < flat.size(); k += 2) {
        traced.outline.push_back({flat[k], flat[k + 1], 0});
    }
    traced.bulges = polyline->ReadBulges(static_cast<int>(traced.outline.size()));
    boundary->EraseEntity();
    return traced;
}

NumberOutlinesReport MeasureNumberOutlines(Document& drawing, SelectionSet& texts,
                                           double markRadius, double scale, Desktop& desktop) {
    NumberOutlinesReport report;
    report.checked = true;
    std::map<std::string, std::size_t> seen;  // an outline's vertices, as text
    const int count = texts.CountItems();
    ProgressStep step("outlines around the numbers");
    for (int i = 0; i < count; ++i) {
        step.Report(static_cast<double>(i) / count);
        const EntityPtr entity = texts.ItemAt(i);
        if (!ReadTriangleTag(*entity)) {
            continue;
        }
        const TextPtr text = AsText(entity);
        const std::string number = text->ReadTextString();
        const TAcadPoint mark = FromHostPoint(text->ReadAlignmentPoint());
        // The mark's circle is a region of its own: the trace starts just outside it.
        std::optional<TracedOutline> found;
        for (int k = 0; k < kOutlineProbes && !found; ++k) {
            const long double angle = kTwoPi * k / kOutlineProbes;
            const long double reach = markRadius * kOutlineProbeReach;
            TracedOutline traced = TraceRegionOutline(
                drawing, {mark.x + reach * std::cos(angle), mark.y + reach * std::sin(angle), 0},
                desktop);
            if (traced.outline.size() >= 3 && IsInsidePolygon(mark, traced.outline)) {
                found = std::move(traced);
            }
        }
        if (!found) {
            report.outside.push_back(number);
            continue;
        }
        std::string key;
        std::vector<TAcadPoint> sorted = found->outline;
        std::sort(sorted.begin(), sorted.end(), [](const TAcadPoint& l, const TAcadPoint& r) {
            return l.x != r.x ? l.x < r.x : l.y < r.y;
        });
        for (const TAcadPoint& p : sorted) {
            key += FormatFixed(static_cast<double>(p.x), 6) + "," +
                   FormatFixed(static_cast<double>(p.y), 6) + ";";
        }
        const auto [it, fresh] = seen.emplace(key, report.outlines.size());
        if (fresh) {
            NumberOutline outline;
            outline.area =
                static_cast<double>(std::abs(ShoelaceArea(found->outline))) / (scale * scale);
            for (const ReportedArc& arc : ArcsOfOutline(found->outline, found->bulges, scale)) {
                outline.area += arc.segmentArea;
            }
            report.outlines.push_back(outline);
        }
        report.outlines[it->second].numbers.push_back(number);
    }
    return report;
}

std::string FormatCommandNumber(double value, int decimals) {
    if (!std::isfinite(value)) {
        throw HostError("a coordinate that is not a number cannot be typed");
    }
    return FormatFixed(value, decimals);
}

bool IsSideLabelled(const TAcadPoint& a, const TAcadPoint& b,
                    const std::vector<TAcadLine>& labelled, std::size_t count, double tolerance) {
    for (std::size_t i = 0; i < count && i < labelled.size(); ++i) {
        if (IsSameSide(a, b, labelled[i], tolerance)) {
            return true;
        }
    }
    return false;
}

std::vector<int> AnnotateSplitTriangles(Document& drawing,
                                        const std::vector<TAcadTriangle>& triangles,
                                        const MeasureSettings& settings, TextAngles angles,
                                        SplitNumberSource& marks) {
    const AnnotationSettings& style = settings.annotation;
    const bool countable = JoinCells::Countable(
        triangles,
        [](const TAcadTriangle& t, const auto& visit) { visit(t.p1), visit(t.p2), visit(t.p3); });
    LabelledSides labelled(countable, 3 * triangles.size());
    // What is worked out for each triangle, in order, before anything is written for it (on a
    // thread of its own when there are many, as it reads nothing but the triangles): the labels
    // of its sides not labelled before (three sides), or of its base when it is not labelled
    // and of its height; then where its mark goes. `labels` were worked out when `failure` is
    // what working out the next one threw.
    const auto plan = [&](std::size_t i, PlannedTriangle& p) {
        const TAcadTriangle& t = triangles[i];
        p.labels = 0;
        p.failure = nullptr;
        const auto labelOnce = [&](const TAcadPoint& a, const TAcadPoint& b) {
            if (!labelled.Contains(a, b)) {
                PlaceSideLength(a, b, settings.scale, angles, style.rounding, p.label[p.labels]);
                ++p.labels;
                labelled.Add(a, b);
            }
        };
        if (settings.threeSides) {
            labelOnce(t.p1, t.p2);
            labelOnce(t.p2, t.p3);
            labelOnce(t.p3, t.p1);
            p.center = NumberMarkCenter(t.p1, t.p2, t.p3);
        } else {
            TAcadPoint b1, b2;
            BaseAndHeight(t, b1, b2, p.apex, p.foot);
            labelOnce(b1, b2);
            PlaceSideLength(p.apex, p.foot, settings.scale, angles, style.rounding,
                            p.label[p.labels]);
            ++p.labels;
            p.center = NumberMarkCenterBaseHeight(b1, b2, p.apex, p.foot);
        }
    };
    const auto planOrFail = [&](std::size_t i, PlannedTriangle& p) {
        try {
            plan(i, p);
        } catch (...) {
            p.failure = std::current_exception();
        }
    };
    base::MadeAhead<PlannedTriangle> planned(
        triangles.size(), planOrFail,
        triangles.size() >= kTrianglesPlannedAhead && base::UsableCores() > 1);
    std::vector<int> numbers;
    numbers.reserve(triangles.size());
    // The marks' layer is made sure of once: nothing here removes a layer.
    EnsureLayer(drawing, style.textLayer);
    ProgressStep step("lengths and numbers");
    for (const TAcadTriangle& t : triangles) {
        if (numbers.size() % 64 == 0) {
            step.Report(static_cast<double>(numbers.size()) /
                        static_cast<double>(triangles.size()));
        }
        const PlannedTriangle& p = planned.Next();
        for (int k = 0; k < p.labels; ++k) {
            WriteSideLengthLabel(drawing, p.label[k], settings.textHeight, style.textLayer);
        }
        if (p.failure) {
            std::rethrow_exception(p.failure);
        }
        if (!settings.threeSides) {
            const LinePtr height =
                drawing.FetchModelSpace()->CreateLine(ToHostPoint(p.apex), ToHostPoint(p.foot));
            height->AssignLayer(style.heightLayer);
            height->RefreshEntity();
        }
        const int number = marks.TypedNumber();
        const double radius = marks.Radius();
        const double numberHeight = marks.TextHeight();
        WriteNumberMarkAt(drawing, t.p1, t.p2, t.p3, p.center, number, radius, numberHeight, angles,
                          style.textLayer, MarkLayer::kEnsured);
        numbers.push_back(number);
        marks.Advance();
    }
    return numbers;
}

bool SplitRegion(Application& application, const TAcadPoint& pick, bool annotate,
                 const MeasureSettings& settings, Desktop& desktop, SplitNumberSource& marks,
                 MeasureReport* report) {
    const DocumentPtr drawing = application.FetchActiveDrawing();
    EnsureMeasureLayers(*drawing, settings.annotation);
    const TextAngles angles = ReadTextAngles(*drawing);
    const double viewSize = drawing->ReadSysVar("VIEWSIZE").ToDouble();
    const WindowHandle cadWindow = application.FetchMainWindow();

    const TracedOutline traced = TraceOutline(*drawing, pick, desktop, cadWindow);
    const std::vector<TAcadPoint>& outline = traced.outline;
    if (report != nullptr && !traced.traced) {
        report->openEnd = NearestOpenEnd(*drawing, pick, kJoinTolerance);
    }
    if (report != nullptr && !outline.empty()) {
        const double squared = settings.scale * settings.scale;
        report->outlineArea = static_cast<double>(std::abs(ShoelaceArea(outline))) / squared;
        report->arcs = ArcsOfOutline(outline, traced.bulges, settings.scale);
        TAcadPoint low = outline.front();
        TAcadPoint high = low;
        for (const TAcadPoint& p : outline) {
            low = {std::min(low.x, p.x), std::min(low.y, p.y), 0};
            high = {std::max(high.x, p.x), std::max(high.y, p.y), 0};
        }
        report->earlierNumbers = TaggedNumbersInside(
            *drawing, low, high, [&](const TAcadPoint& p) { return IsInsidePolygon(p, outline); });
    }
    bool failed = false;
    EarSplitResult split;
    if (!outline.empty()) {
        const CutCallback drawDiagonal = [&](const TAcadPoint& from, const TAcadPoint& to,
                                             const TAcadTriangle&) {
            const LinePtr diagonal =
                drawing->FetchModelSpace()->CreateLine(ToHostPoint(from), ToHostPoint(to));
            diagonal->AssignLayer(settings.annotation.sideLayer);
            diagonal->RefreshEntity();
        };
        if (settings.splitMethod == SplitMethod::kWidestAngles) {
            split = SplitWidestAngles(outline, drawDiagonal);
        } else {
            ProgressStep step("ear split");
            split = SplitIntoTriangles(outline, viewSize, drawDiagonal,
                                       [&](double fraction) { step.Report(fraction); });
        }
        if (!split.succeeded) {
            Inform(desktop, cadWindow, kCaptionIj, "分割に失敗しました．");
            failed = true;
        }
    }
    std::vector<int> numbers;
    if (annotate && !failed) {
        numbers = AnnotateSplitTriangles(*drawing, split.triangles, settings, angles, marks);
    }
    if (report != nullptr && !failed) {
        report->triangles = ReportTriangles(split.triangles, numbers, settings.writtenArea);
    }
    desktop.BringToFront(application.FetchMainWindow());
    return !outline.empty() && !failed;
}

bool CollectSegmentGroup(SelectionSet& selection) {
    AcadLineBlks().clear();
    LwpBlks().clear();
    LwpEles().clear();
    const int count = selection.CountItems();
    AcadLineBlks().reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int index = 0; index < count; ++index) {
        const EntityPtr entity = selection.ItemAt(index);
        const std::string kind = entity->ReadClassName();
        if (kind == "AcDbLine") {
            const LinePtr line = AsLine(entity);
            AcadLineBlks().push_back({FromHostPoint(line->ReadStartPoint()),
                                      FromHostPoint(line->ReadEndPoint()), false});
        } else if (kind == "AcDbPolyline") {
            const LwPolylinePtr polyline = AsLwPolyline(entity);
            LwpBlks().push_back(
                {index, static_cast<std::int16_t>(polyline->ReadClosedFlag() ? 1 : 0)});
            const std::vector<double> flat = polyline->ReadVertices();
            for (std::size_t k = 0; k + 1 < flat.size(); k += 2) {
                LwpEles().push_back({index, {flat[k], flat[k + 1], 0}, 0.0});
            }
        }
    }
    return !AcadLineBlks().empty() || !LwpBlks().empty();
}

namespace {

// FindSegmentTriangles of any record with the ends st and ed.
template <class Segment>
std::vector<TAcadTriangle> SegmentTriangles(const std::vector<Segment>& segments) {
    std::vector<TAcadTriangle> triangles;
    const std::size_t m = segments.size();
    if (m < 3) {
        return triangles;
    }
    JoinCells ends(JoinCells::Countable(
        segments, [](const Segment& s, const auto& visit) { visit(s.st), visit(s.ed); }));
    ends.Reserve(2 * m);
    // Each segment a in turn, taken place by place so that the segments near it were mostly
    // read just before (and the cells filled in that order too); the triangles found for a go
    // out in the order of a.
    const std::vector<std::size_t> order = PlaceOrder(segments);
    for (const std::size_t i : order) {
        ends.Add(segments[i].st, i);
        ends.Add(segments[i].ed, i);
    }
    // The segments after `after` with an end near p, in increasing order.
    const auto near = [&](const TAcadPoint& p, std::size_t after, std::vector<std::size_t>& found) {
        found.clear();
        ends.ForNear(p, [&](std::size_t i) {
            if (i > after) {
                found.push_back(i);
            }
        });
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
    };
    // As SamePoint: within the tolerance in x and in y.
    const auto within = [](const TAcadPoint& p, const TAcadPoint& q) {
        return std::fabs(p.x - q.x) < kJoinTolerance && std::fabs(p.y - q.y) < kJoinTolerance;
    };
    // Points apart by the tolerance in x or in y are as far apart at least (the square root of
    // the sum of squares, rounded, is never below the larger of the two), so the distance is
    // measured only for points close in both.
    const auto joins = [&](const TAcadPoint& p, const TAcadPoint& q) {
        return within(p, q) && PointDistance(p, q) < kJoinTolerance;
    };
    // A triangle found: a, b and which ends of theirs join (0 to 3, as tried below).
    struct Found {
        std::size_t a;
        std::size_t b;
        int joint;
    };
    const auto cornersOf = [&](const Found& f) -> TAcadTriangle {
        const Segment& sa = segments[f.a];
        const Segment& sb = segments[f.b];
        switch (f.joint) {
            case 0:
                return {sa.st, sa.ed, sb.ed};
            case 1:
                return {sa.st, sa.ed, sb.st};
            case 2:
                return {sa.ed, sa.st, sb.ed};
            default:
                return {sa.ed, sa.st, sb.st};
        }
    };
    // The triangles of the segments order[begin] to order[end - 1] as a, in that order; it reads
    // only what is made above.
    const auto search = [&](std::size_t begin, std::size_t end) {
        std::vector<Found> found;
        // Each segment of a plane's mesh is a side of at most two triangles, each of three.
        found.reserve((2 * (end - begin)) / 3 + 1);
        // The segments near each end of a: b joins one of them, and c must match a's other end.
        std::vector<std::size_t> nearStart, nearEnd, partners;
        for (std::size_t k = begin; k < end; ++k) {
            const std::size_t a = order[k];
            if (a + 2 >= m) {
                continue;
            }
            const Segment& sa = segments[a];
            near(sa.st, a, nearStart);
            near(sa.ed, a, nearEnd);
            partners.clear();
            std::set_union(nearStart.begin(), nearStart.end(), nearEnd.begin(), nearEnd.end(),
                           std::back_inserter(partners));
            for (const std::size_t b : partners) {
                if (b + 1 >= m) {
                    break;
                }
                const Segment& sb = segments[b];
                // The last of the four joints that holds.
                int joint = -1;
                if (joins(sa.st, sb.st)) {
                    joint = 0;
                }
                if (joins(sa.st, sb.ed)) {
                    joint = 1;
                }
                if (joins(sa.ed, sb.st)) {
                    joint = 2;
                }
                if (joins(sa.ed, sb.ed)) {
                    joint = 3;
                }
                if (joint < 0) {
                    continue;
                }
                const TAcadTriangle corners = cornersOf({a, b, joint});
                const bool freeAtEnd = joint < 2;  // corners.p2, a's free end, is its end point
                // Whether the corners lie along one line (three segments along one line are no
                // triangle), asked once a third segment closes them.
                int flat = -1;
                const std::vector<std::size_t>& closing = freeAtEnd ? nearEnd : nearStart;
                for (auto it = std::upper_bound(closing.begin(), closing.end(), b);
                     it != closing.end(); ++it) {
                    const Segment& sc = segments[*it];
                    if ((within(corners.p2, sc.st) && within(corners.p3, sc.ed)) ||
                        (within(corners.p2, sc.ed) && within(corners.p3, sc.st))) {
                        if (flat < 0) {
                            flat = HasNoArea(corners.p1, corners.p2, corners.p3) ? 1 : 0;
                        }
                        if (flat == 1) {
                            break;
                        }
                        found.push_back({a, b, joint});
                    }
                }
            }
        }
        return found;
    };
    // A large drawing's segments are searched in two halves, the first on a thread of its own;
    // the halves' triangles come together in the order of a, as one search would find them.
    std::vector<Found> found;
    if (m >= kSegmentsSearchedInHalves) {
        const std::size_t half = m / 2;
        std::future<std::vector<Found>> first = base::StartBeside([&] { return search(0, half); });
        std::vector<Found> second = search(half, m);
        found = first.get();
        found.insert(found.end(), second.begin(), second.end());
    } else {
        found = search(0, m);
    }
    // Those of one a were found in the order of b and c.
    std::stable_sort(found.begin(), found.end(),
                     [](const Found& x, const Found& y) { return x.a < y.a; });
    triangles.reserve(found.size());
    for (const Found& f : found) {
        triangles.push_back(cornersOf(f));
    }
    return triangles;
}

}  // namespace

std::vector<TAcadTriangle> FindSegmentTriangles(const std::vector<TAcadLine>& segments) {
    return SegmentTriangles(segments);
}

bool MeasureSegmentGroup(Document& drawing, const MeasureSettings& settings, Desktop& desktop,
                         WindowHandle cadWindow, SplitNumberSource& marks, MeasureReport* report) {
    EnsureMeasureLayers(drawing, settings.annotation);
    const TextAngles angles = ReadTextAngles(drawing);
    if (!LwpBlks().empty()) {
        ExplodePolylines();
    }
    if (AcadLineBlks().empty()) {
        Inform(desktop, cadWindow, kCaptionIj, "線分またはポリラインではありません．.");
        return false;
    }
    // The records themselves, without a copy of their ends.
    const std::vector<TAcadTriangle> triangles = SegmentTriangles(AcadLineBlks());
    if (triangles.empty()) {
        return false;
    }
    if (report != nullptr) {
        report->earlierNumbers = TaggedNumbersInTriangles(drawing, triangles);
    }
    // The report's rows need only the triangles: they are worked out while the triangles are
    // annotated, and numbered afterwards.
    std::future<std::vector<ReportedTriangle>> rows;
    if (report != nullptr) {
        rows =
            base::StartBeside([&] { return ReportTriangles(triangles, {}, settings.writtenArea); });
    }
    const std::vector<int> numbers =
        AnnotateSplitTriangles(drawing, triangles, settings, angles, marks);
    if (report != nullptr) {
        report->triangles = rows.get();
        NumberReportedTriangles(report->triangles, numbers);
    }
    desktop.BringToFront(cadWindow);
    return true;
}

std::optional<PolylineSegment> PickPolylineSegment(Document& drawing, LwPolyline& polyline,
                                                   const TAcadPoint& pick) {
    const auto extentMax = drawing.ReadSysVar("EXTMAX").As<Variant::DoubleArray>();
    const auto extentMin = drawing.ReadSysVar("EXTMIN").As<Variant::DoubleArray>();
    if (extentMax.size() < 2 || extentMin.size() < 2) {
        throw HostError("drawing extents are not points");
    }
    long double best =
        PointDistance({extentMin[0], extentMin[1], 0}, {extentMax[0], extentMax[1], 0});
    const std::vector<double> flat = polyline.ReadVertices();
    std::vector<TAcadPoint> vertices;
    for (std::size_t k = 0; k + 1 < flat.size(); k += 2) {
        vertices.push_back({flat[k], flat[k + 1], 0});
    }
    const std::size_t n = vertices.size();
    if (n <= 2) {
        return std::nullopt;
    }
    std::optional<PolylineSegment> found;
    const auto consider = [&](const TAcadPoint& a, const TAcadPoint& b) {
        TAcadPoint foot;
        if (PerpendicularFoot(pick, a, b, true, foot)) {
            const long double d = PointDistance(pick, foot);
            if (d < best) {
                best = d;
                found = PolylineSegment{a, b, foot};
            }
        }
    };
    for (std::size_t k = 0; k + 1 < n; ++k) {
        consider(vertices[k], vertices[k + 1]);
    }
    if (polyline.ReadClosedFlag()) {
        consider(vertices[0], vertices[n - 1]);
    }
    return found;
}

std::optional<TAcadLine> ReadPickedSide(Document& drawing, const EntityPtr& entity,
                                        const Point3& pick) {
    const std::string kind = entity->ReadClassName();
    if (kind == "AcDbLine") {
        const LinePtr line = AsLine(entity);
        return TAcadLine{FromHostPoint(line->ReadStartPoint()),
                         FromHostPoint(line->ReadEndPoint())};
    }
    if (kind == "AcDbPolyline") {
        if (const auto segment =
                PickPolylineSegment(drawing, *AsLwPolyline(entity), FromHostPoint(pick))) {
            return TAcadLine{segment->start, segment->end};
        }
    }
    return std::nullopt;
}

bool MeasureTwoSides(Document& drawing, const TAcadLine& side1, const TAcadLine& side2,
                     const MeasureSettings& settings, Desktop& desktop, WindowHandle cadWindow,
                     NumberMarkSource& marks, MeasureReport* report) {
    const AnnotationSettings& style = settings.annotation;
    const TextAngles angles = ReadTextAngles(drawing);
    TAcadPoint corner{0, 0, 0};
    LineIntersection(side1.st, side1.ed, side2.st, side2.ed, false, corner);
    const auto distance = [&](const TAcadPoint& p) {
        return static_cast<double>(PointDistance(corner, p));
    };
    const double d1 = distance(side1.st);
    const double d2 = distance(side1.ed);
    const double d3 = distance(side2.st);
    const double d4 = distance(side2.ed);
    if ((d1 > kCornerTolerance && d2 > kCornerTolerance) ||
        (d3 > kCornerTolerance && d4 > kCornerTolerance)) {
        Inform(desktop, cadWindow, kCaptionAcad, "2 線分の端点がつながっていません．");
        return false;
    }
    const TAcadPoint far1 = d2 > d1 ? side1.ed : side1.st;
    const TAcadPoint far2 = d4 > d3 ? side2.ed : side2.st;
    if (report != nullptr) {
        report->earlierNumbers = TaggedNumbersInTriangles(drawing, {{corner, far1, far2}});
    }
    int number = 0;

    EnsureLayer(drawing, style.sideLayer);
    DrawSideLine(drawing, far1, far2, true, style.sideLayer);
    if (!settings.threeSides) {
        TAcadPoint b1, b2, apex, foot;
        BaseAndHeight({corner, far1, far2}, b1, b2, apex, foot);
        EnsureLayer(drawing, style.textLayer);
        WriteSideLength(drawing, apex, foot, settings.textHeight, settings.scale, angles, true,
                        style.textLayer, style.rounding);
        WriteSideLength(drawing, b1, b2, settings.textHeight, settings.scale, angles, true,
                        style.textLayer, style.rounding);
        DrawSideLine(drawing, apex, foot, true, style.sideLayer);
        number = marks.Number();
        const double radius = marks.Radius();
        const double numberHeight = marks.TextHeight();
        WriteNumberMarkBaseHeight(drawing, corner, far1, far2, b1, b2, apex, foot, number, radius,
                                  numberHeight, angles, style.textLayer);
    } else {
        EnsureLayer(drawing, style.textLayer);
        WriteAllSideLengths(drawing, corner, far1, far2, settings.textHeight, settings.scale,
                            angles, style.textLayer, style.rounding);
        number = marks.Number();
        const double radius = marks.Radius();
        const double numberHeight = marks.TextHeight();
        WriteNumberMark(drawing, corner, far1, far2, number, radius, numberHeight, angles,
                        style.textLayer);
    }
    marks.Advance();
    if (report != nullptr) {
        report->triangles = ReportTriangles({{corner, far1, far2}}, {number}, settings.writtenArea);
    }
    return true;
}

}  // namespace velmo
