// Taught positions and actions of the machine set-up tool: a named program
// of waits, axis moves, input waits, output actions and loops that the
// set-up window records and runs. This header holds the records with their
// construction defaults; the file form and the runner are added beside them.
#pragma once

#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/serialize/structserialize.h"

class CTeachPosData : public CStructSerialize_Base {
public:
    // One taught action.
    class CTeachVar : public CStructSerialize_Base {
    public:
        CMyStringW strName;            // "名称"
        int nType = 8;                 // 0 wait time, 1 axis move, 2 wait input, 3 output action, 4 loop; 8 new
        CMyStringW strType;            // the kind's text
        CMyArray<CMyStringW> gcObject;  // "对象": axis, input or output names
        CMyArray<double> gfValue;      // values of the objects (positions, levels)
        double fTime = 0.0;            // "时间"
        int nCount = 0;                // "次数"
        int nInt0 = -1;
        int nInt1 = 0;
        double fReal0 = 0.0;
    };

    // Position of the runner: index of the next action and a second value.
    struct CExecResult {
        int nNext = -1;
        int nValue = -1;
    };

    CMyArray<CTeachVar> gcTeachVar;  // "所有姿态"
    int nLoopStart = -1;
    int nLoopEnd = -2;
    double fSpeedRatio = 1.0;        // "速度系数"
    float fRowWidth = 9.0f;
    float fPointWidth = 6.0f;
    int nInt16 = 16;
    int nInt8 = 8;
    CMyArray<CMyStringW> gcList0;
    CMyArray<CMyStringW> gcList1;
    CMyArray<CMyStringW> gcList2;
};
