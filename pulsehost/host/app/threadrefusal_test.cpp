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
#include <memory>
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

// The limit on another process: its address space is what it maps now plus
// a headroom, until Lift() (or the end of the object).
class ForeignAddressLimit {
public:
    ForeignAddressLimit(pid_t pid, unsigned long headroom) : m_pid(pid) {
        if (::prlimit(pid, RLIMIT_AS, nullptr, &m_saved) != 0) return;
        const unsigned long long mapped = MappedBytesOf(pid);
        if (mapped == 0) return;
        rlimit tight = m_saved;
        tight.rlim_cur = static_cast<rlim_t>(mapped + headroom);
        m_bSet = ::prlimit(pid, RLIMIT_AS, &tight, nullptr) == 0;
    }
    ~ForeignAddressLimit() { Lift(); }
    bool set() const { return m_bSet; }
    void Lift() {
        if (m_bSet) ::prlimit(m_pid, RLIMIT_AS, &m_saved, nullptr);
        m_bSet = false;
    }

private:
    pid_t m_pid;
    rlimit m_saved{};
    bool m_bSet = false;
};

// A pulsehost that keeps no stacks of ended threads (see
// testsupport/addresslimit.h), with its start-up over.
class ThreadRefusal : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
        const zrtest::ScopedEnv noStackCache("GLIBC_TUNABLES", "glibc.pthread.stack_cache_size=0");
        host = std::make_unique<PulseHostProcess>();
        ASSERT_GT(host->port, 0);
        // The start-up's own threads go on starting after the port is open.
        ASSERT_TRUE(StartUpDone(host->pid, 30000));
    }
    void TearDown() override {
        if (!host) return;
        for (const auto& entry : std::filesystem::directory_iterator(host->folder))
            EXPECT_NE(entry.path().extension(), ".dmp") << "a crash report was written: " << entry.path();
    }
    std::unique_ptr<PulseHostProcess> host;
};

}  // namespace

// The first client starts the link guard's thread and the link's threads:
// with 256 KiB of headroom neither stack can be mapped.
TEST_F(ThreadRefusal, AClientWhoseThreadsCannotStartIsRefusedAndTheNextServed) {
    ForeignAddressLimit limit(host->pid, 256u << 10);
    ASSERT_TRUE(limit.set());
    {
        CRawSocket peer(host->port);
        ASSERT_TRUE(peer.Open());
        EXPECT_TRUE(peer.WaitClosed(10000)) << "the client was not refused";
    }
    limit.Lift();
    EXPECT_EQ(host->Wait(0), -1) << "the program ended";
    auto client = ServedClientWithin(host->port, 10000);
    ASSERT_TRUE(client) << "the next client was not served";
    EXPECT_EQ(client->Request(64, {}), 65);
}

// A device read sent while no thread can start: the read's reader thread,
// the error's push to the client and its dump each want one. The read fails
// with the controller error that names it, the error is latched and the
// program goes on; the next client finds the error.
TEST_F(ThreadRefusal, ADeviceReadWhoseThreadCannotStartIsTheControllersError) {
    {
        auto peer = HandshakenSocket(host->port);
        ASSERT_TRUE(peer) << "no reply 1";
        ForeignAddressLimit limit(host->pid, 256u << 10);
        ASSERT_TRUE(limit.set());
        // Thread 0 reads a register of device 200.
        ASSERT_TRUE(peer->Send(GroupFrame({CRecord{0, Ints({55, 0, 8 + 16, 51, 16, 200, 0, 4, 1})}})));
        EXPECT_TRUE(host->LogHas("执行 TILL_READ_DEVICE_REG 指令的时候, 读设备寄存器的线程无法启动", 20000))
            << "no controller error";
        EXPECT_TRUE(host->LogHas("the controller error is not pushed: its thread could not be started", 10000));
        EXPECT_TRUE(host->LogHas("the error dump is not written: its thread could not be started", 10000));
        limit.Lift();
        EXPECT_EQ(host->Wait(0), -1) << "the program ended";
    }
    auto client = ServedClientWithin(host->port, 15000);
    ASSERT_TRUE(client) << "the next client was not served";
    EXPECT_EQ(client->Request(64, {}), 67);  // the error is kept
}
