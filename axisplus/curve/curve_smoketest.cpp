// The smoke test of the curve editor for manual runs: four axes, two outputs
// and three inputs of controller 0 set up through the flat interfaces, then
// one closed curve on curve 0 that a sync object holds until it is queued.
#include <chrono>
#include <thread>

#include "axisplus/curve/curve_work.h"
#include "axisplus/engine/precise_work.h"
#include "axisplus/engine/sync_work.h"
#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curve_invjog.h"
#include "axisplus/program/axislinkport.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

void Pause100ms() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

}  // namespace

void CCurve_Edit::Test1() {
    namespace X = ZR_Extend_Work;
    CAxisLinkPort& port = AxisLinkPort();
    // Thread 0 runs the trajectory, thread 1 the triggers.
    for (int k = 0; k < 4; ++k) port.SET_AXIS_MAP(0, 1, k, k);
    port.SET_IOOUT_MAP(0, 1, 6, 15, 2);
    port.SET_IOOUT_MAP(0, 1, 6, 1, 1);
    X::DigitOut_PreciousTrig_Init(1, 6, 0, 100, 101, 102, 0.0, 0);
    X::DigitOut_PreciousTrig_Init(1, 6, 3, 100, 103, 104, 0.0, 4);
    for (int k = 0; k < 3; ++k) port.SET_IOIN_MAP(0, 1, 6, k, 0, k);
    for (int k = 0; k < 4; ++k) port.SET_AXIS_SCALE(0, k, 65536000.0);
    port.WaitForAllInsFinish(0);
    Pause100ms();
    Pause100ms();

    for (int k = 0; k < 3; ++k) {
        port.SET_MAX_VEL(0, k, 50.0);
        port.SET_MAX_ACC(0, k, 500.0);
        port.SET_MAX_JERK(0, k, 1000.0);
    }
    port.WaitForAllInsFinish(0);
    Pause100ms();

    const int ids[3] = {0, 1, 2};
    const double vel[3] = {1000, 1000, 1000}, acc[3] = {5000, 5000, 5000}, jerk[3] = {300000, 300000, 3000000};
    const int comb[3] = {1, 1, 0};
    X::Set_Curve_Param(0, 0.0, 3, ids, vel, acc, jerk, comb);

    CCurveJogServices& services = CurveJogServices();
    int nSync = 0;
    MY_ASSERT(services.SyncObject_Create(nSync) == 1);
    services.SYNC_OBJECT_WAIT(0, nSync, -1, -1);

    // The values of a point belong to axes 2, 1 and 0.
    const int axes[3] = {2, 1, 0};
    const double points[4][3] = {{110, 100, 1}, {100, 90, 0}, {90, 100, 1}, {110, 100, 1}};
    int index = -1;
    X::Append_Line_Pos(0, 3, axes, points[0], 100.0, 50.0, 123, index);
    for (int i = 1; i < 4; ++i) X::Append_FreeCurve_Pos(0, 3, axes, points[i], 100.0, 50.0, 123, index);

    X::Exec_Curve(0, 0, 1, 1);
    services.SyncObject_SetSignal(nSync);
    port.WaitForAllInsFinish(0);
    Pause100ms();
}
