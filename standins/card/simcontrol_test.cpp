// The control line protocol on the Unix-domain socket.
#include "standins/card/simcontrol.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <iterator>
#include <system_error>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "standins/card/cardclock.h"
#include "standins/card/simcard.h"
#include "basekit/threads/threadtest_testhelper.h"
#include "testsupport/addresslimit.h"
#include "testsupport/childprocess.h"
#include "testsupport/descriptorexhaustion.h"
#include "testsupport/otheruser.h"
#include "testsupport/scratchdir.h"

namespace {

class ControlSocket : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zr_simcontrol_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        path = folder + "/card.sock";
        UseCardClock(1);
        sim = std::make_shared<CSimCardSystem>(SimDefaultScenario());
        std::string error;
        ASSERT_EQ(server.Start(sim, path, error), 1) << error;
    }
    void TearDown() override {
        server.Stop();
        std::filesystem::remove_all(folder);
    }
    int Connect() {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        timeval limit{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        return fd;
    }
    // Sends text and reads until the answer ends with a line starting "ok" or "error".
    static std::string Ask(int fd, const std::string& text) {
        EXPECT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
        std::string answer;
        char buffer[4096];
        for (;;) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            answer.append(buffer, static_cast<size_t>(n));
            const size_t last = answer.rfind('\n', answer.size() - 2);
            const std::string tail = answer.substr(last == std::string::npos ? 0 : last + 1);
            if (answer.back() == '\n' && (tail.rfind("ok", 0) == 0 || tail.rfind("error", 0) == 0)) break;
        }
        return answer;
    }
    std::string folder, path;
    std::shared_ptr<CSimCardSystem> sim;
    CSimControlServer server;
};

TEST_F(ControlSocket, AnswersLinesAndRefusesMalformedOnes) {
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const int fd = Connect();
    EXPECT_EQ(Ask(fd, "setpos 1 0 42\n"), "ok\n");
    EXPECT_EQ(Ask(fd, "pos 1 0\n"), "ok 42\n");
    EXPECT_EQ(Ask(fd, "clock advance 5000\n"), "ok 5000\n");
    EXPECT_EQ(Ask(fd, "bogus\n").rfind("error ", 0), 0u);
    EXPECT_EQ(Ask(fd, std::string(1500, 'x') + "\n"), "error line longer than 1024 bytes\n");
    EXPECT_EQ(Ask(fd, "pos 1 0\n"), "ok 42\n");
    close(fd);
    // The next client is served after the first left.
    const int second = Connect();
    EXPECT_EQ(Ask(second, "count send_miss 0\n"), "ok 0\n");
    close(second);
}

TEST_F(ControlSocket, ALineOfUpTo1024BytesIsAnsweredAndTheRestOfALongerOneIsDropped) {
    const int fd = Connect();
    EXPECT_EQ(Ask(fd, "setpos 1 0 42\n"), "ok\n");
    std::string line = "pos 1 0";
    line.resize(1024, ' ');
    EXPECT_EQ(Ask(fd, line + "\n"), "ok 42\n");
    EXPECT_EQ(Ask(fd, line + " \n"), "error line longer than 1024 bytes\n");
    // A line of several reads is refused as one, and the next line is answered.
    EXPECT_EQ(Ask(fd, std::string(3000, 'x') + "\n"), "error line longer than 1024 bytes\n");
    EXPECT_EQ(Ask(fd, "pos 1 0\n"), "ok 42\n");
    close(fd);
}

// A process of another user that reaches the socket is not served.
TEST_F(ControlSocket, AnotherUsersProcessIsNotServed) {
    ZR_SKIP_UNLESS_ROOT();
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);  // past the socket's own mode
    const std::string socketPath = path;
    const int result = zrtest::RunAsUser(zrtest::kOtherUid, [&] {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 2;
        timeval limit{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        // The server may close before the line goes out or with it unread.
        const auto closedHere = [] { return errno == EPIPE || errno == ECONNRESET; };
        const char line[] = "pos 1 0\n";
        if (send(fd, line, sizeof line - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof line - 1)) {
            close(fd);
            return closedHere() ? 0 : 3;
        }
        char buffer[64];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        const bool closed = n == 0 || (n < 0 && closedHere());
        close(fd);
        return closed ? 0 : n > 0 ? 1 : 4;  // 1: answered
    });
    EXPECT_EQ(result, 0);
    // The owner's next client is served.
    const int fd = Connect();
    EXPECT_EQ(Ask(fd, "pos 1 0\n"), "ok 0\n");
    close(fd);
}

// The second process of the test below: steers the simulation through the socket.
TEST(SimControlChild, SteersTheSimulation) {
    const char* path = std::getenv("ZR_SIM_CONTROL_SOCKET");
    if (path == nullptr) GTEST_SKIP() << "run by ControlSocket.ASecondProcessSteersTheSimulation";
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string lines = "setpos 1 3 -1234\nclock advance 2000\npos 1 3\n";
    ASSERT_EQ(send(fd, lines.data(), lines.size(), MSG_NOSIGNAL), static_cast<ssize_t>(lines.size()));
    std::string answer;
    char buffer[256];
    timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    while (answer.find("ok -1234\n") == std::string::npos) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0) << answer;
        answer.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(answer, "ok\nok 2000\nok -1234\n");
    close(fd);
}

TEST_F(ControlSocket, ASecondProcessSteersTheSimulation) {
    const pid_t child = zrtest::SpawnSelf("SimControlChild.SteersTheSimulation", {"ZR_SIM_CONTROL_SOCKET=" + path});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 30000), 0);
    int64_t pos = 0;
    ASSERT_EQ(sim->GetPosition(1, 3, pos), 1);
    EXPECT_EQ(pos, -1234);
}

TEST(ControlSocketPath, LiesInTheRuntimeFolderAndNamesTheUser) {
    const std::string path = CSimControlServer::DefaultSocketPath();
    EXPECT_EQ(path.rfind("/", 0), 0u);
    EXPECT_NE(path.find("PulseHost_card_control_" + std::to_string(geteuid()) + ".sock"), std::string::npos);
}

TEST_F(ControlSocket, RefusesToReplaceAFileThatIsNoSocket) {
    const std::string plain = folder + "/plain";
    FILE* f = std::fopen(plain.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    CSimControlServer other;
    std::string error;
    EXPECT_EQ(other.Start(sim, plain, error), 0);
    EXPECT_NE(error.find("not a socket"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(plain));
}

TEST_F(ControlSocket, AClientThatStopsReadingDoesNotHoldUpTheStop) {
    const int fd = Connect();
    // Lines go in until the server, its answers unread, stops taking them.
    const std::string line = "count send_miss 0\n";
    int refusedInARow = 0;
    for (int i = 0; i < 2000000 && refusedInARow < 50; ++i) {
        if (send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0) {
            refusedInARow = 0;
        } else {
            ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
            ++refusedInARow;
            usleep(10000);
        }
    }
    ASSERT_EQ(refusedInARow, 50) << "the server kept reading";
    std::promise<void> stopped;
    std::future<void> done = stopped.get_future();
    std::thread stopper([&] {
        server.Stop();
        stopped.set_value();
    });
    const bool inTime = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    close(fd);  // frees a server still stuck in its send
    stopper.join();
    EXPECT_TRUE(inTime) << "the stop waited for a client that does not read";
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace

// Running out of descriptors while a client waits to be taken neither spins
// the server (its CPU time over a window stays far below the wall time) nor
// ends it: the client is served once descriptors are free again.
TEST_F(ControlSocket, WaitsWithoutSpinningWhileOutOfDescriptors) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "exhausts the descriptors the sanitizer runtime needs";
#endif
    zrtest::DescriptorExhaustion exhaustion;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(exhaustion.Exhaust()) << "the process did not run out of descriptors";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the server meets the limit
    const double cpu0 = zrtest::ProcessCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double used = zrtest::ProcessCpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    exhaustion.Free();
    EXPECT_LT(used, wall / 4) << "CPU " << used << " s over " << wall << " s while out of descriptors";
    timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    EXPECT_EQ(Ask(fd, "count send_miss 0\n"), "ok 0\n");
    close(fd);
}

// The server's thread holds an alternate signal stack: when it runs its
// stack out the process ends with the crash report and dump of the fault,
// not with neither.
TEST(ControlServerThread, RunningItsStackOutLeavesTheCrashRecord) {
    zrtest::ScratchDir folder("zr_simcontrol");
    const std::string path = folder / "card.sock";
    EXPECT_EQ(MissingOverflowRecords(OverflowEachThreadStartedBy([&] {
                  UseCardClock(1);
                  static auto* server = new CSimControlServer;
                  std::string error;
                  if (server->Start(std::make_shared<CSimCardSystem>(SimDefaultScenario()), path, error) != 1)
                      ::_exit(5);
              })),
              "");
}

// The second process of the test below: Start while the process has no
// address space left for the server's thread.
TEST(SimControlNoThreadChild, StartIsRefused) {
    if (std::getenv("ZR_SIMCONTROL_NO_THREAD_CHILD") == nullptr)
        GTEST_SKIP() << "runs as the child of ControlServerThread.AServerWhoseThreadCannotStartIsRefusedAndLeavesNoSocket";
    const zrtest::ScratchDir dir("zr_simcontrol_nothread");
    const std::string path = dir / "card.sock";
    UseCardClock(1);
    auto sim = std::make_shared<CSimCardSystem>(SimDefaultScenario());
    CSimControlServer server;
    std::string error;
    int started = -1;
    const auto descriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
    };
    const auto before = descriptors();
    {
        zrtest::AddressLimit limit(256u << 10);
        ASSERT_TRUE(limit.set());
        EXPECT_THROW(started = server.Start(sim, path, error), std::system_error);
    }
    EXPECT_EQ(started, -1);
    struct stat st{};
    EXPECT_NE(lstat(path.c_str(), &st), 0) << "the socket file was left";
    EXPECT_EQ(descriptors(), before) << "descriptors were left open";
    // Once threads can be had, the same path serves.
    ASSERT_EQ(server.Start(sim, path, error), 1) << error;
    server.Stop();
}

// A control server whose thread the system refuses lets the refusal out to
// its caller (PulseHost then says why it does not start) as before, but
// leaves neither its socket file nor its descriptors behind, and the same
// path serves once threads can be had.
TEST(ControlServerThread, AServerWhoseThreadCannotStartIsRefusedAndLeavesNoSocket) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
    const pid_t child = zrtest::SpawnSelf("SimControlNoThreadChild.StartIsRefused",
                                          {"ZR_SIMCONTROL_NO_THREAD_CHILD=1", zrtest::kNoStackCacheEnv});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 60000), 0);
}
