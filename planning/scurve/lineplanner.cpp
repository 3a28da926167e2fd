/*
 * Plans a motion along a line of positions whose sections carry their own velocity, acceleration
 * and jerk limits. A stack of index ranges drives the work: an S-curve is planned over a range
 * under the lowest limits found in it, spliced into the running piece list, and the range is then
 * cut near the section that held it back, so that the parts can be planned under their own limits.
 * Velocity and acceleration at the cuts are read back from the spliced list, so a range must be
 * planned before its parts. Pieces are rows [T, c3, c2, c1, c0]; position and section indices are
 * one-based.
 */
#include "planning/scurve/lineplanner.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "planning/core/rterror.h"
#include "planning/outline/outline.h"
#include "planning/points/linedistance.h"
#include "planning/scurve/cubicrange.h"
#include "planning/scurve/parlist.h"
#include "planning/scurve/polytimeline.h"
#include "planning/scurve/run2target.h"
#include "planning/solvers/location.h"
#include "platform/win/debugout.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

int ToIndex(double v) {
    if (!(std::floor(v) == v)) rtIntegerExpectedError(ZR_RT_HERE, v);
    return static_cast<int>(v);
}

// Lowest and highest velocity of a piece [T, c3, c2, c1, c0] over [0, T].
void PieceVelRange(const double* c, double* lo, double* hi) {
    const double T = c[0], c3 = c[1], c2 = c[2], c1 = c[3];
    const double vT = (3 * c3 * T + 2 * c2) * T + c1;
    *lo = std::min(c1, vT);
    *hi = std::max(c1, vT);
    if (c3 != 0) {
        // The velocity is a parabola, so its turning point can lie beyond both end values. With c3
        // = 1, c2 = -3, c1 = 2 and T = 2 both ends give 2, yet h = 1 gives -1.
        const double h = -c2 / (3 * c3);
        if (0 < h && h < T) {
            const double vh = (3 * c3 * h + 2 * c2) * h + c1;
            *lo = std::min(*lo, vh);
            *hi = std::max(*hi, vh);
        }
    }
}

// First position of the minimum (NaN skipped) of v[0..n).
int ArgMin(const double* v, int n, double* minOut) {
    int best = -1;
    for (int i = 0; i < n; ++i)
        if (!std::isnan(v[i]) && (best < 0 || v[i] < v[best])) best = i;
    if (best < 0) best = 0;
    *minOut = v[best];
    return best;
}

}  // namespace

bool AtomRunsBackwards(const double* PData, int n) {
    for (int k = 0; k < n; ++k) {
        double lo, hi;
        PieceVelRange(PData + 5 * k, &lo, &hi);
        if (lo < -1e-10) return true;
    }
    return false;
}

// Plans one S-curve from position StartIdx to EndIdx and reports which limit it ran into, so the
// caller knows where to cut. Section i lies between positions i and i + 1, hence a range from 3 to
// 7 covers the four sections 3 to 6. An empty PData in the result means that no usable plan came
// out.
AtomResult PlanAtomSCurveFromPosIndexRange(ArcInterSpaceFrom3PointStackData* SD, double StartIdxD, double EndIdxD,
                                           const LineLimits& lim, double fLineMaxAcc, double fLineMaxJerk,
                                           const std::vector<double>& PosList, double StartVel, double StartAcc,
                                           double EndVel, double EndAcc) {
    const int StartIdx = ToIndex(StartIdxD), EndIdx = ToIndex(EndIdxD - 1) + 1;
    const int n = EndIdx - StartIdx;
    if (n <= 0) rtEmptyMinMaxError(ZR_RT_HERE);
    if (StartIdx < 1 || EndIdx - 1 > lim.count) rtIndexError(ZR_RT_HERE, EndIdx - 1, 1, lim.count, "line_Combine_Max_Vel");
    if (EndIdx > static_cast<int>(PosList.size()))
        rtIndexError(ZR_RT_HERE, EndIdx, 1, static_cast<int>(PosList.size()), "PosList");
    std::vector<double> secVel(lim.vel + StartIdx - 1, lim.vel + EndIdx - 1);
    double MinVel;
    ArgMin(secVel.data(), n, &MinVel);
    // Velocities within 1e-7 of the lowest are made equal to it, so the search below finds the
    // first of a group of practically equal sections and not whichever is smaller by rounding.
    for (double& v : secVel)
        if (v - MinVel < 1e-7) v = MinVel;
    double tmp;
    const int MinVelIdx = ArgMin(secVel.data(), n, &tmp) + 1;
    double MinAcc, MinJerk;
    const int MinAccIdx = ArgMin(lim.acc + StartIdx - 1, n, &MinAcc) + 1;
    const int MinJerkIdx = ArgMin(lim.jerk + StartIdx - 1, n, &MinJerk) + 1;
    AtomResult r;
    r.AccLimitIndex = MinAccIdx + StartIdx - 1;
    r.JerkLimitIndex = MinJerkIdx + StartIdx - 1;
    const double Acc = (fLineMaxAcc > MinAcc || std::isnan(fLineMaxAcc)) ? MinAcc : fLineMaxAcc;
    const double Jerk = (fLineMaxJerk > MinJerk || std::isnan(fLineMaxJerk)) ? MinJerk : fLineMaxJerk;
    double PData[35];
    int count = 0;
    Run2TargetPos3_SCurve(SD, Jerk, Acc, MinVel, StartAcc, StartVel, PosList[StartIdx - 1], PosList[EndIdx - 1],
                          EndVel, EndAcc, Acc, true, PData, &count);
    if (AtomRunsBackwards(PData, count)) {
        // PData stays empty on this path, so the planning loop drops the range and keeps the
        // motion it already has there.
        r.rejected = true;
        r.VelBreakIndex = r.beVelLimited = r.beAccLimited = -1;
        return r;
    }
    if (count == 0) {
        r.AccLimitIndex = r.JerkLimitIndex = -1;
        return r;
    }
    r.PData.assign(PData, PData + 5 * count);
    double VelMin = kInf, VelMax = -kInf, AccMin = kInf, AccMax = -kInf;
    for (int k = 0; k < count; ++k) {
        const double* c = PData + 5 * k;
        double lo, hi;
        PieceVelRange(c, &lo, &hi);
        VelMin = std::min(VelMin, lo);
        VelMax = std::max(VelMax, hi);
        if (std::fabs(c[1]) < 1e-10 && std::fabs(c[2]) < 1e-10 && std::fabs(MinVel - c[3]) < 1e-8) {
            r.cruiseFound = true;
            r.cruiseStart = c[4];
            r.cruiseEnd = ((c[1] * c[0] + c[2]) * c[0] + c[3]) * c[0] + c[4];
        }
        const double a0 = 2 * c[2], aT = 6 * c[1] * c[0] + 2 * c[2];
        AccMin = std::min({AccMin, a0, aT});
        AccMax = std::max({AccMax, a0, aT});
    }
    const double PeakVel = std::max(std::fabs(VelMin), std::fabs(VelMax));
    const double PeakAcc = std::max(std::fabs(AccMin), std::fabs(AccMax));
    r.beVelLimited = PeakVel / MinVel > 0.99 ? 1 : 0;
    r.beAccLimited = PeakAcc / Acc > 0.99 ? 1 : 0;
    if (r.beVelLimited == 0) {
        r.VelBreakIndex = -1;
        return r;
    }
    int k = MinVelIdx;
    if (r.cruiseFound) {
        // The cut goes in the middle of the lowest sections the cruise runs through.
        const int s = static_cast<int>(FastLocationFromIncValList(PosList.data(), static_cast<int>(PosList.size()),
                                                                  r.cruiseStart)) + 1 - StartIdx;
        // Locations count from the start of PosList; this turns them into section numbers within
        // the range, for example 5 becomes 3 when StartIdx is 3.
        int e = static_cast<int>(FastLocationFromIncValList(PosList.data(), static_cast<int>(PosList.size()),
                                                            r.cruiseEnd)) + 1 - StartIdx;
        if (e > n) e = n;
        std::vector<int> indexlist;
        if (s <= e && s < 1) rtIndexError(ZR_RT_HERE, s, 1, n, "selectindex2");
        for (int i = s; i <= e; ++i)
            if (std::fabs(secVel[i - 1] - MinVel) < 1e-7) indexlist.push_back(i);
        // Picks the middle entry: one entry gives round(0.5) = 1, four give 2, then minus 1 for
        // the zero-based list. std::round takes halves away from zero, which keeps a single entry
        // from yielding index -1.
        if (!indexlist.empty()) k = indexlist[static_cast<int>(std::round(0.5 * indexlist.size())) - 1];
    }
    // Section 1 begins at the range's own start, where a cut would split nothing off, so the cut
    // moves to the end of that section.
    if (k == 1) k = 2;
    r.VelBreakIndex = k + StartIdx - 1;
    return r;
}

// Puts the atom in place of the stretch from StartPos to EndPos. For one old piece of duration 4,
// cut at t1 = 1 and t2 = 3, the result is a head of 1, the atom and a tail of 1. PData is taken by
// value because it may be overwritten below.
void ReplacePDataInParList(ArcInterSpaceFrom3PointStackData* SD, double StartPos, double EndPos,
                           std::vector<double> PData, std::vector<double>* ParListOut, double EndVel) {
    std::vector<double>& list = *ParListOut;
    const int m = static_cast<int>(PData.size() / 5);
    if (m < 1) rtExplicitError(ZR_RT_HERE);
    {
        const double* c = &PData[5 * (m - 1)];
        const double T = c[0];
        const double endPos = ((c[1] * T + c[2]) * T + c[3]) * T + c[4];
        const double endVel = (3 * c[1] * T + 2 * c[2]) * T + c[3];
        // The atom must end at EndPos with EndVel, each within 0.001, or the splice would leave a
        // jump; the negated form also fails on NaN.
        if (!(std::fabs(endPos - EndPos) < 0.001)) rtAssertionFailed(ZR_RT_HERE);
        if (!(std::fabs(endVel - EndVel) < 0.001)) rtAssertionFailed(ZR_RT_HERE);
    }
    double vmin, vmax;
    Get3TimesLinesMaxAndMinVel(PData.data(), 5, m, &vmin, &vmax);
    if (vmin < -1e-5) {
        // The atom would run backwards: keep the current plan in the stretch.
        PData = list;
        GetSectionParListFromPos(SD, &PData, StartPos, EndPos);
    }
    if (PData.empty()) rtExplicitError(ZR_RT_HERE);
    // For the first atom the list becomes the atom itself; the splice below then puts a head and a
    // tail of about zero duration around it.
    if (list.empty()) list = PData;
    const int N = static_cast<int>(list.size() / 5);
    const int i1 = static_cast<int>(FastLocationFromIncValListStrided(list.data() + 4, N, 5, StartPos));
    const int i2 = static_cast<int>(FastLocationFromIncValListStrided(list.data() + 4, N, 5, EndPos));
    if (!(i1 > 0)) rtAssertionFailed(ZR_RT_HERE);
    if (!(i2 > 0)) rtAssertionFailed(ZR_RT_HERE);
    // Small misses outside the piece are tolerated and clamped, so that neither the head nor the
    // tail gets a negative duration.
    double t1 = GetVelAndAccFromLineParAndPosList(SD, &list[5 * (i1 - 1)], 5, StartPos).t;
    if (!(t1 > -1e-6)) rtAssertionFailed(ZR_RT_HERE);
    if (t1 < 0) t1 = 0;
    double t2 = GetVelAndAccFromLineParAndPosList(SD, &list[5 * (i2 - 1)], 5, EndPos, EndVel).t;
    const double T2 = list[5 * (i2 - 1)];
    if (!(t2 < T2 + 0.001)) rtExplicitError(ZR_RT_HERE);
    if (t2 > T2) t2 = T2;
    std::vector<double> out;
    out.reserve(list.size() + PData.size() + 10);
    double tail[5];
    tail[0] = T2 - t2;
    PolyTimeBasis(&list[5 * (i2 - 1) + 1], 4, t2, tail + 1);
    out.insert(out.end(), list.begin(), list.begin() + 5 * i1);
    out[5 * (i1 - 1)] = t1;
    out.insert(out.end(), PData.begin(), PData.end());
    // The rest of piece i2 from EndPos on, then the pieces after it (with
    // i1 = i2 the tail is cut from the piece as it was before the cut).
    out.insert(out.end(), tail, tail + 5);
    out.insert(out.end(), list.begin() + 5 * i2, list.end());
    list.swap(out);
}

void MakeSureAllVelGreaterZero(const std::vector<double>& ParList) {
    const size_t n = ParList.size() / 5;
    for (size_t k = 0; k < n; ++k) {
        const double* c = &ParList[5 * k];
        const double T = c[0], c3 = c[1], c2 = c[2], c1 = c[3];
        double lo = std::min(c1, (3 * c3 * T + 2 * c2) * T + c1);
        const double r = -(2 * c2) / (6 * c3);
        // With c3 = 0 the division gives infinity or NaN, so the finite test stands in for a check
        // of c3.
        if (std::isfinite(r) && r >= 0 && r <= T) lo = std::min(lo, (3 * c3 * r + 2 * c2) * r + c1);
        if (lo < -1e-5) rtExplicitError(ZR_RT_HERE);
    }
}

namespace {

// The start position s < 0 of a run-up to speed V from rest (plans from s to
// -s at rest until the speed at 0 is V within 1e-5), ten times the last try.
double RunUpStart(ArcInterSpaceFrom3PointStackData* SD, double J, double A, double V) {
    double s = -1.0;
    for (int tries = 0; tries < 16; ++tries) {
        double PData[35];
        int count = 0;
        Run2TargetPos3_SCurve_RestToRest(SD, J, A, V, s, -s, A, PData, &count);
        bool reached = false;
        if (count > 0) {
            const PieceQuery q = Get_Vel_Acc_Jerk_From_ParList_And_Pos(SD, PData, 5, count, 0.0);
            reached = std::fabs(q.vel - V) < 1e-5;
        }
        // Scaled before the return: if the try from -10 reaches V, the result is -100. After 16
        // tries, the longest from -1e15, the search fails.
        s *= 10.0;
        if (reached) return s;
    }
    rtExplicitError(ZR_RT_HERE);
}

}  // namespace

// Returns the finished plan with the end time of each piece in the first column. Nonzero end
// speeds are handled by adding a section in front or behind in which the motion runs up from rest
// or down to rest, planning the whole from rest to rest, and cutting the added stretches off
// again.
std::vector<double> PlanSCurveLineFormPossAndMaxVels_sec(ArcInterSpaceFrom3PointStackData* SD,
                                                         const std::vector<double>& org_PosList, const LineLimits& lim,
                                                         double fLineMaxAcc, double fLineMaxJerk,
                                                         double fStartMaxLineVel, double fEndMaxLineVel,
                                                         std::vector<double>* CalVelOut,
                                                         std::vector<double>* CalAccOut) {
    if (!(fStartMaxLineVel >= 0) || !(fEndMaxLineVel >= 0)) rtAssertionFailed(ZR_RT_HERE);
    if (lim.count < 1) rtEmptyMinMaxError(ZR_RT_HERE);
    double M = std::numeric_limits<double>::quiet_NaN();
    for (int i = 0; i < lim.count; ++i)
        if (!std::isnan(lim.vel[i]) && (std::isnan(M) || lim.vel[i] > M)) M = lim.vel[i];
    // Caps the requested end speeds at twice the highest section velocity, which keeps an infinite
    // request finite: limits of 1 and 3 give a cap of 6.
    M *= 2;
    double StartVel = std::min(M, fStartMaxLineVel), EndVel = std::min(M, fEndMaxLineVel);
    std::vector<double> pos = org_PosList, vel(lim.vel, lim.vel + lim.count), acc(lim.acc, lim.acc + lim.count),
                        jerk(lim.jerk, lim.jerk + lim.count);
    if (StartVel > 1e-8) {
        const double J0 = std::max(lim.jerk[0], StartVel), A0 = std::max(lim.acc[0], StartVel);
        const double s = RunUpStart(SD, J0, A0, StartVel);
        // The run-up reaches StartVel at position 0, so org_PosList is expected to begin there.
        pos.insert(pos.begin(), s);
        vel.insert(vel.begin(), StartVel);
        acc.insert(acc.begin(), A0);
        jerk.insert(jerk.begin(), J0);
    } else {
        StartVel = 0;
    }
    if (EndVel > 1e-8) {
        if (org_PosList.empty()) rtIndexError(ZR_RT_HERE, 0, 1, 0, "org_PosList");
        const double J1 = std::max(EndVel, lim.jerk[lim.count - 1]), A1 = std::max(EndVel, lim.acc[lim.count - 1]);
        const double e = RunUpStart(SD, J1, A1, EndVel);
        pos.push_back(org_PosList.back() - e);
        vel.push_back(EndVel);
        acc.push_back(A1);
        jerk.push_back(J1);
    } else {
        EndVel = 0;
    }
    const int N = static_cast<int>(pos.size());
    if (static_cast<int>(vel.size()) < std::max(N - 1, 1))
        rtIndexError(ZR_RT_HERE, N - 1, 1, static_cast<int>(vel.size()), "line_Combine_Max_Vel");
    // ext points into these vectors, so they must not grow from here on.
    const LineLimits ext{vel.data(), acc.data(), jerk.data(), static_cast<int>(vel.size())};
    std::vector<double> ParList;
    std::vector<std::pair<int, int>> stack{{1, N}};
    std::vector<double> CalVel(N, -kInf), CalAcc(N, 0.0);
    CalVel[0] = 0;
    CalVel[N - 1] = 0;
    double counter = 0;
    std::vector<int> all;
    while (!stack.empty()) {
        // The range pushed last comes off first. Its end states are already known, because they
        // are read from the list before the next pop.
        const auto [ab, ac] = stack.back();
        stack.pop_back();
        const AtomResult atom = PlanAtomSCurveFromPosIndexRange(SD, ab, ac, ext, fLineMaxAcc, fLineMaxJerk, pos,
                                                                CalVel[ab - 1], CalAcc[ab - 1], CalVel[ac - 1],
                                                                CalAcc[ac - 1]);
        if (atom.PData.empty()) continue;
        ReplacePDataInParList(SD, pos[ab - 1], pos[ac - 1], atom.PData, &ParList, CalVel[ac - 1]);
        double cand[2];
        int nc;
        if (std::isnan(atom.beVelLimited) || std::isnan(atom.beAccLimited)) rtNaNToLogicalError(ZR_RT_HERE);
        if (atom.beVelLimited != 0) {
            cand[0] = atom.VelBreakIndex;
            nc = 1;
        } else {
            const double v = atom.beAccLimited != 0 ? atom.AccLimitIndex : atom.JerkLimitIndex;
            // Both ends of the limiting section become cuts, so section 4 gives 4 and 5 and ends
            // up in a range of its own.
            cand[0] = v;
            cand[1] = v + 1;
            nc = 2;
        }
        all.assign({ab, ac});
        if (ac > ab + 1) {
            for (int i = 0; i < nc; ++i)
                if (cand[i] >= ab && cand[i] <= ac) all.push_back(ToIndex(cand[i]));
            std::sort(all.begin(), all.end());
            all.erase(std::unique(all.begin(), all.end()), all.end());
            for (size_t i = 0; i + 1 < all.size(); ++i) {
                const int cb = all[i], cc = all[i + 1];
                // The unchanged range is never pushed again, so each pushed range is shorter than
                // its parent and the loop ends. A range 1 to 5 cut at 3 pushes 1 to 3 and 3 to 5.
                if ((cb != ab || cc != ac) && cc - cb >= 1) stack.push_back({cb, cc});
            }
        }
        // The range's own ends are read again too, so later ranges start from the state the
        // spliced plan really has.
        for (int g : all) {
            if (g < 1 || g > N) rtIndexError(ZR_RT_HERE, g, 1, N, "all_breakindexlist");
            counter += 1;
            if (counter > 10000000) {
                const std::string text = "LoopConter: " + std::to_string(static_cast<int>(counter)) + "\n";
                WriteToStandardError(text.data(), text.size());
            }
            const PieceQuery q = Get_Vel_Acc_Jerk_From_ParList_And_Pos(SD, ParList.data(), 5,
                                                                       static_cast<int>(ParList.size() / 5), pos[g - 1]);
            CalVel[g - 1] = q.vel;
            CalAcc[g - 1] = q.acc;
        }
    }
    for (int k = 0; k < N; ++k)
        if (std::isinf(CalVel[k])) {
            const PieceQuery q = Get_Vel_Acc_Jerk_From_ParList_And_Pos(SD, ParList.data(), 5,
                                                                       static_cast<int>(ParList.size() / 5), pos[k]);
            CalVel[k] = q.vel;
            CalAcc[k] = q.acc;
        }
    if (org_PosList.empty()) rtIndexError(ZR_RT_HERE, 1, 1, 0, "org_PosList");
    GetSectionParListFromPos(SD, &ParList, org_PosList.front(), org_PosList.back());
    std::vector<double> clean;
    clean.reserve(ParList.size());
    for (size_t k = 0; k < ParList.size() / 5; ++k)
        if (ParList[5 * k] != 0.0) clean.insert(clean.end(), ParList.begin() + 5 * k, ParList.begin() + 5 * k + 5);
    // This check reads durations from the first column, so it must run before the loop that turns
    // them into end times: 1, 2, 0.5 become 1, 3, 3.5.
    MakeSureAllVelGreaterZero(clean);
    CheckLineContinued(clean.data(), static_cast<int>(clean.size() / 5));
    double sum = 0;
    for (size_t k = 0; k < clean.size() / 5; ++k) {
        sum += clean[5 * k];
        clean[5 * k] = sum;
    }
    // These lists have one entry per planned position, added run-up and run-down positions
    // included, so they can be up to two longer than org_PosList.
    if (CalVelOut) *CalVelOut = CalVel;
    if (CalAccOut) *CalAccOut = CalAcc;
    return clean;
}
