#include "basekit/system/myfileedit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "basekit/buffers/buffer.h"
#include "basekit/buffers/crc32c.h"
#include "basekit/system/filecalls_testhelper.h"
#include "basekit/system/filetest_testhelper.h"
#include "platform/win/msgbox.h"
#include "platform/win/winerror.h"
#include "platform/win/textconv.h"
#include "testsupport/childprocess.h"
#include "testsupport/fullfs.h"
#include "testsupport/otheruser.h"
#include "testsupport/storagefaults.h"

using filetest::Exists;
using filetest::Read;
using filetest::TempDir;
using filetest::Write;

namespace {

CMyArray<char> Bytes(const std::string& s) {
    CMyArray<char> a;
    a.SetArraySize(static_cast<int>(s.size()));
    for (size_t i = 0; i < s.size(); ++i) a[static_cast<__int64>(i)] = s[i];
    return a;
}

std::string Str(const CMyArray<char>& a) { return std::string(a.GetData() ? a.GetData() : "", a.GetSize()); }

std::u16string Str(const CMyArray<WCHAR>& a) { return std::u16string(a.GetData() ? a.GetData() : u"", a.GetSize()); }

std::u16string Str(const CMyStringW& s) { return std::u16string(s.GetBuffer(), s.GetLength()); }

int Import(const std::string& path, std::string& out) {
    CMyArray<char> data;
    const int r = CMyFileEdit::ImportFile(filetest::W(path), data);
    out = Str(data);
    return r;
}

int Export(const std::string& path, const std::string& bytes) {
    return CMyFileEdit::ExportFile(filetest::W(path), Bytes(bytes));
}

class FileEdit : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessageBoxCapture(true);
        TakeCapturedMessageBoxes();
    }
    void TearDown() override { SetMessageBoxCapture(false); }
    TempDir dir;
};

}  // namespace

TEST_F(FileEdit, ExportCreatesFoldersAndLeavesNoBackup) {
    EXPECT_EQ(Export(dir / "d/e/x.bin", std::string("a\0b", 3)), 1);
    EXPECT_EQ(Read(dir / "d/e/x.bin"), std::string("a\0b", 3));
    EXPECT_FALSE(Exists(dir / "d/e/x.bin.tmp"));
    EXPECT_EQ(Export(dir / "d/e/x.bin", "second"), 1);
    EXPECT_EQ(Read(dir / "d/e/x.bin"), "second");
    EXPECT_FALSE(Exists(dir / "d/e/x.bin.tmp"));
    EXPECT_EQ(Export(dir / "d/e/x.bin", ""), 1);
    EXPECT_EQ(Read(dir / "d/e/x.bin"), "");

    EXPECT_EQ(Export(dir / "only/folder/", "ignored"), 1);  // a folder path writes nothing
    EXPECT_TRUE(Exists(dir / "only/folder"));
    EXPECT_EQ(Export(dir / "d", "x"), 0);  // a folder is never replaced by a file
    Write(dir / "file", "x");
    EXPECT_EQ(Export(dir / "file/below.txt", "x"), 0);  // its folder cannot be made

    std::string content;
    Write(dir / "empty", "");
    EXPECT_EQ(Import(dir / "empty", content), 1);
    EXPECT_EQ(content, "");
    CMyArray<char> untouched = Bytes("keep");
    EXPECT_EQ(CMyFileEdit::ImportFile(dir.W("missing"), untouched), 0);
    EXPECT_EQ(Str(untouched), "keep");
    // 2 GiB does not fit the byte array: refused before anything is read (a
    // sparse file, so the test writes nothing).
    const int fd = ::open((dir / "huge").c_str(), O_WRONLY | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 1ll << 31), 0);
    ::close(fd);
    EXPECT_EQ(CMyFileEdit::ImportFile(dir.W("huge"), untouched), 0);
    EXPECT_EQ(Str(untouched), "keep");
}

// An export keeps an existing file's permission bits whatever the umask
// (the new content is a new file: the old one became the backup), as a
// whole-file replace does; a new file gets 0666 less the umask.
TEST_F(FileEdit, AnExportKeepsTheFilesModeAndANewFileTakesTheUmask) {
    Write(dir / "kept.bin", "old");
    ASSERT_EQ(::chmod((dir / "kept.bin").c_str(), 0664), 0);
    const mode_t was = ::umask(022);
    const int kept = Export(dir / "kept.bin", "new");
    const int made = Export(dir / "made.bin", "new");
    ::umask(was);
    ASSERT_EQ(kept, 1);
    ASSERT_EQ(made, 1);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "kept.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    ASSERT_EQ(::stat((dir / "made.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// The new content is a new file: it gets the old one's group (a file in a
// group-shared folder stays the group's) and, where the process may set it,
// its owner; a group the exporter may not give is left and the export still
// succeeds with the old mode.
TEST_F(FileEdit, AnExportKeepsTheFilesGroupAndOwnerWherePermitted) {
    const gid_t group = filetest::AnotherGroupOfOurs();
    if (group == static_cast<gid_t>(-1)) GTEST_SKIP() << "this user has no second group";
    const std::string path = dir / "shared.bin";
    Write(path, "old");
    const uid_t owner = ::geteuid() == 0 ? zrtest::kOtherUid : ::geteuid();
    ASSERT_EQ(::chown(path.c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    ASSERT_EQ(Export(path, "new"), 1);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(Read(path), "new");
    EXPECT_EQ(st.st_gid, group);
    EXPECT_EQ(st.st_uid, owner);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    if (::geteuid() != 0) return;  // the refused group needs a file of another user's
    // Another user's export over its own file that holds a group it is not in.
    const std::string folder = dir / "theirs", theirs = folder + "/file.bin";
    ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chown(folder.c_str(), zrtest::kOtherUid, zrtest::kOtherUid), 0);
    Write(theirs, "old");
    ASSERT_EQ(::chown(theirs.c_str(), zrtest::kOtherUid, group), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), 0664), 0);
    EXPECT_EQ(zrtest::RunAsUser(zrtest::kOtherUid, [&] { return Export(theirs, "new") == 1 ? 0 : 1; }), 0);
    ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
    EXPECT_EQ(Read(theirs), "new");
    EXPECT_EQ(st.st_uid, zrtest::kOtherUid);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_FALSE(Exists(theirs + ".tmp"));
}

TEST_F(FileEdit, InterruptedExportsAreUndoneByTheNextImport) {
    const struct {
        const char* name;
        bool target;  // a partial target was left
        bool backup;  // the backup of the old content was left
        const char* expected;
        int result;
    } states[] = {
        {"target and backup", true, true, "old content", 1},
        {"backup only", false, true, "old content", 1},
        {"target only", true, false, "partial", 1},
        {"neither", false, false, "", 0},
    };
    for (const auto& s : states) {
        const std::string path = dir / "x.bin";
        if (s.target) Write(path, "partial");
        if (s.backup) Write(path + ".tmp", "old content");
        std::string content;
        EXPECT_EQ(Import(path, content), s.result) << s.name;
        EXPECT_EQ(content, s.expected) << s.name;
        EXPECT_FALSE(Exists(path + ".tmp")) << s.name;
        ::unlink(path.c_str());
    }
    // An export after an interrupted one keeps the older backup, so that a
    // second interruption still leads back to the last complete content.
    Write(dir / "y", "partial");
    Write(dir / "y.tmp", "complete");
    EXPECT_EQ(Export(dir / "y", "new"), 1);
    std::string content;
    EXPECT_EQ(Import(dir / "y", content), 1);
    EXPECT_EQ(content, "new");
}

TEST_F(FileEdit, ExportToABusyTargetFailsWithoutTouchingIt) {
    const std::string path = dir / "busy.bin";
    Write(path, "in use");
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    EXPECT_EQ(Export(path, "other"), 0);
    EXPECT_EQ(Read(path), "in use");
    EXPECT_FALSE(Exists(path + ".tmp"));
    // An import beside the holder (an export's lock) is refused as busy.
    std::string out;
    EXPECT_EQ(Import(path, out), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    ::close(fd);
    EXPECT_EQ(Import(path, out), 1);
    EXPECT_EQ(out, "in use");
    EXPECT_EQ(Export(path, "other"), 1);
    EXPECT_EQ(Read(path), "other");
}

TEST_F(FileEdit, AnUndeletableBackupMakesTheExportFail) {
    const std::string path = dir / "z.bin";
    Write(path, "old");
    Write(path + ".tmp", "old");
    if (!filetest::SetImmutable(path + ".tmp", true)) GTEST_SKIP() << "cannot make an undeletable file here";
    EXPECT_EQ(Export(path, "new"), 0);  // the next import would restore "old": success would be false
    filetest::SetImmutable(path + ".tmp", false);
    std::string content;
    EXPECT_EQ(Import(path, content), 1);
    EXPECT_EQ(content, "old");
}

// Without the no-replace rename the export moves the old content aside by a
// link and a removal: a name that cannot be removed fails the export with
// the file as it was and no backup beside it (a backup would be restored
// over the next export's content).
TEST_F(FileEdit, AnExportThatCannotMoveTheOldContentAsideLeavesItAlone) {
    const std::string path = dir / "a.bin";
    Write(path, "old");
    {
        filetest::FileCallsStandIn calls;
        calls.RenameFailsWith(EINVAL);
        calls.RefuseUnlinkOf(path);
        EXPECT_EQ(Export(path, "new"), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_FALSE(Exists(path + ".tmp"));
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(Read(path), "old");
        // Where the name can be removed the same export is done.
        calls.RefuseUnlinkOf("");
        EXPECT_EQ(Export(path, "new"), 1);
    }
    EXPECT_FALSE(Exists(path + ".tmp"));
    EXPECT_EQ(Read(path), "new");
}

// An import whose fstat fails is refused with fstat's error, whatever the
// unfilled buffer holds, and the array is left as it was.
TEST_F(FileEdit, AnImportWhoseFileCannotBeStattedFailsWithThatError) {
    const std::string path = dir / "a.bin";
    Write(path, "content");
    CMyArray<char> data = Bytes("kept");
    filetest::FileCallsStandIn calls;
    calls.FstatFails();
    EXPECT_EQ(CMyFileEdit::ImportFile(filetest::W(path), data), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_DEVICE));
    EXPECT_EQ(Str(data), "kept");
}

TEST_F(FileEdit, BufferFormsAndRangeReads) {
    CBuffer out;
    out.SetBuffer("0123456789", 10);
    ASSERT_EQ(CMyFileEdit::ExportFile(dir.W("b.bin").GetBuffer(), out), 1);
    CBuffer in;
    ASSERT_EQ(CMyFileEdit::ImportFile(dir.W("b.bin").GetBuffer(), in), 1);
    EXPECT_TRUE(in == out);

    CMyFileEdit file;
    CBuffer part;
    EXPECT_EQ(file.GetContext(0, 1, part), 0);  // nothing open
    ASSERT_EQ(file.ImportFile(dir.W("b.bin").GetBuffer()), 1);
    ASSERT_EQ(file.GetContext(7, 100, part), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(part.GetBuffer()), part.GetLogicalBufferSize()), "789");
    ASSERT_EQ(file.GetContext(2, 3, part), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(part.GetBuffer()), part.GetLogicalBufferSize()), "234");
    ASSERT_EQ(file.GetContext(20, 3, part), 1);
    EXPECT_EQ(part.GetLogicalBufferSize(), 0);
    EXPECT_EQ(file.ImportFile(dir.W("none").GetBuffer()), 0);

    ASSERT_EQ(CMyFileEdit::ExportTxt_Unicode(dir.W("u.txt").GetBuffer(), u"ab"), 1);
    EXPECT_EQ(Read(dir / "u.txt"), std::string("\xFF\xFE" "a\0b\0", 6));
    CBuffer units;
    units.SetBuffer("c\0", 2);
    ASSERT_EQ(CMyFileEdit::ExportTxt_Unicode(dir.W("u2.txt").GetBuffer(), units), 1);
    EXPECT_EQ(Read(dir / "u2.txt"), std::string("\xFF\xFE" "c\0", 4));
}

TEST_F(FileEdit, File2WcharDecodesEveryForm) {
    const std::string chinese = Utf16ToCodePage(CP_GB18030, u"运动控制");
    const struct {
        std::string bytes;
        std::u16string array, string;
        bool box;
    } cases[] = {
        {"\xEF\xBB\xBF" "ab", u"ab", u"ab", false},
        {std::string("\xFF\xFE" "a\0b\0", 6), u"ab", u"ab", false},
        {std::string("\xFF\xFE" "a\0b", 5), u"a", u"a", false},  // the odd byte is ignored
        {std::string("a\0b\0c\0d\0", 8), u"abcd", u"abcd", true},
        {std::string("a\0b\0c\0\0\0", 8), u"abc", u"abc", true},  // a trailing zero unit goes
        {chinese, u"运动控制", u"运动控制", false},
        {"", u"", u"", false},
    };
    for (const auto& c : cases) {
        CMyArray<WCHAR> array;
        CMyFileEdit::File2Wchar(Bytes(c.bytes), array);
        EXPECT_EQ(Str(array), c.array) << Utf16ToUtf8(c.array);
        CMyStringW text;
        CMyFileEdit::File2Wchar(Bytes(c.bytes), text);
        EXPECT_EQ(Str(text), c.string);
        const auto boxes = TakeCapturedMessageBoxes();
        EXPECT_EQ(boxes.size(), c.box ? 1u : 0u) << Utf16ToUtf8(c.array);
        if (c.box && !boxes.empty()) {
            EXPECT_EQ(boxes[0].text, u"文件出现异常的字符 , 217");
        }
    }
}

TEST_F(FileEdit, CodePageConversions) {
    EXPECT_EQ(Str(CMyFileEdit::CString2CodePage(-1, CMyStringW("ab"))), std::string("a\0b\0", 4));
    EXPECT_EQ(Str(CMyFileEdit::CString2CodePage(65001, CMyStringW("ab"))), "ab");
    EXPECT_EQ(Str(CMyFileEdit::CString2CodePage(54936, CMyStringW(u"中"))), Utf16ToCodePage(CP_GB18030, u"中"));
    EXPECT_EQ(Str(CMyFileEdit::CodePage2CString(65001, Bytes(std::string("ab\0cd", 5)))), u"ab");
    CMyStringW text;
    EXPECT_EQ(CMyFileEdit::CodePage2CString(936, Bytes("xx" + Utf16ToCodePage(CP_GBK, u"文件")), 2, text), 1);
    EXPECT_EQ(Str(text), u"文件");
}

TEST_F(FileEdit, ReplaceContextTerminatesAndReplacesLeftToRight) {
    const struct {
        const char* data;
        const char16_t* find;
        const char16_t* with;
        const char* expected;
        int result;
    } cases[] = {
        {"abcabc", u"bc", u"X", "aXaX", 1},
        {"abab", u"ab", u"abab", "abababab", 1},  // replacement holds the text: no endless loop
        {"aaa", u"aa", u"b", "ba", 1},
        {"abc", u"", u"X", "abc", 0},             // empty find refused
        {"abc", u"z", u"X", "abc", 1},
        {"abc", u"abc", u"", "", 1},
    };
    for (const auto& c : cases) {
        CMyArray<char> data = Bytes(c.data);
        EXPECT_EQ(CMyFileEdit::ReplaceContext(data, 936, c.find, c.with), c.result) << c.data;
        EXPECT_EQ(Str(data), c.expected) << c.data;
    }
    CMyArray<char> wide = Bytes(std::string("a\0b\0", 4));
    CMyFileEdit::ReplaceContext(wide, -1, u"b", u"cd");
    EXPECT_EQ(Str(wide), std::string("a\0c\0d\0", 6));
}

TEST_F(FileEdit, Crc32OfFiles) {
    Write(dir / "abc", "abc");
    Write(dir / "empty", "");
    for (__int64 chunk : {0, 1, 2, 100}) {
        int crc = 0;
        EXPECT_EQ(CMyFileEdit::CRC32(dir.W("abc").GetBuffer(), crc, chunk), 1);
        EXPECT_EQ(static_cast<unsigned>(crc), 0x562F9CCDu) << chunk;
    }
    // Past the one-megabyte read buffer: several reads, one checksum.
    std::string big((1 << 20) + 3, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + (i >> 12));
    Write(dir / "big", big);
    const unsigned whole = CCrc32_X86().UpdateCrc32Val(0, big.data(), static_cast<int>(big.size()));
    for (__int64 chunk : {0LL, 4096LL, 1LL << 20, 0xA00000LL}) {
        int crc = 0;
        EXPECT_EQ(CMyFileEdit::CRC32(dir.W("big").GetBuffer(), crc, chunk), 1);
        EXPECT_EQ(static_cast<unsigned>(crc), whole) << chunk;
    }
    int crc = 7;
    EXPECT_EQ(CMyFileEdit::CRC32(dir.W("empty").GetBuffer(), crc, 0), 1);
    EXPECT_EQ(crc, 0);
    crc = 7;
    EXPECT_EQ(CMyFileEdit::CRC32(dir.W("missing").GetBuffer(), crc, 0), 0);
    EXPECT_EQ(crc, 7);
}

// A named pipe is no file to import, checksum or replace: every call gives 0
// at once instead of waiting for a writer that may never come, and the pipe
// stays.
TEST_F(FileEdit, ANamedPipeIsRefusedWithoutWaitingForAWriter) {
    const std::string fifo = dir / "pipe";
    const auto calls = [&] {
        CMyArray<char> data = Bytes("kept");
        EXPECT_EQ(CMyFileEdit::ImportFile(filetest::W(fifo), data), 0);
        EXPECT_EQ(Str(data), "kept");
        CBuffer buffer;
        EXPECT_EQ(CMyFileEdit::ImportFile(filetest::W(fifo), buffer), 0);
        CMyFileEdit reader;
        EXPECT_EQ(reader.ImportFile(filetest::W(fifo)), 0);
        int crc = 7;
        EXPECT_EQ(CMyFileEdit::CRC32(filetest::W(fifo), crc, 0), 0);
        EXPECT_EQ(crc, 7);
        EXPECT_EQ(Export(fifo, "new"), 0);
    };
    EXPECT_TRUE(filetest::ReturnsBesideAFifo(fifo, calls));
    struct stat st {};
    EXPECT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_FALSE(Exists(fifo + ".tmp"));
}

namespace {
// The content of export k of the exporting child: its number, padded to one
// of two lengths.
std::string ExportedContent(int k) { return "export " + std::to_string(k) + std::string(k % 2 ? 64 * 1024 : 10, 'x'); }
}  // namespace

// Child mode: exports 1 .. 300 to ZR_FILEEDIT_EXPORT in turn; after each
// export that gives 1 the file must hold that export, whatever imports run
// beside it. Exits 0, 2 when an export failed, 3 when one was lost.
TEST(FileEditExporterChild, ExportInTurn) {
    const char* path = std::getenv("ZR_FILEEDIT_EXPORT");
    if (!path) GTEST_SKIP() << "runs only as a child of the two-process test";
    for (int k = 1; k <= 300; ++k) {
        int r = 0;
        // A busy target (an import reading it or restoring a backup at this
        // moment) fails the export; a later try goes through.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (r != 1 && std::chrono::steady_clock::now() < until) {
            r = Export(path, ExportedContent(k));
            if (r != 1) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        if (r != 1) std::_Exit(2);
        if (Read(path) != ExportedContent(k)) std::_Exit(3);
    }
    std::_Exit(0);
}

// An import in another process (a tool reading the settings the application
// writes) while exports run: it reads the old content or a new one whole, or
// gives 0 while the file is busy, and never undoes an export that has
// reported success by restoring its backup over it.
TEST_F(FileEdit, AnImportBesideAnExportInAnotherProcessNeitherLosesNorMixesIt) {
    const std::string path = dir / "shared.bin";
    ASSERT_EQ(Export(path, ExportedContent(0)), 1);
    const pid_t child = zrtest::SpawnSelf("FileEditExporterChild.ExportInTurn", {"ZR_FILEEDIT_EXPORT=" + path});
    ASSERT_GT(child, 0);
    int imports = 0, mixed = 0, status = -1;
    zrtest::WaitUntil(
        [&] {
            std::string content;
            if (Import(path, content) == 1) {
                ++imports;
                const size_t space = content.find(' '), pad = content.find('x');
                const bool whole = space != std::string::npos && pad != std::string::npos &&
                                   content == ExportedContent(std::atoi(content.c_str() + space + 1));
                if (!whole) ++mixed;
            }
            return waitpid(child, &status, WNOHANG) == child;
        },
        120000, 0);
    const int code = status == -1 ? zrtest::WaitChild(child, 10000) : WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    EXPECT_EQ(code, 0) << "2: an export failed, 3: an export that gave 1 was lost";
    EXPECT_EQ(mixed, 0) << "of " << imports << " imports";
    EXPECT_EQ(Read(path), ExportedContent(300));
}

// A disk that fills while a file is exported (a real ENOSPC, on a small
// tmpfs of a private mount namespace): the export gives 0 with the system's
// reason, and the next import gives the content that was there before, byte
// for byte; a file that was not there before is not left behind half
// written; an export that fits again afterwards goes through.
TEST_F(FileEdit, AnExportToAFullDiskFailsAndTheOldContentComesBack) {
    const std::string folder = dir / "disk";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string path = folder + "/settings.bin";
    const std::string old = "old content " + std::string(300, 'o');
    const int r = zrtest::RunOnFullFileSystem(
        folder, [&] { Write(path, old); },
        [&]() -> int {
            SetLastError(0);
            if (Export(path, std::string(64 * 1024, 'n')) != 0) return 2;  // a failure reported as success
            if (GetLastError() == 0) return 3;                                // no reason given
            std::string back;
            if (Import(path, back) != 1 || back != old) return 4;
            if (Read(path) != old || Exists(path + ".tmp")) return 5;
            // A file that was not there before is not there after: no part
            // of the failed content is left for a later import to take.
            const std::string fresh = folder + "/fresh.bin";
            if (Export(fresh, std::string(64 * 1024, 'f')) != 0) return 7;
            if (Exists(fresh) || Exists(fresh + ".tmp") || Import(fresh, back) != 0) return 8;
            ::unlink((folder + "/fill").c_str());
            if (Export(path, "new") != 1 || Read(path) != "new") return 6;
            return 0;
        },
        "16k");
    if (r == zrtest::kNoPrivateMount) GTEST_SKIP() << "no private mount namespace here (needs CAP_SYS_ADMIN)";
    EXPECT_EQ(r, 0);
}

// A device as the target (here a node of the full device, which takes no
// byte): it is written where it is, never moved aside and replaced by a
// regular file, and its refusal is the export's 0.
TEST_F(FileEdit, ADeviceTargetIsWrittenInPlaceAndItsRefusalIsAFailure) {
    const std::string path = dir / "full";
    if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) GTEST_SKIP() << "cannot make a device node here";
    const int probe = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) GTEST_SKIP() << "devices cannot be opened on this file system";
    ::close(probe);
    SetLastError(0);
    EXPECT_EQ(Export(path, "bytes"), 0);
    EXPECT_NE(GetLastError(), 0u);
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_FALSE(Exists(path + ".tmp"));
    // A device that takes the bytes (the null device): 1, still the device.
    const std::string null = dir / "null";
    ASSERT_EQ(::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    EXPECT_EQ(Export(null, "bytes"), 1);
    ASSERT_EQ(::lstat(null.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_FALSE(Exists(null + ".tmp"));
}

// A worn medium: a read that fails half-way gives 0 (the caller's data
// untouched, the reason in the last error), never the part read as the
// whole file; a medium that returns a few bytes per read gives every byte;
// an export whose fsync or close fails gives 0 and the earlier content
// comes back at the next import.
TEST_F(FileEdit, AWornMediumFailsTheCallAndKeepsTheFile) {
    std::string old(20000, '\0');
    for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<char>('a' + i % 23);
    const std::string path = dir / "table.csv";
    const unsigned oldCrc = CCrc32_X86().UpdateCrc32Val(0, old.data(), static_cast<int>(old.size()));
    struct Case {
        const char* name;
        zrtest::StorageFaults faults;
        bool reads;  // the imports succeed
        bool writes; // the export succeeds
    };
    const Case cases[] = {
        {"read error", zrtest::ReadFailsFrom(path, 9000), false, true},
        {"short reads", zrtest::ShortReads(path, 7), true, true},
        {"fsync error", zrtest::FsyncFails(dir.path()), true, false},
        {"close error", zrtest::CloseFails(dir.path()), true, false},
    };
    for (const Case& c : cases) {
        Write(path, old);
        const int r = zrtest::RunWithStorageFaults(c.faults, nullptr, [&]() -> int {
            CMyArray<char> data = Bytes("before");
            SetLastError(0);
            const int imported = CMyFileEdit::ImportFile(filetest::W(path), data);
            if (imported != (c.reads ? 1 : 0)) return 1;
            if (Str(data) != (c.reads ? old : std::string("before"))) return 2;
            if (!c.reads && GetLastError() == 0) return 3;
            int crc = 7;
            if (CMyFileEdit::CRC32(filetest::W(path), crc, 4096) != (c.reads ? 1 : 0)) return 4;
            if (static_cast<unsigned>(crc) != (c.reads ? oldCrc : 7u)) return 5;
            CMyFileEdit part;
            CBuffer range;
            if (part.ImportFile(filetest::W(path)) != 1) return 6;
            if (part.GetContext(8000, 2000, range) != (c.reads ? 1 : 0)) return 7;
            if (c.reads && std::string(reinterpret_cast<const char*>(range.GetBuffer()), range.GetLogicalBufferSize()) !=
                               old.substr(8000, 2000))
                return 8;
            part.Close();
            if (Export(path, "new content") != (c.writes ? 1 : 0)) return 9;
            if (zrtest::StorageFaultsGiven() == 0) return 10;
            zrtest::SetStorageFaultsArmed(false);
            std::string back;
            if (Import(path, back) != 1 || back != (c.writes ? std::string("new content") : old)) return 11;
            return 0;
        });
        if (r == zrtest::kNoStorageFaults) GTEST_SKIP() << "no seccomp filter here";
        EXPECT_EQ(r, 0) << c.name;
        EXPECT_FALSE(Exists(path + ".tmp")) << c.name;
    }
}
