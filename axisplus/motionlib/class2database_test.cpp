/*
 * Tests that records save, load and stamp themselves, using C_Axis_Config as the real record and
 * two small local classes for a change of layout. File tests work in temporary folders, while the
 * layout test passes a memory buffer from one class to the other. The rule for relative names
 * needs a program in a folder of its own, so one test copies the running executable and starts the
 * copy with a filter that selects the child test.
 */
#include "axisplus/motionlib/class2database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "axisplus/motionlib/axis_config.h"
#include "axisplus/motionlib/motionlib_testhelper.h"
#include "basekit/persist/autosave2table.h"
#include "basekit/persist/selectlist.h"
#include "basekit/system/filetest_testhelper.h"
#include "basekit/system/myexecuteproc.h"
#include "testsupport/childprocess.h"

namespace {

// A record of one generation, and its next generation with one member more.
class GenOne : public C_Class2DataBase {
public:
    void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) override {
        RecordClassType(sd, store);
        Member(sd, store, nMode, a, "a", pPrefix);
        C_Class2DataBase::OptSaveAndLoadDataStore(sd, store, nMode, pPrefix);
    }
    int a = 1;
};
class GenTwo : public C_Class2DataBase {
public:
    void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) override {
        RecordClassType(sd, store);
        Member(sd, store, nMode, a, "a", pPrefix);
        Member(sd, store, nMode, b, "b", pPrefix);
        C_Class2DataBase::OptSaveAndLoadDataStore(sd, store, nMode, pPrefix);
    }
    int a = 1;
    // A value other than zero, so that a member left alone by a load can be told from one that was
    // cleared.
    double b = 2.5;
};

}  // namespace

// Both classes share one class text because keys are stored under it; with different texts GenTwo
// would not find the "a" that GenOne stored.
ZR_DECLARE_CLASS_TEXT("class MlGen", GenOne)
ZR_DECLARE_CLASS_TEXT("class MlGen", GenTwo)

TEST(MotionLibRecord, DefaultsAndBuildStamp) {
    C_Axis_Config axis;
    EXPECT_TRUE(axis.m_strFileName == (CMyExecuteProc::GetCurApplicationFileName() + u".zrcfg"));
    EXPECT_EQ(axis.m_cDate.m_dt, 0.0);
    EXPECT_EQ(axis.m_cDate.GetStatus(), COleDateTime::valid);
    const COleDateTime stamp = MotionLibBuildStamp();
    EXPECT_EQ(stamp.GetStatus(), COleDateTime::valid);
    EXPECT_GT(stamp.m_dt, 45000.0);  // built after 2023
    // The compiler's text parses whatever the locale; other text gives an invalid date.
    const COleDateTime parsed = CAutoSave2Table::ParseBuildTime("Jan  6 2022", "17:04:40");
    EXPECT_EQ(parsed.GetStatus(), COleDateTime::valid);
    // The whole part counts days and the fraction is the time of day: 17:04:40 is 61480 seconds,
    // and 61480 / 86400 is about 0.7116.
    EXPECT_NEAR(parsed.m_dt, 44567.0 + (17 * 3600 + 4 * 60 + 40) / 86400.0, 1e-9);
    EXPECT_EQ(CAutoSave2Table::ParseBuildTime("Foo  6 2022", "17:04:40").GetStatus(), COleDateTime::invalid);

    CClassTypeId id;
    EXPECT_TRUE(id.m_strTypeName == u"class CClassTypeId *");
    EXPECT_EQ(id.m_nTypeId, -1);
}

TEST(MotionLibRecord, FileRoundTripMissingFileAndFailedSave) {
    filetest::TempDir dir;
    C_Axis_Config a;
    a.strName = u"X";
    a.iCANID = 7;
    a.Jog_Param.fVel = 0.5;
    a.m_strFileName = dir.W("axis.zrcfg").GetBuffer();
    EXPECT_EQ(a.SaveToFile(), 1);
    // The save stamps the object in memory as well as the file, so the date is no longer the zero
    // it started with.
    EXPECT_EQ(a.m_cDate.m_dt, MotionLibBuildStamp().m_dt);

    C_Axis_Config b;
    b.m_strFileName = a.m_strFileName;
    EXPECT_EQ(b.LoadFromFile(), 1);
    EXPECT_TRUE(b.strName == u"X");
    EXPECT_EQ(b.iCANID, 7);
    EXPECT_EQ(b.Jog_Param.fVel, 0.5);
    EXPECT_EQ(b.m_cDate.m_dt, MotionLibBuildStamp().m_dt);
    EXPECT_EQ(b.Jog_Param.m_cDate.m_dt, MotionLibBuildStamp().m_dt);  // nested records carry their own

    // A missing file: nothing changes, the name is absolute.
    C_Axis_Config c;
    // Set before the load, so the check below shows that a missing file does not reset the member.
    c.iCANID = 3;
    c.m_strFileName = u"no_such_record_file_here.zrcfg";
    EXPECT_EQ(c.LoadFromFile(), 1);
    EXPECT_EQ(c.iCANID, 3);
    // The folder text is joined to the name without adding a separator, so it has to end in one.
    EXPECT_TRUE(c.m_strFileName == (CMyExecuteProc::GetCurApplicationFileDirection() + u"no_such_record_file_here.zrcfg"));

    // A folder that cannot be written: the save says so.
    ::chmod(dir.path().c_str(), 0500);
    C_Axis_Config d;
    // The subfolder "locked" does not exist, and its parent has just lost write permission, so a
    // user bound by permission bits cannot create it.
    d.m_strFileName = dir.W("locked/axis.zrcfg").GetBuffer();
    EXPECT_EQ(d.SaveToFile(), 0);
    ::chmod(dir.path().c_str(), 0700);

    // An empty name: the report, nothing written.
    C_Axis_Config e;
    e.m_strFileName = u"";
    mltest::ExpectReport([&] { e.SaveToFile(); }, "MotionLib/C_Class2DataBase", "empty name on save");
    mltest::ExpectReport([&] { e.LoadFromFile(); }, "MotionLib/C_Class2DataBase", "empty name on load");
}

TEST(MotionLibRecord, OlderFileLoadsWithoutQuestions) {
    int questions = 0;
    // Counts each time a selection is asked for and answers 0, so a load that needs a choice shows
    // up in the counter instead of waiting for a user.
    ZrSetSelectFromListHook([&](const CMyStringW&, const CMyArray<CMyStringW>&, CStringA&, int&) {
        ++questions;
        return 0;
    });
    GenOne old;
    // Differs from the initial 1, so finding 9 in the other class proves that the value came from
    // the buffer.
    old.a = 9;
    CBuffer blob;
    old.SaveAllClassParameterToHashOpt(blob);
    GenTwo now;
    now.LoadAllClassParameterFromHashOpt(blob);
    EXPECT_EQ(now.a, 9);
    // The buffer has no key "b", so the member keeps its initial 2.5.
    EXPECT_EQ(now.b, 2.5);
    EXPECT_EQ(questions, 0);
    // The hook refers to the local counter, so it must be removed before the test returns; a later
    // call would use a dead variable.
    ZrSetSelectFromListHook(nullptr);
}

// A relative name lies beside the program whatever the working folder is.
// Runs in a copy of this program in a temporary folder.
TEST(MotionLibRecord, RelativeNameChild) {
    // The variable is set only by the parent test, so in an ordinary run this test skips itself.
    const char* work = std::getenv("ZR_ML_CHILD_CWD");
    if (!work) GTEST_SKIP() << "runs as a child of RelativeNameLiesBesideTheProgram";
    // Moves away from the program's folder; otherwise a name resolved against the working folder
    // would give the same path and the test could not tell the two apart.
    ASSERT_EQ(::chdir(work), 0);
    C_Axis_Config a;
    a.iChannel = 17;
    a.m_strFileName = u"Device_Config.dat";
    ASSERT_EQ(a.SaveToFile(), 1);
    C_Axis_Config b;
    b.m_strFileName = u"Device_Config.dat";
    ASSERT_EQ(b.LoadFromFile(), 1);
    EXPECT_EQ(b.iChannel, 17);
    EXPECT_TRUE(b.m_strFileName == (CMyExecuteProc::GetCurApplicationFileDirection() + u"Device_Config.dat"));
    C_Axis_Config c;
    EXPECT_TRUE(c.m_strFileName == (CMyExecuteProc::GetCurApplicationFileName() + u".zrcfg"));
    // The default name follows the executable's name, here that of the copy, and has no folder
    // part, so it is itself a relative name.
    EXPECT_TRUE(c.m_strFileName == u"mltest_copy.zrcfg");
}

TEST(MotionLibRecord, RelativeNameLiesBesideTheProgram) {
    // Two separate folders, one for the program and one to work in, so the place where the file
    // appears shows which of them was used.
    filetest::TempDir bin, work;
    const std::string copy = bin / "mltest_copy";
    // On Linux this link leads to the running executable, so the copy contains the same tests.
    std::filesystem::copy_file("/proc/self/exe", copy);
    ::chmod(copy.c_str(), 0755);
    const pid_t pid = zrtest::Spawn(copy, {copy, "--gtest_filter=MotionLibRecord.RelativeNameChild"},
                                    {"ZR_ML_CHILD_CWD=" + work.path()});
    ASSERT_GT(pid, 0);
    // A skipped child also exits with 0, so the exit code alone does not prove that the save ran;
    // the file check that follows does.
    EXPECT_EQ(zrtest::WaitChild(pid, 60000), 0);
    EXPECT_TRUE(std::filesystem::exists(bin / "Device_Config.dat"));
    EXPECT_FALSE(std::filesystem::exists(work / "Device_Config.dat"));
}
