// The profile object of the process and the window and jog callbacks of the
// set-up tool. The set-up window's rows, live values and jog handling are
// built on these callbacks; until they are added the callbacks do nothing
// and the jog callbacks refuse (0).
#include "axisplus/machine/mechine_easytrim.h"

CMechine_EasyTrim::CMechine_EasyTrim() : m_pAxisNameList(1) {}

CMechine_EasyTrim::~CMechine_EasyTrim() = default;

CMechine_EasyTrim& MechineEasyTrim() {
    // Built on first use, destroyed when the library unloads.
    static CMechine_EasyTrim object;
    return object;
}

void CMechine_EasyTrim::OnLButtonDown(int, POINT, SIZE, unsigned, HWND) {}
void CMechine_EasyTrim::OnLButtonDblClk(int, POINT, SIZE, unsigned, HWND) {}
void CMechine_EasyTrim::OnLButtonUp(int, POINT, SIZE, unsigned, HWND) {}
void CMechine_EasyTrim::OnRButtonDown(int, POINT, SIZE, unsigned, HWND) {}
void CMechine_EasyTrim::OnRButtonUp(int, POINT, SIZE, unsigned, HWND) {}
void CMechine_EasyTrim::OnMouseMove(int, POINT, SIZE, unsigned, HWND) {}
void CMechine_EasyTrim::OnMouseWheel(int, POINT, SIZE, int, int, HWND) {}
void CMechine_EasyTrim::OnKeyDown(int, unsigned, unsigned, HWND) {}
void CMechine_EasyTrim::OnKeyUp(int, unsigned, unsigned, HWND) {}
void CMechine_EasyTrim::UpdateDynamicDispStr(int, CString&, HWND) {}
void CMechine_EasyTrim::UpDateDynamicDispGraphic(int, CDrawBoardDc&, HWND) {}
void CMechine_EasyTrim::UpDateDynamicDispScrollGraphic(int, CDrawBoardDc&, CScrollDrawBoardDcProp&, int&, HWND) {}
void CMechine_EasyTrim::OnPrivateTimer(int, HWND) {}
void CMechine_EasyTrim::OnParameterDlgInit(HWND) {}
int CMechine_EasyTrim::OnParameterDlgClose(int, HWND) { return 1; }

int CMechine_EasyTrim::Axis_Jog(int, tJogAction, int) { return 0; }
int CMechine_EasyTrim::Get_Axis_Pos(int, double&, double&) { return 0; }
int CMechine_EasyTrim::GEN_JOG(C_CoordConv_Extend::tJogParam&) { return 0; }
int CMechine_EasyTrim::Vir_Axis_Jog(C_CoordConv_Extend::tJogParam&, tJogAction, int) { return 0; }

void CMechine_EasyTrim::Do_FindTrimFile_Dlg_t::CParam_ListFile::PackStruct2Serializer(CStructSerializeMethod_Base& m) {
    if (!m.PrePack_Struct(u"CMechine_EasyTrim::Do_FindTrimFile_Dlg::CParam_ListFile::PackStruct2Serializer")) return;
    m.Pack_Var(u"文件名", strFileName);
    m.PostPack_Struct(u"CMechine_EasyTrim::Do_FindTrimFile_Dlg::CParam_ListFile::PackStruct2Serializer");
}
