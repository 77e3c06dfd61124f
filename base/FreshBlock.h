#pragma once

#include <cstddef>

namespace velmo::base {

// A block of fresh memory for arrays that are filled right away. With huge set, its size is
// rounded up to whole huge pages, and it is aligned to them and advised huge pages (one fault
// for each 2 MiB); otherwise its pages are faulted in by one call (PrefaultPages). Either way
// the memory is not initialised.
class FreshBlock {
public:
    FreshBlock(std::size_t size, bool huge);
    ~FreshBlock();
    FreshBlock(const FreshBlock&) = delete;
    FreshBlock& operator=(const FreshBlock&) = delete;

    void* Data() const { return data_; }
    std::size_t Size() const { return size_; }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
    bool huge_ = false;
};

}  // namespace velmo::base
