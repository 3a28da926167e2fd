// CControllerWrapper: the motion library's own controller object.
//
// It is AxisLink's exported class plus what a machine application needs
// around it: starting the server programs, a connect with ping and retries
// (four attempts one second apart, then a rebuild of the server object and
// four attempts again), waits for a controller thread that return the
// controller's error text, and sampling of a planned outline slot over time.
//
// A sticky failure flag lets a sequence of steps be tested once at its end:
// Connect clears it, every step that fails sets it, and every later step
// reports failure too (CheckStep). Failures are result codes plus one line,
// ended by "\r\n", appended to the caller's error text when one is given.
//
// The library holds no instance; the application owns its wrappers.
#pragma once

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "platform/win/wintypes.h"

class CControllerWrapper : public DEZUvavevUzavurodu {
public:
    CControllerWrapper() = default;
    virtual ~CControllerWrapper();

    // start non-zero: starts the built server program "pulsehost" from the
    // application's folder (it refuses to run twice itself). A missing file
    // is not reported.
    void StartPcServer(int start);
    // Starts "NodeHost" from the application's folder the same way.
    void StartArmServer();

    // Connects to address (null: the client's default) after starting the
    // device of the kind (0 PC server, else the controller-local server,
    // started when startServer is non-zero) and one ping. 1 connected, 0
    // failed (the reason appended to errorText when given).
    int Connect(const WCHAR* address, int kind, int startServer, CMyStringW* errorText);
    // 1 when a server and interface board were connected and asked to end
    // (CloseVovoziVuzodoverServer), else 0.
    int CloseServer();
    // The address of the last successful connect.
    CMyStringW GetServerAddress() const { return m_strServerAddress; }
    int GetControllerKind() const { return m_nControllerKind; }
    int GetFailFlag() const { return m_nFailFlag; }

    // stepResult (0 or 1; anything else raises the report): 0 sets the
    // failure flag. Returns the failure flag.
    int CheckStep(int stepResult);
    // The thread's remaining instructions, one more while it has not finished
    // (a running thread with an empty buffer still counts one). false when
    // the query failed or an earlier step failed.
    bool GetThreadRemain(int thread, int& remaining);
    // Waits (1 ms polls) until the thread finished: 1; 0 on a failed query or
    // a controller error (its line appended to errorText).
    int WaitThreadFinish(int thread, CMyStringW* errorText);
    // The same with (ms + 10) / 10 polls of 10 ms (at least 1; -1: no
    // limit): 1 finished, 0 failed, -1 timed out.
    int WaitThreadFinishTimeout(int thread, int ms);

    // Samples the outline of slot over its line time: n + 1 samples (n =
    // samples, 5 when samples <= 5) at k * T / n for k < n and the last at T;
    // positions[d] per dimension; minimum and maximum per dimension from the
    // outline's extremes (zeros when the outline is not planned). One point:
    // one sample at time 0; no point: empty times. A total time that is not
    // finite leaves the outputs empty (traced).
    static void GetTimePositionData(CControllerWrapper& wrapper, int slot, CMyArray<double>& times,
                                    CMyArray<CMyArray<double>>& positions, CMyArray<double>& minimum,
                                    CMyArray<double>& maximum, int samples);
    // The position at line time, when the slot's outline is planned and
    // 0 <= time <= its total time; otherwise position is left unchanged.
    static void getPositionData(CControllerWrapper& wrapper, int slot, double time, CMyArray<double>& position);

    // Row 0, then row 1, ...: 1; 0 (out untouched) when the rows differ in length.
    static int FlattenRows(const CMyArray<CMyArray<double>>& rows, CMyArray<double>& out);
    // Column 0 of every row, then column 1, ...: 1; 0 as FlattenRows.
    static int FlattenColumns(const CMyArray<CMyArray<double>>& rows, CMyArray<double>& out);
    // Deletes the client library's global controller (ReleaseDevice).
    static void ReleaseClientDevice();

private:
    // Up to four connect attempts 1000 ms apart; the client's text in text.
    int ConnectWithRetries(const WCHAR* address, WCHAR** text);

    int m_nFailFlag = 0;
    CMyStringW m_strServerAddress;
    int m_nControllerKind = 0;
};
