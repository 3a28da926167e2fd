/*
 * Places a value in a sorted list by bisection; the pointer form and the record form both end in
 * the strided search.
 */
#include "planning/solvers/location.h"

#include <cstdint>

double FastLocationFromIncValList(const double* list, int n, double val) {
    return FastLocationFromIncValListStrided(list, n, 1, val);
}

double FastLocationFromIncValListStrided(const double* list, int n, int stride, double val) {
    int low = 1, high = n;
    // The body runs at least once, so an empty list gets mid = 1 and meets the range check before
    // any read.
    do {
        const int mid = (low + high + 1) / 2;  // the ceiling of the mean
        if (mid < 1 || mid > n) rtIndexError(ZR_RT_HERE, mid, 1, n, "ValVector");
        if (val >= list[static_cast<int64_t>(mid - 1) * stride])
            low = mid;
        else
            high = mid;
    } while (high > low + 1);
    // The loop narrows low and high without settling the ends: for 3 in {1, 2, 3} it stops at low
    // = 2, and the last element's test gives 3.
    if (val < list[0]) return 0.0;
    if (val >= list[static_cast<int64_t>(n - 1) * stride]) return static_cast<double>(n);
    return static_cast<double>(low);
}

#include "basekit/matrix/emxarray.h"

double FastLocationFromIncValList(const emxArray_real_T* ValVector, double Val) {
    return FastLocationFromIncValList(ValVector->data, ValVector->size[1], Val);
}
