/*
 * Turns a Document back into the bytes of a DXF file by walking its objects in list order and,
 * within each, its tags. One Writer serves one run: Write sizes the output, picks the text or the
 * binary form by the document's FileInfo and ends with the trailer. Both forms take text values
 * through Encode, which converts only those that need it. Output gathers in one string, which
 * WriteDxf returns whole, while SaveDxfFile has it emptied into the sink of an atomic file write
 * whenever a piece is full. Pieces end only between objects.
 */
#include "dxf/DxfWriter.h"

#include "dxf/AtomicFile.h"
#include "dxf/DxfText.h"
#include "dxf/TextEncoding.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>

namespace velmo::dxf {

namespace {

// The length is given because the sentinel ends in a NUL, which belongs to it: 18 letters and
// blanks, then CR, LF, 1A and 00 make 22.
constexpr std::string_view kBinarySentinel("AutoCAD Binary DXF\r\n\x1a\0", 22);
constexpr std::string_view kUtf8Bom("\xEF\xBB\xBF");
// Code points U+F780 to U+F7FF in a value stand for the single raw bytes 80 to FF; Encode turns
// them back by subtracting 0xF700.
constexpr char32_t kByteEscapeFirst = 0xF780;
constexpr char32_t kByteEscapeLast = 0xF7FF;

constexpr std::size_t kPieceSize = 1 << 20;

// Writes the drawing into `out`; with a sink, hands `out` on in pieces of about kPieceSize.
class Writer {
public:
    Writer(const Document& doc, std::string& out, const ByteSink* sink = nullptr)
        : doc_(doc), info_(doc.Info()), out_(out), sink_(sink) {}

    void Write() {
        if (sink_ != nullptr) {
            // A piece is handed on only before an object, so it outgrows kPieceSize by the object
            // that filled it; the extra quarter usually takes that without a new allocation.
            out_.reserve(kPieceSize + kPieceSize / 4);
        } else {
            // One allocation: the values plus room for group codes and line ends.
            std::size_t size = info_.trailer.size() + 64;
            for (const Object* o = doc_.First(); o != nullptr; o = o->Next()) {
                for (const Tag& tag : o->Tags()) {
                    // An estimate, not a bound: a three-digit code with CR LF and the value's own
                    // CR LF take 7 of the 10 bytes. Escapes can make a value longer than Size(),
                    // and then the string simply grows.
                    size += tag.Size() + 10;
                }
            }
            out_.reserve(out_.size() + size);
        }
        if (info_.format == FileInfo::Format::kBinary) {
            WriteBinary();
        } else {
            WriteAscii();
        }
        out_.append(info_.trailer);
        // The last piece goes out whatever its size, since Hand passes on only full ones.
        if (sink_ != nullptr) {
            (*sink_)(out_);
            out_.clear();
        }
    }

private:
    // Before each object: passes a full piece on (the last object's line end stays, as the
    // EOF line may have to drop it).
    void Hand() {
        if (sink_ != nullptr && out_.size() >= kPieceSize) {
            (*sink_)(out_);
            out_.clear();
        }
    }

    // The text writer puts each tag's bytes together in a buffer of its own, passed to `out_`
    // when it is full and before a piece is handed on: a tag is three copies into it instead
    // of an append to the string for each part of its two lines.
    void Unstage() {
        out_.append(staging_.get(), staged_);
        staged_ = 0;
    }
    void HandStaged() {
        // Staged bytes count towards the piece, and they must join `out_` before Hand looks at its
        // size and passes it on; otherwise they would end up behind later output.
        if (sink_ != nullptr && out_.size() + staged_ >= kPieceSize) {
            Unstage();
            Hand();
        }
    }

    // The bytes of a value in the file's encoding.
    std::string_view Encode(const Tag& tag) {
        // The view returned points either into the tag or into `encoded_`, so it holds only until
        // the next call. Pure ASCII is the same in UTF-8 and the code pages used here and needs no
        // conversion.
        if (!(tag.flags & tagflag::kNonAscii)) {
            return tag.Value();
        }
        if (doc_.IsUtf8() && !(tag.flags & tagflag::kByteEscapes)) {
            return tag.Value();
        }
        encoded_.clear();
        const std::string_view text = tag.Value();
        std::size_t runStart = 0;
        // Converts the text between the last byte escape and `end`. Skipping an empty run also
        // avoids opening a converter for a value made of byte escapes alone.
        auto flushRun = [&](std::size_t end) {
            if (end > runStart) {
                const std::string_view run = text.substr(runStart, end - runStart);
                if (doc_.IsUtf8()) {
                    encoded_.append(run);
                } else {
                    encoded_ += Converter().Encode(run, EscapeCodePoint);
                }
            }
        };
        if (tag.flags & tagflag::kByteEscapes) {
            for (std::size_t i = 0; i < text.size();) {
                char32_t cp = 0;
                // The decoder gives 0 for malformed bytes; stepping at least one byte keeps the
                // loop moving, and those bytes stay in the current run.
                const std::size_t len = std::max<std::size_t>(DecodeUtf8At(text, i, cp), 1);
                // For "a", U+F7E9, "b" the run "a" is flushed, the byte E9 is added unconverted,
                // and `runStart` moves past the three UTF-8 bytes of the escape; "b" follows with
                // the flush after the loop.
                if (cp >= kByteEscapeFirst && cp <= kByteEscapeLast) {
                    flushRun(i);
                    encoded_ += static_cast<char>(cp - 0xF700);
                    runStart = i + len;
                }
                i += len;
            }
        }
        flushRun(text.size());
        return encoded_;
    }

    // Opened on first need, because the constructor throws for an unknown code page: a drawing
    // with nothing to convert is written without ever asking for it. Later values reuse the same
    // converter.
    CodepageConverter& Converter() {
        if (!converter_) {
            converter_ = std::make_unique<CodepageConverter>(info_.codepage);
        }
        return *converter_;
    }

    void WriteAscii() {
        constexpr std::string_view kLf = "\n";
        constexpr std::string_view kCrLf = "\r\n";
        const std::string_view usualEol = info_.crlf ? kCrLf : kLf;
        // The code line of each group code as last written: a new tag's in the file's usual
        // layout (aligned or not, the usual line end), a read tag's as it was read (1 + its
        // blanks, and its line end). Files keep one layout per code, so it is mostly made once.
        struct CodeLine {
            std::uint8_t layout = 0xFF;  // none yet
            std::uint8_t size = 0;
            char bytes[kCodeLineRoom] = {};  // at most 14 blanks, 4 digits, CR LF
        };
        // Indexed directly by group code, so each tag's code must lie in 0 to kMaxGroupCode.
        std::vector<CodeLine> codeLines(kMaxGroupCode + 1);
        constexpr std::uint8_t kCodeLayout = tagflag::kCodeIndentMask | tagflag::kCodeCrLf;
        if (info_.byteOrderMark) {
            out_ += kUtf8Bom;
        }
        // Outlives the loop so that the final line end can be dropped with its true length; it
        // stays empty, and nothing is dropped, when there are no tags.
        std::string_view lastEol;
        for (const Object* o = doc_.First(); o != nullptr; o = o->Next()) {
            HandStaged();
            for (const Tag& tag : o->Tags()) {
                CodeLine& line = codeLines[static_cast<std::size_t>(tag.code)];
                const std::uint8_t layout = tag.flags & kCodeLayout;
                const int indent = layout >> tagflag::kCodeIndentShift;
                const bool read = indent != 0;
                // Rebuilt only when this code's layout differs from its last one. A read tag with
                // indent 3 and code 8 gives two blanks, "8" and its line end; a new one gives the
                // same blanks if the file aligns codes to three columns.
                if (line.layout != layout) {
                    char digits[8];
                    const auto size = static_cast<std::size_t>(
                        std::to_chars(digits, digits + sizeof digits, tag.code).ptr - digits);
                    std::size_t blanks = read ? static_cast<std::size_t>(indent - 1) : 0;
                    if (!read && info_.alignedCodes && size < 3) {
                        blanks = 3 - size;
                    }
                    const std::string_view eol = !read                              ? usualEol
                                                 : (tag.flags & tagflag::kCodeCrLf) ? kCrLf
                                                                                    : kLf;
                    char* end = std::fill_n(line.bytes, blanks, ' ');
                    end = std::copy_n(digits, size, end);
                    end = std::copy(eol.begin(), eol.end(), end);
                    line.size = static_cast<std::uint8_t>(end - line.bytes);
                    line.layout = layout;
                }
                const std::string_view value = Encode(tag);
                lastEol = !read ? usualEol : (tag.flags & tagflag::kValueCrLf) ? kCrLf : kLf;
                // Reserves the whole kCodeLineRoom, not just `line.size`, because the copy below
                // writes all 24 bytes; the 2 is for CR LF.
                if (staged_ + kCodeLineRoom + value.size() + 2 > kStagingSize) {
                    Unstage();
                    // A value over 65,510 bytes does not fit even the empty buffer and goes
                    // straight to `out_`. The Unstage just before keeps it behind the earlier
                    // tags.
                    if (kCodeLineRoom + value.size() + 2 > kStagingSize) {
                        out_.append(line.bytes, line.size);
                        out_ += value;
                        out_ += lastEol;
                        continue;
                    }
                }
                // The code line is copied whole (a fixed size the compiler copies in a few
                // moves) and the next bytes written over its spare end.
                char* p = staging_.get() + staged_;
                std::memcpy(p, line.bytes, kCodeLineRoom);
                p += line.size;
                std::memcpy(p, value.data(), value.size());
                p += value.size();
                if (lastEol.size() == 2) {
                    *p++ = '\r';
                }
                *p++ = '\n';
                staged_ = static_cast<std::size_t>(p - staging_.get());
            }
        }
        // Must come before the resize: the last line end may still be in the staging buffer, and
        // cutting `out_` first would remove other bytes.
        Unstage();
        if (!info_.finalLineEnd) {
            out_.resize(out_.size() - lastEol.size());
        }
    }

    // Writes the value's bytes in the machine's own order. The width of T is the width of the
    // field in the file, so callers cast to the exact type first.
    template <class T>
    void PutRaw(T value) {
        char bytes[sizeof value];
        std::memcpy(bytes, &value, sizeof value);
        out_ += std::string_view(bytes, sizeof value);
    }

    // Never returns, which is what lets callers use their parsed value right after the check. The
    // message quotes at most 40 bytes of the value.
    [[noreturn]] static void Unfit(const Tag& tag) {
        throw std::out_of_range("value \"" + std::string(tag.Value().substr(0, 40)) +
                                "\" of group code " + std::to_string(tag.code) +
                                " does not fit binary DXF");
    }

    // Text that is no integer is refused just like a number out of range, so nothing is truncated
    // by the casts at the calls.
    std::int64_t Integer(const Tag& tag, std::int64_t low, std::int64_t high) {
        const auto v = ParseInteger(tag.Value());
        if (!v || *v < low || *v > high) {
            Unfit(tag);
        }
        return *v;
    }

    void WriteBinary() {
        out_ += kBinarySentinel;
        for (const Object* o = doc_.First(); o != nullptr; o = o->Next()) {
            Hand();
            for (const Tag& tag : o->Tags()) {
                const auto code = static_cast<std::uint16_t>(tag.code);
                // Short form: codes below 255 take one byte; others take the marker byte 255 and
                // then two bytes. Code 8 is 08, while 1000 is FF followed by 03E8 as a 16-bit
                // value. 255 itself needs the long form, as its single byte would read as the
                // marker.
                if (info_.binaryShortCodes) {
                    if (code < 255) {
                        out_ += static_cast<char>(code);
                    } else {
                        out_ += static_cast<char>(255);
                        PutRaw(code);
                    }
                } else {
                    PutRaw(code);
                }
                // The group code alone decides how the value is stored, as the file carries no
                // type beside it.
                switch (TypeOfCode(tag.code)) {
                    case ValueType::kDouble: {
                        const auto v = ParseDouble(tag.Value());
                        if (!v) {
                            Unfit(tag);
                        }
                        PutRaw(*v);
                        break;
                    }
                    case ValueType::kInt16:
                        // The range covers signed and unsigned readings of the 16 bits: "-1" and
                        // "65535" both become FFFF. The 32-bit case below works alike.
                        PutRaw(static_cast<std::uint16_t>(Integer(tag, -32768, 65535)));
                        break;
                    case ValueType::kInt32:
                        PutRaw(
                            static_cast<std::uint32_t>(Integer(tag, -2147483648LL, 4294967295LL)));
                        break;
                    case ValueType::kInt64:
                        PutRaw(Integer(tag, INT64_MIN, INT64_MAX));
                        break;
                    case ValueType::kBool:
                        out_ += static_cast<char>(Integer(tag, 0, 255));
                        break;
                    case ValueType::kBinary: {
                        const std::string_view hex = TrimBlanks(tag.Value());
                        // Two digits make a byte and the length is stored in one byte, so 510
                        // digits, or 255 bytes, is the limit. "0AFF" is written as 02 0A FF.
                        if (hex.size() % 2 != 0 || hex.size() > 510) {
                            Unfit(tag);
                        }
                        std::string bytes;
                        for (std::size_t i = 0; i < hex.size(); i += 2) {
                            const auto byte = ParseHandle(hex.substr(i, 2));
                            if (!byte) {
                                Unfit(tag);
                            }
                            bytes += static_cast<char>(*byte);
                        }
                        out_ += static_cast<char>(bytes.size());
                        out_ += bytes;
                        break;
                    }
                    default: {
                        const std::string_view text = Encode(tag);
                        // The text is ended by a NUL, so one inside it would cut the value short
                        // and make a reader take the rest for the next group code.
                        if (text.find('\0') != std::string_view::npos) {
                            Unfit(tag);
                        }
                        out_ += text;
                        out_ += '\0';
                        break;
                    }
                }
            }
        }
    }

    const Document& doc_;
    const FileInfo& info_;
    std::string& out_;
    const ByteSink* sink_;
    static constexpr std::size_t kStagingSize = std::size_t{1} << 16;
    static constexpr std::size_t kCodeLineRoom = 24;
    // Left uninitialised, as only the first `staged_` bytes are ever read.
    std::unique_ptr<char[]> staging_ = std::make_unique_for_overwrite<char[]>(kStagingSize);
    std::size_t staged_ = 0;
    std::unique_ptr<CodepageConverter> converter_;
    // A member so that the view from Encode outlives the call and the memory is reused from value
    // to value.
    std::string encoded_;
};

}  // namespace

std::string WriteDxf(const Document& doc) {
    std::string text;
    Writer(doc, text).Write();
    return text;
}

AtomicWriteResult SaveDxfFile(const Document& doc, const std::filesystem::path& path,
                              const SaveOptions& options) {
    // The Writer runs inside the callback, so an exception for a value that does not fit leaves
    // through WriteFileAtomically. An empty backup path is passed when no backup is wanted.
    return WriteFileAtomically(
        path,
        [&doc](const ByteSink& sink) {
            std::string piece;
            Writer(doc, piece, &sink).Write();
        },
        options.keepBackup ? BackupPathOf(path) : std::filesystem::path());
}

}  // namespace velmo::dxf
