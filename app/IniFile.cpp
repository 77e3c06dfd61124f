/*
 * Splits the bytes of an INI file into lines, each held as its original bytes beside the name and
 * value decoded from them, and joins them again on output. FromBytes settles the encoding first,
 * because ParseLine needs the text of a line in UTF-8. ReadString and WriteString find a line by
 * walking lines_, and WriteString marks what it changes or adds. ToBytes goes by those marks: an
 * unmarked line goes out as its stored bytes, a rewritten one gets its value quoted and encoded
 * anew.
 */
#include "app/IniFile.h"

#include "dxf/AtomicFile.h"
#include "dxf/TextEncoding.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>

namespace velmo {

namespace {

// FromBytes strips these three bytes before splitting; left in, they would sit before a "[" on the
// first line and hide that section.
constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::size_t npos = std::string::npos;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

// The size test keeps a lone quote from pairing with itself. Unquote relies on it, since size
// minus 2 would wrap around for one character.
bool IsQuotedPair(std::string_view s) {
    return s.size() >= 2 && IsQuote(s.front()) && s.front() == s.back();
}

std::string_view Unquote(std::string_view s) {
    return IsQuotedPair(s) ? s.substr(1, s.size() - 2) : s;
}

// The text that reads back as `value` through Trim and Unquote.
std::string QuoteForWriting(std::string_view value) {
    // Unquote takes off one outer pair only, so inner quotes need no escaping: 'a' goes out as
    // "'a'" and reads back as 'a'.
    if (!value.empty() &&
        (IsBlank(value.front()) || IsBlank(value.back()) || IsQuotedPair(value))) {
        return "\"" + std::string(value) + "\"";
    }
    return std::string(value);
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

std::string CodePointText(char32_t cp) {
    char buffer[16] = "U+";
    const auto result =
        std::to_chars(buffer + 2, buffer + sizeof buffer, static_cast<unsigned>(cp), 16);
    std::string text(buffer, result.ptr);
    for (std::size_t i = 2; i < text.size(); ++i) {
        text[i] =
            text[i] >= 'a' && text[i] <= 'f' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
    }
    // The size counts "U+" too, so 6 means at least four digits: E9 becomes "U+00E9".
    while (text.size() < 6) {
        text.insert(2, "0");
    }
    return text;
}

}  // namespace

// The mark is tested first, then UTF-8, then CP932. UTF-8 bytes can often be decoded as CP932 too,
// so the stricter test has to come earlier. With a mark there is no falling back to CP932.
IniFile IniFile::FromBytes(std::string_view bytes) {
    IniFile file;
    std::string_view body = bytes;
    if (body.starts_with(kBom)) {
        body.remove_prefix(kBom.size());
        if (!dxf::IsValidUtf8(body)) {
            throw IniError("UTF-8 の BOM があるのに UTF-8 として読めない内容です");
        }
        file.encoding_ = IniEncoding::Utf8WithBom;
    } else if (dxf::IsValidUtf8(body)) {
        file.encoding_ = IniEncoding::Utf8;
    } else if (dxf::DecodeToUtf8(body, "CP932")) {
        file.encoding_ = IniEncoding::Cp932;
    } else {
        throw IniError("文字コードが UTF-8 でも CP932 (Shift_JIS) でもありません");
    }

    bool newlineSeen = false;
    std::size_t pos = 0;
    // Text after the last line end forms a line without an ending, but a final line end starts no
    // further line: "a\r\n" gives one line, and pos moves from 0 to 3.
    while (pos < body.size()) {
        // CR and LF never occur inside a CP932 or UTF-8 character, so lines split on bytes.
        std::size_t end = body.find_first_of("\r\n", pos);
        std::string ending;
        if (end == npos) {
            end = body.size();
        } else if (body[end] == '\r' && end + 1 < body.size() && body[end + 1] == '\n') {
            ending = "\r\n";
        } else {
            ending = std::string(1, body[end]);
        }
        std::string raw(body.substr(pos, end - pos));
        // The first line end found is used for inserted lines; without one, newline_ keeps its CR
        // LF.
        if (!newlineSeen && !ending.empty()) {
            file.newline_ = ending;
            newlineSeen = true;
        }
        std::string text = raw;
        if (file.encoding_ == IniEncoding::Cp932) {
            text = dxf::DecodeToUtf8(raw, "CP932").value_or(std::string());
        }
        pos = end + ending.size();
        file.lines_.push_back(ParseLine(std::move(raw), std::move(ending), text));
    }
    return file;
}

std::optional<IniFile> IniFile::Load(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // Tested before ec, which may also be set for a missing file; the other order could turn a
    // missing file into an error.
    if (status.type() == std::filesystem::file_type::not_found) {
        return std::nullopt;
    }
    if (ec) {
        throw IniError("ファイルを調べられません: " + ec.message());
    }
    if (std::filesystem::is_directory(status)) {
        throw IniError("ファイルではなくフォルダーです");
    }
    if (!std::filesystem::is_regular_file(status)) {
        throw IniError("通常のファイルではありません");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw IniError("ファイルを開けません");
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw IniError("ファイルを読めません");
    }
    return FromBytes(bytes);
}

// The name and value come from the decoded text, but valueStart is an offset into raw, because the
// two can differ in length where CP932 characters occur.
IniFile::Line IniFile::ParseLine(std::string raw, std::string ending, const std::string& text) {
    Line line;
    line.raw = std::move(raw);
    line.ending = std::move(ending);
    const std::string_view body = Trim(text);
    if (body.empty() || body.front() == ';' || body.front() == '#') {
        return line;
    }
    if (body.front() == '[') {
        // The last bracket closes the name, and what follows it is ignored. Without one the line
        // can still be a key: "[a=1" gives the key "[a".
        const std::size_t close = body.rfind(']');
        if (close != npos) {
            line.kind = LineKind::Section;
            line.name = std::string(Trim(body.substr(1, close - 1)));
            return line;
        }
    }
    const std::size_t eq = body.find('=');
    if (eq == npos || Trim(body.substr(0, eq)).empty()) {
        return line;
    }
    line.kind = LineKind::Key;
    line.name = std::string(Trim(body.substr(0, eq)));
    line.value = std::string(Unquote(Trim(body.substr(eq + 1))));
    // "=" is a single byte in both encodings and never the second byte of a CP932 character.
    // The blanks after it stay when the value is rewritten.
    line.valueStart = line.raw.find('=') + 1;
    // For "key = 5" the "=" is at index 4, so valueStart goes from 5 to 6.
    while (line.valueStart < line.raw.size() && IsBlank(line.raw[line.valueStart])) {
        ++line.valueStart;
    }
    return line;
}

std::size_t IniFile::FindSection(std::string_view section) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == LineKind::Section && SameName(lines_[i].name, section)) {
            return i;
        }
    }
    return npos;
}

// A later header ends the section even when it repeats the same name, so keys below it are not
// searched.
std::size_t IniFile::SectionEnd(std::size_t header) const {
    std::size_t i = header + 1;
    while (i < lines_.size() && lines_[i].kind != LineKind::Section) {
        ++i;
    }
    return i;
}

std::optional<std::string> IniFile::ReadString(std::string_view section,
                                               std::string_view key) const {
    const std::size_t header = FindSection(section);
    if (header == npos) {
        return std::nullopt;
    }
    const std::size_t end = SectionEnd(header);
    for (std::size_t i = header + 1; i < end; ++i) {
        if (lines_[i].kind == LineKind::Key && SameName(lines_[i].name, key)) {
            return lines_[i].value;
        }
    }
    return std::nullopt;
}

void IniFile::InsertLine(std::size_t at, Line line) {
    // A last line without an end gets one first, or the inserted text would run on in that same
    // line.
    if (at > 0 && lines_[at - 1].ending.empty()) {
        lines_[at - 1].ending = newline_;
    }
    line.ending = newline_;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    const auto hasBreak = [](std::string_view s) {
        return s.find_first_of(std::string_view("\r\n\0", 3)) != npos;
    };
    // All checks come before lines_ is touched, so a refused name or value leaves the object as it
    // was.
    if (hasBreak(value)) {
        throw IniError("「" + std::string(key) + "」の値に改行文字があります");
    }
    if (!dxf::IsValidUtf8(value) || !dxf::IsValidUtf8(key) || !dxf::IsValidUtf8(section)) {
        throw IniError("「" + std::string(key) + "」の値が UTF-8 ではありません");
    }
    if (hasBreak(section) || section.find(']') != npos || section != Trim(section) ||
        section.empty()) {
        throw IniError("使えないセクション名です: " + std::string(section));
    }
    if (hasBreak(key) || key.find('=') != npos || key != Trim(key) || key.empty() ||
        key.front() == '[' || key.front() == ';' || key.front() == '#') {
        throw IniError("使えないキー名です: " + std::string(key));
    }

    Line keyLine;
    keyLine.kind = LineKind::Key;
    keyLine.name = std::string(key);
    keyLine.value = std::string(value);
    keyLine.raw = std::string(key) + "=";
    keyLine.valueStart = keyLine.raw.size();
    keyLine.rewritten = true;
    keyLine.added = true;

    std::size_t header = FindSection(section);
    if (header == npos) {
        Line headerLine;
        headerLine.kind = LineKind::Section;
        headerLine.name = std::string(section);
        headerLine.raw = "[" + std::string(section) + "]";
        headerLine.added = true;
        InsertLine(lines_.size(), std::move(headerLine));
        InsertLine(lines_.size(), std::move(keyLine));
        return;
    }
    const std::size_t end = SectionEnd(header);
    // Starting at the header puts the first key of an empty section right below it. Otherwise
    // blank lines and comments after the last key stay beneath the new one.
    std::size_t lastKey = header;
    for (std::size_t i = header + 1; i < end; ++i) {
        if (lines_[i].kind != LineKind::Key) {
            continue;
        }
        if (SameName(lines_[i].name, key)) {
            // An equal value leaves the line unmarked, so its quotes and trailing blanks survive.
            if (lines_[i].value != value) {
                lines_[i].value = std::string(value);
                lines_[i].rewritten = true;
            }
            return;
        }
        lastKey = i;
    }
    InsertLine(lastKey + 1, std::move(keyLine));
}

// The key serves only the error message. The callback throws instead of returning a substitute, so
// no partly encoded text comes back.
std::string IniFile::Encode(std::string_view utf8, std::string_view key) const {
    if (encoding_ != IniEncoding::Cp932) {
        return std::string(utf8);
    }
    return dxf::EncodeFromUtf8(utf8, "CP932", [key](char32_t cp) -> std::string {
        throw IniError("「" + std::string(key) + "」の値の文字 " + CodePointText(cp) +
                       " は CP932 (Shift_JIS) の設定ファイルに書けません");
    });
}

std::string IniFile::ToBytes() const {
    std::string out;
    if (encoding_ == IniEncoding::Utf8WithBom) {
        out += kBom;
    }
    for (const Line& line : lines_) {
        if (line.added) {
            out += Encode(line.raw, line.name);
        } else {
            // A rewritten line keeps its bytes up to valueStart and loses the rest: "key = 5 "
            // with the new value 7 becomes "key = 7".
            out.append(line.raw, 0, line.rewritten ? line.valueStart : line.raw.size());
        }
        if (line.rewritten) {
            out += Encode(QuoteForWriting(line.value), line.name);
        }
        out += line.ending;
    }
    return out;
}

void IniFile::Save(const std::filesystem::path& path) const {
    // ToBytes finishes before the write begins, so a value that cannot be encoded throws while the
    // file on disk is still untouched.
    dxf::WriteFileAtomically(path, ToBytes());
}

}  // namespace velmo
