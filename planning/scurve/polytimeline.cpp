/*
 * Differentiates polynomials stored highest power first and re-expresses a cubic at a given time.
 * The emxArray forms size their output and leave the arithmetic to PolyDerivative.
 */
#include "planning/scurve/polytimeline.h"

#include "planning/core/emxhelpers.h"
#include "planning/core/rterror.h"

// Each pass multiplies by the power and drops the constant: {2, 3, 4, 5} gives {6, 6, 4}, then
// {12, 6}. out needs room for all m inputs, may be c itself, and holds leftovers beyond the
// returned count.
int PolyDerivative(const double* c, int m, int k, double* out) {
    if (out != c)
        for (int i = 0; i < m; ++i) out[i] = c[i];
    for (int pass = 0; pass < k && m >= 1; ++pass) {
        if (m < 2) {
            m = 0;
            break;
        }
        for (int j = 0; j < m - 1; ++j) out[j] = static_cast<double>(m - 1 - j) * out[j];
        --m;
    }
    return m < 0 ? 0 : m;
}

namespace {

void DerivativeInto(const emxArray_real_T* in, int order, emxArray_real_T* out) {
    const int m = emxNumel(in);
    const int n = m - order > 0 ? m - order : 0;
    // in and out may be one record: read before resizing.
    double local[64];
    double* tmp = local;
    double* heap = nullptr;
    if (m > 64) tmp = heap = new double[static_cast<size_t>(m)];
    PolyDerivative(in->data, m, order, tmp);
    emxResize2D(out, 1, n);
    for (int i = 0; i < n; ++i) out->data[i] = tmp[i];
    delete[] heap;
}

}  // namespace

void GetPolyDiff(const emxArray_real_T* PolyFactors, double DiffOrder, emxArray_real_T* out) {
    const int m = emxNumel(PolyFactors);
    if (m > 5) rtIndexError(ZR_RT_HERE, m, 0, 5, "PolyFactors");
    // Any value other than 0, 1 or 2 selects the third derivative.
    const int order = DiffOrder == 0 ? 0 : DiffOrder == 1 ? 1 : DiffOrder == 2 ? 2 : 3;
    DerivativeInto(PolyFactors, order, out);
}

void GetPolyDiffOfOrder(const emxArray_real_T* PolyFactors, int order, emxArray_real_T* out) {
    DerivativeInto(PolyFactors, order, out);
}

// Gives the cubic's coefficients with time counted from t, so out[1] is half the acceleration: {1,
// 2, 3, 4} at t = 1 becomes {1, 5, 10, 10}.
void PolyTimeBasis(const double* coefficients, int count, double t, double out[4]) {
    if (count != 4) rtAssertionFailed(ZR_RT_HERE);
    const double a3 = coefficients[0], a2 = coefficients[1], a1 = coefficients[2], a0 = coefficients[3];
    out[0] = a3;
    out[1] = 3.0 * a3 * t + a2;
    out[2] = 3.0 * a3 * t * t + 2.0 * a2 * t + a1;
    out[3] = a3 * t * t * t + a2 * t * t + a1 * t + a0;
}
