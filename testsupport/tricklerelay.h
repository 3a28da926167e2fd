// A loopback relay for tests of a slow link between two ends.
//
// TrickleRelay joins the one TCP connection it accepts to a target port and
// passes bytes both ways late (each byte leaves delayMs after it arrived)
// and slowly (at most bytesPerSecond, in writes of at most pieceBytes: 1
// hands the far end its frames a byte at a time), as a VPN to a remote site
// or a congested radio link does. Freeze stops all passing while both
// connections stay open (a cable pulled: no close and no reset reaches
// either end). A close or a failure of either side is passed on once the
// bytes before it have left. The real clock sets only the delays and the
// rate; which bytes pass, and in which pieces at most, is fixed by the rules.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace zrtest {

namespace relaydetail {

inline long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

// A socket of type bound to 127.0.0.1 on a free port (listening for a
// stream), and that port; -1 when refused.
inline int BindLoopback(int type, int& port) {
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    socklen_t n = sizeof a;
    if (fd >= 0 && (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
                    (type == SOCK_STREAM && ::listen(fd, 4) != 0) ||
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)) {
        ::close(fd);
        fd = -1;
    }
    port = fd >= 0 ? ntohs(a.sin_port) : 0;
    return fd;
}

}  // namespace relaydetail

struct TrickleRules {
    int delayMs = 0;          // each byte leaves this long after it arrived
    int bytesPerSecond = 0;   // 0: no bound
    int pieceBytes = 65536;   // the largest write to the far end
};

class TrickleRelay {
public:
    TrickleRelay(int nTarget, const TrickleRules& rules) : m_nTarget(nTarget), m_rules(rules) {
        if (m_rules.pieceBytes < 1) m_rules.pieceBytes = 1;
        m_listen = relaydetail::BindLoopback(SOCK_STREAM, m_nPort);
        if (m_listen >= 0) m_pump = std::thread([this] { Pump(); });
    }
    ~TrickleRelay() {
        m_bStop = true;
        if (m_pump.joinable()) m_pump.join();
        for (int fd : {m_listen, m_side[0], m_side[1]})
            if (fd >= 0) ::close(fd);
    }
    TrickleRelay(const TrickleRelay&) = delete;
    TrickleRelay& operator=(const TrickleRelay&) = delete;

    int Port() const { return m_nPort; }
    void Freeze() { m_bFrozen = true; }
    // Bytes passed on so far: from the client to the target (0), back (1).
    long long Passed(int direction) const { return m_nPassed[direction].load(); }

private:
    struct Piece {
        long long due;
        std::string bytes;
    };
    struct Direction {
        std::deque<Piece> queue;
        size_t at = 0;          // bytes of the first piece already passed
        double budget = 0;      // bytes the rate allows now
        bool closed = false;    // the source ended: shut the far end once the queue is empty
    };

    void Pump() {
        while (!m_bStop && m_side[0] < 0) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            m_side[0] = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        }
        if (m_side[0] < 0) return;
        m_side[1] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = relaydetail::Loopback(m_nTarget);
        if (::connect(m_side[1], reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::shutdown(m_side[0], SHUT_RDWR);
            return;
        }
        Direction dir[2];
        long long last = relaydetail::NowMs();
        std::vector<char> buf(65536);
        while (!m_bStop) {
            if (m_bFrozen) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            pollfd fds[2] = {{m_side[0], static_cast<short>(dir[0].closed ? 0 : POLLIN), 0},
                             {m_side[1], static_cast<short>(dir[1].closed ? 0 : POLLIN), 0}};
            ::poll(fds, 2, 1);
            const long long now = relaydetail::NowMs();
            for (int i = 0; i < 2; ++i) {
                if (dir[i].closed || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = ::recv(m_side[i], buf.data(), buf.size(), MSG_DONTWAIT);
                if (n > 0)
                    dir[i].queue.push_back({now + m_rules.delayMs, std::string(buf.data(), static_cast<size_t>(n))});
                else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                    dir[i].closed = true;
            }
            const double elapsed = static_cast<double>(now - last) / 1000.0;
            last = now;
            for (int i = 0; i < 2; ++i) {
                if (!Forward(dir[i], m_side[1 - i], elapsed, now, i)) return Shut();
                if (dir[i].closed && dir[i].queue.empty()) return Shut();
            }
        }
    }

    // Passes what is due and what the rate allows; false when the far end failed.
    bool Forward(Direction& d, int to, double elapsed, long long now, int direction) {
        if (m_rules.bytesPerSecond > 0) {
            // At most one piece (or a tenth of a second) saved up: no bursts after a pause.
            const double cap = std::max<double>(m_rules.pieceBytes, m_rules.bytesPerSecond / 10.0);
            d.budget = std::min(cap, d.budget + elapsed * m_rules.bytesPerSecond);
        }
        while (!d.queue.empty() && d.queue.front().due <= now) {
            Piece& p = d.queue.front();
            size_t n = std::min(p.bytes.size() - d.at, static_cast<size_t>(m_rules.pieceBytes));
            if (m_rules.bytesPerSecond > 0) {
                if (d.budget < 1) return true;
                n = std::min(n, static_cast<size_t>(d.budget));
            }
            const ssize_t w = ::send(to, p.bytes.data() + d.at, n, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (w < 0) return errno == EAGAIN || errno == EINTR;
            m_nPassed[direction] += w;
            if (m_rules.bytesPerSecond > 0) d.budget -= static_cast<double>(w);
            d.at += static_cast<size_t>(w);
            if (d.at == p.bytes.size()) {
                d.queue.pop_front();
                d.at = 0;
            }
        }
        return true;
    }

    void Shut() {
        for (int fd : m_side)
            if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    }

    int m_nTarget, m_nPort = 0;
    TrickleRules m_rules;
    int m_listen = -1;
    int m_side[2] = {-1, -1};  // the accepted client, the target
    std::atomic<bool> m_bStop{false}, m_bFrozen{false};
    std::atomic<long long> m_nPassed[2] = {0, 0};
    std::thread m_pump;
};

}  // namespace zrtest
