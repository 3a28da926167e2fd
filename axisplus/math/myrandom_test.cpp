/*
 * Checks the generators against independent references: a hand-written MT19937 for the doubles,
 * and the linear congruential step with its two-draw join for the integers. The clock-seeded tests
 * reseed from a fixed time text, replay the draws with UnsignedDraw and finally return to clock
 * seeding. Rand_Double cannot be reseeded, so its tests run in a child process whose generator is
 * still unused, and the child reports through its exit code.
 */
#include "axisplus/math/myrandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "basekit/containers/mystringw.h"

namespace {

// MT19937 written from its published definition, as a reference.
class RefMT19937 {
public:
    explicit RefMT19937(uint32_t seed) {
        mt_[0] = seed;
        for (int i = 1; i < 624; ++i) mt_[i] = 1812433253u * (mt_[i - 1] ^ (mt_[i - 1] >> 30)) + i;
    }
    uint32_t Next() {
        if (mti_ >= 624) {
            // The block is renewed in place: from k = 227 on, (k + 397) % 624 points at words
            // already renewed in this pass, and k = 623 pairs with the new mt_[0]. Another order
            // of k would change the sequence.
            for (int k = 0; k < 624; ++k) {
                const uint32_t y = (mt_[k] & 0x80000000u) | (mt_[(k + 1) % 624] & 0x7fffffffu);
                mt_[k] = mt_[(k + 397) % 624] ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);
            }
            mti_ = 0;
        }
        uint32_t y = mt_[mti_++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9d2c5680u;
        y ^= (y << 15) & 0xefc60000u;
        y ^= y >> 18;
        return y;
    }
    // The standard uniform double on [0, 1) from two consecutive outputs.
    double NextUniform() {
        // The first output is the low half and the second the high half; swapping the two calls
        // would give other doubles.
        const double lo = Next();
        const double hi = Next();
        double u = (lo + hi * 4294967296.0) / 18446744073709551616.0;
        // With both outputs near their maximum the sum rounds to 2^64 and the quotient to 1.0,
        // which the half-open range excludes.
        if (u >= 1.0) u = std::nextafter(1.0, 0.0);
        return u;
    }

private:
    uint32_t mt_[624];
    // Starting at 624 makes the first Next() renew the block before it hands out a word.
    int mti_ = 624;
};

uint32_t Lcg(uint32_t s) { return s * 214013u + 2531011u; }

// The clock seed's two unsigned draws from a given seed.
uint32_t UnsignedDraw(uint32_t& seed) {
    seed = Lcg(seed);
    const uint32_t d1 = seed >> 16;
    seed = Lcg(seed);
    return (d1 << 16) + (seed >> 16);
}

uint32_t SeedOfTimeText(const char16_t* text) { return static_cast<uint32_t>(CMyStringW(text).CRC32(0)); }

}  // namespace

TEST(RandInt32, SeededDrawsFollowTheSignedRecurrence) {
    for (uint32_t seed : {0u, 1u, 2u, 12345u, 0x7fffffffu, 0x80000000u, 0xffffffffu, 2531011u, 987654321u}) {
        uint32_t s = Lcg(seed);
        const int32_t d1 = static_cast<int32_t>(s) >> 16;
        s = Lcg(s);
        // Only the second draw's sign shows in the result, since the shift by 16 pushes the sign
        // bits of d1 out. A negative d2 is its unsigned form less 65536, which the check below
        // adds back.
        const bool topBit = (s & 0x80000000u) != 0;
        const int32_t d2 = static_cast<int32_t>(s) >> 16;
        const int32_t expected = static_cast<int32_t>((static_cast<uint32_t>(d1) << 16) + static_cast<uint32_t>(d2));
        const int got = Rand_Int32(static_cast<int>(seed));
        EXPECT_EQ(got, expected) << seed;
        uint32_t u = seed;
        const uint32_t unsignedForm = UnsignedDraw(u);
        EXPECT_EQ(static_cast<uint32_t>(got) + (topBit ? 65536u : 0u), unsignedForm) << seed;
    }
    // Seed 0: neither seed value has its top bit set; seed 1: the second has.
    uint32_t u0 = 0, u1 = 1;
    EXPECT_EQ(static_cast<uint32_t>(Rand_Int32(0)), UnsignedDraw(u0));
    // Seed 1 draws 41 and 51235; read as signed the second is -14301, so the result is 41 * 65536
    // - 14301 = 2672675 against 2738211 unsigned.
    EXPECT_EQ(static_cast<uint32_t>(Rand_Int32(1)), UnsignedDraw(u1) - 65536u);
}

TEST(RandInt32, ClockSeedComesFromTheTimeText) {
    const char16_t* texts[] = {u"20210305-070809", u"20210305-070810"};
    std::vector<uint32_t> seqs[2];
    for (int t = 0; t < 2; ++t) {
        ZR_Rand_ReseedFromTimeText(texts[t]);
        uint32_t seed = SeedOfTimeText(texts[t]);
        for (int i = 0; i < 5; ++i) {
            const uint32_t got = Rand_Int32();
            // UnsignedDraw moves seed on by reference, so the reference keeps step with the
            // generator's state over the five draws.
            EXPECT_EQ(got, UnsignedDraw(seed));
            seqs[t].push_back(got);
        }
    }
    EXPECT_NE(seqs[0], seqs[1]);
    ZR_Rand_ReseedFromTimeText(texts[0]);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Rand_Int32(), seqs[0][i]);
    ZR_Rand_ReseedFromTimeText(nullptr);
}

TEST(GenIndexArray, IdentitySwapWithAnyAndEmpty) {
    const char16_t* text = u"20260101-000000";
    // Empty array: nothing drawn, the next draw is the first of the sequence.
    ZR_Rand_ReseedFromTimeText(text);
    uint32_t seed = SeedOfTimeText(text);
    CMyArray<int> empty;
    Gen_Index_Array(empty, 1);
    // Had the empty call drawn anything, this would compare a later draw of the generator with the
    // reference's first.
    EXPECT_EQ(Rand_Int32(), UnsignedDraw(seed));

    CMyArray<int> a;
    a.SetArraySize(7);
    Gen_Index_Array(a, 0);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(a[i], i);
    // Only flag 1 shuffles: any other flag leaves 0, 1, 2, ... and draws nothing.
    for (int flag : {2, -1}) {
        Gen_Index_Array(a, flag);
        for (int i = 0; i < 7; ++i) EXPECT_EQ(a[i], i) << flag;
    }

    // Flag 1: each position swapped with any position, visited ones included.
    ZR_Rand_ReseedFromTimeText(text);
    seed = SeedOfTimeText(text);
    std::vector<int> ref(7);
    for (int i = 0; i < 7; ++i) ref[i] = i;
    for (int i = 0; i < 7; ++i) std::swap(ref[i], ref[UnsignedDraw(seed) % 7u]);
    Gen_Index_Array(a, 1);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(a[i], ref[i]) << i;
    // A Fisher-Yates shuffle on the same draws would differ here.
    seed = SeedOfTimeText(text);
    std::vector<int> fy(7);
    for (int i = 0; i < 7; ++i) fy[i] = i;
    for (int i = 6; i > 0; --i) std::swap(fy[i], fy[UnsignedDraw(seed) % static_cast<uint32_t>(i + 1)]);
    EXPECT_NE(fy, ref);
    ZR_Rand_ReseedFromTimeText(nullptr);
}

// The process-wide double generator is fresh only in a new process: the death
// test style "threadsafe" runs the body in a newly started test program.
class RandDoubleChild : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(RandDoubleChild, FirstValuesEqualTheReferenceInEveryProcess) {
    for (int run = 0; run < 2; ++run) {
        // A failed expectation inside the child would not reach this process, so mismatches are
        // counted in bad and become exit code 1. With the bounds (3, 1) the value is 3 - 2u: u = 0
        // gives 3, and 1 stays excluded.
        EXPECT_EXIT(
            {
                RefMT19937 ref(5489);
                int bad = 0;
                for (int i = 0; i < 10; ++i) bad += Rand_Double(0, 1) != ref.NextUniform();
                // (2, 2) gives 2 and still advances the sequence.
                bad += Rand_Double(2, 2) != 2.0;
                ref.NextUniform();
                const double u = ref.NextUniform();
                const double v = Rand_Double(3, 1);
                bad += v != u * (1 - 3) + 3;
                bad += !(v > 1 && v <= 3);
                std::_Exit(bad == 0 ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

int ConcurrentDrawsChild() {
    constexpr int kThreads = 8;
    constexpr int kEach = 10000;
    // The outer vector has its full length before the threads start, so each thread appends to its
    // own element and no element moves.
    std::vector<std::vector<double>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&got, t] {
            got[t].reserve(kEach);
            for (int i = 0; i < kEach; ++i) got[t].push_back(Rand_Double(0, 1));
        });
    for (auto& th : threads) th.join();
    std::vector<double> all;
    for (auto& g : got) all.insert(all.end(), g.begin(), g.end());
    RefMT19937 ref(5489);
    std::vector<double> expected;
    for (int i = 0; i < kThreads * kEach; ++i) expected.push_back(ref.NextUniform());
    // Which thread gets which draw is left to scheduling, so only the sorted values can be
    // compared. A lost or repeated draw among the 80000 would leave the two lists different.
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    return all == expected ? 0 : 1;
}

TEST_F(RandDoubleChild, ConcurrentDrawsLoseAndRepeatNothing) {
    EXPECT_EXIT(std::_Exit(ConcurrentDrawsChild()), ::testing::ExitedWithCode(0), "");
}
