// CLoopCheckCountAndCall: many slow local timers driven by one regular tick.
//
// The owner calls C_CycleCallTriger() once per tick; every tick stands for a
// fixed amount, the cycle (e.g. 10 ms). Each local timer has an id, a period
// in the same unit (a whole multiple of the cycle) and a callback object; on
// every (period / cycle)-th tick after it was added its callback
// OnCycleTriger(id, data) runs. No thread and no system timer: callbacks run
// on the ticking thread, with the object's (recursive) lock held, so a
// callback may add or delete timers of the same object, but must not wait for
// another thread that changes them (that deadlocks).
//
// Life: InitCycleCall, timers added and deleted while ticking, then the
// owner's destructor calls OnReleaseSubClass; destroying the object without
// it raises the assertion report.
#pragma once

#include "basekit/containers/myarray.h"
#include "basekit/locks/mycriticalsection.h"

class ICLoopCheckCountAndCallEvent {
public:
    // A local timer has expired: nTimerID as added, pData as added (not owned).
    virtual void OnCycleTriger(int nTimerID, void* pData) = 0;

protected:
    ~ICLoopCheckCountAndCallEvent() = default;  // never deleted through the interface
};

class CLoopCheckCountAndCall {
public:
    struct LocalTimerStruct {
        int nTimerID = 0;
        int nPeriod = 0;       // in the unit of the cycle, a whole multiple of it
        int nAccumulated = 0;  // counted since the last call
        void* pData = nullptr;  // handed back, not owned
        ICLoopCheckCountAndCallEvent* pCallback = nullptr;  // not owned, never null
    };

    CLoopCheckCountAndCall() {}
    // Copies the cycle, the flag and the timers (not the lock).
    CLoopCheckCountAndCall(const CLoopCheckCountAndCall& src);
    CLoopCheckCountAndCall& operator=(const CLoopCheckCountAndCall& src);
    // Requires OnReleaseSubClass to have run (assertion report otherwise).
    ~CLoopCheckCountAndCall() noexcept(false);

    // Sets the amount one tick stands for; call once at set-up, before the
    // first timer. Requires nCycle >= 1.
    void InitCycleCall(int nCycle);
    // Adds a timer with accumulated 0. Requires, each an assertion report:
    // InitCycleCall done; nPeriod a whole multiple of the cycle; nPeriod >= 1;
    // nTimerID not in use; pCallback not null.
    void SetLocalCycleCall(int nTimerID, int nPeriod, ICLoopCheckCountAndCallEvent* pCallback, void* pData);
    // Removes the timer nTimerID (later timers move up); an unknown id raises
    // the assertion report.
    void DeleteLocalTimer(int nTimerID);
    // One tick: each timer, in the order added, counts one cycle; those that
    // reach their period restart at 0 and their callback runs.
    void C_CycleCallTriger();
    // Drops every timer and marks the object released.
    void OnReleaseSubClass();

    // Number of timers (tests and owners).
    int GetTimerCount();

private:
    CMyArray<LocalTimerStruct> m_arrTimer;
    CMyCriticalSection m_hLock;
    int m_nCycle = 0;  // 0 until InitCycleCall
    int m_bReleased = 0;
};
