#include "numbers/Rounding.h"

#include "PlainRounding.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <locale>
#include <random>
#include <stdexcept>
#include <vector>

namespace velmo {
namespace {

struct RoundCase {
    int digits;
    int mode;
    double value;
    const char* expected;
};

class RoundToTextCases : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RoundToTextCases, GivesExpectedText) {
    const RoundCase& c = GetParam();
    EXPECT_EQ(RoundToText(c.digits, c.mode, c.value), c.expected)
        << "digits " << c.digits << " mode " << c.mode << " value " << c.value;
}

INSTANTIATE_TEST_SUITE_P(
    DecisionDigit, RoundToTextCases,
    ::testing::Values(RoundCase{2, 1, 1.2345, "1.23"},
                      // The nearest double lies below 2.675; the 15-digit print decides on "5".
                      RoundCase{2, 1, 2.675, "2.68"}, RoundCase{2, 0, 2.675, "2.67"},
                      RoundCase{2, 2, 1.231, "1.24"},
                      // Only the first dropped digit counts, also when rounding up.
                      RoundCase{2, 2, 1.2301, "1.23"}, RoundCase{2, 1, 0.005, "0.01"},
                      RoundCase{0, 1, 12.5, "13"}, RoundCase{0, 0, 12.5, "12"},
                      // A carry adds a digit: 9996 keeps 999, which rounds up to 1000.
                      RoundCase{1, 1, 99.96, "100.0"}, RoundCase{0, 0, 7.9, "7"},
                      RoundCase{0, 2, 7.9, "8"}, RoundCase{0, 2, 7.0, "7"},
                      RoundCase{6, 1, 1.23456749, "1.234567"},
                      RoundCase{6, 1, 1.2345675, "1.234568"},
                      RoundCase{4, 1, 123456.78905, "123456.7891"},
                      // Any mode other than 1 and 2 truncates.
                      RoundCase{2, 7, 2.679, "2.67"}, RoundCase{2, -1, 2.679, "2.67"}));

INSTANTIATE_TEST_SUITE_P(Zero, RoundToTextCases,
                         ::testing::Values(RoundCase{0, 1, 0.0, "0"}, RoundCase{2, 0, 0.0, "0.00"},
                                           RoundCase{2, 2, 0.0, "0.00"},
                                           RoundCase{6, 1, 0.0, "0.000000"}));

// p = value · 10^(d+1) below 0.00001 prints as zero digits before the point in every mode.
INSTANTIATE_TEST_SUITE_P(TinyValues, RoundToTextCases,
                         ::testing::Values(RoundCase{2, 0, 1e-10, "0.00"},
                                           RoundCase{2, 1, 1e-10, "0.00"},
                                           RoundCase{2, 2, 1e-10, "0.00"},
                                           RoundCase{2, 2, 0.0009, "0.00"},
                                           RoundCase{2, 2, 0.001, "0.01"}));

INSTANTIATE_TEST_SUITE_P(NegativeValuesKeepTheirSign, RoundToTextCases,
                         ::testing::Values(RoundCase{2, 1, -1.235, "-1.24"},
                                           RoundCase{2, 0, -1.239, "-1.23"},
                                           RoundCase{2, 2, -1.231, "-1.24"},
                                           RoundCase{2, 1, -0.001, "0.00"},
                                           RoundCase{2, 1, -0.0, "0.00"}));

// Beyond 15 integer digits of p the decision digit still comes from the value, not from the
// zeros that pad a 15-digit print.
INSTANTIATE_TEST_SUITE_P(
    LargeValues, RoundToTextCases,
    ::testing::Values(RoundCase{0, 1, 1e14, "100000000000000"},
                      RoundCase{0, 1, 12345678901234567.0, "12345678901234568"},
                      RoundCase{2, 2, 123456789012345.0, "123456789012345.00"}));

// Values where the direct way and the printed way could part: scaled values next to an integer
// (the decision digit changes there), fractions just below 1 (the print may carry), integer
// parts next to a power of ten and next to the direct way's limit of 10^14, and random values
// of every size, each also a few ulps either way.
std::vector<double> AwkwardValues(int digits) {
    std::mt19937_64 random(20261216 + digits);
    const double scale = std::pow(10.0, digits + 1);
    std::vector<double> centres;
    for (int e = 0; e <= 16; ++e) {
        const double top = std::pow(10.0, e);
        std::uniform_real_distribution<double> below(0.0, top);
        for (int i = 0; i < 25; ++i) {
            const double whole = std::floor(below(random));
            centres.push_back(whole / scale);
            centres.push_back((whole + 0.5) / scale);
            centres.push_back((whole + 1 - 1e-15 * top) / scale);
        }
        centres.push_back(top / scale);
        centres.push_back((top - 1) / scale);
    }
    for (double limit : {1e14, 1e15}) {
        for (double d = -3; d <= 3; ++d) {
            centres.push_back((limit + d) / scale);
        }
    }
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    std::uniform_int_distribution<int> exponent(-40, 60);
    for (int i = 0; i < 500; ++i) {
        centres.push_back(std::ldexp(mantissa(random), exponent(random)));
    }
    // Lengths as a drawing has them: distances between points in millimetres.
    std::uniform_real_distribution<double> coordinate(-1e6, 1e6);
    for (int i = 0; i < 500; ++i) {
        const double dx = coordinate(random) - coordinate(random);
        const double dy = coordinate(random) - coordinate(random);
        centres.push_back(std::hypot(dx, dy) / std::pow(10.0, random() % 4));
    }
    std::vector<double> values;
    for (double c : centres) {
        double below = c;
        double above = c;
        values.push_back(c);
        for (int step = 0; step < 3; ++step) {
            below = std::nextafter(below, 0.0);
            above = std::nextafter(above, std::numeric_limits<double>::infinity());
            values.push_back(below);
            values.push_back(above);
        }
    }
    return values;
}

TEST(RoundToText, GivesThePrintedWaysTextForEveryValue) {
    for (int digits = 0; digits <= 6; ++digits) {
        for (double value : AwkwardValues(digits)) {
            for (double v : {value, -value}) {
                for (int mode : {0, 1, 2, 3}) {
                    const std::string expected = testing::PlainRoundToText(digits, mode, v);
                    ASSERT_EQ(RoundToText(digits, mode, v), expected)
                        << "digits " << digits << " mode " << mode << " value " << std::hexfloat
                        << v;
                }
            }
        }
    }
}

TEST(RoundToText, IgnoresACommaDecimalLocale) {
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8"};
    const char* chosen = nullptr;
    for (const char* name : names) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            chosen = name;
            break;
        }
    }
    if (chosen == nullptr) {
        GTEST_SKIP()
            << "no German locale installed (scripts/install-deps.sh generates de_DE.UTF-8)";
    }
    const std::locale previous = std::locale::global(std::locale(chosen));
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    EXPECT_EQ(RoundToText(2, 1, 2.675), "2.68");
    EXPECT_EQ(RoundToText(1, 1, 99.96), "100.0");
    EXPECT_EQ(RoundToText(3, 0, 1234.5678), "1234.567");
    std::locale::global(previous);
    std::setlocale(LC_ALL, "C");
}

TEST(RoundToText, RefusesWhatCannotBeWritten) {
    EXPECT_THROW(RoundToText(-1, 1, 1.0), std::invalid_argument);
    EXPECT_THROW(RoundToText(7, 1, 1.0), std::invalid_argument);
    EXPECT_THROW(RoundToText(2, 1, std::numeric_limits<double>::quiet_NaN()), std::domain_error);
    EXPECT_THROW(RoundToText(2, 1, std::numeric_limits<double>::infinity()), std::domain_error);
}

}  // namespace
}  // namespace velmo
