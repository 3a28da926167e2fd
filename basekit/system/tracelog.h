// The trace log and the message log file.
//
// TraceLog2File appends one time-stamped line to the program's trace log,
// the executable's full path with ".log" added:
//   YYYY-MM-DD hh:mm:ss:mmm,"<place>:<line>","<text>"\r\n
// Neither place nor text is escaped. The file is opened in append mode for
// every line (O_APPEND), so lines written at the same moment by several
// threads or processes never overwrite each other, and the file may be moved
// away between two lines. The log rotates at a size: the line that takes it
// to TraceLogMaxBytes() or beyond moves it to "<log>.1" (replacing the one
// there), so the log and one earlier file are kept.
//
// CMsgFileLog writes text and bytes unchanged (no time stamp, no line end).
#pragma once

#include <string>

#include "platform/win/basekithooks.h"
#include "platform/win/wintypes.h"

// TraceLog2File(place, line, text) appends one line; failures (folder not
// writable) are dropped silently; wide text is converted to narrow (UTF-8)
// text. Declared in platform/win/basekithooks.h: it hands the line to the
// trace sink, which is TraceLogAppendLine once the library has loaded.

// Appends the line of TraceLog2File (text UTF-8) to the trace log file.
void TraceLogAppendLine(const char* place, int line, const char* text);

// The trace log's path (UTF-8): the executable's path followed by ".log".
const char* TraceLogPath();

// The size at which the trace log rotates, in bytes: the environment
// variable ZR_TRACE_LOG_MAX_BYTES when it holds a number (0: never), else
// kTraceLogDefaultMaxBytes. Read once per process.
constexpr long long kTraceLogDefaultMaxBytes = 10LL * 1024 * 1024;
long long TraceLogMaxBytes();

// Opens the log file at path for appending lines (created 0644 when
// missing); a symbolic link at path is not followed (-1, errno ELOOP): the
// log lies beside the program, in a folder others may write to, where a
// link planted under its name would send the lines into a file of its
// choosing. Only the open call: the crash handler uses it too. The
// descriptor, or -1 with errno.
int OpenLogForAppend(const char* path);

// Appends entry to the log file at path with one write (O_APPEND); when the
// file then holds maxBytes or more (maxBytes > 0), moves it to "<path>.1".
// Several threads and processes may append and rotate at once: one of them
// rotates, and every line lands whole in one of the two files. Returns 1 when
// the entry was written, 0 otherwise (the file could not be opened, or path
// is a symbolic link: OpenLogForAppend).
int AppendLogLine(const char* path, const std::string& entry, long long maxBytes);

// A log file written unchanged. One object is used by one thread at a time.
// Results: 1 (or non-zero) for success, 0 for failure.
class CMsgFileLog {
public:
    CMsgFileLog() = default;
    // Calls InitialFileLog; test IsFileOpen for the outcome.
    CMsgFileLog(const WCHAR* path, bool append);
    ~CMsgFileLog();
    CMsgFileLog(const CMsgFileLog&) = delete;  // one owner of the file
    CMsgFileLog& operator=(const CMsgFileLog&) = delete;

    // Closes an open file first. Append: opens or creates the file and writes
    // at its end; otherwise creates it, emptying an existing file.
    int InitialFileLog(const WCHAR* path, bool append);
    // Writes the bytes of the text without its terminator.
    int LogMsg(const char* text);
    // Writes the text converted to narrow (UTF-8) text.
    int LogMsg(const WCHAR* text);
    // Formats the wide format with its numbers and writes the result as LogMsg(const WCHAR*).
    int LogMsg(const WCHAR* format, int a);
    int LogMsg(const WCHAR* format, int a, int b);
    int LogMsg(const WCHAR* format, int a, int b, int c);
    int LogMsg(const WCHAR* format, double a);
    int LogMsg(const WCHAR* format, double a, double b);
    int LogMsg(const WCHAR* format, double a, double b, double c);
    // Writes the bytes unchanged.
    int LogFile(const void* data, unsigned int bytes);
    // Flushes to disk; 0 when no file is open.
    int FlushFile();
    // Closes the file; 0 when none was open.
    int CloseFileLog();
    bool IsFileOpen() const { return m_hFile >= 0; }

private:
    int m_hFile = -1;  // file descriptor, -1: no file
};
