// The hand-over of the encoder trigger exports: every list they build goes
// to the engine's Encoder_Set_TrigOutput through one sink, which a test may
// replace to see the exact list (entries in order) without a device.
#pragma once

#include <functional>

#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "basekit/containers/myarray.h"

namespace zrplus {

using EncoderTrigVar = ZR_VovoziVuzodoverExtend_Client_Internal::tEncoder_Set_Trig_Output_Var;
using EncoderTrigSink = std::function<int(int nEncoder_Data_ID, const CMyArray<EncoderTrigVar>& list)>;

// Replaces the sink (an empty function restores the engine); for tests.
void SetEncoderTrigSinkForTest(EncoderTrigSink sink);
// Hands the list on: the sink set for a test, else the engine.
int HandEncoderTrigList(int nEncoder_Data_ID, const CMyArray<EncoderTrigVar>& list);
// Forgets that the one-time zero-count texts were shown; for tests.
void ResetEncoderZeroCountTextsForTest();

}  // namespace zrplus

// The encoder and handwheel exports' work, for their exports and for the
// library's own callers: set-up, counts and circular range forwarded to the
// engine, the trigger lists built and handed on, and the polled reads of
// encoders, analog inputs and axis batches. Every function carries its
// export's frame: the argument checks, the timing scope and the call scope.
namespace ZR_Extend_Work {
int Encoder_Init(int nCanID, int nChannel, int nEncoder_Data_ID);
int Encoder_Read_Value(int nEncoder_Data_ID, int64_t* pnValue);
int Encoder_Write_Value(int nEncoder_Data_ID, int64_t nValue);
int Encoder_Set_Circular_Range(int nEncoder_Data_ID, int64_t nMinValue, int64_t nMaxValue);
int Encoder_Get_DataIn_Channel(int nEncoder_Data_ID);
int Encoder_Set_TrigOutput(int nEncoder_Data_ID, int nCompareMode, int64_t nTrig_FirstPos, double fTrig_Increment,
                           int nTrig_Count, int nTrig_TargetID, int nOutputMode, double fOutput_Time_ms);
int Encoder_Set_ImdTrigOutput(int nEncoder_Data_ID, int nTrig_TargetID, int nOutputMode, double fOutput_Time_ms);
int Encoder_Set_TrigOutput_Batch(int nEncoder_Data_ID, int nTrig_Count, int* pnCompareMode, int64_t* pnTrigPos,
                                 int* pnOutput_Pin, int* pnOutputMode, double* pfOutput_Time_ms);
int Encoder_Set_ExtTrigOutput(int nEncoder_Data_ID, int nExtTrigPos_Edge, int nTrig_Count, int* pnCompareMode,
                              int64_t* pnTrigPos, int* pnOutput_Pin, int* pnOutputMode, double* pfOutput_Time_ms);
int Encoder_Get_TrigOutput_DoneCount(int nEncoder_Data_ID, int* pnCount);
int Encoder_Get_TrigOutput_PendingCount(int nEncoder_Data_ID, int* pnCount);
int HandWheel_Init(int nCanID, int nChannel, int nHandWheel_Data_ID);
int HandWheel_Bind_Axis(int nHandWheel_Data_ID, int nAxisID, double fRatio);
int Encoder_Set_TrigOutput_Ex(int nEncoder_Data_ID, int nCount, int64_t* pnTrigPos, int* pnCompareMode,
                              int* pnOutput_Pin, int* pnOutputMode, double* pfOutput_Time_ms, int* pnReserved);
int Encoder_Get_TrigState(int nEncoder_Data_ID, int64_t& nValue, int& nPending, int64_t& nDone);
int Encoder_Clear_TrigOutput(int nEncoder_Data_ID);
int Encoder_BatchGet_Value(int nCount, int* pgnEncoderID, int64_t* pgnValue);
int Axis_BatchGet_Cur_Vel(int nCount, int* pgnAxisID, double* pgfVel);
int Axis_BatchGet_Target_Pos(int nCount, int* pgnAxisID, double* pgfPos);
int Axis_BatchGet_SoftLimit_State(int nCount, int nMode, int* pgnAxisID, int* pgnLimit_Min, int* pgnLimit_Max);
int Axis_BatchGet_SensorLimit_State(int nCount, int* pgnAxisID, int* pgnLimit_Min, int* pgnLimit_Max);
int AnalogIn_Init(int nCanID, int nChannel, int nAnalog_ID);
int AnalogIn_Read_Value(int nAnalog_ID, double* pfValue);
int AnalogIn_Get_DataIn_Channel(int nAnalog_ID);
}  // namespace ZR_Extend_Work
