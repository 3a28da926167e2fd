// A scripted fake PulseHost for the client's tests: listens on loopback with
// a free port, accepts one client at a time and answers requests from a
// table (request -> reply id and payload, or silence). Messages are named by
// the protocol's message table; the int forms let a test send ids and
// shapes the protocol does not have. It logs every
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
#include "protocol/messages.h"
#include "protocol/registers.h"
#include "protocol/serverprotocol.h"

using FakeBytes = std::vector<unsigned char>;

struct FakeReply {
    int nMsg = -1;      // -1: stay silent
    FakeBytes data;
};
// The reply the message table gives request eRequest, with its payload.
inline FakeReply FakeReplyTo(EPulseMsg eRequest, FakeBytes data = {}) {
    return FakeReply{MsgId(MessageRow(eRequest).eReply), std::move(data)};
}

// The shape the fake server reports.
struct FakeShape {
    long long nVersion = kPulseHostProtocolVersion;
    int nKind = kPulseHostServerKind;
    int nAccepted = 1;
    int nThreads = 32;
    int nPhysicAxes = 16;
    int nLogicalAxes = 32;
    int nThreadRegs = kLocalRegCount;
};

// Reply 1 to the handshake as the fake server gives it for shape.
FakeReply FakeHandshakeReply(const FakeShape& shape);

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
    void Answer(EPulseMsg eMsg, std::function<FakeReply(const FakeBytes&)> answer) {
        Answer(MsgId(eMsg), std::move(answer));
    }
    // The one-way messages received so far: {id, payload}.
    std::vector<std::pair<int, FakeBytes>> Received();
    // Pushes a one-way message to the client.
    int Push(int nMsg, const FakeBytes& data);
    int Push(EPulseMsg eMsg, const FakeBytes& data) { return Push(MsgId(eMsg), data); }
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
