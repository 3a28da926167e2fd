// The chain loaded into conversion slot 0 of a controller object's
// convertor.
#include "axisplus/coordconv/convertorcalls.h"
#include "axisplus/coordconv/coordconv_extend.h"
#include "axisplus/coordconv/coordconv_internal.h"
#include "basekit/hooks/vcdumpmessage.h"

using namespace coordconv_detail;

int C_CoordConv_Extend::Add2Controller(DEZUvavevUzavurodu& controller, CMyArray<double> minPos,
                                       CMyArray<double> maxPos) const {
    // Wraps the object so that the checks and the call sequence exist once, in the overload that
    // works on any CConvertorCalls.
    CObjectConvertorCalls calls(controller);
    return Add2Controller(calls, minPos, maxPos);
}

int C_CoordConv_Extend::Add2Controller(CConvertorCalls& calls, CMyArray<double> minPos,
                                       CMyArray<double> maxPos) const {
    // The limits come by value because they are filled in or converted below; the caller's arrays
    // and the chain stay unchanged. A failed check raises a report, and 1 is returned otherwise.
    const int n = m_gcConv.GetSize();
    // Everything this side can check is checked before the first call, so a
    // refused chain leaves the slot as it was.
    for (int i = 0; i < n; ++i) {
        const int kind = m_gcConv[i].nType;
        MY_ASSERT(kind == kTranslationAxis || kind == kRotateAxis);
    }
    for (int t = 0; t < m_gcOrgTarget.GetSize(); ++t) {
        const tConv& target = m_gcOrgTarget[t];
        // An unresolved binding of -1 is refused here. A chain without axes can have no targets,
        // since the range 0 .. -1 is empty.
        MY_ASSERT(target.nBindAxis >= 0 && target.nBindAxis <= n - 1);
        MY_ASSERT(target.nType == kTargetPoint || target.nType == kTargetVector ||
                  target.nType == kTargetPointWithCoord);
    }
    MY_ASSERT(m_gfScaleK.GetSize() == n);
    // Empty lower limits mean no limits at all, and upper ones given alone are dropped. The
    // extreme values are filled in without conversion, because multiplying them by two pi would
    // overflow to infinity.
    if (minPos.GetSize() == 0) {
        minPos.SetArraySize(n);
        maxPos.SetArraySize(n);
        minPos.Fill(-kDblMax);
        maxPos.Fill(kDblMax);
    } else {
        MY_ASSERT(minPos.GetSize() == n);
        MY_ASSERT(maxPos.GetSize() == n);
        for (int i = 0; i < n; ++i) {
            if (m_gcConv[i].nType != kRotateAxis) continue;
            // Rotation limits are given in turns and loaded in radians: -0.5 becomes minus pi.
            // Translation limits pass unchanged.
            minPos[i] = minPos[i] * kTwoPi;
            maxPos[i] = maxPos[i] * kTwoPi;
        }
    }

    // Starting the slot anew and clearing the forward targets comes first, so that nothing of an
    // earlier chain remains.
    calls.BeginSetSpaceCoordinatesConversion(kConvertorSlot);
    calls.ResetOrgForwardPointAndOrgForwardVector(kConvertorSlot);
    for (int i = 0; i < n; ++i) {
        // The copy gives the calls a writable array, which the entries of a const chain do not
        // offer.
        tConv axis = m_gcConv[i];
        if (axis.nType == kTranslationAxis)
            calls.AddTranslationConversionAxis(kConvertorSlot, axis.cVector.m_Val, 0);
        else
            calls.AddRotateConversionAxis(kConvertorSlot, axis.cPoint.m_Val, axis.cVector.m_Val, 0);
    }
    for (int t = 0; t < m_gcOrgTarget.GetSize(); ++t) {
        tConv target = m_gcOrgTarget[t];
        // A point with coordinates passes both tests, so its vector pair is sent before its point
        // pair. The vector sent is cVector; gcCoordVector is not passed on.
        if (target.nType != kTargetPoint) {
            calls.AddOrgTargetVector(kConvertorSlot, target.nBindAxis, target.cVector.m_Val, 0, -1, 1);
            calls.AddOrgForwardVector(kConvertorSlot, target.nBindAxis, target.cVector.m_Val, 0);
        }
        if (target.nType != kTargetVector) {
            calls.AddOrgTargetPoint(kConvertorSlot, target.nBindAxis, target.cPoint.m_Val, 0, -1, 1);
            calls.AddOrgForwardPoint(kConvertorSlot, target.nBindAxis, target.cPoint.m_Val, 0);
        }
    }
    CMyArray<double> scale = m_gfScaleK;
    calls.SetConvertSpaceCoordinatesOutputScale(kConvertorSlot, scale.GetData(), n);
    calls.SetConvertSpaceCoordinateOutputRange(kConvertorSlot, minPos.GetData(), maxPos.GetData(), n);
    return 1;
}

