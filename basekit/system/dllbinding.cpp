// Run-time library binding and the clipboard; see dllbinding.h.
#include "basekit/system/dllbinding.h"

#include <dlfcn.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "basekit/system/myexecuteproc.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/textconv.h"

CModule_Dll::~CModule_Dll() {
    if (m_bLoaded == 1) {
        ::dlclose(m_hDll);
        m_bLoaded = 0;
    }
}

CMyStringW LinuxLibraryFileName(const CMyStringW& name) {
    std::u16string text(name.GetBuffer());
    const size_t slash = text.rfind(u'/');
    std::u16string folder = slash == std::u16string::npos ? std::u16string() : text.substr(0, slash + 1);
    std::u16string file = slash == std::u16string::npos ? text : text.substr(slash + 1);
    auto endsWith = [](const std::u16string& s, std::u16string_view tail) {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (file.empty() || endsWith(file, u".so") || file.find(u".so.") != std::u16string::npos)
        return CMyStringW((folder + file).c_str());
    if (file.size() > 4 && WStrICmp(file.c_str() + file.size() - 4, u".dll") == 0) file.resize(file.size() - 4);
    if (file.compare(0, 3, u"lib") != 0) file = u"lib" + file;
    return CMyStringW((folder + file + u".so").c_str());
}

void MyLoadLibrary(CMyStringW path, CModule_Dll& dll) {
    MY_ASSERT(dll.m_bLoaded == 0, u"");
    const std::string given = Utf16ToUtf8(path.GetBuffer());
    const std::string mapped = Utf16ToUtf8(LinuxLibraryFileName(path).GetBuffer());
    std::vector<std::string> candidates;
    if (given.find('/') != std::string::npos) {
        candidates = {given, mapped};
    } else if (!given.empty()) {
        // The program's folder first, then the loader's search.
        const std::string exeFolder = CMyExecuteProc::GetCurApplicationFileDirection().ToUtf8();
        candidates = {exeFolder + mapped, mapped};
        if (mapped != given) candidates.push_back(given);
    }
    dll.m_hDll = nullptr;
    for (const std::string& candidate : candidates) {
        if (candidate.find('/') != std::string::npos && ::access(candidate.c_str(), F_OK) != 0) continue;
        dll.m_hDll = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (dll.m_hDll) break;
    }
    if (dll.m_hDll) dll.m_bLoaded = 1;
}

__int64 (*MyGetProcAddress(CModule_Dll& dll, const char* name))(void) {
    MY_ASSERT(dll.m_bLoaded == 1, u"");
    void* symbol = ::dlsym(dll.m_hDll, name ? name : "");
    return reinterpret_cast<__int64 (*)(void)>(symbol);
}

// ---- The in-process clipboard ----------------------------------------------

namespace {

struct ClipboardStore {
    std::mutex lock;
    bool hasText = false;
    std::u16string text;
    bool hasFiles = false;
    std::vector<std::u16string> files;
};

ClipboardStore& Store() {
    static ClipboardStore store;
    return store;
}

// Hands list out when it differs from last (exactly, letter case included).
bool IsNew(const CMyArray<CMyStringW>& list, const CMyArray<CMyStringW>& last) {
    if (list.GetSize() != last.GetSize()) return true;
    for (int i = 0; i < list.GetSize(); ++i)
        if (list[i] != last[i]) return true;
    return false;
}

}  // namespace

void CClipBoard::SetText(const WCHAR* text) {
    ClipboardStore& store = Store();
    std::lock_guard<std::mutex> guard(store.lock);
    store.hasText = true;
    store.text = text ? text : u"";
    store.hasFiles = false;
    store.files.clear();
}

void CClipBoard::SetFileList(const CMyArray<CMyStringW>& paths) {
    ClipboardStore& store = Store();
    std::lock_guard<std::mutex> guard(store.lock);
    store.hasFiles = true;
    store.files.clear();
    for (int i = 0; i < paths.GetSize(); ++i) store.files.emplace_back(paths[i].GetBuffer());
    store.hasText = false;
    store.text.clear();
}

int CClipBoard::Clear(HWND owner) {
    (void)owner;
    ClipboardStore& store = Store();
    std::lock_guard<std::mutex> guard(store.lock);
    store.hasText = store.hasFiles = false;
    store.text.clear();
    store.files.clear();
    return 1;
}

CMyStringW CClipBoard::Get_Text(HWND owner) {
    (void)owner;
    CMyArray<CMyStringW> list;
    {
        ClipboardStore& store = Store();
        std::lock_guard<std::mutex> guard(store.lock);
        if (!store.hasText) return CMyStringW();
        list.Add(CMyStringW(store.text.c_str()));
    }
    if (!IsNew(list, m_LastContent)) return CMyStringW();
    m_LastContent = list;
    return list[0];
}

CMyArray<CMyStringW> CClipBoard::Get_FilePath(HWND owner) {
    (void)owner;
    CMyArray<CMyStringW> list;
    {
        ClipboardStore& store = Store();
        std::lock_guard<std::mutex> guard(store.lock);
        if (!store.hasFiles) return CMyArray<CMyStringW>();
        for (const std::u16string& file : store.files) list.Add(CMyStringW(file.c_str()));
    }
    if (!IsNew(list, m_LastContent)) return CMyArray<CMyStringW>();
    m_LastContent = list;
    return list;
}
