// The test-switch record of the curve editor's regression tests: what a test
// run asks of one recorded curve and what it measured. Plain data; the cluster
// testers carry it to worker processes in a record of their own.
#pragma once

#include "basekit/buffers/buffer.h"
#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"

class CCurveEdit_TestVar {
public:
    int nParIndex = 0;
    int nParIndex_Sub = 0;
    int bExec = 0;
    volatile int* pbAbort = nullptr;  // the run's abort flag; null: never aborted (never sent)
    int bBatchTest_Silence = 0;
    int nThread_Curve = 0;
    int nThread_Trig = 1;
    int nRemap_AxisID_Base = -1;
    int bInitAxis = 1;
    int bExecInv = 1;
    int bTempAbort = 0;
    // Results of a test; every reader receives them before it reads them.
    int nLineCount = 0;
    int nPointCount = 0;
    double fLen = 0.0;
    CMyArray<double> gfCurveStartPos;
    CMyArray<double> gfCurveEndPos;
    CMyArray<double> gfAxisPos_Start;
    CMyArray<double> gfAxisPos_Offset;
    CMyArray<double> gfWork;  // working values of the test (never sent)
    CBuffer cFile;            // the recorded curve's file
    CMyStringW strWork;       // working text of the test (never sent)
};
