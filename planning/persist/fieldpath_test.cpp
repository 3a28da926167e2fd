/*
 * Pins the 32-bit keys that field paths hash to, and the save and load calls built on them. Key1
 * hashes a single node, passing a null work block because the key code does not use it. The last
 * test sends a three-level path through one local store, and its steps depend on what the earlier
 * ones left there.
 */
#include "planning/persist/fieldpath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "planning/core/emxowned.h"
#include "planning/core/failuretext_testhelper.h"
#include "planning/persist/hashdata.h"

namespace {

uint32_t Key1(const char* name, double index) {
    const FieldPathNode n{name, index};
    return GenHashKeyFromFieldPath(nullptr, &n, 1);
}

}  // namespace

TEST(FieldPath, KeysOfTheWorkedExamples) {
    EXPECT_EQ(Key1("abc", 1), 0x0FAF6C1Fu);
    const FieldPathNode two[] = {{"abc", 1}, {"x", 2}};
    EXPECT_EQ(GenHashKeyFromFieldPath(nullptr, two, 2), 0x9D65A4A6u);
    const FieldPathNode swapped[] = {{"x", 2}, {"abc", 1}};
    EXPECT_NE(GenHashKeyFromFieldPath(nullptr, swapped, 2), 0x9D65A4A6u);
    EXPECT_NE(Key1("abc", 2), Key1("abc", 1));
    // A 44-character name is hashed whole: its last character matters.
    const std::string a(44, 'a');
    std::string b = a;
    b[43] = 'b';
    EXPECT_NE(Key1(a.c_str(), 1), Key1(b.c_str(), 1));
}

TEST(FieldPath, IndexesRoundHalfAwayFromZero) {
    struct Case {
        double index;
        double as;
    };
    // 2.5 + 0.5 truncates to 3, while 0.49 and -0.3 lie strictly between -0.5 and 0.5 and give
    // index 0.
    for (Case c : {Case{2.4, 2}, Case{2.5, 3}, Case{3.5, 4}, Case{0.49, 0}, Case{-0.3, 0}, Case{4294967295.0, 4294967295.0}})
        EXPECT_EQ(Key1("n", c.index), Key1("n", c.as)) << c.index;
    for (double bad : {-0.5, 4294967296.0, std::nan("")}) {
        EXPECT_NE(PlanningFailureText([&] { Key1("n", bad); }).find("Integer overflow detected."), std::string::npos);
    }
}

TEST(FieldPath, LeavesLoadWhatWasSaved) {
    CHashData store;
    const FieldPathNode path[] = {{"SourceStructData", 1}, {"iInputAxis2ScaleRemapData", 2}, {"p", 1}};
    CEmxReal out(1, 1, {5});
    EXPECT_EQ(LoadDataFromHash_FieldPath(nullptr, path, 3, store, out.Get()), 1.0);
    // An empty array still makes a record, so the next load reports found and brings back the 1 x
    // 0 shape.
    SaveDataToHash_FieldPath(nullptr, CEmxReal(1, 0).Get(), path, 3, store);
    EXPECT_EQ(LoadDataFromHash_FieldPath(nullptr, path, 3, store, out.Get()), 0.0);
    EXPECT_EQ(out.Rows(), 1);
    EXPECT_EQ(out.Cols(), 0);
    // Saving again under the same key replaces the leaf, so the store still holds one record.
    SaveDataToHash_FieldPath(nullptr, CEmxReal(3, 2, {1, 2, 3, 4, 5, 6}).Get(), path, 3, store);
    EXPECT_EQ(LoadDataFromHash_FieldPath(nullptr, path, 3, store, out.Get()), 0.0);
    EXPECT_TRUE(out.SameAs(CEmxReal(3, 2, {1, 2, 3, 4, 5, 6})));
    // A bad index stores nothing.
    const FieldPathNode bad[] = {{"SourceStructData", 1}, {"q", 4294967296.0}};
    // The key is computed before the store is called, so the failing second node leaves the record
    // count at 1.
    PlanningFailureText([&] { SaveDataToHash_FieldPath(nullptr, out.Get(), bad, 2, store); });
    EXPECT_EQ(store.GetRecordCount(), 1);
}
