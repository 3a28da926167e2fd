// The controller lock: a scope in which the PC owns the controller while the
// looping program keeps running, and the request handshake with the loop on
// the scan thread's registers 8 (flag), 9 (request) and 10 (answer).
#include "axisplus/engine/controller_lock.h"

#include <chrono>
#include <mutex>

#include "axisplus/engine/engine_lock.h"
#include "axisplus/program/axislinkport.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/basekithooks.h"

using namespace zr_engine_detail;

namespace {

constexpr int kLockFlagReg = 8;
constexpr int kRequestReg = 9;
constexpr int kAnswerReg = 10;
// A running loop clears the request in its next pass (one controller tick);
// no answer within this bound means no loop serves the lock.
constexpr auto kRequestBound = std::chrono::seconds(5);

// Shared by every engine and thread of the process: the section a holder
// keeps for the whole scope (re-entered by the holding thread), the holds
// and whether the outermost hold took register 8.
std::recursive_mutex g_mxControllerLock;
int g_nControllerLockNesting = 0;
bool g_bFlagTaken = false;

}  // namespace

ZR_VovoziVuzodoverExtend_Client_Internal::CControllerLock::CControllerLock(
    ZR_VovoziVuzodoverExtend_Client_Internal& engine, int iThread)
    : m_rEngine(engine), m_cAtom(iThread) {
    // A report from the wait unlocks the section here and ends the atomic
    // section with the member, before it leaves the constructor.
    std::unique_lock<std::recursive_mutex> hold(g_mxControllerLock);
    if (g_nControllerLockNesting == 0) {
        int scan = -1;
        {
            CEngineReadLock read(engine.m_csEngine);
            scan = engine.m_cConfig.nScanThread;
        }
        // Without a scan thread no loop runs that could clear threads, and
        // registers of bank -1 are the application's.
        if (scan >= 0) engine.ControllerLock_Wait();
        g_bFlagTaken = scan >= 0;
    }
    ++g_nControllerLockNesting;
    hold.release();  // kept until Unlock
    m_bHeld = true;
}

ZR_VovoziVuzodoverExtend_Client_Internal::CControllerLock::~CControllerLock() noexcept(false) {
    if (m_bHeld) Unlock();
    // m_cAtom ends its section next, sending what it buffered.
}

void ZR_VovoziVuzodoverExtend_Client_Internal::CControllerLock::Unlock() {
    MY_ASSERT(m_bHeld, u"CControllerLock: released more often than taken");
    m_bHeld = false;
    const int n = --g_nControllerLockNesting;
    if (n < 0) {
        g_nControllerLockNesting = 0;
        g_mxControllerLock.unlock();
        MY_ASSERT(false, u"CControllerLock: released more often than taken");
    }
    if (n == 0 && g_bFlagTaken) {
        g_bFlagTaken = false;
        m_rEngine.ControllerLock_Release();  // a failed write leaves register 8 at 1; the loop then refuses
    }
    g_mxControllerLock.unlock();
}

int ZR_VovoziVuzodoverExtend_Client_Internal::CControllerLock::NestingCountForTest() {
    std::lock_guard<std::recursive_mutex> hold(g_mxControllerLock);
    return g_nControllerLockNesting;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::ControllerLock_Wait() {
    // A refused request is repeated at once; the loop refuses only while it
    // holds the flag itself (within one pass) or a request crossed its test.
    // Refusals beyond the bound mean the flag stays taken (a lost release).
    const auto deadline = std::chrono::steady_clock::now() + kRequestBound;
    for (;;) {
        int answer = 1;
        MY_ASSERT(ControllerLock_Request(answer) == 1, u"ControllerLock_Wait: the controller lock could not be requested");
        if (answer == 0) return 1;
        MY_ASSERT(std::chrono::steady_clock::now() <= deadline, u"ControllerLock_Wait: the loop keeps refusing the controller lock");
    }
}

int ZR_VovoziVuzodoverExtend_Client_Internal::ControllerLock_Request(int& nAnswer) {
    int scan = -1;
    {
        CEngineReadLock read(m_csEngine);
        scan = m_cConfig.nScanThread;
    }
    if (scan < 0) return 0;  // bank -1 holds the application's registers
    struct Hold {
        CMyCriticalSection& cs;
        explicit Hold(CMyCriticalSection& c) : cs(c) { cs.Lock(); }
        ~Hold() { cs.Unlock(); }
    } hold(m_csControllerLock);
    CAxisLinkPort& port = AxisLinkPort();
    double request[2] = {1.0, 1.0};  // the answer preset to "refused"
    if (port.WriteControlerRegVal(scan, kRequestReg, kAnswerReg, request) != 1) return 0;
    // A request given up on is withdrawn: left standing, a loop that runs
    // later grants it to nobody, and the flag stays taken. Only the loop
    // writes the answer, so an answer of 0 after the withdrawal is a grant
    // to this request, which is given back.
    auto withdraw = [&] {
        double none = 0.0;
        if (port.WriteControlerRegVal(scan, kRequestReg, kRequestReg, &none) != 1) return;
        double answer = 1.0;
        if (port.ReadControlerRegVal(scan, kAnswerReg, kAnswerReg, &answer) == 1 && answer == 0.0)
            port.WriteControlerRegVal(scan, kLockFlagReg, kLockFlagReg, &none);
    };
    const auto deadline = std::chrono::steady_clock::now() + kRequestBound;
    for (;;) {
        double regs[2] = {0.0, 0.0};
        if (port.ReadControlerRegVal(scan, kRequestReg, kAnswerReg, regs) != 1) {
            withdraw();
            return 0;
        }
        if (regs[0] == 0.0) {
            nAnswer = static_cast<int>(regs[1]);
            return 1;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            TraceLog2File(__FILE__, __LINE__, "ControllerLock_Request: no loop serves the lock");
            withdraw();
            return 0;
        }
    }
}

int ZR_VovoziVuzodoverExtend_Client_Internal::ControllerLock_Release() {
    int scan = -1;
    {
        CEngineReadLock read(m_csEngine);
        scan = m_cConfig.nScanThread;
    }
    if (scan < 0) return 0;
    double zero = 0.0;
    return AxisLinkPort().WriteControlerRegVal(scan, kLockFlagReg, kLockFlagReg, &zero);
}
