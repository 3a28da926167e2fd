// The small solves of smalllinalg.h at a size fixed when compiling, for inner
// loops: the same operations in the same order (so the same bits), with the
// loops unrolled (the loops are unrolled completely: at these sizes the loop
// control cost as much as the arithmetic). SmallLu is built on these.
#pragma once

#include <cmath>
#include <limits>
#include <utility>

// a > b ? a : b (b when either is not a number) as one max instruction
// (MAXSD gives its first operand when it is the greater, else its second).
// The compiler writes that expression as a compare and a jump in some loops,
// and where a and b come from the data the jump is mispredicted often.
inline double FirstIfGreater(double a, double b) {
#if defined(__x86_64__) && defined(__SSE2__)
    __asm__("maxsd %1, %0" : "+x"(a) : "xm"(b));
    return a;
#else
    return a > b ? a : b;
#endif
}

// MaxAbsSkipNaN of N values. Every magnitude that is a number is at least
// 0, so a start of -1 is passed by the first of them, and a not-a-number
// magnitude fails the comparison: the loop needs no branch (a max
// instruction per value), and -1 left at the end means that no value was a
// number.
template <int N>
double MaxAbsSkipNaNFixed(const double* v) {
    double m = -1.0;
#pragma GCC unroll 8
    for (int i = 0; i < N; ++i) m = FirstIfGreater(std::fabs(v[i]), m);
    if (N == 0) return 0.0;
    return m < 0.0 ? std::numeric_limits<double>::quiet_NaN() : m;
}

// LU factorisation with partial pivoting of the N x N matrix A (column
// major): U on and above the diagonal of lu, multipliers below; pivot[k] is
// the row exchanged with row k at step k.
template <int N>
void SmallLuFactorFixed(const double* A, double* lu, int* pivot) {
#pragma GCC unroll 8
    for (int i = 0; i < N * N; ++i) lu[i] = A[i];
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k) {
        int p = k;
        double best = std::fabs(lu[k + N * k]);
#pragma GCC unroll 8
        for (int i = k + 1; i < N; ++i) {
            const double v = std::fabs(lu[i + N * k]);
            if (v > best) {
                best = v;
                p = i;
            }
        }
        pivot[k] = p;
        if (p != k) {
#pragma GCC unroll 8
            for (int j = 0; j < N; ++j) std::swap(lu[k + N * j], lu[p + N * j]);
        }
        const double d = lu[k + N * k];
        // An exactly zero pivot leaves its column as it is (the entries below
        // are zero too); the back substitution then divides by zero and the
        // result is infinite or not a number, which the callers test.
#pragma GCC unroll 8
        for (int i = k + 1; i < N; ++i) {
            const double f = d == 0.0 ? 0.0 : lu[i + N * k] / d;
            lu[i + N * k] = f;
            if (f == 0.0) continue;
#pragma GCC unroll 8
            for (int j = k + 1; j < N; ++j) lu[i + N * j] -= f * lu[k + N * j];
        }
    }
}

// Solves with a factorisation of SmallLuFactorFixed.
template <int N>
void SmallLuSolveFactored(const double* lu, const int* pivot, const double* b, double* x) {
    double y[N];
#pragma GCC unroll 8
    for (int i = 0; i < N; ++i) y[i] = b[i];
    // The row exchanges moved the multipliers with their rows: exchange the
    // right-hand side the same way first, then substitute.
    if constexpr (N > 1) {
#pragma GCC unroll 8
        for (int k = 0; k < N; ++k)
            if (pivot[k] != k) std::swap(y[k], y[pivot[k]]);
    }
#pragma GCC unroll 8
    for (int k = 0; k < N; ++k) {
#pragma GCC unroll 8
        for (int i = k + 1; i < N; ++i) {
            const double f = lu[i + N * k];
            if (f != 0.0) y[i] -= f * y[k];
        }
    }
#pragma GCC unroll 8
    for (int k = N - 1; k >= 0; --k) {
        double s = y[k];
#pragma GCC unroll 8
        for (int j = k + 1; j < N; ++j) s -= lu[k + N * j] * x[j];
        x[k] = s / lu[k + N * k];
    }
}

// SmallLuSolve at size N.
template <int N>
void SmallLuSolveFixed(const double* A, const double* b, double* x) {
    double lu[N * N];
    int pivot[N];
    SmallLuFactorFixed<N>(A, lu, pivot);
    SmallLuSolveFactored<N>(lu, pivot, b, x);
}

// SmallResidualMaxAbs of a square N x N matrix.
template <int N>
double SmallResidualMaxAbsFixed(const double* A, const double* x, const double* b) {
    double r[N];
#pragma GCC unroll 8
    for (int i = 0; i < N; ++i) {
        double s = 0.0;
#pragma GCC unroll 8
        for (int j = 0; j < N; ++j) s += A[i + N * j] * x[j];
        r[i] = s - b[i];
    }
    return MaxAbsSkipNaNFixed<N>(r);
}
