#include "axisplus/remote/hostbinding.h"

#include <memory>
#include <mutex>
#include <string>

#include "basekit/containers/mystringw.h"
#include "platform/win/basekithooks.h"
#include "platform/win/msgbox.h"

namespace {

std::mutex& LoadLock() {
    static std::mutex lock;
    return lock;
}

void ShowLoadFailure(const WCHAR* file, const char* name) {
    CMyStringW text(u"无法加载模块 ");
    text.Append(file);
    if (name != nullptr) {
        text.Append(u" ! ");
        text.Append(name);
    }
    MessageBoxW(nullptr, text.GetBuffer(), nullptr, MB_OK);
}

struct CHostLibrary {
    std::u16string file = u"Vireo_x64.dll";
    std::unique_ptr<CModule_Dll> module = std::make_unique<CModule_Dll>();
};

CHostLibrary& Host() {
    static CHostLibrary host;
    return host;
}

}  // namespace

void* zrremote::BindExport(const WCHAR* file, CModule_Dll& holder, const char* name, int& loaded) {
    {
        std::lock_guard<std::mutex> hold(LoadLock());
        if (holder.m_bLoaded == 0) MyLoadLibrary(CMyStringW(file), holder);
        loaded = holder.m_bLoaded;
    }
    if (loaded == 0) {
        if (name != nullptr) ShowLoadFailure(file, nullptr);
        return nullptr;
    }
    if (name == nullptr) return nullptr;
    void* entry = reinterpret_cast<void*>(MyGetProcAddress(holder, name));
    if (entry == nullptr) ShowLoadFailure(file, name);
    return entry;
}

const WCHAR* VireoHostFile() { return Host().file.c_str(); }

CModule_Dll& VireoHostModule() { return *Host().module; }

void SetVireoHostFile(const WCHAR* file) {
    CHostLibrary& host = Host();
    std::lock_guard<std::mutex> hold(LoadLock());
    host.module = std::make_unique<CModule_Dll>();
    host.file = file != nullptr ? std::u16string(file) : std::u16string(u"Vireo_x64.dll");
}
