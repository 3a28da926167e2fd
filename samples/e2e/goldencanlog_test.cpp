// The CAN frames a fixed program puts on the bus, cycle by cycle: the server
// container, the engine and the simulated default machine run in this
// program on the card's manual clock, which the test advances one control
// period at a time; a client sends the program over loopback. The log must
// equal testdata/e2e/golden_can_log.txt to the byte (ZR_UPDATE_GOLDEN=1, or
// scripts/test --update-golden, rewrites the file; a change is reviewed).
//
// Nothing may depend on how fast the other threads run: before each period
// the test waits (bounded) until the cycles of the stepped time are done and
// the work they made possible has reached the bus or waits for it — the axis
// binding worker idle, or its device request queued and unanswered.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "axislink/client/core/vovozivuzodoverclient_tcp.h"
#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "basekit/net/filetransfer.h"
#include "platform/card/cardclock.h"
#include "platform/card/ch367.h"
#include "platform/card/simcard.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "pulsehost/host/app/servercontainer.h"
#include "pulsehost/host/server/localcardserver.h"

namespace {

constexpr int kPeriodUs = 2000;
constexpr int kWarmUpCycles = 250;  // the devices' status frames are heard
constexpr int kProgramCycles = 300;
constexpr int kDriveCanId = 1;
constexpr int kIoCanId = 10;

bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
    for (int i = 0; i < ms * 10; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return done();
}

// Nothing the last cycle started is still on its way to the bus: the axis
// binding worker is idle, or its request is queued and waits for the answer.
bool Settled(CVovoziVuzodoverServerContainer& container) {
    return !container.GetServer()->BeAxisMapWorkerBusy() || container.BeCanRequestAwaitingReply();
}

// The card step runs on the card fiber once per cycle (the tick fiber sleeps
// between cycles), so the stepped clock alone decides what each cycle sends.
constexpr int kOccupyMode = 1;

class GoldenRun {
public:
    explicit GoldenRun(const std::string& folder) {
        CEngineConfig& config = GetEngineConfig();
        config.nThreadCount = 4;
        config.nLogicalAxisCount = 8;
        config.nPhysicalAxisCount = 8;
        config.fControlPeriod = kPeriodUs / 1e6;
        FileTransferSettings transfer;
        transfer.Port = 0;
        transfer.RootFolder = CString(folder.c_str());
        SetFileTransferSettings(transfer);
        m_pClock = &UseCardClock(1);
        std::string error;
        m_pSim = InstallSimulatedCards("", error);
        EXPECT_TRUE(m_pSim) << error;
        ICardClock* clock = m_pClock;
        m_pContainer = std::make_unique<CVovoziVuzodoverServerContainer>(
            nullptr, CString(u"127.0.0.1"), 0, 1, [clock] { return clock->NowUs() * 1000; }, kOccupyMode);
        // A reply the card step just handed over lets the binding worker
        // finish: the cycle's chain sees its result in this cycle, always.
        CVovoziVuzodoverServerContainer* container = m_pContainer.get();
        m_pContainer->SetAfterCardStepForTest([container] {
            if (!WaitFor([container] { return Settled(*container); }))
                ADD_FAILURE() << "the binding worker did not settle after the card step";
        });
    }
    ~GoldenRun() {
        m_pContainer.reset();
        SetCardBridgeBackend(nullptr);
        UseCardClock(0);
    }

    // One control period of stepped time; false when the cycles or the work
    // they started did not settle within the bound.
    bool Step() {
        m_pClock->AdvanceUs(kPeriodUs);
        ++m_nCycles;
        if (!WaitFor([&] { return m_pContainer->GetCyclesDone() >= m_nCycles; })) return false;
        return WaitFor([&] { return Settled(*m_pContainer); });
    }

    CVovoziVuzodoverServerContainer& Container() { return *m_pContainer; }
    CSimCardSystem& Sim() { return *m_pSim; }

private:
    ICardClock* m_pClock = nullptr;
    std::shared_ptr<CSimCardSystem> m_pSim;
    std::unique_ptr<CVovoziVuzodoverServerContainer> m_pContainer;
    long long m_nCycles = 0;
};

// Runs the fixed program once; the recorded lines (empty after a failure).
std::vector<std::string> RecordTheProgram() {
    char pattern[] = "/tmp/zr_golden_can_XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        ADD_FAILURE() << "mkdtemp";
        return {};
    }
    std::vector<std::string> lines;
    {
        GoldenRun run(pattern);
        for (int i = 0; i < kWarmUpCycles; ++i)
            if (!run.Step()) {
                ADD_FAILURE() << "warm-up cycle " << i << " did not settle";
                return {};
            }
        CVovoziVuzodoverServer_X86LocalCard* server = run.Container().GetServer();
        EXPECT_EQ(server->BeTargetDeviceExist(kDriveCanId), 1);
        EXPECT_EQ(server->BeTargetDeviceExist(kIoCanId), 1);
        run.Sim().RecorderEnable(1, 0);
        run.Sim().RecorderClear();

        DEZUvavevUzavurodu client;
        static_cast<CVovoziVuzodoverClient_Tcp*>(client.GetClientObjectForTest())
            ->SetServerBasePortForTest(static_cast<int>(server->GetListenPort()));
        std::u16string ip = u"127.0.0.1";
        WCHAR* err = nullptr;
        EXPECT_EQ(client.ConnectControlServer(ip.data(), 0, &err), 1);
        const int t = 0;
        client.SET_AXIS_MAP(t, kDriveCanId, 0, 0);
        client.SET_MAX_VEL(t, 0, 1000.0);
        client.SET_MAX_ACC(t, 0, 10000.0);
        client.SET_MAX_JERK(t, 0, 100000.0);
        client.TGO(t, 0, 100.0);
        client.TILLSTOP(t, 0);
        client.SET_IOOUT_MAP(t, kIoCanId, 1, 0, 0);
        client.SET_OUTPUT_IO(t, 0, 1);
        // One link dispatches in order: the reply to this request comes after
        // every instruction above was taken in.
        long long tick = -1;
        EXPECT_EQ(client.GetControlerTimeTick(tick), 1);
        EXPECT_EQ(tick, kWarmUpCycles);
        for (int i = 0; i < kProgramCycles; ++i)
            if (!run.Step()) {
                ADD_FAILURE() << "program cycle " << i << " did not settle";
                return {};
            }
        double pos[1] = {0};
        int n = 1;
        EXPECT_EQ(client.GetCurLogicalPos(pos, n), 1);
        EXPECT_DOUBLE_EQ(pos[0], 100.0);
        int io = -1;
        EXPECT_EQ(client.GetCurIoOutput(0, io), 1);
        EXPECT_EQ(io, 1);
        lines = run.Sim().RecorderDump();
    }
    std::filesystem::remove_all(pattern);
    return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::ostringstream text;
    for (const std::string& line : lines) text << line << "\n";
    return text.str();
}

}  // namespace

TEST(GoldenCanLog, TheFixedProgramGivesTheCheckedInFrames) {
    const std::vector<std::string> first = RecordTheProgram();
    ASSERT_FALSE(first.empty());
    const std::vector<std::string> second = RecordTheProgram();
    EXPECT_EQ(Joined(first), Joined(second)) << "two runs of one program differ";
    const std::string text = Joined(first);
    if (const char* update = std::getenv("ZR_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1") {
        std::ofstream(ZR_E2E_GOLDEN, std::ios::binary) << text;
    }
    std::ifstream in(ZR_E2E_GOLDEN, std::ios::binary);
    ASSERT_TRUE(in) << "no " << ZR_E2E_GOLDEN << " (ZR_UPDATE_GOLDEN=1 writes it)";
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(text, expected.str());
}
