/*
 * Runs the folder list against real files in a temporary folder that each fixture test gets for
 * itself. The tests scan or delete through the public methods, then drain the list or look at the
 * disk to compare. Message boxes are captured for the length of a test, so a failed deletion can
 * be counted and shows no dialog.
 */
#include "drawconv/plt/directoryfilelist.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "basekit/system/myfindfile.h"
#include "platform/win/filetime.h"
#include "platform/win/msgbox.h"

namespace fs = std::filesystem;

namespace {

class DirectoryFileListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the template must be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/zr_dirlist_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        SetMessageBoxCapture(true);
        // Drops boxes captured earlier, so a count taken in the test covers only its own.
        TakeCapturedMessageBoxes();
    }
    void TearDown() override {
        TakeCapturedMessageBoxes();
        SetMessageBoxCapture(false);
        std::error_code ec;
        // The error_code overload reports a failed removal without throwing out of TearDown.
        fs::remove_all(m_dir, ec);
    }
    void Touch(const std::string& name) { std::ofstream(m_dir + "/" + name) << "x"; }
    // Empties the list as it reads it, and the set drops the order, so a caller must check the
    // count first and cannot use this to test sorting.
    std::set<std::string> Names(CDirectoryFileList& list) {
        std::set<std::string> out;
        FileListStruct f;
        while (list.GetFirstFile(f)) out.insert(fs::path(MyPathToSystem(f.strFilePath)).filename().string());
        return out;
    }
    static std::vector<CMyStringW> Ext(std::initializer_list<const char*> e) {
        std::vector<CMyStringW> v;
        for (const char* s : e) v.push_back(MyPathFromSystem(s));
        return v;
    }
    std::string m_dir;
};

// The folder x.plt is matched like a file, while sub/deep.plt never shows up because subfolders
// are not entered. The file named plt has no dot, so only "*" finds it, and an empty filter finds
// nothing.
TEST_F(DirectoryFileListTest, FilterTable) {
    for (const char* n : {"a.PLT", "b.plt", "c.hpgl", "plt", "a.HPGL", "b.hpg", "archive.tar.hpgl", "c.txt"}) Touch(n);
    fs::create_directory(m_dir + "/x.plt");
    fs::create_directory(m_dir + "/sub");
    std::ofstream(m_dir + "/sub/deep.plt") << "x";
    const CMyStringW dir = MyPathFromSystem(m_dir.c_str());
    struct Case {
        std::vector<CMyStringW> ext;
        std::set<std::string> want;
    } cases[] = {
        {Ext({"plt"}), {"a.PLT", "b.plt", "x.plt"}},
        {Ext({"*"}), {"a.PLT", "b.plt", "c.hpgl", "plt", "a.HPGL", "b.hpg", "archive.tar.hpgl", "c.txt", "x.plt", "sub"}},
        {Ext({"hpgl", "hpg"}), {"c.hpgl", "a.HPGL", "b.hpg", "archive.tar.hpgl"}},
        {Ext({}), {}},
    };
    for (Case& c : cases) {
        CDirectoryFileList list;
        EXPECT_EQ(list.ScanDirectory(dir, &c.ext), static_cast<int>(c.want.size()));
        EXPECT_EQ(Names(list), c.want);
    }
}

TEST_F(DirectoryFileListTest, OldestFirstAndPathsWithOrWithoutSeparator) {
    // Created at t3, t1, t2 by name: b first, then c, then a.
    for (const char* n : {"b.plt", "c.plt", "a.plt"}) {
        Touch(n);
        // The pause keeps the creation times apart. With equal times the name order would decide
        // and a.plt would come first.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto ext = Ext({"plt"});
    // Both spellings of the folder must give the same paths, with one slash before the name.
    for (const std::string& d : {m_dir, m_dir + "/"}) {
        CDirectoryFileList list;
        ASSERT_EQ(list.ScanDirectory(MyPathFromSystem(d.c_str()), &ext), 3);
        std::vector<std::string> order;
        FileListStruct f;
        while (list.GetFirstFile(f)) order.push_back(MyPathToSystem(f.strFilePath));
        EXPECT_EQ(order, (std::vector<std::string>{m_dir + "/b.plt", m_dir + "/c.plt", m_dir + "/a.plt"}));
    }
}

TEST_F(DirectoryFileListTest, EmptyListsAndMissingFolders) {
    CDirectoryFileList list;
    const auto ext = Ext({"*"});
    EXPECT_EQ(list.ScanDirectory(MyPathFromSystem(m_dir.c_str()), &ext), 0);  // only "." and ".."
    EXPECT_EQ(list.ScanDirectory(MyPathFromSystem((m_dir + "/none").c_str()), &ext), 0);
    EXPECT_EQ(list.ScanDirectory(CMyStringW(), &ext), 0);
    FileListStruct f;
    // Marks the entry with known values, so the checks below show that taking from an empty list
    // leaves it alone.
    f.strFilePath = MyPathFromSystem("kept");
    f.ftCreationTime = 7;
    EXPECT_EQ(list.GetFirstFile(f), 0);
    EXPECT_EQ(MyPathToSystem(f.strFilePath), "kept");
    EXPECT_EQ(f.ftCreationTime, 7u);
}

TEST_F(DirectoryFileListTest, CreateOneLevelAndDeleteWhatCanBeDeleted) {
    CDirectoryFileList list;
    const std::string made = m_dir + "/made";
    EXPECT_EQ(list.CheckAndCreateDirectory(MyPathFromSystem(made.c_str())), 1);
    EXPECT_TRUE(fs::is_directory(made));
    // The parent p does not exist, so the folder cannot be made, yet the call still returns 1;
    // only the disk shows the difference.
    EXPECT_EQ(list.CheckAndCreateDirectory(MyPathFromSystem((m_dir + "/p/q").c_str())), 1);
    EXPECT_FALSE(fs::exists(m_dir + "/p"));

    for (const char* n : {"a.hpgl", "b.HPG", "c.Hpgl", "d.txt"}) Touch(n);
    fs::create_directory(m_dir + "/y.hpgl");
    fs::create_directory(m_dir + "/sub");
    std::ofstream(m_dir + "/sub/e.hpgl") << "x";
    const auto ext = Ext({"hpgl", "hpg"});
    // Four entries match, but unlink cannot remove the folder y.hpgl, so 3 are deleted. The file
    // sub/e.hpgl is not scanned at all.
    EXPECT_EQ(list.DeleteDirectoryFiles(MyPathFromSystem(m_dir.c_str()), &ext), 3);
    EXPECT_EQ(TakeCapturedMessageBoxes().size(), 1u);  // the subfolder y.hpgl
    for (const char* n : {"a.hpgl", "b.HPG", "c.Hpgl"}) EXPECT_FALSE(fs::exists(m_dir + "/" + n)) << n;
    for (const char* n : {"d.txt", "y.hpgl", "sub/e.hpgl"}) EXPECT_TRUE(fs::exists(m_dir + "/" + n)) << n;
}

TEST(DirectoryFileListExtTest, ExtensionAfterTheLastDot) {
    EXPECT_EQ(MyPathToSystem(CDirectoryFileList::GetFileExtName(MyPathFromSystem("a.tar.hpgl"))), "hpgl");
    EXPECT_EQ(MyPathToSystem(CDirectoryFileList::GetFileExtName(MyPathFromSystem("plt"))), "");
    // A dot at the end leaves nothing behind it, so the result is the same empty text as for a
    // name without a dot.
    EXPECT_EQ(MyPathToSystem(CDirectoryFileList::GetFileExtName(MyPathFromSystem("x."))), "");
}

// Creation times are FILETIMEs (since 1601): a file made now lies at now on
// that scale. (Birth times cannot be set; platform/win/filetime_test.cpp
// covers 1601 to past the 64-bit range, times before 1970 included.)
TEST_F(DirectoryFileListTest, CreationTimeIsAFileTime) {
    // time() counts whole seconds, so the window is widened by 2 on both sides. A file made at
    // 100.9 would lie past an upper bound of 100, but it lies within 102.
    const int64_t before = static_cast<int64_t>(::time(nullptr)) - 2;
    Touch("a.plt");
    const int64_t after = static_cast<int64_t>(::time(nullptr)) + 2;
    CDirectoryFileList list;
    const auto ext = Ext({"plt"});
    ASSERT_EQ(list.ScanDirectory(MyPathFromSystem(m_dir.c_str()), &ext), 1);
    FileListStruct f;
    ASSERT_EQ(list.GetFirstFile(f), 1);
    // The bound is moved to the 1601 scale while still in seconds and then multiplied by
    // 10,000,000, the number of 100-ns units in a second.
    EXPECT_GE(f.ftCreationTime, static_cast<ULONGLONG>(before + kFileTimeToUnixSeconds) * 10000000ULL);
    EXPECT_LE(f.ftCreationTime, static_cast<ULONGLONG>(after + kFileTimeToUnixSeconds) * 10000000ULL);
}

}  // namespace
