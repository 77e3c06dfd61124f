#pragma once

// The files the velmo command reads besides the drawing model itself: a look at a drawing's
// first bytes to name files that are not DXF, and the lines of a script.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmo {

// A file that cannot be used as asked; the message names it.
class InputFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a file that starts with `head` is, when it is plainly not a DXF drawing ("FILE is a
// Jw_cad drawing (JWW), not DXF: save it as DXF in Jw_cad"); nothing when it may be one.
std::optional<std::string> NameOtherFormat(std::string_view name, std::string_view head);

// As above, for the first bytes of the file at `path`; nothing when they cannot be read (the
// reader then says why).
std::optional<std::string> NameOtherFormat(const std::filesystem::path& path);

// The lines of a script file without their line ends: LF, CR LF and CR alone end a line, and a
// UTF-8 byte order mark at the start is skipped. Throws InputFileError for a folder, a missing
// file or one that is not a regular file, or a read error.
std::vector<std::string> ReadScriptLines(const std::filesystem::path& path);

}  // namespace velmo
