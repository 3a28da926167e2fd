// The chain's records: builders, equality and the serialized form.
#include <cmath>
#include <cstdlib>

#include "axisplus/coordconv/coordconv_testhelper.h"
#include "basekit/buffers/buffer.h"
#include "basekit/serialize/serialize_json.h"

using namespace coordconv_test;

namespace {

// NaN compares unequal even to itself, so an undefined direction or point has to be tested
// component by component with isnan; EXPECT_EQ against a NaN vector could never pass.
bool AllNaN(const CPointND<double, 3>& v) {
    return std::isnan(v.m_Val[0]) && std::isnan(v.m_Val[1]) && std::isnan(v.m_Val[2]);
}

}  // namespace

TEST(CoordConvRecords, BuildersStoreWhatTheyAreGiven) {
    Chain c;
    c.AddOrgTargetPoint(-1, P3(1, 2, 3));  // before any axis: stays -1
    c.AddTranslationAxis(V3(0, 0, 2));
    // The direction has length 5, so it is stored as (0, 0.6, 0.8), while the point on the axis is
    // kept as given.
    c.AddRotateAxis(V3(0, 3, 4), P3(7, 8, 9));
    // A binding of -1 is resolved at the moment of the call to the last axis present, here 2 - 1 =
    // 1. The first target was added with no axis to bind to and is not rebound when axes follow,
    // so axes have to be added before targets.
    c.AddOrgTargetVector(-1, V3(0, 0, 2));
    CMyArray<V3> frame;
    frame.Add(V3(1, 0, 0));
    frame.Add(V3(0, 1, 0));
    // The frame goes into gcCoordVector only; the entry's own cVector stays undefined, which is
    // checked separately from the count of two.
    c.AddOrgTargetPointWithCoord(0, P3(4, 5, 6), frame);

    ASSERT_EQ(c.m_gcConv.GetSize(), 2);
    EXPECT_EQ(c.m_gcConv[0].nType, Chain::kTranslationAxis);
    EXPECT_EQ(c.m_gcConv[0].nBindAxis, -1);
    EXPECT_EQ(c.m_gcConv[0].cVector[2], 1.0);  // normalised
    EXPECT_EQ(c.m_gcConv[1].nType, Chain::kRotateAxis);
    EXPECT_DOUBLE_EQ(c.m_gcConv[1].cVector[1], 0.6);
    EXPECT_DOUBLE_EQ(c.m_gcConv[1].cVector[2], 0.8);
    EXPECT_EQ(c.m_gcConv[1].cPoint[0], 7.0);

    ASSERT_EQ(c.m_gcOrgTarget.GetSize(), 3);
    EXPECT_EQ(c.m_gcOrgTarget[0].nBindAxis, -1);
    EXPECT_EQ(c.m_gcOrgTarget[0].nType, Chain::kTargetPoint);
    EXPECT_TRUE(AllNaN(c.m_gcOrgTarget[0].cVector));
    EXPECT_EQ(c.m_gcOrgTarget[1].nBindAxis, 1);  // -1 after two axes
    EXPECT_EQ(c.m_gcOrgTarget[1].cVector[2], 2.0);  // a target vector keeps its length
    EXPECT_TRUE(AllNaN(c.m_gcOrgTarget[1].cPoint));
    EXPECT_EQ(c.m_gcOrgTarget[2].nType, Chain::kTargetPointWithCoord);
    EXPECT_EQ(c.m_gcOrgTarget[2].nBindAxis, 0);
    EXPECT_TRUE(AllNaN(c.m_gcOrgTarget[2].cVector));
    EXPECT_EQ(c.m_gcOrgTarget[2].gcCoordVector.GetSize(), 2);

    // A zero direction is stored as NaN, not refused.
    c.AddTranslationAxis(V3(0, 0, 0));
    EXPECT_TRUE(AllNaN(c.m_gcConv[2].cVector));
}

TEST(CoordConvRecords, DefaultsAreUnsetNotIndeterminate) {
    // Declared without an initialiser, so the values checked below can come only from what the
    // struct sets up for itself.
    const Chain::tCalTargetPoint_Export r;
    EXPECT_EQ(r.cTargetPoint[0], 0.0);
    EXPECT_EQ(r.cModifyOrgTargetPoint[2], 0.0);
    EXPECT_TRUE(AllNaN(r.cModifyOrgTargetVector));
    EXPECT_TRUE(std::isnan(r.fMaxAbsError));
    const Chain::tJogParam j;
    // The unset value has to be -1, because 0 is a usable outline slot.
    EXPECT_EQ(j.nOutLineSlot, -1);
}

TEST(CoordConvRecords, EntryEquality) {
    // Only x varies between the points built here; y and z are fixed and cVector keeps its
    // default, so a difference in the result can come from x alone.
    auto withPoint = [](double x) {
        Entry e;
        e.nType = Chain::kTargetPoint;
        e.cPoint = P3(x, 0.25, -0.25);
        return e;
    };
    auto withVector = [](V3 v) {
        Entry e;
        e.nType = Chain::kTargetVector;
        e.cVector = v;
        return e;
    };
    // Both entries keep undefined points and vectors. Equality has to treat undefined against
    // undefined as equal, which a plain comparison of NaN components would not.
    Entry d1, d2;
    d1.nType = d2.nType = Chain::kTargetPoint;
    Entry other = d1;
    other.nBindAxis = 0;
    Entry coord1 = withPoint(1), coord2 = withPoint(1);
    coord1.gcCoordVector.Add(V3(1, 0, 0));
    // Differs from coord1 in one component of its single frame vector, so the counts match and
    // only the contents can tell them apart.
    coord2.gcCoordVector.Add(V3(1, 0, 0.5));
    Entry coord3 = withPoint(1);
    coord3.gcCoordVector.Add(V3(1, 0, 0));
    // The numeric rows enclose a tolerance of about 1e-6. 1000 against 1000.0009 is 9e-4 apart but
    // only 9e-7 relative, so it is equal; 0.5 against 0.5000011 is 1.1e-6 apart and unequal, since
    // values below 1 are compared absolutely.
    struct Case {
        const char* what;
        Entry a, b;
        int equal;
    } cases[] = {
        {"two default entries of one kind", d1, d2, 1},
        {"a default entry against a defined point", d1, withPoint(0.5), 0},
        {"bound axes differ", d1, other, 0},
        {"1000 against 1000.0009 (relative)", withPoint(1000), withPoint(1000.0009), 1},
        {"0.5 against 0.5000011 (absolute)", withPoint(0.5), withPoint(0.5000011), 0},
        {"3 against 3.0000005", withPoint(3), withPoint(3.0000005), 1},
        {"a zero vector is defined", withVector(V3(0, 0, 0)), withVector(V3(0, 0, 0)), 1},
        {"a zero vector against an undefined one", withVector(V3(0, 0, 0)), d1, 0},
        {"coordinate vectors differ", coord1, coord2, 0},
        {"coordinate vectors count", coord1, withPoint(1), 0},
        {"coordinate vectors equal", coord1, coord3, 1},
        {"points beyond 1e20 in squared length are undefined", withPoint(2e10), withPoint(3e10), 1},
        {"one such point against a defined one", withPoint(2e10), withPoint(9e9), 0},
    };
    // For the last two rows, 2e10 squared is 4e20 and counts as undefined, as does 3e10, so the
    // two are equal. 9e9 squared is 8.1e19, still below 1e20, so that point is defined and differs
    // from an undefined one.
    for (const Case& c : cases) EXPECT_EQ(c.a == c.b, c.equal) << c.what;
}

TEST(CoordConvRecords, ChainEqualityIgnoresLimitsRangesAndOpticCentre) {
    const Chain a = ChainB();
    Chain b = a;
    // From here to the comparison b receives limits, calibration ranges, a calibration result and
    // matrix, and an initial pose, none of which may affect equality.
    b.Set_MinMax_Pos(A({-1, -1, -1, -1, -1}), A({1, 1, 1, 1, 1}));
    b.m_gfAxis_CalibMin = A({-5});
    b.m_gfAxis_CalibMax = A({5});
    b.m_cResult_ModifyTarget_OpticCenter.fMaxAbsError = 3;
    b.m_cMatx_ModifyTarget_OpticCenter.CreateMatrix(1, 1);
    b.m_gfInit_Pos = A({1});
    EXPECT_EQ(a == b, 1);
    Chain c = a;
    // One scale factor is enough to make chains differ, because it changes the axis positions a
    // pose stands for.
    c.m_gfScaleK[0] = 2;
    EXPECT_EQ(a == c, 0);
    Chain d = a;
    // The deviation of 0.01 is far above the tolerance of entry equality, so this checks that
    // targets are compared, not how finely.
    d.m_gcOrgTarget[1].cVector = V3(0, 1, 0.01);
    EXPECT_EQ(a == d, 0);
    Chain e = a;
    e.m_gcConv.DelEndData();
    EXPECT_EQ(a == e, 0);
}

namespace {

// Two axes, a kind-4 target with two coordinate vectors, limits and a 2 x 3
// matrix: every member of the serialized form holds something.
Chain SerializedFixture() {
    // The values are chosen so that a swapped or dropped member shows up: limits differ from
    // calibration ranges, and the two axes have different scales.
    Chain c;
    c.AddRotateAxis(V3(0, 0, 1), P3(1, 2, 0));
    c.AddTranslationAxis(V3(1, 0, 0));
    CMyArray<V3> frame;
    frame.Add(V3(1, 0, 0));
    frame.Add(V3(0, 0.5, 0));
    // Both axes exist by now, so -1 becomes axis 1. The target's cVector stays NaN, which gives
    // the text form an undefined value to carry.
    c.AddOrgTargetPointWithCoord(-1, P3(0.5, -2, 10), frame);
    c.m_gfScaleK = A({360, 1000});
    c.m_gfAxis_CalibMin = A({-0.5, -100});
    c.m_gfAxis_CalibMax = A({0.5, 100});
    c.Set_MinMax_Pos(A({-0.25, -50}), A({0.25, 50}));
    c.m_cMatx_ModifyTarget_OpticCenter.CreateMatrix(2, 3);
    // The elements run 0, 1.5, up to 7.5, all different, and the matrix is not square, so
    // exchanged rows and columns cannot go unnoticed.
    for (int i = 0; i < 6; ++i) c.m_cMatx_ModifyTarget_OpticCenter.GetData()[i] = 1.5 * i;
    c.m_cResult_ModifyTarget_OpticCenter.cTargetPoint = P3(1, 2, 3);
    c.m_cResult_ModifyTarget_OpticCenter.gfViewDistanceError = A({0.125});
    // Filled although it must not be written: its absence from the text then proves that the
    // member is left out, not merely empty.
    c.m_gfInit_Pos = A({0.1, 0.2});
    return c;
}


std::string JsonOf(Chain& c) {
    CStructSerializeMethod_Json json;
    json.EnableTab(1);
    CBuffer out;
    // EXPECT is used because ASSERT can only stand in a function returning void; after a failure
    // the conversion below still runs on whatever the buffer holds.
    EXPECT_EQ(json.Serialize(c, out), 1);
    const unsigned char* bytes = out.GetBuffer();
    const int n = out.GetLogicalBufferSize();
    // UTF-16LE after the two-byte mark.
    std::u16string text;
    // The low byte comes first, so 7B 00 gives 0x007B, an opening brace. The bound i + 1 < n keeps
    // the second byte of a pair inside the buffer.
    for (int i = 2; i + 1 < n; i += 2)
        text.push_back(static_cast<char16_t>(bytes[i] |
                                             (bytes[i + 1] << 8)));
    return Utf16ToUtf8(text);
}

}  // namespace

TEST(CoordConvRecords, JsonFormMatchesTheGoldenFileAndReadsBack) {
    Chain c = SerializedFixture();
    const std::string text = JsonOf(c);
    const std::string goldenPath = std::string(ZR_COORDCONV_TESTDATA) + "/chain_fixture.json";
    // With the variable set, the file is rewritten before it is read, so such a run compares the
    // text with itself; the changed file then has to be judged by its diff.
    if (std::getenv("ZR_UPDATE_GOLDEN") != nullptr) std::ofstream(goldenPath, std::ios::binary) << text;
    const std::string golden = ReadText(goldenPath);
    EXPECT_EQ(text, golden);
    EXPECT_EQ(text.find("m_gfInit_Pos"), std::string::npos);
    EXPECT_LT(text.find("\"m_gfMax_Pos\""), text.find("\"m_cMatx_ModifyTarget_OpticCenter\""));

    CStructSerializeMethod_Json json;
    CBuffer in;
    json.EnableTab(1);
    // Serialised afresh, because reading back needs the UTF-16 buffer with its mark and not the
    // UTF-8 text compared above.
    ASSERT_EQ(json.Serialize(c, in), 1);
    Chain back;
    EXPECT_NE(json.DeSerialize(back, in), 0);
    // Chain equality ignores limits, ranges and the calibration, so each of those is compared on
    // its own below.
    EXPECT_EQ(back == c, 1);
    EXPECT_EQ(back.m_gfMin_Pos, c.m_gfMin_Pos);
    EXPECT_EQ(back.m_gfMax_Pos, c.m_gfMax_Pos);
    EXPECT_EQ(back.m_gfAxis_CalibMin, c.m_gfAxis_CalibMin);
    EXPECT_EQ(back.m_cMatx_ModifyTarget_OpticCenter == c.m_cMatx_ModifyTarget_OpticCenter, 1);
    EXPECT_EQ(back.m_cResult_ModifyTarget_OpticCenter.gfViewDistanceError, A({0.125}));
    EXPECT_TRUE(std::isnan(back.m_cResult_ModifyTarget_OpticCenter.fMaxAbsError));  // null reads as NaN
    EXPECT_TRUE(AllNaN(back.m_gcOrgTarget[0].cVector));
    // The member is not in the text, so the chain read back keeps its empty default although the
    // source held two values.
    EXPECT_EQ(back.m_gfInit_Pos.GetSize(), 0);
}
