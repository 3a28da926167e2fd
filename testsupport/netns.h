// Network namespaces for tests that need more than loopback.
//
// RunInNewNetNamespace runs a body on a new thread whose network namespace
// is a fresh one (unshare(CLONE_NEWNET): it holds only its own loopback,
// brought up here). Sockets opened on that thread, and programs it starts,
// live in that namespace; nothing they send reaches a real network. Per
// namespace settings such as net.ipv4.ping_group_range may be widened there
// (WriteNamespaceSysctl) without touching the machine's own.
#pragma once

#include <functional>
#include <string>

namespace zrtest {

// Runs body on a thread in a new network namespace and waits for it. false
// with the reason in whyNot when the namespace cannot be made (no
// CAP_SYS_ADMIN); body then does not run.
bool RunInNewNetNamespace(const std::function<void()>& body, std::string& whyNot);
// true on a thread that RunInNewNetNamespace runs (the send guards of the
// tests allow destinations other than loopback there).
bool InTestNetNamespace();
// Runs a shell command in the calling thread's network namespace (for
// "ip address add ..."); true when it exited with 0.
bool RunInThisNamespace(const std::string& command);
// Writes value to /proc/sys/<name> (for example "net/ipv4/ping_group_range")
// of the calling thread's network namespace; true when written.
bool WriteNamespaceSysctl(const std::string& name, const std::string& value);

}  // namespace zrtest
