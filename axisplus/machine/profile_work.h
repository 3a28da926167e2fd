// The machine profile's work, for its exports and for the library's own
// callers: load a profile, write the template, bring the controller up from
// it and release it, read its axes and points, and home one profile axis.
// They wrap the process's one CMechine_EasyTrim. Each function is its
// export's whole frame and work (axisplus/api/exports.def names the frame).
//
// The string results of the getters point into the profile object and stay
// valid until the next load or template.
#pragma once

#include "platform/win/wintypes.h"

namespace ZR_Extend_Work {
int Profile_Load(const WCHAR* pFile);
int Profile_Gen_Prototype(const WCHAR* pFile);
int Profile_Init_Controller(int bReBuild);
void Profile_DeInit_Controller();
int PROFILE_AXIS_SEEK_ORIGIN(int iThread, int iAxis);
const WCHAR* Profile_Get_Controller_Path();
int Profile_Get_Axis_Count();
const WCHAR* Profile_Get_Axis_Name(int iAxis);
int Profile_Find_Axis_Name(const WCHAR* pName);
int Profile_Get_Axis_Master(int iAxis);
double Profile_Get_Axis_PulseRatio(int iAxis);
double Profile_Get_Axis_MaxPos(int iAxis);
double Profile_Get_Axis_MinPos(int iAxis);
double Profile_Get_Axis_Vel(int iAxis);
double Profile_Get_Axis_Acc(int iAxis);
double Profile_Get_Axis_Jerk(int iAxis);
double Profile_Get_Axis_JogVel(int iAxis);
double Profile_Get_Axis_JogDistance(int iAxis);
int Profile_Get_Axis_Enable_Output_ID(int iAxis);
int Profile_Get_Axis_ClrAlm_Output_ID(int iAxis);
int Profile_Get_Axis_Alarm_Input_ID(int iAxis);
int Profile_Get_Axis_InPos_Input_ID(int iAxis);
int Profile_Get_Axis_Ready_Input_ID(int iAxis);
int Profile_Get_Axis_Cur_SensorLimit_State(int iAxis, int* pnLimit_Min, int* pnLimit_Max);
int Profile_Get_Axis_SeekOrigin_Input_ID(int iAxis);
int Profile_Get_IoIn_Count();
const WCHAR* Profile_Get_IoIn_Name(int iIoIn);
int Profile_Find_IoIn_Name(const WCHAR* pName);
int Profile_Get_IoOut_Count();
const WCHAR* Profile_Get_IoOut_Name(int iIoOut);
int Profile_Find_IoOut_Name(const WCHAR* pName);
int Profile_Do_Trim_Dlg(const WCHAR* pCaption, const WCHAR* pTeachFile);
int Do_FindTrimFile_Dlg(WCHAR* path);
}  // namespace ZR_Extend_Work
