#include "netscan/zrmotioncontrol_simpleapi.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "axislink/client/interface/flat/axislink_flat.h"
#include "basekit/system/debugcheck.h"
#include "basekit/system/tracelog.h"
#include "platform/win/normalthread.h"
#include "platform/win/msgbox.h"
#include "platform/win/threadsignalmask.h"

namespace {

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The object whose monitor runs on this thread (null on every other thread).
thread_local const CZRVovoziVuzodov_SimpleAPI* t_pMonitorOf = nullptr;

bool IsLocalAddress(const WCHAR* ip) {
    return ip == nullptr || ip[0] == 0 || std::u16string(ip) == u"127.0.0.1";
}

}  // namespace

CZRVovoziVuzodov_SimpleAPI::tAxis_Prop& CZRVovoziVuzodov_SimpleAPI::tAxis_Prop::operator=(const tAxis_Prop& o) {
    beInit = o.beInit;
    fMaxPos = o.fMaxPos;
    fMinPos = o.fMinPos;
    nWatchIn1 = o.nWatchIn1;
    nWatchIn2 = o.nWatchIn2;
    fScale = o.fScale;
    fCurPos.store(o.fCurPos.load());
    beJog = o.beJog;
    return *this;
}

CZRVovoziVuzodov_SimpleAPI::CZRVovoziVuzodov_SimpleAPI() = default;

CZRVovoziVuzodov_SimpleAPI::~CZRVovoziVuzodov_SimpleAPI() {
    StopMonitor();
    if (m_beLocalServer.load() == 1 && m_cControler.beCurConnectServerAndInterfaceBoard() == 1)
        m_cControler.CloseVovoziVuzodoverServer();
    if (m_beInit.load() == 1) m_cControler.ReBuildSystem();
    if (m_bLocalDevice) ZR_Controler::ReleaseDevice();
}

void CZRVovoziVuzodov_SimpleAPI::ShowMessage(CString text) {
    // Claiming the box with one compare-and-swap keeps the two threads of the
    // object from showing two boxes at once; the loser's text is dropped.
    int idle = 0;
    if (!m_beMsgShowing.compare_exchange_strong(idle, 1)) return;
    AfxMessageBox(text.GetString(), MB_SYSTEMMODAL);
    m_beMsgShowing.store(0);
}

CZRVovoziVuzodov_SimpleAPI::tServerProperty CZRVovoziVuzodov_SimpleAPI::NarrowServerProperty(
    const tServerProperty& reported) {
    tServerProperty p = reported;
    p.nInterpolationGroup = std::min(reported.nInterpolationGroup, 4);
    const int G = p.nInterpolationGroup;
    // C++ division truncates toward zero, as the plan's arithmetic does.
    const int byThreads = (reported.nThreadCount - 4 - G) / 2;
    const int byRegisters = static_cast<int>(std::trunc(std::sqrt(static_cast<double>(reported.nGlobalRegCount)))) - 6;
    // A server with fewer than G + 6 threads has no thread pair for an axis:
    // it gets no axes rather than a negative count that every axis check
    // would then misread.
    p.nAxisCount = std::max(0, std::min({reported.nAxisCount, byThreads, byRegisters}));
    return p;
}

void CZRVovoziVuzodov_SimpleAPI::StopMonitor() {
    // Called back from the monitor's own tick: the monitor ends after this
    // tick, and the next stop or connect from another thread joins it.
    // Waiting here would wait for this very thread.
    if (t_pMonitorOf == this) {
        int running = 1;
        m_nMonitorState.compare_exchange_strong(running, 2);
        return;
    }
    if (m_nMonitorState.load() != 0) {
        m_nMonitorState.store(2);
        while (m_nMonitorState.load() != 0) SleepMs(1);
    }
    if (m_bMonitorThread) {
        pthread_join(m_hMonitorThread, nullptr);
        m_bMonitorThread = false;
    }
}

void* CZRVovoziVuzodov_SimpleAPI::MonitorThreadProc(void* self) {
    ZR_DEBUG_CHECK(self != nullptr);
    auto* api = static_cast<CZRVovoziVuzodov_SimpleAPI*>(self);
    pthread_setname_np(pthread_self(), "SimpleAPIMon");
    t_pMonitorOf = api;
    while (api->m_nMonitorState.load() == 1) {
        api->OnMonitorTick();
        SleepMs(1);
    }
    api->m_nMonitorState.store(0);
    return nullptr;
}

int CZRVovoziVuzodov_SimpleAPI::InitControler(const WCHAR* ip, int timeout) {
    // A connect first ends the monitor and starts a new one: called back from
    // the monitor's own tick it would wait for itself, so it is refused.
    if (t_pMonitorOf == this) {
        TraceLog2File("CZRVovoziVuzodov_SimpleAPI::InitControler", __LINE__, "refused on the object's monitor thread");
        return 0;
    }
    StopMonitor();
    if (m_beInit.load() == 1) m_cControler.ReBuildSystem();
    // Every connect starts clean, also after a failed first connect: a latch
    // left by that failure would otherwise lock the object out for good.
    m_cLock.Lock();
    m_beInit.store(0);
    m_beCommError.store(0);
    m_vAxis.clear();
    m_vDigitIn.clear();
    m_vDigitOut.clear();
    m_vDataIn.clear();
    m_vDataOut.clear();
    m_cLock.Unlock();

    const bool local = IsLocalAddress(ip);
    // AxisLink's requests need an address text; the local PC given as null
    // or "" is its loopback address.
    std::u16string address = local && (ip == nullptr || ip[0] == 0) ? std::u16string(u"127.0.0.1") : std::u16string(ip);
    if (local) {
        ZR_Controler::InitDevice_PC_Local_Controler(1, nullptr);
        m_bLocalDevice = true;
        SleepMs(300);
    }
    // Only a connect to this PC may end the server with the object: a later
    // connect to a remote controller must never close that machine's server.
    m_beLocalServer.store(local ? 1 : 0);

    if (m_cControler.Ping(address.data()) != 1) {
        CString text;
        text.Format(u"网络上找不到控制器 %s , 请确认本机和控制器的网络连接正确 .", address.c_str());
        ShowMessage(text);
        return 0;
    }
    // The refusal texts of AxisLink go to its trace; this interface shows its
    // own message once instead of one box per attempt.
    auto connect = [&] {
        WCHAR* why = nullptr;
        const int connected = m_cControler.ConnectControlServer(address.data(), 0, &why);
        if (connected != 1 && why != nullptr) TraceLog2File("CZRVovoziVuzodov_SimpleAPI::InitControler", __LINE__, why);
        return connected;
    };
    int connected = 0;
    for (int attempt = 0; attempt < 4 && connected != 1; ++attempt) {
        connected = connect();
        if (connected != 1) SleepMs(1000);
    }
    if (connected != 1) {
        CString text;
        text.Format(u"连接不到控制器 %s 的服务端 , 请确认控制器正在运行 .", address.c_str());
        ShowMessage(text);
        return 0;
    }
    // The server keeps maps, registers and latched errors across clients;
    // only a rebuilt server object starts clean. The rebuild drops the link.
    m_cControler.ReBuildSystem();
    SleepMs(100);
    connected = 0;
    for (int attempt = 0; attempt < 3 && connected != 1; ++attempt) {
        connected = connect();
        if (connected != 1) SleepMs(1000);
    }
    if (CheckCommResult(connected)) return 0;
    m_cControler.OpenCloseErrorMsgAutoAssert(0);
    if (m_beLocalServer.load() != 1) m_cControler.SetConnectServerTimeOutTime(timeout);
    tServerProperty p;
    m_cControler.GetControlServerSupportProperty(p.nLogicControler, p.nInterpolationGroup, p.nInterpolationAxisCount,
                                                 p.nPhysicAxisCount, p.nAxisCount, p.nThreadCount,
                                                 p.nThreadRegCount, p.nGlobalRegCount, p.nMaxCanIDSupport,
                                                 p.nControlerFreq, p.nOutLineSlotCount);
    m_cProperty = NarrowServerProperty(p);

    m_nMonitorState.store(1);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 5000000);
    SetNormalStartScheduling(&attr);
    {
        CThreadStartSignalMask mask;  // the monitor starts with the asynchronous signals blocked
        m_bMonitorThread = pthread_create(&m_hMonitorThread, &attr, &MonitorThreadProc, this) == 0;
    }
    pthread_attr_destroy(&attr);
    ZR_DEBUG_CHECK(m_bMonitorThread);
    // Without a thread nobody would answer the stop hand-shake.
    if (!m_bMonitorThread) m_nMonitorState.store(0);
    m_beInit.store(1);
    return 1;
}

int CZRVovoziVuzodov_SimpleAPI::OnMonitorTick() {
    if (m_beCommError.load() != 1) {
        CheckServerError();
        UpdateAxisPos();
    }
    return 1;
}

int CZRVovoziVuzodov_SimpleAPI::CheckCommResult(int result) {
    if (result != 1) {
        int clear = 0;
        if (m_beCommError.compare_exchange_strong(clear, 1))
            ShowMessage(CString(u"通信异常 , 请确认控制器是否正常运行 ."));
    }
    return m_beCommError.load() == 1 ? 1 : 0;
}

int CZRVovoziVuzodov_SimpleAPI::CheckServerError() {
    int thread = 0, length = 0, code = 0;
    long long pointer = 0;
    WCHAR* text = nullptr;
    if (m_cControler.GetError(thread, pointer, text, length, code) == 1) {
        // A record found with the link down is AxisLink's own note of the
        // lost link (or of an instruction it could not send), not an error
        // of the server: it is the communication failure and shows the
        // latch's one message, whichever thread meets the dead link first.
        if (m_cControler.beCurConnectServerAndInterfaceBoard() != 1) {
            CheckCommResult(0);
            return 1;
        }
        ShowMessage(CString(text != nullptr ? text : u""));
        m_beCommError.store(1);
    }
    return 1;
}

int CZRVovoziVuzodov_SimpleAPI::UpdateAxisPos() {
    m_cLock.Lock();
    const int size = static_cast<int>(m_vAxis.size());
    if (size == 0) {
        m_cLock.Unlock();
        return 0;
    }
    std::vector<double> positions(static_cast<size_t>(size), 0.0);
    int count = size;
    const int result = m_cControler.GetCurOutputPos(positions.data(), count);
    if (result == 1) {
        for (int a = 0; a < std::min(count, size); ++a)
            if (m_vAxis[static_cast<size_t>(a)].beInit == 1) m_vAxis[static_cast<size_t>(a)].fCurPos.store(positions[static_cast<size_t>(a)]);
    }
    m_cLock.Unlock();
    return result;
}

int CZRVovoziVuzodov_SimpleAPI::CheckControlerInit() {
    if (m_beInit.load() == 1) return 1;
    ShowMessage(CString(u"未初始化控制器"));
    return 0;
}

int CZRVovoziVuzodov_SimpleAPI::GetThreadInsRemain(int thread, int* remain) {
    if (!CheckControlerInit()) return 0;
    int finished = 0;
    if (CheckCommResult(m_cControler.GetThreadInsBufferRemainCount(thread, *remain, finished))) return 0;
    // A thread busy with its last instruction has an empty queue but is not
    // finished: it counts as one.
    if (finished != 1) *remain += 1;
    return 1;
}

int CZRVovoziVuzodov_SimpleAPI::WaitThreadIdle(int thread, int* stop) {
    if (!CheckControlerInit()) return 0;
    for (;;) {
        int remain = 0;
        if (!GetThreadInsRemain(thread, &remain)) return 0;
        if (remain == 0) return 1;
        if (stop != nullptr && *stop == 1) return 1;
        SleepMs(1);
    }
}

int CZRVovoziVuzodov_SimpleAPI::FindIdleThread(int* thread) {
    *thread = -1;
    if (!CheckControlerInit()) return 0;
    for (int t = 0; t < m_cProperty.nThreadCount; ++t) {
        int remain = 0;
        if (!GetThreadInsRemain(t, &remain)) return 0;
        if (remain == 0) {
            *thread = t;
            return 1;
        }
    }
    return 1;
}

int CZRVovoziVuzodov_SimpleAPI::GetInterpolationThread(int g) {
    ZR_DEBUG_CHECK(g >= 0 && g < m_cProperty.nInterpolationAxisCount);
    return g;
}

int CZRVovoziVuzodov_SimpleAPI::ReadReg(int thread, int reg, double* value) {
    if (!CheckControlerInit()) return 0;
    return CheckCommResult(m_cControler.ReadControlerRegVal(thread, reg, reg, value)) ? 0 : 1;
}

int CZRVovoziVuzodov_SimpleAPI::WriteReg(int thread, int reg, double value) {
    if (!CheckControlerInit()) return 0;
    return CheckCommResult(m_cControler.WriteControlerRegVal(thread, reg, reg, &value)) ? 0 : 1;
}
