#include "platform/win/cfile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "basekit/system/filetest_testhelper.h"
#include "platform/win/winerror.h"
#include "testsupport/storagefaults.h"

// A named pipe is no stored file: a read open refuses it at once instead of
// waiting for a writer, by path and beneath a folder, and leaves it in place.
// A regular file and a file opened to write still open as before.
TEST(CFile, AReadOpenRefusesANamedPipeWithoutWaitingForAWriter) {
    filetest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string fifo = dir.path() + "pipe";
    const std::u16string wide = Utf8ToUtf16(fifo);
    const auto opens = [&] {
        for (unsigned share : {CFile::shareDenyNone, CFile::shareExclusive}) {
            CFile file;
            DWORD error = 0;
            EXPECT_FALSE(file.Open(wide.c_str(), CFile::modeRead | share, &error)) << share;
            EXPECT_EQ(error, DWORD(ERROR_ACCESS_DENIED)) << share;
            const int folder = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            error = 0;
            EXPECT_FALSE(file.OpenAt(folder, "pipe", 1, CFile::modeRead | share, CString(wide.c_str()), &error));
            EXPECT_EQ(error, DWORD(ERROR_ACCESS_DENIED)) << share;
            ::close(folder);
        }
    };
    EXPECT_TRUE(filetest::ReturnsBesideAFifo(fifo, opens));
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    const std::string plain = dir.path() + "plain";
    filetest::Write(plain, "bytes");
    CFile file;
    DWORD error = 0;
    ASSERT_TRUE(file.Open(Utf8ToUtf16(plain).c_str(), CFile::modeRead | CFile::shareDenyWrite, &error)) << error;
    char buffer[8] = {};
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 5u);
    EXPECT_EQ(std::string(buffer), "bytes");
    file.Close();
    ASSERT_TRUE(file.Open(Utf8ToUtf16(plain).c_str(), CFile::modeReadWrite | CFile::shareExclusive, &error)) << error;
    EXPECT_EQ(file.GetLength(), 5u);
}

// A read that fails part way returns the bytes before the failure and tells
// the error (the Windows number, also the last error); the end of the file
// and reads that come back a few bytes at a time tell none.
TEST(CFile, AReadErrorIsToldApartFromTheEndOfTheFile) {
    filetest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string path = dir.path() + "data";
    filetest::Write(path, std::string(10000, 'r'));
    const struct {
        const char* name;
        zrtest::StorageFaults faults;
        UINT count;
        DWORD error;
    } cases[] = {
        {"read error", zrtest::ReadFailsFrom(path, 6000), 6000, ERROR_IO_DEVICE},
        {"short reads", zrtest::ShortReads(path, 7), 10000, 0},
    };
    for (const auto& c : cases) {
        const int r = zrtest::RunWithStorageFaults(c.faults, nullptr, [&]() -> int {
            CFile file;
            DWORD error = 0;
            if (!file.Open(Utf8ToUtf16(path).c_str(), CFile::modeRead | CFile::shareDenyNone, &error)) return 1;
            SetLastError(0);
            std::string buffer(20000, '\0');
            if (file.Read(buffer.data(), 20000, &error) != c.count) return 2;
            if (error != c.error || GetLastError() != c.error) return 3;
            if (c.error == 0 && (file.Read(buffer.data(), 10, &error) != 0 || error != 0)) return 4;  // at the end
            return zrtest::StorageFaultsGiven() > 0 ? 0 : 5;
        });
        if (r == zrtest::kNoStorageFaults) GTEST_SKIP() << "no seccomp filter here";
        EXPECT_EQ(r, 0) << c.name;
    }
}

// Beneath a folder, a path that leaves it (by "..", by an absolute path or
// by a symbolic link to a file outside) is refused with 5, for an open and
// for a status alike; the same paths open when not confined, and a link
// that stays inside is followed.
TEST(CFile, APathLeavingItsFolderIsRefusedBeneathIt) {
    filetest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    ASSERT_EQ(::mkdir((dir / "inner").c_str(), 0700), 0);
    filetest::Write(dir / "outside", "secret");
    filetest::Write(dir / "inner/own", "own");
    ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "inner/toabsolute").c_str()), 0);
    ASSERT_EQ(::symlink("../outside", (dir / "inner/torelative").c_str()), 0);
    ASSERT_EQ(::symlink("own", (dir / "inner/toown").c_str()), 0);
    const int folder = ::open((dir / "inner").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    const std::string absolute = dir / "outside";
    const struct {
        const char* rel;
        bool inside;
    } cases[] = {
        {"../outside", false}, {absolute.c_str(), false}, {"toabsolute", false},
        {"torelative", false}, {"own", true},             {"toown", true},
    };
    for (const auto& c : cases) {
        for (const int beneath : {1, 0}) {
            const bool opens = c.inside || !beneath;
            CFile file;
            DWORD error = 0;
            EXPECT_EQ(file.OpenAt(folder, c.rel, beneath, CFile::modeRead | CFile::shareDenyNone, CString(u"f"), &error),
                      opens ? TRUE : FALSE)
                << c.rel << " beneath " << beneath;
            EXPECT_EQ(error, opens ? 0u : DWORD(ERROR_ACCESS_DENIED)) << c.rel << " beneath " << beneath;
            CFileStatus status;
            error = 0;
            EXPECT_EQ(GetFileStatusAt(folder, c.rel, beneath, CString(u"f"), status, &error), opens ? TRUE : FALSE)
                << c.rel << " beneath " << beneath;
            EXPECT_EQ(error, opens ? 0u : DWORD(ERROR_ACCESS_DENIED)) << c.rel << " beneath " << beneath;
            if (opens) {
                EXPECT_EQ(status.m_size, c.inside ? 3u : 6u) << c.rel;
            }
        }
    }
    ::close(folder);
}

// The Windows numbers of failed file calls: a missing file 2 and a missing
// folder on its path 3 (a file named by an absolute path in the root has the
// root as its folder), a path leaving its folder or denied 5, a held lock 32.
TEST(CFile, FileErrorsHaveTheirWindowsNumbers) {
    filetest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0700), 0);
    filetest::Write(dir / "file", "x");
    const int at = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(at, 0);
    const struct {
        int err;
        const char* rel;
        DWORD code;
    } cases[] = {
        {ENOENT, nullptr, ERROR_FILE_NOT_FOUND},
        {ENOENT, "missing", ERROR_FILE_NOT_FOUND},
        {ENOENT, "folder/missing", ERROR_FILE_NOT_FOUND},
        {ENOENT, "gone/missing", ERROR_PATH_NOT_FOUND},
        {ENOENT, "file/missing", ERROR_PATH_NOT_FOUND},
        {ENOENT, "/zr-no-such-file-of-this-test", ERROR_FILE_NOT_FOUND},
        {ENOTDIR, nullptr, ERROR_PATH_NOT_FOUND},
        {EXDEV, nullptr, ERROR_ACCESS_DENIED},
        {EACCES, nullptr, ERROR_ACCESS_DENIED},
        {EPERM, nullptr, ERROR_ACCESS_DENIED},
        {EROFS, nullptr, ERROR_ACCESS_DENIED},
        {EISDIR, nullptr, ERROR_ACCESS_DENIED},
        {EWOULDBLOCK, nullptr, ERROR_SHARING_VIOLATION},
        {EEXIST, nullptr, ERROR_ALREADY_EXISTS},
        {ENAMETOOLONG, nullptr, ERROR_FILENAME_EXCED_RANGE},
        {ENOSPC, nullptr, ERROR_DISK_FULL},
        {EIO, nullptr, ERROR_IO_DEVICE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileErrnoToWinError(c.err, at, c.rel), c.code) << c.err << " " << (c.rel ? c.rel : "");
    ::close(at);
}

// The opens of the system's file type: a folder is refused with 5; readers
// that deny writing share the file and keep writers and exclusive openers
// out (32) while an opener that denies nothing still opens; create truncates
// unless told not to; a write through a read-only file fails with its number;
// seeks count from the start, the position and the end.
TEST(CFile, OpenModesShareLocksTruncationWritesAndSeeks) {
    filetest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::u16string path = Utf8ToUtf16(dir / "data");
    filetest::Write(dir / "data", "0123456789");
    DWORD error = 0;
    {
        CFile folder;
        EXPECT_FALSE(folder.Open(Utf8ToUtf16(dir.path()).c_str(), CFile::modeRead | CFile::shareDenyNone, &error));
        EXPECT_EQ(error, DWORD(ERROR_ACCESS_DENIED));
        EXPECT_FALSE(folder.IsOpen());
    }
    {
        CFile first, second, other;
        ASSERT_TRUE(first.Open(path.c_str(), CFile::modeRead | CFile::shareDenyWrite, &error)) << error;
        EXPECT_TRUE(second.Open(path.c_str(), CFile::modeRead | CFile::shareDenyWrite, &error)) << error;
        for (const unsigned share : {unsigned(CFile::shareExclusive), unsigned(CFile::shareCompat)}) {
            error = 0;
            EXPECT_FALSE(other.Open(path.c_str(), CFile::modeReadWrite | share, &error)) << share;
            EXPECT_EQ(error, DWORD(ERROR_SHARING_VIOLATION)) << share;
        }
        EXPECT_TRUE(other.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone, &error)) << error;
    }
    {
        CFile file;
        ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite, &error));
        EXPECT_EQ(file.GetLength(), 10u);
        EXPECT_EQ(file.Seek(-3, CFile::end), 7);
        EXPECT_EQ(file.Seek(1, CFile::current), 8);
        EXPECT_EQ(file.Seek(2, CFile::begin), 2);
        char two[2] = {};
        EXPECT_EQ(file.Read(two, 2), 2u);
        EXPECT_EQ(std::string(two, 2), "23");
    }
    {
        CFile file;
        ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone, &error));
        error = 0;
        EXPECT_FALSE(file.Write("x", 1, &error));
        EXPECT_EQ(error, DWORD(ERROR_INVALID_HANDLE));
    }
    {
        CFile file;
        ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite, &error));
        EXPECT_EQ(file.GetLength(), 0u);
    }
    EXPECT_EQ(filetest::Read(dir / "data"), "");
}

// A flush or a close that the medium fails is told (FALSE), the close
// leaving the file closed all the same; on a sound medium both succeed.
TEST(CFile, AFailedFlushOrCloseIsTold) {
    filetest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string path = dir / "data";
    filetest::Write(path, "");
    const struct {
        const char* name;
        zrtest::StorageFaults faults;
        BOOL flushed, closed;
    } cases[] = {
        {"fsync fails", zrtest::FsyncFails(path), FALSE, TRUE},
        {"close fails", zrtest::CloseFails(path), TRUE, FALSE},
    };
    for (const auto& c : cases) {
        const int r = zrtest::RunWithStorageFaults(c.faults, nullptr, [&]() -> int {
            CFile file;
            DWORD error = 0;
            if (!file.Open(Utf8ToUtf16(path).c_str(), CFile::modeReadWrite | CFile::shareExclusive, &error)) return 1;
            if (!file.Write("bytes", 5, &error)) return 2;
            if (file.Flush() != c.flushed) return 3;
            if (file.Close() != c.closed) return 4;
            if (file.IsOpen()) return 5;
            return zrtest::StorageFaultsGiven() > 0 ? 0 : 6;
        });
        if (r == zrtest::kNoStorageFaults) GTEST_SKIP() << "no seccomp filter here";
        EXPECT_EQ(r, 0) << c.name;
    }
    CFile file;
    DWORD error = 0;
    ASSERT_TRUE(file.Open(Utf8ToUtf16(path).c_str(), CFile::modeReadWrite | CFile::shareExclusive, &error));
    EXPECT_TRUE(file.Flush());
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.Flush());  // closed
}

// The status: the creation time is the birth time where the file system
// keeps one (else the last write), sizes and the folder attribute.
TEST(CFile, StatusTellsBirthWriteSizeAndFolder) {
    filetest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string path = dir / "data";
    filetest::Write(path, "12345");
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};  // 2001-09-09, long before the file's birth
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    struct statx sx {};
    ASSERT_EQ(::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx), 0);
    CFile file;
    DWORD error = 0;
    ASSERT_TRUE(file.Open(Utf8ToUtf16(path).c_str(), CFile::modeRead | CFile::shareDenyNone, &error));
    CFileStatus status;
    ASSERT_TRUE(file.GetStatus(status));
    EXPECT_EQ(status.m_mtime, 1000000000);
    EXPECT_EQ(status.m_ctime, (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : 1000000000);
    EXPECT_EQ(status.m_size, 5u);
    EXPECT_EQ(status.m_attribute, 0);
    const int at = ::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(at, 0);
    EXPECT_TRUE(GetFileStatusAt(at, ".", 1, CString(u"folder"), status, &error));
    EXPECT_EQ(status.m_attribute, 0x10);
    EXPECT_EQ(status.m_size, 0u);
    EXPECT_EQ(std::u16string(status.m_szFullName.GetString()), u"folder");
    ::close(at);
    file.Close();
    EXPECT_FALSE(file.GetStatus(status));
}
