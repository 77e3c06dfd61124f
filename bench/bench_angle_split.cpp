/*
 * Times SplitWidestAngles on four outline shapes of 100, 1000 and 10 000 points, and reports
 * counters from the last split beside the time.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "bench/BenchOutlines.h"
#include "geometry/AngleSplit.h"

namespace velmo {
namespace {

using namespace bench;

// Gives the smallest corner over all the triangles. An empty list leaves the starting value, 180.
long double SmallestAngleDegrees(const std::vector<TAcadTriangle>& triangles) {
    long double smallest = 180;
    for (const TAcadTriangle& t : triangles) {
        // Each triple puts another corner first, so o is the corner measured and a and b are its
        // neighbours.
        for (const auto& [o, a, b] : {std::array{t.p1, t.p2, t.p3}, std::array{t.p2, t.p3, t.p1},
                                      std::array{t.p3, t.p1, t.p2}}) {
            const long double ux = a.x - o.x, uy = a.y - o.y, vx = b.x - o.x, vy = b.y - o.y;
            // The cross and dot products give the angle without normalising the sides: (1, 0) and
            // (0, 1) give atan2(1, 0), which is 90 degrees. The fabs makes the winding of the
            // triangle irrelevant.
            smallest = std::min(
                smallest, std::atan2(std::fabs(ux * vy - uy * vx), ux * vx + uy * vy) * 180 / kPi);
        }
    }
    return smallest;
}

// The widest-angles split as the region commands run it, the diagonals counted in the callback.
// Counters: vertices, diagonals reported, whether the split succeeded, and its smallest angle in
// degrees.
template <std::vector<TAcadPoint> (*Make)(std::size_t)>
void BM_SplitWidestAngles(benchmark::State& state) {
    const std::vector<TAcadPoint> outline = Make(static_cast<std::size_t>(state.range(0)));
    std::size_t cuts = 0;
    // Kept outside the loop, so that the smallest angle is worked out once, after the timing.
    EarSplitResult r;
    for (auto _ : state) {
        // Starts again in each iteration, so that the counter holds the cuts of one split and not
        // their sum.
        cuts = 0;
        r = SplitWidestAngles(
            outline, [&](const TAcadPoint&, const TAcadPoint&, const TAcadTriangle&) { ++cuts; });
        benchmark::DoNotOptimize(r.triangles.data());
    }
    state.counters["vertices"] = static_cast<double>(outline.size());
    state.counters["cuts"] = static_cast<double>(cuts);
    state.counters["succeeded"] = r.succeeded ? 1 : 0;
    state.counters["min_angle"] = static_cast<double>(SmallestAngleDegrees(r.triangles));
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_SplitWidestAngles<ConvexOutline>)->Name("WidestAngles/convex")->Apply(Sizes);
BENCHMARK(BM_SplitWidestAngles<StarOutline>)->Name("WidestAngles/star")->Apply(Sizes);
BENCHMARK(BM_SplitWidestAngles<CombOutline>)->Name("WidestAngles/comb")->Apply(Sizes);
BENCHMARK(BM_SplitWidestAngles<MarkedOutline>)->Name("WidestAngles/marked")->Apply(Sizes);

}  // namespace
}  // namespace velmo
