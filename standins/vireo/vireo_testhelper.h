// Test fixtures of the Vireo host: the host library bound by name, and
// services started from copies of the built program in temporary folders.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>

#include <string>
#include <vector>

#include "platform/win/wintypes.h"

namespace vireotest {

// The host library's entries, bound with dlopen/dlsym as a client does.
struct HostApi {
    int (*Init)(int, const WCHAR*);
    int (*EmumTarget)(int*, int);
    int (*EmumTargetName)(WCHAR*, int);
    int (*Connect)(const WCHAR*);
    int (*CheckConnect)(int);
    int (*LoadLibrary)(int, const WCHAR*);
    int (*LoadLibrary64)(int, const WCHAR*);
    int (*DePloyFile)(int, const WCHAR*, const WCHAR*);
    void* (*Transmit)(int, void*, int, void* (*)(int));
    void* (*DirectTransmit)(int, void*, int, void* (*)(int));
    int (*Disconnect)(int);
};
// Binds the library once per process; every entry is checked non-null.
const HostApi& Host();

std::u16string W(const std::string& text);

// A temporary folder removed with the object.
struct TempDir {
    TempDir();
    ~TempDir();
    std::string path;
};

// The SHA-256 (lower-case hex) of a file.
std::string HashOf(const std::string& path);

// A service in its own folder <base>/svc-<address> with root <base>/root-<address>.
// moreSettings: further "key": value pairs of the settings file.
struct ServiceProc {
    ServiceProc(const std::string& base, const std::string& address, int port = 0,
                const std::vector<std::string>& admitted = {}, long long maxDeploy = 1LL << 30,
                const std::string& moreSettings = "");
    ~ServiceProc();
    // Starts the program and waits (bounded) for it to listen; false when it did not.
    // withoutStandardStreams: the program starts with descriptors 0, 1 and 2 closed.
    bool Start(const std::vector<std::string>& extraArgs = {}, bool withoutStandardStreams = false);
    // SIGTERM and the exit code (bounded wait; -1 on time-out).
    int Terminate();
    // The service's trace log.
    std::string Log() const;
    // Waits (bounded) until the log holds text.
    bool WaitLog(const std::string& text, int timeoutMs = 10000) const;
    // Child processes of the service (its user processes).
    std::vector<pid_t> Children() const;
    int OpenDescriptors() const;
    // A line of /proc/<pid>/status ("VmHWM", "Threads"), its number; -1 when missing.
    long long Status(const std::string& key) const;
    // Adds the hash of file to the trust file.
    void Trust(const std::string& file) const;

    std::string folder, root, program, address;
    int port = 0;
    pid_t pid = -1;
};

// A raw peer of the service's wire, on loopback.
struct RawPeer {
    explicit RawPeer(int port);
    ~RawPeer();
    void Send(uint32_t type, const std::string& payload);
    void SendRaw(const std::string& bytes);
    // Reads frames until the service closes (at most 10 s between frames);
    // the closing reason ("" when none came).
    std::string ClosingReason();
    int fd;
    bool connected;
};

// The payload of a deployment start of size bytes to path.
std::string DeployBegin(uint64_t size, const std::string& path);

// Points the host library at a settings file in dir with port and targets.
void UseClientSettings(const std::string& dir, int port, const std::vector<std::string>& targets = {});

// The reply as a string, freed; "<null>" for null.
std::string Take(void* reply, int length);
// Calls DirectTransmit with text and a malloc allocator; the reply text or "<null>".
std::string Call(int handle, const std::string& text);

// A listening socket on a free loopback port with the given backlog (it
// never accepts unless the caller does), its address in a; -1 when it
// cannot be made.
int LoopbackListener(int backlog, sockaddr_in& a);

// True when the echo library's log shows one attach and one detach (in
// either order: the attach thread may start after the detach arrives) and
// VireoSlave_Attach returned last.
bool AttachedOnceAndDetached(const std::string& log);

}  // namespace vireotest
