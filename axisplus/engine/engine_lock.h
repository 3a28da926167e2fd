// Scope holders of the engine's reader/writer lock. A report raised inside
// the scope releases the lock while it unwinds, so the lock is free before
// the report reaches the caller.
#pragma once

#include "basekit/threads/mycriticalsection_rw.h"

namespace zr_engine_detail {

class CEngineReadLock {
public:
    explicit CEngineReadLock(CMyCriticalSection_RW& lock) : m_lock(lock) { m_lock.Lock_Read(-1); }
    ~CEngineReadLock() { m_lock.Unlock_Read(); }
    CEngineReadLock(const CEngineReadLock&) = delete;  // one release per hold
    CEngineReadLock& operator=(const CEngineReadLock&) = delete;

private:
    CMyCriticalSection_RW& m_lock;
};

class CEngineWriteLock {
public:
    explicit CEngineWriteLock(CMyCriticalSection_RW& lock) : m_lock(lock) { m_lock.Lock_Write(-1); }
    ~CEngineWriteLock() { m_lock.Unlock_Write(); }
    CEngineWriteLock(const CEngineWriteLock&) = delete;  // one release per hold
    CEngineWriteLock& operator=(const CEngineWriteLock&) = delete;

private:
    CMyCriticalSection_RW& m_lock;
};

}  // namespace zr_engine_detail
