#pragma once

// Texts as they read on the drawing, without the control codes that the CAD interprets.

#include <string>
#include <string_view>
#include <vector>

namespace velmo::render {

// The TEXT value as it reads: %%d, %%c, %%p, %%% and %%nnn replaced, the underline, overline
// and strike-through switches left out.
std::string ReadableText(std::string_view utf8);

// The MTEXT value without its formatting, one entry per line: \P and \N break lines, \~ is a
// space, \S stacks become a/b, groups and the other codes (\H…; \C…; \f…; …) are left out.
std::vector<std::string> PlainMTextLines(std::string_view text);

}  // namespace velmo::render
