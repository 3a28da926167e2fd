// Loading the convertor-form chain from a tLinerConv or a C_CoordConv_Extend.
#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/coordconv/coordconv2.h"
#include "axisplus/coordconv/coordconv_extend.h"
#include "basekit/hooks/vcdumpmessage.h"

// Turns an axis chain into the convertor's saved byte form and keeps it in ConvBuffer, beside the
// kind of each axis and the original target. An extended chain is first flattened by ToLinerConv
// into lists with one entry per axis; the tLinerConv overload then checks those lists, builds the
// chain in a pooled controller and stores the outcome. m_iConversionSlot is read here and not set,
// so it has to be chosen before loading.
void C_CoordConv_2::Add(tLinerConv conv) {
    const int n = conv.gnBeRotate.GetSize();
    MY_ASSERT(conv.gcAxisVector.GetSize() == n);
    MY_ASSERT(conv.gcRotatePoint.GetSize() == n);
    MY_ASSERT(conv.gfScaleK.GetSize() == n);
    for (int i = 0; i < n; ++i) MY_ASSERT(conv.gnBeRotate[i] == 0 || conv.gnBeRotate[i] == 1);

    // The chain is built in the borrowed object's slot and its memory form
    // copied out; the members change together only after every call passed,
    // so a chain the convertor refuses leaves the object as it was.
    CPooledController borrowed;
    DEZUvavevUzavurodu& c = borrowed.Get();
    const int slot = m_iConversionSlot;
    c.BeginSetSpaceCoordinatesConversion(slot);
    c.ResetOrgForwardPointAndOrgForwardVector(slot);
    for (int i = 0; i < n; ++i) {
        if (conv.gnBeRotate[i] == 0)
            c.AddTranslationConversionAxis(slot, conv.gcAxisVector[i].m_Val, 0);
        else
            c.AddRotateConversionAxis(slot, conv.gcRotatePoint[i].m_Val, conv.gcAxisVector[i].m_Val, 0);
    }
    c.SetConvertSpaceCoordinatesOutputScale(slot, conv.gfScaleK.GetData(), n);

    CBuffer bytes;
    {
        // The lock spans both the save and the copy, because p points to memory handed out by the
        // convertor, not to a buffer of this function.
        CAutoLock<CMyCriticalSection> lock(&cConvertorLock());
        void* p = nullptr;
        int count = 0;
        c.SaveSpaceCoordinateConversionStructToMem(slot, p, count);
        // A negative count becomes 0 first; cast directly, -1 would turn into
        // 18446744073709551615.
        bytes.SetBuffer(p, count > 0 ? static_cast<ULONGLONG>(count) : 0);
    }

    m_nStationID = 0;
    bRotateAxis = conv.gnBeRotate;
    OrgTarget.Vector = conv.gcOrgTargetVector;
    OrgTarget.Point = conv.gcOrgTargetPoint;
    ConvBuffer = bytes;
}

C_CoordConv_2::tLinerConv C_CoordConv_2::ToLinerConv(const C_CoordConv_Extend& chain,
                                                      const CMyArray<CMyVector<3>>& rotatePointOffsets) {
    tLinerConv out;
    const int n = chain.m_gcConv.GetSize();
    int used = 0;
    for (int i = 0; i < n; ++i) {
        C_CoordConv_Extend::tConv e = chain.m_gcConv[i];
        if (e.nType == C_CoordConv_Extend::kTranslationAxis) {
            out.gnBeRotate.Add(0);
        } else {
            MY_ASSERT(e.nType == C_CoordConv_Extend::kRotateAxis);
            out.gnBeRotate.Add(1);
            // Offsets are matched to rotation axes in order, not to chain positions: with kinds 0,
            // 1, 1 and the single offset (0, 0, 5), axis 1 at (1, 0, 0) moves to (1, 0, 5) and
            // axis 2 stays.
            if (used < rotatePointOffsets.GetSize()) e.cPoint = e.cPoint + rotatePointOffsets[used++];
        }
        out.gcAxisVector.Add(e.cVector);
        out.gcRotatePoint.Add(e.cPoint);
    }
    for (int t = 0; t < chain.m_gcOrgTarget.GetSize(); ++t) {
        const C_CoordConv_Extend::tConv& e = chain.m_gcOrgTarget[t];
        // The flat lists have no place for a binding, so only targets on the last axis can be
        // carried over; with 3 axes that is index 2.
        MY_ASSERT(e.nBindAxis == n - 1);
        switch (e.nType) {
            case C_CoordConv_Extend::kTargetPoint: out.gcOrgTargetPoint.Add(e.cPoint); break;
            case C_CoordConv_Extend::kTargetVector: out.gcOrgTargetVector.Add(e.cVector); break;
            case C_CoordConv_Extend::kTargetPointWithCoord:
                out.gcOrgTargetPoint.Add(e.cPoint);
                out.gcOrgTargetVector.Add(e.cVector);
                break;
            default: MY_ASSERT(false);
        }
    }
    out.gfScaleK = chain.m_gfScaleK;
    // No scales at all means 1.0 for each axis; any other wrong length is stopped by the check
    // below.
    if (out.gfScaleK.GetSize() == 0) {
        out.gfScaleK.SetArraySize(n);
        out.gfScaleK.Fill(1.0);
    }
    MY_ASSERT(out.gfScaleK.GetSize() == n);
    return out;
}

void C_CoordConv_2::Add(const C_CoordConv_Extend& chain, const CMyArray<CMyVector<3>>& rotatePointOffsets) {
    Add(ToLinerConv(chain, rotatePointOffsets));
}
