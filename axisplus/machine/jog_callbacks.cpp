// The callbacks through which a 3-D jog window moves the machine.
//
// The window works in conversion axes (gcConv). A conversion axis follows
// the profile axis ConvProfileAxis gives; that axis jogs on the controller
// thread numbered like its profile index. Outline jogs move virtual axis 8
// on thread 0, and a program on thread 1 makes the real axes follow it.
//
// A jog window (window id 43) needs nothing beyond these four callbacks and
// the process's profile object: it calls GEN_JOG for an outline before it
// jogs along it with Vir_Axis_Jog, and Axis_Jog / Get_Axis_Pos per axis.
#include <atomic>
#include <cmath>

#include "axisplus/machine/mechine_easytrim.h"
#include "axisplus/machine/setup_calls.h"
#include "axisplus/program/axislinkport.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

constexpr int kVirtualAxis = 8;
constexpr int kJogThread = 0;
constexpr int kFollowThread = 1;
constexpr int kVirtualCanID = 3;
constexpr int kVirtualChannel = 0;

// 1 once virtual axis 8 is bound to its CAN id in this process.
std::atomic<int> g_nVirtualAxisMapped{0};

}  // namespace

int CMechine_EasyTrim::ConvProfileAxis(int nConv) const {
    const tConv& c = m_cParam.gcConv[nConv];
    if (c.nProfileAxis >= 0 && c.nProfileAxis < m_cParam.gcAxis.GetSize()) return c.nProfileAxis;
    // The loader keeps the axis by name only.
    return c.strAxis.IsEmpty() ? -1 : Find_Axis_Name(c.strAxis);
}

int CMechine_EasyTrim::Axis_Jog(int nAxis, tJogAction action, int nValue) {
    MY_ASSERT(nAxis >= 0 && nAxis < m_cParam.gcConv.GetSize(),
              u"CMechine_EasyTrim::Axis_Jog: not a conversion axis of the profile");
    MY_ASSERT(action >= kJogPositive && action <= kStop, u"CMechine_EasyTrim::Axis_Jog: not a jog action");
    const int b = ConvProfileAxis(nAxis);
    if (b < 0) return 1;
    const tAxis_Prop& r = m_cParam.gcAxis[b];
    const int axis = r.nMaster_Axis;
    double v = r.fJogVel, d = r.fJogDistance;
    if (nValue == 1) {
        v = std::max(std::min(r.fMaxVel, 20.0 * r.fJogVel), r.fJogVel);
        d = 20.0 * r.fJogDistance;
    }
    AxisLinkPort().SET_MAX_VEL(b, axis, v);
    AxisLinkPort().SET_MAX_ACC(b, axis, r.fAcc);
    CSetupCalls& calls = SetupCalls();
    switch (action) {
        case kJogPositive: calls.JOG_GO(b, axis, d, r.fMaxPos); break;
        case kJogNegative: calls.JOG_GO(b, axis, -d, r.fMinPos); break;
        case kStepPositive: calls.JOG_STEP(b, axis, d, r.fMaxPos); break;
        case kStepNegative: calls.JOG_STEP(b, axis, -d, r.fMinPos); break;
        default: calls.JOG_STOP(b, axis); break;
    }
    return 1;
}

int CMechine_EasyTrim::Get_Axis_Pos(int nAxis, double& fPos, double& fVel) {
    MY_ASSERT(nAxis >= 0 && nAxis < m_cParam.gcConv.GetSize(),
              u"CMechine_EasyTrim::Get_Axis_Pos: not a conversion axis of the profile");
    const int b = ConvProfileAxis(nAxis);
    if (b < 0) return 1;
    double p = 0.0;
    if (SetupCalls().Get_Cur_Axis_Pos(m_cParam.gcAxis[b].nMaster_Axis, &p) != 1) return 0;
    fPos = p;
    // The angle of a rotation, in radians.
    if (m_cParam.gcConv[nAxis].nType == 1) fVel = p * M_PI / 180.0;
    return 1;
}

int CMechine_EasyTrim::GEN_JOG(C_CoordConv_Extend::tJogParam& jog) {
    CMyArray<int> axes;
    for (int i = 0; i < m_cParam.gcConv.GetSize(); ++i) {
        const int b = ConvProfileAxis(i);
        if (b >= 0) {
            axes.Add(m_cParam.gcAxis[b].nMaster_Axis);
        } else {
            const int type = m_cParam.gcConv[i].nType;
            MY_ASSERT(type != 0 && type != 1, u"CMechine_EasyTrim::GEN_JOG: a conversion axis follows no profile axis");
        }
    }
    CAxisLinkPort& c = AxisLinkPort();
    c.ClearInsBuffer(kFollowThread);
    int unmapped = 0;
    if (g_nVirtualAxisMapped.compare_exchange_strong(unmapped, 1)) {
        c.SET_AXIS_MAP(kJogThread, kVirtualCanID, kVirtualChannel, kVirtualAxis);
        c.WaitForAllInsFinish(kJogThread);
    }
    SetupCalls().JogOutline2Controller(kJogThread, kFollowThread, jog, axes, kVirtualAxis, 0);
    return 1;
}

int CMechine_EasyTrim::Vir_Axis_Jog(C_CoordConv_Extend::tJogParam& jog, tJogAction action, int nValue) {
    MY_ASSERT(action >= kJogPositive && action <= kStop, u"CMechine_EasyTrim::Vir_Axis_Jog: not a jog action");
    const double d = nValue == 1 ? 20.0 : 1.0;
    const double v = nValue == 1 ? 200.0 : 10.0;
    const double p0 = jog.fLen_Start, L = jog.fLen_Total;
    CAxisLinkPort& c = AxisLinkPort();
    c.SET_MAX_VEL(kJogThread, kVirtualAxis, v);
    c.SET_MAX_ACC(kJogThread, kVirtualAxis, 1000.0);
    c.SET_MAX_JERK(kJogThread, kVirtualAxis, 10000.0);
    CSetupCalls& calls = SetupCalls();
    switch (action) {
        case kJogPositive: calls.JOG_GO(kJogThread, kVirtualAxis, d, L - p0); break;
        case kJogNegative: calls.JOG_GO(kJogThread, kVirtualAxis, -d, -p0); break;
        case kStepPositive: calls.JOG_STEP(kJogThread, kVirtualAxis, d, L - p0); break;
        case kStepNegative: calls.JOG_STEP(kJogThread, kVirtualAxis, -d, -p0); break;
        default: calls.JOG_STOP(kJogThread, kVirtualAxis); break;
    }
    if (action >= kStepPositive) {
        // Once the virtual axis stands, the following program ends.
        c.TILLSTOP(kJogThread, kVirtualAxis);
        c.TILLTIME(kJogThread, 1);
        c.CLEAR_THREAD_INS(kJogThread, kFollowThread);
    }
    return 1;
}
