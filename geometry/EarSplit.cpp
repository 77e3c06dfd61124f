#include "geometry/EarSplit.h"

#include "base/FreshBlock.h"
#include "base/Pages.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <memory_resource>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace velmo {
namespace ear_split {
namespace {

// The memory of a split's arrays: fresh memory of a few bytes per vertex each, in one block
// (base::FreshBlock) when their size is known, so that their pages are faulted in together.
class WorkingMemory {
public:
    // bytes: the arrays' size; each array may take kSlack bytes more for its alignment.
    explicit WorkingMemory(std::size_t bytes)
        : block_(bytes, bytes >= kHugeFrom),
          resource_(block_.Data(), block_.Size(), std::pmr::new_delete_resource()) {}

    std::pmr::memory_resource* Resource() { return &resource_; }

    static constexpr std::size_t kSlack = 64;

private:
    // From this size on the block is worth a huge page.
    static constexpr std::size_t kHugeFrom = std::size_t{512} << 10;

    base::FreshBlock block_;
    std::pmr::monotonic_buffer_resource resource_;
};

constexpr long double kThirdPi = kPi / 3;

std::size_t Clamp(std::span<const TAcadPoint> outline, std::size_t count) {
    return std::min(count, outline.size());
}

// True when the quotient num / den cannot lie in [1e-12, 1]: a zero numerator, opposite signs,
// or a quotient above 2. Decided without dividing.
bool QuotientSurelyOutside(long double num, long double den) {
    return num == 0 || std::signbit(num) != std::signbit(den) ||
           std::fabs(num) > 2 * std::fabs(den);
}

// LineIntersection(a, b, c, d, within segments) for the loops of the split: the same
// expressions in the same order, hence the same results, with the divisions skipped for the
// many edges whose parameters are plainly outside their segments.
bool SegmentsMeet(const TAcadPoint& a, const TAcadPoint& b, const TAcadPoint& c,
                  const TAcadPoint& d, TAcadPoint& hit) {
    const long double den = (d.x - c.x) * (b.y - a.y) - (b.x - a.x) * (d.y - c.y);
    if (std::fabs(den) <= 1e-12L) {
        return false;
    }
    const long double uNum = (c.y - a.y) * (b.x - a.x) - (c.x - a.x) * (b.y - a.y);
    if (QuotientSurelyOutside(uNum, den)) {
        return false;
    }
    const long double tNum = (c.y - a.y) * (d.x - c.x) - (c.x - a.x) * (d.y - c.y);
    if (QuotientSurelyOutside(tNum, den)) {
        return false;
    }
    const long double t = tNum / den;
    const long double u = uNum / den;
    if (!(1e-12L <= u && u <= 1 && 1e-12L <= t && t <= 1)) {
        return false;
    }
    hit.x = a.x + t * (b.x - a.x);
    hit.y = a.y + t * (b.y - a.y);
    hit.z = a.z;
    return true;
}

// True when EdgeCrosses(a, b, c, b), for an edge c-b that ends at the diagonal's end b, is
// certainly false: SegmentsMeet finds no meeting, or its hit lies within the match tolerance of
// b. tNum and den of SegmentsMeet are the same expression of the exact points (their difference
// is 0), so that t is 1 but for roundings. With u = epsilon / 2, each of the two as computed
// lies within 4.03 * u times the sum of its products' magnitudes (three roundings in each
// product, one in the subtraction) of its exact value, plus less than 1e-4950 for underflow;
// hence |t - 1| < tau = (5 * u * (Mt + Md) + 1e-4900) / |den| + u, a little more for the
// division. The hit is a + t * (b - a), so that its coordinates lie within
// tau * |r| + 8 * u * (|r| + |a| + |b|) of b's (r = b - a; a hit has t at most 1), and
// PointDistance to b, below (|dx| + |dy|) * (1 + 2 * u) + 1e-2470, stays below 0.001 when
// those sum to less than 0.0009 (which takes in the roundings of the test itself). The test is
// that sum times |den|; a product that overflows fails it.
bool HitAtEnd(const TAcadPoint& a, const TAcadPoint& b, const TAcadPoint& c) {
    constexpr long double u = std::numeric_limits<long double>::epsilon() / 2;
    const long double rx = b.x - a.x, ry = b.y - a.y;
    const long double sx = b.x - c.x, sy = b.y - c.y;
    const long double qx = c.x - a.x, qy = c.y - a.y;
    const long double den = sx * ry - rx * sy;  // as SegmentsMeet with d = b
    const long double size = std::fabs(den);
    if (size <= 1e-12L) {
        return true;
    }
    const long double products =
        std::fabs(qy * sx) + std::fabs(qx * sy) + std::fabs(sx * ry) + std::fabs(rx * sy);
    const long double r = std::fabs(rx) + std::fabs(ry);
    const long double ends = std::fabs(a.x) + std::fabs(a.y) + std::fabs(b.x) + std::fabs(b.y);
    const long double reach =
        (5 * u * products + 1e-4900L) * r + u * size * r + 8 * u * size * (r + ends);
    return reach <= 0.0009L * size;
}

// True when HasNoArea(p, q, r) is certainly false, decided without its three square roots: the
// same twice-area is at least the tolerance times a bound above every side's length as
// PointDistance computes it. That length, the root of dy * dy + dx * dx with each step rounded,
// lies below (|dx| + |dy|) * (1 + 2 * epsilon) plus less than 1e-2470 for what underflow adds to
// the squares; the bound is (|dx| + |dy|) * (1 + 1e-12) + 1e-2400, and the product with the
// tolerance rounds monotonically. A twice-area so far above 0 has a product above 1e-2404,
// hence a difference whose square is above 1e-2404: the longest side is above 0.
bool CertainlyHasArea(const TAcadPoint& p, const TAcadPoint& q, const TAcadPoint& r) {
    const long double twiceArea = (q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y);
    const auto span = [](const TAcadPoint& a, const TAcadPoint& b) {
        return std::fabs(a.x - b.x) + std::fabs(a.y - b.y);
    };
    const long double longest =
        std::max({span(p, q), span(q, r), span(r, p)}) * (1 + 1e-12L) + 1e-2400L;
    return std::isfinite(longest) && std::fabs(twiceArea) >= kPointTolerance * longest;
}

// True when the point v lies certainly farther than the match tolerance from the diagonal a-b
// as Passage::RunsThrough computes it (which then returns false). Its point on the diagonal,
// a + along * (the rounded b - a), lies within u * (|dx| + |dy|) of the segment
// (u = epsilon / 2), and the roundings of its differences from v come to less than
// 8 * u * (|a.x| + |dx| + |v.x|) in x, and alike in y; their squares' sum is compared with
// the tolerance's square (each rounded). The distance of v from the line through a and b
// is |twice-area| / |b - a|, with the twice-area of HasNoArea(a, v, b) (within 5 * u of its
// products and what underflow takes) and |b - a| below (|dx| + |dy|) * (1 + 1e-12). The relative
// slack of 1e-9 on the tolerance and 1e-12 on the twice-area takes in the test's own
// roundings.
bool CertainlyClear(const TAcadPoint& a, const TAcadPoint& v, const TAcadPoint& b) {
    constexpr long double u = std::numeric_limits<long double>::epsilon() / 2;
    const long double first = (v.x - a.x) * (b.y - a.y);
    const long double second = (b.x - a.x) * (v.y - a.y);
    const long double twiceArea = first - second;
    const long double length = std::fabs(b.x - a.x) + std::fabs(b.y - a.y);
    const long double roundings =
        2 * u * length + 8 * u *
                             (2 * (std::fabs(a.x) + std::fabs(a.y)) + std::fabs(b.x) +
                              std::fabs(b.y) + std::fabs(v.x) + std::fabs(v.y));
    const long double needed = 6 * u * (std::fabs(first) + std::fabs(second)) + 1e-4900L +
                               length * (1 + 1e-12L) * (kMatchTolerance * (1 + 1e-9L) + roundings);
    return std::isfinite(needed) && std::fabs(twiceArea) * (1 - 1e-12L) >= needed;
}

// A point's coordinates rounded to double, for a quick test that runs before SegmentsMeet.
struct RoughPoint {
    double x;
    double y;
};

// The rounded copy of p when its coordinates suit the quick test: finite, and 0 or between
// 1e-100 and 1e100 in magnitude, so that no product in the test overflows or loses its relative
// precision to underflow.
std::optional<RoughPoint> Rough(const TAcadPoint& p) {
    const auto suits = [](double v) {
        const double m = std::fabs(v);
        return m == 0 || (m >= 1e-100 && m <= 1e100);
    };
    const RoughPoint r{static_cast<double>(p.x), static_cast<double>(p.y)};
    if (suits(r.x) && suits(r.y)) {
        return r;
    }
    return std::nullopt;
}

// The rounded copies of points, or none (an empty list) when one of them does not suit.
std::pmr::vector<RoughPoint> Rough(std::span<const TAcadPoint> points,
                                   std::pmr::memory_resource* memory) {
    std::pmr::vector<RoughPoint> rough(memory);
    rough.reserve(points.size());
    for (const TAcadPoint& p : points) {
        const std::optional<RoughPoint> r = Rough(p);
        if (!r) {
            rough.clear();
            return rough;
        }
        rough.push_back(*r);
    }
    return rough;
}

// How far a double expression a*b - c*d of coordinate differences may lie from the long double
// one it stands for, as a fraction of the same expression taken over the coordinates'
// magnitudes (|a| for a = x1 - x2 is |x1| + |x2|). The roundings on both sides stay below 1e-15
// of it; 1e-12 leaves ample room.
constexpr double kRoughError = 1e-12;

// True when num / den, computed in long double from the unrounded points, certainly lies outside
// [1e-12, 1]: its sign is certainly opposite to den's, or its magnitude certainly above 2.
// num and den are within numError and denError of the long double values, and |den| > denError.
bool RoughQuotientOutside(double num, double numError, double den, double denError) {
    const double signedNum = std::signbit(den) ? -num : num;
    return signedNum < -numError || std::fabs(num) - numError > 2.5 * (std::fabs(den) + denError);
}

// True when SegmentsMeet(a, b, c, d) is certainly false, decided on the rounded copies. False
// means "not known": near-parallel lines and meetings near the segments' ends are left to the
// exact routine, so the quick test never changes a result.
bool RoughlyApart(const RoughPoint& a, const RoughPoint& b, const RoughPoint& c,
                  const RoughPoint& d) {
    const double rx = b.x - a.x, ry = b.y - a.y;
    const double sx = d.x - c.x, sy = d.y - c.y;
    const double qx = c.x - a.x, qy = c.y - a.y;
    const double mrx = std::fabs(b.x) + std::fabs(a.x), mry = std::fabs(b.y) + std::fabs(a.y);
    const double msx = std::fabs(d.x) + std::fabs(c.x), msy = std::fabs(d.y) + std::fabs(c.y);
    const double mqx = std::fabs(c.x) + std::fabs(a.x), mqy = std::fabs(c.y) + std::fabs(a.y);

    const double den = sx * ry - rx * sy;
    const double denError = kRoughError * (msx * mry + mrx * msy);
    if (!(std::fabs(den) > denError)) {
        return false;
    }
    const double uNum = qy * rx - qx * ry;
    if (RoughQuotientOutside(uNum, kRoughError * (mqy * mrx + mqx * mry), den, denError)) {
        return true;
    }
    const double tNum = qy * sx - qx * sy;
    return RoughQuotientOutside(tNum, kRoughError * (mqy * msx + mqx * msy), den, denError);
}

// An outline as the split keeps it: the points, and their rounded copies when all suit the
// quick test.
struct OutlineView {
    std::span<const TAcadPoint> points;
    const RoughPoint* rough = nullptr;
};

std::size_t Next(std::size_t i, std::size_t count) {
    return i + 1 == count ? 0 : i + 1;
}

// The contribution of the edge c-d to the crossing sum of the upward ray from point to rayEnd,
// counted in halves: 0, 1 (a half: the hit lies within the match tolerance of an end of the
// edge) or 2 (a whole crossing). The rounded copies, when given, let the quick test skip edges
// that certainly miss the ray.
int RayCrossing(const TAcadPoint& point, const TAcadPoint& rayEnd, const RoughPoint* roughStart,
                const RoughPoint* roughEnd, const TAcadPoint& c, const TAcadPoint& d,
                const RoughPoint* roughC, const RoughPoint* roughD) {
    if (roughStart != nullptr && roughC != nullptr &&
        RoughlyApart(*roughStart, *roughEnd, *roughC, *roughD)) {
        return 0;
    }
    TAcadPoint hit;
    if (!SegmentsMeet(point, rayEnd, c, d, hit)) {
        return 0;
    }
    if (PointDistance(hit, c) < kMatchTolerance || PointDistance(hit, d) < kMatchTolerance) {
        return 1;
    }
    return 2;
}

// True when the edge c-d meets the diagonal a-b farther than the match tolerance from both ends.
bool EdgeCrosses(const TAcadPoint& a, const TAcadPoint& b, const RoughPoint* roughA,
                 const RoughPoint* roughB, const TAcadPoint& c, const TAcadPoint& d,
                 const RoughPoint* roughC, const RoughPoint* roughD) {
    if (roughA != nullptr && roughC != nullptr &&
        RoughlyApart(*roughA, *roughB, *roughC, *roughD)) {
        return false;
    }
    TAcadPoint hit;
    return SegmentsMeet(a, b, c, d, hit) && PointDistance(hit, a) > kMatchTolerance &&
           PointDistance(hit, b) > kMatchTolerance;
}

// Whether the crossing sum of `halves` halves, rounded half up, is odd. Counting in integers
// gives what the sum of the shares in long double gives: 0, 0.5 and 1 are exact, and so is every
// sum of fewer than 2^63 of them, h / 2 for h halves; trunc(h / 2 + 0.5) is (h + 1) / 2 in
// integer division for h >= 0.
bool IsOdd(std::uint64_t halves) {
    return (halves + 1) / 2 % 2 == 1;
}

bool InsideTest(const TAcadPoint& point, OutlineView outline, long double rayLength) {
    const std::size_t count = outline.points.size();
    const TAcadPoint rayEnd{point.x, point.y + rayLength, point.z};
    const std::optional<RoughPoint> roughStart = Rough(point);
    const std::optional<RoughPoint> roughEnd = Rough(rayEnd);
    const bool rough = roughStart && roughEnd && outline.rough != nullptr;
    std::uint64_t halves = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t j = Next(i, count);
        halves += static_cast<std::uint64_t>(
            RayCrossing(point, rayEnd, rough ? &*roughStart : nullptr, rough ? &*roughEnd : nullptr,
                        outline.points[i], outline.points[j], rough ? &outline.rough[i] : nullptr,
                        rough ? &outline.rough[j] : nullptr));
    }
    return IsOdd(halves);
}

bool CrossingTest(const TAcadPoint& a, const TAcadPoint& b, OutlineView outline) {
    const std::size_t count = outline.points.size();
    const std::optional<RoughPoint> roughA = Rough(a);
    const std::optional<RoughPoint> roughB = Rough(b);
    const bool rough = roughA && roughB && outline.rough != nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t j = Next(i, count);
        if (EdgeCrosses(a, b, rough ? &*roughA : nullptr, rough ? &*roughB : nullptr,
                        outline.points[i], outline.points[j], rough ? &outline.rough[i] : nullptr,
                        rough ? &outline.rough[j] : nullptr)) {
            return true;
        }
    }
    return false;
}

bool EarTest(const TAcadPoint& a, const TAcadPoint& b, OutlineView remaining, OutlineView full,
             double viewSize) {
    const long double rayLength = 10.0L * viewSize;
    const TAcadPoint m = MidPoint(a, b);
    return InsideTest(m, remaining, rayLength) && InsideTest(m, full, rayLength) &&
           !CrossingTest(a, b, remaining) && !CrossingTest(a, b, full);
}

// A diagonal a-b and the box of the points it could run through.
struct Passage {
    Passage(const TAcadPoint& from, const TAcadPoint& to)
        : a(from),
          b(to),
          dx(b.x - a.x),
          dy(b.y - a.y),
          length2(dx * dx + dy * dy),
          left(std::min(a.x, b.x) - kMatchTolerance),
          right(std::max(a.x, b.x) + kMatchTolerance),
          low(std::min(a.y, b.y) - kMatchTolerance),
          high(std::max(a.y, b.y) + kMatchTolerance) {}

    // RunsThrough, with CertainlyClear before the exact test for a vertex in the box: for the
    // convex way, whose vertices beside a diagonal lie mostly clear of it.
    bool RunsThroughUnlessClear(const TAcadPoint& v) const {
        return length2 > 0 && v.x >= left && v.x <= right && v.y >= low && v.y <= high &&
               !CertainlyClear(a, v, b) && RunsThrough(v);
    }

    // True when v, a vertex other than a and b, lies within the point tolerance of a-b.
    bool RunsThrough(const TAcadPoint& v) const {
        const long double tolerance = kMatchTolerance;
        if (!(length2 > 0) || v.x < left || v.x > right || v.y < low || v.y > high ||
            SamePoint(v, a, static_cast<double>(tolerance)) ||
            SamePoint(v, b, static_cast<double>(tolerance))) {
            return false;
        }
        const long double f = ((v.x - a.x) * dx + (v.y - a.y) * dy) / length2;
        const long double along = std::clamp(f, 0.0L, 1.0L);
        const long double ex = a.x + along * dx - v.x, ey = a.y + along * dy - v.y;
        return ex * ex + ey * ey < tolerance * tolerance;
    }

    TAcadPoint a, b;
    long double dx, dy, length2;
    long double left, right, low, high;
};

}  // namespace

TAcadPoint VertexAt(std::span<const TAcadPoint> outline, std::size_t count, std::ptrdiff_t i) {
    count = Clamp(outline, count);
    if (count == 0) {
        throw std::invalid_argument("VertexAt: empty outline");
    }
    const auto w = static_cast<std::ptrdiff_t>(count);
    std::ptrdiff_t k = i % w;
    if (k < 0) {
        k += w;
    }
    return outline[static_cast<std::size_t>(k)];
}

bool IsListedPoint(const TAcadPoint& point, std::span<const TAcadPoint> list, std::size_t count) {
    count = Clamp(list, count);
    for (std::size_t j = 0; j < count; ++j) {
        if (SamePoint(point, list[j], 0.001)) {
            return true;
        }
    }
    return false;
}

std::size_t RemoveVertex(const TAcadPoint& point, std::span<TAcadPoint> outline,
                         std::size_t count) {
    count = std::min(count, outline.size());
    const TAcadPoint p = point;  // point may be one of the outline's own entries
    for (std::size_t j = 0; j < count; ++j) {
        if (SamePoint(p, outline[j], 0.001)) {
            std::copy(outline.begin() + static_cast<std::ptrdiff_t>(j + 1),
                      outline.begin() + static_cast<std::ptrdiff_t>(count),
                      outline.begin() + static_cast<std::ptrdiff_t>(j));
            return count - 1;
        }
    }
    return count;
}

bool IsInsideOutline(const TAcadPoint& point, std::span<const TAcadPoint> outline,
                     std::size_t count, long double rayLength) {
    return InsideTest(point, {outline.first(Clamp(outline, count))}, rayLength);
}

bool DiagonalCrossesOutline(const TAcadPoint& a, const TAcadPoint& b,
                            std::span<const TAcadPoint> outline, std::size_t count) {
    return CrossingTest(a, b, {outline.first(Clamp(outline, count))});
}

bool IsValidEar(const TAcadPoint& a, const TAcadPoint& b, std::span<const TAcadPoint> remaining,
                std::size_t remainingCount, std::span<const TAcadPoint> full, std::size_t fullCount,
                double viewSize) {
    return EarTest(a, b, {remaining.first(Clamp(remaining, remainingCount))},
                   {full.first(Clamp(full, fullCount))}, viewSize);
}

namespace {

// An axis-aligned box, its bounds taken exactly from the points it holds.
struct Box {
    long double x0, y0, x1, y1;
};

// A box rounded to double, for the quick tests.
struct RoughBox {
    double x0, y0, x1, y1;
};

Box BoxOf(const TAcadPoint& p, const TAcadPoint& q) {
    return {std::min(p.x, q.x), std::min(p.y, q.y), std::max(p.x, q.x), std::max(p.y, q.y)};
}

// A static hierarchy of boxes over items (edges or vertices, by number). A search descends only
// into the nodes its caller does not rule out and that still hold a live item, and hands it the
// items of the leaves it reaches. Killing an item (by its leaf) only counts it out of the nodes
// above it: their boxes stay as they are.
class BoxTree {
public:
    BoxTree() = default;

    template <class BoxOfItem>
    BoxTree(const std::vector<std::uint32_t>& items, const BoxOfItem& boxOf) {
        std::vector<Box> boxes;
        boxes.reserve(items.size());
        std::vector<Entry> entries;
        entries.reserve(items.size());
        for (std::size_t k = 0; k < items.size(); ++k) {
            const Box& box = boxes.emplace_back(boxOf(items[k]));
            entries.push_back({static_cast<double>((box.x0 + box.x1) / 2),
                               static_cast<double>((box.y0 + box.y1) / 2),
                               static_cast<std::uint32_t>(k)});
        }
        if (!entries.empty()) {
            // Every leaf but that of a single item holds at least two items, so that there are
            // fewer nodes than items.
            nodes_.reserve(entries.size());
            Build(entries, boxes, 0, entries.size());
        }
        items_.reserve(entries.size());
        for (const Entry& e : entries) {
            items_.push_back(items[e.k]);
        }
    }

    const std::vector<std::uint32_t>& Items() const { return items_; }

    // Calls f(item, leaf) for every item.
    template <class F>
    void ForEachLeaf(const F& f) const {
        for (std::uint32_t index = 0; index < nodes_.size(); ++index) {
            const Node& node = nodes_[index];
            for (std::uint32_t k = node.first; k < node.first + node.count; ++k) {
                f(items_[k], index);
            }
        }
    }

    void Kill(std::uint32_t leaf) {
        for (std::uint32_t index = leaf; index != kNoParent; index = nodes_[index].parent) {
            --nodes_[index].live;
        }
    }

    // Calls visit(item) for the items of every leaf whose path no skip(box, rough) rules out
    // (rough: the box rounded to double), until
    // visit returns true; returns whether it did.
    template <class Skip, class Visit>
    bool Search(const Skip& skip, const Visit& visit) const {
        if (nodes_.empty()) {
            return false;
        }
        // Build halves the items at every level, so that the tree is at most 32 levels deep
        // for 32-bit item numbers; the stack holds at most one node per level plus the one
        // being looked at.
        std::array<std::uint32_t, 64> stack;
        std::size_t size = 0;
        stack[size++] = 0;
        while (size > 0) {
            const std::uint32_t index = stack[--size];
            const Node& node = nodes_[index];
            if (node.live == 0 || skip(node.box, node.rough)) {
                continue;
            }
            if (node.count > 0) {
                for (std::uint32_t k = node.first; k < node.first + node.count; ++k) {
                    if (visit(items_[k])) {
                        return true;
                    }
                }
                continue;
            }
            stack[size++] = node.right;
            stack[size++] = index + 1;
        }
        return false;
    }

private:
    // An item by its position k in the list of items and boxes, with its box's centre, which
    // only shapes the tree.
    struct Entry {
        double cx, cy;
        std::uint32_t k;
    };
    // A leaf holds its items from `first` on (count > 0); an inner node has its first child
    // right after it and its second at `right`.
    struct Node {
        Box box;
        RoughBox rough;
        std::uint32_t first = 0, count = 0, right = 0, parent = 0, live = 0;
    };
    static constexpr std::size_t kLeafSize = 8;
    static constexpr std::uint32_t kNoParent = std::numeric_limits<std::uint32_t>::max();

    static Box Union(const Box& a, const Box& b) {
        return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1),
                std::max(a.y1, b.y1)};
    }

    void Build(std::vector<Entry>& entries, const std::vector<Box>& boxes, std::size_t first,
               std::size_t last, std::uint32_t parent = kNoParent) {
        const auto index = static_cast<std::uint32_t>(nodes_.size());
        nodes_.emplace_back();
        nodes_[index].parent = parent;
        nodes_[index].live = static_cast<std::uint32_t>(last - first);
        Box box = boxes[entries[first].k];
        if (last - first <= kLeafSize) {
            for (std::size_t k = first + 1; k < last; ++k) {
                box = Union(box, boxes[entries[k].k]);
            }
            nodes_[index].first = static_cast<std::uint32_t>(first);
            nodes_[index].count = static_cast<std::uint32_t>(last - first);
        } else {
            double cx0 = entries[first].cx, cx1 = cx0, cy0 = entries[first].cy, cy1 = cy0;
            for (std::size_t k = first + 1; k < last; ++k) {
                cx0 = std::min(cx0, entries[k].cx), cx1 = std::max(cx1, entries[k].cx);
                cy0 = std::min(cy0, entries[k].cy), cy1 = std::max(cy1, entries[k].cy);
            }
            const std::size_t middle = first + (last - first) / 2;
            const bool alongX = !(cy1 - cy0 > cx1 - cx0);
            std::nth_element(entries.begin() + static_cast<std::ptrdiff_t>(first),
                             entries.begin() + static_cast<std::ptrdiff_t>(middle),
                             entries.begin() + static_cast<std::ptrdiff_t>(last),
                             [alongX](const Entry& p, const Entry& q) {
                                 return alongX ? p.cx < q.cx : p.cy < q.cy;
                             });
            Build(entries, boxes, first, middle, index);
            const auto right = static_cast<std::uint32_t>(nodes_.size());
            nodes_[index].right = right;
            Build(entries, boxes, middle, last, index);
            box = Union(nodes_[index + 1].box, nodes_[right].box);
        }
        nodes_[index].box = box;
        nodes_[index].rough = {static_cast<double>(box.x0), static_cast<double>(box.y0),
                               static_cast<double>(box.x1), static_cast<double>(box.y1)};
    }

    std::vector<Node> nodes_;
    std::vector<std::uint32_t> items_;
};

// Rules out boxes that lie wholly on one side of the line through a and b, so far from it that
// the roundings of SegmentsMeet cannot bring an edge inside them onto a-b: with both ends of an
// edge on one side, the edge's parameter of the meeting point falls outside [0, 1] whatever the
// direction of a-b. `bound` is at least every coordinate's magnitude (of the outline, a and b);
// each rounded cross product in SegmentsMeet is then off by less than 40 * epsilon * bound^2,
// and a box must keep 256 * epsilon * bound^2 from the line on the cross product's scale.
// When the outline and a and b have rounded copies (Rough), the test runs on them and on the
// rounded box: a side computed so is off by less than 20 * DBL_EPSILON * bound^2 from the one
// of the exact coordinates, so that a margin larger by 64 * DBL_EPSILON * bound^2 keeps the
// box at least as far from the line.
class LineSide {
public:
    // rough: whether the outline's points have rounded copies. With a distance, a box must also
    // lie farther than that from the line (plus what the roundings of a point's distance to a-b
    // can take off it).
    LineSide(const TAcadPoint& a, const TAcadPoint& b, long double bound, bool rough,
             long double distance = 0)
        : ax_(a.x), ay_(a.y), rx_(b.x - a.x), ry_(b.y - a.y) {
        constexpr long double roughEpsilon = std::numeric_limits<double>::epsilon();
        bound = std::max({bound, std::fabs(a.x), std::fabs(a.y), std::fabs(b.x), std::fabs(b.y)});
        SetMargin(bound, distance);
        const std::optional<RoughPoint> roughA = Rough(a), roughB = Rough(b);
        rough_ = usable_ && rough && roughA && roughB && bound <= 1e100L;
        if (rough_) {
            roughAx_ = roughA->x;
            roughAy_ = roughA->y;
            roughRx_ = static_cast<double>(rx_);
            roughRy_ = static_cast<double>(ry_);
            roughMargin_ = static_cast<double>(margin_ + 64 * roughEpsilon * bound * bound);
        }
    }

    // The line with the margin of the constructor above, where bound is already at least the
    // magnitude of a's and b's coordinates (so that the constructor would take it as it is),
    // without the rounded copies: for callers of SideOf and Margin only, which then skip the
    // roundings. Apart stays valid, in long double.
    static LineSide Through(const TAcadPoint& a, const TAcadPoint& b, long double bound,
                            long double distance = 0) {
        LineSide line(a, b);
        line.SetMargin(bound, distance);
        return line;
    }

    // Through with a margin at least as large, for a distance, without a square root: the
    // length of b - a taken as 1.01 * (|dx| + |dy|), above std::hypot's (within an ulp of the
    // root of dx^2 + dy^2, which is at most |dx| + |dy|); the margin's operations round
    // monotonically. A point beyond this margin is beyond Through's.
    static LineSide WideThrough(const TAcadPoint& a, const TAcadPoint& b, long double bound,
                                long double distance) {
        LineSide line(a, b);
        line.SetMargin(bound, distance, 1.01L * (std::fabs(line.rx_) + std::fabs(line.ry_)));
        return line;
    }

    // box: the box and its rounded copy.
    bool Apart(const Box& box, const RoughBox& roughBox) const {
        if (rough_) {
            const double f[4] = {
                RoughSide(roughBox.x0, roughBox.y0), RoughSide(roughBox.x1, roughBox.y0),
                RoughSide(roughBox.x0, roughBox.y1), RoughSide(roughBox.x1, roughBox.y1)};
            return std::all_of(f, f + 4, [&](double v) { return v > roughMargin_; }) ||
                   std::all_of(f, f + 4, [&](double v) { return v < -roughMargin_; });
        }
        if (!usable_) {
            return false;
        }
        const long double f[4] = {Side(box.x0, box.y0), Side(box.x1, box.y0), Side(box.x0, box.y1),
                                  Side(box.x1, box.y1)};
        return std::all_of(f, f + 4, [&](long double v) { return v > margin_; }) ||
               std::all_of(f, f + 4, [&](long double v) { return v < -margin_; });
    }

    // The long double side of p as Apart computes it for a box's corner, and the margin it must
    // exceed: a point whose side is farther than Margin() from 0 is Apart as a box of its own,
    // and an edge whose ends both lie so on one side cannot meet a-b (the argument above is one
    // about the edge's ends). Not usable (Usable() false) when the margin is not finite.
    long double SideOf(const TAcadPoint& p) const { return Side(p.x, p.y); }
    long double Margin() const { return margin_; }
    bool Usable() const { return usable_; }

private:
    LineSide(const TAcadPoint& a, const TAcadPoint& b)
        : ax_(a.x), ay_(a.y), rx_(b.x - a.x), ry_(b.y - a.y) {}

    // length: that of b - a, std::hypot's unless given.
    void SetMargin(long double bound, long double distance,
                   std::optional<long double> length = std::nullopt) {
        constexpr long double epsilon = std::numeric_limits<long double>::epsilon();
        margin_ = 256 * epsilon * bound * bound;
        if (distance > 0) {
            margin_ += (distance * 1.001L + 1024 * epsilon * bound) *
                       (length ? *length : std::hypot(rx_, ry_));
        }
        usable_ = std::isfinite(margin_) && std::isfinite(rx_) && std::isfinite(ry_);
    }

    long double Side(long double x, long double y) const {
        return (y - ay_) * rx_ - (x - ax_) * ry_;
    }
    double RoughSide(double x, double y) const {
        return (y - roughAy_) * roughRx_ - (x - roughAx_) * roughRy_;
    }

    long double ax_, ay_, rx_, ry_;
    long double margin_ = 0;
    bool usable_ = false;
    bool rough_ = false;
    double roughAx_ = 0, roughAy_ = 0, roughRx_ = 0, roughRy_ = 0, roughMargin_ = 0;
};

// The upward ray of the inside test, from a to b = (a.x, a.y + length), and the edges whose
// share of the crossing sum (RayCrossing) is certain without the exact test. In SegmentsMeet
// b.x - a.x is exactly 0, so that den is (d.x - c.x) * ry with ry = b.y - a.y, u is
// (a.x - c.x) / (d.x - c.x) and t * ry the height above a of the edge's point at u, each up to
// a few roundings: relative ones of epsilon for den and u, and less than 32 * epsilon * bound
// for t * ry, where bound is at least every coordinate's magnitude (of the outline and a).
// Decisions keep 256 * epsilon * bound from where these roundings could change the outcome.
// A hit lies exactly at x = a.x (t * 0 is 0), hence at least |c.x - a.x| from c.
// The tests run on the rounded copies of the points (Rough) and of the boxes; a difference of
// two rounded coordinates is off by less than 2 * DBL_EPSILON * bound, a threshold rounded to
// double by less than DBL_EPSILON of itself, and each threshold is moved by 8 * DBL_EPSILON
// times bound (and the ray's length, for the heights) against the test's favour.
class UpwardRay {
public:
    // What Crossing returns when only RayCrossing can tell.
    static constexpr int kUnknown = -1;

    // start: Rough(a); rough: whether the outline's points have rounded copies.
    UpwardRay(const TAcadPoint& a, const TAcadPoint& b, const std::optional<RoughPoint>& start,
              long double bound, bool rough) {
        constexpr long double epsilon = std::numeric_limits<long double>::epsilon();
        constexpr long double roughEpsilon = std::numeric_limits<double>::epsilon();
        const long double ry = b.y - a.y;
        bound = std::max({bound, std::fabs(a.x), std::fabs(a.y)});
        usable_ = rough && start && b.x == a.x && bound <= kLargest && ry >= 1 && ry <= kLargest;
        if (!usable_) {
            return;
        }
        ax_ = start->x;
        ay_ = start->y;
        const long double margin = 256 * epsilon * bound;
        const long double slack = 8 * roughEpsilon * bound;
        const long double heightSlack = 8 * roughEpsilon * (bound + ry);
        side_ = static_cast<double>(margin + slack);
        clear_ = static_cast<double>(kClear + slack);
        low_ = static_cast<double>(kLowest * ry + margin + heightSlack);
        high_ = static_cast<double>((1 - kLowest) * ry - margin - heightSlack);
        spread_ = static_cast<double>(4 * roughEpsilon * bound);
    }

    // False when the outline or the ray has no rounded copies or the ray is shorter than 1;
    // then neither Apart nor Crossing decides anything.
    bool Usable() const { return usable_; }

    // True when no edge inside the box can meet the ray: the box lies wholly to one side of
    // the ray's line or wholly below its start, by the margin. An edge with both ends to the
    // right of a.x, c.x < d.x, has u < 0; with d.x < c.x, u = (c.x - a.x) / (c.x - d.x) keeps
    // above 1 by more than its roundings, because d.x - a.x exceeds them. An edge with both ends
    // below a has t < 0 whatever u in [0, 1].
    bool Apart(const RoughBox& box) const {
        return usable_ && (box.x1 - ax_ < -side_ || box.x0 - ax_ > side_ || box.y1 - ay_ < -side_);
    }

    // The share of the edge c-d, 0 or 1, when it is certain; otherwise kUnknown. 1 needs c and
    // d on either side of the ray's line, each farther than 1.1 times the match tolerance (then
    // 0 < u < 1 by more than 1e-11, for an edge narrower than 1e8, and neither end matches the
    // hit), and both ends more than 1e-11 of the ray's length above a and below b (then
    // 1e-12 <= t <= 1). Comparisons with a NaN are false, so such an edge stays unknown.
    int Crossing(const RoughPoint& c, const RoughPoint& d) const {
        if (!usable_) {
            return kUnknown;
        }
        const double dc = c.x - ax_, dd = d.x - ax_;
        // The first test is Beside(c) == Beside(d) != 0.
        if ((dc > side_ && dd > side_) || (dc < -side_ && dd < -side_)) {
            return 0;
        }
        const double hc = c.y - ay_, hd = d.y - ay_;
        if (hc < -side_ && hd < -side_) {
            return 0;
        }
        const bool across = (dc > clear_ && dd < -clear_) || (dc < -clear_ && dd > clear_);
        if (across && std::fabs(dc) < kWidest && std::fabs(dd) < kWidest && hc > low_ &&
            hd > low_ && hc < high_ && hd < high_) {
            return 1;
        }
        return kUnknown;
    }

    // For an edge Crossing leaves unknown: 1 when the edge runs across the ray's line as
    // Crossing asks, and the height above a of its point on that line (rather than each of its
    // ends' heights) certainly lies between low_ and high_; otherwise kUnknown. The ray from a
    // diagonal's midpoint passes close by the ear's tip and crosses the edge there a little
    // above its start, with one end of the edge below it.
    int CrossingAtHeight(const RoughPoint& c, const RoughPoint& d) const {
        if (!usable_) {
            return kUnknown;
        }
        const double dc = c.x - ax_, dd = d.x - ax_;
        const double hc = c.y - ay_, hd = d.y - ay_;
        const bool across = (dc > clear_ && dd < -clear_) || (dc < -clear_ && dd > clear_);
        if (across && std::fabs(dc) < kWidest && std::fabs(dd) < kWidest &&
            (hc > low_ || hd > low_) && (hc < high_ || hd < high_) &&
            HeightWithin(dc, dd, hc, hd)) {
            return 1;
        }
        return kUnknown;
    }

    // Which side of the ray's line c lies on as the first test of Crossing sees it: -1 left of
    // it, 1 right of it, 0 within the margin. An edge whose ends lie beside the line on the same
    // side shares nothing. c.x - ax_ rounds monotonically in c.x, so that the side never falls
    // as c.x grows. Only when Usable().
    int Beside(const RoughPoint& c) const {
        const double dc = c.x - ax_;
        return dc > side_ ? 1 : dc < -side_ ? -1 : 0;
    }

private:
    // For an edge across the ray's line (its ends' offsets dc and dd of opposite signs), true
    // when the height above a of its point on that line, (hc * dd - hd * dc) / (dd - dc) for the
    // exact differences, certainly lies between low_ and high_. The rounded differences lie within
    // spread_ (twice what the class takes) of the exact ones: the numerator within spread_
    // times the sum of the four magnitudes, plus 2 * spread_^2 and 3 * DBL_EPSILON of its
    // products for its own roundings, and the width dd - dc within 2 * spread_ plus
    // DBL_EPSILON of itself; the comparisons take 4 * DBL_EPSILON of their sides on top.
    bool HeightWithin(double dc, double dd, double hc, double hd) const {
        constexpr double e = std::numeric_limits<double>::epsilon();
        double num = hc * dd - hd * dc;
        double width = dd - dc;
        if (width < 0) {
            num = -num;
            width = -width;
        }
        const double numError =
            spread_ * (std::fabs(hc) + std::fabs(hd) + std::fabs(dc) + std::fabs(dd)) +
            2 * spread_ * spread_ + 3 * e * (std::fabs(hc * dd) + std::fabs(hd * dc));
        const double widthError = 2 * spread_ + e * width;
        const double narrowest = width - widthError, widest = width + widthError;
        const double numSlack = numError + 4 * e * std::fabs(num);
        return narrowest > 0 && num - numSlack > low_ * widest * (1 + 4 * e) &&
               num + numSlack < high_ * narrowest * (1 - 4 * e);
    }

    static constexpr long double kLargest = 1e100L;  // as for the rounded copies
    static constexpr long double kClear = 1.1L * kMatchTolerance;
    static constexpr long double kLowest = 1e-11L;
    static constexpr double kWidest = 5e7;

    double ax_ = 0, ay_ = 0;
    double side_ = 0, clear_ = 0, low_ = 0, high_ = 0, spread_ = 0;
    bool usable_ = false;
};

// The vertices of the full outline in cells twice the match tolerance wide, so that every point
// matching a vertex lies in the vertex's cell or a neighbouring one. Not used when a coordinate
// is too large for the cells to be counted; callers then look at every vertex.
class PointCells {
public:
    explicit PointCells(std::span<const TAcadPoint> points) {
        usable_ = std::all_of(points.begin(), points.end(), [](const TAcadPoint& p) {
            return std::fabs(p.x) <= kLargest && std::fabs(p.y) <= kLargest;
        });
        if (!usable_) {
            return;
        }
        for (std::size_t i = 0; i < points.size(); ++i) {
            cells_[Key(Cell(points[i].x), Cell(points[i].y))].push_back(
                static_cast<std::uint32_t>(i));
        }
    }

    bool Usable() const { return usable_; }

    // Every vertex whose cell neighbours the cell of p (some more when keys collide).
    template <class Visit>
    void ForNear(const TAcadPoint& p, const Visit& visit) const {
        const std::int64_t cx = Cell(p.x), cy = Cell(p.y);
        for (std::int64_t i = cx - 1; i <= cx + 1; ++i) {
            for (std::int64_t j = cy - 1; j <= cy + 1; ++j) {
                const auto it = cells_.find(Key(i, j));
                if (it != cells_.end()) {
                    for (const std::uint32_t v : it->second) {
                        visit(v);
                    }
                }
            }
        }
    }

private:
    static constexpr long double kLargest = 1e12L;
    static constexpr long double kSize = 2 * kMatchTolerance;

    static std::int64_t Cell(long double v) {
        return static_cast<std::int64_t>(std::floor(v / kSize));
    }
    static std::uint64_t Key(std::int64_t x, std::int64_t y) {
        return static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull ^
               static_cast<std::uint64_t>(y);
    }

    bool usable_ = false;
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells_;
};

// The vertex nearest to 60 degrees among those open to the choice: a tree of minima over the
// vertices in outline order, ties to the left, so that the lowest index wins as in a scan. Node
// k (1 to 2 * leaves_ - 1) holds a vertex and its deviation: leaf leaves_ + v vertex v, an
// inner node the better of its children (nodes 2k and 2k + 1), so that a node is chosen from
// its children's entries side by side.
class TipChoice {
public:
    TipChoice(std::size_t n, std::pmr::memory_resource* memory)
        : leaves_(Leaves(n)),
          key_(2 * leaves_, kOut, memory),  // the leaves beyond the last vertex stay out
          winner_(2 * leaves_, 0, memory) {
        for (std::size_t v = 0; v < leaves_; ++v) {
            winner_[leaves_ + v] = static_cast<std::uint32_t>(v);
        }
    }

    // The number of leaves for n vertices: the least power of two not below n.
    static std::size_t Leaves(std::size_t n) {
        std::size_t leaves = 1;
        while (leaves < n) {
            leaves *= 2;
        }
        return leaves;
    }

    // The vertex's deviation, or kOut to leave it out of the choice. A deviation that is not a
    // number never wins, as in a scan with "strictly smaller".
    void Set(std::uint32_t vertex, double deviation) { Set({{vertex, deviation}}); }

    struct Change {
        std::uint32_t vertex;
        double deviation;
    };

    // Set for up to three vertices (a vertex may come twice with the same deviation), walking
    // the tree once, after what is staged.
    void Set(std::initializer_list<Change> changes) {
        if (pending_ > 0) {
            Settle();
        }
        std::array<std::size_t, 3> nodes{};
        std::size_t count = 0;
        for (const Change& c : changes) {
            key_[leaves_ + c.vertex] = std::isnan(c.deviation) ? kOut : c.deviation;
            const std::size_t k = (leaves_ + c.vertex) / 2;
            std::size_t i = count++;
            for (; i > 0 && nodes[i - 1] > k; --i) {
                nodes[i] = nodes[i - 1];
            }
            nodes[i] = k;
        }
        std::size_t distinct = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (distinct == 0 || nodes[distinct - 1] != nodes[i]) {
                nodes[distinct++] = nodes[i];
            }
        }
        Walk(nodes.data(), distinct);
    }

    // Set for up to three vertices, the walk left to the next Settle: the leaves take their
    // deviations now, the nodes above them are listed. Best is not to be asked in between;
    // the cuts that follow a tip's before the next choice are settled in one walk, whose
    // paths share more of their way than those of the cuts one by one.
    void Stage(std::initializer_list<Change> changes) {
        if (pending_ + changes.size() > nodes_.size()) {
            Settle();
        }
        for (const Change& c : changes) {
            key_[leaves_ + c.vertex] = std::isnan(c.deviation) ? kOut : c.deviation;
            const std::size_t k = (leaves_ + c.vertex) / 2;
            std::size_t i = pending_;
            for (; i > 0 && nodes_[i - 1] > k; --i) {
            }
            if (i > 0 && nodes_[i - 1] == k) {
                continue;
            }
            for (std::size_t m = pending_++; m > i; --m) {
                nodes_[m] = nodes_[m - 1];
            }
            nodes_[i] = k;
        }
    }

    // Walks the tree up from the nodes staged.
    void Settle() {
        Walk(nodes_.data(), pending_);
        pending_ = 0;
    }

    // Set for every vertex at once, deviations[v] for vertex v: the same tree as one Set after
    // another (each node holds the better of its children, the left one on a tie).
    void SetAll(std::span<const double> deviations) {
        for (std::size_t v = 0; v < deviations.size(); ++v) {
            key_[leaves_ + v] = std::isnan(deviations[v]) ? kOut : deviations[v];
        }
        for (std::size_t k = leaves_; k-- > 1;) {
            const std::size_t better = Better(k);
            winner_[k] = winner_[better];
            key_[k] = key_[better];
        }
    }

    // The chosen vertex, or nullopt when every vertex is left out (after Settle).
    std::optional<std::uint32_t> Best() const {
        if (key_[1] == kOut) {
            return std::nullopt;
        }
        return winner_[1];
    }

    static constexpr double kOut = std::numeric_limits<double>::infinity();

private:
    // The walk of Set and Settle from distinct nodes of one level in order, which it
    // overwrites. The leaves lie on one level, so that the paths up from them climb level by
    // level together; kept in order, paths that meet at a node come side by side, and the node
    // is looked at once, after its children. Every node is the better of its children after
    // the walk, whichever nodes it looks at on the way, so that the nodes below where the paths
    // meet are given their entries without asking whether they change; from there on, a node
    // whose entry stays the same leaves the nodes above it as they are.
    void Walk(std::size_t* nodes, std::size_t distinct) {
        while (distinct > 1) {
            std::size_t above = 0;
            for (std::size_t i = 0; i < distinct; ++i) {
                const std::size_t k = nodes[i];
                const std::size_t better = Better(k);
                winner_[k] = winner_[better];
                key_[k] = key_[better];
                if (above == 0 || nodes[above - 1] != k / 2) {
                    nodes[above++] = k / 2;
                }
            }
            distinct = above;
        }
        if (distinct == 1) {
            for (std::size_t k = nodes[0]; k >= 1 && Refresh(k); k /= 2) {
            }
        }
    }

    // The better of the inner node k's children, the left one on a tie.
    std::size_t Better(std::size_t k) const {
        return key_[2 * k + 1] < key_[2 * k] ? 2 * k + 1 : 2 * k;
    }

    // Gives the inner node k the entry of the better of its children; false when it had it.
    bool Refresh(std::size_t k) {
        const std::size_t better = Better(k);
        const std::uint32_t winner = winner_[better];
        const double key = key_[better];
        if (winner == winner_[k] && key == key_[k]) {
            return false;
        }
        winner_[k] = winner;
        key_[k] = key;
        return true;
    }

    std::size_t leaves_;
    std::pmr::vector<double> key_;            // by node
    std::pmr::vector<std::uint32_t> winner_;  // by node
    // The nodes above the leaves staged since the last walk, distinct and in order.
    std::array<std::size_t, 16> nodes_{};
    std::size_t pending_ = 0;
};

// The state of one split: the full outline, and the remaining outline as a ring of the full
// outline's vertices (removing a vertex links its neighbours). Every answer equals that of the
// plain steps on arrays, and "lowest index" is the lowest index in the full outline, whose order
// the remaining outline keeps.
//
// Two ways answer the ear tests. The general one indexes the full outline's edges and vertices
// in box trees, and the diagonals as they are cut; its searches only leave out edges and
// vertices that cannot change an answer. The convex one (CertainlyConvex) needs no index: it
// finds the few edges and vertices that can change an answer by walking the ring from the ear's
// ends, and those near the ray's line by bisection. It answers the ear tests of a tip between
// its two neighbours on the ring; every other test, and every test it cannot decide, goes to the
// general way, whose index is then built from the state of the split at that moment.
class Split {
public:
    // full: the merged outline (MergeMatchingVertices), which must outlive the split.
    Split(std::span<const TAcadPoint> full, double viewSize)
        : full_(full),
          n_(full_.size()),
          rayLength_(10.0L * viewSize),
          memory_(ArraysSize(n_)),
          lineTo_(2 * n_, kNoVertex, memory_.Resource()),
          lineRecent_(n_, 0, memory_.Resource()),
          lineAngle_(static_cast<long double*>(
              memory_.Resource()->allocate(2 * n_ * sizeof(long double), alignof(long double)))),
          rough_(Rough(full_, memory_.Resource())),
          tips_(n_, memory_.Resource()),
          alivePrev_(memory_.Resource()),
          next_(n_, 0, memory_.Resource()),
          prev_(n_, 0, memory_.Resource()),
          alive_(n_, true, memory_.Resource()),
          setAside_(n_, false, memory_.Resource()),
          deviation_(n_, 0.0, memory_.Resource()) {
        for (const TAcadPoint& p : full_) {
            bound_ = std::max({bound_, std::fabs(p.x), std::fabs(p.y)});
        }
        for (std::uint32_t i = 0; i < n_; ++i) {
            next_[i] = (i + 1) % static_cast<std::uint32_t>(n_);
            prev_[i] = (i + static_cast<std::uint32_t>(n_) - 1) % static_cast<std::uint32_t>(n_);
        }
        // A convex outline's corners change with nearly every cut, so that its line angles are
        // kept from the start; other outlines keep only those of the corners their cuts change.
        convex_ = CertainlyConvex();
        for (std::uint32_t i = 0; i < n_; ++i) {
            deviation_[i] =
                Deviation(convex_ ? Angle(prev_[i], i, next_[i])
                                  : VertexAngle(full_[prev_[i]], full_[i], full_[next_[i]]));
        }
        tips_.SetAll(deviation_);
        if (convex_) {
            alivePrev_.assign(n_, 0);
            for (std::uint32_t i = 0; i < n_; ++i) {
                alivePrev_[i] = i;
            }
            bisectable_ = RayBisectable();
            FindTwins();
        } else {
            BuildIndex();
        }
        if (!twinsFound_) {
            cells_.emplace(full_);
        }
    }

    std::size_t Count() const { return count_; }
    const TAcadPoint& At(std::uint32_t v) const { return full_[v]; }
    std::uint32_t Next(std::uint32_t v) const { return next_[v]; }
    std::uint32_t Prev(std::uint32_t v) const { return prev_[v]; }

    // The tip: the remaining vertex nearest to 60 degrees, not set aside, lowest index on a tie;
    // the last vertex when every vertex is set aside.
    std::uint32_t ChooseTip() {
        tips_.Settle();
        const std::optional<std::uint32_t> best = tips_.Best();
        return best ? *best : prev_[head_];
    }

    // Every remaining vertex that matches vertex u is skipped by ChooseTip until ClearSetAside.
    void SetAside(std::uint32_t u) {
        ForMatching(u, [&](std::uint32_t v) {
            if (!setAside_[v]) {
                setAside_[v] = true;
                listed_.push_back(v);
                tips_.Set(v, TipChoice::kOut);
            }
        });
    }

    void ClearSetAside() {
        for (const std::uint32_t v : listed_) {
            setAside_[v] = false;
            if (alive_[v]) {
                tips_.Set(v, deviation_[v]);
            }
        }
        listed_.clear();
    }

    // Removes the remaining vertex of lowest index that matches vertex u, if any.
    void Remove(std::uint32_t u) {
        std::optional<std::uint32_t> lowest;
        ForMatching(u, [&](std::uint32_t v) {
            if (!lowest || v < *lowest) {
                lowest = v;
            }
        });
        if (!lowest) {
            return;
        }
        const std::uint32_t v = *lowest;
        const std::uint32_t p = prev_[v], q = next_[v];
        if (indexed_) {
            KillEdgeFrom(p);
            KillEdgeFrom(v);
            vertices_.Kill(vertexLeaf_[v]);
        }
        alive_[v] = false;
        if (convex_) {
            alivePrev_[v] = v == 0 ? static_cast<std::uint32_t>(n_ - 1) : v - 1;
        }
        next_[p] = q;
        prev_[q] = p;
        if (head_ == v) {
            head_ = q;
        }
        if (--count_ == 0) {
            tips_.Set(v, TipChoice::kOut);
            return;
        }
        if (indexed_) {
            AddDiagonal(p, q);
        }
        tips_.Stage({{v, TipChoice::kOut}, UpdateDeviation(p), UpdateDeviation(q)});
    }

    // The ear of the tip between the remaining vertices a and b: it has an area (HasNoArea), the
    // ear test on the diagonal a-b (IsValidEar) passes against the remaining and the full
    // outline, and the diagonal runs within the point tolerance of no other remaining vertex.
    bool ValidEar(std::uint32_t a, std::uint32_t tip, std::uint32_t b) {
        const TAcadPoint& pa = full_[a];
        const TAcadPoint& pb = full_[b];
        if (!CertainlyHasArea(pa, full_[tip], pb) && HasNoArea(pa, full_[tip], pb)) {
            return false;
        }
        std::optional<RingEar> ear;
        if (convex_ && count_ >= 4 && alive_[a] && alive_[tip] && alive_[b]) {
            if (next_[a] == tip && next_[tip] == b) {
                ear = RingEar{a, tip, b, far_};
            } else if (prev_[a] == tip && prev_[tip] == b) {
                ear = RingEar{b, tip, a, -far_};
            }
        }
        return InsideBoth(MidPoint(pa, pb)) && !Crosses(a, b, ear) && !RunsThroughVertex(a, b, ear);
    }

    // VertexAngle at vertex b between a and c, computed as the kernel's VertexAngle does from the
    // LineAngles from b to a and from b to c (the same expressions, hence the same value; the
    // differential tests compare the split with one that calls VertexAngle). Cutting a tip changes
    // one neighbour of each vertex beside it, so that each vertex keeps the LineAngles to the two
    // vertices it was last asked about.
    double Angle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        const double d = static_cast<double>(std::fabs(LineFrom(b, a) - LineFrom(b, c)));
        if (d > kPi) {
            return static_cast<double>(kTwoPi - d);
        }
        return d;
    }

    // The remaining vertices in outline order.
    std::vector<TAcadPoint> Points() const {
        std::vector<TAcadPoint> points;
        for (std::size_t k = 0, v = head_; k < count_; ++k, v = next_[v]) {
            points.push_back(full_[v]);
        }
        return points;
    }

private:
    // Diagonals waiting for an index of their own, at most this many.
    static constexpr std::size_t kLoose = 32;

    struct Edge {
        std::uint32_t from, to;
    };
    // Where an edge of the remaining outline is indexed: an edge of the full outline, or a
    // diagonal (by number) in one of the diagonals' trees or in the loose list.
    static constexpr std::uint32_t kFullEdge = std::numeric_limits<std::uint32_t>::max();
    static constexpr std::uint32_t kLooseTree = std::numeric_limits<std::uint32_t>::max();

    // An ear as three consecutive vertices of the ring, in ring order: first, tip, last; and
    // the sign of LineSide's side of the diagonal on the side away from the tip (far_ when the
    // diagonal runs from first to last, the other sign when it runs from last to first).
    struct RingEar {
        std::uint32_t first, tip, last;
        int far;
    };

    // The coordinates' magnitudes for which the convex way is used: its error bounds below
    // leave room for every rounding, and no product of coordinate differences overflows or
    // underflows by more than those bounds take in (see kUnderflow).
    static constexpr long double kSmallest = 1e-1000L;
    static constexpr long double kLargest = 1e1000L;
    // More than any product of long doubles loses to underflow (the smallest subnormal long
    // double is about 4e-4951), and less than any error bound that matters at coordinates of
    // at least kSmallest.
    static constexpr long double kUnderflow = 1e-4900L;

    // True when the full outline is certainly strictly convex: every turn (the cross product of
    // an edge and the next) certainly has the same sign, and the edges' directions turn once
    // around. A computed cross product c = dx1 * dy2 - dy1 * dx2 of differences of coordinates
    // lies within 8 * epsilon * (|dx1 * dy2| + |dy1 * dx2|) + kUnderflow of the exact one of the
    // points (each difference, product and the subtraction round once by epsilon / 2 of their
    // result), so that |c| above that has the exact sign. A difference of two long doubles has
    // the exact sign (it is 0 only for equal numbers); the merged outline has no edge of length
    // 0. With every turn strictly to one side, between 0 and 180 degrees, the direction of the
    // edges crosses from the lower half of the circle of directions (y < 0, or y = 0 and x < 0)
    // into the upper half once per full turn; the outline turns once around exactly when that
    // happens once. An outline turning one way once around is convex and simple, and with no
    // turn of 0 strictly convex.
    bool CertainlyConvex() {
        if (n_ < 4 || !(bound_ >= kSmallest && bound_ <= kLargest)) {
            return false;  // bound_ is NaN for a coordinate that is not a number
        }
        constexpr long double epsilon = std::numeric_limits<long double>::epsilon();
        const auto upper = [](long double dx, long double dy) {
            return dy > 0 || (dy == 0 && dx > 0);
        };
        int sign = 0;
        std::size_t crossings = 0;
        for (std::size_t i = 0; i < n_; ++i) {
            const TAcadPoint& p = full_[i];
            const TAcadPoint& q = full_[(i + 1) % n_];
            const TAcadPoint& r = full_[(i + 2) % n_];
            const long double dx1 = q.x - p.x, dy1 = q.y - p.y;
            const long double dx2 = r.x - q.x, dy2 = r.y - q.y;
            const long double first = dx1 * dy2, second = dy1 * dx2;
            const long double cross = first - second;
            const long double error =
                8 * epsilon * (std::fabs(first) + std::fabs(second)) + kUnderflow;
            const int turn = cross > error ? 1 : cross < -error ? -1 : 0;
            if (turn == 0 || (sign != 0 && turn != sign)) {
                return false;
            }
            sign = turn;
            if (!upper(dx1, dy1) && upper(dx2, dy2)) {
                ++crossings;
            }
        }
        if (crossings != 1) {
            return false;
        }
        // The far side of a diagonal: a tip between its neighbours lies to the right of the
        // diagonal when the outline turns left (counter-clockwise), so that the rest of the
        // ring lies to its left, where LineSide's side is positive.
        far_ = sign;
        return true;
    }

    // Whether the rounded x of the full outline's vertices falls from a lowest one to a highest
    // one and rises back, along the outline (ties allowed): then the vertices beside the ray's
    // line of the inside test are found by bisection. The outline's vertices from lowX_ on are
    // numbered by their position after it; up to topX_ the rounded x never falls, from topX_ on
    // to n_ (lowX_ again) it never rises. A convex outline does so (rounding keeps the order).
    bool RayBisectable() {
        if (rough_.empty()) {
            return false;
        }
        lowX_ = 0;
        for (std::uint32_t i = 1; i < n_; ++i) {
            if (rough_[i].x < rough_[lowX_].x) {
                lowX_ = i;
            }
        }
        std::size_t position = 0;
        while (position + 1 < n_ &&
               RoughAtPosition(position + 1).x >= RoughAtPosition(position).x) {
            ++position;
        }
        topX_ = position;
        for (; position < n_; ++position) {
            if (RoughAtPosition(position + 1).x > RoughAtPosition(position).x) {
                return false;
            }
        }
        return true;
    }

    std::uint32_t AtPosition(std::size_t position) const {
        const std::size_t v = lowX_ + position;  // position <= n_
        return static_cast<std::uint32_t>(v >= n_ ? v - n_ : v);
    }
    const RoughPoint& RoughAtPosition(std::size_t position) const {
        return rough_[AtPosition(position)];
    }

    // The remaining vertex of highest index at or before v, going back around the outline past
    // vertex 0: removed vertices point to the vertex before them, and lookups shorten the paths.
    std::uint32_t AliveAtOrBefore(std::uint32_t v) {
        while (alivePrev_[v] != v) {
            alivePrev_[v] = alivePrev_[alivePrev_[v]];
            v = alivePrev_[v];
        }
        return v;
    }

    // The general way's index, built from the state of the split: every edge of the full
    // outline, those the remaining outline no longer has counted out; every vertex, the removed
    // ones counted out; and the remaining outline's other edges as diagonals.
    void BuildIndex() {
        if (indexed_) {
            return;
        }
        indexed_ = true;
        std::vector<std::uint32_t> ids(n_);
        for (std::uint32_t i = 0; i < n_; ++i) {
            ids[i] = i;
        }
        const auto following = [&](std::uint32_t i) { return i + 1 == n_ ? 0 : i + 1; };
        edges_ =
            BoxTree(ids, [&](std::uint32_t i) { return BoxOf(full_[i], full_[following(i)]); });
        remainingEdges_ = edges_;
        vertices_ = BoxTree(ids, [&](std::uint32_t i) { return BoxOf(full_[i], full_[i]); });
        edgeLeaf_.resize(n_);
        remainingEdges_.ForEachLeaf(
            [&](std::uint32_t i, std::uint32_t leaf) { edgeLeaf_[i] = leaf; });
        vertexLeaf_.resize(n_);
        vertices_.ForEachLeaf([&](std::uint32_t i, std::uint32_t leaf) { vertexLeaf_[i] = leaf; });
        edgeFrom_.assign(n_, kFullEdge);
        for (std::uint32_t i = 0; i < n_; ++i) {
            if (!Remains(i, following(i))) {
                remainingEdges_.Kill(edgeLeaf_[i]);
            }
            if (!alive_[i]) {
                vertices_.Kill(vertexLeaf_[i]);
            }
        }
        if (count_ == 0) {
            return;
        }
        for (std::size_t k = 0, v = head_; k < count_; ++k, v = next_[v]) {
            const auto from = static_cast<std::uint32_t>(v);
            if (next_[from] != following(from)) {
                AddDiagonal(from, next_[from]);
            }
        }
    }

    void KillEdgeFrom(std::uint32_t v) {
        const std::uint32_t d = edgeFrom_[v];
        if (d == kFullEdge) {
            remainingEdges_.Kill(edgeLeaf_[v]);
        } else if (diagonalTree_[d] != kLooseTree) {
            diagonalTrees_[diagonalTree_[d]].Kill(diagonalLeaf_[d]);
        }
    }

    // Up to this magnitude FindTwins sorts on x rounded to double (spaced at most 1.2e-7 here).
    static constexpr long double kSortedInDouble = 1e9L;

    // The matches of every vertex (SamePoint within the match tolerance), found once for a
    // convex outline: along the vertices in order of x, those whose x lies close after a
    // vertex's x (a difference rounds monotonically in the later x, and a match's difference is
    // below 0.001 as SamePoint computes it, hence below 0.0011 exactly and below 0.002 as
    // computed in long double). SamePoint gives the same answer both ways round (the
    // differences are negated exactly). Left to the cells when the vertices crowd together in
    // x, so that the sweep would take long.
    void FindTwins() {
        std::vector<Edge> pairs;
        std::size_t looked = 0;
        const auto look = [&](std::uint32_t u, std::uint32_t v) {
            if (SamePoint(full_[u], full_[v], 0.001)) {
                pairs.push_back({u, v});
                pairs.push_back({v, u});
            }
            return ++looked <= 4 * n_;
        };
        if (bisectable_ && bound_ <= kSortedInDouble) {
            // Sorted by x rounded to double (monotone; rough_); two vertices whose x differ by
            // less than 0.0011 differ by less than 0.0011 + 2.4e-7 so rounded, below 0.003. The
            // outline rises in that x from lowX_ to topX_ and falls back (RayBisectable), so
            // that the order is the merge of the two runs. Which of two vertices of the same x
            // comes first changes neither the pairs looked at nor their count.
            std::vector<std::uint32_t> order;
            order.reserve(n_);
            std::size_t rise = 0, fall = n_ - 1;  // positions; the falling run read backwards
            while (rise <= topX_ || fall > topX_) {
                const bool fromRise =
                    fall <= topX_ ||
                    (rise <= topX_ && RoughAtPosition(rise).x <= RoughAtPosition(fall).x);
                order.push_back(AtPosition(fromRise ? rise++ : fall--));
            }
            for (std::size_t k = 0; k < n_; ++k) {
                const double x = rough_[order[k]].x;
                for (std::size_t m = k + 1; m < n_ && rough_[order[m]].x - x < 0.003; ++m) {
                    if (!look(order[k], order[m])) {
                        return;
                    }
                }
            }
        } else if (bound_ <= kSortedInDouble) {
            // As above, sorted.
            std::vector<std::pair<double, std::uint32_t>> order(n_);
            for (std::uint32_t i = 0; i < n_; ++i) {
                order[i] = {static_cast<double>(full_[i].x), i};
            }
            std::sort(order.begin(), order.end());
            for (std::size_t k = 0; k < n_; ++k) {
                for (std::size_t m = k + 1; m < n_ && order[m].first - order[k].first < 0.003;
                     ++m) {
                    if (!look(order[k].second, order[m].second)) {
                        return;
                    }
                }
            }
        } else {
            std::vector<std::uint32_t> order(n_);
            for (std::uint32_t i = 0; i < n_; ++i) {
                order[i] = i;
            }
            std::sort(order.begin(), order.end(),
                      [&](std::uint32_t i, std::uint32_t j) { return full_[i].x < full_[j].x; });
            for (std::size_t k = 0; k < n_; ++k) {
                const long double x = full_[order[k]].x;
                for (std::size_t m = k + 1; m < n_ && full_[order[m]].x - x < 0.002L; ++m) {
                    if (!look(order[k], order[m])) {
                        return;
                    }
                }
            }
        }
        twinsFound_ = true;
        if (pairs.empty()) {
            return;  // twinStart_ stays empty: no vertex has a match
        }
        twinStart_.assign(n_ + 1, 0);
        for (const Edge& e : pairs) {
            ++twinStart_[e.from + 1];
        }
        for (std::size_t i = 0; i < n_; ++i) {
            twinStart_[i + 1] += twinStart_[i];
        }
        twins_.resize(pairs.size());
        std::vector<std::uint32_t> filled(twinStart_.begin(), twinStart_.end() - 1);
        for (const Edge& e : pairs) {
            twins_[filled[e.from]++] = e.to;
        }
    }

    // Calls visit(v) for every remaining vertex v that matches vertex u (u itself included).
    template <class Visit>
    void ForMatching(std::uint32_t u, const Visit& visit) const {
        if (twinsFound_) {
            if (alive_[u]) {
                visit(u);
            }
            if (twinStart_.empty()) {
                return;
            }
            for (std::uint32_t k = twinStart_[u]; k < twinStart_[u + 1]; ++k) {
                if (alive_[twins_[k]]) {
                    visit(twins_[k]);
                }
            }
            return;
        }
        const TAcadPoint& point = full_[u];
        const auto matching = [&](std::uint32_t v) {
            if (alive_[v] && SamePoint(point, full_[v], 0.001)) {
                visit(v);
            }
        };
        if (cells_->Usable()) {
            cells_->ForNear(point, matching);
            return;
        }
        for (std::size_t k = 0, v = head_; k < count_; ++k, v = next_[v]) {
            matching(static_cast<std::uint32_t>(v));
        }
    }

    static double Deviation(double angle) {
        return static_cast<double>(std::fabs(angle - kThirdPi));
    }

    // Computes the deviation of the vertex v from its neighbours and returns what the tip
    // choice is to be told of it.
    TipChoice::Change UpdateDeviation(std::uint32_t v) {
        deviation_[v] = Deviation(Angle(prev_[v], v, next_[v]));
        return {v, setAside_[v] ? TipChoice::kOut : deviation_[v]};
    }

    // An edge of the remaining outline: the ring still links its ends.
    bool Remains(std::uint32_t from, std::uint32_t to) const {
        return alive_[from] && next_[from] == to;
    }

    // Diagonals enter a loose list; every kLoose of them are indexed in a tree of their own, and
    // trees of similar size are merged (dropping the diagonals that are gone), so that there are
    // only logarithmically many trees.
    void AddDiagonal(std::uint32_t from, std::uint32_t to) {
        edgeFrom_[from] = static_cast<std::uint32_t>(diagonals_.size());
        loose_.push_back(static_cast<std::uint32_t>(diagonals_.size()));
        diagonals_.push_back({from, to});
        diagonalTree_.push_back(kLooseTree);
        diagonalLeaf_.push_back(0);
        if (loose_.size() < kLoose) {
            return;
        }
        std::vector<std::uint32_t> ids = std::move(loose_);
        loose_.clear();
        while (!diagonalTrees_.empty() && diagonalTrees_.back().Items().size() <= 2 * ids.size()) {
            const std::vector<std::uint32_t>& more = diagonalTrees_.back().Items();
            ids.insert(ids.end(), more.begin(), more.end());
            diagonalTrees_.pop_back();
        }
        std::erase_if(
            ids, [&](std::uint32_t d) { return !Remains(diagonals_[d].from, diagonals_[d].to); });
        diagonalTrees_.emplace_back(ids, [&](std::uint32_t d) {
            return BoxOf(full_[diagonals_[d].from], full_[diagonals_[d].to]);
        });
        const auto tree = static_cast<std::uint32_t>(diagonalTrees_.size() - 1);
        diagonalTrees_.back().ForEachLeaf([&](std::uint32_t d, std::uint32_t leaf) {
            diagonalTree_[d] = tree;
            diagonalLeaf_[d] = leaf;
        });
    }

    // Calls test(from, to) for every edge of the remaining (or the full) outline that lies in no
    // box ruled out by skip(box), until it returns true; returns whether it did.
    template <class Skip, class Test>
    bool AnyEdge(const Skip& skip, bool remaining, const Test& test) const {
        const bool found =
            (remaining ? remainingEdges_ : edges_).Search(skip, [&](std::uint32_t i) {
                const std::uint32_t j = i + 1 == n_ ? 0 : i + 1;
                return (!remaining || Remains(i, j)) && test(i, j);
            });
        if (found || !remaining) {
            return found;
        }
        const auto diagonal = [&](std::uint32_t d) {
            const Edge& e = diagonals_[d];
            return Remains(e.from, e.to) && test(e.from, e.to);
        };
        for (const BoxTree& tree : diagonalTrees_) {
            if (tree.Search(skip, diagonal)) {
                return true;
            }
        }
        return std::any_of(loose_.begin(), loose_.end(), diagonal);
    }

    const RoughPoint* RoughAt(std::uint32_t v) const {
        return rough_.empty() ? nullptr : &rough_[v];
    }

    // Calls visit(i) for the edges i (from vertex i to the next) of the full outline that are
    // not beside the ray's line on one side (UpwardRay::Beside), in no particular order. The
    // sides of the vertices rise (-1, 0, 1) along the outline from lowX_ to topX_ and fall from
    // topX_ back to lowX_; an edge from position j to j + 1 on the rising part lies beside the
    // line on one side unless j + 1 is at or after the first position of side >= 0 and j before
    // the first position of side 1, and on the falling part alike. Those positions are looked
    // for from where they were for the previous ray (the ears cut one after another lie close
    // together) and from each other.
    template <class Visit>
    void ForEdgesAcrossRay(const UpwardRay& ray, const Visit& visit) {
        const auto side = [&](std::size_t position) {
            return ray.Beside(RoughAtPosition(position));
        };
        // The first position in [first, last) where below(position) is false.
        const auto bisect = [](std::size_t first, std::size_t last, const auto& below) {
            while (first < last) {
                const std::size_t middle = first + (last - first) / 2;
                if (below(middle)) {
                    first = middle + 1;
                } else {
                    last = middle;
                }
            }
            return first;
        };
        // The same position as bisect(first, last, below), looked for outwards from hint in
        // steps that double, and then by bisection between the last two positions looked at.
        const auto search = [&](std::size_t first, std::size_t last, std::size_t hint,
                                const auto& below) {
            hint = std::clamp(hint, first, last);
            std::size_t low = first, high = last;  // the position lies in [low, high]
            if (hint < last && below(hint)) {
                low = hint + 1;
                for (std::size_t step = 1; hint + step < last; step *= 2) {
                    if (!below(hint + step)) {
                        high = hint + step;
                        break;
                    }
                    low = hint + step + 1;
                }
            } else {
                high = hint;
                for (std::size_t step = 1; hint - first >= step; step *= 2) {
                    if (below(hint - step)) {
                        low = hint - step + 1;
                        break;
                    }
                    high = hint - step;
                }
            }
            return bisect(low, high, below);
        };
        const std::size_t top = topX_;
        const std::size_t riseFrom =
            search(0, top + 1, riseHint_, [&](std::size_t position) { return side(position) < 0; });
        const std::size_t riseTo = search(riseFrom, top + 1, riseFrom,
                                          [&](std::size_t position) { return side(position) < 1; });
        riseHint_ = riseFrom;
        for (std::size_t j = riseFrom == 0 ? 0 : riseFrom - 1; j < std::min(riseTo, top); ++j) {
            visit(AtPosition(j));
        }
        const std::size_t fallFrom = search(
            top, n_ + 1, fallHint_, [&](std::size_t position) { return side(position) > 0; });
        const std::size_t fallTo = search(
            fallFrom, n_ + 1, fallFrom, [&](std::size_t position) { return side(position) > -1; });
        fallHint_ = fallFrom;
        for (std::size_t j = std::max(top, fallFrom == 0 ? 0 : fallFrom - 1);
             j < std::min(fallTo, n_); ++j) {
            visit(AtPosition(j));
        }
    }

    // The inside tests of the point against the remaining and the full outline (IsValidEar's
    // first two): both must pass.
    bool InsideBoth(const TAcadPoint& point) {
        const TAcadPoint rayEnd{point.x, point.y + rayLength_, point.z};
        const std::optional<RoughPoint> roughStart = Rough(point);
        const std::optional<RoughPoint> roughEnd = Rough(rayEnd);
        const bool rough = roughStart && roughEnd && !rough_.empty();
        const UpwardRay ray(point, rayEnd, roughStart, bound_, !rough_.empty());
        // The share of the edge i-j in halves.
        const auto share = [&](std::uint32_t i, std::uint32_t j) -> std::uint64_t {
            const int certain =
                ray.Usable() ? ray.Crossing(rough_[i], rough_[j]) : UpwardRay::kUnknown;
            if (certain != UpwardRay::kUnknown) {
                return 2 * static_cast<std::uint64_t>(certain);
            }
            return static_cast<std::uint64_t>(RayCrossing(
                point, rayEnd, rough ? &*roughStart : nullptr, rough ? &*roughEnd : nullptr,
                full_[i], full_[j], rough ? RoughAt(i) : nullptr, rough ? RoughAt(j) : nullptr));
        };
        // The same shares for a usable ray, with the height of an edge across its line looked
        // at before the exact test: the edges beside the ear's tip, once per ear test of the
        // convex way (the general way's searches hand over many more edges).
        const auto shareNear = [&](std::uint32_t i, std::uint32_t j) -> std::uint64_t {
            const int certain = ray.Crossing(rough_[i], rough_[j]);
            if (certain != UpwardRay::kUnknown) {
                return 2 * static_cast<std::uint64_t>(certain);
            }
            if (ray.CrossingAtHeight(rough_[i], rough_[j]) == 1) {
                return 2;
            }
            return share(i, j);
        };
        if (bisectable_ && ray.Usable()) {
            // Every edge left out shares 0 (UpwardRay::Crossing's first test), and the shares
            // are multiples of a half, whose sum does not depend on the order. An edge of the
            // remaining outline not beside the line on one side has an edge of the full outline
            // between its ends that is not either (its ends' sides differ, or the first edge
            // after its start has a side 0): the edge of the remaining outline over that one,
            // from the remaining vertex at or before its start, is looked at, each once.
            std::uint64_t full = 0;
            std::array<std::uint32_t, 16> few;
            std::vector<std::uint32_t> many;
            std::size_t size = 0;
            ForEdgesAcrossRay(ray, [&](std::uint32_t i) {
                full += shareNear(i, i + 1 == n_ ? 0 : i + 1);
                const std::uint32_t from = AliveAtOrBefore(i);
                if (size > 0 && few[size - 1] == from) {
                    return;  // the edges over which it runs come one after the other
                }
                if (size < few.size()) {
                    few[size++] = from;
                } else {
                    many.push_back(from);
                }
            });
            if (!IsOdd(full)) {
                return false;
            }
            std::span<std::uint32_t> froms(few.data(), size);
            if (!many.empty()) {
                many.insert(many.end(), few.begin(),
                            few.begin() + static_cast<std::ptrdiff_t>(size));
                froms = many;
                std::sort(froms.begin(), froms.end());
            } else {
                // A few, mostly two: in order by insertion.
                for (std::size_t k = 1; k < size; ++k) {
                    const std::uint32_t from = few[k];
                    std::size_t m = k;
                    for (; m > 0 && few[m - 1] > from; --m) {
                        few[m] = few[m - 1];
                    }
                    few[m] = from;
                }
            }
            std::uint64_t remaining = 0;
            for (std::size_t k = 0; k < froms.size(); ++k) {
                if (k == 0 || froms[k] != froms[k - 1]) {
                    remaining += shareNear(froms[k], next_[froms[k]]);
                }
            }
            return IsOdd(remaining);
        }
        BuildIndex();
        const LineSide line(point, rayEnd, bound_, !rough_.empty());
        const auto skip = [&](const Box& box, const RoughBox& roughBox) {
            return ray.Usable() ? ray.Apart(roughBox) : line.Apart(box, roughBox);
        };
        const auto inside = [&](bool remaining) {
            std::uint64_t sum = 0;
            AnyEdge(skip, remaining, [&](std::uint32_t i, std::uint32_t j) {
                sum += share(i, j);
                return false;
            });
            return IsOdd(sum);
        };
        return inside(true) && inside(false);
    }

    // The convex way's walks along an arc of a convex polygon from its end `from` to its end
    // `to` (step goes along it, back the other way), where the line of the diagonal a-b runs
    // through a, and a is not inside the arc. far(v) says that v's computed side (SideOf, on
    // the same side as the arc's far part) exceeds the margin by twice the rounding error of a
    // side, so that v's exact side (of the line through a along the rounded b - a) exceeds the
    // margin by one. The vertices of a convex polygon on the far side of any line beyond a
    // margin form one run along the polygon; the run holding two far vertices and not a holds
    // everything between them on the arc, and each of those has a computed side beyond the
    // margin. So the walks look at everything from either end up to the first far vertex, and
    // what lies between two far vertices need not be looked at.
    //
    // Calls visit(from, to) for the edges (from before to along the arc) of the arc that may
    // have an end within the margin, until it returns true; returns whether it did.
    template <class Step, class Back, class Far, class Visit>
    static bool AnyEdgeNearEnds(std::uint32_t from, std::uint32_t to, const Step& step,
                                const Back& back, const Far& far, const Visit& visit) {
        std::uint32_t stop = from;
        for (std::uint32_t p = from;;) {
            const std::uint32_t q = step(p);
            if (visit(p, q)) {
                return true;
            }
            if (q == to) {
                return false;
            }
            if (far(q)) {
                stop = q;
                break;
            }
            p = q;
        }
        for (std::uint32_t p = to;;) {
            const std::uint32_t q = back(p);
            if (visit(q, p)) {
                return true;
            }
            if (q == stop || far(q)) {
                return false;
            }
            p = q;
        }
    }

    // Calls visit(v) for the vertices strictly inside the arc that may lie within the margin,
    // as AnyEdgeNearEnds.
    template <class Step, class Back, class Far, class Visit>
    static bool AnyVertexNearEnds(std::uint32_t from, std::uint32_t to, const Step& step,
                                  const Back& back, const Far& far, const Visit& visit) {
        std::uint32_t stop = to;
        for (std::uint32_t q = step(from); q != to; q = step(q)) {
            if (visit(q)) {
                return true;
            }
            if (far(q)) {
                stop = q;
                break;
            }
        }
        if (stop == to) {
            return false;
        }
        for (std::uint32_t q = back(to); q != stop; q = back(q)) {
            if (visit(q)) {
                return true;
            }
            if (far(q)) {
                return false;
            }
        }
        return false;
    }

    // What a computed side may differ from the exact side of a point (of the line through a
    // along the rounded b - a): both coordinate differences lie within 2 * bound_ of 0 and the
    // direction's within 2 * bound_ * (1 + epsilon), so that each product lies below
    // 4.01 * bound_^2, and the two subtractions, the two products and the final subtraction
    // each round by epsilon / 2 of at most 8.03 * bound_^2: less than 21 * epsilon * bound_^2,
    // besides what underflow takes (kUnderflow).
    long double SideError() const {
        constexpr long double epsilon = std::numeric_limits<long double>::epsilon();
        return 64 * epsilon * bound_ * bound_ + kUnderflow;
    }

    // The far test of the walks for the line of a LineSide: beyond its margin by twice
    // SideError on the side sign.
    auto FarTest(const LineSide& line, int sign) const {
        const long double reach = line.Margin() + 2 * SideError();
        const bool usable = line.Usable() && std::isfinite(reach);
        return [this, &line, sign, reach, usable](std::uint32_t v) {
            return usable && sign * line.SideOf(full_[v]) > reach;
        };
    }

    // The crossing tests of the diagonal from vertex ia to vertex ib against the remaining and
    // the full outline (IsValidEar's last two): true when either finds a crossing.
    bool Crosses(std::uint32_t ia, std::uint32_t ib, const std::optional<RingEar>& ear) {
        const TAcadPoint& a = full_[ia];
        const TAcadPoint& b = full_[ib];
        // A vertex's rounded copy is Rough of it; there are copies when every vertex suits.
        const RoughPoint* roughA = RoughAt(ia);
        const RoughPoint* roughB = RoughAt(ib);
        const auto crosses = [&](std::uint32_t i, std::uint32_t j) {
            return EdgeCrosses(a, b, roughA, roughB, full_[i], full_[j], RoughAt(i), RoughAt(j));
        };
        if (ear) {
            // The ends are vertices of the outline, so that bound_ is the bound LineSide takes.
            const LineSide line = LineSide::Through(a, b, bound_);
            // An edge whose ends both lie beyond LineSide's margin on one side of the line does
            // not cross. The full outline: the arc from the ear's first vertex to its last,
            // through the tip (on the tip's side), and the rest (on the far side). The
            // remaining outline: the two edges at the tip, and the arc from the ear's last
            // vertex on to its first, on the far side. a is an end of every arc. An edge of the
            // remaining outline that is also one of the full outline is looked at by the walks
            // over the full outline or lies between two far vertices there: only the others
            // need a look of their own.
            const auto far = FarTest(line, ear->far);
            const auto near = FarTest(line, -ear->far);
            const auto step = [&](std::uint32_t v) { return v + 1 == n_ ? 0 : v + 1; };
            const auto back = [&](std::uint32_t v) {
                return v == 0 ? static_cast<std::uint32_t>(n_ - 1) : v - 1;
            };
            // Most edges the walks look at start at a or b or end at a. SegmentsMeet(a, b, c, d)
            // then finds a numerator of exactly 0: c = a makes both differences of c from a 0;
            // c = b makes the two products of uNum those of the same differences; d = a makes
            // d - c the negated c - a, so that tNum's products are equal. Coordinates of a
            // convex outline are finite (CertainlyConvex), so that no product is a NaN: such an
            // edge does not cross. Nor does one ending at b whose hit is certainly at b.
            const auto crossesAway = [&](std::uint32_t i, std::uint32_t j) {
                return i != ia && i != ib && j != ia && !(j == ib && HitAtEnd(a, b, full_[i])) &&
                       crosses(i, j);
            };
            const auto crossesOwn = [&](std::uint32_t i, std::uint32_t j) {
                return j != step(i) && crossesAway(i, j);
            };
            return AnyEdgeNearEnds(ear->first, ear->last, step, back, near, crossesAway) ||
                   AnyEdgeNearEnds(ear->last, ear->first, step, back, far, crossesAway) ||
                   crossesOwn(ear->first, ear->tip) || crossesOwn(ear->tip, ear->last) ||
                   AnyEdgeNearEnds(
                       ear->last, ear->first, [&](std::uint32_t v) { return next_[v]; },
                       [&](std::uint32_t v) { return prev_[v]; }, far, crossesOwn);
        }
        BuildIndex();
        const LineSide line(a, b, bound_, !rough_.empty());
        const auto skip = [&](const Box& box, const RoughBox& roughBox) {
            return line.Apart(box, roughBox);
        };
        return AnyEdge(skip, true, crosses) || AnyEdge(skip, false, crosses);
    }

    // True when a remaining vertex other than ia and ib lies within the point tolerance of the
    // diagonal between them.
    bool RunsThroughVertex(std::uint32_t ia, std::uint32_t ib, const std::optional<RingEar>& ear) {
        const TAcadPoint& a = full_[ia];
        const TAcadPoint& b = full_[ib];
        const Passage passage(a, b);
        if (ear) {
            // As in Crosses, bound_ is the bound LineSide takes.
            // A vertex beyond the margin (which takes in the tolerance) is Apart as a box of
            // its own; a and b never count (they match themselves). The remaining vertices
            // besides those: the tip, and those on the arc from the ear's last vertex on to its
            // first. A vertex far beyond the wider margin is far beyond the line's own, which
            // is only worked out (with its square root) for a vertex that is not.
            const LineSide wide = LineSide::WideThrough(a, b, bound_, kMatchTolerance);
            const auto wideFar = FarTest(wide, ear->far);
            std::optional<LineSide> line;
            const auto far = [&](std::uint32_t v) {
                if (wideFar(v)) {
                    return true;
                }
                if (!line) {
                    line = LineSide::Through(a, b, bound_, kMatchTolerance);
                }
                return FarTest(*line, ear->far)(v);
            };
            const auto runsThrough = [&](std::uint32_t v) {
                return passage.RunsThroughUnlessClear(full_[v]);
            };
            return runsThrough(ear->tip) ||
                   AnyVertexNearEnds(
                       ear->last, ear->first, [&](std::uint32_t v) { return next_[v]; },
                       [&](std::uint32_t v) { return prev_[v]; }, far, runsThrough);
        }
        BuildIndex();
        const LineSide line(a, b, bound_, !rough_.empty(), kMatchTolerance);
        return vertices_.Search(
            [&](const Box& box, const RoughBox& roughBox) {
                return box.x1 < passage.left || box.x0 > passage.right || box.y1 < passage.low ||
                       box.y0 > passage.high || line.Apart(box, roughBox);
            },
            [&](std::uint32_t v) { return alive_[v] && passage.RunsThrough(full_[v]); });
    }

    static constexpr std::uint32_t kNoVertex = std::numeric_limits<std::uint32_t>::max();

    // The LineAngle from a vertex v to two others: to lineTo_[2 * v + k] in lineAngle_[2 * v + k],
    // k = lineRecent_[v] the one asked for last. lineAngle_ is left uninitialized until an angle is
    // kept there: it is read only where lineTo_ names a vertex.
    long double LineFrom(std::uint32_t v, std::uint32_t w) {
        for (std::uint8_t k = 0; k < 2; ++k) {
            if (lineTo_[2 * v + k] == w) {
                lineRecent_[v] = k;
                return lineAngle_[2 * v + k];
            }
        }
        // The way back comes with the same arctangent, and is asked for next in most cases: a
        // cut asks for both ends' angles to each other, and the first pass over a convex
        // outline for each vertex's to its neighbours.
        long double forward = 0, backward = 0;
        LineAngles(full_[v], full_[w], forward, backward);
        Keep(w, v, backward);
        lineRecent_[v] = Keep(v, w, forward);
        return forward;
    }

    // Keeps the LineAngle from v to w among v's two, over the one asked for less recently, and
    // returns its slot.
    std::uint8_t Keep(std::uint32_t v, std::uint32_t w, long double angle) {
        std::uint8_t k = 0;
        while (k < 2 && lineTo_[2 * v + k] != w) {
            ++k;
        }
        if (k == 2) {
            k = static_cast<std::uint8_t>(1 - lineRecent_[v]);
            lineTo_[2 * v + k] = w;
        }
        lineAngle_[2 * v + k] = angle;
        return k;
    }

    // The size of the arrays of WorkingMemory for n vertices, with their slack.
    static std::size_t ArraysSize(std::size_t n) {
        const std::size_t leaves = TipChoice::Leaves(n);
        const std::size_t bytes = 2 * n * sizeof(std::uint32_t) + n * sizeof(std::uint8_t) +
                                  2 * n * sizeof(long double) + n * sizeof(RoughPoint) +
                                  2 * leaves * sizeof(double) + 2 * leaves * sizeof(std::uint32_t) +
                                  3 * n * sizeof(std::uint32_t) +
                                  2 * (n / 8 + sizeof(std::uint64_t)) + n * sizeof(double);
        return bytes + 12 * WorkingMemory::kSlack;
    }

    std::span<const TAcadPoint> full_;
    std::size_t n_;
    long double rayLength_;
    // The arrays below to deviation_ live in it, and so go before it.
    WorkingMemory memory_;
    std::pmr::vector<std::uint32_t> lineTo_;
    std::pmr::vector<std::uint8_t> lineRecent_;
    long double* lineAngle_;
    long double bound_ = 0;
    std::pmr::vector<RoughPoint> rough_;
    // The matches of each vertex: from FindTwins (twins_ from twinStart_[v] to twinStart_[v + 1];
    // none when twinStart_ is empty), or else from the cells.
    bool twinsFound_ = false;
    std::vector<std::uint32_t> twinStart_, twins_;
    std::optional<PointCells> cells_;
    TipChoice tips_;
    // The convex way: whether it is open, the far side of an ear's diagonal, the remaining
    // vertex at or before each vertex (AliveAtOrBefore), and the bisection's order.
    bool convex_ = false;
    int far_ = 0;
    std::pmr::vector<std::uint32_t> alivePrev_;
    bool bisectable_ = false;
    std::uint32_t lowX_ = 0;
    std::size_t topX_ = 0;
    std::size_t riseHint_ = 0, fallHint_ = 0;  // ForEdgesAcrossRay's last answers
    // The general way's index, once built.
    bool indexed_ = false;
    BoxTree edges_;  // edge i runs from vertex i to vertex i + 1 of the full outline
    BoxTree remainingEdges_;
    BoxTree vertices_;
    std::vector<std::uint32_t> edgeLeaf_, vertexLeaf_;
    std::vector<std::uint32_t> edgeFrom_;  // the edge of the remaining outline from each vertex
    std::pmr::vector<std::uint32_t> next_, prev_;
    std::pmr::vector<bool> alive_, setAside_;
    std::pmr::vector<double> deviation_;
    std::vector<std::uint32_t> listed_;  // the set-aside vertices
    std::size_t head_ = 0;               // the remaining vertex of lowest index
    std::size_t count_ = n_;
    std::vector<Edge> diagonals_;
    std::vector<std::uint32_t> diagonalTree_, diagonalLeaf_;
    std::vector<std::uint32_t> loose_;
    std::vector<BoxTree> diagonalTrees_;
};

}  // namespace
}  // namespace ear_split

std::vector<TAcadPoint> MergeMatchingVertices(std::span<const TAcadPoint> outline) {
    const double tolerance = static_cast<double>(kPointTolerance);
    std::vector<TAcadPoint> merged;
    merged.reserve(outline.size());
    for (const TAcadPoint& p : outline) {
        if (merged.empty() || !SamePoint(merged.back(), p, tolerance)) {
            merged.push_back(p);
        }
    }
    while (merged.size() > 1 && SamePoint(merged.back(), merged.front(), tolerance)) {
        merged.pop_back();
    }
    return merged;
}

EarSplitResult SplitIntoTriangles(std::span<const TAcadPoint> outline, double viewSize,
                                  const CutCallback& onCut, const SplitProgress& progress) {
    using namespace ear_split;
    EarSplitResult result;
    // An outline where no vertex matches the one before it (nor the last the first) is merged
    // into itself: each vertex is compared with its predecessor, which is the vertex kept before
    // it as long as none has been dropped. Such an outline, the common one, is split in place.
    std::vector<TAcadPoint> merged;
    std::span<const TAcadPoint> full = outline;
    const double tolerance = static_cast<double>(kPointTolerance);
    for (std::size_t i = 0; i < outline.size(); ++i) {
        if (SamePoint(outline[i == 0 ? outline.size() - 1 : i - 1], outline[i], tolerance)) {
            merged = MergeMatchingVertices(outline);
            full = merged;
            break;
        }
    }
    const std::size_t n = full.size();
    if (n < 3) {
        return result;  // nothing to cut; the pass limit would end the split
    }
    result.triangles.reserve(n - 2);
    base::PrefaultPages(result.triangles.data(), (n - 2) * sizeof(TAcadTriangle));
    Split remaining(full, viewSize);

    auto cut = [&](const TAcadPoint& from, const TAcadPoint& tip, const TAcadPoint& to) {
        result.triangles.push_back({from, tip, to});
        if (onCut) {
            onCut(from, to, result.triangles.back());
        }
    };
    // An ear that has no area is no ear, whatever its diagonal; nor is one whose diagonal runs
    // through another vertex, which leaves such an ear behind (Split::ValidEar).
    for (std::size_t k = 0; remaining.Count() != 3 && k < 4 * n; ++k) {
        if (remaining.Count() < 3) {
            continue;  // nothing to cut; the pass limit ends the split
        }
        if (progress && k % 256 == 0) {
            const double cut =
                static_cast<double>(n - remaining.Count()) / static_cast<double>(n - 3);
            progress(std::max(cut, static_cast<double>(k) / static_cast<double>(4 * n)));
        }
        const std::uint32_t q = remaining.ChooseTip();
        const std::uint32_t p = remaining.Prev(q);
        const std::uint32_t s = remaining.Next(q);
        const TAcadPoint P = remaining.At(p);
        const TAcadPoint Q = remaining.At(q);
        const TAcadPoint S = remaining.At(s);
        if (!remaining.ValidEar(p, q, s)) {
            remaining.SetAside(q);
            continue;
        }
        remaining.ClearSetAside();
        cut(P, Q, S);

        // The corners P and S will have once Q is gone; the one nearer to 60 degrees is tried
        // next, and if it is cut the other one after it.
        const std::uint32_t a = remaining.Prev(p);
        const std::uint32_t e = remaining.Next(s);
        const long double a1 = remaining.Angle(a, p, s);
        const long double a2 = remaining.Angle(p, s, e);
        remaining.Remove(q);

        const bool cutP = std::fabs(a2 - kThirdPi) > std::fabs(a1 - kThirdPi);
        const std::uint32_t x1 = cutP ? a : e;
        const std::uint32_t x2 = cutP ? p : s;
        const std::uint32_t x3 = cutP ? s : p;
        const std::uint32_t x4 = cutP ? e : a;
        if (remaining.Count() > 3 && remaining.ValidEar(x1, x2, x3)) {
            cut(remaining.At(x1), remaining.At(x2), remaining.At(x3));
            remaining.Remove(x2);
            if (remaining.Count() > 3 && remaining.ValidEar(x1, x3, x4)) {
                cut(remaining.At(x1), remaining.At(x3), remaining.At(x4));
                remaining.Remove(x3);
            }
        }
    }

    // Three vertices left on one line are no triangle either: the outline had no area there.
    const std::vector<TAcadPoint> last = remaining.Points();
    if (last.size() == 3 && !HasNoArea(last[0], last[1], last[2])) {
        result.triangles.push_back({last[0], last[1], last[2]});
        result.succeeded = true;
    }
    return result;
}

}  // namespace velmo
