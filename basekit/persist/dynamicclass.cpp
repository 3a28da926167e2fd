#include "basekit/persist/dynamicclass.h"

#include <string>
#include <unordered_map>

#include "basekit/persist/autosaveclassdata.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "basekit/locks/mycriticalsection.h"

struct CDynamicClassCreatorObject_Dynamic {
    std::unordered_map<std::string, int> m_cIndex;  // name -> position in the arrays
    CMyArray<CDynamicClassCreatorObject::tCreateFun> m_cCreate;
    CMyArray<CStringA> m_cNames;
    CMyCriticalSection m_cLock;
};

CDynamicClassCreatorObject_Dynamic* CDynamicClassCreatorObject::m_pcData = nullptr;

namespace {

CDynamicClassCreatorObject* NewAutoSaveClassData() { return new CAutoSaveClassData; }
CDynamicClassCreatorObject* NewDynamicClassCreatorObject() { return new CDynamicClassCreatorObject; }

// Never destroyed: the registry must outlive every static object that
// creates or lists classes while the process ends.
CDynamicClassCreatorObject_Dynamic* Registry() {
    static CDynamicClassCreatorObject_Dynamic* record = [] {
        auto* r = new CDynamicClassCreatorObject_Dynamic;
        CDynamicClassCreatorObject::m_pcData = r;
        CDynamicClassCreatorObject::RegisterClassW(ZrClassText<CAutoSaveClassData>::Get(), NewAutoSaveClassData);
        CDynamicClassCreatorObject::RegisterClassW(ZrClassText<CDynamicClassCreatorObject>::Get(),
                                                   NewDynamicClassCreatorObject);
        return r;
    }();
    return record;
}

// The library's two classes are in the registry once the library is loaded.
const int g_nRegistryReady = CDynamicClassCreatorObject::Init();

}  // namespace

int CDynamicClassCreatorObject::Init() {
    m_pcData = Registry();
    return 1;
}

int CDynamicClassCreatorObject::RegisterClassW(const char* name, tCreateFun create) {
    MY_ASSERT(name != nullptr);
    MY_ASSERT(create != nullptr);
    // Inside the registry's first construction m_pcData is already the new
    // record; everywhere else Init makes sure it exists.
    CDynamicClassCreatorObject_Dynamic* r = m_pcData != nullptr ? m_pcData : (Init(), m_pcData);
    CAutoLock<CMyCriticalSection> g(&r->m_cLock);
    if (r->m_cIndex.count(name) != 0) return 0;
    r->m_cCreate.Add(create);
    r->m_cNames.Add(CStringA(name));
    r->m_cIndex.emplace(name, r->m_cCreate.GetSize() - 1);
    return 1;
}

CDynamicClassCreatorObject* CDynamicClassCreatorObject::CreateClass(const char* name) {
    if (name == nullptr) return nullptr;
    CDynamicClassCreatorObject_Dynamic* r = Registry();
    CAutoLock<CMyCriticalSection> g(&r->m_cLock);
    auto it = r->m_cIndex.find(name);
    if (it == r->m_cIndex.end()) return nullptr;
    return r->m_cCreate[it->second]();
}

void CDynamicClassCreatorObject::GetAllRegisterClassName(CMyArray<CStringA>& names) {
    CDynamicClassCreatorObject_Dynamic* r = Registry();
    CAutoLock<CMyCriticalSection> g(&r->m_cLock);
    names = r->m_cNames;
}
