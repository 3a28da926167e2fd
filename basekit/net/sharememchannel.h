// The shared-memory channel: a TCP-like byte stream between two processes of
// one computer, under the same CTCPLikeCommunicatorBase interface as TCP.
//
// A server process binds a port number; a client connects to that number
// and gets a connection number; each side then writes into its own ring in
// named shared memory and reads from the other side's ring.
//
//   CShareMemStreamCommunicatorBindManager - the ports bound by this process,
//       the connect handshake on both sides, connection numbers (static).
//   CDuplexShareMemStreamCommunicator     - one endpoint: two rings, events,
//       state block, presence.
//   CTcpLikeShareMemCommunicator          - the channel that wraps an endpoint.
//
// Named objects and block layouts: docs/arch/net.md, "Shared-memory channel".
// Presence of a port, an endpoint or a process is a name held through a
// kernel lock (flock), which vanishes when its holder dies, even by a crash.
// Connects to one port are serialised across processes by a lock file, and
// every handshake wait is bounded (SetHandshakeTimeOut), so a dead peer never
// hangs the other side and two clients never share a connection number.
#pragma once

#include <atomic>
#include <cstdint>

#include "basekit/buffers/sharefifo.h"
#include "basekit/buffers/sharefilemapping.h"
#include "basekit/containers/smartpointer.h"
#include "basekit/net/tcpstreamchannel.h"
#include "basekit/threads/eventobject.h"
#include "basekit/locks/mycriticalsection.h"
#include "platform/win/cstring.h"

class CTcpLikeShareMemCommunicator;

// Capacity of each ring in bytes (2 MiB in flight per direction).
inline constexpr int kShareMemRingCapacity = 0x200000;

// The port handshake block "CTcpLike_ConectProcess_ShareData_%d".
struct ShareMemHandshakeBlock {
    int32_t nAnswered;      // server: 1 when the connection is ready
    int32_t nAcknowledged;  // client: 1 when its endpoint is ready
    int32_t nNumber;        // connection number; -1 while the client asks
};
static_assert(sizeof(ShareMemHandshakeBlock) == 12);

// One endpoint of one connection.
class CDuplexShareMemStreamCommunicator {
public:
    CDuplexShareMemStreamCommunicator() = default;
    // Closes the endpoint (ClosePoint), then its objects.
    ~CDuplexShareMemStreamCommunicator();
    CDuplexShareMemStreamCommunicator(const CDuplexShareMemStreamCommunicator&) = delete;  // owns named objects
    CDuplexShareMemStreamCommunicator& operator=(const CDuplexShareMemStreamCommunicator&) = delete;

    // Opens every named object of the endpoint. The server endpoint (made
    // first in the handshake) initialises both rings; the client attaches to
    // them. 1, or 0 when a ring is not as the server left it.
    int Init(int port, int number, int bServer);
    // Writes all bytes (waiting while the ring is full): length, or -1 once
    // either side has closed.
    int send(const void* data, int length, int flags);
    // Writes what the ring takes now, without waiting: bytes written (0 when
    // full or closed).
    int trysend(const void* data, int length);
    // Reads exactly length bytes: length, or -1 with "ShareMem 链接对方端点已关闭"
    // once the peer has closed or vanished and nothing is left to read, or
    // this side was closed.
    int recv(void* data, int length, int flags, CString& error);
    // Waits up to milliseconds until recv would find bytes or a close: 1; 0
    // when the time ran out or WakeRecvWait ended it. The reading thread only.
    int WaitForRecvData(int milliseconds);
    // Ends a running (or the next) WaitForRecvData; any thread.
    void WakeRecvWait();
    // WaitForRecvData's look without the wait, leaving a pending wake-up in place.
    int PeekRecvData();
    // 1 while both sides are open.
    int BeBothPointOpen();
    // 1 once the peer marked its side closed or its presence vanished.
    int BePeerClosed();
    // 1 while the peer endpoint is taken to be alive (its presence name is
    // asked for on one empty wait in 501, and at least every 200 ms).
    int CheckPeerPointExist();
    // Marks this side closed (once per endpoint; repeated calls do nothing,
    // so a newer connection that reuses the number is never touched). The
    // server side gives its number back.
    void ClosePoint();
    void GetConnectionInfo(int& port, int& number, int& bServer) const;
    // Server side of the handshake: marks both sides open.
    void OpenBothSides();

private:
    CMyCriticalSection m_hSendLock;
    CMyCriticalSection m_hRecvLock;
    CShareFileMapping m_cStateMap;
    int32_t* m_pState = nullptr;  // {client open, server open}
    CShareFifo2 m_cSendRing;
    CShareFifo2 m_cRecvRing;
    CEventObject m_cOwnRecvEvent{0, nullptr, 0};
    CEventObject m_cPeerRecvEvent{0, nullptr, 0};
    int m_nPort = -1;
    int m_nNumber = -1;
    int m_bServer = 0;
    CEventObject m_cPresence{0, nullptr, 0};
    // Both waiting sides ask (receive and send threads): an extra check
    // from a lost update is harmless.
    std::atomic<int> m_nPeerCheckCountdown{0};
    std::atomic<int64_t> m_nLastPeerCheckMs{0};  // steady clock, ms
    std::atomic<int> m_bClosed{0};
    std::atomic<int> m_bPeerGone{0};
    std::atomic<int> m_bRecvWake{0};  // WakeRecvWait was called
};

class CShareMemStreamCommunicatorBindManager {
public:
    // Binds port in this process: 1, or 0 when some process (this one
    // included) holds it. Objects left by a crashed holder are reset.
    static int BindPort(int port);
    // Unbinds it and wakes a WaitForConnection waiting on it. 0 when not bound.
    static int DestroyBindPort(int port);
    // Server side of the handshake: the next connection, or empty when the
    // port was unbound (or is not bound).
    static CSmartPointer<CTcpLikeShareMemCommunicator> WaitForConnection(int port);
    // Client side: the endpoint, or empty when no process has bound the port
    // or the server did not answer in time.
    static CSmartPointer<CDuplexShareMemStreamCommunicator> ConnectPort(int port);
    // Gives a server endpoint's number back to its port (when still bound).
    static void DestroyConnection(CDuplexShareMemStreamCommunicator* endpoint);
    // Bound of each handshake wait, milliseconds (default 2000).
    static void SetHandshakeTimeOut(int milliseconds);
    // For a program that ends without running destructors (_exit): unbinds
    // every port of this process and waits, at most waitMs, until their named
    // objects are gone (removed by their last holder, as at a normal unbind).
    static void DestroyAllBindPorts(int waitMs);
    // Removes the named objects (and bind lock files) of ports whose holder
    // is gone: a port whose bind lock nobody holds was left by a process that
    // died or never unbound it. Objects still held by live processes (a
    // client that has not closed) stay. Returns the number of such ports.
    static int RemoveLeftOversOfGoneHolders();
};

class CTcpLikeShareMemCommunicator : public CTCPLikeCommunicatorBase {
public:
    CTcpLikeShareMemCommunicator() = default;
    ~CTcpLikeShareMemCommunicator() override;

    // "ConnectionType" gives "ShareMem"; other keys an empty text.
    CString GetCurConnectionInfomationStr(const CString& key) override;
    // The address is ignored: connects to the shared-memory port. 1 or 0.
    int ConnectChannel(const WCHAR* address, int port) override;
    int SendDataToChannel(const void* data, int length, int flags, CString& error) override;
    int TrySendDataToChannel(const void* data, int length) override;
    int RecvDataFromChannel(void* data, int length, int flags, CString& error) override;
    int WaitForRecvData(int milliseconds) override;
    void WakeRecvWait() override;
    int PeekRecvData() override;
    void OnBindChannel() override {}
    void OnCloseChannel() override;
    int BeConnect() override;
    // "ShareMem 链接对方端点已关闭" once the peer closed or vanished.
    CString GetChannelCloseText() override;

    // Adopts an endpoint (the handshake). Requires none held.
    void SetEndpoint(const CSmartPointer<CDuplexShareMemStreamCommunicator>& endpoint);
    CDuplexShareMemStreamCommunicator* GetEndpoint() const { return m_pEndpoint.GetPointer(); }

private:
    CSmartPointer<CDuplexShareMemStreamCommunicator> m_pEndpoint;
};
