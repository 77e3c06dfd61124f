// Load and save of a large drawing. The drawing is named by VELMO_BENCH_DXF (bench/dxf_vs_ezdxf.sh
// makes one of 200 000 entities and compares with ezdxf).

#include "dxf/DxfReader.h"
#include "dxf/DxfWriter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Peak resident memory of this process so far, in bytes (Linux).
double PeakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            // The kernel gives this value in kB, hence the factor. stod skips the blanks before
            // the number and stops at the unit after it.
            return std::stod(line.substr(6)) * 1024.0;
        }
    }
    // Also reached where /proc does not exist: the stream fails to open and the loop reads
    // nothing.
    return 0.0;
}

void LoadAndSave(benchmark::State& state) {
    const char* source = std::getenv("VELMO_BENCH_DXF");
    if (source == nullptr || !fs::exists(source)) {
        // SkipWithError does not leave the function by itself, so the return has to follow.
        state.SkipWithError("set VELMO_BENCH_DXF to a drawing (see bench/dxf_vs_ezdxf.sh)");
        return;
    }
    const fs::path target = fs::temp_directory_path() / "velmo-bench-out.dxf";
    const auto size = static_cast<double>(fs::file_size(source));
    for (auto _ : state) {
        const auto doc = velmo::dxf::LoadDxfFile(source);
        velmo::dxf::SaveDxfFile(*doc, target, {.keepBackup = false});
    }
    fs::remove(target);
    // Counts the size of the source once for each iteration, though an iteration both reads and
    // writes a file.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(size));
    state.counters["file_MB"] = size / 1e6;
    // The peak belongs to the whole process since its start, so benchmarks that ran earlier in it
    // count too.
    state.counters["peak_RSS_per_file_size"] = PeakResidentBytes() / size;
}
BENCHMARK(LoadAndSave)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void Load(benchmark::State& state) {
    const char* source = std::getenv("VELMO_BENCH_DXF");
    if (source == nullptr || !fs::exists(source)) {
        state.SkipWithError("set VELMO_BENCH_DXF to a drawing (see bench/dxf_vs_ezdxf.sh)");
        return;
    }
    const auto size = static_cast<std::int64_t>(fs::file_size(source));
    for (auto _ : state) {
        // The loaded result is a temporary, so its destruction falls into the timed iteration as
        // well.
        benchmark::DoNotOptimize(velmo::dxf::LoadDxfFile(source));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
}
BENCHMARK(Load)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
