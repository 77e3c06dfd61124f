#include "dxf/DxfText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace velmo::dxf {
namespace {

TEST(DxfText, CodePageNames) {
    const struct {
        const char* dxf;
        const char* iconv;
    } table[] = {
        {"ANSI_932", "CP932"},
        {"dos932", "CP932"},
        {"ANSI_1252", "CP1252"},
        {"ANSI_1251", "CP1251"},
        {"ANSI_936", "CP936"},
        {"DOS850", "CP850"},
        {"MAC-ROMAN", "MACINTOSH"},
        {"UNDEFINED", "CP1252"},
        {"ASCII", "CP1252"},
        {"DOS930", "CP1252"},      // EBCDIC: not ASCII-compatible
        {"ANSI_99999", "CP1252"},  // unknown to iconv
        {"", "CP1252"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(IconvNameOfCodepage(row.dxf), row.iconv) << row.dxf;
    }
}

TEST(DxfText, NumbersIgnoreTheLocale) {
    // A comma locale must not change how numbers are read or written.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_EQ(FormatDouble(1234.5), "1234.5");
    EXPECT_EQ(FormatDouble(2.0), "2.0");
    EXPECT_EQ(FormatDouble(1e20), "1e+20");
    EXPECT_EQ(FormatDouble(-0.0), "-0.0");
    EXPECT_EQ(ParseDouble(" +1.25 "), 1.25);
    EXPECT_EQ(ParseDouble("1,25"), std::nullopt);
    std::setlocale(LC_ALL, saved.c_str());

    EXPECT_EQ(ParseDouble("inf"), std::nullopt);
    EXPECT_EQ(ParseDouble(""), std::nullopt);
    EXPECT_EQ(ParseDouble("+"), std::nullopt);
    EXPECT_EQ(ParseInteger("  -12 "), -12);
    EXPECT_EQ(ParseInteger("1.0"), std::nullopt);
    EXPECT_THROW(FormatDouble(std::numeric_limits<double>::quiet_NaN()), std::invalid_argument);
    for (double v : {0.1, 1.0 / 3.0, 6.02214076e23, -1e-300, 123456789.123456789}) {
        EXPECT_EQ(ParseDouble(FormatDouble(v)), v);
    }
}

TEST(DxfText, Handles) {
    EXPECT_EQ(ParseHandle(" 1aF "), 0x1AFu);
    EXPECT_EQ(ParseHandle("FFFFFFFFFFFFFFFF"), 0xFFFFFFFFFFFFFFFFu);
    EXPECT_EQ(ParseHandle("10000000000000000"), std::nullopt);
    EXPECT_EQ(ParseHandle("1G"), std::nullopt);
    EXPECT_EQ(FormatHandle(0x1AF), "1AF");
}

TEST(DxfText, EscapesOfCodePoints) {
    EXPECT_EQ(EscapeCodePoint(U'面'), "\\U+9762");
    EXPECT_EQ(EscapeCodePoint(U'😀'), "\\U+D83D\\U+DE00");
    EXPECT_EQ(DecodeDxfEscapes(EscapeCodePoint(U'😀') + EscapeCodePoint(U'①')), "😀①");
    EXPECT_EQ(DecodeDxfEscapes("\\u+0041\\U+004"), "A\\U+004");
}

}  // namespace
}  // namespace velmo::dxf
