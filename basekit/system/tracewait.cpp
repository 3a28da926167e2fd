// Traced waits; see tracewait.h.
#include "basekit/system/tracewait.h"

#include <atomic>

#include "platform/win/handle.h"

namespace {
// Read by every wait without a lock: one comparison while tracing is off.
std::atomic<int> g_debugThreadId{0};
}  // namespace

void My_SetWaitEventDebugThreadID(int threadID) { g_debugThreadId.store(threadID, std::memory_order_relaxed); }

void My_Sleep(int milliseconds) {
    int debugId = g_debugThreadId.load(std::memory_order_relaxed);
    if (debugId != 0 && static_cast<DWORD>(debugId) == GetCurrentThreadId())
        MY_TRACE1(u"My_Sleep: nThreadID:%d\n", debugId);
    Sleep(milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds));
}

int My_WaitForSingleObject(HANDLE handle, int milliseconds) {
    int debugId = g_debugThreadId.load(std::memory_order_relaxed);
    if (debugId != 0 && static_cast<DWORD>(debugId) == GetCurrentThreadId())
        MY_TRACE1(u"WaitForSingleObject: nThreadID:%d\n", debugId);
    return WaitForSingleObject(handle, milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds));
}
