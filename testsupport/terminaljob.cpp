// A program as a background job of a terminal of its own; see terminaljob.h.
#include "testsupport/terminaljob.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "testsupport/childprocess.h"

namespace zrtest {

namespace {

// Carries on after a partial write and gives up silently at the first error. Start then reads
// fewer bytes than a pid and reports that the job did not start.
void WriteWhole(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n <= 0) return;
        p += n;
        size -= static_cast<size_t>(n);
    }
}

}  // namespace

std::string TerminalJob::Start(const std::string& program, const std::vector<std::string>& argv,
                               const std::vector<std::string>& env, bool outputOnTerminal) {
    // O_NOCTTY keeps the new terminal from becoming the test's own controlling terminal, and
    // O_CLOEXEC keeps the master out of the program.
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) return "no pseudo-terminal";
    const char* slaveName = ::ptsname(m_master);
    if (slaveName == nullptr) return "no pseudo-terminal name";
    // ptsname returns a static buffer that a later call may overwrite, hence the copy.
    const std::string slave = slaveName;
    // Built before the fork: the child calls only what a forked child of a
    // threaded program may call.
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    int report[2];
    // The job is a grandchild, so its pid can reach this process only through the leader, over
    // this pipe.
    if (::pipe2(report, O_CLOEXEC) != 0) return "no pipe";
    m_leader = ::fork();
    if (m_leader < 0) return "no fork";
    if (m_leader == 0) {
        // The session's leader: the terminal's foreground group is its own.
        ::close(report[0]);
        // A session leader without a terminal is what TIOCSCTTY requires.
        if (::setsid() < 0) ::_exit(120);
        const int tty = ::open(slave.c_str(), O_RDWR);
        if (tty < 0 || ::ioctl(tty, TIOCSCTTY, 0) != 0) ::_exit(121);
        termios mode{};
        if (::tcgetattr(tty, &mode) == 0) {
            mode.c_lflag |= TOSTOP;
            ::tcsetattr(tty, TCSANOW, &mode);
        }
        const pid_t job = ::fork();
        if (job < 0) ::_exit(122);
        if (job == 0) {
            ::setpgid(0, 0);
            for (int fd = 0; fd <= 2; ++fd) ::dup2(tty, fd);
            if (!outputOnTerminal) {
                const int none = ::open("/dev/null", O_WRONLY);
                if (none >= 0) ::dup2(none, STDOUT_FILENO);
                if (none > 2) ::close(none);
            }
            // Descriptors 0 to 2 must survive, even if the terminal was opened as one of them.
            if (tty > 2) ::close(tty);
            ::execve(program.c_str(), args.data(), envp.data());
            ::_exit(127);
        }
        ::setpgid(job, job);
        // Both sides of the fork call setpgid, so the job is in its own group before its pid is
        // reported, whichever side runs first.
        WriteWhole(report[1], &job, sizeof job);
        ::close(report[1]);
        int status = 0;
        // Without WUNTRACED a stopped job does not end this wait, only its exit or death does; the
        // loop repeats an interrupted call.
        while (::waitpid(job, &status, 0) < 0) {
        }
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    ::close(report[1]);
    pid_t job = -1;
    pollfd p{report[0], POLLIN, 0};
    // If the leader exits early, its end of the pipe closes, read returns 0 and m_pid stays -1.
    if (::poll(&p, 1, 10000) > 0 && ::read(report[0], &job, sizeof job) == static_cast<ssize_t>(sizeof job))
        m_pid = job;
    ::close(report[0]);
    // Success means the job was forked. A failed execve shows up later as exit code 127 from Wait.
    return m_pid > 0 ? "" : "the job did not start";
}

TerminalJob::~TerminalJob() {
    // SIGKILL ends even a stopped job; the leader, waiting for it, then exits by itself and is
    // killed only if it does not.
    if (m_pid > 0 && m_exitCode < 0) ::kill(m_pid, SIGKILL);
    if (m_leader > 0 && m_exitCode < 0 && WaitChild(m_leader, 10000) < 0) KillChild(m_leader);
    if (m_master >= 0) ::close(m_master);
}

void TerminalJob::Drain(int ms) {
    if (m_master < 0) return;
    pollfd p{m_master, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0 || (p.revents & POLLIN) == 0) {
        // On a hung-up terminal poll returns at once, so the sleep keeps the callers' loops from
        // spinning.
        if (ms > 0 && (p.revents & (POLLHUP | POLLERR)) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    char buf[4096];
    const ssize_t n = ::read(m_master, buf, sizeof buf);
    if (n > 0) m_output.append(buf, static_cast<size_t>(n));
}

// Searches everything collected since Start, so text shown before the call counts and text split
// over two reads is found.
bool TerminalJob::WaitForOutput(const std::string& text, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (m_output.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end) return false;
        Drain(10);
    }
    return true;
}

bool TerminalJob::Stopped(int ms) const {
    return WaitUntil(
        [this] {
            std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
            std::string line;
            std::getline(stat, line);
            // The name in parentheses may itself contain ')': in "42 (a) b) T 41" the last one is
            // at index 8 and the state at 10.
            const size_t close = line.rfind(')');
            return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T';
        },
        ms, 5);
}

int TerminalJob::Wait(int ms) {
    if (m_exitCode >= 0 || m_leader <= 0) return m_exitCode;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int status = 0;
        if (::waitpid(m_leader, &status, WNOHANG) == m_leader) {
            // The leader passes the job's result on: a job ended by SIGKILL (9) makes it exit with
            // 137, which is stored, as a child can be reaped only once.
            m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return m_exitCode;
        }
        if (std::chrono::steady_clock::now() > end) return -1;
        // Reading while waiting keeps the program from blocking on a full terminal buffer.
        Drain(2);
    }
}

}  // namespace zrtest
