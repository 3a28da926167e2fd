#include "planning/scurve/reducedrank.h"

#include <cmath>
#include <limits>
#include <utility>

#include "planning/core/smalllinalgfixed.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

constexpr double kEps = 2.220446049250313e-16;

// Left singular vectors U (N x N, column major, descending singular values)
// of the N x N matrix A by one-sided Jacobi rotations: the columns of A V are
// made orthogonal; their directions are the left singular vectors, their
// lengths the singular values. Directions of (numerically) zero singular
// values complete the basis. Returns false when the sweeps do not converge.
// The size is fixed when compiling, so the short loops unroll.
template <int N>
bool JacobiSvdLeft(const double* A, double* U) {
    double W[N * N];
    double fro2 = 0.0;
    for (int i = 0; i < N * N; ++i) {
        W[i] = A[i];
        fro2 += A[i] * A[i];
    }
    // A column that has shrunk to rounding noise of A is not rotated further
    // (its angle to the others is noise too).
    const double negligible = kEps * kEps * fro2;
    bool converged = false;
    for (int sweep = 0; sweep < 60 && !converged; ++sweep) {
        converged = true;
        for (int p = 0; p < N - 1; ++p) {
            for (int q = p + 1; q < N; ++q) {
                double* wp = W + N * p;
                double* wq = W + N * q;
                double alpha = 0, beta = 0, gamma = 0;
#pragma GCC unroll 8
                for (int i = 0; i < N; ++i) {
                    alpha += wp[i] * wp[i];
                    beta += wq[i] * wq[i];
                    gamma += wp[i] * wq[i];
                }
                if (!(alpha > negligible) || !(beta > negligible)) continue;
                if (!(std::fabs(gamma) > kEps * std::sqrt(alpha * beta)) || gamma == 0.0) continue;
                converged = false;
                const double zeta = (beta - alpha) / (2.0 * gamma);
                const double t = std::copysign(1.0, zeta) / (std::fabs(zeta) + std::sqrt(1.0 + zeta * zeta));
                const double c = 1.0 / std::sqrt(1.0 + t * t), s = c * t;
#pragma GCC unroll 8
                for (int i = 0; i < N; ++i) {
                    const double a = wp[i], b = wq[i];
                    wp[i] = c * a - s * b;
                    wq[i] = s * a + c * b;
                }
            }
        }
    }
    if (!converged) return false;
    double norm[N];
    int order[N];
    for (int j = 0; j < N; ++j) {
        double s = 0;
#pragma GCC unroll 8
        for (int i = 0; i < N; ++i) s += W[i + N * j] * W[i + N * j];
        norm[j] = std::sqrt(s);
        order[j] = j;
    }
    // Descending singular values (stable: equal values keep their order).
    for (int i = 1; i < N; ++i) {
        const int key = order[i];
        int k = i - 1;
        while (k >= 0 && norm[order[k]] < norm[key]) {
            order[k + 1] = order[k];
            --k;
        }
        order[k + 1] = key;
    }
    const double small = norm[order[0]] * N * kEps;
    for (int j = 0; j < N; ++j) {
        double* u = U + N * j;
        const double* w = W + N * order[j];
        const bool zero = !(norm[order[j]] > small) || norm[order[j]] == 0.0;
        // A zero singular value: the unit vector least covered by the
        // columns before it.
        int unit = 0;
        double bestLeft = -1;
        if (zero) {
            for (int e = 0; e < N; ++e) {
                double left = 1.0;
                for (int k = 0; k < j; ++k) left -= U[e + N * k] * U[e + N * k];
                if (left > bestLeft) {
                    bestLeft = left;
                    unit = e;
                }
            }
        }
        for (int i = 0; i < N; ++i) u[i] = zero ? (i == unit ? 1.0 : 0.0) : w[i] / norm[order[j]];
        // Two passes of Gram-Schmidt against the columns before it.
        for (int pass = 0; pass < 2; ++pass) {
            for (int k = 0; k < j; ++k) {
                double d = 0;
#pragma GCC unroll 8
                for (int i = 0; i < N; ++i) d += U[i + N * k] * u[i];
#pragma GCC unroll 8
                for (int i = 0; i < N; ++i) u[i] -= d * U[i + N * k];
            }
            double s = 0;
#pragma GCC unroll 8
            for (int i = 0; i < N; ++i) s += u[i] * u[i];
            s = std::sqrt(s);
            if (!(s > 0)) return false;
#pragma GCC unroll 8
            for (int i = 0; i < N; ++i) u[i] /= s;
        }
    }
    return true;
}

// Basic solution x (N values) of the m x N system A x = b (m <= N here) by
// Householder QR with column pivoting (the column of largest remaining norm,
// the first of equal ones): rank = the leading diagonal entries of R with
// |R(j,j)| > tol |R(1,1)|; the components at the other columns are 0.
template <int N>
void QrpBasicSolve(int m, const double* A, const double* b, double tol, double* x) {
    double a[N * N], c[N];
    int perm[N];
    for (int i = 0; i < m * N; ++i) a[i] = A[i];
    for (int i = 0; i < m; ++i) c[i] = b[i];
    for (int j = 0; j < N; ++j) {
        perm[j] = j;
        x[j] = 0.0;
    }
    const int steps = m < N ? m : N;
    for (int k = 0; k < steps; ++k) {
        int p = k;
        double best = -1;
        for (int j = k; j < N; ++j) {
            double s = 0;
            for (int i = k; i < m; ++i) s += a[i + m * j] * a[i + m * j];
            if (s > best) {
                best = s;
                p = j;
            }
        }
        if (p != k) {
            for (int i = 0; i < m; ++i) std::swap(a[i + m * k], a[i + m * p]);
            std::swap(perm[k], perm[p]);
        }
        // The reflector that maps a(k:m, k) onto -sign(a_kk) |a(k:m, k)| e_k.
        const double alpha = std::sqrt(best);
        if (!(alpha > 0)) break;
        const double beta = a[k + m * k] >= 0 ? -alpha : alpha;
        double v[N];
        v[k] = a[k + m * k] - beta;
        for (int i = k + 1; i < m; ++i) v[i] = a[i + m * k];
        const double vv = -v[k] * beta;  // v'v / 2
        a[k + m * k] = beta;
        for (int i = k + 1; i < m; ++i) a[i + m * k] = 0.0;
        if (vv != 0.0) {
            for (int j = k + 1; j < N; ++j) {
                double d = 0;
                for (int i = k; i < m; ++i) d += v[i] * a[i + m * j];
                d /= vv;
                for (int i = k; i < m; ++i) a[i + m * j] -= d * v[i];
            }
            double d = 0;
            for (int i = k; i < m; ++i) d += v[i] * c[i];
            d /= vv;
            for (int i = k; i < m; ++i) c[i] -= d * v[i];
        }
    }
    int rank = 0;
    const double r11 = std::fabs(a[0]);
    while (rank < steps && std::fabs(a[rank + m * rank]) > tol * r11) ++rank;
    double z[N] = {};
    for (int i = rank - 1; i >= 0; --i) {
        double s = c[i];
        for (int j = i + 1; j < rank; ++j) s -= a[i + m * j] * z[j];
        z[i] = s / a[i + m * i];
    }
    for (int i = 0; i < rank; ++i) x[perm[i]] = z[i];
}

}  // namespace

template <int N>
void SolveReducedRankFixed(const double* A, const double* b, double* x, double* err) {
    const double inf = std::numeric_limits<double>::infinity();
    for (int i = 0; i < N; ++i) x[i] = 0.0;
    *err = inf;
    bool finite = true;
    for (int i = 0; i < N * N; ++i) finite = finite && std::isfinite(A[i]);
    double U[N * N];
    // A non-finite A makes every level's residual not a number: none is kept.
    if (!finite || !JacobiSvdLeft<N>(A, U)) return;
    const double tol = 10.0 * kEps * N;
    for (int k = N; k >= 1; --k) {
        double y[N];
        double Z[N * N];  // k x N
        double xk[N];
        if (k == N) {
            double lu[N * N];
            int pivot[N];
            SmallLuFactorFixed<N>(U, lu, pivot);
            SmallLuSolveFactored<N>(lu, pivot, b, y);
            for (int j = 0; j < N; ++j) SmallLuSolveFactored<N>(lu, pivot, A + N * j, Z + N * j);
            SmallLuSolveFixed<N>(Z, y, xk);
        } else {
            // U_k is the first k columns of U (orthonormal): the projections
            // y = U_k' b and Z = U_k' A, then the basic solution of Z x = y.
            for (int r = 0; r < k; ++r) {
                const double* u = U + N * r;
                double s = 0;
#pragma GCC unroll 8
                for (int i = 0; i < N; ++i) s += u[i] * b[i];
                y[r] = s;
                for (int j = 0; j < N; ++j) {
                    double t = 0;
#pragma GCC unroll 8
                    for (int i = 0; i < N; ++i) t += u[i] * A[i + N * j];
                    Z[r + k * j] = t;
                }
            }
            QrpBasicSolve<N>(k, Z, y, tol, xk);
        }
        const double e = SmallResidualMaxAbsFixed<N>(A, xk, b);
        if (!std::isfinite(e)) continue;
        if (e < *err) {
            *err = e;
            for (int i = 0; i < N; ++i) x[i] = xk[i];
            continue;
        }
        break;
    }
}

template void SolveReducedRankFixed<3>(const double*, const double*, double*, double*);
template void SolveReducedRankFixed<4>(const double*, const double*, double*, double*);
template void SolveReducedRankFixed<5>(const double*, const double*, double*, double*);

void SolveReducedRank3x3(const double A[9], const double b[3], double x[3], double* err) {
    SolveReducedRankFixed<3>(A, b, x, err);
}
void SolveReducedRank4x4(const double A[16], const double b[4], double x[4], double* err) {
    SolveReducedRankFixed<4>(A, b, x, err);
}
void SolveReducedRank5x5(const double A[25], const double b[5], double x[5], double* err) {
    SolveReducedRankFixed<5>(A, b, x, err);
}

void RefineDurations(int n, double* x, RefineResidualFn residual, const void* context) {
    MY_ASSERT(n >= 3 && n <= 5);
    auto evaluate = [&](const double* t, double* F, double* M) { residual(t, context, F, M); };
    if (n == 3)
        RefineDurationsWith<3>(x, evaluate);
    else if (n == 4)
        RefineDurationsWith<4>(x, evaluate);
    else
        RefineDurationsWith<5>(x, evaluate);
}
