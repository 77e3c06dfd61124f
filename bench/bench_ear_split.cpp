#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "geometry/EarSplit.h"

namespace velmo {
namespace {

// Outlines in millimetre-size coordinates, counter-clockwise, about 100 000 units across.
constexpr long double kRadius = 50000;

std::vector<TAcadPoint> ConvexOutline(std::size_t n) {
    std::vector<TAcadPoint> v;
    for (std::size_t i = 0; i < n; ++i) {
        const long double a = kTwoPi * static_cast<long double>(i) / static_cast<long double>(n);
        v.push_back({std::round(kRadius * std::cos(a) * 1000) / 1000,
                     std::round(kRadius * std::sin(a) * 1000) / 1000, 0});
    }
    return v;
}

// Spikes alternating between the full radius and 60 % of it; n is even.
std::vector<TAcadPoint> StarOutline(std::size_t n) {
    std::vector<TAcadPoint> v;
    for (std::size_t i = 0; i < n; ++i) {
        const long double a = kTwoPi * static_cast<long double>(i) / static_cast<long double>(n);
        const long double r = i % 2 == 0 ? kRadius : 0.6L * kRadius;
        v.push_back({std::round(r * std::cos(a) * 1000) / 1000,
                     std::round(r * std::sin(a) * 1000) / 1000, 0});
    }
    return v;
}

// A comb of n / 4 teeth standing on a bar; n is a multiple of 4.
std::vector<TAcadPoint> CombOutline(std::size_t n) {
    const std::size_t teeth = n / 4;
    const long double pitch = 100000.0L / static_cast<long double>(teeth);
    const long double toothWidth = pitch * 0.6L;
    const long double top = 30000;
    const long double bar = 5000;
    const long double right = pitch * static_cast<long double>(teeth - 1) + toothWidth;
    std::vector<TAcadPoint> v{{0, 0, 0}, {right, 0, 0}};
    for (std::size_t j = teeth; j-- > 0;) {
        const long double x0 = pitch * static_cast<long double>(j);
        v.push_back({x0 + toothWidth, top, 0});
        v.push_back({x0, top, 0});
        if (j > 0) {
            v.push_back({x0, bar, 0});
            v.push_back({x0 - pitch + toothWidth, bar, 0});
        }
    }
    return v;
}

// A 20 x 35 m lot with n / 4 survey marks on each side: long collinear runs.
std::vector<TAcadPoint> MarkedOutline(std::size_t n) {
    const std::size_t perSide = n / 4;
    const TAcadPoint corners[] = {{0, 0, 0}, {20000, 0, 0}, {20000, 35000, 0}, {0, 35000, 0}};
    std::vector<TAcadPoint> v;
    for (std::size_t side = 0; side < 4; ++side) {
        const TAcadPoint& a = corners[side];
        const TAcadPoint& b = corners[(side + 1) % 4];
        for (std::size_t k = 0; k < perSide; ++k) {
            const long double f = static_cast<long double>(k) / static_cast<long double>(perSide);
            v.push_back({std::round((a.x + (b.x - a.x) * f) * 1000) / 1000,
                         std::round((a.y + (b.y - a.y) * f) * 1000) / 1000, 0});
        }
    }
    return v;
}

// The split as the automatic split command runs it, the diagonals counted in the callback.
// Counters: vertices, cuts reported, and whether the split succeeded (the star and the comb
// run into the pass limit from a few dozen vertices on, so their larger runs measure a failed
// split: 4 * n passes).
template <std::vector<TAcadPoint> (*Make)(std::size_t)>
void BM_SplitIntoTriangles(benchmark::State& state) {
    const std::vector<TAcadPoint> outline = Make(static_cast<std::size_t>(state.range(0)));
    std::size_t cuts = 0;
    bool succeeded = false;
    for (auto _ : state) {
        cuts = 0;
        const EarSplitResult r = SplitIntoTriangles(
            outline, 200000,
            [&](const TAcadPoint&, const TAcadPoint&, const TAcadTriangle&) { ++cuts; });
        succeeded = r.succeeded;
        benchmark::DoNotOptimize(r.triangles.data());
    }
    state.counters["vertices"] = static_cast<double>(outline.size());
    state.counters["cuts"] = static_cast<double>(cuts);
    state.counters["succeeded"] = succeeded ? 1 : 0;
}

// One iteration of the 10 000-vertex outlines takes seconds; a single one is enough.
void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_SplitIntoTriangles<ConvexOutline>)->Name("EarSplit/convex")->Apply(Sizes);
BENCHMARK(BM_SplitIntoTriangles<StarOutline>)->Name("EarSplit/star")->Apply(Sizes);
BENCHMARK(BM_SplitIntoTriangles<CombOutline>)->Name("EarSplit/comb")->Apply(Sizes);
BENCHMARK(BM_SplitIntoTriangles<MarkedOutline>)->Name("EarSplit/marked")->Apply(Sizes);
BENCHMARK(BM_SplitIntoTriangles<ConvexOutline>)
    ->Name("EarSplit/convex")
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitIntoTriangles<StarOutline>)
    ->Name("EarSplit/star")
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitIntoTriangles<CombOutline>)
    ->Name("EarSplit/comb")
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitIntoTriangles<MarkedOutline>)
    ->Name("EarSplit/marked")
    ->Arg(10000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmo
