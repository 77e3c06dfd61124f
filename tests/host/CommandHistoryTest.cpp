/*
 * Feeds hand-written command histories, one string per line, to CountSelectionInHistory and
 * compares the count it returns. The rows settle which report wins when several are present, and
 * which histories must give 0, such as one without COPYHIST after the selection or one whose total
 * is not a number. The rows share no state, and a failure prints the name of its row.
 */
#include "host/CommandHistory.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(CountSelectionInHistory, ReadsTheCountOfTheLastSelection) {
    using Lines = std::vector<std::string>;
    // In the third row 4 found is followed by 2 found with a total of 6; the answer is 6, the
    // total of the last report.
    const struct {
        const char* name;
        Lines lines;
        int expected;
    } cases[] = {
        {"found report",
         {"コマンド: SELECT\r", "オブジェクトを選択: ALL 15 個見つかりました\r",
          "コマンド: COPYHIST\r"},
         15},
        {"total wins over found in one line",
         {"コマンド: SELECT", "1 個見つかりました, 合計 3", "コマンド: COPYHIST"},
         3},
        {"the last report before COPYHIST counts",
         {"コマンド: SELECT", "4 個見つかりました", "2 個見つかりました, 合計 6",
          "コマンド: COPYHIST"},
         6},
        {"lower-case command names",
         {"コマンド: _select", "7 個見つかりました", "コマンド: copyhist"},
         7},
        {"the last selection is taken",
         {"コマンド: SELECT", "9 個見つかりました", "コマンド: COPYHIST", "コマンド: SELECT",
          "2 個見つかりました", "コマンド: COPYHIST"},
         2},
        {"no COPYHIST after the selection", {"コマンド: SELECT", "5 個見つかりました"}, 0},
        {"no selection", {"コマンド: LINE", "5 個見つかりました", "コマンド: COPYHIST"}, 0},
        {"COPYHIST right after the selection", {"コマンド: SELECT", "コマンド: COPYHIST"}, 0},
        {"no report line", {"コマンド: SELECT", "オブジェクトを選択:", "コマンド: COPYHIST"}, 0},
        {"total that is not a number", {"コマンド: SELECT", "合計 なし", "コマンド: COPYHIST"}, 0},
        {"empty history", {}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CountSelectionInHistory(c.lines), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace velmo
