/*
 * Finds the whole pages inside a memory block and asks Linux to back them with huge pages or fault
 * them in early; on other systems these requests do nothing. PrefaultBeside faults pages in on a
 * worker thread that stays a limited distance ahead of the filling: Start launches it, Reach moves
 * its limit and Stop joins it, with the limit and stop flag shared under mutex_.
 */
#include "base/Pages.h"

#include "base/Cores.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace velmo::base {

// Rounds the start up and the end down; pageSize must be a power of two. Address 5000 with size
// 10000 and 4096-byte pages gives 8192 to 12288. A block holding no whole page gives an empty
// span.
PageSpan WholePages(const void* data, std::size_t size, std::size_t pageSize) {
    const auto first = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t mask = ~(std::uintptr_t{pageSize} - 1);
    const std::uintptr_t begin = (first + pageSize - 1) & mask;
    const std::uintptr_t end = (first + size) & mask;
    const std::uintptr_t last = end > begin ? end : begin;
    return {reinterpret_cast<char*>(begin), reinterpret_cast<char*>(last)};
}

void AdviseHugePages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t size) {
#ifdef __linux__
    const PageSpan pages = WholePages(data, size, kHugePageSize);
    if (pages.end > pages.begin) {
        madvise(pages.begin, static_cast<std::size_t>(pages.end - pages.begin), MADV_HUGEPAGE);
    }
#endif
}

void PrefaultPages([[maybe_unused]] const void* data, [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    const PageSpan pages = WholePages(data, size, kPageSize);
    if (pages.end > pages.begin) {
        madvise(pages.begin, static_cast<std::size_t>(pages.end - pages.begin),
                MADV_POPULATE_WRITE);
    }
#endif
}

bool PrefaultBeside::Start(char* data, std::size_t size) {
    // Assigning to a std::thread that is still joinable ends the program, so an earlier worker is
    // joined first.
    Stop();
    if (UsableCores() < 2) {
        return false;
    }
    data_ = data;
    size_ = size;
    reach_ = std::min(size, kAhead);
    stop_ = false;
    try {
        worker_ = std::thread([this] { FaultIn(); });
    } catch (const std::system_error&) {
        // The pages are faulted in as they are touched, then.
        return false;
    }
    return true;
}

void PrefaultBeside::Reach(std::size_t filled) {
    if (!worker_.joinable()) {
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        reach_ = std::min(size_, filled / kHugePageSize * kHugePageSize + kAhead);
    }
    moved_.notify_one();
}

void PrefaultBeside::Stop() {
    if (worker_.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        moved_.notify_one();
        worker_.join();
    }
}

void PrefaultBeside::FaultIn() {
    std::size_t done = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    while (done < size_) {
        moved_.wait(lock, [&] { return stop_ || done < reach_; });
        if (stop_) {
            return;
        }
        // The wait ended with done below reach_, so the subtraction cannot wrap. The step is fixed
        // under the lock, which is then released so that Reach need not wait for the faulting.
        const std::size_t step = std::min(kHugePageSize, reach_ - done);
        lock.unlock();
        PrefaultPages(data_ + done, step);
        done += step;
        lock.lock();
    }
}

}  // namespace velmo::base
