/*
 * Validates, reads and writes UTF-8 by hand. DecodeOneUtf8 holds the rules of well-formedness, and
 * both IsValidUtf8 and DecodeUtf8At rely on it, so they agree on what is valid; AppendUtf8 goes
 * the other way.
 */
#include "dxf/TextEncoding.h"

namespace velmo::dxf {

namespace {

// Length of the UTF-8 sequence starting at `s[i]` and its code point, or 0 when malformed.
std::size_t DecodeOneUtf8(std::string_view s, std::size_t i, char32_t& cp) {
    // Reads `s[i]` unchecked, so `i` must be inside the text. On failure `cp` may hold a partial
    // value.
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    char32_t min = 0;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        // A continuation byte (80 to BF) or F8 and above cannot start a sequence.
        return 0;
    }
    if (i + len > s.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // `min` rejects overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes are for.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return len;
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t cp = 0;
        const std::size_t len = DecodeOneUtf8(bytes, i, cp);
        if (len == 0) {
            return false;
        }
        i += len;
    }
    return true;
}

std::size_t DecodeUtf8At(std::string_view s, std::size_t i, char32_t& cp) {
    return i < s.size() ? DecodeOneUtf8(s, i, cp) : 0;
}

// Does not check `cp`; surrogates and values above U+10FFFF are the caller's to avoid. U+20AC
// gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace velmo::dxf
