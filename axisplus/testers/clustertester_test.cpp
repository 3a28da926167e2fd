// Cluster testers: their shape and records, the handler entry, connect-and-
// wait and the controller-server codes (against a double of the controller
// calls and against AxisLink), the connection step with local testers, and
// the three-phase preparation of controller servers.
#include "axisplus/testers/clustertester.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "axislink/client/interface/flat/axislink_flat.h"
#include "axisplus/api/exports_shapematch.h"
#include "axisplus/remote/hostbinding.h"
#include "axisplus/remote/remotewindow_testhelper.h"
#include "axisplus/testers/testers_testhelper.h"
#include "basekit/serialize/serialize_mem.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/cpuinsdetect.h"
#include "standins/vireo/vireo_testhelper.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"
#include "testsupport/boxcapture.h"
#include "testsupport/childprocess.h"
#include "platform/ui/uitest_sanitizers.h"

using namespace testerstest;

namespace {

using Var = CRemoteCall_Misc::CGenConnect_Var;
using Tester = CCurveEdit2_ClusterTester;
using Manager = CRemoteCall_Misc_GenConnect_Manager<Tester>;


// ---- A double of the controller calls ----
// Names in reachable connect; the properties read only after a connect.
struct ControllerDouble {
    std::mutex mu;
    std::vector<std::string> calls;
    std::vector<std::string> reachable{"127.0.0.1", "pc-a", "pc-b"};
    int connected = 0;  // IsConnected answers this
    int attempts = 0;
    int succeedAt = 1;  // a reachable name connects at this attempt
    int lastConnectOk = 0;
    void Add(const std::string& call) {
        std::lock_guard<std::mutex> lk(mu);
        calls.push_back(call);
    }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lk(mu);
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
};
ControllerDouble* g_ctl = nullptr;

CClusterTester_ControllerCalls DoubleCalls() {
    CClusterTester_ControllerCalls c;
    c.InitDevice = [](int start) { g_ctl->Add("init " + std::to_string(start)); };
    c.IsConnected = [] { return g_ctl->connected; };
    c.Connect = [](const WCHAR* name, WCHAR**) {
        const std::string n = Utf16ToUtf8(name);
        g_ctl->Add("connect " + n);
        std::lock_guard<std::mutex> lk(g_ctl->mu);
        ++g_ctl->attempts;
        bool ok = false;
        for (const auto& r : g_ctl->reachable) ok = ok || r == n;
        g_ctl->lastConnectOk = ok && g_ctl->attempts >= g_ctl->succeedAt;
        return g_ctl->lastConnectOk;
    };
    c.ErrorMsgAutoAssert = [](int open) { g_ctl->Add("auto " + std::to_string(open)); };
    c.CloseServer = [] { g_ctl->Add("close"); };
    c.ReadProp = [](ZR_Controller_Extend_Cmd::tController_Prop& p) {
        g_ctl->Add("prop");
        p.nLogicControler = 1;
        std::lock_guard<std::mutex> lk(g_ctl->mu);
        return g_ctl->lastConnectOk;
    };
    c.ReBuild = [] { g_ctl->Add("rebuild"); };
    return c;
}

// Every row of the preparation (and the connection step), in order.
std::mutex g_rowsMu;
std::vector<std::tuple<int, int, int, std::string>>* g_rows = nullptr;
void Observe(int phase, int row, int key, const CMyStringW& text) {
    std::lock_guard<std::mutex> lk(g_rowsMu);
    if (g_rows) g_rows->emplace_back(phase, row, key, N(text));
}

class ClusterTesters : public ::testing::Test {
protected:
    void SetUp() override {
        g_ctl = &ctl;
        previous = SetClusterTesterCalls(DoubleCalls());
        g_rows = &rows;
        SetGenConnectRowObserver(Observe);
        var.bShowState = 0;
        CRemoteCall_Connector::m_pSlaveInstance.reset();
    }
    void TearDown() override {
        SetClusterTesterCalls(previous);
        SetGenConnectRowObserver(nullptr);
        g_rows = nullptr;
        g_ctl = nullptr;
        CRemoteCall_Connector::m_pSlaveInstance.reset();
        ClusterTesterSettings() = CClusterTester_Settings();
        SetVireoHostFile(nullptr);
        boxes.Texts();
    }
    // The final text of every row of phase, by row.
    std::vector<std::string> Final(int phase, int count) {
        std::vector<std::string> out(static_cast<size_t>(count), "<none>");
        std::lock_guard<std::mutex> lk(g_rowsMu);
        for (const auto& [p, row, key, text] : rows)
            if (p == phase && row < count) out[static_cast<size_t>(row)] = (key == -1 ? "" : "<busy>") + text;
        return out;
    }
    // A cluster of local testers: hosts with these computer names and worker
    // counts, laid out as the connection step lays them out.
    void Layout(const std::vector<std::pair<std::string, int>>& hosts) {
        var.gcHost.SetArraySize(static_cast<int>(hosts.size()));
        manager.gcWorker.CreateArray(static_cast<int>(hosts.size()));
        for (int h = 0; h < static_cast<int>(hosts.size()); ++h) {
            var.gcHost[h].cEnvMsg.strComputerName = S(hosts[size_t(h)].first);
            var.gcHost[h].nThreadCount = hosts[size_t(h)].second;
            manager.gcWorker[h].CreateArray(hosts[size_t(h)].second);
            for (int w = 0; w < hosts[size_t(h)].second; ++w) {
                manager.gcWorkerPtr.Add(&manager.gcWorker[h][w]);
                var.gcWorkerHost.Add(h);
                var.gcWorkerSlot.Add(w);
            }
        }
    }

    zrtest::BoxCapture boxes;
    ControllerDouble ctl;
    CClusterTester_ControllerCalls previous{};
    std::vector<std::tuple<int, int, int, std::string>> rows;
    Var var;
    Manager manager;
};

}  // namespace

// ---- Shape and records ----

// Default construction of the records and testers; the switches of the
// curve test record read back from their packed form; a work item's copy
// carries its bytes.
TEST(ClusterTesterShape, RecordsAndTestersStartFromTheirDefaults) {
    Tester::tTestVar packed;
    CBuffer image;
    CStructSerializeMethod_Mem mem;
    ASSERT_EQ(mem.Serialize(packed, image), 1);
    Tester::tTestVar back;
    int* const ints[] = {&back.nParIndex, &back.nParIndex_Sub, &back.bExec, &back.bBatchTest_Silence,
                         &back.nThread_Curve, &back.nThread_Trig, &back.nRemap_AxisID_Base, &back.bInitAxis,
                         &back.bExecInv, &back.bTempAbort};
    for (int* p : ints) *p = 99;
    int flag = 0;
    back.pbDispDlg = &flag;
    for (CMyArray<double>* a : {&back.gfCurveStartPos, &back.gfCurveEndPos, &back.gfAxisPos_Start,
                                &back.gfAxisPos_Offset})
        a->Add(1.5);
    back.gcPos_Buffer.IncSize();
    back.cFile.SetBuffer("xyz", 3);
    back.strTestMsg = u"kept";
    EXPECT_EQ(mem.DeSerialize(back, image), -1);  // the same layout
    const int expected[] = {0, 0, 0, 0, 0, 1, -1, 1, 1, 0};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(*ints[i], expected[i]) << i;
    EXPECT_EQ(back.pbDispDlg, nullptr);  // never points into another process
    for (CMyArray<double>* a : {&back.gfCurveStartPos, &back.gfCurveEndPos, &back.gfAxisPos_Start,
                                &back.gfAxisPos_Offset})
        EXPECT_EQ(a->GetSize(), 0);
    EXPECT_EQ(back.cFile.GetLogicalBufferSize(), 0);
    EXPECT_EQ(back.gcPos_Buffer.GetSize(), 1);  // not sent
    EXPECT_EQ(N(back.strTestMsg), "kept");

    CConvPLT2TestFile_ClusterTester::CXmitData item;
    EXPECT_EQ(item.nFile, -1);
    EXPECT_EQ(item.nCurve, -1);
    EXPECT_TRUE(item.strFile.IsEmpty());
    EXPECT_EQ(item.cData.GetLogicalBufferSize(), 0);
    item.strFile = u"out.zr";
    item.cData.SetBuffer("\x01\x02\x03", 3);
    item.nFile = 4;
    item.nCurve = 7;
    CConvPLT2TestFile_ClusterTester::CXmitData copy = item;
    item.cData.GetBuffer()[0] = 9;
    EXPECT_EQ(N(copy.strFile), "out.zr");
    EXPECT_EQ(copy.nFile, 4);
    EXPECT_EQ(copy.nCurve, 7);
    ASSERT_EQ(copy.cData.GetLogicalBufferSize(), 3);
    EXPECT_EQ(copy.cData.GetBuffer()[0], 1);

    ZR_Controler_Extend::tExVar ex;
    EXPECT_EQ(ex.StartLineTimeSameWeightK, 0.0);
    EXPECT_EQ(ex.OverLapTargetLineTimePercentage, 0.7);
    EXPECT_EQ(ex.nSamplePointCount, 10);
    EXPECT_EQ(ex.MaxMainWhileLoopCount, 100000);

    Tester curve;
    EXPECT_TRUE(curve.m_strTestFilePath.IsEmpty());
    EXPECT_TRUE(curve.m_strMsg.IsEmpty());
    EXPECT_EQ(curve.m_nRunCount, 0);
    EXPECT_EQ(curve.cTestVar.nThread_Trig, 1);
    EXPECT_EQ(curve.cTestVar.nRemap_AxisID_Base, -1);
    Curve2D_MatchShape_ClusterTester match;
    EXPECT_EQ(match.m_nCallCount, 0);
    EXPECT_TRUE(match.m_strTestFilePath.IsEmpty() && match.m_strMsg.IsEmpty());
    EXPECT_EQ(match.m_cSrcCurve.GetRowCount(), 0);
    EXPECT_EQ(match.m_cTargetCurve.GetRowCount(), 0);
    EXPECT_EQ(match.gfLineTime.GetSize(), 0);
    EXPECT_EQ(match.m_cResult.GetSize(), 0);
    CConvPLT2TestFile_ClusterTester plt;
    EXPECT_EQ(plt.cXmitData.GetLogicalBufferSize(), 0);
    for (CRemoteCall_Connector* t : std::initializer_list<CRemoteCall_Connector*>{&curve, &match, &plt}) {
        EXPECT_EQ(t->BeConnect(), 0);
        EXPECT_EQ(t->GetRemotePID(), 0);
    }

    // The type names on the wire, each with a handler in this library.
    EXPECT_EQ(N(curve.GetTypeName()), "class CCurveEdit2_ClusterTester");
    EXPECT_EQ(N(match.GetTypeName()), "class Curve2D_MatchShape_ClusterTester");
    EXPECT_EQ(N(plt.GetTypeName()), "class CConvPLT2TestFile_ClusterTester");
    for (CRemoteCall_Connector* t : std::initializer_list<CRemoteCall_Connector*>{&curve, &match, &plt}) {
        CBuffer unused;
        EXPECT_EQ(ReportOf([&] { CVireo::CheckFunc(t->GetTypeName(), unused); }), "<none>");
    }
}

// Packed members travel, in both directions; the counters do not.
TEST(ClusterTesterShape, PackedMembersTravelAndCountersStay) {
    Curve2D_MatchShape_ClusterTester from;
    from.m_nOp = 1;
    from.m_strTestFilePath = u"pc-a";
    from.m_strMsg = u"10";
    from.m_cSrcCurve.CreateMatrix(2, 2);
    from.m_cSrcCurve.SetAll(0.0);
    from.m_cSrcCurve(1, 1) = 4.5;
    from.m_fCalTime_s = 0.25;
    from.m_CalCountPerRound = 30;
    from.m_nCalRound = 2;
    from.gfLineTime.Add(0.5);
    from.m_cResult.SetArraySize(2);
    from.m_cResult[1].fError = 0.125;
    from.m_cResult[1].nCalCount = 12;
    from.m_cResult[1].AllNormError2 = 3.0;
    from.m_nCallCount = 8;
    CBuffer image;
    CStructSerializeMethod_Mem mem;
    ASSERT_EQ(mem.Serialize(from, image), 1);
    Curve2D_MatchShape_ClusterTester to;
    to.m_nCallCount = 3;
    ASSERT_NE(mem.DeSerialize(to, image), 0);
    EXPECT_EQ(to.m_nOp, 1);
    EXPECT_EQ(N(to.m_strTestFilePath), "pc-a");
    EXPECT_EQ(N(to.m_strMsg), "10");
    ASSERT_EQ(to.m_cSrcCurve.GetRowCount(), 2);
    EXPECT_EQ(to.m_cSrcCurve(1, 1), 4.5);
    EXPECT_EQ(to.m_fCalTime_s, 0.25);
    EXPECT_EQ(to.m_CalCountPerRound, 30);
    EXPECT_EQ(to.m_nCalRound, 2);
    ASSERT_EQ(to.gfLineTime.GetSize(), 1);
    ASSERT_EQ(to.m_cResult.GetSize(), 2);
    EXPECT_EQ(to.m_cResult[1].fError, 0.125);
    EXPECT_EQ(to.m_cResult[1].nCalCount, 12);
    EXPECT_EQ(to.m_cResult[1].AllNormError2, 3.0);
    EXPECT_EQ(to.m_nCallCount, 3);

    CConvPLT2TestFile_ClusterTester plt, pltBack;
    plt.cXmitData.SetBuffer("abcdefgh", 8);
    CBuffer pltImage;
    ASSERT_EQ(mem.Serialize(plt, pltImage), 1);
    ASSERT_NE(mem.DeSerialize(pltBack, pltImage), 0);
    EXPECT_TRUE(pltBack.cXmitData == plt.cXmitData);
}

// The handler entry runs a request on the process's own instance, never on
// the object it is called through; that instance keeps its counter across
// requests while the request's packed members overwrite its own.
TEST_F(ClusterTesters, TheHandlerEntryServesRequestsOnTheProcessInstance) {
    Tester caller;
    caller.m_nOp = 2;
    caller.m_strTestFilePath = u"pc-a";
    caller.m_nRunCount = 9;
    CBuffer image;
    {
        CStructSerializeMethod_Mem mem;
        ASSERT_EQ(mem.Serialize(caller, image), 1);
    }
    CVireo::CVireoBase<Tester, CBuffer&>& entry = caller;
    entry.OnInvoke(image);
    auto* instance = dynamic_cast<Tester*>(CRemoteCall_Connector::SlaveInstance());
    ASSERT_NE(instance, nullptr);
    EXPECT_NE(instance, &caller);
    EXPECT_TRUE(caller.m_strMsg.IsEmpty());  // the caller did not serve it
    EXPECT_EQ(N(instance->m_strMsg), "1");
    EXPECT_EQ(instance->m_nRunCount, 0);
    instance->m_nRunCount = 5;

    Tester reply;
    {
        CStructSerializeMethod_Mem mem;
        ASSERT_NE(mem.DeSerialize(reply, image), 0);
    }
    EXPECT_EQ(N(reply.m_strMsg), "1");
    EXPECT_EQ(reply.m_nOp, 2);

    entry.OnInvoke(image);  // the reply as the next request: "1" + "1"
    EXPECT_EQ(CRemoteCall_Connector::SlaveInstance(), instance);
    EXPECT_EQ(N(instance->m_strMsg), "11");
    EXPECT_EQ(instance->m_nRunCount, 5);
    EXPECT_EQ(ctl.Take(), (std::vector<std::string>{"init 0", "connect pc-a", "prop", "rebuild", "init 0",
                                                    "connect pc-a", "prop", "rebuild"}));
}

// ---- Connect-and-wait and the controller-server codes ----

TEST_F(ClusterTesters, ConnectAndWaitRetriesUntilConnectedOrFiveSecondsPassed) {
    ctl.connected = 1;
    EXPECT_EQ(Connect_Server_Wait(u"pc-a"), 1);
    EXPECT_TRUE(ctl.Take().empty());  // already connected: no attempt

    ctl.connected = 0;
    ctl.succeedAt = 3;
    EXPECT_EQ(Connect_Server_Wait(u"pc-a"), 1);
    EXPECT_EQ(ctl.attempts, 3);

    ctl.attempts = 0;
    ctl.Take();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Connect_Server_Wait(u"nowhere"), 0);
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, kConnectServerWaitMs);
    EXPECT_GT(ctl.attempts, 1);
    EXPECT_LE(ctl.attempts, 10000);
}

// Testers of this process asking at once (workers of one loop): the one
// client is connected once, no two connects overlap, and every tester finds
// it connected. The double connects like the client: a connect takes a
// while, and one on a connected client fails.
namespace {
std::atomic<int> g_clientUp{0}, g_inConnect{0}, g_overlaps{0}, g_connects{0};
}  // namespace
TEST_F(ClusterTesters, TestersAskingAtOnceConnectTheOneClientOnce) {
    CClusterTester_ControllerCalls calls = DoubleCalls();
    calls.IsConnected = [] { return g_clientUp.load(); };
    calls.Connect = [](const WCHAR*, WCHAR**) {
        if (g_inConnect.fetch_add(1) > 0) ++g_overlaps;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the handshake
        int ok = 0;
        if (g_clientUp.load() == 0) {
            g_clientUp = 1;
            ++g_connects;
            ok = 1;
        }
        --g_inConnect;
        return ok;
    };
    g_clientUp = 0;
    g_overlaps = 0;
    g_connects = 0;
    SetClusterTesterCalls(calls);
    constexpr int kTesters = 6;
    std::atomic<bool> go{false};
    std::atomic<int> waited{0};
    std::vector<std::thread> testers;
    for (int t = 0; t < kTesters; ++t)
        testers.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            waited += Connect_Server_Wait(u"127.0.0.1");
        });
    go = true;
    for (auto& t : testers) t.join();
    EXPECT_EQ(waited.load(), kTesters);
    EXPECT_EQ(g_connects.load(), 1);
    EXPECT_EQ(g_overlaps.load(), 0);
}

// Each code's steps in the process that runs it (a local tester runs here).
TEST_F(ClusterTesters, TheControllerServerCodesRunTheirSteps) {
    struct Case {
        int op;
        const char* name;
        const char* msg;
        std::vector<std::string> calls;
    } cases[] = {
        {0, "ignored", "", {"init 1"}},
        {1, "pc-b", "", {"connect pc-b", "auto 0", "close"}},
        {2, "pc-a", "1", {"init 0", "connect pc-a", "prop", "rebuild"}},
        {2, "", "1", {"init 0", "connect 127.0.0.1", "prop", "rebuild"}},  // this PC's server
        {1, "", "", {"connect 127.0.0.1", "auto 0", "close"}},
    };
    for (const auto& c : cases) {
        Tester t;
        t.m_nOp = c.op;
        t.m_strTestFilePath = S(c.name);
        EXPECT_EQ(t.RemoteCall(), 1) << c.op;
        EXPECT_EQ(N(t.m_strMsg), c.msg) << c.op;
        EXPECT_EQ(ctl.Take(), c.calls) << c.op;
        EXPECT_EQ(t.m_nOp, c.op);
    }
    Curve2D_MatchShape_ClusterTester match;
    match.m_nOp = 0;
    match.m_strTestFilePath = u"pc-b";
    match.m_strMsg = u"1";
    EXPECT_EQ(match.RemoteCall(), 1);
    EXPECT_EQ(N(match.m_strMsg), "11");
    EXPECT_EQ(ctl.Take(), (std::vector<std::string>{"init 0", "connect pc-b", "prop", "rebuild"}));

    // Codes a tester does not know.
    for (int op : {-1, 4, 7}) {
        Tester t;
        t.m_nOp = op;
        EXPECT_NE(ReportOf([&] { t.RemoteCall(); }).find("unknown operation code " + std::to_string(op)),
                  std::string::npos);
    }
    match.m_nOp = 1;
    EXPECT_NE(ReportOf([&] { match.RemoteCall(); }), "<none>");
    CConvPLT2TestFile_ClusterTester plt;  // no points: the table text of an empty curve
    EXPECT_EQ(plt.RemoteCall(), 1);
    EXPECT_GT(plt.cXmitData.GetLogicalBufferSize(), 0);
    EXPECT_TRUE(ctl.Take().empty());
}

// An unreachable server: "0" is appended after about five seconds and the
// properties check that follows raises the report; what came before stays.
TEST(ClusterTesterAxisLink, AnUnreachableServerLeavesZeroAndTheReport) {
    zrtest::BoxCapture boxes;
    ZR_Controller_Extend_Cmd::ResetControllerPropForTest();
    Tester t;
    t.m_nOp = 2;
    t.m_strTestFilePath = u"127.0.0.9";  // nothing listens there
    t.m_strMsg = u"1";
    const auto start = std::chrono::steady_clock::now();
    const std::string report = ReportOf([&] { t.RemoteCall(); });
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_NE(report.find("controller properties"), std::string::npos) << report;
    EXPECT_EQ(N(t.m_strMsg), "10");
    EXPECT_GE(waited, kConnectServerWaitMs);
    ZR_Controler::ReleaseDevice();
    ZR_Controller_Extend_Cmd::ResetControllerPropForTest();
}

// ---- The connection step with local testers ----

TEST_F(ClusterTesters, WithoutHostsTheTestersWorkInThisProcess) {
    var.nFindHostMode = 0;
    var.fThreadMode = 1.0;
    CRemoteCall_Misc_GenConnect(var, manager);
    EXPECT_TRUE(boxes.Texts().empty());
    ASSERT_EQ(manager.gcWorkerPtr.GetSize(), 1);
    Tester& local = *manager.gcWorkerPtr[0];
    EXPECT_EQ(local.BeConnect(), 0);
    local.m_nOp = 2;
    local.m_strTestFilePath = u"pc-a";
    EXPECT_EQ(local.RemoteCall(), 1);
    EXPECT_EQ(N(local.m_strMsg), "1");  // the double of this process ran
    EXPECT_EQ(ctl.Take().size(), 4u);

    int packages = 0, cores = 0, logical = 0;
    CCPUInsDetect().GetCPUNumCountInformation(packages, cores, logical);
    Manager perProcessor;
    var.fThreadMode = 4.0;
    CRemoteCall_Misc_GenConnect(var, perProcessor);
    EXPECT_EQ(perProcessor.gcWorkerPtr.GetSize(), logical);
    EXPECT_EQ(var.gcWorkerSlot.GetSize(), logical);
    EXPECT_TRUE(boxes.Texts().empty());

    Manager odd;
    var.fThreadMode = 2.5;
    EXPECT_NE(ReportOf([&] { CRemoteCall_Misc_GenConnect(var, odd); }), "<none>");

    // A search that finds nothing: the box once, then the local testers.
    vireotest::TempDir dir;
    vireotest::UseClientSettings(dir.path, 1, {"127.0.0.1"});
    SetVireoHostFile(vireotest::W(VIREO_HOST_PATH).c_str());
    var.nFindHostMode = 3;
    var.fThreadMode = 1.0;
    var.strGatherDir = S(dir.path + "/gather/");
    Manager searched;
    CRemoteCall_Misc_GenConnect(var, searched);
    ::unsetenv("VIREO_SETTINGS");
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{u"没有可用的服务 , 继续将使用本进程的对象 ."});
    EXPECT_EQ(searched.gcWorkerPtr.GetSize(), 1);
}

// ---- The preparation of controller servers ----

// One host matches a pattern (case folded), one does not: the three phases'
// rows in order, a server started and ended on the matching host, every
// slot connected, the matching host's first worker in phase 1.
TEST_F(ClusterTesters, PreparationStartsConnectsAndEndsTheMatchingHostsServer) {
    ClusterTesterSettings().gcServerPattern[1] = u"PC-A*";
    Layout({{"pc-a", 3}, {"pc-b", 2}});
    Tester::Init_HostControllers(var, manager);

    EXPECT_EQ(Final(kPrepPhaseServers, 2),
              (std::vector<std::string>{"*pc-a 初始化服务端...完成 , 初始化首个连接...完成 .", "*pc-b 不初始化服务端 ."}));
    EXPECT_EQ(Final(kPrepPhaseConnect, 5),
              (std::vector<std::string>{"*pc-a:0 已经初始化 .", "*pc-a:1 正在连接 pc-a 完成 .",
                                        "*pc-a:2 正在连接 pc-a 完成 .", "*pc-b:0 正在连接 pc-a 完成 .",
                                        "*pc-b:1 正在连接 pc-a 完成 ."}));
    EXPECT_EQ(Final(kPrepPhaseClose, 1), (std::vector<std::string>{"*pc-a"}));

    std::vector<std::string> host0, phases;
    for (const auto& [p, row, key, text] : rows) {
        if (phases.empty() || phases.back() != std::to_string(p)) phases.push_back(std::to_string(p));
        if (p == kPrepPhaseServers && row == 0) host0.push_back(std::to_string(key) + " " + text);
        if (key != -1) {
            EXPECT_EQ(key, row) << text;
        }
    }
    EXPECT_EQ(phases, (std::vector<std::string>{"11", "12", "13"}));
    EXPECT_EQ(host0, (std::vector<std::string>{"0 pc-a", "0 pc-a 初始化服务端...",
                                               "0 pc-a 初始化服务端...完成 , 初始化首个连接...",
                                               "-1 *pc-a 初始化服务端...完成 , 初始化首个连接...完成 ."}));

    // Every worker read the properties from a server ("1"), once each.
    for (int s = 0; s < 5; ++s) EXPECT_EQ(N(manager.gcWorkerPtr[s]->m_strMsg), "1") << s;
    const std::vector<std::string> calls = ctl.Take();
    auto count = [&](const std::string& c) { return std::count(calls.begin(), calls.end(), c); };
    EXPECT_EQ(count("init 1"), 1);
    EXPECT_EQ(count("connect 127.0.0.1"), 1);  // phase 1: this host's own server
    EXPECT_EQ(count("connect pc-a"), 5);  // four slots in phase 2, the end in phase 3
    EXPECT_EQ(count("prop"), 5);
    EXPECT_EQ(count("close"), 1);
    EXPECT_EQ(calls.back(), "close");
    EXPECT_EQ(N(manager.gcWorker[0][0].m_strTestFilePath), "pc-a");
}

// No host matches: every slot connects to this PC's own server by this PC's
// computer name, and nothing is ended.
TEST_F(ClusterTesters, WithoutAMatchingHostEverySlotUsesThisPcsServer) {
    char name[256] = {};
    ::gethostname(name, sizeof(name) - 1);
    ctl.reachable.push_back(name);
    ClusterTesterSettings().gcServerPattern[0] = u"lab-*";
    Layout({{"pc-a", 2}, {"pc-b", 1}});
    Tester::Init_HostControllers(var, manager);
    const std::string me = name;
    EXPECT_EQ(Final(kPrepPhaseServers, 2),
              (std::vector<std::string>{"*pc-a 不初始化服务端 .", "*pc-b 不初始化服务端 ."}));
    EXPECT_EQ(Final(kPrepPhaseConnect, 3),
              (std::vector<std::string>{"*pc-a:0 正在连接 " + me + " 完成 .", "*pc-a:1 正在连接 " + me + " 完成 .",
                                        "*pc-b:0 正在连接 " + me + " 完成 ."}));
    for (const auto& [p, row, key, text] : rows) EXPECT_NE(p, kPrepPhaseClose) << text;
    for (int s = 0; s < 3; ++s) EXPECT_EQ(N(manager.gcWorkerPtr[s]->m_strMsg), "1") << s;
    const std::vector<std::string> calls = ctl.Take();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "init 1"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "close"), 0);
}

// Two matching hosts and more slots than phase-2 workers: each slot is
// connected to one of the two servers and each host's first worker to its own.
TEST_F(ClusterTesters, TwoServersShareThePhaseTwoSlots) {
    ClusterTesterSettings().gcServerPattern[0] = u"pc-?";
    Layout({{"pc-a", 3}, {"pc-b", 3}});
    Tester::Init_HostControllers(var, manager);
    const std::vector<std::string> connect = Final(kPrepPhaseConnect, 6);
    EXPECT_EQ(connect[0], "*pc-a:0 已经初始化 .");
    EXPECT_EQ(connect[3], "*pc-b:0 已经初始化 .");
    for (int s : {1, 2, 4, 5}) {
        const std::string target = N(manager.gcWorkerPtr[s]->m_strTestFilePath);
        EXPECT_TRUE(target == "pc-a" || target == "pc-b") << s << " " << target;
    }
    std::vector<std::string> closed = Final(kPrepPhaseClose, 2);
    std::sort(closed.begin(), closed.end());
    EXPECT_EQ(closed, (std::vector<std::string>{"*pc-a", "*pc-b"}));
    const std::vector<std::string> calls = ctl.Take();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "init 1"), 2);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "close"), 2);
    for (int s = 0; s < 6; ++s) EXPECT_EQ(N(manager.gcWorkerPtr[s]->m_strMsg), "1") << s;
}

// ---- The pop-up watcher over testers ----

// A window of worker 1's process: the box names the host and worker 1; OK
// closes the window; after Cancel later windows close without a box; the
// manager's end ends the watcher (a later window stays).
TEST_F(ClusterTesters, TheWatcherClosesPopUpsOfTheTestersProcesses) {
    char name[256] = {};
    ::gethostname(name, sizeof(name) - 1);
    auto watched = std::make_unique<Manager>();
    watched->gcDaemon.CreateArray(1);  // unconnected: it asks this process
    watched->gcWorker.CreateArray(1);
    watched->gcWorker[0].CreateArray(2);
    watched->gcWorker[0][1].m_nRemotePID = static_cast<int>(::getpid());
    auto gone = [](HWND w) { return zrtest::WaitUntil([&] { return !IsWindow(w); }, 10000, 10); };

    PushMessageBoxAnswer(IDOK);
    auto first = std::make_unique<remotetest::WindowThread>(0);
    watched->StartWatch();
    ASSERT_TRUE(gone(first->top));
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{vireotest::W(name) +
                                                         u"\n发现 1 个弹出窗口, 按确定发送关闭消息\n窗口所属线程 : 1,"
                                                         u"\n\n按取消将在后续弹窗自动发送消息 ."});
    PushMessageBoxAnswer(IDCANCEL);
    auto second = std::make_unique<remotetest::WindowThread>(0);
    ASSERT_TRUE(gone(second->top));
    auto third = std::make_unique<remotetest::WindowThread>(0);
    ASSERT_TRUE(gone(third->top));
    EXPECT_EQ(boxes.Texts().size(), 1u);  // the Cancel box only

    watched.reset();
    auto fourth = std::make_unique<remotetest::WindowThread>(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(IsWindow(fourth->top));
}
