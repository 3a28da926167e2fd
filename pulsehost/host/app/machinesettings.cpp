// The controller settings file; see machinesettings.h.
#include "pulsehost/host/app/machinesettings.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "basekit/hooks/systemhooks.h"
#include "basekit/system/tracelog.h"
#include "pulsehost/host/app/exitpassword.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "platform/win/textconv.h"

namespace {

std::string Number(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

}  // namespace

void CVovoziVuzodoverPCMainDlgSettings::OptSaveAndLoadDataStore(CAutoSaveClassData_Data& d) {
    BeginListing(d);
    ListMembers(d);
    EndListing(d);
    CAutoSaveClassData2::OptSaveAndLoadDataStore(d);
}

void CVovoziVuzodoverPCMainDlgSettings::ListMembers(CAutoSaveClassData_Data& d) {
    ForEachMember([&](const char* name, auto& member) { ProcessNamedData(name, member, d); }, *this);
}

void CVovoziVuzodoverPCMainDlgSettings::SaveFromWindow(const CVovoziVuzodoverPCMainDlgSettings& shown,
                                                       const WCHAR* path, int flag) const {
    // The values as the file holds them now, where it holds them; the
    // members the window changed on top.
    CVovoziVuzodoverPCMainDlgSettings saved(shown);
    const int read = saved.LoadAllClassParameterFromHashOpt(path, flag);
    ForEachMember(
        [](const char*, const auto& closed, const auto& opened, auto& out) {
            if (closed != opened) out = closed;
        },
        *this, shown, saved);
    if (!BeStoredExitPassword(saved.m_cExitStr)) saved.m_cExitStr = m_cExitStr;
    // A file that did not read is replaced without being read (and its
    // reading reported) a second time.
    if (read) saved.SaveAllClassParameterOverHashOpt(path, flag);
    else saved.SaveAllClassParameterToHashOpt(path, flag);
}

int CVovoziVuzodoverPCMainDlgSettings::LoadAndCheck(const WCHAR* path, int flag, std::vector<std::string>* refusals) {
    const int read = LoadAllClassParameterFromHashOpt(path, flag);
    // The values as the file holds them: what a save at the start writes, so
    // that a value this program refuses (a later program may run a wider
    // range) is not replaced by its default in the file.
    CVovoziVuzodoverPCMainDlgSettings asRead(*this);
    // A file that is there and did not read (damaged, or left empty or
    // zeroed by a power cut) is reported and kept: saving the defaults over
    // it now would drop the operator's exit password and values unasked. It
    // is replaced when the operator saves the settings.
    std::string file = Utf16ToUtf8(std::u16string_view(path, WStrLen(path)));
    if (flag == 1 && (file.empty() || file[0] != '/')) file = ZR_ProgramFolder().ToUtf8() + file;
    struct stat st {};
    const bool damaged = read == 0 && ::stat(file.c_str(), &st) == 0;
    if (damaged) {
        const std::string text = file + " does not read (damaged or cut); the defaults are used and the file is kept";
        TraceLog2File("PulseHost_PCIE.dat", 0, text.c_str());
        if (refusals) refusals->push_back(text);
    }
    const CVovoziVuzodoverPCMainDlgSettings defaults;
    using R = CMachineSettingsRange;
    int refused = 0;
    auto refuse = [&](const char* key, const std::string& value, const std::string& range, const std::string& fallback) {
        const std::string text = "PulseHost_PCIE.dat: " + std::string(key) + " = " + value + " refused (allowed " +
                                 range + "); the default " + fallback + " is used";
        TraceLog2File("PulseHost_PCIE.dat", 0, text.c_str());
        if (refusals) refusals->push_back(text);
        ++refused;
    };
    // NaN fails every comparison, so it is refused too.
    if (!(m_fContorlerSt >= R::kMinPeriod && m_fContorlerSt <= R::kMaxPeriod)) {
        refuse("m_fContorlerSt", Number(m_fContorlerSt), Number(R::kMinPeriod) + " to " + Number(R::kMaxPeriod) + " s",
               Number(defaults.m_fContorlerSt));
        m_fContorlerSt = defaults.m_fContorlerSt;
    }
    const struct {
        const char* key;
        int& value;
        int low, high, fallback;
    } ints[] = {
        {"m_nMAX_AXIS_NUM", m_nMAX_AXIS_NUM, 1, R::kMaxLogicalAxes, defaults.m_nMAX_AXIS_NUM},
        {"m_nMAX_PHYSIC_AXIS_NUM", m_nMAX_PHYSIC_AXIS_NUM, 1, R::kMaxPhysicalAxes, defaults.m_nMAX_PHYSIC_AXIS_NUM},
        {"m_nMaxThreadNum", m_nMaxThreadNum, 1, R::kMaxThreads, defaults.m_nMaxThreadNum},
        {"*( (int*)( &m_nCriticalThreadOccupyMode ) )", m_nCriticalThreadOccupyMode, 0, 3,
         defaults.m_nCriticalThreadOccupyMode},
        {"m_beSimOuputToFile", m_beSimOuputToFile, 0, 1, defaults.m_beSimOuputToFile},
    };
    for (const auto& v : ints) {
        if (v.value >= v.low && v.value <= v.high) continue;
        refuse(v.key, std::to_string(v.value), std::to_string(v.low) + " to " + std::to_string(v.high), std::to_string(v.fallback));
        v.value = v.fallback;
    }
    bool clearPassword = false;
    if (!BeStoredExitPassword(m_cExitStr)) {
        // A password written in the clear: keep only its digest.
        const WCHAR* clear = m_cExitStr.GetBuffer();
        m_cExitStr = HashExitPassword(std::u16string(clear ? clear : u"", static_cast<size_t>(m_cExitStr.GetLength())));
        TraceLog2File("PulseHost_PCIE.dat", 0, "m_cExitStr: the exit password is now kept as a digest");
        clearPassword = read != 0;
    }
    // The start writes the file only where there is none (the defaults) or
    // to replace a password kept in the clear. A file that read is otherwise
    // left as it is: it may come from a later program, whose members this
    // program does not list and would drop by saving its own. The operator's
    // save from the settings window replaces it.
    if (read == 0 && !damaged) {
        SaveAllClassParameterToHashOpt(path, flag);
    } else if (clearPassword) {
        asRead.m_cExitStr = m_cExitStr;
        asRead.SaveAllClassParameterOverHashOpt(path, flag);
    }
    return refused;
}

void CVovoziVuzodoverPCMainDlgSettings::ApplyToEngine() const {
    CEngineConfig& c = GetEngineConfig();
    c.fControlPeriod = m_fContorlerSt;
    c.nLogicalAxisCount = m_nMAX_AXIS_NUM;
    c.nPhysicalAxisCount = m_nMAX_PHYSIC_AXIS_NUM;
    c.nThreadCount = m_nMaxThreadNum;
}
