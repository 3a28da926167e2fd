// CVarFileSave: named text variables of a program, saved to one file.
//
// Each variable has an 8-bit name (compared byte for byte, case counts) and a
// wide-text value (kept up to its first zero). The set lives in memory in a
// hash store and is saved to and loaded from "<folder><name>.dat", the folder
// being the program's folder unless SetFileFolder chose another. The file is
// the hash store's own file format (CHashCode2::SaveToFile/LoadFromFile, with
// its ".tmp" backup rule); each entry is keyed by the name's bytes and its 0
// byte and holds the value's UTF-16LE units and one zero unit.
//
// Any thread may use an object; one operation runs at a time (an auto-reset
// event serves as the lock; no operation calls another while holding it).
// The library offers one process-wide object, cVarFileSaver.
#pragma once

#include "basekit/hashstore/hashopt.h"
#include "basekit/threads/eventobject.h"
#include "platform/win/cstring.h"
#include "platform/win/wintypes.h"

class CVarFileSave : public CHashOpt {
public:
    // Empty store; the lock starts free.
    CVarFileSave();
    ~CVarFileSave() override;
    CVarFileSave(const CVarFileSave&) = delete;
    CVarFileSave& operator=(const CVarFileSave&) = delete;

    // Sets the variable name to value (replacing an earlier value).
    // Requires name != null.
    void SaveStrVar(const char* name, const CString& value);
    // 1 and value filled when the variable exists; 0 and value untouched otherwise.
    int LoadStrVar(const char* name, CString& value);
    // 1 when the variable exists.
    int BeVarValidate(const char* name);
    // The variable's value. Requires that it exists (assertion report, the
    // lock given back first).
    CString GetStrVar(const char* name);
    // 1 when the variable's value equals text exactly. Requires that it exists.
    int CompareStrVarEqual(const char* name, const CString& text);
    // Replaces the variables by those of "<folder><name>.dat". 1 loaded; 0
    // when the file cannot be read or is refused (the variables stay), or
    // name holds a '/' (files stay inside the folder).
    int LoadFile(const WCHAR* name);
    // Saves the variables to "<folder><name>.dat". 1 saved; 0 when the file
    // cannot be written or name holds a '/'.
    int SaveFile(const WCHAR* name);
    // The folder of the files, ending in '/' (default: the program's folder).
    // An empty text restores the default. Set it before other threads use
    // the object.
    void SetFileFolder(const CString& folder);

private:
    // Reads the variable's value into value; false when it does not exist.
    // Called with the lock held.
    bool ReadValue(const char* name, CString& value);
    bool FilePath(const WCHAR* name, CString& path) const;

    CEventObject m_hVarEvent;  // the lock: signalled means free
    CString m_cFolder;         // folder of the files; empty: the program's folder
};

// The process-wide variable set.
extern CVarFileSave cVarFileSaver;
