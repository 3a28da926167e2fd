/*
 * Keeps two independent records of source names, a plain queue and a list of stream ranges, both
 * under m_Lock. The data signal has a mutex of its own, so a reader waiting for bytes never holds
 * up a thread that adds or looks up names.
 */
#include "drawconv/plt/pltfilenameinfo.h"

#include <chrono>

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
    m_Ranges.clear();
}

void CPltFileNameInfo::AnnounceFileName(CString name, uint64_t begin, uint64_t end) {
    CAutoLock<CMyCriticalSection> lock(&m_Lock);
    Range r;
    r.name = name;
    r.begin = begin;
    r.end = end;
    m_Ranges.push_back(r);
}

// Looking up an offset discards what lies before it: with [0, 10) and [10, 20), asking for 10
// drops the first range, and asking for 5 afterwards finds nothing.
int CPltFileNameInfo::NameAtOffset(uint64_t offset, CString& out) {
    CAutoLock<CMyCriticalSection> lock(&m_Lock);
    while (!m_Ranges.empty() && m_Ranges.front().end <= offset) m_Ranges.pop_front();
    if (!m_Ranges.empty() && m_Ranges.front().begin <= offset) {
        out = m_Ranges.front().name;
        return 1;
    }
    out = u"";
    return 0;
}

void CPltFileNameInfo::CutFileRange(uint64_t begin, uint64_t cut, uint64_t end, const std::string& why) {
    CAutoLock<CMyCriticalSection> lock(&m_Lock);
    for (Range& r : m_Ranges) {
        // The begin offset identifies the file; if its range was already dropped, nothing changes.
        if (r.begin != begin) continue;
        r.cut = cut;
        r.end = end;
        r.cutWhy = why;
        return;
    }
}

bool CPltFileNameInfo::CutAtOffset(uint64_t offset, std::string& why) {
    CAutoLock<CMyCriticalSection> lock(&m_Lock);
    for (const Range& r : m_Ranges) {
        if (r.end <= offset) continue;
        // The first range ending after offset decides. An uncut range has the largest possible
        // cut, so it gives false here.
        if (r.begin > offset || r.cut > offset) return false;
        why = r.cutWhy;
        return true;
    }
    return false;
}

std::vector<CPltFileNameInfo::Range> CPltFileNameInfo::Announced() {
    CAutoLock<CMyCriticalSection> lock(&m_Lock);
    return std::vector<Range>(m_Ranges.begin(), m_Ranges.end());
}

void CPltFileNameInfo::NotifyData() {
    {
        // The lock ends before the notify, so the woken reader need not wait for it.
        std::lock_guard<std::mutex> lock(m_DataMutex);
        ++m_nData;
    }
    m_DataSignal.notify_one();
}

void CPltFileNameInfo::WaitForData(int ms) {
    std::unique_lock<std::mutex> lock(m_DataMutex);
    // Comparing counters catches a notification sent before the wait began; several of them end
    // just one wait.
    m_DataSignal.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_nData != m_nDataSeen; });
    m_nDataSeen = m_nData;
}

void SplitFilePath(const CString& path, CString& drive, CString& folder, CString& name, CString& extension) {
    CMyExecuteProc::SplitPath(path, drive, folder, name, extension);
}
