#include "basekit/threads/processmutex.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "basekit/hooks/systemhooks.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "platform/win/basekithooks.h"
#include "platform/win/handle.h"
#include "platform/win/textconv.h"

namespace {

const char kLockPrefix[] = "zr_pmutex_";
const char kLockSuffix[] = ".lock";

std::string LockPath(const CString& name) {
    return zrproc::RuntimeFolder() + "/" + kLockPrefix +
           zrproc::LockNamePart(Utf16ToUtf8(std::u16string_view(name.GetString(), name.GetLength()))) + kLockSuffix;
}

// Traces that the lock file cannot be opened (a symbolic link in its place,
// a refused runtime folder ...), not again on each retry: Lock retries the
// attempt every millisecond.
void TraceOpenFailure(const std::string& path, int error) {
    TraceLog2FileUnlessRepeated(__PRETTY_FUNCTION__, __LINE__,
                                "process mutex file " + path + " cannot be opened: " + std::strerror(error));
}

// One attempt at the exclusive lock of the file path names. Returns the
// locked descriptor, or -1 when another holds it or the file cannot be
// opened (traced). A holder removes the file when it lets go (see Unlock):
// a lock won on a file the path no longer names counts for nothing, and the
// path is opened again. A symbolic link in the file's place is not followed.
int LockNamedFile(const std::string& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            TraceOpenFailure(path, errno);
            return -1;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return -1;
        }
        if (zrproc::FileIsNamedBy(fd, path)) return fd;
        ::close(fd);
    }
    return -1;
}

}  // namespace

int CProcessMutex::RemoveLeftOverLockFiles(const WCHAR* namePrefix) {
    const std::string folder = zrproc::RuntimeFolder();
    const std::string head = kLockPrefix + zrproc::LockNamePart(Utf16ToUtf8(namePrefix ? namePrefix : u""));
    const size_t tail = sizeof(kLockSuffix) - 1;
    std::vector<std::string> files;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string file = entry->d_name;
            if (file.size() > head.size() + tail && file.compare(0, head.size(), head) == 0 &&
                file.compare(file.size() - tail, tail, kLockSuffix) == 0)
                files.push_back(file);
        }
        ::closedir(dir);
    }
    int removed = 0;
    for (const std::string& file : files) {
        // Free: its holder ended (the kernel dropped the lock) or never took
        // it; removed under the lock, as a holder's Unlock does.
        const std::string path = folder + "/" + file;
        const int fd = LockNamedFile(path);
        if (fd < 0) continue;
        ::unlink(path.c_str());
        ::close(fd);
        ++removed;
    }
    return removed;
}

CProcessMutex::CProcessMutex() {}

CProcessMutex::CProcessMutex(const CProcessMutex& src)
    : m_bCheckCountRelease(src.m_bCheckCountRelease), m_strName(src.m_strName) {}

CProcessMutex& CProcessMutex::operator=(const CProcessMutex& src) {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    MY_ASSERT(m_hMutex == -1);
    MY_ASSERT(m_nLockCount == 0);
    if (this != &src) {
        m_bCheckCountRelease = src.m_bCheckCountRelease;
        m_strName = src.m_strName;
    }
    return *this;
}

CProcessMutex::~CProcessMutex() noexcept(false) {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    const int count = m_nLockCount;
    if (count > 0) {
        // Freed before the report: the name must not stay taken until the
        // process ends just because the owner forgot an Unlock.
        m_nLockCount = 1;
        Unlock();
    }
    if (m_bCheckCountRelease == 1) MY_ASSERT(count == 0);
}

CString CProcessMutex::LockFilePathOfName(const WCHAR* name) { return CString(LockPath(CString(name)).c_str()); }

void CProcessMutex::Set_Mutex_Name(const WCHAR* name) {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    const CString next(name ? name : u"");
    if (WStrCmp(next.GetString(), m_strName.GetString()) != 0) MY_ASSERT(m_nLockCount == 0);
    m_strName = next;
}

int CProcessMutex::Try_Lock() {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    if (m_hMutex != -1) {
        MY_ASSERT(m_nLockCount > 0);
        ++m_nLockCount;
        return 1;
    }
    MY_ASSERT(m_strName.GetLength() > 0);
    MY_ASSERT(m_nLockCount == 0);
    const int fd = LockNamedFile(LockPath(m_strName));
    if (fd < 0) return 0;
    m_hMutex = fd;
    m_nLockCount = 1;
    return 1;
}

int CProcessMutex::Lock(int nTryCount) {
    if (nTryCount < 0) nTryCount = 1073741824;
    for (int i = 0; i <= nTryCount; ++i) {
        if (Try_Lock() == 1) return 1;
        Sleep(1);
    }
    return 0;
}

void CProcessMutex::Unlock() {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    MY_ASSERT(m_nLockCount >= 1);
    MY_ASSERT(m_hMutex != -1);
    if (--m_nLockCount == 0) {
        // Removed while still locked, then closed (which drops the flock): an
        // attempt that opened the old file finds it no longer named and
        // opens the path anew, so no two holders lock two files.
        ::unlink(LockPath(m_strName).c_str());
        ::close(m_hMutex);
        m_hMutex = -1;
    }
}

int CProcessMutex::Check_Lock() {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    return m_nLockCount;
}

void CProcessMutex::Set_CheckCountRelease(int bCheck) { m_bCheckCountRelease = bCheck; }
