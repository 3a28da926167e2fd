// The TCP controller client; see vovozivuzodoverclient_tcp.h.
#include "axislink/client/core/vovozivuzodoverclient_tcp.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/net/tcplinkguard.h"
#include "basekit/threads/forkgeneration.h"
#include "mathpack/maxaxiscount.h"
#include "platform/win/cstring.h"
#include "platform/win/msgbox.h"
#include "platform/win/perfcounter.h"
#include "platform/win/wprintf.h"
#include "protocol/registers.h"

namespace {
// The shape of the first server this process connected to (-1 / 0 before);
// its axis count is the math pack's process-wide maximum axis count.
std::atomic<int> g_nProcessPhysicAxisCount{0};
std::atomic<int> g_nProcessThreadCount{0};

int32_t I32(const unsigned char* p, int offset) {
    int32_t v;
    std::memcpy(&v, p + offset, 4);
    return v;
}

// Takes the server's value when the process has none yet; 0 when it differs.
int AgreeShape(std::atomic<int>& value, int initial, int server) {
    int expected = initial;
    if (value.compare_exchange_strong(expected, server)) return 1;
    return expected == server ? 1 : 0;
}
}  // namespace

CVovoziVuzodoverClient_Tcp::CVovoziVuzodoverClient_Tcp() {
    // Within what the server takes as one frame (protocol/messages.h).
    SetMaxHugePackSize(kMaxClientGroupBytes);
    if (const int error = StartWorkers()) {
        // The client is not made: the report reaches the caller, and the
        // link's parts are released first so that their ends pass quietly.
        ReleaseSubClass_CTcpWaitRetTranslate_HugePackSend();
        MY_ASSERT(false, WFormat(u"AxisLink: the client's threads cannot be started (error %d)", error).c_str());
    }
}

CVovoziVuzodoverClient_Tcp::~CVovoziVuzodoverClient_Tcp() {
    StopWorkers();
    ReleaseSubClass_CTcpWaitRetTranslate_HugePackSend();
}

int CVovoziVuzodoverClient_Tcp::GetProcessAxisCount() { return g_nMaxAxisCount; }
int CVovoziVuzodoverClient_Tcp::GetProcessThreadCount() { return g_nProcessThreadCount; }

void CVovoziVuzodoverClient_Tcp::GetProcessShape(int& nAxisCount, int& nPhysicAxisCount, int& nThreadCount) {
    nAxisCount = g_nMaxAxisCount;
    nPhysicAxisCount = g_nProcessPhysicAxisCount;
    nThreadCount = g_nProcessThreadCount;
}

int CVovoziVuzodoverClient_Tcp::FailConnect(const std::u16string& text, WCHAR** pErroRetCodeStr, bool bClose) {
    if (bClose) CloseConnect();
    m_strConnectError = text;
    MY_TRACE0((u"ConnectControlServer: " + text + u"\n").c_str());
    if (pErroRetCodeStr) {
        *pErroRetCodeStr = m_strConnectError.data();
    } else {
        AfxMessageBox(m_strConnectError.c_str());
    }
    return 0;
}

namespace {
// Set on the thread inside ConnectControlServer: its handshake and
// capability requests are the only messages a fresh link may carry.
thread_local int t_nConnecting = 0;
struct CConnectingScope {
    CConnectingScope() { ++t_nConnecting; }
    ~CConnectingScope() { --t_nConnecting; }
};
}  // namespace

int CVovoziVuzodoverClient_Tcp::ConnectControlServer(const WCHAR* pServerIP, int iControlerPort,
                                                     WCHAR** pErroRetCodeStr) {
    // One connect at a time: several threads of an application may ask the
    // one client to connect at once; the first connects, the others then
    // find it connected.
    std::lock_guard<std::mutex> lock(m_cConnectMutex);
    CConnectingScope connecting;
    return ConnectLocked(pServerIP, iControlerPort, pErroRetCodeStr);
}

bool CVovoziVuzodoverClient_Tcp::OwnLink() const { return m_nLinkForkGeneration.load() == ZR_ForkGeneration(); }

bool CVovoziVuzodoverClient_Tcp::MaySend() const {
    return OwnLink() && (m_bHandshakeDone.load() != 0 || t_nConnecting != 0);
}

void CVovoziVuzodoverClient_Tcp::OnMonitorPass() {
    // A frame that stops half-way ends the link (the close traces its
    // reason), and so does a server that takes none of the frames waiting
    // for it: a stopped or hung server, or a cable pulled, would otherwise
    // hold every sender waiting for room, and an unbuffered send waiting for
    // the queue to empty, for good. This pass's look then stores it as lost.
    if (!BeConnect() || !BeChannelOpen()) return;
    const int stall = m_nFrameStallMs.load();
    std::string why = CTcpLinkGuard::StallReason(*this, stall);
    if (why.empty()) why = CTcpLinkGuard::SendStallReason(*this, stall);
    if (!why.empty()) CloseWithReason(CString(why.c_str()));
}

int CVovoziVuzodoverClient_Tcp::ConnectLocked(const WCHAR* pServerIP, int iControlerPort, WCHAR** pErroRetCodeStr) {
    if (iControlerPort != 0) {
        CString text;
        text.Format(u"执行 ConnectControlServer 的时候发生错误，输入参数 iControlerPort 的范围为 0 <= iControlerPort <= %d "
                    u",当前的 iControlerPort：%d",
                    0, iControlerPort);
        AfxMessageBox(text);
        MY_ASSERT(false);
    }
    const std::u16string ip = pServerIP ? std::u16string(pServerIP) : std::u16string();
    if (BeConnect()) {
        return FailConnect(WFormat(u"ConnectControlServer 连接目标IP: %s 执行错误，当前已经处于连接状态,请查看是否在 "
                                   u"ConnectControlServer 连接成功后, 有再次调用 ConnectControlServer 进行连接",
                                   ip.c_str()),
                           pErroRetCodeStr, false);
    }
    m_strServerIP = ip;
    m_bHandshakeDone = 0;
    if (!ConnectTargetIP(m_strServerIP.c_str(), static_cast<unsigned>(m_nBasePort + iControlerPort), 2, 2)) {
        return FailConnect(WFormat(u"ConnectControlServer 无法连接目标IP: %s "
                                   u"的服务端,请确认目标IP正确，网络连接正常，控制器服务端正在运行",
                                   ip.c_str()),
                           pErroRetCodeStr, false);
    }
    m_nLinkForkGeneration = ZR_ForkGeneration();
    // After a ReBuildSystem the handshake presents its claim instead of 0: the
    // rebuilt server is kept for it. A server that keeps no such claim
    // answers it as not accepted; the claim is then dropped and the plain
    // handshake follows on a new connection.
    const int32_t claim = m_nRebuildClaim.load();
    std::vector<unsigned char> reply;
    // A handshake that is not answered, or answered with another shape, closes
    // the link so that the next connect starts clean.
    if (!Request(EPulseMsg::Handshake, &claim, 4, reply)) {
        return FailConnect(u"接连接服务端被拒，通常由于服务端已经有其它控制器连接", pErroRetCodeStr, true);
    }
    if (I32(reply.data(), 0) == 0 && claim != 0) {
        m_nRebuildClaim = 0;
        CloseConnect();
        return ConnectLocked(pServerIP, iControlerPort, pErroRetCodeStr);
    }
    m_nRebuildClaim = 0;
    if (I32(reply.data(), 0) == 0) return FailConnect(u"不明原因错误", pErroRetCodeStr, true);
    long long version = 0;
    std::memcpy(&version, reply.data() + 8, 8);
    const int kind = I32(reply.data(), 16);
    const bool versionOk = version == kClientProtocolVersion, kindOk = kind == 2 || kind == 3;
    if (!versionOk) AfxMessageBox(u"运动服务平台CVovoziVuzodoverServer版本不一致！！");
    if (!kindOk) {
        AfxMessageBox(u"ConnectControlServer函数使用错误，连接的控制平台服务端硬件版本不正确，此函数只用于连接PCI_"
                      u"E卡版本的控制器或 ARM 本地执行链接版本");
    }
    if (!versionOk || !kindOk) {
        const std::u16string text = WFormat(u"当前客户端dll版本: %d\n", static_cast<int>(kClientProtocolVersion)) +
                                    WFormat(u"检测到CVovoziVuzodoverServer版本: %I64d\n", version);
        AfxMessageBox(text.c_str());
        CloseConnect();
        return 0;
    }
    const int threads = I32(reply.data(), 20);
    // A count above what the client addresses would let RemapThreadID draw
    // for ever for an alias that is no thread number.
    if (threads < 1 || threads > kClientMaxServerThreads) {
        MY_TRACE0(AFormat("AxisLink: handshake with %d controller threads refused (1 .. %d)\n", threads,
                          kClientMaxServerThreads)
                      .c_str());
        return FailConnect(u"不明原因错误", pErroRetCodeStr, true);
    }
    m_nServerThreadCount = threads;
    int v[11];
    if (!GetControlServerSupportProperty(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10])) {
        CloseConnect();
        return 0;
    }
    // An axis count whose positions no reply could carry would size every
    // per-axis array of the builders and the math pack (gigabytes for a
    // count near 2^31): refused like an absurd thread count.
    const int maxAxes = ClientMaxAxisCount(GetMaxRecvFrameLength());
    if (v[3] > maxAxes || v[4] > maxAxes) {
        MY_TRACE0(AFormat("AxisLink: capability with %d physical and %d logical axes refused (at most %d)\n", v[3],
                          v[4], maxAxes)
                      .c_str());
        return FailConnect(u"不明原因错误", pErroRetCodeStr, true);
    }
    const int processAxes = g_nMaxAxisCount;
    if (!AgreeShape(g_nMaxAxisCount, -1, v[4])) {
        return FailConnect(WFormat(u"客户端信息与服务端信息不一致, 客户端的最大轴数被初始化为 %d, "
                                   u"当前连接的服务端的最大轴数为 %d",
                                   processAxes, v[4]),
                           pErroRetCodeStr, true);
    }
    if (!AgreeShape(g_nProcessPhysicAxisCount, 0, v[3]) || !AgreeShape(g_nProcessThreadCount, 0, v[5])) {
        return FailConnect(WFormat(u"客户端信息与服务端信息不一致, 物理轴数 %d / %d, 线程数 %d / %d",
                                   static_cast<int>(g_nProcessPhysicAxisCount), v[3],
                                   static_cast<int>(g_nProcessThreadCount), v[5]),
                           pErroRetCodeStr, true);
    }
    m_bHandshakeDone = 1;
    NoteLinkUp();
    return 1;
}

int CVovoziVuzodoverClient_Tcp::RequestReply(int nMsg, const void* pData, int nLen, int nRetMsg, int nRetLen,
                                             std::vector<unsigned char>& reply, int* pRetMsg) {
    reply.clear();
    if (!MaySend()) return 0;
    unsigned queueId = 0;
    if (!SendStartPairPackMsg(queueId, nMsg, pData, nLen)) {
        ReleasePackMsgData(queueId);
        return 0;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::milliseconds(m_nRequestTimeOutMs);
    int msg = 0, len = 0, got = 0;
    for (;;) {
        got = CheckForRetPackMsg(queueId, msg, len);
        if (got == 1 || got == 0) break;  // a reply, or the link is down
        if (std::chrono::steady_clock::now() >= deadline) {
            MY_TRACE0(AFormat("AxisLink: request %d unanswered after %d ms, given up\n", nMsg, m_nRequestTimeOutMs)
                          .c_str());
            got = 0;
            break;
        }
        // Replies usually come within a few hundred microseconds: yield first
        // (a sleep would add its own granularity to every round trip), then
        // sleep briefly so a slow server does not cost a whole core.
        if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2)) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    int ok = 0;
    if (got == 1) {
        if ((nRetMsg >= 0 && msg != nRetMsg) || len < 0 || (nRetLen >= 0 && len != nRetLen)) {
            MY_TRACE0(AFormat("AxisLink: reply %d of %d bytes to request %d refused (expected %d of %d bytes)\n", msg,
                              len, nMsg, nRetMsg, nRetLen)
                          .c_str());
        } else {
            const auto* p = static_cast<const unsigned char*>(GetRetPackMsgData(queueId));
            if (len) reply.assign(p, p + len);
            if (pRetMsg) *pRetMsg = msg;
            ok = 1;
        }
    }
    ReleasePackMsgData(queueId);
    return ok;
}

int CVovoziVuzodoverClient_Tcp::GetControlServerSupportProperty(int& nLogicControler, int& nInterpolationGroup,
                                                                int& nInterpolationAxisCount, int& nPhysicAxisCount,
                                                                int& nAxisCount, int& nThreadCount,
                                                                int& nThreadRegCount, int& nGlobalRegCount,
                                                                int& nMaxCanIDSupport, int& nControlerFreq,
                                                                int& nOutLineSlotCount) {
    std::vector<unsigned char> reply;
    if (!Request(EPulseMsg::GetControlServerSupportProperty, nullptr, 0, reply)) return 0;
    int v[11];
    std::memcpy(v, reply.data(), 44);
    // The fixed values of the protocol; another value means another shape of
    // controller, which this client cannot address correctly.
    const int fixed[][2] = {{0, 1}, {1, 64}, {2, 32}, {6, kLocalRegCount}, {7, kGlobalRegCount}, {8, kMaxCanID}, {10, 32}};
    for (const auto& f : fixed) {
        if (v[f[0]] != f[1]) {
            MY_TRACE0(AFormat("AxisLink: capability value %d is %d, expected %d: reply refused\n", f[0], v[f[0]], f[1])
                          .c_str());
            return 0;
        }
    }
    if (v[5] != m_nServerThreadCount) {
        MY_TRACE0(AFormat("AxisLink: capability thread count %d differs from the handshake's %d: reply refused\n", v[5],
                          m_nServerThreadCount.load())
                      .c_str());
        return 0;
    }
    if (v[3] < 0 || v[4] < 0 || v[9] < 1) {
        MY_TRACE0("AxisLink: capability reply with negative counts refused\n");
        return 0;
    }
    nLogicControler = v[0];
    nInterpolationGroup = v[1];
    nInterpolationAxisCount = v[2];
    nPhysicAxisCount = v[3];
    nAxisCount = v[4];
    nThreadCount = v[5];
    nThreadRegCount = v[6];
    nGlobalRegCount = v[7];
    nMaxCanIDSupport = v[8];
    nControlerFreq = v[9];
    nOutLineSlotCount = v[10];
    return 1;
}

int CVovoziVuzodoverClient_Tcp::SendNormalPackMsg_Client(int nMsg, void* pData, int nLen) {
    MY_ASSERT(nMsg >= 2 && nMsg <= 82);
    // The grouped link would queue a pack without a connection; it is not
    // sent, nor on a link whose handshake is not done.
    if (!BeConnect() || !MaySend()) return 0;
    const int sent = SendNormalPackMsg(nMsg, pData, nLen);
    if (m_bInsBufferEnable) {
        // Application threads send at once: the one that moves the flush
        // tick on flushes, once per tick-count step.
        const unsigned long long tick = GetTickCount64();
        if (m_nLastFlushTick.load(std::memory_order_relaxed) != tick &&
            m_nLastFlushTick.exchange(tick, std::memory_order_relaxed) != tick)
            SendAllHugePack();
    } else {
        SendAllHugePack();
        while (!m_bInsBufferEnable && BeConnect() && GetTcpSendFifoLen() > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            SendAllHugePack();
        }
    }
    return sent ? 1 : 0;
}

int CVovoziVuzodoverClient_Tcp::SetTimeOutTimeTick(int nTimeOutTimeTick) {
    MY_ASSERT(BeConnect());
    const int r = CTcpWaitRetTranslate_HugePackSend::SetTimeOutTimeTick(nTimeOutTimeTick);
    if (r) m_nTimeOutTick = nTimeOutTimeTick;
    return r;
}

void CVovoziVuzodoverClient_Tcp::OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(int msg, void* data, int len) {
    OnServerPush(msg, data, len);
}

void CVovoziVuzodoverClient_Tcp::OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(unsigned int queueId, int msg,
                                                                                  void*, int len) {
    // The server never asks the client anything: such a message is dropped.
    MY_TRACE0(AFormat("AxisLink: request %d (queue %u, %d bytes) from the server dropped\n", msg, queueId, len)
                  .c_str());
}
