/*
 * Matches names against patterns with wildcards, ignoring the case of ASCII letters. A pattern is
 * cut at its commas, a leading "~" is taken off each piece, and the piece is walked along the
 * text, going back to the latest "*" on a mismatch. WildcardPattern decides once, when built,
 * whether its pattern needs this walk or can be compared directly.
 */
#include "host/embedded/Wildcard.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace velmo::embedded {

namespace {

// Works on single bytes and ASCII alone, whatever the locale. Bytes of an accented letter in UTF-8
// pass unchanged and match only themselves.
char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A byte outside ASCII is no letter here, so "@" refuses it and "." accepts it.
bool IsLetter(char c) {
    const char u = Upper(c);
    return u >= 'A' && u <= 'Z';
}

// Matches one bracket class starting at pattern[p] == '['; sets `next` behind the closing "]".
// An unclosed bracket matches a literal "[".
bool MatchClass(std::string_view pattern, std::size_t p, char c, std::size_t& next) {
    std::size_t i = p + 1;
    bool negate = false;
    if (i < pattern.size() && pattern[i] == '~') {
        negate = true;
        ++i;
    }
    bool found = false;
    const std::size_t first = i;
    // A "]" in first place is a member, not the end: "[]a]" accepts "]" or "a".
    for (; i < pattern.size() && (pattern[i] != ']' || i == first); ++i) {
        char lo = pattern[i];
        if (lo == '`' && i + 1 < pattern.size()) {
            lo = pattern[++i];
        }
        char hi = lo;
        // A "-" just before the closing bracket is no range, so "[A-]" accepts "A" or "-".
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            hi = pattern[i + 2];
            i += 2;
        }
        if (Upper(c) >= Upper(lo) && Upper(c) <= Upper(hi)) {
            found = true;
        }
    }
    // Only the "[" is used up, and the rest is then read as ordinary pattern: "[ab" matches the
    // text "[ab".
    if (i >= pattern.size()) {
        next = p + 1;
        return c == '[';
    }
    next = i + 1;
    return found != negate;
}

// One alternative, without commas, against the whole text.
bool MatchOne(std::string_view text, std::string_view pattern) {
    std::size_t t = 0;
    std::size_t p = 0;
    std::size_t starP = std::string_view::npos;
    std::size_t starT = 0;
    while (t < text.size()) {
        if (p < pattern.size()) {
            const char pc = pattern[p];
            const char tc = text[t];
            if (pc == '*') {
                // The star first takes nothing. Its place and the current text position are kept
                // for a later retry.
                starP = p++;
                starT = t;
                continue;
            }
            std::size_t next = p + 1;
            bool ok = false;
            switch (pc) {
                case '?':
                    ok = true;
                    break;
                case '#':
                    ok = IsDigit(tc);
                    break;
                case '@':
                    ok = IsLetter(tc);
                    break;
                case '.':
                    ok = !IsDigit(tc) && !IsLetter(tc);
                    break;
                case '[':
                    ok = MatchClass(pattern, p, tc, next);
                    break;
                case '`':
                    if (p + 1 < pattern.size()) {
                        next = p + 2;
                        ok = Upper(pattern[p + 1]) == Upper(tc);
                    } else {
                        // A back quote with nothing after it stands for itself.
                        ok = tc == '`';
                    }
                    break;
                default:
                    ok = Upper(pc) == Upper(tc);
                    break;
            }
            if (ok) {
                p = next;
                ++t;
                continue;
            }
        }
        // Reached on a mismatch, or when the pattern ends before the text. The latest star then
        // takes one more character: for "a*bd" on "abcbd", the "b" at index 1 fails at "d", so the
        // star grows until the "b" at index 3 fits. Earlier stars need no retry, since what
        // follows them already matched at its earliest place.
        if (starP == std::string_view::npos) {
            return false;
        }
        p = starP + 1;
        t = ++starT;
    }
    // The text is used up, so only stars, which can match nothing, may remain.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

}  // namespace

bool MatchesWildcard(std::string_view text, std::string_view pattern) {
    std::size_t start = 0;
    for (;;) {
        // A comma inside brackets or after a back quote does not separate alternatives.
        std::size_t end = start;
        bool inClass = false;
        for (; end < pattern.size(); ++end) {
            const char c = pattern[end];
            if (c == '`') {
                // Steps over the escaped character. A back quote at the very end pushes `end` past
                // the pattern, which the std::min below corrects before substr.
                ++end;
            } else if (c == '[') {
                inClass = true;
            } else if (c == ']') {
                inClass = false;
            } else if (c == ',' && !inClass) {
                break;
            }
        }
        end = std::min(end, pattern.size());
        std::string_view alternative = pattern.substr(start, end - start);
        bool negate = false;
        if (!alternative.empty() && alternative.front() == '~') {
            negate = true;
            alternative.remove_prefix(1);
        }
        // One accepting alternative is enough, so "~A,~B" accepts every text: "A" passes the
        // second part and "B" the first.
        if (MatchOne(text, alternative) != negate) {
            return true;
        }
        // Tested after matching, so an empty pattern is still tried once, as an empty alternative
        // that matches only an empty text.
        if (end >= pattern.size()) {
            return false;
        }
        start = end + 1;
    }
}

// plain_ is worked out from pattern_, since the parameter has been moved from; this needs pattern_
// declared before plain_. The list must hold each character the matcher treats specially outside
// brackets, or such a pattern would be compared literally.
WildcardPattern::WildcardPattern(std::string pattern)
    : pattern_(std::move(pattern)),
      plain_(pattern_.find_first_of("*?#@.[~`,") == std::string::npos) {}

bool WildcardPattern::Matches(std::string_view text) const {
    if (!plain_) {
        return MatchesWildcard(text, pattern_);
    }
    // The lengths must agree first, because std::equal reads as many characters from pattern_ as
    // the text has.
    return text.size() == pattern_.size() &&
           std::equal(text.begin(), text.end(), pattern_.begin(),
                      [](char a, char b) { return Upper(a) == Upper(b); });
}

}  // namespace velmo::embedded
