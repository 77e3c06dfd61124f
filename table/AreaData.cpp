/*
 * Turns the tagged number texts of a selection into comma-separated records and orders or numbers
 * them by their first field. CollectAreaData builds each record with FormatAreaRecord;
 * SortAreaData and NextTriangleNumber get the number back through AreaRecordKey, which relies on
 * SplitAreaRecord cutting from the right end. Nothing is kept between calls: the strings alone
 * carry the data from step to step.
 */
#include "table/AreaData.h"

#include "annotate/TriangleTag.h"
#include "numbers/Rounding.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <stdexcept>
#include <utility>

namespace velmo {

namespace {

constexpr int kExportDecimals = 8;

// The decimal integer `text` stands for, or 0 when it is not one (empty, letters, a fraction,
// a value beyond int).
int IntegerOrZero(std::string_view text) {
    // std::from_chars reads a leading minus but no plus, so one plus is dropped by hand: "+7"
    // gives 7.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    int value = 0;
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(text.data(), last, value);
    // The whole text must be used up: "12a" parses as 12 but stops before the end, so it gives 0,
    // as an overflow does through ec.
    return ec == std::errc{} && end == last && !text.empty() ? value : 0;
}

}  // namespace

std::string FormatAreaRecord(const std::string& number, const std::array<double, 3>& sides) {
    std::string record = number;
    for (double side : sides) {
        // The shortest plain decimal that reads back as the same double.
        char buffer[400];
        const auto [end, ec] =
            std::to_chars(buffer, buffer + sizeof buffer, side, std::chars_format::fixed);
        if (ec != std::errc{}) {
            throw std::invalid_argument("a side length cannot be written");
        }
        record += ',';
        record.append(buffer, end);
    }
    return record;
}

std::string FormatAreaExportRecord(const std::string& number, const std::array<double, 3>& sides) {
    std::string record = number;
    for (double side : sides) {
        record += ',';
        record += FormatFixed(side, kExportDecimals);
    }
    return record;
}

AreaRecord SplitAreaRecord(const std::string& record) {
    AreaRecord fields;
    std::size_t stop = record.size();
    for (int k = 2; k >= 0; --k) {
        // At stop 0 nothing is left to search, and stop - 1 would wrap round and search the whole
        // record again. For "1,5,3,4,5" the three passes take 5, 4 and 3, leaving "1,5" as the
        // number.
        const std::size_t comma = stop == 0 ? std::string::npos : record.rfind(',', stop - 1);
        if (comma == std::string::npos) {
            throw std::invalid_argument("area record without three lengths: " + record);
        }
        fields.sides[static_cast<std::size_t>(k)] = record.substr(comma + 1, stop - comma - 1);
        stop = comma;
    }
    fields.number = record.substr(0, stop);
    return fields;
}

int AreaRecordKey(const std::string& record) {
    try {
        return IntegerOrZero(SplitAreaRecord(record).number);
    } catch (const std::invalid_argument&) {
        // A record with too few fields still gets a key, from the text before its first comma:
        // "12,3" gives 12.
        return IntegerOrZero(record.substr(0, record.find(',')));
    }
}

void SortAreaData(std::vector<std::string>& records) {
    const std::size_t n = records.size();
    if (n < 2) {
        return;
    }
    // Each key is read once; the records move with their keys, swap for swap.
    std::vector<int> keys(n);
    for (std::size_t i = 0; i < n; ++i) {
        keys[i] = AreaRecordKey(records[i]);
    }
    // Equal keys may change places: keys 2, 2, 1 swap the first record with the last, so the two
    // 2s end up reversed. A library sort, stable or not, could give another order.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (keys[j] < keys[i]) {
                std::swap(records[i], records[j]);
                std::swap(keys[i], keys[j]);
            }
        }
    }
}

std::vector<std::string> CollectAreaData(SelectionSet& selection) {
    std::vector<std::string> records;
    const int count = selection.CountItems();
    for (int i = 0; i < count; ++i) {
        const EntityPtr entity = selection.ItemAt(i);
        // The tag first: most texts of a drawing carry none, and neither their strings nor the
        // text's interface are needed then.
        const auto sides = ReadTriangleTag(*entity);
        if (!sides) {
            continue;
        }
        if (const auto text =
                std::dynamic_pointer_cast<Text>(entity->QueryKind(EntityKind::Text))) {
            records.push_back(FormatAreaRecord(text->ReadTextString(), *sides));
        }
    }
    return records;
}

int NextTriangleNumber(const std::vector<std::string>& records) {
    if (records.empty()) {
        return 1;
    }
    int highest = std::numeric_limits<int>::min();
    for (const std::string& record : records) {
        highest = std::max(highest, AreaRecordKey(record));
    }
    // The first test keeps highest + 1 from overflowing; the lower bound covers negative numbers,
    // so a highest key of -5 gives 1.
    return highest == std::numeric_limits<int>::max() ? highest : std::max(highest + 1, 1);
}

}  // namespace velmo
