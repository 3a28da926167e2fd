/*
 * Checks how chains grow, normalise and join, using small chains built through AddAxis. Members
 * are overwritten by hand where a test needs a state that adding connections does not produce,
 * such as a second group or a fractional input index. Expected failures run inside
 * PlanningFailureText, and several tests then look at the record to see what the failed call left
 * behind.
 */
#include "planning/kinematics/serialaxis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "planning/core/failuretext_testhelper.h"

namespace {

std::vector<double> Values(const CEmxReal& a) { return std::vector<double>(a.Data(), a.Data() + a.Numel()); }

// The convertor's form of an axis addition.
void AddAxis(CSerialAxisConnectData& c, bool rotary, double bind, std::vector<double> dir = {0, 0, 1},
             std::vector<double> pt = {1, 2, 3}) {
    const CEmxReal d(3, 1, {dir[0], dir[1], dir[2]});
    // A linear connection ignores pt and passes a zero point.
    const CEmxReal p = rotary ? CEmxReal(3, 1, {pt[0], pt[1], pt[2]}) : CEmxReal(3, 1);
    // The append mode follows the bind flag: an unbound connection adds its raw input to the
    // curve, a bound one does not. Empty control lists skip the fit.
    c.AddSerialConnection(d, p, CEmxReal(1, 1, {rotary ? 1.0 : 0.0}), CEmxReal(1, 1, {bind}), CEmxReal(1, 1, {1}),
                          CEmxReal(1, 1, {bind == 0 ? 1.0 : 0.0}), CEmxReal(0, 0), CEmxReal(0, 0));
}

}  // namespace

TEST(SerialAxis, AddingConnectionsBindsInputsAndStoresRemaps) {
    CSerialAxisConnectInvertTransformData c;
    AddAxis(c, true, 0);
    AddAxis(c, true, 1);
    AddAxis(c, false, 0);
    // The second connection shares input 1, and the third opens input 2, because numbering goes on
    // from the last entry.
    EXPECT_EQ(Values(c.iAxisLogicalIndex2AxisInputList), (std::vector<double>{1, 1, 2}));
    EXPECT_EQ(Values(c.iAxis2SeariesConnectionDataGroup), (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(Values(c.BeRotateOrBasis), (std::vector<double>{1, 1, 0}));
    ASSERT_EQ(c.iInputAxis2ScaleRemapData.size[1], 3);
    EXPECT_EQ(c.iInputAxis2ScaleRemapData.size[0], 1);
    const double add[3] = {1, 0, 1};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c.iInputAxis2ScaleRemapData.data[i].BeAddToOrgInputVal[0], add[i]);
    EXPECT_EQ(c.RotatePointsOrNop.At(0, 2), 0.0);  // the linear connection's point
    EXPECT_EQ(c.RotatePointsOrNop.At(2, 1), 3.0);
    int N = 0, nIn = 0;
    GetConversionChainCounts(c, N, nIn);
    EXPECT_EQ(N, 3);
    EXPECT_EQ(nIn, 2);
    c.NormData();
    // The limits have one column per input, not per connection: three connections on two inputs
    // give two columns.
    EXPECT_EQ(c.RotateArcOrBasisLenRange.Cols(), 2);
    EXPECT_EQ(c.RotateArcOrBasisLenRange.At(0, 1), -INFINITY);
    const CSerialAxisConnectInvertTransformData normed = c;
    c.NormData();  // idempotent
    EXPECT_TRUE(c.RotateArcOrBasisLenRange.SameAs(normed.RotateArcOrBasisLenRange));
}

TEST(SerialAxis, BadBindFlagsAreRefused) {
    CSerialAxisConnectData c;
    PlanningFailureText([&] { AddAxis(c, true, 1); });  // the first connection cannot be bound
    // The refusal comes before the first append, so not even the direction is stored.
    EXPECT_TRUE(c.RotateVectorsOrBasisVector.IsEmpty());
    PlanningFailureText([&] { AddAxis(c, true, 0.5); });
    AddAxis(c, true, 0);
    // The chain now has a connection, so the refusal comes from the value 0.5 itself and not from
    // the rule for first connections.
    PlanningFailureText([&] { AddAxis(c, true, 0.5); });
    EXPECT_EQ(c.BeRotateOrBasis.Numel(), 1);
}

TEST(SerialAxis, NormDataOfAnEmptyRecordAndItsChecks) {
    CSerialAxisConnectInvertTransformData c;
    // Every array starts empty here. The expectations below pin the shapes of the filled defaults,
    // where 1 x 0, 2 x 0 and 3 x 0 are distinct.
    c.NormData();
    EXPECT_EQ(c.iAxisLogicalIndex2AxisInputList.Rows(), 1);
    EXPECT_EQ(c.iAxisLogicalIndex2AxisInputList.Cols(), 0);
    EXPECT_EQ(c.iInputAxis2ScaleRemapData.size[0], 1);
    EXPECT_EQ(c.iInputAxis2ScaleRemapData.size[1], 0);
    EXPECT_EQ(c.RotateArcOrBasisLenRange.Rows(), 2);
    EXPECT_EQ(c.RotateArcOrBasisLenRange.Cols(), 0);
    EXPECT_EQ(c.OrgUserVectors.Rows(), 3);
    EXPECT_EQ(c.OrgUserPoints.Rows(), 3);
    int nIn = -1, N = -1, v0 = -1, p0 = -1;
    GetConversionChainSizes(c, nIn, N, v0, p0);
    EXPECT_EQ(nIn, 0);
    EXPECT_EQ(N, 0);
    int a = 0, b = 0;
    // The sizes function reports 0 inputs for the same record, while the counts function fails on
    // the empty list.
    PlanningFailureText([&] { GetConversionChainCounts(c, a, b); });

    struct Case {
        double scale;
        bool ok;
    };
    // Both limits are inclusive, 0.4999 lies just outside, and NaN fails because its comparisons
    // are false.
    for (Case k : {Case{0.5, true}, Case{1.5, true}, Case{0.4999, false}, Case{NAN, false}}) {
        CSerialAxisConnectInvertTransformData r;
        AddAxis(r, true, 0);
        // The factor is set after the connection is added, since AddAxis passes 1.
        r.iInputAxis2ScaleRemapData.data[0].ScaleFactor[0] = k.scale;
        if (k.ok) r.NormData();
        else PlanningFailureText([&] { r.NormData(); });
    }
    CSerialAxisConnectInvertTransformData r;
    AddAxis(r, true, 0);
    AddAxis(r, true, 0);
    // The list has the right length, so it is the fractional maximum 2.5 that must be refused.
    r.iAxisLogicalIndex2AxisInputList = CEmxReal(1, 2, {1, 2.5});
    PlanningFailureText([&] { r.NormData(); });
}

TEST(SerialAxis, ConstraintGroupsNeedAZero) {
    CSerialAxisConnectInvertTransformData c;
    AddAxis(c, true, 0);
    c.OrgUserPoints = CEmxReal(3, 2);
    c.OrgUserPointsK = CEmxReal(1, 2, {1, 1});
    c.iSeriesOrgUserPointsGroup = CEmxReal(1, 2, {1, 1});
    // The smallest constraint group is 1, so no point has group 0 and the record is refused;
    // replacing the 1 by 0 makes it valid.
    c.iConstraintGroupOfOrgUserPoints = CEmxReal(1, 2, {1, 2});
    CSerialAxisConnectInvertTransformData bad = c;
    PlanningFailureText([&] { bad.NormData(); });
    c.iConstraintGroupOfOrgUserPoints = CEmxReal(1, 2, {0, 2});
    c.NormData();
    int nIn, N, v0, p0;
    GetConversionChainSizes(c, nIn, N, v0, p0);
    // Of the groups {0, 2} just the first counts as 0.
    EXPECT_EQ(p0, 1);
    EXPECT_EQ(v0, 0);
}

TEST(SerialAxis, CombiningAppendsASingleGroupChain) {
    CSerialAxisConnectData first;
    AddAxis(first, true, 0);
    AddAxis(first, true, 0);
    AddAxis(first, false, 0);
    // AddSerialConnection puts each connection in group 1, so the second group is written by hand.
    first.iAxis2SeariesConnectionDataGroup = CEmxReal(1, 3, {1, 1, 2});
    CSerialAxisConnectData second;
    AddAxis(second, true, 0, {1, 0, 0});
    AddAxis(second, false, 0);
    CSerialAxisConnectData joined = first;
    AppendSerialConnectionDataGroup(joined, second);
    // The last group of first is 2, so both connections of second move to group 3; their inputs 1
    // and 2 move up by 3 to 4 and 5.
    EXPECT_EQ(Values(joined.iAxis2SeariesConnectionDataGroup), (std::vector<double>{1, 1, 2, 3, 3}));
    EXPECT_EQ(Values(joined.iAxisLogicalIndex2AxisInputList), (std::vector<double>{1, 2, 3, 4, 5}));
    EXPECT_EQ(joined.RotateVectorsOrBasisVector.Cols(), 5);
    // Column 3 is the first connection taken from second, the one with direction (1, 0, 0).
    EXPECT_EQ(joined.RotateVectorsOrBasisVector.At(0, 3), 1.0);
    EXPECT_EQ(joined.iInputAxis2ScaleRemapData.size[1], 5);

    CSerialAxisConnectData empty;
    // Joining onto an empty chain copies second without shifting its groups or inputs.
    AppendSerialConnectionDataGroup(empty, second);
    EXPECT_TRUE(empty.iAxis2SeariesConnectionDataGroup.SameAs(second.iAxis2SeariesConnectionDataGroup));
    EXPECT_TRUE(empty.iAxisLogicalIndex2AxisInputList.SameAs(second.iAxisLogicalIndex2AxisInputList));
    EXPECT_TRUE(empty.RotatePointsOrNop.SameAs(second.RotatePointsOrNop));

    CSerialAxisConnectData twoGroups = second;
    // Source groups other than 1 are refused, because the join gives the whole source one new
    // group number.
    twoGroups.iAxis2SeariesConnectionDataGroup = CEmxReal(1, 2, {1, 2});
    PlanningFailureText([&] { AppendSerialConnectionDataGroup(joined, twoGroups); });
}

TEST(SerialAxis, ConcatenationAndRounding) {
    CEmxReal a(0, 0);
    ConcatenateToArray(a, CEmxReal(2, 1, {1, 2}), 1);
    ConcatenateToArray(a, CEmxReal(1, 1, {3}), 1);
    EXPECT_EQ(Values(a), (std::vector<double>{1, 2, 3}));
    // An empty operand is dropped before any extent is compared.
    ConcatenateToArray(a, CEmxReal(3, 0), 0);
    EXPECT_EQ(a.Cols(), 1);
    // Side by side, 3 x 1 and 2 x 1 disagree in rows.
    PlanningFailureText([&] { ConcatenateToArray(a, CEmxReal(2, 1), 0); });
    EXPECT_EQ(RoundToInt(2.5), 3);
    EXPECT_EQ(RoundToInt(-2.5), -3);
    // NaN skips the rounding and fails the range test, so it is reported as an overflow.
    EXPECT_NE(PlanningFailureText([] { RoundToInt(NAN); }).find("Integer overflow detected."), std::string::npos);
}
