// The trace log and the message log file; see tracelog.h.
#include "basekit/system/tracelog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "basekit/system/myexecuteproc.h"
#include "platform/win/systemtime.h"
#include "platform/win/textconv.h"
#include "platform/win/wprintf.h"

namespace {

// Writes the whole buffer; 1 when every byte was written, 0 otherwise.
int WriteAll(int fd, const void* data, size_t bytes) {
    if (fd < 0) return 0;
    const char* p = static_cast<const char*>(data);
    while (bytes > 0) {
        ssize_t n = ::write(fd, p, bytes);
        if (n < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        p += n;
        bytes -= static_cast<size_t>(n);
    }
    return 1;
}

}  // namespace

long long TraceLogMaxBytes() {
    // Read once: every line asks, and the setting is the process's for its life.
    static const long long limit = [] {
        const char* text = std::getenv("ZR_TRACE_LOG_MAX_BYTES");
        if (!text || !*text) return kTraceLogDefaultMaxBytes;
        char* end = nullptr;
        const long long n = std::strtoll(text, &end, 10);
        return *end == '\0' && n >= 0 ? n : kTraceLogDefaultMaxBytes;
    }();
    return limit;
}

int OpenLogForAppend(const char* path) {
    int fd;
    do {
        fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int AppendLogLine(const char* path, const std::string& entry, long long maxBytes) {
    const int fd = OpenLogForAppend(path);
    if (fd < 0) return 0;
    // One write call per entry: with O_APPEND the entry lands whole at the end.
    const int written = WriteAll(fd, entry.data(), entry.size());
    struct stat own {};
    if (maxBytes > 0 && ::fstat(fd, &own) == 0 && own.st_size >= maxBytes &&
        ::flock(fd, own.st_size - maxBytes >= maxBytes ? LOCK_EX : LOCK_EX | LOCK_NB) == 0) {
        // A rotation normally goes without anyone waiting: a writer that
        // finds the lock taken leaves the move to its holder. A file at twice
        // its size means the holder is stalled (off its processor on a loaded
        // machine) while every other writer goes on adding lines: such a
        // writer waits for the move, so a stalled rotation costs at most one
        // more line a writer.
        //
        // The rotators of one file take turns on its lock; one that finds the
        // path naming another file comes after a rotation and leaves it. The
        // writers take no lock: a line written to the file just moved away
        // lands in "<path>.1", whole, so nothing is lost.
        struct stat named {};
        if (::stat(path, &named) == 0 && named.st_ino == own.st_ino && named.st_dev == own.st_dev &&
            named.st_size >= maxBytes)
            ::rename(path, (std::string(path) + ".1").c_str());
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return written;
}

const char* TraceLogPath() {
    // The executable does not move while the process runs: build the name
    // once. Never destroyed: a library thread still tracing while the
    // program's exit runs the static destructors keeps the path.
    static const std::string& path = *new std::string(CMyExecuteProc::GetCurApplicationFilePath().ToUtf8() + ".log");
    return path.c_str();
}

void TraceLogAppendLine(const char* place, int line, const char* text) {
    timeval tv;
    ::gettimeofday(&tv, nullptr);
    ZR_FollowLocalZone(tv.tv_sec);
    tm local;
    ::localtime_r(&tv.tv_sec, &local);
    // A line whose text (or the log's path) finds no memory is dropped, as
    // the log's other failures are.
    ZR_WriteTraceUnlessNoMemory([&] {
        std::string entry = AFormat("%04d-%02d-%02d %02d:%02d:%02d:%03d,\"%s:%d\",\"%s\"\r\n", local.tm_year + 1900,
                                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                                    static_cast<int>(tv.tv_usec / 1000), place ? place : "", line, text ? text : "");
        AppendLogLine(TraceLogPath(), entry, TraceLogMaxBytes());
    });
}

CMsgFileLog::CMsgFileLog(const WCHAR* path, bool append) { InitialFileLog(path, append); }

CMsgFileLog::~CMsgFileLog() { CloseFileLog(); }

int CMsgFileLog::InitialFileLog(const WCHAR* path, bool append) {
    CloseFileLog();
    std::string name = Utf16ToUtf8(path ? path : u"");
    int flags = O_RDWR | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    m_hFile = ::open(name.c_str(), flags, 0644);
    return m_hFile >= 0 ? 1 : 0;
}

int CMsgFileLog::LogMsg(const char* text) { return WriteAll(m_hFile, text, text ? std::strlen(text) : 0); }

int CMsgFileLog::LogMsg(const WCHAR* text) {
    std::string narrow = Utf16ToUtf8(text ? text : u"");
    return WriteAll(m_hFile, narrow.data(), narrow.size());
}

int CMsgFileLog::LogMsg(const WCHAR* format, int a) { return LogMsg(WFormat(format, a).c_str()); }
int CMsgFileLog::LogMsg(const WCHAR* format, int a, int b) { return LogMsg(WFormat(format, a, b).c_str()); }
int CMsgFileLog::LogMsg(const WCHAR* format, int a, int b, int c) { return LogMsg(WFormat(format, a, b, c).c_str()); }
int CMsgFileLog::LogMsg(const WCHAR* format, double a) { return LogMsg(WFormat(format, a).c_str()); }
int CMsgFileLog::LogMsg(const WCHAR* format, double a, double b) { return LogMsg(WFormat(format, a, b).c_str()); }
int CMsgFileLog::LogMsg(const WCHAR* format, double a, double b, double c) {
    return LogMsg(WFormat(format, a, b, c).c_str());
}

int CMsgFileLog::LogFile(const void* data, unsigned int bytes) { return WriteAll(m_hFile, data, bytes); }

int CMsgFileLog::FlushFile() {
    if (m_hFile < 0) return 0;
    return ::fsync(m_hFile) == 0 ? 1 : 0;
}

int CMsgFileLog::CloseFileLog() {
    if (m_hFile < 0) return 0;
    ::close(m_hFile);
    m_hFile = -1;
    return 1;
}
