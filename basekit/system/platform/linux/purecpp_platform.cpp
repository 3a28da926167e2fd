// PureCppFunction_LinuxPlatform: the platform layer of the portable code on
// Linux. See purecpp_platform.h for the contract of each function.
#include "basekit/system/platform/linux/purecpp_platform.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basekit/system/folderdelete.h"
#include "platform/win/debugout.h"
#include "platform/win/perfcounter.h"
#include "platform/win/textconv.h"
#include "platform/win/utf8codec.h"
#include "platform/win/winerror.h"

// ---- Debug assertion ------------------------------------------------------

namespace {

void DefaultAssertHook(const char* file, int line, const char* condition) {
    // One write per report, so reports of several threads never interleave
    // within a line. No allocation: this may run where the heap is suspect.
    char text[512];
    int n = std::snprintf(text, sizeof text, "%s(%d): assertion failed: %s\n", file, line, condition);
    if (n < 0) return;
    if (static_cast<size_t>(n) >= sizeof text) {
        n = sizeof text - 1;
        text[n - 1] = '\n';
    }
    WriteToStandardError(text, static_cast<size_t>(n));
}

std::atomic<PureCppAssertHook> g_assertHook{&DefaultAssertHook};

#ifdef __FILE_NAME__
constexpr const char* kUnitFile = __FILE_NAME__;
#else
constexpr const char* kUnitFile = "purecpp_platform.cpp";
#endif

void ReportFailure(int line, const char* condition) {
    // The report must not change what the failed call left in errno.
    const int savedErrno = errno;
    g_assertHook.load(std::memory_order_acquire)(kUnitFile, line, condition);
    errno = savedErrno;
}

}  // namespace

// Evaluates cond; when it is false, reports it with its text as written here
// and yields false, so the caller can return its failure result.
#define PURECPP_CHECK(cond) ((cond) ? true : (ReportFailure(__LINE__, #cond), false))

PureCppAssertHook PureCpp_SetAssertHook(PureCppAssertHook hook) {
    return g_assertHook.exchange(hook ? hook : &DefaultAssertHook, std::memory_order_acq_rel);
}

// ---- Time -----------------------------------------------------------------

void PureCpp_Sleep(int milliseconds) {
    if (milliseconds <= 0) {
        ::sched_yield();
        return;
    }
    timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal must not shorten the sleep.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

int PureCpp_GetPerformanceFrequency(__int64* frequency) { return QueryPerformanceFrequency(frequency); }

int PureCpp_GetPerformanceCounter(__int64* counter) { return QueryPerformanceCounter(counter); }

// ---- Critical section -----------------------------------------------------

// The memory behind a section handle. Its size is what the caller keeps and
// passes back, so a handle from another platform unit (or garbage) is caught
// before the mutex is touched.
struct PureCppCriticalSection {
    pthread_mutex_t mutex;
    // The holder and its entry count, written only by the holder: a Leave or
    // Delete by a thread that does not hold the section is refused before the
    // mutex is touched (unlocking a mutex one does not hold is undefined).
    std::atomic<pid_t> owner;
    int depth;
};

void* PureCpp_CreateCriticalSection(int* size) {
    auto* section = static_cast<PureCppCriticalSection*>(std::malloc(sizeof(PureCppCriticalSection)));
    if (!section) return nullptr;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    // A section may be shared with the real-time control thread: a normal
    // thread holding it must not keep that thread waiting behind others.
    pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
    const int res = pthread_mutex_init(&section->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    if (!PURECPP_CHECK(res == 0)) {
        std::free(section);
        return nullptr;
    }
    section->owner.store(0, std::memory_order_relaxed);
    section->depth = 0;
    if (size) *size = static_cast<int>(sizeof(PureCppCriticalSection));
    return section;
}

namespace {

// The checks every section call starts with; true when the section may be used.
bool CheckSection(void* pCriticalSection, int nSize) {
    // Compared as a size: a negative size becomes huge and fails as well.
    const size_t nCriticalSectionDataStruct = static_cast<size_t>(nSize);
    if (!PURECPP_CHECK(sizeof( PureCppCriticalSection ) == nCriticalSectionDataStruct)) return false;
    return PURECPP_CHECK(pCriticalSection != nullptr);
}

}  // namespace

void PureCpp_EnterCriticalSection(void* section, int size) {
    if (!CheckSection(section, size)) return;
    auto* record = static_cast<PureCppCriticalSection*>(section);
    const int res = pthread_mutex_lock(&record->mutex);
    if (!PURECPP_CHECK(res == 0)) return;
    record->owner.store(::gettid(), std::memory_order_relaxed);
    ++record->depth;
}

void PureCpp_LeaveCriticalSection(void* section, int size) {
    if (!CheckSection(section, size)) return;
    // A stray Leave (by a thread that does not hold the section) is reported
    // and leaves the section intact.
    auto* record = static_cast<PureCppCriticalSection*>(section);
    const int res = record->owner.load(std::memory_order_relaxed) == ::gettid() ? 0 : EPERM;
    if (!PURECPP_CHECK(res == 0)) return;
    if (--record->depth == 0) record->owner.store(0, std::memory_order_relaxed);
    pthread_mutex_unlock(&record->mutex);
}

void PureCpp_DeleteCriticalSection(void* section, int size) {
    if (!CheckSection(section, size)) return;
    auto* record = static_cast<PureCppCriticalSection*>(section);
    // A held section is leaked rather than freed: its holder will still leave
    // it, and that must not write into freed memory.
    int res = record->owner.load(std::memory_order_relaxed) == 0 ? 0 : EBUSY;
    if (!PURECPP_CHECK(res == 0)) return;
    res = pthread_mutex_destroy(&record->mutex);
    if (!PURECPP_CHECK(res == 0)) return;
    std::free(section);
}

// ---- Checks ---------------------------------------------------------------

void PureCpp_Assert(int bError) { PURECPP_CHECK(bError); }

void PureCpp_AssertMsg(int bError, const void*) { PURECPP_CHECK(bError); }

// ---- Memory ---------------------------------------------------------------

void PureCpp_MemSet(void* destination, int value, size_t count) {
    std::memset(destination, static_cast<unsigned char>(value), count);
}

void PureCpp_MemCpy(void* destination, const void* source, size_t count) {
    auto* d = static_cast<unsigned char*>(destination);
    const auto* s = static_cast<const unsigned char*>(source);
    if (d <= s || d >= s + count) {
        // Apart, or the destination in front: a forward byte copy and
        // memmove give the same bytes, and memmove is far faster.
        std::memmove(d, s, count);
        return;
    }
    // The destination overlaps the source from behind: the forward copy
    // re-reads bytes it has just written (a repeating pattern), which is
    // what callers of this function get on every platform.
    for (size_t i = 0; i < count; ++i) d[i] = s[i];
}

int PureCpp_Reserved1(INT_PTR, INT_PTR, INT_PTR) {
    PURECPP_CHECK(0);
    return 0;
}

int PureCpp_Reserved2() {
    PURECPP_CHECK(0);
    return 0;
}

void* PureCpp_Malloc(size_t count) { return std::malloc(count); }

void PureCpp_Free(void* memory) { std::free(memory); }

// ---- Text -----------------------------------------------------------------

size_t PureCpp_StrLen(const char* text) { return text ? std::strlen(text) : 0; }

size_t PureCpp_WcsLen(const WCHAR* text) { return WStrLen(text); }

namespace {


// Decodes zero-terminated UTF-8 into UTF-16 units handed to put(unit),
// without allocating; the terminator is not handed over.
template <typename Put>
void DecodeUtf8(const char* text, Put put) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    utf8codec::Decode(p, p + std::strlen(text), put);
}

// Encodes zero-terminated UTF-16 into UTF-8 bytes handed to put(byte); the
// terminator is not handed over.
template <typename Put>
void EncodeUtf8(const WCHAR* text, Put put) {
    utf8codec::Encode(text, text + WStrLen(text), put);
}

// Texts longer than an int can count are refused (0) rather than wrapped.
int CountOrZero(size_t units) { return units < static_cast<size_t>(INT_MAX) ? static_cast<int>(units) + 1 : 0; }

}  // namespace

int PureCpp_AnsiToWideLen(const char* text) {
    if (!text) return 0;
    size_t units = 0;
    DecodeUtf8(text, [&](char16_t) { ++units; });
    return CountOrZero(units);
}

int PureCpp_AnsiToWide(const char* text, WCHAR* buffer, int capacity) {
    // Measured first so that a too-small buffer is left untouched.
    const int needed = PureCpp_AnsiToWideLen(text);
    if (needed == 0 || !buffer || capacity < needed) return 0;
    WCHAR* out = buffer;
    DecodeUtf8(text, [&](char16_t unit) { *out++ = unit; });
    *out = 0;
    return needed;
}

int PureCpp_WideToMultiByteLen(const WCHAR* text) {
    if (!text) return 0;
    size_t bytes = 0;
    EncodeUtf8(text, [&](char) { ++bytes; });
    return CountOrZero(bytes);
}

int PureCpp_WideToMultiByte(const WCHAR* text, char* buffer, int capacity) {
    const int needed = PureCpp_WideToMultiByteLen(text);
    if (needed == 0 || !buffer || capacity < needed) return 0;
    char* out = buffer;
    EncodeUtf8(text, [&](char byte) { *out++ = byte; });
    *out = 0;
    return needed;
}

// ---- Paths and folders ----------------------------------------------------

namespace {

std::string ToSystemPath(const WCHAR* path) { return Utf16ToUtf8(std::u16string_view(path, WStrLen(path))); }

// The program's path and folder, read once. Linux paths run to PATH_MAX
// bytes, so the buffers hold that many units instead of 260: a program
// below a deep folder keeps its whole path (a cut path would name some
// other folder). Reading once also makes the texts immutable, so concurrent
// callers never see a buffer being rewritten.
struct ExePaths {
    WCHAR path[PATH_MAX];
    WCHAR folder[PATH_MAX];

    ExePaths() {
        path[0] = 0;
        char bytes[PATH_MAX];
        const ssize_t n = ::readlink("/proc/self/exe", bytes, sizeof bytes - 1);
        if (n > 0) {
            bytes[n] = 0;
            WStrCpy(path, PATH_MAX, Utf8PathToUtf16(std::string_view(bytes, static_cast<size_t>(n))).c_str());
        }
        std::memcpy(folder, path, sizeof folder);
        purecpp_detail::CutToFolder(folder);
    }
};

const ExePaths& GetExePaths() {
    static const ExePaths paths;
    return paths;
}

}  // namespace

void purecpp_detail::CutToFolder(WCHAR* path) {
    const size_t len = WStrLen(path);
    for (size_t i = len; i > 0; --i) {
        if (path[i - 1] == u'/') {
            path[i - 1] = 0;
            return;
        }
    }
}

const WCHAR* PureCpp_GetExeFolder() { return GetExePaths().folder; }

const WCHAR* PureCpp_GetExePath() { return GetExePaths().path; }

WCHAR* PureCpp_GetCwd() {
    char* bytes = ::getcwd(nullptr, 0);
    if (!bytes) {
        SetLastErrorFromErrno();
        return nullptr;
    }
    const std::u16string wide = Utf8PathToUtf16(bytes);
    std::free(bytes);
    auto* result = static_cast<WCHAR*>(std::malloc((wide.size() + 1) * sizeof(WCHAR)));
    if (!result) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::memcpy(result, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
    return result;
}

int PureCpp_IsFolder(const WCHAR* path) {
    if (!path) return 0;
    struct stat st;
    return ::stat(ToSystemPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int PureCpp_CreateFolder(const WCHAR* path) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (::mkdir(ToSystemPath(path).c_str(), 0777) != 0) {
        // What is missing for a new folder is its parent: a missing path.
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrnoToWinError(errno));
        return 0;
    }
    return 1;
}

int PureCpp_DeleteFolder(const WCHAR* path) {
    if (!path || !path[0]) return 0;
    const WCHAR* szPath = path;
    const size_t nLen = WStrLen(path);
    // A trailing '/' is the caller's mistake; deleting anyway could turn "/"
    // or "dir/" typed for a file's folder into a wipe, so nothing is deleted.
    if (!PURECPP_CHECK(szPath[nLen - 1] != '/')) return 0;
    // Never through a link, nor into one inside; no box for what stays.
    zrfolder::DeleteRules rules;
    rules.quiet = true;
    return zrfolder::DeleteFolderTree(ToSystemPath(path), true, rules) ? 1 : 0;
}

int PureCpp_CopyPath(WCHAR* destination, const WCHAR* source) {
    if (!destination) return EINVAL;
    if (!source) {
        destination[0] = 0;
        return EINVAL;
    }
    const size_t len = WStrLen(source);
    if (len >= MAX_PATH) {
        destination[0] = 0;
        return ERANGE;
    }
    std::memcpy(destination, source, (len + 1) * sizeof(WCHAR));
    return 0;
}

// ---- Files ----------------------------------------------------------------

namespace {

// A file handle is the descriptor plus one, so descriptor 0 is not null.
HANDLE FdToHandle(int fd) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd) + 1); }

int HandleToFd(HANDLE file) {
    const intptr_t fd = reinterpret_cast<intptr_t>(file) - 1;
    return fd >= 0 && fd <= INT_MAX ? static_cast<int>(fd) : -1;
}

}  // namespace

HANDLE PureCpp_OpenFile(const WCHAR* path, int openOrCreate, int createAlways) {
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int flags = O_RDWR | O_CLOEXEC;
    if (createAlways) {
        flags |= O_CREAT | O_TRUNC;
    } else if (openOrCreate) {
        flags |= O_CREAT;
    }
    int fd;
    do {
        fd = ::open(ToSystemPath(path).c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        SetLastErrorFromErrno();
        return nullptr;
    }
    return FdToHandle(fd);
}

__int64 PureCpp_GetFileSize64(HANDLE file) {
    struct stat st;
    if (::fstat(HandleToFd(file), &st) != 0) {
        SetLastErrorFromErrno();
        return -1;
    }
    return static_cast<__int64>(st.st_size);
}

DWORD PureCpp_GetFileSize(HANDLE file) {
    const __int64 size = PureCpp_GetFileSize64(file);
    return size < 0 ? 0xFFFFFFFFu : static_cast<DWORD>(size);
}

DWORD PureCpp_SeekFile(HANDLE file, __int64 offset) {
    const __int64 res = ::lseek(HandleToFd(file), static_cast<off_t>(offset), SEEK_SET);
    if (res == -1) SetLastErrorFromErrno();
    if (!PURECPP_CHECK(res != -1)) return 0;
    return static_cast<DWORD>(res);
}

void PureCpp_WriteFile(HANDLE file, const void* data, int nDataLen) {
    if (!PURECPP_CHECK(nDataLen >= 0)) return;
    const int fd = HandleToFd(file);
    const auto* bytes = static_cast<const char*>(data);
    DWORD dwWrite = 0;
    int res = fd >= 0;
    // write() may take less than asked (a signal, a nearly full disk); the
    // rest is written by further calls until a call fails or takes nothing.
    while (res && dwWrite < static_cast<DWORD>(nDataLen)) {
        const ssize_t n = ::write(fd, bytes + dwWrite, static_cast<DWORD>(nDataLen) - dwWrite);
        if (n < 0) {
            if (errno == EINTR) continue;
            res = 0;
        } else if (n == 0) {
            break;
        } else {
            dwWrite += static_cast<DWORD>(n);
        }
    }
    if (!res) {
        if (fd < 0) errno = EBADF;
        SetLastErrorFromErrno();
    }
    if (!PURECPP_CHECK(res)) return;
    PURECPP_CHECK((DWORD)dwWrite == (DWORD)nDataLen);
}

void PureCpp_ReadFile(HANDLE file, void* buffer, int nDatLen) {
    if (!PURECPP_CHECK(nDatLen >= 0)) return;
    const int fd = HandleToFd(file);
    auto* bytes = static_cast<char*>(buffer);
    DWORD dwRead = 0;
    int res = fd >= 0;
    while (res && dwRead < static_cast<DWORD>(nDatLen)) {
        const ssize_t n = ::read(fd, bytes + dwRead, static_cast<DWORD>(nDatLen) - dwRead);
        if (n < 0) {
            if (errno == EINTR) continue;
            res = 0;
        } else if (n == 0) {
            break;  // end of file
        } else {
            dwRead += static_cast<DWORD>(n);
        }
    }
    if (!res) {
        if (fd < 0) errno = EBADF;
        SetLastErrorFromErrno();
    }
    // The callers cannot see a short read; zeros are what they find instead
    // of whatever the buffer held before.
    if (bytes && dwRead < static_cast<DWORD>(nDatLen)) std::memset(bytes + dwRead, 0, static_cast<DWORD>(nDatLen) - dwRead);
    if (!PURECPP_CHECK(res)) return;
    PURECPP_CHECK((DWORD)dwRead == (DWORD)nDatLen);
}

int PureCpp_CloseFile(HANDLE file) {
    const int fd = HandleToFd(file);
    // EINTR from close still closes the descriptor on Linux; retrying would
    // close a descriptor another thread may have been given meanwhile.
    int res = fd >= 0 && (::close(fd) == 0 || errno == EINTR);
    if (!res) {
        if (fd < 0) errno = EBADF;
        SetLastErrorFromErrno();
    }
    if (!PURECPP_CHECK(res)) return 0;
    return 1;
}

// ---- Machine --------------------------------------------------------------

int PureCpp_GetProcessorCount() {
    const long nProcessNum = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (!PURECPP_CHECK(nProcessNum >= 1)) return 1;
    return static_cast<int>(nProcessNum);
}
