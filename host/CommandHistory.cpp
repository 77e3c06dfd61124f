/*
 * Reads the size of the latest selection out of the CAD's Japanese command history. It narrows the
 * lines to those between the last SELECT prompt and the first COPYHIST prompt after it, then
 * searches that stretch from its end. A result of 0 can mean an empty selection, a missing prompt
 * or a number that could not be read.
 */
#include "host/CommandHistory.h"

#include "host/TextSplit.h"

#include <charconv>
#include <string_view>

namespace velmo {

namespace {

// Bytes outside a to z stay as they are, so Japanese text in UTF-8 still matches after the
// conversion.
std::string UpperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

// The whole text as a decimal integer (an optional sign, then digits), or 0.
int ReadInteger(std::string_view text) {
    int value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // std::from_chars accepts a minus sign but no plus sign.
    if (first != last && *first == '+') {
        ++first;
    }
    const auto [end, ec] = std::from_chars(first, last, value);
    // Trailing characters make the whole text invalid: "12" gives 12, "12a" gives 0.
    return ec == std::errc{} && end == last && first != last ? value : 0;
}

}  // namespace

int CountSelectionInHistory(const std::vector<std::string>& lines) {
    static constexpr std::string_view kCommandPrompt = "コマンド: ";
    static constexpr std::string_view kCopyHist = "コマンド: COPYHIST";
    static constexpr std::string_view kTotal = "合計";
    static constexpr std::string_view kFound = "個見つかりました";

    // Stays at this value when no SELECT prompt is found, which the check below the loop catches
    // together with a prompt on the last line.
    std::size_t start = lines.size();
    for (std::size_t i = lines.size(); i-- > 0;) {
        const std::string upper = UpperAscii(lines[i]);
        const std::size_t select = upper.find("SELECT");
        if (upper.starts_with(kCommandPrompt) && select != std::string::npos && select > 0) {
            start = i + 1;
            break;
        }
    }
    if (start >= lines.size()) {
        return 0;
    }
    std::size_t closing = lines.size();
    for (std::size_t i = start; i < lines.size(); ++i) {
        if (UpperAscii(lines[i]).starts_with(kCopyHist)) {
            closing = i;
            break;
        }
    }
    if (closing == lines.size()) {
        return 0;
    }
    // Going backwards, the last line that reports a count wins over earlier ones.
    for (std::size_t i = closing; i-- > start;) {
        const std::string& line = lines[i];
        // Tested first, so a line with both markers is read by its total and not by the count just
        // found.
        if (const std::size_t total = line.find(kTotal); total != std::string::npos) {
            return ReadInteger(TrimText(std::string_view(line).substr(total + kTotal.size())));
        }
        if (const std::size_t found = line.find(kFound); found != std::string::npos) {
            return ReadInteger(SplitAtNumber(std::string_view(line).substr(0, found)).number);
        }
    }
    return 0;
}

}  // namespace velmo
