#include "planning/solvers/onedim.h"

#include <cmath>
#include <cstring>

#include "planning/core/dynlinalg.h"
#include "planning/kinematics/scaleremap.h"
#include "planning/solvers/derivmatrix.h"
#include "basekit/matrix/densesolve.h"

namespace onedim_detail {

void ParabolaSystem(double h, double V[9]) {
    const double T[3] = {-h, 0.0, h};
    for (int i = 0; i < 3; ++i) {
        V[i] = T[i] * T[i];
        V[i + 3] = T[i];
        V[i + 6] = 1.0;
    }
}

namespace {

// The basic solution's component `want` of the 3 x 3 system by the factors f
// of ZrDenseQrpFactor (one right-hand side), with the arithmetic of the
// library's solve done in place: Qᵀ applied reflector by reflector (a
// reflector whose trailing entries are zero acts on the shorter part, one
// that meets only zeros does nothing; the dot product adds the first
// product last, fused; the update multiplies and adds), then the back
// substitution from the last row by the reciprocals of the diagonal, the
// last unknown's contributions rounded products. Nothing is allocated and no
// lock is taken. SmallQrpAgrees decides whether it is the library's result.
double SmallQrpComponent(const ZrDenseQrpFactors& f, const double y[3], int want) {
    const double* qr = f.qr.data();
    double c[3] = {y[0], y[1], y[2]};
    for (int i = 0; i < 3; ++i) {
        const double tau = f.tau[i];
        if (tau == 0.0) continue;
        const double v[3] = {1.0, i + 1 < 3 ? qr[i + 1 + 3 * i] : 0.0, i + 2 < 3 ? qr[i + 2 + 3 * i] : 0.0};
        int len = 3 - i;
        while (len > 0 && v[len - 1] == 0.0) --len;
        double* ci = c + i;
        bool touched = false;
        for (int j = 0; j < len; ++j) touched = touched || ci[j] != 0.0;
        if (!touched) continue;
        double w;
        if (len == 1) w = 0.0 + v[0] * ci[0];
        else if (len == 2) w = 0.0 + std::fma(ci[0], v[0], ci[1] * v[1]);
        else w = 0.0 + std::fma(ci[2], v[2], std::fma(ci[0], v[0], ci[1] * v[1]));
        const double a = -tau * w;
        for (int j = 0; j < len; ++j) ci[j] = ci[j] + a * v[j];
    }
    auto R = [qr](int i, int j) { return qr[i + 3 * j]; };
    double x[3] = {0.0, 0.0, 0.0};
    if (f.rank == 3) {
        x[2] = c[2] * (1.0 / R(2, 2));
        c[0] = c[0] - R(0, 2) * x[2];
        c[1] = c[1] - R(1, 2) * x[2];
    }
    if (f.rank >= 2) {
        x[1] = c[1] * (1.0 / R(1, 1));
        c[0] = c[0] - x[1] * R(0, 1);
    }
    if (f.rank >= 1) x[0] = c[0] * (1.0 / R(0, 0));
    for (int i = 0; i < f.rank; ++i)
        if (f.jpvt[i] - 1 == want) return x[i];
    return 0.0;
}

// Whether SmallQrpComponent gives the library's solve for these factors, bit
// for bit, on right-hand sides of several magnitudes, signs and zeros (the
// library's kernels depend on the processor it picked them for).
bool SmallQrpAgrees(const ZrDenseQrpFactors& f) {
    if (f.m != 3 || f.n != 3 || f.nrhs != 1) return false;
    static const double probes[][3] = {{1.0, 2.0, 3.0},       {0.0, 0.0, 0.0},        {-1.5e-3, 7.25, 1e8},
                                       {3.3, 0.0, -3.3},      {1e-300, 1e-300, 2e-300}, {0.0, 1.0, 0.0},
                                       {12345.678, 12345.679, 12345.6775}, {-2.0, 1e-12, 5.0e6}};
    for (const auto& y : probes) {
        double X[3];
        ZrDenseQrpSolveFactored(f, y, X);
        for (int k = 0; k < 3; ++k) {
            const double mine = SmallQrpComponent(f, y, k);
            if (std::memcmp(&mine, &X[k], sizeof mine) != 0) return false;
        }
    }
    return true;
}

}  // namespace

double ParabolaSlope(double h, const double y[3]) {
    // The system depends on h alone and the searches fit many parabolas at
    // one step: the factors of the last step are kept on the thread, and the
    // solve by them is done here, with the library's arithmetic, when it
    // gives the library's result on the probes (the same solve, bit for bit,
    // without the library's per-call workspace and its process-wide lock).
    thread_local ZrDenseQrpFactors factors;
    thread_local double factoredH = 0.0;
    thread_local bool factored = false;
    thread_local bool own = false;
    if (!factored || std::memcmp(&factoredH, &h, sizeof h) != 0) {
        double V[9];
        ParabolaSystem(h, V);
        ZrDenseQrpFactor(3, 3, V, 1, ZrRankRule{LeftDivideRankTolerance(3, 3), false}, &factors);
        factoredH = h;
        factored = true;
        own = SmallQrpAgrees(factors);
    }
    if (own) return SmallQrpComponent(factors, y, 1);
    double c[3];
    ZrDenseQrpSolveFactored(factors, y, c);
    return c[1];
}

double SquaredNorm(const std::vector<double>& Y) {
    const double n = PlanningNorm2Scaled(Y.data(), static_cast<int>(Y.size()));
    return n * n;
}

}  // namespace onedim_detail

double OneDemVal(const CInputAxisScaleRemapData& FitData, double x) {
    const int m = FitData.p.Length();
    double sum = 0.0;
    for (int j = 0; j < m; ++j) {
        if (j >= FitData.BasisList.Numel()) rtIndexError(ZR_RT_HERE, j + 1, 1, FitData.BasisList.Numel(), "BasisList");
        if (j >= FitData.XScaleList.Numel())
            rtIndexError(ZR_RT_HERE, j + 1, 1, FitData.XScaleList.Numel(), "FitData.XScaleList");
        const double e = (x - FitData.BasisList[j]) * FitData.XScaleList[j];
        const double p = FitData.p[j];
        if (e > 37) sum += p;
        else if (e < -37) sum += -p;
        else sum += (std::exp(e) - 1) * p / (std::exp(e) + 1);
    }
    if (FitData.YBasis.Numel() != 1) rtSizeMismatch(ZR_RT_HERE, 1, 1, FitData.YBasis.Numel());
    return sum + FitData.YBasis[0];
}
