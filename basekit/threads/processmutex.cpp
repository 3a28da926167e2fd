#include "basekit/threads/processmutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "basekit/system/systemhooks.h"
#include "basekit/system/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "platform/win/handle.h"
#include "platform/win/textconv.h"

namespace {
std::string LockPath(const CString& name) {
    return zrproc::RuntimeFolder() + "/zr_pmutex_" +
           zrproc::LockNamePart(Utf16ToUtf8(std::u16string_view(name.GetString(), name.GetLength()))) + ".lock";
}
}  // namespace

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
    // The file is never deleted: removing it while another process holds an
    // open descriptor to the old file would let two holders lock two files.
    const int fd = ::open(LockPath(m_strName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return 0;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return 0;
    }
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
        ::close(m_hMutex);  // closing the only descriptor drops the flock
        m_hMutex = -1;
    }
}

int CProcessMutex::Check_Lock() {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    return m_nLockCount;
}

void CProcessMutex::Set_CheckCountRelease(int bCheck) { m_bCheckCountRelease = bCheck; }
