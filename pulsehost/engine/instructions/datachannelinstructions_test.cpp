// Data channel instructions through the harness.
#include <gtest/gtest.h>

#include <string>

#include "pulsehost/engine/testing/enginefixture_testhelper.h"

namespace {
Bytes OutputDataBlock(int32_t id, double v) {
    // Value initialisation zeroes the block before the two fields are set, so no stray stack bytes
    // go into the record.
    INS_OUTPUT_DATA_Block b{};
    b.nOutputDataID = id;
    b.fVal = v;
    return BlockOf(b);
}
// One received byte (type 1, unsigned 8-bit) on channel 0 of device nCanID.
void Receive(CFakeEngineServer& s, int nCanID, unsigned char value) {
    // The call below passes a length of 1, so just the first byte is payload; the initialiser sets
    // the other seven to zero.
    unsigned char data[8] = {value};
    s.SaveDataToFifo(nCanID, 0, 0, data, 1);
}
}  // namespace

TEST_F(EngineTest, InputChannelsTakeRecordsWithTheirOrders) {
    S().WriteLocalRegVal(0, 1, 42.0);
    Add(0, OP_USE_LOCAL_REG);
    // The four numbers are device, channel, data type and input channel ID, so device 7 feeds
    // input 3 and, in the next record, device 8 feeds input 4.
    Add(0, OP_SET_INPUT_DATA_MAP, Ints({7, 0, 1, 3}));
    Add(0, OP_SET_INPUT_DATA_MAP, Ints({8, 0, 1, 4}));
    // The FIFO sizes must come after the mappings: resetting the FIFO of an unmapped input is
    // refused, as the refusal table below shows.
    Add(0, OP_RESET_INPUT_DATA_FIFO, Ints({3, 4}));
    Add(0, OP_RESET_INPUT_DATA_FIFO, Ints({4, 4}));
    Add(0, OP_GET_DATA_INPUT, Ints({3, 1, 2}));  // empty: flag 0, target kept
    for (int r : {30, 32, 33}) S().WriteLocalRegVal(0, r, 42.0);
    // The flag register starts at 5.0, so the 0.0 read later proves that the flag was written and
    // is not just an untouched register.
    S().WriteLocalRegVal(0, 31, 5.0);
    Add(0, OP_GET_DATA_INPUT_EX, Ints({3, 30, 31, 32, 33}));  // empty: flag 0, the other three kept
    ASSERT_TRUE(h->Step());
    ASSERT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(S().ReadLocalRegVal(0, 1), 42.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 2), 0.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 31), 0.0);
    for (int r : {30, 32, 33}) EXPECT_EQ(S().ReadLocalRegVal(0, r), 42.0) << r;

    Add(0, OP_TILL_DATA_INPUT, Ints({3, 5}));
    // This write is a marker behind the wait: register 6 stays 0 for as long as TILL_DATA_INPUT
    // holds the thread.
    Add(0, OP_SET_REG_VAL, IntPadDouble(6, 1.0));
    ASSERT_TRUE(h->Step(3));
    EXPECT_EQ(S().ReadLocalRegVal(0, 6), 0.0);  // still waiting
    // The wait on input 3 takes 11, which leaves 12 in input 3 and 13 in input 4 for the reads
    // below.
    Receive(S(), 7, 11);
    Receive(S(), 7, 12);
    Receive(S(), 8, 13);
    ASSERT_TRUE(h->Step());
    EXPECT_EQ(S().ReadLocalRegVal(0, 5), 11.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 6), 1.0);

    // The targets are value, flag, order over both inputs and order within one input, counted from
    // 0. The byte 12 arrived second on both counts and gives 1 and 1; 13 arrived third overall but
    // first on its input and gives 2 and 0.
    Add(0, OP_GET_DATA_INPUT_EX, Ints({3, 10, 11, 12, 13}));
    Add(0, OP_GET_DATA_INPUT_EX, Ints({4, 20, 21, 22, 23}));
    ASSERT_TRUE(h->Step(2));
    ASSERT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(S().ReadLocalRegVal(0, 10), 12.0);  // exactly one record was taken by the wait
    EXPECT_EQ(S().ReadLocalRegVal(0, 11), 1.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 12), 1.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 13), 1.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 20), 13.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 22), 2.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 23), 0.0);
}

TEST_F(EngineTest, TheLargestInputFifoIsTaken) {
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_SET_INPUT_DATA_MAP, Ints({7, 0, 1, 3}));
    // This is the upper limit itself; one more, 1048577, is refused in the table below.
    Add(0, OP_RESET_INPUT_DATA_FIFO, Ints({3, 1048576}));
    Add(0, OP_TILL_DATA_INPUT, Ints({3, 5}));
    // This step reaches the wait with an empty FIFO, so the byte received next must be what ends
    // it.
    ASSERT_TRUE(h->Step());
    Receive(S(), 7, 21);
    ASSERT_TRUE(h->Step());
    ASSERT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(S().ReadLocalRegVal(0, 5), 21.0);
}

TEST_F(EngineTest, DataChannelRefusalsNameTheirInstruction) {
    struct Case {
        std::vector<std::pair<int, Bytes>> records;
        std::string text;
    };
    const Case cases[] = {
        {{{OP_GET_DATA_INPUT, Ints({3, 1, 2})}}, "执行 GET_DATA_INPUT 错误，确定执行此指令之前执行 SET_INPUT_DATA_MAP 映射输入通道"},
        {{{OP_SET_INPUT_DATA_MAP, Ints({7, 0, 1, 3})}, {OP_TILL_DATA_INPUT, Ints({3, 1})}},
         "执行 TILL_DATA_INPUT 错误，确定执行此指令之前执行 RESET_INPUT_DATA_FIFO 设置输入FIFO大小"},
        {{{OP_RESET_INPUT_DATA_FIFO, Ints({3, 0})}}, "RESET_INPUT_DATA_FIFO 执行错误, 参数 nFifoSize 必须 > 0 ,当前值为 0"},
        {{{OP_SET_INPUT_DATA_MAP, Ints({7, 0, 1, 3})}, {OP_RESET_INPUT_DATA_FIFO, Ints({3, 1048577})}},
         "RESET_INPUT_DATA_FIFO 执行错误, 参数 nFifoSize 必须 <= 1048576 ,当前值为 1048577"},
        {{{OP_RESET_INPUT_DATA_FIFO, Ints({3, 2})}}, "执行 RESET_INPUT_DATA_FIFO(3,2) 的时候，对应的输入通道ID还没有被影射"},
        {{{OP_SET_INPUT_DATA_MAP, Ints({7, 0, 1, 3})}, {OP_SET_INPUT_DATA_MAP, Ints({7, 1, 1, 3})}}, "SET_INPUT_DATA_MAP"},
        {{{OP_OUTPUT_DATA, OutputDataBlock(9, 1.0)}}, "OUTPUT_DATA"},
        {{{OP_SET_OUTPUT_DATA_MAP, Ints({300, 0, 1, 9})}}, "参数 nCanID 的值 300 超出了允许范围, 允许范围为 [1 - 255]"},
        {{{OP_SET_OUTPUT_DATA_MAP, Ints({7, 257, 1, 9})}}, "参数 nChannel 的值 257 超出了允许范围, 允许范围为 [0 - 255]"},
        {{{OP_SET_INPUT_DATA_MAP, Ints({256, 0, 1, 3})}}, "参数 nCanID 的值 256 超出了允许范围"},
        {{{OP_SET_INPUT_DATA_MAP_EX, Ints({-1, 0, 0, 1, 3})}}, "参数 nSourceCanID 的值 -1 超出了允许范围"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case starts anew, so that an error or a channel mapping left by one row cannot
        // decide the next.
        Start(CEngineHarness::Options());
        Add(0, OP_USE_LOCAL_REG);
        for (const auto& [op, block] : c.records) Add(0, op, block);
        ASSERT_TRUE(h->Step());
        ASSERT_TRUE(S().HasError());
        // The expected texts are fragments, and two rows give no more than the instruction name,
        // hence a search instead of a comparison.
        EXPECT_NE(ErrorText().find(c.text), std::string::npos) << ErrorText();
        // Register 2 is the flag target of the first row's read, which the refusal must leave at
        // 0.
        EXPECT_EQ(S().ReadLocalRegVal(0, 2), 0.0);
    }
}

TEST_F(EngineTest, OutputChannelsSendConstantsAndRegisters) {
    S().WriteLocalRegVal(0, 1, 3.0);
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_SET_OUTPUT_DATA_MAP, Ints({7, 0, 1, 9}));
    // Output 9 has to be mapped first; the same record without a mapping is one of the refusals
    // above.
    Add(0, OP_OUTPUT_DATA, OutputDataBlock(9, 2.0));
    // The pair is output channel ID and source register, so this sends the 3.0 held in register 1.
    Add(0, OP_OUTPUT_DATA_R, Ints({9, 1}));
    ASSERT_TRUE(h->Step());
    EXPECT_FALSE(S().HasError()) << ErrorText();
}
