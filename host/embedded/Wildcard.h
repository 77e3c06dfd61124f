#pragma once

#include <string>
#include <string_view>

namespace velmo::embedded {

// True when `text` matches `pattern` as a CAD's selection filters match names, without regard
// to case: a comma separates alternatives; "*" matches any run of characters, "?" any one,
// "#" a digit, "@" a letter, "." a character that is neither, "[...]" one of the characters
// listed (ranges such as "A-Z", "~" first for none of them), "~" at the start of an
// alternative negates it, and "`" takes the next character literally.
bool MatchesWildcard(std::string_view text, std::string_view pattern);

// A pattern looked at once for matching many texts (a selection filter against every entity):
// one without any of the characters above that have a meaning of their own is a plain name,
// compared without regard to case and without the pattern's machinery.
class WildcardPattern {
public:
    explicit WildcardPattern(std::string pattern);
    bool Matches(std::string_view text) const;

private:
    std::string pattern_;
    bool plain_ = false;
};

}  // namespace velmo::embedded
