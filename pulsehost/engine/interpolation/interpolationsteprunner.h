// CInterpolationStepRuner: runs one planned multi-axis line, one step per
// control period.
//
// One runner per controller thread index 0..63, owned by the axis motion
// generator, which steps every runner whose line runs and sends the positions
// it computes as the axes' set-points. Each step advances the runner's clock
// (a run time) by the control period, evaluates the main line to get the line
// time and the outline at that line time.
//
// Beside plain running the runner carries the three changes of speed plan a
// running line can see: pause and resume (interpolationpause.cpp), the
// re-plan of a line whose speed comes from the SGO speed parameters
// (planning kind 2), and the seamless join of one line to the next.
//
// Everything runs on the main loop thread (the generator's fiber and the
// controller fibers' handlers); no lock is taken here. A property handed to
// the runner has its line data ready and is not owned by the runner.
//
// Internal faults raise the assertion report; user-visible faults go to the
// controller's error report (code -1).
#pragma once

#include "basekit/containers/myarray.h"
#include "platform/win/wintypes.h"
#include "protocol/record/interpolationproperty.h"

class ICMotionAxisRunThread;
class ICMotionCodeProcess;

class CInterpolationStepRuner {
public:
    enum { kMaxDimension = CInterpolationProperty::kMaxDimension };
    // Largest difference between a line's start and the reference position
    // that still counts as the same point.
    static constexpr double kStartTolerance = 1e-5;

    CInterpolationStepRuner();

    // Stores the two interfaces and the thread index; sizes the stop-planned
    // axes to nAxisCount; then Reset().
    void Init(int nThreadIndex, ICMotionAxisRunThread* pAxis, ICMotionCodeProcess* pProcess, int nAxisCount);
    // Clock, flags, section indexes, line times, direction and position back
    // to an idle runner (current line serial -1, user line id -1, fresh line 1).
    void Reset();

    // Hands a planned line over. reference: one position per logical axis.
    // start and actual receive the line's start point and the reference of
    // each dimension's axis. 0 when the start does not match (then only the
    // continue-seamlessly flag was stored), else 1. checkOnly: compare only.
    int SetInterpolationLineParameter(CInterpolationProperty* pProperty, CMyArray<double>& reference,
                                      CMyArray<double>& start, CMyArray<double>& actual, int nUserLineId,
                                      int bContinueSeamlessly, int bPause, int bCheckOnly);
    // One step: count and axisIds always receive the line's dimension and
    // axes; position and velocity one value per dimension. 1 when a step was
    // made, 0 when there is nothing to run. Accelerations are written (as 0)
    // only when the running flag is 0.
    int GenStepPos(double* pPosition, double* pVelocity, double* pAcceleration, int& nCount, int* pAxisIds);
    // 1 when the line continues seamlessly and the clock reached the end of its main line.
    int BeCurNeedProcessSeamlessConnectNextInterpolationLine();
    // 1 pause, 0 resume (interpolationpause.cpp).
    void PauseInterpolation(int bPause, const WCHAR* pInsName);
    double GetCurInterpolationDirVel(int k);
    double GetCurInterpolationPos(int k);

    // ---- state the axis generator reads and writes ----
    int m_nThreadIndex = -1;
    double m_fClock = 0;              // run time of the next step, seconds
    int m_nLastMainLineID = 0;        // line serial of the main-line section of the previous step
    int m_bSectionRun = 0;            // 1 while a line runs or stands paused before its end
    int m_bPhysicRun = 0;             // 1 while the last step produced motion
    int m_nCurLineID = -1;            // serial of the line being run; -1 after a new line was set
    CInterpolationProperty* m_pProperty = nullptr;
    int m_nMainLineIndex = 0;
    int m_nOutLineIndex = 0;
    int m_nDimension = 0;
    int m_nUserLineID = -1;
    double m_fAllLineTime = 0;        // end of the last outline section
    double m_fLineTime = 0;           // line time of the last step
    double m_fCurSecOutLineRunedTime = 0;  // run time of the last step
    double m_fAllRunTime = 0;         // end of the last main-line section; -1 for planning kind 2
    int m_bPause = 0;                 // a pause was asked for
    int m_bActualPause = 0;           // the pause plan ran out: the line stands still
    double m_fDirection[kMaxDimension] = {};  // d(position k)/d(line time) at the last step
    double m_fPosition[kMaxDimension] = {};   // position of dimension k at the last step
    int m_bFreshLine = 1;             // 1 from a line's hand-over until its first step
    double m_fOverShoot = 0;          // how far the clock passed the end of the last line
    int m_bContinueSeamless = 0;      // this line starts where the previous one's clock ran out
    double m_fSGoVel = 0;             // SGO speed parameters (planning kind 2); velocity 0 = stop
    double m_fSGoVelBeforePause = 0;
    double m_fSGoAcc = 0, m_fSGoJerk = 0;
    double m_fPlannedSGoVel = 0, m_fPlannedSGoAcc = 0, m_fPlannedSGoJerk = 0;
    double m_fLinePos = 0, m_fLineVel = 0, m_fLineAcc = 0;  // line time and its derivatives at the last step
    CMyArray<unsigned char> m_cSGOPlanPauseAxes;  // one byte per logical axis: 1 = in an SGO stop plan
    double m_fPauseJerk[kMaxDimension] = {};      // per-dimension jerk of the last kind-1 pause
    int m_nPauseMode = 0;
    int m_bLineFault = 0;  // the last step met a client's speed plan that runs backwards

    // ---- pause and resume (interpolationpause.cpp) ----
    void ImplenmentInterpolationPause(const WCHAR* pInsName);
    void ImplenmentInterpolationResume(const WCHAR* pInsName);
    int SLine_Interpolation_Pause_Normal_ChangeMainLine(const WCHAR* pInsName);
    void SLine_Interpolation_Resume_Normal_ChangeMainLine(const WCHAR* pInsName);
    int GetPauseInterplationMax_Acc_Jert(double* pAcc, double* pJerk, double* pVel, const WCHAR* pInsName);
    int GetCurInterpolationSingleAxisAcc_Jert(double* pAcc, double* pJerk, const WCHAR* pInsName);
    // Folder under which a failed pause plan writes its debug files
    // ("DebugInformation" below it); empty: the process's program folder.
    static void SetDebugBaseFolder(const char* pFolder);
    // The files of a pause plan that failed: "MainLinePar", "OutLinePar",
    // "m_fCurSecOutLineRunedTime", "fMaxJert", "fMaxAcc", "secLineMaxJert",
    // "secLineMaxAcc", "secLineMaxVel" under "DebugInformation".
    void WritePauseDebugFiles(const double* pMain, int M, const double* pOut, int nRows, int S, const double* pJerk,
                              const double* pAcc, int n);

    // ---- internal steps ----
    int GetNextMainLinePar(double fRunTime, MainLineParDataStruct* pSection, int& bNewLine, int& nSerial);
    int GetNextOutLinePar(double fLineTime, OutLineParDataStruct*& pSection, double*& pCoefs, int nDimension);
    void CalOutLinePosVelAcc(MainLineParDataStruct& section, int nDimension, double* pPosition, double* pVelocity,
                             double* pAcceleration);
    void UpdateSGOLineLPlan(int bFirst);
    // Plans an SGO line from the current speed parameters when it has no plan
    // yet (first plan) or they changed since the last plan (re-plan).
    void PlanSGoLineIfNeeded(bool bNoPlanYet);

    ICMotionAxisRunThread* m_pAxisRun = nullptr;
    ICMotionCodeProcess* m_pProcess = nullptr;

private:
    // Reports a user-visible fault (code -1).
    void Report(const std::u16string& text);
    // Reports a planning-library failure on the user's numbers (code -1).
    void ReportPlanningFailure(const WCHAR* pInsName);
};
