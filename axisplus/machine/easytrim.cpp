// The profile object of the process. The set-up window's callbacks are in
// setup_dialog.cpp and setup_editors.cpp, the jog callbacks in jog_callbacks.cpp.
#include "axisplus/machine/mechine_easytrim.h"

CMechine_EasyTrim::CMechine_EasyTrim() : m_pAxisNameList(1), m_pTeachNameList(1) {}

CMechine_EasyTrim::~CMechine_EasyTrim() = default;

CMechine_EasyTrim& MechineEasyTrim() {
    // Built on first use, destroyed when the library unloads.
    static CMechine_EasyTrim object;
    return object;
}

void CMechine_EasyTrim::Do_FindTrimFile_Dlg_t::CParam_ListFile::PackStruct2Serializer(CStructSerializeMethod_Base& m) {
    if (!m.PrePack_Struct(u"CMechine_EasyTrim::Do_FindTrimFile_Dlg::CParam_ListFile::PackStruct2Serializer")) return;
    m.Pack_Var(u"文件名", strFileName);
    m.PostPack_Struct(u"CMechine_EasyTrim::Do_FindTrimFile_Dlg::CParam_ListFile::PackStruct2Serializer");
}
