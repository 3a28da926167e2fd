// C_Child_KV: one named namespace of keys inside any key-value database.
//
// A child owns no storage: child key K lives in the parent as
// "*[" + name + "]." + K, and every operation is one call of the parent with
// the prefixed key. A name is non-empty and holds neither "[" nor "]", so the
// first "]" of a parent key starting with "*[" ends the name; child keys are
// not restricted (a child of a child nests by its prefix). Any database can
// be a parent, another child included; any number of children can share one.
//
// Results are the parent's. Broken preconditions (an invalid name, an
// operation on an unbound child, a null parent for the static routines)
// raise the assertion report.
//
// Thread safety: none of its own; children of one parent may be used from
// several threads exactly when the parent allows it (C_FTL_KVDB does).
#pragma once

#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/ftl/kvdb_base.h"

class C_Child_KV : public C_KVDB_Base {
public:
    // The counts of Test(): children working at once and passes of each.
    struct tTestCounts {
        int nChildren = 100;
        int nPasses = 100000;
    };

    C_Child_KV() = default;
    ~C_Child_KV() override;

    // Stores parent and name and checks the name (report when empty or
    // holding "[" or "]"); 1. A null parent only empties the name; 1.
    int Init(C_KVDB_Base* parent, const WCHAR* name);
    // "*[" + name + "]."
    CMyStringW Get_Key_Prefix() const;

    int ListKey(CMyArray<CMyStringW>& keys) override;
    int Read(const WCHAR* key, CMyArray<unsigned char>& value) override;
    int Write(const WCHAR* key, const CMyArray<unsigned char>& value) override;
    int Delete(const WCHAR* key) override;

    // The names of the children with a key in parent, sorted by code unit, each once.
    static void List_Child_KVDB(C_KVDB_Base* parent, CMyArray<CMyStringW>& names);
    // Deletes every key of the named child from parent; 1.
    static int Delete_Child_KVDB(C_KVDB_Base* parent, const WCHAR* name);

    // Children of one database on flash simulator, translation layer and
    // database, all at once, each running the interface's stress test.
    static void Test();
    static void Test(const tTestCounts& counts);
    using C_KVDB_Base::Test;

    C_KVDB_Base* m_pParent = nullptr;  // not owned
    CMyStringW m_strName;

private:
    CMyStringW Prefixed(const WCHAR* key) const;
    void RequireParent() const;
};
