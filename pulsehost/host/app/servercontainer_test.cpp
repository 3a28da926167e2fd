#include "pulsehost/host/app/servercontainer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <stdlib.h>
#include <string>
#include <system_error>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/net/filetransfer.h"
#include "standins/card/cardclock.h"
#include "standins/card/ch367.h"
#include "standins/card/simcard.h"
#include "pulsehost/host/card/cardlatch.h"
#include <cstring>
#include "pulsehost/engine/process/engineclock.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "pulsehost/engine/process/motioncodeprocessinsprocthread.h"
#include "pulsehost/host/app/smallcontroller_testhelper.h"
#include "pulsehost/host/app/statustext.h"
#include "pulsehost/host/server/localcardserver.h"
#include "pulsehost/host/server/outputchannelregistry.h"
#include "protocol/serverprotocol.h"
#include "pulsehost/host/app/rawclient_testhelper.h"
#include "testsupport/addresslimit.h"
#include "testsupport/boxcapture.h"
#include "testsupport/childprocess.h"
#include "testsupport/scratchdir.h"

namespace {

bool WaitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 10000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

}  // namespace

// The container's cycles follow a hand-stepped clock: whole periods run one
// cycle each; a stall drops all but the last 80 periods.
TEST(ServerContainer, CyclesFollowTheSteppedClock) {
    char folder[] = "/tmp/servercontainer_test_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    SetUpSmallController(folder);
    std::atomic<long long> nowNs{1000000000LL};
    CVovoziVuzodoverServerContainer container(nullptr, CString(u"127.0.0.1"), 0, 0, [&] { return nowNs.load(); });
    EXPECT_EQ(container.GetCyclesDone(), 0);
    nowNs += 2000000LL * 10;  // ten periods
    ASSERT_TRUE(WaitFor([&] { return container.GetCyclesDone() == 10; }));
    EXPECT_EQ(container.GetServer()->GetCycleCount(), 10);
    nowNs += 1000000LL;  // half a period: nothing more
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(container.GetCyclesDone(), 10);
    // A 500 ms stall: 250 periods, of which the last 80 run.
    nowNs += 500000000LL - 1000000LL;
    ASSERT_TRUE(WaitFor([&] { return container.GetCyclesDone() == 260; }));
    EXPECT_EQ(container.GetCyclesDropped(), 170);
    EXPECT_EQ(container.GetServer()->GetCycleCount(), 10 + 80);
    const std::string status = container.GetServer()->GenControlerDispStr();
#if defined(__x86_64__)
    EXPECT_EQ(status.rfind("软件版本号：2022010501 ， 通讯卡版本号：6, 程序平台: x64, \n", 0), 0u);
#endif
    EXPECT_NE(status.find("控制基础频率: 500 Hz , "), std::string::npos);
    // No card: no sync packets.
    EXPECT_EQ(container.GetGapCounter(), 0);
    // The shared registers live in the container; the server reads and
    // writes them there; ids outside 0..8095 read 0 and are not stored.
    container.SetControlersShareRegVal(5, 2.5);
    EXPECT_EQ(container.GetServer()->ReadControlersShareRegVal(5), 2.5);
    container.GetServer()->WriteControlersShareRegVal(8095, 1.5);
    EXPECT_EQ(container.GetControlersShareRegVal(8095), 1.5);
    container.GetServer()->WriteControlersShareRegVal(8096, 1.0);
    container.GetServer()->WriteControlersShareRegVal(-1, 1.0);
    EXPECT_EQ(container.GetControlersShareRegVal(8096), 0.0);
    EXPECT_EQ(container.GetServer()->ReadControlersShareRegVal(-1), 0.0);
    EXPECT_EQ(container.GetServer()->BeControlerError(), 0);

    // 80 periods behind for more than a second: the resource-shortage error.
    nowNs += 1100000000LL;
    ASSERT_TRUE(WaitFor([&] { return container.GetServer()->BeControlerError() == 1; }));
    EXPECT_EQ(container.GetServer()->BeResynchronise(), 1);
    const CMyStringW text = container.GetServer()->GetLastErrorText();
    const std::string narrow = CString(text.GetBuffer()).ToUtf8();
    ASSERT_EQ(narrow.rfind("控制器运行资源不足，", 0), 0u) << narrow;
    const std::string tail =
        "当前计算周期时间为 2.000000 ms(所有线程需要在这个时间内完成计算），请检查耗时的线程，并对线程进行简化，以减少运行时间，当前运行时间最长的线程为:\n";
    const size_t firstLine = narrow.find('\n') + 1;
    ASSERT_GE(firstLine, tail.size());
    EXPECT_EQ(narrow.substr(firstLine - tail.size(), tail.size()), tail);
    // Then one line per thread (4 here), longest first.
    size_t lines = 0;
    for (size_t at = narrow.find("控制器0 , 线程 "); at != std::string::npos; at = narrow.find("控制器0 , 线程 ", at + 1)) ++lines;
    EXPECT_EQ(lines, 4u);
    EXPECT_NE(narrow.find(" , 平均运行时间: "), std::string::npos);
    std::filesystem::remove_all(folder);
}

// The cycles a stall left owed (at most 80) run in every occupy mode, but at
// most kMostCyclesBackToBack of them one after the other: then the tick fiber
// waits once. A real-time cycle thread that catches up thus still blocks now
// and then, and neither starves the other threads of its processor nor runs
// into the real-time time limit; no owed cycle is lost to the waits.
TEST(ServerContainer, AStallsOwedCyclesRunWithWaitsBetween) {
    char folder[] = "/tmp/servercontainer_test_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    SetUpSmallController(folder);
    for (int mode = 0; mode <= 3; ++mode) {
        SCOPED_TRACE("occupy mode " + std::to_string(mode));
        std::atomic<long long> nowNs{1000000000LL};
        CVovoziVuzodoverServerContainer container(nullptr, CString(u"127.0.0.1"), 0, 0, [&] { return nowNs.load(); },
                                                  mode);
        for (int i = 1; i <= 10; ++i) {
            nowNs += 2000000LL;
            ASSERT_TRUE(WaitFor([&] { return container.GetCyclesDone() == i; }));
        }
        ASSERT_EQ(container.GetCriticalThreadOccupyMode(), mode);
        nowNs += 2000000LL * 5;
        ASSERT_TRUE(WaitFor([&] { return container.GetCyclesDone() == 15; }));
        EXPECT_LE(container.GetMostCyclesBackToBack(), 5);
        // A 500 ms stall: the last 80 periods run, the other 170 are dropped.
        nowNs += 500000000LL;
        ASSERT_TRUE(WaitFor([&] { return container.GetCyclesDone() == 265; }));
        EXPECT_EQ(container.GetCyclesDropped(), 170);
        EXPECT_EQ(container.GetServer()->GetCycleCount(), 15 + 80);
        EXPECT_LE(container.GetMostCyclesBackToBack(), CVovoziVuzodoverServerContainer::kMostCyclesBackToBack);
    }
    std::filesystem::remove_all(folder);
}

// A mode given at construction is in effect once the container is made, and
// its status text says so: a client that connects at once (the program's
// settings file names the mode) finds the machine in it.
TEST(ServerContainer, AModeGivenAtConstructionIsInEffectWhenItIsMade) {
    char folder[] = "/tmp/servercontainer_test_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    SetUpSmallController(folder);
    for (int mode = 1; mode <= 3; ++mode) {
        SCOPED_TRACE("occupy mode " + std::to_string(mode));
        CVovoziVuzodoverServerContainer container(nullptr, CString(u"127.0.0.1"), 0, 0, nullptr, mode);
        EXPECT_EQ(container.GetCriticalThreadOccupyMode(), mode);
        const std::string shown = std::string("抢占模式: ") + CVovoziVuzodoverServerContainer::OccupyModeName(mode) + " ,";
        EXPECT_NE(container.GenStatusText(100, 100).find(shown), std::string::npos);
    }
    std::filesystem::remove_all(folder);
}

// On a given cycle clock the controller's own time, which its period and
// symbol-wait time-outs count, is that clock's: a host that stalls the
// process for longer than the period time-out makes no time pass for it.
TEST(ServerContainer, TheControllersTimeIsTheGivenCycleClock) {
    char folder[] = "/tmp/servercontainer_test_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    SetUpSmallController(folder);
    std::atomic<long long> nowNs{1000000000LL};
    {
        CVovoziVuzodoverServerContainer container(nullptr, CString(u"127.0.0.1"), 0, 0, [&] { return nowNs.load(); });
        CEngineClock* clock = container.GetServer()->GetEngineClock();
        EXPECT_EQ(clock->GetTimeMs(), 1000.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_EQ(clock->GetTimeMs(), 1000.0);
        nowNs += 2000000LL * 10;
        ASSERT_TRUE(WaitFor([&] { return container.GetCyclesDone() == 10; }));
        EXPECT_EQ(clock->GetTimeMs(), 1020.0);
        EXPECT_EQ(container.GetServer()->BeControlerError(), 0);
    }
    std::filesystem::remove_all(folder);
}

// Occupy mode 0 runs the card step on the card worker thread whatever the
// cycles do; modes 1 and 2 run exactly one card step per cycle on the card
// fiber; a mode outside 0..3 is refused and changes nothing.
TEST(ServerContainer, OccupyModesChooseWhereTheCardStepRuns) {
    char folder[] = "/tmp/servercontainer_test_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    SetUpSmallController(folder);
    std::atomic<long long> nowNs{1000000000LL};
    CVovoziVuzodoverServerContainer container(nullptr, CString(u"127.0.0.1"), 0, 0, [&] { return nowNs.load(); });
    EXPECT_EQ(container.GetCriticalThreadOccupyMode(), 0);
    // Mode 0: the worker steps with the clock standing still; the fiber never.
    const long long worker = container.GetWorkerCardSteps();
    ASSERT_TRUE(WaitFor([&] { return container.GetWorkerCardSteps() >= worker + 3; }));
    nowNs += 2000000LL * 5;
    ASSERT_TRUE(WaitFor([&] { return container.GetCyclesDone() == 5; }));
    EXPECT_EQ(container.GetFiberCardSteps(), 0);

    EXPECT_EQ(container.SetCriticalThreadOccupyMode(4), 0);
    EXPECT_EQ(container.SetCriticalThreadOccupyMode(-1), 0);
    nowNs += 2000000LL;
    ASSERT_TRUE(WaitFor([&] { return container.GetCyclesDone() == 6; }));
    EXPECT_EQ(container.GetCriticalThreadOccupyMode(), 0);
    EXPECT_EQ(container.GetFiberCardSteps(), 0);

    long long cycles = 6;
    for (int mode : {2, 1}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(container.SetCriticalThreadOccupyMode(mode), 1);
        ASSERT_TRUE(WaitFor([&] { return container.GetCriticalThreadOccupyMode() == mode; }));
        // One cycle in the new mode: a worker step begun before the change
        // has ended once the fiber's step (same lock) has run.
        nowNs += 2000000LL;
        ASSERT_TRUE(WaitFor([&] { return container.GetCyclesDone() == cycles + 1; }));
        ++cycles;
        const long long fiber = container.GetFiberCardSteps();
        const long long idle = container.GetWorkerCardSteps();
        nowNs += 2000000LL * 20;  // twenty periods, run back to back
        ASSERT_TRUE(WaitFor([&] { return container.GetCyclesDone() == cycles + 20; }));
        cycles += 20;
        EXPECT_EQ(container.GetFiberCardSteps(), fiber + 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(container.GetWorkerCardSteps(), idle);
    }
    EXPECT_STREQ(CVovoziVuzodoverServerContainer::OccupyModeName(1), "单核输出");
    // Back to mode 0: the fiber stops, the worker goes on.
    ASSERT_EQ(container.SetCriticalThreadOccupyMode(0), 1);
    ASSERT_TRUE(WaitFor([&] { return container.GetCriticalThreadOccupyMode() == 0; }));
    const long long fiber = container.GetFiberCardSteps();
    const long long resumed = container.GetWorkerCardSteps();
    nowNs += 2000000LL * 10;
    ASSERT_TRUE(WaitFor([&] { return container.GetCyclesDone() == cycles + 10; }));
    ASSERT_TRUE(WaitFor([&] { return container.GetWorkerCardSteps() >= resumed + 3; }));
    EXPECT_EQ(container.GetFiberCardSteps(), fiber);
    std::filesystem::remove_all(folder);
}

// The default machine on the simulated card: one sync packet per cycle once
// devices answer, a gap packet every 25th, and channel frames shorter than
// 2 bytes dropped and counted.
TEST(ServerContainer, SimulatedMachineTraffic) {
    char folder[] = "/tmp/servercontainer_test_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    SetUpSmallController(folder);
    std::string error;
    std::shared_ptr<CSimCardSystem> sim = InstallSimulatedCards("", error);
    ASSERT_TRUE(sim) << error;
    std::atomic<long long> nowNs{1000000000LL};
    {
        CVovoziVuzodoverServerContainer container(nullptr, CString(u"127.0.0.1"), 0, 1, [&] { return nowNs.load(); });
        // Cycles advance (2 ms of stepped time per period) until the drive answers.
        long long cycles = 0;
        bool exists = false;
        for (int i = 0; i < 3000 && !exists; ++i) {
            nowNs += 2000000LL;
            ++cycles;
            ASSERT_TRUE(WaitFor([&] { return container.GetCyclesDone() >= cycles; }));
            exists = container.GetServer()->BeTargetDeviceExist(1) != 0;
            if (!exists) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(exists);
        {
            // The CAN layer's bounds hold for every device call of the server
            // (the controller's instructions make them as well as the
            // client): registers of 1 to 4 bytes, short packs of at most 6,
            // CAN ids 0 to 255. Anything else is refused before it reaches the
            // CAN layer, with the drive there to answer.
            CVovoziVuzodoverServer_X86LocalCard& server = *container.GetServer();
            unsigned char bytes[8] = {};
            for (const int length : {0, 5}) {
                SCOPED_TRACE(length);
                EXPECT_EQ(server.ReadTargetReg(1, 0, bytes, length), 0);
                EXPECT_EQ(server.WriteTargetReg(1, 0, bytes, length), 0);
            }
            EXPECT_EQ(server.SendShortPack(1, 0, bytes, 7), 0);
            for (const int can : {-1, 256}) {
                SCOPED_TRACE(can);
                EXPECT_EQ(server.ReadTargetReg(can, 0, bytes, 4), 0);
                EXPECT_EQ(server.WriteTargetReg(can, 0, bytes, 4), 0);
                EXPECT_EQ(server.ExecInstruction(can, 3), 0);
                EXPECT_EQ(server.BeTargetDeviceExist(can), 0);
                EXPECT_EQ(server.SendShortPack(can, 0, bytes, 1), 0);
                EXPECT_EQ(container.SetDeveiceOverTimeTickCount(can, 10), 0);
            }
        }
        const long long syncs = container.GetGapCounter();
        // Channel rates: the first refresh sets the base, a second one
        // within the interval changes nothing.
        EXPECT_EQ(container.UpdateiChannel2DevicePackCountStatic(20.0), 1);
        EXPECT_EQ(container.UpdateiChannel2DevicePackCountStatic(60000.0), 0);
        nowNs += 2000000LL * 25;
        cycles += 25;
        ASSERT_TRUE(WaitFor([&] { return container.GetCyclesDone() >= cycles; }));
        EXPECT_EQ(container.GetGapCounter(), syncs + 25);
        // The card worker puts the 25 sync packets on the bus: a send rate.
        CPulseHostStatusFigures f;
        long long peaks = 0;
        for (int i = 0; i < 5000 && peaks == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            container.UpdateiChannel2DevicePackCountStatic(1.0);
            container.CollectStatusFigures(f);
            for (int c = 0; c < 32; ++c) peaks += f.nSendPeak[c];
        }
        EXPECT_GT(peaks, 0);
        EXPECT_EQ(f.nThreads, 4);
        EXPECT_FALSE(f.cards.empty());
        EXPECT_EQ(f.nOccupyMode, 0);
        EXPECT_EQ(f.bError, 0);
        EXPECT_TRUE(f.axes.empty());
        EXPECT_TRUE(f.activeThreads.empty());

        const uint8_t one = 0;
        sim->InjectDeviceFrame(0, (10u << 16) | 4u, &one, 1);
        for (int i = 0; i < 200 && container.GetShortFramesDropped() == 0; ++i) {
            nowNs += 2000000LL;
            ++cycles;
            ASSERT_TRUE(WaitFor([&] { return container.GetCyclesDone() >= cycles; }));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(container.GetShortFramesDropped(), 1);
        EXPECT_EQ(container.GetServer()->BeControlerError(), 0);

        // A card error latched while running becomes the controller error
        // (code 0, pushed on connect) at the next card step.
        CardLatchAssertText(CString(u"card fault while running"));
        ASSERT_TRUE(WaitFor([&] { return container.GetServer()->BeControlerError() == 1; }));
        EXPECT_EQ(CString(container.GetServer()->GetLastErrorText().GetBuffer()).ToUtf8(), "card fault while running");
        CMyArray<unsigned char> record;
        container.GetServer()->GetErrorRecord(record);
        ASSERT_GE(record.GetSize(), 32);
        int code = -1, onConnect = -1;
        std::memcpy(&code, &record[24], 4);
        std::memcpy(&onConnect, &record[28], 4);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(onConnect, 1);
        CardResetLatchesForTest();
    }
    SetCardBridgeBackend(nullptr);
    std::filesystem::remove_all(folder);
}

// An output channel belongs to the instruction that mapped it first: a second
// claim, by another instruction or the same one, is refused with a controller
// error naming both; the server's channels are free again once it goes.
TEST(ServerContainer, AnOutputChannelHasOneOwner) {
    char folder[] = "/tmp/servercontainer_test_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    SetUpSmallController(folder);
    std::atomic<long long> nowNs{1000000000LL};
    CVovoziVuzodoverServerContainer container(nullptr, CString(u"127.0.0.1"), 0, 0, [&] { return nowNs.load(); });
    auto* server = container.GetServer();
    EXPECT_EQ(server->ClaimOutputChannel(1, 0, u"SET_AXIS_MAP"), 1);
    EXPECT_EQ(server->ClaimOutputChannel(1, 1, u"SET_AXIS_MAP"), 1);
    EXPECT_EQ(server->ClaimOutputChannel(2, 0, u"SET_IOOUT_MAP"), 1);
    EXPECT_EQ(server->BeControlerError(), 0);
    EXPECT_EQ(server->ClaimOutputChannel(1, 1, u"SET_OUTPUT_DATA_MAP"), 0);
    ASSERT_EQ(server->BeControlerError(), 1);
    const std::string text = CString(server->GetLastErrorText().GetBuffer()).ToUtf8();
    EXPECT_EQ(text,
              "第 0 槽的控制器执行SET_OUTPUT_DATA_MAP的时候发生错误，函数所需要映射的输出通道 nCanID:1, nChannel:1 "
              "已经被其他 第 0 槽的控制器 执行 SET_AXIS_MAP 映射使用了");
    EXPECT_EQ(container.GetOutputChannelRegistry().Count(), 3);

    COutputChannelRegistry& registry = container.GetOutputChannelRegistry();
    COutputChannelRegistry::Owner owner;
    EXPECT_EQ(registry.Register(2, 0, u"SET_IOOUT_MAP", 1, owner), 0);
    EXPECT_EQ(owner.nServer, 0);
    EXPECT_TRUE(owner.instruction == u"SET_IOOUT_MAP");
    registry.Unregister(0);
    EXPECT_EQ(registry.Count(), 0);
    EXPECT_EQ(registry.Register(2, 0, u"SET_IOOUT_MAP", 1, owner), 1);
    std::filesystem::remove_all(folder);
}

// Message 2's priorities group the controllers by ascending priority; an
// index outside the controllers that run is refused and changes nothing.
TEST(ServerContainer, PriorityGroupsFollowTheControllersPriorities) {
    char folder[] = "/tmp/servercontainer_test_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    SetUpSmallController(folder);
    std::atomic<long long> nowNs{1000000000LL};
    CVovoziVuzodoverServerContainer container(nullptr, CString(u"127.0.0.1"), 0, 0, [&] { return nowNs.load(); });
    using Groups = std::vector<std::vector<int>>;
    EXPECT_EQ(container.GetPriorityGroups(), (Groups{{0}}));
    EXPECT_EQ(container.SetCurControlerPriority(0, 7), 1);
    EXPECT_EQ(container.GetPriorityGroups(), (Groups{{0}}));
    EXPECT_EQ(container.SetCurControlerPriority(1, 3), 0);
    EXPECT_EQ(container.SetCurControlerPriority(-1, 3), 0);
    EXPECT_EQ(container.GetPriorityGroups(), (Groups{{0}}));
    std::filesystem::remove_all(folder);
}

// The sync-send lateness runs on the cycle clock and the card-step interval
// on the card clock, so both are exact under hand-stepped clocks: past the
// 5 s start-up, periods stepped one at a time are on time and four owed
// periods run back to back, the first of them 6 ms late. A 7 ms gap between
// card steps (past their start-up) is the largest interval.
TEST(ServerContainer, SyncAndCardStepTimingFollowTheSteppedClocks) {
    char folder[] = "/tmp/servercontainer_test_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    SetUpSmallController(folder);
    ICardClock& card = UseCardClock(1);
    std::atomic<long long> nowNs{1000000000LL};
    {
        CVovoziVuzodoverServerContainer container(nullptr, CString(u"127.0.0.1"), 0, 0, [&] { return nowNs.load(); });
        // The first 5 s do not count: 4960 ms in steps of 40 periods (80 ms late each).
        long long cycles = 0;
        auto run = [&](int periods) {
            nowNs += periods * 2000000LL;
            cycles += periods;
            return WaitFor([&] { return container.GetCyclesDone() == cycles; });
        };
        for (int i = 0; i < 62; ++i) ASSERT_TRUE(run(40));
        double delay = -1;
        int length = -1;
        for (int i = 0; i < 25; ++i) ASSERT_TRUE(run(1));  // counted from 5002 ms on: 5 sends
        container.GetSyncSendDelay(delay, length);
        EXPECT_EQ(delay, 0.0);
        ASSERT_TRUE(run(4));
        container.GetSyncSendDelay(delay, length);
        EXPECT_EQ(delay, 6.0);
        EXPECT_EQ(length, 6);

        // The card worker (mode 0) steps while the card clock stands.
        auto steps = [&](int n) {
            const long long from = container.GetWorkerCardSteps();
            return WaitFor([&] { return container.GetWorkerCardSteps() >= from + n; });
        };
        ASSERT_TRUE(steps(2));
        card.AdvanceUs(5001000);  // past the start-up window: not an interval
        ASSERT_TRUE(steps(2));
        EXPECT_EQ(container.GetCardStepFigures().fMaxIntervalMs, 0.0);
        card.AdvanceUs(7000);
        ASSERT_TRUE(steps(2));
        EXPECT_EQ(container.GetCardStepFigures().fMaxIntervalMs, 7.0);

        CPulseHostStatusFigures f;
        container.CollectStatusFigures(f);
        EXPECT_EQ(f.fLogicalSyncDelayMs, 6.0);
        EXPECT_EQ(f.nLogicalSyncLength, 6);
        const std::string text = GenPulseHostStatusText(f);
        EXPECT_NE(text.find("C_TxFifoTick:5.000000ms, "), std::string::npos) << text;
        EXPECT_NE(text.find("数据包发送逻辑最大延迟:6.000000ms(发生在统计长度6), "), std::string::npos);
    }
    UseCardClock(0);
    std::filesystem::remove_all(folder);
}

namespace {

// The sync packets the simulated bus 0 saw: each one's list of device ids,
// and the number of gap packets between them (before each sync).
struct BusSyncs {
    std::vector<std::vector<int>> lists;
    std::vector<int> gapsBefore;
};

BusSyncs ReadBusSyncs(CSimCardSystem& sim) {
    BusSyncs out;
    int gaps = 0;
    for (const std::string& line : sim.RecorderDump()) {
        char dir[4] = {};
        int bus = -1, length = 0;
        unsigned id = 0;
        int used = 0;
        if (std::sscanf(line.c_str(), "%*s %3s %d %x %d%n", dir, &bus, &id, &length, &used) != 4) continue;
        if (std::string(dir) != "tx" || bus != 0) continue;
        if (id == 0xFFFFFFFFu) {
            ++gaps;
        } else if (id == 6u) {
            std::vector<int> ids;
            const char* p = line.c_str() + used;
            for (int i = 0; i < length; ++i) {
                unsigned byte = 0;
                int step = 0;
                std::sscanf(p, " %x%n", &byte, &step);
                p += step;
                ids.push_back(static_cast<int>(byte));
            }
            out.lists.push_back(ids);
            out.gapsBefore.push_back(gaps);
            gaps = 0;
        }
    }
    return out;
}

// A small controller in a container on the simulated cards, its cycles run
// by a stepped clock of 2 ms periods. The cards are uninstalled and the
// folder removed once the container is gone.
class SteppedSimMachine {
public:
    SteppedSimMachine() = default;
    SteppedSimMachine(const SteppedSimMachine&) = delete;
    SteppedSimMachine& operator=(const SteppedSimMachine&) = delete;
    ~SteppedSimMachine() {
        container.reset();
        if (sim) SetCardBridgeBackend(nullptr);
        if (!m_sFolder.empty()) std::filesystem::remove_all(m_sFolder);
    }
    // Builds it; false, with the reason in why, when it cannot be built.
    bool Start(std::string& why) {
        char folder[] = "/tmp/servercontainer_test_XXXXXX";
        if (!mkdtemp(folder)) {
            why = "no scratch folder";
            return false;
        }
        m_sFolder = folder;
        SetUpSmallController(folder);
        sim = InstallSimulatedCards("", why);
        if (!sim) return false;
        container = std::make_unique<CVovoziVuzodoverServerContainer>(nullptr, CString(u"127.0.0.1"), 0, 1,
                                                                      [this] { return m_nNowNs.load(); });
        return true;
    }
    CVovoziVuzodoverServer_X86LocalCard& Server() { return *container->GetServer(); }
    // Steps the clock one period at a time, each once the cycle before it is done.
    bool Run(int periods) {
        for (int i = 0; i < periods; ++i) {
            m_nNowNs += 2000000LL;
            ++m_nCycles;
            if (!WaitFor([&] { return container->GetCyclesDone() >= m_nCycles; })) return false;
        }
        return true;
    }
    // Runs cycles until every device listed is seen on the bus.
    bool WaitForDevices(std::initializer_list<int> ids) {
        for (int i = 0; i < 3000; ++i) {
            if (!Run(1)) return false;
            bool all = true;
            for (int id : ids) all = all && Server().BeTargetDeviceExist(id) != 0;
            if (all) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    std::shared_ptr<CSimCardSystem> sim;
    std::unique_ptr<CVovoziVuzodoverServerContainer> container;

private:
    std::string m_sFolder;
    std::atomic<long long> m_nNowNs{1000000000LL};
    long long m_nCycles = 0;
};

}  // namespace

// Message 24's devices are named in every sync packet from the next cycle on,
// once each, whether or not they get records; a gap packet follows every
// 25th sync. Message 23 gives a silent device its one-off grace period.
TEST(ServerContainer, NamedSyncDevicesGoInEverySyncPacket) {
    SteppedSimMachine machine;
    std::string error;
    ASSERT_TRUE(machine.Start(error)) << error;
    CVovoziVuzodoverServerContainer& container = *machine.container;
    CVovoziVuzodoverServer_X86LocalCard& server = machine.Server();
    CSimCardSystem* sim = machine.sim.get();
    auto run = [&](int periods) { return machine.Run(periods); };
    {
        ASSERT_TRUE(machine.WaitForDevices({10}));

        // The engine's operations of messages 24 and 23; refusals answer 0.
        EXPECT_EQ(server.SynTargetDevice(10), 1);
        EXPECT_EQ(server.SynTargetDevice(10), 1);
        EXPECT_EQ(server.SynTargetDevice(0), 0);
        EXPECT_EQ(server.SynTargetDevice(256), 0);
        EXPECT_EQ(container.GetSymDevices(), std::vector<int>{10});
        EXPECT_EQ(server.SetDeviceFeedBackOverTime(10, 9), 0);
        EXPECT_EQ(server.SetDeviceFeedBackOverTime(10, 101), 0);
        EXPECT_EQ(server.SetDeviceFeedBackOverTime(-1, 50), 0);

        sim->RecorderClear();
        sim->RecorderEnable(1);
        ASSERT_TRUE(run(80));
        // The card worker puts the last cycles' packets on the bus. Packets
        // of cycles before the call may still have been on their way: from
        // the first one naming 10 on, every one names exactly 10.
        BusSyncs seen;
        size_t first = 0;
        ASSERT_TRUE(WaitFor([&] {
            seen = ReadBusSyncs(*sim);
            first = 0;
            while (first < seen.lists.size() && seen.lists[first] != std::vector<int>{10}) ++first;
            return seen.lists.size() - first >= 60;
        }));
        for (size_t i = first; i < seen.lists.size(); ++i) EXPECT_EQ(seen.lists[i], std::vector<int>{10}) << i;
        // A gap packet after every 25th sync packet, and after no other.
        std::vector<size_t> gaps;
        for (size_t i = 0; i < seen.gapsBefore.size(); ++i)
            if (seen.gapsBefore[i]) {
                EXPECT_EQ(seen.gapsBefore[i], 1) << i;
                gaps.push_back(i);
            }
        ASSERT_GE(gaps.size(), 2u);
        for (size_t i = 1; i < gaps.size(); ++i) EXPECT_EQ(gaps[i] - gaps[i - 1], 25u);

        // A silent device is forgotten about 0.6 s after its last frame, and
        // not before its grace period (20 ticks of more than 100 ms) when it
        // was given one.
        const auto set = std::chrono::steady_clock::now();
        ASSERT_EQ(server.SetDeviceFeedBackOverTime(10, 20), 1);
        SimFaultSpec silent;
        silent.kind = "silent";
        silent.can_id = 10;
        sim->AddFault(silent);
        ASSERT_TRUE(WaitFor([&] { return server.BeTargetDeviceExist(10) == 0; }));
        EXPECT_GE(std::chrono::steady_clock::now() - set, std::chrono::milliseconds(2000));
    }
}

// A sync or gap packet the bus cannot take is the controller error naming it
// (code -1, thread -1, not pushed on connect). Bus 0 takes nothing, so the
// card's queue and then the CAN layer's stop moving (device 20 on bus 1 keeps
// the syncs going); the test leaves the layer's queue room for exactly the
// packets of the cycles before the failing one.
TEST(ServerContainer, ABlockedBusIsTheSyncOrGapPacketError) {
    struct Case {
        bool gap;
        const char* text;
    };
    for (const Case& c : {Case{false, "总线阻塞,导致无法发送同步包"}, Case{true, "总线阻塞,导致无法发送间隙包"}}) {
        SCOPED_TRACE(c.text);
        SteppedSimMachine machine;
        std::string error;
        ASSERT_TRUE(machine.Start(error)) << error;
        CVovoziVuzodoverServerContainer& container = *machine.container;
        CVovoziVuzodoverServer_X86LocalCard& server = machine.Server();
        CSimCardSystem* sim = machine.sim.get();
        auto run = [&](int periods) { return machine.Run(periods); };
        {
            ASSERT_TRUE(machine.WaitForDevices({20, 1}));
            SimFaultSpec full;
            full.kind = "bus_full";
            full.bus = 0;
            sim->AddFault(full);
            // Cycles before the failing one: none for the sync packet; for the
            // gap packet, up to the next multiple of 25 syncs, that cycle's
            // sync included.
            const long long syncs = container.GetGapCounter();
            const int room = c.gap ? static_cast<int>(25 - syncs % 25) : 0;
            // Gap packets (to both buses) fill the queues until the layer's
            // queue holds still at that room: nothing leaves any more.
            bool still = false;
            for (int i = 0; i < 1000 && !still; ++i) {
                while (container.GetTxFifoEmptyLen() > room) ASSERT_EQ(container.SendGapPack(), 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                still = container.GetTxFifoEmptyLen() == room;
            }
            ASSERT_TRUE(still);
            EXPECT_EQ(server.BeControlerError(), 0);
            ASSERT_TRUE(run(room > 0 ? room : 1));
            ASSERT_EQ(container.GetGapCounter(), syncs + (room > 0 ? room : 1));
            ASSERT_EQ(server.BeControlerError(), 1);
            EXPECT_EQ(CString(server.GetLastErrorText().GetBuffer()).ToUtf8(), c.text);
            CMyArray<unsigned char> record;
            server.GetErrorRecord(record);
            CErrorRecordView view;
            ASSERT_EQ(ParseErrorRecord(record.GetData(), record.GetSize(), view), 1);
            EXPECT_EQ(view.iThreadID, -1);
            EXPECT_EQ(view.nErrorCode, -1);
            EXPECT_EQ(view.bPushOnConnect, 0);
        }
    }
}

// The cycles' check of the bus: two devices answering under one CAN id stop
// the controller with the bus error that names the id.
TEST(ServerContainer, TwoDevicesUnderOneCanIdStopTheController) {
    SteppedSimMachine machine;
    std::string error;
    ASSERT_TRUE(machine.Start(error)) << error;
    CVovoziVuzodoverServer_X86LocalCard& server = machine.Server();
    ASSERT_TRUE(machine.WaitForDevices({1}));
    ASSERT_TRUE(machine.Run(200));
    ASSERT_EQ(server.BeControlerError(), 0) << CString(server.GetLastErrorText().GetBuffer()).ToUtf8();
    SimFaultSpec duplicate;
    duplicate.kind = "duplicate";
    duplicate.can_id = 1;
    machine.sim->AddFault(duplicate);
    for (int i = 0; i < 5000 && !server.BeControlerError(); ++i) {
        ASSERT_TRUE(machine.Run(1));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_EQ(server.BeControlerError(), 1);
    EXPECT_EQ(CString(server.GetLastErrorText().GetBuffer()).ToUtf8(), "Can通讯错误：存在多个设备使用了ID 1\n");
}

// Each cycle's start is compared with the end of its period on the cycle
// clock: periods stepped one at a time start on time; four periods and a
// half owed at once start 6.5, 4.5, 2.5 and 0.5 ms late. The status text
// shows the figures; a statistics reset starts them anew.
TEST(ServerContainer, CycleStartLatenessFollowsTheSteppedClock) {
    char folder[] = "/tmp/servercontainer_test_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    SetUpSmallController(folder);
    std::atomic<long long> nowNs{1000000000LL};
    {
        CVovoziVuzodoverServerContainer container(nullptr, CString(u"127.0.0.1"), 0, 0, [&] { return nowNs.load(); });
        for (int i = 1; i <= 20; ++i) {
            nowNs += 2000000LL;
            ASSERT_TRUE(WaitFor([&] { return container.GetCyclesDone() == i; }));
        }
        CLatencyHistogram::Summary late = container.GetCycleLateness();
        EXPECT_EQ(late.nCount, 20);
        EXPECT_EQ(late.fMaxUs, 0.0);
        CPulseHostStatusFigures f;
        container.CollectStatusFigures(f);
        EXPECT_NE(GenPulseHostStatusText(f).find("周期起始延迟(p50/p99/最大):0/0/0us(统计周期数20), "), std::string::npos);

        nowNs += 4 * 2000000LL + 500000LL;
        ASSERT_TRUE(WaitFor([&] { return container.GetCyclesDone() == 24; }));
        late = container.GetCycleLateness();
        EXPECT_EQ(late.nCount, 24);
        EXPECT_EQ(late.fP50Us, 0.0);
        EXPECT_EQ(late.fP99Us, 6500.0);
        EXPECT_EQ(late.fMaxUs, 6500.0);
        container.CollectStatusFigures(f);
        const std::string text = GenPulseHostStatusText(f);
        EXPECT_NE(text.find("周期起始延迟(p50/p99/最大):0/6500/6500us(统计周期数24), "), std::string::npos) << text;

        container.ResetCommunicationStatic();
        EXPECT_EQ(container.GetCycleLateness().nCount, 0);
        EXPECT_EQ(container.GetCycleLateness().fMaxUs, 0.0);
    }
    std::filesystem::remove_all(folder);
}

namespace {

// The parts a rebuilt server starts once the old server is gone, and the
// controller error that names each when the system refuses its thread.
// The file transfer's listener maps a shared-memory block before it starts
// its threads: the address space may run out at the block first, and the
// server then stops because the part cannot listen.
struct RefusedPart {
    const char* name;
    const char* error;
    const char* orError;
};
const RefusedPart kRefusedParts[] = {
    {"watchdog", "重建控制器的时候, 看门狗线程无法启动", nullptr},
    {"file transfer", "重建控制器的时候, 文件传输服务线程无法启动", "重建控制器的时候, 文件传输服务端口无法打开"},
    {"listener", "重建控制器的时候, 监听线程无法启动", nullptr},
};

std::string ErrorText(CVovoziVuzodoverServer_X86LocalCard& server) {
    const CMyStringW text = server.GetLastErrorText();
    return CString(text.GetBuffer() ? text.GetBuffer() : u"").ToUtf8();
}

// A client of the container's server asks for a rebuild (request 68), and
// the server has taken the request; false (with the failure added) when not.
bool AskForARebuild(CVovoziVuzodoverServerContainer& container) {
    auto client = rawclient::ServedClientWithin(static_cast<int>(container.GetServer()->GetListenPort()), 10000);
    if (!client) {
        ADD_FAILURE() << "the server is not reachable";
        return false;
    }
    if (client->Request(68, {}) != 69) {
        ADD_FAILURE() << "the rebuild was not answered";
        return false;
    }
    client.reset();
    if (!WaitFor([&] { return container.GetServer()->BeRebuildRequested() != 0; })) {
        ADD_FAILURE() << "the rebuild was not taken";
        return false;
    }
    return true;
}

// A rebuilt server stopped with a controller error: a client on port reads
// the error, and a rebuild asked again gives a server without one.
void ExpectARebuildAskedAgainServes(CVovoziVuzodoverServerContainer& container, int port) {
    {
        auto client = rawclient::ServedClientWithin(port, 10000);
        ASSERT_TRUE(client) << "the rebuilt server is not reachable";
        EXPECT_EQ(client->Request(64, {}), 67);
    }
    ASSERT_TRUE(AskForARebuild(container));
    EXPECT_EQ(container.CheckRebuild(), 1);
    auto next = rawclient::ServedClientWithin(port, 10000);
    ASSERT_TRUE(next) << "the server rebuilt again is not reachable";
    EXPECT_EQ(next->Request(64, {}), 65);
}

}  // namespace

// The second process of the test below: a client asks for a rebuild, and
// once the old server is gone the process has no address space left for
// the thread of the part ZR_REFUSED_REBUILD_PART names.
TEST(ServerContainerRefusedRebuildChild, Rebuilds) {
    const char* part = std::getenv("ZR_REFUSED_REBUILD_PART");
    if (part == nullptr) GTEST_SKIP() << "runs as the child of ServerContainer.ARebuiltPartWhoseThreadIsRefusedStopsTheServer";
    const RefusedPart* refused = nullptr;
    for (const RefusedPart& p : kRefusedParts)
        if (std::string(p.name) == part) refused = &p;
    ASSERT_NE(refused, nullptr) << part;
    const zrtest::ScratchDir dir("zr_refused_rebuild");
    SetUpSmallController(dir.Path().c_str());
    const zrtest::BoxCapture boxes;  // the report a refused worker thread raises
    CVovoziVuzodoverServerContainer container(nullptr, CString(u"127.0.0.1"), 0, 0);
    const int port = static_cast<int>(container.GetServer()->GetListenPort());
    ASSERT_GT(port, 0);
    ASSERT_TRUE(AskForARebuild(container));
    // The limit holds from the refused part's start to the next part's.
    std::unique_ptr<zrtest::AddressLimit> limit;
    bool limited = false;
    CVovoziVuzodoverServerContainer::SetPartStartHookForTest([&](const char* step) {
        limit.reset();
        if (std::string(step) != refused->name) return;
        limit = std::make_unique<zrtest::AddressLimit>(256u << 10);
        limited = limit->set();
    });
    int rebuilt = -1;
    EXPECT_NO_THROW(rebuilt = container.CheckRebuild());
    limit.reset();
    ASSERT_TRUE(limited) << "the refusal was not set up";
    CVovoziVuzodoverServerContainer::SetPartStartHookForTest(nullptr);
    EXPECT_EQ(rebuilt, 1);
    // The new server is in place, stopped with the reason, and its cycles run.
    CVovoziVuzodoverServer_X86LocalCard& server = *container.GetServer();
    EXPECT_EQ(server.BeControlerError(), 1);
    const std::string error = ErrorText(server);
    if (refused->orError == nullptr || error != refused->orError) {
        EXPECT_EQ(error, refused->error);
    }
    const long long cycles = container.GetCyclesDone();
    EXPECT_TRUE(WaitFor([&] { return container.GetCyclesDone() > cycles + 10; })) << "the cycles stay held";
    if (std::string(part) == "listener") {
        // Nobody can reach it: the program's window shows the error.
        EXPECT_EQ(server.BeListening(), 0);
        return;
    }
    // The client reads the error, and a rebuild asked again starts every part.
    ExpectARebuildAskedAgainServes(container, port);
}

// A rebuild whose new server the system refuses a thread once the old
// server is gone (its watchdog, the file-transfer server it takes over, its
// listener) neither lets the refusal out of the rebuild (which ends the
// program from its main loop) nor leaves the cycles held: the new server
// stays, stopped with a controller error that names the part, the client
// reads it, and a rebuild asked again starts every part anew.
TEST(ServerContainer, ARebuiltPartWhoseThreadIsRefusedStopsTheServer) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
    for (const RefusedPart& part : kRefusedParts) {
        const pid_t child = zrtest::SpawnSelf("ServerContainerRefusedRebuildChild.Rebuilds",
                                              {std::string("ZR_REFUSED_REBUILD_PART=") + part.name, zrtest::kNoStackCacheEnv});
        ASSERT_GT(child, 0);
        EXPECT_EQ(zrtest::WaitChild(child, 60000), 0) << part.name;
    }
}

// A rebuilt server whose file-transfer server cannot listen (its port taken
// while the old server was gone, its shared-memory block refused) would
// serve every request but the user files: it stops with a controller error
// that says so. A server whose file transfer could not listen before the
// rebuild is rebuilt as it started, with the trace line alone.
TEST(ServerContainer, ARebuiltServerWhoseFileTransferCannotListenStopsWithTheReason) {
    const zrtest::ScratchDir dir("zr_rebuild_transfer_refused");
    SetUpSmallController(dir.Path().c_str());
    const FileTransferSettings sound = GetFileTransferSettings();
    FileTransferSettings refused = sound;
    refused.ListenAddress = CString(u"127.0.0.256");  // the listener refuses it before any socket
    CVovoziVuzodoverServerContainer container(nullptr, CString(u"127.0.0.1"), 0, 0);
    ASSERT_EQ(CVovoziVuzodoverServer_X86LocalCard::BeFileTransferListening(), 1);
    const int port = static_cast<int>(container.GetServer()->GetListenPort());
    ASSERT_TRUE(AskForARebuild(container));
    CVovoziVuzodoverServerContainer::SetPartStartHookForTest([&](const char* step) {
        if (std::string(step) == "file transfer") SetFileTransferSettings(refused);
    });
    EXPECT_EQ(container.CheckRebuild(), 1);
    CVovoziVuzodoverServerContainer::SetPartStartHookForTest(nullptr);
    EXPECT_EQ(CVovoziVuzodoverServer_X86LocalCard::BeFileTransferListening(), 0);
    EXPECT_EQ(container.GetServer()->BeControlerError(), 1);
    EXPECT_EQ(ErrorText(*container.GetServer()), "重建控制器的时候, 文件传输服务端口无法打开");
    // Still refused: the rebuild asked again loses nothing it had, and goes on.
    ExpectARebuildAskedAgainServes(container, port);
    EXPECT_EQ(CVovoziVuzodoverServer_X86LocalCard::BeFileTransferListening(), 0);
    SetFileTransferSettings(sound);
}

// A rebuilt server whose port another program took while the old server
// was gone cannot listen: it stays stopped with a controller error that says
// so (the program's window shows it), instead of running on unreachable
// with no error at all.
TEST(ServerContainer, ARebuiltServerWhosePortIsTakenStopsWithTheReason) {
    const zrtest::ScratchDir dir("zr_rebuild_port_taken");
    SetUpSmallController(dir.Path().c_str());
    const zrtest::BoxCapture boxes;  // the listener's box about the taken port
    CVovoziVuzodoverServerContainer container(nullptr, CString(u"127.0.0.1"), 0, 0);
    const int port = static_cast<int>(container.GetServer()->GetListenPort());
    ASSERT_GT(port, 0);
    ASSERT_TRUE(AskForARebuild(container));
    int taker = -1;
    CVovoziVuzodoverServerContainer::SetPartStartHookForTest([&](const char* step) {
        if (std::string(step) != "listener") return;
        taker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(taker, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(taker, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || ::listen(taker, 1) != 0) {
            ::close(taker);
            taker = -1;
        }
    });
    const int rebuilt = container.CheckRebuild();
    CVovoziVuzodoverServerContainer::SetPartStartHookForTest(nullptr);
    ASSERT_GE(taker, 0) << "the port was not taken";
    EXPECT_EQ(rebuilt, 1);
    CVovoziVuzodoverServer_X86LocalCard& server = *container.GetServer();
    EXPECT_EQ(server.BeListening(), 0);
    EXPECT_EQ(server.BeControlerError(), 1);
    EXPECT_EQ(ErrorText(server), "重建控制器的时候, 监听端口无法打开");
    ::close(taker);
}

// The second process of the test below: a container is built six times,
// the process with no address space left from the start of its watchdog,
// its listener and its card worker on, then with its memory refused at each
// of them. Each start ends what it started and lets the refusal out. The
// limit refuses the part's thread (std::system_error, or the report of a
// base-kit thread), but memory as well: an allocation of the start that
// finds no room before (the room left depends on what the process's other
// threads took meanwhile) ends it with std::bad_alloc. Then a container
// starts and serves.
TEST(ServerContainerRefusedStartChild, Builds) {
    if (std::getenv("ZR_REFUSED_START_CHILD") == nullptr)
        GTEST_SKIP() << "runs as the child of ServerContainer.AStartWhoseThreadIsRefusedEndsWhatItStarted";
    const zrtest::ScratchDir dir("zr_refused_start");
    SetUpSmallController(dir.Path().c_str());
    const zrtest::BoxCapture boxes;  // the report a refused worker thread raises
    for (const bool memory : {false, true}) {
        for (const char* part : {"watchdog", "listener", "card worker"}) {
            std::unique_ptr<zrtest::AddressLimit> limit;
            CVovoziVuzodoverServerContainer::SetPartStartHookForTest([&](const char* step) {
                if (std::string(step) != part) return;
                if (memory) throw std::bad_alloc();
                limit = std::make_unique<zrtest::AddressLimit>(256u << 10);
            });
            bool refused = false;
            bool memoryRefused = false;
            try {
                CVovoziVuzodoverServerContainer container(nullptr, CString(u"127.0.0.1"), 0, 0);
            } catch (const std::system_error&) {
                refused = true;
            } catch (const CMy_Assert_Exception&) {
                refused = true;
            } catch (const std::bad_alloc&) {
                refused = memoryRefused = true;
            }
            CVovoziVuzodoverServerContainer::SetPartStartHookForTest(nullptr);
            if (!memory) {
                EXPECT_TRUE(limit && limit->set()) << part << ": the refusal was not set up";
            }
            limit.reset();
            EXPECT_TRUE(refused) << part;
            if (memory) {
                EXPECT_TRUE(memoryRefused) << part << ": the memory refusal was not let out";
            }
        }
    }
    // Nothing of the refused starts is held: MainLoopThread's place, the
    // cycles, the client link.
    CVovoziVuzodoverServerContainer container(nullptr, CString(u"127.0.0.1"), 0, 0);
    EXPECT_TRUE(WaitFor([&] { return container.GetCyclesDone() > 10; })) << "the cycles do not run";
    auto client = rawclient::ServedClientWithin(static_cast<int>(container.GetServer()->GetListenPort()), 10000);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->Request(64, {}), 65);
}

// A container whose thread the system refuses part way through its start
// ends what it started and lets the refusal out to its caller (PulseHost's
// start then ends with the reason), instead of waiting for ever for its
// fibers to end on the MainLoopThread it holds paused.
TEST(ServerContainer, AStartWhoseThreadIsRefusedEndsWhatItStarted) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
    const pid_t child = zrtest::SpawnSelf("ServerContainerRefusedStartChild.Builds",
                                          {"ZR_REFUSED_START_CHILD=1", zrtest::kNoStackCacheEnv});
    ASSERT_GT(child, 0);
    EXPECT_EQ(zrtest::WaitChild(child, 60000), 0);
}

namespace {

// How the controller threads a construction builds are refused: "memory"
// refuses the second thread's memory; "workers" leaves the process no
// address space from the last thread's construction on, so the threads'
// interpolation workers cannot start.
std::atomic<int> g_nControllerThreadsBuilt{0};
std::unique_ptr<zrtest::AddressLimit> g_pWorkerLimit;
void RefuseTheSecondControllerThread() {
    if (++g_nControllerThreadsBuilt == 2) throw std::bad_alloc();
}
void LimitFromTheLastControllerThread() {
    if (++g_nControllerThreadsBuilt == GetEngineConfig().nThreadCount)
        g_pWorkerLimit = std::make_unique<zrtest::AddressLimit>(256u << 10);
}
void RefuseControllerThreads(bool workers) {
    g_nControllerThreadsBuilt = 0;
    CMotionCodeProcessInsProcThread::SetConstructionHookForTest(workers ? LimitFromTheLastControllerThread
                                                                        : RefuseTheSecondControllerThread);
}
// Ends the refusal; true when it was set up.
bool EndRefusal(bool workers) {
    CMotionCodeProcessInsProcThread::SetConstructionHookForTest(nullptr);
    const bool set = workers ? g_pWorkerLimit && g_pWorkerLimit->set() : g_nControllerThreadsBuilt == 2;
    g_pWorkerLimit.reset();
    return set;
}

int ThreadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// The crash reports in the test program's folder.
int DumpCount() {
    int n = 0;
    const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".dmp") ++n;
    return n;
}

// Starts a container and asks its server for a rebuild, which refuse()
// makes fail (endRefusal() ends the refusal, true when it was set up): the
// running server stays, with no error, its cycles running and its clients
// served, and the threads the refused one started are joined.
void ExpectARefusedRebuildKeepsTheServer(const std::function<void()>& refuse, const std::function<bool()>& endRefusal) {
    CVovoziVuzodoverServerContainer container(nullptr, CString(u"127.0.0.1"), 0, 0);
    const int port = static_cast<int>(container.GetServer()->GetListenPort());
    ASSERT_GT(port, 0);
    CVovoziVuzodoverServer_X86LocalCard* running = container.GetServer();
    ASSERT_TRUE(AskForARebuild(container));
    const int threads = ThreadCount();
    refuse();
    int rebuilt = -1;
    EXPECT_NO_THROW(rebuilt = container.CheckRebuild());
    EXPECT_TRUE(endRefusal()) << "the refusal was not set up";
    EXPECT_EQ(rebuilt, 0);
    ASSERT_EQ(container.GetServer(), running);
    EXPECT_EQ(running->BeControlerError(), 0);
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() <= threads; })) << ThreadCount() << " threads, " << threads << " before";
    const long long cycles = container.GetCyclesDone();
    EXPECT_TRUE(WaitFor([&] { return container.GetCyclesDone() > cycles + 10; })) << "the cycles stay held";
    auto client = rawclient::ServedClientWithin(port, 10000);
    ASSERT_TRUE(client) << "the running server is not reachable";
    EXPECT_EQ(client->Request(64, {}), 65);
}

}  // namespace

// The second process of the test below: the controller threads are refused
// (ZR_REFUSED_CONTROLLER_THREADS says how) while a container's first server
// is built, and again while a rebuild builds the next server.
TEST(ServerContainerRefusedControllerThreadChild, BuildsAndRebuilds) {
    const char* how = std::getenv("ZR_REFUSED_CONTROLLER_THREADS");
    if (how == nullptr)
        GTEST_SKIP() << "runs as the child of ServerContainer.AControllerThreadRefusedItsMemoryOrWorkersLeavesNoCrash";
    const bool workers = std::string(how) == "workers";
    const zrtest::ScratchDir dir("zr_refused_controller_thread");
    SetUpSmallController(dir.Path().c_str());
    const zrtest::BoxCapture boxes;
    RefuseControllerThreads(workers);
    try {
        CVovoziVuzodoverServerContainer container(nullptr, CString(u"127.0.0.1"), 0, 0);
        ADD_FAILURE() << "the start was not refused";
    } catch (const std::system_error&) {
        EXPECT_TRUE(workers);
    } catch (const std::bad_alloc&) {
        EXPECT_FALSE(workers);
    }
    EXPECT_TRUE(EndRefusal(workers)) << "the refusal was not set up";

    ExpectARefusedRebuildKeepsTheServer([&] { RefuseControllerThreads(workers); }, [&] { return EndRefusal(workers); });
}

// A controller thread whose memory, or whose interpolation workers' threads,
// the system refuses while it is built ends what it made and started and
// lets the refusal out: the first start ends with it, a rebuild keeps the
// running server, and no crash report is written.
TEST(ServerContainer, AControllerThreadRefusedItsMemoryOrWorkersLeavesNoCrash) {
    const int dumps = DumpCount();
    for (const char* how : {"memory", "workers"}) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        if (std::string(how) == "workers") continue;  // the sanitizers reserve more address space than the limit leaves
#endif
        const pid_t child = zrtest::SpawnSelf("ServerContainerRefusedControllerThreadChild.BuildsAndRebuilds",
                                              {std::string("ZR_REFUSED_CONTROLLER_THREADS=") + how, zrtest::kNoStackCacheEnv});
        ASSERT_GT(child, 0);
        EXPECT_EQ(zrtest::WaitChild(child, 60000), 0) << how;
    }
    EXPECT_EQ(DumpCount(), dumps) << "a crash report was written";
}

namespace {

// The parts a server's constructor makes or starts once its controller is
// built, and how the system refuses each: its memory (std::bad_alloc), a
// thread start (std::system_error), or the address space from there on.
enum class Refusal { kMemory, kThread, kAddressSpace };
struct RefusedServerStep {
    const char* step;
    Refusal how;
};
const RefusedServerStep kRefusedServerSteps[] = {
    {"client link", Refusal::kMemory},
    {"listener", Refusal::kMemory},
    {"device check", Refusal::kThread},
    {"device check", Refusal::kAddressSpace},
    {"file transfer", Refusal::kThread},
};
const RefusedServerStep* g_pRefusedServerStep = nullptr;
std::atomic<int> g_nServerStepsRefused{0};
std::unique_ptr<zrtest::AddressLimit> g_pServerStepLimit;
void RefuseTheServerStep(const char* step) {
    if (std::string(step) != g_pRefusedServerStep->step) return;
    ++g_nServerStepsRefused;
    switch (g_pRefusedServerStep->how) {
        case Refusal::kMemory:
            throw std::bad_alloc();
        case Refusal::kThread:
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread start");
        case Refusal::kAddressSpace:
            g_pServerStepLimit = std::make_unique<zrtest::AddressLimit>(256u << 10);
            if (!g_pServerStepLimit->set()) --g_nServerStepsRefused;
            break;
    }
}
// Ends the refusal; true when it was set up.
bool EndServerStepRefusal() {
    CVovoziVuzodoverServer_X86LocalCard::SetConstructionStepHookForTest(nullptr);
    g_pServerStepLimit.reset();
    return g_nServerStepsRefused.exchange(0) == 1;
}

// Runs the child test childTest once for each row of a refusal table (its
// index in the environment variable env) that this build can set up (the
// sanitizers reserve more address space than a limit leaves); each child
// passes, and no crash report is written.
template <class Row, size_t N, class Describe>
void ExpectEachRowsChildPasses(const char* childTest, const char* env, const Row (&rows)[N], Describe&& describe) {
    const int dumps = DumpCount();
    for (size_t i = 0; i < N; ++i) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        if (rows[i].how == Refusal::kAddressSpace) continue;
#endif
        const pid_t child =
            zrtest::SpawnSelf(childTest, {std::string(env) + "=" + std::to_string(i), zrtest::kNoStackCacheEnv});
        ASSERT_GT(child, 0);
        EXPECT_EQ(zrtest::WaitChild(child, 60000), 0) << describe(rows[i]);
    }
    EXPECT_EQ(DumpCount(), dumps) << "a crash report was written";
}

}  // namespace

// The second process of the test below: the server's constructor is refused
// as the row of the table above that ZR_REFUSED_SERVER_STEP gives says, while
// a container's first server is built, and again while a rebuild builds the
// next server.
TEST(ServerContainerRefusedServerStepChild, BuildsAndRebuilds) {
    const char* row = std::getenv("ZR_REFUSED_SERVER_STEP");
    if (row == nullptr)
        GTEST_SKIP() << "runs as the child of ServerContainer.AServerRefusedAPartAfterItsControllerLeavesNoCrash";
    g_pRefusedServerStep = &kRefusedServerSteps[std::atoi(row)];
    const Refusal how = g_pRefusedServerStep->how;
    const zrtest::ScratchDir dir("zr_refused_server_step");
    SetUpSmallController(dir.Path().c_str());
    const zrtest::BoxCapture boxes;
    CVovoziVuzodoverServer_X86LocalCard::SetConstructionStepHookForTest(RefuseTheServerStep);
    try {
        CVovoziVuzodoverServerContainer container(nullptr, CString(u"127.0.0.1"), 0, 0);
        ADD_FAILURE() << "the start was not refused";
    } catch (const std::system_error&) {
        EXPECT_NE(how, Refusal::kMemory);
    } catch (const std::bad_alloc&) {
        EXPECT_NE(how, Refusal::kThread);
    } catch (const CMy_Assert_Exception&) {
        EXPECT_EQ(how, Refusal::kAddressSpace);  // the device check's worker raises the report when refused
    }
    EXPECT_TRUE(EndServerStepRefusal()) << "the refusal was not set up";

    ExpectARefusedRebuildKeepsTheServer(
        [] { CVovoziVuzodoverServer_X86LocalCard::SetConstructionStepHookForTest(RefuseTheServerStep); },
        EndServerStepRefusal);
}

// A server whose constructor the system refuses memory or a thread once its
// controller is built (its client link, its listener, its device check, the
// file-transfer server) releases what it made and lets the refusal out: the
// first start ends with it, a rebuild keeps the running server, and no crash
// report is written.
TEST(ServerContainer, AServerRefusedAPartAfterItsControllerLeavesNoCrash) {
    ExpectEachRowsChildPasses("ServerContainerRefusedServerStepChild.BuildsAndRebuilds", "ZR_REFUSED_SERVER_STEP",
                              kRefusedServerSteps, [](const RefusedServerStep& s) {
                                  return std::string(s.step) + ", refusal " + std::to_string(static_cast<int>(s.how));
                              });
}

namespace {

// The controller fiber a server's start refuses (its slot of MainLoopThread;
// 0: the axis generator's, after the threads') and how: the memory of its
// record (std::bad_alloc) or, with the process's address space used up,
// its stack (the fiber thread raises the report).
struct RefusedFiber {
    int slot;
    Refusal how;
};
const RefusedFiber kRefusedFibers[] = {
    {1, Refusal::kMemory},
    {3, Refusal::kMemory},
    {0, Refusal::kMemory},
    {2, Refusal::kAddressSpace},
};
const RefusedFiber* g_pRefusedFiber = nullptr;
std::atomic<int> g_nFibersRefused{0};
std::unique_ptr<zrtest::AddressLimit> g_pFiberLimit;
void RefuseTheFiber(int slot) {
    const int refused = g_pRefusedFiber->slot != 0 ? g_pRefusedFiber->slot : GetEngineConfig().nThreadCount + 1;
    if (slot != refused) return;
    ++g_nFibersRefused;
    if (g_pRefusedFiber->how == Refusal::kMemory) throw std::bad_alloc();
    g_pFiberLimit = std::make_unique<zrtest::AddressLimit>(256u << 10);
    if (!g_pFiberLimit->set()) --g_nFibersRefused;
}
// Ends the refusal; true when it was set up.
bool EndFiberRefusal() {
    CMotionCodeProcess::SetFiberStartHookForTest(nullptr);
    g_pFiberLimit.reset();
    return g_nFibersRefused.exchange(0) == 1;
}

// No fiber of the server's controller is left on MainLoopThread.
void ExpectNoControllerFiber(CVovoziVuzodoverServer_X86LocalCard& server) {
    EXPECT_EQ(server.BeFibersRunning(), 0);
    for (int i = 0; i < server.GetThreadCount(); ++i)
        EXPECT_EQ(static_cast<CMotionInsPocMainThread*>(server.GetThread(i))->beFiberInfactRun(), 0) << "thread " << i;
    EXPECT_EQ(static_cast<CMotionAxisRunThread&>(server).beFiberInfactRun(), 0) << "the axis generator";
}

}  // namespace

// The second process of the test below: a controller fiber is refused as
// the row of the table above that ZR_REFUSED_FIBER gives says, while a
// container's first server begins its fibers, and again while a rebuild
// begins the new server's once the old server is gone.
TEST(ServerContainerRefusedFiberChild, BuildsAndRebuilds) {
    const char* row = std::getenv("ZR_REFUSED_FIBER");
    if (row == nullptr) GTEST_SKIP() << "runs as the child of ServerContainer.AControllerFiberRefusedLeavesTheServerStopped";
    g_pRefusedFiber = &kRefusedFibers[std::atoi(row)];
    const Refusal how = g_pRefusedFiber->how;
    const zrtest::ScratchDir dir("zr_refused_fiber");
    SetUpSmallController(dir.Path().c_str());
    const zrtest::BoxCapture boxes;  // the report a refused fiber stack raises
    CMotionCodeProcess::SetFiberStartHookForTest(RefuseTheFiber);
    try {
        CVovoziVuzodoverServerContainer container(nullptr, CString(u"127.0.0.1"), 0, 0);
        ADD_FAILURE() << "the start was not refused";
    } catch (const std::bad_alloc&) {
        EXPECT_EQ(how, Refusal::kMemory);
    } catch (const CMy_Assert_Exception&) {
        EXPECT_EQ(how, Refusal::kAddressSpace);
    }
    EXPECT_TRUE(EndFiberRefusal()) << "the refusal was not set up";

    CVovoziVuzodoverServerContainer container(nullptr, CString(u"127.0.0.1"), 0, 0);
    const int port = static_cast<int>(container.GetServer()->GetListenPort());
    ASSERT_GT(port, 0);
    ASSERT_TRUE(AskForARebuild(container));
    CMotionCodeProcess::SetFiberStartHookForTest(RefuseTheFiber);
    // The address space comes back before the rebuilt server's next part.
    CVovoziVuzodoverServerContainer::SetPartStartHookForTest([](const char* step) {
        if (std::string(step) == "watchdog") g_pFiberLimit.reset();
    });
    int rebuilt = -1;
    EXPECT_NO_THROW(rebuilt = container.CheckRebuild());
    CVovoziVuzodoverServerContainer::SetPartStartHookForTest(nullptr);
    EXPECT_TRUE(EndFiberRefusal()) << "the refusal was not set up";
    EXPECT_EQ(rebuilt, 1);
    // The new server is in place, stopped with the reason and without a
    // controller fiber; the cycles run on, a fiber mode's card steps too.
    CVovoziVuzodoverServer_X86LocalCard& server = *container.GetServer();
    EXPECT_EQ(server.BeControlerError(), 1);
    EXPECT_EQ(ErrorText(server), "重建控制器的时候, 控制器纤程无法启动");
    ExpectNoControllerFiber(server);
    const long long cycles = container.GetCyclesDone();
    EXPECT_TRUE(WaitFor([&] { return container.GetCyclesDone() > cycles + 10; })) << "the cycles stay held";
    ASSERT_EQ(container.SetCriticalThreadOccupyMode(1), 1);
    const long long cardSteps = container.GetFiberCardSteps();
    EXPECT_TRUE(WaitFor([&] { return container.GetFiberCardSteps() > cardSteps + 10; })) << "no card step in the cycle";
    ASSERT_EQ(container.SetCriticalThreadOccupyMode(0), 1);
    // The client reads the error, and a rebuild asked again begins every fiber.
    ExpectARebuildAskedAgainServes(container, port);
    EXPECT_EQ(container.GetServer()->BeFibersRunning(), 1);
    const long long again = container.GetCyclesDone();
    EXPECT_TRUE(WaitFor([&] { return container.GetCyclesDone() > again + 10; })) << "the cycles stay held";
}

// A controller fiber the system refuses (its memory, its stack) while a
// server begins its fibers ends the fibers begun before it: the first start
// ends with the refusal and frees MainLoopThread, and a rebuild, whose old
// server is gone by then, leaves the new one stopped with a controller
// error, no controller fiber half begun and its cycles running, instead of
// the refusal leaving the main loop (the program ends) with the cycles held.
TEST(ServerContainer, AControllerFiberRefusedLeavesTheServerStopped) {
    ExpectEachRowsChildPasses("ServerContainerRefusedFiberChild.BuildsAndRebuilds", "ZR_REFUSED_FIBER", kRefusedFibers,
                              [](const RefusedFiber& f) {
                                  return "slot " + std::to_string(f.slot) + ", refusal " +
                                         std::to_string(static_cast<int>(f.how));
                              });
}
