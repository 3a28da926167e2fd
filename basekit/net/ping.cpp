#include "basekit/net/ping.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "basekit/net/ethernetutility.h"
#include "basekit/net/netsendguard.h"
#include "basekit/system/tracelog.h"
#include "platform/win/textconv.h"

int CPing::m_beInit = 0;

namespace {

std::atomic<CPing::Resolver> g_resolver{nullptr};
std::atomic<int> g_tracedNoSocket{0};
std::atomic<unsigned> g_sequence{0};

constexpr int kMaxEchoData = 65507;  // 65,535 less the IPv4 and ICMP headers
constexpr int kIcmpHeader = 8;

uint16_t InternetChecksum(const uint8_t* data, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < n; i += 2) sum += static_cast<uint32_t>(data[i] | (data[i + 1] << 8));
    if (n & 1) sum += data[n - 1];
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

int64_t NowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Opens the first permitted kind: datagram, then raw. -1 when neither; errors
// of both are returned for the trace.
int OpenIcmpSocket(bool& raw, int& dgramErr, int& rawErr) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0) {
        raw = false;
        return fd;
    }
    dgramErr = errno;
    fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0) {
        raw = true;
        return fd;
    }
    rawErr = errno;
    return -1;
}

// Closes the socket when the scope ends, whatever path leaves it.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

CPing::CPing() {
    // No socket library to start on this platform; the flag keeps its meaning
    // ("a CPing of this process was made").
    m_beInit = 1;
}

void CPing::SetResolver(Resolver resolver) { g_resolver.store(resolver); }

int CPing::PermittedSocketKinds() {
    int kinds = 0;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0) {
        kinds |= 1;
        ::close(fd);
    }
    fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0) {
        kinds |= 2;
        ::close(fd);
    }
    return kinds;
}

int CPing::Ping(const WCHAR* host, int size, int timeout) {
    if (size < 16) size = 16;
    // A 16-bit request size could not carry more; beyond the IPv4 payload
    // limit nothing can be sent in one datagram.
    if (size > kMaxEchoData) return 0;
    if (!host) return 0;

    const std::string narrow = Utf16ToUtf8(std::u16string_view(host));
    CMyArray<unsigned int> addresses;
    Resolver resolver = g_resolver.load();
    const int resolved = resolver ? resolver(narrow.c_str(), addresses)
                                  : CEthernetUntility::my_gethostbyname(narrow.c_str(), addresses);
    if (!resolved || addresses.GetSize() == 0) return 0;
    const unsigned int target = addresses[0];
    if (!NetSendAllowed(target)) return 0;

    bool raw = false;
    int dgramErr = 0, rawErr = 0;
    FdCloser sock{OpenIcmpSocket(raw, dgramErr, rawErr)};
    if (sock.fd < 0) {
        if (g_tracedNoSocket.exchange(1) == 0) {
            std::string text = "CPing::Ping: no ICMP socket permitted: datagram socket: ";
            text += std::strerror(dgramErr);
            text += " (net.ipv4.ping_group_range does not hold the process's group); raw socket: ";
            text += std::strerror(rawErr);
            text += " (needs root or CAP_NET_RAW)";
            TraceLog2File(__FUNCTION__, __LINE__, text.c_str());
        }
        return 0;
    }

    // Request: ICMP header and data i % 256.
    const uint16_t ident = static_cast<uint16_t>(::getpid() ^ (g_sequence.load() << 4));
    const uint16_t seq = static_cast<uint16_t>(g_sequence.fetch_add(1) + 1);
    std::vector<uint8_t> request(kIcmpHeader + static_cast<size_t>(size));
    request[0] = ICMP_ECHO;
    request[1] = 0;
    const uint16_t netIdent = htons(ident), netSeq = htons(seq);
    std::memcpy(&request[4], &netIdent, 2);
    std::memcpy(&request[6], &netSeq, 2);
    for (int i = 0; i < size; ++i) request[kIcmpHeader + i] = static_cast<uint8_t>(i & 0xFF);
    const uint16_t sum = InternetChecksum(request.data(), request.size());
    std::memcpy(&request[2], &sum, 2);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = target;
    if (::sendto(sock.fd, request.data(), request.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
                 sizeof(to)) != static_cast<ssize_t>(request.size()))
        return 0;

    // Room for an IP header with options, the ICMP header and the data.
    std::vector<uint8_t> reply(60 + kIcmpHeader + static_cast<size_t>(size) + 8);
    const int64_t deadline = NowMs() + (timeout > 0 ? timeout : 0);
    for (;;) {
        const int64_t left = deadline - NowMs();
        if (left < 0) return 0;
        pollfd p{sock.fd, POLLIN, 0};
        const int rc = ::poll(&p, 1, static_cast<int>(left));
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) return 0;
        sockaddr_in from{};
        socklen_t fromLen = sizeof(from);
        const ssize_t n = ::recvfrom(sock.fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from),
                                     &fromLen);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return 0;
        }
        size_t offset = 0;
        if (raw) {
            // A raw socket hands over the IP header too.
            if (n < 20) continue;
            offset = static_cast<size_t>(reply[0] & 0x0F) * 4;
        }
        if (static_cast<size_t>(n) < offset + kIcmpHeader) continue;
        const uint8_t* icmp = reply.data() + offset;
        if (icmp[0] != ICMP_ECHOREPLY) continue;  // our own request on loopback, other ICMP messages
        uint16_t gotIdent, gotSeq;
        std::memcpy(&gotIdent, icmp + 4, 2);
        std::memcpy(&gotSeq, icmp + 6, 2);
        // The datagram socket's identifier is the kernel's and only this
        // socket's replies arrive; a raw socket sees every reply of the host.
        if (raw && (gotIdent != netIdent || from.sin_addr.s_addr != target)) continue;
        if (gotSeq != netSeq) continue;
        const size_t dataLen = static_cast<size_t>(n) - offset - kIcmpHeader;
        if (dataLen != static_cast<size_t>(size)) return 0;
        return std::memcmp(icmp + kIcmpHeader, request.data() + kIcmpHeader, dataLen) == 0 ? 1 : 0;
    }
}
