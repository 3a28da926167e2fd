// UDP datagrams over IPv4: CUdpSender and the listener base CUdpReciever.
//
// CUdpSender is one UDP socket that sends to a stored target or to an
// address given per send, optionally bound to one local address, with the
// broadcast option. CUdpReciever runs one receive thread (CUdpReciever_Thread)
// per local IPv4 address of the computer, all on one port, and hands every
// datagram to the derived class's OnRecvUdpPack, one at a time, with the
// sender's address and the receiving socket's address.
//
// Broadcasts: Linux gives no broadcast to a socket bound to a unicast
// address. So every distinct port also gets one companion socket bound to
// {0.0.0.0, port} (SO_REUSEADDR on both kinds, IP_PKTINFO on the companion);
// a datagram that reaches the companion is handed over as received by the
// thread whose address the kernel names as the local address of arrival, and
// dropped when no thread holds that address. Unicast to a listed address
// still reaches the address-bound socket, the more specific match.
//
// Datagrams of 32,000 bytes or more are dropped and counted
// (GetDroppedDatagramCount). Sends go through the process's send guard
// (netsendguard.h); a refused destination fails as an unreachable network.
// Error numbers are the Windows socket numbers (SocketErrnoToWsa).
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <memory>
#include <vector>

#include "basekit/buffers/buffer.h"
#include "basekit/net/ethernetutility.h"
#include "basekit/threads/basebindthread.h"
#include "basekit/locks/mycriticalsection.h"

class ICUdpReciever {
public:
    virtual ~ICUdpReciever() = default;
    virtual void OnRecvUdpPack_Thread(void* data, int length, sockaddr_in source, sockaddr_in local) = 0;
};

class CUdpReciever;

// One receive socket and its thread.
class CUdpReciever_Thread : public CBaseBindThread, public CEthernetUntility {
public:
    CUdpReciever_Thread();
    // Ends the thread (waits), then closes the sockets.
    ~CUdpReciever_Thread();
    CUdpReciever_Thread(const CUdpReciever_Thread&) = delete;  // the thread uses this object
    CUdpReciever_Thread& operator=(const CUdpReciever_Thread&) = delete;

    // Binds a socket to {ip (empty: any address), port} and starts the
    // thread. 0 (traced) when the socket cannot be made or bound: an address
    // can vanish between listing and binding. Requires no socket held.
    int SetRecvIPAndPort(const WCHAR* ip, int port, ICUdpReciever* receiver);
    // The two halves of SetRecvIPAndPort: bind (0 when refused), then start.
    int BindRecvIPAndPort(const WCHAR* ip, int port, ICUdpReciever* receiver);
    int StartReceiving();
    // Adds the companion socket {0.0.0.0, port} that this thread also reads
    // (owned from now on); owner resolves the thread of its datagrams.
    // Requires a thread not yet started.
    void AdoptCompanion(int fd, CUdpReciever* owner);
    // Asks the thread to end without waiting for it (called back from the
    // receiver's handler, which runs on this thread or holds the lock this
    // thread may wait for): it delivers nothing more and closes its sockets
    // itself as it ends; the destruction still waits for its end.
    void EndWithoutWait();
    unsigned int GetCurBindRecvIP() const { return m_nSocket >= 0 ? m_cBound.sin_addr.s_addr : 0; }
    unsigned short GetCurBindRecvListenPort() const { return m_nSocket >= 0 ? ntohs(m_cBound.sin_port) : 0; }
    sockaddr_in GetCurBindSocketInfo() const { return m_cBound; }

protected:
    void User_InitRun(void*) override {}
    void User_WhileLoop(void*) override;
    // Closes the sockets of a thread ended without a wait (EndWithoutWait).
    void User_FinishRun(void*) override;
    // Wakes the blocked wait; the sockets are closed after the thread ended.
    void User_PreEndThread(void*) override;

private:
    void ReceiveOne(int fd, bool companion);

    ICUdpReciever* m_pReceiver = nullptr;  // not owned
    CUdpReciever* m_pCompanionOwner = nullptr;
    int m_nSocket = -1;
    int m_nCompanion = -1;
    int m_nWake = -1;  // eventfd
    CBuffer m_cBuffer;
    sockaddr_in m_cBound{};
    int m_bErrorShown = 0;
    std::atomic<bool> m_bCloseAtEnd{false};
};

class CUdpReciever : public ICUdpReciever, public CEthernetUntility {
public:
    CUdpReciever();
    // Requires ReleaseSubClass_CUdpReciever (raises the report otherwise).
    ~CUdpReciever();
    CUdpReciever(const CUdpReciever&) = delete;
    CUdpReciever& operator=(const CUdpReciever&) = delete;

    // Ends every receive thread (their sockets are closed when this returns)
    // and starts one per local address on port (0: a port of the system's
    // choice per socket). An address that cannot be bound is skipped (traced).
    void SetListenPort(int port);
    // Port (host order) of the first thread bound to ip; 0 when none.
    unsigned short GetLocalIpListenPort(unsigned int ip);
    void ReleaseSubClass_CUdpReciever();
    // Datagrams dropped for being 32,000 bytes or longer.
    static int GetDroppedDatagramCount();

    // A datagram of a companion socket: handed over as received by the
    // thread bound to {localIp, port}; dropped when none.
    void DispatchCompanionDatagram(void* data, int length, const sockaddr_in& source, unsigned int localIp,
                                   unsigned short port);

private:
    // Ends the threads taken out of the list. Called back from the handler
    // (SetListenPort or the release inside OnRecvUdpPack), nothing waits for
    // them: the handler's own thread cannot wait for itself, and another may
    // wait for m_hLock, which the handler holds. They are ended without a
    // wait and kept until a call from outside the handler, or the receiver's
    // destruction, destroys them.
    void EndThreads(std::vector<std::unique_ptr<CUdpReciever_Thread>>& old);
    void OnRecvUdpPack_Thread(void* data, int length, sockaddr_in source, sockaddr_in local) override;
    virtual void OnRecvUdpPack(void* data, int length, sockaddr_in source, sockaddr_in local) = 0;

    std::vector<std::unique_ptr<CUdpReciever_Thread>> m_aThreads;
    CMyCriticalSection m_hLock;       // held while a datagram is handed to OnRecvUdpPack
    CMyCriticalSection m_hThreadLock; // the thread list (companion look-ups)
    int m_bReleased = 0;
    // Threads ended from inside the handler (under m_hThreadLock); declared
    // last, so they are destroyed (their ends waited for) before the locks
    // they may still take.
    std::vector<std::unique_ptr<CUdpReciever_Thread>> m_aEndedInHandler;
};

class CUdpSender : public CEthernetUntility {
public:
    CUdpSender();
    ~CUdpSender();
    CUdpSender(const CUdpSender&) = delete;  // one owner per socket
    CUdpSender& operator=(const CUdpSender&) = delete;

    // The target of SendUdpPack(data, ...). A port outside 0 .. 65535 is
    // kept as bad: every send to it fails with WSAEINVAL.
    void SetTargetAddr(const WCHAR* ip, int port);
    void SetTargetAddr(unsigned int ip, int port);
    int SetSendBindIP(const char* ip);
    // Binds to {ip, 0}; the same address again keeps the socket (and its
    // options); another one replaces the socket. 0 when the bind fails.
    int SetSendBindIP(unsigned int ip);
    // To the stored target (requires SetTargetAddr). 1 sent; 0 with the
    // socket error in *error, or, without error, after the message box.
    int SendUdpPack(const void* data, int length, int* error);
    // To {ip, port}. 1 sent; 0 on failure (messages as documented in the .cpp;
    // a port outside 0 .. 65535 fails with WSAEINVAL). With error given, a
    // failure for the state of the network (a link down, an address or route
    // gone, a firewall refusal, a loopback-bound socket and another host) is
    // traced, not shown in a box.
    int SendUdpPack(unsigned int ip, int port, const void* data, int length, int* error);
    unsigned int GetCurBindSendIP() const { return m_nSocket >= 0 ? m_cBound.sin_addr.s_addr : 0; }
    unsigned short GetCurBindSendPort() const { return m_nSocket >= 0 ? ntohs(m_cBound.sin_port) : 0; }
    int SetBoardcastOpt(int on);
    int GetBoardcastOpt(int& on);
    int GetLocalNetMask(unsigned int ip, unsigned int& mask);

private:
    int SendTo(const sockaddr_in& to, const void* data, int length, int& wsa);
    // The last send failed because the socket is bound to a loopback address
    // and destination is another host.
    bool LoopbackCannotReach(unsigned int destination) const;

    int m_nSocket = -1;
    sockaddr_in m_cTarget{};
    bool m_bTargetPortBad = false;  // SetTargetAddr was given a number outside 0 .. 65535
    unsigned int m_nBoundIP = 0xFFFFFFFFu;
    sockaddr_in m_cBound{};
    int m_nLastSendErrno = 0;           // errno of the last failed send (0: none)
    int m_bNetworkConditionTraced = 0;  // the current network failure was traced
};
