// Two processes: pulsehost started on a small machine's terms (one allowed
// processor, a real-time time limit) and a raw client that asks it for work.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win/cstring.h"
#include "platform/win/threadprio.h"
#include "pulsehost/host/app/machinesettings.h"
#include "pulsehost/host/app/rawclient_testhelper.h"
#include "testsupport/childprocess.h"
#include "testsupport/pulsehostprocess.h"

namespace {

using namespace rawclient;

// The processors this test process may run on.
std::vector<int> AllowedProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) cpus.push_back(c);
    return cpus;
}

// A preparation that stores the machine settings with that occupy mode.
std::function<void(const std::string&)> WithOccupyMode(int mode) {
    return [mode](const std::string& folder) {
        CVovoziVuzodoverPCMainDlgSettings stored;
        stored.m_nCriticalThreadOccupyMode = mode;
        stored.SaveAllClassParameterToHashOpt(CString((folder + "/PulseHost_PCIE.dat").c_str()).GetString(), 0);
    };
}

// Cycles run, as the program counts them (request 33); -1 without an answer.
long long CyclesRun(CRawClient& client) {
    std::vector<unsigned char> reply;
    if (client.Request(33, {}, &reply, 10000) != 34 || reply.size() != 8) return -1;
    return Int64At(reply);
}

}  // namespace

// Started on one processor (the first and the last this test may use; the
// last is a mask without processor 0 on a larger machine), under rtkit's
// real-time time limit (200 ms without blocking; the kernel's SIGKILL at the
// hard limit of 1 s), in every occupy mode: the program answers a client,
// its cycles go on well past the hard limit, no real-time thread reached
// the limit, and none of its threads runs outside the mask.
TEST(PulseHostOnOneProcessor, ServesInEveryOccupyMode) {
    for (const char* tool : {"/usr/bin/taskset", "/usr/bin/prlimit"})
        if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is needed";
    const std::vector<int> allowed = AllowedProcessors();
    ASSERT_FALSE(allowed.empty());
    std::vector<int> masks = {allowed.front()};
    if (allowed.back() != allowed.front()) masks.push_back(allowed.back());
    const bool realTime = ProbeRealTimeScheduling();
    for (int cpu : masks) {
        for (int mode = 0; mode <= 3; ++mode) {
            SCOPED_TRACE("processor " + std::to_string(cpu) + ", occupy mode " + std::to_string(mode));
            zrtest::PulseHostProcess host(
                {"--card=sim"}, PULSEHOST_BIN,
                {"/usr/bin/taskset", "-c", std::to_string(cpu), "/usr/bin/prlimit", "--rttime=200000:1000000", "--"},
                WithOccupyMode(mode));
            ASSERT_GT(host.port, 0) << host.Stderr();
            auto client = ServedClientWithin(host.port, 20000);
            ASSERT_TRUE(client) << "no answer within 20 s";
            const long long first = CyclesRun(*client);
            ASSERT_GE(first, 0);
            // 2 s of cycles at the default period of 2 ms.
            EXPECT_TRUE(zrtest::WaitUntil(
                [&] { return host.Wait(0) >= 0 || CyclesRun(*client) > first + 1000; }, 30000));
            ASSERT_LT(host.Wait(0), 0) << "ended with " << host.exitCode << "\n" << host.Stderr();
            EXPECT_EQ(host.Stderr().find("SIGXCPU"), std::string::npos) << host.Stderr();
            const std::vector<int> loop = zrtest::ThreadsNamed(host.pid, "MainLoopThread");
            ASSERT_EQ(loop.size(), 1u);
            if (realTime) EXPECT_EQ(sched_getscheduler(loop.front()), SCHED_FIFO);
            for (const auto& task :
                 std::filesystem::directory_iterator("/proc/" + std::to_string(host.pid) + "/task")) {
                cpu_set_t set;
                CPU_ZERO(&set);
                if (sched_getaffinity(std::stoi(task.path().filename().string()), sizeof set, &set) != 0) continue;
                EXPECT_EQ(CPU_COUNT(&set), 1);
                EXPECT_TRUE(CPU_ISSET(cpu, &set));
            }
            client.reset();
            host.Signal(SIGTERM);
            EXPECT_EQ(host.Wait(20000), 0);
        }
    }
}

// SIGXCPU (a processor time limit passed) does not end the program: it says
// so on standard error and in the trace log, serves on, and SIGTERM still
// ends it normally.
TEST(PulseHostUnderLimits, TimeLimitSignalIsSaidAndTheProgramRunsOn) {
    zrtest::PulseHostProcess host({"--card=none"});
    ASSERT_GT(host.port, 0) << host.Stderr();
    ASSERT_TRUE(ServedClient(host.port));
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(host.Signal(SIGXCPU));
    EXPECT_TRUE(host.LogHas("processor time limit reached (SIGXCPU"));
    EXPECT_LT(host.Wait(200), 0) << "ended with " << host.exitCode;
    EXPECT_TRUE(ServedClient(host.port));
    EXPECT_NE(host.Stderr().find("pulsehost: processor time limit reached (SIGXCPU"), std::string::npos) << host.Stderr();
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(20000), 0);
}
