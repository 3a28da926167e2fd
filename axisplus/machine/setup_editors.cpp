// The smaller editors of the machine set-up window: the taught-position
// buttons, taking the edited axis over, the live lists of points,
// encoders, handwheels and analog inputs, the limit-input editor and the
// request to rebuild the window after a reload.
#include <algorithm>

#include "axisplus/machine/mechine_easytrim.h"
#include "axisplus/machine/setup_calls.h"
#include "axisplus/program/axislinkport.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"

namespace {

// Entries the limit editor offers at most: every entry is a window row.
constexpr int kMaxLimitEntries = 256;

// Gives 1 only for a dialog that exists and reports itself valid, so callers may dereference the
// pointer straight after the check.
int Running(const CSmartPointer<CParameterInOutDlg, 0>& dlg) {
    return dlg != 0 && dlg->BeParameterDlgValidate() == 1 ? 1 : 0;
}

// Runs a live list modally on the set-up window's thread; the refresh tick
// of that window writes the shown fields under the list's lock meanwhile.
void RunLive(CMechine_EasyTrim& m, CParameterActiveInOutDlg& dlg) {
    // The pointer refers to a local of the calling method. The guard below resets it on every way
    // out, exceptions included, so it can't outlive the list.
    m.m_pLiveDlg = &dlg;
    struct Clear {
        CMechine_EasyTrim& m;
        ~Clear() { m.m_pLiveDlg = nullptr; }
    } clear{m};
    dlg.DoParameterDlg(0, 0, 1.0f, 1, nullptr, nullptr);
}

}  // namespace

void CMechine_EasyTrim::ReOpen_Dlg() {
    // The flag is set before the close request, so code that runs once the window is gone already
    // finds it. Without a running window only the flag changes.
    m_bReOpen = 1;
    if (Running(m_pDlg)) m_pDlg->CloseWindow(0);
}

void CMechine_EasyTrim::Apply_CurAxis() {
    // Typed values reach m_cCurAxis here, before the axis check below, so the rows are taken even
    // when no axis is current.
    if (Running(m_pDlg))
        for (int id = 45; id <= 53; ++id) m_pDlg->SaveInputDataFromDisp(id);
    if (!CurAxisValid()) return;
    tAxis_Prop& r = m_cParam.gcAxis[m_nCurAxis];
    // This must be worked out before the copy in the next line, which makes both sides equal.
    const bool scale = r.fPulsePerTurn != m_cCurAxis.fPulsePerTurn || r.fDistPerTurn != m_cCurAxis.fDistPerTurn;
    r = m_cCurAxis;
    CAxisLinkPort& c = AxisLinkPort();
    const int t = m_nCurAxis;
    if (scale) {
        // The scale addresses the controller axis numbered like the profile axis.
        c.TILLSTOP(t, t);
        // The ratio is sent times 65536: 2000 pulses over a distance of 1 per turn gives
        // 131072000.
        c.SET_AXIS_SCALE(t, t, r.fPulsePerTurn / r.fDistPerTurn * 65536.0);
    }
    // Unlike the scale, the three limits are sent on each call and address the master axis. An
    // axis at index 1 with master 9 sends SET_MAX_VEL(1,9,...).
    c.SET_MAX_VEL(t, r.nMaster_Axis, r.fJogVel);
    c.SET_MAX_ACC(t, r.nMaster_Axis, r.fAcc);
    c.SET_MAX_JERK(t, r.nMaster_Axis, r.fJerk);
}

// ---- taught positions ----

void CMechine_EasyTrim::Button_TeachPos(int nID) {
    // The range check is what lets the default branch of the switch stand for 69 alone.
    MY_ASSERT(nID >= 62 && nID <= 69, u"CMechine_EasyTrim::Button_TeachPos: not a taught-position control");
    // Brings the list's present selection into m_nCurTeach. The count and the selected flag below
    // are derived from it once, before any branch changes the program.
    if (Running(m_pDlg)) m_pDlg->SaveInputDataFromDisp(62);
    CTeachPosData& t = m_cTeachPos;
    const int count = t.m_gcTeachVar.GetSize();
    const int selected = m_nCurTeach >= 0 && m_nCurTeach < count ? 1 : 0;
    auto save = [&] { t.Save(m_strTeachFile); };
    // The name list is rebuilt before the row is shown again, otherwise the window would display
    // the old names.
    auto refresh = [&] {
        t.GetDispText(*m_pTeachNameList);
        if (Running(m_pDlg)) m_pDlg->LoadAndDispInputData(62);
    };
    // Returns true after telling the user that nothing is selected, so each caller simply leaves.
    auto none = [&](const WCHAR* text) {
        if (selected) return false;
        CMyStringW(text).Message_Box(MB_OK);
        return true;
    };
    switch (nID) {
        case 62: {
            if (none(u"没有选定编辑的姿态 .")) return;
            // The window edits a copy. The program's own name changes only after a confirmed
            // result of 1.
            CMyStringW name = t.m_gcTeachVar[m_nCurTeach].m_strName;
            CParameterInOutDlg d;
            d.SetCaptionName(u"修改名称");
            d.AddDataEdit(u"修改名称", 0, m_fRowWidth, name, 1, 0, nullptr);
            if (d.DoParameterDlg(0, 0, 1.0f, 1, nullptr, nullptr, 1) != 1) return;
            t.m_gcTeachVar[m_nCurTeach].m_strName = name;
            save();
            refresh();
            return;
        }
        case 63: {
            // Insertion accepts 0 to count. No selection (-1) becomes 0, and an index at count,
            // where a step run can end, appends.
            if (m_nCurTeach < 0) m_nCurTeach = 0;
            if (m_nCurTeach > count) m_nCurTeach = count;
            CTeachPosData::CTeachVar action;
            if (t.EditTeachVar(action, 1, m_nCurTeach) == 1) {
                t.InsertTeachVar(action, m_nCurTeach);
                save();
            }
            refresh();
            return;
        }
        case 64: {
            CTeachPosData::CTeachVar action;
            if (t.EditTeachVar(action, 1, count) == 1) {
                // The old count is the index the new entry will get, so the added action becomes
                // the selection. A cancelled editor leaves the selection alone.
                m_nCurTeach = count;
                t.InsertTeachVar(action, count);
                save();
            }
            refresh();
            return;
        }
        case 65: {
            if (none(u"没有选定要删除的动作 .")) return;
            CMyStringW q(u"确定删除[");
            q << m_nCurTeach;
            q += u"]";
            q += t.m_gcTeachVar[m_nCurTeach].m_strName;
            q += u" ?";
            if (q.Message_Box(MB_YESNO) != IDYES) return;
            t.DeleteTeachVar(m_nCurTeach);
            save();
            refresh();
            return;
        }
        case 66:
            if (none(u"没有选定要修改的动作 .")) return;
            // The action is edited in place. A result other than 1 skips the save, but the list is
            // redrawn either way.
            if (t.EditTeachVar(t.m_gcTeachVar[m_nCurTeach], 0, m_nCurTeach) == 1) save();
            refresh();
            return;
        case 67:
        case 68: {
            if (none(u"没有选定要执行的动作 .")) return;
            CParameterInOutDlg d;
            d.SetCaptionName(nID == 67 ? u"执行" : u"执行+");
            // The factor belongs to the program data, so the value confirmed here is saved with it
            // and offered again next time. The range keeps it above zero.
            d.AddDataEditRange(u"速度系数", 0, m_fRowWidth, t.m_fSpeedRatio, 1e-9, 1e9, 16, 1, 0, nullptr);
            if (d.DoParameterDlg(0, 0, 1.0f, 1, nullptr, nullptr, 1) != 1) return;
            save();
            // The run state survives between steps while the selection is still where the last
            // step ended, which lets a step run continue inside a loop. Selecting another action
            // starts with a fresh state.
            if (m_nRunTeach.m_nIndex != m_nCurTeach) {
                m_nRunTeach = CTeachPosData::CExecResult();
                m_nRunTeach.m_nIndex = m_nCurTeach;
            }
            t.Exec_TeachPos(m_nRunTeach);
            // A step (68) moves the selection to the index the run has reached. A plain run (67)
            // drops the state, so pressing it again starts the same action afresh.
            if (nID == 68)
                m_nCurTeach = m_nRunTeach.m_nIndex;
            else
                m_nRunTeach = CTeachPosData::CExecResult();
            if (Running(m_pDlg)) m_pDlg->LoadAndDispInputData(62);
            return;
        }
        default: {  // 69: the program in a loop
            int loops = 1;
            CSmartPointer<CMyArray<CMyStringW>, 0> starts(1), ends(1);
            t.GetDispText(*starts);
            *ends = *starts;
            CParameterInOutDlg d;
            d.SetCaptionName(u"循环");
            d.AddDataEdit(u"循环次数", 0, m_fRowWidth, loops, 1, 0, nullptr);
            d.AddDataEditRange(u"速度系数", 0, m_fRowWidth, t.m_fSpeedRatio, 1e-9, 1e9, 16, 1, 0, nullptr);
            d.AddListBox(u"循环起点", 0, m_fRowWidth, starts, t.m_nLoopStart, 7, 1, 0, nullptr);
            d.AddBlank(1, m_fRowWidth, 1, 1, 0, nullptr);
            d.AddListBox(u"循环终点", 1, m_fRowWidth, ends, t.m_nLoopEnd, 7, 1, 0, nullptr);
            if (d.DoParameterDlg(0, 0, 1.0f, 1, nullptr, nullptr, 1) != 1) return;
            save();
            // With a count of 0 or less nothing runs, though the settings above have already been
            // saved.
            for (int pass = 0; pass < loops; ++pass) {
                CTeachPosData::CExecResult run;
                run.m_nIndex = 0;
                // Exec_TeachPos moves the index in run itself. A pass ends when that index leaves
                // the program.
                while (run.m_nIndex >= 0 && run.m_nIndex < t.m_gcTeachVar.GetSize()) {
                    // One failed action ends the whole run, including the passes still to come.
                    if (t.Exec_TeachPos(run) != 1) {
                        CMyStringW(u"执行循环失败 .").Message_Box(MB_OK);
                        return;
                    }
                }
            }
            return;
        }
    }
}

// ---- live lists ----

void CMechine_EasyTrim::Do_IO_Dlg() {
    CParam& p = m_cParam;
    const int per = m_nPointsPerRow;
    const float w = m_fPointWidth;
    CParameterActiveInOutDlg d;
    d.SetCaptionName(u"输入点 输出点");
    const int nIn = p.gcIoIn.GetSize(), nOut = p.gcIoOut.GetSize();
    // Inputs are display rows without an id or receiver. With 16 points per column, input 17 lands
    // in column 1.
    for (int k = 0; k < nIn; ++k) d.AddDataEditBool(p.gcIoIn[k].strName, k / per, w, p.gcIoIn[k].nState, 1, 0, nullptr);
    // Rounding up gives the outputs a column of their own: 20 inputs at 16 per column give (20 +
    // 15) / 16 = 2.
    const int base = (nIn + per - 1) / per;  // the first column after the inputs
    for (int k = 0; k < nOut; ++k)
        d.AddDataEditBool(p.gcIoOut[k].strName, base + k / per, w, p.gcIoOut[k].nState, 1, 75 + k, this);
    // The two extra rows continue the output count as entries nOut and nOut + 1. Their ids 73 and
    // 74 lie below 75, where the open-ended output ids begin.
    d.AddDataEditBool(u"所有电机使能", base + nOut / per, w, m_bAllEnable, 1, 73, this);
    d.AddButton(u"所有电机寻找原点", base + (nOut + 1) / per, w, 1, 74, this, 1, 1.0f);
    RunLive(*this, d);
}

void CMechine_EasyTrim::Do_Encoder_Dlg() {
    CParameterActiveInOutDlg d;
    d.SetCaptionName(u"编码器");
    CMyArray<tEncoder_Prop>& list = m_cParam.gcEncoder;
    for (int k = 0; k < list.GetSize(); ++k)
        d.AddDataDisp(list[k].strName, k / m_nPointsPerRow, 7.0f, list[k].nValue, 1, 0, nullptr);
    RunLive(*this, d);
}

void CMechine_EasyTrim::Do_AnalogIn_Dlg() {
    CParameterActiveInOutDlg d;
    d.SetCaptionName(u"模拟输入");
    CMyArray<tAnalogIn_Prop>& list = m_cParam.gcAnalogIn;
    for (int k = 0; k < list.GetSize(); ++k)
        d.AddDataDisp(list[k].strName, k / m_nPointsPerRow, 7.0f, list[k].fValue, 8, 1, 0, nullptr);
    RunLive(*this, d);
}

void CMechine_EasyTrim::Do_HandWheel_Dlg() {
    CMyArray<tHandWheel_Prop>& list = m_cParam.gcHandWheel;
    CSetupCalls& calls = SetupCalls();
    CParameterInOutDlg d;
    d.SetCaptionName(u"手轮");
    for (int i = 0; i < list.GetSize(); ++i) {
        // Without a current axis the wheels are still listed, but none is bound.
        if (CurAxisValid()) {
            Apply_CurAxis();
            const tAxis_Prop& r = m_cParam.gcAxis[m_nCurAxis];
            // Must follow Apply_CurAxis, which has just sent the jogging speed. The handwheel
            // needs the axis's full speed instead.
            AxisLinkPort().SET_MAX_VEL(m_nCurAxis, r.nMaster_Axis, r.fMaxVel);
            // Acceleration is capped at five times the top speed: with a speed of 60 the cap is
            // 300, so 100 passes unchanged.
            AxisLinkPort().SET_MAX_ACC(m_nCurAxis, r.nMaster_Axis, std::min(r.fAcc, 5 * r.fMaxVel));
            calls.HandWheel_Bind_Axis(i, r.nMaster_Axis, 0.01);
        }
        d.AddDataDisp(u"", i / m_nPointsPerRow, 7.0f, list[i].strName, 1, 1, 0, nullptr);
    }
    d.DoParameterDlg(0, 0, 1.0f, 1, nullptr, nullptr, 1);
    // Runs whatever result the window gave, so no wheel stays bound to an axis after the list
    // closes.
    for (int i = 0; i < list.GetSize(); ++i) calls.HandWheel_Bind_Axis(i, 0, 0.0);
}

// ---- limit inputs ----

void CMechine_EasyTrim::Do_EditLimit_Dlg(CMyArray<CMyStringW>& names, CMyArray<int>& levels) {
    MY_ASSERT(names.GetSize() == levels.GetSize(),
              u"CMechine_EasyTrim::Do_EditLimit_Dlg: limit names and levels differ in count");
    const int n = names.GetSize();
    int m = n;
    {
        CParameterInOutDlg d;
        d.SetCaptionName(u"设置数量");
        d.AddDataEditRange(u"设置数量", 0, 7.0f, m, 0, kMaxLimitEntries, 1, 0, nullptr);
        if (d.DoParameterDlg(0, 0, 1.0f, 1, nullptr, nullptr, 1) != 1) return;
    }
    m = std::clamp(m, 0, kMaxLimitEntries);
    CSmartPointer<CMyArray<CMyStringW>, 0> inputs(1);
    for (int i = 0; i < m_cParam.gcIoIn.GetSize(); ++i) inputs->Add(m_cParam.gcIoIn[i].strName);
    CMyArray<int> choice, work, remove;
    choice.SetArraySize(m);
    work.SetArraySize(m);
    remove.SetArraySize(m);
    // Existing entries keep their level. Added ones start at level 0 with no input chosen.
    for (int j = 0; j < m; ++j) {
        choice[j] = -1;
        work[j] = j < n ? levels[j] : 0;
        remove[j] = 0;
    }
    // A count of 0 skips the table, and the empty work lists then clear both outputs at the end.
    if (m > 0) {
        CParameterInOutDlg d;
        d.SetCaptionName(u"限位");
        for (int j = 0; j < m; ++j) {
            if (j < n) choice[j] = Find_IoIn_Name(names[j]);
            CMyStringW label(u"限位 ");
            label << j;
            d.AddDropdownList(label, 0, 14.0f, inputs, choice[j], 1, 0, nullptr);
            d.AddDataEditBool(u"有效状态", 1, 7.0f, work[j], 1, 0, nullptr);
            d.AddDataEditBool(u"删除", 2, 7.0f, remove[j], 1, 0, nullptr);
        }
        if (d.DoParameterDlg(0, 0, 1.0f, 1, nullptr, nullptr, 1) != 1) return;
    }
    // Going backwards keeps the indexes still to be visited valid while entries are removed.
    // Choices {0,2,1,-1} with the second marked for deletion shrink to {0,1}.
    for (int j = m - 1; j >= 0; --j) {
        if (remove[j] == 1 || choice[j] < 0 || choice[j] >= inputs->GetSize()) {
            choice.RemoveData(j, 1);
            work.RemoveData(j, 1);
        }
    }
    // The caller's lists are first written here, after the last cancel exit, and both end with the
    // same length.
    levels = work;
    names.SetArraySize(choice.GetSize());
    for (int k = 0; k < choice.GetSize(); ++k) names[k] = (*inputs)[choice[k]];
}
