// Run-time library binding and the clipboard stand-in.
#include "basekit/system/dllbinding.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/textconv.h"

namespace {

TEST(DllBinding, WindowsNamesMapToLinuxFiles) {
    struct Case {
        const char16_t* name;
        const char16_t* file;
    } cases[] = {
        {u"ZR_BaseKit.dll", u"libZR_BaseKit.so"}, {u"ZR_BaseKit.DLL", u"libZR_BaseKit.so"},
        {u"AxisPlus", u"libAxisPlus.so"},         {u"libfoo.dll", u"libfoo.so"},
        {u"libc.so.6", u"libc.so.6"},             {u"/opt/x/libbar.so", u"/opt/x/libbar.so"},
        {u"/opt/x/Bar.dll", u"/opt/x/libBar.so"}, {u"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::u16string(LinuxLibraryFileName(CMyStringW(c.name)).GetBuffer()), std::u16string(c.file))
            << Utf16ToUtf8(c.name);
}

TEST(DllBinding, LoadsLooksUpAndRefusesMisuse) {
    CModule_Dll libc;
    MyLoadLibrary(CMyStringW(u"libc.so.6"), libc);
    ASSERT_EQ(libc.m_bLoaded, 1);
    auto getpidExport = MyGetProcAddress(libc, "getpid");
    ASSERT_NE(getpidExport, nullptr);
    // Through void (*)(), the generic function type, as callers convert it.
    EXPECT_EQ(reinterpret_cast<pid_t (*)()>(reinterpret_cast<void (*)()>(getpidExport))(), ::getpid());
    EXPECT_EQ(MyGetProcAddress(libc, "zr_no_such_export"), nullptr);
    // Loading again into a loaded handle is the caller's error.
    EXPECT_THROW(MyLoadLibrary(CMyStringW(u"libc.so.6"), libc), CMy_Assert_Exception);
    EXPECT_EQ(libc.m_bLoaded, 1);

    // The library beside the program, by its Windows name.
    CModule_Dll basekit;
    MyLoadLibrary(CMyStringW(u"ZR_BaseKit.dll"), basekit);
    EXPECT_EQ(basekit.m_bLoaded, 1);

    CModule_Dll missing;
    MyLoadLibrary(CMyStringW(u"ZrNoSuchLibrary.dll"), missing);
    EXPECT_EQ(missing.m_bLoaded, 0);
    EXPECT_EQ(missing.m_hDll, nullptr);
    EXPECT_THROW(MyGetProcAddress(missing, "getpid"), CMy_Assert_Exception);
}

class Clipboard : public ::testing::Test {
protected:
    void SetUp() override { CClipBoard().Clear(nullptr); }
    void TearDown() override { CClipBoard().Clear(nullptr); }
    static CMyArray<CMyStringW> Files(std::initializer_list<const char16_t*> names) {
        CMyArray<CMyStringW> list;
        for (const char16_t* n : names) list.Add(CMyStringW(n));
        return list;
    }
};

TEST_F(Clipboard, HandsEachNewTextOutOnce) {
    CClipBoard board;
    EXPECT_EQ(board.Get_Text(nullptr).GetLength(), 0);  // empty clipboard
    CClipBoard::SetText(u"copied");
    EXPECT_EQ(std::u16string(board.Get_Text(nullptr).GetBuffer()), u"copied");
    EXPECT_EQ(board.Get_Text(nullptr).GetLength(), 0);
    CClipBoard other;  // a new object hands the current content out once
    EXPECT_EQ(std::u16string(other.Get_Text(nullptr).GetBuffer()), u"copied");
    CClipBoard::SetText(u"Copied");  // letter case counts
    EXPECT_EQ(std::u16string(board.Get_Text(nullptr).GetBuffer()), u"Copied");
    // Clear does not reset what was handed out.
    EXPECT_NE(board.Clear(nullptr), 0);
    EXPECT_EQ(board.Get_Text(nullptr).GetLength(), 0);
    CClipBoard::SetText(u"Copied");
    EXPECT_EQ(board.Get_Text(nullptr).GetLength(), 0);
}

TEST_F(Clipboard, TextAndFilesShareTheRememberedContent) {
    CClipBoard board;
    CClipBoard::SetFileList(Files({u"/a/one.txt", u"/b/two.txt"}));
    EXPECT_EQ(board.Get_Text(nullptr).GetLength(), 0);  // no text on the clipboard
    CMyArray<CMyStringW> files = board.Get_FilePath(nullptr);
    ASSERT_EQ(files.GetSize(), 2);
    EXPECT_EQ(std::u16string(files[1].GetBuffer()), u"/b/two.txt");
    EXPECT_EQ(board.Get_FilePath(nullptr).GetSize(), 0);

    CClipBoard::SetText(u"t");
    EXPECT_EQ(board.Get_FilePath(nullptr).GetSize(), 0);  // no file list now; remembered list kept
    EXPECT_EQ(std::u16string(board.Get_Text(nullptr).GetBuffer()), u"t");
    // The text replaced the remembered files: the same list is new again.
    CClipBoard::SetFileList(Files({u"/a/one.txt", u"/b/two.txt"}));
    EXPECT_EQ(board.Get_FilePath(nullptr).GetSize(), 2);
}

}  // namespace
