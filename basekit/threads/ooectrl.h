// The records that typed fork-run tasks and parallel-loop bodies share:
//   C_OOE_Ctrl         - the control record each call or loop body receives;
//   CForkRun_AppendVar - the options of one append to a typed task (the
//                        fork-run queue names it CForkRun_Queue::CAppendVar);
//   C_OOE_FunBase      - the interface through which a loop group runs a loop function.
#pragma once

class C_OOE_Ctrl {
public:
    C_OOE_Ctrl() = default;
    int m_nThread = -1;  // worker slot that runs the call; -1 before a worker sets it
    int m_nDelay = 0;    // queue delay of the running entry; a loop body sets it non-zero to run its index again later
    int m_bStop = 0;     // a body sets 1 to ask that no further index be started
};

struct CForkRun_AppendVar {
    int m_bNoWait = 0;  // 1: append at once, without waiting for room under the task's cap
    int m_bUnique = 0;  // 1: a priority append is dropped when a waiting entry has the same priority
};

class C_OOE_FunBase {
public:
    // Runs the function once for index with the control record.
    virtual void Run(int index, C_OOE_Ctrl& ctrl) = 0;
    virtual ~C_OOE_FunBase() = default;
};
