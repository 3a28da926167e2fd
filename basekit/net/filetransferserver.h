// CTcpFileTransferServer and CTcpFileTransferClient: the file transfer over
// TCP (and the shared-memory channel of the same port number).
//
// The server listens, from its constructor on, on the address and port of
// the file-transfer settings (defaults "127.0.0.1" and 7592) and gives every
// accepted connection a CTcpFileTransferConnectObject: a confined server end
// (filetransfer.h) whose root is the settings' root folder. A TCP peer whose
// address the settings do not admit is closed at accept and traced;
// shared-memory peers are admitted (same user: the objects are mode 0600).
// At most eleven connections are held at once.
//
// The client connects to a server by address for each operation (an empty
// address: the shared-memory channel on this computer) and runs the
// operation on the caller's thread; after an operation a deferred close on
// its worker thread holds the connection until the next operation starts
// (the next one to the same address reuses a link whose close had not
// started). Failures throw CFileTransferProcess_Exception, a failed connect
// CTcpFileTransferClient_Exception.
#pragma once

#include <mutex>

#include "basekit/net/filetransfer.h"
#include "basekit/net/tcpserver.h"
#include "basekit/net/tcpwaitrettranslate.h"
#include "basekit/threads/queuetask_muti.h"

// The server's per-connection object.
class CTcpFileTransferConnectObject : public CFileTransferProcess, public CTcpServerObjectBase {
public:
    CTcpFileTransferConnectObject() = default;
    ~CTcpFileTransferConnectObject() override = default;

    void OnObjectRecvNormalPackMsg(ICWaitRetTranslate* link, int msg, void* data, int length) override {
        C_OnRecvFromMasterStanderPackMsg(link, msg, data, length);
    }
    void OnObjectRecvSpecialPackMsg(ICWaitRetTranslate* link, unsigned int queueId, int msg, void* data,
                                    int length) override {
        C_OnRecvFromMasterSpecialPackMsg(link, queueId, msg, data, length);
    }
    void OnObjectConnect(ICWaitRetTranslate*) override {}
    void OnObjectCloseConnect(ICWaitRetTranslate*) override { OnFileTransferConnectClose(); }
    // The connection is stopped: a download thread that still runs ends.
    void Release_CTcpServerObject() override { EndThread(0, 1); }
};

class CTcpFileTransferServer : public CTcpServer {
public:
    // Listens on the settings' address and port (the result is traced, not
    // thrown: GetListenPort() gives 0 when listening failed) and creates the
    // root folder when it is missing. Accept threads the system refuses let
    // the refusal out, the listener released.
    CTcpFileTransferServer();
    // Calls Release_CTcpServer (subclasses call it first in their own
    // destructor: the accept and connection threads call virtual slots).
    ~CTcpFileTransferServer();
    CTcpFileTransferServer(const CTcpFileTransferServer&) = delete;  // the listener's threads call back this object
    CTcpFileTransferServer& operator=(const CTcpFileTransferServer&) = delete;

    // 1 when held (connections already held) is at most 10.
    int BeNewConnectEnable(int held) override { return held <= 10 ? 1 : 0; }
    CSmartPointer<CTcpServerObjectBase> OnCreateUserTcpServerObject() override;
    // TCP connections accepted since construction (admitted and held).
    int GetAcceptedCount() const { return m_nAccepted.load(); }

    // Listens on the settings' address and port; 1 when listening.
    int StartListening();

protected:
    // For subclasses: listening starts only when the subclass calls
    // StartListening at the end of its own constructor, so no accept thread
    // calls a slot of an object still under construction.
    struct DeferListening {};
    explicit CTcpFileTransferServer(DeferListening);

    // Refuses a TCP peer outside the admitted list, then as CTcpServer.
    int OnAcceptSocket(CSmartPointer<CTCPLikeCommunicatorBase> channel) override;

private:
    std::atomic<int> m_nAccepted{0};
};

class CTcpFileTransferClient_Exception {
public:
    int m_nCode = 0;  // 0: no connection to the server
    CString m_strMessage;
};

// The client's task-queue base: its two hooks under names of their own.
class CQueueTask_MutiTask_Thread_TcpFileTransferClient : public CQueueTask_MutiTask_Thread {
protected:
    void OnProcessQueueTask_Thread(int worker, int taskId, void* data) override {
        OnProcessQueueTask_Thread_TcpFileTransferClient(worker, taskId, data);
    }
    void OnPreEndProcessQueueTask_Thread(int worker) override {
        OnPreEndProcessQueueTask_Thread_TcpFileTransferClient(worker);
    }
    virtual void OnProcessQueueTask_Thread_TcpFileTransferClient(int worker, int taskId, void* data) = 0;
    virtual void OnPreEndProcessQueueTask_Thread_TcpFileTransferClient(int worker) = 0;
};

class CTcpFileTransferClient : public CTcpWaitRetTranslate,
                               public CFileTransferProcess,
                               public CQueueTask_MutiTask_Thread_TcpFileTransferClient {
public:
    CTcpFileTransferClient();
    ~CTcpFileTransferClient() override;
    // Ends the deferred close and the link's threads; a subclass calls it
    // first in its destructor (the threads call virtual slots).
    void ReleaseSubClass_CTcpFileTransferClient();
    CTcpFileTransferClient(const CTcpFileTransferClient&) = delete;  // threads call back this object
    CTcpFileTransferClient& operator=(const CTcpFileTransferClient&) = delete;

    // Each operation takes the server's address first (dotted IPv4, a host
    // name, or empty for shared memory) and throws on failure.
    void FileTransferToTarget(const WCHAR* ip, const WCHAR* localPath, const WCHAR* targetPath);
    void FileTransferFromTarget(const WCHAR* ip, const WCHAR* sourcePath, const WCHAR* localPath);
    void DeleteTargetFile(const WCHAR* ip, const WCHAR* path);
    void RenameTargetFile(const WCHAR* ip, const WCHAR* path, const WCHAR* newPath);
    void CreateTargetFolder(const WCHAR* ip, const WCHAR* path);
    // Nonzero when the path exists on the server; queues no deferred close.
    int CheckTargetFileExist(const WCHAR* ip, const WCHAR* path);
    // Idle time-out (ms, -1 none) of the connections opened from now on.
    void SetConnectTimeOutTick(int ms) { m_nConnectTimeOut = ms; }
    // Closes the link: an operation running on another thread fails with the
    // broken-link error. Not on the link's dispatch thread.
    void TerminateFileTransfer() { CloseConnect(); }
    // Connects; a failure's exception carries "执行 CTcpFileTransferClient::%s
    // 发生错误，无法连接 IP：%s 的服务器".
    void ConnectTargetIPWithCatch(const WCHAR* ip, const WCHAR* functionName);

protected:
    void OnConnect() override {}
    void OnCloseConnect() override;
    void OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(int msg, void* data, int len) override {
        C_OnRecvFromMasterStanderPackMsg(Link(), msg, data, len);
    }
    void OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(unsigned int queueId, int msg, void* data,
                                                          int len) override {
        C_OnRecvFromMasterSpecialPackMsg(Link(), queueId, msg, data, len);
    }
    void OnProcessQueueTask_Thread_TcpFileTransferClient(int worker, int taskId, void* data) override;
    void OnPreEndProcessQueueTask_Thread_TcpFileTransferClient(int) override {}

private:
    ICWaitRetTranslate* Link() { return static_cast<CWaitRetTranslate*>(this); }
    void FileTransferConnectTargetIP(const WCHAR* ip);
    void ConnectToTargetIP(const WCHAR* ip);
    void DeferClose() { AddNewDelayProcess(0, 0, 0, nullptr); }
    // Runs one operation of the engine; a broken link is closed before the
    // error passes on.
    template <class F>
    void RunOnLink(F&& operation);

    int m_nConnectTimeOut = -1;
    std::mutex m_addressLock;
    CString m_strServerAddress;  // under m_addressLock; empty while closed
};
