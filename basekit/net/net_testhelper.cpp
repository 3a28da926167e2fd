/*
 * Opens loopback TCP sockets, picks port numbers and wraps descriptors for the network tests. A
 * Listener already listens when its constructor ends, so a client may connect to Port() before
 * Accept runs. The descriptor from Accept outlives the Listener and is the caller's to close or to
 * pass to BindAcceptedSocket.
 */
#include "basekit/net/net_testhelper.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "basekit/net/sharememchannel.h"
#include "basekit/net/tcpstreamchannel.h"
#include "basekit/net/tcpcommunicater.h"
#include "testsupport/netns.h"


namespace nettest {

Listener::Listener(int port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
    ::listen(m_fd, 16);
    // With port 0 the kernel picks the number at bind, so it is read back here.
    socklen_t len = sizeof(sa);
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &len);
    m_port = ntohs(sa.sin_port);
}

Listener::~Listener() {
    if (m_fd >= 0) ::close(m_fd);
}

int Listener::Accept(int timeoutMs) {
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) != 1) return -1;
    return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
}

int ConnectRaw(int port) { return zrtest::ConnectLoopback(port); }

bool WriteAll(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        // send may take only part of the data, hence the loop; MSG_NOSIGNAL turns a closed peer
        // into an error instead of a SIGPIPE that ends the process.
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

int EnvInt(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v ? std::atoi(v) : fallback;
}

int BindFreeShareMemPort() {
    std::mt19937 rng(static_cast<unsigned>(::getpid()) * 7919u ^
                     static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int i = 0; i < 200; ++i) {
        // Gives 20000 to 31999: a remainder of 11999 yields 31999.
        const int port = 20000 + static_cast<int>(rng() % 12000);
        if (CShareMemStreamCommunicatorBindManager::BindPort(port)) return port;
    }
    return 0;
}

int FreePort() {
    Listener l;
    // The number is read before l closes its socket, which frees the port for the caller.
    return l.Port();
}

void BindAcceptedSocket(CTcpCommunicater& link, int fd) {
    CSmartPointer<CTCPStreamCommunicator> tcp(1);
    tcp->SetSocket(fd);
    CSmartPointer<CTCPLikeCommunicatorBase> channel = tcp;
    link.BindSocket(channel, 0, 0);
}

}  // namespace nettest
