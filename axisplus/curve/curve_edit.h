// CCurve_Edit: the curve editor the extension library keeps per controller.
//
// An application builds a curve on it step by step (speed parameters and
// outline slot, an optional conversion record, then commands, waits and
// triggers); the planning core turns the commands into outlines, speed
// groups and trigger times, or the embedded second planner does that when
// the curve option selects version 1.
//
// Saved forms: the table rows and the serializer keys are exactly the ten
// keyed members, in this order: "指令", "坐标变换2", "坐标变换", "圆弧半径",
// "用户参数", "触发信息", "轮廓序号", "轨迹线程", "触发线程", "暂停线程"; an
// editor that loads them keeps its own values in every other member. The
// whole-curve table is a file layout (docs/arch/curve.md).
//
// Copies: operator= copies the planning members (and the velocity mode, so
// a copy that runs plans like its source) and the table base's strings; the
// target keeps its section parameters, free-curve increment, keep flag,
// second planner, its state record of the second planner and its worker
// count.
//
// Concurrency: no lock of its own; one editor is used by one thread at a
// time. Work on other threads runs on a copy made with operator=.
#pragma once

#include <memory>
#include <vector>

#include "axisplus/curve/curve_conv.h"
#include "axisplus/curve/curve_records.h"
#include "axisplus/curve/curve_testvar.h"
#include "axisplus/curve/curve_valuecheck.h"
#include "axisplus/curve/curveedit2.h"
#include "axisplus/math/mymatx.h"
#include "basekit/buffers/buffer.h"
#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/persist/autosave2table.h"
#include "basekit/serialize/structserialize.h"

class CCurve_Format;
class ZR_Controller_Stack;

class CCurve_Edit : public CAutoSave2Table, public CStructSerialize_Base {
public:
    using C_Param = CCurveEdit_Param;
    using C_Cmd = CCurveEdit_Cmd;
    using CTrig_Info = CCurveEdit_TrigInfo;
    using C_Conv = CCurveEdit_Conv;
    using C_Conv_XYC = CCurveEdit_ConvXYC;
    using tConv_AutoSave2Table = CCurveEdit_ConvRow;
    using tSpeed_Data = CCurveEdit_SpeedData;
    using tTestVar = CCurveEdit_TestVar;

    // The editor's register base; the mark register is kRegBase + 1.
    static constexpr int kRegBase = 6010;
    static constexpr int kMarkReg = kRegBase + 1;

    int m_nFreeCurve_IncPointCount = 1;  // points per section of a joined chain of free-curve points
    int m_nCurveEdit2_State = 0;         // second planner's level after a failed axis query
    int m_nKeep_CurveParam = 0;          // 1: a run keeps the present speed parameters
    int m_nState = 1;                    // planning level: 1 not planned, 2 outlines, 3 speeds
    int m_nExecuted = 0;                 // 1 once compiled or handed to the queued worker
    C_Param m_cUser_Param;               // "用户参数"
    C_Param m_cUsing_Param;              // working parameters of the axes the curve uses
    C_Param m_cSection_Param;            // section speeds copied into every appended command
    CMyArray<C_Cmd> m_gcCmd;             // "指令"
    CMyArray<C_Conv_XYC> m_gcConv_XYC;   // "坐标变换2", at most one
    CMyArray<C_Conv> m_gcInv_Conv;       // "坐标变换", at most one
    int m_nCurve_OutlineSlot = -1;       // "轮廓序号"
    double m_fArc_Radius = 0.0;          // "圆弧半径"
    int m_nVel_Mode = 1;                 // velocity mode of the outline speed planning
    CMyArray<int> m_gbOutline_CombVel;   // per outline axis: 1 in the combined velocity
    CMyArray<CTrig_Info> m_gcTrig;       // "触发信息"
    int m_nTrajectory_Thread = -1;       // "轨迹线程"
    int m_nTrig_Thread = -1;             // "触发线程"
    int m_nPause_Thread = -1;            // "暂停线程"
    CMyArray<tSpeed_Data> m_gcSpeed_Data;
    CCurveEdit_2 m_cCurveEdit_2;         // the second planner
    int m_nFork_ThreadCount = 1;         // workers of the parallel trigger-time step (>= 1)
    int m_nInvJog_SyncObject = 0;        // sync object of the last inverse jog (0 none); not copied
    // The registers of the last pause or resume program this editor issued,
    // held until the next such program has taken its own: the program may
    // still wait on the pause thread (behind earlier instructions, in its
    // head loop or its output switches) and writes its scratch registers
    // when it runs, so the next program's release register must not be one
    // of them. Not copied.
    std::unique_ptr<ZR_Controller_Stack> m_pPauseProgramRegs[2];

    CCurve_Edit();
    CCurve_Edit(const CCurve_Edit& other);
    CCurve_Edit& operator=(const CCurve_Edit& other);

    // ---- virtual operations, in slot order after the table save ----
    void IteratorAutoSave2Table(CAutoSave2Table::tDataBase& db) override;
    ~CCurve_Edit() override;
    // 1 when no trajectory thread is set or the controller reports it
    // finished; 0 while running, or with a box when the link is lost.
    virtual int Check_Finish();
    // Pauses the running curve with a program on iPauseThread (the first
    // used axis), switching output pnOutIoID[i] to pbVal[i] at fraction
    // pfTimeRatio[i] of the interpolation's total time; bWait 1 returns once
    // the axis is paused. 0 while a pause is active or when a request is
    // refused (no pause is then recorded); 1 when issued.
    virtual int Pause(int iPauseThread, int nTrigCount, int* pnOutIoID, int* pbVal, double* pfTimeRatio, int bWait);
    // Resumes (bStop 0, outputs as Pause, fractions of the smaller of the
    // stored and the current total time) or drops the paused curve (bStop
    // 1). 0 without a pause or when a request is refused; 1 when issued.
    virtual int Resume(int bStop, int nTrigCount, int* pnOutIoID, int* pbVal, double* pfTimeRatio);
    // Sets the curve parameters (unless m_nKeep_CurveParam is 1: the slot,
    // fLine_Vel in the radius argument, the axes, all in the combined velocity)
    // and the threads, then runs the curve (Exec1).
    virtual int Run_With_Param(int iThread_Curve, int iThread_Trig, int nOutline_Slot, double fLine_Vel,
                               int nAxisCount, const int* giAxis, const double* gfVel, const double* gfAcc,
                               const double* gfJerk);
    // Sets the threads and runs the curve; curve version 1 hands the run to
    // the second planner (Cal_All_Info(1)).
    virtual int Run_On_Threads(int iThread_Curve, int iThread_Trig);

    void PackStruct2Serializer(CStructSerializeMethod_Base& m) override;

    // Loads a whole-curve table. A table is outside input: content the
    // records cannot take refuses the whole table (traced, 0) and leaves the
    // editor unchanged; it never raises the report.
    int LoadTableBin(const CMyArray<char>& bytes, int bVerify);
    int LoadTableFile(const WCHAR* path, int bVerify);
    // Gives back the registers kept for the last pause or resume program, for
    // a test that ends with no program running: the editors of the exports
    // live as long as the process, and later tests count the free registers.
    void ReleasePauseProgramRegsForTest();

private:
    // Holds the registers of the pause or resume program just built (second
    // may be null) in place of the last program's.
    void KeepPauseProgramRegs(std::unique_ptr<ZR_Controller_Stack> first, std::unique_ptr<ZR_Controller_Stack> second);
    template <class T>
    void AppendRecords(CAutoSave2Table::tDataBase& db, const WCHAR* name, CMyArray<T>& list);

public:
    // ---- state ----
    void Set_State(int nLevel) { m_nState = nLevel; }
    int Mark_Executed() {
        m_nExecuted = 1;
        return 1;
    }
    // Clears the curve (Clear(0)) when it was executed or is at level 0.
    void Begin_Append();
    // Stable order of the triggers by reference command.
    void Sort_Trig();

    // ---- queries ----
    int Get_Cmd_Count() const { return m_gcCmd.GetSize(); }
    // Writes the commands into format's curve_list (segments and waits) and
    // the curve parameters into its one speed record (curve_format_export.cpp).
    // Arc and space-arc commands are left converted into free curves. 1; an
    // attribute that has no place in the file raises the report, curve_list
    // then holding the entries closed so far.
    int Export(CCurve_Format& format);
    // Line-length position of a command; NaN (with a box for an index
    // outside the list) on failure.
    double Get_Curve_LengthPos(int nCmd_Index);
    // Time position of a command 0 .. count - 2; NaN otherwise, no message.
    double Get_Cmd_TimePos(int nCmd_Index);
    // Range of each working axis over the whole curve; returns the axis count.
    int Get_Limit(int nStart_Cmd, int nEnd_Cmd, int* pAxis_ID, double* pfMax, double* pfMin);
    // Planned axis positions at a command's start (0) or end (1).
    int Get_Curve_Axis_Pos(int nCmd_Index, int nEnd_Point, int* pAxis_ID, double* pfPos);
    int Get_Curve_Axis_Pos(int nCmd_Index, int nEnd_Point, CMyArray<int>& gnAxis_ID, CMyArray<double>& gfAxis_Pos);
    // Empties commands, triggers and groups (bAll 1: the inverse-kinematics
    // record too); level 1, not executed.
    void Clear(int bAll);
    // The user mark of the last command the running curve completed.
    int Get_Current_Mark(int* pnMark);

    // ---- building a curve ----
    // Speed parameters. Set_Curve_Param stores the outline slot (below 32;
    // a negative slot is stored), the arc radius (>= 0) and the curve's
    // per-axis limits, and lowers a planned curve to level 1. The section
    // parameters go into the next appended command only. Failures raise the
    // report; what was stored before the failing step stays.
    int Set_Curve_Param(int nCurve_OutlineSlot, double fArc_Radius, int nAxisCount, const int* giAxis,
                        const double* gfAxis_Vel, const double* gfAxis_Acc, const double* gfAxis_Jerk,
                        const int* gbCombVel);
    int Set_SectionCurve_Param(int nAxisCount, const int* giAxis, const double* gfAxis_Vel, const double* gfAxis_Acc,
                               const double* gfAxis_Jerk, const int* gbCombVel);
    // bEnable 1 sets the XYC conversion, any other value removes it; both
    // remove the inverse-kinematics record.
    int Set_Rotate_Axis(int iBindAxis_X, int iBindAxis_Y, int iBindAxis_C, double fOffset_X, double fScale_X,
                        double fOffset_Y, double fScale_Y, double fOffset_C, double fScale_C, int bEnable);
    int Set_Vel_Mode(int nVel_Mode);

    // Input checks of the appends: 1 usable; 0 after a box naming the first
    // fault; counts that do not match raise the report.
    int Check_Param1(const CMyArray<int>& gnAxis_ID, const CMyArray<double>& gfPos, double fVel, double fEnd_Vel);
    int Check_Param2(const CMyArray<int>& gnAxis_ID, const CMyArray<CMyArray<double>>& gcPos_List,
                     const CMyArray<double>& gfVel_List, double fEnd_Vel);

    // Move commands. 1 appended, 0 refused (with a box). Before the checks
    // that need the list, an executed curve is cleared, the level becomes 1
    // and nCmd_Index receives the command count, so a refusal there still
    // leaves those. Each long form adds a mark trigger for its command.
    int Append_Line_Pos(const CMyArray<int>& gnAxis_ID, const CMyArray<double>& gfPos, double fVel, double fEnd_Vel,
                        int nMark, int& nCmd_Index);
    int Append_Line_Pos_Ex(const CMyArray<int>& gnAxis_ID, const CMyArray<double>& gfPos, double fVel,
                           double fEnd_Vel);
    int Append_FreeCurve_Pos(const CMyArray<int>& gnAxis_ID, const CMyArray<double>& gfPos, double fVel,
                             double fEnd_Vel, int nMark, int& nCmd_Index);
    int Append_FreeCurve_Pos_Ex(const CMyArray<int>& gnAxis_ID, const CMyArray<double>& gfPos, double fVel,
                                double fEnd_Vel);
    int Append_Arc_Center(const CMyArray<int>& gnAxis_ID, const CMyArray<double>& gfCenter,
                          const CMyArray<double>& gfPos, int nDir, int nRound, double fVel, double fEnd_Vel, int nMark,
                          int& nCmd_Index);
    int Append_Arc_3Pos(const CMyArray<int>& gnAxis_ID, const CMyArray<double>& gfMid_Pos, CMyArray<double>& gfPos,
                        int nFull_Circle, double fVel, double fEnd_Vel, int nMark, int& nCmd_Index);
    int Append_Free_Curve(CMyArray<int> gnAxis_ID, CMyArray<CMyArray<double>> gcPos_List, CMyArray<double> gfVel_List,
                          double fEnd_Vel, int nMark, int& nCmd_Index);
    int Append_SpaceArc_Pos(CMyArray<int> gnAxis_ID, CMyArray<CMyArray<double>> gcPos_List,
                            CMyArray<double> gfVel_List, double fEnd_Vel, int nMark, int& nCmd_Index);
    // Adds the mark trigger of command nIndex; returns 1.
    int Append_Mark_Trig(int nIndex, int nMark);

    // Waits stand where the last command ended (its axes and last row,
    // speed [1.0]); a wait is never the first command. The short forms add
    // no mark trigger and report no index.
    int Append_Wait_Time(double fWait_Time, int nMark, int& nCmd_Index);
    int Append_Wait_Time(double fWait_Time);
    int Append_Wait_IoIn(int iIoIn, int nState, int nMark, int& nCmd_Index);
    int Append_Wait_Axis_State(int nAxis, int nState, int nMark, int& nCmd_Index);
    int Append_Wait_Axis_State(int nAxis, int nState);

    // Triggers along the path, placed relative to command nRef_Cmd (any
    // index >= 0; planning checks that it names a command). 0 after a box
    // for an unusable offset or target position; broken preconditions raise
    // the report before anything is added.
    int Set_Trig_Output(int nRef_Cmd, double fPos_Offset, double fTime_Offset, int nIoOut, int nState);
    int Set_Trig_Output_Pulse(int nRef_Cmd, double fPos_Offset, double fTime_Offset, int nIoOut, int nState,
                              double fPulse_Time);
    int Set_Trig_Axis_Run(int nRef_Cmd, double fPos_Offset, double fTime_Offset, int nAxis, double fVel, double fAcc,
                          double fJerk, double fTarget_Pos, int nInc_Mode);
    int Set_Trig_Axis_Stop(int nRef_Cmd, double fPos_Offset, double fTime_Offset, int nAxis);
    int Set_Trig_Reg(int nRef_Cmd, double fPos_Offset, double fTime_Offset, int nReg_Thread, int nReg_Index,
                     double fReg_Value);
    int Set_Trig_Axis_TrackLength(int nRef_Cmd, double fPos_Offset, double fTime_Offset, int nAxis,
                                  double fTrack_Value);

    // First planning steps on the command list.
    // PreTreat: a two-point command whose points agree within 1e-6 keeps its
    // first point and first speed, and the coordinates of the next command's
    // first point on the axes both hold become exact copies (a real
    // mismatch there raises the report); the working section speeds become
    // copies of the command speeds.
    void PreTreat();
    // Checks every command axis against the parameter lists (or the
    // inverse-kinematics record), builds the used parameters in ascending
    // id order and brings every command to one sorted axis list. 0 at the
    // first missing axis (a box unless CurveEdit_TestMode is 1).
    int Sort_Axis();
    // Cuts the command list into speed groups: a wait is a group of its own,
    // a zero end speed closes a group.
    void Split_Group();
    // Fills the speed parameters of every used axis from the user
    // parameters; 0 for an axis without parameters.
    int Appending_Using_Param();

    // ---- outlines (level 2) ----
    // Outline of a command of one or more points: close points removed,
    // parametrised by AxisLink, a transition section 0.01 before a changed
    // non-zero end speed; nInc points added per outline section. With an
    // inverse-kinematics record the tool vector (the first three virtual
    // axes) of every point is first scaled to length 0.01 in place. Broken
    // preconditions raise the report.
    void Cal_Outline_FreeCurve(C_Cmd& cmd, int nInc);
    // A one-point command is its own outline; a non-empty dir (one value per
    // axis) becomes its only direction, an empty one keeps the directions.
    static void Cal_Outline_SinglePoint(C_Cmd& cmd, const CMyArray<double>& dir);
    // Arc rewriting: an arc by centre into a free curve of 5-degree sections
    // (at least 20); three points into an arc by centre; a space arc into a
    // free curve of ten points per section. Failures raise the report.
    static void Cal_Outline_Arc_Center2FreeCurve(C_Cmd& cmd);
    static void Cal_Outline_Arc_3Point2Center(C_Cmd& cmd);
    static void Cal_Outline_SpaceArc_3Point2FreeCurve(C_Cmd& cmd);
    // Rotate-axis mode only: one-point commands take their neighbour's
    // outline point and direction; nearly smooth joints become smooth.
    void Trim_Outline();
    void Join_Outline_Direction();
    // Axis positions of one command's outline in the order of the used
    // parameters, starting from start (used-axis order, may be empty).
    // 1; 0 after a message or with the convertor's text in strError.
    int Append_Coord_Conv(C_Cmd& cmd, const CMyArray<double>& start, CMyStringW& strError);
    // Conversion slot 0 of ctl for the rotate-axis mode / for the
    // inverse-kinematics record's working chain with its limits.
    void Set_Rotate_Conv2Controller(DEZUvavevUzavurodu& ctl);
    static void Set_Inv_Conv2Controller(DEZUvavevUzavurodu& ctl, const C_Conv& conv);
    // Every command's outline and axis positions. 1 with level 2 on
    // success; 0 after a reported failure (level kept below 2); at level 2
    // or more 1 at once.
    int Cal_Curve_Outline();

    // ---- speed planning, trigger times and the pipeline (level 3) ----
    // Appends command cmd of a speed group to the group outline in slot 0 of
    // ctl (slot 1: the outline just loaded, slot 2: scratch) and sets its
    // fEnd_LineTime to fStart_LineTime + the group outline's line time
    // (fStart_LineTime while slot 0 is empty). bHasOutline: 0 before the
    // group's first command, 1 once slot 0 holds an outline. Broken
    // preconditions raise the report.
    void Set_Axis_Outline2Controller(DEZUvavevUzavurodu& ctl, tSpeed_Data& group, C_Cmd& cmd,
                                     double fStart_LineTime, int& bHasOutline);
    // Plans the group's speed from rest to rest: point offsets and group-wide
    // section ends of its commands, their fEnd_LineTime, and the planned
    // group outline in group.cOutline_Buf (empty when the group holds
    // one-point commands only). Command 0 gets end times 0. Failures raise
    // the report.
    void Cal_Curve_Speed(tSpeed_Data& group);
    // The group's duration, its commands' fEnd_RunTime (from the group's
    // start) and its triggers' times, sorted by arming order. 1; 0 after a
    // message (none in test mode) for a trigger outside the group outline.
    int Cal_Trig_Time(tSpeed_Data& group);
    // Writes the curve to path (relative: below the program's folder) and
    // waits, or with a null path leaves a trajectory record when recording
    // is on, without waiting. Always 1.
    int Save2LogFile(int nTag, const WCHAR* path);
    // Plans the curve (nExec 1 before a run, 0 for a query): 1 at level 3,
    // 0 after a failed stage. Curve version 1 plans in the second planner.
    int Cal_All_Info(int nExec);
    int Cal_All_Info_Version1(int nExec);
    // Plans (Cal_All_Info(0)) and gives the time of the first trigger whose
    // reference and offsets equal the arguments exactly; NaN when planning
    // fails or none matches.
    double Get_Trig_TimePos(int nRef_Cmd, double fPos_Offset, double fTime_Offset);

    // ---- compilation of a planned speed group (curve_exec.cpp) ----
    // Every precondition of compiling the group, checked on the planned data
    // before anything is emitted: 0 without commands, 1 when the group can
    // be compiled; a broken precondition is the report.
    int Check_Exec_Group(const tSpeed_Data& group) const;
    // Emits the group's program on the trajectory and trigger threads; the
    // step and start registers are local registers of the trajectory thread
    // the caller holds. Takes three steps of the program generation counter
    // (also when it ends at once). 1 when emitted; 0 without commands (nothing
    // emitted) or when the trigger thread refuses its back-jump window
    // (nothing of the group emitted).
    int Exec(tSpeed_Data& group, int nStepReg, int nStartReg);
    // The action of trigger t on the trigger thread (delay of an output or
    // pulse in ms; X the register a register trigger goes through).
    static void Emit_Trig_Action(int iTrig, const CTrig_Info& t, double fDelay_ms, int X);

    // Plans the curve and emits every group inside one atomic section per
    // thread. 0 with equal threads (message, nothing planned), a failed
    // planning, a track-length trigger (message) or a group that cannot be
    // emitted (the groups before it are delivered whole); 1 otherwise.
    int Exec1();
    // The triggers of the wait group's range on the command before the wait.
    std::vector<int> Wait_Trigs(const tSpeed_Data& group) const;
    // The wait and trigger checks of a wait group (report when broken).
    int Check_Wait_Group(const tSpeed_Data& group) const;
    // The wait group's program: step s+1, the wait, step s+2, and the
    // triggers of the command before the wait; X a trigger-thread register.
    void Emit_Wait_Group(const tSpeed_Data& group, int nStepReg, int X);

private:
    // Closes the open run of free-curve points with command c and gives
    // every member command its own section of the run's outline.
    void Flush_FreeCurve_Run(C_Cmd& c, C_Cmd& cRun, CMyArray<int>& gnMembers);
    // The unreachable-point message of command iCmd from the convertor's
    // text (none in test mode or for an empty text).
    static void pShowErr(int iCmd, const CMyStringW& strError);

    // Row 0 of a command appended to a non-empty list: an axis the last
    // command holds continues from its last row, a new axis starts at first[j].
    CMyArray<double> Build_Start_Row(const CMyArray<int>& gnAxis_ID, const CMyArray<double>& first) const;
    // Lines and free-curve points (attribute 0 or 4); pIndex null: the short form.
    int Append_Point_Cmd(int nAttr, const CMyArray<int>& gnAxis_ID, const CMyArray<double>& gfPos, double fVel,
                         double fEnd_Vel, int nMark, int* pIndex);
    int Append_List_Cmd(int nAttr, CMyArray<int>& gnAxis_ID, CMyArray<CMyArray<double>>& gcPos_List,
                        CMyArray<double>& gfVel_List, double fEnd_Vel, int nMark, int& nCmd_Index);
    // Clears an executed curve, sets level 1 and writes *pIndex (when set);
    // with emptyText set, an empty curve shows it and gives 0.
    int Begin_Cmd(int* pIndex, const char16_t* emptyText);
    // A new record of the given kind, mark and axes.
    static C_Cmd New_Cmd(int nAttr, int nMark, const CMyArray<int>& gnAxis_ID);
    // Moves the section parameters into the command, appends it and, when
    // pIndex is set (long forms), its mark trigger; returns 1.
    int Store_Cmd(C_Cmd& cmd, const int* pIndex);
    // The wait record standing at the last command's last row.
    C_Cmd Make_Wait(int nAttr, int nMark) const;
    int Wait_Time(double fWait_Time, int nMark, int* pIndex);
    int Wait_Axis_State(int nAxis, int nState, int nMark, int* pIndex);
    // Appends a trigger and sets level 1.
    int Add_Trig(const CTrig_Info& t);

public:

    // ---- inverse kinematics ----
    // Set-up of the configuration record m_gcInv_Conv (at most one record).
    // bEnable other than 1 removes the configuration and returns 1. The
    // first form takes the caller's chain unchecked; the second takes chain
    // nId of the chain store, checks every argument (box and report) and
    // returns 0 when the store has no usable chain of that id.
    int Set_Inv_Param1(int nType, CMyArray<int> giVirtual_Axis, CMyArray<int> giPhysical_Axis,
                       CMyArray<double> gfPhy_Ratio, CMyArray<double> gfPhy_Offset, C_CoordConv_Extend& cConv,
                       int bEnable);
    int Set_Inv_Param2(__int64 nId, CMyArray<int> giVirtual_Axis, CMyArray<int> giPhysical_Axis,
                       CMyArray<double> gfPhy_Ratio, CMyArray<double> gfPhy_Offset, CMyArray<double> gfPhy_InitPos,
                       double* gfMechine_Offset, int bEnable);
    int Set_Inv_PhyAxis_ReOrder(CMyArray<int> gnAxisOrderIndex);
    int Set_Inv_InitPos(CMyArray<int> giAxis_Phy, CMyArray<double>& gfInitPos);
    int Set_Inv_PhyAxis_Offset(CMyArray<int> giAxis_Phy, CMyArray<double>& gfPhyAxis_Offset);
    // Kinds of the base chain: 1 rotation axis / target vector, else 0.
    int Get_Inv_Param(CMyArray<int>& gbRotateAxis, CMyArray<int>& gbTargetVector);
    int Get_Stored_Inv_Param(__int64 nId, CMyArray<int>& gbRotateAxis, CMyArray<int>& gbTargetVector);
    int Get_Inv_Vector_Relation(CMyArray<double>& gfVectorArc);

    // Calibrated range of the base chain in user units (no offset): 0 and
    // the lists untouched when the chain has none.
    int Get_Inv_Axis_CalibRange(__int64 nReserved, double fReserved, CMyArray<double>& gfMin,
                                CMyArray<double>& gfMax);
    // Limits by axis id, each stored in the slot of its id in "物理轴".
    int Curve_Set_Inv_Limit(CMyArray<int> giAxis, CMyArray<double> gfMin, CMyArray<double> gfMax);

    // Kinematics through the working chain in user positions (1 / 0). The
    // trailing ints have no effect.
    int Axis2Coord(CMyArray<double> gfPos, CMyArray<CMyVector<3>>& gcVector, CMyPoint<3>& cPoint, int nReserved);
    int Axis2Coord_2(CMyMatx& cPos, CMyMatx& cVector, CMyMatx& cPoint);
    int Coord2Axis(CMyArray<double> gfInitPos, CMyArray<CMyVector<3>> gcVector, CMyPoint<3>& cPoint,
                   CMyArray<double>& gfPos, int nReserved);
    int Coord2Axis_2(CMyArray<double> gfInitPos, CMyMatx& cVector, CMyMatx& cPoint, CMyMatx& cPos);
    int TargetTransfer(CMyArray<double> gfPos1, CMyArray<double> gfPos2, CMyPoint<3>& cPoint,
                       CMyVector<3>& cVector);

    // Inverse with every rotation axis held where it is: the free axes' unit
    // positions (no ratio or offset) that put the tool point on cPoint; 0
    // with gfFree untouched when they cannot reach it.
    int Coord2Axis_LockRotate(CMyArray<double> gfPos, CMyPoint<3>& cPoint, CMyArray<double>& gfFree);
    // Inverse with the axes flagged 1 held at gfPos, searched numerically.
    // 1 with the user positions in gfOut (locked entries as given) when the
    // sum of squared differences is at most 1e-10; else 0, gfOut untouched.
    int Coord2Axis_LockAxis(CMyArray<double> gfPos, CMyArray<int> gbLock, CMyArray<CMyVector<3>> gcVector,
                            CMyPoint<3>& cPoint, CMyArray<double>& gfOut);

    // Crossing-line target correction. Pose generation: count poses within
    // [gfMin, gfMax] whose tool lines pass cCross, tool point at half the
    // line length from it; 1, or 0 after 1000 rejected attempts in a row
    // (the poses accepted so far kept). Poses are user positions.
    int GenPos_Modify_Inv_Target_Crossline(__int64 nReserved, CMyPoint<3> cCross, double fLineLen,
                                           CMyArray<double> gfMin, CMyArray<double> gfMax, int nCount,
                                           CMyMatx& cPos);
    // Corrects "变换2" from the base chain and the recorded poses; returns
    // the calibration's largest error (NaN with fewer than 4 poses).
    double Modify_Inv_Target_Crossline(__int64 nReserved, CMyArray<CMyArray<double>> gcPos);
    // Where the recorded tool lines cross, how far each line moved, and the error.
    void Cal_Inv_Target_Crossline2(CMyArray<CMyArray<double>> gcPos, CMyPoint<3>& cCross,
                                   CMyArray<double>& gfDistance, double& fError);
    // Withdrawn: a box and 0.
    double Cal_Inv_Target_Crossline(__int64 nReserved, CMyArray<CMyArray<double>> gcPos, CMyPoint<3>& cCross,
                                    CMyArray<double>& gfDistance);

    // Plots, modal on this thread, tool-point components nAxis_X and nAxis_Y
    // (0 to 2) of every command's fitted outline (solid) and, with a
    // non-zero fVector_Len, the tool direction strokes (dashed). 0 with a
    // box without a configuration, else 1 once the window is closed.
    int DispXY(int nAxis_X, int nAxis_Y, double fVector_Len);
    // The series and styles DispXY plots (1 solid, 6 dashed); the same
    // result, box and reports, nothing shown.
    int DispXY_Series(int nAxis_X, int nAxis_Y, double fVector_Len, CMyArray<CMyArray<double>>& gcX,
                      CMyArray<CMyArray<double>>& gcY, CMyArray<int>& gcType);

public:
    // ---- the conversion outside curve execution (curve_invjog.cpp, curve_rotatevector.cpp) ----
    // Jogs the tool through the one conversion record: nDriveAxis moves on
    // iJogThread (bStep 1 one step of fDistance from its end position, else
    // the held jog towards p0 + the clamped range until Inv_JogStop) and a
    // follow block copied to iFollowThread sends the user axes to the jog
    // outline's point at the drive axis's travel; pfCentre null jogs
    // straight along pfDirection, else about the axis through pfCentre.
    // Returns 1; every failure raises the report, before anything is sent
    // when the record, the positions or the jog planning fail.
    int Inv_JogGo(int iJogThread, int iFollowThread, int nDriveAxis, double* pfDirection, double* pfCentre,
                  double fDistance, double fRange, int bStep);
    // Stops the drive axis on the jog thread; the follow block ends by itself.
    int Inv_JogStop(int iJogThread, int iFollowThread, int nDriveAxis);
    // Reads the JSON exchange file at path (alignment poses in user
    // positions, target positions, rotate vector and point), checks the
    // plane of the poses' tool points through the one conversion record and
    // writes the record to its output path ("输出文件路径"; the input path,
    // after a box, when empty); a file that does not read gets a template of
    // two zero poses instead. The write's result (1 written); too few or
    // collinear plane points raise the report.
    int CalRotateVector(const WCHAR* path);

    // ---- test curves (curve_testcurve.cpp) ----
    // Completes a test curve: without user axes they become the commands'
    // axis ids, sorted and distinct (with a conversion record its physical
    // axes), all in the combined velocity; then every velocity, acceleration
    // and jerk of exactly 0 becomes 100, 1000 and 10000 (set values stay)
    // and an outline slot of -1 becomes 0.
    void Test_TrimData();
    // Replaces the commands by one free-curve point per point on axes 0 and 1
    // (speed 10 per row; from the second point on, the previous point is the
    // first row), completes the curve with Test_TrimData and gives the
    // editor's table text in cText.
    void Load_TestPoints(const CMyArray<CMyPoint<2>>& gcPoints, CMyArray<char>& cText);

    // ---- replays of trajectory records (curve_replay.cpp) ----
    // The switches of a replay and what it leaves for its caller: tTestVar
    // (curve_testvar.h).
    // Replays the record at path (null: the "*CCurve_Edit.Exec*" file of the
    // program's folder whose path sorts last; var.cFile when it holds one,
    // loaded without the signature check): switches, the gate of var.bExecInv,
    // the conversion record's chain ratios and working chain, the limit
    // migration of old records (offered for saving over the file), the
    // missing speed parameters, the crossing-line check of the recorded
    // correction poses, the trace files below the drive-Z folder "temp/",
    // the shortest output pulse 0.006 s, outline slot var.nParIndex, and
    // plans the curve; with var.bExec 1 it runs it instead on threads
    // var.nThread_Curve and var.nThread_Trig (axes renumbered from
    // var.nRemap_AxisID_Base when >= 0, missing axes and outputs mapped by
    // the test scheme, a monitor dialog for index 0) and returns once every
    // axis stands, or after CCurveReplayServices::nFinalPoll_Limit_ms with
    // the axes still moving named in var.strTestMsg. Broken records raise
    // the report; an unreadable file leaves the editor and a text in
    // var.strTestMsg. Controller services: curve_replay.h.
    static void Test2(const WCHAR* path, CCurve_Edit& e, int bWarnSign, tTestVar& var);
    // Replays the curve the caller loaded into e: test-mode switches of both
    // planners, the chain ratios, the crossing-line check, the trace files,
    // outline slot var.nParIndex_Sub, then plans it or (var.bExec 1) runs it
    // as Test2 does, preparing the controller itself: when a user axis,
    // trigger axis or trigger output is not mapped and var.bInitAxis is 1
    // the test device is rebuilt and they are mapped on the trajectory
    // thread (the first four outputs as precise outputs); every user axis
    // gets scale 65536000 and its user limits (velocity x 100), every
    // trigger axis 100, 1000, 10000, which with var.bInitAxis 0 raises the
    // report. Output pulses are sent as loaded.
    static void Test3(CCurve_Edit& e, tTestVar& var);

    // ---- smoke test (curve_smoketest.cpp) ----
    // Sets up axes 0 to 3, outputs 1 and 2 (0 and 4 as precise outputs) and
    // inputs 0 to 2 of controller 0, and runs a closed curve with mark 123
    // on curve 0 (threads 0 and 1) once a sync object releases thread 0;
    // returns when thread 0 has finished. Only a sync object that cannot be
    // created raises the report (before any command is appended).
    static void Test1();
};

// Stores the process-wide free-curve breakout count; returns 1.
int Set_FreeCurvePoint_Breakout_Count(int nCount);
