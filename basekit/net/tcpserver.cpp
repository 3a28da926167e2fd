#include "basekit/net/tcpserver.h"

#include <utility>

#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"

// ---- connection objects: every event goes to the server with the binding ----

void CTcpServerWaitForTransfer::OnConnect() { m_pServer->OnConnect(m_pBinding); }
void CTcpServerWaitForTransfer::OnCloseConnect() { m_pServer->OnCloseConnect(m_pBinding); }
void CTcpServerWaitForTransfer::OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(int msg, void* data, int len) {
    m_pServer->OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(m_pBinding, msg, data, len);
}
void CTcpServerWaitForTransfer::OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(unsigned int queueId, int msg,
                                                                                 void* data, int len) {
    m_pServer->OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(m_pBinding, queueId, msg, data, len);
}

void CTcpServerMutiWaitForTransfer::OnConnect() { m_pServer->OnConnect(m_pBinding); }
void CTcpServerMutiWaitForTransfer::OnCloseConnect() { m_pServer->OnCloseConnect(m_pBinding); }
void CTcpServerMutiWaitForTransfer::OnRecvFromMasterStanderPackMsg_MutiTask(int msg, void* data, int len) {
    m_pServer->OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(m_pBinding, msg, data, len);
}
void CTcpServerMutiWaitForTransfer::OnRecvFromMasterSpecialPackMsg_MutiTask(unsigned int queueId, int msg, void* data,
                                                                            int len) {
    m_pServer->OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(m_pBinding, queueId, msg, data, len);
}

// ---- server ----

void CTcpServer::CBindingPool::GetUsedBindings(CMyArray<TcpServerBindObject*>& used) {
    typename CMyPoolSimple<TcpServerBindObject>::Guard lock(m_hPoolMux);
    used.SetArraySize(0);
    for (int i = 0; i < m_cPoolData.GetSize(); ++i)
        if (!m_cIsFree[i] && m_cPoolData[i]) used.Add(m_cPoolData[i]);
}

CTcpServer::~CTcpServer() { MY_ASSERT_IN_DESTRUCTOR(m_bReleased, "CTcpServer destroyed without Release_CTcpServer"); }

void CTcpServer::ReclaimClosed(CMyArray<TcpServerBindObject>& taken) {
    taken.SetArraySize(m_aClosed.GetSize());
    for (int i = 0; i < m_aClosed.GetSize(); ++i) {
        TcpServerBindObject* binding = m_aClosed[i];
        taken[i].pCommunicate = std::move(binding->pCommunicate);
        taken[i].pUserObject = std::move(binding->pUserObject);
        // Kept (empty) for the next connection.
        m_cPool.ReleasePoolData(binding, 0, 1);
    }
    m_aClosed.SetArraySize(0);
}

void CTcpServer::ReleaseTaken(CMyArray<TcpServerBindObject>& taken) {
    for (int i = 0; i < taken.GetSize(); ++i) {
        // The connection's dispatch thread may still be finishing its close;
        // the release waits for it, so nothing runs in the objects dropped next.
        taken[i].pCommunicate->ReleaseCommunicateObject();
        taken[i].pUserObject->Release_CTcpServerObject();
    }
    taken.SetArraySize(0);
}

int CTcpServer::OnAcceptSocket(CSmartPointer<CTCPLikeCommunicatorBase> channel) {
    // The closed connections are released before the new one begins: their
    // user objects may still hold what the new one needs (a file that a
    // broken transfer kept open), and released after it, they raced with
    // its first requests. The release waits for their threads, so it runs
    // without the server lock (see ReclaimClosed).
    {
        CMyArray<TcpServerBindObject> taken;
        {
            CAutoLock<CMyCriticalSection> lock(&m_hServerLock);
            ReclaimClosed(taken);
        }
        ReleaseTaken(taken);
    }
    int accepted = 0;
    {
        CAutoLock<CMyCriticalSection> lock(&m_hServerLock);
        const int held = m_cPool.GetUsedPoolDataCount();
        MY_ASSERT(held >= 0);
        if (BeNewConnectEnable(held)) {
            TcpServerBindObject* binding = m_cPool.GetPoolData();
            if (m_bMutiTask) {
                CSmartPointer<CTcpServerMutiWaitForTransfer> connection(1);
                binding->pCommunicate = connection;
            } else {
                CSmartPointer<CTcpServerWaitForTransfer> connection(1);
                binding->pCommunicate = connection;
            }
            binding->pUserObject = OnCreateUserTcpServerObject();
            MY_ASSERT(binding->pUserObject != 0, "OnCreateUserTcpServerObject made no object");
            binding->pCommunicate->SetServerBinding(this, binding);
            binding->pUserObject->Init(binding->pCommunicate->GetWaitRetTranslate(), this);
            binding->pCommunicate->BindCommunicateChannel(channel);
            accepted = 1;
        }
    }
    return accepted;
}

void CTcpServer::Release_CTcpServer() {
    if (m_bReleased) return;
    m_bReleased = 1;
    // No accept runs once the listener is released, so the pool only shrinks.
    ReleaseSubClass_CTcpListener();
    CMyArray<TcpServerBindObject*> used;
    m_cPool.GetUsedBindings(used);
    for (int i = 0; i < used.GetSize(); ++i) {
        used[i]->pCommunicate->ReleaseCommunicateObject();
        used[i]->pUserObject->Release_CTcpServerObject();
    }
    // The bindings stay in the pool, which deletes them with the server.
}

int CTcpServer::GetConnectionCount() {
    CAutoLock<CMyCriticalSection> lock(&m_hServerLock);
    return m_cPool.GetUsedPoolDataCount() - m_aClosed.GetSize();
}

void CTcpServer::OnConnect(TcpServerBindObject* binding) {
    binding->pUserObject->OnObjectConnect(binding->pCommunicate->GetWaitRetTranslate());
}

void CTcpServer::OnCloseConnect(TcpServerBindObject* binding) {
    binding->pUserObject->OnObjectCloseConnect(binding->pCommunicate->GetWaitRetTranslate());
    CAutoLock<CMyCriticalSection> lock(&m_hServerLock);
    m_aClosed.Add(binding);
}

void CTcpServer::OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(TcpServerBindObject* binding, int msg, void* data,
                                                                  int len) {
    binding->pUserObject->OnObjectRecvNormalPackMsg(binding->pCommunicate->GetWaitRetTranslate(), msg, data, len);
}

void CTcpServer::OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(TcpServerBindObject* binding, unsigned int queueId,
                                                                  int msg, void* data, int len) {
    binding->pUserObject->OnObjectRecvSpecialPackMsg(binding->pCommunicate->GetWaitRetTranslate(), queueId, msg, data,
                                                     len);
}
