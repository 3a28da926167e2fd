// The controller server with its client link; see localcardserver.h.
#include "pulsehost/host/server/localcardserver.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <new>
#include <system_error>

#include "basekit/containers/smartpointer.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/net/ethernetutility.h"
#include "basekit/net/filetransfer.h"
#include "basekit/net/filetransferserver.h"
#include "basekit/net/tcplistener.h"
#include "basekit/net/tcpstreamchannel.h"
#include "basekit/net/tcpwaitrettranslate.h"
#include "basekit/system/tracelog.h"
#include "platform/win/normalthread.h"
#include "platform/win/threadprio.h"
#include "platform/win/wprintf.h"
#include "pulsehost/host/can/canprotomultichannel.h"
#include "pulsehost/host/card/pci_e_v1.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "pulsehost/host/server/instructionexport.h"
#include "pulsehost/host/server/outputchannelregistry.h"

namespace {
void Trace(const std::string& text) { TraceLog2File("CVovoziVuzodoverServer_X86LocalCard", 0, text.c_str()); }

// The process's file-transfer server: made by the first server object,
// deleted with it, so that a rebuilt server makes a new one. It listens only
// once it is whole: the listener's threads call its virtual slots, so they
// start after the last constructor and stop before the first destructor.
class CPulseHostFileTransferServer final : public CTcpFileTransferServer {
public:
    CPulseHostFileTransferServer() : CTcpFileTransferServer(DeferListening{}) { StartListening(); }
    ~CPulseHostFileTransferServer() { Release_CTcpServer(); }
};
std::mutex g_cFileTransferMutex;
CPulseHostFileTransferServer* g_pFileTransferServer = nullptr;
std::mutex g_cExportFolderMutex;
std::string g_sDefaultExportFolder;
CClientLinkSettings g_cDefaultLinkSettings;  // under g_cExportFolderMutex
std::atomic<void (*)(const char*)> g_pConstructionStepHook{nullptr};  // see SetConstructionStepHookForTest

void ConstructionStep(const char* step) {
    if (void (*hook)(const char*) = g_pConstructionStepHook.load()) hook(step);
}

}  // namespace

// The framed request/reply connection to the client.
class CPulseHostClientLink : public CTcpWaitRetTranslate_HugePackSend {
public:
    explicit CPulseHostClientLink(CVovoziVuzodoverServer_X86LocalCard* pOwner) : m_pOwner(pOwner) {}
    ~CPulseHostClientLink() { ReleaseSubClass_CTcpWaitRetTranslate_HugePackSend(); }

protected:
    void OnConnect() override {}
    void OnCloseConnect() override { m_pOwner->OnClientLinkClosed(); }
    // The messages of a peer that is gone are dropped, not served: a group
    // of requests left behind would otherwise keep the next client out
    // while each is handled and its reply fails.
    void OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(int msg, void* data, int len) override {
        if (!BeChannelOpen()) return m_pOwner->CountDroppedAfterClose();
        m_pOwner->C_RecvStandarPackFromClient(msg, data, len);
    }
    void OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(unsigned int queueId, int msg, void* data,
                                                          int len) override {
        if (!BeChannelOpen()) return m_pOwner->CountDroppedAfterClose();
        m_pOwner->C_RecvSpecialPackFromClient(queueId, msg, data, len);
    }

private:
    CVovoziVuzodoverServer_X86LocalCard* m_pOwner;
};

class CPulseHostListener : public CTcpListerner {
public:
    explicit CPulseHostListener(CVovoziVuzodoverServer_X86LocalCard* pOwner) : m_pOwner(pOwner) {}
    ~CPulseHostListener() { ReleaseSubClass_CTcpListener(); }

protected:
    int OnAcceptSocket(CSmartPointer<CTCPLikeCommunicatorBase> channel) override {
        return m_pOwner->OnAcceptClient(channel);
    }

private:
    CVovoziVuzodoverServer_X86LocalCard* m_pOwner;
};

CVovoziVuzodoverServer_X86LocalCard::CVovoziVuzodoverServer_X86LocalCard(ICVovoziVuzodoverServer_CallBack* pOwner,
                                                                         int nServer, const CString& address,
                                                                         unsigned int nPort,
                                                                         CCanProtoMutiChannel_HardWareBase* pCan,
                                                                         CControlersShareRegBank* pShareBank)
    : CVovoziVuzodoverServer_WithProcess(nServer),
      m_pOwner(pOwner),
      m_pCan(pCan),
      m_cLinkGuard([](const std::string& why) { Trace("closing the client link: " + why); }),
      m_pOwnShareBank(pShareBank ? nullptr : new CControlersShareRegBank()),
      m_pShareBank(pShareBank ? pShareBank : m_pOwnShareBank.get()) {
    {
        std::lock_guard<std::mutex> lock(g_cExportFolderMutex);
        m_sExportFolder = g_sDefaultExportFolder;
        m_cLinkSettings = g_cDefaultLinkSettings;
    }
    ConstructionStep("client link");
    m_pLink = std::make_unique<CPulseHostClientLink>(this);
    // No client message is longer: a longer frame ends the link at its header.
    m_pLink->SetMaxRecvFrameLength(kMaxClientFrameBytes);
    ConstructionStep("listener");
    m_pListener = std::make_unique<CPulseHostListener>(this);
    m_pListener->SetListenAddress(address);
    m_sListenAddress = address;
    m_nListenPort = nPort;
    ConstructionStep("device check");
    StartCheckDeviceExist(50);
    InSureUserFileFolderExist();
    ConstructionStep("file transfer");
    StartFileTransfer();
}

void CVovoziVuzodoverServer_X86LocalCard::SetConstructionStepHookForTest(void (*hook)(const char* step)) {
    g_pConstructionStepHook.store(hook);
}

int CVovoziVuzodoverServer_X86LocalCard::StartFileTransfer() {
    std::lock_guard<std::mutex> lock(g_cFileTransferMutex);
    if (!g_pFileTransferServer) {
        g_pFileTransferServer = new CPulseHostFileTransferServer();
        m_bOwnsFileTransfer = 1;
    }
    return g_pFileTransferServer->BeListening() ? 1 : 0;
}

int CVovoziVuzodoverServer_X86LocalCard::BeFileTransferListening() {
    std::lock_guard<std::mutex> lock(g_cFileTransferMutex);
    return g_pFileTransferServer && g_pFileTransferServer->BeListening() ? 1 : 0;
}

int CVovoziVuzodoverServer_X86LocalCard::StartListening() {
    if (m_pListener->BeListening()) return 1;
    if (m_pListener->ListenPort(m_nListenPort)) return 1;
    Trace(AFormat("listening on %s:%u failed", m_sListenAddress.ToUtf8().c_str(), m_nListenPort));
    return 0;
}

void CVovoziVuzodoverServer_X86LocalCard::InSureUserFileFolderExist() {
    const std::string root = GetFileTransferRootFolder().ToUtf8();
    mkdir(root.c_str(), 0700);
    mkdir((root + "/控制器用户文件备份").c_str(), 0700);
}

CVovoziVuzodoverServer_X86LocalCard::~CVovoziVuzodoverServer_X86LocalCard() {
    StopWatchdog();
    WaitForErrorDump();
    CloseClientLink();
    {
        // The link is closed: a push waiting for a client that took nothing gives up.
        std::lock_guard<std::mutex> lock(m_cErrorPushMutex);
        m_bErrorPushClosed = 1;  // an error raised from here on has no link to go to
        if (m_cErrorPushThread.joinable()) m_cErrorPushThread.join();
    }
    ReleaseServer();
    if (m_bOwnsFileTransfer) {
        std::lock_guard<std::mutex> lock(g_cFileTransferMutex);
        delete g_pFileTransferServer;
        g_pFileTransferServer = nullptr;
    }
}

void CVovoziVuzodoverServer_X86LocalCard::CloseClientLink() {
    if (m_pListener) m_pListener->CloseListen();
    m_cLinkGuard.Stop();
    if (m_pLink) m_pLink->CloseConnect();
}

void CVovoziVuzodoverServer_X86LocalCard::SetDefaultClientLinkSettings(const CClientLinkSettings& settings) {
    std::lock_guard<std::mutex> lock(g_cExportFolderMutex);
    g_cDefaultLinkSettings = settings;
}

CClientLinkSettings CVovoziVuzodoverServer_X86LocalCard::GetDefaultClientLinkSettings() {
    std::lock_guard<std::mutex> lock(g_cExportFolderMutex);
    return g_cDefaultLinkSettings;
}

void CVovoziVuzodoverServer_X86LocalCard::CountDroppedAfterClose() {
    m_nDroppedAfterClose.fetch_add(1);
    if (!m_bDropTraced.exchange(1)) Trace("the client is gone: its remaining messages are dropped unhandled");
}

int CVovoziVuzodoverServer_X86LocalCard::BeListening() const { return m_pListener->BeListening(); }
unsigned int CVovoziVuzodoverServer_X86LocalCard::GetListenPort() const { return m_pListener->GetListenPort(); }

std::string CVovoziVuzodoverServer_X86LocalCard::GetConnectionType() {
    std::lock_guard<std::mutex> lock(m_cAcceptMutex);
    return m_sConnectionType;
}

int CVovoziVuzodoverServer_X86LocalCard::OnAcceptClient(CSmartPointer<CTCPLikeCommunicatorBase> channel) {
    std::lock_guard<std::mutex> lock(m_cAcceptMutex);
    // One client at a time: a second connection is declined (the listener
    // closes it). A server about to be rebuilt takes no new client either.
    if (m_pLink->BeConnect() || BeRebuildAnnounced()) return 0;
    const std::string type = channel->GetCurConnectionInfomationStr(CString(u"ConnectionType")).ToUtf8();
    const std::string peer = channel->GetCurConnectionInfomationStr(CString(u"PeerAddress")).ToUtf8();
    // Shared memory is local by nature; a TCP peer must be admitted.
    if (type != "ShareMem") {
        if (!CEthernetUntility::IsPeerAdmitted(peer.c_str(), m_cLinkSettings.allow)) {
            Trace(AFormat("client %s refused: not an admitted peer (client_allow)", peer.c_str()));
            return 0;
        }
    }
    m_sConnectionType = type;
    OnClientLinkStarted();
    // Without the guard's thread the link's deadlines would not hold: the
    // client is declined, as the link declines it when its own threads
    // cannot start, and the next one tries again.
    if (!m_cLinkGuard.Watch(m_pLink.get(), {m_cLinkSettings.nHandshakeTimeoutMs, m_cLinkSettings.nStallTimeoutMs},
                            "handshake", [this] { return BeClientHandshaken() != 0; })) {
        Trace(AFormat("client %s refused: the link guard's thread could not be started", peer.c_str()));
        return 0;
    }
    m_bDropTraced = 0;
    Trace(AFormat("client accepted: %s %s", type.c_str(), peer.c_str()));
    // The link's threads run time-critical, as the control cycle does: a
    // request then waits neither for busy normal-priority threads nor for a
    // lock one of them holds (SCHED_FIFO 80 where permitted; with real time
    // off or refused they stay on normal scheduling).
    m_pLink->BindSocket(channel, THREAD_PRIORITY_TIME_CRITICAL, THREAD_PRIORITY_TIME_CRITICAL);
    return 1;
}

void CVovoziVuzodoverServer_X86LocalCard::OnClientLinkClosed() {
    OnClientLinkStarted();
    CString why;
    m_pLink->GetCloseConnectMsgStr(why);
    Trace("client link closed: " + why.ToUtf8());
}

int CVovoziVuzodoverServer_X86LocalCard::SendRetPairPackMsg(unsigned int nQueID, int nRetMsg, const void* pData,
                                                            int nLen) {
    return m_pLink->SendRetPairPackMsg(nQueID, nRetMsg, pData, nLen);
}

int CVovoziVuzodoverServer_X86LocalCard::SendStandarPackToClient(int nSelfMsg, const void* pData, int nLen) {
    if (!m_pLink->BeConnect()) return 0;
    return m_pLink->SendNormalPackMsg(nSelfMsg, pData, nLen);
}

int CVovoziVuzodoverServer_X86LocalCard::BeConnect() { return m_pLink->BeConnect(); }

void CVovoziVuzodoverServer_X86LocalCard::OnProtocolViolation(int nSelfMsg, const std::string& reason) {
    Trace(AFormat("closing the client link after message %d: %s", nSelfMsg, reason.c_str()));
    // On the dispatch thread: the close runs without waiting for itself.
    m_pLink->CloseConnect();
}

void CVovoziVuzodoverServer_X86LocalCard::OnSetControlerPriority(int nPriority) {
    if (m_pOwner) m_pOwner->OnSetControlerPriority(m_nInstance, nPriority);
}

void CVovoziVuzodoverServer_X86LocalCard::OnCloseServerByClient() {
    if (m_pOwner) m_pOwner->OnClientCloseServer();
}

void CVovoziVuzodoverServer_X86LocalCard::OnRemotePowerOff() {
    if (m_pOwner)
        m_pOwner->OnRemotePowerOffRequest();
    else
        CVovoziVuzodoverServer::OnRemotePowerOff();
}

double CVovoziVuzodoverServer_X86LocalCard::ReadControlersShareRegVal(int nID) { return m_pShareBank->Get(nID); }

void CVovoziVuzodoverServer_X86LocalCard::WriteControlersShareRegVal(int nID, double fValue) {
    if (!m_pShareBank->Set(nID, fValue)) Trace(AFormat("shared register %d outside 0..%d: write dropped", nID, kLocalRegCount - 1));
}

// The CAN layer knows device numbers 0..255, register reads of 1..4 bytes,
// 16-bit register addresses and one-byte instructions; anything else is
// refused here rather than reaching its assertions, or a register or
// instruction that the value's low bits name.
namespace {
bool DeviceOk(CCanProtoMutiChannel_HardWareBase* pCan, int nCanID) { return pCan && nCanID >= 0 && nCanID <= 255; }
bool AddressOk(const char* pName, int nCanID, int nAddr) {
    if (nAddr >= 0 && nAddr <= 0xFFFF) return true;
    Trace(AFormat("%s(%d, %d) refused: a device register address lies in 0..65535", pName, nCanID, nAddr));
    return false;
}
}  // namespace

int CVovoziVuzodoverServer_X86LocalCard::ReadTargetReg(int nCanID, int nAddr, void* pBuffer, int nLen) {
    if (!DeviceOk(m_pCan, nCanID) || nLen < 1 || nLen > 4 || !AddressOk("ReadTargetReg", nCanID, nAddr)) return 0;
    return m_pCan->ReadTargetReg(static_cast<uint32_t>(nCanID), static_cast<uint16_t>(nAddr), pBuffer,
                                 static_cast<uint8_t>(nLen));
}

int CVovoziVuzodoverServer_X86LocalCard::WriteTargetReg(int nCanID, int nAddr, const void* pBuffer, int nLen) {
    if (!DeviceOk(m_pCan, nCanID) || nLen < 1 || nLen > 4 || !AddressOk("WriteTargetReg", nCanID, nAddr)) return 0;
    return m_pCan->WriteTargetReg(static_cast<uint32_t>(nCanID), static_cast<uint16_t>(nAddr), pBuffer,
                                  static_cast<uint8_t>(nLen));
}

int CVovoziVuzodoverServer_X86LocalCard::ExecInstruction(int nCanID, int nCode) {
    if (!DeviceOk(m_pCan, nCanID)) return 0;
    if (nCode < 0 || nCode > 0xFF) {
        Trace(AFormat("ExecInstruction(%d, %d) refused: a device instruction lies in 0..255", nCanID, nCode));
        return 0;
    }
    return m_pCan->ExecInstruction(static_cast<uint32_t>(nCanID), static_cast<uint8_t>(nCode));
}

int CVovoziVuzodoverServer_X86LocalCard::BeTargetDeviceExist(int nCanID) {
    if (!DeviceOk(m_pCan, nCanID)) return 0;
    return m_pCan->BeTargetDeviceExist(nCanID);
}

int CVovoziVuzodoverServer_X86LocalCard::SendShortPack(int nCanID, BYTE nChannel, const void* pData, BYTE nLen) {
    if (!m_pCan) return 1;
    if (!DeviceOk(m_pCan, nCanID) || nLen > 6) return 0;
    return m_pCan->SendShortChannelPack(static_cast<uint32_t>(nCanID), nChannel, pData, nLen);
}

int CVovoziVuzodoverServer_X86LocalCard::BeClientSendFifoFull() { return m_pLink->BeSendSockMsgFifoFull(); }

int CVovoziVuzodoverServer_X86LocalCard::GetLinkTimeOutMs() { return m_pLink->GetTimeOutTImeTick(); }

std::string CVovoziVuzodoverServer_X86LocalCard::GetLastCloseMessage() {
    CString why;
    m_pLink->GetCloseConnectMsgStr(why);
    return why.ToUtf8();
}

std::string GenPulseHostVersionLine() {
#if defined(__x86_64__)
    const char* platform = "x64";
#elif defined(__i386__)
    const char* platform = "x86";
#else
    const char* platform = "";
#endif
    return AFormat("软件版本号：%d ， 通讯卡版本号：%d, 程序平台: %s, \n", 2022010501, 6, platform);
}

std::string CVovoziVuzodoverServer_X86LocalCard::GenControlerDispStr() {
    if (m_cStatusSource) return m_cStatusSource();
    const CEngineConfig& c = GetEngineConfig();
    std::string text = GenPulseHostVersionLine();
    text += AFormat("控制基础频率: %d Hz , ", static_cast<int>(1.0 / c.fControlPeriod));
    text += AFormat("线程数:%d , 逻辑轴数:%d , 物理轴数:%d\n", c.nThreadCount, c.nLogicalAxisCount, c.nPhysicalAxisCount);
    text += BeConnect() ? "连接状态：已接连 , 连接方式: " + GetConnectionType() : std::string("客户端连接状态：断开( )");
    text += "\n\n";
    text += BeControlerError() ? "控制器运行异常：" + CString(GetLastErrorText().GetBuffer() ? GetLastErrorText().GetBuffer() : u"").ToUtf8() : std::string("控制器正常运行...");
    text += "\n\n";
    return text;
}

void CVovoziVuzodoverServer_X86LocalCard::StartWatchdog() {
    if (m_cWatchdogThread.joinable()) return;
    m_bWatchdogStop = 0;
    m_cWatchdogThread = StartNormalThread([this] {
        // Steps follow the step clock (a hand-stepped clock in tests): a
        // step is due once 2 ms of it have passed since the last one.
        double last = StepClockMs();
        while (!m_bWatchdogStop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const double now = StepClockMs();
            if (now - last < 2.0) continue;
            last = now;
            C_MainCalculationTaskStep();
        }
    });
}

void CVovoziVuzodoverServer_X86LocalCard::StopWatchdog() {
    m_bWatchdogStop = 1;
    if (m_cWatchdogThread.joinable()) m_cWatchdogThread.join();
}

// The dump runs on a detached thread that announces its end after its last
// use of the server: a server that is never destroyed (the program ends
// through _exit) leaves no finished thread unjoined, and the destructor still
// waits for the dump.
struct CVovoziVuzodoverServer_X86LocalCard::DumpRun {
    std::mutex mutex;
    std::condition_variable ended;
    bool bEnded = false;
};

void CVovoziVuzodoverServer_X86LocalCard::WaitForErrorDump() {
    std::shared_ptr<DumpRun> run;
    {
        std::lock_guard<std::mutex> lock(m_cDumpRunMutex);
        run = m_pDumpRun;
    }
    if (!run) return;
    std::unique_lock<std::mutex> lock(run->mutex);
    run->ended.wait(lock, [&run] { return run->bEnded; });
}

void CVovoziVuzodoverServer_X86LocalCard::OnStartErrorDump() {
    if (m_sExportFolder.empty()) return;
    auto run = std::make_shared<DumpRun>();
    {
        // One dump per server.
        std::lock_guard<std::mutex> lock(m_cDumpRunMutex);
        if (m_pDumpRun) return;
        m_pDumpRun = run;
    }
    // Raised on the thread that met the error, often a control thread: a
    // dump thread the system refuses costs the dump, never that thread, and
    // leaves no run for the destructor to wait for.
    std::thread dump;
    try {
        dump = StartNormalThread([this, run] {
            // Memory refused to the export (its status text, its lines, the
            // pushed image) costs the dump, never the program: an exception
            // leaving this thread would end it in the middle of the error.
            try {
                CBuffer image;
                DumpVovoziVuzodovInstructionInfo(*this, m_sExportFolder, 30000, GenControlerDispStr(), &image);
                {
                    std::lock_guard<std::mutex> lock(m_cDumpMutex);
                    const unsigned char* p = static_cast<const unsigned char*>(image.GetBuffer());
                    m_cPendingDump.assign(p, p + image.GetLogicalBufferSize());
                }
                // Pushed now only to a client past its handshake (and its 67);
                // otherwise after the next handshake.
                if (BeClientHandshaken()) PushPendingDump();
            } catch (const std::bad_alloc&) {
                Trace("the error dump is not written: its memory could not be had");
            } catch (const CMy_Assert_Exception&) {
                Trace("the error dump is not written: it raised a report");
            }
            // The last use of the server; run stays alive through this lambda.
            std::lock_guard<std::mutex> lock(run->mutex);
            run->bEnded = true;
            run->ended.notify_all();
        });
    } catch (const std::system_error& e) {
        Trace(std::string("the error dump is not written: its thread could not be started: ") + e.what());
        std::lock_guard<std::mutex> lock(m_cDumpRunMutex);
        m_pDumpRun.reset();
        return;
    }
    dump.detach();
}

void CVovoziVuzodoverServer_X86LocalCard::StartErrorPush(long long nLinkGeneration) {
    std::lock_guard<std::mutex> lock(m_cErrorPushMutex);
    if (m_bErrorPushClosed || m_cErrorPushThread.joinable()) return;  // one latched error per server
    try {
        m_cErrorPushThread = StartNormalThread([this, nLinkGeneration] { PushLatchedError(nLinkGeneration); });
    } catch (const std::system_error& e) {
        // The error stays latched: the client reads it with its next status request.
        Trace(std::string("the controller error is not pushed: its thread could not be started: ") + e.what());
    }
}

void CVovoziVuzodoverServer_X86LocalCard::PushPendingDump() {
    std::lock_guard<std::mutex> lock(m_cDumpMutex);
    if (m_cPendingDump.empty()) return;
    if (SendStandarPackToClient(MsgId(EPulseMsg::ErrorDumpFiles), m_cPendingDump.data(), static_cast<int>(m_cPendingDump.size())))
        m_cPendingDump.clear();
    else
        Trace("push 66 kept: no client link");
}

void CVovoziVuzodoverServer_X86LocalCard::OnAfterHandshake() {
    CVovoziVuzodoverServer::OnAfterHandshake();
    PushPendingDump();
}

void CVovoziVuzodoverServer_X86LocalCard::SetDefaultExportFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_cExportFolderMutex);
    g_sDefaultExportFolder = folder;
}

int CVovoziVuzodoverServer_X86LocalCard::GetDeviceIdleSendCount(int nCanID) {
    if (!DeviceOk(m_pCan, nCanID) || !m_pCan->GetCardSet()) return 0;
    const int channel = m_pCan->GetPhyisicChannelFromCanID(nCanID);
    int free = channel < 0 ? 0 : m_pCan->GetCardSet()->GetRemainFifoLen(channel);
    if (free < 0) free = 0;
    const int idle = free - GetGroupCount() - 10;
    return idle > 0 ? idle : 0;
}

int CVovoziVuzodoverServer_X86LocalCard::SetDeviceFeedBackOverTime(int nCanID, int nTenths) {
    // The client's tenths of a second are the CAN layer's 100 ms ticks.
    return m_pChannels ? m_pChannels->SetDeveiceOverTimeTickCount(nCanID, nTenths) : 0;
}

int CVovoziVuzodoverServer_X86LocalCard::SynTargetDevice(int nCanID) {
    return m_pChannels ? m_pChannels->AddSymDevice(nCanID) : 0;
}

int CVovoziVuzodoverServer_X86LocalCard::ClaimOutputChannel(int nCanID, int nChannel, const WCHAR* pName) {
    if (!m_pOutputChannels) return 1;
    const std::u16string name = pName ? std::u16string(pName) : std::u16string();
    COutputChannelRegistry::Owner owner;
    if (m_pOutputChannels->Register(nCanID, nChannel, name, m_nInstance, owner)) return 1;
    ControlerError(WFormat(u"第 %d 槽的控制器执行%s的时候发生错误，函数所需要映射的输出通道 nCanID:%d, nChannel:%d 已经被其他 第 %d "
                           u"槽的控制器 执行 %s 映射使用了",
                           m_nInstance, name.c_str(), nCanID, nChannel, owner.nServer, owner.instruction.c_str())
                       .c_str());
    return 0;
}
