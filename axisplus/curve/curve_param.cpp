// The curve editor's speed parameters, rotate-axis conversion, velocity mode
// and the process-wide free-curve breakout count.
#include "axisplus/curve/curve_edit.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

// Replaces the five lists of p with the first n entries of the arrays; a
// null array or a negative count raises the report (in parameter order).
void Fill_Param(CCurve_Edit::C_Param& p, int n, const int* giAxis, const double* gfAxis_Vel,
                const double* gfAxis_Acc, const double* gfAxis_Jerk, const int* gbCombVel) {
    // All checks come before the first SetData, so a failing one leaves p as it was. The arrays
    // must be non-null even when n is 0.
    MY_ASSERT(giAxis != nullptr);
    MY_ASSERT(gfAxis_Vel != nullptr);
    MY_ASSERT(gfAxis_Acc != nullptr);
    MY_ASSERT(gfAxis_Jerk != nullptr);
    MY_ASSERT(gbCombVel != nullptr);
    MY_ASSERT(n >= 0);
    p.giAxis.SetData(giAxis, n);
    p.gfAxis_Vel.SetData(gfAxis_Vel, n);
    p.gfAxis_Acc.SetData(gfAxis_Acc, n);
    p.gfAxis_Jerk.SetData(gfAxis_Jerk, n);
    p.gbCombVel.SetData(gbCombVel, n);
}

}  // namespace

// Steps take effect in order and are not rolled back: slot, lists, radius, level. A negative
// radius therefore raises the report with the new slot and lists stored, but the old radius and
// level kept.
int CCurve_Edit::Set_Curve_Param(int nCurve_OutlineSlot, double fArc_Radius, int nAxisCount, const int* giAxis,
                                 const double* gfAxis_Vel, const double* gfAxis_Acc, const double* gfAxis_Jerk,
                                 const int* gbCombVel) {
    // 31 is the highest slot accepted. The check precedes the store, so a refused slot leaves the
    // earlier one in place.
    if (nCurve_OutlineSlot >= 32) {
        CMyStringW text;
        text.Format(u"nCurve_OutlineSlot == %d 超过最大值 %d", nCurve_OutlineSlot, 32);
        CurveEdit_ShowMessageBox(text);
        MY_ASSERT(false, text.GetBuffer());
    }
    m_nCurve_OutlineSlot = nCurve_OutlineSlot;
    Fill_Param(m_cUser_Param, nAxisCount, giAxis, gfAxis_Vel, gfAxis_Acc, gfAxis_Jerk, gbCombVel);
    // Judges the lists after they were stored; a failure here does not bring the old ones back.
    MY_ASSERT(m_cUser_Param.Check_Valid() == 1);
    // NaN fails too, since comparing it with 0 gives false.
    MY_ASSERT(fArc_Radius >= 0);
    m_fArc_Radius = fArc_Radius;
    // Planning above level 1 was made with the old parameters and has to be run again; a level of
    // 1 or 0 is not touched.
    if (m_nState > 1) Set_State(1);
    return 1;
}

// Leaves m_nState alone, unlike Set_Curve_Param: these lists wait for the next successful append,
// which takes them into its command.
int CCurve_Edit::Set_SectionCurve_Param(int nAxisCount, const int* giAxis, const double* gfAxis_Vel,
                                        const double* gfAxis_Acc, const double* gfAxis_Jerk, const int* gbCombVel) {
    Fill_Param(m_cSection_Param, nAxisCount, giAxis, gfAxis_Vel, gfAxis_Acc, gfAxis_Jerk, gbCombVel);
    MY_ASSERT(m_cSection_Param.Check_Valid() == 1);
    return 1;
}

int CCurve_Edit::Set_Rotate_Axis(int iBindAxis_X, int iBindAxis_Y, int iBindAxis_C, double fOffset_X,
                                 double fScale_X, double fOffset_Y, double fScale_Y, double fOffset_C,
                                 double fScale_C, int bEnable) {
    m_gcConv_XYC.SetArraySize(0);
    // Just the value 1 enables; 0 or 2 leaves the list empty. Clearing first keeps it at one
    // record however often this is called.
    if (bEnable == 1) {
        C_Conv_XYC c;
        c.iBindAxis_X = iBindAxis_X;
        c.iBindAxis_Y = iBindAxis_Y;
        c.iBindAxis_C = iBindAxis_C;
        c.fOffset_X = fOffset_X;
        c.fScale_X = fScale_X;
        c.fOffset_Y = fOffset_Y;
        c.fScale_Y = fScale_Y;
        c.fOffset_C = fOffset_C;
        c.fScale_C = fScale_C;
        m_gcConv_XYC.Add(c);
    }
    // Emptied whether or not a record was added, so no entry from before the call remains.
    m_gcInv_Conv.SetArraySize(0);
    return 1;
}

int CCurve_Edit::Set_Vel_Mode(int nVel_Mode) {
    m_nVel_Mode = nVel_Mode;
    return 1;
}

// The count is shared by all editors in the process, hence the atomic store.
int Set_FreeCurvePoint_Breakout_Count(int nCount) {
    g_nFreeCurvePoint_Breakout_Count.store(nCount);
    return 1;
}
