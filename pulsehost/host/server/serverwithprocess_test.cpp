#include "pulsehost/host/server/serverwithprocess.h"

#include <gtest/gtest.h>

#include <cstring>

#include "basekit/hooks/vcdumpmessage.h"
#include "pulsehost/host/server/servertest_testhelper.h"

TEST(ServerDeviceStep, OutputBitsOfOneChannelLeaveAsOneWordPerCycle) {
    CServerTestBed bed;
    CTestServer& s = bed.Server();
    ASSERT_EQ(s.SetOutIoID2Address(5, 1, 2, 10), 0);
    ASSERT_EQ(s.SetOutIoID2Address(5, 1, 7, 11), 0);
    ASSERT_EQ(s.StepAndSend(0), 0);  // the new bindings: one word 0
    ASSERT_EQ(s.packs.size(), 1u);
    EXPECT_EQ(s.packs[0].data, std::vector<unsigned char>(6, 0));
    s.packs.clear();
    s.OnOutIOStatus(10, 1);
    s.OnOutIOStatus(11, 1);
    ASSERT_EQ(s.StepAndSend(1), 0);
    ASSERT_EQ(s.packs.size(), 1u);
    EXPECT_EQ(s.packs[0].nCanID, 5);
    EXPECT_EQ(s.packs[0].nChannel, 1);
    EXPECT_EQ(s.packs[0].data, (std::vector<unsigned char>{0x84, 0, 0, 0, 0, 0}));
    EXPECT_EQ(s.BeSentTo(5), 1);
    // Writing the same value again changes no word: an empty group, flags cleared.
    s.packs.clear();
    s.OnOutIOStatus(10, 1);
    ASSERT_EQ(s.StepAndSend(2), 0);
    EXPECT_TRUE(s.packs.empty());
    EXPECT_EQ(s.BeSentTo(5), 0);
    EXPECT_EQ(s.GetCycleCount(), 3);
}

TEST(ServerDeviceStep, GroupsAreSentByTick) {
    CServerTestBed bed;
    CTestServer& s = bed.Server();
    EXPECT_EQ(s.SendCanDataOfTargetCanGroupStep(0), 1);  // empty FIFO
    s.C_OnSendAndRecvDataFromDeviceNet(5, 5, [](int) {});
    EXPECT_EQ(s.SendCanDataOfTargetCanGroupStep(4), 2);  // the front group is later
    EXPECT_EQ(s.GetGroupCount(), 1);
    EXPECT_EQ(s.SendCanDataOfTargetCanGroupStep(5), 0);
    EXPECT_EQ(s.GetGroupCount(), 0);
    // Fifty waiting groups stop new cycles.
    for (int t = 0; t < 60; ++t) s.C_OnSendAndRecvDataFromDeviceNet(10 + t, 10 + t, [](int) {});
    EXPECT_EQ(s.GetGroupCount(), CVovoziVuzodoverServer_WithProcess::kMaxGroupsAhead);
    unsigned char seven[7] = {};
    EXPECT_THROW(s.OnSendGeneralData(1, 0, seven, 7), CMy_Assert_Exception);
}

TEST(ServerDeviceStep, LaggingEightyCyclesForASecondResynchronises) {
    CServerTestBed bed;
    CTestServer& s = bed.Server();
    double now = 0;
    s.SetStepClock([&] { return now; });
    s.C_OnSendAndRecvDataFromDeviceNet(0, 0, [](int) {});
    now = 1100;
    const __int64 cycles = s.GetCycleCount();
    s.C_OnSendAndRecvDataFromDeviceNet(100, 20, [](int) {});
    EXPECT_EQ(s.BeResynchronise(), 1);
    EXPECT_EQ(s.GetCycleCount(), cycles);  // no cycle ran
}

TEST(ServerDeviceStep, PositionsAndReceivedData) {
    CServerTestBed bed;
    CTestServer& s = bed.Server();
    // Drive position registers: low 0xD8, high 0xDC of channel 1; bit 15 of the high half is the sign.
    s.registers[(3ll << 32) | (256 + 0xD8)] = 0x00000010;
    s.registers[(3ll << 32) | (256 + 0xDC)] = 0x7fff8000;
    __int64 pos = 0;
    ASSERT_EQ(s.ReadDevicePosition(3, 1, pos), 1);
    EXPECT_EQ(pos, static_cast<__int64>(0xffff800000000010ull));
    EXPECT_EQ(s.ReadDevicePosition(4, 1, pos), 0);

    ASSERT_EQ(s.SendPositionToDevice(2, 3, 1, 0x0000123456789aLL, 7.5), 1);
    ASSERT_EQ(s.StepAndSend(0), 0);
    ASSERT_EQ(s.packs.size(), 1u);
    EXPECT_EQ(s.packs[0].data, (std::vector<unsigned char>{0x9a, 0x78, 0x56, 0x34, 0x12, 0}));
    EXPECT_EQ(s.GetAxisOutputPos(2), 7.5);

    ASSERT_EQ(s.SetInIoID2Address(9, 0, 1, 0, 3), 0);
    s.C_OnRecvChannelData(9, 0, 0x2, 1, 0);
    BYTE v = 0;
    ASSERT_EQ(s.GetCurInputIOData(3, v, nullptr, 0), 0);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(s.SetInputDataMap(9, 0, 2, 1, 1, u"SET_INPUT_DATA_MAP"), 1);
    ASSERT_EQ(s.BeginReciveData(1, 2), 0);
    s.C_OnRecvChannelData(9, 2, 200, 1, 0);
    RecvChannelDataPackStruct rec{};
    ASSERT_EQ(s.GetChannelData(1, rec), 1);
    EXPECT_EQ(rec.fValue, 200);

    // A full card: one controller error, the rest of the group still goes out.
    s.bCardFull = 1;
    s.SendPositionToDevice(2, 3, 1, 1, 1.0);
    s.StepAndSend(1);
    EXPECT_EQ(s.BeControlerError(), 1);
}

// The watchdog counts its steps since the last device step; the 5001st names
// the stage the main loop stopped at.
TEST(ServerDeviceStep, WatchdogReportsAStoppedMainLoop) {
    CServerTestBed bed;
    CTestServer& s = bed.Server();
    for (int i = 0; i < 100; ++i) s.C_MainCalculationTaskStep();
    s.C_OnSendAndRecvDataFromDeviceNet(5, 5, [](int) {});
    EXPECT_EQ(s.GetProgressMarker(), 29);
    for (int i = 1; i <= CVovoziVuzodoverServer_WithProcess::kWatchdogSteps; ++i)
        ASSERT_EQ(s.C_MainCalculationTaskStep(), i);
    EXPECT_THROW(s.C_MainCalculationTaskStep(), CMy_Assert_Exception);
    EXPECT_NE(CVCDumpMessage::m_cErrorMsg.ToUtf8().find(
                  "超时 m_cServerMainTaskCallCount > 5000 : 5001 , m_nCurm_hSymSendDataGroupFifoPos = 29 , VERSION:2022010501"),
              std::string::npos);
    EXPECT_EQ(s.SendCanDataOfTargetCanGroupStep(5), 0);
    EXPECT_EQ(s.GetProgressMarker(), 16);
}
