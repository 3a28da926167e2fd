// Two processes: a client arrives while the running pulsehost has no address
// space left for a new thread's stack (the test limits it from outside).
// The client is refused, the program lives on, and once the space is back
// the next client is served.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "pulsehost/host/app/rawclient_testhelper.h"
#include "testsupport/pulsehostprocess.h"
#include "testsupport/scopedenv.h"

using namespace rawclient;
using zrtest::PulseHostProcess;

namespace {

// The bytes of address space process pid maps now (VmSize), 0 when unknown.
unsigned long long MappedBytesOf(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (f == nullptr) return 0;
    char line[256];
    unsigned long long kib = 0;
    while (std::fgets(line, sizeof(line), f) != nullptr) {
        if (std::strncmp(line, "VmSize:", 7) == 0 && std::sscanf(line + 7, "%llu", &kib) == 1) break;
    }
    std::fclose(f);
    return kib * 1024;
}

// The threads of process pid now.
int ThreadsOf(pid_t pid) {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        (void)entry;
        ++n;
    }
    return n;
}

// Waits (at most ms) until the program has started all the threads of its
// start-up: their number stays the same for a second.
bool StartUpDone(pid_t pid, int ms) {
    int last = -1;
    int sameFor = 0;
    for (int waited = 0; waited <= ms; waited += 50) {
        const int now = ThreadsOf(pid);
        sameFor = now == last ? sameFor + 50 : 0;
        if (sameFor >= 1000) return true;
        last = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace

// The first client starts the link guard's thread and the link's threads:
// with 256 KiB of headroom neither stack can be mapped.
TEST(ThreadRefusal, AClientWhoseThreadsCannotStartIsRefusedAndTheNextServed) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
    // The program keeps no stacks of ended threads (see addresslimit.h).
    const zrtest::ScopedEnv noStackCache("GLIBC_TUNABLES", "glibc.pthread.stack_cache_size=0");
    PulseHostProcess host;
    ASSERT_GT(host.port, 0);
    // The start-up's own threads go on starting after the port is open.
    ASSERT_TRUE(StartUpDone(host.pid, 30000));
    rlimit saved{};
    ASSERT_EQ(0, ::prlimit(host.pid, RLIMIT_AS, nullptr, &saved));
    const unsigned long long mapped = MappedBytesOf(host.pid);
    ASSERT_GT(mapped, 0u);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(mapped + (256u << 10));
    ASSERT_EQ(0, ::prlimit(host.pid, RLIMIT_AS, &tight, nullptr));
    {
        CRawSocket peer(host.port);
        ASSERT_TRUE(peer.Open());
        EXPECT_TRUE(peer.WaitClosed(10000)) << "the client was not refused";
    }
    ::prlimit(host.pid, RLIMIT_AS, &saved, nullptr);
    EXPECT_EQ(host.Wait(0), -1) << "the program ended";
    auto client = ServedClientWithin(host.port, 10000);
    ASSERT_TRUE(client) << "the next client was not served";
    EXPECT_EQ(client->Request(64, {}), 65);
    for (const auto& entry : std::filesystem::directory_iterator(host.folder))
        EXPECT_NE(entry.path().extension(), ".dmp") << "a crash report was written: " << entry.path();
}
