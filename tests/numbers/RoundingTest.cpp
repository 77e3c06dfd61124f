#include "numbers/Rounding.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <locale>
#include <stdexcept>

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
