// Axis and IO states of the engine: the mirror getters and their value and
// index rules, the run state with the extended-move gate, and the watchdog's
// per-thread counts; the getters read while the worker writes.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "axisplus/engine/engine_testhelper.h"
#include "platform/win/msgbox.h"

using Lines = std::vector<std::string>;
using zrplus::Reports;

namespace {

class EngineAxisState : public zrplus::EngineTest {};

CMyArray<int> Ints(const std::vector<int>& v) {
    CMyArray<int> a;
    for (int x : v) a.Add(x);
    return a;
}

template <class T>
std::vector<T> Vec(const CMyArray<T>& a) {
    return std::vector<T>(a.GetData(), a.GetData() + a.GetSize());
}

}  // namespace

TEST_F(EngineAxisState, InvalidPositionsReadAsNaNAndVelocitiesUnchanged) {
    Engine& e = Make();
    e.ChangeForTest([](auto&, auto& rt) {
        rt.gcAxisState[0].fPos = 2e99;
        rt.gcAxisState[1].fPos = -12.5;
        rt.gcAxisState[2].fPos = NAN;
        rt.gcAxisState[3].fPos = 1e99;  // the bound itself is valid
        rt.gcAxisState[0].fVel = 2e99;
        rt.gcAxisState[1].fVel = 3.0;
        rt.gcAxisState[1].fEndPos = -2e99;
        rt.gcAxisState[1].fPrevPos = -13.0;
        rt.gcAxisState[0].fPrevPos = 2e99;
        rt.gcAxisState[2].fPrevPos = NAN;
    });
    ctl.TakeServices();  // those of the construction
    double v = 7;
    EXPECT_EQ(e.Get_Cur_Axis_Pos(0, v), 0);
    EXPECT_TRUE(std::isnan(v));
    EXPECT_EQ(e.Get_Cur_Axis_Pos(2, v), 0);
    EXPECT_TRUE(std::isnan(v));
    EXPECT_EQ(e.Get_Cur_Axis_Pos(3, v), 1);
    EXPECT_EQ(v, 1e99);
    EXPECT_EQ(e.Get_Cur_Axis_Pos(1, v), 1);
    EXPECT_EQ(v, -12.5);
    EXPECT_EQ(e.Get_Cur_Axis_Prev_Pos(1, v), 1);
    EXPECT_EQ(v, -13.0);
    for (int axis : {0, 2}) {
        v = 7;
        EXPECT_EQ(e.Get_Cur_Axis_Prev_Pos(axis, v), 0) << axis;
        EXPECT_TRUE(std::isnan(v)) << axis;
    }
    EXPECT_EQ(e.Get_Cur_Axis_Vel(0, v), 1);
    EXPECT_EQ(v, 2e99);  // the single velocity getter has no value rule
    v = 7;
    EXPECT_EQ(e.Get_Cur_Axis_Pos(32, v), 0);  // outside the mirror: unchanged
    EXPECT_EQ(e.Get_Cur_Axis_Pos(-1, v), 0);
    EXPECT_EQ(v, 7);

    CMyArray<double> out;
    EXPECT_EQ(e.Get_Cur_Axis_Pos2(Ints({0, 1, 2, 3}), out), 1);
    ASSERT_EQ(out.GetSize(), 4);
    EXPECT_TRUE(std::isnan(out[0]));
    EXPECT_EQ(out[1], -12.5);
    EXPECT_TRUE(std::isnan(out[2]));
    EXPECT_EQ(out[3], 1e99);
    EXPECT_EQ(e.Get_Cur_Axis_Vel2(Ints({0, 1}), out), 1);
    ASSERT_EQ(out.GetSize(), 2);
    EXPECT_TRUE(std::isnan(out[0]));  // the list form applies the rule
    EXPECT_EQ(out[1], 3.0);
    EXPECT_EQ(e.Get_Cur_Axis_Target_Pos2(Ints({1}), out), 1);
    EXPECT_TRUE(std::isnan(out[0]));
    EXPECT_EQ(e.Get_Cur_Axis_Pos2(Ints({}), out), 1);
    EXPECT_EQ(out.GetSize(), 0);
    EXPECT_TRUE(ctl.TakeServices().empty());  // the mirror only
}

// The single position getter's bounds, value by value at and around both
// ends, with either sign of zero, NaN and infinity (the check works on the
// bits, so the sign and the order of the bits are what can go wrong).
TEST_F(EngineAxisState, SinglePositionGetterAcceptsExactlyTheClosedRange) {
    Engine& e = Make();
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double value;
        bool valid;
    } cases[] = {
        {0.0, true},
        {-0.0, true},
        {std::numeric_limits<double>::denorm_min(), true},
        {-std::numeric_limits<double>::denorm_min(), true},
        {1e99, true},
        {-1e99, true},
        {std::nextafter(1e99, 0.0), true},
        {std::nextafter(-1e99, 0.0), true},
        {std::nextafter(1e99, inf), false},
        {std::nextafter(-1e99, -inf), false},
        {std::numeric_limits<double>::max(), false},
        {-std::numeric_limits<double>::max(), false},
        {inf, false},
        {-inf, false},
        {nan, false},
        {-nan, false},
    };
    for (const auto& c : cases) {
        e.ChangeForTest([&](auto&, auto& rt) { rt.gcAxisState[5].fPos = c.value; });
        double v = 7;
        EXPECT_EQ(e.Get_Cur_Axis_Pos(5, v), c.valid ? 1 : 0) << c.value;
        if (c.valid)
            EXPECT_EQ(std::bit_cast<unsigned long long>(v), std::bit_cast<unsigned long long>(c.value)) << c.value;
        else
            EXPECT_TRUE(std::isnan(v)) << c.value;
    }
}

TEST_F(EngineAxisState, StatesLimitsAndLevelsComeFromTheirFields) {
    Engine& e = Make();
    e.ChangeForTest([](auto&, auto& rt) {
        auto& s = rt.gcAxisState[4];
        s.nRunState = 3;
        s.nJointThread = 6;
        s.bMapped = 1;
        s.fAcc = 9.5;
        s.fMasterLimitOut = 4.25;
        s.nMasterLimitNeg = 1;
        s.nMasterLimitPos = 2;
        s.nSlaveLimitNeg = 3;
        s.nSlaveLimitPos = 4;
        s.nSensorCntNeg = 5;
        s.nSensorCntPos = 6;
        rt.gnInputState[17] = 1;
        rt.gcOutputState[4999].nLevel = 1;
    });
    int n = -9, lo = -9, hi = -9;
    double d = 0;
    EXPECT_EQ(e.Get_Cur_Axis_State(4, n), 1);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(e.Axis_Get_Cur_Interpolation_State(4, n), 1);
    EXPECT_EQ(n, 6);
    EXPECT_EQ(e.Get_Cur_Axis_Map(4, n), 1);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(e.Get_Cur_Axis_Acc(4, d), 1);
    EXPECT_EQ(d, 9.5);
    EXPECT_EQ(e.Get_Cur_Axis_Followee_Pos(4, d), 1);
    EXPECT_EQ(d, 4.25);
    EXPECT_EQ(e.Get_Cur_Axis_SoftLimit_State(4, 1, lo, hi), 1);
    EXPECT_EQ(std::make_pair(lo, hi), std::make_pair(1, 2));
    EXPECT_EQ(e.Get_Cur_Axis_SoftLimit_State(4, 0, lo, hi), 1);
    EXPECT_EQ(std::make_pair(lo, hi), std::make_pair(3, 4));
    EXPECT_TRUE(Reports([&] { e.Get_Cur_Axis_SoftLimit_State(4, 2, lo, hi); }));
    EXPECT_EQ(e.Get_Cur_Axis_SensorLimit_State(4, lo, hi), 1);
    EXPECT_EQ(std::make_pair(lo, hi), std::make_pair(5, 6));
    EXPECT_EQ(e.Get_IoIn_State(17, n), 1);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(e.Get_IoOut_State(4999, n), 1);
    EXPECT_EQ(n, 1);
    n = -9;
    EXPECT_EQ(e.Get_IoIn_State(5000, n), 0);
    EXPECT_EQ(e.Get_IoOut_State(-1, n), 0);
    EXPECT_EQ(n, -9);

    CMyArray<int> a, b;
    EXPECT_EQ(e.Get_Cur_Axis_SoftLimit_State2(Ints({4, 0}), 2, a, b), 1);  // any other selector: second pair
    EXPECT_EQ(Vec(a), (std::vector<int>{3, 0}));
    EXPECT_EQ(Vec(b), (std::vector<int>{4, 0}));
    EXPECT_EQ(e.Get_Cur_Axis_SoftLimit_State2(Ints({4}), 1, a, b), 1);
    EXPECT_EQ(Vec(a), (std::vector<int>{1}));
    EXPECT_EQ(e.Get_Cur_Axis_SensorLimit_State2(Ints({4}), a, b), 1);
    EXPECT_EQ(Vec(b), (std::vector<int>{6}));
    EXPECT_EQ(e.Get_Cur_Axis_State2(Ints({0, 4}), a), 1);
    EXPECT_EQ(Vec(a), (std::vector<int>{0, 3}));
    EXPECT_EQ(e.Get_IoIn_State2(Ints({16, 17}), a), 1);
    EXPECT_EQ(Vec(a), (std::vector<int>{0, 1}));
    EXPECT_EQ(e.Get_IoOut_State2(Ints({4999}), a), 1);
    EXPECT_EQ(Vec(a), (std::vector<int>{1}));
}

// A refused list call shows the check's box and raises the report before
// it touches the caller's list.
TEST_F(EngineAxisState, ListGettersCheckEveryIndexBeforeTheyWrite) {
    Engine& e = Make();
    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
    CMyArray<double> pos;
    pos.Add(42.0);
    CMyArray<int> lo, hi;
    lo.Add(5);
    EXPECT_TRUE(Reports([&] { e.Get_Cur_Axis_Pos2(Ints({0, 1, 32}), pos); }));
    EXPECT_TRUE(Reports([&] { e.Get_Cur_Axis_SensorLimit_State2(Ints({-1}), lo, hi); }));
    EXPECT_TRUE(Reports([&] { e.Get_IoIn_State2(Ints({5000}), lo); }));
    EXPECT_TRUE(Reports([&] { e.Get_IoOut_State2(Ints({0, 5000}), lo); }));
    const auto boxes = TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_NE(boxes[0].text.find(u"Get_Cur_Axis_Pos2"), std::u16string::npos);
    EXPECT_NE(boxes[0].text.find(u"gnAxis"), std::u16string::npos);
    EXPECT_NE(boxes[2].text.find(u"gnIoIn"), std::u16string::npos);
    EXPECT_NE(boxes[3].text.find(u"gnIoOut"), std::u16string::npos);
    EXPECT_EQ(pos.GetSize(), 1);
    EXPECT_EQ(pos[0], 42.0);
    EXPECT_EQ(Vec(lo), (std::vector<int>{5}));
    EXPECT_EQ(hi.GetSize(), 0);
}

TEST_F(EngineAxisState, AnIssuedUnreleasedExtendedMoveReadsState2) {
    Engine& e = MakeSynced();
    const auto cfg = e.ConfigForTest();
    const int gate = cfg.gcAxis[2].nReg_MoveCounter, run = cfg.gcAxis[2].nReg_RunState;
    const int run3 = cfg.gcAxis[3].nReg_RunState;
    e.SGO_Extend(3, 2, 10.0);  // gate s - 9 = 1 below the move number 10
    double v = 1;
    ctl.WriteControlerRegVal(15, run, run, &v);
    v = 4.7;
    ctl.WriteControlerRegVal(15, run3, run3, &v);
    e.ChangeForTest([](auto&, auto& rt) { rt.gcAxisState[2].nRunState = 1; });
    ctl.TakeServices();
    ctl.TakeLines(3);

    CMyArray<int> st;
    EXPECT_EQ(e.Get_Cur_Axis_State_Extend(Ints({2, 3}), st), 1);
    EXPECT_EQ(Vec(st), (std::vector<int>{2, 4}));
    const int count = cfg.cProp.gnRegSlots.GetSize();
    EXPECT_EQ(ctl.TakeServices(), (Lines{"ReadControlerRegVal(15,0," + std::to_string(count - 1) + ")"}));
    int s = 0;
    EXPECT_EQ(e.Get_Cur_Axis_State(2, s), 1);
    EXPECT_EQ(s, 1);  // the mirror's run state

    v = 10;  // released
    ctl.WriteControlerRegVal(15, gate, gate, &v);
    EXPECT_EQ(e.Get_Cur_Axis_State_Extend(Ints({2}), st), 1);
    EXPECT_EQ(Vec(st), (std::vector<int>{1}));

    ctl.TakeServices();
    st.SetArraySize(0);
    st.Add(8);
    EXPECT_EQ(e.Get_Cur_Axis_State_Extend(Ints({2, 32}), st), 0);  // no read, the list unchanged
    EXPECT_TRUE(ctl.TakeServices().empty());
    EXPECT_EQ(Vec(st), (std::vector<int>{8}));

    // An axis of the mirror that has no record (its gate and run-state
    // registers unknown) is refused like one outside the mirror.
    e.ChangeForTest([](auto& c, auto&) { c.gcAxis.SetArraySize(3); });
    EXPECT_FALSE(Reports([&] { EXPECT_EQ(e.Get_Cur_Axis_State_Extend(Ints({2, 3}), st), 0); }));
    EXPECT_TRUE(ctl.TakeServices().empty());
    EXPECT_EQ(Vec(st), (std::vector<int>{8}));

    e.ChangeForTest([](auto& c, auto&) { c.nScanThread = -1; });
    EXPECT_TRUE(Reports([&] { e.Get_Cur_Axis_State_Extend(Ints({2}), st); }));
}

// Records the buffer preallocations.
class CPreallocRecorder : public CScriptedController {
public:
    int PreAllocateInsBuffer(int iThreadID, unsigned int nSize) override {
        calls.push_back(std::to_string(iThreadID) + "," + std::to_string(nSize));
        return 1;
    }
    std::vector<std::string> calls;
};

TEST_F(EngineAxisState, ThreadLimitsAreAtLeastTheMarginAndAutomaticTakesTheBookedCount) {
    Engine& e = Make();
    e.ChangeForTest([](auto&, auto& rt) { rt.nInsMargin = 100; });
    CPreallocRecorder prealloc;
    CAxisLinkPortScope over(prealloc);
    EXPECT_EQ(e.Set_Thread_Ins_Max(2, 5), 1);
    EXPECT_EQ(e.RuntimeForTest().gnInsLimit[2], 100);
    EXPECT_EQ(e.Set_Thread_Ins_Max(2, 250), 1);
    EXPECT_EQ(e.RuntimeForTest().gnInsLimit[2], 250);
    EXPECT_TRUE(prealloc.calls.empty());

    e.ChangeForTest([](auto&, auto& rt) { rt.gnInsTotal[3] = 40; });
    EXPECT_EQ(e.Set_Thread_Ins_Max(3, 0), 1);
    EXPECT_EQ(e.RuntimeForTest().gnInsLimit[3], 140);
    EXPECT_EQ(prealloc.calls, (std::vector<std::string>{"3,1000000"}));
    int n = 0;
    EXPECT_EQ(e.Get_Thread_Remain_Ins_Count(3, n), 1);
    EXPECT_EQ(n, 40);
    n = -1;
    EXPECT_EQ(e.Get_Thread_Remain_Ins_Count(16, n), 0);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(e.Set_Thread_Ins_Max(16, 0), 0);
    EXPECT_EQ(e.Set_Thread_Ins_Max(-1, 10), 0);
    EXPECT_EQ(prealloc.calls.size(), 1u);
}

// A thread that has been booked more than 2^31 instructions in a long run
// still gets a positive automatic limit, which the watchdog goes on to
// shrink to its remaining count plus the margin; a wrapped, negative limit
// would switch the watchdog off for the thread.
TEST_F(EngineAxisState, AnAutomaticLimitPastTwoToThe31BookedStaysWatched) {
    Engine& e = Make();
    e.ChangeForTest([](auto&, auto& rt) {
        rt.nInsMargin = 100;
        rt.gnInsTotal[3] = 2147483600;
    });
    e.Sign_Thread_Ins(3, 60);
    CPreallocRecorder prealloc;
    CAxisLinkPortScope over(prealloc);
    EXPECT_EQ(e.Set_Thread_Ins_Max(3, 0), 1);
    EXPECT_EQ(e.RuntimeForTest().gnInsLimit[3], INT_MAX);
    EXPECT_TRUE(e.InsWatchdog_Pass().IsEmpty());
    EXPECT_EQ(e.RuntimeForTest().gnInsLimit[3], 160);
    EXPECT_EQ(e.Get_Thread_Ins_AllCount(3), 2147483660LL);
}

// Eight readers of 32 axes while a writer changes every field: each read is
// one whole value the writer stored (the thread sanitizer build checks the
// reads are atomic).
TEST_F(EngineAxisState, ReadersSeeWholeValuesWhileTheWorkerWrites) {
    Engine& e = Make();
    std::atomic<bool> stop{false};
    // The writer changes the mirror in place, as the worker does, without the
    // engine lock held by the readers.
    Engine::tRuntime_State* rt = nullptr;
    e.ChangeForTest([&](auto&, auto& r) { rt = &r; });
    std::thread writer([&] {
        for (int k = 1; !stop.load(); ++k)
            for (int a = 0; a < 32; ++a) {
                rt->gcAxisState[a].fPos = k * 1.0;
                rt->gcAxisState[a].nRunState = k;
            }
    });
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    CMyArray<int> all;
    for (int a = 0; a < 32; ++a) all.Add(a);
    for (int r = 0; r < 8; ++r)
        readers.emplace_back([&] {
            CMyArray<double> pos;
            for (int i = 0; i < 300; ++i) {
                e.Get_Cur_Axis_Pos2(all, pos);
                for (int a = 0; a < 32; ++a)
                    if (pos[a] != std::floor(pos[a]) || pos[a] < 0) bad.fetch_add(1);
                double p = 0;
                int s = 0;
                e.Get_Cur_Axis_Pos(i % 32, p);
                e.Get_Cur_Axis_State(i % 32, s);
                if (s < 0) bad.fetch_add(1);
            }
        });
    for (auto& t : readers) t.join();
    stop.store(true);
    writer.join();
    EXPECT_EQ(bad.load(), 0);
}
