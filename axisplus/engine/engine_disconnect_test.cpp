// The client-disconnect action on the scripted controller double, with the
// output devices' register writes recorded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "axisplus/engine/engine_testhelper.h"

using zrplus::Reports;

namespace {

// The double with device register writes recorded; a write can be refused.
class DeviceRecorder : public CScriptedController {
public:
    // "can@address:bytes", the bytes in hexadecimal, low byte first.
    std::vector<std::string> writes;
    int failAfter = -1;  // the write with this index fails in transport

    int WriteDeviceReg(int nCanID, int nAddr, void* pdata, int ndatalen, int& beSuccess) override {
        beSuccess = 1;
        if (static_cast<int>(writes.size()) == failAfter) {
            failAfter = -1;
            beSuccess = 0;
            return 0;
        }
        std::string s = std::to_string(nCanID) + "@" + std::to_string(nAddr) + ":";
        const unsigned char* p = static_cast<const unsigned char*>(pdata);
        static const char* hex = "0123456789abcdef";
        for (int i = 0; i < ndatalen; ++i) {
            s += hex[p[i] >> 4];
            s += hex[p[i] & 15];
        }
        writes.push_back(s);
        return 1;
    }
};

class EngineDisconnect : public zrplus::EngineTest {
protected:
    static CMyArray<int> A(std::initializer_list<int> list) {
        CMyArray<int> a;
        for (int v : list) a.Add(v);
        return a;
    }
    // Precise outputs 2 and 3 on device 5 (bits 1 and 9), output 4 a plain one.
    void MapOutputs(Engine& e) {
        e.ChangeForTest([](auto& c, auto&) {
            c.gcIoOut.SetArraySize(5);
            c.gcIoOut[2].nCanID = 5;
            c.gcIoOut[2].nOutIndex = 1;
            c.gcIoOut[2].bPrecise = 1;
            c.gcIoOut[3].nCanID = 5;
            c.gcIoOut[3].nOutIndex = 9;
            c.gcIoOut[3].bPrecise = 1;
        });
    }
};

using Writes = std::vector<std::string>;

TEST_F(EngineDisconnect, PreviousOutputsAreWithdrawnAndTheNewOnesProgrammed) {
    Engine& e = Make();
    MapOutputs(e);
    DeviceRecorder dev;
    CAxisLinkPortScope scope(dev);
    EXPECT_EQ(e.SetConnectServerTimeOutAction(A({1}), A({0, 2}), A({2, 4}), A({1, 1})), 1);
    // Output 2: enable bit 1 in 512 (first 4 bytes, then the rest), level 1 in 520; plain output 4 writes nothing.
    EXPECT_EQ(dev.writes, (Writes{"5@512:02000000", "5@516:00000000", "5@520:02000000", "5@524:00000000"}));
    dev.writes.clear();
    EXPECT_EQ(e.SetConnectServerTimeOutAction(A({}), A({}), A({3}), A({0})), 1);
    EXPECT_EQ(dev.writes, (Writes{"5@512:00000000", "5@516:00000000",    // output 2 withdrawn
                                  "5@512:00020000", "5@516:00000000",    // output 3 enabled (bit 9)
                                  "5@520:02000000", "5@524:00000000"})); // at level 0 (bit 1 as the image holds it)
    const auto stop = e.ConfigForTest().cStopVar;
    EXPECT_EQ(stop.gnThread.GetSize(), 0);
    ASSERT_EQ(stop.gnOutput.GetSize(), 1);
    EXPECT_EQ(stop.gnOutput[0], 3);
    // The image keeps what the device holds: bit 9 enabled, bit 1 cleared.
    EXPECT_EQ(e.ConfigForTest().gcDeviceReg[5].gbImage[513], 0x02);
}

TEST_F(EngineDisconnect, FailedWritesAndUnequalListsKeepWhatTheySay) {
    Engine& e = Make();
    MapOutputs(e);
    DeviceRecorder dev;
    CAxisLinkPortScope scope(dev);
    ASSERT_EQ(e.SetConnectServerTimeOutAction(A({1}), A({}), A({2}), A({1})), 1);
    // A failure while withdrawing: the old lists stay.
    dev.failAfter = static_cast<int>(dev.writes.size());
    EXPECT_EQ(e.SetConnectServerTimeOutAction(A({7}), A({}), A({3}), A({1})), 0);
    EXPECT_EQ(e.ConfigForTest().cStopVar.gnThread[0], 1);
    // A failure while programming: the new lists are stored.
    dev.failAfter = static_cast<int>(dev.writes.size()) + 2;
    EXPECT_EQ(e.SetConnectServerTimeOutAction(A({7}), A({}), A({3}), A({1})), 0);
    EXPECT_EQ(e.ConfigForTest().cStopVar.gnThread[0], 7);
    EXPECT_EQ(e.ConfigForTest().cStopVar.gnOutput[0], 3);

    dev.writes.clear();
    EXPECT_TRUE(Reports([&] { e.SetConnectServerTimeOutAction(A({}), A({}), A({2, 3}), A({1})); }));
    EXPECT_TRUE(dev.writes.empty());
    EXPECT_EQ(e.ConfigForTest().cStopVar.gnThread[0], 7);
    // A precise output whose bit does not fit the device's 64 outputs.
    e.ChangeForTest([](auto& c, auto&) { c.gcIoOut[4].nCanID = 5, c.gcIoOut[4].nOutIndex = 64, c.gcIoOut[4].bPrecise = 1; });
    EXPECT_TRUE(Reports([&] { e.SetConnectServerTimeOutAction(A({}), A({}), A({4}), A({1})); }));
}

// The threads and axes of the action are carried out by the looping
// program: every call that stores lists has the running loop replaced
// before it returns; a refused withdrawal stores nothing and asks for none.
TEST_F(EngineDisconnect, StoredListsReachTheRunningLoopBeforeTheCallReturns) {
    Engine& e = Make();
    MapOutputs(e);
    DeviceRecorder dev;
    CAxisLinkPortScope scope(dev);
    std::vector<int> requests;  // the wait flag of each regeneration request
    e.SetLoopUpdateHookForTest([&](int bWait) { return requests.push_back(bWait), 1; });
    EXPECT_EQ(e.SetConnectServerTimeOutAction(A({1}), A({0}), A({2}), A({1})), 1);
    EXPECT_EQ(requests, (std::vector<int>{1}));
    dev.failAfter = static_cast<int>(dev.writes.size());
    EXPECT_EQ(e.SetConnectServerTimeOutAction(A({}), A({3}), A({}), A({})), 0);  // withdrawal refused
    EXPECT_EQ(requests.size(), 1u);
    dev.failAfter = static_cast<int>(dev.writes.size()) + 2;
    EXPECT_EQ(e.SetConnectServerTimeOutAction(A({}), A({3}), A({3}), A({1})), 0);  // arming refused, lists stored
    EXPECT_EQ(requests, (std::vector<int>{1, 1}));
    EXPECT_EQ(e.SetConnectServerTimeOutAction(A({}), A({}), A({}), A({})), 1);  // cleared
    EXPECT_EQ(requests, (std::vector<int>{1, 1, 1}));
}

}  // namespace

namespace {

// The body alone, on lists stored directly: ids outside the output list and
// plain outputs are skipped, withdrawing writes only the enable register.
TEST_F(EngineDisconnect, TheApplyBodyWritesOnlyPreciseOutputsAndStopsAtTheFirstRefusal) {
    Engine& e = Make();
    MapOutputs(e);
    DeviceRecorder dev;
    CAxisLinkPortScope scope(dev);
    bool ok = false;
    const int past = e.ConfigForTest().gcIoOut.GetSize();  // one past the table: no record, skipped
    auto apply = [&](int bArm) {
        e.ChangeForTest([&](auto& c, auto&) {
            c.cStopVar.gnOutput = A({2, 9, 4, -1, past, 3});
            c.cStopVar.gnOutLevel = A({1, 1, 1, 1, 1, 0});
            ok = e.SetConnectServerTimeOutAction_Apply(bArm);
        });
    };
    apply(1);
    EXPECT_TRUE(ok);
    EXPECT_EQ(dev.writes, (Writes{"5@512:02000000", "5@516:00000000", "5@520:02000000", "5@524:00000000",
                                  "5@512:02020000", "5@516:00000000", "5@520:02000000", "5@524:00000000"}));
    dev.writes.clear();
    apply(0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(dev.writes, (Writes{"5@512:00020000", "5@516:00000000", "5@512:00000000", "5@516:00000000"}));

    // The second output's enable write refused: false, the first keeps its bit.
    dev.writes.clear();
    dev.failAfter = 4;
    apply(1);
    EXPECT_FALSE(ok);
    EXPECT_EQ(dev.writes.size(), 4u);
    EXPECT_EQ(e.ConfigForTest().gcDeviceReg[5].gbImage[512], 0x02);

    // The first output's level write refused: false, nothing after it.
    dev.writes.clear();
    dev.failAfter = 2;
    apply(1);
    EXPECT_FALSE(ok);
    EXPECT_EQ(dev.writes.size(), 2u);
}

}  // namespace
