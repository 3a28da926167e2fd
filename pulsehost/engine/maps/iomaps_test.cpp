#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <map>
#include <thread>
#include <tuple>
#include <vector>

#include "basekit/hooks/vcdumpmessage.h"
#include "pulsehost/engine/maps/fakemapprocess_testhelper.h"
#include "pulsehost/engine/maps/ioreceivermap.h"
#include "pulsehost/engine/maps/iosendermap.h"

namespace {

class CTestInMap : public CInIOReceiverMap {
public:
    CTestInMap() { SetMotionCodeProcess(&process); }
    int RegisterInputIoChannel(int nCanID, int nChannel, int, int, int) override {
        registered.emplace_back(nCanID, nChannel);
        return 1;
    }
    BYTE Read(int id) {
        BYTE v = 0xee;
        EXPECT_EQ(GetCurInputIOData(id, v, nullptr, 1), 0);
        return v;
    }
    CFakeMapProcess process;
    std::vector<std::pair<int, int>> registered;
};

class CTestOutMap : public COutIOSenderMap {
public:
    CTestOutMap() { SetMotionCodeProcess(&process); }
    int SetDeviceOutputPin(int nCanID, int nChannel, int nPin, BYTE nValue) override {
        pins.emplace_back(nCanID, nChannel, nPin, nValue);
        return 1;
    }
    CFakeMapProcess process;
    std::vector<std::tuple<int, int, int, int>> pins;
};

}  // namespace

TEST(InIOReceiverMap, BoundIdListIsTheIdsTheCheckAnswersForInOrder) {
    CTestInMap map;
    for (int io : {4000, 8095, 7, 0, 8})
        ASSERT_EQ(map.SetInIoID2Address(10, 0, static_cast<int>(map.registered.size()), 0, io), 0);
    ASSERT_EQ(map.SetInIoID2Address(10, 0, 9, 0, 8096), 3);  // refused, never listed
    for (int last : {8095, 4000, 7, 0}) {
        CMyArray<int> ids;
        map.GetBoundInputIDs(last, ids);
        std::vector<int> expected;
        for (int io = 0; io <= last; ++io)
            if (map.CheckInputIOMap(io)) expected.push_back(io);
        EXPECT_EQ(std::vector<int>(ids.GetData(), ids.GetData() + ids.GetSize()), expected) << last;
    }
    CMyArray<int> all;
    map.GetBoundInputIDs(8095, all);
    EXPECT_EQ(all.GetSize(), 5);
}

TEST(InIOReceiverMap, BindingResultsAndPinLevels) {
    CTestInMap map;
    EXPECT_EQ(map.SetInIoID2Address(10, 0, 3, 0, 1), 0);
    EXPECT_EQ(map.SetInIoID2Address(10, 0, 4, 1, 2), 0);   // negated
    EXPECT_EQ(map.SetInIoID2Address(10, 0, 50, 0, 3), 0);  // pin above 47 reads 0
    EXPECT_EQ(map.SetInIoID2Address(10, 0, 51, 1, 4), 0);  // ... or 1 negated
    EXPECT_EQ(map.SetInIoID2Address(10, 0, 3, 0, 9), 2);   // pin taken
    EXPECT_EQ(map.SetInIoID2Address(11, 0, 0, 0, 1), 1);   // id taken
    EXPECT_EQ(map.SetInIoID2Address(11, 0, 0, 0, 8096), 3);
    EXPECT_EQ(map.SetInIoID2Address(11, 0, 0, 0, -1), 3);
    EXPECT_EQ(map.CheckInputIOMap(9), 0);
    EXPECT_EQ(map.CheckInputIOMap(-1), 0);
    EXPECT_EQ(map.CheckInputIOMap(1), 1);
    EXPECT_EQ(map.registered.size(), 4u);
    EXPECT_EQ(map.process.CheckIDs(), (std::vector<int>{10, 10, 10, 10}));

    // Bits 48..63 never come from a device (a packet has at most 6 bytes).
    map.C_OnRecvInIoData(10, 0, (1ull << 3) | (1ull << 4), 0);
    EXPECT_EQ(map.Read(1), 1);
    EXPECT_EQ(map.Read(2), 0);
    EXPECT_EQ(map.Read(3), 0);
    EXPECT_EQ(map.Read(4), 1);
    map.C_OnRecvInIoData(10, 0, 0, 0);
    EXPECT_EQ(map.Read(1), 0);
    EXPECT_EQ(map.Read(2), 1);
    // Another channel's word changes nothing here.
    map.C_OnRecvInIoData(10, 1, ~0ull, 0);
    EXPECT_EQ(map.Read(1), 0);
}

TEST(InIOReceiverMap, ReadErrorsAreReportedOnlyWithAName) {
    CTestInMap map;
    BYTE v = 0;
    EXPECT_EQ(map.GetCurInputIOData(8096, v, nullptr, 0), 1);
    EXPECT_EQ(map.GetCurInputIOData(5, v, nullptr, 0), 2);
    EXPECT_EQ(map.GetCurInputIOData(5, v, u"GetCurIoStatusRange", 1), 2);  // quiet
    EXPECT_TRUE(map.process.Reports().empty());
    EXPECT_EQ(map.GetCurInputIOData(-1, v, u"GET_INPUT_IO", 0), 1);
    EXPECT_EQ(map.GetCurInputIOData(5, v, u"GetCurIoInput", 0), 2);
    EXPECT_EQ(map.SetInIoFilterPeriod(5, 3, u"SET_IN_IO_FILTER_PERIOD"), 1);
    const auto r = map.process.Reports();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].text, u"执行 GET_INPUT_IO 的时候发生错误,指令访问了的输入 IO 的ID 超过了允许范围, 输入IO 的ID的允许范围在 [0,8095] 之间");
    EXPECT_EQ(r[1].text, u"执行 GetCurIoInput 的时候发生错误,指令访问了还没有映射的输入IO , IO的ID为 :5 , 请在访问前确保执行 "
                         u"SET_IOIN_MAP 保证输入输入IO已经被映射");
    EXPECT_EQ(r[2].text, u"执行 SET_IN_IO_FILTER_PERIOD 的时候发生错误,指令访问了还没有映射的输入IO , IO的ID为 :5 , "
                         u"请在访问前确保执行 SET_IOIN_MAP 保证输入输入IO已经被映射");
}

TEST(InIOReceiverMap, FilterWindowDelaysAnEdgeByWindowPlusOneSteps) {
    CTestInMap map;
    ASSERT_EQ(map.SetInIoID2Address(10, 0, 3, 0, 7), 0);
    ASSERT_EQ(map.SetInIoFilterPeriod(7, 3, u"SET_IN_IO_FILTER_PERIOD"), 0);
    map.C_OnRecvInIoData(10, 0, 1ull << 3, 0);
    EXPECT_EQ(map.Read(7), 0);  // only the filter tick changes a filtered input
    for (int step = 1; step <= 3; ++step) {
        map.GetInputFilter().C_PeriodTickCount();
        EXPECT_EQ(map.Read(7), 0) << "step " << step;
    }
    map.GetInputFilter().C_PeriodTickCount();
    EXPECT_EQ(map.Read(7), 1);
    map.C_OnRecvInIoData(10, 0, 0, 0);
    for (int step = 1; step <= 3; ++step) map.GetInputFilter().C_PeriodTickCount();
    EXPECT_EQ(map.Read(7), 1);
    map.GetInputFilter().C_PeriodTickCount();
    EXPECT_EQ(map.Read(7), 0);
    // Window 0 stops filtering: the next word shows at once.
    ASSERT_EQ(map.SetInIoFilterPeriod(7, 0, nullptr), 0);
    map.C_OnRecvInIoData(10, 0, 1ull << 3, 0);
    EXPECT_EQ(map.Read(7), 1);
    EXPECT_THROW(map.GetInputFilter().SetFilterWindowSize(7, -1), CMy_Assert_Exception);
}

TEST(InIOReceiverMap, AFilterWindowOfIntMaxHoldsASteadyInputWithoutItsCounterWrapping) {
    CTestInMap map;
    ASSERT_EQ(map.SetInIoID2Address(10, 0, 3, 0, 7), 0);
    ASSERT_EQ(map.SetInIoFilterPeriod(7, INT_MAX, u"SET_IN_IO_FILTER_PERIOD"), 0);
    map.C_OnRecvInIoData(10, 0, 1ull << 3, 0);
    // A steady high input for INT_MAX - 1 steps: the counter stands one below its window.
    map.GetInputFilter().m_cCounter[7] = INT_MAX - 1;
    for (int step = 1; step <= 3; ++step) {
        map.GetInputFilter().C_PeriodTickCount();
        EXPECT_EQ(map.GetInputFilter().m_cCounter[7], INT_MAX) << "step " << step;
    }
    EXPECT_EQ(map.Read(7), 1);
}

TEST(OutIOSenderMap, BindWriteAndRead) {
    CTestOutMap map;
    EXPECT_EQ(map.SetOutIoID2Address(20, 0, 5, 5), 0);
    EXPECT_EQ(map.OnOutIOStatus(5, 2), 0);  // any nonzero value stores and sends 1
    BYTE v = 0;
    EXPECT_EQ(map.GetCurOutputIOData(5, v), 1);
    EXPECT_EQ(v, 1);
    // A new binding drives only its own output low.
    EXPECT_EQ(map.SetOutIoID2Address(21, 0, 7, 7), 0);
    EXPECT_EQ(map.GetCurOutputIOData(5, v), 1);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(map.pins, (std::vector<std::tuple<int, int, int, int>>{{20, 0, 5, 0}, {20, 0, 5, 1}, {21, 0, 7, 0}}));
    EXPECT_EQ(map.OnOutIOStatus(8096, 1), 1);
    EXPECT_EQ(map.OnOutIOStatus(6, 1), 2);
    EXPECT_EQ(map.GetCurOutputIOData(6, v), 0);
    EXPECT_EQ(map.CheckOutputIOMap(7), 1);
    EXPECT_THROW(map.CheckOutputIOMap(-1), CMy_Assert_Exception);
    EXPECT_THROW(map.GetCurOutputIOData(8096, v), CMy_Assert_Exception);
    // An id already bound on a new channel still claims that channel first.
    EXPECT_EQ(map.SetOutIoID2Address(22, 1, 0, 5), 1);
    EXPECT_EQ(map.process.Claims(), (std::vector<std::pair<int, int>>{{20, 0}, {21, 0}, {22, 1}}));
    EXPECT_EQ(map.process.CheckIDs(), (std::vector<int>{20, 21}));
    EXPECT_THROW(map.SetOutIoID2Address(20, 0, 48, 9), CMy_Assert_Exception);
}

// Outputs are bound by the controller thread while a client's requests read
// the map on their own thread: a reader that finds an output bound finds it
// driven low, never a half-written record (the thread-sanitizer build also
// sees the binding ordered before the reads).
TEST(OutIOSenderMap, BindingsAreSeenWholeByAnotherThread) {
    CTestOutMap map;
    constexpr int kIds = 2000;
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        while (!done.load()) {
            for (int id = 0; id < kIds; id += 7) {
                BYTE v = 0xee;
                const int mapped = map.CheckOutputIOMap(id);
                if (map.GetCurOutputIOData(id, v)) {
                    if (v != 0) wrong.fetch_add(1);
                } else if (mapped) {
                    wrong.fetch_add(1);  // bound, then unbound: never
                }
            }
        }
    });
    for (int id = 0; id < kIds; ++id) ASSERT_EQ(map.SetOutIoID2Address(20 + id % 3, id % 2, id % 48, id), 0);
    done.store(true);
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
    for (int id = 0; id < kIds; id += 7) EXPECT_EQ(map.CheckOutputIOMap(id), 1);
}

TEST(IOMaps, TheLastIdWorksAndLevelsOfUnboundInputsAreNotKept) {
    // The highest id is bound, written and read like any other.
    CTestOutMap out;
    EXPECT_EQ(out.SetOutIoID2Address(20, 0, 1, 8095), 0);
    EXPECT_EQ(out.OnOutIOStatus(8095, 1), 0);
    BYTE v = 0;
    EXPECT_EQ(out.GetCurOutputIOData(8095, v), 1);
    EXPECT_EQ(v, 1);
    // A level pushed for an input nobody has bound yet is dropped: the
    // binding made afterwards starts from 0, not from that level.
    CTestInMap in;
    in.OnInputIOReceived(7, 1);
    EXPECT_EQ(in.SetInIoID2Address(10, 0, 2, 0, 7), 0);
    EXPECT_EQ(in.Read(7), 0);
    in.OnInputIOReceived(7, 1);
    EXPECT_EQ(in.Read(7), 1);
}

TEST(IOMaps, AFilterWindowSetBackToZeroLeavesTheFilterTick) {
    CTestInMap map;
    ASSERT_EQ(map.SetInIoID2Address(10, 0, 3, 0, 7), 0);
    ASSERT_EQ(map.SetInIoFilterPeriod(7, 3, nullptr), 0);
    ASSERT_EQ(map.SetInIoFilterPeriod(7, 0, nullptr), 0);
    EXPECT_NO_THROW(map.GetInputFilter().C_PeriodTickCount());
    map.C_OnRecvInIoData(10, 0, 1ull << 3, 0);
    EXPECT_NO_THROW(map.GetInputFilter().C_PeriodTickCount());
    EXPECT_EQ(map.Read(7), 1);
}
