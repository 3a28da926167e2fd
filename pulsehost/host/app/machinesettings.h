// The controller settings kept beside the program in "PulseHost_PCIE.dat"
// (a hash-store class-data file under the class text
// "class CVovoziVuzodoverPCMainDlg"): the exit password, the control period,
// the logical and physical axis counts, the thread count, the occupy mode and
// the simulated-output flag. A value outside the range the program can run
// (below) is refused at load: the default stays, and a message names the
// file, the key and the range.
#pragma once

#include <string>
#include <vector>

#include "basekit/containers/mystringw.h"
#include "basekit/persist/autosaveclassdata2.h"
#include "basekit/persist/classtext.h"

// The ranges the program runs with:
// - the period: the settings window's choices, 5000 Hz (0.2 ms) to 125 Hz
//   (8 ms); a shorter one leaves no time for the cycle, a longer one stalls
//   the gap packets (one every int(0.05 s / T) syncs) and the devices' sync;
// - threads: one interpolation group per controller thread, and there are 64;
// - physical axes: the card reports its count in one byte, and the CAN
//   devices are numbered 1 to 255;
// - logical axes: every logical axis is stepped every cycle; 1024 keep the
//   axis step well inside the shortest period, where 100,000 took 29 ms.
struct CMachineSettingsRange {
    static constexpr double kMinPeriod = 0.0002, kMaxPeriod = 0.008;
    static constexpr int kMaxThreads = 64;
    static constexpr int kMaxPhysicalAxes = 255;
    static constexpr int kMaxLogicalAxes = 1024;
};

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

    // Loads path (flag 1: relative to the program's folder) and refuses the
    // values that cannot run (each with a message in refusals, also traced).
    // A missing file is written with the defaults; a file that read is
    // written back only to keep a clear exit password as its digest (with
    // its values as read); a file that is there but does not read is
    // reported in refusals and not saved over. Returns the number of refused
    // values.
    int LoadAndCheck(const WCHAR* path, int flag, std::vector<std::string>* refusals = nullptr);
    // Copies the period, the counts into the engine's settings.
    void ApplyToEngine() const;
    // The settings window's save: shown holds the values the window was
    // opened with, this object those it closed with. Writes path with the
    // members the window changed; every other member and record stays as
    // the file holds it (the members a later program lists, a value this
    // program refused at its start and the window left alone), except that
    // an exit password is never written in the clear. A file that is
    // missing or does not read is written with this object's values.
    void SaveFromWindow(const CVovoziVuzodoverPCMainDlgSettings& shown, const WCHAR* path, int flag) const;

protected:
    // The members' steps, in the file's order, inside the listing's area.
    void ListMembers(CAutoSaveClassData_Data& d);

private:
    // Calls f(name text, member of each of s...) for every member, in the
    // file's order.
    template <class F, class... S>
    static void ForEachMember(F&& f, S&... s) {
        f("m_cExitStr", s.m_cExitStr...);
        f("m_fContorlerSt", s.m_fContorlerSt...);
        f("m_nMAX_AXIS_NUM", s.m_nMAX_AXIS_NUM...);
        f("m_nMAX_PHYSIC_AXIS_NUM", s.m_nMAX_PHYSIC_AXIS_NUM...);
        f("m_nMaxThreadNum", s.m_nMaxThreadNum...);
        f("*( (int*)( &m_nCriticalThreadOccupyMode ) )", s.m_nCriticalThreadOccupyMode...);
        f("m_beSimOuputToFile", s.m_beSimOuputToFile...);
    }
};

ZR_DECLARE_CLASS_TEXT("class CVovoziVuzodoverPCMainDlg", CVovoziVuzodoverPCMainDlgSettings)
