#include "planning/core/wholepowers.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

namespace {

void LibraryPowers(const double* t, int n, int maxE, double* p) {
    for (int i = 0; i < n; ++i)
        for (int e = 0; e <= maxE; ++e) p[i * (maxE + 1) + e] = std::pow(t[i], static_cast<double>(e));
}

#if defined(__x86_64__)

// glibc's pow is within 0.54 units in the last place of the exact power
// (0.509 units for its exp step, plus the log step's relative error of
// 1.3 * 2^-68 times |e ln t| in units of 2^-53). Where the exact power
// lies nearer to a double than 0.5 units less that error, pow gives that
// double. For |t| within 2^±16 and e <= 16, |e ln t| stays below 178: an
// error below 0.017 units, so 0.47 units keep clear of it; wider t keep
// clear of the 0.54-unit bound. Both margins hold the two-double products'
// own error too (below 1e-14 units for the orders met here).
constexpr double kNearUnits = 0.47;
constexpr double kWideUnits = 0.44;
constexpr int kMaxProductOrder = 16;
// Values whose chains run side by side.
constexpr int kLanes = 32;

// One step of a value's chain: hi + lo = t^(e-1) becomes t^e (to about
// 2^-104 relative), and the result tells whether hi, rounded, is certainly
// pow's t^e (all bits set), for a t trusted (all bits set) or not (0).
// Products and sums are rounded one by one (no contraction): only the error
// term is fused, where it is exact.
__attribute__((always_inline, target("fma"), optimize("fp-contract=off"))) inline uint64_t PowerStep(
    double t, uint64_t trusted, double safe, double& hi, double& lo) {
    const double h = hi * t;
    const double l = __builtin_fma(hi, t, -h) + lo * t;
    const double s = h + l;
    const double r = (h - s) + l;  // exact: |l| is far below |h|
    uint64_t bits;
    std::memcpy(&bits, &s, sizeof bits);
    // The unit in the last place of s (s is normal inside the wide range for
    // these orders). At a power of two the unit below is half as large: the
    // library decides.
    const uint64_t unitBits = (bits & 0x7ff0000000000000ull) - (52ull << 52);
    double unit;
    std::memcpy(&unit, &unitBits, sizeof unit);
    hi = s;
    lo = r;
    // One test without branches (& of the three conditions).
    return trusted & static_cast<uint64_t>((bits & 0x000fffffffffffffull) != 0) &
           static_cast<uint64_t>(std::fabs(r) <= safe * unit);
}

// One value: its chain alone, without the lanes' setting up.
__attribute__((target("fma"), optimize("fp-contract=off"))) void ProductPowersOne(double t, int maxE, double* p) {
    const double at = std::fabs(t);
    const uint64_t trusted = at >= 0x1p-60 && at <= 0x1p60;
    const double safe = at >= 0x1p-16 && at <= 0x1p16 ? kNearUnits : kWideUnits;
    p[0] = 1.0;
    if (maxE >= 1) p[1] = t;
    double hi = t, lo = 0.0;
    for (int e = 2; e <= maxE; ++e) p[e] = PowerStep(t, trusted, safe, hi, lo) ? hi : std::pow(t, static_cast<double>(e));
}

// Up to kLanes values: the powers of one order are made for all values side
// by side (vector lanes), then placed value by value.
__attribute__((target("avx2,fma"), optimize("fp-contract=off"))) void ProductPowers(const double* t, int n, int maxE,
                                                                                   double* p) {
    const int stride = maxE + 1;
    double hi[kLanes], lo[kLanes], safe[kLanes], ts[kLanes] = {};
    double byOrder[(kMaxProductOrder + 1) * kLanes];
    uint64_t trusted[kLanes], certain[(kMaxProductOrder + 1) * kLanes];
    // Whole groups of four lanes (the lanes past n hold 0).
    const int lanes = (n + 3) & ~3;
    for (int i = 0; i < n; ++i) ts[i] = t[i];
    for (int i = 0; i < lanes; ++i) {
        const double at = std::fabs(ts[i]);
        const bool near = at >= 0x1p-16 && at <= 0x1p16;
        // Outside the wide range (and for NaN) no product is trusted.
        trusted[i] = at >= 0x1p-60 && at <= 0x1p60;
        safe[i] = near ? kNearUnits : kWideUnits;
        hi[i] = ts[i];
        lo[i] = 0.0;
    }
    for (int e = 2; e <= maxE; ++e) {
        double* out = byOrder + e * kLanes;
        uint64_t* sure = certain + e * kLanes;
        for (int i = 0; i < lanes; ++i) {
            sure[i] = PowerStep(ts[i], trusted[i], safe[i], hi[i], lo[i]);
            out[i] = hi[i];
        }
    }
    for (int i = 0; i < n; ++i) {
        double* row = p + i * stride;
        row[0] = 1.0;
        if (maxE >= 1) row[1] = t[i];
        for (int e = 2; e <= maxE; ++e)
            row[e] = certain[e * kLanes + i] ? byOrder[e * kLanes + i] : std::pow(t[i], static_cast<double>(e));
    }
}

// The products' answers against the library's on seeded values of many
// scales and signs, the quarter points of chords among them.
bool ProductsMatchTheLibrary() {
    if (!__builtin_cpu_supports("fma") || !__builtin_cpu_supports("avx2")) return false;
    std::mt19937_64 gen(0x5eed);
    std::uniform_real_distribution<double> unit(0.0, 1.0), scale(-40.0, 40.0);
    constexpr int kStride = kMaxProductOrder + 1;
    double t[kLanes], mine[kLanes * kStride], lib[kLanes * kStride];
    for (int round = 0; round < 8; ++round) {
        for (int k = 0; k < kLanes; ++k) {
            const int c = round * kLanes + k;
            double v = unit(gen);
            if (c % 3 == 1) v = std::ldexp(0.5 + unit(gen), static_cast<int>(scale(gen)));
            if (c % 3 == 2) v = (c / 3 % 7) * 0.25 * (1.0 / 3.0 + unit(gen));
            t[k] = c % 5 == 0 ? -v : v;
        }
        ProductPowers(t, kLanes, kMaxProductOrder, mine);
        LibraryPowers(t, kLanes, kMaxProductOrder, lib);
        if (std::memcmp(mine, lib, sizeof mine) != 0) return false;
        for (int k = 0; k < kLanes; ++k) {
            ProductPowersOne(t[k], kMaxProductOrder, mine);
            if (std::memcmp(mine, lib + k * kStride, sizeof(double) * kStride) != 0) return false;
        }
    }
    return true;
}

bool UseProducts() {
    static const bool products = ProductsMatchTheLibrary();
    return products;
}

#endif

}  // namespace

void WholePowersOf(const double* t, int n, int maxE, double* p) {
    if (maxE < 0 || n <= 0) return;
#if defined(__x86_64__)
    if (maxE <= kMaxProductOrder && UseProducts()) {
        if (n == 1) {
            ProductPowersOne(t[0], maxE, p);
            return;
        }
        for (int i = 0; i < n; i += kLanes)
            ProductPowers(t + i, n - i < kLanes ? n - i : kLanes, maxE, p + static_cast<size_t>(i) * (maxE + 1));
        return;
    }
#endif
    LibraryPowers(t, n, maxE, p);
}

void WholePowers(double t, int maxE, double* p) { WholePowersOf(&t, 1, maxE, p); }
