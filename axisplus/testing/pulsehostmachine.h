// Running generated programs for real: a PulseHost on the simulated machine
// (a fresh copy started from the build, a free loopback port), an object of
// AxisLink's exported class connected to it, and the AxisLink port bound to
// that object for the life of the fixture. Tests read results back with
// ReadControlerRegVal after WaitForAllInsFinish. The including test program
// names the PulseHost program with PULSEHOST_BIN.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axisplus/program/axislinkport.h"
#include "testsupport/pulsehostprocess.h"

// The AxisLink port over one object of the exported class.
class CAxisLinkClassPort : public CAxisLinkPort {
public:
    explicit CAxisLinkClassPort(DEZUvavevUzavurodu& object) : m_object(object) {}

    void InitDevice_PC_Local_Controler(int, LPWSTR) override {}  // the object is the controller
    void SetConnectServerSendBufferEnable(int bInsBufferEnable) override;
    int GetControlServerSupportProperty(int& nLogicControler, int& nInterpolationGroup, int& nInterpolationAxisCount,
                                        int& nPhysicAxisCount, int& nAxisCount, int& nThreadCount,
                                        int& nThreadRegCount, int& nGlobalRegCount, int& nMaxCanIDSupport,
                                        int& nControlerFreq, int& nOutLineSlotCount) override;
    void GetControlServerVersionNum(unsigned long long& nServerVersion, unsigned long long& nSlaverVersion) override;
    int GetDataFromFifoObjectBatch(int nFifoResourceID, double* pRetDataBuffer, int& nInOutDataCountSize) override;
    void LoadOutLineSlotDataFromBuffer(void* pbuf, int iOutLineSlot) override;
    void TILL_INTERPOLATION_S_AFTER_END(int iThreadID, int iOutLineSlot, int* pnUseAxisIDs, int nUserDefineLineID,
                                        int bSeamlessConnectNextInterpolationIns) override;
#define ZR_SVC_FIFO(ret, name, params, names)
#define ZR_SVC(ret, name, params, names) ret name params override;
#include "axislink/client/interface/servicemethods.inc"
#undef ZR_SVC
#undef ZR_SVC_FIFO
#define ZR_INS_FIXED(name, op, len, params, args, names) void name(int iThreadID, ZR_INS_UNPAREN params) override;
#define ZR_INS_EMPTY(name, op) void name(int iThreadID) override;
#include "axislink/client/builders/insbuilders_fixed.inc"
#undef ZR_INS_FIXED
#undef ZR_INS_EMPTY
#define ZR_INS_LISTED(name, params, args) void name(int iThreadID, ZR_INS_UNPAREN params) override;
#include "axislink/client/interface/insmethods_listed.inc"
#undef ZR_INS_LISTED

private:
    DEZUvavevUzavurodu& m_object;
};

namespace zrplus {

// One line of the simulator's control protocol (docs/arch/card.md) sent to
// the control socket at socketPath; the first line of the answer ("ok ..."
// or "error ..."; "error connect" when the socket cannot be reached).
std::string SimControlLine(const std::string& socketPath, const std::string& line);

// One PulseHost per test, the class object connected to it, the port bound.
class PulseHostMachine : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Reads one local register of a thread (the test fails when it cannot).
    double Reg(int iThread, int nReg);
    // Writes local registers first.. of a thread.
    void SetRegs(int iThread, int nFirst, std::initializer_list<double> values);
    // Waits, bounded, until the thread has finished everything; fails the test otherwise.
    bool WaitIdle(int iThread);
    // Where an axis is once it stands and the thread has done everything
    // (read through local register nReg of the thread).
    double RestingPosition(int iThread, int iAxis, int nReg = 10);
    // The next controller error text ("" when none arrives within ms).
    std::u16string NextError(int ms, int* pThread = nullptr);

    // A simulated machine of the fixture's own (the simulator's scenario
    // JSON), set before SetUp; empty: the default machine. With sim control,
    // the simulator's control socket is opened at simSocket.
    std::string scenario;
    bool simControl = false;
    std::string folder;  // holds the scenario and the socket while the test runs
    std::string simSocket;
    std::unique_ptr<zrtest::PulseHostProcess> host;
    std::unique_ptr<DEZUvavevUzavurodu> object;
    std::unique_ptr<CAxisLinkClassPort> port;
    std::unique_ptr<CAxisLinkPortScope> scope;
};

}  // namespace zrplus
