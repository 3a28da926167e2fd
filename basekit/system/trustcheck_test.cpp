// The trusted-hash check: hashing an open file.
#include "basekit/system/trustcheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "basekit/buffers/aes256.h"
#include "basekit/system/filetest_testhelper.h"

namespace {

std::string HexOf(const std::string& bytes) {
    unsigned char digest[32];
    ZR_Sha256(bytes.data(), bytes.size(), digest);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : digest) {
        hex += kHex[b >> 4];
        hex += kHex[b & 15];
    }
    return hex;
}

}  // namespace

TEST(TrustCheck, HashFileGivesTheSha256OfTheWholeFile) {
    filetest::TempDir dir;
    std::string big(3 * (1 << 20) + 17, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + (i >> 13));
    for (const std::string& content : {std::string(), std::string("abc"), big}) {
        filetest::Write(dir / "f", content);
        const int fd = ::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(CTrustCheck::HashFile(fd), HexOf(content)) << content.size();
        ::close(fd);
    }
    EXPECT_EQ(CTrustCheck::HashFile(-1), "");
}

// A file cut by another writer while it is hashed (a program copied over in
// place during a check) gives a hash or none, never a bus error that ends
// the process. The hashing runs in a child process, so a fault shows as its
// end by a signal; the cutting goes on for a bounded number of hashes.
TEST(TrustCheck, AFileCutWhileItIsHashedEndsNoProcess) {
    filetest::TempDir dir;
    const std::string path = dir / "cut";
    const std::string bytes(16 << 20, 'x');
    filetest::Write(path, bytes);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::atomic<bool> stop{false};
        std::thread cutter([&] {
            const int w = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            while (!stop.load()) {
                if (::ftruncate(w, 4096) != 0 || ::ftruncate(w, static_cast<off_t>(bytes.size())) != 0) break;
            }
            ::close(w);
        });
        for (int i = 0; i < 200; ++i) {
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            const std::string hash = CTrustCheck::HashFile(fd);
            ::close(fd);
            if (!hash.empty() && hash.size() != 64) ::_exit(2);
        }
        stop = true;
        cutter.join();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
}

// A trust file saved by a Windows editor: CR LF line ends and a UTF-8
// byte-order mark before the first hash. Every listed hash trusts its file.
TEST(TrustCheck, HashesOfAWindowsEditedTrustFileAreListed) {
    filetest::TempDir dir;
    filetest::Write(dir / "a", "first");
    filetest::Write(dir / "b", "second");
    const std::string list = "\xEF\xBB\xBF" + HexOf("first") + "\r\n# the second\r\n" + HexOf("second") + "  b\r\n";
    filetest::Write(dir / "trusted.sha256", list);
    ASSERT_EQ(::chmod((dir / "a").c_str(), 0600), 0);
    ASSERT_EQ(::chmod((dir / "b").c_str(), 0600), 0);
    CTrustCheck trust(dir / "trusted.sha256");
    for (const char* name : {"a", "b"}) {
        const int fd = ::open((dir / name).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::string why;
        EXPECT_TRUE(trust.Trusted(fd, why)) << name << ": " << why;
        ::close(fd);
    }
}
