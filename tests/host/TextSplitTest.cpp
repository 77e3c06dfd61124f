/*
 * Checks three ways of cutting text: at commas, at a set of delimiter characters, and around the
 * last run of digits. The two list splitters fill a list owned by the caller, while SplitAtNumber
 * returns its three parts in a struct.
 */
#include "host/TextSplit.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

using Items = std::vector<std::string>;

TEST(SplitCommaList, KeepsEmptyPiecesAndTheLastOne) {
    const struct {
        const char* text;
        Items expected;
    } cases[] = {
        {"1500,3000,,4500", {"1500", "3000", "", "4500"}},
        {"", {""}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a", ""}},
        {",", {"", ""}},
        {"1500,3000,3000,3000,4500", {"1500", "3000", "3000", "3000", "4500"}},
        {"番号,辺長A", {"番号", "辺長A"}},
    };
    for (const auto& c : cases) {
        // The list starts with an entry so that a splitter that appended instead of replacing
        // would fail.
        Items list{"left over"};
        SplitCommaList(c.text, list);
        EXPECT_EQ(list, c.expected) << c.text;
    }
}

TEST(SplitText, SplitsAtAnyDelimiter) {
    Items list;
    SplitText("\n", "line 1\r\nline 2\n", list);
    // The carriage return stays on its piece, and the final line feed yields an empty last piece.
    EXPECT_EQ(list, (Items{"line 1\r", "line 2", ""}));
    SplitText(";,", "a;b,c", list);
    EXPECT_EQ(list, (Items{"a", "b", "c"}));
}

// Without a digit the whole text lands in the third part. In the second row 345 wins over 12, and
// the outer blanks and the carriage return are gone.
TEST(SplitAtNumber, SplitsAroundTheLastDigitRun) {
    const struct {
        const char* text;
        NumberSplit expected;
    } cases[] = {
        {"オブジェクトを選択: ALL 15", {"オブジェクトを選択: ALL ", "15", ""}},
        {"  abc 12 def 345 ghi\r", {"abc 12 def ", "345", " ghi"}},
        {"no digits", {"", "", "no digits"}},
        {"", {"", "", ""}},
        {"42", {"", "42", ""}},
        // The colon counts as a digit.
        {"time 12:30", {"time ", "12:30", ""}},
    };
    for (const auto& c : cases) {
        const NumberSplit got = SplitAtNumber(c.text);
        EXPECT_EQ(got.before, c.expected.before) << c.text;
        EXPECT_EQ(got.number, c.expected.number) << c.text;
        EXPECT_EQ(got.after, c.expected.after) << c.text;
    }
}

}  // namespace
}  // namespace velmo
