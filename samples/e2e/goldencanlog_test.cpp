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
#include "standins/card/cardclock.h"
#include "standins/card/ch367.h"
#include "standins/card/simcard.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "pulsehost/host/app/servercontainer.h"
#include "pulsehost/host/app/steppedcontainer_testhelper.h"
#include "samples/e2e/steppedrun_testhelper.h"
#include "pulsehost/host/server/localcardserver.h"

namespace {

constexpr int kWarmUpCycles = 250;  // the devices' status frames are heard
constexpr int kProgramCycles = 300;
constexpr int kDriveCanId = 1;
constexpr int kIoCanId = 10;

using GoldenRun = e2etest::SteppedRun;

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
        EXPECT_TRUE(run.Connect(client));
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
