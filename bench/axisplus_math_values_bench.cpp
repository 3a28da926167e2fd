// AxisPlus value types: CZR_Matx products beside Eigen's fixed-size
// matrices, CMyMatx::ToMatrix beside a plain transposing copy, and
// C_Small_Math::Least_Square beside LAPACKE_dgels on the same data.
#include <benchmark/benchmark.h>
#include <lapacke.h>

#include <Eigen/Dense>
#include <random>
#include <vector>

#include "axisplus/math/mymatx.h"
#include "axisplus/math/smallmath.h"
#include "axisplus/math/zrmatx.h"
#include "bench/bench_support.h"

namespace {

template <int R, int C>
CZR_Matx<double, R, C> RandomMatx(std::mt19937& gen) {
    std::uniform_real_distribution<double> u(-1, 1);
    CZR_Matx<double, R, C> m;
    for (double& v : m.m_Val) v = u(gen);
    return m;
}

void BM_ZRMatx_3x3_times_3x1(benchmark::State& state) {
    std::mt19937 gen(5489);
    CZR_Matx<double, 3, 3> a = RandomMatx<3, 3>(gen);
    CZR_Matx<double, 3, 1> v = RandomMatx<3, 1>(gen);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(v);
        CZR_Matx<double, 3, 1> r = a * v;
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ZRMatx_3x3_times_3x1);

void BM_Eigen_3x3_times_3x1(benchmark::State& state) {
    Eigen::Matrix3d a = Eigen::Matrix3d::Random();
    Eigen::Vector3d v = Eigen::Vector3d::Random();
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(v);
        Eigen::Vector3d r = a * v;
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_Eigen_3x3_times_3x1);

void BM_ZRMatx_3x3_times_3x3(benchmark::State& state) {
    std::mt19937 gen(5489);
    CZR_Matx<double, 3, 3> a = RandomMatx<3, 3>(gen), b = RandomMatx<3, 3>(gen);
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        CZR_Matx<double, 3, 3> r = a * b;
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ZRMatx_3x3_times_3x3);

void BM_Eigen_3x3_times_3x3(benchmark::State& state) {
    Eigen::Matrix3d a = Eigen::Matrix3d::Random(), b = Eigen::Matrix3d::Random();
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        Eigen::Matrix3d r = (a * b).eval();
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_Eigen_3x3_times_3x3);

CMyMatx RandomRows(int rows, int cols) {
    std::mt19937 gen(5489);
    std::uniform_real_distribution<double> u(-1, 1);
    CMyMatx m;
    m.CreateMatrix(rows, cols);
    for (int k = 0; k < rows * cols; ++k) m.gfData[k] = u(gen);
    return m;
}

void BM_MyMatx_ToMatrix_10000x6(benchmark::State& state) {
    const CMyMatx m = RandomRows(10000, 6);
    const uint64_t before = zr_bench::AllocationCount();
    for (auto _ : state) {
        CMatrix c = m.ToMatrix();
        benchmark::DoNotOptimize(c.GetMatrixData());
    }
    ZR_BENCH_REPORT_ALLOCS(state, before);
}
BENCHMARK(BM_MyMatx_ToMatrix_10000x6);

// The peer: a new column-major buffer filled by a plain transposing loop.
void BM_PlainTransposingCopy_10000x6(benchmark::State& state) {
    const CMyMatx m = RandomRows(10000, 6);
    const int rows = m.nRow, cols = m.nCol;
    for (auto _ : state) {
        double* out = new double[static_cast<size_t>(rows) * cols];
        for (int j = 0; j < cols; ++j)
            for (int i = 0; i < rows; ++i) out[i + static_cast<size_t>(j) * rows] = m.gfData[i * cols + j];
        benchmark::DoNotOptimize(out);
        delete[] out;
    }
}
BENCHMARK(BM_PlainTransposingCopy_10000x6);

struct LsqData {
    CMyArray<CMyArray<double>> rows;
    CMyArray<double> b;
    std::vector<double> colMajor, rhs;
    LsqData(int m, int n) : rows(m), b(m), colMajor(static_cast<size_t>(m) * n), rhs(m) {
        std::mt19937 gen(5489);
        std::uniform_real_distribution<double> u(-10, 10);
        for (int i = 0; i < m; ++i) {
            rows[i].SetArraySize(n);
            for (int j = 0; j < n; ++j) colMajor[i + static_cast<size_t>(j) * m] = rows[i][j] = u(gen);
            rhs[i] = b[i] = u(gen);
        }
    }
};

void BM_Least_Square_1000x3(benchmark::State& state) {
    LsqData d(1000, 3);
    double rms = 0, maxErr = 0;
    const uint64_t before = zr_bench::AllocationCount();
    for (auto _ : state) {
        CMyArray<double> x = C_Small_Math::Least_Square(d.rows, d.b, CMyArray<double>(), &rms, &maxErr);
        benchmark::DoNotOptimize(x.GetData());
    }
    ZR_BENCH_REPORT_ALLOCS(state, before);
}
BENCHMARK(BM_Least_Square_1000x3);

void BM_LAPACKE_dgels_1000x3(benchmark::State& state) {
    LsqData d(1000, 3);
    std::vector<double> a, b;
    const uint64_t before = zr_bench::AllocationCount();
    for (auto _ : state) {
        a = d.colMajor;
        b = d.rhs;
        LAPACKE_dgels(LAPACK_COL_MAJOR, 'N', 1000, 3, 1, a.data(), 1000, b.data(), 1000);
        benchmark::DoNotOptimize(b.data());
    }
    ZR_BENCH_REPORT_ALLOCS(state, before);
}
BENCHMARK(BM_LAPACKE_dgels_1000x3);

}  // namespace
