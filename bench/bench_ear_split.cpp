#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "bench/BenchOutlines.h"
#include "geometry/EarSplit.h"

namespace velmo {
namespace {

using namespace bench;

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
