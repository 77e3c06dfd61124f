#pragma once

// The index of a Document's objects by id: one flat table of (id, object) slots with linear
// probing in the Document's arena, instead of a heap node per object. Id 0 is never indexed (it
// marks an empty slot). Removal moves the slots after a removed one back, so that no tombstones
// build up under edits.

#include <cstddef>
#include <cstdint>

namespace velmo::dxf {

class Document;
class Object;

namespace detail {

class HandleIndex {
public:
    // Makes room for `count` ids without growing.
    void Reserve(std::size_t count);
    // Adds `id` → `object` unless `id` is 0 or indexed already (then nothing changes): false
    // then.
    bool Insert(std::uint64_t id, Object* object);
    Object* Find(std::uint64_t id) const;
    bool Contains(std::uint64_t id) const { return Find(id) != nullptr; }
    // Removes `id` when it stands for `object`.
    void Erase(std::uint64_t id, const Object* object);
    std::size_t Size() const { return size_; }

    explicit HandleIndex(Document& doc) : doc_(&doc) {}
    HandleIndex(const HandleIndex&) = delete;
    HandleIndex& operator=(const HandleIndex&) = delete;

private:
    struct Slot {
        std::uint64_t id = 0;
        Object* object = nullptr;
    };

    // Handles mostly follow one another: each run of 16 (id / 16 the same) keeps its order in
    // the table, so that indexing a file's objects touches the table's memory in order, and
    // the runs are spread over the table by Fibonacci hashing of id / 16.
    std::size_t Home(std::uint64_t id) const {
        const std::uint64_t run = ((id >> 4) * 0x9E3779B97F4A7C15u) >> shift_;
        return static_cast<std::size_t>((run + (id & 15)) & mask_);
    }
    void Rehash(std::size_t capacity);

    // A table outgrown stays in the arena until the Document goes: the tables given up add up
    // to less than the one in use.
    Document* doc_;
    Slot* slots_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
    // 64 − log2 of the capacity.
    int shift_ = 64;
};

}  // namespace detail
}  // namespace velmo::dxf
