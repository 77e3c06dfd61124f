#include "base/Pages.h"

#include "base/Cores.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace velmo::base {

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

void PrefaultBeside::Add(void* data, std::size_t size) {
    Wait();
    if (UsableCores() < 2) {
        return;
    }
    try {
        worker_ = std::thread([data, size] {
            char* const begin = static_cast<char*>(data);
            for (std::size_t done = 0; done < size; done += kHugePageSize) {
                PrefaultPages(begin + done, std::min(kHugePageSize, size - done));
            }
        });
    } catch (const std::system_error&) {
        // The pages are faulted in as they are touched, then.
    }
}

void PrefaultBeside::Wait() {
    if (worker_.joinable()) {
        worker_.join();
    }
}

}  // namespace velmo::base
