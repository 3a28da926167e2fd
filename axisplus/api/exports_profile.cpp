// Exports of the machine profile: faces over their work in
// axisplus/machine/profile_work.h.
#include "axisplus/api/axisplus_api.h"
#include "axisplus/machine/profile_work.h"

int ZR_Controler_Extend::Profile_Load(const WCHAR* pFile) { return ZR_Extend_Work::Profile_Load(pFile); }

int ZR_Controler_Extend::Profile_Gen_Prototype(const WCHAR* pFile) {
    return ZR_Extend_Work::Profile_Gen_Prototype(pFile);
}

int ZR_Controler_Extend::Profile_Init_Controller(int bReBuild) {
    return ZR_Extend_Work::Profile_Init_Controller(bReBuild);
}

void ZR_Controler_Extend::Profile_DeInit_Controller() { ZR_Extend_Work::Profile_DeInit_Controller(); }

int ZR_Controler_Extend::PROFILE_AXIS_SEEK_ORIGIN(int iThread, int iAxis) {
    return ZR_Extend_Work::PROFILE_AXIS_SEEK_ORIGIN(iThread, iAxis);
}

const WCHAR* ZR_Controler_Extend::Profile_Get_Controller_Path() {
    return ZR_Extend_Work::Profile_Get_Controller_Path();
}

int ZR_Controler_Extend::Profile_Get_Axis_Count() { return ZR_Extend_Work::Profile_Get_Axis_Count(); }

const WCHAR* ZR_Controler_Extend::Profile_Get_Axis_Name(int iAxis) {
    return ZR_Extend_Work::Profile_Get_Axis_Name(iAxis);
}

int ZR_Controler_Extend::Profile_Find_Axis_Name(const WCHAR* pName) {
    return ZR_Extend_Work::Profile_Find_Axis_Name(pName);
}

int ZR_Controler_Extend::Profile_Get_Axis_Master(int iAxis) { return ZR_Extend_Work::Profile_Get_Axis_Master(iAxis); }

double ZR_Controler_Extend::Profile_Get_Axis_PulseRatio(int iAxis) {
    return ZR_Extend_Work::Profile_Get_Axis_PulseRatio(iAxis);
}

double ZR_Controler_Extend::Profile_Get_Axis_MaxPos(int iAxis) {
    return ZR_Extend_Work::Profile_Get_Axis_MaxPos(iAxis);
}

double ZR_Controler_Extend::Profile_Get_Axis_MinPos(int iAxis) {
    return ZR_Extend_Work::Profile_Get_Axis_MinPos(iAxis);
}

double ZR_Controler_Extend::Profile_Get_Axis_Vel(int iAxis) { return ZR_Extend_Work::Profile_Get_Axis_Vel(iAxis); }

double ZR_Controler_Extend::Profile_Get_Axis_Acc(int iAxis) { return ZR_Extend_Work::Profile_Get_Axis_Acc(iAxis); }

double ZR_Controler_Extend::Profile_Get_Axis_Jerk(int iAxis) { return ZR_Extend_Work::Profile_Get_Axis_Jerk(iAxis); }

double ZR_Controler_Extend::Profile_Get_Axis_JogVel(int iAxis) {
    return ZR_Extend_Work::Profile_Get_Axis_JogVel(iAxis);
}

double ZR_Controler_Extend::Profile_Get_Axis_JogDistance(int iAxis) {
    return ZR_Extend_Work::Profile_Get_Axis_JogDistance(iAxis);
}

int ZR_Controler_Extend::Profile_Get_Axis_Enable_Output_ID(int iAxis) {
    return ZR_Extend_Work::Profile_Get_Axis_Enable_Output_ID(iAxis);
}

int ZR_Controler_Extend::Profile_Get_Axis_ClrAlm_Output_ID(int iAxis) {
    return ZR_Extend_Work::Profile_Get_Axis_ClrAlm_Output_ID(iAxis);
}

int ZR_Controler_Extend::Profile_Get_Axis_Alarm_Input_ID(int iAxis) {
    return ZR_Extend_Work::Profile_Get_Axis_Alarm_Input_ID(iAxis);
}

int ZR_Controler_Extend::Profile_Get_Axis_InPos_Input_ID(int iAxis) {
    return ZR_Extend_Work::Profile_Get_Axis_InPos_Input_ID(iAxis);
}

int ZR_Controler_Extend::Profile_Get_Axis_Ready_Input_ID(int iAxis) {
    return ZR_Extend_Work::Profile_Get_Axis_Ready_Input_ID(iAxis);
}

int ZR_Controler_Extend::Profile_Get_Axis_Cur_SensorLimit_State(int iAxis, int* pnLimit_Min, int* pnLimit_Max) {
    return ZR_Extend_Work::Profile_Get_Axis_Cur_SensorLimit_State(iAxis, pnLimit_Min, pnLimit_Max);
}

int ZR_Controler_Extend::Profile_Get_Axis_SeekOrigin_Input_ID(int iAxis) {
    return ZR_Extend_Work::Profile_Get_Axis_SeekOrigin_Input_ID(iAxis);
}

int ZR_Controler_Extend::Profile_Get_IoIn_Count() { return ZR_Extend_Work::Profile_Get_IoIn_Count(); }

const WCHAR* ZR_Controler_Extend::Profile_Get_IoIn_Name(int iIoIn) {
    return ZR_Extend_Work::Profile_Get_IoIn_Name(iIoIn);
}

int ZR_Controler_Extend::Profile_Find_IoIn_Name(const WCHAR* pName) {
    return ZR_Extend_Work::Profile_Find_IoIn_Name(pName);
}

int ZR_Controler_Extend::Profile_Get_IoOut_Count() { return ZR_Extend_Work::Profile_Get_IoOut_Count(); }

const WCHAR* ZR_Controler_Extend::Profile_Get_IoOut_Name(int iIoOut) {
    return ZR_Extend_Work::Profile_Get_IoOut_Name(iIoOut);
}

int ZR_Controler_Extend::Profile_Find_IoOut_Name(const WCHAR* pName) {
    return ZR_Extend_Work::Profile_Find_IoOut_Name(pName);
}

int ZR_Controler_Extend::Profile_Do_Trim_Dlg(const WCHAR* pCaption, const WCHAR* pTeachFile) {
    return ZR_Extend_Work::Profile_Do_Trim_Dlg(pCaption, pTeachFile);
}

int ZR_Controler_Extend::Do_FindTrimFile_Dlg(WCHAR* path) { return ZR_Extend_Work::Do_FindTrimFile_Dlg(path); }
