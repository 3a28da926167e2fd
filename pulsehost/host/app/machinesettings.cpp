// The controller settings file; see machinesettings.h.
#include "pulsehost/host/app/machinesettings.h"

#include <string>

#include "basekit/system/tracelog.h"
#include "pulsehost/host/app/exitpassword.h"
#include "pulsehost/engine/process/engineconfig.h"

void CVovoziVuzodoverPCMainDlgSettings::OptSaveAndLoadDataStore(CAutoSaveClassData_Data& d) {
    BeginListing(d);
    ProcessNamedData("m_cExitStr", m_cExitStr, d);
    ProcessNamedData("m_fContorlerSt", m_fContorlerSt, d);
    ProcessNamedData("m_nMAX_AXIS_NUM", m_nMAX_AXIS_NUM, d);
    ProcessNamedData("m_nMAX_PHYSIC_AXIS_NUM", m_nMAX_PHYSIC_AXIS_NUM, d);
    ProcessNamedData("m_nMaxThreadNum", m_nMaxThreadNum, d);
    ProcessNamedData("*( (int*)( &m_nCriticalThreadOccupyMode ) )", m_nCriticalThreadOccupyMode, d);
    ProcessNamedData("m_beSimOuputToFile", m_beSimOuputToFile, d);
    EndListing(d);
    CAutoSaveClassData2::OptSaveAndLoadDataStore(d);
}

int CVovoziVuzodoverPCMainDlgSettings::LoadAndCheck(const WCHAR* path, int flag) {
    LoadAllClassParameterFromHashOpt(path, flag);
    const CVovoziVuzodoverPCMainDlgSettings defaults;
    int refused = 0;
    auto refuse = [&](const char* key) {
        TraceLog2File("PulseHost_PCIE.dat", 0, (std::string("value refused, default kept: ") + key).c_str());
        ++refused;
    };
    if (!(m_fContorlerSt > 0)) {
        refuse("m_fContorlerSt");
        m_fContorlerSt = defaults.m_fContorlerSt;
    }
    if (m_nMAX_AXIS_NUM < 1) {
        refuse("m_nMAX_AXIS_NUM");
        m_nMAX_AXIS_NUM = defaults.m_nMAX_AXIS_NUM;
    }
    if (m_nMAX_PHYSIC_AXIS_NUM < 1) {
        refuse("m_nMAX_PHYSIC_AXIS_NUM");
        m_nMAX_PHYSIC_AXIS_NUM = defaults.m_nMAX_PHYSIC_AXIS_NUM;
    }
    if (m_nMaxThreadNum < 1) {
        refuse("m_nMaxThreadNum");
        m_nMaxThreadNum = defaults.m_nMaxThreadNum;
    }
    if (m_nCriticalThreadOccupyMode < 0 || m_nCriticalThreadOccupyMode > 3) {
        refuse("*( (int*)( &m_nCriticalThreadOccupyMode ) )");
        m_nCriticalThreadOccupyMode = defaults.m_nCriticalThreadOccupyMode;
    }
    if (!BeStoredExitPassword(m_cExitStr)) {
        // A password written in the clear: keep only its digest.
        const WCHAR* clear = m_cExitStr.GetBuffer();
        m_cExitStr = HashExitPassword(std::u16string(clear ? clear : u"", static_cast<size_t>(m_cExitStr.GetLength())));
        TraceLog2File("PulseHost_PCIE.dat", 0, "m_cExitStr: the exit password is now kept as a digest");
    }
    SaveAllClassParameterToHashOpt(path, flag);
    return refused;
}

void CVovoziVuzodoverPCMainDlgSettings::ApplyToEngine() const {
    CEngineConfig& c = GetEngineConfig();
    c.fControlPeriod = m_fContorlerSt;
    c.nLogicalAxisCount = m_nMAX_AXIS_NUM;
    c.nPhysicalAxisCount = m_nMAX_PHYSIC_AXIS_NUM;
    c.nThreadCount = m_nMaxThreadNum;
}
