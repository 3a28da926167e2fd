// An application that ends, or forks, while it is connected to PulseHost and
// its axis moves, without closing the libraries first: the libraries' threads
// still run while its exit handlers and static destructors do. The process
// must end with its own exit code, and PulseHost must take it as a lost
// client (the disconnect action holds the axis and sets the output) and serve
// the next one. A forked child of a connected application must leave the
// parent's link alone, whatever it calls and however it ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "axisplus/api/exports_disconnect_testhelper.h"
#include "platform/win/msgbox.h"
#include "testsupport/childprocess.h"

namespace fs = std::filesystem;

namespace zrplus {
namespace {

constexpr int kExitCode = 7;

// How the application ends once its axis moves.
enum class End {
    kExitFromMain,       // exit() on the main thread
    kExitFromAThread,    // exit() on a thread of its own while main sleeps
    kExitFromABox,       // exit() inside the box the error watcher shows
    kQuickExit,          // quick_exit()
    kUnderscoreExit,     // _exit()
    kReturnLeaving,      // return from main, the client never deleted
};

const char* EndName(End e) {
    switch (e) {
        case End::kExitFromMain: return "ExitFromMain";
        case End::kExitFromAThread: return "ExitFromAThread";
        case End::kExitFromABox: return "ExitFromABox";
        case End::kQuickExit: return "QuickExit";
        case End::kUnderscoreExit: return "UnderscoreExit";
        case End::kReturnLeaving: return "ReturnLeavingTheClient";
    }
    return "?";
}

std::string ReadyFolder() { return fs::path(std::getenv("ZR_DISCONNECT_READY")).parent_path().string(); }

// The application: connects, arms the action, starts the move, says it is
// ready, waits for the word to go and ends as ZR_END_HOW says.
TEST(ProcessEndChild, MovesAndEnds) {
    const char* port = std::getenv("ZR_DISCONNECT_PORT");
    const char* ready = std::getenv("ZR_DISCONNECT_READY");
    const char* how = std::getenv("ZR_END_HOW");
    if (!port || !ready || !how) GTEST_SKIP() << "runs as the child of ApplicationEnd";
    const End end = static_cast<End>(std::atoi(how));
    ChildClient* client = new ChildClient(std::atoi(port), ReadyFolder());  // never deleted
    ASSERT_TRUE(client->connected);
    ArmTheActionAndStartTheMove(client->object, false);
    if (HasFatalFailure()) return;
    const std::string go = ReadyFolder() + "/go";
    std::ofstream(ready) << "ready";
    ASSERT_TRUE(zrtest::WaitUntil([&] { return fs::exists(go); }, 60000, 5));
    switch (end) {
        case End::kExitFromMain: std::exit(kExitCode);
        case End::kExitFromAThread:
            std::thread([] { std::exit(kExitCode); }).detach();
            break;
        case End::kExitFromABox:
            // The application's presenter: the watcher shows the controller
            // error on its own thread, and the application ends there.
            SetMessageBoxPresenter([](const MessageBoxRecord&) -> int { std::exit(kExitCode); });
            client->object.SET_REG_VAL(1, 5, 1.0);  // no register space chosen on thread 1
            break;
        case End::kQuickExit: std::quick_exit(kExitCode);
        case End::kUnderscoreExit: _exit(kExitCode);
        case End::kReturnLeaving: return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(120));
}

class ApplicationEnd : public ::testing::TestWithParam<End> {};

TEST_P(ApplicationEnd, ItEndsWithItsCodeAndPulseHostHoldsTheAxisAndServesTheNext) {
    const End end = GetParam();
    KillableApplication app;
    ASSERT_TRUE(app.Up()) << (app.host ? app.host->Log() : "no folder");
    const std::string &folder = app.folder, &sock = app.sock;
    pid_t child = app.Start("ProcessEndChild.MovesAndEnds", {"ZR_END_HOW=" + std::to_string(static_cast<int>(end))});
    ASSERT_GT(child, 0) << app.host->Log();
    ReapChild reap{child};  // a child left alive by a failed step is killed and reaped
    const std::string pos = DrivePos(kAxis), word = OutWord(kOutput);
    ASSERT_TRUE(zrtest::WaitUntil([&] { return SimValue(sock, pos) > 1000; }, 20000)) << "the axis moves";
    std::ofstream(folder + "/go") << "go";
    const bool returns = end == End::kReturnLeaving;
    // A crash, an abort or a hang of the ending process fails here.
    EXPECT_EQ(zrtest::WaitChild(child, 60000), returns ? 0 : kExitCode) << app.host->Log();
    child = 0;
    // The controller error that brought up the box has stopped the
    // controller's threads, the looping program's too: the axis stands
    // because of the error, and the action's output stays as it was.
    if (end != End::kExitFromABox) {
        EXPECT_TRUE(zrtest::WaitUntil([&] { return SimValue(sock, word) == (1LL << (kOutput % 48)); }, 20000))
            << "the disconnect action sets the output\n" << app.host->Log();
    }
    EXPECT_TRUE(WaitUntilItStands(sock, pos)) << "the axis stands";
    EXPECT_LT(SimValue(sock, pos), 2000000) << "before the move's end";
    {
        DEZUvavevUzavurodu next;
        next.SetServerBasePortForTest(app.host->port);
        WCHAR* err = nullptr;
        EXPECT_TRUE(zrtest::WaitUntil(
            [&] { return next.ConnectControlServer(const_cast<WCHAR*>(u"127.0.0.1"), 0, &err) == 1; }, 20000, 100))
            << "the next client is served";
    }
    if (!HasFailure()) fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Ways, ApplicationEnd,
                         ::testing::Values(End::kExitFromMain, End::kExitFromAThread, End::kExitFromABox,
                                           End::kQuickExit, End::kUnderscoreExit, End::kReturnLeaving),
                         [](const auto& info) { return EndName(info.param); });

// ---- fork ----

// What the forked child of the connected application does.
enum class Forked {
    kExit,             // exit(): exit handlers and static destructors run
    kCallsThenExits,   // asks the controller, sends an instruction, then exit()
    kDeletesThenExits, // deletes its copy of the client, then exit()
    kUnderscoreExit,   // _exit()
};

const char* ForkedName(Forked f) {
    switch (f) {
        case Forked::kExit: return "Exit";
        case Forked::kCallsThenExits: return "CallsThenExits";
        case Forked::kDeletesThenExits: return "DeletesThenExits";
        case Forked::kUnderscoreExit: return "UnderscoreExit";
    }
    return "?";
}

// The application: connects, arms the action, starts the move, forks, and
// writes to the ready file how its child ended and whether its own link
// still answers; then it waits to be killed.
TEST(ForkingChild, ForksWhileItsAxisMoves) {
    const char* port = std::getenv("ZR_DISCONNECT_PORT");
    const char* ready = std::getenv("ZR_DISCONNECT_READY");
    const char* how = std::getenv("ZR_FORK_HOW");
    if (!port || !ready || !how) GTEST_SKIP() << "runs as the child of ForkedChild";
    const Forked forked = static_cast<Forked>(std::atoi(how));
    ChildClient* client = new ChildClient(std::atoi(port), ReadyFolder());  // the application keeps it
    ASSERT_TRUE(client->connected);
    DEZUvavevUzavurodu& object = client->object;
    ArmTheActionAndStartTheMove(object, false);
    if (HasFatalFailure()) return;
    const pid_t c = ::fork();
    ASSERT_GE(c, 0);
    if (c == 0) {
        switch (forked) {
            case Forked::kExit: std::exit(0);
            case Forked::kCallsThenExits: {
                double value = 0;
                const int read = object.ReadControlerRegVal(0, 5, 5, &value);
                // Would turn the parent's axis back. It fails as on a link
                // that is down: with the error watcher on, the failed send
                // is raised to the caller.
                int refused = 0;
                try {
                    object.USE_LOCAL_REG(kMover);
                    object.SGO(kMover, kAxis, 0);
                } catch (...) {
                    refused = 1;
                }
                std::exit(read == 0 && refused ? 0 : 3);
            }
            case Forked::kDeletesThenExits:
                delete client;
                std::exit(0);
            case Forked::kUnderscoreExit: _exit(0);
        }
        _exit(4);
    }
    int status = 0;
    const bool ended = zrtest::WaitUntil([&] { return ::waitpid(c, &status, WNOHANG) == c; }, 30000, 5);
    if (!ended) {
        ::kill(c, SIGKILL);
        ::waitpid(c, &status, 0);
    }
    const int code = !ended ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    long long tick0 = 0, tick1 = 0;
    const int answers = object.GetControlerTimeTick(tick0);
    // The parent's instructions still reach the controller.
    object.USE_LOCAL_REG(0);
    object.SET_REG_VAL(0, 6, 2.5);
    double value = 0;
    const bool sent = zrtest::WaitUntil(
        [&] { return object.ReadControlerRegVal(0, 6, 6, &value) == 1 && value == 2.5; }, 20000);
    const bool ticks = zrtest::WaitUntil(
        [&] { return object.GetControlerTimeTick(tick1) == 1 && tick1 > tick0; }, 20000);
    std::ofstream(ready) << code << " " << answers << " " << (sent && ticks ? 1 : 0);
    std::this_thread::sleep_for(std::chrono::seconds(120));
}

class ForkedChild : public ::testing::TestWithParam<Forked> {};

TEST_P(ForkedChild, EndsWithoutTouchingTheParentsLinkAndTheMachineRunsOn) {
#if defined(__SANITIZE_ADDRESS__)
    // A child forked from a process whose threads run is outside what the
    // address sanitizer supports: its leak check at the child's exit counts
    // what only the parent's threads still point to, and its allocator may
    // be held by one of them at the fork.
    GTEST_SKIP() << "the address sanitizer does not support a forked child of a threaded application";
#endif
    const Forked forked = GetParam();
    KillableApplication app;
    ASSERT_TRUE(app.Up()) << (app.host ? app.host->Log() : "no folder");
    const std::string &folder = app.folder, &sock = app.sock;
    pid_t child =
        app.Start("ForkingChild.ForksWhileItsAxisMoves", {"ZR_FORK_HOW=" + std::to_string(static_cast<int>(forked))});
    ASSERT_GT(child, 0) << app.host->Log();
    ReapChild reap{child};  // a child left alive by a failed step is killed and reaped
    int code = -2, answers = -2, served = -2;
    ASSERT_TRUE(zrtest::WaitUntil(
        [&] {
            std::ifstream in(app.ready);
            return static_cast<bool>(in >> code >> answers >> served);
        },
        80000, 10));
    EXPECT_EQ(code, 0) << "the forked child ended by itself, with its code\n" << app.host->Log();
    EXPECT_EQ(answers, 1) << "the application's link answers after its child's end";
    EXPECT_EQ(served, 1) << "its instructions and requests are served";
    // The machine runs on: the axis moves forward and the disconnect action
    // did not fire.
    const std::string pos = DrivePos(kAxis), word = OutWord(kOutput);
    const long long before = SimValue(sock, pos);
    EXPECT_TRUE(zrtest::WaitUntil([&] { return SimValue(sock, pos) > before + 5000; }, 20000))
        << "it moves on\n" << app.host->Log();
    EXPECT_EQ(SimValue(sock, word), 0);
    EXPECT_EQ(zrtest::WaitChild(child, 0), -1) << "the application still runs";
    child = 0;
    if (!HasFailure()) fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Ways, ForkedChild,
                         ::testing::Values(Forked::kExit, Forked::kCallsThenExits, Forked::kDeletesThenExits,
                                           Forked::kUnderscoreExit),
                         [](const auto& info) { return ForkedName(info.param); });

}  // namespace
}  // namespace zrplus
