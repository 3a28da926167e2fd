// C_KVDB_Base: the interface of every key-value database of the library.
//
// A database is a flat set of keys, each a zero-terminated UTF-16 text
// compared exactly (no case folding, no trimming), each holding one byte
// string; the empty byte string is a value, distinct from an absent key.
// Implementations: C_KV_Database (in memory, saved as a signed CSV sheet),
// the flash database and the child namespaces.
//
// Results are 1 for success and 0 for failure. The two routines of the base,
// MergeTo and Test, work on any implementation through the virtual
// operations alone; a broken step in them raises the assertion report
// (CMy_Assert_Exception) and leaves what was written so far.
//
// Thread safety: the base takes no lock; MergeTo and Test are as safe for
// concurrent use as the implementation they call.
#pragma once

#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "platform/win/wintypes.h"

class C_KVDB_Base {
public:
    C_KVDB_Base() = default;
    // The base holds no state: copying copies nothing.
    C_KVDB_Base(const C_KVDB_Base&) {}
    C_KVDB_Base& operator=(const C_KVDB_Base&) { return *this; }
    virtual ~C_KVDB_Base();

    // Replaces keys with every key present, one entry each; 1, or 0 when the
    // database cannot list.
    virtual int ListKey(CMyArray<CMyStringW>& keys) = 0;
    // Replaces value with the bytes stored under key; 1, or 0 when absent.
    virtual int Read(const WCHAR* key, CMyArray<unsigned char>& value) = 0;
    // Creates key or replaces its value with a copy of value (any length); 1, 0 on failure.
    virtual int Write(const WCHAR* key, const CMyArray<unsigned char>& value) = 0;
    // Removes key and its value; 1, or 0 when absent.
    virtual int Delete(const WCHAR* key) = 0;
    // Writes every pair of this database into target, key by key in list
    // order (no transaction; the target's other keys stay). Returns 1.
    // A null target, or a ListKey, Read or Write that fails, raises the report.
    virtual int MergeTo(C_KVDB_Base* target);

    // Stress test: 100,000 passes writing a random value of 0 to
    // nMaxSize / 3 - 1 bytes under "135" and reading it back (rand() drives
    // lengths and bytes). Requires nMaxSize >= 3; any failed check raises the
    // report. Leaves "135" holding the last value.
    void Test(int nMaxSize);
    // The same with nPasses passes.
    void Test(int nMaxSize, int nPasses);
};
