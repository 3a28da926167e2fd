// The calls of ZR_BaseKit that the platform layer makes upward.
//
// The platform layer (platform/win, platform/ui) sits below ZR_BaseKit and
// includes none of its headers. The few services of the library it calls (the
// trace log, the runtime folder, the assertion report) are declared here with
// the signatures of ZR_BaseKit's own headers, which include this one, so the
// declarations cannot part; ZR_BaseKit defines them in the same shared library.
//
// MY_ASSERT is defined here, so any layer can check its preconditions without
// the rest of the assertion report (basekit/hooks/vcdumpmessage.h). Each
// source unit that includes this header gets its own copy of the per-unit
// module-path functions GetCurModuleFilePath and GetCurModuleFileName, which
// name the module (shared library or program) the unit is linked into.
#pragma once

#include <string>

#include "platform/win/cstring.h"
#include "platform/win/wintypes.h"

// The trace log (basekit/system/tracelog.h): appends one line; failures are
// dropped. Wide text is converted to narrow (UTF-8) text.
void TraceLog2File(const char* place, int line, const char* text);
void TraceLog2File(const char* place, int line, const WCHAR* text);

namespace zrproc {
// The folder of the system's run-time files (basekit/system/processutil.h).
std::string RuntimeFolder();
}  // namespace zrproc

// Raises the report (basekit/hooks/vcdumpmessage.h). Called by MY_ASSERT only.
[[noreturn]] void MyAssertRaise(const WCHAR* message, const char* date, const char* time, const CString& module,
                                const char* signature, int line, const WCHAR* buildWord);
[[noreturn]] void MyAssertRaise(const char* message, const char* date, const char* time, const CString& module,
                                const char* signature, int line, const WCHAR* buildWord);
[[noreturn]] void MyAssertRaise(const CString& message, const char* date, const char* time, const CString& module,
                                const char* signature, int line, const WCHAR* buildWord);

// Fills buffer (units, at least 1) with the path of the module that holds
// address; the path is cut to units-1 characters. Returns buffer.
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

