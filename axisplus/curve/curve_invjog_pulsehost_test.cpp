// The inverse jog on PulseHost with the simulated machine: three translation
// axes follow the drive axis along the jog outline and the follow loop ends
// by itself once the drive axis stopped.
#include <chrono>
#include <cmath>
#include <thread>

#include "axisplus/api/exports_onpulsehost_testhelper.h"
#include "axisplus/curve/curve_inv_testhelper.h"
#include "axisplus/curve/curve_invjog.h"
#include "axisplus/curve/curve_testhelper.h"
#include "axisplus/program/controller_jmp.h"
#include "testsupport/childprocess.h"

using namespace curve_test;

namespace {

constexpr int kJog = 0;
constexpr int kFollow = 1;
constexpr int kDrive = 5;   // a virtual axis
constexpr int kGate = 300;  // the jog thread's start register
constexpr int kSpare = 2;

// Positions from the machine; the sync object stands in as a gate register
// of the jog thread that the jog thread waits on and the PC sets.
class CMachineJogServices : public CCurveJogServices {
public:
    explicit CMachineJogServices(DEZUvavevUzavurodu& o) : m_o(o) {}
    // Read on a spare thread (the position list leaves out virtual axes).
    int Get_Cur_Axis_Pos(int nAxis, double& fPos) override {
        m_o.USE_LOCAL_REG(kSpare);
        m_o.GET_OUTPUT_POS(kSpare, nAxis, 10);
        if (m_o.WaitForAllInsFinish(kSpare) != 1) return 0;
        return m_o.ReadControlerRegVal(kSpare, 10, 10, &fPos);
    }
    int SyncObject_Create(int& nId) override {
        nId = 1;
        double zero = 0;
        return m_o.WriteControlerRegVal(kJog, kGate, kGate, &zero);
    }
    int SyncObject_IsSignalledUnused(int) override { return 0; }
    int SyncObject_Destroy(int) override { return 1; }
    int SyncObject_SetSignal(int) override {
        double one = 1;
        return m_o.WriteControlerRegVal(kJog, kGate, kGate, &one);
    }
    void SYNC_OBJECT_WAIT(int t, int, int, int) override {
        CAxisLinkPort& port = AxisLinkPort();
        // The wait loop jumps back over what it has run, as the real wait
        // does after raising the thread's back-jump window.
        port.SetBackJmpInsSize(t, 200);
        port.USE_LOCAL_REG(t);
        ZR_Controller_Jmp w;
        w.WHILE(t);
        ZR_Controller_Jmp set;
        set.IF_NOT_EQUAL(t, kGate, 0);
        w.BREAK();
        set.END_IF();
        port.TILLTIME(t, 1);
        w.END_WHILE();
    }

private:
    DEZUvavevUzavurodu& m_o;
};

class InvJogMachine : public zrplus::ExportsOnPulseHost {
protected:
    void SetUp() override {
        scenario = R"({"devices":[{"type":"servo","can_id":1,"axes":5,"kind":2}]})";
        ExportsOnPulseHost::SetUp();
        for (int i = 0; i < 3; ++i) {
            object->SET_AXIS_MAP(0, 1, i, i);
            object->SET_AXIS_SCALE(0, i, 65536);
            object->SET_MAX_VEL(0, i, 100);
            object->SET_MAX_ACC(0, i, 1000);
            object->SET_MAX_JERK(0, i, 10000);
            object->SET_IOOUT_MAP(0, 1, 4, i + 8, i);
            object->SET_OUTPUT_IO(0, i, 1);
        }
        object->SET_VIRTUAL_AXIS_MAP(0, 1, 10, kDrive);
        object->SET_MAX_VEL(0, kDrive, 20);
        object->SET_MAX_ACC(0, kDrive, 200);
        object->SET_MAX_JERK(0, kDrive, 2000);
        ASSERT_TRUE(WaitIdle(0));
        jog.emplace(*object);
        m_jog.emplace(*jog);
        e.m_gcInv_Conv.Add(PlainConv(ChainXYZ()));
        e.m_cUser_Param = Param({0, 1, 2}, {10, 10, 10}, {100, 100, 100}, {1000, 1000, 1000});
    }
    void TearDown() override {
        m_jog.reset();
        jog.reset();
        ExportsOnPulseHost::TearDown();
    }
    std::vector<double> Pos() {
        std::vector<double> p(6, std::nan(""));
        for (int a : {0, 1, 2, kDrive}) EXPECT_EQ(jog->Get_Cur_Axis_Pos(a, p[a]), 1) << a;
        return p;
    }
    // Moves the user axes to p and the drive axis to d first.
    void StartAt(const std::vector<double>& p, double d) {
        for (int i = 0; i < 3; ++i) object->SGO(0, i, p[i]);
        object->SGO(0, kDrive, d);
        for (int i = 0; i < 3; ++i) object->TILLSTOP(0, i);
        object->TILLSTOP(0, kDrive);
        ASSERT_TRUE(WaitIdle(0));
    }
    // Both threads done: the drive axis stopped and the follow loop left.
    void ExpectJogEnded() {
        EXPECT_TRUE(WaitIdle(kJog));
        EXPECT_TRUE(WaitIdle(kFollow));
    }

    CCurve_Edit e;
    std::optional<CMachineJogServices> jog;

private:
    std::optional<CCurveJogServicesScope> m_jog;
};

const double kAlongX[3] = {1, 0, 0};

}  // namespace

TEST_F(InvJogMachine, AStraightStepMovesTheToolByItsDistanceAndTheLoopEnds) {
    StartAt({1, 2, 3}, 4);
    ASSERT_EQ(e.Inv_JogGo(kJog, kFollow, kDrive, const_cast<double*>(kAlongX), nullptr, 10, 100, 1), 1);
    ExpectJogEnded();
    const std::vector<double> p = Pos();
    EXPECT_NEAR(p[kDrive], 14, 1e-3);
    EXPECT_NEAR(p[0], 11, 1e-3);
    EXPECT_NEAR(p[1], 2, 1e-3);
    EXPECT_NEAR(p[2], 3, 1e-3);
}

TEST_F(InvJogMachine, AStepOfZeroLeavesEverythingStillAndTheLoopEnds) {
    StartAt({1, 2, 3}, 4);
    ASSERT_EQ(e.Inv_JogGo(kJog, kFollow, kDrive, const_cast<double*>(kAlongX), nullptr, 0, 100, 1), 1);
    ExpectJogEnded();
    const std::vector<double> p = Pos();
    const double expected[6] = {1, 2, 3, 0, 0, 4};
    for (int a : {0, 1, 2, kDrive}) EXPECT_NEAR(p[a], expected[a], 1e-3) << a;
}

// About the y axis through the origin: the tool point keeps its height and
// its distance from the axis and turns by the drive's travel, whose unit on
// a rotary jog outline is one turn.
TEST_F(InvJogMachine, ARotaryStepTurnsTheToolAboutTheAxis) {
    const double kAboutY[3] = {0, 1, 0};
    const double kCentre[3] = {0, 0, 0};
    StartAt({3, 2, 0}, 0);
    ASSERT_EQ(e.Inv_JogGo(kJog, kFollow, kDrive, const_cast<double*>(kAboutY), const_cast<double*>(kCentre), 0.05,
                          5, 1),
              1);
    ExpectJogEnded();
    const std::vector<double> p = Pos();
    EXPECT_NEAR(p[kDrive], 0.05, 1e-3);
    EXPECT_NEAR(p[1], 2, 1e-3);
    EXPECT_NEAR(std::hypot(p[0], p[2]), 3, 1e-3);
    // Turned by 0.05 turns (either sense about the axis).
    EXPECT_NEAR(std::fabs(std::atan2(p[2], p[0])), 0.05 * 2 * 3.141592653589793, 1e-3) << p[0] << " " << p[2];
}

TEST_F(InvJogMachine, AHeldJogRunsOnUntilStoppedAndTheToolStaysOnTheLine) {
    StartAt({1, 2, 3}, 4);
    ASSERT_EQ(e.Inv_JogGo(kJog, kFollow, kDrive, const_cast<double*>(kAlongX), nullptr, 1, 100, 0), 1);
    // Past the step: the run towards the limit (104) has started.
    ASSERT_TRUE(zrtest::WaitUntil(
        [&] {
            double d = 0;
            return jog->Get_Cur_Axis_Pos(kDrive, d) == 1 && d > 6;
        },
        20000, 1));
    ASSERT_EQ(e.Inv_JogStop(kJog, kFollow, kDrive), 1);
    ExpectJogEnded();
    const std::vector<double> p = Pos();
    EXPECT_GT(p[kDrive], 6);
    EXPECT_LT(p[kDrive], 90);
    EXPECT_NEAR(p[0] - 1, p[kDrive] - 4, 1e-3);
    EXPECT_NEAR(p[1], 2, 1e-3);
    EXPECT_NEAR(p[2], 3, 1e-3);
}
