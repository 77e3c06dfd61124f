/*
 * Converts with the Win32 functions in two passes: the first asks for the length, the second fills
 * a string of exactly that size.
 */
#include "host/WideText.h"

#include <windows.h>

namespace velmo {

std::wstring WideFromUtf8(std::string_view utf8) {
    // The Win32 call treats a length of 0 as an error, so empty text is answered here.
    if (utf8.empty()) {
        return {};
    }
    const int length = static_cast<int>(utf8.size());
    // With an explicit length no terminating zero is counted.
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), units);
    return wide;
}

std::string Utf8FromWide(std::wstring_view wide) {
    if (wide.empty()) {
        return {};
    }
    const int length = static_cast<int>(wide.size());
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

}  // namespace velmo
