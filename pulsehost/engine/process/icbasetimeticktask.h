// ICBaseTimeTickTask: the tick-task slot table, the primary base of every
// controller process.
//
// Seven virtual slots, in this order (the order is part of the contract
// between the engine and the server classes derived from the process):
//   1 GetTaskData            the controller's tick count (control periods
//                            counted by the server's device step)
//   2 BeTickTaskReady        constant 1
//   3..5                     server slots the engine does not call; empty by
//                            default, the server class fills them
//   6 GetServerAxisCurPos    current position of a logical axis as the server
//                            reports it (GET_OUTPUT_POS, the main dialog)
//   7 OnControlerError       the controller's error sink: the server keeps the
//                            first report, sends it to the client and stops
//                            every controller thread
// CBaseTimeTickTask (pulsehost/engine/maps/) implements slots 1 and 2; the
// server implements 6 and 7.
#pragma once

#include "platform/win/wintypes.h"

class CMotionCodeStruct;

class ICBaseTimeTickTask {
public:
    // The tick count: control periods since the controller started.
    virtual __int64 GetTaskData() = 0;
    // Always 1.
    virtual int BeTickTaskReady() = 0;
    virtual void OnServerTickSlot3() {}
    virtual void OnServerTickSlot4() {}
    virtual void OnServerTickSlot5() {}
    // The current position of logical axis nAxis (0..M-1), in logical units.
    virtual double GetServerAxisCurPos(int nAxis) = 0;
    // The error sink. nThread: a thread index or -1; nPosition: the running
    // record's position (records fetched since the thread's last clear) or -1;
    // pIns: the running record or null (the sink copies what it keeps; the
    // record stays the engine's); pText: the text (copied by the sink); nCode:
    // the error code (-1 for texts made by the handlers); nExtra: 0 from the engine.
    virtual void OnControlerError(int nThread, __int64 nPosition, CMotionCodeStruct* pIns, const WCHAR* pText,
                                  int nCode, int nExtra) = 0;

protected:
    ~ICBaseTimeTickTask() = default;  // never deleted through the interface
};
