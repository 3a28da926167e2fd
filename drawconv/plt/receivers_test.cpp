#include "drawconv/plt/receivers.h"

#include <gtest/gtest.h>

#include <vector>

#include "basekit/system/vcdumpmessage.h"

namespace {

TEST(FileReceiverTest, DeliversWhatWaitsInChunksAndInOrder) {
    CFifo fifo;
    CFileReceiver rx(&fifo);
    ASSERT_EQ(rx.CreateFifo(0x100000), 1);
    EXPECT_EQ(fifo.GetAllFifoLen(), 0x100000);
    std::vector<unsigned char> buf(4096);
    unsigned long got = 99;
    EXPECT_EQ(rx.GetData(buf.data(), 1200, got), 1);
    EXPECT_EQ(got, 0u);

    std::vector<unsigned char> in(3000);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<unsigned char>(i * 7);
    ASSERT_EQ(fifo.AppendDataArray(in.data(), 3000), 1);
    std::vector<unsigned char> out;
    for (unsigned long want : {1200ul, 1200ul, 600ul, 0ul}) {
        EXPECT_EQ(rx.GetData(buf.data(), 1200, got), 1);
        EXPECT_EQ(got, want);
        out.insert(out.end(), buf.begin(), buf.begin() + static_cast<long>(got));
    }
    EXPECT_EQ(out, in);
}

TEST(FileReceiverTest, BytesAcrossTheRingsEndComeOutInOrder) {
    CFifo fifo;
    CFileReceiver rx(&fifo);
    ASSERT_EQ(rx.CreateFifo(64), 1);  // a small ring shows the wrap
    std::vector<unsigned char> buf(64);
    unsigned long got = 0;
    std::vector<unsigned char> a(50, 1);
    ASSERT_EQ(fifo.AppendDataArray(a.data(), 50), 1);
    ASSERT_EQ(rx.GetData(buf.data(), 64, got), 1);
    ASSERT_EQ(got, 50u);
    std::vector<unsigned char> b(40);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(100 + i);
    ASSERT_EQ(fifo.AppendDataArray(b.data(), 40), 1);  // slots 50 .. 63, then 0 .. 25
    ASSERT_EQ(rx.GetData(buf.data(), 64, got), 1);
    ASSERT_EQ(got, 40u);
    EXPECT_EQ(std::vector<unsigned char>(buf.begin(), buf.begin() + 40), b);
}

TEST(FileReceiverTest, NullFifoIsRefused) {
    EXPECT_THROW(CFileReceiver rx(nullptr), CMy_Assert_Exception);
}

}  // namespace
