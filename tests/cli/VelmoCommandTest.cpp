/*
 * Runs the info and convert commands in this process and checks their exit status, their text and
 * the files they leave. A test writes a small drawing into its own temporary folder, passes the
 * arguments to RunVelmo through Run, then reads the streams or the saved bytes. Run empties both
 * streams first, so the text belongs to the latest command. The statuses separate a wrong command
 * line (kExitUsage) from a drawing that could not be read or written (kExitFailed).
 */
#include "cli/Velmo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace velmo {
namespace {

namespace fs = std::filesystem;

// An R12 drawing as pairs of lines, a group code and its value. It holds two LINEs, one CIRCLE and
// one layer, the counts that info must report. The convert tests compare saved files with this
// text byte for byte, so number forms such as 0.0 and the line ends are part of what is tested.
constexpr char kSmallDrawing[] =
    "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n9\n$DWGCODEPAGE\n3\nANSI_932\n0\nENDSEC\n"
    "0\nSECTION\n2\nTABLES\n0\nTABLE\n2\nLAYER\n70\n1\n0\nLAYER\n2\n0\n70\n0\n62\n7\n6\n"
    "CONTINUOUS\n0\nENDTAB\n0\nENDSEC\n"
    "0\nSECTION\n2\nENTITIES\n"
    "0\nLINE\n8\n0\n10\n0.0\n20\n0.0\n30\n0.0\n11\n1000.0\n21\n0.0\n31\n0.0\n"
    "0\nLINE\n8\n0\n10\n1000.0\n20\n0.0\n30\n0.0\n11\n0.0\n21\n1000.0\n31\n0.0\n"
    "0\nCIRCLE\n8\n0\n10\n5.0\n20\n5.0\n30\n0.0\n40\n2.0\n"
    "0\nENDSEC\n0\nEOF\n";

class VelmoCommand : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        folder_ = fs::temp_directory_path() / ("velmo-cli-" + std::to_string(random()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path WriteFile(const std::string& name, const std::string& bytes) {
        const fs::path path = folder_ / name;
        // Binary mode keeps the newlines single on Windows; translated line ends would break the
        // byte comparisons. The stream is a temporary, so the file is closed before its path is
        // returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    static std::string ReadFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    int Run(const std::vector<std::string>& args) {
        out_.str("");
        err_.str("");
        return RunVelmo(args, out_, err_);
    }

    fs::path folder_;
    std::ostringstream out_;
    std::ostringstream err_;
};

TEST_F(VelmoCommand, InfoDescribesTheDrawing) {
    const fs::path drawing = WriteFile("small.dxf", kSmallDrawing);
    ASSERT_EQ(Run({"info", drawing.string()}), kExitDone) << err_.str();
    const std::string text = out_.str();
    // The lines are searched for one by one, so their order in the output is free. The two leading
    // spaces belong to the rows that count entities by type.
    for (const char* expected :
         {"version: AC1009", "code page: ANSI_932 (CP932)", "model space entities: 3", "  LINE: 2",
          "  CIRCLE: 1", "layers: 1"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
    }
}

TEST_F(VelmoCommand, ConvertWritesTheSameDrawing) {
    const fs::path drawing = WriteFile("small.dxf", kSmallDrawing);
    const fs::path output = folder_ / "copy.dxf";
    ASSERT_EQ(Run({"convert", drawing.string(), "-o", output.string()}), kExitDone) << err_.str();
    EXPECT_EQ(ReadFile(output), kSmallDrawing);
    EXPECT_EQ(ReadFile(drawing), kSmallDrawing);
}

TEST_F(VelmoCommand, ConvertInPlaceKeepsABackup) {
    const fs::path drawing = WriteFile("small.dxf", kSmallDrawing);
    ASSERT_EQ(Run({"convert", drawing.string(), "--in-place"}), kExitDone) << err_.str();
    // The backup takes the drawing's name with .bak in place of .dxf, not added after it.
    EXPECT_EQ(ReadFile(folder_ / "small.bak"), kSmallDrawing);
    EXPECT_EQ(ReadFile(drawing), kSmallDrawing);
}

// Names on the command line are UTF-8 on every system; on Windows they must not pass through
// the ANSI code page, which lacks most of these characters.
TEST_F(VelmoCommand, FileNamesAreUtf8) {
    const fs::path drawing = WriteFile("small.dxf", kSmallDrawing);
    const fs::path japanese = folder_ / fs::path(u8"面積①.dxf");
    fs::rename(drawing, japanese);
    const std::u8string folder = folder_.u8string();
    // The UTF-8 bytes are copied unchanged into an ordinary string, as RunVelmo takes its
    // arguments. Calling string() on the path would convert them to the ANSI code page on Windows.
    // The output name below adds a space to the test.
    const std::string in = std::string(folder.begin(), folder.end()) + "/面積①.dxf";
    const std::string out = std::string(folder.begin(), folder.end()) + "/求積 ①.dxf";
    ASSERT_EQ(Run({"info", in}), kExitDone) << err_.str();
    EXPECT_NE(out_.str().find("drawing: " + in), std::string::npos) << out_.str();
    ASSERT_EQ(Run({"convert", in, "-o", out}), kExitDone) << err_.str();
    EXPECT_EQ(ReadFile(folder_ / fs::path(u8"求積 ①.dxf")), kSmallDrawing);
    ASSERT_EQ(Run({"convert", in, "--in-place"}), kExitDone) << err_.str();
    EXPECT_EQ(ReadFile(folder_ / fs::path(u8"面積①.bak")), kSmallDrawing);
}

TEST_F(VelmoCommand, RefusesToOverwriteTheInputWithoutBeingAsked) {
    const fs::path drawing = WriteFile("small.dxf", kSmallDrawing);
    // Naming the input as the output is refused as a usage error, and the message points to the
    // option that allows it. No backup may exist afterwards, since nothing was to be written.
    EXPECT_EQ(Run({"convert", drawing.string(), "-o", drawing.string()}), kExitUsage);
    EXPECT_NE(err_.str().find("--in-place"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder_ / "small.bak"));
}

TEST_F(VelmoCommand, ReportsUsageErrors) {
    const fs::path drawing = WriteFile("small.dxf", kSmallDrawing);
    // The entries are no command at all, an unknown command, a missing drawing, convert without an
    // output, convert with two outputs that exclude each other, and an unknown option.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"no-such-command"},
        {"info"},
        {"convert", drawing.string()},
        {"convert", drawing.string(), "-o", "x.dxf", "--in-place"},
        {"info", drawing.string(), "--unknown"},
    };
    for (const auto& args : cases) {
        EXPECT_EQ(Run(args), kExitUsage) << testing::PrintToString(args);
        EXPECT_FALSE(err_.str().empty());
    }
    EXPECT_EQ(Run({"--help"}), kExitDone);
    EXPECT_NE(out_.str().find("convert"), std::string::npos);
}

TEST_F(VelmoCommand, NamesTheFileAndLineOfADrawingItCannotRead) {
    const fs::path broken = WriteFile("broken.dxf", "0\nSECTION\n2\nENTITIES\nabc\nLINE\n");
    EXPECT_EQ(Run({"info", broken.string()}), kExitFailed);
    EXPECT_NE(err_.str().find(broken.string()), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find("line 5"), std::string::npos) << err_.str();

    EXPECT_EQ(Run({"convert", (folder_ / "missing.dxf").string(), "-o", "x.dxf"}), kExitFailed);
    EXPECT_NE(err_.str().find("missing.dxf"), std::string::npos);

    const fs::path drawing = WriteFile("small.dxf", kSmallDrawing);
    // The parent folder does not exist and is not created for the user: the command fails and
    // names the output it could not write.
    const fs::path unwritable = folder_ / "no-such-folder" / "out.dxf";
    EXPECT_EQ(Run({"convert", drawing.string(), "-o", unwritable.string()}), kExitFailed);
    EXPECT_NE(err_.str().find("out.dxf"), std::string::npos);
}

}  // namespace
}  // namespace velmo
