#include "drawconv/plt/filesave.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"
#include "testsupport/filesizelimit.h"

namespace fs = std::filesystem;

namespace {

class FileSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zr_filesave_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        SetMessageBoxCapture(true);
        TakeCapturedMessageBoxes();
    }
    void TearDown() override {
        SetMessageBoxCapture(false);
        fs::remove_all(m_dir);
    }
    static void Touch(const fs::path& p, const std::string& text = "old") { std::ofstream(p) << text; }
    static std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Saves text to name (below the test folder); returns the result and the name written.
    int Save(const std::string& text, const std::string& path, std::string& written) {
        CMyMemFile mem;
        if (!text.empty()) mem.Write(text.data(), static_cast<unsigned>(text.size()));
        WCHAR buf[260] = {};
        WStrCpy(buf, 260, Utf8ToUtf16(path).c_str());
        const int r = CFileSave().SaveFile(&mem, buf);
        written = Utf16ToUtf8(buf);
        return r;
    }
    fs::path m_dir;
};

TEST_F(FileSaveTest, SaveNeverOverwritesAndNumbersTheAlternatives) {
    const std::string a = (m_dir / "a.zrgl").string();
    std::string written;
    ASSERT_EQ(Save("data", a, written), 1);
    EXPECT_EQ(written, a);
    EXPECT_EQ(Read(a), "data");

    ASSERT_EQ(Save("second", a, written), 1);
    EXPECT_EQ(written, (m_dir / "a0.hpgl").string());
    EXPECT_EQ(Read(a), "data");
    EXPECT_EQ(Read(written), "second");
    ASSERT_EQ(Save("third", a, written), 1);
    EXPECT_EQ(written, (m_dir / "a1.hpgl").string());

    for (int i = 2; i < 100; ++i) Touch(m_dir / ("a" + std::to_string(i) + ".hpgl"));
    ASSERT_EQ(Save("lost", a, written), 0);
    EXPECT_EQ(Read(m_dir / "a99.hpgl"), "old");
    EXPECT_EQ(Read(a), "data");

    // An empty memory file gives an empty file.
    const std::string empty = (m_dir / "e.hpgl").string();
    ASSERT_EQ(Save("", empty, written), 1);
    EXPECT_TRUE(fs::exists(empty));
    EXPECT_EQ(fs::file_size(empty), 0u);
}

TEST_F(FileSaveTest, AlternativesStayInsideADottedFolder) {
    const fs::path folder = m_dir / "v1.2" / "plt";
    fs::create_directories(folder);
    const std::string a = (folder / "r.zrgl").string();
    Touch(a);
    std::string written;
    ASSERT_EQ(Save("x", a, written), 1);
    EXPECT_EQ(written, (folder / "r0.hpgl").string());
    EXPECT_EQ(RecordFileBase(u"/d/v1.2/plt/noext"), u"/d/v1.2/plt/noext");
    EXPECT_EQ(RecordFileBase(u"a.b.c"), u"a");
}

TEST_F(FileSaveTest, LoadReplacesAndAMissingFileLeavesTheMemoryFile) {
    Touch(m_dir / "in.hpgl", "content");
    CMyMemFile mem;
    mem.Write("previous longer text", 20);
    ASSERT_EQ(CFileSave().LoadFile(&mem, Utf8ToUtf16((m_dir / "in.hpgl").string()).c_str()), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mem.GetPtr()), mem.GetLength()), "content");
    EXPECT_TRUE(TakeCapturedMessageBoxes().empty());

    const std::string missing = (m_dir / "missing.hpgl").string();
    ASSERT_EQ(CFileSave().LoadFile(&mem, Utf8ToUtf16(missing).c_str()), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mem.GetPtr()), mem.GetLength()), "content");
    const auto boxes = TakeCapturedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(Utf16ToUtf8(boxes[0].text).find(missing), std::string::npos);

    ASSERT_EQ(CFileSave().RemoveFile(Utf8ToUtf16((m_dir / "in.hpgl").string()).c_str()), 1);
    EXPECT_FALSE(fs::exists(m_dir / "in.hpgl"));
    EXPECT_EQ(CFileSave().RemoveFile(Utf8ToUtf16((m_dir / "in.hpgl").string()).c_str()), 0);
}

// A save that stops part way (the file may grow no further, as on a full
// disk) fails and leaves no part of the records under the name it took,
// neither the free name nor a numbered alternative: a reader of the folder
// would take such a file for a whole plot.
TEST_F(FileSaveTest, ASaveStoppedPartWayLeavesNoPartialFile) {
    const std::string text(64 * 1024, 'r');
    for (const bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "name taken" : "free name");
        const std::string a = (m_dir / "p.zrgl").string();
        fs::remove_all(m_dir);
        fs::create_directory(m_dir);
        if (taken) Touch(a, "old");
        std::string written;
        int r = 0;
        {
            const zrtest::FileSizeLimit limit(4096);
            ASSERT_TRUE(limit.set());
            r = Save(text, a, written);
        }
        EXPECT_EQ(r, 0);
        EXPECT_EQ(TakeCapturedMessageBoxes().size(), 1u);
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m_dir)) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, taken ? std::vector<std::string>{"p.zrgl"} : std::vector<std::string>{});
        if (taken) {
            EXPECT_EQ(Read(a), "old");
        }
        // The next save of the same name works as on an untouched folder.
        ASSERT_EQ(Save("whole", a, written), 1);
        EXPECT_EQ(written, taken ? (m_dir / "p0.hpgl").string() : a);
        EXPECT_EQ(Read(written), "whole");
    }
}

// Placing a file made aside (a large plot written through a hidden file)
// keeps the rules of a save: a taken name gets the first free numbered
// alternative and the file on it stays as it was; with no name free, or no
// file to place, the call fails and the file made aside stays where it was.
TEST_F(FileSaveTest, PlacingAFileNeverReplacesOneAndNumbersTheAlternatives) {
    const std::string a = (m_dir / "a.hpgl").string();
    const std::string aside = (m_dir / ".aside").string();
    auto place = [&](const std::string& name, std::string& placed) {
        WCHAR buf[260] = {};
        WStrCpy(buf, 260, Utf8ToUtf16(name).c_str());
        const int r = CFileSave().PlaceFile(aside, buf);
        placed = Utf16ToUtf8(buf);
        return r;
    };
    std::string placed;
    Touch(aside, "first");
    ASSERT_EQ(place(a, placed), 1);
    EXPECT_EQ(placed, a);
    EXPECT_EQ(Read(a), "first");
    EXPECT_FALSE(fs::exists(aside));

    Touch(aside, "second");
    ASSERT_EQ(place(a, placed), 1);
    EXPECT_EQ(placed, (m_dir / "a0.hpgl").string());
    EXPECT_EQ(Read(a), "first");
    EXPECT_EQ(Read(placed), "second");
    EXPECT_FALSE(fs::exists(aside));

    for (int i = 1; i < 100; ++i) Touch(m_dir / ("a" + std::to_string(i) + ".hpgl"));
    Touch(aside, "third");
    EXPECT_EQ(place(a, placed), 0);
    EXPECT_EQ(Read(aside), "third");
    EXPECT_EQ(Read(a), "first");
    EXPECT_EQ(Read(m_dir / "a0.hpgl"), "second");
    EXPECT_EQ(Read(m_dir / "a99.hpgl"), "old");

    fs::remove(aside);
    EXPECT_EQ(place((m_dir / "b.hpgl").string(), placed), 0);
    EXPECT_FALSE(fs::exists(m_dir / "b.hpgl"));
    EXPECT_FALSE(fs::exists(m_dir / "b0.hpgl"));
}

// A tiny tmpfs in a mount namespace of the child's own: saving more than it
// holds reports the full disk with the folder written.
TEST_F(FileSaveTest, FullDiskReturnsMinusOneWithTheFolderInTheBox) {
    int pipeFd[2];
    ASSERT_EQ(pipe(pipeFd), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(pipeFd[0]);
        auto report = [&](char code) {
            (void)!write(pipeFd[1], &code, 1);
            _exit(0);
        };
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) report('s');
        // Map our own ids, so files created in the namespace have an owner.
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1";
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) report('s');
        const std::string mnt = (m_dir / "mnt").string();
        if (mkdir(mnt.c_str(), 0700) != 0) report('s');
        // Room for one file besides the root: the second create finds the disk full.
        if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=8k,nr_inodes=2") != 0) report('s');
        std::string written;
        const int first = Save("x", mnt + "/first.hpgl", written);
        TakeCapturedMessageBoxes();
        const int r = Save("y", mnt + "/new.hpgl", written);
        const auto boxes = TakeCapturedMessageBoxes();
        const bool boxOk = boxes.size() == 1 && boxes[0].text == Utf8ToUtf16(mnt + "/\r\n磁盘空间不足");
        // A taken name whose alternatives cannot be created: -1 without a box.
        const int alt = Save("z", mnt + "/first.hpgl", written);
        const bool noBox = TakeCapturedMessageBoxes().empty();
        report(first != 1 ? 'a' : r != -1 ? char('0' + r + 1) : !boxOk ? 'c' : alt != -1 ? 'd' : !noBox ? 'e' : 'y');
    }
    close(pipeFd[1]);
    char code = 0;
    (void)!read(pipeFd[0], &code, 1);
    close(pipeFd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (code == 's') GTEST_SKIP() << "no user and mount namespace for a tmpfs here";
    EXPECT_EQ(code, 'y');
}

}  // namespace
