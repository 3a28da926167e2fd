// The trusted-hash check: hashing an open file.
#include "basekit/system/trustcheck.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <climits>
#include <chrono>
#include <fstream>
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

// A line lists a hash only when its first 64 characters are the lower-case
// hash and the line ends there or goes on after a blank; anything else, a
// comment included, trusts nothing.
TEST(TrustCheck, ALineListsAHashOnlyAsItsWholeFirstWord) {
    filetest::TempDir dir;
    filetest::Write(dir / "f", "content");
    ASSERT_EQ(::chmod((dir / "f").c_str(), 0600), 0);
    const std::string hash = HexOf("content");
    std::string upper = hash;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const struct {
        std::string line;
        bool trusted;
    } cases[] = {
        {hash, true},
        {hash + "  f", true},
        {hash + "\tf", true},
        {hash + "\r", true},
        {hash + "0", false},
        {hash + "0123456789abcdef", false},
        {hash.substr(0, 63), false},
        {hash.substr(0, 63) + (hash[63] == '0' ? "1" : "0"), false},
        {" " + hash, false},
        {"#" + hash, false},
        {upper, false},
    };
    CTrustCheck trust(dir / "trusted.sha256");
    const int fd = ::open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (const auto& c : cases) {
        filetest::Write(dir / "trusted.sha256", "# the list\n" + c.line + "\n");
        std::string why;
        EXPECT_EQ(trust.Trusted(fd, why), c.trusted) << "\"" << c.line << "\": " << why;
    }
    ::close(fd);
}

// A listed file changed in place (the same inode and size) is hashed again:
// the hash of its earlier bytes does not trust what it holds now.
TEST(TrustCheck, AFileChangedInPlaceIsHashedAgain) {
    filetest::TempDir dir;
    const std::string path = dir / "f";
    filetest::Write(path, "trusted bytes");
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    filetest::Write(dir / "trusted.sha256", HexOf("trusted bytes") + "\n");
    CTrustCheck trust(dir / "trusted.sha256");
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string why;
    EXPECT_TRUE(trust.Trusted(fd, why)) << why;
    const std::string other = "hostile bytes";
    ASSERT_EQ(::pwrite(fd, other.data(), other.size(), 0), static_cast<ssize_t>(other.size()));
    // Another modification time than the check saw, whatever the clock's step.
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::futimens(fd, times), 0);
    EXPECT_FALSE(trust.Trusted(fd, why));
    EXPECT_NE(why.find(HexOf(other)), std::string::npos) << why;
    // Changed back to listed bytes, then changed again with the size and the
    // modification time the check saw put back: only the change time tells,
    // and it is heeded. The pause lets the change time's coarse clock step.
    ASSERT_EQ(::pwrite(fd, "trusted bytes", 13, 0), 13);
    EXPECT_TRUE(trust.Trusted(fd, why)) << why;
    struct stat seen {};
    ASSERT_EQ(::fstat(fd, &seen), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(::pwrite(fd, other.data(), other.size(), 0), static_cast<ssize_t>(other.size()));
    const timespec seenTimes[2] = {seen.st_atim, seen.st_mtim};
    ASSERT_EQ(::futimens(fd, seenTimes), 0);
    EXPECT_FALSE(trust.Trusted(fd, why));
    ::close(fd);
}

// A program may be started only when it is a regular executable ELF program
// that neither group nor others can write; a shared library (no
// interpreter), a script, a symbolic link and a file without an execute bit
// are not started.
TEST(TrustCheck, OnlyAnExecutableProgramOfThisUserIsStartable) {
    filetest::TempDir dir;
    char self[PATH_MAX] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
    Dl_info info{};
    ASSERT_NE(::dladdr(reinterpret_cast<const void*>(&CTrustCheck::HashFile), &info), 0);
    const auto copy = [&](const std::string& from, const std::string& to, mode_t mode) {
        std::ifstream in(from, std::ios::binary);
        std::ofstream(to, std::ios::binary) << in.rdbuf();
        EXPECT_EQ(::chmod(to.c_str(), mode), 0) << to;
        return to;
    };
    filetest::Write(dir / "script", "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(::chmod((dir / "script").c_str(), 0755), 0);
    const std::string program = copy(self, dir / "program", 0755);
    ASSERT_EQ(::symlink(program.c_str(), (dir / "link").c_str()), 0);
    const struct {
        std::string path;
        bool startable;
    } cases[] = {
        {program, true},
        {copy(self, dir / "readonly", 0500), true},
        {copy(self, dir / "noexec", 0644), false},
        {copy(self, dir / "groupwritable", 0775), false},
        {copy(self, dir / "otherwritable", 0757), false},
        {copy(info.dli_fname, dir / "library.so", 0755), false},
        {dir / "script", false},
        {dir / "link", false},
        {dir / "missing", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsStartableProgram(c.path, u"test"), c.startable) << c.path;
}
