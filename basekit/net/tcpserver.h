// CTcpServer: a listener that makes one connection object and one user
// object per accepted channel and routes the connection's events and
// messages to its user object.
//
// A subclass implements the admission rule (BeNewConnectEnable, given the
// number of live connections) and makes the user objects
// (OnCreateUserTcpServerObject). Each accepted channel gets a binding from
// the server's pool holding the connection object (a CTcpServerWaitForTransfer,
// or with SetMutiTaskCommunicate a CTcpServerMutiWaitForTransfer whose
// handlers run on worker fibers) and the user object.
//
// Every event of a connection goes through the server's ICTcpServer
// operations with its binding: OnConnect and the messages reach the user
// object; OnCloseConnect tells the user object and then puts the binding on
// the closed list. The next accept gives the bindings on that list back to
// the pool (releasing their objects) before it counts the connections and
// before the new connection begins, so the admission rule sees live
// connections only, a server never stops accepting because connections were
// made and closed before, and a new connection never meets the user object
// of a closed one.
//
// Where the user object's calls run: OnObjectConnect on an accept thread
// (inside the accept, under the server lock); OnObjectCloseConnect on the
// connection's dispatch thread; messages on the dispatch thread, or on the
// worker fibers of a multi-task connection. Several connections call their
// user objects at once.
//
// Release: the most-derived destructor calls Release_CTcpServer first; it
// stops listening, then every connection, then releases every user object.
#pragma once

#include "basekit/containers/myarray.h"
#include "basekit/containers/mypool.h"
#include "basekit/containers/smartpointer.h"
#include "basekit/net/mutitaskwaitrettranslate.h"
#include "basekit/net/tcplistener.h"
#include "basekit/net/tcpwaitrettranslate.h"
#include "basekit/locks/mycriticalsection.h"

class CTcpServer;
class CTcpServerObjectBase;
class CTcpServerCommunicateObjectBase;

// One accepted connection: both holders are empty when the pool hands it out.
struct TcpServerBindObject {
    CSmartPointer<CTcpServerCommunicateObjectBase> pCommunicate;
    CSmartPointer<CTcpServerObjectBase> pUserObject;
};

// The events a connection object reports to its server, with its binding.
class ICTcpServer {
public:
    virtual void OnConnect(TcpServerBindObject* binding) = 0;
    virtual void OnCloseConnect(TcpServerBindObject* binding) = 0;
    virtual void OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(TcpServerBindObject* binding, int msg, void* data,
                                                                  int len) = 0;
    virtual void OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(TcpServerBindObject* binding, unsigned int queueId,
                                                                  int msg, void* data, int len) = 0;

protected:
    ~ICTcpServer() = default;  // never deleted through the interface
};

// What the server needs of a connection object.
class CTcpServerCommunicateObjectBase {
public:
    virtual ~CTcpServerCommunicateObjectBase() = default;
    // Stops the connection (its threads end); before destruction.
    virtual void ReleaseCommunicateObject() = 0;
    // The connection's request/reply interface.
    virtual ICWaitRetTranslate* GetWaitRetTranslate() = 0;
    // Starts the connection on an accepted channel.
    virtual void BindCommunicateChannel(CSmartPointer<CTCPLikeCommunicatorBase> channel) = 0;
    // Where the connection reports its events (set before it starts).
    void SetServerBinding(ICTcpServer* server, TcpServerBindObject* binding) {
        m_pServer = server;
        m_pBinding = binding;
    }

protected:
    ICTcpServer* m_pServer = nullptr;          // not owned
    TcpServerBindObject* m_pBinding = nullptr;  // not owned; holds this object
};

// A connection whose handlers run on its dispatch thread.
class CTcpServerWaitForTransfer : public CTcpWaitRetTranslate, public CTcpServerCommunicateObjectBase {
public:
    CTcpServerWaitForTransfer() : CTcpWaitRetTranslate(50, 50) {}
    ~CTcpServerWaitForTransfer() override { ReleaseCommunicateObject(); }

    void ReleaseCommunicateObject() override { ReleaseSubClass_CTcpWaitRetTranslate(); }
    ICWaitRetTranslate* GetWaitRetTranslate() override { return static_cast<CWaitRetTranslate*>(this); }
    void BindCommunicateChannel(CSmartPointer<CTCPLikeCommunicatorBase> channel) override { BindSocket(channel, 0, 0); }

protected:
    void OnConnect() override;
    void OnCloseConnect() override;
    void OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(int msg, void* data, int len) override;
    void OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(unsigned int queueId, int msg, void* data, int len) override;
};

// A connection whose handlers run on worker fibers (they may wait for replies).
class CTcpServerMutiWaitForTransfer : public CTcpMutiTaskWaitRetTranslate, public CTcpServerCommunicateObjectBase {
public:
    CTcpServerMutiWaitForTransfer() : CTcpMutiTaskWaitRetTranslate(0) {}
    ~CTcpServerMutiWaitForTransfer() override { ReleaseCommunicateObject(); }

    void ReleaseCommunicateObject() override { ReleaseSubClass_CTcpMutiTaskWaitRetTranslate(); }
    ICWaitRetTranslate* GetWaitRetTranslate() override { return static_cast<CMutiTaskWaitRetTranslate*>(this); }
    void BindCommunicateChannel(CSmartPointer<CTCPLikeCommunicatorBase> channel) override { BindSocket(channel, 0, 0); }

protected:
    void OnConnect() override;
    void OnCloseConnect() override;
    void OnRecvFromMasterStanderPackMsg_MutiTask(int msg, void* data, int len) override;
    void OnRecvFromMasterSpecialPackMsg_MutiTask(unsigned int queueId, int msg, void* data, int len) override;
};

// The user's per-connection object. The request/reply operations forward
// to the connection it was given by Init.
class CTcpServerObjectBase {
public:
    CTcpServerObjectBase() = default;
    virtual ~CTcpServerObjectBase() = default;

    // Stores the connection's interface and the server (neither owned).
    void Init(ICWaitRetTranslate* translate, CTcpServer* server) {
        m_pTranslate = translate;
        m_pServer = server;
    }
    CTcpServer* GetTcpServer() const { return m_pServer; }

    int SendStartPairPackMsg(unsigned int& queueId, int msg, const void* data, int len) {
        return m_pTranslate->SendStartPairPackMsg(queueId, msg, data, len);
    }
    int WaitForRetPackMsg(unsigned int queueId, int& msg, int& len) {
        return m_pTranslate->WaitForRetPackMsg(queueId, msg, len);
    }
    int CheckForRetPackMsg(unsigned int queueId, int& msg, int& len) {
        return m_pTranslate->CheckForRetPackMsg(queueId, msg, len);
    }
    void* GetRetPackMsgData(unsigned int queueId) { return m_pTranslate->GetRetPackMsgData(queueId); }
    void ReleasePackMsgData(unsigned int queueId) { m_pTranslate->ReleasePackMsgData(queueId); }
    int SendRetPairPackMsg(unsigned int queueId, int msg, const void* data, int len) {
        return m_pTranslate->SendRetPairPackMsg(queueId, msg, data, len);
    }
    int SendNormalPackMsg(int msg, const void* data, int len) { return m_pTranslate->SendNormalPackMsg(msg, data, len); }
    int Check_Connection_Validate_CWaitRetTranslate() { return m_pTranslate->Check_Connection_Validate_CWaitRetTranslate(); }
    // Closes the connection; on the connection's own handler thread it
    // closes without waiting.
    void CloseConnection() { m_pTranslate->CloseConnection(); }

    // Events of the connection, with its request/reply interface.
    virtual void OnObjectRecvNormalPackMsg(ICWaitRetTranslate* translate, int msg, void* data, int len) = 0;
    virtual void OnObjectRecvSpecialPackMsg(ICWaitRetTranslate* translate, unsigned int queueId, int msg, void* data,
                                            int len) = 0;
    virtual void OnObjectConnect(ICWaitRetTranslate* translate) = 0;
    virtual void OnObjectCloseConnect(ICWaitRetTranslate* translate) = 0;
    // Called once before the object is dropped (connection stopped).
    virtual void Release_CTcpServerObject() = 0;

private:
    ICWaitRetTranslate* m_pTranslate = nullptr;  // not owned
    CTcpServer* m_pServer = nullptr;             // not owned
};

class CTcpServer : public CTcpListerner, public ICTcpServer {
public:
    CTcpServer() = default;
    // Requires Release_CTcpServer (raises the report otherwise).
    ~CTcpServer();

    // Nonzero: connections accepted from now on run their handlers on
    // worker fibers (CTcpServerMutiWaitForTransfer).
    void SetMutiTaskCommunicate(int multiTask) { m_bMutiTask = multiTask; }
    // Stops listening, then every connection; releases every user object.
    void Release_CTcpServer();
    // Live connections (accepted and not yet given back); for diagnostics and tests.
    int GetConnectionCount();

    void OnConnect(TcpServerBindObject* binding) override;
    void OnCloseConnect(TcpServerBindObject* binding) override;
    void OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(TcpServerBindObject* binding, int msg, void* data,
                                                          int len) override;
    void OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(TcpServerBindObject* binding, unsigned int queueId, int msg,
                                                          void* data, int len) override;

protected:
    // The admission rule: connections held (the new one not counted);
    // nonzero accepts.
    virtual int BeNewConnectEnable(int connections) = 0;
    // A new user object for a new connection.
    virtual CSmartPointer<CTcpServerObjectBase> OnCreateUserTcpServerObject() = 0;

    int OnAcceptSocket(CSmartPointer<CTCPLikeCommunicatorBase> channel) override;

private:
    // The binding pool, which can also list the bindings handed out.
    class CBindingPool : public CMyPool<TcpServerBindObject> {
    public:
        void GetUsedBindings(CMyArray<TcpServerBindObject*>& used);
    };
    // Gives the closed bindings back to the pool, emptied; their objects
    // move to taken, to be released after the server lock is let go (the
    // release waits for the connection's threads, which must never wait
    // for the server lock held by the waiter). Server lock held.
    void ReclaimClosed(CMyArray<TcpServerBindObject>& taken);
    // Releases and drops what ReclaimClosed took. No lock held.
    static void ReleaseTaken(CMyArray<TcpServerBindObject>& taken);

    CBindingPool m_cPool;
    CMyArray<TcpServerBindObject*> m_aClosed;  // closed, not yet given back
    CMyCriticalSection m_hServerLock;
    int m_bReleased = 0;
    int m_bMutiTask = 0;
};
