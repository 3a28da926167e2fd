// Choosing a profile file of the program's folder and the set-up dialog's
// open-and-rebuild loop.
#include <algorithm>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/machine/mechine_easytrim.h"
#include "axisplus/machine/motion3dtest2.h"
#include "axisplus/program/axislinkport.h"
#include "basekit/serialize/serialize_json.h"
#include "basekit/system/myfilecopy.h"
#include "basekit/hooks/systemhooks.h"

namespace {

// The chooser's folder with its closing '/'.
CMyStringW ChooserFolder() {
    // The folder set in the client link wins, and the program's own folder stands in when none is
    // set. The slash is added only when absent, so callers can append a file name directly and cut
    // the folder off by its length.
    CMyStringW folder = ProfileClientLink().strFolder;
    if (folder.IsEmpty()) folder = CMyStringW(ZR_ProgramFolder());
    if (folder.IsEmpty() || folder[folder.GetLength() - 1] != u'/') folder += u"/";
    return folder;
}

}  // namespace

// The argument is ignored and every path returns 1. The steps narrow names to a single entry, and
// only a list of exactly one name is loaded and shown; an empty list is how a cancel or a missing
// selection reaches the end.
int CMechine_EasyTrim::Do_FindTrimFile_Dlg(const WCHAR*) {
    const CMyStringW folder = ChooserFolder();
    const CMyStringW jsonPath = folder + u"Mechane_EasyTrim.json";
    Do_FindTrimFile_Dlg_t::CParam_ListFile remembered;
    CStructSerializeMethod_Json json;
    json.EnableTab(1);
    // A failed read clears the name, so nothing half read takes part in the preselection.
    if (json.DeSerializeFromFile(remembered, jsonPath) != 1) remembered.strFileName.Empty();

    CMyArray<CMyStringW> names;
    CMyFileCopy::ListAllPathSeconds(folder, names, CMyStringW(u"*.csv"), 0, 0, 0, 0);
    if (names.GetSize() == 0) {
        CMyStringW(u"没有在本目录搜索到 *.csv 文件\n\n将自动创建模板 machine-prototype.csv").Message_Box(0);
        names.Add(CMyStringW(u"machine-prototype.csv"));
        Gen_Prototype(folder + names[0]);
    } else {
        // The listing gives paths that begin with the folder: with "D:/p/", five characters long,
        // "D:/p/a.csv" becomes "a.csv".
        for (int i = 0; i < names.GetSize(); ++i) names[i] = names[i].Mid(folder.GetLength());
    }
    if (names.GetSize() >= 2) {
        int select = -1;
        // The first listed name containing the remembered text is preselected; without a match
        // select stays -1.
        for (int i = 0; i < names.GetSize() && select < 0; ++i)
            if (names[i].Find(remembered.strFileName.GetBuffer()) >= 0) select = i;
        CSmartPointer<CMyArray<CMyStringW>, 0> list(1);
        *list = names;
        CParameterInOutDlg dlg;
        // select goes in as the preselected row and comes back as the user's choice, hence the
        // range check after the dialog.
        dlg.AddListBox(u"选择要处理的文件", 0, 50.0f, list, select, std::min(2 * names.GetSize(), 10), 1, 0, nullptr);
        const int ok = dlg.DoParameterDlg(0, 0, 1.0f, 1, nullptr, nullptr, 1);
        if (ok != 1) {
            names.SetArraySize(0);
        } else if (select < 0 || select >= names.GetSize()) {
            CMyStringW(u"没有选择要处理的文件 .").Message_Box(0);
            names.SetArraySize(0);
        } else {
            // The name is copied out before the array holding it is emptied.
            const CMyStringW chosen = names[select];
            names.SetArraySize(0);
            names.Add(chosen);
            remembered.strFileName = chosen;
            json.Serialize2File_NoCopy(remembered, jsonPath);
        }
    }
    CAxisLinkPort& c = AxisLinkPort();
    if (names.GetSize() == 1) {
        Load_Profile(folder + names[0]);
        Do_Trim_Dlg(names[0], nullptr);
        c.InitDevice_PC_Local_Controler(0, nullptr);
        if (c.beCurConnectServerAndInterfaceBoard() == 1) {
            ZR_Controler_Extend::Stop_Buffer_Sync();
            // Only a profile that names no controller ends the server here.
            if (m_cParam.strController.IsEmpty()) c.CloseVovoziVuzodoverServer();
        }
    }
    // Whatever was chosen, the sequence leaves no loop and no client behind.
    ZR_Controler_Extend::Stop_Buffer_Sync();
    ProfileClientLink().fnRelease();
    return 1;
}

int CMechine_EasyTrim::Do_Trim_Dlg(const WCHAR* caption, const WCHAR* teachFile) {
    // The set-up window opens the 3-D jog window ("插补点动") unless a caller
    // installed a window of its own.
    if (!SetupJogWindowHook()) InstallMotion3DTestHook();
    m_nWheelMode = 0;
    m_bReOpen = 1;
    m_strTeachFile = teachFile ? teachFile : u"";
    if (Init_Controller(0) == 1) {
        m_bControllerOK = 1;
    } else {
        CMyStringW(u"初始化控制器失败 .").Message_Box(0);
        m_bControllerOK = 0;  // the dialog opens all the same, without live values
    }
    int result = 0;
    while (m_bReOpen == 1) {
        // Cleared before the dialog runs, so a request set while it is open survives and brings
        // another pass with a freshly built dialog. The result returned is that of the last pass.
        m_bReOpen = 0;
        m_pDlg = CSmartPointer<CParameterInOutDlg, 0>(1);
        if (caption) m_pDlg->SetCaptionName(caption);
        // An index outside the profile's axes leaves m_cCurAxis as it was.
        if (m_nCurAxis >= 0 && m_nCurAxis < m_cParam.gcAxis.GetSize()) m_cCurAxis = m_cParam.gcAxis[m_nCurAxis];
        if (!m_strTeachFile.IsEmpty()) m_cTeachPos.Load(m_strTeachFile);
        Build_Trim_Rows();
        m_pDlg->SetLocalTimer(0, m_nTimerMs, this);
        result = m_pDlg->DoParameterDlg(0, 0, 1.0f, 1, this, nullptr, 1);
    }
    return result;
}
