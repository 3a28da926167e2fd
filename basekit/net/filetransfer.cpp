#include "basekit/net/filetransfer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "basekit/buffers/buffer.h"
#include "basekit/buffers/crc32c.h"
#include "basekit/net/ethernetutility.h"
#include "basekit/system/myexecuteproc.h"
#include "basekit/system/myfilecopy.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "platform/win/textconv.h"
#include "platform/win/winerror.h"

// ---- settings ----

namespace {

std::mutex& SettingsLock() {
    static std::mutex lock;
    return lock;
}
// Never destroyed, as the text of the last refusal below: a server still
// running while the program's exit runs the static destructors admits its
// peers and refuses their breaches on its own threads.
FileTransferSettings& SettingsRecord() {
    static auto& settings = *new FileTransferSettings;
    return settings;
}

std::mutex g_refusalLock;
CString& LastRefusal() {
    static auto& text = *new CString;
    return text;
}
std::atomic<int> g_refusedLinks{0};

CString StripClosingSlash(CString path) {
    while (path.GetLength() > 1 && path[path.GetLength() - 1] == u'/') path = path.Left(path.GetLength() - 1);
    return path;
}

// Units before the terminator of a path field, -1 when it has none.
int FieldLength(const WCHAR* field, int units) {
    for (int i = 0; i < units; ++i)
        if (field[i] == 0) return i;
    return -1;
}

void My_Sleep(int ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

const WCHAR* ClassText(int classCode) {
    switch (classCode) {
        case 1: return u"指定的文件不存在";
        case 2: return u"指定的路径不存在";
        case 3: return u"指定文件本系统占用";
        case 4: return u"文件拒绝访问";
        case 6: return u"指定文件不完整（在传输或等待续传状态中)";
        case 7: return u"文件操作发生其他错误";
        default: return nullptr;
    }
}

// Whether the zone in force passes the local time of st twice (the hour
// repeated when summer time ends): two moments an hour apart then carry the
// same stamp, and an attribute record cannot tell a file written again in
// that hour from one left alone.
bool LocalTimeRepeats(const SYSTEMTIME& st) {
    time_t moment[2];
    for (int dst = 0; dst < 2; ++dst) {
        tm fields{};
        fields.tm_year = st.wYear - 1900;
        fields.tm_mon = st.wMonth - 1;
        fields.tm_mday = st.wDay;
        fields.tm_hour = st.wHour;
        fields.tm_min = st.wMinute;
        fields.tm_sec = st.wSecond;
        fields.tm_isdst = dst;
        moment[dst] = ::mktime(&fields);
        // mktime moves a time the zone does not have with that flag: such a
        // moment no longer shows the stamp.
        tm back{};
        if (moment[dst] == -1 || !::localtime_r(&moment[dst], &back) || back.tm_year != st.wYear - 1900 ||
            back.tm_mon != st.wMonth - 1 || back.tm_mday != st.wDay || back.tm_hour != st.wHour ||
            back.tm_min != st.wMinute || back.tm_sec != st.wSecond)
            return false;
    }
    return moment[0] != moment[1];
}

bool LocalStampsRepeat(const FileTransferFileAttribute& attribute) {
    return LocalTimeRepeats(attribute.CreationTime) || LocalTimeRepeats(attribute.LastWriteTime);
}

CString TwoPaths(const WCHAR* a, const WCHAR* b) {
    CString text;
    text.Format(u"%s -> %s", a, b);
    return text;
}

}  // namespace

void SetFileTransferSettings(const FileTransferSettings& settings) {
    std::lock_guard<std::mutex> guard(SettingsLock());
    SettingsRecord() = settings;
}

FileTransferSettings GetFileTransferSettings() {
    std::lock_guard<std::mutex> guard(SettingsLock());
    return SettingsRecord();
}

CString GetFileTransferRootFolder() {
    CString root = GetFileTransferSettings().RootFolder;
    if (root.IsEmpty()) root = CMyExecuteProc::GetCurApplicationFileDirection() + u"ControlerUserFile";
    return StripClosingSlash(root);
}

int IsFileTransferPeerAdmitted(const CString& address) {
    return CEthernetUntility::IsPeerAdmitted(address.ToUtf8().c_str(), GetFileTransferSettings().AdmittedPeers);
}

// ---- exception ----

void CFileTransferProcess_Exception::SetLinkBroken(const WCHAR* functionName) {
    m_nClassCode = FILE_TRANSFER_LINK_BROKEN;
    m_strFunctionName = functionName;
    m_strMessage.Format(u"执行函数 CFileTransferProcess::%s 错误，传输连接中断", functionName);
}

void CFileTransferProcess_Exception::SetWinError(int code, int side, const WCHAR* functionName, const CString& path) {
    m_nSysErrorCode = code;
    m_nClassCode = TranslateFileWinErrorCodeToClassErrorCode(code);
    GenFileAccessError_Step2(side, functionName, path);
}

void CFileTransferProcess_Exception::SetClassError(int classCode, int side, const WCHAR* functionName,
                                                   const CString& path) {
    m_nClassCode = classCode;
    GenFileAccessError_Step2(side, functionName, path);
}

void CFileTransferProcess_Exception::GenFileAccessError_Step2(int side, const WCHAR* functionName,
                                                              const CString& path) {
    m_nSide = side;
    m_strFunctionName = functionName;
    m_strPath = path;
    CString text;
    text.Format(u"执行 CFileTransferProcess::%s 的时候发生错误, ", functionName);
    text.AppendFormat(u"执行 %s 上的路径 :%s 的相关的操作生异常, ", side ? u"服务器" : u"本地", path.GetString());
    if (m_nClassCode == FILE_TRANSFER_LINK_BROKEN) {
        CString broken;
        broken.Format(u"执行函数 CFileTransferProcess::%s 错误，传输连接中断", functionName);
        text += broken;
    } else {
        const WCHAR* classText = ClassText(m_nClassCode);
        MY_ASSERT(classText != nullptr, "GenFileAccessError_Step2: class code without a text");
        text += classText;
    }
    m_strMessage = text;
}

int CFileTransferProcess_Exception::TranslateFileWinErrorCodeToClassErrorCode(int code) {
    switch (code) {
        case 2: return FILE_TRANSFER_FILE_NOT_FOUND;
        case 3: return FILE_TRANSFER_PATH_NOT_FOUND;
        case 32: return FILE_TRANSFER_SHARING;
        case 5: return FILE_TRANSFER_ACCESS_DENIED;
        default: return FILE_TRANSFER_OTHER;
    }
}

// ---- download thread ----

int CFileTransferProcessRoute::Init_CFileTransferProcessRoute(ICFileTransferProcess* process,
                                                               ICWaitRetTranslate* link, const WCHAR* destination,
                                                               const WCHAR* source) {
    m_pProcess = process;
    m_pLink = link;
    m_strDestination = destination;
    m_strSource = source;
    // Run mode 1: the previous run (which ended its work) may still be
    // leaving its thread function; wait for it instead of the report. A
    // thread the system refuses is the request's failure (0), not a report
    // on the link's dispatch thread.
    int error = 0;
    const int started = TryBeginThread(nullptr, 0, 1, 300000, nullptr, &error);
    if (!started) TraceLog2File(__FUNCTION__, __LINE__, ("no download thread (errno " + std::to_string(error) + ")").c_str());
    return started;
}

void CFileTransferProcessRoute::User_InitRun(void*) {
    ServeDownload(m_pLink, m_strDestination, m_strSource);
    EndThread(0, 0);
}

// ---- where a path lies ----

// A local path as the system calls see it: a folder descriptor and the path
// relative to it. Confined ends resolve beneath their root.
struct CFileTransferProcess::Place {
    int dirFd = AT_FDCWD;
    int owned = 0;
    int beneath = 0;
    std::string rel;
    CString full;
    ~Place() {
        if (owned) ::close(dirFd);
    }
};

void CFileTransferProcess::AnchorToRoot(CString& local) const {
    // One file, one spelling: the record of a file received as "a.bin" must
    // be the one a download of "<root>/a.bin" finds.
    if (!m_strRoot.IsEmpty() && !local.IsEmpty() && local[0] != u'/') local = m_strRoot + u"/" + local;
}

int CFileTransferProcess::ResolvePlace(const CString& local, Place& place) {
    place.full = local;
    if (m_strRoot.IsEmpty()) {
        place.rel = local.ToUtf8();
        return place.rel.empty() ? static_cast<int>(ERROR_PATH_NOT_FOUND) : 0;
    }
    CString rest;
    if (local.GetLength() > 0 && local[0] == u'/') {
        // An absolute path must name the root or lie in it.
        const CString& root = m_strRoot;
        if (local == root)
            rest = CString(u".");
        else if (local.GetLength() > root.GetLength() && local.Left(root.GetLength()) == root &&
                 local[root.GetLength()] == u'/')
            rest = local.Mid(root.GetLength() + 1);
        else
            return static_cast<int>(ERROR_ACCESS_DENIED);
    } else {
        rest = local;
    }
    if (rest.IsEmpty()) rest = CString(u".");
    const int fd = ::open(m_strRoot.ToUtf8().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return static_cast<int>(FileErrnoToWinError(errno));
    place.dirFd = fd;
    place.owned = 1;
    place.beneath = 1;
    place.rel = rest.ToUtf8();
    return 0;
}

// ---- construction ----

CFileTransferProcess::CFileTransferProcess() { m_strRoot = GetFileTransferRootFolder(); }

CFileTransferProcess::~CFileTransferProcess() {
    // The download thread calls back this object: it ends first.
    ReleaseSubClass_CBaseBindThread();
    m_cTargetFile.Close();
    m_cRecordFile.Close();
}

// ---- helpers ----

int CFileTransferProcess::Copy_File_Path(WCHAR* destination, const WCHAR* source) {
    std::memset(destination, 0, 4);
    if (!source) return 1;
    int n = 0;
    while (source[n]) {
        if (++n > 259) return 0;
    }
    if (n > 0) std::memcpy(destination, source, (static_cast<size_t>(n) + 1) * sizeof(WCHAR));
    return 1;
}

uint32_t CFileTransferProcess::RecordCrc(uint32_t start, const void* data, int length) {
    static const CCrc32_SoftWare_Reserve table;
    return table.UpdateCrc32Val(start, data, length);
}

int CFileTransferProcess::AttributesEqual(const FileTransferFileAttribute& a, const FileTransferFileAttribute& b) {
    if (std::memcmp(&a, &b, offsetof(FileTransferFileAttribute, FullPath)) != 0) return 0;
    for (int i = 0; i < 262; ++i) {
        if (a.FullPath[i] != b.FullPath[i]) return 0;
        if (a.FullPath[i] == 0) return 1;
    }
    return 1;
}

int CFileTransferProcess::GetFileTransferFileAtribute(const CFileStatus& status, FileTransferFileAttribute& out) {
    std::memset(&out, 0, sizeof(out));
    auto convert = [](int64_t seconds, SYSTEMTIME& st) {
        const time_t t = static_cast<time_t>(seconds);
        tm local{};
        if (!::localtime_r(&t, &local) || local.tm_year + 1900 < 1601 || local.tm_year + 1900 > 30827) return 0;
        st.wYear = static_cast<WORD>(local.tm_year + 1900);
        st.wMonth = static_cast<WORD>(local.tm_mon + 1);
        st.wDayOfWeek = static_cast<WORD>(local.tm_wday);
        st.wDay = static_cast<WORD>(local.tm_mday);
        st.wHour = static_cast<WORD>(local.tm_hour);
        st.wMinute = static_cast<WORD>(local.tm_min);
        st.wSecond = static_cast<WORD>(local.tm_sec);
        st.wMilliseconds = 0;
        return 1;
    };
    if (!convert(status.m_ctime, out.CreationTime) || !convert(status.m_mtime, out.LastWriteTime)) return 0;
    out.Size = status.m_size;
    out.Reserved = 0;
    return Copy_File_Path(out.FullPath, status.m_szFullName.GetString());
}

void CFileTransferProcess::GetLocalFilePath(CString& out, const WCHAR* path) {
    CString text(path ? path : u"");
    if (text.GetLength() > 0 && text[0] == u'\\')
        text = CMyExecuteProc::GetCurApplicationFileDirection() + text.Mid(1);
    text.Replace(u"\\", u"/");
    out = text;
}

CString CFileTransferProcess::GetBaseRecordFileName(const WCHAR* path) {
    CString local;
    GetLocalFilePath(local, path);
    // UTF-16LE units without the terminator.
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(local.GetLength()) * 2);
    for (int i = 0; i < local.GetLength(); ++i) {
        bytes.push_back(static_cast<uint8_t>(local[i] & 0xFF));
        bytes.push_back(static_cast<uint8_t>(local[i] >> 8));
    }
    const uint32_t crc0 = RecordCrc(0, bytes.data(), static_cast<int>(bytes.size()));
    const uint32_t crc1 = RecordCrc(1, bytes.data(), static_cast<int>(bytes.size()));
    CString folder = CMyExecuteProc::GetCurApplicationFileDirection() + u"文件续传数据/";
    if (!CMyFileCopy::CreateFolder(CMyStringW(folder.GetString()))) return CString();
    CString name;
    name.Format(u"%s%x_%x.ftp", folder.GetString(), crc0, crc1);
    return name;
}

int CFileTransferProcess::GetRefusedLinkCount() { return g_refusedLinks.load(); }

CString CFileTransferProcess::GetLastRefusalText() {
    std::lock_guard<std::mutex> guard(g_refusalLock);
    return LastRefusal();
}

void CFileTransferProcess::Refuse(ICWaitRetTranslate* link, const char* why, int msg, int length) {
    CString text;
    text.Format(u"File transfer: link closed: %s (message %d, %d bytes)", CString(why).GetString(), msg, length);
    TraceLog2File(__FUNCTION__, __LINE__, text.GetString());
    {
        std::lock_guard<std::mutex> guard(g_refusalLock);
        LastRefusal() = text;
    }
    ++g_refusedLinks;
    link->CloseConnection();
}

// ---- receiving side ----

bool CFileTransferProcess::TakeTwoPaths(ICWaitRetTranslate* link, int msg, const void* data, int length,
                                        WCHAR (&paths)[2][kFileTransferPathUnits], const char* wrongLength) {
    if (length != static_cast<int>(sizeof(paths))) {
        Refuse(link, wrongLength, msg, length);
        return false;
    }
    std::memcpy(paths, data, sizeof(paths));
    if (FieldLength(paths[0], kFileTransferPathUnits) < 0 || FieldLength(paths[1], kFileTransferPathUnits) < 0) {
        Refuse(link, "a path field without terminator", msg, length);
        return false;
    }
    return true;
}

int CFileTransferProcess::C_OnRecvFromMasterStanderPackMsg(ICWaitRetTranslate* link, int msg, void* data,
                                                           int length) {
    CAutoLock<CMyCriticalSection> lock(&m_hLock);
    if (!link->Check_Connection_Validate_CWaitRetTranslate()) return 1;
    switch (msg) {
        case FILE_TRANSFER_DATA: {
            if (!m_bReceiving || !m_cTargetFile.IsOpen()) {
                Refuse(link, "data with no transfer open", msg, length);
                return 1;
            }
            if (static_cast<uint64_t>(length) > m_cRecord.Source.Size - m_cRecord.Written) {
                Refuse(link, "more data than the announced size", msg, length);
                return 1;
            }
            DWORD error = 0;
            if (length > 0 && !m_cTargetFile.Write(data, static_cast<UINT>(length), &error)) {
                // What reached the disk stays counted; the close saves the record.
                Refuse(link, "the target could not be written", msg, static_cast<int>(error));
                return 1;
            }
            m_cRecord.Written += static_cast<uint64_t>(length);
            return 1;
        }
        case FILE_TRANSFER_DOWNLOAD: {
            if (m_bClientRole) {
                Refuse(link, "a download request sent to a client", msg, length);
                return 1;
            }
            WCHAR paths[2][kFileTransferPathUnits];
            if (!TakeTwoPaths(link, msg, data, length, paths, "download request of a wrong length")) return 1;
            if (m_bDownloadRunning.exchange(1)) {
                Refuse(link, "a second download while one runs", msg, length);
                return 1;
            }
            if (!Init_CFileTransferProcessRoute(this, link, paths[0], paths[1])) {
                // No thread: the requester gets a result instead of waiting.
                m_bDownloadRunning.store(0);
                const int32_t payload[2] = {FILE_TRANSFER_OTHER, 1};
                link->SendNormalPackMsg(FILE_TRANSFER_DOWNLOAD_RESULT, payload, 8);
            }
            return 1;
        }
        case FILE_TRANSFER_DOWNLOAD_RESULT: {
            if (!m_bClientRole) {
                Refuse(link, "a download result sent to a server", msg, length);
                return 1;
            }
            if (length != 8) {
                Refuse(link, "download result of a wrong length", msg, length);
                return 1;
            }
            if (m_bResultReceived.load()) {
                Refuse(link, "a second download result", msg, length);
                return 1;
            }
            std::memcpy(m_aDownloadResult, data, 8);
            m_bResultReceived.store(1);
            return 1;
        }
        default:
            Refuse(link, "an unknown normal message", msg, length);
            return 1;
    }
}

int CFileTransferProcess::C_OnRecvFromMasterSpecialPackMsg(ICWaitRetTranslate* link, unsigned int queueId, int msg,
                                                           void* data, int length) {
    CAutoLock<CMyCriticalSection> lock(&m_hLock);
    if (!link->Check_Connection_Validate_CWaitRetTranslate()) return 1;
    constexpr int kField = kFileTransferPathUnits * 2;
    switch (msg) {
        case FILE_TRANSFER_START_WRITE: {
            if (length != static_cast<int>(sizeof(FileTransferFileAttribute)) + kField) {
                Refuse(link, "start-write of a wrong length", msg, length);
                return 1;
            }
            FILE_TRANSFER_START_WRITE_TRANSFER_FILE_RET_Struct ret{};
            Process_FILE_TRANSFER_START_WRITE_TRANSFER_FILE(data, ret, link, queueId);
            return 1;
        }
        case FILE_TRANSFER_FINISH: {
            if (length != 0 || !m_bReceiving) {
                Refuse(link, length != 0 ? "finish with data" : "finish with no transfer open", msg, length);
                return 1;
            }
            if (m_cRecord.Written != m_cRecord.Source.Size) {
                Refuse(link, "finish before all bytes arrived", msg, length);
                return 1;
            }
            // Answered as arrived only once the bytes are on the disk: a
            // flush or close that fails (an I/O error of the medium) fails
            // the transfer, and its record counts none of the bytes, so a
            // later transfer sends them all again.
            if (!CloseTargetOnDisk()) {
                SaveTransferRecord();
                m_bReceiving = 0;
                Refuse(link, "the target could not be flushed to the disk", msg, length);
                return 1;
            }
            m_bFinished = 1;
            SaveTransferRecord();
            m_bReceiving = 0;
            link->SendRetPairPackMsg(queueId, FILE_TRANSFER_FINISH_RET, nullptr, 0);
            return 1;
        }
        case FILE_TRANSFER_DELETE:
        case FILE_TRANSFER_CREATE_FOLDER:
        case FILE_TRANSFER_EXIST: {
            if (length != kField) {
                Refuse(link, "request of a wrong length", msg, length);
                return 1;
            }
            WCHAR path[kFileTransferPathUnits];
            std::memcpy(path, data, sizeof(path));
            if (FieldLength(path, kFileTransferPathUnits) < 0) {
                Refuse(link, "a path field without terminator", msg, length);
                return 1;
            }
            int32_t answer;
            CString local;
            GetLocalFilePath(local, path);
            const bool tooLong = local.GetLength() > 259;
            if (msg == FILE_TRANSFER_DELETE)
                // A client deletes nothing its caller did not ask for.
                answer = m_bClientRole ? 5 : tooLong ? 206 : DeleteLocal(local);
            else if (msg == FILE_TRANSFER_CREATE_FOLDER)
                answer = m_bClientRole || tooLong ? -1 : CreateFolderLocal(local);
            else
                answer = m_bClientRole || tooLong ? 0 : ExistsLocal(local);
            link->SendRetPairPackMsg(queueId, msg + 1, &answer, 4);
            return 1;
        }
        case FILE_TRANSFER_RENAME: {
            WCHAR paths[2][kFileTransferPathUnits];
            if (!TakeTwoPaths(link, msg, data, length, paths, "rename of a wrong length")) return 1;
            CString from, to;
            GetLocalFilePath(from, paths[0]);
            GetLocalFilePath(to, paths[1]);
            int32_t answer = m_bClientRole ? 5
                             : from.GetLength() > 259 || to.GetLength() > 259 ? 206
                                                                              : RenameLocal(from, to);
            link->SendRetPairPackMsg(queueId, FILE_TRANSFER_RENAME_RET, &answer, 4);
            return 1;
        }
        default:
            Refuse(link, "an unknown request", msg, length);
            return 1;
    }
}

void CFileTransferProcess::SendStartWriteFailRet(FILE_TRANSFER_START_WRITE_TRANSFER_FILE_RET_Struct& ret, int error,
                                                 ICWaitRetTranslate* link, unsigned int queueId) {
    ret.StartOffset = -1;
    ret.Error = error;
    ret.Padding = 0;
    link->SendRetPairPackMsg(queueId, FILE_TRANSFER_START_WRITE_RET, &ret, sizeof(ret));
}

void CFileTransferProcess::Process_FILE_TRANSFER_START_WRITE_TRANSFER_FILE(
    void* data, FILE_TRANSFER_START_WRITE_TRANSFER_FILE_RET_Struct& ret, ICWaitRetTranslate* link,
    unsigned int queueId) {
    m_bFinished = 0;
    FileTransferFileAttribute source;
    WCHAR target[kFileTransferPathUnits];
    std::memcpy(&source, data, sizeof(source));
    std::memcpy(target, static_cast<const char*>(data) + sizeof(source), sizeof(target));
    if (FieldLength(source.FullPath, 262) < 0 || FieldLength(target, kFileTransferPathUnits) < 0) {
        Refuse(link, "a path field without terminator", FILE_TRANSFER_START_WRITE, 1088);
        return;
    }
    if (m_bReceiving) {
        Refuse(link, "a start-write while a file is being received", FILE_TRANSFER_START_WRITE, 1088);
        return;
    }
    CString local;
    GetLocalFilePath(local, target);
    AnchorToRoot(local);
    if (m_bClientRole) {
        std::lock_guard<std::mutex> guard(m_pendingLock);
        if (m_strPendingDownload.IsEmpty() || !(local == m_strPendingDownload)) {
            Refuse(link, "a start-write for a file this end did not ask for", FILE_TRANSFER_START_WRITE, 1088);
            return;
        }
    }
    if (local.GetLength() > 259) return SendStartWriteFailRet(ret, ERROR_FILENAME_EXCED_RANGE, link, queueId);
    Place place;
    if (const int refused = ResolvePlace(local, place)) return SendStartWriteFailRet(ret, refused, link, queueId);
    const CString recordName = GetBaseRecordFileName(local);
    if (recordName.IsEmpty()) return SendStartWriteFailRet(ret, ERROR_ACCESS_DENIED, link, queueId);
    m_strTargetPath = local;
    m_strRecordFileName = recordName;

    bool resume = true;
    DWORD error = 0;
    // The record file is read once: the resume is decided on these bytes and
    // the image is made of them, so a file that reads otherwise a second time
    // (a failing or rewritten medium) cannot put another count in its place.
    FileTransferResumeRecord stored;
    UINT storedBytes = 0;
    if (!m_cRecordFile.Open(recordName, CFile::modeReadWrite | CFile::shareExclusive, &error)) {
        if (error == ERROR_SHARING_VIOLATION) return SendStartWriteFailRet(ret, error, link, queueId);
        resume = false;
        if (error != ERROR_FILE_NOT_FOUND ||
            !m_cRecordFile.Open(recordName, CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive, &error))
            return SendStartWriteFailRet(ret, error, link, queueId);
    } else {
        const ULONGLONG length = m_cRecordFile.GetLength();
        storedBytes = m_cRecordFile.Read(&stored, sizeof(stored));
        if (length != kFileTransferRecordSize || storedBytes != sizeof(stored) ||
            RecordCrc(1, &stored, offsetof(FileTransferResumeRecord, Crc)) != stored.Crc ||
            stored.Written > source.Size || LocalStampsRepeat(source)) {
            resume = false;
        } else {
            CFile probe;
            if (!probe.OpenAt(place.dirFd, place.rel.c_str(), place.beneath, CFile::modeRead | CFile::shareExclusive,
                              local, &error)) {
                if (error != ERROR_FILE_NOT_FOUND) {
                    m_cRecordFile.Close();
                    return SendStartWriteFailRet(ret, error, link, queueId);
                }
                resume = false;
            } else {
                CFileStatus status;
                FileTransferFileAttribute current;
                if (!AttributesEqual(stored.Source, source) || !probe.GetStatus(status) ||
                    !GetFileTransferFileAtribute(status, current) || !AttributesEqual(stored.Target, current) ||
                    current.Size != source.Size || LocalStampsRepeat(current))
                    resume = false;
                probe.Close();
            }
        }
    }

    const unsigned mode = resume ? CFile::modeWrite | CFile::modeCreate | CFile::modeNoTruncate | CFile::shareExclusive
                                 : CFile::modeWrite | CFile::modeCreate | CFile::shareExclusive;
    if (!m_cTargetFile.OpenAt(place.dirFd, place.rel.c_str(), place.beneath, mode, local, &error) ||
        !m_cTargetFile.SetLength(source.Size, &error)) {
        m_cTargetFile.Close();
        m_cRecordFile.Close();
        return SendStartWriteFailRet(ret, error, link, queueId);
    }
    FileTransferFileAttribute current;
    CFileStatus status;
    if (!m_cTargetFile.GetStatus(status) || !GetFileTransferFileAtribute(status, current)) {
        m_cTargetFile.Close();
        m_cRecordFile.Close();
        return SendStartWriteFailRet(ret, ERROR_INVALID_PARAMETER, link, queueId);
    }
    // The image keeps what the record file held (a new file gives nothing);
    // the check value is not recomputed here, so a record left behind by a
    // process that died mid-transfer fails its check and restarts at 0.
    if (storedBytes > 0) std::memcpy(&m_cRecord, &stored, storedBytes);
    m_cRecord.Target = current;
    m_cRecord.Source = source;
    if (!resume) m_cRecord.Written = 0;
    m_cRecordFile.SeekToBegin();
    m_cRecordFile.Write(&m_cRecord, sizeof(m_cRecord));

    m_cTargetFile.Seek(static_cast<LONGLONG>(m_cRecord.Written), CFile::begin);
    ret.StartOffset = static_cast<int64_t>(m_cRecord.Written);
    ret.Error = 0;
    ret.Padding = 0;
    m_bReceiving = 1;
    link->SendRetPairPackMsg(queueId, FILE_TRANSFER_START_WRITE_RET, &ret, sizeof(ret));
}

int CFileTransferProcess::GetTargetFileAttribute(FileTransferFileAttribute& out) {
    Place place;
    CFileStatus status;
    if (ResolvePlace(m_strTargetPath, place) ||
        !GetFileStatusAt(place.dirFd, place.rel.c_str(), place.beneath, m_strTargetPath, status, nullptr))
        return 0;
    return GetFileTransferFileAtribute(status, out);
}

bool CFileTransferProcess::CloseTargetOnDisk() {
    const bool flushed = m_cTargetFile.Flush() != FALSE;
    const bool closed = m_cTargetFile.Close() != FALSE;
    if (flushed && closed) return true;
    m_cRecord.Written = 0;  // what reached the disk is not known
    return false;
}

void CFileTransferProcess::SaveTransferRecord() {
    GetTargetFileAttribute(m_cRecord.Target);
    m_cRecord.Crc = RecordCrc(1, &m_cRecord, offsetof(FileTransferResumeRecord, Crc));
    m_cRecord.Padding = 0;
    m_cRecordFile.SeekToBegin();
    m_cRecordFile.Write(&m_cRecord, sizeof(m_cRecord));
    m_cRecordFile.Flush();
    m_cRecordFile.Close();
}

void CFileTransferProcess::OnFileTransferConnectClose() {
    CAutoLock<CMyCriticalSection> lock(&m_hLock);
    if (m_bFinished == 0 && m_bReceiving == 1) {
        CloseTargetOnDisk();
        SaveTransferRecord();
        m_bReceiving = 0;
    }
}

// ---- file requests of the peer ----

namespace {
// The folder that holds the last component of place and that component's
// name; -1 when the name is empty, "." or "..".
int OpenParentBeneath(int dirFd, const std::string& rel, int beneath, std::string& name) {
    std::string path = rel;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.find_last_of('/');
    std::string parent = slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        errno = EACCES;
        return -1;
    }
    return OpenBeneath(dirFd, parent.c_str(), O_PATH | O_DIRECTORY, 0, beneath);
}
}  // namespace

int CFileTransferProcess::DeleteLocal(const CString& local) {
    Place place;
    if (const int refused = ResolvePlace(local, place)) return refused;
    std::string name;
    const int parent = OpenParentBeneath(place.dirFd, place.rel, place.beneath, name);
    if (parent < 0) return static_cast<int>(FileErrnoToWinError(errno, place.dirFd, place.rel.c_str()));
    int result = 0;
    if (::unlinkat(parent, name.c_str(), 0) != 0) result = static_cast<int>(FileErrnoToWinError(errno));
    ::close(parent);
    return result;
}

int CFileTransferProcess::RenameLocal(const CString& from, const CString& to) {
    Place a, b;
    if (const int refused = ResolvePlace(from, a)) return refused;
    if (const int refused = ResolvePlace(to, b)) return refused;
    std::string nameA, nameB;
    const int parentA = OpenParentBeneath(a.dirFd, a.rel, a.beneath, nameA);
    if (parentA < 0) return static_cast<int>(FileErrnoToWinError(errno, a.dirFd, a.rel.c_str()));
    const int parentB = OpenParentBeneath(b.dirFd, b.rel, b.beneath, nameB);
    if (parentB < 0) {
        const int err = errno;
        ::close(parentA);
        // The new name's folder is missing: "path not found".
        return err == ENOENT ? static_cast<int>(ERROR_PATH_NOT_FOUND) : static_cast<int>(FileErrnoToWinError(err));
    }
    int result = 0;
    // A rename never replaces an existing name (183).
    if (::renameat2(parentA, nameA.c_str(), parentB, nameB.c_str(), RENAME_NOREPLACE) != 0)
        result = static_cast<int>(FileErrnoToWinError(errno, a.dirFd, a.rel.c_str()));
    ::close(parentA);
    ::close(parentB);
    return result;
}

int CFileTransferProcess::CreateFolderLocal(const CString& local) {
    Place place;
    if (ResolvePlace(local, place)) return -1;
    // One level at a time, each opened beneath the previous one, so neither
    // ".." nor a link leads out.
    int cur = ::fcntl(place.dirFd, F_DUPFD_CLOEXEC, 0);
    if (place.dirFd == AT_FDCWD) cur = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (cur < 0) return -1;
    size_t pos = 0;
    const std::string& rel = place.rel;
    int result = 0;
    while (pos <= rel.size() && result == 0) {
        size_t next = rel.find('/', pos);
        if (next == std::string::npos) next = rel.size();
        const std::string part = rel.substr(pos, next - pos);
        pos = next + 1;
        if (part.empty() || part == ".") continue;
        if (part == ".." && place.beneath) {
            result = -1;
            break;
        }
        if (::mkdirat(cur, part.c_str(), 0755) != 0 && errno != EEXIST) {
            result = -1;
            break;
        }
        const int child = OpenBeneath(cur, part.c_str(), O_PATH | O_DIRECTORY, 0, place.beneath);
        ::close(cur);
        cur = child;
        if (cur < 0) result = -1;
    }
    if (cur >= 0) ::close(cur);
    return result;
}

int CFileTransferProcess::ExistsLocal(const CString& local) {
    Place place;
    if (ResolvePlace(local, place)) return 0;
    CFileStatus status;
    return GetFileStatusAt(place.dirFd, place.rel.c_str(), place.beneath, local, status, nullptr) ? 1 : 0;
}

// ---- download thread ----

void CFileTransferProcess::ServeDownload(ICWaitRetTranslate* link, const CString& destination, const CString& source) {
    CString local;
    GetLocalFilePath(local, source);
    AnchorToRoot(local);
    const CString recordName = GetBaseRecordFileName(local);
    int result = 0;
    bool maySend = false;
    CFile record;
    DWORD error = 0;
    if (recordName.IsEmpty()) {
        result = FILE_TRANSFER_ACCESS_DENIED;
    } else if (!record.Open(recordName, CFile::modeRead | CFile::shareCompat, &error)) {
        if (error == ERROR_FILE_NOT_FOUND)
            maySend = true;  // never a receive target
        else if (error == ERROR_SHARING_VIOLATION)
            result = FILE_TRANSFER_INCOMPLETE;  // a receive into it runs
        else
            result = CFileTransferProcess_Exception::TranslateFileWinErrorCodeToClassErrorCode(static_cast<int>(error));
    } else if (record.GetLength() == kFileTransferRecordSize) {
        FileTransferResumeRecord stored;
        const UINT got = record.Read(&stored, sizeof(stored), &error);
        if (got != sizeof(stored) && error != 0) {
            // The record could not be read (the medium failed): whether the
            // file is complete is not known; the read's own class says so.
            result = CFileTransferProcess_Exception::TranslateFileWinErrorCodeToClassErrorCode(static_cast<int>(error));
        } else {
            maySend = got == sizeof(stored) &&
                      RecordCrc(1, &stored, offsetof(FileTransferResumeRecord, Crc)) == stored.Crc &&
                      stored.Written >= stored.Target.Size;
        }
    }
    if (!maySend && result == 0) result = FILE_TRANSFER_INCOMPLETE;
    if (maySend) {
        try {
            m_pProcess->FileTransferToTarget_Internal(link, source, destination);
        } catch (const CFileTransferProcess_Exception& e) {
            result = e.m_nClassCode == FILE_TRANSFER_LINK_BROKEN
                         ? 0
                         : CFileTransferProcess_Exception::TranslateFileWinErrorCodeToClassErrorCode(e.m_nSysErrorCode);
        }
    }
    const int32_t payload[2] = {result, 1};
    link->SendNormalPackMsg(FILE_TRANSFER_DOWNLOAD_RESULT, payload, 8);
    record.Close();
    m_bDownloadRunning.store(0);
}

// ---- sending side ----

namespace {
[[noreturn]] void ThrowLinkBroken(const WCHAR* function) {
    CFileTransferProcess_Exception e;
    e.SetLinkBroken(function);
    throw e;
}
[[noreturn]] void ThrowTooLong(const WCHAR* function, const WCHAR* path) {
    CFileTransferProcess_Exception e;
    e.SetWinError(ERROR_FILENAME_EXCED_RANGE, 0, function, CString(path));
    throw e;
}
void CheckPathLength(const WCHAR* function, const WCHAR* path) {
    MY_ASSERT(path != nullptr, "file transfer: a path must be given");
    int n = 0;
    while (path[n]) ++n;
    if (n > 259) ThrowTooLong(function, path);
}
}  // namespace

void CFileTransferProcess::FileTransferToTarget_Internal(ICWaitRetTranslate* link, const WCHAR* localPath,
                                                         const WCHAR* targetPath) {
    const WCHAR* function = u"FileTransferToTarget";
    MY_ASSERT(localPath != nullptr && targetPath != nullptr, "FileTransferToTarget: both paths must be given");
    CheckPathLength(function, targetPath);
    CString local;
    GetLocalFilePath(local, localPath);
    if (local.GetLength() > 259) ThrowTooLong(function, localPath);

    CFile file;
    DWORD error = 0;
    Place place;
    int refused = ResolvePlace(local, place);
    if (!refused && !file.OpenAt(place.dirFd, place.rel.c_str(), place.beneath, CFile::modeRead | CFile::shareExclusive,
                                 local, &error))
        refused = static_cast<int>(error);
    CFileStatus status;
    struct {
        FileTransferFileAttribute source;
        WCHAR target[kFileTransferPathUnits];
    } request{};  // zeros past the path: no stale bytes go to the peer
    if (!refused && (!file.GetStatus(status) || !GetFileTransferFileAtribute(status, request.source)))
        refused = ERROR_INVALID_PARAMETER;  // a file time that does not convert
    if (refused) {
        CFileTransferProcess_Exception e;
        e.m_nSysErrorCode = refused;
        e.m_nClassCode = 0;
        throw e;
    }
    static_assert(sizeof(request) == 1088);
    Copy_File_Path(request.target, targetPath);

    unsigned int queueId = 0;
    int replyId = 0, replyLength = 0;
    if (!link->SendStartPairPackMsg(queueId, FILE_TRANSFER_START_WRITE, &request, sizeof(request)) ||
        !link->WaitForRetPackMsg(queueId, replyId, replyLength)) {
        link->ReleasePackMsgData(queueId);
        ThrowLinkBroken(function);
    }
    FILE_TRANSFER_START_WRITE_TRANSFER_FILE_RET_Struct ret{};
    const bool wellFormed = replyId == FILE_TRANSFER_START_WRITE_RET && replyLength == sizeof(ret);
    if (wellFormed) std::memcpy(&ret, link->GetRetPackMsgData(queueId), sizeof(ret));
    link->ReleasePackMsgData(queueId);
    if (!wellFormed) {
        link->CloseConnection();
        ThrowLinkBroken(function);
    }
    if (ret.StartOffset < 0 || ret.Error != 0) {
        CFileTransferProcess_Exception e;
        e.SetWinError(ret.Error ? ret.Error : static_cast<int>(ERROR_GEN_FAILURE), 1, function, CString(targetPath));
        throw e;
    }
    if (static_cast<uint64_t>(ret.StartOffset) > request.source.Size) {
        link->CloseConnection();
        ThrowLinkBroken(function);
    }

    CBuffer buffer;
    buffer.AllocateBuffer(kFileTransferChunk, 0);
    file.Seek(ret.StartOffset, CFile::begin);
    for (;;) {
        DWORD readError = 0;
        const UINT n = file.Read(buffer.GetBuffer(), kFileTransferChunk, &readError);
        if (readError != 0) {
            // A read that fails is no end of the file: nothing more is sent
            // and no finish, so the other end keeps what arrived (counted in
            // its record when the link closes) and never takes the file as
            // whole; the caller gets the error of the read.
            CFileTransferProcess_Exception e;
            e.SetWinError(static_cast<int>(readError), 0, function, local);
            throw e;
        }
        if (!link->SendNormalPackMsg(FILE_TRANSFER_DATA, buffer.GetBuffer(), static_cast<int>(n)))
            ThrowLinkBroken(function);
        if (n != static_cast<UINT>(kFileTransferChunk)) break;
    }
    file.Close();
    if (!link->SendStartPairPackMsg(queueId, FILE_TRANSFER_FINISH, nullptr, 0) ||
        !link->WaitForRetPackMsg(queueId, replyId, replyLength)) {
        link->ReleasePackMsgData(queueId);
        ThrowLinkBroken(function);
    }
    link->ReleasePackMsgData(queueId);
    if (replyId != FILE_TRANSFER_FINISH_RET || replyLength != 0) {
        link->CloseConnection();
        ThrowLinkBroken(function);
    }
}

void CFileTransferProcess::FileTransferToTarget(ICWaitRetTranslate* link, const WCHAR* localPath,
                                                const WCHAR* targetPath) {
    try {
        FileTransferToTarget_Internal(link, localPath, targetPath);
    } catch (CFileTransferProcess_Exception& e) {
        e.SetLinkBroken(u"FileTransferToTarget");
        throw CFileTransferProcess_Exception(e);
    }
}

void CFileTransferProcess::FileTransferFromTarget(ICWaitRetTranslate* link, const WCHAR* sourcePath,
                                                  const WCHAR* localPath) {
    const WCHAR* function = u"FileTransferFromTarget";
    CheckPathLength(function, sourcePath);
    CheckPathLength(function, localPath);
    WCHAR paths[2][kFileTransferPathUnits] = {};
    Copy_File_Path(paths[0], localPath);
    Copy_File_Path(paths[1], sourcePath);
    {
        std::lock_guard<std::mutex> guard(m_pendingLock);
        GetLocalFilePath(m_strPendingDownload, localPath);
    }
    m_bResultReceived.store(0);
    struct PendingClear {
        CFileTransferProcess* self;
        ~PendingClear() {
            std::lock_guard<std::mutex> guard(self->m_pendingLock);
            self->m_strPendingDownload.Empty();
        }
    } clear{this};
    if (!link->SendNormalPackMsg(FILE_TRANSFER_DOWNLOAD, paths, sizeof(paths))) ThrowLinkBroken(function);
    while (link->Check_Connection_Validate_CWaitRetTranslate()) {
        if (m_bResultReceived.load()) {
            if (m_aDownloadResult[0] == 0) return;
            CFileTransferProcess_Exception e;
            e.SetClassError(ClassText(m_aDownloadResult[0]) ? m_aDownloadResult[0] : FILE_TRANSFER_OTHER,
                            m_aDownloadResult[1], function, TwoPaths(sourcePath, localPath));
            throw e;
        }
        My_Sleep(10);
    }
    ThrowLinkBroken(function);
}

int CFileTransferProcess::AskOne(ICWaitRetTranslate* link, int msg, const void* payload, int length, int replyId,
                                 const WCHAR* function) {
    unsigned int queueId = 0;
    int id = 0, replyLength = 0;
    if (!link->SendStartPairPackMsg(queueId, msg, payload, length) || !link->WaitForRetPackMsg(queueId, id, replyLength)) {
        link->ReleasePackMsgData(queueId);
        ThrowLinkBroken(function);
    }
    int32_t value = 0;
    const bool wellFormed = id == replyId && replyLength == 4;
    if (wellFormed) std::memcpy(&value, link->GetRetPackMsgData(queueId), 4);
    link->ReleasePackMsgData(queueId);
    if (!wellFormed) {
        link->CloseConnection();
        ThrowLinkBroken(function);
    }
    return value;
}

int CFileTransferProcess::AskWithPath(ICWaitRetTranslate* link, int msg, const WCHAR* path, const WCHAR* function) {
    CheckPathLength(function, path);
    WCHAR field[kFileTransferPathUnits] = {};
    Copy_File_Path(field, path);
    return AskOne(link, msg, field, sizeof(field), msg + 1, function);
}

void CFileTransferProcess::DeleteTargetFile(ICWaitRetTranslate* link, const WCHAR* path) {
    const WCHAR* function = u"DeleteTargetFile";
    const int code = AskWithPath(link, FILE_TRANSFER_DELETE, path, function);
    if (code != 0) {
        CFileTransferProcess_Exception e;
        e.SetWinError(code, 1, function, CString(path));
        throw e;
    }
}

void CFileTransferProcess::RenameTargetFile(ICWaitRetTranslate* link, const WCHAR* path, const WCHAR* newPath) {
    const WCHAR* function = u"RenameTargetFile";
    CheckPathLength(function, path);
    CheckPathLength(function, newPath);
    WCHAR fields[2][kFileTransferPathUnits] = {};
    Copy_File_Path(fields[0], path);
    Copy_File_Path(fields[1], newPath);
    const int code = AskOne(link, FILE_TRANSFER_RENAME, fields, sizeof(fields), FILE_TRANSFER_RENAME_RET, function);
    if (code != 0) {
        CFileTransferProcess_Exception e;
        e.SetWinError(code, 1, function, TwoPaths(path, newPath));
        throw e;
    }
}

void CFileTransferProcess::CreateTargetFolder(ICWaitRetTranslate* link, const WCHAR* path) {
    const WCHAR* function = u"CreateTargetFolder";
    if (AskWithPath(link, FILE_TRANSFER_CREATE_FOLDER, path, function) != 0) {
        CFileTransferProcess_Exception e;
        e.SetClassError(FILE_TRANSFER_OTHER, 1, function, CString(path));
        throw e;
    }
}

int CFileTransferProcess::CheckTargetFileExist(ICWaitRetTranslate* link, const WCHAR* path) {
    return AskWithPath(link, FILE_TRANSFER_EXIST, path, u"CheckTargetFileExist");
}
