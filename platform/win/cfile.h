// CFile and CFileStatus, with SYSTEMTIME (systemtime.h): the few file types
// of the Windows class library that the file transfer names, over Linux
// descriptors.
//
// Share modes are advisory flock locks taken at open (LOCK_NB): exclusive
// and the default compatibility mode take LOCK_EX, "deny write" LOCK_SH; a
// lock another opener holds fails the open with ERROR_SHARING_VIOLATION (32).
// The system's own openers therefore see each other; a foreign program that
// holds a file without a lock is not seen.
//
// Failures report Windows error numbers (FileErrnoToWinError): a missing
// file 2, a missing folder of the path 3, a path leaving a confined folder or
// denied access 5, a held lock 32, an existing name 183, a name too long 206.
//
// An open to read only refuses a named pipe (FIFO) at once with 5, as it
// refuses a folder, instead of waiting for a writer that may never come.
#pragma once

#include <cstdint>

#include "platform/win/cstring.h"
#include "platform/win/systemtime.h"
#include "platform/win/wintypes.h"

// A file's status at one moment. Times are seconds since 1970-01-01 UTC.
struct CFileStatus {
    int64_t m_ctime = 0;   // creation: the birth time where the file system keeps it, else the last write
    int64_t m_mtime = 0;   // last write
    int64_t m_atime = 0;   // last access
    ULONGLONG m_size = 0;  // bytes
    BYTE m_attribute = 0;  // 0x10 for a folder
    CString m_szFullName;  // the path the file was opened or looked up by
};

// The Windows number of a failed file call's errno. ENOENT gives 3 instead of
// 2 when the folder that should hold the last component is missing (the
// path's parent is looked up under dirFd, rel).
DWORD FileErrnoToWinError(int err, int dirFd = -100, const char* rel = nullptr);

class CFile {
public:
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    CFile() = default;
    // Closes the file.
    ~CFile();
    CFile(const CFile&) = delete;  // one owner per descriptor
    CFile& operator=(const CFile&) = delete;

    // Opens path. TRUE, or FALSE with the Windows error number in *error
    // (when error is given). Requires a closed object.
    BOOL Open(const WCHAR* path, unsigned flags, DWORD* error);
    // Opens rel relative to the folder dirFd (AT_FDCWD: the current folder).
    // With beneath, the path may not leave dirFd through ".." or a symbolic
    // link (refused with 5). fullName is what GetStatus reports.
    BOOL OpenAt(int dirFd, const char* rel, int beneath, unsigned flags, const CString& fullName, DWORD* error);
    // Bytes read: fewer than count only at the end of the file or on a read
    // error, which the count alone does not tell apart. With error given,
    // *error is 0 at the end and the Windows error number on a read error
    // (the bytes before it are counted); a read error also sets the
    // thread's last error. A caller that keeps or passes on what it reads
    // asks for the error.
    UINT Read(void* buffer, UINT count, DWORD* error = nullptr);
    // FALSE when not all bytes were written; *error gets the number.
    BOOL Write(const void* buffer, UINT count, DWORD* error = nullptr);
    // The new position, -1 on failure.
    LONGLONG Seek(LONGLONG offset, UINT from);
    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG GetLength() const;
    BOOL SetLength(ULONGLONG length, DWORD* error = nullptr);
    BOOL Flush();
    // Releases the lock and the descriptor; nothing when closed. FALSE when
    // the system reports an error at the close (written data may not have
    // reached the disk); the file is closed all the same.
    BOOL Close();
    // The open file's status; FALSE when closed or the system refuses.
    BOOL GetStatus(CFileStatus& status) const;
    BOOL IsOpen() const { return m_hFile >= 0; }
    const CString& GetFilePath() const { return m_strFileName; }

    int m_hFile = -1;

private:
    CString m_strFileName;
};

// The status of the entry at rel under dirFd (beneath: not leaving it);
// FALSE with the Windows number in *error. Follows symbolic links that stay
// beneath.
BOOL GetFileStatusAt(int dirFd, const char* rel, int beneath, const CString& fullName, CFileStatus& status,
                     DWORD* error);
// Opens rel under dirFd with openat2 (beneath: RESOLVE_BENEATH |
// RESOLVE_NO_MAGICLINKS); -1 with errno set on failure.
int OpenBeneath(int dirFd, const char* rel, int flags, unsigned mode, int beneath);
// OpenBeneath, except that an open to read only (O_RDONLY in flags) of a
// named pipe (FIFO) is refused at once (-1, errno EACCES) instead of waiting
// for a writer that may never come: its bytes are no stored file's. Reads
// from the descriptor wait as usual (a device, a terminal).
int OpenBeneathNoPipe(int dirFd, const char* rel, int flags, unsigned mode, int beneath);
