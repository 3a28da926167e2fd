// Exports of the encoders and handwheels: set-up, counts and circular range
// forwarded to the engine, and the trigger exports, which build the trigger
// list themselves (mapping the caller's mode numbers to the device's codes)
// and hand it to the engine.
#include "axisplus/api/axisplus_api.h"
#include "axisplus/engine/encoder_work.h"

int ZR_Controler_Extend::Encoder_Init(int nCanID, int nChannel, int nEncoder_Data_ID) {
    return ZR_Extend_Work::Encoder_Init(nCanID, nChannel, nEncoder_Data_ID);
}

int ZR_Controler_Extend::Encoder_Read_Value(int nEncoder_Data_ID, int64_t* pnValue) {
    return ZR_Extend_Work::Encoder_Read_Value(nEncoder_Data_ID, pnValue);
}

int ZR_Controler_Extend::Encoder_Write_Value(int nEncoder_Data_ID, int64_t nValue) {
    return ZR_Extend_Work::Encoder_Write_Value(nEncoder_Data_ID, nValue);
}

int ZR_Controler_Extend::Encoder_Set_Circular_Range(int nEncoder_Data_ID, int64_t nMinValue, int64_t nMaxValue) {
    return ZR_Extend_Work::Encoder_Set_Circular_Range(nEncoder_Data_ID, nMinValue, nMaxValue);
}

int ZR_Controler_Extend::Encoder_Get_DataIn_Channel(int nEncoder_Data_ID) {
    return ZR_Extend_Work::Encoder_Get_DataIn_Channel(nEncoder_Data_ID);
}

int ZR_Controler_Extend::Encoder_Set_TrigOutput(int nEncoder_Data_ID, int nCompareMode, int64_t nTrig_FirstPos,
                                                double fTrig_Increment, int nTrig_Count, int nTrig_TargetID,
                                                int nOutputMode, double fOutput_Time_ms) {
    return ZR_Extend_Work::Encoder_Set_TrigOutput(nEncoder_Data_ID, nCompareMode, nTrig_FirstPos, fTrig_Increment,
                                                  nTrig_Count, nTrig_TargetID, nOutputMode, fOutput_Time_ms);
}

int ZR_Controler_Extend::Encoder_Set_ImdTrigOutput(int nEncoder_Data_ID, int nTrig_TargetID, int nOutputMode,
                                                   double fOutput_Time_ms) {
    return ZR_Extend_Work::Encoder_Set_ImdTrigOutput(nEncoder_Data_ID, nTrig_TargetID, nOutputMode, fOutput_Time_ms);
}

int ZR_Controler_Extend::Encoder_Set_TrigOutput_Batch(int nEncoder_Data_ID, int nTrig_Count, int* pnCompareMode,
                                                      int64_t* pnTrigPos, int* pnOutput_Pin, int* pnOutputMode,
                                                      double* pfOutput_Time_ms) {
    return ZR_Extend_Work::Encoder_Set_TrigOutput_Batch(nEncoder_Data_ID, nTrig_Count, pnCompareMode, pnTrigPos,
                                                        pnOutput_Pin, pnOutputMode, pfOutput_Time_ms);
}

int ZR_Controler_Extend::Encoder_Set_ExtTrigOutput(int nEncoder_Data_ID, int nExtTrigPos_Edge, int nTrig_Count,
                                                   int* pnCompareMode, int64_t* pnTrigPos, int* pnOutput_Pin,
                                                   int* pnOutputMode, double* pfOutput_Time_ms) {
    return ZR_Extend_Work::Encoder_Set_ExtTrigOutput(nEncoder_Data_ID, nExtTrigPos_Edge, nTrig_Count, pnCompareMode,
                                                     pnTrigPos, pnOutput_Pin, pnOutputMode, pfOutput_Time_ms);
}

int ZR_Controler_Extend::Encoder_Get_TrigOutput_DoneCount(int nEncoder_Data_ID, int* pnCount) {
    return ZR_Extend_Work::Encoder_Get_TrigOutput_DoneCount(nEncoder_Data_ID, pnCount);
}

int ZR_Controler_Extend::Encoder_Get_TrigOutput_PendingCount(int nEncoder_Data_ID, int* pnCount) {
    return ZR_Extend_Work::Encoder_Get_TrigOutput_PendingCount(nEncoder_Data_ID, pnCount);
}

int ZR_Controler_Extend::HandWheel_Init(int nCanID, int nChannel, int nHandWheel_Data_ID) {
    return ZR_Extend_Work::HandWheel_Init(nCanID, nChannel, nHandWheel_Data_ID);
}

int ZR_Controler_Extend::HandWheel_Bind_Axis(int nHandWheel_Data_ID, int nAxisID, double fRatio) {
    return ZR_Extend_Work::HandWheel_Bind_Axis(nHandWheel_Data_ID, nAxisID, fRatio);
}
