#pragma once

// Transparent huge pages for the large buffers of a drawing (the input read whole, the
// Document's arena blocks): a 32 MB drawing otherwise costs a page fault per 4 KiB of them.

#include <cstddef>
#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace velmo::dxf {

// Advises huge pages for the whole 2 MiB pages inside [data, data + size), before they are first
// touched. Advice only: where the kernel declines, or off Linux, the memory keeps ordinary pages.
inline void AdviseHugePages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t size) {
#ifdef __linux__
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    const auto first = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = (first + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (first + size) & ~(kHugePage - 1);
    if (end > begin) {
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
#endif
}

}  // namespace velmo::dxf
