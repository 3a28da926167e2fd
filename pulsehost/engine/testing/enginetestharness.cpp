// The engine's test harness; see enginetestharness.h.
#include "pulsehost/engine/testing/enginetestharness.h"

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "basekit/threads/basebindfiber.h"
#include "pulsehost/engine/process/engineconfig.h"

// ---- the fake server ----

void CFakeEngineServer::SetDeviceRegister(int nCanID, int nAddr, int nValue) {
    std::lock_guard<std::mutex> lock(m_cMutex);
    // The key packs the CAN id into the upper 32 bits and the address into the lower 32, so id 2
    // with address 5 becomes 0x200000005. The unsigned cast keeps a negative address from
    // sign-extending over the id. ReadTargetReg must build the key the same way.
    m_cDeviceRegs[(static_cast<long long>(nCanID) << 32) | static_cast<unsigned>(nAddr)] = nValue;
}

void CFakeEngineServer::SetDeviceExists(int nCanID, int bExists) {
    std::lock_guard<std::mutex> lock(m_cMutex);
    m_cDevices[nCanID] = bExists;
}

// The acquire load pairs with the release store in OnControlerError.
int CFakeEngineServer::HasError() { return m_bError.load(std::memory_order_acquire); }

CEngineErrorRecord CFakeEngineServer::GetError() {
    std::lock_guard<std::mutex> lock(m_cMutex);
    return m_cError;
}

void CFakeEngineServer::ReportErrorMsg(const WCHAR* pText, int nCode, int nThread, int nExtra) {
    CMotionCodeProcessShell::ReportErrorMsg(pText, nCode, nThread, nExtra);
    asm volatile("");  // not a tail call: this frame stays under the report's own
}

// Each report is counted and its text kept, but only the first fills m_cError and stops the
// threads. The flag is tested under the mutex, so two reports arriving together cannot both count
// as the first.
void CFakeEngineServer::OnControlerError(int nThread, __int64 nPosition, CMotionCodeStruct* pIns, const WCHAR* pText,
                                         int nCode, int nExtra) {
    m_nReports.fetch_add(1);
    {
        std::lock_guard<std::mutex> lock(m_cMutex);
        m_cAllReports.push_back(pText ? pText : u"");
        if (m_bError.load()) return;
        m_cError.nThread = nThread;
        m_cError.nPosition = nPosition;
        m_cError.flatRecord.clear();
        if (pIns) {
            // The flat bytes are copied into the error record, so it no longer depends on pIns or
            // on this local flat form after the return. With a null pIns flatRecord stays empty.
            CMotionCodeFlatForm flat(pIns);
            const auto* p = static_cast<const unsigned char*>(flat.GetData());
            m_cError.flatRecord.assign(p, p + flat.GetLength());
        }
        m_cError.text = pText ? pText : u"";
        m_cError.nCode = nCode;
        m_cError.nExtra = nExtra;
        // Set last, so a reader that sees the flag finds the error record filled.
        m_bError.store(1, std::memory_order_release);
    }
    // The lock is released by now: std::mutex is not recursive, and a stop that came back into a
    // locking method of this class would otherwise deadlock.
    for (int i = 0; i < GetThreadCount(); ++i) StopProcess(i, 0);
}

// An unscripted register or a length outside 1 to 4 returns 0 and leaves the buffer untouched. A
// shorter read copies the first nLen bytes of the stored int, which are its low bytes on a
// little-endian machine.
int CFakeEngineServer::ReadTargetReg(int nCanID, int nAddr, void* pBuffer, int nLen) {
    std::lock_guard<std::mutex> lock(m_cMutex);
    auto found = m_cDeviceRegs.find((static_cast<long long>(nCanID) << 32) | static_cast<unsigned>(nAddr));
    if (found == m_cDeviceRegs.end() || nLen < 1 || nLen > 4) return 0;
    std::memcpy(pBuffer, &found->second, static_cast<size_t>(nLen));
    return 1;
}

int CFakeEngineServer::WriteTargetReg(int nCanID, int nAddr, const void* pBuffer, int nLen) {
    if (nLen < 1 || nLen > 4) return 0;
    // Starting from zero means a short write is zero-extended: on a little-endian machine the
    // single byte 0xFF is stored as 255, not -1. The write also creates a register that was not
    // scripted, so a later read of it succeeds.
    int value = 0;
    std::memcpy(&value, pBuffer, static_cast<size_t>(nLen));
    SetDeviceRegister(nCanID, nAddr, value);
    return 1;
}

// The instruction code is ignored; the result depends only on whether the device was scripted as
// present.
int CFakeEngineServer::ExecInstruction(int nCanID, int) { return BeTargetDeviceExist(nCanID); }

int CFakeEngineServer::BeTargetDeviceExist(int nCanID) {
    std::lock_guard<std::mutex> lock(m_cMutex);
    auto found = m_cDevices.find(nCanID);
    // An id that was never scripted counts as absent. Scripting a register does not make its
    // device exist, because the two maps are independent.
    return found != m_cDevices.end() && found->second ? 1 : 0;
}

double CFakeEngineServer::ReadControlersShareRegVal(int nID) {
    std::lock_guard<std::mutex> lock(m_cMutex);
    auto found = m_cShared.find(nID);
    return found == m_cShared.end() ? 0.0 : found->second;
}

void CFakeEngineServer::WriteControlersShareRegVal(int nID, double fValue) {
    std::lock_guard<std::mutex> lock(m_cMutex);
    m_cShared[nID] = fValue;
}

int CFakeEngineServer::ClaimOutputChannel(int, int, const WCHAR*) { return m_bClaim.load(); }

std::vector<std::u16string> CFakeEngineServer::GetAllReports() {
    std::lock_guard<std::mutex> lock(m_cMutex);
    return m_cAllReports;
}

// The hook is called without the mutex, so it may use the locking getters. Nothing guards the
// std::function itself, so assign it while no period is running.
void CFakeEngineServer::OnInsExecuteBegin(int nThread, __int64 nPosition, CMotionCodeStruct* pIns) {
    if (onExecuteBegin) onExecuteBegin(nThread, nPosition, pIns);
}

void CFakeEngineServer::OnInsExecuteEnd(int nThread, __int64 nPosition, CMotionCodeStruct* pIns, int nResult) {
    if (onExecuteEnd) onExecuteEnd(nThread, nPosition, pIns, nResult);
}

long long SleepUntilNextPeriod(timespec& deadline, long long periodNs) {
    // The next deadline is counted from the previous one, not from the present time, so one late
    // wake-up does not shift the later periods. With 999000000 ns and a 2 ms period the sum is
    // 1001000000, which carries to the next second and 1000000 ns.
    deadline.tv_nsec += periodNs;
    while (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_nsec -= 1000000000L;
        ++deadline.tv_sec;
    }
    // A signal can end the sleep early with a non-zero result. The deadline is absolute, so the
    // same call can be repeated without lengthening the wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) != 0) {
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - deadline.tv_sec) * 1000000000LL + (now.tv_nsec - deadline.tv_nsec);
}

// ---- the driver fiber (slot 0 of fiber-bind thread 0) ----

class CEngineHarness::CDriverFiber : public CBaseBindFiber {
public:
    explicit CDriverFiber(CEngineHarness* pOwner) : m_pOwner(pOwner) {}
    // Called here because virtual calls still reach this class's overrides; in the base destructor
    // they no longer would.
    ~CDriverFiber() { ReleaseSubClass_CBaseBindFiber(); }

    // With bPrime set the other fields are ignored. A real-time job needs a non-null pLatencies;
    // the fiber's thread appends to that vector, so the caller reads it after Run has returned
    // true.
    struct Job {
        int nPeriods = 0;
        bool bRealTime = false;
        long long nPeriodNs = 0;
        std::vector<long long>* pLatencies = nullptr;
        bool bPrime = false;
    };

    // Hands a job to the fiber and waits for it; false when it did not finish in time.
    bool Run(const Job& job, int limitMs) {
        std::unique_lock<std::mutex> lock(m_cMutex);
        m_cJob = job;
        m_bJob = true;
        // The count is taken under the lock that also guards its increment, so a job finishing
        // before the wait begins cannot be missed. One condition variable serves both directions,
        // hence notify_all and a predicate on each wait.
        const long long done = m_nDone;
        m_cWake.notify_all();
        return m_cWake.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return m_nDone != done; });
    }
    void SetReleasing() {
        std::lock_guard<std::mutex> lock(m_cMutex);
        m_bReleasing = true;
        m_cWake.notify_all();
    }

protected:
    void User_InitRun_Fiber() override {}
    void User_WhileLoop_Fiber() override {
        std::unique_lock<std::mutex> lock(m_cMutex);
        // Blocking here blocks fiber-bind thread 0, which is what keeps the
        // controller's fibers still between steps: they run only when the
        // driver switches to the chain.
        m_cWake.wait_for(lock, std::chrono::milliseconds(5), [&] { return m_bJob || m_bReleasing; });
        if (m_bJob) {
            // The job is copied and the mutex released before it runs, so SetReleasing can still
            // take the lock while the fiber chain is running.
            const Job job = m_cJob;
            lock.unlock();
            RunJob(job);
            lock.lock();
            // The flag is cleared and the count raised under one lock, so whoever Run wakes can
            // hand over the next job without this turn erasing it.
            m_bJob = false;
            ++m_nDone;
            m_cWake.notify_all();
        } else if (m_bReleasing) {
            lock.unlock();
            FiberMy_Sleep(0);  // let the scheduler pause and end the process's fibers
        }
    }
    void User_FinishRun_Fiber() override {}
    // Wakes a driver waiting for a job, so that its next turns yield to the scheduler.
    void User_PreEndThread_Fiber() override { SetReleasing(); }

private:
    void RunJob(const Job& job) {
        // The controller threads hold slots 1 to N, so the generator sits at N + 1: slot 4 with
        // the default three threads.
        const int chain = m_pOwner->m_cOptions.nThreads + 1;
        if (job.bPrime) {
            // Priming advances no tick and counts no period, so GetPeriods is still 0 after
            // construction.
            SwitchToTargetFiber(chain, 0);
            return;
        }
        timespec deadline{};
        // Taken once per job, so the first period starts one period length after this moment.
        if (job.bRealTime) clock_gettime(CLOCK_MONOTONIC, &deadline);
        for (int i = 0; i < job.nPeriods; ++i) {
            if (job.bRealTime) job.pLatencies->push_back(SleepUntilNextPeriod(deadline, job.nPeriodNs));
            // The tick moves before the switch, so the whole chain sees the new value during this
            // period.
            m_pOwner->m_pServer->AdvanceTick();
            timespec begin{}, end{};
            // Fibers of one bind thread share its CPU clock, so the difference covers the work of
            // every fiber run until control returns, but not the sleep before the period.
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &begin);
            SwitchToTargetFiber(chain, 0);
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
            m_pOwner->m_nChainNs.fetch_add((end.tv_sec - begin.tv_sec) * 1000000000LL + (end.tv_nsec - begin.tv_nsec));
            m_pOwner->m_nPeriods.fetch_add(1);
        }
    }

    CEngineHarness* m_pOwner;
    std::mutex m_cMutex;
    std::condition_variable m_cWake;
    Job m_cJob;
    bool m_bJob = false;
    bool m_bReleasing = false;
    long long m_nDone = 0;
};

// ---- the stand-in card fiber (slot N+2) ----

class CEngineHarness::CCardFiber : public CBaseBindFiber {
public:
    explicit CCardFiber(CEngineHarness* pOwner) : m_pOwner(pOwner) {}
    ~CCardFiber() { ReleaseSubClass_CBaseBindFiber(); }

protected:
    void User_InitRun_Fiber() override {}
    void User_WhileLoop_Fiber() override {
        // Counted before the switch, which leaves this fiber in the middle of its turn.
        m_pOwner->m_nCardTurns.fetch_add(1);
        // Without the threads (while they end) the scheduler's own pass goes on.
        if (SwitchToTargetFiber(1, 1) != 0) FiberMy_Sleep(0);
    }
    void User_FinishRun_Fiber() override {}
    void User_PreEndThread_Fiber() override {}

private:
    CEngineHarness* m_pOwner;
};

// ---- the harness ----

__int64 CEngineHarness::SchedulerClock(void* context) {
    // Advances on every read, so the scheduler never waits for a clock tick.
    return static_cast<CEngineHarness*>(context)->m_nSchedulerClock.fetch_add(1) + 1;
}

CEngineHarness::CEngineHarness() : CEngineHarness(Options()) {}

CEngineHarness::CEngineHarness(const Options& options) : m_cOptions(options) {
    // Set before anything can fail. A caller can replace the hook only after construction, so a
    // failed first switch below always ends in this abort.
    onWaitFailure = [](const std::string& what) {
        std::fprintf(stderr, "engine harness: %s\n", what.c_str());
        std::abort();
    };
    // The configuration is shared rather than owned by the harness. It is filled before the server
    // is built, and the server's destructor reads nThreadCount from it again.
    CEngineConfig& config = GetEngineConfig();
    config.nThreadCount = options.nThreads;
    config.nLogicalAxisCount = options.nLogicalAxes;
    config.nPhysicalAxisCount = options.nPhysicalAxes;
    config.fControlPeriod = options.fPeriod;

    const int bind = CBaseBindFiber::CreateNewFiberBindThread(options.nBindThreadPriority, 0, u"EngineHarness",
                                                              &SchedulerClock, this);
    MY_ASSERT(bind == 0, "the engine harness needs fiber-bind thread 0 to itself");
    // Paused until the fibers are in their slots and the test clock is installed, so no turn runs
    // on a half-built setup.
    CBaseBindFiber::PauseFiberBindThread(0);
    m_pDriver = std::make_unique<CDriverFiber>(this);
    m_pDriver->BeginFiber(0, 2, 256 * 1024, nullptr, 0);
    m_pServer = std::make_unique<CFakeEngineServer>();
    m_pServer->SetEngineClock(&m_cClock);
    if (options.bCardFiber) {
        m_pCard = std::make_unique<CCardFiber>(this);
        m_pCard->BeginFiber(0, 2, 256 * 1024, nullptr, options.nThreads + 2);
    }
    CBaseBindFiber::ResumeFiberBindThread(0, 0);
    // The generator's first turn only generates and returns to slot 0; after
    // it every switch to the generator runs one whole period.
    CDriverFiber::Job prime;
    prime.bPrime = true;
    if (!m_pDriver->Run(prime, m_cOptions.nWaitLimitMs)) onWaitFailure("the first switch to the fiber chain did not return");
}

CEngineHarness::~CEngineHarness() {
    // Must come first: the driver then yields thread 0 instead of blocking it, which lets the
    // process's fibers end during the release below. The bind thread is deleted last, after the
    // fibers it hosts.
    m_pDriver->SetReleasing();
    m_pServer->ReleaseClass_CMotionCodeProcess();
    m_pServer.reset();
    if (m_pCard) {
        m_pCard->EndFiber(1, 1);
        m_pCard.reset();
    }
    m_pDriver->EndFiber(1, 1);
    m_pDriver.reset();
    CBaseBindFiber::DeleteFiberBindThread(0);
}

bool CEngineHarness::Request(int n, bool realTime, long long periodNs, std::vector<long long>* latencies) {
    CDriverFiber::Job job;
    job.nPeriods = n;
    job.bRealTime = realTime;
    job.nPeriodNs = periodNs;
    job.pLatencies = latencies;
    // A paced run gets its nominal duration on top of the fixed limit: 5000 periods of 2000000 ns
    // add 10000 ms to the default 20000.
    const long long limit = m_cOptions.nWaitLimitMs + (realTime ? static_cast<long long>(n) * periodNs / 1000000 : 0);
    if (m_pDriver->Run(job, static_cast<int>(limit))) return true;
    onWaitFailure("control periods did not finish within the harness's limit");
    return false;
}

bool CEngineHarness::Step(int n) { return Request(n, false, 0, nullptr); }

bool CEngineHarness::StepUntil(const std::function<bool()>& condition, int maxPeriods) {
    for (int i = 0; i < maxPeriods; ++i) {
        if (condition()) return true;
        // Request has already called the failure hook, so it is not called a second time here.
        if (!Step(1)) return false;
    }
    // Tests the state after the last period. With maxPeriods 3 the condition is tested up to four
    // times, and with 0 still once.
    if (condition()) return true;
    onWaitFailure("condition not reached within " + std::to_string(maxPeriods) + " periods");
    return false;
}

bool CEngineHarness::StepUntilWithinMs(const std::function<bool()>& condition, int maxMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
    // The condition is tested before the clock, so one that became true during the last period
    // counts even if the deadline has passed meanwhile.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            onWaitFailure("condition not reached within " + std::to_string(maxMs) + " ms");
            return false;
        }
        if (!Step(1)) return false;
    }
    return true;
}

bool CEngineHarness::RunRealTime(int n, long long periodNs, std::vector<long long>& latenciesNs) {
    return Request(n, true, periodNs, &latenciesNs);
}

int CFakeEngineServer::SendPositionDataToAxis(int nAxis, __int64 nDevicePos, double fLogicalPos) {
    {
        std::lock_guard<std::mutex> lock(m_cMutex);
        SentPoint& p = m_cSent[nAxis];
        p.nDevice = nDevicePos;
        p.fLogical = fLogicalPos;
        ++p.nSends;
    }
    // Forwarded after the lock is released, so the base class can reach overrides that take the
    // same mutex.
    return CMotionCodeProcess::SendPositionDataToAxis(nAxis, nDevicePos, fLogicalPos);
}

CFakeEngineServer::SentPoint CFakeEngineServer::GetSent(int nAxis) {
    std::lock_guard<std::mutex> lock(m_cMutex);
    auto it = m_cSent.find(nAxis);
    // An axis that was never sent to gives zeros; nSends tells this apart from a real set-point at
    // position 0.
    return it == m_cSent.end() ? SentPoint() : it->second;
}
int CFakeEngineServer::ReadDevicePosition(int nCanID, int, __int64& nPosition) {
    int value = 0;
    if (!ReadTargetReg(nCanID, 0, &value, 4)) return 0;
    // Widening from int keeps the sign, so a scripted -5 reads as -5. When the register is not
    // scripted, nPosition is left unchanged.
    nPosition = value;
    return 1;
}

CMotionCodeStruct* MakeEngineRecord(int op, const void* block, int len) {
    // The flat form is the opcode at byte 0, the block length at byte 4 and the block from byte 8,
    // so 56 bytes of block fill the 64 exactly. The caller receives ownership of the new record.
    unsigned char flat[64] = {};
    MY_ASSERT(len >= 0 && len <= 56, "a benchmark record's block is at most 56 bytes");
    std::memcpy(flat, &op, 4);
    std::memcpy(flat + 4, &len, 4);
    // The test allows a null block with length 0, since memcpy must not be given a null pointer.
    if (len) std::memcpy(flat + 8, block, static_cast<size_t>(len));
    auto* ins = new CMotionCodeStruct;
    ins->TranslateFlatData2CurrentObject(flat);
    return ins;
}

CFakeEngineServer::~CFakeEngineServer() {
    // Runs before the maps and the mutex are destroyed, which the readers use through
    // ReadTargetReg.
    for (int i = 0; i < GetEngineConfig().nThreadCount; ++i)
        if (CMotionCodeProcessInsProcThread* thread = GetThread(i)) thread->EndReadDeviceRegThread();
}
