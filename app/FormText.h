#pragma once

#include <charconv>
#include <string>

namespace velmo {

// Decimal digits of an integer, without grouping, whatever the locale.
inline std::string IntegerText(long long value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// 10 to the power of `exponent`, truncated to an integer: "1", "10", "100", "1000" … ("0" for a
// negative exponent). Exponents beyond 18 give the largest, 10^18.
inline std::string PowerOfTenText(int exponent) {
    if (exponent < 0) {
        return "0";
    }
    long long value = 1;
    for (int i = 0; i < exponent && i < 18; ++i) {
        value *= 10;
    }
    return IntegerText(value);
}

}  // namespace velmo
