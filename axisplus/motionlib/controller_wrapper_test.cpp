// The controller wrapper against PulseHost on the simulated machine (a fresh
// copy per test on a free port), and its outline sampling on the object's
// own outline slots.
#include "axisplus/motionlib/controller_wrapper.h"

#include <gtest/gtest.h>

#include <climits>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "basekit/net/ping.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "testsupport/childprocess.h"
#include "testsupport/netns.h"
#include "testsupport/pulsehostprocess.h"
#include "testsupport/tracelogsince.h"
#include "testsupport/tricklerelay.h"

namespace {

std::string Utf8(const CMyStringW& s) { return CString(s.GetBuffer()).ToUtf8(); }

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A loopback port nobody listens on (bound, read, released).
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    ::close(fd);
    return ntohs(a.sin_port);
}

// A loopback port that refuses connections (bound, not listening) until
// Open; from then on it passes each connection it accepts through to the
// target port, both ways, until either end closes.
class LateListener {
public:
    explicit LateListener(int target) : m_nTarget(target) {
        m_nListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = Loopback(0);
        socklen_t len = sizeof a;
        if (m_nListen >= 0 && ::bind(m_nListen, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::getsockname(m_nListen, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            m_nPort = ntohs(a.sin_port);
    }
    ~LateListener() {
        m_bStop = true;
        if (m_accepter.joinable()) m_accepter.join();
        for (std::thread& t : m_passers) t.join();
        if (m_nListen >= 0) ::close(m_nListen);
    }
    LateListener(const LateListener&) = delete;
    LateListener& operator=(const LateListener&) = delete;

    int Port() const { return m_nPort; }
    bool Open() {
        if (::listen(m_nListen, 8) != 0) return false;
        m_accepter = std::thread([this] { Accept(); });
        return true;
    }

private:
    static sockaddr_in Loopback(int port) { return zrtest::relaydetail::Loopback(port); }
    void Accept() {
        while (!m_bStop) {
            pollfd p{m_nListen, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            const int in = ::accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (in < 0) continue;
            const int out = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in target = Loopback(m_nTarget);
            if (out < 0 || ::connect(out, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
                ::close(in);
                if (out >= 0) ::close(out);
                continue;
            }
            m_passers.emplace_back([this, in, out] { Pass(in, out); });
        }
    }
    static bool SendAll(int fd, const char* data, ssize_t n) {
        while (n > 0) {
            const ssize_t sent = ::send(fd, data, static_cast<size_t>(n), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) continue;
            if (sent <= 0) return false;
            data += sent;
            n -= sent;
        }
        return true;
    }
    void Pass(int a, int b) {
        std::vector<char> buffer(65536);
        bool open = true;
        while (open && !m_bStop) {
            pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
            if (::poll(fds, 2, 20) <= 0) continue;
            for (int i = 0; i < 2 && open; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
                if (n < 0 && errno == EINTR) continue;
                open = n > 0 && SendAll(fds[1 - i].fd, buffer.data(), n);
            }
        }
        ::close(a);
        ::close(b);
    }

    const int m_nTarget;
    int m_nListen = -1;
    int m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::thread m_accepter;
    std::vector<std::thread> m_passers;  // the accepter's own until it is joined
};

// Whether the thread is still busy (instructions left or running).
bool Busy(DEZUvavevUzavurodu& c, int thread) {
    int n = 0, finished = 0;
    EXPECT_EQ(c.GetThreadInsBufferRemainCount(thread, n, finished), 1);
    return !(finished && n == 0);
}

}  // namespace

// A PulseHost of the test's own and a wrapper connected to it.
class WrapperOnPulseHost : public ::testing::Test {
protected:
    void SetUp() override {
        host = std::make_unique<zrtest::PulseHostProcess>();
        ASSERT_GT(host->port, 0) << "pulsehost did not start";
        wrapper.SetServerBasePortForTest(host->port);
        CMyStringW err;
        ASSERT_EQ(wrapper.Connect(u"127.0.0.1", 0, 0, &err), 1) << Utf8(err);
    }
    void TearDown() override {
        if (HasFailure() && host) std::fprintf(stderr, "pulsehost log:\n%s\n", host->Log().c_str());
    }
    std::unique_ptr<zrtest::PulseHostProcess> host;
    CControllerWrapper wrapper;
};

TEST(ControllerWrapper, ConnectRebuildsTheServerObject) {
    zrtest::PulseHostProcess host;
    ASSERT_GT(host.port, 0);
    {
        // An earlier session leaves a program waiting on thread 0.
        DEZUvavevUzavurodu earlier;
        earlier.SetServerBasePortForTest(host.port);
        WCHAR* text = nullptr;
        ASSERT_EQ(earlier.ConnectControlServer(const_cast<WCHAR*>(u"127.0.0.1"), 0, &text), 1);
        earlier.TILLTIME(0, 10000000);
        ASSERT_TRUE(zrtest::WaitUntil([&] { return Busy(earlier, 0); }, 10000));
    }
    CControllerWrapper wrapper;
    EXPECT_EQ(Utf8(wrapper.GetServerAddress()), "");
    wrapper.SetServerBasePortForTest(host.port);
    CMyStringW err;
    ASSERT_EQ(wrapper.Connect(u"127.0.0.1", 0, 0, &err), 1) << Utf8(err);
    EXPECT_EQ(wrapper.GetFailFlag(), 0);
    EXPECT_EQ(Utf8(wrapper.GetServerAddress()), "127.0.0.1");
    EXPECT_EQ(wrapper.GetControllerKind(), 0);
    EXPECT_EQ(Utf8(err), "");
    EXPECT_FALSE(Busy(wrapper, 0));  // the rebuilt server has no program left
}

TEST(ControllerWrapper, ConnectRetriesUntilTheServerListens) {
    // The server runs before the connect begins, so its own start-up time
    // cannot outlast the attempts; the wrapper's port refuses connections
    // until, a second in (after the first attempt), it starts to listen and
    // passes them through to the server.
    zrtest::PulseHostProcess host;
    ASSERT_GT(host.port, 0) << "pulsehost did not start";
    LateListener late(host.port);
    ASSERT_GT(late.Port(), 0);
    bool opened = false;
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        opened = late.Open();
    });
    CControllerWrapper wrapper;
    wrapper.SetServerBasePortForTest(late.Port());
    CMyStringW err;
    const int connected = wrapper.Connect(u"127.0.0.1", 0, 0, &err);
    opener.join();
    ASSERT_TRUE(opened) << "the wrapper's port did not listen";
    EXPECT_EQ(connected, 1) << Utf8(err);
    EXPECT_EQ(wrapper.GetFailFlag(), 0);
}

TEST(ControllerWrapper, NothingListeningFailsAfterFourAttempts) {
    CControllerWrapper wrapper;
    wrapper.SetServerBasePortForTest(FreePort());
    CMyStringW err(u"earlier\r\n");
    EXPECT_EQ(wrapper.Connect(u"127.0.0.1", 0, 0, &err), 0);
    EXPECT_EQ(wrapper.GetFailFlag(), 1);
    const std::string text = Utf8(err);
    // The client's own text, once, after what the caller had.
    EXPECT_EQ(text.rfind("earlier\r\nConnectControlServer 无法连接目标IP: 127.0.0.1 ", 0), 0u) << text;
    EXPECT_EQ(Count(text, "\r\n"), 2u) << text;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_EQ(Utf8(wrapper.GetServerAddress()), "");
    EXPECT_EQ(wrapper.CloseServer(), 0);  // never connected
}

TEST(ControllerWrapper, AFailedPingEndsTheConnectWithItsText) {
    std::string whyNot;
    const bool ran = zrtest::RunInNewNetNamespace(
        [&] {
            // 10.203.0.0/24 lies behind a veth link whose other end holds no
            // address: nobody answers for 10.203.0.7.
            ASSERT_TRUE(zrtest::RunInThisNamespace("ip link add zrw0 type veth peer name zrw1 && "
                                                   "ip address add 10.203.0.1/24 dev zrw0 && "
                                                   "ip link set zrw0 up && ip link set zrw1 up"));
            if (CPing::PermittedSocketKinds() == 0) GTEST_SKIP() << "no ICMP socket here";
            CControllerWrapper wrapper;
            wrapper.SetServerBasePortForTest(FreePort());
            CMyStringW err;
            EXPECT_EQ(wrapper.Connect(u"10.203.0.7", 0, 0, &err), 0);
            EXPECT_EQ(wrapper.GetFailFlag(), 1);
            // Only the ping's line: no connect was tried.
            EXPECT_EQ(Utf8(err),
                      "Ping 无法连接目标IP：10.203.0.7 的服务端，请确认目标IP正确、网络连接正常 和 控制器服务端正在运行\r\n");
        },
        whyNot);
    if (!ran) GTEST_SKIP() << whyNot;
}

TEST(ControllerWrapper, WithoutAnyIcmpSocketThePingIsSkipped) {
    std::string whyNot;
    bool dropped = false;
    const bool ran = zrtest::RunInNewNetNamespace(
        [&] {
            zrtest::PulseHostProcess host;
            ASSERT_GT(host.port, 0);
            // This thread alone gives up CAP_NET_RAW; the new namespace keeps
            // the range "1 0": no ICMP socket of either kind.
            if (!zrtest::DropNetRawOnThisThread()) return;
            dropped = true;
            ASSERT_EQ(CPing::PermittedSocketKinds(), 0);
            const zrtest::TraceLogSince before(TraceLogPath());
            for (int i = 0; i < 2; ++i) {
                CControllerWrapper wrapper;
                wrapper.SetServerBasePortForTest(host.port);
                CMyStringW err;
                EXPECT_EQ(wrapper.Connect(u"127.0.0.1", 0, 0, &err), 1) << Utf8(err);
            }
            // One line per process: none when the test ran in it before.
            static bool tracedBefore = false;
            EXPECT_EQ(before.Count("the ping before a connect is skipped"), tracedBefore ? 0u : 1u);
            tracedBefore = true;
        },
        whyNot);
    if (!ran) GTEST_SKIP() << whyNot;
    if (!dropped) GTEST_SKIP() << "could not drop CAP_NET_RAW";
}

TEST(ControllerWrapper, FindsNoNodeHostAndRaisesNothing) {
    CControllerWrapper wrapper;
    wrapper.StartArmServer();  // not built on this platform
    EXPECT_EQ(wrapper.GetFailFlag(), 0);
}

namespace {

// The id of a live process running the program at path (0: none).
int ProcessOf(const std::string& path) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink(entry.path() / "exe", ec);
        if (!ec && exe.string() == path) return std::stoi(name);
    }
    return 0;
}

}  // namespace

// An application in a temporary folder beside a copy of pulsehost (set to a
// free port through its settings file) starts it through the wrapper, or not.
TEST(ControllerWrapper, StartPcServerStartsThePulseHostBesideTheApplication) {
    for (int start : {0, 1}) {
        SCOPED_TRACE(start);
        char tmpl[] = "/tmp/wrapper_start_XXXXXX";
        const std::string folder = mkdtemp(tmpl);
        std::filesystem::copy_file(PULSEHOST_BIN, folder + "/pulsehost");
        std::filesystem::copy_file(ZR_WRAPPER_STARTER, folder + "/app");
        std::filesystem::create_directory(folder + "/run");
        std::ofstream(folder + "/pulsehost.conf") << "listen_port = 0\nfile_transfer_port = 0\nrealtime = off\n";
        const std::string command = "cd '" + folder + "' && XDG_RUNTIME_DIR='" + folder + "/run' ZR_REGISTRY_DIR='" +
                                    folder + "/registry' ./app " + std::to_string(start) + " > out.txt 2> err.txt";
        ASSERT_EQ(std::system(command.c_str()), 0);
        // The start has happened by the time the application ended.
        const int pid = ProcessOf(folder + "/pulsehost");
        if (start == 0) {
            EXPECT_EQ(pid, 0);
            std::filesystem::remove_all(folder);
            continue;
        }
        ASSERT_GT(pid, 0) << "no pulsehost started";
        // pulsehost writes its port to the standard output it inherited.
        int port = 0;
        EXPECT_TRUE(zrtest::WaitUntil(
            [&] {
                std::ifstream in(folder + "/out.txt");
                std::string word, where;
                if (in >> word >> where && word == "listening") port = std::stoi(where.substr(where.rfind(':') + 1));
                return port > 0;
            },
            20000));
        if (port > 0) {
            CControllerWrapper wrapper;
            wrapper.SetServerBasePortForTest(port);
            CMyStringW err;
            EXPECT_EQ(wrapper.Connect(u"127.0.0.1", 0, 0, &err), 1) << Utf8(err);
            EXPECT_EQ(wrapper.CloseServer(), 1);
            EXPECT_TRUE(zrtest::WaitUntil([&] { return ProcessOf(folder + "/pulsehost") == 0; }, 20000));
        }
        if (ProcessOf(folder + "/pulsehost") == pid) ::kill(pid, SIGKILL);
        std::filesystem::remove_all(folder);
    }
}

TEST_F(WrapperOnPulseHost, CloseServerEndsThePulseHost) {
    EXPECT_EQ(wrapper.CloseServer(), 1);
    EXPECT_GE(host->Wait(20000), 0) << "pulsehost still runs";
}

TEST_F(WrapperOnPulseHost, AFailedStepStaysUntilTheNextConnect) {
    int remaining = -1;
    EXPECT_TRUE(wrapper.GetThreadRemain(0, remaining));
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(wrapper.CheckStep(1), 0);
    EXPECT_EQ(wrapper.CheckStep(0), 1);
    EXPECT_EQ(wrapper.CheckStep(1), 1);  // sticky
    EXPECT_THROW(wrapper.CheckStep(2), CMy_Assert_Exception);
    EXPECT_FALSE(wrapper.GetThreadRemain(0, remaining));
    CMyStringW err;
    EXPECT_EQ(wrapper.WaitThreadFinish(0, &err), 0);
    EXPECT_EQ(Utf8(err), "调用 GetThreadInsCount 失败！\r\n");
    EXPECT_EQ(wrapper.WaitThreadFinishTimeout(0, -1), 0);

    // The rebuild drops the link; the next Connect starts clean.
    wrapper.ReBuildSystem();
    ASSERT_EQ(wrapper.Connect(u"127.0.0.1", 0, 0, &err), 1) << Utf8(err);
    EXPECT_EQ(wrapper.GetFailFlag(), 0);
    EXPECT_TRUE(wrapper.GetThreadRemain(0, remaining));

    // A running thread with an empty buffer still counts one.
    wrapper.TILLTIME(0, 10000000);
    ASSERT_TRUE(zrtest::WaitUntil(
        [&] {
            int n = 0, finished = 1;
            return wrapper.GetThreadInsBufferRemainCount(0, n, finished) == 1 && n == 0 && !finished;
        },
        10000));
    EXPECT_TRUE(wrapper.GetThreadRemain(0, remaining));
    EXPECT_EQ(remaining, 1);
}

TEST_F(WrapperOnPulseHost, WaitThreadFinishWaitsForTheThread) {
    wrapper.TILLTIME(0, 100);
    CMyStringW err;
    EXPECT_EQ(wrapper.WaitThreadFinish(0, &err), 1) << Utf8(err);
    EXPECT_FALSE(Busy(wrapper, 0));
    EXPECT_EQ(Utf8(err), "");
    EXPECT_EQ(wrapper.GetFailFlag(), 0);
}

TEST_F(WrapperOnPulseHost, WaitingOnAThreadEndsWhenTheControllerDies) {
    // The thread is busy for hours; the controller's process is then killed.
    wrapper.TILLTIME(0, 10000000);
    ASSERT_TRUE(Busy(wrapper, 0));
    ASSERT_TRUE(host->Signal(SIGKILL));
    ASSERT_GE(host->Wait(20000), 0) << "pulsehost still runs";
    auto waits = std::async(std::launch::async, [&] {
        CMyStringW err;
        const int untimed = wrapper.WaitThreadFinish(0, &err);
        const int timed = wrapper.WaitThreadFinishTimeout(0, -1);
        return std::make_tuple(untimed, timed, Utf8(err));
    });
    ASSERT_EQ(waits.wait_for(std::chrono::seconds(120)), std::future_status::ready) << "the wait outlived the link";
    const auto [untimed, timed, text] = waits.get();
    EXPECT_EQ(untimed, 0);
    EXPECT_EQ(timed, 0);
    EXPECT_EQ(text, "调用 GetThreadInsCount 失败！\r\n");
    EXPECT_EQ(wrapper.GetFailFlag(), 1);
}

TEST_F(WrapperOnPulseHost, WaitThreadFinishReturnsTheControllersError) {
    wrapper.TILLTIME(1, 10);
    wrapper.POP_ERROR_MSG(1, const_cast<WCHAR*>(u"刀具断了"), nullptr, 0);
    wrapper.TILLTIME(1, 10000000);  // the thread is still busy when the error is read
    CMyStringW err(u"before\r\n");
    EXPECT_EQ(wrapper.WaitThreadFinish(1, &err), 0);
    EXPECT_EQ(wrapper.GetFailFlag(), 1);
    // POP_ERROR_MSG reports a message of no thread, position or code (-1 each).
    EXPECT_EQ(Utf8(err), "before\r\n线程：-1, 指令位置：-1，错误信息：刀具断了，错误代码：-1\r\n");
}

TEST_F(WrapperOnPulseHost, WaitThreadFinishTimeoutEndsAtItsLimit) {
    wrapper.TILLTIME(0, 1000);
    EXPECT_EQ(wrapper.WaitThreadFinishTimeout(0, 35), -1);
    EXPECT_EQ(wrapper.WaitThreadFinishTimeout(0, 0), -1);  // one poll
    EXPECT_EQ(wrapper.GetFailFlag(), 0);
    EXPECT_EQ(wrapper.WaitThreadFinishTimeout(0, -1), 1);
    EXPECT_FALSE(Busy(wrapper, 0));
    // The longest limits wait too: their poll count does not overflow.
    for (int ms : {INT_MAX, INT_MAX - 5}) {
        wrapper.TILLTIME(0, 1000);
        EXPECT_EQ(wrapper.WaitThreadFinishTimeout(0, ms), 1) << ms;
        EXPECT_FALSE(Busy(wrapper, 0)) << ms;
    }

    wrapper.POP_ERROR_MSG(2, const_cast<WCHAR*>(u"超限"), nullptr, 0);
    wrapper.TILLTIME(2, 10000000);
    EXPECT_EQ(wrapper.WaitThreadFinishTimeout(2, 60000), 0);
    EXPECT_EQ(wrapper.GetFailFlag(), 1);
}

// ---- outline sampling on the object's own slots (the connection sets the axis count) ----

namespace {

void Fit(CControllerWrapper& w, int slot, std::vector<double> points, int dims) {
    w.SetPositionPoints(slot, points.data(), dims, static_cast<int>(points.size()) / dims);
    std::vector<int> flags(static_cast<size_t>(dims), 1);
    w.GetOutLineParameterFromPoints(slot, flags.data(), 0);
}

std::vector<double> V(const CMyArray<double>& a) { return std::vector<double>(a.GetData(), a.GetData() + a.GetSize()); }

CMyArray<double> A(std::initializer_list<double> v) {
    CMyArray<double> a;
    for (double x : v) a.Add(x);
    return a;
}

}  // namespace

TEST_F(WrapperOnPulseHost, SamplingALineGivesNPlusOneSamplesFromZeroToItsTotalTime) {
    CControllerWrapper& w = wrapper;
    Fit(w, 3, {0, 0, 3, 4, 6, 0}, 2);
    ASSERT_EQ(w.BeOutLineParameterAvalidate(3), 1);
    const double total = w.GetOutLineAllLineTime(3);
    ASSERT_GT(total, 0);
    double minPos[2], maxPos[2], minT[2], maxT[2];
    w.GetOutLineMaxMinArea(3, minPos, maxPos, minT, maxT);

    for (int samples : {8, 3}) {
        SCOPED_TRACE(samples);
        const int n = samples <= 5 ? 5 : samples;
        CMyArray<double> times, minimum, maximum;
        CMyArray<CMyArray<double>> positions;
        CControllerWrapper::GetTimePositionData(w, 3, times, positions, minimum, maximum, samples);
        ASSERT_EQ(times.GetSize(), n + 1);
        ASSERT_EQ(positions.GetSize(), 2);
        EXPECT_EQ(times[0], 0);
        EXPECT_EQ(times[n], total);
        for (int k = 0; k <= n; ++k) {
            EXPECT_NEAR(times[k], total * k / n, 1e-12 * total);
            double p[2];
            int dims = 2;
            w.GetPositionFromLineTime(3, times[k], p, dims);
            ASSERT_EQ(dims, 2);
            EXPECT_EQ(positions[0][k], p[0]);
            EXPECT_EQ(positions[1][k], p[1]);
        }
        EXPECT_EQ(V(minimum), (std::vector<double>{minPos[0], minPos[1]}));
        EXPECT_EQ(V(maximum), (std::vector<double>{maxPos[0], maxPos[1]}));
    }
}

TEST_F(WrapperOnPulseHost, SamplingOnePointAndCoincidingPoints) {
    CControllerWrapper& w = wrapper;
    CMyArray<double> times = A({7}), minimum, maximum;
    CMyArray<CMyArray<double>> positions;

    double one[] = {1.5, -2};
    w.SetPositionPoints(4, one, 2, 1);
    CControllerWrapper::GetTimePositionData(w, 4, times, positions, minimum, maximum, 8);
    EXPECT_EQ(V(times), std::vector<double>{0});
    ASSERT_EQ(positions.GetSize(), 2);
    EXPECT_EQ(V(positions[0]), std::vector<double>{1.5});
    EXPECT_EQ(V(positions[1]), std::vector<double>{-2});
    EXPECT_EQ(V(minimum), (std::vector<double>{1.5, -2}));
    EXPECT_EQ(V(maximum), (std::vector<double>{1.5, -2}));

    // A slot without points is the controller object's to report.
    EXPECT_THROW(CControllerWrapper::GetTimePositionData(w, 5, times, positions, minimum, maximum, 8),
                 CMy_Assert_Exception);

    // Two points in one place: a valid outline of total time 0; the samples are all at 0.
    Fit(w, 6, {2, 2, 2, 2}, 2);
    ASSERT_EQ(w.BeOutLineParameterAvalidate(6), 1);
    ASSERT_EQ(w.GetOutLineAllLineTime(6), 0);
    CControllerWrapper::GetTimePositionData(w, 6, times, positions, minimum, maximum, 8);
    EXPECT_EQ(V(times), std::vector<double>(9, 0.0));
    ASSERT_EQ(positions.GetSize(), 2);
    EXPECT_EQ(V(positions[0]), std::vector<double>(9, 2.0));
    EXPECT_EQ(V(positions[1]), std::vector<double>(9, 2.0));
}

TEST_F(WrapperOnPulseHost, SamplingPositionInsideTheTimeRangeOnly) {
    CControllerWrapper& w = wrapper;
    Fit(w, 2, {0, 0, 10, 0}, 2);
    const double total = w.GetOutLineAllLineTime(2);
    double expected[2];
    int dims = 2;
    w.GetPositionFromLineTime(2, total / 2, expected, dims);
    CMyArray<double> position = A({9, 9});
    CControllerWrapper::getPositionData(w, 2, total / 2, position);
    EXPECT_EQ(V(position), (std::vector<double>{expected[0], expected[1]}));
    for (double t : {-1e-9, total * 1.001, std::nan("")}) {
        position = A({9, 9});
        CControllerWrapper::getPositionData(w, 2, t, position);
        EXPECT_EQ(V(position), (std::vector<double>{9, 9})) << t;
    }
    double pts[] = {0, 0, 1, 1};
    w.SetPositionPoints(7, pts, 2, 2);  // points without an outline
    position = A({9, 9});
    CControllerWrapper::getPositionData(w, 7, 0, position);
    EXPECT_EQ(V(position), (std::vector<double>{9, 9}));
}

TEST(ControllerWrapperSampling, FlattenRowsAndColumns) {
    CMyArray<CMyArray<double>> rows;
    rows.Add(A({1, 2, 3}));
    rows.Add(A({4, 5, 6}));
    CMyArray<double> out;
    EXPECT_EQ(CControllerWrapper::FlattenRows(rows, out), 1);
    EXPECT_EQ(V(out), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(CControllerWrapper::FlattenColumns(rows, out), 1);
    EXPECT_EQ(V(out), (std::vector<double>{1, 4, 2, 5, 3, 6}));
    rows[1].Add(7);
    out = A({42});
    EXPECT_EQ(CControllerWrapper::FlattenRows(rows, out), 0);
    EXPECT_EQ(CControllerWrapper::FlattenColumns(rows, out), 0);
    EXPECT_EQ(V(out), std::vector<double>{42});
    CMyArray<CMyArray<double>> none;
    EXPECT_EQ(CControllerWrapper::FlattenRows(none, out), 1);
    EXPECT_TRUE(V(out).empty());
}
