// CProcessAndThreadSnapShot's window lookups over the window tables of the
// system's programs (platform/ui/uiwindowtable.h).
#include <sys/stat.h>

#include <string>
#include <vector>

#include "basekit/system/processsnapshot.h"
#include "platform/ui/uiwindowtable.h"
#include "platform/win/handle.h"

namespace {

// The windows of one thread or one process, as the platform's enumerations give them.
std::vector<UiSysWindow> ThreadWindows(DWORD tid) {
    std::vector<UiSysWindow> out;
    for (auto& w : UiSystemWindows())
        if (w.tid == tid) out.push_back(std::move(w));
    return out;
}

std::u16string TitleOf(const std::vector<UiSysWindow>& wins, HWND h, size_t units) {
    for (const auto& w : wins)
        if (w.hwnd == h) return w.title.substr(0, units);
    return {};
}

bool SameName(DWORD pid, const CString& name) {
    CString actual;
    return CProcessAndThreadSnapShot::GetProcessNameFromProcessID(pid, actual) && actual == name;
}

constexpr size_t kExactUnits = 900;  // compared in the exact-title lookups
constexpr size_t kPartUnits = 990;   // searched by MinizeTopParentWindow

}  // namespace

int CProcessAndThreadSnapShot::EnumThreadWindowsToNode(HWND h, intptr_t object) {
    auto* self = reinterpret_cast<CProcessAndThreadSnapShot*>(object);
    self->m_cAFoundWnd.Add(h);
    self->m_cAWndToVisit.Add(h);
    return 1;
}

int CProcessAndThreadSnapShot::EnumChildWindowsToNode(HWND h, intptr_t object) {
    auto* self = reinterpret_cast<CProcessAndThreadSnapShot*>(object);
    self->m_cAWndToVisit.Add(h);
    self->m_cAFoundWnd.Add(h);
    return 1;
}

void CProcessAndThreadSnapShot::EnumAllWndWithThread(CMyArray<HWND>& out, DWORD threadID) {
    m_cAFoundWnd.SetArraySize(0);
    m_cAWndToVisit.SetArraySize(0);
    const std::vector<UiSysWindow> wins = ThreadWindows(threadID);
    for (const auto& w : wins)
        if (w.topLevel) EnumThreadWindowsToNode(w.hwnd, reinterpret_cast<intptr_t>(this));
    while (m_cAWndToVisit.GetSize() > 0) {
        const HWND parent = m_cAWndToVisit[m_cAWndToVisit.GetSize() - 1];
        m_cAWndToVisit.SetArraySize(m_cAWndToVisit.GetSize() - 1);
        // Only the direct children: deeper windows come when their own parent is visited.
        for (const auto& w : wins)
            if (!w.topLevel && w.parent == parent) EnumChildWindowsToNode(w.hwnd, reinterpret_cast<intptr_t>(this));
    }
    out = m_cAFoundWnd;
}

void CProcessAndThreadSnapShot::GetAllHWndFromProcessID(DWORD processID, CMyArray<HWND>& out) {
    out.SetArraySize(0);
    CMyArray<THREADENTRY32> threads;
    EnumAllThreadWithProcessID(threads, processID);
    for (int i = 0; i < threads.GetSize(); ++i) {
        CMyArray<HWND> wins;
        EnumAllWndWithThread(wins, threads[i].th32ThreadID);
        for (int j = 0; j < wins.GetSize(); ++j) out.Add(wins[j]);
    }
}

int CProcessAndThreadSnapShot::GetThreadIDFromProcessIDAndHwndName(DWORD processID, const CString& title,
                                                                  int& threadID) {
    const std::u16string wanted = std::u16string(title.GetString()).substr(0, kExactUnits);
    CMyArray<THREADENTRY32> threads;
    EnumAllThreadWithProcessID(threads, processID);
    const std::vector<UiSysWindow> all = UiSystemWindows(processID);
    for (int i = 0; i < threads.GetSize(); ++i) {
        CMyArray<HWND> wins;
        EnumAllWndWithThread(wins, threads[i].th32ThreadID);
        for (int j = 0; j < wins.GetSize(); ++j) {
            if (TitleOf(all, wins[j], kExactUnits) == wanted) {
                threadID = int(threads[i].th32ThreadID);
                return 1;
            }
        }
    }
    return 0;
}

int CProcessAndThreadSnapShot::GetThreadIDFromProcessNameAndHwndName(const CString& name, const CString& title,
                                                                    int& threadID) {
    const std::u16string wanted = std::u16string(title.GetString()).substr(0, kExactUnits);
    if (m_nLastThreadWndThreadID != 0) {
        // "Opening" a thread of another process: it exists while its task folder does.
        struct stat st;
        const std::string task = "/proc/" + std::to_string(m_nLastThreadWndProcessID) + "/task/" +
                                 std::to_string(m_nLastThreadWndThreadID);
        if (::stat(task.c_str(), &st) == 0) {
            CMyArray<HWND> wins;
            EnumAllWndWithThread(wins, DWORD(m_nLastThreadWndThreadID));
            const std::vector<UiSysWindow> all = UiSystemWindows(DWORD(m_nLastThreadWndProcessID));
            for (int j = 0; j < wins.GetSize(); ++j) {
                if (TitleOf(all, wins[j], kExactUnits) == wanted) {
                    threadID = m_nLastThreadWndThreadID;
                    return 1;
                }
            }
        } else {
            m_nLastThreadWndThreadID = 0;
        }
    }
    if (m_nLastThreadWndProcessID != 0) {
        if (SameName(DWORD(m_nLastThreadWndProcessID), name)) {
            int found = 0;
            if (!GetThreadIDFromProcessIDAndHwndName(DWORD(m_nLastThreadWndProcessID), title, found)) return 0;
            m_nLastThreadWndThreadID = found;
            threadID = found;
            return 1;
        }
        m_nLastThreadWndProcessID = 0;
    }
    CMyArray<PROCESSENTRY32W> all;
    EnumAllProcess(all);
    for (int i = 0; i < all.GetSize(); ++i) {
        const DWORD pid = all[i].th32ProcessID;
        if (!SameName(pid, name)) continue;
        m_nLastThreadWndProcessID = int(pid);
        int found = 0;
        if (GetThreadIDFromProcessIDAndHwndName(pid, title, found)) {
            m_nLastThreadWndThreadID = found;
            threadID = found;
            return 1;
        }
    }
    return 0;
}

int CProcessAndThreadSnapShot::GetProcessIDFromProcessNameAndHwndName(const CString& name, const CString& title,
                                                                     int& processID) {
    const std::u16string wanted = std::u16string(title.GetString()).substr(0, kExactUnits);
    auto hasTitle = [&](DWORD pid) {
        CMyArray<HWND> wins;
        GetAllHWndFromProcessID(pid, wins);
        const std::vector<UiSysWindow> all = UiSystemWindows(pid);
        for (int j = 0; j < wins.GetSize(); ++j)
            if (TitleOf(all, wins[j], kExactUnits) == wanted) return true;
        return false;
    };
    if (m_nLastWndProcessID != 0 && SameName(DWORD(m_nLastWndProcessID), name)) {
        if (!hasTitle(DWORD(m_nLastWndProcessID))) return 0;
        processID = m_nLastWndProcessID;
        return 1;
    }
    CMyArray<PROCESSENTRY32W> all;
    EnumAllProcess(all);
    for (int i = 0; i < all.GetSize(); ++i) {
        const DWORD pid = all[i].th32ProcessID;
        if (!SameName(pid, name)) continue;
        m_nLastWndProcessID = int(pid);
        if (hasTitle(pid)) {
            processID = int(pid);
            return 1;
        }
    }
    return 0;
}

int CProcessAndThreadSnapShot::MinizeTopParentWindow(DWORD processID, const CString& text, int close) {
    const std::u16string part(text.GetString());
    for (int pass = 0; pass < 101; ++pass) {
        CMyArray<HWND> wins;
        GetAllHWndFromProcessID(processID, wins);
        const std::vector<UiSysWindow> all = UiSystemWindows(processID);
        for (int j = 0; j < wins.GetSize(); ++j) {
            bool top = false;
            for (const auto& w : all)
                if (w.hwnd == wins[j]) top = w.topLevel;
            if (!top || TitleOf(all, wins[j], kPartUnits).find(part) == std::u16string::npos) continue;
            UiSendSystemCommand(wins[j], close ? SC_CLOSE : SC_MINIMIZE);
            return 1;
        }
        Sleep(100);
    }
    return 0;
}

// The Windows shell keeps the icons of ended programs until the pointer
// passes over them, hence the sweep there. Here a tray icon lives in its own
// process: headless in the process's notification-area recorder, under the
// GTK backend as a status-notifier item on the process's session-bus
// connection, which the notification host drops when the connection closes
// with the process. The window tables hold no icons and are removed with
// their process. So no icon of an ended program is left to sweep, and a
// running program's icons must stay: nothing to do.
void CProcessAndThreadSnapShot::RefreshTaskbarIcon() {}
