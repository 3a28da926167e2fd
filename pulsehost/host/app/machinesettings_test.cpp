#include "pulsehost/host/app/machinesettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdlib.h>

#include "platform/win/cstring.h"
#include "platform/win/msgbox.h"
#include "pulsehost/host/app/exitpassword.h"
#include "pulsehost/host/app/settingsfile_testhelper.h"
#include "testsupport/powercutcopies.h"
#include "testsupport/storagefaults.h"

TEST(MachineSettings, DefaultsAndRefusedValues) {
    char tmpl[] = "/tmp/machinesettings_test_XXXXXX";
    const std::string folder = mkdtemp(tmpl);
    const CString path((folder + "/PulseHost_PCIE.dat").c_str());
    CVovoziVuzodoverPCMainDlgSettings s;
    EXPECT_EQ(s.LoadAndCheck(path.GetString(), 0), 0);  // no file: the defaults, and the file is written
    EXPECT_EQ(s.m_fContorlerSt, 0.002);
    EXPECT_EQ(s.m_nMAX_AXIS_NUM, 32);
    EXPECT_EQ(s.m_nMAX_PHYSIC_AXIS_NUM, 16);
    EXPECT_EQ(s.m_nMaxThreadNum, 32);
    EXPECT_EQ(s.m_nCriticalThreadOccupyMode, 0);
    EXPECT_EQ(s.m_beSimOuputToFile, 1);
    EXPECT_TRUE(s.m_cExitStr.IsEmpty());
    EXPECT_TRUE(std::filesystem::exists(folder + "/PulseHost_PCIE.dat"));

    CVovoziVuzodoverPCMainDlgSettings bad;
    bad.m_fContorlerSt = 0;
    bad.m_nMaxThreadNum = 0;
    bad.m_nCriticalThreadOccupyMode = 4;
    bad.m_nMAX_AXIS_NUM = 8;
    bad.SaveAllClassParameterToHashOpt(path.GetString(), 0);
    CVovoziVuzodoverPCMainDlgSettings loaded;
    EXPECT_EQ(loaded.LoadAndCheck(path.GetString(), 0), 3);
    EXPECT_EQ(loaded.m_fContorlerSt, 0.002);
    EXPECT_EQ(loaded.m_nMaxThreadNum, 32);
    EXPECT_EQ(loaded.m_nCriticalThreadOccupyMode, 0);
    EXPECT_EQ(loaded.m_nMAX_AXIS_NUM, 8);  // a good value is kept
    std::filesystem::remove_all(folder);
}

// Values past the range the program can run (an infinite or vanishing
// period, counts that would take all memory) are refused one by one with a
// message naming the file, the key and the range; the default takes their
// place and the values in range stay.
TEST(MachineSettings, ValuesOutsideTheRunnableRangeAreRefusedWithTheirRange) {
    char tmpl[] = "/tmp/machinesettings_test_XXXXXX";
    const std::string folder = mkdtemp(tmpl);
    const CString path((folder + "/PulseHost_PCIE.dat").c_str());
    using R = CMachineSettingsRange;
    const struct {
        const char* what;
        double period;
        int logical, physical, threads, occupy, simOutput;
        const char* refusedKey;  // nullptr: every value is kept
    } cases[] = {
        {"infinite period", INFINITY, 32, 16, 32, 0, 1, "m_fContorlerSt"},
        {"NaN period", NAN, 32, 16, 32, 0, 1, "m_fContorlerSt"},
        {"picosecond period", 1e-12, 32, 16, 32, 0, 1, "m_fContorlerSt"},
        {"period of 31 years", 1e9, 32, 16, 32, 0, 1, "m_fContorlerSt"},
        {"period just below 0.2 ms", 0.000199, 32, 16, 32, 0, 1, "m_fContorlerSt"},
        {"period just above 8 ms", 0.0081, 32, 16, 32, 0, 1, "m_fContorlerSt"},
        {"100,000 logical axes", 0.002, 100000, 16, 32, 0, 1, "m_nMAX_AXIS_NUM"},
        {"2^31-1 logical axes", 0.002, 2147483647, 16, 32, 0, 1, "m_nMAX_AXIS_NUM"},
        {"256 physical axes", 0.002, 32, 256, 32, 0, 1, "m_nMAX_PHYSIC_AXIS_NUM"},
        {"65 threads", 0.002, 32, 16, 65, 0, 1, "m_nMaxThreadNum"},
        {"2^31-1 threads", 0.002, 32, 16, 2147483647, 0, 1, "m_nMaxThreadNum"},
        {"simulated-output flag 2", 0.002, 32, 16, 32, 0, 2, "m_beSimOuputToFile"},
        {"the lower ends", R::kMinPeriod, 1, 1, 1, 0, 0, nullptr},
        {"the upper ends", R::kMaxPeriod, R::kMaxLogicalAxes, R::kMaxPhysicalAxes, R::kMaxThreads, 3, 1, nullptr},
    };
    for (const auto& c : cases) {
        CVovoziVuzodoverPCMainDlgSettings stored;
        stored.m_fContorlerSt = c.period;
        stored.m_nMAX_AXIS_NUM = c.logical;
        stored.m_nMAX_PHYSIC_AXIS_NUM = c.physical;
        stored.m_nMaxThreadNum = c.threads;
        stored.m_nCriticalThreadOccupyMode = c.occupy;
        stored.m_beSimOuputToFile = c.simOutput;
        stored.SaveAllClassParameterToHashOpt(path.GetString(), 0);
        CVovoziVuzodoverPCMainDlgSettings loaded;
        std::vector<std::string> refusals;
        EXPECT_EQ(loaded.LoadAndCheck(path.GetString(), 0, &refusals), c.refusedKey ? 1 : 0) << c.what;
        if (c.refusedKey) {
            ASSERT_EQ(refusals.size(), 1u) << c.what;
            const std::string& text = refusals[0];
            EXPECT_EQ(text.rfind("PulseHost_PCIE.dat: " + std::string(c.refusedKey) + " = ", 0), 0u) << text;
            EXPECT_NE(text.find("(allowed "), std::string::npos) << text;
            EXPECT_NE(text.find(" to "), std::string::npos) << text;
            EXPECT_NE(text.find("the default"), std::string::npos) << text;
        }
        const CVovoziVuzodoverPCMainDlgSettings d;
        const bool periodKept = std::isfinite(c.period) && c.period >= R::kMinPeriod && c.period <= R::kMaxPeriod;
        EXPECT_EQ(loaded.m_fContorlerSt, periodKept ? c.period : d.m_fContorlerSt) << c.what;
        EXPECT_EQ(loaded.m_nMAX_AXIS_NUM, c.logical <= R::kMaxLogicalAxes ? c.logical : d.m_nMAX_AXIS_NUM) << c.what;
        EXPECT_EQ(loaded.m_nMAX_PHYSIC_AXIS_NUM, c.physical <= R::kMaxPhysicalAxes ? c.physical : d.m_nMAX_PHYSIC_AXIS_NUM)
            << c.what;
        EXPECT_EQ(loaded.m_nMaxThreadNum, c.threads <= R::kMaxThreads ? c.threads : d.m_nMaxThreadNum) << c.what;
        EXPECT_EQ(loaded.m_beSimOuputToFile, c.simOutput <= 1 ? c.simOutput : d.m_beSimOuputToFile) << c.what;
    }
    std::filesystem::remove_all(folder);
}

namespace {

// A settings file an operator changed (an exit password, a period of 4 ms)
// in a folder of its own, removed at the end.
struct OperatorSettingsFile : TempSettingsFile {
    OperatorSettingsFile() {
        CVovoziVuzodoverPCMainDlgSettings saved;
        saved.m_cExitStr = u"secret";
        saved.m_fContorlerSt = 0.004;
        saved.SaveAllClassParameterToHashOpt(path.GetString(), 0);
    }
};

std::string FileBytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// A settings file left by a power cut (empty, zeros, its tail lost) does not
// read: the run goes on with the defaults, a message names the file, and the
// start does not save the defaults over it (the operator's exit password and
// values are not replaced behind their back).
TEST(MachineSettings, AFileLeftByAPowerCutIsReportedAndNotSavedOver) {
    const OperatorSettingsFile saved;
    const std::string& file = saved.file;
    const CString& path = saved.path;
    auto fileBytes = [&file] { return FileBytes(file); };
    const std::string good = fileBytes();
    ASSERT_FALSE(good.empty());
    for (const zrtest::PowerCutCopy& copy : zrtest::PowerCutCopies(good)) {
        SCOPED_TRACE(copy.shape);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << copy.bytes;
        CVovoziVuzodoverPCMainDlgSettings loaded;
        std::vector<std::string> refusals;
        loaded.LoadAndCheck(path.GetString(), 0, &refusals);
        EXPECT_EQ(loaded.m_fContorlerSt, 0.002);
        EXPECT_TRUE(fileBytes() == copy.bytes);
        EXPECT_EQ(refusals.size(), 1u);
        if (refusals.empty()) continue;
        EXPECT_NE(refusals[0].find(file), std::string::npos) << refusals[0];
        EXPECT_NE(refusals[0].find("does not read"), std::string::npos) << refusals[0];
    }
}

// A settings file whose medium fails (at the open, half-way) is reported as
// not read and kept as it is: the defaults are not saved over the exit
// password. A medium that returns a few bytes per read gives every value.
TEST(MachineSettings, AFileThatFailsToReadIsReportedAndNotSavedOver) {
    const OperatorSettingsFile saved;
    const std::string& file = saved.file;
    const CString& path = saved.path;
    auto fileBytes = [&file] { return FileBytes(file); };
    const std::string good = fileBytes();
    ASSERT_GT(good.size(), 40u);
    const struct {
        const char* name;
        zrtest::StorageFaults faults;
        bool reads;
    } cases[] = {
        {"read error", zrtest::ReadFailsFrom(file, 40), false},
        {"open error", zrtest::OpenFails(file), false},
        {"short reads", zrtest::ShortReads(file, 3), true},
    };
    for (const auto& c : cases) {
        const int r = zrtest::RunWithStorageFaults(c.faults, nullptr, [&]() -> int {
            CVovoziVuzodoverPCMainDlgSettings loaded;
            std::vector<std::string> refusals;
            loaded.LoadAndCheck(path.GetString(), 0, &refusals);
            if (zrtest::StorageFaultsGiven() == 0) return 1;
            if (loaded.m_fContorlerSt != (c.reads ? 0.004 : 0.002)) return 2;
            if (refusals.size() != (c.reads ? 0u : 1u)) return 3;
            if (!c.reads && refusals[0].find("does not read") == std::string::npos) return 4;
            return 0;
        });
        if (r == zrtest::kNoStorageFaults) GTEST_SKIP() << "no seccomp filter here";
        EXPECT_EQ(r, 0) << c.name;
        // A file that read is saved back (the clear password as its digest).
        if (!c.reads) EXPECT_TRUE(fileBytes() == good) << c.name;
        else std::ofstream(file, std::ios::binary | std::ios::trunc) << good;
    }
}

// A settings file written by a later program is read for what this program
// knows and left as it is at the start: a member this program does not list,
// a value beyond this program's range (refused in memory, the default runs)
// and a store of a later format (not read at all) all stay in the file for
// the later program. Only the operator's save from the settings window
// replaces the file.
TEST(MachineSettings, AFileOfALaterProgramIsReadAndNotRewrittenAtTheStart) {
    const OperatorSettingsFile folder;
    const struct {
        const char* what;
        int threads;
        bool laterFormat;
        int refused;
        int threadsRead;
        double periodRead;
    } cases[] = {
        {"a member this program does not list", 32, false, 0, 32, 0.004},
        {"a thread count beyond this program's range", 96, false, 1, 32, 0.004},
        {"a store of a later format", 32, true, 1, 32, 0.002},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LaterProgramSettings later;
        later.m_cExitStr = HashExitPassword(u"secret");
        later.m_fContorlerSt = 0.004;
        later.m_nMaxThreadNum = c.threads;
        later.m_nLaterSetting = 11;
        later.SaveAllClassParameterToHashOpt(folder.path.GetString(), 0);
        if (c.laterFormat) {
            // The format word follows the 4-byte mark.
            std::string bytes = FileBytes(folder.file);
            ASSERT_GT(bytes.size(), 8u);
            bytes[4] = 2;
            std::ofstream(folder.file, std::ios::binary | std::ios::trunc) << bytes;
        }
        const std::string written = FileBytes(folder.file);

        CVovoziVuzodoverPCMainDlgSettings loaded;
        std::vector<std::string> refusals;
        EXPECT_EQ(loaded.LoadAndCheck(folder.path.GetString(), 0, &refusals), c.laterFormat ? 0 : c.refused);
        EXPECT_EQ(refusals.size(), static_cast<size_t>(c.refused));
        EXPECT_EQ(loaded.m_nMaxThreadNum, c.threadsRead);
        EXPECT_EQ(loaded.m_fContorlerSt, c.periodRead);
        EXPECT_TRUE(FileBytes(folder.file) == written);
        if (c.laterFormat) continue;
        LaterProgramSettings again;
        again.LoadAllClassParameterFromHashOpt(folder.path.GetString(), 0);
        EXPECT_EQ(again.m_nLaterSetting, 11);
        EXPECT_EQ(again.m_nMaxThreadNum, c.threads);
    }
}

// A later program's file with the exit password in the clear (as an old
// program kept it) is written back at the start for the digest alone: the
// member this program does not list and a value past its range stay.
TEST(MachineSettings, AClearPasswordInALaterProgramsFileIsReplacedAloneAtTheStart) {
    const OperatorSettingsFile folder;
    LaterProgramSettings later;
    later.m_cExitStr = CMyStringW(u"klartext");
    later.m_nMaxThreadNum = 96;
    later.m_nLaterSetting = 11;
    later.SaveAllClassParameterToHashOpt(folder.path.GetString(), 0);
    CVovoziVuzodoverPCMainDlgSettings loaded;
    EXPECT_EQ(loaded.LoadAndCheck(folder.path.GetString(), 0), 1);
    EXPECT_EQ(loaded.m_nMaxThreadNum, 32);
    LaterProgramSettings again;
    again.LoadAllClassParameterFromHashOpt(folder.path.GetString(), 0);
    EXPECT_TRUE(BeStoredExitPassword(again.m_cExitStr));
    EXPECT_EQ(ExitPasswordMatches(again.m_cExitStr, u"klartext"), 1);
    EXPECT_EQ(again.m_nLaterSetting, 11);
    EXPECT_EQ(again.m_nMaxThreadNum, 96);
}

// The window's save over a file that does not read (not a store at all)
// writes the values the window closed with, and the file's reading is
// reported once.
TEST(MachineSettings, TheWindowsSaveReplacesAFileThatDoesNotRead) {
    const TempSettingsFile folder;
    std::ofstream(folder.file, std::ios::binary) << std::string(64, 'x');
    CVovoziVuzodoverPCMainDlgSettings shown, closed;
    closed.m_nMAX_AXIS_NUM = 16;
    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
    closed.SaveFromWindow(shown, folder.path.GetString(), 0);
    EXPECT_EQ(TakeCapturedMessageBoxes().size(), 1u);
    SetMessageBoxCapture(false);
    CVovoziVuzodoverPCMainDlgSettings stored;
    EXPECT_EQ(stored.LoadAllClassParameterFromHashOpt(folder.path.GetString(), 0), 1);
    EXPECT_EQ(stored.m_nMAX_AXIS_NUM, 16);
}

// The settings window's save keeps the password as the program holds it
// (its digest) when the file it merges into holds one in the clear (put
// there by hand while the program ran): the clear text is never written back.
TEST(MachineSettings, TheWindowsSaveNeverWritesBackAClearPasswordOfTheFile) {
    const TempSettingsFile folder;
    CVovoziVuzodoverPCMainDlgSettings shown;
    shown.m_cExitStr = HashExitPassword(u"geheim");
    CVovoziVuzodoverPCMainDlgSettings byHand;
    byHand.m_cExitStr = CMyStringW(u"klartext");
    byHand.SaveAllClassParameterToHashOpt(folder.path.GetString(), 0);
    CVovoziVuzodoverPCMainDlgSettings closed(shown);
    closed.m_nMAX_AXIS_NUM = 16;
    closed.SaveFromWindow(shown, folder.path.GetString(), 0);
    CVovoziVuzodoverPCMainDlgSettings stored;
    ASSERT_EQ(stored.LoadAllClassParameterFromHashOpt(folder.path.GetString(), 0), 1);
    EXPECT_EQ(stored.m_nMAX_AXIS_NUM, 16);
    EXPECT_TRUE(BeStoredExitPassword(stored.m_cExitStr));
    EXPECT_EQ(ExitPasswordMatches(stored.m_cExitStr, u"geheim"), 1);
    std::ifstream in(folder.file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::u16string wide = u"klartext";
    EXPECT_EQ(bytes.find(std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2)), std::string::npos);
    EXPECT_EQ(bytes.find("klartext"), std::string::npos);
}
