// The in-process mode of the PulseHost fixture, for tests that assert
// controller times or period counts: PulseHost's server container, its engine
// and the simulated default machine run in the test program on the card's
// manual clock (the default shape: 32 threads, 32 axes, a 2 ms period),
// listening on 127.0.0.1 at a free port. An object of AxisLink's exported
// class is connected to it and the AxisLink port is bound to that object for
// the life of the fixture.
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

struct CEngineConfig;
struct FileTransferSettings;
class CVovoziVuzodoverServerContainer;
class CVovoziVuzodoverServer_X86LocalCard;
namespace zrstep {
class SteppedMachine;
}

namespace zrplus {

class InProcessMachine : public ::testing::Test {
public:
    InProcessMachine();
    ~InProcessMachine() override;

protected:
    static constexpr int kPeriodUs = 2000;
    static constexpr int kThreadCount = 32;

    void SetUp() override;
    void TearDown() override;

    // Runs n control periods one at a time; false (and a test failure with
    // the log) when a cycle did not run within its bound.
    bool Step(int n = 1);
    // Steps until condition() holds, checking it before every period and
    // after the last; at most maxCycles periods. False when it never held
    // (noted in the log; the caller decides whether that fails the test).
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

    std::unique_ptr<DEZUvavevUzavurodu> object;

private:
    bool StepOne();
    void Fail(const std::string& what);

    std::string m_sFolder;
    std::unique_ptr<FileTransferSettings> m_pSavedTransfer;
    std::unique_ptr<CEngineConfig> m_pSavedConfig;
    std::unique_ptr<zrstep::SteppedMachine> m_pMachine;
    std::unique_ptr<CAxisLinkClassPort> m_pPort;
    std::unique_ptr<CAxisLinkPortScope> m_pScope;
    std::vector<std::string> m_cLog;
};

}  // namespace zrplus
