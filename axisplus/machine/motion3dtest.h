// CMotion3DTest: the first 3-D jog test window of a machine whose axes form
// a conversion chain. It shows the position of every conversion axis with
// "+" and "-" jog buttons, the world position and vector of the chain's
// first target, world jog buttons and a side view of the chain, and jogs
// through the machine profile's jog callback only (it sends no instruction
// itself). Entered by a direct call of DoDlg; the keyboard grid mapping is
// shared with the second window.
//
// Threads: everything runs on the window's thread (buttons, wheel, keys,
// the 50 ms refresh timer 7, the 100 ms side view).
#pragma once

#include "axisplus/coordconv/coordconv_extend.h"
#include "axisplus/machine/mechine_easytrim.h"
#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "basekit/containers/myarray.h"
#include "basekit/dialogs/drawboarddc.h"
#include "basekit/dialogs/parameterinoutdlg.h"
#include "platform/win/cstring.h"

class CMotion3DTest : public CParameterInOutDlgInterface {
public:
    CParameterInOutDlg m_cDlg;
    CMyArray<double> m_gfAxisPos;   // per conversion axis: shown positions, as the callback reports them
    int m_nKey = -1;                // virtual-key code held down; -1 none
    C_CoordConv_Extend m_cConv;     // copy of the chain given to DoDlg
    CCoordConv_JogDlg_CallBack* m_pCallBack = nullptr;  // not owned; null: nothing moves or is read
    CMyArray<double> m_gfConvPos;   // per conversion axis: the values the conversion takes
    C_CoordConv_Extend::tConv m_cCurTarget;  // the chain's first target in world coordinates
    DEZUvavevUzavurodu m_cController;        // unconnected; solves the jog outlines

    CMotion3DTest() = default;
    ~CMotion3DTest() override = default;

    // Builds and runs the window modally for chain (names: one per
    // conversion axis, else the assertion report) and callback (may be
    // null); the window's result.
    int DoDlg(const C_CoordConv_Extend& chain, const CMyArray<CString>& names, CCoordConv_JogDlg_CallBack* callback);
    // Side view onto the world X-Z plane: every axis as a black segment from
    // the previous axis and a triad of its frame (X red, Y green, Z blue).
    // values: one per conversion axis (else the report). Returns 1.
    static int Draw(const C_CoordConv_Extend& chain, const CMyArray<double>& values, CDrawBoardDc& canvas);
    // World jogs of record index 0 to 5 (X, Y, Z, A, B, C); frame 1 is the
    // world frame, any other frame does nothing; direction 0 positive, 1
    // negative; the fifth argument has no effect. One step / continuous.
    void JogStep2(int frame, int index, int direction, int fast, int unused);
    void JogMove2(int frame, int index, int direction, int fast, int unused);
    // Keyboard grid: 1 and column (from 1) and row (0 digits, 1 Q, 2 A,
    // 3 Z) set; 0 with both untouched for any other character (letters in
    // upper case only).
    static int Key2Coord(char key, int& column, int& row);
    static int GetKeyCoord(char key, int& column, int& row) { return Key2Coord(key, column, row); }

    // ---- window callbacks ----
    void OnLButtonDown(int userID, POINT point, SIZE size, unsigned flags, HWND dlg) override;
    void OnLButtonDblClk(int userID, POINT point, SIZE size, unsigned flags, HWND dlg) override;
    void OnLButtonUp(int userID, POINT point, SIZE size, unsigned flags, HWND dlg) override;
    void OnRButtonDown(int, POINT, SIZE, unsigned, HWND) override {}
    void OnRButtonUp(int, POINT, SIZE, unsigned, HWND) override {}
    void OnMouseMove(int, POINT, SIZE, unsigned, HWND) override {}
    void OnMouseWheel(int userID, POINT point, SIZE size, int flags, int delta, HWND dlg) override;
    void OnKeyDown(int, unsigned key, unsigned, HWND) override { m_nKey = int(key); }
    void OnKeyUp(int, unsigned, unsigned, HWND) override { m_nKey = -1; }
    void UpdateDynamicDispStr(int userID, CString& text, HWND dlg) override;
    void UpDateDynamicDispGraphic(int userID, CDrawBoardDc& canvas, HWND dlg) override;
    void UpDateDynamicDispScrollGraphic(int userID, CDrawBoardDc& canvas, CScrollDrawBoardDcProp& prop, int& update,
                                        HWND dlg) override;
    // Refresh of timer 7 (another id: the report).
    void OnPrivateTimer(int timerID, HWND dlg) override;
    void OnParameterDlgInit(HWND) override {}
    int OnParameterDlgClose(int, HWND) override { return 1; }

private:
    void WorldJog(int frame, int index, int action, int fast);
};
