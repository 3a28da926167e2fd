// Data FIFO instructions through the harness.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "basekit/containers/myfifo.h"
#include "pulsehost/engine/testing/enginefixture_testhelper.h"

namespace {
Bytes AppendC(double v, int32_t id) {
    INS_APPEND_DATA_TO_FIFO_C_Block b{};
    b.fAppendData = v;
    b.nFifoResourceID = id;
    return BlockOf(b);
}
}  // namespace

TEST_F(EngineTest, FifoTakesOldestFirstAndLeavesTheDestinationWhenEmpty) {
    S().WriteLocalRegVal(0, 1, 42.0);
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_GET_DATA_FROM_FIFO, Ints({1, 2, -77}));  // never used: created, count 0
    ASSERT_TRUE(h->Step());
    ASSERT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(S().ReadLocalRegVal(0, 1), 42.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 2), 0.0);

    Add(0, OP_APPEND_DATA_TO_FIFO_C, AppendC(1.5, 9));
    Add(0, OP_APPEND_DATA_TO_FIFO_C, AppendC(2.5, 9));
    Add(0, OP_GET_FIFO_LEN, Ints({5, 9}));
    Add(0, OP_GET_DATA_FROM_FIFO, Ints({1, 2, 9}));
    Add(0, OP_GET_DATA_FROM_FIFO, Ints({3, 4, 9}));
    Add(0, OP_GET_FIFO_LEN_BATCH, PackBlock({PackOf<int32_t>({2}), PackOf<int32_t>({6, 7}), PackOf<int32_t>({9, -77})}));
    ASSERT_TRUE(h->Step(2));
    ASSERT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(S().ReadLocalRegVal(0, 5), 2.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 1), 1.5);
    EXPECT_EQ(S().ReadLocalRegVal(0, 2), 2.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 3), 2.5);
    EXPECT_EQ(S().ReadLocalRegVal(0, 4), 1.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 6), 0.0);  // FIFO 9 emptied by the two takes
    EXPECT_EQ(S().ReadLocalRegVal(0, 7), 0.0);
}

TEST_F(EngineTest, FifoBatchTakeSkipsElementsWhoseMaskIsZero) {
    S().GetFifoObject(3)->AppendData(1.0, 1);
    S().GetFifoObject(4)->AppendData(2.0, 1);
    S().WriteLocalRegVal(0, 50, 0.0);
    S().WriteLocalRegVal(0, 51, std::nan(""));
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_GET_DATA_FROM_FIFO_BATCH,
        PackBlock({PackOf<int32_t>({2}), PackOf<int32_t>({10, 11}), PackOf<int32_t>({20, 21}), PackOf<int32_t>({50, 51}),
                   PackOf<int32_t>({3, 4})}));
    ASSERT_TRUE(h->Step());
    ASSERT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(S().ReadLocalRegVal(0, 10), 0.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 20), 0.0);
    EXPECT_EQ(S().GetFifoObject(3)->GetFifoLen(), 1);
    EXPECT_EQ(S().ReadLocalRegVal(0, 11), 2.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 21), 1.0);
}

TEST_F(EngineTest, FifoAppendsGrowAndClearGivesANewFifoStorageForTwo) {
    S().WriteLocalRegVal(0, 1, 3.25);
    Add(0, OP_USE_LOCAL_REG);
    for (int i = 0; i < 1000; ++i) Add(0, OP_APPEND_DATA_TO_FIFO_R, Ints({1, 5}));
    Add(0, OP_CLEAR_FIFO, Ints({6}));
    ASSERT_TRUE(h->Step());
    ASSERT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(S().GetFifoObject(5)->GetFifoLen(), 1000);
    EXPECT_EQ(S().GetFifoObject(6)->GetFifoLen(), 0);
    EXPECT_EQ(S().GetFifoObject(6)->GetFifoEmptyLen(), 2);

    CMyFifo<double>* big = S().GetFifoObject(7);
    for (int i = 0; i < 1000000; ++i) ASSERT_EQ(big->AppendData(i, 1), 1);
    EXPECT_EQ(big->GetFifoLen(), 1000000);
}

TEST_F(EngineTest, FifoValuesAppendedByAnotherThreadAreTakenInOrder) {
    constexpr int kCount = 2000;
    Add(0, OP_USE_LOCAL_REG);
    // Each take appends what it took to FIFO 13, so the order can be checked afterwards.
    for (int i = 0; i < kCount; ++i) {
        Add(0, OP_GET_DATA_FROM_FIFO, Ints({1, 2, 12}));
        Add(0, OP_APPEND_DATA_TO_FIFO_R, Ints({1, 13}));
    }
    std::thread producer([this] {
        for (int i = 0; i < kCount; ++i) S().GetFifoObject(12)->AppendData(i, 1);
    });
    ASSERT_TRUE(h->Step(2));
    producer.join();
    for (int i = 0; i < kCount; ++i) Add(0, OP_GET_DATA_FROM_FIFO, Ints({1, 2, 12}));
    ASSERT_TRUE(h->Step(2));
    EXPECT_EQ(S().GetFifoObject(12)->GetFifoLen(), 0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 1), kCount - 1.0);
    double previous = -1, v = 0;
    while (S().GetFifoObject(13)->GetData(v)) {
        ASSERT_GE(v, previous);
        previous = v;
    }
}
