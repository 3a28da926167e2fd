// CCurveEdit_2: the second curve planner of the curve editor.
//
// Every curve editor (CCurve_Edit) embeds one. With curve version 1 the
// editor imports its commands, conversions and triggers into it (Import), and
// the planner pre-treats, groups, outlines, solves, speed-plans and compiles
// them incrementally into programs for two controller threads. This header
// holds the object, its nested records and the planning state tState.
//
// All records are plain value types: their defaults are set by the member
// initialisers, copies are deep (every CMyArray, CMyMatx and CBuffer member
// copies its contents) and no record has virtual operations.
//
// Results: the planner's stages return 1 on success and 0 only for a failure
// the user can correct, after a message (see curveoption.h for the quiet
// flag). A broken record state or precondition raises the assertion report
// (MY_ASSERT, CMy_Assert_Exception); the planner catches none.
#pragma once

#include <limits>
#include <type_traits>

#include "axisplus/coordconv/coordconv2user.h"
#include "axisplus/math/mymatx.h"
#include "basekit/buffers/buffer.h"
#include "basekit/containers/myarray.h"

class CCurve_Edit;
class CMyStringW;
class DEZUvavevUzavurodu;

class CCurveEdit_2 {
public:
    static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

    // The planning state: the target of a planning run and the state of a
    // command (0 to 4). 5 and 6 are targets only.
    enum tState {
        STATE_NONE = 0,       // nothing planned
        STATE_PRETREAT = 1,   // pre-treated
        STATE_OUTLINE = 2,    // assigned to a speed group and outlined
        STATE_INV = 3,        // inverse kinematics done
        STATE_SPEEDTIME = 4,  // its speed group speed- and time-planned
        STATE_TRIGTIME = 5,   // the triggers timed
        STATE_EXEC = 6,       // the controller program generated
    };

    // Per-axis velocity, acceleration and jerk limits; entry i of each list
    // belongs to axis giAxis[i].
    struct C_SpeedParam {
        CMyArray<int> giAxis;
        CMyArray<double> gfAxis_Vel;
        CMyArray<double> gfAxis_Acc;
        CMyArray<double> gfAxis_Jerk;

        C_SpeedParam() = default;
        C_SpeedParam(const C_SpeedParam& other) = default;
        C_SpeedParam& operator=(const C_SpeedParam& other) = default;
        // Moves keep every record that holds a speed set movable without
        // throwing, so growing a list of commands moves them, not copies.
        C_SpeedParam(C_SpeedParam&& other) noexcept = default;
        C_SpeedParam& operator=(C_SpeedParam&& other) noexcept = default;

        // Checks the set: equal list lengths (assertion, no message), no
        // repeated axis id, ids in 0..1000 and every limit a valid number
        // (0 is valid). Each of the latter shows its text, then raises the
        // assertion with it. Returns 1.
        int Check_Valid() const;
        // The entries of the ids in axes, in the order of axes (first match
        // of each id); an id the set does not hold raises the assertion.
        C_SpeedParam GetSubAxis(const CMyArray<int>& axes) const;
        // 1 when ids and limits are equal at every position, no tolerance;
        // NaN is never equal.
        int operator==(const C_SpeedParam& other) const;
    };

    // A command's description: m_cOrg as imported, m_cCmd the working copy.
    struct tCmd_Data {
        int m_nAttr = 13;              // 0 line, 1 free curve, 2 arc by centre, 3 arc by 3 points,
                                       // 4 free-curve point, 5 space arc, 10 timed wait,
                                       // 11 wait for an input, 12 wait for an axis state
        CMyMatx m_mPos;                // one row per point (row 0 = start), one column per axis
        CMyArray<int> m_giAxis;        // axis id of each column
        CMyArray<int> m_giCombineVel;  // per column 1 = takes part in the path velocity
        CMyArray<double> m_gfSpeed;    // one speed per point; the last is the end speed
        C_SpeedParam m_cSpeedParam;    // limits of the command's axes
        CMyArray<double> m_gfCenter;   // arc centre in the plane columns (3-point arc: middle point)
        CMyArray<int> m_giArcAxis;     // two column positions spanning the arc plane
        int m_nTurns = 0;              // full turns added to an arc
        double m_fDelay = 0.0;         // seconds of a timed wait; command 0: earliest trigger time
        int m_nWaitTarget = -1;        // input id (11) or axis id (12)
        int m_nWaitState = 0;          // 1: input on / axis moving, 0: input off / axis stopped
    };

    // One command with its planning results.
    struct C_Cmd {
        int m_nState = 0;                  // planning state 0..4
        tCmd_Data m_cOrg;                  // as imported; planning never changes it
        tCmd_Data m_cCmd;                  // working copy, made from m_cOrg when pre-treatment starts
        CMyArray<int> m_giPointOffset;     // per row of m_cCmd.m_mPos, its row in m_mOutline
        CMyMatx m_mOutline;                // outline rows, columns of m_cCmd.m_giAxis
        double m_fStartLen = kNaN;         // line length from the curve start to the first point
        double m_fLineLen = kNaN;          // line length of the command
        CMyArray<double> m_gfLineTime;     // per outline row, line length from the first point
        CMyArray<double> m_gfMinPos;       // per column, minimum over the outline
        CMyArray<double> m_gfMaxPos;       // per column, maximum over the outline
        CMyArray<int> m_giIndexPoint;      // per target point, its row in m_mAxisPos
        C_SpeedParam m_cAxisSpeedParam;    // limits of the output axes, per column of m_mAxisPos
        CMyMatx m_mAxisPos;                // axis positions after inverse kinematics
        CBuffer m_cOutline;                // axis-space outline as outline-slot data
        int m_nSpeedGroup = -1;            // index of the speed group holding the command
        double m_fStartTime = kNaN;        // run time of the first point from the group start
        CMyArray<double> m_gfPointTime;    // run time of each outline point from the first point
        CMyArray<double> m_gfPointVel;     // planned path velocity at each outline point
    };

    // One inverse-kinematics conversion set-up.
    struct C_Conv {
        C_CoordConv_2User m_cConv;    // the user-space conversion chain
        CMyArray<int> m_giVirAxis;    // input axes in the conversion's order
        CMyArray<int> m_giPhyAxis;    // output axes
    };

    // Commands planned together as one speed profile.
    struct tSpeed_Group {
        int m_nState = 0;             // 0 new, 1 speed-time planned, 2 compiled
        int m_nStartCmd = -1;         // first command
        int m_nEndCmd = -1;           // last command
        double m_fStartVel = -1.0;    // path velocity at the first point
        double m_fEndVel = -1.0;      // path velocity at the last point; 0 = stop
        CBuffer m_cSpeedOutline;      // planned outline as outline-slot data
        double m_fStartTime = kNaN;   // run time at which the group starts
        double m_fRunTime = kNaN;     // run time of the group; NaN for an input or axis wait
    };

    // The position key of a trigger.
    struct CTrig_Info_Sort1 {
        int m_nRefPoint = -1;
        double m_fPosOffset = 0.0;
        double m_fTimeOffset = 0.0;

        // 1 when this key comes first or the keys tie: by reference command,
        // then position offset, then time offset; a NaN offset counts as a
        // difference that compares false.
        int operator<=(const CTrig_Info_Sort1& other) const;
    };

    // A leading int that takes no part in the order, then the same keys.
    struct CTrig_Info_Sort2 {
        int m_nIndex = -1;
        int m_nRefPoint = -1;
        double m_fPosOffset = 0.0;
        double m_fTimeOffset = 0.0;

        // As CTrig_Info_Sort1; both position offsets must be valid numbers.
        int operator<=(const CTrig_Info_Sort2& other) const;
    };

    // One trigger point. m_nRefPoint, m_fPosOffset and m_fTimeOffset lie
    // together in that order, as one CTrig_Info_Sort1.
    struct CTrig_Info {
        int m_nState = 0;                   // 0 new, 1 timed, 2 emitted
        int m_nGroup = -2;                  // -2 not placed, -1 before the first group, count = after the last
        double m_fWaitLineTime = kNaN;      // line time in the group outline at which the action is armed
        double m_fDelay = 0.0;              // seconds from arming to the trigger moment
        int m_nRefPoint = -1;               // reference command
        double m_fPosOffset = 0.0;          // line-length offset from the end of the reference command
        double m_fTimeOffset = 0.0;         // seconds added after that position
        int m_nAttr = 7;                    // 0 mark, 1 output level, 2 output pulse, 3 axis to position,
                                            // 4 axis by distance, 5 axis stop, 6 register set, 7 none
        int m_nTarget = -1;                 // output id, axis id or target thread
        int m_nVal = -1;                    // mark value, output level or register id
        double m_fVal = 0.0;                // position, distance, pulse width or register value
        CMyArray<double> m_gfSpeed;         // velocity, acceleration, jerk of actions 3 and 4
    };

    // Task argument of the parallel planning driver.
    struct CForkRun_Data {
        int m_nStep = -1;
        int m_nCmd = -1;
        int m_bPrepare = 0;
    };

    // Cache of planned group outlines in the outline slots of a controller.
    struct CCache_SpeedOutline_Manager {
        DEZUvavevUzavurodu* m_pController = nullptr;  // the planning controller of the run; not owned
        CMyArray<int> m_giGroupSlot;                  // per group its outline slot, -1 none
        CMyArray<int> m_giSlotGroup;                  // per cache slot its group, -1 free
    };

    // Bounds of one run of free-curve points.
    struct tFreeCurve_ConnectVar {
        int m_nFirstCmd = -1;    // first command of the look-back context
        int m_nLastCalCmd = -1;  // last command whose outline is computed now
        int m_nLastCmd = -1;     // last command of the look-ahead context
        int m_nPointCount = 0;   // rows of the joined curve
    };

    int m_nErrorCode = 0;                     // no planning stage sets another value
    CMyArray<C_Cmd> m_gcCmd;                  // commands in curve order
    CMyArray<C_Conv> m_gcConv;                // conversions, rebuilt by every import
    CMyArray<tSpeed_Group> m_gcSpeedGroup;    // speed groups in order
    CMyArray<CTrig_Info> m_gcTrig;            // triggers, rebuilt by every import
    int m_iThreadID = -1;                     // thread of the motion program
    int m_iTrigThreadID = -1;                 // thread of the triggers
    int m_iOutLineSlot = -1;                  // AxisLink outline slot of the program generator

    CCurveEdit_2() = default;
    CCurveEdit_2(const CCurveEdit_2& other) = default;
    // Copies the error code, the four lists and the three ids.
    CCurveEdit_2& operator=(const CCurveEdit_2& other) = default;
    CCurveEdit_2(CCurveEdit_2&& other) noexcept = default;
    CCurveEdit_2& operator=(CCurveEdit_2&& other) noexcept = default;

    // ---- Import (curveedit2_import.cpp) ----

    // Brings the records up to date with the curve editor: appends the new
    // commands in state 0, sends the trailing free-curve points back to
    // state 0 and cuts the speed groups that reach them, rebuilds triggers
    // and conversions, copies the ids and checks every command. Returns 1;
    // 0 after a message when the curve has no speed parameters or a limit
    // is not above 0. Every other failure is the assertion report.
    int Import(CCurve_Edit& edit);

    // Empties the command and speed-group lists and frees their storage:
    // the next import starts again from command 0 with fresh records. The
    // curve editor passes its own clear flag: with bAll 1 the conversion and
    // trigger lists are emptied too (the editor drops its conversions then);
    // with 0 they stay until the next import rebuilds them. The ids and the
    // error code are never touched.
    void Clear(int bAll = 0);

    // ---- Axis alignment (curveedit2_align.cpp) ----

    // Appends to cmd's working copy every axis of prev's working copy that
    // cmd lacks, after cmd's own and in prev's order, every row holding
    // prev's last value of that axis. Returns 1.
    static int PadCmdAxis(const C_Cmd& prev, C_Cmd& cmd);
    // Moves cmd's columns (and its arc plane pair) into the order of the
    // conversions' virtual axes. The target positions must be a
    // rearrangement of the columns; else the report, cmd unchanged. Returns 1.
    static int Sort_Axis(C_Cmd& cmd, const CMyArray<C_Conv>& convs);
    // 1 when cmd's path columns stay put (sum of squares below 1e-9) while
    // its other columns move (above 1e-9), else 0.
    static int Check_BeRTCP(const C_Cmd& cmd);
    // The same test on one description.
    static int Check_BeRTCP(const tCmd_Data& d);

    // ---- Point lists (curveedit2_pointlist.cpp) ----

    // Arc by centre (kind 2) into points about 5 degrees apart, at least 20
    // segments; leaves kind 1. Returns 1.
    static int Cal_Arc_Center2FreeCurve(C_Cmd& cmd);
    // Arc through three points (kind 3) into an arc by centre and then into
    // points. Returns 1; 0 after the collinear-points message.
    static int Cal_Arc_3Point2FreeCurve(C_Cmd& cmd);
    // 3-D point list into arcs through consecutive triples, 10 points per
    // section; leaves kind 1. Returns 1; 0 when the points are collinear.
    static int Cal_Outline_SpaceArc3P2FreeCurve(C_Cmd& cmd);
    // Removes repeated consecutive points (1e-6 per column) from kinds 0, 1
    // and 4; the earlier point takes the later one's speed.
    static void ReduceSamePoint(C_Cmd& cmd);

    // ---- Pre-treatment (curveedit2_pretreat.cpp) ----

    // Prepares the working copy of command n for the outline stage and moves
    // it to STATE_PRETREAT. Returns 1; 0 with nothing changed while the
    // predecessor is still in STATE_NONE.
    static int PreTreat(CMyArray<C_Cmd>& cmds, int n, CMyArray<C_Conv>& convs);
    // Maps each point offset through the index map in data slot iDataSlot
    // of ctl (one row, one entry per former outline row); -1 stays -1.
    static void ReOrder_PointOffset_IncPoint(DEZUvavevUzavurodu& ctl, int iDataSlot, CMyArray<int>& offsets);
    // Loads the points into outline slot iOutLineSlot of ctl and
    // parametrises the outline so that point i lies at gfLineTime[i].
    static void GetOutLineParameterFromPointsAndSectionTimes(DEZUvavevUzavurodu& ctl, int iOutLineSlot,
                                                              CMyMatx& points, CMyArray<double>& gfLineTime);

    // ---- Command outlines (curveedit2_outline.cpp) ----

    // Fits the user points in m_mOutline (their rows in m_giPointOffset)
    // and samples the curve m_nSectionPoint times per section: m_mOutline
    // becomes the samples, m_gfLineTime their line times (line length in
    // the path-velocity columns, from 0), m_giPointOffset each user point's
    // sample row, m_fLineLen the last line time and m_gfMinPos/m_gfMaxPos
    // the extent. Path columns that travel less than 0.01 give line length
    // 0 over m_fSmallMoveLineTime. One point: line time {0}, no fit. Borrows
    // one pooled controller object for the call. Broken input: the report.
    static void Cal_Outline_FreeCurve(C_Cmd& cmd);
    // Fits the joined curve of commands var.m_nFirstCmd .. var.m_nLastCmd
    // once and cuts it back into one piece per command nIndex ..
    // var.m_nLastCalCmd (line times from 0 each); those commands reach
    // state 2. Returns 1; broken bounds or commands: the report.
    int Cal_Outline_FreeCurvePoint(int nIndex, const tFreeCurve_ConnectVar& var);
    // Adds one sample just before the end of a command that slows into a
    // non-zero end speed, read from outline slot iOutLineSlot of ctl.
    static void InsertEndPosVel(DEZUvavevUzavurodu& ctl, int iOutLineSlot, C_Cmd& cmd);

    // ---- Outline stage (curveedit2_outlinestage.cpp) ----

    // Sets cmd's start length: 0 without a predecessor, else the
    // predecessor's start length plus its line length. The predecessor's
    // last outline row must meet cmd's first row in every axis
    // (IsNearlyEqual, columns paired by axis id); line and start lengths
    // must not be negative or NaN. Else the report. Returns 1.
    static int Connect_LineLen(const C_Cmd* prev, C_Cmd& cmd);
    // Outlines what commands nNext .. nLast (the newest pre-treated) allow:
    // a lone newest command, or a section of free-curve points and then at
    // most one more; nNext moves past the outlined commands. cmds must be
    // m_gcCmd. Returns 1; 0 when an arc cannot become points (nNext kept).
    int CalOutline(CMyArray<C_Cmd>& cmds, int nLast, int& nNext);
    // Outlines a command that is not a free-curve point (arcs become free
    // curves first) and checks the counts. Returns 1; 0 when an arc cannot
    // become points (after its message). A free-curve point or an unknown
    // kind is the report.
    static int Cal_Outline_SinglePoint(C_Cmd& cmd);
    // Bounds of the section that starts at nIndex, with its look-back and
    // look-ahead context (m_nFreePointReach, m_nFreePointRunMax). Returns 1
    // when every command it needs is pre-treated and at most nLast, else 0.
    int FastCheckIndex_CalOutline_FreeCurvePoint(int nLast, int nIndex, tFreeCurve_ConnectVar& var) const;
    // Requires the last row of prevRows to meet the first row of rows in
    // every axis of prevAxes (IsNearlyEqual, columns paired by axis id);
    // else the report, naming what.
    static void CheckJoinByAxis(const CMyArray<int>& prevAxes, const CMyMatx& prevRows, const CMyArray<int>& axes,
                                const CMyMatx& rows, const char* what);

    // ---- Inverse kinematics (curveedit2_inverse.cpp) ----

    // Brings command nCmd (state 2) to state 3: removes rows of equal line
    // time, then solves its axis positions from the predecessor's last axis
    // row. Returns 1; 0 after a message when a pose is unreachable or the
    // curve holds more than one conversion (the command stays in state 2).
    int Cal_Inv(const C_Cmd* prev, C_Cmd& cmd, int nCmd);
    // Removes every outline row whose line time equals the previous row's;
    // the point offsets follow.
    static void ReduceCloseCoordPoint(C_Cmd& cmd);
    // The axis positions, axis speed parameters and axis-space outline of
    // cmd: the identity without a conversion, else through the one
    // conversion. Returns 1, or 0 after a message.
    static int Cal_Inv_Cmd(int nCmd, C_Cmd& cmd, CMyArray<double> startPos, CMyArray<C_Conv>& convs);
    // Reports a conversion's failure text for command nCmd: traced; unless
    // quiet, a box naming the command, the number after "第" and the
    // bracketed values, or the text unchanged when it holds no "第".
    static void ShowInvFailure(int nCmd, const CMyStringW& msg);

    // ---- Speed groups (curveedit2_group.cpp) ----

    // Appends the speed groups that commands 0..nLast (pre-treated) allow,
    // continuing after the last closed group. Returns 1.
    int Split_SpeedGroup(int nLast);

    // ---- Speed and time planning (curveedit2_speed.cpp) ----

    // Plans speed groups nFirstGroup, nFirstGroup + 1, ... in order as far as
    // their commands have reached the inverse-kinematics state (commands up
    // to nCmdReached) and a non-zero hand-over can be checked against the
    // next group. nNextGroup receives the first group not planned; gfEndPos
    // is the run's end-position chain. Returns 1; 0 when a group plan gives
    // 0. Broken records: the report.
    int Cal_Curve_SpeedTime2(int nFirstGroup, int nCmdReached, int& nNextGroup, CMyArray<double>& gfEndPos);
    // Plans one group on a pooled controller: joins its command outlines,
    // gives every segment its path-velocity limit, runs the S-curve planner
    // and writes the point times and velocities back into the commands. A
    // non-empty gfEndPos must meet the group's start within m_fPosEps; on
    // return it holds the group's end position. Returns 1.
    int Cal_Curve_SpeedTime(tSpeed_Group& cGroup, CMyArray<double>& gfEndPos);
    // Plans a group that is one wait command: a timed wait becomes an
    // outline that takes the wait time; a wait for an input or an axis has
    // run time NaN. Returns 1.
    int Cal_Curve_SpeedTime_WaitCmd(tSpeed_Group& cGroup);
    // Empties outline slot iOutLineSlot of ctl, so that what is built and
    // saved from it next does not depend on what the slot held before.
    static void ClearOutLineSlot(DEZUvavevUzavurodu& ctl, int iOutLineSlot);

    // ---- Trigger timing (curveedit2_trigger.cpp) ----

    // giOrder: the trigger indices sorted by reference command, position
    // offset and time offset (stable). Returns 1.
    static int Sort_Trig(const CMyArray<CTrig_Info>& gcTrig, CMyArray<int>& giOrder);
    // Times the triggers at order positions nFirst, ... whose reference
    // commands are reached (up to nCmdReached) and whose groups are planned
    // (up to nLastGroup, -1 none). nLastTimed receives the last position up
    // to which every trigger from nFirst on is timed. Returns 1; 0 after a
    // message for a reference command outside the curve or a trigger that
    // Cal_TrigTime refuses.
    int Cal_TrigTime2(const CMyArray<int>& giOrder, CCache_SpeedOutline_Manager& cCache, int nFirst, int nLastGroup,
                      int nCmdReached, int& nLastTimed);
    // Times trigger nTrig: its group, the line time on that group's planned
    // outline at which it is armed and the remaining delay, cut to the
    // controller's tick; cFirstCmd is command 0. Returns 1, also while the
    // trigger cannot be timed yet (state stays 0); 0 after a message for a
    // position outside the curve or a trigger whose time cannot be defined.
    int Cal_TrigTime(int nTrig, CTrig_Info& cTrig, C_Cmd& cFirstCmd, CCache_SpeedOutline_Manager& cCache);
    // The outline slot (4 to 6) of cCache's controller holding group nGroup's
    // planned outline; a miss loads it into a free entry, else over the
    // entry of the smallest group index.
    static int Cached_SpeedOutline(CCache_SpeedOutline_Manager& cCache, int nGroup, const tSpeed_Group& cGroup);
    // nReadyGroup: the last speed group that may be compiled now (-1 none):
    // its end lies m_fReadyBackLen of line length before the end of the
    // reached command; all planned groups once the last command is. Returns 1.
    int Cal_TrigReady2Exec_Speed(int nCmdReached, int nLastGroup, int& nReadyGroup) const;

    // Shows a planner message in a message box, or only traces it while
    // g_bCurveQuiet is 1.
    static void ShowCurveMessage(const WCHAR* text);

    // ---- Controller program (curveedit2_program.cpp) ----
    // Pieces of the program for the main thread (the motion) and the
    // trigger thread (the triggers). Each piece takes the next program
    // generation (curvegeneration.h) and publishes it to register 6012 of
    // the trigger thread right before its motion; register 6011 there holds
    // the current mark. Every check is made before the instructions it
    // concerns are appended; a failed one is the report.

    // The move to the command's first axis row, skipped at run time when
    // every axis stands within 1e-9 of it. Returns 1; 0 when the thread's
    // back-jump window was not set (nothing emitted).
    static int Exec_GotoStartPos(int iThread, const C_Cmd& cmd);
    // The start piece: the start move, the pre-start triggers (m_nGroup -1;
    // the list is the operation's copy) and the lead-in that releases them.
    // gfCurPos receives the start point. Returns 1; 0 when the trigger
    // thread's back-jump window was not set (the start move stays emitted).
    static int Exec_FirstCmd(int iOutLineSlot, int iThread, int iTrigThread, C_Cmd& cmd, CMyArray<CTrig_Info> trigs,
                             CMyArray<double>& gfCurPos);
    // The piece of speed group nGroup: its outline as one interpolation
    // under the slot's lock (its start checked against gfCurPos, which then
    // becomes its end), or the wait of a group without outline; its
    // triggers on the trigger thread. Returns 1; 0 when the trigger thread's
    // back-jump window was not set.
    static int Exec(int iOutLineSlot, int iThread, int iTrigThread, const tSpeed_Group& group, const C_Cmd& cmd,
                    CMyArray<CTrig_Info>& trigs, int nGroup, CMyArray<double>& gfCurPos);
    // The end piece: the triggers after the curve's end, and the main thread
    // kept busy until the latest of them is due. Returns 1; 0 when the
    // trigger thread's back-jump window was not set.
    static int Exec_EndCmd(int iThread, int iTrigThread, CMyArray<CTrig_Info>& trigs);

    // ---- Planning driver (curveedit2_driver.cpp) ----

    // Plans every record up to nTarget (a tState) on the caller's thread.
    // Returns 1; 0 when a pose is unreachable, a trigger cannot be timed or
    // an arc cannot become points (each after its message). A broken state
    // is the report.
    int Cal_All_Info(int nTarget);
    // The same contract, with pre-treatment, outlines and inverse
    // kinematics as tasks of a fork-run queue of m_nForkThreads workers.
    // Compiles only groups that no run compiled before.
    int Cal_All_Info2(int nTarget);
    // Sets the three ids, then Cal_All_Info(STATE_EXEC).
    int Cal_All_Info_Exec(int iOutLineSlot, int iThread, int iTrigThread);

    // ---- Queries (curveedit2_query.cpp) ----

    // The line-length position of command nIndex's end, planned to
    // m_nLengthPosState first. NaN when planning fails or after the
    // out-of-range message.
    double Get_Curve_LengthPos(int nIndex);
    // Command nIndex's axes and their positions (nPoint 0: the first row, 1:
    // the last row of m_mAxisPos), planned to m_nAxisPosState first. With
    // null pnAxis only the count. Returns the axis count; 0 on failure.
    int Get_Curve_Axis_Pos(int nIndex, int nPoint, int* pnAxis, double* pfPos);
    // The same into lists. Returns 1; 0 on failure.
    int Get_Curve_Axis_Pos(int nIndex, int nPoint, CMyArray<int>& giAxis, CMyArray<double>& gfPos);

    // ---- Self-tests (curveedit2_selftest.cpp) ----
    // Developer entry points: each sets up controller 0 through AxisLink and
    // the exported curve interface, runs a small curve on curve 0 (thread 0
    // the motion, thread 1 the triggers) and waits for its end. The planner
    // they exercise is the one the curve option selects. Both return 1.

    // Twenty points on a circle of radius 10 in the plane of axes 0 and 1,
    // each command with an output pulse, run twice.
    static int Test();
    // Ten poses through the inverse kinematics of the chain stored under
    // kTestInvChainId (five physical axes 0 .. 4, the last two rotary): the
    // first three coordinates of a pose are the tool vector, the last three
    // the target point (0, 0, 0). A refused set-up is the report.
    static int Test_Inv();
    static constexpr __int64 kTestInvChainId = 0;

private:
    // Progress of one planning run, rebuilt from the record states.
    struct CRunCounters {
        int m_nHighestState = 0;  // highest command state at entry
        int m_nOutlineEnd = 0;    // one past the last command in state 2 or more
        int m_nLenEnd = 0;        // one past the last command whose start length is connected
        int m_nInvEnd = 0;        // one past the last command in state 3 or more
        int m_nNextGroup = 0;     // next group to speed-plan
        int m_nNextTrig = 0;      // next trigger to time, in trigger order
        int m_nNextCompile = 0;   // next group to compile
        int m_nFirstDone = 0;     // start piece emitted
        int m_nEndDone = 0;       // end piece emitted
    };
    CRunCounters ScanRunCounters() const;
    void ConnectStartLengths(CRunCounters& c);
    int PlanInverse(int m, CRunCounters& c);
    void PlanSpeedTime(int m, CRunCounters& c, CMyArray<double>& gfEndPos);
    // Copies of the triggers of group nGroup in trigger order, each moved
    // from state 1 to 2 (with bOnlyNew 0 also taken again in state 2).
    CMyArray<CTrig_Info> HandOverTrigs(const CMyArray<int>& giOrder, int nGroup, bool bOnlyNew);
    void CompileReady(int m, const CMyArray<int>& giOrder, CRunCounters& c, CMyArray<double>& gfCurPos,
                      bool bOnlyNew);
    void CheckRunEnd(int nTarget, const CRunCounters& c) const;
};

// Growing the command list moves its records; a record that could only be
// copied would make every growth a deep copy of the whole curve.
static_assert(std::is_nothrow_move_assignable_v<CCurveEdit_2::C_Cmd>);
