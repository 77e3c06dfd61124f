#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::dxf {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// Converts text in a code page ("CP932", "CP1252", "ISO-8859-1", …) to UTF-8: through iconv on
// Linux, through the Win32 code-page functions on Windows.
// Gives nothing when the bytes are not valid in that code page or the code page is unknown.
std::optional<std::string> DecodeToUtf8(std::string_view bytes, const std::string& codepage);

// Called for each character the target code page cannot hold; gives the bytes written instead.
using UnrepresentableHandler = std::function<std::string(char32_t)>;

// Converts UTF-8 text to a code page. Characters the code page cannot hold are
// replaced by what `onUnrepresentable` gives. Throws std::invalid_argument for an unknown code
// page or input that is not valid UTF-8.
std::string EncodeFromUtf8(std::string_view utf8, const std::string& codepage,
                           const UnrepresentableHandler& onUnrepresentable);

// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t cp);

// Length of the well-formed UTF-8 sequence at `s[i]`, its code point stored in `cp`; 0 when the
// bytes there are not well-formed UTF-8.
std::size_t DecodeUtf8At(std::string_view s, std::size_t i, char32_t& cp);

// Converts between one code page and UTF-8 like DecodeToUtf8 and EncodeFromUtf8, but looks the
// code page up once (opens the iconv descriptors once on Linux), for callers that convert many
// short texts (the lines of a file). Not thread-safe.
class CodepageConverter {
public:
    // Throws std::invalid_argument for an unknown code page.
    explicit CodepageConverter(const std::string& codepage);
    ~CodepageConverter();
    CodepageConverter(const CodepageConverter&) = delete;
    CodepageConverter& operator=(const CodepageConverter&) = delete;

    const std::string& Codepage() const { return codepage_; }
    // Nothing when the bytes are not valid in the code page.
    std::optional<std::string> Decode(std::string_view bytes);
    // As EncodeFromUtf8.
    std::string Encode(std::string_view utf8, const UnrepresentableHandler& onUnrepresentable);

private:
    struct Descriptors;
    std::string codepage_;
    std::unique_ptr<Descriptors> descriptors_;
};

}  // namespace velmo::dxf
