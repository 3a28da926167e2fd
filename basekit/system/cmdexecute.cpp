// Command-line execution with captured output; see cmdexecute.h.
#include "basekit/system/cmdexecute.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "basekit/system/processutil.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/handle.h"
#include "platform/win/textconv.h"

namespace {

// Holds the object's lock for one run and releases it on every path, the
// assertion report's exception included.
class RunLock {
public:
    explicit RunLock(CMyCriticalSection& lock) : m_lock(lock) { m_lock.Lock(); }
    ~RunLock() { m_lock.Unlock(); }
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

private:
    CMyCriticalSection& m_lock;
};

// Reads what the pipe holds now. false once the pipe is closed at the other
// end (all writers gone) or broken.
bool ReadAvailable(int fd, std::string& collected) {
    char block[4096];
    for (;;) {
        ssize_t n = ::read(fd, block, sizeof(block));
        if (n > 0) {
            collected.append(block, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
}

}  // namespace

CCmdLineExecute::CCmdLineExecute() { SetCmdExeFilePathFromEvnVar(); }

CCmdLineExecute::~CCmdLineExecute() = default;

int CCmdLineExecute::SetCmdExeFilePathFromEvnVar() {
    // There is no "ComSpec" on Linux: the interpreter is always /bin/sh.
    if (::access("/bin/sh", X_OK) != 0) return 0;
    m_strCmdExePath = u"/bin/sh";
    return 1;
}

int CCmdLineExecute::SetCmdExeFilePath(const WCHAR* folder) {
    CString path(folder ? folder : u"");
    if (path.IsEmpty() || path.Right(1) != CString(u"/")) path += u"/";
    path += u"sh";
    if (::access(path.ToUtf8().c_str(), X_OK) != 0) return 0;
    m_strCmdExePath = path;
    return 1;
}

CMyStringW CCmdLineExecute::QuoteArgument(const WCHAR* text) {
    return CMyStringW(zrproc::ShellQuote(Utf16ToUtf8(text ? text : u"")).c_str());
}

int CCmdLineExecute::ExecuteCmdLine(const WCHAR* command, CMyStringW& output, int limitMs) {
    RunLock guard(m_hExecuteLock);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        MY_ASSERT(false, u"");
    }
    const std::vector<std::string> argv{m_strCmdExePath.ToUtf8(), "-c", Utf16ToUtf8(command ? command : u"")};
    pid_t pid = -1;
    int tries = limitMs >= 100 ? limitMs / 100 : 0;
    int rc = argv[0].empty() ? ENOENT : zrproc::SpawnProgram(argv, std::string(), true, fds[1], pid);
    while (rc != 0 && tries-- > 0) {
        Sleep(100);
        rc = argv[0].empty() ? ENOENT : zrproc::SpawnProgram(argv, std::string(), true, fds[1], pid);
    }
    ::close(fds[1]);  // from now on the pipe ends when every writer has ended
    if (rc != 0) {
        ::close(fds[0]);
        MY_ASSERT(false, u"");
    }
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    // A pidfd wakes the wait when the interpreter ends; without one (an old
    // kernel) the wait looks every 10 ms.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs < 0 ? 0 : limitMs);
    std::string collected;
    int pipeFd = fds[0];
    bool ended = false;
    while (!ended) {
        int waitMs = -1;
        if (limitMs >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            waitMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        if (pidfd < 0 && (waitMs < 0 || waitMs > 10)) waitMs = 10;
        pollfd fdsToWatch[2] = {{pipeFd, POLLIN, 0}, {pidfd, POLLIN, 0}};
        ::poll(fdsToWatch, 2, waitMs);
        if (pipeFd >= 0 && !ReadAvailable(pipeFd, collected)) pipeFd = -1;  // all writers gone
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            // The interpreter ended: take what is left in the pipe. Programs it
            // left in the background may keep the pipe open; they are not
            // waited for.
            if (pipeFd >= 0) ReadAvailable(pipeFd, collected);
            ended = true;
        } else if (limitMs >= 0 && std::chrono::steady_clock::now() >= deadline) {
            ::kill(-pid, SIGKILL);  // the whole group: interpreter and its programs
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            if (pidfd >= 0) ::close(pidfd);
            ::close(fds[0]);
            return 0;
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    ::close(fds[0]);
    const size_t zero = collected.find('\0');
    if (zero != std::string::npos) collected.resize(zero);
    output = CodePageToUtf16(CP_OEMCP, collected).c_str();
    return 1;
}
