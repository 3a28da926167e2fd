// The value records of a curve: commands, per-axis speed parameters,
// triggers and speed groups. CCurve_Edit names them C_Cmd, C_Param,
// CTrig_Info and tSpeed_Data.
//
// Every saved record has two saved forms over the same captions: the table
// rows of CAutoSave2Table (IteratorAutoSave2Table) and the keys of a
// structure serializer (PackStruct2Serializer). The row order of C_Cmd is
// not its declaration order; the whole-curve table built from these rows is
// a file layout (docs/arch/curve.md). Members without caption are computed
// by the planning and never saved: a restored element carries their
// defaults. Copies take every member, computed ones included.
#pragma once

#include <cfloat>
#include <limits>

#include "basekit/buffers/buffer.h"
#include "basekit/containers/myarray.h"
#include "basekit/persist/autosave2table.h"
#include "basekit/serialize/structserialize.h"

// Per-axis speed parameters; the five arrays have one entry per axis.
class CCurveEdit_Param : public CAutoSave2Table, public CStructSerialize_Base {
public:
    CMyArray<int> giAxis;          // "轴号"
    CMyArray<double> gfAxis_Vel;   // "速度"
    CMyArray<double> gfAxis_Acc;   // "加速度"
    CMyArray<double> gfAxis_Jerk;  // "加加速度"
    CMyArray<int> gbCombVel;       // "参与合成速度": 1 when the axis takes part in the path velocity

    CCurveEdit_Param() = default;
    CCurveEdit_Param(const CCurveEdit_Param&) = default;
    CCurveEdit_Param& operator=(const CCurveEdit_Param&) = default;
    ~CCurveEdit_Param() override = default;

    void IteratorAutoSave2Table(CAutoSave2Table::tDataBase& db) override;
    void PackStruct2Serializer(CStructSerializeMethod_Base& m) override;

    // 1 usable; 0 when a velocity is not positive (a box unless
    // CurveEdit_TestMode is 1, no report). Counts that differ, duplicate or
    // out-of-range ids (0 to 300) and values failing the value check raise
    // the assertion report (with a box where the fault has a text).
    int Check_Valid() const;
    // The parameters of the given axes in the given order; an id not held
    // raises the report.
    CCurveEdit_Param GetSubAxis(CMyArray<int> axes) const;
};

// One command of the curve.
class CCurveEdit_Cmd : public CAutoSave2Table, public CStructSerialize_Base {
public:
    // Command kinds (nAttr); 10 and above are waits.
    enum : int {
        kLine = 0,
        kFreeCurve = 1,
        kArcCenter = 2,
        kArc3Pos = 3,
        kFreeCurvePos = 4,
        kSpaceArc = 5,
        kWaitTime = 10,
        kWaitIoIn = 11,
        kWaitAxisState = 12,
        kNoKind = 13,
    };

    int nMark = 0;                          // "用户标记"
    int nAttr = kNoKind;                    // "属性"
    CMyArray<int> giAxis;                   // "轴"
    CMyArray<CMyArray<double>> gcCmd_Pos;   // "指令位置": one inner array per point
    CMyArray<double> gfCmd_Vel;             // "指令速度"
    CMyArray<double> gfSection_Vel;         // working section speeds
    CMyArray<double> gfArc_Center;          // "圆心"
    CMyArray<int> giArc_Axis;               // "圆弧轴"
    int nRound = 0;                         // "圈数"
    double fDelay = 0.0;                    // "延迟"
    int nWaitTarget = -1;                   // "等待目标"
    int nWaitState = 0;                     // "等待状态"
    CCurveEdit_Param cAxis_Param;           // "轴速度"
    int iPoint_Offset = -1;                 // first outline point within the group outline
    CMyArray<int> giSection_End;            // last outline point of each section
    int bBreakout = 0;                      // 1: a new chain of free-curve points begins here
    CMyArray<CMyArray<double>> gcOutline_Pos;
    CMyArray<CMyArray<double>> gcOutline_Dir;
    CMyArray<double> gfOutline_Curvature;
    CMyArray<double> gfTransit_Time;
    CMyArray<CMyArray<double>> gcAxis_Transit;
    CMyArray<double> gfOutline_Time;
    CMyArray<CMyArray<double>> gcAxis_Pos;  // planned axis rows, first at the start, last at the end
    double fEnd_LineTime = -DBL_MAX;
    double fEnd_RunTime = -DBL_MAX;

    CCurveEdit_Cmd() = default;
    CCurveEdit_Cmd(const CCurveEdit_Cmd&) = default;
    CCurveEdit_Cmd& operator=(const CCurveEdit_Cmd&) = default;
    ~CCurveEdit_Cmd() override = default;

    void IteratorAutoSave2Table(CAutoSave2Table::tDataBase& db) override;
    void PackStruct2Serializer(CStructSerializeMethod_Base& m) override;
};

// One trigger of the curve.
class CCurveEdit_TrigInfo : public CAutoSave2Table, public CStructSerialize_Base {
public:
    // Trigger kinds (nAttr).
    enum : int {
        kUserMark = 0,
        kSetOutput = 1,
        kOutputPulse = 2,
        kAxisMovePos = 3,
        kAxisMoveDist = 4,
        kAxisStop = 5,
        kSetRegister = 6,
        kAxisFollowLength = 7,
        kNoKind = 8,
    };

    int nRef_Point = -1;          // "参考点": index of the command referred to
    double fPos_Offset = 0.0;     // "位置偏移"
    double fTime_Offset = 0.0;    // "时间偏移"
    int nAttr = kNoKind;          // "属性"
    int nTarget = -1;             // "目标"
    int nValue = -1;              // "定点值"
    double fValue = 0.0;          // "浮点值"
    CMyArray<double> gfSpeed;     // "速度", saved only for kinds 3 to 5: velocity, acceleration, jerk
    double fTrig_Time = std::numeric_limits<double>::quiet_NaN();  // NaN: not yet placed
    double fTrig_LineTime = 0.0;
    double fArm_LineTime = 0.0;
    double fTick_Delay = 0.0;

    CCurveEdit_TrigInfo() = default;
    CCurveEdit_TrigInfo(const CCurveEdit_TrigInfo&) = default;
    CCurveEdit_TrigInfo& operator=(const CCurveEdit_TrigInfo&) = default;
    ~CCurveEdit_TrigInfo() override = default;

    // 1 when the kind carries the speed list (3, 4, 5).
    static bool HasSpeed(int attr) { return attr >= kAxisMovePos && attr <= kAxisStop; }

    void IteratorAutoSave2Table(CAutoSave2Table::tDataBase& db) override;
    void PackStruct2Serializer(CStructSerializeMethod_Base& m) override;
};

// One speed group of the last planning run (not saved).
struct CCurveEdit_SpeedData {
    double fStart_LineTime = -1.0;
    int iFirst_Cmd = -1;
    int iLast_Cmd = -1;
    CBuffer cOutline_Buf;  // the group outline with its planned speed; empty without outline
    int iFirst_Trig = -1;
    int iLast_Trig = -1;
    double fStart_Time = std::numeric_limits<double>::quiet_NaN();
    double fDuration = std::numeric_limits<double>::quiet_NaN();
};
