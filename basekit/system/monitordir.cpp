#include "basekit/system/monitordir.h"

#include "basekit/system/myfilecopy.h"
#include "basekit/system/myfindfile.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

// Links are never entered, so only a real tree this deep is cut.
constexpr int kMaxDepth = 256;

void ScanInto(const CMyStringW& folder, const CMyStringW& filter, int subfolders, int depth,
              CMyArray<CMonitor_Dir_Modify::tFile_Prop>& list) {
    CMyFindFile find;
    if (subfolders && depth < kMaxDepth) {
        for (int ok = find.FindFile(folder + u"*"); ok; ok = find.FindNextFile()) {
            if (find.IsDots() || !find.IsDirectory()) continue;
            ScanInto(find.GetFilePath() + u"/", filter, subfolders, depth + 1, list);
        }
    }
    for (int ok = find.FindFile(folder + filter); ok; ok = find.FindNextFile()) {
        if (find.IsDots()) continue;
        CMonitor_Dir_Modify::tFile_Prop prop;
        prop.m_cFileName = find.GetFilePath();
        if (find.IsDirectory()) prop.m_cFileName += u"/";
        prop.m_tLastWriteTime = CTime(find.GetLastWriteTime());
        prop.m_tCreateTime = CTime(find.GetCreationTime());
        prop.m_nFileLength = find.GetLength();
        list.Add(prop);
    }
}

}  // namespace

int CMonitor_Dir_Modify::tFile_Prop::operator==(const tFile_Prop& other) const {
    return (m_cFileName == other.m_cFileName && m_tLastWriteTime.GetTime() == other.m_tLastWriteTime.GetTime() &&
            m_tCreateTime.GetTime() == other.m_tCreateTime.GetTime() && m_nFileLength == other.m_nFileLength)
               ? 1
               : 0;
}

CMonitor_Dir_Modify::CMonitor_Dir_Modify() : m_nSubfolders(0) {}

CMonitor_Dir_Modify::~CMonitor_Dir_Modify() {}

int CMonitor_Dir_Modify::Init(const WCHAR* folder, const WCHAR* filter, int subfolders) {
    MY_ASSERT(folder != nullptr);
    MY_ASSERT(filter != nullptr);
    m_cFolder = folder;
    m_cFilter = filter;
    m_nSubfolders = subfolders;
    return 1;
}

int CMonitor_Dir_Modify::Scan_Dir(const WCHAR* folder, const WCHAR* filter, int subfolders,
                                  CMyArray<tFile_Prop>& list) {
    list.SetArraySize(0);
    CMyStringW dir(folder);
    CMyFileCopy::NormDir(dir);
    ScanInto(dir, CMyStringW(filter), subfolders, 0, list);
    return 1;
}

CMonitor_Dir_Modify::tMonitor_Result CMonitor_Dir_Modify::Monitor() {
    CMyArray<tFile_Prop> current;
    MY_ASSERT(Scan_Dir(m_cFolder, m_cFilter, m_nSubfolders, current) == 1);
    current.Sort();
    tMonitor_Result result = Compare_Sorted(m_aPrevious, current);
    m_aPrevious = std::move(current);
    return result;
}

CMonitor_Dir_Modify::tMonitor_Result CMonitor_Dir_Modify::Compare_Sorted(CMyArray<tFile_Prop> previous,
                                                                          CMyArray<tFile_Prop> current) {
    tMonitor_Result result;
    int i = 0, j = 0;
    const int np = previous.GetSize(), nc = current.GetSize();
    while (i < np) {
        if (j >= nc) {
            for (; i < np; ++i) result.m_cDeletedFiles.Add(previous[i]);
            break;
        }
        const tFile_Prop& a = previous[i];
        const tFile_Prop& b = current[j];
        if (a < b) {
            result.m_cDeletedFiles.Add(a);
            ++i;
        } else if (b < a) {
            result.m_cNewFiles.Add(b);
            ++j;
        } else {
            if (!(a == b)) result.m_cModifiedFiles.Add(a);
            ++i;
            ++j;
        }
    }
    for (; j < nc; ++j) result.m_cNewFiles.Add(current[j]);
    return result;
}
