// Tests of CMyFifo<T>: ring arithmetic, growth, runs, in-place access,
// caller storage, threads and a ring shared by two processes.
#include "basekit/containers/myfifo.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "basekit/buffers/sharefilemapping.h"

namespace {

using Clock = std::chrono::steady_clock;

// Counts live objects, so that leaks and double destruction show.
struct Counted {
    static inline int live = 0;
    int value = 0;
    Counted() { ++live; }
    Counted(int v) : value(v) { ++live; }
    Counted(const Counted& o) : value(o.value) { ++live; }
    Counted& operator=(const Counted&) = default;
    ~Counted() { --live; }
};

// Runs f on another thread and tells whether it finished within 5 seconds
// (a lock left held would make it wait).
template <typename F>
bool FinishesOnOtherThread(F f) {
    auto done = std::async(std::launch::async, f);
    return done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

std::string Drain(CMyFifo<char>& f) {
    std::string out;
    char c;
    while (f.GetData(c)) out += c;
    return out;
}

}  // namespace

TEST(MyFifo, CreateFifoCountsAndNoRing) {
    CMyFifo<int> f;
    int v = 7;
    EXPECT_EQ(f.GetData(v), 0);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(f.GetFifoLen(), 0);
    EXPECT_EQ(f.AppendData(1, 0), 0);
    EXPECT_EQ(f.GetNextAppendFifoDatPointer(0), nullptr);
    EXPECT_EQ(f.GetCurGetFifoDataPointer(), nullptr);
    EXPECT_THROW(f.GetFifoEmptyLen(), CMy_Assert_Exception);
    EXPECT_THROW(f.ClearFifo(), CMy_Assert_Exception);
    EXPECT_THROW(f.AppendDataBatch(&v, 1), CMy_Assert_Exception);
    EXPECT_THROW(f.GetDataBatch(&v, 1), CMy_Assert_Exception);
    // A growing append makes 3 slots.
    EXPECT_EQ(f.AppendData(5, 1), 1);
    EXPECT_EQ(f.GetFifoSize(), 3);
    EXPECT_EQ(f.GetFifoLen(), 1);
    EXPECT_EQ(f.GetFifoEmptyLen(), 1);

    CMyFifo<int> one;
    EXPECT_EQ(one.CreateFifo(1), 1);
    EXPECT_EQ(one.GetFifoSize(), 2);
    EXPECT_EQ(one.AppendData(1, 0), 1);
    EXPECT_EQ(one.AppendData(2, 0), 0);
    EXPECT_EQ(one.GetFifoLen(), 1);
    EXPECT_EQ(one.GetFifoEmptyLen(), 0);
    EXPECT_THROW(one.CreateFifo(0), CMy_Assert_Exception);
    EXPECT_THROW(one.CreateFifo(-1), CMy_Assert_Exception);
    EXPECT_EQ(one.GetFifoLen(), 1);  // a refused CreateFifo keeps the ring

    // CreateFifo on a ring with elements drops them; ClearFifo keeps the slot count.
    one.CreateFifo(3);
    EXPECT_EQ(one.GetFifoLen(), 0);
    EXPECT_EQ(one.GetFifoBase()->m_nGetPos, 0);
    EXPECT_EQ(one.GetFifoBase()->m_nAppendPos, 0);
    one.AppendData(1);
    one.AppendData(2);
    EXPECT_EQ(one.ClearFifo(), 1);
    EXPECT_EQ(one.GetFifoLen(), 0);
    EXPECT_EQ(one.GetFifoSize(), 4);
}

TEST(MyFifo, GrowingAppendKeepsOrder) {
    CMyFifo<char> f;
    f.CreateFifo(4);  // 5 slots
    // Move the positions first so that the stored run wraps.
    for (char c : std::string("xyz")) f.AppendData(c);
    EXPECT_EQ(Drain(f), "xyz");
    for (char c : std::string("abcd")) ASSERT_EQ(f.AppendData(c, 0), 1);
    EXPECT_EQ(f.AppendData('e', 0), 0);
    EXPECT_EQ(f.AppendData('e', 1), 1);
    EXPECT_EQ(f.GetFifoSize(), 12);
    EXPECT_EQ(f.GetFifoBase()->m_nGetPos, 1);
    EXPECT_EQ(f.GetFifoBase()->m_nAppendPos, 6);  // e went to slot 5
    EXPECT_EQ(f.GetFifoData()[5], 'e');
    EXPECT_EQ(Drain(f), "abcde");

    // A smaller or equal slot count would overrun the new array: refused.
    EXPECT_THROW(f.ReallocateFifo(12), CMy_Assert_Exception);
    EXPECT_THROW(f.ReallocateFifo(3), CMy_Assert_Exception);
    EXPECT_EQ(f.GetFifoSize(), 12);
    f.AppendData('q');
    EXPECT_EQ(Drain(f), "q");
    // Without a ring, ReallocateFifo(n) makes n + 1 slots.
    CMyFifo<char> g;
    g.ReallocateFifo(4);
    EXPECT_EQ(g.GetFifoSize(), 5);
}

// Each end keeps a copy of the other end's position; every operation that
// moves both positions must leave neither end counting from an old copy (the
// taker would read dropped or moved slots, the appender overwrite unread ones).
TEST(MyFifo, ResettingTheRingRefreshesWhatEachEndSaw) {
    struct Case {
        const char* name;
        void (*reset)(CMyFifo<char>&);
        const char* left;  // what the taker finds afterwards
        int room;          // free places once drained
    };
    const Case cases[] = {
        {"clear", [](CMyFifo<char>& f) { f.ClearFifo(); }, "", 4},
        {"create", [](CMyFifo<char>& f) { f.CreateFifo(6); }, "", 6},
        {"reallocate", [](CMyFifo<char>& f) { f.ReallocateFifo(9); }, "bcd", 8},
        {"growing append", [](CMyFifo<char>& f) { f.AppendData('e', 0), f.AppendData('f', 1); }, "bcdef", 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMyFifo<char> f;
        f.CreateFifo(4);  // 5 slots
        for (char ch : std::string("xyz")) f.AppendData(ch);
        EXPECT_EQ(Drain(f), "xyz");  // both positions at 3
        for (char ch : std::string("abcd")) ASSERT_EQ(f.AppendData(ch), 1);
        EXPECT_EQ(f.AppendData('!'), 0);  // full: the appender has read the get position
        char out = 0;
        ASSERT_EQ(f.GetData(out), 1);  // the taker has read the append position
        EXPECT_EQ(out, 'a');
        c.reset(f);
        EXPECT_EQ(Drain(f), c.left);
        int room = 0;
        while (f.AppendData(static_cast<char>('0' + room), 0)) ++room;
        EXPECT_EQ(room, c.room);
        EXPECT_EQ(f.GetFifoLen(), room);
        EXPECT_EQ(Drain(f).substr(0, 2), "01");
    }
}

TEST(MyFifo, BatchesWrapAndCheckCounts) {
    CMyFifo<int> f;
    f.CreateFifo(7);  // 8 slots
    int scratch[8];
    for (int i = 0; i < 6; ++i) f.AppendData(100 + i);
    f.GetDataBatch(scratch, 6);
    ASSERT_EQ(f.GetFifoBase()->m_nGetPos, 6);
    const int run[5] = {1, 2, 3, 4, 5};
    f.AppendDataBatch(run, 5);
    const int slots[5] = {6, 7, 0, 1, 2};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(f.GetFifoData()[slots[i]], run[i]) << i;
    EXPECT_EQ(f.GetFifoBase()->m_nAppendPos, 3);
    EXPECT_EQ(f.GetFifoEmptyLen(), 2);

    // Runs beyond the free or stored count: report, nothing moved, locks free.
    EXPECT_THROW(f.AppendDataBatch(run, 3), CMy_Assert_Exception);
    EXPECT_THROW(f.AppendDataBatch(run, 0), CMy_Assert_Exception);
    EXPECT_EQ(f.GetFifoLen(), 5);
    EXPECT_THROW(f.GetDataBatch(scratch, 6), CMy_Assert_Exception);
    EXPECT_THROW(f.GetDataBatch(scratch, 0), CMy_Assert_Exception);
    EXPECT_EQ(f.GetFifoLen(), 5);
    EXPECT_TRUE(FinishesOnOtherThread([&] { return f.AppendData(9) + f.GetFifoLen(); }));

    f.GetDataBatch(scratch, 6);
    const int expected[6] = {1, 2, 3, 4, 5, 9};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(scratch[i], expected[i]) << i;
    EXPECT_EQ(f.GetFifoLen(), 0);
}

// An in-place run is handed over as the free slots in ring order, and is
// stored only when the fill says so: a refused or throwing fill leaves the
// elements and both positions as they were, and the lock free.
TEST(MyFifo, InPlaceBatchesWrapAndStoreOnlyWhatTheFillKeeps) {
    CMyFifo<int> f;
    f.CreateFifo(7);  // 8 slots
    int scratch[8];
    for (int i = 0; i < 6; ++i) f.AppendData(100 + i);
    f.GetDataBatch(scratch, 5);  // one left, at slot 5; append position 6
    auto write = [](int from) {
        return [from](int* run, int runCount, int* wrapped, int wrappedCount) {
            for (int i = 0; i < runCount; ++i) run[i] = from + i;
            for (int i = 0; i < wrappedCount; ++i) wrapped[i] = from + runCount + i;
            return from > 0;
        };
    };
    EXPECT_FALSE(f.FillDataBatch(5, write(-10)));
    EXPECT_THROW(f.FillDataBatch(5, [](int* run, int, int*, int) -> bool {
        run[0] = 77;
        throw CMy_Assert_Exception();
    }),
                 CMy_Assert_Exception);
    EXPECT_EQ(f.GetFifoLen(), 1);
    EXPECT_EQ(f.GetFifoBase()->m_nAppendPos, 6);
    int calls = 0;
    EXPECT_THROW(f.FillDataBatch(7, [&](int*, int, int*, int) { return ++calls > 0; }), CMy_Assert_Exception);
    EXPECT_EQ(calls, 0);
    // Slots 6 and 7, then 0 ... 2.
    EXPECT_TRUE(f.FillDataBatch(5, [&](int* run, int runCount, int* wrapped, int wrappedCount) {
        EXPECT_EQ(run, f.GetFifoData() + 6);
        EXPECT_EQ(runCount, 2);
        EXPECT_EQ(wrapped, f.GetFifoData());
        EXPECT_EQ(wrappedCount, 3);
        return write(1)(run, runCount, wrapped, wrappedCount);
    }));
    EXPECT_TRUE(FinishesOnOtherThread([&] { return f.AppendData(9) + f.GetFifoLen(); }));
    f.GetDataBatch(scratch, 7);
    const int expected[7] = {105, 1, 2, 3, 4, 5, 9};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(scratch[i], expected[i]) << i;
}

TEST(MyFifo, TakenSlotsKeepTheirCopies) {
    auto shared = std::make_shared<int>(42);
    CMyFifo<std::shared_ptr<int>> f;
    f.CreateFifo(3);
    f.AppendData(shared);
    std::shared_ptr<int> out;
    ASSERT_EQ(f.GetData(out), 1);
    EXPECT_EQ(shared.use_count(), 3);  // the local, the taken copy and the slot
    f.ClearFifo();
    EXPECT_EQ(shared.use_count(), 3);

    // Growth, creation and destruction balance every element object.
    {
        CMyFifo<Counted> c;
        for (int i = 0; i < 100; ++i) c.AppendData(Counted(i), 1);
        Counted x;
        for (int i = 0; i < 100; ++i) {
            ASSERT_EQ(c.GetData(x), 1);
            ASSERT_EQ(x.value, i);
        }
        c.CreateFifo(10);
    }
    EXPECT_EQ(Counted::live, 0);
}

TEST(MyFifo, InPlaceAccess) {
    CMyFifo<std::string> f;
    f.CreateFifo(2);
    std::string* slot = f.GetNextAppendFifoDatPointer(0);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(f.GetFifoBase()->m_nAppendPointerCount, 1);
    *slot = "filled in place";
    // The append end stays locked until the commit; the get end does not.
    EXPECT_TRUE(FinishesOnOtherThread([&] { return f.GetFifoLen(); }));
    f.SetNextAppendFifoDataToNext();
    EXPECT_EQ(f.GetFifoBase()->m_nAppendPointerCount, 0);

    const std::string* read = f.GetCurGetFifoDataPointer();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(*read, "filled in place");
    EXPECT_EQ(f.GetFifoBase()->m_nGetPointerCount, 1);
    EXPECT_EQ(f.GetFifoBase()->m_nAppendPointerCount, 0);
    f.SetCurGetFifoDataToNext();
    EXPECT_EQ(f.GetFifoBase()->m_nGetPointerCount, 0);
    EXPECT_EQ(f.GetCurGetFifoDataPointer(), nullptr);
    EXPECT_EQ(f.GetFifoLen(), 0);

    // Commits that do not match an open access, or find the ring full or empty.
    EXPECT_THROW(f.SetCurGetFifoDataToNext(), CMy_Assert_Exception);
    EXPECT_THROW(f.SetNextAppendFifoDataToNext(), CMy_Assert_Exception);
    f.AppendData("a");
    ASSERT_NE(f.GetNextAppendFifoDatPointer(0), nullptr);
    f.AppendData("b");  // this thread fills the ring behind its own open slot (misuse)
    EXPECT_THROW(f.SetNextAppendFifoDataToNext(), CMy_Assert_Exception);
    EXPECT_EQ(f.GetNextAppendFifoDatPointer(0), nullptr);  // full
    EXPECT_NE(f.GetNextAppendFifoDatPointer(1), nullptr);  // grows
    f.SetNextAppendFifoDataToNext();
    EXPECT_EQ(f.GetFifoLen(), 3);
    // Every lock was given back: another thread gets both ends.
    EXPECT_TRUE(FinishesOnOtherThread([&] { return f.GetFifoEmptyLen() + f.GetFifoLen(); }));

    // Destroying the FIFO with an open read raises the report and frees the locks.
    EXPECT_THROW(
        {
            CMyFifo<int> g;
            g.CreateFifo(2);
            g.AppendData(1);
            ASSERT_NE(g.GetCurGetFifoDataPointer(), nullptr);
        },
        CMy_Assert_Exception);
}

TEST(MyFifo, CallerStorageIsNeverFreedOrOverrun) {
    struct Storage {
        CMyFifoBaseDataStruct base;
        int slots[5];
        int guard;
    } storage{};
    storage.guard = 0x5A5A5A5A;
    CMyFifo<int> a;
    EXPECT_THROW(a.CreateFifoWithData(4, storage.slots, 4, &storage.base, 1), CMy_Assert_Exception);
    EXPECT_EQ(a.CreateFifoWithData(4, storage.slots, 5, &storage.base, 1), 1);
    EXPECT_EQ(storage.base.m_nFifoSize, 5);
    for (int i = 1; i <= 4; ++i) ASSERT_EQ(a.AppendData(i, 1), 1);
    EXPECT_EQ(a.AppendData(5, 1), 0);  // full: a ring in caller storage never grows
    EXPECT_EQ(a.GetNextAppendFifoDatPointer(1), nullptr);
    EXPECT_THROW(a.ReallocateFifo(11), CMy_Assert_Exception);
    EXPECT_EQ(a.GetFifoSize(), 5);

    // A second FIFO joins the ring from its record and continues there.
    CMyFifo<int> b;
    EXPECT_EQ(b.CreateFifoWithData(4, storage.slots, 5, &storage.base, 0), 1);
    int v = 0;
    ASSERT_EQ(b.GetData(v), 1);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(a.GetFifoLen(), 3);
    EXPECT_EQ(a.AppendData(5), 1);
    std::vector<int> got;
    while (b.GetData(v)) got.push_back(v);
    EXPECT_EQ(got, (std::vector<int>{2, 3, 4, 5}));

    // A record that does not describe the ring is refused.
    CMyFifo<int> c;
    CMyFifoBaseDataStruct zero{};
    EXPECT_EQ(c.CreateFifoWithData(4, storage.slots, 5, &zero, 0), 0);
    CMyFifoBaseDataStruct bad{9, 0, 5, 0, 0};
    EXPECT_EQ(c.CreateFifoWithData(4, storage.slots, 5, &bad, 0), 0);
    EXPECT_EQ(c.GetFifoSize(), 0);

    // CreateFifo leaves the caller storage and makes an own ring.
    a.CreateFifo(2);
    EXPECT_EQ(a.GetFifoSize(), 3);
    a.AppendData(77);
    EXPECT_EQ(storage.base.m_nFifoSize, 5);
    EXPECT_EQ(storage.guard, 0x5A5A5A5A);
}

// A record left by another process is joined only when both positions lie
// inside the ring: the first position outside, at the slot count itself,
// is refused as surely as a negative one.
TEST(MyFifo, JoiningRefusesPositionsOutsideTheRing) {
    struct Case {
        int get, append, accepted;
    };
    const Case cases[] = {{0, 0, 1}, {4, 4, 1}, {4, 0, 1}, {5, 0, 0}, {0, 5, 0}, {-1, 0, 0}, {0, -1, 0}, {5, 5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "get " << c.get << " append " << c.append);
        int slots[5] = {};
        CMyFifoBaseDataStruct base{c.get, c.append, 5, 0, 0};
        CMyFifo<int> f;
        EXPECT_EQ(f.CreateFifoWithData(4, slots, 5, &base, 0), c.accepted);
        EXPECT_EQ(f.GetFifoSize(), c.accepted ? 5 : 0);
    }
}

TEST(MyFifo, OneProducerOneConsumerKeepOrder) {
    constexpr int kCount = 1000000;
    CMyFifo<int> f;
    f.CreateFifo(1023);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    std::thread producer([&] {
        int batch[16];
        for (int i = 0; i < kCount && Clock::now() < deadline;) {
            // Single appends and runs, so that both paths race the consumer.
            if (i % 7 == 0 && f.GetFifoEmptyLen() >= 16 && i + 16 <= kCount) {
                for (int k = 0; k < 16; ++k) batch[k] = i + k;
                f.AppendDataBatch(batch, 16);
                i += 16;
            } else if (f.AppendData(i, 0)) {
                ++i;
            } else {
                std::this_thread::yield();
            }
        }
    });
    int expected = 0;
    bool inOrder = true;
    while (expected < kCount && Clock::now() < deadline) {
        int* p = f.GetCurGetFifoDataPointer();
        if (p == nullptr) {
            std::this_thread::yield();
            continue;
        }
        inOrder = inOrder && *p == expected;
        f.SetCurGetFifoDataToNext();
        ++expected;
        int v;
        if (f.GetData(v)) {
            inOrder = inOrder && v == expected;
            ++expected;
        }
    }
    producer.join();
    EXPECT_EQ(expected, kCount);
    EXPECT_TRUE(inOrder);
}

// Several threads at each end, arriving while the ends are in use: the first
// producer works alone and ends, the next takes its end over, two more join
// it; a second consumer joins the first. Every element arrives exactly once,
// and each consumer sees each producer's elements in the order appended.
TEST(MyFifo, ManyThreadsAtEachEndDeliverEveryElementOnceInOrder) {
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 100000;
    CMyFifo<int> f;
    f.CreateFifo(255);
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    auto produce = [&](int id) {
        for (int seq = 0; seq < kPerProducer && Clock::now() < deadline;) {
            if (f.AppendData(id << 24 | seq, 0)) {
                ++seq;
            } else {
                std::this_thread::yield();
            }
        }
    };
    std::vector<std::atomic<unsigned char>> seen(kProducers * kPerProducer);
    std::atomic<int> taken{0};
    std::atomic<bool> outOfOrder{false};
    auto consume = [&] {
        int last[kProducers];
        for (int& l : last) l = -1;
        while (taken.load() < kProducers * kPerProducer && Clock::now() < deadline) {
            int v;
            if (!f.GetData(v)) {
                std::this_thread::yield();
                continue;
            }
            const int id = v >> 24, seq = v & 0xFFFFFF;
            if (id < 0 || id >= kProducers || seq >= kPerProducer || seq <= last[id]) outOfOrder = true;
            if (id >= 0 && id < kProducers && seq < kPerProducer) {
                last[id] = seq;
                seen[id * kPerProducer + seq].fetch_add(1);
            }
            taken.fetch_add(1);
        }
    };
    std::thread firstConsumer(consume);
    std::thread(produce, 0).join();  // alone, then ended
    std::thread second(produce, 1);  // takes over the ended producer's end
    while (taken.load() < kPerProducer + 1000 && Clock::now() < deadline) std::this_thread::yield();
    std::thread third(produce, 2), fourth(produce, 3);
    std::thread secondConsumer(consume);
    second.join();
    third.join();
    fourth.join();
    firstConsumer.join();
    secondConsumer.join();
    EXPECT_FALSE(outOfOrder.load());
    EXPECT_EQ(taken.load(), kProducers * kPerProducer);
    int wrong = 0;
    for (auto& s : seen) wrong += s.load() != 1;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(f.GetFifoLen(), 0);
}

TEST(MyFifo, TwoProcessesShareOneRing) {
    constexpr int kSlots = 64;
    constexpr int kCount = 200000;
    constexpr auto kStall = std::chrono::seconds(30);
    const std::string pid = std::to_string(getpid());
    const std::u16string name = u"Local\\MyFifoTest_" + std::u16string(pid.begin(), pid.end());
    constexpr size_t kBytes = 24 + kSlots * sizeof(int);
    CShareFileMapping map;
    ASSERT_EQ(map.OpenFileMapShareWithName(name.c_str(), kBytes), 1);
    auto* base = static_cast<CMyFifoBaseDataStruct*>(map.GetFileMapPointer());
    int* slots = reinterpret_cast<int*>(static_cast<char*>(map.GetFileMapPointer()) + 24);
    CMyFifo<int> consumer;
    ASSERT_EQ(consumer.CreateFifoWithData(kSlots - 1, slots, kSlots, base, 1), 1);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The producer process opens the block by name and joins the ring.
        int rc = 0;
        {
            CShareFileMapping mine;
            mine.OpenFileMapShareWithName(name.c_str(), kBytes);
            auto* b = static_cast<CMyFifoBaseDataStruct*>(mine.GetFileMapPointer());
            int* s = reinterpret_cast<int*>(static_cast<char*>(mine.GetFileMapPointer()) + 24);
            CMyFifo<int> producer;
            if (producer.CreateFifoWithData(kSlots - 1, s, kSlots, b, 0) != 1) rc = 2;
            // Bounded by a stall, not by the whole run: under load each
            // side may wait its turn for every ring's worth.
            auto deadline = Clock::now() + kStall;
            for (int i = 0; rc == 0 && i < kCount;) {
                if (producer.AppendData(i)) {
                    ++i;
                    deadline = Clock::now() + kStall;
                } else if (Clock::now() > deadline) {
                    rc = 3;
                } else {
                    std::this_thread::yield();
                }
            }
        }
        _exit(rc);
    }
    int expected = 0;
    bool inOrder = true;
    auto deadline = Clock::now() + kStall;
    while (expected < kCount && Clock::now() < deadline) {
        int v;
        if (consumer.GetData(v)) {
            inOrder = inOrder && v == expected;
            ++expected;
            deadline = Clock::now() + kStall;
        } else {
            std::this_thread::yield();
        }
    }
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 3000 && done == 0; ++i) {
        done = waitpid(child, &status, WNOHANG);
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    EXPECT_EQ(expected, kCount);
    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(MyFifoInPlace, AReadLeftAtTheHeadStaysTheOldest) {
    CMyFifo<int> fifo;
    fifo.CreateFifo(4);
    ASSERT_EQ(fifo.AppendData(7), 1);
    ASSERT_EQ(fifo.AppendData(8), 1);
    int* head = fifo.GetCurGetFifoDataPointer();
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(*head, 7);
    fifo.ReleaseCurGetFifoDataPointer();
    EXPECT_EQ(fifo.GetFifoLen(), 2);
    int value = 0;
    ASSERT_EQ(fifo.GetData(value), 1);
    EXPECT_EQ(value, 7);
    // Without an open in-place read the release is misuse.
    EXPECT_THROW(fifo.ReleaseCurGetFifoDataPointer(), CMy_Assert_Exception);
    ASSERT_EQ(fifo.GetData(value), 1);
    EXPECT_EQ(value, 8);
}
