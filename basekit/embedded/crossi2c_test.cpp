#include "basekit/embedded/crossi2c.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "basekit/embedded/remoteaccess_testhelper.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "testsupport/mcusim/simstm32f10x.h"
#include "testsupport/mcusim/simwire.h"

namespace {

std::vector<int> Bytes(const CMyArray<char>& a) {
    std::vector<int> v;
    for (int i = 0; i < a.GetSize(); ++i) v.push_back(static_cast<unsigned char>(a[i]));
    return v;
}

// The client on one port; the test plays the server on the other by hand.
struct Wire {
    Wire() {
        xa.Init(group.Get_New_Port());
        xb.Init(group.Get_New_Port());
        xa.m_nWaitTimeoutMs = 200;
        client.SetXmitPort(&xa);
        i2c.Set_Client_Port(&client);
    }
    // Queues a reply of 12 + n bytes whose count field says m.
    void Reply(int m, int n, unsigned char first = 0x40) {
        CMyArray<char> r(12 + n);
        std::memset(r.GetData(), 0, r.GetSize());
        r[2] = static_cast<char>(m & 0xFF);
        r[3] = static_cast<char>((m >> 8) & 0xFF);
        for (int i = 0; i < n; ++i) r[8 + i] = static_cast<char>(first + i);
        xb.Send_Block(r);
    }
    CMyArray<char> Request() {
        CMyArray<char> r;
        xb.Recv_Block(r, 0);
        return r;
    }
    C_Stream_LoopBack_Xmit_Group group;
    C_Block2Stream_Xmit xa, xb;
    C_MyAccess_Client client;
    C_CrossPlatformI2C_Client i2c;
};

}  // namespace

TEST(RemoteI2CClient, RequestsExactToTheByte) {
    Wire w;
    ASSERT_EQ(w.i2c.Create_SoftI2C(1, 6, 1, 7), 1);
    EXPECT_EQ(Bytes(w.Request()), (std::vector<int>{0x65, 1, 4, 0, 0, 0, 0, 0, 1, 6, 1, 7, 0, 0, 0, 0}));

    unsigned char rd[8] = {};
    int rdCount = 4;
    w.Reply(4, 4);
    ASSERT_EQ(w.i2c.WnR(0xA0, nullptr, nullptr, rd, &rdCount, 2), 1);
    EXPECT_EQ(Bytes(w.Request()),
              (std::vector<int>{0x66, 1, 0, 0, 0xA0, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(rdCount, 4);
    EXPECT_EQ(rd[3], 0x43);

    unsigned char wr[3] = {0x10, 0x11, 0x12};
    int wrCount = 3;
    w.Reply(0, 0);
    ASSERT_EQ(w.i2c.WnR(0xA0, wr, &wrCount, nullptr, nullptr, 0), 1);
    const std::vector<int> req = Bytes(w.Request());
    ASSERT_EQ(req.size(), 23u);
    EXPECT_EQ(req[2], 3);
    EXPECT_EQ(req[12], 0);
    EXPECT_EQ(std::vector<int>(req.begin() + 16, req.begin() + 19), (std::vector<int>{0x10, 0x11, 0x12}));

    std::memset(rd, 0x77, sizeof rd);
    rdCount = 0;
    w.Reply(0, 0);
    ASSERT_EQ(w.i2c.WnR(0xA0, nullptr, nullptr, rd, &rdCount, 0), 1);
    EXPECT_EQ(Bytes(w.Request())[12], 0);
    EXPECT_EQ(rdCount, 0);
    EXPECT_EQ(rd[0], 0x77) << "nothing copied";

    rdCount = 4;
    w.Reply(0, 0);  // the device was silent
    ASSERT_EQ(w.i2c.WnR(0xA0, nullptr, nullptr, rd, &rdCount, 0), 1);
    EXPECT_EQ(rdCount, 0);
}

// A reply's count is the peer's word: never more than asked for or held.
TEST(RemoteI2CClient, RepliesThatDoNotFitAreRefused) {
    Wire w;
    unsigned char rd[8] = {};
    const struct {
        int m, n, room;
    } bad[] = {
        {5, 5, 4},   // more than asked for
        {-1, 4, 4},  // negative
        {8, 2, 8},   // more than the reply holds (12 + 2 bytes)
    };
    for (const auto& b : bad) {
        int rdCount = b.room;
        w.Reply(b.m, b.n);
        EXPECT_EQ(w.i2c.WnR(0xA0, nullptr, nullptr, rd, &rdCount, 0), 0) << b.m << "/" << b.n;
        EXPECT_EQ(rdCount, b.room);
        w.Request();
    }
    int rdCount = 4;
    EXPECT_EQ(w.i2c.WnR(0xA0, nullptr, nullptr, rd, &rdCount, 0), 0) << "no reply within the bound";
    EXPECT_THROW(w.i2c.WnR(0xA0, nullptr, nullptr, nullptr, &rdCount, 0), CMy_Assert_Exception);
    EXPECT_THROW(w.i2c.Start(), CMy_Assert_Exception);
    int count = 1;
    unsigned char byte = 0;
    EXPECT_THROW(w.i2c.Write(0xA0, &byte, &count, 0), CMy_Assert_Exception);
    C_CrossPlatformI2C_Client unbound;
    EXPECT_THROW(unbound.Create_SoftI2C(1, 6, 1, 7), CMy_Assert_Exception);
    EXPECT_THROW(unbound.Set_Client_Port(nullptr), CMy_Assert_Exception);
}

// End to end: the server builds the bus on the target's pins (command 101)
// and writes and reads the 24C02 model (command 102).
TEST(RemoteI2CClient, EepromOnTheServersPins) {
    C_MyAccess_Server::ReleaseSoftI2C();
    C_Stream_LoopBack_Xmit_Group group;
    C_Block2Stream_Xmit xa, xb;
    xa.Init(group.Get_New_Port());
    xb.Init(group.Get_New_Port());
    CSimSTM32F10x sim;
    CSimI2CBus bus;
    sim.Tie(1, 6, bus.m_scl);
    sim.Tie(1, 7, bus.m_sda);
    C_MyAccess_Server server(&sim, &xb);
    std::atomic<bool> stop{false};
    std::thread serve([&] {
        while (!stop.load()) {
            server.Loop();
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    C_MyAccess_Client client;
    xa.m_nWaitTimeoutMs = 2000;
    client.SetXmitPort(&xa);
    C_CrossPlatformI2C_Client i2c;
    i2c.Set_Client_Port(&client);
    EXPECT_EQ(i2c.Create_SoftI2C(1, 6, 1, 7), 1);
    unsigned char wr[3] = {0x50, 0x12, 0x34};
    int wrCount = 3;
    EXPECT_EQ(i2c.WnR(0xA0, wr, &wrCount, nullptr, nullptr, 1), 1);
    unsigned char ptr = 0x50, rd[2] = {};
    int one = 1, two = 2;
    EXPECT_EQ(i2c.WnR(0xA0, &ptr, &one, rd, &two, 1), 1);
    stop = true;
    serve.join();
    EXPECT_EQ(two, 2);
    EXPECT_EQ(rd[0], 0x12);
    EXPECT_EQ(rd[1], 0x34);
    C_MyAccess_Server::ReleaseSoftI2C();
}

// A late reply, register or I2C, is never taken by the next request of the
// other kind: the bus transfers share the access client's resync. The
// server keeps its registers in its own arena (the two words) and runs the
// bus on the simulated target's pins, a 24C02 model on them.
TEST(RemoteI2CClient, LateRepliesAreNotTakenAcrossRegisterAndBusRequests) {
    C_MyAccess_Server::ReleaseSoftI2C();
    CSimI2CBus bus;  // outlives the served pair and its thread
    bus.m_mem[0x50] = 0x12;
    bus.m_mem[0x51] = 0x34;
    bus.m_mem[0x60] = 0x56;
    bus.m_mem[0x61] = 0x78;
    remotetest::TwoWords s;
    s.sim.Tie(1, 6, bus.m_scl);
    s.sim.Tie(1, 7, bus.m_sda);
    C_CrossPlatformI2C_Client i2c;
    i2c.Set_Client_Port(&s.client);
    ASSERT_EQ(i2c.Create_SoftI2C(1, 6, 1, 7), 1);
    ASSERT_FALSE(::testing::Test::HasFailure());
    // Reads two bytes from `at` of the device: WnR's result, then the bytes.
    auto eeprom = [&](unsigned char at, std::vector<int>& got) {
        unsigned char rd[4] = {};
        int one = 1, two = 2;
        const int r = i2c.WnR(0xA0, &at, &one, rd, &two, 1);
        got.assign(rd, rd + two);
        return r;
    };
    auto word = [&](void* at, uint32_t& got) { return s.client.Access_ReadBase(at, &got, 1, 4); };
    remotetest::RunLateCases(s, {
        {"a register read, then a bus transfer",
         [&] {
             uint32_t got = 0;
             EXPECT_EQ(word(s.a, got), 0);
         },
         [&] {
             std::vector<int> got;
             EXPECT_EQ(eeprom(0x50, got), 1);
             EXPECT_EQ(got, (std::vector<int>{0x12, 0x34})) << "the device's bytes, not the register's";
         }},
        {"a bus transfer, then a register read",
         [&] {
             std::vector<int> got;
             EXPECT_EQ(eeprom(0x50, got), 0);
         },
         [&] {
             uint32_t got = 0;
             EXPECT_EQ(word(s.b, got), 1) << "the register's own reply, not the transfer's";
             EXPECT_EQ(got, 0x22222222u);
         }},
        {"a bus transfer, then another",
         [&] {
             std::vector<int> got;
             EXPECT_EQ(eeprom(0x50, got), 0);
         },
         [&] {
             std::vector<int> got;
             EXPECT_EQ(eeprom(0x60, got), 1);
             EXPECT_EQ(got, (std::vector<int>{0x56, 0x78})) << "the second transfer's bytes";
         }},
    });
    if (::testing::Test::HasFatalFailure()) return;
    // In step: a transfer is one request, no resync.
    const int requests = s.link.requests.load();
    std::vector<int> got;
    EXPECT_EQ(eeprom(0x60, got), 1);
    EXPECT_EQ(got, (std::vector<int>{0x56, 0x78}));
    EXPECT_EQ(s.link.requests.load() - requests, 1);
    C_MyAccess_Server::ReleaseSoftI2C();
}
