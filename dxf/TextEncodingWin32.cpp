// The code-page conversions through the Win32 code-page functions. Code pages carry the names
// the rest of the library uses ("CP932", "CP1252", "ISO-8859-1", …) and are mapped to Windows'
// code page numbers here.
#include "dxf/TextEncoding.h"

#include <windows.h>

#include <charconv>
#include <climits>
#include <stdexcept>

namespace velmo::dxf {

namespace {

// The Windows code page of a name, or 0 when there is none or Windows lacks it.
UINT CodePageOf(const std::string& name) {
    auto number = [](std::string_view digits) -> unsigned {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(digits.begin(), digits.end(), value);
        return error == std::errc() && end == digits.end() && !digits.empty() ? value : 0;
    };
    const std::string_view text = name;
    unsigned codePage = 0;
    if (text.starts_with("CP")) {
        codePage = number(text.substr(2));
    } else if (text.starts_with("ISO-8859-")) {
        const unsigned part = number(text.substr(9));
        if (part >= 1 && part <= 9) {
            codePage = 28590 + part;
        } else if (part == 13 || part == 15) {
            codePage = 28590 + part;
        }
    } else if (text == "MACINTOSH") {
        codePage = 10000;
    } else if (text == "BIG5") {
        codePage = 950;
    } else if (text == "JOHAB") {
        codePage = 1361;
    } else if (text == "UTF-8") {
        codePage = CP_UTF8;
    }
    return codePage != 0 && IsValidCodePage(codePage) ? codePage : 0;
}

// The Windows code pages whose few unassigned bytes Windows decodes to the C1 controls
// U+0080..U+009F instead of refusing them (0x81, 0x8D, 0x8F, 0x90 and 0x9D in 1252). They are
// refused here, as iconv does: the reader tells a CP932 drawing without a declared code page
// from a CP1252 one by the bytes CP1252 cannot read.
bool HasUnassignedBytesAsControls(UINT codePage) {
    return codePage == 874 || (codePage >= 1250 && codePage <= 1258);
}

std::optional<std::string> DecodeWith(UINT codePage, std::string_view bytes) {
    if (bytes.empty()) {
        return std::string();
    }
    if (bytes.size() > INT_MAX / 2) {
        return std::nullopt;
    }
    const int length = static_cast<int>(bytes.size());
    std::wstring wide(bytes.size(), L'\0');
    const int units = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), length,
                                          wide.data(), length);
    if (units <= 0) {
        return std::nullopt;
    }
    if (HasUnassignedBytesAsControls(codePage)) {
        for (int i = 0; i < units; ++i) {
            if (wide[static_cast<std::size_t>(i)] >= 0x80 &&
                wide[static_cast<std::size_t>(i)] <= 0x9F) {
                return std::nullopt;
            }
        }
    }
    std::string out(static_cast<std::size_t>(units) * 3, '\0');
    const int written = WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, out.data(),
                                            static_cast<int>(out.size()), nullptr, nullptr);
    if (written <= 0) {
        return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::string EncodeWith(UINT codePage, std::string_view utf8,
                       const UnrepresentableHandler& onUnrepresentable) {
    std::string out;
    out.reserve(utf8.size());
    char buffer[16];
    // One character at a time, so that a character the code page lacks can be replaced alone.
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp = 0;
        const std::size_t len = DecodeUtf8At(utf8, i, cp);
        if (len == 0) {
            throw std::invalid_argument("text is not valid UTF-8");
        }
        i += len;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
            continue;
        }
        wchar_t units[2];
        int count = 1;
        if (cp >= 0x10000) {
            units[0] = static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
            units[1] = static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            count = 2;
        } else {
            units[0] = static_cast<wchar_t>(cp);
        }
        // Without WC_NO_BEST_FIT_CHARS Windows writes a look-alike ("a" for "ä" in some code
        // pages) and says nothing; such a character counts as one the code page lacks.
        BOOL usedDefault = FALSE;
        const bool utf8Target = codePage == CP_UTF8;
        const int written = WideCharToMultiByte(codePage, utf8Target ? 0 : WC_NO_BEST_FIT_CHARS,
                                                units, count, buffer, sizeof buffer, nullptr,
                                                utf8Target ? nullptr : &usedDefault);
        if (written <= 0 || usedDefault) {
            out += onUnrepresentable(cp);
        } else {
            out.append(buffer, static_cast<std::size_t>(written));
        }
    }
    return out;
}

}  // namespace

std::optional<std::string> DecodeToUtf8(std::string_view bytes, const std::string& codepage) {
    const UINT codePage = CodePageOf(codepage);
    if (codePage == 0) {
        return std::nullopt;
    }
    return DecodeWith(codePage, bytes);
}

std::string EncodeFromUtf8(std::string_view utf8, const std::string& codepage,
                           const UnrepresentableHandler& onUnrepresentable) {
    const UINT codePage = CodePageOf(codepage);
    if (codePage == 0) {
        throw std::invalid_argument("unknown code page: " + codepage);
    }
    return EncodeWith(codePage, utf8, onUnrepresentable);
}

struct CodepageConverter::Descriptors {
    UINT codePage = 0;
};

CodepageConverter::CodepageConverter(const std::string& codepage)
    : codepage_(codepage), descriptors_(new Descriptors{CodePageOf(codepage)}) {
    if (descriptors_->codePage == 0) {
        throw std::invalid_argument("unknown code page: " + codepage);
    }
}

CodepageConverter::~CodepageConverter() = default;

std::optional<std::string> CodepageConverter::Decode(std::string_view bytes) {
    return DecodeWith(descriptors_->codePage, bytes);
}

std::string CodepageConverter::Encode(std::string_view utf8,
                                      const UnrepresentableHandler& onUnrepresentable) {
    return EncodeWith(descriptors_->codePage, utf8, onUnrepresentable);
}

}  // namespace velmo::dxf
