#include "axisplus/motionlib/keypoint_table.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "axisplus/motionlib/motionlib_testhelper.h"

namespace {

CMyArray<double> D(std::initializer_list<double> v) {
    CMyArray<double> a;
    for (double x : v) a.Add(x);
    return a;
}
CMyArray<int> I(std::initializer_list<int> v) {
    CMyArray<int> a;
    for (int x : v) a.Add(x);
    return a;
}

// 3 axes A, B, C and 4 key points: position k + 10 i, flag 100 i + k.
CMutilAxisPosition Full() {
    CMutilAxisPosition t;
    t.AddAxis(u"A");
    t.AddAxis(u"B");
    t.AddAxis(u"C");
    for (int k = 0; k < 4; ++k) {
        CMyArray<double> pos = D({k + 0.0, k + 10.0, k + 20.0});
        t.AddKeyPoint(pos, I({k, 100 + k, 200 + k}));
    }
    return t;
}

enum Outcome { kRefused, kReport, kDone };

}  // namespace

// Each operation on an empty table, on a table with axes and no key points,
// and on the full table: its result, and whether it refuses (0, nothing
// changed) or is a broken precondition (the report).
TEST(KeyPointTable, OperationsRefuseOrReport) {
    struct Row {
        const char* op;
        std::function<int(CMutilAxisPosition&)> call;
        Outcome empty, axesOnly, full;
    };
    double p = 0;
    int f = 0;
    CMyArray<double> pos;
    CMyArray<int> flags;
    const Row rows[] = {
        {"GetKeyPoint(0, 5, ...)", [&](auto& t) { return t.GetKeyPoint(0, 5, p, f); }, kRefused, kRefused, kRefused},
        {"GetKeyPoint(0, 1, ...)", [&](auto& t) { return t.GetKeyPoint(0, 1, p, f); }, kRefused, kRefused, kDone},
        {"GetKeyPoint(9, 1, ...)", [&](auto& t) { return t.GetKeyPoint(9, 1, p, f); }, kRefused, kRefused, kReport},
        {"GetKeyPoint(1, all)", [&](auto& t) { return t.GetKeyPoint(1, pos, flags); }, kRefused, kRefused, kDone},
        {"GetKeyPoint(1, {4})", [&](auto& t) { return t.GetKeyPoint(1, I({4}), pos, flags); }, kRefused, kRefused,
         kReport},
        {"SetKeyPoint(0, 5, ...)", [&](auto& t) { return t.SetKeyPoint(0, 5, 1.0, 0); }, kRefused, kRefused, kReport},
        {"SetKeyPoint(0, all) wrong length", [&](auto& t) { return t.SetKeyPoint(0, D({1}), I({1})); }, kRefused,
         kRefused, kReport},
        {"SetKeyPointPos(3, 2)", [&](auto& t) { return t.SetKeyPointPos(3, 2, 5.0); }, kRefused, kRefused, kDone},
        {"SetKeyPointFlag(4, 0)", [&](auto& t) { return t.SetKeyPointFlag(4, 0, 5); }, kRefused, kRefused, kReport},
        {"InsertKeyPoint(0, ...)",
         [&](auto& t) {
             CMyArray<double> row;
             CMyArray<int> fl;
             row.SetArraySize(t.GetAxisCount());
             row.Fill(0);
             fl.SetArraySize(t.GetAxisCount());
             fl.Fill(0);
             return t.InsertKeyPoint(0, row, fl);
         },
         kReport, kReport, kDone},
        {"RemoveKeyPoint(0, 1)", [&](auto& t) { return t.RemoveKeyPoint(0, 1); }, kReport, kReport, kDone},
        {"RemoveKeyPoint(3, 2)", [&](auto& t) { return t.RemoveKeyPoint(3, 2); }, kReport, kReport, kReport},
        // A count whose end lies past INT_MAX is past the table too.
        {"RemoveKeyPoint(1, INT_MAX)", [&](auto& t) { return t.RemoveKeyPoint(1, INT_MAX); }, kReport, kReport, kReport},
        {"SetKeyPointCount(-1)", [&](auto& t) { return t.SetKeyPointCount(-1); }, kRefused, kRefused, kRefused},
        {"SetKeyPointCount(2)", [&](auto& t) { return t.SetKeyPointCount(2); }, kRefused, kDone, kDone},
        {"AddAxis(\"B\")", [&](auto& t) { return t.AddAxis(u"B"); }, kDone, kRefused, kRefused},
        {"AddAxis(\"b\")", [&](auto& t) { return t.AddAxis(u"b"); }, kDone, kDone, kDone},
        {"RemoveAxis(3)", [&](auto& t) { return t.RemoveAxis(3); }, kReport, kReport, kReport},
        {"GetKeyPointPos(0, 3)", [&](auto& t) { return int(t.GetKeyPointPos(0, 3)); }, kReport, kReport, kReport},
        {"GetAxisName(-1)", [&](auto& t) { return t.GetAxisName(-1).GetLength(); }, kReport, kReport, kReport},
        {"ReOrderKeyPoint({0})", [&](auto& t) { return t.ReOrderKeyPoint(I({0})); }, kReport, kReport, kReport},
        {"AddKeyPoint wrong length",
         [&](auto& t) {
             CMyArray<double> one = D({1});
             return t.AddKeyPoint(one, I({1}));
         },
         kReport, kReport, kReport},
    };
    for (const Row& r : rows) {
        for (int kind = 0; kind < 3; ++kind) {
            CMutilAxisPosition t;
            if (kind >= 1) {
                t.AddAxis(u"A");
                t.AddAxis(u"B");
                t.AddAxis(u"C");
            }
            if (kind == 2) t = Full();
            const CMutilAxisPosition before = t;
            const Outcome want = kind == 0 ? r.empty : kind == 1 ? r.axesOnly : r.full;
            Outcome got = kDone;
            try {
                got = r.call(t) == 0 ? kRefused : kDone;
            } catch (const CMy_Assert_Exception&) {
                got = kReport;
            }
            EXPECT_EQ(got, want) << r.op << " on table kind " << kind;
            if (got == kRefused) {
                EXPECT_TRUE(t == before) << r.op << " changed the table";
            }
        }
    }
}

TEST(KeyPointTable, EditingKeyPoints) {
    CMutilAxisPosition t = Full();
    // Insert before k0, remove k1..k2 of the old ones, reorder.
    t.InsertKeyPoint(0, D({-1, -1, -1}), I({7, 7, 7}));
    EXPECT_EQ(t.GetKeyPointCount(), 5);
    EXPECT_EQ(t.GetKeyPointPos(0, 1), -1);
    EXPECT_EQ(t.GetKeyPointPos(1, 1), 10);
    t.RemoveKeyPoint(2, 2);  // drops old k1, k2
    EXPECT_EQ(t.GetKeyPointPos(t.GetAxisCount() - 1), D({-1, 20, 23}));
    const CMutilAxisPosition before = t;
    t.RemoveKeyPoint(1, 0);
    EXPECT_TRUE(t == before);
    t.ReOrderKeyPoint(I({2, 0, 1}));
    EXPECT_EQ(t.GetKeyPointPos(0), D({3, -1, 0}));
    EXPECT_EQ(t.GetKeyPointFlag(1), I({103, 7, 100}));  // flags move with their positions

    // Columns of selected axes are key-point-major.
    CMyArray<CMyArray<double>> cols;
    t.GetKeyPointPos(I({1, 0}), cols);
    ASSERT_EQ(cols.GetSize(), 3);
    EXPECT_EQ(cols[0], D({13, 3}));
    EXPECT_EQ(cols[2], D({10, 0}));
    CMyArray<CMyArray<int>> all;
    t.GetKeyPointFlag(all);
    ASSERT_EQ(all.GetSize(), 3);
    EXPECT_EQ(all[0], I({3, 103, 203}));
    EXPECT_EQ(all[1], I({7, 7, 7}));

    // A new axis gets the existing key points as 0.0 and 0.
    EXPECT_EQ(t.AddAxis(u"D"), 1);
    EXPECT_EQ(t.GetKeyPointPos(3), D({0, 0, 0}));
    EXPECT_EQ(t.GetKeyPointFlag(3), I({0, 0, 0}));
    // Added key points hold 0.0 and 0; shrinking keeps the first ones.
    t.SetKeyPointCount(5);
    EXPECT_EQ(t.GetKeyPointPos(0, 0), 3);
    EXPECT_EQ(t.GetKeyPointPos(4, 2), 0.0);
    EXPECT_EQ(t.GetKeyPointFlag(4, 1), 0);
    EXPECT_EQ(t.beValid(), 1);
    // Writing through the reference form changes the table.
    t.GetKeyPointPos(2)[0] = 99;
    EXPECT_EQ(t.GetKeyPointPos(0, 2), 99);
    t.RemoveKeyPointOnly();
    EXPECT_EQ(t.GetAxisCount(), 4);
    EXPECT_EQ(t.GetKeyPointCount(), 0);
    t.RemoveAll();
    EXPECT_EQ(t.GetAxisCount(), 0);
}

TEST(SlaveTable, KindsAndTheActiveAxis) {
    CSlaveAxisPosition t;
    EXPECT_EQ(t.AddSlaveAxis(u"S1"), 1);
    EXPECT_EQ(t.AddSlaveAxis(u"S2"), 1);
    EXPECT_EQ(t.AddActiveAxis(u"M"), 1);
    EXPECT_EQ(t.bAxisIsSlave, I({1, 1, 0}));
    EXPECT_EQ(t.GetAxisCountIsSlave(true), 2);
    EXPECT_EQ(t.GetAxisCountIsSlave(false), 1);
    EXPECT_EQ(t.AddActiveAxis(u"N"), 0);  // one active axis only
    EXPECT_EQ(t.AddSlaveAxis(u"M"), 0);   // the name is present
    EXPECT_EQ(t.GetAxisCount(), 3);
    EXPECT_EQ(t.RemoveAxis(2), 1);
    EXPECT_EQ(t.AddActiveAxis(u"N"), 1);
    EXPECT_EQ(t.bAxisIsSlave, I({1, 1, 0}));
    EXPECT_THROW(t.RemoveAxis(3), CMy_Assert_Exception);
    EXPECT_EQ(t.beValid(), 1);
    // Key points go only with their axes; even an empty table refuses.
    EXPECT_THROW(t.RemoveKeyPointOnly(), CMy_Assert_Exception);
    CSlaveAxisPosition empty;
    EXPECT_THROW(empty.RemoveKeyPointOnly(), CMy_Assert_Exception);
    t.RemoveAll();
    EXPECT_EQ(t.GetAxisCount(), 0);
    EXPECT_EQ(t.bAxisIsSlave.GetSize(), 0);
    // The base AddAxis alone leaves the kinds one short: the next count reports it.
    CSlaveAxisPosition broken;
    broken.AddAxis(u"X");
    EXPECT_THROW(broken.GetAxisCount(), CMy_Assert_Exception);
}

TEST(SlaveTable, SortByTheActiveAxis) {
    struct Case {
        std::vector<double> active;
        int ascending;
        std::vector<int> order;
    } cases[] = {
        {{2, 3, 2}, 1, {0, 2, 1}}, {{2, 3, 2}, 0, {1, 2, 0}}, {{3, 1, 2}, 1, {1, 2, 0}},
        {{3, 1, 2}, 0, {0, 2, 1}}, {{5, 5, 1}, 1, {2, 0, 1}}, {{5, 5, 1}, 0, {1, 0, 2}},
    };
    for (const Case& c : cases) {
        CSlaveAxisPosition t;
        t.AddSlaveAxis(u"S");
        t.AddActiveAxis(u"M");
        for (size_t k = 0; k < c.active.size(); ++k) {
            CMyArray<double> pos = D({10.0 * k, c.active[k]});
            t.AddKeyPoint(pos, I({int(k), int(k) + 50}));
        }
        CMyArray<int> order;
        EXPECT_EQ(t.SortAxisPosition(c.ascending, 77, order), 1);
        ASSERT_EQ(order.GetSize(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(order[i], c.order[i]);
            EXPECT_EQ(t.GetKeyPointPos(i, 0), 10.0 * c.order[i]);  // slave positions move along
            EXPECT_EQ(t.GetKeyPointPos(i, 1), c.active[c.order[i]]);
            EXPECT_EQ(t.GetKeyPointFlag(i, 1), c.order[i] + 50);
        }
    }
    CSlaveAxisPosition slavesOnly;
    slavesOnly.AddSlaveAxis(u"S");
    CMyArray<int> order;
    EXPECT_THROW(slavesOnly.SortAxisPosition(1, 0, order), CMy_Assert_Exception);
    CSlaveAxisPosition none;
    EXPECT_THROW(none.SortAxisPosition(1, 0, order), CMy_Assert_Exception);
    CSlaveAxisPosition noPoints;
    noPoints.AddActiveAxis(u"M");
    EXPECT_EQ(noPoints.SortAxisPosition(1, 0, order), 1);
    EXPECT_EQ(order.GetSize(), 0);
}

TEST(KeyPointTable, StoredFormAndRoundTrip) {
    CSlaveAxisPosition t;
    t.AddSlaveAxis(u"S");
    t.AddActiveAxis(u"M");
    CMyArray<double> p0 = D({1.5, 2.5}), p1 = D({3.5, 4.5});
    t.AddKeyPoint(p0, I({1, 2}));
    t.AddKeyPoint(p1, I({3, 4}));
    const auto keys = mltest::Keys(mltest::Entries(t), "class CSlaveAxisPosition");
    ASSERT_GE(keys.size(), 4u);
    EXPECT_EQ(keys[0], "bAxisIsSlave[0]");
    EXPECT_EQ(keys[2], "nAxisName[0]");
    EXPECT_EQ(keys[4], "fAxisKeyPos[0][0]");
    EXPECT_EQ(keys.back(), "nAxisKeyPointFlag[1][1]");
    CSlaveAxisPosition u;
    mltest::Copy(t, u);
    EXPECT_TRUE(u == t);

    // Axes without key points keep their axes.
    CMutilAxisPosition bare;
    bare.AddAxis(u"A");
    bare.AddAxis(u"B");
    CMutilAxisPosition bareBack;
    mltest::Copy(bare, bareBack);
    EXPECT_EQ(bareBack.GetAxisCount(), 2);
    EXPECT_EQ(bareBack.GetKeyPointCount(), 0);
}

namespace {
// Tables of files: one without flags, one whose arrays disagree. As a
// slave table (slave true) it stores the kinds list too.
class StoredTable : public CAutoSaveClassData {
public:
    void OptSaveAndLoadDataStore(AutoSaveDataStruct& sd, CHashOpt& store, int nMode, const char* pPrefix) override {
        const char* cls = slave ? "class CSlaveAxisPosition" : "class CMutilAxisPosition";
        if (slave) ProcessMember(sd, store, nMode, kinds, "bAxisIsSlave", cls, pPrefix);
        ProcessMember(sd, store, nMode, names, "nAxisName", cls, pPrefix);
        for (int i = 0; i < pos.GetSize(); ++i)
            ProcessMember(sd, store, nMode, pos[i], ("fAxisKeyPos[" + std::to_string(i) + "]").c_str(), cls, pPrefix);
        for (int i = 0; i < flags.GetSize(); ++i)
            ProcessMember(sd, store, nMode, flags[i], ("nAxisKeyPointFlag[" + std::to_string(i) + "]").c_str(), cls,
                          pPrefix);
    }
    bool slave = false;
    CMyArray<int> kinds;
    CMyArray<CString> names;
    CMyArray<CMyArray<double>> pos;
    CMyArray<CMyArray<int>> flags;
};
}  // namespace
ZR_DECLARE_CLASS_TEXT("class StoredTable", StoredTable)

TEST(KeyPointTable, TablesOfFiles) {
    StoredTable noFlags;
    noFlags.names.Add(CString(u"A"));
    noFlags.names.Add(CString(u"B"));
    noFlags.pos.Add(D({1, 2, 3}));
    noFlags.pos.Add(D({4, 5, 6}));
    CBuffer blob;
    noFlags.SaveAllClassParameterToHashOpt(blob);
    CMutilAxisPosition t;
    t.LoadMismatchData(0);
    t.LoadAllClassParameterFromHashOpt(blob);
    EXPECT_EQ(t.GetKeyPointCount(), 3);
    EXPECT_EQ(t.GetKeyPointFlag(1), I({0, 0, 0}));

    // Positions that disagree: the table loads empty, and later use is safe.
    StoredTable skewed;
    skewed.names = noFlags.names;
    skewed.pos.Add(D({1, 2, 3}));
    skewed.pos.Add(D({4}));
    skewed.SaveAllClassParameterToHashOpt(blob);
    CMutilAxisPosition e;
    e.LoadMismatchData(0);
    e.LoadAllClassParameterFromHashOpt(blob);
    EXPECT_EQ(e.GetAxisCount(), 0);
    EXPECT_EQ(e.GetKeyPointCount(), 0);
    // Flags longer than the positions.
    StoredTable longFlags = noFlags;
    longFlags.flags.Add(I({1, 2, 3, 4}));
    longFlags.flags.Add(I({1, 2, 3}));
    longFlags.SaveAllClassParameterToHashOpt(blob);
    CMutilAxisPosition g;
    g.LoadMismatchData(0);
    g.LoadAllClassParameterFromHashOpt(blob);
    EXPECT_EQ(g.GetAxisCount(), 0);
}

TEST(SlaveTable, KindsThatDoNotNumberTheAxesLoadEmpty) {
    // Names and positions agree; only the kinds list may be of another count.
    auto loaded = [](const CMyArray<int>& kinds) {
        StoredTable file;
        file.slave = true;
        file.kinds = kinds;
        file.names.Add(CString(u"S"));
        file.names.Add(CString(u"M"));
        file.pos.Add(D({1, 2}));
        file.pos.Add(D({3, 4}));
        CBuffer blob;
        file.SaveAllClassParameterToHashOpt(blob);
        CSlaveAxisPosition t;
        t.LoadMismatchData(0);
        t.LoadAllClassParameterFromHashOpt(blob);
        return t;
    };
    for (const CMyArray<int>& kinds : {I({1}), I({1, 0, 1}), I({})}) {
        const CSlaveAxisPosition t = loaded(kinds);
        EXPECT_EQ(t.GetAxisCount(), 0) << kinds.GetSize();
        EXPECT_EQ(t.bAxisIsSlave.GetSize(), 0) << kinds.GetSize();
        EXPECT_EQ(t.beValid(), 1) << kinds.GetSize();
    }
    // One kind per axis: the table loads whole.
    const CSlaveAxisPosition t = loaded(I({1, 0}));
    EXPECT_EQ(t.GetAxisCount(), 2);
    EXPECT_EQ(t.GetKeyPointCount(), 2);
    EXPECT_EQ(t.GetAxisCountIsSlave(true), 1);
}
