#include "geometry/EarSplit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>

namespace velmo {
namespace ear_split {
namespace {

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

std::optional<std::vector<RoughPoint>> Rough(std::span<const TAcadPoint> points) {
    std::vector<RoughPoint> rough;
    rough.reserve(points.size());
    for (const TAcadPoint& p : points) {
        const std::optional<RoughPoint> r = Rough(p);
        if (!r) {
            return std::nullopt;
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

bool InsideTest(const TAcadPoint& point, OutlineView outline, long double rayLength) {
    const std::size_t count = outline.points.size();
    const TAcadPoint rayEnd{point.x, point.y + rayLength, point.z};
    const std::optional<RoughPoint> roughStart = Rough(point);
    const std::optional<RoughPoint> roughEnd = Rough(rayEnd);
    const RoughPoint* rough = roughStart && roughEnd ? outline.rough : nullptr;
    long double sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t j = Next(i, count);
        if (rough != nullptr && RoughlyApart(*roughStart, *roughEnd, rough[i], rough[j])) {
            continue;
        }
        const TAcadPoint& c = outline.points[i];
        const TAcadPoint& d = outline.points[j];
        TAcadPoint hit;
        if (!SegmentsMeet(point, rayEnd, c, d, hit)) {
            continue;
        }
        if (PointDistance(hit, c) < kMatchTolerance || PointDistance(hit, d) < kMatchTolerance) {
            sum += 0.5L;
        } else {
            sum += 1;
        }
    }
    const auto crossings = static_cast<std::int64_t>(std::trunc(sum + 0.5L));
    return crossings % 2 == 1;
}

bool CrossingTest(const TAcadPoint& a, const TAcadPoint& b, OutlineView outline) {
    const std::size_t count = outline.points.size();
    const std::optional<RoughPoint> roughA = Rough(a);
    const std::optional<RoughPoint> roughB = Rough(b);
    const RoughPoint* rough = roughA && roughB ? outline.rough : nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t j = Next(i, count);
        if (rough != nullptr && RoughlyApart(*roughA, *roughB, rough[i], rough[j])) {
            continue;
        }
        TAcadPoint hit;
        if (SegmentsMeet(a, b, outline.points[i], outline.points[j], hit) &&
            PointDistance(hit, a) > kMatchTolerance && PointDistance(hit, b) > kMatchTolerance) {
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

// True when a vertex of the outline other than a and b lies within the point tolerance of the
// segment a-b. Such a diagonal runs through the outline instead of across it and would leave a
// remainder that only a triangle with no area can close.
bool RunsThroughVertex(const TAcadPoint& a, const TAcadPoint& b,
                       std::span<const TAcadPoint> outline) {
    const long double tolerance = kMatchTolerance;
    const long double dx = b.x - a.x, dy = b.y - a.y;
    const long double length2 = dx * dx + dy * dy;
    if (!(length2 > 0)) {
        return false;
    }
    const long double left = std::min(a.x, b.x) - tolerance, right = std::max(a.x, b.x) + tolerance;
    const long double low = std::min(a.y, b.y) - tolerance, high = std::max(a.y, b.y) + tolerance;
    for (const TAcadPoint& v : outline) {
        if (v.x < left || v.x > right || v.y < low || v.y > high ||
            SamePoint(v, a, static_cast<double>(tolerance)) ||
            SamePoint(v, b, static_cast<double>(tolerance))) {
            continue;
        }
        const long double f = ((v.x - a.x) * dx + (v.y - a.y) * dy) / length2;
        const long double along = std::clamp(f, 0.0L, 1.0L);
        const long double ex = a.x + along * dx - v.x, ey = a.y + along * dy - v.y;
        if (ex * ex + ey * ey < tolerance * tolerance) {
            return true;
        }
    }
    return false;
}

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

// The remaining outline with what the choice of the tip needs per vertex: the deviation of its
// corner from 60 degrees, recomputed for the two neighbours of each removed vertex, and whether
// it matches a set-aside point. Both equal what recomputing them on every pass would give.
class RemainingOutline {
public:
    RemainingOutline(std::span<const TAcadPoint> outline, bool withRough)
        : points_(outline.begin(), outline.end()),
          deviations_(points_.size()),
          setAside_(points_.size(), false) {
        if (withRough) {
            rough_ = *Rough(points_);
        }
        for (std::size_t i = 0; i < points_.size(); ++i) {
            UpdateDeviation(i);
        }
    }

    OutlineView View() const { return {points_, rough_.empty() ? nullptr : rough_.data()}; }
    std::size_t Count() const { return points_.size(); }
    TAcadPoint At(std::ptrdiff_t i) const { return VertexAt(points_, points_.size(), i); }

    // Index of the vertex whose corner is nearest to 60 degrees, skipping set-aside vertices;
    // -1 when every vertex is set aside. Ties go to the lowest index.
    std::ptrdiff_t ChooseTip() const {
        std::ptrdiff_t best = -1;
        double bestDeviation = std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < points_.size(); ++i) {
            if (!setAside_[i] && deviations_[i] < bestDeviation) {
                bestDeviation = deviations_[i];
                best = static_cast<std::ptrdiff_t>(i);
            }
        }
        return best;
    }

    // Every vertex that matches point is skipped by ChooseTip until ClearSetAside.
    void SetAside(const TAcadPoint& point) {
        for (std::size_t i = 0; i < points_.size(); ++i) {
            if (SamePoint(points_[i], point, 0.001)) {
                setAside_[i] = true;
            }
        }
    }

    void ClearSetAside() { std::fill(setAside_.begin(), setAside_.end(), false); }

    // RemoveVertex, keeping the per-vertex data in step.
    void Remove(const TAcadPoint& point) {
        const TAcadPoint p = point;
        const auto it = std::find_if(points_.begin(), points_.end(),
                                     [&](const TAcadPoint& v) { return SamePoint(p, v, 0.001); });
        if (it == points_.end()) {
            return;
        }
        const auto j = it - points_.begin();
        points_.erase(it);
        deviations_.erase(deviations_.begin() + j);
        setAside_.erase(setAside_.begin() + j);
        if (!rough_.empty()) {
            rough_.erase(rough_.begin() + j);
        }
        if (!points_.empty()) {
            const std::size_t w = points_.size();
            const auto removed = static_cast<std::size_t>(j);
            UpdateDeviation((removed + w - 1) % w);
            UpdateDeviation(removed % w);
        }
    }

private:
    void UpdateDeviation(std::size_t i) {
        const auto k = static_cast<std::ptrdiff_t>(i);
        const double angle = VertexAngle(At(k - 1), points_[i], At(k + 1));
        deviations_[i] = static_cast<double>(std::fabs(angle - kThirdPi));
    }

    std::vector<TAcadPoint> points_;
    std::vector<RoughPoint> rough_;
    std::vector<double> deviations_;
    std::vector<bool> setAside_;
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
                                  const CutCallback& onCut) {
    using namespace ear_split;
    const std::vector<TAcadPoint> full = MergeMatchingVertices(outline);
    const std::size_t n = full.size();
    const std::optional<std::vector<RoughPoint>> fullRough = Rough(full);
    const OutlineView fullView{full, fullRough ? fullRough->data() : nullptr};
    RemainingOutline remaining(full, fullRough.has_value());
    EarSplitResult result;

    auto cut = [&](const TAcadPoint& from, const TAcadPoint& tip, const TAcadPoint& to) {
        result.triangles.push_back({from, tip, to});
        if (onCut) {
            onCut(from, to, result.triangles.back());
        }
    };
    // An ear that has no area is no ear, whatever its diagonal; nor is one whose diagonal runs
    // through another vertex, which leaves such an ear behind.
    auto validEar = [&](const TAcadPoint& a, const TAcadPoint& tip, const TAcadPoint& b) {
        return !HasNoArea(a, tip, b) && EarTest(a, b, remaining.View(), fullView, viewSize) &&
               !RunsThroughVertex(a, b, remaining.View().points);
    };

    for (std::size_t k = 0; remaining.Count() != 3 && k < 4 * n; ++k) {
        if (remaining.Count() < 3) {
            continue;  // nothing to cut; the pass limit ends the split
        }
        const std::ptrdiff_t c = remaining.ChooseTip();
        const TAcadPoint P = remaining.At(c - 1);
        const TAcadPoint Q = remaining.At(c);
        const TAcadPoint S = remaining.At(c + 1);
        if (!validEar(P, Q, S)) {
            remaining.SetAside(Q);
            continue;
        }
        remaining.ClearSetAside();
        cut(P, Q, S);

        // The corners P and S will have once Q is gone; the one nearer to 60 degrees is tried
        // next, and if it is cut the other one after it.
        const TAcadPoint A = remaining.At(c - 2);
        const TAcadPoint E = remaining.At(c + 2);
        const long double a1 = VertexAngle(A, P, S);
        const long double a2 = VertexAngle(P, S, E);
        remaining.Remove(Q);

        const bool cutP = std::fabs(a2 - kThirdPi) > std::fabs(a1 - kThirdPi);
        const TAcadPoint& X1 = cutP ? A : E;
        const TAcadPoint& X2 = cutP ? P : S;
        const TAcadPoint& X3 = cutP ? S : P;
        const TAcadPoint& X4 = cutP ? E : A;
        if (remaining.Count() > 3 && validEar(X1, X2, X3)) {
            cut(X1, X2, X3);
            remaining.Remove(X2);
            if (remaining.Count() > 3 && validEar(X1, X3, X4)) {
                cut(X1, X3, X4);
                remaining.Remove(X3);
            }
        }
    }

    // Three vertices left on one line are no triangle either: the outline had no area there.
    const std::span<const TAcadPoint> last = remaining.View().points;
    if (last.size() == 3 && !HasNoArea(last[0], last[1], last[2])) {
        result.triangles.push_back({last[0], last[1], last[2]});
        result.succeeded = true;
    }
    return result;
}

}  // namespace velmo
