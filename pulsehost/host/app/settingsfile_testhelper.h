// Test helpers for the controller settings file: a folder of its own with
// the file's path, and the settings of a later program.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/win/cstring.h"
#include "pulsehost/host/app/machinesettings.h"

// A new folder under /tmp for "PulseHost_PCIE.dat", removed with the object.
struct TempSettingsFile {
    TempSettingsFile() = default;
    TempSettingsFile(const TempSettingsFile&) = delete;
    TempSettingsFile& operator=(const TempSettingsFile&) = delete;
    ~TempSettingsFile() { std::filesystem::remove_all(folder); }
    static std::string MakeFolder() {
        char tmpl[] = "/tmp/settingsfile_test_XXXXXX";
        const char* made = mkdtemp(tmpl);
        return made ? made : "";
    }
    const std::string folder = MakeFolder();
    const std::string file = folder + "/PulseHost_PCIE.dat";
    const CString path{file.c_str()};
};

// The settings of a later program: the same class text and listing with one
// member more, which this program does not list.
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
