/*
 * Checks the conversions between DXF text and values: code page names, doubles, integers, handles
 * and escaped code points. The tests share no data and can run in any order, but the number test
 * switches the process-wide locale and has to put it back. Double parsing is also held against
 * std::from_chars, with FromChars supplying the expected value and Bits comparing the results
 * exactly.
 */
#include "dxf/DxfText.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>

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
    // Prefix and letter case don't matter: "ANSI_932" and "dos932" both give CP932. Names with no
    // usable match, the empty one included, fall back to CP1252.
    for (const auto& row : table) {
        EXPECT_EQ(IconvNameOfCodepage(row.dxf), row.iconv) << row.dxf;
    }
}

TEST(DxfText, NumbersIgnoreTheLocale) {
    // A comma locale must not change how numbers are read or written.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied because the next setlocale call may overwrite the string that the returned pointer
    // refers to.
    const std::string saved = previous != nullptr ? previous : "C";
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_EQ(FormatDouble(1234.5), "1234.5");
    // A whole value keeps ".0", whereas 1e20 is written with an exponent and no point.
    EXPECT_EQ(FormatDouble(2.0), "2.0");
    EXPECT_EQ(FormatDouble(1e20), "1e+20");
    EXPECT_EQ(FormatDouble(-0.0), "-0.0");
    // std::from_chars accepts neither leading blanks nor a plus sign, so ParseDouble has to deal
    // with both itself.
    EXPECT_EQ(ParseDouble(" +1.25 "), 1.25);
    EXPECT_EQ(ParseDouble("1,25"), std::nullopt);
    // EXPECT_EQ carries on after a mismatch, so a failed check above still reaches this restore.
    std::setlocale(LC_ALL, saved.c_str());

    EXPECT_EQ(ParseDouble("inf"), std::nullopt);
    EXPECT_EQ(ParseDouble(""), std::nullopt);
    EXPECT_EQ(ParseDouble("+"), std::nullopt);
    EXPECT_EQ(ParseInteger("  -12 "), -12);
    EXPECT_EQ(ParseInteger("1.0"), std::nullopt);
    EXPECT_THROW(FormatDouble(std::numeric_limits<double>::quiet_NaN()), std::invalid_argument);
    // The comparison is exact, so FormatDouble must write enough digits to bring back the same
    // double.
    for (double v : {0.1, 1.0 / 3.0, 6.02214076e23, -1e-300, 123456789.123456789}) {
        EXPECT_EQ(ParseDouble(FormatDouble(v)), v);
    }
}

// The double std::from_chars reads from all of `text`, or nothing.
std::optional<double> FromChars(std::string_view text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Comparing the end pointer rejects partly read text: "1.2.3" stops after "1.2". The isfinite
    // test drops "inf", which from_chars itself accepts.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Operator == treats 0.0 and -0.0 as equal; their bit patterns differ.
std::uint64_t Bits(double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

TEST(DxfText, NumbersReadAsFromCharsReadsThem) {
    // Plain decimals take a shorter way than std::from_chars; every double must be the same,
    // bit for bit (the sign of zero included), on both sides of that way's limits.
    const char* table[] = {"0",
                           "-0",
                           "-0.0",
                           "0.",
                           ".5",
                           "-.5",
                           "5.",
                           "250000.0",
                           "200650.0",
                           "-1.25",
                           "0.1",
                           "0.3",
                           "1.7976931348623157",
                           "9007199254740992",
                           "9007199254740993",
                           "9007199254740991.5",
                           "900719925474099.3",
                           "0.0000000000000000000001",
                           "0.00000000000000000000001",
                           "123456789012345678",
                           "1234567890123456789",
                           "12345678901234567890",
                           "0000000000000000000001",
                           "00000000000000000000001.5",
                           "3.14159265358979323846",
                           "1e5",
                           "1E-5",
                           "-2.5e+3",
                           "1.",
                           "00.100"};
    for (const char* text : table) {
        const std::optional<double> expected = FromChars(text);
        const std::optional<double> read = ParseDouble(text);
        // Asserted, not expected, so that both optionals hold a value before they are dereferenced
        // below.
        ASSERT_EQ(read.has_value(), expected.has_value()) << text;
        if (read) {
            EXPECT_EQ(Bits(*read), Bits(*expected)) << text;
        }
    }
    for (const char* text : {"", "-", ".", "-.", "1.2.3", "1-", "--1", "1 2", "0x10", "1e"}) {
        EXPECT_EQ(ParseDouble(text), std::nullopt) << text;
    }
    // Random decimals of 1 to 19 digits with the point anywhere.
    std::mt19937_64 random(7);
    // The constant seed repeats the same texts on every run, so a failure can be reproduced.
    for (int n = 0; n < 20000; ++n) {
        std::string digits = std::to_string(random() % 10000000000000000000ULL);
        // Cuts to a random length, as most numbers drawn have the full 19 digits. With "4821" and
        // a draw of 6, 1 + 6 % 4 keeps "482".
        digits.resize(1 + random() % digits.size());
        // The extra 1 allows a point after the last digit: "482" can become ".482", "4.82", "48.2"
        // or "482.".
        const std::size_t point = random() % (digits.size() + 1);
        std::string text =
            (random() % 2 ? "-" : "") + digits.substr(0, point) + "." + digits.substr(point);
        const std::optional<double> expected = FromChars(text);
        const std::optional<double> read = ParseDouble(text);
        ASSERT_EQ(read.has_value(), expected.has_value()) << text;
        if (read) {
            ASSERT_EQ(Bits(*read), Bits(*expected)) << text;
        }
    }
}

TEST(DxfText, Handles) {
    EXPECT_EQ(ParseHandle(" 1aF "), 0x1AFu);
    EXPECT_EQ(ParseHandle("FFFFFFFFFFFFFFFF"), 0xFFFFFFFFFFFFFFFFu);
    // Seventeen digits need more than 64 bits; the result is empty and not a wrapped value.
    EXPECT_EQ(ParseHandle("10000000000000000"), std::nullopt);
    EXPECT_EQ(ParseHandle("1G"), std::nullopt);
    for (const auto& [handle, text] : std::initializer_list<std::pair<std::uint64_t, const char*>>{
             {0, "0"},
             {0xF, "F"},
             {0x10, "10"},
             {0x1AF, "1AF"},
             {0xABCDEF0123, "ABCDEF0123"},
             {0xFFFFFFFFFFFFFFFFu, "FFFFFFFFFFFFFFFF"}}) {
        // Handles are written in upper case without leading zeros, yet zero still gives one digit.
        EXPECT_EQ(FormatHandle(handle), text);
        EXPECT_EQ(ParseHandle(FormatHandle(handle)), handle);
    }
}

TEST(DxfText, EscapesOfCodePoints) {
    EXPECT_EQ(EscapeCodePoint(U'面'), "\\U+9762");
    // Code points above U+FFFF become a UTF-16 surrogate pair: 0x1F600 - 0x10000 = 0xF600, whose
    // upper bits 0x3D give D83D and lower ten bits 0x200 give DE00.
    EXPECT_EQ(EscapeCodePoint(U'😀'), "\\U+D83D\\U+DE00");
    // Decoding must join the two surrogates into one character and still read the separate escape
    // after them.
    EXPECT_EQ(DecodeDxfEscapes(EscapeCodePoint(U'😀') + EscapeCodePoint(U'①')), "😀①");
    // A lower-case u is accepted, but an escape with only three hex digits stays as literal text.
    EXPECT_EQ(DecodeDxfEscapes("\\u+0041\\U+004"), "A\\U+004");
}

}  // namespace
}  // namespace velmo::dxf
