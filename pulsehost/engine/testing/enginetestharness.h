// A deterministic test harness for the controller engine.
//
// CFakeEngineServer stands in for the server class: it supplies the tick count
// (a counter the harness advances), the error sink that keeps only the first
// report (thread, position, a copy of the flat record, text, code, extra) and
// then stops every thread, the client connection flag, a shared register
// bank, scripted device registers and output-channel claims, and a hook after
// every executed record.
//
// CEngineHarness creates fiber-bind thread 0 paused with the scheduler's
// clock replaced, puts its driver fiber into slot 0, builds the fake server
// (so the process's fibers are 1..N and N+1), installs the test clock and
// resumes. Step(n) runs n control periods: each advances the tick by one and
// switches once to the axis generator's fiber, returning when control is back
// in slot 0. Every wait of the harness is bounded; a wait that runs out calls
// the failure hook (the tests make it a test failure).
#pragma once

#include <time.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pulsehost/engine/process/engineclock.h"
#include "pulsehost/engine/process/motioncodeprocess.h"

// Time the test sets; system facts the test fixes.
class CEngineTestClock : public CEngineClock {
public:
    double GetTimeMs() override { return m_fNowMs.load(std::memory_order_relaxed); }
    __int64 GetSwapSize() override { return m_nSwap.load(std::memory_order_relaxed); }
    int BeHyperThreading() override { return m_bHyperThreading.load(std::memory_order_relaxed); }
    void AdvanceMs(double ms) { m_fNowMs.store(GetTimeMs() + ms, std::memory_order_relaxed); }
    void SetFacts(__int64 swap, int hyperThreading) {
        m_nSwap = swap;
        m_bHyperThreading = hyperThreading;
    }

private:
    std::atomic<double> m_fNowMs{1000.0};
    std::atomic<__int64> m_nSwap{0};
    std::atomic<int> m_bHyperThreading{0};
};

// The first error the sink received.
struct CEngineErrorRecord {
    int nThread = 0;
    __int64 nPosition = 0;
    std::vector<unsigned char> flatRecord;  // empty when no record was given
    std::u16string text;
    int nCode = 0;
    int nExtra = 0;
};

class CFakeEngineServer : public CMotionCodeProcessShell {
public:
    CFakeEngineServer() : CMotionCodeProcessShell(0) {}
    // The threads' device-register readers call back into this object: end
    // them while it is whole.
    ~CFakeEngineServer() override;

    // ---- what the test drives ----
    void AdvanceTick() { m_nTick.fetch_add(1, std::memory_order_relaxed); }
    void SetTick(__int64 tick) { m_nTick.store(tick, std::memory_order_relaxed); }
    void SetClientConnected(int bConnected) { m_bClient = bConnected; }
    // Scripted device registers: (CAN id, address) -> value; devices that answer.
    void SetDeviceRegister(int nCanID, int nAddr, int nValue);
    void SetDeviceExists(int nCanID, int bExists);
    void SetClaimResult(int bResult) { m_bClaim = bResult; }
    // Called before and after every executed record (on the fiber thread).
    std::function<void(int nThread, __int64 nPosition, CMotionCodeStruct* pIns)> onExecuteBegin;
    std::function<void(int nThread, __int64 nPosition, CMotionCodeStruct* pIns, int nResult)> onExecuteEnd;

    // ---- what the test reads ----
    int HasError();
    CEngineErrorRecord GetError();
    int GetErrorReports() const { return m_nReports.load(); }
    std::u16string GetErrorText() { return GetError().text; }

    // ---- the server's operations ----
    __int64 GetTaskData() override { return m_nTick.load(std::memory_order_relaxed); }
    double GetServerAxisCurPos(int nAxis) override { return CMotionAxisRunThread::GetCurAxisPos(nAxis); }
    // The engine's report, in a frame of its own however far the optimiser
    // inlines the engine's (a whole-program build puts it into its callers):
    // the tests that watch a pass's allocations tell the report's by it.
    __attribute__((noinline)) void ReportErrorMsg(const WCHAR* pText, int nCode, int nThread, int nExtra) override;
    void OnControlerError(int nThread, __int64 nPosition, CMotionCodeStruct* pIns, const WCHAR* pText, int nCode,
                          int nExtra) override;
    int BeControlerError() override { return m_bError.load(std::memory_order_acquire); }
    int BeClientConnect() override { return m_bClient.load(); }
    int ReadTargetReg(int nCanID, int nAddr, void* pBuffer, int nLen) override;
    int WriteTargetReg(int nCanID, int nAddr, const void* pBuffer, int nLen) override;
    int ExecInstruction(int nCanID, int nCode) override;
    int BeTargetDeviceExist(int nCanID) override;
    double ReadControlersShareRegVal(int nID) override;
    void WriteControlersShareRegVal(int nID, double fValue) override;
    int ClaimOutputChannel(int nCanID, int nChannel, const WCHAR* pName) override;
    void OnInsExecuteBegin(int nThread, __int64 nPosition, CMotionCodeStruct* pIns) override;
    void OnInsExecuteEnd(int nThread, __int64 nPosition, CMotionCodeStruct* pIns, int nResult) override;
    // Every report the sink received (texts), the first included.
    std::vector<std::u16string> GetAllReports();
    int OnAppendMotionCode(int nThread, CMotionCodeStruct* pIns) override { return AppendMotionCode(nThread, pIns); }
    // Set-points the axis generator sent: per axis the last device and
    // logical position and the number of sends.
    int SendPositionDataToAxis(int nAxis, __int64 nDevicePos, double fLogicalPos) override;
    struct SentPoint {
        __int64 nDevice = 0;
        double fLogical = 0;
        long long nSends = 0;
    };
    SentPoint GetSent(int nAxis);
    // Device side of the maps: set-points and outputs are accepted and dropped;
    // a drive position reads as the scripted register 0 of the device.
    int SendPositionToDevice(int, int, int, __int64, double) override { return 1; }
    int ReadDevicePosition(int nCanID, int, __int64& nPosition) override;
    int RegisterInputIoChannel(int, int, int, int, int) override { return 1; }
    int SetDeviceOutputPin(int, int, int, BYTE) override { return 1; }
    int OnSendGeneralData(int, int, const void*, int) override { return 1; }

private:
    std::atomic<__int64> m_nTick{0};
    std::atomic<int> m_bError{0};
    std::atomic<int> m_nReports{0};
    std::atomic<int> m_bClient{1};
    std::atomic<int> m_bClaim{1};
    std::mutex m_cMutex;
    CEngineErrorRecord m_cError;
    std::vector<std::u16string> m_cAllReports;
    std::map<int, double> m_cShared;
    std::map<long long, int> m_cDeviceRegs;
    std::map<int, int> m_cDevices;
    std::map<int, SentPoint> m_cSent;
};

// A new record of opcode op from its argument block (len bytes, at most 56).
CMotionCodeStruct* MakeEngineRecord(int op, const void* block, int len);
template <typename T>
CMotionCodeStruct* MakeEngineRecord(int op, const T& block) {
    return MakeEngineRecord(op, &block, sizeof(T));
}

// Advances deadline by periodNs, sleeps until it (absolute CLOCK_MONOTONIC)
// and returns how late the wake-up was, in nanoseconds.
long long SleepUntilNextPeriod(timespec& deadline, long long periodNs);

class CEngineHarness {
public:
    struct Options {
        int nThreads = 3;
        int nLogicalAxes = 8;
        int nPhysicalAxes = 32;
        double fPeriod = 0.002;
        int nBindThreadPriority = 0;  // 15 asks for the real-time class (the jitter benchmark)
        int nWaitLimitMs = 20000;
        // Puts a stand-in card fiber at slot N+2: each turn counts itself and
        // switches to controller thread 0 (used while the generator's
        // card-fiber chaining flag is set).
        bool bCardFiber = false;
    };
    CEngineHarness();
    explicit CEngineHarness(const Options& options);
    // Releases the process, ends the driver and deletes fiber-bind thread 0.
    ~CEngineHarness();
    CEngineHarness(const CEngineHarness&) = delete;  // owns fiber-bind thread 0
    CEngineHarness& operator=(const CEngineHarness&) = delete;

    CFakeEngineServer& Server() { return *m_pServer; }
    CEngineTestClock& Clock() { return m_cClock; }
    int GetThreadCount() const { return m_cOptions.nThreads; }

    // Runs n control periods; false (after the failure hook) when they did not finish in time.
    bool Step(int n = 1);
    // Steps until condition() holds (tested before each period); false after
    // maxPeriods periods without it.
    bool StepUntil(const std::function<bool()>& condition, int maxPeriods);
    // Steps until condition() holds (tested before each period), for at most
    // maxMs of wall time; false after that. For a condition that waits on a
    // thread off the loop (the translate thread plans point lists on its own
    // clock, waking every 10 ms), which no count of stepped periods bounds.
    bool StepUntilWithinMs(const std::function<bool()>& condition, int maxMs);
    // Runs n periods paced by the real clock: every periodNs from an absolute
    // CLOCK_MONOTONIC deadline; the wake-up lateness of each is appended to
    // latenciesNs. Returns false when the run did not finish in time.
    bool RunRealTime(int n, long long periodNs, std::vector<long long>& latenciesNs);
    // The wait-failure hook (default: message on standard error and abort).
    std::function<void(const std::string&)> onWaitFailure;

    // Turns the stand-in card fiber has had.
    long long GetCardFiberTurns() const { return m_nCardTurns.load(); }
    // Periods run so far.
    long long GetPeriods() const { return m_nPeriods.load(); }
    // Thread CPU time spent inside the fiber chain (all periods so far), in
    // nanoseconds: what the periods cost, without the hand-over to the driver.
    long long GetChainNanoseconds() const { return m_nChainNs.load(); }

private:
    class CDriverFiber;
    class CCardFiber;
    bool Request(int n, bool realTime, long long periodNs, std::vector<long long>* latencies);
    static __int64 SchedulerClock(void* context);

    Options m_cOptions;
    CEngineTestClock m_cClock;
    std::unique_ptr<CDriverFiber> m_pDriver;
    std::unique_ptr<CFakeEngineServer> m_pServer;
    std::unique_ptr<CCardFiber> m_pCard;
    std::atomic<long long> m_nCardTurns{0};
    std::atomic<long long> m_nPeriods{0};
    std::atomic<long long> m_nChainNs{0};
    std::atomic<long long> m_nSchedulerClock{0};
};
