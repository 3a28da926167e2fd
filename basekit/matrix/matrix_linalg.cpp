// CMatrix linear algebra over LAPACK and BLAS (OpenBLAS), called directly on
// the matrices' column-major buffers (leading dimension = rows). The only
// copies are the ones LAPACK needs: a routine that factorises in place gets
// a copy of the operand, and a solve starts from a copy of the right-hand side.
#include <cblas.h>
#include <lapacke.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "basekit/matrix/blasthreads.h"
#include "basekit/matrix/densesolve.h"
#include "basekit/matrix/matrix.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

// BLAS on the calling thread, no worker pool, from the moment the library
// loads (blasthreads.h).
[[maybe_unused]] const bool kBlasOnCaller = BlasOnCallingThread();

// Work storage: on the stack up to N elements, on the heap beyond. Small
// problems (the common case) then allocate nothing but their result.
template <typename T, size_t N>
class Scratch {
public:
    explicit Scratch(size_t n) : m_p(n <= N ? m_local : (m_heap.reset(new T[n]), m_heap.get())) {}
    T* get() { return m_p; }

private:
    T m_local[N];
    std::unique_ptr<T[]> m_heap;
    T* m_p;
};

using DScratch = Scratch<double, 256>;
using IScratch = Scratch<lapack_int, 64>;

// out = a * b (out another object than a and b).
void Product(const CMatrix& a, const CMatrix& b, CMatrix& out) {
    const int m = a.m_nRow, k = a.m_nCol, n = b.m_nCol;
    out.CreateMatrix(m, n);
    if (m == 0 || n == 0) return;
    if (k == 0) {
        out.SetZero();
        return;
    }
    if (n == 1) {
        // y is zeroed first: with beta 0 the routine must not read it, and
        // fresh storage may hold any bit pattern.
        memset(out.m_pData, 0, sizeof(double) * m);
        cblas_dgemv(CblasColMajor, CblasNoTrans, m, k, 1.0, a.m_pData, m, b.m_pData, 1, 0.0, out.m_pData, 1);
    } else {
        cblas_dgemm(CblasColMajor, CblasNoTrans, CblasNoTrans, m, n, k, 1.0, a.m_pData, m, b.m_pData, k, 0.0,
                    out.m_pData, m);
    }
}

// LU factorisation with partial pivoting: lu receives a copy of the square
// matrix m, factorised in place, ipiv its pivots. A zero pivot is no error
// here: the factorisation completes and the substitution yields the
// infinities or NaN of the singular system. (dgesv and dgetri stop at such a
// pivot and return no solution at all.)
void Lu(const CMatrix& m, double* lu, lapack_int* ipiv) {
    const int n = m.m_nRow;
    memcpy(lu, m.m_pData, sizeof(double) * n * n);
    LAPACKE_dgetrf_work(LAPACK_COL_MAJOR, n, n, lu, n, ipiv);
}

// CMatrix's rank rule: |R(k,k)| >= max(r, n) |R(0,0)| eps.
void SolveQr(const CMatrix& M, const CMatrix& B, CMatrix& X) {
    const int r = M.m_nRow, n = M.m_nCol;
    X.CreateMatrix(n, B.m_nCol);
    ZrDenseQrpSolve(r, n, M.m_pData, B.m_nCol, B.m_pData, ZrRankRule{(r > n ? r : n) * ZrMatrixConst::eps, true},
                    X.m_pData);
}

// X = M \ B.
void SolveLeft(const CMatrix& M, const CMatrix& B, CMatrix& X) {
    const int n = M.m_nRow;
    if (n != M.m_nCol) {
        SolveQr(M, B, X);
        return;
    }
    X = B;
    ZrDenseLuSolve(n, M.m_pData, B.m_nCol, X.m_pData, X.m_pData);
}

// Singular values (descending) of a (r x c) and, when wanted, the thin or
// full factors. Raises the report for non-finite input or no convergence.
void Svd(const CMatrix& a, char job, double* s, double* u, int ldu, double* vt, int ldvt) {
    MY_ASSERT(CMatrix::IsAllFinite(a), u"CMatrix: the singular value decomposition needs finite elements");
    const int r = a.m_nRow, c = a.m_nCol;
    DScratch copy(static_cast<size_t>(r) * c);
    memcpy(copy.get(), a.m_pData, sizeof(double) * r * c);
    double query = 0;
    LAPACKE_dgesvd_work(LAPACK_COL_MAJOR, job, job, r, c, copy.get(), r, s, u, ldu, vt, ldvt, &query, -1);
    const lapack_int lwork = static_cast<lapack_int>(query);
    DScratch work(lwork > 0 ? lwork : 1);
    const lapack_int info =
        LAPACKE_dgesvd_work(LAPACK_COL_MAJOR, job, job, r, c, copy.get(), r, s, u, ldu, vt, ldvt, work.get(), lwork);
    MY_ASSERT(info == 0, u"CMatrix: the singular value decomposition did not converge");
}

// Refuses a target array that holds the matrix itself: sizing it may move
// its elements while the matrix is still read.
void CheckNotInside(const CMatrix* self, const CMyArray<CMatrix>& out) {
    const CMatrix* first = out.GetData();
    const bool inside = first && !std::less<const CMatrix*>()(self, first) &&
                        std::less<const CMatrix*>()(self, first + out.GetSize());
    MY_ASSERT(!inside);
}

}  // namespace

void ZrDenseLuSolve(int n, const double* A, int nrhs, const double* B, double* X) {
    DScratch lu(static_cast<size_t>(n) * n);
    IScratch ipiv(n);
    memcpy(lu.get(), A, sizeof(double) * n * n);
    LAPACKE_dgetrf_work(LAPACK_COL_MAJOR, n, n, lu.get(), n, ipiv.get());
    if (X != B) memcpy(X, B, sizeof(double) * n * nrhs);
    if (nrhs > 0) LAPACKE_dgetrs_work(LAPACK_COL_MAJOR, 'N', n, nrhs, lu.get(), n, ipiv.get(), X, n);
}

namespace {

// The workspace size of the factorisation and of Qᵀ B for an r x n system
// with bc right-hand sides. It depends only on the shape: the last shapes'
// answers are kept per thread, so a run of equal small solves asks LAPACK
// once.
lapack_int QrpWorkSize(int r, int n, int bc, double* qr, lapack_int* jpvt, double* tau, double* rhs) {
    struct Known {
        int r, n, bc;
        lapack_int lwork;
    };
    thread_local Known known[4] = {{-1, -1, -1, 0}, {-1, -1, -1, 0}, {-1, -1, -1, 0}, {-1, -1, -1, 0}};
    thread_local int nextKnown = 0;
    for (const Known& e : known)
        if (e.r == r && e.n == n && e.bc == bc) return e.lwork;
    const int k = r < n ? r : n;
    double query1 = 0, query2 = 0;
    LAPACKE_dgeqp3_work(LAPACK_COL_MAJOR, r, n, qr, r, jpvt, tau, &query1, -1);
    LAPACKE_dormqr_work(LAPACK_COL_MAJOR, 'L', 'T', r, bc, k, qr, r, tau, rhs, r, &query2, -1);
    const lapack_int lwork = static_cast<lapack_int>(query1 > query2 ? query1 : query2);
    known[nextKnown] = Known{r, n, bc, lwork};
    nextKnown = (nextKnown + 1) % 4;
    return lwork;
}

// The effective rank of the factors qr (r x n, k = min(r, n)) by the rule.
int QrpRank(const double* qr, int r, int k, ZrRankRule rule) {
    // A zero R(0,0) means A is zero (pivoting puts the largest column first):
    // rank 0, so the basic solution is 0 rather than the 0/0 of a solve.
    const double r00 = std::fabs(qr[0]);
    const double tol = rule.relTol * r00;
    int rank = 0;
    if (r00 > 0) {
        while (rank < k) {
            const double d = std::fabs(qr[rank + static_cast<size_t>(rank) * r]);
            if (!(rule.inclusive ? d >= tol : d > tol)) break;
            ++rank;
        }
    }
    return rank;
}

// X from Qᵀ B in rhs (r x bc, overwritten): the triangular solve over the
// rank, scattered by the pivots; the other components 0.
void QrpBackSolve(const double* qr, const lapack_int* jpvt, int r, int n, int bc, int rank, double* rhs, double* X) {
    if (n * bc > 0) memset(X, 0, sizeof(double) * n * bc);
    if (rank == 0 || bc == 0) return;
    cblas_dtrsm(CblasColMajor, CblasLeft, CblasUpper, CblasNoTrans, CblasNonUnit, rank, bc, 1.0, qr, r, rhs, r);
    for (int j = 0; j < bc; ++j) {
        for (int i = 0; i < rank; ++i)
            X[(jpvt[i] - 1) + static_cast<size_t>(j) * n] = rhs[i + static_cast<size_t>(j) * r];
    }
}

}  // namespace

int ZrDenseQrpSolve(int r, int n, const double* A, int bc, const double* B, ZrRankRule rule, double* X) {
    const int k = r < n ? r : n;
    DScratch qr(static_cast<size_t>(r) * n);
    if (r * n > 0) memcpy(qr.get(), A, sizeof(double) * r * n);
    IScratch jpvt(n);
    memset(jpvt.get(), 0, sizeof(lapack_int) * n);  // every column free to move
    DScratch tau(k);
    DScratch rhs(static_cast<size_t>(r) * bc);
    if (r * bc > 0) memcpy(rhs.get(), B, sizeof(double) * r * bc);  // B may be null without columns

    const lapack_int lwork = QrpWorkSize(r, n, bc, qr.get(), jpvt.get(), tau.get(), rhs.get());
    DScratch work(lwork > 0 ? lwork : 1);
    LAPACKE_dgeqp3_work(LAPACK_COL_MAJOR, r, n, qr.get(), r, jpvt.get(), tau.get(), work.get(), lwork);
    if (bc > 0)
        LAPACKE_dormqr_work(LAPACK_COL_MAJOR, 'L', 'T', r, bc, k, qr.get(), r, tau.get(), rhs.get(), r, work.get(),
                            lwork);
    const int rank = QrpRank(qr.get(), r, k, rule);
    QrpBackSolve(qr.get(), jpvt.get(), r, n, bc, rank, rhs.get(), X);
    return rank;
}

void ZrDenseQrpFactor(int r, int n, const double* A, int bc, ZrRankRule rule, ZrDenseQrpFactors* f) {
    static_assert(sizeof(lapack_int) == sizeof(int), "the pivots are kept as int");
    const int k = r < n ? r : n;
    f->m = r;
    f->n = n;
    f->nrhs = bc;
    f->qr.assign(A, A + static_cast<size_t>(r) * n);
    f->jpvt.assign(n, 0);  // every column free to move
    f->tau.assign(k, 0.0);
    std::vector<double> rhs(static_cast<size_t>(r) * bc + 1, 0.0);
    const lapack_int lwork = QrpWorkSize(r, n, bc, f->qr.data(), f->jpvt.data(), f->tau.data(), rhs.data());
    f->lwork = lwork;
    f->work.assign(lwork > 0 ? lwork : 1, 0.0);
    LAPACKE_dgeqp3_work(LAPACK_COL_MAJOR, r, n, f->qr.data(), r, f->jpvt.data(), f->tau.data(), f->work.data(), lwork);
    f->rank = QrpRank(f->qr.data(), r, k, rule);
}

int ZrDenseQrpSolveFactored(const ZrDenseQrpFactors& f, const double* B, double* X) {
    const int r = f.m, n = f.n, bc = f.nrhs, k = r < n ? r : n;
    DScratch rhs(static_cast<size_t>(r) * bc);
    if (r * bc > 0) memcpy(rhs.get(), B, sizeof(double) * r * bc);
    DScratch work(f.work.size());
    if (bc > 0)
        LAPACKE_dormqr_work(LAPACK_COL_MAJOR, 'L', 'T', r, bc, k, f.qr.data(), r, f.tau.data(), rhs.get(), r,
                            work.get(), f.lwork);
    QrpBackSolve(f.qr.data(), f.jpvt.data(), r, n, bc, f.rank, rhs.get(), X);
    return f.rank;
}

int ZrDenseSvdThin(int m, int n, const double* A, double* s, double* U, double* VT) {
    const int k = m < n ? m : n;
    DScratch copy(static_cast<size_t>(m) * n);
    memcpy(copy.get(), A, sizeof(double) * m * n);
    double query = 0;
    LAPACKE_dgesvd_work(LAPACK_COL_MAJOR, 'S', 'S', m, n, copy.get(), m, s, U, m, VT, k, &query, -1);
    const lapack_int lwork = static_cast<lapack_int>(query);
    DScratch work(lwork > 0 ? lwork : 1);
    return LAPACKE_dgesvd_work(LAPACK_COL_MAJOR, 'S', 'S', m, n, copy.get(), m, s, U, m, VT, k, work.get(), lwork);
}

void ZrDensePinvFromSvd(int r, int c, const double* s, double* u, const double* vt, double tol, double* P) {
    const int k = r < c ? r : c;
    int used = 0;
    while (used < k && s[used] > tol) ++used;
    if (used == 0) {
        memset(P, 0, sizeof(double) * r * c);
        return;
    }
    // P = VT(0:used,:)^T * (U(:,0:used) diag(1/s))^T; serves wide and tall alike.
    for (int j = 0; j < used; ++j) {
        const double inv = 1.0 / s[j];
        double* col = u + static_cast<size_t>(j) * r;
        for (int i = 0; i < r; ++i) col[i] *= inv;
    }
    cblas_dgemm(CblasColMajor, CblasTrans, CblasTrans, c, r, used, 1.0, vt, k, u, r, 0.0, P, c);
}


CMatrix CMatrix::operator*(const CMatrix& m) const {
    MY_ASSERT(m.m_nRow == m_nCol);
    CMatrix out;
    Product(*this, m, out);
    return out;
}

CMatrix CMatrix::operator*(std::vector<double>& v) const {
    MY_ASSERT(static_cast<int64_t>(v.size()) == m_nCol);
    CMatrix out;
    out.CreateMatrix(m_nRow, 1);
    if (m_nRow == 0) return out;
    memset(out.m_pData, 0, sizeof(double) * m_nRow);
    if (m_nCol > 0)
        cblas_dgemv(CblasColMajor, CblasNoTrans, m_nRow, m_nCol, 1.0, m_pData, m_nRow, v.data(), 1, 0.0, out.m_pData, 1);
    return out;
}

namespace {

// out[i] = A * in[i] (aFirst) or in[i] * A, each element checked just before
// its product so that earlier products stay when one fails.
void ProductsOverArray(const CMatrix& A, const CMyArray<CMatrix>& in, CMyArray<CMatrix>& out, bool aFirst) {
    // out[i] is reshaped while in[i] is read: one array as both is refused.
    MY_ASSERT(&in != &out);
    CheckNotInside(&A, out);
    out.SetArraySize(in.GetSize());
    for (int i = 0; i < in.GetSize(); ++i) {
        const CMatrix& m = in.GetData()[i];
        MY_ASSERT(aFirst ? m.m_nRow == A.m_nCol : m.m_nCol == A.m_nRow);
        if (aFirst) Product(A, m, out.GetData()[i]);
        else Product(m, A, out.GetData()[i]);
    }
}

}  // namespace

void CMatrix::MulArray(const CMyArray<CMatrix>& in, CMyArray<CMatrix>& out) const {
    ProductsOverArray(*this, in, out, true);
}

void CMatrix::ArrayMul(const CMyArray<CMatrix>& in, CMyArray<CMatrix>& out) const {
    ProductsOverArray(*this, in, out, false);
}

CMatrix CMatrix::GetInvertMatrix() const {
    MY_ASSERT(m_nRow == m_nCol);
    MY_ASSERT(m_nCol != 0);
    const int n = m_nRow;
    DScratch lu(static_cast<size_t>(n) * n);
    IScratch ipiv(n);
    Lu(*this, lu.get(), ipiv.get());
    CMatrix out = eye(n);
    LAPACKE_dgetrs_work(LAPACK_COL_MAJOR, 'N', n, n, lu.get(), n, ipiv.get(), out.m_pData, n);
    return out;
}

double CMatrix::GetDet() const {
    MY_ASSERT(m_nRow == m_nCol);
    const int n = m_nRow;
    if (n == 0) return 1.0;
    DScratch lu(static_cast<size_t>(n) * n);
    IScratch ipiv(n);
    Lu(*this, lu.get(), ipiv.get());
    double det = 1.0;
    for (int i = 0; i < n; ++i) {
        det *= lu.get()[i + static_cast<size_t>(i) * n];
        if (ipiv.get()[i] != i + 1) det = -det;
    }
    return det;
}

CMatrix CMatrix::LeftDiv(const CMatrix& m) const {
    MY_ASSERT(m.m_nRow == m_nRow);
    MY_ASSERT(m_nRow != 0);
    MY_ASSERT(m_nCol != 0);
    MY_ASSERT(m.m_nCol != 0);
    CMatrix out;
    SolveLeft(m, *this, out);
    return out;
}

CMatrix CMatrix::RightDiv(const CMatrix& m) const {
    MY_ASSERT(m.m_nCol == m_nCol);
    MY_ASSERT(m_nRow != 0);
    MY_ASSERT(m_nCol != 0);
    MY_ASSERT(m.m_nRow != 0);
    CMatrix y;
    if (m.m_nRow == m.m_nCol) {
        // X m = A  <=>  m^T X^T = A^T: solve with the transposed factors.
        const int n = m.m_nRow;
        DScratch lu(static_cast<size_t>(n) * n);
        IScratch ipiv(n);
        Lu(m, lu.get(), ipiv.get());
        y = GetTransPos();
        LAPACKE_dgetrs_work(LAPACK_COL_MAJOR, 'T', n, m_nRow, lu.get(), n, ipiv.get(), y.m_pData, n);
    } else {
        SolveQr(m.GetTransPos(), GetTransPos(), y);
    }
    GetTransPos(y);
    return y;
}

CStaticArray<CMatrix, 3> CMatrix::GetSvd() const {
    MY_ASSERT(m_nRow != 0);
    MY_ASSERT(m_nCol != 0);
    const int r = m_nRow, c = m_nCol, k = r < c ? r : c;
    CStaticArray<CMatrix, 3> out;
    CMatrix& U = out.GetAt(0);
    CMatrix& S = out.GetAt(1);
    CMatrix& V = out.GetAt(2);
    U.CreateMatrix(r, r);
    S.CreateMatrix(r, c);
    V.CreateMatrix(c, c);
    DScratch s(k);
    Svd(*this, 'A', s.get(), U.m_pData, r, V.m_pData, c);
    GetTransPos(V);  // LAPACK returns V^T
    S.SetZero();
    for (int i = 0; i < k; ++i) S.m_pData[i + static_cast<size_t>(i) * r] = s.get()[i];
    return out;
}

CMatrix CMatrix::GetPInv() const {
    MY_ASSERT(m_nRow != 0);
    MY_ASSERT(m_nCol != 0);
    const int r = m_nRow, c = m_nCol, k = r < c ? r : c;
    DScratch s(k), u(static_cast<size_t>(r) * k), vt(static_cast<size_t>(k) * c);
    Svd(*this, 'S', s.get(), u.get(), r, vt.get(), k);
    CMatrix out;
    out.CreateMatrix(c, r);
    ZrDensePinvFromSvd(r, c, s.get(), u.get(), vt.get(), (r > c ? r : c) * s.get()[0] * ZrMatrixConst::eps,
                       out.m_pData);
    return out;
}

double CMatrix::Norm(double p) const {
    const int r = m_nRow, c = m_nCol;
    if (r == 0 || c == 0) return 0;
    if (r == 1 || c == 1) {
        if (p == ZrMatrixConst::rtInf) return GetMaxAbsVal();
        if (p == ZrMatrixConst::rtMinusInf) return Abs().GetMinVal();
        MY_ASSERT(p > 0);
        if (p == 1) return Abs().Sum(-1).m_pData[0];
        CMatrix powers = Abs();
        dotOpPow(powers, p);
        return std::pow(Sum(powers, -1).m_pData[0], 1.0 / p);
    }
    if (p == 1) return Abs().Sum(-1).GetMaxVal();
    if (p == 2) {
        const int k = r < c ? r : c;
        DScratch s(k);
        Svd(*this, 'N', s.get(), nullptr, 1, nullptr, 1);
        double best = ZrMatrixConst::rtMinusInf;
        for (int i = 0; i < k; ++i) best = s.get()[i] > best ? s.get()[i] : best;
        return best;
    }
    if (p == ZrMatrixConst::rtInf) return Abs().Sum(1).GetMaxVal();
    MY_ASSERT(p == -1);
    double sum = 0;
    const int n = r * c;
    for (int i = 0; i < n; ++i) sum += m_pData[i] * m_pData[i];
    return sum;
}
