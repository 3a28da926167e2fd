// CRemoteFileOpt: whole operations on the DeployAgent of a remote PC. Each
// takes the process-wide lock g_hRemoteFileOptLock, connects its own Cclient
// to the agent's TCP port (the deployment setting, default 55666), runs one
// request, closes and releases the lock (before the client is destroyed).
// Result 2 always means that the connection failed.
//
// The destructor stops the process-wide discovery after the setting's wait
// (default 1000 ms): the next Cclient starts it again.
#pragma once

#include "axisplus/remote/cclient.h"
#include "basekit/buffers/crcfile.h"
#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/locks/mycriticalsection.h"

// Serialises every operation of every CRemoteFileOpt of the process; recursive.
extern CMyCriticalSection g_hRemoteFileOptLock;

class CRemoteFileOpt {
public:
    CRemoteFileOpt();
    ~CRemoteFileOpt();
    CRemoteFileOpt(const CRemoteFileOpt&) = delete;
    CRemoteFileOpt& operator=(const CRemoteFileOpt&) = delete;

    // 1 written, 2 no connection, 3 local file unreadable, 4 remote write failed, 5 equal and skipped.
    int RemoteUpdate_SendFile(const WCHAR* ip, const WCHAR* localPath, const WCHAR* remotePath, CMyStringW& message);
    // 1 downloaded, 2 no connection, 4 failed.
    int RemoteUpdate_GetFile(const WCHAR* ip, const WCHAR* localPath, const WCHAR* remotePath, CMyStringW& message);
    // 2, or the reply code (1 started).
    int RemoteUpdate_RunExe(const WCHAR* ip, const WCHAR* programPath);
    // 2, or the reply code (1 one instance closed, 0 none runs).
    int RemoteUpdate_CloseExe(const WCHAR* ip, const WCHAR* program);
    int RemoteUpdate_Request8(const WCHAR* ip, const WCHAR* path);
    // Request 9 with the value 130.
    int RemoteUpdate_Request9(const WCHAR* ip);
    // 2; 1 with the CRC; 0.
    int RemoteUpdate_GetFileCRC(const WCHAR* ip, const WCHAR* remotePath, int& crc);
    // No connection is made; 1.
    int RemoteUpdate_GetMasterClientList(CMyArray<master2client>& list);
    // 2; 1 when answered; 0.
    int RemoteUpdate_Remote7Zip(const WCHAR* ip, const WCHAR* remotePath, CMyStringW& text);
    int RemoteUpdate_Request14(const WCHAR* ip, const WCHAR* path, CMyStringW& text);
    int RemoteUpdate_Request15(const WCHAR* ip, const WCHAR* path, CMyStringW& text);
    int RemoteUpdate_Request16(const WCHAR* ip, CMyStringW& text);
    // 2, or the reply code (17 answered).
    int RemoteUpdate_Request17(const WCHAR* ip, const WCHAR* path, CMyStringW& text);
    // 2; 1 with the path; 0.
    int RemoteUpdate_GetServerPath(const WCHAR* ip, CMyStringW& path);
    // 2; 1 with the list; 0.
    int RemoteUpdate_GetStringList(const WCHAR* ip, CMyStringW path, CMyArray<CMyStringW>& list);
    // The remote PC packs remotePath into remotePath + ".7z", which is
    // downloaded to localPath + ".7z" and unpacked into the folder
    // localPath. 1 done; 0 with the failing step's prefix before its message.
    int RemoteUpdate_Remote7ZipDownload(const WCHAR* ip, const WCHAR* localPath, const WCHAR* remotePath,
                                        CMyStringW& message);

private:
    CFileCRC32 m_cFileCrc;
};
