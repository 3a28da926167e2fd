// Event objects and group sections; see eventobject.h.
#include "basekit/threads/eventobject.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basekit/hooks/systemhooks.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "basekit/threads/forkgeneration.h"
#include "basekit/threads/waitableevent.h"
#include "platform/win/textconv.h"
#include "platform/win/wprintf.h"

namespace {

// The name of a named event on this platform: "zr_evt_" and the UTF-8 name,
// '/' replaced (a semaphore name holds no further '/').
std::string EventNameStem(const WCHAR* name) {
    std::string stem = "zr_evt_" + Utf16ToUtf8(name);
    for (char& c : stem)
        if (c == '/') c = '_';
    return stem;
}

std::string LockFilePath(const std::string& stem) { return zrproc::RuntimeFolder() + "/" + stem + ".lock"; }

// Serialises the opening, closing and existence test of one name between
// processes (a lock on a second file, the guard), so a first holder's
// check-and-reset and a last holder's removal never interleave with another
// process's open. The guard file is removed when the guard is released, so
// no file per name stays behind; a process that locked a file removed
// meanwhile finds the path no longer naming its file and starts again (the
// lock counts only on the file the path names).
class NameGuard {
public:
    explicit NameGuard(const std::string& stem) : m_sPath(LockFilePath(stem + ".init")) {
        for (int attempt = 0; attempt < 64; ++attempt) {
            m_fd = ::open(m_sPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (m_fd < 0) return;
            if (::flock(m_fd, LOCK_EX) == 0 && zrproc::FileIsNamedBy(m_fd, m_sPath)) return;
            ::close(m_fd);
        }
        m_fd = -1;  // proceeds unguarded rather than never
    }
    ~NameGuard() {
        if (m_fd < 0) return;
        // Removed while still locked: every later guard creates a new file.
        ::unlink(m_sPath.c_str());
        ::close(m_fd);  // closing drops the lock
    }
    NameGuard(const NameGuard&) = delete;
    NameGuard& operator=(const NameGuard&) = delete;

private:
    std::string m_sPath;
    int m_fd = -1;
};

// Takes a shared lock on the event's lock file, so the name counts as held
// until this process closes the descriptor or dies. Retries when the file was
// replaced between open and lock (its last holder removed it meanwhile).
int HoldLockFile(const std::string& path) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return -1;
        if (::flock(fd, LOCK_SH) == 0 && zrproc::FileIsNamedBy(fd, path)) return fd;
        ::close(fd);
    }
    return -1;
}

// An auto-reset event shared between processes: a named semaphore whose count
// stays at most 1. Waits block in short slices so that Close() (a local state)
// is seen within a few milliseconds.
class CNamedEvent : public CEventHandleObject {
public:
    static CNamedEvent* Open(const WCHAR* name, bool initialState) {
        std::string stem = EventNameStem(name);
        std::string lockPath = LockFilePath(stem);
        NameGuard guard(stem);
        int fd = HoldLockFile(lockPath);
        if (fd < 0) return nullptr;
        // The first holder of a name starts a new event in its initial state.
        // A semaphore still there belongs to holders that died without closing
        // it (a crash): it may hold their signal, which must not wake us.
        // The first holder makes the semaphore itself (O_EXCL): one that
        // another user put in the shared /dev/shm beforehand, and this
        // process may not remove, must not be taken for ours, or that user
        // could signal and watch the event.
        int flags = O_CREAT;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::sem_unlink(("/" + stem).c_str());
            ::flock(fd, LOCK_SH);  // no other opener can interleave: the guard is held
            flags |= O_EXCL;
        }
        sem_t* sem = ::sem_open(("/" + stem).c_str(), flags, 0600, initialState ? 1u : 0u);
        if (sem == SEM_FAILED) {
            TraceLog2File(__PRETTY_FUNCTION__, __LINE__,
                          ("named event " + stem + " cannot be opened: " + std::strerror(errno)).c_str());
            ::close(fd);
            return nullptr;
        }
        return new CNamedEvent(sem, fd, std::move(stem), std::move(lockPath));
    }

    int Wait(DWORD milliseconds) override {
        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + std::chrono::milliseconds(milliseconds == INFINITE ? 0 : milliseconds);
        for (;;) {
            if (m_bClosed.load()) return WAIT_FAILED;
            if (::sem_trywait(m_pSem) == 0) return WAIT_OBJECT_0;
            auto now = Clock::now();
            if (milliseconds != INFINITE && now >= end) return WAIT_TIMEOUT;
            auto slice = std::chrono::milliseconds(5);
            if (milliseconds != INFINITE && end - now < slice)
                slice = std::chrono::duration_cast<std::chrono::milliseconds>(end - now) + std::chrono::milliseconds(1);
            timespec until{};
            ::clock_gettime(CLOCK_MONOTONIC, &until);
            long long ns = until.tv_nsec + static_cast<long long>(slice.count()) * 1000000LL;
            until.tv_sec += static_cast<time_t>(ns / 1000000000LL);
            until.tv_nsec = static_cast<long>(ns % 1000000000LL);
            if (::sem_clockwait(m_pSem, CLOCK_MONOTONIC, &until) == 0) return WAIT_OBJECT_0;
        }
    }
    void Set() override {
        int value = 0;
        // Keeps the count at most 1, as an event's signalled state.
        if (::sem_getvalue(m_pSem, &value) == 0 && value == 0) ::sem_post(m_pSem);
    }
    void Reset() override {
        while (::sem_trywait(m_pSem) == 0) {
        }
    }
    void Close() override { m_bClosed.store(true); }

protected:
    ~CNamedEvent() override {
        ::sem_close(m_pSem);
        // The last holder removes the name, so it does not outlive its users.
        NameGuard guard(m_sStem);
        if (::flock(m_nLockFd, LOCK_EX | LOCK_NB) == 0) {
            ::sem_unlink(("/" + m_sStem).c_str());
            ::unlink(m_sLockPath.c_str());
        }
        ::close(m_nLockFd);
    }

private:
    CNamedEvent(sem_t* sem, int fd, std::string stem, std::string lockPath)
        : m_pSem(sem), m_nLockFd(fd), m_sStem(std::move(stem)), m_sLockPath(std::move(lockPath)) {}

    sem_t* m_pSem;
    int m_nLockFd;
    std::string m_sStem;
    std::string m_sLockPath;
    std::atomic<bool> m_bClosed{false};
};

CEventHandleObject* NewEvent(int bInitialState, const WCHAR* name) {
    if (name && *name) return CNamedEvent::Open(name, bInitialState != 0);
    return new CWaitableEvent(false, bInitialState != 0);
}

}  // namespace

CEventObject::CEventObject(int bInitialState, const WCHAR* name, int bCreate) {
    InitObject(bInitialState, name, bCreate);
}

CEventObject::CEventObject(const CEventObject& src) {
    // A copy never shares the source's handle: two owners would close it twice.
    if (src.m_hEvent) m_hEvent = NewEvent(0, nullptr);
}

CEventObject& CEventObject::operator=(const CEventObject&) {
    MY_ASSERT(false);
    return *this;
}

CEventObject::~CEventObject() { DeleteObject(1); }

void CEventObject::InitObject(int bInitialState, const WCHAR* name, int bCreate) {
    // An event already held would leak if it were simply overwritten.
    if (m_hEvent) DeleteObject(1);
    // Held by a guard: an event that cannot be made (no memory) leaves the
    // object without one and its lock free for every other thread.
    CAutoLock<CMyCriticalSection> lock(&m_hMux);
    m_hEvent = bCreate ? NewEvent(bInitialState, name) : nullptr;
}

void CEventObject::CreateEventObject(int bInitialState, const WCHAR* name) {
    if (m_hEvent) DeleteObject(1);
    InitObject(bInitialState, name, 1);
}

int CEventObject::BeGlobalEventExist(const WCHAR* name) {
    if (!name || !*name) return 0;
    std::string stem = EventNameStem(name);
    std::string path = LockFilePath(stem);
    NameGuard guard(stem);
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    int exists = 0;
    if (fd >= 0) {
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            exists = errno == EWOULDBLOCK ? 1 : 0;
        } else {
            // A file left without holder (its holders died): tidy it away.
            ::unlink(path.c_str());
        }
        ::close(fd);
    }
    // No holder (every opener holds the lock file before it opens the
    // semaphore, under the guard): a semaphore of that name was left by
    // holders that died without closing it. Removed here, or a name that
    // nobody opens again (a connection's number) would stay for good.
    if (!exists) ::sem_unlink(("/" + stem).c_str());
    return exists;
}

int CEventObject::WaitForEvent(int milliseconds) {
    m_hMux.Lock();
    CEventHandleObject* event = m_hEvent;
    if (!event) {
        m_hMux.Unlock();
        return -1;
    }
    // The waiter holds its own reference, so the event outlives a
    // DeleteObject(0) that does not wait for it.
    event->AddRef();
    ForgetInheritedWaiters();
    m_nWaitCount.fetch_add(1, std::memory_order_relaxed);
    m_hMux.Unlock();

    int result = My_WaitForSingleObject(event, milliseconds);

    m_hMux.Lock();
    m_nWaitCount.fetch_sub(1, std::memory_order_relaxed);
    bool gone = m_hEvent != event;
    m_hMux.Unlock();
    event->Release();
    if (gone || result == WAIT_FAILED) return -1;
    return result;
}

void CEventObject::SetEvent() {
    if (CEventHandleObject* event = m_hEvent) event->Set();
}

void CEventObject::ResetEvent() {
    if (CEventHandleObject* event = m_hEvent) event->Reset();
}

void CEventObject::ForgetInheritedWaiters() {
    const int now = ZR_ForkGeneration();
    if (m_nWaitGeneration == now) return;
    m_nWaitGeneration = now;
    m_nWaitCount.store(0, std::memory_order_relaxed);
}

void CEventObject::DeleteObject(int bWaitForWaiters) {
    m_hMux.Lock();
    CEventHandleObject* event = m_hEvent;
    if (!event) {
        m_hMux.Unlock();
        return;
    }
    m_hEvent = nullptr;
    // Closing is a state every counted waiter sees, also one that has not yet
    // begun to block; one signal per waiter could be consumed by the wrong wait.
    event->Close();
    if (bWaitForWaiters) {
        // Waiters counted in a parent process never leave this one's wait.
        ForgetInheritedWaiters();
        while (m_nWaitCount.load(std::memory_order_relaxed) > 0) {
            m_hMux.Unlock();
            My_Sleep(1);
            m_hMux.Lock();
        }
    }
    event->Release();
    m_hMux.Unlock();
}

CEventGruopObject::CEventGruopObject(const CEventGruopObject& src)
    : m_nCurGroup(src.m_nCurGroup), m_nMemberCount(src.m_nMemberCount) {}

CEventGruopObject& CEventGruopObject::operator=(const CEventGruopObject&) {
    MY_ASSERT(false);
    return *this;
}

CEventGruopObject::~CEventGruopObject() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_bDeleted = true;
    m_leave.notify_all();
    while (m_nWaiters > 0) {
        lock.unlock();
        My_Sleep(1);
        lock.lock();
    }
}

int CEventGruopObject::EnterGroupEventSection(int group, int milliseconds) {
    MY_ASSERT(group >= 0);
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds);
    for (;;) {
        if (m_bDeleted) return -1;
        if (m_nCurGroup == -1) {
            m_nCurGroup = group;
            m_nMemberCount = 1;
            return 0;
        }
        if (m_nCurGroup == group) {
            ++m_nMemberCount;
            return 0;
        }
        // Every waiter is woken when the section empties and re-checks here:
        // with a wake-one signal, a second waiter of the entering group would
        // stay blocked while its group is inside.
        ++m_nWaiters;
        bool timedOut = false;
        if (milliseconds < 0)
            m_leave.wait(lock);
        else
            timedOut = m_leave.wait_until(lock, end) == std::cv_status::timeout;
        --m_nWaiters;
        if (timedOut && !m_bDeleted && m_nCurGroup != -1 && m_nCurGroup != group) return WAIT_TIMEOUT;
    }
}

void CEventGruopObject::ExistGroupEventSection(int group) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (group != m_nCurGroup || m_nMemberCount < 1) {
        lock.unlock();
        MY_ASSERT(false);
    }
    if (--m_nMemberCount == 0) {
        m_nCurGroup = -1;
        m_leave.notify_all();
    }
}
