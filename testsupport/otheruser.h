// Another local user for the tests: a child process forked from the test
// program that drops to another uid and gid (the test program must run as
// root; SkipUnlessRoot says why a test cannot run otherwise). The child runs
// a body and ends with its result, or makes something and keeps it (an open
// file, a lock, a bound socket) until the test lets it go.
#pragma once

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/childprocess.h"
#include "testsupport/scratchdir.h"

namespace zrtest {

// The other user: "nobody" on most systems; any uid serves.
constexpr uid_t kOtherUid = 65534;

// Skips the test (with the reason) unless the test program runs as root.
#define ZR_SKIP_UNLESS_ROOT()                                                            \
    do {                                                                                 \
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";       \
    } while (0)

namespace otheruser_detail {
// In the child: becomes uid (group uid, no supplementary groups); false when refused.
inline bool BecomeUser(uid_t uid) {
    return ::setgroups(0, nullptr) == 0 && ::setgid(static_cast<gid_t>(uid)) == 0 && ::setuid(uid) == 0;
}
}  // namespace otheruser_detail

// Forks a child that becomes uid and runs body; the child ends with body's
// result (0..125) as its exit code, or 126 when the uid could not be taken.
// Returns the child's pid (-1: no fork), for the caller to wait for. body
// runs in a forked copy of the test program: plain system calls only (no
// assertions, no threads, no locks the parent held).
inline pid_t ForkAsUser(uid_t uid, const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!otheruser_detail::BecomeUser(uid)) ::_exit(126);
        ::_exit(body() & 0x7f);
    }
    return pid;
}

// Runs body in a child process as uid; returns body's result (0..125), 126
// when the uid could not be taken, 128 + signal, or -1 after timeoutMs.
inline int RunAsUser(uid_t uid, const std::function<int()>& body, int timeoutMs = 20000) {
    const pid_t pid = ForkAsUser(uid, body);
    return pid < 0 ? -1 : WaitChild(pid, timeoutMs);
}

// A process of another user that runs setup, then serve (when given: what
// the process does with what setup made, such as answering on a socket), and
// then stays, keeping it all, until the object ends (the process is then
// killed and reaped).
class OtherUserProcess {
public:
    OtherUserProcess(uid_t uid, const std::function<bool()>& setup, const std::function<void()>& serve = {}) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            const char byte = otheruser_detail::BecomeUser(uid) && setup() ? 1 : 0;
            (void)!::write(ready[1], &byte, 1);
            ::close(ready[1]);
            if (byte == 1 && serve) serve();
            for (;;) ::pause();
        }
        ::close(ready[1]);
        if (m_pid > 0) {
            pollfd p{ready[0], POLLIN, 0};
            char byte = 0;
            m_ready = ::poll(&p, 1, 20000) == 1 && ::read(ready[0], &byte, 1) == 1 && byte == 1;
        }
        ::close(ready[0]);
    }
    ~OtherUserProcess() {
        if (m_pid > 0) KillChild(m_pid);
    }
    OtherUserProcess(const OtherUserProcess&) = delete;
    OtherUserProcess& operator=(const OtherUserProcess&) = delete;

    // setup ran as the other user and returned true.
    bool Ready() const { return m_ready; }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    bool m_ready = false;
};

// A scratch folder that stands for the shared /tmp (mode 1777, so the other
// user can make files in it) and is $TMPDIR, with XDG_RUNTIME_DIR unset,
// while it lives.
class SharedTmp {
public:
    SharedTmp() : m_dir("zr_sharedtmp"), m_tmp("TMPDIR", m_dir.Path()), m_xdg("XDG_RUNTIME_DIR", "") {
        ::unsetenv("XDG_RUNTIME_DIR");
        if (::chmod(m_dir.Path().c_str(), 01777) != 0) ADD_FAILURE() << "cannot open " << m_dir.Path() << " to all";
    }
    const std::string& Path() const { return m_dir.Path(); }
    std::string operator/(const std::string& name) const { return m_dir / name; }

private:
    ScratchDir m_dir;
    ScopedEnv m_tmp, m_xdg;
};

}  // namespace zrtest
