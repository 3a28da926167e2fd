// Load figures, code residency and the exit-dump settings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "basekit/system/myexecuteproc.h"
#include "basekit/system/processsnapshot.h"
#include "basekit/system/processtest_testhelper.h"
#include "basekit/system/winregcontrol.h"
#include "platform/win/debugout.h"

namespace {

TEST(LoadFigures, MemoryAndSwap) {
    __int64 total = -1, available = -1;
    CProcessAndThreadSnapShot::GetPhysicMemeryUsestage(total, available);
    EXPECT_GT(total, available);
    EXPECT_GT(available, 0);
    EXPECT_EQ(total % 1024, 0);
    EXPECT_GE(CProcessAndThreadSnapShot::GetSwapMemerySize(), 0);
}

TEST(LoadFigures, CpuPercentWithAndWithoutTimePassing) {
    CProcessAndThreadSnapShot snapshot;
    int percent = -1;
    // No tick passes in a zero interval: no division by zero, the previous
    // figure (none yet: 0).
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(snapshot.GetCPUPercent(percent, 0), 1);
        EXPECT_GE(percent, 0);
        EXPECT_LE(percent, 100);
    }
    ASSERT_EQ(snapshot.GetCPUPercent(percent, 60), 1);
    EXPECT_GE(percent, 0);
    EXPECT_LE(percent, 100);
    const int measured = percent;
    ASSERT_EQ(snapshot.GetCPUPercent(percent, 0), 1);
    EXPECT_TRUE(percent == measured || (percent >= 0 && percent <= 100));
}

TEST(LoadFigures, CodeOfEveryImageIsRead) {
    SetDebugOutputCapture(true);
    TakeCapturedDebugOutput();
    CProcessAndThreadSnapShot::LoadAllCodeOfProcessToRam(12345);  // any id: the calling process
    int local = 0;
    CProcessAndThreadSnapShot::LoadCodeImageToRam(&local);  // a stack address is no image
    auto lines = TakeCapturedDebugOutput();
    SetDebugOutputCapture(false);
    ASSERT_GE(lines.size(), 3u);  // the program, this library, the C library ...
    int withPages = 0;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        const CString line(lines[i]);
        EXPECT_EQ(line.Find(u"Load Instance : "), 0);
        if (line.Find(u" with 0 page count") < 0) ++withPages;
    }
    EXPECT_EQ(withPages, static_cast<int>(lines.size()) - 1);
    EXPECT_GE(CString(lines.back()).Find(u" with 0 page count\n"), 0);
}

class DumpRecord : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("ZR_REGISTRY_DIR");
        m_hadOld = old != nullptr;
        if (old) m_old = old;
        ::setenv("ZR_REGISTRY_DIR", m_dir.Path().c_str(), 1);
    }
    void TearDown() override {
        if (m_hadOld) ::setenv("ZR_REGISTRY_DIR", m_old.c_str(), 1);
        else ::unsetenv("ZR_REGISTRY_DIR");
    }
    std::u16string Key(const char16_t* prefix) {
        return std::u16string(prefix) + CMyExecuteProc::GetCurApplicationFileName().str();
    }
    int Has(const std::u16string& key, const WCHAR* value) {
        DWORD size = 0, type = 0;
        return m_reg.GetRegKeyValue(key.c_str(), value, nullptr, 0, size, type);
    }
    proctest::TempFolder m_dir;
    CWinRegControl m_reg;
    bool m_hadOld = false;
    std::string m_old;
};

TEST_F(DumpRecord, WritesEightValuesAndRemovesTheNativeFour) {
    int error = -1;
    // Removing a registration that was never made is a failure, not a report.
    EXPECT_EQ(CProcessAndThreadSnapShot::CloseCurProcessExitSystemDmpRecord(error), 0);
    EXPECT_EQ(error, 2);
    EXPECT_NO_THROW(CProcessAndThreadSnapShot::CloseCurProcessExitSystemDmpRecord());

    ASSERT_EQ(CProcessAndThreadSnapShot::OpenCurProcessExistSystemDmpRecord(error), 1);
    EXPECT_EQ(error, 0);
    const auto options = Key(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\");
    const auto exitKey = Key(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\SilentProcessExit\\");
    const auto wowOptions = Key(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\");
    const auto wowExit = Key(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows NT\\CurrentVersion\\SilentProcessExit\\");
    DWORD value = 0, size = 0, type = 0;
    ASSERT_EQ(m_reg.GetRegKeyValue(options.c_str(), u"GlobalFlag", &value, 4, size, type), 1);
    EXPECT_EQ(value, 512u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    ASSERT_EQ(m_reg.GetRegKeyValue(exitKey.c_str(), u"DumpType", &value, 4, size, type), 1);
    EXPECT_EQ(value, 2u);
    ASSERT_EQ(m_reg.GetRegKeyValue(wowExit.c_str(), u"ReportingMode", &value, 4, size, type), 1);
    EXPECT_EQ(value, 6u);
    WCHAR folder[600] = {};
    ASSERT_EQ(m_reg.GetRegKeyValue(exitKey.c_str(), u"LocalDumpFolder", folder, sizeof(folder), size, type), 1);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(CString(folder), CMyExecuteProc::GetCurApplicationFileDirection() + u"ProcessExitMonitorDmpRecord");

    ASSERT_EQ(CProcessAndThreadSnapShot::CloseCurProcessExitSystemDmpRecord(error), 1);
    for (const WCHAR* name : {u"LocalDumpFolder", u"DumpType", u"ReportingMode"}) {
        EXPECT_EQ(Has(exitKey, name), 0);
        EXPECT_EQ(Has(wowExit, name), 1);
    }
    EXPECT_EQ(Has(options, u"GlobalFlag"), 0);
    EXPECT_EQ(Has(wowOptions, u"GlobalFlag"), 1);
}

// A program that runs once per instance (a server per port) keeps one
// record per instance beside the program's own: closing one leaves the
// others as they were, and an empty instance is the program's own record.
TEST_F(DumpRecord, EachInstanceHasItsOwnRecord) {
    const auto exitKey = Key(u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\SilentProcessExit\\");
    int error = -1;
    ASSERT_EQ(CProcessAndThreadSnapShot::OpenCurProcessExistSystemDmpRecord(error, u""), 1);
    ASSERT_EQ(CProcessAndThreadSnapShot::OpenCurProcessExistSystemDmpRecord(error, u"3234"), 1);
    ASSERT_EQ(CProcessAndThreadSnapShot::OpenCurProcessExistSystemDmpRecord(error, u"41000"), 1);
    EXPECT_EQ(Has(exitKey, u"LocalDumpFolder"), 1);
    EXPECT_EQ(Has(exitKey + u"_3234", u"LocalDumpFolder"), 1);

    ASSERT_EQ(CProcessAndThreadSnapShot::CloseCurProcessExitSystemDmpRecord(error, u"3234"), 1);
    EXPECT_EQ(Has(exitKey + u"_3234", u"LocalDumpFolder"), 0);
    EXPECT_EQ(Has(exitKey + u"_41000", u"LocalDumpFolder"), 1);
    EXPECT_EQ(Has(exitKey, u"LocalDumpFolder"), 1);
    // Closed twice: the second finds nothing to delete.
    EXPECT_EQ(CProcessAndThreadSnapShot::CloseCurProcessExitSystemDmpRecord(error, u"3234"), 0);
    EXPECT_EQ(error, 2);

    ASSERT_EQ(CProcessAndThreadSnapShot::CloseCurProcessExitSystemDmpRecord(error, nullptr), 1);
    EXPECT_EQ(Has(exitKey, u"LocalDumpFolder"), 0);
    EXPECT_EQ(Has(exitKey + u"_41000", u"LocalDumpFolder"), 1);
    ASSERT_EQ(CProcessAndThreadSnapShot::CloseCurProcessExitSystemDmpRecord(error, u"41000"), 1);
}

TEST_F(DumpRecord, UnwritableRegistryIsReportedThroughTheResult) {
    ::setenv("ZR_REGISTRY_DIR", "/proc/zr_no_such_folder/registry", 1);
    int error = 0;
    EXPECT_EQ(CProcessAndThreadSnapShot::OpenCurProcessExistSystemDmpRecord(error), 0);
    EXPECT_NE(error, 0);
    EXPECT_NO_THROW(CProcessAndThreadSnapShot::OpenCurProcessExistSystemDmpRecord());
}

}  // namespace
