// The area table's cross-check: the region around each tagged number traced in the embedded
// host, from just outside the number's circle.

#include "annotate/Annotate.h"
#include "app/RecordingWindowSystem.h"
#include "commands/SplitCommands.h"
#include "host/HostSteps.h"

#include "tests/host/embedded/HostTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmo {
namespace {

using embedded::test::P;
using embedded::test::TestHost;

struct Triangle {
    TAcadPoint a, b, c;
};

// A grid of equilateral triangles of side `side`, `rows` rows high, drawn as the group
// selection benchmark draws it: three lines for each upward triangle, which make the downward
// ones between them.
struct Grid {
    std::vector<Triangle> triangles;
    std::vector<std::pair<TAcadPoint, TAcadPoint>> lines;
};

Grid TriangularGrid(int rows, double side) {
    const auto at = [&](int i, int j) {
        return TAcadPoint{i * side + j * side / 2, j * side * std::sqrt(3.0L) / 2, 0};
    };
    Grid grid;
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < rows - j; ++i) {
            grid.triangles.push_back({at(i, j), at(i + 1, j), at(i, j + 1)});
            grid.lines.insert(
                grid.lines.end(),
                {{at(i, j), at(i + 1, j)}, {at(i, j), at(i, j + 1)}, {at(i + 1, j), at(i, j + 1)}});
            if (i + 1 < rows - j) {
                grid.triangles.push_back({at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
            }
        }
    }
    return grid;
}

class NumberOutlines : public ::testing::Test {
protected:
    void Line(const TAcadPoint& a, const TAcadPoint& b) {
        host->Model()->CreateLine(P(static_cast<double>(a.x), static_cast<double>(a.y)),
                                  P(static_cast<double>(b.x), static_cast<double>(b.y)));
    }

    void DrawTriangle(const Triangle& t) {
        Line(t.a, t.b);
        Line(t.b, t.c);
        Line(t.c, t.a);
    }

    // The number mark of the triangle, as the splitting commands write it.
    void Number(const Triangle& t, int number, double radius) {
        WriteNumberMark(*host->doc, t.a, t.b, t.c, number, radius, 300.0, TextAngles{}, "0");
    }

    NumberOutlinesReport Measure(double radius) {
        AttachHost(host->host, windows);
        TempSelectionSet texts(*host->doc);
        texts->SelectByMode(kSelectAll, Point3{}, Point3{}, SelectionFilter::EntityType("TEXT"));
        return MeasureNumberOutlines(*host->doc, *texts, radius, 1000.0, windows);
    }

    std::optional<TestHost> host{std::in_place};
    RecordingWindowSystem windows;
};

TEST_F(NumberOutlines, ANumberInItsTriangleHasTheTriangleAsItsOutline) {
    struct Case {
        const char* name;
        double side;
        double radius;
    };
    const Case cases[] = {
        {"a triangle a few marks wide", 10000.0, 500.0},
        // The drawing's first windows are small beside the triangle, and find no region: the
        // search goes on as far as the triangle the number's tag describes, not only a few
        // circles round the mark.
        {"a triangle eighty marks wide", 40000.0, 500.0},
    };
    for (const Case& c : cases) {
        host.emplace();
        const Triangle t{{0, 0, 0}, {c.side, 0, 0}, {c.side / 2, c.side * std::sqrt(3.0L) / 2, 0}};
        DrawTriangle(t);
        Number(t, 7, c.radius);
        const NumberOutlinesReport report = Measure(c.radius);
        ASSERT_EQ(report.outlines.size(), 1u) << c.name;
        EXPECT_EQ(report.outlines[0].numbers, std::vector<std::string>{"7"}) << c.name;
        EXPECT_NEAR(report.outlines[0].area, c.side * c.side * std::sqrt(3.0) / 4 / 1e6, 1e-9)
            << c.name;
        EXPECT_TRUE(report.outside.empty()) << c.name;
    }
}

TEST_F(NumberOutlines, ANumberAmongLinesThatCloseNoRegionStandsOutside) {
    // A square with a gap in its right side, wider than the join tolerance and narrower than
    // the cells of the search for a way out, and lines crossing round the number: every ray
    // from the points round the mark meets linework, and no region is closed.
    Line({0, 0, 0}, {10000, 0, 0});
    Line({10000, 0, 0}, {10000, 2000, 0});
    Line({10000, 2001, 0}, {10000, 10000, 0});
    Line({10000, 10000, 0}, {0, 10000, 0});
    Line({0, 10000, 0}, {0, 0, 0});
    Line({3000, 5000, 0}, {7000, 5000, 0});
    Line({5000, 3000, 0}, {5000, 7000, 0});
    // The number's own triangle is not drawn: its mark stands in the square, clear of the
    // crossing lines.
    Number({{5500, 5500, 0}, {6500, 5500, 0}, {6000, 6366, 0}}, 3, 500.0);
    const NumberOutlinesReport report = Measure(500.0);
    EXPECT_TRUE(report.outlines.empty());
    EXPECT_EQ(report.outside, std::vector<std::string>{"3"});
}

// On a grid of triangles whose marks are wider than the triangles' inscribed circles, each
// circle cuts its triangle's sides: the points just outside it lie in the neighbouring
// triangles and circles, and the only region holding the number is the part of the circle
// inside the triangle, which the check leaves out. With marks inside the triangles every
// number has its triangle.
TEST_F(NumberOutlines, MarksThatCutTheirTrianglesLeaveNoRegionAroundTheNumbers) {
    struct Case {
        double radius;
        std::size_t outlines;
    };
    // Triangles of side 1000: an inscribed circle of radius 289.
    const Case cases[] = {{500.0, 0}, {200.0, 9}};
    for (const Case& c : cases) {
        host.emplace();
        const Grid grid = TriangularGrid(3, 1000.0);
        ASSERT_EQ(grid.triangles.size(), 9u);
        for (const auto& [a, b] : grid.lines) {
            Line(a, b);
        }
        int number = 1;
        for (const Triangle& t : grid.triangles) {
            Number(t, number++, c.radius);
        }
        const NumberOutlinesReport report = Measure(c.radius);
        EXPECT_EQ(report.outlines.size(), c.outlines) << "radius " << c.radius;
        EXPECT_EQ(report.outside.size(), grid.triangles.size() - c.outlines)
            << "radius " << c.radius;
        for (const NumberOutline& o : report.outlines) {
            EXPECT_EQ(o.numbers.size(), 1u);
            EXPECT_NEAR(o.area, 1000.0 * 1000.0 * std::sqrt(3.0) / 4 / 1e6, 1e-9);
        }
    }
}

TEST_F(NumberOutlines, TheViewIsAsItWasAfterTheCheck) {
    host->host.SetViewSize(60000.0);
    const Triangle t{{0, 0, 0}, {10000, 0, 0}, {5000, 8660, 0}};
    DrawTriangle(t);
    Number(t, 1, 500.0);
    Number({{50000, 0, 0}, {51000, 0, 0}, {50500, 866, 0}}, 2, 500.0);
    const NumberOutlinesReport report = Measure(500.0);
    EXPECT_EQ(report.outlines.size(), 1u);
    EXPECT_EQ(report.outside, std::vector<std::string>{"2"});
    EXPECT_EQ(host->doc->ReadSysVar("VIEWSIZE"), Variant(60000.0));
}

}  // namespace
}  // namespace velmo
