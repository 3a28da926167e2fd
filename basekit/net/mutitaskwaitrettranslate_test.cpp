#include "basekit/net/mutitaskwaitrettranslate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "basekit/net/net_testhelper.h"
#include "basekit/net/tcpwaitrettranslate.h"
#include "basekit/system/tracewait.h"
#include "basekit/threads/basebindfiber.h"

namespace {

using Clock = std::chrono::steady_clock;

using nettest::WaitFor;

// The client: a plain link that records replies' arrival.
class Client : public CTcpWaitRetTranslate {
public:
    ~Client() { ReleaseSubClass_CTcpWaitRetTranslate(); }

protected:
    void OnConnect() override {}
    void OnCloseConnect() override {}
    void OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(int, void*, int) override {}
    void OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(unsigned int queueId, int msg, void*, int) override {
        SendRetPairPackMsg(queueId, msg + 1, nullptr, 0);
    }
};

// The server end: every handler records (kind, msg, data, worker) and
// sleeps on its fiber for the time the message asks.
class Worker : public CTcpMutiTaskWaitRetTranslate {
public:
    ~Worker() { ReleaseSubClass_CTcpMutiTaskWaitRetTranslate(); }
    struct Seen {
        char kind;  // 'n' normal, 'r' request
        int msg;
        std::string data;
        int worker;
    };
    std::mutex lock;
    std::vector<Seen> seen;
    std::atomic<int> running{0};
    std::atomic<int> mostRunning{0};
    std::atomic<int> handlerMs{0};
    // Requests with msg >= holdFrom (when they start) wait (on their fiber) until release is set.
    std::atomic<int> holdFrom{1 << 30};
    std::atomic<bool> release{false};

    void BindFd(int fd) {
        nettest::BindAcceptedSocket(*this, fd);
    }

protected:
    void OnConnect() override {}
    void OnCloseConnect() override {}
    void Record(char kind, int msg, void* data, int len) {
        const bool hold = kind == 'r' && msg >= holdFrom.load();  // decided when the handler starts
        const int now = running.fetch_add(1) + 1;
        int most = mostRunning.load();
        while (now > most && !mostRunning.compare_exchange_weak(most, now)) {
        }
        const int worker = static_cast<int>(reinterpret_cast<intptr_t>(CBaseBindFiber::GetUserFiberData()));
        {
            std::lock_guard<std::mutex> guard(lock);
            seen.push_back({kind, msg, std::string(static_cast<char*>(data), static_cast<size_t>(len)), worker});
        }
        if (handlerMs.load()) CQueueTask_MutiTask_Fiber_My_Sleep(handlerMs.load());
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (hold && !release.load() && Clock::now() < end)
            CQueueTask_MutiTask_Fiber_My_Sleep(1);
        running.fetch_sub(1);
    }
    void OnRecvFromMasterStanderPackMsg_MutiTask(int msg, void* data, int len) override { Record('n', msg, data, len); }
    void OnRecvFromMasterSpecialPackMsg_MutiTask(unsigned int queueId, int msg, void* data, int len) override {
        Record('r', msg, data, len);
        SendRetPairPackMsg(queueId, msg + 1, data, len);
    }
};

struct Link {
    nettest::Listener listener;
    Worker server;
    Client client;
    Link() {
        std::thread accept([&] { server.BindFd(listener.Accept(3000)); });
        EXPECT_EQ(1, client.ConnectTargetIP(u"127.0.0.1", static_cast<unsigned>(listener.Port()), 0, 0));
        accept.join();
    }
};

TEST(MutiTaskWaitRetTranslate, SlowRequestsSpreadOverAtMostTwentyWorkers) {
    Link link;
    link.server.holdFrom = 0;  // every request waits for the release
    const int requests = 25;
    std::vector<unsigned int> ids(requests);
    for (int i = 0; i < requests; ++i) ASSERT_EQ(1, link.client.SendStartPairPackMsg(ids[i], i, "q", 1));
    // Twenty workers run a request each; the other five wait on worker 0.
    ASSERT_TRUE(WaitFor([&] { return link.server.running.load() == 20; }, 10000)) << link.server.running.load();
    My_Sleep(50);
    EXPECT_EQ(20, link.server.running.load());
    EXPECT_EQ(CMutiTaskWaitRetTranslate::kMaxWorkers, link.server.GetTaskCount());
    link.server.release = true;
    for (int i = 0; i < requests; ++i) {
        int msg = 0, len = 0;
        ASSERT_EQ(1, link.client.WaitForRetPackMsg(ids[i], msg, len)) << i;
        EXPECT_EQ(i + 1, msg);
        link.client.ReleasePackMsgData(ids[i]);
    }
    EXPECT_EQ(CMutiTaskWaitRetTranslate::kMaxWorkers, link.server.GetTaskCount());
    EXPECT_EQ(20, link.server.mostRunning.load());
    // The first request and the five beyond twenty busy workers ran on worker 0.
    std::lock_guard<std::mutex> guard(link.server.lock);
    ASSERT_EQ(25u, link.server.seen.size());
    int onZero = 0;
    for (const auto& s : link.server.seen) onZero += s.worker == 0;
    EXPECT_EQ(6, onZero);
}

TEST(MutiTaskWaitRetTranslate, NormalMessagesInOrderOnWorkerZeroAndTheFlagPlacesRequests) {
    Link link;
    link.server.handlerMs = 40;
    const char* texts[] = {"", "a", "bb", "ccc"};
    for (int i = 0; i < 4; ++i) ASSERT_EQ(1, link.client.SendNormalPackMsg(10 + i, texts[i], static_cast<int>(std::strlen(texts[i]))));
    // No request in progress: this one waits behind the normal messages on worker 0.
    unsigned int first = 0;
    ASSERT_EQ(1, link.client.SendStartPairPackMsg(first, 50, "r", 1));
    int msg = 0, len = 0;
    ASSERT_EQ(1, link.client.WaitForRetPackMsg(first, msg, len));
    link.client.ReleasePackMsgData(first);
    {
        std::lock_guard<std::mutex> guard(link.server.lock);
        ASSERT_EQ(5u, link.server.seen.size());
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ('n', link.server.seen[i].kind);
            EXPECT_EQ(10 + i, link.server.seen[i].msg);
            EXPECT_EQ(texts[i], link.server.seen[i].data);
            EXPECT_EQ(0, link.server.seen[i].worker);
        }
        EXPECT_EQ('r', link.server.seen[4].kind);
        EXPECT_EQ(0, link.server.seen[4].worker);
        link.server.seen.clear();
    }
    EXPECT_EQ(1, link.server.GetTaskCount());
    // The reply cleared the flag: the next request goes to worker 0 and sets
    // it; one behind it finds worker 0 busy and gets a new worker.
    link.server.handlerMs = 0;
    link.server.holdFrom = 60;
    unsigned int a = 0, b = 0;
    ASSERT_EQ(1, link.client.SendStartPairPackMsg(a, 60, nullptr, 0));
    ASSERT_TRUE(WaitFor([&] { return link.server.running.load() == 1; }, 5000));
    link.server.holdFrom = 1 << 30;
    ASSERT_EQ(1, link.client.SendStartPairPackMsg(b, 70, nullptr, 0));
    ASSERT_EQ(1, link.client.WaitForRetPackMsg(b, msg, len));
    link.server.release = true;
    ASSERT_EQ(1, link.client.WaitForRetPackMsg(a, msg, len));
    link.client.ReleasePackMsgData(a);
    link.client.ReleasePackMsgData(b);
    std::lock_guard<std::mutex> guard(link.server.lock);
    ASSERT_EQ(2u, link.server.seen.size());
    for (const auto& s : link.server.seen) EXPECT_EQ(s.msg == 60 ? 0 : 1, s.worker) << s.msg;
    EXPECT_EQ(2, link.server.GetTaskCount());
}

}  // namespace
