// Helpers of the UDP tests: an injected host address list (the test acts as
// a host with chosen loopback addresses and netmasks) and free UDP ports.
#pragma once

#include <string>
#include <vector>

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

// A UDP port that was free on every loopback address a moment ago.
int FreeUdpPort();

}  // namespace udptest
