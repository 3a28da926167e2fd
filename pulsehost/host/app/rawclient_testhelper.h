// Clients of a running pulsehost for the program's two-process tests: the
// framed, grouped link as the client library speaks it (CRawClient), and a
// bare socket that writes the wire's bytes itself (CRawSocket), for peers
// that stall, trickle, overflow or leave in the middle of things.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "basekit/net/tcpwaitrettranslate.h"

namespace rawclient {

inline std::vector<unsigned char> Ints(std::initializer_list<int> values) {
    std::vector<unsigned char> out(values.size() * 4);
    int i = 0;
    for (int v : values) std::memcpy(out.data() + 4 * i++, &v, 4);
    return out;
}

inline int IntAt4(const std::vector<unsigned char>& d) {
    int v = 0;
    if (d.size() >= 4) std::memcpy(&v, d.data(), 4);
    return v;
}

inline long long Int64At(const std::vector<unsigned char>& d) {
    long long v = 0;
    std::memcpy(&v, d.data(), 8);
    return v;
}

class CRawClient : public CTcpWaitRetTranslate_HugePackSend {
public:
    ~CRawClient() { ReleaseSubClass_CTcpWaitRetTranslate_HugePackSend(); }
    bool Connect(int port) { return ConnectTargetIP(u"127.0.0.1", static_cast<unsigned>(port), 0, 0) == 1; }
    // Over the server's shared-memory port of the same number.
    bool ConnectSharedMemory(int port) { return ConnectTargetIP(u"", static_cast<unsigned>(port), 0, 0) == 1; }
    // The reply id (−1: none within ms, −2: the link went down) and its data.
    int Request(int id, const std::vector<unsigned char>& payload, std::vector<unsigned char>* reply = nullptr,
                int ms = 3000) {
        unsigned int q = 0;
        if (!SendStartPairPackMsg(q, id, payload.empty() ? nullptr : payload.data(), static_cast<int>(payload.size())))
            return -2;
        int msg = 0, len = 0;
        for (int i = 0; i < ms; ++i) {
            const int r = CheckForRetPackMsg(q, msg, len);
            if (r == 1) {
                const unsigned char* p = static_cast<const unsigned char*>(GetRetPackMsgData(q));
                if (reply) reply->assign(p, p + len);
                ReleasePackMsgData(q);
                return msg;
            }
            if (r == 0) return -2;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    }
    std::vector<int> Pushes() {
        std::lock_guard<std::mutex> lock(m_cMutex);
        return m_cPushes;
    }

protected:
    void OnConnect() override {}
    void OnCloseConnect() override {}
    void OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(int msg, void*, int) override {
        std::lock_guard<std::mutex> lock(m_cMutex);
        m_cPushes.push_back(msg);
    }
    void OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(unsigned int, int, void*, int) override {}

private:
    std::mutex m_cMutex;
    std::vector<int> m_cPushes;
};

// A client that the server accepted (its handshake answered). The previous
// client's close reaches the server a moment later than its departure, and
// until then a new connection is declined: retry, bounded by attempts.
inline std::unique_ptr<CRawClient> ServedClient(int port, int attempts = 400) {
    for (int i = 0; i < attempts; ++i) {
        auto client = std::make_unique<CRawClient>();
        if (client->Connect(port) && client->Request(0, Ints({0}), nullptr, 1000) == 1) return client;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return nullptr;
}

// The same, retried until ms have passed.
inline std::unique_ptr<CRawClient> ServedClientWithin(int port, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (auto client = ServedClient(port, 1)) return client;
    }
    return nullptr;
}

// One record of a group: its kind (0 one-way, 1 request) and its bytes.
struct CRecord {
    int nKind;
    std::vector<unsigned char> body;
};

// A request record {id, queue id, payload}.
inline CRecord RequestRecord(int id, unsigned queue, const std::vector<unsigned char>& payload = {}) {
    CRecord r{1, std::vector<unsigned char>(8)};
    std::memcpy(r.body.data(), &id, 4);
    std::memcpy(r.body.data() + 4, &queue, 4);
    r.body.insert(r.body.end(), payload.begin(), payload.end());
    return r;
}

// One data frame holding a group of records, as the grouped link sends it.
inline std::vector<unsigned char> GroupFrame(const std::vector<CRecord>& records) {
    size_t size = 32;
    for (const CRecord& r : records) size += 8 + r.body.size();
    std::vector<unsigned char> out(32);
    const int32_t frameLength = static_cast<int32_t>(size), frameType = 0;
    const uint64_t dataMarker = 0xF07F70, groupMarker = 0x21A0B56;
    const uint32_t groupLength = static_cast<uint32_t>(size - 16), count = static_cast<uint32_t>(records.size());
    std::memcpy(out.data(), &frameLength, 4);
    std::memcpy(out.data() + 4, &frameType, 4);
    std::memcpy(out.data() + 8, &dataMarker, 8);
    std::memcpy(out.data() + 16, &groupLength, 4);
    std::memcpy(out.data() + 20, &count, 4);
    std::memcpy(out.data() + 24, &groupMarker, 8);
    out.reserve(size);
    for (const CRecord& r : records) {
        const uint32_t length = static_cast<uint32_t>(8 + r.body.size());
        const size_t at = out.size();
        out.resize(at + 8);
        std::memcpy(out.data() + at, &length, 4);
        std::memcpy(out.data() + at + 4, &r.nKind, 4);
        out.insert(out.end(), r.body.begin(), r.body.end());
    }
    return out;
}

// The control frames that set the link's idle time-out (ms, -1 none) and
// that keep an idle link open.
inline std::vector<unsigned char> ControlFrame(int type, uint64_t marker) {
    const TcpFrameHeader header{16, type, marker};
    const auto* bytes = reinterpret_cast<const unsigned char*>(&header);
    return std::vector<unsigned char>(bytes, bytes + sizeof(header));
}
inline std::vector<unsigned char> IdleTimeOutFrame(int ms) { return ControlFrame(ms, kTcpFrameTimeOutMarker); }
inline std::vector<unsigned char> KeepAliveFrame() { return ControlFrame(0, kTcpFrameKeepAliveMarker); }

// A bare TCP connection to 127.0.0.1:port, from the given loopback source
// address (null: the system's choice).
class CRawSocket {
public:
    explicit CRawSocket(int port, const char* source = nullptr) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0) return;
        if (source) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            inet_pton(AF_INET, source, &local.sin_addr);
            if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) Close();
        }
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        if (m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&server), sizeof(server)) != 0) Close();
    }
    ~CRawSocket() { Close(); }
    bool Open() const { return m_fd >= 0; }
    // 1 when every byte was written.
    bool Send(const std::vector<unsigned char>& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    // Reads until at least count bytes arrived in all (true) or ms passed,
    // or the peer closed (false).
    bool ReadAtLeast(size_t count, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (m_nRead < count) {
            const int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            if (left <= 0 || !ReadSome(left)) return false;
        }
        return true;
    }
    // One read of at most count bytes, waiting up to ms for them: the bytes
    // read (0: none came, or the peer closed).
    size_t ReadUpTo(size_t count, int ms) {
        pollfd p{m_fd, POLLIN, 0};
        if (count == 0 || ::poll(&p, 1, ms) <= 0) return 0;
        unsigned char buffer[65536];
        const ssize_t n = ::recv(m_fd, buffer, std::min(count, sizeof(buffer)), 0);
        if (n <= 0) {
            m_bClosed = true;
            return 0;
        }
        m_nRead += static_cast<size_t>(n);
        return static_cast<size_t>(n);
    }
    // Bytes read so far.
    size_t BytesRead() const { return m_nRead; }
    // Reads (and drops) until the peer closes: true once it has, false when
    // ms passed first.
    bool WaitClosed(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            if (left <= 0) return false;
            if (!ReadSome(left)) return m_bClosed;
        }
    }
    void Close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    // Ends the sending half only (the peer reads the end of the stream).
    bool ShutdownSend() { return m_fd >= 0 && ::shutdown(m_fd, SHUT_WR) == 0; }
    // Ends the connection with a reset, as the system ends the socket of a
    // killed program that left data unread.
    void Reset() {
        if (m_fd < 0) return;
        const linger abort{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
        Close();
    }

private:
    // false when nothing came within ms, or the peer closed (m_bClosed).
    bool ReadSome(int ms) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return false;
        unsigned char buffer[65536];
        const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
        if (n <= 0) {
            m_bClosed = true;
            return false;
        }
        m_nRead += static_cast<size_t>(n);
        return true;
    }
    int m_fd = -1;
    size_t m_nRead = 0;
    bool m_bClosed = false;
};

// The bytes of reply 1 as the server frames them: frame, group and record
// headers and the 24-byte handshake reply.
inline constexpr size_t kHandshakeReplyBytes = 16 + 16 + 8 + 8 + 24;

// A bare connection whose handshake the server answered (the previous
// link's close reaches the server a moment after its departure, and until
// then a new connection is declined: retried until ms have passed); null
// when none was.
inline std::unique_ptr<CRawSocket> HandshakenSocket(int port, int ms = 10000, const char* source = nullptr) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        auto peer = std::make_unique<CRawSocket>(port, source);
        if (peer->Open() && peer->Send(GroupFrame({RequestRecord(0, 1, Ints({0}))})) &&
            peer->ReadAtLeast(kHandshakeReplyBytes, 1000))
            return peer;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return nullptr;
}

}  // namespace rawclient
