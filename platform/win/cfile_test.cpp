#include "platform/win/cfile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "basekit/system/filetest_testhelper.h"
#include "platform/win/winerror.h"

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
