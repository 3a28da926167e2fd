// The looping program of two fixed configurations, as the server's
// instruction formatter lists the scan thread, byte for byte against
// testdata/axisplus/engine_loop_minimal.txt and engine_loop_full.txt
// (ZR_UPDATE_GOLDEN=1, or scripts/test --update-golden, rewrites them; a
// changed file is a reviewed change). On the stepped in-process machine the
// program is listed before any of it ran: the generation has appended all
// of it once it wrote register 2, and nothing runs until the test steps.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "axisplus/engine/loop_section_testhelper.h"
#include "axisplus/program/controller_jmp.h"
#include "pulsehost/host/server/instructionexport.h"
#include "pulsehost/host/server/localcardserver.h"
#include "testsupport/childprocess.h"

namespace zrplus {
namespace {

class LoopGolden : public EngineSectionTest {
protected:
    static constexpr int kScan = kThreadCount - 1;

    void SetUp() override {
        EngineSectionTest::SetUp();
        if (HasFatalFailure()) return;
        // Generation numbers, the window and the label numbers are the
        // process's: start them as a process's first loop does, as the
        // fresh machine is.
        Engine::ResetLoopGeneratorForTest();
        ZR_Controller_Jmp::SetLastSymIDForTest(0);
        ScanThread(kScan);
    }
    // Generates the loop, lists the scan thread once the generation wrote
    // register 2, then steps until the handover is done.
    std::string GenerateAndList() {
        std::atomic<int> result{-1};
        std::thread caller([&] { result = engine->Update_Loop_Ins(1); });
        const bool written = zrtest::WaitUntil([&] { return Reg(kScan, 2) == 1.0; }, 20000);
        std::string text;
        if (written) {
            for (const std::string& line : GenInstructionLines(*Server(), kScan, 1000000, nullptr)) {
                // "指令位置:p , 偏移o : TEXT , 执行次数:n": the text alone.
                const size_t from = line.find(" : "), to = line.rfind(" , ");
                text += (from == std::string::npos || to == std::string::npos || to < from)
                            ? line
                            : line.substr(from + 3, to - from - 3);
                text += '\n';
            }
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (result.load() == -1 && std::chrono::steady_clock::now() < end) {
            Step(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        caller.join();
        EXPECT_TRUE(written) << "the generation never wrote register 2";
        EXPECT_EQ(result.load(), 1);
        return text;
    }
    void CompareWithGolden(const std::string& text, const std::string& name) {
        const std::string path = std::string(ZR_ENGINE_GOLDEN_DIR) + "/" + name;
        if (const char* update = std::getenv("ZR_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1")
            std::ofstream(path, std::ios::binary) << text;
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << "no " << path << " (ZR_UPDATE_GOLDEN=1 writes it)";
        std::stringstream golden;
        golden << in.rdbuf();
        EXPECT_EQ(text, golden.str());
    }
};

TEST_F(LoopGolden, MinimalLoopWithoutBoundAxes) {
    const std::string text = GenerateAndList();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.rfind("USE_LOCAL_REG(", 0), 0u) << text.substr(0, 200);
    CompareWithGolden(text, "engine_loop_minimal.txt");
}

// Every feature of the loop once: two bound axes with limits, trim, delay,
// limit switches and feedback; an all-stop input, a data input, a
// handwheel, two triggers, a disconnect action and one precise output.
// Registers above 3000 stand for those the services would have taken.
TEST_F(LoopGolden, FullLoopWithEveryFeature) {
    engine->ChangeForTest([](auto& c, auto&) {
        using Engine = ZR_VovoziVuzodoverExtend_Client_Internal;
        for (int a : {1, 2}) {
            Engine::tAxis_Prop& p = c.gcAxis[a];
            p.nFollowMaster = 0;
            p.fMasterNegLimit = -100.0;
            p.fMasterPosLimit = 100.0;
            p.fSlaveNegLimit = -50.0;
            p.fSlavePosLimit = 50.0;
            Engine::tLimit_Prop neg, pos;
            neg.nInput = 10 + a;
            pos.nInput = 20 + a;
            pos.bInverted = 1;
            p.gcNegLimit.Add(neg);
            p.gcPosLimit.Add(pos);
        }
        c.gcAxis[1].bFeedbackToMaster = 1;
        c.gcAxis[2].fDelaySec = 0.005;
        c.gcAxis[2].nDelayResource = 0;
        Engine::tAxis_Trim& trim = c.gcAxis[1].cTrim;
        trim.nInputAxis = 0;
        trim.nCoupledAxis = 3;
        trim.nOutputAxis = 1;
        for (int i = 0; i < 15; ++i) trim.gfCoef.Add(0.001 * (i + 1));
        for (int i = 0; i < 2; ++i) {
            trim.gfCentre.Add(1.0);
            trim.gfScale.Add(0.5);
            trim.gfMin.Add(-10.0);
            trim.gfMax.Add(10.0);
        }
        Engine::tLimit_Prop stop;
        stop.nInput = 30;
        c.gcAllStop.Add(stop);
        // The stop inputs of a bound and of an unbound axis.
        Engine::tLimit_Prop axisStop;
        axisStop.nInput = 32;
        c.gcAxis[2].gcStopInput.Add(axisStop);
        axisStop.nInput = 33;
        axisStop.bInverted = 1;
        c.gcAxis[3].gcStopInput.Add(axisStop);

        Engine::tDataIn_Config data;
        data.nKey = 20 * 256 + 1;
        data.nID = 1000;
        data.nReg = 3000;
        data.nCounter = 3001;
        c.gcDataIn.SetArraySize(data.nKey + 1);
        c.gcDataIn[data.nKey] = data;
        Engine::tHandWheel wheel;
        wheel.nKey = 21 * 256 + 2;
        wheel.nID = 1001;
        wheel.nReg = 3002;
        wheel.nCounter = 3003;
        wheel.bInitialised = 1;
        wheel.nBoundAxis = 4;
        wheel.fRatio = 0.01;
        wheel.fVel = 100.0;
        wheel.fAcc = 1000.0;
        wheel.fJerk = 10000.0;
        c.gcHandWheel.Add(wheel);

        Engine::tIoOut_Prop out;
        out.nCanID = 10;
        out.nChannel = 1;
        out.nOutIndex = 0;
        out.bPrecise = 1;
        out.nTimeChannel = 100;
        out.nFallChannel = 101;
        out.nRiseChannel = 102;
        out.nTimeDataID = 1000;
        out.nFallDataID = 1001;
        out.nRiseDataID = 1002;
        out.gnObjectID[0] = 0;
        out.gnObjectID[1] = 1;
        out.bInitialised = 1;
        for (int i = 0; i < 5; ++i) out.gnReg[i] = 3010 + i;
        c.gcIoOut.Add(out);
        for (int k = 0; k < 2; ++k) {
            Engine::tAxis_Trig trig;
            trig.nMode = k;
            trig.fFirstPos = 10.0 * (k + 1);
            trig.fIncrement = k == 0 ? 5.0 : -5.0;
            trig.nCount = 3;
            trig.nAction = k;
            trig.nTarget = 0;
            trig.nReg_NextPos = 3020 + 2 * k;
            trig.nReg_Remain = 3021 + 2 * k;
            c.gcAxis[0].gcTrig.Add(trig);
        }
        c.cStopVar.gnThread.Add(3);
        c.cStopVar.gnAxis.Add(5);
        c.cStopVar.gnOutput.Add(0);
        c.cStopVar.gnOutLevel.Add(1);
    });
    const std::string text = GenerateAndList();
    ASSERT_FALSE(text.empty());
    CompareWithGolden(text, "engine_loop_full.txt");
}

}  // namespace
}  // namespace zrplus
