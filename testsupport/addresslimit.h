// Leaves a process almost no address space: the limit is set to what the
// process maps now plus a small headroom, so a new thread's stack cannot be
// mapped (pthread_create fails with EAGAIN, std::thread throws
// std::system_error), as under a memory limit or on a machine whose threads
// are used up. Root is bound by it too. The process is the test's own (meant
// for a child process of the test: its other threads meet the limit as
// well) or another one the test started. Lift() gives the space back early;
// the object's end restores the limit. The sanitizers reserve huge address
// ranges of their own, so a test using it skips itself under them. The C
// library keeps the stacks of ended threads for new ones, which then need no
// new space: a process meant to meet the limit is started with
// kNoStackCacheEnv in its environment.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace zrtest {

inline constexpr const char* kNoStackCacheName = "GLIBC_TUNABLES";
inline constexpr const char* kNoStackCacheValue = "glibc.pthread.stack_cache_size=0";
inline constexpr const char* kNoStackCacheEnv = "GLIBC_TUNABLES=glibc.pthread.stack_cache_size=0";

class AddressLimit {
public:
    // pid 0: this process.
    explicit AddressLimit(unsigned long headroomBytes, pid_t pid = 0) : m_pid(pid) {
        m_bSaved = ::prlimit(pid, RLIMIT_AS, nullptr, &m_saved) == 0;
        const unsigned long long mapped = MappedBytes(pid);
        if (!m_bSaved || mapped == 0) return;
        rlimit r = m_saved;
        r.rlim_cur = static_cast<rlim_t>(mapped + headroomBytes);
        m_bSet = ::prlimit(pid, RLIMIT_AS, &r, nullptr) == 0;
    }
    ~AddressLimit() { Lift(); }
    AddressLimit(const AddressLimit&) = delete;
    AddressLimit& operator=(const AddressLimit&) = delete;

    // true when the limit is in force.
    bool set() const { return m_bSet; }
    void Lift() {
        if (m_bSet) ::prlimit(m_pid, RLIMIT_AS, &m_saved, nullptr);
        m_bSet = false;
    }
    // The bytes of address space process pid (0: this one) maps now
    // (VmSize), 0 when unknown.
    static unsigned long long MappedBytes(pid_t pid = 0) {
        const std::string path = pid == 0 ? std::string("/proc/self/status") : "/proc/" + std::to_string(pid) + "/status";
        FILE* f = std::fopen(path.c_str(), "r");
        if (f == nullptr) return 0;
        char line[256];
        unsigned long long kib = 0;
        while (std::fgets(line, sizeof(line), f) != nullptr) {
            if (std::strncmp(line, "VmSize:", 7) == 0 && std::sscanf(line + 7, "%llu", &kib) == 1) break;
        }
        std::fclose(f);
        return kib * 1024;
    }

private:
    pid_t m_pid;
    rlimit m_saved{};
    bool m_bSaved = false;
    bool m_bSet = false;
};

}  // namespace zrtest
