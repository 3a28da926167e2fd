// CDataSetStoreBase: many numbered records ("data sets") of a derived
// object's own members, kept in memory and found again by search values.
//
// The derived class lists the members of a data set in
// OnReadWriteDataSetItems (one ReadWriteDataItem per member, always in the
// same order) and builds its search keys in OnReadWriteSearchIndex: it
// starts a key in GetIndexStore() (for example with the index number), adds
// the key's members with ReadWriteDataItem, then in mode 1 appends the index
// number to m_cIndexNumbers and adds m_nDataSetID to the CHashGather bound
// at the key, and in mode 3 (when m_nSearchIndex is that index) sets
// m_pFoundGather to it.
//
// Deletion is lazy: DeleteDataSet marks a number; the next search that meets
// it frees the number (a later new data set may take it again).
// Broken preconditions raise the assertion report.
//
// Thread safety: none; an object belongs to one thread at a time.
#pragma once

#include "basekit/buffers/buffer.h"
#include "basekit/containers/myarray.h"
#include "basekit/hashstore/hashgather.h"
#include "basekit/hashstore/hashopt.h"
#include "platform/win/cstring.h"

class CDataSetStoreBase {
public:
    struct DataBoundItemElementDefine_Struct {
        int m_nStoreMode = 0;              // 0 store, 1 index, 2 load, 3 find
        int m_nItemGroupReserved = 0;      // first field of the item group; unused
        int m_nItemCount = 0;              // items exchanged in this pass
        unsigned m_nDataSetID = 0;         // mode 1: the data set being indexed
        CMyArray<int> m_cIndexNumbers;     // mode 1 until checked: one per index filled
        int m_nSearchIndex = 0;            // mode 3: the index asked for
        CHashGather* m_pFoundGather = nullptr;  // mode 3: the set under the search key
    };

    CDataSetStoreBase() = default;
    CDataSetStoreBase(const CDataSetStoreBase&) = default;
    CDataSetStoreBase& operator=(CDataSetStoreBase&) = default;

    // Stores the current members as data set id, or as a new one when id is
    // 0xFFFFFFFF; returns the number used.
    unsigned StoreDataSet(unsigned id);
    // Loads data set id (allocated, with a record) into the members.
    void LoadDataSet(unsigned id);
    // Marks data set id deleted (allocated and not marked yet).
    void DeleteDataSet(unsigned id);
    // ids: the live data sets whose values of index searchIndex equal the
    // current members, ascending, once each. Frees marked numbers it meets.
    void FindDataSet(int searchIndex, CMyArray<unsigned>& ids);
    int FindDataSet_ExistCount(int searchIndex);
    // Finds exactly one data set (report otherwise) and loads it.
    void FindAndLoadDataSst(int searchIndex);
    // Removes every data set, search key and mark.
    void DeleteAllDataSet();

protected:
    virtual void OnReadWriteDataSetItems(DataBoundItemElementDefine_Struct& define) = 0;
    virtual void OnReadWriteSearchIndex(DataBoundItemElementDefine_Struct& define) = 0;
    virtual void OnPreStoreDataSet(unsigned id) = 0;

    // Exchanges one member as the mode says (see the header comment).
    void ReadWriteDataItem(CString& item, DataBoundItemElementDefine_Struct& define);
    void ReadWriteDataItem(CBuffer& item, DataBoundItemElementDefine_Struct& define);
    // Appends one item (32-bit length, then the bytes) to the record being written.
    void SaveBufferData(const void* data, int itemIndex, int length);
    // The one-time check that no index number was filled twice.
    void CheckSearchIndexCorrect();
    CHashOpt& GetIndexStore() { return m_cIndexStore; }

private:
    // Mode 2: reads the next item's bytes of the record being loaded.
    void LoadItem(CBuffer& bytes);
    void GrowMarks(unsigned id);

    CHashGather m_cDataSetIDs;
    CMyArray<unsigned char> m_cDeleteMarks;
    CHashOpt m_cDataStore;
    CMyArray<unsigned> m_cSearchResult;
    CHashOpt m_cIndexStore;
    int m_bIndexChecked = 0;
    DataBoundItemElementDefine_Struct m_cDefine;
};
