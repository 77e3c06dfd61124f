#pragma once

// Text from a drawing on its way out: into a CSV file that a spreadsheet opens, and onto a
// terminal.

#include <streambuf>
#include <string>
#include <string_view>

namespace velmo {

// One CSV cell: padding blanks trimmed; a cell that starts with =, +, -, @, TAB or CR gets an
// apostrophe in front, so that a spreadsheet shows it as text instead of running it as a
// formula, unless it is a plain signed number (-12.345), which a spreadsheet reads as the number;
// quoted when it holds a comma, a double quote or a line break.
std::string CsvCell(std::string_view cell);

// The text with its control characters (other than TAB and LF) and DEL shown as \xHH, so that
// nothing in a drawing can drive the terminal it is printed to.
std::string EscapeControls(std::string_view text);

// Passes what is written to it on to `target`, through EscapeControls.
class ControlEscapingBuffer : public std::streambuf {
public:
    explicit ControlEscapingBuffer(std::streambuf* target) : target_(target) {}

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    std::streambuf* target_;
};

}  // namespace velmo
