#pragma once

// The area data of a drawing: one record per number text that carries the triangle data tag,
// "number,a,b,c" with the text's string unchanged and the three side lengths of the tag in
// drawing units with eight decimals. The area table and the search for the highest number read
// the drawing through these records, ordered by number.

#include "host/Automation.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace velmo {

// The record of one triangle: `number` as it stands, then the lengths with eight decimals and
// "." whatever the locale.
std::string FormatAreaRecord(const std::string& number, const std::array<double, 3>& sides);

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

// The number after the highest triangle number of the sorted records: the last record's number
// plus one (1 when that number is not an integer); nothing when there are no records or the last
// number text is empty.
std::optional<int> NextNumberAfter(const std::vector<std::string>& sortedRecords);

}  // namespace velmo
