#include "basekit/serialize/autosavevar.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "basekit/system/myexecuteproc.h"
#include "basekit/system/myfileedit.h"
#include "basekit/system/tracelog.h"
#include "basekit/threads/parfor.h"
#include "platform/win/filereplace.h"
#include "platform/win/oledatetime.h"

CAutoSaveVar2File::CImp CAutoSaveVar2File::m_cImp;
CMyCriticalSection CAutoSaveVar2File::m_cLock;

namespace {

int g_bLoaded = 0;
int g_nMaxPerName = 20;
int g_nMaxTotal = 1000;
CMyStringW& FilePathSetting() {
    static CMyStringW path;
    return path;
}

enum class StoreFile { Read, Absent, Unread, Damaged };

std::string SystemPath(const CMyStringW& path) { return CString(path.GetBuffer()).ToUtf8(); }

bool Missing(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// Reads the store file at path into loaded. Absent only when neither the
// file nor the backup an unfinished save leaves beside it (".tmp", which the
// import brings back) is there.
StoreFile ReadStoreFile(const CMyStringW& path, CAutoSaveVar2File::CImp& loaded) {
    const std::string file = SystemPath(path);
    if (Missing(file) && Missing(file + ".tmp")) return StoreFile::Absent;
    CBuffer bytes;
    if (!CMyFileEdit::ImportFile(path.GetBuffer(), bytes))
        return Missing(file) && Missing(file + ".tmp") ? StoreFile::Absent : StoreFile::Unread;
    CStructSerializeMethod_HashOpt method;
    return method.DeSerialize(loaded, bytes, 0) != 0 ? StoreFile::Read : StoreFile::Damaged;
}

void Trace(const char16_t* what, const CMyStringW& path) {
    CMyStringW text(what);
    text.Append(path);
    TraceLog2File(__FILE__, __LINE__, text.GetBuffer());
}

// Moves the damaged file at path to "<path>.damaged" (or ".damaged.2" ...,
// never over an earlier one). True when moved or gone meanwhile.
bool SetDamagedFileAside(const CMyStringW& path) {
    const std::string file = SystemPath(path);
    for (int n = 1; n <= 100; ++n) {
        const std::string suffix = ".damaged" + (n == 1 ? std::string() : "." + std::to_string(n));
        const std::string aside = file + suffix;
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            CMyStringW text(u"saved variables that were no store kept as ");
            text.Append(path);
            text.Append(suffix.c_str());
            TraceLog2File(__FILE__, __LINE__, text.GetBuffer());
            return true;
        }
        if (errno == ENOENT) return true;
        if (errno != EEXIST) break;
    }
    Trace(u"saved variables not saved, the damaged file could not be set aside: ", path);
    return false;
}

}  // namespace

void CAutoSaveVar2File::CDataCell::PackStruct2Serializer(CStructSerializeMethod_Base& s) {
    if (s.PrePack_Struct("CDataCell")) {
        s.Pack_Var("fTime", fTime);
        s.Pack_Var("strFunction", strFunction);
        s.Pack_Var("strFuncSig", strFuncSig);
        s.Pack_Var("cVarBuf", cVarBuf);
        s.PackBaseStruct<CStructSerialize_Base>(*this);
        s.PostPack_Struct(nullptr);
    }
}

void CAutoSaveVar2File::CImp::PackStruct2Serializer(CStructSerializeMethod_Base& s) {
    if (s.PrePack_Struct("CAutoSaveVar2File")) {
        s.Pack_Var("m_arrCell", m_arrCell);
        s.PackBaseStruct<CStructSerialize_Base>(*this);
        s.PostPack_Struct(nullptr);
    }
}

void CAutoSaveVar2File::SetFilePath(const WCHAR* path) {
    CAutoLock<CMyCriticalSection> lock(&m_cLock);
    FilePathSetting() = path != nullptr ? path : u"";
}

CMyStringW CAutoSaveVar2File::GetFilePath() {
    CAutoLock<CMyCriticalSection> lock(&m_cLock);
    if (FilePathSetting().GetLength() > 0) return FilePathSetting();
    CMyStringW path(CMyExecuteProc::GetCurApplicationFileDirection());
    path.Append(u"CAutoSaveVar2File.dat");
    return path;
}

void CAutoSaveVar2File::SetMaxCounts(int perName, int total) {
    CAutoLock<CMyCriticalSection> lock(&m_cLock);
    g_nMaxPerName = perName < 1 ? 1 : perName;
    g_nMaxTotal = total < 1 ? 1 : total;
}

void CAutoSaveVar2File::ResetForTest() {
    CAutoLock<CMyCriticalSection> lock(&m_cLock);
    m_cImp.m_arrCell.SetArraySize(0);
    g_bLoaded = 0;
}

int CAutoSaveVar2File::OneTimeLoad() {
    CAutoLock<CMyCriticalSection> lock(&m_cLock);
    if (g_bLoaded) return 1;
    g_bLoaded = 1;
    m_cImp.m_arrCell.SetArraySize(0);
    const CMyStringW path = GetFilePath();
    CImp loaded;
    // Read under the store's lock, so that another process's save under way
    // is waited for (read alone, its file is busy); a folder where no lock
    // file can be made is read without.
    const zrfile::LockFileHold storeLock(SystemPath(path) + ".lock");
    switch (ReadStoreFile(path, loaded)) {
        case StoreFile::Absent: return 1;  // no file yet: an empty store
        case StoreFile::Read: m_cImp.m_arrCell = loaded.m_arrCell; return 1;
        case StoreFile::Unread:
            Trace(u"saved variables not read, kept and read again before the next save: ", path);
            return 0;
        case StoreFile::Damaged:
            Trace(u"saved variables not read, starting empty (the file is set aside at the next save): ", path);
            return 0;
    }
    return 0;
}

int CAutoSaveVar2File::FindCell(const WCHAR* name, const WCHAR* sig) {
    CMyArray<CDataCell>& cells = m_cImp.m_arrCell;
    for (int i = cells.GetSize() - 1; i >= 0; --i)
        if (cells[i].strFunction == name && cells[i].strFuncSig == sig) return i;
    return -1;
}

CAutoSaveVar2File::CDataCell& CAutoSaveVar2File::AppendCell(const WCHAR* name, const WCHAR* sig) {
    CDataCell cell;
    cell.fTime = COleDateTime::GetCurrentTime().m_dt;
    cell.strFunction = name;
    cell.strFuncSig = sig;
    cell.nUnsaved = CDataCell::kAppended;
    m_cImp.m_arrCell.Add(cell);
    return m_cImp.m_arrCell.GetEndData();
}

CAutoSaveVar2File::CDataCell& CAutoSaveVar2File::TouchCell(const WCHAR* name, const WCHAR* sig) {
    const int index = FindCell(name, sig);
    if (index < 0) return AppendCell(name, sig);
    CDataCell& cell = m_cImp.m_arrCell[index];
    cell.fTime = COleDateTime::GetCurrentTime().m_dt;
    if (cell.nUnsaved == 0) cell.nUnsaved = CDataCell::kReplaced;
    return cell;
}

void CAutoSaveVar2File::Trim(CMyArray<CDataCell>& cells) {
    // The oldest entry of one name (or of all, name null): earliest time,
    // then earliest appended.
    auto oldest = [&cells](const CMyStringW* name) {
        int best = -1;
        for (int i = 0; i < cells.GetSize(); ++i) {
            if (name != nullptr && cells[i].strFunction != *name) continue;
            if (best < 0 || cells[i].fTime < cells[best].fTime) best = i;
        }
        return best;
    };
    for (int i = 0; i < cells.GetSize(); ++i) {
        const CMyStringW name = cells[i].strFunction;
        int count = 0;
        for (int k = 0; k < cells.GetSize(); ++k) count += cells[k].strFunction == name ? 1 : 0;
        for (; count > g_nMaxPerName; --count) cells.RemoveData(oldest(&name), 1);
    }
    while (cells.GetSize() > g_nMaxTotal) cells.RemoveData(oldest(nullptr), 1);
}

int CAutoSaveVar2File::Trim2Save() {
    CAutoLock<CMyCriticalSection> lock(&m_cLock);
    const CMyStringW path = GetFilePath();
    CMyArray<CDataCell>& cells = m_cImp.m_arrCell;
    const zrfile::LockFileHold storeLock(SystemPath(path) + ".lock");
    CImp stored;
    StoreFile found = storeLock.Held() ? ReadStoreFile(path, stored) : StoreFile::Unread;
    if (!storeLock.Held()) Trace(u"saved variables not saved, the lock file beside them could not be taken: ", path);
    if (found == StoreFile::Unread && storeLock.Held())
        Trace(u"saved variables not saved, the file did not read and is kept: ", path);
    if (found == StoreFile::Damaged) found = SetDamagedFileAside(path) ? StoreFile::Absent : StoreFile::Unread;
    if (found == StoreFile::Unread) {
        // Nothing is saved over a file that did not read; this process's
        // changes stay marked for the next save.
        Trim(cells);
        return 0;
    }
    // The file as it is now (other processes' saves included), then this
    // process's changes since its last save in their order: an appended
    // entry after the stored ones, a replaced one in place of the newest
    // stored entry of its name and signature (appended when there is none).
    CMyArray<CDataCell>& merged = stored.m_arrCell;
    for (int i = 0; i < cells.GetSize(); ++i) {
        const CDataCell& cell = cells[i];
        if (cell.nUnsaved == 0) continue;
        int at = -1;
        if (cell.nUnsaved == CDataCell::kReplaced)
            for (int k = merged.GetSize() - 1; k >= 0 && at < 0; --k)
                if (merged[k].strFunction == cell.strFunction && merged[k].strFuncSig == cell.strFuncSig) at = k;
        if (at >= 0) merged[at] = cell;
        else merged.Add(cell);
    }
    Trim(merged);
    for (int i = 0; i < merged.GetSize(); ++i) merged[i].nUnsaved = 0;
    CStructSerializeMethod_HashOpt method;
    if (method.Serialize2File_NoCopy(stored, path.GetBuffer(), 0) != 1) {
        Trim(cells);
        return 0;
    }
    cells = merged;
    return 1;
}

int CAutoSaveVar2File::BeInsideRemoteCallHost() { return CThreadManage_OOE::BeInsideRemoteCallHost(); }
