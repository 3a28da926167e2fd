#include "basekit/net/tcpstreamchannel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "basekit/system/tracelog.h"
#include "basekit/threads/forkgeneration.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/textconv.h"
#include "platform/win/winerror.h"
#include "platform/win/wprintf.h"

namespace {
constexpr int kRecvBufSize = 64 * 1024;
}

DWORD SocketErrnoToWsa(int err) {
    switch (err) {
        case EINTR: return WSAEINTR;
        case EFAULT: return WSAEFAULT;
        case EBADF:
        case ENOTSOCK: return WSAENOTSOCK;
        case ECONNABORTED: return WSAECONNABORTED;
        case ECONNRESET: return WSAECONNRESET;
        case EPIPE:
        case ESHUTDOWN: return WSAESHUTDOWN;
        case ENOTCONN: return WSAENOTCONN;
        case ETIMEDOUT: return WSAETIMEDOUT;
        default: return ErrnoToWinError(err);
    }
}

CTCPStreamCommunicator::CTCPStreamCommunicator() : m_nWakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CTCPStreamCommunicator::~CTCPStreamCommunicator() {
    const int fd = m_nFd.exchange(-1);
    if (fd >= 0) {
        if (!Inherited()) ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
    delete[] m_pRecvBuf;
    if (m_nWakeFd >= 0) ::close(m_nWakeFd);
}

bool CTCPStreamCommunicator::Inherited() const { return m_nForkGeneration.load() != ZR_ForkGeneration(); }

void CTCPStreamCommunicator::SetSocket(int fd) {
    MY_ASSERT(m_nFd.load() < 0, "SetSocket: the channel already holds a socket");
    m_nForkGeneration.store(ZR_ForkGeneration());
    m_nFd.store(fd);
    m_bOpen.store(fd >= 0 ? 1 : 0, std::memory_order_release);
}

int CTCPStreamCommunicator::SetTcpNoDelay(int fd) {
    int one = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one)) == 0) return 1;
    // A socket that the peer has already reset may refuse; the connection
    // then ends on its first read, which is the right place to report it.
    std::string text = AFormat("SetTcpNoDelay,WSAGetLastError:%d", static_cast<int>(SocketErrnoToWsa(errno)));
    TraceLog2File(__FUNCTION__, __LINE__, text.c_str());
    return 0;
}

int CTCPStreamCommunicator::Get_Local_IP(unsigned int& address) {
    sockaddr_in sa{};
    socklen_t len = sizeof(sa);
    const int fd = m_nFd.load();
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET)
        return 0;
    address = sa.sin_addr.s_addr;
    return 1;
}

CString CTCPStreamCommunicator::GetCurConnectionInfomationStr(const CString& key) {
    if (key == u"ConnectionType") return CString(u"Tcp");
    if (key == u"PeerAddress") {
        // The peer's dotted IPv4 address; empty without a connected socket.
        sockaddr_in peer{};
        socklen_t len = sizeof(peer);
        const int fd = m_nFd.load();
        if (fd < 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET)
            return CString();
        return CString(my_inet_ntoa(peer.sin_addr));
    }
    return CString();
}

namespace {

// A connect that waits at most milliseconds for the handshake: 0 connected;
// -1 refused, unreachable or not answered in time, with errno the failure's
// (the socket's own error, ETIMEDOUT for no answer in time). The socket is
// blocking again afterwards.
int ConnectWithin(int fd, const sockaddr_in& to, int milliseconds) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return -1;
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    if (rc != 0 && (errno == EINPROGRESS || errno == EINTR)) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            pollfd p{fd, POLLOUT, 0};
            const int n = ::poll(&p, 1, left > 0 ? static_cast<int>(left) : 0);
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) {
                errno = ETIMEDOUT;
                rc = -1;
                break;
            }
            int error = 0;
            socklen_t length = sizeof(error);
            rc = n == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0 ? 0 : -1;
            if (error != 0) errno = error;
            break;
        }
    }
    const int failure = errno;
    if (::fcntl(fd, F_SETFL, flags) != 0) return -1;
    errno = failure;
    return rc;
}

}  // namespace

int CTCPStreamCommunicator::ConnectChannel(const WCHAR* host, int port) {
    MY_ASSERT(m_nFd.load() < 0, "ConnectChannel: the channel already holds a socket");
    const std::string narrow = Utf16ToUtf8(host ? std::u16string_view(host) : std::u16string_view());
    // Cut to 16 bits a bad number would reach whatever listens on its low bits.
    if (port < 0 || port > 65535) {
        TraceLog2File(__FUNCTION__, __LINE__, AFormat("connect: bad port \"%s\":%d", narrow.c_str(), port).c_str());
        return 0;
    }
    CMyArray<unsigned int> addresses;
    if (!my_gethostbyname(narrow.c_str(), addresses) || addresses.GetSize() == 0) return 0;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = addresses[0];
    int rc;
    if (m_nConnectTimeOut >= 0) {
        rc = ConnectWithin(fd, sa, m_nConnectTimeOut);
    } else {
        // On Linux a blocking connect called again after a signal waits for the
        // connection already under way (and answers 0 once it is made, or its
        // error), so the retry neither starts a second one nor fails on EALREADY.
        do {
            rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof(sa));
        } while (rc != 0 && errno == EINTR);
    }
    if (rc != 0) {
        const int failure = errno;  // the connect's error, whatever the close leaves
        ::close(fd);
        errno = failure;
        return 0;
    }
    SetTcpNoDelay(fd);
    m_nForkGeneration.store(ZR_ForkGeneration());
    m_nFd.store(fd);
    m_bOpen.store(1, std::memory_order_release);
    return 1;
}

int CTCPStreamCommunicator::SendDataToChannel(const void* data, int length, int /*flags*/, CString& error) {
    // Callers pass the Windows send flag 4, which is MSG_DONTROUTE here and would fail routed peers:
    // it is dropped. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    const int fd = m_nFd.load();
    if (fd < 0 || !BeConnect()) {
        error.Format(u"TcpCloseOnSendID: %d", static_cast<int>(WSAESHUTDOWN));
        return -1;
    }
    const char* p = static_cast<const char*>(data);
    int done = 0;
    while (done < length) {
        const ssize_t n = ::send(fd, p + done, static_cast<size_t>(length - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<int>(n);
            m_nWritten.fetch_add(n, std::memory_order_relaxed);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        const int wsa = n < 0 ? static_cast<int>(SocketErrnoToWsa(errno)) : static_cast<int>(WSAESHUTDOWN);
        error.Format(u"TcpCloseOnSendID: %d", wsa);
        CloseOnError(error);
        return -1;
    }
    return length;
}

int CTCPStreamCommunicator::TrySendDataToChannel(const void* data, int length) {
    const int fd = m_nFd.load();
    if (fd < 0 || !BeConnect()) return 0;
    const char* p = static_cast<const char*>(data);
    int done = 0;
    while (done < length) {
        const ssize_t n = ::send(fd, p + done, static_cast<size_t>(length - done), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<int>(n);
            m_nWritten.fetch_add(n, std::memory_order_relaxed);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;  // full (EAGAIN) or an error the blocking send will report
    }
    return done;
}

long long CTCPStreamCommunicator::GetBytesTakenByPeer() {
    const int fd = m_nFd.load();
    int held = 0;  // written, not yet acknowledged by the peer
    if (fd < 0 || !m_bOpen.load(std::memory_order_acquire) || ::ioctl(fd, TIOCOUTQ, &held) != 0) return -1;
    return m_nWritten.load(std::memory_order_relaxed) - held;
}

int CTCPStreamCommunicator::FailRecv(int wsa, CString& error) {
    if (wsa == 0)
        error = u"TcpCloseOnRecvID: 0 (the peer closed the connection)";
    else
        error.Format(u"TcpCloseOnRecvID: %d", wsa);
    CloseOnError(error);
    return -1;
}

void CTCPStreamCommunicator::CloseOnError(const CString& text) {
    {
        // Stored before the open flag drops: whoever sees BeConnect() == 0
        // because of this error finds its text.
        std::lock_guard<std::mutex> guard(m_closeTextLock);
        if (m_bOpen.load(std::memory_order_acquire) && m_strCloseText.IsEmpty()) m_strCloseText = text;
    }
    OnCloseChannel();
}

CString CTCPStreamCommunicator::GetChannelCloseText() {
    std::lock_guard<std::mutex> guard(m_closeTextLock);
    return m_strCloseText.IsEmpty() ? CString(u"the channel closed") : m_strCloseText;
}

int CTCPStreamCommunicator::RecvDataFromChannel(void* data, int length, int /*flags*/, CString& error) {
    const int fd = m_nFd.load();
    if (fd < 0 || !m_bOpen.load(std::memory_order_acquire)) return FailRecv(static_cast<int>(WSAESHUTDOWN), error);
    if (length <= 0) return 0;
    unsigned char* out = static_cast<unsigned char*>(data);
    int done = 0;
    // Bytes read ahead by an earlier call come first.
    const int pos = m_nRecvPos.load(std::memory_order_relaxed), end = m_nRecvEnd.load(std::memory_order_relaxed);
    if (pos < end) {
        const int n = std::min(length, end - pos);
        std::memcpy(out, m_pRecvBuf + pos, static_cast<size_t>(n));
        m_nRecvPos.store(pos + n, std::memory_order_relaxed);
        done = n;
    }
    while (done < length) {
        const int want = length - done;
        ssize_t n;
        // The read-ahead buffer is made on first use. Where the memory is
        // refused (the process's address space used up) the channel reads
        // without it, as it does for a large block: the peer's bytes still
        // arrive, a little less at a time.
        if (!m_pRecvBuf && want < kRecvBufSize) m_pRecvBuf = new (std::nothrow) unsigned char[kRecvBufSize];
        if (want >= kRecvBufSize || !m_pRecvBuf) {
            // Large blocks go straight into the caller's buffer.
            n = ::recv(fd, out + done, static_cast<size_t>(want), 0);
            if (n > 0) {
                m_nReceived.fetch_add(n, std::memory_order_relaxed);
                done += static_cast<int>(n);
                continue;
            }
        } else {
            n = ::recv(fd, m_pRecvBuf, kRecvBufSize, 0);
            if (n > 0) {
                m_nReceived.fetch_add(n, std::memory_order_relaxed);
                const int take = std::min(want, static_cast<int>(n));
                std::memcpy(out + done, m_pRecvBuf, static_cast<size_t>(take));
                done += take;
                m_nRecvEnd.store(static_cast<int>(n), std::memory_order_relaxed);
                m_nRecvPos.store(take, std::memory_order_relaxed);
                continue;
            }
        }
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes: the peer shut the connection down (or we did).
        return FailRecv(n < 0 ? static_cast<int>(SocketErrnoToWsa(errno)) : 0, error);
    }
    return length;
}

int CTCPStreamCommunicator::WaitForRecvData(int milliseconds) {
    // Bytes read ahead are there already; a closed channel is "readable" so
    // that the read reports why. Without the reader's lock the look may be
    // stale: the reader that leaves bytes read ahead wakes this wait.
    if (HasReadAhead()) return 1;
    const int fd = m_nFd.load();
    if (fd < 0 || !m_bOpen.load(std::memory_order_acquire)) return 1;
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_nWakeFd, POLLIN, 0}};  // a negative descriptor is skipped
    const int n = ::poll(fds, 2, milliseconds);
    if (n <= 0) return 0;  // time-out, or a signal: the caller looks again
    if (fds[1].revents & POLLIN) {
        uint64_t count;
        (void)!::read(m_nWakeFd, &count, sizeof(count));
    }
    return (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) ? 1 : 0;
}

int CTCPStreamCommunicator::PeekRecvData() {
    if (HasReadAhead()) return 1;
    const int fd = m_nFd.load();
    if (fd < 0 || !m_bOpen.load(std::memory_order_acquire)) return 1;
    pollfd socketOnly{fd, POLLIN, 0};
    return ::poll(&socketOnly, 1, 0) > 0 ? 1 : 0;
}

void CTCPStreamCommunicator::WakeRecvWait() {
    if (m_nWakeFd < 0) return;
    const uint64_t one = 1;
    (void)!::write(m_nWakeFd, &one, sizeof(one));
}

void CTCPStreamCommunicator::OnBindChannel() {
    const int fd = m_nFd.load();
    if (fd >= 0) SetTcpNoDelay(fd);
}

void CTCPStreamCommunicator::OnCloseChannel() {
    // close() alone would not wake a thread blocked in recv on this socket,
    // and a descriptor number closed under a running call can be reused by
    // another open: shut down now, close in the destructor.
    if (m_bOpen.exchange(0) == 0 || Inherited()) return;
    const int fd = m_nFd.load();
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}
