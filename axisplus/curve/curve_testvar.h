// The test-switch record of the curve editor's replays and regression tests
// (CCurve_Edit::tTestVar): what a test run asks of one recorded curve and
// what it leaves for its caller. Plain data; the cluster testers carry it to
// worker processes in a serializable record of their own.
#pragma once

#include "basekit/buffers/buffer.h"
#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"

class CCurveEdit_TestVar {
public:
    int nParIndex = 0;           // index within a batch: outline slot, trace file number
    int nParIndex_Sub = 0;
    int bExec = 0;               // 1 run on the controller; otherwise plan only
    int* pbDispDlg = nullptr;    // caller's switch of the monitor (null: shown); never sent
    int bBatchTest_Silence = 0;  // 1: no boxes of the planning checks, no records
    int nThread_Curve = 0;
    int nThread_Trig = 1;
    int nRemap_AxisID_Base = -1;
    int bInitAxis = 1;
    int bExecInv = 1;            // 1: also curves with inverse kinematics or five user axes
    int bTempAbort = 0;
    // Results of a test; every reader receives them before it reads them.
    int nLineCount = 0;
    int nPointCount = 0;
    double fLen = 0.0;
    CMyArray<double> gfCurveStartPos;
    CMyArray<double> gfCurveEndPos;
    CMyArray<double> gfAxisPos_Start;
    CMyArray<double> gfAxisPos_Offset;
    CMyArray<CMyArray<double>> gcPos_Buffer;  // scratch list; never sent
    CBuffer cFile;                            // a record in memory; emptied once loaded
    CMyStringW strTestMsg;                    // load failure or signature warning; never sent
};
