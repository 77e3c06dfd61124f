/*
 * Recognises by its first bytes a file that is not DXF and words a message for it, and reads a
 * script file into lines. The path form of NameOtherFormat reads up to 64 bytes and leaves the
 * decision to the form that takes bytes. They treat trouble differently: NameOtherFormat gives
 * nothing for a file it cannot open or read, while ReadScriptLines throws an InputFileError naming
 * the script.
 */
#include "cli/InputFiles.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace velmo {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Gives the path as UTF-8 on every platform, for use in messages.
std::string Text(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether the first line, blanks aside, is a group code as a DXF file's first line is.
bool StartsWithGroupCode(std::string_view head) {
    std::size_t i = 0;
    while (i < head.size() && (head[i] == ' ' || head[i] == '\t')) {
        ++i;
    }
    const std::size_t digits = i;
    while (i < head.size() && IsDigit(head[i])) {
        ++i;
    }
    if (i == digits) {
        return false;
    }
    while (i < head.size() && (head[i] == ' ' || head[i] == '\t')) {
        ++i;
    }
    // "  0" followed by a line break passes, and so does "999"; "0 SECTION" on one line does not.
    // Reaching the end of the bytes counts as the end of the line.
    return i == head.size() || head[i] == '\r' || head[i] == '\n';
}

}  // namespace

// Gives a message when the bytes are not DXF, and nothing when they may be. Known signatures are
// tried first, so that the general message is left for content none of them matches.
std::optional<std::string> NameOtherFormat(std::string_view name, std::string_view head) {
    const std::string file(name);
    if (head.starts_with("JwwData.")) {
        return file + " is a Jw_cad drawing (JWW), not DXF: save it as DXF in Jw_cad";
    }
    if (head.starts_with("JwcData")) {
        return file + " is a Jw_cad drawing (JWC), not DXF: save it as DXF in Jw_cad";
    }
    // The size is checked before the digits are indexed, as the head may be shorter. "AC1032"
    // matches; "AC10" does not.
    if (head.size() >= 6 && head.starts_with("AC1") && IsDigit(head[3]) && IsDigit(head[4]) &&
        IsDigit(head[5])) {
        return file + " is a DWG drawing, not DXF: save it as DXF in the CAD that made it";
    }
    if (head.starts_with("ISO-10303-21")) {
        return file +
               " is an SXF (P21) or STEP file, not DXF: save it as DXF in the CAD that "
               "made it";
    }
    if (head.starts_with("%PDF-")) {
        return file + " is a PDF file, not a DXF drawing";
    }
    if (head.starts_with("PK\x03\x04")) {
        return file + " is a ZIP archive (such as DWFx, XLSX or DOCX), not a DXF drawing";
    }
    // Binary DXF is accepted here because its first line is no group code and would fail the test
    // below.
    if (head.starts_with("AutoCAD Binary DXF")) {
        return std::nullopt;
    }
    if (head.empty()) {
        return file + " is empty, not a DXF drawing";
    }
    std::string_view text = head;
    // A byte order mark before the group code is skipped, or a UTF-8 text DXF that has one would
    // be refused.
    if (text.starts_with(kBom)) {
        text.remove_prefix(kBom.size());
    }
    if (!StartsWithGroupCode(text)) {
        return file +
               " is not a DXF drawing: a DXF file starts with the group code 0 on its "
               "own line, then SECTION";
    }
    return std::nullopt;
}

std::optional<std::string> NameOtherFormat(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    char head[64];
    in.read(head, sizeof head);
    // A file shorter than 64 bytes sets the end and fail bits but not the bad bit, so it passes,
    // and gcount gives the bytes really read. An empty file passes on an empty head.
    if (in.bad()) {
        return std::nullopt;
    }
    return NameOtherFormat(Text(path),
                           std::string_view(head, static_cast<std::size_t>(in.gcount())));
}

std::vector<std::string> ReadScriptLines(const fs::path& path) {
    const std::string name = Text(path);
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // Tested before the error code, which may also be set for a missing file; the other order
    // could give the less exact message.
    if (status.type() == fs::file_type::not_found) {
        throw InputFileError("the script " + name + " does not exist");
    }
    if (ec) {
        throw InputFileError("cannot examine the script " + name + ": " + ec.message());
    }
    if (status.type() == fs::file_type::directory) {
        throw InputFileError("the script " + name + " is a folder, not a script file");
    }
    if (status.type() != fs::file_type::regular) {
        throw InputFileError("the script " + name + " is not a regular file");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw InputFileError("cannot read the script " + name);
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw InputFileError("cannot read the script " + name);
    }
    std::string_view text = bytes;
    if (text.starts_with(kBom)) {
        text.remove_prefix(kBom.size());
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        // A CR followed by LF counts as one break; a lone CR or LF also ends a line.
        // "a\r\n\r\nb\n" gives "a", "" and "b": blank lines are kept, so positions match the
        // file's line numbers, and a final break adds no empty line.
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

}  // namespace velmo
