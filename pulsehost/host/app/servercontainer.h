// CVovoziVuzodoverServerContainer: runs the controller. It owns the
// "MainLoopThread" (fiber-bind thread 0) whose slot-0 tick fiber runs the
// control cycles — each cycle counts the server's cycle and tick and runs
// the controller's fiber chain once — and it builds the server object, and
// rebuilds it when a client asks (request 68).
//
// Cycle timing: the tick fiber compares the cycles it has run with the
// periods elapsed on the cycle clock. Behind, it runs cycles back to back;
// more than kMaxCatchUp behind (a stall), it drops the older ones first. The
// clock is replaceable so that tests advance it by hand.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/win/cstring.h"

class CVovoziVuzodoverServer_X86LocalCard;
class C_PCI_E_v1;
class CCanProtoMutiChannel_HardWareBase;
class ICVovoziVuzodoverServer_CallBack;

class CVovoziVuzodoverServerContainer {
public:
    enum { kMaxCatchUp = 80 };
    // Nanoseconds of a monotonic clock.
    using Clock = std::function<long long()>;

    // bCard: open the card set (the bridge backend installed beforehand) and
    // run its step once per cycle on MainLoopThread; 0: no card.
    CVovoziVuzodoverServerContainer(ICVovoziVuzodoverServer_CallBack* pOwner, const CString& address, unsigned int nPort,
                                    int bCard = 1, Clock clock = nullptr);
    ~CVovoziVuzodoverServerContainer();
    CVovoziVuzodoverServerContainer(const CVovoziVuzodoverServerContainer&) = delete;  // owns MainLoopThread
    CVovoziVuzodoverServerContainer& operator=(const CVovoziVuzodoverServerContainer&) = delete;

    // The current server (valid until the next rebuild; call from one thread).
    CVovoziVuzodoverServer_X86LocalCard* GetServer() { return m_pServer.get(); }
    // Rebuilds the server when it asked for it; 1 when rebuilt.
    int CheckRebuild();
    // Cycles run since start, and cycles dropped by stalls.
    long long GetCyclesDone() const { return m_nDone.load(); }
    long long GetCyclesDropped() const { return m_nDropped.load(); }
    // Sync packets sent, and channel frames dropped for being shorter than 2 bytes.
    long long GetGapCounter() const { return m_nGapCounter.load(); }
    long long GetShortFramesDropped() const { return m_nShortFrames.load(); }
    // 1 while a device request's frame waits for the bus's answer (0 without a card).
    int BeCanRequestAwaitingReply();
    // Tests: runs hook on MainLoopThread in every cycle after the card step and
    // before the controller's chain (set it while no cycle is due).
    void SetAfterCardStepForTest(std::function<void()> hook) { m_cAfterCardStep = std::move(hook); }

private:
    class CTickFiber;
    void BuildServer();
    void ReleaseServer();
    void TickLoopStep();
    void CardStep();
    void SendSyncGroups(long long nDone);
    void ReportCardError();

    ICVovoziVuzodoverServer_CallBack* m_pOwner;
    CString m_sAddress;
    unsigned int m_nPort;
    Clock m_cClock;
    std::function<void()> m_cAfterCardStep;
    long long m_nStartNs = 0;
    long long m_nPeriodNs = 2000000;
    std::unique_ptr<C_PCI_E_v1> m_pCards;
    std::unique_ptr<CCanProtoMutiChannel_HardWareBase> m_pCan;
    int m_nGapInterval = 25;
    int m_nWatchInterval = 50;
    std::atomic<long long> m_nGapCounter{0};
    std::atomic<long long> m_nShortFrames{0};
    std::unique_ptr<CTickFiber> m_pTick;
    std::unique_ptr<CVovoziVuzodoverServer_X86LocalCard> m_pServer;
    std::atomic<bool> m_bHold{false};     // the tick fiber stops cycling
    std::atomic<bool> m_bHolding{false};  // ... and has stopped
    std::atomic<long long> m_nDone{0};
    std::atomic<long long> m_nDropped{0};
    std::atomic<long long> m_nTarget{0};
};
