// The looping program of the scan thread: the request (Update_Loop_Ins),
// the generator that emits one complete program behind the running one
// (Update_Loop_Ins_WaitFinish_v, job 3 of the worker) and the handover
// through the generation number in the scan thread's register 2.
#include <chrono>
#include <climits>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "axisplus/engine/engine_lock.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/frame/calinterfacetime.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_jmp.h"
#include "axisplus/program/controller_stack.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/persist/serialize_table.h"
#include "basekit/system/myfileedit.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/basekithooks.h"

using namespace zr_engine_detail;
namespace X = ZR_Controller_Extend_Cmd;

namespace {

constexpr int kSlotGenerate = 3;
// Registers 0 and 1 of the scan thread carry, with the generation in
// register 2, what a later engine needs to take over a loop this one
// leaves: the last label number handed out when the loop was closed, and
// the loop's back-jump window. They are written together in the handover.
constexpr int kLabelMarkReg = 0;
constexpr int kWindowReg = 1;
constexpr int kGenerationReg = 2;
static_assert(kLabelMarkReg + 1 == kWindowReg && kWindowReg + 1 == kGenerationReg, "one write of registers 0..2");
// Labels an earlier engine took after its last handover (a generation that
// failed, programs on other threads) are above its mark: a new engine
// starts this far past it.
constexpr long long kLabelsAfterMark = 1 << 16;
constexpr int kAllSumReg = 4;
constexpr int kManualStopReg = 5;
constexpr int kPhaseReg = 6;
// The old loop leaves within one pass once register 2 changed; a scan
// thread whose count stays above the window this long is stuck.
constexpr auto kHandoverBound = std::chrono::seconds(10);

// The scan thread's poll while it takes the new loop over. Each query is a
// request the controller serves beside its cycle, so the poll stays at one
// a millisecond (the old loop leaves at its next period in any case). The
// millisecond runs from one query's start to the next: a reply that itself
// took a millisecond or more (it comes only after the server has taken in
// everything sent before it, the new program included) is followed by the
// next query at once, not by another millisecond of sleep.
constexpr auto kHandoverPoll = std::chrono::milliseconds(1);

// The generator's process-wide values, under one lock: the generation being
// built, the scan thread's back-jump window, the sequence number of the
// next queued regeneration and the highest one that has ended (jobs run in
// their order; the condition tells waiting requests when one ends).
std::mutex g_mxLoop;
std::condition_variable g_cvLoopDone;
double g_fGeneration = 1.0;
int g_nBackJmpWindow = 10;
int g_nRequestSeq = 0;
int g_nLastDoneSeq = -1;

const WCHAR* const kNoBufferSync = u"此功能依赖 Buffer_Sync , 请先调用 Start_Buffer_Sync , 再调用此功能 .";

// The register lists of one per-axis kind over a set of axes.
template <class F>
CMyArray<int> Regs(const CMyArray<ZR_VovoziVuzodoverExtend_Client_Internal::tAxis_Prop>& axes, const CMyArray<int>& which,
                   F kind) {
    CMyArray<int> r;
    for (int i = 0; i < which.GetSize(); ++i) r.Add(kind(axes[which[i]]));
    return r;
}

}  // namespace

int ZR_VovoziVuzodoverExtend_Client_Internal::Update_Loop_Ins(int bWait) {
    int scan = -1;
    {
        CEngineReadLock read(m_csEngine);
        scan = m_cConfig.nScanThread;
    }
    MY_ASSERT(scan != -1, kNoBufferSync);
    int target = 0;
    {
        // Count, sequence number and queueing are one step for all callers.
        std::lock_guard<std::mutex> hold(g_mxLoop);
        if (GetDelayProcessFifoCount(kSlotGenerate) > 2) {
            // One running and two waiting: the last one queued reads the
            // records after this change (numbered s0 + 2 for a running s0;
            // taken from the sequence, so a slot between two jobs is no
            // different).
            target = g_nRequestSeq - 1;
        } else {
            const int s = g_nRequestSeq++;
            AddNewDelayProcess(kSlotGenerate, s, 0, nullptr);
            target = s + 1;
        }
        for (int slot : {0, 1, 2, 4, 5}) AddNewDelayProcess(slot, 0, 1, nullptr);
    }
    if (bWait == 1) {
        // Done once the job before the target has ended, no job is left or a
        // later one runs; every generation ends. The end of a job wakes the
        // wait at once; the queue is looked at again each millisecond for
        // jobs dropped unrun (their end is never signalled).
        std::unique_lock<std::mutex> hold(g_mxLoop);
        for (;;) {
            if (g_nLastDoneSeq >= target - 1) break;
            int running = 0;
            if (GetDelayProcessFifoCount(kSlotGenerate) == 0) break;
            if (GetCurRunDelayProcess(kSlotGenerate, &running) == 1 && running >= target) break;
            g_cvLoopDone.wait_for(hold, std::chrono::milliseconds(1));
        }
    }
    return 1;
}

void ZR_VovoziVuzodoverExtend_Client_Internal::Update_Loop_Ins_Done(int nSeq) {
    {
        std::lock_guard<std::mutex> hold(g_mxLoop);
        if (nSeq > g_nLastDoneSeq) g_nLastDoneSeq = nSeq;
    }
    g_cvLoopDone.notify_all();
}

int ZR_VovoziVuzodoverExtend_Client_Internal::Update_Loop_Ins_WaitFinish_v() {
    CCalInterfaceTime timer(u"ZR_VovoziVuzodoverExtend_Client_Internal::Update_Loop_Ins_WaitFinish_v", 1000);
    CAxisLinkPort& port = AxisLinkPort();
    if (m_fnGenerationStartHook) m_fnGenerationStartHook();

    // The marker beside the program switches the trajectory record off; the
    // configuration goes to the feedback file on the background queue.
    {
        CMyArray<char> marker;
        const int off = CMyFileEdit::ImportFile(u"zrfeedback/不记录轨迹数据.txt", marker) == 1 ? 1 : 0;
        CMyStringW path = FeedbackFilePath();
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::current_path(ec) / "zrfeedback";
        if (!ec) std::filesystem::create_directories(folder, ec);
        CEngineWriteLock write(m_csEngine);
        m_cConfig.bRecordOff = off;
        CStructSerializeMethod_Table table;
        // The queued copy's listing and release run this library's code: the
        // destructor waits for it, so an unload never leaves it to the queue.
        m_bSaveQueued.store(true);
        CStructSerializeMethod_Base::SaveRecordTask(table, m_cConfig, path.GetBuffer(), 0, 0);
    }
    Update_Prop();
    int scan = -1;
    tController_Prop prop;
    CMyArray<tLimit_Prop> allStop;
    CMyArray<int> retired;
    {
        CEngineReadLock read(m_csEngine);
        scan = m_cConfig.nScanThread;
        prop = m_cConfig.cProp;
        allStop = m_cConfig.gcAllStop;
        retired = m_gnRetiredTrigRegs;
    }
    if (scan == -1) return 0;
    double generation = 0.0;
    int window = 0;
    {
        std::lock_guard<std::mutex> hold(g_mxLoop);
        generation = g_fGeneration;
        window = g_nBackJmpWindow;
    }
    const int axes = prop.nAxisCount;
    ZR_Controller_Stack S(scan, 3);
    const int S0 = S[0], S1 = S[1];
    MY_ASSERT(SetBackJmpInsSize_Ex(scan, window) == 1, u"Update_Loop_Ins_WaitFinish_v: the back-jump window could not be set");
    const long long start = Get_Thread_Ins_AllCount(scan);

    int n = 0;  // instructions emitted here, booked as they go
    auto book = [&] {
        if (n > 0) Sign_Thread_Ins(scan, n);
        n = 0;
    };
    port.USE_LOCAL_REG(scan);
    ++n;
    {
        ZR_Controller_Stack G(scan, 1);
        port.CMPL_R_C(scan, kGenerationReg, G[0], generation);
        port.CONDITION_NEG_JMP(scan, G[0], 1.0, 3);
        port.TILLTIME(scan, 1);
        port.JMP(scan, -3);
        n += 4;
    }
    ZR_Controller_Jmp loop;
    n += loop.WHILE(scan);

    // State refresh, one batch instruction per kind over all axes.
    port.SET_REG_VAL(scan, S0, 0.0);
    ++n;
    CMyArray<tAxis_Prop> rec;
    {
        CEngineReadLock read(m_csEngine);
        rec = m_cConfig.gcAxis;
    }
    MY_ASSERT(rec.GetSize() == axes, u"Update_Loop_Ins_WaitFinish_v: the axis records do not match the controller's axes");
    CMyArray<int> all;
    for (int a = 0; a < axes; ++a) all.Add(a);
    if (axes > 0) {
        auto kind = [&](auto member) { return Regs(rec, all, [&](const tAxis_Prop& p) { return p.*member; }); };
        const tAxis_Prop& first = rec[0];
        const tAxis_Prop& last = rec[axes - 1];
        n += X::COPY_R_BATCH(scan, kind(&tAxis_Prop::nReg_Pos), kind(&tAxis_Prop::nReg_PrevPos));
        port.CHECK_BE_AXIS_MAP_BATCH(scan, 0, axes - 1, first.nReg_Mapped, last.nReg_Mapped);
        port.GET_POS_BATCH(scan, 0, axes - 1, first.nReg_Pos, last.nReg_Pos);
        port.GET_VEL_BATCH(scan, 0, axes - 1, first.nReg_Vel, last.nReg_Vel);
        port.GET_ACC_BATCH(scan, 0, axes - 1, first.nReg_Acc, last.nReg_Acc);
        port.CHECK_BE_AXIS_RUN_BATCH(scan, 0, axes - 1, first.nReg_RunState, last.nReg_RunState);
        port.CHECK_BE_AXIS_PAUSE_BATCH(scan, 0, axes - 1, first.nReg_Paused, last.nReg_Paused);
        port.GET_AXIS_END_POS_BATCH(scan, 0, axes - 1, first.nReg_EndPos, last.nReg_EndPos);
        n += 7;
        CMyArray<int> joint = kind(&tAxis_Prop::nReg_JointThread), offset = kind(&tAxis_Prop::nReg_CoordOffset);
        CMyArray<int> zeroSrc;
        for (int a = 0; a < axes; ++a) zeroSrc.Add(S0);
        port.CHECK_AXIS_JOINT_INTERPOLATION_THREAD_BATCH(scan, axes, all.GetData(), joint.GetData());
        port.TRANSLATE_DEVICEPOS_2_LOGICALPOS_BATCH(scan, axes, all.GetData(), zeroSrc.GetData(), offset.GetData());
        n += 2;

        // Move counter: a move issued reads as running in the next pass.
        ZR_Controller_Stack A(scan, axes), B(scan, axes);
        const CMyArray<int> a = A, b = B;
        const CMyArray<int> counter = kind(&tAxis_Prop::nReg_MoveCounter), run = kind(&tAxis_Prop::nReg_RunState);
        CMyArray<double> tens;
        for (int i = 0; i < axes; ++i) tens.Add(10.0);
        n += X::SET_REG_VAL_C_BATCH(scan, b, 0.0);
        n += X::MOD_R_C_BATCH(scan, counter, a, tens);
        n += X::CMPLE_R_C_BATCH(scan, a, 2.0, a);
        n += X::CMPE_R_ZERO_BATCH(scan, a, a);
        n += X::SELECT_C_BATCH(scan, 1.0, a, run);
        n += X::SELECT_C_BATCH(scan, 1.0, a, b);
        n += X::ADD_R_R_BATCH(scan, counter, b, counter);
    }
    book();
    UpdateLoop_DataIn(scan);
    UpdateLoop_HandWheel(scan);

    // All-stop sum: the manual request plus every active input.
    {
        ZR_Controller_Stack R(scan, 1);
        port.SET_REG_VAL_R(scan, kManualStopReg, scan, kAllSumReg);
        ++n;
        for (int i = 0; i < allStop.GetSize(); ++i) {
            const tLimit_Prop& in = allStop[i];
            port.CHECK_BE_IOIN_MAP(scan, in.nInput, R[0]);
            ++n;
            ZR_Controller_Jmp mapped;
            n += mapped.IF_EQUAL(scan, R[0], 1.0);
            port.GET_INPUT_IO(scan, in.nInput, R[0]);
            if (in.bInverted == 1)
                port.NOP(scan);
            else
                port.NOT(scan, R[0], R[0]);
            port.ADD_R_R(scan, kAllSumReg, R[0], kAllSumReg);
            n += 3;
            n += mapped.END_IF();
        }
    }
    // Phase change.
    port.CONDITION_JMP(scan, kAllSumReg, 0.0, 4);
    port.CONDITION_NEG_JMP(scan, kPhaseReg, 0.0, 5);
    port.SET_REG_VAL(scan, kPhaseReg, 1.0);
    port.JMP(scan, 3);
    port.CONDITION_NEG_JMP(scan, kPhaseReg, 1.0, 2);
    port.SET_REG_VAL(scan, kPhaseReg, 2.0);
    n += 6;
    {
        ZR_Controller_Jmp phase1;
        n += phase1.IF_EQUAL(scan, kPhaseReg, 1.0);
        for (int a = 0; a < axes; ++a) {
            port.CONDITION_NEG_JMP(scan, rec[a].nReg_Mapped, 1.0, 4);
            port.CHECK_BE_AXIS_RUN(scan, a, S0);
            port.CONDITION_JMP(scan, S0, 0.0, 2);
            port.AXIS_PAUSE(scan, a);
            n += 4;
        }
        port.SET_REG_VAL(scan, kManualStopReg, 0.0);
        ++n;
        n += phase1.END_IF();
    }
    {
        ZR_Controller_Jmp phase2;
        n += phase2.IF_EQUAL(scan, kPhaseReg, 2.0);
        port.SET_REG_VAL(scan, S0, 0.0);
        ++n;
        for (int a = 0; a < axes; ++a) {
            port.CONDITION_NEG_JMP(scan, rec[a].nReg_Mapped, 1.0, 3);
            port.CHECK_BE_AXIS_PHYSICS_RUN(scan, a, S1);
            port.ADD_R_R(scan, S1, S0, S0);
            n += 3;
        }
        port.CONDITION_NEG_JMP(scan, S0, 0.0, 2);
        port.SET_REG_VAL(scan, kPhaseReg, 3.0);
        n += 2;
        n += phase2.END_IF();
    }
    {
        ZR_Controller_Jmp phase3;
        n += phase3.IF_EQUAL(scan, kPhaseReg, 3.0);
        n += ControllerLock_TryTake_Ins(scan, S0);
        {
            ZR_Controller_Jmp free;
            n += free.IF_EQUAL(scan, S0, 0.0);
            for (int t = 0; t < prop.nThreadCount; ++t) {
                if (t == scan) continue;
                port.CLEAR_THREAD_INS(scan, t);
                ++n;
            }
            port.SET_REG_VAL(scan, kPhaseReg, 4.0);
            ++n;
            n += ControllerLock_Release_Ins(scan);
            n += free.END_IF();
        }
        n += phase3.END_IF();
    }
    {
        ZR_Controller_Jmp phase4;
        n += phase4.IF_EQUAL(scan, kPhaseReg, 4.0);
        port.SET_REG_VAL(scan, kPhaseReg, 0.0);
        ++n;
        for (int a = 0; a < axes; ++a) {
            port.CONDITION_NEG_JMP(scan, rec[a].nReg_Mapped, 1.0, 4);
            port.CONDITION_NEG_JMP(scan, rec[a].nReg_RunState, 1.0, 3);
            port.STOP_S(scan, a);
            port.AXIS_RESUME(scan, a);
            n += 4;
        }
        n += phase4.END_IF();
    }
    // Each axis's own stop inputs, beside the all-stop of every axis.
    n += UpdateLoop_Axis_Stop_Input_v(scan, rec);
    book();

    // Binding pipeline over the bound axes, in axis order.
    {
        CEngineReadLock read(m_csEngine);
        rec = m_cConfig.gcAxis;
    }
    CMyArray<int> bound, unbound;
    for (int a = 0; a < rec.GetSize(); ++a) {
        const int master = rec[a].nFollowMaster;
        if (master == -1) {
            unbound.Add(a);
            continue;
        }
        MY_ASSERT(master >= 0 && master < axes, u"Update_Loop_Ins_WaitFinish_v: a bound axis follows no axis of the engine");
        bound.Add(a);
    }
    if (unbound.GetSize() > 0) {
        CMyArray<double> zeros;
        for (int i = 0; i < unbound.GetSize(); ++i) zeros.Add(0.0);
        n += X::SET_REG_VAL_BATCH(scan, Regs(rec, unbound, [](const tAxis_Prop& p) { return p.nReg_BindStarted; }), zeros);
    }
    if (bound.GetSize() > 0) {
        const int nb = bound.GetSize();
        auto regs = [&](int tAxis_Prop::*member) { return Regs(rec, bound, [&](const tAxis_Prop& p) { return p.*member; }); };
        auto ofMaster = [&](int tAxis_Prop::*member) {
            return Regs(rec, bound, [&](const tAxis_Prop& p) { return rec[p.nFollowMaster].*member; });
        };
        auto limits = [&](double tAxis_Prop::*member) {
            CMyArray<double> l;
            for (int i = 0; i < nb; ++i) l.Add(rec[bound[i]].*member);
            return l;
        };
        ZR_Controller_Stack Ws(scan, nb);
        const CMyArray<int> W = Ws;
        n += UpdateLoop_Axis_Bind_Start_v(scan, rec, bound);
        const CMyArray<int> masterOut = regs(&tAxis_Prop::nReg_MasterLimitOut);
        n += UpdateLoop_Soft_Limit_v(scan, masterOut, ofMaster(&tAxis_Prop::nReg_Pos), W,
                                     limits(&tAxis_Prop::fMasterNegLimit), limits(&tAxis_Prop::fMasterPosLimit),
                                     regs(&tAxis_Prop::nReg_MasterLimitNeg), regs(&tAxis_Prop::nReg_MasterLimitPos));
        n += X::COPY_R_BATCH(scan, W, masterOut);
        {
            ZR_Controller_Stack Us(scan, nb);
            const CMyArray<int> U = Us;
            book();
            CMyArray<int> untrimmed;
            for (int i = 0; i < nb; ++i) {
                const int a = bound[i];
                tAxis_Trim trim = rec[a].cTrim;
                UpdateLoop_Axis_Trim2(scan, U[i], trim);
                // The section's state registers belong to the engine's own
                // record, so the next generation keeps them and their contents.
                CEngineWriteLock write(m_csEngine);
                if (a < m_cConfig.gcAxis.GetSize()) {
                    tAxis_Trim& live = m_cConfig.gcAxis[a].cTrim;
                    live.nReg_InputHold = trim.nReg_InputHold;
                    live.nReg_CoupledHold = trim.nReg_CoupledHold;
                    live.nReg_Offset = trim.nReg_Offset;
                    live.nReg_Previous = trim.nReg_Previous;
                }
                if (trim.gfCoef.GetSize() == 0) untrimmed.Add(U[i]);
            }
            if (untrimmed.GetSize() > 0) n += X::SET_REG_VAL_C_BATCH(scan, untrimmed, 0.0);
            n += X::SUB_R_R_BATCH(scan, W, U, W);
        }
        n += X::ADD_R_R_BATCH(scan, W, regs(&tAxis_Prop::nReg_BindOffset), W);
        n += X::SUB_R_R_BATCH(scan, W, ofMaster(&tAxis_Prop::nReg_CoordOffset), W);
        const CMyArray<int> slaveOut = regs(&tAxis_Prop::nReg_SlaveLimitOut);
        {
            ZR_Controller_Stack Vs(scan, nb);
            const CMyArray<int> V = Vs;
            n += UpdateLoop_Soft_Limit_v(scan, slaveOut, W, V, limits(&tAxis_Prop::fSlaveNegLimit),
                                         limits(&tAxis_Prop::fSlavePosLimit), regs(&tAxis_Prop::nReg_SlaveLimitNeg),
                                         regs(&tAxis_Prop::nReg_SlaveLimitPos));
            n += X::COPY_R_BATCH(scan, V, W);
        }
        CMyArray<int> resources;
        for (int i = 0; i < nb; ++i) resources.Add(rec[bound[i]].nDelayResource);
        n += UpdateLoop_Axis_Pos_Delay_v(scan, slaveOut, W, regs(&tAxis_Prop::nReg_DelayedTarget),
                                         limits(&tAxis_Prop::fDelaySec), resources);
        n += X::COPY_R_BATCH(scan, W, slaveOut);
        n += UpdateLoop_Sensor_Limit_v(scan, bound, rec, W);
        n += UpdateLoop_Axis_Bind_Feedback_v(scan, bound, rec, W);
        ZR_Controller_Stack Ms(scan, nb);
        const CMyArray<int> M = Ms;
        n += X::CMPE_R_C_BATCH(scan, regs(&tAxis_Prop::nReg_BindStarted), 1.0, M);
        n += X::IMD_GO_R_MASK_BATCH(scan, bound, M, W);
    }
    book();
    UpdateLoop_Thread_Buffer_State(scan);
    UpdateLoop_DisConnectEvent(scan);
    UpdateLoop_ControllerLock(scan);

    // Triggers: each record emitted now counts as emitted for the worker.
    {
        CEngineWriteLock write(m_csEngine);
        for (int a = 0; a < m_cConfig.gcAxis.GetSize(); ++a)
            for (int k = 0; k < m_cConfig.gcAxis[a].gcTrig.GetSize(); ++k) m_cConfig.gcAxis[a].gcTrig[k].nEmitCount = 1;
        rec = m_cConfig.gcAxis;
    }
    for (int a = 0; a < rec.GetSize(); ++a) n += UpdateLoop_Axis_Trig(scan, rec[a]);
    n += DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_Loop_v(scan);

    port.TILLTIME(scan, 1);
    ++n;
    book();
    const int length = static_cast<int>(Get_Thread_Ins_AllCount(scan) - start);
    {
        std::lock_guard<std::mutex> hold(g_mxLoop);
        g_nBackJmpWindow = length + 100;
        window = g_nBackJmpWindow;
    }
    if (SetBackJmpInsSize_Ex(scan, window) != 1) {
        // The loop stays open and is not handed over; the thread passes
        // through it once at the next handover.
        loop.Discard();
        return 0;
    }
    {
        ZR_Controller_Jmp leave;
        n += leave.IF_NOT_EQUAL(scan, kGenerationReg, generation);
        n += loop.BREAK();
        n += leave.END_IF();
    }
    n += loop.END_WHILE();
    book();

    // Handover: the new program runs once register 2 holds its generation.
    // A closed program's number is never used again, also when the write
    // fails: the program stays in the buffer behind the running loop, and a
    // later program of the same number would then start it and never be
    // reached itself. Numbered higher, the next one makes this one leave
    // after a single pass.
    timer.Tock(u"AfterWhile");
    {
        std::lock_guard<std::mutex> hold(g_mxLoop);
        g_fGeneration = generation + 1.0;
    }
    double handover[3];
    handover[kLabelMarkReg] = static_cast<double>(ZR_Controller_Jmp::LastSymID());
    handover[kWindowReg] = window;
    handover[kGenerationReg] = generation;
    if (port.WriteControlerRegVal(scan, kLabelMarkReg, kGenerationReg, handover) != 1) return 0;
    timer.Tock(u"BeforeWait");
    const auto deadline = std::chrono::steady_clock::now() + kHandoverBound;
    for (;;) {
        const auto next = std::chrono::steady_clock::now() + kHandoverPoll;
        int len = 0, finished = 0;
        if (port.GetThreadInsBufferRemainCount(scan, len, finished) != 1) return 0;
        if (len + (finished == 1 ? 0 : 1) < window) {
            FreeRetiredTrigRegs(retired.GetSize());
            return 1;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            TraceLog2File(__FILE__, __LINE__, "Update_Loop_Ins_WaitFinish_v: the scan thread did not take the new loop over within 10 s");
            return 0;
        }
        std::this_thread::sleep_until(next);
    }
}

int ZR_VovoziVuzodoverExtend_Client_Internal::ContinueAfterLeftLoop(int nLastThread) {
    double left[3] = {0.0, 0.0, 0.0};
    if (AxisLinkPort().ReadControlerRegVal(nLastThread, kLabelMarkReg, kGenerationReg, left) != 1) return -1;
    // Whether or not its loop still runs, an earlier engine's labels may
    // still be in a thread's history, where the controller refuses a
    // second definition of the same number.
    const double mark = left[kLabelMarkReg];
    if (mark >= 1.0 && mark <= static_cast<double>(INT_MAX - 2 * kLabelsAfterMark))
        ZR_Controller_Jmp::SkipSymIDsTo(static_cast<long long>(mark) + kLabelsAfterMark);
    const double generation = left[kGenerationReg];
    if (!(generation >= 1.0)) return -1;
    // The left loop leaves only once register 2 differs from its own
    // generation, and the new loop waits until register 2 reaches its own:
    // numbered past the left loop's, the first handover does both.
    {
        std::lock_guard<std::mutex> hold(g_mxLoop);
        if (generation + 1.0 > g_fGeneration) g_fGeneration = generation + 1.0;
    }
    const double window = left[kWindowReg];
    return window >= 1.0 && window <= 1e8 ? static_cast<int>(window) : 0;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::LoopBackJmpWindowForTest() {
    std::lock_guard<std::mutex> hold(g_mxLoop);
    return g_nBackJmpWindow;
}

void ZR_VovoziVuzodoverExtend_Client_Internal::ResetLoopGeneratorForTest() {
    std::lock_guard<std::mutex> hold(g_mxLoop);
    g_fGeneration = 1.0;
    g_nBackJmpWindow = 10;
}

void ZR_VovoziVuzodoverExtend_Client_Internal::FreeRetiredTrigRegs(int nCount) {
    // The first nCount were retired before the loop that has now taken
    // over was generated; later ones may still be in the one before.
    CMyArray<int> freed;
    {
        CEngineWriteLock write(m_csEngine);
        CMyArray<int> rest;
        for (int i = 0; i < m_gnRetiredTrigRegs.GetSize(); ++i) (i < nCount ? freed : rest).Add(m_gnRetiredTrigRegs[i]);
        m_gnRetiredTrigRegs = rest;
    }
    for (int i = 0; i < freed.GetSize(); ++i) Delete_Reg(freed[i]);
}
