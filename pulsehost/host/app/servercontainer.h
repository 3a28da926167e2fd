// CVovoziVuzodoverServerContainer: runs the controller. It owns the
// "MainLoopThread" (fiber-bind thread 0) whose slot-0 tick fiber runs the
// control cycles — each cycle counts the server's cycle and tick and runs
// the controller's fiber chain once — and it builds the server object, and
// rebuilds it when a client asks (request 68).
//
// Occupy modes (SetCriticalThreadOccupyMode) choose where the card step runs
// and how the tick fiber waits:
//   0 "无": on the card worker thread, 1 ms between steps; the tick fiber
//     sleeps between cycles;
//   1 "单核输出": on the card fiber, once per cycle between the axis fiber and
//     the controller threads; the tick fiber sleeps;
//   2 "单核抢占_模式1": on the card fiber; the tick fiber only yields;
//   3 "单核抢占_模式2": on the card fiber; the tick fiber never waits.
// A mode change takes effect at the start of the next cycle (the tick fiber
// applies it), so a cycle never runs half in one mode. The card lock keeps
// the worker and the fiber from running a step at the same time.
//
// Sync packets: every cycle whose group the server sends names, in
// ascending CAN id order, the devices named by message 24 (AddSymDevice;
// kept across rebuilds, like the bus) and the devices that got records of
// the group; every gap interval (int(0.05 / T) syncs) a gap packet follows.
// Nothing is sent while no device is on the bus. A packet the bus cannot
// take is the controller error "总线阻塞,导致无法发送同步包" (or "...间隙包").
//
// Cycle timing: the tick fiber compares the cycles it has run with the
// periods elapsed on the cycle clock. Behind, it runs cycles back to back, at
// most kMostCyclesBackToBack (or kMostRunWithoutSleepMs) before one 1 ms
// sleep; more than kMaxCatchUp behind (a stall), it drops the older ones
// first. The clock is replaceable so that tests advance it by hand.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "basekit/containers/myarray.h"
#include "basekit/threads/intervalshake.h"
#include "basekit/threads/latencyhistogram.h"
#include "basekit/locks/mycriticalsection.h"
#include "platform/win/cstring.h"
#include "pulsehost/host/app/cardstepstatistics.h"
#include "pulsehost/host/server/channelpackcommunication.h"

class CVovoziVuzodoverServer_X86LocalCard;
class CEngineClock;
class CControlersShareRegBank;
class COutputChannelRegistry;
class C_PCI_E_v1;
class CCanProtoMutiChannel_HardWareBase;
class ICVovoziVuzodoverServer_CallBack;
struct CPulseHostStatusFigures;

class CVovoziVuzodoverServerContainer : public ICChannelPackCommunication {
public:
    enum { kMaxCatchUp = 80 };
    // The longest the tick fiber runs in occupy modes 2 and 3 before one
    // wait between cycles sleeps (well below rtkit's real-time time limit
    // of 200 ms).
    static constexpr double kMostRunWithoutSleepMs = 50;
    // The most cycles run one after the other to catch up before the tick
    // fiber sleeps once (a stall's 80 owed cycles: four runs of 20).
    enum { kMostCyclesBackToBack = 20 };
    // Nanoseconds of a monotonic clock.
    using Clock = std::function<long long()>;

    // bCard: open the card set (the bridge backend installed beforehand) and
    // run its step once per cycle on MainLoopThread; 0: no card.
    // nInitialOccupyMode 1 to 3: that mode from the first cycle (the card
    // worker held off from the start), in effect when the constructor
    // returns.
    CVovoziVuzodoverServerContainer(ICVovoziVuzodoverServer_CallBack* pOwner, const CString& address, unsigned int nPort,
                                    int bCard = 1, Clock clock = nullptr, int nInitialOccupyMode = 0);
    ~CVovoziVuzodoverServerContainer();
    CVovoziVuzodoverServerContainer(const CVovoziVuzodoverServerContainer&) = delete;  // owns MainLoopThread
    CVovoziVuzodoverServerContainer& operator=(const CVovoziVuzodoverServerContainer&) = delete;

    // The current server (valid until the next rebuild; call from one thread).
    CVovoziVuzodoverServer_X86LocalCard* GetServer() { return m_pServer.get(); }
    // Rebuilds the server when it asked for it; 1 when rebuilt. A new server
    // that cannot be built (the system refuses its threads) leaves the
    // running one in place, its request dropped and the reason traced: 0.
    int CheckRebuild();
    // Cycles run since start, and cycles dropped by stalls.
    long long GetCyclesDone() const { return m_nDone.load(); }
    long long GetCyclesDropped() const { return m_nDropped.load(); }
    // The most cycles the tick fiber ran one after the other without a wait
    // between them (since start).
    long long GetMostCyclesBackToBack() const { return m_nMostBackToBack.load(); }
    // The register bank shared by all controllers (8096 registers).
    double GetControlersShareRegVal(int nID);
    void SetControlersShareRegVal(int nID, double fValue);
    // Chooses the occupy mode (see above); 0 and nothing changed for a mode
    // outside 0..3 (traced). The mode in force, and the mode's name.
    int SetCriticalThreadOccupyMode(int nMode);
    // Stores a controller's priority (message 2) and regroups the controllers
    // by ascending priority; a controller index outside the controllers is
    // refused (0). No cycle step reads the groups while one controller runs.
    int SetCurControlerPriority(int nController, int nPriority);
    std::vector<std::vector<int>> GetPriorityGroups() const;
    int GetCriticalThreadOccupyMode() const { return m_nOccupyMode.load(); }
    static const char* OccupyModeName(int nMode);
    // The card worker thread's priority (Windows values; 15 = time critical,
    // real time where the process is permitted); applied by the worker itself.
    void SetCardWorkerPriority(int nPriority) { m_nWorkerPriority = nPriority; }
    // Card steps run by the card fiber and by the card worker thread.
    long long GetFiberCardSteps() const { return m_nFiberCardSteps.load(); }
    long long GetWorkerCardSteps() const { return m_nWorkerCardSteps.load(); }
    // Statistics (ms): the largest span of 10 consecutive cycles, the largest
    // interval between cycle starts, the largest interval between card steps,
    // the largest tick-fiber and card-worker sleeps. Each counts from 5 s
    // after start, so the start-up does not show.
    double GetMax10CycleSpanMs() const { return m_fMax10CycleSpanMs.load(); }
    double GetMaxCycleIntervalMs() const { return m_fMaxCycleIntervalMs.load(); }
    // The card step's statistics (card clock; see cardstepstatistics.h).
    CCardStepStatistics::Figures GetCardStepFigures();
    double GetMaxTickSleepMs() const { return m_fMaxTickSleepMs.load(); }
    double GetMaxCardSleepMs() const { return m_fMaxCardSleepMs.load(); }
    // The largest lateness of the cycles' sync-group sends against the
    // period (ms of the cycle clock, from 5 s after start) and the send
    // count when it happened.
    void GetSyncSendDelay(double& fDelayMs, int& nLength) { m_cSyncShake.GetMaxCallDelay(fDelayMs, nLength); }
    // How late the cycles started against their period boundaries on the
    // cycle clock (p50/p99/max, µs) since the last ResetCommunicationStatic:
    // cycles run back to back to catch up count as late as they started.
    CLatencyHistogram::Summary GetCycleLateness() const { return m_cLateness.Get(); }
    // Restarts the time bases of the statistics (cycle ends, cycle starts,
    // card steps), the sync-send statistics of the container and the CAN
    // layer and the cycle-start lateness; maxima already recorded stay. Runs
    // at start and on a rebuild.
    void ResetCommunicationStatic();
    // Refreshes the per-channel send and receive rates (packets per second)
    // once nMinIntervalMs have passed since the last refresh; 1 when it did.
    int UpdateiChannel2DevicePackCountStatic(double nMinIntervalMs);
    void GetChannelRates(long long send[32], long long sendPeak[32], long long recv[32], long long recvPeak[32]);
    // Fills the container's, the card set's, the CAN layer's and the
    // server's part of the status figures (call from one thread with the
    // server; the rebuild must not run meanwhile).
    void CollectStatusFigures(CPulseHostStatusFigures& f);
    // The program's own figures (system watch, uptime, machine), filled into
    // the status text after the container's; may be empty.
    void SetMachineFigures(std::function<void(CPulseHostStatusFigures&)> fill);
    // The whole status text of the current server with the program's
    // figures; the servers' instruction export writes it with both limits
    // at 100000. Not during a rebuild (the server's own threads may call it).
    std::string GenStatusText(int nAxisLimit, int nLineLimit);
    // Messages 23 and 24 (see ICChannelPackCommunication); the feedback
    // grace period is set under the card lock, between card steps.
    int SetDeveiceOverTimeTickCount(int nCanID, int nTicks) override;
    int AddSymDevice(int nCanID) override;
    // The devices named in every sync packet, in the order they were named.
    std::vector<int> GetSymDevices();
    // Puts a sync packet naming the devices (function 6 to device 0) or the
    // gap packet on the bus; 0 when the bus does not take it (or no card).
    int SendSymPack(const unsigned char* pDeviceIDs, int nCount);
    int SendGapPack();
    // The frames the CAN layer's transmit FIFO can still take (0 without a card).
    int GetTxFifoEmptyLen();
    // Sync packets sent, and channel frames dropped for being shorter than 2 bytes.
    long long GetGapCounter() const { return m_nGapCounter.load(); }
    long long GetShortFramesDropped() const { return m_nShortFrames.load(); }
    // 1 while a device request's frame waits for the bus's answer (0 without a card).
    int BeCanRequestAwaitingReply();
    // Tests: runs hook on MainLoopThread in every cycle after the card step and
    // before the controller's chain (set it while no cycle is due).
    COutputChannelRegistry& GetOutputChannelRegistry() { return *m_pOutputChannels; }
    void SetAfterCardStepForTest(std::function<void()> hook) { m_cAfterCardStep = std::move(hook); }
    // Tests: runs hook (null: none) on the starting thread just before each
    // part of the start whose thread the system may refuse: "watchdog",
    // "listener", "card worker" at construction; "watchdog", "file
    // transfer", "listener" of a rebuilt server once the old one is gone.
    static void SetPartStartHookForTest(std::function<void(const char*)> hook);

private:
    class CTickFiber;
    class CCardFiber;
    void CardWorkerLoop();
    void ApplyPendingMode();
    void RunCardStep(int bFiber);
    void NoteCycleEnd();
    void NoteSyncSend();
    void BuildServer();
    // The constructor's parts after MainLoopThread (paused, the cycles held):
    // the tick fiber, the server, the card fiber and the card worker.
    void StartParts(int nInitialOccupyMode);
    // Ends what was started (the destructor; bAllStarted 0 after a start
    // that was refused part way, MainLoopThread running again).
    void EndParts(int bAllStarted);
    void AttachServer();
    void HoldCycles();  // the tick fiber stops cycling (returns once it has)
    // Leaves the running server in place after a failed rebuild; returns 0.
    int KeepServerForRebuild(const std::string& why);
    // Runs start, a part of the rebuilt server (the old one is gone). A
    // thread or memory the system refuses there is traced and latched as the
    // new server's controller error naming the part (the machine stays
    // stopped); nothing leaves.
    void StartRebuiltPart(const char* part, const char16_t* name, const std::function<void()>& start);
    // The rebuilt server's part could not have what it needs (why): traced,
    // and the controller error "重建控制器的时候, " + what stops the server.
    void StopRebuiltServer(const char* part, const char16_t* what, const std::string& why);
    void ReleaseServer();
    void TickLoopStep();
    void CardStep();
    void SendSyncGroups(long long nDone);
    void ReportCardError();

    ICVovoziVuzodoverServer_CallBack* m_pOwner;
    CString m_sAddress;
    unsigned int m_nPort;
    bool m_bMonotonicClock;  // the cycle clock is CLOCK_MONOTONIC (no clock was given)
    Clock m_cClock;
    std::function<void()> m_cAfterCardStep;
    std::mutex m_cMachineLock;
    std::function<void(CPulseHostStatusFigures&)> m_cMachineFigures;
    long long m_nStartNs = 0;
    long long m_nPeriodNs = 2000000;
    std::unique_ptr<C_PCI_E_v1> m_pCards;
    std::unique_ptr<CCanProtoMutiChannel_HardWareBase> m_pCan;
    int m_nGapInterval = 25;
    int m_nWatchInterval = 50;
    std::atomic<long long> m_nGapCounter{0};
    std::atomic<long long> m_nShortFrames{0};
    CMyCriticalSection m_hSymDeviceLock;  // the server's link adds, the tick fiber reads
    CMyArray<int> m_cSymDevices;
    std::unique_ptr<CControlersShareRegBank> m_pShareBank;
    std::unique_ptr<COutputChannelRegistry> m_pOutputChannels;
    mutable std::mutex m_cPriorityLock;
    std::vector<int> m_cPriorities = std::vector<int>(1, 0);       // per controller
    std::vector<std::vector<int>> m_cPriorityGroups{{0}};           // ascending priority  // outlives a rebuilt server
    std::unique_ptr<CTickFiber> m_pTick;
    // The controller's own clock on a given cycle clock (null on CLOCK_MONOTONIC);
    // it outlives the server that reads it.
    std::unique_ptr<CEngineClock> m_pGivenEngineClock;
    std::unique_ptr<CVovoziVuzodoverServer_X86LocalCard> m_pServer;
    std::atomic<bool> m_bHold{false};     // the tick fiber stops cycling
    std::atomic<bool> m_bHolding{false};  // ... and has stopped
    std::atomic<long long> m_nDone{0};
    std::atomic<long long> m_nDropped{0};
    std::atomic<long long> m_nTarget{0};
    int m_nBackToBack = 0;  // cycles run since the tick fiber last waited (the tick fiber only)
    std::atomic<long long> m_nMostBackToBack{0};

    std::unique_ptr<CCardFiber> m_pCardFiber;
    std::thread m_cCardWorker;
    std::atomic<int> m_bCardWorkerStop{0};
    std::atomic<int> m_nWorkerPriority{0};
    // One card step at a time. MainLoopThread takes it every cycle, so it
    // inherits priority: a normal-priority holder is lent the loop's.
    CMyLeanPiLock m_cCardLock;
    std::atomic<int> m_nOccupyMode{0};     // the mode in force
    std::atomic<int> m_nPendingMode{0};    // the mode asked for; applied by the tick fiber
    std::atomic<int> m_bFiberFlag{0};      // 1: the card step runs on the card fiber
    std::atomic<int> m_nTickSleep{1};      // ms; 0 yield, -1 never waits
    // When the tick fiber's last sleep ended (real ms; the tick fiber only).
    double m_fLastTickSleepMs = 0;
    std::atomic<int> m_nCardSleep{1};      // ms after each card step of the worker
    std::atomic<int> m_bInCycle{0};        // the tick fiber is inside a device step
    std::atomic<long long> m_nFiberCardSteps{0};
    std::atomic<long long> m_nWorkerCardSteps{0};
    // Statistics, real (CLOCK_MONOTONIC) milliseconds since m_fStatBaseMs.
    std::atomic<double> m_fStatBaseMs{0};
    double m_cCycleEnds[10] = {};
    int m_nCycleEnds = 0;
    double m_fLastCycleStartMs = -1;
    std::atomic<double> m_fMax10CycleSpanMs{0};
    std::atomic<double> m_fMaxCycleIntervalMs{0};
    CCardStepStatistics m_cCardStats;       // under the card lock
    CStaticMaxTimeShakeOfIntervalCall m_cSyncShake;  // written by the tick fiber
    CLatencyHistogram m_cLateness;                   // written by the tick fiber
    std::atomic<double> m_fSyncBaseMs{0};           // cycle clock
    std::atomic<double> m_fMaxTickSleepMs{0};
    std::atomic<double> m_fMaxRebuildHoldMs{0};  // real time the cycles stood in a rebuild
    std::atomic<double> m_fMaxCardSleepMs{0};
    // Channel statistics.
    std::mutex m_cChannelLock;
    double m_fChannelBaseMs = -1;
    long long m_nPrevSent[32] = {}, m_nPrevRecv[32] = {};
    long long m_nSendRate[32] = {}, m_nSendPeak[32] = {}, m_nRecvRate[32] = {}, m_nRecvPeak[32] = {};
};
