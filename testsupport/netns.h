// Network namespaces for tests that need more than loopback.
//
// RunInNewNetNamespace runs a body on a new thread whose network namespace
// is a fresh one (unshare(CLONE_NEWNET): it holds only its own loopback,
// brought up here). Sockets opened on that thread, and programs it starts,
// live in that namespace; nothing they send reaches a real network. Per
// namespace settings such as net.ipv4.ping_group_range may be widened there
// (WriteNamespaceSysctl) without touching the machine's own.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zrtest {

// Runs body on a thread in a new network namespace and waits for it. false
// with the reason in whyNot when the namespace cannot be made (no
// CAP_SYS_ADMIN); body then does not run.
bool RunInNewNetNamespace(const std::function<void()>& body, std::string& whyNot);
// true on a thread whose network namespace is not the one the process
// started in: one a test made (threads started there inherit it). The send
// guards of the tests allow destinations other than loopback there.
bool InTestNetNamespace();

// A blocking TCP socket connected to 127.0.0.1:port (in the calling
// thread's namespace), or -1.
int ConnectLoopback(int port);

// A thread living in a new network namespace until the object ends; Run
// executes work on it (objects made there, and their threads, live in that
// namespace). Made() is false (with WhyNot()) when no namespace could be made.
class NetNamespaceThread {
public:
    NetNamespaceThread();
    ~NetNamespaceThread();
    NetNamespaceThread(const NetNamespaceThread&) = delete;
    NetNamespaceThread& operator=(const NetNamespaceThread&) = delete;
    bool Made() const { return m_made; }
    const std::string& WhyNot() const { return m_whyNot; }
    // The thread's id: "ip link ... netns <Tid()>" moves a link into it.
    pid_t Tid() const { return m_tid; }
    // Runs work on the thread and waits for it; an exception the work throws
    // is thrown again here, on the calling thread.
    void Run(const std::function<void()>& work);
    // Runs a shell command in the namespace; true when it exited with 0.
    bool Shell(const std::string& command);

private:
    void Loop();
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_work;
    bool m_ready = false, m_made = false, m_stop = false;
    int m_pending = 0;
    std::string m_whyNot;
    pid_t m_tid = 0;
    std::thread m_thread;
};
// Runs a shell command in the calling thread's network namespace (for
// "ip address add ..."); true when it exited with 0.
bool RunInThisNamespace(const std::string& command);
// Writes value to /proc/sys/<name> (for example "net/ipv4/ping_group_range")
// of the calling thread's network namespace; true when written.
bool WriteNamespaceSysctl(const std::string& name, const std::string& value);
// Gives up CAP_NET_RAW on the calling thread only (capabilities are per
// thread): with a new namespace's default ping range "1 0" no ICMP socket of
// either kind may be opened there. true when given up.
bool DropNetRawOnThisThread();

}  // namespace zrtest
