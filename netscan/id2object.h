// CId2Object: hands out the integer ids of a code-built dialog's rows.
//
// A caller describes an "object" (an object number, optionally with typed
// values such as pointers) and gets a small id, the same id every time it
// describes the same object (unless it asks for a new one), and translates an
// id back to the object number in its callbacks. Ids run from 0 to 999,999 in
// the order handed out and are never taken back. Every operation holds the
// map's lock, so ids may be requested from several threads.
#pragma once

#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <typeinfo>

#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/locks/mycriticalsection.h"

class CId2Object {
public:
    // One registered description.
    struct tId2ObjectItem {
        int id = -1;                       // the id given to the item
        int nObject = 0;                   // the caller's object number
        CMyArray<CMyStringW> typeNames;    // run-time type names, one per value
        // The registered values. A pointer keeps its whole address: two
        // objects whose addresses differ only above bit 31 are different.
        CMyArray<intptr_t> values;

        // Same object: equal object numbers, value lists and type-name lists
        // (exact texts); the id takes no part.
        bool SameObject(const tId2ObjectItem& other) const;
    };

    // Ids end below this bound.
    static constexpr int kIdLimit = 1000000;

    CId2Object() = default;
    // The copy has the same ids and items and a lock of its own.
    CId2Object(const CId2Object& src);
    CId2Object& operator=(const CId2Object& src);
    virtual ~CId2Object() = default;

    // Registers item and writes its id into it; returns 1. With bNew 0 an
    // item that describes the same object as an earlier one gets that one's
    // id (the first match). Running out of ids raises the assertion report.
    int AddIdToItem(tId2ObjectItem& item, int bNew);
    // The id of the object number alone (type name "", value 0).
    int GetIdFromObject(int nObject, int bNew);
    // The id of the object number together with two pointers; the type names
    // are those of T1 and T2 as the language writes them ("char", "int").
    template <typename T1, typename T2>
    int GetIdFromObject(int nObject, T1* p1, T2* p2, int bNew) {
        tId2ObjectItem item;
        item.nObject = nObject;
        item.typeNames.Add(TypeName(typeid(T1)));
        item.typeNames.Add(TypeName(typeid(T2)));
        item.values.Add(reinterpret_cast<intptr_t>(p1));
        item.values.Add(reinterpret_cast<intptr_t>(p2));
        MY_ASSERT(AddIdToItem(item, bNew) == 1);
        return item.id;
    }
    // The object number registered under id. An id never handed out raises
    // the assertion report.
    int GetObjectFromId(int id);

    // The readable name of a type (the demangled run-time name).
    static CMyStringW TypeName(const std::type_info& type);

    // Test seam: the next id to hand out (to reach the limit quickly).
    void SetNextIdForTest(int nextId);

private:
    int nextId = 0;                    // next id to hand out
    CMyArray<tId2ObjectItem> items;    // the item with id n is element n - firstId
    int firstId = 0;                   // id of element 0 (0 unless the test seam moved it)
    CMyCriticalSection lock;           // guards nextId, firstId and items
};

// The id of (nObject, p1, p2) in one process-wide map, created on first use.
int GetStaticId2Object(char* p1, int nObject, int* p2);
