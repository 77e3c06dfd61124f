#include "dxf/HandleIndex.h"

#include "dxf/DxfDocument.h"

#include <algorithm>
#include <bit>

namespace velmo::dxf::detail {

namespace {

// The table is at most 7/8 full. Fuller tables mean longer searches; emptier ones more memory,
// which a drawing's load pays for in page faults (16 bytes a slot).
bool TooFull(std::size_t size, std::size_t capacity) {
    return size * 8 > capacity * 7;
}

}  // namespace

void HandleIndex::Reserve(std::size_t count) {
    std::size_t capacity = capacity_ == 0 ? 16 : capacity_;
    while (TooFull(count, capacity)) {
        capacity *= 2;
    }
    if (capacity != capacity_) {
        Rehash(capacity);
    }
}

void HandleIndex::Rehash(std::size_t capacity) {
    // The arena's memory, and not the heap's: a table of a large drawing is megabytes, which the
    // heap would return to the system when it is freed and fault in again for the next drawing.
    Slot* const old = slots_;
    slots_ = static_cast<Slot*>(doc_->Allocate(capacity * sizeof(Slot), alignof(Slot)));
    std::fill(slots_, slots_ + capacity, Slot{});
    const std::size_t oldCapacity = capacity_;
    capacity_ = capacity;
    mask_ = capacity - 1;
    shift_ = 64 - std::countr_zero(capacity);
    for (std::size_t k = 0; k < oldCapacity; ++k) {
        const Slot& s = old[k];
        if (s.id == 0) {
            continue;
        }
        std::size_t i = Home(s.id);
        while (slots_[i].id != 0) {
            i = (i + 1) & mask_;
        }
        slots_[i] = s;
    }
}

bool HandleIndex::Insert(std::uint64_t id, Object* object) {
    if (id == 0) {
        return false;
    }
    if (TooFull(size_ + 1, capacity_)) {
        Reserve(size_ + 1);
    }
    std::size_t i = Home(id);
    while (slots_[i].id != 0) {
        if (slots_[i].id == id) {
            return false;
        }
        i = (i + 1) & mask_;
    }
    slots_[i] = {id, object};
    ++size_;
    return true;
}

Object* HandleIndex::Find(std::uint64_t id) const {
    if (id == 0 || capacity_ == 0) {
        return nullptr;
    }
    for (std::size_t i = Home(id);; i = (i + 1) & mask_) {
        const Slot& s = slots_[i];
        if (s.id == id) {
            return s.object;
        }
        if (s.id == 0) {
            return nullptr;
        }
    }
}

void HandleIndex::Erase(std::uint64_t id, const Object* object) {
    if (id == 0 || capacity_ == 0) {
        return;
    }
    std::size_t i = Home(id);
    while (slots_[i].id != id) {
        if (slots_[i].id == 0) {
            return;
        }
        i = (i + 1) & mask_;
    }
    if (slots_[i].object != object) {
        return;
    }
    // Backward shift: each later slot of the run that may live at the freed one moves there, so
    // that searches never meet a gap before the slot they look for.
    for (std::size_t j = (i + 1) & mask_;; j = (j + 1) & mask_) {
        const Slot& s = slots_[j];
        if (s.id == 0) {
            break;
        }
        // s may move to i unless its home lies cyclically in (i, j].
        if (((j - Home(s.id)) & mask_) >= ((j - i) & mask_)) {
            slots_[i] = s;
            i = j;
        }
    }
    slots_[i] = Slot{};
    --size_;
}

}  // namespace velmo::dxf::detail
