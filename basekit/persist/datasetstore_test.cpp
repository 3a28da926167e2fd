/*
 * Runs the data-set store through a small derived class with a text and a byte buffer, where index
 * 1 searches by the text and index 2 by the bytes. Store and Find put values into the members
 * first, because the store takes both records and search values from there. One test follows
 * numbers through storing, deleting, freeing and reuse; the other breaks preconditions and expects
 * the assertion exception.
 */
#include "basekit/persist/datasetstore.h"

#include <gtest/gtest.h>

#include <vector>

#include "basekit/hooks/vcdumpmessage.h"

namespace {

struct Parts : CDataSetStoreBase {
    CString name;
    CBuffer data;
    std::vector<unsigned> preStore;
    bool fillIndexTwice = false;
    void OnPreStoreDataSet(unsigned id) override { preStore.push_back(id); }
    void OnReadWriteDataSetItems(DataBoundItemElementDefine_Struct& d) override {
        ReadWriteDataItem(name, d);
        ReadWriteDataItem(data, d);
    }
    void OnReadWriteSearchIndex(DataBoundItemElementDefine_Struct& d) override {
        for (int index : {1, 2}) {
            // A store fills both indexes; a search runs the asked one alone. Index 5 matches
            // neither, so m_pFoundGather stays null and FindDataSet reports.
            if (d.m_nStoreMode == 3 && d.m_nSearchIndex != index) continue;
            CHashOpt& s = GetIndexStore();
            // The index number opens the key, which keeps the values of index 1 apart from those
            // of index 2.
            s.AddIndexKey(index);
            if (index == 1) ReadWriteDataItem(name, d);
            else ReadWriteDataItem(data, d);
            CHashGather* g = nullptr;
            s >= g;
            if (d.m_nStoreMode == 1) {
                d.m_cIndexNumbers.Add(fillIndexTwice ? 1 : index);
                g->AddNewElementToGather(d.m_nDataSetID);
            } else {
                d.m_pFoundGather = g;
            }
        }
    }
    unsigned Store(const char16_t* n, const char* bytes, unsigned id = 0xFFFFFFFFu) {
        name = n;
        data.SetBuffer(bytes, std::strlen(bytes));
        return StoreDataSet(id);
    }
    std::vector<unsigned> Find(int index, const char16_t* n, const char* bytes = "") {
        name = n;
        data.SetBuffer(bytes, std::strlen(bytes));
        CMyArray<unsigned> ids;
        FindDataSet(index, ids);
        return std::vector<unsigned>(ids.GetData(), ids.GetData() + ids.GetSize());
    }
};

TEST(DataSetStore, Lifecycle) {
    Parts p;
    EXPECT_EQ(p.Store(u"bolt", "b1"), 0u);
    EXPECT_EQ(p.Store(u"nut", "n1"), 1u);
    EXPECT_EQ(p.Store(u"bolt", "b2"), 2u);
    EXPECT_EQ(p.preStore, (std::vector<unsigned>{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}));
    EXPECT_EQ(p.Find(1, u"bolt"), (std::vector<unsigned>{0, 2}));
    EXPECT_EQ(p.Find(2, u"", "n1"), (std::vector<unsigned>{1}));
    p.name = u"bolt";
    EXPECT_EQ(p.FindDataSet_ExistCount(1), 2);
    p.name = u"never stored";
    EXPECT_EQ(p.FindDataSet_ExistCount(1), 0);

    // Deleted: still loadable until a search frees the number, never found.
    p.DeleteDataSet(0);
    EXPECT_THROW(p.DeleteDataSet(0), CMy_Assert_Exception);
    p.LoadDataSet(0);
    EXPECT_EQ(p.name == u"bolt", true);
    EXPECT_EQ(p.Find(1, u"bolt"), (std::vector<unsigned>{2}));
    EXPECT_THROW(p.LoadDataSet(0), CMy_Assert_Exception);  // freed by the search
    EXPECT_EQ(p.Store(u"washer", "w"), 0u);                 // the freed number is reused
    // Passes only if the search that freed 0 cleared its mark too; otherwise the new set would be
    // taken for deleted.
    EXPECT_EQ(p.Find(1, u"washer"), (std::vector<unsigned>{0}));
    EXPECT_EQ(p.Find(1, u"bolt"), (std::vector<unsigned>{2}));

    // Re-storing under an old number: new values found, the old value still finds it.
    EXPECT_EQ(p.Store(u"screw", "s", 1), 1u);
    EXPECT_EQ(p.preStore.back(), 1u);
    EXPECT_EQ(p.Find(1, u"screw"), (std::vector<unsigned>{1}));
    EXPECT_EQ(p.Find(2, u"", "n1"), (std::vector<unsigned>{1}));
    p.name = u"screw";
    p.FindAndLoadDataSst(1);
    // The last Find left the two bytes of "n1" here; a size of 1 shows that "s" was loaded over
    // them.
    EXPECT_EQ(p.data.GetLogicalBufferSize(), 1);

    // An embedded zero is cut on load.
    p.name = CString(std::u16string(u"ab\0cd", 5));
    const unsigned id = p.StoreDataSet(0xFFFFFFFFu);
    // Emptied so that the comparison below sees what the load wrote and not the text assigned
    // before the store.
    p.name = u"";
    p.LoadDataSet(id);
    EXPECT_EQ(p.name == u"ab", true);

    p.DeleteAllDataSet();
    EXPECT_EQ(p.Find(1, u"bolt").size(), 0u);
    EXPECT_EQ(p.Store(u"new", "x"), 0u);
}

TEST(DataSetStore, BrokenPreconditionsReport) {
    Parts p;
    p.Store(u"a", "1");
    p.Store(u"a", "2");
    EXPECT_THROW(p.LoadDataSet(7), CMy_Assert_Exception);
    // DeleteDataSet first grows the marks to 10 entries for number 9, then reports because 9 was
    // never allocated.
    EXPECT_THROW(p.DeleteDataSet(9), CMy_Assert_Exception);
    p.name = u"a";
    EXPECT_THROW(p.FindAndLoadDataSst(1), CMy_Assert_Exception);  // two found
    EXPECT_THROW(p.FindDataSet_ExistCount(5), CMy_Assert_Exception);  // no set for index 5
    Parts twice;
    twice.fillIndexTwice = true;
    EXPECT_THROW(twice.Store(u"x", "y"), CMy_Assert_Exception);
    struct BadMode : Parts {
        void OnReadWriteDataSetItems(DataBoundItemElementDefine_Struct& d) override {
            // StoreDataSet sets the mode to 0 just before this callback, so the wrong mode has to
            // be put in here, where ReadWriteDataItem meets it.
            d.m_nStoreMode = 9;
            ReadWriteDataItem(name, d);
        }
    } bad;
    EXPECT_THROW(bad.Store(u"x", "y"), CMy_Assert_Exception);
    // A set stored with fewer items than its class now reads (a later
    // version added one): the load reports instead of reading past the record.
    struct Grown : Parts {
        bool withData = false;
        void OnReadWriteDataSetItems(DataBoundItemElementDefine_Struct& d) override {
            ReadWriteDataItem(name, d);
            if (withData) ReadWriteDataItem(data, d);
        }
    } grown;
    const unsigned id = grown.Store(u"short", "x");
    // The record holds one item, "short" with its zero in 12 bytes. From here on the class also
    // asks for a second item, which was never written.
    grown.withData = true;
    EXPECT_THROW(grown.LoadDataSet(id), CMy_Assert_Exception);
}

}  // namespace
