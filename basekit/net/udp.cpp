#include "basekit/net/udp.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "basekit/net/netsendguard.h"
#include "basekit/net/tcpstreamchannel.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"
#include "platform/win/winerror.h"
#include "platform/win/wprintf.h"

namespace {

constexpr int kRecvBuffer = 32000;
std::atomic<int> g_dropped{0};

// The Windows socket number of a UDP call's errno.
int UdpWsa(int err) { return err == EACCES ? static_cast<int>(WSAEACCES) : static_cast<int>(SocketErrnoToWsa(err)); }

void Box(const std::u16string& text) { AfxMessageBox(text.c_str(), MB_OK); }

void Trace(const std::string& text) { TraceLog2File("udp", __LINE__, text.c_str()); }

// Send errors that tell of the machine's network as it is now, not of a
// fault of the program: a link that is down, an address or a route that is
// gone (an unplugged cable, a USB adapter pulled, an address changed), a
// firewall's refusal. They pass once the network is back.
bool IsNetworkCondition(int err) {
    switch (err) {
        case ENETUNREACH:
        case ENETDOWN:
        case EHOSTUNREACH:
        case EHOSTDOWN:
        case ENONET:
        case EPERM:
            return true;
        default:
            return false;
    }
}

bool IsLoopback(unsigned int address) { return (ntohl(address) >> 24) == 127; }

// A number outside 0 .. 65535 names no port; cut to 16 bits it would bind
// or reach whatever uses its low bits.
bool IsPortNumber(int port) { return port >= 0 && port <= 65535; }

}  // namespace

namespace {

// The receive thread that hands a datagram to its receiver on this thread,
// and the receiver whose handler runs on this thread (null elsewhere).
thread_local const CUdpReciever_Thread* t_pDeliveringThread = nullptr;
thread_local const CUdpReciever* t_pInHandlerOf = nullptr;

// Sets a thread-local pointer for a scope.
template <typename T>
class ThreadLocalScope {
public:
    ThreadLocalScope(const T*& slot, const T* value) : m_slot(slot), m_old(slot) { slot = value; }
    ~ThreadLocalScope() { m_slot = m_old; }
    ThreadLocalScope(const ThreadLocalScope&) = delete;
    ThreadLocalScope& operator=(const ThreadLocalScope&) = delete;

private:
    const T*& m_slot;
    const T* m_old;
};

}  // namespace

// ---- receive thread ----

CUdpReciever_Thread::CUdpReciever_Thread() { m_nWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

CUdpReciever_Thread::~CUdpReciever_Thread() {
    ReleaseSubClass_CBaseBindThread();
    // Closed only after the thread ended: a number is never reused under a
    // running receive.
    if (m_nSocket >= 0) ::close(m_nSocket);
    if (m_nCompanion >= 0) ::close(m_nCompanion);
    if (m_nWake >= 0) ::close(m_nWake);
}

int CUdpReciever_Thread::SetRecvIPAndPort(const WCHAR* ip, int port, ICUdpReciever* receiver) {
    return BindRecvIPAndPort(ip, port, receiver) && StartReceiving();
}

int CUdpReciever_Thread::StartReceiving() { return BeginThread(nullptr, 15, 2, 300000, nullptr); }

int CUdpReciever_Thread::BindRecvIPAndPort(const WCHAR* ip, int port, ICUdpReciever* receiver) {
    MY_ASSERT(m_nSocket < 0, "SetRecvIPAndPort: the thread already holds a socket");
    if (!IsPortNumber(port)) {
        Trace("CUdpReciever_Thread: not a port: " + std::to_string(port));
        return 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    const std::string narrow = Utf16ToUtf8(std::u16string_view(ip ? ip : u""));
    if (!narrow.empty() && ::inet_pton(AF_INET, narrow.c_str(), &address.sin_addr) != 1) {
        Trace("CUdpReciever_Thread: not an address: " + narrow);
        return 0;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        Trace(std::string("CUdpReciever_Thread: socket failed: ") + std::strerror(errno));
        return 0;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    socklen_t len = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len) != 0) {
        // The address may have vanished since it was listed; the next
        // binding tries again.
        Trace("CUdpReciever_Thread: bind " + narrow + ":" + std::to_string(port) + " failed: " + std::strerror(errno));
        ::close(fd);
        return 0;
    }
    m_nSocket = fd;
    m_cBound = address;
    m_cBuffer.AllocateBuffer(kRecvBuffer, 0);
    m_pReceiver = receiver;
    return 1;
}

void CUdpReciever_Thread::AdoptCompanion(int fd, CUdpReciever* owner) {
    m_nCompanion = fd;
    m_pCompanionOwner = owner;
}

void CUdpReciever_Thread::EndWithoutWait() {
    m_bCloseAtEnd = true;
    EndThread(0, 0);
}

void CUdpReciever_Thread::User_FinishRun(void*) {
    if (!m_bCloseAtEnd) return;
    // This thread was the last to use them.
    if (m_nSocket >= 0) ::close(m_nSocket);
    if (m_nCompanion >= 0) ::close(m_nCompanion);
    m_nSocket = -1;
    m_nCompanion = -1;
}

void CUdpReciever_Thread::User_PreEndThread(void*) {
    const uint64_t one = 1;
    if (m_nWake >= 0) (void)!::write(m_nWake, &one, sizeof(one));
}

void CUdpReciever_Thread::User_WhileLoop(void*) {
    pollfd fds[3] = {{m_nWake, POLLIN, 0}, {m_nSocket, POLLIN, 0}, {m_nCompanion, POLLIN, 0}};
    const int n = ::poll(fds, m_nCompanion >= 0 ? 3 : 2, -1);
    if (n < 0) return;  // EINTR: the next pass waits again
    if (fds[0].revents) return;  // ending
    if (fds[1].revents) ReceiveOne(m_nSocket, false);
    if (beThreadClose()) return;  // ended by the handler of that datagram
    if (m_nCompanion >= 0 && fds[2].revents) ReceiveOne(m_nCompanion, true);
}

void CUdpReciever_Thread::ReceiveOne(int fd, bool companion) {
    sockaddr_in source{};
    iovec iov{m_cBuffer.GetBuffer(), static_cast<size_t>(kRecvBuffer)};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr msg{};
    msg.msg_name = &source;
    msg.msg_namelen = sizeof(source);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = companion ? control : nullptr;
    msg.msg_controllen = companion ? sizeof(control) : 0;
    const ssize_t got = ::recvmsg(fd, &msg, MSG_TRUNC | MSG_DONTWAIT);
    if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) return;
        const int wsa = UdpWsa(errno);
        if (!m_bErrorShown) {
            m_bErrorShown = 1;
            Box(WFormat(u"CUdpReciever_Thread:recvfrom Error:%d", wsa));
        } else {
            Trace("CUdpReciever_Thread: recvfrom error " + std::to_string(wsa));
        }
        timespec pause{0, 10 * 1000000L};
        ::nanosleep(&pause, nullptr);
        return;
    }
    if (got >= kRecvBuffer || (msg.msg_flags & MSG_TRUNC)) {
        ++g_dropped;
        Trace("CUdpReciever_Thread: datagram of " + std::to_string(got) + " bytes dropped (32,000 or more)");
        return;
    }
    const ThreadLocalScope<CUdpReciever_Thread> delivering(t_pDeliveringThread, this);
    if (!companion) {
        m_pReceiver->OnRecvUdpPack_Thread(m_cBuffer.GetBuffer(), static_cast<int>(got), source, m_cBound);
        return;
    }
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
        in_pktinfo info;
        std::memcpy(&info, CMSG_DATA(c), sizeof(info));
        m_pCompanionOwner->DispatchCompanionDatagram(m_cBuffer.GetBuffer(), static_cast<int>(got), source,
                                                     info.ipi_spec_dst.s_addr, ntohs(m_cBound.sin_port));
        return;
    }
}

// ---- receiver ----

CUdpReciever::CUdpReciever() = default;

CUdpReciever::~CUdpReciever() {
    MY_ASSERT_IN_DESTRUCTOR(m_bReleased, "CUdpReciever destroyed without ReleaseSubClass_CUdpReciever");
}

int CUdpReciever::GetDroppedDatagramCount() { return g_dropped.load(); }

void CUdpReciever::ReleaseSubClass_CUdpReciever() {
    m_bReleased = 1;
    std::vector<std::unique_ptr<CUdpReciever_Thread>> old;
    {
        CAutoLock<CMyCriticalSection> guard(&m_hThreadLock);
        old.swap(m_aThreads);
    }
    EndThreads(old);
}

void CUdpReciever::EndThreads(std::vector<std::unique_ptr<CUdpReciever_Thread>>& old) {
    if (t_pInHandlerOf == this) {
        for (auto& thread : old) thread->EndWithoutWait();
        CAutoLock<CMyCriticalSection> guard(&m_hThreadLock);
        for (auto& thread : old) m_aEndedInHandler.push_back(std::move(thread));
        old.clear();
        return;
    }
    std::vector<std::unique_ptr<CUdpReciever_Thread>> ended;
    {
        CAutoLock<CMyCriticalSection> guard(&m_hThreadLock);
        ended.swap(m_aEndedInHandler);
    }
    old.clear();
    ended.clear();
}

void CUdpReciever::SetListenPort(int port) {
    CMyArray<in_addr> addresses;
    CMyArray<CMyStringW> texts;
    GetHostIPList(addresses, texts);
    // Adjacent duplicates collapse to one entry.
    for (int i = 0; i + 1 < texts.GetSize();) {
        if (texts[i] == texts[i + 1]) {
            for (int k = i; k + 1 < texts.GetSize(); ++k) texts[k] = texts[k + 1];
            texts.SetArraySize(texts.GetSize() - 1);
        } else {
            ++i;
        }
    }
    // The old threads end (and their sockets close) before new ones bind;
    // called back from the handler, they are only asked to end.
    std::vector<std::unique_ptr<CUdpReciever_Thread>> old;
    {
        CAutoLock<CMyCriticalSection> guard(&m_hThreadLock);
        old.swap(m_aThreads);
    }
    EndThreads(old);

    std::vector<std::unique_ptr<CUdpReciever_Thread>> fresh;
    for (int i = 0; i < texts.GetSize(); ++i) {
        auto thread = std::make_unique<CUdpReciever_Thread>();
        const WCHAR* text = texts[i];
        if (thread->BindRecvIPAndPort(text, port, this)) fresh.push_back(std::move(thread));
    }
    // One companion per distinct port, read by the first thread of that port.
    for (size_t i = 0; i < fresh.size(); ++i) {
        const unsigned short p = fresh[i]->GetCurBindRecvListenPort();
        bool first = true;
        for (size_t k = 0; k < i; ++k)
            if (fresh[k]->GetCurBindRecvListenPort() == p) first = false;
        if (!first) continue;
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        if (fd < 0) continue;
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof(one));
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(p);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof(any)) != 0) {
            Trace("CUdpReciever: companion 0.0.0.0:" + std::to_string(p) + " not bound: " + std::strerror(errno));
            ::close(fd);
            continue;
        }
        fresh[i]->AdoptCompanion(fd, this);
    }
    // Started once their sockets are complete: a running thread never sees
    // its companion appear.
    for (auto& thread : fresh) thread->StartReceiving();
    CAutoLock<CMyCriticalSection> guard(&m_hThreadLock);
    m_aThreads.swap(fresh);
}

unsigned short CUdpReciever::GetLocalIpListenPort(unsigned int ip) {
    CAutoLock<CMyCriticalSection> guard(&m_hThreadLock);
    for (const auto& thread : m_aThreads)
        if (thread->GetCurBindRecvIP() == ip) return thread->GetCurBindRecvListenPort();
    return 0;
}

void CUdpReciever::DispatchCompanionDatagram(void* data, int length, const sockaddr_in& source, unsigned int localIp,
                                             unsigned short port) {
    sockaddr_in local{};
    {
        CAutoLock<CMyCriticalSection> guard(&m_hThreadLock);
        bool found = false;
        for (const auto& thread : m_aThreads) {
            if (thread->GetCurBindRecvIP() == localIp && thread->GetCurBindRecvListenPort() == port) {
                local = thread->GetCurBindSocketInfo();
                found = true;
                break;
            }
        }
        if (!found) return;
    }
    OnRecvUdpPack_Thread(data, length, source, local);
}

void CUdpReciever::OnRecvUdpPack_Thread(void* data, int length, sockaddr_in source, sockaddr_in local) {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    // A thread ended while it waited here (a handler released the receiver
    // or bound it anew) delivers nothing more.
    if (t_pDeliveringThread != nullptr && t_pDeliveringThread->beThreadClose()) return;
    const ThreadLocalScope<CUdpReciever> inHandler(t_pInHandlerOf, this);
    OnRecvUdpPack(data, length, source, local);
}

// ---- sender ----

CUdpSender::CUdpSender() {
    m_nSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_nSocket < 0) Box(WFormat(u"CUdpSender ,socket : %d ", UdpWsa(errno)));
    m_cBound.sin_addr.s_addr = 0xFFFFFFFFu;
}

CUdpSender::~CUdpSender() {
    if (m_nSocket >= 0) ::close(m_nSocket);
}

void CUdpSender::SetTargetAddr(const WCHAR* ip, int port) {
    const std::string narrow = Utf16ToUtf8(std::u16string_view(ip ? ip : u""));
    SetTargetAddr(my_inet_addr(narrow.c_str()), port);
}

void CUdpSender::SetTargetAddr(unsigned int ip, int port) {
    m_cTarget = sockaddr_in{};
    m_cTarget.sin_family = AF_INET;
    m_cTarget.sin_port = htons(static_cast<uint16_t>(port));
    m_cTarget.sin_addr.s_addr = ip;
    m_bTargetPortBad = !IsPortNumber(port);
    if (m_bTargetPortBad) Trace("CUdpSender: not a port: " + std::to_string(port));
}

int CUdpSender::SetSendBindIP(const char* ip) { return SetSendBindIP(my_inet_addr(ip)); }

int CUdpSender::SetSendBindIP(unsigned int ip) {
    if (ip == m_nBoundIP) return 1;
    if (m_nSocket >= 0) ::close(m_nSocket);
    // The new socket is unbound until its bind succeeds. Keeping the former
    // address here would report a binding the socket does not have, and a
    // later bind to that address (back after a link change) would be taken
    // as done and leave the socket unbound.
    m_nBoundIP = 0xFFFFFFFFu;
    m_cBound = sockaddr_in{};
    m_cBound.sin_addr.s_addr = 0xFFFFFFFFu;
    m_nSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_nSocket < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ip;
    if (::bind(m_nSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        Trace("CUdpSender: bind to " + std::string(my_inet_ntoa(address.sin_addr)) + " failed: " + std::strerror(errno));
        return 0;
    }
    m_nBoundIP = ip;
    socklen_t len = sizeof(address);
    if (::getsockname(m_nSocket, reinterpret_cast<sockaddr*>(&address), &len) == 0) m_cBound = address;
    return 1;
}

bool CUdpSender::LoopbackCannotReach(unsigned int destination) const {
    // Linux refuses (EINVAL) a datagram from a loopback address to another
    // host: the loopback entry of the host list reaches this machine only.
    return m_nLastSendErrno == EINVAL && m_nSocket >= 0 && m_nBoundIP != 0xFFFFFFFFu && IsLoopback(m_nBoundIP) &&
           !IsLoopback(destination);
}

int CUdpSender::SendTo(const sockaddr_in& to, const void* data, int length, int& wsa) {
    m_nLastSendErrno = 0;
    if (!NetSendAllowed(to.sin_addr.s_addr)) {
        wsa = static_cast<int>(WSAENETUNREACH);
        return -1;
    }
    ssize_t n;
    do {
        n = ::sendto(m_nSocket, data, static_cast<size_t>(length), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
                     sizeof(to));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        m_nLastSendErrno = errno;
        wsa = UdpWsa(errno);
        return -1;
    }
    MY_ASSERT(n == length, "SendUdpPack: a datagram left in part");
    m_bNetworkConditionTraced = 0;
    return 1;
}

int CUdpSender::SendUdpPack(const void* data, int length, int* error) {
    MY_ASSERT(m_cTarget.sin_family == AF_INET, "SendUdpPack: SetTargetAddr was never called");
    int wsa = static_cast<int>(WSAEINVAL);
    if (!m_bTargetPortBad && SendTo(m_cTarget, data, length, wsa) == 1) return 1;
    if (error)
        *error = wsa;
    else
        // A network condition, not a program fault: the box, then 0.
        Box(WFormat(u"SendUdpPack Error ID:%d", wsa));
    return 0;
}

int CUdpSender::SendUdpPack(unsigned int ip, int port, const void* data, int length, int* error) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = ip;
    int wsa = static_cast<int>(WSAEINVAL);
    m_nLastSendErrno = 0;
    if (IsPortNumber(port) && SendTo(to, data, length, wsa) == 1) return 1;
    if (error) *error = wsa;
    if (wsa == static_cast<int>(WSAEADDRNOTAVAIL)) {
        if (!error) {
            const unsigned char* b = reinterpret_cast<const unsigned char*>(&ip);
            Box(WFormat(u"SendUdpPack 函数发送的目标地址: %d.%d.%d.%d 无效,请检查IP是否在同一网段", b[0], b[1], b[2],
                        b[3]));
            Box(WFormat(u"SendUdpPack Error ID:%d", wsa));
        }
    } else if (error && (IsNetworkCondition(m_nLastSendErrno) || LoopbackCannotReach(ip))) {
        // The caller has the code; a box from a background sender for every
        // datagram while a link is down would stall it behind the box. Traced
        // once until a send passes again.
        if (!m_bNetworkConditionTraced) {
            m_bNetworkConditionTraced = 1;
            Trace("CUdpSender: send to " + std::string(my_inet_ntoa(to.sin_addr)) + " failed: " +
                  std::strerror(m_nLastSendErrno) + " (error " + std::to_string(wsa) + ")");
        }
    } else if (wsa != static_cast<int>(WSAENOBUFS)) {
        Box(WFormat(u"SendUdpPack Error ID:%d", wsa));
    }
    return 0;
}

int CUdpSender::SetBoardcastOpt(int on) {
    MY_ASSERT(m_nSocket >= 0, "SetBoardcastOpt: no socket");
    const int value = on;
    if (::setsockopt(m_nSocket, SOL_SOCKET, SO_BROADCAST, &value, sizeof(value)) != 0) {
        Box(WFormat(u"SetBoardcastOpt Error ID:%d", UdpWsa(errno)));
        return 0;
    }
    return 1;
}

int CUdpSender::GetBoardcastOpt(int& on) {
    MY_ASSERT(m_nSocket >= 0, "GetBoardcastOpt: no socket");
    int value = 0;
    socklen_t len = sizeof(value);
    if (::getsockopt(m_nSocket, SOL_SOCKET, SO_BROADCAST, &value, &len) != 0) {
        Box(WFormat(u"GetBoardCastOpt Error ID:%d", UdpWsa(errno)));
        return 0;
    }
    on = value;
    return 1;
}

int CUdpSender::GetLocalNetMask(unsigned int ip, unsigned int& mask) {
    if (m_nSocket < 0) return 0;
    ULONGLONG socket = static_cast<ULONGLONG>(m_nSocket);
    in_addr local{};
    local.s_addr = ip;
    in_addr found{};
    const int result = CEthernetUntility::GetLocalNetMask(socket, local, found);
    if (result == 1) mask = found.s_addr;
    return result;
}
