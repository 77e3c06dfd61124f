#pragma once

// Numbers typed into the tool window's edits, read with "." whatever the locale.

#include <optional>
#include <stdexcept>
#include <string_view>

namespace velmo {

// A text that does not read as the number a command needs.
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A decimal integer: an optional sign and decimal digits that fit an int; nothing for any other
// text (empty, "1.0", "0x10", "1e3", blanks).
std::optional<int> ParseInteger(std::string_view text);

// The text as a finite decimal number ("300", "-2.5", "1e3"; blanks around it allowed). Throws
// ConversionError naming the text otherwise, so that neither garbage nor NaN nor infinity
// reaches a drawing.
double TextToNumber(std::string_view text);

}  // namespace velmo
