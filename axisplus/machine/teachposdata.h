// Taught positions and actions of the machine set-up tool: a named program
// of waits, axis moves, input waits, output actions and loops that the
// set-up window records, stores in a JSON file and runs one action per call
// on controller thread 0. Actions name profile axes, inputs and outputs by
// their profile names; the names are resolved at every edit and every run.
// The operations are in teachpos.cpp; teachpos.h holds the type texts.
#pragma once

#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/serialize/structserialize.h"

class CTeachPosData : public CStructSerialize_Base {
public:
    enum : int {
        TEACH_WAIT_TIME = 0,
        TEACH_AXIS_MOVE = 1,
        TEACH_WAIT_INPUT = 2,
        TEACH_OUTPUT = 3,
        TEACH_LOOP = 4,
        TEACH_UNDEFINED = 8,
    };

    // One taught action.
    class CTeachVar : public CStructSerialize_Base {
    public:
        CTeachVar() = default;
        CTeachVar(const CTeachVar&) = default;
        CTeachVar& operator=(const CTeachVar&) = default;

        CMyStringW m_strName;            // "名称"; a loop names its end action with it
        int m_nType = TEACH_UNDEFINED;   // TEACH_...
        CMyStringW m_strType;            // "示教类型": the type's text in the file
        CMyArray<CMyStringW> m_gstrObj;  // "对象": axis, input or output names; a loop: its end action's name
        CMyArray<double> m_gfValue;      // "值": one per object; a loop: its end action's index
        double m_fTime = 0.0;            // "时间": wait (ms) or a loop's timeout (ms)
        int m_nCount = 0;                // "次数": a loop's repeat count
        int m_nParentLoop = -1;          // innermost enclosing loop (computed, not stored)
        int m_nLoopPass = 0;             // a loop's passes in the current run (not stored)

        // Unequal object and value counts make the action undefined; clears
        // the time and count of the types that do not use them.
        void Check();
        void PackStruct2Serializer(CStructSerializeMethod_Base& s) override;
    };

    // Position of a run: index of the next action.
    struct CExecResult {
        int m_nIndex = -1;
    };

    CMyArray<CTeachVar> m_gcTeachVar;  // "所有姿态"
    int m_nLoopStart = -1;
    int m_nLoopEnd = -2;
    double m_fSpeedRatio = 1.0;        // "速度系数"
    float m_fListWidth = 9.0f;
    float m_fEditWidth = 6.0f;
    int m_nRowsPerCol = 16;
    int m_nLastType = TEACH_UNDEFINED;
    CMyArray<CMyStringW> m_gstrLastAxis;
    CMyArray<CMyStringW> m_gstrLastIoIn;
    CMyArray<CMyStringW> m_gstrLastIoOut;

    // 1 read; 0 the file is missing or does not parse (the program untouched).
    int Load(const WCHAR* path);
    // 1 written; 0 the user gave up after a failed write (Retry writes again).
    int Save(const WCHAR* path);
    // Inserts a copy of the action at index (0 ... length); loop end indexes
    // at or after it move up. 1.
    int InsertTeachVar(const CTeachVar& action, int index);
    // Removes the action at index; loop end indexes at or after it move down. 1.
    int DeleteTeachVar(int index);
    // Checks every action and the loop ranges; marks bad ones undefined.
    void Trim();
    // One display line per action.
    void GetDispText(CMyArray<CMyStringW>& lines) const;
    // Controller ids of the objects of an axis move, input wait or output
    // action: 1 all found, 0 a name is missing (shown; ids empty).
    static int GetIDFromProfile(const CTeachVar& action, CMyArray<int>& ids);
    // Appends the action at r.m_nIndex to thread 0 and moves r on: 1; 0 the
    // action is undefined or a profile name is missing (r unchanged).
    int Exec_TeachPos(CExecResult& r);
    // Builds (bNew 1) or changes (bNew 0) one action in a chain of parameter
    // dialogs, taking axis positions and input and output states from the
    // controller; nFirst is the first index a loop may end on. 1 accepted;
    // 0 cancelled or refused (a failed controller read stores nothing).
    int EditTeachVar(CTeachVar& action, int bNew, int nFirst);

    void PackStruct2Serializer(CStructSerializeMethod_Base& s) override;
};
