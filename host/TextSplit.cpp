/*
 * Cuts text into pieces at separators, blanks or digits, working on single bytes and returning
 * copies.
 */
#include "host/TextSplit.h"

namespace velmo {

void SplitCommaList(std::string_view text, std::vector<std::string>& list) {
    SplitText(",", text, list);
}

void SplitText(std::string_view delimiters, std::string_view text, std::vector<std::string>& list) {
    list.clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t stop = text.find_first_of(delimiters, start);
        // After the last separator `stop` is npos; the count is then larger than what is left, and
        // substr cuts it to the rest of the text.
        list.emplace_back(text.substr(start, stop - start));
        if (stop == std::string_view::npos) {
            break;
        }
        start = stop + 1;
    }
}

std::string TrimText(std::string_view text) {
    // Without the cast, bytes of UTF-8 letters could be negative and pass as blanks.
    const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && isBlank(text[first])) {
        ++first;
    }
    while (last > first && isBlank(text[last - 1])) {
        --last;
    }
    return std::string(text.substr(first, last - first));
}

NumberSplit SplitAtNumber(std::string_view text) {
    const std::string trimmed = TrimText(text);
    const auto isDigit = [](char c) { return c >= '0' && c <= ':'; };
    // Both scans run from the end: "DN50 x 12mm" gives "DN50 x ", "12" and "mm".
    std::size_t end = trimmed.size();
    while (end > 0 && !isDigit(trimmed[end - 1])) {
        --end;
    }
    if (end == 0) {
        return {"", "", trimmed};
    }
    std::size_t begin = end;
    while (begin > 0 && isDigit(trimmed[begin - 1])) {
        --begin;
    }
    return {trimmed.substr(0, begin), trimmed.substr(begin, end - begin), trimmed.substr(end)};
}

}  // namespace velmo
