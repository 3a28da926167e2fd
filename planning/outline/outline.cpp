/*
 * Evaluates, measures, rescales, cuts and reverses outlines stored as matrices with one column for
 * each section. Row 0 is the line time at which the section ends; then each dimension has six
 * quintic coefficients, highest power first, in the time since the section's start. Queries locate
 * the section from row 0 and evaluate there, while edits must keep ends and polynomials
 * consistent. Section lengths are summed once and then passed back in to turn line times into
 * lengths. Run-time maps and five-row parameter lists are handled in the same piecewise way.
 */
#include "planning/outline/outline.h"

#include <algorithm>
#include <cmath>

#include "planning/core/emxhelpers.h"
#include "planning/core/rterror.h"
#include "planning/scurve/parlist.h"
#include "planning/scurve/polytimeline.h"
#include "planning/solvers/location.h"
#include "planning/solvers/polyfit.h"
#include "planning/solvers/roots.h"

MatView View(const emxArray_real_T* m) {
    return MatView{m->data, m->size[0], m->numDimensions > 1 ? m->size[1] : 1};
}

// 13 rows give 2 and 19 give 3. A count such as 14, or no rows at all, ends in the error below,
// because the coefficients would not fill whole groups of six.
int OutLineDims(int R) {
    if (R >= 1 && (R - 1) % 6 == 0) return (R - 1) / 6;  // a well-formed row count
    const double d = (R - 1) / 6.0;
    if (d < 0 || std::floor(d) != d) rtIntegerExpectedError(ZR_RT_HERE, d);
    return static_cast<int>(d);
}

namespace {

void NeedRowAndColumn(MatView o) {
    if (o.rows < 1) rtIndexError(ZR_RT_HERE, 1, 1, o.rows, "OutLinePar");
    if (o.cols < 1) rtIndexError(ZR_RT_HERE, 1, 1, o.cols, "OutLinePar");
}

double Start(MatView o, int k) { return k == 0 ? 0.0 : o(0, k - 1); }

double Deriv6(const double* c, double t) {
    return ((((5 * c[0]) * t + 4 * c[1]) * t + 3 * c[2]) * t + 2 * c[3]) * t + c[4];
}

// The 1-based "later section" of t over the row-1 ends: min(N, g + 1).
int LaterSection(MatView o, double t) {
    // With ends 1, 3, 4, a time of 0.5 gives g = 0 and section 1, while 1 itself gives section 2.
    // At the last end g equals the section count, and min keeps the result in range.
    const double g = FastLocationFromIncValListStrided(o.data, o.cols, o.rows, t);
    return std::min(o.cols, static_cast<int>(g) + 1);
}

}  // namespace

OutLineIndex GetOutLineIndexAndBaseT(MatView o, double t) {
    if (o.rows < 1) rtIndexError(ZR_RT_HERE, 1, 1, o.rows, "OutLinePar");
    const int N = o.cols;
    // The section starts 0, end 1, ..., end N read in place: copying them
    // into a list per query cost more than the query. The bisection is
    // FastLocationFromIncValList's over that list.
    auto all = [&](int i) { return i == 0 ? 0.0 : o.data[static_cast<size_t>(o.rows) * (i - 1)]; };
    // The list has N + 1 entries, so f is 0 before the start and N + 1 from the last end on. Only
    // times in between are bisected. With no sections, all(0) is also the last entry and the
    // matrix is not read.
    const int f = t < all(0) ? 0 : (t >= all(N) ? N + 1 : BisectOutLineSection(all, N, t));
    return OutLineIndexFromSection(all, N, t, f, (o.rows - 1) / 6.0);
}

double GetAllOutLineLineTime(MatView o) {
    NeedRowAndColumn(o);
    return o(0, o.cols - 1);
}

void GetOutLineDirAndPosFromLineTime(MatView o, double t, double* Dir, double* Pos) {
    const OutLineIndex ix = GetOutLineIndexAndBaseT(o, t);
    const int D = OutLineDims(o.rows);
    if (o.cols < 1) rtIndexError(ZR_RT_HERE, 1, 1, 0, "OutLinePar");
    const int k = std::max(ix.section, 1) - 1;
    for (int d = 0; d < D; ++d) {
        const double* c = &o.data[1 + 6 * d + static_cast<size_t>(o.rows) * k];
        Pos[d] = OutLineHorner6(c, ix.tau);
        if (Dir) Dir[d] = Deriv6(c, ix.tau);
    }
}

std::vector<double> GetPositionFromLenPos(MatView o, double t) {
    std::vector<double> p(OutLineDims(o.rows));
    GetOutLineDirAndPosFromLineTime(o, t, nullptr, p.data());
    return p;
}

void GetPositionFromLenPos(MatView o, double t, double* positions, int* count) {
    *count = OutLineDims(o.rows);
    GetOutLineDirAndPosFromLineTime(o, t, nullptr, positions);
}

// Column j of AxisAccList takes three second derivatives, so it needs room for 3 * M values. At a
// join the later section counts. For 0.1 t^2 the result is 0.2 throughout.
void GetOutLineAccFromLineTime(MatView o, const double* LineTimes, int M, double* AxisAccList) {
    NeedRowAndColumn(o);
    if (o.rows < 19) rtIndexError(ZR_RT_HERE, 19, 1, o.rows, "OutLinePar");
    for (int j = 0; j < M; ++j) {
        const int k = LaterSection(o, LineTimes[j]) - 1;
        const double tau = LineTimes[j] - Start(o, k);
        for (int d = 0; d < 3; ++d) {
            const double* c = &o.data[1 + 6 * d + static_cast<size_t>(o.rows) * k];
            AxisAccList[d + 3 * j] = ((20 * c[0] * tau + 12 * c[1]) * tau + 6 * c[2]) * tau + 2 * c[3];
        }
    }
}

void GetOutLinePoints(MatView o, int n, std::vector<double>* CheckPosList, std::vector<double>* CheckTList) {
    const double T = GetAllOutLineLineTime(o);
    const int D = OutLineDims(o.rows);
    CheckTList->assign(n > 0 ? n : 0, 0.0);
    if (n == 1) (*CheckTList)[0] = T;
    // The last time is T itself, not a product, since rounding could push it past the final end
    // and fail the walk below. T = 4 and n = 5 give 0, 1, 2, 3, 4.
    for (int i = 0; i < n && n >= 2; ++i) (*CheckTList)[i] = i == n - 1 ? T : i * (T / (n - 1));
    CheckPosList->assign(static_cast<size_t>(D) * (n > 0 ? n : 0), 0.0);
    int k = 0;
    for (int j = 0; j < n; ++j) {
        const double t = (*CheckTList)[j];
        // The times ascend, so k only moves forward. A time equal to an end stays in the earlier
        // section, unlike in LaterSection.
        while (t > o(0, k)) {
            ++k;
            if (k >= o.cols) rtIndexError(ZR_RT_HERE, k + 1, 1, o.cols, "OutLinePar");
        }
        const double tau = t - Start(o, k);
        for (int d = 0; d < D; ++d)
            (*CheckPosList)[d + static_cast<size_t>(D) * j] =
                OutLineHorner6(&o.data[1 + 6 * d + static_cast<size_t>(o.rows) * k], tau);
    }
}

// Row 0 of m holds section ends in run time; the rows below are one polynomial giving line time,
// highest power first, in the time since the section's start. The negated comparisons refuse NaN
// as well as values out of range.
double GetLineTimeFromRunTime(MatView m, double r) {
    if (!(r >= 0)) rtAssertionFailed(ZR_RT_HERE);
    NeedRowAndColumn(m);
    if (!(r <= m(0, m.cols - 1))) rtAssertionFailed(ZR_RT_HERE);
    const int k = LaterSection(m, r) - 1;
    const double u = r - Start(m, k);
    const double* c = &m.data[static_cast<size_t>(m.rows) * k];
    double v = m.rows >= 2 ? c[1] : 0.0;
    for (int i = 2; i < m.rows; ++i) v = v * u + c[i];
    return v < 0.0 ? 0.0 : v;
}

void GetRunTimeFromLineTime(ArcInterSpaceFrom3PointStackData* SD, MatView m, const double* L, int M,
                            double* RunTimes) {
    const int R = m.rows;
    std::vector<double> sec(R);
    std::vector<creal_T> roots(R);
    for (int j = 0; j < M; ++j) {
        if (L[j] == 0.0) {
            RunTimes[j] = 0.0;
            continue;
        }
        NeedRowAndColumn(m);
        // The last row holds the constants, which are the line times at the section starts, so
        // this finds the last section starting at or before L[j].
        const int f = static_cast<int>(FastLocationFromIncValListStrided(m.data + (R - 1), m.cols, R, L[j]));
        if (f < 1) rtIndexError(ZR_RT_HERE, 0, 1, m.cols, "MainLinePar");
        const double J = f == 1 ? 0.0 : m(0, f - 2);
        for (int i = 0; i < R; ++i) sec[i] = m(i, f - 1);
        // With L[j] taken off the constant, the roots are the local times at which the section
        // reaches L[j].
        sec[R - 1] -= L[j];
        int first = 1;
        // A section of constant speed has zero leading terms. With five rows, dropping both leaves
        // a straight line with a single root.
        if (R >= 3 && sec[1] == 0.0 && sec[2] == 0.0) first = 3;
        const int nc = R - first;
        if (nc < 2) rtIndexError(ZR_RT_HERE, 1, 1, 0, "res");
        my_roots_n(SD, sec.data() + first, nc, roots.data());
        const double len = sec[0] - J;
        double best = 0.0, bestRes = std::numeric_limits<double>::infinity();
        // Complex roots are not discarded: each real part is clamped to the section, and the
        // candidate with the smallest residual wins. A root that rounding moves slightly off the
        // real axis or past an end is thus still found.
        for (int i = 0; i < nc - 1; ++i) {
            double c = roots[i].re;
            if (c < 0) c = 0;
            if (c > len) c = len;
            if (nc - 1 == 1) {
                best = c;
                break;
            }
            double v = sec[1];
            for (int q = 2; q < R; ++q) v = v * c + sec[q];
            if (std::fabs(v) < bestRes) {
                bestRes = std::fabs(v);
                best = c;
            }
        }
        RunTimes[j] = J + best;
    }
}

void ScalingOutLineLineTime(MatView o, double Tn, emxArray_real_T* Res) {
    const double x = Tn / GetAllOutLineLineTime(o);
    double K[5];
    // Stretching time by x divides the coefficient of t^p by x^p, which keeps the positions. From
    // 4 to 8, x is 2 and 0.1 t^2 becomes 0.025 t^2, which is 1.6 at the end either way.
    for (int i = 0; i < 5; ++i) K[i] = std::pow(1.0 / x, 5 - i);
    emxResize2D(Res, o.rows, o.cols);
    for (int i = 0; i < o.rows * o.cols; ++i) Res->data[i] = o.data[i];
    const int D = (o.rows - 1) / 6;
    for (int k = 0; k < o.cols; ++k) {
        double* col = Res->data + static_cast<size_t>(o.rows) * k;
        for (int d = 0; d < D; ++d)
            for (int i = 0; i < 5; ++i) col[1 + 6 * d + i] *= K[i];
        col[0] *= x;
    }
}

namespace {

// The length of a piece [0, E] is the integral over [0, E] of the degree-10
// least-squares fit of the speed at 20 equally spaced times. Fit and
// integral are linear in the speeds and the fit does not depend on the time
// scale, so they collapse into E times fixed weights: the integral over
// [0, 1] of the fit of each unit speed vector at i / 19.
struct LengthWeights {
    double w[20];
    LengthWeights() {
        double u[20], I[400], ep[11 * 20];
        for (int i = 0; i < 20; ++i) u[i] = i == 19 ? 1.0 : i * (1.0 / 19.0);
        for (int i = 0; i < 400; ++i) I[i] = (i % 21 == 0) ? 1.0 : 0.0;
        my_polyfit(u, 20, I, 20, 10, ep);
        for (int j = 0; j < 20; ++j) {
            double s = 0.0;
            for (int k = 0; k < 11; ++k) s += ep[k + 11 * j] / (11 - k);
            w[j] = s;
        }
    }
};

}  // namespace

// Measures the first E of line time in 0-based section k. The fit reproduces a constant speed, so
// the weights sum to 1, and speed 2 over E = 3 gives 6, up to rounding.
double SectionPieceLength(MatView o, int k, double E) {
    const int D = OutLineDims(o.rows);
    if (D < 1) rtSizeMismatch(ZR_RT_HERE, 1, 6, o.rows - 1);
    // Built on the first call and then shared; the language guarantees a single initialisation
    // even when several threads arrive together.
    static const LengthWeights weights;
    double tau[20], speed[20];
    tau[0] = 0.0;
    for (int i = 1; i < 19; ++i) tau[i] = i * (E / 19.0);
    tau[19] = E;
    double vels[20 * 8];
    std::vector<double> big;
    double* v = vels;
    if (D > 8) {
        big.resize(static_cast<size_t>(D) * 20);
        v = big.data();
    }
    GetCombineVelAndVelsFromLinePosEp(tau, &o.data[1 + static_cast<size_t>(o.rows) * k], D, speed, v);
    double len = 0.0;
    for (int i = 0; i < 20; ++i) len += weights.w[i] * speed[i];
    return len * E;
}

// Entry k is the length from the outline's start to the end of section k, the running sum expected
// below as iLine2LineLen.
std::vector<double> GetEverySectionLineLneOfOutLine(MatView o) {
    NeedRowAndColumn(o);
    std::vector<double> out(o.cols);
    double sum = 0.0;
    for (int k = 0; k < o.cols; ++k) {
        sum += SectionPieceLength(o, k, o(0, k) - Start(o, k));
        out[k] = sum;
    }
    return out;
}

// The caller must supply an earlier length for each section before the one a time falls in. With
// ends 1, 3, 4, t = 2.25 measures 1.25 into the second section and adds iLine2LineLen[0].
void GetLineLenFromLineTimeAndSectionOutLineLen(MatView o, const double* t, int M, const double* iLine2LineLen,
                                                double* out) {
    for (int j = 0; j < M; ++j) {
        if (!(t[j] >= 0)) rtAssertionFailed(ZR_RT_HERE);
        NeedRowAndColumn(o);
        if (!(t[j] <= o(0, o.cols - 1))) rtAssertionFailed(ZR_RT_HERE);
        const int k = LaterSection(o, t[j]) - 1;
        double len = SectionPieceLength(o, k, t[j] - Start(o, k));
        if (k > 0) len += iLine2LineLen[k - 1];
        out[j] = len;
    }
}

void GetEverySectionLineLneOfOutLine(const emxArray_real_T* OutLinePar, emxArray_real_T* out) {
    const std::vector<double> v = GetEverySectionLineLneOfOutLine(View(OutLinePar));
    emxResize2D(out, 1, static_cast<int>(v.size()));
    std::copy(v.begin(), v.end(), out->data);
}

void GetLineLenFromLineTimeAndSectionOutLineLen(const emxArray_real_T* OutLinePar,
                                                const emxArray_real_T* fLineTimeList,
                                                const emxArray_real_T* iLine2LineLen, emxArray_real_T* out) {
    const MatView o = View(OutLinePar);
    const int M = emxNumel(fLineTimeList);
    NeedRowAndColumn(o);
    for (int j = 0; j < M; ++j) {
        // A time in 0-based section k needs k earlier lengths, so the list is tested before the
        // overload above reads it.
        const int need = LaterSection(o, fLineTimeList->data[j]) - 1;
        if (need > emxNumel(iLine2LineLen)) rtIndexError(ZR_RT_HERE, need, 1, emxNumel(iLine2LineLen), "iLine2LineLen");
    }
    std::vector<double> res(M);
    GetLineLenFromLineTimeAndSectionOutLineLen(o, fLineTimeList->data, M, iLine2LineLen->data, res.data());
    emxResize2D(out, 1, M);
    std::copy(res.begin(), res.end(), out->data);
}

namespace {

// q(tau) = p(tau + E) for the six coefficients c, in place.
void ShiftQuintic(double* c, double E) {
    const double E2 = E * E, E3 = std::pow(E, 3), E4 = std::pow(E, 4), E5 = std::pow(E, 5);
    // The old values are saved because later lines need them after c is overwritten. For 0.1 t^2
    // and E = 1 the result is 0.1 t^2 + 0.2 t + 0.1.
    const double c1 = c[0], c2 = c[1], c3 = c[2], c4 = c[3], c5 = c[4], c6 = c[5];
    c[1] = 5 * c1 * E + c2;
    c[2] = 10 * c1 * E2 + 4 * c2 * E + c3;
    c[3] = 10 * c1 * E3 + 6 * c2 * E2 + 3 * c3 * E + c4;
    c[4] = 5 * c1 * E4 + 4 * c2 * E3 + 3 * c3 * E2 + 2 * c4 * E + c5;
    c[5] = c1 * E5 + c2 * E4 + c3 * E3 + c4 * E2 + c5 * E + c6;
}

void RemoveColumn(emxArray_real_T* o, int k) {
    const int R = o->size[0], N = o->size[1];
    for (int c = k; c + 1 < N; ++c)
        for (int r = 0; r < R; ++r) o->data[r + static_cast<size_t>(R) * c] = o->data[r + static_cast<size_t>(R) * (c + 1)];
    emxResize2D(o, R, N - 1);
}

}  // namespace

void OutLineTurnTailMove(emxArray_real_T* o) {
    const int R = o->size[0], M = o->size[1];
    const int D = (R - 1) / 6;
    // The copy is needed because column i is filled from column M - 1 - i, which may already be
    // overwritten. Ends 1, 3, 7 have durations 1, 2, 4, so dif is 4, 2, 1 and the new ends are 4,
    // 6, 7.
    std::vector<double> dif(M), src(o->data, o->data + static_cast<size_t>(R) * M);
    for (int i = 0; i < M; ++i) dif[M - 1 - i] = src[static_cast<size_t>(R) * i] - (i ? src[static_cast<size_t>(R) * (i - 1)] : 0.0);
    double sum = 0.0;
    for (int i = 0; i < M; ++i) {
        double* col = o->data + static_cast<size_t>(R) * i;
        const double* from = src.data() + static_cast<size_t>(R) * (M - 1 - i);
        for (int r = 1; r < R; ++r) col[r] = from[r];
        sum += dif[i];
        col[0] = sum;
        const double T = dif[i], T2 = T * T, T3 = std::pow(T, 3), T4 = std::pow(T, 4), T5 = std::pow(T, 5);
        for (int d = 0; d < D; ++d) {
            double* c = col + 1 + 6 * d;
            const double c1 = c[0], c2 = c[1], c3 = c[2], c4 = c[3], c5 = c[4], c6 = c[5];
            // Each polynomial p becomes p(T - tau), which flips the leading sign of odd powers.
            // For 0.1 t^2 and T = 4 that is 0.1 tau^2 - 0.8 tau + 1.6.
            c[0] = -c1;
            c[1] = 5 * c1 * T + c2;
            c[2] = -10 * c1 * T2 - 4 * c2 * T - c3;
            c[3] = 10 * c1 * T3 + 6 * c2 * T2 + 3 * c3 * T + c4;
            c[4] = -5 * c1 * T4 - 4 * c2 * T3 - 3 * c3 * T2 - 2 * c4 * T - c5;
            c[5] = c1 * T5 + c2 * T4 + c3 * T3 + c4 * T2 + c5 * T + c6;
        }
    }
}

// Cuts out the stretch from ta to tb and restarts line time at 0; if ta > tb the piece is turned
// round. Ends 1, 3, 4 cut from 0.5 to 3.5 become 0.5, 2.5, 3.
void GetSectionLineOfOutLine(MatView o, double ta, double tb, emxArray_real_T* Out) {
    if (o.rows < 1) rtIndexError(ZR_RT_HERE, 1, 1, o.rows, "OutLinePar");
    const int N = o.cols, R = o.rows;
    std::vector<double> all(N + 1, 0.0);
    for (int k = 0; k < N; ++k) all[k + 1] = o(0, k);
    bool reverse = false;
    if (!(ta <= tb)) {
        std::swap(ta, tb);
        reverse = true;
    }
    const int fa = static_cast<int>(FastLocationFromIncValList(all.data(), N + 1, ta));
    const int fb = static_cast<int>(FastLocationFromIncValList(all.data(), N + 1, tb));
    int h = std::min(N, fa);
    const double E = h > 1 ? ta - o(0, h - 2) : ta;
    h = std::max(h, 1);
    const int g = std::min(N, fb);
    if (g < h) rtIndexError(ZR_RT_HERE, h, 1, g, "OutLinePar");
    const int cols = g - h + 1;
    emxResize2D(Out, R, cols);
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < R; ++r) Out->data[r + static_cast<size_t>(R) * c] = o(r, h - 1 + c);
    Out->data[static_cast<size_t>(R) * (cols - 1)] = tb;
    const int D = (R - 1) / 6;
    // Only the first column gets a new start, so only its polynomials shift; later columns count
    // from their own section starts.
    for (int d = 0; d < D; ++d) ShiftQuintic(Out->data + 1 + 6 * d, E);
    for (int c = 0; c < cols; ++c) Out->data[static_cast<size_t>(R) * c] -= ta;
    if (reverse) OutLineTurnTailMove(Out);
    // A tb on an inner end also selects the section starting there, which is left with zero
    // length. After a turn that section comes first, with end 0, so both sides are tested. A lone
    // column stays, even when ta equals tb.
    if (Out->size[1] > 1) {
        if (Out->data[0] == 0.0) RemoveColumn(Out, 0);
        const int n = Out->size[1];
        if (n >= 2 && Out->data[static_cast<size_t>(R) * (n - 2)] == Out->data[static_cast<size_t>(R) * (n - 1)])
            RemoveColumn(Out, n - 1);
    }
}

void GetSectionDemOutLine(MatView o, const int* SelectIndexList, int K, emxArray_real_T* y) {
    if (o.rows < 1) rtIndexError(ZR_RT_HERE, 1, 1, o.rows, "OutLinePar");
    const int D = (o.rows - 1) / 6;
    // Checked before y is resized, so a bad index leaves it untouched. Indices count from 1 and
    // may repeat or change the order: {3, 1} takes rows 13 to 18, then 1 to 6.
    for (int i = 0; i < K; ++i)
        if (SelectIndexList[i] < 1 || SelectIndexList[i] > D)
            rtIndexError(ZR_RT_HERE, SelectIndexList[i], 1, D, "OutLinePar");
    const int R = 1 + 6 * K;
    emxResize2D(y, R, o.cols);
    for (int c = 0; c < o.cols; ++c) {
        y->data[static_cast<size_t>(R) * c] = o(0, c);
        for (int i = 0; i < K; ++i)
            for (int q = 0; q < 6; ++q)
                y->data[1 + 6 * i + q + static_cast<size_t>(R) * c] = o(1 + 6 * (SelectIndexList[i] - 1) + q, c);
    }
}

// Trims the list to the stretch between positions pa and pb. A column holds a duration and four
// cubic coefficients, the last being the position at its start, which the location search reads.
void GetSectionParListFromPos(ArcInterSpaceFrom3PointStackData* SD, std::vector<double>* ParList, double pa,
                              double pb) {
    std::vector<double>& list = *ParList;
    const int M = static_cast<int>(list.size() / 5);
    const double* d = list.data();
    const int ia = static_cast<int>(FastLocationFromIncValListStrided(d + 4, M, 5, pa));
    const int ib = static_cast<int>(FastLocationFromIncValListStrided(d + 4, M, 5, pb));
    if (!(ia > 0)) rtAssertionFailed(ZR_RT_HERE);
    if (!(ib > 0)) rtAssertionFailed(ZR_RT_HERE);
    double ua = GetVelAndAccFromLineParAndPosList(SD, d + 5 * (ia - 1), 5, pa).t;
    // A start time down to -1e-6 counts as rounding and becomes 0. At the other end, up to 0.001
    // past the duration is accepted and cut back to it.
    if (!(ua > -1e-6)) rtAssertionFailed(ZR_RT_HERE);
    ua = std::max(ua, 0.0);
    double ub = GetVelAndAccFromLineParAndPosList(SD, d + 5 * (ib - 1), 5, pb).t;
    const double Tb = d[5 * (ib - 1)];
    if (!(ub < Tb + 0.001)) rtExplicitError(ZR_RT_HERE);
    if (ub > Tb) ub = Tb;
    if (ib < ia) rtIndexError(ZR_RT_HERE, ia, 1, ib, "ParList");
    list.erase(list.begin() + 5 * ib, list.end());
    list.erase(list.begin(), list.begin() + 5 * (ia - 1));
    double* c = list.data();
    // With a single column left, this and the last line change the same entry, so this one must
    // come first: ub = 3 and ua = 1 leave a duration of 2.
    c[5 * (ib - ia)] = ub;
    double shifted[4];
    PolyTimeBasis(c + 1, 4, ua, shifted);
    for (int r = 0; r < 4; ++r) c[1 + r] = shifted[r];
    c[0] -= ua;
}

void GetSectionParListFromPos(ArcInterSpaceFrom3PointStackData* SD, emxArray_real_T* ParList, double pa, double pb) {
    std::vector<double> list(ParList->data, ParList->data + 5 * static_cast<size_t>(ParList->size[1]));
    // The cut works on a copy, so a raised error leaves ParList as it was.
    GetSectionParListFromPos(SD, &list, pa, pb);
    emxResize2D(ParList, 5, static_cast<int>(list.size() / 5));
    std::copy(list.begin(), list.end(), ParList->data);
}
