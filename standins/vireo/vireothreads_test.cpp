// The service's own threads hold an alternate signal stack: one that runs
// its stack out ends the service with the crash record of the fault. Without
// one the fault ended the service with neither record nor dump.
#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "standins/vireo/vireo_testhelper.h"
#include "testsupport/childprocess.h"
#include "testsupport/scopedenv.h"
#include "testsupport/threadoverflow.h"

namespace {

using namespace vireotest;

// The thread ids of process pid, ascending.
std::vector<pid_t> ThreadsOf(pid_t pid) {
    std::vector<pid_t> ids;
    if (DIR* d = ::opendir(("/proc/" + std::to_string(pid) + "/task").c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ids.push_back(static_cast<pid_t>(std::atoi(e->d_name)));
        ::closedir(d);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// What thread tid of process pid does: 'S' when it waits in a call, 0 when gone.
char StateOf(pid_t pid, pid_t tid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// The text of the dump files in folder.
std::string DumpsIn(const std::string& folder) {
    std::string text;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() < 4 || name.compare(name.size() - 4, 4, ".dmp") != 0) continue;
            std::ifstream in(folder + "/" + name);
            text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        ::closedir(d);
    }
    return text;
}

// The thread that serves a peer's link runs its stack out while it waits for
// the peer's first frame.
TEST(VireoThreads, ALinkThreadThatRunsItsStackOutLeavesTheCrashRecord) {
    TempDir dir;
    ServiceProc svc(dir.path, "127.0.0.1");
    {
        // The address sanitizer wants its runtime first in the list of
        // libraries; the preloaded signal handler comes before it.
        const char* asan = std::getenv("ASAN_OPTIONS");
        zrtest::ScopedEnv options("ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0");
        zrtest::ScopedEnv preload("LD_PRELOAD", VIREO_OVERFLOWHOOK_PATH);
        ASSERT_TRUE(svc.Start());
    }
    const std::vector<pid_t> before = ThreadsOf(svc.pid);
    RawPeer peer(svc.port);
    ASSERT_TRUE(peer.connected);
    pid_t link = 0;
    ASSERT_TRUE(zrtest::WaitUntil(
        [&] {
            for (pid_t id : ThreadsOf(svc.pid))
                if (!std::binary_search(before.begin(), before.end(), id) && StateOf(svc.pid, id) == 'S') link = id;
            return link > 0;
        },
        10000));
    ASSERT_EQ(0, ::syscall(SYS_tgkill, svc.pid, link, zrtest::StackOverflowSignal()));
    const int code = zrtest::WaitChild(svc.pid, 30000);
    svc.pid = -1;
    EXPECT_EQ(128 + SIGSEGV, code);
    EXPECT_NE(std::string::npos, DumpsIn(svc.folder).find("Cause: SIGSEGV")) << "no record of the fault";
}

}  // namespace
