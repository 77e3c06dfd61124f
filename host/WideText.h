#pragma once

// UTF-8 (the text inside Velmo) to and from UTF-16 (the text of the Win32 and COM interfaces).
// Windows only.

#include <string>
#include <string_view>

namespace velmo {

std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);

}  // namespace velmo
