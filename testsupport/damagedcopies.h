// Damaged copies of a stored file, for the damage sweeps of its readers:
// every truncation, copies with one byte changed and copies with a few
// bytes overwritten.
#pragma once

#include <random>
#include <string>

namespace zrtest {

// Calls f with each damaged copy of good (not empty): first its good.size()
// truncations, then copies with one byte changed (flips < 0: one at every
// offset in turn, else that many at seeded offsets), then mutations copies
// with one to eight bytes overwritten at seeded offsets. The seed fixes every
// choice, so a failing copy comes back in the next run.
template <class F>
void ForEachDamagedCopy(const std::string& good, unsigned seed, int flips, int mutations, F&& f) {
    std::mt19937 rng(seed);
    for (size_t len = 0; len < good.size(); ++len) f(good.substr(0, len));
    const size_t count = flips < 0 ? good.size() : static_cast<size_t>(flips);
    for (size_t k = 0; k < count; ++k) {
        std::string b = good;
        const size_t at = flips < 0 ? k : rng() % b.size();
        b[at] = static_cast<char>(b[at] ^ (1 + rng() % 255));
        f(b);
    }
    for (int k = 0; k < mutations; ++k) {
        std::string b = good;
        for (int m = 1 + static_cast<int>(rng() % 8); m > 0; --m) b[rng() % b.size()] = static_cast<char>(rng());
        f(b);
    }
}

}  // namespace zrtest
