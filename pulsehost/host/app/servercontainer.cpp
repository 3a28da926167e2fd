// The server container and its main loop; see servercontainer.h.
#include "pulsehost/host/app/servercontainer.h"

#include <time.h>

#include <chrono>
#include <thread>

#include "basekit/system/vcdumpmessage.h"
#include "basekit/threads/basebindfiber.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "pulsehost/host/server/localcardserver.h"

namespace {
long long MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
}  // namespace

class CVovoziVuzodoverServerContainer::CTickFiber : public CBaseBindFiber {
public:
    explicit CTickFiber(CVovoziVuzodoverServerContainer* pOwner) : m_pOwner(pOwner) {}
    ~CTickFiber() { ReleaseSubClass_CBaseBindFiber(); }
    void RunChain(int nChain) { SwitchToTargetFiber(nChain, 0); }
    void Yield() { FiberMy_Sleep(0); }

protected:
    void User_InitRun_Fiber() override {}
    void User_WhileLoop_Fiber() override { m_pOwner->TickLoopStep(); }
    void User_FinishRun_Fiber() override {}
    void User_PreEndThread_Fiber() override {}

private:
    CVovoziVuzodoverServerContainer* m_pOwner;
};

CVovoziVuzodoverServerContainer::CVovoziVuzodoverServerContainer(ICVovoziVuzodoverServer_CallBack* pOwner,
                                                                 const CString& address, unsigned int nPort,
                                                                 Clock clock)
    : m_pOwner(pOwner), m_sAddress(address), m_nPort(nPort), m_cClock(clock ? std::move(clock) : Clock(MonotonicNs)) {
    m_nPeriodNs = static_cast<long long>(GetEngineConfig().fControlPeriod * 1e9 + 0.5);
    MY_ASSERT(m_nPeriodNs > 0, "control period not positive");
    const int bind = CBaseBindFiber::CreateNewFiberBindThread(0, 0, u"MainLoopThread");
    MY_ASSERT(bind == 0, "the server container needs fiber-bind thread 0 to itself");
    CBaseBindFiber::PauseFiberBindThread(0);
    m_bHold = true;
    m_pTick = std::make_unique<CTickFiber>(this);
    m_pTick->BeginFiber(0, 2, 256 * 1024, nullptr, 0);
    m_pServer = std::make_unique<CVovoziVuzodoverServer_X86LocalCard>(m_pOwner, 0, m_sAddress, m_nPort);
    // A rebuilt server listens where the first one did (also when port 0 chose it).
    if (m_pServer->BeListening()) m_nPort = m_pServer->GetListenPort();
    m_nStartNs = m_cClock();
    m_bHold = false;
    CBaseBindFiber::ResumeFiberBindThread(0, 0);
}

CVovoziVuzodoverServerContainer::~CVovoziVuzodoverServerContainer() {
    ReleaseServer();
    m_pTick->EndFiber(1, 1);
    m_pTick.reset();
    CBaseBindFiber::DeleteFiberBindThread(0);
}

void CVovoziVuzodoverServerContainer::ReleaseServer() {
    if (!m_pServer) return;
    m_bHold = true;
    for (int i = 0; i < 5000 && !m_bHolding; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_pServer->CloseClientLink();
    m_pServer->ReleaseServer();
    m_pServer.reset();
}

int CVovoziVuzodoverServerContainer::CheckRebuild() {
    if (!m_pServer || !m_pServer->BeRebuildRequested()) return 0;
    ReleaseServer();
    CBaseBindFiber::PauseFiberBindThread(0);
    m_pServer = std::make_unique<CVovoziVuzodoverServer_X86LocalCard>(m_pOwner, 0, m_sAddress, m_nPort);
    m_bHold = false;
    CBaseBindFiber::ResumeFiberBindThread(0, 0);
    return 1;
}

void CVovoziVuzodoverServerContainer::TickLoopStep() {
    if (m_bHold) {
        // While the server is released or built, the scheduler must reach the
        // controller's fibers to end them.
        m_bHolding = true;
        m_pTick->Yield();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        return;
    }
    m_bHolding = false;
    const long long target = (m_cClock() - m_nStartNs) / m_nPeriodNs;
    m_nTarget = target;
    long long done = m_nDone.load();
    if (target - done > kMaxCatchUp) {
        m_nDropped += target - kMaxCatchUp - done;
        done = target - kMaxCatchUp;
        m_nDone = done;
    }
    if (done >= target) {
        // Ahead of the clock: sleep until the next period starts (at most 1 ms
        // at a time, so a hand-stepped clock is seen promptly).
        const long long waitNs = m_nStartNs + (target + 1) * m_nPeriodNs - m_cClock();
        std::this_thread::sleep_for(std::chrono::nanoseconds(waitNs > 1000000 || waitNs < 0 ? 1000000 : waitNs));
        return;
    }
    CVovoziVuzodoverServer_X86LocalCard* server = m_pServer.get();
    if (!server) return;
    server->C_OnSendAndRecvDataFromDeviceNet(target, done, [this](int nChain) { m_pTick->RunChain(nChain); });
    server->SendCanDataOfTargetCanGroupStep(done);
    m_nDone = done + 1;
}
