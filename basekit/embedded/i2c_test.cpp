// The I2C master base and the bit-banged master, on simulated pins and the
// bus model with its 24C02-like device at 0xA0.
#include "basekit/embedded/i2c.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basekit/embedded/softi2c.h"
#include "basekit/embedded/stm32f10x_gpio.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "testsupport/mcusim/simstm32f10x.h"
#include "testsupport/mcusim/simwire.h"

namespace {

using Log = std::vector<std::string>;

// Delay calls, and an action at one of them.
int g_delays = 0;
int g_actAt = -1;
std::function<void()> g_action;
void CountingDelay() {
    if (++g_delays == g_actAt && g_action) g_action();
}

struct Bus {
    Bus() : scl(bus.m_scl), sda(bus.m_sda), master(&scl, &sda, CountingDelay) {
        g_delays = 0;
        g_actAt = -1;
        g_action = nullptr;
        EXPECT_EQ(master.Init(), 1);
    }
    CSimI2CBus bus;
    CSimPin scl, sda;
    C_SoftI2C master;
};

}  // namespace

TEST(I2CMaster, AddressRetriesAndUnacknowledgedBytes) {
    {
        Bus b;
        b.bus.m_nNackAddress = 100;
        unsigned char data[2] = {1, 2};
        int count = 2;
        EXPECT_EQ(b.master.Write(0xA0, data, &count, 2), 1);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(b.bus.m_log, (Log{"S", "A0-", "P", "S", "A0-", "P", "S", "A0-", "P"}));
    }
    {
        Bus b;
        b.bus.m_nNackByte = 2;
        unsigned char data[4] = {0x00, 0x11, 0x22, 0x33};
        int count = 4;
        EXPECT_EQ(b.master.Write(0xA0, data, &count, 0), 1);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(b.bus.m_log, (Log{"S", "A0+", "00+", "11+", "22-"})) << "no STOP";
    }
    {
        Bus b;
        unsigned char data[1] = {0};
        int count = 0;
        EXPECT_EQ(b.master.Write(0xA1, data, &count, 0), 1);  // the read bit is cleared
        EXPECT_EQ(count, 0);
        EXPECT_EQ(b.bus.m_log, (Log{"S", "A0+", "P"}));
    }
}

TEST(I2CMaster, ReadsAcknowledgeAllButTheLastByte) {
    Bus b;
    for (int i = 0; i < 4; ++i) b.bus.m_mem[0x10 + i] = static_cast<unsigned char>(0xC0 + i);
    unsigned char ptr = 0x10;
    int one = 1;
    ASSERT_EQ(b.master.Write(0xA0, &ptr, &one, 0), 1);
    b.bus.m_log.clear();
    unsigned char got[3] = {};
    int count = 1;
    EXPECT_EQ(b.master.Read(0xA0, got, &count, 0), 1);  // the write bit is set
    EXPECT_EQ(got[0], 0xC0);
    EXPECT_EQ(b.bus.m_log, (Log{"S", "A1+", "C0-", "P"}));
    b.bus.m_log.clear();
    count = 3;
    EXPECT_EQ(b.master.Read(0xA1, got, &count, 0), 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(b.bus.m_log, (Log{"S", "A1+", "C1+", "C2+", "C3-", "P"}));
}

TEST(I2CMaster, AddressBitsNullCountsAndEmptyReads) {
    Bus b;
    int bAck = 0;
    ASSERT_EQ(b.master.Start(), 1);
    EXPECT_EQ(b.master.Addr_Write(0xA1, bAck), 1);
    EXPECT_EQ(bAck, 1);
    ASSERT_EQ(b.master.Start(), 1);
    EXPECT_EQ(b.master.Addr_Read(0xA0, bAck), 1);
    EXPECT_EQ(b.bus.m_log, (Log{"S", "A0+", "S", "A1+"}));

    Bus quiet;
    const int calls = quiet.scl.m_nSetCalls + quiet.sda.m_nSetCalls;
    unsigned char data[2] = {};
    EXPECT_EQ(quiet.master.Write(0xA0, data, nullptr, 0), 1);
    EXPECT_EQ(quiet.master.Read(0xA0, data, nullptr, 0), 1);
    int zero = 0;
    EXPECT_EQ(quiet.master.Read(0xA0, data, &zero, 0), 1);
    int negative = -3;
    EXPECT_EQ(quiet.master.Read(0xA0, nullptr, &negative, 0), 1);
    EXPECT_EQ(negative, 0);
    EXPECT_EQ(quiet.scl.m_nSetCalls + quiet.sda.m_nSetCalls, calls) << "nothing on the bus";
    EXPECT_TRUE(quiet.bus.m_log.empty());
    int two = 2;
    EXPECT_THROW(quiet.master.Write(0xA0, nullptr, &two, 0), CMy_Assert_Exception);
}

TEST(SoftI2C, BitsOnTheClockAndTheNinthClock) {
    Bus b;
    int bAck = -1;
    ASSERT_EQ(b.master.Start(), 1);
    b.bus.m_risingSda.clear();
    ASSERT_EQ(b.master.Write(0xA5, bAck), 1);  // no device there: no ACK
    EXPECT_EQ(b.bus.m_risingSda, (std::vector<int>{1, 0, 1, 0, 0, 1, 0, 1, 1}));
    EXPECT_EQ(bAck, 0);
    ASSERT_EQ(b.master.Stop(), 1);

    b.bus.m_risingSda.clear();
    ASSERT_EQ(b.master.Start(), 1);
    ASSERT_EQ(b.master.Write(0xA1, bAck), 1);
    EXPECT_EQ(bAck, 1) << "the device pulled SDA low in the ninth clock";
    EXPECT_EQ(b.bus.m_risingSda.back(), 0);
    unsigned char byte = 0;
    b.bus.m_risingSda.clear();
    ASSERT_EQ(b.master.Read(byte, 1), 1);
    EXPECT_EQ(b.bus.m_risingSda.back(), 0) << "ACK: SDA driven low";
    b.bus.m_risingSda.clear();
    ASSERT_EQ(b.master.Read(byte, 0), 1);
    EXPECT_EQ(b.bus.m_risingSda.back(), 1) << "NACK: SDA released";
}

TEST(SoftI2C, LineFaultsReleaseTheBus) {
    {
        Bus b;
        b.bus.HoldSda(true);
        EXPECT_EQ(b.master.Start(), 0);
        EXPECT_EQ(b.bus.m_nSclPulses, 0);
        EXPECT_EQ(b.scl.GetOutput() + b.sda.GetOutput(), 2) << "both lines released";
    }
    {
        Bus b;
        ASSERT_EQ(b.master.Start(), 1);
        b.bus.HoldScl(true);
        EXPECT_EQ(b.master.Stop(), 0);
        EXPECT_EQ(b.scl.GetOutput() + b.sda.GetOutput(), 2);
    }
    {
        Bus b;
        ASSERT_EQ(b.master.Start(), 1);
        // The third delay of the first bit falls between the sample and the
        // re-read while SCL is high.
        g_actAt = g_delays + 3;
        g_action = [&] { b.bus.HoldSda(true); };
        int bAck = 0;
        EXPECT_EQ(b.master.Write(0xFF, bAck), 0);
        EXPECT_EQ(b.scl.GetOutput() + b.sda.GetOutput(), 2);
    }
    {
        Bus b;
        ASSERT_EQ(b.master.Start(), 1);
        b.bus.HoldSda(true);  // SCL is low: another device claims SDA
        int bAck = 0;
        EXPECT_EQ(b.master.Write(0xFF, bAck), 0);
        EXPECT_EQ(b.scl.GetOutput(), 0) << "the lines are left as they are";
    }
}

TEST(SoftI2C, LifecycleAndPlaceholdersReport) {
    CSimI2CBus bus;
    CSimPin scl(bus.m_scl), sda(bus.m_sda);
    C_SoftI2C master(&scl, &sda, nullptr);
    EXPECT_THROW(master.Start(), CMy_Assert_Exception);
    EXPECT_THROW(master.CallBack_ClockRisingEdge(), CMy_Assert_Exception);
    ASSERT_EQ(master.Init(), 1);
    EXPECT_THROW(master.Init(), CMy_Assert_Exception);
    EXPECT_THROW(master.CallBack_ClockRisingEdge(), CMy_Assert_Exception);
    EXPECT_THROW(master.CallBack_ClockFallingEdge(), CMy_Assert_Exception);
    C_SoftI2C noPins(nullptr, &sda, nullptr);
    EXPECT_THROW(noPins.Init(), CMy_Assert_Exception);
}

TEST(SoftI2C, SyncAndTheDelayBudget) {
    Bus b;
    ASSERT_EQ(b.master.Sync(), 1);
    EXPECT_EQ(b.bus.m_nSclPulses, 20);
    EXPECT_EQ(b.bus.m_log, (Log{"S", "P"}));
    EXPECT_EQ(g_delays, 41);
    const struct {
        const char* what;
        std::function<void()> call;
        int delays;
    } budget[] = {
        {"Start", [&] { b.master.Start(); }, 4},
        {"a byte", [&] { int a; b.master.Write(0xA0, a); }, 27},
        {"Stop", [&] { b.master.Stop(); }, 4},
    };
    for (const auto& c : budget) {
        g_delays = 0;
        c.call();
        EXPECT_EQ(g_delays, c.delays) << c.what;
    }
}

// The bus the remote server builds: two open-drain GPIO pins of the target.
TEST(SoftI2C, EepromThroughGpioPinsOfTheTarget) {
    CSimSTM32F10x sim;
    CSimI2CBus bus;
    sim.Tie(1, 6, bus.m_scl);
    sim.Tie(1, 7, bus.m_sda);
    C_STM32F10x_GPIO scl(&sim, 1, 6), sda(&sim, 1, 7);
    C_SoftI2C master(&scl, &sda, nullptr);
    ASSERT_EQ(master.Init(), 1);
    unsigned char wr[3] = {0x40, 0x5A, 0xC3};
    int wrCount = 3;
    ASSERT_EQ(master.Write(0xA0, wr, &wrCount, 1), 1);
    EXPECT_EQ(wrCount, 3);
    EXPECT_EQ(bus.m_mem[0x40], 0x5A);
    EXPECT_EQ(bus.m_mem[0x41], 0xC3);
    unsigned char ptr = 0x40, rd[2] = {};
    int one = 1, two = 2;
    ASSERT_EQ(master.WnR(0xA0, &ptr, &one, rd, &two, 1), 1);
    EXPECT_EQ(rd[0], 0x5A);
    EXPECT_EQ(rd[1], 0xC3);
    EXPECT_EQ(bus.m_log, (Log{"S", "A0+", "40+", "5A+", "C3+", "P", "S", "A0+", "40+", "P", "S", "A1+", "5A+",
                              "C3-", "P"}));

    // Register accesses of one byte: five per bit and five for the ninth clock.
    ASSERT_EQ(master.Start(), 1);
    sim.m_log.clear();
    int bAck = 0;
    ASSERT_EQ(master.Write(0xA0, bAck), 1);
    EXPECT_EQ(sim.m_log.size(), 45u);
    master.Stop();
}
