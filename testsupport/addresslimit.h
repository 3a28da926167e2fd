// Leaves the test's own process almost no address space: the limit is set
// to what the process maps now plus a small headroom, so a new thread's
// stack cannot be mapped (pthread_create fails with EAGAIN, std::thread
// throws std::system_error), as under a memory limit or on a machine whose
// threads are used up. Root is bound by it too. Lift() gives the space back
// early; the object's end restores the limit. Meant for a child process of
// the test: the other threads of the process meet the limit as well. The
// sanitizers reserve huge address ranges of their own, so a test using it
// skips itself under them. The C library keeps the stacks of ended threads
// for new ones, which then need no new space: a child meant to meet the
// limit is started with kNoStackCacheEnv in its environment.
#pragma once

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

namespace zrtest {

inline constexpr const char* kNoStackCacheEnv = "GLIBC_TUNABLES=glibc.pthread.stack_cache_size=0";

class AddressLimit {
public:
    explicit AddressLimit(unsigned long headroomBytes) {
        m_bSaved = ::getrlimit(RLIMIT_AS, &m_saved) == 0;
        const unsigned long long mapped = MappedBytes();
        if (!m_bSaved || mapped == 0) return;
        rlimit r = m_saved;
        r.rlim_cur = static_cast<rlim_t>(mapped + headroomBytes);
        m_bSet = ::setrlimit(RLIMIT_AS, &r) == 0;
    }
    ~AddressLimit() { Lift(); }
    AddressLimit(const AddressLimit&) = delete;
    AddressLimit& operator=(const AddressLimit&) = delete;

    // true when the limit is in force.
    bool set() const { return m_bSet; }
    void Lift() {
        if (m_bSet) ::setrlimit(RLIMIT_AS, &m_saved);
        m_bSet = false;
    }
    // The bytes of address space the process maps now (VmSize), 0 when unknown.
    static unsigned long long MappedBytes() {
        FILE* f = std::fopen("/proc/self/status", "r");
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
    rlimit m_saved{};
    bool m_bSaved = false;
    bool m_bSet = false;
};

}  // namespace zrtest
