// Polynomial time lines: coefficients highest power first, (c1, ..., cm)
// standing for c1 t^(m-1) + ... + cm, evaluated by Horner's scheme in that
// order. The derivative of a list and the time-origin shift of a cubic piece.
#pragma once

struct emxArray_real_T;

// Evaluates the m coefficients c at t by Horner's scheme.
inline double PolyEvaluate(const double* c, int m, double t) {
    if (m < 1) return 0.0;
    double v = c[0];
    for (int i = 1; i < m; ++i) v = v * t + c[i];
    return v;
}

// The k-th derivative of the m coefficients c into out (max(m - k, 0)
// coefficients); out may equal c. Returns the count written.
int PolyDerivative(const double* c, int m, int k, double* out);

// The DiffOrder-th derivative of the row PolyFactors (at most 5 coefficients)
// into the row out: DiffOrder exactly 0 copies, 1 and 2 take that many
// derivatives, every other value (NaN included) three.
void GetPolyDiff(const emxArray_real_T* PolyFactors, double DiffOrder, emxArray_real_T* out);
// The order-th derivative (order 1, 2 or 3) of a row or column of any
// length into the row out (1 x max(m - order, 0)).
void GetPolyDiffOfOrder(const emxArray_real_T* PolyFactors, int order, emxArray_real_T* out);

// The cubic (a3, a2, a1, a0) with its time origin moved to t: Q(s) = P(s + t),
// highest power first, into out. A count other than 4 fails with
// "Assertion failed.".
void PolyTimeBasis(const double* coefficients, int count, double t, double out[4]);
