#pragma once

// The drawing of the embedded host, kept at the level of DXF tags.
//
// A Document is the file's objects in file order: every section marker, header, table head and
// entry, block begin and end, entity and object is an Object holding its tags (group code and
// value text, exactly as read, decoded to UTF-8). Nothing is parsed into fields; the typed
// accessors (here and in DxfEntities.h) find the tags they need and rewrite them in place, so
// that whatever the tool does not touch is written back unchanged. Loading and saving are in
// DxfReader.h and DxfWriter.h.
//
// Objects never move in memory and stay valid as long as their Document; a deleted object is
// unlinked from the file order and forgotten by the id index but its memory stays (an iterator
// standing on it still finds the objects after it). Value texts (Tag::Value) stay valid as long
// as the Document too; the span of an object's tags (Object::Tags) only until the object is
// changed. A Document belongs to one thread at a time.
//
// Memory: objects, their tag arrays, the value texts and the index of ids live in the Document's
// arena, a few large blocks given up with the Document (the largest are kept for the next
// Document of the process), so that loading makes a handful of allocations instead of one per
// object.

#include "base/Pages.h"
#include "dxf/DxfCodes.h"
#include "dxf/HandleIndex.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmo::dxf {

// World coordinates x, y, z.
using Point3 = std::array<double, 3>;

// A malformed file: names the line (1-based; for binary DXF the byte offset is in the text and
// Line() is 0).
class ReadError : public std::runtime_error {
public:
    ReadError(const std::string& message, std::size_t line);
    std::size_t Line() const { return line_; }

private:
    std::size_t line_;
};

// A drawing whose handles are used up: a new object would need a handle above the largest one
// a DXF file can hold (FFFFFFFFFFFFFFFF, which $HANDSEED must stay above). Nothing of the
// object that needed it was added.
class HandlesUsedUp : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// One group code and its value text (UTF-8), in 12 bytes: a large drawing holds millions of
// tags, and the memory they take is most of what loading it costs.
#pragma pack(push, 4)
struct Tag {
    // Stored by the Document; a text of kLongText bytes or more has its size in the 4 bytes
    // before it.
    const char* text = nullptr;
    std::int16_t code = 0;
    std::uint8_t flags = 0;
    // The size of the text, or kLongText.
    std::uint8_t shortSize = 0;

    static constexpr std::uint8_t kLongText = 0xFF;

    std::size_t Size() const {
        if (shortSize != kLongText) {
            return shortSize;
        }
        std::uint32_t size = 0;
        std::memcpy(&size, text - sizeof size, sizeof size);
        return size;
    }
    std::string_view Value() const { return {text, Size()}; }
};
#pragma pack(pop)
static_assert(sizeof(Tag) == 12);

namespace tagflag {
// The value holds bytes beyond ASCII.
inline constexpr std::uint8_t kNonAscii = 1;
// Some bytes of the line did not decode in the file's encoding; each such byte b stands in the
// value as U+F700+b and is written back as the byte itself.
inline constexpr std::uint8_t kByteEscapes = 2;
// Bits 4-7: for a tag read from an ASCII file, 1 + the number of blanks before its group code
// (the writer repeats them); 0 for new tags, written in the file's usual layout.
inline constexpr int kCodeIndentShift = 4;
inline constexpr std::uint8_t kCodeIndentMask = 0xF0;
// For a tag read from an ASCII file: its group code line, or its value line, ended in CR LF
// (else LF). A value keeps any CR before that line end.
inline constexpr std::uint8_t kCodeCrLf = 4;
inline constexpr std::uint8_t kValueCrLf = 8;
// The bits that describe how the tag was laid out in the file.
inline constexpr std::uint8_t kLayoutMask = kCodeIndentMask | kCodeCrLf | kValueCrLf;
}  // namespace tagflag

// A typed value: header variables and extended-data items.
using Value = std::variant<std::string, std::int64_t, double, Point3>;

// One item of extended data: its group code (1000, 1002-1005, 1010-1013, 1040-1042, 1070,
// 1071) and its value: text for 1000-1005, a point for 1010-1013, a double for 1040-1042 and
// an integer for 1070 and 1071.
struct XDataItem {
    int code = gc::kXDataString;
    Value value;

    bool operator==(const XDataItem&) const = default;
};

class Document;

namespace detail {
class DocumentBuilder;

// The tags of one object: an array in its Document's arena, with the part of std::vector's
// interface the document's code uses. A list that outgrows its array moves to a larger one; the
// old array goes to the Document's free arrays for the next list that needs one of its size.
class TagList {
public:
    explicit TagList(Document& doc) : doc_(&doc) {}
    TagList(const TagList&) = delete;
    TagList& operator=(const TagList&) = delete;

    Document& Doc() const { return *doc_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Tag* begin() { return data_; }
    Tag* end() { return data_ + size_; }
    const Tag* begin() const { return data_; }
    const Tag* end() const { return data_ + size_; }
    const Tag* data() const { return data_; }
    Tag& operator[](std::size_t i) { return data_[i]; }
    const Tag& operator[](std::size_t i) const { return data_[i]; }
    Tag& at(std::size_t i);
    const Tag& at(std::size_t i) const;
    Tag& front() { return data_[0]; }
    const Tag& front() const { return data_[0]; }
    Tag& back() { return data_[size_ - 1]; }
    const Tag& back() const { return data_[size_ - 1]; }

    // Room for `count` tags, so that a list built tag by tag does not move; a list that moves
    // for it gets an array of just that size unless a free one will do.
    void reserve(std::size_t count) { Grow(count, true); }
    // `tag` may be one of this list's.
    void push_back(Tag tag);
    Tag* insert(const Tag* pos, Tag tag) { return insert(pos, &tag, &tag + 1); }
    // `first` to `last` must not lie in this list.
    Tag* insert(const Tag* pos, const Tag* first, const Tag* last);
    Tag* erase(const Tag* first, const Tag* last);
    // Replaces the tags by `first` to `last` in an array of just their size.
    void assign(const Tag* first, const Tag* last);

private:
    void Grow(std::size_t needed, bool exact = false);

    Tag* data_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;
    Document* doc_;
};
}  // namespace detail

class Object {
    struct PassKey {
        explicit PassKey() = default;
    };

public:
    Object(Document& doc, PassKey);
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // The value of the leading group-0 tag ("LINE", "SECTION", …); empty for the comments that
    // precede the first section.
    std::string_view Type() const;
    // The handle; for an entity without one (R12 files without handles, a duplicate handle) an
    // id of this Document that is never written; 0 for other objects without a handle.
    std::uint64_t Id() const { return id_; }
    // True when Id() is the handle written in the file.
    bool HasHandle() const { return (flags_ & kIdIsHandle) != 0; }
    Document& Doc() const { return tags_.Doc(); }

    // Valid until the object is changed.
    std::span<const Tag> Tags() const { return {tags_.data(), tags_.size()}; }
    std::string_view ValueAt(std::size_t i) const { return tags_.at(i).Value(); }

    // Neighbours in file order (nullptr at either end).
    Object* Next() const { return next_; }
    Object* Prev() const { return prev_; }

    // VERTEX, ATTRIB and SEQEND that belong to the POLYLINE or INSERT before them.
    bool IsSubEntity() const { return (flags_ & kSubEntity) != 0; }
    // An entity of the ENTITIES section that lies in paper space (67 = 1 or owned by a
    // *Paper_Space block record), as loaded; new entities lie in model space.
    bool IsPaperSpace() const { return (flags_ & kPaperSpace) != 0; }
    // An entity of the ENTITIES section or of a block definition (sub-entities included).
    bool IsEntity() const { return (flags_ & kEntity) != 0; }
    // Removed from the drawing (DeleteEntity, DeleteBlock).
    bool IsDeleted() const { return (flags_ & kDeleted) != 0; }
    // Made after Document::Mark() gave `mark` (loaded or created, deleted since or not).
    bool MadeSince(std::uint64_t mark) const { return serial_ >= mark; }
    // The how-manieth object of its document this is: no other object of the document has the
    // same number, and the numbers of its objects run from 0 to below Document::Mark().
    std::uint32_t Serial() const { return serial_; }

    // Index of the first extended-data (1001) or embedded-object (101) tag, or the tag count:
    // the end of the object's own data.
    std::size_t DataEnd() const;
    // Whether `tag` is such a tag. A reader that walks the data anyway stops at the first one,
    // instead of asking DataEnd first and walking the tags twice.
    static bool EndsData(const Tag& tag) {
        return tag.code == gc::kXDataApplication || tag.code == gc::kEmbeddedObject;
    }
    // Indexes of the tags of the object's own data, application-defined groups (102 "{…" to
    // "}") passed over.
    std::vector<std::size_t> DataIndexes() const;
    // Index of the first tag with `code` in the object's own data at or after `from`:
    // application-defined groups (102 "{…" to "}") are passed over.
    std::optional<std::size_t> FindData(int code, std::size_t from = 1) const;
    // Index of the `occurrence`-th (0-based) subclass marker 100 named `name`.
    std::optional<std::size_t> FindSubclass(std::string_view name, int occurrence = 0) const;

    // Typed reads of the first tag with `code` in the object's own data.
    std::optional<std::string_view> ReadRaw(int code) const;
    std::optional<double> ReadDouble(int code) const;
    std::optional<std::int64_t> ReadInteger(int code) const;
    // x from `code`, y from code+10, z from code+20 (0 when absent); nothing without x and y.
    std::optional<Point3> ReadPoint(int code) const;

    // Replaces the value text of tag `i`. `utf8` must be UTF-8 on one line, without NUL and
    // not ending in CR (std::invalid_argument otherwise).
    void SetValue(std::size_t i, std::string_view utf8);
    // Inserts a tag before index `pos`.
    void InsertTag(std::size_t pos, int code, std::string_view utf8);
    // Inserts a number before index `pos`, written as FormatDouble writes it.
    void InsertDouble(std::size_t pos, int code, double value);
    void EraseTags(std::size_t first, std::size_t count);

    // Writes the first tag with `code` of the object's data in place; when there is none, adds
    // it at the end of the `occurrence`-th subclass `subclass` (at the end of the data when the
    // object has no such subclass, as in R12 files).
    void WriteRaw(int code, std::string_view utf8, std::string_view subclass = {},
                  int occurrence = 0);
    void WriteDouble(int code, double value, std::string_view subclass = {}, int occurrence = 0);
    void WriteInteger(int code, std::int64_t value, std::string_view subclass = {},
                      int occurrence = 0);
    // Writes x, y and z with codes code, code+10 and code+20.
    void WritePoint(int code, const Point3& value, std::string_view subclass = {},
                    int occurrence = 0);

    // Index where a tag of the `occurrence`-th subclass `subclass` is added: after its last
    // tag. Without the subclass: a new marker is added at the end of the data when an earlier
    // occurrence exists (R13 and later), else the end of the data is used.
    std::size_t InsertionIndex(std::string_view subclass, int occurrence);

private:
    friend class Document;
    friend class detail::DocumentBuilder;

    static constexpr std::uint32_t kIdIsHandle = 1;
    static constexpr std::uint32_t kSubEntity = 2;
    static constexpr std::uint32_t kPaperSpace = 4;
    static constexpr std::uint32_t kEntity = 8;
    static constexpr std::uint32_t kDeleted = 16;
    // Lies between a TABLE and its ENDTAB: an entry whose tags, links and removal the
    // Document's table look-ups must see (Document::NoteTableChange).
    static constexpr std::uint32_t kTableEntry = 32;

    Tag MakeTag(int code, std::string_view utf8) const;
    // The same for a number, written as FormatDouble writes it. For a code that takes a double
    // that text needs none of MakeTag's checks: it is plain ASCII and reads back as a number.
    Tag MakeDoubleTag(int code, double value) const;
    // The handle tag (group code 5) of `handle`, as FormatHandle writes it: hexadecimal digits
    // need no checks either.
    Tag MakeHandleTag(std::uint64_t handle) const;
    // A tag of `text` itself, not of a stored copy: for a constant of the program (a literal),
    // which outlives every document; ASCII on one line.
    Tag MakeConstantTag(int code, std::string_view text) const;
    // Puts `tag` in place of tag `i`, which has the same code, keeping how `i` was laid out.
    void ReplaceTag(std::size_t i, Tag tag);
    // Called by every write of the object's tags: a table entry's write is a table change.
    void NoteWrite();
    // WriteRaw for a tag made already.
    void WriteTag(const Tag& tag, std::string_view subclass, int occurrence);

    detail::TagList tags_;
    Object* prev_ = nullptr;
    Object* next_ = nullptr;
    std::uint64_t id_ = 0;
    std::uint32_t flags_ = 0;
    // The how-manieth object of its Document this is (Document::Mark); fills the object's
    // padding.
    std::uint32_t serial_ = 0;
};

// A single-line text placed by its alignment point, as a new text stands once its layer,
// rotation, alignment and alignment point are written: the alignment (72, 73) is neither left
// (0, 0) nor placed by both points (aligned 3, fit 5), and `insertion` is where the baseline
// starts for that alignment.
struct PlacedText {
    std::string_view value;  // UTF-8 on one line
    std::string_view layer;  // the layer's name as its table entry spells it
    Point3 insertion{};
    Point3 alignmentPoint{};
    double height = 0.0;
    double rotationDegrees = 0.0;
    int horizontal = 0;
    int vertical = 0;
};

// Where new entities go: model space, or the block definition that begins with `block`
// (a BLOCK object).
struct Space {
    Object* block = nullptr;

    static Space Model() { return {}; }
    static Space Block(Object& blockBegin) { return {&blockBegin}; }
};

// Entities from `first` up to (not including) `last` in file order, without sub-entities
// (VERTEX, ATTRIB, SEQEND) and, for model space, without paper-space entities.
class EntityRange {
public:
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Object;
        using difference_type = std::ptrdiff_t;
        using pointer = Object*;
        using reference = Object&;

        Iterator() = default;
        Iterator(Object* cur, Object* last, bool skipPaper);
        Object& operator*() const { return *cur_; }
        Object* operator->() const { return cur_; }
        Iterator& operator++() {
            cur_ = cur_->Next();
            Settle();
            return *this;
        }
        Iterator operator++(int) {
            Iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const Iterator& other) const { return cur_ == other.cur_; }

    private:
        void Settle() {
            while (cur_ != nullptr && cur_ != last_ &&
                   (cur_->IsSubEntity() || (skipPaper_ && cur_->IsPaperSpace()))) {
                cur_ = cur_->Next();
            }
        }
        Object* cur_ = nullptr;
        Object* last_ = nullptr;
        bool skipPaper_ = false;
    };

    EntityRange() = default;
    EntityRange(Object* first, Object* last, bool skipPaper)
        : first_(first), last_(last), skipPaper_(skipPaper) {}
    Iterator begin() const { return Iterator(first_, last_, skipPaper_); }
    Iterator end() const { return Iterator(last_, last_, skipPaper_); }
    bool empty() const { return begin() == end(); }

private:
    Object* first_ = nullptr;
    Object* last_ = nullptr;
    bool skipPaper_ = false;
};

// How the file was written; saving writes it the same way.
struct FileInfo {
    enum class Format { kAscii, kBinary };
    Format format = Format::kAscii;
    bool crlf = false;                // line ends "\r\n" (else "\n")
    bool alignedCodes = true;         // group codes right-aligned in three columns ("  0")
    bool byteOrderMark = false;       // the file began with a UTF-8 byte order mark
    bool finalLineEnd = true;         // the EOF line ended with a line end
    bool binaryShortCodes = false;    // binary DXF with one-byte group codes (R12)
    std::string trailer;              // bytes after the EOF line, kept as they were
    std::string version;              // $ACADVER ("AC1015"); empty when the header lacks it
    int release = 1009;               // the number of `version`; 1009 (R12) when absent
    std::string codepage = "CP1252";  // iconv name of the text encoding before R2007
    bool codepageDeclared = false;    // the header names it ($DWGCODEPAGE)
};

class Document {
public:
    Document();
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    const FileInfo& Info() const { return info_; }
    std::string_view Version() const { return info_.version; }
    int Release() const { return info_.release; }
    // R12 and earlier: no subclass markers, owners, light-weight polylines or leaders.
    bool IsR12() const { return info_.release <= 1009; }
    // R2007 and later: UTF-8 text.
    bool IsUtf8() const { return info_.release >= 1021; }

    // The first object in file order.
    Object* First() const { return head_; }
    // The size of the file the document was read from, 0 for one made in memory.
    std::size_t ExpectedSize() const { return expectedSize_; }
    // Whether the ENTITIES section held entities of paper space when it was read: no entity
    // made since is (Object::IsPaperSpace).
    bool ReadPaperSpaceEntities() const { return readPaperSpace_; }
    // The document (a number no other document of the process has) and how many times an
    // object has been linked in or unlinked: a list of objects gathered by walking the drawing
    // holds while this stays the same.
    struct OrderStamp {
        std::uint64_t document = 0;
        std::uint64_t changes = 0;
        bool operator==(const OrderStamp&) const = default;
    };
    OrderStamp Order() const { return {documentSerial_, orderChanges_}; }
    // How many objects have been deleted since the document was made: a holder of object
    // pointers looks for deleted ones only when this has changed.
    std::uint64_t Deletions() const { return deletions_; }

    // ---- Ids and handles ----
    Object* FindById(std::uint64_t id) const;
    Object* FindByHandle(std::string_view hexHandle) const;
    // New objects get handles from $HANDSEED on, passing over the handles in use, and raise
    // $HANDSEED past them. When the handles left cannot hold every object one call adds, the
    // call throws HandlesUsedUp before it changes anything, and this stays true.
    bool RanOutOfHandles() const { return ranOutOfHandles_; }

    // ---- Header variables ($NAME, compared without regard to case) ----
    // Text values come with their \U+ escapes decoded; points are (x, y, z) with z 0 when the
    // file has none.
    std::optional<Value> ReadHeaderVar(std::string_view name) const;
    // Writes the variable in place, keeping its group codes (a 2D point stays 2D; an integer
    // variable takes only integral numbers). A new variable is added at the end of the header
    // with the group code the header normally has (or 1, 70, 40, 10 by the kind of the value);
    // a header section is created when the file has none. Throws std::invalid_argument for a
    // value that does not fit the variable.
    void WriteHeaderVar(std::string_view name, const Value& value);
    // Names of the header variables in file order.
    std::vector<std::string> HeaderVarNames() const;

    // ---- Tables ----
    // Entries of the table `table` ("LAYER", "BLOCK_RECORD", …) in definition order.
    std::vector<Object*> TableEntries(std::string_view table) const;
    // The entry named `name` (compared after escape decoding, without regard to case).
    Object* FindTableEntry(std::string_view table, std::string_view name) const;
    // The name of a table entry or block (tag 2), escapes decoded.
    static std::string EntryName(const Object& entry);
    Object* FindLayer(std::string_view name) const { return FindTableEntry("LAYER", name); }
    // The layer named `name`, created (color 7, continuous, on and thawed) when missing.
    Object& CreateLayer(std::string_view name);
    // The APPID entry of `application`, created when missing.
    Object& EnsureAppId(std::string_view application);

    // ---- Block definitions ----
    // BLOCK objects in file order.
    std::vector<Object*> BlockDefinitions() const;
    Object* FindBlock(std::string_view name) const;
    // The definition named `name` with base point `base`, created when missing (BLOCK and
    // ENDBLK, and for R13 and later its BLOCK_RECORD).
    Object& CreateBlock(std::string_view name, const Point3& base);
    // Removes a definition made of BLOCK `block`, its entities and ENDBLK, and its BLOCK_RECORD.
    void DeleteBlock(Object& block);
    // Entities of the definition that begins with `block`.
    EntityRange BlockEntities(const Object& block) const;

    // ---- Model space ----
    // Entities of model space in drawing order: those of the ENTITIES section that are not in
    // paper space.
    EntityRange ModelSpace() const;
    // The last entity of ModelSpace(), or nullptr.
    Object* LastModelSpaceEntity() const;
    // The entities of ModelSpace() made since Mark() gave `mark`, in drawing order. New
    // entities of model space always go at the end of the ENTITIES section, so these are found
    // from its end without a walk over the drawing.
    std::vector<Object*> ModelSpaceMadeSince(std::uint64_t mark) const;

    // ---- Marks ----
    // How many objects the document has made so far: the objects made from now on are those
    // whose MadeSince(mark) is true.
    std::uint64_t Mark() const { return objectsMade_; }

    // ---- New entities, on the current layer ($CLAYER, else "0") ----
    // Numbers must be finite (std::invalid_argument otherwise).
    Object& CreateLine(Space space, const Point3& start, const Point3& end);
    // A light-weight polyline through `vertices` (z of the first vertex is the elevation); in
    // an R12 drawing a POLYLINE with VERTEX and SEQEND. `bulges`, when given, holds one bulge
    // per vertex (42) for the segment that starts there; zeros are not written.
    Object& CreateLwPolyline(Space space, const std::vector<Point3>& vertices, bool closed,
                             const std::vector<double>& bulges = {});
    // A left-aligned single-line text at `point`.
    Object& CreateText(Space space, std::string_view text, const Point3& point, double height);
    Object& CreateCircle(Space space, const Point3& center, double radius);
    // The same circle on `layer` (a name as its table entry spells it) instead of the current
    // layer: the tags that CreateCircle and then the write of its layer leave.
    Object& CreateCircle(Space space, const Point3& center, double radius, std::string_view layer);
    // The text `text` describes, its tags written at once in the order that CreateText and the
    // writes of its layer, rotation, alignment point and alignment one after the other leave.
    Object& CreatePlacedText(Space space, const PlacedText& text);
    // A reference to the existing block `name` at `point`, scale 1, rotation 0.
    Object& CreateInsert(Space space, std::string_view name, const Point3& point);
    // A leader through `vertices` (at least 2), arrow at the first one. `arrowSize` overrides
    // the dimension style's arrow size (DIMASZ) when given. R12 has no leaders: there the
    // leader is a SOLID arrowhead (DIMASZ × DIMSCALE long, a third as wide) and one LINE per
    // segment; the last line is returned.
    Object& CreateLeader(Space space, const std::vector<Point3>& vertices,
                         std::optional<double> arrowSize);
    // A copy of `entity` (with its VERTEX/ATTRIB/SEQEND) in `space`: new handles and owner,
    // without application-defined groups (reactors, extension dictionary) and paper-space flag.
    Object& CopyEntity(const Object& entity, Space space);
    // Removes an entity with its sub-entities and its extension dictionary.
    void DeleteEntity(Object& entity);

    // ---- Extended data ----
    // Items of `application`'s extended data on `object`, or nothing when it has none. Texts
    // come with escapes decoded (except handles and binary data).
    std::optional<std::vector<XDataItem>> ReadXData(const Object& object,
                                                    std::string_view application) const;
    // Whether `object` has extended data of `application`, without reading its items.
    bool HasXData(const Object& object, std::string_view application) const;
    // Replaces `application`'s extended data on `object` (added after any other application's)
    // after making sure the APPID table holds `application`. Throws std::invalid_argument for
    // an item whose code or value kind is not an extended-data item's.
    void WriteXData(Object& object, std::string_view application,
                    const std::vector<XDataItem>& items);
    // Removes `application`'s extended data; false when there was none.
    bool RemoveXData(Object& object, std::string_view application);

private:
    friend class Object;
    friend class detail::DocumentBuilder;
    friend class detail::TagList;
    friend class detail::HandleIndex;

    struct SectionRef {
        std::string name;
        Object* begin;  // SECTION
        Object* end;    // ENDSEC
    };
    struct TableRef {
        std::string name;
        Object* head;  // TABLE
        Object* end;   // ENDTAB
    };
    struct BlockRef {
        Object* begin;  // BLOCK
        Object* end;    // ENDBLK
    };

    Object& NewObject();
    // A copy of a tag's text in the arena, with its size before it when it is long; and
    // pointing a tag at such a copy.
    const char* StoreText(std::string_view text);
    // The stored text of a number as FormatDouble writes it. A number stored lately is found
    // by its bits and its text shared: a drawing's new entities repeat their heights, their
    // z of 0 and the angles of parallel sides.
    std::string_view StoreNumber(double value);
    static void SetText(Tag& tag, const char* stored, std::size_t size) {
        tag.text = stored;
        tag.shortSize = size < Tag::kLongText ? static_cast<std::uint8_t>(size) : Tag::kLongText;
    }
    // `bytes` from the arena, aligned to `align` (a power of two up to that of std::max_align_t).
    void* Allocate(std::size_t bytes, std::size_t align);
    // A tag array of at least `capacity` tags (set to what it holds), from the free arrays or
    // the arena: there, a power of two of tags unless `exact`; and giving one back.
    Tag* AllocateTags(std::uint32_t& capacity, bool exact = false);
    void FreeTags(Tag* tags, std::uint32_t capacity);
    void LinkBefore(Object& object, Object* before);
    void Unlink(Object& object);
    void Forget(Object& object);
    void Index(Object& object);

    // A new handle (a new id that is never written when the file uses no handles).
    std::uint64_t AllocateId();
    // An id for an object without a handle: never written, never met by a new handle.
    std::uint64_t InternalId();
    // Throws HandlesUsedUp unless `count` more objects can get handles.
    void RequireHandles(std::size_t count);
    bool UsesHandles() const;
    // A new object "0 type" with a handle when the file uses handles, placed before `before`.
    // `tags`, when known, is how many tags the object will have: its list is made that size
    // at once (an entity made in one call), instead of doubling as the tags come.
    Object& StartObject(std::string_view type, Object* before, std::size_t tags = 0);
    // The tags of a new entity: its type and handle, the common ones of AddEntityCommon and
    // `own` more.
    std::size_t EntityTagCount(std::size_t own) const;
    // The owner tag, subclass marker AcDbEntity and layer of a new entity (R13 and later), or
    // only the layer (R12).
    void AddEntityCommon(Object& entity, const Space& space, std::string_view layer);
    // A tag of `code` and `text` for `object`: `last`, the tag made this way before, when it has
    // the same code and text (entity after entity has the same type, owner and layer, and the
    // same application tags its extended data), else a new one, which `last` then keeps.
    Tag RepeatTag(const Object& object, Tag& last, int code, std::string_view text);
    Object* EntityEnd(const Space& space);
    std::string OwnerOf(const Space& space) const;
    std::string CurrentLayer() const;
    const BlockRef* FindBlockRef(const Object& block) const;

    const SectionRef* FindSection(std::string_view name) const;
    SectionRef& EnsureSection(std::string_view name);
    const TableRef* FindTable(std::string_view name) const;
    TableRef& EnsureTable(std::string_view name);
    // A new entry of `table` up to its name (the other tags follow): its type, handle, owner,
    // subclass markers and name `name`; the table head counts it.
    Object& AddTableEntry(TableRef& table, std::string_view type, std::string_view subclass,
                          std::string_view name);
    // A table or an entry of one was added or removed, or an entry's tags were written: the
    // entries found lately by FindTableEntry are looked up again.
    void NoteTableChange() { ++tableChanges_; }
    Object& EnsureHeader();
    std::optional<std::size_t> FindHeaderVar(std::string_view name) const;
    void RaiseHandseed();
    Object* LastOfRange(Object* first, Object* last, bool skipPaper) const;

    struct ArenaBlock {
        char* data;
        std::size_t size;
    };
    // A block of at least `size` bytes, kept among the arena's; `fresh` says whether its pages
    // are new to the process.
    void* AllocateBlock(std::size_t size, bool* fresh = nullptr);
    // The arena's blocks are at least `bytes` (up to the largest block's size): a drawing read
    // from a file of n bytes takes somewhat more than n, and its first block need not grow
    // through ten smaller ones.
    void ExpectSize(std::size_t bytes);

    FileInfo info_;
    Object* head_ = nullptr;
    Object* tail_ = nullptr;
    const std::uint64_t documentSerial_;
    std::uint64_t orderChanges_ = 0;

    std::vector<ArenaBlock> arena_;
    // Faults in the pages of the arena's fresh large blocks beside the thread that fills them.
    // Such a block is handed out a huge page at a time: arenaLeft_ counts what is left of the
    // part handed out, arenaEnd_ is the block's end and arenaBlock_ its start.
    base::PrefaultBeside arenaPrefault_;
    char* arenaBlock_ = nullptr;
    char* arenaEnd_ = nullptr;
    char* arenaPos_ = nullptr;
    std::size_t arenaLeft_ = 0;
    std::size_t arenaSize_ = 0;
    std::size_t expectedSize_ = 0;
    bool readPaperSpace_ = false;
    // Free tag arrays by capacity: list i holds arrays of 2^i to 2^(i+1) - 1 tags, linked
    // through their first tags, which also hold their capacity.
    std::array<Tag*, 32> freeTags_{};
    // The numbers stored lately, a slot for each by a hash of its bits.
    struct StoredNumber {
        std::uint64_t bits = 0;
        const char* text = nullptr;
        std::size_t size = 0;
    };
    static constexpr int kStoredNumberBits = 8;
    std::array<StoredNumber, std::size_t{1} << kStoredNumberBits> storedNumbers_{};

    detail::HandleIndex byId_{*this};
    std::uint64_t nextId_ = 1;
    bool handlesInFile_ = false;
    bool ranOutOfHandles_ = false;
    // Where the header variables asked for last were found (each new object raises $HANDSEED and
    // asks for $CLAYER): a place is used again only while the header has the tags it had when the
    // place was found and the variable still stands there.
    struct HeaderVarPlace {
        std::string asked;
        const Object* header = nullptr;
        std::size_t tagCount = 0;
        std::size_t at = 0;
        Tag name;  // the tag found there
    };
    mutable std::array<HeaderVarPlace, 4> headerVarPlaces_{};
    mutable std::size_t nextHeaderVarPlace_ = 0;
    // The table entries found lately by FindTableEntry (each new text or circle asks for its
    // layer, each extended-data write for its APPID): an answer holds while no table change
    // (NoteTableChange) has come since it was found.
    std::uint64_t tableChanges_ = 0;
    struct FoundEntry {
        std::string table;
        std::string name;
        Object* entry = nullptr;
        std::uint64_t changes = 0;
        bool known = false;
    };
    mutable std::array<FoundEntry, 4> foundEntries_{};
    mutable std::size_t nextFoundEntry_ = 0;
    std::uint64_t deletions_ = 0;
    std::uint32_t objectsMade_ = 0;

    Object* header_ = nullptr;
    std::vector<SectionRef> sections_;
    std::vector<TableRef> tables_;
    std::vector<BlockRef> blocks_;
    mutable std::string modelOwner_;
    mutable bool modelOwnerKnown_ = false;
    // The end of the ENTITIES section, once EntityEnd has looked for it, and the objects linked
    // in before it since, in the order made.
    Object* entitiesEnd_ = nullptr;
    std::vector<Object*> linkedAtEntitiesEnd_;
    // The type tag of the object made last, the owner and layer tags of the entity made last
    // and the application tag of the extended data written last (RepeatTag).
    Tag lastTypeTag_{};
    Tag lastOwnerTag_{};
    Tag lastLayerTag_{};
    Tag lastApplicationTag_{};
};

}  // namespace velmo::dxf
