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

// Up to kLanes values. Products and sums are rounded one by one (no
// contraction): only the error term is fused, where it is exact.
__attribute__((target("fma"), optimize("fp-contract=off"))) void ProductPowers(const double* t, int n, int maxE,
                                                                              double* p) {
    const int stride = maxE + 1;
    double hi[kLanes], lo[kLanes], safe[kLanes];
    bool trusted[kLanes];
    bool library[kLanes * (kMaxProductOrder + 1)];
    for (int i = 0; i < n; ++i) {
        const double at = std::fabs(t[i]);
        const bool near = at >= 0x1p-16 && at <= 0x1p16;
        const bool wide = at >= 0x1p-60 && at <= 0x1p60;
        // Outside the wide range (and for NaN) no product is trusted.
        trusted[i] = wide;
        safe[i] = near ? kNearUnits : kWideUnits;
        hi[i] = t[i];
        lo[i] = 0.0;
        p[i * stride] = 1.0;
        if (maxE >= 1) p[i * stride + 1] = t[i];
    }
    for (int e = 2; e <= maxE; ++e)
        for (int i = 0; i < n; ++i) {
            // hi + lo = t^(e-1) to about 2^-104 relative; h + l = t^e.
            const double h = hi[i] * t[i];
            const double l = __builtin_fma(hi[i], t[i], -h) + lo[i] * t[i];
            const double s = h + l;
            const double r = (h - s) + l;  // exact: |l| is far below |h|
            uint64_t bits;
            std::memcpy(&bits, &s, sizeof bits);
            // The unit in the last place of s (s is normal inside the wide
            // range for these orders). At a power of two the unit below is
            // half as large: the library decides.
            const uint64_t unitBits = (bits & 0x7ff0000000000000ull) - (52ull << 52);
            double unit;
            std::memcpy(&unit, &unitBits, sizeof unit);
            // One test without branches (& of the three conditions).
            library[i * stride + e] =
                !(trusted[i] & ((bits & 0x000fffffffffffffull) != 0) & (std::fabs(r) <= safe[i] * unit));
            p[i * stride + e] = s;
            hi[i] = s;
            lo[i] = r;
        }
    for (int i = 0; i < n; ++i)
        for (int e = 2; e <= maxE; ++e)
            if (library[i * stride + e]) p[i * stride + e] = std::pow(t[i], static_cast<double>(e));
}

// The products' answers against the library's on seeded values of many
// scales and signs, the quarter points of chords among them.
bool ProductsMatchTheLibrary() {
    if (!__builtin_cpu_supports("fma")) return false;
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
        for (int i = 0; i < n; i += kLanes)
            ProductPowers(t + i, n - i < kLanes ? n - i : kLanes, maxE, p + static_cast<size_t>(i) * (maxE + 1));
        return;
    }
#endif
    LibraryPowers(t, n, maxE, p);
}

void WholePowers(double t, int maxE, double* p) { WholePowersOf(&t, 1, maxE, p); }
