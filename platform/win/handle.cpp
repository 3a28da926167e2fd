// Handles, thread ids and sleep; see handle.h.
#include "platform/win/handle.h"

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

DWORD GetCurrentThreadId() {
    // gettid is a system call; the id never changes for a thread, so keep it.
    thread_local DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
    return id;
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
