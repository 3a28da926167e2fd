// The program's path, folder and file name (also while the program's file is
// replaced or removed), the runtime folder, lock-file names and the
// single-thread section check.
#include "platform/win/basekithooks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "basekit/hooks/systemhooks.h"
#include "basekit/system/myexecuteproc.h"
#include "platform/win/handle.h"
#include "platform/win/textconv.h"
#include "testsupport/childprocess.h"
#include "testsupport/otheruser.h"
#include "testsupport/scopedenv.h"
#include "testsupport/scratchdir.h"

namespace fs = std::filesystem;

namespace {

// The child's control folder: "ready" (the child runs), "go" (the parent has
// changed the program's file), "report" (the child's answers, one a line).
const char* kProbeFolder = "ZR_PROGRAM_FILE_PROBE";

bool Exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// Runs only as the child of ProgramFile.*: reports the program's path and
// folder after the parent has changed the program's file.
TEST(ProgramFileChild, ReportsItsPaths) {
    const char* folder = std::getenv(kProbeFolder);
    if (!folder) GTEST_SKIP() << "runs only as a child of the program-file tests";
    const fs::path control(folder);
    std::ofstream(control / "ready").close();
    ASSERT_TRUE(zrtest::WaitUntil([&] { return Exists(control / "go"); }, 30000));
    {
        std::ofstream out(control / "report.tmp");
        out << ZR_ProgramPath().ToUtf8() << "\n"
            << ZR_ProgramFolder().ToUtf8() << "\n"
            << CMyExecuteProc::GetCurApplicationFileDirection().ToUtf8() << "\n"
            << CString(GetCurModuleFilePath()).ToUtf8() << "\n";
    }
    fs::rename(control / "report.tmp", control / "report");
}

namespace {

struct Report {
    std::string folderOfCopy;  // with its closing '/'
    std::string path, folder, direction, module;
};

enum class Change { Replace, Remove, None };

// Runs a copy of this program as folder/name, changes its file as told while
// it runs, and returns what the copy then reports.
Report RunCopy(const std::string& name, Change change) {
    std::string pattern = fs::temp_directory_path().string() + "/zr_program_file_XXXXXX";
    Report report;
    if (!::mkdtemp(pattern.data())) {
        ADD_FAILURE() << "no temporary folder";
        return report;
    }
    // The kernel names the program's file by its resolved path.
    const fs::path folder = fs::canonical(pattern);
    report.folderOfCopy = folder.string() + "/";
    const fs::path self = fs::read_symlink("/proc/self/exe");
    const fs::path program = folder / name;
    fs::copy_file(self, program);
    const pid_t child = zrtest::Spawn(program.string(), {name, "--gtest_filter=ProgramFileChild.*"},
                                      {std::string(kProbeFolder) + "=" + folder.string()});
    EXPECT_GT(child, 0);
    if (child <= 0) {
        fs::remove_all(folder);
        return report;
    }
    EXPECT_TRUE(zrtest::WaitUntil([&] { return Exists(folder / "ready"); }, 30000));
    if (change == Change::Replace) {
        // An update: a new file is written beside the old and renamed over it.
        fs::copy_file(self, folder / (name + ".new"));
        fs::rename(folder / (name + ".new"), program);
    } else if (change == Change::Remove) {
        fs::remove(program);
    }
    std::ofstream(folder / "go").close();
    EXPECT_EQ(zrtest::WaitChild(child, 30000), 0);
    std::istringstream lines(ReadAll(folder / "report"));
    std::getline(lines, report.path);
    std::getline(lines, report.folder);
    std::getline(lines, report.direction);
    std::getline(lines, report.module);
    fs::remove_all(folder);
    return report;
}

}  // namespace

TEST(ProgramFile, ReplacedWhileRunningKeepsItsPathAndFolder) {
    const Report r = RunCopy("prog", Change::Replace);
    const std::string& folder = r.folderOfCopy;
    EXPECT_EQ(r.path, folder + "prog");
    EXPECT_EQ(r.folder, folder);
    EXPECT_EQ(r.direction, folder);
    EXPECT_EQ(r.module, folder + "prog");
}

TEST(ProgramFile, RemovedWhileRunningHasNoFolder) {
    const Report r = RunCopy("prog", Change::Remove);
    const std::string& folder = r.folderOfCopy;
    EXPECT_EQ(r.path, folder + "prog");
    EXPECT_EQ(r.folder, "");
    EXPECT_EQ(r.direction, "");
    EXPECT_EQ(r.module, folder + "prog");
}

TEST(ProgramFile, AFileNamedWithTheDeletedMarkKeepsItsName) {
    const Report r = RunCopy("prog (deleted)", Change::None);
    const std::string& folder = r.folderOfCopy;
    EXPECT_EQ(r.path, folder + "prog (deleted)");
    EXPECT_EQ(r.folder, folder);
    EXPECT_EQ(r.direction, folder);
}

TEST(ProgramFile, AProgramNamedInGbkKeepsItsName) {
    const Report r = RunCopy("\xB2\xE2\xCA\xD4", Change::None);
    const std::string& folder = r.folderOfCopy;
    EXPECT_EQ(r.path, folder + "\xB2\xE2\xCA\xD4");
    EXPECT_EQ(r.folder, folder);
    EXPECT_EQ(r.module, folder + "\xB2\xE2\xCA\xD4");
}

// The program's file name is the part of its path behind the folder, and
// the folder with the name is the path.
TEST(SystemHooks, TheProgramsFileNameAndFolderMakeItsPath) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(ZR_ProgramFileName().ToUtf8(), fs::path(self).filename().string());
    EXPECT_EQ((ZR_ProgramFolder() + ZR_ProgramFileName()).ToUtf8(), ZR_ProgramPath().ToUtf8());
}

// Only an entry while a thread is inside reports: a section left (its
// thread set back to -1) is entered again by the same object without a report.
TEST(SystemHooks, ASectionLeftIsEnteredAgainWithoutAReport) {
    int threadID = -1;
    void* owner = nullptr;
    int object = 0;
    for (int round = 0; round < 2; ++round) {
        EXPECT_NO_THROW(Check_Single_Thread_Run(threadID, owner, "section", &object)) << round;
        EXPECT_EQ(threadID, static_cast<int>(GetCurrentThreadId()));
        EXPECT_EQ(owner, &object);
        threadID = -1;  // left
    }
}

// A lock-file name part: '/' and zero bytes are no part of a file name; a
// name longer than 180 bytes is cut to 160 and a hash of the whole, so two
// long names that differ only at the end stay two.
TEST(SystemHooks, LockNamePartsAreFileNamesOfABoundedLength) {
    EXPECT_EQ(zrproc::LockNamePart(std::string("a/b\0c", 5)), "a_b_c");
    EXPECT_EQ(zrproc::LockNamePart(std::string(180, 'x')), std::string(180, 'x'));
    for (const size_t length : {181u, 400u}) {
        const std::string part = zrproc::LockNamePart(std::string(length, 'x'));
        ASSERT_EQ(part.size(), 177u) << length;
        EXPECT_EQ(part.substr(0, 161), std::string(160, 'x') + "~") << length;
        EXPECT_EQ(part.find_first_not_of("0123456789abcdef", 161), std::string::npos) << part;
    }
    EXPECT_NE(zrproc::LockNamePart(std::string(200, 'x') + "a"), zrproc::LockNamePart(std::string(200, 'x') + "b"));
}

// An open file is the file a path names only while the path names that
// very file: not another file beside it, nor a new file made at the name
// after the old one was removed.
TEST(SystemHooks, AnOpenFileIsNamedOnlyByItsOwnPath) {
    const zrtest::ScratchDir dir("zr_named_by");
    const std::string a = dir.Path() + "/a", b = dir.Path() + "/b";
    std::ofstream(a).close();
    std::ofstream(b).close();
    const int fd = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(zrproc::FileIsNamedBy(fd, a));
    EXPECT_FALSE(zrproc::FileIsNamedBy(fd, b));
    EXPECT_FALSE(zrproc::FileIsNamedBy(fd, dir.Path() + "/missing"));
    ASSERT_EQ(::unlink(a.c_str()), 0);
    std::ofstream(a).close();
    EXPECT_FALSE(zrproc::FileIsNamedBy(fd, a));
    ::close(fd);
}

// Only an absolute session folder is used: a relative one would name a
// different folder in every working folder; the user's own folder in the
// temporary folder serves instead.
TEST(SystemHooks, ARelativeSessionFolderIsNotUsed) {
    const zrtest::SharedTmp shared;
    const zrtest::ScopedEnv xdg("XDG_RUNTIME_DIR", "relative/session");
    EXPECT_EQ(zrproc::RuntimeFolder(), shared / ("zr-" + std::to_string(::geteuid())));
}

// Our own folder in the temporary folder is used only while no bit of its
// mode lets the group or others in, an "others" bit as much as a group one.
TEST(SystemHooks, OurFolderWithAnyBitForOthersIsRefused) {
    const zrtest::SharedTmp shared;
    const std::string name = shared / ("zr-" + std::to_string(::geteuid()));
    ASSERT_EQ(::mkdir(name.c_str(), 0700), 0);
    for (const mode_t mode : {0701, 0702, 0704, 0710, 0720, 0740}) {
        ASSERT_EQ(::chmod(name.c_str(), mode), 0);
        EXPECT_NE(zrproc::RuntimeFolder(), name) << std::oct << mode;
    }
    ASSERT_EQ(::chmod(name.c_str(), 0700), 0);
    EXPECT_EQ(zrproc::RuntimeFolder(), name);
}

// A closed file of ours at the folder's name is no folder: refused too.
TEST(SystemHooks, OurFileAtTheFoldersNameIsRefused) {
    const zrtest::SharedTmp shared;
    const std::string name = shared / ("zr-" + std::to_string(::geteuid()));
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_NE(zrproc::RuntimeFolder(), name);
}

// A module's file name is what follows the last '/' or '\' and a drive.
TEST(SystemHooks, AModulesFileNameIsThePathsLastPart) {
    const struct {
        const WCHAR* path;
        const char16_t* name;
    } cases[] = {
        {u"/usr/lib/libZR_BaseKit.so", u"libZR_BaseKit.so"}, {u"C:\\bin\\AxisPlus.dll", u"AxisPlus.dll"},
        {u"C:AxisPlus.dll", u"AxisPlus.dll"},                 {u"plain", u"plain"},
        {u"folder/", u""},                                     {nullptr, u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::u16string(ZR_ModuleFileNameOfPath(c.path).GetString()), c.name)
            << (c.path ? Utf16ToUtf8(c.path) : "null");
}
