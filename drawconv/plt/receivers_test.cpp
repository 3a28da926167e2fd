#include "drawconv/plt/receivers.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <vector>

#include "basekit/buffers/sharefifo.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/textconv.h"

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

namespace {

TEST(VirtualComReceiverTest, ReadsWhatAnotherProcessWritesInOrderAcrossTheWrap) {
    const std::u16string name = u"zr_vcom_test_" + std::u16string(1, static_cast<char16_t>(u'a' + getpid() % 26)) +
                                Utf8ToUtf16(std::to_string(getpid()));
    auto rx = std::make_unique<CVirtualComReceiver2>(name.c_str());
    ASSERT_EQ(rx->CreateFifo(0x100000), 1);
    constexpr int kTotal = 0x100000 + 0x80000;  // more than the ring: it wraps
    int go[2], ready[2];  // parent to child, child to parent
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The outside driver: attaches to the same ring, then writes.
        CShareFifo driver;
        char c;
        if (read(go[0], &c, 1) != 1) _exit(1);
        if (!driver.CreateFifo(1, 0x100000, name.c_str())) _exit(2);
        if (write(ready[1], "a", 1) != 1) _exit(1);
        std::vector<unsigned char> chunk(4096);
        int sent = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (sent < kTotal && std::chrono::steady_clock::now() < end) {
            const int n = std::min<int>(static_cast<int>(chunk.size()), kTotal - sent);
            for (int i = 0; i < n; ++i) chunk[i] = static_cast<unsigned char>((sent + i) * 13 + 5);
            if (driver.AppendDataArray(chunk.data(), n))
                sent += n;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        _exit(sent == kTotal ? 0 : 3);
    }
    ASSERT_EQ(write(go[1], "g", 1), 1);
    std::vector<unsigned char> buf(1200);
    std::vector<unsigned char> got;
    char c;
    // The driver's create clears the ring; reading starts after it.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (static_cast<int>(got.size()) < kTotal && std::chrono::steady_clock::now() < end) {
        unsigned long n = 0;
        ASSERT_EQ(rx->GetData(buf.data(), 1200, n), 1);
        ASSERT_LE(n, 1200u);
        got.insert(got.end(), buf.begin(), buf.begin() + static_cast<long>(n));
        if (!n) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_EQ(static_cast<int>(got.size()), kTotal);
    for (int i = 0; i < kTotal; ++i)
        if (got[i] != static_cast<unsigned char>(i * 13 + 5)) FAIL() << "byte " << i;
    for (int fd : {go[0], go[1], ready[0], ready[1]}) close(fd);
    auto done = std::async(std::launch::async, [&rx] { rx.reset(); });
    EXPECT_EQ(done.wait_for(std::chrono::seconds(2)), std::future_status::ready);
}

}  // namespace

namespace {

// The driver lays out a smaller ring in the mapping than the receiver's
// (its own create, which writes its slot count into the header). The
// receiver took the driver's indices modulo its own count: once the
// driver's write index had wrapped, the read ran on past the driver's end
// and delivered bytes no one wrote, and its read index left the driver's
// ring. It now reads nothing from a ring of another size.
TEST(VirtualComReceiverTest, NoByteOfARingTheDriverLaidOutSmallerIsDeliveredWrong) {
    const std::u16string name = u"zr_vcom_small_" + Utf8ToUtf16(std::to_string(getpid()));
    CVirtualComReceiver2 rx(name.c_str());
    ASSERT_EQ(rx.CreateFifo(0x100000), 1);
    CShareFifo driver;  // the mapping is the receiver's: the same block
    ASSERT_EQ(driver.CreateFifo(1, 0x1000, name.c_str()), 1);
    const auto byteAt = [](size_t i) { return static_cast<unsigned char>(i * 13 + 5); };
    std::vector<unsigned char> stream(6000);
    for (size_t i = 0; i < stream.size(); ++i) stream[i] = byteAt(i);
    std::vector<unsigned char> got, buf(1200);
    const auto take = [&] {
        for (int k = 0; k < 8; ++k) {
            unsigned long n = 0;
            ASSERT_EQ(rx.GetData(buf.data(), 1200, n), 1);
            got.insert(got.end(), buf.begin(), buf.begin() + static_cast<long>(n));
        }
    };
    ASSERT_EQ(driver.AppendDataArray(stream.data(), 3000), 1);
    take();
    // The second half wraps the driver's ring of 4,096 slots.
    if (driver.GetFifoLen() == 0) ASSERT_EQ(driver.AppendDataArray(stream.data() + 3000, 3000), 1);
    take();
    ASSERT_LE(got.size(), stream.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(byteAt(i), got[i]) << "byte " << i << " of " << got.size();
    EXPECT_GE(driver.GetFifoEmptyLen(), 1) << "the read index left the driver's ring";
}

}  // namespace
