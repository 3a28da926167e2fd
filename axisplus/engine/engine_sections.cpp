// Thread instruction sections: the atomic section on the PC and the gate on
// the controller thread.
#include "axisplus/engine/engine_lock.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_stack.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/hooks/vcdumpmessage.h"

using namespace zr_engine_detail;
namespace X = ZR_Controller_Extend_Cmd;

int ZR_VovoziVuzodoverExtend_Client_Internal::RequireScanThread() const {
    const int scan = m_cConfig.nScanThread;
    MY_ASSERT(scan >= 0, u"此功能依赖 Buffer_Sync , 请先调用 Start_Buffer_Sync , 再调用此功能 .");
    return scan;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::ThreadInsCriticalSection_Enter(int iThread, int nTimeLimit_ms) {
    int scan = -1, release = -1;
    long long q = 0;
    {
        CEngineWriteLock write(m_csEngine);
        scan = RequireScanThread();
        const CMyArray<int>& releases = m_cRuntime.gnReg_Watchdog;
        MY_ASSERT(iThread >= 0 && iThread < releases.GetSize(), u"ThreadInsCriticalSection_Enter: no such thread");
        release = releases[iThread];
        // Numbers are unique across threads: each section waits for its own.
        q = m_cRuntime.nNextSectionNumber++;
    }
    X::AtomThreadIns_Lock(iThread, nTimeLimit_ms);
    int count = 0;
    try {
        SetBackJmpInsSize_Ex(iThread, 20);
        CAxisLinkPort& port = AxisLinkPort();
        ZR_Controller_Stack stack(iThread);
        const int g = stack;
        port.USE_LOCAL_REG(iThread);
        ++count;
        ZR_Controller_Jmp loop;
        count += loop.WHILE(iThread);
        count += X::COPY_REG_THREAD(iThread, scan, release, iThread, g);
        port.CMPH_R_C(iThread, g, g, q);
        ++count;
        ZR_Controller_Jmp open;
        count += open.IF_EQUAL(iThread, g, 1);
        count += loop.BREAK();
        count += open.END_IF();
        port.TILLTIME(iThread, 1);
        ++count;
        count += loop.END_WHILE();
        MY_ASSERT(count < 20, u"the section gate outgrew its back-jump window");
    } catch (...) {
        // The caller never gets the section: it must not stay held.
        X::AtomThreadIns_Unlock(iThread);
        throw;
    }
    return count;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::ThreadInsCriticalSection_Exit(int iThread) {
    int scan = -1, release = -1;
    double v = 0;
    {
        CEngineWriteLock write(m_csEngine);
        scan = RequireScanThread();
        const CMyArray<int>& releases = m_cRuntime.gnReg_Watchdog;
        MY_ASSERT(iThread >= 0 && iThread < releases.GetSize(), u"ThreadInsCriticalSection_Exit: no such thread");
        release = releases[iThread];
        v = m_cRuntime.nNextSectionNumber;
    }
    // Written before the flush: a section that reaches the thread with the
    // flush finds its gate open on the first pass.
    const int written = AxisLinkPort().WriteControlerRegVal(scan, release, release, &v);
    X::AtomThreadIns_Unlock(iThread);
    if (written != 1) MY_TRACE0("ThreadInsCriticalSection_Exit: the release register was not written");
    return written == 1 ? 1 : 0;
}
