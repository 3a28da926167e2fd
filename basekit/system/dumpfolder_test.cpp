// The dump folder choice (CVCDumpMessage::UserDefPath).
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "basekit/system/filetest_testhelper.h"
#include "basekit/system/myexecuteproc.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

class DumpFolder : public ::testing::Test {
protected:
    void SetUp() override { saved = CVCDumpMessage::m_userdefDMPpath; }
    void TearDown() override {
        CVCDumpMessage::m_userdefDMPpath = saved;
        CVCDumpMessage::InstallHandler();
    }
    CString saved;
    filetest::TempDir dir;
};

}  // namespace

TEST_F(DumpFolder, AnExistingFolderTakesTheDumps) {
    const CString program = CMyExecuteProc::GetCurApplicationFileName();
    ASSERT_EQ(::mkdir((dir / "dumps").c_str(), 0777), 0);
    const CString folder((dir / "dumps/").c_str());
    const struct {
        CString given;
        CString base;
    } cases[] = {
        {folder, folder + program},
        {CString((dir / "dumps").c_str()), folder + program},  // the closing '/' is added
        {CString(), CMyExecuteProc::GetCurApplicationFileDirection() + program},  // the program's folder
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CVCDumpMessage::UserDefPath(c.given), 1) << c.given.ToUtf8();
        EXPECT_EQ(CVCDumpMessage::m_userdefDMPpath, c.base) << c.given.ToUtf8();
    }
    EXPECT_EQ(CVCDumpMessage::DumpFileNameForTime(2022, 1, 6, 17, 2, 35).ToUtf8(),
              (CMyExecuteProc::GetCurApplicationFileDirection() + program).ToUtf8() + "_2022年1月6日17时2分35秒.dmp");
}

TEST_F(DumpFolder, AMissingFolderChangesNothing) {
    ASSERT_EQ(CVCDumpMessage::UserDefPath(CString((dir / "dumps/").c_str())), 0);
    EXPECT_EQ(CVCDumpMessage::m_userdefDMPpath, saved);
    filetest::Write(dir / "file", "x");
    EXPECT_EQ(CVCDumpMessage::UserDefPath(CString((dir / "file").c_str())), 0);  // a file is no folder
    EXPECT_EQ(CVCDumpMessage::m_userdefDMPpath, saved);
}
