// The AxisPlus sample program itself (the built binary, linked against the
// shared libraries) against a fresh PulseHost copy on port 3233 on the
// default simulated machine. The sample always reaches port 3233, so
// PulseHost and the sample run in a network namespace of the test (its own
// loopback) with a private runtime folder for PulseHost's one-instance-per-
// port lock: nothing else on this computer is reached. Skipped where no
// namespace can be made.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "axisplus/testing/pulsehostmachine.h"
#include "samples/axisplus_sample/pluslines_testhelper.h"
#include "testsupport/childprocess.h"
#include "testsupport/netns.h"
#include "testsupport/pulsehostprocess.h"

extern char** environ;

namespace {

// One run of the sample binary with its standard output on a pipe.
class SampleRun {
public:
    // Its standard error (the message boxes' texts) goes to errPath; it runs
    // in folder (its engine writes its feedback file below the current
    // folder, which must not be the test's: that may be the checkout).
    SampleRun(const std::string& host, const std::string& errPath, const std::string& folder) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        std::string program = AXISPLUS_SAMPLE_BIN;
        std::string address = host;
        char* argv[] = {program.data(), address.data(), nullptr};
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        m_fd = fds[0];
    }
    ~SampleRun() {
        if (m_pid > 0) zrtest::KillChild(m_pid);
        if (m_fd >= 0) close(m_fd);
    }
    bool Started() const { return m_pid > 0; }
    // Reads until the output holds text or the pipe closed, at most ms.
    bool ReadUntil(const std::string& text, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (out.find(text) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0 || !ReadSome(static_cast<int>(left))) break;
        }
        return out.find(text) != std::string::npos;
    }
    // Reads to the end of the output and waits for the exit, together at
    // most ms; the exit code, or -1 when the bound passed (then killed).
    int Finish(int ms) {
        const auto start = std::chrono::steady_clock::now();
        ReadUntil(std::string(1, '\0'), ms);  // never printed: reads to the end
        const auto used =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        const int code = zrtest::WaitChild(m_pid, std::max(0, ms - static_cast<int>(used)));
        m_pid = -1;
        return code;
    }
    void Kill() {
        zrtest::KillChild(m_pid);
        m_pid = -1;
    }
    std::string out;

private:
    // One read of what is there; false at the end of the output or when
    // nothing came within ms.
    bool ReadSome(int ms) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return false;
        char buf[4096];
        const ssize_t got = read(m_fd, buf, sizeof buf);
        if (got <= 0) return false;
        out.append(buf, static_cast<size_t>(got));
        return true;
    }
    pid_t m_pid = -1;
    int m_fd = -1;
};

// A network namespace with a private runtime folder for the test's processes.
class SampleInNamespace : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ns.Made()) GTEST_SKIP() << "no network namespace: " << ns.WhyNot();
        char tmpl[] = "/tmp/axisplus_sample_XXXXXX";
        runtime = mkdtemp(tmpl);
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        if (old) oldRuntime = old;
        hadRuntime = old != nullptr;
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    void TearDown() override {
        ns.Run([&] { host.reset(); });
        if (runtime.empty()) return;
        if (hadRuntime)
            setenv("XDG_RUNTIME_DIR", oldRuntime.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        std::filesystem::remove_all(runtime);
    }
    // A fresh PulseHost on port 3233 inside the namespace, its simulator's
    // control socket in the runtime folder.
    bool StartHost() {
        ns.Run([&] {
            host.reset();
            host = std::make_unique<zrtest::PulseHostProcess>(
                std::vector<std::string>{"--listen_port=3233", "--sim_control=" + SimSocket()});
        });
        return host->port == 3233;
    }
    std::string SimSocket() const { return runtime + "/card.sock"; }
    // A value the simulator reports ("pos 1 0": the drive of axis 0 in
    // counts; "outword 10 1": the output word of output 0's channel); -1
    // when it gave none.
    long long Sim(const std::string& line) const {
        std::istringstream in(zrplus::SimControlLine(SimSocket(), line));
        std::string ok;
        long long v = -1;
        in >> ok >> v;
        return ok == "ok" ? v : -1;
    }
    // Starts a sample and returns it once its curve moves axis 0 (5 units
    // past where the curve starts); the drive count at the start in *start.
    std::unique_ptr<SampleRun> SampleInItsCurve(long long* start) {
        auto run = StartSample();
        if (!run->Started() || !run->ReadUntil("outputs: ", 30000)) {
            ADD_FAILURE() << "the sample did not reach its curve:\n" << run->out;
            return nullptr;
        }
        *start = Sim(kAxis0);
        if (!zrtest::WaitUntil([&] { return Sim(kAxis0) > *start + 5000; }, 20000, 2)) {
            ADD_FAILURE() << "axis 0 did not move in the curve:\n" << run->out;
            return nullptr;
        }
        return run;
    }
    static constexpr const char* kAxis0 = "pos 1 0";
    // A sample started inside the namespace.
    std::unique_ptr<SampleRun> StartSample(const std::string& address = "127.0.0.1") {
        std::unique_ptr<SampleRun> run;
        ns.Run([&] { run = std::make_unique<SampleRun>(address, ErrPath(), runtime); });
        return run;
    }
    // The samples' standard error, all runs of the test.
    std::string ErrPath() const { return runtime + "/sample_stderr.txt"; }
    std::string ErrText() const {
        std::ifstream in(ErrPath());
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    zrtest::NetNamespaceThread ns;
    std::unique_ptr<zrtest::PulseHostProcess> host;
    std::string runtime, oldRuntime;
    bool hadRuntime = false;
};

using AxisPlusSample = SampleInNamespace;

// Two runs against one PulseHost: the second finds the first one's loop
// program, registers and sync object on the controller and still passes.
TEST_F(AxisPlusSample, RunsEveryStepTwiceAgainstOneServer) {
    ASSERT_TRUE(StartHost()) << host->Log();
    for (int round = 0; round < 2; ++round) {
        auto run = StartSample();
        ASSERT_TRUE(run->Started());
        EXPECT_EQ(run->Finish(60000), 0) << "round " << round << "\n" << run->out;
        ExpectTheAxisPlusSampleLines(run->out);
    }
    EXPECT_EQ(host->Wait(0), -1) << "pulsehost ended";
}

// No server behind the port: the connection's own text after "FAILED: ",
// exit 1, within the connection bound (10 s) and a margin.
TEST_F(AxisPlusSample, AClosedPortFailsWithTheConnectionText) {
    auto run = StartSample();
    ASSERT_TRUE(run->Started());
    EXPECT_EQ(run->Finish(12000), 1) << run->out;
    const std::vector<std::string> lines = Lines(run->out);
    ASSERT_EQ(lines.size(), 2u) << run->out;
    EXPECT_EQ(lines[0], "axisplus_sample: connecting to 127.0.0.1 port 3233");
    EXPECT_EQ(lines[1].rfind("FAILED: connect: ", 0), 0u) << lines[1];
    EXPECT_GT(lines[1].size(), std::string("FAILED: connect: ").size()) << "no connection text";
    // AxisLink's text names the address it could not reach.
    EXPECT_NE(lines[1].find("127.0.0.1"), std::string::npos) << lines[1];
}

// Two samples started together: PulseHost serves one client at a time and
// each rebuild belongs to the sample that asked for it, so the second waits
// for its connection (within its bound) and passes once the first has ended.
TEST_F(AxisPlusSample, TwoSamplesStartedTogetherBothPass) {
    ASSERT_TRUE(StartHost()) << host->Log();
    auto first = StartSample();
    ASSERT_TRUE(first->Started());
    auto second = StartSample();
    ASSERT_TRUE(second->Started());
    EXPECT_EQ(first->Finish(60000), 0) << first->out;
    ExpectTheAxisPlusSampleLines(first->out);
    EXPECT_EQ(second->Finish(60000), 0) << second->out;
    ExpectTheAxisPlusSampleLines(second->out);
}

// A sample killed with SIGKILL while thread 1 waits for the sync object
// (the disconnect action armed, the loop program running): PulseHost stays
// up and the next sample passes on the controller it left.
TEST_F(AxisPlusSample, AKilledSampleLeavesPulseHostUpAndTheNextRunPasses) {
    ASSERT_TRUE(StartHost()) << host->Log();
    {
        auto killed = StartSample();
        ASSERT_TRUE(killed->Started());
        ASSERT_TRUE(killed->ReadUntil("SGO_CIRCULAR axis 1", 20000)) << killed->out;
        killed->Kill();
    }
    EXPECT_EQ(host->Wait(500), -1) << "pulsehost ended";
    auto next = StartSample();
    ASSERT_TRUE(next->Started());
    EXPECT_EQ(next->Finish(60000), 0) << next->out;
    ExpectTheAxisPlusSampleLines(next->out);
    EXPECT_EQ(host->Wait(0), -1) << "pulsehost ended";
}

// SIGKILL of the sample while its curve moves axis 0: PulseHost stays up,
// output 0 stays at the action's 0, the action's pause holds axis 0 where the
// curve had it (at most 0.25 s at the line's 100 per second plus its stop
// distance, below 5.5, past the point of the kill, where the contour would
// take it 45 further), and the next run passes on the controller the killed
// one left (its curve threads, loop program and armed action).
TEST_F(AxisPlusSample, ASampleKilledInItsCurveLeavesPulseHostServingAndOutput0Off) {
    ASSERT_TRUE(StartHost()) << host->Log();
    long long start = 0, atKill = 0, farthest = 0;
    {
        auto killed = SampleInItsCurve(&start);
        ASSERT_TRUE(killed);
        killed->Kill();
        atKill = Sim(kAxis0);
    }
    EXPECT_TRUE(zrtest::WaitUntil(
        [&] {
            const long long a = Sim(kAxis0);
            farthest = std::max(farthest, std::llabs(a - atKill));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return a >= 0 && a == Sim(kAxis0);
        },
        10000))
        << "axis 0 did not stand";
    EXPECT_LE(farthest, 30500) << "axis 0 ran on after the kill";
    EXPECT_EQ(Sim("outword 10 1") & 1, 0) << "output 0";
    EXPECT_EQ(host->Wait(0), -1) << "pulsehost ended";

    auto next = StartSample();
    ASSERT_TRUE(next->Started());
    EXPECT_EQ(next->Finish(60000), 0) << next->out;
    ExpectTheAxisPlusSampleLines(next->out);
}

// SIGKILL of PulseHost while the curve runs: the sample's wait for the
// curve ends with the lost link's text and exit 1 within 5 s, with no
// worker of the engine or of the curve editor holding up the exit.
TEST_F(AxisPlusSample, PulseHostKilledInTheCurveEndsTheSampleWithTheLostLink) {
    ASSERT_TRUE(StartHost()) << host->Log();
    long long start = 0;
    auto run = SampleInItsCurve(&start);
    ASSERT_TRUE(run);
    ::kill(host->pid, SIGKILL);
    EXPECT_EQ(run->Finish(5000), 1) << run->out;
    const std::vector<std::string> lines = Lines(run->out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("FAILED: curve: Check_Finish(2) returned 0: ", 0), 0u) << lines.back();
    // The curve editor's own message about the lost link.
    EXPECT_NE(ErrText().find("连接中断 , 正在执行 CCurve_Edit::Check_Finish"), std::string::npos) << ErrText();
}

}  // namespace
