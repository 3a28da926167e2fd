// CCurve_Edit: construction, copies, saved forms, state and queries.
#include "axisplus/curve/curve_edit.h"

#include <cmath>
#include <limits>

#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/curve/curveoption.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_stack.h"
#include "basekit/threads/parfor.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

bool CurveVersion1() { return CurveEdit_Option.m_nCurveVersion.load() == 1; }

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

CCurve_Edit::CCurve_Edit() { m_nFork_ThreadCount = CThreadManage_OOE::Parfor_GetThread(0, 100, -1.0); }

CCurve_Edit::CCurve_Edit(const CCurve_Edit& other)
    : CAutoSave2Table(other),
      CStructSerialize_Base(other),
      m_nFreeCurve_IncPointCount(other.m_nFreeCurve_IncPointCount),
      m_nCurveEdit2_State(other.m_nCurveEdit2_State),
      m_nKeep_CurveParam(other.m_nKeep_CurveParam),
      m_cSection_Param(other.m_cSection_Param),
      m_cCurveEdit_2(other.m_cCurveEdit_2),
      m_nFork_ThreadCount(other.m_nFork_ThreadCount) {
    operator=(other);
}

CCurve_Edit::~CCurve_Edit() = default;

CCurve_Edit& CCurve_Edit::operator=(const CCurve_Edit& other) {
    if (this == &other) return *this;
    m_nState = other.m_nState;
    m_nExecuted = other.m_nExecuted;
    m_gcCmd = other.m_gcCmd;
    m_gcConv_XYC = other.m_gcConv_XYC;
    m_gcInv_Conv = other.m_gcInv_Conv;
    m_nCurve_OutlineSlot = other.m_nCurve_OutlineSlot;
    m_fArc_Radius = other.m_fArc_Radius;
    m_cUser_Param = other.m_cUser_Param;
    m_cUsing_Param = other.m_cUsing_Param;
    m_gbOutline_CombVel = other.m_gbOutline_CombVel;
    m_gcTrig = other.m_gcTrig;
    m_nTrajectory_Thread = other.m_nTrajectory_Thread;
    m_nTrig_Thread = other.m_nTrig_Thread;
    m_nPause_Thread = other.m_nPause_Thread;
    m_gcSpeed_Data = other.m_gcSpeed_Data;
    // A copy that runs (the queued worker, background saves) plans with the
    // source's velocity mode.
    m_nVel_Mode = other.m_nVel_Mode;
    CAutoSave2Table::operator=(other);
    return *this;
}

// ---- saved forms ----

namespace {

// 1 when the table still holds an unread row named key.
bool HasUnreadRow(CAutoSave2Table::tDataBase& db, const CMyStringW& key) {
    const CMyArray<int>& used = db.m_cRowUsed;
    if (used.GetSize() == 0) return false;
    for (int r = used.GetEndData(); r < used.GetSize() - 1; ++r)
        if (used[r] == 0 && db.m_cSheet.Get_Cell_Count(r) > 0 && db.m_cSheet(r, 0) == key) return true;
    return false;
}

}  // namespace

template <class T>
void CCurve_Edit::AppendRecords(CAutoSave2Table::tDataBase& db, const WCHAR* name, CMyArray<T>& list) {
    // A restore creates its elements anew, with the defaults of every
    // member the table does not hold (the computed ones); a list whose count
    // row is missing stays as it was.
    if (db.m_nMode == 1 && HasUnreadRow(db, BuildKey(db, name) + u"[]")) list.FreeData();
    Append(db, name, list);
}

void CCurve_Edit::IteratorAutoSave2Table(CAutoSave2Table::tDataBase& db) {
    AppendRecords(db, u"指令", m_gcCmd);
    AppendRecords(db, u"坐标变换2", m_gcConv_XYC);
    AppendRecords(db, u"坐标变换", m_gcInv_Conv);
    Append(db, u"圆弧半径", m_fArc_Radius);
    Append(db, u"用户参数", m_cUser_Param);
    AppendRecords(db, u"触发信息", m_gcTrig);
    Append(db, u"轮廓序号", m_nCurve_OutlineSlot);
    Append(db, u"轨迹线程", m_nTrajectory_Thread);
    Append(db, u"触发线程", m_nTrig_Thread);
    Append(db, u"暂停线程", m_nPause_Thread);
    CAutoSave2Table::IteratorAutoSave2Table(db);
}

void CCurve_Edit::PackStruct2Serializer(CStructSerializeMethod_Base& m) {
    if (m.PrePack_Struct("CCurve_Edit::PackStruct2Serializer") != 1) return;
    m.Pack_Var(u"指令", m_gcCmd);
    m.Pack_Var(u"坐标变换2", m_gcConv_XYC);
    m.Pack_Var(u"坐标变换", m_gcInv_Conv);
    m.Pack_Var(u"圆弧半径", m_fArc_Radius);
    m.Pack_Var(u"用户参数", m_cUser_Param);
    m.Pack_Var(u"触发信息", m_gcTrig);
    m.Pack_Var(u"轮廓序号", m_nCurve_OutlineSlot);
    m.Pack_Var(u"轨迹线程", m_nTrajectory_Thread);
    m.Pack_Var(u"触发线程", m_nTrig_Thread);
    m.Pack_Var(u"暂停线程", m_nPause_Thread);
    m.PackBaseStruct<CStructSerialize_Base>(*this);
    m.PostPack_Struct(nullptr);
}

namespace {

// Runs load on a copy of e and takes the copy when it succeeded and no
// conversion record refused what it read.
template <class F>
int LoadIntoCopy(CCurve_Edit& e, F load) {
    CCurve_Edit copy(e);
    for (int i = 0; i < copy.m_gcInv_Conv.GetSize(); ++i) copy.m_gcInv_Conv[i].m_nLoadRefused = 0;
    if (load(copy) != 1) return 0;
    for (int i = 0; i < copy.m_gcInv_Conv.GetSize(); ++i)
        if (copy.m_gcInv_Conv[i].m_nLoadRefused != 0) return 0;
    e = copy;
    return 1;
}

}  // namespace

int CCurve_Edit::LoadTableBin(const CMyArray<char>& bytes, int bVerify) {
    return LoadIntoCopy(*this, [&](CCurve_Edit& c) { return c.CAutoSave2Table::LoadTableBin(bytes, bVerify); });
}

int CCurve_Edit::LoadTableFile(const WCHAR* path, int bVerify) {
    return LoadIntoCopy(*this, [&](CCurve_Edit& c) { return c.CAutoSave2Table::LoadTableFile(path, bVerify); });
}

// ---- state ----

void CCurve_Edit::Begin_Append() {
    if (m_nExecuted == 1 || m_nState == 0) Clear(0);
}

void CCurve_Edit::Sort_Trig() {
    const int n = m_gcTrig.GetSize();
    CMyArray<int> keys;
    keys.SetArraySize(n);
    for (int i = 0; i < n; ++i) keys[i] = m_gcTrig[i].nRef_Point;
    CMyArray<int> order;
    keys.SortIndex(order);
    CMyArray<CTrig_Info> sorted;
    sorted.SetArraySize(n);
    for (int i = 0; i < n; ++i) sorted[i] = m_gcTrig[order[i]];
    m_gcTrig = sorted;
}

void CCurve_Edit::Clear(int bAll) {
    m_gcCmd.SetArraySize(0);
    m_gcTrig.SetArraySize(0);
    m_gcSpeed_Data.SetArraySize(0);
    Set_State(1);
    m_nExecuted = 0;
    if (bAll == 1) m_gcInv_Conv.SetArraySize(0);
    // The second planner is emptied whatever the version is now: a curve it
    // took under version 1 would otherwise stay behind a later switch to
    // version 0 and back, and the next import would refuse the new curve.
    m_cCurveEdit_2.Clear(bAll);
}

// ---- controller queries ----

int CCurve_Edit::Check_Finish() {
    if (m_nTrajectory_Thread == -1) return 1;
    int nBufferLen = 0;
    int beFinishAllIns = 0;
    if (AxisLinkPort().GetThreadInsBufferRemainCount(m_nTrajectory_Thread, nBufferLen, beFinishAllIns) == 1)
        return beFinishAllIns;
    CurveEdit_ShowMessageBox(CMyStringW(u"连接中断 , 正在执行 CCurve_Edit::Check_Finish"));
    return 0;
}

int CCurve_Edit::Get_Current_Mark(int* pnMark) {
    MY_ASSERT(pnMark != nullptr);
    double value = 0.0;
    if (AxisLinkPort().ReadControlerRegVal(m_nTrig_Thread, kMarkReg, kMarkReg, &value) != 1) return 0;
    *pnMark = static_cast<int>(std::trunc(value));
    return 1;
}

// ---- plan queries ----
// Version 0 plans first (Cal_All_Info(0)) and then reports the plan the
// records hold (the per-command line and run times and the planned axis rows).

double CCurve_Edit::Get_Curve_LengthPos(int nCmd_Index) {
    // Curve version 1 plans in the second planner: it must take the curve,
    // and the position is the one it planned.
    if (CurveVersion1()) {
        MY_ASSERT(m_cCurveEdit_2.Import(*this) == 1);
        return m_cCurveEdit_2.Get_Curve_LengthPos(nCmd_Index);
    }
    if (Cal_All_Info(0) != 1) return kNaN;
    const int count = m_gcCmd.GetSize();
    if (nCmd_Index >= 0 && nCmd_Index <= count - 1) return m_gcCmd[nCmd_Index].fEnd_LineTime;
    CMyStringW text(u"CCurve_Edit::Get_Curve_LengthPos");
    text << u"\n\n输入了索引号 " << nCmd_Index << u" 超过了当前的索引范围 [0," << (count - 1) << u"]";
    CurveEdit_ShowMessageBox(text);
    return kNaN;
}

double CCurve_Edit::Get_Cmd_TimePos(int nCmd_Index) {
    if (Cal_All_Info(0) != 1) return kNaN;
    if (nCmd_Index >= 0 && nCmd_Index <= m_gcCmd.GetSize() - 2) return m_gcCmd[nCmd_Index].fEnd_RunTime;
    return kNaN;
}

int CCurve_Edit::Get_Limit(int nStart_Cmd, int nEnd_Cmd, int* pAxis_ID, double* pfMax, double* pfMin) {
    Cal_All_Info(0);  // a failed plan: the extents of what the groups hold
    const int count = m_gcCmd.GetSize();
    MY_ASSERT(nStart_Cmd >= -1 && nStart_Cmd <= count - 1);
    MY_ASSERT(nEnd_Cmd >= -1 && nEnd_Cmd <= count - 1);
    MY_ASSERT(nEnd_Cmd >= nStart_Cmd);
    const int n = m_cUsing_Param.giAxis.GetSize();
    if (pAxis_ID != nullptr)
        for (int i = 0; i < n; ++i) pAxis_ID[i] = m_cUsing_Param.giAxis[i];
    CMyArray<double> lo, hi;
    for (int i = 0; i < n; ++i) {
        lo.Add(std::numeric_limits<double>::max());
        hi.Add(-std::numeric_limits<double>::max());
    }
    if (nStart_Cmd != 0 || nEnd_Cmd != count - 1)
        CurveEdit_ShowMessageBox(CMyStringW(u"Get_Limit 暂时只支持对全段曲线求范围 ."));
    // The whole curve: the planned outline of every speed group.
    CPooledController pooled;
    DEZUvavevUzavurodu& ctl = pooled.Get();
    for (int g = 0; g < m_gcSpeed_Data.GetSize(); ++g) {
        CBuffer& buffer = m_gcSpeed_Data[g].cOutline_Buf;
        if (buffer.GetLogicalBufferSize64() == 0) continue;
        ctl.LoadOutLineSlotDataFromBuffer(buffer.GetBuffer(), 0);
        const int dims = ctl.GetOutLineDemCount(0);
        if (dims <= 0) continue;
        CMyArray<double> mn(dims), mx(dims), tMin(dims), tMax(dims);
        ctl.GetOutLineMaxMinArea(0, mn.GetData(), mx.GetData(), tMin.GetData(), tMax.GetData());
        for (int k = 0; k < n && k < dims; ++k) {
            if (mn[k] < lo[k]) lo[k] = mn[k];
            if (mx[k] > hi[k]) hi[k] = mx[k];
        }
    }
    for (int i = 0; i < n; ++i) {
        if (pfMax != nullptr) pfMax[i] = hi[i];
        if (pfMin != nullptr) pfMin[i] = lo[i];
    }
    return n;
}

int CCurve_Edit::Get_Curve_Axis_Pos(int nCmd_Index, int nEnd_Point, int* pAxis_ID, double* pfPos) {
    // Curve version 1 plans in the second planner: the rows are the ones it
    // planned (this editor's own commands are not planned then).
    if (CurveVersion1()) {
        MY_ASSERT(m_cCurveEdit_2.Import(*this) == 1);
        return m_cCurveEdit_2.Get_Curve_Axis_Pos(nCmd_Index, nEnd_Point, pAxis_ID, pfPos);
    }
    if (Cal_All_Info(0) != 1) return 0;
    MY_ASSERT(nCmd_Index >= 0 && nCmd_Index <= m_gcCmd.GetSize() - 1);
    MY_ASSERT(nEnd_Point == 0 || nEnd_Point == 1);
    MY_ASSERT(pAxis_ID == nullptr || pfPos != nullptr);
    const CMyArray<CMyArray<double>>& rows = m_gcCmd[nCmd_Index].gcAxis_Pos;
    if (rows.GetSize() == 0) return 0;
    const CMyArray<double>& row = nEnd_Point == 1 ? rows.GetEndData() : rows[0];
    const int n = m_cUsing_Param.giAxis.GetSize();
    for (int i = 0; i < n; ++i) {
        if (pAxis_ID != nullptr) pAxis_ID[i] = m_cUsing_Param.giAxis[i];
        if (pfPos != nullptr) pfPos[i] = row[i];
    }
    return n;
}

int CCurve_Edit::Get_Curve_Axis_Pos(int nCmd_Index, int nEnd_Point, CMyArray<int>& gnAxis_ID,
                                    CMyArray<double>& gfAxis_Pos) {
    if (CurveVersion1()) {
        if (m_cCurveEdit_2.Import(*this) != 1) return 0;
        const int result = m_cCurveEdit_2.Get_Curve_Axis_Pos(nCmd_Index, nEnd_Point, gnAxis_ID, gfAxis_Pos);
        if (result != 1) m_nCurveEdit2_State = m_cCurveEdit_2.m_nErrorCode;
        return result;
    }
    if (Cal_All_Info(0) != 1) return 0;
    MY_ASSERT(nCmd_Index >= 0 && nCmd_Index <= m_gcCmd.GetSize() - 1);
    MY_ASSERT(nEnd_Point == 0 || nEnd_Point == 1);
    const CMyArray<CMyArray<double>>& rows = m_gcCmd[nCmd_Index].gcAxis_Pos;
    if (rows.GetSize() == 0) return 0;
    gnAxis_ID = m_cUser_Param.giAxis;
    gfAxis_Pos = nEnd_Point == 1 ? rows.GetEndData() : rows[0];
    return 1;
}
