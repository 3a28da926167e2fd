#include "planning/solvers/densesolve.h"

#include <lapacke.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "planning/core/smalllinalg.h"
#include "planning/core/blasthreads.h"

namespace {
// BLAS and LAPACK on the calling thread from library start (core/blasthreads.h).
[[maybe_unused]] const bool kBlasOnCaller = PlanningBlasOnCallerThread();
}  // namespace

namespace {

struct Scratch {
    std::vector<double> a, b, work, s, u, vt;
    std::vector<lapack_int> ipiv;
};

Scratch& ThreadScratch() {
    thread_local Scratch s;
    return s;
}

template <typename V>
void Fit(V& v, size_t n) {
    if (v.size() < n) v.resize(n);
}

}  // namespace

void DenseLeftDivide(int m, int n, const double* A, int nrhs, const double* B, double* X) {
    Scratch& s = ThreadScratch();
    Fit(s.a, static_cast<size_t>(m) * n);
    Fit(s.ipiv, n);
    if (m == n) {
        const bool singular = !DenseLuFactor(n, A, s.a.data(), s.ipiv.data());
        DenseLuSolveFactored(n, s.a.data(), s.ipiv.data(), singular, nrhs, B, X);
        return;
    }
    std::copy(A, A + static_cast<size_t>(m) * n, s.a.begin());
    const int ldb = std::max(m, n);
    Fit(s.b, static_cast<size_t>(ldb) * nrhs);
    for (int j = 0; j < nrhs; ++j)
        for (int i = 0; i < m; ++i) s.b[i + static_cast<size_t>(ldb) * j] = B[i + static_cast<size_t>(m) * j];
    std::fill(s.ipiv.begin(), s.ipiv.begin() + n, 0);
    const int k = std::min(m, n);
    std::vector<double>& tau = s.s;
    Fit(tau, k);
    double wq = 0;
    LAPACKE_dgeqp3_work(LAPACK_COL_MAJOR, m, n, s.a.data(), m, s.ipiv.data(), tau.data(), &wq, -1);
    double wq2 = 0;
    LAPACKE_dormqr_work(LAPACK_COL_MAJOR, 'L', 'T', m, nrhs, k, s.a.data(), m, tau.data(), s.b.data(), ldb, &wq2,
                        -1);
    Fit(s.work, static_cast<size_t>(std::max(wq, wq2)) + 1);
    LAPACKE_dgeqp3_work(LAPACK_COL_MAJOR, m, n, s.a.data(), m, s.ipiv.data(), tau.data(), s.work.data(),
                        static_cast<lapack_int>(s.work.size()));
    LAPACKE_dormqr_work(LAPACK_COL_MAJOR, 'L', 'T', m, nrhs, k, s.a.data(), m, tau.data(), s.b.data(), ldb,
                        s.work.data(), static_cast<lapack_int>(s.work.size()));
    const double tol = std::max(m, n) * DoubleSpacing(std::fabs(s.a[0]));
    int rank = 0;
    while (rank < k && std::fabs(s.a[rank + static_cast<size_t>(m) * rank]) > tol) ++rank;
    for (size_t i = 0; i < static_cast<size_t>(n) * nrhs; ++i) X[i] = 0.0;
    for (int j = 0; j < nrhs; ++j) {
        double* y = s.b.data() + static_cast<size_t>(ldb) * j;
        for (int r = rank - 1; r >= 0; --r) {
            double v = y[r];
            for (int c = r + 1; c < rank; ++c) v -= s.a[r + static_cast<size_t>(m) * c] * y[c];
            y[r] = v / s.a[r + static_cast<size_t>(m) * r];
        }
        for (int r = 0; r < rank; ++r) X[(s.ipiv[r] - 1) + static_cast<size_t>(n) * j] = y[r];
    }
}

namespace {

// The LU factorisation (partial pivoting) of a matrix of up to
// kWrittenFactorOrder rows written out in the order of operations of
// OpenBLAS's unblocked factorisation on this platform (its call, with its
// workspace and interface, costs several times the arithmetic of such a
// matrix), column by column: the earlier interchanges, the unit lower
// solve of the column's upper part by dot products (four terms at a time
// into two sums, (p0 + p2) and (p1 + p3), the rest into the first), the
// update of its lower part by the columns before it (rows in blocks of
// four from the top: two columns' products summed, then subtracted, then
// one column's; the last rows summing every column first), the first
// largest magnitude as pivot, the rows swapped, the column scaled by the
// pivot's reciprocal. No product is fused. Gives the LAPACK info (first
// zero pivot) or -1 where it leaves the matrix to the library (a value not
// finite, a pivot below the normal range). LuFactorMatchesTheKernel says
// whether it is the library's answer here.
constexpr int kWrittenFactorOrder = 7;

// The order as a constant, so the loops unroll; the same operations.
template <int kOrder>
int WrittenLuFactorOf(double* a, int* ipiv) {
    constexpr int n = kOrder;
    for (int i = 0; i < n * n; ++i)
        if (!std::isfinite(a[i])) return -1;
    auto A = [a, n](int r, int c) -> double& { return a[r + static_cast<size_t>(n) * c]; };
    int info = 0;
    for (int j = 0; j < n; ++j) {
        double* b = a + static_cast<size_t>(n) * j;
        for (int i = 0; i < j; ++i) {
            const int ip = ipiv[i] - 1;
            if (ip != i) std::swap(b[i], b[ip]);
        }
        for (int i = 1; i < j; ++i) {
            double t1 = 0.0, t2 = 0.0;
            int k = 0;
            for (; k + 4 <= i; k += 4) {
                t1 += A(i, k) * b[k] + A(i, k + 2) * b[k + 2];
                t2 += A(i, k + 1) * b[k + 1] + A(i, k + 3) * b[k + 3];
            }
            for (; k < i; ++k) t1 += A(i, k) * b[k];
            b[i] -= t1 + t2;
        }
        const int rows = n - j, blockRows = rows & -4;
        for (int r = j; r < j + blockRows; ++r) {
            int c = 0;
            // (No column group of four: j < 4 wherever four rows remain.)
            if (j & 2) {
                b[r] = b[r] - (A(r, 0) * b[0] + A(r, 1) * b[1]);
                c = 2;
            }
            if (j & 1) b[r] = b[r] - A(r, c) * b[c];
        }
        for (int r = j + blockRows; r < n && j > 0; ++r) {
            double t = 0.0;
            for (int c = 0; c < j; ++c) t += A(r, c) * b[c];
            b[r] = b[r] - t;
        }
        int jp = j;
        for (int i = j + 1; i < n; ++i)
            if (std::fabs(b[i]) > std::fabs(b[jp])) jp = i;
        ipiv[j] = jp + 1;
        const double pivot = b[jp];
        if (pivot == 0.0) {
            if (!info) info = j + 1;
            continue;
        }
        if (!(std::fabs(pivot) >= std::numeric_limits<double>::min())) return -1;
        const double r = 1.0 / pivot;
        if (jp != j)
            for (int c = 0; c <= j; ++c) std::swap(A(j, c), A(jp, c));
        for (int i = j + 1; i < n; ++i) b[i] = r * b[i];
    }
    return info;
}

int WrittenLuFactor(int n, double* a, int* ipiv) {
    static_assert(kWrittenFactorOrder == 7, "one case per order");
    switch (n) {
        case 0: return WrittenLuFactorOf<0>(a, ipiv);
        case 1: return WrittenLuFactorOf<1>(a, ipiv);
        case 2: return WrittenLuFactorOf<2>(a, ipiv);
        case 3: return WrittenLuFactorOf<3>(a, ipiv);
        case 4: return WrittenLuFactorOf<4>(a, ipiv);
        case 5: return WrittenLuFactorOf<5>(a, ipiv);
        case 6: return WrittenLuFactorOf<6>(a, ipiv);
        case 7: return WrittenLuFactorOf<7>(a, ipiv);
        default: return -1;  // the library factors
    }
}

// Whether WrittenLuFactor gives the library's factors, pivots and info on
// this machine: random matrices of many scales, the power matrices of the
// fits and singular ones, every order it serves; once per process.
bool LuFactorMatchesTheKernel() {
    static const bool matches = [] {
        uint64_t state = 0x9E3779B97F4A7C15ull;
        auto next = [&state] {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<double>(static_cast<int64_t>(state >> 11) - (int64_t{1} << 52)) / 4503599627370496.0;
        };
        double A[kWrittenFactorOrder * kWrittenFactorOrder], mine[kWrittenFactorOrder * kWrittenFactorOrder];
        lapack_int theirsPiv[kWrittenFactorOrder];
        int minePiv[kWrittenFactorOrder];
        for (int n = 1; n <= kWrittenFactorOrder; ++n)
            for (int trial = 0; trial < 16; ++trial) {
                const double t0 = next() * 3, step = 0.1 + std::fabs(next());
                for (int i = 0; i < n; ++i)
                    for (int c = 0; c < n; ++c)
                        A[i + n * c] = trial % 2 ? std::pow(t0 + i * step, n - 1 - c)
                                                 : next() * std::ldexp(1.0, (i * 7 + c * 3 + trial) % 13 - 6);
                if (trial == 4 && n >= 2)
                    for (int c = 0; c < n; ++c) A[n - 1 + n * c] = A[n * c];  // a repeated row
                if (trial == 6)
                    for (int i = 0; i < n; ++i) A[i] = 0.0;  // a zero column
                std::copy(A, A + n * n, mine);
                const int infoMine = WrittenLuFactor(n, mine, minePiv);
                const lapack_int infoTheirs = LAPACKE_dgetrf_work(LAPACK_COL_MAJOR, n, n, A, n, theirsPiv);
                if (infoMine != infoTheirs || std::memcmp(mine, A, sizeof(double) * n * n) != 0) return false;
                for (int i = 0; i < n; ++i)
                    if (minePiv[i] != theirsPiv[i]) return false;
            }
        return true;
    }();
    return matches;
}

}  // namespace

bool DenseLuFactor(int n, const double* A, double* lu, int* ipiv) {
    static_assert(sizeof(lapack_int) == sizeof(int), "the pivots are kept as int");
    if (lu != A) std::copy(A, A + static_cast<size_t>(n) * n, lu);
    if (n <= kWrittenFactorOrder && LuFactorMatchesTheKernel()) {
        double kept[kWrittenFactorOrder * kWrittenFactorOrder];
        std::copy(lu, lu + static_cast<size_t>(n) * n, kept);
        const int info = WrittenLuFactor(n, lu, ipiv);
        if (info >= 0) return info == 0;  // a zero pivot: singular, as the library says
        std::copy(kept, kept + static_cast<size_t>(n) * n, lu);
    }
    return LAPACKE_dgetrf_work(LAPACK_COL_MAJOR, n, n, lu, n, ipiv) <= 0;
}

namespace {

// The solve by LU factors of a matrix of up to kWrittenMaxOrder rows with two
// or more right-hand sides, written out in the order of operations of
// OpenBLAS's kernels on this platform (the library's call costs several
// times the arithmetic of such a solve): the interchanges, then the unit
// lower factor from the top and the upper one from the bottom, in the
// kernel's blocks (lower: four rows at a time, then two, then one; upper:
// one, then two from the bottom, then four at a time). A block first takes
// the products of the rows solved before it, summed in ascending order with
// fused multiply-adds and subtracted once; inside the block each unknown
// (upper: times its pivot's reciprocal) is subtracted from the rows after it
// as it is found, product and difference rounded apart. Built for processors
// with fused multiply-add; LuSolveMatchesTheKernel says whether it is the
// library's answer here.
constexpr int kWrittenMaxOrder = 8;

#if defined(__x86_64__)

// A product rounded on its own: the barrier keeps the compiler from fusing
// it with the difference that uses it.
__attribute__((target("fma"))) inline double Rounded(double p) {
    asm("" : "+x"(p));
    return p;
}

// The order as a constant, so the loops unroll; the same operations.
template <int kOrder>
__attribute__((target("fma"))) void WrittenLuSolveOf(const double* lu, const int* ipiv, int nrhs, double* b) {
    constexpr int n = kOrder;
#define L(i, k) lu[(i) + static_cast<size_t>(n) * (k)]
    for (int j = 0; j < nrhs; ++j) {
        double* x = b + static_cast<size_t>(n) * j;
        for (int i = 0; i < n; ++i) {
            const int p = ipiv[i] - 1;
            if (p != i) std::swap(x[i], x[p]);
        }
        // Unit lower factor, blocks from the top.
        for (int r0 = 0; r0 < n;) {
            const int size = n - r0 >= 4 ? 4 : (n - r0) >= 2 ? 2 : 1;
            if (r0 > 0)
                for (int i = r0; i < r0 + size; ++i) {
                    double acc = 0.0;
                    for (int k = 0; k < r0; ++k) acc = __builtin_fma(L(i, k), x[k], acc);
                    x[i] = x[i] - acc;
                }
            for (int i = r0; i < r0 + size; ++i)
                for (int k = i + 1; k < r0 + size; ++k) x[k] = x[k] - Rounded(x[i] * L(k, i));
            r0 += size;
        }
        // Upper factor, blocks from the bottom.
        int top = n;
        for (int step = 0; top > 0; ++step) {
            int size = 4;
            if (step == 0 && (n & 1)) size = 1;
            else if (step <= 1 && (n & 2) && top == n - (n & 1)) size = 2;
            const int r0 = top - size, kk = top;
            if (kk < n)
                for (int i = r0; i < top; ++i) {
                    double acc = 0.0;
                    for (int k = kk; k < n; ++k) acc = __builtin_fma(L(i, k), x[k], acc);
                    x[i] = x[i] - acc;
                }
            for (int i = top - 1; i >= r0; --i) {
                const double v = Rounded(x[i] * (1.0 / L(i, i)));
                x[i] = v;
                for (int k = r0; k < i; ++k) x[k] = x[k] - Rounded(v * L(k, i));
            }
            top = r0;
        }
    }
#undef L
}

void WrittenLuSolve(int n, const double* lu, const int* ipiv, int nrhs, double* b) {
    static_assert(kWrittenMaxOrder == 8, "one case per order");
    switch (n) {
        case 0: return;
        case 1: return WrittenLuSolveOf<1>(lu, ipiv, nrhs, b);
        case 2: return WrittenLuSolveOf<2>(lu, ipiv, nrhs, b);
        case 3: return WrittenLuSolveOf<3>(lu, ipiv, nrhs, b);
        case 4: return WrittenLuSolveOf<4>(lu, ipiv, nrhs, b);
        case 5: return WrittenLuSolveOf<5>(lu, ipiv, nrhs, b);
        case 6: return WrittenLuSolveOf<6>(lu, ipiv, nrhs, b);
        case 7: return WrittenLuSolveOf<7>(lu, ipiv, nrhs, b);
        case 8: return WrittenLuSolveOf<8>(lu, ipiv, nrhs, b);
        default: break;
    }
}

// Whether the written-out solve gives the library's answers on this machine:
// checked once per process on a fixed set of systems of every order up to
// kWrittenMaxOrder, two to four right-hand sides and mixed magnitudes (the
// factors by the library); the library serves when any answer differs.
bool LuSolveMatchesTheKernel() {
    static const bool matches = [] {
        if (!__builtin_cpu_supports("fma")) return false;
        uint64_t state = 0x2545F4914F6CDD1Dull;
        auto next = [&state] {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<double>(static_cast<int64_t>(state >> 11) - (int64_t{1} << 52)) / 4503599627370496.0;
        };
        double A[kWrittenMaxOrder * kWrittenMaxOrder], lu[kWrittenMaxOrder * kWrittenMaxOrder];
        double B[kWrittenMaxOrder * 4], mine[kWrittenMaxOrder * 4], theirs[kWrittenMaxOrder * 4];
        lapack_int piv[kWrittenMaxOrder];
        for (int n = 1; n <= kWrittenMaxOrder; ++n)
            for (int nrhs = 2; nrhs <= 4; ++nrhs)
                for (int trial = 0; trial < 12; ++trial) {
                    for (int i = 0; i < n * n; ++i) A[i] = next() * std::ldexp(1.0, (i * 7 + trial) % 11 - 5);
                    for (int i = 0; i < n * nrhs; ++i) B[i] = next() * (1.0 + 1e3 * (i % 3));
                    std::copy(A, A + n * n, lu);
                    if (LAPACKE_dgetrf_work(LAPACK_COL_MAJOR, n, n, lu, n, piv) != 0) continue;
                    std::copy(B, B + n * nrhs, theirs);
                    LAPACKE_dgetrs_work(LAPACK_COL_MAJOR, 'N', n, nrhs, lu, n, piv, theirs, n);
                    std::copy(B, B + n * nrhs, mine);
                    WrittenLuSolve(n, lu, piv, nrhs, mine);
                    if (std::memcmp(mine, theirs, sizeof(double) * n * nrhs) != 0) return false;
                }
        return true;
    }();
    return matches;
}
#else
// Elsewhere the library solves.
void WrittenLuSolve(int, const double*, const int*, int, double*) {}
bool LuSolveMatchesTheKernel() { return false; }
#endif

bool AllFiniteValues(const double* v, size_t n) {
    double zero = 0.0;  // stays 0 while every value is finite
    for (size_t i = 0; i < n; ++i) zero += v[i] * 0.0;
    return zero == 0.0;
}

}  // namespace

void DenseLuSolveFactored(int n, const double* lu, const int* ipiv, bool singular, int nrhs, const double* B,
                          double* X) {
    if (singular) {
        // Exactly singular: the substitution divides by the zero pivot,
        // giving infinite or not-a-number components as a plain solve does.
        for (size_t i = 0; i < static_cast<size_t>(n) * nrhs; ++i) X[i] = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    const size_t values = static_cast<size_t>(n) * nrhs;
    const auto b = reinterpret_cast<uintptr_t>(B), x = reinterpret_cast<uintptr_t>(X);
    const bool apart = x + values * sizeof(double) <= b || b + values * sizeof(double) <= x;
    if (nrhs >= 2 && n <= kWrittenMaxOrder && apart && LuSolveMatchesTheKernel() && AllFiniteValues(B, values) &&
        AllFiniteValues(lu, static_cast<size_t>(n) * n)) {
        // Finite systems and answers only (which not-a-number a sum passes
        // on is the library's own affair); B stays as it was for the
        // library's solve.
        std::copy(B, B + values, X);
        WrittenLuSolve(n, lu, ipiv, nrhs, X);
        if (AllFiniteValues(X, values)) return;
    }
    Scratch& s = ThreadScratch();
    Fit(s.b, static_cast<size_t>(n) * nrhs);
    std::copy(B, B + static_cast<size_t>(n) * nrhs, s.b.begin());
    LAPACKE_dgetrs_work(LAPACK_COL_MAJOR, 'N', n, nrhs, lu, n, ipiv, s.b.data(), n);
    std::copy(s.b.begin(), s.b.begin() + static_cast<size_t>(n) * nrhs, X);
}

void DensePinvSolve(int m, int n, const double* A, int nrhs, const double* B, double* X) {
    const size_t mn = static_cast<size_t>(m) * n;
    for (size_t i = 0; i < mn; ++i)
        if (!std::isfinite(A[i])) {
            for (size_t j = 0; j < static_cast<size_t>(n) * nrhs; ++j)
                X[j] = std::numeric_limits<double>::quiet_NaN();
            return;
        }
    Scratch& s = ThreadScratch();
    const int k = std::min(m, n);
    Fit(s.a, mn);
    std::copy(A, A + mn, s.a.begin());
    Fit(s.s, k);
    Fit(s.u, static_cast<size_t>(m) * k);
    Fit(s.vt, static_cast<size_t>(k) * n);
    double wq = 0;
    LAPACKE_dgesvd_work(LAPACK_COL_MAJOR, 'S', 'S', m, n, s.a.data(), m, s.s.data(), s.u.data(), m, s.vt.data(), k,
                        &wq, -1);
    Fit(s.work, static_cast<size_t>(wq) + 1);
    const lapack_int info = LAPACKE_dgesvd_work(LAPACK_COL_MAJOR, 'S', 'S', m, n, s.a.data(), m, s.s.data(),
                                                s.u.data(), m, s.vt.data(), k, s.work.data(),
                                                static_cast<lapack_int>(s.work.size()));
    if (info != 0) {
        for (size_t j = 0; j < static_cast<size_t>(n) * nrhs; ++j) X[j] = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    const double tol = std::max(m, n) * DoubleSpacing(k > 0 ? s.s[0] : 0.0);
    for (size_t j = 0; j < static_cast<size_t>(n) * nrhs; ++j) X[j] = 0.0;
    for (int r = 0; r < k; ++r) {
        if (!(s.s[r] > tol)) break;
        for (int j = 0; j < nrhs; ++j) {
            double c = 0;  // u_r' * b_j / s_r
            for (int i = 0; i < m; ++i) c += s.u[i + static_cast<size_t>(m) * r] * B[i + static_cast<size_t>(m) * j];
            c /= s.s[r];
            for (int i = 0; i < n; ++i) X[i + static_cast<size_t>(n) * j] += s.vt[r + static_cast<size_t>(k) * i] * c;
        }
    }
}
