// Element counts of n-dimensional arrays, formed in 64 bits so that a
// product of sizes never wraps into a small or negative count.
#pragma once

#include <climits>
#include <cstdint>

// Product of the count sizes (1 for count 0), or -1 when a size is negative
// or the product exceeds limit. A zero size makes the product 0 whatever the
// other sizes are.
template <typename SizeT>
inline int64_t ZrElementCount(int count, const SizeT* sizes, int64_t limit = INT_MAX) {
    int64_t n = 1;
    bool overflow = false;
    for (int i = 0; i < count; ++i) {
        const int64_t s = static_cast<int64_t>(sizes[i]);
        if (s < 0) return -1;
        if (s == 0) n = 0;
        if (n != 0 && !overflow) {
            // n <= limit and s <= INT64 range of an int: compare by division, no wrap.
            if (s > limit / n) overflow = true;
            else n *= s;
        }
    }
    if (n == 0) return 0;
    return overflow ? -1 : n;
}
