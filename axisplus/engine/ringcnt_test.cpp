// Ring counters, the encoder count extender, the scope lock and the ramp.
#include "axisplus/engine/ringcnt.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>

#include "testsupport/testseed.h"

namespace {

using Orvik::C_RingCNT;
using U32 = unsigned int;
using U64 = unsigned long long;
using Extender = Orvik::C_ChangeCounterScale<unsigned int, unsigned long long>;
// The largest 28-bit count, thus a scale and not a modulus; being all ones, it also serves as the
// mask that cuts a position down to a raw count.
constexpr U32 k28 = (1u << 28) - 1;

// The scale comes first because assignment checks the value against it; a new counter holds 0, so
// any scale from 3 up is accepted.
C_RingCNT<U32> Ring(U32 scale, U32 value) {
    C_RingCNT<U32> r;
    r.SetScale(scale);
    r = value;
    return r;
}

// Half a ring reads as negative in both directions. On scale 9, 6 - 1 has d = 5, not below 4,
// giving 5 - 10 = -5; 1 - 6 has d = 5, not above 5, giving -5. Hence 5 - 1 is -6 although 1 - 5 is
// -4.
TEST(RingCounter, DifferencesFollowBothHalvesOfTheTest) {
    struct Case {
        U32 scale, a, b;
        int want;
    } cases[] = {
        {0xffffffffu, 5, 0xfffffffeu, 7},  {0xffffffffu, 0xfffffffeu, 5, -7}, {9, 1, 8, 3},  {9, 8, 1, -3},
        {9, 6, 1, -5}, {9, 1, 6, -5}, {9, 5, 1, -6},  // strict against 9 / 2 = 4
        {9, 1, 5, -4}, {9, 3, 3, 0},  {k28, 16, k28 + 1 - 16, 32}, {k28, k28 + 1 - 16, 16, -32},
    };
    for (const Case& c : cases) {
        const C_RingCNT<U32> a = c.scale == 0xffffffffu ? C_RingCNT<U32>() : Ring(c.scale, 0);
        // Both operands are copies of one counter, since the subtraction asserts equal scales.
        C_RingCNT<U32> A(a), B(a);
        A = c.a;
        B = c.b;
        EXPECT_EQ(static_cast<int>(A - B), c.want) << c.scale << ": " << c.a << " - " << c.b;
    }
}

// On scale 9 a step of 23 is reduced to 3, so 4 goes to 7. At full scale the modulus is 0 in U32,
// so the reduction is skipped and the type's own overflow does the wrapping.
TEST(RingCounter, StepsWrapAroundTheRing) {
    struct Case {
        U32 scale, value;
        int step;
        U32 want;
    } cases[] = {
        {9, 8, 3, 1}, {9, 1, -3, 8}, {9, 4, 23, 7}, {9, 4, -23, 1}, {9, 9, 1, 0}, {9, 0, -1, 9},
        {9, 4, 10, 4}, {9, 4, -10, 4}, {9, 4, 9, 3}, {9, 4, -9, 5},  // a whole ring, and one short of it
        {0xffffffffu, 0xfffffffeu, 3, 1}, {0xffffffffu, 1, -3, 0xfffffffeu}, {k28, 10, -30, k28 + 1 - 20},
    };
    for (const Case& c : cases) {
        C_RingCNT<U32> r = c.scale == 0xffffffffu ? C_RingCNT<U32>() : Ring(c.scale, 0);
        r = c.value;
        // operator+ steps a copy, so r still holds the start value for the += below.
        EXPECT_EQ((r + c.step).Value(), c.want) << c.value << " + " << c.step;
        r += c.step;
        EXPECT_EQ(r.Value(), c.want);
    }
}

// Each check runs before the store, so after a throw the counter keeps scale 9 and value 5. A
// scale equal to the value is allowed, as the last line shows.
TEST(RingCounter, BrokenPreconditionsRaiseTheReport) {
    C_RingCNT<U32> r = Ring(9, 5);
    EXPECT_THROW(r.SetScale(2), CMy_Assert_Exception);
    EXPECT_THROW(r.SetScale(4), CMy_Assert_Exception);  // below the value 5
    EXPECT_EQ(r.Scale(), 9u);
    EXPECT_THROW(r = 10u, CMy_Assert_Exception);
    EXPECT_EQ(r.Value(), 5u);
    const C_RingCNT<U32> other = Ring(10, 5);
    EXPECT_THROW((void)(r - other), CMy_Assert_Exception);
    EXPECT_EQ(r.SetScale(5), 5u);
}

Extender Encoder28(bool hold) {
    Extender e(hold);
    // Sets the raw counters only; the extended position keeps the full 64-bit ring, which is why
    // negative positions can be read back through a cast to long long.
    e.Encoder_RingCNT_SetScale(k28);
    return e;
}

TEST(EncoderExtender, ExtendsA28BitCountAcrossItsWrap) {
    Extender e = Encoder28(false);
    // From raw 0 this count is more than half a ring ahead, so it is taken as 16 steps back.
    EXPECT_EQ(e.Encoder_RingCNT_Update(k28 + 1 - 16), 1);
    EXPECT_EQ(static_cast<long long>(e.m_cExtended.Value()), -16);
    EXPECT_EQ(e.Encoder_RingCNT_Update(16), 1);
    EXPECT_EQ(static_cast<long long>(e.m_cExtended.Value()), 16);  // a step of +32

    // Random steps below half the ring give the plain 64-bit position.
    zr_test::TestSeed seed(5489, 100000);
    std::mt19937 gen(seed.Seed());
    std::uniform_int_distribution<int> steps(-(1 << 27) + 1, (1 << 27) - 1);
    Extender f = Encoder28(false);
    long long truth = 0;
    for (int i = 0; i < seed.Count(); ++i) {
        truth += steps(gen);
        // 2^28 divides 2^32, so masking gives the right ring count for negative positions too: -16
        // becomes k28 + 1 - 16. With the default threshold no step is rejected.
        ASSERT_EQ(f.Encoder_RingCNT_Update(static_cast<U32>(truth) & k28), 1);
        ASSERT_EQ(static_cast<long long>(f.m_cExtended.Value()), truth) << i;
    }
}

TEST(EncoderExtender, TheJumpFilterDropsOrHoldsARejectedStep) {
    for (bool hold : {false, true}) {
        Extender e = Encoder28(hold);
        e.m_nJumpThreshold = 100;
        e.m_nLastStep = 5;
        // 1000 and its unsigned negation both exceed 100, so the step is rejected. With hold, the
        // last step 5 moves both the raw count and the position; without it, both stay at 0.
        EXPECT_EQ(e.Encoder_RingCNT_Update(1000), 0);
        EXPECT_EQ(e.m_cRaw.Value(), hold ? 5u : 0u);
        EXPECT_EQ(e.m_cExtended.Value(), hold ? 5u : 0u);
        EXPECT_EQ(e.Encoder_RingCNT_Update(20), 1);  // measured against the raw count kept
        // 20 - 5 = 15 with hold, 20 - 0 = 20 without; either way the position arrives at 20.
        EXPECT_EQ(e.m_nLastStep, hold ? 15 : 20);
        EXPECT_EQ(e.m_cExtended.Value(), 20u);
    }
    // A step transform applies to the extended position only.
    Extender t = Encoder28(false);
    t.m_pStepTransform = [](U32 s) { return s * 2; };
    // The raw count advances by the untransformed 7, so the next sample is still measured against
    // what the device reported.
    t.Encoder_RingCNT_Update(7);
    EXPECT_EQ(t.m_cRaw.Value(), 7u);
    EXPECT_EQ(t.m_cExtended.Value(), 14u);
}

// The distance from the current position is applied to the raw count: for -20 it is -30, and 10 -
// 30 wraps to k28 + 1 - 20. That lies above half the scale, so the signed form subtracts the
// modulus and gives -20.
TEST(EncoderExtender, RawOfPositionGivesTheDevicesCount) {
    Extender e = Encoder28(false);
    e.Encoder_RingCNT_Update(10);  // raw 10 at extended position 10
    struct Case {
        long long position;
        int asSigned, want;
    } cases[] = {
        {10, 1, 10}, {0, 1, 0}, {0, 0, 0}, {-20, 1, -20}, {-20, 0, static_cast<int>(k28 + 1 - 20)},
        {1000, 1, 1000}, {-1, 1, -1}, {-1, 0, static_cast<int>(k28)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(e.Encoder_RingCNT_RawOfPos(static_cast<U64>(c.position), c.asSigned), c.want)
            << c.position << " signed " << c.asSigned;
}

TEST(EngineHelpers, TheScopeLockHoldsTheModeItWasGiven) {
    CMyCriticalSection_RW lock;
    std::atomic<int> readerGot{-1};
    {
        Orvik::CAutoLock_RW w(&lock, 1);
        // The join happens while the write lock is held, so the attempt must return at once; a
        // reader waiting without limit would never finish.
        std::thread reader([&] { readerGot = lock.Lock_Read(0); });
        reader.join();
        EXPECT_EQ(readerGot.load(), 0);  // the writer excludes another thread's reader
    }
    EXPECT_EQ(lock.Get_Lock_Count(), 0);
    {
        Orvik::CAutoLock_RW r(&lock, 0);
        std::thread reader([&] {
            readerGot = lock.Lock_Read(0);
            // Unlocks only what was acquired, so that the count can return to 0 after the scope.
            if (readerGot == 1) lock.Unlock_Read();
        });
        reader.join();
        EXPECT_EQ(readerGot.load(), 1);  // readers share
        // readerGot holds 1 from the reader before, so the 0 expected below can only come from
        // this attempt.
        std::thread writer([&] { readerGot = lock.Lock_Write(0); });
        writer.join();
        EXPECT_EQ(readerGot.load(), 0);
    }
    EXPECT_EQ(lock.Get_Lock_Count(), 0);
}

TEST(EngineHelpers, CosineRamp) {
    EXPECT_EQ(Orvik::Cosine_Ramp(0.0), 0.0);
    EXPECT_DOUBLE_EQ(Orvik::Cosine_Ramp(0.5), 0.5);
    EXPECT_EQ(Orvik::Cosine_Ramp(1.0), 1.0);
    // cos(pi / 4) equals sqrt(0.5); the tolerance allows for rounding in the two ways of computing
    // it.
    EXPECT_NEAR(Orvik::Cosine_Ramp(0.25), 0.5 - 0.5 * std::sqrt(0.5), 1e-15);
}

}  // namespace
