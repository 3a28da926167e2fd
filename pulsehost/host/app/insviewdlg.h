// CVovoziVuzodovInstructionViewDlg: the instructions of one controller
// thread around its current one. A selection window asks for the controller
// ("选择控制器逻辑号:", controller 0 only), the range ("指令显示范围", 300)
// and the thread ("选择需要查看的线程"); the viewer then lists the lines with
// the current instruction selected, "刷新指令" (1) rebuilds them and
// "显示线程（本地）寄存器" (2) asks for the thread's local registers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "basekit/dialogs/parameterinoutdlg.h"
#include "pulsehost/host/app/dlgcallbacks.h"

class CVovoziVuzodovInstructionViewDlg : public CParameterInOutDlg, public CPulseHostDlgCallbacks {
public:
    enum { kRefreshButton = 1, kLocalRegButton = 2, kListRow = 3 };
    // The lines of a thread within range of its current instruction and the
    // selected one (GenInstructionLines under the caller's lock).
    using LineSource = std::function<std::vector<std::string>(int thread, int range, int& selected)>;
    CVovoziVuzodovInstructionViewDlg(int threadCount, LineSource source, std::function<void(int thread)> openLocalRegs);
    ~CVovoziVuzodovInstructionViewDlg() override;

    // Asks for controller, range and thread, then runs the viewer modally.
    // 0 when the selection was cancelled.
    int Open();
    void UpdateInsShowList();
    int GetThread() const { return m_nThread; }

    void OnLButtonUp(int userID, POINT, SIZE, unsigned, HWND) override;

private:
    int m_nThreadCount;
    LineSource m_cSource;
    std::function<void(int)> m_cOpenLocalRegs;
    int m_nControler = 0, m_nThread = 0, m_nRange = 300;
    CSmartPointer<CMyArray<CString>, 0> m_pLines;
    int m_nSelected = -1;
};
