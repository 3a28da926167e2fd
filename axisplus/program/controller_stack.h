// ZR_Controller_Stack: scratch registers of one controller thread for the
// programs AxisPlus generates.
//
// A stack owns local registers 6020..8079 of one controller thread (2060 per
// thread) for as long as it holds them; every stack of the process draws from
// one owner table, one row per thread, whose entries are taken and given back
// atomically (one operation per word of 64 entries), so builders on any
// number of PC threads never share a register while both hold it. A stack
// emits no instruction; it only chooses register numbers (the instructions
// that use them run in local-register mode).
//
// Forms: one register (construct on a thread, convert to int); a fixed list
// (construct with a count, convert to CMyArray<int> or GetPointer(0)); a
// growing set (index with operator[], each new index takes the lowest free
// register). Every broken precondition raises the assertion report.
//
// One object belongs to one PC thread at a time; it is neither copied nor
// moved, and assignment raises the report.
#pragma once

#include "basekit/containers/myarray.h"

namespace zr_stack_detail {
struct OwnerRow;  // the owner table's row of one controller thread
}

class ZR_Controller_Stack {
public:
    static constexpr int kFirstReg = 6020;
    static constexpr int kAreaSize = 2060;  // registers 6020..8079
    static constexpr int kTailFirstReg = 8080;
    // Thread numbers run from 0 to kMaxThreads - 1: no controller reports
    // more threads in its handshake, and the owner table grows to the
    // number a stack is given.
    static constexpr int kMaxThreads = 65536;

    ZR_Controller_Stack();
    explicit ZR_Controller_Stack(int iThread);
    ZR_Controller_Stack(int iThread, int nCount);
    // Gives every register back. A damaged owner table raises the report,
    // unless another exception is unwinding: then the fault is traced and the
    // registers this stack does own are given back quietly.
    ~ZR_Controller_Stack() noexcept(false);
    ZR_Controller_Stack(const ZR_Controller_Stack&) = delete;
    ZR_Controller_Stack(ZR_Controller_Stack&&) = delete;
    // Stacks are never assigned: always the report.
    ZR_Controller_Stack& operator=(const ZR_Controller_Stack&);

    void Init(int iThread);
    void DeInit();
    // The index-th register; a growing stack takes the lowest free registers
    // first while the index lies beyond its list.
    int operator[](int index) { return index >= 0 && index < m_nRegs ? m_pRegs[index] : TakeThrough(index); }
    const int* GetPointer(int index) const;
    operator int();
    operator CMyArray<int>() const;
    // Makes the stack a fixed list of nCount registers (taking them when it
    // holds none); returns its first register's entry, as GetPointer(0).
    const int* ReqArray(int nCount);
    // Gives back what is held, then takes the first run of nCount consecutive
    // free registers; without such a run it keeps the free run that ends the
    // area (possibly nothing) and reports nothing.
    void Alloc(int nCount);
    int GetCount() const { return m_nRegs; }
    void Release();
    CMyArray<int> GetTailArray() const;
    int GetThreadID() const { return m_iThread; }

    // Builds the process-wide table of owned registers now. A static built
    // after this call is destroyed before the table (at unload or process
    // end), so stacks that its destructor lets end still find the table.
    static void BuildOwnerTable();

    // Test seams (read from the table as it is at the call): the stack that owns register
    // nReg of thread iThread, or null; the number of registers owned on the
    // thread; and whether every register of stack is owned by it in the table.
    static const ZR_Controller_Stack* OwnerOfForTest(int iThread, int nReg);
    static int OwnedCountForTest(int iThread);
    static bool OwnsAllForTest(const ZR_Controller_Stack& stack);
    // Damages (or repairs) the table: sets the owner of one entry, null to
    // free it, so tests can reach the report of Release.
    static void SetOwnerForTest(int iThread, int nReg, const ZR_Controller_Stack* pOwner);

private:
    // Gives every register back; a damaged table raises the report. bEnding
    // (the destructor): while an exception thrown after the stack was made
    // unwinds, the fault is traced instead.
    void ReleaseImpl(bool bEnding);
    // Room for n registers in the list before any is taken, so that recording
    // a taken register never fails.
    void Reserve(int n);
    void Append(int nReg) { m_pRegs[m_nRegs++] = nReg; }
    // operator[] for an index beyond the list: takes the lowest free
    // registers until the list reaches it.
    int TakeThrough(int index);

    const int m_nFirstReg = kFirstReg;
    const int m_nAreaSize = kAreaSize;
    int m_iThread = -1;
    zr_stack_detail::OwnerRow* m_pRow = nullptr;  // the row of m_iThread, set by Init
    // The list of held registers: the inline room while it is enough (the
    // short lists and the per-axis lists of a full engine, up to 32 axes,
    // allocate nothing), else m_cSpill's storage, kept until the stack ends.
    static constexpr int kInlineRegs = 32;
    int m_aInline[kInlineRegs];
    int* m_pRegs = m_aInline;
    int m_nRegs = 0;
    int m_nRoom = kInlineRegs;
    CMyArray<int> m_cSpill;
    int m_bFixed = 0;
    int m_nUncaught;  // exceptions in flight when the stack was made
};
