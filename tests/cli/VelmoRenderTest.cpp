// velmo render: the picture of the measured example, and the options it refuses.

#include "tests/cli/CliFixture.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace velmo::testing {
namespace {

// Drives the render command as a user would, through command-line arguments and exit statuses, and
// judges the picture by searching the SVG text. The measured case needs its steps in order: the
// split writes into the drawing, the table reads that result, and only then is the picture made.
// The two static helpers pull counts and text contents out of the SVG without an XML parser. The
// refusal and window cases work on the plain example and need no measuring.
class VelmoRender : public CliFixture {
protected:
    // The example split, numbered 1 to 7, with its area table beside it.
    void MeasureExample() {
        // A fatal assertion here leaves only this helper, so the calling test still goes on to
        // render after a failure.
        ASSERT_EQ(
            Run({"auto", drawing_.string(), "--at", "10000,10000", "--number", "1", "--in-place"}),
            0)
            << err_.str();
        // Needs the triangles that the split has just saved in place; both steps work on the same
        // file.
        ASSERT_EQ(Run({"table", drawing_.string(), "--at", "33000,30000", "--in-place"}), 0)
            << err_.str();
    }

    static std::vector<std::string> Texts(const std::string& svg) {
        // Matches only text elements without child elements, since the content stops at the next
        // "<". Static, so the pattern is compiled once.
        static const std::regex text("<text[^>]*>([^<]*)</text>");
        std::vector<std::string> texts;
        for (auto it = std::sregex_iterator(svg.begin(), svg.end(), text);
             it != std::sregex_iterator(); ++it) {
            texts.push_back((*it)[1]);
        }
        return texts;
    }

    static std::size_t Count(const std::string& svg, const std::string& element) {
        std::size_t count = 0;
        // The caller's trailing space, as in "<path ", keeps longer element names that begin alike
        // from being counted.
        for (std::size_t at = svg.find(element); at != std::string::npos;
             at = svg.find(element, at + 1)) {
            ++count;
        }
        return count;
    }
};

TEST_F(VelmoRender, TheExampleAsSvgHoldsEveryLineNumberAndTableRow) {
    MeasureExample();
    const std::string before = ReadBytes(drawing_);
    ASSERT_EQ(Run({"render", drawing_.string(), "-o", In("parcel.svg")}), 0) << err_.str();
    EXPECT_EQ(ReadBytes(drawing_), before) << "render changed the drawing";
    const std::string svg = ReadBytes(In("parcel.svg"));

    // The lot, 6 diagonals, 7 number circles and the table's 17 lines; 2 texts of the lot,
    // 15 side labels, 7 numbers and the table's 44 texts.
    EXPECT_EQ(Count(svg, "<path "), 1u + 6u + 7u + 17u);
    // Six diagonals cut the lot into 7 triangles, so it has 9 sides, and 9 + 6 gives the 15 side
    // labels.
    const std::vector<std::string> texts = Texts(svg);
    EXPECT_EQ(texts.size(), 2u + 15u + 7u + 44u);
    // A multiset, because each number must be found exactly twice and a set would hide a missing
    // copy.
    const std::multiset<std::string> all(texts.begin(), texts.end());
    for (const char* number : {"1", "2", "3", "4", "5", "6", "7"}) {
        // The circled number and the table's No. cell.
        EXPECT_EQ(all.count(number), 2u) << number;
    }
    for (const char* cell : {"No.", "a", "b", "c", "面積", "7.96", "11.40", "14.93", "44.7652",
                             "121.3949", "合計", "737.6028", "737.60  "}) {
        EXPECT_TRUE(all.contains(cell)) << cell;
    }
}

TEST_F(VelmoRender, RefusesAnUnknownPictureOrWindow) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{"-o", In("plan.bmp")}, "must end in .svg, .png or .pdf"},
        {{"-o", In("plan.svg"), "--window", "0,0,0,10"}, "has no area"},
        {{"-o", In("plan.svg"), "--window", "0,0,10"}, "is not 4 numbers"},
        {{"-o", In("plan.svg"), "--width", "0"}, "--width"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render", drawing_.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(Run(args), 2) << c.message;
        EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
    }
    // Checked once after all the cases: the one entry left is the drawing itself.
    EXPECT_EQ(Snapshot(folder_.path()).size(), 1u) << "a refused picture left a file";
}

TEST_F(VelmoRender, AWindowGivesThePictureItsProportions) {
    ASSERT_EQ(Run({"render", drawing_.string(), "-o", In("part.svg"), "--window", "0,0,30000,15000",
                   "--width", "300"}),
              0)
        << err_.str();
    const std::string svg = ReadBytes(In("part.svg"));
    // The window is 30000 by 15000, so a width of 300 gives a height of 300 * 15000 / 30000 = 150.
    EXPECT_NE(svg.find("width=\"300\" height=\"150\""), std::string::npos);
}

}  // namespace
}  // namespace velmo::testing
