#include "basekit/net/udp_testhelper.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

#include "basekit/net/ethernetutility.h"

namespace udptest {

namespace {
std::mutex g_lock;
std::vector<unsigned int> g_addresses;
unsigned int g_mask = 0;

int Source(CMyArray<unsigned int>& addresses) {
    std::lock_guard<std::mutex> guard(g_lock);
    addresses.SetArraySize(0);
    for (unsigned int a : g_addresses) addresses.Add(a);
    return addresses.GetSize();
}

int Masks(unsigned int address, unsigned int& mask) {
    std::lock_guard<std::mutex> guard(g_lock);
    for (unsigned int a : g_addresses)
        if (a == address) {
            mask = g_mask;
            return 1;
        }
    return 0;
}
}  // namespace

unsigned int Addr(const char* text) {
    in_addr a{};
    ::inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

HostList::HostList(const std::vector<std::string>& addresses, int prefixLength) {
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_addresses.clear();
        for (const std::string& a : addresses) g_addresses.push_back(Addr(a.c_str()));
        g_mask = htonl(prefixLength == 0 ? 0u : ~0u << (32 - prefixLength));
    }
    CEthernetUntility::SetHostIPSource(&Source);
    CEthernetUntility::SetHostNetMaskSource(&Masks);
}

HostList::~HostList() {
    CEthernetUntility::SetHostIPSource(nullptr);
    CEthernetUntility::SetHostNetMaskSource(nullptr);
}

RawSocket::RawSocket(const char* address, int port) {
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = Addr(address);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
}

RawSocket::~RawSocket() { ::close(fd); }

unsigned short RawSocket::Port() const {
    sockaddr_in a{};
    socklen_t len = sizeof(a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

void RawSocket::SendTo(const char* address, int port, const void* data, size_t n) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = Addr(address);
    ::sendto(fd, data, n, 0, reinterpret_cast<sockaddr*>(&a), sizeof(a));
}

std::vector<unsigned char> RawSocket::Recv(int timeoutMs, sockaddr_in* from) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return {};
    std::vector<unsigned char> buffer(65536);
    sockaddr_in source{};
    socklen_t len = sizeof(source);
    const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&source), &len);
    if (from) *from = source;
    buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return buffer;
}

int FreeUdpPort() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

std::string NamespaceLinks::Build() {
    for (zrtest::NetNamespaceThread* ns : {&a, &b, &c, &e})
        if (!ns->Made()) return ns->WhyNot();
    struct Link {
        zrtest::NetNamespaceThread* peer;
        const char *here, *there, *hereAddress, *thereAddress;
    } links[] = {{&b, "zra1", "zrb1", "10.201.0.1/24", "10.201.0.2/24"},
                 {&c, "zra2", "zrc1", "10.202.0.1/24", "10.202.0.2/24"},
                 {&e, "zra3", "zre1", "10.204.0.1/24", "10.205.0.2/24"}};
    for (const Link& l : links) {
        const std::string add = std::string("ip link add ") + l.here + " type veth peer name " + l.there +
                                " netns " + std::to_string(l.peer->Tid());
        if (!a.Shell(add)) return "could not make a veth link (" + add + ")";
        if (!a.Shell(std::string("ip address add ") + l.hereAddress + " dev " + l.here + " && ip link set " + l.here +
                     " up"))
            return "could not configure " + std::string(l.here);
        if (!l.peer->Shell(std::string("ip address add ") + l.thereAddress + " dev " + l.there + " && ip link set " +
                           l.there + " up"))
            return "could not configure " + std::string(l.there);
    }
    // "ip link set up" returns before the carrier is up; a datagram sent in
    // between is lost.
    struct End {
        zrtest::NetNamespaceThread* ns;
        const char* device;
    } ends[] = {{&a, "zra1"}, {&a, "zra2"}, {&a, "zra3"}, {&b, "zrb1"}, {&c, "zrc1"}, {&e, "zre1"}};
    for (const End& end : ends) {
        const std::string check = std::string("ip -o link show dev ") + end.device + " | grep -q 'state UP'";
        bool up = false;
        for (int i = 0; i < 500 && !up; ++i) {
            up = end.ns->Shell(check);
            if (!up) ::usleep(10000);
        }
        if (!up) return std::string("link ") + end.device + " did not come up";
    }
    return std::string();
}

}  // namespace udptest
