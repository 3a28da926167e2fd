// Loopback sockets for the benchmarks that talk to a second process.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zr_bench {

inline sockaddr_in LoopbackAddress(int port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sa;
}

// A TCP socket listening on 127.0.0.1:port (0: a free port); -1 on failure.
inline int ListenLoopback(int port, int backlog) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in sa = LoopbackAddress(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 || ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The local port of a socket.
inline int PortOf(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof(sa);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
}

// A TCP socket connected to 127.0.0.1:port; -1 on failure.
inline int ConnectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = LoopbackAddress(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads exactly n bytes; false when the peer closed or an error came.
inline bool ReadAll(int fd, void* data, int n) {
    char* p = static_cast<char*>(data);
    while (n > 0) {
        const ssize_t r = ::recv(fd, p, static_cast<size_t>(n), 0);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<int>(r);
    }
    return true;
}

// Writes exactly n bytes; false when the peer closed or an error came.
inline bool WriteAll(int fd, const void* data, int n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t r = ::send(fd, p, static_cast<size_t>(n), MSG_NOSIGNAL);
        if (r <= 0) return false;
        p += r;
        n -= static_cast<int>(r);
    }
    return true;
}

}  // namespace zr_bench
