// velmo batch as a user runs it: the velmo program over several drawings, one of them broken.

#include "cli/ChildProcess.h"
#include "tests/cli/CliFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo::testing {
namespace {

namespace fs = std::filesystem;

// Adds three drawings to the common fixture: two good copies of the example and one that cannot be
// parsed. The batches that do work go through RunProgram, which starts the real program; Run
// serves for looking at the results and for refused command lines.
class VelmoBatch : public CliFixture {
protected:
    // Runs the velmo program with `args`; its output in out_, its errors in err_.
    int RunProgram(const std::vector<std::string>& args) {
        const fs::path out = In("stdout.txt");
        const fs::path err = In("stderr.txt");
        // Waiting comes before reading: until the child has ended, the two files may hold just
        // part of its output.
        const int status = ChildProcess::Start(VELMO_PROGRAM, args, out, err)->Wait();
        out_.str(ReadBytes(out));
        err_.str(ReadBytes(err));
        // The captured output is removed again, so that it does not stay among the drawings in the
        // test folder.
        fs::remove(out);
        fs::remove(err);
        return status;
    }

    void SetUp() override {
#ifdef _WIN32
        // A skip in SetUp returns at once and keeps the test body from running, so the missing
        // drawings below do no harm.
        GTEST_SKIP() << "the Windows build runs its test programs under Wine, one process each";
#endif
        CliFixture::SetUp();
        fs::copy_file(drawing_, In("north.dxf"));
        // The original is moved, not copied. From here on drawing_ names a file that is gone, and
        // tests must use north.dxf or south.dxf.
        fs::rename(drawing_, In("south.dxf"));
        // Group code 10 calls for a coordinate, so the text after it makes the reader fail inside
        // the LINE.
        WriteBytes(In("broken.dxf"), "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\nnot a number\n");
    }
};

TEST_F(VelmoBatch, OneBrokenDrawingFailsAloneAndIsNamed) {
    // Three drawings share two jobs, with the broken one in the middle: the one after it must
    // still be finished. A single failure is enough for exit status 1.
    const int status =
        RunProgram({"batch", "auto", "--at", "10000,10000", "--number", "1", In("north.dxf"),
                    In("broken.dxf"), In("south.dxf"), "--out-dir", In("out"), "--jobs", "2"});
    EXPECT_EQ(status, 1) << out_.str() << err_.str();
    EXPECT_TRUE(fs::exists(In("out/north.dxf")));
    EXPECT_TRUE(fs::exists(In("out/south.dxf")));
    EXPECT_FALSE(fs::exists(In("out/broken.dxf")));
    const std::string out = out_.str();
    EXPECT_NE(out.find("done: 2, failed: 1, skipped: 0"), std::string::npos) << out;
    EXPECT_NE(out.find("failed: " + In("broken.dxf") + ": "), std::string::npos) << out;
    // Not a terminal: a plain line per drawing.
    EXPECT_NE(err_.str().find("done " + In("north.dxf")), std::string::npos) << err_.str();
    EXPECT_EQ(err_.str().find('\r'), std::string::npos);
    // What was left in the folder: the two results and nothing of the runs themselves.
    EXPECT_EQ(Snapshot(In("out")).size(), 2u);

    ASSERT_EQ(Run({"info", In("out/north.dxf")}), 0);
}

TEST_F(VelmoBatch, EachRegionOnTheLayerIsMeasured) {
    // This drawing is well formed but has no entities. It counts as skipped, not failed, so the
    // status stays 0.
    WriteBytes(In("empty.dxf"), "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n");
    const int status = RunProgram({"batch", "auto", "--at-each-region", "--layer", "筆界",
                                   In("north.dxf"), In("empty.dxf"), "--out-dir", In("out")});
    EXPECT_EQ(status, 0) << out_.str() << err_.str();
    EXPECT_NE(out_.str().find("done: 1, failed: 0, skipped: 1"), std::string::npos) << out_.str();
    EXPECT_NE(out_.str().find("skipped: " + In("empty.dxf") + ": no closed region on layer 筆界"),
              std::string::npos)
        << out_.str();
    ASSERT_EQ(Run({"max", In("out/north.dxf")}), 0);
    // max prints the next free number: seven triangles numbered 1 to 7 give 8.
    EXPECT_EQ(out_.str(), "8\n") << "the lot was not cut into its seven triangles";
}

TEST_F(VelmoBatch, RefusesWhatItCannotDo) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Both inputs named north.dxf would be written to out/north.dxf, so the clash must be refused.
    // Nothing here creates the sub folder, which means the clash has to be noticed before a
    // missing file is.
    const std::vector<Case> cases = {
        {{"auto", "--at", "1,1", In("north.dxf")}, "--out-dir"},
        {{"auto", "--at", "1,1", In("north.dxf"), "-o", In("x.dxf"), "--out-dir", In("out")},
         "names the results itself"},
        {{"script", In("north.dxf"), "--out-dir", In("out")}, "cannot run"},
        {{"auto", "--at-each-region", In("north.dxf"), "--out-dir", In("out")}, "--layer"},
        {{"auto", "--at", "1,1", In("north.dxf"), In("sub/north.dxf"), "--out-dir", In("out")},
         "results of one name"},
        {{"auto", "--at", "1,1", In("north.dxf"), "--out-dir", In("out"), "--jobs", "0"}, "--jobs"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"batch"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Status 2 marks a command line that was refused, as opposed to 1 for a drawing that
        // failed.
        EXPECT_EQ(Run(args), 2) << c.message;
        EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
    }
}

}  // namespace
}  // namespace velmo::testing
