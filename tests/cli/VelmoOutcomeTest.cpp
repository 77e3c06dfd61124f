// What the velmo command reports when a command of the tool window does not do its job, and the
// options that decide a question for it: exit statuses, messages, --side, --leader, table
// without --select, --preset registry, and the view the command line zooms to.

#include "cli/Velmo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace velmo {
namespace {

namespace fs = std::filesystem;

// A small R12 drawing: lines and texts on the layers they name.
struct Drawing {
    std::string entities;

    Drawing& Line(double x1, double y1, double x2, double y2, const char* layer = "0") {
        std::ostringstream e;
        e << "0\nLINE\n8\n"
          << layer << "\n10\n"
          << x1 << "\n20\n"
          << y1 << "\n30\n0.0\n11\n"
          << x2 << "\n21\n"
          << y2 << "\n31\n0.0\n";
        entities += e.str();
        return *this;
    }
    Drawing& Text(double x, double y, double height, const char* text, const char* layer = "0") {
        std::ostringstream e;
        e << "0\nTEXT\n8\n"
          << layer << "\n10\n"
          << x << "\n20\n"
          << y << "\n30\n0.0\n40\n"
          << height << "\n1\n"
          << text << "\n";
        entities += e.str();
        return *this;
    }
    std::string Dxf() const {
        return "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n"
               "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n70\n1\n0\nLAYER\n2\n0\n70\n0\n62\n7\n"
               "6\nCONTINUOUS\n0\nENDTAB\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" +
               entities + "0\nENDSEC\n0\nEOF\n";
    }
};

class VelmoOutcome : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        folder_ = fs::temp_directory_path() / ("velmo-outcome-" + std::to_string(random()));
        fs::create_directories(folder_);
        parcel_ = folder_ / "parcel.dxf";
        fs::copy_file(fs::path(VELMO_SOURCE_DIR) / "examples" / "parcel.dxf", parcel_);
        // An empty settings file, so that the one beside the test program plays no part.
        settings_ = Write("velmo.ini", "");
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path Write(const std::string& name, const std::string& bytes) {
        const fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Runs a command that saves to out.dxf beside the drawing, with the test's settings file.
    int Run(std::vector<std::string> args) {
        out_.str("");
        err_.str("");
        args.push_back("--settings");
        args.push_back(settings_.string());
        if (args.front() != "max") {
            args.push_back("-o");
            args.push_back((folder_ / "out.dxf").string());
        }
        return RunVelmo(args, out_, err_);
    }

    // A parcel that has been measured, numbered 1 to 7.
    fs::path MeasuredParcel() {
        const fs::path measured = folder_ / "measured.dxf";
        EXPECT_EQ(RunVelmo({"auto", parcel_.string(), "--at", "10000,10000", "--number", "1",
                            "--settings", settings_.string(), "-o", measured.string()},
                           out_, err_),
                  kExitDone)
            << err_.str();
        return measured;
    }

    static std::string ReadFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path folder_;
    fs::path parcel_;
    fs::path settings_;
    std::ostringstream out_;
    std::ostringstream err_;
};

TEST_F(VelmoOutcome, CommandsThatDoNotDoTheirJobExitWithTheirMessage) {
    const fs::path apart =
        Write("apart.dxf", Drawing().Line(0, 0, 4000, 0).Line(0, 3000, 4000, 9000).Dxf());
    const fs::path measured = MeasuredParcel();
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"no boundary around the point",
         {"split", parcel_.string(), "--at", "90000,90000"},
         "Acad_Velmo: 境界を作成できません．\n"},
        {"a pick that hits nothing (rotate-text)",
         {"rotate-text", parcel_.string(), "--pick", "90000,90000"},
         "velmo: nothing found at the picked point\n"},
        {"a pick that hits nothing (length)",
         {"length", parcel_.string(), "--pick", "90000,90000"},
         "velmo: nothing found at the picked point\n"},
        {"a pick of something that is no text",
         {"rotate-text", parcel_.string(), "--pick", "24350,-1200"},
         "Acad_Velmo: TEXTではありません．\n"},
        {"a question only an option answers",
         {"baseline", parcel_.string(), "--pick", "3000,-150", "--a", "8.0", "--b", "20.0"},
         "velmo: --side is needed: the side cannot be chosen automatically here\n"},
        {"no triangle data for the table",
         {"table", parcel_.string(), "--at", "40000,0"},
         "Acad_Velmo: 求積データが見つかりません．\n"},
        {"nothing selected for the table",
         {"table", measured.string(), "--at", "40000,0", "--select", "50000,50000,60000,60000"},
         "velmo: no text was selected\n"},
        {"sides that do not meet",
         {"two-sides", apart.string(), "--pick", "2000,0", "--pick", "2000,6000"},
         "Acad_Velmo: 2 線分の端点がつながっていません．\n"},
        {"no segment in the window",
         {"group", parcel_.string(), "--window", "50000,50000,60000,60000"},
         "velmo: no line or polyline was selected\n"},
        {"segments that form no triangle",
         {"group", apart.string(), "--all"},
         "velmo: the selected segments form no triangle\n"},
        {"no number mark in the window",
         {"move-number", measured.string(), "--window", "50000,50000,60000,60000", "--to", "0,0"},
         "velmo: the selection is not one number text and its circle\n"},
    };
    for (const Case& c : cases) {
        fs::remove(folder_ / "out.dxf");
        EXPECT_EQ(Run(c.args), kExitFailed) << c.what;
        EXPECT_EQ(err_.str(), c.message) << c.what;
        EXPECT_EQ(out_.str(), "") << c.what;
        EXPECT_FALSE(fs::exists(folder_ / "out.dxf")) << c.what << ": nothing is saved";
    }
}

TEST_F(VelmoOutcome, AFailedStepOfAScriptNamesItsLine) {
    const fs::path script =
        Write("steps.txt", "auto --at 10000,10000\nlength --pick 900000,900000\n");
    EXPECT_EQ(Run({"script", parcel_.string(), script.string()}), kExitFailed);
    EXPECT_NE(err_.str().find("steps.txt:2: nothing found at the picked point"), std::string::npos)
        << err_.str();
}

TEST_F(VelmoOutcome, SideTurnsTheAutomaticSideChoiceOff) {
    // The baseline and one other line that crosses only the probe on its left (above): the
    // automatic choice would build below; the side given builds above.
    const fs::path drawing =
        Write("base.dxf", Drawing().Line(0, 0, 10000, 0).Line(1000, 2000, 3000, 2000).Dxf());
    ASSERT_EQ(Run({"baseline", drawing.string(), "--pick", "2000,0", "--side", "2000,5000",
                   "--number", "1"}),
              kExitDone)
        << err_.str();
    const std::string result = ReadFile(folder_ / "out.dxf");
    EXPECT_NE(result.find("\n7332.1"), std::string::npos) << "the apex lies above";
    EXPECT_EQ(result.find("\n-7332.1"), std::string::npos);

    ASSERT_EQ(Run({"baseline", drawing.string(), "--pick", "2000,0", "--number", "1"}), kExitDone)
        << err_.str();
    EXPECT_NE(ReadFile(folder_ / "out.dxf").find("\n-7332.1"), std::string::npos)
        << "without --side the lines near the baseline choose";
}

TEST_F(VelmoOutcome, MoveNumberFollowsTheLeaderSettingUnlessAnOptionSays) {
    // One triangle whose mark stands at its incentre (10000, 10000), far from its labels.
    const fs::path drawing =
        Write("triangle.dxf",
              Drawing().Line(0, 0, 30000, 0).Line(30000, 0, 0, 40000).Line(0, 40000, 0, 0).Dxf());
    const fs::path measured = folder_ / "measured.dxf";
    ASSERT_EQ(RunVelmo({"one", drawing.string(), "--at", "5000,5000", "--settings",
                        settings_.string(), "-o", measured.string()},
                       out_, err_),
              kExitDone);
    const std::vector<std::string> move = {"move-number", measured.string(),
                                           "--window",    "9000,9000,11000,11000",
                                           "--to",        "40000,40000"};
    struct Case {
        const char* leaderSetting;
        std::vector<std::string> options;
        bool leader;
    };
    for (const Case& c : {Case{"1", {}, true}, Case{"0", {}, false}, Case{"0", {"--leader"}, true},
                          Case{"1", {"--no-leader"}, false}}) {
        std::ofstream(settings_) << "[LT_Velmo]\nLeader=" << c.leaderSetting << "\n";
        std::vector<std::string> args = move;
        args.insert(args.end(), c.options.begin(), c.options.end());
        const int status = Run(args);
        ASSERT_EQ(status, kExitDone) << err_.str();
        const std::string result = ReadFile(folder_ / "out.dxf");
        // In an R12 drawing a leader is drawn as lines with a filled arrow head.
        EXPECT_EQ(result.find("\nSOLID\n") != std::string::npos, c.leader)
            << "Leader=" << c.leaderSetting << " " << testing::PrintToString(c.options);
    }
    EXPECT_EQ(Run({"move-number", measured.string(), "--window", "0,0,1,1", "--to", "0,0",
                   "--leader", "--no-leader"}),
              kExitUsage);
}

TEST_F(VelmoOutcome, TableWithoutSelectTakesEveryNumberWhateverAllDataSays) {
    const fs::path measured = MeasuredParcel();
    std::ofstream(settings_) << "[LT_Velmo]\nAllData=0\n";
    ASSERT_EQ(Run({"table", measured.string(), "--at", "40000,0"}), kExitDone) << err_.str();
    const std::string rows = out_.str();
    for (const char* number : {"\n1\t", "\n4\t", "\n7\t"}) {
        EXPECT_NE(rows.find(number), std::string::npos) << number << " in\n" << rows;
    }
}

TEST_F(VelmoOutcome, RegistryPresetRoundsAsARegistrySurveyNeeds) {
    // Settings that round otherwise; the preset decides, and --set still has the last word.
    std::ofstream(settings_) << "[LT_Velmo]\nKeta1=3\nNagasa=0\nKeta2=2\nKeta3=4\nGoukei=2\n";
    const fs::path measured = MeasuredParcel();
    ASSERT_EQ(Run({"table", measured.string(), "--at", "40000,0", "--preset", "registry"}),
              kExitDone)
        << err_.str();
    const std::string rows = out_.str();
    // Lengths to 0.01 m half up, areas to 0.0001 m², the total truncated to 0.01 m².
    EXPECT_NE(rows.find("\n1\t7.96\t11.40\t14.93\t44.7652\n"), std::string::npos) << rows;
    EXPECT_NE(rows.find("合計\t737.6028\n"), std::string::npos) << rows;
    EXPECT_NE(rows.find("面積\t737.60  \n"), std::string::npos) << rows;

    ASSERT_EQ(Run({"table", measured.string(), "--at", "40000,0", "--preset", "registry", "--set",
                   "Keta3=1"}),
              kExitDone);
    EXPECT_NE(out_.str().find("面積\t737.6   \n"), std::string::npos) << out_.str();
    EXPECT_EQ(Run({"table", measured.string(), "--at", "40000,0", "--preset", "survey"}),
              kExitUsage);
}

TEST_F(VelmoOutcome, ThirdSideIsDrawnBesideAParallelLineInATallDrawing) {
    // Two sides of a triangle, a line 400 units beside where the third side goes, and a line
    // far above that makes the drawing tall: a view of the whole drawing picked the parallel
    // line as the third side.
    const fs::path drawing = Write("two.dxf", Drawing()
                                                  .Line(0, 0, 40000, 0)
                                                  .Line(40000, 30000, 0, 0)
                                                  .Line(40400, 0, 40400, 30000)
                                                  .Line(0, 500000, 1000, 500000)
                                                  .Dxf());
    ASSERT_EQ(Run({"two-sides", drawing.string(), "--pick", "20000,0", "--pick", "20000,15000",
                   "--number", "1"}),
              kExitDone)
        << err_.str();
    EXPECT_EQ(out_.str().substr(0, out_.str().find('\n') + 1), "triangles: 1, numbers: 1, labels: 3, lines: 1\n");
}

TEST_F(VelmoOutcome, TheViewFollowsTheWorkNotTheWholeDrawing) {
    // A tall, narrow lot and, far away, a short line that makes the drawing a million units
    // high: the split's rays still cross the whole lot, and a pick box of 1/200 of the view
    // is small beside the lot, not 5000 units wide.
    const std::vector<std::pair<double, double>> lot = {{0, 0},        {2000, 0},     {2500, 20000},
                                                        {2000, 40000}, {2000, 60000}, {0, 60000},
                                                        {-500, 40000}, {0, 20000}};
    Drawing d;
    for (std::size_t i = 0; i < lot.size(); ++i) {
        const auto& [x1, y1] = lot[i];
        const auto& [x2, y2] = lot[(i + 1) % lot.size()];
        d.Line(x1, y1, x2, y2);
    }
    d.Line(1000000, 1000000, 1000100, 1000000);
    const fs::path drawing = Write("tall.dxf", d.Dxf());

    ASSERT_EQ(Run({"auto", drawing.string(), "--at", "1000,30000", "--number", "1"}), kExitDone)
        << err_.str();
    EXPECT_EQ(out_.str().substr(0, out_.str().find('\n') + 1), "triangles: 6, numbers: 1-6, labels: 13, lines: 5\n");

    EXPECT_EQ(Run({"length", drawing.string(), "--pick", "2050,50000"}), kExitDone) << err_.str();
    EXPECT_EQ(out_.str(), "triangles: 0, numbers: none, labels: 1, lines: 0\n");
    EXPECT_EQ(Run({"length", drawing.string(), "--pick", "3500,50000"}), kExitFailed);
    EXPECT_EQ(err_.str(), "velmo: nothing found at the picked point\n");
}

TEST_F(VelmoOutcome, ALotNameAcrossASideDoesNotKeepItsLabelAway) {
    // A triangle of lines and the lot's name written across its bottom side.
    const fs::path drawing = Write("named.dxf", Drawing()
                                                    .Line(0, 0, 30000, 0)
                                                    .Line(30000, 0, 10000, 20000)
                                                    .Line(10000, 20000, 0, 0)
                                                    .Text(14000, -200, 400, "LOT-1", "H_TEXT")
                                                    .Dxf());
    ASSERT_EQ(Run({"one", drawing.string(), "--at", "10000,5000", "--number", "1"}), kExitDone)
        << err_.str();
    EXPECT_EQ(out_.str().substr(0, out_.str().find('\n') + 1), "triangles: 1, numbers: 1, labels: 3, lines: 0\n");
}

}  // namespace
}  // namespace velmo
