// The velmo commands that press a button of the tool window, on the example drawing.

#include "cli/Velmo.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace velmo {
namespace {

namespace fs = std::filesystem;

// Each test works on its own copy of the example parcel in a fresh folder, so commands that write
// in place cannot change the example or disturb another test. Run calls the command in this
// process and leaves its text in out_ and err_.
class VelmoButtons : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        // The random suffix keeps tests that run at the same time, in separate processes, out of
        // each other's folders.
        folder_ = fs::temp_directory_path() / ("velmo-buttons-" + std::to_string(random()));
        fs::create_directories(folder_);
        drawing_ = folder_ / "parcel.dxf";
        fs::copy_file(fs::path(VELMO_SOURCE_DIR) / "examples" / "parcel.dxf", drawing_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    int Run(std::vector<std::string> args) {
        // Both streams are emptied first, so they describe the last command alone. A test that
        // needs earlier output must copy it before the next Run.
        out_.str("");
        err_.str("");
        return RunVelmo(args, out_, err_);
    }

    static std::string ReadFile(const fs::path& path) {
        // Binary mode keeps CR LF pairs as they are on Windows, which the checks for exact bytes
        // and for CSV line ends rely on.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path folder_;
    fs::path drawing_;
    std::ostringstream out_;
    std::ostringstream err_;
};

TEST_F(VelmoButtons, AutoSplitsMeasuresAndNumbersTheParcel) {
    const fs::path result = folder_ / "out.dxf";
    ASSERT_EQ(Run({"auto", drawing_.string(), "--at", "10000,10000", "--number", "1", "-o",
                   result.string()}),
              kExitDone)
        << err_.str();
    // The parcel has nine corners, so cutting it into triangles gives 9 - 2 = 7 of them and 9 - 3
    // = 6 diagonals. The 15 labels match its distinct sides: 9 on the outline plus the 6
    // diagonals. Comparing up to the first newline leaves the cross-check lines to the checks
    // below.
    EXPECT_EQ(out_.str().substr(0, out_.str().find('\n')),
              "triangles: 7, numbers: 1-7, labels: 15, lines: 6");
    // The cross-check follows; the parcel's ear split leaves one narrow triangle.
    EXPECT_NE(out_.str().find("\noutline area (coordinate method): 737.6450\n"), std::string::npos)
        << out_.str();
    // The whole error text is compared, so a second warning would fail the test as well.
    EXPECT_EQ(err_.str(),
              "velmo: warning: triangle 3 has a smallest angle of 3.9°; --split angles splits "
              "with the widest angles\n");

    // An independent reader finds the marks, their tags and the layers in the saved drawing.
    if (std::system("/usr/bin/python3 -c 'import ezdxf' 2>/dev/null") != 0) {
        // The checks above have already run at this point; what a machine without the library
        // misses is the second reading of the file.
        GTEST_SKIP() << "python3-ezdxf is not installed";
    }
    const fs::path script = folder_ / "check.py";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before Python starts. The script expects the numbers 1 to 7 as TEXT on H_TEXT, each with a
    // single extended-data value under LT_VELMO, of group code 1010, a point.
    std::ofstream(script) << R"(import sys, ezdxf
doc = ezdxf.readfile(sys.argv[1])
assert not doc.audit().has_errors, "audit errors"
for layer in ("H_TEXT", "H_HEN", "H_TAKASA"):
    assert layer in doc.layers, layer
assert "LT_VELMO" in doc.appids
msp = doc.modelspace()
numbers = [t for t in msp.query("TEXT") if t.has_xdata("LT_VELMO")]
assert sorted(int(t.dxf.text) for t in numbers) == list(range(1, 8)), "numbers"
for t in numbers:
    tag = t.get_xdata("LT_VELMO")
    assert len(tag) == 1 and tag[0].code == 1010, tag
    assert t.dxf.layer == "H_TEXT"
assert len(msp.query("CIRCLE")) == 7
assert len(msp.query("LINE[layer=='H_HEN']")) == 6
assert len(msp.query("LWPOLYLINE")) == 1
print("ok")
)";
    const std::string command =
        "/usr/bin/python3 " + script.string() + " " + result.string() + " 2>&1";
    EXPECT_EQ(std::system((command + " > " + (folder_ / "check.log").string()).c_str()), 0)
        << ReadFile(folder_ / "check.log");
}

TEST_F(VelmoButtons, SettingsFromTheCommandLineAreNotWritten) {
    const fs::path settings = folder_ / "velmo.ini";
    // Written in binary so that the bytes equal the literal on every system; the last check
    // compares the file with the same literal to prove that the run left it alone.
    std::ofstream(settings, std::ios::binary) << "[LT_Velmo]\r\nKeta1=1\r\n";
    const fs::path result = folder_ / "out.dxf";
    ASSERT_EQ(
        Run({"one", drawing_.string(), "--at", "10000,10000", "--settings", settings.string(),
             "--set", "Keta1=3", "--set", "m_layer=求積", "--number", "4", "-o", result.string()}),
        kExitDone)
        << err_.str();
    // １点指示 runs the steps of 自動; the labels have the three decimals set for this run.
    const std::string written = ReadFile(result);
    // The file asks for one decimal and the command line for three. Finding 24.380 shows that
    // --set won over the file, since one decimal would have given 24.4.
    EXPECT_NE(written.find("24.380"), std::string::npos);
    EXPECT_EQ(ReadFile(settings), "[LT_Velmo]\r\nKeta1=1\r\n");
}

TEST_F(VelmoButtons, WidestAnglesSplitTheParcelIntoAsManyTrianglesOfTheSameArea) {
    // The order matters to the comparisons after the loop: entries 0 and 3 are the default and the
    // ear split asked for by name, entries 1 and 2 are the angle split chosen by option and by
    // setting.
    const std::vector<std::vector<std::string>> choices = {
        {}, {"--split", "angles"}, {"--set", "SplitMethod=1"}, {"--split", "ears"}};
    std::vector<std::string> drawings;
    for (const auto& choice : choices) {
        SCOPED_TRACE(testing::PrintToString(choice));
        const fs::path result = folder_ / "out.dxf";
        std::vector<std::string> args = {"auto",        drawing_.string(), "--at",
                                         "10000,10000", "--number",        "1",
                                         "-o",          result.string()};
        args.insert(args.end(), choice.begin(), choice.end());
        ASSERT_EQ(Run(args), kExitDone) << err_.str();
        // The newline is part of the comparison, so nothing may follow the count of lines on this
        // row.
        EXPECT_EQ(out_.str().substr(0, out_.str().find('\n') + 1),
                  "triangles: 7, numbers: 1-7, labels: 15, lines: 6\n");
        ASSERT_EQ(Run({"table", result.string(), "--at", "33000,30000", "--in-place"}), kExitDone)
            << err_.str();
        // The table's areas come from sides rounded to the centimetre: each split's total lies
        // that close to the parcel's coordinate area, 737.645 m².
        const std::string rows = out_.str();
        const std::size_t total = rows.find("合計\t");
        ASSERT_NE(total, std::string::npos) << rows;
        // The label and its tab take 7 bytes, two characters of three bytes each and one tab, so
        // the number starts at total + 7. stod stops at the first character that cannot belong to
        // it.
        EXPECT_NEAR(std::stod(rows.substr(total + 7)), 737.645, 0.05) << rows;
        // The file is read after the table was added in place, so the comparisons below cover the
        // split and the table together, byte for byte. They also require that two runs with the
        // same choice write the same file.
        drawings.push_back(ReadFile(result));
    }
    EXPECT_EQ(drawings[1], drawings[2]);
    EXPECT_EQ(drawings[0], drawings[3]);
    EXPECT_NE(drawings[0], drawings[1]);
}

// Rooms of a real floor plan (inches, drawn at scale 1), traced as the CAD's boundary command
// traces them: by either split, the table has one row per triangle and no area that rounds to
// zero.
TEST_F(VelmoButtons, FloorPlanRoomsGiveNoTriangleWithoutArea) {
    const fs::path plan =
        fs::path(VELMO_SHARED_DIR) / "dxf-corpus" / "bjnortier_dxf__test_resources_floorplan.dxf";
    // The floor plan lies outside the source tree's examples and may be absent; the test is then
    // skipped, not failed.
    if (!fs::exists(plan)) {
        GTEST_SKIP() << "no floor plan at " << plan;
    }
    const std::vector<std::string> rooms = {"-53.031,121.125", "-582.135,264.544",
                                            "-355.286,224.131", "-139.229,91.953"};
    for (const std::string& room : rooms) {
        for (const char* split : {"ears", "angles"}) {
            SCOPED_TRACE(room + " " + split);
            const fs::path result = folder_ / "plan.dxf";
            ASSERT_EQ(Run({"auto", plan.string(), "--at", room, "--split", split, "--set",
                           "Syakudo=0", "--number", "1", "-o", result.string()}),
                      kExitDone)
                << err_.str();
            const std::string summary = out_.str();
            // The summary begins with "triangles: N,", so the number starts after the first space
            // and stoi stops at the comma.
            const int triangles = std::stoi(summary.substr(summary.find(' ') + 1));
            ASSERT_GT(triangles, 0) << summary;
            // The cross-check warns of every triangle whose area the table would write as zero.
            EXPECT_EQ(err_.str().find("is written with the area"), std::string::npos) << err_.str();
            EXPECT_NE(summary.find("triangles (as in the table): "), std::string::npos) << summary;
        }
    }
}

TEST_F(VelmoButtons, APointOutsideTheParcelIsReported) {
    const fs::path result = folder_ / "out.dxf";
    ASSERT_EQ(Run({"split", drawing_.string(), "--at", "90000,90000", "-o", result.string()}),
              kExitFailed);
    // Just the first line is compared, because a hint about an open end of the outline may follow
    // the message. Standard output must stay empty and no result file may appear.
    EXPECT_EQ(err_.str().substr(0, err_.str().find('\n')), "Acad_Velmo: 境界を作成できません．");
    EXPECT_EQ(out_.str(), "");
    EXPECT_FALSE(fs::exists(result));
}

TEST_F(VelmoButtons, TableAndNextNumberFollowTheMeasuredParcel) {
    const fs::path measured = folder_ / "measured.dxf";
    ASSERT_EQ(Run({"auto", drawing_.string(), "--at", "10000,10000", "--number", "3", "-o",
                   measured.string()}),
              kExitDone);
    ASSERT_EQ(Run({"max", measured.string()}), kExitDone) << err_.str();
    // Seven triangles starting from 3 take the numbers 3 to 9, so the next one is 10.
    EXPECT_EQ(out_.str(), "10\n");

    const fs::path csv = folder_ / "table.csv";
    ASSERT_EQ(Run({"table", measured.string(), "--at", "33000,30000", "--in-place", "--csv",
                   csv.string()}),
              kExitDone)
        << err_.str();
    const std::string rows = out_.str();
    EXPECT_EQ(rows.substr(0, rows.find('\n')), "No.\ta\tb\tc\t面積");
    // The area comes from the rounded sides in the same row. For 7.96, 11.40 and 14.93 half the
    // perimeter is 17.145, and the root of 17.145 x 9.185 x 5.745 x 2.215 is 44.7652.
    EXPECT_NE(rows.find("\n3\t7.96\t11.40\t14.93\t44.7652\n"), std::string::npos) << rows;
    EXPECT_NE(rows.find("合計\t737.6028"), std::string::npos) << rows;
    const std::string bytes = ReadFile(csv);
    // The CSV file differs from the printed table: it opens with the UTF-8 byte order mark,
    // separates cells by commas and ends rows with CR LF.
    EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(bytes.find("3,7.96,11.40,14.93,44.7652\r\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(folder_ / "measured.bak"));
}

TEST_F(VelmoButtons, BaselineBuildsTheTriangleOnThePickedSide) {
    const fs::path result = folder_ / "out.dxf";
    // The parcel's bottom edge, picked near its left end; the triangle goes inside the lot.
    ASSERT_EQ(Run({"baseline", drawing_.string(), "--pick", "3000,-150", "--side", "10000,5000",
                   "--a", "8.0", "--b", "20.0", "--number", "1", "-o", result.string()}),
              kExitDone)
        << err_.str();
    // The comma at the end of the 25 characters matters: without it a range such as 1-7 would pass
    // too.
    EXPECT_EQ(out_.str().substr(0, 25), "triangles: 1, numbers: 1,");
    // A side length that is not a number is a mistake in the command line, so it gives the usage
    // status and not the status of a failed drawing.
    EXPECT_EQ(Run({"baseline", drawing_.string(), "--pick", "3000,-150", "--a", "x", "-o",
                   result.string()}),
              kExitUsage);
}

TEST_F(VelmoButtons, ScriptRunsItsStepsOnOneDrawing) {
    const fs::path script = folder_ / "steps.txt";
    // Steps name neither the drawing nor an output, since both belong to the script command. The
    // text covers a comment on its own line, a comment after a command and a blank line.
    std::ofstream(script) << "# measure, then tabulate\n"
                             "auto --at 10000,10000 --number 5\n"
                             "\n"
                             "max   # the number went on\n"
                             "table --at 33000,30000\n";
    const fs::path result = folder_ / "out.dxf";
    ASSERT_EQ(Run({"script", drawing_.string(), script.string(), "-o", result.string()}), kExitDone)
        << err_.str();
    const std::string text = out_.str();
    // Each step sees the changes of the one before: auto uses the numbers 5 to 11, max then prints
    // 12, and the table has a row for number 11. The drawing on disk would not show this, as it
    // has not been measured.
    EXPECT_EQ(text.substr(0, text.find('\n')), "triangles: 7, numbers: 5-11, labels: 15, lines: 6");
    EXPECT_NE(text.find("\n12\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n11\t10.39\t29.10\t24.38\t121.3949\n"), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(result));

    std::ofstream(script, std::ios::trunc) << "auto --at 10000,10000\nauto --bogus\n";
    EXPECT_EQ(Run({"script", drawing_.string(), script.string(), "-o", result.string()}),
              kExitUsage);
    EXPECT_NE(err_.str().find("steps.txt:2: "), std::string::npos) << err_.str();
}

TEST_F(VelmoButtons, RefusesBadOptions) {
    // Each entry is otherwise plausible and breaks one rule: no output named, a malformed point, a
    // number below 1, an unknown setting, method or split, a missing settings file, or a selection
    // that is absent, given twice or one pick short. The group command takes no --split.
    const std::vector<std::vector<std::string>> cases = {
        {"auto", drawing_.string(), "--at", "1,2"},
        {"auto", drawing_.string(), "--at", "1;2", "-o", "x.dxf"},
        {"auto", drawing_.string(), "--at", "1,2", "--number", "0", "-o", "x.dxf"},
        {"auto", drawing_.string(), "--at", "1,2", "--set", "Unknown=1", "-o", "x.dxf"},
        {"auto", drawing_.string(), "--at", "1,2", "--method", "area", "-o", "x.dxf"},
        {"auto", drawing_.string(), "--at", "1,2", "--split", "fan", "-o", "x.dxf"},
        {"group", drawing_.string(), "--all", "--split", "angles", "-o", "x.dxf"},
        {"auto", drawing_.string(), "--at", "1,2", "--settings", "/no/such.ini", "-o", "x.dxf"},
        {"group", drawing_.string(), "-o", "x.dxf"},
        {"group", drawing_.string(), "--all", "--window", "0,0,1,1", "-o", "x.dxf"},
        {"two-sides", drawing_.string(), "--pick", "1,2", "-o", "x.dxf"},
    };
    for (const auto& args : cases) {
        EXPECT_EQ(Run(args), kExitUsage) << testing::PrintToString(args) << err_.str();
        EXPECT_FALSE(err_.str().empty());
    }
    // The name is relative, so this looks in the working directory, where an accepted command
    // would have left its result.
    EXPECT_FALSE(fs::exists("x.dxf"));
}

}  // namespace
}  // namespace velmo
