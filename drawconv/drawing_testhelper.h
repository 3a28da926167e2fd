// Small drawings for the tests of the drawing operations.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "drawconv/drawingops.h"

using XY = std::pair<double, double>;

// Keeps the order and any repeated points of the list, so a test can build degenerate curves as
// well.
inline PlanePoints Pts(std::initializer_list<XY> list) {
    PlanePoints p;
    for (const auto& [x, y] : list) p.Add(CMyPoint<2>(x, y));
    return p;
}

inline IC_My2DFileTranslate::t2DCurve Curve(int craft, std::initializer_list<XY> list) {
    IC_My2DFileTranslate::t2DCurve c;
    c.iCraft = craft;
    c.cPoints = Pts(list);
    return c;
}

inline Drawing2D Draw(std::initializer_list<IC_My2DFileTranslate::t2DCurve> curves) {
    Drawing2D d;
    for (const auto& c : curves) d.Add(c);
    return d;
}

// Plain pairs let a test compare whole point lists exactly with EXPECT_EQ; ExpectNear is the one
// to use for rounded results.
inline std::vector<XY> Flat(const PlanePoints& p) {
    std::vector<XY> v;
    for (int i = 0; i < p.GetSize(); ++i) v.emplace_back(p[i].m_Val[0], p[i].m_Val[1]);
    return v;
}

inline std::vector<int> Ints(const CMyArray<int>& a) {
    return std::vector<int>(a.GetData(), a.GetData() + a.GetSize());
}

// Same crafts, same counts and every coordinate within tol.
inline void ExpectNear(const Drawing2D& got, const Drawing2D& want, double tol) {
    // The size checks guard the indexing below. A failed ASSERT leaves only this helper, so the
    // calling test runs on.
    ASSERT_EQ(got.GetSize(), want.GetSize());
    for (int i = 0; i < got.GetSize(); ++i) {
        EXPECT_EQ(got[i].iCraft, want[i].iCraft) << "curve " << i;
        ASSERT_EQ(got[i].cPoints.GetSize(), want[i].cPoints.GetSize()) << "curve " << i;
        // The tolerance holds for each coordinate by itself, not for the distance: with tol 1, a
        // point off by (0.9, 0.9) passes although it lies about 1.27 away.
        for (int k = 0; k < got[i].cPoints.GetSize(); ++k)
            for (int c = 0; c < 2; ++c)
                EXPECT_NEAR(got[i].cPoints[k].m_Val[c], want[i].cPoints[k].m_Val[c], tol)
                    << "curve " << i << " point " << k << " coordinate " << c;
    }
}
