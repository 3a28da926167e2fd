// Helpers of the UDP tests: an injected host address list (the test acts as
// a host with chosen loopback addresses and netmasks) and free UDP ports.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/netns.h"

namespace udptest {

// The address of a dotted text (network byte order).
unsigned int Addr(const char* text);

// Replaces the host address list and its netmasks for the object's life
// (every address gets prefixLength).
class HostList {
public:
    HostList(const std::vector<std::string>& addresses, int prefixLength);
    ~HostList();
    HostList(const HostList&) = delete;
    HostList& operator=(const HostList&) = delete;
};

// A plain UDP socket bound to {address, port} (SO_REUSEADDR): the far end
// of the classes under test.
struct RawSocket {
    int fd = -1;
    RawSocket(const char* address, int port);
    ~RawSocket();
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;
    unsigned short Port() const;
    void SendTo(const char* address, int port, const void* data, size_t n);
    // The next datagram within timeoutMs (empty when none).
    std::vector<unsigned char> Recv(int timeoutMs, sockaddr_in* from = nullptr);
};

// A UDP port that was free on every loopback address a moment ago.
int FreeUdpPort();

// Four network namespaces joined by veth links (no host list injected; each
// namespace sees its own interfaces):
//   A 10.201.0.1/24 -- B 10.201.0.2/24
//   A 10.202.0.1/24 -- C 10.202.0.2/24
//   A 10.204.0.1/24 -- E 10.205.0.2/24   (two subnets on one link)
struct NamespaceLinks {
    zrtest::NetNamespaceThread a, b, c, e;
    // Empty when the topology stands, else why not.
    std::string Build();
};

}  // namespace udptest
