#include "pulsehost/engine/maps/axispositionsendermap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <map>
#include <thread>
#include <vector>

#include "basekit/hooks/vcdumpmessage.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "pulsehost/engine/maps/fakemapprocess_testhelper.h"

namespace {

struct Sent {
    int nAxis, nCanID, nChannel;
    __int64 nPos;
};

// An axis map whose drives stand at scripted positions; a drive without a
// position cannot be read. With the gate closed a read blocks until opened.
class CTestAxisMap : public CAxisPositionSenderMap {
public:
    CTestAxisMap() { SetMotionCodeProcess(&process); }
    ~CTestAxisMap() { ReleaseAxisMapWorker(); }
    int SendPositionToDevice(int nAxis, int nCanID, int nChannel, __int64 nPos, double) override {
        sent.push_back(Sent{nAxis, nCanID, nChannel, nPos});
        return 1;
    }
    int ReadDevicePosition(int nCanID, int nChannel, __int64& nPosition) override {
        while (!gateOpen.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        auto it = drives.find({nCanID, nChannel});
        if (it == drives.end()) return 0;
        nPosition = it->second;
        return 1;
    }
    // Polls the request until it finishes (bounded); -1 when it never did.
    int Bind(int nAxis, int nCanID, int nChannel, int nRequester) {
        int result = -1;
        for (int i = 0; i < 5000; ++i) {
            if (SetAxisLogID2AddressMap(nAxis, nCanID, nChannel, 0.0, nRequester, result)) return result;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    }
    CFakeMapProcess process;
    std::map<std::pair<int, int>, __int64> drives;
    std::vector<Sent> sent;
    std::atomic<bool> gateOpen{true};
};

}  // namespace

TEST(AxisPositionSenderMap, BindsAtTheDrivesPositionAndSendsRelativeSetPoints) {
    CTestAxisMap map;
    map.drives[{1, 0}] = 5000;
    int result = -1;
    EXPECT_EQ(map.SetAxisLogID2AddressMap(0, 1, 0, 0.0, 3, result), 0);  // queued
    EXPECT_EQ(map.process.CheckIDs(), std::vector<int>{1});                // registered at request time
    EXPECT_EQ(map.Bind(0, 1, 0, 3), 0);
    EXPECT_EQ(map.beAxisMapHardware(0), 1);
    EXPECT_EQ(map.GetStartBasisOutputPos(0), 5000);
    EXPECT_EQ(map.process.Claims(), (std::vector<std::pair<int, int>>{{1, 0}}));

    EXPECT_EQ(map.SendPositionDataToAxis(0, 10, 0.0), 1);
    EXPECT_EQ(map.SendPositionDataToAxis(0, 20, 0.0), 1);
    ASSERT_EQ(map.sent.size(), 2u);
    EXPECT_EQ(map.sent[0].nPos, 5010);
    EXPECT_EQ(map.sent[1].nPos, 5020);
    EXPECT_EQ(map.sent[1].nCanID, 1);

    CMyArray<int> ids, cans, channels;
    int n = -1;
    map.GetMapAxisList(ids, cans, channels, n);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(cans[0], 1);
    EXPECT_TRUE(map.process.Reports().empty());
}

TEST(AxisPositionSenderMap, RefusesTakenAxesAndChannelsAndUnreadableDrives) {
    CTestAxisMap map;
    map.drives[{1, 0}] = 7;
    map.drives[{2, 0}] = 8;
    ASSERT_EQ(map.Bind(0, 1, 0, 0), CAxisPositionSenderMap::kBindDone);
    // Axis already bound, and (CAN id, channel) taken by axis 0: the requester
    // gets the reason; the worker reports nothing (it runs beside the fibers).
    EXPECT_EQ(map.Bind(0, 2, 0, 0), CAxisPositionSenderMap::kBindAxisTaken);
    EXPECT_EQ(map.Bind(1, 1, 0, 0), CAxisPositionSenderMap::kBindChannelTaken);
    EXPECT_EQ(map.beAxisMapHardware(1), 0);
    EXPECT_EQ(map.GetStartBasisOutputPos(0), 7);

    // A mute drive: result 1, the axis stays unbound, its channel stays taken.
    EXPECT_EQ(map.Bind(2, 9, 1, 0), CAxisPositionSenderMap::kBindUnreadable);
    EXPECT_EQ(map.beAxisMapHardware(2), 0);
    map.drives[{9, 1}] = 1;
    EXPECT_EQ(map.Bind(2, 9, 1, 0), CAxisPositionSenderMap::kBindChannelTaken);
    EXPECT_TRUE(map.process.Codes().empty());
    EXPECT_TRUE(map.process.Reports().empty());

    // Disconnecting frees the channel for another axis.
    map.DisConnectAxisLogID2AddressMap(0);
    EXPECT_EQ(map.beAxisMapHardware(0), 0);
    EXPECT_EQ(map.Bind(3, 1, 0, 0), 0);
    EXPECT_EQ(map.beAxisMapHardware(3), 1);
    // An axis with no binding at all is a broken precondition.
    EXPECT_THROW(map.DisConnectAxisLogID2AddressMap(5), CMy_Assert_Exception);
    EXPECT_THROW(map.beAxisMapHardware(GetEngineConfig().nLogicalAxisCount), CMy_Assert_Exception);
    EXPECT_THROW(map.beAxisMapHardware(-1), CMy_Assert_Exception);
}

TEST(AxisPositionSenderMap, OneRequestAtATime) {
    CTestAxisMap map;
    map.drives[{1, 0}] = 1;
    map.drives[{2, 0}] = 2;
    map.gateOpen = false;
    int result = -1;
    EXPECT_EQ(map.SetAxisLogID2AddressMap(0, 1, 0, 0.0, 4, result), 0);
    // While the read runs, the requester and another thread both get 0.
    EXPECT_EQ(map.SetAxisLogID2AddressMap(0, 1, 0, 0.0, 4, result), 0);
    EXPECT_EQ(map.SetAxisLogID2AddressMap(1, 2, 0, 0.0, 5, result), 0);
    map.gateOpen = true;
    // Thread 5 keeps getting 0 until thread 4 has collected.
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(map.SetAxisLogID2AddressMap(1, 2, 0, 0.0, 5, result), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(map.Bind(0, 1, 0, 4), 0);
    EXPECT_EQ(map.Bind(1, 2, 0, 5), 0);
    EXPECT_EQ(map.beAxisMapHardware(1), 1);
    EXPECT_EQ(map.GetStartBasisOutputPos(1), 2);
}

TEST(AxisPositionSenderMap, OverSpeedIsAJumpBeyondOnePeriodsLimit) {
    CTestAxisMap map;
    // 1000 × 2^36 × T counts per period; the default period is 2 ms.
    const __int64 limit = static_cast<__int64>(68719476736000.0 * GetEngineConfig().fControlPeriod);
    // The first set-point is the reference, whatever its value; unbound axes send nothing.
    EXPECT_EQ(map.SendPositionDataToAxis(0, 40 * limit, 0.0), 1);
    EXPECT_EQ(map.SendPositionDataToAxis(0, 41 * limit, 0.0), 1);
    EXPECT_EQ(map.SendPositionDataToAxis(0, 40 * limit, 0.0), 1);
    EXPECT_TRUE(map.process.Reports().empty());
    EXPECT_TRUE(map.sent.empty());
    map.SendPositionDataToAxis(0, 41 * limit + 1, 0.0);
    const auto reports = map.process.Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].text,
              u"发现逻辑ID为 0 的轴超速度，这个错误可能使软件导致，也可能是速度过高导致，请降低运动的速度设置在试试");
    EXPECT_EQ(reports[0].nCode, -1);
    EXPECT_EQ(reports[0].nThread, -1);
}

// Positions near the ends of the int64 range: the step between two of them
// is beyond what int64 holds, and is still judged by its true size.
TEST(AxisPositionSenderMap, OverSpeedJudgesSaturatedPositionsByTheirTrueStep) {
    const __int64 kMax = std::numeric_limits<__int64>::max();
    const __int64 kMin = std::numeric_limits<__int64>::min();
    struct Case {
        __int64 nFrom, nTo;
        size_t nReports;
    };
    const Case cases[] = {
        {kMin, kMax, 1},      // wraps to -1 in int64
        {kMax, kMin, 1},      // wraps to +1
        {kMin + 5, kMax, 1},  // wraps to a small positive step
        {kMax, kMax, 0},
        {kMin, kMin + 1, 0},
    };
    for (const Case& c : cases) {
        CTestAxisMap map;
        map.SendPositionDataToAxis(0, c.nFrom, 0.0);
        map.SendPositionDataToAxis(0, c.nTo, 0.0);
        EXPECT_EQ(map.process.Reports().size(), c.nReports) << c.nFrom << " -> " << c.nTo;
    }
}

TEST(AxisPositionSenderMap, EmptyListWritesNothing) {
    CTestAxisMap map;
    CMyArray<int> ids, cans, channels;
    int n = 9;
    map.GetMapAxisList(ids, cans, channels, n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(ids.GetSize(), 0);
}

// A request whose requester goes away (its program cleared) before it
// collected: the map must not keep it open for good. Without the drop every
// other thread waits forever, and the same thread's next request collects the
// old result without binding its own axis.
TEST(AxisPositionSenderMap, ADroppedRequestFreesTheMap) {
    for (const bool whileRunning : {false, true}) {
        SCOPED_TRACE(whileRunning ? "dropped while the read runs" : "dropped after the task ended");
        CTestAxisMap map;
        map.drives[{1, 0}] = 1;
        map.drives[{2, 0}] = 2;
        map.drives[{3, 0}] = 3;
        map.gateOpen = !whileRunning;
        int result = -1;
        ASSERT_EQ(map.SetAxisLogID2AddressMap(0, 1, 0, 0.0, 4, result), 0);
        map.DropAxisMapRequest(5);  // not the requester: no effect
        map.DropAxisMapRequest(4);
        map.gateOpen = true;
        // The same thread asks again for another axis: its own request runs.
        EXPECT_EQ(map.Bind(1, 2, 0, 4), CAxisPositionSenderMap::kBindDone);
        EXPECT_EQ(map.beAxisMapHardware(1), 1);
        EXPECT_EQ(map.GetStartBasisOutputPos(1), 2);
        // The dropped task itself still bound its axis.
        EXPECT_EQ(map.beAxisMapHardware(0), 1);

        // Another thread after a dropped request.
        ASSERT_EQ(map.SetAxisLogID2AddressMap(2, 3, 0, 0.0, 6, result), 0);
        map.DropAxisMapRequest(6);
        EXPECT_EQ(map.Bind(3, 9, 9, 7), CAxisPositionSenderMap::kBindUnreadable);
    }
}
