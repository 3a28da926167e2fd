// The in-process mode of the PulseHost fixture, for tests that assert
// controller times or period counts: PulseHost's server container, its engine
// and the simulated default machine run in the test program on the card's
// manual clock (the default shape: 32 threads, 32 axes, a 2 ms period),
// listening on 127.0.0.1 at a free port. An object of AxisLink's exported
// class is connected to it and the AxisLink port is bound to that object for
// the life of the fixture.
//
// Options, set in the derived fixture's constructor (before SetUp):
// scenarioPath, the simulator's scenario file (empty: the default machine;
// MachineScenarioPath() is the shared AxisPlus machine); realClock, the
// container on the real clock with its normal 2 ms period, for behaviour
// over time (the engine's worker, the looping program).
//
// The shared machine (testdata/axisplus/machine.json): 32 controller
// threads; CAN ids 1 to 4 are multi devices on bus 0, each with six drive
// channels (axis a at CAN id a / 6 + 1, channel a mod 6; the controller maps
// physical axes 0 ... 15, so axes 16 ... 23 of CAN ids 3 and 4 stay spare), IO channel 6 with
// 48 inputs and 48 outputs (output o at CAN id o / 48 + 1, index o mod 48),
// device kind 1 and output-data channels 100 ... 112 of type 6 (the precise
// outputs' time, fall and rise channels); CAN id 20 on bus 1 is a data
// device with encoders 0 (following axis 0) and 1 (set value), analog
// inputs on channels 0 and 1 (float32) and a handwheel on channel 2 (int32),
// all fed from queues; CAN id 15 on bus 1 is a data device with a handwheel
// on channel 201 (int32, fed from a queue), the handwheel self-test's.
//
// While the fixture runs, the working folder is a folder of its own (the
// engine's feedback file goes there), message boxes are captured (Boxes),
// and TearDown releases AxisPlus's extension engine before the machine goes.
//
// Time moves only when the test steps it. Each period of Step and StepUntil
// first makes sure the server has taken in everything sent so far (one link
// dispatches in order: a request's reply comes after every earlier
// instruction), then advances the clock by one period and waits, bounded,
// until the container has run that cycle; the PC-side threads run between
// the periods. A failed wait keeps the fixture's log and the controller's
// status text for the report.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axisplus/testing/pulsehostmachine.h"
#include "testsupport/boxcapture.h"
#include "testsupport/scratchdir.h"

struct CEngineConfig;
struct FileTransferSettings;
class CVovoziVuzodoverServerContainer;
class CVovoziVuzodoverServer_X86LocalCard;
class CSimCardSystem;
class ZR_VovoziVuzodoverExtend_Client_Internal;
namespace zrstep {
class SteppedMachine;
}

namespace zrplus {

class InProcessMachine : public ::testing::Test {
public:
    InProcessMachine();
    ~InProcessMachine() override;
    // The shared AxisPlus machine's scenario file.
    static std::string MachineScenarioPath();

protected:
    static constexpr int kPeriodUs = 2000;
    static constexpr int kThreadCount = 32;

    void SetUp() override;
    void TearDown() override;

    // Runs n control periods one at a time; false (and a test failure with
    // the log) when a cycle did not run within its bound. On the real clock:
    // sleeps n periods.
    bool Step(int n = 1);
    // Steps until condition() holds, checking it before every period and
    // after the last; at most maxCycles periods. False when it never held
    // (noted in the log; the caller decides whether that fails the test).
    // On the real clock: polls every millisecond for maxCycles periods of
    // wall time, but at least 10 s (the machine may share the processors).
    bool StepUntil(const std::function<bool()>& condition, int maxCycles);
    // Periods stepped since the fixture started.
    long long Cycles() const;
    // The controller's own tick count (GetControlerTimeTick); -1 on failure.
    long long ControllerTick();
    // Reads one local register of a thread (the test fails when it cannot).
    double Reg(int iThread, int nReg);
    // A line for the fixture's log (printed when the test failed).
    void Note(const std::string& line);

    CVovoziVuzodoverServerContainer& Container();
    CVovoziVuzodoverServer_X86LocalCard* Server();

    // ---- the simulated machine (its control interface) ----
    CSimCardSystem& Sim();
    // A drive channel's position in device counts by the axis scheme (the
    // test fails when the machine has no such channel), and setting it.
    long long DrivePos(int iAxis);
    void SetDrivePos(int iAxis, long long nPos);
    // The output word of an IO channel (bit k: output index k).
    unsigned long long OutputWord(int nCanID, int nChannel = 6);
    // The values an output-data channel received, in order.
    std::vector<double> DataOutputs(int nCanID, int nChannel);

    // Maps an axis by the scheme on thread 0 (scale in counts per unit,
    // limits) and an output (plain, through SET_IOOUT_MAP), and waits.
    void MapAxis(int iAxis, double fScale = 1000, double fVel = 100, double fAcc = 1000, double fJerk = 100000);
    void MapOutput(int nOutput);

    // ---- controller threads ----
    // Waits (steps) until the thread has run everything it holds; fails the
    // test otherwise.
    bool WaitIdle(int iThread, int maxCycles = 5000);
    // A mark at the end of the thread's program: what is appended after it
    // is listed by ThreadTextsSince (everything sent so far is taken in first).
    long long ThreadMark(int iThread);
    // The formatted texts ("SGO(nAxisID:3,fTargetPos:12.500000)") of the
    // instructions appended to the thread since the mark that the thread
    // still holds: all of them on the stepped clock while the thread has not
    // run past its back-jump window.
    std::vector<std::string> ThreadTextsSince(int iThread, long long nMark);

    // ---- AxisPlus's extension engine ----
    // The engine the exports built (null before the first call scope).
    ZR_VovoziVuzodoverExtend_Client_Internal* Engine();
    // Its scan thread (-1 without an engine or before buffer sync).
    int ScanThread();
    // The looping program's generation: register 2 of the scan thread (the
    // stop marker once stopped); NaN without a scan thread.
    double LoopGeneration();

    // The texts of the message boxes shown since the last call, in order.
    std::vector<std::u16string> Boxes() { return m_cBoxes.Texts(); }

    std::string scenarioPath;
    bool realClock = false;
    std::unique_ptr<DEZUvavevUzavurodu> object;

private:
    bool StepOne();
    void Fail(const std::string& what);

    std::unique_ptr<zrtest::ScratchDir> m_pFolder;  // under $TMPDIR
    std::string m_sFolder;
    std::string m_sOldDir;
    zrtest::BoxCapture m_cBoxes;
    std::unique_ptr<FileTransferSettings> m_pSavedTransfer;
    std::unique_ptr<CEngineConfig> m_pSavedConfig;
    std::unique_ptr<zrstep::SteppedMachine> m_pMachine;
    std::unique_ptr<CAxisLinkClassPort> m_pPort;
    std::unique_ptr<CAxisLinkPortScope> m_pScope;
    std::vector<std::string> m_cLog;
};

}  // namespace zrplus
