/*
 * Builds axis chains in the numbered slots of a space convertor and checks what each call stores,
 * refuses or reports. A chain starts with BeginSetSpaceCoordinatesConversion, which empties the
 * slot. Axes come next, then the reference points and vectors bound to them, and the ranges and
 * scales whose lengths depend on the axes. A finished slot is saved as a block of bytes, which is
 * loaded into another slot, damaged on purpose, or handed to a second process. The tests read
 * results through references into the live slot data, so a reference taken early also shows what
 * later calls did. Refused calls are expected to raise a report and leave the chain as it was.
 */
#include "mathpack/spaceconvertor.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "mathpack/mathpack.h"
#include "mathpack/report_testhelper.h"
#include "planning/core/failuretext_testhelper.h"
#include "basekit/buffers/crc32c.h"
#include "platform/win/msgbox.h"
#include "testsupport/childprocess.h"
#include "testsupport/testseed.h"

namespace {

// The convertor as PulseHost holds it: a bare object that supplies slots 3 and 4.
class BareConvertor : public CVovoziVuzodovMathPack_SpaceConvertor {
public:
    // Both overrides give null, so tests on this object must keep to calls that need neither
    // outline parameters nor a vector slot.
    OutLineParameterStruct* GetOutLineSlotParameter(int) override { return nullptr; }
    emxArray_real_T* GetVectorsDataSlot(int) override { return nullptr; }
};

// Copies the elements in storage order and drops the shape. A list with three numbers per axis
// therefore reads axis by axis: {0, 0, 1, 0.6, 0.8, 0} is two directions.
std::vector<double> Values(const CEmxReal& a) { return std::vector<double>(a.Data(), a.Data() + a.Numel()); }

// A 5-axis chain (the last two bound to one input) with targets, range, scales
// and calibration data.
void BuildChain(CVovoziVuzodovMathPack_SpaceConvertor& c, int slot) {
    // Emptying the slot first makes the result the same whatever the slot held before, calibration
    // data included.
    c.BeginSetSpaceCoordinatesConversion(slot);
    double p0[3] = {0, 0, 0}, z[3] = {0, 0, 1}, x[3] = {2, 0, 0}, y[3] = {0, 1, 0};
    c.AddTranslationConversionAxis(slot, x, 0);
    c.AddTranslationConversionAxis(slot, y, 0);
    c.AddRotateConversionAxis(slot, p0, z, 0);
    double p1[3] = {1, 2, 3};
    c.AddRotateConversionAxis(slot, p1, x, 0);
    // The bind flag 1 makes this axis share the input of the axis before it, so the chain has five
    // logical axes but only four inputs.
    c.AddRotateConversionAxis(slot, p1, y, 1);
    double tv[3] = {0, 0, -1}, tp[3] = {0.5, 0, 0.25};
    // The index -1 means the last axis present at this moment, so the references have to follow
    // the axes. The two points below name their axes by zero-based index instead.
    c.AddOrgTargetVector(slot, -1, tv, 0, -1, 1);
    c.AddOrgTargetPoint(slot, 3, tp, 0, -1, 0);
    c.AddOrgTargetPoint(slot, 2, tp, 0, 1, 0);
    // Output ranges go by input, so there are four pairs here, while the scales below go by
    // logical axis and number five. A count that does not fit is refused.
    double lo[4] = {-1, -2, -3.5, -4}, hi[4] = {1, 2, 3.5, 4};
    c.SetConvertSpaceCoordinateOutputRange(slot, lo, hi, 4);
    double scale[5] = {1, 0.5, 1.5, 1, 0.75};
    c.SetConvertSpaceCoordinatesOutputScale(slot, scale, 5);
    // Calibration data is written straight into the slot through the returned pointer. It gives
    // the saved form something to carry besides the axis chain.
    CSerialAxisConnectCalibrationData& cal = c.GetConversionSlotData(slot)->m_CalibrationData;
    cal.Plane_Vector = CEmxReal(3, 1, {0, 0, 1});
    cal.nMaxBreakCount = CEmxReal(1, 1, {40});
}

// The save call sets the pointer and length to memory the convertor keeps, so nothing is freed
// here. The bytes are copied out so that the result does not depend on what the convertor does
// with its block later.
std::vector<char> SavedForm(CVovoziVuzodovMathPack_SpaceConvertor& c, int slot) {
    void* p = nullptr;
    int n = 0;
    c.SaveSpaceCoordinateConversionStructToMem(slot, p, n);
    return std::vector<char>(static_cast<char*>(p), static_cast<char*>(p) + n);
}

}  // namespace

TEST(SpaceConvertor, AxesAreNormalisedAndStored) {
    BareConvertor c;
    double pt[3] = {1, 2, 3}, dir[3] = {0, 0, 2};
    c.AddRotateConversionAxis(0, pt, dir, 0);
    // The caller's own vector is normalised in place: {0, 0, 2} comes back as {0, 0, 1}. Callers
    // that reuse a direction array after the call see the unit vector.
    EXPECT_EQ(std::vector<double>(dir, dir + 3), (std::vector<double>{0, 0, 1}));
    double lin[3] = {3, 4, 0};
    c.AddTranslationConversionAxis(0, lin, 0);
    const CSerialAxisConnectInvertTransformData& r = c.GetConversionSlotData(0)->m_InvertTransformData;
    // The translation {3, 4, 0} has length 5 and is stored as {0.6, 0.8, 0}. It has no point of
    // its own, so zeros fill its place and the point list stays in step with the directions. The
    // flag list tells the kinds apart, 1 for a rotation and 0 for a translation.
    EXPECT_EQ(Values(r.RotateVectorsOrBasisVector), (std::vector<double>{0, 0, 1, 0.6, 0.8, 0}));
    EXPECT_EQ(Values(r.RotatePointsOrNop), (std::vector<double>{1, 2, 3, 0, 0, 0}));
    EXPECT_EQ(Values(r.BeRotateOrBasis), (std::vector<double>{1, 0}));

    // Too short: the box, then the report with an empty message; the chain unchanged.
    SetMessageBoxCapture(true);
    // The length 1e-11 counts as too short to give a direction. Six decimals print it as 0.000000
    // in the box text, so the vector itself is checked below to show that it was left alone.
    double p0[3] = {0, 0, 0}, tiny[3] = {0, 0, 1e-11};
    EXPECT_EQ(ReportMessage([&] { c.AddRotateConversionAxis(0, p0, tiny, 0); }), "");
    const std::vector<MessageBoxRecord> boxes = TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Utf16ToUtf8(boxes[0].text),
              "执行 AddRotateConversionAxis 的时候，输入的旋转向量 fRotateVector 的模长太小，iConversionSlot：0 ， "
              "fRotatePoint: [0.000000;0.000000;0.000000] , fRotateVector: [0.000000;0.000000;0.000000] ");
    EXPECT_EQ(tiny[2], 1e-11);
    // A NaN length compares false with any limit, so a plain "less than" test would let it
    // through. This case holds the convertor to refusing it.
    double nan[3] = {0, NAN, 1};
    EXPECT_EQ(ReportMessage([&] { c.AddTranslationConversionAxis(0, nan, 0); }), "");
    // An infinite length (an infinite component, or one whose square
    // overflows) has no direction either: the same report, the vector and the
    // chain unchanged, never a stored NaN or zero direction.
    for (const double big : {static_cast<double>(INFINITY), 1e200}) {
        double v[3] = {big, 1, 0};
        EXPECT_EQ(ReportMessage([&] { c.AddRotateConversionAxis(0, p0, v, 0); }), "") << big;
        EXPECT_EQ(v[0], big);
        EXPECT_EQ(v[1], 1.0);
    }
    PlanningFailureText([&] {
        double d[3] = {1, 0, 0};
        c.AddTranslationConversionAxis(0, d, 2);  // bind flag neither 0 nor 1
    });
    // Still the two axes added at the start: none of the refused calls above appended anything.
    EXPECT_EQ(r.BeRotateOrBasis.Numel(), 2);
    // Slot indexes: the containers' checks.
    for (int bad : {-1, 8}) EXPECT_EQ(ReportMessage([&] { c.BeginSetSpaceCoordinatesConversion(bad); }), "");
    EXPECT_EQ(ReportMessage([&] { c.GetCoordnateRemapSlot(2); }), "");
    const SpaceCoordnateRemapStruct* remap = c.GetCoordnateRemapSlot(1);
    // A remap slot that nobody has set starts with a 1 here and a zero offset. Element 4 is the
    // centre of a 3 by 3 matrix in row or column order alike.
    EXPECT_EQ(remap->m_RemapMatrix[4], 1.0);
    EXPECT_EQ(remap->m_RemapOffset[2], 0.0);
}

TEST(SpaceConvertor, ReferencesRangesAndScales) {
    BareConvertor c;
    double v[3] = {1, 0, 0};
    // With no axes, -1 has no last axis to stand for, so the call must fail.
    PlanningFailureText([&] { c.AddOrgTargetVector(0, -1, v, 0, -1, 0); });  // no axes yet
    double p[3] = {0, 0, 0}, z[3] = {0, 0, 1};
    c.AddRotateConversionAxis(0, p, z, 0);
    c.AddRotateConversionAxis(0, p, z, 1);
    c.AddRotateConversionAxis(0, p, z, 0);  // N 3, I 2
    c.AddOrgTargetVector(0, -1, v, 0, -1, 1);
    const CSerialAxisConnectInvertTransformData& r = c.GetConversionSlotData(0)->m_InvertTransformData;
    // Index arguments count from zero and are stored plus one. The last of three axes is index 2
    // and is stored as 3, series group 0 as 1, and the constraint group -1 as 0.
    EXPECT_EQ(Values(r.OrgUserVectorsK), (std::vector<double>{3}));
    EXPECT_EQ(Values(r.iSeriesOrgUserVectorsGroup), (std::vector<double>{1}));
    EXPECT_EQ(Values(r.iConstraintGroupOfOrgUserVectors), (std::vector<double>{0}));
    // The final argument 1 demands the last logical axis. Index 1 is a valid axis of this chain,
    // but not the last one, so the call is refused with the index that would fit.
    EXPECT_EQ(ReportMessage([&] { c.AddOrgTargetVector(0, 1, v, 0, -1, 1); }),
              "执行 AddOrgTargetVector 错误, 当前的 beConformBindEndAxis = 1 ,这表示 iBindSeriesConnectAxis "
              "必须绑定到最后一个逻辑轴, 当前的逻辑轴的数目为 3, 因此 iBindSeriesConnectAxis 必须为 2, "
              "如果不知逻辑轴的数目, 可以设置 iBindSeriesConnectAxis = -1 以表示绑定最后一个轴");
    c.AddOrgForwardPoint(0, -1, v, 2);
    EXPECT_EQ(Values(c.GetConversionSlotData(0)->m_ForwardTransformData.OrgUserPointsK), (std::vector<double>{3}));
    EXPECT_EQ(Values(c.GetConversionSlotData(0)->m_ForwardTransformData.iSeriesOrgUserPointsGroup),
              (std::vector<double>{3}));

    double lo[3] = {-1, -2, -3}, hi[3] = {1, 2, 3};
    // Three logical axes share two inputs because the second is bound to the first, so a range for
    // three is refused. The accepted call stores low and high side by side for each input: -1, 1,
    // then -2, 2.
    EXPECT_EQ(ReportMessage([&] { c.SetConvertSpaceCoordinateOutputRange(0, lo, hi, 3); }), "");  // I is 2
    c.SetConvertSpaceCoordinateOutputRange(0, lo, hi, 2);
    EXPECT_EQ(Values(r.RotateArcOrBasisLenRange), (std::vector<double>{-1, 1, -2, 2}));
    double s[3] = {0.5, 1, 1.5};
    EXPECT_EQ(ReportMessage([&] { c.SetConvertSpaceCoordinatesOutputScale(0, s, 2); }), "");  // N is 3
    c.SetConvertSpaceCoordinatesOutputScale(0, s, 3);
    EXPECT_EQ(r.iInputAxis2ScaleRemapData.data[2].ScaleFactor[0], 1.5);

    // Lists of other shapes (as a loaded form may hold them) refuse the
    // reference with every list unchanged.
    CSerialAxisConnectInvertTransformData& w = c.GetConversionSlotData(0)->m_InvertTransformData;
    // Two rows cannot take a further point of three coordinates, and the group lists are still
    // empty while one axis index is present. The axis index 0 used below is valid, so the shapes
    // alone cause the refusal.
    w.OrgUserPoints = CEmxReal(2, 1, {1, 2});
    w.OrgUserPointsK = CEmxReal(1, 1, {1});
    PlanningFailureText([&] { c.AddOrgTargetPoint(0, 0, v, 0, -1, 0); });
    EXPECT_EQ(Values(w.OrgUserPointsK), (std::vector<double>{1}));
    EXPECT_EQ(w.iConstraintGroupOfOrgUserPoints.Numel(), 0);

    // The reset clears the references, including the misshapen points planted above, but keeps the
    // three axes. New targets can then be set without building the chain again.
    c.ResetOrgTargetPointAndOrgTargetVector(0);
    EXPECT_EQ(r.OrgUserVectors.Numel(), 0);
    EXPECT_EQ(r.OrgUserPoints.Numel(), 0);
    EXPECT_EQ(r.BeRotateOrBasis.Numel(), 3);
}

TEST(SpaceConvertor, CheckConversionSlotReportsUnboundTargets) {
    BareConvertor c;
    double p[3] = {0, 0, 0}, z[3] = {0, 0, 1}, v[3] = {1, 0, 0};
    for (int k = 0; k < 3; ++k) c.AddRotateConversionAxis(0, p, z, 0);
    // Index 7 is accepted here although the chain has only axes 0 to 2, because the final argument
    // 0 does not ask for the last axis. The mistake comes to light only when the slot is checked.
    c.AddOrgTargetVector(0, 7, v, 0, -1, 0);
    CSerialAxisConnectInvertTransformData& r = c.GetConversionSlotData(0)->m_InvertTransformData;
    const std::string text =
        "调用 ConvertSpaceCoordinatesToAxisPos 错误, 对应的 OrgTargetVector 非法, 请检查对应的 iConversionSlot = 0 的 "
        "AddOrgTargetVector 函数调用的参数 iBindSeriesConnectAxis 是否正确, 当前 iBindSeriesConnectAxis = 7 , "
        "但允许的范围为 0 - 2";
    const WCHAR* err = nullptr;
    // With an error pointer the check returns 0 and hands back the text. With null in its place,
    // as below, the same text is raised as a report.
    EXPECT_EQ(c.CheckConversionSlot(&r, 0, &err, u"ConvertSpaceCoordinatesToAxisPos"), 0);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(Utf16ToUtf8(err), text);
    EXPECT_EQ(ReportMessage([&] { c.CheckConversionSlot(&r, 0, nullptr, u"ConvertSpaceCoordinatesToAxisPos"); }), text);
    EXPECT_EQ(Utf16ToUtf8(err), text);  // still readable
    // A bound axis without an int value (from a loaded form) counts as outside, shown as -1.
    for (double bad : {std::nan(""), 1e300}) {
        // Neither NaN nor 1e300 can be converted to int with a defined result, so the value has to
        // be tested before any cast.
        r.OrgUserVectorsK[0] = bad;
        EXPECT_EQ(c.CheckConversionSlot(&r, 0, &err, u"X"), 0);
        EXPECT_NE(Utf16ToUtf8(err).find("当前 iBindSeriesConnectAxis = -1 ,"), std::string::npos);
    }
    // The stored index counts from one, so 3 is axis 2, the upper end of the allowed range 0 - 2.
    r.OrgUserVectorsK[0] = 3;
    EXPECT_EQ(c.CheckConversionSlot(&r, 0, &err, u"X"), 1);
}

TEST(SpaceConvertor, MemoryFormRoundTripsIntoAnotherSlot) {
    BareConvertor c;
    BuildChain(c, 1);
    double fwd[3] = {9, 9, 9}, axis[3] = {0, 1, 0};
    // Slot 2 gets its own axis and forward vector before the load, so the test can tell what a
    // load replaces from what it leaves alone. The vector {9, 9, 9} is also stored without being
    // normalised.
    c.AddRotateConversionAxis(2, fwd, axis, 0);
    c.AddOrgForwardVector(2, -1, fwd, 0);
    const std::vector<char> form = SavedForm(c, 1);
    c.LoadSpaceCoordinateConversionStructFromMem(const_cast<char*>(form.data()), static_cast<int>(form.size()), 2);
    const SpaceAxisConversionStruct& a = *c.GetConversionSlotData(1);
    const SpaceAxisConversionStruct& b = *c.GetConversionSlotData(2);
    using Inv = CSerialAxisConnectInvertTransformData;
    // The casts give every entry the same type, so the braced list has one element type even where
    // a member is declared in a base class.
    for (CEmxReal Inv::*m : {static_cast<CEmxReal Inv::*>(&Inv::RotateVectorsOrBasisVector),
                              static_cast<CEmxReal Inv::*>(&Inv::RotatePointsOrNop),
                              static_cast<CEmxReal Inv::*>(&Inv::iAxisLogicalIndex2AxisInputList),
                              static_cast<CEmxReal Inv::*>(&Inv::OrgUserPoints),
                              static_cast<CEmxReal Inv::*>(&Inv::OrgUserPointsK),
                              static_cast<CEmxReal Inv::*>(&Inv::iConstraintGroupOfOrgUserPoints),
                              static_cast<CEmxReal Inv::*>(&Inv::RotateArcOrBasisLenRange)})
        EXPECT_TRUE((b.m_InvertTransformData.*m).SameAs(a.m_InvertTransformData.*m));
    ASSERT_EQ(b.m_InvertTransformData.iInputAxis2ScaleRemapData.size[1], 5);
    EXPECT_EQ(b.m_InvertTransformData.iInputAxis2ScaleRemapData.data[4].ScaleFactor[0], 0.75);
    EXPECT_TRUE(b.m_CalibrationData.nMaxBreakCount.SameAs(a.m_CalibrationData.nMaxBreakCount));
    EXPECT_EQ(Values(b.m_ForwardTransformData.OrgUserVectors), (std::vector<double>{9, 9, 9}));  // kept
    const WCHAR* err = nullptr;
    CSerialAxisConnectInvertTransformData& inv = c.GetConversionSlotData(2)->m_InvertTransformData;
    // A loaded slot must pass the same check as one built by calls: its stored axis indexes still
    // fit the five loaded axes.
    EXPECT_EQ(c.CheckConversionSlot(&inv, 2, &err, u"X"), 1);

    // A fresh slot's form loads back empty.
    const std::vector<char> empty = SavedForm(c, 5);
    // Loading replaces the chain instead of adding to it, so the five axes loaded above become
    // none.
    c.LoadSpaceCoordinateConversionStructFromMem(const_cast<char*>(empty.data()), static_cast<int>(empty.size()), 2);
    EXPECT_EQ(c.GetConversionSlotData(2)->m_InvertTransformData.BeRotateOrBasis.Numel(), 0);

    // Beginning a slot anew keeps its last form readable.
    void* p = nullptr;
    int n = 0;
    c.SaveSpaceCoordinateConversionStructToMem(1, p, n);
    c.BeginSetSpaceCoordinatesConversion(1);
    // The pointer is read after the slot was emptied, so the saved block must outlive the chain it
    // came from. Equality with the first form also shows that saving an unchanged slot again gives
    // the same bytes.
    EXPECT_EQ(std::vector<char>(static_cast<char*>(p), static_cast<char*>(p) + n), form);
    EXPECT_EQ(c.GetConversionSlotData(1)->m_InvertTransformData.BeRotateOrBasis.Numel(), 0);
}

TEST(SpaceConvertor, DamagedMemoryFormsAreRefusedWithTheSlotUnchanged) {
    BareConvertor c;
    BuildChain(c, 0);
    BuildChain(c, 3);
    const std::vector<char> form = SavedForm(c, 0);
    double p[3] = {0, 0, 0}, z[3] = {0, 0, 1};
    // Slot 3 is cut down to one axis and no calibration data, while the form holds five axes and
    // one break count. A load that stopped halfway would therefore show in one of the two counts
    // checked below.
    c.BeginSetSpaceCoordinatesConversion(3);
    c.AddRotateConversionAxis(3, p, z, 0);
    std::vector<char> flipped = form;
    // The first blob starts after a 16-byte header and its checksum covers the bytes from its own
    // offset 16 on. Byte 40 is offset 24 of the blob, so it is covered.
    flipped[40] ^= 0x01;  // a byte under blob A's checksum
    std::vector<char> overlong = form;
    reinterpret_cast<int*>(overlong.data())[1] += 1;  // record A claims one byte more
    struct Case {
        const char* what;
        std::vector<char> bytes;
        // The length is kept apart from the bytes so that a case can claim less than the buffer
        // holds, as the cut and empty cases do.
        int length;
    };
    const Case cases[] = {
        {"cut by one byte", form, static_cast<int>(form.size()) - 1},
        {"flipped checksum byte", flipped, static_cast<int>(flipped.size())},
        {"record runs past", overlong, static_cast<int>(overlong.size())},
        {"empty", form, 0},
    };
    for (const Case& k : cases) {
        PlanningFailureText([&] {
            c.LoadSpaceCoordinateConversionStructFromMem(const_cast<char*>(k.bytes.data()), k.length, 3);
        });
        const SpaceAxisConversionStruct& s = *c.GetConversionSlotData(3);
        EXPECT_EQ(s.m_InvertTransformData.BeRotateOrBasis.Numel(), 1) << k.what;
        EXPECT_EQ(s.m_CalibrationData.nMaxBreakCount.Numel(), 0) << k.what;
    }
}

// Mutated forms (seeded, replayable: ZR_TEST_SEED, ZR_TEST_COUNT) either load
// or are refused with the slot unchanged; none crashes or reads past the
// block (run under the sanitizers).
TEST(SpaceConvertor, MutatedMemoryFormsLoadOrAreRefused) {
    // Gives the default seed and the default number of rounds, which the two environment variables
    // can replace to repeat a failing run.
    const zr_test::TestSeed replay(5489u, 300);
    const unsigned seed = replay.Seed();
    const int count = replay.Count();
    BareConvertor c;
    BuildChain(c, 0);
    const std::vector<char> form = SavedForm(c, 0);
    std::mt19937 rng(seed);
    int refused = 0;
    for (int i = 0; i < count; ++i) {
        std::vector<char> bytes = form;
        const int edits = 1 + static_cast<int>(rng() % 4);
        // An edit may write the value that was already there, so a round can leave the form intact
        // and load properly. That is why no single round is required to be refused.
        for (int e = 0; e < edits; ++e) bytes[rng() % bytes.size()] = static_cast<char>(rng());
        int length = static_cast<int>(bytes.size());
        // About one round in four also claims a shorter length, from 0 up to one byte less than
        // the full size.
        if (rng() % 4 == 0) length = static_cast<int>(rng() % bytes.size());
        // The slot is rebuilt to one axis in each round because a load that succeeded may have
        // left another chain there. The count of 1 below then means the refused load changed
        // nothing.
        c.BeginSetSpaceCoordinatesConversion(2);
        double p[3] = {0, 0, 0}, z[3] = {0, 0, 1};
        c.AddRotateConversionAxis(2, p, z, 0);
        std::string err;
        if (RaisesReport([&] { c.LoadSpaceCoordinateConversionStructFromMem(bytes.data(), length, 2); }, &err)) {
            ++refused;
            EXPECT_EQ(c.GetConversionSlotData(2)->m_InvertTransformData.BeRotateOrBasis.Numel(), 1)
                << "case " << i;
        }
    }
    // With the default 300 rounds at least 151 must be refused. A loader that let most damage
    // through would fail here even without a crash.
    EXPECT_GT(refused, count / 2);  // the checksums catch most edits
}

// Resealed blobs: the bytes of one stored record change and the blob's
// checksum is made to match, so the class loaders meet records whose
// dimension count, sizes or lengths are wrong. Each load succeeds or is
// refused with the slot unchanged.
TEST(SpaceConvertor, ResealedDamagedRecordsLoadOrAreRefused) {
    BareConvertor c;
    BuildChain(c, 0);
    const std::vector<char> form = SavedForm(c, 0);
    // Blob A: the first record of the form (header of 16 bytes).
    const int lengthA = reinterpret_cast<const int*>(form.data())[1];
    std::mt19937 rng(5489u);
    const CCrc32_X86 crc;
    for (int i = 0; i < 400; ++i) {
        std::vector<char> bytes = form;
        unsigned char* blob = reinterpret_cast<unsigned char*>(bytes.data() + 16);
        // Walk to a random data record of the blob: {u8 kind, u32 key length, key, u32 length, payload}.
        std::vector<std::pair<int, int>> payloads;
        // The walk starts after the blob's own 16-byte header and leaves out its last 4 bytes.
        // Each record has 9 fixed bytes besides key and payload. With a 5-byte key at offset 16,
        // the payload length is at 26, the payload at 30, and the next record at 30 plus that
        // length.
        for (int off = 16; off + 9 <= lengthA - 4;) {
            uint32_t kl = 0, pl = 0;
            // Records follow one another without padding, so a length field may sit at any
            // address. Copying the bytes avoids a misaligned read.
            memcpy(&kl, blob + off + 1, 4);
            memcpy(&pl, blob + off + 5 + kl, 4);
            payloads.emplace_back(off + 9 + static_cast<int>(kl), static_cast<int>(pl));
            off += 9 + static_cast<int>(kl + pl);
        }
        ASSERT_FALSE(payloads.empty());
        const auto [at, len] = payloads[rng() % payloads.size()];
        if (len == 0) continue;
        // Only the first ten payload bytes are candidates, or fewer if the payload is shorter.
        // Changes deep in the numbers would merely alter values and seldom test the loaders.
        const int byte = at + static_cast<int>(rng() % std::min(len, 10));  // mostly the record head
        blob[byte] = static_cast<unsigned char>(rng());
        // The sum has to be taken after the edit and over the same range the loader checks, from
        // offset 16 to the blob's end. Otherwise the checksum would refuse the form before any
        // record was parsed.
        const uint32_t sum = crc.UpdateCrc32Val(0, blob + 16, lengthA - 16);
        memcpy(blob + 12, &sum, 4);
        c.BeginSetSpaceCoordinatesConversion(2);
        double p[3] = {0, 0, 0}, z[3] = {0, 0, 1};
        c.AddRotateConversionAxis(2, p, z, 0);
        // Both outcomes are allowed, since the new byte may equal the old one or still make a
        // valid record. Only a refusal says anything about the slot, which must then still hold
        // its one axis.
        if (RaisesReport([&] { c.LoadSpaceCoordinateConversionStructFromMem(bytes.data(), static_cast<int>(bytes.size()), 2); })) {
            EXPECT_EQ(c.GetConversionSlotData(2)->m_InvertTransformData.BeRotateOrBasis.Numel(), 1) << "case " << i;
        }
    }
}

// Child mode: loads the form of ZR_TEST_FORM into a bare convertor, checks
// it and writes the form saved again to ZR_TEST_FORM".out".
TEST(ConvertorChild, LoadCheckSave) {
    // The variable is set by the parent test, so an ordinary run of the whole suite skips this
    // one.
    const char* path = std::getenv("ZR_TEST_FORM");
    if (!path) GTEST_SKIP() << "runs only as a child of the two-process test";
    std::ifstream in(path, std::ios::binary);
    std::vector<char> form((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto c = std::make_unique<BareConvertor>();
    c->LoadSpaceCoordinateConversionStructFromMem(form.data(), static_cast<int>(form.size()), 4);
    const WCHAR* err = nullptr;
    CSerialAxisConnectInvertTransformData& inv = c->GetConversionSlotData(4)->m_InvertTransformData;
    // The exit code is the only verdict the parent receives: it expects 0, and 3 means that the
    // loaded slot failed the check.
    if (c->CheckConversionSlot(&inv, 4, &err, u"ConvertSpaceCoordinatesToAxisPos") != 1) std::_Exit(3);
    const std::vector<char> again = SavedForm(*c, 4);
    // The stream is a temporary, so it is closed and flushed at the end of this statement. That
    // matters because _Exit below runs no destructors and may leave buffered output unwritten.
    std::ofstream(std::string(path) + ".out", std::ios::binary).write(again.data(), static_cast<std::streamsize>(again.size()));
    std::_Exit(0);
}

TEST(SpaceConvertor, AnotherProcessLoadsTheFormAndSavesTheSameBytes) {
    // The form comes from the full math pack here and is loaded by a bare convertor in the child,
    // so it must not depend on which of the two classes wrote it.
    auto mp = std::make_unique<CVovoziVuzodovMathPack>();
    BuildChain(*mp, 6);
    const std::vector<char> form = SavedForm(*mp, 6);
    // mkdtemp writes the generated name over the X characters, so the template has to be a
    // writable array.
    char tmpl[] = "/tmp/zr_convertor_XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string file = dir + "/form.bin";
    // The temporary stream closes with this statement, so the file is complete before the child
    // starts reading it.
    std::ofstream(file, std::ios::binary).write(form.data(), static_cast<std::streamsize>(form.size()));
    const pid_t child = zrtest::SpawnSelf("ConvertorChild.LoadCheckSave", {"ZR_TEST_FORM=" + file});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 60000), 0);
    std::ifstream in(file + ".out", std::ios::binary);
    const std::vector<char> again((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The parent saved slot 6 and the child slot 4. Equal bytes mean that the form holds neither
    // the slot number nor anything that differs between processes, such as an address.
    EXPECT_EQ(again, form);
    std::filesystem::remove_all(dir);
}

TEST(SpaceConvertor, AppendedSlotChainBecomesAFurtherGroup) {
    BareConvertor c;
    double p[3] = {1, 2, 3}, z[3] = {0, 0, 2}, x[3] = {3, 0, 0}, y[3] = {0, 1, 0};
    c.BeginSetSpaceCoordinatesConversion(0);
    c.AddRotateConversionAxis(0, p, z, 0);
    c.AddRotateConversionAxis(0, p, x, 1);  // inputs 1, 1
    c.BeginSetSpaceCoordinatesConversion(5);
    c.AddTranslationConversionAxis(5, y, 0);
    c.AddRotateConversionAxis(5, p, z, 0);  // inputs 1, 2
    // The appended axes get the next group number, 2, and their inputs are moved past those in
    // use. The main chain's highest input is 1, so the appended inputs 1, 2 become 2, 3.
    // Directions, points, flags and scale entries are appended in the same axis order.
    c.AppendConversionSlotAxisConnectDataGroup(0, 5);
    const CSerialAxisConnectInvertTransformData& m = c.GetConversionSlotData(0)->m_InvertTransformData;
    EXPECT_EQ(Values(m.iAxis2SeariesConnectionDataGroup), (std::vector<double>{1, 1, 2, 2}));
    EXPECT_EQ(Values(m.iAxisLogicalIndex2AxisInputList), (std::vector<double>{1, 1, 2, 3}));
    EXPECT_EQ(Values(m.BeRotateOrBasis), (std::vector<double>{1, 1, 0, 1}));
    EXPECT_EQ(Values(m.RotateVectorsOrBasisVector), (std::vector<double>{0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(Values(m.RotatePointsOrNop), (std::vector<double>{1, 2, 3, 1, 2, 3, 0, 0, 0, 1, 2, 3}));
    EXPECT_EQ(m.iInputAxis2ScaleRemapData.Numel(), 4);
    // The appended slot is only read.
    const CSerialAxisConnectInvertTransformData& a = c.GetConversionSlotData(5)->m_InvertTransformData;
    EXPECT_EQ(Values(a.iAxis2SeariesConnectionDataGroup), (std::vector<double>{1, 1}));
    EXPECT_EQ(Values(a.iAxisLogicalIndex2AxisInputList), (std::vector<double>{1, 2}));
    // A slot onto itself: its one group twice.
    c.AppendConversionSlotAxisConnectDataGroup(5, 5);
    EXPECT_EQ(Values(a.iAxis2SeariesConnectionDataGroup), (std::vector<double>{1, 1, 2, 2}));
    EXPECT_EQ(Values(a.iAxisLogicalIndex2AxisInputList), (std::vector<double>{1, 2, 3, 4}));
    // A chain of two groups, or an empty one, cannot be appended; the main
    // slot stays as it was.
    c.BeginSetSpaceCoordinatesConversion(6);
    // Slot 0 holds two groups since the first append, and slot 6 has just been emptied, so each
    // stands for one of the two refused kinds.
    for (int from : {0, 6}) {
        EXPECT_FALSE(PlanningFailureText([&] { c.AppendConversionSlotAxisConnectDataGroup(5, from); }).empty()) << from;
        EXPECT_EQ(Values(a.iAxis2SeariesConnectionDataGroup), (std::vector<double>{1, 1, 2, 2})) << from;
    }
    // Outside 0 ... 7: the report with an empty message.
    EXPECT_EQ(ReportMessage([&] { c.AppendConversionSlotAxisConnectDataGroup(8, 0); }), "");
    EXPECT_EQ(ReportMessage([&] { c.AppendConversionSlotAxisConnectDataGroup(0, -1); }), "");
}
