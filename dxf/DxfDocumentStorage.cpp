// The document's storage: the chain of objects, handles and ids.

#include "dxf/DxfDocument.h"

#include "dxf/DxfDocumentParts.h"
#include "dxf/DxfText.h"
#include "dxf/TextEncoding.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace velmo::dxf {

using namespace document_parts;

Document::Document() = default;
Document::~Document() = default;

std::string_view Document::Store(std::string_view text) {
    if (text.empty()) {
        return std::string_view(kEmptyText, 0);
    }
    if (text.size() > 0xFFFFFFFFu) {
        throw std::length_error("DXF value too long");
    }
    char* dst = nullptr;
    if (text.size() > kLargeText) {
        chunks_.push_back(std::unique_ptr<char[]>(new char[text.size()]));
        dst = chunks_.back().get();
    } else {
        if (text.size() > chunkLeft_) {
            chunks_.push_back(std::unique_ptr<char[]>(new char[kChunkSize]));
            chunkPos_ = chunks_.back().get();
            chunkLeft_ = kChunkSize;
        }
        dst = chunkPos_;
        chunkPos_ += text.size();
        chunkLeft_ -= text.size();
    }
    std::memcpy(dst, text.data(), text.size());
    return std::string_view(dst, text.size());
}

Object& Document::NewObject() {
    return objects_.emplace_back(*this, Object::PassKey{});
}

void Document::LinkBefore(Object& object, Object* before) {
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
    auto it = byId_.find(object.id_);
    if (it != byId_.end() && it->second == &object) {
        byId_.erase(it);
    }
}

void Document::Index(Object& object) {
    if (object.id_ != 0) {
        byId_.emplace(object.id_, &object);
    }
}

Object* Document::FindById(std::uint64_t id) const {
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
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
    while (nextId_ < kHandleLimit && byId_.contains(nextId_)) {
        ++nextId_;
    }
    RequireHandles(1);
    const std::uint64_t id = nextId_++;
    RaiseHandseed();
    return id;
}

std::uint64_t Document::InternalId() {
    while (nextId_ < kHandleLimit && byId_.contains(nextId_)) {
        ++nextId_;
    }
    if (nextId_ < kHandleLimit) {
        return nextId_++;
    }
    // No new handle can be given any more, so any unused number will do.
    std::uint64_t id = 1;
    while (byId_.contains(id)) {
        ++id;
    }
    return id;
}

void Document::RaiseHandseed() {
    if (header_ == nullptr) {
        return;
    }
    const std::string seed = FormatHandle(nextId_);
    if (auto i = FindHeaderVar("$HANDSEED")) {
        auto& tags = header_->tags_;
        if (*i + 1 < tags.size() && tags[*i + 1].code == gc::kHandle) {
            header_->SetValue(*i + 1, seed);
        } else {
            // A seed without its handle tag, or with another group code, gets a proper one.
            if (*i + 1 < tags.size() && tags[*i + 1].code != gc::kHeaderVariable) {
                header_->EraseTags(*i + 1, 1);
            }
            header_->InsertTag(*i + 1, gc::kHandle, seed);
        }
        return;
    }
    header_->tags_.push_back(header_->MakeTag(gc::kHeaderVariable, "$HANDSEED"));
    header_->tags_.push_back(header_->MakeTag(gc::kHandle, seed));
}

Object& Document::StartObject(std::string_view type, Object* before) {
    Object& o = NewObject();
    o.tags_.push_back(o.MakeTag(gc::kStructure, type));
    o.id_ = AllocateId();
    if (UsesHandles()) {
        o.flags_ |= Object::kIdIsHandle;
        o.tags_.push_back(o.MakeTag(gc::kHandle, FormatHandle(o.id_)));
    }
    Index(o);
    LinkBefore(o, before);
    return o;
}

}  // namespace velmo::dxf
