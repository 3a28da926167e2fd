// Peers that hold DeployAgent's links without using them: each link must
// bring a request within the agent's time, so silent ones cannot keep every
// client out.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "standins/deployagent/deployagent_testhelper.h"
#include "testsupport/childprocess.h"
#include "testsupport/netns.h"
#include "testsupport/tricklerelay.h"

namespace {

using namespace deploytest;
namespace fs = std::filesystem;

// A TCP peer that connects and sends only what it is told.
struct SilentPeer {
    explicit SilentPeer(int port) : fd(zrtest::ConnectLoopback(port)), connected(fd >= 0) {}
    ~SilentPeer() {
        if (fd >= 0) ::close(fd);
    }
    // True once the agent closed the link (end of stream or reset).
    bool Closed() const {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return false;
        char byte;
        return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
    }
    int fd;
    bool connected;
};

// Request 18 on a new link: 1 when the agent served it.
int Served(const AgentProc& agent) {
    RawClient c;
    if (c.ConnectTargetIP(u"127.0.0.1", static_cast<unsigned>(agent.port), 0, 0) != 1) return 0;
    int code = -1;
    std::string reply;
    const int served = c.Request(18, nullptr, 0, code, reply) == 1 && code == 18;
    c.CloseConnect();
    return served;
}

TEST(DeployAgentSilentLinks, SilentLinksAreClosedWithTheirReasonAndTheNextClientIsServed) {
    TempDir dir;
    AgentProc agent(dir.path, "127.0.0.1", {}, 64LL * 1024 * 1024, 0, 0, "\"RequestTimeoutMs\": 1000");
    ASSERT_TRUE(agent.Start());
    // Sixty-four links, the agent's bound; one of them stops in the middle
    // of a request's header.
    std::vector<std::unique_ptr<SilentPeer>> silent;
    for (int i = 0; i < 64; ++i) {
        silent.push_back(std::make_unique<SilentPeer>(agent.port));
        ASSERT_TRUE(silent.back()->connected);
    }
    ASSERT_EQ(6, ::send(silent[0]->fd, "\x40\0\0\0\x12\0", 6, MSG_NOSIGNAL));
    for (auto& p : silent) EXPECT_TRUE(zrtest::WaitUntil([&] { return p->Closed(); }, 15000, 10));
    EXPECT_TRUE(agent.WaitLog("closing a link: no request within 1000 ms of the accept"));
    // The closed links' own threads end them right after: then the next
    // client is served.
    EXPECT_TRUE(zrtest::WaitUntil([&] { return Served(agent) == 1; }, 10000, 10));
    EXPECT_EQ(0, agent.Terminate());
}

TEST(DeployAgentSilentLinks, TheClockRunsFromTheLastReplyAndStopsWhileARequestIsServed) {
    TempDir dir;
    // A stand-in packer that takes longer than the request time.
    const std::string packer = dir.path + "/slow7z";
    WriteFile(packer, "#!/bin/sh\nsleep 2\necho packed slowly\n");
    fs::permissions(packer, fs::perms(0755));
    AgentProc agent(dir.path, "127.0.0.1", {}, 64LL * 1024 * 1024, 0, 0,
                    "\"RequestTimeoutMs\": 1000, \"SevenZip\": \"" + packer + "\"");
    ASSERT_TRUE(agent.Start());
    fs::create_directories(agent.root + "/logs");
    RawClient c;
    ASSERT_EQ(1, c.ConnectTargetIP(u"127.0.0.1", static_cast<unsigned>(agent.port), 0, 0));
    int code = -1;
    std::string reply;
    ASSERT_EQ(1, c.RequestText(13, "logs", code, reply));
    EXPECT_EQ(13, code);
    EXPECT_EQ("packed slowly\n", RawClient::Text(reply));
    // Requests that follow in time keep the link.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(1, c.Request(18, nullptr, 0, code, reply)) << i;
        EXPECT_EQ(18, code);
    }
    // Silent after its reply, the link is closed.
    EXPECT_TRUE(agent.WaitLog("closing a link: no request within 1000 ms of the last reply"));
    EXPECT_TRUE(zrtest::WaitUntil([&] { return c.BeConnect() == 0; }, 10000, 10));
    c.CloseConnect();
    EXPECT_EQ(0, agent.Terminate());
}

// At most 64 links are served at once: a client that comes while 64 others
// hold theirs is closed unserved, and the next one is served once one of
// them has gone. The request time (30 s) keeps the 64 links meanwhile.
TEST(DeployAgentSilentLinks, SixtyFourLinksAreServedAtOnceAndNoMore) {
    TempDir dir;
    AgentProc agent(dir.path, "127.0.0.1");
    ASSERT_TRUE(agent.Start());
    std::vector<std::unique_ptr<SilentPeer>> held;
    for (int i = 0; i < 64; ++i) {
        held.push_back(std::make_unique<SilentPeer>(agent.port));
        ASSERT_TRUE(held.back()->connected);
    }
    EXPECT_EQ(0, Served(agent));
    held.pop_back();
    EXPECT_TRUE(zrtest::WaitUntil([&] { return Served(agent) == 1; }, 10000, 10));
    for (const auto& p : held) EXPECT_FALSE(p->Closed());
    EXPECT_EQ(0, agent.Terminate());
}

// The request time bounds how long a request takes to begin and every pause
// in its arrival, not its whole arrival: an upload over a slow link takes as
// long as it takes. One whose bytes stop for the request time in the middle
// still loses its link.
TEST(DeployAgentSilentLinks, ARequestThatKeepsArrivingIsServedHoweverLongItTakes) {
    TempDir dir;
    AgentProc agent(dir.path, "127.0.0.1", {}, 64LL * 1024 * 1024, 0, 0, "\"RequestTimeoutMs\": 1000");
    ASSERT_TRUE(agent.Start());
    // 8 KiB/s in pieces of 512 bytes: the 24 KiB upload takes three times
    // the request time.
    zrtest::TrickleRelay relay(agent.port, {0, 8192, 512});
    ASSERT_GT(relay.Port(), 0);
    std::string bytes(24 * 1024, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + i / 509);
    RawClient c;
    ASSERT_EQ(1, c.ConnectTargetIP(u"127.0.0.1", static_cast<unsigned>(relay.Port()), 0, 0));
    int code = -1;
    std::string reply;
    ASSERT_EQ(1, c.RequestText(1, "slow.bin", code, reply));
    ASSERT_EQ(1, code);
    ASSERT_EQ(1, c.Request(2, bytes.data(), static_cast<int>(bytes.size()), code, reply)) << agent.Log();
    EXPECT_EQ(1, code);
    EXPECT_EQ(bytes, ReadFile(agent.root + "/slow.bin"));
    // The next upload stops part-way (the link to the agent frozen).
    const long long before = relay.Passed(0);
    unsigned int queueId = 0;
    const std::string other(bytes.size(), 'x');
    ASSERT_EQ(1, c.SendStartPairPackMsg(queueId, 2, other.data(), static_cast<int>(other.size())));
    ASSERT_TRUE(zrtest::WaitUntil([&] { return relay.Passed(0) > before + 4096; }, 20000, 10));
    relay.Freeze();
    EXPECT_TRUE(agent.WaitLog("closing a link: nothing received for 1000 ms in the middle of a frame")) << agent.Log();
    c.CloseConnect();
    EXPECT_EQ(bytes, ReadFile(agent.root + "/slow.bin"));
    EXPECT_EQ(0, agent.Terminate());
}

// The second process of the test below: asks for a file many times over
// without reading an answer, then stops. Continued, it sees its link lost.
TEST(DeployAgentStalledReader, AsksThenStops) {
    const char* port = std::getenv("ZR_DEPLOY_AGENT_PORT");
    if (port == nullptr) GTEST_SKIP() << "run by DeployAgentSilentLinks.APeerThatAsksAndTakesNothingLosesItsLink";
    RawClient c;
    ASSERT_EQ(1, c.ConnectTargetIP(u"127.0.0.1", static_cast<unsigned>(std::atoi(port)), 0, 0));
    int code = -1;
    std::string reply;
    ASSERT_EQ(1, c.RequestText(1, "big.bin", code, reply));
    ASSERT_EQ(1, code);
    unsigned int queueId = 0;
    const char* count = std::getenv("ZR_DEPLOY_AGENT_ASKS");
    const int asks = count != nullptr ? std::atoi(count) : 100;
    for (int i = 0; i < asks; ++i) ASSERT_EQ(1, c.SendStartPairPackMsg(queueId, 10, nullptr, 0)) << i;
    // The asks are only queued here: they must have left before the stop,
    // which stops the link's send thread too. Otherwise the agent sees a
    // peer that asked once and went silent, not one that asks and takes
    // nothing.
    ASSERT_TRUE(zrtest::WaitUntil([&] { return c.GetTcpSendFifoLen() == 0; }, 20000)) << "the asks never left";
    ::raise(SIGSTOP);
    int length = 0;
    EXPECT_EQ(0, c.WaitForRetPackMsg(queueId, code, length)) << "every answer came: the link was kept";
    c.CloseConnect();
}

TEST(DeployAgentSilentLinks, APeerThatAsksAndTakesNothingLosesItsLink) {
    TempDir dir;
    AgentProc agent(dir.path, "127.0.0.1", {}, 64LL * 1024 * 1024, 0, 0, "\"RequestTimeoutMs\": 1000");
    ASSERT_TRUE(agent.Start());
    WriteFile(agent.root + "/big.bin", std::string(1u << 20, 'b'));
    const pid_t child = zrtest::SpawnSelf("DeployAgentStalledReader.AsksThenStops",
                                          {"ZR_DEPLOY_AGENT_PORT=" + std::to_string(agent.port)});
    ASSERT_GT(child, 0);
    EXPECT_TRUE(agent.WaitLog("request 10 (0 bytes)"));
    // The answers wait for a peer that takes nothing, and the requests it
    // queued behind them wait to be served: the link goes, as a silent one
    // does, and its place with it.
    EXPECT_TRUE(agent.WaitLog("closing a link: nothing sent for 1000 ms: the peer takes nothing")) << agent.Log();
    ::kill(child, SIGCONT);
    EXPECT_EQ(0, zrtest::WaitChild(child, 30000));
    EXPECT_EQ(1, Served(agent));
    EXPECT_EQ(0, agent.Terminate());
}

// The peak resident size of a process in kB (VmHWM); -1 when unknown.
long long PeakKb(pid_t pid) {
    const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("VmHWM:");
    return at == std::string::npos ? -1 : std::atoll(status.c_str() + at + 6);
}

TEST(DeployAgentSilentLinks, AnswersAPeerHasNotTakenHoldOneFileNotOnePerRequest) {
    TempDir dir;
    AgentProc agent(dir.path, "127.0.0.1", {}, 64LL * 1024 * 1024, 0, 0, "\"RequestTimeoutMs\": 2000");
    ASSERT_TRUE(agent.Start());
    constexpr long long kFileKb = 16 * 1024;
    WriteFile(agent.root + "/big.bin", std::string(kFileKb * 1024, 'b'));
    ASSERT_EQ(1, Served(agent));
    const long long before = PeakKb(agent.pid);
    ASSERT_GT(before, 0);
    // Sixteen asks for the 16 MiB file, none of the answers taken.
    const pid_t child = zrtest::SpawnSelf("DeployAgentStalledReader.AsksThenStops",
                                          {"ZR_DEPLOY_AGENT_PORT=" + std::to_string(agent.port), "ZR_DEPLOY_AGENT_ASKS=16"});
    ASSERT_GT(child, 0);
    EXPECT_TRUE(agent.WaitLog("closing a link: nothing sent for 2000 ms: the peer takes nothing")) << agent.Log();
    ::kill(child, SIGCONT);
    EXPECT_EQ(0, zrtest::WaitChild(child, 30000));
    // The answers waiting for the peer held a few copies of the file (the
    // frame on its way, the next one and the link's staging), not sixteen.
    const long long grownKb = PeakKb(agent.pid) - before;
    EXPECT_LT(grownKb, 6 * kFileKb) << "peak resident size grew by " << grownKb << " kB";
    EXPECT_EQ(0, agent.Terminate());
}

}  // namespace
