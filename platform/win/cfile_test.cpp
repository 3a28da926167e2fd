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
