// CAutoLock: holds a lock for the extent of one block.
//
// Locks when made, unlocks when the block ends, also when it is left by an
// exception. Works over any lock type with Lock() and Unlock() (the critical
// section, the reader/writer lock's guard). Guards are locals of the thread
// that made them; nested guards over one recursive lock release one level each.
#pragma once

template <typename L>
class CAutoLock {
public:
    // Locks *lock (not owned; must outlive the guard).
    explicit CAutoLock(L* lock) : m_pLock(lock) { m_pLock->Lock(); }
    ~CAutoLock() {
        if (m_pLock) m_pLock->Unlock();
        m_pLock = nullptr;
    }
    // Copying would unlock twice.
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

    // Unlocks early; the destructor then does nothing.
    void Unlock() {
        if (m_pLock) m_pLock->Unlock();
        m_pLock = nullptr;
    }

private:
    L* m_pLock;  // null once unlocked
};
