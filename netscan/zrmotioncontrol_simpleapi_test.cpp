// Tests of the simple controller interface's frame: the narrowing of the
// server's limits and the thread plan, then against PulseHost on the
// simulated machine: connect, refusals, the error latch, the monitor, waits
// and registers, and the start and end of PulseHost for a local address.
#include "netscan/zrmotioncontrol_simpleapi.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "basekit/net/net_testhelper.h"
#include "basekit/system/debugcheck.h"
#include "netscan/netscan_testhelper.h"
#include "testsupport/childprocess.h"
#include "testsupport/netns.h"
#include "testsupport/pulsehostprocess.h"

namespace fs = std::filesystem;
using netscantest::BoxCapture;
using netscantest::Client;
using netscantest::TakeBoxTexts;

namespace {

using Prop = CZRVovoziVuzodov_SimpleAPI::tServerProperty;

Prop Reported(int groups, int axes, int threads, int globalRegs) {
    Prop p;
    p.nInterpolationGroup = groups;
    p.nInterpolationAxisCount = 8;
    p.nAxisCount = axes;
    p.nThreadCount = threads;
    p.nGlobalRegCount = globalRegs;
    return p;
}

// The simple interface with its latch reachable (the state a failed connect
// of a never-initialised object leaves).
class LatchableAPI : public CZRVovoziVuzodov_SimpleAPI {
public:
    // The monitor ends before this class does: it calls the object's virtual
    // tick, and the base destructor is past this class's part of it.
    ~LatchableAPI() override { StopMonitor(); }
    void SetLatch() { m_beCommError.store(1); }
};

// PulseHost as a remote controller: listening on 127.0.0.3 and a free port.
std::unique_ptr<zrtest::PulseHostProcess> StartRemoteHost(std::vector<std::string> extra = {}) {
    extra.push_back("--listen_address=127.0.0.3");
    auto host = std::make_unique<zrtest::PulseHostProcess>(extra);
    EXPECT_GT(host->port, 0) << host->Log();
    return host;
}

}  // namespace

TEST(SimpleAPIPlan, TheNarrowingDecidesEveryThreadNumber) {
    const struct {
        Prop reported;
        int G, A;
    } cases[] = {
        {Reported(64, 100, 40, 80960), 4, 16},   // min(100, 16, 278)
        {Reported(4, 100, 12, 80960), 4, 2},     // min(axes, 2)
        {Reported(4, 1, 12, 80960), 4, 1},
        {Reported(2, 100, 40, 400), 2, 14},      // the registers decide: trunc(20) - 6
        {Reported(2, 100, 40, 399), 2, 13},      // trunc(19.97) - 6
        {Reported(4, 100, 8, 80960), 4, 0},      // too few threads: no axes, not a negative count
        {Reported(4, 100, 13, 80960), 4, 2},     // (13 - 8) / 2 truncated
        {Reported(4, 100, 40, 0), 4, 0},         // no registers
    };
    for (const auto& c : cases) {
        const Prop n = CZRVovoziVuzodov_SimpleAPI::NarrowServerProperty(c.reported);
        EXPECT_EQ(n.nInterpolationGroup, c.G) << c.reported.nThreadCount;
        EXPECT_EQ(n.nAxisCount, c.A) << c.reported.nThreadCount << " " << c.reported.nGlobalRegCount;
        EXPECT_EQ(n.nThreadCount, c.reported.nThreadCount);
        EXPECT_EQ(n.nGlobalRegCount, c.reported.nGlobalRegCount);
        if (c.reported.nThreadCount >= c.G + 4) {
            EXPECT_LE(c.G + 4 + 2 * c.A, c.reported.nThreadCount);
        }
    }
}

TEST(SimpleAPIPlan, AnObjectThatNeverConnectedRefusesWithItsMessage) {
    BoxCapture capture;
    CZRVovoziVuzodov_SimpleAPI api;
    int remain = 7, thread = 7;
    double value = 0;
    EXPECT_EQ(api.IsControlerInit(), 0);
    EXPECT_EQ(api.GetThreadInsRemain(0, &remain), 0);
    EXPECT_EQ(api.WaitThreadIdle(0, nullptr), 0);
    EXPECT_EQ(api.FindIdleThread(&thread), 0);
    EXPECT_EQ(thread, -1);
    EXPECT_EQ(api.ReadReg(0, 0, &value), 0);
    EXPECT_EQ(api.WriteReg(0, 0, 1.0), 0);
    EXPECT_EQ(TakeBoxTexts(), std::vector<std::u16string>(5, u"未初始化控制器"));
    // A group beyond the server's is a debug check: counted, the call goes on.
    const long long checks = ZrDebugCheckFailures();
    EXPECT_EQ(api.GetInterpolationThread(99), 99);
    EXPECT_EQ(ZrDebugCheckFailures(), checks + 1);
    // Boxes are system-modal.
    api.ShowMessage(CString(u"x"));
    const auto boxes = netscantest::TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_SYSTEMMODAL));
}

// The output table holds the server's output ids only (0 to 8095): an id at
// or past their end is a debug check and leaves the table as it was, so
// UINT_MAX no longer wraps its size to 0 and writes past it, nor does a
// large id allocate gigabytes. The last id is still taken.
TEST(SimpleAPIPlan, TheOutputTableTakesTheServersOutputIdsOnly) {
    CZRVovoziVuzodov_SimpleAPI api;
    for (const unsigned output : {4294967295u, 4000000000u, 8096u}) {
        const long long checks = ZrDebugCheckFailures();
        api.SetDigitOutInit(output, 1);
        EXPECT_EQ(ZrDebugCheckFailures(), checks + 1) << output;
        EXPECT_EQ(api.IsDigitOutInit(output), 0) << output;
    }
    EXPECT_EQ(api.IsDigitOutInit(8095), 0);
    api.SetDigitOutInit(8095, 1);
    EXPECT_EQ(api.IsDigitOutInit(8095), 1);
    EXPECT_EQ(api.IsDigitOutInit(8094), 0);
}

// Connect to a remote server: rebuild and reconnect, the time-out announced,
// AxisLink's own watch off, the plan from the server's limits, the waits and
// the registers; the remote server outlives the object.
TEST(SimpleAPIServer, ARemoteConnectWorksAndLeavesTheServerRunning) {
    BoxCapture capture;
    auto host = StartRemoteHost();
    ASSERT_GT(host->port, 0);
    {
        CZRVovoziVuzodov_SimpleAPI api;
        Client(api).SetServerBasePortForTest(host->port);
        ASSERT_EQ(api.InitControler(u"127.0.0.3", 10000), 1) << host->Log();
        EXPECT_TRUE(TakeBoxTexts().empty());
        EXPECT_EQ(api.IsControlerInit(), 1);
        EXPECT_EQ(Client(api).GetTimeOutTimeTick(), 10000);
        EXPECT_EQ(Client(api).m_bErrorWatcherRunning.load(), 0);
        EXPECT_TRUE(zrtest::WaitUntil([&] { return api.GetMonitorStateForTest() == 1; }, 10000));

        int v[11];
        ASSERT_EQ(api.GetControler().GetControlServerSupportProperty(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                                                                     v[8], v[9], v[10]),
                  1);
        const Prop p = api.GetServerProperty();
        Prop reported;
        reported.nInterpolationGroup = v[1];
        reported.nAxisCount = v[4];
        reported.nThreadCount = v[5];
        reported.nGlobalRegCount = v[7];
        const Prop narrowed = CZRVovoziVuzodov_SimpleAPI::NarrowServerProperty(reported);
        EXPECT_EQ(p.nInterpolationGroup, narrowed.nInterpolationGroup);
        EXPECT_EQ(p.nAxisCount, narrowed.nAxisCount);
        const int G = p.nInterpolationGroup, A = p.nAxisCount;
        EXPECT_EQ(api.GetReservedThread(), G);
        EXPECT_EQ(api.GetSetupThread(), G + 1);
        EXPECT_EQ(api.GetAxisAuxThread(0), G + 4);
        EXPECT_EQ(api.GetAxisMotionThread(0), G + 4 + A);
        EXPECT_EQ(api.GetAxisMotionThread(A - 1), G + 3 + 2 * A);
        EXPECT_EQ(api.GetInterpolationThread(1), 1);

        // No axis initialised: the position update sends nothing.
        EXPECT_EQ(api.UpdateAxisPos(), 0);

        // Registers of a thread and the global ones.
        const int setup = api.GetSetupThread();
        double back = 0;
        EXPECT_EQ(api.WriteReg(setup, 3, 12.5), 1);
        EXPECT_EQ(api.ReadReg(setup, 3, &back), 1);
        EXPECT_EQ(back, 12.5);
        EXPECT_EQ(api.WriteReg(-1, 2, -4.25), 1);
        EXPECT_EQ(api.ReadReg(-1, 2, &back), 1);
        EXPECT_EQ(back, -4.25);

        // Waits: an idle thread at once; a busy one until its instructions
        // are done, or at once when its stop flag reads 1.
        int idle = -1;
        EXPECT_EQ(api.FindIdleThread(&idle), 1);
        EXPECT_EQ(idle, 0);
        // Thread 0 waits for its register 5 to read 1.
        api.GetControler().USE_LOCAL_REG(0);
        api.GetControler().TILLREG(0, 5, 1.0);
        int stop = 1;
        EXPECT_EQ(api.WaitThreadIdle(0, &stop), 1);
        EXPECT_EQ(api.FindIdleThread(&idle), 1);
        EXPECT_EQ(idle, 1);
        EXPECT_EQ(api.WriteReg(0, 5, 1.0), 1);
        EXPECT_EQ(api.WaitThreadIdle(0, nullptr), 1);
        EXPECT_EQ(api.FindIdleThread(&idle), 1);
        EXPECT_EQ(idle, 0);
        int remain = -1;
        EXPECT_EQ(api.GetThreadInsRemain(0, &remain), 1);
        EXPECT_EQ(remain, 0);
        EXPECT_TRUE(TakeBoxTexts().empty());
    }
    // The object rebuilt the remote server and left it running.
    EXPECT_EQ(host->Wait(0), -1);
}

// A host that does not answer the ping: a namespace of the test whose
// loopback is down. The ping message, and no connect attempt after it.
TEST(SimpleAPIServer, AnAddressThatDoesNotAnswerThePingIsRefusedAtThePing) {
    zrtest::NetNamespaceThread ns;
    if (!ns.Made()) GTEST_SKIP() << "no network namespace: " << ns.WhyNot();
    ASSERT_TRUE(ns.Shell("ip link set lo down"));
    BoxCapture capture;
    int result = -1;
    ns.Run([&] {
        CZRVovoziVuzodov_SimpleAPI api;
        result = api.InitControler(u"10.9.9.9", 10000);
        EXPECT_EQ(api.GetControler().beCurConnectServerAndInterfaceBoard(), 0);
        EXPECT_EQ(api.IsControlerInit(), 0);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(TakeBoxTexts(), std::vector<std::u16string>{
                                  u"网络上找不到控制器 10.9.9.9 , 请确认本机和控制器的网络连接正确 ."});
}

// Nothing listens at the server's port: four attempts, a second's sleep
// after each, then one message (AxisLink's refusal texts go to the trace).
TEST(SimpleAPIServer, AServerThatDoesNotListenCostsFourAttemptsAndOneMessage) {
    BoxCapture capture;
    CZRVovoziVuzodov_SimpleAPI api;
    Client(api).SetServerBasePortForTest(nettest::FreePort());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(api.InitControler(u"127.0.0.3", 10000), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));
    EXPECT_EQ(TakeBoxTexts(), std::vector<std::u16string>{
                                  u"连接不到控制器 127.0.0.3 的服务端 , 请确认控制器正在运行 ."});
    EXPECT_EQ(api.IsControlerInit(), 0);
    EXPECT_EQ(api.IsCommErrorLatchedForTest(), 0);
}

// The latch: a server killed under the object fails the next request once,
// with one message; later operations fail silently; a new InitControler
// clears the latch and works. A latch left on an object that never
// connected is cleared too.
TEST(SimpleAPIServer, TheLatchShowsOneMessageAndANewConnectClearsIt) {
    BoxCapture capture;
    auto host = StartRemoteHost();
    ASSERT_GT(host->port, 0);
    LatchableAPI api;
    api.SetLatch();  // as a failed first connect leaves it
    Client(api).SetServerBasePortForTest(host->port);
    ASSERT_EQ(api.InitControler(u"127.0.0.3", 10000), 1) << host->Log();
    EXPECT_EQ(api.IsCommErrorLatchedForTest(), 0);
    double value = 0;
    EXPECT_EQ(api.ReadReg(-1, 1, &value), 1);
    EXPECT_TRUE(TakeBoxTexts().empty());

    kill(host->pid, SIGKILL);
    EXPECT_GE(host->Wait(10000), 0);
    // The request fails on the dead link, or the monitor meets AxisLink's
    // record of the lost link first: either way the communication message
    // once, and the latch.
    EXPECT_EQ(api.ReadReg(-1, 1, &value), 0);
    EXPECT_TRUE(zrtest::WaitUntil([&] { return api.IsCommErrorLatchedForTest() == 1; }, 10000));
    int thread = 0, remain = 0;
    EXPECT_EQ(api.WriteReg(-1, 1, 2.0), 0);
    EXPECT_EQ(api.FindIdleThread(&thread), 0);
    EXPECT_EQ(api.GetThreadInsRemain(0, &remain), 0);
    EXPECT_EQ(api.WaitThreadIdle(0, nullptr), 0);
    EXPECT_EQ(netscantest::TakeBoxTextsOnceShown(),
              std::vector<std::u16string>{u"通信异常 , 请确认控制器是否正常运行 ."});

    // A new server: the next connect clears the latch.
    auto again = StartRemoteHost();
    ASSERT_GT(again->port, 0);
    Client(api).SetServerBasePortForTest(again->port);
    ASSERT_EQ(api.InitControler(u"127.0.0.3", 10000), 1) << again->Log();
    EXPECT_EQ(api.IsCommErrorLatchedForTest(), 0);
    EXPECT_EQ(api.WriteReg(-1, 1, 3.0), 1);
    EXPECT_EQ(api.ReadReg(-1, 1, &value), 1);
    EXPECT_EQ(value, 3.0);
    EXPECT_TRUE(TakeBoxTexts().empty());
}

// The monitor shows a controller error of the server once, with its own
// text, and sets the latch; destroying the object stops and joins it.
TEST(SimpleAPIServer, TheMonitorShowsAControllerErrorOnceAndLatches) {
    BoxCapture capture;
    auto host = StartRemoteHost();
    ASSERT_GT(host->port, 0);
    auto api = std::make_unique<CZRVovoziVuzodov_SimpleAPI>();
    Client(*api).SetServerBasePortForTest(host->port);
    ASSERT_EQ(api->InitControler(u"127.0.0.3", 10000), 1) << host->Log();
    std::u16string text = u"机器报错 program error";
    api->GetControler().POP_ERROR_MSG(api->GetSetupThread(), text.data(), nullptr, 0);
    EXPECT_TRUE(zrtest::WaitUntil([&] { return api->IsCommErrorLatchedForTest() == 1; }, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // no second box meanwhile
    EXPECT_EQ(TakeBoxTexts(), std::vector<std::u16string>{text});
    double value = 0;
    EXPECT_EQ(api->ReadReg(-1, 1, &value), 0);  // latched: silent
    EXPECT_TRUE(TakeBoxTexts().empty());
    EXPECT_EQ(api->GetMonitorStateForTest(), 1);
    api.reset();  // joins the monitor (bounded by the test's time limit)
    EXPECT_EQ(host->Wait(0), -1);
}

namespace {
// A monitor tick that, once armed, calls the object back from the monitor
// thread: a query, then a new connect, then the stop of the monitor itself.
class CallingBackAPI : public CZRVovoziVuzodov_SimpleAPI {
public:
    ~CallingBackAPI() override { StopMonitor(); }
    int OnMonitorTick() override {
        if (m_bArmed.exchange(false)) {
            double value = 0;
            m_nQuery = ReadReg(-1, 1, &value);
            m_nConnect = InitControler(u"127.0.0.3", 10000);
            StopMonitor();
            m_bDone = true;
        }
        return CZRVovoziVuzodov_SimpleAPI::OnMonitorTick();
    }
    std::atomic<bool> m_bArmed{false}, m_bDone{false};
    std::atomic<int> m_nQuery{-1}, m_nConnect{-1};
};
}  // namespace

// Calls from the monitor's own thread: a query is served; a new connect,
// which would first wait for the monitor to end, is refused at once; the
// monitor's stop ends the monitor after that tick without waiting for it.
// The body runs in a child bounded in time: a call that waited for its own
// thread would hang it.
TEST(SimpleAPIServer, CallsFromTheMonitorThreadNeverWaitForThatThread) {
    auto host = StartRemoteHost();
    ASSERT_GT(host->port, 0);
    const pid_t child = zrtest::SpawnSelf("SimpleAPIMonitorChild.*",
                                          {"ZR_NETSCAN_MONITOR_PORT=" + std::to_string(host->port)});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 60000), 0) << "the child hung or failed";
    EXPECT_EQ(host->Wait(0), -1);  // the server lives on
}

TEST(SimpleAPIMonitorChild, CallsBackFromTheMonitorThread) {
    const char* port = std::getenv("ZR_NETSCAN_MONITOR_PORT");
    if (port == nullptr) GTEST_SKIP() << "runs as the child of SimpleAPIServer.CallsFromTheMonitorThreadNeverWaitForThatThread";
    BoxCapture capture;
    CallingBackAPI api;
    Client(api).SetServerBasePortForTest(std::atoi(port));
    ASSERT_EQ(api.InitControler(u"127.0.0.3", 10000), 1);
    api.m_bArmed = true;
    ASSERT_TRUE(zrtest::WaitUntil([&] { return api.m_bDone.load(); }, 20000)) << "a call waited for its own thread";
    EXPECT_EQ(api.m_nQuery.load(), 1);
    EXPECT_EQ(api.m_nConnect.load(), 0);
    EXPECT_TRUE(zrtest::WaitUntil([&] { return api.GetMonitorStateForTest() == 0; }, 10000));
    // The object stays connected and serves the caller's thread.
    double value = 0;
    EXPECT_EQ(api.WriteReg(-1, 1, 4.0), 1);
    EXPECT_EQ(api.ReadReg(-1, 1, &value), 1);
    EXPECT_EQ(value, 4.0);
    EXPECT_TRUE(TakeBoxTexts().empty());
    // A connect from the caller's thread starts a monitor again.
    ASSERT_EQ(api.InitControler(u"127.0.0.3", 10000), 1);
    EXPECT_EQ(api.GetMonitorStateForTest(), 1);
}

// Only one box at a time: a text that comes while a box is open is dropped.
TEST(SimpleAPIPlan, AMessageWhileABoxIsOpenIsDropped) {
    BoxCapture capture;
    CZRVovoziVuzodov_SimpleAPI api;
    std::atomic<int> inside{0};
    SetMessageBoxPresenter([&](const MessageBoxRecord&) {
        ++inside;
        api.ShowMessage(CString(u"second"));  // the monitor's text meanwhile
        return IDOK;
    });
    api.ShowMessage(CString(u"first"));
    SetMessageBoxPresenter(nullptr);
    EXPECT_EQ(inside.load(), 1);
    api.ShowMessage(CString(u"third"));
    const std::vector<std::u16string> shown = TakeBoxTexts();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), u"second"), 0);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), u"third"), 1);
}

// A local address starts PulseHost from the program's own folder when none
// runs, never announces a link time-out, and the object ends that PulseHost.
// The body runs in a copy of this test program, in a fresh folder beside a
// copy of pulsehost, with its own process list (so no other pulsehost on the
// machine is seen) and its own network namespace (port 3233 is its own).
TEST(SimpleAPILocal, ALocalConnectStartsPulseHostAndTheObjectEndsIt) {
    if (geteuid() != 0) GTEST_SKIP() << "process and network namespaces need root";
    char tmpl[] = "/tmp/netscan_local_XXXXXX";
    const std::string folder = mkdtemp(tmpl);
    fs::copy_file(PULSEHOST_BIN, folder + "/pulsehost");
    fs::copy_file("/proc/self/exe", folder + "/netscan_test_copy");
    std::ofstream(folder + "/pulsehost.conf") << "realtime = off\nfile_transfer_port = 0\n";
    const pid_t child = zrtest::Spawn(
        "/usr/bin/unshare",
        {"unshare", "--pid", "--fork", "--mount-proc", folder + "/netscan_test_copy",
         "--gtest_filter=SimpleAPILocalChild.*"},
        {"ZR_NETSCAN_LOCAL_CHILD=1", "XDG_RUNTIME_DIR=" + folder});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 90000), 0);
    if (!::testing::Test::HasFailure()) fs::remove_all(folder);
}

namespace {
// The pulsehost processes this process sees, with their folders.
std::vector<std::pair<pid_t, std::string>> PulseHosts() {
    std::vector<std::pair<pid_t, std::string>> found;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
        std::string comm;
        std::getline(std::ifstream(e.path() / "comm"), comm);
        if (comm != "pulsehost") continue;
        const pid_t pid = std::atoi(e.path().filename().c_str());
        if (!netscantest::ProcessAlive(pid)) continue;
        std::error_code ec;
        found.emplace_back(pid, fs::read_symlink(e.path() / "cwd", ec).string());
    }
    return found;
}
}  // namespace

TEST(SimpleAPILocalChild, StartsConnectsAndEndsPulseHost) {
    if (!std::getenv("ZR_NETSCAN_LOCAL_CHILD")) GTEST_SKIP() << "runs as the child of SimpleAPILocal";
    zrtest::NetNamespaceThread ns;
    ASSERT_TRUE(ns.Made()) << ns.WhyNot();
    BoxCapture capture;
    ASSERT_TRUE(PulseHosts().empty());
    std::unique_ptr<CZRVovoziVuzodov_SimpleAPI> api;
    int result = -1;
    ns.Run([&] {
        api = std::make_unique<CZRVovoziVuzodov_SimpleAPI>();
        result = api->InitControler(u"127.0.0.1", 10000);
    });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(TakeBoxTexts().empty());
    const auto hosts = PulseHosts();
    ASSERT_EQ(hosts.size(), 1u);
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_EQ(hosts[0].second, fs::path(self).parent_path().string());
    EXPECT_EQ(Client(*api).GetTimeOutTimeTick(), -1);  // never announced for a local server
    EXPECT_EQ(Client(*api).m_bErrorWatcherRunning.load(), 0);
    double value = 0;
    EXPECT_EQ(api->ReadReg(-1, 0, &value), 1);
    ns.Run([&] { api.reset(); });
    EXPECT_TRUE(zrtest::WaitUntil([&] { return !netscantest::ProcessAlive(hosts[0].first); }, 5000));
    EXPECT_TRUE(TakeBoxTexts().empty());
}
