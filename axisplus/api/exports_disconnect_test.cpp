// The disconnect action across two processes: an application arms it on a
// PulseHost of the shared machine and is killed while its axis moves; the
// looping program left on the controller pauses the axis and sets the
// output. An action cleared with empty lists does nothing at the same kill.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/frame/callscope.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/testing/inprocessmachine.h"
#include "axisplus/testing/programtest_support.h"
#include "axisplus/testing/pulsehostmachine.h"
#include "pulsehost/host/app/machinesettings.h"
#include "testsupport/childprocess.h"

namespace fs = std::filesystem;

namespace zrplus {
namespace {

namespace X = ZR_Controler_Extend;
constexpr int kAxis = 8;       // CAN id 2, channel 2
constexpr int kOutput = 98;    // CAN id 3, channel 6, index 2
constexpr int kMover = 3;

long long SimValue(const std::string& socketPath, const std::string& line) {
    std::istringstream in(SimControlLine(socketPath, line));
    std::string ok;
    long long v = -1;
    in >> ok >> v;
    return ok == "ok" ? v : -1;
}

// A client of the PulseHost at port with the AxisLink port bound to it,
// working in folder (the engine's feedback file goes there).
struct ChildClient {
    DEZUvavevUzavurodu object;
    std::unique_ptr<CAxisLinkClassPort> port;
    std::unique_ptr<CAxisLinkPortScope> scope;
    bool connected = false;
    ChildClient(int nPort, const std::string& folder) {
        ForgetControllerForTest();
        object.SetServerBasePortForTest(nPort);
        WCHAR* err = nullptr;
        connected = object.ConnectControlServer(const_cast<WCHAR*>(u"127.0.0.1"), 0, &err) == 1 &&
                    ::chdir(folder.c_str()) == 0;
        port = std::make_unique<CAxisLinkClassPort>(object);
        scope = std::make_unique<CAxisLinkPortScope>(*port);
    }
};

// The application: it maps the axis and the output, arms the action (and,
// with ZR_DISCONNECT_CLEAR, clears it again), starts the long move, says it
// is ready and waits to be killed.
TEST(DisconnectChild, ArmsTheActionAndWaits) {
    const char* port = std::getenv("ZR_DISCONNECT_PORT");
    const char* ready = std::getenv("ZR_DISCONNECT_READY");
    if (!port || !ready) GTEST_SKIP() << "runs as the child of DisconnectAction";
    ChildClient client(std::atoi(port), fs::path(ready).parent_path().string());
    ASSERT_TRUE(client.connected);
    DEZUvavevUzavurodu& object = client.object;
    object.USE_LOCAL_REG(0);
    object.SET_AXIS_MAP(0, kAxis / 6 + 1, kAxis % 6, kAxis);
    object.SET_AXIS_SCALE(0, kAxis, 1000);
    object.SET_MAX_VEL(0, kAxis, 100);
    object.SET_MAX_ACC(0, kAxis, 1000);
    object.SET_MAX_JERK(0, kAxis, 100000);
    object.SET_IOOUT_MAP(0, kOutput / 48 + 1, 6, kOutput % 48, kOutput);
    ASSERT_EQ(object.WaitForAllInsFinish(0), 1);
    int axis[1] = {kAxis}, output[1] = {kOutput}, state[1] = {1};
    // Set before the start: the generated loop takes it up.
    ASSERT_EQ(X::SetConnectServerTimeOutAction(0, nullptr, 1, axis, 1, output, state), 1);
    X::Start_Buffer_Sync(-1);
    if (std::getenv("ZR_DISCONNECT_CLEAR")) {
        ASSERT_EQ(X::SetConnectServerTimeOutAction(0, nullptr, 0, nullptr, 0, nullptr, nullptr), 1);
        X::Start_Buffer_Sync(-1);  // regenerates the loop without the action
    }
    double generation = 0;
    ASSERT_TRUE(zrtest::WaitUntil(
        [&] { return object.ReadControlerRegVal(31, 2, 2, &generation) == 1 && generation >= 1.0; }, 20000));
    ASSERT_EQ(X::Refresh_Buffer(10000), 1);
    object.USE_LOCAL_REG(kMover);
    object.SGO(kMover, kAxis, 2000);
    std::ofstream(ready) << "ready";
    std::this_thread::sleep_for(std::chrono::seconds(120));
}

class DisconnectAction : public ::testing::TestWithParam<bool> {};

TEST_P(DisconnectAction, AKilledApplicationLeavesTheArmedAxisPausedAndOutputSet) {
    const bool cleared = GetParam();
    char tmpl[] = "/tmp/axisplus_disconnect_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string folder = tmpl;
    const std::string sock = folder + "/card.sock", ready = folder + "/ready";
    zrtest::PulseHostProcess host(
        {"--scenario=" + InProcessMachine::MachineScenarioPath(), "--sim_control=" + sock});
    ASSERT_GT(host.port, 0) << host.Log();
    std::vector<std::string> env = {"ZR_DISCONNECT_PORT=" + std::to_string(host.port), "ZR_DISCONNECT_READY=" + ready};
    if (cleared) env.push_back("ZR_DISCONNECT_CLEAR=1");
    const pid_t child = zrtest::SpawnSelf("DisconnectChild.ArmsTheActionAndWaits", env);
    ASSERT_GT(child, 0);
    const bool armed = zrtest::WaitUntil([&] { return fs::exists(ready); }, 60000, 10);
    ASSERT_TRUE(armed) << host.Log();
    const std::string pos = "pos " + std::to_string(kAxis / 6 + 1) + " " + std::to_string(kAxis % 6);
    const std::string word = "outword " + std::to_string(kOutput / 48 + 1) + " 6";
    ASSERT_TRUE(zrtest::WaitUntil([&] { return SimValue(sock, pos) > 1000; }, 20000)) << "the axis moves";
    ::kill(child, SIGKILL);
    EXPECT_EQ(zrtest::WaitChild(child, 10000), 128 + SIGKILL);

    if (!cleared) {
        // Paused: the drive stands, and the output is set, within a bound.
        EXPECT_TRUE(zrtest::WaitUntil([&] { return SimValue(sock, word) == (1LL << (kOutput % 48)); }, 20000))
            << SimControlLine(sock, word);
        EXPECT_TRUE(zrtest::WaitUntil(
            [&] {
                const long long a = SimValue(sock, pos);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                return a == SimValue(sock, pos);
            },
            20000))
            << "the axis stands";
        EXPECT_LT(SimValue(sock, pos), 2000000);
    } else {
        // Nothing happens: the axis goes on and the output stays off.
        const long long before = SimValue(sock, pos);
        EXPECT_TRUE(zrtest::WaitUntil([&] { return SimValue(sock, pos) > before + 5000; }, 20000)) << "it moves on";
        EXPECT_EQ(SimValue(sock, word), 0);
    }

    // A reconnected client can arm the action again.
    ForgetControllerForTest();
    Release_Engine();
    ZR_VovoziVuzodoverExtend_Client_Internal::RegisterWithCallScopeForTest();
    {
        DEZUvavevUzavurodu object;
        object.SetServerBasePortForTest(host.port);
        WCHAR* err = nullptr;
        ASSERT_TRUE(zrtest::WaitUntil(
            [&] { return object.ConnectControlServer(const_cast<WCHAR*>(u"127.0.0.1"), 0, &err) == 1; }, 20000, 100));
        CAxisLinkClassPort classPort(object);
        CAxisLinkPortScope scope(classPort);
        const std::string old = fs::current_path().string();
        ASSERT_EQ(::chdir(folder.c_str()), 0);
        int axis[1] = {kAxis}, output[1] = {kOutput}, state[1] = {1};
        EXPECT_EQ(X::SetConnectServerTimeOutAction(0, nullptr, 1, axis, 1, output, state), 1);
        X::Stop_Buffer_Sync();
        EXPECT_EQ(::chdir(old.c_str()), 0);
    }
    ForgetControllerForTest();
    if (!HasFailure()) fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(ArmedOrCleared, DisconnectAction, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Cleared" : "Armed"; });

}  // namespace
}  // namespace zrplus

namespace zrplus {
namespace {

// A controller of 8 threads (its settings file beside the program): the
// scan thread is thread 7 whatever the argument. The client runs in a child,
// since AxisLink's client takes servers of one shape per process.
TEST(BufferSyncChild, TheLastOfEightThreadsBecomesTheScanThread) {
    const char* port = std::getenv("ZR_EIGHT_THREADS_PORT");
    const char* work = std::getenv("ZR_EIGHT_THREADS_WORK");
    if (!port || !work) GTEST_SKIP() << "runs as the child of BufferSyncOnEightThreads";
    ChildClient client(std::atoi(port), work);
    ASSERT_TRUE(client.connected);
    DEZUvavevUzavurodu& object = client.object;
    for (int argument : {3, -1}) {
        X::Start_Buffer_Sync(argument);
        ZR_VovoziVuzodoverExtend_Client_Internal* engine = g_pZRExtendEngine.load();
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(engine->ConfigForTest().nScanThread, 7) << argument;
        double generation = 0;
        EXPECT_TRUE(zrtest::WaitUntil(
            [&] { return object.ReadControlerRegVal(7, 2, 2, &generation) == 1 && generation >= 1.0; }, 20000))
            << argument;
        X::Stop_Buffer_Sync();
    }
}

TEST(BufferSyncOnEightThreads, TheLastOfEightThreadsBecomesTheScanThread) {
    zrtest::PulseHostProcess host({}, PULSEHOST_BIN, {}, [](const std::string& folder) {
        CVovoziVuzodoverPCMainDlgSettings settings;
        settings.m_nMaxThreadNum = 8;
        settings.SaveAllClassParameterToHashOpt(CString((folder + "/PulseHost_PCIE.dat").c_str()).GetString(), 0);
    });
    ASSERT_GT(host.port, 0) << host.Log();
    const pid_t child = zrtest::SpawnSelf("BufferSyncChild.TheLastOfEightThreadsBecomesTheScanThread",
                                          {"ZR_EIGHT_THREADS_PORT=" + std::to_string(host.port),
                                           "ZR_EIGHT_THREADS_WORK=" + host.folder});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 120000), 0) << host.Log();
}

}  // namespace
}  // namespace zrplus
