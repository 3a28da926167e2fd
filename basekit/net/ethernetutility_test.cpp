#include "basekit/net/ethernetutility.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace {

in_addr A(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a;
}

TEST(EthernetUtility, AddressTextLegality) {
    struct Case {
        const char* text;
        int legal;
    } cases[] = {{"1.0.0.0", 1},    {"255.255.255.255", 1}, {"192.168.1.10", 1}, {"0.1.2.3", 0},
                 {"01.2.3.4", 0},   {"1.2.3.04", 0},        {"256.1.1.1", 0},    {"1.2.3", 0},
                 {"1.2.3.4 ", 0},   {" 1.2.3.4", 0},        {"1.2.3.4.5", 0},    {"", 0}};
    for (const Case& c : cases) EXPECT_EQ(c.legal, CEthernetUntility::isIpAddressLegal(CMyStringW(c.text))) << c.text;
}

TEST(EthernetUtility, SubnetAndBroadcast) {
    struct Case {
        const char *local, *mask, *target;
        int reachable;
    } cases[] = {
        {"192.168.1.1", "255.255.255.0", "192.168.1.10", 1},
        {"192.168.1.1", "255.255.255.0", "192.168.1.200", 1},
        {"192.168.1.1", "255.255.255.0", "192.168.2.10", 0},
        {"192.168.0.1", "255.255.254.0", "192.168.0.5", 1},
        {"192.168.0.1", "255.255.254.0", "192.168.1.5", 1},
        // A partial mask byte counts bit by bit: 192.168.2.x is outside 192.168.0.0/23.
        {"192.168.0.1", "255.255.254.0", "192.168.2.5", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.reachable, CEthernetUntility::IsTargetHostReachable(A(c.local), A(c.mask), A(c.target)))
            << c.local << " " << c.mask << " " << c.target;

    in_addr address = A("192.168.1.10");
    CEthernetUntility::GetLocalBroadcastAddress(address, A("255.255.255.0"));
    EXPECT_EQ(A("192.168.1.255").s_addr, address.s_addr);
    address = A("10.1.2.3");
    CEthernetUntility::GetLocalBroadcastAddress(address, A("255.255.254.0"));
    EXPECT_STREQ("10.1.3.255", CEthernetUntility::my_inet_ntoa(address));
}

int g_sourceCase = 0;
int InjectedSource(CMyArray<unsigned int>& out) {
    out.SetArraySize(0);
    if (g_sourceCase == 1) {
        out.Add(A("192.168.1.5").s_addr);
        out.Add(A("10.0.0.7").s_addr);
    } else if (g_sourceCase == 2) {
        out.Add(A("127.0.0.1").s_addr);
        out.Add(A("192.168.1.5").s_addr);
    }
    return out.GetSize();
}

// Admitted-peer entries at the edges of the prefix: 0 and 32 bound it, a
// third digit or 33 is no entry; the list check and the parse agree.
TEST(EthernetUtility, AdmittedPeerEntriesAndTheirPrefixBounds) {
    struct Case {
        const char* entry;
        int ok;
        uint32_t network, mask;
    } cases[] = {
        {"10.1.2.3", 1, 0x0A010203u, 0xFFFFFFFFu},   {"10.1.2.3/32", 1, 0x0A010203u, 0xFFFFFFFFu},
        {"10.1.2.3/24", 1, 0x0A010200u, 0xFFFFFF00u}, {"10.1.2.3/08", 1, 0x0A000000u, 0xFF000000u},
        {"10.1.2.3/1", 1, 0x00000000u, 0x80000000u},  {"10.1.2.3/0", 1, 0, 0},
        {"10.1.2.3/33", 0, 0, 0},                     {"10.1.2.3/032", 0, 0, 0},
        {"10.1.2.3/", 0, 0, 0},                       {"10.1.2.3/-1", 0, 0, 0},
        {"10.1.2.3/2a", 0, 0, 0},                     {"10.1.2/8", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        uint32_t network = 1, mask = 1;
        EXPECT_EQ(CEthernetUntility::ParseAdmittedPeer(c.entry, network, mask), c.ok);
        EXPECT_EQ(CEthernetUntility::IsAddressListEntry(c.entry), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(network, c.network);
        EXPECT_EQ(mask, c.mask);
    }
}

TEST(EthernetUtility, PeersAreAdmittedByTheListOrAsLoopbackWithoutOne) {
    CMyArray<CString> none;
    CMyArray<CString> list;
    list.Add(CString(u"192.168.4.0/24"));
    list.Add(CString(u"10.9.9.9"));
    CMyArray<CString> everyone;
    everyone.Add(CString(u"0.0.0.0/0"));
    struct Case {
        const char* peer;
        const CMyArray<CString>* admitted;
        int admittedResult;
    } cases[] = {
        {"127.0.0.1", &none, 1},       {"127.255.0.9", &none, 1},     {"128.0.0.1", &none, 0},
        {"126.255.255.255", &none, 0}, {"192.168.1.7", &none, 0},     {"192.168.4.0", &list, 1},
        {"192.168.4.255", &list, 1},   {"192.168.5.0", &list, 0},     {"192.168.3.255", &list, 0},
        {"10.9.9.9", &list, 1},        {"10.9.9.8", &list, 0},        {"10.9.9.10", &list, 0},
        {"127.0.0.1", &list, 0},       {"203.0.113.5", &everyone, 1}, {"1.2.3", &everyone, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CEthernetUntility::IsPeerAdmitted(c.peer, *c.admitted), c.admittedResult) << c.peer;
    for (const char* loop : {"127.0.0.1", "127.255.255.255", "127.0.0.0"}) EXPECT_EQ(CEthernetUntility::IsLoopbackAddress(loop), 1) << loop;
    for (const char* other : {"126.0.0.1", "128.0.0.1", "255.0.0.1", "0.0.0.0", "127.0.0", "localhost"})
        EXPECT_EQ(CEthernetUntility::IsLoopbackAddress(other), 0) << other;
}

TEST(EthernetUtility, HostIPListEndsWithLoopbackOnce) {
    CEthernetUntility::SetHostIPSource(InjectedSource);
    CMyArray<in_addr> addresses;
    CMyArray<CMyStringW> texts;
    struct Case {
        int source, count;
    } cases[] = {{1, 3}, {0, 1}, {2, 2}};
    for (const Case& c : cases) {
        g_sourceCase = c.source;
        ASSERT_EQ(c.count, CEthernetUntility::GetHostIPList(addresses, texts)) << c.source;
        ASSERT_EQ(c.count, texts.GetSize());
        EXPECT_EQ(CMyStringW("127.0.0.1"), texts[c.count - 1]);
        EXPECT_EQ(A("127.0.0.1").s_addr, addresses[c.count - 1].s_addr);
        int loopbacks = 0;
        for (int i = 0; i < c.count; ++i) loopbacks += addresses[i].s_addr == A("127.0.0.1").s_addr;
        EXPECT_EQ(1, loopbacks);
    }
    g_sourceCase = 1;
    CEthernetUntility::GetHostIPList(addresses, texts);
    EXPECT_EQ(CMyStringW("192.168.1.5"), texts[0]);
    EXPECT_EQ(CMyStringW("10.0.0.7"), texts[1]);
    CEthernetUntility::SetHostIPSource(nullptr);
    // The real list also ends with the loopback entry.
    const int n = CEthernetUntility::GetHostIPList(addresses, texts);
    ASSERT_GE(n, 1);
    EXPECT_EQ(CMyStringW("127.0.0.1"), texts[n - 1]);
}

TEST(EthernetUtility, ResolvesNumericAndLocalhost) {
    CMyArray<unsigned int> addresses;
    ASSERT_EQ(1, CEthernetUntility::my_gethostbyname("127.0.0.1", addresses));
    ASSERT_EQ(1, addresses.GetSize());
    EXPECT_EQ(A("127.0.0.1").s_addr, addresses[0]);
    EXPECT_EQ(1, CEthernetUntility::my_gethostbyname("localhost", addresses));
    EXPECT_EQ(A("10.20.30.40").s_addr, CEthernetUntility::my_inet_addr("10.20.30.40"));
    ULONGLONG unused = 0;
    in_addr mask{};
    EXPECT_EQ(1, CEthernetUntility::GetLocalNetMask(unused, A("127.0.0.1"), mask));
    EXPECT_EQ(A("255.0.0.0").s_addr, mask.s_addr);
    EXPECT_EQ(0, CEthernetUntility::GetLocalNetMask(unused, A("203.0.113.77"), mask));
}

}  // namespace
