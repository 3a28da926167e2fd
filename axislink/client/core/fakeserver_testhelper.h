// A scripted fake PulseHost for the client's tests: listens on loopback with
// a free port, accepts one client at a time and answers requests from a
// table (request id -> reply id and payload, or silence). It logs every
// one-way message it receives and can push messages to the client.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "basekit/net/net_testhelper.h"
#include "basekit/net/tcpwaitrettranslate.h"

using FakeBytes = std::vector<unsigned char>;

struct FakeReply {
    int nMsg = -1;      // -1: stay silent
    FakeBytes data;
};

// The shape the fake server reports.
struct FakeShape {
    long long nVersion = 2022010501;
    int nKind = 2;
    int nAccepted = 1;
    int nThreads = 32;
    int nPhysicAxes = 16;
    int nLogicalAxes = 32;
    int nThreadRegs = 8096;
};

class CFakePulseHost {
public:
    // Listens on 127.0.0.1:port (0: a free port).
    explicit CFakePulseHost(const FakeShape& shape = FakeShape(), int port = 0);
    ~CFakePulseHost();
    int Port() const { return m_listener.Port(); }
    // Accepts the next client (bounded); false when none came.
    bool AcceptOne(int timeoutMs = 5000);
    // Replaces the answer to request nMsg.
    void Answer(int nMsg, std::function<FakeReply(const FakeBytes&)> answer);
    // The one-way messages received so far: {id, payload}.
    std::vector<std::pair<int, FakeBytes>> Received();
    // Pushes a one-way message to the client.
    int Push(int nMsg, const FakeBytes& data);
    // Drops the link.
    void Drop();
    int BeConnect();

private:
    class Link;
    nettest::Listener m_listener;
    std::unique_ptr<Link> m_link;
    std::mutex m_lock;
    std::map<int, std::function<FakeReply(const FakeBytes&)>> m_answers;
    std::vector<std::pair<int, FakeBytes>> m_received;
};

template <typename T>
void FakeAppend(FakeBytes& b, const T& v) {
    const size_t at = b.size();
    b.resize(at + sizeof(T));
    std::memcpy(b.data() + at, &v, sizeof(T));
}
