// The signal storm of the tests; see signalstorm.h.
#include "testsupport/signalstorm.h"
#include "testsupport/testsignalmask.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace zrtest {

namespace {

std::atomic<long> g_delivered{0};

void CountSignal(int) { g_delivered.fetch_add(1, std::memory_order_relaxed); }

// The ids of the threads of this process.
std::vector<pid_t> ThreadsOfProcess() {
    std::vector<pid_t> ids;
    DIR* dir = ::opendir("/proc/self/task");
    if (dir == nullptr) return ids;
    while (const dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        const long id = std::strtol(e->d_name, &end, 10);
        if (id > 0 && end != e->d_name && *end == '\0') ids.push_back(static_cast<pid_t>(id));
    }
    ::closedir(dir);
    return ids;
}

}  // namespace

long SignalStorm::Delivered() { return g_delivered.load(std::memory_order_relaxed); }

SignalStorm::SignalStorm(int periodUs) {
    TestSignalsKeptDeliverable();  // the storm reaches the threads our libraries start
    struct sigaction action {};
    action.sa_handler = CountSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: interrupted calls return EINTR
    ::sigaction(Signal(), &action, nullptr);
    m_thread = std::thread([this, periodUs] { Run(periodUs); });
}

SignalStorm::~SignalStorm() {
    m_stop.store(true);
    m_thread.join();
}

void SignalStorm::Run(int periodUs) {
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, Signal());
    ::pthread_sigmask(SIG_BLOCK, &own, nullptr);  // the sender itself is never interrupted
    const pid_t process = ::getpid();
    const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
    while (!m_stop.load()) {
        for (const pid_t id : ThreadsOfProcess())
            if (id != self) ::syscall(SYS_tgkill, process, id, Signal());
        timespec pause{0, static_cast<long>(periodUs) * 1000L};
        while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
    }
}

}  // namespace zrtest
