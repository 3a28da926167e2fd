// The dialog callbacks the program's windows do not use, answered with
// nothing (a close is allowed); each window overrides the ones it needs.
#pragma once

#include "basekit/dialogs/parameterinoutdlg.h"

class CPulseHostDlgCallbacks : public CParameterInOutDlgInterface {
public:
    void OnLButtonDown(int, POINT, SIZE, unsigned, HWND) override {}
    void OnLButtonDblClk(int, POINT, SIZE, unsigned, HWND) override {}
    void OnLButtonUp(int, POINT, SIZE, unsigned, HWND) override {}
    void OnRButtonDown(int, POINT, SIZE, unsigned, HWND) override {}
    void OnRButtonUp(int, POINT, SIZE, unsigned, HWND) override {}
    void OnMouseMove(int, POINT, SIZE, unsigned, HWND) override {}
    void OnMouseWheel(int, POINT, SIZE, int, int, HWND) override {}
    void OnKeyDown(int, unsigned, unsigned, HWND) override {}
    void OnKeyUp(int, unsigned, unsigned, HWND) override {}
    void UpdateDynamicDispStr(int, CString&, HWND) override {}
    void UpDateDynamicDispGraphic(int, CDrawBoardDc&, HWND) override {}
    void UpDateDynamicDispScrollGraphic(int, CDrawBoardDc&, CScrollDrawBoardDcProp&, int&, HWND) override {}
    void OnPrivateTimer(int, HWND) override {}
    void OnParameterDlgInit(HWND) override {}
    int OnParameterDlgClose(int, HWND) override { return 1; }
};
