// The precise-trigger outputs' work, for their exports and for the library's
// own callers: the set-up of an output of the output device, edges stamped
// with a time and queued in the device's FIFO, their PWM trains and the
// direct switching of an output. Every function carries its export's frame:
// the argument checks, the timing scope and the call scope.
#pragma once

namespace ZR_Extend_Work {
int DigitOut_PreciousTrig_Init(int nCanID, int nChannel, int iOutIoIndex, int nTimeChannel, int nFallChannel,
                               int nRiseChannel, double fSyncTime, int nOutIoID);
void DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(int iThread, int nOutIoID, double fDelay_ms, int bVal);
void DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_R(int iThread, int nOutIoID, int nDelayReg, int nValReg);
void DIGITOUT_PRECIOUTTRIG_TOGGLE_OUTPUT_IO(int iThread, int nOutIoID, double fDelay_ms);
void TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM(int iThread, int nOutIoID, double fHigh_ms, double fLow_ms, int nCount);
void TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_PWM_R(int iThread, int nOutIoID, int nHighReg, int nLowReg, int nCountReg);
void TILL_DIGITOUT_PRECIOUTTRIG_GENERATE_MULTIPHASE_PWM(int iThread, int nOutCount, double fPeriod_ms, int* pnOutIoID,
                                                        double* pfStart_ms, double* pfWidth_ms, int nCount);
int DigitOut_PreciousTrig_SetCurIoOutput(int nOutIoID, int bVal);
}  // namespace ZR_Extend_Work
