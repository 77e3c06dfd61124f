#pragma once

// An INI file kept line by line, so that writing a value changes only that value's line: other
// sections, comments, unknown keys, blank lines and each line's own line end stay byte for byte.
//
// Reading follows the Windows profile functions: section and key names compare without regard
// to ASCII case; blanks (spaces, tabs) around names and values are not part of them; a value
// enclosed in a matching pair of double or single quotes loses the pair. The first section of a
// name counts, and in it the first line of a key. Lines starting with ";" or "#" are comments.
//
// Text encoding: a file that starts with the UTF-8 byte order mark is UTF-8 and keeps the mark;
// otherwise a file that is valid UTF-8 (pure ASCII included) is UTF-8; otherwise a file that is
// valid CP932 is CP932. Anything else is refused (IniError), so that it is never rewritten.
// Values are written back in the file's encoding; a value CP932 cannot hold is refused
// (IniError), nothing is replaced by a look-alike.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmo {

class IniError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class IniEncoding { Utf8, Utf8WithBom, Cp932 };

class IniFile {
public:
    // An empty file: UTF-8 without byte order mark, lines ended by CR LF.
    IniFile() = default;

    // Throws IniError when the bytes are neither UTF-8 nor CP932.
    static IniFile FromBytes(std::string_view bytes);
    // Nothing when the file does not exist; throws IniError when it cannot be read or decoded.
    static std::optional<IniFile> Load(const std::filesystem::path& path);

    IniEncoding Encoding() const { return encoding_; }

    // The value as UTF-8, or nothing when the section or the key is missing.
    std::optional<std::string> ReadString(std::string_view section, std::string_view key) const;

    // Replaces the key's value in place, or adds the key after the last key of its section, or
    // appends the section at the end of the file. A value with leading or trailing blanks, or one
    // enclosed in a pair of quotes, is written inside double quotes so that it reads back as it
    // was. Throws IniError for a line break or NUL in the value, or a name that could not be read
    // back as a section or key.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);

    // The file's bytes in its encoding. Throws IniError for a value the encoding cannot hold.
    std::string ToBytes() const;

    // Writes ToBytes() to `path` atomically (dxf/AtomicFile.h).
    void Save(const std::filesystem::path& path) const;

private:
    enum class LineKind { Other, Section, Key };
    struct Line {
        std::string raw;     // the bytes as read, without the line end
        std::string ending;  // "\r\n", "\n", "\r" or "" for a last line without one
        LineKind kind = LineKind::Other;
        std::string name;            // section or key name, UTF-8, blanks trimmed
        std::string value;           // the key's value, UTF-8, blanks and quotes removed
        std::size_t valueStart = 0;  // bytes of `raw` before the value: key, "=", blanks
        bool rewritten = false;      // written as raw's first valueStart bytes + the encoded value
        bool added = false;          // raw is UTF-8 text of our own, encoded when written
    };

    static Line ParseLine(std::string raw, std::string ending, const std::string& text);
    // Index of the first header of `section`, or npos.
    std::size_t FindSection(std::string_view section) const;
    // One past the last line of the section whose header is at `header`.
    std::size_t SectionEnd(std::size_t header) const;
    void InsertLine(std::size_t at, Line line);
    std::string Encode(std::string_view utf8, std::string_view key) const;

    std::vector<Line> lines_;
    IniEncoding encoding_ = IniEncoding::Utf8;
    std::string newline_ = "\r\n";
};

}  // namespace velmo
