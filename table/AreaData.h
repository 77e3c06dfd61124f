#pragma once

// The area data of a drawing: one record per number text that carries the triangle data tag,
// "number,a,b,c" with the text's string unchanged and the three side lengths of the tag in
// drawing units. The area table and the search for the highest number read the drawing through
// these records, ordered by number.
//
// Inside the tool a record keeps every digit of the tag's lengths, so that the table rounds the
// very value the side's label rounded and both show the same digits (eight decimals would round
// 28624.999999996 up to 28625.00000000 and the table would say 28.63 beside a label of 28.62).
// A record written to a file for another program keeps the eight decimals that such programs
// read: FormatAreaExportRecord.

#include "host/Automation.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace velmo {

// The record of one triangle: `number` as it stands, then each length as the shortest plain
// decimal that reads back as the same double, "." whatever the locale.
std::string FormatAreaRecord(const std::string& number, const std::array<double, 3>& sides);

// The record as a file for another program holds it: the lengths with eight decimals.
std::string FormatAreaExportRecord(const std::string& number, const std::array<double, 3>& sides);

// A record taken apart again. The lengths are the last three fields, so a number text that
// holds a comma itself stays whole.
struct AreaRecord {
    std::string number;
    std::array<std::string, 3> sides;
};
// Throws std::invalid_argument for a text with fewer than four fields.
AreaRecord SplitAreaRecord(const std::string& record);

// The number of a record as an integer: 0 when the number text is empty or not a decimal
// integer ("A" gives 0, "007" gives 7).
int AreaRecordKey(const std::string& record);

// Sorts the records by AreaRecordKey, ascending, in place: a selection sort that swaps as soon
// as it meets a smaller key, so records with equal keys come out in the order these swaps give.
void SortAreaData(std::vector<std::string>& records);

// The records of the selected entities, in the selection's order: every entity whose triangle
// data tag has the accepted shape; everything else is skipped.
std::vector<std::string> CollectAreaData(SelectionSet& selection);

// The next number of 最大 for the records, in any order: the largest AreaRecordKey plus one
// (int's largest value stays), at least 1; 1 when there are no records. The records sorted by
// SortAreaData end with one of that key, and the next number depends on nothing else (a number that
// is empty or not an integer has the key 0 and leaves the next number at 1), so one pass does
// without the sort.
int NextTriangleNumber(const std::vector<std::string>& records);

}  // namespace velmo
