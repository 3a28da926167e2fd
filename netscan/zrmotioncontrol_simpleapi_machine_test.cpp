// The simple interface against PulseHost on a simulated machine: two
// one-axis drives (CAN ids 1 and 2), an IO module (CAN id 5, channel 4) and
// a data device (CAN id 20). Positions, pins and output words are read and
// set through the simulator's control socket; every wait is bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "netscan/netscan_testhelper.h"
#include "netscan/simpleapiselftest.h"
#include "netscan/zrmotioncontrol_simpleapi.h"
#include "samples/axislink_sample/simcontrolclient_testhelper.h"
#include "testsupport/childprocess.h"
#include "testsupport/netns.h"
#include "testsupport/pulsehostprocess.h"

using netscantest::BoxCapture;
using netscantest::Client;
using netscantest::TakeBoxes;
using netscantest::TakeBoxTexts;
using Speed = CZRVovoziVuzodov_SimpleAPI::tSpeed;

namespace {

const char* kMachine = R"({"devices":[
  {"type":"servo","can_id":1,"axes":1},
  {"type":"servo","can_id":2,"axes":1},
  {"type":"io","can_id":5,"inputs":[4],"outputs":[4]},
  {"type":"data","can_id":20,
   "inputs":[{"channel":0,"type":4,"period_ms":10,"source":"ramp"},{"channel":1,"type":4,"source":"queue"},
             {"channel":3,"type":4,"source":"queue"}],
   "outputs":[{"channel":2,"type":4}]}]})";

// PulseHost on the machine above (127.0.0.3, a free port) with its
// simulator's control socket, and an interface connected to it.
class SimpleAPIMachine : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/netscan_machine_XXXXXX";
        folder = mkdtemp(tmpl);
        const std::string scenario = netscantest::WriteScenario(folder, kMachine);
        host = std::make_unique<zrtest::PulseHostProcess>(std::vector<std::string>{
            "--listen_address=127.0.0.3", "--scenario=" + scenario, "--sim_control=" + folder + "/card.sock"});
        ASSERT_GT(host->port, 0) << host->Log();
        sim = std::make_unique<zrtest::SimControlClient>(folder + "/card.sock");
        ASSERT_TRUE(sim->Connected());
        api = std::make_unique<CZRVovoziVuzodov_SimpleAPI>();
        Client(*api).SetServerBasePortForTest(host->port);
        ASSERT_EQ(api->InitControler(u"127.0.0.3", 10000), 1) << host->Log();
        ASSERT_EQ(api->InitAxis(0, 1, 0, 1.0), 1);
        ASSERT_EQ(api->InitAxis(1, 2, 0, 1.0), 1);
        TakeBoxTexts();
    }
    void TearDown() override {
        api.reset();
        sim.reset();
        host.reset();
        if (!HasFailure()) std::filesystem::remove_all(folder);
    }
    // The axis's position as the monitor reads it, once it is near v.
    bool PositionReaches(unsigned axis, double v) {
        return zrtest::WaitUntil(
            [&] {
                double p = 0;
                return api->GetAxisPos(axis, &p) == 1 && std::fabs(p - v) < 1e-6;
            },
            10000);
    }
    BoxCapture capture;
    std::string folder;
    std::unique_ptr<zrtest::PulseHostProcess> host;
    std::unique_ptr<zrtest::SimControlClient> sim;
    std::unique_ptr<CZRVovoziVuzodov_SimpleAPI> api;
    Speed speed{50, 500, 5000};
    std::mutex sim_lock;  // the control socket serves one line at a time
};

}  // namespace

TEST_F(SimpleAPIMachine, MovesJogsAndLinesReachTheirTargets) {
    EXPECT_EQ(api->SetAxisSpeed(0, &speed), 1);
    const std::string before = sim->Ask("pos 1 0");
    EXPECT_EQ(api->MoveAxis(0, &speed, 5), 1);
    EXPECT_TRUE(PositionReaches(0, 5));
    // The drive follows its set-points (5 units at scale 1: 5 x 65536 counts).
    const std::string moved = sim->AskUntil("pos 1 0", "327680");
    EXPECT_EQ(moved, "327680");
    EXPECT_NE(moved, before);
    // Beyond the limit: refused, reported as 0, the drive stays.
    EXPECT_EQ(api->MoveAxis(0, &speed, 1e9 + 1), 0);
    EXPECT_EQ(TakeBoxTexts(), std::vector<std::u16string>{u"输入位置超过软件限位 code:1 ."});
    EXPECT_EQ(sim->Ask("pos 1 0"), moved);

    // A jog clamped to the limit; a second jog is refused silently; the
    // stop ends it.
    EXPECT_EQ(api->SetAxisLimitMax(0, 20), 1);
    EXPECT_EQ(api->SetAxisLimitMin(0, -20), 1);
    EXPECT_EQ(api->JogAxis(0, &speed, 1000, 1), 1);
    EXPECT_EQ(api->JogAxis(0, &speed, 1000, 1), 0);
    EXPECT_TRUE(TakeBoxTexts().empty());
    EXPECT_EQ(api->WaitAxisStop(0, nullptr), 1);
    EXPECT_TRUE(PositionReaches(0, 20));
    EXPECT_EQ(api->StopJog(0, &speed), 1);
    CZRVovoziVuzodov_SimpleAPI::tAxis_Prop prop;
    ASSERT_TRUE(api->GetAxisProp(0, prop));
    EXPECT_EQ(prop.beJog, 0);

    // A line of both axes, waited for.
    const std::vector<unsigned> axes = {0, 1};
    const std::vector<double> targets = {10, 10};
    const std::vector<Speed> speeds = {speed, speed};
    EXPECT_EQ(api->LinearMove(&axes, &targets, &speeds, speed, 1), 1);
    EXPECT_TRUE(PositionReaches(0, 10));
    EXPECT_TRUE(PositionReaches(1, 10));
    int stopped = 0;
    EXPECT_EQ(api->IsAxisStopped(1, &stopped), 1);
    // A curve through three points ends at the last.
    EXPECT_EQ(api->CurveMoveOnThread(api->GetInterpolationThread(0), {0, 1}, {{12, 11}, {14, 13}, {15, 16}},
                                     {speed, speed}, speed),
              1);
    EXPECT_EQ(api->WaitThreadIdle(api->GetInterpolationThread(0), nullptr), 1);
    EXPECT_TRUE(PositionReaches(0, 15));
    EXPECT_TRUE(PositionReaches(1, 16));
    EXPECT_TRUE(TakeBoxTexts().empty());
    // A drive that goes away: the server keeps its axis mapped (what
    // BeAxisRun's "exists" reports), and its device check raises the lost
    // device as a controller error, which the monitor shows once, with the
    // server's text, and latches; IsAxisStopped then fails silently. (An
    // axis the server has not mapped gives "轴已经断开 .": the instruction
    // tests.)
    EXPECT_NE(sim->Ask("fault missing can=2 on").rfind("error", 0), 0u);
    EXPECT_TRUE(zrtest::WaitUntil([&] { return api->IsCommErrorLatchedForTest() == 1; }, 10000));
    EXPECT_EQ(api->IsAxisStopped(1, &stopped), 0);
    EXPECT_EQ(TakeBoxTexts(), std::vector<std::u16string>{
                                  u"失去设备连接，CanID:2 ，请检查can数据链路，并保证对应can设备正常运行"});
}

TEST_F(SimpleAPIMachine, InputsOutputsAndTheStuckProgramOfAnAxis) {
    ASSERT_EQ(api->InitDigitIn(0, 5, 4, 0, 0), 1);
    ASSERT_EQ(api->InitDigitOut(0, 5, 4, 1), 1);
    EXPECT_NE(sim->Ask("pin 5 4 0 1").rfind("error", 0), 0u);
    EXPECT_TRUE(zrtest::WaitUntil(
        [&] {
            int v = 0;
            return api->ReadDigitIn(0, &v) == 1 && v == 1;
        },
        10000));
    EXPECT_EQ(api->WriteDigitOut(0, 1), 1);
    EXPECT_TRUE(zrtest::WaitUntil([&] { return (std::stoll(sim->Ask("outword 5 4"), nullptr, 0) & 2) != 0; }, 10000))
        << sim->Ask("outword 5 4");
    // On a thread, held by global register 40 until the test writes 0 there.
    EXPECT_EQ(api->WriteReg(-1, 40, 1.0), 1);
    const int thread = api->GetReservedThread();
    EXPECT_EQ(api->WriteDigitOutOnThread(thread, 0, 0, 40), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(std::stoll(sim->Ask("outword 5 4"), nullptr, 0) & 2, 0);
    int remain = 0;
    EXPECT_EQ(api->GetThreadInsRemain(thread, &remain), 1);
    EXPECT_GT(remain, 0);
    EXPECT_EQ(api->WriteReg(-1, 40, 0.0), 1);
    EXPECT_TRUE(zrtest::WaitUntil([&] { return (std::stoll(sim->Ask("outword 5 4"), nullptr, 0) & 2) == 0; }, 10000))
        << sim->Ask("outword 5 4");

    // A motion thread that waits for an input that never comes is cleared
    // once its axis has stood for 1000 controller ticks.
    EXPECT_NE(sim->Ask("pin 5 4 0 0").rfind("error", 0), 0u);
    EXPECT_TRUE(zrtest::WaitUntil(
        [&] {
            int v = 1;
            return api->ReadDigitIn(0, &v) == 1 && v == 0;
        },
        10000));
    api->GetControler().TILLIO(api->GetAxisMotionThread(0), 0);
    int finished = -1;
    EXPECT_EQ(api->WaitAxisProgramEnd(0, &finished), 1);
    EXPECT_EQ(finished, 0);
    remain = -1;
    EXPECT_EQ(api->GetThreadInsRemain(api->GetAxisMotionThread(0), &remain), 1);
    EXPECT_EQ(remain, 0);
    EXPECT_TRUE(TakeBoxTexts().empty());
}

// The self-test runs on this PC: PulseHost on port 3233 in a network
// namespace of the test (its loopback its own), found running by name.
TEST(SimpleAPISelfTestRun, PassesOnTheTestMachineAndNamesTheMissingAxisOnTheDefaultOne) {
    BoxCapture capture;
    for (const bool full : {true, false}) {
        zrtest::NetNamespaceThread ns;
        if (!ns.Made()) GTEST_SKIP() << "no network namespace: " << ns.WhyNot();
        char tmpl[] = "/tmp/netscan_selftest_XXXXXX";
        const std::string folder = mkdtemp(tmpl);
        std::vector<std::string> args = {"--listen_port=3233"};
        if (full) args.push_back("--scenario=" + netscantest::WriteScenario(folder, kMachine));
        std::unique_ptr<zrtest::PulseHostProcess> host;
        int result = -1;
        ns.Run([&] {
            setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
            host = std::make_unique<zrtest::PulseHostProcess>(args);
            unsetenv("XDG_RUNTIME_DIR");
            if (host->port == 3233) result = SimpleAPISelfTest();
        });
        ASSERT_EQ(host->port, 3233) << host->Log();
        const auto boxes = TakeBoxes();
        if (full) {
            EXPECT_EQ(result, 1);
            EXPECT_TRUE(boxes.empty());
        } else {
            EXPECT_EQ(result, 0);
            ASSERT_EQ(boxes.size(), 2u);  // the interface's own refusal, then the self-test's box
            EXPECT_EQ(boxes.back().text, u"轴 1 初始化失败 , 请检查连线和供电 .");
            EXPECT_EQ(boxes.back().type, 0u);
        }
        // The object went and closed the local server.
        EXPECT_GE(host->Wait(5000), 0);
        host.reset();
        std::filesystem::remove_all(folder);
    }
}

TEST_F(SimpleAPIMachine, PauseResumeAndAbortOfALongMove) {
    Speed slow{20, 200, 2000};
    EXPECT_EQ(api->MoveAxisOnThread(-1, 0, &slow, 200), 1);
    EXPECT_TRUE(zrtest::WaitUntil(
        [&] {
            double p = 0;
            return api->GetAxisPos(0, &p) == 1 && p > 1;
        },
        10000));
    EXPECT_EQ(api->PauseAxis(0, 1), 1);
    int stopped = 0;
    EXPECT_TRUE(zrtest::WaitUntil([&] { return api->IsAxisStopped(0, &stopped) == 1 && stopped == 1; }, 10000));
    // The paused position holds. The monitor thread refreshes the reading
    // when it gets to run; the reads here refresh it themselves, so that a
    // late monitor pass cannot show an older position.
    double held = 0, later = 0;
    ASSERT_EQ(api->UpdateAxisPos(), 1);
    api->GetAxisPos(0, &held);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(api->UpdateAxisPos(), 1);
    api->GetAxisPos(0, &later);
    EXPECT_EQ(held, later);
    EXPECT_LT(held, 200);
    // Resumed, then aborted on the way: the thread empties and the axis stands.
    EXPECT_EQ(api->ResumeAxis(0, 1), 1);
    EXPECT_TRUE(zrtest::WaitUntil([&] { return api->IsAxisStopped(0, &stopped) == 1 && stopped == 0; }, 10000));
    EXPECT_EQ(api->AbortAxis(0, 1), 1);
    EXPECT_EQ(api->IsAxisStopped(0, &stopped), 1);
    EXPECT_EQ(stopped, 1);
    int remain = -1;
    EXPECT_EQ(api->GetThreadInsRemain(api->GetAxisMotionThread(0), &remain), 1);
    EXPECT_EQ(remain, 0);
    double end = 0;
    api->GetAxisPos(0, &end);
    EXPECT_LT(end, 200);
    // The stop flag ends a wait at once.
    int stop = 1;
    EXPECT_EQ(api->WaitAxisStop(0, &stop), 0);
    EXPECT_TRUE(TakeBoxTexts().empty());
}

// The home switch is this test's thread: it reads the axis position and sets
// input 0 while the axis is below 95. The seek from 100 ends at the edge its
// slow pass found plus the offset 2. The controller latches the position of
// the cycle in which it first sees the input change, some time after the
// thread set it: how long the input takes to reach the controller is a
// matter of scheduling. So the edge is checked against the position the
// thread read just before it set the input on the last crossing (an upper
// bound: the axis moves down) and against that position less what the slow
// pass can cover until the thread's own read of the input shows the change
// (a lower bound, however long the input took).
TEST_F(SimpleAPIMachine, TheSeekFindsTheEdgeOfAHomeSwitch) {
    ASSERT_EQ(api->InitDigitIn(0, 5, 4, 0, 0), 1);
    Speed s{20, 200, 2000};
    constexpr double kSlowRatio = 0.1;
    ASSERT_EQ(api->MoveAxis(0, &s, 100), 1);
    ASSERT_TRUE(PositionReaches(0, 100));
    for (const int level : {1, -1}) {
        std::atomic<bool> stop{false};
        std::mutex crossing;
        double before = 0;   // read just before the last setting of the active input
        double seenMs = 0;   // from that read's request until the input read back as set
        std::thread homeSwitch([&] {
            int last = -1;
            while (!stop.load()) {
                // Timed from before the request: the position it answers is
                // no older than that, however long the answer took.
                const auto read = std::chrono::steady_clock::now();
                double p = 0;
                api->GetAxisPos(0, &p);
                const int below = p < 95 ? 1 : 0;
                const int pin = level == 1 ? below : 1 - below;
                if (pin != last) {
                    sim_lock.lock();
                    sim->Ask("pin 5 4 0 " + std::to_string(pin));
                    sim_lock.unlock();
                    last = pin;
                    if (below == 1) {
                        int v = -1;
                        zrtest::WaitUntil([&] { return api->ReadDigitIn(0, &v) == 1 && v == pin; }, 10000, 0);
                        std::lock_guard<std::mutex> g(crossing);
                        before = p;
                        seenMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - read).count();
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        int finished = -1;
        const int reg = 3;
        EXPECT_EQ(api->SeekInputEdge(0, &s, 0, level, 110, 80, 2.0, kSlowRatio, reg, 1, &finished), 1);
        EXPECT_EQ(finished, 1) << level;
        stop.store(true);
        homeSwitch.join();
        double p = 0;
        ASSERT_EQ(api->GetAxisPos(0, &p), 1);
        // A position read may be a few control periods old (0.002 mm a
        // period at the slow speed), hence the margin.
        const double edge = p - 2.0;
        const double slowPerMs = s.fVel * kSlowRatio / 1000.0;
        const double lo = before - slowPerMs * seenMs;
        EXPECT_LE(edge, before + 0.05) << level << " " << p << " " << before;
        EXPECT_GE(edge, lo - 0.05) << level << " " << p << " " << before << " " << seenMs << " ms";
        EXPECT_LT(before, 95.0) << level;
        ASSERT_EQ(api->MoveAxis(0, &s, 100), 1);
        ASSERT_TRUE(PositionReaches(0, 100));
    }
    EXPECT_TRUE(TakeBoxTexts().empty());
}

TEST_F(SimpleAPIMachine, DataChannelsReadTheNewestValueAndWriteOutputs) {
    ASSERT_EQ(api->InitDataIn(20, 1, 4, 200), 1);
    ASSERT_EQ(api->InitDataIn(20, 3, 4, 200), 1);
    ASSERT_EQ(api->InitDataIn(20, 0, 4, 200), 1);
    ASSERT_EQ(api->InitDataOut(20, 2, 4), 1);
    double v = -1;
    EXPECT_EQ(api->ReadLatestDataIn(20, 1, &v, 10), 0);  // nothing queued
    EXPECT_EQ(v, -1);
    // Queues 150 values (from..from + 149) on channel 1 and as many markers on
    // channel 3, then waits until every marker has reached the server: the
    // device sends both queues one value a period, channel 1's first, so all
    // of channel 1's values are then in the server's FIFO.
    auto queue150 = [&](int from) {
        for (int i = 0; i < 150; ++i) sim->Ask("push 20 1 " + std::to_string(from + i));
        for (int i = 0; i < 150; ++i) sim->Ask("push 20 3 " + std::to_string(i));
        int markers = 0;
        return zrtest::WaitUntil(
            [&] {
                double buffer[100];
                int count = 0;
                if (api->ReadDataIn(20, 3, buffer, 100, &count) == 1) markers += count;
                return markers == 150;
            },
            10000);
    };
    // The FIFO is read as 100 values, then 50: with one try the first read
    // takes the oldest 100 (the last of them is 100) and leaves the rest...
    ASSERT_TRUE(queue150(1));
    EXPECT_EQ(api->ReadLatestDataIn(20, 1, &v, 1), 0);
    EXPECT_EQ(v, 100);
    // ... which the next read takes whole: the newest, 150.
    EXPECT_EQ(api->ReadLatestDataIn(20, 1, &v, 1), 1);
    EXPECT_EQ(v, 150);
    // Given tries, one call drains the 150 values and returns the newest.
    ASSERT_TRUE(queue150(151));
    EXPECT_EQ(api->ReadLatestDataIn(20, 1, &v, 10), 1);
    EXPECT_EQ(v, 300);
    double rest[100];
    int left = -1;
    EXPECT_EQ(api->ReadDataIn(20, 1, rest, 100, &left), 1);
    EXPECT_EQ(left, 0);
    // The ramp grows between reads.
    double first = 0, second = 0;
    EXPECT_TRUE(zrtest::WaitUntil([&] { return api->ReadLatestDataIn(20, 0, &first, 100) == 1; }, 10000));
    EXPECT_TRUE(zrtest::WaitUntil(
        [&] { return api->ReadLatestDataIn(20, 0, &second, 100) == 1 && second > first; }, 10000))
        << first << " " << second;
    // The output's type carries whole numbers.
    EXPECT_EQ(api->WriteDataOut(20, 2, 7), 1);
    EXPECT_TRUE(zrtest::WaitUntil([&] { return sim->Ask("dataout 20 2").rfind("7 ", 0) == 0; }, 10000))
        << sim->Ask("dataout 20 2");
    EXPECT_TRUE(TakeBoxTexts().empty());
}
