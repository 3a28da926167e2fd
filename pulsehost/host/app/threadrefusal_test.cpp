// Two processes: the running pulsehost meets a client, or a device read,
// while it has no address space left for a new thread's stack (the test
// limits it from outside). Each is refused with its reason, the program
// lives on, and once the space is back the next client is served.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "pulsehost/host/app/rawclient_testhelper.h"
#include "testsupport/addresslimit.h"
#include "testsupport/pulsehostprocess.h"
#include "testsupport/scratchdir.h"
#include "testsupport/scopedenv.h"

using namespace rawclient;
using zrtest::PulseHostProcess;

namespace {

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

// A pulsehost that keeps no stacks of ended threads (see
// testsupport/addresslimit.h), with its start-up over.
class ThreadRefusal : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
        const zrtest::ScopedEnv noStackCache(zrtest::kNoStackCacheName, zrtest::kNoStackCacheValue);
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
    zrtest::AddressLimit limit(256u << 10, host->pid);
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
        zrtest::AddressLimit limit(256u << 10, host->pid);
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

// A rebuild asked for (request 68) while no thread can start: the reply 69
// comes first as always; the new server cannot be built, so the program
// keeps the one it has, with its client, and says why; once threads can be
// had the next client is served.
TEST_F(ThreadRefusal, ARebuildWhoseThreadsCannotStartKeepsTheServerServing) {
    {
        auto client = ServedClientWithin(host->port, 10000);
        ASSERT_TRUE(client) << "no client served";
        zrtest::AddressLimit limit(256u << 10, host->pid);
        ASSERT_TRUE(limit.set());
        ASSERT_EQ(client->Request(68, {}), 69);
        EXPECT_TRUE(host->LogHas("the server is not rebuilt, the running one stays: its construction raised the "
                                 "report: CBaseBindThread::BeginThread error = 11",
                                 20000))
            << "no reason traced";
        EXPECT_EQ(client->Request(64, {}), 65) << "the client lost its server";
        limit.Lift();
        EXPECT_EQ(host->Wait(0), -1) << "the program ended";
    }
    auto client = ServedClientWithin(host->port, 15000);
    ASSERT_TRUE(client) << "the next client was not served";
    EXPECT_EQ(client->Request(64, {}), 65);
}

namespace {

// Whether the main thread of process pid waits in a write to its standard
// output (system call 1 on descriptor 1) within ms.
bool WaitsInWriteToStdout(pid_t pid, int ms) {
    for (int waited = 0; waited <= ms; waited += 10) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
        std::string call, fd;
        if (in >> call >> fd && call == "1" && fd == "0x1") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

// The start-up's own threads meet a process that has no address space left:
// its standard output is a pipe filled to the brim, so the program waits in
// its "listening" line while the test sets the limit, and goes on once the
// pipe is drained. The dump watch and the system watch are watchers the
// machine runs without: each is left out with a trace line. Without its
// window the program has no face and no exit: it ends with the reason on
// standard error and exit code 1, not on an uncaught exception.
TEST(ThreadRefusalAtStartUp, WatchersAreLeftOutAndAWindowThatCannotStartEndsTheProgram) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
    const std::string page(4096, 'x');
    size_t filled = 0;
    for (size_t chunk : {page.size(), size_t{1}})
        for (ssize_t n; (n = ::write(ends[1], page.data(), chunk)) > 0;) filled += static_cast<size_t>(n);
    ASSERT_EQ(::fcntl(ends[1], F_SETFL, 0), 0);
    std::unique_ptr<PulseHostProcess> host;
    {
        const zrtest::ScopedEnv noStackCache(zrtest::kNoStackCacheName, zrtest::kNoStackCacheValue);
        host = std::make_unique<PulseHostProcess>(std::vector<std::string>{}, PULSEHOST_BIN,
                                                  std::vector<std::string>{}, nullptr, ends[1]);
    }
    ::close(ends[1]);
    ASSERT_GT(host->pid, 0);
    ASSERT_TRUE(WaitsInWriteToStdout(host->pid, 30000)) << "the program did not reach its listening line";
    zrtest::AddressLimit limit(256u << 10, host->pid);
    ASSERT_TRUE(limit.set());
    std::string drained(filled, '\0');
    size_t got = 0;
    while (got < filled) {
        const ssize_t n = ::read(ends[0], drained.data() + got, filled - got);
        ASSERT_GT(n, 0);
        got += static_cast<size_t>(n);
    }
    const int code = host->Wait(30000);
    ::close(ends[0]);
    EXPECT_EQ(code, 1);
    EXPECT_NE(host->Stderr().find("pulsehost: the main window cannot be started: its thread could not be started"),
              std::string::npos)
        << host->Stderr();
    EXPECT_TRUE(host->LogHas("the debug dump watch is not running: its thread could not be started", 1000));
    EXPECT_TRUE(host->LogHas("the system watch is not running: its threads could not be started", 1000));
    for (const auto& entry : std::filesystem::directory_iterator(host->folder))
        EXPECT_NE(entry.path().extension(), ".dmp") << "a crash report was written: " << entry.path();
}

// The first threads of the start meet a process whose every new thread would
// take a stack larger than its address space (a stack limit of 64 GiB, the
// stack size new threads take, under an address-space limit of 32 GiB): the
// real-time probe takes real time as not permitted and says so, and the first
// part the program cannot run without (the card set with its control socket,
// else the server) ends the program with the reason on standard error and
// exit code 1, not on an uncaught exception with its crash report. The
// linear-algebra library starts its own threads as it loads, before the
// program runs, and ends the process when refused them: it is held to one
// (no thread of its own).
TEST(ThreadRefusalAtStartUp, TheFirstThreadsRefusedEndTheProgramWithTheReason) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
    struct Case {
        std::vector<std::string> extra;
        std::string reason;
    };
    const zrtest::ScratchDir dir("zr_refused_start");
    const Case cases[] = {
        {{}, "pulsehost: the server cannot be started: its thread could not be started"},
        {{"--card=sim", "--sim_control=" + (dir / "control.sock")},
         "pulsehost: the card set cannot be started: its thread could not be started"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<PulseHostProcess> host;
        {
            const zrtest::ScopedEnv noStackCache(zrtest::kNoStackCacheName, zrtest::kNoStackCacheValue);
            const zrtest::ScopedEnv oneBlasThread("OPENBLAS_NUM_THREADS", "1");
            host = std::make_unique<PulseHostProcess>(
                c.extra, PULSEHOST_BIN,
                std::vector<std::string>{"prlimit", "--stack=68719476736", "--as=34359738368", "--"});
        }
        EXPECT_EQ(host->port, 0) << "the program listened";
        EXPECT_EQ(host->Wait(30000), 1) << c.reason << "\n" << host->Stderr();
        EXPECT_NE(host->Stderr().find(c.reason), std::string::npos) << host->Stderr();
        EXPECT_TRUE(host->LogHas("the real-time probe's thread could not be started", 1000)) << c.reason;
        for (const auto& entry : std::filesystem::directory_iterator(host->folder))
            EXPECT_NE(entry.path().extension(), ".dmp") << "a crash report was written: " << entry.path();
    }
}
