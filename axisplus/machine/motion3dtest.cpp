// The first 3-D jog test window: layout, jog buttons, wheel steps, refresh
// and the side view of the chain.
#include "axisplus/machine/motion3dtest.h"

#include <cstring>
#include <stdexcept>

#include "basekit/hooks/vcdumpmessage.h"

namespace {

// Lays out a modal jog window for a conversion chain and turns its clicks, wheel turns and timer
// ticks into calls on one jog callback. DoDlg copies the chain, sizes the per-axis arrays and adds
// the rows before it starts the timer; the button identifiers it hands out are decoded again by
// OnLButtonDown and OnLButtonUp. World jogs from buttons and wheel meet in WorldJog, which solves
// an outline from the last shown positions. The timer refills positions and the first target, and
// Draw projects the same values, so both per-axis arrays must keep one entry per conversion axis.
constexpr int kRefreshTimer = 7;
constexpr int kRefreshMs = 50;
// Stays below 14, the lowest identifier the button handlers act on, so a click reported with the
// graph's identifier moves nothing.
constexpr int kGraphID = 8;
constexpr int kGraphMs = 100;
constexpr float kColWidth = 7.0f;
constexpr int kDecimals = 8;
constexpr int kRecords = 6;

constexpr unsigned kFastFlags = 0x0002 | 0x0008;  // right button or Ctrl held

[[noreturn]] void ThrowNotImplemented() { throw std::logic_error("The method or operation is not implemented."); }

int Fast(unsigned flags) { return (flags & kFastFlags) ? 1 : 0; }

using Action = CCoordConv_JogDlg_CallBack::tJogAction;

// The callback's per-axis array as doubles; an array that does not hold one
// value per axis gives fallback for every axis (the set-up object leaves its
// arrays empty, which the outline generator would refuse).
template <class T>
CMyArray<double> PerAxis(const CMyArray<T>& values, int n, double fallback) {
    CMyArray<double> r;
    // The size test guards the read: a list of 3 values for 5 axes gives five fallbacks, not three
    // values and two reads past the end.
    for (int i = 0; i < n; ++i) r.Add(values.GetSize() == n ? double(values[i]) : fallback);
    return r;
}

}  // namespace

// Finds the key in four strings laid out like the keyboard rows: 'W' is the second character of
// kRows[1], so column 2 and row 1. The column can reach 12, so callers must check it against their
// own range.
int CMotion3DTest::Key2Coord(char key, int& column, int& row) {
    static const char* const kRows[4] = {"1234567890-=", "QWERTYUIOP[]", "ASDFGHJKL;'", "ZXCVBNM,./"};
    // strchr also matches the terminating zero, so without this test key 0 would be reported as
    // column 13 of row 0.
    if (key == 0) return 0;
    for (int r = 0; r < 4; ++r) {
        const char* p = std::strchr(kRows[r], key);
        if (p) {
            column = int(p - kRows[r]) + 1;
            row = r;
            return 1;
        }
    }
    return 0;
}

int CMotion3DTest::DoDlg(const C_CoordConv_Extend& chain, const CMyArray<CString>& names,
                         CCoordConv_JogDlg_CallBack* callback) {
    const int n = chain.GetAxisCount();
    MY_ASSERT(names.GetSize() == n, u"CMotion3DTest::DoDlg: one name per conversion axis");
    m_cConv = chain;
    m_pCallBack = callback;

    // Sized before the rows are added, because each row is given one element of this array; later
    // code writes the elements in place and does not resize it.
    m_gfAxisPos.SetArraySize(n);
    for (int i = 0; i < n; ++i) m_gfAxisPos[i] = 0.0;

    m_cDlg.AddGraphDynamicDisp(u"", 0, 70, 15, this, kGraphMs, kGraphID, 1);
    for (int i = 0; i < n; ++i) {
        // A skipped entry still uses up its index. Identifiers are built from i, not from the
        // number of rows shown, so the handlers can turn them back into chain axes.
        if (m_cConv.m_gcConv[i].nType == C_CoordConv_Extend::kTargetPointWithCoord) continue;
        CString label = names[i];
        label += u" 位置";
        m_cDlg.AddDataDisp(label.GetString(), 1, kColWidth, m_gfAxisPos[i], kDecimals, 1, -1, nullptr);
        // Odd identifiers are positive, even ones negative: axis 3 gets 69 and 68, and both (69 -
        // 62) / 2 and (68 - 62) / 2 give 3.
        m_cDlg.AddButton(u"+", 2, kColWidth, 1, 2 * i + 63, this, 1, 1.0f);
        m_cDlg.AddButton(u"-", 3, kColWidth, 1, 2 * i + 62, this, 1, 1.0f);
    }
    static const char16_t* const kWorldRows[6] = {u"世界位置 X", u"世界位置 Y", u"世界位置 Z",
                                                  u"世界向量 X", u"世界向量 Y", u"世界向量 Z"};
    for (int k = 0; k < 3; ++k)
        m_cDlg.AddDataDisp(kWorldRows[k], 4, kColWidth, m_cCurTarget.cPoint.m_Val[k], kDecimals, 1, -1, nullptr);
    for (int k = 0; k < 3; ++k)
        m_cDlg.AddDataDisp(kWorldRows[3 + k], 4, kColWidth, m_cCurTarget.cVector.m_Val[k], kDecimals, 1, -1,
                           nullptr);
    static const char16_t* const kAxes[6] = {u"平移 X", u"平移 Y", u"平移 Z", u"旋转 A", u"旋转 B", u"旋转 C"};
    // Returns the text by value; the temporary lives until the end of the AddButton statement that
    // uses its buffer.
    auto label = [](const char16_t* frame, const char16_t* axis, const char16_t* sign) {
        CMyStringW s(frame);
        s += axis;
        s += sign;
        return s;
    };
    for (int k = 0; k < 6; ++k) {
        // 26 + k and 32 + k land in blocks 2 and 3 of OnLButtonDown, the continuous moves:
        // identifier 33 gives block 3 and k 1, a negative move along Y.
        m_cDlg.AddButton(label(u"世界", kAxes[k], u"+").GetBuffer(), 5, kColWidth, 1, 26 + k, this, 1, 1.0f);
        m_cDlg.AddButton(label(u"世界", kAxes[k], u"-").GetBuffer(), 6, kColWidth, 1, 32 + k, this, 1, 1.0f);
        // The tool-frame buttons have no motion: no identifier, no callback.
        m_cDlg.AddButton(label(u"刀具", kAxes[k], u"+").GetBuffer(), 7, kColWidth, 1, -1, nullptr, 1, 1.0f);
        m_cDlg.AddButton(label(u"刀具", kAxes[k], u"-").GetBuffer(), 8, kColWidth, 1, -1, nullptr, 1, 1.0f);
    }
    // Gives the conversion values their size and zeros at once. Draw asserts one value per axis,
    // and it may run before the first refresh or with no callback to fill them.
    m_gfConvPos = m_gfAxisPos;

    m_cDlg.SetCaptionName(u"插补点动");
    m_cDlg.SetLocalTimer(kRefreshTimer, kRefreshMs, this);
    return m_cDlg.DoParameterDlg(0, 0, 1.0f, 1, this, nullptr, 1);
}

// ---- buttons ----

void CMotion3DTest::OnLButtonDown(int id, POINT, SIZE, unsigned flags, HWND) {
    if (!m_pCallBack || id < 14) return;
    const int fast = Fast(flags);
    const int n = m_cConv.GetAxisCount();
    if (id >= 62) {
        const int axis = (id - 62) / 2;
        if (axis >= n) return;
        m_pCallBack->Axis_Jog(axis, (id & 1) ? Action::kJogPositive : Action::kJogNegative, fast);
        return;
    }
    // 14-19 / 20-25 world steps, 26-31 / 32-37 world moves, 38-49 tool
    // steps, 50-61 tool moves (tool frame: no motion).
    const int block = (id - 14) / 6, k = (id - 14) % 6;
    const int frame = block < 4 ? 1 : 0;
    // Even blocks are the positive direction and odd blocks the negative one, in the order the
    // identifiers were given out.
    const int direction = block & 1;
    if (block == 0 || block == 1 || block == 4 || block == 5)
        JogStep2(frame, k, direction, fast, 0);
    else
        JogMove2(frame, k, direction, fast, 0);
}

// Windows sends a double-click message in place of the second button-down, so without this forward
// every second click of a quick series would not jog.
void CMotion3DTest::OnLButtonDblClk(int id, POINT point, SIZE size, unsigned flags, HWND dlg) {
    OnLButtonDown(id, point, size, flags, dlg);
}

void CMotion3DTest::OnLButtonUp(int id, POINT, SIZE, unsigned flags, HWND) {
    if (!m_pCallBack || id < 14) return;
    if (id >= 62) {
        const int axis = (id - 62) / 2;
        if (axis >= m_cConv.GetAxisCount()) return;
        m_pCallBack->Axis_Jog(axis, Action::kStop, Fast(flags));
        return;
    }
    if (id == 14) return;
    // A world jog is stopped without naming a record: an empty parameter travels with kStop,
    // whichever of the six directions was pressed.
    C_CoordConv_Extend::tJogParam empty;
    m_pCallBack->Vir_Axis_Jog(empty, Action::kStop, 0);
}

// ---- world jogs ----

void CMotion3DTest::JogStep2(int frame, int index, int direction, int fast, int) {
    // The sum is cast to tJogAction in WorldJog, where steps use 2 and 3 and the continuous moves
    // of JogMove2 use 0 and 1. Renumbering that enumeration would change what the buttons do.
    WorldJog(frame, index, direction + 2, fast);
}

void CMotion3DTest::JogMove2(int frame, int index, int direction, int fast, int) {
    WorldJog(frame, index, direction, fast);
}

void CMotion3DTest::WorldJog(int frame, int index, int action, int fast) {
    // Only the world frame has a motion; a tool-frame jog does nothing.
    if (!m_pCallBack || frame != 1 || index < 0 || index >= kRecords) return;
    // All records are solved afresh on each call, starting from the positions of the last refresh,
    // and one is picked by index.
    const int n = m_cConv.GetAxisCount();
    CMyArray<C_CoordConv_Extend::tJogParam> records =
        m_cConv.GenJogOutline(m_cController, m_gfAxisPos, PerAxis(m_pCallBack->m_gnJogList0, n, 1.0),
                              PerAxis(m_pCallBack->m_gfJogList1, n, 0.0), CMyVector<3>(1000, 0, 0),
                              CMyVector<3>(0, 1000, 0), CMyPoint<3>(0, 0, 1000));
    C_CoordConv_Extend::tJogParam& jog = records[index];
    // An empty record (the rotations A to C, or a direction without a
    // solvable move) would send an outline-less jog: nothing is sent.
    if (jog.gcOutLineData.GetSize() == 0) return;
    // Both calls get the same record, and GEN_JOG must see it before Vir_Axis_Jog starts the
    // motion.
    m_pCallBack->GEN_JOG(jog);
    m_pCallBack->Vir_Axis_Jog(jog, Action(action), fast);
}

// ---- wheel ----

void CMotion3DTest::OnMouseWheel(int, POINT, SIZE, int flags, int delta, HWND) {
    if (m_nKey == -1 || !m_pCallBack) return;
    // Only the sign is used below, so one event gives one step however many notches it reports.
    const double d = delta / 120.0;
    const int fast = Fast(unsigned(flags));
    int column = 0, row = 0;
    // Virtual-key codes of digits and letters equal their upper-case ASCII characters, which lets
    // the held key be looked up as a char.
    if (!GetKeyCoord(char(m_nKey & 0xFF), column, row)) return;
    if (row == 0) {
        const int axis = column - 1;
        if (axis >= m_cConv.GetAxisCount()) return;  // no such conversion axis
        m_pCallBack->Axis_Jog(axis, d > 0 ? Action::kStepPositive : Action::kStepNegative, fast);
    } else if (row == 1) {
        // 'E' is column 3 and so index 2, the Z record; 'U' would be index 6, which WorldJog turns
        // away.
        JogStep2(1, column - 1, d > 0 ? 0 : 1, fast, 0);  // keys after the sixth column: no record
    }
    // Row 2 asks for tool-frame steps (no motion), row 3 for nothing.
}

// ---- refresh and side view ----

void CMotion3DTest::OnPrivateTimer(int timerID, HWND) {
    MY_ASSERT(timerID == kRefreshTimer, u"CMotion3DTest::OnPrivateTimer: unknown timer");
    if (m_pCallBack) {
        const int n = m_cConv.GetAxisCount();
        MY_ASSERT(m_gfConvPos.GetSize() == n && m_gfAxisPos.GetSize() == n,
                  u"CMotion3DTest::OnPrivateTimer: one value per conversion axis");
        for (int i = 0; i < n; ++i)
            if (m_pCallBack->Get_Axis_Pos(i, m_gfAxisPos[i], m_gfConvPos[i]) != 1) break;
        // A chain without targets leaves the world rows as they were.
        CMyArray<C_CoordConv_Extend::tConv> converted = m_cConv.Conv(m_gfConvPos);
        if (converted.GetSize() > 0) m_cCurTarget = converted[0];
    }
    m_cDlg.LoadAndDispInputData();
}

void CMotion3DTest::UpDateDynamicDispGraphic(int userID, CDrawBoardDc& canvas, HWND) {
    MY_ASSERT(userID == kGraphID, u"CMotion3DTest: unknown graph");
    const int r = Draw(m_cConv, m_gfConvPos, canvas);
    MY_ASSERT(r == 1);
}

void CMotion3DTest::UpdateDynamicDispStr(int, CString&, HWND) { ThrowNotImplemented(); }

void CMotion3DTest::UpDateDynamicDispScrollGraphic(int, CDrawBoardDc&, CScrollDrawBoardDcProp&, int&, HWND) {
    ThrowNotImplemented();
}

// Attaches three unit-vector targets to each axis of a copy of the chain and lets Conv carry them,
// so results 3j to 3j + 2 give the origin and the frame directions of axis j. The caller's chain
// stays as it was.
int CMotion3DTest::Draw(const C_CoordConv_Extend& chain, const CMyArray<double>& values, CDrawBoardDc& canvas) {
    const int n = chain.GetAxisCount();
    MY_ASSERT(values.GetSize() == n, u"CMotion3DTest::Draw: one value per conversion axis");
    C_CoordConv_Extend view = chain;
    view.m_gcOrgTarget.SetArraySize(0);
    CMyPoint<3> p(0, 0, 0);
    const CMyVector<3> units[3] = {CMyVector<3>(1, 0, 0), CMyVector<3>(0, 1, 0), CMyVector<3>(0, 0, 1)};
    for (int i = 0; i < n; ++i) {
        // Only a rotary axis brings its own origin. Another axis reuses the point of the last
        // rotary one before it, or the world origin if there is none.
        if (chain.m_gcConv[i].nType == C_CoordConv_Extend::kRotateAxis) p = chain.m_gcConv[i].cPoint;
        for (const CMyVector<3>& u : units) {
            C_CoordConv_Extend::tConv e;
            e.nType = C_CoordConv_Extend::kTargetPointWithCoord;
            e.nBindAxis = i;
            e.cPoint = p;
            e.cVector = u;
            view.m_gcOrgTarget.Add(e);
        }
    }
    for (int t = 0; t < chain.m_gcOrgTarget.GetSize(); ++t) view.m_gcOrgTarget.Add(chain.m_gcOrgTarget[t]);
    const CMyArray<C_CoordConv_Extend::tConv> conv = view.Conv(values);
    // The indexing by 3 * j + e below relies on one result per target, in the order they were
    // added.
    MY_ASSERT(conv.GetSize() == 3 * n + chain.m_gcOrgTarget.GetSize(), u"CMotion3DTest::Draw: conversion count");

    canvas.PainBackGround(0xFFFFFF);
    const int w = canvas.GetBackDrawDcWidth(), h = canvas.GetBackDrawDcHeight();
    const float ox = float(w / 2), oy = float((h / 5) * 4);
    constexpr float kScale = 0.4f, kArm = 30.0f;
    constexpr int kWidth = 2, kStyle = 0;
    static const unsigned kColours[3] = {0x0000FF, 0x00FF00, 0xFF0000};
    float px = ox, py = oy;
    for (int j = 0; j < n; ++j) {
        const CMyPoint<3>& q = conv[3 * j].cPoint;
        // Y is dropped and Z is subtracted because screen rows grow downward. On a 400 by 300
        // canvas the origin is (200, 240), so a point with X 100 and Z 50 lands at (240, 220).
        const float sx = ox + kScale * float(q.m_Val[0]), sy = oy - kScale * float(q.m_Val[2]);
        canvas.DrawSectionLine(px, py, sx, sy, kWidth, 0, kStyle);
        for (int e = 0; e < 3; ++e) {
            const CMyVector<3>& v = conv[3 * j + e].cVector;
            // Arms are 30 pixels times the projected direction and ignore kScale; an arm pointing
            // along world Y shrinks to a dot.
            canvas.DrawSectionLine(sx, sy, sx + kArm * float(v.m_Val[0]), sy - kArm * float(v.m_Val[2]), kWidth,
                                   kColours[e], kStyle);
        }
        px = sx;
        py = sy;
    }
    return 1;
}
