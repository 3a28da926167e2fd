// A loopback relay for tests of a link whose peer falls silent: it joins
// the one connection it accepts to a target port and passes bytes both ways
// until Freeze, after which it passes none either way while both of its
// connections stay open, as a cable pulled between two computers does (no
// close and no reset reaches either end). The destructor closes both.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace zrtest {

class FreezingRelay {
public:
    explicit FreezingRelay(int nTarget) : m_nTarget(nTarget) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(m_listen, 4) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            return;
        m_nPort = ntohs(a.sin_port);
        m_pump = std::thread([this] { Pump(); });
    }
    ~FreezingRelay() {
        m_bStop = true;
        if (m_pump.joinable()) m_pump.join();
        for (int fd : {m_listen, m_client, m_server})
            if (fd >= 0) ::close(fd);
    }
    int Port() const { return m_nPort; }
    void Freeze() { m_bFrozen = true; }

private:
    void Pump() {
        Pass();
        // A close or failure of either side is passed on to the other.
        for (int fd : {m_client, m_server})
            if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    }
    void Pass() {
        while (!m_bStop && m_client < 0) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            m_client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        }
        if (m_client < 0) return;
        m_server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(m_nTarget));
        if (::connect(m_server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        char buf[65536];
        while (!m_bStop) {
            if (m_bFrozen) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            pollfd fds[2] = {{m_client, POLLIN, 0}, {m_server, POLLIN, 0}};
            if (::poll(fds, 2, 20) <= 0) continue;
            for (int i = 0; i < 2; ++i) {
                if (!fds[i].revents) continue;
                const int from = i == 0 ? m_client : m_server, to = i == 0 ? m_server : m_client;
                const ssize_t n = ::recv(from, buf, sizeof buf, 0);
                if (n <= 0) return;
                for (ssize_t done = 0; done < n;) {
                    const ssize_t w = ::send(to, buf + done, static_cast<size_t>(n - done), MSG_NOSIGNAL);
                    if (w <= 0) return;
                    done += w;
                }
            }
        }
    }

    int m_nTarget, m_nPort = 0;
    int m_listen = -1, m_client = -1, m_server = -1;
    std::atomic<bool> m_bStop{false}, m_bFrozen{false};
    std::thread m_pump;
};

}  // namespace zrtest
