// The curve exports' work, for their exports and for the library's own
// callers: building a curve (speed parameters, lines, arcs, free curves,
// waits), running it and asking about it, and the triggers along it. Every
// function works on the editor of iCurve from the curve table
// (axisplus/curve/curvetable.h) and carries its export's frame: the timing
// scope and the argument checks.
#pragma once

#include <cstdint>

// Declares the calls through which a curve is described, run and queried by its number iCurve. A
// caller sets the speed parameters, appends lines, arcs, free curves and waits, ties triggers to
// the commands, and then executes the curve or asks for positions and times. Axis data comes as a
// count with parallel arrays, where entry i of each array belongs to the axis at entry i of the id
// array. Two settings take no iCurve and so cannot differ between curves.
template <typename T>
class CMyArray;
// The conversion chain, for the function that takes one.
class C_CoordConv_Extend;

namespace ZR_Extend_Work {
int Curve_Set_Param(int iCurve, int nAxis_Count, const int* pAxis_ID, const double* pfVel, const double* pfAcc,
                    const double* pfJerk, const int* pbCombined);
// Takes the same arguments as Curve_Set_Param but for a section. In the editor, section parameters
// go to the next stored command only: in the wait tests the first wait after them carries them and
// the second has none.
int Curve_Set_Section_AxisSpeed(int iCurve, int nAxis_Count, const int* pAxis_ID, const double* pfVel,
                                const double* pfAcc, const double* pfJerk, const int* pbCombined);
// nCmdIndex is an output and counts from 0: the third command of a curve reports 2. Keep it when a
// trigger or query must refer to this command later.
int Append_Line_Pos(int iCurve, int nAxis_Count, const int* pAxis_ID, const double* pPos, double fLine_Vel,
                    double fEnd_Vel, int nMark, int& nCmdIndex);
int Append_FreeCurve_Pos(int iCurve, int nAxis_Count, const int* pAxis_ID, const double* pPos, double fLine_Vel,
                         double fEnd_Vel, int nMark, int& nCmdIndex);
int Append_Arc_Center(int iCurve, int nAxis_Count, const int* pAxis_ID, const double* pCenter, const double* pPos,
                      int nDir, int nRound, double fLine_Vel, double fEnd_Vel, int nMark, int& nCmdIndex);
int Append_Arc_3Pos(int iCurve, int nAxis_Count, const int* pAxis_ID, const double* pMidPos, const double* pPos,
                    int nFull_Circle, double fLine_Vel, double fEnd_Vel, int nMark, int& nCmdIndex);
int Append_SpaceArc(int iCurve, int nAxis_Count, const int* pAxisID, int nPointCount, const double* pPos,
                    const double* pfMax_Vel, double fEnd_Vel, int nMark, int& nCmdIndex);
int Append_Free_Curve(int iCurve, int nAxis_Count, const int* pAxis_ID, int nPointCount, const double* pPos,
                      const double* pfMax_Vel, double fEnd_Vel, int nMark, int& nCmdIndex);
// The editor's wait needs a start point, so a line or other move must come first; on an empty
// curve it shows a message, returns 0 and sets the index to 0.
int Append_Wait_Time(int iCurve, double fWait_Time, int nMark, int& nCmdIndex);
// nState must be 0 or 1 and iIoIn not negative; the editor throws on other values instead of
// returning 0.
int Append_Wait_IoIn(int iCurve, int iIoIn, int nState, int nMark, int& nCmdIndex);
int Append_Wait_Axis_State(int iCurve, int nAxisID, int nState, int nMark, int& nCmdIndex);
int Get_Curve_Point_Count(int iCurve);
// Motion and triggers get a thread number each, because the planner compiles them into separate
// controller programs.
int Exec_Curve(int iCurve, int nThread_Curve, int nThread_Trig, int bWait);
void Curve_Clear_Exec(int iCurve, int nQueue);
void Clear_Exec(int iCurve);
int Check_Finish(int iCurve);
int Get_Current_Mark(int iCurve, int* pnMark);
int Pause_Interpolation(int iCurve, int iThread, int nIoOut_Count, const int* pgiIoOut, const int* pgbIoOutState,
                        const double* pfRatio, int bWait);
int Resume_Interpolation(int iCurve, int iThread, int nIoOut_Count, const int* pgiIoOut, const int* pgbIoOutState,
                         const double* pfRatio);
// The planner's own length query gives NaN on failure, and NaN compares false with everything, so
// test for it explicitly.
double Curve_Get_LengthPos(int iCurve, int nIndex);
double Curve_Get_TimePos(int iCurve, int nIndex);
int Curve_Get_Limit(int iCurve, int nStart, int nEnd, int* pAxis_ID, double* pfMax, double* pfMin);
// In the planner's query nEnd_Point 0 reads the command's first axis row and 1 its last, and a
// null id array asks for the axis count alone, which lets a caller size its arrays first.
int Curve_Get_Axis_Pos(int iCurve, int nCmd_Index, int nEnd_Point, int* pAxis_ID, double* pfPos);
// The planner measures fPos_Offset as line length from the end of the reference command and then
// adds fTime_Offset in seconds. With 5 and 0.1 the moment is 0.1 s after the point 5 units past
// that end.
double Curve_Get_Trig_TimePos(int iCurve, int nRef_Point, double fPos_Offset, double fTime_Offset);
int Curve_DispXY(int iCurve, int nAxis_X, int nAxis_Y, double fVector_Len);
int Curve_Append_Wait_Axis_State(int iCurve, int nAxisID, int nState);
// The breakout count is one value for the whole process, starting at 150, so a change is not
// limited to one curve.
int Curve_Set_FreeCurvePoint_Breakout_Count(int nCount);
int Curve_Set_Trig_Output(int iCurve, int nRef_Point, double fPos_Offset, double fTime_Offset, int nOutIoID, int bVal);
// The Cur variants take bRef_End in place of a command index, so the caller need not have kept
// nCmdIndex.
int Curve_Set_Cur_Trig_Output(int iCurve, int bRef_End, double fPos_Offset, double fTime_Offset, int nOutIoID,
                              int bVal);
int Curve_Set_Trig_Output_Pulse(int iCurve, int nRef_Point, double fPos_Offset, double fTime_Offset, int nOutIoID,
                                int bVal, double fWidth_s);
int Curve_Set_Cur_Trig_Output_Pulse(int iCurve, int bRef_End, double fPos_Offset, double fTime_Offset, int nOutIoID,
                                    int bVal, double fWidth_s);
int Set_Trig_Axis_Run(int iCurve, int nRef_Point, double fPos_Offset, double fTime_Offset, int nAxisID, double fVel,
                      double fAcc, double fJerk, double fTarget_Pos, int bIncrease);
int Set_Cur_Trig_Axis_Run(int iCurve, int bRef_End, double fPos_Offset, double fTime_Offset, int nAxisID, double fVel,
                          double fAcc, double fJerk, double fTarget_Pos, int bIncrease);
int Set_Trig_Axis_Stop(int iCurve, int nRef_Point, double fPos_Offset, double fTime_Offset, int nAxisID);
int Set_Cur_Trig_Axis_Stop(int iCurve, int bRef_End, double fPos_Offset, double fTime_Offset, int nAxisID);
// The planner's trigger record keeps the thread as its target, the register id as its integer
// value and fVal as its double.
int Set_Trig_SetReg(int iCurve, int nRef_Point, double fPos_Offset, double fTime_Offset, int nTargetThreadID,
                    int nTargetRegID, double fVal);
int Set_Cur_Trig_SetReg(int iCurve, int bRef_End, double fPos_Offset, double fTime_Offset, int nTargetThreadID,
                        int nTargetRegID, double fVal);
int Curve_Set_Trig_Axis_TrackLength(int iCurve, int nRef_Point, double fPos_Offset, double fTime_Offset, int nAxisID,
                                    double fTarget_Var);
// Unlike Curve_Set_Param, this also takes a path speed, fLine_Vel, ahead of the axis limits.
int Set_Curve_Param(int iCurve, double fLine_Vel, int nAxis_Count, const int* pAxis_ID, const double* pfVel,
                    const double* pfAcc, const double* pfJerk, const int* pbCombined);
// Has neither mark nor index output; use Append_Line_Pos when the command must be referred to
// later.
int Curve_Append_Line_Pos(int iCurve, int nAxis_Count, const int* pAxis_ID, const double* pPos, double fLine_Vel,
                          double fEnd_Vel);
int Curve_Append_FreeCurve_Pos(int iCurve, int nAxis_Count, const int* pAxis_ID, const double* pPos, double fLine_Vel,
                               double fEnd_Vel);
int Curve_Append_Wait_Time(int iCurve, double fWait_Time);
// Takes no iCurve. With version 1 the editor imports its commands into CCurveEdit_2 for planning.
int Curve_Set_Version(int nVersion);
int Curve_Get_Inv_Param(int iCurve, int64_t nInvID, int* pnAxisCount, int* pbRotateAxis, int* pnTargetCount,
                        int* pbTargetVector);
int Get_Inv_Param(int iCurve, int64_t nInvID, int* pnAxisCount, int* pbRotateAxis, int* pnTargetCount,
                  int* pbTargetVector);
int Curve_Get_Inv_Vector_Relation(int iCurve, int nOutDataLen, double* pfVectorArc);
int Curve_Get_Inv_Axis_CalibRange(int iCurve, double* pfMinPos, double* pfMaxPos);
int Curve_Reset_Inv_Param(int iCurve);
int Curve_Set_Inv_Param(int iCurve, int64_t nInvID, int nVirAxisCount, int* pnVirAxis, int nPhyAxisCount,
                        int* pnPhyAxis, double* pfPhyRatio, double* pfPhyOffset, double* pfPhyInitPos,
                        double* pfMechineOffset);
// Identified by nType and a conversion object passed by pointer, where Curve_Set_Inv_Param takes a
// 64-bit nInvID.
int Set_Inv_Param_Old(int iCurve, int nType, int nVirAxisCount, int* pnVirAxis, int nPhyAxisCount, int* pnPhyAxis,
                      double* pfPhyRatio, double* pfPhyOffset, C_CoordConv_Extend* pConv, int bEnable);
int Curve_Set_Inv_PhyAxis_ReOrder(int iCurve, int nAxisCount, int* pnAxisOrderIndex);
int Curve_Set_Inv_InitPos(int iCurve, int nAxisCount, int* pnPhyAxis, double* pfInitPos);
int Curve_Set_Inv_PhyAxis_Offset(int iCurve, int nAxisCount, int* pnPhyAxis, double* pfPhyAxisOffset);
int Curve_Set_Inv_Limit(int iCurve, int nAxisCount, int* pnPhyAxis, double* pfMinPos, double* pfMaxPos);
int Get_Curve_Axis_Pos(int iCurve, int nCmd_Index, int nEnd_Point, int* pAxis_ID, double* pfPos);
int Curve_Inv_JogGo(int iCurve, int iThread, int iThread_Follow, int nAxisID, const double* pfVector,
                    const double* pfPoint, double fStep, double fLimitPos, int bStep);
int Curve_Inv_JogStop(int iCurve, int iThread, int iThread_Follow, int nAxisID);
}  // namespace ZR_Extend_Work
