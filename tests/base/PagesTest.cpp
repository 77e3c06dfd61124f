#include "base/Pages.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velmo::base {
namespace {

// Page rounding on made-up addresses: only whole pages inside the range count, and a range
// within one page (or empty) has none.
TEST(WholePages, KeepsOnlyWholePagesInsideTheRange) {
    struct Case {
        std::uintptr_t data;
        std::size_t size;
        std::uintptr_t begin, end;
    };
    constexpr std::uintptr_t P = kPageSize;
    const Case cases[] = {
        {4 * P, 3 * P, 4 * P, 7 * P},          // aligned both ends
        {4 * P + 1, 3 * P, 5 * P, 7 * P},      // start rounds up, end rounds down
        {4 * P - 1, 3 * P + 2, 4 * P, 7 * P},  // one byte spare on each side
        {4 * P + 1, P - 2, 5 * P, 5 * P},      // within one page: none
        {4 * P + 1, P, 5 * P, 5 * P},          // across a boundary, no whole page
        {4 * P, 0, 4 * P, 4 * P},              // empty
    };
    for (const Case& c : cases) {
        const PageSpan pages = WholePages(reinterpret_cast<const void*>(c.data), c.size, P);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pages.begin), c.begin)
            << c.data << "+" << c.size;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pages.end), c.end) << c.data << "+" << c.size;
    }
}

TEST(WholePages, RoundsToHugePages) {
    constexpr std::uintptr_t H = kHugePageSize;
    const PageSpan pages = WholePages(reinterpret_cast<const void*>(H + 4096), 3 * H, H);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pages.begin), 2 * H);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pages.end), 4 * H);
}

// The advice leaves the contents alone, and the allocator's large blocks are huge-page aligned.
TEST(HugePageAllocator, LargeBlocksAreAlignedAndKeepTheirContents) {
    std::vector<std::uint32_t, HugePageAllocator<std::uint32_t>> small(100, 7);
    std::vector<std::uint32_t, HugePageAllocator<std::uint32_t>> large(kHugePageSize, 7);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(large.data()) % kHugePageSize, 0u);
    PrefaultPages(large.data(), large.size() * sizeof(std::uint32_t));
    EXPECT_EQ(large.front(), 7u);
    EXPECT_EQ(large.back(), 7u);
    EXPECT_EQ(small.back(), 7u);
}

}  // namespace
}  // namespace velmo::base
