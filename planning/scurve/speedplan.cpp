/*
 * Turns an outline and a request's limits into a speed plan, a list of cubic pieces giving line
 * position over time. Both planning entry points scale copies of their input by one length factor,
 * derive the bounds of the sections and from them the top line speeds. A single section with rest
 * at both ends is then solved as one move; otherwise the key sections are merged into fewer,
 * slower ones and planned together. The factor is divided out again when the plan is written.
 * GetMovementParameterFromTime goes the other way and evaluates a plan together with its outline
 * at given times.
 */
#include "planning/scurve/speedplan.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "planning/core/emxhelpers.h"
#include "planning/core/rterror.h"
#include "planning/scurve/nanmin.h"
#include "planning/scurve/lineplanner.h"
#include "planning/scurve/relativemove.h"
#include "planning/solvers/location.h"

namespace {

// Each column becomes [end time, 0, 0, c3, c2, c1, c0], a quintic whose two highest terms are
// zero. Time was never scaled, so only the coefficients are divided: with NormScale 0.5 a cruise
// speed of 2 is written as 4. The first value of each row must already be a running end time, not
// a duration.
void WriteMainLine(const std::vector<double>& rows5, double NormScale, emxArray_real_T* MainLinePar) {
    const int n = static_cast<int>(rows5.size() / 5);
    emxResize2D(MainLinePar, 7, n);
    for (int k = 0; k < n; ++k) {
        double* col = MainLinePar->data + 7 * static_cast<size_t>(k);
        col[0] = rows5[5 * k];
        col[1] = col[2] = 0.0;
        for (int r = 0; r < 4; ++r) col[3 + r] = rows5[5 * k + 1 + r] / NormScale;
    }
}

}  // namespace

// Walks the keys in pairs and cuts where the speed changes; a merged section takes the lowest
// limits of its members. Speeds {5, 5, 2, 4, 6} with keys {1, 3, 5} are cut before sections 3 and
// 5 and give {5, 2, 6}. Keys must ascend: next then lies beyond V, so no merged section is empty.
void MergeSectionsBetweenKeys(const std::vector<double>& keys, const std::vector<double>& vel,
                              const std::vector<double>& acc, const std::vector<double>& jert,
                              const std::vector<double>& AllUniqToptPosList, MergedSections* out) {
    const int K = static_cast<int>(keys.size()), nSeg = static_cast<int>(vel.size());
    if (K < 1) rtIndexError(ZR_RT_HERE, 1, 1, 0, "UseCombineMaxVelIndexList");
    out->vel.clear();
    out->acc.clear();
    out->jert.clear();
    // Positions start with the 0 of the line, so pos ends up one entry longer than the limit
    // lists.
    out->pos.assign(1, 0.0);
    int V = 1;
    auto close = [&](int next) {  // merged section V .. next - 1
        out->vel.push_back(MinSkipNaN(&vel[V - 1], next - V));
        out->acc.push_back(MinSkipNaN(&acc[V - 1], next - V));
        out->jert.push_back(MinSkipNaN(&jert[V - 1], next - V));
        V = next;
    };
    for (int k = 0; k + 1 < K; ++k) {
        const int a = static_cast<int>(keys[k]), bb = static_cast<int>(keys[k + 1]);
        if (a < 1 || a > nSeg) rtIndexError(ZR_RT_HERE, a, 1, nSeg, "secLineCombineMaxVel");
        if (bb < 1 || bb > nSeg) rtIndexError(ZR_RT_HERE, bb, 1, nSeg, "secLineCombineMaxVel");
        const double va = vel[a - 1], vb = vel[bb - 1];
        // Keys of equal speed make no cut; their sections stay in the open merged section.
        if (va == vb) continue;
        int next = -1;
        // On a falling pair the cut comes before the first section slower than va, on a rising
        // pair before the first one that reaches vb. The slow stretch therefore never extends into
        // the fast side's minimum.
        for (int i = a + 1; i < bb && next < 0; ++i) {
            const double vi = vel[i - 1];
            if ((va > vb && vi < va) || (va < vb && vi >= vb)) next = i;
        }
        if (next < 0) next = bb > a + 1 ? bb : a + 1;
        close(next);
        // Section i starts at entry i - 1 of the position list, so the list needs one value more
        // than there are sections.
        out->pos.push_back(AllUniqToptPosList[next - 1]);
    }
    close(nSeg + 1);
    out->pos.push_back(AllUniqToptPosList[nSeg]);
}

void PlaningSpeedParameter(ArcInterSpaceFrom3PointStackData* SD, const SectionBounds& b, const PlanRequest& req,
                           const std::vector<double>& AllUniqToptPosList, DimIndexList idx,
                           const UserLimitTables* user, double NormScale, emxArray_real_T* MainLinePar) {
    TopLineSpeeds top;
    const RequestLimits lim{req.axisV, req.axisA, req.axisJ, req.nAxis, req.combV, req.combA, req.combJ};
    PlanTopLineSpeedOfInterp2(b, lim, idx, req.beCombineVelMeanOutLineLineTimeSpeed, user, &top);
    // Two boundaries mean one section. With rest at both ends it needs neither keys nor merging.
    if (AllUniqToptPosList.size() == 2 && req.startMaxLineVel == 0 && req.endMaxLineVel == 0) {
        if (top.vel.empty()) rtIndexError(ZR_RT_HERE, 1, 1, 0, "secLineCombineMaxVel");
        // A NaN top value sets no limit, leaving the request's line limit; otherwise the smaller
        // of the two counts.
        const double J = std::isnan(top.jert[0]) ? req.lineMaxJerk : std::min(req.lineMaxJerk, top.jert[0]);
        const double A = std::isnan(top.acc[0]) ? req.lineMaxAcc : std::min(req.lineMaxAcc, top.acc[0]);
        double allP[35], status[28];
        int pSize[2], sSize[2];
        Move2Target2PointOfPosAndVelAncAcc_SLine(SD, J, A, top.vel[0], 0.0, 0.0, AllUniqToptPosList[1], allP, pSize,
                                                 status, sSize);
        const int n = pSize[0];
        std::vector<double> rows5(5 * static_cast<size_t>(n));
        double sum = 0;
        for (int k = 0; k < n; ++k) {
            // allP holds n rows column by column, so value c of segment k is at k + n * c.
            // Durations are summed into end times, for example 0.5, 1, 0.5 into 0.5, 1.5, 2, while
            // the coefficients stay in each segment's local time.
            for (int c = 0; c < 5; ++c) rows5[5 * k + c] = allP[k + n * c];
            sum += rows5[5 * k];
            rows5[5 * k] = sum;
        }
        WriteMainLine(rows5, NormScale, MainLinePar);
        return;
    }
    // Reached with one section only if an end speed is not 0, which a section of zero length
    // cannot satisfy.
    if (AllUniqToptPosList.size() == 2 && !(AllUniqToptPosList[0] != AllUniqToptPosList[1]))
        rtAssertionFailed(ZR_RT_HERE);
    const std::vector<double> keys = ReduceSCurvePlainingPoints(top.vel, AllUniqToptPosList, nullptr);
    MergedSections ms;
    MergeSectionsBetweenKeys(keys, top.vel, top.acc, top.jert, AllUniqToptPosList, &ms);
    const std::vector<double>& rv = ms.vel;
    const std::vector<double>& ra = ms.acc;
    const std::vector<double>& rj = ms.jert;
    const std::vector<double>& rpos = ms.pos;
    const LineLimits ll{rv.data(), ra.data(), rj.data(), static_cast<int>(rv.size())};
    const std::vector<double> plan = PlanSCurveLineFormPossAndMaxVels_sec(
        SD, rpos, ll, req.lineMaxAcc, req.lineMaxJerk, req.startMaxLineVel, req.endMaxLineVel);
    WriteMainLine(plan, NormScale, MainLinePar);
}

// Uses the largest spread of an axis over the section start positions: 400 gives 0.25, while 50
// would give 2 and is capped at 1. The end of the last section does not count, so a single section
// has spread 0 and scale 1.
double NormScaleOfOutLine(MatView o) {
    if (o.rows < 1) rtIndexError(ZR_RT_HERE, 1, 1, o.rows, "OutLinePar");
    if (o.cols < 1 || o.rows < 7) rtEmptyMinMaxError(ZR_RT_HERE);
    double maxRange = std::numeric_limits<double>::quiet_NaN();
    // Rows 6, 12 and so on hold the constant coefficients, the axis positions at the start of each
    // section.
    for (int r = 6; r < o.rows; r += 6) {
        double lo = std::numeric_limits<double>::quiet_NaN(), hi = lo;
        for (int k = 0; k < o.cols; ++k) {
            const double v = o(r, k);
            if (std::isnan(v)) continue;
            if (std::isnan(lo) || v < lo) lo = v;
            if (std::isnan(hi) || v > hi) hi = v;
        }
        const double range = hi - lo;
        if (!std::isnan(range) && (std::isnan(maxRange) || range > maxRange)) maxRange = range;
    }
    const double s = 100.0 / maxRange;
    // An infinite or NaN quotient also fails this comparison and yields 1.
    return s < 1 ? s : 1.0;
}

namespace {

// Scaled copies of an outline, the request and the user tables.
struct Normalised {
    // view, req and user point into the vectors of this same object, so a copy of it would still
    // refer to the buffers of the source, and resizing a vector would leave its pointer dangling.
    std::vector<double> outline;
    MatView view{nullptr, 0, 0};
    std::vector<double> axisV, axisA, axisJ;
    PlanRequest req{};
    std::vector<double> tables[6];
    UserLimitTables user;
    double scale = 1.0;
};

// Line and axis lengths are both multiplied by s and time is left alone. Velocities, accelerations
// and jerks are lengths over powers of time, so their limits take the same single factor.
void Normalise(MatView o, const PlanRequest& req, const UserLimitTables* user, bool scale, Normalised* n) {
    n->scale = scale ? NormScaleOfOutLine(o) : 1.0;
    const double s = n->scale;
    n->outline.assign(o.data, o.data + static_cast<size_t>(o.rows) * o.cols);
    if (scale) {
        // Rounds up to whole blocks of six, so 13 rows give 2 blocks and pass, while 12 rows also
        // give 2 and fail.
        const int blocks = (o.rows - 1 + 5) / 6;
        if (1 + 6 * blocks != o.rows) rtIndexError(ZR_RT_HERE, 1 + 6 * blocks, 1, o.rows, "OutLinePar");
        for (int k = 0; k < o.cols; ++k) {
            double* col = n->outline.data() + static_cast<size_t>(o.rows) * k;
            col[0] *= s;
            // The scaled curve is s * y(x / s), so the coefficient of power p takes s * (1 / s)^p.
            // With s = 0.25 the constant is multiplied by 0.25, the linear term by 1 and the
            // quadratic term by 4.
            for (int b = 0; b < blocks; ++b)
                for (int m = 0; m < 6; ++m) col[1 + 6 * b + m] *= s * std::pow(1.0 / s, 5 - m);
        }
    }
    n->view = MatView{n->outline.data(), o.rows, o.cols};
    n->axisV.assign(req.axisV, req.axisV + req.nAxis);
    n->axisA.assign(req.axisA, req.axisA + req.nAxis);
    n->axisJ.assign(req.axisJ, req.axisJ + req.nAxis);
    for (std::vector<double>* v : {&n->axisV, &n->axisA, &n->axisJ})
        for (double& x : *v) x *= s;
    // The copy brings in the caller's list pointers, so they are redirected to the scaled lists
    // after it.
    n->req = req;
    n->req.axisV = n->axisV.data();
    n->req.axisA = n->axisA.data();
    n->req.axisJ = n->axisJ.data();
    for (double* x : {&n->req.combV, &n->req.combA, &n->req.combJ, &n->req.lineMaxAcc, &n->req.lineMaxJerk,
                      &n->req.startMaxLineVel, &n->req.endMaxLineVel})
        *x *= s;
    if (user) {
        const MatView* src[6] = {&user->axisV, &user->axisA, &user->axisJ, &user->combV, &user->combA, &user->combJ};
        MatView* dst[6] = {&n->user.axisV, &n->user.axisA, &n->user.axisJ, &n->user.combV, &n->user.combA,
                           &n->user.combJ};
        for (int t = 0; t < 6; ++t) {
            const size_t cnt = static_cast<size_t>(src[t]->rows) * src[t]->cols;
            n->tables[t].assign(src[t]->data, src[t]->data + cnt);
            // A NaN entry stays NaN when scaled and so keeps its meaning of no limit here.
            for (double& x : n->tables[t]) x *= s;
            *dst[t] = MatView{n->tables[t].data(), src[t]->rows, src[t]->cols};
        }
    }
}

// A null out means the caller does not want this table.
void StoreBounds(const std::vector<double>& v, int rows, int cols, emxArray_real_T* out) {
    if (!out) return;
    emxResize2D(out, rows, cols);
    std::copy(v.begin(), v.end(), out->data);
}

void PlanNormalised(ArcInterSpaceFrom3PointStackData* SD, const Normalised& n, DimIndexList idx, bool withUser,
                    emxArray_real_T* MainLinePar, emxArray_real_T* secUniqVel, emxArray_real_T* secUniqAcc,
                    emxArray_real_T* secUniqJert) {
    SectionBounds b;
    GetUniqMovementParameterFromOutLinePar(n.view, idx, &b);
    // These are the bounds of the scaled outline: against the unscaled one, velocities are equal,
    // accelerations are larger by 1 / s and jerks by 1 / s^2.
    StoreBounds(b.vel, b.nDem, b.nSeg, secUniqVel);
    StoreBounds(b.acc, b.nDem, b.nSeg, secUniqAcc);
    StoreBounds(b.jert, b.nDem, b.nSeg, secUniqJert);
    // Puts the line start before the section ends, so ends {2, 5} become the boundaries {0, 2, 5}.
    std::vector<double> all(n.view.cols + 1, 0.0);
    for (int k = 0; k < n.view.cols; ++k) all[k + 1] = n.view(0, k);
    PlaningSpeedParameter(SD, b, n.req, all, idx, withUser ? &n.user : nullptr, n.scale, MainLinePar);
}

}  // namespace

void PlaningInterpolationSLine(ArcInterSpaceFrom3PointStackData* SD, const PlanRequest& req,
                               const emxArray_real_T* OutLinePar, DimIndexList idx, emxArray_real_T* MainLinePar,
                               emxArray_real_T* secUniqVel, emxArray_real_T* secUniqAcc, emxArray_real_T* secUniqJert) {
    Normalised n;
    Normalise(View(OutLinePar), req, nullptr, true, &n);
    PlanNormalised(SD, n, idx, false, MainLinePar, secUniqVel, secUniqAcc, secUniqJert);
}

// Checks the table shapes before anything is copied or scaled. An nVersion of 0 plans in the
// original lengths, with scale 1.
void PlaningInterpolationSLineWithUserDefineMotionParameter(
    ArcInterSpaceFrom3PointStackData* SD, const PlanRequest& req, const emxArray_real_T* OutLinePar,
    DimIndexList idx, const UserLimitTables& user, int nVersion, emxArray_real_T* MainLinePar,
    emxArray_real_T* secUniqVel, emxArray_real_T* secUniqAcc, emxArray_real_T* secUniqJert) {
    const MatView o = View(OutLinePar);
    const int nSeg = o.cols, nDem = req.nAxis;
    if (!(idx.count > 0 || req.beCombineVelMeanOutLineLineTimeSpeed == 1)) rtAssertionFailed(ZR_RT_HERE);
    // An axis table is either empty or has exactly one row per axis and one column per section.
    for (const MatView* t : {&user.axisV, &user.axisA, &user.axisJ})
        if (t->rows > 0 && t->cols > 0 && (t->cols != nSeg || t->rows != nDem)) rtAssertionFailed(ZR_RT_HERE);
    for (const MatView* t : {&user.combV, &user.combA, &user.combJ})
        if (t->cols > 0 && t->cols != nSeg) rtAssertionFailed(ZR_RT_HERE);
    Normalised n;
    Normalise(o, req, &user, nVersion != 0, &n);
    PlanNormalised(SD, n, idx, true, MainLinePar, secUniqVel, secUniqAcc, secUniqJert);
}

// Looks up the plan piece for each time, takes the line position and its derivatives from it, then
// looks up the outline section at that position and combines both by the chain rule.
void GetMovementParameterFromTime(MatView o, MatView m, const double* times, int n, MovementParameters* out) {
    if (n < 1) rtExplicitError(ZR_RT_HERE);
    if (m.rows < 1 || m.cols < 1) rtIndexError(ZR_RT_HERE, 1, 1, 0, "MainLinePar");
    const double tEnd = m(0, m.cols - 1);
    // Written as a negated range test so that a NaN time fails too.
    for (int j = 0; j < n; ++j)
        if (!(times[j] >= 0 && times[j] <= tEnd + 1e-5)) rtExplicitError(ZR_RT_HERE);
    if (o.rows - 1 < 0) rtNegativeSizeError(ZR_RT_HERE, o.rows - 1);
    const int nAxis = OutLineDims(o.rows);
    if (m.rows < 2) rtSizeMismatch(ZR_RT_HERE, 1, 1, 0);
    if (o.cols < 1) rtIndexError(ZR_RT_HERE, 1, 1, 0, "OutLinePar");
    out->nAxis = nAxis;
    out->n = n;
    for (std::vector<double>* v : {&out->axisVel, &out->axisAcc, &out->axisJerk})
        v->assign(static_cast<size_t>(nAxis) * n, 0.0);
    for (std::vector<double>* v : {&out->combineVel, &out->combineAcc, &out->combineJerk, &out->lineVel, &out->lineAcc})
        v->assign(n, 0.0);
    const int nc = m.rows - 1;  // coefficients of the line time polynomial
    for (int j = 0; j < n; ++j) {
        const double T = times[j];
        // The minimum keeps a time slightly past the last end, which the check above admits, in
        // the last piece.
        const int col = std::min(m.cols, static_cast<int>(FastLocationFromIncValListStrided(m.data, m.cols, m.rows, T)) + 1);
        const double dt = T - (col > 1 ? m(0, col - 2) : 0.0);
        const double* c = &m.data[1 + static_cast<size_t>(m.rows) * (col - 1)];
        // Value and the first three derivatives by Horner's scheme; a
        // derivative of a list shorter than its order is 0.
        double L = 0, L1 = 0, L2 = 0, L3 = 0;
        // For t^2 + 2 t + 3 at dt = 2 this gives L = 11, L1 = 6, L2 = 2 and L3 = 0.
        for (int i = 0; i < nc; ++i) {
            const int p = nc - 1 - i;  // power of coefficient i
            L = L * dt + c[i];
            if (p >= 1) L1 = L1 * dt + c[i] * p;
            if (p >= 2) L2 = L2 * dt + c[i] * p * (p - 1);
            if (p >= 3) L3 = L3 * dt + c[i] * p * (p - 1) * (p - 2);
        }
        const int s = std::min(o.cols, static_cast<int>(FastLocationFromIncValListStrided(o.data, o.cols, o.rows, L)) + 1);
        // Outline polynomials count from the start of their section, which is the end of the one
        // before.
        const double x = L - (s > 1 ? o(0, s - 2) : 0.0);
        out->lineVel[j] = L1;
        out->lineAcc[j] = L2;
        double sv = 0, sa = 0, sj = 0;
        for (int a = 0; a < nAxis; ++a) {
            const double* q = &o.data[1 + 6 * a + static_cast<size_t>(o.rows) * (s - 1)];
            const double p1 = (((5 * q[0] * x + 4 * q[1]) * x + 3 * q[2]) * x + 2 * q[3]) * x + q[4];
            const double p2 = ((20 * q[0] * x + 12 * q[1]) * x + 6 * q[2]) * x + 2 * q[3];
            const double p3 = (60 * q[0] * x + 24 * q[1]) * x + 6 * q[2];
            // With line speed 2, line acceleration 1 and line jerk 0, and p1 = 3, p2 = 0.5, p3 =
            // 0, the axis has velocity 6, acceleration 4 * 0.5 + 3 = 5 and jerk 3 * 0.5 * 1 * 2 =
            // 3.
            const double v = L1 * p1, ac = L1 * L1 * p2 + L2 * p1, jk = L1 * L1 * L1 * p3 + 3 * p2 * L2 * L1 + L3 * p1;
            out->axisVel[a + static_cast<size_t>(nAxis) * j] = v;
            out->axisAcc[a + static_cast<size_t>(nAxis) * j] = ac;
            out->axisJerk[a + static_cast<size_t>(nAxis) * j] = jk;
            // The combined values run over all axes of the outline, unlike the planning, which
            // takes an axis list.
            sv += v * v;
            sa += ac * ac;
            sj += jk * jk;
        }
        out->combineVel[j] = std::sqrt(sv);
        out->combineAcc[j] = std::sqrt(sa);
        out->combineJerk[j] = std::sqrt(sj);
    }
}
