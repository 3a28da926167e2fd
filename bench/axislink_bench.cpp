// AxisLink's instruction and request paths on loopback, each beside the raw
// grouped link doing the same work in the same run:
// - SGO builder -> message 55 to a counting server (instructions/s) against
//   the link sending the same 40-byte payload as message 55;
// - GetControlerTimeTick round trip (median and p99 in counters) against the
//   link's bare request/reply.
// The serving end runs in this process on its own link threads (the link's
// receive, send and dispatch threads are the same as in a separate process).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "axislink/client/core/vovozivuzodoverclient_tcp.h"
#include "basekit/net/net_testhelper.h"
#include "basekit/net/tcpwaitrettranslate.h"

namespace {

using Clock = std::chrono::steady_clock;

// Answers the handshake, the capability, the error query and the time tick;
// counts one-way messages.
class SinkLink : public CTcpWaitRetTranslate_HugePackSend {
public:
    ~SinkLink() override { ReleaseSubClass_CTcpWaitRetTranslate_HugePackSend(); }
    std::atomic<long> normals{0};

protected:
    void OnConnect() override {}
    void OnCloseConnect() override {}
    void OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(int, void*, int) override { normals.fetch_add(1); }
    void OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(unsigned int id, int msg, void*, int) override {
        unsigned char reply[44] = {};
        int len = 0;
        if (msg == 0) {
            const int32_t accepted = 1, kind = 2, threads = 32;
            const long long version = 2022010501;
            std::memcpy(reply, &accepted, 4);
            std::memcpy(reply + 8, &version, 8);
            std::memcpy(reply + 16, &kind, 4);
            std::memcpy(reply + 20, &threads, 4);
            len = 24;
        } else if (msg == 29) {
            const int32_t v[11] = {1, 64, 32, 16, 32, 32, 8096, 80960, 255, 500, 32};
            std::memcpy(reply, v, 44);
            len = 44;
        } else if (msg == 33) {
            const long long tick = normals.load();
            std::memcpy(reply, &tick, 8);
            len = 8;
        }
        SendRetPairPackMsg(id, msg + 1, reply, len);
    }
};

struct Loopback {
    nettest::Listener listener;
    SinkLink server;
    void Accept() { nettest::BindAcceptedSocket(server, listener.Accept(5000)); }
};

struct RawClient : public CTcpWaitRetTranslate_HugePackSend {
    ~RawClient() override { ReleaseSubClass_CTcpWaitRetTranslate_HugePackSend(); }
    void OnConnect() override {}
    void OnCloseConnect() override {}
    void OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(int, void*, int) override {}
    void OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(unsigned int, int, void*, int) override {}
};

// Connects the client to the loopback server through the handshake.
bool Connect(Loopback& loop, CVovoziVuzodoverClient_Tcp& client) {
    client.SetServerBasePortForTest(loop.listener.Port());
    auto connected =
        std::async(std::launch::async, [&] { return client.ConnectControlServer(u"127.0.0.1", 0, nullptr); });
    loop.Accept();
    return connected.get() == 1;
}

void WaitForCount(SinkLink& server, long n) {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (server.normals.load() < n && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

void SetLatencyCounters(benchmark::State& state, std::vector<double>& us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

void BM_SgoBuilderToMessage55(benchmark::State& state) {
    Loopback loop;
    CVovoziVuzodoverClient_Tcp client;
    if (!Connect(loop, client)) {
        state.SkipWithError("no connection");
        return;
    }
    long sent = 0;
    for (auto _ : state) {
        client.SGO(0, 1, 0.5 * static_cast<double>(sent));
        ++sent;
    }
    long long tick = 0;
    client.GetControlerTimeTick(tick);  // flushes the group
    WaitForCount(loop.server, sent);
    state.SetItemsProcessed(sent);
}
BENCHMARK(BM_SgoBuilderToMessage55)->UseRealTime();

void BM_RawGroupedLinkMessage55(benchmark::State& state) {
    Loopback loop;
    RawClient client;
    client.SetMaxHugePackSize(1048576);
    if (!client.ConnectTargetIP(u"127.0.0.1", static_cast<unsigned>(loop.listener.Port()), 2, 2)) {
        state.SkipWithError("no connection");
        return;
    }
    loop.Accept();
    unsigned char payload[40] = {};  // {thread, n, opcode, length, 16-byte block}: an SGO record
    long sent = 0;
    auto last = Clock::now();
    for (auto _ : state) {
        client.SendNormalPackMsg(55, payload, 40);
        // The client flushes once per millisecond tick; the same here.
        const auto now = Clock::now();
        if (now - last >= std::chrono::milliseconds(1)) {
            client.SendAllHugePack();
            last = now;
        }
        ++sent;
    }
    client.SendAllHugePack();
    WaitForCount(loop.server, sent);
    state.SetItemsProcessed(sent);
}
BENCHMARK(BM_RawGroupedLinkMessage55)->UseRealTime();

void BM_TimeTickRoundTrip(benchmark::State& state) {
    Loopback loop;
    CVovoziVuzodoverClient_Tcp client;
    if (!Connect(loop, client)) {
        state.SkipWithError("no connection");
        return;
    }
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        long long tick = 0;
        benchmark::DoNotOptimize(client.GetControlerTimeTick(tick));
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    SetLatencyCounters(state, us);
}
BENCHMARK(BM_TimeTickRoundTrip)->UseRealTime();

void BM_BareRequestReply(benchmark::State& state) {
    Loopback loop;
    RawClient client;
    if (!client.ConnectTargetIP(u"127.0.0.1", static_cast<unsigned>(loop.listener.Port()), 2, 2)) {
        state.SkipWithError("no connection");
        return;
    }
    loop.Accept();
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        unsigned id = 0;
        int msg = 0, len = 0;
        client.SendStartPairPackMsg(id, 33, nullptr, 0);
        client.WaitForRetPackMsg(id, msg, len);
        client.ReleasePackMsgData(id);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    SetLatencyCounters(state, us);
}
BENCHMARK(BM_BareRequestReply)->UseRealTime();

}  // namespace
