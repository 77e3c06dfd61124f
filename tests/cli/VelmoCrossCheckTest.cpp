// The cross-check of the measuring commands and of the area table, on small lots drawn in
// millimetres at 1:1000 (areas in m²), each checked against areas computed by hand here.

#include "cli/Velmo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>

namespace velmo {
namespace {

namespace fs = std::filesystem;
constexpr double kPi = std::numbers::pi;

// Seventeen significant digits carry a double through text without loss. The default of six would
// write 19999.99 as 20000 and close the small gap that the open-outline test depends on.
std::string Number(double v) {
    std::ostringstream s;
    s.precision(17);
    s << v;
    return s.str();
}

// Entities of an R12 drawing, as DXF text.
std::string Line(double x1, double y1, double x2, double y2) {
    return "0\nLINE\n8\n0\n10\n" + Number(x1) + "\n20\n" + Number(y1) + "\n30\n0\n11\n" +
           Number(x2) + "\n21\n" + Number(y2) + "\n31\n0\n";
}
std::string Arc(double cx, double cy, double r, double fromDegrees, double toDegrees) {
    // The centre and radius are in millimetres and the angles in degrees. A DXF arc runs
    // counterclockwise from the first angle to the second, so 0 to 180 is the upper half of the
    // circle.
    return "0\nARC\n8\n0\n10\n" + Number(cx) + "\n20\n" + Number(cy) + "\n30\n0\n40\n" + Number(r) +
           "\n50\n" + Number(fromDegrees) + "\n51\n" + Number(toDegrees) + "\n";
}
std::string Circle(double cx, double cy, double r) {
    return "0\nCIRCLE\n8\n0\n10\n" + Number(cx) + "\n20\n" + Number(cy) + "\n30\n0\n40\n" +
           Number(r) + "\n";
}
// The bulge describes the side from this vertex to the next one, and from the last vertex back to
// the first. It is the tangent of a quarter of the arc's angle, positive for a counterclockwise
// arc and 0 for a straight side.
struct Vertex {
    double x;
    double y;
    double bulge = 0.0;
};
std::string ClosedPolyline(const std::vector<Vertex>& vertices) {
    // Flag 66 announces that vertices follow and bit 1 of group 70 closes the polyline, so the
    // first vertex must not be repeated at the end.
    std::string text = "0\nPOLYLINE\n8\n0\n66\n1\n10\n0\n20\n0\n30\n0\n70\n1\n";
    for (const Vertex& v : vertices) {
        text += "0\nVERTEX\n8\n0\n10\n" + Number(v.x) + "\n20\n" + Number(v.y) + "\n30\n0\n";
        if (v.bulge != 0.0) {
            text += "42\n" + Number(v.bulge) + "\n";
        }
        text += "70\n0\n";
    }
    return text + "0\nSEQEND\n8\n0\n";
}
std::string Rectangle(double x0, double y0, double x1, double y1) {
    // Four separate lines with exactly shared corners, so a lot drawn this way has to be traced
    // from line to line, unlike a closed polyline.
    return Line(x0, y0, x1, y0) + Line(x1, y0, x1, y1) + Line(x1, y1, x0, y1) +
           Line(x0, y1, x0, y0);
}
std::string Drawing(const std::string& entities) {
    return "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n"
           "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n70\n1\n0\nLAYER\n2\n0\n70\n0\n62\n7\n6\n"
           "CONTINUOUS\n0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" +
           entities + "0\nENDSEC\n0\nEOF\n";
}

// The segment between a chord and its arc of bulge b, in m² for a chord in mm.
double SegmentArea(double chordMm, double bulge) {
    // The bulge is the tangent of a quarter of the arc's angle. For a chord of 10000 mm and a
    // bulge of 0.25 the angle is about 0.980 rad, the radius 10.625 m and the segment about 8.437
    // m². A negative bulge gives a negative area. The bulge must not be 0, which would divide by
    // zero.
    const double theta = 4 * std::atan(bulge);
    const double r = chordMm / 1000 / (2 * std::sin(std::abs(theta) / 2));
    return r * r / 2 * (theta - std::sin(theta));
}

// The area of a polygon by the coordinate method, in m² for vertices in mm.
double ShoelaceM2(const std::vector<Vertex>& vertices) {
    // The sum is positive for vertices in counterclockwise order, and the index wraps so that the
    // last side closes the polygon. Bulges are ignored. Dividing by 1e6 turns mm² into m²; the
    // pentagon used below comes to 642 m².
    double twice = 0.0;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const Vertex& p = vertices[i];
        const Vertex& q = vertices[(i + 1) % vertices.size()];
        twice += p.x * q.y - q.x * p.y;
    }
    return twice / 2 / 1e6;
}

double AreaFromSidesByHand(double a, double b, double c) {
    // Heron's formula, kept apart from the program's own code so that the two can be compared.
    // Sides shifted by rounding may no longer form a triangle; the product is then zero or
    // negative and the area is taken as 0, not as the root of a negative number.
    const double s = (a + b + c) / 2;
    const double q = s * (s - a) * (s - b) * (s - c);
    return q > 0 ? std::sqrt(q) : 0.0;
}

class VelmoCrossCheck : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        folder_ = fs::temp_directory_path() / ("velmo-check-" + std::to_string(random()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path WriteDrawing(const std::string& entities) {
        // The counter gives each drawing of a test its own name, lot1.dxf, lot2.dxf and so on, so
        // a case cannot pick up what an earlier case left behind.
        const fs::path path = folder_ / ("lot" + std::to_string(++files_) + ".dxf");
        std::ofstream(path, std::ios::binary) << Drawing(entities);
        return path;
    }

    int Run(const std::vector<std::string>& args) {
        out_.str("");
        err_.str("");
        return RunVelmo(args, out_, err_);
    }

    // The number after `label` in the output, or NaN.
    double After(const std::string& label) const {
        const std::string text = out_.str();
        const std::size_t at = text.find(label);
        // stod stops at the text after the number. A missing label yields NaN, and EXPECT_NEAR
        // fails on NaN, so a line that vanished from the output cannot pass unnoticed. The first
        // occurrence counts, so a label must be specific enough.
        return at == std::string::npos ? std::nan("") : std::stod(text.substr(at + label.size()));
    }

    fs::path folder_;
    int files_ = 0;
    std::ostringstream out_;
    std::ostringstream err_;
};

// Every lot is measured with auto, then tabulated. The printed outline area is held against an
// area worked out here, the triangles against the outline, and the table's total against the sum
// that auto announced.
TEST_F(VelmoCrossCheck, OutlineAreaAgreesWithTheTableWithinItsRounding) {
    struct Lot {
        const char* name;
        std::string entities;
        std::string at;
        double chords;     // the outline's area with arcs as chords, m²
        double trueArea;   // with the arcs' segments
        std::size_t arcs;  // arcs of the outline
    };
    const std::vector<Vertex> pentagon{
        {0, 0}, {24000, 0}, {31000, 15000}, {12000, 26000}, {-5000, 14000}};
    // The half circle has a radius of 10 m, so it adds 157.08 m² to the 200 m² within the chords.
    // The side with bulge 0.25 gains about 8.437 m² when the arc turns out of the lot and loses as
    // much when it turns in. The circle lies away from the picked point and is not subtracted, so
    // the lot keeps its 16 x 12 = 192 m².
    const Lot lots[] = {
        {"a rectangle of lines", Rectangle(0, 0, 30000, 20000), "10000,5000", 600, 600, 0},
        {"a pentagon as a polyline", ClosedPolyline(pentagon), "10000,10000", ShoelaceM2(pentagon),
         ShoelaceM2(pentagon), 0},
        {"a corner open by 1e-7 mm",
         Line(0, 0, 20000, 0) + Line(20000, 0, 20000, 15000) + Line(20000, 15000, 0, 15000) +
             Line(0, 15000, 0, 1e-7),
         "5000,5000", 300, 300, 0},
        {"a side drawn as an ARC",
         Line(0, 0, 20000, 0) + Line(20000, 0, 20000, 10000) + Line(0, 10000, 0, 0) +
             Arc(10000, 10000, 10000, 0, 180),
         "10000,5000", 200, 200 + kPi * 100 / 2, 1},
        {"a lot with a bulged side (an arc turning out of it)",
         ClosedPolyline({{0, 0}, {20000, 0, 0.25}, {20000, 10000}, {0, 10000}}), "10000,5000", 200,
         200 + SegmentArea(10000, 0.25), 1},
        {"a lot with a bulged side turning into it",
         ClosedPolyline({{0, 0}, {20000, 0, -0.25}, {20000, 10000}, {0, 10000}}), "5000,5000", 200,
         200 - SegmentArea(10000, 0.25), 1},
        {"a manhole (circle) inside the lot is an island",
         Rectangle(0, 0, 16000, 12000) + Circle(2000, 6000, 600), "2000,2000", 192, 192, 0},
    };
    for (const auto& lot : lots) {
        SCOPED_TRACE(lot.name);
        const double chords = lot.chords;
        const double trueArea = lot.trueArea;
        const fs::path drawing = WriteDrawing(lot.entities);
        const fs::path measured = folder_ / "measured.dxf";
        ASSERT_EQ(Run({"auto", drawing.string(), "--at", lot.at, "--number", "1", "-o",
                       measured.string()}),
                  kExitDone)
            << err_.str();
        const double outline = After("outline area (coordinate method): ");
        const double triangles = After("triangles (as in the table): ");
        // Areas are printed with four decimals, so half a unit of the last one is the most that
        // rounding can add.
        EXPECT_NEAR(outline, chords, 0.00005) << out_.str();
        // The three printed figures are rounded separately, so the difference may be off by one in
        // the fourth decimal. The tolerance allows that one unit of 0.0001 and a little for the
        // binary arithmetic.
        EXPECT_NEAR(After(", difference: "), triangles - outline, 0.00011) << out_.str();
        if (lot.arcs > 0) {
            EXPECT_NE(out_.str().find("(" + std::to_string(lot.arcs) + " arc"), std::string::npos)
                << out_.str();
            EXPECT_NEAR(After("true area: "), trueArea, 0.00005) << out_.str();
            // Triangles have straight sides and cannot cover the strip between a chord and its
            // arc, so a lot with an arc must come with this warning.
            EXPECT_NE(err_.str().find("the triangles cover the chords only"), std::string::npos)
                << err_.str();
        } else {
            EXPECT_EQ(out_.str().find("arc segments"), std::string::npos) << out_.str();
        }
        // Kept for the failure messages below, because the next Run empties the stream.
        const std::string auto_output = out_.str();

        // The table on the measured lot: its total is the triangles' sum, and the shoelace area
        // lies within what rounding each side to 0.01 m can move the rows.
        ASSERT_EQ(Run({"table", measured.string(), "--at", "-50000,0", "--in-place"}), kExitDone)
            << err_.str();
        std::istringstream rows(out_.str());
        std::string row;
        double bound = 0.0;
        std::string total;
        while (std::getline(rows, row)) {
            std::vector<std::string> cells;
            std::istringstream split(row);
            for (std::string cell; std::getline(split, cell, '\t');) {
                cells.push_back(cell);
            }
            // A triangle row has five cells: number, three sides and area. The header has five as
            // well and is left out by its first cell; the total row has two.
            if (cells.size() == 5 && cells[0] != "No.") {
                const double a = std::stod(cells[1]);
                const double b = std::stod(cells[2]);
                const double c = std::stod(cells[3]);
                const double written = AreaFromSidesByHand(a, b, c);
                double worst = 0.0;
                // Each written side may lie up to 0.005 m from the true one. The three bits of
                // corner choose the direction for a, b and c: corner 5, binary 101, lengthens a
                // and c and shortens b. The largest change of area over the eight choices is what
                // this row may contribute.
                for (int corner = 0; corner < 8; ++corner) {
                    const auto d = [&](int bit) { return corner & bit ? 0.005 : -0.005; };
                    worst = std::max(
                        worst,
                        std::abs(AreaFromSidesByHand(a + d(1), b + d(2), c + d(4)) - written));
                }
                // Half a unit of the fourth decimal is added for the rounding of the row's area
                // itself.
                bound += worst + 0.00005;
            } else if (cells.size() == 2 && cells[0] == "合計") {
                total = cells[1];
            }
        }
        ASSERT_FALSE(total.empty()) << out_.str();
        // Both figures are the same sum of rounded areas, so they must agree as printed; the
        // tolerance covers no more than the conversion from text.
        EXPECT_NEAR(std::stod(total), triangles, 1e-9) << auto_output << out_.str();
        // The chord area is compared, not the true one, because the triangles leave out the arcs.
        // The limit is built from this lot's own rows, so it grows with the number and size of the
        // triangles.
        EXPECT_LE(std::abs(chords - triangles), bound) << auto_output << out_.str();
        // The regions around the numbers are the triangles, each with the arc beside it: by
        // coordinates they add up to the lot's true area.
        EXPECT_NEAR(After("outlines around the numbers (coordinate method): "), trueArea, 0.0002)
            << out_.str();
        // Tabulating a lot that was measured once must raise no warning, even for the lots with
        // arcs that warned during auto.
        EXPECT_EQ(err_.str(), "") << out_.str();
    }
}

TEST_F(VelmoCrossCheck, WarnsOfWhatASurveyorShouldLookAt) {
    // The first two triangles of 100 m by 3 m have base angles of atan(3000 / 50000), or 3.4°. The
    // tiny one has legs of 0.010 m and 0.005 m, hence 0.000025 m², which four decimals show as
    // 0.0000; its angles are wide enough to raise no second warning.
    const struct {
        const char* name;
        std::vector<std::string> command;  // after the drawing
        std::string entities;
        std::string warning;
    } cases[] = {
        {"a narrow triangle",
         {"one", "--at", "50000,1000"},
         Line(0, 0, 100000, 0) + Line(100000, 0, 50000, 3000) + Line(50000, 3000, 0, 0),
         "velmo: warning: triangle 1 has a smallest angle of 3.4°; --split angles splits with "
         "the widest angles\n"},
        {"a triangle whose area is written as zero",
         {"one", "--at", "3,2"},
         Line(0, 0, 10, 0) + Line(10, 0, 0, 5) + Line(0, 5, 0, 0),
         "velmo: warning: triangle 1 is written with the area 0.0000\n"},
        {"an unnumbered split names the triangle by its place",
         {"split", "--at", "50000,1000"},
         Line(0, 0, 100000, 0) + Line(100000, 0, 50000, 3000) + Line(50000, 3000, 0, 0),
         "velmo: warning: triangle 1 of the split has a smallest angle of 3.4°; --split angles "
         "splits with the widest angles\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path drawing = WriteDrawing(c.entities);
        // The drawing belongs right after the command's name, so the list is taken apart and the
        // remaining options follow it.
        std::vector<std::string> args = {c.command[0], drawing.string()};
        args.insert(args.end(), c.command.begin() + 1, c.command.end());
        args.insert(args.end(), {"-o", (folder_ / "out.dxf").string()});
        ASSERT_EQ(Run(args), kExitDone) << err_.str();
        // The complete error text is compared, so one warning and no other may appear.
        EXPECT_EQ(err_.str(), c.warning);
    }
}

TEST_F(VelmoCrossCheck, ARegionMeasuredAgainIsNamedByItsNumbers) {
    const fs::path drawing = WriteDrawing(Rectangle(0, 0, 30000, 20000));
    ASSERT_EQ(Run({"auto", drawing.string(), "--at", "10000,5000", "--in-place"}), kExitDone);
    EXPECT_EQ(err_.str(), "");
    // The diagonal drawn, the point now lies in the first triangle.
    ASSERT_EQ(Run({"auto", drawing.string(), "--at", "10000,5000", "--in-place"}), kExitDone);
    // The first run numbered the two triangles 1 and 2. The second finds 1 inside the region it
    // traced, still measures it and gives it the number 3.
    EXPECT_EQ(err_.str(),
              "velmo: warning: the region already holds the number 1: it was measured before, "
              "and the table counts every number\n");
    // The table counts that triangle twice; the regions around its numbers say so.
    ASSERT_EQ(Run({"table", drawing.string(), "--at", "-50000,0", "--in-place"}), kExitDone);
    // The rectangle is 600 m² and each half 300 m². With the numbers 1, 2 and 3 the table adds up
    // three halves, 900 m², while the regions around the numbers are two and make 600 m².
    EXPECT_NE(out_.str().find("\noutlines around the numbers (coordinate method): 600.0000 in 2 "
                              "outlines; table: 900.0000, difference: 300.0000\n"),
              std::string::npos)
        << out_.str();
    EXPECT_NE(err_.str().find("velmo: warning: the numbers 1, 3 stand in one region: the table "
                              "counts its area 2 times\n"),
              std::string::npos)
        << err_.str();
}

TEST_F(VelmoCrossCheck, CommandsWithoutATracedOutlineGiveTheTrianglesOwnSum) {
    // The rectangle of 4 m by 3 m is cut by its diagonal into two triangles of 6 m² each. The
    // group command takes them from the drawn lines without tracing a region from a point, so
    // there is no outline area to compare and the 12 m² is the triangles' own sum.
    const fs::path drawing = WriteDrawing(Rectangle(0, 0, 4000, 3000) + Line(0, 0, 4000, 3000));
    ASSERT_EQ(Run({"group", drawing.string(), "--all", "-o", (folder_ / "out.dxf").string()}),
              kExitDone)
        << err_.str();
    EXPECT_NE(out_.str().find("\ntriangles (as in the table): 12.0000 (no traced outline: the "
                              "triangles' own sum)\n"),
              std::string::npos)
        << out_.str();
    EXPECT_EQ(out_.str().find("outline area"), std::string::npos) << out_.str();
}

TEST_F(VelmoCrossCheck, NoRegionNamesTheOpenEndNearestToThePoint) {
    // The hint names the open end nearest to the picked point 5000,5000. In the arc case the
    // line's end at 0,10000 is about 7071 mm away and the arc's end, near 152,11736, about 8299
    // mm, so the line's end is named. The last lot is closed but does not contain the point, and
    // there the message stands alone.
    const struct {
        const char* name;
        std::string entities;
        std::string second;  // the line after the message box
    } cases[] = {
        {"a corner left open by 0.01 mm",
         Line(0, 0, 20000, 0) + Line(20000, 0, 20000, 20000) + Line(20000, 20000, 0, 20000) +
             Line(0, 19999.99, 0, 0),
         "velmo: the outline is open near 0.0000,19999.9900\n"},
        {"an arc that stops short of a line",
         Line(0, 0, 20000, 0) + Line(20000, 0, 20000, 10000) + Line(0, 10000, 0, 0) +
             Arc(10000, 10000, 10000, 0, 170),
         "velmo: the outline is open near 0.0000,10000.0000\n"},
        {"a closed outline around nothing: no open end to name", Rectangle(50000, 0, 60000, 1000),
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path drawing = WriteDrawing(c.entities);
        ASSERT_EQ(Run({"split", drawing.string(), "--at", "5000,5000", "-o",
                       (folder_ / "out.dxf").string()}),
                  kExitFailed);
        // The message and the hint together must be the entire error text, so an outline without
        // an open end must not produce an invented position.
        EXPECT_EQ(err_.str(), "Acad_Velmo: 境界を作成できません．\n" + c.second);
    }
}

}  // namespace
}  // namespace velmo
