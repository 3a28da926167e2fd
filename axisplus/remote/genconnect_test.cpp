// Connection generation: the host list, worker count and folder rules, the
// host list file, the local fallback, and whole runs against remote-call
// host stand-ins on 127.0.0.x.
#include "axisplus/remote/genconnect.h"

#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "axisplus/remote/hostbinding.h"
#include "axisplus/remote/remotewindow_testhelper.h"
#include "basekit/serialize/serialize_json.h"
#include "basekit/system/filetest_testhelper.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/cpuinsdetect.h"
#include "standins/vireo/vireo_testhelper.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"
#include "testsupport/assertreport.h"
#include "testsupport/boxcapture.h"
#include "testsupport/damagedcopies.h"
#include "testsupport/powercutcopies.h"

namespace fs = std::filesystem;
using namespace vireotest;
using Var = CRemoteCall_Misc::CGenConnect_Var;
using Manager = CRemoteCall_Misc_GenConnect_Manager<CRemoteCall_Misc>;

namespace {

std::string N(const CMyStringW& s) {
    return Utf16ToUtf8(std::u16string_view(s.GetBuffer() ? s.GetBuffer() : u"", s.GetLength()));
}
CMyStringW S(const std::string& s) {
    CMyStringW out;
    out.SetString(s.c_str());
    return out;
}
CMyArray<CMyStringW> L(std::initializer_list<std::string> items) {
    CMyArray<CMyStringW> out;
    for (const auto& i : items) out.Add(S(i));
    return out;
}
std::vector<std::string> V(const CMyArray<CMyStringW>& a) {
    std::vector<std::string> out;
    for (int i = 0; i < a.GetSize(); ++i) out.push_back(N(a[i]));
    return out;
}
// The text of the report the call raised; "<none>" when it returned.
template <class F>
std::string ReportOf(F&& call) {
    try {
        call();
    } catch (const CMy_Assert_Exception&) {
        return zrtest::LastReportMessage();
    }
    return "<none>";
}
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The last row of every phase's display, keyed by (phase, row).
struct Rows {
    std::map<std::pair<int, int>, std::pair<int, std::string>> last;
    std::mutex mu;
};
Rows* g_rows = nullptr;
void Observe(int phase, int row, int key, const CMyStringW& text) {
    std::lock_guard<std::mutex> lk(g_rows->mu);
    g_rows->last[{phase, row}] = {key, N(text)};
}

CRemoteCall_Misc::tEnvMsg Env(const std::string& name, const std::string& server, const std::string& work, int cores) {
    CRemoteCall_Misc::tEnvMsg e;
    e.strComputerName = S(name);
    e.strServerDir = S(server);
    e.strWorkDir = S(work);
    e.processorPackageCount = 1;
    e.processorCoreCount = cores;
    e.logicalProcessorCount = 2 * cores;
    return e;
}

class GenConnect : public ::testing::Test {
protected:
    void SetUp() override {
        g_rows = &rows;
        SetGenConnectRowObserver(Observe);
        var.bShowState = 0;
        var.strGatherDir = S(dir.path + "/gather/");
        fs::create_directories(dir.path + "/gather");
    }
    void TearDown() override {
        boxes.Texts();  // no box of this test is left for the next one
        SetGenConnectRowObserver(nullptr);
        g_rows = nullptr;
        SetVireoHostFile(nullptr);
        ::unsetenv("VIREO_SETTINGS");
    }
    // The host library, pointed at port with the enumeration targets.
    void UseHosts(int port, const std::vector<std::string>& targets = {}) {
        UseClientSettings(dir.path, port, targets);
        SetVireoHostFile(W(VIREO_HOST_PATH).c_str());
    }
    std::pair<int, std::string> Row(int phase, int row) {
        std::lock_guard<std::mutex> lk(rows.mu);
        return rows.last[{phase, row}];
    }

    zrtest::BoxCapture boxes;
    TempDir dir;
    Rows rows;
    Var var;
};

}  // namespace

// The worker count of each mode, for a prepared host and for the local
// fallback; other modes are the report.
TEST(GenConnectRules, WorkerCountsFollowTheMode) {
    const CRemoteCall_Misc::tEnvMsg env = Env("pc", "/s/", "/s/", 6);
    struct Case {
        double mode;
        int prepared, local;
    } cases[] = {{0, 0, 1}, {1, 1, 1}, {2, 1, 1}, {3, 6, 6}, {4, 12, 12}};
    for (const auto& c : cases) {
        EXPECT_EQ(GenConnect_ThreadCount(c.mode, env, 0), c.prepared) << c.mode;
        EXPECT_EQ(GenConnect_ThreadCount(c.mode, env, 1), c.local) << c.mode;
    }
    for (double mode : {5.0, 2.5, -1.0})
        for (int local : {0, 1})
            EXPECT_NE(ReportOf([&] { GenConnect_ThreadCount(mode, env, local); }), "<none>") << mode;
    EXPECT_EQ(N(GenConnect_SlotFolder(u"/r/VireoWorker/", 3)), "/r/VireoWorker/Thread 3/");
}

// Patterns are tried in order, case folded, against the whole text.
TEST(GenConnectRules, TheFirstMatchingPatternLeavesAHostOut) {
    Var var;
    var.gcIgnoreRule = L({"lab-?", "127.0.0.*", "[^a-c]*"});
    struct Case {
        const char* text;
        const char* pattern;
    } cases[] = {{"LAB-1", "lab-?"}, {"127.0.0.3", "127.0.0.*"}, {"zeta", "[^a-c]*"}, {"alpha", nullptr},
                 {"lab-12", "[^a-c]*"}, {"b", nullptr}};
    for (const auto& c : cases) {
        CMyStringW pattern;
        const int hit = GenConnect_IgnoredBy(var, S(c.text), pattern);
        EXPECT_EQ(hit, c.pattern ? 1 : 0) << c.text;
        if (c.pattern) {
            EXPECT_EQ(N(pattern), c.pattern) << c.text;
        }
    }
}

// Modes 0 and 1 need no enumeration; 2 and 3 add what the host library
// reaches (the stand-in answers computer names).
TEST_F(GenConnect, HostListsFollowTheMode) {
    var.gcHostName = L({"127.0.0.2"});
    var.nFindHostMode = 0;
    EXPECT_TRUE(V(GenConnect_HostList(var)).empty());
    var.nFindHostMode = 1;
    EXPECT_EQ(V(GenConnect_HostList(var)), (std::vector<std::string>{"127.0.0.1", "127.0.0.2"}));

    ServiceProc svc(dir.path, "127.0.0.1");
    ASSERT_TRUE(svc.Start());
    UseHosts(svc.port, {"127.0.0.1"});
    const std::vector<std::string> names = V(CRemoteCall_Connector::EmumTargetName());
    ASSERT_EQ(names.size(), 1u);
    var.nFindHostMode = 2;
    EXPECT_EQ(V(GenConnect_HostList(var)), (std::vector<std::string>{"127.0.0.1", "127.0.0.2", names[0]}));
    var.nFindHostMode = 3;
    EXPECT_EQ(V(GenConnect_HostList(var)), (std::vector<std::string>{"127.0.0.2", names[0]}));
    var.nFindHostMode = 7;
    EXPECT_EQ(GenConnect_HostList(var).GetSize(), 3);
}

// Config.json: new hosts are appended with their core counts and reported;
// a moved program folder refreshes its entry; an edited work folder holds
// while the server folder matches; only the first entry of a name matches;
// the same PC reached twice in one run gets one entry.
TEST_F(GenConnect, TheHostListFileKeepsWhatUsersEdited) {
    const std::string path = dir.path + "/gather/Config.json";
    {
        CGenConnect_HostList seed;
        seed.Load(S(path));
        CMyArray<CRemoteCall_Misc::CGenConnect_HostMsg> hosts;
        hosts.SetArraySize(3);
        hosts[0].cEnvMsg = Env("moved", "/old/", "/old/", 4);
        hosts[1].cEnvMsg = Env("edited", "/srv/", "/srv/", 4);
        hosts[2].cEnvMsg = Env("twice", "/t/", "/t/", 4);
        CMyArray<int> all;
        for (int i = 0; i < 3; ++i) all.Add(1);
        EXPECT_EQ(seed.Append(hosts, all).GetSize(), 3);
        CRemoteCall_Misc::tConfig::tEnvMsg second;
        static_cast<CRemoteCall_Misc::tEnvMsg&>(second) = Env("twice", "/t/", "/second/", 4);
        second.nMaxThread = 9;
        seed.Record().gcMsg.Add(second);
        seed.Record().gcMsg[1].strWorkDir = u"/edited-work/";
        seed.Record().gcMsg[1].nMaxThread = 2;
        seed.Record().gcMsg[2].nMaxThread = 3;
        ASSERT_EQ(seed.Save(), 1);
    }
    CGenConnect_HostList list;
    list.Load(S(path));
    ASSERT_EQ(list.Record().gcMsg.GetSize(), 4);
    EXPECT_EQ(list.Changed(), 0);

    CRemoteCall_Misc::tEnvMsg edited = Env("edited", "/srv/", "/srv/", 8);
    int count = 8;
    EXPECT_EQ(list.Match(edited, count), 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(N(edited.strWorkDir), "/edited-work/");
    EXPECT_EQ(list.Changed(), 0);

    CRemoteCall_Misc::tEnvMsg twice = Env("twice", "/t/", "/t/", 8);
    count = 8;
    EXPECT_EQ(list.Match(twice, count), 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(N(twice.strWorkDir), "/t/");

    CRemoteCall_Misc::tEnvMsg moved = Env("moved", "/new/", "/new/", 4);
    count = 4;
    EXPECT_EQ(list.Match(moved, count), 1);
    EXPECT_EQ(list.Changed(), 1);
    EXPECT_EQ(N(list.Record().gcMsg[0].strWorkDir), "/new/");

    CRemoteCall_Misc::tEnvMsg fresh = Env("fresh", "/f/", "/f/", 6);
    count = 6;
    EXPECT_EQ(list.Match(fresh, count), 0);
    EXPECT_EQ(count, 6);

    CMyArray<CRemoteCall_Misc::CGenConnect_HostMsg> hosts;
    hosts.SetArraySize(4);
    hosts[0].cEnvMsg = fresh;
    hosts[1].cEnvMsg = Env("other", "/o/", "/o/", 5);
    hosts[2].cEnvMsg = fresh;  // the same PC through a second entry of the host list
    hosts[3].cEnvMsg = Env("", "", "", 0);  // never reached
    CMyArray<int> isNew;
    for (int i = 0; i < 4; ++i) isNew.Add(1);
    const CMyArray<CMyStringW> added = list.Append(hosts, isNew);
    EXPECT_EQ(V(added), (std::vector<std::string>{"fresh", "other"}));
    EXPECT_EQ(N(list.ReportText(added, var.strGatherDir)),
              "fresh\nother\n\n新增以上主机配置 .\n保存到文件 " + dir.path + "/gather/Config.json");
    ASSERT_EQ(list.Save(), 1);

    CGenConnect_HostList back;
    back.Load(S(path));
    ASSERT_EQ(back.Record().gcMsg.GetSize(), 6);
    EXPECT_EQ(N(back.Record().gcMsg[0].strServerDir), "/new/");
    EXPECT_EQ(N(back.Record().gcMsg[1].strWorkDir), "/edited-work/");
    EXPECT_EQ(N(back.Record().gcMsg[3].strWorkDir), "/second/");
    EXPECT_EQ(back.Record().gcMsg[4].nMaxThread, 6);
    EXPECT_EQ(back.Record().gcMsg[5].nMaxThread, 5);

    // A failed save (the file's place is a folder) is told apart.
    fs::create_directories(dir.path + "/blocked/Config.json");
    CGenConnect_HostList lost;
    lost.Load(S(dir.path + "/blocked/Config.json"));
    lost.Append(hosts, isNew);
    EXPECT_EQ(lost.Save(), 0);
    EXPECT_TRUE(fs::is_directory(dir.path + "/blocked/Config.json"));
}

// Every truncation of a saved host list, a byte changed at every offset,
// seeded multi-byte changes and absurd thread limits: a file the serializer
// does not read whole leaves the list empty, one it reads gives entries that
// match, append and save without the report, and no load changes the file.
TEST_F(GenConnect, ADamagedHostListIsEmptyOrLoadedWhole) {
    const std::string path = dir.path + "/gather/Config.json";
    std::string good;
    {
        CGenConnect_HostList seed;
        seed.Load(S(path));
        CMyArray<CRemoteCall_Misc::CGenConnect_HostMsg> hosts;
        hosts.SetArraySize(2);
        hosts[0].cEnvMsg = Env("pc", "/srv/", "/work/", 4);
        hosts[1].cEnvMsg = Env("other", "/o/", "/o/", 2);
        CMyArray<int> all;
        all.Add(1);
        all.Add(1);
        seed.Append(hosts, all);
        ASSERT_EQ(seed.Save(), 1);
        good = ReadFile(path);
    }
    int loaded = 0, refused = 0;
    auto one = [&](const std::string& bytes) {
        { std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes; }
        CRemoteCall_Misc::tConfig whole;
        CStructSerializeMethod_Json json;
        const int read = json.DeSerializeFromFile(whole, S(path).GetBuffer());
        CGenConnect_HostList list;
        try {
            list.Load(S(path));
            ASSERT_EQ(ReadFile(path), bytes);
            if (read != 1) {
                ++refused;
                ASSERT_EQ(list.Record().gcMsg.GetSize(), 0);
                return;
            }
            ++loaded;
            ASSERT_EQ(list.Record().gcMsg.GetSize(), whole.gcMsg.GetSize());
            for (const char* name : {"pc", "other"}) {
                CRemoteCall_Misc::tEnvMsg env = Env(name, "/moved/", "/moved/", 4);
                int count = 4;
                list.Match(env, count);
                ASSERT_LE(count, 4);
            }
            CMyArray<CRemoteCall_Misc::CGenConnect_HostMsg> hosts;
            hosts.SetArraySize(1);
            hosts[0].cEnvMsg = Env("new", "/n/", "/n/", 3);
            CMyArray<int> isNew;
            isNew.Add(1);
            list.Append(hosts, isNew);
            ASSERT_EQ(list.Save(), 1);
        } catch (const CMy_Assert_Exception&) {
            FAIL() << "report: " << zrtest::LastReportMessage();
        }
    };
    zrtest::ForEachDamagedCopy(good, 17, -1, 500, one);
    // The absurd limits go into the file's UTF-8 form.
    good = "\xEF\xBB\xBF" + Utf16ToUtf8(filetest::Utf16LeText(good));
    const std::string key = "\"*最大使用线程\":";
    const size_t at = good.find(key);
    ASSERT_NE(at, std::string::npos);
    size_t to = at + key.size();
    while (to < good.size() && (good[to] == ' ' || isdigit(static_cast<unsigned char>(good[to])))) ++to;
    for (const char* v : {"-1", "0", "2147483647", "-2147483648", "99999999999", "1e308", "nan"})
        one(good.substr(0, at + key.size()) + v + good.substr(to));
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

// A host list left by a power cut (empty, zeros, its tail lost) reads as an
// empty list; the run's save must not put the hosts of this run in place of
// the entries the file held (their thread limits and work folders).
TEST_F(GenConnect, AHostListLeftByAPowerCutIsNotSavedOver) {
    const std::string path = dir.path + "/gather/Config.json";
    CMyArray<CRemoteCall_Misc::CGenConnect_HostMsg> hosts;
    CMyArray<int> all;
    {
        CGenConnect_HostList seed;
        seed.Load(S(path));
        hosts.SetArraySize(40);  // a file of more than one 4096-byte block
        for (int i = 0; i < hosts.GetSize(); ++i) {
            hosts[i].cEnvMsg = Env("pc" + std::to_string(i), "/srv/", "/work/", 4);
            all.Add(1);
        }
        seed.Append(hosts, all);
        ASSERT_EQ(seed.Save(), 1);
    }
    const std::string good = ReadFile(path);
    ASSERT_GT(good.size(), 4096u);
    CMyArray<CRemoteCall_Misc::CGenConnect_HostMsg> fresh;
    fresh.SetArraySize(1);
    fresh[0].cEnvMsg = Env("fresh", "/f/", "/f/", 2);
    CMyArray<int> isNew;
    isNew.Add(1);
    for (const zrtest::PowerCutCopy& copy : zrtest::PowerCutCopies(good)) {
        SCOPED_TRACE(copy.shape);
        { std::ofstream(path, std::ios::binary | std::ios::trunc) << copy.bytes; }
        CGenConnect_HostList list;
        list.Load(S(path));
        EXPECT_EQ(list.Record().gcMsg.GetSize(), 0);
        EXPECT_EQ(V(list.Append(fresh, isNew)), std::vector<std::string>{"fresh"});
        EXPECT_EQ(list.Save(), 0);
        EXPECT_TRUE(ReadFile(path) == copy.bytes);
    }
    // A missing file is a new list, and saved.
    fs::remove(path);
    CGenConnect_HostList created;
    created.Load(S(path));
    created.Append(fresh, isNew);
    EXPECT_EQ(created.Save(), 1);
    EXPECT_TRUE(fs::exists(path));
}

// Preparations of one PC match its entry from several threads at once: the
// entry is refreshed once and every caller sees a consistent entry.
TEST_F(GenConnect, ParallelMatchesOfOnePcShareOneEntry) {
    CGenConnect_HostList list;
    list.Load(S(dir.path + "/gather/Config.json"));
    CMyArray<CRemoteCall_Misc::CGenConnect_HostMsg> hosts;
    hosts.SetArraySize(1);
    hosts[0].cEnvMsg = Env("pc", "/a/", "/a/", 4);
    CMyArray<int> isNew;
    isNew.Add(1);
    list.Append(hosts, isNew);
    std::vector<std::thread> threads;
    std::vector<std::string> seen(8);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 200; ++k) {
                const std::string folder = "/f" + std::to_string(t % 2) + "/";
                CRemoteCall_Misc::tEnvMsg env = Env("pc", folder, folder, 4);
                int count = 4;
                list.Match(env, count);
                seen[size_t(t)] = N(env.strWorkDir);
            }
        });
    for (auto& th : threads) th.join();
    ASSERT_EQ(list.Record().gcMsg.GetSize(), 1);
    const std::string server = N(list.Record().gcMsg[0].strServerDir);
    EXPECT_EQ(N(list.Record().gcMsg[0].strWorkDir), server);
    for (const auto& s : seen) EXPECT_TRUE(s == "/f0/" || s == "/f1/") << s;
}

// Without hosts: one pseudo-host of this PC and local workers, silently for
// mode 0; announced when every listed host was left out; a manager used
// again holds exactly the new run's workers.
TEST_F(GenConnect, TheLocalCaseStandsInForMissingHosts) {
    Manager manager;
    var.nFindHostMode = 0;
    var.fThreadMode = 0;
    CRemoteCall_Misc_GenConnect(var, manager);
    EXPECT_TRUE(boxes.Texts().empty());
    ASSERT_EQ(var.gcHost.GetSize(), 1);
    EXPECT_EQ(var.gcHost[0].cEnvMsg.nProcessID, ::getpid());
    EXPECT_EQ(var.gcHost[0].nThreadCount, 1);
    ASSERT_EQ(manager.gcWorkerPtr.GetSize(), 1);
    EXPECT_EQ(manager.gcWorkerPtr[0], &manager.gcWorker[0][0]);
    EXPECT_EQ(manager.gcDaemon.GetSize(), 0);
    EXPECT_EQ(N(var.strWorkerDir), "VireoWorker/");
    EXPECT_EQ(N(var.strModuleName), "axisplus_remote_test");
    EXPECT_FALSE(fs::exists(dir.path + "/gather/Config.json"));
    // A local worker runs its requests here.
    CRemoteCall_Misc::tEnvMsg env;
    ASSERT_EQ(manager.gcWorkerPtr[0]->GetRemoteEnvMsg(env), 1);
    EXPECT_EQ(env.nProcessID, ::getpid());

    // Every host left out by its address before any connection.
    UseHosts(1);
    var.nFindHostMode = 1;
    var.gcHostName = L({"127.0.0.2"});
    var.gcIgnoreRule = L({"127.0.0.*"});
    var.fThreadMode = 2;
    CRemoteCall_Misc_GenConnect(var, manager);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{u"没有可用的服务 , 继续将使用本进程的对象 ."});
    EXPECT_EQ(Row(1, 0), std::make_pair(-1, std::string("*127.0.0.1 由于 IP 规则忽略:\"127.0.0.*\"")));
    EXPECT_EQ(Row(1, 1), std::make_pair(-1, std::string("*127.0.0.2 由于 IP 规则忽略:\"127.0.0.*\"")));
    int packages = 0, cores = 0, logical = 0;
    CCPUInsDetect().GetCPUNumCountInformation(packages, cores, logical);
    ASSERT_EQ(var.gcHost.GetSize(), 1);
    EXPECT_EQ(var.gcHost[0].nThreadCount, packages);
    ASSERT_EQ(manager.gcWorkerPtr.GetSize(), packages);
    ASSERT_EQ(var.gcWorkerHost.GetSize(), packages);
    for (int k = 0; k < packages; ++k) {
        EXPECT_EQ(manager.gcWorkerPtr[k], &manager.gcWorker[0][k]);
        EXPECT_EQ(var.gcWorkerSlot[k], k);
    }
    EXPECT_FALSE(fs::exists(dir.path + "/gather/Config.json"));

    // The earlier run's pseudo-host is not taken for a host of this run.
    var.fThreadMode = 5;
    EXPECT_NE(ReportOf([&] { CRemoteCall_Misc_GenConnect(var, manager); }), "<none>");
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{u"没有可用的服务 , 继续将使用本进程的对象 ."});
}

// A host that refuses the connection keeps its row and key and drops out.
TEST_F(GenConnect, ARefusingHostDropsOutWithItsRow) {
    UseHosts(1);  // nothing listens on port 1
    Manager manager;
    var.nFindHostMode = 1;
    var.fThreadMode = 1;
    CRemoteCall_Misc_GenConnect(var, manager);
    EXPECT_EQ(Row(1, 0), std::make_pair(0, std::string("127.0.0.1 连接服务进程... 失败 .")));
    EXPECT_EQ(manager.gcDaemon.GetSize(), 0);
    ASSERT_EQ(var.gcHost.GetSize(), 1);
    EXPECT_EQ(var.gcHost[0].cEnvMsg.nProcessID, ::getpid());
}

namespace {
// A request type whose handler this library does not register.
class CUnregisteredWorker : public CVireo::CVireoBase<CUnregisteredWorker, CBuffer&>, public CRemoteCall_Connector {
public:
    void OnInvoke(CBuffer&) override {}
    void RemoteCall_OnAttach() override {}
    int RemoteCall_Client() override { return 1; }
    void RemoteCall_OnDeAttach() override {}
};
}  // namespace
ZR_DECLARE_CLASS_TEXT("class CUnregisteredWorker", CUnregisteredWorker)

TEST_F(GenConnect, AnUnregisteredTypeIsReportedBeforeAnythingConnects) {
    CRemoteCall_Misc_GenConnect_Manager<CUnregisteredWorker> manager;
    var.nFindHostMode = 0;
    EXPECT_NE(ReportOf([&] { CRemoteCall_Misc_GenConnect(var, manager); }), "<none>");
    EXPECT_EQ(var.gcHost.GetSize(), 0);
    EXPECT_EQ(manager.gcWorkerPtr.GetSize(), 0);
}

namespace {

// One remote-call host stand-in on 127.0.0.1 that trusts the host programs
// and the worker library (the target library of the remote tests).
class GenConnectHost : public GenConnect {
protected:
    void SetUp() override {
        GenConnect::SetUp();
        svc = std::make_unique<ServiceProc>(dir.path, "127.0.0.1");
        ASSERT_TRUE(svc->Start());
        svc->Trust(VIREOMISC_PATH);
        svc->Trust(REMOTE_TARGET_PATH);
        UseHosts(svc->port, {"127.0.0.1"});
        var.nFindHostMode = 1;
        var.strModuleName = u"libremote_target.so";
        var.gcUserFile = L({REMOTE_TARGET_PATH});
        var.gcUserFileDst = L({"libremote_target.so"});
        char name[256] = {};
        ::gethostname(name, sizeof(name) - 1);
        computer = name;
        root = fs::canonical(svc->root).string();
    }
    std::unique_ptr<ServiceProc> svc;
    std::string computer, root;
};

}  // namespace

// One host with fThreadMode 3 capped at 2 by Config.json: the host programs
// in "VireoWorker/", two slot folders with the programs, the user file and
// the user folder's content, the logs gathered, the daemon connected, and
// one worker process per slot running in its slot's folder.
TEST_F(GenConnectHost, APreparedHostServesOneWorkerProcessPerSlot) {
    {
        CGenConnect_HostList seed;
        seed.Load(S(dir.path + "/gather/Config.json"));
        CMyArray<CRemoteCall_Misc::CGenConnect_HostMsg> hosts;
        hosts.SetArraySize(1);
        hosts[0].cEnvMsg = Env(computer, "/elsewhere/", "/elsewhere/", 64);
        CMyArray<int> isNew;
        isNew.Add(1);
        seed.Append(hosts, isNew);
        seed.Record().gcMsg[0].nMaxThread = 2;
        ASSERT_EQ(seed.Save(), 1);
    }
    const std::string near = dir.path + "/near";
    fs::create_directories(near + "/data");
    fs::create_directories(near + "/tree/sub");
    std::ofstream(near + "/data/p.txt") << "user file";
    std::ofstream(near + "/tree/sub/q.txt") << "user folder";
    std::ofstream(root + "/trace.log") << "host log";
    var.gcUserFile.Add(S(near + "/data/p.txt"));
    var.gcUserFileDst.Add(S("p.txt"));
    var.gcUserDir = L({near + "/tree/"});
    var.gcUserDirDst = L({"\\"});
    var.fThreadMode = 3;
    var.bShowState = 1;  // the phases' displays, headless

    int packages = 0, cores = 0, logical = 0;
    CCPUInsDetect().GetCPUNumCountInformation(packages, cores, logical);
    const int slots = std::min(cores, 2);
    {
        Manager manager;
        CRemoteCall_Misc_GenConnect(var, manager);
        EXPECT_TRUE(boxes.Texts().empty());
        ASSERT_EQ(var.gcHost.GetSize(), 1) << svc->Log();
        const auto& host = var.gcHost[0];
        ASSERT_EQ(host.nThreadCount, slots);
        const std::string worker = root + "/VireoWorker/";
        for (const char* f : {"Vireo_x64", "libVireo_x64.so", "libVireoMisc_x64.so"})
            EXPECT_TRUE(fs::exists(worker + f)) << f;
        for (int s = 0; s < slots; ++s) {
            const std::string folder = worker + "Thread " + std::to_string(s) + "/";
            EXPECT_EQ(N(host.gcWorkDir[s]), folder);
            for (const char* f : {"Vireo_x64", "libVireo_x64.so", "libremote_target.so"})
                EXPECT_TRUE(fs::exists(folder + f)) << folder << f;
            EXPECT_EQ(ReadFile(folder + "p.txt"), "user file");
            EXPECT_EQ(ReadFile(folder + "sub/q.txt"), "user folder");
        }
        EXPECT_EQ(ReadFile(dir.path + "/gather/Server/" + computer + "/trace.log"), "host log");

        ASSERT_EQ(manager.gcDaemon.GetSize(), 1);
        EXPECT_EQ(host.cEnvMsg.nProcessID, manager.gcDaemon[0].GetRemotePID());
        EXPECT_EQ(Row(2, 0).first, -1);
        EXPECT_EQ(Row(1, 0), std::make_pair(-1, "*127.0.0.1->" + computer + " 部署目录完成 , 准备连接 ."));

        ASSERT_EQ(manager.gcWorkerPtr.GetSize(), slots);
        ASSERT_EQ(host.gcPID.GetSize(), slots);
        for (int k = 0; k < slots; ++k) {
            EXPECT_EQ(var.gcWorkerHost[k], 0);
            EXPECT_EQ(var.gcWorkerSlot[k], k);
            CRemoteCall_Misc::tEnvMsg env;
            ASSERT_EQ(manager.gcWorkerPtr[k]->GetRemoteEnvMsg(env), 1);
            EXPECT_EQ(env.nProcessID, host.gcPID[k]);
            EXPECT_NE(env.nProcessID, host.cEnvMsg.nProcessID);
            EXPECT_EQ(N(env.strServerDir), N(host.gcWorkDir[k]));
            EXPECT_EQ(Row(3, k), std::make_pair(-1, "*" + std::to_string(k) + " " + computer +
                                                        " 连接用户进程...完成 , PID=" + std::to_string(host.gcPID[k])));
        }
        if (slots == 2) {
            EXPECT_NE(host.gcPID[0], host.gcPID[1]);
        }
    }
    // The entry kept its cap and took the host's folders; nothing was appended.
    CGenConnect_HostList back;
    back.Load(S(dir.path + "/gather/Config.json"));
    ASSERT_EQ(back.Record().gcMsg.GetSize(), 1);
    EXPECT_EQ(back.Record().gcMsg[0].nMaxThread, 2);
    EXPECT_EQ(N(back.Record().gcMsg[0].strServerDir), root + "/VireoWorker/");
}

// "127.0.0.1" and the PC's enumerated name reach the same PC: both entries
// are prepared at once into the same folders and both serve workers, and
// Config.json holds one entry for the PC.
TEST_F(GenConnectHost, OnePcListedTwiceIsPreparedTwiceAndRecordedOnce) {
    var.nFindHostMode = 3;
    var.gcHostName = L({"127.0.0.1"});
    var.fThreadMode = 1;
    Manager manager;
    CRemoteCall_Misc_GenConnect(var, manager);
    ASSERT_EQ(var.gcHost.GetSize(), 2) << svc->Log();
    EXPECT_EQ(N(var.gcHost[0].strHost), "127.0.0.1");
    EXPECT_EQ(N(var.gcHost[1].strHost), computer);
    EXPECT_EQ(manager.gcDaemon.GetSize(), 2);
    ASSERT_EQ(manager.gcWorkerPtr.GetSize(), 2);
    EXPECT_EQ(var.gcWorkerHost[1], 1);
    EXPECT_EQ(N(var.gcHost[0].gcWorkDir[0]), N(var.gcHost[1].gcWorkDir[0]));
    for (int k = 0; k < 2; ++k) {
        CRemoteCall_Misc::tEnvMsg env;
        ASSERT_EQ(manager.gcWorkerPtr[k]->GetRemoteEnvMsg(env), 1);
        EXPECT_EQ(env.nProcessID, var.gcHost[k].gcPID[0]);
    }
    const std::vector<std::u16string> shown = boxes.Texts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(Utf16ToUtf8(shown[0]), computer + "\n\n新增以上主机配置 .\n保存到文件 " + dir.path + "/gather/Config.json");
    CGenConnect_HostList back;
    back.Load(S(dir.path + "/gather/Config.json"));
    ASSERT_EQ(back.Record().gcMsg.GetSize(), 1);
    EXPECT_EQ(N(back.Record().gcMsg[0].strComputerName), computer);
    EXPECT_EQ(back.Record().gcMsg[0].nMaxThread, var.gcHost[0].cEnvMsg.processorCoreCount);

    // A second run on the same manager holds exactly that run's workers.
    var.nFindHostMode = 1;
    var.gcHostName = L({});
    CRemoteCall_Misc_GenConnect(var, manager);
    ASSERT_EQ(var.gcHost.GetSize(), 1);
    ASSERT_EQ(manager.gcWorkerPtr.GetSize(), 1);
    EXPECT_EQ(manager.gcWorkerPtr[0], &manager.gcWorker[0][0]);
    EXPECT_EQ(var.gcWorkerHost.GetSize(), 1);
    CRemoteCall_Misc::tEnvMsg env;
    ASSERT_EQ(manager.gcWorkerPtr[0]->GetRemoteEnvMsg(env), 1);
    EXPECT_EQ(env.nProcessID, var.gcHost[0].gcPID[0]);
}

namespace {
// Waits (bounded) until done() holds.
template <class F>
bool WaitFor(F&& done) {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > bound) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
}  // namespace

// The watcher, with a daemon that executes here and workers 0 and 2 whose
// process is this one: one box per host and pass naming both workers; after
// OK the window is closed and later passes find nothing; after Cancel later
// windows are closed without a box. Destroying the manager ends it.
TEST_F(GenConnect, TheWatcherAsksOnceAndClosesPopUps) {
    char name[256] = {};
    ::gethostname(name, sizeof(name) - 1);
    std::vector<MessageBoxRecord> shown;
    auto takeBoxes = [&] {
        for (auto& b : TakeCapturedMessageBoxes()) shown.push_back(b);
    };
    auto manager = std::make_unique<Manager>();
    manager->gcDaemon.CreateArray(1);
    manager->gcWorker.CreateArray(1);
    manager->gcWorker[0].CreateArray(3);
    manager->gcWorker[0][0].m_nRemotePID = static_cast<int>(::getpid());
    manager->gcWorker[0][2].m_nRemotePID = static_cast<int>(::getpid());

    PushMessageBoxAnswer(IDOK);
    auto first = std::make_unique<remotetest::WindowThread>(0);
    manager->StartWatch();
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(first->top); }));
    takeBoxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(Utf16ToUtf8(shown[0].text), std::string(name) +
                                              "\n发现 2 个弹出窗口, 按确定发送关闭消息\n窗口所属线程 : 0,2,"
                                              "\n\n按取消将在后续弹窗自动发送消息 .");
    EXPECT_EQ(shown[0].type & 0xF, MB_OKCANCEL);
    first.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    takeBoxes();
    EXPECT_EQ(shown.size(), 1u);

    PushMessageBoxAnswer(IDCANCEL);
    auto second = std::make_unique<remotetest::WindowThread>(0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(second->top); }));
    auto third = std::make_unique<remotetest::WindowThread>(0);
    ASSERT_TRUE(WaitFor([&] { return !IsWindow(third->top); }));
    takeBoxes();
    EXPECT_EQ(shown.size(), 2u);

    manager.reset();
    auto fourth = std::make_unique<remotetest::WindowThread>(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(IsWindow(fourth->top));
}

// A worker count of 0 leaves the prepared host out (its entry is still
// recorded) and the local case follows with its box.
TEST_F(GenConnectHost, AHostWithoutWorkersIsLeftOut) {
    var.fThreadMode = 0;
    Manager manager;
    CRemoteCall_Misc_GenConnect(var, manager);
    EXPECT_EQ(Row(1, 0), std::make_pair(-1, "*127.0.0.1->" + computer + " 由于指定可用线程忽略"));
    const std::vector<std::u16string> shown = boxes.Texts();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(Utf16ToUtf8(shown[0]).rfind(computer + "\n\n新增以上主机配置 .", 0), 0u);
    EXPECT_EQ(shown[1], u"没有可用的服务 , 继续将使用本进程的对象 .");
    EXPECT_EQ(manager.gcDaemon.GetSize(), 0);
    ASSERT_EQ(var.gcHost.GetSize(), 1);
    EXPECT_EQ(var.gcHost[0].cEnvMsg.nProcessID, ::getpid());
    EXPECT_EQ(manager.gcWorkerPtr.GetSize(), 1);
}

// A required step that fails inside a body of a parallel loop: a worker
// library the service cannot load (phase 3: the step's row text and
// "失败") and a user file it refuses to write outside its root (phase 1: the
// refusal's own text). The run ends with the report raised to its caller,
// with that text; the process goes on.
TEST_F(GenConnectHost, AFailedStepInALoopBodyReachesTheCallerAsItsReport) {
    struct Case {
        const char* what;
        std::function<void(Var&)> change;
        std::string step;
    } cases[] = {
        {"missing worker library", [](Var& v) { v.strModuleName = u"libnot_there.so"; }, "libnot_there.so 失败"},
        {"user file outside the root", [](Var& v) { v.gcUserFileDst = L({"/proc/zr_refused.so"}); },
         "路径不在允许的目录内 : /proc/zr_refused.so"},
    };
    var.fThreadMode = 1;
    for (const Case& c : cases) {
        Var run = var;
        c.change(run);
        Manager manager;
        const std::string report = ReportOf([&] { CRemoteCall_Misc_GenConnect(run, manager); });
        EXPECT_NE(report.find(c.step), std::string::npos) << c.what << ": " << report;
        boxes.Texts();
    }
}

// A service that updates itself drops the connection and comes back on the
// same port: the preparation waits, reconnects and goes on.
TEST_F(GenConnectHost, AnUpdatingServiceIsWaitedForAndPrepared) {
    svc.reset();
    svc = std::make_unique<ServiceProc>(dir.path + "/u", "127.0.0.1");
    ASSERT_TRUE(svc->Start({"--test-update-restart"}));
    svc->Trust(VIREOMISC_PATH);
    svc->Trust(REMOTE_TARGET_PATH);
    UseHosts(svc->port, {"127.0.0.1"});
    root = fs::canonical(svc->root).string();
    var.fThreadMode = 1;
    Manager manager;
    CRemoteCall_Misc_GenConnect(var, manager);
    ASSERT_EQ(var.gcHost.GetSize(), 1) << svc->Log();
    EXPECT_EQ(Row(1, 0), std::make_pair(-1, "*127.0.0.1->" + computer + " 部署目录完成 , 准备连接 ."));
    EXPECT_NE(svc->Log().find("stopped for the restart"), std::string::npos) << svc->Log();
    ASSERT_EQ(manager.gcWorkerPtr.GetSize(), 1);
    CRemoteCall_Misc::tEnvMsg env;
    ASSERT_EQ(manager.gcWorkerPtr[0]->GetRemoteEnvMsg(env), 1);
    EXPECT_EQ(N(env.strServerDir), root + "/VireoWorker/Thread 0/");
}

namespace {

// Starts svc in a UTS namespace of its own whose host name is name, so that
// its processes report that computer name. False with the reason when the
// namespace cannot be made.
bool StartNamed(ServiceProc& svc, const std::string& name, std::string& whyNot) {
    bool started = false;
    std::thread([&] {
        if (::unshare(CLONE_NEWUTS) != 0 || ::sethostname(name.c_str(), name.size()) != 0) {
            whyNot = std::string("no UTS namespace: ") + std::strerror(errno);
            return;
        }
        started = svc.Start();
        if (!started) whyNot = "the service did not start";
    }).join();
    return started;
}

}  // namespace

// Two hosts of distinct computer names: the first run
// records both in Config.json and reports them; with the caps edited to 1
// and 4 the next run lays out worker 0 on the first host and workers 1 to 4
// on the second, each in its own process and slot folder.
TEST_F(GenConnect, TwoNamedHostsAreRecordedAndServeTheirSlots) {
    ServiceProc a(dir.path, "127.0.0.2");
    std::string whyNot;
    if (!StartNamed(a, "pc-a", whyNot)) GTEST_SKIP() << whyNot;
    ServiceProc b(dir.path, "127.0.0.3", a.port);
    ASSERT_TRUE(StartNamed(b, "pc-b", whyNot)) << whyNot;
    for (ServiceProc* s : {&a, &b}) {
        s->Trust(VIREOMISC_PATH);
        s->Trust(REMOTE_TARGET_PATH);
    }
    UseHosts(a.port);
    var.nFindHostMode = 3;  // no targets to enumerate: the two names only
    var.gcHostName = L({"127.0.0.2", "127.0.0.3"});
    var.strModuleName = u"libremote_target.so";
    var.gcUserFile = L({REMOTE_TARGET_PATH});
    var.gcUserFileDst = L({"libremote_target.so"});
    var.fThreadMode = 1;
    {
        Manager manager;
        CRemoteCall_Misc_GenConnect(var, manager);
        ASSERT_EQ(var.gcHost.GetSize(), 2) << a.Log() << b.Log();
    }
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{u"pc-a\npc-b\n\n新增以上主机配置 .\n保存到文件 " +
                                                         W(dir.path) + u"/gather/Config.json"});
    {
        CGenConnect_HostList edit;
        edit.Load(S(dir.path + "/gather/Config.json"));
        ASSERT_EQ(edit.Record().gcMsg.GetSize(), 2);
        EXPECT_EQ(N(edit.Record().gcMsg[0].strComputerName), "pc-a");
        edit.Record().gcMsg[0].nMaxThread = 1;
        edit.Record().gcMsg[1].nMaxThread = 4;
        CStructSerializeMethod_Json json;
        ASSERT_EQ(json.Serialize2File_NoCopy(edit.Record(), S(dir.path + "/gather/Config.json").GetBuffer()), 1);
    }

    int packages = 0, cores = 0, logical = 0;
    CCPUInsDetect().GetCPUNumCountInformation(packages, cores, logical);
    if (logical < 4) GTEST_SKIP() << "fewer than 4 logical processors";
    var.fThreadMode = 4;
    Manager manager;
    CRemoteCall_Misc_GenConnect(var, manager);
    EXPECT_TRUE(boxes.Texts().empty());
    ASSERT_EQ(var.gcHost.GetSize(), 2);
    EXPECT_EQ(var.gcHost[0].nThreadCount, 1);
    EXPECT_EQ(var.gcHost[1].nThreadCount, 4);
    const std::vector<int> hosts{0, 1, 1, 1, 1}, slots{0, 0, 1, 2, 3};
    ASSERT_EQ(manager.gcWorkerPtr.GetSize(), 5);
    std::set<int64_t> pids;
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(var.gcWorkerHost[k], hosts[size_t(k)]);
        EXPECT_EQ(var.gcWorkerSlot[k], slots[size_t(k)]);
        const auto& host = var.gcHost[hosts[size_t(k)]];
        CRemoteCall_Misc::tEnvMsg env;
        ASSERT_EQ(manager.gcWorkerPtr[k]->GetRemoteEnvMsg(env), 1);
        EXPECT_EQ(env.nProcessID, host.gcPID[slots[size_t(k)]]);
        EXPECT_EQ(N(env.strServerDir), N(host.gcWorkDir[slots[size_t(k)]]));
        EXPECT_EQ(N(env.strComputerName), k == 0 ? "pc-a" : "pc-b");
        pids.insert(env.nProcessID);
        EXPECT_EQ(Row(3, k), std::make_pair(-1, "*" + std::to_string(k) + " " + N(env.strComputerName) +
                                                    " 连接用户进程...完成 , PID=" + std::to_string(env.nProcessID)));
    }
    EXPECT_EQ(pids.size(), 5u);
}
