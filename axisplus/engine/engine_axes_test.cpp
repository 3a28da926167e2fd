// Axis services of the engine on the scripted controller: binding, limits,
// delay and trim records with the regenerations they ask for, the release of
// gated extended moves and the homing search program.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "axisplus/engine/engine_loopcount_testhelper.h"
#include "platform/win/msgbox.h"

using Lines = std::vector<std::string>;
using zrplus::Reports;

namespace {

// The value a positive-side limit holds while it is off; the negative side holds its negation.
constexpr double kInf = std::numeric_limits<double>::infinity();

class EngineAxes : public zrplus::LoopCountingTest {
protected:
    // Returns a copy of the record, so it has to be fetched again to see a later change.
    Engine::tAxis_Prop Axis(int a) { return engine->ConfigForTest().gcAxis[a]; }
};

// Turns a vector into the engine's array type, so that the trim lists can be written in place.
CMyArray<double> Arr(const std::vector<double>& v) {
    CMyArray<double> a;
    for (double x : v) a.Add(x);
    return a;
}

std::vector<int> Vec(const CMyArray<int>& a) { return std::vector<int>(a.GetData(), a.GetData() + a.GetSize()); }

}  // namespace

// Each row: the call, its result, and the regenerations it asked for.
TEST_F(EngineAxes, SettersChangeTheRecordAndAskForARegenerationOnlyWhenSomethingChanged) {
    // This engine's loop requests are counted: each one leaves its bWait value in the list
    // TakeWaits empties.
    Engine& e = MakeCounting();
    struct Row {
        const char* what;
        std::function<int()> call;
        int result;
        std::vector<int> waits;
    };
    // The rows share one engine and build on each other, so their order matters: "same" rows
    // repeat the call before them. An empty list means no regeneration, {0} means one that is not
    // waited for.
    const std::vector<Row> rows = {
        {"limit pos off at default", [&] { return e.Set_Axis_Limit_Pos(1, 1, 1, 0, 5.0); }, 1, {}},
        {"slave neg limit off at default", [&] { return e.Set_Axis_Limit_Pos(1, 0, 0, 0, 5.0); }, 1, {}},
        {"master pos limit set", [&] { return e.Set_Axis_Limit_Pos(1, 1, 1, 1, 50.0); }, 1, {0}},
        {"master pos limit same", [&] { return e.Set_Axis_Limit_Pos(1, 1, 1, 1, 50.0); }, 1, {}},
        {"slave limit with side 7 is negative", [&] { return e.Set_Axis_Limit_Pos(1, 2, 7, 1, -3.0); }, 1, {0}},
        {"NaN limit always changes", [&] { return e.Set_Axis_Limit_Pos(1, 0, 1, 1, NAN); }, 1, {0}},
        {"NaN limit again", [&] { return e.Set_Axis_Limit_Pos(1, 0, 1, 1, NAN); }, 1, {0}},
        {"sensor added", [&] { return e.Set_Axis_Limit_Sensor(1, 40, 0, 1, 1); }, 1, {0}},
        {"sensor same again", [&] { return e.Set_Axis_Limit_Sensor(1, 40, 0, 1, 1); }, 1, {}},
        {"sensor inverted overwrites", [&] { return e.Set_Axis_Limit_Sensor(1, 40, 1, 1, 1); }, 1, {0}},
        {"sensor on negative side", [&] { return e.Set_Axis_Limit_Sensor(1, 41, 0, 0, 1); }, 1, {0}},
        {"sensor remove missing", [&] { return e.Set_Axis_Limit_Sensor(1, 99, 0, 1, 0); }, 1, {}},
        {"stop input added", [&] { return e.Set_Axis_Stop_Trig(1, 7, 1, 1); }, 1, {0}},
        {"stop input added twice", [&] { return e.Set_Axis_Stop_Trig(1, 7, 0, 1); }, 0, {}},
        {"stop input remove missing", [&] { return e.Set_Axis_Stop_Trig(1, 8, 0, 0); }, 0, {}},
        {"delay 0 on new axis", [&] { return e.Set_Axis_Delay(2, 0.0); }, 1, {}},
        {"delay 0.01 takes a slot", [&] { return e.Set_Axis_Delay(2, 0.01); }, 1, {0}},
        {"delay on a second axis", [&] { return e.Set_Axis_Delay(3, 0.5); }, 1, {0}},
        {"delay back to 0 keeps the slot", [&] { return e.Set_Axis_Delay(2, 0.0); }, 1, {0}},
        {"delay again, same slot", [&] { return e.Set_Axis_Delay(2, 0.2); }, 1, {0}},
        {"bind", [&] { return e.Set_Axis_Bind(4, 0, 1, 1); }, 1, {0}},
        {"unbind", [&] { return e.Set_Axis_Bind(4, 3, 0, 0); }, 1, {0}},
        {"sensor clear of an empty axis", [&] { return e.Set_Axis_Limit_Sensor_Clear(5); }, 1, {0}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.call(), r.result) << r.what;
        // Taking the list after each row also empties it, so a request cannot be counted for the
        // next row.
        EXPECT_EQ(TakeWaits(), r.waits) << r.what;
    }
    const auto a1 = Axis(1);
    EXPECT_EQ(a1.fMasterPosLimit, 50.0);
    EXPECT_EQ(a1.fMasterNegLimit, -kInf);
    // Set by the row with bMaster 2 and side 7: neither is 1, so the call reached the negative
    // limit of the slave.
    EXPECT_EQ(a1.fSlaveNegLimit, -3.0);
    EXPECT_TRUE(std::isnan(a1.fSlavePosLimit));
    // One entry after three adds of input 40: the identical one was dropped and the inverted one
    // replaced the first.
    ASSERT_EQ(a1.gcPosLimit.GetSize(), 1);
    EXPECT_EQ(a1.gcPosLimit[0].nInput, 40);
    EXPECT_EQ(a1.gcPosLimit[0].bInverted, 1);
    ASSERT_EQ(a1.gcNegLimit.GetSize(), 1);
    ASSERT_EQ(a1.gcStopInput.GetSize(), 1);
    EXPECT_EQ(a1.gcStopInput[0].bInverted, 1);  // the repeated add changed nothing
    // Axis 2 drew number 0 at its first positive delay and still has it after going back to 0 and
    // up to 0.2.
    EXPECT_EQ(Axis(2).nDelayResource, 0);
    EXPECT_EQ(Axis(2).fDelaySec, 0.2);
    EXPECT_EQ(Axis(3).nDelayResource, 1);
    // Two axes have had a positive delay, so two numbers are gone; the later changes on axis 2
    // drew none.
    EXPECT_EQ(e.RuntimeForTest().nNextDelayResource, 2);
    EXPECT_EQ(Axis(4).nFollowMaster, -1);
    EXPECT_EQ(Axis(4).bFeedbackToMaster, 1);  // unbinding leaves the feedback master

    EXPECT_EQ(e.Set_Axis_Limit_Sensor(1, 40, 1, 1, 0), 1);  // removed
    EXPECT_EQ(e.Set_Axis_Stop_Trig(1, 7, 0, 0), 1);
    // Only the negative-side input 41 is left for this call to clear, as the two calls above
    // removed the others.
    EXPECT_EQ(e.Set_Axis_Limit_Sensor_Clear(1), 1);
    EXPECT_EQ(TakeWaits(), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(Axis(1).gcPosLimit.GetSize() + Axis(1).gcNegLimit.GetSize() + Axis(1).gcStopInput.GetSize(), 0);

    // From here the counted request answers 0, and the binding must hand that on.
    loopResult = 0;  // the regeneration's result is the setter's
    EXPECT_EQ(e.Set_Axis_Bind(6, 2, 0, 1), 0);
}

// Goes through the three ways to refuse: a flag or value check in the setter, the axis check while
// the records are looked up, and the message box for a negative delay.
TEST_F(EngineAxes, RefusedArgumentsChangeNothing) {
    Engine& e = MakeCounting();
    const auto before = Axis(1);
    EXPECT_TRUE(Reports([&] { e.Set_Axis_Limit_Sensor(1, 40, 2, 1, 1); }));
    EXPECT_TRUE(Reports([&] { e.Set_Axis_Limit_Sensor(1, 40, 0, -1, 1); }));
    EXPECT_TRUE(Reports([&] { e.Set_Axis_Limit_Sensor(1, 40, 0, 1, 3); }));
    EXPECT_TRUE(Reports([&] { e.Set_Axis_Bind(1, 32, 0, 1); }));  // 32 axes: no axis 32
    // An unbound axis stores -1 as its master, but binding to -1 is refused.
    EXPECT_TRUE(Reports([&] { e.Set_Axis_Bind(1, -1, 0, 1); }));
    // NaN is not below 0, so it gets past the message box and is reported by the assertion
    // instead.
    EXPECT_TRUE(Reports([&] { e.Set_Axis_Delay(1, NAN); }));
    // A negative axis number must be refused by each of the six setters, with otherwise valid
    // arguments so that nothing else can be the cause.
    for (auto& call : std::vector<std::function<void()>>{
             [&] { e.Set_Axis_Bind(-1, 0, 0, 1); }, [&] { e.Set_Axis_Limit_Sensor(-2, 1, 0, 1, 1); },
             [&] { e.Set_Axis_Limit_Pos(-1, 1, 1, 1, 2.0); }, [&] { e.Set_Axis_Stop_Trig(-1, 1, 0, 1); },
             [&] { e.Set_Axis_Delay(-1, 1.0); }, [&] { e.Set_Axis_Limit_Sensor_Clear(-1); }})
        EXPECT_TRUE(Reports(call));
    EXPECT_TRUE(TakeWaits().empty());
    // Still the 32 records of the controller's axes: no refused call added one.
    EXPECT_EQ(e.ConfigForTest().gcAxis.GetSize(), 32);
    EXPECT_EQ(Axis(1).gcPosLimit.GetSize(), before.gcPosLimit.GetSize());
    EXPECT_EQ(Axis(1).nFollowMaster, -1);

    // Captures the box as text for the comparison below; boxes captured earlier are dropped first,
    // so exactly one is expected.
    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
    EXPECT_EQ(e.Set_Axis_Delay(1, -0.5), 0);
    const auto boxes = TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"fDelay_s 应该不小于 0");
    EXPECT_EQ(Axis(1).fDelaySec, 0.0);
    // The refused delay drew no resource number.
    EXPECT_EQ(Axis(1).nDelayResource, -1);
    EXPECT_TRUE(TakeWaits().empty());
}

// An axis number far past any controller would grow the records by billions
// (INT_MAX: the growth loop's counter overflows): refused with the report.
TEST_F(EngineAxes, AHugeAxisNumberIsRefusedWithoutGrowingTheRecords) {
    Engine& e = MakeCounting();
    const int size = e.ConfigForTest().gcAxis.GetSize();
    // The largest int and 2 to the power of 30 both lie past the records' limit, and each setter
    // that grows the records is tried with both.
    for (int axis : {std::numeric_limits<int>::max(), 1 << 30})
        for (auto& call : std::vector<std::function<void()>>{
                 [&] { e.Set_Axis_Bind(axis, 0, 0, 1); }, [&] { e.Set_Axis_Limit_Sensor(axis, 1, 0, 1, 1); },
                 [&] { e.Set_Axis_Limit_Pos(axis, 1, 1, 1, 2.0); }, [&] { e.Set_Axis_Stop_Trig(axis, 1, 0, 1); },
                 [&] { e.Set_Axis_Delay(axis, 1.0); }, [&] { e.Set_Axis_Limit_Sensor_Clear(axis); }})
            EXPECT_TRUE(Reports(call)) << axis;
    EXPECT_TRUE(TakeWaits().empty());
    EXPECT_EQ(e.ConfigForTest().gcAxis.GetSize(), size);
    // The setters are bound by the records' limit, not by the controller's axis count: records 32
    // to 40 are added, which makes 41.
    EXPECT_EQ(e.Set_Axis_Delay(40, 1.0), 1);  // past the controller's 32 axes: still grown to
    EXPECT_EQ(e.ConfigForTest().gcAxis.GetSize(), 41);
}

TEST_F(EngineAxes, BindingGrowsTheRecordsAndIsReadBackInAxisOrder) {
    Engine& e = Make();
    // A fresh engine without records: an engine whose property query failed.
    e.ChangeForTest([](auto& c, auto& rt) {
        c.gcAxis.SetArraySize(0);
        // Only axes 0 to 2 have a runtime state. Axes bound further up will have a record without
        // one, which is checked at the end.
        rt.gcAxisState.SetArraySize(3);
    });
    // Starting at 5 shows that both outputs are written even when the call returns 0.
    int master = 5, state = 5;
    EXPECT_EQ(e.Get_Axis_Bind_State(2, master, state), 0);  // no record
    EXPECT_EQ(master, -1);
    EXPECT_EQ(state, 0);

    // Binding axis 7 on empty records has to create 0 to 6 as well, with their own numbers and
    // default values.
    EXPECT_EQ(e.Set_Axis_Bind(7, 1, 1, 1), 1);
    const auto cfg = e.ConfigForTest();
    ASSERT_EQ(cfg.gcAxis.GetSize(), 8);
    for (int a = 0; a < 7; ++a) {
        EXPECT_EQ(cfg.gcAxis[a].nAxis, a);
        EXPECT_EQ(cfg.gcAxis[a].nFollowMaster, -1);
        EXPECT_EQ(cfg.gcAxis[a].fSlavePosLimit, kInf);
        EXPECT_EQ(cfg.gcAxis[a].nDelayResource, -1);
    }
    EXPECT_EQ(cfg.gcAxis[7].nFollowMaster, 1);
    EXPECT_EQ(e.Set_Axis_Bind(2, 1, 0, 1), 1);
    EXPECT_EQ(e.Set_Axis_Bind(5, 1, 0, 1), 1);
    EXPECT_EQ(e.Set_Axis_Bind(6, 0, 0, 1), 1);
    CMyArray<int> slaves;
    // A leftover element shows that the list is replaced, not appended to.
    slaves.Add(99);
    EXPECT_EQ(e.Get_Axis_Slave_Bind_State(1, slaves), 1);
    // Bound in the order 7, 2, 5 but listed ascending. Axis 6 follows master 0 and is left out.
    EXPECT_EQ(Vec(slaves), (std::vector<int>{2, 5, 7}));
    EXPECT_EQ(e.Get_Axis_Slave_Bind_State(9, slaves), 1);
    EXPECT_TRUE(Vec(slaves).empty());

    // Sets the started flag by hand, so that the state read back can only come from the runtime
    // side.
    e.ChangeForTest([](auto&, auto& rt) { rt.gcAxisState[2].bBindStarted = 1; });
    EXPECT_EQ(e.Get_Axis_Bind_State(2, master, state), 1);
    EXPECT_EQ(master, 1);
    EXPECT_EQ(state, 1);
    // Axis 5 lies past the three runtime states: the call returns 0, yet the master from the
    // record is filled in.
    EXPECT_EQ(e.Get_Axis_Bind_State(5, master, state), 0);  // a record, but no mirror
    EXPECT_EQ(master, 1);
    EXPECT_EQ(state, 0);
}

TEST_F(EngineAxes, TheTrimIsFittedStoredAndWaitedFor) {
    Engine& e = MakeCounting();
    std::vector<double> x, y, out;
    // A grid of 6 by 4 gives 24 points. The output is the input plus a term in i and one in i
    // times j, a low-order polynomial, so the fit can match it almost exactly.
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 4; ++j) {
            x.push_back(10.0 * i);
            y.push_back(5.0 * j);
            out.push_back(10.0 * i + 0.01 * i - 0.002 * i * j);
        }
    const double fit = e.Set_Axis_Trim(0, Arr(x), 1, Arr(y), 2, Arr(out), 1);
    EXPECT_LT(fit, 1e-6);
    // A trim asks for the regeneration with waiting (1), unlike the other setters.
    EXPECT_EQ(TakeWaits(), (std::vector<int>{1}));
    const auto trim = Axis(2).cTrim;
    EXPECT_EQ(trim.nInputAxis, 0);
    EXPECT_EQ(trim.nCoupledAxis, 1);
    EXPECT_EQ(trim.nOutputAxis, 2);
    EXPECT_EQ(trim.gfInputPos.GetSize(), 24);
    EXPECT_EQ(trim.gfCoef.GetSize(), 15);
    EXPECT_EQ(trim.nInputOrder, 4);

    // Not applied: fitted, nothing stored, no regeneration.
    e.Set_Axis_Trim(0, Arr(x), 1, Arr(y), 3, Arr(out), 0);
    // With bApply 0 the same points are fitted for axis 3, but no loop is requested and its record
    // keeps no coefficients.
    EXPECT_TRUE(TakeWaits().empty());
    EXPECT_EQ(Axis(3).cTrim.gfCoef.GetSize(), 0);

    // Empty lists: 0.0 without a fit; applied they reset the trim.
    EXPECT_EQ(e.Set_Axis_Trim(0, {}, 1, {}, 2, {}, 1), 0.0);
    EXPECT_EQ(TakeWaits(), (std::vector<int>{1}));
    EXPECT_EQ(Axis(2).cTrim.gfCoef.GetSize(), 0);
    // The whole record was replaced by a default one, so the input axis is back at -1 too.
    EXPECT_EQ(Axis(2).cTrim.nInputAxis, -1);

    // The lists are compared in length before the fit, each against the input list, so one short
    // list in either place is reported.
    EXPECT_TRUE(Reports([&] { e.Set_Axis_Trim(0, Arr({1, 2}), 1, Arr({1}), 2, Arr({1, 2}), 1); }));
    EXPECT_TRUE(Reports([&] { e.Set_Axis_Trim(0, Arr({1, 2}), 1, Arr({1, 2}), 2, Arr({1}), 1); }));
    EXPECT_TRUE(TakeWaits().empty());
    // The trim's return value is the fit result, so a regeneration that answers 0 must show as a
    // report.
    loopResult = 0;
    EXPECT_TRUE(Reports([&] { e.Set_Axis_Trim(0, {}, 1, {}, 2, {}, 1); }));
}

TEST_F(EngineAxes, ReleaseGoesThroughAWorkerThreadsProgramOrStraightIntoTheScanThread) {
    Engine& e = MakeSynced();
    const auto cfg = e.ConfigForTest();
    // The gate registers are read from the configuration, so the expected lines do not depend on
    // how registers were handed out.
    const std::string g2 = std::to_string(cfg.gcAxis[2].nReg_MoveCounter);
    const std::string g5 = std::to_string(cfg.gcAxis[5].nReg_MoveCounter);
    // Two different numbers, so that a mix-up between the axes would show in the lines.
    e.ChangeForTest([](auto&, auto& rt) {
        rt.gcAxisState[2].nMoveNumber = 30;
        rt.gcAxisState[5].nMoveNumber = 10;
    });
    CMyArray<int> axes;
    axes.Add(2);
    axes.Add(5);
    EXPECT_EQ(e.ReleaseSGO_Extend(3, axes), 1);
    // Thread 3 lies below scan thread 15: the release is emitted into its program, and register
    // 6020 carries each number before it is copied to thread 15.
    EXPECT_EQ(ctl.TakeLines(3), (Lines{"USE_LOCAL_REG(3)", "SET_REG_VAL(3,6020,30)", "SET_REG_VAL_R(3,6020,15," + g2 + ")",
                                       "SET_REG_VAL(3,6020,10)", "SET_REG_VAL_R(3,6020,15," + g5 + ")"}));
    EXPECT_TRUE(ctl.TakeServices().empty());

    EXPECT_EQ(e.ReleaseSGO_Extend(15, axes), 1);
    // On the scan thread itself only USE_LOCAL_REG is emitted; the two gates are written directly,
    // in the order of the list.
    EXPECT_EQ(ctl.TakeLines(15), (Lines{"USE_LOCAL_REG(15)"}));
    EXPECT_EQ(ctl.TakeServices(), (Lines{"WriteControlerRegVal(15," + g2 + "," + g2 + ")",
                                         "WriteControlerRegVal(15," + g5 + "," + g5 + ")"}));
    EXPECT_EQ(ctl.Reg(15, cfg.gcAxis[2].nReg_MoveCounter), 30.0);
    EXPECT_EQ(ctl.Reg(15, cfg.gcAxis[5].nReg_MoveCounter), 10.0);

    axes.Add(32);  // outside the mirror: refused before anything is emitted
    EXPECT_TRUE(Reports([&] { e.ReleaseSGO_Extend(3, axes); }));
    // Axes 2 and 5 come before the bad one and are valid, yet nothing was emitted for them, not
    // even USE_LOCAL_REG.
    EXPECT_TRUE(ctl.Lines(3).empty());
}

// Without buffer sync there is no looping program and so no gated move: the
// release emits its USE_LOCAL_REG and succeeds, and never writes a global
// register (scan thread -1) or an axis without a gate register.
TEST_F(EngineAxes, ReleaseWithoutBufferSyncWritesNoGlobalRegister) {
    Engine& e = Make();
    const int gate = e.ConfigForTest().gcAxis[1].nReg_MoveCounter;
    double v = 77;
    // Puts a mark into the global register with the gate's number, the one a write to thread -1
    // would hit. The record of this write is dropped next, so that the later check sees only the
    // engine's own.
    ctl.WriteControlerRegVal(-1, gate, gate, &v);
    ctl.TakeServices();
    CMyArray<int> axes;
    axes.Add(1);
    EXPECT_EQ(e.ReleaseSGO_Extend(3, axes), 1);
    EXPECT_EQ(ctl.TakeLines(3), (Lines{"USE_LOCAL_REG(3)"}));
    EXPECT_TRUE(ctl.TakeServices().empty());
    EXPECT_EQ(ctl.Reg(-1, gate), 77);

    // A synced engine, an axis record without a gate register (grown past
    // the controller's axes, its mirror added by hand).
    e.ChangeForTest([](auto& c, auto& rt) {
        c.nScanThread = 15;
        // Without a gate register the axis is skipped, which leaves nothing to write, and the call
        // still succeeds.
        c.gcAxis[1].nReg_MoveCounter = -1;
        rt.gcAxisState[1].nMoveNumber = 20;
    });
    EXPECT_EQ(e.ReleaseSGO_Extend(15, axes), 1);
    EXPECT_TRUE(ctl.TakeServices().empty());
}

// A double whose second register write fails.
class CSecondWriteFails : public CScriptedController {
public:
    // The first write goes through to the scripted controller; the second returns 0 and stores
    // nothing.
    int WriteControlerRegVal(int iThreadID, int nStartRegID, int nEndRegID, double* pfRegVals) override {
        if (++m_nWrites == 2) return 0;
        return CScriptedController::WriteControlerRegVal(iThreadID, nStartRegID, nEndRegID, pfRegVals);
    }
    int m_nWrites = 0;
};

TEST_F(EngineAxes, AFailedDirectWriteReturns0AfterTheEarlierAxesWereWritten) {
    Engine& e = MakeSynced();
    const auto cfg = e.ConfigForTest();
    // Axis 0 gets a number of its own, so its gate can be recognised after the failure.
    e.ChangeForTest([](auto&, auto& rt) { rt.gcAxisState[0].nMoveNumber = 40; });
    CSecondWriteFails failing;
    // While this object lives the engine talks to the failing double, so the written register is
    // read from failing and not from ctl.
    CAxisLinkPortScope over(failing);
    CMyArray<int> axes;
    for (int a : {0, 1, 2}) axes.Add(a);
    EXPECT_EQ(e.ReleaseSGO_Extend(15, axes), 0);
    EXPECT_EQ(failing.m_nWrites, 2);  // the third axis is not tried
    // The first gate keeps its number: a failure does not undo the writes before it.
    EXPECT_EQ(failing.Reg(15, cfg.gcAxis[0].nReg_MoveCounter), 40.0);
}

TEST_F(EngineAxes, TheHomingSearchIsTwentyInstructionsWithTheDirectionFlagNegatingTheDistance) {
    Engine& e = MakeSynced();
    for (int dir : {1, 0}) {
        // Velocity 20, input 11, positions 5 and 8, offset 1.5 and slow factor 0.25, so the second
        // pass must set the speed to 20 * 0.25 = 5.
        e.AXIS_SEEKORIGIN(2, 4, 20.0, 11, dir, 5.0, 8.0, 1.5, 0.25);
        // The distance is 5 - 8 = -3 with the direction flag at 1, and 3 with the flag at 0. The
        // other eighteen of the twenty lines do not depend on the sign of the first move, apart
        // from the two moves back, which take the opposite value.
        const std::string d = dir == 1 ? "-3" : "3", nd = dir == 1 ? "3" : "-3";
        EXPECT_EQ(ctl.TakeLines(2),
                  (Lines{"USE_LOCAL_REG(2)", "SET_MAX_VEL(2,4,20)", "SGO(2,4," + d + ")", "TILLIO_NEG(2,11)",
                         "SGO(2,4," + nd + ")", "TILLIO(2,11)", "GET_OUTPUT_POS(2,4,6000)", "ADD_R_C(2,6000,6000,0)",
                         "SGO_R(2,4,6000)", "TILLSTOP(2,4)", "SET_MAX_VEL(2,4,5)", "SGO(2,4," + d + ")",
                         "TILLIO_NEG(2,11)", "SGO(2,4," + nd + ")", "TILLIO(2,11)", "GET_OUTPUT_POS(2,4,6000)",
                         "ADD_R_C(2,6000,6000,1.5)", "SET_MAX_VEL(2,4,20)", "SGO_R(2,4,6000)", "TILLSTOP(2,4)"}))
            << dir;
    }
    // The homing is left entirely to the thread's program; no register is written directly.
    EXPECT_TRUE(ctl.TakeServices().empty());
}
