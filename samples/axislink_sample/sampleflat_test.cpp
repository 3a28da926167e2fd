// The sample's steps through the flat interface against PulseHost on the
// simulated default machine. The flat controller always connects to port
// 3233, so PulseHost and the sample run in a network namespace of the test
// (its own loopback), with a private runtime folder for PulseHost's
// one-instance-per-port lock: nothing else on this computer is reached.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "samples/axislink_sample/samplelines_testhelper.h"
#include "samples/axislink_sample/sampleprogram.h"
#include "testsupport/netns.h"
#include "testsupport/pulsehostprocess.h"

namespace {

// Sets an environment variable for the lifetime of the object.
struct ScopedEnv {
    std::string name;
    std::string old;
    bool had;
    ScopedEnv(const char* n, const std::string& value) : name(n) {
        const char* v = std::getenv(n);
        had = v != nullptr;
        if (had) old = v;
        setenv(n, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

}  // namespace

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
            ScopedEnv env("XDG_RUNTIME_DIR", runtime);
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
