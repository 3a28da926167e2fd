// The sampled outline of a calculation controller's slot, as the curve
// editors read it: the counts checked before any buffer is used.
#pragma once

class DEZUvavevUzavurodu;

// Buffers (the slot's own, valid until the slot changes) and counts of one
// sampling: nCount points of nDem values, point-major.
struct COutlineSampling {
    double* pDir = nullptr;
    double* pPos = nullptr;
    double* pTime = nullptr;
    int nDem = 0;
    int nCount = 0;
};

// Samples slot with nInc points inserted per section and no step below
// fMinStep; the boundary columns go to data slot iDataSlot (-1: stay in the
// slot). Raises the report unless the outline has nDem values, two points
// or more and every buffer.
COutlineSampling SampleOutlineSlot(DEZUvavevUzavurodu& ctl, int slot, int nInc, double fMinStep, int iDataSlot,
                                   int nDem);
