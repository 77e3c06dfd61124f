/*
 * Builds small drawings as text, reads them, changes them through Document or the entity wrappers,
 * and compares what is written byte for byte with the expected text. Since tags that were read
 * keep their layout, most expectations are the input with the changed tags put in. The later tests
 * save to a temporary directory and also check the backup, the files left behind and what happens
 * when a save fails.
 */
#include "dxf/DxfEntities.h"
#include "dxf/DxfReader.h"
#include "dxf/DxfWriter.h"

#include "DxfTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace velmo::dxf {
namespace {

using test::MinimalR12;
using test::MinimalR2000;
using test::Snippet;

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an empty
// string.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces existing contents; the stream closes on return, so the bytes are there for the next
// read or save.
void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Writer tests in the manner of ezdxf's: read a snippet, change it, compare the text written.

TEST(DxfWriter, NewLineInR12) {
    auto doc = ReadDxf(MinimalR12());
    doc->CreateLine(Space::Model(), {1, 2, 0}, {3.5, -4, 0});
    // R12 output has no handle, owner or subclass markers, and the new line goes on layer "0"
    // before ENDSEC.
    EXPECT_EQ(WriteDxf(*doc),
              MinimalR12(Snippet({"0", "LINE", "8", "0", "10", "1.0", "20", "2.0", "30", "0.0",
                                  "11", "3.5", "21", "-4.0", "31", "0.0"})));
}

TEST(DxfWriter, NewLineInR2000GetsHandleOwnerAndSubclasses) {
    auto doc = ReadDxf(MinimalR2000());
    Object& line = doc->CreateLine(Space::Model(), {0, 0, 0}, {1, 0, 0});
    // $HANDSEED in the minimal drawing is hexadecimal 20, and the first new object takes exactly
    // that handle.
    EXPECT_EQ(line.Id(), 0x20u);
    // Owner 1F is the *Model_Space block record. Group 5 with value 20 occurs twice in this text,
    // as the seed and as the line's handle; the find below hits the header first, so only the seed
    // becomes 21.
    std::string expected =
        MinimalR2000(Snippet({"0",  "LINE", "5",   "20",       "330", "1F",  "100", "AcDbEntity",
                              "8",  "0",    "100", "AcDbLine", "10",  "0.0", "20",  "0.0",
                              "30", "0.0",  "11",  "1.0",      "21",  "0.0", "31",  "0.0"}));
    // The handle seed is raised past the new handle.
    expected.replace(expected.find("\n  5\n20\n"), 8, "\n  5\n21\n");
    EXPECT_EQ(WriteDxf(*doc), expected);
}

TEST(DxfWriter, LightweightPolylineInR12IsAPolylineWithVertices) {
    auto doc = ReadDxf(MinimalR12());
    // The z of 2 must reach the POLYLINE and each VERTEX, and the closing argument becomes bit 1
    // of the POLYLINE's group 70.
    doc->CreateLwPolyline(Space::Model(), {{0, 0, 2}, {10, 0, 2}}, true);
    EXPECT_EQ(
        WriteDxf(*doc),
        MinimalR12(Snippet(
            {"0",  "POLYLINE", "8", "0",      "66", "1", "10", "0.0",  "20", "0.0", "30", "2.0",
             "70", "1",        "0", "VERTEX", "8",  "0", "10", "0.0",  "20", "0.0", "30", "2.0",
             "70", "0",        "0", "VERTEX", "8",  "0", "10", "10.0", "20", "0.0", "30", "2.0",
             "70", "0",        "0", "SEQEND", "8",  "0"})));
    // The document in memory has the same shape as the text: the wrapper gathers its points from
    // the separate VERTEX entities.
    Object& polyline = *test::FirstOfType(*doc, "POLYLINE");
    EXPECT_EQ(Polyline(polyline).Vertices(), (std::vector<Point3>{{0, 0, 2}, {10, 0, 2}}));
    EXPECT_TRUE(Polyline(polyline).IsClosed());
}

TEST(DxfWriter, TextOutsideTheCodePageIsEscaped) {
    struct Case {
        const char* name;
        std::string drawing;
        std::string written;
    };
    // CP1252 has none of these characters, so all are escaped. CP932 holds the first three as two
    // bytes each and only the emoji is escaped. AC1021 writes UTF-8, whatever code page the header
    // names.
    const Case cases[] = {
        {"cp1252", MinimalR2000(), "\\U+9762\\U+7A4D\\U+2460\\U+D83D\\U+DE00"},
        {"cp932", MinimalR2000({}, "ANSI_932"), "\x96\xca\x90\xcf\x87\x40\\U+D83D\\U+DE00"},
        {"utf8", MinimalR2000({}, "ANSI_1252", "AC1021"), "面積①😀"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = ReadDxf(c.drawing);
        doc->CreateText(Space::Model(), "面積①😀", {0, 0, 0}, 2.5);
        const std::string out = WriteDxf(*doc);
        // The line ends on both sides pin the whole value of group 1, not just a part of it.
        EXPECT_NE(out.find("\n  1\n" + c.written + "\n"), std::string::npos) << out;
        auto again = ReadDxf(out);
        EXPECT_EQ(Text(*test::FirstOfType(*again, "TEXT")).Value(), "面積①😀");
    }
}

TEST(DxfWriter, RefusedTextLeavesNoHalfMadeEntity) {
    auto doc = ReadDxf(MinimalR2000());
    const std::string before = WriteDxf(*doc);
    // A DXF value is a single line: a line feed would split it into a false tag, and a final CR
    // would merge with the line end. The byte 0xFF cannot occur in UTF-8.
    for (const char* text : {"two\nlines", "ends in CR\r", "\xff not UTF-8"}) {
        EXPECT_THROW(doc->CreateText(Space::Model(), text, {0, 0, 0}, 2.5), std::invalid_argument)
            << text;
    }
    // The text includes $HANDSEED, so this compares the handle seed as well as the entities.
    EXPECT_EQ(WriteDxf(*doc), before);
}

TEST(DxfWriter, AlignmentGoesIntoItsSubclasses) {
    const std::string text =
        Snippet({"0",  "TEXT", "5",   "30",       "330", "1F",  "100", "AcDbEntity",
                 "8",  "0",    "100", "AcDbText", "10",  "5.0", "20",  "6.0",
                 "30", "0.0",  "40",  "2.5",      "1",   "12",  "100", "AcDbText"});
    auto doc = ReadDxf(MinimalR2000(text));
    Text t(*doc->FindByHandle("30"));
    // Alignment 10 is stored as 72 = 1 and 73 = 2. Group 73 belongs after the second AcDbText
    // marker, the others before it. Places do not follow the order of calls: 11 comes out ahead of
    // 72 although it is set later.
    t.SetAlignment(*DxfAlignment(10));
    t.SetAlignmentPoint({7, 8, 0});
    t.SetRotationDegrees(90);
    EXPECT_EQ(
        WriteDxf(*doc),
        MinimalR2000(Snippet(
            {"0",   "TEXT", "5",        "30", "330",  "1F",  "100",      "AcDbEntity", "8",
             "0",   "100",  "AcDbText", "10", "5.0",  "20",  "6.0",      "30",         "0.0",
             "40",  "2.5",  "1",        "12", "11",   "7.0", "21",       "8.0",        "31",
             "0.0", "72",   "1",        "50", "90.0", "100", "AcDbText", "73",         "2"})));
    EXPECT_EQ(AutomationAlignment(t.Alignment()), 10);
}

TEST(DxfWriter, EditChangesOnlyItsOwnLine) {
    // Group codes laid out in two ways, a comment and CRLF line ends: only the layer changes.
    std::string before;
    // Every line feed becomes CRLF, in the surrounding sections as well as in the entity.
    for (char c : MinimalR12("  0\nLINE\n8\nOld\n999\nnote\n 10\n0\n 20\n0\n 11\n1\n 21\n1\n")) {
        before += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    auto doc = ReadDxf(before);
    WriteLayer(*test::FirstOfType(*doc, "LINE"), "新しい");
    std::string after = before;
    // The header names no code page, and the new layer name is expected as escapes, one for each
    // character.
    after.replace(after.find("Old"), 3, "\\U+65B0\\U+3057\\U+3044");
    EXPECT_EQ(WriteDxf(*doc), after);
}

// Where two long texts first differ, with some context (gtest would diff them line by line).
std::string FirstDifference(const std::string& a, const std::string& b) {
    if (a == b) {
        return {};
    }
    // Stops at the first differing byte or at the end of the shorter text, so "abc" against "abcd"
    // gives 3.
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) {
        ++i;
    }
    // Starts up to 40 bytes early; the test for i < 40 keeps the unsigned subtraction from
    // wrapping. For i = 100 the excerpt covers bytes 60 to 139.
    const std::size_t from = i < 40 ? 0 : i - 40;
    return "at byte " + std::to_string(i) + " of " + std::to_string(a.size()) + " and " +
           std::to_string(b.size()) + ": \"" + a.substr(from, 80) + "\" against \"" +
           b.substr(from, 80) + "\"";
}

// The text is put together in a buffer of its own and handed on in pieces when saved: a drawing
// of some megabytes, read tags in two layouts, values longer than that buffer, new tags, and no
// line end after EOF come out the same whether written whole, saved in pieces or read back.
TEST(DxfWriter, LargeDrawingsAndLongValuesComeOutWhole) {
    std::string entities;
    for (int i = 0; i < 40000; ++i) {
        const std::string n = std::to_string(i);
        // Even entities have aligned codes and LF; odd ones mix CRLF with LF and pad codes
        // differently, even within one entity.
        entities += i % 2 == 0 ? Snippet({"0", "LINE", "8", "L" + n, "10", n, "20", "1.5"})
                               : "0\r\nLINE\r\n   8\r\nM" + n + "\r\n10\n" + n + "\r\n20\n-2\n";
        // Happens at 0, 10000, 20000 and 30000, giving values of 70000 to 100000 bytes.
        if (i % 10000 == 0) {
            entities += Snippet({"0", "TEXT", "8", "0", "10", "0", "20", "0", "40", "1", "1",
                                 std::string(70000 + i, i % 3 == 0 ? 'x' : '-')});
        }
    }
    std::string input = MinimalR12(entities);
    input.pop_back();  // EOF without its line end
    auto doc = ReadDxf(input);
    EXPECT_EQ(FirstDifference(WriteDxf(*doc), input), "");

    doc->CreateText(Space::Model(), std::string(200000, 'y'), {1, 2, 0}, 3);
    for (int i = 0; i < 1000; ++i) {
        doc->CreateCircle(Space::Model(), {i * 0.1, -i / 3.0, 0}, 1 + i);
    }
    const std::string whole = WriteDxf(*doc);
    // The new entities come before the end of the entities section.
    const std::size_t kept = input.rfind("  0\nENDSEC");
    // The last ENDSEC closes ENTITIES, so all the input before it must come through the additions
    // unchanged.
    EXPECT_EQ(FirstDifference(whole.substr(0, kept), input.substr(0, kept)), "");
    EXPECT_NE(whole.back(), '\n');
    test::TempDir dir;
    const auto target = dir.Path() / "large.dxf";
    SaveDxfFile(*doc, target);
    EXPECT_EQ(FirstDifference(ReadFile(target), whole), "");
    // Reading the result and writing it again must give the same bytes, the newly formatted
    // numbers included.
    EXPECT_EQ(FirstDifference(WriteDxf(*ReadDxf(whole)), whole), "");
}

TEST(DxfWriter, SaveReplacesAtomicallyAndKeepsABackup) {
    test::TempDir dir;
    const auto target = dir.Path() / "drawing.dxf";
    WriteFile(target, MinimalR12());
    auto doc = LoadDxfFile(target);
    doc->CreateCircle(Space::Model(), {1, 1, 0}, 2);
    SaveDxfFile(*doc, target);
    EXPECT_EQ(ReadFile(target), WriteDxf(*doc));
    // The backup takes the drawing's name with the extension .bak and holds the contents from
    // before the save.
    EXPECT_EQ(ReadFile(dir.Path() / "drawing.bak"), MinimalR12());

    SaveOptions noBackup;
    noBackup.keepBackup = false;
    SaveDxfFile(*doc, dir.Path() / "copy.dxf", noBackup);
    // Listing the whole directory also shows any temporary file a save leaves behind.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives entries in no specified order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"copy.dxf", "drawing.bak", "drawing.dxf"}));
}

TEST(DxfWriter, FailedSaveLeavesTheTargetAlone) {
    test::TempDir dir;
    const auto target = dir.Path() / "binary.dxf";
    // A binary drawing whose color value was set beyond what two bytes hold.
    std::string bin("AutoCAD Binary DXF\r\n\x1a\0", 22);
    // Here a tag is a two-byte little-endian group code followed by its value, and strings end in
    // a zero byte. The explicit lengths are needed because the literals contain zeros: 3E 00 01 00
    // is group 62 with value 1.
    bin += std::string("\0\0SECTION\0", 10) + std::string("\2\0ENTITIES\0", 11) +
           std::string("\0\0CIRCLE\0", 9) + std::string("\x3e\0\x01\0", 4) +
           std::string("\0\0ENDSEC\0", 9) + std::string("\0\0EOF\0", 6);
    auto doc = ReadDxf(bin);
    Object& circle = *test::FirstOfType(*doc, "CIRCLE");
    // Setting the value succeeds; the range error comes only when the tag is encoded during the
    // save.
    circle.SetValue(*circle.FindData(gc::kColor), "70000");
    WriteFile(target, "old");
    WriteFile(dir.Path() / "binary.bak", "older");
    EXPECT_THROW(SaveDxfFile(*doc, target), std::out_of_range);
    EXPECT_EQ(ReadFile(target), "old");
    // The older backup must survive too, so a failing save may not rotate files before the drawing
    // is fully encoded.
    EXPECT_EQ(ReadFile(dir.Path() / "binary.bak"), "older");
    // Two entries, the target and its backup, mean that no partial file remains.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              2);
    // A save does not create a missing parent directory; it reports a system error.
    EXPECT_THROW(SaveDxfFile(*ReadDxf(MinimalR12()), dir.Path() / "missing" / "x.dxf"),
                 std::system_error);
}

}  // namespace
}  // namespace velmo::dxf
