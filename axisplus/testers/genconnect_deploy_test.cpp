// The deployment variant of the connection step with cluster testers: two
// remote-call host stand-ins on 127.0.0.2 and 127.0.0.3, named by their
// addresses, with three and two workers.
#include "axisplus/testers/genconnect_deploy.h"
#include "axisplus/testers/testers_testhelper.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "axisplus/remote/hostbinding.h"
#include "basekit/threads/cpuinsdetect.h"
#include "standins/vireo/vireo_testhelper.h"
#include "platform/win/textconv.h"
#include "testsupport/boxcapture.h"
#include "testsupport/childprocess.h"

namespace fs = std::filesystem;
using namespace vireotest;
using namespace testerstest;

namespace {

std::mutex g_mu;
std::map<int, std::pair<int, std::string>>* g_rows = nullptr;  // worker row -> last key, text
void Observe(int phase, int row, int key, const CMyStringW& text) {
    std::lock_guard<std::mutex> lk(g_mu);
    if (g_rows && phase == 3) (*g_rows)[row] = {key, N(text)};
}

std::string Maps(int64_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// The standard lists are appended, every slot's tester gets a user process of
// its own that loaded the extension library from its own worker folder, the
// rows end finished, and the manager's end ends every user process.
TEST(ClusterTesterConnect, TwoHostsServeFiveTestersFromTheirOwnFolders) {
    int packages = 0, cores = 0, logical = 0;
    CCPUInsDetect().GetCPUNumCountInformation(packages, cores, logical);
    if (logical < 3) GTEST_SKIP() << "fewer than 3 logical processors";
    zrtest::BoxCapture boxes;
    TempDir dir;
    ServiceProc a(dir.path, "127.0.0.2");
    std::string whyNot;
    if (!StartNamed(a, whyNot)) GTEST_SKIP() << whyNot;
    ServiceProc b(dir.path, "127.0.0.3", a.port);
    ASSERT_TRUE(StartNamed(b, whyNot)) << whyNot;
    for (ServiceProc* s : {&a, &b}) {
        s->Trust(VIREOMISC_PATH);
        s->Trust(AXISPLUS_LIBRARY);
        s->Trust(AXISLINK_LIBRARY);  // beside it in the worker folders
    }
    UseClientSettings(dir.path, a.port);
    SetVireoHostFile(W(VIREO_HOST_PATH).c_str());

    // The host list file caps the two hosts at three and two workers.
    fs::create_directories(dir.path + "/gather");
    ASSERT_TRUE(SeedHostCaps(dir.path + "/gather/", {{"127.0.0.2", 3}, {"127.0.0.3", 2}}));
    std::map<int, std::pair<int, std::string>> rows;
    g_rows = &rows;
    SetGenConnectRowObserver(Observe);
    ClusterTesterSettings().gcIgnoreRule[1] = u"lab-*";

    CRemoteCall_Misc::CGenConnect_Var var;
    var.bShowState = 0;
    var.nFindHostMode = 3;
    var.gcHostName.Add(CMyStringW(u"127.0.0.2"));
    var.gcHostName.Add(CMyStringW(u"127.0.0.3"));
    var.fThreadMode = 4.0;
    var.strModuleName = u"libAxisPlus.so";
    var.strGatherDir = S(dir.path + "/gather/");
    {
        CRemoteCall_Misc_GenConnect_Manager<CCurveEdit2_ClusterTester> manager;
        CRemoteCall_Misc_GenConnect_Deploy(var, manager);

        std::vector<std::string> files;
        for (int i = 0; i < var.gcUserFile.GetSize(); ++i) files.push_back(N(var.gcUserFile[i]));
        std::vector<std::string> expected{"libAxisPlus.so", "libZR_BaseKit.so", "libZR_BaseKit.so",
                                          "libAxisLink.so", "pulsehost"};
        if (fs::exists(fs::read_symlink("/proc/self/exe").parent_path() / "libzr_ui_gtk.so")) expected.push_back("libzr_ui_gtk.so");
        EXPECT_EQ(files, expected);
        ASSERT_EQ(var.gcIgnoreRule.GetSize(), 1);
        EXPECT_EQ(N(var.gcIgnoreRule[0]), "lab-*");
        EXPECT_TRUE(var.gcUserDir.GetSize() == 0);

        ASSERT_EQ(var.gcHost.GetSize(), 2) << a.Log() << b.Log();
        ASSERT_EQ(manager.gcWorkerPtr.GetSize(), 5);
        const std::vector<int> hostOf{0, 0, 0, 1, 1}, workerOf{0, 1, 2, 0, 1};
        std::set<int64_t> pids;
        for (int s = 0; s < 5; ++s) {
            ASSERT_EQ(var.gcWorkerHost[s], hostOf[size_t(s)]);
            ASSERT_EQ(var.gcWorkerSlot[s], workerOf[size_t(s)]);
            const auto& host = var.gcHost[hostOf[size_t(s)]];
            const int w = workerOf[size_t(s)];
            CCurveEdit2_ClusterTester& t = *manager.gcWorkerPtr[s];
            EXPECT_EQ(&t, &manager.gcWorker[hostOf[size_t(s)]][w]);
            EXPECT_EQ(t.BeConnect(), 1);
            EXPECT_EQ(t.GetRemotePID(), host.gcPID[w]);
            pids.insert(host.gcPID[w]);
            ServiceProc& svc = hostOf[size_t(s)] == 0 ? a : b;
            const auto children = svc.Children();
            EXPECT_NE(std::find(children.begin(), children.end(), static_cast<pid_t>(host.gcPID[w])), children.end());
            const std::string folder = N(host.gcWorkDir[w]);
            for (const char* file : {"libAxisPlus.so", "libZR_BaseKit.so", "libAxisLink.so", "pulsehost"})
                EXPECT_TRUE(fs::exists(folder + file)) << folder << file;
            EXPECT_NE(fs::status(folder + "pulsehost").permissions() & fs::perms::owner_exec, fs::perms::none)
                << "a worker could not start the server program in " << folder;
            EXPECT_NE(Maps(host.gcPID[w]).find(fs::canonical(folder + "libAxisPlus.so").string()), std::string::npos)
                << "slot " << s << " did not load its own folder's library";
            std::lock_guard<std::mutex> lk(g_mu);
            EXPECT_EQ(rows[s], std::make_pair(-1, "*" + std::to_string(s) + " " + N(host.cEnvMsg.strComputerName) +
                                                      " 连接用户进程...完成 , PID=" + std::to_string(host.gcPID[w])));
        }
        EXPECT_EQ(pids.size(), 5u);
        EXPECT_EQ(N(var.gcHost[0].cEnvMsg.strComputerName), "127.0.0.2");
        EXPECT_EQ(N(var.gcHost[1].cEnvMsg.strComputerName), "127.0.0.3");
    }
    // Every tester and daemon disconnected: no user process is left.
    EXPECT_TRUE(zrtest::WaitUntil([&] { return a.Children().empty() && b.Children().empty(); }, 15000));
    SetGenConnectRowObserver(nullptr);
    g_rows = nullptr;
    ClusterTesterSettings() = CClusterTester_Settings();
    SetVireoHostFile(nullptr);
    ::unsetenv("VIREO_SETTINGS");
    boxes.Texts();
}

// Destroying connected testers disconnects each; unconnected testers make
// no remote call (a host library that cannot be bound would show its box).
TEST(ClusterTesterConnect, OnlyConnectedTestersDisconnectAtTheirEnd) {
    zrtest::BoxCapture boxes;
    TempDir dir;
    ServiceProc svc(dir.path, "127.0.0.1");
    ASSERT_TRUE(svc.Start());
    svc.Trust(AXISPLUS_LIBRARY);
    svc.Trust(AXISLINK_LIBRARY);  // beside it in the worker folders
    UseClientSettings(dir.path, svc.port);
    SetVireoHostFile(W(VIREO_HOST_PATH).c_str());
    {
        CMyArray<CCurveEdit2_ClusterTester> testers;
        testers.CreateArray(3);
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(testers[i].Connect(u"127.0.0.1"), 1);
            const std::u16string path = u"w" + std::u16string(1, char16_t(u'0' + i)) + u"/libAxisPlus.so";
            ASSERT_EQ(testers[i].Deploy(W(AXISPLUS_LIBRARY).c_str(), path.c_str()), 1);
            ASSERT_EQ(testers[i].Load_Library(path.c_str(), -1), 1) << svc.Log();
        }
        EXPECT_EQ(svc.Children().size(), 3u);
    }
    EXPECT_TRUE(zrtest::WaitUntil([&] { return svc.Children().empty(); }, 15000));

    SetVireoHostFile(u"/nonexistent/libVireo_x64.so");
    {
        CMyArray<CCurveEdit2_ClusterTester> unconnected;
        unconnected.CreateArray(2);
    }
    EXPECT_TRUE(boxes.Texts().empty());
    SetVireoHostFile(nullptr);
    ::unsetenv("VIREO_SETTINGS");
}
