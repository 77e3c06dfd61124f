// Writes the split benchmarks' outlines as text, one "x y" line per vertex, to
// <folder>/<shape>_<vertices>.txt, so that other triangulators can be timed on the same points.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchOutlines.h"

int main(int argc, char** argv) {
    using namespace velmo::bench;
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_outlines <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = std::filesystem::u8path(argv[1]);
    std::filesystem::create_directories(folder);
    struct Shape {
        const char* name;
        std::vector<velmo::TAcadPoint> (*make)(std::size_t);
    };
    const Shape shapes[] = {{"convex", ConvexOutline},
                            {"star", StarOutline},
                            {"comb", CombOutline},
                            {"marked", MarkedOutline}};
    for (const Shape& shape : shapes) {
        for (const std::size_t n : {100, 1000, 10000}) {
            std::ofstream out(folder /
                              (std::string(shape.name) + "_" + std::to_string(n) + ".txt"));
            out.precision(17);
            for (const velmo::TAcadPoint& p : shape.make(n)) {
                out << static_cast<double>(p.x) << ' ' << static_cast<double>(p.y) << '\n';
            }
        }
    }
    return 0;
}
