// Program paths and path splitting; see myexecuteproc.h.
#include "basekit/system/myexecuteproc.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "basekit/system/processutil.h"
#include "basekit/hooks/systemhooks.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/ui/uiwindowtable.h"
#include "platform/win/textconv.h"

CString CMyExecuteProc::GetCurApplicationFilePath() { return ZR_ProgramPath(); }

CString CMyExecuteProc::GetCurApplicationFileDirection() { return ZR_ProgramFolder(); }

CString CMyExecuteProc::GetCurApplicationFileName() {
    CString path = GetCurApplicationFilePath();
    int slash = path.ReverseFind(u'/');
    MY_ASSERT(slash >= 0);
    return path.Mid(slash + 1, 1000);
}

CString CMyExecuteProc::GetCurApplicationFileName2() {
    CString drive, dir, name, ext;
    SplitPath(GetCurApplicationFilePath(), drive, dir, name, ext);
    return name;
}

void CMyExecuteProc::SplitPath(const CString& path, CString& drive, CString& dir, CString& fname, CString& ext) {
    std::u16string_view rest(path.str());
    std::u16string_view d, f, n, e;
    if (rest.size() >= 2 && rest[1] == u':') {
        d = rest.substr(0, 2);
        rest.remove_prefix(2);
    }
    size_t sep = rest.find_last_of(u"\\/");
    if (sep != std::u16string_view::npos) {
        f = rest.substr(0, sep + 1);
        rest.remove_prefix(sep + 1);
    }
    size_t dot = rest.rfind(u'.');
    if (dot != std::u16string_view::npos) {
        n = rest.substr(0, dot);
        e = rest.substr(dot);
    } else {
        n = rest;
    }
    if (f.size() > 255 || n.size() > 255 || e.size() > 255) {
        drive.Empty();
        dir.Empty();
        fname.Empty();
        ext.Empty();
        return;
    }
    drive = CString(d);
    dir = CString(f);
    fname = CString(n);
    ext = CString(e);
}

// ---- Objects: starting a program ------------------------------------------

namespace {

// Window-title registrations: one file per registration in
// "<runtime folder>/zr_windows/", named "<pid>.<serial>.lock", holding the
// title in UTF-8 and an exclusive flock of its holder. A file whose lock can
// be taken has lost its holder and is removed by whoever finds it.
constexpr size_t kTitleUnits = 989;  // titles compare in this many characters

std::string TitleFolder() { return zrproc::RuntimeFolder() + "/zr_windows"; }

std::string TitleText(const WCHAR* title) {
    std::u16string text(title ? title : u"");
    if (text.size() > kTitleUnits) text.resize(kTitleUnits);
    return Utf16ToUtf8(text);
}

std::mutex& RegistrationLock() {
    static std::mutex lock;
    return lock;
}
std::map<int, std::pair<int, std::string>>& Registrations() {  // id -> descriptor, file path
    static std::map<int, std::pair<int, std::string>> registrations;
    return registrations;
}

}  // namespace

int CMyExecuteProc::RegisterWindowTitle(const WCHAR* title) {
    const std::string folder = TitleFolder();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return 0;
    std::lock_guard<std::mutex> guard(RegistrationLock());
    static int serial = 0;
    const int id = ++serial;
    const std::string stem = folder + "/" + std::to_string(::getpid()) + "." + std::to_string(id);
    // Written and locked under a temporary name first, so that nobody sees a
    // registration file without its lock (and removes it as stale).
    const std::string tmp = stem + ".tmp", path = stem + ".lock";
    int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    const std::string text = TitleText(title);
    if (::flock(fd, LOCK_EX) != 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return 0;
    }
    Registrations()[id] = std::make_pair(fd, path);
    return id;
}

void CMyExecuteProc::UnregisterWindowTitle(int id) {
    std::lock_guard<std::mutex> guard(RegistrationLock());
    auto it = Registrations().find(id);
    if (it == Registrations().end()) return;
    ::unlink(it->second.second.c_str());
    ::close(it->second.first);
    Registrations().erase(it);
}

int CMyExecuteProc::FindWindowTitleHolders(const WCHAR* title, int* holders, int capacity) {
    const std::string folder = TitleFolder(), wanted = TitleText(title);
    // Without the folder (no program has registered a title since the
    // runtime folder was made) only the windows below count.
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0) names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    int count = 0;
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
            ::unlink(path.c_str());  // its holder has ended
            ::close(fd);
            continue;
        }
        char buffer[4 * kTitleUnits + 8];
        ssize_t n = ::pread(fd, buffer, sizeof(buffer), 0);
        ::close(fd);
        if (n < 0 || std::string(buffer, static_cast<size_t>(n)) != wanted) continue;
        if (holders && count < capacity) holders[count] = std::atoi(name.c_str());
        ++count;
    }
    // Top-level windows of the system's programs count as registrations too,
    // as a search for a window title finds any dialog of a program.
    for (const UiSysWindow& w : UiSystemWindows()) {
        if (!w.topLevel || TitleText(w.title.c_str()) != wanted) continue;
        if (holders && count < capacity) holders[count] = static_cast<int>(w.pid);
        ++count;
    }
    return count;
}

CMyExecuteProc::CMyExecuteProc(CString program, CString windowTitle, int absolute, unsigned long startOption) {
    SetExecuteParem(program, windowTitle, absolute, startOption);
}

void CMyExecuteProc::SetExecuteParem(const WCHAR* program, const WCHAR* windowTitle, int absolute,
                                     unsigned long startOption) {
    if (absolute) {
        m_strExePath = program;
    } else {
        m_strExeName = program;
        m_strExePath = GetCurApplicationFileDirection() + CString(program);
    }
    m_strWindowTitle = windowTitle;
    m_dwStartOption = startOption;
}

int CMyExecuteProc::CheckInit() {
    if (m_strExePath.IsEmpty()) return 0;
    struct stat info {};
    if (::stat(m_strExePath.ToUtf8().c_str(), &info) != 0) return -1;
    if (CheckProcessIsRunning()) return 2;
    return 1;
}

int CMyExecuteProc::OpenExewcute() {
    const int ready = CheckInit();
    if (ready != 1) return ready;
    pid_t pid = -1;
    if (zrproc::SpawnProgram({m_strExePath.ToUtf8()}, std::string(), false, -1, pid) != 0) return -2;
    zrproc::ReapInBackground(pid);
    m_dwProcessID = static_cast<unsigned long>(pid);
    return 1;
}

HWND CMyExecuteProc::CheckProcessIsRunning() {
    int holder = 0;
    if (FindWindowTitleHolders(m_strWindowTitle, &holder, 1) == 0 || holder <= 0) return nullptr;
    return reinterpret_cast<HWND>(static_cast<intptr_t>(holder));
}

int CMyExecuteProc::CloseExewcute() {
    HWND window = CheckProcessIsRunning();
    if (!window) return 2;
    // The close message of a main window ends its program: here a request to
    // end, which the program handles as an orderly close.
    ::kill(static_cast<pid_t>(reinterpret_cast<intptr_t>(window)), SIGTERM);
    return 1;
}

int CMyExecuteProc::GetProcessRunningCount() {
    m_nRunningCount = FindWindowTitleHolders(m_strWindowTitle, nullptr, 0);
    return m_nRunningCount;
}
