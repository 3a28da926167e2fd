/*
 * Keeps two process-wide sources, a linear congruential state for integers and a Mersenne Twister
 * for doubles, behind one lock. Gen_Index_Array draws from the first through Rand_Int32(), while
 * the overload that takes a seed touches neither. Reseeding only clears a flag and stores a text;
 * the next Rand_Int32() turns these into a new state.
 */
#include "axisplus/math/myrandom.h"

#include <random>

#include "basekit/containers/mystringw.h"
#include "basekit/locks/mycriticalsection.h"
#include "platform/win/ctime.h"

namespace {

// The one lock of Rand_Int32() and Rand_Double, created on first use.
CMyCriticalSection& RandomLock() {
    static CMyCriticalSection lock;
    return lock;
}

class CRandomLockGuard {
public:
    CRandomLockGuard() { RandomLock().Lock(); }
    ~CRandomLockGuard() { RandomLock().Unlock(); }
    CRandomLockGuard(const CRandomLockGuard&) = delete;
    CRandomLockGuard& operator=(const CRandomLockGuard&) = delete;
};

// Guarded by RandomLock().
bool g_bSeeded = false;
uint32_t g_nClockSeed = 0;
bool g_bUseTimeText = false;
CMyStringW g_strTimeText;

uint32_t NextSeed(uint32_t seed) { return seed * 214013u + 2531011u; }

}  // namespace

uint32_t Rand_Int32() {
    CRandomLockGuard guard;
    if (!g_bSeeded) {
        const CMyStringW text =
            g_bUseTimeText ? g_strTimeText : CMyStringW::Format_Time_String(CTime::GetCurrentTime());
        g_nClockSeed = static_cast<uint32_t>(text.CRC32(0));
        g_bSeeded = true;
    }
    g_nClockSeed = NextSeed(g_nClockSeed);
    const uint32_t d1 = g_nClockSeed >> 16;
    g_nClockSeed = NextSeed(g_nClockSeed);
    const uint32_t d2 = g_nClockSeed >> 16;
    // The shifted d1 has 16 clear low bits and d2 is below 65536, so the sum joins them without a
    // carry: state 0 gives 38 and 7719, hence 38 * 65536 + 7719 = 2498087.
    return (d1 << 16) + d2;
}

int Rand_Int32(int seed) {
    uint32_t s = NextSeed(static_cast<uint32_t>(seed));
    const int32_t d1 = static_cast<int32_t>(s) >> 16;
    s = NextSeed(s);
    const int32_t d2 = static_cast<int32_t>(s) >> 16;
    // 32-bit wrap-around: a negative second draw borrows from the upper half.
    return static_cast<int32_t>((static_cast<uint32_t>(d1) << 16) + static_cast<uint32_t>(d2));
}

double Rand_Double(double a, double b) {
    CRandomLockGuard guard;
    static std::mt19937 generator;  // default seed 5489
    static std::uniform_real_distribution<double> uniform(0.0, 1.0);
    // The distribution stays on [0, 1) and is scaled below, so equal or reversed bounds are
    // accepted; a call with a == b still uses up a draw.
    const double u = uniform(generator);
    return u * (b - a) + a;
}

void Gen_Index_Array(CMyArray<int>& array, int flag) {
    const int n = array.GetSize();
    for (int i = 0; i < n; ++i) array[i] = i;
    if (flag != 1) return;
    for (int i = 0; i < n; ++i) {
        // The lock is taken per draw, not for the whole shuffle. An empty array never gets here,
        // so the remainder is never taken by 0.
        const int j = static_cast<int>(Rand_Int32() % static_cast<uint32_t>(n));
        array.ExchangeElement(i, j);
    }
}

void ZR_Rand_ReseedFromTimeText(const char16_t* timeText) {
    CRandomLockGuard guard;
    g_bSeeded = false;
    g_bUseTimeText = timeText != nullptr;
    g_strTimeText = timeText ? CMyStringW(timeText) : CMyStringW();
}
