#include "basekit/system/monitordir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "basekit/system/filetest_testhelper.h"
#include "basekit/system/myfindfile.h"
#include "platform/win/textconv.h"

using filetest::TempDir;
using filetest::Write;

namespace {

std::vector<std::string> Paths(const CMyArray<CMonitor_Dir_Modify::tFile_Prop>& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.GetSize(); ++i)
        out.push_back(Utf16ToUtf8(std::u16string(list[i].m_cFileName.GetBuffer(), list[i].m_cFileName.GetLength())));
    return out;
}

void SetMTime(const std::string& path, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class Monitor : public ::testing::Test {
protected:
    void Watch(const std::string& filter, int subfolders) {
        monitor.Init(dir.W().GetBuffer(), CMyStringW(filter.c_str()).GetBuffer(), subfolders);
    }
    TempDir dir;
    CMonitor_Dir_Modify monitor;
};

std::string g_victim;
void RemoveVictim(const char*) {
    if (!g_victim.empty()) ::unlink(g_victim.c_str());
}

}  // namespace

TEST_F(Monitor, NewModifiedDeleted) {
    Write(dir / "c.txt", "3");
    Write(dir / "a.txt", "1");
    Write(dir / "b.txt", "2");
    Watch("*.*", 0);
    auto r = monitor.Monitor();
    EXPECT_EQ(Paths(r.m_cNewFiles), (std::vector<std::string>{dir / "a.txt", dir / "b.txt", dir / "c.txt"}));
    EXPECT_EQ(r.m_cModifiedFiles.GetSize() + r.m_cDeletedFiles.GetSize(), 0);
    EXPECT_EQ(r.m_cNewFiles[0].m_nFileLength, 1u);

    r = monitor.Monitor();
    EXPECT_EQ(r.m_cNewFiles.GetSize() + r.m_cModifiedFiles.GetSize() + r.m_cDeletedFiles.GetSize(), 0);

    Write(dir / "b.txt", "longer");
    auto r2 = monitor.Monitor();
    ASSERT_EQ(Paths(r2.m_cModifiedFiles), std::vector<std::string>{dir / "b.txt"});
    EXPECT_EQ(r2.m_cModifiedFiles[0].m_nFileLength, 1u);  // the previous record
    SetMTime(dir / "b.txt", 1600000000);
    EXPECT_EQ(Paths(monitor.Monitor().m_cModifiedFiles), std::vector<std::string>{dir / "b.txt"});

    ASSERT_EQ(::unlink((dir / "a.txt").c_str()), 0);
    auto r3 = monitor.Monitor();
    EXPECT_EQ(Paths(r3.m_cDeletedFiles), std::vector<std::string>{dir / "a.txt"});
    EXPECT_EQ(r3.m_cNewFiles.GetSize() + r3.m_cModifiedFiles.GetSize(), 0);
    auto r4 = monitor.Monitor();
    EXPECT_EQ(r4.m_cNewFiles.GetSize() + r4.m_cModifiedFiles.GetSize() + r4.m_cDeletedFiles.GetSize(), 0);

    // A rename is one deleted and one new entry; case counts.
    ASSERT_EQ(::rename((dir / "c.txt").c_str(), (dir / "C.txt").c_str()), 0);
    auto r5 = monitor.Monitor();
    EXPECT_EQ(Paths(r5.m_cNewFiles), std::vector<std::string>{dir / "C.txt"});
    EXPECT_EQ(Paths(r5.m_cDeletedFiles), std::vector<std::string>{dir / "c.txt"});
}

TEST_F(Monitor, SubfoldersFiltersAndLinkLoops) {
    ASSERT_TRUE(std::filesystem::create_directories(dir / "s/t"));
    Write(dir / "s/t/deep.txt", "x");
    Write(dir / "s/t/deep.bin", "x");
    Write(dir / "top.txt", "x");
    ASSERT_EQ(::symlink("..", (dir / "s/t/loop").c_str()), 0);  // a link back up: never entered

    Watch("*.*", 1);
    EXPECT_EQ(Paths(monitor.Monitor().m_cNewFiles),
              (std::vector<std::string>{dir / "s/", dir / "s/t/", dir / "s/t/deep.bin", dir / "s/t/deep.txt",
                                        dir / "s/t/loop", dir / "top.txt"}));
    CMonitor_Dir_Modify flat;
    flat.Init(dir.W().GetBuffer(), u"*.*", 0);
    EXPECT_EQ(Paths(flat.Monitor().m_cNewFiles), (std::vector<std::string>{dir / "s/", dir / "top.txt"}));
    CMonitor_Dir_Modify txt;
    txt.Init(dir.W().GetBuffer(), u"*.txt", 1);
    EXPECT_EQ(Paths(txt.Monitor().m_cNewFiles), (std::vector<std::string>{dir / "s/t/deep.txt", dir / "top.txt"}));

    // Watching another folder: the old entries are deleted, the new ones new.
    txt.Init((dir.W("s/t")).GetBuffer(), u"*.bin", 0);
    auto r = txt.Monitor();
    EXPECT_EQ(Paths(r.m_cNewFiles), std::vector<std::string>{dir / "s/t/deep.bin"});
    EXPECT_EQ(r.m_cDeletedFiles.GetSize(), 2);
    // A missing folder lists nothing: everything is deleted.
    txt.Init((dir.W("none")).GetBuffer(), u"*", 1);
    EXPECT_EQ(Paths(txt.Monitor().m_cDeletedFiles), std::vector<std::string>{dir / "s/t/deep.bin"});
    EXPECT_THROW(txt.Init(nullptr, u"*", 0), CMy_Assert_Exception);
}

TEST_F(Monitor, AFileRemovedDuringTheScanIsSkipped) {
    Write(dir / "a", "1");
    Write(dir / "b", "1");
    g_victim = dir / "a";
    CMyFindFile::SetListedHook(RemoveVictim);
    Watch("*", 0);
    auto r = monitor.Monitor();
    CMyFindFile::SetListedHook(nullptr);
    g_victim.clear();
    EXPECT_EQ(Paths(r.m_cNewFiles), std::vector<std::string>{dir / "b"});
}

// Names that are not UTF-8 (GBK from another machine) are reported as the
// files they are: two that differ only in such bytes are two entries, and
// the one that changed is the one reported.
TEST_F(Monitor, NamesThatAreNotUtf8StayApart) {
    const std::string a = dir / "\xB2\xE2\xCA\xD4.plt", b = dir / "\xB2\xE2\xCA\xD5.plt";
    const std::string fffd = dir / "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.plt";
    Write(a, "1");
    Write(b, "22");
    Write(fffd, "333");
    Watch("*.plt", 0);
    auto r = monitor.Monitor();
    std::vector<std::string> all = {a, b, fffd};
    std::sort(all.begin(), all.end(), [](const std::string& x, const std::string& y) {
        return MyPathFromSystem(x.c_str()) < MyPathFromSystem(y.c_str());
    });
    EXPECT_EQ(Paths(r.m_cNewFiles), all);
    Write(b, "longer");
    r = monitor.Monitor();
    EXPECT_EQ(Paths(r.m_cModifiedFiles), std::vector<std::string>{b});
    ASSERT_EQ(::unlink(a.c_str()), 0);
    r = monitor.Monitor();
    EXPECT_EQ(Paths(r.m_cDeletedFiles), std::vector<std::string>{a});
    EXPECT_EQ(r.m_cNewFiles.GetSize() + r.m_cModifiedFiles.GetSize(), 0);
}
