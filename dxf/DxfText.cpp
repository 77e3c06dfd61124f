#include "dxf/DxfText.h"

#include "dxf/TextEncoding.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace velmo::dxf {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

char ToUpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Four hexadecimal digits at `text[pos]`, or -1.
long Hex4(std::string_view text, std::size_t pos) {
    if (pos + 4 > text.size()) {
        return -1;
    }
    long value = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const int d = HexDigit(text[pos + k]);
        if (d < 0) {
            return -1;
        }
        value = value * 16 + d;
    }
    return value;
}

// Text after a leading "+", for numbers; a lone sign stays as it is and fails later.
std::string_view SkipPlus(std::string_view t) {
    if (t.size() > 1 && t[0] == '+' && t[1] != '-' && t[1] != '+') {
        t.remove_prefix(1);
    }
    return t;
}

const char* MbcsCodepage(char n) {
    switch (n) {
        case '1':
            return "CP932";
        case '2':
            return "CP950";
        case '3':
            return "CP949";
        case '4':
            return "JOHAB";
        case '5':
            return "CP936";
        default:
            return nullptr;
    }
}

}  // namespace

std::string_view detail::TrimOuterBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ToUpperAscii(a[i]) != ToUpperAscii(b[i])) {
            return false;
        }
    }
    return true;
}

namespace detail {

// A plain decimal ("-12.50", "3", ".5", "7."; no exponent) whose digits, taken as a whole
// number, stay within 2^53 and whose fraction has at most 22 digits; any other text is read by
// std::from_chars. Such a number is its digits divided by a power of ten, and both are exact
// doubles: one division, rounded to nearest, gives the double nearest the decimal, the same one
// std::from_chars gives, without its general machinery. Most numbers of a drawing are of this
// form.
bool ParsePlainDecimal(std::string_view t, double& value) {
    constexpr std::uint64_t kExactLimit = std::uint64_t{1} << 53;
    static constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                              1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (t.empty()) {
        return false;
    }
    const bool negative = t[0] == '-';
    std::size_t i = negative ? 1 : 0;
    // The whole part, then the fraction: two plain loops, without bookkeeping per digit. More
    // than 19 digits may wrap `digits` around, but such a number is turned down below.
    std::uint64_t digits = 0;
    const auto readDigits = [&] {
        const std::size_t first = i;
        for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
            digits = digits * 10 + static_cast<std::uint64_t>(t[i] - '0');
        }
        return i - first;
    };
    const std::size_t wholeDigits = readDigits();
    std::size_t fractionDigits = 0;
    if (i < t.size() && t[i] == '.') {
        ++i;
        fractionDigits = readDigits();
    }
    const std::size_t digitCount = wholeDigits + fractionDigits;
    // At most 19 digits cannot overflow; beyond 2^53 is left to std::from_chars.
    if (i != t.size() || digitCount == 0 || digitCount > 19 || digits > kExactLimit ||
        fractionDigits >= std::size(kPowersOfTen)) {
        return false;
    }
    const double magnitude = static_cast<double>(digits) / kPowersOfTen[fractionDigits];
    value = negative ? -magnitude : magnitude;
    return true;
}

std::optional<double> ParseAnyDouble(std::string_view text) {
    const std::string_view t = SkipPlus(TrimBlanks(text));
    if (t.empty()) {
        return std::nullopt;
    }
    double value = 0;
    if (ParsePlainDecimal(t, value)) {
        return value;
    }
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (ec != std::errc() || end != t.data() + t.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

}  // namespace detail

std::optional<std::int64_t> ParseInteger(std::string_view text) {
    const std::string_view t = SkipPlus(TrimBlanks(text));
    if (t.empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (ec != std::errc() || end != t.data() + t.size()) {
        return std::nullopt;
    }
    return value;
}

std::string FormatDouble(double value) {
    char buffer[kFormattedDoubleSize];
    return std::string(FormatDouble(value, buffer));
}

std::string_view FormatDouble(double value, std::span<char, kFormattedDoubleSize> buffer) {
    if (!std::isfinite(value)) {
        throw std::invalid_argument("a DXF number must be finite");
    }
    // The shortest form is at most 24 characters, so ".0" always fits.
    char* end = std::to_chars(buffer.data(), buffer.data() + buffer.size() - 2, value).ptr;
    // One plain pass (find_first_of asks memchr once for each character).
    if (std::none_of(buffer.data(), end, [](char c) { return c == '.' || c == 'e'; })) {
        *end++ = '.';
        *end++ = '0';
    }
    return {buffer.data(), static_cast<std::size_t>(end - buffer.data())};
}

std::optional<std::uint64_t> ParseHandle(std::string_view text) {
    const std::string_view t = TrimBlanks(text);
    if (t.empty() || t.size() > 16) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : t) {
        const int d = HexDigit(c);
        if (d < 0) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<std::uint64_t>(d);
    }
    return value;
}

std::string FormatHandle(std::uint64_t handle) {
    char buffer[kFormattedHandleSize];
    return std::string(FormatHandle(handle, buffer));
}

std::string_view FormatHandle(std::uint64_t handle, std::span<char, kFormattedHandleSize> buffer) {
    char* const end = buffer.data() + buffer.size();
    char* first = end;
    do {
        *--first = "0123456789ABCDEF"[handle & 15];
        handle >>= 4;
    } while (handle != 0);
    return {first, static_cast<std::size_t>(end - first)};
}

std::string IconvNameOfCodepage(std::string_view dwgCodepage) {
    std::string name;
    for (char c : TrimBlanks(dwgCodepage)) {
        name += ToUpperAscii(c);
    }
    std::string candidate;
    if (name.rfind("ANSI_", 0) == 0) {
        candidate = "CP" + name.substr(5);
    } else if (name.rfind("DOS", 0) == 0) {
        candidate = "CP" + name.substr(3);
    } else if (name.rfind("ISO8859-", 0) == 0) {
        candidate = "ISO-8859-" + name.substr(8);
    } else if (name == "MAC-ROMAN") {
        candidate = "MACINTOSH";
    } else if (name == "KSC5601") {
        candidate = "CP949";
    } else if (name == "GB2312") {
        candidate = "CP936";
    } else if (name == "BIG5" || name == "JOHAB") {
        candidate = name;
    }
    if (candidate == "CP1361") {
        candidate = "JOHAB";
    }
    if (candidate.empty() || candidate == "CP1252") {
        return "CP1252";
    }
    // DXF is read line by line as ASCII: a code page that is not ASCII-compatible (EBCDIC,
    // UTF-16) cannot be a drawing's.
    try {
        CodepageConverter probe(candidate);
        std::string ascii = "\t";
        for (char ch = ' '; ch <= '~'; ++ch) {
            ascii += ch;
        }
        if (probe.Decode(ascii) != ascii) {
            return "CP1252";
        }
    } catch (const std::invalid_argument&) {
        return "CP1252";
    }
    return candidate;
}

std::string EscapeCodePoint(char32_t cp) {
    auto unit = [](std::string& out, unsigned value) {
        static const char kHex[] = "0123456789ABCDEF";
        out += "\\U+";
        for (int shift = 12; shift >= 0; shift -= 4) {
            out += kHex[(value >> shift) & 0xF];
        }
    };
    std::string out;
    if (cp > 0xFFFF) {
        const unsigned v = static_cast<unsigned>(cp) - 0x10000;
        unit(out, 0xD800 + (v >> 10));
        unit(out, 0xDC00 + (v & 0x3FF));
    } else {
        unit(out, static_cast<unsigned>(cp));
    }
    return out;
}

std::string DecodeDxfEscapes(std::string_view text, bool mtext) {
    if (text.find('\\') == std::string_view::npos) {
        return std::string(text);
    }
    // No room is reserved: an escape decodes to fewer bytes than it takes, and the short value
    // of a label then fits in the string itself.
    std::string out;
    std::unique_ptr<CodepageConverter> converters[5];
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '\\' || i + 2 >= text.size()) {
            out += c;
            ++i;
            continue;
        }
        const char kind = ToUpperAscii(text[i + 1]);
        if (mtext && text[i + 1] == '\\') {
            out += "\\\\";
            i += 2;
            continue;
        }
        if (kind == 'U' && text[i + 2] == '+') {
            const long unit = Hex4(text, i + 3);
            // Control characters stay escaped: a value never gains a line break this way.
            if (unit >= 0x20 && (unit < 0xD800 || unit > 0xDFFF)) {
                AppendUtf8(out, static_cast<char32_t>(unit));
                i += 7;
                continue;
            }
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 9 < text.size() && text[i + 7] == '\\' &&
                ToUpperAscii(text[i + 8]) == 'U' && text[i + 9] == '+') {
                const long low = Hex4(text, i + 10);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    AppendUtf8(out, static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) +
                                                          (low - 0xDC00)));
                    i += 14;
                    continue;
                }
            }
        } else if (kind == 'M' && text[i + 2] == '+' && i + 3 < text.size()) {
            const char* codepage = MbcsCodepage(text[i + 3]);
            const long code = Hex4(text, i + 4);
            if (codepage != nullptr && code > 0) {
                auto& converter = converters[text[i + 3] - '1'];
                try {
                    if (!converter) {
                        converter = std::make_unique<CodepageConverter>(codepage);
                    }
                    std::string bytes;
                    if (code > 0xFF) {
                        bytes += static_cast<char>(code >> 8);
                    }
                    bytes += static_cast<char>(code & 0xFF);
                    if (auto decoded = converter->Decode(bytes); decoded && !decoded->empty()) {
                        out += *decoded;
                        i += 8;
                        continue;
                    }
                } catch (const std::invalid_argument&) {
                    // iconv lacks the code page: the escape stays as written.
                }
            }
        }
        out += c;
        ++i;
    }
    return out;
}

}  // namespace velmo::dxf
