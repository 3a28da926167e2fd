#include "axisplus/math/circlefit/circlefit.h"

#include <lapacke.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "axisplus/math/callstack.h"
#include "basekit/serialize/autosavevar.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/debugout.h"
#include "platform/win/textconv.h"

namespace zr_circlefit {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.141592653589793;
constexpr double kStep = 1e-4;  // the derivative's sample spacing

// A failed consistency check of the numeric routines: the message and where
// on standard error, the crash dump enabled, then the assertion report.
[[noreturn]] void NumericFailure(const char* message, const char* routine, int line) {
    // Standard error may be a pipe whose reader has gone: the lines are
    // dropped and the report is still raised.
    const std::string lines = std::string(message) + "\nError in " + routine + " (line " + std::to_string(line) + ")\n";
    WriteToStandardError(lines.data(), lines.size());
    CVCDumpMessage::Set_DumpFile_Enable(1);
    MY_ASSERT(false, message);
    std::abort();  // not reached: the report throws
}

// ---- the random state (the reference MT19937) ----

void InitGenrand(uint32_t* state, uint32_t seed) {
    state[0] = seed;
    for (uint32_t i = 1; i < 624; ++i) state[i] = 1812433253u * (state[i - 1] ^ (state[i - 1] >> 30)) + i;
    state[624] = 624;
}

uint32_t GenrandInt32(uint32_t* state) {
    uint32_t used = state[624];
    if (used >= 624) {
        for (int k = 0; k < 624; ++k) {
            const uint32_t y = (state[k] & 0x80000000u) | (state[(k + 1) % 624] & 0x7FFFFFFFu);
            state[k] = state[(k + 397) % 624] ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
        }
        used = 0;
    }
    uint32_t y = state[used];
    state[624] = used + 1;
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    return y ^ (y >> 18);
}

double Uniform(uint32_t* state) {
    for (;;) {
        const uint32_t a = GenrandInt32(state) >> 5, b = GenrandInt32(state) >> 6;
        const double u = (double(a) * 67108864.0 + double(b)) * (1.0 / 9007199254740992.0);
        if (u != 0.0) return u;
        // A zero is drawn again; the state is checked first.
        bool allZero = true;
        for (int i = 0; i < 624 && allZero; ++i) allZero = state[i] == 0;
        if (state[624] < 1 || state[624] > 624 || allZero) NumericFailure("Invalid random state", "Uniform", __LINE__);
    }
}

// ---- small dense helpers (column-major) ----

// The Euclidean norm with a running scale, so that no square overflows or
// underflows; NaN stays NaN.
double ScaledNorm(const double* v, int n) {
    if (n == 0) return 0.0;
    if (n == 1) return std::fabs(v[0]);
    double scale = 3.3121686421112381E-170, sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double a = std::fabs(v[i]);
        if (a > scale) {
            const double t = scale / a;
            sum = 1.0 + sum * t * t;
            scale = a;
        } else {
            const double t = a / scale;
            sum += t * t;
        }
    }
    return scale * std::sqrt(sum);
}

// The norm of a 3-vector: the plain square root of the sum of squares where
// no square can overflow or underflow to a loss (the entries' magnitudes
// between 2^-500 and 2^500), else the scaled form.
inline double Norm3(const double* v) {
    // A NaN entry may be passed over here; its square makes the sum NaN.
    const double m = std::max(std::fabs(v[0]), std::max(std::fabs(v[1]), std::fabs(v[2])));
    if (m > 0x1p-500 && m < 0x1p500) return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return ScaledNorm(v, 3);
}

// The sample standard deviation of n values (normalised by n - 1): 0 for one
// finite value, NaN for none or for a non-finite value.
double SampleStd(const double* v, int n, int stride = 1) {
    if (n == 0) return kNaN;
    double mean = 0.0;
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(v[i * stride])) return kNaN;
        mean += v[i * stride];
    }
    if (n == 1) return 0.0;
    mean /= n;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double d = v[i * stride] - mean;
        sum += d * d;
    }
    return std::sqrt(sum / (n - 1));
}

// The spacing of doubles at |v|.
double Eps(double v) {
    const double a = std::fabs(v);
    return std::nextafter(a, kInf) - a;
}

// The pseudo-inverse of the square matrix m (order n, column-major): NaN
// everywhere for a non-finite entry; else through the singular value
// decomposition, keeping the leading values above n · eps(s1).
std::vector<double> Pinv(const double* m, int n) {
    std::vector<double> result(size_t(n) * n, 0.0);
    for (int i = 0; i < n * n; ++i)
        if (!std::isfinite(m[i])) return std::vector<double>(size_t(n) * n, kNaN);
    std::vector<double> a(m, m + n * n), s(n), u(size_t(n) * n), vt(size_t(n) * n), work(n);
    const lapack_int info = LAPACKE_dgesvd(LAPACK_COL_MAJOR, 'A', 'A', n, n, a.data(), n, s.data(), u.data(), n,
                                           vt.data(), n, work.data());
    if (info > 0) NumericFailure("SVD fails to converge", "Pinv", __LINE__);
    MY_ASSERT(info == 0, "Pinv: dgesvd refused its arguments");
    const double tolerance = n * Eps(s[0]);
    int rank = 0;
    while (rank < n && s[rank] > tolerance) ++rank;
    // pinv = V(:,1..r) · diag(1/s) · U(:,1..r)ᵀ; V = vtᵀ.
    for (int k = 0; k < rank; ++k) {
        const double inv = 1.0 / s[k];
        for (int j = 0; j < n; ++j) {
            const double ujk = u[j + size_t(k) * n] * inv;
            for (int i = 0; i < n; ++i) result[i + size_t(j) * n] += vt[k + size_t(i) * n] * ujk;
        }
    }
    return result;
}

// ---- the model ----

// Residuals of the sphere pair x for the points (3 × N, column-major): N
// distances to the first centre, N to the second, then 1e-10 · R.
void Residuals(const double* x, const double* points, int n, double* f) {
    const double nx = std::cos(x[4]) * std::cos(x[3]), ny = std::cos(x[4]) * std::sin(x[3]), nz = std::sin(x[4]);
    const double r = x[5];
    const double c2[3] = {x[0] + r * nx, x[1] + r * ny, x[2] + r * nz};
    for (int j = 0; j < n; ++j) {
        const double* p = points + 3 * size_t(j);
        const double d1[3] = {x[0] - p[0], x[1] - p[1], x[2] - p[2]};
        const double d2[3] = {c2[0] - p[0], c2[1] - p[1], c2[2] - p[2]};
        f[j] = Norm3(d1) - r;
        f[n + j] = Norm3(d2) - r;
    }
    f[2 * n] = 1e-10 * r;
}

}  // namespace

// The quadratic a·t² + b·t + d through the samples at t = -h, 0, +h, column
// by column: rows a, b, d of the result (3 × cols, column-major).
std::vector<double> my_polyfit(const double* samples, int cols) {
    // V rows (t², t, 1); solved by Gaussian elimination with partial pivoting.
    const double t[3] = {-kStep, 0.0, kStep};
    double lu[3][3];
    for (int i = 0; i < 3; ++i) {
        lu[i][0] = t[i] * t[i];
        lu[i][1] = t[i];
        lu[i][2] = 1.0;
    }
    int perm[3] = {0, 1, 2};
    for (int k = 0; k < 3; ++k) {
        int pivot = k;
        for (int i = k + 1; i < 3; ++i)
            if (std::fabs(lu[i][k]) > std::fabs(lu[pivot][k])) pivot = i;
        if (pivot != k) {
            for (int j = 0; j < 3; ++j) std::swap(lu[k][j], lu[pivot][j]);
            std::swap(perm[k], perm[pivot]);
        }
        for (int i = k + 1; i < 3; ++i) {
            lu[i][k] /= lu[k][k];
            for (int j = k + 1; j < 3; ++j) lu[i][j] -= lu[i][k] * lu[k][j];
        }
    }
    std::vector<double> p(3 * size_t(cols));
    bool finite = true;
    for (int c = 0; c < cols; ++c) {
        double y[3];
        for (int i = 0; i < 3; ++i) y[i] = samples[perm[i] + 3 * size_t(c)];
        for (int i = 1; i < 3; ++i)
            for (int j = 0; j < i; ++j) y[i] -= lu[i][j] * y[j];
        for (int i = 2; i >= 0; --i) {
            for (int j = i + 1; j < 3; ++j) y[i] -= lu[i][j] * y[j];
            y[i] /= lu[i][i];
        }
        for (int i = 0; i < 3; ++i) {
            p[i + 3 * size_t(c)] = y[i];
            finite = finite && std::isfinite(y[i]);
        }
    }
    if (!finite) {
        double v[9];
        for (int i = 0; i < 3; ++i) {
            v[i] = t[i] * t[i];
            v[i + 3] = t[i];
            v[i + 6] = 1.0;
        }
        const std::vector<double> vi = Pinv(v, 3);
        for (int c = 0; c < cols; ++c)
            for (int i = 0; i < 3; ++i) {
                double sum = 0.0;
                for (int k = 0; k < 3; ++k) sum += vi[i + 3 * k] * samples[k + 3 * size_t(c)];
                p[i + 3 * size_t(c)] = sum;
            }
    }
    return p;
}

// The derivative matrix (m × 6, column-major) of the residuals at x, by
// quadratic fits through f(x - h), f0, f(x + h) on one shared copy of x.
std::vector<double> GetHessianMatrixOfFunction(const double* x, const double* f0, const double* points, int n) {
    const int m = 2 * n + 1;
    std::vector<double> jac(size_t(m) * 6), fm(m), fp(m), samples(3 * size_t(m));
    double xc[6];
    for (int i = 0; i < 6; ++i) xc[i] = x[i];
    for (int k = 0; k < 6; ++k) {
        xc[k] -= kStep;
        Residuals(xc, points, n, fm.data());
        xc[k] += kStep;
        xc[k] += kStep;
        Residuals(xc, points, n, fp.data());
        xc[k] -= kStep;
        for (int c = 0; c < m; ++c) {
            samples[3 * size_t(c)] = fm[c];
            samples[3 * size_t(c) + 1] = f0[c];
            samples[3 * size_t(c) + 2] = fp[c];
        }
        const std::vector<double> p = my_polyfit(samples.data(), m);
        for (int c = 0; c < m; ++c) jac[c + size_t(k) * m] = p[1 + 3 * size_t(c)];
    }
    return jac;
}

double IterationCost(const double* x, const double* points, int n, CIterationData& d) {
    const int m = 2 * n + 1;
    d.f0.resize(m);
    d.e.resize(m);
    Residuals(x, points, n, d.f0.data());
    d.jac = GetHessianMatrixOfFunction(x, d.f0.data(), points, n);
    for (int i = 0; i < m; ++i) d.e[i] = 0.0 - d.f0[i];
    return ScaledNorm(d.e.data(), m);
}

void IterationStep(CWorkData* work, const double* x, int n, CIterationData& d, double* dx) {
    const int m = 2 * n + 1;
    const double lambda = std::pow(SampleStd(d.e.data(), m), 3.0 * Uniform(work->m_nRandState));
    double damping[6] = {lambda, lambda, lambda, lambda, lambda, lambda};
    double jtj[36];
    for (int a = 0; a < 6; ++a)
        for (int b = a; b < 6; ++b) {
            double sum = 0.0;
            for (int r = 0; r < m; ++r) sum += d.jac[r + size_t(a) * m] * d.jac[r + size_t(b) * m];
            jtj[a + 6 * b] = jtj[b + 6 * a] = sum;
        }
    d.s.resize(6 * size_t(m));
    for (int attempt = 0; attempt < 10; ++attempt) {
        double a[36];
        for (int i = 0; i < 36; ++i) a[i] = jtj[i];
        for (int i = 0; i < 6; ++i) a[i + 6 * i] += damping[i];
        const std::vector<double> inv = Pinv(a, 6);
        // S = inv · Jᵀ (6 × m); dx = S · e.
        for (int r = 0; r < m; ++r)
            for (int i = 0; i < 6; ++i) {
                double sum = 0.0;
                for (int k = 0; k < 6; ++k) sum += inv[i + 6 * k] * d.jac[r + size_t(k) * m];
                d.s[i + 6 * size_t(r)] = sum;
            }
        for (int i = 0; i < 6; ++i) {
            double sum = 0.0;
            for (int r = 0; r < m; ++r) sum += d.s[i + 6 * size_t(r)] * d.e[r];
            dx[i] = sum;
        }
        bool violated = false;
        for (int i = 0; i < 6; ++i) {
            const double xn = x[i] + dx[i];
            if ((xn > work->m_dUpper[i] && dx[i] > 0) || (xn < work->m_dLower[i] && dx[i] < 0)) {
                damping[i] *= 10.0;
                violated = true;
            }
        }
        if (!violated) return;
    }
    // Every try left a bound: the tenth try's step is taken all the same.
}

void SetBounds(CWorkData* work) {
    const double upper[6] = {kInf, kInf, kInf, kPi, kPi, kInf};
    const double lower[6] = {-kInf, -kInf, -kInf, -kPi, -kPi, 0.0};
    for (int i = 0; i < 6; ++i) {
        work->m_dUpper[i] = upper[i];
        work->m_dLower[i] = lower[i];
    }
}

// The search from start; returns the best parameters.
void GeneralFunctionSolveSearch(CWorkData* work, const double* start, const double* points, int n, int stallLimit,
                                double* best) {
    SetBounds(work);
    double bestCost = kInf;
    long long stalls = 0;
    double x[6];
    for (int i = 0; i < 6; ++i) {
        best[i] = 0.0;
        x[i] = start[i];
    }
    CIterationData d;
    for (;;) {
        const double cost = IterationCost(x, points, n, d);
        if (bestCost - cost > 1e-8) {
            stalls = 0;
        } else if (double(++stalls) > double(stallLimit)) {
            return;
        }
        if (cost < bestCost) {
            bestCost = cost;
            for (int i = 0; i < 6; ++i) best[i] = x[i];
        }
        double dx[6];
        IterationStep(work, x, n, d, dx);
        for (int i = 0; i < 6; ++i) x[i] += dx[i];
    }
}

// Start vector, search and result: centre c + (R/2)·n, normal n.
void Cal_CircleFromPoints(CWorkData* work, const double* points, int n, int stallLimit, double* centre,
                          double* normal) {
    double start[6];
    for (int i = 0; i < 3; ++i) {
        double sum = 0.0;
        for (int j = 0; j < n; ++j) sum += points[i + 3 * size_t(j)];
        start[i] = sum / n;  // no points: 0/0, NaN
    }
    start[3] = start[4] = 0.0;
    double deviation[3];  // no points (points may be null): NaN, as SampleStd gives
    for (int i = 0; i < 3; ++i) deviation[i] = n > 0 ? SampleStd(points + i, n, 3) : kNaN;
    start[5] = ScaledNorm(deviation, 3);
    double best[6];
    GeneralFunctionSolveSearch(work, start, points, n, stallLimit, best);
    normal[0] = std::cos(best[4]) * std::cos(best[3]);
    normal[1] = std::cos(best[4]) * std::sin(best[3]);
    normal[2] = std::sin(best[4]);
    for (int i = 0; i < 3; ++i) centre[i] = best[i] + normal[i] * best[5] / 2;
}

}  // namespace zr_circlefit

CCal_CircleFromPoints::CCal_CircleFromPoints() : m_pWork(&m_cWork), m_cWork{} {
    zr_circlefit::InitGenrand(m_cWork.m_nRandState, 5489u);
}

double CCal_CircleFromPoints::NextUniform() { return zr_circlefit::Uniform(m_pWork->m_nRandState); }

int CCal_CircleFromPoints::Cal(CMyArray<CMyPoint<3>>& points, int stallLimit, CMyPoint<3>& centre,
                               CMyVector<3>& normal) {
    const std::u16string signature = Utf8ToUtf16(__PRETTY_FUNCTION__);
    CAutoSaveVar2File::RecordCallArgs(u"CCal_CircleFromPoints::Cal",
                                      FuncSig_RemoveCallConv(signature.c_str()).GetBuffer(), points);
    const int n = points.GetSize();
    // The residuals of 2N + 1 entries are counted in int.
    MY_ASSERT(n <= (std::numeric_limits<int>::max() - 1) / 2, "CCal_CircleFromPoints: too many points");
    std::vector<double> matrix(3 * size_t(n), 0.0);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < 3; ++i) matrix[i + 3 * size_t(j)] = points.GetAt(j)[i];
    zr_circlefit::Cal_CircleFromPoints(m_pWork, matrix.data(), n, stallLimit, centre.m_Val, normal.m_Val);
    return 1;
}
