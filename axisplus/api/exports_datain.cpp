// Exports of the encoder trigger list in the engine's own codes, the
// encoder trigger state, the analog inputs, the batch getters of axis
// velocities, targets and limit states and of encoder counts, and the slave
// list of a bound master axis.
#include "axisplus/api/axisplus_api.h"
#include "axisplus/engine/encoder_work.h"
#include "axisplus/engine/state_work.h"

int ZR_Controler_Extend::Encoder_Set_TrigOutput_Ex(int nEncoder_Data_ID, int nCount, int64_t* pnTrigPos,
                                                   int* pnCompareMode, int* pnOutput_Pin, int* pnOutputMode,
                                                   double* pfOutput_Time_ms, int* pnReserved) {
    return ZR_Extend_Work::Encoder_Set_TrigOutput_Ex(nEncoder_Data_ID, nCount, pnTrigPos, pnCompareMode, pnOutput_Pin,
                                                     pnOutputMode, pfOutput_Time_ms, pnReserved);
}

// The count, the pending and the done triggers of an initialised encoder,
// read inside a call scope (the engine may not be deleted meanwhile):
// 1, or the engine's not-initialised text and 0 with nothing written.
int ZR_Controler_Extend::Encoder_Get_TrigState(int nEncoder_Data_ID, int64_t& nValue, int& nPending, int64_t& nDone) {
    return ZR_Extend_Work::Encoder_Get_TrigState(nEncoder_Data_ID, nValue, nPending, nDone);
}

int ZR_Controler_Extend::Encoder_Clear_TrigOutput(int nEncoder_Data_ID) {
    return ZR_Extend_Work::Encoder_Clear_TrigOutput(nEncoder_Data_ID);
}

int ZR_Controler_Extend::Encoder_BatchGet_Value(int nCount, int* pgnEncoderID, int64_t* pgnValue) {
    return ZR_Extend_Work::Encoder_BatchGet_Value(nCount, pgnEncoderID, pgnValue);
}

int ZR_Controler_Extend::Axis_BatchGet_Cur_Vel(int nCount, int* pgnAxisID, double* pgfVel) {
    return ZR_Extend_Work::Axis_BatchGet_Cur_Vel(nCount, pgnAxisID, pgfVel);
}

int ZR_Controler_Extend::Axis_BatchGet_Target_Pos(int nCount, int* pgnAxisID, double* pgfPos) {
    return ZR_Extend_Work::Axis_BatchGet_Target_Pos(nCount, pgnAxisID, pgfPos);
}

int ZR_Controler_Extend::Axis_BatchGet_SoftLimit_State(int nCount, int nMode, int* pgnAxisID, int* pgnLimit_Min,
                                                       int* pgnLimit_Max) {
    return ZR_Extend_Work::Axis_BatchGet_SoftLimit_State(nCount, nMode, pgnAxisID, pgnLimit_Min, pgnLimit_Max);
}

int ZR_Controler_Extend::Axis_BatchGet_SensorLimit_State(int nCount, int* pgnAxisID, int* pgnLimit_Min,
                                                         int* pgnLimit_Max) {
    return ZR_Extend_Work::Axis_BatchGet_SensorLimit_State(nCount, pgnAxisID, pgnLimit_Min, pgnLimit_Max);
}

int ZR_Controler_Extend::AnalogIn_Init(int nCanID, int nChannel, int nAnalog_ID) {
    return ZR_Extend_Work::AnalogIn_Init(nCanID, nChannel, nAnalog_ID);
}

int ZR_Controler_Extend::AnalogIn_Read_Value(int nAnalog_ID, double* pfValue) {
    return ZR_Extend_Work::AnalogIn_Read_Value(nAnalog_ID, pfValue);
}

int ZR_Controler_Extend::AnalogIn_Get_DataIn_Channel(int nAnalog_ID) {
    return ZR_Extend_Work::AnalogIn_Get_DataIn_Channel(nAnalog_ID);
}

int ZR_Controler_Extend::Get_Axis_Slave_Bind_State(int nMasterAxis, CMyArray<int>& gnAxis) {
    return ZR_Extend_Work::Get_Axis_Slave_Bind_State(nMasterAxis, gnAxis);
}
