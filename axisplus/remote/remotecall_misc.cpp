// CRemoteCall_Misc: the object, its records, the dispatch, the paths and the
// property primitives.
#include "axisplus/remote/remotecall_misc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "basekit/system/myexecuteproc.h"
#include "basekit/system/myfilecopy.h"
#include "basekit/system/myfileedit.h"
#include "basekit/hooks/lastreport.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/cpuinsdetect.h"
#include "platform/win/basekithooks.h"
#include "platform/win/textconv.h"

ZR_VIREO_REGISTER(CRemoteCall_Misc, CBuffer&)

const WCHAR CRemoteCall_Misc::kRunTitle[] = u"VireoMisc";

namespace {

std::string Narrow(const CMyStringW& text) {
    return Utf16ToUtf8(std::u16string_view(text.GetBuffer() ? text.GetBuffer() : u"", text.GetLength()));
}

CMyStringW Wide(const std::string& text) {
    CMyStringW out;
    out.SetString(text.c_str());
    return out;
}

// "a/./b//c/../d" as "a/b/d" (lexically); sets parent when a ".." occurs.
std::string Lexical(const std::string& path, bool& parent) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        const std::string part = path.substr(i, j - i);
        if (part == "..") {
            parent = true;
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

// The path with every symbolic link of its existing leading part resolved.
// A link that resolves to nothing (its target is yet to be made) stands for
// its target: what is made through it lands there. Empty when that cannot be
// told: a loop of links, or a link whose target climbs with "..".
std::string Resolved(const std::string& path) {
    std::string head = path;
    std::string tail;
    int links = 0;
    while (!head.empty()) {
        char buffer[PATH_MAX];
        if (::realpath(head.c_str(), buffer) != nullptr) {
            std::string out = buffer;
            if (!tail.empty()) out += (out == "/" ? "" : "/") + tail;
            return out;
        }
        struct stat st;
        if (::lstat(head.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode) || ++links > 40) return std::string();
            const ssize_t n = ::readlink(head.c_str(), buffer, sizeof(buffer));
            if (n <= 0 || static_cast<size_t>(n) >= sizeof(buffer)) return std::string();
            std::string target(buffer, static_cast<size_t>(n));
            bool parent = false;
            Lexical(target, parent);
            if (parent) return std::string();
            if (target[0] != '/') {
                const size_t cut = head.rfind('/');
                target = (cut == std::string::npos ? std::string(".") : head.substr(0, cut)) + "/" + target;
            }
            head = target;
            continue;
        }
        const size_t cut = head.rfind('/');
        if (cut == std::string::npos || head == "/") break;
        const std::string last = head.substr(cut + 1);
        tail = tail.empty() ? last : last + "/" + tail;
        head = cut == 0 ? "/" : head.substr(0, cut);
    }
    return links == 0 ? path : std::string();
}

}  // namespace

// ---- Records ----

void CRemoteCall_Misc::tFile::PackStruct2Serializer(CStructSerializeMethod_Base& s) {
    if (s.PrePack_Struct("CRemoteCall_Misc::tFile::PackStruct2Serializer")) {
        s.Pack_Var("strFilePath", strFilePath);
        s.Pack_Var("strRefMsg", strRefMsg);
        s.Pack_Var("cCtx", cCtx);
        s.Pack_Var("nCheckSum", nCheckSum);
        s.Pack_Var("nModifyTime", nModifyTime);
        s.Pack_Var("nFileSize", nFileSize);
        s.Pack_Var("nFileOffset", nFileOffset);
        s.PackBaseStruct<CStructSerialize_Base>(*this);
        s.PostPack_Struct("CRemoteCall_Misc::tFile::PackStruct2Serializer");
    }
}

void CRemoteCall_Misc::tListVar::PackStruct2Serializer(CStructSerializeMethod_Base& s) {
    if (s.PrePack_Struct("CRemoteCall_Misc::tListVar::PackStruct2Serializer")) {
        s.Pack_Var("strPath", strPath);
        s.Pack_Var("strFilter", strFilter);
        s.Pack_Var("bSearchSubDir", bSearchSubDir);
        s.Pack_Var("cCreatTimeFrom", cCreatTimeFrom);
        s.Pack_Var("cCreateTimeTo", cCreateTimeTo);
        s.PackBaseStruct<CStructSerialize_Base>(*this);
        s.PostPack_Struct("CRemoteCall_Misc::tListVar::PackStruct2Serializer");
    }
}

void CRemoteCall_Misc::tEnvMsg::PackStruct2Serializer(CStructSerializeMethod_Base& s) {
    if (s.PrePack_Struct("CRemoteCall_Misc::tEnvMsg::PackStruct2Serializer")) {
        s.Pack_Var("strComputerName", strComputerName);
        s.Pack_Var("processorPackageCount", processorPackageCount);
        s.Pack_Var("processorCoreCount", processorCoreCount);
        s.Pack_Var("logicalProcessorCount", logicalProcessorCount);
        s.Pack_Var("nProcessID", nProcessID);
        s.Pack_Var("strServerDir", strServerDir);
        s.Pack_Var("strWorkDir", strWorkDir);
        s.PackBaseStruct<CStructSerialize_Base>(*this);
        s.PostPack_Struct("CRemoteCall_Misc::tEnvMsg::PackStruct2Serializer");
    }
}

void CRemoteCall_Misc::tEnvMsg::Collect() {
    char name[256] = {};
    strComputerName = ::gethostname(name, sizeof(name) - 1) == 0 ? Wide(name) : CMyStringW();
    CCPUInsDetect cpu;
    cpu.GetCPUNumCountInformation(processorPackageCount, processorCoreCount, logicalProcessorCount);
    nProcessID = static_cast<int64_t>(::getpid());
    strServerDir = ExecutingFolder();
    strWorkDir = strServerDir;
}

void CRemoteCall_Misc::tProcessMsg::PackStruct2Serializer(CStructSerializeMethod_Base& s) {
    if (s.PrePack_Struct("CRemoteCall_Misc::tProcessMsg::PackStruct2Serializer")) {
        s.Pack_Var("nPID", nPID);
        s.Pack_Var("strFileName", strFileName);
        s.PackBaseStruct<CStructSerialize_Base>(*this);
        s.PostPack_Struct("CRemoteCall_Misc::tProcessMsg::PackStruct2Serializer");
    }
}

void CRemoteCall_Misc::tConfig::tEnvMsg::PackStruct2Serializer(CStructSerializeMethod_Base& s) {
    if (s.PrePack_Struct("CRemoteCall_Misc::tConfig::tEnvMsg::PackStruct2Serializer")) {
        s.Pack_Var(u"*最大使用线程", nMaxThread);
        s.PackBaseStruct<CRemoteCall_Misc::tEnvMsg>(*this);
        s.PostPack_Struct("CRemoteCall_Misc::tConfig::tEnvMsg::PackStruct2Serializer");
    }
}

void CRemoteCall_Misc::tConfig::PackStruct2Serializer(CStructSerializeMethod_Base& s) {
    if (s.PrePack_Struct("CRemoteCall_Misc::tConfig::PackStruct2Serializer")) {
        s.Pack_Var("gcMsg", gcMsg);
        s.PackBaseStruct<CStructSerialize_Base>(*this);
        s.PostPack_Struct("CRemoteCall_Misc::tConfig::PackStruct2Serializer");
    }
}

// ---- The object ----

CRemoteCall_Misc::CRemoteCall_Misc() = default;
CRemoteCall_Misc::~CRemoteCall_Misc() = default;

CRemoteCall_Misc& CRemoteCall_Misc::operator=(const CRemoteCall_Misc&) {
    MY_ASSERT(false, u"CRemoteCall_Misc 不能复制");
    return *this;
}

void CRemoteCall_Misc::PackStruct2Serializer(CStructSerializeMethod_Base& s) {
    if (s.PrePack_Struct("CRemoteCall_Misc::PackStruct2Serializer")) {
        s.Pack_Var("m_nOperation", m_nOperation);
        s.Pack_Var("m_gcFile", m_gcFile);
        s.Pack_Var("m_pcListVar", m_pcListVar);
        s.Pack_Var("m_pcEnvMsg", m_pcEnvMsg);
        s.Pack_Var("m_gcProcessMsg", m_gcProcessMsg);
        s.Pack_Var("m_strMsg", m_strMsg);
        s.PackBaseStruct<CStructSerialize_Base>(*this);
        s.PostPack_Struct("CRemoteCall_Misc::PackStruct2Serializer");
    }
}

int CRemoteCall_Misc::RemoteCall_Client() {
    const int op = m_nOperation;
    try {
        switch (op) {
            case 0:
                m_pcEnvMsg.SetArraySize(1);
                m_pcEnvMsg[0].Collect();
                return 1;
            case 1: RemoteCall_ListPath(); return 1;
            case 3: RemoteCall_GetFileCRC(); return 1;
            case 4: RemoteCall_GetFileCtx(); return 1;
            case 5: RemoteCall_DeployFile(); return 1;
            case 6: RemoteCall_Copy(); return 1;
            case 7: RemoteCall_DelFile(); return 1;
            case 8:
                m_strMsg.Message_Box(0);
                m_strMsg = u"";
                return 1;
            case 9: RemoteCall_RunExe(); return 1;
            case 10: RemoteCall_ListProcess(); return 1;
            case 11: RemoteCall_KillProcess(); return 1;
            case 12: RemoteCall_GetWindowMsg(); return 1;
            case 13: RemoteCall_PostWindowMsg(); return 1;
            default:
                m_strMsg = u"未知操作";
                return 0;
        }
    } catch (const CMy_Assert_Exception&) {
        // A check of the code below failed: the caller gets the report's text,
        // the executing process goes on.
        CMyStringW text;
        text.Format(u"操作 %d 失败 : ", op);
        text += CMyStringW(LastAssertReport());
        m_strMsg = text;
        return 1;
    }
}

void CRemoteCall_Misc::Clear() {
    m_gcFile.SetArraySize(0);
    // Spare slots keep what they held; file content there is released.
    tFile* data = m_gcFile.GetData();
    const int capacity = m_gcFile.m_nMemSize;
    for (int i = 0; i < capacity; ++i) {
        tFile fresh;
        data[i].strFilePath = std::move(fresh.strFilePath);
        data[i].strRefMsg = std::move(fresh.strRefMsg);
        data[i].cCtx.AllocateBuffer(0, 0);
    }
    m_pcListVar.SetArraySize(0);
    m_pcEnvMsg.SetArraySize(0);
    m_gcProcessMsg.SetArraySize(0);
    m_strMsg = u"";
}

void CRemoteCall_Misc::Exchange(int op) {
    m_nOperation = op;
    const int result = RemoteCall();
    if (!m_strMsg.IsEmpty()) {
        const CMyStringW text = m_strMsg;
        MY_ASSERT(false, text.GetBuffer());
    }
    if (result == 0) {
        CMyStringW text;
        text.Format(u"远程调用没有返回 , 操作代码 %d .", op);
        MY_ASSERT(false, text.GetBuffer());
    }
}

void CRemoteCall_Misc::Fail(const char* what, const CMyStringW& path, int err) {
    CMyStringW text;
    text.SetString(what);
    text += u" : ";
    text += path;
    if (err != 0) {
        text += u" : ";
        text += Wide(std::strerror(err));
    }
    m_strMsg = text;
}

// ---- Paths ----

int CRemoteCall_Misc::Confined() {
    const char* root = std::getenv("VIREO_ROOT");
    return root != nullptr && *root != 0 ? 1 : 0;
}

CMyStringW CRemoteCall_Misc::ExecutingFolder() {
    if (Confined() == 0) return CMyFileCopy::GetCurExecuteFolder();
    // In a user process of the host the program is the host's; the executing
    // program of these operations is the library that holds this code.
    WCHAR buffer[MAX_PATH] = {};
    ZR_GetModulePathOfAddress(reinterpret_cast<const void*>(&CRemoteCall_Misc::ExecutingFolder), buffer, MAX_PATH);
    CMyStringW path(buffer);
    const int cut = path.ReverseFind(u'/');
    return cut >= 0 ? path.Left(cut + 1) : CMyFileCopy::GetCurExecuteFolder();
}

int CRemoteCall_Misc::ResolvePath(const CMyStringW& path, CMyStringW& abs) {
    CMyStringW local = path;
    local.Replace(u'\\', u'/');
    if (local.GetLength() > 0 && local[0] == 0x202A) local = local.Mid(1);
    const bool folder = local.GetLength() > 0 && local[local.GetLength() - 1] == u'/';
    CMyStringW full = local;
    if (full.GetLength() == 0 || full[0] != u'/') {
        full = ExecutingFolder();
        full += local;
    }
    if (Confined() == 0) {
        abs = full;
        return 1;
    }
    bool parent = false;
    std::string lexical = Lexical(Narrow(full), parent);
    const std::string resolved = Resolved(lexical);
    bool rootParent = false;
    const std::string root = Resolved(Lexical(std::getenv("VIREO_ROOT"), rootParent));
    bool upward = false;
    Lexical(Narrow(local), upward);
    const bool inside = !resolved.empty() && !root.empty() &&
                        (resolved == root || resolved.compare(0, root.size() + 1, root + "/") == 0);
    if (upward || !inside) {
        CMyStringW text(u"路径不在允许的目录内 : ");
        text += path;
        m_strMsg = text;
        return 0;
    }
    // The resolved path is the system's bytes: read back without loss, so a
    // name that is not UTF-8 still names its file.
    const std::u16string wide = Utf8PathToUtf16(lexical);
    abs.SetString(wide.data(), static_cast<int>(wide.size()));
    if (folder && lexical != "/") abs += u"/";
    return 1;
}

// ---- Properties ----

int CRemoteCall_Misc::Get_FileProp(tFile& f, int bCRC) {
    CMyStringW path;
    if (ResolvePath(f.strFilePath, path) == 0) return 0;
    f.strFilePath = path;
    // A folder written with its trailing "/" is not found, as on the
    // platform where the remote peers expect it.
    struct stat st;
    const std::string name = Narrow(path);
    if (path.GetLength() > 1 && path[path.GetLength() - 1] == u'/') {
        f.nFileSize = -2;
        f.nCheckSum = -1;
        return 1;
    }
    if (::stat(name.c_str(), &st) != 0) {
        f.nFileSize = -2;
        f.nCheckSum = -1;
        return 1;
    }
    f.nModifyTime = static_cast<uint64_t>(st.st_mtime);
    f.nFileSize = S_ISDIR(st.st_mode) ? -1 : static_cast<int64_t>(st.st_size);
    if (bCRC == 1) {
        if (f.nFileSize < 1) {
            f.nCheckSum = 0;
        } else if (CMyFileEdit::CRC32(path.GetBuffer(), f.nCheckSum, m_nMaxPackSize) != 1) {
            Fail("校验文件失败", path, errno);
            return 0;
        }
    }
    return 1;
}

int CRemoteCall_Misc::Modify_FileEditTime(const WCHAR* file, uint64_t t) {
    CMyStringW path;
    if (ResolvePath(CMyStringW(file), path) == 0) return 0;
    const std::string name = Narrow(path);
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) {
        Fail("设置文件时间失败", path, errno);
        return 0;
    }
    if (static_cast<uint64_t>(st.st_mtime) == t && st.st_mtim.tv_nsec == 0) return 1;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(t);
    times[1].tv_nsec = 0;
    if (::utimensat(AT_FDCWD, name.c_str(), times, 0) != 0) {
        Fail("设置文件时间失败", path, errno);
        return 0;
    }
    return 1;
}

// ---- Listing and checksums ----

void CRemoteCall_Misc::RemoteCall_ListPath() {
    if (m_pcListVar.GetSize() != 1) {
        CMyStringW text;
        text.Format(u"列出文件失败 : 需要一个列表请求 , 收到 %d 个", m_pcListVar.GetSize());
        m_strMsg = text;
        return;
    }
    tListVar& request = m_pcListVar[0];
    CMyStringW path;
    if (ResolvePath(request.strPath, path) == 0) return;
    CMyArray<CMyStringW> list;
    CMyFileCopy::ListAllPath(path, list, request.strFilter, request.bSearchSubDir, COleDateTime(), COleDateTime());
    // The window selects by creation time (birth time of the file system);
    // lower < t < upper when lower < upper, else t > lower or t < upper. The
    // bounds are local dates and times, read as the listing reads them (the
    // zone's offset on each bound's own date).
    const COleDateTime from(request.cCreatTimeFrom), to(request.cCreateTimeTo);
    const bool window = from.m_dt != 0.0 || to.m_dt != 0.0;
    if (window && (from.GetStatus() != COleDateTime::valid || to.GetStatus() != COleDateTime::valid)) {
        m_strMsg = u"列出文件失败 : 时间范围不是有效的日期";
        return;
    }
    const int64_t lo = window ? CMyFileCopy::WindowBoundSeconds(from) : 0;
    const int64_t hi = window ? CMyFileCopy::WindowBoundSeconds(to) : 0;
    CMyArray<CMyStringW> kept;
    for (int i = 0; i < list.GetSize(); ++i) {
        if (window) {
            struct statx sx;
            if (::statx(AT_FDCWD, Narrow(list[i]).c_str(), 0, STATX_BTIME, &sx) != 0) continue;
            const int64_t secs = (sx.stx_mask & STATX_BTIME) != 0 ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
            const bool pass = lo < hi ? (lo < secs && secs < hi) : (secs > lo || secs < hi);
            if (!pass) continue;
        }
        kept.Add(list[i]);
    }
    // A file name may hold '\' and "..": legal here, but read with '\' as
    // '/' it is a path a confined host refuses (without a checksum only the
    // path check fails). That entry is left out of the listing, with a trace
    // line, and the rest is listed.
    m_gcFile.SetArraySize(0);
    for (int i = 0; i < kept.GetSize(); ++i) {
        tFile entry;
        entry.strFilePath = kept[i];
        if (Get_FileProp(entry, 0) == 0) {
            CMyStringW text(u"CRemoteCall_Misc::RemoteCall_ListPath: an entry left out of the listing: ");
            text += m_strMsg;
            MY_TRACE0(text.GetBuffer());
            m_strMsg = u"";
            continue;
        }
        m_gcFile.Add(entry);
    }
}

void CRemoteCall_Misc::RemoteCall_GetFileCRC() {
    for (int i = 0; i < m_gcFile.GetSize(); ++i)
        if (Get_FileProp(m_gcFile[i], 1) == 0) return;
}

void CRemoteCall_Misc::RemoteCall_GetFileProp() {
    for (int i = 0; i < m_gcFile.GetSize(); ++i)
        if (Get_FileProp(m_gcFile[i], 0) == 0) return;
}

int CRemoteCall_Misc::ListAllPath(CMyStringW strPath, CMyArray<CMyStringW>& result, CMyStringW strFilter,
                                  int bSearchSubDir, COleDateTime from, COleDateTime to) {
    m_strMsg = u"";
    m_gcFile.SetArraySize(0);
    m_pcListVar.SetArraySize(1);
    m_pcListVar[0].strPath = strPath;
    m_pcListVar[0].strFilter = strFilter;
    m_pcListVar[0].bSearchSubDir = bSearchSubDir;
    m_pcListVar[0].cCreatTimeFrom = from.m_dt;
    m_pcListVar[0].cCreateTimeTo = to.m_dt;
    Exchange(1);
    result.SetArraySize(m_gcFile.GetSize());
    for (int i = 0; i < m_gcFile.GetSize(); ++i) result[i] = m_gcFile[i].strFilePath;
    Clear();
    return 1;
}

int CRemoteCall_Misc::GetMultiFileCRC(CMyArray<CMyStringW> files, CMyArray<int>& crcs) {
    m_strMsg = u"";
    m_gcFile.SetArraySize(files.GetSize());
    for (int i = 0; i < files.GetSize(); ++i) {
        m_gcFile[i] = tFile();
        m_gcFile[i].strFilePath = files[i];
    }
    Exchange(3);
    MY_ASSERT(m_gcFile.GetSize() == files.GetSize(), u"GetMultiFileCRC : 回复的文件数不对");
    crcs.SetArraySize(files.GetSize());
    for (int i = 0; i < files.GetSize(); ++i) crcs[i] = m_gcFile[i].nCheckSum;
    Clear();
    return 1;
}

// ---- Environment ----

int CRemoteCall_Misc::GetRemoteEnvMsg(tEnvMsg& envMsg) {
    m_strMsg = u"";
    m_pcEnvMsg.SetArraySize(0);
    Exchange(0);
    MY_ASSERT(m_pcEnvMsg.GetSize() == 1, u"");
    envMsg = m_pcEnvMsg[0];
    Clear();
    return 1;
}
