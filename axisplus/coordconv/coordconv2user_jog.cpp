// Jog planning of the user axis layer: the targets of both sides of a
// straight or rotary jog, their outline inverses on two parallel-loop
// workers and the joined outline.
#include "axisplus/coordconv/coordconv2user_jog.h"

#include <cmath>
#include <exception>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/coordconv/coordconv2user.h"
#include "axisplus/coordconv/coordconv_extend.h"
#include "axisplus/coordconv/outline_slot_clear.h"
#include "axisplus/coordconv/outline_slot_lock.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/parfor.h"

namespace coordconv2_jog {

tSideHook& SideHook() {
    static tSideHook hook = nullptr;
    return hook;
}

}  // namespace coordconv2_jog

namespace {

using tTarget = C_CoordConv_2::tTarget;
using tSide = C_CoordConv_2::tInv_Outline2AxisPos2_Param;

constexpr double kPi = 3.141592653589793;
constexpr double kMaxStraight = 1000.0;
constexpr double kMaxRotary = 10.0;
constexpr int kOutlineSlot = 0;

double Clamp(double x, double bound) { return x > bound ? bound : (x < -bound ? -bound : x); }

tTarget Rotated(const tTarget& t, double angle, const CMyVector<3>& axis, const CMyPoint<3>& centre) {
    tTarget r = t;
    for (int i = 0; i < r.Vector.GetSize(); ++i)
        r.Vector[i] = C_CoordConv_Extend::RotatePointAroundAxis(angle, axis, r.Vector[i]);
    for (int i = 0; i < r.Point.GetSize(); ++i)
        r.Point[i] = C_CoordConv_Extend::RotatePointAroundLine(angle, axis, centre, r.Point[i]);
    return r;
}

tTarget Moved(const tTarget& t, const CMyVector<3>& step) {
    tTarget r = t;
    for (int i = 0; i < r.Point.GetSize(); ++i) r.Point[i] = CMyPoint<3>(r.Point[i] + step);
    return r;
}

}  // namespace

int C_CoordConv_2User::GenJog(tGenJog_Param& param) const {
    MY_ASSERT(param.pVector != nullptr);
    tSide pos;
    pos.cLimit.gfRefAxisPos = param.gfAxisPos;
    User2Unit_Axis(pos.cLimit.gfRefAxisPos, 1);
    const tTarget current = Convert_Axis2Coord(param.gfAxisPos, nullptr, 1);
    const CMyVector<3> given(param.pVector[0], param.pVector[1], param.pVector[2]);
    const double length = given.GetLength();
    MY_ASSERT(length > 0 && std::isfinite(length));  // a jog needs a direction
    const CMyVector<3> v = given.GetNormVector();

    tSide neg;
    if (param.pRotatePoint == nullptr) {
        param.fLimit = Clamp(param.fLimit, kMaxStraight);
        const double a = std::fabs(param.fLimit);
        const double m = std::fabs(param.fDistance);
        for (int i = 0; i < 3; ++i) pos.gcTarget.Add(current);
        neg = pos;
        pos.gcTarget[1] = Moved(current, v * m);
        pos.gcTarget[2] = Moved(current, v * a);
        neg.gcTarget[1] = Moved(current, v * -m);
        neg.gcTarget[2] = Moved(current, v * -a);
    } else {
        const CMyPoint<3> centre(param.pRotatePoint[0], param.pRotatePoint[1], param.pRotatePoint[2]);
        param.fLimit = Clamp(param.fLimit, kMaxRotary);
        const double a = std::fabs(param.fLimit);
        MY_ASSERT(a > 0);  // a rotary jog needs a range
        const int h = std::max(static_cast<int>(a / 0.1) + 1, 10);
        const double d = a / (h - 1);
        pos.gcTarget.SetArraySize(h);
        pos.gcTarget[0] = current;
        pos.gfSectionTime.Add(0.0);
        neg = pos;
        for (int j = 1; j < h; ++j) {
            pos.gcTarget[j] = Rotated(current, j * d, v, centre);
            neg.gcTarget[j] = Rotated(current, -j * d, v, centre);
            pos.gfSectionTime.Add(j * d / kPi / 2);
            neg.gfSectionTime.Add(j * d / kPi / 2);
        }
        const double m = std::fabs(param.fDistance);
        // The distance lies within the range; compared before the
        // conversion, so that an infinite or NaN distance is refused too.
        MY_ASSERT(m / d < h);
        const int k = static_cast<int>(m / d) + 1;
        // A sample at the angle of an existing one (a distance of 0, or a
        // multiple of the step) would give two equal points at one section
        // time, which the outline parametrisation refuses; the existing
        // sample stands for it.
        const double below = (k - 1) * d;
        const bool repeated = std::fabs(m - below) <= 1e-12 || (k < h && std::fabs(m - k * d) <= 1e-12);
        if (!repeated) {
            pos.gcTarget.InsertData(Rotated(current, m, v, centre), k);
            neg.gcTarget.InsertData(Rotated(current, -m, v, centre), k);
            pos.gfSectionTime.InsertData(m / kPi / 2, k);
            neg.gfSectionTime.InsertData(m / kPi / 2, k);
        }
    }

    // The side targets are user coordinates; the chain works in unit
    // coordinates with the layer's tool target.
    tSide* sides[2] = {&neg, &pos};
    for (tSide* side : sides) {
        User2Unit_CoordArray(m_cConvMatx_User2Unit, side->gcTarget);
        side->pOrgTarget = const_cast<tTarget*>(&m_cTarget_User);
    }

    // An exception must not leave a worker: each side keeps its own and
    // the first is raised here after both have ended.
    int solved[2] = {0, 0};
    std::exception_ptr errors[2];
    C_OOE_Param loop;
    Parfor_OOE_Param(loop, 0, 1, 0.0, [&](int index, C_OOE_Ctrl&) {
        try {
            MY_ASSERT(index == 0 || index == 1);
            if (coordconv2_jog::SideHook() != nullptr) coordconv2_jog::SideHook()(index, 0);
            solved[index] = m_cCoordConv.Inv_Outline2AxisPos2(*sides[index]);
            if (coordconv2_jog::SideHook() != nullptr) coordconv2_jog::SideHook()(index, 1);
        } catch (...) {
            errors[index] = std::current_exception();
        }
    });
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
    MY_ASSERT(solved[0] == 1);  // the negative side has no solution
    MY_ASSERT(solved[1] == 1);  // the positive side has no solution

    const CMyMatx& negRows = neg.cAxisPos;
    const CMyMatx& posRows = pos.cAxisPos;
    const CMyArray<double>& L = neg.gfSectionTime;
    const int N = negRows.GetRowCount();
    const int P = posRows.GetRowCount();
    const int n = negRows.GetColCount();
    MY_ASSERT(N >= 1 && P >= 1 && L.GetSize() == N && pos.gfSectionTime.GetSize() == P);
    MY_ASSERT(posRows.GetColCount() == n);
    const double last = L[N - 1];
    CMyMatx rows;
    rows.CreateMatrix(N + P - 1, n);
    CMyArray<double> lineLen;
    lineLen.SetArraySize(N + P - 1);
    auto put = [&](int row, const double* unit) {
        CMyArray<double> w, u;
        w.SetData(unit, n);
        Unit2User_Axis(w, u, 1);
        for (int c = 0; c < n; ++c) rows(row, c) = u[c];
    };
    for (int k = 0; k < N; ++k) {
        put(N - 1 - k, negRows(k));
        lineLen[N - 1 - k] = last - L[k];
    }
    for (int k = 1; k < P; ++k) {
        put(N + k - 1, posRows(k));
        lineLen[N + k - 1] = pos.gfSectionTime[k] + last;
    }

    CPooledController borrowed;
    DEZUvavevUzavurodu& c = borrowed.Get();
    // The saved outline must not carry what the pooled object's slot held.
    ClearOutLineSlot(c, kOutlineSlot);
    c.SetPositionPoints(kOutlineSlot, rows.GetData(), n, rows.GetRowCount());
    c.GetOutLineParameterFromPointsAndSectionTimes(kOutlineSlot, lineLen.GetData());
    SaveOutLineSlotToBuffer(c, kOutlineSlot, param.cOutline);
    param.fCurLineTime = last;
    return 1;
}
