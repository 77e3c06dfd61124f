// The document's storage: the chain of objects, handles and ids.

#include "dxf/DxfDocument.h"

#include "base/Cores.h"
#include "base/Pages.h"
#include "dxf/DxfDocumentParts.h"
#include "dxf/DxfText.h"
#include "dxf/TextEncoding.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <type_traits>

namespace velmo::dxf {

using namespace document_parts;

namespace {

// Each document of the process its own number, so that no document is taken for another (say,
// one freed at the same address).
std::uint64_t NextDocumentSerial() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Arena blocks grow with the arena (or start at the size the document expects), from 64 KiB to
// 32 MiB.
constexpr std::size_t kFirstBlock = std::size_t{64} << 10;
constexpr std::size_t kLargestBlock = std::size_t{32} << 20;

// Blocks of at least a huge page are aligned to huge pages and given them, so that the kernel
// fills 2 MiB with one page fault: in a virtual machine a fault of a 4 KiB page costs about as
// much as one of 2 MiB, and a large drawing's load took thousands of them.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Blocks of at least this size are kept for the next document.
constexpr std::size_t kKeptBlock = std::size_t{256} << 10;

void* NewArenaBlock(std::size_t size) {
    if (size < kHugePage) {
        return ::operator new(size);
    }
    void* data = ::operator new (size, std::align_val_t{kHugePage});
    base::AdviseHugePages(data, size);
    return data;
}

void FreeArenaBlock(void* data, std::size_t size) {
    if (size < kHugePage) {
        ::operator delete(data);
    } else {
        ::operator delete (data, std::align_val_t{kHugePage});
    }
}

// The large blocks of documents that are gone, for the next document of the process (undo
// steps, reloads): the heap would return them to the system, and a new document would fault in
// and clear their pages again, which costs a large drawing's load about as much as its tag loop.
// At most the blocks of one large drawing are kept; documents of any thread share them.
class BlockCache {
public:
    static BlockCache& Instance() {
        // Never destroyed: a document may go after the statics of the process.
        static BlockCache* const cache = new BlockCache;
        return *cache;
    }

    // A kept block of exactly `size` bytes, or nullptr.
    void* Take(std::size_t size) {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
            if (it->size == size) {
                void* data = it->data;
                kept_ -= size;
                blocks_.erase(it);
                return data;
            }
        }
        return nullptr;
    }

    // Keeps `data` or frees it when the cache is full.
    void Give(void* data, std::size_t size) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (kept_ + size <= kMaxKept) {
                try {
                    blocks_.push_back({data, size});
                    kept_ += size;
                    return;
                } catch (const std::bad_alloc&) {
                    // Not kept, then.
                }
            }
        }
        FreeArenaBlock(data, size);
    }

private:
    static constexpr std::size_t kMaxKept = std::size_t{128} << 20;

    struct Block {
        void* data;
        std::size_t size;
    };
    std::mutex mutex_;
    std::vector<Block> blocks_;
    std::size_t kept_ = 0;
};

}  // namespace

Document::Document() : documentSerial_(NextDocumentSerial()) {}

void Document::ExpectSize(std::size_t bytes) {
    expectedSize_ = bytes;
}

Document::~Document() {
    arenaPrefault_.Stop();
    // Objects hold nothing that needs destroying (checked in NewObject): their memory goes with
    // the arena's blocks.
    for (const ArenaBlock& block : arena_) {
        if (block.size >= kKeptBlock) {
            BlockCache::Instance().Give(block.data, block.size);
        } else {
            FreeArenaBlock(block.data, block.size);
        }
    }
}

// Small blocks come from the heap, which keeps them for the next document; large ones from the
// blocks kept of earlier documents when one has the size.
void* Document::AllocateBlock(std::size_t size, bool* fresh) {
    arena_.reserve(arena_.size() + 1);
    char* data = nullptr;
    if (size >= kKeptBlock) {
        data = static_cast<char*>(BlockCache::Instance().Take(size));
    }
    if (fresh != nullptr) {
        *fresh = data == nullptr;
    }
    if (data == nullptr) {
        data = static_cast<char*>(NewArenaBlock(size));
    }
    arena_.push_back({data, size});
    arenaSize_ += size;
    return data;
}

void* Document::Allocate(std::size_t bytes, std::size_t align) {
    // Alignments are powers of two (alignof), so the padding is a mask, not a division.
    assert(std::has_single_bit(align));
    auto padding = [&] {
        return static_cast<std::size_t>(-reinterpret_cast<std::uintptr_t>(arenaPos_) & (align - 1));
    };
    const auto fits = [&] { return arenaLeft_ >= bytes && arenaLeft_ - bytes >= padding(); };
    // Hands out the next huge pages of a block handed out a part at a time, until the piece
    // fits or the block has no more.
    const auto widen = [&] {
        while (!fits() && arenaPos_ + arenaLeft_ < arenaEnd_) {
            const auto rest = static_cast<std::size_t>(arenaEnd_ - (arenaPos_ + arenaLeft_));
            arenaLeft_ += std::min(kHugePage, rest);
            arenaPrefault_.Reach(static_cast<std::size_t>(arenaPos_ - arenaBlock_));
        }
    };
    if (!fits()) {
        widen();
    }
    if (!fits()) {
        std::size_t next =
            std::clamp(std::max(arenaSize_, expectedSize_), kFirstBlock, kLargestBlock);
        if (next >= kHugePage) {
            next = (next + kHugePage - 1) & ~(kHugePage - 1);
        }
        if (bytes > next / 4) {
            // A large piece gets a block of its own; the current block stays in use.
            return AllocateBlock(bytes);
        }
        // What is left of the current block is given up.
        bool fresh = false;
        arenaBlock_ = static_cast<char*>(AllocateBlock(next, &fresh));
        arenaPos_ = arenaBlock_;
        arenaEnd_ = arenaBlock_ + next;
        arenaLeft_ = next;
        if (fresh && next >= kHugePage && arenaPrefault_.Start(arenaBlock_, next)) {
            arenaLeft_ = kHugePage;
            widen();
        }
    }
    const std::size_t pad = padding();
    char* p = arenaPos_ + pad;
    arenaPos_ = p + bytes;
    arenaLeft_ -= pad + bytes;
    return p;
}

const char* Document::StoreText(std::string_view text) {
    if (text.size() < Tag::kLongText) {
        if (text.empty()) {
            return kEmptyText;
        }
        char* dst = static_cast<char*>(Allocate(text.size(), 1));
        std::memcpy(dst, text.data(), text.size());
        return dst;
    }
    if (text.size() > 0xFFFFFFFFu) {
        throw std::length_error("DXF value too long");
    }
    const auto size = static_cast<std::uint32_t>(text.size());
    char* dst = static_cast<char*>(Allocate(sizeof size + text.size(), 1));
    std::memcpy(dst, &size, sizeof size);
    std::memcpy(dst + sizeof size, text.data(), text.size());
    return dst + sizeof size;
}

std::string_view Document::StoreNumber(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    StoredNumber& slot = storedNumbers_[(bits * 0x9E3779B97F4A7C15u) >> (64 - kStoredNumberBits)];
    if (slot.text == nullptr || slot.bits != bits) {
        char buffer[kFormattedDoubleSize];
        const std::string_view text = FormatDouble(value, buffer);
        slot = {bits, StoreText(text), text.size()};
    }
    return {slot.text, slot.size};
}

Tag Document::RepeatTag(const Object& object, Tag& last, int code, std::string_view text) {
    if (last.text == nullptr || last.code != code || last.Value() != text) {
        last = object.MakeTag(code, text);
    }
    return last;
}

Object& Document::NewObject() {
    static_assert(std::is_trivially_destructible_v<Object>);
    return *new (Allocate(sizeof(Object), alignof(Object))) Object(*this, Object::PassKey{});
}

// A free array holds the next free array of its list and its own capacity in its first tag;
// tags are copied as bytes.
static_assert(std::is_trivially_copyable_v<Tag>);
static_assert(sizeof(Tag) >= sizeof(Tag*) + sizeof(std::uint32_t));

namespace {

Tag* NextFree(const Tag* tags) {
    Tag* next = nullptr;
    std::memcpy(&next, static_cast<const void*>(tags), sizeof next);
    return next;
}

std::uint32_t FreeCapacity(const Tag* tags) {
    std::uint32_t capacity = 0;
    std::memcpy(&capacity, reinterpret_cast<const char*>(tags) + sizeof(Tag*), sizeof capacity);
    return capacity;
}

}  // namespace

Tag* Document::AllocateTags(std::uint32_t& capacity, bool exact) {
    // Arrays that grow get a power of two of tags, so that freed ones fit the next list. List
    // i holds arrays of 2^i tags or more: the first free array of the list of the next power
    // of two will do, and so will the first of the list below when it is large enough (a list
    // made at its size and grown by its extended data leaves one that the next such list fits).
    const auto cls = static_cast<std::size_t>(std::bit_width(capacity - 1));
    if (cls >= freeTags_.size()) {
        throw std::length_error("too many DXF tags in one object");
    }
    const auto take = [&](std::size_t from) -> Tag* {
        Tag* tags = freeTags_[from];
        if (tags == nullptr || FreeCapacity(tags) < capacity) {
            return nullptr;
        }
        freeTags_[from] = NextFree(tags);
        capacity = FreeCapacity(tags);
        return tags;
    };
    if (Tag* tags = take(cls)) {
        return tags;
    }
    if (Tag* tags = cls > 0 ? take(cls - 1) : nullptr) {
        return tags;
    }
    if (!exact) {
        capacity = std::uint32_t{1} << cls;
    }
    return static_cast<Tag*>(Allocate(std::size_t{capacity} * sizeof(Tag), alignof(Tag)));
}

void Document::FreeTags(Tag* tags, std::uint32_t capacity) {
    if (tags == nullptr || capacity == 0) {
        return;
    }
    // An array of a size between two powers of two (as loaded) goes to the list of the smaller.
    const auto cls = static_cast<std::size_t>(std::bit_width(capacity) - 1);
    std::memcpy(static_cast<void*>(tags), &freeTags_[cls], sizeof(Tag*));
    std::memcpy(reinterpret_cast<char*>(tags) + sizeof(Tag*), &capacity, sizeof capacity);
    freeTags_[cls] = tags;
}

// ---------------------------------------------------------------------------------------------
// TagList

namespace detail {

Tag& TagList::at(std::size_t i) {
    if (i >= size_) {
        throw std::out_of_range("tag index beyond the object");
    }
    return data_[i];
}

const Tag& TagList::at(std::size_t i) const {
    if (i >= size_) {
        throw std::out_of_range("tag index beyond the object");
    }
    return data_[i];
}

void TagList::Grow(std::size_t needed, bool exact) {
    if (needed <= capacity_) {
        return;
    }
    if (needed > 0x80000000u) {
        throw std::length_error("too many DXF tags in one object");
    }
    // At least double, so that a list built tag by tag moves O(log n) times; just the room asked
    // for when it is reserved.
    auto capacity = static_cast<std::uint32_t>(
        exact ? needed
              : std::max({needed, std::size_t{4},
                          std::min<std::size_t>(2 * std::size_t{capacity_}, 0x80000000u)}));
    Tag* tags = doc_->AllocateTags(capacity, exact);
    if (size_ > 0) {
        std::memcpy(static_cast<void*>(tags), data_, size_ * sizeof(Tag));
    }
    doc_->FreeTags(data_, capacity_);
    data_ = tags;
    capacity_ = capacity;
}

void TagList::push_back(Tag tag) {
    if (size_ == capacity_) {
        Grow(std::size_t{size_} + 1);
    }
    data_[size_++] = tag;
}

Tag* TagList::insert(const Tag* pos, const Tag* first, const Tag* last) {
    const auto at = static_cast<std::size_t>(pos - data_);
    const auto count = static_cast<std::size_t>(last - first);
    if (count == 0) {
        return data_ + at;
    }
    if (size_ + count > capacity_) {
        Grow(std::size_t{size_} + count);
    }
    std::memmove(static_cast<void*>(data_ + at + count), data_ + at, (size_ - at) * sizeof(Tag));
    std::memcpy(static_cast<void*>(data_ + at), first, count * sizeof(Tag));
    size_ += static_cast<std::uint32_t>(count);
    return data_ + at;
}

Tag* TagList::erase(const Tag* first, const Tag* last) {
    const auto at = static_cast<std::size_t>(first - data_);
    const auto count = static_cast<std::size_t>(last - first);
    std::memmove(static_cast<void*>(data_ + at), data_ + at + count,
                 (size_ - at - count) * sizeof(Tag));
    size_ -= static_cast<std::uint32_t>(count);
    return data_ + at;
}

void TagList::assign(const Tag* first, const Tag* last) {
    const auto count = static_cast<std::size_t>(last - first);
    if (count > 0x80000000u) {
        throw std::length_error("too many DXF tags in one object");
    }
    if (count > capacity_) {
        doc_->FreeTags(data_, capacity_);
        data_ = static_cast<Tag*>(doc_->Allocate(count * sizeof(Tag), alignof(Tag)));
        capacity_ = static_cast<std::uint32_t>(count);
    }
    if (count > 0) {
        std::memcpy(static_cast<void*>(data_), first, count * sizeof(Tag));
    }
    size_ = static_cast<std::uint32_t>(count);
}

}  // namespace detail

void Document::LinkBefore(Object& object, Object* before) {
    ++orderChanges_;
    if ((object.flags_ & Object::kTableEntry) != 0) {
        NoteTableChange();
    }
    if (before != nullptr && before == entitiesEnd_) {
        linkedAtEntitiesEnd_.push_back(&object);
    }
    if (before == nullptr) {
        object.prev_ = tail_;
        object.next_ = nullptr;
        if (tail_ != nullptr) {
            tail_->next_ = &object;
        } else {
            head_ = &object;
        }
        tail_ = &object;
        return;
    }
    object.next_ = before;
    object.prev_ = before->prev_;
    if (before->prev_ != nullptr) {
        before->prev_->next_ = &object;
    } else {
        head_ = &object;
    }
    before->prev_ = &object;
}

// The unlinked object keeps its own links, so that an iterator standing on it still finds
// the objects after it.
void Document::Unlink(Object& object) {
    if (object.IsDeleted()) {
        return;
    }
    object.flags_ |= Object::kDeleted;
    ++deletions_;
    ++orderChanges_;
    if ((object.flags_ & Object::kTableEntry) != 0) {
        NoteTableChange();
    }
    if (object.prev_ != nullptr) {
        object.prev_->next_ = object.next_;
    } else if (head_ == &object) {
        head_ = object.next_;
    }
    if (object.next_ != nullptr) {
        object.next_->prev_ = object.prev_;
    } else if (tail_ == &object) {
        tail_ = object.prev_;
    }
}

void Document::Forget(Object& object) {
    byId_.Erase(object.id_, &object);
}

void Document::Index(Object& object) {
    byId_.Insert(object.id_, &object);
}

Object* Document::FindById(std::uint64_t id) const {
    return byId_.Find(id);
}

Object* Document::FindByHandle(std::string_view hexHandle) const {
    const auto id = ParseHandle(hexHandle);
    if (!id) {
        return nullptr;
    }
    Object* o = FindById(*id);
    return (o != nullptr && o->HasHandle()) ? o : nullptr;
}

bool Document::UsesHandles() const {
    return info_.release >= 1012 || handlesInFile_;
}

namespace {
// $HANDSEED stays above every handle, so the largest handle given is one below the largest a
// file can hold.
constexpr std::uint64_t kHandleLimit = std::numeric_limits<std::uint64_t>::max();
}  // namespace

void Document::RequireHandles(std::size_t count) {
    if (!UsesHandles() || kHandleLimit - nextId_ >= count) {
        return;
    }
    ranOutOfHandles_ = true;
    throw HandlesUsedUp("the drawing has no handles left for new objects ($HANDSEED " +
                        FormatHandle(nextId_) + ")");
}

std::uint64_t Document::AllocateId() {
    if (!UsesHandles()) {
        return InternalId();
    }
    while (nextId_ < kHandleLimit && byId_.Contains(nextId_)) {
        ++nextId_;
    }
    RequireHandles(1);
    const std::uint64_t id = nextId_++;
    RaiseHandseed();
    return id;
}

std::uint64_t Document::InternalId() {
    while (nextId_ < kHandleLimit && byId_.Contains(nextId_)) {
        ++nextId_;
    }
    if (nextId_ < kHandleLimit) {
        return nextId_++;
    }
    // No new handle can be given any more, so any unused number will do.
    std::uint64_t id = 1;
    while (byId_.Contains(id)) {
        ++id;
    }
    return id;
}

void Document::RaiseHandseed() {
    if (header_ == nullptr) {
        return;
    }
    if (auto i = FindHeaderVar("$HANDSEED")) {
        auto& tags = header_->tags_;
        if (*i + 1 < tags.size() && tags[*i + 1].code == gc::kHandle) {
            header_->ReplaceTag(*i + 1, header_->MakeHandleTag(nextId_));
        } else {
            const std::string seed = FormatHandle(nextId_);
            // A seed without its handle tag, or with another group code, gets a proper one.
            if (*i + 1 < tags.size() && tags[*i + 1].code != gc::kHeaderVariable) {
                header_->EraseTags(*i + 1, 1);
            }
            header_->InsertTag(*i + 1, gc::kHandle, seed);
        }
        return;
    }
    header_->tags_.push_back(header_->MakeTag(gc::kHeaderVariable, "$HANDSEED"));
    header_->tags_.push_back(header_->MakeHandleTag(nextId_));
}

Object& Document::StartObject(std::string_view type, Object* before, std::size_t tags) {
    Object& o = NewObject();
    if (tags > 0) {
        o.tags_.reserve(tags);
    }
    o.tags_.push_back(RepeatTag(o, lastTypeTag_, gc::kStructure, type));
    o.id_ = AllocateId();
    if (UsesHandles()) {
        o.flags_ |= Object::kIdIsHandle;
        o.tags_.push_back(o.MakeHandleTag(o.id_));
    }
    Index(o);
    LinkBefore(o, before);
    return o;
}

}  // namespace velmo::dxf
