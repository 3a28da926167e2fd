// Tests of replacing a file whole: which paths are replaced by a rename and
// which are left to an in-place write, and the mode of a new file.
#include "platform/win/filereplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/file.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "basekit/system/filetest_testhelper.h"
#include "testsupport/childprocess.h"
#include "testsupport/otheruser.h"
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

// A descriptor without a cache of its own (a pipe here) takes no fsync
// (EINVAL): no failure for the flush, nor for a write to a device, but a
// failure for a write that should have reached a file's disk.
TEST(FileReplace, AFlushThatTheDescriptorCannotTakeFailsOnlyAFile) {
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    EXPECT_TRUE(zrfile::FlushToDisk(pipeFds[1]));
    int copy = ::fcntl(pipeFds[1], F_DUPFD_CLOEXEC, 0);
    ASSERT_GE(copy, 0);
    EXPECT_TRUE(zrfile::WriteFlushClose(copy, "x", 1, true));
    copy = ::fcntl(pipeFds[1], F_DUPFD_CLOEXEC, 0);
    ASSERT_GE(copy, 0);
    errno = 0;
    EXPECT_FALSE(zrfile::WriteFlushClose(copy, "x", 1, false));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(::fcntl(copy, F_GETFD), -1);  // closed all the same
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    errno = 0;
    EXPECT_FALSE(zrfile::FlushToDisk(pipeFds[1]));  // no descriptor at all
    EXPECT_EQ(errno, EBADF);
}

// A name of its own that a process of the same id left behind is passed
// over for the next serial; the file made is new and empty.
TEST(FileReplace, ANameLeftBehindTakesTheNextSerial) {
    filetest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string prefix = dir / "f";
    std::string first;
    const int fd = zrfile::CreateFileOfItsOwn(prefix, ".tmp", first);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // "<prefix>.<pid>.<serial>.tmp": the next two serials are taken already.
    const std::string head = prefix + "." + std::to_string(::getpid()) + ".";
    ASSERT_EQ(first.rfind(head, 0), 0u) << first;
    const unsigned long serial = std::stoul(first.substr(head.size()));
    for (unsigned long next = serial + 1; next <= serial + 2; ++next)
        filetest::Write(head + std::to_string(next) + ".tmp", "left");
    std::string path;
    const int made = zrfile::CreateFileOfItsOwn(prefix, ".tmp", path);
    ASSERT_GE(made, 0) << std::strerror(errno);
    ::close(made);
    EXPECT_EQ(path, head + std::to_string(serial + 3) + ".tmp");
    EXPECT_EQ(filetest::Read(path), "");
}

// A name beside a file keeps the file's whole name while the two fit in the
// file system's 255 bytes, and is cut at the start of a character when not.
TEST(FileReplace, ANameBesideIsCutOnlyPastTheLimitAndAtACharacter) {
    std::string chinese;
    for (int i = 0; i < 85; ++i) chinese += "\xe6\xb5\x8b";  // 测, 255 bytes
    const struct {
        std::string leaf;
        std::string expected;
    } cases[] = {
        {std::string(251, 'a'), std::string(251, 'a') + ".tmp"},
        {std::string(252, 'a'), std::string(251, 'a') + ".tmp"},
        {chinese, chinese.substr(0, 249) + ".tmp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zrfile::NameBeside("/folder/" + c.leaf, ".tmp"), "/folder/" + c.expected) << c.leaf.size();
        EXPECT_EQ(zrfile::NameBeside(c.leaf, ".tmp"), c.expected) << c.leaf.size();
    }
}

// What a rename cannot keep is written in place: a file with a second hard
// link (the link would keep the old content), a file of another user (the
// new file would be ours), a file whose group its writer cannot give the new
// file, and a file in a folder that takes no new entry. Nothing is left
// beside them. A file of ours keeps its permission bits.
TEST(FileReplace, WhatARenameCannotKeepIsWrittenInPlace) {
    filetest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    filetest::Write(dir / "linked", "old");
    ASSERT_EQ(::link((dir / "linked").c_str(), (dir / "second").c_str()), 0);
    EXPECT_EQ(zrfile::ReplaceWhole(dir / "linked", {{"new", 3}}), zrfile::ReplaceResult::InPlace);
    EXPECT_EQ(filetest::Read(dir / "second"), "old");

    filetest::Write(dir / "mode", "old");
    ASSERT_EQ(::chmod((dir / "mode").c_str(), 0604), 0);
    EXPECT_EQ(zrfile::ReplaceWhole(dir / "mode", {{"new", 3}}), zrfile::ReplaceResult::Replaced);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "mode").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(Entries(dir.path()), 3u);

    // A folder that takes no new entry (immutable: root too is refused).
    ASSERT_EQ(::mkdir((dir / "closed").c_str(), 0700), 0);
    filetest::Write(dir / "closed/file", "old");
    if (filetest::SetImmutable(dir / "closed", true)) {
        EXPECT_EQ(zrfile::ReplaceWhole(dir / "closed/file", {{"new", 3}}), zrfile::ReplaceResult::InPlace);
        EXPECT_EQ(filetest::Read(dir / "closed/file"), "old");
        filetest::SetImmutable(dir / "closed", false);
        EXPECT_EQ(Entries(dir / "closed"), 1u);
    }

    if (::geteuid() != 0) return;  // the rest needs another user
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    filetest::Write(dir / "theirs", "old");
    ASSERT_EQ(::chown((dir / "theirs").c_str(), zrtest::kOtherUid, zrtest::kOtherUid), 0);
    EXPECT_EQ(zrfile::ReplaceWhole(dir / "theirs", {{"new", 3}}), zrfile::ReplaceResult::InPlace);
    ASSERT_EQ(::stat((dir / "theirs").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, zrtest::kOtherUid);
    // Their file of a group they are not in: the new file cannot have it.
    filetest::Write(dir / "rootgroup", "old");
    ASSERT_EQ(::chown((dir / "rootgroup").c_str(), zrtest::kOtherUid, 0), 0);
    ASSERT_EQ(::chmod((dir / "rootgroup").c_str(), 0664), 0);
    const std::string file = dir / "rootgroup";
    EXPECT_EQ(zrtest::RunAsUser(zrtest::kOtherUid, [&] {
                  return zrfile::ReplaceWhole(file, {{"new", 3}}) == zrfile::ReplaceResult::InPlace ? 0 : 1;
              }),
              0);
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, 0u);
    EXPECT_EQ(Entries(dir.path()), 6u);  // linked, second, mode, closed, theirs, rootgroup: no temporary
}

// The temporaries of writers that are gone are removed; one whose pid lives
// is kept, also a live process that the caller may not signal (another
// user's), and so are names of other files and other forms.
TEST(FileReplace, OnlyTemporariesOfGoneWritersAreRemoved) {
    filetest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string file = dir / "f";
    const std::string gone = "999999999";  // beyond any pid the system gives
    const std::string kept[] = {
        "f." + std::to_string(::getpid()) + ".0.tmp",  // ours: running
        "f.1.0.tmp",                                     // init's: running
        "g." + gone + ".0.tmp",                          // another file's
        "f." + gone + ".12345678901.tmp",                // a serial longer than any
        "f." + gone + ".x.tmp",
    };
    const std::string removed[] = {"f." + gone + ".0.tmp", "f." + gone + ".4294967295.tmp"};
    for (const auto& name : kept) filetest::Write(dir / name, "");
    for (const auto& name : removed) filetest::Write(dir / name, "");
    std::vector<std::string> got;
    if (::geteuid() == 0) {
        // As another user, for whom the live init may not be signalled (EPERM).
        ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        EXPECT_EQ(zrtest::RunAsUser(zrtest::kOtherUid, [&] {
                      std::string names;
                      for (const auto& name : zrfile::RemoveTemporariesOfGoneWritersBeside(file)) names += name + "\n";
                      return ::write(pipeFds[1], names.data(), names.size()) == static_cast<ssize_t>(names.size()) ? 0 : 1;
                  }),
                  0);
        ::close(pipeFds[1]);
        char buffer[4096];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        ::close(pipeFds[0]);
        std::string names(buffer, n > 0 ? static_cast<size_t>(n) : 0);
        for (size_t at = 0, end; (end = names.find('\n', at)) != std::string::npos; at = end + 1)
            got.push_back(names.substr(at, end - at));
    } else {
        got = zrfile::RemoveTemporariesOfGoneWritersBeside(file);
    }
    std::sort(got.begin(), got.end());
    std::vector<std::string> expected(std::begin(removed), std::end(removed));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
    for (const auto& name : kept) EXPECT_TRUE(filetest::Exists(dir / name)) << name;
}

// Whether some opener waits for the flock lock of the file with inode ino
// (a "->" line of /proc/locks).
bool SomeoneWaitsForTheLockOf(ino_t ino) {
    std::ifstream in("/proc/locks");
    const std::string tail = ":" + std::to_string(ino) + " ";
    for (std::string line; std::getline(in, line);)
        if (line.find("->") != std::string::npos && line.find(tail) != std::string::npos) return true;
    return false;
}

// A waiter whose lock file is removed and made anew (and the lock let go)
// while it waits takes the lock of the file now at the path, not of the
// removed one: a third opener then finds the lock held. A symbolic link at
// the path is never followed.
TEST(FileReplace, ALockFileRemovedWhileWaitedForIsOpenedAgain) {
    filetest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string lockPath = dir / "store.lock";
    auto first = std::make_unique<zrfile::LockFileHold>(lockPath);
    ASSERT_TRUE(first->Held());
    struct stat st {};
    ASSERT_EQ(::stat(lockPath.c_str(), &st), 0);
    std::atomic<bool> held{false};
    std::thread waiter([&] {
        zrfile::LockFileHold second(lockPath);
        held = second.Held();
        // Holds the lock until the main thread has looked.
        while (held.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    EXPECT_TRUE(zrtest::WaitUntil([&] { return SomeoneWaitsForTheLockOf(st.st_ino); }, 20000));
    ASSERT_EQ(::unlink(lockPath.c_str()), 0);
    filetest::Write(lockPath, "");
    first.reset();
    EXPECT_TRUE(zrtest::WaitUntil([&] { return held.load(); }, 20000));
    const int probe = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(probe, 0);
    if (probe >= 0) {
        EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0) << "the waiter holds the removed file's lock";
        ::close(probe);
    }
    held = false;
    waiter.join();

    filetest::Write(dir / "target", "kept");
    ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link.lock").c_str()), 0);
    errno = 0;
    const zrfile::LockFileHold throughLink(dir / "link.lock");
    EXPECT_FALSE(throughLink.Held());
    EXPECT_EQ(errno, ELOOP);
}

}  // namespace
