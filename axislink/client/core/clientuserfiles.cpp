// Controller user files: uploads and downloads through the file-transfer
// service of the server's host, with a backup copy while an upload runs.
#include <memory>
#include <string>

#include "axislink/client/core/vovozivuzodoverclient_tcp.h"
#include "basekit/net/filetransferserver.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/wprintf.h"

namespace {
// A plain file name keeps the file inside the user-file folder.
bool IsPlainName(const WCHAR* pName) {
    // The null test comes first because building a std::u16string from a null pointer is
    // undefined.
    if (!pName || !*pName) return false;
    const std::u16string name(pName);
    if (name == u"." || name == u"..") return false;
    // Either separator refuses the name, so "a/b" and "..\x" both fail here; "." and ".." hold
    // none, which is why they are tested apart.
    return name.find(u'\\') == std::u16string::npos && name.find(u'/') == std::u16string::npos;
}
std::u16string MainPath(const WCHAR* pName) { return u"\\ControlerUserFile\\" + std::u16string(pName); }
std::u16string BackupPath(const WCHAR* pName) {
    return u"\\ControlerUserFile\\控制器用户文件备份\\" + std::u16string(pName);
}

// The translation of what leaves a user-file operation: an interrupted
// transfer or no transfer connection gives 0, every other failure the report.
template <typename F>
int RunUserFileOperation(const char* pName, F&& operation) {
    try {
        return operation();
    } catch (const CFileTransferProcess_Exception& e) {
        MY_TRACE0(AFormat("AxisLink: %s: ", pName).c_str());
        MY_TRACE0(e.m_strMessage.GetString());
        if (e.m_nClassCode == FILE_TRANSFER_LINK_BROKEN) return 0;
        MY_TRACE0(AFormat("AxisLink: %s failed with file-transfer class %d\n", pName, e.m_nClassCode).c_str());
        // In the tests this leaves the function as CMy_Assert_Exception; the return at the end
        // serves only an assertion that comes back.
        MY_ASSERT(false);
    } catch (const CTcpFileTransferClient_Exception& e) {
        MY_TRACE0(AFormat("AxisLink: %s: ", pName).c_str());
        MY_TRACE0(e.m_strMessage.GetString());
        if (e.m_nCode == 0) return 0;
        MY_TRACE0(AFormat("AxisLink: %s failed with transfer-client code %d\n", pName, e.m_nCode).c_str());
        MY_ASSERT(false);
    }
    return 0;
}
}  // namespace

int CVovoziVuzodoverClient_Tcp::SendUserFileToControler(const WCHAR* pSendLocalFilePath,
                                                        const WCHAR* pTargetControlerFileName) {
    if (!BeConnect() || !IsPlainName(pTargetControlerFileName)) return 0;
    return RunUserFileOperation("SendUserFileToControler", [&] {
        auto transfer = std::make_unique<CTcpFileTransferClient>();
        // -1 keeps the transfer client's own connect timeout.
        if (m_nTimeOutTick != -1) transfer->SetConnectTimeOutTick(m_nTimeOutTick);
        const std::u16string ip = m_strServerIP, main = MainPath(pTargetControlerFileName),
                             backup = BackupPath(pTargetControlerFileName);
        const int mainExists = transfer->CheckTargetFileExist(ip.c_str(), main.c_str());
        const int backupExists = transfer->CheckTargetFileExist(ip.c_str(), backup.c_str());
        // The main copy is moved aside only when no backup exists. With main "parti" and backup
        // "complete" an earlier upload broke off, and renaming would put the fragment in place of
        // the last complete version; the backup therefore stays and main is overwritten.
        if (mainExists && !backupExists) transfer->RenameTargetFile(ip.c_str(), main.c_str(), backup.c_str());
        // A failure here throws past the deletion below, so a backup survives and
        // GetUserFileFromControler serves it.
        transfer->FileTransferToTarget(ip.c_str(), pSendLocalFilePath, main.c_str());
        try {
            // The backup goes last, once the new main copy is complete. A first upload has none to
            // remove, so file-not-found counts as success; other failures are passed on, because a
            // backup left behind would still be fetched before the new main copy.
            transfer->DeleteTargetFile(ip.c_str(), backup.c_str());
        } catch (const CFileTransferProcess_Exception& e) {
            if (e.m_nClassCode != FILE_TRANSFER_FILE_NOT_FOUND) throw;
        }
        return 1;
    });
}

int CVovoziVuzodoverClient_Tcp::GetUserFileFromControler(const WCHAR* pTargetControlerFileName,
                                                         const WCHAR* pRecvLocalFilePath, int& bRemoteFileExist) {
    if (!BeConnect() || !IsPlainName(pTargetControlerFileName)) return 0;
    return RunUserFileOperation("GetUserFileFromControler", [&] {
        auto transfer = std::make_unique<CTcpFileTransferClient>();
        if (m_nTimeOutTick != -1) transfer->SetConnectTimeOutTick(m_nTimeOutTick);
        const std::u16string ip = m_strServerIP;
        // The backup holds the last complete version while one exists.
        try {
            transfer->FileTransferFromTarget(ip.c_str(), BackupPath(pTargetControlerFileName).c_str(),
                                             pRecvLocalFilePath);
            bRemoteFileExist = 1;
            return 1;
        } catch (const CFileTransferProcess_Exception& e) {
            // Only a missing backup leads on to the main copy. An unreadable one must not, since
            // the main copy beside it may be partial; the throw also leaves bRemoteFileExist
            // unwritten.
            if (e.m_nClassCode != FILE_TRANSFER_FILE_NOT_FOUND) throw;
        }
        try {
            transfer->FileTransferFromTarget(ip.c_str(), MainPath(pTargetControlerFileName).c_str(),
                                             pRecvLocalFilePath);
            bRemoteFileExist = 1;
        } catch (const CFileTransferProcess_Exception& e) {
            if (e.m_nClassCode != FILE_TRANSFER_FILE_NOT_FOUND) throw;
            // Finding no copy on the server is still an answer: the call returns 1 and this flag
            // tells the caller that nothing was fetched.
            bRemoteFileExist = 0;
        }
        return 1;
    });
}
