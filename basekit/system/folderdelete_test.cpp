// The walk that deletes below a folder: what it keeps, how deep it goes, and
// that every entry that stays makes the walk report failure.
#include "basekit/system/folderdelete.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "basekit/system/filetest_testhelper.h"

using filetest::Exists;
using filetest::Write;

// Files the rules keep stay, and so do the folders that hold them; the walk
// reports that something stayed. Everything else goes.
TEST(FolderDelete, KeptFilesStayWithTheirFoldersAndCountAsStayed) {
    filetest::TempDir dir;
    ASSERT_EQ(::mkdir((dir / "t").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((dir / "t/sub").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((dir / "t/empty").c_str(), 0777), 0);
    Write(dir / "t/keep.me", "k");
    Write(dir / "t/drop", "d");
    Write(dir / "t/sub/keep.me", "k");
    Write(dir / "t/sub/drop", "d");
    zrfolder::DeleteRules rules;
    rules.quiet = true;
    rules.keep = [](const struct stat& st) { return st.st_size == 1 && S_ISREG(st.st_mode) && st.st_nlink == 2; };
    // The files to keep are known by a second link outside the tree.
    ASSERT_EQ(::link((dir / "t/keep.me").c_str(), (dir / "k1").c_str()), 0);
    ASSERT_EQ(::link((dir / "t/sub/keep.me").c_str(), (dir / "k2").c_str()), 0);
    for (bool removeSelf : {false, true}) {
        EXPECT_FALSE(zrfolder::DeleteFolderTree(dir / "t", removeSelf, rules)) << removeSelf;
        EXPECT_TRUE(Exists(dir / "t/keep.me"));
        EXPECT_TRUE(Exists(dir / "t/sub/keep.me"));
        EXPECT_FALSE(Exists(dir / "t/drop"));
        EXPECT_FALSE(Exists(dir / "t/sub/drop"));
        EXPECT_FALSE(Exists(dir / "t/empty"));
    }
    // Without the rule the same tree goes whole.
    EXPECT_TRUE(zrfolder::DeleteFolderTree(dir / "t", true, zrfolder::DeleteRules{.keep = {}, .quiet = true}));
    EXPECT_FALSE(Exists(dir / "t"));
}

// An entry that is gone when the walk comes to it (removed by someone else
// after the listing, also between its look at the entry and the removal) is
// nothing that stayed.
TEST(FolderDelete, AnEntryGoneMeanwhileIsNoFailure) {
    for (bool alsoTheOneAsked : {false, true}) {
        filetest::TempDir dir;
        ASSERT_EQ(::mkdir((dir / "t").c_str(), 0777), 0);
        for (const char* name : {"a", "b", "c", "d"}) Write(dir / "t/" + name, "x");
        zrfolder::DeleteRules rules;
        rules.quiet = true;
        int asked = 0;
        // The first file the walk looks at removes the others, which the walk
        // has listed already (and, in the second round, itself).
        rules.keep = [&](const struct stat& st) {
            if (asked++ == 0) {
                for (const char* name : {"a", "b", "c", "d"}) {
                    struct stat other {};
                    const std::string path = dir / "t/" + name;
                    if (::stat(path.c_str(), &other) == 0 && (alsoTheOneAsked || other.st_ino != st.st_ino))
                        ::unlink(path.c_str());
                }
            }
            return false;
        };
        EXPECT_TRUE(zrfolder::DeleteFolderTree(dir / "t", false, rules)) << alsoTheOneAsked;
        EXPECT_EQ(asked, 1) << alsoTheOneAsked;
        EXPECT_TRUE(Exists(dir / "t"));
        EXPECT_TRUE(std::filesystem::is_empty(dir / "t"));
    }
}

// A file that cannot be deleted, directly in the folder, makes the walk
// fail; the other entries go.
TEST(FolderDelete, AnUndeletableFileIsReported) {
    filetest::TempDir dir;
    ASSERT_EQ(::mkdir((dir / "t").c_str(), 0777), 0);
    Write(dir / "t/stuck", "x");
    Write(dir / "t/other", "x");
    if (!filetest::SetImmutable(dir / "t/stuck", true)) GTEST_SKIP() << "cannot make an undeletable file here";
    EXPECT_FALSE(zrfolder::DeleteFolderTree(dir / "t", false, zrfolder::DeleteRules{.keep = {}, .quiet = true}));
    EXPECT_TRUE(Exists(dir / "t/stuck"));
    EXPECT_FALSE(Exists(dir / "t/other"));
    filetest::SetImmutable(dir / "t/stuck", false);
}

// The walk enters kMaxFolderDeleteDepth levels below its folder and no more:
// a file on the last level it enters goes, one a level deeper stays with the
// folders that hold it, and the walk reports failure.
TEST(FolderDelete, WhatLiesBelowTheDepthBoundStaysAndIsReported) {
    filetest::TempDir dir;
    std::string level = dir / "t";
    ASSERT_EQ(::mkdir(level.c_str(), 0777), 0);
    std::string atBound, belowBound;
    for (int depth = 1; depth <= zrfolder::kMaxFolderDeleteDepth + 2; ++depth) {
        level += "/d";
        ASSERT_EQ(::mkdir(level.c_str(), 0777), 0) << depth;
        Write(level + "/f", "x");
        if (depth == zrfolder::kMaxFolderDeleteDepth) atBound = level + "/f";
        if (depth == zrfolder::kMaxFolderDeleteDepth + 1) belowBound = level + "/f";
    }
    EXPECT_FALSE(zrfolder::DeleteFolderTree(dir / "t", false, zrfolder::DeleteRules{.keep = {}, .quiet = true}));
    EXPECT_FALSE(Exists(atBound));
    EXPECT_TRUE(Exists(belowBound));
    EXPECT_FALSE(Exists(dir / "t/d/f"));
}
