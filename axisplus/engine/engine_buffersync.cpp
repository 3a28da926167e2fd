// Requests to the looping program: the worker's refresh, the manual
// all-stop and the gated extended moves.
#include <chrono>
#include <thread>

#include "axisplus/engine/engine_lock.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/wprintf.h"

using namespace zr_engine_detail;
namespace X = ZR_Controller_Extend_Cmd;

namespace {

// The scan thread's register the looping program watches for the manual all-stop.
constexpr int kAllStopReg = 5;

}  // namespace

int ZR_VovoziVuzodoverExtend_Client_Internal::Refresh_Buffer(int nWait_ms) {
    // The worker increments while this resets: a lost increment only makes
    // the wait one pass longer.
    m_nLoopPassCount.store(0);
    for (int i = 0; i < nWait_ms; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (m_nLoopPassCount.load() > 1) return 1;
    }
    return 0;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::Manual_Trig_All_Stop() {
    const int scan = SyncScanThread();
    double one = 1.0;
    return AxisLinkPort().WriteControlerRegVal(scan, kAllStopReg, kAllStopReg, &one);
}

int ZR_VovoziVuzodoverExtend_Client_Internal::Get_Scan_Thread() {
    CEngineReadLock read(m_csEngine);
    return m_cConfig.nScanThread;
}

void ZR_VovoziVuzodoverExtend_Client_Internal::SGO_Extend(int iThread, int nAxisID, double fTargetPos) {
    Update_Prop();
    int scan = -1, gate = -1;
    long long s = 0;
    {
        // Checked before anything is emitted or written: without buffer sync
        // the gate register would be a global register of the application.
        CEngineWriteLock write(m_csEngine);
        scan = RequireScanThread();
        MY_ASSERT(nAxisID >= 0 && nAxisID < m_cConfig.gcAxis.GetSize() && nAxisID < m_cRuntime.gcAxisState.GetSize(),
                  u"SGO_Extend: no such axis");
        s = m_cRuntime.nNextMoveNumber;
        m_cRuntime.nNextMoveNumber += 10;
        m_cRuntime.gcAxisState[nAxisID].nMoveNumber = s;
        gate = m_cConfig.gcAxis[nAxisID].nReg_MoveCounter;
    }
    X::CLock_AtomThreadIns whole(iThread);
    CAxisLinkPort& port = AxisLinkPort();
    ZR_Controller_Stack target(iThread, 1), w(iThread, 1);
    port.USE_LOCAL_REG(iThread);
    port.SET_REG_VAL(iThread, target, fTargetPos);
    double before = s - 9;
    port.WriteControlerRegVal(scan, gate, gate, &before);
    port.SET_REG_VAL(iThread, w, s - 9);
    port.SET_REG_VAL_R(iThread, w, scan, gate);
    port.SGO_R(iThread, nAxisID, target);
    port.SET_REG_VAL(iThread, w, s - 1);
    port.SET_REG_VAL_R(iThread, w, scan, gate);
}

namespace {

// Register 2 of the scan thread: the loop generation, or the stop marker.
constexpr int kGenerationReg = 2;
// The debug-dump access code; its negative in register 2 ends the loop.
constexpr double kDumpAccessCode = 31562407.0;

}  // namespace

int ZR_VovoziVuzodoverExtend_Client_Internal::Start_Buffer_Sync(int /*nScan_Thread*/) {
    Update_Prop();
    int scan = -1;
    bool fixedNow = false;
    CMyArray<int> lengthRegs, finishedRegs;
    {
        CEngineWriteLock write(m_csEngine);
        const int n = m_cConfig.cProp.nThreadCount - 1;
        // No controller thread gives n = -1, which is also the unset scan
        // thread: tested as well, or its box would never be shown.
        if (n != m_cConfig.nScanThread || n < 0) {
            if (m_cConfig.nScanThread != -1)
                ShowMessageBox(u"Start_Buffer_Sync 已经调用 , 请勿重复调用 .");
            else if (n < 0)
                ShowMessageBox(u"nScan_Thread 应输入线程号 >= 0 .");
            else {
                m_cConfig.nScanThread = n;
                fixedNow = true;
            }
        }
        scan = m_cConfig.nScanThread;
        lengthRegs = m_cRuntime.gnReg_BufLen;
        finishedRegs = m_cRuntime.gnReg_Finished;
    }
    // Without a controller thread there is no loop to start (the box said
    // why); scan thread -1 would address the application's global registers.
    if (scan < 0) return 0;
    // The worker reads each thread's pending count from the registers the
    // looping program mirrors into. Until the new loop has run its first
    // pass they hold zeros (a rebuilt controller) or an older loop's last
    // values, which read as "every thread busy" and made Get_Free_Thread
    // fail for as long as the generation took. They start as "idle, nothing
    // left", the engine's own view before the first read-back; the loop
    // overwrites them with the controller's state every pass.
    if (fixedNow && lengthRegs.GetSize() > 0) {
        const int n = lengthRegs.GetSize();
        CMyArray<double> zeros, ones;
        for (int t = 0; t < n; ++t) {
            zeros.Add(0.0);
            ones.Add(1.0);
        }
        CAxisLinkPort& port = AxisLinkPort();
        port.WriteControlerRegVal(scan, lengthRegs[0], lengthRegs[n - 1], zeros.GetData());
        port.WriteControlerRegVal(scan, finishedRegs[0], finishedRegs[n - 1], ones.GetData());
    }
    double generation = 0.0;
    if (AxisLinkPort().ReadControlerRegVal(scan, kGenerationReg, kGenerationReg, &generation) != 1) {
        // No box and no loop; the line lets the later refusals of the
        // services be traced back to this start.
        TraceLog2File(__FILE__, __LINE__,
                      AFormat("Start_Buffer_Sync: register %d of scan thread %d could not be read, no loop started",
                              kGenerationReg, scan)
                          .c_str());
        return 0;
    }
    if (generation == -kDumpAccessCode) {
        CMyStringW text(u"正在调用 Stop_Buffer_Sync 后重新调用 Start_Buffer_Sync .");
        text += u"\n注意 , 调用 Stop_Buffer_Sync 后会清除一些依赖配置信息 , 可能会导致意外的结果 .";
        text += u"\n如果的确需要 , 建议在 Stop_Buffer_Sync 后调用 ReBuildSystem 重置控制器 , 然后按正常的初始化流程工作 .";
        ShowMessageBox(text);
    }
    return Update_Loop_Ins(0);
}

int ZR_VovoziVuzodoverExtend_Client_Internal::Stop_Buffer_Sync() {
    int scan = -1;
    {
        CEngineReadLock read(m_csEngine);
        scan = m_cConfig.nScanThread;
    }
    int result = 1;
    if (scan >= 0) {
        double marker = -kDumpAccessCode;
        result = AxisLinkPort().WriteControlerRegVal(scan, kGenerationReg, kGenerationReg, &marker) == 1 ? 1 : 0;
    }
    TerminateAllDelayProcess(1);
    return result;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::Set_Axis_All_Stop_Trig(int nIoIn, int bNormalOpen, int bEnable) {
    if (bNormalOpen < 0 || bNormalOpen > 1) {
        ShowMessageBox(u"bNormalOpen 应该在 [ 0 , 1 ] 内 .");
        return 0;
    }
    if (bEnable < 0 || bEnable > 1) {
        ShowMessageBox(u"bEnable 应该在 [ 0 , 1 ] 内 .");
        return 0;
    }
    {
        CEngineWriteLock write(m_csEngine);
        CMyArray<tLimit_Prop>& inputs = m_cConfig.gcAllStop;
        int found = -1;
        for (int i = 0; i < inputs.GetSize() && found < 0; ++i)
            if (inputs[i].nInput == nIoIn) found = i;
        if (bEnable == 1 && found < 0) {
            tLimit_Prop rec;
            rec.nInput = nIoIn;
            rec.bInverted = bNormalOpen;
            inputs.Add(rec);
        } else if (bEnable == 0 && found >= 0) {
            inputs.RemoveData(found, 1);
        }
    }
    return RequestLoopUpdate(1);
}
