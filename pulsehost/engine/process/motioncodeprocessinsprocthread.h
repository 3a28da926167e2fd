// CMotionCodeProcessInsProcThread: one controller thread.
//
// An instruction FIFO filled by the server, a fiber on fiber-bind thread 0
// that fetches records and runs their handlers once per control period, the
// thread's 8,096 local registers, its symbol table for jumps, its shadow FIFO
// for atomic program swaps and the state of the instruction families.
//
// Run protocol (every handler relies on it): a handler returns 1 when its
// record is finished (the thread goes on in the same period) or 0 when not
// (the thread yields; the same record runs again first thing next period).
// Within one period a thread runs records back to back until one is not
// finished or the FIFO is empty; a period longer than 100 ms is an error.
//
// Locks, always in this order: execution lock (held by the fiber for one
// step; a clear from the server takes it) -> FIFO lock -> symbol lock; a
// shadow flush's own lock before the shadow lock and before the execution
// lock (it never holds the shadow lock with another); the lock of a copy
// section's copies last (the pass takes it inside its step). Values other
// threads read without a lock (run and busy flags, bank mode, position) are
// relaxed atomics.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "basekit/buffers/fifo.h"
#include "basekit/containers/myarray.h"
#include "basekit/containers/myfifo.h"
#include "basekit/containers/mypool.h"
#include "basekit/threads/basebindfiber.h"
#include "basekit/threads/basebindthread.h"
#include "basekit/threads/eventobject.h"
#include "basekit/locks/mycriticalsection.h"
#include "protocol/record/interpolationproperty.h"
#include "protocol/record/motioncodestruct.h"
#include "pulsehost/engine/maps/devicemaps.h"

class CMotionCodeProcess;
class ICMotionCodeProcess;
class ICMotionAxisRunThread;
class CMotionInsThreadEvent;
class CEngineClock;
class CHashOpt;

// The instruction fiber: forwards the fiber slots to slots of its own.
// The three bases of a controller thread below release themselves when the
// thread's construction failed (a refusal of memory), since the thread's
// destructor, which releases them otherwise, then never runs; nothing was
// started at that point. The thread's constructor marks them built last.
class CMotionInsPocMainThread : public CBaseBindFiber {
protected:
    ~CMotionInsPocMainThread() {
        if (!m_bOwnerBuilt) ReleaseSubClass_CBaseBindFiber();
    }
    void MarkFiberOwnerBuilt() { m_bOwnerBuilt = 1; }
    virtual void User_InitRun_CMotionInsPocMainThread(void* pParam) = 0;
    virtual void User_WhileLoop_CMotionInsPocMainThread(void* pParam) = 0;
    virtual void User_FinishRun_CMotionInsPocMainThread() {}
    void User_InitRun_Fiber() override { User_InitRun_CMotionInsPocMainThread(nullptr); }
    void User_WhileLoop_Fiber() override { User_WhileLoop_CMotionInsPocMainThread(nullptr); }
    void User_FinishRun_Fiber() override {}
    void User_PreEndThread_Fiber() override { User_FinishRun_CMotionInsPocMainThread(); }

private:
    int m_bOwnerBuilt = 0;
};

// The worker that plans TILL_INTERPOLATION_S point lists off the main loop.
// Its pass waits for the translate event (10 ms at most); planning joins it
// with the interpolation instructions.
class CInterpolationTranslateThread : public CBaseBindThread {
public:
    CInterpolationTranslateThread() : m_cTranslateEvent(0, nullptr, 1) {}
    // Wakes the worker (also so that it sees its end).
    void WakeTranslateThread() { m_cTranslateEvent.SetEvent(); }

protected:
    ~CInterpolationTranslateThread() {
        if (!m_bOwnerBuilt) ReleaseSubClass_CBaseBindThread();
    }
    void MarkTranslateOwnerBuilt() { m_bOwnerBuilt = 1; }
    // The owner's pass: one queued line planned, or a wait of at most 10 ms.
    virtual void User_WhileLoop_CInterpolationTranslateThread(void* pParam) = 0;
    void User_InitRun(void*) override {}
    void User_WhileLoop(void* pParam) override { User_WhileLoop_CInterpolationTranslateThread(pParam); }
    void User_FinishRun(void*) override {}
    void User_PreEndThread(void*) override { WakeTranslateThread(); }

    CEventObject m_cTranslateEvent;

private:
    int m_bOwnerBuilt = 0;
};

// The worker that re-plans a line from the actual positions. It runs as
// long as its thread's interpolation workers and waits for the repeat
// event (10 ms at most): the control pass that asks for a re-plan only
// stores the line and wakes it, starting no thread.
class CRepInterpolationTranslateThread : public CBaseBindThread {
public:
    CRepInterpolationTranslateThread() : m_cRepeatEvent(0, nullptr, 1) {}
    // Wakes the worker (also so that it sees its end).
    void WakeRepeatThread() { m_cRepeatEvent.SetEvent(); }

protected:
    ~CRepInterpolationTranslateThread() {
        if (!m_bOwnerBuilt) ReleaseSubClass_CBaseBindThread();
    }
    void MarkRepeatOwnerBuilt() { m_bOwnerBuilt = 1; }
    // The owner's pass: the line asked for re-planned, or a wait of at most 10 ms.
    virtual void User_WhileLoop_CRepInterpolationTranslateThread(void* pParam) = 0;
    void User_InitRun(void*) override {}
    void User_WhileLoop(void* pParam) override { User_WhileLoop_CRepInterpolationTranslateThread(pParam); }
    void User_FinishRun(void*) override {}
    void User_PreEndThread(void*) override { WakeRepeatThread(); }

    CEventObject m_cRepeatEvent;

private:
    int m_bOwnerBuilt = 0;
};

class ICMotionCodeProcessInsProcThread {
protected:
    ~ICMotionCodeProcessInsProcThread() = default;
};

// {offset from the read pointer (negative: fetched already; 0: next), position of that record}.
struct CAppendInsGetDta {
    int nOffset;
    int nPosition;
};

// Copies of the records of a range of a thread's FIFO (CopyInsRange), for
// a viewer on another thread: each record's place, run count and flat form,
// held in storage of the copy's own. A copy that is filled again keeps its
// storage, and a fill makes that storage before the FIFO lock.
class CInsRangeCopy {
public:
    int GetCount() const { return static_cast<int>(m_cEntries.size()); }
    const CAppendInsGetDta& Where(int i) const { return m_cEntries[static_cast<size_t>(i)].where; }
    int ExecCount(int i) const { return m_cEntries[static_cast<size_t>(i)].nExecCount; }
    // Fills the fresh record out with copy i. An interpolation run record
    // (opcode 155) lends line instead of its thread's property: line gets the
    // copied line's instruction kind and user id (what its text shows), and
    // out gives nothing back to a pool. A run record whose block named no
    // property is copied without a block.
    void MakeRecord(int i, CMotionCodeStruct& out, CInterpolationProperty& line) const;

private:
    friend class CMotionCodeProcessInsProcThread;
    struct Entry {
        CAppendInsGetDta where;
        int nExecCount;
        size_t nOffset;  // of the flat form in m_cBytes
        int nLineKind;   // a run record's line; -1 without a property
        int nLineUserID;
    };
    std::vector<Entry> m_cEntries;
    std::vector<unsigned char> m_cBytes;
};

// The instruction FIFO, whose ring blocks are made and freed outside the
// FIFO lock (that the control pass takes): a growth under the lock takes a
// block staged for its size, and the ring it gives up is kept until the
// appender frees it after the lock. Without a staged block a growth
// allocates as a plain FIFO does; the staging and taking are under the lock.
class CInsRingFifo : public CFifo {
public:
    enum { kBlocksMax = 40 };
    CInsRingFifo() = default;
    CInsRingFifo(const CInsRingFifo&) = delete;
    CInsRingFifo& operator=(const CInsRingFifo&) = delete;
    ~CInsRingFifo() override;
    // Keeps block (bytes long, from AllocateFifoBuffer) for the growth to
    // that size; false (block not taken) when kBlocksMax are staged.
    bool StageBlock(void* block, unsigned bytes);
    bool HasStagedBlock(unsigned bytes) const;
    int StagedBlockCount() const { return m_nStaged; }
    // Moves the staged blocks, or the rings given up, into out (room for
    // kBlocksMax); returns how many.
    int TakeStagedBlocks(void** out);
    // Moves the staged blocks of sizes other than the n of bytes (distinct)
    // into out; returns how many.
    int TakeStagedBlocksOtherThan(const unsigned* bytes, int n, void** out);
    int TakeReleasedBlocks(void** out);

protected:
    unsigned char* AllocateFifoBlock(unsigned bytes) override;
    void ReleaseFifoBlock(unsigned char* block) override;

private:
    void* m_pStaged[kBlocksMax] = {};
    unsigned m_nStagedBytes[kBlocksMax] = {};
    int m_nStaged = 0;
    void* m_pReleased[kBlocksMax] = {};
    int m_nReleased = 0;
};

class CMotionCodeProcessInsProcThread : public CMotionInsPocMainThread,
                                        public CInterpolationTranslateThread,
                                        public CRepInterpolationTranslateThread,
                                        public ICMotionCodeProcessInsProcThread,
                                        public CInsProcReadRegWriteProc {
public:
    enum { kInitialFifoSlots = 4 };
    // Bank modes.
    enum { kBankNone = -1, kBankLocal = 0, kBankGlobal = 1, kBankShared = 2 };
    // Register selectors of handlers.
    enum { kSelBank = -3, kSelShared = -2, kSelGlobal = -1 };

    typedef int (CMotionCodeProcessInsProcThread::*InsHandler)(CMotionCodeStruct*& pIns, int bAppend);

    // A thread the system refuses memory ends what it made and lets the
    // std::bad_alloc out.
    CMotionCodeProcessInsProcThread();
    ~CMotionCodeProcessInsProcThread();
    // Tests only: hook (null: none) runs at the start of every construction's
    // body, so that a test can refuse the construction there.
    static void SetConstructionHookForTest(void (*hook)());
    CMotionCodeProcessInsProcThread(const CMotionCodeProcessInsProcThread&) = delete;  // a fiber has one owner
    CMotionCodeProcessInsProcThread& operator=(const CMotionCodeProcessInsProcThread&) = delete;

    // Wiring by the process (Init).
    void BindProcess(CMotionCodeProcess* pProcess, ICMotionCodeProcess* pInterface, ICMotionAxisRunThread* pAxis,
                     CInIOReceiverMap* pInIO, COutIOSenderMap* pOutIO, CMotionInsThreadEvent* pGlobalRegs,
                     CEngineClock* pClock, int nThreadIndex);
    int GetThreadIndex() const { return m_nThreadIndex; }
    // The handler of an opcode (tests check the table is full).
    InsHandler GetInsHandler(int nOpcode) const;

    // Runs one record: 1 finished, 0 not.
    int ProcessMotionIns(CMotionCodeStruct* pIns);
    // Takes ownership of a record (shadow list in shadow mode, else the FIFO); 1.
    int AppendMotionCode(CMotionCodeStruct* pIns);
    void AppendOneIns(CMotionCodeStruct* pIns);
    // Grows the FIFO to nSlots slots (into the spare buffer when one is prepared).
    void ExecuteInsThreadExpandFifo(int nSlots);
    // Moves the shadow list into the FIFO and drops history beyond window + 10.
    void UpdateInsFromShadowFifo(int nReserved = 0);
    void SetThreadInsAppendToShadowFifoMode(int bOn);

    // Register access for handlers (see the run protocol in the source).
    double ReadControlerRegVal(int nID, const WCHAR* pInsName, int nThreadSel);
    int WriteControlerRegVal(int nID, double fValue, const WCHAR* pInsName, int nThreadSel);
    // The value a register of the current bank holds, without a report (0
    // when no bank is selected or the id is out of range); for error texts.
    double PeekRegisterForText(int nID);
    // Local register by id 0..8095 (unsigned compare; outside raises the report).
    double ReadLocalRegVal(int nID);
    void WriteLocalRegVal(int nID, double fValue);

    // Snapshot for the viewers: up to nBefore fetched records kept in the
    // FIFO and up to nAfter waiting ones.
    void GetInsRange(int nBefore, int nAfter, CMyFifo<CMotionCodeStruct*>& records,
                     CMyFifo<CAppendInsGetDta>& positions);
    // The same range copied into copy (its earlier contents replaced):
    // GetInsRange's pointers are safe only while no append runs (an append
    // deletes the record whose slot it reuses), the copies stay.
    void CopyInsRange(int nBefore, int nAfter, CInsRangeCopy& copy);
    // Deletes every record left in the FIFO's slots.
    void DeleteAllFifoInsObject();

    // Clears the thread's program (FIFO, symbols, position, bank mode, copy
    // mode, waits); run flag 1. bTakeExecLock: take the execution lock (a
    // clear from the server) or not (a clear from a handler on the fiber).
    void ClearInsBuffer(int bTakeExecLock);
    // Run flag (RunProcess / StopProcess / error stop).
    void SetRunFlag(int bRun) { m_bRun.store(bRun, std::memory_order_relaxed); }
    int GetRunFlag() const { return m_bRun.load(std::memory_order_relaxed); }
    int GetBusyFlag() const { return m_bBusy.load(std::memory_order_relaxed); }
    CMyCriticalSection& GetExecutionLock() { return m_hExecLock; }
    // Back-jump window (slots kept behind the read pointer) and FIFO pre-allocation.
    void SetBackJmpInsSize(int nWindow);
    int GetBackJmpInsSize();
    void PreAllocateInsFifoSize(unsigned nSlots);
    // Records appended and not fetched.
    int GetRemainInsCount();
    // 1 when no record is unfinished, the FIFO is empty and nothing was fetched since the last finished one.
    int BeInsFinish();
    // Records fetched since the last clear (the running record's index + 1).
    __int64 GetPosition() const { return m_nPosition.load(std::memory_order_relaxed); }
    int GetFifoCapacity();
    int GetBankMode() const { return m_nBankMode.load(std::memory_order_relaxed); }
    int GetLiveRecordCount() const { return m_nLiveRecords.load(std::memory_order_relaxed); }
    // The stored index of a symbol, -1 when not defined.
    __int64 GetSymbolIndex(int nSymID);
    // Statistics of the thread, read by the status display and the
    // resource-shortage report from other threads:
    //   - the average instruction count of the last 10 periods that ended blocked;
    //   - the average time the fiber ran per period, over its last 10 periods (ms);
    //   - the longest period up to a finished record (ms, -1 before any) and
    //     the records run in it;
    //   - the most records waiting at a fetch;
    //   - the longest FIFO expansion (ms, -1 before any) and the slots it made.
    int GetAverageInsPerBlockedPeriod() const { return m_nAverageBlockedIns.load(std::memory_order_relaxed); }
    double GetAverageRunMs() const { return m_fAverageRunMs.load(std::memory_order_relaxed); }
    double GetLongestRunMs() const { return m_fLongestRunMs.load(std::memory_order_relaxed); }
    int GetInsAtLongestRun() const { return m_nInsAtLongestRun.load(std::memory_order_relaxed); }
    int GetLongestFifo() const { return m_nLongestFifo.load(std::memory_order_relaxed); }
    double GetLongestExpandMs() const { return m_fLongestExpandMs.load(std::memory_order_relaxed); }
    int GetLongestExpandSlots() const { return m_nLongestExpandSlots.load(std::memory_order_relaxed); }
    // A property of this thread's pool for an interpolation line (under the pool lock).
    CInterpolationProperty* TakeInterpolationProperty();
    CMyPool<CInterpolationProperty>* GetPropertyPool() { return &m_cPropertyPool; }

    // Device register reads of TILL_READ_DEVICE_REG: forwarded to the process.
    int ReadTargetDeviceReg(int nCanID, int nAddr, int& nValue, int nLen) override;

    // Starts and ends the interpolation workers (thread indexes below 64).
    // A worker the system refuses ends the one started and throws
    // std::system_error with the system's error.
    void StartInterpolationWorkers();
    void EndInterpolationWorkers();

    // The current-execution values, one set for the program: written before
    // every execution; only one fiber runs at a time.
    static int GetCurExecThread();
    static __int64 GetCurExecPosition();
    static CMotionCodeStruct* GetCurExecIns();

    // Sine-wave tables planned (a repeat that hits the cache plans none).
    long long GetSineWavePlanCount() const { return m_nSineWavePlans; }
    // Reports an instruction argument outside its range (code -1, thread -1).
    void ReportArgumentRange(const WCHAR* pInsName, const WCHAR* pArgName, long long nValue, const WCHAR* pRange);

protected:
    void User_InitRun_CMotionInsPocMainThread(void* pParam) override;
    void User_WhileLoop_CMotionInsPocMainThread(void* pParam) override;

private:
    struct SymbolEntry {
        __int64 nIndex;
        __int64 nGeneration;
    };
    struct DelayResourceDataStruct {
        int nDelayCount = 0;
        CMyFifo<double> cFifo;
    };

    void InitHandlerTable();
    // Calls visit(record, where) for each record of GetInsRange's range;
    // the caller holds the FIFO lock.
    template <typename Visit>
    void WalkInsRange(int nBefore, int nAfter, Visit&& visit);
    void DeleteInsRecord(CMotionCodeStruct* pIns);
    // The bookkeeping of a record that leaves the FIFO (live count, its
    // symbol entry), under the FIFO lock; the record itself is not freed.
    void RetireInsRecord(CMotionCodeStruct* pIns);
    using SymbolNode = std::unordered_map<int, SymbolEntry>::node_type;
    // What an append's stores under the FIFO lock leave for the appender to
    // free or report once the lock is given back: the records that left the
    // history, their symbol entries, the repeated symbols (id, first index)
    // and the rings the growth gave up. Reserved before the lock, so the
    // stores only fill it.
    struct CStoreLeftovers {
        std::vector<CMotionCodeStruct*> records;
        std::vector<SymbolNode> symbols;
        std::vector<std::pair<int, __int64>> repeats;
        void* blocks[CInsRingFifo::kBlocksMax] = {};
        int nBlocks = 0;
        void Reserve(size_t n);
    };
    // The FIFO part of an append, under the FIFO lock: grows the ring when
    // needed, stores the record and books a GEN_SYM (into a table entry made
    // before the lock, fresh, when the record defines a symbol). What the
    // store leaves goes to left.
    void StoreAppendedIns(CMotionCodeStruct* pIns, SymbolNode& fresh, CStoreLeftovers& left);
    // Before the FIFO lock: the table entry a GEN_SYM record will take (empty
    // for other records), and room in the symbol table for n more entries,
    // so the stores under the lock allocate nothing.
    SymbolNode MakeSymbolNode(const CMotionCodeStruct* pIns);
    void MakeSymbolRoom(size_t n);
    // Before the FIFO lock: stages the ring blocks that n appends would grow
    // the FIFO into, as the FIFO stands (FifoGrowthBytes, under the lock,
    // lists their sizes; -1 when more than fit). True when staged (or none
    // is needed) by the time it returns.
    bool StageFifoGrowth(int n);
    int FifoGrowthBytes(int n, unsigned* bytes) const;
    // After the FIFO lock: frees, deletes and reports what the stores left.
    void FinishStores(CStoreLeftovers& left);
    // RetireInsRecord, with the record and its symbol entry put in left for
    // FinishStores (freed at once when left has no room reserved for it).
    void RetireInsRecordInto(CMotionCodeStruct* pIns, CStoreLeftovers& left);
    // The part of an append before the FIFO: the append hook and the
    // append-time handlers of the copy and interpolation opcodes (a handler
    // may replace the record: pIns is then the record to store).
    // nAhead: the appends that come before this record's (a flush prepares
    // its whole list before it stores it), for the append hook's count.
    void PrepareAppendedIns(CMotionCodeStruct*& pIns, int nAhead = 0);
    // Its handlers, after the hook.
    void RunAppendHandlers(CMotionCodeStruct*& pIns);
    void YieldToNextFiber();
    bool HandleFiberClosed();
    void RestartPeriod();
    void ReportTimeOut(int nElapsedMs);
    int ReportBankNotSelected(const WCHAR* pInsName, bool bRead);
    int ReportGlobalRange(const WCHAR* pInsName, int nID, bool bRead);
    double PeriodMs();

public:
    // ---- handlers: one per opcode (ZR_INS list); unbuilt families report ----
#define ZR_INS(op, name) int FUN_INS_##name(CMotionCodeStruct*& pIns, int bAppend);
#include "protocol/record/insnames.inc"
#include "protocol/registers.h"
    // The shared empty handler of GEN_SYM and NOP.
    int FUN_INS_EMPTY(CMotionCodeStruct*& pIns, int bAppend);
    // Jumps (instructions/jumpinstructions.cpp).
    int ProcessJMP(int nInsBasis, const WCHAR* pName);
    int ProcessJmpToSym(int nJmpSymID, const WCHAR* pName);

private:
    // Logic over register lists (ANDx_R, ORx_R, XORx_R).
    int RegListLogic(CMotionCodeStruct* pIns, int nKind);
    int RegCompare(CMotionCodeStruct* pIns, const WCHAR* pName, int nKind);
    int RegCompareConst(CMotionCodeStruct* pIns, const WCHAR* pName, int nKind);
    int RegBatch(CMotionCodeStruct* pIns, int nKind);
    int RegShift32(CMotionCodeStruct* pIns, bool bArithmetic, const WCHAR* pName);
    int RegShift48(CMotionCodeStruct* pIns, bool bArithmetic, const WCHAR* pName);
    int RegBit48(CMotionCodeStruct* pIns, int nKind, const WCHAR* pName);
    int TillIo(CMotionCodeStruct* pIns, bool bNeg);
    int TillTime(long long nWaitMs, const WCHAR* pName);
    int ConditionJump(CMotionCodeStruct* pIns, bool bNeg, bool bToSymbol, const WCHAR* pName);
    int NotAvailable(CMotionCodeStruct* pIns);
    // Reports a thread index outside 0..N-1 as an argument error; 0 when refused.
    int CheckTargetThread(const WCHAR* pInsName, const WCHAR* pArgName, int nThread);
    // Reports an output IO id outside 0..8095 as an argument error; 0 when refused.
    int CheckOutIoID(const WCHAR* pInsName, const WCHAR* pArgName, int nID);
    // Reports a CAN device id outside 1..255 as an argument error; 0 when refused.
    int CheckCanID(const WCHAR* pInsName, const WCHAR* pArgName, int nCanID);
    // Reports a device channel outside 0..255 (one byte on the bus) as an
    // argument error; 0 when refused.
    int CheckChannel(const WCHAR* pInsName, int nChannel);
    // Takes the oldest value of a data FIFO: count before the take, value when there was one.
    int GetDataFromFifoProcess(int nResource, int nCountReg, int nDestReg);
    int GetFifoLenProcess(int nResource, int nLengthReg, const WCHAR* pName);
    // Writes the length, then copies up to nMaxCount oldest values to nStartReg... without taking them.
    int PeakFifoDataProcess(int nResource, int nLengthReg, const WCHAR* pName, int nMaxCount, int nStartReg);
    // Takes one record of an input data channel: 1 taken, 0 empty, -1 refused and reported.
    int TakeInputData(int nInputDataID, const WCHAR* pName, double& fValue, double& fGlobal, double& fLocal);
    // The group whose running line holds the axis, -1 for none, -2 when the id was refused.
    int AxisJointInterpolationGroup(int nAxis, const WCHAR* pName);
    // Outline queries: the shape check of a client's matrix, and a matrix the planning library refused.
    int CheckQueryMatrix(const WCHAR* pName, const WCHAR* pArg, int nRows, int nCols, int nValues, int bMainLine);
    int ReportQueryFailure(const WCHAR* pName);
    // TILL_READ_DEVICE_REG: 1 while this thread's read is pending, and the period it gives up at.
    int m_bDeviceRegReadPending = 0;
    long long m_nDeviceRegReadDeadline = -1;
    // ---- single-axis motion and axis queries (instructions/axisinstructions.cpp) ----
    int ReportAxisRange(const WCHAR* pInsName, const WCHAR* pArgName, int nAxis);
    int ReportAxisNotMapped(const WCHAR* pInsName, const WCHAR* pArgName, int nAxis);
    // 1 when the axis is in range and mapped; else reports and gives 0.
    int CheckAxisMapped(const WCHAR* pInsName, const WCHAR* pArgName, int nAxis);
    int ReportTargetRange(const WCHAR* pInsName, int nAxis, int nReg, double fTarget);
    bool AxisBusyWithInterpolation(int nAxis, int bLock);
    int CalAndSetRapidLineMovementParameter(int nAxis, double fStart, double fTarget, const WCHAR* pInsName);
    void ResetParameterMovementData3TimesLine(int nAxis, double* pSection, double fTarget, const WCHAR* pInsName,
                                              int bLock);
    int ImdGoR(int nAxis, int nTargetReg, const WCHAR* pInsName, int bLock);
    int TgoFromRegister(CMotionCodeStruct* pIns);
    int TillStopAnd(CMotionCodeStruct* pIns);
    int CheckAxisZerosTarget(const WCHAR* pInsName, int nAxis, int nReg, double fZeros, bool bRegister);
    int SetAxisZeros(const WCHAR* pInsName, int nAxis, int nReg, double fZeros, bool bRegister);
    int CalNewPositionParameterFromNewScaleAndPos(int nAxis, double fPos, double fScale, const WCHAR* pInsName);
    int GetAxisEndPosAndSetReg(int nAxis, int nDestReg, const WCHAR* pInsName, int bLock);
    int AxisQuery(CMotionCodeStruct* pIns, int nKind);
    int AxisBatch(CMotionCodeStruct* pIns, int nKind);
    int TranslateDevicePos(int nAxis, int nSourceReg, int nTargetReg);
    int m_nTillAxisPauseStep = 0;
    long long m_nSineWavePlans = 0;
    // The last sine wave: "SI2" {frequency, amplitude, start}, "SI1" {rows,
    // sections, 7 x 16 table}; created on first use.
    std::shared_ptr<CHashOpt> m_pSineCache;
    double m_pSineTable[7 * 16] = {};
    int ReportMalformedBlock(CMotionCodeStruct* pIns);

public:
    // ---- interpolation lines (instructions/interpolationinstructions.cpp) ----
    // Copies a planned line into the property (7 doubles per main-line row,
    // 1 + 6 x dimension per outline row; per-section limits dimension x
    // sections, copied unless the planning kind is 2) and publishes it.
    void AppendNewInterpolationLinePar(const double* pMainLine, int nMainCount, const double* pOutLine, int nOutCount,
                                       const double* pSecVel, const double* pSecAcc, const double* pSecJert,
                                       CInterpolationProperty* pProperty);
    // Makes nSerial (>= 0) the serial of the next line this thread fills, as
    // after a run of that many lines.
    void SetNextLineSerialForTest(int nSerial) { m_nInterpolationLineSerial = nSerial; }
    // Position of dimension nIndex at the end of a planned line.
    double CalEndInterpolationPos(CInterpolationProperty* pProperty, int nIndex);
    // 1 when the axis is listed in a running interpolation section and the controller does not count it free.
    int BeAxisBusyInInterpolation(int nAxis, CMyArray<int>* pThreads, int bLock);
    // The last line of this thread continued seamlessly and used the axis.
    int BeLastLineSeamlessAxis(int nAxis);
    void ClearLastSeamLessConnectStatus() { m_bLastLineSeamless = 0; }
    int GetLastLineSeamless() const { return m_bLastLineSeamless; }

    // Asks for a re-plan of a point-list line from the axes' actual
    // positions (the runner refused its start); 1. On the control pass: it
    // writes the start into the room the line's build made for it and
    // wakes the repeat worker, allocating nothing and starting no thread.
    int SetRepeatCalInterpolationLine(CInterpolationProperty* pProperty);
    // Forgets queued and running point-list planning (the thread's
    // instructions are cleared): results that arrive later are dropped.
    void DropInterpolationPlanning();

protected:
    void User_WhileLoop_CInterpolationTranslateThread(void* pParam) override;
    void User_WhileLoop_CRepInterpolationTranslateThread(void* pParam) override;

private:
    // Reports a refused interpolation record (code -1); 0.
    int RefuseInterpolation(const std::u16string& text);
    // Plans a copy of a point list on workspace nWorkspace and, when the
    // line is still wanted (generation unchanged), hands it to the property.
    struct PointListJob;
    void PlanPointList(const PointListJob& job, int nWorkspace);
    CMyCriticalSection m_hTranslateLock;  // translate queue, pending repeat, generation
    // The lines waiting to be planned: a ring whose storage is made outside
    // the translate lock (a clear on the control pass takes it) and the
    // entries moved over under it; a clear empties it without a free.
    std::vector<CInterpolationProperty*> m_cTranslateQueue;
    size_t m_nTranslateHead = 0, m_nTranslateCount = 0;
    void QueueForPlanning(CInterpolationProperty* p);
    // Room in the queue for n more lines, made outside the translate lock.
    void MakePlanningRoom(size_t n);

public:
    // The append-time work of a point-list record in two halves. The first
    // checks the list and builds its run record with a property of this
    // thread's pool, touching no line state of the thread (so another
    // thread may run it ahead of the append): null when refused, with the
    // refusal's text (empty for a malformed block) in refusal, nothing
    // reported. The second, at the append, gives the line its serial and a
    // list of one point its start (the last line's end) and queues it.
    CMotionCodeStruct* BuildPointListLine(CMotionCodeStruct* pIns, std::u16string* refusal);
    void CommitPointListLine(CMotionCodeStruct* run);
    // The same halves for a line the client planned: the first checks the
    // record and builds its run record (its plan copied in) with the line's
    // end point in end (kMaxDimension values); the second gives the line its
    // serial and makes end the thread's last end.
    CMotionCodeStruct* BuildPlannedLine(CMotionCodeStruct* pIns, double* end, std::u16string* refusal);
    void CommitPlannedLine(CMotionCodeStruct* run, const double* end);

private:
    CInterpolationProperty* m_pRepeatProperty = nullptr;
    bool m_bRepeatWaiting = false;  // the repeat worker has not taken m_pRepeatProperty yet
    long long m_nPlanningGeneration = 0;  // raised by every clear of the thread
    // The serial of a new line; moves the counter on (instructions/interpolationinstructions.cpp).
    int TakeLineSerial();
    int m_nInterpolationLineSerial = 0;       // serial of the next line this thread fills, >= 0
    double m_fLastInterpolationEnd[32] = {};  // end point of the last line appended
    int m_bInterpolationWait = 0;             // 1 while a run code has handed (or tried to hand) its line
    int m_bLastLineSeamless = 0;              // the last finished line continues seamlessly
    CMyArray<unsigned char> m_cLastLineAxes;  // one byte per logical axis: axes of the last finished line
    // The start the runner reads from a line and the axes' positions it
    // compares it with, kept from line to line: the run code hands them to
    // the runner on the control pass, which must not allocate. Their room
    // (and the last line's axes') is made when the thread is bound.
    CMyArray<double> m_cLineStart, m_cLineActual;

    // ---- symbol table ----
    CMyCriticalSection m_hSymbolLock;
    std::unordered_map<int, SymbolEntry> m_cSymbolTable;
    __int64 m_nSymbolGeneration = 0;
    // The table a clear on the control pass gave up, for the appender to
    // free (under the symbol lock).
    std::unordered_map<int, SymbolEntry> m_cClearedSymbols;

    // ---- registers ----
    std::unique_ptr<std::atomic<double>[]> m_pLocalRegs;
    std::atomic<int> m_nBankMode{kBankNone};

    InsHandler m_pHandlers[164] = {};

    // ---- period bookkeeping (fiber only) ----
    double m_fPeriodStartMs = 0;
    int m_nInsThisPeriod = 0;
    double m_fLastPeriodMs = 0;
    double m_pRunRing[10] = {};  // the run times of the last 10 periods
    int m_nRunRingCount = 0;
    int m_nRunRingNext = 0;
    std::atomic<double> m_fAverageRunMs{0.0};
    std::atomic<double> m_fLongestExpandMs{-1.0};  // written by the appending thread under the FIFO lock
    std::atomic<int> m_nLongestExpandSlots{0};
    std::atomic<double> m_fLongestRunMs{-1.0};
    std::atomic<int> m_nInsAtLongestRun{0};
    __int64 m_pBlockedRing[10] = {};
    int m_nBlockedRingCount = 0;
    int m_nBlockedRingHead = 0;
    __int64 m_nCumulativeIns = 0;
    std::atomic<int> m_nAverageBlockedIns{0};
    std::atomic<int> m_nLongestFifo{0};

    int m_nThreadIndex = -1;
    int m_bFetch = 1;
    int m_bYield = 0;
    std::atomic<int> m_bFetchedUnfinished{0};
    std::atomic<__int64> m_nPosition{0};
    std::atomic<__int64> m_nAppendCount{0};

    CInsRingFifo m_cInsFifo;  // 8-byte record pointers
    std::atomic<int> m_bShadowMode{0};
    CMyCriticalSection m_hShadowLock;
    std::vector<CMotionCodeStruct*> m_cShadowList;
    // Room for n more records in the shadow list, made outside the shadow lock.
    void MakeShadowRoom(size_t n);
    // A flush takes the shadow list whole (under the shadow lock, handing it
    // this list's room in exchange) and then works on it under its own lock
    // alone, which the control pass never takes, until the stores: the
    // list, the symbol entries made for it and what its stores leave (the
    // records pushed out of the history among it, freed after the FIFO and
    // execution locks) keep their capacity from flush to flush. One flush
    // at a time, so the lists reach the FIFO in the order they were taken.
    CMyCriticalSection m_hShadowFlushLock;
    std::vector<CMotionCodeStruct*> m_cFlushList;
    CStoreLeftovers m_cShadowLeftovers;
    std::vector<SymbolNode> m_cShadowSymbols;
    CMotionCodeStruct* m_pCurIns = nullptr;
    std::atomic<int> m_nLiveRecords{0};
    std::atomic<int> m_bRun{1};
    std::atomic<int> m_bBusy{0};
    CMyCriticalSection m_hFifoLock;
    CMyCriticalSection m_hExecLock;

    int m_nCopyTargetExec = -1, m_nCopyNestExec = 0;
    std::atomic<int> m_nCopyTargetAppend{-1};
    int m_nCopyNestAppend = 0;
    // The copies of a copy section's records, made by the appender (before
    // the locks the control pass takes) in the order of their records, for
    // the pass to hand to the section's target instead of making them: a
    // ring of entries whose storage is made outside the copy lock and the
    // entries moved over under it. With each copy the appender makes what
    // the target's store of it needs (a GEN_SYM's table entry; room in the
    // target's table and the blocks its ring grows into, staged there), so
    // the pass only stores. The pass takes its record's entry when it is
    // found with the record's opcode and length, and copies the record's
    // block into it (a GEN_SYM's block has changed at its store); otherwise
    // it makes the copy itself. A taken entry, and the entries before it
    // (records that did not run: a section jumped over), stay in the ring as
    // retired: they hold what is to be freed (a copy that was not taken, the
    // record and table entry the target's store pushed out of its history,
    // a table entry not used), and the appender frees them at its next
    // append; a clear frees what is left.
    struct CopyClone {
        const CMotionCodeStruct* pSource = nullptr;
        CMotionCodeStruct* pClone = nullptr;  // retired: a record to free
        CMotionCodeStruct* pLine = nullptr;   // a point list's run record, built for the target; retired: a record to free
        double fLineEnd[CInterpolationProperty::kMaxDimension] = {};  // a client-planned line's end point
        std::u16string sRefusal;  // a point list's or a client-planned line's refusal, when its check refused it
        int nOpcode = -1, nLength = 0;        // the record's when it was copied
        SymbolNode node;                      // the target's table entry for a GEN_SYM
        SymbolNode pushed;                    // retired: the entry the store pushed out
    };
    CMyCriticalSection m_hCopyCloneLock;
    std::vector<CopyClone> m_cCopyClones;
    size_t m_nCopyCloneHead = 0;     // the oldest entry not taken
    size_t m_nCopyCloneCount = 0;    // entries not taken
    size_t m_nCopyCloneRetired = 0;  // retired entries, just before the head
    // The newest retired entry waits for what its store leaves (the pass is
    // storing it); a clear's drop raises the epoch, so a store that finds
    // it changed frees what it left itself.
    bool m_bCopyCloneInStore = false;
    long long m_nCopyCloneEpoch = 0;
    std::atomic<int> m_bCopyRetired{0};  // retired entries, blocks or a table wait to be freed
    // The ring blocks the target's growths gave up, freed by the appender too.
    void* m_pRetiredBlocks[CInsRingFifo::kBlocksMax] = {};
    int m_nRetiredBlocks = 0;
    // What one store into the target leaves (the pass's, room made by the appender).
    CStoreLeftovers m_cCopyLeftovers;
    // The pass's: the end point of the client-planned line it hands over,
    // and the refusal of the line it hands over refused (swapped with the
    // entry's, so the text left here goes back to the ring with the next).
    double m_fCopyLineEnd[CInterpolationProperty::kMaxDimension] = {};
    std::u16string m_sCopyRefusal;
    void PrepareCopyClone(const CMotionCodeStruct* pIns);
    // On the pass: the entry of pIns taken (its copy, run record and table
    // entry moved into clone, line and node, its end point and refusal into
    // m_fCopyLineEnd and m_sCopyRefusal; false when there is none).
    // epoch: the drop epoch then.
    bool TakeCopyClone(const CMotionCodeStruct* pIns, CMotionCodeStruct*& clone, CMotionCodeStruct*& line,
                       SymbolNode& node, long long& epoch);
    // On the pass, after the store: what it left (left, line, node) goes
    // into the taken entry for the appender to free.
    void RetireCopyLeftovers(CStoreLeftovers& left, CMotionCodeStruct*& line, SymbolNode& node, long long epoch);
    // On the appending thread: frees the retired entries and blocks, and
    // the symbol table a clear on the pass gave up.
    void FreeRetiredCopies();
    // A clear on the pass: every entry not taken retires, for the appender to free.
    void RetireCopyClones();

public:
    // Frees the copies of copy sections and what their stores left (a clear;
    // the process before it deletes the threads, as the records left may
    // belong to another thread's pool).
    void DropCopyClones();
    // The append of a record a copy section's run hands over (on the control
    // pass): as AppendMotionCode, with what the store needs made before by
    // the section's appender (fresh: the table entry of a GEN_SYM; the table
    // room and the ring blocks staged here; line: a point list's run record,
    // built by BuildPointListLine, or a client-planned line's, built by
    // BuildPlannedLine with its end point in lineEnd; refusal: the text of
    // their refusal when they refused it, reported here). What the store
    // leaves goes to left, and what it did not use stays in fresh and line
    // (line: or the record its run record replaced), for the caller to hand back.
    void AppendCopiedIns(CMotionCodeStruct* pIns, CMotionCodeStruct*& line, const double* lineEnd,
                         const std::u16string& refusal, SymbolNode& fresh, CStoreLeftovers& left);

private:

    int m_nBackJmpWindow = 0;
    void* m_pSpareFifoBuffer = nullptr;
    unsigned m_nSpareFifoBytes = 0;
    int m_nSpareFifoSlots = 0;

    CMyPool<CInterpolationProperty> m_cPropertyPool;

    // ---- family state ----
    __int64 m_nWaitDeadline = -1;  // timed waits
    int m_bSymbolWait = 0;         // symbol jumps
    double m_fSymbolWaitStartMs = 0;
    std::unordered_map<int, DelayResourceDataStruct> m_cDelayLines;

    // ---- process links ----
    CMotionCodeProcess* m_pProcess = nullptr;
    ICMotionCodeProcess* m_pInterface = nullptr;
    ICMotionAxisRunThread* m_pAxisRun = nullptr;
    CInIOReceiverMap* m_pInIO = nullptr;
    COutIOSenderMap* m_pOutIO = nullptr;
    CMotionInsThreadEvent* m_pGlobalRegs = nullptr;
    CEngineClock* m_pClock = nullptr;
    int m_bWorkersStarted = 0;
};
