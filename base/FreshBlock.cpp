/*
 * Allocates raw memory in the constructor, prepares its pages before anyone can write to them, and
 * frees it in the destructor.
 */
#include "base/FreshBlock.h"

#include "base/Pages.h"

#include <new>

namespace velmo::base {

FreshBlock::FreshBlock(std::size_t size, bool huge) : size_(size), huge_(huge) {
    if (huge_) {
        // Rounds up to whole huge pages: 3 MiB becomes 4 MiB.
        size_ = (size + kHugePageSize - 1) / kHugePageSize * kHugePageSize;
        data_ = ::operator new (size_, std::align_val_t{kHugePageSize});
        AdviseHugePages(data_, size_);
    } else {
        data_ = ::operator new(size_);
        PrefaultPages(data_, size_);
    }
}

FreshBlock::~FreshBlock() {
    // Memory from the aligned new must go back through the aligned delete.
    if (huge_) {
        ::operator delete (data_, std::align_val_t{kHugePageSize});
    } else {
        ::operator delete(data_);
    }
}

}  // namespace velmo::base
