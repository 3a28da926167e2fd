// CVovoziVuzodoverServer_X86LocalCard: the controller server with its client
// link — a listener on the server port and one framed request/reply
// connection to the one client at a time. The listener declines every new
// connection while a client is connected.
//
// The link and the listener are members: the server already derives from the
// engine's thread and fiber bases, and a second set of thread bases in one
// object would make their calls ambiguous.
//
// The CAN devices are reached through ICServerDevices; without a card every
// device operation is refused and no device exists.
#pragma once

#include <functional>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "basekit/containers/myarray.h"
#include "basekit/net/tcplinkguard.h"
#include "platform/win/cstring.h"
#include "pulsehost/host/server/channelpackcommunication.h"
#include "pulsehost/host/server/serverwithprocess.h"
#include "protocol/registers.h"

class CCanProtoMutiChannel_HardWareBase;
class CPulseHostClientLink;
class CPulseHostListener;
class CTCPLikeCommunicatorBase;
template <class T, int bNoAddressMap>
class CSmartPointer;

// What the program's owner does for the server (exit, power-off, priority).
class ICVovoziVuzodoverServer_CallBack {
public:
    virtual void OnClientCloseServer() = 0;
    virtual void OnRemotePowerOffRequest() = 0;
    virtual void OnSetControlerPriority(int nServer, int nPriority) = 0;

protected:
    ~ICVovoziVuzodoverServer_CallBack() = default;
};

// The register bank shared by all controllers: 8096 registers, all 0 at
// start. It outlives the server objects (the container owns it), so a
// rebuilt server sees the values. Ids outside 0..8095 come from client
// instructions: they read 0 and writes to them are dropped.
class CControlersShareRegBank {
public:
    enum { kCount = kLocalRegCount };
    double Get(int nID) {
        if (nID < 0 || nID >= kCount) return 0.0;
        std::lock_guard<std::mutex> lock(m_cLock);
        return m_fValues[nID];
    }
    int Set(int nID, double fValue) {
        if (nID < 0 || nID >= kCount) return 0;
        std::lock_guard<std::mutex> lock(m_cLock);
        m_fValues[nID] = fValue;
        return 1;
    }

private:
    std::mutex m_cLock;
    double m_fValues[kCount] = {};
};

// How the server treats its client links (the program's settings).
struct CClientLinkSettings {
    // Peers admitted: addresses or "a.b.c.d/prefix" networks; empty: the
    // loopback network only.
    CMyArray<CString> allow;
    // A link must complete its handshake this long after its accept.
    int nHandshakeTimeoutMs = 5000;
    // A link that sends nothing for this long in the middle of a frame, or
    // whose pushes and replies wait this long with nothing taken, is closed.
    int nStallTimeoutMs = 10000;
};

// The first line of every status text: software and card versions, platform.
std::string GenPulseHostVersionLine();

class CVovoziVuzodoverServer_X86LocalCard : public CVovoziVuzodoverServer_WithProcess {
public:
    // Builds the server (fiber-bind thread 0 must be paused, see
    // CMotionCodeProcess) for address:port (0: a free port); it listens once
    // StartListening is called.
    // pCan: the CAN layer of the card set, or null without a card.
    // pShareBank: the shared registers (null: a bank of its own).
    CVovoziVuzodoverServer_X86LocalCard(ICVovoziVuzodoverServer_CallBack* pOwner, int nServer,
                                        const CString& address, unsigned int nPort,
                                        CCanProtoMutiChannel_HardWareBase* pCan = nullptr,
                                        CControlersShareRegBank* pShareBank = nullptr);
    ~CVovoziVuzodoverServer_X86LocalCard();
    // Tests only: hook (null: none) runs in the constructor before each part
    // it makes or starts once the controller is built ("client link",
    // "listener", "device check", "file transfer"), so that a test can
    // refuse the construction there.
    static void SetConstructionStepHookForTest(void (*hook)(const char* step));

    // Opens the listener; the last step of building a server. A client's
    // requests run on the link's threads from its accept on, so the owner
    // first gives the server everything they use (registry, step clock,
    // status-text source). 1 when listening (failure is traced).
    int StartListening();
    // Keeps this server for the client whose request 68 carried nClaim
    // (see CVovoziVuzodoverServer); call before StartListening. The asker
    // connects again as soon as its rebuild call returns, so the hold is
    // short: the handshake time-out, at most kRebuildKeepMs. A client that
    // asked and went on without the server (a cluster tester's worker) then
    // holds the next one off for less than the 5 s that one's connect-and-
    // wait tries for.
    static constexpr int kRebuildKeepMs = 2000;
    void KeepForRebuildClaim(int nClaim) {
        const int timeout = m_cLinkSettings.nHandshakeTimeoutMs;
        KeepForClaim(nClaim, timeout < kRebuildKeepMs ? timeout : kRebuildKeepMs);
    }
    // 1 when the listener is open; the port it listens on.
    int BeListening() const;
    unsigned int GetListenPort() const;
    // The "ConnectionType" text of the current (or last) client.
    std::string GetConnectionType();
    // Creates the user-file folder the file-transfer server serves.
    void InSureUserFileFolderExist();
    // Closes the client link and the listener; the first step of the release.
    void CloseClientLink();
    // Makes the process's file-transfer server and owns it when none exists
    // (the constructor does; a server built while its predecessor still
    // lived calls it again once that one is gone). 1 when it listens, 0
    // when it could not (traced: a port taken, its shared-memory block
    // refused).
    int StartFileTransfer();
    // 1 while the process's file-transfer server exists and listens.
    static int BeFileTransferListening();

    // 1 while the client link's send FIFO has no free slot: its senders wait
    // for the client (tests, diagnostics).
    int BeClientSendFifoFull();
    // The link's time-out in ms and its last close message.
    int GetLinkTimeOutMs();
    std::string GetLastCloseMessage();
    // The status text the instruction export writes ("MainDlgInfo.log"):
    // the source's when one is set, else the first lines of the main
    // dialog's text. The container sets the source right after building the
    // server, before anything can export, and never changes it.
    std::string GenControlerDispStr();
    void SetStatusTextSource(std::function<std::string()> source) { m_cStatusSource = std::move(source); }
    // The folder of the error export ("ControlerInstructionsOutput" beside
    // the program); empty: no export. The default applies to servers built later.
    void SetExportFolder(const std::string& folder) { m_sExportFolder = folder; }
    static void SetDefaultExportFolder(const std::string& folder);
    // The link settings of servers built later (the program sets them once at start).
    static void SetDefaultClientLinkSettings(const CClientLinkSettings& settings);
    static CClientLinkSettings GetDefaultClientLinkSettings();
    // Waits for a running error export (tests).
    void WaitForErrorDump();
    // The watchdog thread: one watchdog step for every 2 ms of the step
    // clock (so a main loop stopped for about 10 s is reported). Started
    // once the step clock is set; stopped by the release.
    void StartWatchdog();
    void StopWatchdog();

    int SendRetPairPackMsg(unsigned int nQueID, int nRetMsg, const void* pData, int nLen) override;
    int SendStandarPackToClient(int nSelfMsg, const void* pData, int nLen) override;
    int BeConnect() override;
    void OnProtocolViolation(int nSelfMsg, const std::string& reason) override;
    void OnSetControlerPriority(int nPriority) override;
    void OnCloseServerByClient() override;
    void OnRemotePowerOff() override;
    // Writes the instruction export on the dump thread and pushes it as 66
    // (kept for the next handshake while no client is connected).
    void OnStartErrorDump() override;

    // ---- devices, through the CAN layer (refused without a card) ----
    double GetServerAxisCurPos(int nAxis) override { return GetLogicalPos(nAxis); }
    int ReadTargetReg(int nCanID, int nAddr, void* pBuffer, int nLen) override;
    int WriteTargetReg(int nCanID, int nAddr, const void* pBuffer, int nLen) override;
    int ExecInstruction(int nCanID, int nCode) override;
    int BeTargetDeviceExist(int nCanID) override;
    // Frames the device's channel can still take this cycle: the card FIFO's
    // free room less the groups waiting and a reserve of 10; 0 without a card.
    int GetDeviceIdleSendCount(int nCanID) override;
    double ReadControlersShareRegVal(int nID) override;
    void WriteControlersShareRegVal(int nID, double fValue) override;
    // Through the container's registry: a channel another instruction holds
    // is refused with a controller error naming both (always granted while no
    // registry is set).
    int ClaimOutputChannel(int nCanID, int nChannel, const WCHAR* pName) override;
    void SetOutputChannelRegistry(class COutputChannelRegistry* pRegistry) { m_pOutputChannels = pRegistry; }
    int OnAppendMotionCode(int nThread, CMotionCodeStruct* pIns) override { return AppendMotionCode(nThread, pIns); }
    // Messages 23 and 24, through the container (refused, 0, while none is set).
    int SetDeviceFeedBackOverTime(int nCanID, int nTenths) override;
    int SynTargetDevice(int nCanID) override;
    void SetChannelPackCommunication(ICChannelPackCommunication* pChannels) { m_pChannels = pChannels; }
    // Without a card the packs of a sent group go nowhere.
    int SendShortPack(int nCanID, BYTE nChannel, const void* pData, BYTE nLen) override;

    // From the link and the listener.
    int OnAcceptClient(CSmartPointer<CTCPLikeCommunicatorBase, 0> channel);
    void OnClientLinkClosed();
    // Messages of the current link that arrived after its peer was gone and
    // were dropped unhandled.
    long long GetDroppedAfterCloseCount() const { return m_nDroppedAfterClose.load(); }
    void CountDroppedAfterClose();

protected:
    void OnAfterHandshake() override;
    // On a thread of its own: a client that takes nothing blocks its link's
    // senders until the link closes, and the control cycle must not wait.
    void StartErrorPush(long long nLinkGeneration) override;

private:
    void PushPendingDump();

    ICVovoziVuzodoverServer_CallBack* m_pOwner;
    CCanProtoMutiChannel_HardWareBase* m_pCan;
    int m_bOwnsFileTransfer = 0;
    std::string m_sExportFolder;
    std::function<std::string()> m_cStatusSource;
    struct DumpRun;
    std::mutex m_cDumpRunMutex;
    std::shared_ptr<DumpRun> m_pDumpRun;  // the server's one error dump, once started
    std::thread m_cWatchdogThread;
    std::mutex m_cErrorPushMutex;
    std::thread m_cErrorPushThread;  // the push of the latched error; ends at the latest with the link
    int m_bErrorPushClosed = 0;      // under m_cErrorPushMutex: the destructor joined the push
    std::atomic<int> m_bWatchdogStop{0};
    std::mutex m_cDumpMutex;
    std::vector<unsigned char> m_cPendingDump;  // the 66 image not yet sent
    CClientLinkSettings m_cLinkSettings;
    // Closes a link that misses its handshake deadline or stalls in the
    // middle of a frame, each with its reason.
    CTcpLinkGuard m_cLinkGuard;
    std::atomic<long long> m_nDroppedAfterClose{0};
    std::atomic<int> m_bDropTraced{0};
    std::unique_ptr<CPulseHostClientLink> m_pLink;
    std::unique_ptr<CPulseHostListener> m_pListener;
    CString m_sListenAddress;
    unsigned int m_nListenPort = 0;
    std::mutex m_cAcceptMutex;
    std::string m_sConnectionType;
    std::unique_ptr<CControlersShareRegBank> m_pOwnShareBank;  // without a container's bank
    CControlersShareRegBank* m_pShareBank;
    class COutputChannelRegistry* m_pOutputChannels = nullptr;
    ICChannelPackCommunication* m_pChannels = nullptr;
};
