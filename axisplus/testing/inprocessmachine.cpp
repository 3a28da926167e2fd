#include "axisplus/testing/inprocessmachine.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <thread>

#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/frame/callscope.h"
#include "axisplus/program/extend_cmd.h"
#include "axisplus/testing/programtest_support.h"
#include "basekit/net/filetransfer.h"
#include "basekit/threads/basebindfiber.h"
#include "platform/win/threadprio.h"
#include "protocol/record/insdisp.h"
#include "protocol/record/motioncodestruct.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "pulsehost/engine/process/motioncodeprocessinsprocthread.h"
#include "pulsehost/host/app/steppedcontainer_testhelper.h"

namespace zrplus {

namespace {
// The wall-clock bound of every wait of the fixture.
constexpr int kWaitMs = 10000;
// The shared machine's axis scheme.
int AxisCan(int a) { return a / 6 + 1; }
int AxisChannel(int a) { return a % 6; }
}  // namespace

std::string InProcessMachine::MachineScenarioPath() { return ZR_AXISPLUS_MACHINE_SCENARIO; }

InProcessMachine::InProcessMachine() = default;
InProcessMachine::~InProcessMachine() = default;

void InProcessMachine::SetUp() {
    m_pFolder = std::make_unique<zrtest::ScratchDir>("zr_axisplus_inprocess");
    m_sFolder = m_pFolder->Path();
    ASSERT_FALSE(m_sFolder.empty());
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
    m_sOldDir = std::filesystem::current_path().string();
    const std::string work = m_sFolder + "/work";
    std::filesystem::create_directories(work);
    ASSERT_EQ(::chdir(work.c_str()), 0);
    m_pMachine = std::make_unique<zrstep::SteppedMachine>(scenarioPath, !realClock);
    if (HasFailure()) FAIL() << "the in-process machine did not start";
    // On the real clock the cycle thread (every controller thread's fiber)
    // and the card worker run time-critical, as PulseHost runs them: on
    // normal scheduling a loaded machine keeps the cycle thread off the
    // processors for tens of milliseconds in the middle of a period, and a
    // period that spans 100 ms is reported as the controller's time-out.
    // Without the permission they stay on normal scheduling.
    if (realClock) {
        CBaseBindFiber::SetFiberBindThreadPriority(0, THREAD_PRIORITY_TIME_CRITICAL);
        Container().SetCardWorkerPriority(THREAD_PRIORITY_TIME_CRITICAL);
    }
    Note("server listening on port " + std::to_string(Server()->GetListenPort()));

    ForgetControllerForTest();  // this controller sizes the process's caches afresh
    object = std::make_unique<DEZUvavevUzavurodu>();
    object->SetServerBasePortForTest(static_cast<int>(Server()->GetListenPort()));
    WCHAR* err = nullptr;
    ASSERT_EQ(object->ConnectControlServer(const_cast<WCHAR*>(u"127.0.0.1"), 0, &err), 1);
    m_pPort = std::make_unique<CAxisLinkClassPort>(*object);
    m_pScope = std::make_unique<CAxisLinkPortScope>(*m_pPort);
    // On the real clock the shared machine's devices answer before the test
    // maps anything (a register request waits for cycles that only Step
    // makes on the stepped clock).
    if (realClock && scenarioPath == MachineScenarioPath())
        for (int can : {1, 2, 3, 4, 20}) {
            const bool ready = StepUntil(
                [&] {
                    int exists = 0, ok = 0;
                    unsigned char kind[2] = {};
                    return object->CheckDeviceExist(can, exists) == 1 && exists == 1 &&
                           object->ReadDeviceReg(can, 254, kind, 2, ok) == 1 && ok == 1;
                },
                2500);
            ASSERT_TRUE(ready) << "device " << can << " of the machine did not answer";
        }
}

void InProcessMachine::TearDown() {
    // The engine's workers use the port: they end before it goes.
    Release_Engine();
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
    if (!m_sOldDir.empty()) {
        EXPECT_EQ(::chdir(m_sOldDir.c_str()), 0);
    }
    m_pFolder.reset();  // the machine's folder goes with everything in it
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
    if (realClock) {
        std::this_thread::sleep_for(std::chrono::microseconds(kPeriodUs));
        return true;
    }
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
    if (realClock) {
        const auto until = std::chrono::steady_clock::now() +
                           std::chrono::milliseconds(std::max<long long>(kWaitMs, 1LL * maxCycles * kPeriodUs / 1000));
        while (std::chrono::steady_clock::now() < until) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (condition()) return true;
        Note("StepUntil: the condition did not hold within the wall-clock bound");
        return false;
    }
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

CSimCardSystem& InProcessMachine::Sim() { return m_pMachine->Sim(); }

long long InProcessMachine::DrivePos(int iAxis) {
    int64_t pos = 0;
    EXPECT_EQ(Sim().GetPosition(AxisCan(iAxis), AxisChannel(iAxis), pos), 1) << "no drive channel for axis " << iAxis;
    return pos;
}

void InProcessMachine::SetDrivePos(int iAxis, long long nPos) {
    EXPECT_EQ(Sim().SetPosition(AxisCan(iAxis), AxisChannel(iAxis), nPos), 1) << "no drive channel for axis " << iAxis;
}

unsigned long long InProcessMachine::OutputWord(int nCanID, int nChannel) {
    uint64_t word = 0;
    EXPECT_EQ(Sim().GetOutputWord(nCanID, nChannel, word), 1) << "no output channel " << nCanID << ":" << nChannel;
    return word;
}

std::vector<double> InProcessMachine::DataOutputs(int nCanID, int nChannel) {
    return Sim().GetDataOutputHistory(nCanID, nChannel);
}

void InProcessMachine::MapAxis(int iAxis, double fScale, double fVel, double fAcc, double fJerk) {
    object->SET_AXIS_MAP(0, AxisCan(iAxis), AxisChannel(iAxis), iAxis);
    object->SET_AXIS_SCALE(0, iAxis, fScale);
    object->SET_MAX_VEL(0, iAxis, fVel);
    object->SET_MAX_ACC(0, iAxis, fAcc);
    object->SET_MAX_JERK(0, iAxis, fJerk);
    WaitIdle(0);
}

void InProcessMachine::MapOutput(int nOutput) {
    object->SET_IOOUT_MAP(0, nOutput / 48 + 1, 6, nOutput % 48, nOutput);
    WaitIdle(0);
}

bool InProcessMachine::WaitIdle(int iThread, int maxCycles) {
    const bool idle = StepUntil(
        [&] {
            int buffered = -1, finished = -1;
            return object->GetThreadInsBufferRemainCount(iThread, buffered, finished) == 1 && buffered == 0 &&
                   finished == 1;
        },
        maxCycles);
    EXPECT_TRUE(idle) << "thread " << iThread << " did not finish";
    return idle;
}

long long InProcessMachine::ThreadMark(int iThread) {
    EXPECT_GE(ControllerTick(), 0) << "the controller did not answer";  // everything sent is taken in
    CMotionCodeProcessInsProcThread* thread = Server()->GetThread(iThread);
    if (thread == nullptr) {
        ADD_FAILURE() << "no controller thread " << iThread;
        return 0;
    }
    return thread->GetPosition() + thread->GetRemainInsCount();
}

std::vector<std::string> InProcessMachine::ThreadTextsSince(int iThread, long long nMark) {
    std::vector<std::string> texts;
    EXPECT_GE(ControllerTick(), 0) << "the controller did not answer";
    CMotionCodeProcessInsProcThread* thread = Server()->GetThread(iThread);
    if (thread == nullptr) {
        ADD_FAILURE() << "no controller thread " << iThread;
        return texts;
    }
    CGenerateMotionCodeProcessInstructionDisp::InitDispTable();
    // The records are copied out of the thread's FIFO and formatted after.
    CInsRangeCopy copies;
    const long long end = thread->GetPosition() + thread->GetRemainInsCount();
    const int before = static_cast<int>(std::max<long long>(0, thread->GetPosition() - nMark));
    Server()->CopyInsRange(iThread, before, static_cast<int>(std::max<long long>(0, end - nMark)), copies);
    int first = 0;
    while (first < copies.GetCount() && copies.Where(first).nPosition < nMark) ++first;
    if (first < copies.GetCount() && copies.Where(first).nPosition != nMark)
        Note("ThreadTextsSince: the thread no longer holds the first " +
             std::to_string(copies.Where(first).nPosition - nMark) + " instructions after the mark");
    for (int i = first; i < copies.GetCount(); ++i) {
        CMotionCodeStruct record;
        CInterpolationProperty line;
        copies.MakeRecord(i, record, line);
        CMyStringW text;
        CGenerateMotionCodeProcessInstructionDisp::GetInstructionText(&record, text);
        texts.push_back(CString(text.GetBuffer() ? text.GetBuffer() : u"").ToUtf8());
    }
    return texts;
}

ZR_VovoziVuzodoverExtend_Client_Internal* InProcessMachine::Engine() { return g_pZRExtendEngine.load(); }

int InProcessMachine::ScanThread() {
    ZR_VovoziVuzodoverExtend_Client_Internal* engine = Engine();
    return engine ? engine->ConfigForTest().nScanThread : -1;
}

double InProcessMachine::LoopGeneration() {
    const int scan = ScanThread();
    return scan < 0 ? std::numeric_limits<double>::quiet_NaN() : Reg(scan, 2);
}

}  // namespace zrplus
