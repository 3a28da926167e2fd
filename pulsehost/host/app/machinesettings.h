// The controller settings kept beside the program in "PulseHost_PCIE.dat"
// (a hash-store class-data file under the class text
// "class CVovoziVuzodoverPCMainDlg"): the exit password, the control period,
// the logical and physical axis counts, the thread count, the occupy mode and
// the simulated-output flag. A value the program cannot run with (a period
// of 0 or less, a count below 1, an occupy mode outside 0..3) is refused at
// load: the default stays and a trace line names the key.
#pragma once

#include "basekit/containers/mystringw.h"
#include "basekit/persist/autosaveclassdata2.h"
#include "basekit/persist/classtext.h"

class CVovoziVuzodoverPCMainDlgSettings : public CAutoSaveClassData2 {
public:
    CMyStringW m_cExitStr;
    double m_fContorlerSt = 0.002;
    int m_nMAX_AXIS_NUM = 32;
    int m_nMAX_PHYSIC_AXIS_NUM = 16;
    int m_nMaxThreadNum = 32;
    int m_nCriticalThreadOccupyMode = 0;
    int m_beSimOuputToFile = 1;
    void OptSaveAndLoadDataStore(CAutoSaveClassData_Data& d) override;

    // Loads path (flag 1: relative to the program's folder), refuses the
    // values that cannot run, and saves the result back (so the file holds
    // every key). Returns the number of refused values.
    int LoadAndCheck(const WCHAR* path, int flag);
    // Copies the period, the counts into the engine's settings.
    void ApplyToEngine() const;
};

ZR_DECLARE_CLASS_TEXT("class CVovoziVuzodoverPCMainDlg", CVovoziVuzodoverPCMainDlgSettings)
