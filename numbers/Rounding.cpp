#include "numbers/Rounding.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace velmo {

namespace {

// `value` (finite, not negative) in plain decimal notation with `significant` significant
// digits, trailing zeros after the point removed and no point when nothing follows it.
std::string PrintPlain(long double value, int significant) {
    std::array<char, 64> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                         std::chars_format::scientific, significant - 1);
    if (ec != std::errc{}) {
        throw std::logic_error("number does not fit its print buffer");
    }
    const std::string_view sci(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    const std::size_t ePos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, ePos)) {
        if (c != '.') {
            digits += c;
        }
    }
    int exponent = 0;
    const std::string_view expText = sci.substr(ePos + 1);
    const char* expBegin = expText.data() + (expText.front() == '+' ? 1 : 0);
    std::from_chars(expBegin, expText.data() + expText.size(), exponent);

    std::string integer;
    std::string fraction;
    if (exponent >= 0) {
        const auto intLen = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= intLen) {
            integer = digits + std::string(intLen - digits.size(), '0');
        } else {
            integer = digits.substr(0, intLen);
            fraction = digits.substr(intLen);
        }
    } else {
        integer = "0";
        fraction = std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    while (!fraction.empty() && fraction.back() == '0') {
        fraction.pop_back();
    }
    return fraction.empty() ? integer : integer + "." + fraction;
}

// 10^k for k = 0 … 7, exact in long double.
constexpr std::array<long double, 8> kPowersOfTen = {1e0L, 1e1L, 1e2L, 1e3L,
                                                     1e4L, 1e5L, 1e6L, 1e7L};

// 1 − 10^−f for f = 0 … 14: a fraction below it stays below 1 when it is rounded to f decimals.
constexpr std::array<long double, 15> kBelowCarry = {
    0.0L,          0.9L,           0.99L,           0.999L,           0.9999L,
    0.99999L,      0.999999L,      0.9999999L,      0.99999999L,      0.999999999L,
    0.9999999999L, 0.99999999999L, 0.999999999999L, 0.9999999999999L, 0.99999999999999L};

// The integer part of a scaled value below this has at most 14 digits: its 15-digit print
// keeps at least one decimal, and the kept digits are exact in a double.
constexpr long double kDirectLimit = 1e14L;

// `kept` / 10^digits with exactly `digits` decimals: the digits of `kept` with the point put in.
std::string FixedFromInteger(std::uint64_t kept, int digits) {
    std::array<char, 24> reversed{};
    std::size_t n = 0;
    do {
        reversed[n++] = static_cast<char>('0' + kept % 10);
        kept /= 10;
    } while (kept != 0);
    const auto decimals = static_cast<std::size_t>(digits);
    while (n < decimals + 1) {
        reversed[n++] = '0';
    }
    std::string text;
    text.reserve(n + 1);
    for (std::size_t i = n; i-- > 0;) {
        text += reversed[i];
        if (i == decimals && decimals > 0) {
            text += '.';
        }
    }
    return text;
}

int DecimalDigits(std::uint64_t n) {
    int count = 1;
    while (n >= 10) {
        n /= 10;
        ++count;
    }
    return count;
}

}  // namespace

std::string FormatFixed(double value, int decimals) {
    std::array<char, 400> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                         std::chars_format::fixed, decimals);
    if (ec != std::errc{}) {
        throw std::logic_error("number does not fit its print buffer");
    }
    return std::string(buffer.data(), end);
}

std::string RoundToText(int digits, int mode, double value) {
    if (digits < 0 || digits > 6) {
        throw std::invalid_argument("decimal digits must be 0 to 6, not " + std::to_string(digits));
    }
    if (!std::isfinite(value)) {
        throw std::domain_error("cannot write a number that is not finite");
    }
    if (std::signbit(value)) {
        const std::string magnitude = RoundToText(digits, mode, -value);
        return magnitude.find_first_not_of("0.") == std::string::npos ? magnitude : "-" + magnitude;
    }

    const long double scaled =
        static_cast<long double>(value) * kPowersOfTen[static_cast<std::size_t>(digits) + 1];
    if (scaled < kDirectLimit) {
        // The 15-digit print of `scaled` rounds its fraction to 15 − (integer digits) decimals;
        // a fraction clearly below 1 then keeps the integer part, whose last digit decides.
        // Fractions so close to 1 that the print may carry into the integer part take the
        // printed way below.
        const auto whole = static_cast<std::uint64_t>(scaled);
        const long double fraction = scaled - static_cast<long double>(whole);
        if (fraction < kBelowCarry[static_cast<std::size_t>(15 - DecimalDigits(whole))]) {
            const auto decision = static_cast<int>(whole % 10);
            std::uint64_t kept = whole / 10;
            if ((mode == 1 && decision >= 5) || (mode == 2 && decision > 0)) {
                ++kept;
            }
            return FixedFromInteger(kept, digits);
        }
    }

    // Fifteen significant digits decide; a value with more integer digits than that is printed
    // one digit past its point, so that its decision digit is a real digit, not padding.
    const int integerDigits =
        scaled >= 1.0L ? static_cast<int>(std::floor(std::log10(scaled))) + 1 : 1;
    const int significant = integerDigits > 15 ? integerDigits + 1 : 15;
    const std::string text = "0" + PrintPlain(scaled, significant);

    const std::size_t point = text.find('.');
    const std::size_t decisionPos = point == std::string::npos ? text.size() - 1 : point - 1;
    const char decision = text[decisionPos];

    double kept = 0.0;
    std::from_chars(text.data(), text.data() + decisionPos, kept);
    if ((mode == 1 && decision >= '5') || (mode == 2 && decision > '0')) {
        kept += 1.0;
    }
    const double rounded = kept / static_cast<double>(std::pow(10.0L, digits));
    return FormatFixed(rounded, digits);
}

}  // namespace velmo
