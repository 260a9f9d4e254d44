/*
 * Checks the kelvora::text helpers against fixed strings: show renders values the way Python's
 * repr does, round_to and round_half_even round ties to even, fixed gives a set number of decimals
 * with an optional sign, and floor_mod takes its sign from the divisor.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kelvora/core/value_text.h"

using kelvora::text::fixed;
using kelvora::text::floor_mod;
using kelvora::text::round_half_even;
using kelvora::text::round_to;
using kelvora::text::show;

// Fixed notation covers magnitudes from 1e-4 up to just below 1e16, as the 0.0001, 1e15 and
// 9999999999999998.0 cases show. Outside that range the exponent carries a sign and at least two
// digits. A whole number keeps a trailing ".0", negative zero keeps its minus, and a NaN loses its
// sign.
TEST(ValueText, DoublesInShortestRoundTripForm) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double v;
        const char* text;
    } cases[] = {
        {0.5, "0.5"},
        {120.0, "120.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1e-05, "1e-05"},
        {1.5e-05, "1.5e-05"},
        {0.0001, "0.0001"},
        {1e16, "1e+16"},
        {1.2345e17, "1.2345e+17"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.0 / 3.0, "0.3333333333333333"},
        {-2.5, "-2.5"},
        {92160.0, "92160.0"},
        {1e300, "1e+300"},
        {5e-324, "5e-324"},
        {std::nan(""), "nan"},
        {-std::nan(""), "nan"},
        {inf, "inf"},
        {-inf, "-inf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(show(c.v), c.text) << c.text;
}

TEST(ValueText, FlagsNoneIntegersTuplesAndStrings) {
    EXPECT_EQ(show(true), "True");
    EXPECT_EQ(show(false), "False");
    EXPECT_EQ(show(std::optional<double>{}), "None");
    EXPECT_EQ(show(std::optional<double>{2.0}), "2.0");
    EXPECT_EQ(show(-42), "-42");
    EXPECT_EQ(show(std::array<int, 4>{12, 40, 96, 96}), "(12, 40, 96, 96)");
    EXPECT_EQ(show(std::array<double, 3>{60.0, 0.5, 1e-05}), "(60.0, 0.5, 1e-05)");
    EXPECT_EQ(show(std::vector<std::string>{"Camera 0", "Camera 1"}), "['Camera 0', 'Camera 1']");
    EXPECT_EQ(show(std::vector<int>{}), "[]");
    // Single quotes are the default. A string holding a single quote but no double quote switches
    // to double quotes, and one holding both stays in single quotes with the single quote escaped.
    EXPECT_EQ(show("it's"), "\"it's\"");
    EXPECT_EQ(show("a'b\"c"), "'a\\'b\"c'");
    EXPECT_EQ(show("tab\there\\"), "'tab\\there\\\\'");
}

TEST(ValueText, RoundingIsHalfToEvenOnTheExactValue) {
    const struct {
        double v;
        int nd;
        const char* text;
    } cases[] = {
        {0.25, 1, "0.2"},    // exact tie: to even
        {0.35, 1, "0.3"},    // the double lies below .35
        {2.675, 2, "2.67"},  // the double lies below 2.675
        {1.0, 1, "1.0"},     // never "1.000"
        {0.999999, 3, "1.0"}, {-0.04, 1, "-0.0"}, {123.456789, 3, "123.457"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(show(round_to(c.v, c.nd)), c.text) << c.v;

    // Ties go to the even neighbour on both sides of zero, so -0.5 gives 0 and -1.5 gives -2.
    EXPECT_EQ(round_half_even(0.5), 0);
    EXPECT_EQ(round_half_even(1.5), 2);
    EXPECT_EQ(round_half_even(2.5), 2);
    EXPECT_EQ(round_half_even(-0.5), 0);
    EXPECT_EQ(round_half_even(-1.5), -2);
}

TEST(ValueText, FixedAndSignedFixed) {
    // 0.125 is an exact binary tie, so two places give 0.12. With the sign flag, a non-negative
    // value or a NaN gains a plus, while negative zero keeps its minus.
    EXPECT_EQ(fixed(0.125, 2), "0.12");
    EXPECT_EQ(fixed(0.5, 2, true), "+0.50");
    EXPECT_EQ(fixed(-0.25, 2, true), "-0.25");
    EXPECT_EQ(fixed(-0.0, 2, true), "-0.00");
    EXPECT_EQ(fixed(std::nan(""), 2, true), "+nan");
    EXPECT_EQ(fixed(-std::numeric_limits<double>::infinity(), 1), "-inf");
}

TEST(ValueText, ModuloHasTheSignOfTheDivisor) {
    EXPECT_DOUBLE_EQ(floor_mod(-1.0, 10.0), 9.0);
    EXPECT_DOUBLE_EQ(floor_mod(23.0, 10.0), 3.0);
    // The zero remainder comes out positive, so it shows as "0.0" and not "-0.0".
    EXPECT_EQ(show(floor_mod(-10.0, 10.0)), "0.0");
}
