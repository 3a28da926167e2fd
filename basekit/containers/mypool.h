// Object pools: keep heap objects for reuse instead of creating and
// destroying them on every use.
//
// - CMyPoolSimple<T>: T objects known by pool IDs 0, 1, 2 ... An object is
//   created on first demand, handed out with its ID, given back by ID and
//   handed out again (the most recently given back first, as its last user
//   left it, storage and all). The pool owns every object it ever created;
//   borrowers never own them.
// - CMyPool<T>: the same, with objects given back by address.
// - CMyPoolSimple_pTarget<T>: a scoped lease of one object from a
//   CMyPoolSimple<T>, optionally waiting until fewer than a maximum are out.
//
// Thread safety: every member takes the pool's one (recursive) lock for its
// whole work; objects are created and deleted under it. Borrowers use their
// objects without the lock.
//
// Failures: misuse raises the assertion report (MY_ASSERT) with the pool lock
// released; the pool stays usable. A hand-out that runs out of memory leaves
// the pool as it was; a give-back allocates nothing.
#pragma once

#include <chrono>
#include <thread>

#include "basekit/containers/bytekeymap.h"
#include "basekit/containers/myarray.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/locks/mycriticalsection.h"

template <typename T>
class CMyPoolSimple {
public:
    CMyPoolSimple() = default;
    // Deletes every object of the pool, handed out or free.
    ~CMyPoolSimple() {
        Guard lock(m_hPoolMux);
        DeleteAll();
    }
    CMyPoolSimple(const CMyPoolSimple&) = delete;  // two owners of the same objects
    CMyPoolSimple& operator=(const CMyPoolSimple&) = delete;

    // Hands out an object and its ID: the ID given back last when there is one
    // (its object re-created if it was deleted on release), else a new object
    // under the next new ID. The pool keeps ownership.
    T* GetPoolDataWithID(int& id) {
        Guard lock(m_hPoolMux);
        if (m_cEmptyIDList.GetSize() > 0) {
            const int freeID = m_cEmptyIDList.GetEndData();
            T*& slot = m_cPoolData[freeID];
            if (slot == nullptr) slot = new T;
            m_cEmptyIDList.DelEndData();
            m_cIsFree[freeID] = 0;
            id = freeID;
            return slot;
        }
        // Every list gets its room first, the list of IDs given back room for
        // every ID: a failure (no memory) then changes nothing, and giving an
        // object back, which leases do in a destructor, never allocates.
        const int n = m_cPoolData.GetSize() + 1;
        m_cPoolData.ExpandMem(n);
        m_cIsFree.ExpandMem(n);
        m_cEmptyIDList.ExpandMem(n);
        T* object = new T;
        m_cPoolData.Add(object);
        m_cIsFree.Add(0);
        id = n - 1;
        return object;
    }

    // Gives ID back; with deleteObject != 0 its object is deleted too (a new one
    // is made when the ID is handed out again). An ID that is not out (never
    // handed out, or given back already, which would later hand one object to
    // two borrowers) raises the report; nothing changes.
    void ReleasePoolDataWithID(int id, int deleteObject) {
        Guard lock(m_hPoolMux);
        const bool valid = id >= 0 && id < m_cPoolData.GetSize();
        if (!valid || m_cIsFree[id] || m_cEmptyIDList.GetSize() >= m_cPoolData.GetSize()) {
            lock.Unlock();
            MY_ASSERT(valid);          // not a pool ID
            MY_ASSERT(!m_cIsFree[id]);  // given back already
            MY_ASSERT(false);          // more free IDs than slots
        }
        m_cEmptyIDList.Add(id);
        m_cIsFree[id] = 1;
        if (deleteObject) {
            delete m_cPoolData[id];
            m_cPoolData[id] = nullptr;
        }
    }

    // Number of objects out: IDs handed out and not given back.
    int GetUsedPoolDataCount() {
        Guard lock(m_hPoolMux);
        return m_cPoolData.GetSize() - m_cEmptyIDList.GetSize();
    }

    // Deletes every object and forgets every ID: the next ID handed out is 0.
    // Objects still out become invalid.
    void ReleaseAllPoolData() {
        Guard lock(m_hPoolMux);
        DeleteAll();
        m_cPoolData.ReleaseMem();
        m_cEmptyIDList.ReleaseMem();
        m_cIsFree.ReleaseMem();
    }

protected:
    // One level of the pool lock for a block, also when a report leaves it.
    class Guard {
    public:
        explicit Guard(CMyCriticalSection& lock) : m_pLock(&lock) { lock.Lock(); }
        ~Guard() { Unlock(); }
        void Unlock() {
            if (m_pLock) m_pLock->Unlock();
            m_pLock = nullptr;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        CMyCriticalSection* m_pLock;
    };

    void DeleteAll() {
        for (int i = 0; i < m_cPoolData.GetSize(); ++i) {
            delete m_cPoolData[i];
            m_cPoolData[i] = nullptr;
        }
    }

    CMyArray<T*> m_cPoolData;      // slot per ID; null after a release with delete
    CMyArray<int> m_cEmptyIDList;  // IDs given back, the last one reused first
    CMyArray<unsigned char> m_cIsFree;  // per ID: 1 while it is in m_cEmptyIDList
    CMyCriticalSection m_hPoolMux;  // guards both arrays and every slot
};

template <typename T>
class CMyPool : public CMyPoolSimple<T> {
    using Base = CMyPoolSimple<T>;

public:
    CMyPool() = default;

    // Hands out an object (as GetPoolDataWithID) and remembers its address.
    T* GetPoolData() {
        typename Base::Guard lock(this->m_hPoolMux);
        int id = 0;
        T* object = Base::GetPoolDataWithID(id);
        try {
            m_cAddr2ID.SetAddress(object, id);
        } catch (...) {
            // The address map could not note it (no memory for its entry):
            // an object out that no address finds could never come back.
            Base::ReleasePoolDataWithID(id, 0);
            throw;
        }
        return object;
    }

    // Gives back the object at object (handed out by GetPoolData); with
    // deleteObject != 0 it is deleted. Returns 1; an address that is not out
    // returns 0 with report == 0 and raises the report otherwise (nothing changes).
    int ReleasePoolData(T* object, int deleteObject, int report) {
        typename Base::Guard lock(this->m_hPoolMux);
        int id = 0;
        if (!m_cAddr2ID.FindAddress(object, id)) {
            lock.Unlock();
            MY_ASSERT(report == 0);  // the address was not handed out by GetPoolData
            return 0;
        }
        Base::ReleasePoolDataWithID(id, deleteObject);
        m_cAddr2ID.RemoveAddress(object);
        return 1;
    }

    // 1 and the pool ID of object when it is out through GetPoolData; 0 otherwise.
    int FindPoolID(const T* object, int& id) {
        typename Base::Guard lock(this->m_hPoolMux);
        return m_cAddr2ID.FindAddress(object, id);
    }

private:
    CByteKeyMap m_cAddr2ID;  // addresses out through GetPoolData -> pool ID
};

template <typename T>
class CMyPoolSimple_pTarget {
public:
    // Leases an object from pool, which must outlive the lease. With
    // maxOut > 0 it first waits (polling every millisecond, holding no lock)
    // until fewer than maxOut objects are out; 0 never waits.
    CMyPoolSimple_pTarget(CMyPoolSimple<T>& pool, int maxOut) : m_nID(-1), m_pPool(&pool), m_pTarget(nullptr) {
        while (maxOut != 0 && pool.GetUsedPoolDataCount() >= maxOut) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        m_pTarget = pool.GetPoolDataWithID(m_nID);
        MY_ASSERT(m_pTarget != nullptr);
        MY_ASSERT(m_nID >= 0);
    }
    // Gives the object back to the pool, undeleted and unchanged.
    ~CMyPoolSimple_pTarget() {
        if (m_pPool != nullptr && m_pTarget != nullptr && m_nID >= 0) m_pPool->ReleasePoolDataWithID(m_nID, 0);
    }
    CMyPoolSimple_pTarget(const CMyPoolSimple_pTarget&) = delete;  // one lease, one give-back
    CMyPoolSimple_pTarget& operator=(const CMyPoolSimple_pTarget&) = delete;

    // The leased object.
    T* GetTarget() const { return m_pTarget; }
    int GetID() const { return m_nID; }

private:
    int m_nID;                  // pool ID of the leased object
    CMyPoolSimple<T>* m_pPool;  // the pool the object came from
    T* m_pTarget;               // the leased object
};
