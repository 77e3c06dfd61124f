// velmo coords: the coordinate-method table of the example lot, beside its triangles, drawn
// only when asked.

#include "tests/cli/CliFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo::testing {
namespace {

using VelmoCoords = CliFixture;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

TEST_F(VelmoCoords, PrintsTheTableWithoutTouchingTheDrawing) {
    const auto before = Snapshot(folder_.path());
    ASSERT_EQ(Run({"coords", drawing_.string(), "--at", "10000,10000"}), 0) << err_.str();
    EXPECT_EQ(Snapshot(folder_.path()), before);
    const std::vector<std::string> lines = Lines(out_.str());
    ASSERT_EQ(lines.size(), 13u) << out_.str();
    EXPECT_EQ(lines[0], "点名\tX\tY\tXn(Yn+1-Yn-1)");
    // The lowest vertex of the lot first: (24350, -1200) in the drawing.
    EXPECT_EQ(lines[1], "K1\t-1.20\t24.35\t-33.3600");
    EXPECT_EQ(lines[9], "K9\t0.00\t0.00\t0.0000");
    EXPECT_EQ(lines[10], "倍面積\t\t\t1475.2900");
    EXPECT_EQ(lines[11], "面積\t\t\t737.65  ");
    EXPECT_EQ(lines[12], "X is north (the drawing's y), Y is east (the drawing's x)");
}

TEST_F(VelmoCoords, ASplitLotIsOneOutlineAndItsTrianglesAreCompared) {
    ASSERT_EQ(
        Run({"auto", drawing_.string(), "--at", "10000,10000", "--number", "1", "--in-place"}), 0);
    ASSERT_EQ(Run({"coords", drawing_.string(), "--at", "10000,10000", "--preset", "registry",
                   "--csv", In("coords.csv")}),
              0)
        << err_.str();
    const std::string out = out_.str();
    // The registry truncates the total: 737.645 is written 737.64, the triangles' 737.6028 as
    // 737.60.
    EXPECT_NE(out.find("面積\t\t\t737.64  \n"), std::string::npos) << out;
    EXPECT_NE(out.find("regions joined across the diagonals: 7\n"), std::string::npos) << out;
    EXPECT_NE(out.find("triangles 1, 2, 3, 4, 5, 6, 7 (as in the area table): 737.60, "
                       "difference: 0.04\n"),
              std::string::npos)
        << out;
    const std::string csv = ReadBytes(In("coords.csv"));
    // A plain signed number such as -1.20 stays a number: it gets no formula guard.
    EXPECT_NE(csv.find("K1,-1.20,24.35,-33.3600\r\n"), std::string::npos) << csv;
}

TEST_F(VelmoCoords, DrawsTheNamesAndTheTableWhenAsked) {
    EXPECT_EQ(Run({"coords", drawing_.string(), "--at", "10000,10000", "--names"}), 2)
        << "--names changes the drawing: it needs -o or --in-place";
    ASSERT_EQ(Run({"coords", drawing_.string(), "--at", "10000,10000", "--names", "--table-at",
                   "40000,20000", "-o", In("out.dxf")}),
              0)
        << err_.str();
    ASSERT_EQ(Run({"info", In("out.dxf")}), 0);
    // 9 names, and the table: 14 rows of 4 texts but the two total rows' 2 each, and the note.
    EXPECT_NE(out_.str().find("  TEXT: " + std::to_string(2 + 9 + 4 + 9 * 4 + 4 + 1) + "\n"),
              std::string::npos)
        << out_.str();
    // Run again on the result: the names now come from the texts beside the vertices.
    ASSERT_EQ(
        Run({"coords", In("out.dxf"), "--at", "10000,10000", "--names", "-o", In("again.dxf")}), 0);
    ASSERT_EQ(Run({"info", In("again.dxf")}), 0);
    EXPECT_NE(out_.str().find("  TEXT: 56\n"), std::string::npos) << "names written twice";
}

}  // namespace
}  // namespace velmo::testing
