// CVovoziVuzodoverStatusViewDlg: the controller settings window opened by
// the main window's "控制器状态" button. Rows: the viewer buttons 0 to 2,
// the exit password "服务端退出确认码" (never shown: an empty field keeps the
// current password, a typed one replaces it), the occupy mode, the thread
// count and the two axis counts, the control frequency (eight periods, from
// 5000 Hz to 125 Hz; a stored period outside them is a ninth entry that
// keeps it) and the export button 3.
//
// On OK: a new frequency must be confirmed in a second window by typing it
// ("输入目标频率(%d)以生效"), else it is discarded; changed counts are
// announced; all values are written back (the period and counts take effect
// at the next start, the occupy mode and the password at once).
#pragma once

#include <functional>

#include "basekit/containers/mystringw.h"
#include "basekit/dialogs/parameterinoutdlg.h"
#include "pulsehost/host/app/dlgcallbacks.h"

class CVovoziVuzodoverPCMainDlgSettings;

class CVovoziVuzodoverStatusViewDlg : public CParameterInOutDlg, public CPulseHostDlgCallbacks {
public:
    enum { kFrequencies = 8 };
    // The selectable periods in seconds, and their labels' frequencies.
    static double PeriodOf(int index);
    static int FrequencyOf(double period);

    // onButton: the viewer and export buttons 0 to 3 (may be empty).
    explicit CVovoziVuzodoverStatusViewDlg(std::function<void(int)> onButton = nullptr);
    ~CVovoziVuzodoverStatusViewDlg() override;

    // Runs the window modally; on OK writes the edited values back and
    // returns 1, else 0 with nothing changed.
    int InitDlg(CMyStringW& exitCode, double& period, int& logicalAxes, int& physicalAxes, int& occupyMode,
                int& threads);
    // Runs the window over machine's values; on OK saves the values the
    // window changed to path (flag 1: relative to the program's folder),
    // keeping what else the file holds (SaveFromWindow), and returns 1;
    // else 0 with nothing changed or saved.
    int EditAndSave(CVovoziVuzodoverPCMainDlgSettings& machine, const WCHAR* path, int flag);

    void OnLButtonUp(int userID, POINT, SIZE, unsigned, HWND) override;

private:
    std::function<void(int)> m_cOnButton;
};
