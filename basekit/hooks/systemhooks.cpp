// The services of basekit/hooks/systemhooks.h and the debugger output of
// basekit/hooks/vcdumpmessage.h. They sit below the folders that call them
// and use only the platform layer.
#include "basekit/hooks/systemhooks.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/debugout.h"
#include "platform/win/handle.h"
#include "platform/win/wprintf.h"

namespace {
// Read by every wait without a lock: one comparison while tracing is off.
std::atomic<int> g_debugThreadId{0};

// Whether the calling thread is the one whose waits are traced; writes the line then.
void TraceWaitOfDebugThread(const WCHAR* format) {
    int debugId = g_debugThreadId.load(std::memory_order_relaxed);
    if (debugId != 0 && static_cast<DWORD>(debugId) == GetCurrentThreadId())
        OutputDebugStringW(WFormat(format, debugId).c_str());
}
}  // namespace

void MY_TRACE0(const WCHAR* text) { OutputDebugStringW(text); }

void MY_TRACE0(const char* text) { OutputDebugStringA(text); }

void My_SetWaitEventDebugThreadID(int threadID) { g_debugThreadId.store(threadID, std::memory_order_relaxed); }

void My_Sleep(int milliseconds) {
    TraceWaitOfDebugThread(u"My_Sleep: nThreadID:%d\n");
    Sleep(milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds));
}

int My_WaitForSingleObject(HANDLE handle, int milliseconds) {
    TraceWaitOfDebugThread(u"WaitForSingleObject: nThreadID:%d\n");
    return WaitForSingleObject(handle, milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds));
}

void Check_Single_Thread_Run(int& threadID, void*& owner, const char* name, void* object) {
    const int recordedThread = threadID;
    void* const recordedOwner = owner;
    const int self = static_cast<int>(GetCurrentThreadId());
    if (recordedThread != -1 && recordedOwner == object) {
        MY_TRACE0(WFormat(u"已经有线程ID为%d 的线程运行名字为 %s 的代码段 , 当前运行线程ID为 %d , this  : 0x%.16I64x\n",
                          recordedThread, CString(name ? name : "").GetString(), self,
                          static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(object)))
                      .c_str());
        MY_ASSERT(false);
    }
    threadID = self;
    owner = object;
}

CString ZR_ProgramFolder() {
    CString path = ZR_ProgramPath();
    struct stat info;
    if (path.IsEmpty() || ::stat(path.ToUtf8().c_str(), &info) != 0) return CString();
    // The file system's own name of the file is the text behind the last '/'.
    int slash = path.ReverseFind(u'/');
    return path.Left(slash + 1);
}

CString ZR_ProgramFileName() {
    CString path = ZR_ProgramPath();
    int slash = path.ReverseFind(u'/');
    MY_ASSERT(slash >= 0);
    return path.Mid(slash + 1, 1000);
}

namespace zrproc {

std::string LockNamePart(std::string_view utf8) {
    std::string part(utf8);
    for (char& c : part)
        if (c == '/' || c == 0) c = '_';
    if (part.size() > 180) {
        char hash[24];
        std::snprintf(hash, sizeof(hash), "~%016zx", std::hash<std::string_view>{}(utf8));
        part = part.substr(0, 160) + hash;
    }
    return part;
}

bool FileIsNamedBy(int fd, const std::string& path) {
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
           held.st_dev == named.st_dev;
}

}  // namespace zrproc
