// The state getters on the shared machine: each export reads its mirror
// field, bad IDs write nothing, the batch exports' order of scope, checks and
// shortcuts, and the values the machine itself shows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/exports_testhelper.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "standins/card/simcard.h"

namespace zrplus {
namespace {

namespace X = ZR_Controler_Extend;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kUntouched = -12345.0;

class Getters : public ExportsOnMachine {
protected:
    // The engine, built by an export; no buffer sync, so no worker pass
    // overwrites what a test puts into the mirror.
    ZR_VovoziVuzodoverExtend_Client_Internal& Built() {
        EXPECT_EQ(X::Refresh_Buffer(0), 0);
        return *Engine();
    }
    void SetAxis(int a, const std::function<void(ZR_VovoziVuzodoverExtend_Client_Internal::tAxis_State&)>& f) {
        Built().ChangeForTest([&](auto&, auto& rt) { f(rt.gcAxisState[a]); });
    }
    // The texts of the boxes shown since the last call, joined.
    std::u16string BoxText() {
        std::u16string all;
        for (const std::u16string& b : Boxes()) all += b + u"\n";
        return all;
    }
};

// One single getter: its result and what it wrote (two values for the
// limit getters), from a sentinel start.
struct Single {
    const char* name;
    std::function<int(int id, double* out)> call;
    std::vector<double> expected;  // for the filled axis (or input / output 3)
};

TEST_F(Getters, EachSingleGetterReadsItsFieldAndABadIdWritesNothing) {
    constexpr int a = 3;
    SetAxis(a, [](auto& s) {
        s.fPos = 1.5;
        s.fVel = 2.5;
        s.fAcc = 3.5;
        s.fEndPos = 4.5;
        s.fMasterLimitOut = 5.5;
        s.nRunState = 6;
        s.nJointThread = 7;
        s.nMasterLimitNeg = 8;
        s.nMasterLimitPos = 9;
        s.nSlaveLimitNeg = 10;
        s.nSlaveLimitPos = 11;
        s.nSensorCntNeg = 12;
        s.nSensorCntPos = 13;
    });
    Built().ChangeForTest([](auto&, auto& rt) {
        rt.gnInputState[a] = 1;
        rt.gcOutputState[a].nLevel = 1;
    });
    auto d = [](int (*f)(int, double*)) { return [f](int id, double* out) { return f(id, out); }; };
    auto i1 = [](int (*f)(int, int*)) {
        return [f](int id, double* out) {
            int v = static_cast<int>(out[0]);
            const int r = f(id, &v);
            out[0] = v;
            return r;
        };
    };
    const std::vector<Single> cases = {
        {"Get_Cur_Axis_Pos", d(&X::Get_Cur_Axis_Pos), {1.5}},
        {"Get_Cur_Axis_Vel", d(&X::Get_Cur_Axis_Vel), {2.5}},
        {"Get_Cur_Axis_Acc", d(&X::Get_Cur_Axis_Acc), {3.5}},
        {"Get_Cur_Axis_Target_Pos", d(&X::Get_Cur_Axis_Target_Pos), {4.5}},
        {"Get_Cur_Axis_Followee_Pos", d(&X::Get_Cur_Axis_Followee_Pos), {5.5}},
        {"Get_Cur_Axis_State", i1(&X::Get_Cur_Axis_State), {6}},
        {"Axis_Get_Cur_Interpolation_State", i1(&X::Axis_Get_Cur_Interpolation_State), {7}},
        {"Get_Cur_Axis_SoftLimit_State",
         [](int id, double* out) {
             int lo = static_cast<int>(out[0]), hi = static_cast<int>(out[1]);
             const int r = X::Get_Cur_Axis_SoftLimit_State(id, 1, &lo, &hi);
             out[0] = lo;
             out[1] = hi;
             return r;
         },
         {8, 9}},
        {"Get_Cur_Axis_SensorLimit_State",
         [](int id, double* out) {
             int lo = static_cast<int>(out[0]), hi = static_cast<int>(out[1]);
             const int r = X::Get_Cur_Axis_SensorLimit_State(id, &lo, &hi);
             out[0] = lo;
             out[1] = hi;
             return r;
         },
         {12, 13}},
        {"Get_IoIn_State", i1(&X::Get_IoIn_State), {1}},
        {"Get_IoOut_State", i1(&X::Get_IoOut_State), {1}},
    };
    const int axes = static_cast<int>(Built().RuntimeForTest().gcAxisState.GetSize());
    const int inputs = static_cast<int>(Built().RuntimeForTest().gnInputState.GetSize());
    const int outputs = static_cast<int>(Built().RuntimeForTest().gcOutputState.GetSize());
    ASSERT_EQ(axes, 32);
    for (const Single& c : cases) {
        const std::string name = c.name;
        const int count = name == "Get_IoIn_State" ? inputs : name == "Get_IoOut_State" ? outputs : axes;
        double out[2] = {kUntouched, kUntouched};
        EXPECT_EQ(c.call(a, out), 1) << c.name;
        for (size_t k = 0; k < c.expected.size(); ++k) EXPECT_EQ(out[k], c.expected[k]) << c.name << " value " << k;
        for (int bad : {count, -1}) {
            double untouched[2] = {kUntouched, kUntouched};
            EXPECT_EQ(c.call(bad, untouched), 0) << c.name << " id " << bad;
            EXPECT_EQ(untouched[0], kUntouched) << c.name << " id " << bad;
            EXPECT_EQ(untouched[1], kUntouched) << c.name << " id " << bad;
        }
    }
    EXPECT_EQ(CLockImpUse::GetOpenScopeCount(), 0);
}

TEST_F(Getters, OnlyThePositionIsTestedAgainstPlusMinus1e99) {
    struct Case {
        double mirrored;
        int result;
        double read;  // NaN: NaN expected
    } cases[] = {
        {1e99, 1, 1e99},
        {-1e99, 1, -1e99},
        {1e100, 0, kNaN},
        {-1e100, 0, kNaN},
        {kNaN, 0, kNaN},
        {std::numeric_limits<double>::infinity(), 0, kNaN},
    };
    for (const Case& c : cases) {
        SetAxis(2, [&](auto& s) {
            s.fPos = c.mirrored;
            s.fVel = c.mirrored;
        });
        double pos = 0, vel = 0;
        EXPECT_EQ(X::Get_Cur_Axis_Pos(2, &pos), c.result) << c.mirrored;
        if (std::isnan(c.read)) {
            EXPECT_TRUE(std::isnan(pos)) << c.mirrored;
        } else {
            EXPECT_EQ(pos, c.read);
        }
        {
            // Inside another scope (an ordinary scope, not the short one): the same.
            CLockImpUse outer(u"outer");
            double nested = 0;
            EXPECT_EQ(X::Get_Cur_Axis_Pos(2, &nested), c.result) << c.mirrored;
            EXPECT_TRUE(std::isnan(c.read) ? std::isnan(nested) : nested == c.read) << c.mirrored;
            EXPECT_EQ(CLockImpUse::GetOpenScopeCount(), 1);
        }
        EXPECT_EQ(CLockImpUse::GetOpenScopeCount(), 0);
        // The velocity is passed on as it is.
        EXPECT_EQ(X::Get_Cur_Axis_Vel(2, &vel), 1) << c.mirrored;
        EXPECT_TRUE(std::isnan(c.mirrored) ? std::isnan(vel) : vel == c.mirrored) << c.mirrored;
    }
}

TEST_F(Getters, TheSoftLimitPairFollowsBMaster) {
    SetAxis(1, [](auto& s) {
        s.nMasterLimitNeg = 1;
        s.nMasterLimitPos = 0;
        s.nSlaveLimitNeg = 0;
        s.nSlaveLimitPos = 1;
    });
    int lo = -1, hi = -1;
    EXPECT_EQ(X::Get_Cur_Axis_SoftLimit_State(1, 1, &lo, &hi), 1);
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 0);
    EXPECT_EQ(X::Get_Cur_Axis_SoftLimit_State(1, 0, &lo, &hi), 1);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 1);
    for (int bad : {2, -1}) {
        lo = hi = -7;
        EXPECT_TRUE(Reports([&] { X::Get_Cur_Axis_SoftLimit_State(1, bad, &lo, &hi); })) << bad;
        EXPECT_EQ(lo, -7);
        EXPECT_EQ(CLockImpUse::GetOpenScopeCount(), 0);
    }
}

// Count 0 with null arrays: which export returns before the call scope,
// which inside it, and which runs its pointer checks.
TEST_F(Getters, ABatchWithCountZeroFollowsItsExportsRule) {
    struct Case {
        const char* name;
        std::function<int()> call;
        bool reports;      // the pointer checks run
        bool buildsEngine; // the call scope opens
    } cases[] = {
        {"Axis_BatchGet_Cur_Pos", [] { return X::Axis_BatchGet_Cur_Pos(0, nullptr, nullptr); }, false, false},
        {"Axis_BatchGet_RunState", [] { return X::Axis_BatchGet_RunState(0, nullptr, nullptr); }, true, true},
        {"IoIn_BatchGet_Value", [] { return X::IoIn_BatchGet_Value(0, nullptr, nullptr); }, false, true},
        {"IoOut_BatchGet_Value", [] { return X::IoOut_BatchGet_Value(0, nullptr, nullptr); }, false, true},
        {"IoOut_BatchSet_CurValue", [] { return X::IoOut_BatchSet_CurValue(0, nullptr, nullptr); }, false, true},
    };
    for (const Case& c : cases) {
        X::Stop_Buffer_Sync();  // no engine before the call
        int result = -1;
        const bool reported = Reports([&] { result = c.call(); });
        EXPECT_EQ(reported, c.reports) << c.name;
        EXPECT_EQ(Engine() != nullptr, c.buildsEngine) << c.name;
        if (c.reports) {
            EXPECT_NE(BoxText().find(u"pgnAxisID"), std::u16string::npos) << c.name;
        } else {
            EXPECT_EQ(result, 1) << c.name;
        }
    }
}

TEST_F(Getters, ABatchChecksItsPointersAndEveryIdBeforeItCopies) {
    Built().ChangeForTest([](auto&, auto& rt) {
        rt.gnInputState[4] = 1;
        rt.gcAxisState[5].fPos = 2.0;
        rt.gcAxisState[5].nRunState = 3;
    });
    int value[3] = {-1, -1, -1};
    double pos[3] = {kUntouched, kUntouched, kUntouched};
    // Null arrays with a count: the frame's checks name the parameter.
    struct Null {
        std::function<void()> call;
        const char16_t* param;
    } nulls[] = {
        {[&] { X::Axis_BatchGet_Cur_Pos(1, nullptr, pos); }, u"pgnAxisID"},
        {[&] { int id = 0; X::Axis_BatchGet_Cur_Pos(1, &id, nullptr); }, u"pgfPos"},
        {[&] { int id = 0; X::Axis_BatchGet_RunState(1, &id, nullptr); }, u"pgbRun"},
        {[&] { X::IoIn_BatchGet_Value(1, nullptr, value); }, u"pgnIoInID"},
        {[&] { X::IoOut_BatchGet_Value(1, nullptr, value); }, u"pgnIoOutID"},
        {[&] { int id = 0; X::IoOut_BatchSet_CurValue(1, &id, nullptr); }, u"pgnValue"},
    };
    for (const Null& n : nulls) {
        EXPECT_TRUE(Reports(n.call));
        EXPECT_NE(BoxText().find(n.param), std::u16string::npos) << CString(n.param).ToUtf8();
    }
    // One bad ID among good ones: the engine's element check, nothing copied.
    int inputs[3] = {4, 5000, 4};
    EXPECT_TRUE(Reports([&] { X::IoIn_BatchGet_Value(3, inputs, value); }));
    const std::u16string text = BoxText();
    EXPECT_NE(text.find(u"ZR_VovoziVuzodoverExtend_Client_Internal::Get_IoIn_State2"), std::u16string::npos);
    EXPECT_NE(text.find(u"gnIoIn[1]"), std::u16string::npos) << CString(text.c_str()).ToUtf8();
    EXPECT_EQ(value[0], -1);
    int axes[2] = {5, -1};
    EXPECT_TRUE(Reports([&] { X::Axis_BatchGet_Cur_Pos(2, axes, pos); }));
    EXPECT_NE(BoxText().find(u"ZR_VovoziVuzodoverExtend_Client_Internal::Get_Cur_Axis_Pos2"), std::u16string::npos);
    EXPECT_EQ(pos[0], kUntouched);
    // A negative count fails when the ID list is built, in every batch.
    EXPECT_TRUE(Reports([&] { X::Axis_BatchGet_RunState(-1, axes, value); }));
    EXPECT_TRUE(Reports([&] { X::Axis_BatchGet_Cur_Pos(-1, axes, pos); }));
    EXPECT_TRUE(Reports([&] { X::IoIn_BatchGet_Value(-1, inputs, value); }));
    EXPECT_TRUE(Reports([&] { X::IoOut_BatchGet_Value(-1, inputs, value); }));
    EXPECT_TRUE(Reports([&] { X::IoOut_BatchSet_CurValue(-1, inputs, value); }));
    // Good lists are copied in order.
    int good[3] = {5, 5, 0};
    ASSERT_EQ(X::Axis_BatchGet_Cur_Pos(3, good, pos), 1);
    EXPECT_EQ(pos[0], 2.0);
    EXPECT_EQ(pos[1], 2.0);
    EXPECT_EQ(pos[2], 0.0);
    ASSERT_EQ(X::Axis_BatchGet_RunState(2, good, value), 1);
    EXPECT_EQ(value[0], 3);
    EXPECT_EQ(value[2], -1) << "only the count is written";
    EXPECT_EQ(CLockImpUse::GetOpenScopeCount(), 0);
}

// The values the machine shows: a drive's position, an input pin, and the
// outputs the batch sets.
TEST_F(Getters, PositionsInputsAndOutputsFollowTheMachine) {
    MapAxis(14);  // CAN id 3, channel 2
    object->SET_IOIN_MAP(0, 2, 6, 5, 0, 60);  // input 60: CAN id 2, channel 6, pin 5
    for (int o : {0, 49, 50}) MapOutput(o);   // CAN id 1 index 0, CAN id 2 indices 1 and 2
    ASSERT_TRUE(WaitIdle(0));
    X::Start_Buffer_Sync(-1);
    ASSERT_TRUE(StepUntil([&] { return LoopGeneration() >= 1.0; }, 5000));
    object->SGO(0, 14, -3.0);
    ASSERT_TRUE(StepUntil([&] { return DrivePos(14) == -3000; }, 5000));
    ASSERT_EQ(Sim().SetPin(2, 6, 5, 1), 1);
    int outs[3] = {0, 49, 50}, levels[3] = {1, 1, 0};
    ASSERT_EQ(X::IoOut_BatchSet_CurValue(3, outs, levels), 1);
    EXPECT_TRUE(StepUntil([&] { return OutputWord(1) == 1u && OutputWord(2) == (1u << 1); }, 5000));
    ASSERT_EQ(X::Refresh_Buffer(5000), 1);
    ASSERT_EQ(X::Refresh_Buffer(5000), 1);
    double pos = 0;
    EXPECT_EQ(X::Get_Cur_Axis_Pos(14, &pos), 1);
    EXPECT_EQ(pos, -3.0);
    int in = -1;
    EXPECT_EQ(X::Get_IoIn_State(60, &in), 1);
    EXPECT_EQ(in, 1);
    int got[3] = {-1, -1, -1};
    EXPECT_EQ(X::IoOut_BatchGet_Value(3, outs, got), 1);
    EXPECT_EQ(std::vector<int>(got, got + 3), (std::vector<int>{1, 1, 0}));

    // A level other than 0 and 1 is refused before any output changes.
    int bad[3] = {0, 2, 0};
    int outs2[3] = {0, 50, 49};
    EXPECT_TRUE(Reports([&] { X::IoOut_BatchSet_CurValue(3, outs2, bad); }));
    EXPECT_NE(BoxText().find(u"gbValue"), std::u16string::npos);
    Step(50);
    EXPECT_EQ(OutputWord(1), 1u);
    EXPECT_EQ(OutputWord(2), 1u << 1);
}

// Four application threads poll the getters while the worker refreshes the
// mirror: every call succeeds (and the thread sanitizer sees no race).
TEST_F(Getters, FourThreadsPollWhileTheWorkerRefreshes) {
    MapAxis(1);
    X::Start_Buffer_Sync(-1);
    ASSERT_TRUE(StepUntil([&] { return LoopGeneration() >= 1.0; }, 5000));
    object->SGO(0, 1, 5.0);
    std::atomic<int> failures{0};
    std::atomic<long long> calls{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> pollers;
    for (int p = 0; p < 4; ++p)
        pollers.emplace_back([&] {
            int ids[4] = {0, 1, 2, 3};
            double pos[4];
            int states[4];
            while (!stop.load()) {
                double v = 0;
                int s = 0, lo = 0, hi = 0;
                if (X::Get_Cur_Axis_Pos(1, &v) != 1 || X::Get_Cur_Axis_Vel(1, &v) != 1 ||
                    X::Get_Cur_Axis_State(1, &s) != 1 || X::Get_Cur_Axis_SoftLimit_State(1, 0, &lo, &hi) != 1 ||
                    X::Get_IoIn_State(3, &s) != 1 || X::Axis_BatchGet_Cur_Pos(4, ids, pos) != 1 ||
                    X::Axis_BatchGet_RunState(4, ids, states) != 1)
                    ++failures;
                ++calls;
            }
        });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(X::Refresh_Buffer(5000), 1) << "the worker refreshes meanwhile";
    stop = true;
    for (std::thread& t : pollers) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(calls.load(), 0);
    EXPECT_EQ(CLockImpUse::GetOpenScopeCount(), 0);
}

}  // namespace
}  // namespace zrplus
