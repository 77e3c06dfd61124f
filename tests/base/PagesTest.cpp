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

// The thread beside faults the block in while it is being filled, up to a little beyond the
// filling, and a block started on while another is half done stops that one: every byte keeps
// what the filler wrote, whichever of the two came to its page first.
TEST(PrefaultBeside, KeepsWhatTheFillerWrote) {
    constexpr std::size_t kSize = 5 * kHugePageSize + 12345;
    std::vector<std::uint32_t, HugePageAllocator<std::uint32_t>> first(kSize / 4);
    std::vector<std::uint32_t, HugePageAllocator<std::uint32_t>> second(kSize / 4);
    PrefaultBeside beside;
    const auto fill = [&beside](std::vector<std::uint32_t, HugePageAllocator<std::uint32_t>>& v,
                                std::size_t upTo, std::uint32_t seed) {
        beside.Start(reinterpret_cast<char*>(v.data()), v.size() * sizeof(std::uint32_t));
        for (std::size_t i = 0; i < upTo; ++i) {
            v[i] = seed + static_cast<std::uint32_t>(i);
            if (i % 4096 == 0) {
                beside.Reach(i * sizeof(std::uint32_t));
            }
        }
    };
    fill(first, first.size() / 2, 11);
    fill(second, second.size(), 77);
    beside.Stop();
    for (std::size_t i = 0; i < first.size(); ++i) {
        ASSERT_EQ(first[i], i < first.size() / 2 ? 11 + i : 0u) << i;
    }
    for (std::size_t i = 0; i < second.size(); ++i) {
        ASSERT_EQ(second[i], 77 + i) << i;
    }
}

}  // namespace
}  // namespace velmo::base
