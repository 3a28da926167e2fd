// The disconnect action across two processes: an application arms it on a
// PulseHost of the shared machine and is killed while its axis moves; the
// looping program left on the controller pauses the axis and sets the
// output. An action cleared with empty lists does nothing at the same kill.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/exports_disconnect_testhelper.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/frame/callscope.h"
#include "axisplus/testing/inprocessmachine.h"
#include "axisplus/testing/programtest_support.h"
#include "axisplus/testing/pulsehostmachine.h"
#include "pulsehost/host/app/machinesettings.h"
#include "testsupport/childprocess.h"
#include "testsupport/freezingrelay.h"

namespace fs = std::filesystem;

namespace zrplus {
namespace {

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
    // With an idle time-out both ends close the link after that long without
    // a frame from the other: a frozen application is then a lost one.
    if (const char* idle = std::getenv("ZR_DISCONNECT_IDLE_MS")) object.SetConnectServerTimeOutTime(std::atoi(idle));
    ArmTheActionAndStartTheMove(object, std::getenv("ZR_DISCONNECT_CLEAR") != nullptr);
    if (HasFatalFailure()) return;
    std::ofstream(ready) << "ready";
    std::this_thread::sleep_for(std::chrono::seconds(120));
}

class DisconnectAction : public ::testing::TestWithParam<bool> {};

TEST_P(DisconnectAction, AKilledApplicationLeavesTheArmedAxisPausedAndOutputSet) {
    const bool cleared = GetParam();
    KillableApplication app;
    ASSERT_TRUE(app.Up()) << (app.host ? app.host->Log() : "no folder");
    const std::string &folder = app.folder, &sock = app.sock;
    std::vector<std::string> env;
    if (cleared) env.push_back("ZR_DISCONNECT_CLEAR=1");
    const pid_t child = app.Start("DisconnectChild.ArmsTheActionAndWaits", env);
    ASSERT_GT(child, 0) << app.host->Log();
    const std::string pos = DrivePos(kAxis), word = OutWord(kOutput);
    ASSERT_TRUE(zrtest::WaitUntil([&] { return SimValue(sock, pos) > 1000; }, 20000)) << "the axis moves";
    ::kill(child, SIGKILL);
    EXPECT_EQ(zrtest::WaitChild(child, 10000), 128 + SIGKILL);

    if (!cleared) {
        // Paused: the drive stands, and the output is set, within a bound.
        EXPECT_TRUE(zrtest::WaitUntil([&] { return SimValue(sock, word) == (1LL << (kOutput % 48)); }, 20000))
            << SimControlLine(sock, word);
        EXPECT_TRUE(WaitUntilItStands(sock, pos)) << "the axis stands";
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
        object.SetServerBasePortForTest(app.host->port);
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

// How the application falls silent while its link stays established.
enum class Silence { kStopped, kCablePulled };

class SilentApplication : public ::testing::TestWithParam<Silence> {};

// An application that set an idle time-out on its link and then stops
// answering (stopped by SIGSTOP, or its cable pulled) is lost to PulseHost
// once the time-out has run: the disconnect action pauses the axis and sets
// the output, as for an application that was killed.
TEST_P(SilentApplication, ItsIdleTimeOutAppliesTheDisconnectAction) {
    const Silence how = GetParam();
    KillableApplication app;
    ASSERT_TRUE(app.Up()) << (app.host ? app.host->Log() : "no folder");
    const std::string &folder = app.folder, &sock = app.sock;
    std::unique_ptr<zrtest::FreezingRelay> relay;
    if (how == Silence::kCablePulled) {
        relay = std::make_unique<zrtest::FreezingRelay>(app.host->port);
        ASSERT_GT(relay->Port(), 0);
    }
    pid_t child = app.Start("DisconnectChild.ArmsTheActionAndWaits", {"ZR_DISCONNECT_IDLE_MS=1000"},
                            relay ? relay->Port() : 0);
    ASSERT_GT(child, 0) << app.host->Log();
    ReapChild reap{child};  // a child left alive by a failed step is killed and reaped
    const std::string pos = DrivePos(kAxis), word = OutWord(kOutput);
    ASSERT_TRUE(zrtest::WaitUntil([&] { return SimValue(sock, pos) > 1000; }, 20000)) << "the axis moves";
    if (how == Silence::kStopped) {
        ASSERT_TRUE(zrtest::StopChild(child));
    } else {
        relay->Freeze();
    }
    EXPECT_TRUE(zrtest::WaitUntil([&] { return SimValue(sock, word) == (1LL << (kOutput % 48)); }, 30000))
        << SimControlLine(sock, word) << "\n" << app.host->Log();
    EXPECT_TRUE(WaitUntilItStands(sock, pos)) << "the axis stands";
    // Closed by the idle time-out the application set (its text names it).
    EXPECT_TRUE(app.host->LogHas("client link closed: 已到达客户端调用 SetTimeOutTimeTick")) << app.host->Log();
    // The silent application no longer holds the server's one client slot.
    {
        DEZUvavevUzavurodu next;
        next.SetServerBasePortForTest(app.host->port);
        WCHAR* err = nullptr;
        EXPECT_TRUE(zrtest::WaitUntil(
            [&] { return next.ConnectControlServer(const_cast<WCHAR*>(u"127.0.0.1"), 0, &err) == 1; }, 20000, 100));
    }
    zrtest::KillChild(child);
    child = 0;
    relay.reset();
    if (!HasFailure()) fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(StoppedOrCut, SilentApplication, ::testing::Values(Silence::kStopped, Silence::kCablePulled),
                         [](const auto& info) { return info.param == Silence::kStopped ? "Stopped" : "CablePulled"; });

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


// ---- the action holds every kind of motion ----
//
// The application arms the action after the buffer sync has started (the
// order of the sample), starts one kind of motion and is killed at a chosen
// point of it. Bound: after the kill the listed axis travels at most what it
// covers at its maximum velocity until the controller has acted (the server
// sees the killed peer's socket close at once, the looping program looks at
// the connection once per pass; kDetectS covers both with room for a loaded
// computer) plus its jerk-limited stop distance from that velocity, and then
// stands for good.

enum class Motion { kSingle, kJog, kInterpolation, kCurve };

constexpr int kPartner = 9;  // CAN id 2, channel 3: the second axis of a group
constexpr int kCurveTable = 2, kCurveTrig = 4;
constexpr double kScale = 1000, kVel = 100, kAcc = 1000, kJerk = 100000;  // units, per s, per s², per s³
constexpr double kDetectS = 0.25;
// v/2 · (v/A + A/J): from full speed, acceleration 0, to rest.
constexpr double kStopUnits = kVel / 2 * (kVel / kAcc + kAcc / kJerk);
constexpr long long kTravelBound = static_cast<long long>((kVel * kDetectS + kStopUnits) * kScale);

const char* MotionName(Motion m) {
    switch (m) {
        case Motion::kSingle: return "Single";
        case Motion::kJog: return "Jog";
        case Motion::kInterpolation: return "Interpolation";
        case Motion::kCurve: return "Curve";
    }
    return "?";
}

// The application of one case: maps two axes, starts the buffer sync, then
// arms the action for kAxis and output kOutput, starts the motion and says
// it is ready.
TEST(DisconnectHoldChild, StartsTheMotionAndWaits) {
    const char* port = std::getenv("ZR_DISCONNECT_PORT");
    const char* ready = std::getenv("ZR_DISCONNECT_READY");
    const char* kind = std::getenv("ZR_HOLD_MOTION");
    if (!port || !ready || !kind) GTEST_SKIP() << "runs as the child of DisconnectHold";
    const Motion motion = static_cast<Motion>(std::atoi(kind));
    ChildClient client(std::atoi(port), fs::path(ready).parent_path().string());
    ASSERT_TRUE(client.connected);
    DEZUvavevUzavurodu& object = client.object;
    object.USE_LOCAL_REG(0);
    for (int a : {kAxis, kPartner}) {
        object.SET_AXIS_MAP(0, a / 6 + 1, a % 6, a);
        object.SET_AXIS_SCALE(0, a, kScale);
        object.SET_MAX_VEL(0, a, kVel);
        object.SET_MAX_ACC(0, a, kAcc);
        object.SET_MAX_JERK(0, a, kJerk);
    }
    object.SET_IOOUT_MAP(0, kOutput / 48 + 1, 6, kOutput % 48, kOutput);
    ASSERT_EQ(object.WaitForAllInsFinish(0), 1);
    X::Start_Buffer_Sync(-1);
    double generation = 0;
    ASSERT_TRUE(zrtest::WaitUntil(
        [&] { return object.ReadControlerRegVal(31, 2, 2, &generation) == 1 && generation >= 1.0; }, 20000));
    ASSERT_EQ(X::Refresh_Buffer(10000), 1);
    int axis[1] = {kAxis}, output[1] = {kOutput}, state[1] = {1};
    ASSERT_EQ(X::SetConnectServerTimeOutAction(0, nullptr, 1, axis, 1, output, state), 1);

    int axes[2] = {kAxis, kPartner};
    double vel[2] = {kVel, kVel}, acc[2] = {kAcc, kAcc}, jerk[2] = {kJerk, kJerk};
    object.USE_LOCAL_REG(kMover);
    switch (motion) {
        case Motion::kSingle:
            object.SGO(kMover, kAxis, 2000);  // 20 s
            break;
        case Motion::kJog:
            // A step of 50 (0.5 s), 200 ms standing, then on to the limit.
            X::JOG_GO(kMover, kAxis, 50, 2000);
            break;
        case Motion::kInterpolation: {
            double points[4] = {600, 300, 1200, 0};  // two lines of 6.7 s
            int used[2] = {1, 1};
            object.TILL_INTERPOLATION_S(kMover, points, axes, 2, 2, vel, acc, jerk, used, kVel, kAcc, kJerk, 1);
            break;
        }
        case Motion::kCurve: {
            int combined[2] = {1, 1}, index = -1;
            ASSERT_EQ(X::Curve_Set_Param(kCurveTable, 2, axes, vel, acc, jerk, combined), 1);
            auto line = [&](double x, double y, int mark) {
                double pos[2] = {x, y};
                ASSERT_EQ(X::Append_Line_Pos(kCurveTable, 2, axes, pos, kVel, 0.0, mark, index), 1);
            };
            // A line of 300 (3 s), a half circle of radius 50 (1.6 s), a line back.
            line(0, 0, 1);
            line(300, 0, 2);
            double center[2] = {300, 50}, end[2] = {300, 100};
            ASSERT_EQ(X::Append_Arc_Center(kCurveTable, 2, axes, center, end, 0, 0, kVel, 0.0, 3, index), 1);
            line(0, 100, 4);
            ASSERT_EQ(X::Exec_Curve(kCurveTable, kMover, kCurveTrig, 1), 1);
            break;
        }
    }
    std::ofstream(ready) << "ready";
    std::this_thread::sleep_for(std::chrono::seconds(120));
}

struct HoldCase {
    Motion motion;
    int killAfterMs;  // after the axis has been seen moving
};

class DisconnectHold : public ::testing::TestWithParam<HoldCase> {};

TEST_P(DisconnectHold, AKilledApplicationLeavesTheListedAxisStandingWithinItsStopDistance) {
    const HoldCase c = GetParam();
    KillableApplication app;
    ASSERT_TRUE(app.Up()) << (app.host ? app.host->Log() : "no folder");
    const std::string &folder = app.folder, &sock = app.sock;
    pid_t child = app.Start("DisconnectHoldChild.StartsTheMotionAndWaits",
                            {"ZR_HOLD_MOTION=" + std::to_string(static_cast<int>(c.motion))});
    ASSERT_GT(child, 0) << app.host->Log();
    ReapChild reap{child};  // a child left alive by a failed step is killed and reaped
    const std::string pos = DrivePos(kAxis), partner = DrivePos(kPartner);
    const long long start = SimValue(sock, pos);
    ASSERT_TRUE(zrtest::WaitUntil([&] { return std::llabs(SimValue(sock, pos) - start) > 100; }, 20000))
        << "the axis moves\n" << app.host->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(c.killAfterMs));
    ::kill(child, SIGKILL);
    const long long atKill = SimValue(sock, pos), partnerAtKill = SimValue(sock, partner);
    const long long tKill = SimValue(sock, "clock now");
    EXPECT_EQ(zrtest::WaitChild(child, 10000), 128 + SIGKILL);
    child = 0;

    // Travel: the farthest either axis gets from where it was at the kill (a
    // contour may turn back), watched until the axis has kept its position
    // for 250 ms of the machine's clock and for a second after that (a
    // program that moved it again would take it past the bound at once).
    long long travel = 0, partnerTravel = 0, rest = atKill, tRest = tKill;  // tRest: its last change
    auto look = [&] {
        const long long a = SimValue(sock, pos), b = SimValue(sock, partner), t = SimValue(sock, "clock now");
        travel = std::max(travel, std::llabs(a - atKill));
        partnerTravel = std::max(partnerTravel, std::llabs(b - partnerAtKill));
        if (a != rest) rest = a, tRest = t;
        return t - tRest >= 250000;
    };
    EXPECT_TRUE(zrtest::WaitUntil(look, 30000, 2)) << "the axis stands\n" << app.host->Log();
    const double atRest = (tRest - tKill) / 1e6;
    zrtest::WaitUntil([&] { return look(), false; }, 1000, 10);
    EXPECT_TRUE(zrtest::WaitUntil(look, 30000, 2)) << "and stands again\n" << app.host->Log();
    std::printf("[hold] %s after %d ms: travel %lld counts (bound %lld), partner %lld, at rest %.3f s after the kill\n",
                MotionName(c.motion), c.killAfterMs, travel, kTravelBound, partnerTravel, atRest);
    EXPECT_LE(travel, kTravelBound);
    if (c.motion == Motion::kInterpolation || c.motion == Motion::kCurve) {
        EXPECT_LE(partnerTravel, kTravelBound) << "the group's other axis stops with it";
    }
    EXPECT_TRUE(zrtest::WaitUntil(
        [&] { return SimValue(sock, "outword " + std::to_string(kOutput / 48 + 1) + " 6") == (1LL << (kOutput % 48)); },
        20000))
        << "the output is set\n" << app.host->Log();
    if (!HasFailure()) fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    KillPoints, DisconnectHold,
    ::testing::Values(HoldCase{Motion::kSingle, 0}, HoldCase{Motion::kSingle, 500}, HoldCase{Motion::kSingle, 3000},
                      HoldCase{Motion::kJog, 100}, HoldCase{Motion::kJog, 550}, HoldCase{Motion::kJog, 700},
                      HoldCase{Motion::kJog, 1500},
                      HoldCase{Motion::kInterpolation, 0}, HoldCase{Motion::kInterpolation, 1000},
                      HoldCase{Motion::kInterpolation, 7000}, HoldCase{Motion::kCurve, 200},
                      HoldCase{Motion::kCurve, 1500}, HoldCase{Motion::kCurve, 3800},
                      HoldCase{Motion::kCurve, 5500}),
    [](const auto& info) {
        return std::string(MotionName(info.param.motion)) + "After" + std::to_string(info.param.killAfterMs) + "ms";
    });

}  // namespace
}  // namespace zrplus
