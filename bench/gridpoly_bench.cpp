// The GridPoly fit (1,000 points, orders 4 and 2: 15 coefficients) beside
// LAPACKE_dgels on the same design matrix, built the same way in the loop.
#include <benchmark/benchmark.h>
#include <lapacke.h>

#include <cmath>
#include <random>
#include <vector>

#include "standins/gridpoly/polynomial2diminterp.h"

extern "C" CPolynomial2DimInterp_Interface* New_CPolynomial2DimInterp();
extern "C" void Delete_CPolynomial2DimInterp(CPolynomial2DimInterp_Interface* p);

namespace {

constexpr int kPoints = 1000, kV = 5, kW = 3;

struct Points {
    std::vector<double> x, y, out;
    Points() {
        std::mt19937 gen(5489u);
        std::uniform_real_distribution<double> px(-100.0, 300.0), py(0.0, 50.0), noise(-1e-3, 1e-3);
        for (int i = 0; i < kPoints; ++i) {
            const double a = px(gen), b = py(gen);
            x.push_back(a);
            y.push_back(b);
            out.push_back(a + 0.1 * std::sin(a / 50.0) + 0.002 * b + noise(gen));
        }
    }
};
const Points& Data() {
    static const Points p;
    return p;
}

void BM_GridPolyFit(benchmark::State& state) {
    const Points& p = Data();
    CPolynomial2DimInterp_Interface* f = New_CPolynomial2DimInterp();
    std::vector<double> coef(kV * kW), scale(2), centre(2);
    for (auto _ : state) {
        double rms = 0, maxAbs = 0;
        f->Polynomial2DimFit(p.x.data(), p.out.data(), p.y.data(), kPoints, 1, kV, kW, coef.data(), scale.data(),
                             centre.data(), rms, maxAbs);
        benchmark::DoNotOptimize(coef.data());
    }
    Delete_CPolynomial2DimInterp(f);
}
BENCHMARK(BM_GridPolyFit);

// The peer: the same normalisation and design matrix, LAPACKE_dgels (QR
// without pivoting), no residuals.
void BM_LapackeDgels(benchmark::State& state) {
    const Points& p = Data();
    std::vector<double> design(kPoints * kV * kW), rhs(kPoints), pv(kV), pw(kW);
    for (auto _ : state) {
        double lo[2] = {p.x[0], p.y[0]}, hi[2] = {p.x[0], p.y[0]};
        for (int i = 1; i < kPoints; ++i) {
            lo[0] = std::min(lo[0], p.x[i]);
            hi[0] = std::max(hi[0], p.x[i]);
            lo[1] = std::min(lo[1], p.y[i]);
            hi[1] = std::max(hi[1], p.y[i]);
        }
        const double c0 = 0.5 * (lo[0] + hi[0]), c1 = 0.5 * (lo[1] + hi[1]);
        const double s0 = 2.0 / (hi[0] - lo[0]), s1 = 2.0 / (hi[1] - lo[1]);
        for (int i = 0; i < kPoints; ++i) {
            const double v = (p.x[i] - c0) * s0, w = (p.y[i] - c1) * s1;
            pv[0] = pw[0] = 1.0;
            for (int a = 1; a < kV; ++a) pv[a] = pv[a - 1] * v;
            for (int b = 1; b < kW; ++b) pw[b] = pw[b - 1] * w;
            int j = 0;
            for (int b = kW - 1; b >= 0; --b)
                for (int a = kV - 1; a >= 0; --a) design[j++ * kPoints + i] = pv[a] * pw[b];
            rhs[i] = p.out[i] - p.x[i];
        }
        LAPACKE_dgels(LAPACK_COL_MAJOR, 'N', kPoints, kV * kW, 1, design.data(), kPoints, rhs.data(), kPoints);
        benchmark::DoNotOptimize(rhs.data());
    }
}
BENCHMARK(BM_LapackeDgels);

}  // namespace
