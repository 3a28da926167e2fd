/*
 * Checks the whole powers bit for bit against std::pow, on lists that reach both the product
 * chains and the library fallback. A helper runs one list through the batch call and counts
 * differing powers, which the first test expects to be zero at several highest orders. The fixed
 * seed makes a failing value come back on the next run.
 */
#include "planning/core/wholepowers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// Counts the powers that differ from std::pow in any bit.
int BitDifferences(const std::vector<double>& t, int maxE) {
    std::vector<double> p(t.size() * static_cast<size_t>(maxE + 1));
    WholePowersOf(t.data(), static_cast<int>(t.size()), maxE, p.data());
    int differ = 0;
    for (size_t i = 0; i < t.size(); ++i)
        for (int e = 0; e <= maxE; ++e) {
            const double want = std::pow(t[i], static_cast<double>(e));
            // Bytes are compared because == would take -0.0 for 0.0 and count a NaN as different
            // from itself.
            if (std::memcmp(&want, &p[i * (maxE + 1) + e], sizeof want) != 0) ++differ;
        }
    return differ;
}

}  // namespace

TEST(WholePowers, EveryPowerHasTheLibraryBits) {
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0), scale(-75.0, 75.0);
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<double> t;
    };
    std::vector<Case> cases = {
        // Integers whose squares lie exactly halfway between two doubles,
        // powers of two (whose powers are powers of two), signs, zeros and
        // values past the products' range.
        {"halfway squares and specials",
         {134217727.0, 134217725.0, 94906267.0, 0.5, 2.0, 0x1p-30, -0x1p20, 0.0, -0.0, 1.0, -1.0, inf, -inf, nan,
          0x1p-61, 0x1p61, 1e-300, 1e300, 0x1.fffffffffffffp-1, 0x1.0000000000001p0}},
    };
    Case wide{"many scales", {}}, quarters{"quarter points of chords", {}}, tiny{"high powers below the normal range", {}};
    for (int k = 0; k < 20000; ++k) {
        // Exponents up to 75 either way cross both the 2^16 and the 2^60 limits, so both margins
        // and the fallback get values.
        const double v = std::ldexp(0.5 + unit(gen), static_cast<int>(scale(gen)));
        wide.t.push_back(k % 2 ? -v : v);
        const double ta = 10 * unit(gen), tb = ta + 0.1 * unit(gen);
        quarters.t.push_back(ta + (1 + k % 3) * ((tb - ta) / 4.0));
        // For example, 2^-64 to the 16th is 2^-1024, already subnormal.
        tiny.t.push_back(std::ldexp(0.5 + unit(gen), -60 - static_cast<int>(10 * unit(gen))));
    }
    cases.push_back(wide);
    cases.push_back(quarters);
    cases.push_back(tiny);
    for (const Case& c : cases)
        for (int maxE : {0, 1, 2, 6, 16, 20}) EXPECT_EQ(BitDifferences(c.t, maxE), 0) << c.what << ", up to " << maxE;
}

TEST(WholePowers, OneValueGivesWhatTheListGives) {
    const double t = 0.3712345;
    // Orders 0 to 8 fill nine slots, maxE + 1.
    double one[9], list[9];
    WholePowers(t, 8, one);
    WholePowersOf(&t, 1, 8, list);
    EXPECT_EQ(std::memcmp(one, list, sizeof one), 0);
    EXPECT_EQ(one[0], 1.0);
    EXPECT_EQ(one[1], t);
}
