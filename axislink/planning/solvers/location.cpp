/*
 * Bisects an ascending list for the 1-based position of the last element not above val.
 */
#include "axislink/planning/solvers/location.h"

double FastLocationFromIncValList(const double* list, int n, double val) {
    int low = 1, high = n;
    do {
        const int mid = (low + high + 1) / 2;  // the ceiling of the mean
        // An empty list ends here: mid is 1 while n is 0.
        if (mid < 1 || mid > n) rtIndexError(ZR_RT_HERE, mid, 1, n, "ValVector");
        if (val >= list[mid - 1])
            low = mid;
        else
            high = mid;
    } while (high > low + 1);
    if (val < list[0]) return 0.0;
    if (val >= list[n - 1]) return static_cast<double>(n);
    return static_cast<double>(low);
}
