#include "drawconv/plt/pltfilenameinfo.h"

#include "basekit/system/myexecuteproc.h"
#include "basekit/threads/autolock.h"

void CPltFileNameInfo::AddFileName(CString name) {
    CAutoLock<CMyCriticalSection> lock(&m_Lock);
    m_Names.Add(name);
}

void CPltFileNameInfo::PopFileName(CString& out) {
    CAutoLock<CMyCriticalSection> lock(&m_Lock);
    if (m_Names.GetSize() > 0) {
        out = m_Names[0];
        m_Names.RemoveData(0, 1);
    } else {
        out = u"";
    }
}

void CPltFileNameInfo::ClearFileNames() {
    CAutoLock<CMyCriticalSection> lock(&m_Lock);
    m_Names.FreeData();
}

void SplitFilePath(const CString& path, CString& drive, CString& folder, CString& name, CString& extension) {
    CMyExecuteProc::SplitPath(path, drive, folder, name, extension);
}
