// The assertion report, the crash dump and the debugger-output calls.
//
// Every module checks its preconditions with MY_ASSERT. A failed check builds
// a multi-line report naming the place (message, extra line, build date and
// time of the checking unit, program path, module, function signature, line),
// stores it in the one process-wide slot CVCDumpMessage::m_cErrorMsg, sends
// it to the debugger output, appends it to the program's trace log and throws
// CMy_Assert_Exception. When nothing catches the exception, or a fault signal
// arrives, the crash handler writes a dump file next to the program (report,
// cause and a symbolised stack trace; no memory image) and shows the report.
//
// MY_ASSERT itself, with the per-unit module-path functions it names, is in
// platform/win/basekithooks.h, which this header includes.
//
// Every folder of ZR_BaseKit reports through this header, so it sits below
// them all, beside basekit/hooks/systemhooks.h (scripts/check-layers): it
// includes only the lock primitives and the platform layer. The report
// itself is defined in basekit/system/vcdumpmessage.cpp, above the folders
// that raise it: MY_ASSERT reaches it through the assertion sink of
// platform/win/basekithooks.h, installed when the library loads.
#pragma once

#include "basekit/locks/mycriticalsection.h"
#include "platform/win/basekithooks.h"
#include "platform/win/cstring.h"
#include "platform/win/wintypes.h"

// Thrown after every assertion report; carries nothing. The report is in
// CVCDumpMessage::m_cErrorMsg.
class CMy_Assert_Exception {};

// The report slot, the dump settings and the crash handler. No instance data:
// every member is process-wide and shared by all modules.
class CVCDumpMessage {
public:
    // Installs the crash handler (terminate handler and fault signals).
    CVCDumpMessage();
    ~CVCDumpMessage() {}

    // Stores enable in m_bEnableDump (dumps for failed checks only while it
    // is exactly 1) and installs the crash handler again.
    static void Set_DumpFile_Enable(int enable);
    // Raises an access fault on the calling thread: the crash handler writes a
    // dump and the process ends.
    [[noreturn]] static void DumpException();
    // Writes a dump file as the crash handler does (cause, the stored report,
    // the calling thread's stack trace; no memory image) and goes on. Asked
    // for by a debug-dump request; the process keeps running.
    static void WriteDumpFile(const char* cause);
    // Chooses the folder of the dump files: the dumps are then named from
    // folder + program name. "" means the program's folder. Returns 1 when
    // the folder exists and was taken, 0 otherwise (nothing changes).
    static int UserDefPath(const CString& folder);

    // The report's slot, its lock and the dump base are never destroyed: a
    // library thread may raise a report while the program's exit runs the
    // static destructors. They are made before any static object of the
    // library, so a check failing while those are made is reported too.
    static CString& m_cErrorMsg;           // the last stored report; empty: none yet
    static CMyCriticalSection& m_hErrorMsg;  // held while a report is stored, traced and logged
    static int m_bEnableDump;              // 1: a failed check that nobody catches writes a dump
    static CString& m_userdefDMPpath;      // base of the dump file name (program path at load)

    // Installs the crash handler; called by the constructor and after each report.
    // A copy carried hidden inside a module (zr_basekit_static) installs
    // nothing while the process has the library's public copy (the program's),
    // and otherwise takes no fault signal and no terminate handler that
    // someone else installed before it.
    static void InstallHandler();
    // The dump file that the crash handler writes next: base "_" time stamp ".dmp".
    // Exposed for tests.
    static CString DumpFileNameForTime(int year, int month, int day, int hour, int minute, int second);
    // The name the crash handler gives a dump written at utc (seconds since
    // 1970), before any counter: the base as last installed, the local time
    // as the handler works it out without the C library. Exposed for tests.
    static CString DumpFileNameAt(__int64 utc);
};

// Takes an assertion report raised in a copy of the library carried hidden
// inside a module, when this copy's crash handler serves the process: the
// report is formatted (with this copy's cMyAssertAppendDispInfo), stored in
// this copy's slot, traced and logged as one of its own, and the handler is
// installed again; nothing is thrown. Plain text and numbers only, as the
// two copies share no types. The hidden copy finds it by name in the global
// scope (dlsym), and throws its own exception after it. Returns 1, or 0 when
// the report could not be stored (no memory).
extern "C" int ZR_BaseKitTakeAssertReport(const WCHAR* message, const char* date, const char* time,
                                          const WCHAR* module, const char* signature, int line,
                                          const WCHAR* buildWord) noexcept;

// Whether the library's sinks (the trace log file, this report) serve the
// platform layer's TraceLog2File and MyAssertRaise; they are installed when
// the library loads (platform/win/basekithooks.h).
bool ZR_BaseKitSinksInstalled();

// Extra second line of every report; empty unless a program sets it. Never
// destroyed, as the report's slot.
extern CString& cMyAssertAppendDispInfo;
void Set_MY_Assert_AppendDispInfo(const WCHAR* text);

// Debugger output (standard error when tracing is on, see platform/win/debugout.h).
// Narrow text is UTF-8 and is sent character for character, never read as a format.
// Defined beside the waits of basekit/hooks/systemhooks.h.
void MY_TRACE0(const WCHAR* text);
void MY_TRACE0(const char* text);

// MY_ASSERT_MSGBOX(condition): the short form that shows a message box and
// then raises an access fault, which the crash handler dumps.
[[noreturn]] void MyAssertMsgBoxRaise(const char* date, const char* time, const char* file, int line);
#define MY_ASSERT_MSGBOX(condition)                                                \
    do {                                                                            \
        if (!(condition)) [[unlikely]]                                              \
            MyAssertMsgBoxRaise(__DATE__, __TIME__, __FILE__, __LINE__);            \
    } while (0)
