// The GridPoly library: the two-dimensional polynomial fit of
// polynomial2diminterp.h on LAPACK (QR with column pivoting, the basic
// solution, through ZR_BaseKit's dense solve kernel).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include <lapacke.h>

#include "basekit/matrix/densesolve.h"
#include "standins/gridpoly/polynomial2diminterp.h"

namespace {

// The centre and scale that map [lo, hi] onto [-1, 1]. Where the sum or the
// range of the ends is beyond the largest double (positions near it), they
// are taken from the halves of the ends instead, which stay finite. A range
// so small that its scale is beyond the largest double keeps scale 1, as a
// range of 0 does.
void Normalisation(const double* p, int n, double& centre, double& scale) {
    double lo = p[0], hi = p[0];
    for (int i = 1; i < n; ++i) {
        lo = std::min(lo, p[i]);
        hi = std::max(hi, p[i]);
    }
    const double sum = lo + hi, range = hi - lo;
    centre = std::isfinite(sum) ? 0.5 * sum : 0.5 * lo + 0.5 * hi;
    scale = !(hi > lo) ? 1.0 : std::isfinite(range) ? 2.0 / range : 1.0 / (0.5 * hi - 0.5 * lo);
    if (!std::isfinite(scale)) scale = 1.0;
}

// Whole number of terms in 1 ... 64 (a higher order has no use and would
// only make the design matrix large).
bool TermCount(double f, int& terms) {
    if (!(f >= 1.0 && f <= 64.0) || f != std::floor(f)) return false;
    terms = static_cast<int>(f);
    return true;
}

// The basic least-squares solution of A x = b by QR with column pivoting
// (A m x n column-major, overwritten, as is b). A tall A is first reduced
// by an unpivoted QR (A = Q R) and R is then factorised with pivoting: the
// orthogonal Q keeps every column norm, so the pivots, the rank and the
// solution are those of the pivoted factorisation of A itself, at the cost
// of a blocked factorisation of A and a pivoted one of an n x n matrix.
void SolvePivoted(int m, int n, std::vector<double>& A, std::vector<double>& b, ZrRankRule rule,
                  std::vector<double>& x) {
    if (m <= n) {
        ZrDenseQrpSolve(m, n, A.data(), 1, b.data(), rule, x.data());
        return;
    }
    std::vector<double> tau(n);
    LAPACKE_dgeqrf(LAPACK_COL_MAJOR, m, n, A.data(), m, tau.data());
    LAPACKE_dormqr(LAPACK_COL_MAJOR, 'L', 'T', m, 1, n, A.data(), m, tau.data(), b.data(), m);
    std::vector<double> R(static_cast<size_t>(n) * n, 0.0);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i <= j; ++i) R[static_cast<size_t>(j) * n + i] = A[static_cast<size_t>(j) * m + i];
    ZrDenseQrpSolve(n, n, R.data(), 1, b.data(), rule, x.data());
}

class CPolynomial2DimInterp final : public CPolynomial2DimInterp_Interface {
public:
    int Polynomial2DimFit(const double* pInput, const double* pOutput, const double* pCoupled, int nCount,
                          int /*nOption*/, double fInputTerms, double fCoupledTerms, double* pCoef, double* pScale,
                          double* pCentre, double& fRms, double& fMaxAbs) override {
        int kv = 0, kw = 0;
        if (nCount <= 0 || !pInput || !pOutput || !pCoupled || !pCoef || !pScale || !pCentre) return 0;
        if (!TermCount(fInputTerms, kv) || !TermCount(fCoupledTerms, kw)) return 0;
        // A deviation beyond the doubles (finite positions of opposite signs
        // near the largest double) can have no finite fit either.
        for (int i = 0; i < nCount; ++i)
            if (!std::isfinite(pInput[i]) || !std::isfinite(pOutput[i]) || !std::isfinite(pCoupled[i]) ||
                !std::isfinite(pOutput[i] - pInput[i]))
                return 0;

        double centre[2], scale[2];
        Normalisation(pInput, nCount, centre[0], scale[0]);
        Normalisation(pCoupled, nCount, centre[1], scale[1]);

        // Column-major design matrix, one column per coefficient in the
        // interface's order; one row per point.
        const int terms = kv * kw;
        std::vector<double> design(static_cast<size_t>(nCount) * terms), rhs(nCount), coef(terms);
        std::vector<double> pv(kv), pw(kw);
        auto row = [&](int i, auto&& use) {
            const double v = (pInput[i] - centre[0]) * scale[0];
            const double w = (pCoupled[i] - centre[1]) * scale[1];
            pv[0] = pw[0] = 1.0;
            for (int a = 1; a < kv; ++a) pv[a] = pv[a - 1] * v;
            for (int b = 1; b < kw; ++b) pw[b] = pw[b - 1] * w;
            int j = 0;
            for (int b = kw - 1; b >= 0; --b)
                for (int a = kv - 1; a >= 0; --a) use(j++, pv[a] * pw[b]);
        };
        for (int i = 0; i < nCount; ++i) {
            row(i, [&](int j, double x) { design[static_cast<size_t>(j) * nCount + i] = x; });
            rhs[i] = pOutput[i] - pInput[i];
        }
        const ZrRankRule rule{std::max(nCount, terms) * DBL_EPSILON, true};
        SolvePivoted(nCount, terms, design, rhs, rule, coef);

        double sum2 = 0.0, maxAbs = 0.0;
        for (int i = 0; i < nCount; ++i) {
            double fit = 0.0;
            row(i, [&](int j, double x) { fit += x * coef[j]; });
            const double r = (pOutput[i] - pInput[i]) - fit;
            sum2 += r * r;
            maxAbs = std::max(maxAbs, std::fabs(r));
        }
        std::copy(coef.begin(), coef.end(), pCoef);
        pScale[0] = scale[0];
        pScale[1] = scale[1];
        pCentre[0] = centre[0];
        pCentre[1] = centre[1];
        fRms = std::sqrt(sum2 / nCount);
        fMaxAbs = maxAbs;
        return 1;
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) CPolynomial2DimInterp_Interface* New_CPolynomial2DimInterp() {
    return new CPolynomial2DimInterp();
}

extern "C" __attribute__((visibility("default"))) void Delete_CPolynomial2DimInterp(CPolynomial2DimInterp_Interface* p) {
    delete static_cast<CPolynomial2DimInterp*>(p);
}
