// The extension services the curve program generator of CCurveEdit_2 calls
// beside AxisLink's instruction builders: buffer settings, precise outputs
// and the relative axis move.
//
// By default they go to the extension engine, inside a call scope. A test
// installs its own services for the length of a scope
// (CCurve2ProgramServicesScope), set up before the threads that generate
// start and ended after they are joined.
#pragma once

class CCurve2ProgramServices {
public:
    CCurve2ProgramServices() = default;
    CCurve2ProgramServices(const CCurve2ProgramServices&) = delete;
    CCurve2ProgramServices& operator=(const CCurve2ProgramServices&) = delete;
    virtual ~CCurve2ProgramServices();

    // Raises the thread's back-jump window to at least nSize; 1 when sent.
    virtual int SetBackJmpInsSize_Ex(int iThread, int nSize);
    // nMax 0: pre-allocates the thread's instruction buffer.
    virtual int Set_Thread_Ins_Max(int iThread, int nMax);
    // The precise output's sync time in milliseconds.
    virtual double DigitOut_PreciousTrig_Get_Sync_Time(int nOutIoID);
    virtual void DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(int iThread, int nOutIoID, double fDelay_ms, int bVal);
    // Nothing for a width of 0.
    virtual void DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO_PULSE(int iThread, int nOutIoID, double fDelay_ms, int bVal,
                                                          double fWidth_ms);
    // Moves the axis by fDistance from where its last move ends.
    virtual void SGO_INCREASE(int iThread, int nAxisID, double fDistance);
};

// The services in force: the installed ones, else the engine's.
CCurve2ProgramServices& Curve2ProgramServices();

// A trigger's axis move on thread iThread: the axis's velocity, acceleration
// and jerk limits, then the move to fTarget (bIncrease 0) or by fTarget from
// where its last move ends (the services' SGO_INCREASE).
void Curve2Program_TrigAxisMove(int iThread, int nAxisID, double fVel, double fAcc, double fJerk, double fTarget,
                                int bIncrease);

class CCurve2ProgramServicesScope {
public:
    explicit CCurve2ProgramServicesScope(CCurve2ProgramServices& services);
    ~CCurve2ProgramServicesScope();
    CCurve2ProgramServicesScope(const CCurve2ProgramServicesScope&) = delete;
    CCurve2ProgramServicesScope& operator=(const CCurve2ProgramServicesScope&) = delete;

private:
    CCurve2ProgramServices* m_pPrevious;
};
