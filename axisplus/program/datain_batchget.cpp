// The batched reader of controller data inputs; see datain_batchget.h.
#include "axisplus/program/datain_batchget.h"

#include <algorithm>
#include <cmath>

#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_jmp.h"
#include "axisplus/program/controller_stack.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "basekit/locks/mycriticalsection.h"
#include "platform/win/basekithooks.h"

namespace {

// The process-wide state. Made on first use and never destroyed, so no
// destructor runs at exit while another thread may still gather, and a
// forked child never tears down its parent's objects.
struct BatchState {
    CMyCriticalSection lock;
    int thread = -1;
    int fifo = -1;
    ZR_Controller_Stack generationStack;  // one register on the reader thread
    double generation = 0;
    int runningReaders = 0;  // readers of the program last emitted
    CMyArray<CDataIn_BatchGet*> readers;  // ascending input ids, each reader once
    CMyArray<double> pending;             // fetched values not sorted yet
    CMyArray<double> fetch;               // room for one FIFO read
};

BatchState& State() {
    static BatchState* const state = new BatchState;
    return *state;
}

// The index of the last reader whose id is not greater than id, or -1.
int LastNotGreater(const CMyArray<CDataIn_BatchGet*>& readers, int id) {
    CDataIn_BatchGet* const* first = readers.GetData();
    CDataIn_BatchGet* const* last = first + readers.GetSize();
    CDataIn_BatchGet* const* at =
        std::upper_bound(first, last, id, [](int v, const CDataIn_BatchGet* r) { return v < r->GetInputID(); });
    return static_cast<int>(at - first) - 1;
}

// Emits the loop program for the readers now listed behind whatever runs on
// the reader thread, then raises the generation register, which ends the
// running program's loop once this one is complete in the thread's FIFO.
void Regenerate(BatchState& s) {
    const int T = s.thread;
    CAxisLinkPort& port = AxisLinkPort();
    s.generation += 1;
    const double generation = s.generation;
    const int n = s.readers.GetSize();
    port.USE_LOCAL_REG(T);
    // The window takes effect at once, while the running program (made for
    // the previous list) still loops until it sees the new generation, so it
    // covers both programs. A program without readers still jumps back over
    // its generation test and its wait: never less than one reader's.
    const int window = CDataIn_BatchGet::kBackJmpPerReader * std::max({n, s.runningReaders, 1});
    if (port.SetBackJmpInsSize(T, static_cast<unsigned int>(window)) != 1)
        TraceLog2File(__FUNCTION__, __LINE__, u"CDataIn_BatchGet: the reader thread refused its back-jump window");
    s.runningReaders = n;
    const int G = s.generationStack;
    ZR_Controller_Stack R(T, 4);
    const int R0 = R[0], R1 = R[1], R2 = R[2], R3 = R[3];
    const double marker = CDataIn_BatchGet::kRecordMarker;
    ZR_Controller_Jmp outer;
    outer.WHILE(T);
    port.CMPH_R_C(T, G, R0, generation);
    {
        ZR_Controller_Jmp replaced;
        replaced.IF_EQUAL(T, R0, 1);
        outer.BREAK();
        replaced.END_IF();
    }
    for (int i = 0; i < n; ++i) {
        const int id = s.readers[i]->GetInputID();
        ZR_Controller_Jmp drain;
        drain.WHILE(T);
        port.GET_DATA_INPUT_EX(T, id, R0, R1, R2, R3);
        {
            ZR_Controller_Jmp empty;
            empty.IF_EQUAL(T, R1, 0);
            drain.BREAK();
            empty.END_IF();
        }
        port.APPEND_DATA_TO_FIFO_C(T, marker, s.fifo);
        port.APPEND_DATA_TO_FIFO_C(T, id, s.fifo);
        port.APPEND_DATA_TO_FIFO_R(T, R0, s.fifo);
        port.APPEND_DATA_TO_FIFO_R(T, R2, s.fifo);
        port.APPEND_DATA_TO_FIFO_R(T, R3, s.fifo);
        drain.END_WHILE();
    }
    port.TILLTIME(T, 1);
    outer.END_WHILE();
    double value = generation;
    port.WriteControlerRegVal(T, G, G, &value);
}

}  // namespace

CDataIn_BatchGet::~CDataIn_BatchGet() {
    try {
        CheckOut();
    } catch (const CMy_Assert_Exception&) {
        TraceLog2File(__FUNCTION__, __LINE__, u"CDataIn_BatchGet: a reader going away could not check out");
    }
}

void CDataIn_BatchGet::Init(int iThread, int nFifoResourceID) {
    BatchState& s = State();
    CAutoLock<CMyCriticalSection> hold(&s.lock);
    MY_ASSERT(s.thread == -1, "CDataIn_BatchGet::Init: already initialised (Reset_All first)");
    MY_ASSERT(iThread >= 0, "CDataIn_BatchGet::Init: no reader thread");
    s.generationStack.Init(iThread);
    s.thread = iThread;
    s.fifo = nFifoResourceID;
}

void CDataIn_BatchGet::Reset_All() {
    BatchState& s = State();
    CAutoLock<CMyCriticalSection> hold(&s.lock);
    if (s.thread == -1) return;
    for (int i = 0; i < s.readers.GetSize(); ++i) {
        CDataIn_BatchGet* r = s.readers[i];
        r->m_nInputDataID = -1;
        r->m_fValues.SetArraySize(0);
        r->m_nGlobalOrders.SetArraySize(0);
        r->m_nLocalOrders.SetArraySize(0);
    }
    s.readers.SetArraySize(0);
    Regenerate(s);
    s.thread = -1;
    s.fifo = -1;
    s.generationStack.DeInit();
    s.pending.SetArraySize(0);
    s.runningReaders = 0;
}

int CDataIn_BatchGet::CheckIn(int nInputDataID) {
    BatchState& s = State();
    CAutoLock<CMyCriticalSection> hold(&s.lock);
    MY_ASSERT(m_nInputDataID == -1, "CDataIn_BatchGet::CheckIn: the reader is registered already");
    MY_ASSERT(s.thread != -1, "CDataIn_BatchGet::CheckIn: Init was not done");
    MY_ASSERT(nInputDataID >= 0, "CDataIn_BatchGet::CheckIn: a data input id is not negative");
    m_nInputDataID = nInputDataID;
    s.readers.InsertData(this, LastNotGreater(s.readers, nInputDataID) + 1);
    Regenerate(s);
    return 1;
}

int CDataIn_BatchGet::CheckOut() {
    BatchState& s = State();
    CAutoLock<CMyCriticalSection> hold(&s.lock);
    if (m_nInputDataID == -1) return 1;  // never registered, or Reset_All came first
    CMyArray<int> at;
    s.readers.FindAll(this, at);
    MY_ASSERT(at.GetSize() == 1, "CDataIn_BatchGet::CheckOut: the reader is not listed exactly once");
    s.readers.RemoveData(at[0], 1);
    m_nInputDataID = -1;
    Regenerate(s);
    return 1;
}

int CDataIn_BatchGet::GatherData() {
    BatchState& s = State();
    CAutoLock<CMyCriticalSection> hold(&s.lock);
    if (s.fetch.GetSize() < kGatherCapacity) s.fetch.SetArraySize(kGatherCapacity);
    int count = kGatherCapacity;
    if (AxisLinkPort().GetDataFromFifoObjectBatch(s.fifo, s.fetch.GetData(), count) != 1) return 0;
    count = std::clamp(count, 0, kGatherCapacity);
    // Usually nothing waits from the last call: the records are sorted
    // straight from the fetched values and only an incomplete tail is kept.
    const bool direct = s.pending.GetSize() == 0;
    if (!direct) s.pending.Append(s.fetch.GetData(), count);
    const double* v = direct ? s.fetch.GetData() : s.pending.GetData();
    const int size = direct ? count : s.pending.GetSize();
    int used = 0;
    for (; size - used >= kRecordSize; used += kRecordSize) {
        const double* record = v + used;
        if (record[0] != kRecordMarker) {
            CString text;
            text.Format(u"CDataIn_BatchGet::GatherData: a record starts with %.17g, not the marker; %d pending values "
                        u"dropped",
                        record[0], size - used);
            TraceLog2File(__FUNCTION__, __LINE__, text.GetString());
            s.pending.SetArraySize(0);
            return 0;
        }
        const double idValue = record[1];
        const int id = std::isfinite(idValue) && idValue >= 0 && idValue <= 2147483647.0 ? static_cast<int>(idValue) : -1;
        const int k = id == idValue ? LastNotGreater(s.readers, id) : -1;
        if (k < 0 || s.readers[k]->GetInputID() != id) {
            // A reader that just checked out: the program it was read by had
            // already appended these samples.
            CString text;
            text.Format(u"CDataIn_BatchGet::GatherData: a sample of data input %.17g, which no reader has, dropped",
                        idValue);
            TraceLog2File(__FUNCTION__, __LINE__, text.GetString());
            continue;
        }
        CDataIn_BatchGet* r = s.readers[k];
        r->m_fValues.Add(record[2]);
        r->m_nGlobalOrders.Add(static_cast<unsigned long long>(record[3]));
        r->m_nLocalOrders.Add(static_cast<unsigned long long>(record[4]));
    }
    if (direct) {
        s.pending.Append(v + used, size - used);
    } else {
        s.pending.RemoveData(0, used);
    }
    return 1;
}

int CDataIn_BatchGet::Take_Data(CMyArray<double>& fValues, CMyArray<unsigned long long>& nGlobalOrders,
                                CMyArray<unsigned long long>& nLocalOrders) {
    BatchState& s = State();
    CAutoLock<CMyCriticalSection> hold(&s.lock);
    // Copied, so the reader keeps its storage for the next gather.
    fValues = m_fValues;
    nGlobalOrders = m_nGlobalOrders;
    nLocalOrders = m_nLocalOrders;
    m_fValues.SetArraySize(0);
    m_nGlobalOrders.SetArraySize(0);
    m_nLocalOrders.SetArraySize(0);
    return 1;
}

CMyArray<int> CDataIn_BatchGet::ReaderIDsForTest() {
    BatchState& s = State();
    CAutoLock<CMyCriticalSection> hold(&s.lock);
    CMyArray<int> ids;
    for (int i = 0; i < s.readers.GetSize(); ++i) ids.Add(s.readers[i]->GetInputID());
    return ids;
}

double CDataIn_BatchGet::GenerationForTest() {
    BatchState& s = State();
    CAutoLock<CMyCriticalSection> hold(&s.lock);
    return s.generation;
}
