// The process-wide registry of CSmartPointer (see smartpointer.h).
#include "basekit/containers/smartpointer.h"

#include <pthread.h>

#include <cstdint>
#include <new>

#include "basekit/containers/myarray.h"
#include "basekit/hashstore/hashgather.h"
#include "basekit/hashstore/hashopt.h"
#include "basekit/locks/mycriticalsection.h"

namespace {

// The registry's four parts, constructed together in this order. One lock
// guards the other three: every address-map step is a chain of calls on the
// one shared CHashOpt that must not interleave with another thread's chain.
struct Registry {
    CMyCriticalSection hEvent_SmartPointer;
    CHashGather cAllocateHeapIDs_SmartPointer;
    CMyArray<CSmartHeapDataStruct> cHeapInformationList_SmartPointer;
    CHashOpt cPointerAddr2ID;
    int nLive = 0;  // registrations alive (diagnostics)
};

int InitSmartPonter(Registry& r);

// Created on first use and deliberately never destroyed: process end on Linux
// runs static destructors while other threads may still release holders, and
// holders inside other statics may be destroyed after this file's statics.
Registry& TheRegistry() {
    static Registry* registry = [] {
        auto* r = new Registry;
        InitSmartPonter(*r);
        return r;
    }();
    return *registry;
}

// The registry in a child made by fork(): its lock is held briefly, so it is
// taken before every fork, which leaves the registry whole in the child, let
// go after it in the parent and made anew in the child, where the forking
// thread runs under another thread id and the section would refuse its
// release (the old one is never destroyed: its mutex is locked). A holder of
// another lock taken before a fork (a run pool's, a saver's) may drop holders
// and so wait for this one, whose holders wait for nothing: it is taken
// last. Prepare handlers run in the reverse order of their registration, so
// the handlers are registered as the library loads, before any object adds
// itself to the ones called around a fork (forkgeneration.h).
const int g_registryAroundFork = ::pthread_atfork(
    [] { TheRegistry().hEvent_SmartPointer.Lock(); }, [] { TheRegistry().hEvent_SmartPointer.Unlock(); },
    [] { new (&TheRegistry().hEvent_SmartPointer) CMyCriticalSection(); });

// Scoped registry lock; Unlock() before raising a report.
class RegistryLock {
public:
    explicit RegistryLock(Registry& r) : m_pLock(&r.hEvent_SmartPointer) { m_pLock->Lock(); }
    ~RegistryLock() { Unlock(); }
    void Unlock() {
        if (m_pLock) m_pLock->Unlock();
        m_pLock = nullptr;
    }
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;

private:
    CMyCriticalSection* m_pLock;
};

__int64 AddressKey(const void* p) { return static_cast<__int64>(reinterpret_cast<intptr_t>(p)); }

// Address map steps; the caller holds the lock.
int FindAddress(Registry& r, const void* p, int& heapID) {
    int len = -1;
    r.cPointerAddr2ID.AddIndexKey(AddressKey(p)) > len;
    if (len < 0) return 0;
    r.cPointerAddr2ID >= heapID;
    return 1;
}

void MapAddress(Registry& r, const void* p, int heapID) {
    r.cPointerAddr2ID.AddIndexKey(AddressKey(p)).BindLogInVar(heapID);
    r.cPointerAddr2ID++;
}

void UnmapAddress(Registry& r, const void* p) {
    r.cPointerAddr2ID.AddIndexKey(AddressKey(p));
    r.cPointerAddr2ID--;
}

// Reserves heap ID 0, so that empty holders (heap ID 0) read null.
int InitSmartPonter(Registry& r) {
    RegistryLock lock(r);
    const unsigned id = r.cAllocateHeapIDs_SmartPointer.GetUniqueID();
    if (id != 0) {
        lock.Unlock();
        MY_ASSERT(id == 0);
    }
    r.cHeapInformationList_SmartPointer.EnsureSize(0);
    CSmartHeapDataStruct& e = r.cHeapInformationList_SmartPointer[0];
    e.nObjectCount = 0;
    e.nRefCount = 0;
    e.pObject = nullptr;
    return 1;
}

CSmartHeapDataStruct* Entry(Registry& r, int heapID) {
    if (heapID < 0 || heapID >= r.cHeapInformationList_SmartPointer.GetSize()) return nullptr;
    return r.cHeapInformationList_SmartPointer.GetData() + heapID;
}

}  // namespace

int CSmartPointerRegistry::Register(void* object, int count, int refCount, bool useAddressMap, int& serial) {
    Registry& r = TheRegistry();
    RegistryLock lock(r);
    int existing = 0;
    if (useAddressMap && FindAddress(r, object, existing)) {
        lock.Unlock();
        MY_ASSERT(existing == 0);  // the address is registered already
    }
    const unsigned id = r.cAllocateHeapIDs_SmartPointer.GetUniqueID();
    if (id == CHashGather::kNoID || id > 0x7FFFFFFEu) {
        lock.Unlock();
        MY_ASSERT(id != CHashGather::kNoID);  // no heap ID left
    }
    const int heapID = static_cast<int>(id);
    r.cHeapInformationList_SmartPointer.EnsureSize(heapID);
    CSmartHeapDataStruct& e = r.cHeapInformationList_SmartPointer[heapID];
    ++e.nSerial;
    serial = e.nSerial;
    e.nRefCount = refCount;
    e.nObjectCount = count;
    e.pObject = object;
    if (useAddressMap) MapAddress(r, object, heapID);
    ++r.nLive;
    return heapID;
}

void CSmartPointerRegistry::AddReference(int heapID) {
    if (heapID == -1) return;
    Registry& r = TheRegistry();
    RegistryLock lock(r);
    CSmartHeapDataStruct* e = Entry(r, heapID);
    if (e == nullptr || e->pObject == nullptr) {
        lock.Unlock();
        MY_ASSERT(e != nullptr && e->pObject != nullptr);  // no registration under this heap ID
    }
    ++e->nRefCount;
}

int CSmartPointerRegistry::Attach(const void* object, bool owning, int& count, int& serial) {
    Registry& r = TheRegistry();
    RegistryLock lock(r);
    int heapID = 0;
    if (!FindAddress(r, object, heapID)) {
        lock.Unlock();
        MY_ASSERT(heapID != 0);  // the address is not registered
    }
    CSmartHeapDataStruct& e = r.cHeapInformationList_SmartPointer[heapID];
    count = e.nObjectCount;
    if (owning) ++e.nRefCount;
    serial = e.nSerial;
    return heapID;
}

void* CSmartPointerRegistry::Release(int heapID, bool useAddressMap) {
    Registry& r = TheRegistry();
    RegistryLock lock(r);
    CSmartHeapDataStruct* e = Entry(r, heapID);
    if (e == nullptr || e->pObject == nullptr) {
        lock.Unlock();
        MY_ASSERT(e != nullptr && e->pObject != nullptr);  // no registration under this heap ID
    }
    if (--e->nRefCount != 0) return nullptr;
    void* object = e->pObject;
    if (useAddressMap) {
        int mapped = 0;
        if (!FindAddress(r, object, mapped)) {
            lock.Unlock();
            MY_ASSERT(mapped != 0);  // the last reference's address is missing from the map
        }
        UnmapAddress(r, object);
    }
    r.cAllocateHeapIDs_SmartPointer.DeleteUniqueID(static_cast<unsigned>(heapID));
    e->pObject = nullptr;
    --r.nLive;
    return object;
}

void* CSmartPointerRegistry::Validate(int heapID, int serial) {
    Registry& r = TheRegistry();
    RegistryLock lock(r);
    const CSmartHeapDataStruct* e = Entry(r, heapID);
    if (e == nullptr || e->nSerial != serial) return nullptr;
    return e->pObject;
}

void CSmartPointerRegistry::Validate2(int heapID1, int serial1, void*& object1, int heapID2, int serial2,
                                      void*& object2) {
    Registry& r = TheRegistry();
    RegistryLock lock(r);
    const CSmartHeapDataStruct* a = Entry(r, heapID1);
    const CSmartHeapDataStruct* b = Entry(r, heapID2);
    object1 = (a == nullptr || a->nSerial != serial1) ? nullptr : a->pObject;
    object2 = (b == nullptr || b->nSerial != serial2) ? nullptr : b->pObject;
}

int CSmartPointerRegistry::GetRefCount(int heapID) {
    Registry& r = TheRegistry();
    RegistryLock lock(r);
    const CSmartHeapDataStruct* e = Entry(r, heapID);
    return e == nullptr ? -1 : e->nRefCount;
}

int CSmartPointerRegistry::GetLiveRegistrationCount() {
    Registry& r = TheRegistry();
    RegistryLock lock(r);
    return r.nLive;
}

int CSmartPointerRegistry::IsAddressRegistered(const void* object) {
    Registry& r = TheRegistry();
    RegistryLock lock(r);
    int heapID = 0;
    return FindAddress(r, object, heapID);
}
