// AxisPlus's solvers: one iteration of the circle search on 100 points (13
// residual evaluations, 6 quadratic fits, one 6 × 6 pseudo-inverse) beside
// the same iteration written with Eigen's fixed-size types and JacobiSVD; a
// whole fit of 100 points with stall limit 500; Rand_Double from 1 and from 8
// threads beside std::mt19937 behind a std::mutex; Get_StackTrace_Text once
// its symbol context is built.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <cmath>
#include <mutex>
#include <random>
#include <vector>

#include "axisplus/math/callstack.h"
#include "axisplus/math/circlefit/circlefit.h"
#include "axisplus/math/myrandom.h"

namespace {

constexpr int kPoints = 100;

// 100 points of a tilted circle with a little noise, 3 × N column-major.
std::vector<double> CirclePoints() {
    std::mt19937 gen(5489);
    std::uniform_real_distribution<double> noise(-1e-6, 1e-6);
    std::vector<double> p(3 * kPoints);
    const double s = 1 / std::sqrt(2.0);
    for (int j = 0; j < kPoints; ++j) {
        const double a = 6.283185307179586 * j / kPoints;
        const double u = 3 * std::cos(a), v = 3 * std::sin(a);
        p[3 * j] = 10 + s * u + noise(gen);
        p[3 * j + 1] = 20 - s * u + noise(gen);
        p[3 * j + 2] = 30 + v + noise(gen);
    }
    return p;
}

const double kStart[6] = {10.2, 19.7, 30.1, 0.3, 0.2, 3.1};

void BM_CircleIteration(benchmark::State& state) {
    const std::vector<double> points = CirclePoints();
    CCal_CircleFromPoints owner;  // seeds a random state
    zr_circlefit::CWorkData work{};
    for (int i = 0; i < 624; ++i) work.m_nRandState[i] = uint32_t(i * 2654435761u + 1);
    work.m_nRandState[624] = 624;
    zr_circlefit::SetBounds(&work);
    zr_circlefit::CIterationData d;
    for (auto _ : state) {
        double dx[6];
        benchmark::DoNotOptimize(zr_circlefit::IterationCost(kStart, points.data(), kPoints, d));
        zr_circlefit::IterationStep(&work, kStart, kPoints, d, dx);
        benchmark::DoNotOptimize(dx);
    }
}
BENCHMARK(BM_CircleIteration);

// The same iteration with Eigen: residuals, central differences through the
// quadratic's linear coefficient, JacobiSVD pseudo-inverse of JᵀJ + λI.
Eigen::VectorXd EigenResiduals(const Eigen::Matrix<double, 6, 1>& x, const Eigen::Matrix3Xd& p) {
    const Eigen::Vector3d c = x.head<3>();
    const Eigen::Vector3d n(std::cos(x[4]) * std::cos(x[3]), std::cos(x[4]) * std::sin(x[3]), std::sin(x[4]));
    const Eigen::Vector3d c2 = c + x[5] * n;
    const int N = int(p.cols());
    Eigen::VectorXd f(2 * N + 1);
    f.head(N) = ((p.colwise() - c).colwise().norm().array() - x[5]).transpose();
    f.segment(N, N) = ((p.colwise() - c2).colwise().norm().array() - x[5]).transpose();
    f[2 * N] = 1e-10 * x[5];
    return f;
}

void BM_CircleIteration_Eigen(benchmark::State& state) {
    const std::vector<double> raw = CirclePoints();
    const Eigen::Map<const Eigen::Matrix3Xd> p(raw.data(), 3, kPoints);
    Eigen::Matrix<double, 6, 1> x;
    for (int i = 0; i < 6; ++i) x[i] = kStart[i];
    std::mt19937 gen(5489);
    std::uniform_real_distribution<double> u(0, 1);
    const int m = 2 * kPoints + 1;
    Eigen::MatrixXd J(m, 6);
    for (auto _ : state) {
        const Eigen::VectorXd f0 = EigenResiduals(x, p);
        Eigen::Matrix<double, 6, 1> xc = x;
        for (int k = 0; k < 6; ++k) {
            xc[k] -= 1e-4;
            const Eigen::VectorXd fm = EigenResiduals(xc, p);
            xc[k] += 2e-4;
            const Eigen::VectorXd fp = EigenResiduals(xc, p);
            xc[k] -= 1e-4;
            J.col(k) = (fp - fm) / 2e-4;
        }
        const Eigen::VectorXd e = -f0;
        const double sigma = std::sqrt((e.array() - e.mean()).square().sum() / (m - 1));
        const double lambda = std::pow(sigma, 3 * u(gen));
        Eigen::Matrix<double, 6, 6> a = J.transpose() * J;
        a.diagonal().array() += lambda;
        Eigen::JacobiSVD<Eigen::Matrix<double, 6, 6>> svd(a, Eigen::ComputeFullU | Eigen::ComputeFullV);
        const auto& s = svd.singularValues();
        const double tol = 6 * (std::nextafter(s[0], INFINITY) - s[0]);
        Eigen::Matrix<double, 6, 1> inv;
        for (int i = 0; i < 6; ++i) inv[i] = s[i] > tol ? 1 / s[i] : 0;
        const Eigen::Matrix<double, 6, 6> pinv = svd.matrixV() * inv.asDiagonal() * svd.matrixU().transpose();
        const Eigen::Matrix<double, 6, 1> dx = pinv * (J.transpose() * e);
        benchmark::DoNotOptimize(dx);
    }
}
BENCHMARK(BM_CircleIteration_Eigen);

void BM_CircleFitWhole(benchmark::State& state) {
    const std::vector<double> raw = CirclePoints();
    CMyArray<CMyPoint<3>> points;
    for (int j = 0; j < kPoints; ++j) points.Add(CMyPoint<3>(raw[3 * j], raw[3 * j + 1], raw[3 * j + 2]));
    for (auto _ : state) {
        CCal_CircleFromPoints fit;
        CMyPoint<3> centre;
        CMyVector<3> normal;
        fit.Cal(points, 500, centre, normal);
        benchmark::DoNotOptimize(centre);
    }
}
BENCHMARK(BM_CircleFitWhole)->Unit(benchmark::kMillisecond);

void BM_RandDouble(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Rand_Double(0, 1));
}
BENCHMARK(BM_RandDouble)->Threads(1)->Threads(8);

void BM_MutexMt19937(benchmark::State& state) {
    static std::mutex mu;
    static std::mt19937 gen;
    static std::uniform_real_distribution<double> u(0, 1);
    for (auto _ : state) {
        std::lock_guard<std::mutex> lk(mu);
        benchmark::DoNotOptimize(u(gen));
    }
}
BENCHMARK(BM_MutexMt19937)->Threads(1)->Threads(8);

void BM_StackTraceText(benchmark::State& state) {
    CMyStringW warm;
    Get_StackTrace_Text(warm);  // builds the symbol context
    for (auto _ : state) {
        CMyStringW out;
        Get_StackTrace_Text(out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_StackTraceText)->Unit(benchmark::kMicrosecond);

}  // namespace
