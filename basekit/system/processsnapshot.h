// CProcessAndThreadSnapShot: the library's process service.
//
// Lists processes and threads; reads a process's executable name, owning
// account, parent and modules; finds the ids of all processes that run an
// executable; starts programs with a priority class; stops, suspends and
// resumes processes; changes priority classes; the single-instance check;
// the whole machine's CPU load and memory; code residency; the exit-dump
// registration. AxisLink finds and starts PulseHost with it; PulseHost
// refuses a second instance and reads its load figures through it.
//
// On Linux (see docs/arch/processes.md):
// - Processes come from /proc; names from /proc/<pid>/exe where readable,
//   else the 15-byte comm. Exited processes that were not yet reaped
//   (zombies) count as gone. Program names carry no ".exe": a trailing
//   ".exe" on a searched name is ignored.
// - A thread of another process cannot be suspended, resumed or ended alone:
//   SuspendThread, ResumeThread and TerminateThread refuse (result -1, -1 and
//   0, last error ERROR_NOT_SUPPORTED). SuspendProcess and ResumeProcess act
//   on whole processes (SIGSTOP / SIGCONT) and keep the suspend count of each
//   process in this process, so two suspends need two resumes.
// - Priority classes keep the Windows values and map to nice values of all
//   threads (processutil.h); lack of privilege is not a failure.
// - The single-instance name is an exclusive flock on a lock file in the
//   runtime folder (the global form: in /tmp, seen by every user); it
//   vanishes when its holder ends, even by a crash.
//
// Results are 1 for success and 0 for failure unless stated. Faults of the
// environment (a process that vanishes while read, one that cannot be
// opened) give the failure result, never the assertion report.
#pragma once

#include "basekit/containers/myarray.h"
#include "platform/win/cstring.h"
#include "platform/win/wintypes.h"


// Priority classes, with the Windows values.
enum : DWORD {
    NORMAL_PRIORITY_CLASS = 0x20,
    IDLE_PRIORITY_CLASS = 0x40,
    HIGH_PRIORITY_CLASS = 0x80,
    REALTIME_PRIORITY_CLASS = 0x100,
    BELOW_NORMAL_PRIORITY_CLASS = 0x4000,
    ABOVE_NORMAL_PRIORITY_CLASS = 0x8000,
};

// One process of a snapshot, with the Windows x64 layout.
struct PROCESSENTRY32W {
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ProcessID;
    ULONG_PTR th32DefaultHeapID;
    DWORD th32ModuleID;
    DWORD cntThreads;
    DWORD th32ParentProcessID;
    LONG pcPriClassBase;
    DWORD dwFlags;
    WCHAR szExeFile[MAX_PATH];
};
static_assert(sizeof(PROCESSENTRY32W) == 568);

// One thread of a snapshot.
struct THREADENTRY32 {
    DWORD dwSize;
    DWORD cntUsage;
    DWORD th32ThreadID;
    DWORD th32OwnerProcessID;
    LONG tpBasePri;
    LONG tpDeltaPri;
    DWORD dwFlags;
};
static_assert(sizeof(THREADENTRY32) == 28);

class CProcessAndThreadSnapShot {
public:
    // Marks the cached process list stale, so the next
    // GetProcessIDFromProcessName rebuilds it whatever its interval.
    CProcessAndThreadSnapShot();
    CProcessAndThreadSnapShot(const CProcessAndThreadSnapShot& other) = default;
    CProcessAndThreadSnapShot& operator=(const CProcessAndThreadSnapShot& other) = default;
    ~CProcessAndThreadSnapShot() = default;

    // ---- Processes and threads ----

    // 0 when this process now holds the instance name (and keeps it until it
    // ends), 1 when another holder has it (also another object of this
    // process) or the name cannot be taken. global exactly 1: the name is
    // seen by every user of the machine.
    static int CheckBeInstanceAlreadyRun(const WCHAR* name, int global);
    // 1 and the executable's file name; 0 and name unchanged when the process
    // does not exist.
    static int GetProcessNameFromProcessID(DWORD id, CString& name);
    // 1 and the name of the account the process runs as (its effective user;
    // the number when the account has no name); 0 when the process does not
    // exist, after the message box when showMessage is not 0.
    static int GetProcessUserNameFromProcessID(DWORD id, CString& account, int showMessage);
    // Every running process, ascending ids (the snapshot order).
    static void EnumAllProcess(CMyArray<PROCESSENTRY32W>& list);
    // The threads of process id, ascending; empty when it does not exist.
    static void EnumAllThreadWithProcessID(CMyArray<THREADENTRY32>& list, DWORD id);
    // The ids of all processes whose executable file name equals name
    // exactly (case-sensitive; a trailing ".exe" on either side is ignored),
    // in snapshot order. Reuses the cached list when it is not older than
    // refreshMs milliseconds; 0 rebuilds it on nearly every call.
    static void GetProcessIDFromProcessName(const CString& name, CMyArray<int>& ids, int refreshMs);
    // The parent's process id; -1 when the process does not exist.
    static int GetParentProcessID(DWORD id);
    // The images loaded in the process (base address and file path, in
    // address order). Empty lists when the process does not exist or its
    // mappings may not be read.
    static void GetAllModulesInProcess(DWORD id, CMyArray<HINSTANCE>& modules, CMyArray<CString>& paths);
    // Starts the program at path (run in the program's own folder) with the
    // parameters (Windows command-line rules, no shell; null or empty for
    // none) and the priority class. 1 and the id through pid (when not null);
    // 0 and the Windows error number through errorCode (2 missing file, 5 no
    // right to run it ...). A file that is no program is handed to xdg-open
    // when present: 1 without id, else 0 without error code. The program is
    // not waited for; it is reaped when it ends.
    static int RunProcess(const WCHAR* path, int* pid, int* errorCode, const WCHAR* parameters, DWORD priorityClass);
    // Ends the process (SIGKILL); does not wait. 0 when it does not exist or
    // may not be signalled.
    static int TerminateProcess(DWORD id);
    // Refused on Linux (see the class comment): 0.
    static int TerminateThread(DWORD id);
    // 0 when the thread does not exist; otherwise refused: (DWORD)-1.
    static DWORD SuspendThread(DWORD id);
    static DWORD ResumeThread(DWORD id);
    // Suspends / resumes every process of that executable name (this process
    // excepted); a process is stopped while its suspend count is above 0.
    static void SuspendProcess(const CString& name);
    static void ResumeProcess(const CString& name);
    // Sets the process's priority class. 0 after a message box when the
    // process does not exist or the class is unknown; lack of privilege is no
    // failure (the trace log says so once).
    static int SetProcessPriorityFromProcessID(DWORD id, DWORD priorityClass);

    // Shows every running process (name, id, account; substitutes where they
    // cannot be read) and lets the user pick one (processselectwnd.h). 1 and
    // its id; 0 (processID unchanged) when the user cancelled or chose nothing.
    static int DispProcessSelectWndAndReturnSelectProcessID(int& processID);

    // ---- Window lookups (windowlookup.cpp) ----
    // The windows of the system's own programs (platform/ui/uiwindowtable.h);
    // those of other programs are not seen. Titles compare case-sensitively.
    // The object's window lists and remembered ids are not locked: one object
    // per thread.

    // The thread's windows: its top-level windows first, then the windows
    // below them in the order a depth-first visit stack reaches them.
    void EnumAllWndWithThread(CMyArray<HWND>& out, DWORD threadID);
    // The windows of every thread of the process, thread by thread.
    void GetAllHWndFromProcessID(DWORD processID, CMyArray<HWND>& out);
    // 1 and the thread of the first window titled exactly title; 0 (threadID untouched).
    int GetThreadIDFromProcessIDAndHwndName(DWORD processID, const CString& title, int& threadID);
    // The same over the processes running the executable name; remembers the
    // process and thread found, so that repeated lookups look there first.
    int GetThreadIDFromProcessNameAndHwndName(const CString& name, const CString& title, int& threadID);
    // 1 and the process of the executable name with a window titled exactly title; 0.
    int GetProcessIDFromProcessNameAndHwndName(const CString& name, const CString& title, int& processID);
    // Sends SC_CLOSE (close not 0) or SC_MINIMIZE to the first top-level
    // window of the process whose title contains text and returns 1 once it
    // was handled; tries 101 times, 100 ms apart, then returns 0.
    int MinizeTopParentWindow(DWORD processID, const CString& text, int close);
    // Tray icons end with their process here (see the definition), so there
    // is nothing left to sweep: returns at once and touches no icon.
    static void RefreshTaskbarIcon();

    // ---- Load figures, code residency, exit dumps (loadfigures.cpp) ----

    // The whole machine's CPU load in percent over intervalMs milliseconds
    // (blocks that long). 1 and percent; 0 and percent unchanged when the
    // times cannot be read. When no time passed in the interval, percent is
    // the previous result of this object (0 at first).
    int GetCPUPercent(int& percent, int intervalMs);
    // Total and available physical memory in bytes; unchanged (and traced)
    // when they cannot be read.
    static void GetPhysicMemeryUsestage(__int64& total, __int64& available);
    // Size of the swap space in bytes; 0 when there is none.
    static __int64 GetSwapMemerySize();
    // Reads one word of every readable page of the image whose base address
    // is base (a module handle), so the pages are in physical memory. A
    // non-image address reads nothing.
    static void LoadCodeImageToRam(HINSTANCE base);
    // LoadCodeImageToRam for every image of the calling process; processID is
    // not used (pages can only be read by their own process).
    static void LoadAllCodeOfProcessToRam(int processID);
    // Writes the exit-dump settings of the running executable to the
    // registry (see docs/arch/processes.md). 1 when all eight values were
    // written; 0 and the Windows error number in errorCode at the first write
    // that failed (the writes behind it are not made).
    //
    // instance: null or empty for the executable's own keys (named by its
    // file name E); otherwise the keys of one instance of a program that may
    // run more than once at a time, named "E_instance", so that one
    // instance's orderly exit does not remove the settings of another that
    // still runs.
    static int OpenCurProcessExistSystemDmpRecord(int& errorCode, const WCHAR* instance = nullptr);
    // Deletes the four native-view values (of the instance, as above); 0 and
    // the error number (2 when a value is missing) at the first deletion that
    // failed.
    static int CloseCurProcessExitSystemDmpRecord(int& errorCode, const WCHAR* instance = nullptr);
    // The same, with failures traced instead of returned.
    static void OpenCurProcessExistSystemDmpRecord();
    static void CloseCurProcessExitSystemDmpRecord();

private:
    static int EnumThreadWindowsToNode(HWND h, intptr_t object);
    static int EnumChildWindowsToNode(HWND h, intptr_t object);
    CMyArray<HWND> m_cAFoundWnd;
    CMyArray<HWND> m_cAWndToVisit;
    int m_nLastThreadWndProcessID = 0;
    int m_nLastThreadWndThreadID = 0;
    int m_nLastWndProcessID = 0;

    // The machine's idle, kernel (idle included) and user times in 100 ns
    // units, summed over all processors; 0 when they cannot be read.
    typedef int (*GetSystemTimesFunc)(__int64& idle, __int64& kernel, __int64& user);
    struct CSystemTimesEntry {
        GetSystemTimesFunc m_pfnGetSystemTimes = nullptr;
    };
    // Reads the times from /proc/stat.
    static int ReadSystemTimes(__int64& idle, __int64& kernel, __int64& user);

    __int64 m_nIdleTime = 0;
    __int64 m_nKernelTime = 0;
    __int64 m_nUserTime = 0;
    __int64 m_nPrevIdleTime = 0;
    __int64 m_nPrevKernelTime = 0;
    __int64 m_nPrevUserTime = 0;
    int m_nLastCPUPercent = 0;
    CSystemTimesEntry m_cSystemTimes;
};
