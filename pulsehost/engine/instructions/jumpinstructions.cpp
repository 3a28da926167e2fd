// Jumps and symbols: relative jumps over the instruction FIFO and jumps to
// the place where GEN_SYM defined a symbol.
//
// A jump moves the FIFO's read pointer: records already run stay in the
// slots behind it (the back-jump window), records not yet appended are waited
// for. While a jump runs, the position P is its index + 1 and the read
// pointer stands on the next record.
#include "platform/win/wprintf.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "pulsehost/engine/process/engineclock.h"
#include "pulsehost/engine/process/icmotioncodeprocess.h"
#include "pulsehost/engine/process/motioncodeprocessinsprocthread.h"
#include "protocol/record/insblocks.h"

using Thread = CMotionCodeProcessInsProcThread;

int Thread::ProcessJMP(int nInsBasis, const WCHAR* pName) {
    if (nInsBasis == 0) {
        m_pInterface->ReportErrorMsg(WFormat(u"%s 指令执行错误，不允许跳转的相对偏移为0", pName).c_str(), -1, -1, 0);
        return 0;
    }
    CAutoLock<CMyCriticalSection> fifo(&m_hFifoLock);
    const long long m = static_cast<long long>(nInsBasis) - 1;  // the read pointer stands one past the jump
    const __int64 position = GetPosition();
    if (nInsBasis < 0) {
        // Refused: beyond the window, beyond the records the ring still keeps,
        // or before the first record appended since the last clear (the slots
        // there may hold records of an earlier program).
        const long long window = m_nBackJmpWindow;
        if (nInsBasis < 1 - window || m < -m_cInsFifo.GetFifoEmptyLen() || position - 1 + nInsBasis < 0) {
            fifo.Unlock();
            m_pInterface->ReportErrorMsg(WFormat(u"执行 %s 错误 ，往回跳转指令数为 %d ， 此只超出里指令区的范围，请在执行此指令前执行 "
                                                 u"SetBackJmpInsSize 强制设置指令回跳的最大范围。",
                                                 pName, nInsBasis)
                                             .c_str(),
                                         0, -1, 0);
            return -1;
        }
        MY_ASSERT(m_cInsFifo.MoveReadFifoPointer(static_cast<int>(m)), "back jump: the FIFO refused the move");
        m_nPosition.fetch_add(m, std::memory_order_relaxed);
        return 1;
    }
    if (m_cInsFifo.GetFifoLen() < m) return 0;  // wait until enough records have been appended
    MY_ASSERT(m_cInsFifo.MoveReadFifoPointer(static_cast<int>(m)), "forward jump: the FIFO refused the move");
    m_nPosition.fetch_add(m, std::memory_order_relaxed);
    return 1;
}

int Thread::ProcessJmpToSym(int nJmpSymID, const WCHAR* pName) {
    CAutoLock<CMyCriticalSection> symbols(&m_hSymbolLock);
    auto found = m_cSymbolTable.find(nJmpSymID);
    if (found != m_cSymbolTable.end()) {
        const __int64 index = found->second.nIndex;
        m_bSymbolWait = 0;
        symbols.Unlock();
        const long long basis = index - GetPosition() + 1;
        return ProcessJMP(static_cast<int>(basis), pName) == 1 ? 1 : 0;
    }
    const double now = m_pClock->GetTimeMs();
    if (!m_bSymbolWait) {
        m_fSymbolWaitStartMs = now;
        m_bSymbolWait = 1;
        return 0;
    }
    if (static_cast<long long>(now) - static_cast<long long>(m_fSymbolWaitStartMs) > 10000) {
        symbols.Unlock();
        m_pInterface->ReportErrorMsg(
            WFormat(u"执行 %s 错误，超过 10 秒没有找到跳转的符号（由 GEN_SYM 指定），这有可能是在规定的时间内，没有加入对应的 "
                    u"GEN_SYM(%d) 指令，或者之前加入的 GEN_SYM 指令由于指令 FIFO 的关系，被清空（可以通过SetBackJmpInsSize设置覆盖范围足够的指令范围解决）",
                    pName, nJmpSymID)
                .c_str(),
            -1, -1, 0);
    }
    return 0;
}

int Thread::FUN_INS_JMP(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_JMP_Block>(pIns);
    return ProcessJMP(b.nInsBasis, u"JMP") == 1 ? 1 : 0;
}

int Thread::ConditionJump(CMotionCodeStruct* pIns, bool bNeg, bool bToSymbol, const WCHAR* pName) {
    int reg, target;
    double value;
    if (bToSymbol) {
        const auto b = ReadInsBlock<INS_CONDITION_JMP_TO_SYM_Block>(pIns);
        reg = b.nCheckRegID;
        value = b.fTargetVal;
        target = b.nJmpSymID;
    } else {
        const auto b = ReadInsBlock<INS_CONDITION_JMP_Block>(pIns);
        reg = b.nCheckRegID;
        value = b.fTargetVal;
        target = b.nInsBasis;
    }
    const double x = ReadControlerRegVal(reg, pName, kSelBank);
    const bool equal = x == value;  // a NaN register equals nothing
    if (equal == bNeg) return 1;    // condition false: finished without a jump
    if (bToSymbol) return ProcessJmpToSym(target, pName);
    return ProcessJMP(target, pName) == 1 ? 1 : 0;
}

int Thread::FUN_INS_CONDITION_JMP(CMotionCodeStruct*& pIns, int) {
    return ConditionJump(pIns, false, false, u"CONDITION_JMP");
}
int Thread::FUN_INS_CONDITION_NEG_JMP(CMotionCodeStruct*& pIns, int) {
    return ConditionJump(pIns, true, false, u"CONDITION_NEG_JMP");
}
int Thread::FUN_INS_JMP_TO_SYM(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_JMP_TO_SYM_Block>(pIns);
    return ProcessJmpToSym(b.nJmpSymID, u"JMP_TO_SYM");
}
int Thread::FUN_INS_CONDITION_JMP_TO_SYM(CMotionCodeStruct*& pIns, int) {
    return ConditionJump(pIns, false, true, u"CONDITION_JMP_TO_SYM");
}
int Thread::FUN_INS_CONDITION_NEG_JMP_TO_SYM(CMotionCodeStruct*& pIns, int) {
    return ConditionJump(pIns, true, true, u"CONDITION_NEG_JMP_TO_SYM");
}
