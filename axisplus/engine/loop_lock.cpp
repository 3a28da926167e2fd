// The controller-lock steps of the looping program: register 8 of the scan
// thread is the lock flag (0 free, 1 taken), 9 the PC's request and 10 the
// answer to it (the flag's value before the attempt: 0 granted).
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_jmp.h"
#include "axisplus/program/controller_stack.h"
#include "axisplus/program/extend_cmd.h"

namespace X = ZR_Controller_Extend_Cmd;

namespace {
constexpr int kLockFlagReg = 8;
constexpr int kLockRequestReg = 9;
constexpr int kLockAnswerReg = 10;
}  // namespace

int ZR_VovoziVuzodoverExtend_Client_Internal::ControllerLock_TryTake_Ins(int iThread, int resultReg) {
    const int scan = SyncScanThread();
    CAxisLinkPort& port = AxisLinkPort();
    ZR_Controller_Stack s(iThread);
    const int zero = s[0], one = s[1];
    port.SET_REG_VAL(iThread, zero, 0.0);
    port.SET_REG_VAL(iThread, one, 1.0);
    // Compare and set: the flag's old value into resultReg, and 1 into the
    // flag only when it was 0. Reading the flag is one instruction on the
    // scan thread itself and three from another thread; the write names the
    // scan thread in one instruction either way.
    const int taken = X::COMPARE_SET_REG_THREAD(iThread, scan, kLockFlagReg, zero, one, resultReg);
    return 2 + taken;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::ControllerLock_Release_Ins(int iThread) {
    const int scan = SyncScanThread();
    ZR_Controller_Stack s(iThread);
    const int zero = s[0];
    AxisLinkPort().SET_REG_VAL(iThread, zero, 0.0);
    return 1 + X::COPY_REG_THREAD(iThread, iThread, zero, scan, kLockFlagReg);
}

void ZR_VovoziVuzodoverExtend_Client_Internal::UpdateLoop_ControllerLock(int iThread) {
    // Registers 9 and 10 are the emitting thread's: the loop emits this on
    // the scan thread, whose registers they are.
    int count = 0;
    {
        ZR_Controller_Jmp request;
        count += request.IF_EQUAL(iThread, kLockRequestReg, 1.0);
        count += ControllerLock_TryTake_Ins(iThread, kLockAnswerReg);
        count += request.END_IF();
    }
    // Any value, a request or not, is cleared: the PC sees 0 once served.
    AxisLinkPort().SET_REG_VAL(iThread, kLockRequestReg, 0.0);
    ++count;
    Sign_Thread_Ins(iThread, count);
}
