// Listeners: the accepting side of every stream connection.
//
// CTcpLikeListerner runs one accept loop per worker of a queued-task object:
// it asks its subclass for the next channel (WaitFroStreamConnect), offers
// it (OnAcceptSocket) and has it refused (OnDenyStreamConnect) when the
// offer is not taken. It knows nothing of sockets.
//
// CTcpListerner serves two kinds of channel on one port number: TCP on a
// socket bound to the given address and port (worker 0), and the
// shared-memory channel bound to the same number (worker 1). OnAcceptSocket
// stays with the subclass (CTcpServer, or a program's own server that binds
// each channel to its connection).
//
// Decisions of this system:
//  - ListenPort listens on the listener's listen address, 127.0.0.1 unless
//    SetListenAddress chose another (an operator who wants every interface
//    sets "0.0.0.0" explicitly).
//  - The socket has SO_REUSEADDR: a restarted server binds while old
//    connections sit in TIME_WAIT; a second live listener on the port still
//    fails.
//  - A failed bind or listen shows the listener's message box (headless: the
//    text goes to standard error and the trace log) and Listen returns 0,
//    with nothing left open. The process goes on.
//  - accept errors never end the process: EINTR and the errors of a pending
//    connection that went away are retried; running out of descriptors or
//    memory (EMFILE, ENFILE, ENOBUFS, ENOMEM) and unknown errors are traced
//    and retried after a pause that grows to 100 ms; only the closed
//    listening socket (EINVAL, EBADF, ENOTSOCK) ends the loop.
//  - Port 0 takes a free port; GetListenPort tells which, and the
//    shared-memory port gets the same number (another free port is tried
//    when that number is bound as a shared-memory port elsewhere).
//
// Release: the most-derived destructor calls ReleaseSubClass_CTcpListener
// (or Release_CTcpServer) first; a listener destroyed unreleased raises the
// report.
#pragma once

#include <atomic>

#include "basekit/containers/smartpointer.h"
#include "basekit/net/ethernetutility.h"
#include "basekit/net/tcpstreamchannel.h"
#include "basekit/threads/queuetask_muti.h"
#include "platform/win/cstring.h"

class CTcpLikeListerner : public CQueueTask_MutiTask_Thread {
public:
    CTcpLikeListerner() = default;
    // Requires ReleaseSubClass_CTcpListener (raises the report otherwise).
    ~CTcpLikeListerner();
    CTcpLikeListerner(const CTcpLikeListerner&) = delete;  // accept threads call back this object
    CTcpLikeListerner& operator=(const CTcpLikeListerner&) = delete;

    // Opens the listener (InitStreamListerner) and starts one accept thread
    // per worker it reports (normal priority, 300,000-byte stacks). 1
    // listening; 0 when it could not be opened (nothing left open). An
    // accept thread the system refuses lets the thread start's report or
    // exception out, with the started loops ended and nothing left open.
    // Requires not listening.
    int Listen(const CString& address, unsigned int port);
    // Ends every accept loop and waits for them; closes the listener. 1.
    // Harmless when not listening.
    int CloseListen();
    // 1 between a successful Listen and CloseListen.
    int BeListening() const { return m_bListening; }
    // CloseListen, then ends the accept threads; the most-derived destructor
    // calls it first.
    void ReleaseSubClass_CTcpListener();

protected:
    // The accept loop of one worker.
    void OnProcessQueueTask_Thread(int worker, int taskId, void* data) override;
    // The close request of one worker: OnExitListerner.
    void OnPreEndProcessQueueTask_Thread(int worker) override;

    // A new channel; nonzero when taken. Runs on the accept threads,
    // possibly at the same time.
    virtual int OnAcceptSocket(CSmartPointer<CTCPLikeCommunicatorBase> channel) = 0;
    // Waits for the next channel of worker: 1 with a channel, 0 when the
    // loop is to end (the listener closed).
    virtual int WaitFroStreamConnect(CSmartPointer<CTCPLikeCommunicatorBase>& channel, int worker) = 0;
    // Refuses a channel that OnAcceptSocket did not take.
    virtual void OnDenyStreamConnect(CSmartPointer<CTCPLikeCommunicatorBase> channel) = 0;
    // Opens the listener; sets the number of accept workers. 1, or 0 (nothing left open).
    virtual int InitStreamListerner(const CString& address, unsigned int port, int& workers) = 0;
    // Makes worker's wait return 0 (called on the closing thread while the
    // worker may be waiting).
    virtual void OnExitListerner(int worker) = 0;
    // After every accept loop ended: frees what InitStreamListerner opened.
    virtual void OnListenerClosed() {}

private:
    int m_bListening = 0;
    int m_bReleased = 0;
};

class CTcpListerner : public CTcpLikeListerner, public CEthernetUntility {
public:
    CTcpListerner() = default;
    ~CTcpListerner() = default;

    // Listen on the listen address (127.0.0.1 unless set).
    int ListenPort(unsigned int port) { return Listen(m_strListenAddress, port); }
    // The address ListenPort uses: a dotted IPv4 text ("0.0.0.0": every interface).
    void SetListenAddress(const CString& address) { m_strListenAddress = address; }
    // The port listened on (the chosen one after Listen with port 0); 0 when not listening.
    unsigned int GetListenPort() const { return m_nPort; }

protected:
    // Worker 0: the next TCP connection; worker 1: the next shared-memory
    // connection. Another worker number raises the report.
    int WaitFroStreamConnect(CSmartPointer<CTCPLikeCommunicatorBase>& channel, int worker) override;
    // Closes the channel.
    void OnDenyStreamConnect(CSmartPointer<CTCPLikeCommunicatorBase> channel) override;
    // Opens the TCP socket (SO_REUSEADDR, bind, listen) and binds the
    // shared-memory port of the same number; 2 workers.
    int InitStreamListerner(const CString& address, unsigned int port, int& workers) override;
    // Worker 0: shuts the listening socket down (wakes accept); worker 1:
    // unbinds the shared-memory port (wakes its wait).
    void OnExitListerner(int worker) override;
    void OnListenerClosed() override;

private:
    // One attempt: 1 open, 0 failed, -1 the shared-memory port was taken.
    int OpenListener(const CString& address, unsigned int port, int& workers);
    int AcceptTcp(CSmartPointer<CTCPLikeCommunicatorBase>& channel);

    std::atomic<int> m_nListenFd{-1};
    unsigned int m_nPort = 0;
    int m_bShareMemBound = 0;
    CString m_strListenAddress{u"127.0.0.1"};
};
