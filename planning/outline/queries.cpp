/*
 * Samples, measures and joins outline matrices, reading each section's polynomial in the line time
 * since that section's start. The samplers evaluate value and first derivative per section, and
 * the normalising step feeds on those samples to build a new outline. The extent search instead
 * solves for the zeros of the derivative. Side-by-side combination cuts both outlines at shared
 * break times, stacks the cuts and appends them through the end-to-end combination. No state is
 * kept between calls; results that may overwrite an input are built in a temporary and copied out
 * last.
 */
#include "planning/outline/queries.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>

#include "planning/core/emxhelpers.h"
#include "planning/core/emxmat.h"
#include "planning/core/rterror.h"
#include "planning/scurve/uniqinterp.h"
#include "planning/solvers/roots.h"

namespace {

// Takes section-local line time: t = 0 gives c[5], the section's start position. A time counted
// from the outline's start must first have the section start subtracted.
double QuinticPos(const double* c, double t) { return ((((c[0] * t + c[1]) * t + c[2]) * t + c[3]) * t + c[4]) * t + c[5]; }
double QuinticDir(const double* c, double t) {
    return ((((5 * c[0]) * t + 4 * c[1]) * t + 3 * c[2]) * t + 2 * c[3]) * t + c[4];
}

// The six coefficients of dimension d (0-based) in column k (0-based).
void Coeffs(MatView o, int d, int k, double* c) {
    for (int i = 0; i < 6; ++i) c[i] = o(1 + 6 * d + i, k);
}

// One zero size is enough to count as empty, so a 3 x 0 and a 0 x 4 record both do.
bool EmptyRec(const emxArray_real_T* m) { return m->size[0] == 0 || m->size[1] == 0; }

}  // namespace

// Out is row-major in use but column-major in storage: each dimension is one row, written with
// stride D.
void LineInterSpace(const double* Start, int nStart, const double* End, int nEnd, int n, emxArray_real_T* Out) {
    if (n < 0) rtNegativeSizeError(ZR_RT_HERE, n);
    if (nEnd < nStart) rtIndexError(ZR_RT_HERE, nEnd + 1, 1, nEnd, "EndPos");
    const int D = nStart;
    emxResize2D(Out, D, n);
    const double half = 8.988465674311579e307;
    for (int i = 0; i < D; ++i) {
        double* row = Out->data + i;  // stride D
        const double a = Start[i], b = End[i];
        if (n == 0) continue;
        if (n == 1) {
            row[0] = b;
            continue;
        }
        // Both ends are stored directly, since a + k * d could miss End by rounding. The loops
        // below therefore fill only k = 1 ... n - 2.
        row[0] = a;
        row[static_cast<size_t>(D) * (n - 1)] = b;
        const double m = n - 1;
        // For a = -b the factor (2k - n + 1) / m changes sign under k -> n - 1 - k, so mirrored
        // points are exact opposites. With b = 2 and n = 5 the factors -0.5, 0, 0.5 give -1, 0, 1
        // between the ends. The explicit middle 0 also replaces the -0 that a negative b would
        // produce.
        if (a == -b && n >= 3) {
            for (int k = 1; k <= n - 2; ++k) row[static_cast<size_t>(D) * k] = (2.0 * k - n + 1) / m * b;
            if (n % 2 == 1) row[static_cast<size_t>(D) * (n / 2)] = 0.0;
        } else if ((a < 0) != (b < 0) && (std::fabs(a) > half || std::fabs(b) > half)) {
            for (int k = 1; k <= n - 2; ++k) row[static_cast<size_t>(D) * k] = a + k * (b / m) - k * (a / m);
        } else {
            const double d = (b - a) / m;
            for (int k = 1; k <= n - 2; ++k) row[static_cast<size_t>(D) * k] = a + k * d;
        }
    }
}

void CopyMatrixColumns(const emxArray_real_T* A, const emxArray_real_T* B, emxArray_real_T* C) {
    const bool ea = EmptyRec(A), eb = EmptyRec(B);
    // The row count comes from the first non-empty operand; only when both are empty does the
    // larger row count stand. Two non-empty operands must agree in rows.
    const int r = !ea ? A->size[0] : (!eb ? B->size[0] : std::max(A->size[0], B->size[0]));
    if (!ea && !eb && A->size[0] != B->size[0]) rtConcatenationError(ZR_RT_HERE);
    // An empty operand adds no columns unless the result has no rows: 0 x 4 beside 3 x 2 gives 3 x
    // 2, while 0 x 3 beside 0 x 2 gives 0 x 5.
    const int ca = (!ea || r == 0) ? A->size[1] : 0;
    const int cb = (!eb || r == 0) ? B->size[1] : 0;
    EmxMat tmp(r, ca + cb);  // A or B may be C itself
    const size_t na = static_cast<size_t>(r) * ca, nb = static_cast<size_t>(r) * cb;
    std::copy(A->data, A->data + na, tmp.data());
    std::copy(B->data, B->data + nb, tmp.data() + na);
    EmxCopy(tmp.rec(), C);
}

// Runs in two passes: the first counts samples, the second writes them in rising section order
// with c as the shared write position. A boundary between sections is sampled once, as the start
// of the later section, so its direction is the later section's.
void GetAllOutLineMoveDirection(MatView o, int InsertNum, double MinLineTimeStep, OutLineSamples* out) {
    const int D = OutLineDims(o.rows);
    const int N = o.cols;
    // The inner samples of section k: InsertNum, fewer where the step would
    // fall below MinLineTimeStep.
    auto inner = [&](int k, double* step) {
        const double S = k ? o(0, k - 1) : 0.0, L = o(0, k) - S;
        double Num = InsertNum + 1.0;
        double Step = L / Num;
        // Example: a section of length 1 with InsertNum = 6 has step 1/7. A minimum of 0.3 exceeds
        // that, so Num = round(3.33) = 3, the step becomes 1/3 and 2 inner samples remain. The
        // lower limit of 1 gives a very short section no inner samples instead of dividing by
        // zero.
        if (MinLineTimeStep > Step) {
            Num = std::max(1.0, std::round(L / MinLineTimeStep));
            Step = L / Num;
        }
        *step = Step;
        return std::trunc(Num - 1);
    };
    // The samples are counted before any storage is taken: a large InsertNum
    // that the minimum step thins out costs only what is sampled, and a count
    // beyond the int sizes of the sample records is refused instead of
    // allocated.
    if (InsertNum < 0) rtNegativeSizeError(ZR_RT_HERE, InsertNum);
    // Starts with the N section starts plus the outline's end. The sum is a double so that it
    // cannot wrap around before the limit is checked.
    double total = N + 1.0;
    if (InsertNum != 0)
        for (int k = 0; k < N; ++k) {
            double step;
            total += inner(k, &step);
        }
    if (total * (D > 0 ? D : 1) > INT_MAX)
        rtRefusedErrorF(ZR_RT_HERE,
                        "Outline sampling refused: %.0f samples of %d coordinates (%d per section) exceed the %d values "
                        "a sample list holds.",
                        total, D, InsertNum, INT_MAX);
    // The fill below calls the same inner with the same arguments, so it writes exactly this many
    // samples. A change to the sample count in one pass must be made in both.
    const size_t cap = static_cast<size_t>(total);
    out->D = D;
    out->DirList.assign(cap * D, 0.0);
    out->PosList.assign(cap * D, 0.0);
    out->OutLineTimes.assign(cap, 0.0);
    out->OrgPosPointIndex.assign(N + 1, 0);
    size_t c = 0;
    double cf[6];
    // Writes one sample at index c and advances c. k is the 0-based section, tau the local time to
    // evaluate, t the outline line time to record.
    auto sample = [&](int k, double tau, double t) {
        out->OutLineTimes[c] = t;
        for (int d = 0; d < D; ++d) {
            Coeffs(o, d, k, cf);
            out->PosList[c * D + d] = QuinticPos(cf, tau);
            out->DirList[c * D + d] = QuinticDir(cf, tau);
        }
        ++c;
    };
    for (int k = 0; k < N; ++k) {
        const double S = k ? o(0, k - 1) : 0.0;
        // At local time 0 the polynomial and its derivative reduce to c6 and c5, so the start
        // sample is read straight from the matrix.
        out->OutLineTimes[c] = S;
        for (int d = 0; d < D; ++d) {
            out->DirList[c * D + d] = o(1 + 6 * d + 4, k);
            out->PosList[c * D + d] = o(1 + 6 * d + 5, k);
        }
        out->OrgPosPointIndex[k] = static_cast<int>(c);
        ++c;
        if (InsertNum != 0) {
            double Step;
            const double last = inner(k, &Step);
            for (int m = 1; m <= last; ++m) sample(k, m * Step, S + m * Step);
        }
    }
    // Without a section there is no end to sample, and the reads of column N - 1 below would fall
    // outside the matrix.
    if (N < 1) rtIndexError(ZR_RT_HERE, 0, 1, N, "OutLinePar");
    const double tauEnd = N == 1 ? o(0, 0) : o(0, N - 1) - o(0, N - 2);
    out->OrgPosPointIndex[N] = static_cast<int>(c);
    // The end belongs to no later section, so the last one is evaluated at its full length. The
    // recorded time is the stored end itself, not a sum of steps.
    sample(N - 1, tauEnd, o(0, N - 1));
    out->P = static_cast<int>(c);
    out->DirList.resize(c * D);
    out->PosList.resize(c * D);
    out->OutLineTimes.resize(c);
}

void NormOutLine(ArcInterSpaceFrom3PointStackData* SD, emxArray_real_T* OutLinePar) {
    OutLineSamples s;
    // A minimum step of 0 never thins the samples, so N sections give 7N + 1 of them: 15 for two
    // sections.
    GetAllOutLineMoveDirection(View(OutLinePar), 6, 0.0, &s);
    if (s.D != 3) rtSizeMismatch(ZR_RT_HERE, 1, 3, s.D);
    EmxMat vec(3, s.P);
    for (int j = 0; j < s.P; ++j) {
        const double* p = &s.PosList[static_cast<size_t>(3) * j];
        const double len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        for (int i = 0; i < 3; ++i) vec(i, j) = p[i] / len;
    }
    // The new outline is built apart from OutLinePar, which is overwritten only after every step
    // that can fail has returned.
    EmxMat res;
    NextProcessPosList(SD, vec.rec(), s.OutLineTimes.data(), s.P, res.rec());
    EmxCopy(res.rec(), OutLinePar);
}

// The bounds are first taken per unit of line time. By the chain rule a constant line speed s
// multiplies velocity by s, acceleration by s^2 and jerk by s^3. Limits already scaled must not be
// scaled again.
void GetAxisVelAccJerkFromOutLineAndTargetLineSpeed(MatView OutLinePar, double LineSpeed, DimIndexList idx,
                                                    SectionBounds* out) {
    GetUniqMovementParameterFromOutLinePar(OutLinePar, idx, out);
    const double s2 = LineSpeed * LineSpeed, s3 = std::pow(LineSpeed, 3.0);
    for (double& v : out->vel) v *= LineSpeed;
    for (double& a : out->acc) a *= s2;
    for (double& j : out->jert) j *= s3;
    out->topCombineVel.clear();
}

// A polynomial on a closed interval has its extremes at a zero of the derivative or at an end, so
// comparing those few candidates is enough. For p = -t^2 + t on a section of length 1 the
// candidates are 0.5, 0 and 1 with values 0.25, 0 and 0: the maximum lies at 0.5, the minimum at
// 0. An outline without sections keeps the infinite starting values.
void GetMinAndMaxPosFromOutLineInformation(ArcInterSpaceFrom3PointStackData* SD, MatView o, OutLineExtents* out) {
    const int D = OutLineDims(o.rows);
    const double inf = std::numeric_limits<double>::infinity();
    out->minPos.assign(D, inf);
    out->maxPos.assign(D, -inf);
    out->minTime.assign(D, 0.0);
    out->maxTime.assign(D, 0.0);
    double cf[6], treal[6], pos[6];
    creal_T roots[4];
    for (int k = 0; k < o.cols; ++k) {
        const double S = k ? o(0, k - 1) : 0.0, L = o(0, k) - S;
        for (int d = 0; d < D; ++d) {
            Coeffs(o, d, k, cf);
            const double der[5] = {5 * cf[0], 4 * cf[1], 3 * cf[2], 2 * cf[3], cf[4]};
            my_roots(SD, der, roots);
            int n = 0;
            for (const creal_T& r : roots) {
                const double ai = std::fabs(r.im);
                // The relative test accepts a small imaginary part on a large root; the absolute
                // one covers roots near zero, where the quotient is large or NaN.
                const bool real = ai / std::fabs(r.re) < 1e-10 || ai < 1e-10;
                if (real && 0 < r.re && r.re < L) treal[n++] = r.re;
            }
            // The ends follow the turning points, and the comparisons below are strict, so this
            // order decides ties. Four roots and two ends just fill treal.
            treal[n++] = 0.0;
            treal[n++] = L;
            int iMax = -1, iMin = -1;
            for (int i = 0; i < n; ++i) {
                pos[i] = QuinticPos(cf, treal[i]);
                if (std::isnan(pos[i])) continue;
                if (iMax < 0 || pos[i] > pos[iMax]) iMax = i;
                if (iMin < 0 || pos[i] < pos[iMin]) iMin = i;
            }
            // Every candidate was NaN, so there is no index to read for this dimension.
            if (iMax < 0) continue;
            if (pos[iMax] > out->maxPos[d]) {
                out->maxPos[d] = pos[iMax];
                out->maxTime[d] = S + treal[iMax];
            }
            if (pos[iMin] < out->minPos[d]) {
                out->minPos[d] = pos[iMin];
                out->minTime[d] = S + treal[iMin];
            }
        }
    }
}

// The end-to-end checks run in order: an empty first outline is reported before an empty second,
// and both before a gap. A differing number of dimensions raises an error instead of returning a
// code.
int CombineOutLine(MatView a, MatView b, emxArray_real_T* Out) {
    if (a.rows < 1 || a.cols < 1) rtIndexError(ZR_RT_HERE, 1, 1, 0, "OutLinePar1");
    if (b.rows < 1 || b.cols < 1) rtIndexError(ZR_RT_HERE, 1, 1, 0, "OutLinePar2");
    const double T1 = a(0, a.cols - 1), T2 = b(0, b.cols - 1);
    int code = kCombined;
    if (T1 == 0) code = kCombineFirstEmpty;
    else if (T2 == 0) code = kCombineSecondEmpty;
    if (code == kCombined) {
        const std::vector<double> pe = GetPositionFromLenPos(a, T1);
        const std::vector<double> ps = GetPositionFromLenPos(b, 0.0);
        if (pe.size() != ps.size())
            rtSizeMismatch(ZR_RT_HERE, 1, static_cast<int>(pe.size()), static_cast<int>(ps.size()));
        double s = 0;
        for (size_t i = 0; i < pe.size(); ++i) s += (pe[i] - ps[i]) * (pe[i] - ps[i]);
        // The gap is the Euclidean distance over all dimensions together, not a limit per axis.
        if (std::sqrt(s) > 1e-5) code = kCombineGap;
    }
    if (code != kCombined) {
        // A caller that passes a view of Out as an input loses that outline on a refusal as well.
        emxResize2D(Out, 0, 0);
        return code;
    }
    if (a.rows != b.rows) rtConcatenationError(ZR_RT_HERE);
    const int R = a.rows;
    EmxMat res(R, a.cols + b.cols);  // the inputs may view Out
    for (int k = 0; k < a.cols; ++k)
        for (int r = 0; r < R; ++r) res(r, k) = a(r, k);
    for (int k = 0; k < b.cols; ++k) {
        for (int r = 0; r < R; ++r) res(r, a.cols + k) = b(r, k);
        // Only row 1 moves, because the coefficients use section-local time: after a first outline
        // ending at 3, ends 1 and 2 become 4 and 5.
        res(0, a.cols + k) += T1;
    }
    EmxCopy(res.rec(), Out);
    return kCombined;
}

void CombineOutLineInDimension(MatView a, MatView b, emxArray_real_T* Out) {
    if (a.rows < 1 || a.cols < 1) rtIndexError(ZR_RT_HERE, 1, 1, 0, "OutLinePar1");
    if (b.rows < 1 || b.cols < 1) rtIndexError(ZR_RT_HERE, 1, 1, 0, "OutLinePar2");
    // The totals are compared exactly, without a tolerance; the negated form also rejects NaN.
    if (!(a(0, a.cols - 1) == b(0, b.cols - 1))) rtAssertionFailed(ZR_RT_HERE);
    std::vector<double> times;
    for (int k = 0; k < a.cols; ++k) times.push_back(a(0, k));
    for (int k = 0; k < b.cols; ++k) times.push_back(b(0, k));
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    // Row 1 holds only section ends, so the start 0 is added. Ends {1, 3} and {2, 3} give the
    // breaks 0, 1, 2, 3 and thus three intervals.
    times.insert(times.begin(), 0.0);
    EmxMat result, s1, s2, piece, next;
    for (size_t k = 0; k + 1 < times.size(); ++k) {
        GetSectionLineOfOutLine(a, times[k], times[k + 1], s1.rec());
        GetSectionLineOfOutLine(b, times[k], times[k + 1], s2.rec());
        if (s1.cols() != s2.cols()) rtSizeMismatch(ZR_RT_HERE, 2, s1.cols(), s2.cols());
        // The second cut's time row is left out, since both cuts span the same interval. Outlines
        // of 7 and 13 rows stack to 19.
        const int r1 = s1.rows(), r2 = s2.rows() - 1;
        piece.Resize(r1 + r2, s1.cols());
        for (int c = 0; c < s1.cols(); ++c) {
            for (int r = 0; r < r1; ++r) piece(r, c) = s1(r, c);
            for (int r = 0; r < r2; ++r) piece(r1 + r, c) = s2(1 + r, c);
        }
        // The first piece becomes the result directly, as joining it to an empty matrix would
        // fail. Later pieces start at line time 0 and are shifted into place by the join.
        if (k == 0) {
            piece.Swap(result);
            continue;
        }
        // A refused step would leave an empty outline behind a valid-looking
        // result: an input that jumps at a break time is reported instead.
        if (CombineOutLine(View(result.rec()), View(piece.rec()), next.rec()) != kCombined) rtExplicitError(ZR_RT_HERE);
        next.Swap(result);
    }
    // Out is written only here, so a or b may view it while the pieces are being cut.
    EmxCopy(result.rec(), Out);
}
