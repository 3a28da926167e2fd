// Data FIFO instructions through the harness.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "basekit/containers/myfifo.h"
#include "pulsehost/engine/testing/enginefixture_testhelper.h"

namespace {
Bytes AppendC(double v, int32_t id) {
    // Zeroed first, so that bytes not covered by the two assignments have a fixed value in the
    // record.
    INS_APPEND_DATA_TO_FIFO_C_Block b{};
    b.fAppendData = v;
    b.nFifoResourceID = id;
    return BlockOf(b);
}
}  // namespace

TEST_F(EngineTest, FifoTakesOldestFirstAndLeavesTheDestinationWhenEmpty) {
    S().WriteLocalRegVal(0, 1, 42.0);
    Add(0, OP_USE_LOCAL_REG);
    // The order is destination register, count register, FIFO ID. The handler writes the count in
    // any case but the destination only when a value was stored, so 42.0 survives.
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
    // The first list holds the element count, then come the target registers and the FIFO IDs:
    // register 6 gets the length of FIFO 9 and register 7 that of FIFO -77.
    Add(0, OP_GET_FIFO_LEN_BATCH, PackBlock({PackOf<int32_t>({2}), PackOf<int32_t>({6, 7}), PackOf<int32_t>({9, -77})}));
    ASSERT_TRUE(h->Step(2));
    ASSERT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(S().ReadLocalRegVal(0, 5), 2.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 1), 1.5);
    // The count is the length before the take, so the two takes report 2 and then 1.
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
    // The handler skips on mask == 0.0, and NaN compares unequal to 0, so this element is taken.
    S().WriteLocalRegVal(0, 51, std::nan(""));
    Add(0, OP_USE_LOCAL_REG);
    // After the count come destinations, count registers, mask registers and FIFO IDs. Element 0
    // has mask 0, so registers 10 and 20 and FIFO 3 stay untouched; element 1 takes 2.0 from FIFO
    // 4 into register 11 and writes count 1 to register 21.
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
    // FIFO 6 had no storage when it was cleared, so the handler created it with a size of 2, and
    // both places are empty.
    EXPECT_EQ(S().GetFifoObject(6)->GetFifoEmptyLen(), 2);

    CMyFifo<double>* big = S().GetFifoObject(7);
    // These appends go straight to the object, as a client's do, without an instruction; the loop
    // ends at the first one that does not return 1.
    for (int i = 0; i < 1000000; ++i) ASSERT_EQ(big->AppendData(i, 1), 1);
    EXPECT_EQ(big->GetFifoLen(), 1000000);
}

TEST_F(EngineTest, ClearFifoDropsTheStoredValues) {
    Add(0, OP_USE_LOCAL_REG);
    Add(0, OP_APPEND_DATA_TO_FIFO_C, AppendC(1.5, 5));
    Add(0, OP_APPEND_DATA_TO_FIFO_C, AppendC(2.5, 5));
    // FIFO 5 already has storage from the appends, so the handler skips CreateFifo and only
    // clears.
    Add(0, OP_CLEAR_FIFO, Ints({5}));
    Add(0, OP_GET_DATA_FROM_FIFO, Ints({1, 2, 5}));
    ASSERT_TRUE(h->Step());
    ASSERT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(S().GetFifoObject(5)->GetFifoLen(), 0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 1), 0.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 2), 0.0);  // the count before the take
}

// A register access that fails ends the instruction before the FIFO or the
// later registers are touched.
TEST_F(EngineTest, FifoInstructionsStopAtAFailedRegisterAccess) {
    S().GetFifoObject(9)->AppendData(4.0, 1);
    S().WriteLocalRegVal(0, 10, 7.0);
    Add(0, OP_USE_LOCAL_REG);
    // Register 9000 lies past the bank, whose last register is 8095. The read fails before
    // AppendData is reached, so the length stays 1.
    Add(0, OP_APPEND_DATA_TO_FIFO_R, Ints({9000, 9}));
    ASSERT_TRUE(h->Step());
    EXPECT_NE(ErrorText().find("APPEND_DATA_TO_FIFO_R"), std::string::npos) << ErrorText();
    EXPECT_EQ(S().GetFifoObject(9)->GetFifoLen(), 1);

    // Starting again drops the first half's error, so the text checked next can only come from the
    // peek.
    Start(CEngineHarness::Options());
    S().GetFifoObject(9)->AppendData(4.0, 1);
    S().WriteLocalRegVal(0, 10, 7.0);
    Add(0, OP_USE_LOCAL_REG);
    // The order is length register, first target register, maximum count, FIFO ID. The length is
    // written first, and its failure returns before a value is copied into register 10.
    Add(0, OP_PEAK_FIFO_DATA, Ints({9000, 10, 1, 9}));
    ASSERT_TRUE(h->Step());
    EXPECT_NE(ErrorText().find("PEAK_FIFO_DATA"), std::string::npos) << ErrorText();
    EXPECT_EQ(S().ReadLocalRegVal(0, 10), 7.0);
}

TEST_F(EngineTest, FifoValuesAppendedByAnotherThreadAreTakenInOrder) {
    constexpr int kCount = 2000;
    Add(0, OP_USE_LOCAL_REG);
    // Each take appends what it took to FIFO 13, so the order can be checked afterwards.
    for (int i = 0; i < kCount; ++i) {
        // A take that finds FIFO 12 empty leaves register 1 as it was, and the append then stores
        // the old value again, so FIFO 13 may hold repeats.
        Add(0, OP_GET_DATA_FROM_FIFO, Ints({1, 2, 12}));
        Add(0, OP_APPEND_DATA_TO_FIFO_R, Ints({1, 13}));
    }
    std::thread producer([this] {
        for (int i = 0; i < kCount; ++i) S().GetFifoObject(12)->AppendData(i, 1);
    });
    ASSERT_TRUE(h->Step(2));
    producer.join();
    // The producer has ended and at most kCount values can remain, so this many takes empty the
    // FIFO and leave the last value, 1999, in register 1.
    for (int i = 0; i < kCount; ++i) Add(0, OP_GET_DATA_FROM_FIFO, Ints({1, 2, 12}));
    ASSERT_TRUE(h->Step(2));
    EXPECT_EQ(S().GetFifoObject(12)->GetFifoLen(), 0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 1), kCount - 1.0);
    double previous = -1, v = 0;
    while (S().GetFifoObject(13)->GetData(v)) {
        // Equal neighbours are allowed because of the repeats from empty takes; a smaller value
        // would mean that the order was lost.
        ASSERT_GE(v, previous);
        previous = v;
    }
}

TEST_F(EngineTest, FifoPeekCopiesTheOldestValuesAndLeavesThemStored) {
    for (double v : {1.0, 2.0, 3.0}) S().GetFifoObject(9)->AppendData(v, 1);
    S().GetFifoObject(4)->AppendData(8.0, 1);
    // The value -1 marks registers that the peeks do not write, since neither a length nor a
    // stored value here is negative.
    for (int r = 10; r <= 14; ++r) S().WriteLocalRegVal(0, r, -1.0);
    S().WriteLocalRegVal(0, 30, -1.0);
    Add(0, OP_USE_LOCAL_REG);
    // Up to 5 values are asked for and 3 are stored, so registers 10 to 12 are filled while 13 and
    // 14 keep -1.
    Add(0, OP_PEAK_FIFO_DATA, Ints({0, 10, 5, 9}));
    // Batch: FIFO 4 with room for 1; FIFO 9 with a count of 0 copies nothing; a new id writes length 0.
    Add(0, OP_PEAK_FIFO_DATA_BATCH,
        PackBlock({PackOf<int32_t>({3}), PackOf<int32_t>({1, 2, 3}), PackOf<int32_t>({20, 30, 40}),
                   PackOf<int32_t>({1, 0, 4}), PackOf<int32_t>({4, 9, 77})}));
    ASSERT_TRUE(h->Step());
    ASSERT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(S().ReadLocalRegVal(0, 0), 3.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 10), 1.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 11), 2.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 12), 3.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 13), -1.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 14), -1.0);
    EXPECT_EQ(S().GetFifoObject(9)->GetFifoLen(), 3);
    EXPECT_EQ(S().ReadLocalRegVal(0, 1), 1.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 20), 8.0);
    // A maximum of 0 still reports the length, which is written before the copy loop.
    EXPECT_EQ(S().ReadLocalRegVal(0, 2), 3.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 30), -1.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 3), 0.0);
    double v = 0;
    // The oldest value is still 1.0, so the peeks moved nothing. This take leaves 2.0 and 3.0 for
    // the part below.
    ASSERT_EQ(S().GetFifoObject(9)->GetData(v), 1);
    EXPECT_EQ(v, 1.0);

    // A peek that runs past the register bank is reported and stops there.
    S().GetFifoObject(9)->AppendData(4.0, 1);
    // The values 2.0, 3.0 and 4.0 are meant for registers 8094 to 8096; the third write is outside
    // the bank and raises the error after two have landed.
    Add(0, OP_PEAK_FIFO_DATA, Ints({0, 8094, 3, 9}));
    ASSERT_TRUE(h->Step(2));
    ASSERT_TRUE(S().HasError());
    EXPECT_EQ(S().ReadLocalRegVal(0, 8094), 2.0);
    EXPECT_EQ(S().ReadLocalRegVal(0, 8095), 3.0);
}

// A peek reads the ring while the client's appends grow it on another thread.
TEST_F(EngineTest, FifoPeekWhileAnotherThreadGrowsTheRing) {
    constexpr int kPeeks = 500;
    // Two values are stored before the first peek and nothing is taken from FIFO 12, so each peek
    // must find 0 and 1 at the front however far the ring has grown.
    S().GetFifoObject(12)->AppendData(0.0, 1);
    S().GetFifoObject(12)->AppendData(1.0, 1);
    Add(0, OP_USE_LOCAL_REG);
    for (int i = 0; i < kPeeks; ++i) {
        Add(0, OP_PEAK_FIFO_DATA, Ints({0, 10, 2, 12}));
        Add(0, OP_APPEND_DATA_TO_FIFO_R, Ints({10, 13}));
        Add(0, OP_APPEND_DATA_TO_FIFO_R, Ints({11, 13}));
    }
    std::thread producer([this] {
        for (int i = 2; i < 20000; ++i) S().GetFifoObject(12)->AppendData(i, 1);
    });
    ASSERT_TRUE(h->Step(2));
    producer.join();
    ASSERT_FALSE(S().HasError()) << ErrorText();
    EXPECT_EQ(S().GetFifoObject(13)->GetFifoLen(), 2 * kPeeks);
    double v = 0;
    // Each peek adds the pair 0, 1 to FIFO 13, so the value at position i must be i % 2. A slot
    // read while the ring was moving would break the pattern.
    for (int i = 0; S().GetFifoObject(13)->GetData(v); ++i) ASSERT_EQ(v, i % 2) << i;
}
