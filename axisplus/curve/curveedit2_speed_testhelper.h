// A planner of straight one-axis lines and waits ready for speed planning,
// and a fixture connected to the in-process machine (outline queries need
// the axis count of a connected process) that captures messages.
#pragma once

#include <cstring>
#include <vector>

#include "axisplus/coordconv/outline_slot_lock.h"
#include "axisplus/curve/curveedit2_testhelper.h"
#include "axisplus/engine/tickcache.h"
#include "axisplus/testing/inprocessmachine.h"
#include "testsupport/assertreport.h"

namespace curveedit2_test {

// Builds commands in state 3 one after another along axis 0.
class LinePlanner {
public:
    CCurveEdit_2 p;

    // A line from the previous end (0 first) by `length`, sampled at nPts
    // outline points; target points at the outline rows `targets` with
    // the path speeds `speeds`. jerk: the axis's jerk limit.
    int Line(double length, int nPts, CMyArray<int> targets, CMyArray<double> speeds, double jerk = 10000,
             double startGap = 0.0) {
        const double a = End() + startGap;
        CMyMatx rows;
        rows.CreateMatrix(nPts, 1);
        CMyArray<double> times;
        for (int i = 0; i < nPts; ++i) {
            rows(i, 0) = a + length * i / (nPts - 1);
            times.Add(length * i / (nPts - 1));
        }
        Cmd c = MakeCmd(0, I({0}), rows, speeds);
        c.m_cCmd.m_cSpeedParam = Speeds({0}, 100, 1000, jerk);
        c.m_mOutline = rows;
        c.m_gfLineTime = times;
        c.m_giPointOffset = targets;
        c.m_fLineLen = length;
        CMyArray<CCurveEdit_2::C_Conv> none;
        EXPECT_EQ(CCurveEdit_2::Cal_Inv_Cmd(p.m_gcCmd.GetSize(), c, CMyArray<double>(), none), 1);
        return Append(c);
    }
    // A line of two points from the previous end with one speed.
    int Line(double length, double speed = 50, double jerk = 10000) {
        return Line(length, 2, I({0, 1}), D({speed, speed}), jerk);
    }
    // A single point at the previous end (a free-curve point of no extent).
    int Point() { return Single(4, 0.0); }
    // A wait: kind 10 with seconds, 11 for an input.
    int Wait(int attr, double seconds = 0) { return Single(attr, seconds); }
    // Closes commands first .. last into a group.
    void Group(int first, int last, double startVel = 0, double endVel = 0) {
        CCurveEdit_2::tSpeed_Group g;
        g.m_nStartCmd = first;
        g.m_nEndCmd = last;
        g.m_fStartVel = startVel;
        g.m_fEndVel = endVel;
        for (int c = first; c <= last; ++c) p.m_gcCmd[c].m_nSpeedGroup = p.m_gcSpeedGroup.GetSize();
        p.m_gcSpeedGroup.Add(g);
    }
    // Plans every group; the index of the first group left unplanned.
    int PlanAll() {
        int next = -1;
        CMyArray<double> chain;
        EXPECT_EQ(p.Cal_Curve_SpeedTime2(0, p.m_gcCmd.GetSize() - 1, next, chain), 1);
        return next;
    }
    double End() const {
        if (p.m_gcCmd.GetSize() == 0) return 0.0;
        const Cmd& c = p.m_gcCmd.GetEndData();
        return c.m_mAxisPos(c.m_mAxisPos.GetRowCount() - 1, 0);
    }

private:
    // A one-point command of kind attr at the previous end.
    int Single(int attr, double seconds) {
        Cmd c = MakeCmd(attr, I({0}), M({{End()}}), D({0}));
        c.m_cCmd.m_fDelay = seconds;
        c.m_mOutline = c.m_cCmd.m_mPos;
        c.m_gfLineTime = D({0});
        c.m_giPointOffset = I({0});
        c.m_fLineLen = 0;
        CMyArray<CCurveEdit_2::C_Conv> none;
        EXPECT_EQ(CCurveEdit_2::Cal_Inv_Cmd(p.m_gcCmd.GetSize(), c, CMyArray<double>(), none), 1);
        return Append(c);
    }
    int Append(Cmd& c) {
        c.m_fStartLen = p.m_gcCmd.GetSize() == 0
                            ? 0.0
                            : p.m_gcCmd.GetEndData().m_fStartLen + p.m_gcCmd.GetEndData().m_fLineLen;
        c.m_nState = CCurveEdit_2::STATE_INV;
        p.m_gcCmd.Add(c);
        return p.m_gcCmd.GetSize() - 1;
    }
};

// Axes 0 .. n-1 as virtual axes on registers 100 + a of the thread (its
// local registers), each 100 units/s, 1000 units/s², 10000 units/s³ at most.
inline void MapVirtualAxes(DEZUvavevUzavurodu& o, int iThread, int n) {
    o.USE_LOCAL_REG(iThread);
    for (int a = 0; a < n; ++a) {
        o.SET_VIRTUAL_AXIS_MAP(iThread, iThread, 100 + a, a);
        o.SET_MAX_VEL(iThread, a, 100);
        o.SET_MAX_ACC(iThread, a, 1000);
        o.SET_MAX_JERK(iThread, a, 10000);
    }
}

// The run time of an outline planned directly with the group call's
// arguments: per-segment limits, axis limits vel/acc/jerk.
inline double DirectRunTime(DEZUvavevUzavurodu& ctl, const CBuffer& outline, CMyArray<double> limits, double vel,
                            double acc, double jerk, double startVel, double endVel) {
    ctl.LoadOutLineSlotDataFromBuffer(const_cast<unsigned char*>(outline.GetBuffer()), 0);
    ctl.SetDataList(0, limits.GetData(), 1, limits.GetSize());
    ctl.PlanningOutLineSCurveSpeedWithUserDefineMotionParameter(0, &vel, &acc, &jerk, 1e9, 1e9, 1e9, 1e9, 1e9, -1, -1,
                                                                -1, 0, -1, -1, 1, startVel, endVel, 1);
    double total = ctl.GetOutLineAllLineTime(0);
    ctl.SetDataList(0, &total, 1, 1);
    ctl.GetRunTimeFromLineTime(0, 0, 1);
    double* data = nullptr;
    int nDem = 0, nPoint = 0;
    ctl.GetDataList(1, data, nDem, nPoint);
    EXPECT_EQ(nPoint, 1);
    return data[0];
}

inline std::vector<unsigned char> Bytes(const CBuffer& b) {
    return std::vector<unsigned char>(b.GetBuffer(), b.GetBuffer() + b.GetLogicalBufferSize());
}

class SpeedFixture : public zrplus::InProcessMachine {
protected:
    void SetUp() override {
        zrplus::InProcessMachine::SetUp();
        SetMessageBoxCapture(true);
        TakeCapturedMessageBoxes();
        SetDebugOutputCapture(true);
        TakeCapturedDebugOutput();
        g_bCurveQuiet.store(0);
        SetKeptSecondsPerTick(0.002);
    }
    void TearDown() override {
        if (HasFailure())
            ADD_FAILURE() << "last report: " << Utf16ToUtf8(zrtest::LastReport());
        SetKeptSecondsPerTick(0.0);
        g_bCurveQuiet.store(0);
        TakeCapturedMessageBoxes();
        SetMessageBoxCapture(false);
        TakeCapturedDebugOutput();
        SetDebugOutputCapture(false);
        zrplus::InProcessMachine::TearDown();
    }
    static std::vector<std::u16string> Boxes() {
        std::vector<std::u16string> out;
        for (const auto& b : TakeCapturedMessageBoxes()) out.push_back(b.text);
        return out;
    }
    static std::vector<std::u16string> Traces() { return TakeCapturedDebugOutput(); }
};

}  // namespace curveedit2_test
