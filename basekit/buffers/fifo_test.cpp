/*
 * Exercises CFifo through its public calls, with gtest cases that each build their own small ring
 * and trace it slot by slot. The expected values follow from one rule: n slots hold n - 1
 * elements, and both indices wrap modulo n. Several cases first append and take a few elements so
 * that read and write stand away from slot 0 before the real check. Others step back 16 bytes from
 * slot 0 to read or alter the header directly. The last case runs one writer thread against one
 * reader, the only concurrency the data path allows.
 */
#include "basekit/buffers/fifo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "basekit/hooks/vcdumpmessage.h"

namespace {

TEST(CFifo, CreateAndCapacity) {
    CFifo f;
    EXPECT_EQ(f.GetAllFifoLen(), 0);
    EXPECT_EQ(f.beFifoCreate(), 0);
    // A ring of one slot could hold 1 - 1 = 0 elements, so 1 is refused just like 0, and no ring
    // exists afterwards.
    EXPECT_EQ(f.CreateFifo(4, 1), 0);
    EXPECT_EQ(f.CreateFifo(4, 0), 0);
    EXPECT_EQ(f.beFifoCreate(), 0);
    ASSERT_EQ(f.CreateFifo(4, 4), 1);
    EXPECT_EQ(f.GetAllFifoLen(), 4);
    EXPECT_EQ(f.GetFifoEmptyLen(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f.AppendData(&i, 0), 1);
    int x = 99;
    EXPECT_EQ(f.AppendData(&x, 0), 0);  // n slots hold n - 1
    EXPECT_EQ(f.GetFifoLen(), 3);
    EXPECT_EQ(f.GetFifoEmptyLen(), 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(f.GetData(&x), 1);
        EXPECT_EQ(x, i);
    }
    EXPECT_EQ(f.GetData(&x), 0);
    // A fresh ring is zeroed with the ring's header.
    ASSERT_EQ(f.CreateFifo(2, 3), 1);
    // The header lies directly before slot 0, so stepping back 16 bytes gives its four int32
    // fields: read, write, slot count, element size.
    const int32_t* h = reinterpret_cast<const int32_t*>(f.GetSlotPointer(0) - 16);
    EXPECT_EQ(h[0], 0);
    EXPECT_EQ(h[1], 0);
    EXPECT_EQ(h[2], 3);
    EXPECT_EQ(h[3], 2);
    // Byte 1 of slot 2 is the last of the 3 x 2 = 6 slot bytes, so the zeroing is checked at the
    // far end of the block.
    EXPECT_EQ(f.GetSlotPointer(2)[1], 0);
}

TEST(CFifo, ArraysWrapAndAreAllOrNothing) {
    CFifo f;
    ASSERT_EQ(f.CreateFifo(1, 8), 1);
    const unsigned char a[] = {1, 2, 3, 4, 5};
    unsigned char out[8] = {};
    ASSERT_EQ(f.AppendDataArray(a, 5), 1);
    ASSERT_EQ(f.GetDataArray(out, 5), 1);  // read = write = 5
    // Even an empty ring of 8 slots has room for only 7, so this must fail on the count alone. The
    // source array has just 5 bytes, so the refusal has to come before any copying.
    EXPECT_EQ(f.AppendDataArray(a, 8), 0);  // more than 7 free: nothing
    EXPECT_EQ(f.GetFifoLen(), 0);
    ASSERT_EQ(f.AppendDataArray(a, 5), 1);  // wraps: 5,6,7,0,1
    EXPECT_EQ(f.GetCurFifoEndIndex(), 2);
    EXPECT_EQ(f.AppendDataArray(a, 3), 0);  // 2 free
    EXPECT_EQ(f.GetDataArray(out, 6), 0);   // only 5 wait: nothing taken
    EXPECT_EQ(f.GetFifoLen(), 5);
    ASSERT_EQ(f.GetDataArray(out, 5), 1);
    EXPECT_EQ(std::memcmp(out, a, 5), 0);
}

// With element size 0 there are no slot bytes to copy, and the two SetNext calls move the indices
// alone. Three slots allow two commits; a third would bring write round to 0, equal to read, and
// the full ring would look empty.
TEST(CFifo, SlotIndexProtocolWithElementSizeZero) {
    CFifo f;
    ASSERT_EQ(f.CreateFifo(0, 3), 1);
    EXPECT_EQ(f.GetCurFifoEndIndex(), 0);
    EXPECT_EQ(f.SetNextAppendFifoPointer(), 1);
    EXPECT_EQ(f.GetCurFifoEndIndex(), 1);
    EXPECT_EQ(f.SetNextAppendFifoPointer(), 1);
    EXPECT_EQ(f.SetNextAppendFifoPointer(), 0);  // full
    EXPECT_EQ(f.GetCurFifoStartIndex(), 0);
    EXPECT_EQ(f.SetNextFifoPointer(), 1);
    EXPECT_EQ(f.GetCurFifoStartIndex(), 1);
    EXPECT_EQ(f.SetNextFifoPointer(), 1);
    EXPECT_EQ(f.SetNextFifoPointer(), 0);  // empty
}

TEST(CFifo, ClearKeepsSlotsAndHistoryOverwriteReturnsOld) {
    CFifo f;
    ASSERT_EQ(f.CreateFifo(sizeof(int), 3), 1);
    int v = 11;
    f.AppendData(&v, 0);
    EXPECT_EQ(f.ClearFifo(), 1);  // write := read (0): the element is dropped, its bytes stay
    EXPECT_EQ(f.GetFifoLen(), 0);
    EXPECT_EQ(*reinterpret_cast<int*>(f.GetSlotPointer(0)), 11);
    // The overwriting append hands back what the slot held.
    auto append = [&f](int src, int& old) {
        // The pointer as second argument selects the overload that returns the overwritten bytes;
        // an int there would select the one with the grow flag.
        return f.AppendData(reinterpret_cast<unsigned char*>(&src), reinterpret_cast<unsigned char*>(&old));
    };
    int old = -1, x = 0;
    ASSERT_EQ(append(21, old), 1);
    EXPECT_EQ(old, 11);
    ASSERT_EQ(append(22, old), 1);
    // Slot 1 has not been written since creation, so the old value is the zero of the fresh block.
    EXPECT_EQ(old, 0);
    EXPECT_EQ(append(23, old), 0);  // full: nothing copied or written
    EXPECT_EQ(old, 0);
    f.GetData(&x);
    EXPECT_EQ(x, 21);
    // Taking 21 freed slot 0, but write stands at 2, so this append fills slot 2 and wraps write
    // to 0. Taking 22 then frees slot 1, and the next append overwrites 21 in slot 0.
    ASSERT_EQ(append(23, old), 1);  // slot 2 next, then slot 0 which holds 21
    f.GetData(&x);
    ASSERT_EQ(append(24, old), 1);
    EXPECT_EQ(old, 21);
}

TEST(CFifo, GrowthSequencesKeepOrder) {
    // AppendData with grow: 2n + 2 slots.
    CFifo f;
    ASSERT_EQ(f.CreateFifo(sizeof(int), 2), 1);
    // Two slots hold one element, so storing 1 grows the ring to 2 x 2 + 2 = 6 slots. Those hold 0
    // to 4, and storing 5 grows it to 2 x 6 + 2 = 14.
    for (int i = 0; i < 10; ++i) ASSERT_EQ(f.AppendData(&i, 1), 1);
    EXPECT_EQ(f.GetAllFifoLen(), 14);  // 2 -> 6 -> 14
    // The caller's own 2n + 1 sequence through ExpandFifo: 2, 5, 11.
    CFifo g;
    ASSERT_EQ(g.CreateFifo(sizeof(int), 2), 1);
    std::vector<int> sizes{g.GetAllFifoLen()};
    for (int i = 0; i < 8; ++i) {
        // The ring is full at i = 1 (2 slots, 1 held) and at i = 4 (5 slots, 4 held), which gives
        // the sizes 5 and 11.
        if (g.GetFifoEmptyLen() == 0) {
            g.ExpandFifo(2 * g.GetAllFifoLen() + 1);
            sizes.push_back(g.GetAllFifoLen());
        }
        ASSERT_EQ(g.AppendData(&i, 0), 1);
    }
    EXPECT_EQ(sizes, (std::vector<int>{2, 5, 11}));
    CFifo copy(g);
    for (int i = 0; i < 8; ++i) {
        int x = -1;
        ASSERT_EQ(f.GetData(&x), 1);
        EXPECT_EQ(x, i);
        ASSERT_EQ(copy.GetData(&x), 1);
        EXPECT_EQ(x, i);
    }
    EXPECT_EQ(g.GetFifoLen(), 8);  // the copy is independent
    // The slot count must exceed the number queued: 8 slots hold only 7 elements.
    EXPECT_THROW(g.ExpandFifo(8), CMy_Assert_Exception);  // cannot hold 8 queued
}

TEST(CFifo, MoveReadPointerAndBasisData) {
    CFifo f;
    ASSERT_EQ(f.CreateFifo(sizeof(int), 8), 1);
    for (int i = 0; i < 6; ++i) f.AppendData(&i, 0);
    int x;
    for (int i = 0; i < 4; ++i) f.GetData(&x);  // 4, 5 wait; 0..3 are history
    EXPECT_EQ(f.GetFifoEmptyLen(), 5);
    EXPECT_EQ(f.MoveReadFifoPointer(3), 0);  // only 2 wait: nothing moves
    EXPECT_EQ(f.GetCurFifoStartIndex(), 4);
    // Read goes from 4 back to 1 while write stays at 6, so elements 1 to 5 are queued again and
    // the length becomes 5.
    ASSERT_EQ(f.MoveReadFifoPointer(-3), 1);
    ASSERT_EQ(f.ReadBasisData(0, &x), 1);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(f.ReadBasisData(5, &x), 0);  // length is 5
    EXPECT_EQ(f.ReadBasisData(-1, &x), 0);
    int y = 77;
    // Offset 4 from read index 1 is slot 5, the last queued element. Moving read forward by 4 then
    // makes it the next one taken.
    ASSERT_EQ(f.WriteBasisData(4, &y), 1);
    ASSERT_EQ(f.MoveReadFifoPointer(4), 1);
    ASSERT_EQ(f.GetData(&x), 1);
    EXPECT_EQ(x, 77);
    // The ring is empty here, so 7 slots are free and a move of -8 is one too far. It would go all
    // the way round to the same index.
    EXPECT_THROW(f.MoveReadFifoPointer(-(f.GetFifoEmptyLen() + 1)), CMy_Assert_Exception);
    f.SetCurFifoStartIndex(f.GetCurFifoEndIndex());
    EXPECT_EQ(f.GetFifoLen(), 0);
    EXPECT_THROW(f.SetCurFifoStartIndex(8), CMy_Assert_Exception);
}

// Every start index, every fill and every move the ring allows, against
// modular arithmetic: the indices wrap at the ring's end in both directions.
TEST(CFifo, IndicesWrapAtTheRingEndFromEveryStart) {
    constexpr int kSlots = 5;
    for (int start = 0; start < kSlots; ++start) {
        for (int len = 0; len < kSlots; ++len) {
            // The lower bound is minus the free slots and the upper bound is the queued length.
            // That makes 5 moves for each of the 25 pairs of start and length, 125 rings in all.
            for (int move = -(kSlots - 1 - len); move <= len; ++move) {
                SCOPED_TRACE(testing::Message() << "start " << start << " length " << len << " move " << move);
                CFifo f;
                ASSERT_EQ(f.CreateFifo(sizeof(int), kSlots), 1);
                int x = -1;
                // Each append and take pair moves both indices on by one, so the ring is empty
                // with read = write = start.
                for (int i = 0; i < start; ++i) {
                    ASSERT_EQ(f.AppendData(&i, 0), 1);
                    ASSERT_EQ(f.GetData(&x), 1);
                }
                for (int i = 0; i < len; ++i) {
                    const int v = 100 + i;
                    ASSERT_EQ(f.AppendData(&v, 0), 1);
                }
                EXPECT_EQ(f.GetCurFifoEndIndex(), (start + len) % kSlots);
                EXPECT_EQ(f.GetFifoLen(), len);
                EXPECT_EQ(f.GetFifoEmptyLen(), kSlots - 1 - len);
                if (len == kSlots - 1) EXPECT_EQ(f.AppendData(&x, 0), 0);  // full: the write index stays
                EXPECT_EQ(f.GetCurFifoEndIndex(), (start + len) % kSlots);
                ASSERT_EQ(f.MoveReadFifoPointer(move), 1);
                // The remainder of a negative number is negative in C++, hence the added kSlots:
                // start 0 and move -4 give -4, then 1, then slot 1.
                EXPECT_EQ(f.GetCurFifoStartIndex(), ((start + move) % kSlots + kSlots) % kSlots);
                EXPECT_EQ(f.GetFifoLen(), len - move);
                if (len - move > 0) {
                    ASSERT_EQ(f.GetData(&x), 1);
                    EXPECT_EQ(f.GetCurFifoStartIndex(), ((start + move + 1) % kSlots + kSlots) % kSlots);
                } else {
                    EXPECT_EQ(f.GetData(&x), 0);
                }
            }
        }
    }
}

TEST(CFifo, HandOverGrowthKeepsQueueAndHistory) {
    // A ring of pointers as an instruction queue keeps: non-null slots are
    // live records (queued or history). The hand-over must keep them all.
    CFifo f;
    ASSERT_EQ(f.CreateFifo(sizeof(void*), 6), 1);
    std::vector<int> records(20);
    for (int i = 0; i < 5; ++i) {
        void* p = &records[i];
        f.AppendData(&p, 0);
    }
    void* p;
    for (int i = 0; i < 3; ++i) f.GetData(&p);  // records 3, 4 queued, 0..2 history
    // Counts every slot whatever the indices say, so history counts as well as queued records.
    // This works because slots never written are still null.
    auto nonNull = [&f] {
        int n = 0;
        for (int i = 0; i < f.GetAllFifoLen(); ++i) n += *reinterpret_cast<void**>(f.GetSlotPointer(i)) != nullptr;
        return n;
    };
    ASSERT_EQ(nonNull(), 5);
    const unsigned size = f.GetFifiBufferSizeWithFifoLen(13);
    EXPECT_EQ(size, 16u + 13u * sizeof(void*));
    void* block = CFifo::AllocateFifoBuffer(size);
    // From here the FIFO owns the block, so the test does not free it. Of 13 slots, 2 are queued
    // and 10 free, which leaves ample room for the 3 history records.
    ASSERT_EQ(f.ExpandFifoWithNewBuffer(13, block, size), 1);
    EXPECT_EQ(f.GetAllFifoLen(), 13);
    EXPECT_EQ(f.GetFifoLen(), 2);
    EXPECT_EQ(nonNull(), 5);
    ASSERT_EQ(f.MoveReadFifoPointer(-3), 1);
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(f.GetData(&p), 1);
        EXPECT_EQ(p, &records[i]);
    }
    void* small = CFifo::AllocateFifoBuffer(8);
    // 20 slots of pointers need far more than 8 bytes, so the size check asserts before ownership
    // passes.
    EXPECT_THROW(f.ExpandFifoWithNewBuffer(20, small, 8), CMy_Assert_Exception);
    std::free(small);  // a refused block stays the caller's
}

TEST(CFifo, CorruptIndicesAreRefused) {
    CFifo f;
    ASSERT_EQ(f.CreateFifo(1, 8), 1);
    int32_t* h = reinterpret_cast<int32_t*>(f.GetSlotPointer(0) - 16);
    h[1] = 1000;  // as another process could leave it
    unsigned char b = 1;
    EXPECT_EQ(f.AppendData(&b, 0), 0);
    EXPECT_EQ(f.GetData(&b), 0);
    EXPECT_EQ(f.GetFifoLen(), 0);
    EXPECT_EQ(f.AppendDataArray(&b, 1), 0);
    // A negative index tests the other side of the range; the stored field is signed.
    h[1] = -3;
    EXPECT_EQ(f.GetDataArray(&b, 1), 0);
}

// Basis data reaches exactly the queued elements: index length - 1 reads
// and writes, index length is refused both ways and changes no slot.
TEST(CFifo, BasisDataReachesExactlyTheQueuedElements) {
    for (int len = 0; len < 8; ++len) {
        SCOPED_TRACE(testing::Message() << len << " queued");
        CFifo f;
        ASSERT_EQ(f.CreateFifo(sizeof(int), 8), 1);
        // Both indices end at 5, so with 4 or more queued the elements wrap past slot 7. GetData
        // writes the same value back into i, which leaves the loop count undisturbed.
        for (int i = 0; i < 5; ++i) {  // start the ring part way round
            f.AppendData(&i, 0);
            f.GetData(&i);
        }
        for (int i = 0; i < len; ++i) ASSERT_EQ(f.AppendData(&i, 0), 1);
        int x = -1;
        const int marker = 99;
        EXPECT_EQ(f.ReadBasisData(len, &x), 0);
        EXPECT_EQ(f.WriteBasisData(len, &marker), 0);
        if (len > 0) {
            ASSERT_EQ(f.ReadBasisData(len - 1, &x), 1);
            EXPECT_EQ(x, len - 1);
            ASSERT_EQ(f.WriteBasisData(len - 1, &marker), 1);
        }
        // A ring of 8 slots is full at 7, so only shorter queues can take one more element.
        if (len < 7) {
            const int next = 7;
            ASSERT_EQ(f.AppendData(&next, 0), 1);
            ASSERT_EQ(f.ReadBasisData(len, &x), 1);
            EXPECT_EQ(x, 7);  // the slot behind the queue kept what was appended into it
        }
    }
}

// Each index field of the block, set to the first value outside the ring
// (the slot count) or below it, makes every access refuse; one slot less
// is a valid index.
TEST(CFifo, IndicesJustOutsideTheRingAreRefused) {
    constexpr int kSlots = 8;
    struct Case {
        int field;  // 0: read index, 1: write index
        int32_t value;
        bool valid;
    };
    const Case cases[] = {{0, kSlots, false}, {1, kSlots, false}, {0, -1, false},
                          {1, -1, false},     {0, kSlots - 1, true}, {1, kSlots - 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "field " << c.field << " value " << c.value);
        CFifo f;
        ASSERT_EQ(f.CreateFifo(1, kSlots), 1);
        int32_t* h = reinterpret_cast<int32_t*>(f.GetSlotPointer(0) - 16);
        h[c.field] = c.value;
        unsigned char b = 1;
        // CreateFifo left the other index at 0, so it must still read as 0 beside the altered one.
        if (c.valid) {
            EXPECT_EQ(f.GetCurFifoStartIndex(), c.field == 0 ? c.value : 0);
            EXPECT_EQ(f.GetCurFifoEndIndex(), c.field == 1 ? c.value : 0);
            continue;
        }
        EXPECT_EQ(c.field == 0 ? f.GetCurFifoStartIndex() : f.GetCurFifoEndIndex(), -1);
        EXPECT_EQ(f.GetFifoLen(), 0);
        // Held and free normally add up to 7 here. With a bad index both are 0, so the ring offers
        // neither data nor room.
        EXPECT_EQ(f.GetFifoEmptyLen(), 0);
        EXPECT_EQ(f.GetData(&b), 0);
        EXPECT_EQ(f.AppendData(&b, 0), 0);
        EXPECT_EQ(f.GetDataArray(&b, 1), 0);
        EXPECT_EQ(f.AppendDataArray(&b, 1), 0);
        EXPECT_EQ(f.ReadBasisData(0, &b), 0);
    }
}

TEST(CFifo, SingleWriterSingleReaderKeepOrder) {
    CFifo f;
    // The ring holds 4096 bytes. If an append of up to 600 finds no room, more than 3496 bytes are
    // waiting, enough for any request of up to 700, so the two sides cannot block each other.
    ASSERT_EQ(f.CreateFifo(1, 4097), 1);
    constexpr int kTotal = 10'000'000;
    std::thread writer([&f] {
        std::mt19937 rng(5489);
        std::vector<unsigned char> chunk(600);
        int sent = 0;
        // The time limit ends the loop even if the ring stalls, so that the join below returns and
        // the test fails instead of hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (sent < kTotal && std::chrono::steady_clock::now() < deadline) {
            const int n = std::min<int>(1 + static_cast<int>(rng() % 600), kTotal - sent);
            // Multiplying by 7 makes neighbouring bytes differ by 7 modulo 256, so a lost or
            // repeated byte shows up as a wrong value.
            for (int i = 0; i < n; ++i) chunk[i] = static_cast<unsigned char>((sent + i) * 7);
            // An append stores the whole chunk or nothing, so after a refusal sent is unchanged
            // and the same position is tried again with a new size.
            if (f.AppendDataArray(chunk.data(), n)) sent += n;
        }
    });
    std::mt19937 rng(1);
    std::vector<unsigned char> chunk(700);
    int got = 0;
    bool ordered = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (got < kTotal && std::chrono::steady_clock::now() < deadline) {
        // Capping at the remainder matters at the end: a request for more than the writer will
        // still send could never be met.
        const int n = std::min<int>(1 + static_cast<int>(rng() % 700), kTotal - got);
        if (!f.GetDataArray(chunk.data(), n)) continue;
        for (int i = 0; i < n; ++i) ordered &= chunk[i] == static_cast<unsigned char>((got + i) * 7);
        got += n;
    }
    // The writer uses f by reference, so it must finish before f goes out of scope.
    writer.join();
    EXPECT_EQ(got, kTotal);
    EXPECT_TRUE(ordered);
}

}  // namespace
