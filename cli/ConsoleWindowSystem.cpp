/*
 * Turns dialogs into lines on the error stream and answers each one at once, without reading any
 * input. Message boxes and error boxes raise the same counter, so MessageCount covers both. The
 * window's place is only a stored value that MoveWindow changes and ReadWindowPlace gives back.
 */
#include "cli/ConsoleWindowSystem.h"

#include <ostream>
#include <string_view>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace velmo {

namespace {

// A message on one line: line breaks become spaces.
std::string OneLine(std::string_view text) {
    std::string line;
    for (char c : text) {
        line += c == '\r' || c == '\n' ? ' ' : c;
    }
    return line;
}

}  // namespace

MessageAnswer ConsoleWindowSystem::ShowMessageBox(const std::string& caption,
                                                  const std::string& text, MessageButtons buttons,
                                                  MessageIcon) {
    ++messages_;
    err_ << caption << ": " << OneLine(text) << '\n';
    // The answer is the one that declines where there is a choice: Cancel where that button
    // exists, even beside No, and No for a plain yes-or-no question. Ok is given only when it is
    // the sole button.
    switch (buttons) {
        case MessageButtons::Ok:
            return MessageAnswer::Ok;
        case MessageButtons::OkCancel:
        case MessageButtons::YesNoCancel:
            return MessageAnswer::Cancel;
        case MessageButtons::YesNo:
            break;
    }
    return MessageAnswer::No;
}

void ConsoleWindowSystem::ShowErrorBox(const std::string& text) {
    ++messages_;
    err_ << "velmo: " << OneLine(text) << '\n';
}

std::filesystem::path ConsoleWindowSystem::ProgramPath() {
#ifdef _WIN32
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) {
            return std::filesystem::path("velmo.exe");
        }
        // A path that does not fit is cut and the full buffer size returned, so only a smaller
        // length proves the path is whole. Otherwise the buffer doubles, from 260 to 520 and so
        // on, and the call is repeated.
        if (length < name.size()) {
            name.resize(length);
            return std::filesystem::path(name);
        }
        name.resize(name.size() * 2);
    }
#else
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path("velmo") : self;
#endif
}

void ConsoleWindowSystem::MoveWindow(int left, int top) {
    place_.left = left;
    place_.top = top;
}

}  // namespace velmo
