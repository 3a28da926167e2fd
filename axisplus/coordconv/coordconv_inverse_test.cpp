// The inverse conversion of one pose through a controller object: round
// trips through the forward conversion, the limits retry and the reports.
#include <cmath>
#include <random>

#include "axisplus/coordconv/convertorcalls_testhelper.h"

using namespace coordconv_test;

namespace {

// Largest distance allowed between a wanted target and the forward conversion of its solution; the
// value is 2^-26.
constexpr double kRoundTrip = 1.4901161193847656e-08;

double Distance(const CPointND<double, 3>& a, const CPointND<double, 3>& b) { return (a - b).GetLength(); }

// A null text means success in these calls, and building a string from a null pointer is
// undefined, so null maps to an empty string.
std::u16string TextOf(const WCHAR* p) { return p ? std::u16string(p) : std::u16string(); }

// Random positions in turns: translations within +-150, the first rotation
// anywhere within a turn, the second within +-0.2 turns (away from the
// wrist's singular pose).
CMyArray<double> RandomPose(const Chain& c, std::mt19937& rng) {
    std::uniform_real_distribution<double> slide(-150, 150), turn(-0.5, 0.5), tilt(-0.2, 0.2);
    CMyArray<double> p;
    int rotations = 0;
    // The counter advances on rotation axes alone, so the wide range goes to the first rotation in
    // chain order and the narrow one to those after it, wherever the translations stand.
    for (int i = 0; i < c.GetAxisCount(); ++i)
        p.Add(c.m_gcConv[i].nType == Chain::kRotateAxis ? (rotations++ == 0 ? turn(rng) : tilt(rng)) : slide(rng));
    return p;
}

}  // namespace

// Solves targets that are known to be reachable and converts the solutions forward again. Targets
// are compared rather than axis positions, because another set of positions may reach the same
// target.
TEST(CoordConvInverse, RoundTripsOnTheSelfTestChains) {
    // A fixed seed gives the same poses on every run, so a reported target number can be found
    // again.
    std::mt19937 rng(5489);
    DEZUvavevUzavurodu controller;
    const Chain chains[] = {ChainA(), ChainB(), ChainC()};
    for (int k = 0; k < 3; ++k) {
        const Chain& c = chains[k];
        // Declared outside the loop because it is both start and result: the first solve gets an
        // empty list, which means zeros, and later ones start from the previous solution.
        CMyArray<double> solution;
        for (int iter = 0; iter < 500; ++iter) {
            // A reachable target: the forward conversion of random positions.
            const CMyArray<Entry> wanted = c.Conv_RotateUnitRound(RandomPose(c, rng));
            const WCHAR* text = nullptr;
            // The first chain is solved through Inv1 with a point and no vectors; the other two go
            // through Inv3 with the forward conversion's entries passed on unchanged.
            if (k == 0) {
                CMyArray<P3> points;
                points.Add(wanted[0].cPoint);
                text = c.Inv1_RotateUnitRound(controller, CMyArray<V3>(), points, solution, solution);
            } else {
                text = c.Inv3_RotateUnitRound(controller, wanted, solution, solution);
            }
            ASSERT_EQ(text, nullptr) << "chain " << k << " target " << iter << ": " << Utf16ToUtf8(TextOf(text));
            const CMyArray<Entry> got = c.Conv_RotateUnitRound(solution);
            EXPECT_LE(Distance(got[0].cPoint, wanted[0].cPoint), kRoundTrip) << "chain " << k << " target " << iter;
            if (k > 0) {
                // The inverse uploads unit vectors, so the wanted vector is normalised before the
                // comparison.
                EXPECT_LE(Distance(got[1].cVector, wanted[1].cVector.GetNormVector()), kRoundTrip);
            }
        }
    }
}

// Checks what the inverse makes of equivalent inputs: swapped kinds, a longer vector and an empty
// start list must not change the solution.
TEST(CoordConvInverse, OrderWithinKindsLengthAndEmptyStarts) {
    const Chain c = ChainB();
    DEZUvavevUzavurodu controller;
    const P3 p(10, -20, 30);
    const V3 v = V3(1, 2, 0.5).GetNormVector();
    const CMyArray<double> start = A({1, 1, 1, 0.1, 0.05});

    CMyArray<Entry> pointFirst, vectorFirst, longVector;
    pointFirst.Add(PointEntry(p));
    pointFirst.Add(VectorEntry(v));
    vectorFirst.Add(VectorEntry(v));
    vectorFirst.Add(PointEntry(p));
    // Five times the unit vector, which the inverse divides by its length again.
    longVector.Add(VectorEntry(v * 5.0));
    longVector.Add(PointEntry(p));
    CMyArray<double> s1, s2, s3;
    ASSERT_EQ(c.Inv3_RotateUnitRound(controller, pointFirst, start, s1), nullptr);
    ASSERT_EQ(c.Inv3_RotateUnitRound(controller, vectorFirst, start, s2), nullptr);
    ASSERT_EQ(c.Inv3_RotateUnitRound(controller, longVector, start, s3), nullptr);
    // The comparison is exact, without a tolerance, so these inputs must lead to identical
    // doubles.
    EXPECT_EQ(V(s1), V(s2));
    EXPECT_EQ(V(s1), V(s3));

    CMyArray<double> fromEmpty, fromZeros;
    ASSERT_EQ(c.Inv3_RotateUnitRound(controller, pointFirst, CMyArray<double>(), fromEmpty), nullptr);
    ASSERT_EQ(c.Inv3_RotateUnitRound(controller, pointFirst, A({0, 0, 0, 0, 0}), fromZeros), nullptr);
    EXPECT_EQ(V(fromEmpty), V(fromZeros));
}

// Breaks one precondition at a time and checks at the end that none of the refused calls wrote to
// the solution.
TEST(CoordConvInverse, BrokenPreconditions) {
    const Chain c = ChainC();
    DEZUvavevUzavurodu controller;
    CMyArray<Entry> wanted;
    wanted.Add(PointEntry(P3(1, 2, 3)));
    wanted.Add(VectorEntry(V3(0, 1, 0)));
    CMyArray<double> solution = A({7});

    // 2e8 turns is beyond 1e9 in radians; 1e8 turns is not.
    EXPECT_EQ(ReportOf([&] { c.Inv3_RotateUnitRound(controller, wanted, A({2e8, 0, 0, 0, 0}), solution); }), "");
    // This checks just that the start value is accepted. The call may solve and overwrite the
    // solution, which is why it is set back to 7 further down.
    EXPECT_NO_THROW(c.Inv3_RotateUnitRound(controller, wanted, A({1e8, 0, 0, 0, 0}), solution));

    Chain frame = c;
    // This changes the chain's own target, while withFrame changes the caller's entry. The two are
    // caught in different places: the first by the split in Inv1, the second by the split in Inv3.
    frame.m_gcOrgTarget[0].nType = Chain::kTargetPointWithCoord;
    CMyArray<Entry> onlyPoint, twoPoints = wanted, withFrame = wanted;
    onlyPoint.Add(PointEntry(P3(1, 2, 3)));
    twoPoints.Add(PointEntry(P3(1, 2, 3)));
    withFrame[0].nType = Chain::kTargetPointWithCoord;
    CMyArray<double> before = A({7});
    solution = before;
    EXPECT_EQ(ReportOf([&] { frame.Inv3_RotateUnitRound(controller, wanted, CMyArray<double>(), solution); }), "");
    // With the vector entry missing, the vector counts differ, 0 against 1; in the next case the
    // point counts differ, 2 against 1.
    EXPECT_EQ(ReportOf([&] { c.Inv3_RotateUnitRound(controller, onlyPoint, CMyArray<double>(), solution); }), "");
    EXPECT_EQ(ReportOf([&] { c.Inv3_RotateUnitRound(controller, twoPoints, CMyArray<double>(), solution); }), "");
    EXPECT_EQ(ReportOf([&] { c.Inv3_RotateUnitRound(controller, withFrame, CMyArray<double>(), solution); }), "");
    // Two start values for a chain of five axes; just an empty list is filled up with zeros.
    EXPECT_EQ(ReportOf([&] { c.Inv3_RotateUnitRound(controller, wanted, A({0, 0}), solution); }), "");
    EXPECT_EQ(V(solution), V(before));
}

// The target at x = 5 lies outside limits of -1 to 1. The first conversion fails and the one
// without limits succeeds, which is the case that shows the box.
TEST(CoordConvInverse, ReachableOnlyBeyondTheLimits) {
    Chain c = ChainA();
    c.Set_MinMax_Pos(A({-1, -1, -1}), A({1, 1, 1}));
    DEZUvavevUzavurodu controller;
    CMyArray<P3> points;
    points.Add(P3(5, 0, 0));
    CMyArray<double> solution = A({0.5, 0.5, 0.5});
    SetMessageBoxCapture(true);
    // Drops records left over from earlier, so that the count below covers this call alone.
    TakeCapturedMessageBoxes();
    // Works on the same controller, so the calls can be counted here and the slot's state read
    // from the controller afterwards.
    CRecordingCalls calls(controller);
    const WCHAR* text = c.Inv1_RotateUnitRound(calls, CMyArray<V3>(), points, CMyArray<double>(), solution);
    const std::vector<MessageBoxRecord> boxes = TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);

    // A prefix check: rfind with position 0 can match at the start only, so the rest of the
    // convertor's message is left open.
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(Utf16ToUtf8(TextOf(text)).rfind("调用 ConvertSpaceCoordinatesToAxisPos 错误 :iConversionSlot 0 中的 第 0 个点", 0),
              0u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Utf16ToUtf8(boxes[0].text), "输入的位置受限于输入轴限位 , 无解");
    EXPECT_EQ(V(solution), (std::vector<double>{0.5, 0.5, 0.5}));
    // One upload and one conversion with the limits, then one of each without them.
    EXPECT_EQ(calls.Count("ConvertSpaceCoordinatesToAxisPos"), 2);
    EXPECT_EQ(calls.Count("BeginSetSpaceCoordinatesConversion"), 2);
    // The chain keeps its limits; the slot is left without them.
    EXPECT_EQ(V(c.m_gfMin_Pos), (std::vector<double>{-1, -1, -1}));
    EXPECT_EQ(V(c.m_gfMax_Pos), (std::vector<double>{1, 1, 1}));
    // Outline slot 0 still holds the wanted row; the slot solves it as it is.
    WCHAR* again = nullptr;
    // Solving x = 5 directly shows that the retry's upload without limits is still in the slot.
    ASSERT_EQ(controller.ConvertSpaceCoordinatesToAxisPos(0, 0, 1, nullptr, &again, 0), 1);
    double* values = nullptr;
    int dim = 0, count = 0;
    controller.GetPositionPoints(1, values, dim, count);
    ASSERT_EQ(dim, 3);
    EXPECT_NEAR(values[0], 5, 1e-9);

    // The same target inside the limits of a wider chain is solved.
    c.Set_MinMax_Pos(A({-10, -10, -10}), A({10, 10, 10}));
    // The inverse uploads the chain's limits on every call, so the new ones apply without further
    // steps.
    EXPECT_EQ(c.Inv1_RotateUnitRound(controller, CMyArray<V3>(), points, CMyArray<double>(), solution), nullptr);
    EXPECT_NEAR(solution[0], 5, 1e-9);
}

// The second conversion fails here too, so the call returns before the box, and the start solution
// must survive.
TEST(CoordConvInverse, UnreachableWithoutLimitsReturnsTheConvertorsTextWithoutABox) {
    Chain c;
    c.AddTranslationAxis(V3(1, 0, 0));
    c.AddTranslationAxis(V3(0, 1, 0));
    c.AddOrgTargetPoint(-1, P3(0, 0, 0));
    c.m_gfScaleK = A({1, 1});
    DEZUvavevUzavurodu controller;
    CMyArray<P3> points;
    points.Add(P3(0, 0, 5));  // off the plane the two axes reach
    CMyArray<double> solution = A({3, 4});
    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
    const WCHAR* text = c.Inv1_RotateUnitRound(controller, CMyArray<V3>(), points, CMyArray<double>(), solution);
    const std::vector<MessageBoxRecord> boxes = TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(Utf16ToUtf8(TextOf(text)).rfind("调用 ConvertSpaceCoordinatesToAxisPos 错误", 0), 0u);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(V(solution), (std::vector<double>{3, 4}));
}
