// Tests of the run-time library's number readers.
#include "platform/win/crtnum.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

namespace {

// Long zero runs push a value out of range, or back into it, by its digits alone, where the
// exponent gives no hint.
std::u16string Zeros(size_t n) { return std::u16string(n, u'0'); }

// Every text is ASCII and goes through both the wide and the narrow reader. An exponent can bring
// a tiny mantissa back into range: with 400 zeros after the point the 1 stands for 1e-401, and
// e500 lifts it to 1e99.
TEST(CrtNum, RealsReadAsTheRuntimeReadsThem) {
    const struct {
        std::u16string text;
        double expected;
    } cases[] = {
        {u"  -2.5e3xyz", -2500.0},
        {u"+7", 7.0},
        {u".5", 0.5},
        {u"5.", 5.0},
        {u"1e", 1.0},
        {u"1e+", 1.0},
        {u"", 0.0},
        {u"abc", 0.0},
        {u"1e400", HUGE_VAL},
        {u"-1e400", -HUGE_VAL},
        {u"1e-400", 0.0},
        // Out of range by the length of the digits, not by the exponent.
        {u"0." + Zeros(400) + u"1", 0.0},
        {u"-0." + Zeros(400) + u"1", -0.0},
        {u"1" + Zeros(400), HUGE_VAL},
        {u"1" + Zeros(400) + u"e-10", HUGE_VAL},
        {u"0." + Zeros(400) + u"1e500", 1e99},
        {u"0." + Zeros(309) + u"1", 1e-310},
    };
    for (const auto& c : cases) {
        const std::string shown(c.text.begin(), c.text.begin() + std::min<size_t>(c.text.size(), 24));
        const double value = _wtof(c.text.c_str());
        EXPECT_EQ(value, c.expected) << shown;
        // Needed beside the equality check, because -0.0 == 0.0 holds and would hide a lost sign.
        EXPECT_EQ(std::signbit(value), std::signbit(c.expected)) << shown;
        const std::string narrow(c.text.begin(), c.text.end());
        EXPECT_EQ(zrcrt::atof(narrow.c_str()), c.expected) << shown;
    }
    EXPECT_EQ(_wtof(nullptr), 0.0);
}

TEST(CrtNum, IntegersSaturate) {
    EXPECT_EQ(_wtoi(u"  +12ab"), 12);
    EXPECT_EQ(_wtoi(u"-42"), -42);
    EXPECT_EQ(_wtoi(u"2147483647"), INT_MAX);
    EXPECT_EQ(_wtoi(u"2147483648"), INT_MAX);
    EXPECT_EQ(_wtoi(u"-2147483648"), INT_MIN);
    // Twenty digits exceed even a 64-bit integer, so this passes only if the reader limits the
    // value while it accumulates digits.
    EXPECT_EQ(_wtoi(u"-99999999999999999999"), INT_MIN);
    EXPECT_EQ(_wtoi(u"x1"), 0);
    EXPECT_EQ(_wtoi(nullptr), 0);
}

}  // namespace
