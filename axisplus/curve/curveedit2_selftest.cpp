// The two self-tests of the second planner: a plane curve and a curve through
// the inverse kinematics, each set up on controller 0 through AxisLink and
// the exported curve interface, run on curve 0 and waited for.
#include <chrono>
#include <cmath>
#include <thread>

#include "axisplus/curve/curve_work.h"
#include "axisplus/engine/precise_work.h"
#include "axisplus/curve/curveedit2.h"
#include "axisplus/program/axislinkport.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

namespace X = ZR_Extend_Work;

constexpr int kCurve = 0;
constexpr int kMotionThread = 0;
constexpr int kTrigThread = 1;

// Axis i mapped one to one with the test's scale.
void MapAxis(CAxisLinkPort& port, int i) {
    port.SET_AXIS_MAP(0, 1, i, i);
    port.SET_AXIS_SCALE(0, i, 65536000.0);
}

// Precise output id i on output i of channel 6 of CAN device 1.
void InitPreciseOutput(int i) { X::DigitOut_PreciousTrig_Init(1, 6, i, 100, 2 * i + 101, 2 * i + 102, 0.0, i); }

// Curve 0 over the given axes, each with the same limits and combined into
// the path velocity.
void SetCurveAxes(int nAxes) {
    int axes[6], comb[6];
    double vel[6], acc[6], jerk[6];
    for (int i = 0; i < nAxes; ++i) {
        axes[i] = i;
        vel[i] = 100.0;
        acc[i] = 10000.0;
        jerk[i] = 100000.0;
        comb[i] = 1;
    }
    X::Curve_Set_Param(kCurve, nAxes, axes, vel, acc, jerk, comb);
}

// The first and the last point as lines, the others as free-curve points.
void AppendPoint(int j, int nLast, int nAxes, const double* pos) {
    int axes[6] = {0, 1, 2, 3, 4, 5};
    int index = -1;
    if (j == 0 || j == nLast) {
        X::Append_Line_Pos(kCurve, nAxes, axes, pos, 100.0, 10.0, 0, index);
    } else {
        X::Append_FreeCurve_Pos(kCurve, nAxes, axes, pos, 100.0, 10.0, 0, index);
    }
}

void Pause100ms() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

}  // namespace

int CCurveEdit_2::Test() {
    CAxisLinkPort& port = AxisLinkPort();
    for (int i = 0; i < 6; ++i) {
        MapAxis(port, i);
        port.SET_MAX_VEL(0, i, 1000.0);
        port.SET_MAX_ACC(0, i, 1000.0);
        port.SET_MAX_JERK(0, i, 1000.0);
        InitPreciseOutput(i);
    }
    SetCurveAxes(3);
    for (int j = 0; j < 20; ++j) {
        // j in radians: the points go round the circle about three times.
        const double point[3] = {10.0 * std::cos(j), 10.0 * std::sin(j), 0.0};
        AppendPoint(j, 19, 3, point);
        X::Curve_Set_Trig_Output_Pulse(kCurve, j, 0.0, 0.1, 0, 1, 0.01);
    }
    X::Curve_Get_LengthPos(kCurve, 19);
    X::Exec_Curve(kCurve, kMotionThread, kTrigThread, 1);
    X::Exec_Curve(kCurve, kMotionThread, kTrigThread, 1);
    port.WaitForAllInsFinish(kMotionThread);
    port.WaitForAllInsFinish(kTrigThread);
    Pause100ms();
    return 1;
}

int CCurveEdit_2::Test_Inv() {
    CAxisLinkPort& port = AxisLinkPort();
    for (int i = 0; i < 6; ++i) {
        MapAxis(port, i);
        InitPreciseOutput(i);
    }
    SetCurveAxes(6);

    // Six user coordinates onto the chain's five physical axes 0 .. 4; axes 3
    // and 4 turn with a ratio of 360. The lists are longer than the chain
    // needs: only their first entries are read.
    int virt[6] = {0, 1, 2, 3, 4, 5};
    int phys[6] = {0, 1, 2, 3, 4, 5};
    double ratio[12], offset[12] = {}, init[12] = {}, mech[12] = {};
    for (double& r : ratio) r = 1.0;
    ratio[3] = ratio[4] = 360.0;
    MY_ASSERT(X::Curve_Set_Inv_Param(kCurve, kTestInvChainId, 6, virt, 5, phys, ratio, offset, init, mech) == 1);
    int order[5] = {4, 3, 0, 1, 2};
    MY_ASSERT(X::Curve_Set_Inv_PhyAxis_ReOrder(kCurve, 5, order) == 1);

    for (int j = 0; j < 10; ++j) {
        // The tool vector turns in the plane; the target point stays at the origin.
        const double pose[6] = {10.0 * std::cos(j / 10.0), 10.0 * std::sin(j / 10.0), 0.0, 0.0, 0.0, 0.0};
        AppendPoint(j, 9, 6, pose);
        if (j >= 2 && j <= 7) X::Curve_Set_Trig_Output_Pulse(kCurve, j, 0.0, 0.0, 0, 1, 0.01);
    }
    X::Exec_Curve(kCurve, kMotionThread, kTrigThread, 1);
    port.WaitForAllInsFinish(kMotionThread);
    Pause100ms();
    return 1;
}
