// The host library against a service played by the test that answers
// wrongly or goes away: every call ends with its error value (0 or no reply),
// never a hang or a crash, and a link whose answers cannot be trusted any
// more is given up without another request.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "standins/vireo/vireo_testhelper.h"
#include "standins/vireo/vireowire.h"
#include "testsupport/childprocess.h"

namespace {

using namespace vireotest;
using namespace vireo;
namespace fs = std::filesystem;

std::string Head(uint32_t type, uint32_t length) {
    std::string out;
    PutU32(out, length);
    PutU32(out, type);
    return out;
}

std::string FrameOf(uint32_t type, const std::string& payload) {
    return Head(type, static_cast<uint32_t>(payload.size())) + payload;
}

std::string ResultOf(int32_t value) {
    std::string out;
    PutU32(out, static_cast<uint32_t>(value));
    return FrameOf(kResult, out);
}

std::string GoodHello() {
    std::string hello;
    PutU32(hello, kProtocolVersion);
    return FrameOf(kHello, hello + "stand-in");
}

// What a played service sends for one request: raw bytes, and whether it
// then ends its side of the link (a service that dies part-way through).
struct Answer {
    Answer(std::string b = "", bool end = false, std::function<void()> before = {})
        : bytes(std::move(b)), thenEnd(end), first(std::move(before)) {}
    std::string bytes;
    bool thenEnd;
    std::function<void()> first;  // runs before the bytes go
};

// One link of a played service: it answers the client's hello with hello,
// then the client's n-th request with answers[n], then answers a disconnect
// with 1 and nothing else; it records the type of every request and whether
// the client closed the link.
class PlayedService {
public:
    PlayedService(std::string hello, std::vector<Answer> answers)
        : m_hello(std::move(hello)), m_answers(std::move(answers)) {
        sockaddr_in a{};
        m_listener = LoopbackListener(4, a);
        port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~PlayedService() {
        Join();
        if (m_listener >= 0) ::close(m_listener);
    }
    void Join() {
        if (m_thread.joinable()) m_thread.join();
    }

    int port = 0;
    std::vector<uint32_t> requests;  // after the hello
    std::atomic<bool> closedByClient{false};

private:
    void Serve() {
        pollfd p{m_listener, POLLIN, 0};
        if (::poll(&p, 1, 20000) != 1) return;
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        Frame f;
        std::string why;
        if (RecvFrame(fd, f, 4096, 10000, -1, why) == kRecvOk && f.type == kHello) {
            // No hello: the link ends at once.
            if (m_hello.empty()) {
                ::close(fd);
                return;
            }
            ::send(fd, m_hello.data(), m_hello.size(), MSG_NOSIGNAL);
            size_t next = 0;
            for (;;) {
                const RecvResult r = RecvFrame(fd, f, kMaxFramePayload, 15000, -1, why);
                if (r == kRecvClosed) closedByClient = true;
                if (r != kRecvOk) break;
                requests.push_back(f.type);
                Answer answer;
                if (f.type == kDisconnect) {
                    answer = {ResultOf(1), true};
                } else if (next < m_answers.size()) {
                    answer = m_answers[next++];
                }
                if (answer.first) answer.first();
                ::send(fd, answer.bytes.data(), answer.bytes.size(), MSG_NOSIGNAL);
                if (answer.thenEnd) ::shutdown(fd, SHUT_WR);
            }
        }
        ::close(fd);
    }

    int m_listener = -1;
    std::string m_hello;
    std::vector<Answer> m_answers;
    std::thread m_thread;
};

// A hello that is no hello of this protocol ends the connect with 0, as does
// a service that takes the link and says nothing (within the connect's
// bound) or closes it.
TEST(VireoHostWire, AWrongOrMissingHelloEndsTheConnectWithZero) {
    TempDir dir;
    std::string version2;
    PutU32(version2, kProtocolVersion + 1);
    struct Case {
        const char* what;
        std::string hello;
    };
    const std::vector<Case> cases = {
        {"another message type", ResultOf(1)},
        {"another version", FrameOf(kHello, version2 + "stand-in")},
        {"a version cut short", FrameOf(kHello, std::string("\1\0", 2))},
        {"a hello above its bound", Head(kHello, 1u << 20) + std::string(4096, 'h')},
        {"the link closed instead", ""},
    };
    for (const Case& c : cases) {
        PlayedService svc(c.hello, {});
        UseClientSettings(dir.path, svc.port);
        EXPECT_EQ(0, Host().Connect(u"127.0.0.1")) << c.what;
        svc.Join();
        EXPECT_TRUE(svc.requests.empty()) << c.what;
    }
    // Silent, and one whose accept queue stays full (the connection is never
    // made): the connect's 5 s bound ends each.
    sockaddr_in a{};
    const int silent = LoopbackListener(4, a);
    ASSERT_GE(silent, 0);
    UseClientSettings(dir.path, ntohs(a.sin_port));
    EXPECT_EQ(0, Host().Connect(u"127.0.0.1"));
    ::close(silent);
    const int full = LoopbackListener(0, a);  // room for one waiting connection
    ASSERT_GE(full, 0);
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(0, ::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof(a)));
    UseClientSettings(dir.path, ntohs(a.sin_port));
    EXPECT_EQ(0, Host().Connect(u"127.0.0.1"));
    ::close(filler);
    ::close(full);
}

// Each request meets one wrong answer. The call returns its error value;
// an answer of the wrong kind, a frame above the link's bound, a payload
// cut short or a closing notice also ends the link: the client closes it and
// sends nothing more, and the handle's later calls answer 0 at once. So does
// a deployment whose source shrinks while it is sent: its frame cannot be
// completed.
TEST(VireoHostWire, AWrongAnswerEndsTheCallWithItsErrorAndTheLink) {
    TempDir dir;
    const std::string tree = dir.path + "/tree", empty = dir.path + "/empty", source = dir.path + "/source";
    fs::create_directories(empty);
    fs::create_directories(tree);
    std::ofstream(tree + "/file") << "file";
    const auto call = [](int h) { return Call(h, "ping"); };
    const auto check = [](int h) { return std::to_string(Host().CheckConnect(h)); };
    const auto load = [](int h) { return std::to_string(Host().LoadLibrary64(h, u"w/lib.so")); };
    const auto deploy = [](const std::string& from) {
        return [from](int h) { return std::to_string(Host().DePloyFile(h, W(from).c_str(), u"w/x")); };
    };
    const auto shrink = [&] { ::truncate(source.c_str(), 1000); };
    struct Case {
        const char* what;
        std::function<std::string(int)> request;
        std::vector<Answer> answers;  // to the requests of the call
        std::string expected;
        bool linkEnds;
        size_t sent = 1;  // requests the call makes
    };
    const std::vector<Case> cases = {
        {"a result to a call", call, {{ResultOf(1)}}, "<null>", true},
        {"a reply above the link's bound", call, {{Head(kReply, kMaxFramePayload + 1) + "ping"}}, "<null>", true},
        {"a reply cut short by the service's end", call, {{Head(kReply, 100) + "pi", true}}, "<null>", true},
        {"a closing notice", call, {{FrameOf(kClosing, "the service stops")}}, "<null>", true},
        {"keep-alives, then the reply", call,
         {{FrameOf(kKeepAlive, "") + FrameOf(kKeepAlive, "") + FrameOf(kReply, "pong")}}, "pong", false},
        {"no reply", call, {{FrameOf(kNoReply, "")}}, "<null>", false},
        {"an empty reply", call, {{FrameOf(kReply, "")}}, "", false},
        {"a reply to a check", check, {{FrameOf(kReply, "1234")}}, "0", true},
        {"a result cut short", check, {{FrameOf(kResult, std::string("\1\0", 2))}}, "0", true},
        {"a check answered 7", check, {{ResultOf(7)}}, "0", false},
        {"a load answered -2", load, {{ResultOf(-2)}}, "-2", false},
        {"a load answered by a closing notice", load, {{FrameOf(kClosing, "no")}}, "0", true},
        {"an empty folder refused", deploy(empty), {{ResultOf(0)}}, "0", false},
        {"a folder whose file is refused", deploy(tree), {{ResultOf(1)}, {ResultOf(0)}}, "0", false, 2},
        {"a source that shrinks while it is sent", deploy(source), {{ResultOf(1), false, shrink}}, "0", true},
    };
    for (const Case& c : cases) {
        {
            std::ofstream out(source, std::ios::trunc);
        }
        ASSERT_EQ(0, ::truncate(source.c_str(), 3 << 20));
        // The answer after the call's serves the check that follows a link that goes on.
        std::vector<Answer> answers = c.answers;
        answers.push_back({ResultOf(1)});
        PlayedService svc(GoodHello(), answers);
        UseClientSettings(dir.path, svc.port);
        const int h = Host().Connect(u"127.0.0.1");
        ASSERT_GT(h, 0) << c.what;
        EXPECT_EQ(c.expected, c.request(h)) << c.what;
        // A link given up ends at once, not at the disconnect: the service
        // sees its end and can end what it holds for it.
        if (c.linkEnds) {
            EXPECT_TRUE(zrtest::WaitUntil([&] { return svc.closedByClient.load(); }, 10000)) << c.what;
        }
        EXPECT_EQ(c.linkEnds ? 0 : 1, Host().CheckConnect(h)) << c.what;
        EXPECT_EQ(1, Host().Disconnect(h)) << c.what;
        svc.Join();
        EXPECT_TRUE(svc.closedByClient) << c.what;
        // A link that ended carried the call's requests; one that goes on,
        // the check and the disconnect after them.
        EXPECT_EQ(c.linkEnds ? c.sent : c.sent + 2, svc.requests.size()) << c.what;
    }
}

// Arguments that cannot make a request answer their error value and send
// nothing, and the link goes on; handles never opened answer the same.
TEST(VireoHostWire, CallsThatCannotBeSentAnswerTheirErrorAndSendNothing) {
    TempDir dir;
    PlayedService svc(GoodHello(), {{ResultOf(1)}});
    UseClientSettings(dir.path, svc.port);
    const int h = Host().Connect(u"127.0.0.1");
    ASSERT_GT(h, 0);
    const auto allocate = [](int size) { return std::malloc(size > 0 ? static_cast<size_t>(size) : 1); };
    char data[] = "data";
    EXPECT_EQ(nullptr, Host().DirectTransmit(h, nullptr, 4, allocate));
    EXPECT_EQ(nullptr, Host().DirectTransmit(h, data, -1, allocate));
    EXPECT_EQ(nullptr, Host().Transmit(h, data, 4, nullptr));
    EXPECT_EQ(0, Host().LoadLibrary64(h, nullptr));
    EXPECT_EQ(0, Host().LoadLibrary(h, u""));
    EXPECT_EQ(0, Host().DePloyFile(h, nullptr, u"w/x"));
    EXPECT_EQ(0, Host().DePloyFile(h, u"x", u""));
    for (const int never : {0, -1, h + 1000}) {
        EXPECT_EQ(0, Host().CheckConnect(never)) << never;
        EXPECT_EQ(0, Host().LoadLibrary64(never, u"w/lib.so")) << never;
        EXPECT_EQ(0, Host().DePloyFile(never, u"x", u"w/x")) << never;
        EXPECT_EQ(nullptr, Host().DirectTransmit(never, data, 4, allocate)) << never;
        EXPECT_EQ(0, Host().Disconnect(never)) << never;
    }
    EXPECT_EQ(1, Host().CheckConnect(h));
    EXPECT_EQ(1, Host().Disconnect(h));
    svc.Join();
    EXPECT_EQ((std::vector<uint32_t>{kCheck, kDisconnect}), svc.requests);
}

}  // namespace
