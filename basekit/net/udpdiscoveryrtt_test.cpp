#include "basekit/net/udpdiscoveryrtt.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "basekit/net/net_testhelper.h"
#include "basekit/net/udp_testhelper.h"
#include "basekit/threads/performancetime.h"
#include "platform/win/msgbox.h"
#include "testsupport/signalstorm.h"

namespace {

using nettest::WaitFor;
using udptest::Addr;
using udptest::RawSocket;

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Binds at once and appends a 5-byte information block.
class Rtt : public CGetConnectivityFromUDPBroadCastwithTimeEstimate {
public:
    ~Rtt() { ReleaseSubClass_CGetConnectivityFromUDPBroadCastwithTimeEstimate(); }
    // Sets the mode and binds at once; the address monitor is not started,
    // so nothing rebinds under the test.
    void Bind(unsigned short port, const WCHAR* target, int mode) {
        SetModeForTest(mode);
        Init_Internal(port, target);
    }
    bool Lists(const char* master, const char* remote, int aliveOnly, double* rtt = nullptr, CBuffer* info = nullptr) {
        CMyArray<unsigned int> remotes;
        CMyArray<double> times;
        CMyArray<CBuffer> infos;
        if (!GetAllRemoteMachineIPFromMasterMachineIP(Addr(master), remotes, times, infos, aliveOnly)) return false;
        for (int i = 0; i < remotes.GetSize(); ++i) {
            if (remotes[i] != Addr(remote)) continue;
            if (rtt) *rtt = times[i];
            if (info) *info = infos[i];
            return true;
        }
        return false;
    }

protected:
    void GetAppendingInfo(CBuffer& info) override { info.SetBuffer("ABCDE", 5); }
};

// An asker as host 127.0.0.2 that asks 127.0.0.3, and a raw socket there on
// the agreed port that plays the responder.
struct AskerAndRawResponder {
    const int port = udptest::FreeUdpPort();
    udptest::HostList hosts{{"127.0.0.2"}, 8};
    Rtt asker;
    RawSocket peer{"127.0.0.3", port};
    unsigned short askerPort = 0;  // where the asker takes its answers
    AskerAndRawResponder() {
        asker.Bind(static_cast<unsigned short>(port), u"127.0.0.3", 1);
        askerPort = asker.GetLocalIpListenPort(Addr("127.0.0.2"));
    }
};

template <class T>
T At(const std::vector<unsigned char>& bytes, size_t offset) {
    T v;
    std::memcpy(&v, bytes.data() + offset, sizeof(T));
    return v;
}

}  // namespace

// Child mode: a responder acting as host 127.0.0.3 until it is killed; it
// creates the marker file once it has recorded the asker's echo.
TEST(UdpRttChild, Responder) {
    const char* port = std::getenv("ZR_UDPRTT_PORT");
    const char* marker = std::getenv("ZR_UDPRTT_MARKER");
    if (!port || !marker) GTEST_SKIP() << "runs only as the child of UdpRtt.AskerAndResponderOverLoopback";
    udptest::HostList hosts({"127.0.0.3"}, 8);
    Rtt responder;
    responder.Bind(static_cast<unsigned short>(std::atoi(port)), u"127.0.0.2", 0);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(1, responder.StartBroadcastThread(100, 500));
    double rtt = -1;
    // A round trip measured here cannot have taken longer than this process has run.
    if (WaitFor([&] { return responder.Lists("127.0.0.3", "127.0.0.2", 1, &rtt); }, 20000) && rtt >= 0 &&
        rtt <= MillisecondsSince(started))
        ::close(::creat(marker, 0600));
    ::sleep(30);
}

TEST(UdpRtt, AskerAndResponderOverLoopback) {
    const int port = udptest::FreeUdpPort();
    const std::string marker = ::testing::TempDir() + "zr_udprtt_" + std::to_string(::getpid());
    udptest::HostList hosts({"127.0.0.2"}, 8);
    Rtt asker;
    asker.Bind(static_cast<unsigned short>(port), u"127.0.0.3", 1);
    const pid_t child = nettest::SpawnSelf(
        "UdpRttChild.Responder", {"ZR_UDPRTT_PORT=" + std::to_string(port), "ZR_UDPRTT_MARKER=" + marker});
    ASSERT_GT(child, 0);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(1, asker.StartBroadcastThread(100, 500));

    double rtt = -1;
    CBuffer info;
    const bool alive = WaitFor([&] { return asker.Lists("127.0.0.2", "127.0.0.3", 1, &rtt, &info); }, 10000);
    const double waited = MillisecondsSince(started);
    const bool echoed = WaitFor([&] { return std::filesystem::exists(marker); }, 10000);
    bool leftAlive = false, stayedInFull = false;
    if (alive) {
        ::kill(child, SIGSTOP);
        leftAlive = WaitFor([&] { return !asker.Lists("127.0.0.2", "127.0.0.3", 1); }, 10000);
        stayedInFull = asker.Lists("127.0.0.2", "127.0.0.3", 0);
    }
    nettest::KillChild(child);
    std::filesystem::remove(marker);
    asker.StopBoardcastThread(1);

    ASSERT_TRUE(alive);
    EXPECT_GE(rtt, 0.0);
    EXPECT_LE(rtt, waited);  // a round trip lies inside the time the asker has run
    ASSERT_EQ(5, info.GetLogicalBufferSize());
    EXPECT_EQ(0, std::memcmp(info.GetBuffer(), "ABCDE", 5));
    EXPECT_TRUE(echoed) << "the responder did not record the echo";
    EXPECT_TRUE(leftAlive);
    EXPECT_TRUE(stayedInFull);
}

TEST(UdpRtt, PacketLayoutsByteForByte) {
    const int port = udptest::FreeUdpPort();
    udptest::HostList hosts({"127.0.0.2"}, 8);
    EXPECT_EQ(0, Rtt().StartBroadcastThread(0, 100));

    // A responder on 127.0.0.2 answers a raw question from 127.0.0.3.
    {
        Rtt responder;
        responder.Bind(static_cast<unsigned short>(port), u"127.0.0.3", 0);
        RawSocket raw("127.0.0.3", 0);
        unsigned char question[32] = {};
        std::memcpy(question, &kUdpRttQuestionMagic, 8);
        const uint16_t replyPort = raw.Port();
        std::memcpy(question + 8, &replyPort, 2);
        const uint64_t counter = 0x0102030405060708ull;
        const double sent = 1234.5;
        std::memcpy(question + 16, &counter, 8);
        std::memcpy(question + 24, &sent, 8);
        raw.SendTo("127.0.0.2", port, question, 31);  // not exactly 32 bytes: ignored
        raw.SendTo("127.0.0.2", port, question, 32);
        const std::vector<unsigned char> answer = raw.Recv(5000);
        ASSERT_EQ(53u, answer.size());
        EXPECT_EQ(kUdpRttAnswerMagic, At<uint64_t>(answer, 0));
        EXPECT_EQ(Addr("127.0.0.3"), At<uint32_t>(answer, 8));
        EXPECT_EQ(0u, At<uint32_t>(answer, 12));
        EXPECT_EQ(counter, At<uint64_t>(answer, 16));
        EXPECT_EQ(sent, At<double>(answer, 24));
        EXPECT_EQ(counter, At<uint64_t>(answer, 32));
        EXPECT_GT(At<double>(answer, 40), 0.0);
        EXPECT_EQ(0, std::memcmp(answer.data() + 48, "ABCDE", 5));
        EXPECT_TRUE(raw.Recv(100).empty());  // the 31-byte question got nothing
        EXPECT_EQ(Addr("127.0.0.3"), responder.GetPreBroadCastMasterMachineIP());
    }

    // An asker on 127.0.0.2 sends 32-byte questions and echoes answers.
    Rtt asker;
    asker.Bind(static_cast<unsigned short>(port), u"127.0.0.3", 1);
    RawSocket peer("127.0.0.3", port);
    const uint64_t before = CGetConnectivityFromUDPBroadCastwithTimeEstimate::GetPackCounter();
    asker.SendBroadCastToGetConnectivity();
    EXPECT_EQ(before + 1, CGetConnectivityFromUDPBroadCastwithTimeEstimate::GetPackCounter());
    for (int n = 0; n < 2; ++n) {  // from 127.0.0.2 and from the loopback sender
        sockaddr_in from{};
        const std::vector<unsigned char> q = peer.Recv(5000, &from);
        ASSERT_EQ(32u, q.size());
        EXPECT_EQ(kUdpRttQuestionMagic, At<uint64_t>(q, 0));
        EXPECT_EQ(asker.GetLocalIpListenPort(from.sin_addr.s_addr), At<uint16_t>(q, 8));
        EXPECT_EQ(0u, At<uint16_t>(q, 10) | At<uint32_t>(q, 12));
        EXPECT_EQ(before, At<uint64_t>(q, 16));
    }

    const unsigned short askerPort = asker.GetLocalIpListenPort(Addr("127.0.0.2"));
    ASSERT_NE(0, askerPort);
    unsigned char answer[50] = {};
    std::memcpy(answer, &kUdpRttAnswerMagic, 8);
    const unsigned int master = Addr("127.0.0.2");
    std::memcpy(answer + 8, &master, 4);
    const double unset = 9223372036854775808.0;  // stored as it stands
    std::memcpy(answer + 24, &unset, 8);
    const uint64_t counter = 77;
    const double responderTime = 99.25;
    std::memcpy(answer + 32, &counter, 8);
    std::memcpy(answer + 40, &responderTime, 8);
    answer[48] = 'x';
    answer[49] = 'y';
    // Ignored: under 48 bytes, a wrong named address, the other discovery's magic.
    peer.SendTo("127.0.0.2", askerPort, answer, 47);
    unsigned char other[50];
    std::memcpy(other, answer, 50);
    const unsigned int elsewhere = Addr("127.0.0.9");
    std::memcpy(other + 8, &elsewhere, 4);
    peer.SendTo("127.0.0.2", askerPort, other, 50);
    std::memcpy(other, answer, 50);
    std::memcpy(other, &kUdpAnswerMagic, 8);
    peer.SendTo("127.0.0.2", askerPort, other, 50);
    peer.SendTo("127.0.0.2", askerPort, answer, 50);

    const std::vector<unsigned char> echo = peer.Recv(5000);
    ASSERT_EQ(53u, echo.size());
    EXPECT_EQ(kUdpRttAnswerMagic, At<uint64_t>(echo, 0));
    EXPECT_EQ(Addr("127.0.0.3"), At<uint32_t>(echo, 8));
    EXPECT_EQ(counter, At<uint64_t>(echo, 16));
    EXPECT_EQ(responderTime, At<double>(echo, 24));
    for (int i = 32; i < 48; ++i) EXPECT_EQ(0, echo[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(0, std::memcmp(echo.data() + 48, "ABCDE", 5));
    EXPECT_TRUE(peer.Recv(100).empty());  // only the valid answer was echoed

    double rtt = 0;
    CBuffer info;
    ASSERT_TRUE(asker.Lists("127.0.0.2", "127.0.0.3", 1, &rtt, &info));
    EXPECT_EQ(unset, rtt);
    ASSERT_EQ(2, info.GetLogicalBufferSize());
    EXPECT_EQ('x', info.GetBuffer()[0]);
    EXPECT_FALSE(asker.Lists("127.0.0.9", "127.0.0.3", 0));
    CMyArray<unsigned int> masters;
    CMyArray<double> times;
    ASSERT_EQ(1, asker.GetAllMasterMachineIPFromRemoteMachineIP(Addr("127.0.0.3"), masters, times, 0));
    ASSERT_EQ(1, masters.GetSize());
    EXPECT_EQ(Addr("127.0.0.2"), masters[0]);
    EXPECT_EQ(0, asker.GetAllMasterMachineIPFromRemoteMachineIP(Addr("127.0.0.8"), masters, times, 0));
    EXPECT_EQ(0, masters.GetSize());
}

TEST(UdpRtt, AnotherSubnetOnTheSameLinkIsReachedThroughTheLimitedBroadcast) {
    udptest::NamespaceLinks net;
    const std::string why = net.Build();
    if (!why.empty()) GTEST_SKIP() << why;
    const unsigned short port = 55667;
    std::unique_ptr<Rtt> asker, responder;
    net.e.Run([&] {
        responder = std::make_unique<Rtt>();
        responder->Bind(port, u"255.255.255.255", 0);
    });
    net.a.Run([&] {
        asker = std::make_unique<Rtt>();
        asker->Bind(port, u"255.255.255.255", 1);
        asker->SendBroadCastToGetConnectivity();
    });
    // 10.205.0.2 lies outside 10.204.0.1/24 and the other way round: the
    // answer and the echo both travel to 255.255.255.255.
    EXPECT_TRUE(WaitFor([&] { return asker->Lists("10.204.0.1", "10.205.0.2", 0); }, 5000));
    EXPECT_TRUE(WaitFor([&] { return responder->Lists("10.205.0.2", "10.204.0.1", 0); }, 5000));
    net.a.Run([&] { asker.reset(); });
    net.e.Run([&] { responder.reset(); });
}

// A question that names port 0 for its answer (an asker whose address had
// no receive socket, or a forged one) gets no answer: nothing can receive
// there, and the failed send must not put up a box per question.
TEST(UdpRtt, AQuestionWithoutAReplyPortIsNotAnswered) {
    const int port = udptest::FreeUdpPort();
    udptest::HostList hosts({"127.0.0.2"}, 8);
    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
    {
        Rtt responder;
        responder.Bind(static_cast<unsigned short>(port), u"127.0.0.3", 0);
        RawSocket raw("127.0.0.3", 0);
        unsigned char question[32] = {};
        std::memcpy(question, &kUdpRttQuestionMagic, 8);
        raw.SendTo("127.0.0.2", port, question, 32);
        // Handled: the questioner is recorded.
        EXPECT_TRUE(WaitFor([&] { return responder.GetPreBroadCastMasterMachineIP() == Addr("127.0.0.3"); }, 5000));
        // The next question, with a port, is answered: the first was handled before it.
        const uint16_t replyPort = raw.Port();
        std::memcpy(question + 8, &replyPort, 2);
        raw.SendTo("127.0.0.2", port, question, 32);
        EXPECT_EQ(53u, raw.Recv(5000).size());
    }
    EXPECT_EQ(0u, TakeCapturedMessageBoxes().size());
    SetMessageBoxCapture(false);
}

// The answer time-out counts passes of the broadcast thread, each about 10 ms:
// signals that cut the thread's pause short must not make the time-out end
// early and drop a peer heard a moment ago.
TEST(UdpRtt, SignalsDoNotShortenTheAnswerTimeOut) {
    AskerAndRawResponder net;
    Rtt& asker = net.asker;
    RawSocket& peer = net.peer;
    const unsigned short askerPort = net.askerPort;
    ASSERT_NE(0, askerPort);
    unsigned char answer[48] = {};
    std::memcpy(answer, &kUdpRttAnswerMagic, 8);
    const unsigned int master = Addr("127.0.0.2");
    std::memcpy(answer + 8, &master, 4);
    peer.SendTo("127.0.0.2", askerPort, answer, sizeof(answer));
    ASSERT_FALSE(peer.Recv(5000).empty());  // echoed: the answer is recorded
    const auto heard = std::chrono::steady_clock::now();
    constexpr int kTimeOutMs = 10000;
    bool alive = false;
    double since = 0;
    {
        zrtest::SignalStorm storm;
        // No question within the test: only the time-out runs.
        ASSERT_EQ(1, asker.StartBroadcastThread(1000000, kTimeOutMs));
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        alive = asker.Lists("127.0.0.2", "127.0.0.3", 1);
        since = MillisecondsSince(heard);
        asker.StopBoardcastThread(1);
    }
    if (since < kTimeOutMs) EXPECT_TRUE(alive) << "dropped " << since << " ms after its answer";
    // The pair itself stays listed.
    EXPECT_TRUE(asker.Lists("127.0.0.2", "127.0.0.3", 0));
}

// Answers that arrive out of order: a pair shows the information of the
// answer its responder sent last, not of the one that happened to come last.
// A responder whose clock began again (a restart) is taken at its word once
// it answers a question that left after the newest answer had arrived.
TEST(UdpRtt, ALateAnswerLeavesTheNewerInformationInPlace) {
    AskerAndRawResponder net;
    Rtt& asker = net.asker;
    const unsigned short askerPort = net.askerPort;
    ASSERT_NE(0, askerPort);
    CPerformanceTimeValue clock;
    // One answer to a question the asker sent at asked, sent by the responder
    // at answered on its own clock; true once the asker echoed it (handled).
    const auto answer = [&](double asked, double answered, const char* info) {
        unsigned char bytes[52] = {};
        std::memcpy(bytes, &kUdpRttAnswerMagic, 8);
        const unsigned int master = Addr("127.0.0.2");
        std::memcpy(bytes + 8, &master, 4);
        std::memcpy(bytes + 24, &asked, 8);
        std::memcpy(bytes + 40, &answered, 8);
        std::memcpy(bytes + 48, info, 4);
        net.peer.SendTo("127.0.0.2", askerPort, bytes, sizeof bytes);
        return !net.peer.Recv(5000).empty();
    };
    // The information shown for the pair, by own address and by the other's.
    const auto shown = [&] {
        CBuffer info;
        if (!asker.Lists("127.0.0.2", "127.0.0.3", 0, nullptr, &info)) return std::string("not listed");
        CMyArray<unsigned int> masters;
        CMyArray<double> times;
        CMyArray<CBuffer> infos;
        if (asker.GetAllMasterMachineIPFromRemoteMachineIP(Addr("127.0.0.3"), masters, times, infos, 0) != 1 ||
            infos.GetSize() != 1 || infos[0].GetLogicalBufferSize() != info.GetLogicalBufferSize() ||
            std::memcmp(infos[0].GetBuffer(), info.GetBuffer(), static_cast<size_t>(info.GetLogicalBufferSize())) != 0)
            return std::string("the two tables differ");
        return std::string(reinterpret_cast<const char*>(info.GetBuffer()),
                           static_cast<size_t>(info.GetLogicalBufferSize()));
    };
    const double first = clock.GetCurPerformanceTimeMsDouble() - 200, second = first + 100;
    ASSERT_TRUE(answer(second, 2000, "new1"));
    ASSERT_TRUE(answer(first, 1000, "old0"));  // the earlier question's answer, late
    EXPECT_EQ("new1", shown());
    // Restarted: its clock reads less, but the question left after the newest arrived.
    const double third = clock.GetCurPerformanceTimeMsDouble();
    ASSERT_TRUE(answer(third, 10, "rst2"));
    EXPECT_EQ("rst2", shown());
    ASSERT_TRUE(answer(third, 5, "rst1"));  // sent before rst2, arrived after it
    EXPECT_EQ("rst2", shown());
    ASSERT_TRUE(answer(third, 20, "rst3"));
    EXPECT_EQ("rst3", shown());
}
