// The program's path and folder while the program's file is replaced or removed.
#include "platform/win/basekithooks.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "basekit/hooks/systemhooks.h"
#include "basekit/system/myexecuteproc.h"
#include "testsupport/childprocess.h"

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
