#include "dxf/TextEncoding.h"

#include <iconv.h>

#include <cerrno>
#include <memory>
#include <stdexcept>

namespace velmo::dxf {

namespace {

struct IconvCloser {
    void operator()(iconv_t* cd) const {
        iconv_close(*cd);
        delete cd;
    }
};
using IconvHandle = std::unique_ptr<iconv_t, IconvCloser>;

IconvHandle OpenIconv(const std::string& to, const std::string& from) {
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return nullptr;
    }
    return IconvHandle(new iconv_t(cd));
}

// Length of the UTF-8 sequence starting at `s[i]` and its code point, or 0 when malformed.
std::size_t DecodeOneUtf8(std::string_view s, std::size_t i, char32_t& cp) {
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
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return len;
}

// Converts with an open descriptor; nothing when the bytes are not valid in its code page.
std::optional<std::string> DecodeWith(iconv_t cd, std::string_view bytes) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string out(bytes.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* dst = out.data();
    std::size_t outLeft = out.size();
    if (iconv(cd, &in, &inLeft, &dst, &outLeft) == static_cast<std::size_t>(-1) ||
        iconv(cd, nullptr, nullptr, &dst, &outLeft) == static_cast<std::size_t>(-1)) {
        return std::nullopt;
    }
    out.resize(out.size() - outLeft);
    return out;
}

std::string EncodeWith(iconv_t cd, std::string_view utf8,
                       const UnrepresentableHandler& onUnrepresentable) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    out.reserve(utf8.size());
    char buffer[16];
    // One character at a time, so that a character the code page lacks can be replaced alone.
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp = 0;
        const std::size_t len = DecodeOneUtf8(utf8, i, cp);
        if (len == 0) {
            throw std::invalid_argument("text is not valid UTF-8");
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
            i += len;
            continue;
        }
        char* in = const_cast<char*>(utf8.data() + i);
        std::size_t inLeft = len;
        char* dst = buffer;
        std::size_t outLeft = sizeof buffer;
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) == static_cast<std::size_t>(-1)) {
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            out += onUnrepresentable(cp);
        } else {
            out.append(buffer, sizeof buffer - outLeft);
        }
        i += len;
    }
    return out;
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

std::optional<std::string> DecodeToUtf8(std::string_view bytes, const std::string& codepage) {
    IconvHandle cd = OpenIconv("UTF-8", codepage);
    if (!cd) {
        return std::nullopt;
    }
    return DecodeWith(*cd, bytes);
}

std::string EncodeFromUtf8(std::string_view utf8, const std::string& codepage,
                           const UnrepresentableHandler& onUnrepresentable) {
    IconvHandle cd = OpenIconv(codepage, "UTF-8");
    if (!cd) {
        throw std::invalid_argument("unknown code page: " + codepage);
    }
    return EncodeWith(*cd, utf8, onUnrepresentable);
}

struct CodepageConverter::Descriptors {
    IconvHandle decode;
    IconvHandle encode;
};

CodepageConverter::CodepageConverter(const std::string& codepage)
    : codepage_(codepage),
      descriptors_(new Descriptors{OpenIconv("UTF-8", codepage), OpenIconv(codepage, "UTF-8")}) {
    if (!descriptors_->decode || !descriptors_->encode) {
        throw std::invalid_argument("unknown code page: " + codepage);
    }
}

CodepageConverter::~CodepageConverter() = default;

std::optional<std::string> CodepageConverter::Decode(std::string_view bytes) {
    return DecodeWith(*descriptors_->decode, bytes);
}

std::string CodepageConverter::Encode(std::string_view utf8,
                                      const UnrepresentableHandler& onUnrepresentable) {
    return EncodeWith(*descriptors_->encode, utf8, onUnrepresentable);
}

}  // namespace velmo::dxf
