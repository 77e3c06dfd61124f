// The code-page conversions through iconv (glibc knows "CP932", "CP1252", "ISO-8859-1", …).
#include "dxf/TextEncoding.h"

#include <iconv.h>

#include <cerrno>
#include <memory>
#include <stdexcept>

namespace velmo::dxf {

namespace {

// Closes the descriptor before freeing the heap cell that holds it; the cell exists so that a
// unique_ptr can own the descriptor.
struct IconvCloser {
    void operator()(iconv_t* cd) const {
        iconv_close(*cd);
        delete cd;
    }
};
using IconvHandle = std::unique_ptr<iconv_t, IconvCloser>;

// iconv_open reports failure as -1, not null; the null handle given here lets callers test it
// plainly.
IconvHandle OpenIconv(const std::string& to, const std::string& from) {
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return nullptr;
    }
    return IconvHandle(new iconv_t(cd));
}

// Converts with an open descriptor; nothing when the bytes are not valid in its code page.
std::optional<std::string> DecodeWith(iconv_t cd, std::string_view bytes) {
    // Returns the descriptor to its initial state, as an earlier text may have failed halfway and
    // left some behind.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Four bytes for each input byte, the longest UTF-8 form, plus four spare: 3 bytes get room
    // for 16.
    std::string out(bytes.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    char* dst = out.data();
    std::size_t outLeft = out.size();
    // The second call, without input, writes out whatever the converter still holds back. A
    // character cut off at the end of the input fails too, so no partial text is returned.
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
        const std::size_t len = DecodeUtf8At(utf8, i, cp);
        if (len == 0) {
            throw std::invalid_argument("text is not valid UTF-8");
        }
        // ASCII skips iconv and keeps its byte, which takes an ASCII-compatible code page. It is
        // faster, and a backslash stays 5C.
        if (cp < 0x80) {
            out += static_cast<char>(cp);
            i += len;
            continue;
        }
        char* in = const_cast<char*>(utf8.data() + i);
        std::size_t inLeft = len;
        char* dst = buffer;
        std::size_t outLeft = sizeof buffer;
        // Any failure is taken as a character the code page lacks. The reset keeps the failed
        // attempt from affecting the next character, and the handler's bytes are appended
        // unconverted.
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

std::optional<std::string> DecodeToUtf8(std::string_view bytes, const std::string& codepage) {
    // Opens a descriptor for this one call; the handle closes it on each way out, exceptions
    // included.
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
    // Both directions must open, even for a caller that uses one. When this throws, the members
    // already built are destroyed, which closes whichever descriptor did open.
    if (!descriptors_->decode || !descriptors_->encode) {
        throw std::invalid_argument("unknown code page: " + codepage);
    }
}

// Defined here because the unique_ptr needs the complete Descriptors to delete it, and the header
// only declares that type.
CodepageConverter::~CodepageConverter() = default;

std::optional<std::string> CodepageConverter::Decode(std::string_view bytes) {
    return DecodeWith(*descriptors_->decode, bytes);
}

std::string CodepageConverter::Encode(std::string_view utf8,
                                      const UnrepresentableHandler& onUnrepresentable) {
    return EncodeWith(*descriptors_->encode, utf8, onUnrepresentable);
}

}  // namespace velmo::dxf
