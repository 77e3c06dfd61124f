// The area data records, their order, and the work block's name and command line.

#include "table/AreaData.h"
#include "table/WorkBlock.h"

#include "tests/host/embedded/HostTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace velmo {
namespace {

using embedded::test::TestHost;

// Checks the text records that carry a triangle's number and three sides to the area table, and
// the work block through which the table enters the drawing. The record tests go from formatting
// and splitting to sorting and finding the next free number; RecordsOf turns a list of numbers
// into records and Numbers turns records back into numbers. A number is free text, so the tests
// cover commas, blanks, letters and signs in it. The work block tests cover the insert command's
// text, and the naming and deleting of blocks in a test host's block table.
std::vector<std::string> Numbers(const std::vector<std::string>& records) {
    std::vector<std::string> numbers;
    for (const std::string& record : records) {
        numbers.push_back(SplitAreaRecord(record).number);
    }
    return numbers;
}

// Gives each record its own sides, from 1000 upwards in steps of 10, so that records with equal
// numbers still differ as strings: in {"3", "2", "2", "1"} the two numbered 2 start with 1010 and
// 1020.
std::vector<std::string> RecordsOf(std::initializer_list<const char*> numbers) {
    std::vector<std::string> records;
    double side = 1000;
    for (const char* number : numbers) {
        records.push_back(FormatAreaRecord(number, {side, side + 1, side + 2}));
        side += 10;
    }
    return records;
}

TEST(AreaData, RecordHoldsTheNumberTextAndLengthsThatReadBackExactly) {
    EXPECT_EQ(FormatAreaRecord("12", {3000, 4000.125, 1.0 / 3}),
              "12,3000,4000.125,0.3333333333333333");
    // Eight decimals would turn the first into 28625.00000000 and the table would round it up.
    for (const double side : {28624.999999996, 1e-9, 123456789.98765432, 0.1 + 0.2}) {
        const AreaRecord split = SplitAreaRecord(FormatAreaRecord("1", {side, side, side}));
        // Compared without a tolerance: the text must hold enough digits to give back the very
        // same double.
        EXPECT_EQ(std::stod(split.sides[0]), side) << split.sides[0];
        // 1e-9 is the case where a shortest form would switch to an exponent.
        EXPECT_EQ(split.sides[0].find('e'), std::string::npos) << "plain notation";
    }
    // The record reads "1,2,1,2,3". The last three fields are the sides and everything before them
    // is the number.
    const AreaRecord split = SplitAreaRecord(FormatAreaRecord("1,2", {1, 2, 3}));
    EXPECT_EQ(split.number, "1,2") << "a comma in the number text stays in the number";
    EXPECT_EQ(split.sides, (std::array<std::string, 3>{"1", "2", "3"}));
    // Three fields cannot hold a number and three sides.
    EXPECT_THROW(SplitAreaRecord("1,2,3"), std::invalid_argument);
}

TEST(AreaData, ExportRecordKeepsEightDecimals) {
    // Unlike the working record, this one has a fixed number of decimals, so 1/3 is cut to
    // 0.33333333 and does not read back exactly.
    EXPECT_EQ(FormatAreaExportRecord("12", {3000, 4000.125, 1.0 / 3}),
              "12,3000.00000000,4000.12500000,0.33333333");
}

// Sorted as text, "10" would come before "2". The number text itself is kept as it was: "007"
// counts as 7 but stays "007".
TEST(AreaData, SortsByNumberNotByText) {
    struct Case {
        std::vector<const char*> in;
        std::vector<std::string> out;
    };
    for (const Case& c : {
             Case{{"1", "2", "10", "7"}, {"1", "2", "7", "10"}},
             Case{{"3", "A", "", "1"}, {"A", "", "1", "3"}},  // not integers: key 0
             Case{{"007", "5", "10"}, {"5", "007", "10"}},
             Case{{"4", "2", "4", "1"}, {"1", "2", "4", "4"}},  // equal numbers side by side
             Case{{"9"}, {"9"}},
             Case{{}, {}},
         }) {
        std::vector<std::string> records;
        for (const char* n : c.in) {
            records.push_back(FormatAreaRecord(n, {1, 2, 3}));
        }
        SortAreaData(records);
        EXPECT_EQ(Numbers(records), c.out);
    }
}

TEST(AreaData, EqualNumbersKeepTheOrderTheSwapsGive) {
    // Selection sort with immediate swaps: 3, 2a, 2b, 1 becomes 1, 3, 2b, 2a after position 0
    // and 1, 2b, 2a, 3 at the end; the two records numbered 2 come out in reverse order.
    std::vector<std::string> records = RecordsOf({"3", "2", "2", "1"});
    // Copies, because the sort works in place and moves the records.
    const std::string firstTwo = records[1];
    const std::string secondTwo = records[2];
    SortAreaData(records);
    EXPECT_EQ(Numbers(records), (std::vector<std::string>{"1", "2", "2", "3"}));
    // The sides tell the two apart. A stable sort would fail here, so replacing the algorithm
    // changes the order of rows with equal numbers.
    EXPECT_EQ(records[1], secondTwo);
    EXPECT_EQ(records[2], firstTwo);
}

TEST(AreaData, NextNumberFollowsTheHighestRecord) {
    EXPECT_EQ(NextTriangleNumber({}), 1);
    EXPECT_EQ(NextTriangleNumber(RecordsOf({"1", "2", "7", "10"})), 11);
    EXPECT_EQ(NextTriangleNumber(RecordsOf({"10", "2", "7", "1"})), 11) << "in any order";
    // "010" and "+10" both count as 10, so the answer is still 11.
    EXPECT_EQ(NextTriangleNumber(RecordsOf({"9", "10", "010", "+10"})), 11) << "numeric order";
    // Text that is no integer counts as 0, which makes 1 the next number.
    EXPECT_EQ(NextTriangleNumber(RecordsOf({"B"})), 1);
    EXPECT_EQ(NextTriangleNumber(RecordsOf({""})), 1);
    EXPECT_EQ(NextTriangleNumber(RecordsOf({"-3"})), 1) << "never below the up-down's range";
    EXPECT_EQ(NextTriangleNumber(RecordsOf({"2147483647"})), 2147483647) << "no overflow";
}

TEST(WorkBlockName, OnlyPlainNamesGoIntoTheInsertCommand) {
    // The command is a Lisp expression: scale 1 and rotation 0 are given in advance, which leaves
    // only the insertion point to the user. The final \r submits the line.
    EXPECT_EQ(InsertBlockCommand("Velmo_4"),
              "(command \"_-INSERT\" \"Velmo_4\" \"S\" 1 \"R\" 0)(princ)\r");
    // A quote would end the Lisp string early, a backslash would start an escape, and a control
    // character such as \r could act as a key press in the command line.
    for (const char* bad : {"", "a\"b", "x\") (command \"_ERASE\" \"ALL\" \"\")(\"", "a\\b", "a\rb",
                            "a\nb", "a\x1b", "a\x7f"}) {
        EXPECT_FALSE(IsCommandSafeName(bad)) << bad;
        EXPECT_THROW(InsertBlockCommand(bad), std::invalid_argument) << bad;
    }
    EXPECT_TRUE(IsCommandSafeName("区画 1"));
}

TEST(WorkBlock, TakesTheNumberAfterTheHighestOfItsPrefix) {
    TestHost host;
    const BlockTablePtr blocks = host.doc->FetchBlockTable();
    const WorkBlock first = CreateWorkBlock(*host.doc, kWorkBlockPrefix);
    EXPECT_EQ(first.name, "Velmo_1");
    // Counts in spite of its capitals, so the next number is 4 and the gap at 2 is not filled.
    // "Velmo_x" has no number and "Other_9" has another prefix.
    blocks->CreateBlock({0, 0, 0}, "VELMO_3");
    blocks->CreateBlock({0, 0, 0}, "Velmo_x");
    blocks->CreateBlock({0, 0, 0}, "Other_9");
    const WorkBlock next = CreateWorkBlock(*host.doc, kWorkBlockPrefix);
    EXPECT_EQ(next.name, "Velmo_4");
    EXPECT_EQ(next.block->ReadBlockName(), "Velmo_4");
}

TEST(WorkBlock, DeletesByNameWithoutRegardToCase) {
    TestHost host;
    const BlockTablePtr blocks = host.doc->FetchBlockTable();
    blocks->CreateBlock({0, 0, 0}, "Velmo_2");
    // Reads the table afresh at each call, so the lists before and after a deletion can be
    // compared.
    const auto names = [&] {
        std::vector<std::string> all;
        for (int i = 0; i < blocks->CountItems(); ++i) {
            all.push_back(blocks->ItemAt(i)->ReadBlockName());
        }
        return all;
    };
    const std::vector<std::string> before = names();
    EXPECT_FALSE(DeleteBlockByName(*host.doc, "Velmo_9"));
    EXPECT_EQ(names(), before);
    EXPECT_TRUE(DeleteBlockByName(*host.doc, "VELMO_2"));
    const std::vector<std::string> after = names();
    EXPECT_EQ(std::count(after.begin(), after.end(), "Velmo_2"), 0);
    // Exactly one block is gone, so no other was deleted along with it.
    EXPECT_EQ(after.size(), before.size() - 1);
}

}  // namespace
}  // namespace velmo
