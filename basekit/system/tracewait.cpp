// Traced waits; see tracewait.h.
#include "basekit/system/tracewait.h"

#include <atomic>
#include <map>
#include <mutex>

#include "basekit/system/msgfilelog_bg.h"
#include "basekit/system/myexecuteproc.h"
#include "basekit/threads/performancetime.h"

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

CString GlobalTimeStaticLogPath() { return CMyExecuteProc::GetCurApplicationFilePath() + u"_GlobalTimeStatic.log"; }

namespace {

struct StopwatchTable {
    std::mutex mutex;
    std::map<int, CPerformanceTimeValue> watches;
    int opened = 0;
    CMsgFileLogWithBackGroundWriteFile log;
};

StopwatchTable& Stopwatches() {
    static StopwatchTable table;
    return table;
}

// Appends one timing line; returns the new opened flag. Table lock held.
int TraceToFile(StopwatchTable& table, const WCHAR* text, int opened, double milliseconds) {
    if (!text) return opened;
    if (!opened) {
        CString path = GlobalTimeStaticLogPath();
        // The flag stays 0, so a later call tries again.
        if (!table.log.InitialFileLog(path.GetString(), false))
            MY_ASSERT(false, WFormat(u"无法打开文件 %s, 查看文件是否被占用", path.GetString()).c_str());
        opened = 1;
    }
    table.log.LogMsg(WFormat(u"%s : %f ms\r\n", text, milliseconds).c_str());
    return opened;
}

}  // namespace

double GlobalGetIntervalTimeOrTraceToFile(int stopwatchID, int reset, const WCHAR* text) {
    StopwatchTable& table = Stopwatches();
    std::lock_guard<std::mutex> lock(table.mutex);
    CPerformanceTimeValue& watch = table.watches[stopwatchID];  // a new one starts now
    double reading = 0;
    if (reset)
        watch.InitBeginTime(0);
    else
        reading = watch.GetCurPerformanceTimeFromBeginTimeMsDouble();
    table.opened = TraceToFile(table, text, table.opened, reading);
    return reading;
}
