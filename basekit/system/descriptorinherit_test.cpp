// Descriptors of the file layer and of the launcher that programs started by
// the process (through any fork/exec, not only the library's launcher) must
// not inherit: an inherited lock or link outlives the object that held it.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "basekit/system/cmdexecute.h"
#include "basekit/system/filetest_testhelper.h"
#include "basekit/system/myfileedit.h"
#include "basekit/system/tracelog.h"
#include "platform/win/textconv.h"
#include "testsupport/childprocess.h"

namespace {

using Clock = std::chrono::steady_clock;

// The targets of the descriptors pid holds, by descriptor number.
std::vector<std::pair<int, std::string>> DescriptorsOf(pid_t pid) {
    std::vector<std::pair<int, std::string>> found;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return found;
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        char target[4096];
        const ssize_t n = ::readlink((folder + "/" + e->d_name).c_str(), target, sizeof(target) - 1);
        if (n < 0) continue;
        found.emplace_back(std::atoi(e->d_name), std::string(target, static_cast<size_t>(n)));
    }
    ::closedir(dir);
    return found;
}

bool HoldsFile(pid_t pid, const std::string& path) {
    for (const auto& [fd, target] : DescriptorsOf(pid))
        if (target == path) return true;
    return false;
}

// Whether the started program pid keeps holding path. posix_spawn returns
// once the child's exec has replaced its memory, which the kernel does a
// moment before it closes the close-on-exec descriptors: a descriptor seen
// in that moment goes by itself. An inherited one stays for the program's
// whole run, so it is still there after the bounded wait.
bool KeepsHoldingFile(pid_t pid, const std::string& path) {
    const auto end = Clock::now() + std::chrono::seconds(2);
    while (HoldsFile(pid, path)) {
        if (Clock::now() > end) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// While exports replace a file over and over, programs started meanwhile (by
// another thread, as a plain posix_spawn) never hold the file: a lock they
// inherited would stay held for their whole run and keep every import and
// export of other processes out after the export ended.
TEST(DescriptorInherit, ExportLockIsNotInheritedByProgramsStartedMeanwhile) {
    filetest::TempDir dir;
    const std::string path = dir / "shared.bin";
    CMyArray<char> data;
    data.SetArraySize(4096);
    for (int i = 0; i < 4096; ++i) data[i] = static_cast<char>(i);
    ASSERT_EQ(1, CMyFileEdit::ExportFile(dir.W("shared.bin").GetBuffer(), data));

    std::atomic<bool> stop{false};
    std::atomic<int> exports{0};
    std::thread exporter([&] {
        while (!stop.load()) {
            CMyFileEdit::ExportFile(dir.W("shared.bin").GetBuffer(), data);
            exports.fetch_add(1);
        }
    });
    pid_t holder = -1;
    const auto end = Clock::now() + std::chrono::seconds(3);
    for (int i = 0; i < 3000 && holder < 0 && Clock::now() < end; ++i) {
        const pid_t child = zrtest::Spawn("/bin/sleep", {"sleep", "30"});
        if (child < 0) continue;
        if (KeepsHoldingFile(child, path)) holder = child;
        else zrtest::KillChild(child);
    }
    stop.store(true);
    exporter.join();
    EXPECT_GT(exports.load(), 0);
    EXPECT_EQ(-1, holder) << "a program started during an export holds the exported file";
    if (holder >= 0) {
        // What that costs: the export is over, yet the file stays locked.
        CMyArray<char> read;
        EXPECT_EQ(1, CMyFileEdit::ImportFile(dir.W("shared.bin").GetBuffer(), read))
            << "the file stays busy while the program that inherited its lock runs";
        zrtest::KillChild(holder);
    }
}

// The command-line launcher gives the interpreter the caller's standard
// input, the run's pipe as standard output and standard error, and none of
// the descriptors the library's objects hold (an open file, a log).
TEST(DescriptorInherit, CommandLineGetsItsPipeAndNoneOfTheObjectsDescriptors) {
    filetest::TempDir dir;
    filetest::Write(dir / "opened.bin", "abc");
    CMyFileEdit opened;
    ASSERT_EQ(1, opened.ImportFile(dir.W("opened.bin").GetBuffer()));
    CMsgFileLog log(dir.W("run.log").GetBuffer(), false);
    ASSERT_EQ(1, log.LogMsg("x"));
    char stdinTarget[4096] = {};
    ASSERT_GT(::readlink("/proc/self/fd/0", stdinTarget, sizeof(stdinTarget) - 1), 0);

    CCmdLineExecute run;
    CMyStringW output;
    ASSERT_EQ(1, run.ExecuteCmdLine(u"cd /proc/$$/fd && for f in *; do echo \"$f $(readlink $f)\"; done", output,
                                    10000));
    const std::string text = Utf16ToUtf8(output.GetBuffer());
    EXPECT_EQ(std::string::npos, text.find(dir / "opened.bin")) << text;
    EXPECT_EQ(std::string::npos, text.find(dir / "run.log")) << text;
    EXPECT_NE(std::string::npos, text.find(std::string("0 ") + stdinTarget + "\n")) << text;
    // 1 and 2 are one pipe: the run's.
    const size_t one = text.find("1 pipe:");
    const size_t two = text.find("2 pipe:");
    ASSERT_NE(std::string::npos, one) << text;
    ASSERT_NE(std::string::npos, two) << text;
    const auto target = [&text](size_t at) { return text.substr(at + 2, text.find('\n', at) - at - 2); };
    EXPECT_EQ(target(one), target(two));
}

}  // namespace
