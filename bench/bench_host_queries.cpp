// Window, fence and point queries and LastEntityId of the embedded host on a generated drawing
// of 200 000 entities (lines, texts and polylines spread over 100 000 × 100 000 units, some 20
// per 1 000 × 1 000 square). Each query goes through the automation interface, as the tool
// calls it.

#include "dxf/DxfReader.h"
#include "host/HostSteps.h"
#include "host/embedded/EmbeddedHost.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace velmo::embedded {
namespace {

constexpr int kEntities = 200000;
constexpr double kSide = 100000.0;

std::string EmptyR2000() {
    return "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1015\n  9\n$HANDSEED\n  5\n100\n"
           "  0\nENDSEC\n  0\nSECTION\n  2\nENTITIES\n  0\nENDSEC\n  0\nEOF\n";
}

std::unique_ptr<dxf::Document> GeneratedDrawing() {
    auto doc = dxf::ReadDxf(EmptyR2000());
    std::mt19937 random(2024);
    std::uniform_real_distribution<double> coordinate(0.0, kSide);
    std::uniform_real_distribution<double> offset(-400.0, 400.0);
    const dxf::Space model = dxf::Space::Model();
    for (int i = 0; i < kEntities; ++i) {
        const double x = coordinate(random);
        const double y = coordinate(random);
        switch (i % 3) {
            case 0:
                doc->CreateLine(model, {x, y, 0}, {x + offset(random), y + offset(random), 0});
                break;
            case 1:
                doc->CreateText(model, std::to_string(i % 1000), {x, y, 0}, 300.0);
                break;
            default:
                doc->CreateLwPolyline(model,
                                      {{x, y, 0},
                                       {x + offset(random), y, 0},
                                       {x + offset(random), y + offset(random), 0}},
                                      true);
        }
    }
    return doc;
}

// The host over the generated drawing, built once for all benchmarks.
struct Drawing {
    Drawing() {
        host.LoadDrawing(GeneratedDrawing());
        host.SetViewSize(20000.0);  // a pick box of 200 × 200 units
        doc = host.ConnectApplication()->FetchActiveDrawing();
        set = doc->FetchSelectionSets()->CreateSelectionSet("BENCH");
    }
    EmbeddedHost host;
    DocumentPtr doc;
    SelectionSetPtr set;
};

Drawing& Shared() {
    static Drawing drawing;
    return drawing;
}

void BM_LoadAndIndex(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto doc = GeneratedDrawing();
        EmbeddedHost host;
        state.ResumeTiming();
        host.LoadDrawing(std::move(doc));
        // The index is built on the first question.
        benchmark::DoNotOptimize(host.ModelExtents());
    }
}
BENCHMARK(BM_LoadAndIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

// A crossing window the size of the tool's label probe (one 300-unit text height by two).
void BM_CrossingWindow(benchmark::State& state) {
    Drawing& d = Shared();
    std::mt19937 random(1);
    std::uniform_real_distribution<double> coordinate(0.0, kSide);
    const double size = static_cast<double>(state.range(0));
    const SelectionFilter filter =
        state.range(1) != 0 ? SelectionFilter::EntityType("TEXT") : SelectionFilter::None();
    std::int64_t found = 0;
    for (auto _ : state) {
        const double x = coordinate(random);
        const double y = coordinate(random);
        d.set->ClearSet();
        d.set->SelectByMode(kSelectCrossing, {x, y, 0}, {x + size, y + size, 0}, filter);
        found += d.set->CountItems();
    }
    state.counters["found"] =
        benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CrossingWindow)
    ->Args({600, 1})
    ->Args({600, 0})
    ->Args({2000, 0})
    ->Unit(benchmark::kMicrosecond);

void BM_Fence(benchmark::State& state) {
    Drawing& d = Shared();
    std::mt19937 random(2);
    std::uniform_real_distribution<double> coordinate(0.0, kSide);
    std::int64_t found = 0;
    for (auto _ : state) {
        const double x = coordinate(random);
        const double y = coordinate(random);
        d.set->ClearSet();
        d.set->PickByFence({x, y, 0, x + 1000, y + 300, 0, x + 1500, y - 500, 0},
                           SelectionFilter::None());
        found += d.set->CountItems();
    }
    state.counters["found"] =
        benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Fence)->Unit(benchmark::kMicrosecond);

// The pick of the side-line check: the nearest "*LINE" through the pick box.
void BM_PickAtPoint(benchmark::State& state) {
    Drawing& d = Shared();
    std::mt19937 random(3);
    std::uniform_real_distribution<double> coordinate(0.0, kSide);
    const SelectionFilter filter = SelectionFilter::EntityType("*LINE");
    std::int64_t found = 0;
    for (auto _ : state) {
        d.set->ClearSet();
        d.set->PickAtPoint({coordinate(random), coordinate(random), 0}, filter);
        found += d.set->CountItems();
    }
    state.counters["found"] =
        benchmark::Counter(static_cast<double>(found), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PickAtPoint)->Unit(benchmark::kMicrosecond);

// LastEntityId as the commands call it: a temporary set, mode 4, its id, the set dropped.
void BM_LastEntityId(benchmark::State& state) {
    Drawing& d = Shared();
    for (auto _ : state) {
        benchmark::DoNotOptimize(LastEntityId(*d.doc));
    }
}
BENCHMARK(BM_LastEntityId)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmo::embedded
