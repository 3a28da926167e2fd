// The host library against real services on loopback: deployment, user
// processes, calls, reloads, parallel connections, enumeration and the
// service's own library names.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "standins/vireo/vireo_testhelper.h"
#include "standins/vireo/vireowire.h"
#include "testsupport/childprocess.h"
#include "testsupport/signalstorm.h"

namespace {

using namespace vireotest;
namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string ExeOf(pid_t pid) {
    char buf[PATH_MAX] = {};
    const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buf, sizeof(buf) - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

int64_t MtimeNs(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// One service on 127.0.0.1 and the client pointed at it.
class VireoHost : public ::testing::Test {
protected:
    void SetUp() override {
        svc = std::make_unique<ServiceProc>(dir.path, "127.0.0.1");
        ASSERT_TRUE(svc->Start());
        UseClientSettings(dir.path, svc->port);
    }
    // Connects, deploys the program and the echo library to "w/" and loads it.
    int ConnectAndLoad(int& pid) {
        const int h = Host().Connect(u"127.0.0.1");
        if (h <= 0) return h;
        EXPECT_EQ(1, Host().DePloyFile(h, W(VIREO_SERVICE_PATH).c_str(), u"w/Vireo_x64"));
        EXPECT_EQ(1, Host().DePloyFile(h, W(VIREO_ECHO_PATH).c_str(), u"w/libvireo_echo.so"));
        pid = Host().LoadLibrary64(h, u"w/libvireo_echo.so");
        return h;
    }

    TempDir dir;
    std::unique_ptr<ServiceProc> svc;
};

thread_local int t_calls = 0;
thread_local int t_size = -1;
std::atomic<pid_t> g_allocThread{0};
void* CountingAllocate(int size) {
    ++t_calls;
    t_size = size;
    g_allocThread = ::gettid();
    return std::malloc(static_cast<size_t>(size));
}

TEST_F(VireoHost, DeploysLoadsCallsAndDisconnects) {
    const int h = Host().Connect(u"127.0.0.1");
    ASSERT_GT(h, 0);
    EXPECT_EQ(1, Host().Init(0, nullptr));
    EXPECT_EQ(1, Host().CheckConnect(h));
    ASSERT_EQ(1, Host().DePloyFile(h, W(VIREO_SERVICE_PATH).c_str(), u"w/Vireo_x64"));
    ASSERT_EQ(1, Host().DePloyFile(h, W(VIREO_ECHO_PATH).c_str(), u"w\\libvireo_echo.so"));
    for (const auto& [from, to] : {std::pair{VIREO_SERVICE_PATH, "w/Vireo_x64"}, {VIREO_ECHO_PATH, "w/libvireo_echo.so"}}) {
        EXPECT_EQ(ReadFile(from), ReadFile(svc->root + "/" + to)) << to;
        EXPECT_EQ(MtimeNs(from), MtimeNs(svc->root + "/" + to)) << to;
    }
    // No temporary file is left beside the destinations.
    int entries = 0;
    for (const auto& e : fs::directory_iterator(svc->root + "/w")) entries += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(2, entries);

    const int pid = Host().LoadLibrary64(h, u"w/libvireo_echo.so");
    ASSERT_GT(pid, 0) << svc->Log();
    EXPECT_EQ(fs::canonical(svc->root + "/w/Vireo_x64").string(), ExeOf(pid));
    EXPECT_EQ(std::to_string(pid) + " " + fs::canonical(svc->root + "/w").string(), Call(h, "#vireo#where"));

    std::string request(1 << 20, '\0');
    for (size_t i = 0; i < request.size(); ++i) request[i] = static_cast<char>(i * 7 + (i >> 11));
    t_calls = 0;
    void* reply = Host().DirectTransmit(h, request.data(), static_cast<int>(request.size()), CountingAllocate);
    ASSERT_NE(nullptr, reply);
    EXPECT_EQ(1, t_calls);
    EXPECT_EQ(1048576, t_size);
    EXPECT_EQ(::gettid(), g_allocThread.load());
    EXPECT_EQ(0, std::memcmp(reply, request.data(), request.size()));
    std::free(reply);
    // The never-called transmit entry carries calls all the same.
    t_calls = 0;
    char small[] = "abc";
    EXPECT_EQ("abc", Take(Host().Transmit(h, small, 3, CountingAllocate), 3));

    EXPECT_EQ(1, Host().Disconnect(h));
    EXPECT_TRUE(zrtest::WaitUntil([&] { return ::kill(pid, 0) != 0; }, 10000));
    EXPECT_TRUE(AttachedOnceAndDetached(ReadFile(svc->root + "/w/vireo_echo.log")));
    // Closed handles answer 0 and no reply.
    EXPECT_EQ(0, Host().Disconnect(h));
    EXPECT_EQ(0, Host().CheckConnect(h));
    EXPECT_EQ("<null>", Call(h, "x"));
    EXPECT_EQ(0, Host().LoadLibrary(h, u"w/libvireo_echo.so"));
}

TEST_F(VireoHost, DeploysAFolderTreeAndTakesRelativeSourcesFromTheProgramFolder) {
    const std::string tree = dir.path + "/tree";
    fs::create_directories(tree + "/sub/deeper");
    std::ofstream(tree + "/a.txt") << "alpha";
    std::ofstream(tree + "/sub/deeper/b.bin") << std::string(3 << 20, 'b');
    std::ofstream(tree + "/empty");
    // A symbolic link in the tree is not deployed, nor what it leads to.
    std::ofstream(dir.path + "/outside.txt") << "outside";
    fs::create_symlink(dir.path + "/outside.txt", tree + "/link.txt");
    const int h = Host().Connect(u"127.0.0.1");
    ASSERT_GT(h, 0);
    ASSERT_EQ(1, Host().DePloyFile(h, W(tree).c_str(), u"dest\\tree"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(svc->root + "/dest/tree/link.txt")));
    EXPECT_EQ("alpha", ReadFile(svc->root + "/dest/tree/a.txt"));
    EXPECT_EQ(std::string(3 << 20, 'b'), ReadFile(svc->root + "/dest/tree/sub/deeper/b.bin"));
    EXPECT_TRUE(fs::is_regular_file(svc->root + "/dest/tree/empty"));
    // A deployed file has the source's mode masked to 0755, and its owner may
    // always read and write it: no set-user bit, no write by group or others.
    std::ofstream(tree + "/run") << "run";
    std::ofstream(tree + "/readonly") << "readonly";
    fs::permissions(tree + "/run", fs::perms(06777));
    fs::permissions(tree + "/readonly", fs::perms(0400));
    ASSERT_EQ(1, Host().DePloyFile(h, W(tree + "/run").c_str(), u"dest/run"));
    ASSERT_EQ(1, Host().DePloyFile(h, W(tree + "/readonly").c_str(), u"dest/readonly"));
    EXPECT_EQ(fs::perms(0755), fs::status(svc->root + "/dest/run").permissions() & fs::perms::mask);
    EXPECT_EQ(fs::perms(0600), fs::status(svc->root + "/dest/readonly").permissions() & fs::perms::mask);
    // A bare source name is a file beside the calling program, whatever the
    // working folder; a source's "\\" separates folders.
    const std::string self = fs::read_symlink("/proc/self/exe").filename().string();
    const fs::path working = fs::current_path();
    fs::current_path(dir.path);
    ASSERT_EQ(1, Host().DePloyFile(h, W(self).c_str(), u"copy_of_test"));
    fs::current_path(working);
    EXPECT_EQ(fs::file_size("/proc/self/exe"), fs::file_size(svc->root + "/copy_of_test"));
    ASSERT_EQ(1, Host().DePloyFile(h, W(tree + "\\sub\\deeper\\b.bin").c_str(), u"dest/b.bin"));
    EXPECT_EQ(std::string(3 << 20, 'b'), ReadFile(svc->root + "/dest/b.bin"));
    // A name of 255 bytes, the file system's limit, though the part being
    // received is written under a longer one.
    const std::string longName(255, 'n');
    ASSERT_EQ(1, Host().DePloyFile(h, W(tree + "/a.txt").c_str(), W("dest/" + longName).c_str()));
    EXPECT_EQ("alpha", ReadFile(svc->root + "/dest/" + longName));
    // A missing source is refused without harm to the link.
    EXPECT_EQ(0, Host().DePloyFile(h, u"/nonexistent/file", u"x"));
    EXPECT_EQ(1, Host().CheckConnect(h));
    EXPECT_EQ(1, Host().Disconnect(h));
}

TEST_F(VireoHost, ReloadLoopLeavesNoProcessAndNoDescriptor) {
    const int serviceFds = svc->OpenDescriptors();
    int pid = 0;
    const int first = ConnectAndLoad(pid);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(1, Host().Disconnect(first));
    ASSERT_TRUE(zrtest::WaitUntil([&] { return svc->Children().empty(); }, 10000));
    const int ownFds = static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
    int last = first;
    for (int round = 0; round < 200; ++round) {
        const int h = Host().Connect(u"127.0.0.1");
        ASSERT_GT(h, last);  // handles are never reused
        last = h;
        ASSERT_GT(Host().LoadLibrary64(h, u"w/libvireo_echo.so"), 0) << "round " << round;
        ASSERT_EQ("round " + std::to_string(round), Call(h, "round " + std::to_string(round)));
        ASSERT_EQ(1, Host().Disconnect(h));
    }
    EXPECT_TRUE(zrtest::WaitUntil([&] { return svc->Children().empty(); }, 10000));
    // The service closes a connection's descriptors on its own thread after the answer.
    EXPECT_TRUE(zrtest::WaitUntil([&] { return svc->OpenDescriptors() == serviceFds; }, 10000))
        << svc->OpenDescriptors() << " vs " << serviceFds;
    EXPECT_EQ(ownFds, static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator())));
}

TEST_F(VireoHost, EightThreadsEachWithTheirOwnUserProcess) {
    int pid = 0;
    const int h0 = ConnectAndLoad(pid);
    ASSERT_GT(pid, 0);
    std::vector<int> pids(8, 0);
    std::vector<std::string> faults(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            const int h = Host().Connect(u"127.0.0.1");
            pids[t] = h > 0 ? Host().LoadLibrary64(h, u"w/libvireo_echo.so") : 0;
            for (int i = 0; i < 50 && pids[t] > 0; ++i) {
                const std::string text = "thread " + std::to_string(t) + " call " + std::to_string(i) +
                                         std::string(static_cast<size_t>(t * 1000 + i), 'x');
                if (Call(h, text) != text) faults[t] = "wrong answer at call " + std::to_string(i);
            }
            if (Call(h, "#vireo#where").rfind(std::to_string(pids[t]) + " ", 0) != 0) faults[t] = "another process answered";
            if (Host().Disconnect(h) != 1) faults[t] = "disconnect failed";
        });
    }
    // Four more threads share the first handle: its calls are carried one at
    // a time, each thread gets the reply to its own request.
    std::vector<std::string> shared(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                const std::string text = "shared " + std::to_string(t) + " call " + std::to_string(i) +
                                         std::string(static_cast<size_t>(t * 20000 + i), 's');
                if (Call(h0, text) != text) shared[t] = "wrong answer at call " + std::to_string(i);
                if (Host().CheckConnect(h0) != 1) shared[t] = "check failed after call " + std::to_string(i);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < 8; ++t) {
        EXPECT_GT(pids[t], 0) << t;
        EXPECT_EQ("", faults[t]) << t;
        for (int u = 0; u < t; ++u) EXPECT_NE(pids[t], pids[u]);
    }
    for (int t = 0; t < 4; ++t) EXPECT_EQ("", shared[t]) << t;
    EXPECT_EQ(1, Host().Disconnect(h0));
}

TEST_F(VireoHost, ServiceLibraryNamesAndASecondLoad) {
    int pid = 0;
    const int h = ConnectAndLoad(pid);
    ASSERT_GT(pid, 0);
    // The service's own names answer -1 (the connector reports 1), before and after a real load.
    EXPECT_EQ(-1, Host().LoadLibrary64(h, u"VireoUpdate_x64.dll"));
    EXPECT_EQ(-1, Host().LoadLibrary(h, u"D:\\Some\\Folder\\VireoService_x64.dll"));
    // In any case, as Windows names are.
    EXPECT_EQ(-1, Host().LoadLibrary64(h, u"vireoupdate_X64.DLL"));
    // A second real load on one connection is refused; the first process stays.
    EXPECT_EQ(0, Host().LoadLibrary64(h, u"w/libvireo_echo.so"));
    EXPECT_EQ("still here", Call(h, "still here"));
    EXPECT_EQ(1, Host().CheckConnect(h));
    EXPECT_EQ(1, Host().Disconnect(h));
}

TEST_F(VireoHost, LoadWithoutAProgramInTheFolderRunsTheServiceProgram) {
    const int h = Host().Connect(u"127.0.0.1");
    ASSERT_GT(h, 0);
    ASSERT_EQ(1, Host().DePloyFile(h, W(VIREO_ECHO_PATH).c_str(), u"solo/libvireo_echo.so"));
    const int pid = Host().LoadLibrary64(h, u"solo/libvireo_echo.so");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(fs::canonical(svc->program).string(), ExeOf(pid));
    EXPECT_EQ(std::to_string(pid) + " " + fs::canonical(svc->root + "/solo").string(), Call(h, "#vireo#where"));
    EXPECT_EQ(1, Host().Disconnect(h));
}

TEST(VireoUpdate, TheTestUpdateRestartsTheServiceAndANewConnectionSucceeds) {
    TempDir dir;
    ServiceProc svc(dir.path, "127.0.0.1");
    ASSERT_TRUE(svc.Start({"--test-update-restart"}));
    UseClientSettings(dir.path, svc.port);
    const pid_t servicePid = svc.pid;
    const int h = Host().Connect(u"127.0.0.1");
    ASSERT_GT(h, 0);
    EXPECT_EQ(-2, Host().LoadLibrary64(h, u"VireoUpdate_x64.dll"));
    // The old link drops within the idle bound.
    EXPECT_TRUE(zrtest::WaitUntil([&] { return Host().CheckConnect(h) == 0; }, 12000, 10));
    EXPECT_EQ(1, Host().Disconnect(h));
    int h2 = 0;
    ASSERT_TRUE(zrtest::WaitUntil([&] { return (h2 = Host().Connect(u"127.0.0.1")) > 0; }, 10000, 10));
    EXPECT_EQ(servicePid, svc.pid);  // the same process runs the program again
    EXPECT_TRUE(svc.WaitLog("stopped for the restart"));
    // After the restart the update is current.
    EXPECT_EQ(-1, Host().LoadLibrary64(h2, u"VireoUpdate_x64.dll"));
    EXPECT_EQ(-1, Host().LoadLibrary64(h2, u"VireoService_x64.dll"));
    EXPECT_EQ(1, Host().Disconnect(h2));
}

TEST(VireoEnum, ListsTheAnsweringServicesOfTheTargetList) {
    TempDir dir;
    ServiceProc one(dir.path, "127.0.0.1");
    ASSERT_TRUE(one.Start());
    ServiceProc three(dir.path, "127.0.0.3", one.port);
    ASSERT_TRUE(three.Start());
    UseClientSettings(dir.path, one.port, {"127.0.0.1", "127.0.0.2", "127.0.0.3"});
    int targets[100] = {};
    ASSERT_EQ(2, Host().EmumTarget(targets, 100));
    EXPECT_EQ(0x0100007F, targets[0]);
    EXPECT_EQ(0x0300007F, targets[1]);
    // A capacity below the count fills what fits, writes nothing past it and
    // still counts all; without an array it only counts.
    int one_slot[3] = {-1, -1, -1};
    EXPECT_EQ(2, Host().EmumTarget(one_slot, 1));
    EXPECT_EQ(0x0100007F, one_slot[0]);
    EXPECT_EQ(-1, one_slot[1]);
    EXPECT_EQ(2, Host().EmumTarget(nullptr, 4));
    EXPECT_EQ(2, Host().EmumTargetName(nullptr, 100));

    char name[256] = {};
    ::gethostname(name, sizeof(name) - 1);
    WCHAR text[10000] = {};
    EXPECT_EQ(2, Host().EmumTargetName(text, 10000));
    EXPECT_EQ(W(std::string(name) + "," + name + ","), std::u16string(text));
    WCHAR cut[4] = {u'x', u'x', u'x', u'x'};
    Host().EmumTargetName(cut, 4);
    EXPECT_EQ(W(std::string(name) + "," + name + ",").substr(0, 3), std::u16string(cut));
}

TEST(VireoEnum, DefaultTargetIsThisComputer) {
    TempDir dir;
    ServiceProc one(dir.path, "127.0.0.1");
    ASSERT_TRUE(one.Start());
    UseClientSettings(dir.path, one.port);
    int targets[4] = {};
    EXPECT_EQ(1, Host().EmumTarget(targets, 4));
    EXPECT_EQ(0x0100007F, targets[0]);
}

// Plays a service's side of the hello on a link the test accepted: true
// when the client's hello came and was answered.
bool AnswerHello(int fd) {
    using namespace vireo;
    Frame f;
    std::string why;
    if (RecvFrame(fd, f, 4096, 10000, -1, why) != kRecvOk || f.type != kHello) return false;
    std::string hello;
    PutU32(hello, kProtocolVersion);
    hello += "stand-in";
    return SendFrame(fd, kHello, hello) != 0;
}

}  // namespace

// Signals arriving while the connect waits for a busy service do not end
// it: the link is made once the service takes it. The service is played by
// the test: its accept queue is full (the connect's first SYN is dropped and
// sent again about a second later) until it takes the waiting connection,
// then it answers the hello.
TEST(VireoConnect, SignalsDuringTheConnectDoNotEndIt) {
    using namespace vireo;
    TempDir dir;
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    const int listener = LoopbackListener(0, a);  // room for one waiting connection
    ASSERT_GE(listener, 0);
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(0, ::connect(filler, reinterpret_cast<sockaddr*>(&a), len));  // takes the one place
    UseClientSettings(dir.path, ntohs(a.sin_port));
    std::atomic<bool> done{false};
    std::atomic<bool> greeted{false};
    std::thread service([&] {
        const auto acceptOne = [&] {
            for (int i = 0; i < 20000 && !done; ++i) {
                pollfd p{listener, POLLIN, 0};
                if (::poll(&p, 1, 1) <= 0) continue;
                const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0 || errno != EINTR) return fd;
            }
            return -1;
        };
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the connect is under way
        const int first = acceptOne();
        if (first >= 0) ::close(first);
        const int fd = acceptOne();
        if (fd < 0) return;
        Frame f;
        std::string why;
        greeted = AnswerHello(fd);
        // Holds the link until the client lets it go.
        while (!done && RecvFrame(fd, f, 4096, 100, -1, why) != kRecvClosed) {
        }
        ::close(fd);
    });
    int handle = 0;
    {
        zrtest::SignalStorm storm;
        handle = Host().Connect(u"127.0.0.1");
    }
    EXPECT_GT(handle, 0) << "the connect ended at a signal";
    done = true;  // the stand-in closes the link: the disconnect finds it gone
    service.join();
    // Read after the join: the client may hold its answer before the
    // stand-in's send has returned.
    EXPECT_TRUE(greeted.load());
    if (handle > 0) Host().Disconnect(handle);
    ::close(filler);
    ::close(listener);
}

// A probe of a target that takes the connection and never answers the hello
// ends at its bound while signals keep interrupting its wait: the bound is
// not started afresh after each signal.
TEST(VireoEnum, ASilentTargetsProbeEndsAtItsBoundThroughSignals) {
    TempDir dir;
    sockaddr_in a{};
    const int listener = LoopbackListener(8, a);  // connections complete; nobody answers
    ASSERT_GE(listener, 0);
    UseClientSettings(dir.path, ntohs(a.sin_port), {"127.0.0.1"});
    std::future<int> probe;
    bool ended = false;
    {
        zrtest::SignalStorm storm;
        probe = std::async(std::launch::async, [] {
            int targets[4] = {};
            return Host().EmumTarget(targets, 4);
        });
        ended = probe.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    }
    EXPECT_TRUE(ended) << "the probe's 200 ms bound did not end under signals";
    EXPECT_EQ(0, probe.get());  // ends once the signals stop, at the latest
    ::close(listener);
}

// A service that ends the link part-way through a deployment's piece (its
// closing notice, then its socket shut down and closed, as at a refusal or
// its end) ends the deployment with 0. The client is a process of its own
// with SIGPIPE at its default action: the piece's remaining bytes meet a
// closed link, and the application that loaded the host library must live
// on. The service is played by the test.
TEST(VireoDeploy, AServiceThatEndsTheLinkDuringAPieceEndsTheDeploymentNotTheProcess) {
    using namespace vireo;
    if (std::getenv("ZR_TEST_VIREO_DEPLOY_CHILD")) {
        ::signal(SIGPIPE, SIG_DFL);
        const int h = Host().Connect(u"127.0.0.1");
        ASSERT_GT(h, 0);
        EXPECT_EQ(0, Host().DePloyFile(h, W(std::getenv("ZR_TEST_VIREO_DEPLOY_SOURCE")).c_str(), u"w/big.bin"));
        Host().Disconnect(h);
        return;
    }
    TempDir dir;
    const std::string source = dir.path + "/big.bin";
    {
        std::ofstream out(source, std::ios::binary);
    }
    ASSERT_EQ(0, ::truncate(source.c_str(), 3 * static_cast<off_t>(kMaxDeployPiece)));
    sockaddr_in a{};
    const int listener = LoopbackListener(8, a);
    ASSERT_GE(listener, 0);
    UseClientSettings(dir.path, ntohs(a.sin_port));
    std::atomic<bool> cut{false};
    std::thread service([&] {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 30000) != 1) return;
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        Frame f;
        std::string why;
        AnswerHello(fd);
        if (RecvFrame(fd, f, 65536, 10000, -1, why) == kRecvOk && f.type == kDeployBegin) {
            std::string one;
            PutU32(one, 1);
            SendFrame(fd, kResult, one);
            // Takes the first megabyte of the piece, then ends the link.
            char block[65536];
            size_t got = 0;
            while (got < (1u << 20)) {
                const ssize_t n = ::recv(fd, block, sizeof block, 0);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                got += static_cast<size_t>(n);
            }
            SendFrame(fd, kClosing, std::string("the service stops"));
            ::shutdown(fd, SHUT_RDWR);
            cut = got >= (1u << 20);
        }
        ::close(fd);
    });
    const pid_t child =
        zrtest::SpawnSelf("VireoDeploy.AServiceThatEndsTheLinkDuringAPieceEndsTheDeploymentNotTheProcess",
                          {"ZR_TEST_VIREO_DEPLOY_CHILD=1", "ZR_TEST_VIREO_DEPLOY_SOURCE=" + source});
    ASSERT_GT(child, 0);
    const int code = zrtest::WaitChild(child, 60000);
    service.join();
    ::close(listener);
    EXPECT_TRUE(cut.load()) << "the stand-in did not reach the piece";
    EXPECT_NE(128 + SIGPIPE, code) << "SIGPIPE ended the client process";
    EXPECT_EQ(0, code);
}

// The library carries what it uses of ZR_BaseKit hidden: its entries resolve,
// a class-library function it calls does not, neither in it nor in anything
// it brings along.
TEST(VireoHostLibrary, ExportsOnlyItsEntries) {
    void* lib = ::dlopen(VIREO_HOST_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    for (const char* entry : {"VireoHost_Init", "VireoHost_Connect", "VireoHost_Transmit", "VireoHost_LoadLibrary64"})
        EXPECT_NE(::dlsym(lib, entry), nullptr) << entry;
    EXPECT_EQ(::dlsym(lib, "_Z13TraceLog2FilePKciPKDs"), nullptr);  // TraceLog2File(const char*, int, const WCHAR*)
    ::dlclose(lib);
}
