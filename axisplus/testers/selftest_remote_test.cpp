// The remote self-test: passes in user processes of a remote-call host
// stand-in on 127.0.0.1 whose library carries a double of the general
// self-test, and the failures of its steps.
#include "axisplus/testers/selftest_remote.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "axisplus/remote/hostbinding.h"
#include "axisplus/testers/clustertester.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "standins/vireo/vireo_testhelper.h"
#include "testsupport/boxcapture.h"
#include "testsupport/childprocess.h"

namespace fs = std::filesystem;
using namespace vireotest;
using SelfTest = CZR_VovoziVuzodoverExtend_Client_Internal_Test;

namespace {

template <class F>
bool Reports(F&& call) {
    try {
        call();
    } catch (const CMy_Assert_Exception&) {
        return true;
    }
    return false;
}

// Resident size of a process in KiB (0 when it is gone).
long ResidentKiB(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

struct Pass {
    int pass, pid, result;
    long rss;
    std::vector<pid_t> children;  // the service's user processes after the pass
};
std::vector<Pass>* g_passes = nullptr;
ServiceProc* g_service = nullptr;

void OnPass(int pass, int pid, int result) {
    Pass p{pass, pid, result, ResidentKiB(pid), {}};
    // The previous pass's process ends before the reload answers; it may
    // still wait to be reaped.
    zrtest::WaitUntil([&] { return g_service->Children().size() <= 1; }, 5000);
    p.children = g_service->Children();
    g_passes->push_back(p);
}

int g_localRuns = 0;
void LocalSelfTest() { ++g_localRuns; }

// A stand-in on 127.0.0.1 that trusts the worker library, which lies in its
// root as "w/libAxisPlus.so".
class RemoteSelfTest : public ::testing::Test {
protected:
    void SetUp() override {
        svc = std::make_unique<ServiceProc>(dir.path, "127.0.0.1");
        ASSERT_TRUE(svc->Start());
        svc->Trust(WORKER_LIBRARY);
        UseClientSettings(dir.path, svc->port);
        SetVireoHostFile(W(VIREO_HOST_PATH).c_str());
        {
            SelfTest deployer;
            ASSERT_EQ(deployer.Connect(u"127.0.0.1"), 1);
            ASSERT_EQ(deployer.Deploy(W(WORKER_LIBRARY).c_str(), u"w/libAxisPlus.so"), 1);
        }
        folder = svc->root + "/w/";
        ClusterTesterSettings().strSelfTestLibrary = u"w/libAxisPlus.so";
        g_passes = &passes;
        g_service = svc.get();
        SetSelfTestPassObserver(OnPass);
    }
    void TearDown() override {
        SetSelfTestPassObserver(nullptr);
        g_passes = nullptr;
        g_service = nullptr;
        ClusterTesterSettings() = CClusterTester_Settings();
        SetVireoHostFile(nullptr);
        ::unsetenv("VIREO_SETTINGS");
    }
    std::vector<std::string> Lines(const std::string& file) const {
        std::ifstream in(folder + file);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    zrtest::BoxCapture boxes;
    TempDir dir;
    std::unique_ptr<ServiceProc> svc;
    std::string folder;
    std::vector<Pass> passes;
};

}  // namespace

// Twenty passes: each runs the self-test once in a freshly loaded library of
// a process of its own, the previous one has ended, the size stays bounded,
// and the object's end leaves no user process.
TEST_F(RemoteSelfTest, EveryPassRunsOnAFreshlyLoadedLibrary) {
    ClusterTesterSettings().nSelfTestPasses = 20;
    {
        SelfTest test;
        EXPECT_EQ(test.General_Test(), 1) << svc->Log();
        ASSERT_EQ(passes.size(), 20u);
        std::set<int> pids;
        std::vector<std::string> expected;
        for (const Pass& p : passes) {
            EXPECT_EQ(p.result, 1) << p.pass;
            EXPECT_GT(p.pid, 0);
            EXPECT_NE(p.pid, ::getpid());
            EXPECT_EQ(p.children, std::vector<pid_t>{p.pid}) << "pass " << p.pass << " left another process";
            pids.insert(p.pid);
            expected.push_back(std::to_string(p.pid));
        }
        EXPECT_EQ(pids.size(), 20u);
        EXPECT_EQ(Lines("selftest_runs.txt"), expected);  // one run per pass, in its own process
        const std::vector<std::string> loads = Lines("selftest_loads.txt");
        ASSERT_EQ(loads.size(), 21u);  // the first load and one per pass
        EXPECT_EQ(std::vector<std::string>(loads.begin() + 1, loads.end()), expected);
        const long third = passes[2].rss, last = passes.back().rss;
        ASSERT_GT(third, 0);
        EXPECT_LE(std::abs(last - third), third / 10) << third << " KiB after the third pass, " << last << " at the end";
        EXPECT_EQ(test.BeConnect(), 1);  // the connection stays with the object
    }
    EXPECT_TRUE(zrtest::WaitUntil([&] { return svc->Children().empty(); }, 10000));
}

// A pass whose self-test fails in the worker does not stop the run.
TEST_F(RemoteSelfTest, AFailingPassDoesNotStopTheRun) {
    ClusterTesterSettings().nSelfTestPasses = 4;
    std::ofstream(folder + "selftest_fail") << "once";
    SelfTest test;
    EXPECT_EQ(test.General_Test(), 1);
    ASSERT_EQ(passes.size(), 4u);
    EXPECT_EQ(passes[0].result, 0);  // the worker raised the report: no reply
    for (int k = 1; k < 4; ++k) EXPECT_EQ(passes[size_t(k)].result, 1) << k;
    EXPECT_EQ(Lines("selftest_runs.txt").size(), 3u);
    EXPECT_FALSE(fs::exists(folder + "selftest_fail"));
}

// The steps that end the run: no host answers (nothing is loaded), the
// library file is missing.
TEST_F(RemoteSelfTest, NoHostOrNoLibraryIsTheReport) {
    {
        SelfTest test;
        ClusterTesterSettings().strSelfTestLibrary = u"w/libMissing.so";
        EXPECT_TRUE(Reports([&] { test.General_Test(); }));
        EXPECT_EQ(test.GetRemotePID(), 0);
        EXPECT_TRUE(passes.empty());
    }
    ClusterTesterSettings().strSelfTestLibrary = u"w/libAxisPlus.so";
    ASSERT_EQ(svc->Terminate(), 0);
    SelfTest test;
    EXPECT_TRUE(Reports([&] { test.General_Test(); }));
    EXPECT_EQ(test.BeConnect(), 0);
    EXPECT_TRUE(test.m_strLibraryPath.IsEmpty());
    EXPECT_TRUE(passes.empty());
    EXPECT_FALSE(fs::exists(folder + "selftest_runs.txt"));
    EXPECT_FALSE(fs::exists(folder + "selftest_loads.txt"));
}

// Code 0 runs the registered self-test (here, in this process: no
// connection); none registered, or another code, is the report.
TEST(RemoteSelfTestCodes, CodeZeroRunsTheRegisteredSelfTest) {
    const GeneralSelfTestEntry before = GetGeneralSelfTest();
    SelfTest test;
    test.m_nOp = 0;
    SetGeneralSelfTest(nullptr);
    EXPECT_TRUE(Reports([&] { test.RemoteCall(); }));
    SetGeneralSelfTest(&LocalSelfTest);
    g_localRuns = 0;
    EXPECT_EQ(test.RemoteCall(), 1);
    EXPECT_EQ(g_localRuns, 1);
    test.m_nOp = 1;
    EXPECT_TRUE(Reports([&] { test.RemoteCall(); }));
    EXPECT_EQ(g_localRuns, 1);
    SetGeneralSelfTest(before);
    EXPECT_TRUE(test.GetTypeName() == CMyStringW(u"class CZR_VovoziVuzodoverExtend_Client_Internal_Test"));
}
