// The sample's steps through the flat interface against PulseHost on the
// simulated default machine. The flat controller always connects to port
// 3233, so PulseHost and the sample run in a network namespace of the test
// (its own loopback), with a private runtime folder for PulseHost's
// one-instance-per-port lock: nothing else on this computer is reached.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "samples/axislink_sample/samplelines_testhelper.h"
#include "samples/axislink_sample/sampleprogram.h"
#include "samples/axisplus_sample/pluslines_testhelper.h"
#include "testsupport/childprocess.h"
#include "testsupport/netns.h"
#include "testsupport/pulsehostprocess.h"
#include "testsupport/scopedenv.h"

TEST(AxisLinkSampleFlat, RunsEveryStepOnTheSimulatedMachine) {
    zrtest::NetNamespaceThread ns;
    if (!ns.Made()) GTEST_SKIP() << "no network namespace: " << ns.WhyNot();
    char tmpl[] = "/tmp/axislink_flat_sample_XXXXXX";
    const std::string runtime = mkdtemp(tmpl);
    std::unique_ptr<zrtest::PulseHostProcess> host;
    std::ostringstream out;
    int code = -1;
    ns.Run([&] {
        {
            zrtest::ScopedEnv env("XDG_RUNTIME_DIR", runtime);
            host = std::make_unique<zrtest::PulseHostProcess>(std::vector<std::string>{"--listen_port=3233"});
        }
        if (host->port != 3233) return;
        code = axislink_sample::RunSampleFlat("127.0.0.1", out);
    });
    ASSERT_EQ(host->port, 3233) << host->Log();
    EXPECT_EQ(code, 0) << out.str();
    ExpectTheSampleLines(out.str(), 3233);
    host.reset();
    std::filesystem::remove_all(runtime);
}

// Two sample applications started together against one PulseHost: the
// server serves one at a time and the rebuild of each is its own, so the
// second waits for the first (within its connection bound) and both pass,
// each on a controller of its own.
TEST(AxisLinkSampleFlat, TwoSamplesStartedTogetherBothPass) {
    zrtest::NetNamespaceThread ns;
    if (!ns.Made()) GTEST_SKIP() << "no network namespace: " << ns.WhyNot();
    char tmpl[] = "/tmp/axislink_two_samples_XXXXXX";
    const std::string runtime = mkdtemp(tmpl);
    std::unique_ptr<zrtest::PulseHostProcess> host;
    pid_t pids[2] = {-1, -1};
    ns.Run([&] {
        {
            zrtest::ScopedEnv env("XDG_RUNTIME_DIR", runtime);
            host = std::make_unique<zrtest::PulseHostProcess>(std::vector<std::string>{"--listen_port=3233"});
        }
        if (host->port != 3233) return;
        for (int k = 0; k < 2; ++k) {
            const std::string out = runtime + "/sample" + std::to_string(k) + ".txt";
            pids[k] = zrtest::Spawn("/bin/sh", {"sh", "-c", std::string("exec ") + AXISLINK_SAMPLE_BIN +
                                                                " 127.0.0.1 >" + out + " 2>&1"});
        }
    });
    ASSERT_EQ(host->port, 3233) << host->Log();
    for (int k = 0; k < 2; ++k) {
        ASSERT_GT(pids[k], 0);
        const int code = zrtest::WaitChild(pids[k], 60000);
        std::ifstream in(runtime + "/sample" + std::to_string(k) + ".txt");
        const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(code, 0) << "sample " << k << "\n" << out;
        ExpectTheSampleLines(out, 3233);
    }
    EXPECT_EQ(host->Wait(0), -1) << "pulsehost ended";
    ns.Run([&] { host.reset(); });
    std::filesystem::remove_all(runtime);
}

// The run command itself against this build tree (no rebuild), in a network
// namespace of the test so its fixed port 3233 meets nothing else: both
// samples' lines as expected, exit 0, twice in a row, and neither a
// pulsehost nor its run folder left behind.
TEST(AxisLinkSampleFlat, TheRunScriptPrintsEveryLineAndExitsZero) {
    zrtest::NetNamespaceThread ns;
    if (!ns.Made()) GTEST_SKIP() << "no network namespace: " << ns.WhyNot();
    char tmpl[] = "/tmp/axislink_run_script_XXXXXX";
    const std::string runtime = mkdtemp(tmpl);
    for (int round = 0; round < 2; ++round) {
        std::string out;
        int status = -1;
        ns.Run([&] {
            const std::string command = "XDG_RUNTIME_DIR=" + runtime + " ZR_RUN_NO_BUILD=1 ZR_RUN_BUILD_DIR=" +
                                        ZR_BUILD_TREE + " TMPDIR=" + runtime + " " + ZR_SOURCE_TREE + "/scripts/run";
            FILE* pipe = popen(command.c_str(), "r");
            if (pipe == nullptr) return;
            char buf[4096];
            for (size_t got; (got = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, got);
            status = pclose(pipe);
        });
        ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << out;
        EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round << "\n" << out;
        // The first sample's lines, then the AxisPlus sample's.
        const size_t second = out.find("axisplus_sample: ");
        ASSERT_NE(second, std::string::npos) << out;
        ExpectTheSampleLines(out.substr(0, second), 3233);
        ExpectTheAxisPlusSampleLines(out.substr(second));
        // The run folder went with the run (the runtime folder holds only the lock).
        for (const auto& entry : std::filesystem::directory_iterator(runtime))
            EXPECT_EQ(entry.path().filename().string().rfind("pulsehost_run_", 0), std::string::npos) << entry.path();
        // No program of the run is left: nothing runs from the runtime folder.
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::error_code ec;
            const auto exe = std::filesystem::read_symlink(entry.path() / "exe", ec);
            if (!ec) {
                EXPECT_EQ(exe.string().rfind(runtime, 0), std::string::npos) << entry.path() << " " << exe;
            }
        }
    }
    std::filesystem::remove_all(runtime);
}
