#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmo {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// Converts text in a code page known to iconv ("CP932", "CP1252", …) to UTF-8.
// Gives nothing when the bytes are not valid in that code page or the code page is unknown.
std::optional<std::string> DecodeToUtf8(std::string_view bytes, const std::string& codepage);

// Called for each character the target code page cannot hold; gives the bytes written instead.
using UnrepresentableHandler = std::function<std::string(char32_t)>;

// Converts UTF-8 text to a code page known to iconv. Characters the code page cannot hold are
// replaced by what `onUnrepresentable` gives. Throws std::invalid_argument for an unknown code
// page or input that is not valid UTF-8.
std::string EncodeFromUtf8(std::string_view utf8, const std::string& codepage,
                           const UnrepresentableHandler& onUnrepresentable);

// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace velmo
