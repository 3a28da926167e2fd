// The runtime folder without a session folder of its own: a folder of the
// user's inside the shared temporary folder, which another local user can
// neither enter nor prepare in advance.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "basekit/system/processutil.h"
#include "testsupport/otheruser.h"
#include "testsupport/scopedenv.h"
#include "testsupport/scratchdir.h"

namespace {

// Whether a file can be made in the folder; the file is removed again.
bool CanMakeFileIn(const std::string& folder) {
    const std::string probe = folder + "/probe";
    const int fd = ::open(probe.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

TEST(RuntimeFolder, WithoutASessionFolderIsTheUsersOwnClosedFolder) {
    const zrtest::SharedTmp shared;
    const std::string folder = zrproc::RuntimeFolder();
    EXPECT_EQ(folder, shared / ("zr-" + std::to_string(::geteuid())));
    struct stat info {};
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0) << folder;
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_mode & 077, 0u) << std::oct << info.st_mode;
    EXPECT_EQ(zrproc::RuntimeFolder(), folder);  // found again as it was made
    EXPECT_TRUE(CanMakeFileIn(folder));

    // A session folder is used as it is given.
    const zrtest::ScratchDir session("zr_session");
    const zrtest::ScopedEnv xdg("XDG_RUNTIME_DIR", session.Path() + "/");
    EXPECT_EQ(zrproc::RuntimeFolder(), session.Path());
}

TEST(RuntimeFolder, AnotherUserHasAFolderOfTheirOwnAndCannotEnterOurs) {
    ZR_SKIP_UNLESS_ROOT();
    const zrtest::SharedTmp shared;
    const std::string ours = zrproc::RuntimeFolder();
    const int result = zrtest::RunAsUser(zrtest::kOtherUid, [&] {
        const std::string theirs = zrproc::RuntimeFolder();
        if (theirs != shared / ("zr-" + std::to_string(zrtest::kOtherUid))) return 1;
        if (!CanMakeFileIn(theirs)) return 2;
        if (CanMakeFileIn(ours)) return 3;
        return 0;
    });
    EXPECT_EQ(result, 0) << "1: another folder, 2: not usable by its user, 3: ours open to them";
}

// What another user (or we, by mistake) may have left at the folder's name
// before our first use: none of it is used, and nothing can be made in what
// RuntimeFolder returns then.
TEST(RuntimeFolder, AFolderOthersCouldReachIsRefused) {
    ZR_SKIP_UNLESS_ROOT();
    struct Case {
        const char* what;
        bool byOther;  // made by the other user, else by us
        std::function<bool(const std::string& name, const std::string& shared)> make;
    };
    const Case cases[] = {
        {"another user's folder open to all", true,
         [](const std::string& name, const std::string&) {
             return ::mkdir(name.c_str(), 0700) == 0 && ::chmod(name.c_str(), 0777) == 0;
         }},
        {"another user's closed folder", true,
         [](const std::string& name, const std::string&) { return ::mkdir(name.c_str(), 0700) == 0; }},
        {"a link to another user's folder", true,
         [](const std::string& name, const std::string& shared) {
             const std::string target = shared + "/other";
             return ::mkdir(target.c_str(), 0700) == 0 && ::symlink(target.c_str(), name.c_str()) == 0;
         }},
        {"another user's link to a closed folder of ours", true,
         [](const std::string& name, const std::string& shared) {
             return ::symlink((shared + "/ours").c_str(), name.c_str()) == 0;
         }},
        {"another user's file", true,
         [](const std::string& name, const std::string&) {
             const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
             return fd >= 0 && ::close(fd) == 0;
         }},
        {"our folder open to the group and others", false,
         [](const std::string& name, const std::string&) {
             return ::mkdir(name.c_str(), 0700) == 0 && ::chmod(name.c_str(), 0755) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const zrtest::SharedTmp shared;
        ASSERT_EQ(::mkdir((shared / "ours").c_str(), 0700), 0);
        const std::string name = shared / ("zr-" + std::to_string(::geteuid()));
        if (c.byOther)
            ASSERT_EQ(zrtest::RunAsUser(zrtest::kOtherUid, [&] { return c.make(name, shared.Path()) ? 0 : 1; }), 0);
        else
            ASSERT_TRUE(c.make(name, shared.Path()));
        const std::string folder = zrproc::RuntimeFolder();
        EXPECT_NE(folder.rfind(shared.Path(), 0), 0u) << folder;
        EXPECT_FALSE(CanMakeFileIn(folder)) << folder;
        EXPECT_FALSE(CanMakeFileIn(folder + "/zr_wintables"));
    }
}

}  // namespace
