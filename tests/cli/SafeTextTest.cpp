// Text on its way in and out of the velmo command: CSV cells, terminal text, the first bytes
// of files that are not DXF, and the lines of a script.

#include "cli/InputFiles.h"
#include "cli/SafeText.h"

#include "tests/app/TempFolder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>

namespace velmo {
namespace {

// Padding is trimmed before the formula check, so leading spaces cannot hide an equals sign. A
// leading =, +, -, @, tab or carriage return then gets an apostrophe, unless the whole cell is a
// plain signed number: -3 stays, -3+1 and a lone minus do not. Quoting comes last and wraps the
// apostrophe too.
TEST(CsvCell, GuardsFormulasTrimsPaddingAndQuotes) {
    const std::pair<std::string, std::string> cases[] = {
        {"12.34", "12.34"},
        {"  12.34", "12.34"},
        {"44.7652  ", "44.7652"},
        {"合計", "合計"},
        {"=1+1", "'=1+1"},
        {"-3", "-3"},
        {"-12.345", "-12.345"},
        {"+81", "+81"},
        {"-3+1", "'-3+1"},
        {"-", "'-"},
        {"-.", "'-."},
        {"-1.2.3", "'-1.2.3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"\rx", "\"'\rx\""},
        {"  =HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"a,b", "\"a,b\""},
        {"a\nb", "\"a\nb\""},
        {"", ""},
    };
    for (const auto& [cell, expected] : cases) {
        EXPECT_EQ(CsvCell(cell), expected) << cell;
    }
}

// Tab and newline pass through; the other control bytes here become \x and two upper-case hex
// digits. UTF-8 text stays whole. The NUL case needs an explicit length of 3, since a plain
// literal would end at the NUL.
TEST(EscapeControls, ShowsControlCharactersAsHex) {
    const std::pair<std::string, std::string> cases[] = {
        {"H_TEXT", "H_TEXT"}, {"\x1b[31mred", "\\x1B[31mred"},     {"a\tb\nc", "a\tb\nc"},
        {"a\rb", "a\\x0Db"},  {std::string("a\0b", 3), "a\\x00b"}, {"\x7f", "\\x7F"},
        {"求積", "求積"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(EscapeControls(text), expected);
    }
    std::ostringstream target;
    ControlEscapingBuffer buffer(target.rdbuf());
    std::ostream out(&buffer);
    // A string and a single character go in by separate insertions, and the flush pushes out
    // anything still held before the target is read.
    out << "layer \x1b]0;title\x07" << '\x1b' << std::flush;
    EXPECT_EQ(target.str(), "layer \\x1B]0;title\\x07\\x1B");
}

TEST(NameOtherFormat, NamesFilesThatAreNotDxf) {
    // An empty expectation means that the head may be a DXF drawing and must get no name. The
    // explicit lengths keep the NUL bytes: the binary DXF mark is 18 characters, CR, LF, 0x1A and
    // NUL, 22 in all.
    const std::pair<std::string, std::string> cases[] = {
        {std::string("JwwData.\x00\x00", 10),
         "lot is a Jw_cad drawing (JWW), not DXF: save it as DXF in Jw_cad"},
        {"AC1032\x00\x00", "lot is a DWG drawing, not DXF: save it as DXF in the CAD that made it"},
        {"%PDF-1.7", "lot is a PDF file, not a DXF drawing"},
        {"ISO-10303-21;", "lot is an SXF (P21) or STEP file"},
        {"PK\x03\x04", "lot is a ZIP archive"},
        {"", "lot is empty, not a DXF drawing"},
        {"lot 12\n", "lot is not a DXF drawing"},
        {"  0\nSECTION\n", ""},
        {"0\r\nSECTION\r\n", ""},
        {"\xEF\xBB\xBF"
         "0\nSECTION\n",
         ""},
        {"999\ncomment\n", ""},
        {std::string("AutoCAD Binary DXF\r\n\x1a\0", 22), ""},
    };
    for (const auto& [head, expected] : cases) {
        const std::optional<std::string> named = NameOtherFormat("lot", head);
        if (expected.empty()) {
            // The message is evaluated on failure alone, when the optional does hold a value to
            // print.
            EXPECT_FALSE(named) << *named;
        } else {
            ASSERT_TRUE(named) << head;
            // The expectation is just the start of the message, so the advice after it may change.
            EXPECT_EQ(named->substr(0, expected.size()), expected);
        }
    }
}

TEST(ReadScriptLines, ReadsEveryLineEndAndSkipsTheByteOrderMark) {
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"max\nauto --at 1,2\n", {"max", "auto --at 1,2"}},
        {"max\r\nauto\r\n", {"max", "auto"}},
        {"max\rauto\r", {"max", "auto"}},
        {"\xEF\xBB\xBFmax", {"max"}},
        {"max\n\nauto", {"max", "", "auto"}},
        {"", {}},
    };
    testing::TempFolder folder;
    for (const auto& [text, lines] : cases) {
        testing::WriteBytes(folder / "steps.txt", text);
        EXPECT_EQ(ReadScriptLines(folder / "steps.txt"), lines) << text;
    }
    // A folder in place of a file must raise the same error as a missing file.
    EXPECT_THROW(ReadScriptLines(folder.path()), InputFileError);
    EXPECT_THROW(ReadScriptLines(folder / "missing.txt"), InputFileError);
}

}  // namespace
}  // namespace velmo
