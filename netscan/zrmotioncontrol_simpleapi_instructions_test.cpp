// The instructions the simple interface sends, checked on the log of
// AxisLink's scripted fake server: a server of 64 groups, 100 axes, 40
// threads and 80,960 global registers (G = 4, A = 16: set-up thread 5,
// auxiliary threads 8 + a, motion threads 24 + a). Refused calls send
// nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "axislink/client/core/fakeserver_testhelper.h"
#include "basekit/system/debugcheck.h"
#include "netscan/netscan_testhelper.h"
#include "netscan/zrmotioncontrol_simpleapi.h"
#include "testsupport/childprocess.h"

using netscantest::BoxCapture;
using netscantest::Client;
using netscantest::TakeBoxTexts;
using Speed = CZRVovoziVuzodov_SimpleAPI::tSpeed;

namespace {

// One instruction as the server receives it (message 55).
struct Ins {
    int thread;
    int op;
    FakeBytes args;
    int I(int at) const {
        int32_t v = 0;
        std::memcpy(&v, args.data() + at, 4);
        return v;
    }
    double D(int at) const {
        double v = 0;
        std::memcpy(&v, args.data() + at, 8);
        return v;
    }
};

FakeShape Shape() {
    FakeShape s;
    s.nThreads = 40;
    s.nLogicalAxes = 100;
    return s;
}

// The interface connected straight to the fake server (no rebuild, no
// monitor): its requests and instructions are exactly the operation's.
class FakeConnectedAPI : public CZRVovoziVuzodov_SimpleAPI {
public:
    // The fake server does not rebuild itself: the object ends without the
    // rebuild request an initialised object sends.
    ~FakeConnectedAPI() override { m_beInit.store(0); }
    bool ConnectTo(CFakePulseHost& server) {
        Client(*this).SetServerBasePortForTest(server.Port());
        auto connected = std::async(std::launch::async, [&] {
            WCHAR* why = nullptr;
            return m_cControler.ConnectControlServer(const_cast<WCHAR*>(u"127.0.0.1"), 0, &why);
        });
        server.AcceptOne();
        if (connected.get() != 1) return false;
        tServerProperty p;
        m_cControler.GetControlServerSupportProperty(p.nLogicControler, p.nInterpolationGroup,
                                                     p.nInterpolationAxisCount, p.nPhysicAxisCount, p.nAxisCount,
                                                     p.nThreadCount, p.nThreadRegCount, p.nGlobalRegCount,
                                                     p.nMaxCanIDSupport, p.nControlerFreq, p.nOutLineSlotCount);
        m_cProperty = NarrowServerProperty(p);
        m_beInit.store(1);
        return true;
    }
    size_t AxisTableSize() const { return m_vAxis.size(); }
    // The commanded position as the monitor would have read it.
    void SetCurPosForTest(unsigned axis, double pos) { m_vAxis[axis].fCurPos.store(pos); }
    size_t DigitInTableSize() const { return m_vDigitIn.size(); }
};

class SimpleAPIInstructions : public ::testing::Test {
protected:
    void SetUp() override {
        // Devices answer; threads are idle; axes exist and stand.
        server.Answer(43, [this](const FakeBytes& b) {
            int32_t id = 0;
            std::memcpy(&id, b.data(), 4);
            FakeReply r{44, {}};
            FakeAppend<int32_t>(r.data, missingCan == id ? 0 : 1);
            return r;
        });
        server.Answer(5, [this](const FakeBytes&) {
            FakeReply r{6, {}};
            FakeAppend<int32_t>(r.data, busyThreads);
            FakeAppend<int32_t>(r.data, busyThreads == 0 ? 1 : 0);
            return r;
        });
        server.Answer(35, [](const FakeBytes&) {
            FakeReply r{36, {}};
            FakeAppend<int32_t>(r.data, 1);
            FakeAppend<int32_t>(r.data, 0);
            return r;
        });
        server.Answer(33, [](const FakeBytes&) {
            FakeReply r{34, {}};
            FakeAppend<long long>(r.data, 1000);
            return r;
        });
        ASSERT_TRUE(api.ConnectTo(server));
        ASSERT_EQ(api.GetSetupThread(), 5);
        ASSERT_EQ(api.GetAxisMotionThread(0), 24);
        TakeIns();
        TakeBoxTexts();
    }
    // The instructions received since the last call (a request sent after
    // them is answered after they were taken in: one link, in order).
    std::vector<Ins> TakeIns() {
        long long tick = 0;
        api.GetControler().GetControlerTimeTick(tick);
        std::vector<Ins> all;
        for (const auto& [msg, payload] : server.Received()) {
            if (msg != 55) continue;
            Ins ins;
            std::memcpy(&ins.thread, payload.data(), 4);
            std::memcpy(&ins.op, payload.data() + 8, 4);
            ins.args.assign(payload.begin() + 16, payload.end());
            all.push_back(ins);
        }
        std::vector<Ins> fresh(all.begin() + static_cast<long>(std::min(seen, all.size())), all.end());
        seen = all.size();
        return fresh;
    }
    static std::vector<std::pair<int, int>> ThreadsAndOps(const std::vector<Ins>& ins) {
        std::vector<std::pair<int, int>> r;
        for (const Ins& i : ins) r.emplace_back(i.thread, i.op);
        return r;
    }
    BoxCapture capture;
    CFakePulseHost server{Shape()};
    FakeConnectedAPI api;
    int missingCan = -1;
    int busyThreads = 0;
    size_t seen = 0;
};

}  // namespace

TEST_F(SimpleAPIInstructions, InitAxisMapsScalesAndRefusesWithoutSending) {
    ASSERT_EQ(api.InitAxis(0, 1, 0, 2.5), 1);
    auto ins = TakeIns();
    ASSERT_EQ(ThreadsAndOps(ins), (std::vector<std::pair<int, int>>{{5, 59}, {24, 52}, {24, 0}}));
    CZRVovoziVuzodov_SimpleAPI::tAxis_Prop prop;
    ASSERT_TRUE(api.GetAxisProp(0, prop));
    EXPECT_EQ(prop.fScale, 2.5);
    EXPECT_EQ(ins[2].I(0), 0);
    EXPECT_EQ(ins[2].D(8), 163840.0);
    EXPECT_TRUE(TakeBoxTexts().empty());

    // Refusals, each with its message and nothing sent.
    const struct {
        unsigned axis, can, channel;
        double scale;
        const char16_t* text;
    } refused[] = {
        {16, 1, 0, 1.0, u"输入轴号超过支持的值"},
        {1, 256, 0, 1.0, u"iCAN_ID 超过支持的值 ."},
        {1, 1, 256, 1.0, u"nChannel 应该在 ( 0 , 255 ) 内 "},
        {1, 1, 0, 0.0, u"脉冲比例不能为 0 ."},
        {0, 1, 0, 1.0, u"r设备已经初始化 , 请勿重复初始化 ."},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(api.InitAxis(r.axis, r.can, r.channel, r.scale), 0);
        EXPECT_EQ(TakeBoxTexts(), std::vector<std::u16string>{r.text});
    }
    missingCan = 7;
    EXPECT_EQ(api.InitAxis(1, 7, 0, 1.0), 0);
    EXPECT_EQ(TakeBoxTexts(), std::vector<std::u16string>{u"CANID 7 设备不存在 ."});
    EXPECT_TRUE(TakeIns().empty());
    // CAN id 255 (the server's largest) passes the range check.
    EXPECT_EQ(api.InitAxis(15, 255, 0, 1.0), 1);
    // An axis beyond the table grows it; the axes below stay uninitialised.
    EXPECT_EQ(api.InitAxis(5, 3, 1, 1.0), 1);
    EXPECT_EQ(api.AxisTableSize(), 16u);
    Speed speed{1, 1, 1};
    for (unsigned a : {1u, 2u, 4u}) {
        EXPECT_EQ(api.MoveAxisOnThread(-1, a, &speed, 1.0), 0);
        EXPECT_EQ(TakeBoxTexts(), std::vector<std::u16string>{u"未初始化轴"});
    }
}

TEST_F(SimpleAPIInstructions, MovesAbortsAndRefusedSpeedsOrTargets) {
    ASSERT_EQ(api.InitAxis(0, 1, 0, 1.0), 1);
    TakeIns();
    Speed speed{10, 100, 1000};
    // A move on the motion thread: speeds, SGO, TILLSTOP.
    EXPECT_EQ(api.MoveAxis(0, &speed, 5.0), 1);
    auto ins = TakeIns();
    ASSERT_EQ(ThreadsAndOps(ins), (std::vector<std::pair<int, int>>{{24, 6}, {24, 4}, {24, 3}, {24, 11}, {24, 52}}));
    EXPECT_EQ(ins[3].D(8), 5.0);
    // A target exactly at the limit is accepted; beyond it refused, and
    // MoveAxis says so (the TILLSTOP still follows).
    EXPECT_EQ(api.MoveAxisOnThread(-1, 0, &speed, 1e9), 1);
    TakeIns();
    EXPECT_EQ(api.MoveAxis(0, &speed, 1e9 + 1), 0);
    EXPECT_EQ(TakeBoxTexts(), std::vector<std::u16string>{u"输入位置超过软件限位 code:1 ."});
    EXPECT_EQ(ThreadsAndOps(TakeIns()), (std::vector<std::pair<int, int>>{{24, 52}}));
    EXPECT_EQ(api.MoveAxisOnThread(-1, 0, &speed, -1e9 - 1), 0);
    EXPECT_EQ(TakeBoxTexts(), std::vector<std::u16string>{u"输入位置超过软件限位 code:2 ."});
    // A refused speed sends no move, and no jog starts.
    Speed bad{10, 0, 1000};
    EXPECT_EQ(api.MoveAxisOnThread(-1, 0, &bad, 1.0), 0);
    EXPECT_EQ(api.JogAxis(0, &bad, 1.0, 0), 0);
    CZRVovoziVuzodov_SimpleAPI::tAxis_Prop prop;
    ASSERT_TRUE(api.GetAxisProp(0, prop));
    EXPECT_EQ(prop.beJog, 0);
    EXPECT_EQ(TakeBoxTexts(), std::vector<std::u16string>(2, u"速度的各项应该是正值 ."));
    EXPECT_TRUE(TakeIns().empty());
    // A stop is never held back: STOP_S goes out, the result says 0.
    EXPECT_EQ(api.StopAxisWithSpeedOnThread(24, 0, &bad), 0);
    EXPECT_EQ(ThreadsAndOps(TakeIns()), (std::vector<std::pair<int, int>>{{24, 85}}));
    TakeBoxTexts();

    // Abort: pause and wait on the auxiliary thread, clear the motion
    // thread, stop, resume.
    EXPECT_EQ(api.AbortAxis(0, 1), 1);
    ins = TakeIns();
    ASSERT_EQ(ThreadsAndOps(ins),
              (std::vector<std::pair<int, int>>{{8, 152}, {8, 151}, {8, 159}, {8, 85}, {8, 153}}));
    EXPECT_EQ(ins[2].I(0), 24);
    EXPECT_TRUE(TakeBoxTexts().empty());
}

TEST_F(SimpleAPIInstructions, LinesCurvesAndTheirRefusals) {
    ASSERT_EQ(api.InitAxis(0, 1, 0, 1.0), 1);
    ASSERT_EQ(api.InitAxis(1, 2, 0, 1.0), 1);
    ASSERT_EQ(api.SetAxisLimitMax(0, 20), 1);
    TakeIns();
    const Speed s{10, 100, 1000};
    // Wrong counts: nothing sent.
    EXPECT_EQ(api.LinearMoveOnThread(0, {0, 1}, {1.0}, {s, s}, s), 0);
    EXPECT_EQ(TakeBoxTexts(), std::vector<std::u16string>{u"终点位置的数量和轴的数量不一致 ."});
    // One axis: the single-axis move on the given thread.
    EXPECT_EQ(api.LinearMoveOnThread(2, {0}, {3.0}, {s}, s), 1);
    EXPECT_EQ(ThreadsAndOps(TakeIns()), (std::vector<std::pair<int, int>>{{2, 6}, {2, 4}, {2, 3}, {2, 11}}));
    const std::vector<unsigned> one = {0};
    const std::vector<double> oneTarget = {1.0};
    const std::vector<Speed> oneSpeed = {s};
    EXPECT_EQ(api.LinearMove(&one, &oneTarget, &oneSpeed, s, 0), 0);
    EXPECT_EQ(TakeBoxTexts(), std::vector<std::u16string>{u"输入的轴的数量小于 2 , 应使用单轴运动 SGO 指令 ."});
    // The limit's tolerance on lines.
    EXPECT_EQ(api.LinearMoveOnThread(0, {0, 1}, {20 + 1e-9, 1.0}, {s, s}, s), 1);
    auto ins = TakeIns();
    ASSERT_EQ(ThreadsAndOps(ins), (std::vector<std::pair<int, int>>{{0, 52}, {0, 52}, {0, 162}}));
    EXPECT_EQ(api.LinearMoveOnThread(0, {0, 1}, {20 + 1e-6, 1.0}, {s, s}, s), 0);
    EXPECT_EQ(TakeBoxTexts(), std::vector<std::u16string>{u"输入位置超过软件限位 code:3 ."});
    TakeIns();
    // A combined speed with a zero: the TILLSTOPs are already out.
    EXPECT_EQ(api.LinearMoveOnThread(0, {0, 1}, {1.0, 1.0}, {s, s}, Speed{10, 0, 1}), 0);
    EXPECT_EQ(TakeBoxTexts(), std::vector<std::u16string>{u"合成速度的各项应该是正值 ."});
    EXPECT_EQ(ThreadsAndOps(TakeIns()), (std::vector<std::pair<int, int>>{{0, 52}, {0, 52}}));
    // LinearMove holds each axis's motion thread.
    const std::vector<unsigned> two = {0, 1};
    const std::vector<double> targets = {1.0, 2.0};
    const std::vector<Speed> speeds = {s, s};
    EXPECT_EQ(api.LinearMove(&two, &targets, &speeds, s, 1), 1);
    EXPECT_EQ(ThreadsAndOps(TakeIns()), (std::vector<std::pair<int, int>>{{0, 52},
                                                                          {0, 52},
                                                                          {0, 162},
                                                                          {24, 57},
                                                                          {24, 52},
                                                                          {24, 57},
                                                                          {25, 57},
                                                                          {25, 52},
                                                                          {25, 57}}));
    // A curve of three points over two axes, and a point of the wrong size.
    EXPECT_EQ(api.CurveMoveOnThread(1, {0, 1}, {{1, 2}, {3, 4}, {5, 6}}, {s, s}, s), 1);
    ins = TakeIns();
    ASSERT_EQ(ins.size(), 3u);
    EXPECT_EQ(ins[2].op, 162);
    std::vector<double> positions;
    for (size_t at = 0; at + 8 <= ins[2].args.size(); at += 8) positions.push_back(ins[2].D(static_cast<int>(at)));
    // The six coordinates, point after point, appear in the record in order.
    const std::vector<double> expected = {1, 2, 3, 4, 5, 6};
    EXPECT_NE(std::search(positions.begin(), positions.end(), expected.begin(), expected.end()), positions.end());
    EXPECT_EQ(api.CurveMoveOnThread(1, {0, 1}, {{1, 2}, {3}}, {s, s}, s), 0);
    EXPECT_EQ(TakeBoxTexts(), std::vector<std::u16string>{u"曲线上的点 [ 1 ] 的维度 是 1 , 和轴的数量 2 不一致 ."});
}

TEST_F(SimpleAPIInstructions, TheSeekProgramAndItsMirror) {
    ASSERT_EQ(api.InitAxis(0, 1, 0, 1.0), 1);
    ASSERT_EQ(api.InitDigitIn(3, 5, 4, 0, 0), 1);
    TakeIns();
    Speed s{10, 100, 1000};
    // Relative to commanded position 100 (as the monitor would have read it).
    api.SetCurPosForTest(0, 100);
    EXPECT_EQ(api.SeekInputEdgeRel(0, &s, 3, 1, 10, 0.5, 0.1, 7, 0, nullptr), 1);
    auto ins = TakeIns();
    const std::vector<int> ops = {91, 6, 4, 3, 46, 79, 11, 56, 11, 55, 20, 106, 17, 52,
                                  6,  11, 55, 56, 11, 55, 20, 106, 6, 17, 52};
    std::vector<int> got;
    for (const Ins& i : ins) {
        EXPECT_EQ(i.thread, 24);
        got.push_back(i.op);
    }
    EXPECT_EQ(got, ops);
    EXPECT_EQ(ins[6].D(8), 110.0);  // escape
    EXPECT_EQ(ins[8].D(8), 90.0);   // search
    EXPECT_EQ(ins[14].D(8), 1.0);   // slow speed 10 x 0.1
    // Level -1 mirrors the waits.
    EXPECT_EQ(api.SeekInputEdge(0, &s, 3, -1, 110, 90, 0.5, 0.1, 7, 0, nullptr), 1);
    got.clear();
    for (const Ins& i : TakeIns()) got.push_back(i.op);
    const std::vector<int> mirrored = {91, 6, 4, 3, 46, 79, 11, 55, 11, 56, 20, 106, 17, 52,
                                       6,  11, 56, 55, 11, 56, 20, 106, 6, 17, 52};
    EXPECT_EQ(got, mirrored);
    // A busy motion thread: the message, result 1, nothing appended.
    busyThreads = 3;
    EXPECT_EQ(api.SeekInputEdge(0, &s, 3, 1, 110, 90, 0.5, 0.1, 7, 0, nullptr), 1);
    EXPECT_EQ(TakeBoxTexts(), std::vector<std::u16string>{u"正在工作中 ."});
    EXPECT_TRUE(TakeIns().empty());
}

TEST_F(SimpleAPIInstructions, OutputsDataChannelsAndTheWatchProgram) {
    ASSERT_EQ(api.InitDigitOut(2, 5, 4, 1), 1);
    TakeIns();
    EXPECT_EQ(api.WriteDigitOutOnThread(6, 2, 1, -1), 1);
    EXPECT_EQ(ThreadsAndOps(TakeIns()), (std::vector<std::pair<int, int>>{{6, 48}}));
    EXPECT_EQ(api.WriteDigitOutOnThread(6, 2, 1, 9), 1);
    auto ins = TakeIns();
    ASSERT_EQ(ThreadsAndOps(ins), (std::vector<std::pair<int, int>>{{6, 90}, {6, 84}, {6, 48}}));
    EXPECT_EQ(ins[1].I(0), 9);
    // Data input 2/5 is ID 517, with its FIFO; no existence request.
    missingCan = 2;
    EXPECT_EQ(api.InitDataIn(2, 5, 3, 64), 1);
    ins = TakeIns();
    ASSERT_EQ(ThreadsAndOps(ins), (std::vector<std::pair<int, int>>{{5, 100}, {5, 102}}));
    EXPECT_EQ(ins[1].I(0), 517);
    EXPECT_EQ(ins[1].I(4), 64);
    EXPECT_EQ(api.InitDataIn(2, 5, 3, 64), 0);
    EXPECT_EQ(TakeBoxTexts(), std::vector<std::u16string>{u"设备已经初始化 , 请勿重复初始化 ."});
    EXPECT_EQ(api.InitDataOut(2, 5, 3), 1);
    EXPECT_EQ(ThreadsAndOps(TakeIns()), (std::vector<std::pair<int, int>>{{5, 98}}));
    // Inputs: bit 47 accepted, 48 refused; a table grows to the input.
    missingCan = -1;
    EXPECT_EQ(api.InitDigitIn(3, 5, 4, 47, 0), 1);
    EXPECT_EQ(api.DigitInTableSize(), 4u);
    EXPECT_EQ(api.IsDigitInInit(2), 0);
    EXPECT_EQ(api.InitDigitIn(0, 5, 4, 48, 0), 0);
    EXPECT_EQ(TakeBoxTexts(), std::vector<std::u16string>{u"iIndex 应该在 ( 0 , 47 ) 内 "});
    TakeIns();
    // The watch program of two axes: 17 instructions each, in order.
    ASSERT_EQ(api.InitAxis(0, 1, 0, 1.0), 1);
    ASSERT_EQ(api.InitAxis(1, 2, 0, 1.0), 1);
    TakeIns();
    int regBase = 20;
    const long long checks = ZrDebugCheckFailures();
    EXPECT_EQ(api.GenAxisWatchProgram(7, &regBase), 1);
    EXPECT_EQ(ZrDebugCheckFailures(), checks + 1);  // marked unfinished
    EXPECT_EQ(regBase, 21);
    ins = TakeIns();
    const std::vector<int> perAxis = {21, 78, 73, 77, 73, 79, 79, 73, 140, 79, 73, 77, 73, 70, 79, 152, 75};
    ASSERT_EQ(ins.size(), 34u);
    for (size_t i = 0; i < ins.size(); ++i) {
        EXPECT_EQ(ins[i].thread, 7);
        EXPECT_EQ(ins[i].op, perAxis[i % 17]) << i;
    }
}
