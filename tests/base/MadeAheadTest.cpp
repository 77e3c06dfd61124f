// Items made ahead on a second thread come out in order, as if each were made when taken; what
// making one throws comes out of Next for that item; leaving early stops the thread.

#include "base/MadeAhead.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmo::base {
namespace {

// The item of i: long enough that a slot reused for a later item must be filled again.
std::string ItemOf(std::size_t i) {
    return "item " + std::to_string(i) + std::string(i % 7, '.');
}

TEST(MadeAhead, GivesEveryItemInOrderAndTheFailureWhereItCame) {
    // Counts around the batch (64) and the ring (1 024) the items are handed over in.
    const std::size_t counts[] = {0, 1, 63, 64, 65, 1023, 1024, 1025, 5000};
    for (const bool threaded : {false, true}) {
        for (const std::size_t count : counts) {
            SCOPED_TRACE(std::to_string(count) + (threaded ? " threaded" : " in turn"));
            MadeAhead<std::string> items(
                count, [](std::size_t i, std::string& item) { item = ItemOf(i); }, threaded);
            for (std::size_t i = 0; i < count; ++i) {
                ASSERT_EQ(items.Next(), ItemOf(i));
            }
        }
        for (const std::size_t failing : {std::size_t{0}, std::size_t{70}, std::size_t{2000}}) {
            SCOPED_TRACE("failing at " + std::to_string(failing) +
                         (threaded ? " threaded" : " in turn"));
            std::vector<std::size_t> made;  // by the maker only, read after it has stopped
            {
                MadeAhead<std::string> items(
                    3000,
                    [&](std::size_t i, std::string& item) {
                        made.push_back(i);
                        if (i == failing) {
                            throw std::runtime_error("no item " + std::to_string(i));
                        }
                        item = ItemOf(i);
                    },
                    threaded);
                for (std::size_t i = 0; i < failing; ++i) {
                    ASSERT_EQ(items.Next(), ItemOf(i));
                }
                EXPECT_THROW(items.Next(), std::runtime_error);
            }
            // Nothing after the failing item was made.
            ASSERT_FALSE(made.empty());
            EXPECT_EQ(made.back(), failing);
        }
        // Taking only some items and leaving: the thread stops without making the rest.
        {
            MadeAhead<std::string> items(
                100000, [](std::size_t i, std::string& item) { item = ItemOf(i); }, threaded);
            for (std::size_t i = 0; i < 10; ++i) {
                ASSERT_EQ(items.Next(), ItemOf(i));
            }
        }
    }
}

}  // namespace
}  // namespace velmo::base
