// Installed for the whole network test program: a datagram or echo request
// to an address outside 127.0.0.0/8 fails the test and is not sent, unless
// the sending thread runs in a network namespace that the test made.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "basekit/net/netsendguard.h"
#include "testsupport/netns.h"

namespace {

bool LoopbackOnly(uint32_t address) {
    if ((ntohl(address) >> 24) == 127) return true;
    if (zrtest::InTestNetNamespace()) return true;
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = address;
    ::inet_ntop(AF_INET, &a, text, sizeof(text));
    ADD_FAILURE() << "a test tried to send to " << text << " outside loopback";
    return false;
}

const bool g_installed = [] {
    SetNetSendGuard(&LoopbackOnly);
    return true;
}();

}  // namespace
