#pragma once

// Text helpers of the DXF model: numbers and handles as DXF writes them (always with "."),
// code-page names, and the \U+ and \M+ escapes of DXF text values.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmo::dxf {

namespace detail {
// TrimBlanks for a text that starts or ends with a blank.
std::string_view TrimOuterBlanks(std::string_view text);
}  // namespace detail

// The value without leading and trailing blanks (spaces and tabs). Inline, as most values have
// none: every look at an entity's type trims it.
inline std::string_view TrimBlanks(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    if (text.empty() || (!blank(text.front()) && !blank(text.back()))) {
        return text;
    }
    return detail::TrimOuterBlanks(text);
}

// Compares ASCII letters without regard to case, as DXF compares names.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

namespace detail {
// `text` as a plain decimal ("-12.50", "3", ".5"; no blanks, "+" or exponent) of few enough
// digits to be read exactly by one division; false for any other text.
bool ParsePlainDecimal(std::string_view text, double& value);
// ParseDouble for any text.
std::optional<double> ParseAnyDouble(std::string_view text);
}  // namespace detail

// Reads a decimal number; blanks around it and a leading "+" are allowed. Nothing when the text
// is not a number or the number is not finite.
//
// Inline, so that the common plain decimal is passed back in a register: an optional returned
// through memory is read whole right after its parts were written, which stalls.
inline std::optional<double> ParseDouble(std::string_view text) {
    double value = 0;
    if (detail::ParsePlainDecimal(text, value)) {
        return value;
    }
    return detail::ParseAnyDouble(text);
}

// Reads a decimal integer; blanks around it and a leading "+" are allowed.
std::optional<std::int64_t> ParseInteger(std::string_view text);

// The shortest text that reads back as the same double, with at least one decimal ("2.0").
std::string FormatDouble(double value);
// The same text in `buffer`, without a string of its own.
inline constexpr std::size_t kFormattedDoubleSize = 32;
std::string_view FormatDouble(double value, std::span<char, kFormattedDoubleSize> buffer);

// Reads a handle: 1 to 16 hexadecimal digits, blanks around them allowed. Nothing otherwise.
std::optional<std::uint64_t> ParseHandle(std::string_view text);

// A handle as DXF writes it: upper-case hexadecimal without leading zeros.
std::string FormatHandle(std::uint64_t handle);
// The same text in `buffer`, without a string of its own.
inline constexpr std::size_t kFormattedHandleSize = 16;
std::string_view FormatHandle(std::uint64_t handle, std::span<char, kFormattedHandleSize> buffer);

// The iconv name of a $DWGCODEPAGE value ("ANSI_932" and "DOS932" give "CP932"); CP1252 for
// "UNDEFINED", "ASCII" and names of code pages that iconv does not know or that are not
// ASCII-compatible (EBCDIC).
std::string IconvNameOfCodepage(std::string_view dwgCodepage);

// Replaces the escapes "\U+XXXX" (a UTF-16 unit; a surrogate pair gives one character) and
// "\M+nXXXX" (a double-byte character of code page n: 1 CP932, 2 CP950, 3 CP949, 4 Johab,
// 5 CP936) with the characters they stand for; escapes that stand for nothing valid or for a
// control character stay as they are. With `mtext`, "\\" is a literal backslash and is passed over.
std::string DecodeDxfEscapes(std::string_view utf8, bool mtext = false);

// The \U+ escapes of one code point (two for a code point beyond U+FFFF).
std::string EscapeCodePoint(char32_t cp);

}  // namespace velmo::dxf
