// One controller thread; see motioncodeprocessinsprocthread.h.
#include "pulsehost/engine/process/motioncodeprocessinsprocthread.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <system_error>

#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "platform/win/wprintf.h"
#include "pulsehost/engine/process/engineclock.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "pulsehost/engine/process/motioncodeprocess.h"
#include "protocol/record/insblocks.h"

namespace {
// The current-execution values of the program (one fiber runs at a time;
// atomics only so that readers on other threads see whole values).
std::atomic<int> g_nCurExecThread{-1};
std::atomic<__int64> g_nCurExecPosition{0};
std::atomic<CMotionCodeStruct*> g_pCurExecIns{nullptr};
// The report of a symbol defined a second time, written into room of its
// own (a store on the control pass reports it, calling no allocator): the
// text of "执行 GEN_SYM 错误, 参数 nSymID = %d 已经在指令位置 %lld 定义过 ,
// 不能在两个位置使用相同的符号ID定义".
class CRepeatedSymbolText {
public:
    CRepeatedSymbolText(int nSymbol, long long nPosition) {
        Put(kHead);
        Put(nSymbol);
        Put(kMiddle);
        Put(nPosition);
        Put(kTail);
        *m_pEnd = 0;
    }
    const WCHAR* c_str() const { return m_pText; }

private:
    static constexpr WCHAR kHead[] = u"执行 GEN_SYM 错误, 参数 nSymID = ";
    static constexpr WCHAR kMiddle[] = u" 已经在指令位置 ";
    static constexpr WCHAR kTail[] = u" 定义过 , 不能在两个位置使用相同的符号ID定义";
    static constexpr size_t kDigitsMax = 20;  // a long long's, with its sign
    void Put(const WCHAR* p) {
        while (*p) *m_pEnd++ = *p++;
    }
    void Put(long long v) {
        WCHAR digits[kDigitsMax];
        int n = 0;
        unsigned long long rest = v < 0 ? 0 - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        do {
            digits[n++] = static_cast<WCHAR>(u'0' + rest % 10);
            rest /= 10;
        } while (rest != 0);
        if (v < 0) *m_pEnd++ = u'-';
        while (n > 0) *m_pEnd++ = digits[--n];
    }
    WCHAR m_pText[std::size(kHead) + std::size(kMiddle) + std::size(kTail) + 2 * kDigitsMax];
    WCHAR* m_pEnd = m_pText;
};
}  // namespace

int CMotionCodeProcessInsProcThread::GetCurExecThread() { return g_nCurExecThread.load(std::memory_order_relaxed); }
__int64 CMotionCodeProcessInsProcThread::GetCurExecPosition() {
    return g_nCurExecPosition.load(std::memory_order_relaxed);
}
CMotionCodeStruct* CMotionCodeProcessInsProcThread::GetCurExecIns() {
    return g_pCurExecIns.load(std::memory_order_relaxed);
}

namespace {
std::atomic<void (*)()> g_pConstructionHook{nullptr};  // see SetConstructionHookForTest
}  // namespace

void CMotionCodeProcessInsProcThread::SetConstructionHookForTest(void (*hook)()) { g_pConstructionHook.store(hook); }

CMotionCodeProcessInsProcThread::CMotionCodeProcessInsProcThread()
    : m_pLocalRegs(new std::atomic<double>[kLocalRegCount]) {
    if (void (*hook)() = g_pConstructionHook.load()) hook();
    for (int i = 0; i < kLocalRegCount; ++i) m_pLocalRegs[i].store(0.0, std::memory_order_relaxed);
    // The slot count is valid: only a ring the system refused its memory fails.
    if (m_cInsFifo.CreateFifo(sizeof(CMotionCodeStruct*), kInitialFifoSlots) != 1) throw std::bad_alloc();
    InitHandlerTable();
    // One store into a copy section's target leaves at most one record and one table entry.
    m_cCopyLeftovers.Reserve(1);
    // From here this destructor releases the bases.
    MarkFiberOwnerBuilt();
    MarkTranslateOwnerBuilt();
    MarkRepeatOwnerBuilt();
}

CMotionCodeProcessInsProcThread::~CMotionCodeProcessInsProcThread() {
    // A read of a silent device is still retrying: end it while this object can answer.
    EndReadDeviceRegThread();
    CRepInterpolationTranslateThread::ReleaseSubClass_CBaseBindThread();
    CInterpolationTranslateThread::ReleaseSubClass_CBaseBindThread();
    static_cast<CMotionInsPocMainThread*>(this)->ReleaseSubClass_CBaseBindFiber();
    DeleteAllFifoInsObject();
    DropCopyClones();
    {
        CAutoLock<CMyCriticalSection> guard(&m_hShadowLock);
        for (CMotionCodeStruct* pIns : m_cShadowList) delete pIns;
        m_cShadowList.clear();
    }
    std::free(m_pSpareFifoBuffer);
}

void CMotionCodeProcessInsProcThread::InitHandlerTable() {
#define ZR_INS(op, name) m_pHandlers[op] = &CMotionCodeProcessInsProcThread::FUN_INS_##name;
#include "protocol/record/insnames.inc"
#include "protocol/registers.h"
    // GEN_SYM and NOP share the empty handler; TILLSTOP and TILL_MUTIAXIS_STOP one handler.
    m_pHandlers[OP_GEN_SYM] = &CMotionCodeProcessInsProcThread::FUN_INS_EMPTY;
    m_pHandlers[OP_NOP] = &CMotionCodeProcessInsProcThread::FUN_INS_EMPTY;
    m_pHandlers[OP_TILL_MUTIAXIS_STOP] = m_pHandlers[OP_TILLSTOP];
    for (int op = 0; op < OP_INS_COUNT; ++op)
        MY_ASSERT(m_pHandlers[op] != nullptr, AFormat("opcode %d has no handler", op).c_str());
}

CMotionCodeProcessInsProcThread::InsHandler CMotionCodeProcessInsProcThread::GetInsHandler(int nOpcode) const {
    MY_ASSERT(nOpcode >= 0 && nOpcode < OP_INS_COUNT);
    return m_pHandlers[nOpcode];
}

void CMotionCodeProcessInsProcThread::BindProcess(CMotionCodeProcess* pProcess, ICMotionCodeProcess* pInterface,
                                                  ICMotionAxisRunThread* pAxis, CInIOReceiverMap* pInIO,
                                                  COutIOSenderMap* pOutIO, CMotionInsThreadEvent* pGlobalRegs,
                                                  CEngineClock* pClock, int nThreadIndex) {
    m_pProcess = pProcess;
    m_pInterface = pInterface;
    m_pAxisRun = pAxis;
    m_pInIO = pInIO;
    m_pOutIO = pOutIO;
    m_pGlobalRegs = pGlobalRegs;
    m_pClock = pClock;
    m_nThreadIndex = nThreadIndex;
    m_cLastLineAxes.ExpandMem(GetEngineConfig().nLogicalAxisCount);
    m_cLineStart.ExpandMem(CInterpolationProperty::kMaxDimension);
    m_cLineActual.ExpandMem(CInterpolationProperty::kMaxDimension);
}

void CMotionCodeProcessInsProcThread::StartInterpolationWorkers() {
    int error = 0;
    if (!CInterpolationTranslateThread::TryBeginThread(nullptr, 1, 1, 2000000, nullptr, &error))
        throw std::system_error(error, std::generic_category(), "the interpolation translate thread");
    if (!CRepInterpolationTranslateThread::TryBeginThread(nullptr, 1, 1, 3000000, nullptr, &error)) {
        CInterpolationTranslateThread::EndThread(1, 1);
        throw std::system_error(error, std::generic_category(), "the interpolation repeat thread");
    }
    m_bWorkersStarted = 1;
}

void CMotionCodeProcessInsProcThread::EndInterpolationWorkers() {
    if (!m_bWorkersStarted) return;
    CInterpolationTranslateThread::EndThread(1, 1);
    CRepInterpolationTranslateThread::EndThread(1, 1);
    m_bWorkersStarted = 0;
}

int CMotionCodeProcessInsProcThread::ReadTargetDeviceReg(int nCanID, int nAddr, int& nValue, int nLen) {
    nValue = 0;
    return m_pInterface->ReadTargetReg(nCanID, nAddr, &nValue, nLen);
}

CInterpolationProperty* CMotionCodeProcessInsProcThread::TakeInterpolationProperty() {
    CInterpolationProperty* p = m_cPropertyPool.GetPoolData();
    p->Reset();
    return p;
}

// ---- the run protocol ----

double CMotionCodeProcessInsProcThread::PeriodMs() { return m_pClock->GetTimeMs() - m_fPeriodStartMs; }

void CMotionCodeProcessInsProcThread::RestartPeriod() {
    m_fPeriodStartMs = m_pClock->GetTimeMs();
    m_nInsThisPeriod = 0;
}

void CMotionCodeProcessInsProcThread::YieldToNextFiber() {
    m_fLastPeriodMs = PeriodMs();
    // The average run time per period, over the last 10 periods.
    m_pRunRing[m_nRunRingNext] = m_fLastPeriodMs;
    m_nRunRingNext = (m_nRunRingNext + 1) % 10;
    if (m_nRunRingCount < 10) ++m_nRunRingCount;
    double sum = 0;
    for (int i = 0; i < m_nRunRingCount; ++i) sum += m_pRunRing[i];
    m_fAverageRunMs.store(sum / m_nRunRingCount, std::memory_order_relaxed);
    static_cast<CMotionInsPocMainThread*>(this)->SwitchToTargetFiber(m_nThreadIndex + 2, 0);
}

bool CMotionCodeProcessInsProcThread::HandleFiberClosed() {
    auto* fiber = static_cast<CMotionInsPocMainThread*>(this);
    if (!fiber->beFiberClose()) return false;
    m_pInterface->CheckInsFiberSetExitNextFiber(fiber->SetNextSwitchFiberAfterFIberExit(m_nThreadIndex + 2, 1));
    return true;
}

void CMotionCodeProcessInsProcThread::User_InitRun_CMotionInsPocMainThread(void*) {
    m_bFetch = 1;
    m_bYield = 0;
    m_bFetchedUnfinished = 0;
    m_nPosition = 0;
    m_nAppendCount = 0;
    m_pCurIns = nullptr;
    const int fiber = static_cast<CMotionInsPocMainThread*>(this)->GetCurRunningFiberIndex();
    MY_ASSERT(fiber == m_nThreadIndex + 1,
              AFormat("controller thread %d runs on fiber %d", m_nThreadIndex, fiber).c_str());
    RestartPeriod();
}

void CMotionCodeProcessInsProcThread::User_WhileLoop_CMotionInsPocMainThread(void*) {
    m_hExecLock.Lock();
    if (!GetRunFlag()) {
        // Stopped: yield for this period. The lock is released before the
        // yield rather than held across it, so that a clear or a waited stop
        // from a server thread completes while the fiber is away instead of
        // racing the next step for the lock.
        m_hExecLock.Unlock();
        YieldToNextFiber();
        if (!HandleFiberClosed()) RestartPeriod();
        return;
    }
    m_bBusy.store(1, std::memory_order_relaxed);
    if (m_bFetch) {
        m_pCurIns = nullptr;
        CAutoLock<CMyCriticalSection> fifo(&m_hFifoLock);
        // Counted once: nothing else moves the FIFO while its lock is held.
        const int waiting = m_cInsFifo.GetFifoLen();
        if (waiting > 0) m_bFetchedUnfinished = 1;
        CMotionCodeStruct* next = nullptr;
        if (m_cInsFifo.GetData(&next)) {
            m_pCurIns = next;
            m_nPosition.fetch_add(1, std::memory_order_relaxed);
            // The peak count of records waiting behind the one taken, read
            // under the lock that appends (and the FIFO's growth) take.
            const int len = waiting - 1;
            if (len > m_nLongestFifo.load(std::memory_order_relaxed))
                m_nLongestFifo.store(len, std::memory_order_relaxed);
        } else {
            m_bYield = 1;
        }
    }
    if (m_bYield) {
        m_hExecLock.Unlock();
        YieldToNextFiber();
        if (HandleFiberClosed()) {
            m_bBusy.store(0, std::memory_order_relaxed);
            return;
        }
        m_hExecLock.Lock();
        RestartPeriod();
    }
    if (!m_pCurIns) {
        m_hExecLock.Unlock();
        m_bBusy.store(0, std::memory_order_relaxed);
        return;
    }
    CMotionCodeStruct* ins = m_pCurIns;
    g_nCurExecThread.store(m_nThreadIndex, std::memory_order_relaxed);
    g_nCurExecPosition.store(GetPosition(), std::memory_order_relaxed);
    g_pCurExecIns.store(ins, std::memory_order_relaxed);
    const int result = ProcessMotionIns(ins);
    ++m_nInsThisPeriod;
    ins->CountExecution();
    if (result) {
        m_bFetch = 1;
        m_bYield = 0;
        m_bFetchedUnfinished = 0;
        const double elapsed = PeriodMs();
        if (elapsed > m_fLongestRunMs.load(std::memory_order_relaxed)) {
            m_nInsAtLongestRun.store(m_nInsThisPeriod, std::memory_order_relaxed);
            m_fLongestRunMs.store(elapsed, std::memory_order_relaxed);
        }
        if (static_cast<long long>(elapsed) > 100) ReportTimeOut(static_cast<int>(elapsed));
    } else {
        m_nCumulativeIns += m_nInsThisPeriod;
        if (m_nBlockedRingCount == 10) {
            const __int64 oldest = m_pBlockedRing[m_nBlockedRingHead];
            m_nAverageBlockedIns.store(static_cast<int>(m_nCumulativeIns - oldest) / 10, std::memory_order_relaxed);
            m_nBlockedRingHead = (m_nBlockedRingHead + 1) % 10;
            --m_nBlockedRingCount;
        }
        MY_ASSERT(m_nBlockedRingCount < 10, "blocked-period ring overflow");
        m_pBlockedRing[(m_nBlockedRingHead + m_nBlockedRingCount) % 10] = m_nCumulativeIns;
        ++m_nBlockedRingCount;
        m_bFetch = 0;
        m_bYield = 1;
    }
    m_bBusy.store(0, std::memory_order_relaxed);
    m_hExecLock.Unlock();
}

void CMotionCodeProcessInsProcThread::ReportTimeOut(int nElapsedMs) {
    std::u16string text = WFormat(u"控制器第%d条线程执行超时，该线程已经执行超过 %dms（%d ms)，执行了 %d 条指令", m_nThreadIndex,
                                  100, nElapsedMs, m_nInsThisPeriod);
    if (m_pClock->GetSwapSize() != 0) text += u", 当前开启虚拟内存,请关闭虚拟内存以保证实时性";
    if (m_pClock->BeHyperThreading()) text += u", 当前CPU开启了超线程,请关闭超线程以保证实时性";
    text += u"，请查看该线程，以确保指令执行正确，或者减少该线程指令数目";
    m_pInterface->ReportErrorMsg(text.c_str(), -1, -1, 0);
}

int CMotionCodeProcessInsProcThread::ProcessMotionIns(CMotionCodeStruct* pIns) {
    const int op = pIns->m_nInsType;
    MY_ASSERT(static_cast<unsigned>(op) < OP_INS_COUNT, AFormat("opcode %d outside 0..163", op).c_str());
    const __int64 position = GetPosition();
    m_pInterface->OnInsExecuteBegin(m_nThreadIndex, position, pIns);
    int result = 1;
    if (op == OP_END_COPY_INS) result = (this->*m_pHandlers[op])(pIns, 0);
    // A section begun inside another runs (and is refused) instead of being copied.
    if (op == OP_BEGIN_COPY_INS && m_nCopyTargetExec != -1) {
        result = (this->*m_pHandlers[op])(pIns, 0);
        if (m_pInterface->BeControlerError()) result = 0;
        m_pInterface->OnInsExecuteEnd(m_nThreadIndex, position, pIns, result);
        return result;
    }
    if (m_nCopyTargetExec == -1) {
        if (op != OP_END_COPY_INS) {
            result = (this->*m_pHandlers[op])(pIns, 0);
            if (m_pInterface->BeControlerError()) result = 0;
        }
        m_pInterface->OnInsExecuteEnd(m_nThreadIndex, position, pIns, result);
        return result;
    }
    MY_ASSERT(m_nCopyTargetExec >= 0 && m_nCopyTargetExec < GetEngineConfig().nThreadCount,
              AFormat("copy target %d outside the threads", m_nCopyTargetExec).c_str());
    // The copy, and what the target's store of it needs, were made at
    // append time; the copy is made here only when it was not.
    CMotionCodeStruct *clone = nullptr, *line = nullptr;
    SymbolNode node;
    long long epoch = 0;
    const bool taken = TakeCopyClone(pIns, clone, line, node, epoch);
    if (!taken) {
        clone = new CMotionCodeStruct;
        clone->CloneMotionCode(pIns);
        m_sCopyRefusal.clear();
    }
    m_pInterface->GetOtherThreadObject(m_nCopyTargetExec)
        ->AppendCopiedIns(clone, line, m_fCopyLineEnd, m_sCopyRefusal, node, m_cCopyLeftovers);
    if (taken)
        RetireCopyLeftovers(m_cCopyLeftovers, line, node, epoch);
    else
        FinishStores(m_cCopyLeftovers);
    m_pInterface->OnInsCopyToThread(m_nThreadIndex, m_nCopyTargetExec, pIns);
    m_pInterface->OnInsExecuteEnd(m_nThreadIndex, position, pIns, 1);
    return 1;
}

// ---- appending ----

int CMotionCodeProcessInsProcThread::AppendMotionCode(CMotionCodeStruct* pIns) {
    MY_ASSERT(pIns && pIns->m_nInsType != -1, "a record without an opcode cannot be appended");
    if (m_bShadowMode.load(std::memory_order_relaxed)) {
        // The list grows outside the shadow lock, which the control pass
        // takes when it copies a section into this thread.
        for (;;) {
            {
                CAutoLock<CMyCriticalSection> guard(&m_hShadowLock);
                if (m_cShadowList.size() < m_cShadowList.capacity()) {
                    m_cShadowList.push_back(pIns);
                    return 1;
                }
            }
            MakeShadowRoom(1);
        }
    }
    AppendOneIns(pIns);
    return 1;
}

void CMotionCodeProcessInsProcThread::MakeShadowRoom(size_t n) {
    for (;;) {
        size_t want = 0;
        {
            CAutoLock<CMyCriticalSection> guard(&m_hShadowLock);
            const size_t size = m_cShadowList.size(), capacity = m_cShadowList.capacity();
            if (capacity - size >= n) return;
            want = std::max<size_t>({64, 2 * capacity, size + n});
        }
        // A larger list, made outside the lock; the records move over under it.
        std::vector<CMotionCodeStruct*> larger;
        larger.reserve(want);
        {
            CAutoLock<CMyCriticalSection> guard(&m_hShadowLock);
            if (m_cShadowList.capacity() < want) {
                larger.assign(m_cShadowList.begin(), m_cShadowList.end());
                m_cShadowList.swap(larger);
            }
        }
        // larger now holds the old list, freed here.
    }
}

void CMotionCodeProcessInsProcThread::AppendOneIns(CMotionCodeStruct* pIns) {
    // Each appending thread's leftovers, reserved once and reused: an append
    // allocates nothing for them once they have their room.
    static thread_local CStoreLeftovers left;
    left.Reserve(1);
    FreeRetiredCopies();
    PrepareAppendedIns(pIns);
    SymbolNode fresh = MakeSymbolNode(pIns);
    if (fresh) MakeSymbolRoom(1);
    StageFifoGrowth(1);
    CAutoLock<CMyCriticalSection> fifo(&m_hFifoLock);
    StoreAppendedIns(pIns, fresh, left);
    fifo.Unlock();
    m_nLiveRecords.fetch_add(1, std::memory_order_relaxed);
    FinishStores(left);
}

void CMotionCodeProcessInsProcThread::AppendCopiedIns(CMotionCodeStruct* pIns, CMotionCodeStruct*& line,
                                                      const double* lineEnd, const std::u16string& refusal,
                                                      SymbolNode& fresh, CStoreLeftovers& left) {
    MY_ASSERT(pIns && pIns->m_nInsType != -1, "a record without an opcode cannot be appended");
    if (m_bShadowMode.load(std::memory_order_relaxed)) {
        // Into the room the section's appender made.
        CAutoLock<CMyCriticalSection> guard(&m_hShadowLock);
        m_cShadowList.push_back(pIns);
        return;
    }
    // A point list's or a client-planned line's run record was built
    // before; only its commit is left. One its check refused is reported
    // with the text the check made, and stays as it was. The other
    // append-time handlers (this thread's own copy section, an
    // interpolation pre-code not checked) still run here.
    m_pInterface->OnInsAppend(m_nThreadIndex, m_nAppendCount.load(std::memory_order_relaxed), pIns);
    const int op = pIns->m_nInsType;
    const bool checked = (op == OP_TILL_INTERPOLATION_S || op == OP_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END) &&
                         !m_pInterface->BeControlerError() && m_nCopyTargetAppend == -1;
    if (checked && line) {
        if (op == OP_TILL_INTERPOLATION_S)
            CommitPointListLine(line);
        else
            CommitPlannedLine(line, lineEnd);
        std::swap(pIns, line);
    } else if (checked && !refusal.empty()) {
        RefuseInterpolation(refusal);
    } else if (!m_pInterface->BeControlerError()) {
        RunAppendHandlers(pIns);
    }
    CAutoLock<CMyCriticalSection> fifo(&m_hFifoLock);
    StoreAppendedIns(pIns, fresh, left);
    fifo.Unlock();
    m_nLiveRecords.fetch_add(1, std::memory_order_relaxed);
}

void CMotionCodeProcessInsProcThread::CStoreLeftovers::Reserve(size_t n) {
    if (records.capacity() < n) records.reserve(n);
    if (symbols.capacity() < n) symbols.reserve(n);
    if (repeats.capacity() < n) repeats.reserve(n);
}

void CMotionCodeProcessInsProcThread::FinishStores(CStoreLeftovers& left) {
    for (CMotionCodeStruct* old : left.records) delete old;
    left.records.clear();
    left.symbols.clear();
    for (int i = 0; i < left.nBlocks; ++i) std::free(left.blocks[i]);
    left.nBlocks = 0;
    // Taken out before they are reported, as a report may lead to another
    // append on this thread, into a batch of fixed room: the pass reports
    // the repeat a copy's store found here too (a store finds one at most).
    while (!left.repeats.empty()) {
        constexpr size_t kBatch = 16;
        std::pair<int, __int64> batch[kBatch];
        const size_t n = std::min(kBatch, left.repeats.size());
        std::copy(left.repeats.begin(), left.repeats.begin() + static_cast<std::ptrdiff_t>(n), batch);
        left.repeats.erase(left.repeats.begin(), left.repeats.begin() + static_cast<std::ptrdiff_t>(n));
        for (size_t i = 0; i < n; ++i) {
            const CRepeatedSymbolText text(batch[i].first, batch[i].second);
            m_pInterface->ReportErrorMsg(text.c_str(), -1, -1, 0);
        }
    }
}

namespace {
bool DefinesSymbol(const CMotionCodeStruct* pIns) { return pIns->m_nInsType == OP_GEN_SYM && pIns->m_nInsDataLen == 16; }
}  // namespace

CMotionCodeProcessInsProcThread::SymbolNode CMotionCodeProcessInsProcThread::MakeSymbolNode(
    const CMotionCodeStruct* pIns) {
    if (!DefinesSymbol(pIns)) return SymbolNode();
    std::unordered_map<int, SymbolEntry> one;
    one.emplace(ReadInsValue<int>(pIns->m_pInsData, 0), SymbolEntry{0, 0});
    return one.extract(one.begin());
}

void CMotionCodeProcessInsProcThread::MakeSymbolRoom(size_t n) {
    // A table of one bucket (never grown) grows at its first entry.
    auto fits = [this, n] {
        return m_cSymbolTable.bucket_count() > 1 &&
               static_cast<double>(m_cSymbolTable.size() + n) <=
               static_cast<double>(m_cSymbolTable.bucket_count()) * m_cSymbolTable.max_load_factor();
    };
    size_t want = 0;
    {
        CAutoLock<CMyCriticalSection> symbols(&m_hSymbolLock);
        if (fits()) return;
        want = 2 * (m_cSymbolTable.size() + n);
    }
    // A larger table is made outside the lock and takes the entries over
    // under it: moving a node into a table with room allocates nothing.
    std::unordered_map<int, SymbolEntry> larger;
    larger.reserve(want);
    {
        CAutoLock<CMyCriticalSection> symbols(&m_hSymbolLock);
        if (fits() || larger.bucket_count() < m_cSymbolTable.bucket_count()) return;
        while (!m_cSymbolTable.empty()) larger.insert(m_cSymbolTable.extract(m_cSymbolTable.begin()));
        m_cSymbolTable.swap(larger);
    }
    // larger now holds the old, empty table, freed here.
}

int CMotionCodeProcessInsProcThread::FifoGrowthBytes(int n, unsigned* bytes) const {
    // The rules of StoreAppendedIns, applied to n stores in a row.
    long long slots = m_cInsFifo.GetAllFifoLen();
    long long len = m_cInsFifo.GetFifoLen();
    long long spare = m_pSpareFifoBuffer ? m_nSpareFifoSlots : 0;
    int count = 0;
    for (long long i = 0; i < n;) {
        if (slots < spare) {
            slots = spare;
            spare = 0;
        }
        // The stores before the window rule grows the ring go in one step.
        const long long free = slots - 1 - m_nBackJmpWindow - len;
        if (free > 0) {
            const long long k = std::min<long long>(free, n - i);
            len += k;
            i += k;
            continue;
        }
        slots = 2 * slots + m_nBackJmpWindow;
        if (count == CInsRingFifo::kBlocksMax || slots > 0x7FFFFFFF) return -1;
        bytes[count++] = m_cInsFifo.GetFifiBufferSizeWithFifoLen(static_cast<unsigned>(slots));
        ++len;
        ++i;
    }
    return count;
}

bool CMotionCodeProcessInsProcThread::StageFifoGrowth(int n) {
    // Two rounds: the FIFO may change between the look and the staging (a
    // read, a clear, a back jump); the store then grows as it finds it. The
    // blocks staged for sizes still wanted stay; the others are freed.
    for (int round = 0; round < 2; ++round) {
        unsigned need[CInsRingFifo::kBlocksMax];
        unsigned missing[CInsRingFifo::kBlocksMax];
        void* stale[CInsRingFifo::kBlocksMax];
        int nStale = 0, nMissing = 0;
        {
            CAutoLock<CMyCriticalSection> fifo(&m_hFifoLock);
            const int count = FifoGrowthBytes(n, need);
            if (count < 0) return false;
            nStale = m_cInsFifo.TakeStagedBlocksOtherThan(need, count, stale);
            for (int i = 0; i < count; ++i)
                if (!m_cInsFifo.HasStagedBlock(need[i])) missing[nMissing++] = need[i];
        }
        for (int i = 0; i < nStale; ++i) std::free(stale[i]);
        if (nMissing == 0) return true;
        void* made[CInsRingFifo::kBlocksMax];
        int nMade = 0;
        for (; nMade < nMissing; ++nMade) {
            made[nMade] = CFifo::AllocateFifoBuffer(missing[nMade]);
            if (!made[nMade]) break;  // the store's own allocation reports it
        }
        void* extra[CInsRingFifo::kBlocksMax];
        int nExtra = 0;
        {
            CAutoLock<CMyCriticalSection> fifo(&m_hFifoLock);
            for (int i = 0; i < nMade; ++i)
                if (m_cInsFifo.HasStagedBlock(missing[i]) || !m_cInsFifo.StageBlock(made[i], missing[i]))
                    extra[nExtra++] = made[i];
        }
        for (int i = 0; i < nExtra; ++i) std::free(extra[i]);
        if (nMade < nMissing) return false;
    }
    return false;
}

void CMotionCodeProcessInsProcThread::PrepareAppendedIns(CMotionCodeStruct*& pIns, int nAhead) {
    m_pInterface->OnInsAppend(m_nThreadIndex, m_nAppendCount.load(std::memory_order_relaxed) + nAhead, pIns);
    if (m_pInterface->BeControlerError()) return;
    RunAppendHandlers(pIns);
}

void CMotionCodeProcessInsProcThread::RunAppendHandlers(CMotionCodeStruct*& pIns) {
    const int op = pIns->m_nInsType;
    if (op == OP_BEGIN_COPY_INS || op == OP_END_COPY_INS)
        (this->*m_pHandlers[op])(pIns, 1);
    else if (m_nCopyTargetAppend != -1)
        // A record of a copy section: the pass copies it to the target.
        PrepareCopyClone(pIns);
    else if (op == OP_TILL_INTERPOLATION_S || op == OP_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END)
        (this->*m_pHandlers[op])(pIns, 1);
}

void CMotionCodeProcessInsProcThread::PrepareCopyClone(const CMotionCodeStruct* pIns) {
    CopyClone entry;
    entry.pSource = pIns;
    entry.pClone = new CMotionCodeStruct;
    entry.pClone->CloneMotionCode(pIns);
    entry.nOpcode = pIns->m_nInsType;
    entry.nLength = pIns->m_nInsDataLen;
    entry.node = MakeSymbolNode(pIns);
    const bool symbol = static_cast<bool>(entry.node);
    CMotionCodeProcessInsProcThread* target = m_pInterface->GetOtherThreadObject(m_nCopyTargetAppend);
    // A point list's line is built for the target now, or the text of its
    // refusal made for the target's append to report. So is a
    // client-planned line's, its end point kept for the commit.
    if (entry.nOpcode == OP_TILL_INTERPOLATION_S && !m_pInterface->BeControlerError())
        entry.pLine = target->BuildPointListLine(entry.pClone, &entry.sRefusal);
    else if (entry.nOpcode == OP_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END && !m_pInterface->BeControlerError())
        entry.pLine = target->BuildPlannedLine(entry.pClone, entry.fLineEnd, &entry.sRefusal);
    const bool line = entry.pLine != nullptr && entry.nOpcode == OP_TILL_INTERPOLATION_S;
    size_t pending = 0;
    for (bool stored = false; !stored;) {
        size_t slots = 0;
        {
            CAutoLock<CMyCriticalSection> guard(&m_hCopyCloneLock);
            slots = m_cCopyClones.size();
            if (m_nCopyCloneCount + m_nCopyCloneRetired < slots) {
                m_cCopyClones[(m_nCopyCloneHead + m_nCopyCloneCount) % slots] = std::move(entry);
                pending = ++m_nCopyCloneCount;
                stored = true;
            }
        }
        if (stored) break;
        // A larger ring, made outside the lock; the entries (retired ones
        // first, in their order) move over under it.
        std::vector<CopyClone> larger(std::max<size_t>(64, 2 * slots));
        {
            CAutoLock<CMyCriticalSection> guard(&m_hCopyCloneLock);
            const size_t old = m_cCopyClones.size();
            if (old < larger.size()) {
                const size_t used = m_nCopyCloneRetired + m_nCopyCloneCount;
                const size_t first = old ? (m_nCopyCloneHead + old - m_nCopyCloneRetired) % old : 0;
                for (size_t i = 0; i < used; ++i) {
                    CopyClone& from = m_cCopyClones[(first + i) % old];
                    larger[i] = std::move(from);
                    from.pClone = from.pLine = nullptr;
                }
                m_nCopyCloneHead = m_nCopyCloneRetired;
                m_cCopyClones.swap(larger);
            }
        }
        // larger now holds the old ring, freed here.
    }
    // The target's store of the copy is made ready as the target stands
    // now, for as many copies as wait: the room of its table and the blocks
    // its ring grows into. A store that finds it otherwise (the target ran,
    // was cleared or had other appends) makes what it lacks itself.
    if (symbol) target->MakeSymbolRoom(pending);
    if (line) target->MakePlanningRoom(pending);
    target->StageFifoGrowth(static_cast<int>(std::min<size_t>(pending, INT_MAX)));
    if (target->m_bShadowMode.load(std::memory_order_relaxed)) target->MakeShadowRoom(pending);
}

bool CMotionCodeProcessInsProcThread::TakeCopyClone(const CMotionCodeStruct* pIns, CMotionCodeStruct*& clone,
                                                    CMotionCodeStruct*& line, SymbolNode& node, long long& epoch) {
    CAutoLock<CMyCriticalSection> guard(&m_hCopyCloneLock);
    // The record's entry is the oldest, or follows the entries of records
    // that did not run (a section jumped over).
    const size_t slots = m_cCopyClones.size();
    size_t k = 0;
    while (k < m_nCopyCloneCount && m_cCopyClones[(m_nCopyCloneHead + k) % slots].pSource != pIns) ++k;
    if (k == m_nCopyCloneCount) return false;
    CopyClone& found = m_cCopyClones[(m_nCopyCloneHead + k) % slots];
    if (found.nOpcode != pIns->m_nInsType || found.nLength != pIns->m_nInsDataLen) return false;
    clone = found.pClone;
    line = found.pLine;
    std::copy(found.fLineEnd, found.fLineEnd + CInterpolationProperty::kMaxDimension, m_fCopyLineEnd);
    m_sCopyRefusal.swap(found.sRefusal);
    found.pClone = found.pLine = nullptr;
    node = std::move(found.node);
    // The entries up to it retire: the skipped ones with their copies, the
    // found one to hold what its store leaves.
    m_nCopyCloneHead = (m_nCopyCloneHead + k + 1) % slots;
    m_nCopyCloneCount -= k + 1;
    m_nCopyCloneRetired += k + 1;
    m_bCopyCloneInStore = true;
    epoch = m_nCopyCloneEpoch;
    if (k > 0) m_bCopyRetired.store(1, std::memory_order_relaxed);
    if (pIns->m_nInsDataLen > 0)
        std::memcpy(clone->m_pInsData, pIns->m_pInsData, static_cast<size_t>(pIns->m_nInsDataLen));
    return true;
}

void CMotionCodeProcessInsProcThread::RetireCopyLeftovers(CStoreLeftovers& left, CMotionCodeStruct*& line,
                                                          SymbolNode& node, long long epoch) {
    MY_ASSERT(left.records.size() <= 1 && left.symbols.size() <= 1, "a store left more than its entry holds");
    {
        CAutoLock<CMyCriticalSection> guard(&m_hCopyCloneLock);
        if (epoch == m_nCopyCloneEpoch && m_bCopyCloneInStore) {
            const size_t slots = m_cCopyClones.size();
            CopyClone& entry = m_cCopyClones[(m_nCopyCloneHead + slots - 1) % slots];
            if (!left.records.empty()) entry.pClone = left.records.front();
            if (!left.symbols.empty()) entry.pushed = std::move(left.symbols.front());
            entry.node = std::move(node);
            entry.pLine = line;
            line = nullptr;
            left.records.clear();
            left.symbols.clear();
            while (left.nBlocks > 0 && m_nRetiredBlocks < CInsRingFifo::kBlocksMax)
                m_pRetiredBlocks[m_nRetiredBlocks++] = left.blocks[--left.nBlocks];
            m_bCopyCloneInStore = false;
            m_bCopyRetired.store(1, std::memory_order_relaxed);
        }
    }
    // Dropped by a clear meanwhile (or no room for a block): freed here.
    SymbolNode unused = std::move(node);
    delete line;
    line = nullptr;
    FinishStores(left);
}

void CMotionCodeProcessInsProcThread::FreeRetiredCopies() {
    if (!m_bCopyRetired.load(std::memory_order_relaxed) || !m_bCopyRetired.exchange(0, std::memory_order_relaxed))
        return;
    {
        std::unordered_map<int, SymbolEntry> cleared;
        {
            CAutoLock<CMyCriticalSection> symbols(&m_hSymbolLock);
            cleared.swap(m_cClearedSymbols);
        }
        // cleared's entries are freed here.
    }
    for (bool more = true; more;) {
        enum { kBatch = 32 };
        CopyClone taken[kBatch];
        void* blocks[CInsRingFifo::kBlocksMax];
        int nTaken = 0, nBlocks = 0;
        {
            CAutoLock<CMyCriticalSection> guard(&m_hCopyCloneLock);
            const size_t slots = m_cCopyClones.size();
            // The entry being stored waits for its leftovers.
            const size_t free = m_nCopyCloneRetired - (m_bCopyCloneInStore ? 1 : 0);
            for (; nTaken < kBatch && static_cast<size_t>(nTaken) < free; ++nTaken) {
                CopyClone& e = m_cCopyClones[(m_nCopyCloneHead + slots - m_nCopyCloneRetired) % slots];
                taken[nTaken] = std::move(e);
                e.pClone = e.pLine = nullptr;
                --m_nCopyCloneRetired;
            }
            nBlocks = m_nRetiredBlocks;
            std::copy(m_pRetiredBlocks, m_pRetiredBlocks + nBlocks, blocks);
            m_nRetiredBlocks = 0;
            more = static_cast<size_t>(nTaken) < free;
            // The entry being stored is freed at a later append.
            if (!more && m_bCopyCloneInStore) m_bCopyRetired.store(1, std::memory_order_relaxed);
        }
        for (int i = 0; i < nTaken; ++i) {
            delete taken[i].pClone;
            delete taken[i].pLine;
        }
        for (int i = 0; i < nBlocks; ++i) std::free(blocks[i]);
        // taken's table entries are freed as it goes.
    }
}

void CMotionCodeProcessInsProcThread::RetireCopyClones() {
    CAutoLock<CMyCriticalSection> guard(&m_hCopyCloneLock);
    if (m_nCopyCloneCount == 0) return;
    m_nCopyCloneHead = (m_nCopyCloneHead + m_nCopyCloneCount) % m_cCopyClones.size();
    m_nCopyCloneRetired += m_nCopyCloneCount;
    m_nCopyCloneCount = 0;
    if (m_bCopyCloneInStore) {
        // No longer the newest retired entry: its store frees what it leaves.
        m_bCopyCloneInStore = false;
        ++m_nCopyCloneEpoch;
    }
    m_bCopyRetired.store(1, std::memory_order_relaxed);
}

void CMotionCodeProcessInsProcThread::DropCopyClones() {
    // The ring is taken out under the lock and its records freed after it.
    std::vector<CopyClone> left;
    void* blocks[CInsRingFifo::kBlocksMax];
    int nBlocks = 0;
    {
        CAutoLock<CMyCriticalSection> guard(&m_hCopyCloneLock);
        left.swap(m_cCopyClones);
        m_nCopyCloneHead = m_nCopyCloneCount = m_nCopyCloneRetired = 0;
        m_bCopyCloneInStore = false;
        ++m_nCopyCloneEpoch;
        nBlocks = m_nRetiredBlocks;
        std::copy(m_pRetiredBlocks, m_pRetiredBlocks + nBlocks, blocks);
        m_nRetiredBlocks = 0;
    }
    for (CopyClone& e : left) {
        delete e.pClone;
        delete e.pLine;
    }
    for (int i = 0; i < nBlocks; ++i) std::free(blocks[i]);
}

void CMotionCodeProcessInsProcThread::StoreAppendedIns(CMotionCodeStruct* pIns, SymbolNode& fresh,
                                                       CStoreLeftovers& left) {
    if (m_cInsFifo.GetAllFifoLen() < m_nSpareFifoSlots) ExecuteInsThreadExpandFifo(m_nSpareFifoSlots);
    MY_ASSERT(m_nBackJmpWindow >= 0, "negative back-jump window");
    if (m_nBackJmpWindow >= m_cInsFifo.GetFifoEmptyLen())
        ExecuteInsThreadExpandFifo(2 * m_cInsFifo.GetAllFifoLen() + m_nBackJmpWindow);
    left.nBlocks += m_cInsFifo.TakeReleasedBlocks(left.blocks + left.nBlocks);
    m_nAppendCount.fetch_add(1, std::memory_order_relaxed);
    CMotionCodeStruct* old = nullptr;
    MY_ASSERT(m_cInsFifo.AppendData(reinterpret_cast<const unsigned char*>(&pIns), reinterpret_cast<unsigned char*>(&old)),
              "instruction FIFO append failed");
    // The record that left the history is retired here (its symbol entry
    // goes with its slot) and freed by the appender after the lock.
    if (old) RetireInsRecordInto(old, left);
    if (DefinesSymbol(pIns)) {
        const __int64 index = GetPosition() + m_cInsFifo.GetFifoLen() - 1;
        const int symID = ReadInsValue<int>(pIns->m_pInsData, 0);
        CAutoLock<CMyCriticalSection> symbols(&m_hSymbolLock);
        auto found = m_cSymbolTable.find(symID);
        if (found == m_cSymbolTable.end()) {
            if (!fresh) fresh = MakeSymbolNode(pIns);  // a record a handler replaced
            fresh.key() = symID;
            fresh.mapped() = SymbolEntry{index, m_nSymbolGeneration};
            m_cSymbolTable.insert(std::move(fresh));
            pIns->SET_INS_GEN_SYM(symID, m_nSymbolGeneration);
        } else {
            MY_ASSERT(found->second.nGeneration == m_nSymbolGeneration, "symbol entry of an older generation");
            // The table keeps the first definition; the repeat is marked as
            // belonging to no generation, so dropping it later cannot remove
            // the live entry. It is reported once the FIFO lock is given back.
            pIns->SET_INS_GEN_SYM(symID, -1);
            left.repeats.emplace_back(symID, found->second.nIndex);
        }
    }
}

void CMotionCodeProcessInsProcThread::RetireInsRecordInto(CMotionCodeStruct* pIns, CStoreLeftovers& left) {
    // Beyond the room reserved for it, a record is freed at once.
    if (left.records.size() == left.records.capacity()) {
        DeleteInsRecord(pIns);
        return;
    }
    m_nLiveRecords.fetch_sub(1, std::memory_order_relaxed);
    if (DefinesSymbol(pIns)) {
        const int symID = ReadInsValue<int>(pIns->m_pInsData, 0);
        const __int64 generation = ReadInsValue<__int64>(pIns->m_pInsData, 8);
        CAutoLock<CMyCriticalSection> symbols(&m_hSymbolLock);
        auto found = m_cSymbolTable.find(symID);
        if (found != m_cSymbolTable.end() && found->second.nGeneration == generation)
            left.symbols.push_back(m_cSymbolTable.extract(found));
    }
    left.records.push_back(pIns);
}

void CMotionCodeProcessInsProcThread::DeleteInsRecord(CMotionCodeStruct* pIns) {
    RetireInsRecord(pIns);
    delete pIns;
}

void CMotionCodeProcessInsProcThread::RetireInsRecord(CMotionCodeStruct* pIns) {
    m_nLiveRecords.fetch_sub(1, std::memory_order_relaxed);
    if (pIns->m_nInsType == OP_GEN_SYM && pIns->m_nInsDataLen == 16) {
        const int symID = ReadInsValue<int>(pIns->m_pInsData, 0);
        const __int64 generation = ReadInsValue<__int64>(pIns->m_pInsData, 8);
        CAutoLock<CMyCriticalSection> symbols(&m_hSymbolLock);
        auto found = m_cSymbolTable.find(symID);
        if (found != m_cSymbolTable.end() && found->second.nGeneration == generation) m_cSymbolTable.erase(found);
    }
}

void CMotionCodeProcessInsProcThread::ExecuteInsThreadExpandFifo(int nSlots) {
    const double start = m_pClock->GetTimeMs();
    const unsigned size = m_cInsFifo.GetFifiBufferSizeWithFifoLen(static_cast<unsigned>(nSlots));
    // The block comes staged (the spare buffer, or made before the lock); a
    // block not staged is allocated here, as the FIFO stands now. A block
    // that finds the staging full goes to the FIFO straight away.
    void* direct = nullptr;
    if (m_pSpareFifoBuffer && nSlots == m_nSpareFifoSlots) {
        MY_ASSERT(size == m_nSpareFifoBytes, "spare FIFO buffer of the wrong size");
        void* buffer = m_pSpareFifoBuffer;
        m_pSpareFifoBuffer = nullptr;
        m_nSpareFifoBytes = 0;
        m_nSpareFifoSlots = 0;
        if (!m_cInsFifo.StageBlock(buffer, size)) direct = buffer;
    } else if (!m_cInsFifo.HasStagedBlock(size)) {
        void* buffer = CFifo::AllocateFifoBuffer(size);
        MY_ASSERT(buffer != nullptr, AFormat("out of memory for an instruction FIFO of %d slots", nSlots).c_str());
        if (!m_cInsFifo.StageBlock(buffer, size)) direct = buffer;
    }
    if (direct)
        m_cInsFifo.ExpandFifoWithNewBuffer(static_cast<unsigned>(nSlots), direct, size);
    else
        m_cInsFifo.ExpandFifo(static_cast<unsigned>(nSlots));
    const double took = m_pClock->GetTimeMs() - start;
    if (took > m_fLongestExpandMs.load(std::memory_order_relaxed)) {
        m_nLongestExpandSlots.store(nSlots, std::memory_order_relaxed);
        m_fLongestExpandMs.store(took, std::memory_order_relaxed);
    }
}

void CMotionCodeProcessInsProcThread::SetBackJmpInsSize(int nWindow) {
    CAutoLock<CMyCriticalSection> fifo(&m_hFifoLock);
    m_nBackJmpWindow = nWindow;
}

int CMotionCodeProcessInsProcThread::GetBackJmpInsSize() {
    CAutoLock<CMyCriticalSection> fifo(&m_hFifoLock);
    return m_nBackJmpWindow;
}

void CMotionCodeProcessInsProcThread::PreAllocateInsFifoSize(unsigned nSlots) {
    unsigned size = 0;
    {
        // The size is read under the lock too: a growth rewrites the ring's geometry.
        CAutoLock<CMyCriticalSection> fifo(&m_hFifoLock);
        if (static_cast<unsigned>(m_cInsFifo.GetAllFifoLen()) >= nSlots) return;
        size = m_cInsFifo.GetFifiBufferSizeWithFifoLen(nSlots);
    }
    // Allocated outside the lock; the buffer it replaces is freed outside too.
    void* buffer = CFifo::AllocateFifoBuffer(size);
    MY_ASSERT(buffer != nullptr, AFormat("out of memory for an instruction FIFO of %u slots", nSlots).c_str());
    {
        CAutoLock<CMyCriticalSection> fifo(&m_hFifoLock);
        if (static_cast<unsigned>(m_cInsFifo.GetAllFifoLen()) < nSlots) {
            std::swap(buffer, m_pSpareFifoBuffer);
            m_nSpareFifoBytes = size;
            m_nSpareFifoSlots = static_cast<int>(nSlots);
        }
    }
    std::free(buffer);
}

int CMotionCodeProcessInsProcThread::GetFifoCapacity() {
    CAutoLock<CMyCriticalSection> fifo(&m_hFifoLock);
    return m_cInsFifo.GetAllFifoLen();
}

int CMotionCodeProcessInsProcThread::GetRemainInsCount() {
    CAutoLock<CMyCriticalSection> fifo(&m_hFifoLock);
    return m_cInsFifo.GetFifoLen();
}

int CMotionCodeProcessInsProcThread::BeInsFinish() {
    CAutoLock<CMyCriticalSection> fifo(&m_hFifoLock);
    return m_cInsFifo.GetFifoLen() == 0 && !m_bFetchedUnfinished.load(std::memory_order_relaxed) ? 1 : 0;
}

__int64 CMotionCodeProcessInsProcThread::GetSymbolIndex(int nSymID) {
    CAutoLock<CMyCriticalSection> symbols(&m_hSymbolLock);
    auto found = m_cSymbolTable.find(nSymID);
    return found == m_cSymbolTable.end() ? -1 : found->second.nIndex;
}

// ---- shadow FIFO ----

void CMotionCodeProcessInsProcThread::SetThreadInsAppendToShadowFifoMode(int bOn) {
    m_bShadowMode.store(bOn ? 1 : 0, std::memory_order_relaxed);
    // The records waiting are taken out under the shadow lock and deleted
    // after it; an empty list keeps its room.
    std::vector<CMotionCodeStruct*> waiting;
    {
        CAutoLock<CMyCriticalSection> guard(&m_hShadowLock);
        if (!m_cShadowList.empty()) waiting.swap(m_cShadowList);
    }
    for (CMotionCodeStruct* pIns : waiting) delete pIns;
}

void CMotionCodeProcessInsProcThread::UpdateInsFromShadowFifo(int) {
    if (!m_bShadowMode.load(std::memory_order_relaxed)) {
        m_pInterface->ReportErrorMsg(u"执行 UpdateInsFromShadowFifo 错误, 执行 UpdateInsFromShadowFifo 之前 ,需要先执行 "
                                     u"SetThreadInsAppendToShadowFifoMode 开启影子指令模式",
                                     -1, -1, 0);
        return;
    }
    // The list is taken whole, then prepared (the append-time handlers: a
    // point list is checked and becomes its run record, a copy section's
    // bounds are booked) and made for (the leftovers' room, the symbol
    // entries, the ring blocks) before the execution and FIFO locks, which
    // the control pass takes. Records appended meanwhile wait in the shadow
    // list for the next flush.
    FreeRetiredCopies();
    CAutoLock<CMyCriticalSection> flush(&m_hShadowFlushLock);
    {
        CAutoLock<CMyCriticalSection> shadow(&m_hShadowLock);
        m_cFlushList.swap(m_cShadowList);
    }
    const int count = static_cast<int>(m_cFlushList.size());
    for (int i = 0; i < count; ++i) PrepareAppendedIns(m_cFlushList[static_cast<size_t>(i)], i);
    m_cShadowLeftovers.Reserve(static_cast<size_t>(count));
    m_cShadowSymbols.clear();
    m_cShadowSymbols.reserve(static_cast<size_t>(count));
    for (CMotionCodeStruct* pIns : m_cFlushList) m_cShadowSymbols.push_back(MakeSymbolNode(pIns));
    MakeSymbolRoom(static_cast<size_t>(count));
    StageFifoGrowth(count);
    {
        // The thread must see the whole list or none of it: appended record
        // by record, its fiber could run the first records, find the FIFO
        // empty and end its period, and another thread's clear
        // (CLEAR_THREAD_INS runs on that thread's fiber and takes only this
        // FIFO's lock) or register write would land inside the program. The
        // execution lock keeps this thread's fiber out and the FIFO lock
        // keeps clears out until the last record is in. The records that
        // left the history are freed once both are given back.
        CAutoLock<CMyCriticalSection> exec(&m_hExecLock);
        CAutoLock<CMyCriticalSection> fifo(&m_hFifoLock);
        for (int i = 0; i < count; ++i) {
            StoreAppendedIns(m_cFlushList[static_cast<size_t>(i)], m_cShadowSymbols[static_cast<size_t>(i)],
                             m_cShadowLeftovers);
            m_nLiveRecords.fetch_add(1, std::memory_order_relaxed);
        }
    }
    m_cFlushList.clear();
    m_cShadowSymbols.clear();
    FinishStores(m_cShadowLeftovers);
    // Drop the history beyond the window and ten more records: the slots
    // k = window + 10, window + 11, ... behind the read index, up to the
    // first empty one or the end of the free part of the ring. The walk reads
    // the slots by index (the read index stays where it is; the FIFO lock
    // keeps the reader and the appends out meanwhile).
    // The records dropped are freed after the lock, in room made before it
    // for as many as the ring has slots.
    CStoreLeftovers dropped;
    {
        CAutoLock<CMyCriticalSection> fifo(&m_hFifoLock);
        dropped.nBlocks = m_cInsFifo.GetAllFifoLen();
    }
    dropped.Reserve(static_cast<size_t>(dropped.nBlocks));
    dropped.nBlocks = 0;
    CAutoLock<CMyCriticalSection> fifo(&m_hFifoLock);
    const int start = m_cInsFifo.GetCurFifoStartIndex();
    const long long behind = m_cInsFifo.GetFifoEmptyLen();
    const long long slots = m_cInsFifo.GetAllFifoLen();
    for (long long k = static_cast<long long>(m_nBackJmpWindow) + 10; start >= 0 && k <= behind; ++k) {
        unsigned char* slot = m_cInsFifo.GetSlotPointer(static_cast<int>(((start - k) % slots + slots) % slots));
        CMotionCodeStruct* old = nullptr;
        std::memcpy(&old, slot, sizeof(old));
        if (!old) break;
        RetireInsRecordInto(old, dropped);
        std::memset(slot, 0, sizeof(old));
    }
    fifo.Unlock();
    FinishStores(dropped);
}

// ---- clearing ----

void CMotionCodeProcessInsProcThread::ClearInsBuffer(int bTakeExecLock) {
    std::unordered_map<int, SymbolEntry> oldSymbols;
    if (bTakeExecLock) m_hExecLock.Lock();
    DropInterpolationPlanning();
    {
        CAutoLock<CMyCriticalSection> fifo(&m_hFifoLock);
        m_cInsFifo.ClearFifo();
        m_nPosition = 0;
        m_nAppendCount = 0;
        m_bFetch = 1;
        m_bFetchedUnfinished = 0;
        m_pCurIns = nullptr;
        // The table's entries are freed after the locks: by this thread
        // (a server's clear), or, cleared on the control pass, by the
        // thread's appender.
        CAutoLock<CMyCriticalSection> symbols(&m_hSymbolLock);
        if (bTakeExecLock) {
            oldSymbols.swap(m_cSymbolTable);
        } else if (m_cClearedSymbols.empty()) {
            m_cClearedSymbols.swap(m_cSymbolTable);
            m_bCopyRetired.store(1, std::memory_order_relaxed);
        } else {
            m_cSymbolTable.clear();  // the one given up before is not freed yet
        }
        ++m_nSymbolGeneration;
    }
    m_nBankMode = kBankNone;
    m_nCopyTargetExec = -1;
    m_nCopyTargetAppend = -1;
    m_nCopyNestExec = m_nCopyNestAppend = 0;
    m_nWaitDeadline = -1;
    // A symbol wait belongs to the program being cleared: the next program's
    // first waiting symbol jump starts its 10 s afresh.
    m_bSymbolWait = 0;
    // A SET_AXIS_MAP of the cleared program may still hold the axis map's one
    // request: nothing would collect it, and every later SET_AXIS_MAP (of any
    // thread) would wait for it for good.
    if (m_pProcess) m_pProcess->DropAxisMapRequest(m_nThreadIndex);
    // Likewise a register read of the cleared program: the next
    // TILL_READ_DEVICE_REG starts its own read instead of taking that one's value.
    if (m_bDeviceRegReadPending) {
        m_bDeviceRegReadPending = 0;
        CancelReadDeviceReg();
    }
    SetRunFlag(1);
    if (bTakeExecLock) m_hExecLock.Unlock();
    // The copies made for the cleared program's sections go with it, freed
    // outside the execution lock (the pass finds no copy of a record
    // appended meanwhile and makes that one itself); on the pass they are
    // left to the appender.
    if (bTakeExecLock)
        DropCopyClones();
    else
        RetireCopyClones();
    // oldSymbols' entries are freed here.
}

void CMotionCodeProcessInsProcThread::DeleteAllFifoInsObject() {
    CAutoLock<CMyCriticalSection> fifo(&m_hFifoLock);
    const int slots = m_cInsFifo.GetAllFifoLen();
    for (int i = 0; i < slots; ++i) {
        unsigned char* slot = m_cInsFifo.GetSlotPointer(i);
        CMotionCodeStruct* old = nullptr;
        std::memcpy(&old, slot, sizeof(old));
        if (!old) continue;
        DeleteInsRecord(old);
        std::memset(slot, 0, sizeof(old));
    }
    MY_ASSERT(m_nLiveRecords.load() == 0, AFormat("%d records of thread %d were lost", m_nLiveRecords.load(),
                                                  m_nThreadIndex).c_str());
}

template <typename Visit>
void CMotionCodeProcessInsProcThread::WalkInsRange(int nBefore, int nAfter, Visit&& visit) {
    MY_ASSERT(nBefore >= 0 && nAfter >= 0, "GetInsRange: negative count");
    const int b = std::max(-nBefore, -m_cInsFifo.GetFifoEmptyLen());
    MY_ASSERT(m_cInsFifo.MoveReadFifoPointer(b), "GetInsRange: cannot move back");
    const __int64 position = GetPosition();
    for (int i = 0; i <= nAfter - b; ++i) {
        CMotionCodeStruct* ins = nullptr;
        if (!m_cInsFifo.ReadBasisData(i, &ins)) break;
        if (!ins) continue;
        MY_ASSERT(ins->m_nInsType >= 0, "GetInsRange: a record without an opcode");
        visit(*ins, CAppendInsGetDta{b + i, static_cast<int>(b + i + position)});
    }
    m_cInsFifo.MoveReadFifoPointer(-b);
}

namespace {
// Room for n more elements in an emptied output FIFO (a new ring when the
// one it has is too small).
template <typename T>
void MakeRoom(CMyFifo<T>& fifo, int n) {
    if (n > 0 && (fifo.GetFifoSize() == 0 || fifo.GetFifoEmptyLen() < n)) fifo.CreateFifo(n);
}
template <typename T>
int RoomOf(CMyFifo<T>& fifo) {
    return fifo.GetFifoSize() == 0 ? 0 : fifo.GetFifoEmptyLen();
}
// The room a retry makes: what the range needed, and half again for what
// the FIFO may gain before the next look.
size_t RetryRoom(size_t need) { return need + need / 2 + 1; }
}  // namespace

void CMotionCodeProcessInsProcThread::GetInsRange(int nBefore, int nAfter, CMyFifo<CMotionCodeStruct*>& records,
                                                  CMyFifo<CAppendInsGetDta>& positions) {
    MY_ASSERT(nBefore >= 0 && nAfter >= 0, "GetInsRange: negative count");
    // The outputs' rings are made before the FIFO lock, which the control
    // pass takes at every fetch; a range that outgrew them (the FIFO changed
    // between the looks) is looked at again with more room.
    for (int room = 0;; room = static_cast<int>(std::min<size_t>(RetryRoom(static_cast<size_t>(room)), INT_MAX - 1))) {
        if (records.GetFifoSize() > 0) records.ClearFifo();
        if (positions.GetFifoSize() > 0) positions.ClearFifo();
        MakeRoom(records, room);
        MakeRoom(positions, room);
        const int free = std::min(RoomOf(records), RoomOf(positions));
        int count = 0;
        {
            CAutoLock<CMyCriticalSection> fifo(&m_hFifoLock);
            WalkInsRange(nBefore, nAfter, [&](CMotionCodeStruct& ins, const CAppendInsGetDta& where) {
                if (++count > free) return;
                records.AppendData(&ins, 0);
                positions.AppendData(where, 0);
            });
        }
        if (count <= free) return;
        room = count;
    }
}

void CMotionCodeProcessInsProcThread::CopyInsRange(int nBefore, int nAfter, CInsRangeCopy& copy) {
    MY_ASSERT(nBefore >= 0 && nAfter >= 0, "GetInsRange: negative count");
    // As GetInsRange: the copy's storage is made before the FIFO lock and
    // the records are copied into it under the lock.
    size_t wantRecords = 0, wantBytes = 0;
    for (;;) {
        copy.m_cEntries.clear();
        if (copy.m_cEntries.capacity() < wantRecords) copy.m_cEntries.reserve(wantRecords);
        if (copy.m_cBytes.size() < wantBytes) copy.m_cBytes.resize(wantBytes);
        const size_t roomRecords = copy.m_cEntries.capacity(), roomBytes = copy.m_cBytes.size();
        size_t records = 0, bytes = 0;
        {
            CAutoLock<CMyCriticalSection> fifo(&m_hFifoLock);
            WalkInsRange(nBefore, nAfter, [&](CMotionCodeStruct& ins, const CAppendInsGetDta& where) {
                // A run record lends its thread's property: its line's kind
                // and user id are copied instead of its block.
                const CInterpolationProperty* line =
                    ins.m_nInsType == OP_TILL_INTERPOLATION_S_AFTER_END ? ins.GetRunCodeProperty() : nullptr;
                const int length = ins.m_nInsType == OP_TILL_INTERPOLATION_S_AFTER_END ? 0 : ins.m_nInsDataLen;
                const size_t at = bytes;
                ++records;
                bytes += 8 + static_cast<size_t>(length);
                if (records > roomRecords || bytes > roomBytes) return;
                unsigned char* flat = copy.m_cBytes.data() + at;
                std::memcpy(flat, &ins.m_nInsType, 4);
                std::memcpy(flat + 4, &length, 4);
                if (length > 0) std::memcpy(flat + 8, ins.m_pInsData, static_cast<size_t>(length));
                copy.m_cEntries.push_back(CInsRangeCopy::Entry{where, ins.GetExecCount(), at,
                                                               line ? line->m_nInstructionKind : -1,
                                                               line ? line->nUserDefineLineID : -1});
            });
        }
        if (records <= roomRecords && bytes <= roomBytes) return;
        wantRecords = RetryRoom(records);
        wantBytes = RetryRoom(bytes);
    }
}

void CInsRangeCopy::MakeRecord(int i, CMotionCodeStruct& out, CInterpolationProperty& line) const {
    MY_ASSERT(i >= 0 && i < GetCount(), AFormat("record %d outside the %d copied", i, GetCount()).c_str());
    const Entry& e = m_cEntries[static_cast<size_t>(i)];
    out.TranslateFlatData2CurrentObject(m_cBytes.data() + e.nOffset);
    if (out.m_nInsType != OP_TILL_INTERPOLATION_S_AFTER_END || e.nLineKind < 0) return;
    line.m_nInstructionKind = e.nLineKind;
    line.nUserDefineLineID = e.nLineUserID;
    out.Create_INS_TILL_INTERPOLATION_S_RUNCODE(&line, nullptr);
}

// ---- registers ----

double CMotionCodeProcessInsProcThread::ReadLocalRegVal(int nID) {
    MY_ASSERT(static_cast<unsigned>(nID) < kLocalRegCount, AFormat("local register %d outside 0..%d", nID, kLocalRegCount - 1).c_str());
    return m_pLocalRegs[nID].load(std::memory_order_relaxed);
}

void CMotionCodeProcessInsProcThread::WriteLocalRegVal(int nID, double fValue) {
    MY_ASSERT(static_cast<unsigned>(nID) < kLocalRegCount, AFormat("local register %d outside 0..%d", nID, kLocalRegCount - 1).c_str());
    m_pLocalRegs[nID].store(fValue, std::memory_order_relaxed);
}

void CMotionCodeProcessInsProcThread::ReportArgumentRange(const WCHAR* pInsName, const WCHAR* pArgName,
                                                          long long nValue, const WCHAR* pRange) {
    m_pInterface->ReportErrorMsg(WFormat(u"线程 %d 执行 %s 指令的时候, 参数 %s 的值 %lld 超出了允许范围, 允许范围为 %s",
                                         m_nThreadIndex, pInsName, pArgName, nValue, pRange)
                                     .c_str(),
                                 -1, -1, 0);
}

int CMotionCodeProcessInsProcThread::ReportBankNotSelected(const WCHAR* pInsName, bool bRead) {
    const WCHAR* format =
        bRead ? u"线程 %d 执行 %s 指令的时候, 指定的读取的目标寄存器无法区分目标寄存器是线程寄存器还是全局寄存去,在调用此指令前调用 "
                u"USE_GLOBAL_REG 或者USE_LOCAL_REG 进行最少一次指定，执行 CLEAR_THREAD_INS 指令或者 响应 ClearInsBuffer "
                u"函数都会重置寄存器状态,需要重新指定"
              : u"线程 %d 执行 %s 指令的时候, 指定的写入的目标寄存器无法区分目标寄存器是线程寄存器还是全局寄存器, "
                u"在调用此指令前先调用 USE_GLOBAL_REG 或者 USE_LOCAL_REG 进行最少一次指定，执行 CLEAR_THREAD_INS 指令或者 "
                u"响应 ClearInsBuffer 函数都会重置寄存器状态,需要重新指定";
    m_pInterface->ReportErrorMsg(WFormat(format, m_nThreadIndex, pInsName).c_str(), -1, m_nThreadIndex, 0);
    return 1;
}

int CMotionCodeProcessInsProcThread::ReportGlobalRange(const WCHAR* pInsName, int nID, bool bRead) {
    (void)nID;
    const WCHAR* format = bRead ? u"执行 %s 指令的时候, 指定读取寄存器的ID超过了全局寄存器允许范围, 全局寄存器的ID在 [%d - %d] 之间"
                                : u"执行 %s 指令的时候, 指定写入寄存器的ID超过了全局寄存器允许范围, 局部寄存器的ID在 [%d - %d] 之间";
    m_pInterface->ReportErrorMsg(WFormat(format, pInsName, 0, kGlobalRegCount - 1).c_str(), -1, bRead ? m_nThreadIndex : -1, 0);
    return 1;
}

double CMotionCodeProcessInsProcThread::ReadControlerRegVal(int nID, const WCHAR* pInsName, int nThreadSel) {
    const int mode = GetBankMode();
    if (mode == kBankNone) {
        ReportBankNotSelected(pInsName, true);
        return 1.0;
    }
    if (nThreadSel < kSelBank) {
        ReportArgumentRange(pInsName, u"nThreadID", nThreadSel,
                            WFormat(u"-3, -2, -1 或者 [0 - %d]", GetEngineConfig().nThreadCount - 1).c_str());
        return 0.0;
    }
    if (nThreadSel == kSelBank) {
        if (mode == kBankGlobal) nThreadSel = kSelGlobal;
        else if (mode == kBankShared) nThreadSel = kSelShared;
        else {
            if (static_cast<unsigned>(nID) >= kLocalRegCount) {
                m_pInterface->ReportErrorMsg(WFormat(u"线程 %d 执行 %s 指令的时候, 指定的读取的目标寄存器范围不正确, 要求   0 <= "
                                                     u"nCheckRegID < %d , 当前的值为 %d ",
                                                     m_nThreadIndex, pInsName, kLocalRegCount, nID)
                                                 .c_str(),
                                             -1, m_nThreadIndex, 0);
                return 0.0;
            }
            return m_pLocalRegs[nID].load(std::memory_order_relaxed);
        }
    }
    if (nThreadSel == kSelGlobal) {
        if (static_cast<unsigned>(nID) >= kGlobalRegCount) {
            ReportGlobalRange(pInsName, nID, true);
            return 0.0;
        }
        return m_pGlobalRegs->ReadGlobalControlerRegVal(nID);
    }
    if (nThreadSel == kSelShared) return m_pInterface->ReadControlersShareRegVal(nID);
    if (static_cast<unsigned>(nID) >= kLocalRegCount) {
        m_pInterface->ReportErrorMsg(WFormat(u"线程 %d 执行 %s 指令的时候, 指定的读取的目标寄存器(目标线程:%d的寄存器)范围不正确, "
                                             u"要求   0 <= nCheckRegID < %d , 当前的值为 %d ",
                                             m_nThreadIndex, pInsName, nThreadSel, kLocalRegCount, nID)
                                         .c_str(),
                                     -1, m_nThreadIndex, 0);
        return 0.0;
    }
    const int threads = GetEngineConfig().nThreadCount;
    if (nThreadSel >= threads) {
        m_pInterface->ReportErrorMsg(WFormat(u"线程 %d 执行 %s 指令的时候, 指定的读取的目标寄存器的指定线程ID范围不正确, 要求   0 "
                                             u"<= nCheckThreadID < %d , 当前的值为 %d ",
                                             m_nThreadIndex, pInsName, threads, nThreadSel)
                                         .c_str(),
                                     -1, m_nThreadIndex, 0);
        return 0.0;
    }
    return m_pInterface->GetOtherThreadObject(nThreadSel)->ReadLocalRegVal(nID);
}

int CMotionCodeProcessInsProcThread::WriteControlerRegVal(int nID, double fValue, const WCHAR* pInsName,
                                                          int nThreadSel) {
    const int mode = GetBankMode();
    if (mode == kBankNone) return ReportBankNotSelected(pInsName, false);
    if (nThreadSel < kSelBank) {
        ReportArgumentRange(pInsName, u"nThreadID", nThreadSel,
                            WFormat(u"-3, -2, -1 或者 [0 - %d]", GetEngineConfig().nThreadCount - 1).c_str());
        return 1;
    }
    if (nThreadSel != kSelBank)
        return m_pInterface->WriteControlRegWithThread(nThreadSel, nID, fValue, pInsName, m_nThreadIndex);
    if (mode == kBankShared) {
        m_pInterface->WriteControlersShareRegVal(nID, fValue);
        return 0;
    }
    if (mode == kBankGlobal) {
        if (static_cast<unsigned>(nID) >= kGlobalRegCount) return ReportGlobalRange(pInsName, nID, false);
        m_pGlobalRegs->WriteGlobalControlerRegVal(nID, fValue);
        return 0;
    }
    if (static_cast<unsigned>(nID) >= kLocalRegCount) {
        m_pInterface->ReportErrorMsg(WFormat(u"执行 %s 指令的时候, 指定写入寄存器的ID超过了局部寄存器允许范围, 局部寄存器的ID在 [%d - %d] 之间",
                                             pInsName, 0, kLocalRegCount - 1)
                                         .c_str(),
                                     -1, -1, 0);
        return 1;
    }
    m_pLocalRegs[nID].store(fValue, std::memory_order_relaxed);
    return 0;
}

double CMotionCodeProcessInsProcThread::PeekRegisterForText(int nID) {
    switch (GetBankMode()) {
        case kBankLocal: return static_cast<unsigned>(nID) < kLocalRegCount ? m_pLocalRegs[nID].load(std::memory_order_relaxed) : 0.0;
        case kBankGlobal:
            return static_cast<unsigned>(nID) < kGlobalRegCount ? m_pGlobalRegs->ReadGlobalControlerRegVal(nID) : 0.0;
        case kBankShared: return m_pInterface->ReadControlersShareRegVal(nID);
        default: return 0.0;
    }
}

// ---- the instruction ring's blocks ----

CInsRingFifo::~CInsRingFifo() {
    for (int i = 0; i < m_nStaged; ++i) std::free(m_pStaged[i]);
    for (int i = 0; i < m_nReleased; ++i) std::free(m_pReleased[i]);
}

bool CInsRingFifo::StageBlock(void* block, unsigned bytes) {
    if (m_nStaged == kBlocksMax) return false;
    m_pStaged[m_nStaged] = block;
    m_nStagedBytes[m_nStaged] = bytes;
    ++m_nStaged;
    return true;
}

bool CInsRingFifo::HasStagedBlock(unsigned bytes) const {
    return std::find(m_nStagedBytes, m_nStagedBytes + m_nStaged, bytes) != m_nStagedBytes + m_nStaged;
}

int CInsRingFifo::TakeStagedBlocks(void** out) {
    const int n = m_nStaged;
    std::copy(m_pStaged, m_pStaged + n, out);
    m_nStaged = 0;
    return n;
}

int CInsRingFifo::TakeStagedBlocksOtherThan(const unsigned* bytes, int n, void** out) {
    int taken = 0, kept = 0;
    for (int i = 0; i < m_nStaged; ++i) {
        if (std::find(bytes, bytes + n, m_nStagedBytes[i]) != bytes + n) {
            m_pStaged[kept] = m_pStaged[i];
            m_nStagedBytes[kept] = m_nStagedBytes[i];
            ++kept;
        } else {
            out[taken++] = m_pStaged[i];
        }
    }
    m_nStaged = kept;
    return taken;
}

int CInsRingFifo::TakeReleasedBlocks(void** out) {
    const int n = m_nReleased;
    std::copy(m_pReleased, m_pReleased + n, out);
    m_nReleased = 0;
    return n;
}

unsigned char* CInsRingFifo::AllocateFifoBlock(unsigned bytes) {
    for (int i = 0; i < m_nStaged; ++i) {
        if (m_nStagedBytes[i] != bytes) continue;
        auto* block = static_cast<unsigned char*>(m_pStaged[i]);
        for (int j = i; j + 1 < m_nStaged; ++j) {
            m_pStaged[j] = m_pStaged[j + 1];
            m_nStagedBytes[j] = m_nStagedBytes[j + 1];
        }
        --m_nStaged;
        return block;
    }
    return CFifo::AllocateFifoBlock(bytes);
}

void CInsRingFifo::ReleaseFifoBlock(unsigned char* block) {
    if (m_nReleased < kBlocksMax)
        m_pReleased[m_nReleased++] = block;
    else
        CFifo::ReleaseFifoBlock(block);
}
