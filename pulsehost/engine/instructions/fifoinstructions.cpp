// Data FIFO instructions: numbered FIFOs of doubles shared by the controller's
// threads and the client. None waits: an empty FIFO reports a length of 0.
// A peek copies the oldest values into registers and leaves them stored.
#include <cstring>

#include "basekit/containers/myfifo.h"
#include "pulsehost/engine/process/icmotioncodeprocess.h"
#include "pulsehost/engine/process/motioncodeprocessinsprocthread.h"
#include "protocol/record/inspackedblock.h"
#include "protocol/record/insblocks.h"

using Thread = CMotionCodeProcessInsProcThread;

namespace {
int ListInt(const InsPackedView& view, int list, int i) {
    int v = 0;
    std::memcpy(&v, static_cast<const unsigned char*>(view.pLists[list]) + 4 * i, 4);
    return v;
}
}  // namespace

int Thread::GetDataFromFifoProcess(int nResource, int nCountReg, int nDestReg) {
    CMyFifo<double>* fifo = m_pInterface->GetFifoObject(nResource);
    const int n = fifo->GetFifoLen();
    // The count is the length before the take; a failed write does not stop the take.
    WriteControlerRegVal(nCountReg, n, u"GET_DATA_FROM_FIFO", kSelBank);
    double value = 0;
    if (n >= 1 && fifo->GetData(value)) WriteControlerRegVal(nDestReg, value, u"GET_DATA_FROM_FIFO", kSelBank);
    return m_pInterface->BeControlerError() ? 0 : 1;
}

int Thread::GetFifoLenProcess(int nResource, int nLengthReg, const WCHAR* pName) {
    WriteControlerRegVal(nLengthReg, m_pInterface->GetFifoObject(nResource)->GetFifoLen(), pName, kSelBank);
    return m_pInterface->BeControlerError() ? 0 : 1;
}

namespace {
// Copies the i-th oldest value without taking it; 0 when fewer are stored.
// The ring is read while the FIFO's read lock is held (the in-place read keeps
// it), which a growing append also takes, so the slots cannot move meanwhile.
int PeekFifoValue(CMyFifo<double>* fifo, int i, double& value) {
    const double* oldest = fifo->GetCurGetFifoDataPointer();
    if (!oldest) return 0;
    int found = 0;
    if (i < fifo->GetFifoLen()) {
        const double* slots = fifo->GetFifoData();
        const int size = fifo->GetFifoSize();
        value = slots[(static_cast<int>(oldest - slots) + i) % size];
        found = 1;
    }
    fifo->ReleaseCurGetFifoDataPointer();
    return found;
}
}  // namespace

int Thread::PeakFifoDataProcess(int nResource, int nLengthReg, const WCHAR* pName, int nMaxCount, int nStartReg) {
    CMyFifo<double>* fifo = m_pInterface->GetFifoObject(nResource);
    const int n = fifo->GetFifoLen();
    WriteControlerRegVal(nLengthReg, n, pName, kSelBank);
    if (m_pInterface->BeControlerError()) return 0;
    const int k = nMaxCount < n ? nMaxCount : n;
    for (int i = 0; i < k; ++i) {
        double value = 0;
        // A taker on another thread may have emptied the FIFO meanwhile.
        if (!PeekFifoValue(fifo, i, value)) break;
        // Register ids past the int range are out of every bank's range as well.
        const long long reg = static_cast<long long>(nStartReg) + i;
        WriteControlerRegVal(reg > 0x7fffffff ? -1 : static_cast<int>(reg), value, pName, kSelBank);
        if (m_pInterface->BeControlerError()) return 0;
    }
    return 1;
}

int Thread::FUN_INS_PEAK_FIFO_DATA(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_PEAK_FIFO_DATA_Block>(pIns);
    return PeakFifoDataProcess(b.nFifoResourceID, b.nFifoLenRegID, u"PEAK_FIFO_DATA", b.nMaxPeakDataCount,
                               b.nTargetDataStartRegID);
}

int Thread::FUN_INS_PEAK_FIFO_DATA_BATCH(CMotionCodeStruct*& pIns, int) {
    InsPackedView view;
    const char* reason = nullptr;
    if (!DecodeInsPackedBlock(OP_PEAK_FIFO_DATA_BATCH, pIns->m_pInsData, pIns->m_nInsDataLen, view, &reason))
        return ReportMalformedBlock(pIns);
    for (int i = 0; i < view.nCounts[0]; ++i)
        if (!PeakFifoDataProcess(ListInt(view, 3, i), ListInt(view, 0, i), u"PEAK_FIFO_DATA_BATCH", ListInt(view, 2, i),
                                 ListInt(view, 1, i)))
            return 0;
    return 1;
}

int Thread::FUN_INS_GET_DATA_FROM_FIFO(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_GET_DATA_FROM_FIFO_Block>(pIns);
    return GetDataFromFifoProcess(b.nFifoResourceID, b.iDestCurFifoCountDestRegID, b.iDestRegID);
}

int Thread::FUN_INS_GET_DATA_FROM_FIFO_BATCH(CMotionCodeStruct*& pIns, int) {
    InsPackedView view;
    const char* reason = nullptr;
    if (!DecodeInsPackedBlock(OP_GET_DATA_FROM_FIFO_BATCH, pIns->m_pInsData, pIns->m_nInsDataLen, view, &reason))
        return ReportMalformedBlock(pIns);
    const int n = view.nCounts[0];
    for (int i = 0; i < n; ++i) {
        const double mask = ReadControlerRegVal(ListInt(view, 2, i), u"GET_DATA_FROM_FIFO_BATCH", kSelBank);
        if (m_pInterface->BeControlerError()) return 0;
        if (mask == 0.0) continue;  // NaN counts as true
        if (!GetDataFromFifoProcess(ListInt(view, 3, i), ListInt(view, 1, i), ListInt(view, 0, i))) return 0;
    }
    return 1;
}

int Thread::FUN_INS_APPEND_DATA_TO_FIFO_R(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_APPEND_DATA_TO_FIFO_R_Block>(pIns);
    const double v = ReadControlerRegVal(b.iSourceRegID, u"APPEND_DATA_TO_FIFO_R", kSelBank);
    if (m_pInterface->BeControlerError()) return 0;
    m_pInterface->GetFifoObject(b.nFifoResourceID)->AppendData(v, 1);
    return 1;
}

int Thread::FUN_INS_APPEND_DATA_TO_FIFO_C(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_APPEND_DATA_TO_FIFO_C_Block>(pIns);
    m_pInterface->GetFifoObject(b.nFifoResourceID)->AppendData(b.fAppendData, 1);
    return 1;
}

int Thread::FUN_INS_GET_FIFO_LEN(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_GET_FIFO_LEN_Block>(pIns);
    return GetFifoLenProcess(b.nFifoResourceID, b.nFifoLenDestRegID, u"GET_FIFO_LEN");
}

int Thread::FUN_INS_GET_FIFO_LEN_BATCH(CMotionCodeStruct*& pIns, int) {
    InsPackedView view;
    const char* reason = nullptr;
    if (!DecodeInsPackedBlock(OP_GET_FIFO_LEN_BATCH, pIns->m_pInsData, pIns->m_nInsDataLen, view, &reason))
        return ReportMalformedBlock(pIns);
    for (int i = 0; i < view.nCounts[0]; ++i)
        if (!GetFifoLenProcess(ListInt(view, 1, i), ListInt(view, 0, i), u"GET_FIFO_LEN_BATCH")) return 0;
    return 1;
}

int Thread::FUN_INS_CLEAR_FIFO(CMotionCodeStruct*& pIns, int) {
    const int id = ReadInsValue<int>(pIns->m_pInsData, 0);
    CMyFifo<double>* fifo = m_pInterface->GetFifoObject(id);
    if (fifo->GetFifoSize() == 0) fifo->CreateFifo(2);
    fifo->ClearFifo();
    return 1;
}
