// The 2-D shape match on the outline services of a pooled math object:
// slot 0 the source, slot 1 the target, slot 2 the placed source; data
// slots 0, 1 and 2 carry the line times, the positions at them and the
// nearest target line times.
#include "axisplus/api/exports_shapematch.h"

#include <cmath>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/frame/argrules.h"
#include "axisplus/api/frame/checkuservar.h"
#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/math/callstack.h"
#include "basekit/serialize/autosavevar.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/textconv.h"

namespace {

// Starts the text of a refused argument, as in
// "ZR_Controler_Extend::Curve2D_MatchShape2->gfPoint_Src[7]=NaN".
constexpr const char* kName = "ZR_Controler_Extend::Curve2D_MatchShape2";

// Here n counts doubles, not points, so the callers pass twice the point count for x, y pairs.
CMyArray<double> Copy(const double* p, int n) {
    CMyArray<double> a;
    a.Append(p, n);
    return a;
}

}  // namespace

// Works in place: gfPoint_Src receives the placed points and gfMatchLineTime the matching line
// times on the target, while gfPoint_Target is only read. A refusal leaves through MY_ASSERT, so a
// normal return is always 1.
int ZR_Controler_Extend::Curve2D_MatchShape2(int nSrcCount, double* gfPoint_Src, int nTargetCount,
                                             double* gfPoint_Target, int nLineTimeCount, double* gfMatchLineTime,
                                             double& fMaxDistanceError, int& nMainWhileLoopCount,
                                             double fMaxCalTime, tExVar& var) {
    // The pointers are checked before the counts are looked at, so null is refused even with a
    // count of 0.
    MY_ASSERT(gfPoint_Src != nullptr, "Curve2D_MatchShape2: gfPoint_Src is null");
    MY_ASSERT(gfPoint_Target != nullptr, "Curve2D_MatchShape2: gfPoint_Target is null");
    MY_ASSERT(gfMatchLineTime != nullptr, "Curve2D_MatchShape2: gfMatchLineTime is null");
    MY_ASSERT(nSrcCount >= 0 && nTargetCount >= 0 && nLineTimeCount >= 0, "Curve2D_MatchShape2: a negative count");
    CMyArray<double> src = Copy(gfPoint_Src, 2 * nSrcCount);
    CMyArray<double> target = Copy(gfPoint_Target, 2 * nTargetCount);
    CMyArray<double> lineTimes = Copy(gfMatchLineTime, nLineTimeCount);
    CCheckUserVar::Check(kName, "gfPoint_Src", src, ArgRuleFinite(), 1);
    CCheckUserVar::Check(kName, "gfPoint_Target", target, ArgRuleFinite(), 1);
    CCheckUserVar::Check(kName, "gfMatchLineTime", lineTimes, ArgRuleFinite(), 1);
    {
        // The arguments are recorded before the search, while the source still holds the points as
        // given. The converted signature is kept in a local because c_str() points into it during
        // the call.
        const std::u16string signature = Utf8ToUtf16(__PRETTY_FUNCTION__);
        double K = var.StartLineTimeSameWeightK, P = var.OverLapTargetLineTimePercentage;
        int nSample = var.nSamplePointCount, nLoops = var.MaxMainWhileLoopCount;
        CAutoSaveVar2File::RecordArgs(u"ZR_Controler_Extend::Curve2D_MatchShape2",
                                      FuncSig_RemoveCallConv(signature.c_str()).GetBuffer(), nSrcCount, src,
                                      nTargetCount, target, nLineTimeCount, lineTimes, fMaxCalTime, K, P, nSample,
                                      nLoops);
    }
    // Nothing to place (the outline services refuse empty slots).
    if (nSrcCount == 0 || nTargetCount == 0 || nLineTimeCount == 0) return 1;

    CPooledController borrowed;
    DEZUvavevUzavurodu& c = borrowed.Get();
    int combine[2] = {1, 1};
    c.SetPositionPoints(0, src.GetData(), 2, nSrcCount);
    c.SetPositionPoints(1, target.GetData(), 2, nTargetCount);
    c.GetOutLineParameterFromPoints(0, combine, 0);
    c.GetOutLineParameterFromPoints(1, combine, 0);
    // Places slot 0 on slot 1 and puts the result into slot 2. It also fills the caller's distance
    // error and loop count and the two error norms in var.
    c.CalibrationSpaceTransformOutLineToToApprochOutLine2D(
        0, 1, 2, var.StartLineTimeSameWeightK, var.OverLapTargetLineTimePercentage, var.nSamplePointCount, 1, 1,
        fMaxCalTime, var.MaxMainWhileLoopCount, fMaxDistanceError, var.DistanceNormError2, var.AllNormError2,
        nMainWhileLoopCount);

    double *pDir = nullptr, *pPos = nullptr, *pTimes = nullptr;
    int nDem = 0, nPlaced = 0;
    c.GetOutLineInformation(2, 0, 0.0, pDir, pPos, pTimes, nDem, nPlaced, -1);
    // The copy below reads two values per source point, so the dimension and the count have to
    // match first.
    MY_ASSERT(nDem == 2 && nPlaced == nSrcCount && pPos != nullptr,
              "Curve2D_MatchShape2: the placed outline does not match the source");
    // The caller's source changes here, before the line times are checked. A refusal further down
    // leaves the placed points in it but the line times untouched.
    for (int i = 0; i < 2 * nSrcCount; ++i) gfPoint_Src[i] = pPos[i];

    const double srcTotal = c.GetOutLineAllLineTime(0);
    (void)c.GetOutLineAllLineTime(1);
    const double total = c.GetOutLineAllLineTime(2);
    // The tolerance is absolute for totals from -1 to 1 and relative beyond: a total of 30 allows
    // a difference of 3e-5. A NaN total fails the comparison and is refused.
    const bool sameTotal = (total >= -1 && total <= 1) ? std::fabs(total - srcTotal) <= 1e-6
                                                       : std::fabs(total - srcTotal) <= 1e-6 * std::fabs(total);
    MY_ASSERT(sameTotal, "Curve2D_MatchShape2: the placed outline's length differs from the source's");
    MY_ASSERT(total >= 0, "Curve2D_MatchShape2: the placed outline has a negative length");
    for (int i = 0; i < nLineTimeCount; ++i) {
        // The order is checked on the values as given, before clamping: -3 followed by -5 is
        // refused although both would become 0. Equal neighbours pass.
        MY_ASSERT(i == 0 || gfMatchLineTime[i] >= gfMatchLineTime[i - 1],
                  "Curve2D_MatchShape2: the line times decrease");
        double t = lineTimes[i];
        // Clamps to the placed outline: with a total of 30, 1e6 becomes 30 and -5 becomes 0. The
        // total was checked to be non-negative, so the range is never reversed.
        if (t > total) t = total;
        if (t < 0) t = 0;
        lineTimes[i] = t;
    }

    c.SetDataList(0, lineTimes.GetData(), 1, nLineTimeCount);
    c.GetPositionFromLineTimeBatch(2, 0, 1);
    double* pData = nullptr;
    int nRows = 0, nCols = 0;
    c.GetDataList(1, pData, nRows, nCols);
    MY_ASSERT(nRows == 2 && nCols == nLineTimeCount && pData != nullptr,
              "Curve2D_MatchShape2: unexpected positions on the placed outline");
    // Slot 2 is reused: its outline has served its purpose once the positions are taken, and it
    // now holds those positions as the query points for the target.
    c.SetPositionPoints(2, pData, 2, nLineTimeCount);
    c.GetNearstPointLineTimeInOutLineBatch(1, 2, 2);
    c.GetDataList(2, pData, nRows, nCols);
    MY_ASSERT(nRows == 1 && nCols == nLineTimeCount && pData != nullptr,
              "Curve2D_MatchShape2: unexpected nearest line times");
    // The caller's line times are written last, after all the checks have passed.
    for (int i = 0; i < nLineTimeCount; ++i) gfMatchLineTime[i] = pData[i];
    return 1;
}

int ZR_Controler_Extend::Curve2D_MatchShape(int nSrcCount, double* gfPoint_Src, int nTargetCount,
                                            double* gfPoint_Target, int nLineTimeCount, double* gfMatchLineTime,
                                            double* pfMaxDistanceError, int* pnMainWhileLoopCount,
                                            double fMaxCalTime) {
    // Has to come before the call below, which dereferences both pointers to form references.
    MY_ASSERT(pfMaxDistanceError != nullptr && pnMainWhileLoopCount != nullptr,
              "Curve2D_MatchShape: an output pointer is null");
    // The default options apply, and the error norms written into them are dropped on return.
    tExVar var;
    return Curve2D_MatchShape2(nSrcCount, gfPoint_Src, nTargetCount, gfPoint_Target, nLineTimeCount,
                               gfMatchLineTime, *pfMaxDistanceError, *pnMainWhileLoopCount, fMaxCalTime, var);
}
