// Trajectory records: every planning run can leave the curve as it was
// handed to the planner in "zrfeedback/<slot>/" below the program's folder,
// so a curve that misbehaved on a machine can be replayed later. The table
// writer copies the curve at the call and writes the copy on its background
// job, so planning never waits for the disk. A marker file present at the
// first call of a process switches the automatic records off; a clean-up on
// a thread of its own removes records older than 0.1 day.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <string>

#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curve_plan.h"
#include "axisplus/curve/curveoption.h"
#include "basekit/system/myexecuteproc.h"
#include "basekit/system/myfilecopy.h"
#include "basekit/system/myfileedit.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/forkrunthread.h"
#include "platform/win/oledatetime.h"
#include "platform/win/textconv.h"

namespace {

constexpr __int64 kRecordAgeSeconds = 8640;  // 0.1 day: 2 hours 24 minutes

std::atomic<int> g_nLogCalls{0};
std::atomic<int> g_bMarkerTested{0};
std::atomic<int> g_nCleanUps{0};
std::mutex g_cMarkerLock;

std::atomic<time_t (*)()> g_pCleanUpNow{nullptr};  // tests: the clean-up's clock

std::mutex g_cBaseLock;
CMyStringW g_strBaseOverride;  // tests: the folder in place of the program's

std::string Utf8(const CMyStringW& s) { return Utf16ToUtf8(std::u16string(s.GetBuffer(), s.GetLength())); }

CMyStringW RecordFolder() { return CurveEdit_RecordBaseFolder() + u"zrfeedback/"; }

bool IsLink(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Deletes path when it is a regular file below root reached without a
// symbolic link or a ".." step; anything else stays.
void DeleteBelow(const std::string& root, const std::string& path) {
    if (path.compare(0, root.size(), root) != 0) return;
    const std::string rest = path.substr(root.size());
    if (rest.empty() || rest.back() == '/') return;
    for (size_t a = 0; a < rest.size();) {
        size_t b = rest.find('/', a);
        if (b == std::string::npos) b = rest.size();
        const std::string part = rest.substr(a, b - a);
        if (part.empty() || part == "." || part == "..") return;
        const std::string prefix = root + rest.substr(0, b);
        struct stat st;
        if (::lstat(prefix.c_str(), &st) != 0) return;
        if (b == rest.size()) {
            if (!S_ISREG(st.st_mode)) return;
        } else if (!S_ISDIR(st.st_mode)) {
            return;  // a linked folder is never entered
        }
        a = b + 1;
    }
    ::unlink(path.c_str());
}

struct CCleanUpRun {
    void operator()() const {
        try {
            CurveEdit_CleanUpRecords();
        } catch (const CMy_Assert_Exception&) {
            // Reported already; a record left over goes with the next clean-up.
        }
    }
};

}  // namespace

CMyStringW CurveEdit_RecordBaseFolder() {
    {
        std::lock_guard<std::mutex> lock(g_cBaseLock);
        if (g_strBaseOverride.GetLength() > 0) return g_strBaseOverride;
    }
    return CMyStringW(CMyExecuteProc::GetCurApplicationFileDirection());
}

void CurveEdit_SetRecordBaseFolder(const CMyStringW& folder) {
    std::lock_guard<std::mutex> lock(g_cBaseLock);
    g_strBaseOverride = folder;
}

void CurveEdit_ResetRecordProcessState() {
    g_nLogCalls.store(0);
    g_bMarkerTested.store(0);
}

int CurveEdit_CleanUpCount() { return g_nCleanUps.load(); }

void CurveEdit_SetCleanUpClock(time_t (*now)()) { g_pCleanUpNow.store(now); }

void CurveEdit_CleanUpRecords() {
    const CMyStringW folder = RecordFolder();
    const std::string root = Utf8(folder);
    std::string top = root;
    top.pop_back();
    struct stat st;
    // A linked record folder lies elsewhere: nothing there is ours to delete.
    if (::lstat(top.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && !IsLink(top)) {
        // The age is counted on the clock (seconds since 1970, UTC, as the
        // file times are), not on the local wall clock, which jumps when
        // daylight saving begins or ends. The lower bound is the zero date
        // (1899-12-30) plus the age limit.
        time_t (*clock)() = g_pCleanUpNow.load();
        const __int64 now = clock != nullptr ? clock() : std::time(nullptr);
        const __int64 from = ZR_DaysFromCivil(1899, 12, 30) * 86400 + kRecordAgeSeconds;
        const __int64 to = now - kRecordAgeSeconds;
        CMyArray<CMyStringW> list;
        CMyFileCopy::ListAllPathSeconds(folder, list, CMyStringW(u"*CCurve_Edit.Exec*"), 1, 1, from, to);
        for (int i = 0; i < list.GetSize(); ++i) DeleteBelow(root, Utf8(list[i]));
    }
    g_nCleanUps.fetch_add(1);
}

int CCurve_Edit::Save2LogFile(int nTag, const WCHAR* path) {
    if (g_nLogCalls.fetch_add(1) % 1000 == 0) fork(CCleanUpRun{}, 0, 300000);
    if (g_bMarkerTested.load() == 0) {
        std::lock_guard<std::mutex> lock(g_cMarkerLock);
        if (g_bMarkerTested.load() == 0) {
            CMyArray<char> content;
            const CMyStringW marker = RecordFolder() + u"不记录轨迹数据.txt";
            if (CMyFileEdit::ImportFile(marker.GetBuffer(), content) == 1) CurveEdit_Option.m_bRecordTrack.store(0);
            g_bMarkerTested.store(1);
        }
    }
    if (path != nullptr) {
        CMyStringW target(path);
        if (target.GetLength() == 0 || target[0] != u'/') target = CurveEdit_RecordBaseFolder() + target;
        SaveAutoSaveTable(*this, target.GetBuffer(), 1);
    } else if (CurveEdit_Option.m_bRecordTrack.load() == 1) {
        CMyStringW name = RecordFolder();
        name << m_nCurve_OutlineSlot << u"/CCurve_Edit.Exec " << GetTimeStampString(nullptr) << u"-" << nTag
             << u".zr";
        SaveAutoSaveTable(*this, name.GetBuffer(), 0);
    }
    return 1;
}
