/*
 * Keeps numbered records of a derived object's members in one hash store and finds them through a
 * second one, where a search key leads to a set of record numbers. Storing, loading and searching
 * run the derived class's callbacks over the shared m_cDefine, whose mode decides whether
 * ReadWriteDataItem writes a member, reads it or adds it to a key. A load therefore overwrites the
 * members, and a search takes its values from them. Deleting only sets a mark, which a later
 * search acts on.
 */
#include "basekit/persist/datasetstore.h"

#include <vector>

#include "basekit/containers/mystringw.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/textconv.h"

// Makes m_cDeleteMarks long enough for index id and zeroes just the new bytes, so earlier marks
// stay. With 3 marks and id 5 it grows to 6 and clears 3 to 5. The bound keeps id + 1 within int
// and turns away 0xFFFFFFFF.
void CDataSetStoreBase::GrowMarks(unsigned id) {
    MY_ASSERT(id < 0x7FFFFFFFu);
    const int n = static_cast<int>(id) + 1;
    if (m_cDeleteMarks.GetSize() >= n) return;
    const int old = m_cDeleteMarks.GetSize();
    m_cDeleteMarks.SetArraySize(n);
    for (int i = old; i < n; ++i) m_cDeleteMarks[i] = 0;
}

unsigned CDataSetStoreBase::StoreDataSet(unsigned id) {
    OnPreStoreDataSet(id);
    m_cDefine.m_nItemCount = 0;
    if (id == 0xFFFFFFFFu) {
        id = m_cDataSetIDs.GetUniqueID();
        GrowMarks(id);
    }
    m_cDefine.m_nStoreMode = 0;
    m_cDataStore.AddIndexKey(id);
    OnReadWriteDataSetItems(m_cDefine);
    m_cDataStore++;
    m_cDefine.m_nStoreMode = 1;
    m_cDefine.m_nDataSetID = id;
    if (!m_bIndexChecked) m_cDefine.m_cIndexNumbers.SetArraySize(0);
    OnReadWriteSearchIndex(m_cDefine);
    CheckSearchIndexCorrect();
    return id;
}

void CDataSetStoreBase::SaveBufferData(const void* data, int itemIndex, int length) {
    if (itemIndex == 0) m_cDataStore.BindLogInVar(length);
    else m_cDataStore.ConnectOrOutput(length);
    if (length > 0) m_cDataStore.ConnectOrOutput(const_cast<void*>(data)) == static_cast<unsigned>(length);
}

void CDataSetStoreBase::LoadItem(CBuffer& bytes) {
    int length = 0;
    if (m_cDefine.m_nItemCount == 0) m_cDataStore >= length;
    else m_cDataStore.ConnectOrOutput(length);
    MY_ASSERT(length >= 0 && length <= m_cDataStore.GetReadRemain(), "a data-set item runs past its record");
    bytes.AllocateBuffer(static_cast<ULONGLONG>(length), 0);
    if (length > 0) m_cDataStore.ConnectOrOutput(static_cast<void*>(bytes.GetBuffer())) == static_cast<unsigned>(length);
    ++m_cDefine.m_nItemCount;
}

void CDataSetStoreBase::ReadWriteDataItem(CString& item, DataBoundItemElementDefine_Struct& define) {
    switch (define.m_nStoreMode) {
    case 0:
        // The terminating zero is stored too: "bolt" takes 2 * (4 + 1) = 10 bytes.
        SaveBufferData(item.GetString(), define.m_nItemCount++, 2 * (item.GetLength() + 1));
        break;
    case 2: {
        CBuffer bytes;
        LoadItem(bytes);
        std::u16string text(static_cast<size_t>(bytes.GetLogicalBufferSize() / 2), u'\0');
        if (!text.empty()) std::memcpy(text.data(), bytes.GetBuffer(), text.size() * 2);
        item = text.c_str();  // up to the first zero
        break;
    }
    case 1:
    case 3:
        m_cIndexStore.ConnectOrOutput(Utf16ToUtf8(item.str()).c_str());
        break;
    default:
        MY_ASSERT(false, "data-set item mode must be 0, 1, 2 or 3");
    }
}

void CDataSetStoreBase::ReadWriteDataItem(CBuffer& item, DataBoundItemElementDefine_Struct& define) {
    switch (define.m_nStoreMode) {
    case 0:
        SaveBufferData(item.GetBuffer(), define.m_nItemCount++, item.GetLogicalBufferSize());
        break;
    case 2:
        LoadItem(item);
        break;
    case 1:
    case 3: {
        const int n = item.GetLogicalBufferSize();
        // The length goes into the key ahead of the bytes, so "ab" then "c" and "a" then "bc" give
        // different keys.
        m_cIndexStore.ConnectOrOutput(n);
        if (n > 0) m_cIndexStore.ConnectOrOutput(static_cast<void*>(item.GetBuffer())) == static_cast<unsigned>(n);
        break;
    }
    default:
        MY_ASSERT(false, "data-set item mode must be 0, 1, 2 or 3");
    }
}

void CDataSetStoreBase::CheckSearchIndexCorrect() {
    if (m_bIndexChecked) return;
    CMyArray<int> sorted(m_cDefine.m_cIndexNumbers);
    const int n = sorted.GetSize();
    // Done on a copy. Two entries of 1 shrink to a single one, and the changed size raises the
    // report before the flag is set.
    sorted.SortAndUnique();
    MY_ASSERT(sorted.GetSize() == n, "a search index number was filled twice");
    m_bIndexChecked = 1;
}

void CDataSetStoreBase::LoadDataSet(unsigned id) {
    MY_ASSERT(m_cDataSetIDs.IsUniqueIDUse(id), "data set number not allocated");
    m_cDefine.m_nStoreMode = 2;
    int len = -1;
    m_cDataStore.AddIndexKey(id) > len;
    MY_ASSERT(len >= 0, "data set without a record");
    m_cDefine.m_nItemCount = 0;
    OnReadWriteDataSetItems(m_cDefine);
}

void CDataSetStoreBase::DeleteDataSet(unsigned id) {
    GrowMarks(id);
    MY_ASSERT(m_cDataSetIDs.IsUniqueIDUse(id), "data set number not allocated");
    MY_ASSERT(m_cDeleteMarks[id] == 0, "data set deleted twice");
    m_cDeleteMarks[id] = 1;
}

void CDataSetStoreBase::FindDataSet(int searchIndex, CMyArray<unsigned>& ids) {
    ids.SetArraySize(0);
    m_cDefine.m_nStoreMode = 3;
    m_cDefine.m_nSearchIndex = searchIndex;
    // Cleared so that a callback that sets nothing is reported, instead of the last search's set
    // being used again.
    m_cDefine.m_pFoundGather = nullptr;
    OnReadWriteSearchIndex(m_cDefine);
    CHashGather* found = m_cDefine.m_pFoundGather;
    MY_ASSERT(found != nullptr, "the search callback gave no set for the index");
    unsigned n = 0;
    found->ResetElementIndex();
    while (found->GetNextElement(n)) {
        // A data set has an entry under each index it was stored with. When a search of another
        // index has freed the number, the entry here is left over and is dropped.
        if (!m_cDataSetIDs.IsUniqueIDUse(n)) {
            found->DeleteCurElement();  // a stale entry
        } else if (static_cast<int>(n) >= m_cDeleteMarks.GetSize() || m_cDeleteMarks[n] == 0) {
            ids.Add(n);
        } else {
            // Cleared before the number is freed: a mark left behind would make the next data set
            // with this number look deleted.
            m_cDeleteMarks[n] = 0;
            MY_ASSERT(m_cDataSetIDs.DeleteUniqueID(n) == 1, "a marked data set could not be freed");
            found->DeleteCurElement();
        }
    }
    ids.SortAndUnique();
}

int CDataSetStoreBase::FindDataSet_ExistCount(int searchIndex) {
    CMyArray<unsigned> ids;
    FindDataSet(searchIndex, ids);
    return ids.GetSize();
}

void CDataSetStoreBase::FindAndLoadDataSst(int searchIndex) {
    FindDataSet(searchIndex, m_cSearchResult);
    // None found and two found both report before anything is loaded, so the members still hold
    // the search values.
    MY_ASSERT(m_cSearchResult.GetSize() == 1, "the search must find exactly one data set");
    LoadDataSet(m_cSearchResult[0]);
}

void CDataSetStoreBase::DeleteAllDataSet() {
    m_cDataSetIDs.DeleteAllElement();
    m_cDataStore.DeleteAllData();
    m_cIndexStore.DeleteAllData();
    // Numbers may be given out again after this, so old marks must go with the sets.
    m_cDeleteMarks.SetArraySize(0);
}
