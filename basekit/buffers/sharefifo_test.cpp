/*
 * Exercises the shared-memory name mapping, the mapping itself and the two rings built on it,
 * mostly with several objects in one process and once across a fork. That works in one process
 * because flock belongs to the open file description: each shm_open counts as a separate holder,
 * just as another process would. A block's life follows those locks, so the order in which objects
 * open and close decides who is first and who removes the name. Failures show up as
 * CMy_Assert_Exception, as captured message boxes or as a 0 result.
 */
#include "basekit/buffers/sharefifo.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "basekit/buffers/sharefilemapping.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"
#include "testsupport/signalstorm.h"

namespace {

// The process id keeps concurrent runs apart. A forked child has another id, so a name shared with
// it must be built before the fork.
std::u16string UniqueName(const char* what) {
    return Utf8ToUtf16(std::string("Global\\zrtest_") + what + "_" + std::to_string(getpid()));
}

TEST(SharedMemoryName, MapsWindowsNames) {
    EXPECT_EQ(ZR_SharedMemoryName(u"Global\\QuorvaneVirtualComReciever_Data"), "/zr.QuorvaneVirtualComReciever_Data");
    EXPECT_EQ(ZR_SharedMemoryName(u"a/b\\c"), "/zr.a_b_c");
    // "/zr." plus 400 characters exceeds 250, so the result is 233 characters, a dot and 16 hash
    // digits: exactly 250. The 401-character name has the same first 233, so only the hash tells
    // the two apart.
    const std::string longName = ZR_SharedMemoryName(std::u16string(400, u'x').c_str());
    EXPECT_LE(longName.size(), 250u);
    EXPECT_NE(longName, ZR_SharedMemoryName(std::u16string(401, u'x').c_str()));
}

TEST(CShareFileMapping, SharedZeroedAndStaleBlocksReinitialised) {
    const std::u16string name = UniqueName("map");
    {
        CShareFileMapping a, b;
        ASSERT_EQ(a.OpenFileMapShareWithName(name.c_str(), 4096), 1);
        EXPECT_EQ(a.BeFirstHolder(), 1);
        unsigned char* p = static_cast<unsigned char*>(a.GetFileMapPointer());
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[4095], 0);
        p[10] = 42;
        // a kept a shared lock after its set-up, so b fails to get the exclusive one and joins
        // without clearing; byte 10 survives.
        ASSERT_EQ(b.OpenFileMapShareWithName(name.c_str(), 4096), 1);
        EXPECT_EQ(b.BeFirstHolder(), 0);
        EXPECT_EQ(static_cast<unsigned char*>(b.GetFileMapPointer())[10], 42);
    }
    // A crashed holder leaves the object behind without a lock: the next
    // opener finds it stale and starts from zero.
    const std::string posixName = ZR_SharedMemoryName(name.c_str());
    // Made by hand and never locked, so c gets the exclusive lock at once, truncates the object to
    // 0 and grows it again, which drops the 7 at byte 10.
    int fd = shm_open(posixName.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 4096), 0);
    ASSERT_EQ(pwrite(fd, "\x07", 1, 10), 1);
    close(fd);
    CShareFileMapping c;
    ASSERT_EQ(c.OpenFileMapShareWithName(name.c_str(), 4096), 1);
    EXPECT_EQ(c.BeFirstHolder(), 1);
    EXPECT_EQ(static_cast<unsigned char*>(c.GetFileMapPointer())[10], 0);
    c.CloseFileMap();
    EXPECT_LT(shm_open(posixName.c_str(), O_RDWR, 0600), 0);  // the last holder removed the name
}

TEST(CShareFileMapping, MapFailureAssertsAndLeavesNoName) {
    // A block too large to reserve or map (tmpfs accepts the size as a length).
    const std::u16string name = UniqueName("huge");
    SetMessageBoxCapture(true);
    CShareFileMapping m;
    // 2^62 still fits a signed 64-bit file length, so the size is refused for want of room and not
    // as a negative number.
    EXPECT_THROW(m.OpenFileMapShareWithName(name.c_str(), 1ull << 62), CMy_Assert_Exception);
    auto boxes = TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
    // The loop accepts an empty list, because a failing mmap raises the assertion without a
    // message box.
    for (const auto& box : boxes) EXPECT_EQ(box.text.rfind(u"CreateFileMapping Error:ErrorCode:", 0), 0u);
    EXPECT_EQ(m.GetFileMapPointer(), nullptr);
    EXPECT_LT(shm_open(ZR_SharedMemoryName(name.c_str()).c_str(), O_RDWR, 0600), 0);  // no name left behind
}

// An opener that waits for the first holder to finish its set-up goes on
// waiting when signals interrupt the wait, and then joins the block.
TEST(CShareFileMapping, JoinerWaitingForTheFirstHolderOutlastsSignals) {
    const std::u16string name = UniqueName("busy");
    const std::string posixName = ZR_SharedMemoryName(name.c_str());
    // A first holder still setting the block up: it holds the lock exclusively.
    const int first = shm_open(posixName.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(first, 0);
    ASSERT_EQ(0, ftruncate(first, 4096));
    // Makes the joiner's non-blocking exclusive attempt fail, which sends it into the blocking
    // wait for a shared lock.
    ASSERT_EQ(0, flock(first, LOCK_EX | LOCK_NB));
    std::thread finisher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Downgraded, not released: with no lock left here, a late joiner could take the exclusive
        // lock and become first holder itself.
        flock(first, LOCK_SH);  // set up: others may join now
    });
    SetMessageBoxCapture(true);
    CShareFileMapping joiner;
    int opened = 0;
    {
        zrtest::SignalStorm storm;
        EXPECT_NO_THROW(opened = joiner.OpenFileMapShareWithName(name.c_str(), 4096));
    }
    finisher.join();
    const auto boxes = TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
    EXPECT_EQ(1, opened);
    EXPECT_TRUE(boxes.empty()) << Utf16ToUtf8(boxes.front().text);
    EXPECT_NE(nullptr, joiner.GetFileMapPointer());
    EXPECT_EQ(0, joiner.BeFirstHolder());
    joiner.CloseFileMap();
    close(first);
    // The descriptor first still held its shared lock when the joiner closed, so the joiner left
    // the name in place.
    shm_unlink(posixName.c_str());
}

TEST(CShareFifo2, HeaderChecksAndAsserts) {
    const std::u16string name = UniqueName("ring2");
    CShareFifo2 w, r, bad;
    ASSERT_EQ(w.InitFifo(name.c_str(), 100, 1), 1);
    const int32_t* h = w.GetHeader();
    EXPECT_EQ(h[0], 0);
    EXPECT_EQ(h[1], 0);
    // One byte of the ring stays unused, so that equal indices mean empty and not full: 100 usable
    // bytes need a ring of 101.
    EXPECT_EQ(h[2], 101);
    ASSERT_EQ(r.InitFifo(name.c_str(), 100, 0), 1);  // attaches to the existing header
    EXPECT_EQ(bad.InitFifo(name.c_str(), 50, 0), 0);  // other geometry: not attached
    EXPECT_EQ(w.GetFifoEmptyLen(), 100);
    std::vector<unsigned char> data(100, 3), out(100);
    EXPECT_EQ(w.AppendDataBatch(data.data(), 0), 1);
    EXPECT_THROW(w.AppendDataBatch(data.data(), 101), CMy_Assert_Exception);
    ASSERT_EQ(w.AppendDataBatch(data.data(), 60), 1);
    EXPECT_EQ(r.GetFifoLen(), 60);
    EXPECT_THROW(r.GetDataBatch(out.data(), 0), CMy_Assert_Exception);
    EXPECT_THROW(r.GetDataBatch(out.data(), 61), CMy_Assert_Exception);
    ASSERT_EQ(r.GetDataBatch(out.data(), 60), 1);
    // Both indices stand at 60, so 41 bytes fill positions 60 to 100 and 29 go to the start; the
    // write index becomes 130 mod 101 = 29.
    ASSERT_EQ(w.AppendDataBatch(data.data(), 70), 1);  // wraps
    ASSERT_EQ(r.GetDataBatch(out.data(), 70), 1);
    EXPECT_EQ(out[69], 3);
    // A stale or corrupt index is refused, never used to copy.
    w.GetHeader()[0] = 5000;
    // The result is 0 and not an assertion, so the indices are checked before n is compared with
    // the bytes held.
    EXPECT_EQ(r.GetDataBatch(out.data(), 1), 0);
    EXPECT_EQ(w.AppendDataBatch(data.data(), 1), 0);
    EXPECT_EQ(r.GetFifoLen(), 0);
}

TEST(CShareFifo2, TwoProcessesStreamBytesExactly) {
    const std::u16string name = UniqueName("stream");
    constexpr int kCapacity = 0x200000;
    constexpr int kTotal = 3 * 1024 * 1024;
    CShareFifo2 reader;
    // The header is written before the fork, so the child can attach with init 0 and find a
    // matching ring length.
    ASSERT_EQ(reader.InitFifo(name.c_str(), kCapacity, 1), 1);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 1;
        {
            CShareFifo2 writer;
            if (writer.InitFifo(name.c_str(), kCapacity, 0) == 1) {
                std::mt19937 rng(5489);
                std::vector<unsigned char> chunk(100000);
                int sent = 0;
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (sent < kTotal && std::chrono::steady_clock::now() < deadline) {
                    const int n = std::min<int>(1 + static_cast<int>(rng() % 100000), kTotal - sent);
                    while (writer.GetFifoEmptyLen() < n && std::chrono::steady_clock::now() < deadline) usleep(100);
                    // Appending more than the free room would raise the assertion, so a wait that
                    // ran out of time ends the loop.
                    if (writer.GetFifoEmptyLen() < n) break;
                    // Each value follows from its position in the stream. The ring length 2097153
                    // leaves 48 modulo 251, so a byte from the wrong lap would not match.
                    for (int i = 0; i < n; ++i) chunk[i] = static_cast<unsigned char>((sent + i) % 251);
                    writer.AppendDataBatch(chunk.data(), n);
                    sent += n;
                }
                status = sent == kTotal ? 0 : 2;
            }
        }
        // Skips the destructor of the inherited reader, which would try for the exclusive lock
        // through the descriptor shared with the parent and could remove the name.
        _exit(status);
    }
    std::vector<unsigned char> chunk(77777);
    int got = 0;
    bool exact = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (got < kTotal && std::chrono::steady_clock::now() < deadline) {
        const int n = std::min({reader.GetFifoLen(), 77777, kTotal - got});
        // GetDataBatch asserts on n below 1, so an empty ring is polled instead.
        if (n <= 0) {
            usleep(100);
            continue;
        }
        ASSERT_EQ(reader.GetDataBatch(chunk.data(), n), 1);
        for (int i = 0; i < n; ++i) exact &= chunk[i] == static_cast<unsigned char>((got + i) % 251);
        got += n;
    }
    int status = -1;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(got, kTotal);
    EXPECT_TRUE(exact);
}

TEST(CShareFifo, DriverLayoutIsReadCorrectly) {
    const std::u16string name = UniqueName("vcom");
    CShareFifo fifo;
    ASSERT_EQ(fifo.CreateFifo(1, 1048576, name.c_str()), 1);
    // A raw writer of the same layout, standing in for the driver.
    CShareFileMapping raw;
    // Joins as a second holder with the same size, so the header CreateFifo wrote is still there.
    ASSERT_EQ(raw.OpenFileMapShareWithName(name.c_str(), 16 + 1048576), 1);
    int32_t* h = static_cast<int32_t*>(raw.GetFileMapPointer());
    EXPECT_EQ(h[0], 0);
    EXPECT_EQ(h[1], 0);
    EXPECT_EQ(h[2], 1048576);
    EXPECT_EQ(h[3], 1);
    unsigned char* ring = reinterpret_cast<unsigned char*>(h) + 16;
    // Write 5 bytes across the end of the ring.
    h[0] = h[1] = 1048574;
    // Fills slots 1048574, 1048575, 0, 1 and 2; the write index then wraps to 3, and (3 - 1048574)
    // mod 1048576 gives the 5 held.
    for (int i = 0; i < 5; ++i) ring[(1048574 + i) % 1048576] = static_cast<unsigned char>('a' + i);
    h[1] = 3;
    EXPECT_EQ(fifo.GetFifoLen(), 5);
    unsigned char out[6] = {};
    ASSERT_EQ(fifo.GetDataArray(out, 5), 1);
    EXPECT_STREQ(reinterpret_cast<char*>(out), "abcde");
    EXPECT_EQ(h[0], 3);
    h[1] = 2000000;  // a corrupt index from the other side
    EXPECT_EQ(fifo.GetDataArray(out, 1), 0);
    EXPECT_THROW(fifo.ExpandFifo(2000000), CMy_Assert_Exception);
}

}  // namespace
