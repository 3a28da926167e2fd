// CEventObject: the auto-reset event that threads of the system wait on, and
// CEventGruopObject: a section that any number of threads of one group share.
//
// CEventObject can be deleted while threads wait on it: every waiter wakes
// and is told (-1) that the event is gone. With a name, the event is shared
// with every object and process that uses the same name (a POSIX named
// semaphore under the system's prefix); BeGlobalEventExist tells whether any
// process holds that name now.
//
// CEventGruopObject: threads that enter with the same group number are inside
// together; a thread of another group waits until the section is empty. When
// the section empties, every waiter wakes and re-checks, so no waiter of the
// group that enters next is left behind.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "basekit/locks/mycriticalsection.h"
#include "platform/win/wintypes.h"

class CEventHandleObject;

class CEventObject {
public:
    // Calls InitObject with the same arguments.
    explicit CEventObject(int bInitialState = 0, const WCHAR* name = nullptr, int bCreate = 1);
    // A copy gets an event of its own: a new unnamed, unsignalled event (none
    // when the source has none). Every event has exactly one owner.
    CEventObject(const CEventObject& src);
    // Refused: raises the assertion report.
    CEventObject& operator=(const CEventObject&);
    // DeleteObject(1).
    ~CEventObject();

    // bCreate non-zero: creates an auto-reset event with the initial state and
    // the name (null: unnamed; a name that exists shares that event).
    // bCreate 0: no event. An event already held is deleted first.
    void InitObject(int bInitialState = 0, const WCHAR* name = nullptr, int bCreate = 1);
    // Deletes a held event (waking its waiters), then creates a new one.
    void CreateEventObject(int bInitialState = 0, const WCHAR* name = nullptr);
    // 1 when some process holds an event of that name now, else 0. The name
    // vanishes with its last holder, even when that holder crashed.
    static int BeGlobalEventExist(const WCHAR* name);

    // Waits until signalled (0), the time-out runs out (258) or the event is
    // missing or deleted during the wait (-1). milliseconds -1: no limit.
    int WaitForEvent(int milliseconds);
    // Signals / clears the event; nothing happens without an event.
    void SetEvent();
    void ResetEvent();
    // Wakes every waiter (each returns -1), then drops the event; with
    // bWaitForWaiters it returns only after every waiter has left WaitForEvent.
    void DeleteObject(int bWaitForWaiters);

    // The waitable object (for My_WaitForSingleObject); null without an event.
    // Valid until DeleteObject or CreateEventObject.
    HANDLE GetEventHandle() const { return m_hEvent; }
    // The threads inside WaitForEvent now; a snapshot (another thread may
    // change it at any moment).
    int GetWaitCount() const { return m_nWaitCount.load(std::memory_order_relaxed); }

private:
    CEventHandleObject* m_hEvent = nullptr;
    // Changed under m_hMux; atomic because GetWaitCount reads it without the
    // lock (a count, it orders nothing: relaxed).
    std::atomic<int> m_nWaitCount{0};
    // The fork generation the count belongs to (under m_hMux): in a child
    // made by fork() the parent's waiters do not exist, and the count starts
    // again from 0 there.
    int m_nWaitGeneration = 0;
    // Under m_hMux: forgets the waiters of a parent process.
    void ForgetInheritedWaiters();
    CMyCriticalSection m_hMux;
};

class CEventGruopObject {
public:
    CEventGruopObject() = default;
    // Copies the group and member count; waiters are not copied.
    CEventGruopObject(const CEventGruopObject& src);
    // Refused: raises the assertion report.
    CEventGruopObject& operator=(const CEventGruopObject&);
    // Wakes every waiter (each returns -1) and waits until they have left.
    ~CEventGruopObject();

    // Enters the section for group (>= 0). Returns 0 when entered, 258 when
    // milliseconds (-1: no limit) pass first, -1 when the section is being
    // destroyed. The time-out bounds the whole call.
    int EnterGroupEventSection(int group, int milliseconds);
    // Leaves once for group. Leaving a group that is not inside raises the
    // assertion report.
    void ExistGroupEventSection(int group);

    int GetCurGroup() const { return m_nCurGroup; }
    int GetMemberCount() const { return m_nMemberCount; }

private:
    int m_nCurGroup = -1;  // -1: the section is empty
    int m_nMemberCount = 0;
    int m_nWaiters = 0;
    bool m_bDeleted = false;
    std::mutex m_mutex;
    std::condition_variable m_leave;  // notified when the section empties
};
