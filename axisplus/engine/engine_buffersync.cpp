// Requests to the looping program: the worker's refresh, the manual
// all-stop and the gated extended moves.
#include <chrono>
#include <thread>

#include "axisplus/engine/engine_lock.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/system/vcdumpmessage.h"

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

void ZR_VovoziVuzodoverExtend_Client_Internal::SGO_Extend(int iThread, int nAxisID, double fTargetPos) {
    Update_Prop();
    int scan = -1, gate = -1, s = 0;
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
