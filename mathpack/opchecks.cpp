/*
 * Turns per-dimension flags into dimension numbers and scans a record for NaN or infinity.
 */
#include "mathpack/opchecks.h"

#include <cmath>

#include "basekit/matrix/emxarray.h"
#include "basekit/hooks/vcdumpmessage.h"

std::vector<int> MathPackDimsFromNonZeroFlags(const int* flags, int nDem, int maxDims) {
    MY_ASSERT(flags != nullptr);
    MY_ASSERT(nDem <= maxDims);
    std::vector<int> list;
    // Flags {1, 0, 2} give {1, 3}.
    for (int i = 0; i < nDem; ++i)
        if (flags[i] != 0) list.push_back(i + 1);
    return list;
}

bool MathPackAllFinite(const emxArray_real_T& a) {
    // A record that is not 2-D passes unscanned; so does an empty one.
    if (a.numDimensions != 2 || a.size == nullptr) return true;
    const size_t n = static_cast<size_t>(a.size[0]) * static_cast<size_t>(a.size[1]);
    for (size_t k = 0; k < n; ++k)
        if (!std::isfinite(a.data[k])) return false;
    return true;
}
