#include "dxf/DxfReader.h"

#include "base/Pages.h"
#include "dxf/DxfText.h"
#include "dxf/TextEncoding.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

namespace velmo::dxf {

namespace {

constexpr std::string_view kBinarySentinel("AutoCAD Binary DXF\r\n\x1a\0", 22);
constexpr std::string_view kUtf8Bom("\xEF\xBB\xBF");
constexpr char32_t kByteEscapeBase = 0xF700;

// Where a tag sits, for error messages: the line of its group code in an ASCII file (its value
// is on the next line) or its first byte in a binary one.
struct Location {
    std::size_t line = 0;
    std::size_t byte = 0;

    Location Value() const { return {line > 0 ? line + 1 : 0, byte}; }
};

[[noreturn]] void Fail(const std::string& message, const Location& at) {
    if (at.line > 0) {
        throw ReadError(message, at.line);
    }
    throw ReadError(message + " (byte " + std::to_string(at.byte) + ")", 0);
}

bool HasHighByte(const char* p, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        if ((word & 0x8080808080808080u) != 0) {
            return true;
        }
    }
    for (; i < n; ++i) {
        if (static_cast<unsigned char>(p[i]) >= 0x80) {
            return true;
        }
    }
    return false;
}

// The line feed in [p, end), or nullptr; `highBytes`: whether a byte before it (or before `end`)
// lies beyond ASCII. Values are short: eight bytes at a time cost less than a call of memchr and
// a second pass for the high bytes.
const char* FindLineEnd(const char* p, const char* end, bool& highBytes) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    std::uint64_t seen = 0;
    if constexpr (std::endian::native == std::endian::little) {
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            // The lowest byte of `word` that is a line feed has its high bit set in `found`.
            const std::uint64_t x = word ^ (kOnes * '\n');
            const std::uint64_t found = (x - kOnes) & ~x & kHighs;
            if (found != 0) {
                const int before = std::countr_zero(found) / 8;
                const std::uint64_t kept = (std::uint64_t{1} << (8 * before)) - 1;
                highBytes = ((seen | (word & kept)) & kHighs) != 0;
                return p + before;
            }
            seen |= word;
            p += 8;
        }
    }
    for (; p < end; ++p) {
        if (*p == '\n') {
            highBytes = (seen & kHighs) != 0;
            return p;
        }
        if (static_cast<unsigned char>(*p) >= 0x80) {
            seen |= kHighs;
        }
    }
    highBytes = (seen & kHighs) != 0;
    return nullptr;
}

std::string Shorten(std::string_view text) {
    std::string s(text.substr(0, 40));
    for (char& c : s) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x80) {
            c = '?';
        }
    }
    return text.size() > 40 ? s + "…" : s;
}

// The usual forms of numbers, told without converting them: "-12", "0.5". Each is read by
// ParseInteger and ParseDouble; any other form is left to them.
bool IsPlainInteger(std::string_view v) {
    std::size_t i = !v.empty() && v[0] == '-' ? 1 : 0;
    const std::size_t digits = v.size() - i;
    if (digits == 0 || digits > 18) {
        return false;
    }
    for (; i < v.size(); ++i) {
        if (v[i] < '0' || v[i] > '9') {
            return false;
        }
    }
    return true;
}

bool IsPlainDecimal(std::string_view v) {
    std::size_t i = !v.empty() && v[0] == '-' ? 1 : 0;
    const std::size_t start = i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') {
        ++i;
    }
    // Up to 300 digits before the point the number is finite.
    if (i == start || i - start > 300) {
        return false;
    }
    if (i == v.size()) {
        return true;
    }
    if (v[i] != '.' || ++i == v.size()) {
        return false;
    }
    for (; i < v.size(); ++i) {
        if (v[i] < '0' || v[i] > '9') {
            return false;
        }
    }
    return true;
}

// Whether `decoded`, the decoding of `raw`, is written back as `raw`. A code page may give one
// character for two byte sequences (CP932 has NEC's and IBM's of some), and only one of them is
// written: the other must be kept as bytes, or the drawing would not read back as it was.
bool WrittenBackAsRead(CodepageConverter& converter, std::string_view raw,
                       const std::string& decoded) {
    bool unrepresentable = false;
    const std::string back = converter.Encode(decoded, [&unrepresentable](char32_t) {
        unrepresentable = true;
        return std::string();
    });
    return !unrepresentable && back == raw;
}

// Decodes one line that did not decode as a whole, or not into what is written back as it: what
// decodes (and is written back as read) stays, each other byte b becomes U+F700+b.
std::string DecodeWithByteEscapes(std::string_view raw, CodepageConverter* converter) {
    std::string out;
    std::size_t i = 0;
    while (i < raw.size()) {
        const auto b = static_cast<unsigned char>(raw[i]);
        if (b < 0x80) {
            out += raw[i++];
            continue;
        }
        if (converter == nullptr) {
            char32_t cp = 0;
            if (const std::size_t len = DecodeUtf8At(raw, i, cp); len > 0) {
                out.append(raw.substr(i, len));
                i += len;
                continue;
            }
        } else {
            bool done = false;
            for (std::size_t len = 1; len <= 2 && i + len <= raw.size() && !done; ++len) {
                const std::string_view piece = raw.substr(i, len);
                if (auto d = converter->Decode(piece);
                    d && !d->empty() && WrittenBackAsRead(*converter, piece, *d)) {
                    out += *d;
                    i += len;
                    done = true;
                }
            }
            if (done) {
                continue;
            }
        }
        AppendUtf8(out, kByteEscapeBase + b);
        ++i;
    }
    return out;
}

// What the builder checks in the values of a group code.
enum class ValueCheck : std::uint8_t { kText, kNumber, kInteger };

const std::array<ValueCheck, kMaxGroupCode + 1> kValueChecks = [] {
    std::array<ValueCheck, kMaxGroupCode + 1> checks{};
    for (int code = kMinGroupCode; code <= kMaxGroupCode; ++code) {
        const ValueType type = TypeOfCode(code);
        checks[static_cast<std::size_t>(code)] = type == ValueType::kDouble ? ValueCheck::kNumber
                                                 : IsIntegerType(type)      ? ValueCheck::kInteger
                                                                            : ValueCheck::kText;
    }
    return checks;
}();

}  // namespace

namespace detail {

// Builds a Document from tags in file order and checks the file's structure on the way.
class DocumentBuilder {
public:
    // `fileSize`: the size of the file read.
    DocumentBuilder(Document& doc, const LoadOptions& options, std::size_t fileSize)
        : doc_(doc), options_(options) {
        doc_.ExpectSize(fileSize);
    }
    DocumentBuilder(const DocumentBuilder&) = delete;
    DocumentBuilder& operator=(const DocumentBuilder&) = delete;
    // A load that fails ends here, before the document is destroyed.
    ~DocumentBuilder() { EndObserving(false); }

    Document& Doc() { return doc_; }
    FileInfo& Info() { return doc_.info_; }
    // A copy of a value in the Document, for AddTag.
    const char* StoreText(std::string_view text) { return doc_.StoreText(text); }

    // Takes the next tag, of a valid group code (the readers check it where they can name the
    // place): `value` as read, `stored` its copy from StoreText (or one stored before);
    // `highBytes`: `value` holds bytes beyond ASCII. The checks read `value`, which the reader
    // has just read, and not the copy, which may have been stored long before.
    void AddTag(int code, std::string_view value, const char* stored, bool highBytes,
                const Location& at, bool checkValue, std::uint8_t flags = 0) {
        switch (kValueChecks[static_cast<std::size_t>(code)]) {
            case ValueCheck::kNumber:
                if (checkValue && !IsPlainDecimal(value) && !ParseDouble(value)) {
                    Fail("group code " + std::to_string(code) + " needs a number, not \"" +
                             Shorten(value) + "\"",
                         at.Value());
                }
                break;
            case ValueCheck::kInteger:
                if (checkValue && !IsPlainInteger(value) && !ParseInteger(value)) {
                    Fail("group code " + std::to_string(code) + " needs an integer, not \"" +
                             Shorten(value) + "\"",
                         at.Value());
                }
                break;
            case ValueCheck::kText:
                if (highBytes) {
                    flags |= tagflag::kNonAscii;
                }
                break;
        }
        if (code != gc::kStructure && current_ != nullptr && state_ != State::kSectionName) {
            // Most tags: one more of the object being read, its fields written in place (a tag
            // put together on the stack and copied would be read back as a whole right after
            // its parts were written, which stalls).
            if (flags & tagflag::kNonAscii) {
                pending_.push_back({current_, static_cast<std::uint32_t>(scratch_.size())});
            }
            Tag& tag = scratch_.emplace_back();
            Document::SetText(tag, stored, value.size());
            tag.code = static_cast<std::int16_t>(code);
            tag.flags = flags;
            return;
        }
        Tag tag;
        Document::SetText(tag, stored, value.size());
        tag.code = static_cast<std::int16_t>(code);
        tag.flags = flags;
        if (code == gc::kStructure) {
            StartObject(tag, at);
        } else {
            AddToObject(tag, at);
        }
    }

    bool Done() const { return state_ == State::kEof; }

    // After the last tag: checks the end, decodes text and indexes the objects.
    void Finish(const Location& at) {
        if (state_ != State::kEof) {
            Fail("the file ends before EOF", at);
        }
        CloseObject();
        ReadFileProperties();
        DecodeText();
        IndexObjects();
        // Whatever was looked up while the tables were read is looked up again.
        doc_.NoteTableChange();
        EndObserving(true);
    }

private:
    enum class State {
        kTop,
        kSectionName,
        kHeader,
        kTables,
        kTable,
        kBlocks,
        kBlock,
        kOther,
        kEof
    };

    void CloseObject() {
        if (current_ == nullptr) {
            return;
        }
        current_->tags_.assign(scratch_.data(), scratch_.data() + scratch_.size());
        scratch_.clear();
        // An INSERT with attributes and every POLYLINE are followed by their sub-entities.
        if (current_->IsEntity() && !current_->IsSubEntity()) {
            const std::string_view type = TrimBlanks(current_->Type());
            expectSub_ = type == "POLYLINE" ||
                         (type == "INSERT" &&
                          current_->ReadInteger(gc::kInsertAttributesFollow).value_or(0) == 1);
            if (observer_ != nullptr && inEntities_) {
                HandOver({current_,
                          !expectSub_ && (pending_.empty() || pending_.back().first != current_)});
            }
        }
        current_ = nullptr;
    }

    // Passes entities read to the observer in runs of this many.
    static constexpr std::size_t kObservedRun = 4096;

    void HandOver(const ReadEntity& entity) {
        observed_.push_back(entity);
        if (observed_.size() == kObservedRun) {
            PassObserved();
        }
    }

    void PassObserved() {
        if (!observed_.empty()) {
            observer_->Read(doc_, observed_);
            observed_.clear();
        }
    }

    void EndObserving(bool complete) {
        if (observer_ == nullptr) {
            return;
        }
        if (complete) {
            PassObserved();
        }
        EntityObserver* const observer = std::exchange(observer_, nullptr);
        observer->Ended(doc_, complete);
    }

    Object& Open(const Tag& tag) {
        CloseObject();
        Object& o = doc_.NewObject();
        doc_.LinkBefore(o, nullptr);
        ++objects_;
        current_ = &o;
        if (tag.flags & tagflag::kNonAscii) {
            pending_.push_back({current_, 0});
        }
        scratch_.push_back(tag);
        return o;
    }

    // `type`: the tag's value without blanks.
    void OpenEntity(const Tag& tag, std::string_view type) {
        CloseObject();
        const bool sub = expectSub_;
        Object& o = Open(tag);
        o.flags_ |= Object::kEntity;
        if (sub && (type == "VERTEX" || type == "ATTRIB" || type == "SEQEND")) {
            o.flags_ |= Object::kSubEntity;
            if (type == "SEQEND") {
                expectSub_ = false;
            }
        } else {
            expectSub_ = false;
        }
    }

    [[noreturn]] void Unexpected(const Tag& tag, const char* where, const Location& at) {
        Fail("unexpected \"" + Shorten(tag.Value()) + "\" " + where, at);
    }

    static bool IsStructural(std::string_view v) {
        return v == "SECTION" || v == "ENDSEC" || v == "EOF" || v == "TABLE" || v == "ENDTAB" ||
               v == "BLOCK" || v == "ENDBLK";
    }

    void StartObject(const Tag& tag, const Location& at) {
        const std::string_view v = TrimBlanks(tag.Value());
        switch (state_) {
            case State::kTop:
                if (v == "SECTION") {
                    section_ = &Open(tag);
                    state_ = State::kSectionName;
                } else if (v == "EOF") {
                    Open(tag);
                    state_ = State::kEof;
                } else {
                    Unexpected(tag, "outside a section", at);
                }
                return;
            case State::kSectionName:
                Fail("SECTION without a name (group code 2)", at);
            case State::kHeader:
                if (v != "ENDSEC") {
                    Unexpected(tag, "in the HEADER section", at);
                }
                EndSection(tag);
                return;
            case State::kTables:
                if (v == "TABLE") {
                    table_ = &Open(tag);
                    state_ = State::kTable;
                } else if (v == "ENDSEC") {
                    EndSection(tag);
                } else {
                    Unexpected(tag, "in the TABLES section outside a table", at);
                }
                return;
            case State::kTable:
                if (v == "ENDTAB") {
                    Object& end = Open(tag);
                    const auto name = table_->ReadRaw(gc::kName);
                    if (!name) {
                        Fail("TABLE without a name (group code 2)", at);
                    }
                    doc_.tables_.push_back({std::string(TrimBlanks(*name)), table_, &end});
                    state_ = State::kTables;
                } else if (IsStructural(v)) {
                    Unexpected(tag, "in a table not closed by ENDTAB", at);
                } else {
                    Open(tag).flags_ |= Object::kTableEntry;
                }
                return;
            case State::kBlocks:
                if (v == "BLOCK") {
                    block_ = &Open(tag);
                    expectSub_ = false;
                    state_ = State::kBlock;
                } else if (v == "ENDSEC") {
                    EndSection(tag);
                } else {
                    Unexpected(tag, "in the BLOCKS section outside a block", at);
                }
                return;
            case State::kBlock:
                if (v == "ENDBLK") {
                    Object& end = Open(tag);
                    doc_.blocks_.push_back({block_, &end});
                    state_ = State::kBlocks;
                } else if (IsStructural(v)) {
                    Unexpected(tag, "in a block not closed by ENDBLK", at);
                } else {
                    OpenEntity(tag, v);
                }
                return;
            case State::kOther:
                if (v == "ENDSEC") {
                    EndSection(tag);
                } else if (v == "SECTION" || v == "EOF") {
                    Unexpected(tag, "in a section not closed by ENDSEC", at);
                } else if (inEntities_) {
                    OpenEntity(tag, v);
                } else {
                    Open(tag);
                }
                return;
            case State::kEof:
                return;
        }
    }

    void EndSection(const Tag& tag) {
        Object& end = Open(tag);
        if (inEntities_ && observer_ != nullptr) {
            PassObserved();
        }
        doc_.sections_.push_back({sectionName_, section_, &end});
        state_ = State::kTop;
        inEntities_ = false;
    }

    void AddToObject(const Tag& tag, const Location& at) {
        if (state_ == State::kSectionName) {
            if (tag.code != gc::kName) {
                Fail("SECTION without a name (group code 2)", at);
            }
            sectionName_ = std::string(TrimBlanks(tag.Value()));
            for (const auto& s : doc_.sections_) {
                if (s.name == sectionName_) {
                    Fail("second " + sectionName_ + " section", at);
                }
            }
            if (sectionName_ == "HEADER") {
                state_ = State::kHeader;
                doc_.header_ = section_;
            } else if (sectionName_ == "TABLES") {
                state_ = State::kTables;
            } else if (sectionName_ == "BLOCKS") {
                state_ = State::kBlocks;
            } else {
                state_ = State::kOther;
                inEntities_ = sectionName_ == "ENTITIES";
            }
        } else if (current_ == nullptr) {
            // Only comments may come before the first section.
            if (tag.code != gc::kComment) {
                Fail("a DXF file begins with \"0 SECTION\"", at);
            }
            Object& prologue = doc_.NewObject();
            doc_.LinkBefore(prologue, nullptr);
            ++objects_;
            current_ = &prologue;
        }
        if (tag.flags & tagflag::kNonAscii) {
            pending_.push_back({current_, static_cast<std::uint32_t>(scratch_.size())});
        }
        scratch_.push_back(tag);
    }

    void ReadFileProperties() {
        FileInfo& info = doc_.info_;
        if (auto v = doc_.ReadHeaderVar("$ACADVER")) {
            if (const std::string* s = std::get_if<std::string>(&*v)) {
                info.version = *s;
                int release = 0;
                const std::string_view t = TrimBlanks(*s);
                if (t.size() > 2 && (t[0] == 'A' || t[0] == 'a') && (t[1] == 'C' || t[1] == 'c')) {
                    std::from_chars(t.data() + 2, t.data() + t.size(), release);
                }
                info.release = std::max(release, 1009);
            }
        }
        if (auto v = doc_.ReadHeaderVar("$DWGCODEPAGE")) {
            if (const std::string* s = std::get_if<std::string>(&*v)) {
                info.codepage = IconvNameOfCodepage(*s);
                info.codepageDeclared = true;
            }
        }
        if (!info.codepageDeclared) {
            info.codepage = IconvNameOfCodepage(options_.assumedCodepage);
        }
        bool handles = doc_.ReadHeaderVar("$HANDSEED").has_value();
        if (auto v = doc_.ReadHeaderVar("$HANDLING")) {
            if (const std::int64_t* n = std::get_if<std::int64_t>(&*v); n != nullptr && *n != 0) {
                handles = true;
            }
        }
        doc_.handlesInFile_ = handles;
    }

    std::string_view RawOf(const std::pair<Object*, std::uint32_t>& p) const {
        return p.first->tags_[p.second].Value();
    }

    bool AllDecode(CodepageConverter& converter) const {
        for (const auto& p : pending_) {
            if (!converter.Decode(RawOf(p))) {
                return false;
            }
        }
        return true;
    }

    void DecodeText() {
        if (pending_.empty()) {
            return;
        }
        FileInfo& info = doc_.info_;
        if (doc_.IsUtf8()) {
            for (const auto& p : pending_) {
                Tag& tag = p.first->tags_[p.second];
                if (!IsValidUtf8(tag.Value())) {
                    const std::string decoded = DecodeWithByteEscapes(tag.Value(), nullptr);
                    Document::SetText(tag, doc_.StoreText(decoded), decoded.size());
                    tag.flags |= tagflag::kByteEscapes;
                }
            }
            return;
        }
        auto converter = std::make_unique<CodepageConverter>(info.codepage);
        if (!info.codepageDeclared && info.codepage != "CP932" && !AllDecode(*converter)) {
            auto cp932 = std::make_unique<CodepageConverter>("CP932");
            if (AllDecode(*cp932)) {
                converter = std::move(cp932);
                info.codepage = "CP932";
            }
        }
        for (const auto& p : pending_) {
            Tag& tag = p.first->tags_[p.second];
            std::string decoded;
            if (auto d = converter->Decode(tag.Value());
                d && WrittenBackAsRead(*converter, tag.Value(), *d)) {
                decoded = std::move(*d);
            } else {
                decoded = DecodeWithByteEscapes(tag.Value(), converter.get());
                tag.flags |= tagflag::kByteEscapes;
            }
            Document::SetText(tag, doc_.StoreText(decoded), decoded.size());
        }
    }

    // Handle of an object of type `type` (without blanks): code 5 (105 for DIMSTYLE, or 5 where
    // a writer used that) before its first subclass marker.
    static std::optional<std::uint64_t> HandleOf(const Object& o, std::string_view type) {
        const bool dimStyle = type == "DIMSTYLE";
        const auto& tags = o.tags_;
        std::optional<std::size_t> found;
        for (std::size_t i = 1; i < tags.size(); ++i) {
            const int c = tags[i].code;
            if (c == gc::kSubclass || c == gc::kXDataApplication || c == gc::kEmbeddedObject) {
                break;
            }
            if (c == (dimStyle ? gc::kDimStyleHandle : gc::kHandle)) {
                found = i;
                break;
            }
            if (dimStyle && c == gc::kHandle && !found) {
                found = i;
            }
        }
        if (!found) {
            return std::nullopt;
        }
        const auto h = ParseHandle(tags[*found].Value());
        return (h && *h != 0) ? h : std::nullopt;
    }

    void IndexObjects() {
        std::uint64_t maxHandle = 0;
        doc_.byId_.Reserve(objects_);
        std::vector<Object*> withoutId;
        for (Object* o = doc_.head_; o != nullptr; o = o->next_) {
            const std::string_view type = TrimBlanks(o->Type());
            if (type.empty() || type == "SECTION" || type == "ENDSEC" || type == "EOF") {
                continue;
            }
            const auto h = HandleOf(*o, type);
            if (h && doc_.byId_.Insert(*h, o)) {
                o->id_ = *h;
                o->flags_ |= Object::kIdIsHandle;
                maxHandle = std::max(maxHandle, *h);
            } else if (o->IsEntity()) {
                withoutId.push_back(o);
            }
        }
        // New handles start above every handle in use and at $HANDSEED at the least; at the
        // largest handle there is no room for new ones (the seed would have to pass it).
        std::uint64_t next = maxHandle + (maxHandle < std::numeric_limits<std::uint64_t>::max());
        if (auto v = doc_.ReadHeaderVar("$HANDSEED")) {
            if (const std::string* s = std::get_if<std::string>(&*v)) {
                next = std::max(next, ParseHandle(*s).value_or(0));
            }
        }
        doc_.nextId_ = std::max<std::uint64_t>(next, 1);
        // Entities without a handle (R12 files without handles, duplicates) get ids that new
        // handles never meet; these ids are never written.
        for (Object* o : withoutId) {
            o->id_ = doc_.InternalId();
            doc_.byId_.Insert(o->id_, o);
        }
        MarkPaperSpace();
    }

    void MarkPaperSpace() {
        const Document::SectionRef* entities = doc_.FindSection("ENTITIES");
        if (entities == nullptr) {
            return;
        }
        std::vector<std::uint64_t> paperRecords;
        for (Object* r : doc_.TableEntries("BLOCK_RECORD")) {
            const std::string name = Document::EntryName(*r);
            if (name.size() >= 12 && EqualsIgnoreCase(name.substr(0, 12), "*Paper_Space") &&
                r->HasHandle()) {
                paperRecords.push_back(r->Id());
            }
        }
        for (Object* o = entities->begin->next_; o != nullptr && o != entities->end; o = o->next_) {
            if (o->IsSubEntity()) {
                continue;
            }
            bool paper = o->ReadInteger(gc::kPaperSpace).value_or(0) == 1;
            if (!paper && !paperRecords.empty()) {
                if (auto owner = o->ReadRaw(gc::kOwner)) {
                    const auto h = ParseHandle(*owner);
                    paper = h && std::find(paperRecords.begin(), paperRecords.end(), *h) !=
                                     paperRecords.end();
                }
            }
            if (paper) {
                o->flags_ |= Object::kPaperSpace;
                doc_.readPaperSpace_ = true;
            }
        }
    }

    Document& doc_;
    const LoadOptions& options_;
    State state_ = State::kTop;
    Object* current_ = nullptr;
    Object* section_ = nullptr;
    Object* table_ = nullptr;
    Object* block_ = nullptr;
    std::string sectionName_;
    bool inEntities_ = false;
    bool expectSub_ = false;
    // Objects made so far.
    std::size_t objects_ = 0;
    std::vector<Tag> scratch_;
    std::vector<std::pair<Object*, std::uint32_t>> pending_;
    EntityObserver* observer_ = options_.observer;
    // Entities read and not yet passed to the observer.
    std::vector<ReadEntity> observed_;
};

}  // namespace detail

namespace {

// Group code line: blanks, decimal digits, blanks (and the CR of a CRLF line end).
bool ParseCodeLine(const char* p, const char* end, int& code, int& indent) {
    const char* const start = p;
    while (p < end && (*p == ' ' || *p == '\t')) {
        ++p;
    }
    indent = static_cast<int>(p - start);
    while (end > p && (end[-1] == '\r' || end[-1] == ' ' || end[-1] == '\t')) {
        --end;
    }
    if (p == end || end - p > 6) {
        return false;
    }
    // An optional minus and decimal digits, as std::from_chars reads an int.
    const bool negative = *p == '-';
    const char* d = p + (negative ? 1 : 0);
    if (d == end) {
        return false;
    }
    int value = 0;
    for (; d < end; ++d) {
        if (*d < '0' || *d > '9') {
            return false;
        }
        value = value * 10 + (*d - '0');
    }
    code = negative ? -value : value;
    return true;
}

// The usual group code line, read in one pass: spaces, 1 to 6 decimal digits, LF or CR LF. On
// success `nl` is its line feed; any other line is left to memchr and ParseCodeLine.
bool ParsePlainCodeLine(const char* p, const char* end, int& code, int& indent, const char*& nl) {
    const char* const start = p;
    while (p < end && *p == ' ') {
        ++p;
    }
    const char* const digits = p;
    int value = 0;
    while (p < end && *p >= '0' && *p <= '9' && p - digits < 6) {
        value = value * 10 + (*p - '0');
        ++p;
    }
    if (p == digits || p == end) {
        return false;
    }
    if (*p == '\r' && p + 1 < end) {
        ++p;
    }
    if (*p != '\n') {
        return false;
    }
    code = value;
    indent = static_cast<int>(digits - start);
    nl = p;
    return true;
}

// ASCII DXF, read in pieces: each call takes the whole tags (group code line and value line) of
// the bytes given and leaves a tag cut off at their end for the next call.
class AsciiReader {
public:
    // Values are copied into the Document: the bytes given need not outlive the call.
    explicit AsciiReader(detail::DocumentBuilder& builder)
        : builder_(builder), info_(builder.Info()) {}

    // Reads the tags in [p, end); `last`: no bytes follow. Returns where reading stopped: at a
    // tag cut off at `end`, or after the EOF tag (Done()), whose line end is noted.
    const char* Read(const char* p, const char* end, bool last) {
        while (p < end) {
            const char* const tagStart = p;
            int code = 0;
            int indent = 0;
            const char* nl = nullptr;
            const bool plain = ParsePlainCodeLine(p, end, code, indent, nl);
            if (!plain) {
                nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
                if (nl == nullptr && !last) {
                    return tagStart;
                }
            }
            if (first_) {
                info_.crlf = nl != nullptr && nl > p && nl[-1] == '\r';
                first_ = false;
            }
            const char* codeEnd = nl != nullptr ? nl : end;
            if (!plain && !ParseCodeLine(p, codeEnd, code, indent)) {
                Fail("invalid group code \"" + Shorten(std::string_view(p, codeEnd - p)) + "\"",
                     at_);
            }
            if (!IsValidGroupCode(code)) {
                Fail("invalid group code " + std::to_string(code), at_);
            }
            if (nl == nullptr || nl + 1 == end) {
                if (!last) {
                    return tagStart;
                }
                Fail("the file ends after a group code", at_);
            }
            p = nl + 1;
            bool highBytes = false;
            nl = FindLineEnd(p, end, highBytes);
            if (nl == nullptr && !last) {
                return tagStart;
            }
            const char* valueEnd = nl != nullptr ? nl : end;
            std::uint8_t lineEnds =
                codeEnd > tagStart && codeEnd[-1] == '\r' ? tagflag::kCodeCrLf : 0;
            if (valueEnd > p && valueEnd[-1] == '\r') {
                --valueEnd;
                lineEnds |= tagflag::kValueCrLf;
            }
            if (!layoutKnown_ && code < 100) {
                // "  0" or "0": the layout of the file's short group codes.
                info_.alignedCodes = indent > 0;
                layoutKnown_ = true;
            }
            const auto layout = static_cast<std::uint8_t>(
                (std::min(indent + 1, 15) << tagflag::kCodeIndentShift) | lineEnds);
            const std::string_view value(p, static_cast<std::size_t>(valueEnd - p));
            builder_.AddTag(code, value, Keep(code, value, end), highBytes, at_, true, layout);
            p = nl != nullptr ? nl + 1 : end;
            if (builder_.Done()) {
                info_.finalLineEnd = nl != nullptr;
                return p;
            }
            at_.line += 2;
        }
        return p;
    }

    bool Done() const { return builder_.Done(); }
    // After the last bytes: the bytes after the EOF tag, then the end checks.
    void Finish(std::string trailer) {
        info_.trailer = std::move(trailer);
        builder_.Finish(at_);
    }

private:
    // A copy of `value` of group code `code` in the Document. Short values repeat a great deal
    // (subclass markers, types, layers, owners, zeros): one seen lately is shared instead of
    // copied again. Values are never changed in place, so tags may share their text. An
    // object's own handle is never met again: it would only push a value that repeats out of
    // the table.
    // `end`: the end of the bytes read, which may be read up to.
    const char* Keep(int code, std::string_view value, const char* end) {
        const std::size_t n = value.size();
        if (n == 0 || n > kShortValue || code == gc::kHandle || code == gc::kDimStyleHandle) {
            return builder_.StoreText(value);
        }
        // The first and the last 8 bytes (zero-padded when shorter) and the size tell the value.
        Recent key{0, 0, static_cast<std::uint32_t>(n), nullptr};
        if (n >= 8) {
            std::memcpy(&key.head, value.data(), 8);
            std::memcpy(&key.tail, value.data() + n - 8, 8);
        } else if (std::endian::native == std::endian::little && end - value.data() >= 8) {
            // The bytes after the value are read and dropped: a copy of n bytes would be a
            // call, and reading its bytes back as one word would stall.
            std::memcpy(&key.head, value.data(), 8);
            key.head &= (std::uint64_t{1} << (8 * n)) - 1;
        } else {
            std::memcpy(&key.head, value.data(), n);
        }
        const std::uint64_t h =
            (key.head * 0x9E3779B97F4A7C15u) ^ (key.tail * 0xC2B2AE3D27D4EB4Fu) ^ n;
        Recent& seen = recent_[(h * 0x9E3779B97F4A7C15u) >> (64 - kRecentBits)];
        if (seen.text == nullptr || seen.head != key.head || seen.tail != key.tail ||
            seen.size != key.size) {
            key.text = builder_.StoreText(value);
            seen = key;
        }
        return seen.text;
    }

    struct Recent {
        std::uint64_t head;
        std::uint64_t tail;
        std::uint32_t size;
        const char* text;
    };

    static constexpr std::size_t kShortValue = 16;
    static constexpr int kRecentBits = 12;

    detail::DocumentBuilder& builder_;
    FileInfo& info_;
    std::vector<Recent> recent_ = std::vector<Recent>(std::size_t{1} << kRecentBits);
    Location at_{1, 0};
    bool first_ = true;
    bool layoutKnown_ = false;
};

void ReadAscii(detail::DocumentBuilder& builder, const std::string& input, std::size_t start) {
    AsciiReader reader(builder);
    const char* const end = input.data() + input.size();
    const char* p = reader.Read(input.data() + start, end, true);
    reader.Finish(reader.Done() ? std::string(p, end) : std::string());
}

template <class T>
T Load(const char* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Binary DXF: a sentinel, then group codes (one byte in R12 with 255 announcing a two-byte
// code, else two bytes) and values by type, little-endian.
void ReadBinary(detail::DocumentBuilder& builder, const std::string& input, FileInfo& info) {
    info.format = FileInfo::Format::kBinary;
    const std::size_t size = input.size();
    const char* data = input.data();
    // Older releases use one-byte group codes; their $ACADVER value follows a one-byte code.
    bool r12 = false;
    const std::size_t probe = input.find("$ACADVER", kBinarySentinel.size());
    if (probe != std::string::npos && probe < 1024) {
        const std::size_t v = probe + 9;
        if (v + 1 < size && data[v] == 1 && data[v + 1] == 'A') {
            r12 = true;
        }
    }
    info.binaryShortCodes = r12;
    std::size_t pos = kBinarySentinel.size();
    char number[40];
    while (pos < size) {
        Location at{0, pos};
        int code = 0;
        if (r12) {
            code = static_cast<unsigned char>(data[pos++]);
            if (code == 255) {
                if (pos + 2 > size) {
                    Fail("the file ends inside a group code", at);
                }
                code = Load<std::uint16_t>(data + pos);
                pos += 2;
            }
        } else {
            if (pos + 2 > size) {
                Fail("the file ends inside a group code", at);
            }
            code = Load<std::uint16_t>(data + pos);
            pos += 2;
        }
        if (!IsValidGroupCode(code)) {
            Fail("invalid group code " + std::to_string(code), at);
        }
        auto need = [&](std::size_t n) {
            if (n > size - pos) {
                Fail("the file ends inside a value of group code " + std::to_string(code), at);
            }
        };
        auto number_tag = [&](auto value) {
            const auto [end, ec] = std::to_chars(number, number + sizeof number, value);
            const std::string_view text(number, static_cast<std::size_t>(end - number));
            builder.AddTag(code, text, builder.StoreText(text), false, at, false);
        };
        switch (TypeOfCode(code)) {
            case ValueType::kDouble: {
                need(8);
                const double v = Load<double>(data + pos);
                pos += 8;
                if (!std::isfinite(v)) {
                    Fail(
                        "group code " + std::to_string(code) + " holds a number that is not finite",
                        at);
                }
                const std::string text = FormatDouble(v);
                builder.AddTag(code, text, builder.StoreText(text), false, at, false);
                break;
            }
            case ValueType::kInt16:
                need(2);
                number_tag(Load<std::int16_t>(data + pos));
                pos += 2;
                break;
            case ValueType::kInt32:
                need(4);
                number_tag(Load<std::int32_t>(data + pos));
                pos += 4;
                break;
            case ValueType::kInt64:
                need(8);
                number_tag(Load<std::int64_t>(data + pos));
                pos += 8;
                break;
            case ValueType::kBool:
                need(1);
                number_tag(static_cast<int>(static_cast<unsigned char>(data[pos])));
                pos += 1;
                break;
            case ValueType::kBinary: {
                need(1);
                const std::size_t n = static_cast<unsigned char>(data[pos++]);
                need(n);
                static const char kHex[] = "0123456789ABCDEF";
                std::string hex;
                hex.reserve(2 * n);
                for (std::size_t i = 0; i < n; ++i) {
                    const auto b = static_cast<unsigned char>(data[pos + i]);
                    hex += kHex[b >> 4];
                    hex += kHex[b & 0xF];
                }
                pos += n;
                builder.AddTag(code, hex, builder.StoreText(hex), false, at, false);
                break;
            }
            default: {
                const void* nul = std::memchr(data + pos, 0, size - pos);
                if (nul == nullptr) {
                    Fail("the file ends inside a text of group code " + std::to_string(code), at);
                }
                const std::size_t n = static_cast<const char*>(nul) - (data + pos);
                const std::string_view text(data + pos, n);
                builder.AddTag(code, text, builder.StoreText(text), HasHighByte(text.data(), n), at,
                               false);
                pos += n + 1;
                break;
            }
        }
        if (builder.Done()) {
            info.trailer.assign(data + pos, size - pos);
            builder.Finish(at);
            return;
        }
    }
    builder.Finish(Location{0, pos});
}

}  // namespace

std::unique_ptr<Document> ReadDxf(std::string bytes, const LoadOptions& options) {
    if (bytes.size() > kMaxDxfSize) {
        throw ReadError("the file is larger than " + std::to_string(kMaxDxfSize) + " bytes", 0);
    }
    auto doc = std::make_unique<Document>();
    detail::DocumentBuilder builder(*doc, options, bytes.size());
    // Values are copied into the Document, which does not keep the bytes.
    std::string& input = bytes;
    if (input.compare(0, kBinarySentinel.size(), kBinarySentinel) == 0) {
        ReadBinary(builder, input, builder.Info());
    } else {
        std::size_t start = 0;
        if (input.compare(0, kUtf8Bom.size(), kUtf8Bom) == 0) {
            builder.Info().byteOrderMark = true;
            start = kUtf8Bom.size();
        }
        // Lines ended by CR alone (files of old Macintosh programs) are read as other readers
        // with universal line ends read them; such a drawing is saved with LF.
        if (input.find('\n', start) == std::string::npos &&
            input.find('\r', start) != std::string::npos) {
            std::replace(input.begin() + static_cast<std::ptrdiff_t>(start), input.end(), '\r',
                         '\n');
        }
        ReadAscii(builder, input, start);
    }
    return doc;
}

namespace {

// The path in UTF-8, for messages.
std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Opens for reading by the path's native name (UTF-16 on Windows, where the narrow functions
// would take the ANSI code page).
std::FILE* OpenForReading(const std::filesystem::path& path) {
#ifdef _WIN32
    return _wfopen(path.c_str(), L"rb");
#else
    return std::fopen(path.c_str(), "rb");
#endif
}

// Allocates the buffer a file of `size` bytes is read into, with huge pages: reading a 32 MB
// drawing otherwise costs some 8 000 page faults, which took as long as parsing it.
void ReserveInputBuffer(std::string& bytes, std::size_t size) {
    bytes.reserve(size);
    base::AdviseHugePages(bytes.data(), bytes.capacity());
}

// Reading a file: an open file closed on every way out, read in pieces.
class FileInput {
public:
    FileInput(std::FILE* file, const std::filesystem::path& path) : file_(file), path_(path) {}
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;
    ~FileInput() { std::fclose(file_); }

    // Reads up to `size` bytes into `dst`; fewer only at the end of the file.
    std::size_t Read(char* dst, std::size_t size) {
        const std::size_t got = std::fread(dst, 1, size, file_);
        if (std::ferror(file_) != 0) {
            throw std::system_error(EIO, std::generic_category(), "cannot read " + PathText(path_));
        }
        return got;
    }

    // Appends the rest of the file to `bytes`, filling its capacity first.
    void ReadRest(std::string& bytes) {
        for (;;) {
            const std::size_t old = bytes.size();
            const std::size_t room = bytes.capacity() - old;
            std::size_t got = 0;
            if (room == 0) {
                char more[4096];
                got = Read(more, sizeof more);
                bytes.append(more, got);
            } else {
                bytes.resize(bytes.capacity());
                got = Read(bytes.data() + old, room);
                bytes.resize(old + got);
            }
            if (bytes.size() > kMaxDxfSize) {
                throw ReadError(
                    PathText(path_) + " is larger than " + std::to_string(kMaxDxfSize) + " bytes",
                    0);
            }
            if (got == 0 || (room > 0 && got < room)) {
                return;
            }
        }
    }

    // The size of the pieces an ASCII file is read in.
    // Small: the buffer is faulted in page by page, and pages of 4 KiB cost a fault each.
    static constexpr std::size_t kPiece = std::size_t{64} << 10;

private:
    std::FILE* file_;
    const std::filesystem::path& path_;
};

// An ASCII file is read in pieces and its values are copied into the Document, so that the
// file's bytes are never held whole: a drawing then needs some half of its file size less
// memory. `head` holds the file's first bytes (a whole piece unless the file is shorter);
// `last`: it holds all of them.
std::unique_ptr<Document> ReadAsciiPieces(FileInput& file, std::size_t fileSize, std::string head,
                                          bool last, const LoadOptions& options) {
    auto doc = std::make_unique<Document>();
    detail::DocumentBuilder builder(*doc, options, fileSize);
    AsciiReader reader(builder);
    std::string& buffer = head;
    std::size_t start = 0;
    if (buffer.compare(0, kUtf8Bom.size(), kUtf8Bom) == 0) {
        builder.Info().byteOrderMark = true;
        start = kUtf8Bom.size();
    }
    std::size_t filled = buffer.size();
    for (;;) {
        const char* const begin = buffer.data();
        const char* const stop = reader.Read(begin + start, begin + filled, last);
        if (reader.Done()) {
            std::string trailer(stop, begin + filled);
            if (!last) {
                file.ReadRest(trailer);
            }
            reader.Finish(std::move(trailer));
            return doc;
        }
        if (last) {
            reader.Finish({});
            return doc;
        }
        // The cut-off tag moves to the front; a tag longer than the buffer makes it grow.
        const auto kept = static_cast<std::size_t>(begin + filled - stop);
        std::memmove(buffer.data(), stop, kept);
        if (kept == buffer.size()) {
            buffer.resize(2 * buffer.size());
        }
        const std::size_t want = buffer.size() - kept;
        const std::size_t got = file.Read(buffer.data() + kept, want);
        filled = kept + got;
        last = got < want;
        start = 0;
    }
}

}  // namespace

std::unique_ptr<Document> LoadDxfFile(const std::filesystem::path& path,
                                      const LoadOptions& options) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) {
        throw std::system_error(ec, "cannot read " + PathText(path));
    }
    if (size > kMaxDxfSize) {
        throw ReadError(
            PathText(path) + " is larger than " + std::to_string(kMaxDxfSize) + " bytes", 0);
    }
    std::FILE* f = OpenForReading(path);
    if (f == nullptr) {
        throw std::system_error(errno, std::generic_category(), "cannot open " + PathText(path));
    }
    FileInput file(f, path);
    std::string head(FileInput::kPiece, '\0');
    head.resize(file.Read(head.data(), head.size()));
    const bool last = head.size() < FileInput::kPiece;
    // Binary files, and files whose first piece holds no line feed (lines ended by CR alone, or
    // no DXF at all), are read whole.
    if (head.compare(0, kBinarySentinel.size(), kBinarySentinel) == 0 ||
        head.find('\n') == std::string::npos) {
        std::string bytes;
        ReserveInputBuffer(bytes, std::max(static_cast<std::size_t>(size), head.size()));
        bytes.append(head);
        head = std::string();
        if (!last) {
            file.ReadRest(bytes);
        }
        return ReadDxf(std::move(bytes), options);
    }
    return ReadAsciiPieces(file, static_cast<std::size_t>(size), std::move(head), last, options);
}

}  // namespace velmo::dxf
