// Conversions that hold axes, and the transfer of a tool-fixed point and
// direction between poses, through the curve editor's inverse-kinematics
// configuration: the tool point reached with every rotary axis at its start
// position; the tool point and vectors reached with the axes the caller
// flags held at their start positions; a point and a vector fixed to the
// last link carried from pose A to pose B; and the rotate-vector exchange
// file.
//
// The held-rotation inverse writes one value per linear axis, in user
// units, in user-axis order.
//
// Layouts as for the other conversion exports: a pose is n doubles in the
// configuration's physical-axis order, hold flags one int per pose entry
// (1 holds, any other value leaves the axis free), tool vectors 3 doubles
// each, a point 3 doubles. The bodies copy the caller's arrays and write
// back only when the editor succeeded; none opens the call scope.
#include <algorithm>
#include <utility>
#include <vector>

#include "axisplus/curve/conversion_work.h"
#include "axisplus/curve/curvetable.h"
#include "axisplus/curve/inv_copyof.h"
#include "axisplus/frame/calinterfacetime.h"

using namespace conv_exports;
using inv_exports::CopyOf;

namespace {

// The editor gives the free (linear) axes' positions in the chain's units,
// ordered by the record's inverse-order entry of each free chain axis. The
// caller gave user positions and gets one per free axis back in user units
// and in ascending user-axis order: each value goes to the user axis of its
// chain axis (unit slot j is user axis order[j]) and takes that axis's
// ratio and offset.
CMyArray<double> FreeAxesToUser(const CCurve_Edit::C_Conv& rec, const CMyArray<double>& free) {
    const C_CoordConv_Extend& chain = rec.cConv;
    const int n = chain.GetAxisCount();
    const bool ordered = rec.giPhy_Order.GetSize() == n && rec.giPhy_OrderInv.GetSize() == n;
    struct Slot {
        int key, user;
    };
    std::vector<Slot> slots;
    for (int j = 0; j < n; ++j)
        if (chain.m_gcConv[j].nType != C_CoordConv_Extend::kRotateAxis)
            slots.push_back(ordered ? Slot{rec.giPhy_OrderInv[j], rec.giPhy_Order[j]} : Slot{j, j});
    MY_ASSERT(free.GetSize() == static_cast<int>(slots.size()),
              "CCurve_Edit::Coord2Axis_LockRotate: one value per free axis");
    std::stable_sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) { return a.key < b.key; });
    std::vector<std::pair<int, double>> byUser;
    for (size_t m = 0; m < slots.size(); ++m) {
        const int i = slots[m].user;
        MY_ASSERT(i >= 0 && i < rec.gfPhy_Ratio.GetSize() && i < rec.gfPhy_Offset.GetSize(),
                  "CCurve_Edit::Coord2Axis_LockRotate: axis order");
        byUser.emplace_back(i, free[static_cast<int>(m)] * rec.gfPhy_Ratio[i] + rec.gfPhy_Offset[i]);
    }
    std::sort(byUser.begin(), byUser.end());
    CMyArray<double> out;
    for (const auto& u : byUser) out.Add(u.second);
    return out;
}

}  // namespace

int ZR_Extend_Work::Curve_Coord2Axis_LockRotate(int iCurve, const double* pfInitAxisPos, const double* pfTargetPoint,
                                                double* pfOutAxisPos) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Coord2Axis_LockRotate", g_fInterfaceTimeThreshold);
    return Forked([&] {
        MY_ASSERT(pfInitAxisPos != nullptr);
        MY_ASSERT(pfTargetPoint != nullptr);
        MY_ASSERT(pfOutAxisPos != nullptr);
        auto curve = Get_Curve_Object(iCurve);
        Counts k;
        if (!Configured(*curve, k)) return 0;
        CMyArray<double> gfAxisPos = CopyOf(pfInitAxisPos, k.n);
        CMyPoint<3> cTargetPoint = Point(pfTargetPoint);
        const CMyArray<double> start = gfAxisPos;
        if (curve->Coord2Axis_LockRotate(start, cTargetPoint, gfAxisPos) != 1) return 0;
        Write(FreeAxesToUser(curve->m_gcInv_Conv[0], gfAxisPos), pfOutAxisPos);
        return 1;
    });
}

int ZR_Extend_Work::Curve_Coord2Axis_LockAxis(int iCurve, const double* pfInitAxisPos, const int* pbLockAxis,
                                              const double* pfTargetVector, const double* pfTargetPoint,
                                              double* pfOutAxisPos) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Coord2Axis_LockAxis", g_fInterfaceTimeThreshold);
    return Forked([&] {
        MY_ASSERT(pfInitAxisPos != nullptr);
        MY_ASSERT(pbLockAxis != nullptr);
        MY_ASSERT(pfTargetPoint != nullptr);
        MY_ASSERT(pfOutAxisPos != nullptr);
        auto curve = Get_Curve_Object(iCurve);
        Counts k;
        if (!Configured(*curve, k)) return 0;
        // The vectors are read whenever the chain has any.
        MY_ASSERT(k.v == 0 || pfTargetVector != nullptr, "pfTargetVector==0");
        CMyArray<double> gfAxisPos = CopyOf(pfInitAxisPos, k.n);
        const CMyArray<int> gbLockAxis = CopyOf(pbLockAxis, k.n);
        const CMyArray<CMyVector<3>> gcTargetVector = Vectors(pfTargetVector, k.v);
        CMyPoint<3> cTargetPoint = Point(pfTargetPoint);
        const CMyArray<double> start = gfAxisPos;
        if (curve->Coord2Axis_LockAxis(start, gbLockAxis, gcTargetVector, cTargetPoint, gfAxisPos) != 1) return 0;
        MY_ASSERT(gfAxisPos.GetSize() == k.n, "CCurve_Edit::Coord2Axis_LockAxis: solution size");
        Write(gfAxisPos, pfOutAxisPos);
        return 1;
    });
}

int ZR_Extend_Work::Curve_TargetTransfer(int iCurve, const double* pfAxisPosA, const double* pfAxisPosB,
                                         double* pfPoint, double* pfVector) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_TargetTransfer", g_fInterfaceTimeThreshold);
    return Forked([&] {
        MY_ASSERT(pfAxisPosA != nullptr);
        MY_ASSERT(pfAxisPosB != nullptr);
        auto curve = Get_Curve_Object(iCurve);
        Counts k;
        if (!Configured(*curve, k)) return 0;
        CMyPoint<3> cPoint = pfPoint != nullptr ? Point(pfPoint) : CMyPoint<3>(0, 0, 0);
        CMyVector<3> cVector =
            pfVector != nullptr ? CMyVector<3>(pfVector[0], pfVector[1], pfVector[2]) : CMyVector<3>(0, 0, 0);
        const int r = curve->TargetTransfer(CopyOf(pfAxisPosA, k.n), CopyOf(pfAxisPosB, k.n), cPoint, cVector);
        if (r != 1) return r;
        if (pfPoint != nullptr) Write(cPoint, pfPoint);
        if (pfVector != nullptr)
            for (int c = 0; c < 3; ++c) pfVector[c] = cVector.m_Val[c];
        return 1;
    });
}

// The rotate-vector exchange on the calling thread: the editor reads the
// record at path, converts its plane poses forward and writes the record to
// its output path (a template of two zero poses when the file does not
// read). Without a configuration the box says so and the answer is 0.
int ZR_Extend_Work::Curve_CalRotateVector(int iCurve, WCHAR* path) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_CalRotateVector", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    Counts k;
    if (!Configured(*curve, k)) return 0;
    return curve->CalRotateVector(path);
}
