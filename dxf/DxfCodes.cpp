/*
 * Expands a short list of group code ranges into a table with one value type per code at compile
 * time, so that a lookup at run time is a bounds check and one array read.
 */
#include "dxf/DxfCodes.h"

#include <array>

namespace velmo::dxf {

namespace {

struct CodeRange {
    // Both ends belong to the range; a single code has them equal.
    int first;
    int last;
    ValueType type;
};

// The group code ranges of the DXF reference; codes in no range hold text.
constexpr CodeRange kRanges[] = {
    {5, 5, ValueType::kHandle},       {10, 59, ValueType::kDouble},
    {60, 79, ValueType::kInt16},      {90, 99, ValueType::kInt32},
    {105, 105, ValueType::kHandle},   {110, 149, ValueType::kDouble},
    {160, 169, ValueType::kInt64},    {170, 179, ValueType::kInt16},
    {210, 239, ValueType::kDouble},   {270, 289, ValueType::kInt16},
    {290, 299, ValueType::kBool},     {310, 319, ValueType::kBinary},
    {320, 369, ValueType::kHandle},   {370, 389, ValueType::kInt16},
    {390, 399, ValueType::kHandle},   {400, 409, ValueType::kInt16},
    {420, 429, ValueType::kInt32},    {440, 459, ValueType::kInt32},
    {460, 469, ValueType::kDouble},   {480, 481, ValueType::kHandle},
    {1004, 1004, ValueType::kBinary}, {1005, 1005, ValueType::kHandle},
    {1010, 1059, ValueType::kDouble}, {1060, 1070, ValueType::kInt16},
    {1071, 1071, ValueType::kInt32},
};

constexpr std::array<ValueType, kMaxGroupCode + 1> BuildTable() {
    std::array<ValueType, kMaxGroupCode + 1> table{};
    for (auto& t : table) {
        t = ValueType::kString;
    }
    for (const CodeRange& r : kRanges) {
        for (int c = r.first; c <= r.last; ++c) {
            table[static_cast<std::size_t>(c)] = r.type;
        }
    }
    return table;
}

// Since this is evaluated at compile time, a range reaching past kMaxGroupCode stops the build
// instead of writing outside the array.
constexpr std::array<ValueType, kMaxGroupCode + 1> kTypeTable = BuildTable();

}  // namespace

ValueType TypeOfCode(int code) {
    // The check must precede the cast, which would turn -1 into a huge index. Code 62 gives kInt16
    // from {60, 79}; 100 (in no range) and 1072 (too large) both give kString, so the result does
    // not show whether a code is valid.
    return IsValidGroupCode(code) ? kTypeTable[static_cast<std::size_t>(code)] : ValueType::kString;
}

}  // namespace velmo::dxf
