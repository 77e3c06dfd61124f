/*
 * Runs one table of texts and patterns through both ways of matching, the free function
 * MatchesWildcard and a WildcardPattern built first and then asked, and requires the same answer
 * from each.
 */
#include "host/embedded/Wildcard.h"

#include <gtest/gtest.h>

namespace velmo::embedded {
namespace {

// Each case holds for a pattern matched once and for one read once and matched many times
// (plain names compared as they stand, the rest through the wildcards).
TEST(MatchesWildcard, FollowsTheCadFilterRules) {
    // A pattern has to cover the whole text, and case is ignored. Commas separate alternatives, a
    // backquote makes the next character literal, and a leading ~ negates, also inside brackets.
    // `*` accepts an empty run, while `?` needs exactly one character, so "?LINE" rejects "LINE".
    // In "@.#" against "A-1", @ takes the letter, the point takes the non-alphanumeric "-", and #
    // takes the digit.
    const struct {
        const char* text;
        const char* pattern;
        bool expected;
    } cases[] = {
        {"TEXT", "TEXT", true},
        {"text", "TEXT", true},
        {"MTEXT", "TEXT", false},
        {"CIRCLE", "TEXT,CIRCLE", true},
        {"LINE", "TEXT,CIRCLE", false},
        {"LINE", "*LINE", true},
        {"LWPOLYLINE", "*LINE", true},
        {"POLYLINE", "*line", true},
        {"LINETYPE", "*LINE", false},
        {"XLINE", "?LINE", true},
        {"LINE", "?LINE", false},
        {"LAYER1", "LAYER#", true},
        {"LAYERA", "LAYER#", false},
        {"A-1", "@.#", true},
        {"ARC", "[ABC]RC", true},
        {"DRC", "[A-C]RC", false},
        {"DRC", "[~A-C]RC", true},
        {"CIRCLE", "~TEXT", true},
        {"TEXT", "~TEXT", false},
        {"A*B", "A`*B", true},
        {"AXB", "A`*B", false},
        {"A,B", "A`,B", true},
        {"", "*", true},
        {"", "", true},
        {"X", "", false},
        {"番号", "番*", true},
        {"H_TEXT", "h_text", true},
        {"TEXTS", "TEXT", false},
        {"TEX", "TEXT", false},
        {"1-5", "1.5", true},
        {"1x5", "1.5", false},
        {"A", "A,B", true},
        {"番号", "番号", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MatchesWildcard(c.text, c.pattern), c.expected)
            << '"' << c.text << "\" against \"" << c.pattern << '"';
        EXPECT_EQ(WildcardPattern(c.pattern).Matches(c.text), c.expected)
            << '"' << c.text << "\" against the pattern \"" << c.pattern << '"';
    }
}

}  // namespace
}  // namespace velmo::embedded
