// The discovery with round-trip times over a network that loses a fifth of
// the datagrams, doubles every one, swaps the two of each pair and delays
// each by 300 ms on each way: every pair is listed once, and every round
// trip recorded is one of the asker's own questions (never shorter than the
// two delays), on both sides. And over a network that only swaps the
// answers of each pair: the asker shows the information of the answer the
// responder sent last.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "basekit/net/net_testhelper.h"
#include "basekit/net/udp_testhelper.h"
#include "basekit/net/udpdiscoveryrtt.h"
#include "testsupport/lossydatagrams.h"
#include "testsupport/testseed.h"

namespace {

using nettest::WaitFor;
using udptest::Addr;

constexpr int kDelayMs = 300;
// The relay holds each datagram kDelayMs on a clock of whole milliseconds:
// a round trip through it takes at least this long.
constexpr double kLeastRoundTripMs = 2 * kDelayMs - 2;

class Discovery : public CGetConnectivityFromUDPBroadCastwithTimeEstimate {
public:
    // numbered: every answer and echo carries its number (1, 2, ...) as its
    // information block.
    explicit Discovery(bool numbered = false) : m_bNumbered(numbered) {}
    ~Discovery() { ReleaseSubClass_CGetConnectivityFromUDPBroadCastwithTimeEstimate(); }
    void Bind(unsigned short port, const WCHAR* target, int mode) {
        SetModeForTest(mode);
        Init_Internal(port, target);
    }
    // The pairs of own address master: how many, and the round trip of other (-1 when not listed).
    int Pairs(const char* master, const char* other, int aliveOnly, double& rtt) {
        CMyArray<unsigned int> remotes;
        CMyArray<double> times;
        rtt = -1;
        if (!GetAllRemoteMachineIPFromMasterMachineIP(Addr(master), remotes, times, aliveOnly)) return 0;
        for (int i = 0; i < remotes.GetSize(); ++i)
            if (remotes[i] == Addr(other)) rtt = times[i];
        return remotes.GetSize();
    }
    // The number in the information block shown for the pair (0 when none).
    uint64_t Number(const char* master, const char* other) {
        CMyArray<unsigned int> remotes;
        CMyArray<double> times;
        CMyArray<CBuffer> infos;
        if (!GetAllRemoteMachineIPFromMasterMachineIP(Addr(master), remotes, times, infos, 0)) return 0;
        uint64_t n = 0;
        for (int i = 0; i < remotes.GetSize(); ++i)
            if (remotes[i] == Addr(other) && infos[i].GetLogicalBufferSize() == 8) std::memcpy(&n, infos[i].GetBuffer(), 8);
        return n;
    }

protected:
    void GetAppendingInfo(CBuffer& info) override {
        if (!m_bNumbered) return CGetConnectivityFromUDPBroadCastwithTimeEstimate::GetAppendingInfo(info);
        const uint64_t n = ++m_nSent;
        info.SetBuffer(&n, 8);
    }

private:
    const bool m_bNumbered;
    std::atomic<uint64_t> m_nSent{0};
};

void WriteFile(const std::string& path, const std::string& text) {
    const std::string part = path + ".part";
    std::ofstream(part) << text;
    std::filesystem::rename(part, path);
}

// The network between an asker, host 127.0.0.2, that asks 127.0.0.3 on
// askerPort, and a responder on 127.0.0.3:responderPort. The asker's
// questions and echoes reach the relay at the responder's address on the
// asker's port, and go on to the responder from the asker's address; a
// question's reply port is replaced by the relay's, so the answers come back
// through it too, and go on to the asker from the responder's address. Each
// datagram meets the rules on its stream: 0 questions, 1 echoes, 2 answers.
class DiscoveryRelay {
public:
    DiscoveryRelay(unsigned seed, const zrtest::LossyRules& rules, int askerPort, int responderPort)
        : m_fromAsker("127.0.0.3", askerPort),
          m_toResponder("127.0.0.2", 0),
          m_fromResponder("127.0.0.2", 0),
          m_toAsker("127.0.0.3", 0) {
        if (Ready()) m_thread = std::thread([this, seed, rules, responderPort] { Run(seed, rules, responderPort); });
    }
    ~DiscoveryRelay() { Stop(); }
    bool Ready() const { return m_fromAsker.fd >= 0 && m_fromResponder.fd >= 0; }
    void Stop() {
        m_bStop = true;
        if (m_thread.joinable()) m_thread.join();
    }

private:
    void Run(unsigned seed, const zrtest::LossyRules& rules, int responderPort) {
        zrtest::LossyDatagrams net(seed, rules);
        char buf[2048];
        while (!m_bStop) {
            pollfd fds[2] = {{m_fromAsker.fd, POLLIN, 0}, {m_fromResponder.fd, POLLIN, 0}};
            ::poll(fds, 2, 1);
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & POLLIN)) continue;
                sockaddr_in from{};
                socklen_t fromLength = sizeof from;
                const ssize_t n =
                    ::recvfrom(fds[i].fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
                // Only the asker's address 127.0.0.2 is on this network; what
                // its other addresses send is not passed.
                if (n <= 0 || (i == 0 && from.sin_addr.s_addr != Addr("127.0.0.2"))) continue;
                std::string bytes(buf, static_cast<size_t>(n));
                uint64_t magic = 0;
                if (n >= 8) std::memcpy(&magic, buf, 8);
                int stream = 2;  // answers
                if (i == 0) {
                    stream = 1;  // echoes
                    if (magic == kUdpRttQuestionMagic && n == 32) {
                        stream = 0;
                        uint16_t reply;
                        std::memcpy(&reply, buf + 8, 2);
                        m_nAskerReplyPort = reply;
                        const uint16_t ours = m_fromResponder.Port();
                        std::memcpy(&bytes[8], &ours, 2);
                    }
                }
                net.Arrive(stream, bytes);
            }
            for (const auto& d : net.Due()) {
                if (d.stream == 2)
                    m_toAsker.SendTo("127.0.0.2", m_nAskerReplyPort, d.bytes.data(), d.bytes.size());
                else
                    m_toResponder.SendTo("127.0.0.3", responderPort, d.bytes.data(), d.bytes.size());
            }
        }
    }

    udptest::RawSocket m_fromAsker, m_toResponder, m_fromResponder, m_toAsker;
    std::atomic<bool> m_bStop{false};
    int m_nAskerReplyPort = 0;  // the relay thread's own
    std::thread m_thread;
};

// Two free ports, different.
void TwoPorts(int& askerPort, int& responderPort) {
    responderPort = udptest::FreeUdpPort();
    askerPort = udptest::FreeUdpPort();
    while (askerPort == responderPort) askerPort = udptest::FreeUdpPort();
}

}  // namespace

// Child mode: the responder, as host 127.0.0.3. It writes "ok" to the marker
// once it has a round trip from an echo, and the first wrong table it sees
// instead (two entries, or a round trip shorter than the delays).
TEST(UdpLossyChild, Responder) {
    const char* port = std::getenv("ZR_UDPLOSSY_PORT");
    const char* marker = std::getenv("ZR_UDPLOSSY_MARKER");
    if (!port || !marker) GTEST_SKIP() << "runs only as the child of UdpLossy.EveryPairOnceWithItsOwnRoundTrip";
    udptest::HostList hosts({"127.0.0.3"}, 8);
    Discovery responder;
    responder.Bind(static_cast<unsigned short>(std::atoi(port)), u"127.0.0.2", 0);
    if (responder.StartBroadcastThread(100, 500) != 1) ::_exit(3);
    bool told = false;
    for (int look = 0; look < 1500; ++look) {
        double rtt;
        const int n = responder.Pairs("127.0.0.3", "127.0.0.2", 0, rtt);
        if (n > 1 || (n == 1 && rtt < kLeastRoundTripMs)) {
            WriteFile(marker, "pairs " + std::to_string(n) + ", round trip " + std::to_string(rtt));
            break;
        }
        if (n == 1 && !told) {
            WriteFile(marker + std::string(".seen"), "ok");
            told = true;
        }
        ::usleep(20000);
    }
    ::sleep(30);
}

TEST(UdpLossy, EveryPairOnceWithItsOwnRoundTrip) {
    zr_test::TestSeed seed(20270102, 0);
    int askerPort = 0, responderPort = 0;
    TwoPorts(askerPort, responderPort);
    const std::string marker = ::testing::TempDir() + "zr_udplossy_" + std::to_string(::getpid());
    udptest::HostList hosts({"127.0.0.2"}, 8);
    DiscoveryRelay relay(seed.Seed(), {20, 100, true, kDelayMs}, askerPort, responderPort);
    ASSERT_TRUE(relay.Ready());

    const pid_t child = nettest::SpawnSelf("UdpLossyChild.Responder", {"ZR_UDPLOSSY_PORT=" + std::to_string(responderPort),
                                                                       "ZR_UDPLOSSY_MARKER=" + marker});
    ASSERT_GT(child, 0);
    Discovery asker;
    asker.Bind(static_cast<unsigned short>(askerPort), u"127.0.0.3", 1);
    ASSERT_EQ(1, asker.StartBroadcastThread(100, 500));

    // Watched for about 150 question cycles.
    int listed = 0, wrong = 0, aliveLooks = 0;
    std::string firstWrong;
    for (int look = 0; look < 800; ++look) {
        double rtt;
        const int n = asker.Pairs("127.0.0.2", "127.0.0.3", 0, rtt);
        if (n > 1 || (n == 1 && rtt < kLeastRoundTripMs)) {
            if (!wrong++) firstWrong = "pairs " + std::to_string(n) + ", round trip " + std::to_string(rtt);
        }
        if (n == 1) ++listed;
        double alive;
        if (asker.Pairs("127.0.0.2", "127.0.0.3", 1, alive) == 1) ++aliveLooks;
        ::usleep(20000);
    }
    const bool responderSaw = WaitFor([&] { return std::filesystem::exists(marker + ".seen"); }, 10000);
    std::string responderWrong;
    if (std::filesystem::exists(marker)) std::getline(std::ifstream(marker), responderWrong);
    nettest::KillChild(child);
    relay.Stop();
    asker.StopBoardcastThread(1);
    std::filesystem::remove(marker);
    std::filesystem::remove(marker + ".seen");

    EXPECT_GT(listed, 0) << "no answer came through";
    EXPECT_GT(aliveLooks, 0);
    EXPECT_EQ(0, wrong) << firstWrong;
    EXPECT_TRUE(responderSaw) << "no echo came through";
    EXPECT_EQ("", responderWrong);
}

// Child mode: a responder, as host 127.0.0.3, whose answers carry their
// numbers, until it is killed.
TEST(UdpLossyChild, NumberingResponder) {
    const char* port = std::getenv("ZR_UDPLOSSY_PORT");
    if (!port) GTEST_SKIP() << "runs only as the child of UdpLossy.SwappedAnswersShowTheNewerOnesInformation";
    udptest::HostList hosts({"127.0.0.3"}, 8);
    Discovery responder(true);
    responder.Bind(static_cast<unsigned short>(std::atoi(port)), u"127.0.0.2", 0);
    ::sleep(60);
}

// The two answers of each pair leave the network in the other order, so the
// older one (odd number) arrives last: the asker keeps showing the newer
// one's information (even number), the responder's latest state.
TEST(UdpLossy, SwappedAnswersShowTheNewerOnesInformation) {
    int askerPort = 0, responderPort = 0;
    TwoPorts(askerPort, responderPort);
    udptest::HostList hosts({"127.0.0.2"}, 8);
    DiscoveryRelay relay(1, {0, 0, true, 50}, askerPort, responderPort);
    ASSERT_TRUE(relay.Ready());
    const pid_t child =
        nettest::SpawnSelf("UdpLossyChild.NumberingResponder", {"ZR_UDPLOSSY_PORT=" + std::to_string(responderPort)});
    ASSERT_GT(child, 0);
    Discovery asker;
    asker.Bind(static_cast<unsigned short>(askerPort), u"127.0.0.3", 1);
    ASSERT_EQ(1, asker.StartBroadcastThread(100, 500));
    // About 15 pairs of answers.
    int newer = 0, older = 0;
    uint64_t firstOlder = 0;
    for (int look = 0; look < 400; ++look) {
        const uint64_t n = asker.Number("127.0.0.2", "127.0.0.3");
        if (n != 0 && n % 2 == 0) ++newer;
        if (n % 2 == 1 && !older++) firstOlder = n;
        ::usleep(10000);
    }
    nettest::KillChild(child);
    relay.Stop();
    asker.StopBoardcastThread(1);
    EXPECT_GT(newer, 0) << "no answer came through";
    EXPECT_EQ(0, older) << "answer " << firstOlder << " shown after answer " << firstOlder + 1 << " had arrived";
}
