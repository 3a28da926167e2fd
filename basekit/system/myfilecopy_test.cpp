#include "basekit/system/myfilecopy.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "basekit/system/filecalls_testhelper.h"
#include "basekit/system/filetest_testhelper.h"
#include "basekit/system/myexecuteproc.h"
#include "basekit/system/myfileedit.h"
#include "basekit/system/myfindfile.h"
#include "platform/win/ctime.h"
#include "platform/win/msgbox.h"
#include "platform/win/oledatetime.h"
#include "platform/win/textconv.h"
#include "platform/win/winerror.h"
#include "testsupport/childprocess.h"
#include "testsupport/deepfolders.h"
#include "testsupport/filesizelimit.h"
#include "testsupport/fullfs.h"
#include "testsupport/smallstack.h"
#include "testsupport/storagefaults.h"

using filetest::Exists;
using filetest::Read;
using filetest::TempDir;
using filetest::Write;

namespace {

std::string U8(const CMyStringW& s) { return Utf16ToUtf8(std::u16string(s.GetBuffer(), s.GetLength())); }
std::string U8(const CString& s) { return s.ToUtf8(); }

// Keeps the list's order, so comparisons against it also check the order of the listing.
std::vector<std::string> U8(const CMyArray<CMyStringW>& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.GetSize(); ++i) out.push_back(U8(list[i]));
    return out;
}

// The result ends in '/', and the expectations append relative names to it directly.
std::string ExeFolder() { return CMyExecuteProc::GetCurApplicationFileDirection().ToUtf8(); }

// A failed ASSERT here marks the test as failed but returns only from this helper; the caller goes
// on. AT_SYMLINK_NOFOLLOW sets the time of a link itself and not of its target.
void SetMTime(const std::string& path, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Taking the boxes removes them, so each call returns those shown since the previous one. Two
// checks on the same boxes need a saved copy.
std::vector<std::u16string> Boxes() {
    std::vector<std::u16string> texts;
    for (auto& b : TakeCapturedMessageBoxes()) texts.push_back(b.text);
    return texts;
}

class FileCopy : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessageBoxCapture(true);
        // Drops boxes left over from earlier code so that the counts in a test start at zero.
        TakeCapturedMessageBoxes();
        // Without a temporary folder the tests would work on paths outside it, so the test stops
        // here.
        ASSERT_FALSE(dir.path().empty());
    }
    void TearDown() override { SetMessageBoxCapture(false); }
    TempDir dir;
};

}  // namespace

// The result ends in '/', and ".." removes the part before it: "/a/b/../c" becomes "/a/c/". A ".."
// with nothing left to remove is kept in a relative path and dropped at the root, so "../../x/.."
// gives "../../" but "/.." gives "/".
TEST(FileCopyPaths, NormDirResolvesDotsAndKeepsRelativePathsRelative) {
    const struct {
        const char* in;
        std::string out;
    } cases[] = {
        {"", ExeFolder()},
        {"/a", "/a/"},
        {"/a/b/../c", "/a/c/"},
        {"x/a/../b", "x/b/"},
        {"./d", "d/"},          // never "/d/"
        {"../x", "../x/"},      // never "/x/"
        {"../../x/..", "../../"},
        {"a/..", "./"},
        {"a/../b", "b/"},
        {"/a/..", "/"},
        {"/..", "/"},
        {"/a/./b//c/", "/a/b/c/"},
        {"a.", "a./"},          // the dot is part of the name
        {"/a. /b", "/a. /b/"},  // so is the blank
        {"...", ".../"},
    };
    for (const auto& c : cases) {
        CMyStringW path(c.in);
        // NormDir rewrites its argument in place, so every case starts from a fresh string.
        CMyFileCopy::NormDir(path);
        EXPECT_EQ(U8(path), c.out) << "input \"" << c.in << "\"";
    }
}

// Letter case is ignored just for patterns with a wildcard, and there for ASCII letters: "*.txt"
// takes "a.TXT", while "a.txt" refuses "A.TXT" and "*é" refuses "xÉ". A trailing ".*" also accepts
// a name without a dot, so "a.*" takes "a" but not "ab".
TEST(FileCopyPaths, WildcardsMatchLikeTheFileSearchIgnoringLetterCase) {
    const struct {
        const char16_t* pattern;
        const char16_t* name;
        int match;
    } cases[] = {
        {u"*.*", u"a.b", 1},      {u"*.*", u"noext", 1},   {u"*", u"x", 1},          {u"*.txt", u"a.txt", 1},
        {u"*.txt", u"a.TXT", 1},  {u"*.txt", u"a.txt2", 0}, {u"a?c", u"abc", 1},      {u"a?c", u"ac", 0},
        {u"*.dxf", u"PART.DXF", 1}, {u"*.Csv", u"m.cSV", 1}, {u"A?C", u"abc", 1},     {u"a.*", u"A", 1},
        {u"*.txt", u"a.TXU", 0},  {u"a.txt", u"A.TXT", 0},  {u"A.TXT", u"a.txt", 0},  {u"*é", u"xÉ", 0},
        {u"a.*", u"a", 1},        {u"a.*", u"ab", 0},       {u"*a*b", u"xxaxxb", 1},  {u"*.exe", u"prog", 0},
        {u"data_??.csv", u"data_01.csv", 1}, {u"", u"a", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MyFileNameMatch(c.pattern, c.name), c.match)
            << Utf16ToUtf8(c.pattern) << " / " << Utf16ToUtf8(c.name);
    }
}

TEST(FileCopyPaths, AbsolutePathsSplittingAndFolderNames) {
    EXPECT_EQ(U8(CMyFileCopy::GetAbsPath(CMyStringW("data/x.txt"))), ExeFolder() + "data/x.txt");
    EXPECT_EQ(U8(CMyFileCopy::GetAbsPath(CMyStringW("/x.txt"))), "/x.txt");
    // U+202A is an invisible direction mark in front of the path. It has to go before the test for
    // a leading '/', or the path would count as relative.
    EXPECT_EQ(U8(CMyFileCopy::GetAbsPath(CMyStringW(u"\u202A/x.txt"))), "/x.txt");
    // The ".." is left standing: making a path absolute does not normalise it.
    EXPECT_EQ(U8(CMyFileCopy::GetAbsPath(CMyStringW("../x"))), ExeFolder() + "../x");
    // With 2 as second argument the relative path comes back without the program's folder.
    EXPECT_EQ(U8(CMyFileCopy::GetAbsPath(CMyStringW("x"), 2)), "x");
    EXPECT_EQ(U8(CMyFileCopy::GetCurExecuteFolder()), ExeFolder());

    CMyStringW drive, folder, name, ext;
    // The split is at the last '.' of the name, so "name.tar.gz" gives "name.tar" and ".gz", the
    // dot staying with the extension. The dot in the folder "b.c" plays no part.
    CMyFileCopy::SplitPath(CMyStringW("/a/b.c/name.tar.gz"), drive, folder, name, ext);
    EXPECT_EQ(U8(drive), "");
    EXPECT_EQ(U8(folder), "/a/b.c/");
    EXPECT_EQ(U8(name), "name.tar");
    EXPECT_EQ(U8(ext), ".gz");
    // The same strings are reused, so this also shows that name and extension are emptied when the
    // path ends in '/'.
    CMyFileCopy::SplitPath(CMyStringW("/a/"), drive, folder, name, ext);
    EXPECT_EQ(U8(folder), "/a/");
    EXPECT_EQ(U8(name) + U8(ext), "");

    // A folder name needs a '/' before it: "/a/b" and "/a/b/" both give "b", while "b" alone and
    // the root give 0.
    const struct {
        const char* in;
        int result;
        const char* name;
    } last[] = {{"/a/b/", 1, "b"}, {"/a/b", 1, "b"}, {"/", 0, ""}, {"", 0, ""}, {"b", 0, ""}};
    for (const auto& c : last) {
        CMyStringW got;
        EXPECT_EQ(CMyFileCopy::GetLastFolderName(CMyStringW(c.in), got), c.result) << c.in;
        // The name is compared only on success, since got has no defined expectation otherwise.
        if (c.result) {
            EXPECT_EQ(U8(got), c.name);
        }
    }
    CMyStringW got;
    // The two slashes enclose an empty last name, which counts as a broken precondition and not as
    // a result of 0.
    EXPECT_THROW(CMyFileCopy::GetLastFolderName(CMyStringW("/a//"), got), CMy_Assert_Exception);

    // The second argument is the number of levels to go up; two levels from "/a/b/c/" lead to
    // "/a/". Zero levels is refused with an assertion.
    EXPECT_EQ(U8(CMyFileCopy::GetPreviousDirectory(CString(u"/a/b/c/"), 1)), "/a/b/");
    EXPECT_EQ(U8(CMyFileCopy::GetPreviousDirectory(CString(u"/a/b/c/"), 2)), "/a/");
    EXPECT_EQ(U8(CMyFileCopy::GetPreviousDirectory(CString(u"/a/"), 1)), "/");
    EXPECT_EQ(U8(CMyFileCopy::GetPreviousDirectory(CString(u"a"), 1)), "./");  // never the root
    EXPECT_THROW(CMyFileCopy::GetPreviousDirectory(CString(u"/a/"), 0), CMy_Assert_Exception);

    // The decision rests on the trailing '/' of the text; no folder "/a/" has to exist.
    EXPECT_EQ(CMyFileCopy::IsDirectoryString(CMyStringW("")), 0);
    EXPECT_EQ(CMyFileCopy::IsDirectoryString(CMyStringW("/a/")), 1);
    EXPECT_EQ(CMyFileCopy::IsDirectoryString(CMyStringW("/a")), 0);
}

// The developer drive "z:\" maps to ZR_DRIVE_Z, or to the working folder.
TEST(FileCopyPaths, DriveZPathMapsThePrefixToItsFolder) {
    const char* saved = ::getenv("ZR_DRIVE_Z");
    // The text is copied because the pointer from getenv may become invalid once setenv changes
    // the variable.
    const std::string keep = saved != nullptr ? saved : "";
    const std::string cwd = std::filesystem::current_path().string() + "/";

    const struct {
        const char* env;  // null: unset
        const char16_t* in;
        std::string out;
    } cases[] = {
        {"/tmp/dz", u"z:\\FTL.json", "/tmp/dz/FTL.json"},
        {"/tmp/dz/", u"Z:\\KVDB3.dat.cache", "/tmp/dz/KVDB3.dat.cache"},  // either case, one '/'
        {"/tmp/dz", u"z:\\a\\b\\c.log", "/tmp/dz/a/b/c.log"},
        {"/tmp/dz", u"z:/a/b", "/tmp/dz/a/b"},
        {"/tmp/dz", u"z:", "/tmp/dz/"},
        {"/tmp/dz", u"z:name", "/tmp/dz/name"},
        {"rel/sub", u"z:\\x", cwd + "rel/sub/x"},  // a relative folder is taken against the working folder
        {nullptr, u"z:\\FunSolve.log", cwd + "FunSolve.log"},
        {"", u"z:\\FunSolve.log", cwd + "FunSolve.log"},
        {"/tmp/dz", u"c:\\a\\b", "c:/a/b"},  // another drive only loses its backslashes
        {"/tmp/dz", u"data\\z:\\x", "data/z:/x"},  // "z:" inside a path is a name
        {"/tmp/dz", u"", ""},
    };
    for (const auto& c : cases) {
        // Unset and empty are separate cases because getenv tells them apart, yet both must lead
        // to the working folder.
        if (c.env != nullptr) {
            ::setenv("ZR_DRIVE_Z", c.env, 1);
        } else {
            ::unsetenv("ZR_DRIVE_Z");
        }
        EXPECT_EQ(U8(CMyFileCopy::DriveZPath(CMyStringW(c.in))), c.out)
            << (c.env != nullptr ? c.env : "(unset)") << " " << U8(CMyStringW(c.in));
    }
    // The environment belongs to the whole process, so the former value, or its absence, is put
    // back for later tests.
    if (saved != nullptr) {
        ::setenv("ZR_DRIVE_Z", keep.c_str(), 1);
    } else {
        ::unsetenv("ZR_DRIVE_Z");
    }
}

TEST_F(FileCopy, ExistenceOfFilesFoldersAndWildcards) {
    Write(dir / "f.txt", "x");
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0777), 0);
    EXPECT_EQ(CMyFileCopy::FolderExist(dir.W("f.txt")), 0);
    EXPECT_EQ(CMyFileCopy::FolderExist(dir.W("sub")), 1);
    EXPECT_EQ(CMyFileCopy::FolderExist(dir.W("missing")), 0);
    EXPECT_EQ(CMyFileCopy::FileExist(dir.W("f.txt")), 1);
    // FileExist accepts a folder named without a trailing '/', but the same folder written as
    // "sub/" gives 0. FolderExist is the one that tells files from folders.
    EXPECT_EQ(CMyFileCopy::FileExist(dir.W("sub")), 1);
    EXPECT_EQ(CMyFileCopy::FileExist(dir.W("sub/")), 0);
    EXPECT_EQ(CMyFileCopy::FileExist(dir.W("*.txt")), 1);
    EXPECT_EQ(CMyFileCopy::FileExist(dir.W("*.TXT")), 1);  // wildcards ignore letter case
    EXPECT_EQ(CMyFileCopy::FileExist(dir.W("F.TXT")), 0);  // an exact name does not
    EXPECT_EQ(CMyFileCopy::FileExist(dir.W("missing")), 0);
}

// CreateFolder builds every missing level, while CreateFolderSimple makes one and fails when the
// parent is absent. For both an existing folder is a success and an existing file of that name a
// failure.
TEST_F(FileCopy, CreateFolderMakesParentsAndFailsBelowAFile) {
    EXPECT_EQ(CMyFileCopy::CreateFolder(dir.W("a/b/c/")), 1);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
    EXPECT_EQ(CMyFileCopy::CreateFolder(dir.W("a/b/c")), 1);  // already there
    EXPECT_EQ(CMyFileCopy::CreateFolder(CMyStringW("")), 1);  // the program's folder

    Write(dir / "file", "x");
    EXPECT_EQ(CMyFileCopy::CreateFolder(dir.W("file/x/")), 0);
    EXPECT_EQ(CMyFileCopy::CreateFolder(dir.W("file")), 0);

    EXPECT_EQ(CMyFileCopy::CreateFolderSimple(dir.W("a")), 1);
    EXPECT_EQ(CMyFileCopy::CreateFolderSimple(dir.W("new")), 1);
    EXPECT_EQ(CMyFileCopy::CreateFolderSimple(dir.W("p/q")), 0);  // parent missing
    EXPECT_EQ(CMyFileCopy::CreateFolderSimple(dir.W("file")), 0);  // a file is no folder
}

TEST_F(FileCopy, DeleteDirectoryNeverFollowsALinkOutOfTheFolder) {
    // A second temporary folder holds the file that must survive, so a deletion that follows a
    // link would be noticed there.
    TempDir outside;
    Write(outside / "keep.txt", "precious");
    ASSERT_EQ(::mkdir((dir / "d").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((dir / "d/s").c_str(), 0777), 0);
    Write(dir / "d/s/f", "x");
    // One link to a folder and one to a file, at different depths, so that both the nested walk
    // and the top level meet a link.
    ASSERT_EQ(::symlink(outside.path().c_str(), (dir / "d/s/link").c_str()), 0);
    ASSERT_EQ(::symlink((outside / "keep.txt").c_str(), (dir / "d/filelink").c_str()), 0);

    // With 0 the folder is emptied but stays. The links in it are removed as entries.
    EXPECT_TRUE(CMyFileCopy::DeleteDirectory(dir.W("d").GetBuffer(), 0));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "d"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "d"));
    EXPECT_EQ(Read(outside / "keep.txt"), "precious");

    // With 1 the folder itself goes as well, and a trailing '/' makes no difference.
    EXPECT_TRUE(CMyFileCopy::DeleteDirectory(dir.W("d/").GetBuffer(), 1));
    EXPECT_FALSE(Exists(dir / "d"));
    EXPECT_FALSE(CMyFileCopy::DeleteDirectory(dir.W("d").GetBuffer(), 1));  // missing: false, no box
    EXPECT_TRUE(Boxes().empty());

    // A folder given as a link is not emptied through the link.
    ASSERT_EQ(::symlink(outside.path().c_str(), (dir / "dirlink").c_str()), 0);
    EXPECT_FALSE(CMyFileCopy::DeleteDirectory(dir.W("dirlink").GetBuffer(), 0));
    EXPECT_EQ(Read(outside / "keep.txt"), "precious");
    // The root is refused before anything is deleted, even when it is only to be emptied.
    EXPECT_FALSE(CMyFileCopy::DeleteDirectory(u"/", 0));
}

TEST_F(FileCopy, DeletionFailuresAreReported) {
    ASSERT_EQ(::mkdir((dir / "d").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((dir / "d/s").c_str(), 0777), 0);
    Write(dir / "d/s/stuck", "x");
    Write(dir / "d/gone", "x");
    // An immutable file cannot be unlinked even by root, which plain permissions would not ensure.
    // Setting the flag needs privileges and a file system that knows it, hence the skip.
    if (!filetest::SetImmutable(dir / "d/s/stuck", true)) GTEST_SKIP() << "cannot make an undeletable file here";

    EXPECT_FALSE(CMyFileCopy::MyDeleteFile(dir.W("d/s/stuck").GetBuffer(), 0));
    EXPECT_TRUE(Exists(dir / "d/s/stuck"));
    // One stuck file makes the whole result false, but its siblings are still deleted.
    EXPECT_FALSE(CMyFileCopy::DeleteDirectory(dir.W("d").GetBuffer(), 0));
    EXPECT_FALSE(Exists(dir / "d/gone"));  // the walk went on
    const auto boxes = Boxes();
    // The single box names "d/s/", the subfolder that could not be removed. The stuck file adds
    // none, and "d" itself was not to be removed in this call.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Utf16ToUtf8(boxes[0]), (dir / "d/s/") + "\n移除目录失败 .");

    EXPECT_FALSE(CMyFileCopy::DeleteDirectory(dir.W("d").GetBuffer(), 1));
    EXPECT_EQ(Boxes().size(), 2u);  // one per level that stayed
    EXPECT_TRUE(Exists(dir / "d/s/stuck"));
    // The flag must be cleared here, or neither the next step nor the cleanup of the temporary
    // folder could delete the file.
    filetest::SetImmutable(dir / "d/s/stuck", false);

    CMyFileCopy copy;
    copy.ClearFileDir(dir.W("d").GetBuffer());
    EXPECT_TRUE(std::filesystem::is_empty(dir / "d"));
    // ClearFileDir asserts on a missing folder, where DeleteDirectory just returns false.
    EXPECT_THROW(copy.ClearFileDir(dir.W("missing").GetBuffer()), CMy_Assert_Exception);
}

TEST_F(FileCopy, MyDeleteFileReportsWhatHappened) {
    Write(dir / "f", "x");
    EXPECT_TRUE(CMyFileCopy::MyDeleteFile(dir.W("f").GetBuffer(), 1));
    EXPECT_FALSE(Exists(dir / "f"));
    EXPECT_FALSE(CMyFileCopy::MyDeleteFile(dir.W("f").GetBuffer(), 0));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0777), 0);
    // A folder is not deleted by the file call. The second argument asks for a message box on
    // failure, and of the calls so far only this one both asked and failed, so one box is
    // expected.
    EXPECT_FALSE(CMyFileCopy::MyDeleteFile(dir.W("folder").GetBuffer(), 1));
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_TRUE(Exists(dir / "folder"));
}

TEST_F(FileCopy, TipErrorShowsTheTableTexts) {
    const struct {
        DWORD code;
        const char16_t* text;
    } cases[] = {{3, u"找不到路径."},   {5, u"拒绝访问."},     {32, u"共享冲突."},
                 {64, u"网络名称无效."}, {80, u"文件已经存在"}, {112, u"磁盘空间满."},
                 {183, u"目标已经存在."}, {2, u"未知的错误号 2 ."}};
    for (const auto& c : cases) {
        // The code has to be set directly before the call, since TipError takes it from the last
        // error.
        SetLastError(c.code);
        // The result is 1 for known and unknown codes alike. A code outside the table, here 2, is
        // shown as a number.
        EXPECT_EQ(CMyFileCopy::TipError(), 1);
        const auto boxes = Boxes();
        ASSERT_EQ(boxes.size(), 1u) << c.code;
        EXPECT_EQ(boxes[0], c.text);
    }
    SetLastError(0);
    // Error 0 means nothing went wrong: no box appears, but the result is still 1.
    EXPECT_EQ(CMyFileCopy::TipError(), 1);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(FileCopy, CompressionSwitch) {
    Write(dir / "f", "x");
    // A missing file fails on any file system, so this check stands before the branch.
    EXPECT_EQ(CMyFileCopy::SetFileCompression(dir.W("missing"), 1, 0), 0);
    struct statfs fs;
    ASSERT_EQ(::statfs(dir.path().c_str(), &fs), 0);
    // Btrfs and F2FS can compress single files, so there the failures expected below would not
    // hold.
    if (fs.f_type != BTRFS_SUPER_MAGIC && fs.f_type != F2FS_SUPER_MAGIC) {
        // No compression here: compressing fails, decompressing has nothing to do.
        EXPECT_EQ(CMyFileCopy::SetFileCompression(dir.W("f"), 1, 0), 0);
        EXPECT_EQ(CMyFileCopy::SetFileCompression(dir.W(""), 1, 1), 0);
    }
    EXPECT_EQ(CMyFileCopy::SetFileCompression(dir.W("f"), 0, 0), 1);  // never compressed: nothing to undo
    EXPECT_EQ(CMyFileCopy::SetFileCompression(dir.W(""), 0, 1), 1);
}

TEST_F(FileCopy, ListAllPathOrderAndRecursion) {
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0777), 0);
    Write(dir / "b.txt", "1");
    Write(dir / "a.txt", "1");
    Write(dir / "sub/c.txt", "1");
    Write(dir / "sub/noext", "1");
    CMyArray<CMyStringW> list;
    // A subfolder's contents come before the files of the folder that holds it, and the
    // subfolder's own entry, with a trailing '/', comes after them. The files appear by name,
    // although b.txt was written first.
    CMyFileCopy::ListAllPathSeconds(dir.W(), list, CMyStringW("*.*"), 1, 0, 0, 0);
    EXPECT_EQ(U8(list), (std::vector<std::string>{dir / "sub/c.txt", dir / "sub/noext", dir / "a.txt", dir / "b.txt",
                                                  dir / "sub/"}));
    // The listing appends, so the array must be emptied to see the next result alone.
    list.SetArraySize(0);
    // Without recursion the .txt file in the subfolder is not found.
    CMyFileCopy::ListAllPathSeconds(dir.W(), list, CMyStringW("*.txt"), 0, 0, 0, 0);
    EXPECT_EQ(U8(list), (std::vector<std::string>{dir / "a.txt", dir / "b.txt"}));
    // An empty filter lists nothing; a file path lists itself; appending keeps
    // what the list held.
    CMyFileCopy::ListAllPathSeconds(dir.W(), list, CMyStringW(""), 1, 0, 0, 0);
    CMyFileCopy::ListAllPathSeconds(dir.W("a.txt"), list, CMyStringW("*.*"), 1, 0, 0, 0);
    EXPECT_EQ(U8(list), (std::vector<std::string>{dir / "a.txt", dir / "b.txt", dir / "a.txt"}));
}

TEST_F(FileCopy, ListAllPathTimeWindow) {
    // Seconds since 1970 in UTC: y2020 and y2021 are the first of January of those years and serve
    // as bounds, the other three are the first of July of 2019, 2020 and 2022.
    const time_t y2019 = 1561939200, y2020 = 1577836800, mid = 1593561600, y2021 = 1609459200, y2022 = 1656633600;
    Write(dir / "old", "1");
    Write(dir / "mid", "1");
    Write(dir / "new", "1");
    Write(dir / "edge", "1");
    SetMTime(dir / "old", y2019);
    SetMTime(dir / "mid", mid);
    SetMTime(dir / "new", y2022);
    SetMTime(dir / "edge", y2020);  // the bounds themselves are excluded
    const struct {
        // A bound of 0 means that side is open.
        __int64 lower, upper;
        std::vector<std::string> names;
    } cases[] = {
        {y2020, y2021, {"mid"}},
        {y2021, y2020, {"new", "old"}},  // swapped: outside the range
        {y2020, 0, {"mid", "new"}},      // lower bound only
        {0, y2020, {"old"}},             // upper bound only
    };
    for (const auto& c : cases) {
        CMyArray<CMyStringW> list;
        // The fifth argument switches the time window on; the two bounds after it are in the same
        // seconds that SetMTime wrote.
        CMyFileCopy::ListAllPathSeconds(dir.W(), list, CMyStringW("*"), 0, 1, c.lower, c.upper);
        std::vector<std::string> expected;
        for (const auto& n : c.names) expected.push_back(dir / n);
        EXPECT_EQ(U8(list), expected) << c.lower << " " << c.upper;
    }
}

TEST_F(FileCopy, ListAllPathWithCalendarBounds) {
    Write(dir / "old", "1");
    Write(dir / "new", "1");
    // Mid-year dates lie months away from the bound of 1 January 2020, so the machine's time zone
    // cannot move a file across it.
    SetMTime(dir / "old", CTime(2019, 6, 1, 12, 0, 0).GetTime());
    SetMTime(dir / "new", CTime(2022, 6, 1, 12, 0, 0).GetTime());
    CMyArray<CMyStringW> list;
    // A default COleDateTime stands for no bound. With only the lower one given, the file from
    // 2019 drops out.
    CMyFileCopy::ListAllPath(dir.W(), list, CMyStringW("*.*"), 1, COleDateTime(2020, 1, 1, 0, 0, 0), COleDateTime());
    EXPECT_EQ(U8(list), std::vector<std::string>{dir / "new"});
    list.SetArraySize(0);
    // With both bounds left open no time filter applies and both files are listed.
    CMyFileCopy::ListAllPath(dir.W(), list, CMyStringW("*.*"), 1, COleDateTime(), COleDateTime());
    EXPECT_EQ(list.GetSize(), 2);
    // The value counts days, and 1e9 lies far beyond the year 9999 where the type's range ends, so
    // the date is invalid and asserted against.
    EXPECT_THROW(CMyFileCopy::ListAllPath(dir.W(), list, CMyStringW("*.*"), 1, COleDateTime(1e9), COleDateTime()),
                 CMy_Assert_Exception);
}

TEST_F(FileCopy, CopyFolderReplacesOnlyTheLeadingSourceFolder) {
    // The tree holds the source folder's text again deeper inside.
    const std::string src = dir / "a/";
    // The path of the deep file contains the source folder's text twice. Replacing each occurrence
    // by the target, and not just the first, would send the file to a wrong place.
    const std::string inner = src + "x" + src;  // .../a/x/tmp/zr_files_*/a/
    ASSERT_TRUE(std::filesystem::create_directories(inner));
    Write(inner + "f.txt", "deep");
    Write(src + "top.txt", "top");
    CMyFileCopy copy;
    ASSERT_EQ(copy.SetSourceFileDir(filetest::W(src)), 1);
    ASSERT_EQ(copy.SetTargetFileDir(dir.W("t")), 1);
    int remaining = 0;
    EXPECT_EQ(copy.CopyFolder(CMyStringW("*.*"), 1, &remaining, nullptr, nullptr), 1);
    // The counter ends at 1 after a complete copy and at -1 when there was nothing to list.
    // Callers who read it must not expect 0.
    EXPECT_EQ(remaining, 1);
    EXPECT_EQ(Read(dir / "t/top.txt"), "top");
    EXPECT_EQ(Read(dir / "t/x" + src + "f.txt"), "deep");

    // Copying again with fail-if-exists stops at the first existing file.
    CMyStringW failedSource, failedTarget;
    EXPECT_EQ(copy.CopyFolder(CMyStringW("*.*"), 1, &remaining, &failedSource, &failedTarget), 0);
    // The deep file is reported, not top.txt, because the listing puts the contents of subfolders
    // first.
    EXPECT_EQ(U8(failedSource), inner + "f.txt");
    EXPECT_EQ(U8(failedTarget), dir / "t/x" + src + "f.txt");

    // An empty or missing source lists nothing.
    CMyFileCopy empty;
    ASSERT_EQ(::mkdir((dir / "e").c_str(), 0777), 0);
    empty.SetSourceFileDir(dir.W("e"));
    empty.SetTargetFileDir(dir.W("t2"));
    EXPECT_EQ(empty.CopyFolder(CMyStringW("*.*"), 0, &remaining, nullptr, nullptr), 1);
    EXPECT_EQ(remaining, -1);
    EXPECT_EQ(empty.SetSourceFileDir(dir.W("none")), 0);
    // SetSourceFileDir has reported the missing folder with 0, but CopyFolder still returns 1, as
    // for an empty one. The setter's result is the place to notice it.
    EXPECT_EQ(empty.CopyFolder(CMyStringW("*.*"), 0, &remaining, nullptr, nullptr), 1);
    EXPECT_EQ(remaining, -1);
}

TEST_F(FileCopy, CopyObjectNeverReplacesWhenItMustNot) {
    Write(dir / "s", "source");
    Write(dir / "t", "target");
    // The third argument forbids replacing a target, the fourth turns the copy into a move.
    EXPECT_EQ(CMyFileCopy::CopyObject(dir.W("s"), dir.W("t"), 1, 0), 0);
    EXPECT_EQ(Read(dir / "t"), "target");
    EXPECT_EQ(CMyFileCopy::CopyObject(dir.W("s"), dir.W("t"), 1, 1), 0);  // a move never replaces
    EXPECT_EQ(Read(dir / "s"), "source");
    EXPECT_EQ(Read(dir / "t"), "target");
    // Replacing is allowed here, so the refusal comes from source and target being the same file.
    // Opening it for writing would empty it before it was read.
    EXPECT_EQ(CMyFileCopy::CopyObject(dir.W("s"), dir.W("s"), 0, 0), 0);  // onto itself: refused, data kept
    EXPECT_EQ(Read(dir / "s"), "source");

    EXPECT_NE(CMyFileCopy::CopyObject(dir.W("s"), dir.W("t"), 0, 0), 0);
    EXPECT_EQ(Read(dir / "t"), "source");
    // The missing folders m and m/n are made on the way.
    EXPECT_NE(CMyFileCopy::CopyObject(dir.W("s"), dir.W("m/n/moved"), 0, 1), 0);
    EXPECT_EQ(Read(dir / "m/n/moved"), "source");
    EXPECT_FALSE(Exists(dir / "s"));
    // The trailing '/' marks the source as a folder. m still contains n/moved, yet m2 stays empty.
    EXPECT_EQ(CMyFileCopy::CopyObject(dir.W("m/"), dir.W("m2/"), 0, 0), 1);  // a folder: made, not filled
    EXPECT_TRUE(std::filesystem::is_empty(dir / "m2"));
    // A missing source folder raises an assertion, while the refusals for files above return 0.
    EXPECT_THROW(CMyFileCopy::CopyObject(dir.W("nothing/"), dir.W("x/"), 0, 0), CMy_Assert_Exception);
}

TEST_F(FileCopy, CopyFileWAndCountingFiles) {
    ASSERT_EQ(::mkdir((dir / "s").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((dir / "s/sub").c_str(), 0777), 0);
    Write(dir / "s/a.txt", "new");
    Write(dir / "s/sub/b.txt", "b");
    CMyFileCopy copy;
    copy.SetSourceFileDir(dir.W("s"));
    copy.SetTargetFileDir(dir.W("t"));
    Write(dir / "t/a.txt", "old");
    // With 0 as second argument an existing target is kept silently; with 1 it is replaced.
    copy.CopyFileW(u"a.txt", 0);
    EXPECT_EQ(Read(dir / "t/a.txt"), "old");
    copy.CopyFileW(u"a.txt", 1);
    EXPECT_EQ(Read(dir / "t/a.txt"), "new");
    EXPECT_THROW(copy.CopyFileW(u"missing", 1), CMy_Assert_Exception);
    // The source file exists, but CopyFileW does not make the folder it would go to and asserts.
    EXPECT_THROW(copy.CopyFileW(u"sub/b.txt", 1), CMy_Assert_Exception);  // t/sub/ does not exist

    // Files are counted through all levels and folders are not: a.txt and sub/b.txt make 2.
    EXPECT_EQ(copy.GetDirFileNum(dir.W("s").GetBuffer()), 2);
    EXPECT_THROW(copy.GetDirFileNum(dir.W("none").GetBuffer()), CMy_Assert_Exception);
}

// A tree deeper than any path can name (5,000 levels), walked on a thread
// with a small stack (256 KiB, what every thread gets under "ulimit -s 256"):
// every walk ends, none runs the stack out, and each goes as deep as its
// bound (256 levels) and no deeper. In a child: an overflow is a crash.
TEST_F(FileCopy, WalksOfATreeDeeperThanAPathEndOnASmallStack) {
    zrtest::DeepFolderChain chain(dir.path(), 5000);
    ASSERT_EQ(chain.Levels(), 5000);
    // The child runs just the named test and learns the tree's location from the environment
    // variable. A crash there becomes a nonzero result here and does not end this test program.
    const pid_t child = zrtest::SpawnSelf("FileCopyDeepChild.WalksOnASmallStack", {"ZR_TEST_DEEP_TREE=" + chain.Top()});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 60000), 0);
}

// In a normal run the variable is not set and the test skips itself.
TEST(FileCopyDeepChild, WalksOnASmallStack) {
    const char* top = std::getenv("ZR_TEST_DEEP_TREE");
    if (top == nullptr) GTEST_SKIP() << "runs only as a child of the deep-tree test";
    const CMyStringW folder = MyPathFromSystem(top);
    // The start value -1 is no possible result, so a walk that did not run cannot pass for one
    // that found nothing.
    int listed = -1, counted = -1, found = -1;
    // The stack is 256 KiB times a factor supplied by the test support. The three walks share it,
    // one after the other.
    ASSERT_TRUE(zrtest::RunOnStackOf(256 * 1024 * zrtest::kStackFactor, [&] {
        CMyArray<CMyStringW> list;
        CMyFileCopy::ListAllPathSeconds(folder, list, CMyStringW("*"), 1, 0, 0, 0);
        listed = list.GetSize();
        CMyFileCopy copy;
        counted = copy.GetDirFileNum(folder.GetBuffer());
        CMyArray<CMyStringW> hits;
        CMyFileCopy::FindFingerPrint(folder.GetBuffer(), CMyStringW("x"), hits, CMyStringW("*"), 1);
        found = hits.GetSize();
    }));
    // The folders of levels 2 to 257 (the top's own entry is level 2); the
    // one file lies far below the bound.
    EXPECT_EQ(listed, 256);
    // Zero is right although the tree holds a file: the walk stops at its bound long before that
    // level.
    EXPECT_EQ(counted, 0);
    EXPECT_EQ(found, 0);
}

namespace {
// Lists every entry, so a leftover temporary would show. The names are sorted because directory
// iteration has no fixed order.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
}  // namespace

// A copy that fails halfway (here: the file may not grow past 4 KiB) leaves an
// existing target whole and no partial file or temporary behind; a finished
// copy replaces the target with the source's bytes and mode, and still writes
// through a symbolic link and into a file with a second hard link.
TEST_F(FileCopy, AFailedCopyKeepsTheOldTargetAndLeavesNoPartialFile) {
    ASSERT_EQ(::mkdir((dir / "s").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((dir / "t").c_str(), 0777), 0);
    // 100,000 bytes against a limit of 4,096 make the write fail after the copy has begun, not at
    // its start.
    const std::string big(100000, 'n');
    Write(dir / "s/a", big);
    ASSERT_EQ(::chmod((dir / "s/a").c_str(), 0640), 0);
    Write(dir / "t/a", "old");
    CMyFileCopy copy;
    ASSERT_EQ(copy.SetSourceFileDir(dir.W("s")), 1);
    ASSERT_EQ(copy.SetTargetFileDir(dir.W("t")), 1);
    {
        // The limit holds only inside this block, as it would also stop the successful copies
        // below.
        zrtest::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.set());
        EXPECT_EQ(CMyFileCopy::CopyObject(dir.W("s/a"), dir.W("t/a"), 0, 0), 0);
        // Comparing inside EXPECT_TRUE keeps a failure from printing the whole content; the size
        // alone is shown.
        EXPECT_TRUE(Read(dir / "t/a") == "old") << Read(dir / "t/a").size() << " bytes";
        EXPECT_THROW(copy.CopyFileW(u"a", 1), CMy_Assert_Exception);
        EXPECT_TRUE(Read(dir / "t/a") == "old") << Read(dir / "t/a").size() << " bytes";
        // Both ways of copying to a target that does not exist yet are tried: with replacing
        // forbidden and with it allowed.
        EXPECT_EQ(CMyFileCopy::CopyObject(dir.W("s/a"), dir.W("t/new"), 1, 0), 0);
        EXPECT_EQ(CMyFileCopy::CopyObject(dir.W("s/a"), dir.W("t/new2"), 0, 0), 0);
    }
    // Just the old target remains, so neither new, new2 nor any temporary is left.
    EXPECT_EQ(Names(dir / "t"), std::vector<std::string>{"a"});

    copy.CopyFileW(u"a", 1);
    EXPECT_TRUE(Read(dir / "t/a") == big) << Read(dir / "t/a").size() << " bytes";
    struct stat st {};
    ASSERT_EQ(::stat((dir / "t/a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    Write(dir / "t/linked", "old");
    // The second name shares the file with "linked". If a copy put a new file in place of the old
    // one, "second" would still read "old".
    ASSERT_EQ(::link((dir / "t/linked").c_str(), (dir / "t/second").c_str()), 0);
    ASSERT_EQ(::symlink("linked", (dir / "t/symbolic").c_str()), 0);
    Write(dir / "s/b", "new");
    // The copy goes through the link into "linked", and the content is then seen under its other
    // name. The link itself must still be a link afterwards.
    EXPECT_NE(CMyFileCopy::CopyObject(dir.W("s/b"), dir.W("t/symbolic"), 0, 0), 0);
    EXPECT_EQ(Read(dir / "t/second"), "new");
    struct stat lst {};
    ASSERT_EQ(::lstat((dir / "t/symbolic").c_str(), &lst), 0);
    EXPECT_TRUE(S_ISLNK(lst.st_mode));
    EXPECT_EQ(Names(dir / "t"), (std::vector<std::string>{"a", "linked", "second", "symbolic"}));
}
// A move on a file system without the no-replace rename (it links the
// target, then removes the source) or to another file system (it copies,
// then removes the source): done when the source can be removed; otherwise
// refused with the removal's error, the source alone as it was and no
// target left.
TEST_F(FileCopy, AMoveWhoseSourceCannotBeRemovedLeavesEverythingAsItWas) {
    // EINVAL stands for a file system without the no-replace rename, EXDEV for a target on another
    // file system. Each is tried with a source that can be removed and with one that cannot.
    const struct {
        int renameErrno;
        bool refused;
    } cases[] = {{EINVAL, false}, {EINVAL, true}, {EXDEV, false}, {EXDEV, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE((c.renameErrno == EINVAL ? "linked" : "copied") + std::string(c.refused ? ", refused" : ""));
        std::filesystem::remove_all(dir / "t");
        // The source is written anew in each round because a completed move has removed it.
        Write(dir / "s", "source");
        filetest::FileCallsStandIn calls;
        calls.RenameFailsWith(c.renameErrno);
        if (c.refused) calls.RefuseUnlinkOf(dir / "s");
        // Clearing the error first ensures that the code checked below was set by this move.
        SetLastError(0);
        const int moved = CMyFileCopy::CopyObject(dir.W("s"), dir.W("t/moved"), 0, 1);
        struct stat st {};
        // The source must exist exactly when the move was refused, which this one comparison
        // checks for both outcomes.
        ASSERT_EQ(::stat((dir / "s").c_str(), &st) == 0, c.refused);
        if (c.refused) {
            EXPECT_EQ(moved, 0);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
            EXPECT_EQ(Read(dir / "s"), "source");
            // A link count of 1 shows that the extra link made for the target has been taken back.
            EXPECT_EQ(st.st_nlink, 1u);
            EXPECT_FALSE(Exists(dir / "t/moved"));
        } else {
            EXPECT_EQ(moved, 1);
            EXPECT_EQ(Read(dir / "t/moved"), "source");
        }
    }
    // Without the no-replace rename an existing target is still never replaced.
    Write(dir / "s", "source");
    Write(dir / "t/moved", "target");
    filetest::FileCallsStandIn calls;
    calls.RenameFailsWith(EINVAL);
    EXPECT_EQ(CMyFileCopy::CopyObject(dir.W("s"), dir.W("t/moved"), 0, 1), 0);
    // The error says that the target exists, not that the rename failed: EINVAL must not reach the
    // caller.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_EQ(Read(dir / "s"), "source");
    EXPECT_EQ(Read(dir / "t/moved"), "target");
}

// A source whose fstat fails is refused with fstat's error, whatever the
// unfilled buffer holds, and nothing is made.
TEST_F(FileCopy, ACopyWhoseSourceCannotBeStattedFailsWithThatError) {
    Write(dir / "s", "source");
    filetest::FileCallsStandIn calls;
    // Only fstat fails, so the source can still be opened and the copy has to stop by itself
    // before it makes a target.
    calls.FstatFails();
    EXPECT_EQ(CMyFileCopy::CopyObject(dir.W("s"), dir.W("t"), 0, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_DEVICE));
    EXPECT_FALSE(Exists(dir / "t"));
}

// A copy that never replaces (a fail-if-exists copy, a move to another file
// system) writes its target in place: an fsync or close that fails there is
// a failed copy, the partial target goes, and a move keeps its source.
TEST_F(FileCopy, ACopyWhoseFlushOrCloseFailsFailsAndAMoveKeepsItsSource) {
    ASSERT_EQ(::mkdir((dir / "s").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((dir / "t").c_str(), 0777), 0);
    const std::string data(10000, 'd');
    Write(dir / "s/a", data);
    for (const bool closeFails : {false, true}) {
        ::unlink((dir / "t/new").c_str());
        const zrtest::StorageFaults faults = closeFails ? zrtest::CloseFails(dir / "t") : zrtest::FsyncFails(dir / "t");
        // The body returns a number for the check that failed, and 0 for success. 3 means no fault
        // was handed out, in which case a failed copy would prove nothing about flushing or
        // closing.
        const int r = zrtest::RunWithStorageFaults(faults, nullptr, [&]() -> int {
            if (CMyFileCopy::CopyObject(dir.W("s/a"), dir.W("t/new"), 1, 0) != 0) return 1;
            if (Exists(dir / "t/new")) return 2;
            return zrtest::StorageFaultsGiven() > 0 ? 0 : 3;
        });
        // Where the faults cannot be installed the test is skipped, not failed.
        if (r == zrtest::kNoStorageFaults) GTEST_SKIP() << "no seccomp filter here";
        EXPECT_EQ(r, 0) << (closeFails ? "close" : "fsync");
    }
    // The move: "t" a file system of its own.
    const int r = zrtest::RunOnFullFileSystem(
        dir / "t", nullptr,
        [&]() -> int {
            ::unlink((dir / "t/fill").c_str());
            const zrtest::StorageFaults faults = zrtest::FsyncFails(dir / "t");
            const int moved = zrtest::RunWithStorageFaults(faults, nullptr, [&]() -> int {
                // On another file system a move is a copy followed by removing the source. The
                // failed flush must stop it in between: no target, and the source with all its
                // bytes.
                if (CMyFileCopy::CopyObject(dir.W("s/a"), dir.W("t/moved"), 0, 1) != 0) return 11;
                if (Exists(dir / "t/moved")) return 12;
                if (Read(dir / "s/a") != data) return 13;
                return zrtest::StorageFaultsGiven() > 0 ? 0 : 14;
            });
            if (moved != 0) return moved;
            // Where the flush succeeds the same move is done.
            if (CMyFileCopy::CopyObject(dir.W("s/a"), dir.W("t/moved"), 0, 1) == 0) return 15;
            // Without the fault the same call succeeds, which shows that the refusal before came
            // from the flush and not from the setup.
            if (Read(dir / "t/moved") != data || Exists(dir / "s/a")) return 16;
            return 0;
        },
        "1m");
    if (r == zrtest::kNoPrivateMount || r == zrtest::kNoStorageFaults) GTEST_SKIP() << "no private mount or seccomp filter here";
    EXPECT_EQ(r, 0);
}

TEST_F(FileCopy, FindFingerPrintFindsTheUtf16Marker) {
    // The length 8 is given explicitly because the text contains zeros, at which the plain
    // constructor would stop. These are the bytes of "MARK" in little-endian UTF-16.
    const std::string marker = std::string("M\0A\0R\0K\0", 8);
    Write(dir / "one.exe", "xx");
    Write(dir / "two.exe", "head" + marker + "tail");
    Write(dir / "three.exe", "MARK");  // the narrow text is not the marker
    Write(dir / "four.txt", marker);    // filtered out
    CMyArray<CMyStringW> found;
    CMyFileCopy::FindFingerPrint(dir.W().GetBuffer(), CMyStringW("MARK"), found, CMyStringW("*.exe"), 1);
    EXPECT_EQ(U8(found), std::vector<std::string>{dir / "two.exe"});
    // The list still held two.exe from the first search. It ends up empty, so this search clears
    // its list, unlike ListAllPathSeconds, which appends.
    CMyFileCopy::FindFingerPrint(dir.W().GetBuffer(), CMyStringW("NONE"), found, CMyStringW("*.exe"), 1);
    EXPECT_EQ(found.GetSize(), 0);
}

// A named pipe in a tree is no file to read: the marker search passes it by
// and a copy refuses it (0, the pipe named), instead of waiting for a writer
// that may never come.
TEST_F(FileCopy, ANamedPipeIsPassedByOrRefusedWithoutWaitingForAWriter) {
    ASSERT_EQ(::mkdir((dir / "src").c_str(), 0777), 0);
    Write(dir / "src/a.exe", std::string("M\0A\0R\0K\0", 8));
    // The calls are bundled so that the helper can run them as a whole beside the pipe src/b.exe
    // and report whether they returned.
    const auto calls = [&] {
        CMyArray<CMyStringW> found;
        // The pipe's name matches the filter too, so it is passed by for its type.
        CMyFileCopy::FindFingerPrint(dir.W("src").GetBuffer(), CMyStringW("MARK"), found, CMyStringW("*.exe"), 1);
        EXPECT_EQ(U8(found), std::vector<std::string>{dir / "src/a.exe"});
        EXPECT_EQ(CMyFileCopy::CopyObject(dir.W("src/b.exe"), dir.W("b.exe"), 0, 0), 0);
        EXPECT_FALSE(Exists(dir / "b.exe"));
        CMyFileCopy copy;
        ASSERT_EQ(copy.SetSourceFileDir(dir.W("src")), 1);
        ASSERT_EQ(copy.SetTargetFileDir(dir.W("dst")), 1);
        CMyStringW failedSource, failedTarget;
        EXPECT_EQ(copy.CopyFolder(CMyStringW("*.*"), 0, nullptr, &failedSource, &failedTarget), 0);
        // The folder copy fails because of the pipe and names it as the source that could not be
        // copied.
        EXPECT_EQ(U8(failedSource), dir / "src/b.exe");
    };
    EXPECT_TRUE(filetest::ReturnsBesideAFifo(dir / "src/b.exe", calls));
}

// ---- Names that are not valid UTF-8 ----------------------------------------

namespace {

// A folder of names as a stick or an archive from a GBK machine carries them,
// beside names that a lossy reading would confuse them with.
class ForeignNames : public FileCopy {
protected:
    void SetUp() override {
        // The base part must run first: it checks the temporary folder that src lies in.
        FileCopy::SetUp();
        ASSERT_EQ(::mkdir(src.c_str(), 0777), 0);
        ASSERT_EQ(::mkdir((src + kSub).c_str(), 0777), 0);
        for (const auto& [name, body] : files) Write(src + name, body);
    }
    // Every file below the folder (bytes of the path after it) with its content.
    static std::vector<std::pair<std::string, std::string>> Tree(const std::string& folder) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
            if (e.is_regular_file()) out.emplace_back(e.path().string().substr(folder.size()), Read(e.path().string()));
        // Sorted because the iteration order is not fixed and two trees are compared as wholes.
        std::sort(out.begin(), out.end());
        return out;
    }
    // The byte 0xFF occurs in no valid UTF-8 text.
    static constexpr const char* kSub = "sub\xFF";
    const std::string src = dir / "src/";
    // 测试.dxf in GBK; the same but for its last byte; the name the GBK one
    // read as when each bad sequence became U+FFFD; plain ASCII; and a file
    // in a folder whose own name is not UTF-8.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"\xB2\xE2\xCA\xD4.dxf", "gbk"},
        {"\xB2\xE2\xCA\xD5.dxf", "gbk, last byte differs"},
        {"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.dxf", "four replacement characters"},
        {"ok.txt", "ascii"},
        {std::string(kSub) + "/x\xFE.txt", "in a foreign folder"},
    };
};

}  // namespace

TEST_F(ForeignNames, ListedNamesNameExactlyTheirFiles) {
    // The search: every name is its own, and its path opens its own file.
    CMyFindFile find;
    std::vector<std::string> listed;
    // FindFile delivers the first match and FindNextFile each further one, until 0 ends the loop.
    for (int ok = find.FindFile(MyPathFromSystem((src + "*").c_str())); ok; ok = find.FindNextFile()) {
        if (find.IsDots()) continue;
        // Converting back to system bytes must give the name on disk, byte for byte; cutting off
        // src leaves the name to compare.
        const std::string path = MyPathToSystem(find.GetFilePath());
        listed.push_back(path.substr(src.size()));
        EXPECT_EQ(MyPathToSystem(find.GetFileName()), listed.back());
        EXPECT_TRUE(CMyFileCopy::FileExist(find.GetFilePath())) << path;
    }
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> expected = {kSub};
    // The last file of the table lies inside the subfolder. This search does not descend, so it
    // meets the subfolder's own name instead.
    for (size_t i = 0; i + 1 < files.size(); ++i) expected.push_back(files[i].first);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);

    // The walks: each listed path reads its own content, and nothing is missed.
    CMyArray<CMyStringW> list;
    CMyFileCopy::ListAllPathSeconds(MyPathFromSystem(src.c_str()), list, CMyStringW("*.*"), 1, 0, 0, 0);
    std::vector<std::pair<std::string, std::string>> read;
    for (int i = 0; i < list.GetSize(); ++i) {
        // Folder entries are part of the listing and have no content to read.
        if (CMyFileCopy::IsDirectoryString(list[i])) continue;
        CMyArray<char> content;
        EXPECT_NE(CMyFileEdit::ImportFile(list[i], content), 0) << U8(list[i]);
        // GetData() may be null for an empty file, and a std::string must not be built from null.
        read.emplace_back(U8(list[i]).substr(src.size()), std::string(content.GetData() ? content.GetData() : "",
                                                                      static_cast<size_t>(content.GetSize())));
    }
    std::sort(read.begin(), read.end());
    // Paths and contents are compared together, so two files with mixed-up names would be noticed
    // even if the number is right.
    EXPECT_EQ(read, Tree(src));
    CMyFileCopy count;
    EXPECT_EQ(count.GetDirFileNum(MyPathFromSystem(src.c_str()).GetBuffer()), static_cast<int>(files.size()));
}

TEST_F(ForeignNames, DeletingAListedNameRemovesThatFileAlone) {
    CMyFindFile find;
    ASSERT_EQ(find.FindFile(MyPathFromSystem((src + "\xB2\xE2\xCA\xD4.dxf").c_str())), 1);
    EXPECT_TRUE(CMyFileCopy::MyDeleteFile(find.GetFilePath(), 0));
    EXPECT_FALSE(Exists(src + files[0].first));
    // Above all the name that differs in its last byte and the one made of replacement characters
    // must survive, since a lossy conversion could have deleted one of them.
    for (size_t i = 1; i < files.size(); ++i) EXPECT_EQ(Read(src + files[i].first), files[i].second) << i;
}

TEST_F(ForeignNames, AFolderCopyCopiesEveryFile) {
    CMyFileCopy copy;
    ASSERT_EQ(copy.SetSourceFileDir(MyPathFromSystem(src.c_str())), 1);
    ASSERT_EQ(copy.SetTargetFileDir(dir.W("t")), 1);
    int remaining = 0;
    EXPECT_EQ(copy.CopyFolder(CMyStringW("*.*"), 1, &remaining, nullptr, nullptr), 1);
    // Both trees are compared by relative path bytes and by content, including the file in the
    // foreign subfolder.
    EXPECT_EQ(Tree(dir / "t/"), Tree(src));

    // Moving and copying one listed file by its name.
    CMyFindFile find;
    // Which of the .dxf files comes first is left open; the checks below use whatever name was
    // found.
    ASSERT_EQ(find.FindFile(MyPathFromSystem((src + "*.dxf").c_str())), 1);
    const std::string first = MyPathToSystem(find.GetFileName());
    // A move that may not replace anything, into the folder c, which does not exist yet.
    EXPECT_EQ(CMyFileCopy::CopyObject(find.GetFilePath(), MyPathFromSystem((dir / "c/" + first).c_str()), 1, 1), 1);
    EXPECT_FALSE(Exists(src + first));
    // The source is gone after the move, so the copy made in t serves as the reference for its
    // content.
    EXPECT_EQ(Read(dir / "c/" + first), Read(dir / "t/" + first));
}

// The working folder and ZR_DRIVE_Z are names from the system too.
TEST_F(ForeignNames, DriveZNamesAForeignWorkingFolder) {
    const std::string sub = src + kSub;
    // The working folder and the variable belong to the whole process, so both are saved here and
    // put back below.
    const std::string saved = std::filesystem::current_path().string();
    const char* env = ::getenv("ZR_DRIVE_Z");
    const std::string keep = env != nullptr ? env : "";
    ASSERT_EQ(::chdir(sub.c_str()), 0);
    ::unsetenv("ZR_DRIVE_Z");
    // "z:" alone names the mapped folder with a '/' at its end. With the variable unset that is
    // the working folder.
    const std::string fromCwd = MyPathToSystem(CMyFileCopy::DriveZPath(CMyStringW(u"z:")));
    ::setenv("ZR_DRIVE_Z", sub.c_str(), 1);
    const std::string fromEnv = MyPathToSystem(CMyFileCopy::DriveZPath(CMyStringW(u"z:")));
    // The folder and the variable are restored before the results are compared, so a failed
    // comparison cannot leave the process in the foreign folder.
    ASSERT_EQ(::chdir(saved.c_str()), 0);
    if (env != nullptr) {
        ::setenv("ZR_DRIVE_Z", keep.c_str(), 1);
    } else {
        ::unsetenv("ZR_DRIVE_Z");
    }
    EXPECT_EQ(fromCwd, sub + "/");
    EXPECT_EQ(fromEnv, sub + "/");
}
