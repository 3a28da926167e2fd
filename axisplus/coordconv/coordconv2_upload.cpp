// The convertor-form chain loaded into a borrowed controller object before
// a conversion: chain, reference target, range.
#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axisplus/coordconv/coordconv2.h"
#include "axisplus/coordconv/coordconv_internal.h"
#include "basekit/hooks/vcdumpmessage.h"

using namespace coordconv_detail;

// Fills conversion slot m_iConversionSlot of a controller: the chain bytes, the reference target
// in place of the slot's own, and the axis range. Rotating axes are counted in whole turns on this
// side and in radians on the controller's, so values cross through Unit2Arc and Arc2Unit.
CMyArray<double> C_CoordConv_2::Unit2Arc(CMyArray<double> values) const {
    // An empty list means that no values were given and stays empty.
    if (values.GetSize() == 0) return values;
    MY_ASSERT(values.GetSize() == bRotateAxis.GetSize());
    for (int i = 0; i < values.GetSize(); ++i) {
        if (bRotateAxis[i] == 0) continue;
        MY_ASSERT(bRotateAxis[i] == 1);
        values[i] = values[i] * kTwoPi;
    }
    return values;
}

// Works in place: pi on a rotating axis becomes 0.5, a translation is left alone. Unlike Unit2Arc
// it makes no exception for an empty list.
void C_CoordConv_2::Arc2Unit(CMyArray<double>& values) const {
    MY_ASSERT(values.GetSize() == bRotateAxis.GetSize());
    for (int i = 0; i < values.GetSize(); ++i) {
        if (bRotateAxis[i] == 0) continue;
        MY_ASSERT(bRotateAxis[i] == 1);
        values[i] = values[i] / kTwoPi;
    }
}

void C_CoordConv_2::AddBuffer2Controller(DEZUvavevUzavurodu& controller) const {
    MY_ASSERT(bRotateAxis.GetSize() > 0);
    MY_ASSERT(ConvBuffer.GetLogicalBufferSize() > 0);
    // The convertor only reads the bytes; its parameter is not const.
    CBuffer bytes = ConvBuffer;
    controller.LoadSpaceCoordinateConversionStructFromMem(bytes.GetBuffer(), bytes.GetLogicalBufferSize(),
                                                          m_iConversionSlot);
}

// The target is a copy because the offsets are added to it. Points beyond the number in OrgTarget
// are not sent; vectors all are.
void C_CoordConv_2::AddTarget2Controller(DEZUvavevUzavurodu& controller, tTarget target) const {
    const int k = OrgTarget.Point.GetSize();
    // Checked before the slot's entries are emptied.
    if (gcTargetPointOffset.GetSize() > 0) MY_ASSERT(target.Point.GetSize() == gcTargetPointOffset.GetSize());
    MY_ASSERT(target.Point.GetSize() >= k);
    const int slot = m_iConversionSlot;
    controller.ResetOrgTargetPointAndOrgTargetVector(slot);
    controller.ResetOrgForwardPointAndOrgForwardVector(slot);
    if (gcTargetPointOffset.GetSize() > 0)
        for (int i = 0; i < k; ++i) target.Point[i] = target.Point[i] + gcTargetPointOffset[i];
    // Vectors are directions, so they take no offset.
    for (int i = 0; i < target.Vector.GetSize(); ++i) {
        controller.AddOrgTargetVector(slot, -1, target.Vector[i].m_Val, 0, -1, 1);
        controller.AddOrgForwardVector(slot, -1, target.Vector[i].m_Val, 0);
    }
    // Each point goes into the target list and the forward list, which were emptied together
    // above.
    for (int i = 0; i < k; ++i) {
        controller.AddOrgTargetPoint(slot, -1, target.Point[i].m_Val, 0, -1, 1);
        controller.AddOrgForwardPoint(slot, -1, target.Point[i].m_Val, 0);
    }
}

void C_CoordConv_2::AddLimit2Controller(DEZUvavevUzavurodu& controller, tLimit limit) const {
    const int n = bRotateAxis.GetSize();
    CMyArray<double> lo, hi;
    // Either side may be left out; a side that is given needs one entry per axis. The defaults are
    // filled in directly and not sent through Unit2Arc, which would scale them.
    if (limit.gfMinAxisPos.GetSize() > 0) {
        lo = Unit2Arc(limit.gfMinAxisPos);
    } else {
        lo.SetArraySize(n);
        lo.Fill(-kDblMax);
    }
    if (limit.gfMaxAxisPos.GetSize() > 0) {
        hi = Unit2Arc(limit.gfMaxAxisPos);
    } else {
        hi.SetArraySize(n);
        hi.Fill(kDblMax);
    }
    controller.SetConvertSpaceCoordinateOutputRange(m_iConversionSlot, lo.GetData(), hi.GetData(), n);
}
