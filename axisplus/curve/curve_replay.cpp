// Replays of trajectory records: a record the planner left behind is loaded
// into an editor, brought up to date (limits of old records, missing speed
// parameters), its inverse kinematics checked against the recorded
// correction poses, its points and triggers written to trace files, and the
// curve planned again or run on the controller while a monitor dialog shows
// its axes.
#include "axisplus/curve/curve_replay.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curveoption.h"
#include "axisplus/engine/axis_work.h"
#include "axisplus/engine/precise_work.h"
#include "axisplus/engine/state_work.h"
#include "axisplus/frame/callscope.h"
#include "axisplus/program/axislinkport.h"
#include "basekit/dialogs/parameteractiveinoutdlg.h"
#include "axisplus/math/mymatx.h"
#include "basekit/persist/csvfile.h"
#include "basekit/persist/sheet.h"
#include "basekit/system/myfilecopy.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"

// ---- the services ----

namespace {

std::atomic<CCurveReplayServices*> g_pInstalledReplayServices{nullptr};

}  // namespace

CCurveReplayServices::~CCurveReplayServices() = default;

int CCurveReplayServices::GetAllControlerMapResource(CMyArray<int>& giAxis, CMyArray<int>& giIoOut) {
    constexpr int kRoom = 10000;
    CMyArray<int> inputs, inChannels, outChannels;
    for (CMyArray<int>* l : {&giAxis, &inputs, &giIoOut, &inChannels, &outChannels}) l->SetArraySize(kRoom);
    int nAxis = kRoom, nIn = kRoom, nOut = kRoom, nInCh = kRoom, nOutCh = kRoom;
    const int r = AxisLinkPort().GetAllControlerMapResource(nAxis, giAxis.GetData(), nIn, inputs.GetData(), nOut,
                                                            giIoOut.GetData(), nInCh, inChannels.GetData(), nOutCh,
                                                            outChannels.GetData());
    auto cut = [](CMyArray<int>& l, int n) { l.SetArraySize(n < 0 ? 0 : (n > kRoom ? kRoom : n)); };
    cut(giAxis, r == 1 ? nAxis : 0);
    cut(giIoOut, r == 1 ? nOut : 0);
    return r == 1 ? 1 : 0;
}

void CCurveReplayServices::Stop_Buffer_Sync() { ZR_Extend_Work::Stop_Buffer_Sync(); }

namespace {
// Set once, when the library loads, before any replay runs.
tCurveReplayTestDevice g_cTestDevice;
}  // namespace

void InstallCurveReplayTestDevice(const tCurveReplayTestDevice& device) { g_cTestDevice = device; }

void CCurveReplayServices::Init_Test_Device(int bOpen, int bSendBuffer) {
    MY_ASSERT(g_cTestDevice.pfnInitTestDevice != nullptr, u"curve replay: no test device installed");
    g_cTestDevice.pfnInitTestDevice(bOpen, bSendBuffer);
}

void CCurveReplayServices::Init_Test_MapAxisEtc(CMyArray<int> giAxis, CMyArray<int> giIoOut) {
    MY_ASSERT(g_cTestDevice.pfnInitTestMapAxisEtc != nullptr, u"curve replay: no test device installed");
    g_cTestDevice.pfnInitTestMapAxisEtc(giAxis, giIoOut);
}

int CCurveReplayServices::DigitOut_PreciousTrig_Init(int nCanID, int nChannel, int iOutIoIndex, int nTimeChannel,
                                                     int nFallChannel, int nRiseChannel, double fSyncTime,
                                                     int nOutIoID) {
    return ZR_Extend_Work::DigitOut_PreciousTrig_Init(nCanID, nChannel, iOutIoIndex, nTimeChannel, nFallChannel,
                                                           nRiseChannel, fSyncTime, nOutIoID);
}

int CCurveReplayServices::Try_Map_Virtual_Axis_2_Buffer(int iThread, int nAxis, double fVel, double fAcc,
                                                        double fJerk) {
    return ZR_Extend_Work::Try_Map_Virtual_Axis_2_Buffer(iThread, nAxis, fVel, fAcc, fJerk);
}

int CCurveReplayServices::Get_Cur_Axis_Pos(int nAxis, double& fPos) {
    return ZR_Extend_Work::Get_Cur_Axis_Pos(nAxis, &fPos);
}

int CCurveReplayServices::Get_Cur_Axis_Vel(int nAxis, double& fVel) {
    return ZR_Extend_Work::Get_Cur_Axis_Vel(nAxis, &fVel);
}

int CCurveReplayServices::Get_Cur_Axis_State(int nAxis, int& nState) {
    return ZR_Extend_Work::Get_Cur_Axis_State(nAxis, &nState);
}

int CCurveReplayServices::Axis_Get_Cur_Interpolation_State(int nAxis, int& nState) {
    return ZR_Extend_Work::Axis_Get_Cur_Interpolation_State(nAxis, &nState);
}

CCurveReplayServices& CurveReplayServices() {
    static CCurveReplayServices library;
    CCurveReplayServices* p = g_pInstalledReplayServices.load();
    return p != nullptr ? *p : library;
}

CCurveReplayServicesScope::CCurveReplayServicesScope(CCurveReplayServices& services)
    : m_pPrevious(g_pInstalledReplayServices.exchange(&services)) {}

CCurveReplayServicesScope::~CCurveReplayServicesScope() { g_pInstalledReplayServices.store(m_pPrevious); }

// ---- the replays ----

namespace {

constexpr double kMinPulse = 0.006;  // shortest output pulse a replay sends, s

// The trace file "z:\temp\<name>" below the drive-Z folder.
CMyStringW TracePath(const CMyStringW& name) {
    CMyStringW z = u"z:\\temp\\";
    z += name;
    return CMyFileCopy::DriveZPath(z);
}

CMyStringW Numbered(const char16_t* stem, int n, const char16_t* ext) {
    CMyStringW s = stem;
    CMyStringW num;
    num.Format(u"%d", n);
    s += num;
    s += ext;
    return s;
}

// The record of the program's own folder whose path sorts last; empty when
// there is none.
CMyStringW Last_Record_In_Program_Folder() {
    CMyArray<CMyStringW> list;
    CMyFileCopy::ListAllPathSeconds(CMyFileCopy::GetCurExecuteFolder(), list, CMyStringW(u"*CCurve_Edit.Exec*"), 0, 0, 0,
                                    0);
    std::vector<std::u16string> files;
    for (int i = 0; i < list.GetSize(); ++i) {
        const std::u16string p(list[i].GetBuffer(), list[i].GetLength());
        if (!p.empty() && p.back() != u'/') files.push_back(p);
    }
    if (files.empty()) return CMyStringW();
    std::sort(files.begin(), files.end());
    return CMyStringW(files.back().c_str());
}

// Limits of records written before the rotary limits were kept in degrees
// and in the physical-axis order; 1 when anything changed.
int Migrate_Limits(CCurve_Edit::C_Conv& c) {
    CMyArray<double>& lo = c.gfPhy_LimitMin;
    CMyArray<double>& hi = c.gfPhy_LimitMax;
    if (lo.GetSize() != 5 || hi.GetSize() != 5) return 0;
    int changed = 0, scaled = 0;
    for (int k = 0; k < 2; ++k) {
        if (hi[k] - lo[k] < 10) {
            hi[k] *= 360;
            lo[k] *= 360;
            scaled = 1;
        }
    }
    if (hi[0] == 100 && lo[0] == -100) {
        hi[0] *= 360;
        lo[0] *= 360;
        scaled = 1;
    }
    if (scaled) {
        if (c.giPhy_Order.GetSize() == 5) {
            MY_ASSERT(c.giPhy_OrderInv.GetSize() > 0);
            lo.ReOrderArray(c.giPhy_OrderInv);
            hi.ReOrderArray(c.giPhy_OrderInv);
        }
        changed = 1;
    }
    const CMyArray<double>& off = c.gfPhy_Offset;
    if (off.GetSize() >= 5) {
        int count = 0;
        for (int k = 2; k <= 3; ++k)
            if (std::fabs(off[k]) > 10 && std::fabs(lo[k] + off[k]) < 1) ++count;
        if (count == 2) {
            for (int k = 2; k <= 4; ++k) {
                hi[k] += off[k];
                lo[k] += off[k];
            }
            changed = 1;
        }
    }
    const int order[5] = {4, 3, 0, 1, 2};
    const double ratio[5] = {360, 360, 1, 1, 1};
    bool isOrder = c.giPhy_Order.GetSize() == 5 && c.gfPhy_Ratio.GetSize() == 5 && c.giPhy_OrderInv.GetSize() == 5;
    for (int k = 0; isOrder && k < 5; ++k) isOrder = c.giPhy_Order[k] == order[k] && c.gfPhy_Ratio[k] == ratio[k];
    if (isOrder) {
        c.gfPhy_Ratio.ReOrderArray(c.giPhy_OrderInv);
        changed = 1;
    }
    return changed;
}

double Dist(const CMyPoint<3>& a, const CMyPoint<3>& b) {
    double s = 0;
    for (int k = 0; k < 3; ++k) s += (a.m_Val[k] - b.m_Val[k]) * (a.m_Val[k] - b.m_Val[k]);
    return std::sqrt(s);
}

// The target correction of the recorded poses applied again, then ten
// random pose pairs: a point carried from pose a to pose b keeps its
// distance from the tool point.
void Check_Crossline(CCurve_Edit& e) {
    CMyArray<CMyArray<double>> poses = e.m_gcInv_Conv[0].gcModify_Target;
    e.Modify_Inv_Target_Crossline(0, poses);
    std::mt19937 rng(5489u);
    std::uniform_real_distribution<double> draw(-100.0, 100.0);
    const int n = e.m_gcInv_Conv[0].gcModify_Target[0].GetSize();
    for (int trial = 0; trial < 10; ++trial) {
        CMyArray<double> a, b;
        for (int i = 0; i < n; ++i) {
            a.Add(draw(rng));
            b.Add(draw(rng));
        }
        CMyPoint<3> p;
        p.m_Val[2] = draw(rng);
        p.m_Val[1] = draw(rng);
        p.m_Val[0] = draw(rng);
        CMyArray<CMyVector<3>> va, vb;
        CMyPoint<3> pa, pb;
        MY_ASSERT(e.Axis2Coord(a, va, pa, 0) == 1);
        const double d1 = Dist(pa, p);
        MY_ASSERT(va.GetSize() > 0);
        CMyVector<3> v = va[0];
        MY_ASSERT(e.TargetTransfer(a, b, p, v) == 1);
        MY_ASSERT(e.Axis2Coord(b, vb, pb, 0) == 1);
        const double d2 = Dist(pb, p);
        if (std::fabs(d1) <= 1) {
            MY_ASSERT(std::fabs(d2 - d1) <= 1e-6);
        } else {
            MY_ASSERT(std::fabs(d2 / d1 - 1) <= 1e-6);
        }
    }
}

// The command file (one row per point, an empty row after each command),
// the point matrices and their count (index 0 only) and the trigger file.
// A file that cannot be written is skipped quietly, and so is everything
// when the trace folder is missing.
void Write_Trace_Files(const CCurve_Edit& e, int nParIndex) {
    // The writers would create a missing folder: without it nothing is written.
    if (CMyFileCopy::FolderExist(TracePath(CMyStringW(u""))) != 1) return;
    CSheet sheet;
    int r = 0;
    for (int c = 0; c < e.m_gcCmd.GetSize(); ++c) {
        const CCurve_Edit::C_Cmd& cmd = e.m_gcCmd[c];
        for (int k = 0; k < cmd.gcCmd_Pos.GetSize(); ++k, ++r)
            for (int j = 0; j < cmd.gcCmd_Pos[k].GetSize(); ++j) sheet(r, j) = CMyStringW(cmd.gcCmd_Pos[k][j]);
        ++r;
    }
    // Empty rows at the end still count: the last command's empty row.
    if (r > 0) sheet(r - 1, 0);
    const int saved = C_CSV_File::Sheet2File(TracePath(Numbered(u"cmd", nParIndex, u".csv")).GetBuffer(), sheet);
    if (saved == 1 && nParIndex == 0) {
        int written = 0;
        for (int c = 0; c < e.m_gcCmd.GetSize(); ++c) {
            const CCurve_Edit::C_Cmd& cmd = e.m_gcCmd[c];
            std::vector<double> data;
            for (int k = 0; k < cmd.gcCmd_Pos.GetSize(); ++k)
                for (int j = 0; j < cmd.gcCmd_Pos[k].GetSize(); ++j) data.push_back(cmd.gcCmd_Pos[k][j]);
            const int dims[2] = {cmd.giAxis.GetSize(), cmd.gcCmd_Pos.GetSize()};
            if (static_cast<int>(data.size()) != dims[0] * dims[1]) break;  // a point of another axis count
            if (CMyMatx::Save2MatlabFile(data.data(), dims, 2, TracePath(Numbered(u"Curve", c + 1, u"")).GetBuffer()) !=
                1)
                break;
            ++written;
        }
        const double count = written;
        const int one[2] = {1, 1};
        CMyMatx::Save2MatlabFile(&count, one, 2, TracePath(CMyStringW(u"Curve")).GetBuffer());
    }
    sheet.Clear_Sheet();
    r = 0;
    for (int t = 0; t < e.m_gcTrig.GetSize(); ++t) {
        const CCurve_Edit::CTrig_Info& g = e.m_gcTrig[t];
        if (g.nAttr == 0) continue;
        const double cells[7] = {static_cast<double>(g.nRef_Point), g.fPos_Offset, g.fTime_Offset,
                                 static_cast<double>(g.nAttr), static_cast<double>(g.nTarget),
                                 static_cast<double>(g.nValue), g.fValue};
        for (int j = 0; j < 7; ++j) sheet(r, j) = CMyStringW(cells[j]);
        ++r;
    }
    C_CSV_File::Sheet2File(TracePath(Numbered(u"trig", nParIndex, u".csv")).GetBuffer(), sheet);
}


bool Is_Axis_Trigger(const CCurve_Edit::CTrig_Info& g) {
    return g.nAttr >= CCurve_Edit::CTrig_Info::kAxisMovePos && g.nAttr <= CCurve_Edit::CTrig_Info::kAxisStop;
}

// Axis ids of the axis triggers (kinds 3 to 5), in order of first appearance.
CMyArray<int> Trigger_Axes(const CCurve_Edit& e) {
    CMyArray<int> list;
    for (int t = 0; t < e.m_gcTrig.GetSize(); ++t) {
        const CCurve_Edit::CTrig_Info& g = e.m_gcTrig[t];
        if (Is_Axis_Trigger(g) && list.Find(g.nTarget) < 0) list.Add(g.nTarget);
    }
    return list;
}

bool Is_Output_Trigger(const CCurve_Edit::CTrig_Info& g) {
    return g.nAttr == CCurve_Edit::CTrig_Info::kSetOutput || g.nAttr == CCurve_Edit::CTrig_Info::kOutputPulse;
}

// Outputs the output triggers switch, in order of first appearance.
CMyArray<int> Trigger_Outputs(const CCurve_Edit& e) {
    CMyArray<int> list;
    for (int t = 0; t < e.m_gcTrig.GetSize(); ++t) {
        const CCurve_Edit::CTrig_Info& g = e.m_gcTrig[t];
        if (Is_Output_Trigger(g) && g.nTarget != -1 && list.Find(g.nTarget) < 0) list.Add(g.nTarget);
    }
    return list;
}

// Renumbers the curve's axes from nBase (nBase < 0: only the trigger axes
// are collected): command axes by their position among the user axes (or,
// with a conversion record, its physical axes in list order), axis-trigger
// targets after the user axes, then the user axes themselves. The trigger
// axes after renumbering.
CMyArray<int> Renumber_Axes(CCurve_Edit& e, int nBase) {
    const CMyArray<int> user = e.m_cUser_Param.giAxis;
    if (nBase >= 0) {
        if (e.m_gcInv_Conv.GetSize() == 0) {
            for (int c = 0; c < e.m_gcCmd.GetSize(); ++c) {
                CMyArray<int>& axes = e.m_gcCmd[c].giAxis;
                for (int i = 0; i < axes.GetSize(); ++i) {
                    const int k = user.Find(axes[i]);
                    MY_ASSERT(k >= 0);
                    axes[i] = nBase + k;
                }
            }
        } else {
            CMyArray<int>& phy = e.m_gcInv_Conv[0].giPhysical_Axis;
            for (int i = 0; i < phy.GetSize(); ++i) phy[i] = nBase + i;
        }
    }
    const CMyArray<int> trigAxes = Trigger_Axes(e);
    if (nBase < 0) return trigAxes;
    CMyArray<int> renumbered;
    for (int k = 0; k < trigAxes.GetSize(); ++k) renumbered.Add(nBase + user.GetSize() + k);
    for (int t = 0; t < e.m_gcTrig.GetSize(); ++t) {
        CCurve_Edit::CTrig_Info& g = e.m_gcTrig[t];
        if (Is_Axis_Trigger(g)) g.nTarget = nBase + user.GetSize() + trigAxes.Find(g.nTarget);
    }
    for (int i = 0; i < e.m_cUser_Param.giAxis.GetSize(); ++i) e.m_cUser_Param.giAxis[i] = nBase + i;
    return renumbered;
}

// The controller preparation of a replay of a curve loaded by the caller:
// when an axis or output of the curve is not mapped, the test device is
// rebuilt and they are mapped on the trajectory thread (only with
// bInitAxis 1); then the scales and limits of every axis.
void Prepare_Loaded_Curve(CCurve_Edit& e, const CCurve_Edit::tTestVar& var, const CMyArray<int>& trigAxes) {
    CCurveReplayServices& services = CurveReplayServices();
    CAxisLinkPort& port = AxisLinkPort();
    const int t = var.nThread_Curve;
    const CMyArray<int>& user = e.m_cUser_Param.giAxis;
    CMyArray<int> mappedAxes, mappedOuts;
    services.GetAllControlerMapResource(mappedAxes, mappedOuts);
    bool missing = false;
    for (int i = 0; i < user.GetSize() && !missing; ++i) missing = mappedAxes.Find(user[i]) < 0;
    for (int k = 0; k < trigAxes.GetSize() && !missing; ++k) missing = mappedAxes.Find(trigAxes[k]) < 0;
    for (int i = 0; i < e.m_gcTrig.GetSize() && !missing; ++i) {
        const CCurve_Edit::CTrig_Info& g = e.m_gcTrig[i];
        missing = Is_Output_Trigger(g) && g.nTarget >= 0 && mappedOuts.Find(g.nTarget) < 0;
    }
    if (missing && var.bInitAxis == 1) {
        services.Stop_Buffer_Sync();
        services.Init_Test_Device(1, 1);
        int i = 0;
        for (int k = 0; k < user.GetSize(); ++k, ++i) port.SET_AXIS_MAP(t, i / 6 + 1, i % 6, user[k]);
        for (int k = 0; k < trigAxes.GetSize(); ++k, ++i) port.SET_AXIS_MAP(t, i / 6 + 1, i % 6, trigAxes[k]);
        const CMyArray<int> outs = Trigger_Outputs(e);
        for (int m = 0; m < outs.GetSize(); ++m) {
            if (m < 4)
                services.DigitOut_PreciousTrig_Init(1, 6, m, 100, 101 + 2 * m, 102 + 2 * m, 0.0, outs[m]);
            else
                port.SET_IOOUT_MAP(t, 1, 6, m, outs[m]);
        }
    }
    const CCurve_Edit::C_Param& p = e.m_cUser_Param;
    for (int k = 0; k < user.GetSize(); ++k) {
        port.SET_AXIS_SCALE(t, user[k], kTestAxisScale);
        port.SET_MAX_VEL(t, user[k], 100 * p.gfAxis_Vel[k]);
        port.SET_MAX_ACC(t, user[k], p.gfAxis_Acc[k]);
        port.SET_MAX_JERK(t, user[k], p.gfAxis_Jerk[k]);
    }
    for (int k = 0; k < trigAxes.GetSize(); ++k) {
        // The limits of a trigger axis are the test's own: it may set them
        // only where it may set up the device.
        MY_ASSERT(var.bInitAxis == 1);
        port.SET_AXIS_SCALE(t, trigAxes[k], kTestAxisScale);
        port.SET_MAX_VEL(t, trigAxes[k], 100);
        port.SET_MAX_ACC(t, trigAxes[k], 1000);
        port.SET_MAX_JERK(t, trigAxes[k], 10000);
    }
    port.WaitForAllInsFinish(t);
}

// What the monitor dialog shows, by reference: the monitored axes' current
// positions, velocities and interpolation states, and with a conversion
// record the tool vectors and point of the current positions.
struct CMonitor {
    CMyArray<int> giAxis;
    std::vector<double> gfPos, gfVel;
    std::vector<int> gnState;
    std::vector<double> gfTool;  // 3 per tool vector, then the point
    bool bConv = false;

    void Refresh_Tool(CCurve_Edit& e) {
        if (!bConv || giAxis.GetSize() == 0) return;
        CMyArray<double> pos;
        for (double v : gfPos) pos.Add(v);
        CMyArray<CMyVector<3>> vectors;
        CMyPoint<3> point;
        if (e.Axis2Coord(pos, vectors, point, 0) != 1) return;
        // The rows are laid out once; a later answer of another size is not shown.
        if (gfTool.empty()) gfTool.assign(3 * (vectors.GetSize() + 1), 0.0);
        if (gfTool.size() != static_cast<size_t>(3 * (vectors.GetSize() + 1))) return;
        for (int v = 0; v < vectors.GetSize(); ++v)
            for (int j = 0; j < 3; ++j) StoreBoundValue(gfTool[3 * v + j], vectors[v].m_Val[j]);
        for (int j = 0; j < 3; ++j) StoreBoundValue(gfTool[3 * vectors.GetSize() + j], point.m_Val[j]);
    }
    void Poll() {
        CCurveReplayServices& services = CurveReplayServices();
        for (int i = 0; i < giAxis.GetSize(); ++i) {
            // The dialog's thread reads them as they change: each written whole.
            double pos = gfPos[i], vel = gfVel[i];
            int state = gnState[i];
            services.Get_Cur_Axis_Pos(giAxis[i], pos);
            services.Get_Cur_Axis_Vel(giAxis[i], vel);
            services.Axis_Get_Cur_Interpolation_State(giAxis[i], state);
            StoreBoundValue(gfPos[i], pos);
            StoreBoundValue(gfVel[i], vel);
            StoreBoundValue(gnState[i], state);
        }
    }
};

CMyStringW Labelled(const char16_t* label, int nAxis) {
    CMyStringW s = label;
    s << nAxis;
    return s;
}

// Closes the monitor dialog when the replay returns, by any way.
struct CCloseMonitor {
    CParameterActiveInOutDlg* pDlg = nullptr;
    ~CCloseMonitor() {
        if (pDlg != nullptr) pDlg->Sync_CloseWindow(0);
    }
};

// The crossing-line check of the recorded correction poses, then the trace files.
void Check_And_Trace(CCurve_Edit& e, const CCurve_Edit::tTestVar& var) {
    if (e.m_gcInv_Conv.GetSize() > 0 && e.m_gcInv_Conv[0].gcModify_Target.GetSize() > 0) Check_Crossline(e);
    Write_Trace_Files(e, var.nParIndex);
}

// Steps 11.1 to 11.9 of a replay: threads and renumbering, the controller
// preparation (bLoaded: a curve the caller loaded, which prepares the
// controller itself), the monitor and the run, watched until every axis
// stands.
void Run_Replay(CCurve_Edit& e, CCurve_Edit::tTestVar& var, bool bLoaded) {
    CCurveReplayServices& services = CurveReplayServices();
    CAxisLinkPort& port = AxisLinkPort();
    e.m_nKeep_CurveParam = 1;
    e.m_nTrajectory_Thread = var.nThread_Curve;
    e.m_nTrig_Thread = var.nThread_Trig;
    const CMyArray<int> trigAxes = Renumber_Axes(e, var.nRemap_AxisID_Base);

    if (!bLoaded) {
        services.Init_Test_MapAxisEtc(e.m_cUser_Param.giAxis, Trigger_Outputs(e));
        e.m_cUsing_Param = e.m_cUser_Param;
    } else {
        Prepare_Loaded_Curve(e, var, trigAxes);
    }
    port.SetBackJmpInsSize(1, 1000);
    if (e.m_gcTrig.GetSize() > 50) port.SetConnectServerSendBufferEnable(1);

    // The monitor.
    CMonitor mon;
    mon.bConv = e.m_gcInv_Conv.GetSize() > 0;
    // A curve without commands has no axes to watch.
    const int n = e.m_gcCmd.GetSize() > 0 ? e.Get_Curve_Axis_Pos(0, 0, nullptr, nullptr) : 0;
    std::vector<double> start;
    if (n > 0) {
        std::vector<int> ids(n);
        start.assign(n, 0.0);
        e.Get_Curve_Axis_Pos(0, 0, ids.data(), start.data());
        for (int id : ids) mon.giAxis.Add(id);
    }
    mon.gfPos.assign(n > 0 ? n : 0, 0.0);
    mon.gfVel.assign(n > 0 ? n : 0, 0.0);
    mon.gnState.assign(n > 0 ? n : 0, 0);
    mon.Refresh_Tool(e);
    std::unique_ptr<CParameterActiveInOutDlg> dlg;
    CCloseMonitor closer;
    if (n > 0 && var.nParIndex == 0) {
        for (int i = 0; i < n; ++i)
            services.Try_Map_Virtual_Axis_2_Buffer(var.nThread_Curve, mon.giAxis[i], 100.0, 1000.0, 10000.0);
        dlg = std::make_unique<CParameterActiveInOutDlg>();
        int r = 0;
        for (int i = 0; i < n; ++i) dlg->AddDataDisp(Labelled(u"轴 ", mon.giAxis[i]), r, 9.0f, mon.gfPos[i], 8, 1, 0, nullptr);
        for (int i = 0; i < n; ++i)
            dlg->AddDataDisp(Labelled(u"速度 ", mon.giAxis[i]), r + 1, 9.0f, mon.gfVel[i], 8, 1, 0, nullptr);
        for (int i = 0; i < n; ++i)
            dlg->AddDataDisp(Labelled(u"运动 ", mon.giAxis[i]), r + 2, 9.0f, mon.gnState[i], 1, 0, nullptr);
        r += 3;
        const int rows = static_cast<int>(mon.gfTool.size()) / 3;
        for (int v = 0; v < rows; ++v, ++r) {
            const bool point = v == rows - 1;
            const char16_t* names[2][3] = {{u"Vx", u"Vy", u"Vz"}, {u"Px", u"Py", u"Pz"}};
            for (int j = 0; j < 3; ++j)
                dlg->AddDataDisp(names[point ? 1 : 0][j], r, 9.0f, mon.gfTool[3 * v + j], 8, 1, 0, nullptr);
        }
        if (var.pbDispDlg == nullptr || *var.pbDispDlg != 0) {
            dlg->Async_DoParameterDlg(1, 0, 1.0f, 1, nullptr);
            closer.pDlg = dlg.get();
        }
    }

    // The run.
    const int t = var.nThread_Curve;
    for (int i = 0; i < mon.giAxis.GetSize(); ++i) port.SGO(t, mon.giAxis[i], start[i]);
    for (int i = 0; i < mon.giAxis.GetSize(); ++i) port.TILLSTOP(t, mon.giAxis[i]);
    e.Run_On_Threads(var.nThread_Curve, var.nThread_Trig);
    // The end is accepted after 100 polls in a row that found the curve finished.
    for (int count = 0; count < 100;) {
        if (e.Check_Finish() != 1) count = 0;
        mon.Poll();
        mon.Refresh_Tool(e);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++count;
    }
    port.WaitForAllInsFinish(var.nThread_Curve);
    port.WaitForAllInsFinish(var.nThread_Trig);

    // An axis may still coast after both threads are done; an axis that
    // never reports standing would hold the caller for ever, so the wait
    // ends after the services' limit with the moving axes named.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(services.nFinalPoll_Limit_ms);
    while (true) {
        CMyArray<int> moving;
        for (int i = 0; i < mon.giAxis.GetSize(); ++i) {
            int state = 0;
            services.Get_Cur_Axis_State(mon.giAxis[i], state);
            if (state != 0) moving.Add(mon.giAxis[i]);
        }
        if (moving.GetSize() == 0) break;
        if (std::chrono::steady_clock::now() >= until) {
            if (!var.strTestMsg.IsEmpty()) var.strTestMsg += u"\n\n";
            var.strTestMsg += u"曲线运行结束后轴仍在运动 :";
            for (int i = 0; i < moving.GetSize(); ++i) var.strTestMsg << u" " << moving[i];
            var.strTestMsg += u" .";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

void CCurve_Edit::Test2(const WCHAR* path, CCurve_Edit& e, int bWarnSign, tTestVar& var) {
    // 1. The record.
    CMyStringW file;
    if (var.cFile.GetLogicalBufferSize() > 0) {
        CMyArray<char> bytes;
        bytes.SetData(reinterpret_cast<const char*>(var.cFile.GetBuffer()), var.cFile.GetLogicalBufferSize());
        MY_ASSERT(e.LoadTableBin(bytes, 0) == 1);
        var.cFile.SetBuffer(nullptr, 0);
    } else {
        file = path != nullptr ? CMyStringW(path) : Last_Record_In_Program_Folder();
        if (file.IsEmpty()) {
            CMyStringW(u"没有找到运行目录下的测试文件 .").Message_Box(MB_OK);
            return;
        }
        if (e.LoadTableFile(file.GetBuffer(), 1) != 1) {
            if (e.LoadTableFile(file.GetBuffer(), 0) != 1) {
                var.strTestMsg = file;
                var.strTestMsg += u"\n\n加载文件失败 .";
                return;
            }
            if (bWarnSign == 1) {
                var.strTestMsg = file;
                var.strTestMsg += u"\n\n注意 , 文件签名不正确 , 可能被外部修改 .";
            }
        }
    }

    // 2. Switches.
    CurveEdit_TestMode.store(var.bBatchTest_Silence);
    CurveEdit_Option.m_bRecordTrack.store(var.bBatchTest_Silence == 0 ? 1 : 0);

    // 3. Curves with inverse kinematics or five user axes only when asked.
    if (var.bExecInv != 1 && (e.m_cUser_Param.giAxis.GetSize() == 5 || e.m_gcInv_Conv.GetSize() > 0)) return;

    // 4. The conversion record: missing chain ratios are 1, and the working
    // chain is the configured one (with the mechanical offset it always
    // holds; the correction is computed again below).
    if (e.m_gcInv_Conv.GetSize() > 0) {
        C_Conv& c = e.m_gcInv_Conv[0];
        if (c.cConv_Org.m_gfScaleK.GetSize() == 0)
            for (int i = 0; i < c.cConv_Org.GetAxisCount(); ++i) c.cConv_Org.m_gfScaleK.Add(1.0);
        c.Rebuild_Working_Chain();

        // 5. Limits of old records.
        if (Migrate_Limits(c) && !file.IsEmpty()) {
            CMyStringW ask = file;
            ask += u"\n更新反解轴限位值 , 覆写 ?";
            if (ask.Message_Box(MB_OKCANCEL) == IDOK) MY_ASSERT(e.SaveTableFile(file.GetBuffer()) == 1);
        }
    }

    // 6. Missing speed parameters.
    e.Test_TrimData();

    // 7. The recorded correction poses still give a consistent chain. 8. Trace files.
    Check_And_Trace(e, var);

    // 9. Output pulses the drives can show.
    for (int t = 0; t < e.m_gcTrig.GetSize(); ++t)
        if (e.m_gcTrig[t].nAttr == CTrig_Info::kOutputPulse && e.m_gcTrig[t].fValue < kMinPulse)
            e.m_gcTrig[t].fValue = kMinPulse;

    // 10. The outline slot of this test.
    e.m_nCurve_OutlineSlot = var.nParIndex;

    // 11. Planning only, or the run.
    if (var.bExec != 1) {
        e.Cal_All_Info(0);
        return;
    }
    Run_Replay(e, var, false);
}

void CCurve_Edit::Test3(CCurve_Edit& e, tTestVar& var) {
    // 2. Switches.
    CurveEdit_TestMode.store(var.bBatchTest_Silence);
    CurveEdit2_TestMode.store(var.bBatchTest_Silence);

    // 4. The chain ratios: missing ones are 1, and the working chain takes them.
    if (e.m_gcInv_Conv.GetSize() > 0) {
        C_Conv& c = e.m_gcInv_Conv[0];
        if (c.cConv_Org.m_gfScaleK.GetSize() == 0)
            for (int i = 0; i < c.cConv_Org.GetAxisCount(); ++i) c.cConv_Org.m_gfScaleK.Add(1.0);
        c.cConv.m_gfScaleK = c.cConv_Org.m_gfScaleK;
    }

    // 7. Crossing-line check. 8. Trace files.
    Check_And_Trace(e, var);

    // 10. The outline slot of this test.
    e.m_nCurve_OutlineSlot = var.nParIndex_Sub;

    // 11. Planning only, or the run.
    if (var.bExec != 1) {
        e.Cal_All_Info(0);
        return;
    }
    Run_Replay(e, var, true);
}
