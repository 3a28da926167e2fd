// CFileTransferProcess: one end of a file-transfer link.
//
// Two programs that hold a request/reply link (ICWaitRetTranslate) move files
// with it. As the sending side the object runs the operations (upload,
// download request, delete, rename, create folder, existence check); as the
// receiving side it handles what arrives: it writes incoming files in place
// (pre-sized, resumable), answers file requests, serves downloads on its own
// thread and takes in download results. Wire format and records:
// docs/arch/filetransfer.md.
//
// Roles. A server end (the default) is confined to the root folder of the
// settings: every path a peer names is resolved beneath it and refused
// (error 5) when it would leave it. It accepts start-write, data, finish,
// download, delete, rename, create-folder and existence messages. A client
// end (SetClientRole) receives only the file of its own pending download and
// download results; a peer's delete, rename, create-folder and existence
// requests are answered 5, -1 and 0 without acting. Any other message, or one
// that breaks the protocol (a wrong length, a path without terminator, data
// with no transfer open or beyond the announced size, a finish before all
// bytes, a second result, a second download while one runs), closes that link
// with a reason (GetLastRefusalText) and is traced; it never ends the program.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "basekit/net/waitrettranslate.h"
#include "basekit/threads/basebindthread.h"
#include "basekit/locks/mycriticalsection.h"
#include "platform/win/cfile.h"
#include "platform/win/cstring.h"

// Message ids of the file-transfer link.
enum {
    FILE_TRANSFER_START_WRITE = 0,
    FILE_TRANSFER_START_WRITE_RET = 1,
    FILE_TRANSFER_DATA = 2,
    FILE_TRANSFER_FINISH = 3,
    FILE_TRANSFER_FINISH_RET = 4,
    FILE_TRANSFER_DOWNLOAD = 5,
    FILE_TRANSFER_DOWNLOAD_RESULT = 6,
    FILE_TRANSFER_DELETE = 7,
    FILE_TRANSFER_DELETE_RET = 8,
    FILE_TRANSFER_RENAME = 9,
    FILE_TRANSFER_RENAME_RET = 10,
    FILE_TRANSFER_CREATE_FOLDER = 11,
    FILE_TRANSFER_CREATE_FOLDER_RET = 12,
    FILE_TRANSFER_EXIST = 13,
    FILE_TRANSFER_EXIST_RET = 14,
};

inline constexpr int kFileTransferPathUnits = 260;      // wide path field: 259 characters and the terminator
inline constexpr int kFileTransferChunk = 0x20000;      // data message size
inline constexpr int kFileTransferRecordSize = 1152;    // resume record
inline constexpr int kFileTransferDefaultPort = 7592;

// The identity of a file at one moment (568 bytes).
struct FileTransferFileAttribute {
    SYSTEMTIME CreationTime;
    SYSTEMTIME LastWriteTime;
    uint64_t Size;
    uint32_t Reserved;     // always 0; part of the equality test
    WCHAR FullPath[262];   // at most 259 characters and a terminator
};
static_assert(sizeof(FileTransferFileAttribute) == 568);
static_assert(offsetof(FileTransferFileAttribute, Size) == 32 && offsetof(FileTransferFileAttribute, Reserved) == 40 &&
              offsetof(FileTransferFileAttribute, FullPath) == 44);

// Reply 1 (16 bytes).
struct FILE_TRANSFER_START_WRITE_TRANSFER_FILE_RET_Struct {
    int64_t StartOffset;  // where the sender continues; -1: refused
    int32_t Error;        // Windows error of the refusal, 0 when accepted
    int32_t Padding;
};
static_assert(sizeof(FILE_TRANSFER_START_WRITE_TRANSFER_FILE_RET_Struct) == 16);

// The resume record (1,152 bytes), the whole content of a record file.
struct FileTransferResumeRecord {
    uint64_t Written;                   // bytes of the target written so far
    FileTransferFileAttribute Source;   // as received in the start-write
    FileTransferFileAttribute Target;   // taken after the target was last written
    uint32_t Crc;                       // record CRC of bytes 0-1143
    uint32_t Padding;
};
static_assert(sizeof(FileTransferResumeRecord) == kFileTransferRecordSize);
static_assert(offsetof(FileTransferResumeRecord, Source) == 8 && offsetof(FileTransferResumeRecord, Target) == 576 &&
              offsetof(FileTransferResumeRecord, Crc) == 1144);

// Settings of the file-transfer classes, one record per process: filled by
// the server's owner before it constructs the server (and by tests).
struct FileTransferSettings {
    CString ListenAddress{u"127.0.0.1"};  // any other is the operator's explicit choice
    unsigned int Port = kFileTransferDefaultPort;  // also the client's; 0 = a free port (server)
    CString RootFolder;                    // empty: the program folder's "ControlerUserFile"
    CMyArray<CString> AdmittedPeers;       // IPv4 addresses or "a.b.c.d/prefix"; empty: 127.0.0.0/8
};
void SetFileTransferSettings(const FileTransferSettings& settings);
FileTransferSettings GetFileTransferSettings();
// The root folder in force (absolute, without a closing '/').
CString GetFileTransferRootFolder();
// 1 when the dotted address is admitted by the settings.
int IsFileTransferPeerAdmitted(const CString& address);

// Error classes of the operations.
enum ECFileTransferProcess_Exception {
    FILE_TRANSFER_CLASS_NONE = 0,
    FILE_TRANSFER_FILE_NOT_FOUND = 1,
    FILE_TRANSFER_PATH_NOT_FOUND = 2,
    FILE_TRANSFER_SHARING = 3,
    FILE_TRANSFER_ACCESS_DENIED = 4,
    FILE_TRANSFER_LINK_BROKEN = 5,
    FILE_TRANSFER_INCOMPLETE = 6,
    FILE_TRANSFER_OTHER = 7,
};

// What the operations throw by value.
class CFileTransferProcess_Exception {
public:
    int m_nSysErrorCode = 0;  // Windows error of the failed file operation
    int m_nClassCode = 0;     // ECFileTransferProcess_Exception
    CString m_strFunctionName;
    CString m_strPath;
    int m_nSide = 0;          // 1: the error lies on the other end
    CString m_strMessage;

    // Class 5 with "执行函数 CFileTransferProcess::%s 错误，传输连接中断".
    void SetLinkBroken(const WCHAR* functionName);
    // The class translated from code; the system error code is kept.
    void SetWinError(int code, int side, const WCHAR* functionName, const CString& path);
    void SetClassError(int classCode, int side, const WCHAR* functionName, const CString& path);
    void GenFileAccessError_Step2(int side, const WCHAR* functionName, const CString& path);
    // 2 -> 1, 3 -> 2, 32 -> 3, 5 -> 4, every other code -> 7.
    static int TranslateFileWinErrorCodeToClassErrorCode(int code);
};

class ICWaitRetTranslate;

class ICFileTransferProcess {
public:
    virtual ~ICFileTransferProcess() = default;
    virtual void FileTransferToTarget_Internal(ICWaitRetTranslate* link, const WCHAR* localPath,
                                               const WCHAR* targetPath) = 0;
    virtual CString GetBaseRecordFileName(const WCHAR* path) = 0;
    virtual void GetLocalFilePath(CString& out, const WCHAR* path) = 0;
};

// The thread on which a server end serves a download.
class CFileTransferProcessRoute : public CBaseBindThread {
public:
    CFileTransferProcessRoute() = default;
    ~CFileTransferProcessRoute() { ReleaseSubClass_CBaseBindThread(); }
    // Stores the values and starts the thread (it ends after one run); 1
    // when it started.
    int Init_CFileTransferProcessRoute(ICFileTransferProcess* process, ICWaitRetTranslate* link,
                                        const WCHAR* destination, const WCHAR* source);

protected:
    void User_InitRun(void*) override;
    void User_WhileLoop(void*) override {}
    void User_FinishRun(void*) override {}
    void User_PreEndThread(void*) override {}
    // The download thread's work; CFileTransferProcess implements it.
    virtual void ServeDownload(ICWaitRetTranslate* link, const CString& destination, const CString& source) = 0;

    ICFileTransferProcess* m_pProcess = nullptr;  // not owned
    ICWaitRetTranslate* m_pLink = nullptr;        // not owned
    CString m_strDestination;
    CString m_strSource;
};

class CFileTransferProcess : public ICFileTransferProcess, public CFileTransferProcessRoute {
public:
    // A server end confined to the root folder of the settings.
    CFileTransferProcess();
    // Ends a running download thread (waits), then closes the files.
    ~CFileTransferProcess() override;
    CFileTransferProcess(const CFileTransferProcess&) = delete;  // open files and the lock belong to one end
    CFileTransferProcess& operator=(const CFileTransferProcess&) = delete;

    // A client end: unconfined, receives only its own pending download.
    void SetClientRole() { m_bClientRole = 1; }
    // Confines the paths that peers name to root (absolute); empty: unconfined.
    void SetConfinementRoot(const CString& root) { m_strRoot = root; }

    // ---- sending side: throw CFileTransferProcess_Exception on failure ----
    void FileTransferToTarget_Internal(ICWaitRetTranslate* link, const WCHAR* localPath,
                                       const WCHAR* targetPath) override;
    void FileTransferToTarget(ICWaitRetTranslate* link, const WCHAR* localPath, const WCHAR* targetPath);
    void FileTransferFromTarget(ICWaitRetTranslate* link, const WCHAR* sourcePath, const WCHAR* localPath);
    void DeleteTargetFile(ICWaitRetTranslate* link, const WCHAR* path);
    void RenameTargetFile(ICWaitRetTranslate* link, const WCHAR* path, const WCHAR* newPath);
    void CreateTargetFolder(ICWaitRetTranslate* link, const WCHAR* path);
    int CheckTargetFileExist(ICWaitRetTranslate* link, const WCHAR* path);

    // ---- receiving side: the link's received messages; return 1 ----
    int C_OnRecvFromMasterStanderPackMsg(ICWaitRetTranslate* link, int msg, void* data, int length);
    int C_OnRecvFromMasterSpecialPackMsg(ICWaitRetTranslate* link, unsigned int queueId, int msg, void* data,
                                         int length);
    // The link closed: the record of a file being received is saved.
    void OnFileTransferConnectClose();

    // "<program folder>文件续传数据/<crc0>_<crc1>.ftp"; creates the folder.
    // Empty when the folder cannot be created.
    CString GetBaseRecordFileName(const WCHAR* path) override;
    // A first '\' is the program folder; every '\' becomes '/'.
    void GetLocalFilePath(CString& out, const WCHAR* path) override;

    // Fills the attributes from a file status. 0 when a time does not convert.
    static int GetFileTransferFileAtribute(const CFileStatus& status, FileTransferFileAttribute& out);
    // Copies source (at most 259 characters, else 0) with its terminator into
    // a path field; the first four bytes are zeroed first.
    static int Copy_File_Path(WCHAR* destination, const WCHAR* source);
    // 1 when bytes 0-43 are equal and the paths compare equal.
    static int AttributesEqual(const FileTransferFileAttribute& a, const FileTransferFileAttribute& b);
    // The record CRC arithmetic (CRC-32C register, no inversion).
    static uint32_t RecordCrc(uint32_t start, const void* data, int length);

    // Links closed because of what their peer sent, in this process.
    static int GetRefusedLinkCount();
    static CString GetLastRefusalText();

protected:
    void ServeDownload(ICWaitRetTranslate* link, const CString& destination, const CString& source) override;

private:
    struct Place;
    int ResolvePlace(const CString& local, Place& place);
    // A confined end names a relative peer path by its place under the root.
    void AnchorToRoot(CString& local) const;
    void Refuse(ICWaitRetTranslate* link, const char* why, int msg, int length);
    // Copies the two path fields of a message; false (the link refused) for
    // another length or a field without terminator.
    bool TakeTwoPaths(ICWaitRetTranslate* link, int msg, const void* data, int length,
                      WCHAR (&paths)[2][kFileTransferPathUnits], const char* wrongLength);
    void SendStartWriteFailRet(FILE_TRANSFER_START_WRITE_TRANSFER_FILE_RET_Struct& ret, int error,
                               ICWaitRetTranslate* link, unsigned int queueId);
    void Process_FILE_TRANSFER_START_WRITE_TRANSFER_FILE(void* data, FILE_TRANSFER_START_WRITE_TRANSFER_FILE_RET_Struct& ret,
                                                         ICWaitRetTranslate* link, unsigned int queueId);
    int GetTargetFileAttribute(FileTransferFileAttribute& out);
    // Flushes the file being received to the disk and closes it; false when
    // either fails, and the record then counts no byte as written.
    bool CloseTargetOnDisk();
    void SaveTransferRecord();
    int DeleteLocal(const CString& local);
    int RenameLocal(const CString& from, const CString& to);
    int CreateFolderLocal(const CString& local);
    int ExistsLocal(const CString& local);
    // Sends a request with path fields and waits; the reply's data (4 bytes
    // read into value). Throws the link-broken error naming function.
    int AskOne(ICWaitRetTranslate* link, int msg, const void* payload, int length, int replyId,
               const WCHAR* function);
    // AskOne with one path field (refused before sending when too long);
    // the reply id is msg + 1.
    int AskWithPath(ICWaitRetTranslate* link, int msg, const WCHAR* path, const WCHAR* function);

    CFile m_cRecordFile;
    CFile m_cTargetFile;
    CString m_strRecordFileName;
    FileTransferResumeRecord m_cRecord{};
    CMyCriticalSection m_hLock;
    int m_bFinished = 0;
    int m_bReceiving = 0;
    CString m_strTargetPath;
    std::atomic<int> m_bResultReceived{0};
    int32_t m_aDownloadResult[2] = {0, 0};
    std::atomic<int> m_bDownloadRunning{0};
    int m_bClientRole = 0;
    CString m_strRoot;              // confinement root; empty: unconfined
    std::mutex m_pendingLock;
    CString m_strPendingDownload;   // a client's local destination of the download it waits for
};
