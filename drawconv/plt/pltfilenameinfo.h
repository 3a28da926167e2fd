// CPltFileNameInfo: the first-in, first-out list of the PLT source names. The
// file transmitter appends each fed file's name (without folder and
// extension); the HPGL parser takes one name per stored plot to name its
// source-record file. Thread-safe: every operation holds the lock throughout.
// The owner (the translator) destroys it; it is never copied.
#pragma once

#include "basekit/containers/myarray.h"
#include "basekit/threads/mycriticalsection.h"
#include "platform/win/cstring.h"

class CPltFileNameInfo {
public:
    CPltFileNameInfo() = default;
    virtual ~CPltFileNameInfo() = default;
    // One list has one owner; a copy would hand out its names twice.
    CPltFileNameInfo(const CPltFileNameInfo&) = delete;
    CPltFileNameInfo& operator=(const CPltFileNameInfo&) = delete;

    // Appends the name at the end.
    void AddFileName(CString name);
    // Removes the oldest name into out; out is "" when the list is empty.
    void PopFileName(CString& out);
    // Removes all names and frees their storage.
    void ClearFileNames();

private:
    CMyCriticalSection m_Lock;
    CMyArray<CString> m_Names;  // oldest first
};

// Splits a path into drive (always empty on this platform), folder (with its
// closing '/'), name and extension (with its dot); a part longer than 255
// characters leaves all four empty.
void SplitFilePath(const CString& path, CString& drive, CString& folder, CString& name, CString& extension);
