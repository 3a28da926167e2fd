// The instruction viewer; see insviewdlg.h.
#include "pulsehost/host/app/insviewdlg.h"

#include "platform/win/wprintf.h"

// Asks for a thread and a range, then lists that thread's instructions in a second window. The
// lines come from the source callback, and the list control shares m_pLines and m_nSelected with
// the refresh code. The list is filled once before the window is built and again at each press of
// the refresh button.
CVovoziVuzodovInstructionViewDlg::CVovoziVuzodovInstructionViewDlg(int threadCount, LineSource source,
                                                                   std::function<void(int thread)> openLocalRegs)
    : m_nThreadCount(threadCount),
      m_cSource(std::move(source)),
      m_cOpenLocalRegs(std::move(openLocalRegs)),
      m_pLines(1) {}

// Closes the window while the lines and callbacks it uses still exist; members are destroyed right
// after this body.
CVovoziVuzodovInstructionViewDlg::~CVovoziVuzodovInstructionViewDlg() { CloseAndWaitForWindow(); }

int CVovoziVuzodovInstructionViewDlg::Open() {
    {
        CParameterInOutDlg choose;
        CSmartPointer<CMyArray<CString>, 0> controlers(1), threads(1);
        controlers->Add(CString(WFormat(u"控制器逻辑：%d", 0)));
        for (int t = 0; t < m_nThreadCount; ++t) threads->Add(CString(WFormat(u"线程 ： %d", t)));
        choose.AddDropdownList(u"选择控制器逻辑号:", 0, 12, controlers, m_nControler, 1, 0, nullptr);
        choose.AddDataEdit(u"指令显示范围", 0, 12, m_nRange, 1, 1, nullptr);
        choose.AddListBox(u"选择需要查看的线程", 0, 12, threads, m_nThread, 8, 1, 2, nullptr);
        choose.SetCaptionName(u"选择线程");
        // Any result but 1 ends Open before a viewer control is added.
        if (choose.DoParameterDlg(0, 0, 1.0f, 1, nullptr, nullptr, 1) != 1) return 0;
    }
    // With 4 threads, a choice of 4 or -1 falls back to thread 0.
    if (m_nThread < 0 || m_nThread >= m_nThreadCount) m_nThread = 0;
    if (m_nRange < 0) m_nRange = 0;
    UpdateInsShowList();
    AddButton(u"刷新指令", 0, 12, 1, kRefreshButton, this, 1, 1.0f);
    AddButton(u"显示线程（本地）寄存器", 1, 12, 1, kLocalRegButton, this, 1, 1.0f);
    AddListBox(u"", 0, 40, m_pLines, m_nSelected, 20, 2, kListRow, nullptr);
    SetCaptionName(WFormat(u"逻辑控制器 %d  , 线程 %d 的指令", m_nControler, m_nThread).c_str());
    DoParameterDlg(0, 0, 1.0f, 0, this, nullptr, 1);
    return 1;
}

void CVovoziVuzodovInstructionViewDlg::UpdateInsShowList() {
    // Stays -1 unless the source sets a row.
    int selected = -1;
    const std::vector<std::string> lines = m_cSource(m_nThread, m_nRange, selected);
    // Emptied in place, because the list box was handed this same array.
    m_pLines->SetArraySize(0);
    for (const std::string& line : lines) m_pLines->Add(CString(line.c_str()));
    m_nSelected = selected;
}

void CVovoziVuzodovInstructionViewDlg::OnLButtonUp(int userID, POINT, SIZE, unsigned, HWND) {
    if (userID == kRefreshButton) {
        UpdateInsShowList();
        // The refill changes only the members, so the display call has to follow it.
        LoadAndDispInputData();
    } else if (userID == kLocalRegButton && m_cOpenLocalRegs) {
        m_cOpenLocalRegs(m_nThread);
    }
}
