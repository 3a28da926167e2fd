// Program paths and path splitting.
#include "basekit/system/myexecuteproc.h"

#include <gtest/gtest.h>

TEST(ProgramPaths, NameTheTestProgram) {
    CString path = CMyExecuteProc::GetCurApplicationFilePath();
    CString dir = CMyExecuteProc::GetCurApplicationFileDirection();
    ASSERT_FALSE(dir.IsEmpty());
    EXPECT_EQ(dir.Right(1), CString(u"/"));
    EXPECT_EQ(dir + CMyExecuteProc::GetCurApplicationFileName(), path);
    EXPECT_EQ(CMyExecuteProc::GetCurApplicationFileName(), CString(u"basekit_system_test"));
    EXPECT_EQ(CMyExecuteProc::GetCurApplicationFileName2(), CString(u"basekit_system_test"));
}

TEST(ProgramPaths, SplitPath) {
    struct Case {
        const WCHAR* path;
        const WCHAR *drive, *dir, *name, *ext;
    } cases[] = {
        {u"C:\\a\\b.c.txt", u"C:", u"\\a\\", u"b.c", u".txt"},
        {u"name", u"", u"", u"name", u""},
        {u"dir/file", u"", u"dir/", u"file", u""},
        {u"C:\\a.b\\c", u"C:", u"\\a.b\\", u"c", u""},
        {u"/opt/run/prog.so", u"", u"/opt/run/", u"prog", u".so"},
        {u"/opt/run/", u"", u"/opt/run/", u"", u""},
        {u"", u"", u"", u"", u""},
    };
    for (const Case& c : cases) {
        CString drive, dir, name, ext;
        CMyExecuteProc::SplitPath(CString(c.path), drive, dir, name, ext);
        EXPECT_EQ(drive, CString(c.drive)) << CString(c.path).ToUtf8();
        EXPECT_EQ(dir, CString(c.dir)) << CString(c.path).ToUtf8();
        EXPECT_EQ(name, CString(c.name)) << CString(c.path).ToUtf8();
        EXPECT_EQ(ext, CString(c.ext)) << CString(c.path).ToUtf8();
    }
}

TEST(ProgramPaths, SplitPathRefusesOverlongParts) {
    CString drive(u"x"), dir(u"x"), name(u"x"), ext(u"x");
    CMyExecuteProc::SplitPath(CString(std::u16string(300, u'n')), drive, dir, name, ext);
    EXPECT_TRUE(drive.IsEmpty() && dir.IsEmpty() && name.IsEmpty() && ext.IsEmpty());
}
