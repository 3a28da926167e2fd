/*
 * Implements file access over Linux descriptors with Windows-style results: paths are opened
 * relative to a folder descriptor, optionally confined beneath it, and errno values become Windows
 * error codes. Open hands over to OpenAt, which opens, refuses folders, takes the share lock,
 * truncates and only then stores the descriptor in the object. Reading, writing and the other
 * member calls work on that descriptor, where a negative value means closed. GetFileStatusAt needs
 * no CFile object; it shares the status code with CFile::GetStatus.
 */
#include "platform/win/cfile.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/win/textconv.h"
#include "platform/win/winerror.h"

int OpenBeneath(int dirFd, const char* rel, int flags, unsigned mode, int beneath) {
    if (!beneath) return ::openat(dirFd, rel, flags | O_CLOEXEC, mode);
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    // openat2 refuses a non-zero mode with EINVAL when no file can be created; openat just ignores
    // it.
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    // Debian 12's C library has no wrapper for openat2.
    int fd;
    // Under RESOLVE_BENEATH the kernel answers EAGAIN when a rename or mount running at the same
    // time keeps it from proving that a ".." stays inside, so the open is tried again.
    do {
        fd = static_cast<int>(::syscall(SYS_openat2, dirFd, rel, &how, sizeof(how)));
    } while (fd < 0 && errno == EAGAIN);
    return fd;
}

int OpenBeneathNoPipe(int dirFd, const char* rel, int flags, unsigned mode, int beneath) {
    if ((flags & O_ACCMODE) != O_RDONLY) return OpenBeneath(dirFd, rel, flags, mode, beneath);
    // Without O_NONBLOCK the open of a pipe waits for its writer.
    const int fd = OpenBeneath(dirFd, rel, flags | O_NONBLOCK, mode, beneath);
    if (fd < 0) return -1;
    struct stat st {};
    const bool statted = ::fstat(fd, &st) == 0;
    if (!statted || S_ISFIFO(st.st_mode)) {
        // The error is kept across close, which may overwrite errno; EACCES for a pipe becomes
        // ERROR_ACCESS_DENIED in FileErrnoToWinError.
        const int err = statted ? EACCES : errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    // O_NONBLOCK served the open only, so it is taken off again unless the caller asked for it.
    if (!(flags & O_NONBLOCK)) {
        const int fl = ::fcntl(fd, F_GETFL);
        if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    }
    return fd;
}

// The caller must pass errno before another call changes it. dirFd and rel matter for ENOENT only.
DWORD FileErrnoToWinError(int err, int dirFd, const char* rel) {
    switch (err) {
        case ENOENT: {
            if (!rel) return ERROR_FILE_NOT_FOUND;
            // 3 when the folder that should hold the file is missing.
            std::string parent(rel);
            const size_t slash = parent.find_last_of('/');
            if (slash == std::string::npos) return ERROR_FILE_NOT_FOUND;
            // For "a/b.txt" the folder checked is "a"; for "/b.txt" the slash itself is kept,
            // since an empty path would name nothing.
            parent.resize(slash == 0 ? 1 : slash);
            struct stat st {};
            return ::fstatat(dirFd, parent.c_str(), &st, 0) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                                     : ERROR_PATH_NOT_FOUND;
        }
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EXDEV:   // a path that leaves its confinement
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR: return ERROR_ACCESS_DENIED;
        case EWOULDBLOCK: return ERROR_SHARING_VIOLATION;
        case EEXIST: return ERROR_ALREADY_EXISTS;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        default: return ErrnoToWinError(err);
    }
}

CFile::~CFile() { Close(); }

BOOL CFile::Open(const WCHAR* path, unsigned flags, DWORD* error) {
    const std::string narrow = Utf16ToUtf8(std::u16string_view(path ? path : u""));
    // A null path is opened as an empty one, which fails with ENOENT and so reports
    // ERROR_FILE_NOT_FOUND.
    return OpenAt(AT_FDCWD, narrow.c_str(), 0, flags, CString(path), error);
}

BOOL CFile::OpenAt(int dirFd, const char* rel, int beneath, unsigned flags, const CString& fullName, DWORD* error) {
    // The previous file is closed first, so a failed open leaves the object closed, not on its old
    // file.
    Close();
    int oflags = (flags & modeReadWrite) ? O_RDWR : (flags & modeWrite) ? O_WRONLY : O_RDONLY;
    if (flags & modeCreate) {
        oflags |= O_CREAT;
        // Truncation waits until the lock is held: truncating first would
        // destroy a file another opener is writing.
    }
    // A read-only open of a named pipe is refused (5) instead of waiting.
    const int fd = OpenBeneathNoPipe(dirFd, rel, oflags, 0644, beneath);
    if (fd < 0) {
        if (error) *error = FileErrnoToWinError(errno, dirFd, rel);
        return FALSE;
    }
    struct stat st {};
    // Linux opens a folder for reading without complaint, so it is refused here with the code that
    // EISDIR gives a write open.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        if (error) *error = ERROR_ACCESS_DENIED;
        return FALSE;
    }
    const unsigned share = flags & 0x70;
    if (share != shareDenyNone) {
        // Openers with shareDenyWrite can hold the file together; other modes that lock exclude
        // every other lock holder. LOCK_NB makes a conflict fail at once. flock is advisory: an
        // opener with shareDenyNone takes no lock and is not held back.
        const int op = (share == shareDenyWrite ? LOCK_SH : LOCK_EX) | LOCK_NB;
        int rc;
        do {
            rc = ::flock(fd, op);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            const int err = errno;
            ::close(fd);
            if (error) *error = err == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : FileErrnoToWinError(err);
            return FALSE;
        }
    }
    if ((flags & modeCreate) && !(flags & modeNoTruncate) && ::ftruncate(fd, 0) != 0) {
        const int err = errno;
        ::close(fd);
        if (error) *error = FileErrnoToWinError(err);
        return FALSE;
    }
    // From here the object owns the descriptor; each failure path above closed it itself.
    m_hFile = fd;
    m_strFileName = fullName;
    return TRUE;
}

// Reads until count bytes are in or the file ends. With 60 bytes left and count 100, the second
// read gives 0 and the result is 60 with error 0. A failure midway also returns the bytes read so
// far, so only the error tells it from the end of the file.
UINT CFile::Read(void* buffer, UINT count, DWORD* error) {
    if (error) *error = 0;
    if (m_hFile < 0) {
        if (error) *error = ERROR_INVALID_HANDLE;
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    UINT done = 0;
    while (done < count) {
        const ssize_t n = ::read(m_hFile, static_cast<char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const DWORD code = FileErrnoToWinError(errno);
            if (error) *error = code;
            SetLastError(code);
            break;
        }
        if (n == 0) break;
        done += static_cast<UINT>(n);
    }
    return done;
}

// Repeats partial writes until all bytes are out. On failure some bytes may already be in the file
// and the position has moved. On success error is left untouched, unlike in Read.
BOOL CFile::Write(const void* buffer, UINT count, DWORD* error) {
    if (m_hFile < 0) {
        if (error) *error = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    UINT done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_hFile, static_cast<const char*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (error) *error = n < 0 ? FileErrnoToWinError(errno) : ERROR_DISK_FULL;
            return FALSE;
        }
        done += static_cast<UINT>(n);
    }
    return TRUE;
}

LONGLONG CFile::Seek(LONGLONG offset, UINT from) {
    if (m_hFile < 0) return -1;
    // Any other value of from counts from the start of the file.
    const int whence = from == current ? SEEK_CUR : from == end ? SEEK_END : SEEK_SET;
    return static_cast<LONGLONG>(::lseek(m_hFile, offset, whence));
}

// A closed file and a failed query give 0 too, the same as an empty file.
ULONGLONG CFile::GetLength() const {
    struct stat st {};
    if (m_hFile < 0 || ::fstat(m_hFile, &st) != 0) return 0;
    return static_cast<ULONGLONG>(st.st_size);
}

// The file position stays where it was; a longer length is filled with zero bytes.
BOOL CFile::SetLength(ULONGLONG length, DWORD* error) {
    if (m_hFile >= 0 && ::ftruncate(m_hFile, static_cast<off_t>(length)) == 0) return TRUE;
    if (error) *error = m_hFile < 0 ? ERROR_INVALID_HANDLE : FileErrnoToWinError(errno);
    return FALSE;
}

BOOL CFile::Flush() { return m_hFile >= 0 && ::fsync(m_hFile) == 0 ? TRUE : FALSE; }

BOOL CFile::Close() {
    if (m_hFile < 0) return TRUE;
    // Closing the descriptor drops its flock lock too.
    const int closed = ::close(m_hFile);
    // Reset even when close reports an error: Linux has released the number by then, and a second
    // close could hit a file another thread has just opened.
    m_hFile = -1;
    return closed == 0 ? TRUE : FALSE;
}

namespace {
BOOL StatusOfFd(int fd, const CString& fullName, CFileStatus& status) {
    struct statx sx {};
    // The empty path with AT_EMPTY_PATH queries the descriptor itself, which also works for the
    // O_PATH descriptor of GetFileStatusAt.
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return FALSE;
    status.m_mtime = sx.stx_mtime.tv_sec;
    status.m_atime = sx.stx_atime.tv_sec;
    // m_ctime is the creation time, not the inode change time; where the file system records none,
    // the modification time stands in.
    status.m_ctime = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
    status.m_size = S_ISDIR(sx.stx_mode) ? 0 : sx.stx_size;
    status.m_attribute = S_ISDIR(sx.stx_mode) ? 0x10 : 0;
    status.m_szFullName = fullName;
    return TRUE;
}
}  // namespace

BOOL CFile::GetStatus(CFileStatus& status) const {
    return m_hFile >= 0 ? StatusOfFd(m_hFile, m_strFileName, status) : FALSE;
}

BOOL GetFileStatusAt(int dirFd, const char* rel, int beneath, const CString& fullName, CFileStatus& status,
                     DWORD* error) {
    // O_PATH needs no read permission on the file and does not wait on a pipe, so the pipe check
    // of OpenBeneathNoPipe is not needed here.
    const int fd = OpenBeneath(dirFd, rel, O_PATH, 0, beneath);
    if (fd < 0) {
        if (error) *error = FileErrnoToWinError(errno, dirFd, rel);
        return FALSE;
    }
    const BOOL ok = StatusOfFd(fd, fullName, status);
    if (!ok && error) *error = FileErrnoToWinError(errno);
    ::close(fd);
    return ok;
}
