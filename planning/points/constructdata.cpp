/*
 * Sets up and solves the weighted linear system of a piecewise polynomial fit through a point
 * list. The builder walks the points once, giving each section its own block of columns in P, each
 * point a row of time powers and each break four more rows that tie two sections together.
 * Right-hand sides (TP) and weights (iRow_2_diagET) use the same row numbers as P. During the walk
 * P grows inside the record with spare space, while the per-point lists, TP and the weights wait
 * in PointRows until Store. The solver picks its rows and columns through the record's index lists
 * and evaluates the coefficients at each point.
 */
#include "planning/points/constructdata.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "planning/core/rterror.h"
#include "planning/scurve/polytimeline.h"
#include "planning/solvers/linearsolve.h"

namespace {

// Positional regrow to rows x cols (not smaller than now), zeros added.
void Regrow(CEmxReal& M, int rows, int cols) {
    if (rows == M.Rows() && cols == M.Cols()) return;
    CEmxReal g(rows, cols);
    // Copied by row and column, since a new row count moves the start of each later column in
    // column-major data.
    for (int c = 0; c < M.Cols(); ++c)
        for (int r = 0; r < M.Rows(); ++r) g.At(r, c) = M.At(r, c);
    M = std::move(g);
}

// Appends a row of two values to an S x 2 list.
void AppendPair(CEmxReal& L, double a, double b) {
    // Copies the whole list on each call, which is acceptable because the builder appends pairs
    // once per break, not once per point.
    const int n = L.Rows();
    CEmxReal g(n + 1, 2);
    for (int r = 0; r < n; ++r) g.At(r, 0) = L.At(r, 0), g.At(r, 1) = L.At(r, 1);
    g.At(n, 0) = a;
    g.At(n, 1) = b;
    L = std::move(g);
}

// The per-point lists of a record under construction (the row of P, the
// position, the local time and the section of every point) and its per-row
// lists (TP, the weights), grown at their ends and laid out into the record
// once: building a record of N points costs N appends, not N copies of what
// was there before.
struct PointRows {
    int D = 0;       // coordinates of a point
    int tpCols = 0;  // columns of TP (at least D)
    std::vector<double> pRow, pos, polyTime, section;  // pos: D values a point
    std::vector<double> tp;                           // tpCols values a row
    std::vector<double> diagET;

    int Points() const { return static_cast<int>(pRow.size()); }
    // Row r (1-based) of TP, rows up to it added as zeros.
    double* TpRow(int r) {
        // Only ever grows. The returned pointer holds until a later call enlarges tp, so it must
        // not be kept across calls.
        if (tp.size() < static_cast<size_t>(r) * tpCols) tp.resize(static_cast<size_t>(r) * tpCols, 0.0);
        return tp.data() + static_cast<size_t>(r - 1) * tpCols;
    }
    // Weight of row r (1-based), weights up to it added as zeros.
    double& Weight(int r) {
        if (diagET.size() < static_cast<size_t>(r)) diagET.resize(r, 0.0);
        return diagET[r - 1];
    }

    // Turns the column-major matrices into row-major vectors, so that a new row is a plain append
    // at the end. D falls back to the width of TP when the positions have no columns; the builder
    // relies on 0 x D matrices to pass D in.
    void Load(const ConstructMData& rec) {
        D = rec.iPoint_2_Pos.Cols() > 0 ? rec.iPoint_2_Pos.Cols() : rec.TP.Cols();
        auto list = [](const CEmxReal& a) { return std::vector<double>(a.Data(), a.Data() + a.Numel()); };
        pRow = list(rec.iPoint_2_P_iRow);
        polyTime = list(rec.iPoint_2_PolyTime);
        section = list(rec.iPoint_2_iPolySection);
        diagET = list(rec.iRow_2_diagET);
        const int n = rec.iPoint_2_Pos.Rows();
        pos.assign(static_cast<size_t>(n) * D, 0.0);
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < D; ++c) pos[static_cast<size_t>(r) * D + c] = rec.iPoint_2_Pos.At(r, c);
        tpCols = std::max(rec.TP.Cols(), D);
        tp.assign(static_cast<size_t>(rec.TP.Rows()) * tpCols, 0.0);
        for (int r = 0; r < rec.TP.Rows(); ++r)
            for (int c = 0; c < rec.TP.Cols(); ++c) tp[static_cast<size_t>(r) * tpCols + c] = rec.TP.At(r, c);
    }

    void Store(ConstructMData& rec) const {
        const int n = Points();
        auto column = [n](CEmxReal& a, const std::vector<double>& v) { a.Assign(n, 1, v.data()); };
        column(rec.iPoint_2_P_iRow, pRow);
        column(rec.iPoint_2_PolyTime, polyTime);
        column(rec.iPoint_2_iPolySection, section);
        rec.iPoint_2_Pos.Resize(n, D);
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < D; ++c) rec.iPoint_2_Pos.At(r, c) = pos[static_cast<size_t>(r) * D + c];
        // TP has one row per row of P, boundary rows included, so R exceeds the number of points
        // once there is a break.
        const int R = tpCols > 0 ? static_cast<int>(tp.size() / tpCols) : rec.TP.Rows();
        rec.TP.Resize(R, tpCols);
        for (int r = 0; r < R; ++r)
            for (int c = 0; c < tpCols; ++c) rec.TP.At(r, c) = tp[static_cast<size_t>(r) * tpCols + c];
        rec.iRow_2_diagET.Assign(1, static_cast<int>(diagET.size()), diagET.data());
    }
};

// One point row in the last section of rec, its per-point and per-row
// lists in rows.
void AppendPoint(ConstructMData& rec, PointRows& rows, double& nRow, const double* NowPos, double NowPolyTime,
                 double NowWeight) {
    // Appends to the section opened last: the section's column range must already be in rec. P and
    // the section's point range are updated in rec directly, everything else in rows, so rec is
    // consistent only after Store.
    const int p = static_cast<int>(rec.PolyOrder);
    nRow += 1;
    const int row = static_cast<int>(nRow);
    const int S = rec.iPolySection_2_P_iColRange.Rows();
    const int c1 = static_cast<int>(rec.iPolySection_2_P_iColRange.At(S - 1, 0));
    const int c2 = static_cast<int>(rec.iPolySection_2_P_iColRange.At(S - 1, 1));
    if (c2 - c1 + 1 != p + 1) rtSizeMismatch(ZR_RT_HERE, 2, p + 1, c2 - c1 + 1);
    const int D = rows.D;
    rows.pRow.push_back(row);
    rows.pos.insert(rows.pos.end(), NowPos, NowPos + D);
    rows.polyTime.push_back(NowPolyTime);
    // A new section is entered with the empty range (n + 1, n); raising the end by one for each
    // point keeps the range exact.
    rec.iPolySection_2_iPointRange.At(rec.iPolySection_2_iPointRange.Rows() - 1, 1) += 1;
    rows.section.push_back(rec.iPolySection_2_iPointRange.Rows());
    ExpandMatrix_fast(rec.P, rec.P_UsedSize, row, c2);
    // Powers run from the highest down to the constant: order 3 at time 2 gives 8, 4, 2, 1. At
    // time 0 only the constant column is 1, because pow(0, 0) is 1.
    for (int c = c1; c <= c2; ++c) rec.P.At(row - 1, c - 1) = std::pow(NowPolyTime, p - (c - c1));
    double* tpRow = rows.TpRow(row);
    for (int c = 0; c < D; ++c) tpRow[c] = NowPos[c];
    rows.Weight(row) = NowWeight;
}

}  // namespace

void ExpandMatrix(CEmxReal& M, int nRows, int nCols) {
    int rows = M.Rows(), cols = M.Cols();
    if (nRows > rows) rows = nRows;
    if (nCols > cols) cols = nCols;
    Regrow(M, rows, cols);
}

void ExpandMatrix_fast(CEmxReal& M, double UsedSize[2], int nRows, int nCols) {
    // The step is at least the requested size, so one growth always suffices, and at least 1.2
    // times the present size plus 10, so growth stays rare. From 0 rows a request for 1 gives 10;
    // a request for 11 then gives 32. UsedSize records the extent really asked for, which the
    // builder needs to cut off the spare part.
    int rows = M.Rows(), cols = M.Cols();
    if (nRows > rows) rows += static_cast<int>(std::ceil(std::max(1.2 * rows + 10, static_cast<double>(nRows))));
    if (nCols > cols) cols += static_cast<int>(std::ceil(std::max(1.2 * cols + 10, static_cast<double>(nCols))));
    Regrow(M, rows, cols);
    if (nRows > UsedSize[0]) UsedSize[0] = nRows;
    if (nCols > UsedSize[1]) UsedSize[1] = nCols;
}

void AppendNowPoint_setp1(ConstructMData& rec, double& nRow, const double* NowPos, double NowPolyTime,
                          double NowWeight) {
    // Loads and stores all lists for a single point; a loop over many points should hold one
    // PointRows throughout, as the builder does.
    PointRows rows;
    rows.Load(rec);
    AppendPoint(rec, rows, nRow, NowPos, NowPolyTime, NowWeight);
    rows.Store(rec);
}

void SmoothPos_CraeteNewPointDataStruct(ArcInterSpaceFrom3PointStackData*, const emxArray_real_T* PosList,
                                        const emxArray_real_T* brk, const emxArray_real_T* TList,
                                        ConstructMData& rec, int PolyOrder) {
    const int D = PosList->size[0], N = PosList->size[1];
    if (N != TList->size[1]) rtAssertionFailed(ZR_RT_HERE);
    rec = ConstructMData();
    rec.PolyOrder = PolyOrder;
    const int w = PolyOrder + 1;
    // Without break flags the row is all zeros, which means one section over all points.
    if (brk && brk->size[1] > 0) rec.iPoint_2_PolySectionBreak.Assign(brk->size[0], brk->size[1], brk->data);
    else rec.iPoint_2_PolySectionBreak.Resize(1, N);
    const int nb = rec.iPoint_2_PolySectionBreak.Numel();
    if (nb < 1) rtIndexError(ZR_RT_HERE, 1, 1, 0, "iPoint_2_PolySectionBreak");
    // The end points cannot be breaks: the first section is already open at point 1, and a break
    // at point N would read t[N], one past the last time.
    rec.iPoint_2_PolySectionBreak[0] = 0;
    rec.iPoint_2_PolySectionBreak[nb - 1] = 0;
    if (rec.iPoint_2_PolySectionBreak.Cols() != N || D == 0) rtAssertionFailed(ZR_RT_HERE);
    // The first section exists before any point: columns 1 to w and the empty point range (1, 0),
    // which AppendPoint extends.
    rec.iPolySection_2_P_iColRange = CEmxReal(1, 2, {1, static_cast<double>(w)});
    rec.iPolySection_2_iPointRange = CEmxReal(1, 2, {1, 0});
    rec.iPoint_2_AllTime.Assign(1, N, TList->data);
    rec.iPoint_2_Pos.Resize(0, D);
    rec.TP.Resize(0, D);
    PointRows rows;
    rows.Load(rec);
    // The derivative factors of t^p + … + 1 of orders 0 … 3 (order 4 only
    // ever meets breaks).
    std::vector<std::vector<double>> diffFactor(4);
    {
        CEmxReal ones(1, w), d;
        for (int q = 0; q < w; ++q) ones[q] = 1;
        for (int k = 0; k < 4 && k < w; ++k) {
            GetPolyDiff(ones.Get(), k, d.Get());
            diffFactor[k].assign(d.Data(), d.Data() + d.Numel());
        }
    }
    const double* t = TList->data;
    double nRow = 0, now = 0;
    int lastCol = w;
    for (int i = 1; i <= N; ++i) {
        const double* pos = PosList->data + static_cast<size_t>(D) * (i - 1);
        // Time since the start of the current section. It is reset to 0 at a break, so the powers
        // in P stay those of the local time.
        if (i > 1) now = (now + t[i - 1]) - t[i - 2];
        // The new section is opened before the point is appended, so a break point belongs to the
        // new section at local time 0. The old section gets no row for that point; it reaches it
        // only through the boundary rows, evaluated at now, its local end time.
        if (i > 1 && rec.iPoint_2_PolySectionBreak[i - 1] == 1) {
            AppendPair(rec.iPolySection_2_P_iColRange, lastCol + 1, lastCol + w);
            const int n = rows.Points();
            AppendPair(rec.iPolySection_2_iPointRange, n + 1, n);
            const int S = rec.iPolySection_2_P_iColRange.Rows();
            // The weight is the time between the two neighbouring points: i is 1-based, so t[i]
            // belongs to the next point and t[i - 2] to the previous one. Times 0, 1, 3 give point
            // 2 the weight 3.
            AppendPoint(rec, rows, nRow, pos, 0.0, t[i] - t[i - 2]);
            // AppendPoint has already advanced nRow, so the four rows follow the break point's own
            // row. With five points and a break at point 3, the points take rows 1, 2, 3, 8, 9 and
            // the boundary takes 4 to 7; a point's number is therefore not its row.
            AppendPair(rec.iBoundaryCondition_2_P_iRowRange, nRow + 1, nRow + 4);
            const int a1 = static_cast<int>(rec.iPolySection_2_P_iColRange.At(S - 2, 0));
            const int a2 = static_cast<int>(rec.iPolySection_2_P_iColRange.At(S - 2, 1));
            const int b1 = static_cast<int>(rec.iPolySection_2_P_iColRange.At(S - 1, 0));
            const int b2 = static_cast<int>(rec.iPolySection_2_P_iColRange.At(S - 1, 1));
            AppendPair(rec.iBoundaryCondition_2_P_iColRange1, a1, a2);
            AppendPair(rec.iBoundaryCondition_2_P_iColRange2, b1, b2);
            AppendPair(rec.iBoundaryCondition_2_iPolySection, S - 1, S);
            // Row k states that derivative k - 1 of the old section at now, minus that of the new
            // section at 0, is zero. For order 3, k = 2 and now = 2, the old columns hold 12, 4,
            // 1, 0 and the new ones 0, 0, -1, 0. A derivative above the polynomial order has no
            // terms and leaves its row zero.
            for (int k = 1; k <= 4; ++k) {
                const int r = static_cast<int>(nRow) + k;
                ExpandMatrix_fast(rec.P, rec.P_UsedSize, r, a2);
                for (int q = 0; q <= a2 - k + 1 - a1; ++q)
                    rec.P.At(r - 1, a1 - 1 + q) = diffFactor[k - 1][q] * std::pow(now, PolyOrder - (k - 1) - q);
                ExpandMatrix_fast(rec.P, rec.P_UsedSize, r, b2);
                for (int q = 0; q <= b2 - k + 1 - b1; ++q)
                    rec.P.At(r - 1, b1 - 1 + q) = -(diffFactor[k - 1][q] * std::pow(0.0, PolyOrder - (k - 1) - q));
                double* tpRow = rows.TpRow(r);
                for (int c = 0; c < rows.tpCols; ++c) tpRow[c] = 0.0;
                rows.Weight(r) = std::numeric_limits<double>::infinity();
            }
            nRow += 4;
            now = 0;
            lastCol = b2;
        } else {
            // Inner points are weighted as at a break; the first and last points get infinite
            // weight, like the boundary rows.
            const double weight =
                (i > 1 && i < N) ? t[i] - t[i - 2] : std::numeric_limits<double>::infinity();
            AppendPoint(rec, rows, nRow, pos, now, weight);
        }
    }
    rows.Store(rec);
    // Drops the spare rows and columns, so that P.Rows() and P.Cols() are the true size of the
    // system; the solver uses them as its index limits.
    CEmxReal cut(static_cast<int>(rec.P_UsedSize[0]), static_cast<int>(rec.P_UsedSize[1]));
    for (int c = 0; c < cut.Cols(); ++c)
        for (int r = 0; r < cut.Rows(); ++r) cut.At(r, c) = rec.P.At(r, c);
    rec.P = std::move(cut);
}

// Solves for the coefficients and evaluates them at the points. The system is reduced to the rows
// and columns that the record's lists name, point rows first and boundary rows after them.
void Smooth_GetEstPos(const ConstructMData& rec, double PolyOrder, double SmoothFactor, SmoothEstimate& out) {
    const int N = rec.iPoint_2_P_iRow.Numel(), D = rec.iPoint_2_Pos.Cols();
    const int w = static_cast<int>(PolyOrder) + 1;
    out.iPoint_2_iColrange.Resize(N, 2);
    out.iPoint_2_PolyTime.Assign(N, 1, rec.iPoint_2_PolyTime.Data());
    const int S = rec.iPolySection_2_P_iColRange.Rows();
    for (int i = 0; i < N; ++i) {
        const double k = rec.iPoint_2_iPolySection[i];
        if (k != std::floor(k)) rtIntegerExpectedError(ZR_RT_HERE, k);
        if (k < 1 || k > S) rtIndexError(ZR_RT_HERE, static_cast<int>(k), 1, S, "iPolySection_2_P_iColRange");
        out.iPoint_2_iColrange.At(i, 0) = rec.iPolySection_2_P_iColRange.At(static_cast<int>(k) - 1, 0);
        out.iPoint_2_iColrange.At(i, 1) = rec.iPolySection_2_P_iColRange.At(static_cast<int>(k) - 1, 1);
    }
    std::vector<int> rows;
    for (int i = 0; i < N; ++i) rows.push_back(static_cast<int>(rec.iPoint_2_P_iRow[i]));
    const int B = rec.iBoundaryCondition_2_P_iRowRange.Rows();
    for (int j = 0; j < B; ++j)
        for (int r = static_cast<int>(rec.iBoundaryCondition_2_P_iRowRange.At(j, 0));
             r <= rec.iBoundaryCondition_2_P_iRowRange.At(j, 1); ++r)
            rows.push_back(r);
    const int C = rec.P.Cols(), R = rec.P.Rows();
    // The boundary ranges name the same columns as the sections they join; the flags keep each
    // column once and in ascending order.
    std::vector<char> sel(C, 0);
    auto mark = [&](const CEmxReal& L) {
        for (int q = 0; q < L.Rows(); ++q)
            for (int c = static_cast<int>(L.At(q, 0)); c <= L.At(q, 1); ++c) {
                if (c < 1 || c > C) rtIndexError(ZR_RT_HERE, c, 1, C, "iColSelect");
                sel[c - 1] = 1;
            }
    };
    mark(rec.iPolySection_2_P_iColRange);
    if (B > 0) {
        mark(rec.iBoundaryCondition_2_P_iColRange1);
        mark(rec.iBoundaryCondition_2_P_iColRange2);
    }
    std::vector<int> cols;
    for (int c = 0; c < C; ++c)
        if (sel[c]) cols.push_back(c);
    const int n = static_cast<int>(cols.size()), m = static_cast<int>(rows.size());
    CEmxReal Pr(m, n), Tr(m, D), et(1, m), ex(1, n), A, L;
    for (int q = 0; q < m; ++q) {
        const int r = rows[q];
        if (r < 1 || r > R) rtIndexError(ZR_RT_HERE, r, 1, R, "P");
        for (int c = 0; c < n; ++c) Pr.At(q, c) = rec.P.At(r - 1, cols[c]);
        for (int d = 0; d < D; ++d) Tr.At(q, d) = rec.TP.At(r - 1, d);
        et[q] = rec.iRow_2_diagET[r - 1];
    }
    // Smallest weight that is not NaN. With only two points and no break all weights are infinite,
    // and 1 takes its place so that the smoothing term stays finite.
    double wMin = std::numeric_limits<double>::quiet_NaN();
    for (int q = 0; q < m; ++q)
        if (!std::isnan(et[q]) && (std::isnan(wMin) || et[q] < wMin)) wMin = et[q];
    if (std::isinf(wMin)) wMin = 1;
    const int blocks = (n + w - 1) / w;
    // In each section's block all coefficients but the last two receive the smoothing weight; the
    // linear and constant terms keep 0, so a straight line is not penalised. For w = 4 and n = 8
    // these are columns 0, 1, 4 and 5. Scaling by wMin ties the term to the point spacing: a
    // smallest weight of 0.2 with factor 0.01 gives 0.002.
    for (int b = 0; b < blocks; ++b)
        for (int q = b * w; q < b * w + w - 2 && q < n; ++q) ex[q] = SmoothFactor * wMin;
    Linear_Solve(Pr.Get(), Tr.Get(), et.Get(), ex.Get(), A.Get(), L.Get());
    out.EstPosList.Resize(D, N);
    out.PointRows.Resize(N, n);
    for (int i = 0; i < N; ++i) {
        const int k = static_cast<int>(rec.iPoint_2_iPolySection[i]);
        const int r = static_cast<int>(rec.iPoint_2_P_iRow[i]) - 1;
        // Uses the same offset in P and in A, which holds only while section k owns the k-th block
        // of w columns and no column before it was left out of cols. The builder lays its sections
        // out this way.
        const int c0 = (k - 1) * w;
        if (c0 + w > n || c0 + w > C) rtIndexError(ZR_RT_HERE, c0 + w, 1, n, "A");
        for (int d = 0; d < D; ++d) {
            double s = 0.0;
            for (int c = 0; c < w; ++c) s += rec.P.At(r, c0 + c) * A.At(c0 + c, d);
            out.EstPosList.At(d, i) = s;
        }
        // Rows in the reduced column order of A, so PointRows times A gives the estimated
        // positions, one point per row.
        for (int c = 0; c < n; ++c) out.PointRows.At(i, c) = rec.P.At(r, cols[c]);
    }
    out.A = std::move(A);
}
