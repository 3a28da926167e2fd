// CSparseArray<T>: a map from byte-string keys to T objects kept in pooled
// slots; a deleted key frees its slot for the next new key.
//
// Use it for small tables keyed by integers given by address (thread IDs,
// port numbers: 4-byte keys). Slot objects are created when the slot array
// grows and live until the sparse array is destroyed; a reused slot keeps
// the values its previous key left in it, so callers initialise it.
//
// Thread safety: none; users serialise every call under a lock of their own.
// Failures: a key that must be absent but is present (ExpandNewData), or must
// be present but is absent (DeleteData), raises the assertion report.
#pragma once

#include "basekit/containers/bytekeymap.h"
#include "basekit/containers/myarray.h"
#include "basekit/hooks/vcdumpmessage.h"

template <typename T>
class CSparseArray {
public:
    CSparseArray() = default;
    // Deletes every slot's object, bound or free.
    ~CSparseArray() {
        for (int i = 0; i < m_cData.GetSize(); ++i) delete m_cData[i];
    }
    CSparseArray(const CSparseArray&) = delete;  // two owners of the same objects
    CSparseArray& operator=(const CSparseArray&) = delete;

    // The object bound to the key (length bytes at key), or null when absent.
    T* GetData(const void* key, int length) {
        int index = 0;
        if (!m_cKey2Index.Find(key, length, index)) return nullptr;
        return m_cData[index];
    }
    // Binds the key, which must be absent (report otherwise), to a slot and
    // returns the slot's object (a reused slot keeps its old values).
    T* ExpandNewData(const void* key, int length) {
        int index = 0;
        MY_ASSERT(!m_cKey2Index.Find(key, length, index));  // the key is present already
        index = TakeSlot();
        m_cKey2Index.Set(key, length, index);
        return m_cData[index];
    }
    // Unbinds the key, which must be present (report otherwise); its slot is
    // free for the next new key; the object is neither destroyed nor reset.
    void DeleteData(const void* key, int length) {
        int index = 0;
        MY_ASSERT(m_cKey2Index.Find(key, length, index));  // the key is absent
        m_cKey2Index.Remove(key, length);
        m_cEmptyIndexList.Add(index);
    }
    // Assigns value to the key's object, binding the key to a slot first when absent.
    void SetData(const void* key, int length, const T& value) {
        int index = 0;
        if (!m_cKey2Index.Find(key, length, index)) {
            index = TakeSlot();
            m_cKey2Index.Set(key, length, index);
        }
        *m_cData[index] = value;
    }

private:
    // A free slot (the one freed last), else a new slot with a new object.
    int TakeSlot() {
        if (m_cEmptyIndexList.GetSize() > 0) {
            const int index = m_cEmptyIndexList.GetEndData();
            m_cEmptyIndexList.DelEndData();
            return index;
        }
        T* object = new T;
        m_cData.Add(object);
        return m_cData.GetSize() - 1;
    }

    CByteKeyMap m_cKey2Index;         // key bytes -> slot index
    CMyArray<T*> m_cData;             // slot objects, from first use to destruction
    CMyArray<int> m_cEmptyIndexList;  // indices whose key was deleted
};
