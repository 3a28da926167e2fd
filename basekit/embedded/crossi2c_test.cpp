#include "basekit/embedded/crossi2c.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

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
