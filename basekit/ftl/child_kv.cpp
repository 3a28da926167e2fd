#include "basekit/ftl/child_kv.h"

#include <atomic>

#include "basekit/ftl/flashsim_mem.h"
#include "basekit/ftl/ftl.h"
#include "basekit/ftl/ftl_kvdb.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/parfor.h"

C_Child_KV::~C_Child_KV() = default;

int C_Child_KV::Init(C_KVDB_Base* parent, const WCHAR* name) {
    if (parent == nullptr) {
        m_strName.Empty();
        return 1;
    }
    m_pParent = parent;
    m_strName = name != nullptr ? name : u"";
    MY_ASSERT(m_strName.GetLength() > 0, "a child name is empty");
    MY_ASSERT(m_strName.Find(u'[') < 0, "a child name holds [");
    MY_ASSERT(m_strName.Find(u']') < 0, "a child name holds ]");
    return 1;
}

CMyStringW C_Child_KV::Get_Key_Prefix() const {
    CMyStringW prefix(u"*[");
    prefix += m_strName;
    prefix += u"].";
    return prefix;
}

void C_Child_KV::RequireParent() const { MY_ASSERT(m_pParent != nullptr, "the child is not bound to a parent"); }

CMyStringW C_Child_KV::Prefixed(const WCHAR* key) const {
    CMyStringW full = Get_Key_Prefix();
    full += key;
    return full;
}

int C_Child_KV::ListKey(CMyArray<CMyStringW>& keys) {
    RequireParent();
    CMyArray<CMyStringW> all;
    MY_ASSERT(m_pParent->ListKey(all) == 1);
    const CMyStringW prefix = Get_Key_Prefix();
    const int n = prefix.GetLength();
    keys.SetArraySize(0);
    for (int i = 0; i < all.GetSize(); ++i) {
        if (all[i].GetLength() >= n && all[i].Find(prefix) == 0) keys.Add(all[i].Mid(n));
    }
    return 1;
}

int C_Child_KV::Read(const WCHAR* key, CMyArray<unsigned char>& value) {
    RequireParent();
    return m_pParent->Read(Prefixed(key), value);
}

int C_Child_KV::Write(const WCHAR* key, const CMyArray<unsigned char>& value) {
    RequireParent();
    return m_pParent->Write(Prefixed(key), value);
}

int C_Child_KV::Delete(const WCHAR* key) {
    RequireParent();
    return m_pParent->Delete(Prefixed(key));
}

void C_Child_KV::List_Child_KVDB(C_KVDB_Base* parent, CMyArray<CMyStringW>& names) {
    MY_ASSERT(parent != nullptr);
    CMyArray<CMyStringW> all;
    parent->ListKey(all);
    names.SetArraySize(0);
    for (int i = 0; i < all.GetSize(); ++i) {
        const CMyStringW& k = all[i];
        if (k.GetLength() < 2 || k[0] != u'*' || k[1] != u'[') continue;
        const int e = k.Find(u']', 2);
        if (e < 0) continue;
        CMyStringW name;
        name.SetString(k.GetBuffer() + 2, e - 2);
        MY_ASSERT(name.Find(u'[') < 0, "a listed child name holds [");
        names.Add(name);
    }
    names.SortAndUnique();
}

int C_Child_KV::Delete_Child_KVDB(C_KVDB_Base* parent, const WCHAR* name) {
    C_Child_KV child;
    MY_ASSERT(child.Init(parent, name) == 1);
    CMyArray<CMyStringW> keys;
    child.ListKey(keys);
    for (int i = 0; i < keys.GetSize(); ++i) MY_ASSERT(child.Delete(keys[i]) == 1);
    return 1;
}

void C_Child_KV::Test() { Test(tTestCounts()); }

void C_Child_KV::Test(const tTestCounts& counts) {
    C_FlashSim_Mem cFlash;
    cFlash.Init(u"z:\\FTL.json", 0x100000, 0x10000, 256);
    C_FTL cFTL;
    C_FTL_KVDB cKVDB;
    int attempts = 0;
    for (int ok = 0; !ok;) {
        ++attempts;
        MY_ASSERT(attempts <= 100, "the child self-test could not open its database in 100 attempts");
        ok = cFTL.Init(&cFlash) == 1 && cKVDB.Init(&cFTL, nullptr) == 1;
    }
    MY_ASSERT(attempts < 4, "the child self-test needed four or more attempts to open its database");
    const int nMaxSize = cFTL.Get_Block_Size() * cFTL.Get_Block_Count() / 100;
    // A report inside a loop body would end the process: it is caught there
    // and raised again on the caller's thread.
    std::atomic<int> failed{-1};
    C_OOE_Param param;
    Parfor_OOE_Param(param, 0, counts.nChildren - 1, -1.0, [&](int i, C_OOE_Ctrl&) {
        try {
            C_Child_KV child;
            MY_ASSERT(child.Init(&cKVDB, CMyStringW(static_cast<double>(i))) == 1);
            child.C_KVDB_Base::Test(nMaxSize, counts.nPasses);
        } catch (const CMy_Assert_Exception&) {
            failed.store(i);
        }
    });
    MY_ASSERT(failed.load() < 0, "a child of the self-test failed");
}
