#include "standins/vireo/vireowire.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace vireo {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the wire is little-endian; this build writes host order");

// Waits with poll for at most idleMs (-1: no bound). A signal ends poll early
// (an application's handler installed without SA_RESTART): the wait goes on
// for what is left of the bound, so signals that keep coming cannot hold it
// open for ever.
static int PollFor(pollfd* p, nfds_t count, int idleMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(idleMs < 0 ? 0 : idleMs);
    int wait = idleMs;
    for (;;) {
        const int n = ::poll(p, count, wait);
        if (n >= 0 || errno != EINTR) return n;
        if (idleMs < 0) continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // Rounded up: a wait of the last fraction of a millisecond still waits.
        wait = left.count() > 0 ? static_cast<int>(left.count()) + 1 : 0;
    }
}

// Sends a header announcing length payload bytes, then the parts (which may
// hold fewer: the caller sends the rest); with bounded set, each wait for
// room lasts at most idleMs (-1: none) and wakeFd readable ends it. flags are
// added to every send.
static SendOutcome SendParts(int fd, uint32_t type, size_t length, const void* a, size_t na, const void* b, size_t nb,
                             bool bounded, int idleMs, int wakeFd, int flags = 0) {
    if (length > kMaxFramePayload) return kSendFailed;
    uint32_t head[2] = {static_cast<uint32_t>(length), type};
    iovec iov[3] = {{head, sizeof(head)}, {const_cast<void*>(a), na}, {const_cast<void*>(b), nb}};
    int first = 0;
    const int count = 3;
    while (first < count) {
        msghdr msg{};
        msg.msg_iov = iov + first;
        msg.msg_iovlen = static_cast<size_t>(count - first);
        const ssize_t sent = ::sendmsg(fd, &msg, MSG_NOSIGNAL | flags | (bounded ? MSG_DONTWAIT : 0));
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (!bounded || (errno != EAGAIN && errno != EWOULDBLOCK)) return kSendFailed;
            pollfd p[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
            const int n = PollFor(p, wakeFd >= 0 ? 2 : 1, idleMs);
            if (n < 0) return kSendFailed;
            if (n == 0) return kSendTimeout;
            if (wakeFd >= 0 && (p[1].revents & POLLIN)) return kSendWoken;
            continue;
        }
        size_t left = static_cast<size_t>(sent);
        while (first < count && left >= iov[first].iov_len) {
            left -= iov[first].iov_len;
            ++first;
        }
        if (first < count) {
            iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
            iov[first].iov_len -= left;
        }
    }
    return kSendOk;
}

int SendFrame2(int fd, uint32_t type, const void* a, size_t na, const void* b, size_t nb) {
    return SendParts(fd, type, na + nb, a, na, b, nb, false, -1, -1) == kSendOk ? 1 : 0;
}

int SendFrameHead(int fd, uint32_t type, size_t length) {
    return SendParts(fd, type, length, nullptr, 0, nullptr, 0, false, -1, -1, MSG_MORE) == kSendOk ? 1 : 0;
}

SendOutcome SendFrameBounded(int fd, uint32_t type, const void* data, size_t length, int idleMs, int wakeFd) {
    return SendParts(fd, type, length, data, length, nullptr, 0, true, idleMs, wakeFd);
}

int SendFrame(int fd, uint32_t type, const void* data, size_t length) {
    return SendFrame2(fd, type, data, length, nullptr, 0);
}

int SendFrame(int fd, uint32_t type, const std::string& data) { return SendFrame(fd, type, data.data(), data.size()); }

int SendResult(int fd, int32_t value) { return SendFrame(fd, kResult, &value, sizeof(value)); }

// Waits until fd is readable: kRecvOk, or the time-out, the wake or a poll failure.
static RecvResult WaitReadable(int fd, int idleMs, int wakeFd) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int n = PollFor(p, wakeFd >= 0 ? 2 : 1, idleMs);
    if (n < 0) return kRecvClosed;
    if (n == 0) return kRecvTimeout;
    if (wakeFd >= 0 && (p[1].revents & POLLIN)) return kRecvWoken;
    return kRecvOk;  // readable, hung up or failed: recv tells which
}

// Reads exactly n bytes.
static RecvResult RecvAll(int fd, char* to, size_t n, int idleMs, int wakeFd, std::string& why) {
    while (n > 0) {
        const RecvResult w = WaitReadable(fd, idleMs, wakeFd);
        if (w != kRecvOk) {
            why = w == kRecvTimeout ? "no frame from the peer within the idle time" : "the wait was ended";
            return w;
        }
        const ssize_t got = ::recv(fd, to, n, MSG_DONTWAIT);
        if (got == 0) {
            why = "the peer closed the connection";
            return kRecvClosed;
        }
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            why = std::string("receive failed: ") + std::strerror(errno);
            return kRecvClosed;
        }
        to += got;
        n -= static_cast<size_t>(got);
    }
    return kRecvOk;
}

RecvResult RecvFrame(int fd, Frame& f, uint32_t maxPayload, int idleMs, int wakeFd, std::string& why) {
    return RecvFrame(fd, f, [maxPayload](uint32_t) { return maxPayload; }, idleMs, wakeFd, why);
}

RecvResult RecvFrame(int fd, Frame& f, const std::function<uint32_t(uint32_t type)>& maxPayload, int idleMs, int wakeFd,
                     std::string& why) {
    uint32_t head[2];
    RecvResult r = RecvAll(fd, reinterpret_cast<char*>(head), sizeof(head), idleMs, wakeFd, why);
    if (r != kRecvOk) return r;
    const uint32_t allowed = maxPayload(head[1]);
    if (head[0] > allowed) {
        why = "frame of " + std::to_string(head[0]) + " bytes for message type " + std::to_string(head[1]) +
              " (allowed up to " + std::to_string(allowed) + ")";
        return kRecvBad;
    }
    f.type = head[1];
    // The payload's storage grows with the bytes that arrive (kRecvGrowStep,
    // then doubling, never past the announced end): a length field alone
    // reserves nothing. Storage the frame already holds from earlier frames
    // is filled at once.
    const size_t length = head[0];
    size_t have = 0;
    while (have < length) {
        const size_t next = std::min(length, std::max({have * 2, kRecvGrowStep, f.data.capacity()}));
        f.data.resize(next);
        r = RecvAll(fd, f.data.data() + have, next - have, idleMs, wakeFd, why);
        if (r != kRecvOk) {
            f.data.clear();
            return r;
        }
        have = next;
    }
    f.data.resize(length);
    return kRecvOk;
}

bool Reader::U32(uint32_t& v) {
    if (Left() < 4) return false;
    std::memcpy(&v, m_p + m_at, 4);
    m_at += 4;
    return true;
}

bool Reader::I32(int32_t& v) {
    uint32_t u;
    if (!U32(u)) return false;
    v = static_cast<int32_t>(u);
    return true;
}

bool Reader::U64(uint64_t& v) {
    if (Left() < 8) return false;
    std::memcpy(&v, m_p + m_at, 8);
    m_at += 8;
    return true;
}

bool Reader::I64(int64_t& v) {
    uint64_t u;
    if (!U64(u)) return false;
    v = static_cast<int64_t>(u);
    return true;
}

bool Reader::RestText(std::string& text) {
    if (Left() == 0) return false;
    text.assign(m_p + m_at, Left());
    m_at = m_n;
    return text.find('\0') == std::string::npos;
}

void PutU32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
void PutU64(std::string& out, uint64_t v) { out.append(reinterpret_cast<const char*>(&v), 8); }

void TuneTcpSocket(int fd) {
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
    // A peer that vanishes without a close (cable, power) is noticed after
    // about 10 s of silence: 4 s idle, then 3 probes 2 s apart.
    int idle = 4, interval = 2, count = 3;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle));
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof(interval));
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof(count));
}

}  // namespace vireo
