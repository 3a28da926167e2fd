// The server container and its main loop; see servercontainer.h.
#include "pulsehost/host/app/servercontainer.h"

#include "pulsehost/host/server/outputchannelregistry.h"

#include <time.h>

#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "basekit/hooks/lastreport.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/system/tracelog.h"
#include "basekit/threads/autolock.h"
#include "basekit/threads/basebindfiber.h"
#include "platform/win/normalthread.h"
#include "basekit/locks/mycriticalsection.h"
#include "platform/win/handle.h"
#include "platform/win/threadprio.h"
#include "platform/win/wprintf.h"
#include "pulsehost/engine/process/engineclock.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "pulsehost/engine/process/motioncodeprocess.h"
#include "pulsehost/engine/process/motioncodeprocessinsprocthread.h"
#include "pulsehost/host/server/localcardserver.h"
#include "standins/card/cardclock.h"
#include "pulsehost/host/can/canprotomultichannel.h"
#include "pulsehost/host/card/pci_e_v1.h"
#include "pulsehost/host/app/runstatistics.h"
#include "pulsehost/host/app/statustext.h"
#include <algorithm>

namespace {
long long MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
double RealMs() { return static_cast<double>(MonotonicNs()) / 1e6; }
// The card step's statistics run on the card clock.
double CardMs() { return static_cast<double>(CardClock().NowUs()) / 1000.0; }
void Trace(const std::string& text) { TraceLog2File("CVovoziVuzodoverServerContainer", 0, text.c_str()); }
// See SetPartStartHookForTest.
std::function<void(const char*)> g_cPartStartHook;
void BeforePart(const char* part) {
    if (g_cPartStartHook) g_cPartStartHook(part);
}
// Runs step; empty when it ran, else why a thread or the memory the system
// refused ended it. what names the step in the report's case.
template <class Step>
std::string RefusalOf(const char* what, Step&& step) {
    try {
        step();
        return std::string();
    } catch (const std::system_error& e) {
        return std::string("a thread could not be started: ") + e.what();
    } catch (const std::bad_alloc&) {
        return "its memory could not be had";
    } catch (const CMy_Assert_Exception&) {
        // The base kit's workers start through BeginThread, which raises the
        // report (logged, with its box) when the system refuses a thread.
        const std::string report = LastAssertReport().ToUtf8();
        return std::string(what) + " raised the report: " + report.substr(0, report.find('\n'));
    }
}
// Maxima count only once the statistics have run this long (start-up).
constexpr double kStatisticsStartMs = 5000.0;
void KeepMax(std::atomic<double>& max, double value) {
    double old = max.load();
    while (value > old && !max.compare_exchange_weak(old, value)) {
    }
}
}  // namespace

// The card fiber (slot thread count + 2 of MainLoopThread). The axis fiber
// hands it the cycle while the card-fiber chaining is on; it runs one card
// step and passes on to the first controller thread. Visited by the
// scheduler outside a cycle (while the tick fiber waits for a release), it
// only sleeps.
class CVovoziVuzodoverServerContainer::CCardFiber : public CBaseBindFiber {
public:
    explicit CCardFiber(CVovoziVuzodoverServerContainer* pOwner) : m_pOwner(pOwner) {}
    ~CCardFiber() { ReleaseSubClass_CBaseBindFiber(); }

protected:
    void User_InitRun_Fiber() override {}
    void User_WhileLoop_Fiber() override {
        if (!m_pOwner->m_bInCycle.load()) {
            FiberMy_Sleep(1);
            return;
        }
        if (m_pOwner->m_bFiberFlag.load()) m_pOwner->RunCardStep(1);
        int r = SwitchToTargetFiber(1, 1);
        if (r == 2) r = SwitchToTargetFiber(0, 1);
        MY_ASSERT(r == 0, AFormat("the card fiber could not pass the cycle on (%d)", r).c_str());
    }
    void User_FinishRun_Fiber() override {}
    void User_PreEndThread_Fiber() override {}

private:
    CVovoziVuzodoverServerContainer* m_pOwner;
};

class CVovoziVuzodoverServerContainer::CTickFiber : public CBaseBindFiber {
public:
    explicit CTickFiber(CVovoziVuzodoverServerContainer* pOwner) : m_pOwner(pOwner) {}
    ~CTickFiber() { ReleaseSubClass_CBaseBindFiber(); }
    void RunChain(int nChain) { SwitchToTargetFiber(nChain, 0); }
    // The card fiber sleeps between the scheduler's visits outside a cycle.
    void RunCardFiber(int nSlot) {
        WakeTargetFiber(nSlot);
        SwitchToTargetFiber(nSlot, 0);
    }
    void Yield() { FiberMy_Sleep(0); }

protected:
    // MainLoopThread is the cycle thread: time critical, it runs above the
    // process's other time-critical threads (the client link's, the card
    // worker, the timers, a lock's boosted holder), which would otherwise
    // keep a due cycle waiting for as long as one of them runs on its
    // processor.
    void User_InitRun_Fiber() override { SetCurrentThreadIsCycleThread(1); }
    void User_WhileLoop_Fiber() override { m_pOwner->TickLoopStep(); }
    void User_FinishRun_Fiber() override { SetCurrentThreadIsCycleThread(0); }
    void User_PreEndThread_Fiber() override {}

private:
    CVovoziVuzodoverServerContainer* m_pOwner;
};

CVovoziVuzodoverServerContainer::CVovoziVuzodoverServerContainer(ICVovoziVuzodoverServer_CallBack* pOwner,
                                                                 const CString& address, unsigned int nPort,
                                                                 int bCard, Clock clock, int nInitialOccupyMode)
    : m_pOwner(pOwner),
      m_sAddress(address),
      m_nPort(nPort),
      m_bMonotonicClock(!clock),
      m_cClock(clock ? std::move(clock) : Clock(MonotonicNs)) {
    m_nPeriodNs = static_cast<long long>(GetEngineConfig().fControlPeriod * 1e9 + 0.5);
    MY_ASSERT(m_nPeriodNs > 0, "control period not positive");
    m_nGapInterval = static_cast<int>(0.05 / GetEngineConfig().fControlPeriod);
    if (m_nGapInterval < 1) m_nGapInterval = 1;
    m_nWatchInterval = static_cast<int>(0.1 / GetEngineConfig().fControlPeriod);
    if (m_nWatchInterval < 1) m_nWatchInterval = 1;
    if (bCard) {
        m_pCards = std::make_unique<C_PCI_E_v1>();
        m_pCan = std::make_unique<CCanProtoMutiChannel_HardWareBase>();
        m_pCan->SetCardSet(m_pCards.get());
        m_pCan->SetControlPeriod(GetEngineConfig().fControlPeriod);
    }
    m_pShareBank = std::make_unique<CControlersShareRegBank>();
    m_pOutputChannels = std::make_unique<COutputChannelRegistry>();
    const int bind = CBaseBindFiber::CreateNewFiberBindThread(0, 0, u"MainLoopThread");
    MY_ASSERT(bind == 0, "the server container needs fiber-bind thread 0 to itself");
    CBaseBindFiber::PauseFiberBindThread(0);
    m_bHold = true;
    try {
        StartParts(nInitialOccupyMode);
    } catch (...) {
        // A thread or memory the system refused part way: what started ends
        // as in the destructor (MainLoopThread runs again for its fibers to
        // end, the cycles still held), and the caller gets the refusal.
        CBaseBindFiber::ResumeFiberBindThread(0, 0);
        EndParts(0);
        throw;
    }
    // A rebuilt server listens where the first one did (also when port 0 chose it).
    if (m_pServer->BeListening()) m_nPort = m_pServer->GetListenPort();
    m_nStartNs = m_cClock();
    m_bHold = false;
    CBaseBindFiber::ResumeFiberBindThread(0, 0);
    // A mode asked for at construction is in effect once the container is
    // made: MainLoopThread applies it at its first turn (the locks' policy
    // belongs to that thread), and what the container shows from then on,
    // its status text too, is that mode. Bounded: a MainLoopThread held off
    // longer applies it at its first turn all the same.
    if (nInitialOccupyMode >= 1 && nInitialOccupyMode <= 3) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (m_nOccupyMode.load() != nInitialOccupyMode && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void CVovoziVuzodoverServerContainer::StartParts(int nInitialOccupyMode) {
    m_pTick = std::make_unique<CTickFiber>(this);
    m_pTick->BeginFiber(0, 2, 256 * 1024, nullptr, 0);
    {
        // Its fibers begin once it is whole: a server whose construction
        // fails has none on MainLoopThread.
        CMotionCodeProcess::CDeferFibers defer;
        m_pServer = std::make_unique<CVovoziVuzodoverServer_X86LocalCard>(m_pOwner, 0, m_sAddress, m_nPort,
                                                                         m_pCan.get(), m_pShareBank.get());
    }
    m_pServer->BeginFibers();
    AttachServer();
    BeforePart("watchdog");
    m_pServer->StartWatchdog();
    ReportCardError();
    BeforePart("listener");
    m_pServer->StartListening();
    m_pCardFiber = std::make_unique<CCardFiber>(this);
    m_pCardFiber->BeginFiber(0, 2, 256 * 1024, nullptr, GetEngineConfig().nThreadCount + 2);
    ResetCommunicationStatic();
    // The card set's longest Send_CAN and fruitless Get_CAN count from here,
    // not from its start-up.
    if (m_pCards) {
        m_pCards->GetMaxTickTime(0, 1);
        m_pCards->GetMaxTickTime(1, 1);
    }
    // A fiber mode asked for at construction holds the worker off from the
    // start, so no card step runs outside a cycle (the first cycle applies the
    // rest of the mode).
    if (nInitialOccupyMode >= 1 && nInitialOccupyMode <= 3) {
        m_nPendingMode = nInitialOccupyMode;
        m_bFiberFlag = 1;
    }
    BeforePart("card worker");
    m_cCardWorker = StartNormalThread([this] { CardWorkerLoop(); });
}

void CVovoziVuzodoverServerContainer::SetPartStartHookForTest(std::function<void(const char*)> hook) {
    g_cPartStartHook = std::move(hook);
}

CVovoziVuzodoverServerContainer::~CVovoziVuzodoverServerContainer() { EndParts(1); }

void CVovoziVuzodoverServerContainer::EndParts(int bAllStarted) {
    m_bCardWorkerStop = 1;
    if (m_cCardWorker.joinable()) m_cCardWorker.join();
    ReleaseServer();
    // After a refused start a fiber may not have begun.
    if (m_pCardFiber) m_pCardFiber->EndFiber(bAllStarted, 1);
    m_pCardFiber.reset();
    if (m_pTick) m_pTick->EndFiber(bAllStarted, 1);
    m_pTick.reset();
    CBaseBindFiber::DeleteFiberBindThread(0);
    m_pCan.reset();
    m_pCards.reset();
}

void CVovoziVuzodoverServerContainer::ReportCardError() {
    // A card set that failed to start (no card, a card without its firmware)
    // latched its message: it becomes the server's controller error, pushed
    // to every client that connects.
    if (!m_pCards) return;
    CString text;
    if (m_pCards->GetLastUserMessage(text) || m_pCards->GetLastAssertText(text))
        m_pServer->OnControlerError(-1, -1, nullptr, text.GetString(), 0, 1);
}

namespace {

// The controller's time on the container's cycle clock.
class CCycleEngineClock : public CEngineClock {
public:
    explicit CCycleEngineClock(const CVovoziVuzodoverServerContainer::Clock& clock) : m_cClock(clock) {}
    double GetTimeMs() override { return static_cast<double>(m_cClock()) / 1e6; }

private:
    const CVovoziVuzodoverServerContainer::Clock& m_cClock;
};

}  // namespace

void CVovoziVuzodoverServerContainer::AttachServer() {
    m_pServer->SetOutputChannelRegistry(m_pOutputChannels.get());
    m_pServer->SetChannelPackCommunication(this);
    m_pServer->SetStepClock([this] { return static_cast<double>(m_cClock()) / 1e6; });
    // On a given cycle clock (a stepped machine) the controller's period and
    // symbol-wait time-outs count that clock's time as well: a period lasts
    // no time at all there, and a host that stalls the process for a moment
    // does not end the program with a period time-out.
    if (!m_bMonotonicClock) {
        if (!m_pGivenEngineClock) m_pGivenEngineClock = std::make_unique<CCycleEngineClock>(m_cClock);
        m_pServer->SetEngineClock(m_pGivenEngineClock.get());
    }
    // Before anything can raise an error and export: the export's status text.
    m_pServer->SetStatusTextSource([this] { return GenStatusText(100000, 100000); });
}

void CVovoziVuzodoverServerContainer::SetMachineFigures(std::function<void(CPulseHostStatusFigures&)> fill) {
    std::lock_guard<std::mutex> lock(m_cMachineLock);
    m_cMachineFigures = std::move(fill);
}

std::string CVovoziVuzodoverServerContainer::GenStatusText(int nAxisLimit, int nLineLimit) {
    CPulseHostStatusFigures f;
    CollectStatusFigures(f);
    {
        std::lock_guard<std::mutex> lock(m_cMachineLock);
        if (m_cMachineFigures) m_cMachineFigures(f);
    }
    return GenPulseHostStatusText(f, nAxisLimit, nLineLimit);
}

void CVovoziVuzodoverServerContainer::NoteSyncSend() {
    // The sync sends' spacing on the cycle clock; like the other maxima it
    // counts from 5 s after its base, so the start-up does not show.
    const double now = static_cast<double>(m_cClock()) / 1e6;
    if (now - m_fSyncBaseMs.load() > kStatisticsStartMs)
        m_cSyncShake.C_OnCallAt(now, static_cast<double>(m_nPeriodNs) / 1e6);
}

void CVovoziVuzodoverServerContainer::ResetCommunicationStatic() {
    // Called while no cycle runs (at start, or with the tick fiber held).
    m_fSyncBaseMs = static_cast<double>(m_cClock()) / 1e6;
    m_nCycleEnds = 0;
    m_fLastCycleStartMs = -1;
    m_fStatBaseMs = RealMs();
    m_cSyncShake.ResetSendSymPackStatic();
    m_cLateness.Reset();
    CAutoLock<CMyLeanPiLock> lock(&m_cCardLock);
    m_cCardStats.Restart(CardMs());
    if (m_pCan) m_pCan->m_cSyncShake.ResetSendSymPackStatic();
}

CCardStepStatistics::Figures CVovoziVuzodoverServerContainer::GetCardStepFigures() {
    CAutoLock<CMyLeanPiLock> lock(&m_cCardLock);
    return m_cCardStats.Get();
}

double CVovoziVuzodoverServerContainer::GetControlersShareRegVal(int nID) { return m_pShareBank->Get(nID); }
void CVovoziVuzodoverServerContainer::SetControlersShareRegVal(int nID, double fValue) { m_pShareBank->Set(nID, fValue); }

const char* CVovoziVuzodoverServerContainer::OccupyModeName(int nMode) {
    static const char* const kNames[] = {"无", "单核输出", "单核抢占_模式1", "单核抢占_模式2"};
    return nMode >= 0 && nMode <= 3 ? kNames[nMode] : "";
}

int CVovoziVuzodoverServerContainer::SetCriticalThreadOccupyMode(int nMode) {
    if (nMode < 0 || nMode > 3) {
        Trace(AFormat("occupy mode %d refused (0 to 3); mode %d stays", nMode, m_nPendingMode.load()));
        return 0;
    }
    m_nPendingMode = nMode;
    return 1;
}

void CVovoziVuzodoverServerContainer::ApplyPendingMode() {
    // On the tick fiber between cycles: the chaining of the axis fiber and
    // the card fiber's flag change together, so every cycle runs the card
    // step exactly once in fiber modes and never in mode 0.
    const int mode = m_nPendingMode.load();
    const int fiber = mode != 0 ? 1 : 0;
    if (m_pServer && m_pServer->GetCardFiberChain() != fiber) m_pServer->SetCardFiberChain(fiber);
    if (mode == m_nOccupyMode.load() && m_bFiberFlag.load() == fiber) return;
    static const int kTickSleep[] = {1, 1, 0, -1};
    static const int kCardSleep[] = {1, 0, 0, 0};
    m_nTickSleep = kTickSleep[mode];
    m_nCardSleep = kCardSleep[mode];
    m_bFiberFlag = fiber;
    m_nOccupyMode = mode;
    // In the fiber modes the locks taken on MainLoopThread spin rather than sleep.
    CMyCriticalSection::SetNotReturnExecuteResourceToOperationSystemThreadID(
        fiber ? static_cast<int>(GetCurrentThreadId()) : 0);
}

void CVovoziVuzodoverServerContainer::CardWorkerLoop() {
    while (!m_bCardWorkerStop.load()) {
        const int priority = m_nWorkerPriority.load();
        if (priority != GetCurrentThreadPriority()) SetCurrentThreadPriority(priority);
        if (m_bFiberFlag.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        RunCardStep(0);
        const int sleepMs = m_nCardSleep.load();
        if (sleepMs > 0) {
            const double before = RealMs();
            std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
            const double now = RealMs();
            if (now - m_fStatBaseMs > kStatisticsStartMs) KeepMax(m_fMaxCardSleepMs, now - before);
        }
    }
}

void CVovoziVuzodoverServerContainer::RunCardStep(int bFiber) {
    {
        CAutoLock<CMyLeanPiLock> lock(&m_cCardLock);
        // A step is the worker's only while the fiber flag is 0 (and the
        // fiber's only while it is 1); a mode change in between skips it.
        if ((m_bFiberFlag.load() != 0) != (bFiber != 0)) return;
        m_cCardStats.OnStep(CardMs());
        (bFiber ? m_nFiberCardSteps : m_nWorkerCardSteps)++;
        CardStep();
    }
    if (m_cAfterCardStep) m_cAfterCardStep();
}

int CVovoziVuzodoverServerContainer::UpdateiChannel2DevicePackCountStatic(double nMinIntervalMs) {
    const double now = RealMs();
    std::lock_guard<std::mutex> stats(m_cChannelLock);
    if (m_fChannelBaseMs >= 0 && now - m_fChannelBaseMs < nMinIntervalMs) return 0;
    long long sent[32] = {}, recv[32] = {};
    if (m_pCan) {
        CAutoLock<CMyLeanPiLock> card(&m_cCardLock);
        for (int i = 0; i < 32; ++i) {
            sent[i] = m_pCan->GetTxCount(i);
            recv[i] = m_pCan->GetRxCount(i);
        }
    }
    const double elapsed = m_fChannelBaseMs < 0 ? 0 : now - m_fChannelBaseMs;
    m_fChannelBaseMs = now;
    if (elapsed > 0) {
        for (int i = 0; i < 32; ++i) {
            m_nSendRate[i] = static_cast<long long>((sent[i] - m_nPrevSent[i]) / elapsed * 1000.0);
            m_nRecvRate[i] = static_cast<long long>((recv[i] - m_nPrevRecv[i]) / elapsed * 1000.0);
            m_nSendPeak[i] = std::max(m_nSendPeak[i], m_nSendRate[i]);
            m_nRecvPeak[i] = std::max(m_nRecvPeak[i], m_nRecvRate[i]);
        }
    }
    std::memcpy(m_nPrevSent, sent, sizeof(sent));
    std::memcpy(m_nPrevRecv, recv, sizeof(recv));
    return 1;
}

void CVovoziVuzodoverServerContainer::GetChannelRates(long long send[32], long long sendPeak[32], long long recv[32],
                                                      long long recvPeak[32]) {
    std::lock_guard<std::mutex> stats(m_cChannelLock);
    std::memcpy(send, m_nSendRate, sizeof(m_nSendRate));
    std::memcpy(sendPeak, m_nSendPeak, sizeof(m_nSendPeak));
    std::memcpy(recv, m_nRecvRate, sizeof(m_nRecvRate));
    std::memcpy(recvPeak, m_nRecvPeak, sizeof(m_nRecvPeak));
}

void CVovoziVuzodoverServerContainer::CollectStatusFigures(CPulseHostStatusFigures& f) {
    const CEngineConfig& c = GetEngineConfig();
    f.fPeriodS = c.fControlPeriod;
    f.nPhysicalAxes = c.nPhysicalAxisCount;
    f.nLogicalAxes = c.nLogicalAxisCount;
    f.nThreads = c.nThreadCount;
    f.nOccupyMode = m_nOccupyMode.load();
    f.fMax10CycleSpanMs = m_fMax10CycleSpanMs.load();
    f.fMaxCycleIntervalMs = m_fMaxCycleIntervalMs.load();
    {
        const CLatencyHistogram::Summary late = m_cLateness.Get();
        f.fLateP50Us = late.fP50Us;
        f.fLateP99Us = late.fP99Us;
        f.fLateMaxUs = late.fMaxUs;
        f.nLateCycles = late.nCount;
    }
    f.fRebuildHoldMs = m_fMaxRebuildHoldMs.load();
    f.fMaxTickSleepMs = m_fMaxTickSleepMs.load();
    f.fMaxCardSleepMs = m_fMaxCardSleepMs.load();
    {
        const CCardStepStatistics::Figures card = GetCardStepFigures();
        f.fMaxCardIntervalMs = card.fMaxIntervalMs;
        f.fMaxTxMs = card.fMaxTxMs;
        f.nTxPackCount = card.nTxFrames;
        f.fMaxPollMs = card.fMaxPollMs;
        f.fMaxGetCanLoopMs = card.fMaxReceiveMs;
        f.nRxPackCount = card.nRxFrames;
    }
    m_cSyncShake.GetMaxCallDelay(f.fLogicalSyncDelayMs, f.nLogicalSyncLength);
    if (m_pCan) m_pCan->m_cSyncShake.GetMaxCallDelay(f.fPhysicalSyncDelayMs, f.nPhysicalSyncLength);
    GetChannelRates(f.nSendRate, f.nSendPeak, f.nRecvRate, f.nRecvPeak);
    if (m_pCards && m_pCards->GetCardCount() > 0) {
        SuportLevelStruct level{};
        if (m_pCards->GetCardSupportLevel(level)) f.nHardwareSupport = level.m_FUNCTION_SUPPORT_LEVEL;
        f.fMaxSendCanMs = m_pCards->GetMaxTickTime(0, 0);
        f.fMaxGetCanMs = m_pCards->GetMaxTickTime(1, 0);
        f.cards.clear();
        for (int i = 0; i < m_pCards->GetCardCount(); ++i) {
            CPulseHostStatusFigures::CardErrors e;
            e.nRead = m_pCards->GetReadChecksumErrorCount(i);
            e.nWrite = m_pCards->GetWriteErrorCount(i);
            e.nSend = m_pCards->GetSendMissCount(i);
            f.cards.push_back(e);
        }
    }
    if (m_pCan) {
        CMyArray<int> duplicates, unreachable, tx, rx, devices;
        CMyArray<CanStreamCutOffCounterDataStruct> cutOffs;
        CMyArray<CanDeviceErrorStruct> errors;
        {
            CAutoLock<CMyLeanPiLock> card(&m_cCardLock);
            m_pCan->GetDeviceErrorLists(duplicates, unreachable, tx, rx, devices, cutOffs, errors);
        }
        auto copy = [](const CMyArray<int>& from, std::vector<int>& to) {
            to.clear();
            for (int i = 0; i < from.GetSize(); ++i) to.push_back(from[i]);
        };
        copy(duplicates, f.duplicates);
        copy(unreachable, f.unreachable);
        copy(tx, f.txErrors);
        copy(rx, f.rxErrors);
        copy(devices, f.errorDevices);
        f.cutOffs.clear();
        for (int i = 0; i < cutOffs.GetSize(); ++i)
            f.cutOffs.push_back({cutOffs[i].m_nCanID, cutOffs[i].m_nCutOffCount, cutOffs[i].m_fLongestCutOffTime});
        f.deviceErrors.clear();
        for (int i = 0; i < errors.GetSize(); ++i) f.deviceErrors.push_back({errors[i].m_nCanID, errors[i].m_nErrorCode});
    }
    CVovoziVuzodoverServer_X86LocalCard* server = m_pServer.get();
    if (!server) return;
    f.bConnected = server->BeConnect();
    f.sConnectionType = server->GetConnectionType();
    f.sLastCloseMsg = server->GetLastCloseMessage();
    f.nLinkTimeOutMs = server->GetLinkTimeOutMs();
    f.bError = server->BeControlerError();
    if (f.bError) {
        const CMyStringW text = server->GetLastErrorText();
        f.sErrorText = CString(text.GetBuffer() ? text.GetBuffer() : u"").ToUtf8();
    }
    CMyArray<int> axes, canIDs, channels, inter, moving, paused, owners;
    CMyArray<double> positions;
    int count = c.nLogicalAxisCount;  // the room asked for; the arrays grow to what is listed
    server->GetAllMapAxisInfo(axes, canIDs, channels, positions, inter, moving, paused, owners, count);
    f.axes.clear();
    for (int i = 0; i < count; ++i) {
        CPulseHostStatusFigures::Axis a;
        a.nAxis = axes[i];
        a.nCanID = canIDs[i];
        a.nChannel = channels[i];
        a.fPos = positions[i];
        a.nInterThread = inter[i];
        a.bSingle = moving[i];
        a.bPaused = paused[i];
        a.nLastThread = owners[i];
        f.axes.push_back(a);
    }
    CollectThreadRunFigures(*server, f);
    f.activeThreads.clear();
    for (int t = 0; t < c.nThreadCount; ++t)
        if (!server->BeInsFinish(t)) f.activeThreads.push_back({t, server->GetRemainInsCount(t)});
}

void CVovoziVuzodoverServerContainer::NoteCycleEnd() {
    const double now = RealMs();
    const bool active = now - m_fStatBaseMs > kStatisticsStartMs;
    if (m_nCycleEnds == 10) {
        if (active) KeepMax(m_fMax10CycleSpanMs, now - m_cCycleEnds[0]);
        for (int i = 1; i < 10; ++i) m_cCycleEnds[i - 1] = m_cCycleEnds[i];
        m_nCycleEnds = 9;
    }
    m_cCycleEnds[m_nCycleEnds++] = now;
}

void CVovoziVuzodoverServerContainer::CardStep() {
    if (!m_pCan) return;
    // While the server is released or rebuilt (hold, set under the card
    // lock) the step leaves it alone.
    CVovoziVuzodoverServer_X86LocalCard* server = m_bHold.load() ? nullptr : m_pServer.get();
    const double txStart = CardMs();
    int sent = 0;
    m_pCan->C_TxFifoTick(&sent);
    m_cCardStats.OnTransmit(CardMs() - txStart, sent);
    m_pCan->C_ExceedBandWidStatic();
    m_pCan->TickDeviceTimers();
    const double pollStart = CardMs();
    m_pCards->PollAllCardStatus();
    const double pollEnd = CardMs();
    uint8_t channel = 0, data[8];
    uint32_t id = 0;
    int length = 0, received = 0;
    m_pCan->LockReceive(1);
    while (m_pCards->Get_CAN(channel, id, data, length)) {
        m_pCan->C_OnRecvCanData_MutiChannel(channel, id, data, static_cast<uint8_t>(length));
        ++received;
    }
    m_pCan->LockReceive(0);
    m_cCardStats.OnReceive(pollEnd - pollStart, CardMs() - pollEnd, received);
    // A card error the card set latched (at start or since) becomes the
    // controller error pushed to every client that connects; latched, it is
    // raised again once the server has none (a rebuilt server).
    if (server && !server->BeControlerError()) {
        CString text;
        if (m_pCards->GetLastAssertText(text) || m_pCards->GetLastUserMessage(text))
            server->OnControlerError(-1, -1, nullptr, text.GetString(), 0, 1);
    }
    int device = 0, second = 0;
    uint8_t frame[8], frameLength = 0, function = 0;
    while (m_pCan->GetCanDataFromFifo(device, frame, frameLength, function, second)) {
        if (function != 4) continue;
        // A channel frame carries the channel and a reserved byte first: one
        // shorter than 2 bytes has no data to hand on.
        if (frameLength < 2) {
            ++m_nShortFrames;
            continue;
        }
        __int64 value = 0;
        std::memcpy(&value, frame + 2, static_cast<size_t>(frameLength - 2));
        if (server) server->C_OnRecvChannelData(device, frame[0], value, frameLength - 2, second);
    }
    if (server) server->GetInputFilter().C_PeriodTickCount();
}

int CVovoziVuzodoverServerContainer::SetDeveiceOverTimeTickCount(int nCanID, int nTicks) {
    if (!m_pCan) {
        Trace(AFormat("feedback time-out of device %d refused: no card", nCanID));
        return 0;
    }
    if (nCanID < 0 || nCanID > 255 || nTicks < 10 || nTicks > 100) {
        Trace(AFormat("feedback time-out of device %d refused: %d ticks of 100 ms (CAN id 0 to 255, 10 to 100 ticks)",
                      nCanID, nTicks));
        return 0;
    }
    // The card step counts the device timers down under the card lock.
    CAutoLock<CMyLeanPiLock> card(&m_cCardLock);
    return m_pCan->SetDeveiceOverTimeTickCount(nCanID, nTicks);
}

int CVovoziVuzodoverServerContainer::AddSymDevice(int nCanID) {
    // Device 0 addresses the whole bus (the sync packet itself goes to it).
    if (nCanID < 1 || nCanID > 255) {
        Trace(AFormat("sync device %d refused: CAN id 1 to 255", nCanID));
        return 0;
    }
    CAutoLock<CMyCriticalSection> lock(&m_hSymDeviceLock);
    for (int i = 0; i < m_cSymDevices.GetSize(); ++i)
        if (m_cSymDevices[i] == nCanID) return 1;
    m_cSymDevices.Add(nCanID);
    return 1;
}

std::vector<int> CVovoziVuzodoverServerContainer::GetSymDevices() {
    CAutoLock<CMyCriticalSection> lock(&m_hSymDeviceLock);
    return std::vector<int>(m_cSymDevices.GetData(), m_cSymDevices.GetData() + m_cSymDevices.GetSize());
}

int CVovoziVuzodoverServerContainer::SendSymPack(const unsigned char* pDeviceIDs, int nCount) {
    MY_ASSERT(nCount >= 0 && nCount <= 255, AFormat("a sync packet names %d devices", nCount).c_str());
    return m_pCan && m_pCan->SendCanDatas(6, pDeviceIDs, static_cast<uint8_t>(nCount)) ? 1 : 0;
}

int CVovoziVuzodoverServerContainer::SendGapPack() {
    return m_pCan && m_pCan->SendCanDatas(0xffffffffu, nullptr, 0) ? 1 : 0;
}

int CVovoziVuzodoverServerContainer::GetTxFifoEmptyLen() { return m_pCan ? m_pCan->GetTxFifoEmptyLen() : 0; }

void CVovoziVuzodoverServerContainer::SendSyncGroups(long long nDone) {
    CVovoziVuzodoverServer_X86LocalCard* server = m_pServer.get();
    for (long long tick = nDone - 1; tick < nDone; ++tick) {
        // The named devices first, then those that got records of the group.
        unsigned char mask[256] = {};
        {
            CAutoLock<CMyCriticalSection> lock(&m_hSymDeviceLock);
            for (int i = 0; i < m_cSymDevices.GetSize(); ++i) mask[m_cSymDevices[i]] = 1;
        }
        const int r = server->SendCanDataOfTargetCanGroupStep(tick);
        if (r == 1) return;
        NoteSyncSend();
        if (r == 0)
            for (int id = 0; id < 256; ++id)
                if (server->BeSentTo(id)) mask[id] = 1;
        if (!m_pCan) continue;
        bool anyDevice = false;
        for (int id = 1; id <= 255 && !anyDevice; ++id) anyDevice = m_pCan->BeTargetDeviceExist(id) != 0;
        if (!anyDevice) continue;
        // Device 0 is the bus itself, never a device the packet names (this
        // also keeps the list within the packet's 255 ids).
        unsigned char list[255];
        int n = 0;
        for (int id = 1; id < 256; ++id)
            if (mask[id]) list[n++] = static_cast<unsigned char>(id);
        if (!SendSymPack(list, n) && !server->BeControlerError())
            server->OnControlerError(-1, -1, nullptr, u"总线阻塞,导致无法发送同步包", -1, 0);
        if (++m_nGapCounter % m_nGapInterval == 0 && !SendGapPack() && !server->BeControlerError())
            server->OnControlerError(-1, -1, nullptr, u"总线阻塞,导致无法发送间隙包", -1, 0);
    }
}

void CVovoziVuzodoverServerContainer::HoldCycles() {
    {
        // The worker's card step reaches the server: none runs while it goes.
        CAutoLock<CMyLeanPiLock> lock(&m_cCardLock);
        m_bHold = true;
    }
    for (int i = 0; i < 5000 && !m_bHolding; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void CVovoziVuzodoverServerContainer::ReleaseServer() {
    if (!m_pServer) return;
    m_pServer->StopWatchdog();
    HoldCycles();
    m_pServer->CloseClientLink();
    m_pServer->ReleaseServer();
    // The controller's maps go with it: its channels are free for the next.
    m_pOutputChannels->Unregister(0);
    m_pServer.reset();
}

int CVovoziVuzodoverServerContainer::CheckRebuild() {
    if (!m_pServer || !m_pServer->BeRebuildRequested()) return 0;
    const int claim = m_pServer->GetRebuildClaim();
    // The cycles stand only while the old controller's fibers end and the new
    // controller's take their slots of MainLoopThread: the new server is built
    // (fibers deferred) and the old link closes before, the old server's
    // workers end and its memory goes once the cycles run again.
    std::unique_ptr<CVovoziVuzodoverServer_X86LocalCard> next;
    const std::string refused = RefusalOf("its construction", [&] {
        CMotionCodeProcess::CDeferFibers defer;
        next = std::make_unique<CVovoziVuzodoverServer_X86LocalCard>(m_pOwner, 0, m_sAddress, m_nPort, m_pCan.get(),
                                                                    m_pShareBank.get());
    });
    if (!refused.empty()) return KeepServerForRebuild(refused);
    m_pServer->StopWatchdog();
    m_pServer->CloseClientLink();
    const double holdStart = RealMs();
    HoldCycles();
    const double held = RealMs();
    std::unique_ptr<CVovoziVuzodoverServer_X86LocalCard> old = std::move(m_pServer);
    old->EndAllFibers();
    const double ended = RealMs();
    // The controller's maps go with it: its channels are free for the next.
    m_pOutputChannels->Unregister(0);
    ResetCommunicationStatic();
    CBaseBindFiber::PauseFiberBindThread(0);
    m_pServer = std::move(next);
    // The old server is gone: from here a part of the new one whose thread
    // or memory the system refuses leaves the new server stopped with the
    // reason, and the rest of the rebuild (the cycles' release above all)
    // still runs. Refused fibers leave the new controller none (the cycles
    // then run no controller step), and the client reads the error and may
    // ask for a rebuild again.
    const std::string fibersRefused = RefusalOf("its fibers' start", [this] { m_pServer->BeginFibers(); });
    AttachServer();
    m_pServer->SetCardFiberChain(m_bFiberFlag.load());
    if (!fibersRefused.empty()) StopRebuiltServer("fibers", u"控制器纤程无法启动", fibersRefused);
    StartRebuiltPart("watchdog", u"看门狗", [this] { m_pServer->StartWatchdog(); });
    ReportCardError();
    m_bHold = false;
    CBaseBindFiber::ResumeFiberBindThread(0, 0);
    const double holdMs = RealMs() - holdStart;
    KeepMax(m_fMaxRebuildHoldMs, holdMs);
    Trace(AFormat("rebuild: cycles held %.1f ms (hold reached %.1f, old fibers ended %.1f, new fibers begun %.1f)",
                  holdMs, held - holdStart, ended - held, holdStart + holdMs - ended));
    // Whether the old server's file transfer listened: a rebuild that loses
    // it stops; one whose port was taken from the start goes on as the start
    // did.
    const int transferred = CVovoziVuzodoverServer_X86LocalCard::BeFileTransferListening();
    old->ReleaseServer();
    old.reset();
    // The old server owned the file-transfer server and took it along.
    int transferring = 0;
    StartRebuiltPart("file transfer", u"文件传输服务", [&] { transferring = m_pServer->StartFileTransfer(); });
    // Its port taken while the old server was gone, or its shared-memory
    // block refused: the user files would fail on a server that looks whole.
    if (transferred && !transferring && !m_pServer->BeControlerError())
        StopRebuiltServer("file transfer", u"文件传输服务端口无法打开", "its file-transfer port cannot be listened on");
    // The new server belongs to the client that asked for it.
    m_pServer->KeepForRebuildClaim(claim);
    int listening = 0;
    StartRebuiltPart("listener", u"监听", [&] { listening = m_pServer->StartListening(); });
    // A port another program took while the old server was gone: no client
    // can reach the new server, which stops with the reason the window shows.
    if (!listening) StopRebuiltServer("listener", u"监听端口无法打开", "its port cannot be listened on");
    return 1;
}

void CVovoziVuzodoverServerContainer::StartRebuiltPart(const char* part, const char16_t* name,
                                                       const std::function<void()>& start) {
    BeforePart(part);
    const std::string why = RefusalOf("its start", start);
    if (why.empty()) return;
    StopRebuiltServer(part, (std::u16string(name) + u"线程无法启动").c_str(), why);
}

void CVovoziVuzodoverServerContainer::StopRebuiltServer(const char* part, const char16_t* what, const std::string& why) {
    Trace(std::string("the rebuilt server's ") + part + " is not running, the controller is stopped: " + why);
    // The controller error stops the machine and is what the client reads;
    // a rebuild asked again starts every part anew.
    if (!m_pServer->BeControlerError())
        m_pServer->OnControlerError(-1, -1, nullptr, (std::u16string(u"重建控制器的时候, ") + what).c_str(), -1, 0);
}

int CVovoziVuzodoverServerContainer::KeepServerForRebuild(const std::string& why) {
    // Nothing of the running server was touched yet: it goes on with its
    // client and its state, and the request is dropped (asked again, it is
    // tried again) rather than tried every pass while threads are short.
    m_pServer->CancelRebuild();
    Trace("the server is not rebuilt, the running one stays: " + why);
    return 0;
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
    ApplyPendingMode();
    const long long nowNs = m_cClock();
    const long long target = (nowNs - m_nStartNs) / m_nPeriodNs;
    m_nTarget = target;
    long long done = m_nDone.load();
    if (target - done > kMaxCatchUp) {
        m_nDropped += target - kMaxCatchUp - done;
        done = target - kMaxCatchUp;
        m_nDone = done;
    }
    if (done >= target) {
        m_nBackToBack = 0;
        int tickSleep = m_nTickSleep.load();
        const double before = RealMs();
        // Modes 2 and 3 keep MainLoopThread on the processor, but at most
        // kMostRunWithoutSleepMs at a time: then one wait sleeps to the next
        // period as in mode 1. A real-time thread that never blocks starves
        // the normal threads of its processor (on a machine of one allowed
        // processor: the request threads, the log, the lock holders it waits
        // on), and the real-time time limit (RLIMIT_RTTIME) ends it.
        if (tickSleep <= 0 && before - m_fLastTickSleepMs >= kMostRunWithoutSleepMs) tickSleep = 1;
        if (tickSleep < 0) return;  // mode 3: never waits
        const long long dueNs = m_nStartNs + (target + 1) * m_nPeriodNs;
        if (tickSleep == 0) {
            std::this_thread::yield();
        } else if (m_bMonotonicClock) {
            // The cycle clock is CLOCK_MONOTONIC: one sleep to the start of
            // the next period, so a cycle costs one timer wake-up (each one
            // may be late on a busy machine, and the cycle is as late as its
            // last).
            timespec due{static_cast<time_t>(dueNs / 1000000000LL), static_cast<long>(dueNs % 1000000000LL)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
            }
        } else {
            // Another clock (a test's hand-stepped one): at most 1 ms at a
            // time, so its steps are seen promptly.
            const long long waitNs = dueNs - m_cClock();
            std::this_thread::sleep_for(std::chrono::nanoseconds(waitNs > 1000000 || waitNs < 0 ? 1000000 : waitNs));
        }
        const double after = RealMs();
        if (tickSleep > 0) m_fLastTickSleepMs = after;
        if (after - m_fStatBaseMs > kStatisticsStartMs) KeepMax(m_fMaxTickSleepMs, after - before);
        return;
    }
    CVovoziVuzodoverServer_X86LocalCard* server = m_pServer.get();
    if (!server) return;
    // Owed cycles run one after the other, but after kMostCyclesBackToBack of
    // them, or kMostRunWithoutSleepMs without a sleep, the tick fiber sleeps
    // 1 ms (the tick sleep of modes 0 and 1) before the next. A real-time
    // thread that catches up after a stall, or that cannot keep its period at
    // all, would otherwise never block: the normal threads of its processor
    // (the lock holders it waits on among them) would not run, and the
    // real-time time limit (RLIMIT_RTTIME) would end it. The owed cycles
    // still all run (the cap above is unchanged); the next step counts anew.
    if (m_nBackToBack >= kMostCyclesBackToBack ||
        (m_nBackToBack > 0 && RealMs() - m_fLastTickSleepMs >= kMostRunWithoutSleepMs)) {
        const double before = RealMs();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        m_fLastTickSleepMs = RealMs();
        if (m_fLastTickSleepMs - m_fStatBaseMs > kStatisticsStartMs)
            KeepMax(m_fMaxTickSleepMs, m_fLastTickSleepMs - before);
        m_nBackToBack = 0;
        return;
    }
    // Cycle `done` was due when its period ended on the cycle clock.
    m_cLateness.Add(nowNs - (m_nStartNs + (done + 1) * m_nPeriodNs));
    {
        const double now = RealMs();
        if (m_fLastCycleStartMs >= 0 && now - m_fStatBaseMs > kStatisticsStartMs)
            KeepMax(m_fMaxCycleIntervalMs, now - m_fLastCycleStartMs);
        m_fLastCycleStartMs = now;
    }
    if (++m_nBackToBack > m_nMostBackToBack.load()) m_nMostBackToBack = m_nBackToBack;
    // In the fiber modes the card step runs inside the chain (card fiber).
    m_bInCycle = 1;
    // A controller whose fibers were refused has none: the chain starts at
    // the card fiber, which runs a fiber mode's card step and finds no
    // controller thread to pass on to. (Two pointers: the function holds
    // them without an allocation.)
    server->C_OnSendAndRecvDataFromDeviceNet(target, done, [this, server](int nChain) {
        if (server->BeFibersRunning())
            m_pTick->RunChain(nChain);
        else
            m_pTick->RunCardFiber(GetEngineConfig().nThreadCount + 2);
    });
    m_bInCycle = 0;
    if (server->BeResynchronise()) {
        // Too far behind for too long: the controller cannot keep its period.
        if (!server->BeControlerError())
            server->OnControlerError(-1, -1, nullptr,
                                     ResourceShortageText(*server, GetEngineConfig().fControlPeriod * 1000.0).c_str(), -1, 0);
        NoteSyncSend();
        m_nDone = done + 1;
        NoteCycleEnd();
        return;
    }
    SendSyncGroups(done + 1);
    // The device-communication check, every 100 ms of cycles. It runs here,
    // on the thread that updates the CAN layer's statistics, so it reads them
    // without racing the card step.
    if (m_pCan && (done + 1) % m_nWatchInterval == 0) {
        CString text;
        bool found;
        {
            CAutoLock<CMyLeanPiLock> lock(&m_cCardLock);
            found = m_pCan->CheckCanCommunicationError(0, text) != 0;
        }
        if (found && !server->BeControlerError()) server->OnControlerError(-1, -1, nullptr, text.GetString(), -1, 0);
    }
    NoteCycleEnd();
    // The cycle counts as done once all of its work is: readers of the count
    // then see its sync packet and its checks too.
    m_nDone = done + 1;
}

int CVovoziVuzodoverServerContainer::BeCanRequestAwaitingReply() {
    return m_pCan ? m_pCan->BeRequestAwaitingReply() : 0;
}

int CVovoziVuzodoverServerContainer::SetCurControlerPriority(int nController, int nPriority) {
    std::lock_guard<std::mutex> lock(m_cPriorityLock);
    if (nController < 0 || nController >= static_cast<int>(m_cPriorities.size())) {
        Trace(AFormat("priority %d for controller %d refused: %d controller(s) run", nPriority, nController,
                      static_cast<int>(m_cPriorities.size())));
        return 0;
    }
    m_cPriorities[static_cast<size_t>(nController)] = nPriority;
    std::vector<int> values = m_cPriorities;
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    std::vector<std::vector<int>> groups(values.size());
    for (int c = 0; c < static_cast<int>(m_cPriorities.size()); ++c) {
        const auto at = std::lower_bound(values.begin(), values.end(), m_cPriorities[static_cast<size_t>(c)]);
        groups[static_cast<size_t>(at - values.begin())].push_back(c);
    }
    m_cPriorityGroups = std::move(groups);
    return 1;
}

std::vector<std::vector<int>> CVovoziVuzodoverServerContainer::GetPriorityGroups() const {
    std::lock_guard<std::mutex> lock(m_cPriorityLock);
    return m_cPriorityGroups;
}
