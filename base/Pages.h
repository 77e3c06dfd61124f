#pragma once

// Memory pages for large, freshly allocated buffers. On this kind of machine a page fault costs
// microseconds, so that filling a buffer of megabytes page by page takes milliseconds: a buffer
// either asks for transparent huge pages (one fault per 2 MiB) or has its pages faulted in by one
// call. Both are advice: off Linux, or where the kernel declines, the memory keeps ordinary pages,
// faulted in as they are first touched.

#include <cstddef>
#include <memory>
#include <new>
#include <thread>

namespace velmo::base {

inline constexpr std::size_t kPageSize = std::size_t{4} << 10;
inline constexpr std::size_t kHugePageSize = std::size_t{2} << 20;

// The whole pages of `pageSize` bytes (a power of two) inside [data, data + size): their first
// byte and the byte after them, equal when there are none.
struct PageSpan {
    char* begin;
    char* end;
};
PageSpan WholePages(const void* data, std::size_t size, std::size_t pageSize);

// Advises huge pages for the whole 2 MiB pages inside [data, data + size), before they are
// first touched.
void AdviseHugePages(void* data, std::size_t size);

// Faults in the whole 4 KiB pages inside [data, data + size) in one call, before they are first
// written (Linux with MADV_POPULATE_WRITE; elsewhere nothing).
void PrefaultPages(const void* data, std::size_t size);

// Faults in the pages of fresh blocks on a thread of its own, while the calling thread begins
// to fill them, so that the kernel clears them there: on these machines clearing the fresh
// pages of a large document's arena costs about as much as filling them. One block at a time,
// from its start, a huge page per call; a block added while another is being faulted in waits
// for it. Only where the process may use more than one core (and a thread is to be had): else
// nothing, and the pages are faulted in as they are first touched. Faulting in a page that the
// caller wrote already changes nothing.
class PrefaultBeside {
public:
    PrefaultBeside() = default;
    ~PrefaultBeside() { Wait(); }
    PrefaultBeside(const PrefaultBeside&) = delete;
    PrefaultBeside& operator=(const PrefaultBeside&) = delete;

    // Starts faulting in [data, data + size), which must stay allocated until Wait.
    void Add(void* data, std::size_t size);
    // Waits until the block added last is faulted in.
    void Wait();

private:
    std::thread worker_;
};

// An allocator whose blocks of 2 MiB or more are aligned to and advised huge pages; smaller
// blocks come from std::allocator.
template <typename T>
struct HugePageAllocator {
    using value_type = T;

    HugePageAllocator() = default;
    template <typename U>
    HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kHugePageSize) {
            return std::allocator<T>().allocate(n);
        }
        void* data = ::operator new (bytes, std::align_val_t{kHugePageSize});
        AdviseHugePages(data, bytes);
        return static_cast<T*>(data);
    }
    void deallocate(T* data, std::size_t n) noexcept {
        if (n * sizeof(T) < kHugePageSize) {
            std::allocator<T>().deallocate(data, n);
        } else {
            ::operator delete (data, std::align_val_t{kHugePageSize});
        }
    }
    friend bool operator==(const HugePageAllocator&, const HugePageAllocator&) { return true; }
};

}  // namespace velmo::base
