// CMatrix linear algebra against the same LAPACKE/CBLAS calls on
// caller-owned, preallocated buffers (the floor the class can reach) and,
// for reference, Eigen 3.4 with dynamic and (at 4 x 4) fixed sizes.
// Each CMatrix benchmark reports its allocations per iteration.
//
// Targets: CMatrix at most 1.25 x the direct calls at 64 and above and at
// most 2 x at 4 and 6; a product allocates one block (its result).
#include <benchmark/benchmark.h>
#include <cblas.h>
#include <lapacke.h>

#include <Eigen/Dense>
#include <cstring>
#include <random>
#include <vector>

#include "basekit/matrix/matrix.h"
#include "bench_support.h"

namespace {

// The seed is fixed by the caller, so equal arguments give equal matrices, and the competing
// versions of one benchmark work on the same numbers. Entries are drawn from -1 up to 1. Passing
// diagonal = n makes a square matrix diagonally dominant: for n = 4 a diagonal entry is at least 3
// and the other three in its row add up to at most 3 in size. That keeps the inverse and the
// square division away from near-singular input.
CMatrix RandomMatrix(int rows, int cols, unsigned seed, double diagonal = 0) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    CMatrix m;
    m.CreateMatrix(rows, cols);
    for (int i = 0; i < rows * cols; ++i) m.GetMatrixData()[i] = u(rng);
    // Stops at the shorter side, so a 2000 x 6 matrix gets the addition in its first six rows.
    for (int i = 0; i < rows && i < cols; ++i) m(i, i) += diagonal;
    return m;
}

Eigen::MatrixXd ToEigen(const CMatrix& m) {
    // Eigen's default order is by columns, the same as the order the direct calls use for this
    // storage. The map is copied into the returned matrix, so a temporary CMatrix may be passed.
    return Eigen::Map<const Eigen::MatrixXd>(m.GetMatrixData(), m.GetMatrixRowCount(), m.GetMatrixColCount());
}

// ---- Products

void BM_Product_CMatrix(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const CMatrix a = RandomMatrix(n, n, 1), b = RandomMatrix(n, n, 2);
    // Read after the inputs are built, so their allocations are not charged to the loop. The other
    // CMatrix benchmarks take the count at the same point.
    const uint64_t before = zr_bench::AllocationCount();
    for (auto _ : state) benchmark::DoNotOptimize(a * b);
    ZR_BENCH_REPORT_ALLOCS(state, before);
}

void BM_Product_Direct(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const CMatrix a = RandomMatrix(n, n, 1), b = RandomMatrix(n, n, 2);
    std::vector<double> c(static_cast<size_t>(n) * n);
    for (auto _ : state) {
        // With beta = 0 the old contents of c are overwritten, not added to, so the buffer can be
        // reused without clearing it.
        cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, n, n, n, 1.0, a.GetMatrixData(), n, b.GetMatrixData(),
                    n, 0.0, c.data(), n);
        benchmark::DoNotOptimize(c.data());
    }
}

void BM_Product_EigenDynamic(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Eigen::MatrixXd a = ToEigen(RandomMatrix(n, n, 1)), b = ToEigen(RandomMatrix(n, n, 2));
    Eigen::MatrixXd c(n, n);
    for (auto _ : state) {
        // noalias lets Eigen write straight into c instead of a temporary. It is allowed because c
        // is neither a nor b.
        c.noalias() = a * b;
        benchmark::DoNotOptimize(c.data());
    }
}

void BM_Product_EigenFixed4(benchmark::State& state) {
    // The size is part of the type, so the storage lies inside the objects and the product needs
    // no heap memory.
    const Eigen::Matrix4d a = ToEigen(RandomMatrix(4, 4, 1)), b = ToEigen(RandomMatrix(4, 4, 2));
    Eigen::Matrix4d c;
    for (auto _ : state) {
        c.noalias() = a * b;
        benchmark::DoNotOptimize(c.data());
    }
}

// The library runs OpenBLAS on the calling thread; the same product with
// OpenBLAS's default thread count shows what that choice costs or saves.
void BM_Product_CMatrix_DefaultBlasThreads(benchmark::State& state) {
    // The thread count is a setting of the whole process. It is raised before the ordinary product
    // benchmark is run through the same function, and the count actually in force is reported as a
    // counter. It must go back to 1 afterwards, or the benchmarks that run later would use several
    // threads too.
    openblas_set_num_threads(openblas_get_num_procs());
    state.counters["blas_threads"] = openblas_get_num_threads();
    BM_Product_CMatrix(state);
    openblas_set_num_threads(1);
}

// ---- Inverse

void BM_Inverse_CMatrix(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // Seed 3 and diagonal n are repeated in the direct and Eigen versions, so they invert the same
    // matrix.
    const CMatrix a = RandomMatrix(n, n, 3, n);
    const uint64_t before = zr_bench::AllocationCount();
    for (auto _ : state) benchmark::DoNotOptimize(a.GetInvertMatrix());
    ZR_BENCH_REPORT_ALLOCS(state, before);
}

void BM_Inverse_Direct(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const CMatrix a = RandomMatrix(n, n, 3, n);
    std::vector<double> lu(static_cast<size_t>(n) * n), x(static_cast<size_t>(n) * n);
    std::vector<lapack_int> ipiv(n);
    for (auto _ : state) {
        // dgetrf replaces its input with the two factors, so the matrix is copied in again for
        // each iteration. That copy belongs to the measured cost.
        memcpy(lu.data(), a.GetMatrixData(), sizeof(double) * n * n);
        // The _work forms leave out the NaN check of the plain LAPACKE calls, and with
        // column-major data they need no transposed copy.
        LAPACKE_dgetrf_work(LAPACK_COL_MAJOR, n, n, lu.data(), n, ipiv.data());
        // The inverse is found by solving A X = I. dgetrs overwrites the right side with the
        // solution, so the identity must be rebuilt each time; for n = 4 the ones are at offsets
        // 0, 5, 10 and 15.
        std::fill(x.begin(), x.end(), 0.0);
        for (int i = 0; i < n; ++i) x[i + static_cast<size_t>(i) * n] = 1;
        LAPACKE_dgetrs_work(LAPACK_COL_MAJOR, 'N', n, n, lu.data(), n, ipiv.data(), x.data(), n);
        benchmark::DoNotOptimize(x.data());
    }
}

void BM_Inverse_EigenDynamic(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Eigen::MatrixXd a = ToEigen(RandomMatrix(n, n, 3, n));
    Eigen::MatrixXd x(n, n);
    for (auto _ : state) {
        // Inverts through LU with partial pivoting, the same method as the direct calls.
        x = a.partialPivLu().inverse();
        benchmark::DoNotOptimize(x.data());
    }
}

void BM_Inverse_EigenFixed4(benchmark::State& state) {
    const Eigen::Matrix4d a = ToEigen(RandomMatrix(4, 4, 3, 4));
    Eigen::Matrix4d x;
    for (auto _ : state) {
        // For fixed sizes up to 4 Eigen computes the inverse from cofactors and does not
        // factorize, so this is a different method from the dynamic case.
        x = a.inverse();
        benchmark::DoNotOptimize(x.data());
    }
}

// ---- Left division: square (LU) and tall (QR with column pivoting)

struct DivShape {
    // The size of the coefficient matrix; the right side has the same number of rows and one
    // column.
    int rows, cols;
};
DivShape DivShapeOf(const benchmark::State& state) {
    // Benchmark argument 0 selects the square system, and another value selects the overdetermined
    // one, which is solved by least squares.
    return state.range(0) == 0 ? DivShape{64, 64} : DivShape{2000, 6};
}

void BM_LeftDiv_CMatrix(benchmark::State& state) {
    const DivShape s = DivShapeOf(state);
    const CMatrix m = RandomMatrix(s.rows, s.cols, 4, s.cols), b = RandomMatrix(s.rows, 1, 5);
    state.SetLabel(s.rows == s.cols ? "64x64" : "2000x6");
    const uint64_t before = zr_bench::AllocationCount();
    // The object is the right side and the argument is the coefficient matrix: the call finds x
    // with m x = b.
    for (auto _ : state) benchmark::DoNotOptimize(b.LeftDiv(m));
    ZR_BENCH_REPORT_ALLOCS(state, before);
}

void BM_LeftDiv_Direct(benchmark::State& state) {
    const DivShape s = DivShapeOf(state);
    const int r = s.rows, n = s.cols;
    const CMatrix m = RandomMatrix(r, n, 4, n), b = RandomMatrix(r, 1, 5);
    state.SetLabel(r == n ? "64x64" : "2000x6");
    std::vector<double> a(static_cast<size_t>(r) * n), rhs(r), x(n), tau(n);
    std::vector<lapack_int> ipiv(n), jpvt(n);
    double q1 = 0, q2 = 0;
    // A work size of -1 makes LAPACK return the best size in q1 and q2 without factorizing, so the
    // empty contents of a do not matter. Both steps then share one buffer of the larger size,
    // allocated outside the loop; the extra element covers the rounding down of the cast.
    LAPACKE_dgeqp3_work(LAPACK_COL_MAJOR, r, n, a.data(), r, jpvt.data(), tau.data(), &q1, -1);
    LAPACKE_dormqr_work(LAPACK_COL_MAJOR, 'L', 'T', r, 1, n, a.data(), r, tau.data(), rhs.data(), r, &q2, -1);
    std::vector<double> work(static_cast<size_t>(std::max(q1, q2)) + 1);
    for (auto _ : state) {
        // Both solution paths destroy the matrix and the right side, so both are restored before
        // each solve.
        memcpy(a.data(), m.GetMatrixData(), sizeof(double) * r * n);
        memcpy(rhs.data(), b.GetMatrixData(), sizeof(double) * r);
        // The square path leaves its solution in rhs; x is filled by the other path.
        if (r == n) {
            LAPACKE_dgetrf_work(LAPACK_COL_MAJOR, n, n, a.data(), n, ipiv.data());
            LAPACKE_dgetrs_work(LAPACK_COL_MAJOR, 'N', n, 1, a.data(), n, ipiv.data(), rhs.data(), n);
        } else {
            // On entry a nonzero jpvt value tells dgeqp3 to move that column to the front before
            // pivoting. The permutation left by the previous iteration would do this, so it is
            // cleared.
            std::fill(jpvt.begin(), jpvt.end(), 0);
            const lapack_int lwork = static_cast<lapack_int>(work.size());
            LAPACKE_dgeqp3_work(LAPACK_COL_MAJOR, r, n, a.data(), r, jpvt.data(), tau.data(), work.data(), lwork);
            // With A P = Q R known, this turns rhs into Q transposed times b. The first n entries
            // then form the right side of the triangular system.
            LAPACKE_dormqr_work(LAPACK_COL_MAJOR, 'L', 'T', r, 1, n, a.data(), r, tau.data(), rhs.data(), r,
                                work.data(), lwork);
            // Solves with the upper n x n triangle. The leading dimension stays r because R lies
            // in the top rows of the full 2000-row matrix.
            cblas_dtrsm(CblasColMajor, CblasLeft, CblasUpper, CblasNoTrans, CblasNonUnit, n, 1, 1.0, a.data(), r,
                        rhs.data(), r);
            // Undoes the column exchange; jpvt counts from 1. With jpvt = {3, 1, 2}, rhs[0] goes
            // to x[2], rhs[1] to x[0] and rhs[2] to x[1].
            for (int i = 0; i < n; ++i) x[jpvt[i] - 1] = rhs[i];
        }
        benchmark::DoNotOptimize(rhs.data());
        benchmark::DoNotOptimize(x.data());
    }
}

void BM_LeftDiv_EigenDynamic(benchmark::State& state) {
    const DivShape s = DivShapeOf(state);
    const Eigen::MatrixXd m = ToEigen(RandomMatrix(s.rows, s.cols, 4, s.cols));
    const Eigen::VectorXd b = ToEigen(RandomMatrix(s.rows, 1, 5));
    state.SetLabel(s.rows == s.cols ? "64x64" : "2000x6");
    Eigen::VectorXd x;
    for (auto _ : state) {
        // Makes the same choice as the direct version: LU for the square system, QR with column
        // pivoting for the tall one.
        if (s.rows == s.cols) x = m.partialPivLu().solve(b);
        else x = m.colPivHouseholderQr().solve(b);
        benchmark::DoNotOptimize(x.data());
    }
}

// ---- Pseudo-inverse and SVD

void BM_PInv_CMatrix(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // No diagonal is added here, since the pseudo-inverse does not need an invertible matrix.
    const CMatrix a = RandomMatrix(n, n, 6);
    const uint64_t before = zr_bench::AllocationCount();
    for (auto _ : state) benchmark::DoNotOptimize(a.GetPInv());
    ZR_BENCH_REPORT_ALLOCS(state, before);
}

void BM_PInv_Direct(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const CMatrix a = RandomMatrix(n, n, 6);
    std::vector<double> copy(static_cast<size_t>(n) * n), u(copy.size()), vt(copy.size()), s(n), x(copy.size());
    double query = 0;
    // A size query, made once with the same job letters and sizes as the timed call, because the
    // best work size depends on them.
    LAPACKE_dgesvd_work(LAPACK_COL_MAJOR, 'S', 'S', n, n, copy.data(), n, s.data(), u.data(), n, vt.data(), n, &query,
                        -1);
    std::vector<double> work(static_cast<size_t>(query) + 1);
    for (auto _ : state) {
        // dgesvd destroys its input, so the loop factorizes a copy and a stays intact.
        memcpy(copy.data(), a.GetMatrixData(), sizeof(double) * n * n);
        LAPACKE_dgesvd_work(LAPACK_COL_MAJOR, 'S', 'S', n, n, copy.data(), n, s.data(), u.data(), n, vt.data(), n,
                            work.data(), static_cast<lapack_int>(work.size()));
        // Singular values at or below this limit count as zero, so that dividing by them cannot
        // blow up the result. With n = 6 and a largest value of 3 the limit is about 4.0e-15. The
        // values come in descending order, so the loop below can stop at the first small one.
        const double tol = n * s[0] * 2.220446049250313e-16;
        int used = 0;
        while (used < n && s[used] > tol) ++used;
        // Divides the kept columns of u by their singular values. The product after it is V times
        // this scaled U transposed, with used as the inner size, so the dropped directions take no
        // part. With used = 0 it gives a zero matrix.
        for (int j = 0; j < used; ++j)
            for (int i = 0; i < n; ++i) u[i + static_cast<size_t>(j) * n] /= s[j];
        cblas_dgemm(CblasColMajor, CblasTrans, CblasTrans, n, n, used, 1.0, vt.data(), n, u.data(), n, 0.0, x.data(), n);
        benchmark::DoNotOptimize(x.data());
    }
}

void BM_PInv_EigenDynamic(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Eigen::MatrixXd a = ToEigen(RandomMatrix(n, n, 6));
    Eigen::MatrixXd x;
    for (auto _ : state) {
        // Obtains the pseudo-inverse from a rank-revealing orthogonal decomposition built on QR,
        // not from singular values, so it compares the result and not the method.
        x = a.completeOrthogonalDecomposition().pseudoInverse();
        benchmark::DoNotOptimize(x.data());
    }
}

void BM_Svd_CMatrix(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const CMatrix a = RandomMatrix(n, n, 7);
    const uint64_t before = zr_bench::AllocationCount();
    for (auto _ : state) benchmark::DoNotOptimize(a.GetSvd());
    ZR_BENCH_REPORT_ALLOCS(state, before);
}

void BM_Svd_Direct(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const CMatrix a = RandomMatrix(n, n, 7);
    std::vector<double> copy(static_cast<size_t>(n) * n), u(copy.size()), vt(copy.size()), s(n);
    double query = 0;
    LAPACKE_dgesvd_work(LAPACK_COL_MAJOR, 'A', 'A', n, n, copy.data(), n, s.data(), u.data(), n, vt.data(), n, &query,
                        -1);
    std::vector<double> work(static_cast<size_t>(query) + 1);
    for (auto _ : state) {
        memcpy(copy.data(), a.GetMatrixData(), sizeof(double) * n * n);
        // Asks for the full U and V, as the Eigen version does through its flags. U, the singular
        // values and V transposed go to buffers reused by each iteration.
        LAPACKE_dgesvd_work(LAPACK_COL_MAJOR, 'A', 'A', n, n, copy.data(), n, s.data(), u.data(), n, vt.data(), n,
                            work.data(), static_cast<lapack_int>(work.size()));
        benchmark::DoNotOptimize(vt.data());
    }
}

void BM_Svd_EigenDynamic(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Eigen::MatrixXd a = ToEigen(RandomMatrix(n, n, 7));
    for (auto _ : state) {
        // A Jacobi method, unlike the bidiagonal QR iteration of dgesvd. The object is built
        // inside the loop, so its allocations are timed.
        Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeFullU | Eigen::ComputeFullV);
        benchmark::DoNotOptimize(svd.singularValues().data());
    }
}

// ---- Products over an array of 1,000 matrices of 4 x 4

constexpr int kArrayCount = 1000;

void BM_MulArray_CMatrix(benchmark::State& state) {
    const CMatrix a = RandomMatrix(4, 4, 8);
    CMyArray<CMatrix> in, out;
    for (int i = 0; i < kArrayCount; ++i) in.Add(RandomMatrix(4, 4, 100 + i));
    a.MulArray(in, out);  // warm: the results' buffers are reused afterwards
    // Taken after the warming call, so the allocations that first size the results are left out of
    // the report.
    const uint64_t before = zr_bench::AllocationCount();
    for (auto _ : state) {
        a.MulArray(in, out);
        benchmark::DoNotOptimize(out.GetData());
    }
    ZR_BENCH_REPORT_ALLOCS(state, before);
}

void BM_MulArray_Direct(benchmark::State& state) {
    const CMatrix a = RandomMatrix(4, 4, 8);
    std::vector<CMatrix> in;
    for (int i = 0; i < kArrayCount; ++i) in.push_back(RandomMatrix(4, 4, 100 + i));
    // The results lie in one block of 16 values per matrix, so product i starts at offset 16i.
    // There is one dgemm call per matrix, with a on the left.
    std::vector<double> out(16 * kArrayCount);
    for (auto _ : state) {
        for (int i = 0; i < kArrayCount; ++i)
            cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, 4, 4, 4, 1.0, a.GetMatrixData(), 4,
                        in[i].GetMatrixData(), 4, 0.0, out.data() + 16 * i, 4);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_MulArray_EigenFixed4(benchmark::State& state) {
    const Eigen::Matrix4d a = ToEigen(RandomMatrix(4, 4, 8));
    std::vector<Eigen::Matrix4d> in, out(kArrayCount);
    for (int i = 0; i < kArrayCount; ++i) in.push_back(ToEigen(RandomMatrix(4, 4, 100 + i)));
    for (auto _ : state) {
        // The output vector already has its 1,000 elements, so the loop writes in place and does
        // not allocate.
        for (int i = 0; i < kArrayCount; ++i) out[i].noalias() = a * in[i];
        benchmark::DoNotOptimize(out.data());
    }
}

}  // namespace

// For the square benchmarks the argument is the size n. The versions with a fixed size and the
// array benchmarks take none, because their size is in the code.
BENCHMARK(BM_Product_CMatrix)->Arg(4)->Arg(6)->Arg(64)->Arg(256);
BENCHMARK(BM_Product_Direct)->Arg(4)->Arg(6)->Arg(64)->Arg(256);
BENCHMARK(BM_Product_EigenDynamic)->Arg(4)->Arg(6)->Arg(64)->Arg(256);
BENCHMARK(BM_Product_EigenFixed4);
BENCHMARK(BM_Product_CMatrix_DefaultBlasThreads)->Arg(256);
BENCHMARK(BM_Inverse_CMatrix)->Arg(4)->Arg(64)->Arg(256);
BENCHMARK(BM_Inverse_Direct)->Arg(4)->Arg(64)->Arg(256);
BENCHMARK(BM_Inverse_EigenDynamic)->Arg(4)->Arg(64)->Arg(256);
BENCHMARK(BM_Inverse_EigenFixed4);
// Here the argument is not a size but the choice made in DivShapeOf: 0 for 64 x 64, 1 for 2000 x
// 6.
BENCHMARK(BM_LeftDiv_CMatrix)->Arg(0)->Arg(1);
BENCHMARK(BM_LeftDiv_Direct)->Arg(0)->Arg(1);
BENCHMARK(BM_LeftDiv_EigenDynamic)->Arg(0)->Arg(1);
BENCHMARK(BM_PInv_CMatrix)->Arg(6)->Arg(64);
BENCHMARK(BM_PInv_Direct)->Arg(6)->Arg(64);
BENCHMARK(BM_PInv_EigenDynamic)->Arg(6)->Arg(64);
BENCHMARK(BM_Svd_CMatrix)->Arg(64);
BENCHMARK(BM_Svd_Direct)->Arg(64);
BENCHMARK(BM_Svd_EigenDynamic)->Arg(64);
BENCHMARK(BM_MulArray_CMatrix);
BENCHMARK(BM_MulArray_Direct);
BENCHMARK(BM_MulArray_EigenFixed4);
