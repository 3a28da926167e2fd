// CEthernetUntility: the IPv4 helpers of the networking classes.
//
// Text/address conversion, name resolution, the host's own address list,
// netmasks, broadcast addresses, the same-subnet test and the validity test
// of address texts. No data, every operation static; the stream channels,
// the framed connection and the listener derive from it as a mix-in.
//
// Addresses are 32-bit values in network byte order (the in_addr layout: the
// first byte in memory is the first number of the dotted text). int results
// are 1 for success and 0 for failure. Resolver failures of any kind are
// ordinary results (0), never a program end.
#pragma once

#include <netinet/in.h>

#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "platform/win/cstring.h"
#include "platform/win/wintypes.h"

class CEthernetUntility {
public:
    // Where GetHostIPList takes the local interface addresses from: fills
    // addresses (network byte order) and returns their count. The default
    // source reads getifaddrs (IPv4, interfaces that are up).
    typedef int (*HostIPSource)(CMyArray<unsigned int>& addresses);
    // Where GetLocalNetMask takes a netmask from before it reads the
    // interfaces (tests that replace the address list give masks too): 1
    // and mask (network byte order) for a known address, else 0.
    typedef int (*HostNetMaskSource)(unsigned int address, unsigned int& mask);

    CEthernetUntility() = default;
    ~CEthernetUntility() = default;

    // Dotted text of address into buffer (20 bytes).
    static void my_inet_ntoa(unsigned int address, char buffer[20]);
    // Dotted text of address in a per-thread buffer; valid until the next
    // call on the same thread.
    static const char* my_inet_ntoa(in_addr address);
    // The address of a dotted IPv4 text. Requires a dotted text (the caller
    // checks texts from outside with isIpAddressLegal or inet_pton first);
    // anything else raises the assertion report.
    static unsigned int my_inet_addr(const char* text);
    // Resolves a host name or dotted text to its IPv4 addresses (array
    // emptied first). 1 when resolved (possibly no IPv4 address among the
    // results), 0 when not found or the resolver failed (traced).
    static int my_gethostbyname(const char* host, CMyArray<unsigned int>& addresses);
    // Reverse lookup; the host name or an empty text.
    static CMyStringW my_getnamebyhost(unsigned int address);
    // The local IPv4 addresses and their texts, 127.0.0.1 last and exactly
    // once. Returns the number of entries (both arrays have it).
    static int GetHostIPList(CMyArray<in_addr>& addresses, CMyArray<CMyStringW>& texts);
    // Replaces the address source of GetHostIPList (null: getifaddrs again).
    static void SetHostIPSource(HostIPSource source);
    // Replaces the netmask source of GetLocalNetMask (null: interfaces only).
    static void SetHostNetMaskSource(HostNetMaskSource source);
    // The netmask of the interface that carries localAddress: 1 and mask, or
    // 0 when no interface carries it. The socket is not used on this platform.
    static int GetLocalNetMask(ULONGLONG& socket, const in_addr& localAddress, in_addr& mask);
    // address := (address AND mask) OR (NOT mask).
    static void GetLocalBroadcastAddress(in_addr& address, const in_addr& mask);
    // 1 when target lies in local's subnet: every bit the mask sets is equal
    // in both (a partial mask byte such as 254 counts bit by bit).
    static int IsTargetHostReachable(const in_addr& local, const in_addr& mask, const in_addr& target);
    // 1 when the dotted IPv4 address is admitted by the list of IPv4
    // addresses and "a.b.c.d/prefix" texts; an empty list admits 127.0.0.0/8
    // only. Malformed entries admit nothing; a malformed address is refused.
    static int IsPeerAdmitted(const char* address, const CMyArray<CString>& admitted);
    // 1 when text is a dotted IPv4 address: first number 1-255, the others
    // 0-255, no leading zeros, nothing before or after.
    static int isIpAddressLegal(const CMyStringW& text);
    // The local host name; always 1.
    static int GetLocalHostName(CMyStringW& name);
};
