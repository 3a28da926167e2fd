// Traced waits; see tracewait.h.
#include "basekit/system/tracewait.h"

#include <atomic>
#include <map>
#include <mutex>

#include "basekit/system/msgfilelog_bg.h"
#include "basekit/system/myexecuteproc.h"
#include "basekit/threads/performancetime.h"

#include "platform/win/handle.h"

CString GlobalTimeStaticLogPath() { return CMyExecuteProc::GetCurApplicationFilePath() + u"_GlobalTimeStatic.log"; }

namespace {

// One mutex guards the map, the flag and the log together, so all stopwatch ids share one file.
// Entries are not erased, so the map grows with each new id.
struct StopwatchTable {
    std::mutex mutex;
    std::map<int, CPerformanceTimeValue> watches;
    int opened = 0;
    CMsgFileLogWithBackGroundWriteFile log;
};

// Made on the first call, which C++ keeps to one thread, so static initialisers elsewhere may call
// it too.
StopwatchTable& Stopwatches() {
    static StopwatchTable table;
    return table;
}

// Appends one timing line; returns the new opened flag. Table lock held.
int TraceToFile(StopwatchTable& table, const WCHAR* text, int opened, double milliseconds) {
    // Null text means a reading only: the log is not opened for it.
    if (!text) return opened;
    if (!opened) {
        CString path = GlobalTimeStaticLogPath();
        // The flag stays 0, so a later call tries again.
        if (!table.log.InitialFileLog(path.GetString(), false))
            MY_ASSERT(false, WFormat(u"无法打开文件 %s, 查看文件是否被占用", path.GetString()).c_str());
        opened = 1;
    }
    // Text "load" with 1.5 gives "load : 1.500000 ms".
    table.log.LogMsg(WFormat(u"%s : %f ms\r\n", text, milliseconds).c_str());
    return opened;
}

}  // namespace

double GlobalGetIntervalTimeOrTraceToFile(int stopwatchID, int reset, const WCHAR* text) {
    StopwatchTable& table = Stopwatches();
    std::lock_guard<std::mutex> lock(table.mutex);
    CPerformanceTimeValue& watch = table.watches[stopwatchID];  // a new one starts now
    double reading = 0;
    // A reset leaves the reading at 0, so its line, if text is given, shows 0.000000 ms.
    if (reset)
        watch.InitBeginTime(0);
    else
        reading = watch.GetCurPerformanceTimeFromBeginTimeMsDouble();
    // Still under the lock, as TraceToFile needs.
    table.opened = TraceToFile(table, text, table.opened, reading);
    return reading;
}
