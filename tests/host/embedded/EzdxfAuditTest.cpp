// An independent check: a drawing made by ezdxf goes through the host operations the tool
// uses, is saved, and ezdxf reads and audits the result against the input.

#include "HostTestSupport.h"

#include "host/BlockDeletion.h"
#include "host/HostSteps.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace velmo::embedded::test {
namespace {

namespace fs = std::filesystem;

// Used both as a file name for fs::exists and, unquoted, as the first word of shell commands, so
// it has to be an absolute path without spaces.
constexpr const char* kPython = "/usr/bin/python3";

class TempDir {
public:
    TempDir() {
        std::random_device random;
        // Two random draws go into the name because create_directories does not complain about a
        // directory that already exists; a clash would let two runs share files.
        path_ = fs::temp_directory_path() /
                ("velmo-host-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload reports a failed removal instead of throwing, since an exception
        // leaving a destructor would end the whole test program.
        fs::remove_all(path_, ec);
    }
    // A copy would remove the directory while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// Runs a shell command; gives its standard output, or nothing when it could not run.
std::optional<std::string> RunShell(const std::string& command, int& status) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::string output;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        // fgets hands over at most 4095 characters at a time, so a longer line arrives in pieces
        // and is joined here.
        output += buffer;
    }
    // pclose waits for the command to end. The value is a wait status, not the bare exit code: 0
    // means a normal exit with 0, while exit code 1 shows up as 256 on Linux.
    status = pclose(pipe);
    return output;
}

bool HaveEzdxf() {
    int status = 0;
    // The optional is tested before status, because status keeps its initial 0 when the pipe
    // cannot be opened.
    return fs::exists(kPython) &&
           RunShell(std::string(kPython) + " -c 'import ezdxf' 2>/dev/null", status) && status == 0;
}

// A drawing of version `version` made by ezdxf: the hexagon with its diagonal (lines and a
// polyline) and nothing else.
void MakeInput(const fs::path& path, const std::string& version) {
    // R12 has no LWPOLYLINE entity, so that version gets the older 2D polyline.
    const std::string polyline = version == "R12" ? "add_polyline2d" : "add_lwpolyline";
    std::ofstream script(path.string() + ".py");
    // Three lines run (-5,8), (0,0), (10,0), (15,8) and the open polyline closes the ring over the
    // top; the fourth line, (0,0) to (10,16), cuts the hexagon in two.
    script << "import ezdxf\n"
           << "doc = ezdxf.new('" << version << "')\n"
           << "msp = doc.modelspace()\n"
           << "for a, b in [((0, 0), (10, 0)), ((10, 0), (15, 8)), ((-5, 8), (0, 0)),\n"
           << "             ((0, 0), (10, 16))]:\n"
           << "    msp.add_line(a, b)\n"
           << "msp." << polyline << "([(15, 8), (10, 16), (0, 16), (-5, 8)])\n"
           << "doc.saveas(r'" << path.string() << "')\n";
    // Closing flushes the script to disk before Python reads it; the stream itself lives until the
    // end of the function.
    script.close();
    int status = 0;
    RunShell(std::string(kPython) + " '" + path.string() + ".py'", status);
    ASSERT_EQ(status, 0) << "ezdxf could not write the input drawing";
}

// What the tool does to a drawing, through the host only.
void Annotate(TestHost& t) {
    Document& doc = *t.doc;
    for (const char* layer : {"H_TEXT", "H_HEN", "H_TAKASA"}) {
        EnsureLayer(doc, layer);
    }
    // Region split: the boundary, read and erased.
    doc.RunCommandString("_-BOUNDARY A O P \r8.0000,4.0000\r\r");
    // The command returns no entity, so its result is fetched as the newest one; this must come
    // before anything else is drawn.
    const EntityPtr boundary = doc.FetchObjectById(LastEntityId(doc));
    ASSERT_EQ(boundary->ReadClassName(), "AcDbPolyline");
    // The point (8,4) lies right of the diagonal, in the region (0,0), (10,0), (15,8), (10,16):
    // four corners with an x and a y each make 8 numbers.
    EXPECT_EQ(AsLwPolyline(boundary)->ReadVertices().size(), 8u);
    boundary->EraseEntity();
    // A diagonal, a label and a number mark with its tag.
    const LinePtr side = doc.FetchModelSpace()->CreateLine(P(0, 0), P(15, 8));
    side->AssignLayer("H_HEN");
    const TextPtr label = doc.FetchModelSpace()->CreateText("17.00", P(2, 1), 1.0);
    label->WriteRotation(0.49);
    label->WriteAlignment(kAlignBottomCenter);
    label->WriteAlignmentPoint(P(2, 1));
    label->AssignLayer("H_TEXT");
    doc.FetchModelSpace()->CreateCircle(P(9, 4), 1.0)->AssignLayer("H_TEXT");
    const TextPtr number = doc.FetchModelSpace()->CreateText("1", P(9, 4), 1.0);
    number->WriteAlignment(kAlignMiddleCenter);
    number->WriteAlignmentPoint(P(9, 4));
    number->AssignLayer("H_TEXT");
    // The two arrays run in parallel: 1001 goes with the application name and 1010 with the point.
    // The point carries the side lengths of triangle (0,0), (10,0), (15,8): 10, sqrt(25 + 64) =
    // 9.43 and 17.
    number->WriteTagData(Variant(Variant::Int16Array{1001, 1010}),
                         Variant(Variant::VariantArray{
                             Variant("LT_VELMO"), Variant(Variant::DoubleArray{10, 9.43, 17})}));
    // The area table: a work block, inserted at a picked point, exploded, deleted.
    const BlockPtr work = doc.FetchBlockTable()->CreateBlock(P(0, 0), "Velmo_1");
    work->CreateLine(P(0, 0), P(100, 0));
    const TextPtr cell = work->CreateText("No.", P(5, -5), 4.0);
    cell->WriteAlignment(kAlignMiddleCenter);
    cell->WriteAlignmentPoint(P(5, -5));
    // Scripted input is queued before the command that consumes it. The command string gives scale
    // and rotation but no insertion point, so this point answers that prompt.
    t.input->PushPoint(P(50, 50));
    doc.RunCommandString("(command \"_-INSERT\" \"Velmo_1\" \"S\" 1 \"R\" 0)(princ)\r");
    Point3 at{};
    ASSERT_TRUE(ExplodeLastInsert(doc, "Velmo_1", at));
    // Deleted only after the explosion, when the reference inserted above has given way to its
    // parts.
    DeleteBlockDefinition(*work);
    // The number move with a leader.
    {
        TempSelectionSet set(doc);
        // The window reaches 1.5 to each side of (9,4), enough for the circle of radius 1 and its
        // number, and leaves out the label at (2,1). Enter then ends the selection.
        t.input->PushWindow(P(7.5, 2.5), P(10.5, 5.5));
        t.input->PushEnter();
        set->PickOnScreen(SelectionFilter::EntityType("TEXT,CIRCLE"));
        ASSERT_EQ(set->CountItems(), 2);
    }
    t.input->PushPoint(P(30, 4));
    // PRE takes up the selection just made. The base point is (9,4) and the queued (30,4) is the
    // target, so the mark moves 21 to the right.
    doc.RunCommandString("MOVE\rPRE\r\r9.000,4.000,0.000\r");
    doc.WriteSysVar("DIMASZ", Variant(0.5));
    doc.WriteSysVar("DIMLDRBLK", Variant("."));
    // The leader runs from the old centre to x = 29, the edge of the moved circle (30 - 1). The
    // dimension variables are set beforehand because the command draws with their current values.
    doc.RunCommandString("_LEADER 9.0000,4.0000 29.0000,4.0000\r\r\rN ");
}

TEST(EzdxfAudit, WhatTheHostWritesReadsAndAuditsCleanly) {
    if (!HaveEzdxf()) {
        GTEST_SKIP() << "ezdxf (/usr/bin/python3 with python3-ezdxf) is not installed";
    }
    const fs::path script = fs::path(VELMO_SOURCE_DIR) / "tests/dxf/ezdxf_audit.py";
    if (!fs::exists(script)) {
        GTEST_SKIP() << "the audit script " << script << " is absent";
    }
    TempDir dir;
    for (const std::string version : {"R12", "R2000", "R2018"}) {
        const fs::path input = dir.Path() / ("in_" + version + ".dxf");
        const fs::path output = dir.Path() / ("out_" + version + ".dxf");
        MakeInput(input, version);
        TestHost t(dxf::LoadDxfFile(input));
        Annotate(t);
        t.host.SaveFile(output);
        int status = 0;
        const auto report = RunShell(std::string(kPython) + " '" + script.string() + "' '" +
                                         input.string() + "' '" + output.string() + "'",
                                     status);
        ASSERT_TRUE(report.has_value()) << version;
        EXPECT_EQ(report->find("fail"), std::string::npos) << version << ":\n" << *report;
        EXPECT_EQ(report->find("NEW"), std::string::npos) << version << ":\n" << *report;
        // This line must be present, so an empty report cannot pass on the strength of the two
        // absence checks above.
        EXPECT_NE(report->find("VELMO 1|10|9.43|17"), std::string::npos) << version << ":\n"
                                                                         << *report;
    }
}

// Handles near the end of their range: with room, what the tool adds gets handles up to the
// last one and ezdxf reads the result; without room, nothing is saved.
TEST(EzdxfAudit, HandlesNearTheEndOfTheirRange) {
    if (!HaveEzdxf()) {
        GTEST_SKIP() << "ezdxf (/usr/bin/python3 with python3-ezdxf) is not installed";
    }
    const fs::path script = fs::path(VELMO_SOURCE_DIR) / "tests/dxf/ezdxf_audit.py";
    TempDir dir;
    const fs::path made = dir.Path() / "made.dxf";
    MakeInput(made, "R2000");
    std::string text;
    {
        // Binary mode keeps the bytes as they are, so the offsets found below fit the text that is
        // written back.
        std::ifstream in(made, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::size_t seed = text.find("$HANDSEED\n  5\n");
    ASSERT_NE(seed, std::string::npos);
    const std::size_t value = seed + std::string_view("$HANDSEED\n  5\n").size();
    // Handles are hexadecimal: the first seed lies 255 below the largest 64-bit value, the second
    // is that value itself.
    for (const std::string handseed : {"FFFFFFFFFFFFFF00", "FFFFFFFFFFFFFFFF"}) {
        SCOPED_TRACE(handseed);
        const fs::path input = dir.Path() / ("in_" + handseed + ".dxf");
        const fs::path output = dir.Path() / ("out_" + handseed + ".dxf");
        // Only the old seed is replaced; the rest resumes at the newline that ended it. The
        // temporary stream closes at the end of the statement, so the file is complete before it
        // is loaded.
        std::ofstream(input, std::ios::binary)
            << text.substr(0, value) << handseed << text.substr(text.find('\n', value));
        TestHost t(dxf::LoadDxfFile(input));
        if (handseed == "FFFFFFFFFFFFFFFF") {
            EXPECT_THROW(Annotate(t), HostError);
            // Saving must fail on its own account, with its own exception type, even after
            // Annotate has already thrown.
            EXPECT_THROW(t.host.SaveFile(output), dxf::HandlesUsedUp);
            EXPECT_FALSE(fs::exists(output));
            continue;
        }
        Annotate(t);
        t.host.SaveFile(output);
        int status = 0;
        const auto report = RunShell(std::string(kPython) + " '" + script.string() + "' '" +
                                         input.string() + "' '" + output.string() + "'",
                                     status);
        ASSERT_TRUE(report.has_value());
        EXPECT_EQ(report->find("fail"), std::string::npos) << *report;
        EXPECT_EQ(report->find("NEW"), std::string::npos) << *report;
        EXPECT_NE(report->find("VELMO 1|10|9.43|17"), std::string::npos) << *report;
    }
}

}  // namespace
}  // namespace velmo::embedded::test
