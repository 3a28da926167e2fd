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
class ICVovoziVuzodoverServer_CallBack;

class CVovoziVuzodoverServerContainer {
public:
    enum { kMaxCatchUp = 80 };
    // Nanoseconds of a monotonic clock.
    using Clock = std::function<long long()>;

    CVovoziVuzodoverServerContainer(ICVovoziVuzodoverServer_CallBack* pOwner, const CString& address, unsigned int nPort,
                                    Clock clock = nullptr);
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

private:
    class CTickFiber;
    void BuildServer();
    void ReleaseServer();
    void TickLoopStep();

    ICVovoziVuzodoverServer_CallBack* m_pOwner;
    CString m_sAddress;
    unsigned int m_nPort;
    Clock m_cClock;
    long long m_nStartNs = 0;
    long long m_nPeriodNs = 2000000;
    std::unique_ptr<CTickFiber> m_pTick;
    std::unique_ptr<CVovoziVuzodoverServer_X86LocalCard> m_pServer;
    std::atomic<bool> m_bHold{false};     // the tick fiber stops cycling
    std::atomic<bool> m_bHolding{false};  // ... and has stopped
    std::atomic<long long> m_nDone{0};
    std::atomic<long long> m_nDropped{0};
    std::atomic<long long> m_nTarget{0};
};
