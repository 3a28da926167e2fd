// Queries on outline slots: total line time, positions and path lengths at
// line times, axis rates at a line speed, and on planned slots the run time
// <-> line time conversions and the movement parameters at run times.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "mathpack/mathpack.h"
#include "mathpack/maxaxiscount.h"
#include "mathpack/opchecks.h"
#include "mathpack/planninglibrarybracket.h"
#include "mathpack/routines.h"
#include "mathpack/slotcheck.h"

namespace {

// A data-slot index tested by the operation itself: 0 ... 31.
bool DataSlotInRange(int i) { return i >= 0 && i < CVovoziVuzodovMathPack::kSlotCount; }

// The section lookup of the outline routines (last section start <= t,
// then back over zero-length sections, at most the last section; before the
// outline or NaN: the first), done once per line time by binary search.
// For(t) is the view of the section that lookup picks and the section before
// it (the first section alone), so a routine on that view picks the same
// section with the same local line time. An outline whose section ends fall
// somewhere is handed over whole.
class SectionWindows {
public:
    explicit SectionWindows(MatView o) : m_o(o) {
        for (int k = 1; k < o.cols && m_sorted; ++k) m_sorted = o(0, k - 1) <= o(0, k);
        if (o.cols >= 1) m_sorted = m_sorted && o(0, 0) >= 0;
        if (m_sorted) {
            m_ends.resize(static_cast<size_t>(o.cols));
            for (int k = 0; k < o.cols; ++k) m_ends[static_cast<size_t>(k)] = o(0, k);
        }
    }
    MatView For(double t) {
        const int N = m_o.cols;
        if (!m_sorted || N < 1) return m_o;
        // all = {0, end_0, ..., end_{N-1}}: f = how many of them are <= t.
        int f = 0;
        if (t >= 0) f = 1 + EndsAtOrBelow(t);
        auto all = [&](int i) { return i == 0 ? 0.0 : m_ends[static_cast<size_t>(i) - 1]; };
        while (f >= 2 && all(f - 2) == all(f - 1)) --f;
        if (f > N) f = N;
        const int c = f > 1 ? f - 1 : 0;
        if (c == 0) return {m_o.data, m_o.rows, 1};
        return {m_o.data + static_cast<size_t>(m_o.rows) * (c - 1), m_o.rows, 2};
    }

private:
    // How many section ends are <= t (t >= 0). Line times mostly rise through
    // a batch: the count of the previous line time, or the next one, is
    // tried before the binary search.
    int EndsAtOrBelow(double t) {
        const int N = static_cast<int>(m_ends.size());
        auto fits = [&](int m) {
            return m >= 0 && m <= N && (m == 0 || m_ends[static_cast<size_t>(m) - 1] <= t) &&
                   (m == N || m_ends[static_cast<size_t>(m)] > t);
        };
        if (!fits(m_hint)) {
            if (fits(m_hint + 1)) ++m_hint;
            else m_hint = static_cast<int>(std::upper_bound(m_ends.begin(), m_ends.end(), t) - m_ends.begin());
        }
        return m_hint;
    }

    MatView m_o;
    bool m_sorted = true;
    std::vector<double> m_ends;
    int m_hint = 0;
};

}  // namespace

double CVovoziVuzodovMathPack::GetOutLineAllLineTime(int iOutLineSlot) {
    CheckMathPackSlot(iOutLineSlot, u"GetOutLineAllLineTime", u"iOutLineSlot");
    const OutLineParameterStruct& s = m_OutLineSlots[iOutLineSlot];
    if (s.m_bOutLineParameterAvalidate == 0)
        MathPackFail(u"执行 GetOutLineAllLineTime 发生错误, 对应 iOutLineSlot :%d 没有轮廓信息，无法获得线长时间， "
                     u"请在调用 GetOutLineAllLineTime 之前先调用 GetOutLineInformation 函数族，先获得轮廓信息",
                     iOutLineSlot);
    const emxArray_real_T& o = s.m_OutLinePar;
    MY_ASSERT(o.size[0] >= 1 && o.size[1] >= 1);
    return m_pRoutines->GetAllOutLineLineTime(View(&o));
}

void CVovoziVuzodovMathPack::GetPositionFromLineTime(int iOutLineSlot, double fLineTimePos, double* fPosition,
                                                     int& nOutLineDem) {
    const int M = GetMaxAxisCount();
    if (M == -1) MathPackFail(u"调用 GetPositionFromLineTime 之前必须先调用 ConnectControlServer 连接服务端");
    CheckMathPackSlot(iOutLineSlot, u"GetPositionFromOutLineAndPosLen", u"iOutLineSlot");
    const OutLineParameterStruct& s = m_OutLineSlots[iOutLineSlot];
    MY_ASSERT(s.m_bOutLineParameterAvalidate != 0);
    const int D = SlotOutLineDims(s.m_OutLinePar);
    // The work buffer holds M doubles: an outline of up to M dimensions fits.
    MY_ASSERT(D <= M);
    std::vector<double> work(static_cast<size_t>(M > 0 ? M : 1));
    int count = 0;
    m_pRoutines->GetPositionFromLenPos(View(&s.m_OutLinePar), fLineTimePos, work.data(), &count);
    if (nOutLineDem < 1 || nOutLineDem > M)
        MathPackFail(u" GetPositionFromLineTime 执行错误，请对 nOutLineDem 进行正确的赋值 , 0 < nOutLineDem <= %d,当前值为 %d",
                     M, nOutLineDem);
    MY_ASSERT(nOutLineDem >= D);
    MY_ASSERT(fPosition != nullptr || D == 0);
    nOutLineDem = D;
    MY_ASSERT(count == D);
    if (D > 0) memcpy(fPosition, work.data(), sizeof(double) * static_cast<size_t>(D));
}

void CVovoziVuzodovMathPack::GetPositionFromLineTimeBatch(int iOutLineSlot, int iLineTimePosDataSlot,
                                                          int iPositionDataSlot) {
    const int M = GetMaxAxisCount();
    if (M == -1) MathPackFail(u"调用 GetPositionFromLineTimeBatch 之前必须先调用 ConnectControlServer 连接服务端");
    CheckMathPackSlot(iOutLineSlot, u"GetPositionFromLineTimeBatch", u"iOutLineSlot");
    const OutLineParameterStruct& s = m_OutLineSlots[iOutLineSlot];
    MY_ASSERT(s.m_bOutLineParameterAvalidate != 0);
    const emxArray_real_T& times = m_DataSlots[iLineTimePosDataSlot].m_Data;
    MY_ASSERT(times.size[0] == 1);
    const int n = times.size[1];
    const emxArray_real_T& o = s.m_OutLinePar;
    MY_ASSERT(o.size[0] >= 1 && o.size[1] >= 1);
    const MatView ov = View(&o);
    const double T = m_pRoutines->GetAllOutLineLineTime(ov);
    for (int j = 0; j < n; ++j) {
        const double t = times.data[j];
        if (t < 0 || t > T)
            MathPackFail(u"执行 GetPositionFromLineTimeBatch 错误, iLineTimePosDataSlot 的第 %d 个值非法, 当前值为 %f, "
                         u"超过了 iOutLineSlot 所指定轨迹的线时间的范围 [0,%f]",
                         j, t, T);
    }
    if (n == 0) return;
    const int D = SlotOutLineDims(o);
    MY_ASSERT(D <= M);
    emxArray_real_T& out = m_DataSlots[iPositionDataSlot].m_Data;
    // The positions are written into the table the line times are read from
    // when the two are one slot: refused before anything is written.
    MY_ASSERT(&out != &times);
    std::vector<double> work(static_cast<size_t>(M > 0 ? M : 1));
    if (out.numDimensions == 2 && out.allocatedSize >= D * n && out.canFreeData && out.data) {
        out.size[0] = D;
        out.size[1] = n;
    } else {
        StoreSlotArray(out, nullptr, D, n);
    }
    // The routine looks its section up among all section ends at every call.
    // With the section found here once per line time (binary search), it is
    // handed the window of that section and the one before, on which it
    // picks the same section and local line time: the positions are those of
    // the whole outline, bit for bit.
    SectionWindows windows(ov);
    for (int j = 0; j < n; ++j) {
        int count = 0;
        m_pRoutines->GetPositionFromLenPos(windows.For(times.data[j]), times.data[j], work.data(), &count);
        if (D > 0) memcpy(out.data + static_cast<size_t>(j) * D, work.data(), sizeof(double) * static_cast<size_t>(D));
    }
}

void CVovoziVuzodovMathPack::GetLineLenFromLineTimeBatch(int iOutLineSlot, int iLineTimeDataSlot,
                                                         int iLineLenDataSlot) {
    CheckMathPackSlot(iOutLineSlot, u"GetLineLenFromLineTime", u"iOutLineSlot");
    const OutLineParameterStruct& s = m_OutLineSlots[iOutLineSlot];
    MY_ASSERT(s.m_bOutLineParameterAvalidate == 1);
    CheckMathPackSlot(iLineTimeDataSlot, u"GetLineLenFromLineTime", u"iLineTimeDataSlot");
    CheckMathPackSlot(iLineLenDataSlot, u"GetLineLenFromLineTime", u"iLineLenDataSlot");
    // The length table is sized by the routine before the line times are read.
    MY_ASSERT(iLineTimeDataSlot != iLineLenDataSlot);
    emxArray_Data_2D<emxArray_real_T> sectionLens;
    m_pRoutines->GetEverySectionLineLneOfOutLine(&s.m_OutLinePar, &sectionLens);
    m_pRoutines->GetLineLenFromLineTimeAndSectionOutLineLen(&s.m_OutLinePar, &m_DataSlots[iLineTimeDataSlot].m_Data,
                                                            &sectionLens, &m_DataSlots[iLineLenDataSlot].m_Data);
}

double CVovoziVuzodovMathPack::GetNearstPointLineTimeInOutLine(int iOutLineSlot, double* pfTargetPoint) {
    CheckMathPackSlot(iOutLineSlot, u"GetNearstPointLineTimeInOutLine", u"iOutLineSlot");
    const OutLineParameterStruct& s = m_OutLineSlots[iOutLineSlot];
    MY_ASSERT(s.m_bOutLineParameterAvalidate == 1);
    const emxArray_real_T& o = s.m_OutLinePar;
    MY_ASSERT(o.size[0] >= 1 && o.size[1] >= 1);
    MY_ASSERT(pfTargetPoint != nullptr || SlotOutLineDims(o) == 0);
    // The search is not part of every build of the planning library.
    MY_ASSERT(m_pRoutines->GetNearstPointFromTarggetPointInOutLine != nullptr);
    const MatView ov = View(&o);
    const double T = m_pRoutines->GetAllOutLineLineTime(ov);
    double t = 0;
    {
        CPlanningLibraryBracket bracket(*m_pRoutines);
        t = m_pRoutines->GetNearstPointFromTarggetPointInOutLine(ov, pfTargetPoint, SlotOutLineDims(o), 10);
    }
    if (t < 0) t = 0;
    if (t > T) t = T;
    return t;
}

void CVovoziVuzodovMathPack::GetNearstPointLineTimeInOutLineBatch(int iOutLineSlot, int iPosOutLineSlot,
                                                                  int iTargetLineTimeDataSlot) {
    CheckMathPackSlot(iOutLineSlot, u"GetNearstPointLineTimeInOutLineBatch", u"iOutLineSlot");
    const OutLineParameterStruct& s = m_OutLineSlots[iOutLineSlot];
    MY_ASSERT(s.m_bOutLineParameterAvalidate == 1);
    CheckMathPackSlot(iPosOutLineSlot, u"GetNearstPointLineTimeInOutLineBatch", u"iOutLineSlot", u"iPosOutLineSlot");
    const OutLineParameterStruct& p = m_OutLineSlots[iPosOutLineSlot];
    MY_ASSERT(p.m_bHavePosList == 1);
    if (!DataSlotInRange(iTargetLineTimeDataSlot))
        MathPackFail(u"执行 GetNearstPointLineTimeInOutLineBatch 错误，iTargetLineTimeDataSlot 必须满足 0 <= "
                     u"iTargetLineTimeDataSlot <= %d ， 当前值为 %d",
                     kSlotCount - 1, iTargetLineTimeDataSlot);
    MY_ASSERT(m_pRoutines->GetNearstPointFromTarggetPointInOutLineBatch != nullptr);
    CEmxReal points(p.m_PosList.size[0], p.m_PosList.size[1]);
    if (points.Numel() > 0)
        memcpy(points.Data(), p.m_PosList.data, sizeof(double) * static_cast<size_t>(points.Numel()));
    CEmxReal lineTimes;
    {
        CPlanningLibraryBracket bracket(*m_pRoutines);
        m_pRoutines->GetNearstPointFromTarggetPointInOutLineBatch(View(&s.m_OutLinePar), points, lineTimes);
    }
    StoreSlotArray(m_DataSlots[iTargetLineTimeDataSlot].m_Data, lineTimes.Data(), lineTimes.Rows(), lineTimes.Cols());
}

void CVovoziVuzodovMathPack::GetMinimizeDistanceLineTimeOf2OutLine(int i1, int i2, double& fMinDisLineTime1,
                                                                   double& fMinDisLineTime2, double& fMinDistance) {
    CheckMathPackSlot(i1, u"GetMinimizeDistanceLineTimeOf2OutLine", u"iSourceOutLineSlot1");
    CheckMathPackSlot(i2, u"GetMinimizeDistanceLineTimeOf2OutLine", u"iSourceOutLineSlot2");
    const OutLineParameterStruct& s1 = m_OutLineSlots[i1];
    const OutLineParameterStruct& s2 = m_OutLineSlots[i2];
    if (s1.m_bOutLineParameterAvalidate == 0)
        MathPackFail(u"执行 GetMinimizeDistanceLineTimeOf2OutLine 发生错误 iSourceOutLineSlot1 "
                     u"的轨迹还没有生成,在此之前调用类似 GetOutLineParameterFromPoints 的函数获得轨迹信息");
    if (s2.m_bOutLineParameterAvalidate == 0)
        MathPackFail(u"执行 GetMinimizeDistanceLineTimeOf2OutLine 发生错误 iSourceOutLineSlot2 "
                     u"的轨迹还没有生成,在此之前调用类似 GetOutLineParameterFromPoints 的函数获得轨迹信息");
    MY_ASSERT(m_pRoutines->GetMinimizeDistanceLineTimeOf2OutLine != nullptr);
    // A planning state of the call's own: neither slot's state is touched.
    // The search runs on the calling thread's search record and the worker
    // team's records, which another thread's bracket re-initialises: it runs
    // inside the process-wide bracket like the nearest-point searches.
    TemporaryPlanningState state;
    TwoOutLineLineTimes r{};
    {
        CPlanningLibraryBracket bracket(*m_pRoutines);
        r = m_pRoutines->GetMinimizeDistanceLineTimeOf2OutLine(&state.sd, View(&s1.m_OutLinePar),
                                                               View(&s2.m_OutLinePar));
    }
    fMinDisLineTime1 = r.t1;
    fMinDisLineTime2 = r.t2;
    fMinDistance = r.distance;
}

void CVovoziVuzodovMathPack::GetAxisVelAccJerkFromOutLineAndTargetLineSpeed(int iOutLineSlot, double v,
                                                                            int iAxisVelDataSlot, int iAxisAccDataSlot,
                                                                            int iAxisJerkDataSlot) {
    CheckMathPackSlot(iOutLineSlot, u"GetAxisVelAccJerkFromOutLineAndTargetLineSpeed", u"iOutLineSlot");
    const OutLineParameterStruct& s = m_OutLineSlots[iOutLineSlot];
    if (s.m_bOutLineParameterAvalidate == 0)
        MathPackFail(u"执行 GetAxisVelAccJerkFromOutLineAndTargetLineSpeed 调用错误, iOutLineSlot:%d "
                     u"槽不含有轮廓信息,在执行 GetAxisVelAccJerkFromOutLineAndTargetLineSpeed 之前, 先执行类似 "
                     u"GetOutLineParameterFromPoints 的函数获取轮廓",
                     iOutLineSlot);
    SectionBounds b;
    m_pRoutines->GetUniqMovementParameterFromOutLinePar(View(&s.m_OutLinePar), SlotCombineList(s), &b);
    for (double& x : b.vel) x *= v;
    for (double& x : b.acc) x *= v * v;
    for (double& x : b.jert) x *= v * v * v;
    const int slots[3] = {iAxisVelDataSlot, iAxisAccDataSlot, iAxisJerkDataSlot};
    const std::vector<double>* values[3] = {&b.vel, &b.acc, &b.jert};
    for (int k = 0; k < 3; ++k)
        if (slots[k] >= 0) StoreSlotArray(m_DataSlots[slots[k]].m_Data, values[k]->data(), b.nDem, b.nSeg);
}

void CVovoziVuzodovMathPack::GetRunTimeFromLineTimePreCheck(int iOutLineSlot, const WCHAR* op) {
    CheckMathPackSlot(iOutLineSlot, op, u"iOutLineSlot");
    const OutLineParameterStruct& s = m_OutLineSlots[iOutLineSlot];
    if (s.m_bMovementPlanningAvalidate == 0)
        MathPackFail(u"调用 %s 错误, 对应 iOutLineSlot 没有进行速度规划, 在此函数之前调用类似 PlanningOutLineSCurveSpeed "
                     u"函数进行速度规划",
                     op);
    MY_ASSERT(s.m_bMovementPlanningAvalidate == 1);
}

void CVovoziVuzodovMathPack::GetRunTimeFromLineTime(int iOutLineSlot, int iSource, int iTarget) {
    GetRunTimeFromLineTimePreCheck(iOutLineSlot, u"GetRunTimeFromLineTimeBatch");
    if (!DataSlotInRange(iSource))
        MathPackFail(u"执行 GetRunTimeFromLineTime 错误，iSourceLineTimeDataSlot 必须满足 0 <= iRunTimeListDataID <= %d "
                     u"， 当前值为 %d",
                     kSlotCount - 1, iSource);
    if (!DataSlotInRange(iTarget))
        MathPackFail(u"执行 GetRunTimeFromLineTime 错误，iTargetRunTimeDataSlot 必须满足 0 <= iRunTimeListDataID <= %d "
                     u"， 当前值为 %d",
                     kSlotCount - 1, iTarget);
    const emxArray_real_T& src = m_DataSlots[iSource].m_Data;
    if (src.size[0] != 1)
        MathPackFail(u"执行 GetRunTimeFromLineTime 错误，iSourceLineTimeDataSlot:%d 对应的数据槽的第 0 个维度的长度必须为 1 "
                     u",当前为 %d",
                     iSource, src.size[0]);
    OutLineParameterStruct& s = m_OutLineSlots[iOutLineSlot];
    const int n = src.size[1];
    // Computed aside: the source may be the target.
    std::vector<double> runTimes(static_cast<size_t>(n));
    m_pRoutines->GetRunTimeFromLineTime(&s.m_pPlanningState, View(&s.m_MainLinePar), src.data, n, runTimes.data());
    StoreSlotArray(m_DataSlots[iTarget].m_Data, runTimes.data(), 1, n);
}

double CVovoziVuzodovMathPack::GetLineTimeFromRunTime(int iOutLineSlot, double fRunTime) {
    CheckMathPackSlot(iOutLineSlot, u"GetLineTimeFromRunTime", u"iOutLineSlot");
    OutLineParameterStruct& s = m_OutLineSlots[iOutLineSlot];
    MY_ASSERT(s.m_bMovementPlanningAvalidate == 1);
    const double E = GetEndMainLineTime(&s);
    if (fRunTime > E)
        MathPackFail(u"执行 GetLineLenFromLineTime 错误，fRunTime = %f 的值必须 <= iOutLineSlot 中速度规划后的总运行时间 = %f",
                     fRunTime, E);
    if (fRunTime < 0) MathPackFail(u"执行 GetLineLenFromLineTime 错误，fRunTime = %f 的值必须 >= 0", fRunTime);
    if (std::isnan(fRunTime)) MathPackFail(u"执行 GetLineLenFromLineTime 错误，fRunTime 当前的值为 nan");
    return m_pRoutines->GetLineTimeFromRunTime(View(&s.m_MainLinePar), fRunTime);
}

void CVovoziVuzodovMathPack::GetMovementParameterFromTime(int iOutLineSlot, int iRunTimeListDataID,
                                                          int iAxisVelDataSlot, int iAxisAccDataSlot,
                                                          int iAxisJerkDataSlot, int iCombineVelDataSlot,
                                                          int iCombineAccDataSlot, int iCombineJerkDataSlot,
                                                          int iLineTimeVelDataSlot, int iLineTimeAccDataSlot) {
    CheckMathPackSlot(iOutLineSlot, u"GetMovementParameterFromLineLen", u"iOutLineSlot");
    MY_ASSERT(BeMovementPlanningAvalidate(iOutLineSlot) != 0);
    if (!DataSlotInRange(iRunTimeListDataID))
        MathPackFail(u"执行 GetMovementParameterFromTime 错误，iRunTimeListDataID 必须满足 0 <= iRunTimeListDataID <= %d "
                     u"， 当前值为 %d",
                     kSlotCount - 1, iRunTimeListDataID);
    const emxArray_real_T& times = m_DataSlots[iRunTimeListDataID].m_Data;
    if (times.size[0] == 0)
        MathPackFail(u"执行 GetMovementParameterFromTime 错误，iRunTimeListDataID：%d 所制定的 DataSlot "
                     u"的数据的第一个维度必须为1 ， 当前 DataSlot 数据的维度为 %d x %d",
                     iRunTimeListDataID, 0, times.size[1]);
    MY_ASSERT(times.size[0] == 1);
    const int n = times.size[1];
    MY_ASSERT(n >= 1);
    const OutLineParameterStruct& s = m_OutLineSlots[iOutLineSlot];
    const emxArray_real_T& m = s.m_MainLinePar;
    MY_ASSERT(m.size[0] >= 1 && m.size[1] >= 1);
    const double E = m.data[static_cast<size_t>(m.size[0]) * (m.size[1] - 1)];
    for (int j = 0; j < n; ++j) {
        const double t = times.data[j];
        if (!(t >= 0 && t <= E + 1e-5))
            MathPackFail(u"执行 GetMovementParameterFromTime 错误，iRunTimeListDataID "
                         u"对应的数据中的所有时间都必须在 iOutLineSlot 指定的轨迹的运动时间范围内，运动时间的范围为 0 到 %f "
                         u"之间，但 iRunTimeListDataID 的第 %d 个数据为 %f",
                         E + 1e-5, j, t);
    }
    const int outputs[8] = {iAxisVelDataSlot,    iAxisAccDataSlot,    iAxisJerkDataSlot,    iCombineVelDataSlot,
                            iCombineAccDataSlot, iCombineJerkDataSlot, iLineTimeVelDataSlot, iLineTimeAccDataSlot};
    bool marked[kSlotCount] = {};
    for (int k = 0; k < 8; ++k) {
        MY_ASSERT(DataSlotInRange(outputs[k]));
        MY_ASSERT(!marked[outputs[k]]);
        marked[outputs[k]] = true;
    }
    // The outputs replace their tables: one of them holding the run times
    // would be overwritten while it is still read.
    MY_ASSERT(!marked[iRunTimeListDataID]);
    MovementParameters p;
    m_pRoutines->GetMovementParameterFromTime(View(&s.m_OutLinePar), View(&m), times.data, n, &p);
    const std::vector<double>* values[8] = {&p.axisVel,    &p.axisAcc,     &p.axisJerk, &p.combineVel,
                                            &p.combineAcc, &p.combineJerk, &p.lineVel,  &p.lineAcc};
    for (int k = 0; k < 8; ++k) {
        const int rows = k < 3 ? p.nAxis : 1;
        MY_ASSERT(values[k]->size() == static_cast<size_t>(rows) * p.n);
        StoreSlotArray(m_DataSlots[outputs[k]].m_Data, values[k]->data(), rows, p.n);
    }
}

void CVovoziVuzodovMathPack::GetLineTimeSpeedFromTime(int iOutLineSlot, double* pfTimeList, int nTimePoint,
                                                      double* fLineTimeSpeed) {
    CheckMathPackSlot(iOutLineSlot, u"GetLineTimeSpeedFromTime", u"iOutLineSlot");
    const OutLineParameterStruct& s = m_OutLineSlots[iOutLineSlot];
    MY_ASSERT(s.m_bMovementPlanningAvalidate != 0);
    // The planners' time law: 7 rows, row 0 the segment's end run time, rows
    // 1 ... 6 the line time as a quintic in the segment's run time (highest
    // power first).
    const emxArray_real_T& m = s.m_MainLinePar;
    MY_ASSERT(m.size[0] == 7);
    MY_ASSERT(nTimePoint >= 1);
    MY_ASSERT(pfTimeList != nullptr && fLineTimeSpeed != nullptr);
    for (int i = 1; i < nTimePoint; ++i)
        if (pfTimeList[i] < pfTimeList[i - 1])
            MathPackFail(u"执行 GetLineTimeSpeedFromTime 发生错误，参数pfTimeList 必须为单调递增的数组 , 第 pfTimeList[%d] "
                         u"= %f > pfTimeList[%d] = %f",
                         i - 1, pfTimeList[i - 1], i, pfTimeList[i]);
    const int K = m.size[1];
    MY_ASSERT(K >= 1);
    const double E = m.data[static_cast<size_t>(7) * (K - 1)];
    int seg = 0;
    for (int k = 0; k < nTimePoint; ++k) {
        const double t = pfTimeList[k];
        if (t < 0)
            MathPackFail(u"执行 GetLineTimeSpeedFromTime 发生错误，参数 pfTimeList[%d] 必须大于0 , 当前的值为 %f", k, t);
        if (t > E)
            MathPackFail(u"执行 GetLineTimeSpeedFromTime 发生错误，参数 pfTimeList[%d] 必须小于%f , 当前的值为 %f", k, E, t);
        while (seg < K && !(m.data[static_cast<size_t>(7) * seg] >= t)) ++seg;
        MY_ASSERT(seg < K);
        const double start = seg == 0 ? 0.0 : m.data[static_cast<size_t>(7) * (seg - 1)];
        const double tau = t - start;
        const double* c = m.data + static_cast<size_t>(7) * seg + 1;
        fLineTimeSpeed[k] = (((5 * c[0] * tau + 4 * c[1]) * tau + 3 * c[2]) * tau + 2 * c[3]) * tau + c[4];
    }
}
