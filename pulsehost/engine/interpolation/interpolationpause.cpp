// Pause and resume of a running interpolation line.
//
// A pause replaces the line's speed plan (main line) by a stop along the
// path; the resume plans from that stop back onto the plan saved at the
// pause. The outline and the position on it are never changed. Lines whose
// speed comes from the SGO parameters pause by setting their SGO velocity to 0
// (the next step plans the stop) and resume by restoring it.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "basekit/matrix/matlabmatrixdata.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/wprintf.h"
#include "pulsehost/engine/axis/icmotionaxisrunthread.h"
#include "pulsehost/engine/interpolation/interpolationsteprunner.h"
#include "pulsehost/engine/planning/serverplanning.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "pulsehost/engine/process/icmotioncodeprocess.h"

namespace {
// A two-dimensional view for the debug-file writer.
struct DebugMatrix {
    // Borrowed, not owned: it points into the caller's buffer, which has to outlive the save.
    double* data;
    int size[2];
    int numDimensions;
};

// One folder for the whole process, shared by all runners. As a function-local static it is
// constructed at the first use, so it does not depend on the order in which globals are
// initialized.
std::string& DebugBaseFolder() {
    static std::string folder;
    return folder;
}

// The main line as 7 x n column-major doubles {end, c0..c5}.
std::vector<double> MainLineMatrix(const CMyArray<MainLineParDataStruct>& main) {
    // Start times are left out because each one equals the end of the column before it;
    // SetMainLine rebuilds them in that way.
    std::vector<double> m(7 * static_cast<size_t>(main.GetSize()));
    for (int j = 0; j < main.GetSize(); ++j) {
        m[7 * j] = main[j].fEndTime;
        for (int r = 0; r < 6; ++r) m[7 * j + 1 + r] = main[j].fCoef[r];
    }
    return m;
}

// The outline as (1 + 6 n) x S column-major doubles {end, then six per axis}.
std::vector<double> OutLineMatrix(const CInterpolationProperty& p, int& nRows) {
    // An outline without sections has no nDimension to read, so the row count then comes from
    // nPointDem and the matrix is empty.
    const int n = p.OutLinePar.GetSize() ? p.OutLinePar[0].nDimension : p.nPointDem;
    const int S = p.OutLinePar.GetSize();
    nRows = 1 + 6 * n;
    std::vector<double> m(static_cast<size_t>(nRows) * S);
    for (int j = 0; j < S; ++j) {
        m[static_cast<size_t>(nRows) * j] = p.OutLinePar[j].fEndLineTime;
        // The coefficients lie section after section, 6 n per section, without the end times. With
        // n = 2, section 1 takes entries 12 to 23 and fills rows 1 to 12 of its 13-row column.
        for (int i = 0; i < 6 * n; ++i)
            m[static_cast<size_t>(nRows) * j + 1 + i] = p.m_cOutLineCoefs[(j * n) * 6 + i];
    }
    return m;
}

// A planner's main line the runner can step: every number finite and the end
// times rising from 0. Limits far beyond any machine's (a jerk of 1e200, say)
// overflow inside the planners and come back as NaN times.
bool MainLineUsable(const std::vector<double>& m, int nCols) {
    // Starting from 0 also refuses a negative first end time. Equal end times pass, so a section
    // of no duration is allowed.
    double prev = 0;
    for (int j = 0; j < nCols; ++j) {
        for (int r = 0; r < 7; ++r)
            if (!std::isfinite(m[7 * j + r])) return false;
        if (!(m[7 * j] >= prev)) return false;
        prev = m[7 * j];
    }
    return true;
}

// Replaces the property's main line by planner columns {end, c0..c5}.
void SetMainLine(CMyArray<MainLineParDataStruct>& main, const std::vector<double>& m, int nCols, int nSerial) {
    // The old sections are overwritten, so a caller that still needs them has to copy them first.
    // Planner ends of 0.1 and 0.3 become the sections 0 to 0.1 and 0.1 to 0.3.
    main.SetArraySize(nCols);
    double prev = 0;
    for (int j = 0; j < nCols; ++j) {
        MainLineParDataStruct& s = main[j];
        s.nLineSerial = nSerial;
        s.fEndTime = m[7 * j];
        s.fStartTime = prev;
        for (int r = 0; r < 6; ++r) s.fCoef[r] = m[7 * j + 1 + r];
        prev = s.fEndTime;
    }
}
}  // namespace

// Null clears the folder, and WritePauseDebugFiles then goes back to the DebugInformation
// subdirectory form.
void CInterpolationStepRuner::SetDebugBaseFolder(const char* pFolder) { DebugBaseFolder() = pFolder ? pFolder : ""; }

void CInterpolationStepRuner::PauseInterpolation(int bPause, const WCHAR* pInsName) {
    // A repeated request changes nothing. Without this test a second pause would store the stop
    // plan in m_cSavedMainLine, and the plan to resume onto would be lost.
    if (bPause == m_bPause) return;
    // The flag changes before the limits are checked, so it keeps the requested state even when a
    // check below reports and returns.
    m_bPause = bPause;
    CInterpolationProperty* p = m_pProperty;
    MY_ASSERT(p != nullptr, "a pause without a line");
    if (p->m_nPlanningKind == CInterpolationProperty::kPlanWithLine) {
        for (int k = 0; k < p->nPointDem; ++k) {
            const int a = p->pInterAxisIDs[k];
            // These are the limits the axes have now, not the ones stored with the line: an axis
            // whose acceleration was set to 0 after the append is reported here. The negated
            // comparisons also refuse NaN.
            const double acc = m_pAxisRun->GetMaxPosAcc(a), jerk = m_pAxisRun->GetMaxAAcc(a);
            if (!(acc > 0)) {
                Report(WFormat(u"执行 %s 的时候发生错误，当前对应轴ID：%d 的加速度的值: %f , 指令需要正的加速度， 请在执行 "
                               u"%s 之前执行 SET_MAX_ACC 设置正确的对应轴的加速度",
                               pInsName, a, acc, pInsName));
                return;
            }
            if (!(jerk > 0)) {
                Report(WFormat(u"执行 %s 的时候发生错误，当前对应轴ID：%d 的加加速度的值: %f , 指令需要正的加加速度， "
                               u"请在执行 %s 之前执行 SET_MAX_JERK 设置正确的对应轴的加加速度",
                               pInsName, a, jerk, pInsName));
                return;
            }
        }
    } else {
        // An SGO line brakes with these two values once its velocity is 0, so both have to be
        // positive before the pause is carried out.
        MY_ASSERT(m_fSGoAcc > 0 && m_fSGoJerk > 0, "an SGO line paused without positive SGO acceleration and jerk");
    }
    if (bPause)
        ImplenmentInterpolationPause(pInsName);
    else
        ImplenmentInterpolationResume(pInsName);
    // Cleared last because the resume reads it to tell a line that has come to rest from one that
    // is still braking.
    m_bActualPause = 0;
}

void CInterpolationStepRuner::ImplenmentInterpolationPause(const WCHAR* pInsName) {
    CInterpolationProperty* p = m_pProperty;
    MY_ASSERT(p->m_nInstructionKind == CInterpolationProperty::kKindPointList ||
                  p->m_nInstructionKind == CInterpolationProperty::kKindPlannedOutline,
              "a pause of a line of an unknown instruction kind");
    if (p->m_nPlanningKind != CInterpolationProperty::kPlanWithLine) {
        // The velocity has to be kept before it is overwritten; the resume puts exactly this value
        // back.
        m_fSGoVelBeforePause = m_fSGoVel;
        m_fSGoVel = 0;
        return;
    }
    MY_ASSERT(m_nPauseMode == 0, "pause mode other than 0");
    SLine_Interpolation_Pause_Normal_ChangeMainLine(pInsName);
}

void CInterpolationStepRuner::ImplenmentInterpolationResume(const WCHAR* pInsName) {
    CInterpolationProperty* p = m_pProperty;
    MY_ASSERT(p->m_nInstructionKind == CInterpolationProperty::kKindPointList ||
                  p->m_nInstructionKind == CInterpolationProperty::kKindPlannedOutline,
              "a resume of a line of an unknown instruction kind");
    if (p->m_nPlanningKind != CInterpolationProperty::kPlanWithLine) {
        m_fSGoVel = m_fSGoVelBeforePause;
        // The section is marked running again before the re-plan. The argument is true when the
        // line has no main line yet.
        m_bSectionRun = 1;
        PlanSGoLineIfNeeded(p->MainLinePar.GetSize() == 0);
        return;
    }
    MY_ASSERT(m_nPauseMode == 0, "pause mode other than 0");
    SLine_Interpolation_Resume_Normal_ChangeMainLine(pInsName);
}

// Fills one entry per dimension of the line, looked up through its axis ids; entries beyond
// nPointDem stay as the caller left them.
int CInterpolationStepRuner::GetCurInterpolationSingleAxisAcc_Jert(double* pAcc, double* pJerk, const WCHAR*) {
    const CInterpolationProperty* p = m_pProperty;
    for (int k = 0; k < p->nPointDem; ++k) {
        pAcc[k] = m_pAxisRun->GetMaxPosAcc(p->pInterAxisIDs[k]);
        pJerk[k] = m_pAxisRun->GetMaxAAcc(p->pInterAxisIDs[k]);
    }
    return 1;
}

// Acceleration and jerk become the larger of the axis's present limit and the line's own: 100 on
// the axis and 200 in the line give 200. pVel is written just for lines with their own speed plan,
// so callers pass zeroed arrays.
int CInterpolationStepRuner::GetPauseInterplationMax_Acc_Jert(double* pAcc, double* pJerk, double* pVel,
                                                              const WCHAR* pInsName) {
    const CInterpolationProperty* p = m_pProperty;
    // The callers' arrays hold kMaxDimension entries, so a larger dimension would write past them.
    MY_ASSERT(p->nPointDem <= kMaxDimension, "a line of more than 32 axes");
    GetCurInterpolationSingleAxisAcc_Jert(pAcc, pJerk, pInsName);
    if (p->m_nPlanningKind == CInterpolationProperty::kPlanWithLine) {
        for (int k = 0; k < p->nPointDem; ++k) {
            MY_ASSERT(p->fMaxAxisAcc[k] > 0 && p->fMaxAxisJert[k] > 0 && p->fMaxAxisVel[k] > 0,
                      "a line limit that is not positive");
            pAcc[k] = std::max(pAcc[k], p->fMaxAxisAcc[k]);
            pJerk[k] = std::max(pJerk[k], p->fMaxAxisJert[k]);
            pVel[k] = p->fMaxAxisVel[k];
        }
    } else {
        MY_ASSERT(p->m_nPlanningKind == CInterpolationProperty::kPlanSGO, "a line without a planning kind");
    }
    return 1;
}

void CInterpolationStepRuner::WritePauseDebugFiles(const double* pMain, int M, const double* pOut, int nRows, int S,
                                                   const double* pJerk, const double* pAcc, int n) {
    const CInterpolationProperty* p = m_pProperty;
    CMatLab_Matrix_Data dump;
    if (DebugBaseFolder().empty()) {
        dump.SetBaseSaveFileDir_SubDir(u"DebugInformation", 1);
    } else {
        // The result of mkdir is not looked at: a folder left by an earlier failure makes it fail
        // and is simply used again.
        const std::string dir = DebugBaseFolder() + "/DebugInformation";
        ::mkdir(dir.c_str(), 0755);
        const std::u16string wdir(dir.begin(), dir.end());
        dump.SetBaseSaveFileDir((wdir + u"/").c_str());
    }
    // The cast exists because DebugMatrix has a plain pointer.
    auto save = [&dump](const double* data, int rows, int cols, const WCHAR* name) {
        DebugMatrix m{const_cast<double*>(data), {rows, cols}, 2};
        dump.Save_emxArray_Data_2D(m, name);
    };
    save(pMain, 7, M, u"MainLinePar");
    save(pOut, nRows, S, u"OutLinePar");
    dump.Save_Double_Data(m_fCurSecOutLineRunedTime, u"m_fCurSecOutLineRunedTime");
    dump.Save_Double_Vector(pJerk, n, u"fMaxJert");
    dump.Save_Double_Vector(pAcc, n, u"fMaxAcc");
    save(p->secLineMaxJert.m_pArrayData, n, S, u"secLineMaxJert");
    save(p->secLineMaxAcc.m_pArrayData, n, S, u"secLineMaxAcc");
    save(p->secLineMaxVel.m_pArrayData, n, S, u"secLineMaxVel");
}

// Returns 1 once the stop plan is in place. Each return of 0 comes before the property's main line
// is touched, so the line goes on with the plan it had.
int CInterpolationStepRuner::SLine_Interpolation_Pause_Normal_ChangeMainLine(const WCHAR* pInsName) {
    CInterpolationProperty* p = m_pProperty;
    std::vector<double> main = MainLineMatrix(p->MainLinePar);
    int nRows = 0;
    std::vector<double> out = OutLineMatrix(*p, nRows);
    const int n = (nRows - 1) / 6, S = p->OutLinePar.GetSize();
    double acc[kMaxDimension] = {}, jerk[kMaxDimension] = {}, vel[kMaxDimension] = {};
    if (!GetPauseInterplationMax_Acc_Jert(acc, jerk, vel, pInsName)) return 0;
    MY_ASSERT(p->secLineMaxVel.GetSize() == S * n && p->secLineMaxAcc.GetSize() == S * n &&
                  p->secLineMaxJert.GetSize() == S * n,
              "per-section limits of the wrong size");
    // Kept for a resume that arrives while the line is still braking: it has to allow at least the
    // jerk this stop is planned with.
    for (int k = 0; k < kMaxDimension; ++k) m_fPauseJerk[k] = jerk[k];
    const int M = p->MainLinePar.GetSize();
    MY_ASSERT(M > 0, "a pause of a line without a main line");
    {
        const MainLineParDataStruct& last = p->MainLinePar[M - 1];
        // A section's polynomial runs on time counted from the section's own start, so T is the
        // length of the last section, not its end time.
        const double T = last.fEndTime - (M > 1 ? p->MainLinePar[M - 2].fEndTime : 0);
        const double* c = last.fCoef;
        // The derivative of c0 t^5 + ... + c4 t + c5 at T, by Horner's scheme. For T = 0.5 and
        // coefficients 192, -240, 80, 0, 0, 0 the steps give 480 - 960 = -480, then -240 + 240 =
        // 0, so the plan ends at rest. A plan with only c4 = 2 gives 2.
        const double v = (((5 * c[0] * T + 4 * c[1]) * T + 3 * c[2]) * T + 2 * c[3]) * T + c[4];
        // Written as a negated comparison so that a NaN velocity is refused too.
        if (!(std::fabs(v) < 1e-7)) {
            // A client's plan that ends moving (a seamless line) has no stop
            // to join: the pause is refused with an error and the line runs on.
            Report(WFormat(u"执行 %s 的时候发生错误, 插补线段 ( nUserDefineLineID 为 %d ) 的速度规划在末端没有停止 "
                           u"(末端线时间速度 %f ), 无法暂停",
                           pInsName, m_nUserLineID, v));
            return 0;
        }
    }
    std::vector<double> result;
    int cols = 0;
    try {
        // The planner works on the flat copies and writes to result, so a throw or an unusable
        // plan leaves the property as it was.
        cols = GetPauseMainLineParameter(main.data(), M, out.data(), nRows, S, m_fCurSecOutLineRunedTime, jerk, acc, n,
                                         p->secLineMaxJert.m_pArrayData, p->secLineMaxAcc.m_pArrayData,
                                         p->secLineMaxVel.m_pArrayData, result);
    } catch (const CMy_Assert_Exception&) {
        ReportPlanningFailure(pInsName);  // the line keeps its plan
        return 0;
    }
    if (cols <= 0) {
        WritePauseDebugFiles(main.data(), M, out.data(), nRows, S, jerk, acc, n);
        // The files hold what the planner was given; the line keeps its plan.
        ReportPlanningFailure(pInsName);
        return 0;
    }
    MY_ASSERT(result.size() == 7u * static_cast<size_t>(cols), "a pause plan of other than 7 rows");
    if (!MainLineUsable(result, cols)) {
        ReportPlanningFailure(pInsName);  // the line keeps its plan
        return 0;
    }
    // The copy has to precede SetMainLine, which overwrites its source, and follow every refusal,
    // so that a failed pause saves nothing.
    p->m_cSavedMainLine = p->MainLinePar;
    SetMainLine(p->MainLinePar, result, cols, p->m_nLineSerial);
    m_fAllRunTime = p->MainLinePar[cols - 1].fEndTime;
    // The stop plan counts its time from 0. A line already stepped goes on one control period into
    // it, or at its end if the whole stop is shorter than a period. A line not stepped yet
    // (m_nCurLineID is -1) keeps its time.
    if (m_nCurLineID != -1) m_fCurSecOutLineRunedTime = std::min(GetEngineConfig().fControlPeriod, m_fAllRunTime);
    m_fClock = m_fCurSecOutLineRunedTime;
    MY_ASSERT(m_fAllRunTime >= 0 && m_fAllLineTime >= 0, "a negative total time after a pause");
    // An index into the old sections has no meaning in the new ones.
    m_nMainLineIndex = 0;
    return 1;
}

// Needs both plans: the stop being run tells where the line is, and the saved plan is the one to
// return to. On failure the stop plan stays in force. The saved plan is left in the property after
// success as well.
void CInterpolationStepRuner::SLine_Interpolation_Resume_Normal_ChangeMainLine(const WCHAR* pInsName) {
    CInterpolationProperty* p = m_pProperty;
    std::vector<double> main = MainLineMatrix(p->MainLinePar);
    std::vector<double> saved = MainLineMatrix(p->m_cSavedMainLine);
    int nRows = 0;
    std::vector<double> out = OutLineMatrix(*p, nRows);
    const int n = (nRows - 1) / 6, S = p->OutLinePar.GetSize();
    double acc[kMaxDimension] = {}, jerk[kMaxDimension] = {}, vel[kMaxDimension] = {};
    GetPauseInterplationMax_Acc_Jert(acc, jerk, vel, pInsName);
    MY_ASSERT(p->secLineMaxVel.GetSize() == S * n && p->secLineMaxAcc.GetSize() == S * n &&
                  p->secLineMaxJert.GetSize() == S * n,
              "per-section limits of the wrong size");
    MY_ASSERT(p->fMaxCombineJert > 0 && p->fMaxCombineAcc > 0 && p->fMaxCombineVel > 0,
              "combined limits that are not positive");
    double combJerk = p->fMaxCombineJert, combAcc = p->fMaxCombineAcc;
    // A line still braking may be in a state that the normal limits would not permit, because the
    // stop was planned with m_fPauseJerk and without any combined limit. The jerk is therefore
    // raised to at least that value and the combined limits to 1e20, which in effect removes them.
    if (!m_bActualPause) {
        for (int k = 0; k < kMaxDimension; ++k) jerk[k] = std::max(jerk[k], m_fPauseJerk[k]);
        combJerk = combAcc = 1e20;
    }
    MY_ASSERT(p->m_cSavedMainLine.GetSize() > 0, "a resume without a saved main line");
    const int M = p->MainLinePar.GetSize();
    // The clock may already have moved past the end of the stop, and the planner needs a time
    // inside it. With an end of 0.009, a period of 0.002 and a clock of 0.010, it goes back to
    // 0.008.
    if (M > 0 && m_fClock > p->MainLinePar[M - 1].fEndTime) m_fClock -= GetEngineConfig().fControlPeriod;
    // Read before SetMainLine replaces the sections, so the resumed plan carries the serial of the
    // plan it follows.
    const int serial = M > 0 ? p->MainLinePar[0].nLineSerial : p->m_nLineSerial;
    std::vector<double> result;
    int cols = 0;
    try {
        cols = GetResumeMainLineParameter(m_pProcess->GetPlanningWorkspace(128), main.data(), M, m_fClock, saved.data(),
                                          p->m_cSavedMainLine.GetSize(), out.data(), nRows, S, jerk, acc, vel, n,
                                          combJerk, combAcc, p->fMaxCombineVel, p->secLineMaxJert.m_pArrayData,
                                          p->secLineMaxAcc.m_pArrayData, p->secLineMaxVel.m_pArrayData, result);
    } catch (const CMy_Assert_Exception&) {
        ReportPlanningFailure(pInsName);  // the line keeps its stop plan
        return;
    }
    MY_ASSERT(cols > 0 && result.size() == 7u * static_cast<size_t>(cols), "a resume plan of other than 7 rows");
    // Checked before anything is replaced; a plan with NaN times must not reach the runner's
    // clock.
    if (!MainLineUsable(result, cols)) {
        ReportPlanningFailure(pInsName);  // the line keeps its stop plan
        return;
    }
    SetMainLine(p->MainLinePar, result, cols, serial);
    m_fAllRunTime = p->MainLinePar[cols - 1].fEndTime;
    // Unlike after a pause, the new plan is run from its very beginning, so both times restart at
    // 0.
    m_fCurSecOutLineRunedTime = 0;
    m_fClock = 0;
    MY_ASSERT(m_fAllRunTime >= 0 && m_fAllLineTime >= 0, "a negative total time after a resume");
    m_nMainLineIndex = 0;
}
