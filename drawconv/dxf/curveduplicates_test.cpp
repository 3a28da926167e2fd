/*
 * Checks the indexed duplicate removal against a hand-made list and against a plain pairwise
 * removal. The pairwise version acts as the reference: both get the same random drawing, and the
 * surviving curves must agree in value and order. The random values crowd around the comparison
 * tolerance, where an index by cells could miss a match.
 */
#include "drawconv/dxf/curveduplicates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using Curve = IC_My2DFileTranslate::t2DCurve;

Curve MakeCurve(int craft, std::initializer_list<std::pair<double, double>> points) {
    Curve c;
    c.iCraft = craft;
    for (const auto& [x, y] : points) c.cPoints.Add(CMyPoint<2>(x, y));
    return c;
}

// The pairwise removal in order, as the reader's rule states it.
void RemoveByDoubleLoop(CMyArray<Curve>& curves) {
    for (int i = 0; i < curves.GetSize() - 1; ++i) {
        // j advances only when nothing is removed, because a removal moves the next curve into
        // position j. The earlier curve is the one IsSame is called on, as its values decide.
        for (int j = i + 1; j < curves.GetSize();) {
            if (curves[i].IsSame(curves[j])) {
                curves.RemoveData(j, 1);
            } else {
                ++j;
            }
        }
    }
}

// One vector per curve, craft first and then x, y pairs, so a differing point count also shows.
// The comparison is exact, and NaN would never match itself; the random drawings contain none.
std::vector<std::vector<double>> Flat(const CMyArray<Curve>& curves) {
    std::vector<std::vector<double>> out;
    for (int i = 0; i < curves.GetSize(); ++i) {
        std::vector<double> v{static_cast<double>(curves[i].iCraft)};
        for (int k = 0; k < curves[i].cPoints.GetSize(); ++k) {
            v.push_back(curves[i].cPoints[k].m_Val[0]);
            v.push_back(curves[i].cPoints[k].m_Val[1]);
        }
        out.push_back(v);
    }
    return out;
}

TEST(CurveDuplicates, KeepsTheFirstOfEqualCurves) {
    CMyArray<Curve> curves;
    curves.Add(MakeCurve(1, {{0, 0}, {10, 10}}));
    curves.Add(MakeCurve(1, {{0, 0}, {10, 10}}));           // repeated
    curves.Add(MakeCurve(2, {{0, 0}, {10, 10}}));           // another craft
    curves.Add(MakeCurve(1, {{10, 10}, {0, 0}}));           // reversed
    curves.Add(MakeCurve(1, {{5e-7, 0}, {10.000001, 10}})); // within the tolerance
    curves.Add(MakeCurve(1, {}));
    curves.Add(MakeCurve(1, {}));                           // two empty curves are the same
    curves.Add(MakeCurve(1, {{NAN, 0}}));
    curves.Add(MakeCurve(1, {{NAN, 0}}));                   // NaN is never the same
    RemoveDuplicateCurves(curves);
    // Nine curves less the repeated one, the one within the tolerance and the second empty one
    // leave six; both NaN curves stay.
    ASSERT_EQ(curves.GetSize(), 6);
    EXPECT_EQ(curves[1].iCraft, 2);
    EXPECT_EQ(curves[2].cPoints[0].m_Val[0], 10);
    EXPECT_EQ(curves[3].cPoints.GetSize(), 0);
}

TEST(CurveDuplicates, EqualsThePairwiseRemovalOnRandomDrawings) {
    std::mt19937 rng(2026);
    const double bases[] = {0, 0.5, 1, -1, 1.0000004, 3, -250, 1e6, 1e-7, 0.9999995};
    std::uniform_int_distribution<int> pickBase(0, 9);
    std::uniform_int_distribution<int> pickNoise(0, 6);
    // Being the same is not transitive here: 0.5 matches both 0.5 + 4e-7 and 0.5 - 9e-7, yet those
    // two lie 1.3e-6 apart. Which curves survive therefore depends on the order of comparison.
    auto value = [&] {
        const double b = bases[pickBase(rng)];
        switch (pickNoise(rng)) {
            case 0: return b + 4e-7;
            case 1: return b - 9e-7;
            case 2: return b * (1 + 8e-7);
            case 3: return b * (1 - 1.2e-6);
            case 4: return b + 3e-6;
            default: return b;
        }
    };
    for (int drawing = 0; drawing < 1000; ++drawing) {
        CMyArray<Curve> curves;
        const int n = 5 + drawing % 60;
        for (int i = 0; i < n; ++i) {
            Curve c;
            c.iCraft = static_cast<int>(rng() % 2);
            const int count = static_cast<int>(rng() % 3);
            for (int k = 0; k < count; ++k) c.cPoints.Add(CMyPoint<2>(value(), value()));
            curves.Add(c);
            // Near copies of earlier curves.
            if (rng() % 2 == 0) {
                // A changed coordinate moves by 9e-7 of its value, within the tolerance of its
                // source, but a copy of a copy can drift beyond the tolerance of the first curve.
                Curve copy = curves[static_cast<int>(rng() % curves.GetSize())];
                for (int k = 0; k < copy.cPoints.GetSize(); ++k)
                    if (rng() % 3 == 0) copy.cPoints[k].m_Val[rng() % 2] *= 1 + (rng() % 2 ? 9e-7 : -9e-7);
                curves.Add(copy);
            }
        }
        CMyArray<Curve> expected = curves;
        RemoveByDoubleLoop(expected);
        RemoveDuplicateCurves(curves);
        ASSERT_EQ(Flat(curves), Flat(expected)) << drawing;
    }
}

}  // namespace
