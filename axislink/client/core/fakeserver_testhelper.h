// A scripted fake PulseHost for the client's tests: listens on loopback with
// a free port, accepts one client at a time and answers requests from a
// table (request -> reply id and payload, or silence). Messages are named by
// the protocol's message table; the int forms let a test send ids and
// shapes the protocol does not have. It logs every
// one-way message it receives and can push messages to the client.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "basekit/net/net_testhelper.h"
#include "basekit/net/tcpwaitrettranslate.h"
#include "platform/win/msgbox.h"
#include "protocol/messages.h"
#include "protocol/registers.h"
#include "protocol/serverprotocol.h"
#include "testsupport/boxcapture.h"
#include "testsupport/childprocess.h"

using FakeBytes = std::vector<unsigned char>;

struct FakeReply {
    int nMsg = -1;      // -1: stay silent
    FakeBytes data;
};
// The reply the message table gives request eRequest, with its payload.
inline FakeReply FakeReplyTo(EPulseMsg eRequest, FakeBytes data = {}) {
    return FakeReply{MsgId(MessageRow(eRequest).eReply), std::move(data)};
}

// Message boxes captured for one test: what was shown before is dropped,
// Take() hands out what was shown since.
using FakeBoxes = zrtest::BoxCapture;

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
    // While held, the handling of one-way messages waits (the first one to
    // arrive holds the link's dispatch): once the link's receive queue is
    // full the server reads nothing more, as a server that stops reading.
    // The end of the server lets go.
    void HoldOneWay(bool bHold);
    // Drops the link.
    void Drop();
    int BeConnect();

private:
    class Link;
    nettest::Listener m_listener;
    std::unique_ptr<Link> m_link;
    std::mutex m_lock;
    std::condition_variable m_holdChanged;
    bool m_bHold = false;
    std::map<int, std::function<FakeReply(const FakeBytes&)>> m_answers;
    std::vector<std::pair<int, FakeBytes>> m_received;
};

template <typename T>
void FakeAppend(FakeBytes& b, const T& v) {
    const size_t at = b.size();
    b.resize(at + sizeof(T));
    std::memcpy(b.data() + at, &v, sizeof(T));
}

// The payloads the fake server's answers and pushes carry:
// a flat pack of {element size, count, bytes} arrays;
FakeBytes FakeFlatPack(const std::vector<std::tuple<int, int, FakeBytes>>& arrays);
// a flat register reply (replies 61 and 63) of the values;
FakeBytes FakeRegValues(std::initializer_list<double> values);
// the hash-store image of a file list (push 66) of {path, bytes}; bZero
// adds the zero byte the server writes after each file's bytes;
FakeBytes FakeFileList(const std::vector<std::pair<std::u16string, std::string>>& files, bool bZero = true);
// status-trace records (push 76): one of kind 0 (thread 2, a record of
// opcode 93 without arguments), one of kind 1.
FakeBytes FakeStatusTraceRecords();

// Connects client (a CVovoziVuzodoverClient_Tcp) to server, accepting on
// this thread: the connect result; the error text handed back goes to
// pError when it is given. A template: programs that reach the client only
// through the library's exports use the rest of this helper.
template <typename Client>
int FakeConnect(Client& client, CFakePulseHost& server, std::u16string* pError = nullptr) {
    client.SetServerBasePortForTest(server.Port());
    WCHAR* err = nullptr;
    auto result = std::async(std::launch::async, [&] { return client.ConnectControlServer(u"127.0.0.1", 0, &err); });
    server.AcceptOne();
    const int r = result.get();
    if (pError) *pError = err ? std::u16string(err) : std::u16string();
    return r;
}

// Connects client as FakeConnect does and, once connected, waits (bounded)
// until its connection monitor has seen the link up, so that the link's end
// afterwards is one the monitor looks at: the connect result.
template <typename Client>
int FakeConnectWatched(Client& client, CFakePulseHost& server) {
    const int r = FakeConnect(client, server);
    if (r == 1) {
        zrtest::WaitUntil([&] { return client.BeConnectWatched() == 1; }, 5000);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a monitor pass with the link up
    }
    return r;
}

// Answers the rebuild request (68) with its reply; asked is set once it came.
inline void FakeAnswerRebuild(CFakePulseHost& server, std::atomic<int>& asked) {
    server.Answer(EPulseMsg::ReBuildSystem, [&asked](const FakeBytes&) {
        asked = 1;
        return FakeReplyTo(EPulseMsg::ReBuildSystem);
    });
}

// With the server held (HoldOneWay), sends one-way messages through client
// (a CVovoziVuzodoverClient_Tcp, its groups made small so that each message
// leaves as a frame of its own) until nFrames frames wait in its send queue
// (the queue full when nFrames is -1) and the link has seen the server take
// nothing for 200 ms: those frames then stay until the server is let go.
// The number of messages sent, or -1 when that state never came (bounded).
template <typename Client>
int FakeFillSendQueue(Client& client, int nFrames) {
    constexpr int kChunk = 64 * 1024;
    client.SetMaxHugePackSize(kChunk);
    std::vector<unsigned char> chunk(kChunk + 1, 0x5a);
    const auto enough = [&] {
        return nFrames < 0 ? client.BeSendSockMsgFifoFull() == 1 : client.GetTcpSendFifoLen() >= nFrames;
    };
    int sent = 0;
    for (int round = 0; round < 100000; ++round) {
        if (!enough()) {
            if (client.SendNormalPackMsg_Client(55, chunk.data(), static_cast<int>(chunk.size())) != 1) return -1;
            ++sent;
            continue;
        }
        // Frames wait; they may still be on their way while the transport
        // has room, or already held back by the server.
        zrtest::WaitUntil([&] { return client.GetSendStallMs() >= 200 || !enough(); }, 5000, 5);
        if (enough() && client.GetSendStallMs() >= 200) return sent;
    }
    return -1;
}
