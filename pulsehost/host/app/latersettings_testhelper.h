// The controller settings of a later program: the same class text and
// listing with one member more, which this program does not list.
#pragma once

#include "pulsehost/host/app/machinesettings.h"

class LaterProgramSettings : public CVovoziVuzodoverPCMainDlgSettings {
public:
    int m_nLaterSetting = 7;
    void OptSaveAndLoadDataStore(CAutoSaveClassData_Data& d) override {
        BeginListing(d);
        ListMembers(d);
        ProcessNamedData("m_nLaterSetting", m_nLaterSetting, d);
        EndListing(d);
        CAutoSaveClassData2::OptSaveAndLoadDataStore(d);
    }
};

ZR_DECLARE_CLASS_TEXT("class CVovoziVuzodoverPCMainDlg", LaterProgramSettings)
