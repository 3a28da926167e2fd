#include "testsupport/netns.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace zrtest {

namespace {
thread_local bool t_inTestNamespace = false;

bool LoopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq req{};
    std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &req) == 0;
    if (ok) {
        req.ifr_flags |= IFF_UP;
        ok = ::ioctl(fd, SIOCSIFFLAGS, &req) == 0;
    }
    ::close(fd);
    return ok;
}
}  // namespace

bool RunInNewNetNamespace(const std::function<void()>& body, std::string& whyNot) {
    bool made = false;
    std::thread runner([&] {
        // The namespace belongs to this thread alone; the rest of the test
        // program stays in the machine's namespace.
        if (::unshare(CLONE_NEWNET) != 0) {
            whyNot = std::string("unshare(CLONE_NEWNET) failed: ") + std::strerror(errno);
            return;
        }
        if (!LoopbackUp()) {
            whyNot = std::string("loopback of the new namespace not brought up: ") + std::strerror(errno);
            return;
        }
        made = true;
        t_inTestNamespace = true;
        body();
    });
    runner.join();
    return made;
}

bool InTestNetNamespace() { return t_inTestNamespace; }

bool RunInThisNamespace(const std::string& command) {
    // fork copies the calling thread's namespaces, so the shell runs in the
    // thread's network namespace.
    const int rc = std::system(command.c_str());
    return rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
}

bool WriteNamespaceSysctl(const std::string& name, const std::string& value) {
    // /proc/sys/net resolves to the network namespace of the opening thread.
    const int fd = ::open(("/proc/sys/" + name).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, value.data(), value.size()) == static_cast<ssize_t>(value.size());
    ::close(fd);
    return ok;
}

}  // namespace zrtest
