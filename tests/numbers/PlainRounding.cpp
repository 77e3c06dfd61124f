// RoundToText as it was first written: the scaled value printed with 15 significant digits and
// the decision digit read from the text, for every value. The differential test holds the
// library's direct path to it.

#include "PlainRounding.h"

#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>

namespace velmo::testing {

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

std::string PlainFormatFixed(double value, int decimals) {
    std::array<char, 400> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                         std::chars_format::fixed, decimals);
    if (ec != std::errc{}) {
        throw std::logic_error("number does not fit its print buffer");
    }
    return std::string(buffer.data(), end);
}

}  // namespace

std::string PlainRoundToText(int digits, int mode, double value) {
    if (digits < 0 || digits > 6) {
        throw std::invalid_argument("decimal digits must be 0 to 6, not " + std::to_string(digits));
    }
    if (!std::isfinite(value)) {
        throw std::domain_error("cannot write a number that is not finite");
    }
    if (std::signbit(value)) {
        const std::string magnitude = PlainRoundToText(digits, mode, -value);
        return magnitude.find_first_not_of("0.") == std::string::npos ? magnitude : "-" + magnitude;
    }

    const long double scaled = static_cast<long double>(value) * std::pow(10.0L, digits + 1);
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
    return PlainFormatFixed(rounded, digits);
}

}  // namespace velmo::testing
