// The services of ZR_BaseKit that the platform layer needs, and the sinks
// through which they reach the library.
//
// The platform layer (platform/win, platform/ui) sits below ZR_BaseKit, links
// and runs without it and calls nothing defined above it. Two services must
// still reach upward: a line of the trace log (its file, its rotation) and the
// assertion report (the report slot, the crash dump). They go through a table
// of function pointers, the sinks: until ZR_BaseKit installs its own, which it
// does when its library loads (basekit/system/vcdumpmessage.cpp, before the
// library's other static objects are made), a trace line goes to standard
// error and an assertion report goes to standard error and aborts the process.
// The rest is defined here: TraceLog2File and MyAssertRaise forward to the
// sinks; the runtime folder, the program path and the module path of an
// address need nothing from above. ZR_BaseKit's own headers (tracelog.h,
// processutil.h, vcdumpmessage.h) include this one, so the declarations cannot
// part.
//
// MY_ASSERT is defined here, so any layer can check its preconditions without
// the rest of the assertion report (basekit/hooks/vcdumpmessage.h). Each
// source unit that includes this header gets its own copy of the per-unit
// module-path functions GetCurModuleFilePath and GetCurModuleFileName, which
// name the module (shared library or program) the unit is linked into.
#pragma once

#include <exception>
#include <new>
#include <string>

#include "platform/win/cstring.h"
#include "platform/win/wintypes.h"

// The sinks. Each function must be callable from any thread once installed.
struct ZrBaseKitSinks {
    // Appends one line to the trace log (text UTF-8); failures are dropped.
    void (*traceLine)(const char* place, int line, const char* text);
    // Stores, traces and raises the assertion report; does not return (it
    // throws or ends the process).
    void (*assertReport)(const CString& message, const char* date, const char* time, const CString& module,
                         const char* signature, int line, const WCHAR* buildWord);
};

// Installs the sinks of the process (or of the module that carries the
// platform layer inside itself), once: the first call takes, a later call
// with another table changes nothing and returns false. sinks must live for
// the rest of the process (a static table). Safe from any thread and before
// main: the table in use is one atomic pointer, set up without a constructor.
bool ZR_InstallBaseKitSinks(const ZrBaseKitSinks* sinks);
// The sinks in use: the installed table, or the defaults.
const ZrBaseKitSinks& ZR_BaseKitSinks();

// The trace log (basekit/system/tracelog.h): appends one line through the
// trace sink; failures are dropped. Wide text is converted to narrow (UTF-8)
// text.
void TraceLog2File(const char* place, int line, const char* text);
void TraceLog2File(const char* place, int line, const WCHAR* text);
// The same, but a line equal to the one this function traced last is
// dropped: for a failure that a retrying caller meets on every attempt.
void TraceLog2FileUnlessRepeated(const char* place, int line, const std::string& text);
// Runs write, one step of writing a trace line; a step that finds no memory
// drops the line, as the trace drops every failure: its callers trace from
// threads' entries and clean-up paths, where a throw ends the process.
template <class Write>
void ZR_WriteTraceUnlessNoMemory(Write&& write) noexcept {
    try {
        write();
    } catch (const std::bad_alloc&) {
    }
}

namespace zrproc {
// The folder of the system's run-time files (lock files, window tables,
// sockets), no closing '/': $XDG_RUNTIME_DIR when set and absolute, else the
// user's own folder "zr-<effective uid>" in $TMPDIR (when absolute) or /tmp,
// made with mode 0700 when missing. That folder is used only while it is a
// folder (not a symbolic link) owned by the effective user with no access
// for group or others; otherwise a trace line names the reason and the
// result is a path below /dev/null, in which nothing can be opened or made,
// so the callers fail rather than use a folder another user controls.
std::string RuntimeFolder();
}  // namespace zrproc

// The program's path (the executable's, cut to MAX_PATH - 1 characters);
// empty when it cannot be read.
CString ZR_ProgramPath();

// Raises the report through the assertion sink. Called by MY_ASSERT only.
[[noreturn]] void MyAssertRaise(const WCHAR* message, const char* date, const char* time, const CString& module,
                                const char* signature, int line, const WCHAR* buildWord);
[[noreturn]] void MyAssertRaise(const char* message, const char* date, const char* time, const CString& module,
                                const char* signature, int line, const WCHAR* buildWord);
[[noreturn]] void MyAssertRaise(const CString& message, const char* date, const char* time, const CString& module,
                                const char* signature, int line, const WCHAR* buildWord);

// Fills buffer (units, at least 1) with the path of the module that holds
// address (the program's path for the program itself); the path is cut to
// units-1 characters. Returns buffer.
WCHAR* ZR_GetModulePathOfAddress(const void* address, WCHAR* buffer, int units);

// The build word of the checking unit's module.
#ifdef NDEBUG
#define ZR_BUILD_WORD u"Release"
#else
#define ZR_BUILD_WORD u"Debug"
#endif

// Per-unit module path functions: each unit has its own buffer and copy.
namespace {
WCHAR g_zrCurModulePath[MAX_PATH];
}
// The module of a unit never changes: the buffer is filled once, by the
// first caller (a thread-safe static), so reports raised on several threads
// at once never write it concurrently.
[[maybe_unused]] static WCHAR* GetCurModuleFilePath() {
    static WCHAR* const path =
        ZR_GetModulePathOfAddress(reinterpret_cast<const void*>(&GetCurModuleFilePath), g_zrCurModulePath, MAX_PATH);
    return path;
}
// The file name with extension of a path (behind the last '/' or '\\' and a drive "X:").
CString ZR_ModuleFileNameOfPath(const WCHAR* path);
[[maybe_unused]] static CString GetCurModuleFileName() { return ZR_ModuleFileNameOfPath(GetCurModuleFilePath()); }

inline const WCHAR* ZR_AssertMessage() { return u""; }
template <typename T>
inline const T& ZR_AssertMessage(const T& message) { return message; }

// MY_ASSERT(condition, message): raises the report when condition is false.
// The message (WCHAR text, UTF-8 text or CString) may be left out or empty.
#define MY_ASSERT(condition, ...)                                                                   \
    do {                                                                                            \
        if (!(condition)) [[unlikely]]                                                              \
            MyAssertRaise(ZR_AssertMessage(__VA_ARGS__), __DATE__, __TIME__, GetCurModuleFileName(), \
                          __PRETTY_FUNCTION__, __LINE__, ZR_BUILD_WORD);                            \
    } while (0)

// MY_ASSERT_IN_DESTRUCTOR(condition, message): MY_ASSERT for a destructor.
// The report is written as by MY_ASSERT, and the process then ends in
// std::terminate (the crash handler's terminate path, with the report's
// exception as the current one) before any base or member destructor runs.
// A throw out of a destructor ends in std::terminate too, but whether the
// destructor's own clean-ups run first is the compiler's choice; the
// destructor of an object that was not released must not reach its bases and
// members, which may still be in use by its threads and fibers.
#define MY_ASSERT_IN_DESTRUCTOR(condition, ...)                                                         \
    do {                                                                                                \
        if (!(condition)) [[unlikely]] {                                                                \
            try {                                                                                       \
                MyAssertRaise(ZR_AssertMessage(__VA_ARGS__), __DATE__, __TIME__, GetCurModuleFileName(), \
                              __PRETTY_FUNCTION__, __LINE__, ZR_BUILD_WORD);                            \
            } catch (...) {                                                                             \
                std::terminate();                                                                       \
            }                                                                                           \
        }                                                                                               \
    } while (0)
