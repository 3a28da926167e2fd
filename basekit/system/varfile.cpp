#include "basekit/system/varfile.h"

#include <vector>

#include "basekit/system/myexecuteproc.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/textconv.h"

CVarFileSave cVarFileSaver;

namespace {

// Holds the object's event for one operation and signals it on every way
// out, a failed check included, so the object stays usable.
class CVarLock {
public:
    explicit CVarLock(CEventObject& event) : m_event(event) { m_event.WaitForEvent(-1); }
    ~CVarLock() { m_event.SetEvent(); }
    CVarLock(const CVarLock&) = delete;
    CVarLock& operator=(const CVarLock&) = delete;

private:
    CEventObject& m_event;
};

}  // namespace

CVarFileSave::CVarFileSave() : m_hVarEvent(0) { m_hVarEvent.SetEvent(); }

CVarFileSave::~CVarFileSave() {}

void CVarFileSave::SaveStrVar(const char* name, const CString& value) {
    MY_ASSERT(name != nullptr);
    CVarLock lock(m_hVarEvent);
    AddIndexKey(name).BindLogInVar(value.GetString());
    (*this)++;
}

bool CVarFileSave::ReadValue(const char* name, CString& value) {
    MY_ASSERT(name != nullptr);
    int length = -1;
    AddIndexKey(name);
    *this > length;
    if (length < 0) return false;
    // The record may come from a file: an odd length or a missing zero unit
    // must not read past the buffer, so it holds one zero unit more.
    std::vector<WCHAR> units(static_cast<size_t>(length) / 2 + 2, 0);
    if (length > 0) {
        AddIndexKey(name);
        *this >= static_cast<void*>(units.data());
        *this == static_cast<unsigned>(length);
    }
    value = CString(units.data());
    return true;
}

int CVarFileSave::LoadStrVar(const char* name, CString& value) {
    CVarLock lock(m_hVarEvent);
    CString read;
    if (!ReadValue(name, read)) return 0;
    value = read;
    return 1;
}

int CVarFileSave::BeVarValidate(const char* name) {
    MY_ASSERT(name != nullptr);
    CVarLock lock(m_hVarEvent);
    int length = -1;
    AddIndexKey(name);
    *this > length;
    return length != -1 ? 1 : 0;
}

CString CVarFileSave::GetStrVar(const char* name) {
    CString value;
    bool found;
    {
        CVarLock lock(m_hVarEvent);
        found = ReadValue(name, value);
    }
    MY_ASSERT(found, CString(u"no variable ") + CString(name ? name : ""));
    return value;
}

int CVarFileSave::CompareStrVarEqual(const char* name, const CString& text) {
    CString value;
    bool found;
    {
        CVarLock lock(m_hVarEvent);
        found = ReadValue(name, value);
    }
    MY_ASSERT(found, CString(u"no variable ") + CString(name ? name : ""));
    return value == text ? 1 : 0;
}

bool CVarFileSave::FilePath(const WCHAR* name, CString& path) const {
    const CString file(name ? name : u"");
    // The name is a file name: a '/' could lead the file out of its folder.
    if (file.Find(u'/') >= 0) return false;
    path = m_cFolder.IsEmpty() ? CMyExecuteProc::GetCurApplicationFileDirection() : m_cFolder;
    path += file;
    path += u".dat";
    return true;
}

int CVarFileSave::LoadFile(const WCHAR* name) {
    CString path;
    if (!FilePath(name, path)) return 0;
    CVarLock lock(m_hVarEvent);
    return LoadFromFile(path.GetString(), 0);
}

int CVarFileSave::SaveFile(const WCHAR* name) {
    CString path;
    if (!FilePath(name, path)) return 0;
    CVarLock lock(m_hVarEvent);
    return SaveToFile(path.GetString(), 0);
}

void CVarFileSave::SetFileFolder(const CString& folder) {
    CVarLock lock(m_hVarEvent);
    m_cFolder = folder;
    if (!m_cFolder.IsEmpty() && m_cFolder[m_cFolder.GetLength() - 1] != u'/') m_cFolder += u'/';
}
