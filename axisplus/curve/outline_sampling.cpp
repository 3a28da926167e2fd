/*
 * Lets the controller fill the pointers and counts of one sampling, and hands them to the caller
 * only after the counts and all three pointers have been checked.
 */
#include "axisplus/curve/outline_sampling.h"

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "basekit/hooks/vcdumpmessage.h"

COutlineSampling SampleOutlineSlot(DEZUvavevUzavurodu& ctl, int slot, int nInc, double fMinStep, int iDataSlot,
                                   int nDem) {
    COutlineSampling s;
    ctl.GetOutLineInformation(slot, nInc, fMinStep, s.pDir, s.pPos, s.pTime, s.nDem, s.nCount, iDataSlot);
    MY_ASSERT(s.nDem == nDem);
    MY_ASSERT(s.nCount >= 2);
    MY_ASSERT(s.pDir != nullptr && s.pPos != nullptr && s.pTime != nullptr);
    return s;
}
