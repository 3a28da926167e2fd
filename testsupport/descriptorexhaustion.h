// Runs the test's own process out of descriptors: the limit is lowered to a
// few above the highest descriptor open now and every free one below it is
// taken by a copy of standard input, so the next open, socket or accept of
// any thread fails with EMFILE. Free() gives the copies back (the limit
// stays lowered); the object's end gives them back and restores the limit,
// also when an assertion leaves the test early.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace zrtest {

class DescriptorExhaustion {
public:
    DescriptorExhaustion() { m_bSaved = ::getrlimit(RLIMIT_NOFILE, &m_saved) == 0; }
    ~DescriptorExhaustion() {
        Free();
        if (m_bSaved) ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    DescriptorExhaustion(const DescriptorExhaustion&) = delete;
    DescriptorExhaustion& operator=(const DescriptorExhaustion&) = delete;

    // true when every descriptor is taken (the last copy failed with EMFILE).
    bool Exhaust() {
        if (!m_bSaved) return false;
        int highest = 0;
        for (int fd = 0; fd < 4096; ++fd)
            if (::fcntl(fd, F_GETFD) != -1) highest = fd;
        rlimit lowered = m_saved;
        lowered.rlim_cur = static_cast<rlim_t>(highest + 32);
        if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) return false;
        for (;;) {
            const int fd = ::dup(0);
            if (fd < 0) break;
            m_hogs.push_back(fd);
        }
        return errno == EMFILE;
    }
    void Free() {
        for (int fd : m_hogs) ::close(fd);
        m_hogs.clear();
    }

private:
    rlimit m_saved{};
    bool m_bSaved = false;
    std::vector<int> m_hogs;
};

// The CPU time of the whole process (all its threads), in seconds.
inline double ProcessCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace zrtest
