// Tests of replacing a file whole: which paths are replaced by a rename and
// which are left to an in-place write, and the mode of a new file.
#include "platform/win/filereplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "basekit/system/filetest_testhelper.h"
#include "testsupport/storagefaults.h"

namespace {

size_t Entries(const std::string& folder) {
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(folder); it != std::filesystem::directory_iterator(); ++it) ++n;
    return n;
}

TEST(FileReplace, WhichPathsAreReplaced) {
    filetest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    filetest::Write(dir / "file", "old");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/null", (dir / "device").c_str()), 0);
    ASSERT_EQ(mkdir((dir / "folder").c_str(), 0700), 0);
    struct Case {
        const char* name;
        zrfile::ReplaceResult result;
        int err;
    };
    const Case cases[] = {
        {"file", zrfile::ReplaceResult::Replaced, 0},
        {"new", zrfile::ReplaceResult::Replaced, 0},
        {"fifo", zrfile::ReplaceResult::InPlace, 0},    // opened, it would wait for a reader
        {"device", zrfile::ReplaceResult::InPlace, 0},  // through a link: what the link names counts
        {"folder", zrfile::ReplaceResult::InPlace, 0},  // the in-place open reports it, as before
        {"missing/file", zrfile::ReplaceResult::Failed, ENOENT},
    };
    const std::string bytes = "new content";
    for (const Case& c : cases) {
        errno = 0;
        EXPECT_EQ(zrfile::ReplaceWhole(dir / c.name, {{bytes.data(), 4}, {nullptr, 0}, {bytes.data() + 4, 7}}), c.result)
            << c.name;
        if (c.result == zrfile::ReplaceResult::Replaced) EXPECT_EQ(filetest::Read(dir / c.name), bytes) << c.name;
        if (c.result == zrfile::ReplaceResult::Failed) EXPECT_EQ(errno, c.err) << c.name;
    }
    EXPECT_EQ(Entries(dir.path()), 5u);  // file, new, fifo, device, folder: no temporary
}

// A name near the file system's limit of 255 bytes (85 characters of Chinese
// in UTF-8) is replaced as a short one: the temporary's longer name must not
// make the save fail where writing the file itself would succeed.
TEST(FileReplace, ANameNearTheLengthLimitIsReplaced) {
    filetest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string chinese;
    for (int i = 0; i < 83; ++i) chinese += "\xe6\xb5\x8b";  // 测
    for (const std::string& name : {std::string(255, 'a'), std::string(244, 'b'), chinese + ".dat"}) {
        ASSERT_LE(name.size(), 255u);
        for (const char* bytes : {"first", "second"}) {
            errno = 0;
            EXPECT_EQ(zrfile::ReplaceWhole(dir / name, {{bytes, std::strlen(bytes)}}), zrfile::ReplaceResult::Replaced)
                << name.size() << " bytes: " << std::strerror(errno);
            EXPECT_EQ(filetest::Read(dir / name), bytes) << name.size() << " bytes";
        }
    }
    EXPECT_EQ(Entries(dir.path()), 3u);  // no temporary stays
}

TEST(FileReplace, NewFileTakesTheUmask) {
    filetest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const mode_t was = umask(027);
    const zrfile::ReplaceResult r = zrfile::ReplaceWhole(dir / "f", {{"x", 1}});
    umask(was);
    ASSERT_EQ(r, zrfile::ReplaceResult::Replaced);
    struct stat st {};
    ASSERT_EQ(stat((dir / "f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// The new file stands for the old one: it keeps the permission bits and the
// group (a file of a group-shared folder stays the group's).
TEST(FileReplace, AnExistingFileKeepsItsModeAndGroup) {
    const gid_t group = filetest::AnotherGroupOfOurs();
    if (group == static_cast<gid_t>(-1)) GTEST_SKIP() << "this user has no second group";
    filetest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    filetest::Write(dir / "f", "old");
    ASSERT_EQ(chown((dir / "f").c_str(), static_cast<uid_t>(-1), group), 0);
    ASSERT_EQ(chmod((dir / "f").c_str(), 0660), 0);
    ASSERT_EQ(zrfile::ReplaceWhole(dir / "f", {{"new", 3}}), zrfile::ReplaceResult::Replaced);
    struct stat st {};
    ASSERT_EQ(stat((dir / "f").c_str(), &st), 0);
    EXPECT_EQ(filetest::Read(dir / "f"), "new");
    EXPECT_EQ(st.st_gid, group);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
}

// A medium that takes the bytes but reports EIO at fsync or at close: the
// data may never have reached it, so the replacement fails, the earlier
// content stays and no temporary is left beside it.
TEST(FileReplace, AFailedFlushOrCloseKeepsTheEarlierFile) {
    filetest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string file = dir / "settings.dat";
    struct Case {
        const char* name;
        zrtest::StorageFaults faults;
    };
    const Case cases[] = {
        {"fsync", zrtest::FsyncFails(dir.path())},
        {"close", zrtest::CloseFails(dir.path())},
    };
    for (const Case& c : cases) {
        filetest::Write(file, "earlier");
        const int r = zrtest::RunWithStorageFaults(c.faults, nullptr, [&]() -> int {
            errno = 0;
            if (zrfile::ReplaceWhole(file, {{"later", 5}}) != zrfile::ReplaceResult::Failed) return 1;
            if (errno != EIO) return 2;
            if (zrtest::StorageFaultsGiven() == 0) return 3;
            // The descriptor form fails the same way.
            const int fd = ::open((dir / "device").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0 || zrfile::WriteFlushClose(fd, "x", 1, false)) return 4;
            return 0;
        });
        if (r == zrtest::kNoStorageFaults) GTEST_SKIP() << "no seccomp filter here";
        EXPECT_EQ(r, 0) << c.name;
        EXPECT_EQ(filetest::Read(file), "earlier") << c.name;
        ::unlink((dir / "device").c_str());
        EXPECT_EQ(Entries(dir.path()), 1u) << c.name;
    }
}

}  // namespace
