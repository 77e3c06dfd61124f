#pragma once

// UTF-8 (the model's text) to and from UTF-16 (the Win32 API's).

#include <string>
#include <string_view>

namespace velmo::win32 {

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

}  // namespace velmo::win32
