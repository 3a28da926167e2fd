// CMotion3DTest2: the 3-D jog test window that the machine set-up window
// opens with its button "插补点动". It configures the curve editor of
// controller 0 from its inverse-kinematics transform and the machine
// profile, maps a virtual axis, and jogs single axes (digit keys) or the
// tool in Cartesian space (Q, A and Z rows: world or tool frame,
// translation or rotation) with F2/F3 held down or with the mouse wheel. It
// shows axis positions and speeds, the virtual axis and the tool's current
// targets, moves the tool to a typed point or about a typed axis, and keeps
// named groups of logged poses. Steps, speeds, the rotation axis and the
// pose groups live in a JSON state file from one opening to the next.
//
// Calls: AxisLink's instructions through AxisLinkPort(); the extension
// exports through the table Motion3DCalls() (real exports by default; a
// test puts its recorder in the table's place while no window runs).
//
// Threads: everything runs on the window's thread (keys, wheel, buttons,
// the 50 ms refresh of timer 0).
#pragma once

#include <cstdint>

#include "axisplus/machine/logpos.h"
#include "axisplus/math/mypoint.h"
#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/containers/smartpointer.h"
#include "basekit/dialogs/parameterinoutdlg.h"
#include "basekit/serialize/serialize_json.h"
#include "basekit/serialize/structserialize.h"

// The extension exports the window calls, with the exports' signatures.
struct CMotion3DCalls {
    int (*Get_Inv_Param)(int iCurve, int64_t nInvID, int* pnAxisCount, int* pbRotateAxis, int* pnTargetCount,
                         int* pbTargetVector);
    int (*Profile_Get_Axis_Count)();
    int (*Profile_Get_Axis_Master)(int iAxis);
    double (*Profile_Get_Axis_JogVel)(int iAxis);
    int (*Set_Curve_Param)(int iCurve, double fLine_Vel, int nAxis_Count, const int* pAxis_ID, const double* pfVel,
                           const double* pfAcc, const double* pfJerk, const int* pbCombined);
    int (*Curve_Reset_Inv_Param)(int iCurve);
    int (*Curve_Set_Inv_Param)(int iCurve, int64_t nInvID, int nVirAxisCount, int* pnVirAxis, int nPhyAxisCount,
                               int* pnPhyAxis, double* pfPhyRatio, double* pfPhyOffset, double* pfPhyInitPos,
                               double* pfMechineOffset);
    int (*Try_Map_Virtual_Axis_2_Buffer)(int iThread, int nAxis, double fVel, double fAcc, double fJerk);
    void (*JOG_GO)(int iThread, int nAxisID, double fStep, double fLimitPos);
    void (*JOG_STEP)(int iThread, int nAxisID, double fStep, double fLimitPos);
    void (*JOG_STOP)(int iThread, int nAxisID);
    int (*Get_Cur_Axis_Pos)(int nAxisID, double* pfPos);
    int (*Get_Cur_Axis_Vel)(int nAxisID, double* pfVel);
    int (*Curve_Inv_JogGo)(int iCurve, int iThread, int iThread_Follow, int nAxisID, const double* pfVector,
                           const double* pfPoint, double fStep, double fLimitPos, int bStep);
    int (*Curve_Inv_JogStop)(int iCurve, int iThread, int iThread_Follow, int nAxisID);
    int (*Curve_TargetTransfer)(int iCurve, const double* pfAxisPosA, const double* pfAxisPosB, double* pfPoint,
                                double* pfVector);
    void (*Curve_Axis2Coord)(int iCurve, const double* pfAxisPos, double* pfOutVector, double* pfOutPoint);
    int (*Curve_Coord2Axis)(int iCurve, const double* pfInitAxisPos, const double* pfTargetVector,
                            const double* pfTargetPoint, double* pfOutAxisPos);
};

// The table in force, and one filled with the real exports.
CMotion3DCalls& Motion3DCalls();
CMotion3DCalls RealMotion3DCalls();

// Makes the set-up window offer "插补点动" (id 43), which then runs this
// window modally on the set-up window's thread.
void InstallMotion3DTestHook();

class CMotion3DTest2 : public CParameterInOutDlgInterface, public CStructSerialize_Base {
public:
    CStructSerializeMethod_Json m_cJson;
    CMyStringW m_strStateFile;        // the state file's Linux path ("z:\Motion3DTest.inf" on drive Z)
    const WCHAR* m_pStateFile;        // m_strStateFile's text
    CParameterInOutDlg m_cDlg;
    int m_nNextGotoID = 10;
    int m_nFirstRefreshID = 50;
    int m_nNextDispID = 50;           // the timer reloads [m_nFirstRefreshID, m_nNextDispID)
    CMyStringW m_strInfo;             // help and key-status text
    CMyArray<double> m_gfAxisPos;     // per profile axis
    CMyArray<double> m_gfAxisVel;
    CMyArray<double> m_gfStep_JogAxis;  // saved
    CMyArray<int> m_gnGotoID;         // go-to button id of every axis
    CMyArray<CMyPoint<3>> m_gcTargetPoint;    // one per point-kind output
    CMyArray<CMyVector<3>> m_gcTargetVector;  // one per vector-kind output
    double m_fStep_Translate = 1;     // saved
    double m_fVel_Translate = 1;      // saved
    double m_fStep_Rotate = 1;        // saved, degrees
    double m_fVel_Rotate = 1;         // saved, degrees per second
    CMyPoint<3> m_cJogPoint{0, 0, 0};   // saved
    CMyVector<3> m_cJogVector{0, 0, 1};  // saved
    int m_iThreadID = 0;
    CMyArray<int> m_gnAxisID;         // controller axis of every profile axis
    CMyArray<double> m_gfJogVel;
    int m_iVirtualAxis = -1;
    double m_fVirtualPos = 0;
    double m_fVirtualVel = 0;
    int m_iController = 0;
    int m_nKey = 0;                   // last key that mapped on the grid (kept on release)
    int m_bJogRunning = 0;
    CSmartPointer<CMyArray<CMyStringW>, 0> m_cGroupItems;
    CSmartPointer<CMyArray<CMyStringW>, 0> m_cPoseItems;
    CMyArray<CLogPosGroup> m_gcLogPos;  // saved
    int m_nSelGroup = 0;
    int m_nSelPose = 0;

    CMotion3DTest2();
    ~CMotion3DTest2() override = default;
    CMotion3DTest2(const CMotion3DTest2&) = delete;
    CMotion3DTest2& operator=(const CMotion3DTest2&) = delete;

    // Sets up controller 0 and the virtual axis, runs the window modally and
    // saves the state file when it closes. A failed set-up step shows
    // "插补点动初始化失败 : " and the failing call's name; no window opens.
    void Test();
    // The set-up half of Test: 1 done, 0 refused (message shown).
    int Setup();
    // Jog of the selected motion: direction 1 / -1, 0 stops; steps 0 is a
    // continuous jog. Returns 1.
    int Jog(int direction, int steps);
    // The list texts (read 1: the two selections are read from the window first). 1.
    int RefreshPoseLists(int read);
    int CapturePose(CLogPos& pose);
    // One interpolated move of all axes to the pose; a pose of another axis
    // count is refused with a message. 1.
    int GotoPose(CLogPos& pose);
    // 1 written; the result of the serializer's file export.
    int SaveState();

    void PackStruct2Serializer(CStructSerializeMethod_Base& method) override;

    // ---- window callbacks ----
    void OnLButtonDown(int userID, POINT point, SIZE size, unsigned flags, HWND dlg) override;
    void OnLButtonDblClk(int userID, POINT point, SIZE size, unsigned flags, HWND dlg) override {
        OnLButtonDown(userID, point, size, flags, dlg);
    }
    void OnLButtonUp(int, POINT, SIZE, unsigned, HWND) override {}
    void OnRButtonDown(int, POINT, SIZE, unsigned, HWND) override {}
    void OnRButtonUp(int, POINT, SIZE, unsigned, HWND) override {}
    void OnMouseMove(int, POINT, SIZE, unsigned, HWND) override {}
    void OnMouseWheel(int userID, POINT point, SIZE size, int flags, int delta, HWND dlg) override;
    void OnKeyDown(int userID, unsigned key, unsigned keyData, HWND dlg) override;
    void OnKeyUp(int userID, unsigned key, unsigned keyData, HWND dlg) override;
    void UpdateDynamicDispStr(int, CString&, HWND) override {}
    void UpDateDynamicDispGraphic(int userID, CDrawBoardDc& canvas, HWND dlg) override;
    void UpDateDynamicDispScrollGraphic(int userID, CDrawBoardDc& canvas, CScrollDrawBoardDcProp& prop, int& update,
                                        HWND dlg) override;
    // Refresh of timer 0 (another id: the report).
    void OnPrivateTimer(int timerID, HWND dlg) override;
    void OnParameterDlgInit(HWND) override {}
    int OnParameterDlgClose(int ok, HWND dlg) override;

private:
    void BuildLayout();
    int Live();
    int m_nInfoID = -1;  // the text row's id
    void OnButton(int id);
    void MoveToTypedPoint();
    void RotateAboutTypedAxis();
    void RenameGroup(CLogPosGroup& group);
    void SetLimits(double vel);
    void MoveAllAxes(CMyArray<double>& pos);
    int ReadAxisPos(CMyArray<double>& pos);
};
