#include "axisplus/testing/inprocessmachine.h"

#include <stdlib.h>

#include <filesystem>
#include <thread>

#include "axisplus/program/extend_cmd.h"
#include "axisplus/testing/programtest_support.h"
#include "basekit/net/filetransfer.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "pulsehost/host/app/steppedcontainer_testhelper.h"

namespace zrplus {

namespace {
// The wall-clock bound of every wait of the fixture.
constexpr int kWaitMs = 10000;
}  // namespace

InProcessMachine::InProcessMachine() = default;
InProcessMachine::~InProcessMachine() = default;

void InProcessMachine::SetUp() {
    char pattern[] = "/tmp/zr_axisplus_inprocess_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_sFolder = pattern;
    m_pSavedTransfer = std::make_unique<FileTransferSettings>(GetFileTransferSettings());
    m_pSavedConfig = std::make_unique<CEngineConfig>(GetEngineConfig());
    // The default shape, the one the PulseHost program runs with: AxisLink's
    // client accepts servers of a single shape per process, and the other
    // tests of the program connect to PulseHost processes.
    GetEngineConfig() = CEngineConfig();
    FileTransferSettings transfer;
    transfer.Port = 0;
    transfer.RootFolder = CString(m_sFolder.c_str());
    SetFileTransferSettings(transfer);
    m_pMachine = std::make_unique<zrstep::SteppedMachine>();
    if (HasFailure()) FAIL() << "the in-process machine did not start";
    Note("server listening on port " + std::to_string(Server()->GetListenPort()));

    ForgetControllerForTest();  // this controller sizes the process's caches afresh
    object = std::make_unique<DEZUvavevUzavurodu>();
    object->SetServerBasePortForTest(static_cast<int>(Server()->GetListenPort()));
    WCHAR* err = nullptr;
    ASSERT_EQ(object->ConnectControlServer(const_cast<WCHAR*>(u"127.0.0.1"), 0, &err), 1);
    m_pPort = std::make_unique<CAxisLinkClassPort>(*object);
    m_pScope = std::make_unique<CAxisLinkPortScope>(*m_pPort);
}

void InProcessMachine::TearDown() {
    m_pScope.reset();
    m_pPort.reset();
    object.reset();
    if (HasFailure()) {
        std::string log;
        for (const std::string& line : m_cLog) log += line + "\n";
        std::fprintf(stderr, "in-process machine log:\n%s", log.c_str());
    }
    m_pMachine.reset();
    // The process's file-transfer settings (the clients' port too) and the
    // engine's dimensions are what they were before the fixture.
    if (m_pSavedTransfer) SetFileTransferSettings(*m_pSavedTransfer);
    if (m_pSavedConfig) GetEngineConfig() = *m_pSavedConfig;
    if (!m_sFolder.empty()) std::filesystem::remove_all(m_sFolder);
    ForgetControllerForTest();
}

CVovoziVuzodoverServerContainer& InProcessMachine::Container() { return m_pMachine->Container(); }
CVovoziVuzodoverServer_X86LocalCard* InProcessMachine::Server() { return Container().GetServer(); }
long long InProcessMachine::Cycles() const { return m_pMachine ? m_pMachine->Cycles() : 0; }

void InProcessMachine::Note(const std::string& line) {
    m_cLog.push_back("[cycle " + std::to_string(Cycles()) + "] " + line);
}

void InProcessMachine::Fail(const std::string& what) {
    Note(what);
    ADD_FAILURE() << what << "\ncontroller status:\n" << Container().GenStatusText(100, 100);
}

long long InProcessMachine::ControllerTick() {
    long long tick = -1;
    return object->GetControlerTimeTick(tick) == 1 ? tick : -1;
}

bool InProcessMachine::StepOne() {
    // The reply comes after every instruction sent before it was taken in.
    if (ControllerTick() < 0) {
        Fail("the controller did not answer before the period");
        return false;
    }
    switch (m_pMachine->Step(kPeriodUs, kWaitMs)) {
        case zrstep::SteppedMachine::kStepped: break;
        case zrstep::SteppedMachine::kCycleLate:
            Fail("the cycle did not run within " + std::to_string(kWaitMs) + " ms");
            return false;
        case zrstep::SteppedMachine::kWorkLate:
            Fail("the cycle's work did not settle within " + std::to_string(kWaitMs) + " ms");
            return false;
    }
    std::this_thread::yield();  // the PC-side threads run between the periods
    return true;
}

bool InProcessMachine::Step(int n) {
    for (int i = 0; i < n; ++i)
        if (!StepOne()) return false;
    return true;
}

bool InProcessMachine::StepUntil(const std::function<bool()>& condition, int maxCycles) {
    const long long start = Cycles();
    for (int i = 0; i < maxCycles; ++i) {
        if (condition()) return true;
        if (!StepOne()) return false;
    }
    if (condition()) return true;
    Note("StepUntil: the condition did not hold within " + std::to_string(maxCycles) + " periods (from cycle " +
         std::to_string(start) + ")");
    return false;
}

double InProcessMachine::Reg(int iThread, int nReg) {
    double v = 0;
    EXPECT_EQ(object->ReadControlerRegVal(iThread, nReg, nReg, &v), 1);
    return v;
}

}  // namespace zrplus
