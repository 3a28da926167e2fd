#include "pulsehost/host/app/servercontainer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdlib.h>
#include <thread>

#include "basekit/net/filetransfer.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "pulsehost/host/server/localcardserver.h"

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
    CEngineConfig& config = GetEngineConfig();
    config.nThreadCount = 4;
    config.nLogicalAxisCount = 8;
    config.nPhysicalAxisCount = 8;
    config.fControlPeriod = 0.002;
    // The file-transfer server of the card server: a free port and a folder of this test.
    char folder[] = "/tmp/servercontainer_test_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    FileTransferSettings transfer;
    transfer.Port = 0;
    transfer.RootFolder = CString(folder);
    SetFileTransferSettings(transfer);
    std::atomic<long long> nowNs{1000000000LL};
    CVovoziVuzodoverServerContainer container(nullptr, CString(u"127.0.0.1"), 0, 0, [&] { return nowNs.load(); });
    EXPECT_EQ(container.GetCyclesDone(), 0);
    nowNs += 2000000LL * 10;  // ten periods
    ASSERT_TRUE(WaitFor([&] { return container.GetCyclesDone() == 10; }));
    EXPECT_EQ(container.GetServer()->GetCycleCount(), 10);
    nowNs += 1000000LL;  // half a period: nothing more
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(container.GetCyclesDone(), 10);
    // A 500 ms stall: 250 periods, of which the last 80 run back to back.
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
    std::filesystem::remove_all(folder);
}
