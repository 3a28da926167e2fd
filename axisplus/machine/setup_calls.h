// The extension calls the machine set-up window and the jog callbacks make.
//
// The set-up object (the set-up window, its editors, the axis bindings of
// Refresh_Axis_Follow) reaches AxisLink's flat functions through the AxisLink
// port (AxisLinkPort()) and everything else through this table: the
// exported extension functions, the ready-made jog programs, the outline
// program of a jog, the calibration export and the tuning tools. SetupCalls() starts filled
// with the real functions; a test puts its recorder in the table's place
// for the length of a scope and restores the table afterwards (copy it
// before, assign it back after). Set while no set-up window runs.
#pragma once

#include <cstdint>

#include "axisplus/coordconv/coordconv_extend.h"

class CMechine_EasyTrim;

struct CSetupCalls {
    // ---- exports ----
    int (*Manual_Trig_All_Stop)();
    int (*DigitOut_PreciousTrig_SetCurIoOutput)(int nOutIoID, int bVal);
    void (*DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO)(int iThread, int nOutIoID, double fDelay_ms, int bVal);
    int (*PROFILE_AXIS_SEEK_ORIGIN)(int iThread, int iAxis);
    int (*Get_Cur_Axis_Pos)(int nAxisID, double* pfPos);
    int (*IoOut_BatchSet_CurValue)(int nCount, int* pgnID, int* pgnValue);
    int (*IoIn_BatchGet_Value)(int nCount, int* pgnID, int* pgnValue);
    int (*IoOut_BatchGet_Value)(int nCount, int* pgnID, int* pgnValue);
    int (*Axis_BatchGet_RunState)(int nCount, int* pgnAxisID, int* pgbRun);
    int (*Axis_BatchGet_Cur_Pos)(int nCount, int* pgnAxisID, double* pgfPos);
    int (*Axis_BatchGet_Target_Pos)(int nCount, int* pgnAxisID, double* pgfPos);
    int (*Axis_BatchGet_Cur_Vel)(int nCount, int* pgnAxisID, double* pgfVel);
    int (*Encoder_BatchGet_Value)(int nCount, int* pgnEncoderID, int64_t* pgnValue);
    int (*AnalogIn_Read_Value)(int nAnalog_ID, double* pfValue);
    int (*HandWheel_Bind_Axis)(int nHandWheel_Data_ID, int nAxisID, double fRatio);
    int (*Get_Free_Thread)(int nMode);
    int (*Try_Map_Virtual_Axis_2_Buffer)(int iThread, int nAxis, double fVel, double fAcc, double fJerk);
    int (*Set_Axis_Bind)(int nAxisID, int nMasterAxisID, int bFeedback, int bBind);
    int (*Set_Axis_Limit_Sensor_Clear)(int nAxis);
    int (*Set_Axis_Limit_Sensor)(int nAxisID, int nIoID, int bInvert, int bPositive, int bEnable);
    int (*Axis_Set_Delay)(int nAxisID, double fDelay_s);
    // ---- ready-made jog programs (ZR_Controller_Extend_Cmd) ----
    void (*JOG_GO)(int iThread, int iAxis, double fDistance, double fLimitPos);
    void (*JOG_STEP)(int iThread, int iAxis, double fDistance, double fLimitPos);
    int (*JOG_STOP)(int iThread, int iAxis);
    // ---- the jog outline's following program, the calibration export ----
    int (*JogOutline2Controller)(int insThread, int runThread, const C_CoordConv_Extend::tJogParam& jog,
                                 CMyArray<int> axes, int jogAxis, int outlineSlot);
    int (*Export_DeviceConfig)(CMechine_EasyTrim& profile);
    // ---- the tuning tools of the set-up object (its own members) ----
    int (*DoRepeatGo)(CMechine_EasyTrim& m);
    int (*RepeatTest)(CMechine_EasyTrim& m, int iAxis);
    void (*Do_SearchParam_Dlg)(CMechine_EasyTrim& m);
    void (*Search_Vel)(CMechine_EasyTrim& m, int iAxis);
    void (*Search_Acc)(CMechine_EasyTrim& m, int iAxis);
    void (*Search_Jerk)(CMechine_EasyTrim& m, int iAxis);
    void (*Seek_Delay_Param)(CMechine_EasyTrim& m);
    void (*Seek_Delay_Modify)(CMechine_EasyTrim& m, double fSteps);
};

// The table in force.
CSetupCalls& SetupCalls();
// A table filled with the real functions.
CSetupCalls RealSetupCalls();
