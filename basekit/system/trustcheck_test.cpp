// The trusted-hash check: hashing an open file.
#include "basekit/system/trustcheck.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

// Writes dir/f with bytes, of this user and mode 0600, and dir/trusted.sha256
// listing their hash; gives the path of f.
std::string ListedFile(const filetest::TempDir& dir, const std::string& bytes) {
    filetest::Write(dir / "f", bytes);
    EXPECT_EQ(::chmod((dir / "f").c_str(), 0600), 0);
    filetest::Write(dir / "trusted.sha256", HexOf(bytes) + "\n");
    return dir / "f";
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
    const std::string path = ListedFile(dir, "trusted bytes");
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

// Stands in for a file system with coarse timestamps and counts hashes: while
// g_freeze is set, the status of a file is the one it had when first read, so
// a rewrite keeps its times as one within a timestamp tick does; the clock is
// g_clockNs when set, else the real one.
namespace {

bool g_freeze = false;
bool g_frozenSet = false;
struct stat g_frozen {};
int64_t g_clockNs = 0;
int g_hashes = 0;

int64_t Ns(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

CTrustCheck::Probes CoarseProbes() {
    return {[](int fd, struct stat& st) {
                if (g_freeze && g_frozenSet) {
                    st = g_frozen;
                    return 0;
                }
                const int rc = CTrustCheck::SystemProbes().status(fd, st);
                if (g_freeze && rc == 0) {
                    g_frozen = st;
                    g_frozenSet = true;
                }
                return rc;
            },
            [] { return g_clockNs != 0 ? g_clockNs : CTrustCheck::SystemProbes().clockNs(); },
            [](int fd) {
                ++g_hashes;
                return CTrustCheck::HashFile(fd);
            }};
}

class TrustCheckCache : public ::testing::Test {
protected:
    void SetUp() override {
        g_freeze = g_frozenSet = false;
        g_clockNs = 0;
        g_hashes = 0;
    }
    void TearDown() override { SetUp(); }
};

}  // namespace

// A file rewritten in place with other bytes of the same size right after a
// check, within one timestamp tick, keeps its size and times. Its hash was
// taken while it was young, so it was not kept: the next check hashes the
// bytes it holds now and refuses them.
TEST_F(TrustCheckCache, AFileRewrittenWithinOneTimestampTickIsHashedAgain) {
    filetest::TempDir dir;
    const std::string path = ListedFile(dir, "trusted bytes");
    CTrustCheck trust(dir / "trusted.sha256", CoarseProbes());
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    // Both checks come within a second of the file's last change, however slowly the test runs.
    g_clockNs = std::max(Ns(st.st_ctim), Ns(st.st_mtim)) + 1000000000;
    g_freeze = true;
    std::string why;
    EXPECT_TRUE(trust.Trusted(fd, why)) << why;
    const std::string other = "hostile bytes";
    ASSERT_EQ(::pwrite(fd, other.data(), other.size(), 0), static_cast<ssize_t>(other.size()));
    EXPECT_FALSE(trust.Trusted(fd, why));
    EXPECT_NE(why.find(HexOf(other)), std::string::npos) << why;
    EXPECT_EQ(g_hashes, 2);
    ::close(fd);
}

// A hash is kept, and the file not hashed again, only once its change and
// modification times both lie at least two seconds before the clock; a file
// younger than that, or stamped in the clock's future, is hashed at every
// check, and an old build is hashed once whatever the number of checks.
TEST_F(TrustCheckCache, AHashIsKeptOnlyForAFileOlderThanTwoSeconds) {
    constexpr int64_t kS = 1000000000;
    const struct {
        const char* what;
        int64_t modifiedShift;            // seconds the modification time is set from now (0: left)
        std::vector<int64_t> clockAfter;  // the clock at each check, after the later of both times
        int hashes;
    } cases[] = {
        {"old by two seconds", 0, {2 * kS, 2 * kS, 2 * kS}, 1},
        {"old by an hour", 0, {3600 * kS, 3600 * kS, 3600 * kS}, 1},
        {"a nanosecond short of two seconds", 0, {2 * kS - 1, 2 * kS - 1, 2 * kS - 1}, 3},
        {"changed just now", 0, {0, 0, 0}, 3},
        {"changed in the clock's future", 0, {-3600 * kS, -3600 * kS, -3600 * kS}, 3},
        {"young, then old", 0, {0, kS, 2 * kS, 3 * kS, 60 * kS}, 3},
        {"modified long ago, changed a nanosecond short", -86400 * 365, {2 * kS - 1, 2 * kS - 1, 2 * kS - 1}, 3},
        {"modified long ago, changed two seconds before", -86400 * 365, {2 * kS, 2 * kS, 2 * kS}, 1},
        {"modified ahead, old by two seconds", 3600, {2 * kS, 2 * kS, 2 * kS}, 1},
        {"modified ahead, a nanosecond short", 3600, {2 * kS - 1, 2 * kS - 1, 2 * kS - 1}, 3},
        {"modified ahead of the clock", 3600, {-kS, -kS, -kS}, 3},
    };
    for (const auto& c : cases) {
        SetUp();
        filetest::TempDir dir;
        const std::string path = ListedFile(dir, "a build");
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        if (c.modifiedShift != 0) {
            timespec now{};
            ASSERT_EQ(::clock_gettime(CLOCK_REALTIME, &now), 0);
            const timespec times[2] = {{0, UTIME_OMIT}, {now.tv_sec + c.modifiedShift, now.tv_nsec}};
            ASSERT_EQ(::futimens(fd, times), 0);
        }
        struct stat st {};
        ASSERT_EQ(::fstat(fd, &st), 0);
        const int64_t latest = std::max(Ns(st.st_ctim), Ns(st.st_mtim));
        CTrustCheck trust(dir / "trusted.sha256", CoarseProbes());
        for (const int64_t after : c.clockAfter) {
            g_clockNs = latest + after;
            std::string why;
            EXPECT_TRUE(trust.Trusted(fd, why)) << c.what << ": " << why;
        }
        EXPECT_EQ(g_hashes, c.hashes) << c.what;
        ::close(fd);
    }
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
