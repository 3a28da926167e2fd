// CPing: does a host answer an ICMP echo request?
//
// One call sends one echo request to the first IPv4 address of the host,
// waits for the reply up to a time-out and checks that it echoes the data
// sent (byte i holds i % 256). AxisLink and AxisPlus ask before they connect
// to a controller's computer.
//
// Sockets, in this order (each call opens its own and closes it on every
// path):
//  - an ICMP datagram socket (unprivileged where net.ipv4.ping_group_range
//    holds the caller's group; the kernel fills identifier and checksum and
//    delivers only this socket's replies);
//  - a raw ICMP socket (root or CAP_NET_RAW): the call writes its own
//    identifier, sequence and checksum and skips other processes' replies,
//    its own requests seen on loopback and other ICMP messages.
// Neither permitted: Ping returns 0 and traces once per process which
// permission is missing (a machine setting, not a program fault).
#pragma once

#include "basekit/containers/myarray.h"
#include "platform/win/wintypes.h"

class CPing {
public:
    // Resolves host to IPv4 addresses (array filled), 1 resolved, 0 not:
    // the form of CEthernetUntility::my_gethostbyname, which is the default.
    typedef int (*Resolver)(const char* host, CMyArray<unsigned int>& addresses);

    // The first object of the process sets m_beInit (the socket library
    // needs no start-up here).
    CPing();
    ~CPing() = default;

    // Sends size bytes of echo data (below 16: 16; above 65,507, the IPv4
    // limit: 0 without sending) to host (a name or dotted IPv4 text) and
    // waits at most timeout ms. 1 when a reply with the same data arrived in
    // time; 0 otherwise (not resolved, no reply, other data, no permitted
    // socket, destination refused by the send guard).
    int Ping(const WCHAR* host, int size, int timeout);

    // Replaces the resolver (null: CEthernetUntility::my_gethostbyname).
    static void SetResolver(Resolver resolver);
    // Which socket kinds this process may open: bit 0 datagram, bit 1 raw.
    static int PermittedSocketKinds();

    static int m_beInit;
};
