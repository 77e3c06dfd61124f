/*
 * Converts typed text to numbers with std::from_chars, which ignores the locale, and accepts a
 * text only when the conversion reaches its end. ParseInteger reports failure as an empty result,
 * TextToNumber by throwing.
 */
#include "app/NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace velmo {

std::optional<int> ParseInteger(std::string_view text) {
    bool negative = false;
    // The sign is taken off by hand because from_chars refuses "+". The digit test after it then
    // stops "+-5", which from_chars would read as -5.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;
    }
    long long magnitude = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    // The wider type holds 2147483648, so the lowest int can be negated before the range test.
    const long long value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

double TextToNumber(std::string_view text) {
    std::string_view trimmed = text;
    while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) {
        trimmed.remove_prefix(1);
    }
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) {
        trimmed.remove_suffix(1);
    }
    if (!trimmed.empty() && trimmed.front() == '+') {
        trimmed.remove_prefix(1);
    }
    double value = 0.0;
    const char* first = trimmed.data();
    const char* last = trimmed.data() + trimmed.size();
    const auto [end, ec] = std::from_chars(first, last, value);
    // from_chars also accepts "inf" and "nan", hence the finite test.
    if (trimmed.empty() || ec != std::errc{} || end != last || !std::isfinite(value)) {
        throw ConversionError("'" + std::string(text) + "' is not a valid number");
    }
    return value;
}

}  // namespace velmo
