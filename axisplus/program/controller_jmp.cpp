/*
 * Turns structured IF, WHILE and FOR_WHILE blocks into label and jump instructions appended
 * through AxisLinkPort() to one controller thread. An opening call draws labels, appends its test
 * or loop head, and then records kind, thread and labels in the object. Later calls read these to
 * choose their targets, until END_IF or END_WHILE places the remaining labels and returns the
 * object to idle. Label numbers come from one locked counter shared by the process.
 */
#include "axisplus/program/controller_jmp.h"

#include <climits>
#include <exception>

#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_stack.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/threads/autolock.h"
#include "basekit/locks/mycriticalsection.h"

namespace {

struct SymCounter {
    CMyCriticalSection lock;
    long long last = 0;  // 64-bit, so a number past the largest label is caught, never wrapped
};

SymCounter& Counter() {
    static SymCounter counter;
    return counter;
}

}  // namespace

int ZR_Controller_Jmp::GetNewSymID() {
    SymCounter& c = Counter();
    CAutoLock guard(&c.lock);
    // Checked before the increment, so a refusal leaves the counter as it was.
    MY_ASSERT(c.last < INT_MAX, "ZR_Controller_Jmp: label numbers exhausted");
    return static_cast<int>(++c.last);
}

long long ZR_Controller_Jmp::LastSymID() {
    SymCounter& c = Counter();
    // Locked for a plain read too, since another thread may be writing last.
    CAutoLock guard(&c.lock);
    return c.last;
}

long long ZR_Controller_Jmp::LastSymIDForTest() { return LastSymID(); }

void ZR_Controller_Jmp::SkipSymIDsTo(long long nLast) {
    SymCounter& c = Counter();
    CAutoLock guard(&c.lock);
    if (nLast > c.last) c.last = nLast;
}

void ZR_Controller_Jmp::SetLastSymIDForTest(long long nLast) {
    SymCounter& c = Counter();
    CAutoLock guard(&c.lock);
    // Unlike SkipSymIDsTo this can lower the counter, and numbers above nLast are then handed out
    // again.
    c.last = nLast;
}

// The count at construction lets the destructor tell a new unwinding from one already under way
// when the object was made.
ZR_Controller_Jmp::ZR_Controller_Jmp() : m_nUncaught(std::uncaught_exceptions()) {}

ZR_Controller_Jmp::~ZR_Controller_Jmp() noexcept(false) {
    if (m_cSymbols.GetSize() == 0) return;
    // A report that threw during unwinding would end the process, so the open block is only
    // traced.
    if (std::uncaught_exceptions() > m_nUncaught) {
        MY_TRACE0("ZR_Controller_Jmp: a block left open while an exception unwinds; the program is incomplete\n");
        return;
    }
    MY_ASSERT(m_cSymbols.GetSize() == 0);
}

ZR_Controller_Jmp& ZR_Controller_Jmp::operator=(const ZR_Controller_Jmp&) {
    MY_ASSERT(false);
    return *this;
}

void ZR_Controller_Jmp::Clear() {
    m_nKind = 0;
    m_iThread = -1;
    m_cSymbols.SetArraySize(0);
    m_cBatchRegs.SetArraySize(0);
}

void ZR_Controller_Jmp::Discard() { Clear(); }

int ZR_Controller_Jmp::OpenIf(int iThread, int nReg, double fVal, bool bEqual) {
    MY_ASSERT(m_nKind == 0 && m_cSymbols.GetSize() == 0);
    const int next = GetNewSymID();
    // Appended before the state changes: a refused instruction leaves the object idle.
    if (bEqual)
        AxisLinkPort().CONDITION_NEG_JMP_TO_SYM(iThread, nReg, fVal, next);
    else
        AxisLinkPort().CONDITION_JMP_TO_SYM(iThread, nReg, fVal, next);
    m_nKind = 1;
    m_iThread = iThread;
    // Slot [0] is the end label, -1 until a later branch needs it; slot [1] is where a failed test
    // goes on.
    m_cSymbols.Add(-1);
    m_cSymbols.Add(next);
    return 1;
}

int ZR_Controller_Jmp::IF_EQUAL(int iThread, int nReg, double fVal) { return OpenIf(iThread, nReg, fVal, true); }
int ZR_Controller_Jmp::IF_NOT_EQUAL(int iThread, int nReg, double fVal) { return OpenIf(iThread, nReg, fVal, false); }

int ZR_Controller_Jmp::ElseIf(int nReg, double fVal, bool bEqual) {
    MY_ASSERT(m_nKind == 1 && m_cSymbols.GetSize() == 2);
    if (m_cSymbols[0] == -1) m_cSymbols[0] = GetNewSymID();
    CAxisLinkPort& port = AxisLinkPort();
    // The order matters: the finished branch jumps to the end before the old label is placed. With
    // the label first, a failed test would land on that jump and skip the rest of the chain.
    port.JMP_TO_SYM(m_iThread, m_cSymbols[0]);
    port.GEN_SYM(m_iThread, m_cSymbols[1]);
    m_cSymbols[1] = GetNewSymID();
    if (bEqual)
        port.CONDITION_NEG_JMP_TO_SYM(m_iThread, nReg, fVal, m_cSymbols[1]);
    else
        port.CONDITION_JMP_TO_SYM(m_iThread, nReg, fVal, m_cSymbols[1]);
    return 3;
}

int ZR_Controller_Jmp::ELSE_IF_EQUAL(int nReg, double fVal) { return ElseIf(nReg, fVal, true); }
int ZR_Controller_Jmp::ELSE_IF_NOT_EQUAL(int nReg, double fVal) { return ElseIf(nReg, fVal, false); }

int ZR_Controller_Jmp::OpenIfBatch(int iThread, const CMyArray<int>& regs, double fVal, bool bEqual) {
    MY_ASSERT(m_nKind == 0 && m_cSymbols.GetSize() == 0 && m_cBatchRegs.GetSize() == 0);
    // The block opens only once its test is appended: a refused builder leaves the object idle.
    const int next = GetNewSymID();
    int count = 0;
    {
        // The inner scope gives the scratch registers back before the branch body is built, so the
        // body can take them again.
        ZR_Controller_Stack T(iThread, regs.GetSize());
        const CMyArray<int> t = T;
        count += bEqual ? ZR_Controller_Extend_Cmd::CMPE_R_C_BATCH(iThread, regs, fVal, t)
                        : ZR_Controller_Extend_Cmd::CMPNE_R_C_BATCH(iThread, regs, fVal, t);
        // With fVal 7 and bEqual set, registers holding 7 and 3 sum to 1 + 0 = 1 and the branch
        // runs; a sum of 0 jumps to next.
        count += ZR_Controller_Extend_Cmd::SUM_R_BATCH(iThread, t, t[0]);
        AxisLinkPort().CONDITION_JMP_TO_SYM(iThread, t[0], 0.0, next);
    }
    m_nKind = 2;
    m_iThread = iThread;
    m_cSymbols.Add(-1);
    m_cSymbols.Add(next);
    m_cBatchRegs = regs;
    return count + 1;
}

int ZR_Controller_Jmp::IF_EQUAL_BATCH(int iThread, const CMyArray<int>& regs, double fVal) {
    return OpenIfBatch(iThread, regs, fVal, true);
}
int ZR_Controller_Jmp::IF_NOT_EQUAL_BATCH(int iThread, const CMyArray<int>& regs, double fVal) {
    return OpenIfBatch(iThread, regs, fVal, false);
}

int ZR_Controller_Jmp::ELSE() {
    MY_ASSERT(m_nKind == 1 && m_cSymbols.GetSize() == 2);
    if (m_cSymbols[0] == -1) m_cSymbols[0] = GetNewSymID();
    CAxisLinkPort& port = AxisLinkPort();
    port.JMP_TO_SYM(m_iThread, m_cSymbols[0]);
    port.GEN_SYM(m_iThread, m_cSymbols[1]);
    // Only the end label stays; the size of 1 is what refuses a second ELSE or a later ELSE_IF.
    m_cSymbols.SetArraySize(1);
    return 2;
}

int ZR_Controller_Jmp::END_IF() {
    MY_ASSERT((m_nKind == 1 || m_nKind == 2) && m_cSymbols.GetSize() >= 1);
    int count = 0;
    for (int i = 0; i < m_cSymbols.GetSize(); ++i) {
        // Still -1 when no ELSE_IF or ELSE followed, so nothing jumps to an end label.
        if (m_cSymbols[i] == -1) continue;
        AxisLinkPort().GEN_SYM(m_iThread, m_cSymbols[i]);
        ++count;
    }
    Clear();
    return count;
}

int ZR_Controller_Jmp::WHILE(int iThread) {
    MY_ASSERT(m_nKind == 0 && m_cSymbols.GetSize() == 0);
    // Both labels are drawn before anything is appended, so running out of numbers leaves the
    // program and the object unchanged.
    const int head = GetNewSymID();
    const int exit = GetNewSymID();
    AxisLinkPort().GEN_SYM(iThread, head);
    m_nKind = 3;
    m_iThread = iThread;
    m_cSymbols.Add(head);
    m_cSymbols.Add(exit);
    return 1;
}

int ZR_Controller_Jmp::FOR_WHILE(int iThread, int nCounterReg, int nEndReg) {
    MY_ASSERT(m_nKind == 0 && m_cSymbols.GetSize() == 0);
    const int head = GetNewSymID();
    const int exit = GetNewSymID();
    CAxisLinkPort& port = AxisLinkPort();
    // Steps back once because the step up sits after head, where CONTINUE and END_WHILE land. From
    // 0 with end 2, the counter goes to -1, runs the body at 0 and 1, and leaves at 2.
    port.ADD_R_C(iThread, nCounterReg, nCounterReg, -1.0);
    port.GEN_SYM(iThread, head);
    port.ADD_R_C(iThread, nCounterReg, nCounterReg, 1.0);
    {
        ZR_Controller_Stack S(iThread);
        port.CMPHE_R_R(iThread, nCounterReg, nEndReg, S);
        port.CONDITION_JMP_TO_SYM(iThread, S, 1.0, exit);
    }
    m_nKind = 3;
    m_iThread = iThread;
    m_cSymbols.Add(head);
    m_cSymbols.Add(exit);
    return 5;
}

int ZR_Controller_Jmp::CONTINUE() {
    MY_ASSERT(m_nKind == 3 && m_cSymbols.GetSize() == 2);
    AxisLinkPort().JMP_TO_SYM(m_iThread, m_cSymbols[0]);
    return 1;
}

int ZR_Controller_Jmp::BREAK() {
    MY_ASSERT(m_nKind == 3 && m_cSymbols.GetSize() == 2);
    // The block stays open: END_WHILE must still follow to place this exit label.
    AxisLinkPort().JMP_TO_SYM(m_iThread, m_cSymbols[1]);
    return 1;
}

int ZR_Controller_Jmp::END_WHILE() {
    MY_ASSERT(m_nKind == 3 && m_cSymbols.GetSize() == 2);
    // The jump back comes before the exit label; the other way round, leaving the loop would run
    // into it and start again.
    AxisLinkPort().JMP_TO_SYM(m_iThread, m_cSymbols[0]);
    AxisLinkPort().GEN_SYM(m_iThread, m_cSymbols[1]);
    Clear();
    return 2;
}
