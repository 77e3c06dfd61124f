/*
 * Rewrites text byte by byte for a spreadsheet or a terminal. CsvCell trims a cell, then guards
 * it, then quotes it. ControlEscapingBuffer sends single characters and blocks alike through
 * EscapeControls, and holds none back itself.
 */
#include "cli/SafeText.h"

namespace velmo {

namespace {

bool IsControl(char c) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for < 0x20;
    // without the cast, UTF-8 text would be escaped.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t' && c != '\n') || byte == 0x7F;
}

// A signed decimal number and nothing else (-12.345): a spreadsheet reads it as the number it
// is, so it needs no guard, and a guard would turn a negative coordinate into text.
bool IsPlainNumber(std::string_view cell) {
    if (!cell.empty() && (cell.front() == '-' || cell.front() == '+')) {
        cell.remove_prefix(1);
    }
    bool digits = false;
    bool point = false;
    for (const char c : cell) {
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    // A sign or a point alone is no number, so "-" and "+." get the guard, as do "-1+2" and
    // "-1e5".
    return digits;
}

}  // namespace

std::string CsvCell(std::string_view cell) {
    while (!cell.empty() && cell.front() == ' ') {
        cell.remove_prefix(1);
    }
    while (!cell.empty() && cell.back() == ' ') {
        cell.remove_suffix(1);
    }
    std::string text;
    if (!cell.empty() &&
        std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos &&
        !IsPlainNumber(cell)) {
        // Added before the quoting test, so the apostrophe ends up inside the quotes: =A1,B1
        // becomes "'=A1,B1".
        text = "'";
    }
    text += cell;
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

std::string EscapeControls(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        if (IsControl(c)) {
            const auto byte = static_cast<unsigned char>(c);
            shown += "\\x";
            // ESC, 0x1B, splits into 1 and 11 and is shown as \x1B.
            shown += kHex[byte >> 4];
            shown += kHex[byte & 0xF];
        } else {
            shown += c;
        }
    }
    return shown;
}

ControlEscapingBuffer::int_type ControlEscapingBuffer::overflow(int_type ch) {
    if (traits_type::eq_int_type(ch, traits_type::eof())) {
        // An eof argument carries no character to write; not_eof turns it into a value that means
        // success.
        return traits_type::not_eof(ch);
    }
    const char c = traits_type::to_char_type(ch);
    return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
}

std::streamsize ControlEscapingBuffer::xsputn(const char* s, std::streamsize n) {
    const std::string shown = EscapeControls(std::string_view(s, static_cast<std::size_t>(n)));
    const auto size = static_cast<std::streamsize>(shown.size());
    // The caller counts its own characters, not the escaped ones: one ESC puts four on target_ but
    // returns 1. A short write returns 0, even if part of the text went out.
    return target_->sputn(shown.data(), size) == size ? n : 0;
}

int ControlEscapingBuffer::sync() {
    return target_->pubsync();
}

}  // namespace velmo
