// The triangle search of group selection (群選択) on a triangular grid: every side once, in an
// order shuffled as a selection of a real drawing would give them.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "commands/SplitCommands.h"

namespace velmo {
namespace {

std::vector<TAcadLine> TriangularGrid(int rows) {
    const auto at = [](int i, int j) {
        return TAcadPoint{i * 1000.0L + j * 500.0L, j * 866.0L, 0};
    };
    std::vector<TAcadLine> segments;
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i + j < rows; ++i) {
            segments.push_back({at(i, j), at(i + 1, j)});
            segments.push_back({at(i, j), at(i, j + 1)});
            segments.push_back({at(i + 1, j), at(i, j + 1)});
        }
    }
    std::shuffle(segments.begin(), segments.end(), std::mt19937(2024));
    return segments;
}

// Counters: segments and triangles found. 183 rows give 50 508 segments.
void BM_FindSegmentTriangles(benchmark::State& state) {
    const std::vector<TAcadLine> segments = TriangularGrid(static_cast<int>(state.range(0)));
    std::size_t found = 0;
    for (auto _ : state) {
        const std::vector<TAcadTriangle> triangles = FindSegmentTriangles(segments);
        found = triangles.size();
        benchmark::DoNotOptimize(triangles.data());
    }
    state.counters["segments"] = static_cast<double>(segments.size());
    state.counters["triangles"] = static_cast<double>(found);
}

BENCHMARK(BM_FindSegmentTriangles)
    ->Name("GroupSelection/grid")
    ->Arg(58)
    ->Arg(183)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmo
