// ICMotionAxisRunThread: how instruction handlers, the controller process and
// the interpolation runner reach the axis motion generator.
//
// The generator (CMotionAxisRunThread) produces one set-point per logical axis
// and control period. Axis ids lie in 0..M-1 (M the configured logical axis
// count) and interpolation groups in 0..63 on every checked operation;
// outside, the call raises the assertion report. The slot order below is part
// of the contract. Section lists: cubic rows {length, c3, c2, c1, c0},
// quintic rows {length, c5, c4, c3, c2, c1, c0}, seconds and logical units.
#pragma once

#include "platform/win/wintypes.h"

class CInterpolationProperty;
template <typename T>
class CMyArray;

class ICMotionAxisRunThread {
public:
    // Hands a cubic section list (count rows) to the axis; kind 0 T-curve, 1 S-curve.
    virtual void ResetParameterMovementData3TimesLine(int nAxis, double* pSections, int nCount, double fTarget,
                                                      int bHasTarget, int nKind, int bNoAcc, int nOwnerThread) = 0;
    // Hands a quintic section list to the axis (kind 1).
    virtual void ResetParameterMovementData5TimesLine(int nAxis, double* pSections, int nCount, double fTarget,
                                                      int bHasTarget) = 0;
    // 1 when x lies between the crossing reference and the logical position (see the generator).
    virtual int beAxisCrossPosition(int nAxis, double x) = 0;
    virtual void GetLogicalPosVelAcc(int nAxis, double& fPos, double& fVel, double& fAcc) = 0;
    // (device - zero offset) / output scale.
    virtual double GetLogicalPosFormDevicePos(int nAxis, double fDevice) = 0;
    // Renames the current position as fPos with scale fScale, keeping the device output.
    virtual void SetNewPositionAndScale(int nAxis, double fPos, double fScale) = 0;
    // 1 when the single-axis profile has run out.
    virtual int beSingleAxisRunFinish(int nAxis) = 0;
    virtual double GetCurAxisPos(int nAxis) = 0;
    virtual double GetOutputScale(int nAxis) = 0;
    virtual void SetOutputScale(int nAxis, double fScale) = 0;
    virtual void SetMaxAAcc(int nAxis, double fJerk) = 0;
    virtual double GetMaxAAcc(int nAxis) = 0;
    virtual void SetMaxAcc(int nAxis, double fPositive, double fNegative) = 0;
    virtual double GetMaxPosAcc(int nAxis) = 0;
    virtual void SetMaxVel(int nAxis, double fVel) = 0;
    virtual double GetMaxVel(int nAxis) = 0;
    // The generation lock (re-entrant): handlers read an axis and hand over a move under it.
    virtual void LockAxisRun() = 0;
    virtual void UnlockAxisRun() = 0;
    // Hands a planned line to group nGroup's runner; 0 when the start point does not match.
    virtual int SetInterpolationData(int nGroup, CInterpolationProperty* pProperty, CMyArray<double>& start,
                                     CMyArray<double>& actual, int nUserLineID, int bContinueSeamless, int bPause,
                                     int bCheckOnly) = 0;
    virtual int beInterpolationSectionRun(int nGroup) = 0;
    virtual int GetRunCurLineID(int nGroup) = 0;
    virtual double GetLogicalPos(int nAxis) = 0;
    virtual double GetLogicalVel(int nAxis) = 0;
    virtual double GetLogicalAcc(int nAxis) = 0;
    virtual void SetSingleAxisRunPos(int nAxis, double fPos) = 0;
    virtual double GetSingleAxisRunPos(int nAxis) = 0;
    virtual void PauseInterpolation(int nGroup, int bPause, const WCHAR* pInstruction) = 0;
    virtual int beActualPauseInterpolation(int nGroup) = 0;
    virtual int bePauseInterpolation(int nGroup) = 0;
    virtual void ClearInterpolationData(int nGroup) = 0;
    virtual int GetCurInterpolationUserDefindID(int nGroup) = 0;
    virtual double GetCurInterpolationDirVel(int nGroup, int nIndex) = 0;
    virtual double GetCurInterpolationPos(int nGroup, int nIndex) = 0;
    virtual int beInterpolationStepBegin(int nGroup) = 0;
    virtual void ResetInterpolationRunner(int nGroup) = 0;
    // Pause (1) or resume (0) the axis's single-axis move; non-zero on success.
    virtual int SetAxisPause(int nAxis, int bPause, int nOwnerThread, const WCHAR* pInstruction) = 0;
    // Binds (bBind 1) or unbinds the axis to register nRegID of bank nRegThread (-1 global, -2 shared, 0..N-1).
    virtual int SetAxisVirtualBind2Reg(int nAxis, int nRegID, int nRegThread, int bBind) = 0;
    virtual int beAxisMap(int nAxis) = 0;
    virtual int beAxisBindReg(int nAxis) = 0;
    // Groups whose running line uses the axis (appended to pGroups when given); 1 when any.
    virtual int GetAxisRunInterpolationThreadList(int nAxis, CMyArray<int>* pGroups, int bLock) = 0;
    virtual int GetSingleAxisRunTargetPos(int nAxis, double& fTarget) = 0;
    // Stop and move planners: 0 planned; other values name the limit that is not positive.
    virtual int CalAndSetSLineStopMovementParameter(int nAxis, double fPos, double fVel, double fAcc,
                                                    int nOwnerThread, int nReserved) = 0;
    virtual int CalAndSetTLineStopMovementParameter(int nAxis, double fPos, double fVel, int nOwnerThread,
                                                    int nReserved) = 0;
    virtual int CalAndSetSLineMovementParameter(int nAxis, double fPos, double fVel, double fAcc, double fTarget,
                                                int nOwnerThread, double fEndVel, double fEndAcc) = 0;
    virtual void CalAndSetTLineMovementParameter(int nAxis, double fPos, double fVel, double fTarget,
                                                 double fTargetVel, int nOwnerThread) = 0;
    virtual int beAxisPause(int nAxis) = 0;
    virtual int beSingleAxisRun(int nAxis) = 0;
    // 1 with the binding when the (mapped) axis is bound to a register.
    virtual int beAxisVirtual(int nAxis, int& nRegThread, int& nRegID) = 0;
    virtual double GetSGoInterpolationCurLineVel(int nGroup) = 0;
    virtual void SetSGoLineSpeedParameter(int nGroup, double fJerk, double fAcc, double fVel) = 0;
    virtual unsigned char* GetSGOPlanPause_AxisID2BeUse(int nGroup) = 0;
    virtual void GetSGoLineSpeedParameter(int nGroup, double& fJerk, double& fAcc, double& fVel) = 0;
    virtual void SetCurBePhysicRun(int nGroup, int bValue) = 0;
    virtual void GetCurInterpolationRunningPos(int nGroup, int& nUserLineID, double& fLineTime, double& fAllLineTime,
                                               double& fRunTime, double& fAllRunTime) = 0;
    virtual void ResetInterpolationMainLineID(int nGroup) = 0;
    virtual void SetInterpolationPauseMode(int nGroup, int nMode) = 0;

protected:
    ~ICMotionAxisRunThread() = default;  // never deleted through the interface
};
