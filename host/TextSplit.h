#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmo {

// Fills `list` with the pieces of `text` between commas, in order. Empty pieces stay, and the
// piece after the last comma is always added: "" gives one empty item, "a,,b" three items.
void SplitCommaList(std::string_view text, std::vector<std::string>& list);

// As SplitCommaList, with any character of `delimiters` as a separator.
void SplitText(std::string_view delimiters, std::string_view text, std::vector<std::string>& list);

// `text` with every character up to a blank (control characters included) removed from both
// ends.
std::string TrimText(std::string_view text);

struct NumberSplit {
    std::string before;
    std::string number;
    std::string after;
};

// Splits the trimmed text around its last run of digits ("0" to ":", the colon counting as a
// digit): what precedes the run, the run, what follows it. Without a digit, `before` and
// `number` are empty and `after` is the whole trimmed text.
NumberSplit SplitAtNumber(std::string_view text);

}  // namespace velmo
