// CShareFileMapping: a named block of memory shared between processes.
//
// Use it where two processes of the system exchange data through memory (the
// byte rings of CShareFifo2 and CShareFifo). A name is the system's object
// name (for example "Global\QuorvaneVirtualComReciever_Data"); on Linux it
// becomes a POSIX shared-memory object under the system's own prefix (see
// ZR_SharedMemoryName).
//
// Every local user can make names in /dev/shm, so a name may already be
// taken by another user's object: only this user's own objects, which no
// other user may open, are used (see OpenFileMapShareWithName).
//
// Lifetime: as with a Windows mapping, a block lives while some process has it
// open. Every holder keeps a shared flock on the object; the opener that finds
// no other holder treats what it finds as stale (left by a process that ended
// or crashed) and zeroes it, so a new block is always all zero. The last
// holder to close removes the name.
//
// Thread safety: none per object.
#pragma once

#include <string>

#include "platform/win/wintypes.h"

// The POSIX shared-memory name of a system object name: "/zr." followed by the
// name with the Windows namespace ("Global\", "Local\") dropped and '\' and
// '/' replaced by '_'. Names longer than the system allows are shortened with
// a hash of the whole name.
std::string ZR_SharedMemoryName(const WCHAR* name);

struct stat;

// Whether a file found among the shared names (/dev/shm, and the lock files
// that go with them) is this process's own: a regular file (no link, no
// folder) owned by the effective user.
bool ZR_SharedFileIsOwn(const struct stat& st);

class CShareFileMapping {
public:
    CShareFileMapping() = default;
    // Unmaps and closes (see CloseFileMap).
    ~CShareFileMapping();
    CShareFileMapping(const CShareFileMapping&) = delete;  // one owner per mapping
    CShareFileMapping& operator=(const CShareFileMapping&) = delete;

    // Creates or opens the named read/write block of size bytes and maps all
    // of it; returns 1. A block found with no other holder is zeroed. Its
    // pages are reserved before it is mapped, so no later touch of the mapping
    // can fail for want of room: a full file system fails the open (error 112).
    // When the block cannot be created: message box "CreateFileMapping Error:ErrorCode:%d"
    // (the Windows error number) and the assertion report; when it cannot be
    // mapped: the assertion report. An existing object that is not this
    // user's own, or that others may open (any group or other permission),
    // cannot be created (error 5, access denied; traced) and is left as it
    // is. An earlier mapping of this object is closed first.
    int OpenFileMapShareWithName(const WCHAR* name, ULONGLONG size);
    // The mapped address; null while nothing is mapped.
    void* GetFileMapPointer() const { return m_pMap; }
    ULONGLONG GetFileMapSize() const { return m_nSize; }
    // 1 when the last open found no other holder (the block was created or
    // re-initialised by this object).
    int BeFirstHolder() const { return m_bFirst; }
    // Unmaps and closes; the last holder removes the name.
    void CloseFileMap();

private:
    void* m_pMap = nullptr;
    ULONGLONG m_nSize = 0;
    int m_fd = -1;
    int m_bFirst = 0;
    std::string m_strName;  // POSIX name
};
