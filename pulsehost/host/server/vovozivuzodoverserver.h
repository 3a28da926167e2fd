// CVovoziVuzodoverServer: PulseHost's controller as a client sees it — the
// controller engine joined with the handlers of the client protocol
// (protocol/messages.h) and the controller-error path.
//
// It owns no socket: the class that owns the client link derives from it,
// supplies the transport operations and calls C_RecvStandarPackFromClient and
// C_RecvSpecialPackFromClient for every message, on the link's dispatch
// thread. Every message is checked first against its row of the message
// table (CheckClient*), then handed to the handler its name keys in the
// dispatch table (vovozivuzodoverserver.cpp); a protocol violation
// is traced, not acted on and not answered, and OnProtocolViolation closes
// that connection with the reason.
//
// Before its handshake a client link is served request 0 only: any other
// message (70, 68 and 3 included) is a protocol violation. The owner of the
// link calls OnClientLinkStarted for every new link.
//
// A rebuild belongs to the client that asked for it: request 68 may carry a
// nonzero int32 claim, and the server built in its place is kept for that
// claim (KeepForClaim) until a handshake presents it (request 0 with the
// claim in place of 0, answered as accepted) or the bound passes. Meanwhile
// every other handshake is declined like a second client: its link is
// closed without a reply. A request 68 without a claim keeps nothing.
//
// Controller errors: the first one latches; its record (the layout of
// message 67) is pushed to a client past its handshake, kept for request 64,
// and pushed right after reply 1 to the client whose link was up when the
// error latched, or to any client when its push-on-connect flag is set.
// Every controller thread is stopped. Later errors are dropped until the
// server object is rebuilt (request 68).
//
// Requires the engine's fiber-bind thread 0 as CMotionCodeProcess does; the
// derived class calls ReleaseServer before it goes away.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "pulsehost/engine/process/motioncodeprocess.h"
#include "protocol/messages.h"
#include "protocol/serverprotocol.h"

class CVovoziVuzodoverServer : public CMotionCodeProcessShell {
public:
    explicit CVovoziVuzodoverServer(int nInstance);
    virtual ~CVovoziVuzodoverServer();

    // ---- dispatch (the link's dispatch thread) ----
    // One standard pack; 0 when it was a protocol violation (refused).
    int C_RecvStandarPackFromClient(int nSelfMsg, const void* pData, int nLen);
    // One pair request, answered on nQueID; 0 when it was a protocol violation.
    int C_RecvSpecialPackFromClient(unsigned int nQueID, int nSelfMsg, const void* pData, int nLen);

    // ---- transport, supplied by the owner of the link ----
    virtual int SendRetPairPackMsg(unsigned int nQueID, int nRetMsg, const void* pData, int nLen) = 0;
    // One standard pack to the client; 0 when it could not be sent.
    virtual int SendStandarPackToClient(int nSelfMsg, const void* pData, int nLen) = 0;
    // 1 while a client is connected.
    virtual int BeConnect() = 0;
    // Closes the current client connection with the reason as its close text.
    virtual void OnProtocolViolation(int nSelfMsg, const std::string& reason) = 0;

    // A new client link begins (or the last one ended): it has had no
    // handshake, and no error is owed to it yet.
    void OnClientLinkStarted();
    // 1 once the current link's handshake was answered.
    int BeClientHandshaken() const { return m_bLinkHandshaken.load(std::memory_order_acquire); }

    // ---- owner hooks (defaults: traced only) ----
    virtual void OnSetControlerPriority(int nPriority);
    // Message 70: ends the program (the program's owner supplies it).
    virtual void OnCloseServerByClient();
    // Request 3, after its reply: the system power-off action.
    virtual void OnRemotePowerOff();
    // After the first controller error: writes the instruction export and pushes 66.
    virtual void OnStartErrorDump() {}
    // Device services of the card (defaults: refused).
    virtual int SetDeviceFeedBackOverTime(int nCanID, int nTenths);
    virtual int SynTargetDevice(int nCanID);
    virtual int GetDeviceIdleSendCount(int nCanID);
    // Output (device-side) position of an axis for request 25.
    virtual double GetAxisOutputPos(int nAxis) { return GetServerAxisCurPos(nAxis); }

    // ---- state ----
    // The controller cycles run so far (request 33); the device step counts them.
    __int64 GetCycleCount() const { return m_nCycles.load(std::memory_order_relaxed); }
    void AddCycle() { m_nCycles.fetch_add(1, std::memory_order_relaxed); }
    int BeControlerError() override { return m_bErrorLatch.load(std::memory_order_acquire); }
    int BeClientConnect() override { return BeConnect(); }
    // 1 once request 68 asked for a new server object.
    int BeRebuildRequested() const { return m_bRebuild.load(); }
    // 1 once request 68 arrived (set before its reply; the flag above after it).
    int BeRebuildAnnounced() const { return m_bRebuildAnnounced.load(); }
    // The claim request 68 carried (0: none).
    int GetRebuildClaim() const { return m_nRebuildClaim.load(); }
    // Takes back a request 68 that cannot be carried out (no new server can
    // be built): this server stays and admits clients again.
    void CancelRebuild() {
        m_bRebuild = 0;
        m_nRebuildClaim = 0;
        m_bRebuildAnnounced = 0;
    }
    // Keeps this server for the client presenting nClaim in its handshake,
    // for nForMs from now; 0 keeps it for nobody.
    void KeepForClaim(int nClaim, int nForMs);
    // A copy of the latched error text (empty before any error).
    CMyStringW GetLastErrorText();
    // A copy of the latched record (empty before any error).
    void GetErrorRecord(CMyArray<unsigned char>& record);
    // The limits client messages are checked against (the settings).
    const CProtocolLimits& Limits() const { return m_cLimits; }
    // Stops the engine's workers and fibers; the derived destructor calls it first.
    void ReleaseServer();
    // Test seam: sees every standard pack as it arrives, before it is checked
    // (on the link's dispatch thread). Set it once, while no client is connected.
    void SetStandardPackObserverForTest(std::function<void(int nSelfMsg, const void* pData, int nLen)> observer) {
        m_cPackObserver = std::move(observer);
        m_bPackObserver.store(m_cPackObserver ? 1 : 0, std::memory_order_release);
    }

    // The controller-error sink of the engine and of this server.
    void OnControlerError(int nThread, __int64 nPosition, CMotionCodeStruct* pIns, const WCHAR* pText, int nCode,
                          int nExtra) override;

protected:
    // Request 0 with nValue: 1 to answer it (nValue becomes 0 when it is
    // the kept claim), 0 to decline it (the server is kept for another
    // client). A kept claim is given up once presented or past its bound.
    int AdmitHandshake(int& nValue);
    // After reply 1: the link counts as handshaken, and the latched error
    // record is pushed when it is owed to this link (see above).
    virtual void OnAfterHandshake();
    // Sends reply eRetMsg on queue nQueID; a reply of a fixed size in the
    // message table must have that size (the report otherwise).
    void Reply(unsigned int nQueID, EPulseMsg eRetMsg, const void* pData, int nLen);
    void Reply(unsigned int nQueID, EPulseMsg eRetMsg, const CMyArray<unsigned char>& data) {
        Reply(nQueID, eRetMsg, data.GetData(), data.GetSize());
    }
    void PushToClient(EPulseMsg ePush, const void* pData, int nLen);
    void ControlerError(const WCHAR* pText) { OnControlerError(-1, -1, nullptr, pText, -1, 0); }
    // The push of an error latched off the link's dispatch thread (by the
    // control cycle, the card step): an owner whose link can block a sender
    // runs PushLatchedError on a thread of its own, so the thread that raised
    // the error never waits for a client that takes nothing. The default
    // pushes at once. Called once per server, without a lock held.
    virtual void StartErrorPush(long long nLinkGeneration) { PushLatchedError(nLinkGeneration); }
    // Pushes the latched record when the link of that generation is still
    // the current one and past its handshake (a later link is owed nothing).
    void PushLatchedError(long long nLinkGeneration);

    int m_nInstance;

private:
    // The handlers of the client's messages and the dispatch table that keys
    // them by message (vovozivuzodoverserver_handlers.cpp).
    struct CHandlers;
    void WriteRegister(int nThread, int nID, double fValue);
    double ReadRegister(int nThread, int nID);

    CProtocolLimits m_cLimits;
    std::atomic<__int64> m_nCycles{0};
    std::atomic<int> m_bErrorLatch{0};    // set once the error's record is stored
    std::atomic<int> m_bErrorClaimed{0};  // the first error took the latch
    std::atomic<int> m_bRebuild{0};
    std::atomic<int> m_bRebuildAnnounced{0};
    std::atomic<int> m_nRebuildClaim{0};
    // The claim this server is kept for and until when (steady clock, ms).
    std::mutex m_cClaimMutex;
    int m_nKeptClaim = 0;          // under m_cClaimMutex
    long long m_nKeptUntilMs = 0;  // under m_cClaimMutex
    std::mutex m_cErrorMutex;  // guards the record and the text
    // Orders the error push against the handshake: an error latched while a
    // link waits for its handshake is pushed once, after reply 1.
    std::mutex m_cLinkMutex;
    std::atomic<int> m_bLinkHandshaken{0};  // written under m_cLinkMutex
    int m_bErrorOwedToLink = 0;             // under m_cLinkMutex
    long long m_nLinkGeneration = 0;        // links begun so far; under m_cLinkMutex
    // Set on a thread while it runs a client message's handler (the link's
    // dispatch thread): an error raised there is pushed at once, ahead of
    // the reply of the message that raised it.
    static thread_local int t_bInHandler;
    struct CInHandler {
        int bWas = t_bInHandler;
        CInHandler() { t_bInHandler = 1; }
        ~CInHandler() { t_bInHandler = bWas; }
    };
    CMyArray<unsigned char> m_cErrorRecord;
    CMyStringW m_sLastError;
    int m_bReleased = 0;
    std::function<void(int, const void*, int)> m_cPackObserver;
    std::atomic<int> m_bPackObserver{0};  // published after m_cPackObserver is set
};
