// The controller-server codes and the preparation of controller servers in
// worker processes of remote-call host stand-ins, against fresh copies of
// PulseHost. PulseHost listens on 3233 of 127.0.0.1, so the stand-ins, their
// user processes and the servers they start live in a network namespace of
// the test (skipped without the privilege), with a runtime folder of their
// own for PulseHost's one-instance lock.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <tuple>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "axisplus/curve/curve_format.h"
#include "axisplus/remote/hostbinding.h"
#include "axisplus/testers/curveedit2_tester.h"
#include "axisplus/testers/curveedit2_tester_testhelper.h"
#include "axisplus/testers/genconnect_deploy.h"
#include "axisplus/testers/shapematch_tester.h"
#include "axisplus/testers/shapematch_tester_testhelper.h"
#include "axisplus/testers/testers_testhelper.h"
#include "basekit/threads/cpuinsdetect.h"
#include "standins/vireo/vireo_testhelper.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"
#include "testsupport/boxcapture.h"
#include "testsupport/childprocess.h"
#include "testsupport/scopedenv.h"
#include "testsupport/netns.h"
#include "testsupport/tracelogsince.h"

namespace fs = std::filesystem;
using namespace vireotest;
using namespace testerstest;
using Tester = CCurveEdit2_ClusterTester;

namespace {

// How long a cluster run in its child process may take: 50-75 s in a CI
// run, more on a loaded machine; below the test's own time-out.
constexpr int kChildBoundMs = 280000;

// 1 when something accepts on 127.0.0.1:3233 of the calling thread's namespace.
bool ServerListens() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(3233);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    ::close(fd);
    return ok;
}

// Processes whose program is named pulsehost (anywhere on this PC).
int PulseHostCount() {
    int found = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "comm");
        std::string comm;
        if (std::getline(in, comm) && comm == "pulsehost") ++found;
    }
    return found;
}

// Ends, by process id, servers started from copies below folder (a failed
// test may leave one behind).
void EndServersBelow(const std::string& folder) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::error_code ec;
        const std::string exe = fs::read_symlink(entry.path() / "exe", ec).string();
        if (ec || exe.rfind(folder, 0) != 0 || fs::path(exe).filename() != "pulsehost") continue;
        ::kill(static_cast<pid_t>(std::stoi(entry.path().filename().string())), SIGTERM);
    }
}

std::mutex g_mu;
std::vector<std::pair<int, std::string>>* g_rows = nullptr;  // phase, finished text
void Observe(int phase, int, int key, const CMyStringW& text) {
    std::lock_guard<std::mutex> lk(g_mu);
    if (g_rows && key == -1) g_rows->emplace_back(phase, N(text));
}

// A network namespace, a runtime folder for PulseHost and the end of the
// servers started below the test's folder.
class ServerNamespace : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ns.Made()) GTEST_SKIP() << "no network namespace: " << ns.WhyNot();
        runtime = std::make_unique<zrtest::ScopedEnv>("XDG_RUNTIME_DIR", dir.path);
    }
    void TearDown() override {
        SetGenConnectRowObserver(nullptr);
        g_rows = nullptr;
        ClusterTesterSettings() = CClusterTester_Settings();
        SetVireoHostFile(nullptr);
        ::unsetenv("VIREO_SETTINGS");
        EndServersBelow(fs::weakly_canonical(dir.path).string());
    }
    // The server's configuration beside a copy of it in folder.
    static void PlaceServer(const std::string& folder) {
        fs::create_directories(folder);
        fs::copy_file(PULSEHOST_BIN, folder + "/pulsehost", fs::copy_options::overwrite_existing);
        std::ofstream(folder + "/pulsehost.conf") << "realtime = off\nfile_transfer_port = 0\n";
    }

    zrtest::NetNamespaceThread ns;
    zrtest::BoxCapture boxes;
    TempDir dir;
    std::unique_ptr<zrtest::ScopedEnv> runtime;
};

// The start code starts no server while another pulsehost runs, and the end
// code's check counts every pulsehost it can see; other tests start
// pulsehosts at any time: each test runs in a PID namespace of its own
// (ForwardToPidNamespace), where it sees only its own processes and runs
// beside the others. Where none can be made, the test runs here, one at a
// time, and only while no other pulsehost runs.
class ControllerServers : public ServerNamespace {
protected:
    void SetUp() override {
        if (ForwardToPidNamespace()) {
            forwarded = true;
            return;
        }
        ServerNamespace::SetUp();
        if (IsSkipped() || InOwnPidNamespace()) return;
        lockFd = ::open("/tmp/axisplus_testers_servers.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(lockFd, 0);
        if (!zrtest::WaitUntil([&] { return ::flock(lockFd, LOCK_EX | LOCK_NB) == 0; }, 60000, 20))
            GTEST_SKIP() << "another test kept the server lock";
        if (PulseHostCount() > 0) GTEST_SKIP() << "another pulsehost runs on this PC";
    }
    void TearDown() override {
        if (forwarded) return;
        ServerNamespace::TearDown();
        if (lockFd >= 0) ::close(lockFd);
    }
    int lockFd = -1;
    bool forwarded = false;  // the test ran in its child
};

// The parallel loops of the connection step take threads that may have been
// made in another namespace by an earlier test of the process: the
// preparation runs in a child process of its own.
class ControllerServerChild : public ServerNamespace {
protected:
    void SetUp() override {
        if (std::getenv("ZR_TESTERS_SERVER_CHILD") == nullptr) GTEST_SKIP() << "runs as a child of ControllerServers";
        ServerNamespace::SetUp();
    }
};

}  // namespace

// Code 0 starts this PC's server, code 2 connects to it ("1"), code 2 to an
// unreachable name fails in the worker while the caller goes on, an unknown
// code fails in the worker, code 1 ends the server.
TEST_F(ControllerServers, TheCodesStartConnectToAndEndTheServer) {
    if (forwarded) return;
    std::unique_ptr<ServiceProc> svc;
    Tester t, far, odd;
    ns.Run([&] {
        svc = std::make_unique<ServiceProc>(dir.path, "127.0.0.1");
        ASSERT_TRUE(svc->Start());
        svc->Trust(AXISPLUS_LIBRARY);
        svc->Trust(AXISLINK_LIBRARY);  // beside it in the worker folders
        PlaceServer(svc->folder + "/server");  // the user processes run the service's program
        UseClientSettings(dir.path, svc->port);
        SetVireoHostFile(W(VIREO_HOST_PATH).c_str());
        int k = 0;
        for (Tester* x : {&t, &far, &odd}) {
            const std::u16string path = u"w" + std::u16string(1, char16_t(u'0' + k++)) + u"/libAxisPlus.so";
            ASSERT_EQ(x->Connect(u"127.0.0.1"), 1);
            ASSERT_EQ(x->Deploy(W(AXISPLUS_LIBRARY).c_str(), path.c_str()), 1);
            ASSERT_EQ(x->Load_Library(path.c_str(), -1), 1) << svc->Log();
        }

        t.m_nOp = 0;
        EXPECT_EQ(t.RemoteCall(), 1);
        EXPECT_TRUE(zrtest::WaitUntil(ServerListens, 20000, 50)) << "the worker started no server";
        t.m_nOp = 0;  // it runs: nothing more is started
        EXPECT_EQ(t.RemoteCall(), 1);
        EXPECT_EQ(PulseHostCount(), 1);

        t.m_nOp = 2;
        t.m_strTestFilePath = u"127.0.0.1";
        EXPECT_EQ(t.RemoteCall(), 1);
        EXPECT_EQ(N(t.m_strMsg), "1");
        EXPECT_EQ(t.m_nOp, 2);
        EXPECT_EQ(t.RemoteCall(), 1);  // connected and cached: at once
        EXPECT_EQ(N(t.m_strMsg), "11");

        far.m_nOp = 2;
        far.m_strTestFilePath = u"127.0.0.9";
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(far.RemoteCall(), 0);  // the worker's report: no reply
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kConnectServerWaitMs));
        EXPECT_TRUE(far.m_strMsg.IsEmpty());
        odd.m_nOp = 5;
        EXPECT_EQ(odd.RemoteCall(), 0);

        t.m_nOp = 1;
        EXPECT_EQ(t.RemoteCall(), 1);
        EXPECT_TRUE(zrtest::WaitUntil([] { return !ServerListens() && PulseHostCount() == 0; }, 20000, 50))
            << "the server did not end";
    });
}

// One host whose computer name matches a server pattern and one that does
// not: the phases' finished rows, every worker connected to the temporary
// server ("1" back from each), and that server ended afterwards.
TEST_F(ControllerServers, ThePreparationUsesAndEndsOneTemporaryServer) {
    if (forwarded) return;
    const pid_t child = zrtest::SpawnSelf("ControllerServerChild.ThePreparationUsesAndEndsOneTemporaryServer",
                                          {"ZR_TESTERS_SERVER_CHILD=1"});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, kChildBoundMs), 0);
}

TEST_F(ControllerServerChild, ThePreparationUsesAndEndsOneTemporaryServer) {
    int packages = 0, cores = 0, logical = 0;
    CCPUInsDetect().GetCPUNumCountInformation(packages, cores, logical);
    if (logical < 2) GTEST_SKIP() << "fewer than 2 logical processors";
    std::vector<std::pair<int, std::string>> rows;
    g_rows = &rows;
    SetGenConnectRowObserver(Observe);
    ClusterTesterSettings().gcServerPattern[2] = u"127.0.0.1";
    ns.Run([&] {
        ServiceProc a(dir.path, "127.0.0.1");
        std::string whyNot;
        if (!StartNamed(a, whyNot)) GTEST_SKIP() << whyNot;
        ServiceProc b(dir.path, "127.0.0.2", a.port);  // the host library reaches both on one port
        ASSERT_TRUE(StartNamed(b, whyNot)) << whyNot;
        for (ServiceProc* s : {&a, &b}) {
            s->Trust(VIREOMISC_PATH);
            s->Trust(AXISPLUS_LIBRARY);
            s->Trust(AXISLINK_LIBRARY);  // beside it in the worker folders
        }
        UseClientSettings(dir.path, a.port);
        SetVireoHostFile(W(VIREO_HOST_PATH).c_str());
        fs::create_directories(dir.path + "/gather");
        ASSERT_TRUE(SeedHostCaps(dir.path + "/gather/", {{"127.0.0.1", 2}, {"127.0.0.2", 1}}));
        std::ofstream(dir.path + "/pulsehost.conf") << "realtime = off\nfile_transfer_port = 0\n";

        CRemoteCall_Misc::CGenConnect_Var var;
        var.bShowState = 0;
        var.nFindHostMode = 1;  // "127.0.0.1" and the names given
        var.gcHostName.Add(CMyStringW(u"127.0.0.2"));
        var.fThreadMode = 4.0;
        var.strModuleName = u"libAxisPlus.so";
        var.strGatherDir = S(dir.path + "/gather/");
        var.gcUserFile.Add(S(dir.path + "/pulsehost.conf"));
        var.gcUserFileDst.Add(CMyStringW(u"pulsehost.conf"));
        CRemoteCall_Misc_GenConnect_Manager<Tester> manager;
        CRemoteCall_Misc_GenConnect_Deploy(var, manager);
        std::string layout;
        {
            std::lock_guard<std::mutex> lk(g_mu);
            for (const auto& r : rows)
                if (r.first < kPrepPhaseServers) layout += r.second + "\n";  // the connection step's rows
            std::vector<std::pair<int, std::string>> kept;
            for (const auto& r : rows)
                if (r.first >= kPrepPhaseServers) kept.push_back(r);
            rows.swap(kept);
        }
        for (int h = 0; h < var.gcHost.GetSize(); ++h)
            layout += N(var.gcHost[h].cEnvMsg.strComputerName) + "=" + std::to_string(var.gcHost[h].nThreadCount) + " ";
        ASSERT_EQ(manager.gcWorkerPtr.GetSize(), 3) << layout << a.Log() << b.Log();

        Tester::Init_HostControllers(var, manager);
        std::vector<std::pair<int, std::string>> expected{
            {kPrepPhaseServers, "*127.0.0.1 初始化服务端...完成 , 初始化首个连接...完成 ."},
            {kPrepPhaseServers, "*127.0.0.2 不初始化服务端 ."},
            {kPrepPhaseConnect, "*127.0.0.1:0 已经初始化 ."},
            {kPrepPhaseConnect, "*127.0.0.1:1 正在连接 127.0.0.1 完成 ."},
            {kPrepPhaseConnect, "*127.0.0.2:0 正在连接 127.0.0.1 完成 ."},
            {kPrepPhaseClose, "*127.0.0.1"}};
        std::vector<std::pair<int, std::string>> got;
        {
            std::lock_guard<std::mutex> lk(g_mu);
            got = rows;
        }
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected);
        for (int s = 0; s < 3; ++s) EXPECT_EQ(N(manager.gcWorkerPtr[s]->m_strMsg), "1") << s;
        EXPECT_TRUE(zrtest::WaitUntil([] { return !ServerListens() && PulseHostCount() == 0; }, 20000, 50))
            << "the temporary server did not end";
    });
}

namespace {

std::vector<std::string>* g_fileRows = nullptr;  // curve editor 2's file-step rows
std::atomic<int> g_callerThreads{8};             // controller threads the caller's properties report
void ObserveFileRows(int phase, int row, int key, const CMyStringW& text) {
    if (phase != kCurveEdit2RowPhase) return Observe(phase, row, key, text);
    std::lock_guard<std::mutex> lk(g_mu);
    if (key >= 0 && g_fileRows) g_fileRows->push_back(N(text));
}

// The calling process's controller steps only succeed (its own server
// would be the one the workers find); the properties report
// g_callerThreads threads.
CClusterTester_ControllerCalls CallerCalls() {
    CClusterTester_ControllerCalls c = ClusterTesterDefaultCalls();
    c.InitDevice = [](int) {};
    c.IsConnected = [] { return 1; };
    c.ErrorMsgAutoAssert = [](int) {};
    c.CloseServer = [] {};
    c.ReadProp = [](ZR_Controller_Extend_Cmd::tController_Prop& p) {
        p.nThreadCount = g_callerThreads.load();
        return 1;
    };
    c.ReBuild = [] {};
    return c;
}

}  // namespace

// Curve editor 2's tester answered OK with two hosts (127.0.0.1 with two
// workers, whose name matches a server pattern, and 127.0.0.2 with one):
// the servers are prepared, the records are spread over the three slots
// with each slot's row text and counter, every worker writes the curve file
// of its connection index, the replies carry no file back; a record that
// does not read is the report in its worker and the run goes on.
TEST_F(ControllerServers, CurveEditorTwoRunsTheRecordsOnTheCluster) {
    if (forwarded) return;
    const pid_t child = zrtest::SpawnSelf("ControllerServerChild.CurveEditorTwoRunsTheRecordsOnTheCluster",
                                          {"ZR_TESTERS_SERVER_CHILD=1"});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, kChildBoundMs), 0);
}

TEST_F(ControllerServerChild, CurveEditorTwoRunsTheRecordsOnTheCluster) {
    int packages = 0, cores = 0, logical = 0;
    CCPUInsDetect().GetCPUNumCountInformation(packages, cores, logical);
    if (logical < 2) GTEST_SKIP() << "fewer than 2 logical processors";
    std::vector<std::pair<int, std::string>> rows;
    std::vector<std::string> fileRows;
    g_rows = &rows;
    g_fileRows = &fileRows;
    SetGenConnectRowObserver(ObserveFileRows);
    ClusterTesterSettings().gcServerPattern[2] = u"127.0.0.1";
    const CClusterTester_ControllerCalls previous = SetClusterTesterCalls(CallerCalls());
    const std::string records = dir.path + "/rec/", zdir = dir.path + "/z/";
    // Each stand-in stands for a PC of its own: its workers inherit its
    // drive-Z folder.
    fs::create_directories(zdir + "a");
    fs::create_directories(zdir + "b");
    zrtest::ScopedEnv driveZ("ZR_DRIVE_Z", zdir + "a");
    CurveEdit2TesterSettings().strRecordFolder = S(records);
    CurveEdit2TesterSettings().strGatherDir = S(dir.path + "/gather/");
    CurveEdit2TesterSettings().strWorkerLibrary = u"libAxisPlus.so";
    std::ofstream(dir.path + "/pulsehost.conf") << "realtime = off\nfile_transfer_port = 0\n";
    CurveEdit2TesterSettings().gcExtraFile.Add(S(dir.path + "/pulsehost.conf"));
    CurveEdit2TesterSettings().gcExtraFileDst.Add(CMyStringW(u"pulsehost.conf"));
    std::vector<std::tuple<int, int, size_t, int>> replies;  // file, slot, file bytes back, counter
    SetCurveEdit2StepObserver([&](int i, int w, const Tester& t) {
        std::lock_guard<std::mutex> lk(g_mu);
        replies.emplace_back(i, w, size_t(t.cTestVar.cFile.GetLogicalBufferSize()), t.m_nRunCount);
    });
    ns.Run([&] {
        // The recording starts pooled threads: here, so that the run's
        // tasks, which may borrow them, are in the namespace.
        for (int i = 0; i < 5; ++i) WriteRecord(records + "CCurve_Edit.Exec " + std::to_string(i) + ".zr", 10.0 + i);
        std::ofstream(records + "CCurve_Edit.Exec 5.zr", std::ios::binary) << kNotCsvRecord;
        ServiceProc a(dir.path, "127.0.0.1");
        std::string whyNot;
        if (!StartNamed(a, whyNot)) GTEST_SKIP() << whyNot;
        ::setenv("ZR_DRIVE_Z", (zdir + "b").c_str(), 1);
        ServiceProc b(dir.path, "127.0.0.2", a.port);
        ASSERT_TRUE(StartNamed(b, whyNot)) << whyNot;
        for (ServiceProc* s : {&a, &b}) {
            s->Trust(VIREOMISC_PATH);
            s->Trust(AXISPLUS_LIBRARY);
            s->Trust(AXISLINK_LIBRARY);  // beside it in the worker folders
        }
        UseClientSettings(dir.path, a.port, {"127.0.0.2"});  // reachable besides this PC
        SetVireoHostFile(W(VIREO_HOST_PATH).c_str());
        fs::create_directories(dir.path + "/gather");
        ASSERT_TRUE(SeedHostCaps(dir.path + "/gather/", {{"127.0.0.1", 2}, {"127.0.0.2", 1}}));

        PushMessageBoxAnswer(IDOK);
        EXPECT_EQ(ReportOf([] { Tester::Test(); }), "<none>") << a.Log() << b.Log();

        // A controller of 5 threads has room for two trajectory and trigger
        // pairs beside its scan thread: slot 2 stays idle (one trace line),
        // slots 0 and 1 trigger on threads 2 and 3.
        std::vector<std::pair<int, std::string>> firstPrepared;
        {
            std::lock_guard<std::mutex> lk(g_mu);
            firstPrepared = rows;
        }
        const std::vector<std::string> firstRows = fileRows;
        const auto firstReplies = replies;
        std::vector<std::pair<int, int>> triggers;  // slot, trigger thread
        SetCurveEdit2StepObserver([&](int, int w, const Tester& t) {
            std::lock_guard<std::mutex> lk(g_mu);
            triggers.emplace_back(w, t.cTestVar.nThread_Trig);
        });
        g_callerThreads = 5;
        fs::remove(records + "CCurve_Edit.Exec 5.zr");
        PushMessageBoxAnswer(IDOK);
        EXPECT_EQ(ReportOf([] { Tester::Test(); }), "<none>");
        g_callerThreads = 8;
        ASSERT_EQ(triggers.size(), 5u);
        for (const auto& [w, trig] : triggers) {
            EXPECT_TRUE(w == 0 || w == 1) << w;
            EXPECT_EQ(trig, 2 + w);
        }
        const std::string trace = zrtest::TraceLogText(fs::read_symlink("/proc/self/exe").string() + ".log");
        EXPECT_NE(trace.find("1 of 3 slots stay idle: the controller has 5 threads"), std::string::npos);
        std::lock_guard<std::mutex> lk(g_mu);
        rows = firstPrepared;
        fileRows = firstRows;
        replies = firstReplies;
    });
    SetCurveEdit2StepObserver(nullptr);
    SetClusterTesterCalls(previous);
    CurveEdit2TesterSettings() = CCurveEdit2Tester_Settings();
    g_fileRows = nullptr;

    // The preparation's finished rows.
    std::vector<std::pair<int, std::string>> prepared;
    for (const auto& r : rows)
        if (r.first >= kPrepPhaseServers) prepared.push_back(r);
    std::sort(prepared.begin(), prepared.end());
    EXPECT_EQ(prepared, (std::vector<std::pair<int, std::string>>{
                            {kPrepPhaseServers, "*127.0.0.1 初始化服务端...完成 , 初始化首个连接...完成 ."},
                            {kPrepPhaseServers, "*127.0.0.2 不初始化服务端 ."},
                            {kPrepPhaseConnect, "*127.0.0.1:0 已经初始化 ."},
                            {kPrepPhaseConnect, "*127.0.0.1:1 正在连接 127.0.0.1 完成 ."},
                            {kPrepPhaseConnect, "*127.0.0.2:0 正在连接 127.0.0.1 完成 ."},
                            {kPrepPhaseClose, "*127.0.0.1"}}));

    // Slot w: host and connection index in its row, its own counter.
    const char* slotHost[] = {"127.0.0.1->0", "127.0.0.1->1", "127.0.0.2->0"};
    std::map<int, int> perSlot;
    std::set<int> files;
    for (const std::string& row : fileRows) {
        if (row.rfind("- ", 0) == 0) continue;
        int w = -1, i = -1;
        ASSERT_EQ(std::sscanf(row.c_str(), "%d %d", &w, &i), 2) << row;
        ASSERT_TRUE(w >= 0 && w < 3) << row;
        const std::string expected = std::to_string(w) + " " + std::to_string(i) + " " + slotHost[w] + " " +
                                     std::to_string(perSlot[w]++) + "    " + records + "CCurve_Edit.Exec " +
                                     std::to_string(i) + ".zr";
        EXPECT_EQ(row, expected);
        files.insert(i);
    }
    EXPECT_EQ(files, (std::set<int>{0, 1, 2, 3, 4, 5}));
    ASSERT_EQ(replies.size(), 6u);
    for (const auto& [i, w, bytes, counter] : replies) {
        // The unreadable record's call failed: the tester kept what it sent.
        EXPECT_EQ(bytes, i == 5 ? sizeof kNotCsvRecord - 1 : 0u) << i;
        EXPECT_GE(counter, 1);
    }
    // Every worker writes the folder of its connection index on its PC: two
    // on the first, one on the second; each file is the curve of a record.
    for (const char* json : {"a/CurveFormat_Cluster/0/", "a/CurveFormat_Cluster/1/", "b/CurveFormat_Cluster/0/"}) {
        CCurve_Format format;
        const std::string path = zdir + json + "CurveFormat_Cluster.json";
        ASSERT_EQ(LoadStructFromJsonFile(format, W(path).c_str()), 1) << path;
        ASSERT_GT(format.curve_list.GetSize(), 0);
    }
    EXPECT_FALSE(fs::exists(zdir + "b/CurveFormat_Cluster/1"));
    EXPECT_TRUE(zrtest::WaitUntil([] { return !ServerListens() && PulseHostCount() == 0; }, 20000, 50))
        << "the temporary server did not end";
}

// The shape matcher on one worker of a host stand-in, 64 pairs of one round
// each: the worker's library is loaded again once, before its 50th pair, in
// a fresh process that connects again to this PC's controller server by
// computer name. Sets 4 to 7 repeat sets 0 to 3, so every pair after the
// reload (sets 6 and 7 against any) repeats a pair matched before it: their
// table rows are equal but for the pair's name.
TEST_F(ControllerServers, ShapeMatchReloadsItsWorkerOnceAndReconnects) {
    if (forwarded) return;
    const pid_t child = zrtest::SpawnSelf("ControllerServerChild.ShapeMatchReloadsItsWorkerOnceAndReconnects",
                                          {"ZR_TESTERS_SERVER_CHILD=1"});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, kChildBoundMs), 0);
}

TEST_F(ControllerServerChild, ShapeMatchReloadsItsWorkerOnceAndReconnects) {
    {
        // The worker reaches the server under this PC's name, which must
        // name loopback (in the namespace, the server's only address).
        addrinfo* found = nullptr;
        addrinfo hints{};
        hints.ai_family = AF_INET;
        CRemoteCall_Misc::tEnvMsg env;
        env.Collect();
        const std::string name = N(env.strComputerName);
        if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) GTEST_SKIP() << name << " does not resolve";
        const bool loopback =
            (ntohl(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr) >> 24) == 127;
        ::freeaddrinfo(found);
        if (!loopback) GTEST_SKIP() << name << " is not a loopback name";
    }
    const std::string points = dir.path + "/points/", zdir = dir.path + "/z/";
    fs::create_directories(zdir);
    for (int i = 0; i < 8; ++i) {
        fs::create_directories(points);
        std::ofstream(points + "p" + std::to_string(i) + ".csv", std::ios::binary) << OutlineCsv(100, 0.5 * (i % 4));
    }
    zrtest::ScopedEnv driveZ("ZR_DRIVE_Z", zdir);
    ShapeMatchTesterSettings().strPointFolder = S(points);
    ShapeMatchTesterSettings().nCalRound = 1;
    ShapeMatchTesterSettings().strWorkerLibrary = u"libAxisPlus.so";
    ShapeMatchTesterSettings().strGatherDir = S(dir.path + "/gather/");
    PlaceServer(dir.path + "/server");
    std::vector<std::vector<std::vector<std::string>>> cluster;
    std::vector<std::vector<pid_t>> workers;  // the stand-in's user processes after pair k
    ns.Run([&] {
        const pid_t server = zrtest::Spawn(dir.path + "/server/pulsehost", {dir.path + "/server/pulsehost"});
        ASSERT_GT(server, 0);
        ASSERT_TRUE(zrtest::WaitUntil(ServerListens, 20000, 50)) << "the server did not start";
        // This process's line times plan on its own connection to that server.
        CMyStringW connected;
        ClusterTester_ConnectAndCache(u"127.0.0.1", connected);
        ASSERT_EQ(N(connected), "1");
        const CClusterTester_ControllerCalls previous = SetClusterTesterCalls(CallerCalls());

        ServiceProc a(dir.path, "127.0.0.1");
        std::string whyNot;
        if (!StartNamed(a, whyNot)) GTEST_SKIP() << whyNot;
        a.Trust(VIREOMISC_PATH);
        a.Trust(AXISPLUS_LIBRARY);
        a.Trust(AXISLINK_LIBRARY);  // beside it in the worker folders
        UseClientSettings(dir.path, a.port);
        SetVireoHostFile(W(VIREO_HOST_PATH).c_str());
        SetShapeMatchPairObserver([&](int, CParameterActiveInOutDlg&) {
            std::vector<pid_t> seen = a.Children();
            std::sort(seen.begin(), seen.end());
            workers.push_back(seen);
        });
        EXPECT_EQ(ReportOf([] { Curve2D_MatchShape_ClusterTester::Test(); }), "<none>") << a.Log();
        SetShapeMatchPairObserver(nullptr);
        for (const std::string& t : ShapeMatchTables(zdir)) cluster.push_back(ReadCsv(t));
        SetClusterTesterCalls(previous);
        ::kill(server, SIGTERM);
        zrtest::WaitChild(server, 20000);
    });
    ShapeMatchTesterSettings() = CShapeMatchTester_Settings();
    if (IsSkipped()) return;

    // The stand-in's user processes: the daemon of the run throughout, one
    // worker for pairs 0 to 48 and another from pair 49 on.
    ASSERT_EQ(workers.size(), 64u);
    std::vector<pid_t> daemon = workers[0];
    for (const auto& seen : workers) {
        std::vector<pid_t> both;
        std::set_intersection(daemon.begin(), daemon.end(), seen.begin(), seen.end(), std::back_inserter(both));
        daemon = both;
    }
    auto workerOf = [&](size_t k) {
        std::vector<pid_t> rest;
        std::set_difference(workers[k].begin(), workers[k].end(), daemon.begin(), daemon.end(),
                            std::back_inserter(rest));
        return rest;
    };
    ASSERT_EQ(workerOf(0).size(), 1u) << workers[0].size();
    const pid_t first = workerOf(0)[0];
    for (size_t k = 0; k < 49; ++k) EXPECT_EQ(workerOf(k), std::vector<pid_t>{first}) << k;
    ASSERT_EQ(workerOf(63).size(), 1u);
    const pid_t second = workerOf(63)[0];
    EXPECT_NE(second, first);
    for (size_t k = 49; k < 64; ++k) {
        const std::vector<pid_t> seen = workerOf(k);
        EXPECT_NE(std::find(seen.begin(), seen.end(), second), seen.end()) << k;
        EXPECT_EQ(std::find(seen.begin(), seen.end(), first), seen.end()) << k;
    }
    ASSERT_EQ(cluster.size(), 3u);
    for (size_t t = 0; t < 3; ++t) {
        ASSERT_EQ(cluster[t].size(), 64u) << t;
        for (size_t k = 49; k < 64; ++k) {
            const size_t s = k / 8, u = k % 8, before = (s - 4) * 8 + u;
            std::vector<std::string> after = cluster[t][k], earlier = cluster[t][before];
            ASSERT_EQ(after.size(), 2u) << t << " " << k;
            EXPECT_EQ(after[0], std::to_string(s) + "->" + std::to_string(u));
            after.erase(after.begin());
            earlier.erase(earlier.begin());
            EXPECT_EQ(after, earlier) << t << " pair " << k << " against " << before;
        }
    }
}
