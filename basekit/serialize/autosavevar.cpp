#include "basekit/serialize/autosavevar.h"

#include <sys/stat.h>

#include "basekit/system/myexecuteproc.h"
#include "basekit/system/tracelog.h"
#include "basekit/threads/parfor.h"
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
    struct stat st;
    CString narrowPath(path.GetBuffer());
    if (::stat(narrowPath.ToUtf8().c_str(), &st) != 0) return 1;  // no file yet: an empty store
    CStructSerializeMethod_HashOpt method;
    CImp loaded;
    if (!method.DeSerializeFromFile(loaded, path.GetBuffer(), 0)) {
        CMyStringW text(u"saved variables not read, starting empty: ");
        text.Append(path);
        TraceLog2File(__FILE__, __LINE__, text.GetBuffer());
        return 0;
    }
    m_cImp.m_arrCell = loaded.m_arrCell;
    return 1;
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
    m_cImp.m_arrCell.Add(cell);
    return m_cImp.m_arrCell.GetEndData();
}

CAutoSaveVar2File::CDataCell& CAutoSaveVar2File::TouchCell(const WCHAR* name, const WCHAR* sig) {
    const int index = FindCell(name, sig);
    if (index < 0) return AppendCell(name, sig);
    CDataCell& cell = m_cImp.m_arrCell[index];
    cell.fTime = COleDateTime::GetCurrentTime().m_dt;
    return cell;
}

void CAutoSaveVar2File::Trim() {
    CMyArray<CDataCell>& cells = m_cImp.m_arrCell;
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
    Trim();
    CStructSerializeMethod_HashOpt method;
    const CMyStringW path = GetFilePath();
    return method.Serialize2File_NoCopy(m_cImp, path.GetBuffer(), 0);
}

int CAutoSaveVar2File::BeInsideRemoteCallHost() { return CThreadManage_OOE::BeInsideRemoteCallHost(); }
