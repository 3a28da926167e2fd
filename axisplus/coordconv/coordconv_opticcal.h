// Internals of the optic-centre calibration that tests reach: the entry of
// the minimum search and the process-wide result cache.
#pragma once

#include "axisplus/coordconv/coordconv_extend.h"
#include "axisplus/coordconv/coordconv_opticfit.h"
#include "platform/win/wintypes.h"

class DEZUvavevUzavurodu;

namespace coordconv_optic {

// The minimum search of a controller object, with its own arguments. The
// library binds the controller's CalibrationInvSerialTranslation_OpticUserData.
using tSearchEntry = void (*)(DEZUvavevUzavurodu& controller, int iConversionSlot, double* pVectors,
                              double* pPoints, double* pUserPoints, int iActuatorOutLineSlot, double fMaxCalTime,
                              WCHAR* pSaveFileName, WCHAR* pLoadFileName, int& nRet_MainWhileLoopCount,
                              double& fRet_MaxAbsError);
// The bound entry (tests may bind a scripted one and restore the default).
tSearchEntry& SearchEntry();
void RealSearch(DEZUvavevUzavurodu& controller, int iConversionSlot, double* pVectors, double* pPoints,
                double* pUserPoints, int iActuatorOutLineSlot, double fMaxCalTime, WCHAR* pSaveFileName,
                WCHAR* pLoadFileName, int& nRet_MainWhileLoopCount, double& fRet_MaxAbsError);

using tCache = tChainCache<C_CoordConv_Extend>;
// Created on first use.
tCache& Cache();
// Forgets the cached chains and the load (tests start a new "process").
void ResetCacheForTest();

}  // namespace coordconv_optic
