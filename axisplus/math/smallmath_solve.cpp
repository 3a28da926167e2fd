// The constrained linear solve: C_Small_Math::Liner_Solve views its matrices
// as the planning library's arrays and runs MyMathFunction_Linear_Solve on
// them.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "axisplus/math/smallmath.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace MyMathFunction_Linear_Solve {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kAcceptResidual = 1e-7;

long long Count(const emxArray_real_T* a) {
    long long n = 1;
    for (int d = 0; d < a->numDimensions; ++d) n *= a->size[d];
    return a->numDimensions > 0 ? n : 0;
}

int Rows(const emxArray_real_T* a) { return a->numDimensions > 0 ? a->size[0] : 0; }
int Cols(const emxArray_real_T* a) {
    long long n = 1;
    for (int d = 1; d < a->numDimensions; ++d) n *= a->size[d];
    return a->numDimensions > 0 ? static_cast<int>(n) : 0;
}

// Makes a rows x cols: in its own storage when that holds the elements,
// otherwise in new malloc storage that the array then owns.
void Resize2D(emxArray_real_T* a, int rows, int cols) {
    const long long n = static_cast<long long>(rows) * cols;
    if (n > a->allocatedSize) {
        double* data = static_cast<double*>(malloc(sizeof(double) * static_cast<size_t>(n)));
        MY_ASSERT(data != nullptr);
        if (a->canFreeData) free(a->data);
        a->data = data;
        a->allocatedSize = static_cast<int>(n);
        a->canFreeData = true;
    }
    MY_ASSERT(a->numDimensions == 2 && a->size != nullptr);
    a->size[0] = rows;
    a->size[1] = cols;
}

// e(Z): the largest |K Z - R| with NaN entries passed over; NaN when every
// entry is NaN.
double ResidualMeasure(const CMatrix& K, const CMatrix& Z, const CMatrix& R) {
    const CMatrix E = K * Z - R;
    const int n = E.GetMatrixRowCount() * E.GetMatrixColCount();
    const double* p = E.GetMatrixData();
    double best = -1;
    bool any = n == 0;
    for (int i = 0; i < n; ++i) {
        if (std::isnan(p[i])) continue;
        any = true;
        if (std::fabs(p[i]) > best) best = std::fabs(p[i]);
    }
    if (!any) return std::numeric_limits<double>::quiet_NaN();
    return best < 0 ? 0 : best;
}

// P \ Q: LU for a square P, otherwise the basic solution of QR with column
// pivoting; an empty operand gives zeros of P's columns by Q's columns.
CMatrix LeftDivide(const CMatrix& P, const CMatrix& Q) {
    if (P.GetMatrixRowCount() == 0 || P.GetMatrixColCount() == 0 || Q.GetMatrixColCount() == 0) {
        CMatrix z(P.GetMatrixColCount(), Q.GetMatrixColCount(), nullptr);
        z.SetZero();
        return z;
    }
    return Q.LeftDiv(P);
}

}  // namespace

void Linear_Solve(const emxArray_real_T* A, const emxArray_real_T* Y, emxArray_real_T* ET, emxArray_real_T* EX,
                  emxArray_real_T* X, emxArray_real_T* L) {
    const int m = Rows(A), n = Cols(A), k = Cols(Y);
    // The defaults: the first row alone with weight 1; no penalty.
    if (Count(ET) == 0) {
        Resize2D(ET, 1, m);
        for (int i = 0; i < m; ++i) ET->data[i] = i == 0 ? 1.0 : 0.0;
    }
    if (Count(EX) == 0) {
        Resize2D(EX, 1, n);
        for (int j = 0; j < n; ++j) EX->data[j] = 0.0;
    }
    const double* a = A->data;
    const double* y = Y->data;
    const double* et = ET->data;
    const double* ex = EX->data;

    // Equality rows (weight +infinity) and least-squares rows, in row order.
    int mc = 0;
    for (int i = 0; i < m; ++i)
        if (et[i] == kInf) ++mc;
    const int N = n + mc;
    CMatrix K(N, N, nullptr), R(N, k, nullptr);
    K.SetZero();
    R.SetZero();
    int c = 0;
    for (int i = 0; i < m; ++i) {
        if (et[i] == kInf) {
            for (int j = 0; j < n; ++j) {
                K(n + c, j) = a[i + static_cast<long long>(j) * m];
                K(j, n + c) = a[i + static_cast<long long>(j) * m];
            }
            for (int q = 0; q < k; ++q) R(n + c, q) = y[i + static_cast<long long>(q) * m];
            ++c;
            continue;
        }
        // 2 w f^T f into the upper left block, 2 w f^T g into R's upper rows.
        const double w2 = 2 * et[i];
        for (int j = 0; j < n; ++j) {
            const double fj = a[i + static_cast<long long>(j) * m];
            for (int l = 0; l < n; ++l) K(j, l) += w2 * fj * a[i + static_cast<long long>(l) * m];
            for (int q = 0; q < k; ++q) R(j, q) += w2 * fj * y[i + static_cast<long long>(q) * m];
        }
    }
    for (int j = 0; j < n; ++j) K(j, j) += 2 * ex[j];

    CMatrix Z = LeftDivide(K, R);
    const double e = N > 0 ? ResidualMeasure(K, Z, R) : 0.0;
    if (!(e <= kAcceptResidual) || !CMatrix::IsAllFinite(Z)) {
        // The rank search: fit on the leading left singular vectors, keep the
        // rank with the smallest residual (ties: the lower rank).
        if (N > 0 && CMatrix::IsAllFinite(K) && CMatrix::IsAllFinite(R)) {
            const CMatrix U = K.GetSvd().GetAt(0);
            double best = kInf;
            bool found = false;
            CMatrix candidate;
            for (int r = 1; r <= U.GetMatrixColCount(); ++r) {
                const CMatrix Ur = U.colRange(0, r - 1);
                const CMatrix Zr = LeftDivide(LeftDivide(Ur, K), LeftDivide(Ur, R));
                const double er = ResidualMeasure(K, Zr, R);
                if (er < best) {
                    best = er;
                    candidate = Zr;
                    found = true;
                }
            }
            // A direct solution whose measure is NaN (a singular K solved by
            // LU gives 0/0 throughout) is no solution: the candidate replaces
            // it as it replaces one with a larger residual.
            if (found && (e > best || std::isnan(e))) Z = candidate;
        }
    }
    Resize2D(X, n, k);
    Resize2D(L, mc, k);
    for (int q = 0; q < k; ++q) {
        for (int j = 0; j < n; ++j) X->data[j + static_cast<long long>(q) * n] = Z(j, q);
        for (int j = 0; j < mc; ++j) L->data[j + static_cast<long long>(q) * mc] = Z(n + j, q);
    }
}

}  // namespace MyMathFunction_Linear_Solve

namespace {

// A CMatrix seen as an array: its storage shared, not owned by the view.
struct CMatrixView {
    emxArray_real_T rec{};
    double* own = nullptr;  // the matrix's storage, to tell whether the solve replaced it

    explicit CMatrixView(CMatrix& m) {
        rec.size = static_cast<int*>(malloc(sizeof(int) * 2));
        MY_ASSERT(rec.size != nullptr);
        rec.data = own = m.GetMatrixData();
        rec.size[0] = m.GetMatrixRowCount();
        rec.size[1] = m.GetMatrixColCount();
        rec.allocatedSize = rec.size[0] * rec.size[1];
        rec.numDimensions = 2;
        rec.canFreeData = false;
    }
    ~CMatrixView() {
        // Storage the solve had to allocate (a default or a result that did
        // not fit) belongs to the view.
        if (rec.canFreeData && rec.data != own) free(rec.data);
        free(rec.size);
    }
    CMatrixView(const CMatrixView&) = delete;
    CMatrixView& operator=(const CMatrixView&) = delete;
};

int Elements(const CMatrix& m) { return m.GetMatrixRowCount() * m.GetMatrixColCount(); }

}  // namespace

void C_Small_Math::Liner_Solve(CMatrix& A, CMatrix& Y, CMatrix& ET, CMatrix& EX, CMatrix& X, CMatrix L) {
    // The solve reads ET with m values and EX with n and writes n * k values
    // into X: every size is checked before anything is built.
    const int m = A.GetMatrixRowCount(), n = A.GetMatrixColCount(), k = Y.GetMatrixColCount();
    MY_ASSERT(Y.GetMatrixRowCount() == m);
    MY_ASSERT(Elements(ET) == 0 || Elements(ET) == m);
    MY_ASSERT(Elements(EX) == 0 || Elements(EX) == n);
    MY_ASSERT(static_cast<long long>(Elements(X)) == static_cast<long long>(n) * k);
    CMatrixView a(A), y(Y), et(ET), ex(EX), x(X), l(L);
    MyMathFunction_Linear_Solve::Linear_Solve(&a.rec, &y.rec, &et.rec, &ex.rec, &x.rec, &l.rec);
}
