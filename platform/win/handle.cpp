// Handles, thread ids and sleep; see handle.h.
#include "platform/win/handle.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

int WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    if (!handle || handle == INVALID_HANDLE_VALUE) return WAIT_FAILED;
    return static_cast<CWaitableObject*>(handle)->Wait(milliseconds);
}

BOOL CloseHandle(HANDLE handle) {
    if (!handle || handle == INVALID_HANDLE_VALUE) return FALSE;
    delete static_cast<CWaitableObject*>(handle);
    return TRUE;
}

namespace {
// gettid is a system call; the id never changes for a thread, so it is kept.
// A child made by fork() runs the forking thread under a new id, so the
// child forgets the kept one.
thread_local DWORD t_threadId = 0;
const int g_forgetThreadIdInChild = ::pthread_atfork(nullptr, nullptr, [] { t_threadId = 0; });
}  // namespace

DWORD GetCurrentThreadId() {
    if (t_threadId == 0) t_threadId = static_cast<DWORD>(::syscall(SYS_gettid));
    return t_threadId;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        ::sched_yield();
        return;
    }
    timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
