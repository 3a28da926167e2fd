// Stream channels: the byte pipe under a framed connection.
//
// CTCPLikeCommunicatorBase is the interface every byte channel provides (TCP
// here, shared memory in sharememchannel.h); CTCPStreamCommunicator is its
// TCP form. A channel connects, writes whole blocks, reads exact lengths and
// closes; it knows nothing of frames.
//
// What every implementation guarantees (the framed connection relies on it):
//  - RecvDataFromChannel returns only with the whole length, or -1;
//  - SendDataToChannel writes the whole block, or returns -1;
//  - after -1 the error text holds the reason and the channel is closed
//    (BeConnect 0, and it stays 0);
//  - GetChannelCloseText names why BeConnect gave 0 (the peer's close);
//  - OnCloseChannel may be called repeatedly and from any thread; it makes a
//    receive or send blocked on another thread return -1 promptly;
//  - GetCurConnectionInfomationStr("ConnectionType") names the kind ("Tcp",
//    "ShareMem"); "PeerAddress" gives a TCP peer's dotted address; other
//    keys give an empty text.
// A channel is shared through CSmartPointer by the listener and the
// connection; it is destroyed after the last holder let go.
#pragma once

#include <atomic>
#include <mutex>

#include "basekit/net/ethernetutility.h"
#include "platform/win/cstring.h"
#include "platform/win/wintypes.h"

class CTCPLikeCommunicatorBase {
public:
    virtual ~CTCPLikeCommunicatorBase() = default;

    // Answers a question about the channel by key; empty for unknown keys.
    virtual CString GetCurConnectionInfomationStr(const CString& key) = 0;
    // Connects a new channel (client side): 1 connected, 0 not.
    virtual int ConnectChannel(const WCHAR* target, int port) = 0;
    // Writes the whole block: length, or -1 when the channel has closed
    // (reason in error). flags are advisory and may be ignored.
    virtual int SendDataToChannel(const void* data, int length, int flags, CString& error) = 0;
    // Writes what the channel takes at once, without waiting: the bytes
    // written (0 .. length). An error writes nothing and records nothing:
    // the next SendDataToChannel meets it. Channels without the form write
    // nothing here.
    virtual int TrySendDataToChannel(const void* /*data*/, int /*length*/) { return 0; }
    // A count that grows as the peer takes what this end wrote (the bytes it
    // acknowledged), looked at to tell a peer that takes data slowly from one
    // that takes nothing while a write waits in the channel; -1 when the
    // channel cannot tell. Any thread.
    virtual long long GetBytesTakenByPeer() { return -1; }
    // A count that grows with every byte that arrives from the peer, also
    // while a read still waits for the rest of its length: a reader blocked
    // in a long block on a slow link is told from one whose peer sends
    // nothing. -1 when the channel cannot tell. Any thread.
    virtual long long GetBytesReceived() { return -1; }
    // Reads exactly length bytes: length, or -1 when the channel has closed
    // (reason in error).
    virtual int RecvDataFromChannel(void* data, int length, int flags, CString& error) = 0;
    // Waits up to milliseconds (0: only looks) until a read would find bytes
    // or the channel has closed (a read then reports it): 1. 0 when the time
    // ran out or WakeRecvWait ended the wait. -1 for a channel without this
    // wait: its reader only blocks in RecvDataFromChannel. Called by the one
    // thread that reads at a time.
    virtual int WaitForRecvData(int /*milliseconds*/) { return -1; }
    // Ends a WaitForRecvData that runs on another thread now (or the next one
    // at once); any thread.
    virtual void WakeRecvWait() {}
    // One look without waiting: 1 when a read would find bytes or the close,
    // 0 when not. Unlike WaitForRecvData(0) it leaves a pending WakeRecvWait
    // for the next wait. -1 for a channel without this look. The reading
    // thread only.
    virtual int PeekRecvData() { return -1; }
    // 1 when WaitForRecvData may run while another thread reads (the reader
    // of the moment holding the caller's read lock): the idle reader then
    // sleeps without that lock, and a thread waiting for a reply may take
    // the frame meanwhile. 0 by default: the wait needs the lock.
    virtual int WaitNeedsNoReadLock() { return 0; }
    // Called once when a connection takes an accepted channel.
    virtual void OnBindChannel() = 0;
    // Closes the channel; idempotent, any thread; wakes blocked calls.
    virtual void OnCloseChannel() = 0;
    // Nonzero while the channel is usable.
    virtual int BeConnect() = 0;
    // Why BeConnect() gives 0 when nobody recorded an error: a channel that
    // the peer can close on its own (shared memory) names that cause here,
    // so the connection that notices it first still records the real reason.
    virtual CString GetChannelCloseText() { return CString(u"the channel closed"); }
};

// Maps a socket errno to the Windows socket error number the reason texts
// carry (EINTR 10004, EFAULT 10014, EBADF/ENOTSOCK 10038, ECONNABORTED 10053,
// ECONNRESET 10054, EPIPE/ESHUTDOWN 10058, ENOTCONN 10057, ETIMEDOUT 10060,
// others through the errno table).
DWORD SocketErrnoToWsa(int err);

class CTCPStreamCommunicator : public CTCPLikeCommunicatorBase, public CEthernetUntility {
public:
    CTCPStreamCommunicator();
    // Closes the descriptor (shut down first when still open).
    ~CTCPStreamCommunicator() override;
    CTCPStreamCommunicator(const CTCPStreamCommunicator&) = delete;  // one owner per descriptor
    CTCPStreamCommunicator& operator=(const CTCPStreamCommunicator&) = delete;

    // Adopts an accepted, connected socket (the listener). Requires no socket held.
    void SetSocket(int fd);
    // Sets TCP_NODELAY on fd; 0 (traced) when the system refuses.
    static int SetTcpNoDelay(int fd);
    // The socket's local IPv4 address (network order): 1, or 0.
    int Get_Local_IP(unsigned int& address);
    // The descriptor, -1 without one (tests and diagnostics).
    int GetSocket() const { return m_nFd.load(); }

    CString GetCurConnectionInfomationStr(const CString& key) override;
    // Resolves host (dotted text or name) and connects to its first IPv4
    // address; 0 when not found, refused or unreachable. Requires no socket held.
    int ConnectChannel(const WCHAR* host, int port) override;
    // The longest wait of the next connects in ms: a peer that takes no
    // part in the handshake for that long (its answers lost) gives 0. -1
    // (the default): as long as the system's own connect waits.
    void SetConnectTimeOutMs(int milliseconds) { m_nConnectTimeOut = milliseconds; }
    int SendDataToChannel(const void* data, int length, int flags, CString& error) override;
    int TrySendDataToChannel(const void* data, int length) override;
    // The bytes written less those the socket still holds unacknowledged
    // (TIOCOUTQ, a socket's SIOCOUTQ). While a write is blocked the count may also move back by the
    // part of its block already queued: it changes only while the peer takes
    // data.
    long long GetBytesTakenByPeer() override;
    long long GetBytesReceived() override { return m_nReceived.load(std::memory_order_relaxed); }
    int RecvDataFromChannel(void* data, int length, int flags, CString& error) override;
    // poll() on the socket and on an event descriptor of this channel (the wake).
    int WaitForRecvData(int milliseconds) override;
    void WakeRecvWait() override;
    int PeekRecvData() override;
    int WaitNeedsNoReadLock() override { return 1; }
    // TCP_NODELAY on the adopted socket.
    void OnBindChannel() override;
    // Shuts the socket down (which wakes a blocked recv/send on any thread);
    // the descriptor itself is closed by the destructor, when no thread can
    // use it any more, so its number is never reused under a running call.
    // In a child made by fork() after the socket was taken, the socket is
    // the parent's connection as well (a shutdown would end it there): the
    // channel only counts itself closed, and the destructor closes the
    // child's descriptor without the shutdown. It sends nothing there either.
    void OnCloseChannel() override;
    int BeConnect() override { return m_bOpen.load(std::memory_order_acquire) && !Inherited(); }
    // The error text with which this channel closed itself (a failed send or
    // receive), else "the channel closed".
    CString GetChannelCloseText() override;

private:
    int FailRecv(int wsa, CString& error);
    // Records text (the first error only), then closes.
    void CloseOnError(const CString& text);

    // Whether the socket was taken in a parent of this process (fork()).
    bool Inherited() const;

    std::atomic<int> m_nFd{-1};
    std::atomic<int> m_bOpen{0};
    std::atomic<int> m_nForkGeneration{0};  // of the process that took the socket
    std::atomic<long long> m_nWritten{0};  // bytes the socket took from send calls
    std::atomic<long long> m_nReceived{0};  // bytes the receive calls took from the socket
    std::mutex m_closeTextLock;
    CString m_strCloseText;  // under m_closeTextLock; set before m_bOpen drops
    // Read-ahead of the receiving thread: small frames cost one system call.
    // kRecvBufSize bytes from new[], null until the first small read and
    // while the memory is refused; freed by the destructor.
    unsigned char* m_pRecvBuf = nullptr;
    // Read-ahead bytes [pos, end): written by the reader of the moment, looked
    // at by a WaitForRecvData on another thread.
    std::atomic<int> m_nRecvPos{0};
    std::atomic<int> m_nRecvEnd{0};
    bool HasReadAhead() const {
        return m_nRecvPos.load(std::memory_order_relaxed) < m_nRecvEnd.load(std::memory_order_relaxed);
    }
    int m_nWakeFd = -1;  // eventfd that ends a WaitForRecvData (-1: none could be made)
    int m_nConnectTimeOut = -1;
};
