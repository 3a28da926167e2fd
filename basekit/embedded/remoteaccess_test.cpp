#include "basekit/embedded/remoteaccess.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#include <thread>
#include <vector>

#include "basekit/embedded/pipestream_testhelper.h"
#include "basekit/embedded/remoteaccess_testhelper.h"
#include "basekit/embedded/spi.h"
#include "basekit/embedded/stm32f10x_gpio.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "testsupport/mcusim/simstm32f10x.h"
#include "testsupport/childprocess.h"
#include "testsupport/mcusim/simwire.h"

namespace {

using remotetest::Pair;
using remotetest::Served;
using remotetest::TwoWords;

CMyArray<char> Block(const std::vector<int>& v) {
    CMyArray<char> a;
    for (int b : v) a.Add(static_cast<char>(b));
    return a;
}

std::vector<int> Bytes(const CMyArray<char>& a) {
    std::vector<int> v;
    for (int i = 0; i < a.GetSize(); ++i) v.push_back(static_cast<unsigned char>(a[i]));
    return v;
}

CMyArray<char> Req(int cmd, int width, int count, uint32_t addr, int n = 12) {
    CMyArray<char> b(n);
    std::memset(b.GetData(), 0, n);
    b[0] = static_cast<char>(cmd);
    b[1] = static_cast<char>(width);
    b[2] = static_cast<char>(count & 0xFF);
    b[3] = static_cast<char>((count >> 8) & 0xFF);
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<char>(addr >> (8 * i));
    return b;
}

uint32_t Get32(const CMyArray<char>& b, int at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
    return v;
}

CMyArray<char> I2CReq(int addr, int retry, int r, const std::vector<int>& w) {
    CMyArray<char> b = Req(Cmd_SoftI2C_WnR, 1, static_cast<int>(w.size()), static_cast<uint32_t>(addr),
                           static_cast<int>(20 + w.size()));
    for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<char>(retry >> (8 * i));
    for (int i = 0; i < 4; ++i) b[12 + i] = static_cast<char>(r >> (8 * i));
    for (size_t i = 0; i < w.size(); ++i) b[16 + static_cast<int>(i)] = static_cast<char>(w[i]);
    return b;
}

CMyArray<char> CreateReq(int sclGroup, int sclPin, int sdaGroup, int sdaPin) {
    CMyArray<char> b = Req(Cmd_SoftI2C_Create, 1, 4, 0, 16);
    b[8] = static_cast<char>(sclGroup);
    b[9] = static_cast<char>(sclPin);
    b[10] = static_cast<char>(sdaGroup);
    b[11] = static_cast<char>(sdaPin);
    return b;
}

}  // namespace

TEST(RemoteAccessProtocol, RepliesExactToTheByte) {
    Pair p;
    EXPECT_EQ(Bytes(p.Ask(Req(Cmd_GetVer, 0, 0, 0))), (std::vector<int>{0, 1, 4, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}));
    // The server's memory is the simulated target: a read of 3 half-words of SRAM.
    p.sim.Poke(0x40010004, 0);
    uint16_t words[3] = {0x1122, 0x3344, 0x5566};
    p.sim.Access_WriteBase(C_MyAccess::Ptr(0x20000100), words, 3, 2);
    const CMyArray<char> read = p.Ask(Req(Cmd_Read, 2, 3, 0x20000100));
    ASSERT_EQ(read.GetSize(), 18);
    const std::vector<int> readBytes = Bytes(read);
    EXPECT_EQ(std::vector<int>(readBytes.begin(), readBytes.begin() + 14),
              (std::vector<int>{2, 2, 3, 0, 0x00, 0x01, 0x00, 0x20, 0x22, 0x11, 0x44, 0x33, 0x66, 0x55}));
    p.sim.m_log.clear();
    EXPECT_EQ(p.Ask(Req(Cmd_Write, 4, 0, 0x20000100)).GetSize(), 0);
    EXPECT_TRUE(p.sim.m_log.empty()) << "a write of 0 elements moves nothing";
    for (int code : {5, 99, 200}) {
        EXPECT_EQ(p.Ask(Req(code, 4, 1, 0x20000100, 16)).GetSize(), 0) << code;
    }
    EXPECT_TRUE(p.sim.m_log.empty());
}

TEST(RemoteAccessProtocol, I2CBusOnTheTargetsPins) {
    C_MyAccess_Server::ReleaseSoftI2C();
    Pair p;
    CSimI2CBus bus;
    p.sim.Tie(1, 6, bus.m_scl);
    p.sim.Tie(1, 7, bus.m_sda);
    bus.m_mem[0x20] = 0xAB;
    bus.m_mem[0x21] = 0xCD;
    // 102 before any 101: ignored (no reply), the server goes on.
    EXPECT_EQ(p.Ask(I2CReq(0xA0, 1, 4, {})).GetSize(), 0);
    EXPECT_EQ(p.Ask(CreateReq(0, 0, 0, 1)).GetSize(), 0);  // pins without the bus
    EXPECT_EQ(p.Ask(CreateReq(1, 6, 1, 7)).GetSize(), 0);  // replaces it
    // W 2 (pointer 0x20 and a byte), R 0: 12 bytes, count 0.
    CMyArray<char> reply = p.Ask(I2CReq(0xA0, 1, 0, {0x30, 0x5A}));
    EXPECT_EQ(reply.GetSize(), 12);
    EXPECT_EQ(reply[2] | reply[3], 0);
    EXPECT_EQ(bus.m_mem[0x30], 0x5A) << "word address 0x30, then the byte";
    // Set the pointer, then W 0 and R 4 reads without writing.
    p.Ask(I2CReq(0xA0, 1, 0, {0x20}));
    bus.m_log.clear();
    reply = p.Ask(I2CReq(0xA0, 1, 4, {}));
    ASSERT_EQ(reply.GetSize(), 16);
    EXPECT_EQ(static_cast<unsigned char>(reply[2]), 4);
    EXPECT_EQ(static_cast<unsigned char>(reply[8]), 0xAB);
    EXPECT_EQ(static_cast<unsigned char>(reply[9]), 0xCD);
    EXPECT_EQ(bus.m_log.front(), "S");
    EXPECT_EQ(bus.m_log[1], "A1+") << "no write phase";
    // A transfer that counts more bytes to write than it carries, and one
    // whose read would not fit a reply block: neither moves a byte.
    CMyArray<char> shortWrite = I2CReq(0xA0, 1, 0, {0x30, 0x11});
    shortWrite[2] = 100;
    bus.m_log.clear();
    EXPECT_EQ(p.Ask(shortWrite).GetSize(), 0);
    EXPECT_TRUE(bus.m_log.empty());
    EXPECT_EQ(bus.m_mem[0x30], 0x5A);
    reply = p.Ask(I2CReq(0xA0, 1, 32756, {}));
    ASSERT_EQ(reply.GetSize(), 12);
    EXPECT_EQ(reply[2] | reply[3], 0);
    EXPECT_TRUE(bus.m_log.empty());
    C_MyAccess_Server::ReleaseSoftI2C();
}

// Nothing a peer sends ends the server or reaches outside its memory.
TEST(RemoteAccessProtocol, HostilePeerIsRefusedAndServedAfterwards) {
    C_MyAccess_Server::ReleaseSoftI2C();
    C_Stream_LoopBack_Xmit_Group group;
    C_Block2Stream_Xmit xa, xb;
    xa.Init(group.Get_New_Port());
    xb.Init(group.Get_New_Port());
    C_MyAccess_Server server(nullptr, &xb);  // its own arena
    auto ask = [&](const CMyArray<char>& r) {
        xa.Send_Block(r);
        EXPECT_EQ(server.Loop(), 1);
        CMyArray<char> reply;
        xa.Recv_Block(reply, 0);
        return reply;
    };
    const CMyArray<char> malloc16 = ask(Req(Cmd_Malloc, 0, 16, 0));
    ASSERT_EQ(malloc16.GetSize(), 12);
    const uint32_t block = Get32(malloc16, 4);
    EXPECT_NE(block, 0u);
    const uint32_t hostAddress = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&group));
    const CMyArray<char> mallocBig = ask(Req(Cmd_Malloc, 0, 32767, 0));
    ASSERT_EQ(mallocBig.GetSize(), 12);
    const uint32_t big = Get32(mallocBig, 4);
    ASSERT_NE(big, 0u);
    CMyArray<char> shortWrite = Req(Cmd_Write, 4, 100, big, 16);
    for (int i = 8; i < 16; ++i) shortWrite[i] = 0x77;
    const struct {
        const char* what;
        CMyArray<char> request;
        int replySize;  // -1: none
    } cases[] = {
        {"empty", CMyArray<char>(), -1},
        {"shorter than the header", Block({3, 4, 1}), -1},
        {"one byte short of the header", Block({3, 1, 1, 0, 0, 0, 0}), -1},
        {"a read outside the memory", Req(Cmd_Read, 4, 2, hostAddress), 12},
        {"a read past its block", Req(Cmd_Read, 4, 5, block), 12},
        {"a read of a negative count", Req(Cmd_Read, 1, -5, block), 12},
        {"a read whose reply no frame holds", Req(Cmd_Read, 1, 32756, big), 12},
        {"a read of words whose reply no frame holds", Req(Cmd_Read, 4, 8189, big), 12},
        {"a write shorter than its count", shortWrite, -1},
        {"a write past its data", Req(Cmd_Write, 4, 100, block, 16), -1},
        {"a write outside the memory", Req(Cmd_Write, 1, 4, hostAddress, 16), -1},
        {"a free of a foreign address", Req(Cmd_Free, 0, 0, hostAddress), -1},
        {"command 100", Req(Cmd_Reserved, 0, 0, 0), -1},
        {"an I2C transfer before any bus", I2CReq(0xA0, 0, 4, {}), -1},
        {"a bus on pins the chip lacks", CreateReq(9, 0, 1, 40), -1},
        {"a bus on port H", CreateReq(7, 0, 1, 7), -1},
        {"a data line on port H", CreateReq(1, 6, 7, 7), -1},
        {"a clock pin 16", CreateReq(1, 16, 1, 7), -1},
        {"a data pin 16", CreateReq(1, 6, 1, 16), -1},
        {"an I2C transfer after the refused buses", I2CReq(0xA0, 0, 4, {}), -1},
    };
    for (const auto& c : cases) {
        const CMyArray<char> reply = ask(c.request);
        EXPECT_EQ(reply.GetSize(), c.replySize < 0 ? 0 : c.replySize) << c.what;
        if (c.replySize == 12) {
            EXPECT_EQ(reply[2] | reply[3], 0) << c.what << ": count 0";
        }
    }
    // A write inside the block and a read back are served after all that.
    CMyArray<char> write = Req(Cmd_Write, 1, 4, block, 16);
    write[8] = 1, write[9] = 2, write[10] = 3, write[11] = 4;
    EXPECT_EQ(ask(write).GetSize(), 0);
    const CMyArray<char> back = ask(Req(Cmd_Read, 1, 4, block));
    ASSERT_EQ(back.GetSize(), 16);
    const std::vector<int> backBytes = Bytes(back);
    EXPECT_EQ(std::vector<int>(backBytes.begin() + 8, backBytes.begin() + 12), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(ask(Req(Cmd_GetVer, 0, 0, 0)).GetSize(), 16);
    // The largest read a frame holds is served; the short write above left the block as it was.
    const CMyArray<char> whole = ask(Req(Cmd_Read, 1, 32755, big));
    ASSERT_EQ(whole.GetSize(), 32767);
    EXPECT_EQ(Get32(whole, 0), 0x7FF30102u) << "code 2, width 1, count 32755";
    for (int i = 8; i < 32767; ++i) ASSERT_EQ(whole[i], 0) << i;
}

TEST(RemoteAccessClient, ExchangesWithAServerOnAnotherThread) {
    Served s;
    EXPECT_EQ(g_cDefaultAccess.GetVer(), 0);
    EXPECT_EQ(s.client.GetVer(), kRemoteAccessVersion);
    uint32_t word = 0;
    EXPECT_EQ(s.client.Access_ReadBase(C_MyAccess::Ptr(0x40021018), &word, 0, 4), 1);
    s.sim.Poke(0x40021018, 0x1234);
    EXPECT_EQ(s.client.Access_ReadBase(C_MyAccess::Ptr(0x40021018), &word, 1, 4), 1);
    EXPECT_EQ(word, 0x1234u);
    EXPECT_THROW(s.client.Access_ReadBase(C_MyAccess::Ptr(0x40021018), &word, -1, 4), CMy_Assert_Exception);
    EXPECT_THROW(s.client.Access_ReadBase(C_MyAccess::Ptr(0x40021018), &word, 65536, 4), CMy_Assert_Exception);
    EXPECT_THROW(s.client.Access_WriteBase(C_MyAccess::Ptr(0x40021018), &word, 1, 3), CMy_Assert_Exception);
    unsigned char three[8] = {};
    EXPECT_THROW(s.client.Access_ReadBase(C_MyAccess::Ptr(0x20000000), three, 1, 3), CMy_Assert_Exception);
    // A read that does not fit a block is refused before sending, not done.
    std::vector<uint16_t> big(40000);
    EXPECT_EQ(s.client.Access_ReadBase(C_MyAccess::Ptr(0x20000000), big.data(), 40000, 2), 0);
    int loop = -1;
    std::srand(31);
    EXPECT_EQ(s.client.Test(256, 300, loop), 1);
    EXPECT_EQ(loop, 299);
    EXPECT_EQ(s.client.Test(1, 20, loop), 1) << "zero-size blocks still get addresses";

    // The drivers leave the same register log through the link as directly.
    CSimSTM32F10x direct;
    auto drive = [](C_MyAccess* access) {
        C_STM32F10x_GPIO pin(access, 2, 9);
        pin.SetPPOutput(IOState_High);
        pin.Toggle();
        C_STM32F10x_SPI spi(access, 1, 0);
        spi.Init(1, 0, 1);
        spi.SetBaudRateDiv(8);
    };
    drive(&direct);
    s.sim.Poke(0x40021018, 0);  // the same start as the direct target
    s.sim.m_log.clear();
    drive(&s.client);
    // Writes have no reply: a round trip makes sure the server handled them.
    EXPECT_EQ(s.client.GetVer(), kRemoteAccessVersion);
    EXPECT_EQ(s.sim.m_log, direct.m_log);

    // A server that stops answering: the read fails within the bound.
    s.serve = false;
    s.xa.m_nWaitTimeoutMs = 50;
    EXPECT_EQ(s.client.Access_ReadBase(C_MyAccess::Ptr(0x40021018), &word, 1, 4), 0);
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(s.client.Access_Malloc(p, 4), 0);
    EXPECT_EQ(p, reinterpret_cast<void*>(1));
    EXPECT_THROW(s.client.GetVer(), const char*);

    // A second thread using the same client is not stuck behind the first:
    // each read ends after its bound (a hang would end the test by its time-out).
    int other = -1;
    std::thread second([&] {
        uint32_t v = 0;
        other = s.client.Access_ReadBase(C_MyAccess::Ptr(0x40021018), &v, 1, 4);
    });
    EXPECT_EQ(s.client.Access_ReadBase(C_MyAccess::Ptr(0x40021018), &word, 1, 4), 0);
    second.join();
    EXPECT_EQ(other, 0);
}

// A read the server could not do (outside its memory, past a block) is
// answered with fewer elements than asked: the caller gets a failure, not
// success with its buffer as it was.
TEST(RemoteAccessClient, ReadTheServerRefusedFails) {
    Served s(true);
    C_MyAccess_Client& client = s.client;
    void* block = nullptr;
    ASSERT_EQ(client.Access_Malloc(block, 8), 1);
    ASSERT_NE(block, nullptr);
    uint32_t words[4] = {0x11111111, 0x22222222, 0, 0};
    EXPECT_EQ(client.Access_WriteBase(block, words, 2, 4), 1);
    uint32_t back[4] = {0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA};
    EXPECT_EQ(client.Access_ReadBase(block, back, 2, 4), 1);
    EXPECT_EQ(back[0], 0x11111111u);
    EXPECT_EQ(back[1], 0x22222222u);
    const struct {
        const char* what;
        void* at;
        int count;
    } refused[] = {
        {"past the block", block, 4},
        {"outside the memory", C_MyAccess::Ptr(0x7FF00000), 1},
    };
    for (const auto& r : refused) {
        uint32_t got[4] = {0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA};
        EXPECT_EQ(client.Access_ReadBase(r.at, got, r.count, 4), 0) << r.what;
        EXPECT_EQ(got[0], 0xAAAAAAAAu) << r.what << ": nothing copied";
    }
    // A driver's register read over the link reports the refusal (it throws)
    // rather than going on with a value the target never gave.
    EXPECT_THROW(client.Access_RegRead(C_MyAccess::Reg<uint32_t>(0x7FF00000)), const char*);
    EXPECT_EQ(client.GetVer(), kRemoteAccessVersion) << "the link still serves";
}

// A device that answers after the client's bound: the late reply waits at
// the client's end. The next exchange resynchronises first and so takes its
// own reply, not the late one; once in step, a read is one request again.
TEST(RemoteAccessClient, LateReplyIsNotTakenForTheNextRequest) {
    TwoWords s;
    ASSERT_FALSE(::testing::Test::HasFailure());
    C_MyAccess_Client& client = s.client;
    remotetest::RunLateCases(s, {
        {"a read, then a read of another register",
         [&] {
             uint32_t got = 0;
             EXPECT_EQ(client.Access_ReadBase(s.a, &got, 1, 4), 0);
         },
         [&] {
             uint32_t got = 0;
             EXPECT_EQ(client.Access_ReadBase(s.b, &got, 1, 4), 1);
             EXPECT_EQ(got, 0x22222222u) << "the second register's value, not the first's";
         }},
        {"the version, then an allocation",
         [&] { EXPECT_THROW(client.GetVer(), const char*); },
         [&] {
             void* p = nullptr;
             EXPECT_EQ(client.Access_Malloc(p, 4), 1);
             EXPECT_NE(p, nullptr) << "the allocation's own address, not the version reply's 0";
             uint32_t w = 0x33333333, back = 0;
             EXPECT_EQ(client.Access_WriteBase(p, &w, 1, 4), 1);
             EXPECT_EQ(client.Access_ReadBase(p, &back, 1, 4), 1);
             EXPECT_EQ(back, w);
         }},
    });
    if (::testing::Test::HasFatalFailure()) return;
    // In step: a read costs one request, no resync.
    const int requests = s.link.requests.load();
    uint32_t got = 0;
    EXPECT_EQ(client.Access_ReadBase(s.a, &got, 1, 4), 1);
    EXPECT_EQ(got, 0x11111111u);
    EXPECT_EQ(s.link.requests.load() - requests, 1);
}

// The marker's reply does not come either (the device still paused): the
// exchange fails as over a dead link and sends nothing else; the request
// waits for the next exchange, which resynchronises past every late reply,
// the earlier markers' included, and gets its own answer.
TEST(RemoteAccessClient, UnansweredResyncFailsAndTheNextOneMends) {
    TwoWords s;
    ASSERT_FALSE(::testing::Test::HasFailure());
    C_MyAccess_Client& client = s.client;
    const int requests = s.link.requests.load();
    s.Pause();
    s.xa.m_nWaitTimeoutMs = 50;
    uint32_t got = 0;
    EXPECT_EQ(client.Access_ReadBase(s.a, &got, 1, 4), 0);
    EXPECT_EQ(client.Access_ReadBase(s.b, &got, 1, 4), 0) << "no answer to the resync: the read fails";
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(client.Access_Malloc(p, 4), 0);
    EXPECT_EQ(p, reinterpret_cast<void*>(1)) << "p as it was";
    EXPECT_THROW(client.GetVer(), const char*);
    s.Resume();
    s.xa.m_nWaitTimeoutMs = 2000;
    got = 0;
    EXPECT_EQ(client.Access_ReadBase(s.b, &got, 1, 4), 1);
    EXPECT_EQ(got, 0x22222222u);
    // The device saw the first read, the three resyncs that failed, the one
    // that did and the last read: none of the requests whose resync failed.
    EXPECT_EQ(s.link.requests.load() - requests, 6);
    EXPECT_EQ(client.Access_ReadBase(s.a, &got, 1, 4), 1);
    EXPECT_EQ(got, 0x11111111u) << "in step";
}

// The size travels in a signed 16-bit field: a larger one (or a negative
// one) is refused before sending, never cut to its low bits, which would
// hand out a smaller block than asked for.
TEST(RemoteAccessClient, AllocationTheCountFieldCannotCarryIsRefused) {
    Served s(true);
    for (const int size : {65536 + 16, 32768, -1}) {
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(s.client.Access_Malloc(p, size), 0) << size;
        EXPECT_EQ(p, reinterpret_cast<void*>(1)) << size << ": p as it was";
    }
    void* p = nullptr;
    EXPECT_EQ(s.client.Access_Malloc(p, 32767), 1);
    EXPECT_NE(p, nullptr) << "the largest size the field carries is served";
    EXPECT_EQ(s.client.GetVer(), kRemoteAccessVersion) << "the link still serves";
}

TEST(RemoteAccessClient, MissingTransportsAndForwarding) {
    C_MyAccess_Client lone;
    uint32_t word = 0;
    EXPECT_THROW(lone.Access_ReadBase(C_MyAccess::Ptr(0x40021018), &word, 1, 4), CMy_Assert_Exception);
    EXPECT_THROW(lone.SetXmitPort(nullptr), CMy_Assert_Exception);

    // A transport whose sends fail: Access_Free still gives 1.
    struct DeadXmit : C_Block_Xmit {
        int Recv_Block(CMyArray<char>& out, int) override {
            out.SetArraySize(0);
            return 0;
        }
        int Send_Block(const CMyArray<char>&) override { return 0; }
    } dead;
    C_MyAccess_Client client;
    client.SetXmitPort(&dead);
    EXPECT_EQ(client.Access_Free(C_MyAccess::Ptr(0x20000000)), 1);
    EXPECT_EQ(client.Access_WriteBase(C_MyAccess::Ptr(0x20000000), &word, 1, 4), 0);

    C_MyAccess23 forward;
    EXPECT_THROW(forward.GetVer(), CMy_Assert_Exception);
    CSimSTM32F10x sim;
    forward.Init(&sim);
    sim.Poke(0x40021018, 7);
    EXPECT_EQ(forward.GetVer(), 0);
    EXPECT_EQ(forward.Access_ReadBase(C_MyAccess::Ptr(0x40021018), &word, 1, 4), 1);
    EXPECT_EQ(word, 7u);
    word = 9;
    EXPECT_EQ(forward.Access_WriteBase(C_MyAccess::Ptr(0x40021018), &word, 1, 4), 1);
    EXPECT_EQ(sim.Peek(0x40021018), 9u);
    void* p = nullptr;
    EXPECT_EQ(forward.Access_Malloc(p, 8), 1);
    EXPECT_EQ(sim.m_nMallocs, 1);
    EXPECT_EQ(forward.Access_Free(p), 1);
    EXPECT_EQ(sim.m_nFrees, 1);
    forward.Access_Lock();
    forward.Access_Unlock();
    sim.Poke(0x4002101C, 1);
    EXPECT_EQ(forward.Access_ReadReg_WaitMask(C_MyAccess::Ptr(0x40021018), &word, 1, 4, C_MyAccess::Ptr(0x4002101C),
                                              1, 1, 1),
              1);
    EXPECT_EQ(forward.Access_WriteReg_WaitMask(C_MyAccess::Ptr(0x40021018), &word, 1, 4, C_MyAccess::Ptr(0x4002101C),
                                               1, 1, 1),
              1);
}

// The server in a child process, over two pipes: it serves until the
// parent closes its end.
TEST(RemoteAccessChild, ServeOverPipes) {
    const char* fds = ::getenv("ZR_TEST_SERVER_FDS");
    if (fds == nullptr) GTEST_SKIP() << "runs only as a child";
    int in = -1, out = -1;
    ASSERT_EQ(std::sscanf(fds, "%d,%d", &in, &out), 2);
    CPipeStreamXmit stream(in, out);
    C_Block2Stream_Xmit xmit;
    xmit.Init(&stream);
    C_MyAccess_Server server(nullptr, &xmit);
    while (server.Loop() == 1) std::this_thread::sleep_for(std::chrono::microseconds(50));
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST(RemoteAccessClient, ServerInAnotherProcess) {
    int toChild[2], fromChild[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(fromChild), 0);
    // The child inherits only its own ends: the parent's closing then ends it.
    ::fcntl(toChild[1], F_SETFD, FD_CLOEXEC);
    ::fcntl(fromChild[0], F_SETFD, FD_CLOEXEC);
    const pid_t child = zrtest::SpawnSelf(
        "RemoteAccessChild.ServeOverPipes",
        {"ZR_TEST_SERVER_FDS=" + std::to_string(toChild[0]) + "," + std::to_string(fromChild[1])});
    ASSERT_GT(child, 0);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    {
        CPipeStreamXmit stream(fromChild[0], toChild[1]);
        C_Block2Stream_Xmit xmit;
        xmit.Init(&stream);
        C_MyAccess_Client client;
        client.SetXmitPort(&xmit);
        EXPECT_EQ(client.GetVer(), kRemoteAccessVersion);
        int loop = -1;
        std::srand(41);
        EXPECT_EQ(client.Test(256, 200, loop), 1);
    }
    ::close(toChild[1]);  // the child's read sees the end and its Loop returns 0
    EXPECT_EQ(zrtest::WaitChild(child, 30000), 0);
    ::close(fromChild[0]);
}

// The arena hands out blocks inside its bytes only and serves reads and
// writes that lie inside one of them, the last byte included, one past it not.
TEST(RemoteAccessArena, BlocksAndAccessesStayInsideTheArena) {
    C_MyAccess_Arena arena(0x20000000, 64);
    void* whole = nullptr;
    ASSERT_EQ(arena.Access_Malloc(whole, 57), 1);
    EXPECT_EQ(whole, nullptr) << "56 bytes follow the arena's first 8: 57 do not fit";
    ASSERT_EQ(arena.Access_Malloc(whole, 56), 1);
    ASSERT_EQ(whole, C_MyAccess::Ptr(0x20000008));
    void* more = reinterpret_cast<void*>(1);
    ASSERT_EQ(arena.Access_Malloc(more, 1), 1);
    EXPECT_EQ(more, nullptr) << "full";
    std::vector<unsigned char> bytes(57, 0x5A);
    const struct {
        const char* what;
        uint32_t at;
        int count, width, ok;
    } cases[] = {
        {"the whole block", 0x20000008, 56, 1, 1},
        {"the whole block in words", 0x20000008, 14, 4, 1},
        {"the last byte", 0x2000003F, 1, 1, 1},
        {"one byte past the block", 0x20000008, 57, 1, 0},
        {"a word over its end", 0x2000003D, 1, 4, 0},
        {"nothing at its end", 0x20000040, 0, 1, 0},
        {"the bytes before it", 0x20000000, 8, 1, 0},
        {"below the arena", 0x1FFFFFFC, 4, 1, 0},
        {"a width of 3", 0x20000008, 1, 3, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(arena.Access_WriteBase(C_MyAccess::Ptr(c.at), bytes.data(), c.count, c.width), c.ok) << c.what;
        EXPECT_EQ(arena.Access_ReadBase(C_MyAccess::Ptr(c.at), bytes.data(), c.count, c.width), c.ok) << c.what;
    }
    EXPECT_EQ(arena.Access_Free(whole), 1);
    EXPECT_EQ(arena.Access_ReadBase(whole, bytes.data(), 1, 1), 0) << "a freed block is no longer served";
}

// A reply that does not answer the read asked for is refused: more
// elements than asked, fewer bytes than its count, a negative count. The
// caller's buffer keeps its bytes (the client copies nothing beyond it).
TEST(RemoteAccessClient, ReadReplyThatDoesNotMatchItsRequestIsRefused) {
    struct CannedXmit : C_Block_Xmit {
        int Recv_Block(CMyArray<char>& out, int) override {
            out = reply;
            return 1;
        }
        int Send_Block(const CMyArray<char>&) override { return 1; }
        CMyArray<char> reply;
    } link;
    C_MyAccess_Client client;
    client.SetXmitPort(&link);
    const struct {
        const char* what;
        int count, size, ok;
    } cases[] = {
        {"the two words asked for", 2, 16, 1},
        {"three words for two", 3, 20, 0},
        {"two words in the count, one in the block", 2, 12, 0},
        {"a header only", 2, 8, 0},
        {"a negative count", -1, 16, 0},
    };
    for (const auto& c : cases) {
        link.reply = Req(2, 4, c.count, 0x20000000, c.size);
        for (int i = 8; i < c.size; ++i) link.reply[i] = 0x11;
        std::vector<uint32_t> got(2, 0xAAAAAAAAu);  // on the heap: a copy past it is caught
        EXPECT_EQ(client.Access_ReadBase(C_MyAccess::Ptr(0x20000000), got.data(), 2, 4), c.ok) << c.what;
        const uint32_t want = c.ok ? 0x11111111u : 0xAAAAAAAAu;
        EXPECT_EQ(got, std::vector<uint32_t>(2, want)) << c.what;
    }
}

// The largest read whose reply fits a block goes out; one byte more is
// refused before anything is sent, and the server answers such a request
// (from another client) with count 0 rather than a reply no frame carries.
TEST(RemoteAccessClient, ReadsAtTheBlockBound) {
    Served s(true);
    void* block = nullptr;
    ASSERT_EQ(s.client.Access_Malloc(block, 32767), 1);
    ASSERT_NE(block, nullptr);
    std::vector<unsigned char> buf(32756, 0xAA);
    int requests = s.link.requests.load();
    EXPECT_EQ(s.client.Access_ReadBase(block, buf.data(), 32755, 1), 1);
    EXPECT_EQ(buf[32754], 0) << "the arena's zeros";
    EXPECT_EQ(s.link.requests.load() - requests, 1);
    requests = s.link.requests.load();
    EXPECT_EQ(s.client.Access_ReadBase(block, buf.data(), 32756, 1), 0);
    EXPECT_EQ(s.client.Access_ReadBase(block, buf.data(), 8189, 4), 0);
    EXPECT_EQ(s.client.GetVer(), kRemoteAccessVersion);
    EXPECT_EQ(s.link.requests.load() - requests, 1) << "only the version went out";
}
