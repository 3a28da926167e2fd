// The extension calls the machine tuning tools make (parameter and delay
// searches). TuningCalls() starts filled with the exported functions; a test
// puts its own functions in their place for the length of a scope and
// restores the table afterwards. Set while no tool runs.
#pragma once

#include <cstdint>
#include <functional>

#include "basekit/containers/myarray.h"

struct CTuningCalls {
    std::function<int(int nWait_ms)> Refresh_Buffer;
    // 1 with the position, 0 when it cannot be read.
    std::function<int(int nAxisID, double& fPos)> Get_Cur_Axis_Pos;
    std::function<void(int iThread, int nOutIoID, double fDelay_ms)> Toggle_Output;
    std::function<int(const CMyArray<int>& gnThread, const CMyArray<int>& giAxis)> General_Stop;
    // 1 with the count of encoder nEncoder, 0 when it cannot be read.
    std::function<int(int nEncoder, int64_t& nValue)> Encoder_Read;
    std::function<int(const CMyArray<int>& gnThread, const CMyArray<int>& giAxis, const CMyArray<int>& giIoOut,
                       const CMyArray<int>& gbState)>
        SetConnectServerTimeOutAction;
    std::function<int(int nOutIoID, int bVal)> SetCurIoOutput;
    std::function<int(int nEncoder)> Encoder_Clear_TrigOutput;
    std::function<int(int nEncoder, int nCompareMode, int64_t nFirstPos, double fIncrement, int nCount, int nTarget,
                      int nOutputMode, double fOutput_ms)>
        Encoder_Set_TrigOutput;
    std::function<int(int nEncoder, int& nCount)> Encoder_PendingCount;
    std::function<int(int nEncoder, int& nCount)> Encoder_DoneCount;
    std::function<void(int iThread, int nOutIoID, double fHigh_ms, double fLow_ms, int nCount)> Generate_PWM;
    // Sends the profile's bindings and delays (the profile object's own by default).
    std::function<int(int iThread, int bMapVirtual)> Refresh_Axis_Follow;
};

CTuningCalls& TuningCalls();
// A table filled with the real functions.
CTuningCalls RealTuningCalls();

class CParameterInOutDlg;
// 1 while a tool's window is up with its rows ready for a refresh: its rows
// are built and it still has its window.
bool Alive(CParameterInOutDlg& dlg);
