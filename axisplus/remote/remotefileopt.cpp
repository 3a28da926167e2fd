#include "axisplus/remote/remotefileopt.h"

#include <unistd.h>

#include <memory>
#include <string>

#include "axisplus/remote/my7zip.h"

CMyCriticalSection g_hRemoteFileOptLock;

namespace {

// Holds g_hRemoteFileOptLock; Release lets it go early, the end at the latest.
class Hold {
public:
    Hold() { g_hRemoteFileOptLock.Lock(); }
    ~Hold() { Release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    void Release() {
        if (m_held) g_hRemoteFileOptLock.Unlock();
        m_held = false;
    }

private:
    bool m_held = true;
};

// message := prefix followed by message.
void Prefix(const WCHAR* prefix, CMyStringW& message) {
    CMyStringW text(prefix);
    text += message;
    message = text;
}

std::u16string U(const WCHAR* p) { return p ? std::u16string(p) : std::u16string(); }

// The common frame: lock, connect, one request, close, release, destroy.
template <class F>
int WithClient(const WCHAR* ip, CMyStringW* message, F&& request) {
    Hold hold;
    auto client = std::make_unique<Cclient>();
    if (!client->ConnectTargetIP(ip, GetDeploySettings().TcpPort, 0, 0)) {
        hold.Release();
        if (message) *message = u"远程服务连接失败";
        client.reset();
        return 2;
    }
    const int result = request(*client);
    client->UserCloseConnect();
    hold.Release();
    client.reset();
    return result;
}

}  // namespace

CRemoteFileOpt::CRemoteFileOpt() {
    // The discovery starts with the first client.
    Cclient starter;
}

CRemoteFileOpt::~CRemoteFileOpt() {
    Cclient last;
    const int wait = GetDeploySettings().CloseWaitMs;
    if (wait > 0) ::usleep(static_cast<useconds_t>(wait) * 1000);
    DeleteDeployConnectivity();
}

int CRemoteFileOpt::RemoteUpdate_SendFile(const WCHAR* ip, const WCHAR* localPath, const WCHAR* remotePath,
                                          CMyStringW& message) {
    return WithClient(ip, &message, [&](Cclient& c) {
        unsigned int local = 0;
        if (!m_cFileCrc.GetFileCRC32(localPath, local)) {
            message = u"Client读取文件出错";
            return 3;
        }
        int remote = 0;
        if (c.GetFileCRCFromServer(CMyStringW(remotePath), remote) && static_cast<unsigned int>(remote) == local) {
            message = u"文件相同放弃写入";
            return 5;
        }
        const int written = c.SendFile2Server(localPath, CMyStringW(remotePath));
        if (written == 1) {
            message = u"成功升级文件";
            return 1;
        }
        message.Format(u"server写入文件失败%d", written);
        return 4;
    });
}

int CRemoteFileOpt::RemoteUpdate_GetFile(const WCHAR* ip, const WCHAR* localPath, const WCHAR* remotePath,
                                         CMyStringW& message) {
    return WithClient(ip, &message, [&](Cclient& c) {
        if (c.GetFileFromServer(localPath, CMyStringW(remotePath)) == 1) {
            message = u"成功下载文件";
            return 1;
        }
        message = u"server读取文件失败";
        return 4;
    });
}

int CRemoteFileOpt::RemoteUpdate_RunExe(const WCHAR* ip, const WCHAR* programPath) {
    return WithClient(ip, nullptr, [&](Cclient& c) { return c.RunExeOnServer(CMyStringW(programPath)); });
}

int CRemoteFileOpt::RemoteUpdate_CloseExe(const WCHAR* ip, const WCHAR* program) {
    return WithClient(ip, nullptr, [&](Cclient& c) { return c.CloseExeOnServer(program); });
}

int CRemoteFileOpt::RemoteUpdate_Request8(const WCHAR* ip, const WCHAR* path) {
    return WithClient(ip, nullptr, [&](Cclient& c) { return c.Request8OnServer(CMyStringW(path)); });
}

int CRemoteFileOpt::RemoteUpdate_Request9(const WCHAR* ip) {
    return WithClient(ip, nullptr, [&](Cclient& c) { return c.Request9OnServer(130); });
}

int CRemoteFileOpt::RemoteUpdate_GetFileCRC(const WCHAR* ip, const WCHAR* remotePath, int& crc) {
    return WithClient(ip, nullptr, [&](Cclient& c) { return c.GetFileCRCFromServer(CMyStringW(remotePath), crc); });
}

int CRemoteFileOpt::RemoteUpdate_GetMasterClientList(CMyArray<master2client>& list) {
    Hold hold;
    Cclient client;  // makes sure the discovery object exists
    const int result = client.GetMasterClientIPList(list);
    hold.Release();
    return result;
}

int CRemoteFileOpt::RemoteUpdate_Remote7Zip(const WCHAR* ip, const WCHAR* remotePath, CMyStringW& text) {
    return WithClient(ip, nullptr, [&](Cclient& c) { return c.Remote7ZipOnServer(CMyStringW(remotePath), text); });
}

int CRemoteFileOpt::RemoteUpdate_Request14(const WCHAR* ip, const WCHAR* path, CMyStringW& text) {
    return WithClient(ip, nullptr, [&](Cclient& c) { return c.Request14OnServer(CMyStringW(path), text); });
}

int CRemoteFileOpt::RemoteUpdate_Request15(const WCHAR* ip, const WCHAR* path, CMyStringW& text) {
    return WithClient(ip, nullptr, [&](Cclient& c) { return c.Request15OnServer(CMyStringW(path), text); });
}

int CRemoteFileOpt::RemoteUpdate_Request16(const WCHAR* ip, CMyStringW& text) {
    return WithClient(ip, nullptr, [&](Cclient& c) { return c.Request16OnServer(text); });
}

int CRemoteFileOpt::RemoteUpdate_Request17(const WCHAR* ip, const WCHAR* path, CMyStringW& text) {
    return WithClient(ip, nullptr, [&](Cclient& c) { return c.Request17OnServer(CMyStringW(path), text); });
}

int CRemoteFileOpt::RemoteUpdate_GetServerPath(const WCHAR* ip, CMyStringW& path) {
    return WithClient(ip, nullptr, [&](Cclient& c) { return c.GetServerPathFromServer(path); });
}

int CRemoteFileOpt::RemoteUpdate_GetStringList(const WCHAR* ip, CMyStringW path, CMyArray<CMyStringW>& list) {
    return WithClient(ip, nullptr, [&](Cclient& c) { return c.GetStringListFromServer(path, list); });
}

int CRemoteFileOpt::RemoteUpdate_Remote7ZipDownload(const WCHAR* ip, const WCHAR* localPath, const WCHAR* remotePath,
                                                    CMyStringW& message) {
    Hold hold;  // the steps below take it again on this thread
    const std::u16string local = U(localPath), remote = U(remotePath);
    if (RemoteUpdate_Remote7Zip(ip, remote.c_str(), message) != 1) {
        Prefix(u"Remote7ZIp \r\n", message);
        return 0;
    }
    if (RemoteUpdate_GetFile(ip, (local + u".7z").c_str(), (remote + u".7z").c_str(), message) != 1) {
        Prefix(u"ConnctCheckDownload \r\n", message);
        return 0;
    }
    CMy_7zip zip;
    if (zip.UnZip((local + u".7z").c_str(), local.c_str(), message) != 1) {
        Prefix(u"UnZip \r\n", message);
        return 0;
    }
    return 1;
}
