/*
 * Moves single threads into fresh network namespaces and runs test code on them, either once per
 * namespace or repeatedly through a queue that one long-lived thread serves. The queue, its
 * counter and its flags are guarded by one mutex, and one condition variable signals start-up, new
 * work, finished work and the stop. The free helpers act on whichever namespace the calling thread
 * is in, so they have to be called from inside the wanted one.
 */
#include "testsupport/netns.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

#include "testsupport/threadcaps.h"

namespace zrtest {

namespace {
// The inode number identifies a namespace: two threads share one when the numbers match. 0 stands
// for "could not be read".
ino_t NetNamespaceInode(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0 ? st.st_ino : 0;
}
// The namespace the process started in (read before any test made one).
const ino_t g_initialNamespace = NetNamespaceInode("/proc/self/ns/net");

// The socket is only a handle for the ioctls and reaches the calling thread's namespace, so this
// must run after unshare. A new namespace starts with its loopback down.
bool LoopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq req{};
    std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &req) == 0;
    if (ok) {
        // SIOCSIFFLAGS replaces the whole flag set, hence the read first and the single bit added.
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
        body();
    });
    runner.join();
    return made;
}

bool InTestNetNamespace() {
    // thread-self, not self: the latter shows the main thread's namespace, which unshare on
    // another thread leaves unchanged.
    const ino_t now = NetNamespaceInode("/proc/thread-self/ns/net");
    return now != 0 && g_initialNamespace != 0 && now != g_initialNamespace;
}

// Returns only after Loop has published its outcome.
NetNamespaceThread::NetNamespaceThread() {
    m_thread = std::thread([this] { Loop(); });
    std::unique_lock<std::mutex> lock(m_lock);
    m_wake.wait(lock, [this] { return m_ready; });
}

// Work still queued is run before the thread ends; the join also covers a Loop that returned early
// because no namespace was made.
NetNamespaceThread::~NetNamespaceThread() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void NetNamespaceThread::Loop() {
    m_tid = static_cast<pid_t>(::syscall(SYS_gettid));
    bool made = ::unshare(CLONE_NEWNET) == 0;
    std::string why = made ? std::string() : std::string("unshare(CLONE_NEWNET) failed: ") + std::strerror(errno);
    if (made && !LoopbackUp()) {
        made = false;
        why = std::string("loopback of the new namespace not brought up: ") + std::strerror(errno);
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_made = made;
        m_whyNot = why;
        m_ready = true;
    }
    m_wake.notify_all();
    if (!made) return;
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait(lock, [this] { return m_stop || !m_work.empty(); });
            // The wait ends with an empty queue only on a stop.
            if (m_work.empty()) return;
            work = std::move(m_work.front());
            m_work.pop_front();
        }
        work();
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Counted down after the work, not when it is dequeued, so 0 means finished rather
            // than merely taken.
            --m_pending;
        }
        m_wake.notify_all();
    }
}

// Waits until the whole queue is done, including other callers' work. Calling it from work already
// on this thread would wait forever, since that work is still counted.
void NetNamespaceThread::Run(const std::function<void()>& work) {
    // An exception that left the namespace's thread would end the whole
    // test program; it is handed to the caller, whose test then fails.
    std::exception_ptr error;
    auto guarded = [&work, &error] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
    };
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (!m_made) return;  // the thread ended: nothing may run outside a namespace
        m_work.push_back(guarded);
        ++m_pending;
        m_wake.notify_all();
        m_wake.wait(lock, [this] { return m_pending == 0; });
    }
    if (error) std::rethrow_exception(error);
}

bool NetNamespaceThread::Shell(const std::string& command) {
    bool ok = false;
    Run([&] { ok = RunInThisNamespace(command); });
    return ok;
}

bool RunInThisNamespace(const std::string& command) {
    // fork copies the calling thread's namespaces, so the shell runs in the
    // thread's network namespace.
    const int rc = std::system(command.c_str());
    // system returns a wait status: "exit 3" gives WEXITSTATUS 3 and so false, and a shell killed
    // by a signal fails WIFEXITED.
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

bool DropNetRawOnThisThread() { return DropCapabilityOnThisThread(CAP_NET_RAW); }

// The caller owns the returned descriptor and closes it.
int ConnectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace zrtest
