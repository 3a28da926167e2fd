// ZR_Controller_Extend_Cmd: the builders of controller programs.
//
// Each builder appends a short, fixed instruction sequence to one controller
// thread (its first argument) through the AxisLink port and returns how many
// instructions it appended, which callers book. Scratch registers come from
// ZR_Controller_Stack and are given back when the builder returns; their
// values matter only inside the appended sequence. A sequence reaches the
// thread in one piece only inside an atomic section (CLock_AtomThreadIns)
// when other PC threads append to the same controller thread.
#pragma once

#include <functional>

#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/serialize/structserialize.h"
#include "platform/win/wintypes.h"

namespace ZR_Controller_Extend_Cmd {

// ---- single registers, thread messages and asserts ----
// 1 with nCount the instructions still buffered for the thread (plus 1 while
// it is executing one); 0 when the request failed.
int Check_Thread_Idle(int iThread, int& nCount);
int POP_THREAD_MSG(int iThread, const WCHAR* pText);
int SKIPPED_THREAD_MSG(int iThread, const WCHAR* pText);
int CONTROLLER_ASSERT_REG(int iThread, int nReg, const WCHAR* pText);
int CONTROLLER_ASSERT(int iThread, int nReg, const WCHAR* pFunName, int nLine);
// The text CONTROLLER_ASSERT raises (program, module, function, line, build).
CString ControllerAssertText(const WCHAR* pFunName, int nLine);
void MOD_R_R(int iThread, int x, int y, int dst);                   // 4 instructions
void CAL_RING_RANGE_R(int iThread, int x, int low, int high, int dst);  // 7 instructions
int MIN_R_C(int iThread, int a, int dst, double c);
int MIN_R_R(int iThread, int a, int b, int dst);
int MAX_R_C(int iThread, int a, int dst, double c);
int MAX_R_R(int iThread, int a, int b, int dst);
int COUNT_THRESHOLDS_R(int iThread, int x, int low, int high, int dst);
int TRACK_AXIS_R_Step2(int iThread, int x, int dst);
int LERP_R_R(int iThread, int a, int b, int t, int dst);
int COPY_REG_THREAD(int iThread, int iSourceThread, int nSourceReg, int iTargetThread, int nTargetReg);
int COMPARE_SET_REG_THREAD(int iThread, int iOtherThread, int nReg, int nExpectedReg, int nNewValReg, int nOldValReg);
int FILL_REG_RANGE_R(int iThread, int nSourceReg, int nFirstReg, int nLastReg);
int SET_REG_VAL_EX_BOUNDED(int iThread, int iSourceThread, int nSourcePointerReg, int nSourceMin, int nSourceMax,
                           int iTargetThread, int nTargetPointerReg, int nTargetMin, int nTargetMax);

// ---- register lists (lane by lane; all lists of a call have one length) ----
int SET_REG_VAL_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<double>& V);
int SET_REG_VAL_C_BATCH(int iThread, const CMyArray<int>& A, double c);
int ADD_R_R_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& B, const CMyArray<int>& D);
int MUL_R_R_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& B, const CMyArray<int>& D);
int CMPLE_R_R_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& B, const CMyArray<int>& D);
int CMPHE_R_R_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& B, const CMyArray<int>& D);
int FLOOR_R_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& D);
int GET_FIFO_LEN_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& F);
int IMD_GO_R_MASK_BATCH(int iThread, const CMyArray<int>& X, const CMyArray<int>& M, const CMyArray<int>& P);
int GET_DATA_FROM_FIFO_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& N, const CMyArray<int>& F,
                             const CMyArray<int>& M);
int PEAK_FIFO_DATA_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& F, const CMyArray<int>& M);
int ADD_R_C_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& D, double c);
int COPY_R_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& D);
int MLA_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& B, const CMyArray<int>& C,
              const CMyArray<int>& D);
int SUB_R_R_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& B, const CMyArray<int>& D);
int LERP_R_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& B, const CMyArray<int>& E,
                 const CMyArray<int>& D);
int ABS_R_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& D);
int CMPE_R_R_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& B, const CMyArray<int>& D);
int CMPE_R_C_BATCH(int iThread, const CMyArray<int>& A, double c, const CMyArray<int>& D);
int CMPE_R_ZERO_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& D);
int CMPNE_R_R_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& B, const CMyArray<int>& D);
int CMPNE_R_C_BATCH(int iThread, const CMyArray<int>& A, double c, const CMyArray<int>& D);
int CMPLE_R_C_BATCH(int iThread, const CMyArray<int>& A, double c, const CMyArray<int>& D);
int CMPLE_C_R_BATCH(int iThread, const CMyArray<int>& A, double c, const CMyArray<int>& D);
int CMPL_R_R_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& B, const CMyArray<int>& D);
int AND_HE_ZERO_R_R_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& B, const CMyArray<int>& D);
int SELECT_R_BATCH(int iThread, const CMyArray<int>& V, const CMyArray<int>& K, const CMyArray<int>& D);
int SELECT_C_BATCH(int iThread, double c, const CMyArray<int>& K, const CMyArray<int>& D);
int MAX_R_R_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& B, const CMyArray<int>& D);
int MIN_R_R_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& B, const CMyArray<int>& D);
int MULTI_AXIS_TRACK_R_Body(int iThread, const CMyArray<int>& X, const CMyArray<int>& L, const CMyArray<int>& H,
                            const CMyArray<int>& D);
int MOD_R_C_BATCH(int iThread, const CMyArray<int>& A, const CMyArray<int>& D, CMyArray<double> c);
int SUM_R_BATCH(int iThread, const CMyArray<int>& A, int dst);

// ---- device identity, axis stop and jog ----
// The hardware kind of a CAN device (device register 254): 1 to 12, or
// kDeviceHWUnreadable when the register cannot be read.
typedef unsigned short tDeviceHW;
constexpr tDeviceHW kDeviceHWUnreadable = 1000;
// Reads the kind; a device answering 0 or a kind above 12 raises the report.
tDeviceHW ReadDeviceHW(int nCanID);
// Stops the axis with the profile its limits allow, emitted in one section:
// an S-curve with a jerk limit, a trapezoid without one, nothing when its
// velocity or acceleration limit is 0.
void STOP_AXIS_BY_LIMITS(int iThread, int iAxis);
// Press-and-hold jog: one step of fDistance (never past fLimitPos, an axis
// beyond it stays where it is), a pause of 200 ms, then a run to fLimitPos
// that lasts until a stop arrives. The run is emitted also for a step of 0.
void JOG_GO(int iThread, int iAxis, double fDistance, double fLimitPos);
// Single step added to the end position of the move in progress, so quick
// steps accumulate; nothing for a step of 0.
void JOG_STEP(int iThread, int iAxis, double fDistance, double fLimitPos);
// Ends a jog: the library's general stop of the one thread and the one axis,
// no outputs; its result.
int JOG_STOP(int iThread, int iAxis);

// ---- homing ----
// The homing record; the homing export passes fields 2 to 18 in this order.
struct tSeek_Origin {
    CMyStringW strName;        // quoted in the failure text
    int iThread = 0;           // the thread that runs the program
    int iAxis = 0;
    double fVel = 0;           // search velocity
    int nOriginIoID = -1;      // -1: no sensor search
    int nOriginLevel = 1;      // 0 or 1: what the input reads on the side towards far target B
    double fFarTargetA = 0;    // far positions (also distances in the Z passes)
    double fFarTargetB = 0;
    double fOffset = 0;        // added to the found position
    double fSlowRatio = 0.1;   // > 0: the second approach runs at fVel * fSlowRatio
    int nFirstLimitIoID = -1;  // active: the search turns towards A
    int nFirstLimitLevel = 1;  // 1: active when the input reads 1; 0: when it reads 0
    int nSecondLimitIoID = -1; // active: the search turns towards B
    int nSecondLimitLevel = 1;
    int nZ_CanID = 0;          // the device latching the Z pulse
    int nZ_Channel = 0;
    double fZ_Dir = 0;         // 0: no Z refinement; > 0 towards A, < 0 towards B
    int nZ_Repeat = 0;         // slow back-and-forth Z passes; set to 2 by the builder
};
// Emits the homing program in one section: the search of the origin
// input's edge (turning at the limits; both limits active raises the
// failure text on the controller), a slow second approach, the optional Z
// refinement on the drive's latch, and the move to the found position plus
// the offset. Levels outside 0..1, a slow ratio not above 0 or more than one
// slave axis: the report, nothing emitted. With a Z direction, a device
// kind that cannot be read or is unknown shows its box and emits nothing
// (result 0). Result 1 once emitted.
int AXIS_SEEKORIGIN(tSeek_Origin& o);
// Test seam: answers the slave axes bound to an axis (empty function: none).
void SetSlaveBindStateForTest(std::function<CMyArray<int>(int)> query);

// ---- the engine's work these programs use ----
// The engine sits above this layer; it installs its general stop (JOG_STOP)
// and its slave-binding query (the homing program's slave axes) when the
// library loads (axisplus/engine/program_calls.cpp), so nothing here calls
// up into it. Not installed: JOG_STOP returns 0 and no axis has slaves.
struct tEngineCalls {
    int (*pfnGeneralStop)(int nThread_Count, int* pgnThread, int nAxis_Count, int* pgiAxis, int nIoOut_Count,
                          int* pgiIoOut, int* pgbIoOutState) = nullptr;
    int (*pfnGetAxisSlaveBindState)(int nMasterAxis, CMyArray<int>& gnAxis) = nullptr;
};
void InstallEngineCalls(const tEngineCalls& calls);
const tEngineCalls& EngineCalls();

// ---- speed envelope ----
// How far an axis travels from standstill until it reaches fMaxVel under the
// acceleration and jerk limits (a search over planned S-curve moves on the
// PC), and in *pfTime (when not null) how long that takes. A velocity that
// no move up to 1e9 reaches gives 1e9. Calls are serialised.
double Axis_SpeedEnvelope2Distance(double fMaxVel, double fMaxAcc, double fMaxJerk, double* pfTime);
// The planned moves all distance searches of the process made so far.
long long SpeedEnvelopeProbeCount();
// Moves the axis through n positions with limits per segment (n - 1 of each
// kind, else the report before anything is planned): plans one S-curve
// outline on the PC, loads it into the controller's outline slot, and emits
// the move to the first position and the interpolation over the outline.
void Axis_Speed_Envelope(int iThread, int iAxis, CMyArray<double> fPositions, CMyArray<double> fSegmentVels,
                         CMyArray<double> fSegmentAccs, CMyArray<double> fSegmentJerks, int iOutLineSlot);

// ---- controller properties and thread waits ----
class tController_Prop : public CStructSerialize_Base {
public:
    void PackStruct2Serializer(CStructSerializeMethod_Base& method) override;

    unsigned long long nServerVersion = 0;
    unsigned long long nClientVersion = 0;
    int nLogicControler = 0;  // 0: not read yet
    int nInterpolationGroup = 0;
    int nInterpolationAxisCount = 0;
    int nAxisCount = 0;
    int nThreadCount = 0;
    int nThreadRegCount = 0;
    int nGlobalRegCount = 0;
    int nMaxCanIDSupport = 0;
    int nControlerFreq = 0;
    int nOutLineSlotCount = 0;
    int nPhysicAxisCount = 0;    // not serialized
    double fSecondsPerTick = 0;  // not serialized; 1 / frequency
};

// 1 with the cached properties (one query per process once it succeeded);
// otherwise the failed query's result. out receives the cache in every case.
int Get_Controller_Prop(tController_Prop& out);
// 1 once the thread has nothing buffered and has finished; 0 when the
// controller reported an error first (its text shown in a message box).
int WaitForAllInsFinish(int iThread);
// Test seam: forget the cached properties.
void ResetControllerPropForTest();

// ---- atomic thread-instruction sections ----
int AtomThreadIns_Lock(int iThread, int nTimeOutMs);
int AtomThreadIns_Flush(int iThread);
int AtomThreadIns_Unlock(int iThread);

// A scope in which everything appended to one controller thread reaches it in
// one piece: the instructions wait in PulseHost's shadow FIFO until the
// outermost release (or FlushCmd). Recursive per PC thread, exclusive between
// PC threads (1000 ms wait). Not copied or moved; assignment raises the report.
class CLock_AtomThreadIns {
public:
    explicit CLock_AtomThreadIns(int iThread);
    // Releases a held section (flush, then shadow mode off). A failed release
    // raises the report unless another exception is unwinding.
    ~CLock_AtomThreadIns() noexcept(false);
    CLock_AtomThreadIns(const CLock_AtomThreadIns&) = delete;
    CLock_AtomThreadIns(CLock_AtomThreadIns&&) = delete;
    CLock_AtomThreadIns& operator=(const CLock_AtomThreadIns&);

    static void InitLocker();
    void FlushCmd();
    void Unlock();
    // Self-test of the sections on the connected controller: ten workers,
    // each adding 10,000 random values to register 0 of its controller thread
    // inside one section per pass, and one disturber clearing their FIFOs and
    // zeroing their register from its own thread; after each pass a worker's
    // register holds its whole sum or 0. A dialog shows every worker's pass
    // count and runs until the user closes it. Failures raise the report.
    static void Test();
    // The same with nWorkers workers of nAdds additions, closing the dialog
    // itself once every worker has made nClosePasses passes (0: the user closes).
    static void TestRun(int nWorkers, int nAdds, int nClosePasses);
    // The size of the lock table (0 until first use).
    static int LockTableSizeForTest();
    // Test seam: empties the lock table so that the next section sizes it
    // from the controller then installed. Raises the report while any
    // section is held.
    static void ResetLockerForTest();

private:
    int m_bHeld = 0;
    int m_iThread = -1;
    int m_nUncaught;
};

}  // namespace ZR_Controller_Extend_Cmd
