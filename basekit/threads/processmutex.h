// CProcessMutex: a lock between processes, identified by a name.
//
// Use it where one process (or one object) of several may do something at a
// time, e.g. one writer of a shared file. Taking the lock holds an exclusive
// flock on the lock file "<runtime folder>/zr_pmutex_<name>.lock" (the runtime
// folder is $XDG_RUNTIME_DIR, else /tmp). Any other attempt, from another
// object of this process or from another process, is refused until the holder
// unlocks. The lock belongs to the open file, so a holder that ends without
// unlocking, even by a crash, frees the name when the kernel closes its files.
// The last Unlock removes the lock file; the file of a holder that ended
// without it stays until RemoveLeftOverLockFiles (or the next holder of the
// name) takes it.
//
// The lock is counted per object, not per thread: while an object holds it,
// further attempts on the same object (from any thread) succeed and raise the
// count; the last Unlock frees the name. Attempts never wait in the kernel:
// Lock polls every 1 ms.
#pragma once

#include "basekit/locks/mycriticalsection.h"
#include "platform/win/cstring.h"

class CProcessMutex {
public:
    // No name, not held, check flag 0.
    CProcessMutex();
    // A new object with the source's name and check flag that holds no lock.
    CProcessMutex(const CProcessMutex& src);
    // Requires this object not to hold the lock (assertion report); takes the
    // source's name and check flag; the lock state stays this object's.
    CProcessMutex& operator=(const CProcessMutex& src);
    // Releases a held lock whatever its count. With the check flag 1 a held
    // lock is released too and then raises the assertion report (the
    // exception leaves the destructor).
    virtual ~CProcessMutex() noexcept(false);

    // Sets the name (any text; '/' is allowed). Changing it while the lock is
    // held raises the assertion report; the same name again is allowed.
    void Set_Mutex_Name(const WCHAR* name);
    // One attempt. Returns 1 when the lock was taken or this object already
    // holds it (count raised), 0 when it is held elsewhere. Requires a name.
    // A lock file that cannot be opened (folder not writable) is a refusal: 0.
    int Try_Lock();
    // Up to nTryCount + 1 attempts, sleeping 1 ms after each refusal (also
    // after the last); a negative nTryCount means 1073741824. Returns 1 when
    // taken, 0 when refused every time.
    int Lock(int nTryCount);
    // Releases one count; the last one frees the name. Requires a held lock.
    void Unlock();
    // The lock count: 0 when not held.
    int Check_Lock();
    // bCheck 1: destroying a held lock is an error (assertion report).
    void Set_CheckCountRelease(int bCheck);

    // The lock file used for name (UTF-8 path).
    static CString LockFilePathOfName(const WCHAR* name);
    // Removes the lock files of the names that begin with namePrefix and that
    // nobody holds (their holders ended without Unlock, e.g. killed). Returns
    // how many were removed. Held names are left alone.
    static int RemoveLeftOverLockFiles(const WCHAR* namePrefix);

private:
    int m_hMutex = -1;     // the locked file's descriptor while held, -1 otherwise
    int m_nLockCount = 0;  // successful attempts not yet released
    int m_bCheckCountRelease = 0;
    CMyCriticalSection m_hLock;  // guards m_hMutex and m_nLockCount
    CString m_strName;
};
