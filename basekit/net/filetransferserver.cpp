#include "basekit/net/filetransferserver.h"

#include <cerrno>
#include <ctime>

#include "basekit/system/myfilecopy.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"

// ---- server ----

CTcpFileTransferServer::CTcpFileTransferServer() {
    try {
        StartListening();
    } catch (...) {
        // A refused accept thread (or its memory): this destructor will not
        // run, and the listener's base requires its release first.
        Release_CTcpServer();
        throw;
    }
}

CTcpFileTransferServer::CTcpFileTransferServer(DeferListening) {}

int CTcpFileTransferServer::StartListening() {
    const FileTransferSettings settings = GetFileTransferSettings();
    const CString root = GetFileTransferRootFolder();
    if (!CMyFileCopy::CreateFolder(CMyStringW(root.GetString())))
        TraceLog2File(__FUNCTION__, __LINE__, (CString(u"File transfer: root folder not creatable: ") + root).GetString());
    SetListenAddress(settings.ListenAddress);
    if (!ListenPort(settings.Port)) {
        CString text;
        text.Format(u"File transfer: listening on %s port %d failed", settings.ListenAddress.GetString(),
                    static_cast<int>(settings.Port));
        TraceLog2File(__FUNCTION__, __LINE__, text.GetString());
        return 0;
    }
    return 1;
}

CTcpFileTransferServer::~CTcpFileTransferServer() { Release_CTcpServer(); }

CSmartPointer<CTcpServerObjectBase> CTcpFileTransferServer::OnCreateUserTcpServerObject() {
    CSmartPointer<CTcpServerObjectBase> object;
    object.LoadFromOutsidePointer(new CTcpFileTransferConnectObject(), 1, 0);
    return object;
}

int CTcpFileTransferServer::OnAcceptSocket(CSmartPointer<CTCPLikeCommunicatorBase> channel) {
    if (!(channel->GetCurConnectionInfomationStr(u"ConnectionType") == u"ShareMem")) {
        const CString peer = channel->GetCurConnectionInfomationStr(u"PeerAddress");
        if (!IsFileTransferPeerAdmitted(peer)) {
            CString text;
            text.Format(u"File transfer: connection from %s refused: not an admitted peer", peer.GetString());
            TraceLog2File(__FUNCTION__, __LINE__, text.GetString());
            return 0;  // the listener closes it
        }
    }
    const int accepted = CTcpServer::OnAcceptSocket(channel);
    if (accepted) ++m_nAccepted;
    return accepted;
}

// ---- client ----

CTcpFileTransferClient::CTcpFileTransferClient() : CTcpWaitRetTranslate(50, 50) {
    SetClientRole();
    // The client writes only where its own caller asked.
    SetConfinementRoot(CString());
    Init(1, 0, 300000);
}

CTcpFileTransferClient::~CTcpFileTransferClient() { ReleaseSubClass_CTcpFileTransferClient(); }

void CTcpFileTransferClient::ReleaseSubClass_CTcpFileTransferClient() {
    ReleaseSubClass_CQueueTask_MutiTask_Thread();
    ReleaseSubClass_CTcpWaitRetTranslate();
}

void CTcpFileTransferClient::OnCloseConnect() {
    OnFileTransferConnectClose();
    std::lock_guard<std::mutex> guard(m_addressLock);
    m_strServerAddress.Empty();
}

void CTcpFileTransferClient::OnProcessQueueTask_Thread_TcpFileTransferClient(int worker, int taskId, void*) {
    MY_ASSERT(worker == 0 && taskId == 0, "deferred close on another worker or task");
    while (!BeTerminateCurDelayPorcess(worker)) {
        timespec ts{0, 10 * 1000000L};
        ::nanosleep(&ts, nullptr);
    }
    CloseConnect();
}

void CTcpFileTransferClient::FileTransferConnectTargetIP(const WCHAR* ip) {
    // A running deferred close ends (and closes the link); a queued one is dropped.
    TerminateDelayProcess(0, 1);
    if (BeConnect()) {
        CString address;
        {
            std::lock_guard<std::mutex> guard(m_addressLock);
            address = m_strServerAddress;
        }
        if (address == CString(ip ? ip : u"")) return;
        CloseConnect();
    }
    ConnectToTargetIP(ip);
}

void CTcpFileTransferClient::ConnectToTargetIP(const WCHAR* ip) {
    const unsigned int port = GetFileTransferSettings().Port;
    if (!ConnectTargetIP(ip ? ip : u"", port, 0, 0)) throw CTcpFileTransferClient_Exception();
    if (!SetTimeOutTimeTick(m_nConnectTimeOut) && BeConnect()) {
        // The peer closed at the wrong moment: a failed connect.
        CloseConnect();
        throw CTcpFileTransferClient_Exception();
    }
    std::lock_guard<std::mutex> guard(m_addressLock);
    m_strServerAddress = ip ? ip : u"";
}

template <class F>
void CTcpFileTransferClient::RunOnLink(F&& operation) {
    try {
        operation();
    } catch (const CFileTransferProcess_Exception& e) {
        // A link that failed under an operation may still be closing; the next
        // operation must not pick it up again as a live link to its address.
        if (e.m_nClassCode == FILE_TRANSFER_LINK_BROKEN) CloseConnect();
        throw;
    }
}

void CTcpFileTransferClient::ConnectTargetIPWithCatch(const WCHAR* ip, const WCHAR* functionName) {
    try {
        FileTransferConnectTargetIP(ip);
    } catch (CTcpFileTransferClient_Exception& e) {
        MY_ASSERT(e.m_nCode == 0, "unknown connect failure code");
        e.m_nCode = 0;
        e.m_strMessage.Format(u"执行 CTcpFileTransferClient::%s 发生错误，无法连接 IP：%s 的服务器", functionName,
                              ip ? ip : u"");
        throw CTcpFileTransferClient_Exception(e);
    }
}

void CTcpFileTransferClient::FileTransferToTarget(const WCHAR* ip, const WCHAR* localPath, const WCHAR* targetPath) {
    ConnectTargetIPWithCatch(ip, u"FileTransferToTarget");
    RunOnLink([&] { CFileTransferProcess::FileTransferToTarget(Link(), localPath, targetPath); });
    DeferClose();
}

void CTcpFileTransferClient::FileTransferFromTarget(const WCHAR* ip, const WCHAR* sourcePath, const WCHAR* localPath) {
    FileTransferConnectTargetIP(ip);
    RunOnLink([&] { CFileTransferProcess::FileTransferFromTarget(Link(), sourcePath, localPath); });
    DeferClose();
}

void CTcpFileTransferClient::DeleteTargetFile(const WCHAR* ip, const WCHAR* path) {
    FileTransferConnectTargetIP(ip);
    RunOnLink([&] { CFileTransferProcess::DeleteTargetFile(Link(), path); });
    DeferClose();
}

void CTcpFileTransferClient::RenameTargetFile(const WCHAR* ip, const WCHAR* path, const WCHAR* newPath) {
    FileTransferConnectTargetIP(ip);
    RunOnLink([&] { CFileTransferProcess::RenameTargetFile(Link(), path, newPath); });
    DeferClose();
}

void CTcpFileTransferClient::CreateTargetFolder(const WCHAR* ip, const WCHAR* path) {
    FileTransferConnectTargetIP(ip);
    RunOnLink([&] { CFileTransferProcess::CreateTargetFolder(Link(), path); });
    DeferClose();
}

int CTcpFileTransferClient::CheckTargetFileExist(const WCHAR* ip, const WCHAR* path) {
    FileTransferConnectTargetIP(ip);
    int exists = 0;
    RunOnLink([&] { exists = CFileTransferProcess::CheckTargetFileExist(Link(), path); });
    return exists;
}
