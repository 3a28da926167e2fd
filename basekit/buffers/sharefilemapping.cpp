#include "basekit/buffers/sharefilemapping.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"
#include "platform/win/winerror.h"
#include "platform/win/wprintf.h"

std::string ZR_SharedMemoryName(const WCHAR* name) {
    std::u16string_view view(name ? name : u"");
    for (std::u16string_view ns : {std::u16string_view(u"Global\\"), std::u16string_view(u"Local\\")}) {
        if (view.substr(0, ns.size()) == ns) {
            view.remove_prefix(ns.size());
            break;
        }
    }
    std::string body = Utf16ToUtf8(view);
    for (char& c : body)
        if (c == '\\' || c == '/') c = '_';
    std::string result = "/zr." + body;
    constexpr size_t kMax = 250;  // NAME_MAX less room for the leading '/'
    if (result.size() > kMax) {
        uint64_t h = 1469598103934665603ull;  // FNV-1a of the whole name
        for (unsigned char c : body) h = (h ^ c) * 1099511628211ull;
        result = result.substr(0, kMax - 17) + "." + AFormat("%016llx", static_cast<unsigned long long>(h));
    }
    return result;
}

bool ZR_SharedFileIsOwn(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_uid == geteuid(); }

CShareFileMapping::~CShareFileMapping() { CloseFileMap(); }

namespace {

// Waits for a shared lock; a signal (an application's handler installed
// without SA_RESTART) interrupts the wait, not the open.
bool WaitSharedLock(int fd) {
    int rc;
    do {
        rc = flock(fd, LOCK_SH);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// Gives the first size bytes of the object their pages now. A block is only
// sized by ftruncate (a sparse file), and a page that the file system cannot
// give when it is first touched (a full /dev/shm) ends the process with
// SIGBUS, in the middle of a copy into a ring. Reserved here, a full file
// system fails the open (ENOSPC) instead. Pages another holder reserved
// already take no more room. The free room is looked at first, so that a
// size beyond it (or beyond memory, on a tmpfs without a limit) is refused
// without first taking all there is.
bool ReservePages(int fd, ULONGLONG size) {
    struct statvfs fs {};
    if (fstatvfs(fd, &fs) == 0 && fs.f_blocks != 0 && fs.f_frsize != 0) {
        const ULONGLONG room = static_cast<ULONGLONG>(fs.f_bavail) * fs.f_frsize;
        struct stat st {};
        const ULONGLONG held = fstat(fd, &st) == 0 ? static_cast<ULONGLONG>(st.st_blocks) * 512 : 0;
        if (size > room + held) {
            errno = ENOSPC;
            return false;
        }
    }
    int rc;
    do {
        rc = posix_fallocate(fd, 0, static_cast<off_t>(size));
    } while (rc == EINTR);
    if (rc == 0) return true;
    errno = rc;
    return false;
}

}  // namespace

int CShareFileMapping::OpenFileMapShareWithName(const WCHAR* name, ULONGLONG size) {
    MY_ASSERT(name != nullptr && size > 0, "CShareFileMapping: a name and a size are required");
    CloseFileMap();
    const std::string posixName = ZR_SharedMemoryName(name);
    int fd = -1;
    int first = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fd = shm_open(posixName.c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0) break;
        // O_CREAT opens a name that exists, and any local user can make one:
        // another user's object, or one that others may open, would let them
        // read what we share and write what we read. It is refused before
        // its lock is asked for, which its maker could hold for good.
        struct stat found {};
        if (fstat(fd, &found) != 0) {
            const int err = errno;
            close(fd);
            fd = -1;
            errno = err;
            break;
        }
        if (!ZR_SharedFileIsOwn(found) || (found.st_mode & 077) != 0) {
            TraceLog2File(__PRETTY_FUNCTION__, __LINE__,
                          AFormat("shared memory %s is owned by uid %u with mode %04o; only an object of this user "
                                  "(uid %u) that no one else may open is used: refused",
                                  posixName.c_str(), static_cast<unsigned>(found.st_uid),
                                  static_cast<unsigned>(found.st_mode & 07777), static_cast<unsigned>(geteuid()))
                              .c_str());
            close(fd);
            fd = -1;
            errno = EACCES;
            break;
        }
        // The first holder takes the lock exclusively while it initialises;
        // later ones wait for it with a shared lock.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            first = 1;
        } else if (!WaitSharedLock(fd)) {
            close(fd);
            fd = -1;
            break;
        }
        // The last holder of an earlier block may have removed the name
        // between our open and our lock: then retry on the current name.
        struct stat mine, current;
        const int again = shm_open(posixName.c_str(), O_RDWR, 0600);
        bool same = false;
        if (again >= 0) {
            same = fstat(fd, &mine) == 0 && fstat(again, &current) == 0 && mine.st_ino == current.st_ino &&
                   mine.st_dev == current.st_dev;
            close(again);
        }
        if (same) break;
        close(fd);
        fd = -1;
        first = 0;
    }
    if (fd < 0) {
        const DWORD code = ErrnoToWinError(errno);
        AfxMessageBox(WFormat(u"CreateFileMapping Error:ErrorCode:%d", static_cast<int>(code)).c_str());
        MY_ASSERT(false, WFormat(u"CreateFileMapping Error:ErrorCode:%d", static_cast<int>(code)).c_str());
    }
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    if (ok && first) {
        // Nobody else holds it: whatever is there is stale. A new block is all zero.
        ok = ftruncate(fd, 0) == 0 && ftruncate(fd, static_cast<off_t>(size)) == 0;
    } else if (ok && static_cast<ULONGLONG>(st.st_size) < size) {
        ok = ftruncate(fd, static_cast<off_t>(size)) == 0;
    }
    if (ok) ok = ReservePages(fd, size);
    if (first) flock(fd, LOCK_SH);  // downgrade: others may join now
    if (!ok) {
        const DWORD code = ErrnoToWinError(errno);
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) shm_unlink(posixName.c_str());  // leave no name behind
        close(fd);
        AfxMessageBox(WFormat(u"CreateFileMapping Error:ErrorCode:%d", static_cast<int>(code)).c_str());
        MY_ASSERT(false, WFormat(u"CreateFileMapping Error:ErrorCode:%d", static_cast<int>(code)).c_str());
    }
    void* p = mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        const int err = errno;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) shm_unlink(posixName.c_str());
        close(fd);
        errno = err;
        MY_ASSERT(false, AFormat("MapViewOfFile failed for %s (%llu bytes), errno %d", posixName.c_str(),
                                 static_cast<unsigned long long>(size), errno)
                             .c_str());
    }
    m_pMap = p;
    m_nSize = size;
    m_fd = fd;
    m_bFirst = first;
    m_strName = posixName;
    return 1;
}

void CShareFileMapping::CloseFileMap() {
    if (m_pMap) munmap(m_pMap, static_cast<size_t>(m_nSize));
    if (m_fd >= 0) {
        // The last holder removes the name, as a Windows mapping vanishes
        // with its last handle.
        if (flock(m_fd, LOCK_EX | LOCK_NB) == 0) shm_unlink(m_strName.c_str());
        close(m_fd);
    }
    m_pMap = nullptr;
    m_nSize = 0;
    m_fd = -1;
    m_bFirst = 0;
    m_strName.clear();
}
