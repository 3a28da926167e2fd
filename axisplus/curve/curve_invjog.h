// The controller services the inverse jog and the smoke test of the curve
// editor call beside AxisLink's instruction builders: axis positions and
// sync objects.
//
// By default they go to the extension engine through the library's exports.
// A test installs its own services for the length of a scope
// (CCurveJogServicesScope), set up before the jog starts and ended after it.
#pragma once

class CCurveJogServices {
public:
    CCurveJogServices() = default;
    CCurveJogServices(const CCurveJogServices&) = delete;
    CCurveJogServices& operator=(const CCurveJogServices&) = delete;
    virtual ~CCurveJogServices();

    // The axis's current position from the engine's mirror: 1, else 0.
    virtual int Get_Cur_Axis_Pos(int nAxis, double& fPos);
    // Creates one sync object: 1 with its id, else 0.
    virtual int SyncObject_Create(int& nId);
    // 1 while the object is created and signalled, so no wait has taken it
    // (a wait that succeeds frees it).
    virtual int SyncObject_IsSignalledUnused(int nId);
    virtual int SyncObject_Destroy(int nId);
    virtual int SyncObject_SetSignal(int nId);
    // Appends the wait for the one object to iThread.
    virtual void SYNC_OBJECT_WAIT(int iThread, int nId, int nTimeOut_Tick, int nResultReg);
};

// The services in force: the installed ones, else the engine's.
CCurveJogServices& CurveJogServices();

class CCurveJogServicesScope {
public:
    explicit CCurveJogServicesScope(CCurveJogServices& services);
    ~CCurveJogServicesScope();
    CCurveJogServicesScope(const CCurveJogServicesScope&) = delete;
    CCurveJogServicesScope& operator=(const CCurveJogServicesScope&) = delete;

private:
    CCurveJogServices* m_pPrevious;
};
