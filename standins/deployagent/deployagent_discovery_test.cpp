// DeployAgent's discovery answers, asked with bare UDP sockets. The agent and
// every socket live in a network namespace of the test's own: whatever the
// responder sends, a broadcast included, stays inside it.
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "basekit/net/udp_testhelper.h"
#include "basekit/net/udpdiscoveryrtt.h"
#include "standins/deployagent/deployagent_testhelper.h"
#include "testsupport/childprocess.h"
#include "testsupport/netns.h"

namespace {

using namespace deploytest;
using udptest::Addr;
using udptest::RawSocket;

constexpr double kAskedAt = 1234.5;

std::vector<unsigned char> Question(uint16_t replyPort, uint64_t counter) {
    std::vector<unsigned char> q(32, 0);
    std::memcpy(q.data(), &kUdpRttQuestionMagic, 8);
    std::memcpy(q.data() + 8, &replyPort, 2);
    std::memcpy(q.data() + 16, &counter, 8);
    std::memcpy(q.data() + 24, &kAskedAt, 8);
    return q;
}

template <typename T>
T At(const std::vector<unsigned char>& bytes, size_t offset) {
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

class DeployAgentDiscovery : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ns.Made()) GTEST_SKIP() << "no network namespace: " << ns.WhyNot();
        // An address besides loopback, on a link of the namespace's own.
        ASSERT_TRUE(ns.Shell("ip link add zrd0 type veth peer name zrd1 && ip address add 10.207.0.1/24 dev zrd0 && "
                             "ip address add 10.207.0.2/24 dev zrd1 && ip link set zrd0 up && ip link set zrd1 up"));
        ns.Run([&] { udp = udptest::FreeUdpPort(); });
    }
    // An agent listening on address with the discovery on udp, started in
    // the namespace.
    std::unique_ptr<AgentProc> StartAgent(const std::string& address) {
        auto agent = std::make_unique<AgentProc>(dir.path, address, std::vector<std::string>{}, 64LL * 1024 * 1024, udp);
        bool started = false;
        ns.Run([&] { started = agent->Start(); });
        EXPECT_TRUE(started) << agent->Log();
        return started ? std::move(agent) : nullptr;
    }
    std::unique_ptr<RawSocket> Socket(const char* address) {
        std::unique_ptr<RawSocket> s;
        ns.Run([&] { s = std::make_unique<RawSocket>(address, 0); });
        return s;
    }
    // Asks to:udp from asker until an answer comes (the responder binds a
    // moment after the agent's start), bounded; the answer and its source.
    std::vector<unsigned char> AskUntilAnswered(RawSocket& asker, const char* to, uint64_t counter, sockaddr_in& from) {
        const std::vector<unsigned char> q = Question(asker.Port(), counter);
        for (int i = 0; i < 150; ++i) {
            asker.SendTo(to, udp, q.data(), q.size());
            std::vector<unsigned char> answer = asker.Recv(100, &from);
            if (!answer.empty()) return answer;
        }
        return {};
    }

    // Whether an answer to a question with counter arrives within ms (a
    // bounded wait for an answer that must not come); other answers, late
    // ones to earlier questions, are passed over.
    static bool AnsweredWithin(RawSocket& asker, uint64_t counter, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
            const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count());
            const std::vector<unsigned char> answer = asker.Recv(left + 1);
            if (answer.size() >= 24 && At<uint64_t>(answer, 16) == counter) return true;
        }
        return false;
    }

    // An agent on 127.0.0.3 that has answered an asker on 127.0.0.2 once.
    void StartAnswered() {
        agent = StartAgent("127.0.0.3");
        ASSERT_TRUE(agent);
        asker = Socket("127.0.0.2");
        sockaddr_in from{};
        ASSERT_FALSE(AskUntilAnswered(*asker, "127.0.0.3", 1, from).empty());
    }

    zrtest::NetNamespaceThread ns;
    TempDir dir;
    int udp = 0;
    std::unique_ptr<AgentProc> agent;
    std::unique_ptr<RawSocket> asker;
};

// The answer leaves the listen address for the asker's address and reply
// port, names the asker's address and returns its counter and time; a
// loopback asker in another /24 or /16 is answered directly too (the
// loopback mask is /8), never by a broadcast. An agent listening on every
// address answers on each, the namespace's link address too.
TEST_F(DeployAgentDiscovery, AnswersLeaveTheListenAddressForTheAsker) {
    struct Case {
        const char *listen, *asker, *askTo, *answerFrom;
    } cases[] = {
        {"127.0.0.3", "127.0.0.2", "127.0.0.3", "127.0.0.3"},
        {"127.0.0.3", "127.0.9.2", "127.0.0.3", "127.0.0.3"},
        {"127.0.0.3", "127.1.2.3", "127.0.0.3", "127.0.0.3"},
        // Every address answers when the agent listens on all of them.
        {"0.0.0.0", "127.0.0.2", "127.0.0.1", "127.0.0.1"},
        {"0.0.0.0", "10.207.0.2", "10.207.0.1", "10.207.0.1"},
    };
    uint64_t counter = 0x1122334455667700ull;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.listen) + " asked by " + c.asker);
        agent = StartAgent(c.listen);
        if (!agent) continue;
        asker = Socket(c.asker);
        sockaddr_in from{};
        const std::vector<unsigned char> answer = AskUntilAnswered(*asker, c.askTo, ++counter, from);
        ASSERT_EQ(48u, answer.size()) << agent->Log();
        EXPECT_EQ(Addr(c.answerFrom), from.sin_addr.s_addr);
        EXPECT_EQ(kUdpRttAnswerMagic, At<uint64_t>(answer, 0));
        EXPECT_EQ(Addr(c.asker), At<uint32_t>(answer, 8));
        EXPECT_EQ(0u, At<uint32_t>(answer, 12));
        EXPECT_EQ(counter, At<uint64_t>(answer, 16));
        EXPECT_EQ(kAskedAt, At<double>(answer, 24));
        EXPECT_EQ(counter, At<uint64_t>(answer, 32));
        EXPECT_EQ(0, agent->Terminate());
    }
}

// Only the listen address answers: a question to another loopback address
// of the same port, asked after the listen address has answered, gets none.
TEST_F(DeployAgentDiscovery, NoOtherAddressAnswers) {
    ASSERT_NO_FATAL_FAILURE(StartAnswered());
    const std::vector<unsigned char> q = Question(asker->Port(), 2);
    for (const char* other : {"127.0.0.1", "127.0.0.4"}) asker->SendTo(other, udp, q.data(), q.size());
    EXPECT_FALSE(AnsweredWithin(*asker, 2, 500));
    // Malformed questions are not answered either: one byte short, one
    // byte long, another magic.
    const std::vector<unsigned char> m = Question(asker->Port(), 3);
    std::vector<unsigned char> shortOne(m.begin(), m.end() - 1), longOne(m), otherMagic(m);
    longOne.push_back(0);
    otherMagic[0] ^= 1;
    for (const auto* bad : {&shortOne, &longOne, &otherMagic}) {
        asker->SendTo("127.0.0.3", udp, bad->data(), bad->size());
        EXPECT_FALSE(AnsweredWithin(*asker, 3, 300)) << bad->size();
    }
    EXPECT_EQ(0, agent->Terminate());
}

// SIGTERM while questions keep arriving stops the responder before the
// server and the agent exits 0 after its last trace; nothing answers then.
TEST_F(DeployAgentDiscovery, AStopWhileQuestionsArriveEndsInOrder) {
    ASSERT_NO_FATAL_FAILURE(StartAnswered());
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        const std::vector<unsigned char> q = Question(asker->Port(), 3);
        while (!stop.load()) {
            asker->SendTo("127.0.0.3", udp, q.data(), q.size());
            asker->Recv(0);
        }
    });
    const int code = agent->Terminate();
    stop = true;
    flood.join();
    EXPECT_EQ(0, code);
    const std::string log = agent->Log();
    const size_t stopping = log.find("stopping on signal 15"), stopped = log.find("stopped", stopping + 1);
    EXPECT_NE(std::string::npos, stopping) << log;
    EXPECT_NE(std::string::npos, stopped) << log;
    const std::vector<unsigned char> q = Question(asker->Port(), 4);
    asker->SendTo("127.0.0.3", udp, q.data(), q.size());
    EXPECT_FALSE(AnsweredWithin(*asker, 4, 300));
}

}  // namespace
