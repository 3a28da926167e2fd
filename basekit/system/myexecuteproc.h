// CMyExecuteProc: where the running program lives, path splitting, and
// starting one other program of the system.
//
// The static operations need no object: the executable's full path (that of
// the process, not of the library that holds this code), its folder with the
// closing '/', its file name with and without extension, and a splitter of
// any path into drive, folder, name and extension. Paths are cut to 259
// characters, the platform's path buffer.
//
// An object starts one program, named by a file in the executable's folder
// (relative mode) or by a full path, after checking that the file exists and
// that the program is not running. "Running" means that a main window with a
// given title exists. There are no windows here: a program of the system
// registers its main window's title with RegisterWindowTitle, which holds a
// lock file in the runtime folder for as long as the program lives (it
// vanishes when the program ends, even by a crash). A "window handle" is the
// process id of the registration's holder; closing the window asks that
// process to end (SIGTERM). See docs/arch/processes.md.
//
// An object is used by one thread at a time; it keeps no process handle.
#pragma once

#include "platform/win/cstring.h"
#include "platform/win/wintypes.h"

// A top-level window; here the process id of the holder of a window-title
// registration (null: none).

class CMyExecuteProc {
public:
    // Empty texts; nothing to start (CheckInit gives 0).
    CMyExecuteProc() = default;
    // The default constructor followed by SetExecuteParem. Takes wide texts
    // and CString values alike (a text converts to CString).
    CMyExecuteProc(CString program, CString windowTitle, int absolute, unsigned long startOption);

    // absolute nonzero: program is the full path to start (the program name
    // is left as it was). absolute 0: program is a name (it may hold a
    // sub-folder, "sub/x") in the executable's folder. Stores the window
    // title and the start option (not used when starting).
    void SetExecuteParem(const WCHAR* program, const WCHAR* windowTitle, int absolute, unsigned long startOption);
    // 0 no program path, -1 no such file, 2 a window with the title exists
    // (the program runs), 1 ready to start.
    int CheckInit();
    // Starts the program without arguments, in the caller's current folder
    // and environment; it runs on and is not waited for. 1 started (its id
    // in GetProcessID); else CheckInit's result (0, -1, 2), or -2 when the
    // start itself failed.
    int OpenExewcute();
    // Asks the holder of the first window with the title to close: 1 asked,
    // 2 no such window.
    int CloseExewcute();
    // A window with the title, or null.
    HWND CheckProcessIsRunning();
    // The number of windows whose title equals the stored title exactly
    // (case-sensitive; titles compare in their first 989 characters).
    int GetProcessRunningCount();
    // The id of the process of the last successful OpenExewcute (0 before).
    unsigned long GetProcessID() const { return m_dwProcessID; }

    const CString& GetExePath() const { return m_strExePath; }
    const CString& GetExeName() const { return m_strExeName; }
    const CString& GetWindowTitle() const { return m_strWindowTitle; }

    // Registers a main window of this process with title; it counts until
    // UnregisterWindowTitle or the end of the process. Returns the
    // registration's id (> 0), or 0 when the runtime folder is not writable.
    static int RegisterWindowTitle(const WCHAR* title);
    // Ends a registration of this process; unknown ids are ignored.
    static void UnregisterWindowTitle(int id);
    // The holders (process ids) of the live registrations with exactly that
    // title, one entry per registration.
    static int FindWindowTitleHolders(const WCHAR* title, int* holders, int capacity);

    // Full path of the process's executable; empty when it cannot be read.
    static CString GetCurApplicationFilePath();
    // The executable's folder ending in '/'; empty when the executable's path
    // names no file that the file system can find.
    static CString GetCurApplicationFileDirection();
    // The executable's file name with extension. A path without '/' raises
    // the assertion report. The folders below basekit/system call these two
    // through ZR_ProgramFolder and ZR_ProgramFileName (systemhooks.h).
    static CString GetCurApplicationFileName();
    // The executable's file name without extension.
    static CString GetCurApplicationFileName2();
    // Splits path: drive (the first two characters when the second is ':'),
    // folder (through the last '\\' or '/', separators kept), name (up to the
    // last '.'), extension (from the last '.', dot included). Absent parts are
    // empty. A part longer than its limit (2 for the drive, 255 otherwise)
    // leaves all four parts empty.
    static void SplitPath(const CString& path, CString& drive, CString& dir, CString& fname, CString& ext);

private:
    int m_nRunningCount = 0;        // windows counted by the last GetProcessRunningCount
    CString m_strExeName;           // the program as passed in relative mode
    CString m_strExePath;           // the full path that OpenExewcute starts
    CString m_strWindowTitle;       // the title by which the running program is recognised
    unsigned long m_dwProcessID = 0;  // the process of the last successful start
    unsigned long m_dwStartOption = 0;  // kept, not used when starting
};
