// The assertion report and the crash handler; see vcdumpmessage.h.
//
// The crash handler runs in two situations:
//  - std::terminate, when a CMy_Assert_Exception (or any exception) is not
//    caught: ordinary code may run, the report is shown in a message box;
//  - a fault signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT), on an
//    alternate signal stack: only async-signal-safe calls. Everything the
//    handler needs (the dump base path, the trace log path, the handler's own
//    report, the time-zone offset) is prepared beforehand in static buffers,
//    so writing the dump allocates nothing and takes no lock.
// The dump file holds the report, the cause and a symbolised stack trace; no
// memory image is written, so no secret reaches the disk.
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/hooks/lastreport.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <typeinfo>

#include "basekit/system/myexecuteproc.h"
#include "basekit/system/myfilecopy.h"
#include "basekit/system/tracelog.h"
#include "basekit/threads/autolock.h"
#include "platform/win/debugout.h"
#include "platform/win/msgbox.h"
#include "platform/win/oledatetime.h"
#include "platform/win/textconv.h"
#include "platform/win/utf8codec.h"

namespace {

// Storage for an object that is never destroyed: a library thread may raise
// a report while the program's exit runs the static destructors. The texts
// and the lock are made when the library loads, before its static objects
// (InstallBaseKitSinks); clang cannot make a text at compile time with this
// standard library.
template <typename T>
union Lasting {
    constexpr Lasting() : none() {}
    ~Lasting() {}
    char none;  // not made yet
    T value;
};

constinit Lasting<CString> g_errorMsg;
constinit Lasting<CString> g_dumpPath;
constinit Lasting<CString> g_appendDispInfo;
constinit Lasting<CMyCriticalSection> g_errorMsgLock;

}  // namespace

constinit CString& CVCDumpMessage::m_cErrorMsg = g_errorMsg.value;
constinit CMyCriticalSection& CVCDumpMessage::m_hErrorMsg = g_errorMsgLock.value;
int CVCDumpMessage::m_bEnableDump = 1;
constinit CString& CVCDumpMessage::m_userdefDMPpath = g_dumpPath.value;
constinit CString& cMyAssertAppendDispInfo = g_appendDispInfo.value;

namespace {

// ---- Prepared state of the crash handler (written outside signal context) ----

constexpr size_t kPathBytes = 4096;
char g_dumpBase[kPathBytes];       // m_userdefDMPpath in UTF-8
char g_traceLogPath[kPathBytes];   // the trace log
char g_ownReport[2048];            // the handler's own report, UTF-8
std::atomic<int> g_inHandler{0};   // the handler runs once per process
alignas(16) char g_altStack[64 * 1024];

// Guards the prepared state against two threads preparing it at once.
std::mutex& PrepareLock() {
    static auto* lock = new std::mutex;  // never destroyed: reports may come at process end
    return *lock;
}

void CopyText(char* dest, size_t size, const std::string& text) {
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(dest, text.data(), n);
    dest[n] = 0;
}

// ---- Async-signal-safe text building ----

struct SafeText {
    char buf[8192];
    size_t len = 0;
    void Add(const char* s) {
        while (s && *s && len < sizeof(buf) - 1) buf[len++] = *s++;
    }
    void AddNum(int64_t value, int width = 0) {
        char digits[24];
        int n = 0;
        bool negative = value < 0;
        uint64_t v = negative ? 0ull - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        if (negative) Add("-");
        for (int i = n; i < width; ++i) Add("0");
        while (n > 0 && len < sizeof(buf) - 1) buf[len++] = digits[--n];
    }
    // UTF-16 -> UTF-8 without allocation.
    void AddWide(const WCHAR* w) {
        if (!w) return;
        const WCHAR* end = w;
        while (*end) ++end;
        utf8codec::Encode(w, end, [this](char byte) {
            if (len < sizeof(buf) - 1) buf[len++] = byte;
        });
    }
    const char* c_str() {
        buf[len] = 0;
        return buf;
    }
};

void SafeWrite(int fd, const char* data, size_t bytes) {
    while (bytes > 0) {
        ssize_t n = ::write(fd, data, bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        bytes -= static_cast<size_t>(n);
    }
}

// ---- Local time without localtime (which may take a lock) ----

// The local offsets from UTC, as spans of one offset each, found outside
// signal context for the years ahead: a dump written after a change to or
// from daylight saving is named in the local time of its own moment, not in
// that of the moment the handler was installed. Two tables: the handler
// reads the published one while the next is built.
struct OffsetSpan {
    int64_t start;   // first UTC second of the span
    int64_t offset;  // local time minus UTC, seconds
};
constexpr int kMaxSpans = 256;
constexpr int64_t kSpanDays = 21 * 366;      // how far ahead the table reaches
constexpr int64_t kRebuildDays = 366;        // a table older than this is built again
constexpr int64_t kScanStep = 7 * 86400;     // offsets found by weekly samples, then bisection
struct OffsetTable {
    int count = 0;
    int64_t built = 0;    // the UTC second the table was built at
    char zone[256] = {};  // the TZ text it was built for
    OffsetSpan span[kMaxSpans];
};
OffsetTable g_offsets[2];
std::atomic<int> g_offsetTable{0};

int64_t LocalOffsetAt(int64_t utc) {
    const time_t t = static_cast<time_t>(utc);
    tm local;
    return ::localtime_r(&t, &local) ? local.tm_gmtoff : 0;
}

// Builds the table for the zone in force from a day before now on, unless
// the published one was built for this zone less than a year ago. A changed
// TZ is taken up (tzset) here; localtime_r alone keeps the zone it read first.
void PrepareOffsets(int64_t now) {
    const char* tz = std::getenv("TZ");
    char zone[sizeof(OffsetTable::zone)];
    CopyText(zone, sizeof(zone), tz ? std::string("=") + tz : std::string());
    const int current = g_offsetTable.load(std::memory_order_acquire);
    const OffsetTable& used = g_offsets[current];
    const bool sameZone = std::strcmp(used.zone, zone) == 0;
    if (used.count > 0 && sameZone && now >= used.built && now - used.built < kRebuildDays * 86400) return;
    if (!sameZone) ::tzset();
    OffsetTable& next = g_offsets[1 - current];
    std::memcpy(next.zone, zone, sizeof(zone));
    next.built = now;
    int64_t t = now - 86400;
    int64_t offset = LocalOffsetAt(t);
    next.count = 0;
    next.span[next.count++] = {INT64_MIN, offset};
    const int64_t end = now + kSpanDays * 86400;
    while (t < end && next.count < kMaxSpans) {
        const int64_t probe = t + kScanStep;
        if (LocalOffsetAt(probe) == offset) {
            t = probe;
            continue;
        }
        // The first second in (t, probe] with another offset.
        int64_t lo = t, hi = probe;
        while (hi - lo > 1) {
            const int64_t mid = lo + (hi - lo) / 2;
            (LocalOffsetAt(mid) == offset ? lo : hi) = mid;
        }
        offset = LocalOffsetAt(hi);
        next.span[next.count++] = {hi, offset};
        t = hi;
    }
    g_offsetTable.store(1 - current, std::memory_order_release);
}

// Local time minus UTC at utc: the span that holds it (the first before the
// table, the last after it).
int64_t OffsetAt(int64_t utc) {
    const OffsetTable& table = g_offsets[g_offsetTable.load(std::memory_order_acquire)];
    if (table.count == 0) return 0;
    int lo = 0, hi = table.count - 1;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (table.span[mid].start <= utc)
            lo = mid;
        else
            hi = mid - 1;
    }
    return table.span[lo].offset;
}

struct CivilTime {
    int64_t year, month, day, hour, minute, second;
};

CivilTime ToCivil(int64_t utc) {
    const int64_t t = utc + OffsetAt(utc);
    int64_t days = t / 86400, rem = t % 86400;
    if (rem < 0) {
        rem += 86400;
        --days;
    }
    int year, month, day;
    ZR_CivilFromDays(days, year, month, day);  // plain arithmetic: safe in a signal handler
    CivilTime c;
    c.year = year;
    c.month = month;
    c.day = day;
    c.hour = rem / 3600;
    c.minute = rem / 60 % 60;
    c.second = rem % 60;
    return c;
}

void AddStamp(SafeText& t, const CivilTime& c) {
    t.AddNum(c.year);
    t.Add("年");
    t.AddNum(c.month);
    t.Add("月");
    t.AddNum(c.day);
    t.Add("日");
    t.AddNum(c.hour);
    t.Add("时");
    t.AddNum(c.minute);
    t.Add("分");
    t.AddNum(c.second);
    t.Add("秒");
}

// Appends one trace-log line from signal context.
void SafeTraceLine(const char* place, int line, const char* text) {
    timeval tv;
    ::gettimeofday(&tv, nullptr);
    CivilTime c = ToCivil(tv.tv_sec);
    static SafeText t;  // static: the signal stack is small
    t.len = 0;
    t.AddNum(c.year, 4);
    t.Add("-");
    t.AddNum(c.month, 2);
    t.Add("-");
    t.AddNum(c.day, 2);
    t.Add(" ");
    t.AddNum(c.hour, 2);
    t.Add(":");
    t.AddNum(c.minute, 2);
    t.Add(":");
    t.AddNum(c.second, 2);
    t.Add(":");
    t.AddNum(tv.tv_usec / 1000, 3);
    t.Add(",\"");
    t.Add(place);
    t.Add(":");
    t.AddNum(line);
    t.Add("\",\"");
    t.Add(text);
    t.Add("\"\r\n");
    const int fd = OpenLogForAppend(g_traceLogPath);  // as every trace line: a planted link is not followed
    if (fd < 0) return;
    SafeWrite(fd, t.buf, t.len);
    ::close(fd);
}

// 64 bits no one can know beforehand (the kernel's random source, which a
// signal handler may call); the clock's nanoseconds where it has none.
uint64_t UnguessableBits() {
    uint64_t bits = 0;
    if (::getrandom(&bits, sizeof(bits), GRND_NONBLOCK) == static_cast<ssize_t>(sizeof(bits))) return bits;
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_nsec) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(t.tv_sec);
}

void AddHex(SafeText& t, uint64_t value) {
    char digits[17];
    for (int i = 15; i >= 0; --i, value >>= 4) digits[i] = "0123456789abcdef"[value & 15];
    digits[16] = 0;
    t.Add(digits);
}

// Writes the dump file: base "_" stamp ".dmp", with "_2", "_3" ... before the
// extension when a dump of the same second exists, so none is overwritten.
// When all of those names are taken (a crash loop left them, or another
// user planted them in a shared folder), the name gets the process id and
// random digits instead of the counter: no one can have made that name in
// advance, so the crash still leaves its record.
void WriteDump(const char* cause) {
    static SafeText name;
    CivilTime c = ToCivil(static_cast<int64_t>(::time(nullptr)));
    constexpr int kCounted = 100, kUnguessable = 8;
    int fd = -1;
    for (int attempt = 1; attempt <= kCounted + kUnguessable && fd < 0; ++attempt) {
        name.len = 0;
        name.Add(g_dumpBase);
        name.Add("_");
        AddStamp(name, c);
        if (attempt > kCounted) {
            name.Add("_");
            name.AddNum(::getpid());
            name.Add("_");
            AddHex(name, UnguessableBits());
        } else if (attempt > 1) {
            name.Add("_");
            name.AddNum(attempt);
        }
        name.Add(".dmp");
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) return;  // cannot be created: no dump
    }
    if (fd < 0) return;
    static SafeText body;
    body.len = 0;
    body.Add("Crash report\nCause: ");
    body.Add(cause);
    body.Add("\nProcess: ");
    body.AddNum(::getpid());
    body.Add("\n\nReport:\n");
    body.AddWide(CVCDumpMessage::m_cErrorMsg.GetString());
    body.Add("\n\nStack trace:\n");
    SafeWrite(fd, body.buf, body.len);
    void* frames[64];
    int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, fd);
    ::close(fd);
}

const char* SignalName(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV (access violation)";
        case SIGBUS: return "SIGBUS (bus error)";
        case SIGFPE: return "SIGFPE (arithmetic fault)";
        case SIGILL: return "SIGILL (illegal instruction)";
        case SIGABRT: return "SIGABRT (abort)";
        default: return "signal";
    }
}

// The common part of both handler paths. Returns true when the stored report
// should be shown (it was not empty).
bool HandleFault(const char* cause) {
    bool reported = !CVCDumpMessage::m_cErrorMsg.IsEmpty();
    if (CVCDumpMessage::m_bEnableDump == 1 || !reported) WriteDump(cause);
    if (!reported) SafeTraceLine(__PRETTY_FUNCTION__, __LINE__, g_ownReport);
    return reported;
}

void OnFaultSignal(int sig) {
    if (g_inHandler.exchange(1) == 0) {
        if (HandleFault(SignalName(sig))) {
            // The headless message box: the stored report to standard error.
            static SafeText t;
            t.len = 0;
            t.Add("[message box] ");
            t.AddWide(CVCDumpMessage::m_cErrorMsg.GetString());
            t.Add("\n");
            WriteToStandardError(t.buf, t.len);
        }
    }
    // Let the default action end the process with the signal's status.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void OnTerminate() {
    if (g_inHandler.exchange(1) == 0) {
        std::string cause = "uncaught exception";
        if (std::exception_ptr current = std::current_exception()) {
            try {
                std::rethrow_exception(current);
            } catch (const CMy_Assert_Exception&) {
                cause = "uncaught CMy_Assert_Exception";
            } catch (const std::exception& e) {
                cause = std::string("uncaught exception: ") + e.what();
            } catch (...) {
            }
        }
        if (HandleFault(cause.c_str())) {
            CString report = CVCDumpMessage::m_cErrorMsg;
            AfxMessageBox(report.GetString(), MB_OK);
        }
    }
    ::signal(SIGABRT, SIG_DFL);
    std::abort();
}

// ---- Which copy of the library handles the process's faults ----
//
// A module that carries the library's objects inside itself, hidden
// (zr_basekit_static: the remote-call host library, VireoMisc), has a crash
// handler of its own beside the one of libZR_BaseKit.so, which a program
// using the library has. The process keeps one handler, the one whose dump
// folder and dump switch the program sets: the copy that the process's
// modules reach by name. A hidden copy installs nothing while that copy is
// in the process; without it, the hidden copy is the handler, but it takes
// no fault signal and no terminate handler over from a handler someone else
// installed before (the program itself, or another module's hidden copy).

// Which copy of the crash handler the process reaches by name.
enum class PublicCopy {
    This,     // this one: it is the handler, whatever was installed before it
              // (as at every report, where it is installed again)
    Another,  // another one, the program's: this hidden copy installs nothing
    None,     // none: this hidden copy is the handler where no one else's is
};

PublicCopy FindPublicCopy() {
    static std::atomic<bool> thisOne{false};  // once this copy is found, it stays the one
    if (thisOne.load(std::memory_order_relaxed)) return PublicCopy::This;
    const void* found = ::dlsym(RTLD_DEFAULT, "_ZN14CVCDumpMessage14InstallHandlerEv");
    if (found == nullptr) return PublicCopy::None;
    if (found != reinterpret_cast<void*>(&CVCDumpMessage::InstallHandler)) return PublicCopy::Another;
    thisOne.store(true, std::memory_order_relaxed);
    return PublicCopy::This;
}

// Whether sig is still without a handler of someone else's: the default
// action, or this copy's handler.
bool SignalIsFree(int sig) {
    struct sigaction current {};
    if (::sigaction(sig, nullptr, &current) != 0) return false;
    const void* handler = (current.sa_flags & SA_SIGINFO) ? reinterpret_cast<void*>(current.sa_sigaction)
                                                           : reinterpret_cast<void*>(current.sa_handler);
    return handler == reinterpret_cast<void*>(SIG_DFL) || handler == reinterpret_cast<void*>(&OnFaultSignal);
}

// The same for the terminate handler: the run-time library's own, or this copy's.
bool TerminateIsFree() {
    const std::terminate_handler current = std::get_terminate();
    if (current == nullptr || current == &OnTerminate) return true;
#if defined(__GLIBCXX__)
    if (current == &__gnu_cxx::__verbose_terminate_handler) return true;
#endif
    return current == static_cast<std::terminate_handler>(&std::abort);
}

// The handler's own report: build date and time of this unit, the program
// path and the module that holds the handler.
void PrepareOwnReport() {
    std::string report = std::string(__DATE__) + " " + __TIME__ +
                         "\npath: " + CMyExecuteProc::GetCurApplicationFilePath().ToUtf8() +
                         "\nmodule: " + GetCurModuleFileName().ToUtf8() +
                         "\n\n出现异常 , 由以上模块生成 dmp 文件 .";
    CopyText(g_ownReport, sizeof(g_ownReport), report);
}

}  // namespace

// The one static instance installs the handler when the library loads.
static CVCDumpMessage g_installDumpHandler;

CVCDumpMessage::CVCDumpMessage() { InstallHandler(); }

void CVCDumpMessage::InstallHandler() {
    {
        // Reports raised on several threads at once all come here; the
        // prepared texts are rewritten by one of them at a time.
        std::lock_guard<std::mutex> guard(PrepareLock());
        CopyText(g_dumpBase, sizeof(g_dumpBase), m_userdefDMPpath.ToUtf8());
        CopyText(g_traceLogPath, sizeof(g_traceLogPath), TraceLogPath());
        if (g_ownReport[0] == 0) PrepareOwnReport();
        PrepareOffsets(static_cast<int64_t>(::time(nullptr)));
    }
    // backtrace loads its unwinder on first use, which allocates: do it now.
    static bool unwinderLoaded = [] {
        void* frame[1];
        ::backtrace(frame, 1);
        return true;
    }();
    (void)unwinderLoaded;

    // A hidden copy leaves the faults to the program's (see FindPublicCopy).
    const PublicCopy publicCopy = FindPublicCopy();
    if (publicCopy == PublicCopy::Another) return;
    const bool isPublic = publicCopy == PublicCopy::This;

    // The alternate signal stack is per thread: the thread that loads the
    // library gets this one, once, unless it has one already (a sanitizer's,
    // say). A report raised on another thread must not hand the same memory to
    // a second thread; the thread base gives its own threads theirs
    // (platform/win/threadaltstack.h).
    static bool altStackSet = [] {
        stack_t current{};
        if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return false;
        stack_t alt{};
        alt.ss_sp = g_altStack;
        alt.ss_size = sizeof(g_altStack);
        return ::sigaltstack(&alt, nullptr) == 0;
    }();
    (void)altStackSet;
    struct sigaction action {};
    action.sa_handler = OnFaultSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK;
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        if (isPublic || SignalIsFree(sig)) ::sigaction(sig, &action, nullptr);
    if (isPublic || TerminateIsFree()) std::set_terminate(OnTerminate);
}

void CVCDumpMessage::Set_DumpFile_Enable(int enable) {
    m_bEnableDump = enable;
    InstallHandler();
}

int CVCDumpMessage::UserDefPath(const CString& folder) {
    if (!CMyFileCopy::FolderExist(CMyStringW(folder))) return 0;
    // The folder test takes "" as the program's folder, so the dumps go there
    // too (not into whatever the working folder is). A folder given without
    // its closing '/' gets one: the program's name is appended directly, and
    // "/var/dumps" would otherwise name the files "/var/dumpsprog_...".
    CString base = folder.IsEmpty() ? CMyExecuteProc::GetCurApplicationFileDirection() : folder;
    if (!base.IsEmpty() && base[base.GetLength() - 1] != u'/') base += u'/';
    m_userdefDMPpath = base;
    m_userdefDMPpath += CMyExecuteProc::GetCurApplicationFileName();
    std::lock_guard<std::mutex> guard(PrepareLock());
    CopyText(g_dumpBase, sizeof(g_dumpBase), m_userdefDMPpath.ToUtf8());
    return 1;
}

void CVCDumpMessage::DumpException() {
    ::raise(SIGSEGV);
    std::abort();  // only reached when someone ignores the signal
}

void CVCDumpMessage::WriteDumpFile(const char* cause) {
    // The crash handler's buffers are shared: one writer at a time.
    static std::mutex s_cWriteLock;
    std::lock_guard<std::mutex> lock(s_cWriteLock);
    WriteDump(cause);
}

CString CVCDumpMessage::DumpFileNameAt(__int64 utc) {
    SafeText name;
    name.Add(g_dumpBase);
    name.Add("_");
    AddStamp(name, ToCivil(utc));
    name.Add(".dmp");
    return CString(Utf8ToUtf16(name.c_str()));
}

CString CVCDumpMessage::DumpFileNameForTime(int year, int month, int day, int hour, int minute, int second) {
    CString name = m_userdefDMPpath;
    name.AppendFormat(u"_%d年%d月%d日%d时%d分%d秒.dmp", year, month, day, hour, minute, second);
    return name;
}

namespace {

// Held while the append text is set or read: a client made on one thread
// sets it while another thread may be formatting its report.
std::mutex& AppendDispInfoLock() {
    static std::mutex lock;
    return lock;
}

CString AppendDispInfo() {
    std::lock_guard<std::mutex> hold(AppendDispInfoLock());
    return cMyAssertAppendDispInfo;
}

}  // namespace

void Set_MY_Assert_AppendDispInfo(const WCHAR* text) {
    CString value(text);
    std::lock_guard<std::mutex> hold(AppendDispInfoLock());
    cMyAssertAppendDispInfo = std::move(value);
}

namespace {

CString FormatReport(const CString& message, const char* date, const char* time, const CString& module,
                     const char* signature, int line, const WCHAR* buildWord) {
    const CString appended = AppendDispInfo();
    CString report;
    report.Format(u"%s\n%s\n%S %S\npath: %s\nmodule: %s\nfunc: %S\nline: %d\n\n--------------\n\n"
                  u"发生异常(%s),请把本窗口和此时生成的 .dmp 文件发送给开发者.\n"
                  u"Exception Occurs,please send an image of This Window and Currently Generated .dmp file to developer.",
                  message.GetString(), appended.GetString(), date, time,
                  CMyExecuteProc::GetCurApplicationFilePath().GetString(), module.GetString(), signature, line,
                  buildWord);
    return report;
}

// Stores the report in this copy's slot, sends it to the debugger output and
// the trace log, and installs the crash handler again.
void StoreReport(const CString& report, const char* signature, int line) {
    CVCDumpMessage::m_hErrorMsg.Lock();
    CVCDumpMessage::m_cErrorMsg = report;
    MY_TRACE0(report.GetString());
    TraceLog2File(signature, line, report.GetString());
    CVCDumpMessage::m_hErrorMsg.Unlock();
    CVCDumpMessage::InstallHandler();
}

using TakeAssertReportFn = decltype(&ZR_BaseKitTakeAssertReport);

// The report entry of the copy whose crash handler serves the process, when
// that is another copy than this one (this one is carried hidden inside a
// module, see FindPublicCopy); null otherwise.
TakeAssertReportFn PublicCopysReportEntry() {
    if (FindPublicCopy() != PublicCopy::Another) return nullptr;
    void* found = ::dlsym(RTLD_DEFAULT, "ZR_BaseKitTakeAssertReport");
    if (found == nullptr || found == reinterpret_cast<void*>(&ZR_BaseKitTakeAssertReport)) return nullptr;
    return reinterpret_cast<TakeAssertReportFn>(found);
}

// The assertion sink: stores the report, sends it to the debugger output and
// the trace log, and throws. A hidden copy beside the program's hands the
// report to the program's copy, whose crash handler alone serves the
// process: its dump then carries the report, and its dump switch and folder
// hold for it. The hidden copy keeps the report in its own slot too, without
// tracing it again, for the module's own readers of LastAssertReport.
void ReportAssertion(const CString& message, const char* date, const char* time, const CString& module,
                     const char* signature, int line, const WCHAR* buildWord) {
    CString report = FormatReport(message, date, time, module, signature, line, buildWord);
    const TakeAssertReportFn take = PublicCopysReportEntry();
    if (take != nullptr &&
        take(message.GetString(), date, time, module.GetString(), signature, line, buildWord) == 1) {
        CAutoLock<CMyCriticalSection> hold(&CVCDumpMessage::m_hErrorMsg);
        CVCDumpMessage::m_cErrorMsg = report;
    } else {
        StoreReport(report, signature, line);
    }
    throw CMy_Assert_Exception();
}

}  // namespace

int ZR_BaseKitTakeAssertReport(const WCHAR* message, const char* date, const char* time, const WCHAR* module,
                               const char* signature, int line, const WCHAR* buildWord) noexcept {
    try {
        const CString report = FormatReport(CString(message ? message : u""), date ? date : "", time ? time : "",
                                            CString(module ? module : u""), signature ? signature : "", line,
                                            buildWord ? buildWord : u"");
        StoreReport(report, signature ? signature : "", line);
        return 1;
    } catch (...) {
        return 0;  // no memory for the report: the caller's copy reports it
    }
}

CString LastAssertReport() {
    CAutoLock<CMyCriticalSection> hold(&CVCDumpMessage::m_hErrorMsg);
    return CVCDumpMessage::m_cErrorMsg;
}

namespace {

constexpr ZrBaseKitSinks kBaseKitSinks{TraceLogAppendLine, ReportAssertion};

}  // namespace

// The platform layer's trace lines and assertion reports reach the trace log
// file and the report from the moment the library loads: this runs before the
// library's static objects are made (priority 101), and in a module that
// carries the library's objects inside itself the link keeps this object
// (ZR_BaseKitSinksInstalled, basekit/CMakeLists.txt). The report's texts,
// its lock and the dump base are made first, so the first report finds them.
__attribute__((constructor(101))) static void InstallBaseKitSinks() {
    new (&g_errorMsg.value) CString;
    new (&g_dumpPath.value) CString;
    new (&g_appendDispInfo.value) CString;
    new (&g_errorMsgLock.value) CMyCriticalSection;
    CVCDumpMessage::m_userdefDMPpath = CMyExecuteProc::GetCurApplicationFilePath();
    ZR_InstallBaseKitSinks(&kBaseKitSinks);
}

bool ZR_BaseKitSinksInstalled() { return &ZR_BaseKitSinks() == &kBaseKitSinks; }

void MyAssertMsgBoxRaise(const char* date, const char* time, const char* file, int line) {
    std::string text = std::string("发生异常,请把本窗口发送给开发者.\nException Occurs,please send an image of this window to developer.\n\n") +
                       date + " " + time + "\nfile: " + file + "\nline: " + std::to_string(line);
    std::u16string wide = Utf8ToUtf16(text);
    AfxMessageBox(wide.c_str(), MB_OK);
    CVCDumpMessage::DumpException();
}
