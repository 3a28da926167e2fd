// Device map and IO instructions through the harness.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "pulsehost/engine/testing/enginefixture_testhelper.h"

namespace {
// Steps one period a millisecond until the condition holds (map worker and
// register reader run on threads of their own); false after 5 s.
bool StepUntilDone(CEngineHarness& h, const std::function<bool()>& done) {
    for (int i = 0; i < 5000; ++i) {
        if (done()) return true;
        if (!h.Step()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

Bytes SetOutputBlock(int32_t id, uint8_t value) {
    INS_SET_OUTPUT_IO_Block b{};
    b.nOutIoID = id;
    b.nVal = value;
    return BlockOf(b);
}
}  // namespace

TEST_F(EngineTest, OutputMapBindsPinsUpTo47AndRefusesTheRest) {
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_SET_IOOUT_MAP, Ints({3, 0, 47, 5}));
    Add(0, OP_CHECK_BE_IOOUT_MAP, Ints({5, 1}));
    Add(0, OP_SET_OUTPUT_IO, SetOutputBlock(5, 7));
    Add(0, OP_GET_OUTPUT_IO, Ints({5, 2}));
    ASSERT_TRUE(h->Step(2));
    ASSERT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(S().ReadLocalRegVal(0, 1), 1.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 2), 1.0);

    struct Case {
        int op;
        Bytes block;
        std::string text;
    };
    const Case cases[] = {
        {OP_SET_IOOUT_MAP, Ints({3, 0, 48, 6}),
         "执行 SET_IOOUT_MAP 指令错误 , 参数 iOutIoIndex 必须满足范围 0 <= iOutIoIndex < 48 , iOutIoIndex 当前的值为 48"},
        {OP_SET_IOOUT_MAP, Ints({3, 0, 1, 8096}), "参数 nOutIoID 的值 8096 超出了允许范围, 允许范围为 [0 - 8095]"},
        {OP_SET_IOOUT_MAP, Ints({300, 0, 1, 6}), "参数 nCanID 的值 300 超出了允许范围, 允许范围为 [1 - 255]"},
        {OP_SET_IOOUT_MAP, Ints({-1, 0, 1, 6}), "参数 nCanID 的值 -1 超出了允许范围"},
        // A channel is one byte on the bus: 257 would set the pins of channel 1.
        {OP_SET_IOOUT_MAP, Ints({3, 257, 1, 6}), "参数 nChannel 的值 257 超出了允许范围, 允许范围为 [0 - 255]"},
        {OP_SET_IOOUT_MAP, Ints({3, -1, 1, 6}), "参数 nChannel 的值 -1 超出了允许范围"},
        {OP_SET_IOOUT_MAP, Ints({3, 256, 1, 6}), "参数 nChannel 的值 256 超出了允许范围, 允许范围为 [0 - 255]"},
        {OP_SET_OUTPUT_IO, SetOutputBlock(8096, 1), "执行 SET_OUTPUT_IO(8096,1) 时，指定输出的IOID超出了允许范围，允许范围为 0 - 8096"},
        {OP_SET_IOIN_MAP, Ints({0, 0, 1, 0, 6}), "参数 nCanID 的值 0 超出了允许范围"},
        {OP_GET_OUTPUT_IO, Ints({-1, 2}), "参数 nOutIoID 的值 -1 超出了允许范围"},
        {OP_SET_OUTPUT_IO_R, Ints({8096, 2}), "参数 nIoOutID 的值 8096 超出了允许范围"},
        {OP_CHECK_BE_IOOUT_MAP, Ints({8096, 2}), "参数 nIoID 的值 8096 超出了允许范围"},
        {OP_GET_INPUT_IO, Ints({8096, 2}), "执行 GET_INPUT_IO 错误，参数 nIoID 的值必须 0 <= nIoID < 8096 ， 当前值为 8096"},
        {OP_SET_IN_IO_FILTER_PERIOD, Ints({1, -1}), "参数 nPeriod 的值 -1 超出了允许范围"},
        {OP_SET_OUTPUT_IO, SetOutputBlock(5, 1), "执行 SET_OUTPUT_IO(5,1) 时，指定输出的IOID还没有被映射"},
        {OP_GET_OUTPUT_IO, Ints({5, 2}), "执行 GET_OUTPUT_IO(5,2) 的时候"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Start(CEngineHarness::Options());
        Add(0, OP_USE_LOCAL_REG);
        Add(0, c.op, c.block);
        ASSERT_TRUE(h->Step());
        EXPECT_NE(ErrorText().find(c.text), std::string::npos) << ErrorText();
        EXPECT_EQ(S().ReadLocalRegVal(0, 2), 0.0);
    }
}

TEST_F(EngineTest, RegisterSetOutputLeavesAnUnboundOutputAloneAndInputChecksWriteZero) {
    S().WriteLocalRegVal(0, 1, 1.0);
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_SET_OUTPUT_IO_R, Ints({5, 1}));
    Add(0, OP_CHECK_BE_IOIN_MAP, Ints({8096, 2}));
    Add(0, OP_SET_REG_VAL, IntPadDouble(3, 1.0));
    ASSERT_TRUE(h->Step());
    EXPECT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(S().ReadLocalRegVal(0, 2), 0.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 3), 1.0);
}

TEST_F(EngineTest, InputMapBindsReadsAndReportsItsCodedErrors) {
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_SET_IOIN_MAP, Ints({2, 0, 4, 0, 10}));
    Add(0, OP_SET_IN_IO_FILTER_PERIOD, Ints({10, 0}));
    Add(0, OP_CHECK_BE_IOIN_MAP, Ints({10, 1}));
    Add(0, OP_GET_INPUT_IO, Ints({10, 2}));
    ASSERT_TRUE(h->Step());
    ASSERT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(S().ReadLocalRegVal(0, 1), 1.0);

    struct Case {
        Bytes second;
        std::string text;
    };
    for (const Case& c : {Case{Ints({2, 0, 5, 0, 10}), "执行 SET_IOIN_MAP(2,0,5,0,10) 时，指定映射的逻辑IOID已经被影射过了"},
                          Case{Ints({2, 0, 4, 0, 11}), "执行 SET_IOIN_MAP(2,0,4,0,11) 时，指定的nCanID，nChannel目标设备的是定的"},
                          Case{Ints({2, 0, 6, 0, 8096}), "执行 SET_IOIN_MAP(2,0,6,0,8096) 时，用户指定的输入IO逻辑ID nIoID 超过了指定范围"}}) {
        Start(CEngineHarness::Options());
        Add(0, OP_SET_IOIN_MAP, Ints({2, 0, 4, 0, 10}));
        Add(0, OP_SET_IOIN_MAP, c.second);
        ASSERT_TRUE(h->Step());
        EXPECT_NE(ErrorText().find(c.text), std::string::npos) << ErrorText();
    }
}

TEST_F(EngineTest, VirtualAxisMapBindsTheAxisToARegister) {
    Add(0, OP_SET_VIRTUAL_AXIS_MAP, Ints({1002, -1, 2}));
    ASSERT_TRUE(h->Step());
    EXPECT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(S().beAxisMap(2), 1);
}

TEST_F(EngineTest, AxisMapChecksItsArgumentsThenWaitsForTheMapWorker) {
    S().SetDeviceExists(255, 1);
    S().SetDeviceRegister(255, 0, 0);
    Add(0, OP_SET_AXIS_MAP, Ints({255, 1, 0}));  // {nCanID, nAxisID, nChannel}
    EXPECT_TRUE(StepUntilDone(*h, [&] { return S().beAxisMap(1) == 1 || S().HasError(); }));
    ASSERT_FALSE(S().HasError()) << ErrorText();

    struct Case {
        std::initializer_list<int32_t> block;
        std::string text;
    };
    for (const Case& c : {Case{{0, 1, 0}, "SET_AXIS_MAP(0,0,1) 错误，nCanID 的只必须 1 <= nCanID < 256"},
                          Case{{256, 1, 0}, "SET_AXIS_MAP(256,0,1) 错误，nCanID 的只必须 1 <= nCanID < 256"},
                          Case{{5, 8, 0}, "第4个参数超出控制卡物理轴的允许范围（0-7）"},
                          // 16777217 × 256 wraps to channel 1's registers, and its
                          // low byte drove channel 1 under a claim of its own.
                          Case{{5, 1, 16777217}, "参数 nChannel 的值 16777217 超出了允许范围, 允许范围为 [0 - 255]"},
                          Case{{5, 1, -1}, "参数 nChannel 的值 -1 超出了允许范围"},
                          Case{{5, 3, 0}, "不能读取指定ID为 5 的轴设备的寄存器"},
                          Case{{5, 2, 0}, "SET_AXIS_MAP(5,0,2) 错误，nAxisID 对应的轴已经被映射过为虚拟轴"}}) {
        SCOPED_TRACE(c.text);
        Start(CEngineHarness::Options());
        MapVirtualAxis(2);
        S().SetDeviceExists(5, 0);
        Add(0, OP_SET_AXIS_MAP, Ints(c.block));
        ASSERT_TRUE(h->Step());
        EXPECT_NE(ErrorText().find(c.text), std::string::npos) << ErrorText();
    }
}

// A program cleared while its SET_AXIS_MAP waits for the map worker leaves
// no request behind: another thread's SET_AXIS_MAP, and the cleared thread's
// next one, bind their own axes instead of waiting for good or finishing on
// the old result. The clear comes after the worker ended and before the
// requester collected, the window in which nothing else would free the map.
TEST_F(EngineTest, ClearingAThreadReleasesItsAxisMapRequest) {
    S().SetDeviceExists(255, 1);
    S().SetDeviceRegister(255, 0, 0);
    auto waitWorkerIdle = [&] {
        for (int i = 0; i < 5000 && S().BeAxisMapWorkerBusy(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return S().BeAxisMapWorkerBusy() == 0;
    };
    Add(1, OP_SET_AXIS_MAP, Ints({255, 1, 0}));  // {nCanID, nAxisID, nChannel}
    ASSERT_TRUE(h->Step());                       // queued
    ASSERT_TRUE(waitWorkerIdle());
    S().ClearInsBuffer(1, u"ClearInsBuffer");
    Add(2, OP_SET_AXIS_MAP, Ints({255, 2, 1}));
    EXPECT_TRUE(StepUntilDone(*h, [&] { return S().BeInsFinish(2) == 1 || S().HasError(); }));
    EXPECT_EQ(S().beAxisMapHardware(2), 1);

    Add(1, OP_SET_AXIS_MAP, Ints({255, 3, 2}));
    ASSERT_TRUE(h->Step());
    ASSERT_TRUE(waitWorkerIdle());
    S().ClearInsBuffer(1, u"ClearInsBuffer");
    Add(1, OP_SET_AXIS_MAP, Ints({255, 4, 3}));
    EXPECT_TRUE(StepUntilDone(*h, [&] { return S().BeInsFinish(1) == 1 || S().HasError(); }));
    EXPECT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(S().beAxisMapHardware(4), 1);
}

// The map worker's refusals (axis taken, channel taken) are reported by the
// requesting SET_AXIS_MAP on its own fiber: the error names that record and
// thread, although another thread's record runs in the same periods.
TEST_F(EngineTest, AxisMapRefusalsAreReportedWithTheRequestingRecord) {
    struct Case {
        std::initializer_list<int32_t> block;  // {nCanID, nAxisID, nChannel}
        int nCode;
        std::string text;
    };
    for (const Case& c : {Case{{255, 1, 0}, 1, "SET_AXIS_MAP(255,0,1): 第4个参数指定的轴已经被绑定"},
                          Case{{255, 2, 0}, 2,
                               "执行 SET_AXIS_MAP(255,0,2) 的时候，对应的 nCanID，nChannel 已经被之前的 SET_AXIS_MAP "
                               "函数占用"}}) {
        SCOPED_TRACE(c.text);
        Start(CEngineHarness::Options());
        S().SetDeviceExists(255, 1);
        S().SetDeviceRegister(255, 0, 0);
        Add(0, OP_SET_AXIS_MAP, Ints({255, 1, 0}));
        ASSERT_TRUE(StepUntilDone(*h, [&] { return S().beAxisMapHardware(1) == 1 || S().HasError(); }));
        ASSERT_FALSE(S().HasError()) << ErrorText();
        Add(1, OP_TILLTIME, Ints({100000}));
        CMotionCodeStruct* request = Add(2, OP_SET_AXIS_MAP, Ints(c.block));
        const Bytes flat = FlatOf(request);
        ASSERT_TRUE(StepUntilDone(*h, [&] { return S().HasError() != 0; }));
        ASSERT_EQ(S().GetErrorReports(), 1);
        const CEngineErrorRecord e = S().GetError();
        EXPECT_NE(Utf8(e.text).find(c.text), std::string::npos) << Utf8(e.text);
        EXPECT_EQ(e.nCode, c.nCode);
        EXPECT_EQ(e.nThread, 2);
        EXPECT_EQ(e.flatRecord, std::vector<unsigned char>(flat.begin(), flat.end()));
        EXPECT_EQ(S().beAxisMapHardware(2), 0);
        EXPECT_EQ(S().GetStartBasisOutputPos(1), 0);
    }
}

TEST_F(EngineTest, DeviceRegisterReadWritesAnUnsignedValueOrTimesOut) {
    S().SetDeviceExists(9, 1);
    S().SetDeviceRegister(9, 0x40, -1);
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_TILL_READ_DEVICE_REG, Ints({9, 0x40, 4, 1}));
    EXPECT_TRUE(StepUntilDone(*h, [&] { return S().ReadLocalRegVal(0, 1) != 0.0 || S().HasError(); }));
    ASSERT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(S().ReadLocalRegVal(0, 1), 4294967295.0);

    Start(CEngineHarness::Options());
    S().SetDeviceExists(10, 0);
    Add(0, OP_TILL_READ_DEVICE_REG, Ints({10, 0x40, 2, 1}));
    ASSERT_TRUE(h->Step(1500));  // the read starts, then 3,000 ms at 2 ms
    EXPECT_FALSE(S().HasError()) << ErrorText();
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(ErrorText(), "线程 0 执行 TILL_READ_DEVICE_REG 指令的时候, CAN ID 为 10 的设备在 3000 毫秒内没有应答");

    // Lengths, CAN ids and addresses outside their ranges; the addresses are
    // those whose low 16 bits name a register the device has.
    for (auto block : {Ints({9, 0, 5, 1}), Ints({256, 0, 2, 1}), Ints({9, 0x10040, 4, 1}), Ints({9, 0x10000, 4, 1}),
                       Ints({9, -65536 + 0x40, 4, 1})}) {
        Start(CEngineHarness::Options());
        S().SetDeviceExists(9, 1);
        S().SetDeviceRegister(9, 0x40, 7);
        S().SetDeviceRegister(9, 0x10040, 7);
        S().SetDeviceRegister(9, 0x10000, 7);
        S().SetDeviceRegister(9, -65536 + 0x40, 7);
        Add(0, OP_TILL_READ_DEVICE_REG, block);
        ASSERT_TRUE(h->Step());
        EXPECT_TRUE(S().HasError());
    }
    EXPECT_EQ(ErrorText(), "线程 0 执行 TILL_READ_DEVICE_REG 指令的时候, 参数 nAddr 的值 -65472 超出了允许范围, 允许范围为 [0 - 65535]");
}

// A program cleared while its TILL_READ_DEVICE_REG waits leaves no read
// behind: the thread's next TILL_READ_DEVICE_REG reads its own device, both
// when the old read was already answered (its value is dropped) and when the
// old device stays silent (the reader stops retrying it).
TEST_F(EngineTest, ClearingAThreadDropsItsPendingDeviceRegisterRead) {
    for (const bool oldAnswers : {true, false}) {
        SCOPED_TRACE(oldAnswers ? "the old device answered" : "the old device is silent");
        Start(CEngineHarness::Options());
        S().SetDeviceExists(5, 1);
        if (oldAnswers) S().SetDeviceRegister(5, 0x10, 11);
        S().SetDeviceExists(8, 1);
        S().SetDeviceRegister(8, 0x20, 42);
        Add(1, OP_USE_LOCAL_REG);
        Add(1, OP_TILL_READ_DEVICE_REG, Ints({5, 0x10, 4, 1}));
        ASSERT_TRUE(h->Step());  // the read of device 5 starts
        if (oldAnswers) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        S().ClearInsBuffer(1, u"ClearInsBuffer");
        Add(1, OP_USE_LOCAL_REG);
        Add(1, OP_TILL_READ_DEVICE_REG, Ints({8, 0x20, 4, 2}));
        EXPECT_TRUE(StepUntilDone(*h, [&] { return S().BeInsFinish(1) == 1 || S().HasError(); }));
        EXPECT_FALSE(S().HasError()) << ErrorText();
        EXPECT_EQ(S().ReadLocalRegVal(1, 2), 42.0);
    }
}
