/*
 * Reads stored text strings in a single left-to-right pass, copying plain bytes and interpreting
 * control codes. One function handles codes that start with two percent signs and gives one
 * string; the other handles backslash codes and braces, then cuts the result into lines. Neither
 * calls the other or reports an error: a code that is unknown or cut short is dropped or kept as
 * text.
 */
#include "render/TextCodes.h"

#include <algorithm>
#include <cctype>

namespace velmo::render {

std::string ReadableText(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        // Two percent signs at the very end have no code after them and are copied, so 50%% stays
        // 50%%.
        if (utf8.compare(i, 2, "%%") == 0 && i + 2 < utf8.size()) {
            std::size_t j = i + 2;
            // At most three digits belong to a code, so %%0651 gives A followed by 1.
            while (j < utf8.size() && j < i + 5 &&
                   std::isdigit(static_cast<unsigned char>(utf8[j]))) {
                ++j;
            }
            if (j > i + 2) {
                const int code = std::stoi(std::string(utf8.substr(i + 2, j - i - 2)));
                // From 128 up a single byte is not valid UTF-8, and 0 would embed a null
                // character; such codes leave nothing.
                if (code > 0 && code < 128) {
                    out += static_cast<char>(code);
                }
                i = j;
                continue;
            }
            switch (std::tolower(static_cast<unsigned char>(utf8[i + 2]))) {
                case 'd':
                    out += "\u00B0";
                    break;
                case 'c':
                    out += "\u00D8";
                    break;
                case 'p':
                    out += "\u00B1";
                    break;
                case '%':
                    out += '%';
                    break;
                default:  // %%u, %%o, %%k and unknown switches
                    break;
            }
            i += 3;
            continue;
        }
        out += utf8[i++];
    }
    return out;
}

std::vector<std::string> PlainMTextLines(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '{' || c == '}') {
            continue;
        }
        if (c != '\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const char code = text[++i];
        switch (code) {
            case 'P':
            case 'N':
                out += '\n';
                break;
            case '~':
                out += ' ';
                break;
            case '\\':
            case '{':
            case '}':
                out += code;
                break;
            case 'L':
            case 'l':
            case 'O':
            case 'o':
            case 'K':
            case 'k':
                break;
            case 'S': {
                const std::size_t end = text.find(';', i + 1);
                std::string stacked(text.substr(
                    i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1));
                std::replace_if(
                    stacked.begin(), stacked.end(), [](char s) { return s == '^' || s == '#'; },
                    '/');
                out += stacked;
                // On a ';' the loop's own step moves past it, so \S1^2; gives 1/2. Without one the
                // stack takes the rest of the text.
                i = end == std::string_view::npos ? text.size() : end;
                break;
            }
            default: {
                // A code with a value up to ';'.
                const std::size_t end = text.find(';', i + 1);
                i = end == std::string_view::npos ? text.size() : end;
                break;
            }
        }
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(out.substr(start, end - start));
    }
    // The remainder after the last break is a line even when empty: A\P gives A and an empty line.
    lines.push_back(out.substr(start));
    return lines;
}

}  // namespace velmo::render
