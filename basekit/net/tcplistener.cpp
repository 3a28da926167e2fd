#include "basekit/net/tcplistener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "basekit/net/sharememchannel.h"
#include "basekit/system/tracelog.h"
#include "basekit/system/tracewait.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"
#include "platform/win/wprintf.h"

namespace {
constexpr int kAcceptStack = 300000;
// A burst of clients connecting at once must not overflow the accept queue:
// a dropped connection request is retried by the client only after 1 s, so
// with a short queue (64) a burst of a thousand links took a second per
// overflow. The kernel caps this at net.core.somaxconn.
constexpr int kListenBacklog = SOMAXCONN;
constexpr int kLongestAcceptPause = 100;  // ms
}  // namespace

// ---- CTcpLikeListerner ----

CTcpLikeListerner::~CTcpLikeListerner() {
    MY_ASSERT_IN_DESTRUCTOR(m_bReleased, "a listener destroyed without ReleaseSubClass_CTcpListener");
}

int CTcpLikeListerner::Listen(const CString& address, unsigned int port) {
    MY_ASSERT(!m_bListening, "Listen on a listener that listens already");
    int workers = 0;
    if (!InitStreamListerner(address, port, workers)) return 0;
    MY_ASSERT(workers >= 1, "InitStreamListerner reported no worker");
    try {
        Init(workers, 0, kAcceptStack);
        for (int i = 0; i < workers; ++i) AddNewDelayProcess(i, 0, 0, nullptr);
    } catch (...) {
        // The system refused an accept thread (or its memory): the loops
        // that started are ended and what InitStreamListerner opened is
        // freed, so the port can be listened on again; the caller still
        // gets the refusal.
        TerminateAllDelayProcess(1);
        OnListenerClosed();
        throw;
    }
    m_bListening = 1;
    return 1;
}

int CTcpLikeListerner::CloseListen() {
    // Each running loop gets its close request (OnExitListerner) and is
    // waited for; then what the listener opened is freed, when no accept
    // can use it any more.
    TerminateAllDelayProcess(1);
    if (m_bListening) OnListenerClosed();
    m_bListening = 0;
    return 1;
}

void CTcpLikeListerner::ReleaseSubClass_CTcpListener() {
    if (m_bReleased) return;
    CloseListen();
    ReleaseSubClass_CQueueTask_MutiTask_Thread();
    m_bReleased = 1;
}

void CTcpLikeListerner::OnProcessQueueTask_Thread(int worker, int /*taskId*/, void* /*data*/) {
    while (!BeTerminateCurDelayPorcess(worker)) {
        CSmartPointer<CTCPLikeCommunicatorBase> channel;
        if (!WaitFroStreamConnect(channel, worker)) return;
        if (!OnAcceptSocket(channel)) OnDenyStreamConnect(channel);
    }
}

void CTcpLikeListerner::OnPreEndProcessQueueTask_Thread(int worker) { OnExitListerner(worker); }

// ---- CTcpListerner ----

int CTcpListerner::InitStreamListerner(const CString& address, unsigned int port, int& workers) {
    // Port 0 means a number free for both channels: a number the system
    // hands out for TCP may be bound as a shared-memory port elsewhere, so
    // a few others are tried.
    const int attempts = port == 0 ? 16 : 1;
    for (int i = 0; i < attempts; ++i) {
        const int r = OpenListener(address, port, workers);
        if (r != -1) return r;
    }
    return 0;
}

int CTcpListerner::OpenListener(const CString& address, unsigned int port, int& workers) {
    const std::string text = address.ToUtf8();
    in_addr ip{};
    if (port > 65535 || ::inet_pton(AF_INET, text.c_str(), &ip) != 1) {
        TraceLog2File(__FUNCTION__, __LINE__,
                      AFormat("listener: bad address or port \"%s\":%u", text.c_str(), port).c_str());
        return 0;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        TraceLog2File(__FUNCTION__, __LINE__,
                      AFormat("CTcpListerner::InitStreamListerner Error1 , errID: %d",
                              static_cast<int>(SocketErrnoToWsa(errno)))
                          .c_str());
        return 0;
    }
    // TIME_WAIT connections of an earlier run must not block a restart; a
    // live listener on the port still makes bind fail on Linux.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr = ip;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) {
        const int err = errno;
        ::close(fd);
        std::u16string box;
        if (err == EADDRINUSE)
            box = WFormat(u"监听端口 %d 发生错误, 该端口已经被绑定了, 请释放绑定此监听端口程序!", static_cast<int>(port));
        else if (err == EADDRNOTAVAIL)
            box = WFormat(u"监听端口 %d 发生错误, 错误号为:%d , 此错误可能是防火墙拦截导致的!", static_cast<int>(port),
                          static_cast<int>(SocketErrnoToWsa(err)));
        else
            box = WFormat(u"CTcpListener2::Listen::bind error : %d", static_cast<int>(SocketErrnoToWsa(err)));
        AfxMessageBox(box.c_str());
        return 0;
    }
    if (::listen(fd, kListenBacklog) != 0) {
        const int err = errno;
        ::close(fd);
        AfxMessageBox(WFormat(u"CTcpListener2::Listen::bind error : %d", static_cast<int>(SocketErrnoToWsa(err))).c_str());
        return 0;
    }
    socklen_t len = sizeof(sa);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    const unsigned int bound = ntohs(sa.sin_port);
    // The same number becomes this process's shared-memory port.
    if (!CShareMemStreamCommunicatorBindManager::BindPort(static_cast<int>(bound))) {
        ::close(fd);
        TraceLog2File(__FUNCTION__, __LINE__,
                      AFormat("listener: shared-memory port %u is bound by another listener", bound).c_str());
        return -1;
    }
    m_bShareMemBound = 1;
    m_nPort = bound;
    m_nListenFd.store(fd);
    workers = 2;
    return 1;
}

int CTcpListerner::WaitFroStreamConnect(CSmartPointer<CTCPLikeCommunicatorBase>& channel, int worker) {
    MY_ASSERT(worker == 0 || worker == 1, AFormat("WaitFroStreamConnect: worker %d of 2", worker).c_str());
    if (worker == 0) return AcceptTcp(channel);
    CSmartPointer<CTcpLikeShareMemCommunicator> shm =
        CShareMemStreamCommunicatorBindManager::WaitForConnection(static_cast<int>(m_nPort));
    if (shm == 0) return 0;
    channel = shm;
    return 1;
}

int CTcpListerner::AcceptTcp(CSmartPointer<CTCPLikeCommunicatorBase>& channel) {
    int pause = 1;
    int traced = 0;
    for (;;) {
        const int listenFd = m_nListenFd.load();
        if (listenFd < 0 || BeTerminateCurDelayPorcess(0)) return 0;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            CSmartPointer<CTCPStreamCommunicator> tcp(1);
            tcp->SetSocket(fd);
            channel = tcp;
            return 1;
        }
        const int err = errno;
        switch (err) {
            case EINVAL:  // shut down by CloseListen
            case EBADF:
            case ENOTSOCK:
                return 0;
            case EINTR:
            case EAGAIN:
            case ECONNABORTED:  // the client gave up before we took it
            case EPROTO:
            case EPERM:
            case ENETDOWN:
            case ENOPROTOOPT:
            case EHOSTDOWN:
            case ENONET:
            case EHOSTUNREACH:
            case EOPNOTSUPP:
            case ENETUNREACH:
                continue;
            default:
                // Out of descriptors or memory, or unknown: the listener
                // stays up and tries again; the pause keeps a persistent
                // failure from spinning.
                if (!traced) {
                    TraceLog2File(__FUNCTION__, __LINE__,
                                  AFormat("accept failed (errno %d), retrying", err).c_str());
                    traced = 1;
                }
                My_Sleep(pause);
                pause = std::min(pause * 2, kLongestAcceptPause);
                continue;
        }
    }
}

void CTcpListerner::OnDenyStreamConnect(CSmartPointer<CTCPLikeCommunicatorBase> channel) {
    if (channel != 0) channel->OnCloseChannel();
}

void CTcpListerner::OnExitListerner(int worker) {
    if (worker == 0) {
        // shutdown wakes a blocked accept (EINVAL); the descriptor is closed
        // only after the loop ended, so its number is not reused under it.
        const int fd = m_nListenFd.load();
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    } else if (worker == 1 && m_bShareMemBound) {
        CShareMemStreamCommunicatorBindManager::DestroyBindPort(static_cast<int>(m_nPort));
        m_bShareMemBound = 0;
    }
}

void CTcpListerner::OnListenerClosed() {
    const int fd = m_nListenFd.exchange(-1);
    if (fd >= 0) ::close(fd);
    if (m_bShareMemBound) CShareMemStreamCommunicatorBindManager::DestroyBindPort(static_cast<int>(m_nPort));
    m_bShareMemBound = 0;
    m_nPort = 0;
}
