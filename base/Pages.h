#pragma once

// Memory pages for large, freshly allocated buffers. On this kind of machine a page fault costs
// microseconds, so that filling a buffer of megabytes page by page takes milliseconds: a buffer
// either asks for transparent huge pages (one fault per 2 MiB) or has its pages faulted in by one
// call. Both are advice: off Linux, or where the kernel declines, the memory keeps ordinary pages,
// faulted in as they are first touched.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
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

// Faults in the pages of a fresh block on a thread of its own, a little ahead of the calling
// thread that fills it, so that the kernel clears them there: on these machines clearing the
// fresh pages of a large document's arena costs about as much as filling them. The block is
// faulted in from its start, a huge page per call, as far as the filler says it has come (Reach)
// and kAhead beyond: a block's tail that is never filled is never cleared, and the thread holds
// the memory map's lock (which every unmapping waits for) only while the filler goes on. Only
// where the process may use more than one core (and a thread is to be had): else nothing, and
// the pages are faulted in as they are first touched. Faulting in a page that the filler wrote
// already changes nothing.
class PrefaultBeside {
public:
    static constexpr std::size_t kAhead = 4 * kHugePageSize;

    PrefaultBeside() = default;
    ~PrefaultBeside() { Stop(); }
    PrefaultBeside(const PrefaultBeside&) = delete;
    PrefaultBeside& operator=(const PrefaultBeside&) = delete;

    // Stops with the block before and starts on [data, data + size), which stays allocated
    // until the next Start or Stop; the filler is at its start. Gives whether a thread took it.
    bool Start(char* data, std::size_t size);
    // The filler has come `filled` bytes into the block.
    void Reach(std::size_t filled);
    // Stops, and waits until the thread is done with the block.
    void Stop();

private:
    void FaultIn();

    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable moved_;
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t reach_ = 0;  // how far the block may be faulted in
    bool stop_ = false;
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
