// The controller services the curve editor's replays (CCurve_Edit::Test2,
// CCurve_Edit::Test3) call beside AxisLink's instruction builders: the test
// device and its axis and output mapping, the precise outputs, the engine's
// mirrored axis values and the monitor buffer mapping.
//
// By default they go to the extension library's exports and test
// procedures. A test installs its own services for the length of a scope
// (CCurveReplayServicesScope), set up before the replay starts and ended
// after it returns.
#pragma once

#include "basekit/containers/myarray.h"

class CCurveReplayServices {
public:
    CCurveReplayServices() = default;
    CCurveReplayServices(const CCurveReplayServices&) = delete;
    CCurveReplayServices& operator=(const CCurveReplayServices&) = delete;
    virtual ~CCurveReplayServices();

    // The mapped axes and outputs of the controller (room for 10000 ids in
    // each list): 1, else 0 with both lists empty.
    virtual int GetAllControlerMapResource(CMyArray<int>& giAxis, CMyArray<int>& giIoOut);
    virtual void Stop_Buffer_Sync();
    virtual void Init_Test_Device(int bOpen, int bSendBuffer);
    virtual void Init_Test_MapAxisEtc(CMyArray<int> giAxis, CMyArray<int> giIoOut);
    virtual int DigitOut_PreciousTrig_Init(int nCanID, int nChannel, int iOutIoIndex, int nTimeChannel,
                                           int nFallChannel, int nRiseChannel, double fSyncTime, int nOutIoID);
    virtual int Try_Map_Virtual_Axis_2_Buffer(int iThread, int nAxis, double fVel, double fAcc, double fJerk);
    virtual int Get_Cur_Axis_Pos(int nAxis, double& fPos);
    virtual int Get_Cur_Axis_Vel(int nAxis, double& fVel);
    virtual int Get_Cur_Axis_State(int nAxis, int& nState);
    virtual int Axis_Get_Cur_Interpolation_State(int nAxis, int& nState);

    // How long the replay polls the run states of its axes after both
    // threads finished their instructions before it gives up, ms.
    int nFinalPoll_Limit_ms = 60000;
};

// The services in force: the installed ones, else the library's.
CCurveReplayServices& CurveReplayServices();

// The test device of the library's services: the self-test's device opener
// and mapper (axisplus/api/selftest), which sit above this layer, install
// themselves when the library loads. Not installed, the library's
// Init_Test_Device and Init_Test_MapAxisEtc raise the assertion report.
// The scale of the test device's axes (counts per unit), which the replay
// sets on the axes it maps as the self-test does.
constexpr double kTestAxisScale = 65536000.0;
struct tCurveReplayTestDevice {
    void (*pfnInitTestDevice)(int bOpen, int bSendBuffer) = nullptr;
    void (*pfnInitTestMapAxisEtc)(CMyArray<int> giAxis, CMyArray<int> giIoOut) = nullptr;
};
void InstallCurveReplayTestDevice(const tCurveReplayTestDevice& device);

class CCurveReplayServicesScope {
public:
    explicit CCurveReplayServicesScope(CCurveReplayServices& services);
    ~CCurveReplayServicesScope();
    CCurveReplayServicesScope(const CCurveReplayServicesScope&) = delete;
    CCurveReplayServicesScope& operator=(const CCurveReplayServicesScope&) = delete;

private:
    CCurveReplayServices* m_pPrevious;
};
