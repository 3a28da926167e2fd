// The limit, delay, binding and trim sections of the looping program, each
// run as a straight program on an ordinary controller thread of PulseHost on
// the simulated machine: inputs written into the thread's registers, one
// pass of the section, results read back; a section that carries state runs
// again with new inputs. Every pass also checks that the count a section
// returned or booked is what the server took for the thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "axisplus/engine/engine_testhelper.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/testing/programtest_support.h"
#include "testsupport/childprocess.h"

using zrplus::Reports;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

template <class T>
CMyArray<T> List(std::initializer_list<T> values) {
    CMyArray<T> a;
    for (const T& v : values) a.Add(v);
    return a;
}

// Registers base, base + 1 ... of one lane each.
CMyArray<int> Lanes(int base, int n) {
    CMyArray<int> a;
    for (int i = 0; i < n; ++i) a.Add(base + i);
    return a;
}

class LoopSectionsOnPulseHost : public zrplus::EngineOnPulseHostTest {
protected:
    using tAxis_Prop = Engine::tAxis_Prop;
    using tAxis_Trim = Engine::tAxis_Trim;
    static constexpr int t = 2;  // the thread the sections run on

    // One pass: the section emitted behind USE_LOCAL_REG while the thread is
    // held, so the server's buffer shows exactly what the pass appended; the
    // count the section returned plus what it booked must be that number
    // (a section does one or the other). Then the thread runs the pass.
    int Pass(const std::function<int()>& emit) {
        EXPECT_TRUE(WaitIdle(t));  // what the test set up before has run
        const int before = engine->Get_Thread_Ins_AllCount(t);
        EXPECT_EQ(object->PauseControlerThread(t), 1);
        object->USE_LOCAL_REG(t);
        const int returned = emit();
        const int booked = engine->Get_Thread_Ins_AllCount(t) - before;
        EXPECT_TRUE(returned == 0 || booked == 0) << "returned " << returned << " and booked " << booked;
        int buffered = -1, finished = -1;
        EXPECT_EQ(object->GetThreadInsBufferRemainCount(t, buffered, finished), 1);
        EXPECT_EQ(buffered, 1 + returned + booked);
        EXPECT_EQ(object->ResumeControlerThread(t), 1);
        EXPECT_TRUE(WaitIdle(t));
        return returned + booked;
    }
    void Set(int reg, double v) { SetRegs(t, reg, {v}); }
    void Set(const CMyArray<int>& regs, const std::vector<double>& values) {
        for (int i = 0; i < regs.GetSize(); ++i) Set(regs[i], values[i]);
    }
    // The engine's axis records, with their loop registers.
    CMyArray<tAxis_Prop> Axes() { return engine->ConfigForTest().gcAxis; }
    // Maps pin of the default machine's IO module (CAN 10, channel 0; every
    // pin reads 0) as input ioId, negated when bNeg, and waits until the
    // controller reads the level.
    void MapInput(int pin, int bNeg, int ioId) {
        object->SET_IOIN_MAP(t, 10, 0, pin, bNeg, ioId);
        ASSERT_TRUE(WaitIdle(t));
        const bool read = zrtest::WaitUntil(
            [&] {
                int v = -1;
                return object->GetCurIoInput(ioId, v) == 1 && v == bNeg;
            },
            5000, 2);
        ASSERT_TRUE(read) << "input " << ioId;
    }
};

// Two drives of four axes (CAN 1 and 2) and the IO module at CAN 10; axes
// 0 ... 7 are mapped to them, so axis limits and moves run.
class BindingOnPulseHost : public LoopSectionsOnPulseHost {
protected:
    void SetUp() override {
        scenario =
            R"({"devices":[{"type":"servo","can_id":1,"axes":4},{"type":"servo","can_id":2,"axes":4},)"
            R"({"type":"io","can_id":10,"inputs":[0],"outputs":[1]}]})";
        LoopSectionsOnPulseHost::SetUp();
        if (HasFatalFailure()) return;
        // A map sent before the drive answered fails on the controller.
        for (int can : {1, 2, 10})
            ASSERT_TRUE(zrtest::WaitUntil(
                [&] {
                    int exists = 0;
                    return object->CheckDeviceExist(can, exists) == 1 && exists == 1;
                },
                10000, 2))
                << "device " << can;
        for (int a = 0; a < 8; ++a) {
            object->SET_AXIS_MAP(t, 1 + a / 4, a % 4, a);
            object->SET_MAX_VEL(t, a, 1000);
            object->SET_MAX_ACC(t, a, 10000);
            object->SET_MAX_JERK(t, a, 100000);
        }
        ASSERT_TRUE(WaitIdle(t));
    }
};

// ---- soft limits ----

// Each row is one lane of one pass; a second pass starts from the outputs
// of the first, with the same inputs.
TEST_F(LoopSectionsOnPulseHost, SoftLimitsClampInTheDirectionOfMotionAndStatesDescribeThePreviousValue) {
    struct Row {
        const char* what;
        double low, high, prev, in;
        double out;          // first pass
        int lowState, highState;  // first pass: where prev stood
        double out2;         // second pass, prev = out
        int lowState2, highState2;
    };
    const std::vector<Row> rows = {
        {"defaults", -kInf, kInf, 3, 7, 7, 0, 0, 7, 0, 0},
        {"NaN limits", kNaN, kNaN, 3, -7, -7, 0, 0, -7, 0, 0},
        {"rising into the high limit", -kInf, 10, 8, 12, 10, 0, 0, 10, 0, 1},
        {"beyond the high limit, pushed further", -kInf, 10, 12, 13, 12, 0, 1, 12, 0, 1},
        {"beyond the high limit, coming back", -kInf, 10, 12, 11, 11, 0, 1, 11, 0, 1},
        {"falling into the low limit", 0, kInf, 5, -3, 0, 0, 0, 0, 1, 0},
        {"below the low limit, pushed further", 0, kInf, -2, -3, -2, 1, 0, -2, 1, 0},
        {"below the low limit, coming back", 0, kInf, -2, -1, -1, 1, 0, -1, 1, 0},
        {"inside, standing", -5, 5, 1, 1, 1, 0, 0, 1, 0, 0},
    };
    const int n = static_cast<int>(rows.size());
    const CMyArray<int> prev = Lanes(200, n), in = Lanes(220, n), out = Lanes(240, n), lowSt = Lanes(260, n),
                        highSt = Lanes(280, n);
    CMyArray<double> low, high;
    for (const Row& r : rows) {
        low.Add(r.low);
        high.Add(r.high);
    }
    for (int i = 0; i < n; ++i) {
        Set(prev[i], rows[i].prev);
        Set(in[i], rows[i].in);
        Set(lowSt[i], -1);
        Set(highSt[i], -1);
    }
    auto pass = [&] {
        Pass([&] { return engine->UpdateLoop_Soft_Limit_v(t, prev, in, out, low, high, lowSt, highSt); });
    };
    pass();
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(Reg(t, out[i]), rows[i].out) << rows[i].what;
        EXPECT_EQ(Reg(t, lowSt[i]), rows[i].lowState) << rows[i].what;
        EXPECT_EQ(Reg(t, highSt[i]), rows[i].highState) << rows[i].what;
        Set(prev[i], Reg(t, out[i]));
    }
    pass();
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(Reg(t, out[i]), rows[i].out2) << rows[i].what;
        EXPECT_EQ(Reg(t, lowSt[i]), rows[i].lowState2) << rows[i].what;
        EXPECT_EQ(Reg(t, highSt[i]), rows[i].highState2) << rows[i].what;
    }
    // Lists of unequal length are the caller's fault.
    EXPECT_TRUE(Reports([&] { engine->UpdateLoop_Soft_Limit_v(t, prev, in, Lanes(240, 1), low, high, lowSt, highSt); }));
}

// ---- limit switches ----

TEST_F(LoopSectionsOnPulseHost, ActiveSwitchesAreCountedAndHoldTheAxisAgainstThem) {
    MapInput(0, 0, 0);  // reads 0
    MapInput(1, 1, 1);  // reads 1
    MapInput(2, 1, 2);  // reads 1
    CMyArray<tAxis_Prop> axes = Axes();
    auto sw = [](int input, int inverted) {
        Engine::tLimit_Prop p;
        p.nInput = input;
        p.bInverted = inverted;
        return p;
    };
    // Axis 1: two active negative switches (a normally closed one reading 0
    // and a normally open one reading 1), target below: held.
    axes[1].gcNegLimit = List({sw(0, 0), sw(2, 1)});
    // Axis 2: one active positive switch (a normally open one reading 0 does
    // not count), target above: held.
    axes[2].gcPosLimit = List({sw(1, 1), sw(0, 1)});
    // Axis 3: active positive switch, target below: it moves away from it;
    // its negative switch reads 1 normally closed, so it is not active.
    axes[3].gcPosLimit = List({sw(1, 1)});
    axes[3].gcNegLimit = List({sw(1, 0)});
    // Axis 4: no switches.
    const CMyArray<int> list = List({1, 2, 3, 4}), work = Lanes(300, 4);
    const std::vector<double> pos = {10, 10, 10, 10}, target = {5, 15, 5, 7};
    for (int i = 0; i < 4; ++i) {
        Set(axes[list[i]].nReg_Pos, pos[i]);
        Set(axes[list[i]].nReg_DelayedTarget, target[i]);
        Set(work[i], -1);
    }
    Pass([&] { return engine->UpdateLoop_Sensor_Limit_v(t, list, axes, work); });
    const std::vector<double> expectOut = {10, 10, 5, 7};
    const std::vector<int> expectNeg = {2, 0, 0, 0}, expectPos = {0, 1, 1, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Reg(t, work[i]), expectOut[i]) << "axis " << list[i];
        EXPECT_EQ(Reg(t, axes[list[i]].nReg_SensorCntNeg), expectNeg[i]) << "axis " << list[i];
        EXPECT_EQ(Reg(t, axes[list[i]].nReg_SensorCntPos), expectPos[i]) << "axis " << list[i];
    }
    // The target moving off the switch releases the hold of axis 1.
    Set(axes[1].nReg_DelayedTarget, 12);
    Pass([&] { return engine->UpdateLoop_Sensor_Limit_v(t, list, axes, work); });
    EXPECT_EQ(Reg(t, work[0]), 12);
}

// A switch whose input is not mapped would stop the thread at the read (and
// with it the loop); it does not count, and the pass finishes.
TEST_F(LoopSectionsOnPulseHost, AnUnmappedSwitchDoesNotCountAndThePassFinishes) {
    CMyArray<tAxis_Prop> axes = Axes();
    Engine::tLimit_Prop p;
    p.nInput = 7;  // not mapped; it would read as active (normally closed)
    p.bInverted = 0;
    axes[1].gcNegLimit = List({p});
    const CMyArray<int> list = List({1}), work = Lanes(300, 1);
    Set(axes[1].nReg_Pos, 10);
    Set(axes[1].nReg_DelayedTarget, 4);
    Pass([&] { return engine->UpdateLoop_Sensor_Limit_v(t, list, axes, work); });
    EXPECT_EQ(Reg(t, axes[1].nReg_SensorCntNeg), 0);
    EXPECT_EQ(Reg(t, work[0]), 4);
    EXPECT_EQ(NextError(100), u"");
}

// ---- stop inputs ----

// Each lane is one axis moving far away with its own stop inputs: an active
// one stops it within the pass, an inactive or unmapped one lets it run on.
TEST_F(BindingOnPulseHost, AnActiveStopInputStopsItsRunningAxis) {
    MapInput(0, 0, 0);  // reads 0
    MapInput(1, 1, 1);  // reads 1
    auto in = [](int input, int inverted) {
        Engine::tLimit_Prop p;
        p.nInput = input;
        p.bInverted = inverted;
        return p;
    };
    struct Lane {
        const char* what;
        CMyArray<Engine::tLimit_Prop> inputs;
        bool stops;
    };
    const std::vector<Lane> lanes = {
        {"reads 0", List({in(0, 0)}), true},
        {"reads 1", List({in(1, 0)}), false},
        {"inverted, reads 1", List({in(1, 1)}), true},
        {"inverted, reads 0", List({in(0, 1)}), false},
        {"one of two active", List({in(1, 0), in(0, 0)}), true},
        {"not mapped", List({in(7, 0)}), false},
    };
    CMyArray<tAxis_Prop> axes = Axes();
    auto running = [&](int a) {
        int exist = 0, run = 0;
        EXPECT_EQ(object->BeAxisRun(a, exist, run), 1);
        return run == 1;
    };
    for (size_t i = 0; i < lanes.size(); ++i) {
        const int a = static_cast<int>(i) + 1;
        axes[a].gcStopInput = lanes[i].inputs;
        Set(axes[a].nReg_Mapped, 1);
        object->SET_MAX_VEL(0, a, 50);
        object->SGO(0, a, 10000);
    }
    ASSERT_TRUE(WaitIdle(0));
    for (size_t i = 0; i < lanes.size(); ++i)
        ASSERT_TRUE(zrtest::WaitUntil([&] { return running(static_cast<int>(i) + 1); }, 5000, 2)) << lanes[i].what;
    Pass([&] { return engine->UpdateLoop_Axis_Stop_Input_v(t, axes); });
    for (size_t i = 0; i < lanes.size(); ++i) {
        const int a = static_cast<int>(i) + 1;
        if (lanes[i].stops) {
            EXPECT_TRUE(zrtest::WaitUntil([&] { return !running(a); }, 5000, 2)) << lanes[i].what;
            EXPECT_LT(RestingPosition(t, a), 10000) << lanes[i].what;
        } else {
            EXPECT_TRUE(running(a)) << lanes[i].what;
        }
    }
    EXPECT_EQ(NextError(100), u"");
}

// A bound axis with an active stop input is held at its position whichever
// way its target lies; an inactive one lets the target through.
TEST_F(LoopSectionsOnPulseHost, AnActiveStopInputHoldsABoundAxisInEitherDirection) {
    MapInput(0, 0, 0);  // reads 0
    MapInput(1, 1, 1);  // reads 1
    CMyArray<tAxis_Prop> axes = Axes();
    Engine::tLimit_Prop active, idle;
    active.nInput = 0;
    idle.nInput = 1;
    axes[1].gcStopInput = List({active});
    axes[2].gcStopInput = List({active});
    axes[3].gcStopInput = List({idle});
    const CMyArray<int> list = List({1, 2, 3}), work = Lanes(300, 3);
    const std::vector<double> target = {5, 15, 15};
    for (int i = 0; i < 3; ++i) {
        Set(axes[list[i]].nReg_Pos, 10);
        Set(axes[list[i]].nReg_DelayedTarget, target[i]);
        Set(work[i], -1);
    }
    Pass([&] { return engine->UpdateLoop_Sensor_Limit_v(t, list, axes, work); });
    EXPECT_EQ(Reg(t, work[0]), 10);
    EXPECT_EQ(Reg(t, work[1]), 10);
    EXPECT_EQ(Reg(t, work[2]), 15);
}

// ---- position delay ----

TEST_F(LoopSectionsOnPulseHost, DelayTakesWholeCyclesFromTheBufferAndTheRestByInterpolation) {
    const double T = engine->Get_Controller_Time_Sec_Per_Tick();
    ASSERT_GT(T, 0);
    struct Lane {
        const char* what;
        double delay;
        int resource;
        double expected;  // the delayed target after the third pass
    };
    // The targets of the three passes: previous 0, 10, 20; current 10, 20, 30.
    const std::vector<Lane> lanes = {
        {"no delay", 0.0, -1, 30},
        {"1.5 cycles: one cycle of the value half a cycle back", 1.5 * T, 0, 15},
        {"half a cycle with a delay buffer: interpolation only", 0.5 * T, 1, 25},
        {"2.25 cycles: two cycles of the value a quarter cycle back", 2.25 * T, 2, 7.5},
    };
    const int n = static_cast<int>(lanes.size());
    const CMyArray<int> prev = Lanes(200, n), cur = Lanes(220, n), delayed = Lanes(240, n);
    CMyArray<double> delays;
    CMyArray<int> resources;
    for (const Lane& l : lanes) {
        delays.Add(l.delay);
        resources.Add(l.resource);
    }
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < n; ++i) {
            Set(prev[i], 10.0 * k);
            Set(cur[i], 10.0 * (k + 1));
        }
        Pass([&] { return engine->UpdateLoop_Axis_Pos_Delay_v(t, prev, cur, delayed, delays, resources); });
        if (k == 0) {
            EXPECT_EQ(Reg(t, delayed[0]), 10) << "no delay passes the target in the same pass";
        }
    }
    for (int i = 0; i < n; ++i) EXPECT_NEAR(Reg(t, delayed[i]), lanes[i].expected, 1e-9) << lanes[i].what;

    for (double bad : {-1e-6, kNaN}) {
        EXPECT_TRUE(Reports([&] {
            engine->UpdateLoop_Axis_Pos_Delay_v(t, List({200}), List({220}), List({240}), List({bad}), List({0}));
        })) << bad;
    }
}

// A delay written as a decimal that is a whole number of cycles (0.03 s at
// 2 ms, 0.009 s at 1 ms): the rest of a cycle taken with fmod on the binary
// values is almost a whole period there, a delay one cycle too long.
TEST_F(LoopSectionsOnPulseHost, ADecimalDelayOfWholeCyclesIsNotACycleLonger) {
    const double T = engine->Get_Controller_Time_Sec_Per_Tick();
    ASSERT_GT(T, 0);
    double d = 0;
    int cycles = 0;
    for (int k = 2; k <= 60 && cycles == 0; ++k) {
        char text[32];
        std::snprintf(text, sizeof text, "%.6g", k * T);
        const double v = std::strtod(text, nullptr);
        if (v / T == k && std::fmod(v, T) > T / 2) {
            d = v;
            cycles = k;
        }
    }
    ASSERT_GT(cycles, 0) << "no such decimal at a period of " << T << " s";
    const CMyArray<int> prev = Lanes(200, 1), cur = Lanes(220, 1), delayed = Lanes(240, 1);
    for (int k = 0; k <= cycles; ++k) {
        Set(prev[0], 10.0 * k);
        Set(cur[0], 10.0 * (k + 1));
        Pass([&] { return engine->UpdateLoop_Axis_Pos_Delay_v(t, prev, cur, delayed, List({d}), List({0})); });
    }
    // The target of the first pass, exactly the given number of cycles back.
    EXPECT_NEAR(Reg(t, delayed[0]), 10.0, 1e-9) << d << " s, " << cycles << " cycles";
}

// ---- binding ----

TEST_F(BindingOnPulseHost, FollowingStartsOnlyWithTheSlaveMappedAndBothAxesAtRest) {
    CMyArray<tAxis_Prop> axes = Axes();
    // Lane i: slave 2i + 1 follows master 2i.
    struct Lane {
        const char* what;
        double slaveMapped, slaveRun, masterRun;
        bool starts;
    };
    const std::vector<Lane> lanes = {
        {"at rest", 1, 0, 0, true},
        {"master moving", 1, 0, 1, false},
        {"slave moving", 1, 1, 0, false},
        {"slave not mapped", 0, 0, 0, false},
    };
    const int n = static_cast<int>(lanes.size());
    CMyArray<int> list;
    for (int i = 0; i < n; ++i) {
        const int s = 2 * i + 1, m = 2 * i;
        axes[s].nFollowMaster = m;
        list.Add(s);
        Set(axes[s].nReg_Mapped, lanes[i].slaveMapped);
        Set(axes[s].nReg_RunState, lanes[i].slaveRun);
        Set(axes[m].nReg_RunState, lanes[i].masterRun);
        Set(axes[s].nReg_BindStarted, 0);
        Set(axes[s].nReg_BindOffset, -1);
        Set(axes[s].nReg_Pos, 100);
        Set(axes[s].nReg_MasterLimitOut, 30);
        Set(axes[m].nReg_CoordOffset, 5);
        object->SET_MAX_VEL(t, s, 50);
        object->SET_MAX_ACC(t, s, 500);
        object->SET_MAX_JERK(t, s, 5000);
    }
    auto limits = [&](int axis) {
        double v = 0, a = 0, j = 0;
        EXPECT_EQ(object->GetSingleAxisMaxVel(axis, v), 1);
        EXPECT_EQ(object->GetSingleAxisMaxAcc(axis, a), 1);
        EXPECT_EQ(object->GetSingleAxisMaxJerk(axis, j), 1);
        return std::vector<double>{v, a, j};
    };
    auto pass = [&] { Pass([&] { return engine->UpdateLoop_Axis_Bind_Start_v(t, axes, list); }); };

    // An all-stop request holds every start back.
    Set(4, 1);
    pass();
    for (int i = 0; i < n; ++i) EXPECT_EQ(Reg(t, axes[list[i]].nReg_BindStarted), 0) << lanes[i].what;
    EXPECT_EQ(limits(1), (std::vector<double>{50, 500, 5000}));

    Set(4, 0);
    pass();
    for (int i = 0; i < n; ++i) {
        const tAxis_Prop& s = axes[list[i]];
        EXPECT_EQ(Reg(t, s.nReg_BindStarted), lanes[i].starts ? 1 : 0) << lanes[i].what;
        // slave position - master-limit output + master coordinate offset
        EXPECT_EQ(Reg(t, s.nReg_BindOffset), lanes[i].starts ? 75 : -1) << lanes[i].what;
        EXPECT_EQ(limits(list[i]),
                  lanes[i].starts ? (std::vector<double>{1e9, 1e9, 1e9}) : (std::vector<double>{50, 500, 5000}))
            << lanes[i].what;
    }
    // Once started, later passes change nothing.
    Set(axes[1].nReg_Pos, 160);
    object->SET_MAX_VEL(t, 1, 50);
    pass();
    EXPECT_EQ(Reg(t, axes[1].nReg_BindOffset), 75);
    EXPECT_EQ(limits(1)[0], 50);
}

TEST_F(BindingOnPulseHost, AHeldSlaveSendsItsMasterToTheMatchingPositionInTheDirectionOfMotion) {
    CMyArray<tAxis_Prop> axes = Axes();
    struct Lane {
        const char* what;
        int feedback;
        double masterPrev, masterPos;
        double slaveLimitPos;  // positive slave-limit state
        double joint;
        bool moves;
    };
    const std::vector<Lane> lanes = {
        {"moving positive into a positive limit", 1, 0, 5, 1, -1, true},
        {"moving negative with only a positive limit", 1, 5, 0, 1, -1, false},
        {"feedback switched off", 0, 0, 5, 1, -1, false},
        {"master in a joint interpolation", 1, 0, 5, 1, 3, false},
    };
    const int n = static_cast<int>(lanes.size());
    CMyArray<int> list;
    const CMyArray<int> work = Lanes(300, n);
    for (int i = 0; i < n; ++i) {
        const int s = 2 * i + 1, m = 2 * i;
        axes[s].nFollowMaster = m;
        axes[s].bFeedbackToMaster = lanes[i].feedback;
        list.Add(s);
        for (int r : {axes[s].nReg_MasterLimitNeg, axes[s].nReg_MasterLimitPos, axes[s].nReg_SlaveLimitNeg,
                      axes[s].nReg_SensorCntNeg, axes[s].nReg_SensorCntPos})
            Set(r, 0);
        Set(axes[s].nReg_SlaveLimitPos, lanes[i].slaveLimitPos);
        Set(axes[m].nReg_PrevPos, lanes[i].masterPrev);
        Set(axes[m].nReg_Pos, lanes[i].masterPos);
        Set(axes[m].nReg_JointThread, lanes[i].joint);
        Set(axes[m].nReg_CoordOffset, 2);
        Set(axes[s].nReg_BindOffset, 10);
        Set(work[i], 40);
    }
    Pass([&] { return engine->UpdateLoop_Axis_Bind_Feedback_v(t, list, axes, work); });
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(RestingPosition(t, 2 * i), lanes[i].moves ? 40 + 2 - 10 : 0, 1e-6) << lanes[i].what;
}

// ---- trim ----

// Orders m = 2, n = 1 over the range [0, 100] x [0, 50], centre (10, 20),
// scale (0.1, 0.5).
using tTrim = ZR_VovoziVuzodoverExtend_Client_Internal::tAxis_Trim;

tTrim PolynomialTrim() {
    tTrim trim;
    trim.nInputOrder = 2;
    trim.nCoupledOrder = 1;
    trim.gfCoef = List({1.0, -2.0, 3.0, 0.5, 5.0, -6.0});
    trim.gfCentre = List({10.0, 20.0});
    trim.gfScale = List({0.1, 0.5});
    trim.gfMin = List({0.0, 0.0});
    trim.gfMax = List({100.0, 50.0});
    return trim;
}

// The reference: coefficient k of v^a w^b with k = (n - b)(m + 1) + (m - a).
double TrimValue(const tTrim& trim, double x, double y) {
    const int m = trim.nInputOrder, n = trim.nCoupledOrder;
    const double v = (std::clamp(x, trim.gfMin[0], trim.gfMax[0]) - trim.gfCentre[0]) * trim.gfScale[0];
    const double w = (std::clamp(y, trim.gfMin[1], trim.gfMax[1]) - trim.gfCentre[1]) * trim.gfScale[1];
    double sum = 0;
    for (int b = 0; b <= n; ++b)
        for (int a = 0; a <= m; ++a) sum += trim.gfCoef[(n - b) * (m + 1) + (m - a)] * std::pow(v, a) * std::pow(w, b);
    return sum;
}

TEST_F(LoopSectionsOnPulseHost, TheTrimPolynomialIsEvaluatedOnTheClampedNormalisedPositions) {
    const Engine::tAxis_Trim trim = PolynomialTrim();
    constexpr int x = 100, y = 101, out = 102;
    struct Row {
        const char* what;
        double x, y;
    };
    const std::vector<Row> rows = {
        {"inside the range", 40, 24},
        {"inside, negative variables", 3, 11},
        {"beyond the range on both sides", 250, -10},
        {"below the range and above it", -40, 75},
    };
    const int m = 2, n = 1, N = 6;
    const int formula = 1 + N + 4 + 4 * 5 + 4 + (m + 1) + (n + 1) + 3 * N;
    for (const Row& r : rows) {
        Set(x, r.x);
        Set(y, r.y);
        Set(out, 999);
        EXPECT_EQ(Pass([&] {
                      engine->UpdateLoop_Axis_Trim(t, x, y, out, trim);
                      return 0;
                  }),
                  formula)
            << r.what;
        EXPECT_NEAR(Reg(t, out), TrimValue(trim, r.x, r.y), 1e-9) << r.what;
        EXPECT_EQ(Reg(t, x), r.x) << "the position register is only read";
    }
    // Beyond the range the trim keeps its edge value.
    EXPECT_NEAR(TrimValue(trim, 250, -10), TrimValue(trim, 100, 0), 1e-12);

    Engine::tAxis_Trim empty;
    Set(out, 999);
    EXPECT_EQ(Pass([&] {
                  engine->UpdateLoop_Axis_Trim(t, x, y, out, empty);
                  return 0;
              }),
              1);
    EXPECT_EQ(Reg(t, out), 0);

    // Records that do not fit together end the generation.
    Engine::tAxis_Trim shortList = trim, badRange = trim, badInputRange = trim, badCentre = trim;
    shortList.gfCoef.SetArraySize(5);
    badRange.gfMax[1] = -1;
    badInputRange.gfMax[0] = badInputRange.gfMin[0] - 1;
    badCentre.gfCentre.SetArraySize(1);
    for (const Engine::tAxis_Trim* bad : {&shortList, &badRange, &badInputRange, &badCentre}) {
        EXPECT_TRUE(Reports([&] { engine->UpdateLoop_Axis_Trim(t, x, y, out, *bad); }));
    }
    object->ClearInsBuffer(t);
}

// The trim of axis 3 from input axis 1 and coupled axis 2: p = 2 v + 7.
class TrimOnPulseHost : public LoopSectionsOnPulseHost {
protected:
    void SetUp() override {
        LoopSectionsOnPulseHost::SetUp();
        if (HasFatalFailure()) return;
        trim.nInputOrder = 1;
        trim.nCoupledOrder = 0;
        trim.nInputAxis = 1;
        trim.nCoupledAxis = 2;
        trim.gfCoef = List({2.0, 7.0});
        trim.gfCentre = List({0.0, 0.0});
        trim.gfScale = List({1.0, 1.0});
        trim.gfMin = List({-1000.0, -1000.0});
        trim.gfMax = List({1000.0, 1000.0});
        const auto axes = Axes();
        pos = axes[1].nReg_Pos;
        offset = axes[1].nReg_CoordOffset;
        Set(axes[2].nReg_Pos, 0);
        Set(axes[2].nReg_CoordOffset, 0);
    }
    // One pass with the input axis at x and its coordinate offset at off.
    double Out(double x, double off) {
        Set(pos, x);
        Set(offset, off);
        lastCount = Pass([&] {
            engine->UpdateLoop_Axis_Trim2(t, kOut, trim);
            return 0;
        });
        return Reg(t, kOut);
    }
    std::vector<int> Regs() const {
        return {trim.nReg_InputHold, trim.nReg_CoupledHold, trim.nReg_Offset, trim.nReg_Previous};
    }
    static constexpr int kOut = 102;
    int lastCount = -1;  // what the last pass appended
    Engine::tAxis_Trim trim;
    int pos = -1, offset = -1;
};

TEST_F(TrimOnPulseHost, TheOutputStaysContinuousWhenAnInputAxisCoordinatesAreReset) {
    // Registers a retired user left values in: the trim takes them again.
    std::vector<int> stale;
    for (int i = 0; i < 4; ++i) {
        stale.push_back(engine->New_Reg());
        Set(stale.back(), 123.0 + i);
    }
    for (int r : stale) engine->Delete_Reg(r);

    EXPECT_EQ(Out(10, 0), 0) << "the first pass starts from the present value";
    std::vector<int> taken = Regs(), sorted = taken, freed = stale;
    std::sort(sorted.begin(), sorted.end());
    std::sort(freed.begin(), freed.end());
    EXPECT_EQ(sorted, freed) << "the stale registers were reused";
    EXPECT_DOUBLE_EQ(Out(15, 0), 10);   // p(15) - p(10)
    EXPECT_DOUBLE_EQ(Out(115, 100), 10) << "a coordinate reset does not move the output";
    EXPECT_DOUBLE_EQ(Out(120, 100), 20) << "afterwards the polynomial, shifted";
    EXPECT_EQ(Regs(), taken) << "the registers are kept across passes";

    // No coefficients any more: 0, and the registers go back.
    trim.gfCoef.SetArraySize(0);
    EXPECT_EQ(Out(120, 100), 0);
    EXPECT_EQ(lastCount, 1) << "the zero alone";
    EXPECT_EQ(Regs(), (std::vector<int>{-1, -1, -1, -1}));
    const auto slots = engine->ConfigForTest().cProp.gnRegSlots;
    for (int r : taken) EXPECT_EQ(slots[r], 0) << r;
    // Released once only.
    EXPECT_EQ(Out(120, 100), 0);
    EXPECT_EQ(lastCount, 1);
}

TEST_F(TrimOnPulseHost, RegistersTakenOnlyInPartOrABadAxisEndTheGeneration) {
    Engine::tAxis_Trim part = trim;
    part.nReg_Offset = engine->New_Reg();
    EXPECT_TRUE(Reports([&] { engine->UpdateLoop_Axis_Trim2(t, kOut, part); }));
    part.gfCoef.SetArraySize(0);
    part.nReg_InputHold = engine->New_Reg();
    EXPECT_TRUE(Reports([&] { engine->UpdateLoop_Axis_Trim2(t, kOut, part); }));
    Engine::tAxis_Trim badAxis = trim;
    badAxis.nCoupledAxis = engine->ConfigForTest().gcAxis.GetSize();
    EXPECT_TRUE(Reports([&] { engine->UpdateLoop_Axis_Trim2(t, kOut, badAxis); }));
    object->ClearInsBuffer(t);
}

// ---- booking ----

// Every section over one, two and three bound axes: what it returned is
// what the server took (Pass checks it).
TEST_F(LoopSectionsOnPulseHost, EverySectionCountsWhatItAppended) {
    CMyArray<tAxis_Prop> axes = Axes();
    Engine::tLimit_Prop sw;
    sw.nInput = 5;
    for (int i = 1; i <= 7; ++i) {
        axes[i].nFollowMaster = 0;
        axes[i].bFeedbackToMaster = i % 2;
        axes[i].gcNegLimit = List({sw});
        if (i % 2 == 0) axes[i].gcPosLimit = List({sw, sw});
    }
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const CMyArray<int> list = Lanes(2 * n - 1, n), r1 = Lanes(200, n), r2 = Lanes(220, n), r3 = Lanes(240, n),
                            r4 = Lanes(260, n), r5 = Lanes(280, n);
        CMyArray<double> low, high, delays;
        CMyArray<int> res;
        for (int i = 0; i < n; ++i) {
            low.Add(-1);
            high.Add(1);
            delays.Add(i * 0.003);
            res.Add(i - 1);
        }
        EXPECT_GT(Pass([&] { return engine->UpdateLoop_Soft_Limit_v(t, r1, r2, r3, low, high, r4, r5); }), 0);
        EXPECT_GT(Pass([&] { return engine->UpdateLoop_Sensor_Limit_v(t, list, axes, r3); }), 0);
        EXPECT_GT(Pass([&] { return engine->UpdateLoop_Axis_Pos_Delay_v(t, r1, r2, r3, delays, res); }), 0);
        EXPECT_GT(Pass([&] { return engine->UpdateLoop_Axis_Bind_Start_v(t, axes, list); }), 0);
        EXPECT_GT(Pass([&] { return engine->UpdateLoop_Axis_Bind_Feedback_v(t, list, axes, r3); }), 0);
    }
    axes[3].gcStopInput = List({sw, sw});
    EXPECT_GT(Pass([&] { return engine->UpdateLoop_Axis_Stop_Input_v(t, axes); }), 0);
    // No bound axis: nothing at all; no stop input: nothing either.
    const CMyArray<int> none;
    EXPECT_EQ(Pass([&] { return engine->UpdateLoop_Axis_Stop_Input_v(t, Axes()); }), 0);
    EXPECT_EQ(Pass([&] { return engine->UpdateLoop_Sensor_Limit_v(t, none, axes, none); }), 0);
    EXPECT_EQ(Pass([&] { return engine->UpdateLoop_Axis_Bind_Start_v(t, axes, none); }), 0);
}

}  // namespace
