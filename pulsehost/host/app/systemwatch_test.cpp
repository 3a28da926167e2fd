#include "pulsehost/host/app/systemwatch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "testsupport/descriptorexhaustion.h"

extern char** environ;

// Real-time processes are listed once by name; a process is reported as
// leaking once its descriptor count reached a new maximum 200 times, and a
// process that is gone is forgotten.
TEST(SystemWatch, RealTimeAndLeakingProcesses) {
    CPulseHostSystemWatch watch;
    using Sample = CPulseHostSystemWatch::ProcessSample;
    for (int pass = 1; pass <= CPulseHostSystemWatch::kLeakCountdown; ++pass) {
        watch.PassProcessWatch({Sample{10, "rt", 1, 5}, Sample{11, "leaky", 0, pass}, Sample{12, "steady", 0, 7},
                                Sample{13, "rt", 1, 5}});
        if (pass == CPulseHostSystemWatch::kLeakCountdown - 1) {
            EXPECT_TRUE(watch.GetLeakingProcesses().empty());
        }
    }
    EXPECT_EQ(watch.GetRealTimeProcesses(), std::vector<std::string>{"rt"});
    ASSERT_EQ(watch.GetLeakingProcesses().size(), 1u);
    EXPECT_EQ(watch.GetLeakingProcesses()[0], std::make_pair(std::string("leaky"), 200));
    // A new maximum updates the reported count; the list keeps one entry.
    watch.PassProcessWatch({Sample{11, "leaky", 0, 250}});
    EXPECT_EQ(watch.GetLeakingProcesses()[0].second, 250);
    // Gone for a pass: a process under the same id starts afresh.
    watch.PassProcessWatch({});
    watch.PassProcessWatch({Sample{14, "other", 0, 1}});
    for (int pass = 1; pass < CPulseHostSystemWatch::kLeakCountdown; ++pass)
        watch.PassProcessWatch({Sample{14, "other", 0, pass + 1}});
    EXPECT_EQ(watch.GetLeakingProcesses().size(), 2u);
}

TEST(SystemWatch, ReadsTheProcessesOfThisMachine) {
    char arg0[] = "sleep", arg1[] = "30";
    char* argv[] = {arg0, arg1, nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
    bool found = false;
    for (int i = 0; i < 1000 && !found; ++i) {
        for (const auto& p : CPulseHostSystemWatch::ReadProcesses()) {
            EXPECT_NE(p.nPid, static_cast<int>(getpid()));
            if (p.nPid == child && p.sName == "sleep") {
                found = true;
                EXPECT_EQ(p.bRealTime, 0);
                EXPECT_GE(p.nDescriptors, 0);  // our own child: its descriptors are readable
            }
        }
        if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(found);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);

    // The tasks run and stop.
    CPulseHostSystemWatch watch;
    std::atomic<int> ticks{0}, policies{0};
    watch.Start([&] { ++policies; }, [&] { ++ticks; });
    for (int i = 0; i < 10000 && (ticks < 3 || policies < 1 || watch.GetTotalMemoryBytes() == 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(ticks.load(), 3);
    EXPECT_GE(policies.load(), 1);
    EXPECT_GT(watch.GetTotalMemoryBytes(), 0);
    watch.Stop();
}

// A pass that cannot read the process list whole (the program is out of
// descriptors: /proc itself, or a process's name, cannot be opened) changes
// nothing: the records of the processes are kept, so a process that was one
// new maximum short of the report is reported at its next one.
TEST(SystemWatch, APassWithoutDescriptorsForgetsNoRecord) {
    char arg0[] = "sleep", arg1[] = "30";
    char* argv[] = {arg0, arg1, nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
    using Sample = CPulseHostSystemWatch::ProcessSample;
    // File streams are used once, opened and refused, before the
    // descriptors run out: the undefined-behaviour sanitizer checks a
    // stream's types on their first use with a pipe of its own, which would
    // fail and be reported as a bad type.
    {
        std::string line;
        std::ifstream opened("/proc/self/comm");
        std::getline(opened, line);
        std::ifstream refused("/proc/self/no such file");
        std::getline(refused, line);
    }
    for (int spare : {0, 1}) {  // descriptors left free during the pass
        CPulseHostSystemWatch watch;
        for (int pass = 1; pass < CPulseHostSystemWatch::kLeakCountdown; ++pass)
            watch.PassProcessWatch({Sample{child, "sleep", 0, 1000 + pass}});
        {
            std::vector<int> kept;
            for (int i = 0; i < spare; ++i) kept.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
            zrtest::DescriptorExhaustion exhaustion;
            ASSERT_TRUE(exhaustion.Exhaust());
            for (int fd : kept) close(fd);
            watch.WatchProcesses();
        }
        EXPECT_TRUE(watch.GetLeakingProcesses().empty()) << spare;
        watch.PassProcessWatch({Sample{child, "sleep", 0, 5000}});
        const auto leaking = watch.GetLeakingProcesses();
        EXPECT_EQ(leaking, (std::vector<std::pair<std::string, int>>{{"sleep", 5000}})) << "spare descriptors " << spare;
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}
