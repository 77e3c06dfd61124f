#include "cli/ConsoleWindowSystem.h"

#include <ostream>
#include <string_view>
#include <system_error>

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
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path("velmo") : self;
}

void ConsoleWindowSystem::MoveWindow(int left, int top) {
    place_.left = left;
    place_.top = top;
}

}  // namespace velmo
