/*
 * Makes groups of matrix columns orthonormal in place. OrthVecctor checks one index list, packs
 * its columns into scratch, has MyOrth compute the result in a second buffer, and scatters that
 * back before it reads the next list. A column named by two groups therefore enters the later one
 * as the earlier one left it.
 */
#include "planning/solvers/orth.h"

#include <cmath>
#include <vector>

#include "planning/core/emxhelpers.h"
#include "planning/core/rterror.h"
#include "planning/solvers/derivmatrix.h"

void MyOrth(const double* M, int L, double* y) {
    for (int k = 0; k < 3 * L; ++k) y[k] = 0.0;
    const double n0 = PlanningNorm2Scaled(M, 3);
    for (int r = 0; r < 3; ++r) y[r] = M[r] / n0;
    for (int j = 1; j < L; ++j) {
        const double* mj = M + 3 * j;
        double u[3] = {mj[0], mj[1], mj[2]};
        for (int w = 0; w < j; ++w) {
            const double* yw = y + 3 * w;
            // Classical Gram–Schmidt: every dot product with the unchanged column.
            const double c = mj[0] * yw[0] + mj[1] * yw[1] + mj[2] * yw[2];
            for (int r = 0; r < 3; ++r) u[r] -= c * yw[r];
        }
        // Columns (2, 0, 0) and (1, 3, 0): the first gives (1, 0, 0), so c = 1, u = (0, 3, 0), nu
        // = 3 and the second becomes (0, 1, 0).
        const double nu = PlanningNorm2Scaled(u, 3);
        for (int r = 0; r < 3; ++r) y[3 * j + r] = u[r] / nu;
    }
}

void OrthVecctor(emxArray_real_T* TargetVecctor, const emxArray_real_T* const* iOrthGroup_2_VectorIndexData, int G) {
    const int K = TargetVecctor->size[1];
    // The thread's working rows, kept from call to call (MyOrth does not
    // come back here).
    thread_local std::vector<double> M, y;
    thread_local std::vector<int> cols;
    for (int g = 0; g < G; ++g) {
        const emxArray_real_T* list = iOrthGroup_2_VectorIndexData[g];
        const int L = emxNumel(list);
        // MyOrth reads its first column whatever L is, so an empty list has to stop here.
        if (L == 0) rtIndexError(ZR_RT_HERE, 1, 1, 0, "M");
        cols.resize(L);
        for (int k = 0; k < L; ++k) {
            const double v = list->data[k];
            // NaN is refused here too, as it differs from its own floor.
            if (v != std::floor(v)) rtIntegerExpectedError(ZR_RT_HERE, v);
            if (!(v >= 1 && v <= K)) rtIndexError(ZR_RT_HERE, static_cast<int>(v), 1, K, "TargetVecctor");
            cols[k] = static_cast<int>(v) - 1;
        }
        // The whole list has passed by now, so a bad entry leaves its own group's columns
        // untouched.
        M.resize(3 * static_cast<size_t>(L));
        y.resize(M.size());
        for (int k = 0; k < L; ++k)
            for (int r = 0; r < 3; ++r) M[3 * k + r] = TargetVecctor->data[r + 3 * static_cast<size_t>(cols[k])];
        MyOrth(M.data(), L, y.data());
        for (int k = 0; k < L; ++k)
            for (int r = 0; r < 3; ++r) TargetVecctor->data[r + 3 * static_cast<size_t>(cols[k])] = y[3 * k + r];
    }
}
