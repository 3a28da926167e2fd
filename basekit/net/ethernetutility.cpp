#include "basekit/net/ethernetutility.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <regex>
#include <string>

#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/textconv.h"
#include "platform/win/wprintf.h"

namespace {

// Serialises GetHostIPList and GetLocalHostName, as one lock of the process.
std::mutex& HostListLock() {
    static std::mutex lock;
    return lock;
}

int InterfaceAddresses(CMyArray<unsigned int>& addresses) {
    addresses.SetArraySize(0);
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return 0;
    for (ifaddrs* p = list; p; p = p->ifa_next) {
        if (!p->ifa_addr || p->ifa_addr->sa_family != AF_INET || !(p->ifa_flags & IFF_UP)) continue;
        addresses.Add(reinterpret_cast<const sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr);
    }
    ::freeifaddrs(list);
    return addresses.GetSize();
}

std::atomic<CEthernetUntility::HostIPSource> g_hostSource{nullptr};
std::atomic<CEthernetUntility::HostNetMaskSource> g_maskSource{nullptr};

std::string Narrow(const CMyStringW& text) {
    const WCHAR* p = text;
    return p ? Utf16ToUtf8(std::u16string_view(p, static_cast<size_t>(text.GetLength()))) : std::string();
}

}  // namespace

void CEthernetUntility::my_inet_ntoa(unsigned int address, char buffer[20]) {
    in_addr a{};
    a.s_addr = address;
    if (!::inet_ntop(AF_INET, &a, buffer, 20)) buffer[0] = 0;
}

const char* CEthernetUntility::my_inet_ntoa(in_addr address) {
    // Per thread: a buffer shared by the process would be overwritten by
    // another thread before the caller copied it.
    thread_local char buffer[20];
    my_inet_ntoa(address.s_addr, buffer);
    return buffer;
}

unsigned int CEthernetUntility::my_inet_addr(const char* text) {
    in_addr a{};
    MY_ASSERT(text != nullptr && ::inet_pton(AF_INET, text, &a) == 1, "my_inet_addr: not a dotted IPv4 address");
    return a.s_addr;
}

int CEthernetUntility::my_gethostbyname(const char* host, CMyArray<unsigned int>& addresses) {
    addresses.SetArraySize(0);
    if (!host) return 0;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* result = nullptr;
    const int rc = ::getaddrinfo(host, nullptr, &hints, &result);
    if (rc != 0) {
        // Not found is an ordinary answer; a temporary resolver failure is a
        // network condition, not a program error: both return 0.
        if (rc != EAI_NONAME && rc != EAI_NODATA) {
            std::string text = AFormat("CEthernetUntility::my_gethostbyname,error: dwRetval=%d , phost:%s", rc, host);
            TraceLog2File(__FUNCTION__, __LINE__, text.c_str());
        }
        return 0;
    }
    for (addrinfo* p = result; p; p = p->ai_next) {
        if (p->ai_family != AF_INET) continue;
        addresses.Add(reinterpret_cast<const sockaddr_in*>(p->ai_addr)->sin_addr.s_addr);
    }
    ::freeaddrinfo(result);
    return 1;
}

CMyStringW CEthernetUntility::my_getnamebyhost(unsigned int address) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = address;
    char host[1025];
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&sa), sizeof(sa), host, sizeof(host), nullptr, 0, 0) != 0)
        return CMyStringW();
    return CMyStringW(host);
}

void CEthernetUntility::SetHostIPSource(HostIPSource source) { g_hostSource.store(source); }

int CEthernetUntility::GetHostIPList(CMyArray<in_addr>& addresses, CMyArray<CMyStringW>& texts) {
    std::lock_guard<std::mutex> guard(HostListLock());
    CMyArray<unsigned int> found;
    HostIPSource source = g_hostSource.load();
    if (source)
        source(found);
    else
        InterfaceAddresses(found);
    addresses.SetArraySize(0);
    texts.SetArraySize(0);
    const unsigned int loopback = htonl(INADDR_LOOPBACK);
    char text[20];
    for (int i = 0; i < found.GetSize(); ++i) {
        if (found[i] == loopback) continue;  // appended once, last
        in_addr a{};
        a.s_addr = found[i];
        addresses.Add(a);
        my_inet_ntoa(found[i], text);
        texts.Add(CMyStringW(text));
    }
    in_addr lo{};
    lo.s_addr = loopback;
    addresses.Add(lo);
    texts.Add(CMyStringW("127.0.0.1"));
    return addresses.GetSize();
}

void CEthernetUntility::SetHostNetMaskSource(HostNetMaskSource source) { g_maskSource.store(source); }

int CEthernetUntility::GetLocalNetMask(ULONGLONG& /*socket*/, const in_addr& localAddress, in_addr& mask) {
    if (HostNetMaskSource source = g_maskSource.load()) {
        unsigned int given = 0;
        if (source(localAddress.s_addr, given)) {
            mask.s_addr = given;
            return 1;
        }
    }
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return 0;
    int found = 0;
    for (ifaddrs* p = list; p && !found; p = p->ifa_next) {
        if (!p->ifa_addr || !p->ifa_netmask || p->ifa_addr->sa_family != AF_INET) continue;
        if (reinterpret_cast<const sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr != localAddress.s_addr) continue;
        mask = reinterpret_cast<const sockaddr_in*>(p->ifa_netmask)->sin_addr;
        found = 1;
    }
    ::freeifaddrs(list);
    return found;
}

void CEthernetUntility::GetLocalBroadcastAddress(in_addr& address, const in_addr& mask) {
    address.s_addr = (address.s_addr & mask.s_addr) | ~mask.s_addr;
}

int CEthernetUntility::IsTargetHostReachable(const in_addr& local, const in_addr& mask, const in_addr& target) {
    // Bit by bit: a byte-wise test that skips partial mask bytes would call
    // 192.168.2.5 reachable from 192.168.0.1/23.
    return ((local.s_addr ^ target.s_addr) & mask.s_addr) == 0 ? 1 : 0;
}

int CEthernetUntility::ParseAdmittedPeer(const std::string& entry, uint32_t& network, uint32_t& mask) {
    std::string address = entry;
    int prefix = 32;
    const size_t slash = entry.find('/');
    if (slash != std::string::npos) {
        const std::string digits = entry.substr(slash + 1);
        if (digits.empty() || digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string::npos)
            return 0;
        prefix = std::stoi(digits);
        if (prefix > 32) return 0;
        address.resize(slash);
    }
    in_addr a{};
    if (::inet_pton(AF_INET, address.c_str(), &a) != 1) return 0;
    mask = prefix == 0 ? 0u : ~0u << (32 - prefix);
    network = ntohl(a.s_addr) & mask;
    return 1;
}

int CEthernetUntility::IsPeerAdmitted(const char* address, const CMyArray<CString>& admitted) {
    in_addr peer{};
    if (!address || ::inet_pton(AF_INET, address, &peer) != 1) return 0;
    const uint32_t p = ntohl(peer.s_addr);
    if (admitted.GetSize() == 0) return (p >> 24) == 127 ? 1 : 0;
    for (int i = 0; i < admitted.GetSize(); ++i) {
        uint32_t network = 0, mask = 0;
        if (ParseAdmittedPeer(admitted[i].ToUtf8(), network, mask) && (p & mask) == network) return 1;
    }
    return 0;
}

int CEthernetUntility::isIpAddressLegal(const CMyStringW& text) {
    static const std::regex pattern(
        "^([1-9]|([1-9][0-9])|(1[0-9][0-9])|(2[0-4][0-9])|(25[0-5]))"
        "(\\.([0-9]|([1-9][0-9])|(1[0-9][0-9])|(2[0-4][0-9])|(25[0-5]))){3}$",
        std::regex::ECMAScript);
    const std::string narrow = Narrow(text);
    return std::regex_match(narrow, pattern) ? 1 : 0;
}

int CEthernetUntility::GetLocalHostName(CMyStringW& name) {
    std::lock_guard<std::mutex> guard(HostListLock());
    char buffer[256];
    std::memset(buffer, 0, sizeof(buffer));
    ::gethostname(buffer, 254);
    name = CMyStringW(buffer);
    return 1;
}

int CEthernetUntility::IsAddressListEntry(const std::string& text) {
    // An address list entry is what the peer admission reads: one address
    // with an optional prefix length.
    uint32_t network = 0, mask = 0;
    return ParseAdmittedPeer(text, network, mask);
}

int CEthernetUntility::IsLoopbackAddress(const std::string& text) {
    in_addr a{};
    return ::inet_pton(AF_INET, text.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127 ? 1 : 0;
}
