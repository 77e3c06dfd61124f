/*
 * Checks conversion between UTF-8 and named code pages. Encoding throws on bad input, decoding
 * returns an empty optional, and a callback supplies the text for characters the code page lacks.
 */
#include "dxf/TextEncoding.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmo::dxf {
namespace {

TEST(TextEncoding, RoundTripsCp932IncludingVendorCharacters) {
    const std::string utf8 = "面積①ｱｲｳ表";
    const std::string cp932 = EncodeFromUtf8(utf8, "CP932", [](char32_t) { return "?"; });
    EXPECT_NE(cp932, utf8);
    EXPECT_EQ(DecodeToUtf8(cp932, "CP932"), utf8);
}

TEST(TextEncoding, ReplacesWhatTheCodePageLacks) {
    const std::string got = EncodeFromUtf8("a€b😀", "CP932", [](char32_t cp) {
        return "<" + std::to_string(static_cast<unsigned>(cp)) + ">";
    });
    // The callback gets whole code points: the euro sign is 8364, and the emoji arrives once as
    // 128512, not as two UTF-16 halves, so its replacement appears once.
    EXPECT_EQ(got, "a<8364>b<128512>");
}

TEST(TextEncoding, ValidatesUtf8) {
    EXPECT_TRUE(IsValidUtf8("abc 面積"));
    EXPECT_FALSE(IsValidUtf8("\x96\xca\x90\xcf"));  // 面積 in CP932
    EXPECT_FALSE(IsValidUtf8("\xc0\xaf"));          // overlong "/"
    EXPECT_FALSE(IsValidUtf8("\xed\xa0\x80"));      // a surrogate
    EXPECT_FALSE(IsValidUtf8("\xe3\x81"));          // cut short
}

TEST(TextEncoding, RefusesBadInput) {
    EXPECT_FALSE(DecodeToUtf8("\x81", "CP932").has_value());
    EXPECT_FALSE(DecodeToUtf8("abc", "NO-SUCH-CODEPAGE").has_value());
    EXPECT_THROW(EncodeFromUtf8("abc", "NO-SUCH-CODEPAGE", nullptr), std::invalid_argument);
    EXPECT_THROW(EncodeFromUtf8("\xff", "CP932", nullptr), std::invalid_argument);
}

}  // namespace
}  // namespace velmo::dxf
