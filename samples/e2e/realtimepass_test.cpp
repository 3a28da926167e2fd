// What the control cycle's thread does while an axis moves: the server
// container, the engine and the simulated default machine run in this
// program on the card's manual clock; a client sends a long move over
// loopback. PulseHost runs that thread time-critical, so nothing on it may
// wait for a lock that a normal-priority thread can hold without being
// lent the waiter's priority: no plain pthread mutex (std::mutex) and no
// allocation (the allocator's locks are plain too). The probe watches the
// thread through whole cycles of the move and names the call sites it saw.
// The card's driver and the card itself are stand-ins here (standins/card:
// the simulated card guards its devices with locks of its own); what they
// do on the thread is not PulseHost's and is left out.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "samples/e2e/steppedrun_testhelper.h"
#include "testsupport/plainlockprobe.h"
#include "testsupport/scratchdir.h"

namespace {

constexpr int kDriveCanId = 1;

// A site whose asking code is the card driver's stand-in or the simulated card.
bool InStandIns(const zrtest::PlainWaitSite& site) {
    const std::string asker = site.Asker();
    for (const char* name : {"CSimCardSystem", "CH367m", "CH368m", "GetCardBridgeBackend"})
        if (asker.find(name) != std::string::npos) return true;
    return false;
}

}  // namespace

TEST(RealTimePass, TheCycleOfAMovingAxisTakesNoPlainLockAndAllocatesNothing) {
    const zrtest::ScratchDir folder("zr_rtpass");
    {
        e2etest::SteppedRun run(folder.Path());
        // The drive's status frames are heard before the program starts.
        for (int i = 0; i < 250; ++i) ASSERT_TRUE(run.Step()) << i;
        ASSERT_EQ(run.Container().GetServer()->BeTargetDeviceExist(kDriveCanId), 1);
        DEZUvavevUzavurodu client;
        ASSERT_TRUE(run.Connect(client));
        const int t = 0;
        client.SET_AXIS_MAP(t, kDriveCanId, 0, 0);
        client.SET_MAX_VEL(t, 0, 100.0);
        client.SET_MAX_ACC(t, 0, 1000.0);
        client.SET_MAX_JERK(t, 0, 10000.0);
        client.SGO(t, 0, 1000.0);
        client.TILLSTOP(t, 0);
        long long tick = -1;
        ASSERT_EQ(client.GetControlerTimeTick(tick), 1);
        // The move is under way and the cycle's buffers have their size.
        for (int i = 0; i < 200; ++i) ASSERT_TRUE(run.Step()) << i;
        double pos[1] = {0};
        int n = 1;
        ASSERT_EQ(client.GetCurLogicalPos(pos, n), 1);
        ASSERT_GT(pos[0], 0.0);

        const int tid = zrtest::ThreadIdNamed("MainLoopThread");
        ASSERT_GT(tid, 0);
        zrtest::WatchPlainWaitsOf(tid);
        for (int i = 0; i < 200; ++i) ASSERT_TRUE(run.Step()) << i;
        const zrtest::PlainWaits seen = zrtest::StopWatchingPlainWaits();
        ASSERT_FALSE(seen.bSitesLost) << zrtest::PlainWaits::Text(seen.sites);
        std::vector<zrtest::PlainWaitSite> ours;
        for (const zrtest::PlainWaitSite& site : seen.sites)
            if (!InStandIns(site)) ours.push_back(site);
        EXPECT_TRUE(ours.empty()) << zrtest::PlainWaits::Text(ours);
        // Still moving: the watched cycles were cycles of the move.
        ASSERT_EQ(client.GetCurLogicalPos(pos, n), 1);
        EXPECT_LT(pos[0], 1000.0);
    }
}
