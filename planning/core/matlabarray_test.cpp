/*
 * Checks the growing record list and the shared matrix holder through their public members. The
 * list tests mostly append nodes whose fields derive from one tag, so a lost or misplaced record
 * shows up as a wrong value. Calls that must fail go through PlanningFailureText, which itself
 * fails the test when nothing is raised and returns the error text for closer checks.
 */
#include "planning/core/matlabarray.h"

#include <gtest/gtest.h>

#include "planning/core/failuretext_testhelper.h"
#include "planning/core/refdata.h"

namespace {

// Tag 4 gives CurX 4, 5, 6, CurY -4, -5, Cury 4.1 and PreGradientE 40; the scalars differ in their
// decimals, so two exchanged fields are noticed.
void AddNode(CSearchNodeArray& a, double tag) {
    const double x[3] = {tag, tag + 1, tag + 2};
    const double y[2] = {-tag, -tag - 1};
    const double e[1] = {tag * 10};
    a.AddData(x, 3, y, 2, tag + 0.1, tag + 0.2, tag + 0.3, tag + 0.4, tag + 0.5, tag + 0.6, tag + 0.7, e, 1);
}

bool IsEmptyRecord(const SearchNodeRecord& r) { return r.SameAs(SearchNodeRecord()); }

}  // namespace

TEST(MatlabArray, GrowsThreefoldAndKeepsStoredRecords) {
    CSearchNodeArray a;
    EXPECT_EQ(a.Capacity(), 0);
    // The capacity after each append: 0 -> 2 -> 8 -> 26 -> 80.
    const struct { int appends, capacity; } steps[] = {{1, 2}, {2, 2}, {3, 8}, {8, 8}, {9, 26}, {26, 26}, {27, 80}};
    // Runs on across the steps, so appends is a running total: step {9, 26} adds just the ninth
    // record to a full list of 8, which grows to 3 * 8 + 2.
    int done = 0;
    for (const auto& s : steps) {
        while (done < s.appends) AddNode(a, ++done);
        EXPECT_EQ(a.Capacity(), s.capacity) << s.appends;
        EXPECT_EQ(a.Count(), static_cast<uint32_t>(s.appends));
    }
    // Every record kept its place and contents across four growths.
    for (int i = 1; i <= 27; ++i) {
        const SearchNodeRecord& r = a.GetAt(i);
        ASSERT_EQ(r.CurX.Rows(), 3);
        EXPECT_EQ(r.CurX[2], i + 2);
        EXPECT_EQ(r.CurY.Rows(), 2);
        EXPECT_EQ(r.Cury[0], i + 0.1);
        EXPECT_EQ(r.GlobalCounter[0], i + 0.4);
        ASSERT_EQ(r.M.Rows(), 2);
        EXPECT_EQ(r.M.Cols(), 1);
        EXPECT_EQ(r.M[1], i + 0.6);
        EXPECT_EQ(r.CurMIndex[0], i + 0.7);
        EXPECT_TRUE(r.PreGradientE.SameAs(CEmxReal(1, 1, {i * 10.0})));
    }
    // The record after a growth sits in the first new element; the rest are empty.
    EXPECT_FALSE(IsEmptyRecord(a.Element(27)));
    // Element reaches the unused storage, which GetAt refuses beyond DataCount.
    for (int i = 28; i <= 80; ++i) EXPECT_TRUE(IsEmptyRecord(a.Element(i))) << i;
    PlanningFailureText([&] { a.GetAt(28); });
    PlanningFailureText([&] { a.GetAt(0); });
}

TEST(MatlabArray, FieldFormAndRecordFormStoreIdenticalRecords) {
    CSearchNodeArray a, b;
    AddNode(a, 4);
    // Takes the record overload of the base class, which the using declaration in CSearchNodeArray
    // keeps visible beside the field form.
    b.AddData(a.GetAt(1));
    EXPECT_TRUE(a.GetAt(1).SameAs(b.GetAt(1)));
    // The copy is deep: changing the source leaves the stored record.
    a.GetAt(1).CurX[0] = 99;
    EXPECT_EQ(b.GetAt(1).CurX[0], 4);
    // Empty columns are stored as 0 x 1.
    CSearchNodeArray c;
    c.AddData(nullptr, 0, nullptr, 0, 1, 2, 3, 4, 5, 6, 7, nullptr, 0);
    EXPECT_EQ(c.GetAt(1).CurX.Rows(), 0);
    EXPECT_EQ(c.GetAt(1).CurX.Cols(), 1);
}

TEST(MatlabArray, FullCountFailsWithIntegerOverflowAndStoresNothing) {
    CSearchNodeArray a;
    AddNode(a, 1);
    // Forces the count instead of appending that many. The storage still has 2 elements, so an
    // append that grew before checking the count would show as capacity 8 below.
    a.DataCount = 4294967295u;
    const std::string text = PlanningFailureText([&] { AddNode(a, 2); });
    EXPECT_TRUE(StartsWith(text, "Integer overflow detected.\nEarly termination due to integer overflow.")) << text;
    EXPECT_EQ(a.DataCount, 4294967295u);
    EXPECT_EQ(a.Capacity(), 2);
    EXPECT_TRUE(IsEmptyRecord(a.Element(2)));
}

TEST(RefData, HoldersShareOneMatrix) {
    CRefData a;
    // The copy shares a's matrix, so each change below is made through one holder and read through
    // the other.
    CRefData b = a;
    const CEmxReal m23(2, 3, {1, 2, 3, 4, 5, 6});
    b.SetMatrixData(m23);
    EXPECT_TRUE(a.data().SameAs(m23));
    // Same size: in place, the storage stays.
    const double* before = a.data().Data();
    const CEmxReal n23(2, 3, {6, 5, 4, 3, 2, 1});
    a.SetMatrixData(n23);
    EXPECT_EQ(b.data().Data(), before);
    EXPECT_TRUE(b.data().SameAs(n23));
    // Another size resizes.
    const CEmxReal m32(3, 2, {7, 8, 9, 10, 11, 12});
    a.SetMatrixData(m32);
    EXPECT_TRUE(b.data().SameAs(m32));
    // An empty matrix empties it.
    a.SetMatrixData(CEmxReal());
    EXPECT_TRUE(b.data().IsEmpty());

    CRefData row(true);
    row.SetMatrixData(CEmxReal(1, 3, {1, 2, 3}));
    row.SetMatrixData(CEmxReal(1, 5, {1, 2, 3, 4, 5}));
    EXPECT_TRUE(row.data().SameAs(CEmxReal(1, 5, {1, 2, 3, 4, 5})));
    row.SetMatrixData(CEmxReal(5, 1, {5, 4, 3, 2, 1}));  // the row form keeps 1 x n
    EXPECT_TRUE(row.data().SameAs(CEmxReal(1, 5, {5, 4, 3, 2, 1})));
}
