// The threads of the service, of its user processes and of the host library
// hold an alternate signal stack: one that runs its stack out ends its
// process with the crash record of the fault. Without one the fault ended
// the process with neither record nor dump.
#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "basekit/threads/threadtest_testhelper.h"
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

// Starts svc with the overflow signal's handler preloaded (its user
// processes inherit it); false when it did not start.
bool StartWithOverflowHook(ServiceProc& svc) {
    // The address sanitizer wants its runtime first in the list of
    // libraries; the preloaded signal handler comes before it.
    const char* asan = std::getenv("ASAN_OPTIONS");
    zrtest::ScopedEnv options("ASAN_OPTIONS", std::string(asan ? asan : "") + ":verify_asan_link_order=0");
    zrtest::ScopedEnv preload("LD_PRELOAD", VIREO_OVERFLOWHOOK_PATH);
    return svc.Start();
}

// The thread that serves a peer's link runs its stack out while it waits for
// the peer's first frame.
TEST(VireoThreads, ALinkThreadThatRunsItsStackOutLeavesTheCrashRecord) {
    TempDir dir;
    ServiceProc svc(dir.path, "127.0.0.1");
    ASSERT_TRUE(StartWithOverflowHook(svc));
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

// The thread of a user process that runs the library's VireoSlave_Attach
// runs its stack out while the attach waits for the detach.
TEST(VireoThreads, TheAttachThreadOfAUserProcessThatRunsItsStackOutLeavesTheCrashRecord) {
    TempDir dir;
    ServiceProc svc(dir.path, "127.0.0.1");
    ASSERT_TRUE(StartWithOverflowHook(svc));
    UseClientSettings(dir.path, svc.port);
    const int h = Host().Connect(u"127.0.0.1");
    ASSERT_GT(h, 0);
    ASSERT_EQ(1, Host().DePloyFile(h, W(VIREO_ECHO_PATH).c_str(), u"w/libvireo_echo.so"));
    const pid_t user = Host().LoadLibrary64(h, u"w/libvireo_echo.so");
    ASSERT_GT(user, 0);
    // The echo library notes "attach" on its attach thread before it waits;
    // the user process's main thread waits for the service meanwhile.
    ASSERT_TRUE(zrtest::WaitUntil(
        [&] {
            std::ifstream in(svc.root + "/w/vireo_echo.log");
            std::string first;
            return std::getline(in, first) && first == "attach";
        },
        10000));
    pid_t attach = 0;
    ASSERT_TRUE(zrtest::WaitUntil(
        [&] {
            const std::vector<pid_t> threads = ThreadsOf(user);
            attach = 0;
            if (threads.size() != 2 || threads[0] != user) return false;
            attach = threads[1];
            return StateOf(user, attach) == 'S' && StateOf(user, user) == 'S';
        },
        10000))
        << "the user process has " << ThreadsOf(user).size() << " threads";
    {
        std::ifstream maps("/proc/" + std::to_string(user) + "/maps");
        const std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
        ASSERT_NE(std::string::npos, text.find("libvireo_overflowhook")) << "the handler is not in the user process";
    }
    ASSERT_EQ(0, ::syscall(SYS_tgkill, user, attach, zrtest::StackOverflowSignal()));
    // The crash handler writes the record before the process ends. Its
    // program is the service's own: its dumps go to the service's folder.
    EXPECT_TRUE(zrtest::WaitUntil(
        [&] {
            const char state = StateOf(user, user);
            return state == 0 || state == 'Z';
        },
        30000, 10))
        << "the user process still runs";
    EXPECT_NE(std::string::npos, DumpsIn(svc.folder).find("Cause: SIGSEGV")) << "no record of the fault";
    Host().Disconnect(h);
    EXPECT_EQ(0, svc.Terminate());
}

// A thread of the host library that probes a target of the client's list
// runs its stack out while it waits for a silent target's answer, in a
// client process of its own.
TEST(VireoThreads, AProbeThreadOfTheHostLibraryThatRunsItsStackOutLeavesTheCrashRecord) {
    TempDir dir;
    sockaddr_in a{};
    const int listener = LoopbackListener(64, a);  // takes connections and never answers
    ASSERT_GE(listener, 0);
    UseClientSettings(dir.path, ntohs(a.sin_port), {"127.0.0.1"});
    // The library, loaded before, leaves the faults to the test's crash
    // handler, whose dumps go to the child's folder.
    Host();
    auto [status, dump] = RunCrashingChild([] {
        std::atomic<pid_t> caller{0};
        std::thread probing([&] {
            caller = static_cast<pid_t>(::syscall(SYS_gettid));
            for (;;) {
                int targets[4] = {};
                Host().EmumTarget(targets, 4);
            }
        });
        probing.detach();
        while (caller.load() == 0) ::usleep(1000);
        const std::vector<pid_t> before = zrtest::ThreadIds();
        // Each probe's thread lives for its 200 ms bound: any that waits is
        // sent the signal, until one of them ends the process.
        for (;;) {
            for (pid_t id : zrtest::ThreadIds())
                if (!std::binary_search(before.begin(), before.end(), id) && zrtest::ThreadState(id) == 'S')
                    zrtest::OverflowStackOfThread(id);
            ::usleep(1000);
        }
    });
    ::close(listener);
    EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << "status " << status;
    EXPECT_NE(std::string::npos, dump.find("Cause: SIGSEGV")) << "no record of the fault";
}

}  // namespace
