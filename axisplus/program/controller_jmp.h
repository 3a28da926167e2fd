// ZR_Controller_Jmp: structured blocks (IF / ELSE_IF / ELSE / END_IF on one
// register or a list, WHILE and counted FOR_WHILE loops with CONTINUE, BREAK
// and END_WHILE) over the controller's labels and label jumps.
//
// One object describes one open block; nesting uses one object per block, and
// CONTINUE / BREAK are called on the object of their loop. Each operation
// appends its label and jump instructions to the block's controller thread
// and returns how many it appended. Labels come from one process-wide counter
// and are never handed out twice. A transition the block's state does not
// allow raises the assertion report and appends nothing.
#pragma once

#include "basekit/containers/myarray.h"

class ZR_Controller_Jmp {
public:
    ZR_Controller_Jmp();
    // An open block raises the report, unless another exception is unwinding
    // (then the fault is traced and the object ends quietly).
    ~ZR_Controller_Jmp() noexcept(false);
    ZR_Controller_Jmp(const ZR_Controller_Jmp&) = delete;
    ZR_Controller_Jmp(ZR_Controller_Jmp&&) = delete;
    // Objects are never assigned: always the report.
    ZR_Controller_Jmp& operator=(const ZR_Controller_Jmp&);

    int IF_EQUAL(int iThread, int nReg, double fVal);
    int IF_NOT_EQUAL(int iThread, int nReg, double fVal);
    int ELSE_IF_EQUAL(int nReg, double fVal);
    int ELSE_IF_NOT_EQUAL(int nReg, double fVal);
    // The branch runs when at least one register equals (differs from) fVal.
    int IF_EQUAL_BATCH(int iThread, const CMyArray<int>& regs, double fVal);
    int IF_NOT_EQUAL_BATCH(int iThread, const CMyArray<int>& regs, double fVal);
    int ELSE();
    int END_IF();
    int WHILE(int iThread);
    // Runs the body for counter = start, start + 1, ... while counter < end
    // (the end register is read on every pass).
    int FOR_WHILE(int iThread, int nCounterReg, int nEndReg);
    int CONTINUE();
    int BREAK();
    int END_WHILE();
    int GetThreadID() const { return m_iThread; }

    // Ends any open block without a report and without emitting, for an owner
    // that drops its open structures on purpose.
    void Discard();

    // A new label number (1 for the first of the process). Any PC thread.
    static int GetNewSymID();
    // The last label number handed out.
    static long long LastSymID();
    // The next label numbers start after nLast, unless the counter is past
    // it already (labels an earlier counter of the controller's programs
    // may still have on a thread).
    static void SkipSymIDsTo(long long nLast);
    // The last label number handed out (tests: labels relative to it).
    static long long LastSymIDForTest();
    // Test seam: moves the counter (to reach the end of the label range).
    static void SetLastSymIDForTest(long long nLast);

private:
    int OpenIf(int iThread, int nReg, double fVal, bool bEqual);
    int ElseIf(int nReg, double fVal, bool bEqual);
    int OpenIfBatch(int iThread, const CMyArray<int>& regs, double fVal, bool bEqual);
    void Clear();

    int m_nKind = 0;  // 0 none, 1 IF on one register, 2 IF on a list, 3 loop
    int m_iThread = -1;
    CMyArray<int> m_cSymbols;
    CMyArray<int> m_cBatchRegs;
    int m_nUncaught;
};
