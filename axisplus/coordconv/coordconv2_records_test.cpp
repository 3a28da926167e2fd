// The convertor-form chain's records: copies, target comparisons and both
// persistence forms.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "axisplus/coordconv/coordconv2_testhelper.h"
#include "basekit/serialize/serialize_json.h"
#include "basekit/system/myfileedit.h"

using namespace coordconv2_test;

namespace {

CMyMatx Matx2x3() {
    CMyMatx m;
    m.CreateMatrix(2, 3);
    for (int i = 0; i < 6; ++i) m.GetData()[i] = 0.5 * i - 1;
    return m;
}

// A loaded chain with every persisted member set.
Conv2 FullFixture() {
    CMyArray<V3> offsets;
    offsets.Add(V3(0, 0, 5));
    Conv2 c = Loaded(TrRotRotChain(), offsets);
    c.gcRotatePointOffset.Add(V3(0.25, -1, 3));
    c.gcTargetPointOffset.Add(V3(1, 2, 3));
    c.m_cMatx_ModifyTarget_OpticCenter = Matx2x3();
    c.m_cResult_ModifyTarget_OpticCenter.cTargetPoint = P3(1, 2, 3);
    c.m_cResult_ModifyTarget_OpticCenter.cModifyOrgTargetVector = V3(0, 0.6, 0.8);
    c.m_cResult_ModifyTarget_OpticCenter.fMaxAbsError = 0.125;
    c.m_cResult_ModifyTarget_OpticCenter.gfViewDistanceError = A({0.5, -0.25});
    return c;
}

void ExpectSamePersisted(const Conv2& a, const Conv2& b) {
    EXPECT_EQ(Bytes(a.ConvBuffer), Bytes(b.ConvBuffer));
    EXPECT_EQ(a.bRotateAxis, b.bRotateAxis);
    EXPECT_EQ(a.OrgTarget.BeSame(b.OrgTarget), 1);
    EXPECT_EQ(a.gcRotatePointOffset, b.gcRotatePointOffset);
    EXPECT_EQ(a.gcTargetPointOffset, b.gcTargetPointOffset);
    EXPECT_EQ(a.m_cMatx_ModifyTarget_OpticCenter == b.m_cMatx_ModifyTarget_OpticCenter, 1);
    const auto& ra = a.m_cResult_ModifyTarget_OpticCenter;
    const auto& rb = b.m_cResult_ModifyTarget_OpticCenter;
    EXPECT_EQ(ra.cTargetPoint, rb.cTargetPoint);
    EXPECT_EQ(ra.cModifyOrgTargetPoint, rb.cModifyOrgTargetPoint);
    EXPECT_EQ(ra.cModifyOrgTargetVector, rb.cModifyOrgTargetVector);
    EXPECT_EQ(ra.fMaxAbsError, rb.fMaxAbsError);
    EXPECT_EQ(ra.gfViewDistanceError, rb.gfViewDistanceError);
}

// The table's rows as (key, value) text pairs.
std::string TableText(Conv2& c) {
    CMyArray<char> bytes;
    EXPECT_EQ(c.SaveTableBin(bytes), 1);
    return std::string(bytes.GetData(), bytes.GetData() + bytes.GetSize());
}

}  // namespace

TEST(CoordConv2Records, AssignmentKeepsSlotAndOffsetsCopyTakesThem) {
    Conv2 src = FullFixture();
    src.m_iConversionSlot = 5;
    src.m_nStationID = 7;

    Conv2 dst;
    dst.m_iConversionSlot = 3;
    dst.gcRotatePointOffset.Add(V3(9, 9, 9));
    dst.gcTargetPointOffset.Add(V3(8, 8, 8));
    dst.gcTargetPointOffset.Add(V3(7, 7, 7));
    dst = src;
    EXPECT_EQ(dst.m_iConversionSlot, 3);
    EXPECT_EQ(dst.gcRotatePointOffset.GetSize(), 1);
    EXPECT_EQ(dst.gcRotatePointOffset[0], V3(9, 9, 9));
    EXPECT_EQ(dst.gcTargetPointOffset.GetSize(), 2);
    EXPECT_EQ(dst.m_nStationID, 7);
    EXPECT_EQ(Bytes(dst.ConvBuffer), Bytes(src.ConvBuffer));
    EXPECT_EQ(dst.bRotateAxis, src.bRotateAxis);
    EXPECT_EQ(dst.OrgTarget.BeSame(src.OrgTarget), 1);
    EXPECT_EQ(dst.m_cMatx_ModifyTarget_OpticCenter == src.m_cMatx_ModifyTarget_OpticCenter, 1);
    EXPECT_EQ(dst.m_cResult_ModifyTarget_OpticCenter.fMaxAbsError, 0.125);

    const Conv2 copy(src);
    EXPECT_EQ(copy.m_iConversionSlot, 5);
    EXPECT_EQ(copy.m_nStationID, 7);
    ExpectSamePersisted(copy, src);

    // CopyChain takes the chain only.
    Conv2 chainOnly;
    chainOnly.CopyChain(src);
    EXPECT_EQ(chainOnly.m_nStationID, 7);
    EXPECT_EQ(chainOnly.bRotateAxis, src.bRotateAxis);
    EXPECT_EQ(chainOnly.m_cMatx_ModifyTarget_OpticCenter.GetRowCount(), 0);
    EXPECT_EQ(chainOnly.gcTargetPointOffset.GetSize(), 0);
}

TEST(CoordConv2Records, TargetSizesMasksAndComparisons) {
    const Target t = MakeTarget({V3(0, 0, 1)}, {P3(1, 2, 3), P3(4, 5, 6)});
    EXPECT_EQ(t.Get_Data_Count(), 9);
    EXPECT_EQ(t.Get_PointMask(), I({0, 0, 0, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(Target().Get_Data_Count(), 0);
    EXPECT_EQ(Target().Get_PointMask().GetSize(), 0);

    struct Case {
        const char* what;
        Target a, b;
        int same, sameSize;
    } cases[] = {
        {"relative test above 1", MakeTarget({}, {P3(1000, 0, 0)}), MakeTarget({}, {P3(1000.0005, 0, 0)}), 1, 1},
        {"absolute test within 1", MakeTarget({}, {P3(0.5, 0, 0)}), MakeTarget({}, {P3(0.500002, 0, 0)}), 0, 1},
        {"coordinates ignored by size", MakeTarget({}, {P3(0, 0, 0)}), MakeTarget({}, {P3(5, 5, 5)}), 0, 1},
        {"vector count differs", MakeTarget({V3(0, 0, 1)}, {P3(1, 1, 1)}), MakeTarget({}, {P3(1, 1, 1)}), 0, 0},
        {"vector differs", MakeTarget({V3(0, 0, 1)}, {}), MakeTarget({V3(0, 1, 0)}, {}), 0, 1},
        {"point count differs", MakeTarget({}, {P3(1, 1, 1)}), MakeTarget({}, {}), 0, 0},
        {"equal", MakeTarget({V3(0, 0.6, 0.8)}, {P3(3, -4, 5)}), MakeTarget({V3(0, 0.6, 0.8)}, {P3(3, -4, 5)}), 1,
         1},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(k.a.BeSame(k.b), k.same) << k.what;
        EXPECT_EQ(k.a.BeSameSize(k.b), k.sameSize) << k.what;
    }
}

TEST(CoordConv2Records, CalibrationResultDefaults) {
    const Conv2::tCalTargetPoint_Export r;
    EXPECT_EQ(r.cTargetPoint, P3(0, 0, 0));
    EXPECT_EQ(r.cModifyOrgTargetPoint, P3(0, 0, 0));
    EXPECT_TRUE(std::isnan(r.fMaxAbsError));
    EXPECT_TRUE(std::isnan(r.cModifyOrgTargetVector[0]));
    const Conv2 c;
    EXPECT_EQ(c.m_iConversionSlot, 0);
    EXPECT_EQ(c.m_nStationID, 0);
    EXPECT_EQ(c.Get_Axis_Count(), 0);
    EXPECT_EQ(c.ConvBuffer.GetLogicalBufferSize(), 0);
}

TEST(CoordConv2Records, TableFormRoundTripsAndCarriesTheMatrixFlat) {
    Conv2 src = FullFixture();
    const std::string text = TableText(src);
    for (const char* key : {"m_cMatx_ModifyTarget_OpticCenterRow,2", "m_cMatx_ModifyTarget_OpticCenterCol,3",
                            "m_cMatx_ModifyTarget_OpticCenter[],6", "m_cMatx_ModifyTarget_OpticCenter[5],1.5",
                            "gcTargetPointOffset[0].z,3", "OrgTarget."})
        EXPECT_NE(text.find(key), std::string::npos) << key;
    EXPECT_LT(text.find("m_cMatx_ModifyTarget_OpticCenter[]"), text.find("m_cResult_ModifyTarget_OpticCenter"));

    CMyArray<char> bytes;
    ASSERT_EQ(src.SaveTableBin(bytes), 1);
    Conv2 back;
    ASSERT_EQ(back.LoadTableBin(bytes, 1), 1);
    ExpectSamePersisted(back, src);
    EXPECT_EQ(back.m_cMatx_ModifyTarget_OpticCenter.GetRowCount(), 2);
    EXPECT_EQ(back.m_cMatx_ModifyTarget_OpticCenter.GetColCount(), 3);

    // A default object comes back without axes and with an empty matrix,
    // also over a loaded one.
    Conv2 empty;
    ASSERT_EQ(empty.SaveTableBin(bytes), 1);
    ASSERT_EQ(back.LoadTableBin(bytes, 1), 1);
    EXPECT_EQ(back.Get_Axis_Count(), 0);
    EXPECT_EQ(back.ConvBuffer.GetLogicalBufferSize(), 0);
    EXPECT_EQ(back.m_cMatx_ModifyTarget_OpticCenter.GetRowCount(), 0);
    EXPECT_EQ(back.m_cMatx_ModifyTarget_OpticCenter.GetColCount(), 0);
    EXPECT_EQ(back.m_cMatx_ModifyTarget_OpticCenter.GetData(), nullptr);
}

// A table from a file whose matrix list is one value short: the load fails
// and the matrix keeps what it held, without a report.
TEST(CoordConv2Records, TableWithTooFewMatrixValuesIsRefused) {
    Conv2 src;
    src.m_cMatx_ModifyTarget_OpticCenter = Matx2x3();
    src.m_cMatx_ModifyTarget_OpticCenter(1, 2) = 4.0;
    // Save a 2 x 3 matrix, then drop the last value from the table's rows.
    CMyArray<char> bytes;
    ASSERT_EQ(src.SaveTableBin(bytes), 1);
    std::string text(bytes.GetData(), bytes.GetData() + bytes.GetSize());
    const std::string countRow = "m_cMatx_ModifyTarget_OpticCenter[],6";
    ASSERT_NE(text.find(countRow), std::string::npos);
    text.replace(text.find(countRow), countRow.size(), "m_cMatx_ModifyTarget_OpticCenter[],5");
    const size_t last = text.find("m_cMatx_ModifyTarget_OpticCenter[5]");
    ASSERT_NE(last, std::string::npos);
    text.erase(last, text.find('\n', last) + 1 - last);
    CMyArray<char> edited;
    for (char ch : text) edited.Add(ch);

    Conv2 dst;
    dst.m_cMatx_ModifyTarget_OpticCenter.CreateMatrix(1, 1);
    dst.m_cMatx_ModifyTarget_OpticCenter(0, 0) = 42.0;
    EXPECT_EQ(dst.LoadTableBin(edited, 0), 0);
    EXPECT_EQ(dst.m_cMatx_ModifyTarget_OpticCenter.GetRowCount(), 1);
    EXPECT_EQ(dst.m_cMatx_ModifyTarget_OpticCenter.GetColCount(), 1);
    EXPECT_EQ(dst.m_cMatx_ModifyTarget_OpticCenter(0, 0), 42.0);
    // The same from a file.
    char dir[] = "/tmp/zr_conv2records_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string bad = std::string(dir) + "/bad.tab";
    ASSERT_EQ(CMyFileEdit::ExportFile(Utf8ToUtf16(bad).c_str(), edited), 1);
    EXPECT_EQ(dst.LoadTableFile(Utf8ToUtf16(bad).c_str(), 0), 0);
    EXPECT_EQ(dst.m_cMatx_ModifyTarget_OpticCenter.GetRowCount(), 1);
    EXPECT_EQ(dst.m_cMatx_ModifyTarget_OpticCenter(0, 0), 42.0);
    EXPECT_EQ(system(("rm -rf '" + std::string(dir) + "'").c_str()), 0);
    // The unedited table still loads.
    EXPECT_EQ(dst.LoadTableBin(bytes, 1), 1);
    EXPECT_EQ(dst.m_cMatx_ModifyTarget_OpticCenter(1, 2), 4.0);
}

TEST(CoordConv2Records, SerializerFormRoundTripsByteExact) {
    Conv2 src = FullFixture();
    CStructSerializeMethod_Json json;
    CBuffer out;
    ASSERT_EQ(json.Serialize(src, out), 1);
    Conv2 back;
    ASSERT_NE(json.DeSerialize(back, out), 0);
    ExpectSamePersisted(back, src);
    EXPECT_GT(back.ConvBuffer.GetLogicalBufferSize(), 0);
    // Slot and station id are not part of the form.
    src.m_nStationID = 4;
    src.m_iConversionSlot = 2;
    CBuffer again;
    ASSERT_EQ(json.Serialize(src, again), 1);
    EXPECT_EQ(Bytes(again), Bytes(out));
}
