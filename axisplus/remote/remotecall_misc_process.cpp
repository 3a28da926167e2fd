// CRemoteCall_Misc: starting, listing and ending processes.
//
// In a user process of the remote-call host a start needs a program whose
// SHA-256 the host's trust file lists, and an end reaches only processes of
// the same user whose program lies inside the root.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "axisplus/remote/remotecall_misc.h"
#include "basekit/system/loadpin.h"
#include "basekit/system/myexecuteproc.h"
#include "basekit/system/processsnapshot.h"
#include "basekit/system/processutil.h"
#include "basekit/system/trustcheck.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/textconv.h"

extern char** environ;

namespace {

std::string Narrow(const CMyStringW& text) {
    return Utf16ToUtf8(std::u16string_view(text.GetBuffer() ? text.GetBuffer() : u"", text.GetLength()));
}

}  // namespace

// Inside a remote-call host's user process only programs the host's trust
// file lists are started, with every shared object they would load from the
// root listed too (or the same bytes as this process's own), and the file
// started is the one checked: it runs through a private link to the
// descriptor the check read, and so do its libraries (basekit/system/
// loadpin.h), so a file put in their place meanwhile is not the one that
// runs, and the process bears the program's name. The links stay until the
// program has mapped what was checked. A script runs through the descriptor
// itself (/proc/self/fd/N), which its interpreter opens by that name; calls
// run on the user process's one call thread, so no other start inherits it.
void CRemoteCall_Misc::RemoteCall_RunExe() {
    for (int i = 0; i < m_gcFile.GetSize(); ++i) {
        CMyStringW path;
        if (ResolvePath(m_gcFile[i].strFilePath, path) == 0) return;
        CMyExecuteProc proc;
        proc.SetExecuteParem(path.GetBuffer(), kRunTitle, 1, 1);
        int result = 1;
        if (Confined() == 1) {
            const char* trustFile = std::getenv("VIREO_TRUST_FILE");
            const char* root = std::getenv("VIREO_ROOT");
            const std::string program = Narrow(path);
            const int fd = ::open(program.c_str(), O_RDONLY);
            std::string why = "no trust file";
            CTrustCheck trust(trustFile != nullptr ? trustFile : "");
            const size_t slash = program.find_last_of('/');
            CLoadPin pin(root != nullptr ? root : "/", slash == std::string::npos ? "." : program.substr(0, slash),
                         [&trust](int object, std::string& reason) {
                             return CLoadPin::IsOwnObject(object) || trust.Trusted(object, reason);
                         });
            const bool trusted = trustFile != nullptr && *trustFile != 0 && root != nullptr && fd >= 0 &&
                                 trust.Trusted(fd, why) && pin.AddProgram(fd, why) && pin.Make(why);
            if (fd < 0) why = "cannot be opened";
            if (!trusted) {
                if (fd >= 0) ::close(fd);
                CMyStringW text(u"启动程序失败 : 程序不受信任 : ");
                text += path;
                text += u" : ";
                text += CMyStringW(why.c_str());
                m_strMsg = text;
                return;
            }
            result = proc.CheckInit();
            if (result == 1) {
                pid_t pid = -1;
                const std::vector<std::string> env = pin.Environment(environ);
                const std::string started = pin.ProgramIsElf() ? pin.ProgramPath() : "/proc/self/fd/" + std::to_string(fd);
                if (zrproc::SpawnProgram({started}, std::string(), false, -1, pid, &env) != 0) {
                    result = -2;
                } else {
                    // Unreaped, the process keeps its number while this waits.
                    if (!pin.WaitMapped(pid, 10000)) {
                        ::kill(pid, SIGKILL);
                        result = -3;
                    }
                    zrproc::ReapInBackground(pid);
                }
            }
            ::close(fd);
        } else {
            result = proc.OpenExewcute();
        }
        if (result != 1) {
            CMyStringW text;
            text.Format(u"启动程序失败 , 结果 %d : ", result);
            text += path;
            m_strMsg = text;
            return;
        }
    }
}

void CRemoteCall_Misc::RemoteCall_ListProcess() {
    CMyArray<PROCESSENTRY32W> list;
    CProcessAndThreadSnapShot::EnumAllProcess(list);
    m_gcProcessMsg.SetArraySize(list.GetSize());
    for (int i = 0; i < list.GetSize(); ++i) {
        m_gcProcessMsg[i] = tProcessMsg();
        m_gcProcessMsg[i].nPID = static_cast<int>(list[i].th32ProcessID);
        m_gcProcessMsg[i].strFileName = CMyStringW(list[i].szExeFile);
    }
}

void CRemoteCall_Misc::RemoteCall_KillProcess() {
    for (int i = 0; i < m_gcFile.GetSize(); ++i) {
        const int pid = m_gcFile[i].nCheckSum;
        // Never this process, nor an id that names a group or every process.
        if (pid <= 0 || pid == static_cast<int>(::getpid())) continue;
        if (Confined() == 1) {
            struct stat st;
            const std::string proc = "/proc/" + std::to_string(pid);
            if (::stat(proc.c_str(), &st) != 0 || st.st_uid != ::getuid()) continue;
            char target[PATH_MAX] = {};
            const ssize_t n = ::readlink((proc + "/exe").c_str(), target, sizeof(target) - 1);
            if (n <= 0) continue;
            // The link's bytes as they are: a root named in GBK must still
            // hold the programs below it.
            CMyStringW program(Utf8PathToUtf16(std::string_view(target, static_cast<size_t>(n))).c_str());
            const CMyStringW keep = m_strMsg;
            const int inside = ResolvePath(program, program);
            m_strMsg = keep;  // a process outside the root passes silently
            if (inside == 0) continue;
        }
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
}

// ---- Diagnostics ----

int CRemoteCall_Misc::GetProcessImagePath(int pid, WCHAR* path) {
    char target[PATH_MAX] = {};
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = pid > 0 ? ::readlink(link.c_str(), target, sizeof(target) - 1) : -1;
    if (n <= 0 || path == nullptr) return 0;
    const CMyStringW text(Utf8PathToUtf16(std::string_view(target, static_cast<size_t>(n))).c_str());
    const int length = text.GetLength() < 259 ? text.GetLength() : 259;
    for (int i = 0; i < length; ++i) path[i] = text[i];
    path[length] = 0;
    return 1;
}

int CRemoteCall_Misc::ShowProcessList() {
    CMyArray<PROCESSENTRY32W> list;
    CProcessAndThreadSnapShot::EnumAllProcess(list);
    if (list.GetSize() == 0) return 0;
    CMyStringW text;
    for (int i = 0; i < list.GetSize(); ++i) {
        CMyStringW line;
        line.Format(u"[%d] : Process Name:%ls  ProcessID:%u\n", i + 1, list[i].szExeFile,
                    static_cast<unsigned>(list[i].th32ProcessID));
        text += line;
    }
    text.Message_Box(0);
    return 1;
}

int CRemoteCall_Misc::PrintProcessModules(int pid) {
    if (pid <= 0) return 0;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    // One module per mapped file: its lowest address and the span it covers.
    struct Module {
        std::string path;
        unsigned long base, end;
    };
    std::vector<Module> modules;
    std::string line;
    while (std::getline(maps, line)) {
        const size_t slash = line.find('/');
        if (slash == std::string::npos) continue;
        unsigned long start = 0, end = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx", &start, &end) != 2) continue;
        const std::string file = line.substr(slash);
        bool known = false;
        for (auto& m : modules) {
            if (m.path != file) continue;
            known = true;
            if (start < m.base) m.base = start;
            if (end > m.end) m.end = end;
        }
        if (!known) modules.push_back({file, start, end});
    }
    for (const auto& m : modules) {
        const std::string name = m.path.substr(m.path.rfind('/') + 1);
        char text[1024];
        std::snprintf(text, sizeof(text),
                      "\n\n     MODULE NAME:     %s\n     executable     = %s\n     process ID     = 0x%08X"
                      "\n     ref count (g)  =     0x%04X\n     ref count (p)  =     0x%04X"
                      "\n     base address   = 0x%08X\n     base size      = %d",
                      name.c_str(), m.path.c_str(), static_cast<unsigned>(pid), 1u, 1u,
                      static_cast<unsigned>(m.base & 0xFFFFFFFFu), static_cast<int>(m.end - m.base));
        MY_TRACE0(text);
    }
    return modules.empty() ? 0 : 1;
}

int CRemoteCall_Misc::RunExe(CMyStringW path) {
    m_strMsg = u"";
    m_gcFile.SetArraySize(1);
    m_gcFile[0] = tFile();
    m_gcFile[0].strFilePath = path;
    Exchange(9);
    Clear();
    return 1;
}

int CRemoteCall_Misc::ListProess(CMyArray<tProcessMsg>& list) {
    m_strMsg = u"";
    m_gcProcessMsg.SetArraySize(0);
    Exchange(10);
    list = m_gcProcessMsg;
    Clear();
    return 1;
}

int CRemoteCall_Misc::Kill_Process(int pid) {
    m_strMsg = u"";
    m_gcFile.SetArraySize(1);
    m_gcFile[0] = tFile();
    m_gcFile[0].nCheckSum = pid;
    Exchange(11);
    Clear();
    return 1;
}
