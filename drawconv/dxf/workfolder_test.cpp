#include "drawconv/dxf/workfolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/scopedenv.h"
#include "testsupport/scratchdir.h"
#include "testsupport/storagefaults.h"

namespace {

// The folder "old" keeps its newest files by modification time on the whole
// range of file times: before 1970, past 2038, past 2106 and past 2262 (where
// a count of nanoseconds in 64 bits ends), not just near now.
TEST(TrimOldFolder, KeepsTheNewestAcrossTheWholeRangeOfFileTimes) {
    zrtest::ScratchDir dir("zr_trimold");
    struct File {
        const char* name;
        int64_t seconds;
        long nanoseconds;
    };
    const File files[] = {
        {"a1902", -2145916800LL, 0},  {"b1969", -1, 0},          {"c2027", 1800000000LL, 0},
        {"d2040", 2208988800LL, 0},   {"e2106", 4294967296LL, 0}, {"f2300a", 10413792000LL, 0},
        {"g2300b", 10413792000LL, 1}, {"h2446", 15032385535LL, 0},
    };
    for (const File& f : files) {
        const std::string path = dir.Path() + "/" + f.name;
        std::ofstream(path) << "x";
        const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(f.seconds), f.nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << f.name;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        if (st.st_mtim.tv_sec != f.seconds) GTEST_SKIP() << "the file system cannot hold the time of " << f.name;
    }
    for (int keep = 7; keep >= 1; --keep) {
        zrtest::ScopedEnv limit(kDrawConvOldFilesSetting, std::to_string(keep));
        EXPECT_EQ(TrimOldFolder(dir.Path()), 1) << keep;
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path())) left.push_back(e.path().filename());
        std::sort(left.begin(), left.end());
        std::vector<std::string> expected;
        for (size_t i = std::size(files) - keep; i < std::size(files); ++i) expected.push_back(files[i].name);
        EXPECT_EQ(left, expected) << keep;
    }
}

// The byte bound trims as well when the file count is within its own: the
// oldest go until the rest fits.
TEST(TrimOldFolder, TheByteBoundDeletesTheOldestUntilTheRestFits) {
    zrtest::ScratchDir dir("zr_trimold");
    const char* const names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        const std::string path = dir.Path() + "/" + names[i];
        std::ofstream(path) << std::string(600 * 1024, 'x');
        const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(1700000000 + i), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    zrtest::ScopedEnv megabytes(kDrawConvOldMbSetting, "1");
    EXPECT_EQ(TrimOldFolder(dir.Path()), 2);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"c"});
}

// A drawing on a file system whose reads answer "try again" (EAGAIN) for
// good, from the start or part way: the read ends with the reason instead of
// retrying for ever (the child is killed after 10 s otherwise).
TEST(ReadDrawingFile, AReadThatKeepsAnsweringTryAgainFailsWithTheReason) {
    zrtest::ScratchDir dir("zr_dxfread");
    const std::string path = dir.Path() + "/a.dxf";
    std::ofstream(path, std::ios::binary) << std::string(200000, 'd');
    for (const long long from : {0LL, 70000LL}) {
        zrtest::StorageFaults faults = zrtest::ReadFailsFrom(path, from);
        faults.readErrno = EAGAIN;
        const int r = zrtest::RunWithStorageFaults(
            faults, nullptr,
            [&]() -> int {
                std::string why, bytes;
                const int fd = OpenDrawingFile(path, false, why);
                if (fd < 0) return 2;
                const bool read = ReadDrawingFile(fd, path, bytes, why);
                ::close(fd);
                if (read) return 3;
                if (why.find("cannot read " + path) != 0) return 4;
                return zrtest::StorageFaultsGiven() > 0 ? 0 : 5;
            },
            10000);
        if (r == zrtest::kNoStorageFaults) GTEST_SKIP() << "no seccomp filter here";
        EXPECT_EQ(r, 0) << "from " << from;
    }
}

// The size bound holds exactly: a file of the bound is read whole, one byte
// more is refused, also when it passes the bound only while being read.
TEST(ReadDrawingFile, TheSizeBoundIsTheLastByteRead) {
    zrtest::ScratchDir dir("zr_dxfbound");
    const zrtest::ScopedEnv bound(kDrawConvMaxFileSetting, "1");
    ASSERT_EQ(DrawConvMaxFileBytes(), 1 << 20);
    for (const int64_t size : {int64_t{1} << 20, (int64_t{1} << 20) + 1}) {
        const std::string path = dir.Path() + "/b" + std::to_string(size) + ".dxf";
        std::ofstream(path, std::ios::binary) << std::string(static_cast<size_t>(size), 'd');
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::string bytes, why;
        const bool read = ReadDrawingFile(fd, path, bytes, why);
        ::close(fd);
        EXPECT_EQ(read, size == (int64_t{1} << 20)) << size << " " << why;
        EXPECT_EQ(static_cast<int64_t>(bytes.size()), read ? size : 0) << size;
    }
}

// A setting that is not a positive whole number leaves the default bound.
TEST(ReadDrawingFile, ASettingThatIsNotPositiveKeepsTheDefault) {
    for (const char* text : {"0", "-1", "12x", ""}) {
        const zrtest::ScopedEnv bound(kDrawConvMaxFileSetting, text);
        EXPECT_EQ(DrawConvMaxFileBytes(), int64_t{64} << 20) << '"' << text << '"';
    }
    const zrtest::ScopedEnv bound(kDrawConvMaxFileSetting, "3");
    EXPECT_EQ(DrawConvMaxFileBytes(), int64_t{3} << 20);
}

}  // namespace
