// Painting the drawing window's view offscreen, on the generated drawing of 200 000 entities
// (bench/make_bench_drawing.py: lines, texts and closed polylines on a 500 × 400 grid of
// 1 000-unit cells): the first paint after loading, a repaint at full extents and a repaint
// zoomed to 1 % of the extents' area, over 1600 × 1000 pixels.
//
// The drawing is VELMO_BENCH_DXF when set, else made once in the temporary folder.

#include "ui/qt/DrawingRenderer.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace velmo::qt {
namespace {

namespace fs = std::filesystem;

const QSize kViewport(1600, 1000);

fs::path BenchDrawing() {
    // A name that leads to no file is passed over without a message, and the generated drawing is
    // used.
    if (const char* given = std::getenv("VELMO_BENCH_DXF"); given != nullptr && fs::exists(given)) {
        return given;
    }
    const fs::path made = fs::temp_directory_path() / "velmo-bench-200k.dxf";
    if (!fs::exists(made)) {
        // The script writes under another name, and only a finished file is renamed. A run broken
        // off midway therefore leaves nothing that the exists test above would take for a complete
        // drawing.
        const fs::path partial = made.string() + ".part";
        const std::string command = "/usr/bin/python3 '" VELMO_SOURCE_DIR
                                    "/bench/make_bench_drawing.py' '" +
                                    partial.string() + "' 200000";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("could not make the drawing: " + command);
        }
        fs::rename(partial, made);
    }
    return made;
}

// Both repaint benchmarks share this host. It is loaded at the first call and lives until the
// program ends, so the file is read once for the two.
embedded::EmbeddedHost& SharedHost() {
    static embedded::EmbeddedHost host;
    if (!host.HasDrawing()) {
        host.LoadFile(BenchDrawing());
    }
    return host;
}

ViewTransform FullExtents(const DrawingRenderer& renderer) {
    ViewTransform view(kViewport, {0.0, 0.0}, 1.0);
    // Without extents the starting view stays as it is.
    if (const auto extents = renderer.Extents()) {
        view.ZoomToBox(*extents);
    }
    return view;
}

// The painter ends with this call, which leaves the image free for the next one; an image takes
// one active painter at a time.
void Paint(const DrawingRenderer& renderer, const ViewTransform& view, QImage& image) {
    QPainter painter(&image);
    renderer.Paint(painter, view, {});
}

void BM_FirstPaint(benchmark::State& state) {
    const fs::path drawing = BenchDrawing();
    QImage image(kViewport, QImage::Format_RGB32);
    for (auto _ : state) {
        // A new host and renderer in each iteration keep an earlier paint from having prepared
        // anything for this one. Loading and finding the extents happen while the clock stands
        // still.
        state.PauseTiming();
        embedded::EmbeddedHost host;
        host.LoadFile(drawing);
        const DrawingRenderer renderer(host);
        const ViewTransform view = FullExtents(renderer);
        state.ResumeTiming();
        Paint(renderer, view, image);
    }
}
// The count is fixed because each iteration loads the whole drawing, a cost that the paused clock
// does not show.
BENCHMARK(BM_FirstPaint)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RepaintFullExtents(benchmark::State& state) {
    const DrawingRenderer renderer(SharedHost());
    const ViewTransform view = FullExtents(renderer);
    QImage image(kViewport, QImage::Format_RGB32);
    // An untimed paint comes first, so that work done only at the first paint stays out of the
    // loop.
    Paint(renderer, view, image);
    for (auto _ : state) {
        Paint(renderer, view, image);
    }
}
BENCHMARK(BM_RepaintFullExtents)->Unit(benchmark::kMillisecond);

void BM_RepaintZoomed(benchmark::State& state) {
    const DrawingRenderer renderer(SharedHost());
    ViewTransform view = FullExtents(renderer);
    // Ten times larger in both directions about the middle of the viewport leaves 1/10 × 1/10 of
    // the area in view.
    view.ZoomAbout(QPointF(kViewport.width() / 2.0, kViewport.height() / 2.0), 10.0);
    QImage image(kViewport, QImage::Format_RGB32);
    Paint(renderer, view, image);
    for (auto _ : state) {
        Paint(renderer, view, image);
    }
}
BENCHMARK(BM_RepaintZoomed)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmo::qt

int main(int argc, char** argv) {
    // Must come before the application object, which picks its platform plugin when constructed;
    // this one needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt takes its own options out of argv here, so that the benchmark library does not report
    // them as unrecognised.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
