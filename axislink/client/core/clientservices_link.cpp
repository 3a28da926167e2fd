// The client's connection-level services.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "axislink/client/core/vovozivuzodoverclient.h"
#include "basekit/net/ping.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/eventobject.h"
#include "platform/win/wprintf.h"

void CVovoziVuzodoverClient::SetConnectServerTimeOutTime(int nTimeOutTimeTick) {
    MY_ASSERT(BeConnect());
    SetTimeOutTimeTick(nTimeOutTimeTick);
}

int CVovoziVuzodoverClient::Ping(const WCHAR* pTargetIP) {
    CPing ping;
    for (int i = 0; i < 4; ++i)
        if (!ping.Ping(pTargetIP, 1500, 5000)) return 0;
    return 1;
}

void CVovoziVuzodoverClient::CloseRemoteComputer() {
    std::vector<unsigned char> reply;
    if (Request(EPulseMsg::CloseRemoteComputer, nullptr, 0, reply)) ClearLocalErrorMsg();
}

namespace {
// A claim no other client is likely to hold: random, never 0.
int32_t NewRebuildClaim() {
    static std::mutex lock;
    static std::mt19937 generator{std::random_device{}()};
    std::lock_guard<std::mutex> guard(lock);
    std::uniform_int_distribution<int32_t> pick(1, 0x7FFFFFFF);
    return pick(generator);
}
}  // namespace

void CVovoziVuzodoverClient::ReBuildSystem() {
    m_cMonitorLock.Lock();
    m_bReportLostLink = 0;
    std::vector<unsigned char> reply;
    // The server built in place of this one is kept for this claim; the
    // next handshake presents it (a server that keeps no claim ignores it).
    const int32_t claim = NewRebuildClaim();
    m_nRebuildClaim = claim;
    const int answered = Request(EPulseMsg::ReBuildSystem, &claim, 4, reply);
    m_cMonitorLock.Unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    if (answered) {
        ClearLocalErrorMsg();
        // The server closes the link while it rebuilds itself; the wait is
        // bounded like a request so a server that keeps the link never hangs us.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (BeConnect() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_cMonitorLock.Lock();
    m_cErrorLock.Lock();
    m_bErrorPending = 0;
    m_cErrorLock.Unlock();
    m_nLastConnect = 0;
    m_bReportLostLink = 1;
    m_cMonitorLock.Unlock();
}

void CVovoziVuzodoverClient::CloseVovoziVuzodoverServer() {
    m_cMonitorLock.Lock();
    m_bReportLostLink = 0;
    const int sent = SendPack(EPulseMsg::CloseVovoziVuzodoverServer, nullptr, 0);
    if (!sent) SetLocalErrorMsg(u"执行 CloseVovoziVuzodoverServer 的时候, 控制器因为某些原因失去与服务端的连接");
    m_cErrorLock.Lock();
    m_bErrorPending = 0;
    m_cErrorLock.Unlock();
    // The monitor brings the state to 0 when it sees the link down; bounded so
    // a server that does not end never hangs the caller.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (m_nLastConnect == 1 && std::chrono::steady_clock::now() < deadline) {
        m_cMonitorLock.Unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        m_cMonitorLock.Lock();
    }
    m_bReportLostLink = 1;
    m_cMonitorLock.Unlock();
}

void CVovoziVuzodoverClient::DumpVovoziVuzodovServerDebugFile(long long nPasswordNum) {
    // The access code is a setting (same default as the server's event name).
    long long code = 31562407;
    if (const char* env = std::getenv("ZR_AXISLINK_DUMP_CODE")) code = std::atoll(env);
    MY_ASSERT(nPasswordNum == code, u"执行 DumpVovoziVuzodovServerDebugFile 错误,nPasswordNum 不正确");
    CEventObject event(0, u"CVovoziVuzodoverDmp_31562407", 1);
    event.SetEvent();
}
