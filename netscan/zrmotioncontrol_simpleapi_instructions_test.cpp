// The instructions the simple interface sends, checked on the log of
// AxisLink's scripted fake server: a server of 64 groups, 100 axes, 40
// threads and 80,960 global registers (G = 4, A = 16: set-up thread 5,
// auxiliary threads 8 + a, motion threads 24 + a). Refused calls send
// nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "axislink/client/core/fakeserver_testhelper.h"
#include "basekit/serialize/flatpack.h"
#include "basekit/system/debugcheck.h"
#include "netscan/netscan_testhelper.h"
#include "netscan/zrmotioncontrol_simpleapi.h"
#include "protocol/record/insvalidator.h"
#include "protocol/record/motioncodestruct.h"
#include "protocol/serverprotocol.h"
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
    FakeBytes payload;  // the whole message, for records read back whole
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

// One request as the server answered it: its id, its first int32 (the CAN
// id, thread or data ID it asks about) and how many instructions had come
// before it.
struct Req {
    int msg;
    int first;
    size_t insBefore;
    bool operator==(const Req& o) const {
        return std::tie(msg, first, insBefore) == std::tie(o.msg, o.first, o.insBefore);
    }
};

FakeShape Shape(int threads) {
    FakeShape s;
    s.nThreads = threads;
    s.nLogicalAxes = 100;
    return s;
}

// A flat pack of the given records {element size, count, bytes}.
FakeReply Pack(int nMsg, int size, int count, const FakeBytes& bytes) {
    CPackArray2FlatBufferDatas pack;
    pack.InitStoreArray();
    pack.StoreRawArray(size, count ? bytes.data() : nullptr, count);
    int len = 0;
    const auto* p = static_cast<const unsigned char*>(pack.GetStoreLinearArraysData(len));
    return FakeReply{nMsg, FakeBytes(p, p + len)};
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
    // Latches silently, as a failure already shown would have.
    void LatchForTest() { m_beCommError.store(1); }
};

// The interface connected straight to a fake server of the given thread
// count (4 groups, 100 axes): devices answer unless missingCan, threads
// are idle unless busyThreads, axes exist unless axisExists is 0 and stand;
// the data requests of one input take their records from dataReplies.
class FakeServerFixture : public ::testing::Test {
protected:
    explicit FakeServerFixture(int threads) : server(Shape(threads)) {}
    void SetUp() override {
        server.Answer(43, [this](const FakeBytes& b) {
            const int32_t id = LogRequest(43, b);
            FakeReply r{44, {}};
            FakeAppend<int32_t>(r.data, missingCan == id ? 0 : 1);
            return r;
        });
        server.Answer(5, [this](const FakeBytes& b) {
            LogRequest(5, b);
            FakeReply r{6, {}};
            FakeAppend<int32_t>(r.data, busyThreads);
            FakeAppend<int32_t>(r.data, busyThreads == 0 ? 1 : 0);
            return r;
        });
        server.Answer(35, [this](const FakeBytes&) {
            FakeReply r{36, {}};
            FakeAppend<int32_t>(r.data, axisExists);
            FakeAppend<int32_t>(r.data, 0);
            return r;
        });
        server.Answer(33, [](const FakeBytes&) {
            FakeReply r{34, {}};
            FakeAppend<long long>(r.data, 1000);
            return r;
        });
        server.Answer(47, [this](const FakeBytes& b) {
            LogRequest(47, b);
            std::vector<double> values;
            {
                std::lock_guard<std::mutex> guard(lock);
                int32_t asked = 0;
                if (b.size() >= 8) std::memcpy(&asked, b.data() + 4, 4);
                dataAsked.push_back(asked);
                if (!dataReplies.empty()) {
                    values = dataReplies.front();
                    dataReplies.erase(dataReplies.begin());
                }
            }
            FakeBytes records;
            for (size_t i = 0; i < values.size(); ++i) {
                FakeAppend<double>(records, values[i]);
                FakeAppend<unsigned long long>(records, i);
                FakeAppend<unsigned long long>(records, i);
            }
            return Pack(48, 24, static_cast<int>(values.size()), records);
        });
        ASSERT_TRUE(api.ConnectTo(server));
        ASSERT_EQ(api.GetSetupThread(), 5);
        TakeIns();
        TakeRequests();
        TakeBoxTexts();
    }
    // The instructions received since the last call (a request sent after
    // them is answered after they were taken in: one link, in order).
    std::vector<Ins> TakeIns() {
        long long tick = 0;
        api.GetControler().GetControlerTimeTick(tick);
        std::vector<Ins> all = AllIns();
        std::vector<Ins> fresh(all.begin() + static_cast<long>(std::min(seen.load(), all.size())), all.end());
        seen = all.size();
        return fresh;
    }
    // The logged requests since the last call.
    std::vector<Req> TakeRequests() {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<Req> r;
        r.swap(requests);
        return r;
    }
    std::vector<Ins> AllIns() {
        std::vector<Ins> all;
        for (const auto& [msg, payload] : server.Received()) {
            if (msg != 55) continue;
            Ins ins;
            std::memcpy(&ins.thread, payload.data(), 4);
            std::memcpy(&ins.op, payload.data() + 8, 4);
            ins.args.assign(payload.begin() + 16, payload.end());
            ins.payload = payload;
            all.push_back(ins);
        }
        return all;
    }
    // Logs a request (answered on the server's link thread, after every
    // message that came before it) and returns its first int32.
    int32_t LogRequest(int msg, const FakeBytes& b) {
        int32_t first = 0;
        if (b.size() >= 4) std::memcpy(&first, b.data(), 4);
        size_t before = 0;
        for (const auto& m : server.Received()) before += m.first == 55 ? 1 : 0;
        std::lock_guard<std::mutex> guard(lock);
        requests.push_back({msg, first, before - std::min(before, seen.load())});
        return first;
    }
    static std::vector<std::pair<int, int>> ThreadsAndOps(const std::vector<Ins>& ins) {
        std::vector<std::pair<int, int>> r;
        for (const Ins& i : ins) r.emplace_back(i.thread, i.op);
        return r;
    }
    BoxCapture capture;
    CFakePulseHost server;
    FakeConnectedAPI api;
    int missingCan = -1;
    int busyThreads = 0;
    int axisExists = 1;
    std::atomic<size_t> seen{0};  // instructions taken so far (read by the answers too)
    std::mutex lock;
    std::vector<Req> requests;
    std::vector<std::vector<double>> dataReplies;
    std::vector<int> dataAsked;  // the record count each data request asked for
};

// The tests this process has started, the running one included.
int g_nTestsStarted = 0;
struct CCountTestStarts : ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { ++g_nTestsStarted; }
};
const bool g_bCountingTestStarts = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new CCountTestStarts);
    return true;
}();

// 40 threads: G = 4, A = 16. AxisLink keeps the first server's shape for
// the whole process, and an earlier test of the process may have connected
// to a server of another shape (PulseHost's machine): a test that is not the
// process's first runs again in a child process and passes when the
// child's does.
class SimpleAPIInstructions : public FakeServerFixture {
protected:
    SimpleAPIInstructions() : FakeServerFixture(40) {}
    void SetUp() override {
        if (g_nTestsStarted > 1) {
            const ::testing::TestInfo& test = *::testing::UnitTest::GetInstance()->current_test_info();
            const pid_t child = zrtest::SpawnSelf(std::string(test.test_suite_name()) + "." + test.name(), {});
            ASSERT_GT(child, 0);
            ASSERT_EQ(zrtest::WaitChild(child, 60000), 0);
            GTEST_SKIP() << "ran in a child process, which passed";
        }
        FakeServerFixture::SetUp();
        ASSERT_EQ(api.GetAxisMotionThread(0), 24);
    }
};

}  // namespace

TEST_F(SimpleAPIInstructions, InitAxisMapsScalesAndRefusesWithoutSending) {
    ASSERT_EQ(api.InitAxis(0, 1, 0, 2.5), 1);
    auto ins = TakeIns();
    ASSERT_EQ(ThreadsAndOps(ins), (std::vector<std::pair<int, int>>{{5, 59}, {24, 52}, {24, 0}}));
    // SET_AXIS_MAP(5, 1, 0, 0): CAN id, then axis, then channel.
    EXPECT_EQ(ins[0].I(0), 1);
    EXPECT_EQ(ins[0].I(4), 0);
    EXPECT_EQ(ins[0].I(8), 0);
    // The device is asked before the map; the set-up thread is waited for
    // after it, before the motion thread's instructions.
    EXPECT_EQ(TakeRequests(), (std::vector<Req>{{43, 1, 0}, {5, 5, 1}}));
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
    EXPECT_TRUE(TakeRequests().empty());  // refused before the device is asked
    missingCan = 7;
    EXPECT_EQ(api.InitAxis(1, 7, 0, 1.0), 0);
    EXPECT_EQ(TakeBoxTexts(), std::vector<std::u16string>{u"CANID 7 设备不存在 ."});
    EXPECT_EQ(TakeRequests(), (std::vector<Req>{{43, 7, 0}}));
    EXPECT_TRUE(TakeIns().empty());
    // CAN id 255 (the server's largest) passes the range check.
    EXPECT_EQ(api.InitAxis(15, 255, 0, 1.0), 1);
    EXPECT_EQ(api.AxisTableSize(), 16u);
}

TEST_F(SimpleAPIInstructions, AnAxisBeyondAnEmptyTableGrowsItAndTheAxesBelowStayUninitialised) {
    ASSERT_EQ(api.AxisTableSize(), 0u);
    EXPECT_EQ(api.InitAxis(5, 3, 1, 1.0), 1);
    EXPECT_EQ(api.AxisTableSize(), 6u);
    auto ins = TakeIns();
    ASSERT_EQ(ThreadsAndOps(ins), (std::vector<std::pair<int, int>>{{5, 59}, {29, 52}, {29, 0}}));
    EXPECT_EQ(ins[0].I(0), 3);  // CAN id
    EXPECT_EQ(ins[0].I(4), 5);  // axis
    EXPECT_EQ(ins[0].I(8), 1);  // channel
    EXPECT_EQ(ins[2].I(0), 5);
    EXPECT_EQ(ins[2].D(8), 65536.0);
    EXPECT_EQ(api.IsAxisInit(5), 1);
    Speed speed{1, 1, 1};
    for (unsigned a = 0; a < 5; ++a) {
        EXPECT_EQ(api.IsAxisInit(a), 0) << a;
        EXPECT_EQ(api.MoveAxisOnThread(-1, a, &speed, 1.0), 0) << a;
        EXPECT_EQ(TakeBoxTexts(), std::vector<std::u16string>{u"未初始化轴"}) << a;
    }
    EXPECT_TRUE(TakeIns().empty());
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
    EXPECT_EQ(TakeBoxTexts(), std::vector<std::u16string>{u"速度的各项应该是正值 ."});
    // A running jog stopped with a refused speed: STOP_S goes out, the jog
    // ends, the result says 0.
    EXPECT_EQ(api.JogAxis(0, &speed, 3.0, 0), 1);
    ASSERT_TRUE(api.GetAxisProp(0, prop));
    EXPECT_EQ(prop.beJog, 1);
    TakeIns();
    EXPECT_EQ(api.StopJog(0, &bad), 0);
    EXPECT_EQ(TakeBoxTexts(), std::vector<std::u16string>{u"速度的各项应该是正值 ."});
    EXPECT_EQ(ThreadsAndOps(TakeIns()), (std::vector<std::pair<int, int>>{{24, 85}}));
    ASSERT_TRUE(api.GetAxisProp(0, prop));
    EXPECT_EQ(prop.beJog, 0);

    // Abort: pause and wait on the auxiliary thread, clear the motion
    // thread, stop, resume.
    EXPECT_EQ(api.AbortAxis(0, 1), 1);
    ins = TakeIns();
    ASSERT_EQ(ThreadsAndOps(ins),
              (std::vector<std::pair<int, int>>{{8, 152}, {8, 151}, {8, 159}, {8, 85}, {8, 153}}));
    EXPECT_EQ(ins[2].I(0), 24);
    EXPECT_TRUE(TakeBoxTexts().empty());

    // An axis the server no longer has mapped.
    axisExists = 0;
    int stopped = -1;
    EXPECT_EQ(api.IsAxisStopped(0, &stopped), 0);
    EXPECT_EQ(stopped, -1);
    EXPECT_EQ(api.WaitAxisStop(0, nullptr), 0);
    EXPECT_EQ(TakeBoxTexts(), std::vector<std::u16string>(2, u"轴已经断开 ."));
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
    // The record read back as the server reads it: two axes, three points,
    // point after point.
    int thread = -1;
    const char* why = nullptr;
    std::unique_ptr<CMotionCodeStruct> curve(
        ReadMotionCodeMessage(ins[2].payload.data(), static_cast<int>(ins[2].payload.size()), thread, &why));
    ASSERT_NE(curve, nullptr) << why;
    EXPECT_EQ(thread, 1);
    double *positions, *vel, *acc, *jerk, combinedVel, combinedAcc, combinedJerk;
    int *axisIds, *useCombined, dimension = 0, count = 0, lineId = -1;
    ASSERT_EQ(curve->Get_INS_TILL_INTERPOLATION_S_PRECODE(positions, axisIds, dimension, count, vel, acc, jerk,
                                                          useCombined, combinedVel, combinedAcc, combinedJerk, lineId),
              1);
    EXPECT_EQ(dimension, 2);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::vector<double>(positions, positions + 6), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(std::vector<int>(axisIds, axisIds + 2), (std::vector<int>{0, 1}));
    EXPECT_EQ(std::vector<int>(useCombined, useCombined + 2), (std::vector<int>{1, 1}));
    EXPECT_EQ(combinedVel, 10.0);
    EXPECT_EQ(api.CurveMoveOnThread(1, {0, 1}, {{1, 2}, {3}}, {s, s}, s), 0);
    EXPECT_EQ(TakeBoxTexts(), std::vector<std::u16string>{u"曲线上的点 [ 1 ] 的维度 是 1 , 和轴的数量 2 不一致 ."});
}

// Below the lower limit, an axis that is not set up and an axis speed with a
// zero: the line or curve is refused with its text and no interpolation goes
// out; only the TILLSTOPs of the axes checked before it are on the thread.
TEST_F(SimpleAPIInstructions, LinesAndCurvesBelowTheLowerLimitOrOverAnUnsetAxisAreRefused) {
    ASSERT_EQ(api.InitAxis(0, 1, 0, 1.0), 1);
    ASSERT_EQ(api.InitAxis(1, 2, 0, 1.0), 1);
    ASSERT_EQ(api.SetAxisLimitMin(1, -5), 1);
    TakeIns();
    const Speed s{10, 100, 1000}, zero{10, 0, 1000};
    const struct {
        const char* what;
        std::function<int()> call;
        std::vector<std::u16string> texts;
        std::vector<std::pair<int, int>> ins;
    } cases[] = {
        {"line within the tolerance", [&] { return api.LinearMoveOnThread(0, {0, 1}, {1.0, -5 - 1e-9}, {s, s}, s); },
         {}, {{0, 52}, {0, 52}, {0, 162}}},
        {"line below", [&] { return api.LinearMoveOnThread(0, {0, 1}, {1.0, -5 - 1e-6}, {s, s}, s); },
         {u"输入位置超过软件限位 code:4 ."}, {{0, 52}}},
        {"curve below", [&] { return api.CurveMoveOnThread(1, {0, 1}, {{1, 2}, {3, -5.001}}, {s, s}, s); },
         {u"输入位置超过软件限位 code:6 ."}, {{1, 52}, {1, 52}}},
        {"line over an unset axis", [&] { return api.LinearMoveOnThread(0, {0, 7}, {1.0, 1.0}, {s, s}, s); },
         {u"未初始化轴", u"第 1 轴未初始化 ."}, {{0, 52}}},
        {"curve over an unset axis", [&] { return api.CurveMoveOnThread(1, {7, 1}, {{1, 2}}, {s, s}, s); },
         {u"未初始化轴", u"第 0 轴未初始化 ."}, {}},
        {"line with a zero in an axis speed", [&] { return api.LinearMoveOnThread(0, {0, 1}, {1.0, 1.0}, {s, zero}, s); },
         {u"第 1 轴速度的各项应该是正值 ."}, {{0, 52}}},
        {"curve with a zero in the combined speed",
         [&] { return api.CurveMoveOnThread(1, {0, 1}, {{1, 2}}, {s, s}, zero); },
         {u"合成速度的各项应该是正值 ."}, {{1, 52}, {1, 52}}},
        {"curve with one axis", [&] { return api.CurveMoveOnThread(1, {0}, {{1}}, {s}, s); },
         {u"曲线插补需要 2 轴或以上 ."}, {}},
        {"curve with a speed missing", [&] { return api.CurveMoveOnThread(1, {0, 1}, {{1, 2}}, {s}, s); },
         {u"轴速度数量和轴的数量不一致 ."}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), c.texts.empty() ? 1 : 0) << c.what;
        EXPECT_EQ(TakeBoxTexts(), c.texts) << c.what;
        EXPECT_EQ(ThreadsAndOps(TakeIns()), c.ins) << c.what;
    }
}

TEST_F(SimpleAPIInstructions, ANaNTargetIsRefusedAsOutsideTheLimitsAndNothingMovesTowardIt) {
    ASSERT_EQ(api.InitAxis(0, 1, 0, 1.0), 1);
    ASSERT_EQ(api.InitAxis(1, 2, 0, 1.0), 1);
    TakeIns();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Speed s{10, 100, 1000};
    // A NaN is within no limits: without the refusal the server took the
    // SGO, raised its own error and the interface latched until the next
    // connect.
    EXPECT_EQ(api.MoveAxisOnThread(-1, 0, &s, nan), 0);
    EXPECT_EQ(TakeBoxTexts(), std::vector<std::u16string>{u"输入位置超过软件限位 code:1 ."});
    EXPECT_TRUE(TakeIns().empty());
    EXPECT_EQ(api.MoveAxis(0, &s, nan), 0);
    EXPECT_EQ(TakeBoxTexts(), std::vector<std::u16string>{u"输入位置超过软件限位 code:1 ."});
    EXPECT_EQ(ThreadsAndOps(TakeIns()), (std::vector<std::pair<int, int>>{{24, 52}}));
    EXPECT_EQ(api.LinearMoveOnThread(0, {0, 1}, {1.0, nan}, {s, s}, s), 0);
    EXPECT_EQ(TakeBoxTexts(), std::vector<std::u16string>{u"输入位置超过软件限位 code:3 ."});
    EXPECT_EQ(ThreadsAndOps(TakeIns()), (std::vector<std::pair<int, int>>{{0, 52}}));
    EXPECT_EQ(api.CurveMoveOnThread(1, {0, 1}, {{1, 2}, {nan, 4}}, {s, s}, s), 0);
    EXPECT_EQ(TakeBoxTexts(), std::vector<std::u16string>{u"输入位置超过软件限位 code:5 ."});
    EXPECT_EQ(ThreadsAndOps(TakeIns()), (std::vector<std::pair<int, int>>{{1, 52}, {1, 52}}));
    // Infinite targets were refused before and still are; finite ones go.
    EXPECT_EQ(api.MoveAxisOnThread(-1, 0, &s, -std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(TakeBoxTexts(), std::vector<std::u16string>{u"输入位置超过软件限位 code:2 ."});
    EXPECT_EQ(api.LinearMoveOnThread(0, {0, 1}, {1.0, 2.0}, {s, s}, s), 1);
    EXPECT_EQ(api.CurveMoveOnThread(1, {0, 1}, {{1, 2}, {3, 4}}, {s, s}, s), 1);
    EXPECT_EQ(TakeIns().size(), 6u);
    EXPECT_TRUE(TakeBoxTexts().empty());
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
    TakeRequests();
    EXPECT_EQ(api.InitDataIn(2, 5, 3, 64), 1);
    ins = TakeIns();
    ASSERT_EQ(ThreadsAndOps(ins), (std::vector<std::pair<int, int>>{{5, 100}, {5, 102}}));
    // SET_INPUT_DATA_MAP(5, 2, 5, 3, 517), RESET_INPUT_DATA_FIFO(5, 517, 64).
    EXPECT_EQ(std::vector<int>({ins[0].I(0), ins[0].I(4), ins[0].I(8), ins[0].I(12)}),
              (std::vector<int>{2, 5, 3, 517}));
    EXPECT_EQ(ins[1].I(0), 517);
    EXPECT_EQ(ins[1].I(4), 64);
    for (const Req& r : TakeRequests()) EXPECT_NE(r.msg, 43);  // no existence request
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
    const size_t before = server.Received().size();
    EXPECT_EQ(api.GenAxisWatchProgram(7, &regBase), 1);
    EXPECT_EQ(ZrDebugCheckFailures(), checks + 1);  // marked unfinished
    EXPECT_EQ(regBase, 21);
    ins = TakeIns();
    // Register b (20) of thread 7 holds the axis count, written before the
    // program's instructions.
    const auto received = server.Received();
    ASSERT_GT(received.size(), before);
    ASSERT_EQ(received[before].first, 57);
    WRITE_REG_STRUCT count;
    ASSERT_EQ(count.TranslateFlatDataToStructData(received[before].second.data(),
                                                  static_cast<int>(received[before].second.size())),
              1);
    EXPECT_EQ(count.iThreadID, 7);
    EXPECT_EQ(count.nStartRegID, 20);
    ASSERT_EQ(count.values.GetSize(), 1);
    EXPECT_EQ(count.values.GetData()[0], 2.0);
    const std::vector<int> perAxis = {21, 78, 73, 77, 73, 79, 79, 73, 140, 79, 73, 77, 73, 70, 79, 152, 75};
    ASSERT_EQ(ins.size(), 34u);
    for (size_t i = 0; i < ins.size(); ++i) {
        EXPECT_EQ(ins[i].thread, 7);
        EXPECT_EQ(ins[i].op, perAxis[i % 17]) << i;
    }
}

// The newest value of a data input: a FIFO of 150 values is read as 100,
// then 50; an empty one is asked tries times.
TEST_F(SimpleAPIInstructions, TheNewestDataValueDrainsTheFifoInReadsOf100) {
    ASSERT_EQ(api.InitDataIn(20, 1, 4, 200), 1);
    TakeIns();
    TakeRequests();
    std::vector<double> first(100), second(50);
    for (int i = 0; i < 100; ++i) first[static_cast<size_t>(i)] = i + 1;
    for (int i = 0; i < 50; ++i) second[static_cast<size_t>(i)] = 101 + i;
    {
        std::lock_guard<std::mutex> guard(lock);
        dataReplies = {first, second};
    }
    double v = -1;
    EXPECT_EQ(api.ReadLatestDataIn(20, 1, &v, 10), 1);
    EXPECT_EQ(v, 150.0);
    const int id = 20 * 256 + 1;
    EXPECT_EQ(TakeRequests(), (std::vector<Req>{{47, id, 0}, {47, id, 0}}));
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(dataAsked, (std::vector<int>{100, 100}));
    }
    // Nothing queued: ten requests, then 0.
    v = -1;
    EXPECT_EQ(api.ReadLatestDataIn(20, 1, &v, 10), 0);
    EXPECT_EQ(v, -1.0);
    EXPECT_EQ(TakeRequests(), std::vector<Req>(10, Req{47, id, 0}));
    EXPECT_TRUE(TakeBoxTexts().empty());
}

TEST_F(SimpleAPIInstructions, ANegativeTryCountAsksNothingAndEndsAtOnce) {
    ASSERT_EQ(api.InitDataIn(20, 1, 4, 200), 1);
    TakeIns();
    TakeRequests();
    // With an empty FIFO a count below 0 never reached 0: the reads went on
    // for billions of turns.
    for (int tries : {0, -1, std::numeric_limits<int>::min()}) {
        double v = -1;
        auto run = std::async(std::launch::async, [&] { return api.ReadLatestDataIn(20, 1, &v, tries); });
        const bool ended = run.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        if (!ended) api.LatchForTest();  // the next read fails and the loop ends
        EXPECT_TRUE(ended) << tries;
        EXPECT_EQ(run.get(), 0);
        EXPECT_EQ(v, -1.0);
        EXPECT_TRUE(TakeRequests().empty()) << tries;
    }
    EXPECT_TRUE(TakeBoxTexts().empty());
}

// A server too small for one axis pair: 8 threads give G = 4 and A = 0. No
// axis can be initialised; everything else works. AxisLink keeps the first
// server's shape for the whole process, so this runs in a child process.
TEST(SimpleAPIInstructionsSmallServer, NoAxisCanBeInitialisedAndTheRestWorks) {
    const pid_t child = zrtest::SpawnSelf("SimpleAPIInstructionsSmallServerChild.*", {"ZR_NETSCAN_SMALL_SERVER=1"});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 60000), 0);
}

namespace {
class SimpleAPIInstructionsSmallServerChild : public FakeServerFixture {
protected:
    SimpleAPIInstructionsSmallServerChild() : FakeServerFixture(8) {}
    void SetUp() override {
        if (!std::getenv("ZR_NETSCAN_SMALL_SERVER")) GTEST_SKIP() << "runs as the child of SimpleAPIInstructionsSmallServer";
        FakeServerFixture::SetUp();
    }
};
}  // namespace

TEST_F(SimpleAPIInstructionsSmallServerChild, Body) {
    EXPECT_EQ(api.GetServerProperty().nAxisCount, 0);
    EXPECT_EQ(api.InitAxis(0, 1, 0, 1.0), 0);
    EXPECT_EQ(TakeBoxTexts(), std::vector<std::u16string>{u"输入轴号超过支持的值"});
    EXPECT_TRUE(TakeRequests().empty());
    EXPECT_TRUE(TakeIns().empty());
    // IO on the set-up and reserved threads still works.
    EXPECT_EQ(api.InitDigitOut(0, 5, 4, 1), 1);
    EXPECT_EQ(api.WriteDigitOutOnThread(api.GetReservedThread(), 0, 1, -1), 1);
    EXPECT_EQ(ThreadsAndOps(TakeIns()), (std::vector<std::pair<int, int>>{{5, 63}, {4, 48}}));
    EXPECT_TRUE(TakeBoxTexts().empty());
}
