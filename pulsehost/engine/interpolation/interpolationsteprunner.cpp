// The interpolation runner; see interpolationsteprunner.h.
#include "pulsehost/engine/interpolation/interpolationsteprunner.h"

#include <cmath>
#include <cstring>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/wprintf.h"
#include "pulsehost/engine/planning/serverplanning.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "pulsehost/engine/process/icmotioncodeprocess.h"

namespace {
// Quintic c0..c5 (highest power first) and its two derivatives at x.
inline double Poly(const double* c, double x) { return ((((c[0] * x + c[1]) * x + c[2]) * x + c[3]) * x + c[4]) * x + c[5]; }
// Horner form with each coefficient multiplied by its power; c[5] is constant and drops out. With
// c = {0, 0, 0, 1, 2, 5}, which is x*x + 2x + 5, x = 3 gives 2 * 3 + 2 = 8, and PolyD2 gives 2.
inline double PolyD1(const double* c, double x) {
    return (((5 * c[0] * x + 4 * c[1]) * x + 3 * c[2]) * x + 2 * c[3]) * x + c[4];
}
inline double PolyD2(const double* c, double x) { return ((20 * c[0] * x + 12 * c[1]) * x + 6 * c[2]) * x + 2 * c[3]; }
// The planning work area of MainLineLoopThread in the controller's table.
constexpr int kMainLoopWorkspace = 128;
}  // namespace

CInterpolationStepRuner::CInterpolationStepRuner() {
    // The array gets a size and zeros here so that it can be indexed before Init, which sizes it
    // again from its own argument.
    m_cSGOPlanPauseAxes.SetArraySize(GetEngineConfig().nLogicalAxisCount);
    for (int i = 0; i < m_cSGOPlanPauseAxes.GetSize(); ++i) m_cSGOPlanPauseAxes[i] = 0;
}

// Does nothing when a plan exists and the three speed parameters equal the ones last planned with.
// The comparison is exact, so even the smallest change of a parameter causes a re-plan.
void CInterpolationStepRuner::PlanSGoLineIfNeeded(bool bNoPlanYet) {
    const bool changed =
        m_fSGoVel != m_fPlannedSGoVel || m_fSGoAcc != m_fPlannedSGoAcc || m_fSGoJerk != m_fPlannedSGoJerk;
    if (!bNoPlanYet && !changed) return;
    // Remembered before planning, so one change of the parameters leads to one re-plan and not to
    // one on each step.
    m_fPlannedSGoVel = m_fSGoVel;
    m_fPlannedSGoAcc = m_fSGoAcc;
    m_fPlannedSGoJerk = m_fSGoJerk;
    UpdateSGOLineLPlan(bNoPlanYet ? 1 : 0);
}

void CInterpolationStepRuner::Init(int nThreadIndex, ICMotionAxisRunThread* pAxis, ICMotionCodeProcess* pProcess,
                                   int nAxisCount) {
    m_nThreadIndex = nThreadIndex;
    m_pAxisRun = pAxis;
    m_pProcess = pProcess;
    m_cSGOPlanPauseAxes.SetArraySize(nAxisCount);
    for (int i = 0; i < nAxisCount; ++i) m_cSGOPlanPauseAxes[i] = 0;
    // Reset leaves this serial, the SGO parameters and the line-time derivatives alone, so they
    // are cleared here.
    m_nLastMainLineID = 0;
    m_fSGoVel = m_fSGoAcc = m_fSGoJerk = 0;
    m_fPlannedSGoVel = m_fPlannedSGoAcc = m_fPlannedSGoJerk = 0;
    m_fLinePos = m_fLineVel = m_fLineAcc = 0;
    m_nPauseMode = 0;
    Reset();
}

void CInterpolationStepRuner::Reset() {
    m_fClock = 0;
    m_bSectionRun = 0;
    m_nCurLineID = -1;
    m_nUserLineID = -1;
    m_fAllLineTime = m_fLineTime = m_fCurSecOutLineRunedTime = m_fAllRunTime = 0;
    m_nMainLineIndex = m_nOutLineIndex = 0;
    m_nDimension = 0;
    m_bPause = m_bActualPause = 0;
    m_bFreshLine = 1;
    for (int k = 0; k < kMaxDimension; ++k) m_fDirection[k] = m_fPosition[k] = 0;
}

void CInterpolationStepRuner::Report(const std::u16string& text) { m_pProcess->ReportErrorMsg(text.c_str(), -1, -1, 0); }

void CInterpolationStepRuner::ReportPlanningFailure(const WCHAR* pInsName) {
    Report(WFormat(u"执行 %s 的时候发生错误, 插补线段 ( nUserDefineLineID 为 %d ) 的速度规划失败, 请检查插补轴的最大速度, "
                   u"加速度和加加速度参数",
                   pInsName, m_nUserLineID));
}

// The value is a derivative by line time, not by run time. The velocity of the axis is this value
// times the line speed, as CalOutLinePosVelAcc computes it.
double CInterpolationStepRuner::GetCurInterpolationDirVel(int k) {
    MY_ASSERT(k >= 0 && k < kMaxDimension, AFormat("interpolation dimension %d outside 0..31", k).c_str());
    return m_fDirection[k];
}

double CInterpolationStepRuner::GetCurInterpolationPos(int k) {
    MY_ASSERT(k >= 0 && k < kMaxDimension, AFormat("interpolation dimension %d outside 0..31", k).c_str());
    return m_fPosition[k];
}

int CInterpolationStepRuner::SetInterpolationLineParameter(CInterpolationProperty* p, CMyArray<double>& reference,
                                                           CMyArray<double>& start, CMyArray<double>& actual,
                                                           int nUserLineId, int bContinueSeamlessly, int bPause,
                                                           int bCheckOnly) {
    MY_ASSERT(p != nullptr && p->LineDataReady(), "a line is handed to the runner before its data is ready");
    // Stored ahead of the comparison, so a check-only call replaces the flag as well.
    m_bContinueSeamless = bContinueSeamlessly;
    const int n = p->nPointDem;
    MY_ASSERT(n >= 1 && n <= kMaxDimension && p->OutLinePar.GetSize() >= 1,
              AFormat("a line of %d axes and %d outline sections", n, p->OutLinePar.GetSize()).c_str());
    start.SetArraySize(n);
    actual.SetArraySize(n);
    int match = 1;
    for (int k = 0; k < n; ++k) {
        const int axis = p->pInterAxisIDs[k];
        MY_ASSERT(axis >= 0 && axis < reference.GetSize(), AFormat("line axis %d outside the axes", axis).c_str());
        // Coefficient 5 is the constant term, which is the value of the first outline section at
        // its own start, so no polynomial needs evaluating.
        start[k] = p->OutLineCoefs(0, k)[5];
        actual[k] = reference[axis];
        // Written as a negated <= so that a NaN counts as a mismatch. The loop goes on after a
        // mismatch to fill start and actual for every dimension. A difference of 5e-6 passes, one
        // of 2e-5 does not.
        if (!(std::fabs(start[k] - actual[k]) <= kStartTolerance)) match = 0;
    }
    if (!match) return 0;
    if (bCheckOnly) return 1;
    // A line planned in advance with no main-line sections has nothing to run: the pause request
    // is applied and the property already held stays in place.
    if (p->MainLinePar.GetSize() == 0 && p->m_nPlanningKind != CInterpolationProperty::kPlanSGO) {
        PauseInterpolation(bPause, u"SetInterpolationLineParameter");
        return 1;
    }
    if (p->m_nPlanningKind == CInterpolationProperty::kPlanSGO) {
        // An SGO line gets its sections at its first step and may get new ones later, so no total
        // run time is known here.
        m_fAllRunTime = -1;
    } else {
        m_fAllRunTime = p->MainLinePar[p->MainLinePar.GetSize() - 1].fEndTime;
        MY_ASSERT(m_fAllRunTime >= 0, "a line with a negative total run time");
    }
    m_fCurSecOutLineRunedTime = 0;
    m_fAllLineTime = p->OutLinePar[p->OutLinePar.GetSize() - 1].fEndLineTime;
    MY_ASSERT(m_fAllLineTime >= 0, "a line with a negative total line time");
    m_fLineTime = 0;
    MY_ASSERT(p->m_nPlanningKind == CInterpolationProperty::kPlanSGO || p->fMaxCombineJert > 0,
              "a line planned in advance without a positive combined jerk");
    m_pProperty = p;
    m_nMainLineIndex = 0;
    m_nOutLineIndex = 0;
    m_bSectionRun = 1;
    m_nUserLineID = nUserLineId;
    m_nDimension = n;
    // The -1 makes the next main-line lookup report a new line; it lasts until GenStepPos stores
    // the serial of the section it runs.
    m_nCurLineID = -1;
    m_bFreshLine = 1;
    PauseInterpolation(bPause, u"SetInterpolationLineParameter");
    return 1;
}

// Returns 1 with a copy of the section holding t, 0 when this call stepped past the last section,
// and -1 when the index was already past it on entry. On 0 pSection still holds the last section.
// With ends at 1.0 and 3.0, t = 3.2 and index 1, the first call gives 0 and the next -1.
int CInterpolationStepRuner::GetNextMainLinePar(double t, MainLineParDataStruct* pSection, int& bNewLine,
                                                int& nSerial) {
    bNewLine = m_nCurLineID == -1 ? 1 : 0;
    bool first = true;
    const CMyArray<MainLineParDataStruct>& main = m_pProperty->MainLinePar;
    for (;;) {
        const bool copied = m_nMainLineIndex < main.GetSize();
        if (copied) *pSection = main[m_nMainLineIndex];
        nSerial = pSection->nLineSerial;
        if (!copied) return first ? -1 : 0;
        // A serial other than the previous step's means another line, whose time starts at 0; the
        // old clock would skip its first sections.
        if (pSection->nLineSerial != m_nLastMainLineID) {
            bNewLine = 1;
            t = 0;
        }
        m_nLastMainLineID = pSection->nLineSerial;
        // Both ends are included, so a time exactly on a boundary stays in the earlier section.
        // The index moves forward only; a re-plan has to set it back to 0.
        if (pSection->fStartTime <= t && t <= pSection->fEndTime) return 1;
        ++m_nMainLineIndex;
        first = false;
    }
}

// Finds the outline section by its end alone and hands out pointers into the property's arrays,
// not copies. Each section owns nDimension * 6 coefficients, so with 3 dimensions section 2 starts
// at offset 36.
int CInterpolationStepRuner::GetNextOutLinePar(double s, OutLineParDataStruct*& pSection, double*& pCoefs,
                                               int nDimension) {
    CMyArray<OutLineParDataStruct>& out = m_pProperty->OutLinePar;
    bool first = true;
    for (;;) {
        if (m_nOutLineIndex >= out.GetSize()) {
            // A line time past the end, for example by rounding, is given the last section, so the
            // caller has a valid pointer whatever the return value.
            const int j = out.GetSize() - 1;
            pSection = &out[j];
            pCoefs = m_pProperty->m_cOutLineCoefs.m_pArrayData + static_cast<long>(j) * nDimension * 6;
            return first ? -1 : 0;
        }
        pSection = &out[m_nOutLineIndex];
        pCoefs = m_pProperty->m_cOutLineCoefs.m_pArrayData + static_cast<long>(m_nOutLineIndex) * nDimension * 6;
        if (s <= pSection->fEndLineTime) return 1;
        ++m_nOutLineIndex;
        first = false;
    }
}

void CInterpolationStepRuner::CalOutLinePosVelAcc(MainLineParDataStruct& section, int n, double* pPosition,
                                                  double* pVelocity, double* pAcceleration) {
    // Section coefficients count from the section's own start, so the start time is taken off
    // first; the outline does the same with u below.
    const double dt = m_fClock - section.fStartTime;
    MY_ASSERT(dt >= 0, AFormat("the clock %f lies before its main-line section %f", m_fClock, section.fStartTime).c_str());
    const double s = Poly(section.fCoef, dt);
    const double v = PolyD1(section.fCoef, dt);
    // The negated comparisons also catch NaN. The small negative margins let rounding near the
    // start or near standstill pass.
    const bool bad = !(s > -1e-7) || !(v >= -1e-5) || !std::isfinite(s) || !std::isfinite(v);
    if (m_pProperty->m_nInstructionKind == CInterpolationProperty::kKindPlannedOutline && bad) {
        // The speed plan came from a client: a line time before the start or
        // running backwards ends the line with a controller error.
        Report(WFormat(u"执行 TILL_INTERPOLATION_S_AFTER_END 错误, 速度规划曲线在运行时间 %f 秒处给出非法的线时间 %f "
                       u"(线时间速度 %f), 线时间必须 >= 0 且不能减小, 线段的 nUserDefineLineID 为 %d",
                       m_fClock, s, v, m_nUserLineID));
        m_bLineFault = 1;
        // With both flags at 0 the line no longer counts as running; GenStepPos sees the fault
        // flag and returns 0 without a position.
        m_bSectionRun = m_bPhysicRun = 0;
        return;
    }
    MY_ASSERT(s > -1e-7, AFormat("CalOutLinePosVelAcc Error1:%f", s).c_str());
    m_fLineTime = s;
    MY_ASSERT(v >= -1e-5, AFormat("the line time runs backwards (%g)", v).c_str());
    m_fLinePos = s;
    // A slightly negative speed within the margin becomes 0, so the axes are not given a reversed
    // velocity.
    const double vp = v > 0 ? v : 0;
    // Speeds below 1e-10 are stored as exactly 0 because GenStepPos tests the line speed of a
    // paused SGO line with == 0.
    m_fLineVel = vp < 1e-10 ? 0 : vp;
    m_fLineAcc = PolyD2(section.fCoef, dt);
    OutLineParDataStruct* out = nullptr;
    double* coefs = nullptr;
    GetNextOutLinePar(s, out, coefs, n);
    if (n < 1) return;
    const double u = s - out->fStartLineTime;
    for (int k = 0; k < n; ++k) {
        const double* c = coefs + k * 6;
        const double d = PolyD1(c, u);
        pPosition[k] = m_fPosition[k] = Poly(c, u);
        // Chain rule: a direction of 2 per unit of line time at a line speed of 50 gives a
        // velocity of 100.
        pVelocity[k] = d * vp;
        m_fDirection[k] = d;
    }
    if (!m_bSectionRun)
        for (int k = 0; k < n; ++k) pAcceleration[k] = 0;
}

// Replaces the property's main line by a plan from the present line position to the end of the
// outline. Position, speed and acceleration of the last step are the starting state, so a re-plan
// continues the motion without a jump.
void CInterpolationStepRuner::UpdateSGOLineLPlan(int bFirst) {
    CInterpolationProperty* p = m_pProperty;
    const double L = p->OutLinePar[p->OutLinePar.GetSize() - 1].fEndLineTime;
    // A speed of 0 is allowed and asks for a stop. The negated test rejects NaN, and the sum
    // rejects an infinite value in one of the three.
    if (!(m_fSGoVel >= 0 && m_fSGoAcc > 0 && m_fSGoJerk > 0) || !std::isfinite(m_fSGoVel + m_fSGoAcc + m_fSGoJerk)) {
        // Speed parameters no plan can use: the line ends where it stands.
        ReportPlanningFailure(p->m_pInsName ? p->m_pInsName : u"TILL_INTERPOLATION_S_AFTER_END");
        m_bLineFault = 1;
        m_bSectionRun = m_bPhysicRun = 0;
        return;
    }
    // Time 0 of a re-plan is the state of the last step, so the step now due lies one period
    // later. Starting at 0 would output the same point twice.
    m_fClock = bFirst ? 0 : GetEngineConfig().fControlPeriod;
    m_nMainLineIndex = 0;
    const double from = bFirst ? 0 : m_fLinePos;
    MY_ASSERT(L >= from, "the line-time position lies beyond the line");
    // Room for 7 sections of 5 values each: the end time, then four cubic coefficients from the
    // highest power down.
    double P[35];
    int size[2] = {0, 0};
    ArcInterSpaceFrom3PointStackData* sd = m_pProcess->GetPlanningWorkspace(kMainLoopWorkspace);
    try {
        if (m_fSGoVel > 0)
            GenUltmateSGoLineMainLinePar(sd, m_fSGoJerk, m_fSGoAcc, m_fSGoVel, m_fLineAcc, m_fLineVel, from, L,
                                         p->bSeamlessConnectNextInterpolationIns == 0 ? 1 : 0, P, size);
        else
            GenStopSGoLineMainLinePar(sd, m_fSGoJerk, m_fSGoAcc, m_fLineAcc, m_fLineVel, from, L, P, size);
    } catch (const CMy_Assert_Exception&) {
        // The planning library refused the user's speed parameters: a
        // controller error, and the line ends where it stands.
        ReportPlanningFailure(p->m_pInsName ? p->m_pInsName : u"TILL_INTERPOLATION_S_AFTER_END");
        m_bLineFault = 1;
        m_bSectionRun = m_bPhysicRun = 0;
        return;
    }
    // The loops below read P by these sizes, so the check also keeps them within its 35 values.
    MY_ASSERT(size[0] == 5 && size[1] >= 1 && size[1] <= 7,
              AFormat("an SGO plan of %d x %d", size[0], size[1]).c_str());
    // Speed parameters far beyond any machine's (a jerk of 1e200 with an
    // acceleration of 1e-300, say) overflow inside the planners: a plan with
    // NaN in it, or end times that fall, is met like one the library refuses.
    bool usable = true;
    for (int j = 0; j < size[1] && usable; ++j) {
        for (int r = 0; r < 5; ++r) usable = usable && std::isfinite(P[5 * j + r]);
        // End times may be equal but not fall: 0.2, 0.5, 0.5 passes, 0.2, 0.1 does not. The first
        // one must be at least 0.
        usable = usable && P[5 * j] >= (j > 0 ? P[5 * (j - 1)] : 0.0);
    }
    if (!usable) {
        ReportPlanningFailure(p->m_pInsName ? p->m_pInsName : u"TILL_INTERPOLATION_S_AFTER_END");
        m_bLineFault = 1;
        m_bSectionRun = m_bPhysicRun = 0;
        return;
    }
    // Reached after all checks, so a refused plan leaves the property's earlier sections as they
    // were.
    p->MainLinePar.SetArraySize(size[1]);
    double prev = 0;
    for (int j = 0; j < size[1]; ++j) {
        MainLineParDataStruct& m = p->MainLinePar[j];
        const double* col = P + 5 * j;
        // Keeping the line's serial stops the lookup from taking a re-plan for a new line and
        // setting the time back to 0.
        m.nLineSerial = p->m_nLineSerial;
        m.fEndTime = col[0];
        m.fStartTime = prev;
        // The plan is cubic while sections are quintic, so the two highest coefficients are 0 and
        // the four planned ones fill c2 to c5.
        m.fCoef[0] = m.fCoef[1] = 0;
        for (int r = 0; r < 4; ++r) m.fCoef[2 + r] = col[1 + r];
        prev = col[0];
    }
    // Cleared on every successful plan, so a plan with a speed above 0 takes the axes out of the
    // stop state again.
    for (int i = 0; i < m_cSGOPlanPauseAxes.GetSize(); ++i) m_cSGOPlanPauseAxes[i] = 0;
    if (m_fSGoVel == 0)
        for (int k = 0; k < p->nPointDem; ++k) {
            const int axis = p->pInterAxisIDs[k];
            MY_ASSERT(axis >= 0 && axis < m_cSGOPlanPauseAxes.GetSize(), AFormat("line axis %d outside the axes", axis).c_str());
            m_cSGOPlanPauseAxes[axis] = 1;
        }
}

// The order matters: an SGO line is planned first, then the section is looked up, the clock
// corrected, the point evaluated and the pause decided. The clock moves on last, so it holds the
// time of the next step.
int CInterpolationStepRuner::GenStepPos(double* pPosition, double* pVelocity, double* pAcceleration, int& nCount,
                                        int* pAxisIds) {
    CInterpolationProperty* p = m_pProperty;
    nCount = p ? p->nPointDem : 0;
    if (!p) return 0;
    for (int k = 0; k < nCount; ++k) pAxisIds[k] = p->pInterAxisIDs[k];
    m_bFreshLine = 0;
    if (nCount == 0) return 0;
    const bool sgo = p->m_nPlanningKind == CInterpolationProperty::kPlanSGO;
    m_bLineFault = 0;
    if (sgo) {
        PlanSGoLineIfNeeded(p->MainLinePar.GetSize() == 0);
        if (m_bLineFault) return 0;
    }
    MainLineParDataStruct section;
    std::memset(&section, 0, sizeof section);
    int bNewLine = 0, nSerial = 0;
    int r = GetNextMainLinePar(m_fClock, &section, bNewLine, nSerial);
    MY_ASSERT(!(r == 1 && !bNewLine && m_fClock < section.fStartTime), "a main-line section found past the clock");
    if (r == 1) {
        m_bPhysicRun = 1;
        m_bSectionRun = 1;
    } else {
        m_bPhysicRun = 0;
        // A paused line planned in advance keeps its running flag when its sections run out, since
        // it can still be resumed.
        if (!m_bPause || sgo) m_bSectionRun = 0;
        if (r == -1) return 0;
    }
    if (r == 0) {
        MY_ASSERT(!bNewLine, "a new line whose first lookup ran out");
        // On the step that runs past the end, the clock is pulled back so that the exact end point
        // is output. With an end at 0.0105 and a clock of 0.011, 0.0005 is kept for a seamless
        // next line.
        m_fOverShoot = m_fClock - section.fEndTime;
        m_fClock = section.fEndTime;
    }
    if (bNewLine) {
        if (m_bContinueSeamless) {
            m_fClock = m_fOverShoot;
            // The first lookup has stored the new serial, so this one searches at the overshoot
            // instead of at 0. It fails when the whole line is shorter than the overshoot.
            r = GetNextMainLinePar(m_fClock, &section, bNewLine, nSerial);
            if (r != 1) {
                Report(WFormat(u"执行 TILL_INTERPOLATION_S_AFTER_END 错误, 上一个 TILL_INTERPOLATION_S_AFTER_END 指令的 "
                               u"bSeamlessConnectNextInterpolationIns = 1 , 但本段曲线的运行时间过短( 小于 %f ms ), "
                               u"导致无法无缝拼接",
                               GetEngineConfig().fControlPeriod * 1000.0));
                return 0;
            }
        } else {
            m_fClock = 0;
        }
    }
    MY_ASSERT(m_fClock >= section.fStartTime, "the clock lies before its main-line section");
    m_nCurLineID = nSerial;
    m_fCurSecOutLineRunedTime = m_fClock;
    m_bLineFault = 0;
    CalOutLinePosVelAcc(section, nCount, pPosition, pVelocity, pAcceleration);
    if (m_bLineFault) return 0;
    // An SGO line can also run out at its end while still moving, so it counts as paused only with
    // a line speed of 0.
    if (m_bPause && r == 0 && (!sgo || m_fLineVel == 0)) {
        m_bActualPause = 1;
        m_pProcess->ClearLastSeamLessConnectStatus(m_nThreadIndex);
    } else {
        m_bActualPause = 0;
    }
    // The clock stays at the end once the sections ran out, so it does not drift while the line
    // stands still.
    if (!m_bActualPause && r == 1) m_fClock += GetEngineConfig().fControlPeriod;
    return 1;
}

int CInterpolationStepRuner::BeCurNeedProcessSeamlessConnectNextInterpolationLine() {
    MY_ASSERT(m_pProperty != nullptr, "no line");
    const int flag = m_pProperty->bSeamlessConnectNextInterpolationIns;
    MY_ASSERT(flag != -1, "the seamless flag of the line is unset");
    if (flag == 0) return 0;
    const CMyArray<MainLineParDataStruct>& main = m_pProperty->MainLinePar;
    // An SGO line has no sections before its first plan, so it has no end to reach yet.
    if (main.GetSize() == 0) return 0;
    // The clock already holds the time of the next step. With an end at 2.0 and a period of 0.001,
    // the step at 1.9995 leaves 2.0005, and the answer becomes 1 before a step runs past the end.
    return m_fClock >= main[main.GetSize() - 1].fEndTime ? 1 : 0;
}
