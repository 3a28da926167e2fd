// The axis-tracking exports on the in-process machine, cycle by cycle: the
// set-points the followers get, the window, the stop, caught-up and finish
// objects, and the checks of the value form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "axisplus/api/exports_machine_testhelper.h"
#include "axisplus/testing/programtest_support.h"

namespace zrplus {
namespace {

using namespace ZR_Controler_Extend;

constexpr double kDt = 0.002;       // the machine's period in seconds
constexpr double kLeaderVel = 100;  // units per second: 0.2 per tick

class TrackExports : public ProgramExportsOnMachine {
protected:
    static constexpr int kAxes = 4;
    static constexpr double kScale = 1e7;
    static constexpr int kDriveLag = 2;
    static constexpr int kSetup = 0, kTrack = 5;
    static constexpr int kAfterReg = 150;  // set by an instruction queued after the program

    void SetUp() override {
        ProgramExportsOnMachine::SetUp();
        if (HasFatalFailure()) return;
        // Followers fast enough to reach any target of the tests in one
        // tick; 1e7 counts per unit, so the drives resolve 1e-7.
        for (int a = 0; a < kAxes; ++a) MapAxis(a, kScale, 1e5, 1e9, 1e12);
        ASSERT_TRUE(StepUntil(
            [&] {
                object->USE_LOCAL_REG(kSetup);
                for (int a = 0; a < kAxes; ++a) object->CHECK_BE_AXIS_MAP(kSetup, a, 300 + a);
                if (!WaitIdle(kSetup)) return false;
                for (int a = 0; a < kAxes; ++a)
                    if (Reg(kSetup, 300 + a) != 1) return false;
                return true;
            },
            200));
        object->USE_LOCAL_REG(kTrack);
        object->SET_REG_VAL(kTrack, kAfterReg, 0);
        ASSERT_TRUE(WaitIdle(kTrack));
    }
    // Leaders cruising at their velocities (accelerated within the first tick).
    void StartLeaders(const std::vector<std::pair<int, double>>& leaders) {
        for (const auto& [axis, vel] : leaders) {
            object->SET_MAX_VEL(kSetup, axis, std::fabs(vel));
            object->TGO(kSetup, axis, vel > 0 ? 1e6 : -1e6);
        }
        ASSERT_TRUE(Step(3));
    }
    // The set-points the simulated drives hold, in units.
    std::vector<double> Output() {
        std::vector<double> pos(kAxes, 0.0);
        for (int a = 0; a < kAxes; ++a) pos[static_cast<size_t>(a)] = static_cast<double>(DrivePos(a)) / kScale;
        return pos;
    }
    // One cycle as the test saw it after stepping (the drives' set-points of
    // that cycle).
    struct Cycle {
        std::vector<double> pos;
        unsigned long long mask = 0;
        double after = 0;
        bool idle = false;
    };
    // Steps until the tracking thread is idle (at most maxCycles), recording
    // each cycle; entry 0 is the state before the first step.
    std::vector<Cycle> Record(int maxCycles, const std::function<bool(const Cycle&)>& until = nullptr) {
        std::vector<Cycle> cycles;
        auto look = [&] {
            Cycle c;
            c.pos = Output();
            c.mask = Mask();
            c.after = Reg(kTrack, kAfterReg);
            c.idle = Idle(kTrack);
            cycles.push_back(c);
        };
        look();
        for (int i = 0; i < maxCycles && !cycles.back().idle && !(until && until(cycles.back())); ++i) {
            if (!Step(1)) break;
            look();
        }
        // A drive holds the set-point of a cycle kDriveLag cycles later (the
        // bus frame goes out in the next cycle and is applied on arrival):
        // each cycle gets the positions read that much later.
        std::vector<std::vector<double>> later;
        for (int i = 0; i < kDriveLag && Step(1); ++i) later.push_back(Output());
        if (later.size() == static_cast<size_t>(kDriveLag)) {
            for (size_t i = 0; i < cycles.size(); ++i)
                cycles[i].pos = i + kDriveLag < cycles.size() ? cycles[i + kDriveLag].pos
                                                               : later[i + kDriveLag - cycles.size()];
        }
        return cycles;
    }
    // True when the controller reported an error (the text then in *text).
    bool ControllerError(std::u16string* text = nullptr) {
        int thread = -1, len = 0, code = 0;
        long long pointer = 0;
        WCHAR* p = nullptr;
        if (object->GetError(thread, pointer, p, len, code) != 1) return false;
        if (text && p) *text = p;
        return true;
    }
};

// Ratio 0.5, track offset 3, window [4, 8]; the leader cruises from the
// start. The target of cycle i uses the leader's position of cycle i - 1
// (the thread runs before the axes move) relative to the position latched
// when the thread reached the program.
TEST_F(TrackExports, AFollowerWaitsForTheWindowTracksOneTickAheadAndIsStoppedWhenTheTargetLeaves) {
    const std::vector<int> finish = Create(1);
    const unsigned long long created = Mask();
    const int leader = 0, follower = 1;
    const double ratio = 0.5, offset = 3, lo = 4, hi = 8;
    EXPECT_EQ(TILL_AXIS_TRACK_AXIS_C(kTrack, follower, leader, ratio, offset, lo, hi, 0, 0, finish[0]), 1);
    object->SET_REG_VAL(kTrack, kAfterReg, 1);
    // The leader stands while the thread reaches the program (the latch),
    // then cruises.
    const double latched = Output()[leader];
    ASSERT_TRUE(Step(5));
    StartLeaders({{leader, kLeaderVel}});
    const std::vector<Cycle> c = Record(400);
    ASSERT_TRUE(c.back().idle) << "the loop did not end";

    int first = -1, end = -1;
    for (size_t i = 1; i < c.size(); ++i) {
        const double target = ratio * (c[i - 1].pos[leader] - latched + offset);
        const bool inside = target >= lo && target <= hi;
        const std::string at = "cycle " + std::to_string(i) + ", target " + std::to_string(target);
        if (first < 0 && !inside) {
            EXPECT_EQ(c[i].pos[follower], 0.0) << "the follower moved before the window: " << at;
        } else if (end < 0 && inside) {
            if (first < 0) first = static_cast<int>(i);
            EXPECT_NEAR(c[i].pos[follower], target + ratio * kLeaderVel * kDt, 1e-6) << at;
            EXPECT_EQ(c[i].mask, created) << "finished early: " << at;
            EXPECT_EQ(c[i].after, 0.0) << "the next instruction ran inside the loop: " << at;
        } else if (end < 0) {
            end = static_cast<int>(i);
            // The loop ends in this cycle: finish object, stop, then the next instruction.
            EXPECT_NE(c[i].mask & ~created, 0u) << "the finish object is not signalled: " << at;
            EXPECT_EQ(c[i].after, 1.0) << at;
        }
    }
    ASSERT_GT(first, 1) << "the target started outside the window";
    ASSERT_GT(end, first + 10);
    // STOP_T: the follower comes to rest within a tick or two, short of the next target.
    ASSERT_TRUE(Step(5));
    const double rest = Output()[follower];
    ASSERT_TRUE(Step(2));
    EXPECT_EQ(Output()[follower], rest) << "the follower was not stopped";
    EXPECT_LT(rest, c[static_cast<size_t>(end) - 1].pos[follower] + ratio * kLeaderVel * kDt);
    Waited w = Wait(finish, 0);
    EXPECT_EQ(w.nRet, 1);
}

TEST_F(TrackExports, AStopBeforeTheWindowEndsTheLoopWithoutMotionAndConsumesTheSignal) {
    const std::vector<int> stop = Create(1);
    const int leader = 0, follower = 1;
    // The leader stands: the target 1.5 stays outside [4, 8].
    EXPECT_EQ(TILL_AXIS_TRACK_AXIS_C(kTrack, follower, leader, 0.5, 3, 4, 8, 0, stop[0], 0), 1);
    object->SET_REG_VAL(kTrack, kAfterReg, 1);
    ASSERT_TRUE(Step(20));
    EXPECT_FALSE(Idle(kTrack)) << "the loop waits for the window";
    EXPECT_EQ(Reg(kTrack, kAfterReg), 0.0);
    ASSERT_EQ(Signal(stop), 1);
    ASSERT_TRUE(WaitIdle(kTrack, 20));
    EXPECT_EQ(Reg(kTrack, kAfterReg), 1.0);
    EXPECT_EQ(Output()[follower], 0.0) << "the follower moved";
    EXPECT_EQ(Wait(stop, 0).nRet, 0) << "the stop signal was not consumed";
    EXPECT_FALSE(ControllerError());
}

// The caught-up object is signalled in the first cycle in which the
// follower stands on its target, and only once: consumed from the PC while
// tracking goes on (which frees its slot), a second set by the loop would
// be a controller error.
TEST_F(TrackExports, TheCaughtUpObjectIsSignalledOnceWhenTheFollowerFirstStandsOnItsTarget) {
    const std::vector<int> synced = Create(1);
    const unsigned long long created = Mask();
    const int leader = 0, follower = 1;
    const double ratio = 0.5, offset = 3, lo = 4, hi = 12;
    EXPECT_EQ(TILL_AXIS_TRACK_AXIS_C(kTrack, follower, leader, ratio, offset, lo, hi, synced[0], 0, 0), 1);
    const double latched = Output()[leader];
    ASSERT_TRUE(Step(5));
    StartLeaders({{leader, kLeaderVel}});
    const std::vector<Cycle> c = Record(400, [&](const Cycle& x) { return x.mask != created; });
    ASSERT_NE(c.back().mask, created) << "never signalled";
    const size_t signalled = c.size() - 1;
    // The first cycle whose target the follower already stands on (the
    // thread sees the position of the previous cycle): the cycle after the
    // first tracking tick, which ends at the target with the target's
    // velocity.
    size_t caught = 0;
    for (size_t i = 1; i < c.size() && caught == 0; ++i) {
        const double target = ratio * (c[i - 1].pos[leader] - latched + offset);
        if (std::fabs(target - c[i - 1].pos[follower]) < 1e-5) caught = i;
    }
    EXPECT_EQ(signalled, caught);
    ASSERT_GE(signalled, 2u);
    EXPECT_NE(c[signalled - 1].pos[follower], 0.0) << "signalled before the follower moved";
    EXPECT_EQ(c[signalled - 2].pos[follower], 0.0) << "the first tracking tick is the one before";
    Waited w = Wait(synced, 0);
    EXPECT_EQ(w.nRet, 1);
    ASSERT_TRUE(WaitIdle(kTrack, 400));
    std::u16string error;
    EXPECT_FALSE(ControllerError(&error)) << "set again after it was consumed";
}

// Two leaders (0: 100/s, 2: 50/s) and two followers (1, 3): follower k's
// target is sum_j ratio(j, k) x (leader j - track offset j) + offset k,
// predicted one tick ahead, ratio(j, k) = entry j x 2 + k. The targets
// come out as 0.15 i and 0.025 i at tick i; the windows [3, 9] and
// [0.75, 2] are both held for ticks 30 ... 60 only.
TEST_F(TrackExports, SeveralFollowersTrackAWeightedSumWhileEveryTargetIsInsideItsWindow) {
    const std::vector<int> objects = Create(2);
    const int stop = objects[0], finish = objects[1];
    int followers[] = {1, 3}, leaders[] = {0, 2};
    double ratio[] = {0.5, 0.25, 0.5, -0.25}, trackOffset[] = {1, 2}, offset[] = {1.5, -0.25};
    double lo[] = {3, 0.75}, hi[] = {9, 2};
    EXPECT_EQ(TILL_MULTI_AXIS_TRACK_AXIS_C(kTrack, 2, followers, 2, leaders, ratio, trackOffset, offset, lo, hi, 0,
                                           stop, finish),
              1);
    object->SET_REG_VAL(kTrack, kAfterReg, 1);
    const unsigned long long created = Mask();
    StartLeaders({{0, kLeaderVel}, {2, kLeaderVel / 2}});
    const std::vector<Cycle> c = Record(400);
    ASSERT_TRUE(c.back().idle) << "the loop did not end";
    const double vel[] = {kLeaderVel, kLeaderVel / 2};
    auto target = [&](size_t i, int k) {
        double f = offset[k];
        for (int j = 0; j < 2; ++j)
            f += ratio[j * 2 + k] * (c[i - 1].pos[leaders[j]] - trackOffset[j] + vel[j] * kDt);
        return f;
    };
    int first = -1, end = -1;
    for (size_t i = 1; i < c.size(); ++i) {
        bool inside = true;
        for (int k = 0; k < 2; ++k) inside = inside && target(i, k) >= lo[k] && target(i, k) <= hi[k];
        const std::string at = "cycle " + std::to_string(i);
        if (first < 0 && !inside) {
            for (int k = 0; k < 2; ++k) EXPECT_EQ(c[i].pos[followers[k]], 0.0) << "follower " << k << ", " << at;
        } else if (end < 0 && inside) {
            if (first < 0) first = static_cast<int>(i);
            for (int k = 0; k < 2; ++k) EXPECT_NEAR(c[i].pos[followers[k]], target(i, k), 1e-6) << "follower " << k << ", " << at;
            EXPECT_EQ(c[i].after, 0.0) << at;
        } else if (end < 0) {
            end = static_cast<int>(i);
            EXPECT_NE(c[i].mask & ~created, 0u) << "the finish object is not signalled: " << at;
            EXPECT_EQ(c[i].after, 1.0) << at;
        }
    }
    // Follower 1's window is entered last, follower 0's is left first.
    ASSERT_GT(first, 1);
    EXPECT_NEAR(target(static_cast<size_t>(first), 1), 0.75, 0.03);
    ASSERT_GT(end, first + 10);
    EXPECT_GT(target(static_cast<size_t>(end), 0), 9.0);
    EXPECT_LE(target(static_cast<size_t>(end), 1), 2.0);
    ASSERT_TRUE(Step(5));
    const std::vector<double> rest = Output();
    ASSERT_TRUE(Step(2));
    for (int k = 0; k < 2; ++k) EXPECT_EQ(Output()[followers[k]], rest[followers[k]]) << "follower " << k << " not stopped";
    std::vector<int> fin = {finish};
    EXPECT_EQ(Wait(fin, 0).nRet, 1);
}

TEST_F(TrackExports, AStopEndsTheMultiAxisLoopBeforeAnyMotion) {
    const std::vector<int> stop = Create(1);
    int followers[] = {1}, leaders[] = {0};
    double ratio[] = {1}, trackOffset[] = {0}, offset[] = {0}, lo[] = {4}, hi[] = {8};
    EXPECT_EQ(TILL_MULTI_AXIS_TRACK_AXIS_C(kTrack, 1, followers, 1, leaders, ratio, trackOffset, offset, lo, hi, 0,
                                           stop[0], 0),
              1);
    ASSERT_TRUE(Step(20));
    EXPECT_FALSE(Idle(kTrack));
    ASSERT_EQ(Signal(stop), 1);
    ASSERT_TRUE(WaitIdle(kTrack, 20));
    EXPECT_EQ(Output()[1], 0.0);
    EXPECT_EQ(Wait(stop, 0).nRet, 0) << "the stop signal was not consumed";
}

// The value form checks every array before it appends anything; the report
// names the first refused value in the order ratios, track offsets, then
// per follower offset, minimum, maximum.
TEST_F(TrackExports, TheValueFormRefusesNullArraysAndUnusableValuesBeforeAppending) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    int followers[] = {1, 3}, leaders[] = {0, 2};
    struct Bad {
        int array, index;  // 0 ratio, 1 track offset, 2 offset, 3 min, 4 max
        double value;
    };
    struct Row {
        std::vector<Bad> bad;
        const char* reported;  // "->" parameter "[" index "]"
    };
    const std::vector<Row> rows = {
        {{{0, 3, 1e-310}}, "->pfRatio[3]="},
        {{{1, 1, 2e20}, {2, 0, kNaN}}, "->pfTrackOffset[1]="},
        {{{4, 0, kNaN}, {2, 1, 1e21}}, "->pfMaxPos[0]="},
        {{{3, 1, -2e20}, {4, 1, kNaN}}, "->pfMinPos[1]="},
        {{{2, 1, 2.2250738585072014e-308}, {3, 1, kNaN}}, "->pfOffset[1]="},
        {{{4, 1, -kNaN}, {0, 0, 1e25}}, "->pfRatio[0]="},
    };
    const int held = [&] {
        int buffered = -1, finished = -1;
        object->GetThreadInsBufferRemainCount(kTrack, buffered, finished);
        return buffered;
    }();
    auto buffered = [&] {
        int b = -1, finished = -1;
        EXPECT_EQ(object->GetThreadInsBufferRemainCount(kTrack, b, finished), 1);
        return b;
    };
    for (const Row& row : rows) {
        double arrays[5][4] = {{0.5, 0.25, 0.5, -0.25}, {1, 2}, {1.5, -0.25}, {3, 0.75}, {9, 2}};
        for (const Bad& b : row.bad) arrays[b.array][b.index] = b.value;
        Boxes();
        EXPECT_TRUE(RaisesReport([&] {
            TILL_MULTI_AXIS_TRACK_AXIS_C(kTrack, 2, followers, 2, leaders, arrays[0], arrays[1], arrays[2], arrays[3],
                                         arrays[4], 0, 0, 0);
        })) << row.reported;
        const auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u) << row.reported;
        const std::u16string expected(row.reported, row.reported + std::strlen(row.reported));
        EXPECT_NE(boxes[0].find(u"TILL_MULTI_AXIS_TRACK_AXIS_C" + expected), std::u16string::npos) << row.reported;
        EXPECT_EQ(buffered(), held) << row.reported << ": appended";
    }
    // Null arrays, each in turn.
    for (int missing = 0; missing < 7; ++missing) {
        double arrays[5][4] = {{0.5, 0.25, 0.5, -0.25}, {1, 2}, {1.5, -0.25}, {3, 0.75}, {9, 2}};
        double* p[5] = {arrays[0], arrays[1], arrays[2], arrays[3], arrays[4]};
        int* f = followers;
        int* l = leaders;
        if (missing < 5) p[missing] = nullptr;
        if (missing == 5) f = nullptr;
        if (missing == 6) l = nullptr;
        EXPECT_TRUE(RaisesReport([&] {
            TILL_MULTI_AXIS_TRACK_AXIS_C(kTrack, 2, f, 2, l, p[0], p[1], p[2], p[3], p[4], 0, 0, 0);
        })) << missing;
        EXPECT_EQ(buffered(), held) << missing << ": appended";
    }
    Boxes();
    // 0 and -1e20 are usable.
    double ratio[] = {0, 1, 1, 0}, trackOffset[] = {0, 0}, offset[] = {0, 0}, lo[] = {-1e20, -1e20}, hi[] = {1e20, 1e20};
    EXPECT_EQ(TILL_MULTI_AXIS_TRACK_AXIS_C(kTrack, 2, followers, 2, leaders, ratio, trackOffset, offset, lo, hi, 0, 0, 0),
              1);
    EXPECT_GT(buffered(), held);
    EXPECT_TRUE(Boxes().empty());
}

// Counts whose lists need more scratch registers than a thread has (values
// of m x n ratios, m track offsets, n offsets, minima and maxima) are
// refused before any value is read: a product past INT_MAX, or a follower
// list whose entry-by-entry checks would take ever longer.
TEST_F(TrackExports, CountsBeyondTheScratchRegistersAreRefusedBeforeAnyValueIsRead) {
    const int held = [&] {
        int buffered = -1, finished = -1;
        object->GetThreadInsBufferRemainCount(kTrack, buffered, finished);
        return buffered;
    }();
    constexpr int kMany = 200000;
    std::vector<int> ids(kMany, 1);
    std::vector<double> values(kMany, 1.0);
    const struct {
        int n, m;
    } counts[] = {{kMany, 1}, {1, kMany}, {65536, 65537}, {690, 1}};
    for (const auto& c : counts) {
        CVCDumpMessage::m_cErrorMsg.Empty();
        // Only kMany entries exist: a larger product must not be read.
        EXPECT_TRUE(RaisesReport([&] {
            TILL_MULTI_AXIS_TRACK_AXIS_C(kTrack, c.n, ids.data(), c.m, ids.data(), values.data(), values.data(),
                                         values.data(), values.data(), values.data(), 0, 0, 0);
        })) << c.n << " x " << c.m;
        EXPECT_NE(CVCDumpMessage::m_cErrorMsg.str().find(u"scratch registers"), std::u16string::npos)
            << c.n << " x " << c.m;
        int buffered = -1, finished = -1;
        EXPECT_EQ(object->GetThreadInsBufferRemainCount(kTrack, buffered, finished), 1);
        EXPECT_EQ(buffered, held) << c.n << " x " << c.m << ": appended";
    }
}

// An object that maps to no slot is refused before the first instruction:
// no half program on the thread, no block left open.
TEST_F(TrackExports, AnInvalidObjectIsRefusedBeforeAnythingIsAppended) {
    const std::vector<int> ids = Create(1);
    const int bad = ids[0] + 24;
    int followers[] = {1}, leaders[] = {0};
    double ratio[] = {1}, trackOffset[] = {0}, offset[] = {0}, lo[] = {4}, hi[] = {8};
    int regs[] = {400};
    auto buffered = [&] {
        int b = -1, finished = -1;
        EXPECT_EQ(object->GetThreadInsBufferRemainCount(kTrack, b, finished), 1);
        return b;
    };
    const int held = buffered();
    struct Case {
        const char* what;
        std::function<void()> call;
    };
    const std::vector<Case> cases = {
        {"single, value form, caught up", [&] { TILL_AXIS_TRACK_AXIS_C(kTrack, 1, 0, 1, 0, 4, 8, bad, 0, 0); }},
        {"single, register form, stop", [&] { TILL_AXIS_TRACK_AXIS_R(kTrack, 1, 0, 1, 400, 401, 402, 0, bad, 0); }},
        {"multi, value form, finish",
         [&] { TILL_MULTI_AXIS_TRACK_AXIS_C(kTrack, 1, followers, 1, leaders, ratio, trackOffset, offset, lo, hi, 0, 0, bad); }},
        {"multi, register form, stop",
         [&] { TILL_MULTI_AXIS_TRACK_AXIS_R(kTrack, 1, followers, 1, leaders, regs, regs, regs, regs, regs, ids[0], bad, 0); }},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(RaisesReport(c.call)) << c.what;
        EXPECT_NE(LastReport().find(u"无效的同步锁对象 ."), std::u16string::npos) << c.what;
        EXPECT_EQ(buffered(), held) << c.what << ": appended";
    }
    EXPECT_EQ(Controller_WHILE(kTrack), 0) << "a block was left open";
    Controller_BREAK(0);
    Controller_END_WHILE(0);
}

// What the programs contain, on the scripted controller double (which runs
// nothing): the single-axis loop has a caught-up test only with an object,
// the multi-axis loop always has one and sets an object only when given.
class TrackProgramTexts : public ScriptedTest {
protected:
    void SetUp() override {
        ScriptedTest::SetUp();
        ForgetControllerForTest();
        CLockImpUse scope(u"TrackProgramTexts");
        g_pZRExtendEngine.load()->ChangeForTest([](auto& c, auto&) { c.nScanThread = c.cProp.nThreadCount - 1; });
    }
    void TearDown() override {
        ZR_Controler_Extend::Stop_Buffer_Sync();
        ForgetControllerForTest();
        ScriptedTest::TearDown();
    }
    static int Count(const std::vector<std::string>& lines, const std::string& head) {
        int n = 0;
        for (const std::string& l : lines) n += l.rfind(head, 0) == 0 ? 1 : 0;
        return n;
    }
    // Instructions that compare against the caught-up tolerance.
    static int Tolerance(const std::vector<std::string>& lines) {
        int n = 0;
        for (const std::string& l : lines) n += l.find(",1e-05)") != std::string::npos ? 1 : 0;
        return n;
    }
    static constexpr int t = 3;
};

TEST_F(TrackProgramTexts, TheCaughtUpTestIsEmittedAsEachLoopDefinesIt) {
    int ids[1] = {0};
    ASSERT_EQ(SyncObject_Create(ids, 1), 1);
    ctl.TakeLines(t);
    // Single axis: the tolerance compares (twice) and the set
    // (BIT_OR_UINT48) only with an object.
    TILL_AXIS_TRACK_AXIS_C(t, 1, 0, 0.5, 0, 4, 8, 0, 0, 0);
    const std::vector<std::string> none = ctl.TakeLines(t);
    EXPECT_EQ(Tolerance(none), 0);
    EXPECT_EQ(Count(none, "BIT_OR_UINT48(3,"), 0);
    EXPECT_EQ(Count(none, "TGO_WITH_TARGET_VEL_CONTROL(3,1,"), 1);
    EXPECT_EQ(none.back(), "STOP_T(3,1)");
    TILL_AXIS_TRACK_AXIS_C(t, 1, 0, 0.5, 0, 4, 8, ids[0], 0, 0);
    const std::vector<std::string> with = ctl.TakeLines(t);
    EXPECT_EQ(Tolerance(with), 2);
    EXPECT_EQ(Count(with, "BIT_OR_UINT48(3,"), 1);

    // Multi-axis: the test (its compares against the tolerance) either way.
    int followers[] = {1}, leaders[] = {0};
    double ratio[] = {1}, trackOffset[] = {0}, offset[] = {0}, lo[] = {4}, hi[] = {8};
    TILL_MULTI_AXIS_TRACK_AXIS_C(t, 1, followers, 1, leaders, ratio, trackOffset, offset, lo, hi, 0, 0, 0);
    const std::vector<std::string> multi = ctl.TakeLines(t);
    EXPECT_EQ(Tolerance(multi), 2);
    EXPECT_EQ(Count(multi, "BIT_OR_UINT48(3,"), 0);
    TILL_MULTI_AXIS_TRACK_AXIS_C(t, 1, followers, 1, leaders, ratio, trackOffset, offset, lo, hi, ids[0], 0, 0);
    EXPECT_EQ(Count(ctl.TakeLines(t), "BIT_OR_UINT48(3,"), 1);
}

// Thirty leader entries (one axis, weights summing to 1) make a loop body
// longer than the threads' usual back-jump window: the loop still runs
// pass after pass, and tracks.
TEST_F(TrackExports, ALongLoopBodyStillJumpsBack) {
    constexpr int kLeaders = 30;
    const std::vector<int> stop = Create(1);
    int followers[] = {1};
    std::vector<int> leaders(kLeaders, 0);
    std::vector<double> ratio(kLeaders, 1.0 / kLeaders), trackOffset(kLeaders, 0);
    double offset[] = {0}, lo[] = {-1e20}, hi[] = {1e20};
    EXPECT_EQ(TILL_MULTI_AXIS_TRACK_AXIS_C(kTrack, 1, followers, kLeaders, leaders.data(), ratio.data(),
                                           trackOffset.data(), offset, lo, hi, 0, stop[0], 0),
              1);
    StartLeaders({{0, kLeaderVel}});
    ASSERT_TRUE(Step(20));
    std::u16string error;
    EXPECT_FALSE(ControllerError(&error)) << [&] { std::string a; for (char16_t ch : error) a += ch < 128 ? char(ch) : '?'; return a; }();
    EXPECT_FALSE(Idle(kTrack));
    const std::vector<double> now = Output();
    EXPECT_NEAR(now[1], now[0], 1e-6) << "the follower tracks the leader";
    ASSERT_EQ(Signal(stop), 1);
    ASSERT_TRUE(WaitIdle(kTrack, 20));
}

}  // namespace
}  // namespace zrplus
