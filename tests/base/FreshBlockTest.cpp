#include "base/FreshBlock.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "base/Pages.h"

namespace velmo::base {
namespace {

// A fresh block holds at least what was asked for, writable to its end; a huge one is aligned
// to and a whole number of huge pages.
TEST(FreshBlock, HoldsTheSizeAskedForOnHugePagesOrNot) {
    for (const bool huge : {false, true}) {
        for (const std::size_t size : {std::size_t{0}, std::size_t{100}, kHugePageSize + 1}) {
            SCOPED_TRACE(testing::Message() << "huge " << huge << ", size " << size);
            const FreshBlock block(size, huge);
            ASSERT_GE(block.Size(), size);
            if (huge) {
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.Data()) % kHugePageSize, 0u);
                EXPECT_EQ(block.Size() % kHugePageSize, 0u);
            }
            auto* bytes = static_cast<unsigned char*>(block.Data());
            for (std::size_t k = 0; k < block.Size(); k += kPageSize / 2) {
                bytes[k] = 1;
            }
            if (block.Size() > 0) {
                bytes[block.Size() - 1] = 2;
                EXPECT_EQ(bytes[0], 1);
                EXPECT_EQ(bytes[block.Size() - 1], 2);
            }
        }
    }
}

}  // namespace
}  // namespace velmo::base
