#include "basekit/embedded/spi.h"

#include <gtest/gtest.h>

#include <vector>

#include "basekit/hooks/vcdumpmessage.h"
#include "testsupport/mcusim/simstm32f10x.h"

namespace {

using Access = CSimSTM32F10x::tAccess;
constexpr uint32_t kAPB2ENR = 0x40021018, kMAPR = 0x40010004;

// An SPI slave that records what it receives and answers the byte's complement.
struct Slave {
    std::vector<uint8_t> seen;
    uint8_t operator()(uint8_t out) {
        seen.push_back(out);
        return static_cast<uint8_t>(~out);
    }
};

// SPI1 on a target with a slave selected by PA4 (driven low).
struct Spi1 {
    Spi1() : spi(&sim, 1, 0) {
        sim.AttachSpiSlave(C_STM32F10x_SPI::kSPI1, 0, 4, std::ref(slave));
        C_STM32F10x_GPIO cs(&sim, 0, 4);
        cs.SetPPOutput(IOState_Low);
    }
    CSimSTM32F10x sim;
    Slave slave;
    C_STM32F10x_SPI spi;
};

std::vector<unsigned char> Pattern(int n) {
    std::vector<unsigned char> v(n);
    for (int i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 7 + 1);
    return v;
}

}  // namespace

TEST(STM32F10xSpi, BaudRateBandsAndControlWord) {
    CSimSTM32F10x sim;
    C_STM32F10x_SPI spi(&sim, 1, 0);
    EXPECT_EQ(sim.Peek(kAPB2ENR) & 0x1000, 0x1000u);
    const struct {
        int div;
        uint32_t br;
    } bands[] = {{1, 0x00}, {2, 0x08}, {3, 0x08}, {4, 0x10}, {100, 0x30}, {127, 0x30}, {128, 0x38}, {1000, 0x38}};
    sim.Poke(C_STM32F10x_SPI::kSPI1, 0x40);  // SPE on before, no Init
    for (const auto& b : bands) {
        ASSERT_EQ(spi.SetBaudRateDiv(b.div), 1);
        EXPECT_EQ(sim.Peek(C_STM32F10x_SPI::kSPI1), 0x40u | b.br) << b.div;
    }
    sim.Poke(C_STM32F10x_SPI::kSPI1, 0);
    sim.m_log.clear();
    ASSERT_EQ(spi.Init(1, 1, 0), 1);
    EXPECT_EQ(sim.m_log[1], (Access{true, C_STM32F10x_SPI::kSPI1, 2, 0x03C7}));
}

TEST(STM32F10xSpi, PinsAndRemapPerPeripheral) {
    const struct {
        int group, remap;
        int pinGroup, sck, miso, mosi;
        uint32_t maprBefore, maprAfter;  // maprAfter 0: untouched
    } rows[] = {
        {1, 0, 0, 5, 6, 7, 0xFFE00001, 0x02000000},
        {1, 1, 1, 3, 4, 5, 0x00000010, 0x02000011},
        {2, 0, 1, 13, 14, 15, 0x07000000, 0},
        {3, 0, 1, 3, 4, 5, 0x00200004, 0x02000004},
        {3, 1, 2, 10, 11, 12, 0x00000000, 0x12000000},
    };
    for (const auto& r : rows) {
        CSimSTM32F10x sim;
        sim.Poke(kMAPR, r.maprBefore);
        C_STM32F10x_SPI spi(&sim, r.group, r.remap);
        sim.m_log.clear();
        ASSERT_EQ(spi.Init(0, 0, 1), 1);
        ASSERT_NE(spi.m_pSCK, nullptr);
        EXPECT_EQ(spi.m_pSCK->PortBase(), CSimSTM32F10x::PortBase(r.pinGroup));
        EXPECT_EQ(spi.m_pSCK->PinNumber(), r.sck);
        EXPECT_EQ(spi.m_pMISO->PinNumber(), r.miso);
        EXPECT_EQ(spi.m_pMOSI->PinNumber(), r.mosi);
        auto mode = [&](int pin) {
            const uint32_t base = CSimSTM32F10x::PortBase(r.pinGroup);
            return (sim.Peek(base + (pin < 8 ? 0 : 4)) >> (4 * (pin % 8))) & 0xF;
        };
        EXPECT_EQ(mode(r.sck), 10u);
        EXPECT_EQ(mode(r.miso), 4u);
        EXPECT_EQ(mode(r.mosi), 10u);
        if (r.maprAfter == 0) {
            EXPECT_EQ(sim.Peek(kMAPR), r.maprBefore);
        } else {
            EXPECT_EQ(sim.Peek(kMAPR), r.maprAfter) << r.group << "/" << r.remap;
            // The AFIO clock goes on before MAPR is written.
            int clock = -1, mapr = -1;
            for (size_t i = 0; i < sim.m_log.size(); ++i) {
                const Access& a = sim.m_log[i];
                if (a.bWrite && a.nAddr == kAPB2ENR && (a.nValue & 1) && clock < 0) clock = static_cast<int>(i);
                if (a.bWrite && a.nAddr == kMAPR) mapr = static_cast<int>(i);
            }
            EXPECT_TRUE(clock >= 0 && clock < mapr);
        }
    }
    CSimSTM32F10x sim;
    C_STM32F10x_SPI spi2(&sim, 2, 1);
    EXPECT_THROW(spi2.Init(0, 0, 1), CMy_Assert_Exception);
    EXPECT_THROW(C_STM32F10x_SPI(&sim, 4, 0), CMy_Assert_Exception);
}

TEST(STM32F10xSpi, ByteLoopExchangesWithTheSelectedSlave) {
    Spi1 s;
    unsigned char in = 0;
    EXPECT_THROW(s.spi.Transmit(0x12, in), CMy_Assert_Exception);  // before Init
    ASSERT_EQ(s.spi.Init(0, 0, 1), 1);
    const std::vector<unsigned char> out = Pattern(40);
    std::vector<unsigned char> back(40);
    s.sim.m_log.clear();
    ASSERT_EQ(s.spi.Transmit_Block(40, out.data(), back.data()), 1);
    EXPECT_EQ(s.slave.seen, out);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(back[i], static_cast<unsigned char>(~out[i]));
    // DR read, DR write, SR read, DR read: four register accesses per byte.
    EXPECT_EQ(s.sim.m_log.size(), 40u * 4);
    EXPECT_EQ(s.spi.SetDMAMode(1), 1);

    CSimSTM32F10x sim;
    C_STM32F10x_SPI spi3(&sim, 3, 0);
    EXPECT_EQ(spi3.SetDMAMode(1), 0);
    EXPECT_EQ(spi3.m_nDmaMode, 0);
    ASSERT_EQ(spi3.Init(0, 0, 1), 1);
    ASSERT_EQ(spi3.Transmit_Block(3, out.data(), back.data()), 1);  // byte by byte, no slave: 0xFF
    EXPECT_EQ(back[0], 0xFF);
    EXPECT_TRUE(sim.m_dmaChunks.empty());
}

TEST(STM32F10xSpi, ByteLoopStopsAtTheFirstFailedByte) {
    struct FailingSpi : C_SPI {
        int Init(int, int, int) override { return 1; }
        int SetBaudRateDiv(int) override { return 1; }
        int Transmit(unsigned char out, unsigned char& in) override {
            in = out;
            return ++calls == 3 ? 0 : 1;
        }
        int calls = 0;
    } f;
    unsigned char out[5] = {1, 2, 3, 4, 5}, in[5] = {};
    EXPECT_EQ(f.Transmit_Block(5, out, in), 0);
    EXPECT_EQ(f.calls, 3);
    EXPECT_EQ(f.Transmit_Block(0, out, in), 1);
    EXPECT_THROW(f.Transmit_Block(1, nullptr, in), CMy_Assert_Exception);
}

TEST(STM32F10xSpi, DmaBlocksRunInChunksOfThreeHundred) {
    Spi1 s;
    ASSERT_EQ(s.spi.Init(0, 0, 1), 1);
    ASSERT_EQ(s.spi.SetDMAMode(1), 1);
    const std::vector<unsigned char> out = Pattern(650);
    std::vector<unsigned char> back(650);
    s.sim.m_log.clear();
    ASSERT_EQ(s.spi.Transmit_Block(650, out.data(), back.data()), 1);
    EXPECT_EQ(s.sim.m_dmaChunks, (std::vector<int>{300, 300, 50}));
    EXPECT_EQ(s.slave.seen, out);
    for (int i = 0; i < 650; ++i) ASSERT_EQ(back[i], static_cast<unsigned char>(~out[i])) << i;
    // Per chunk: IFCR, then the receive channel enabled before the transmit one.
    std::vector<uint32_t> order;
    for (const Access& a : s.sim.m_log) {
        if (!a.bWrite) continue;
        if (a.nAddr == 0x40020004) order.push_back(0);
        if (a.nAddr == 0x4002001C && a.nValue == 0x81) order.push_back(1);
        if (a.nAddr == 0x40020030 && a.nValue == 0x91) order.push_back(2);
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{0, 1, 2, 0, 1, 2, 0, 1, 2}));
    EXPECT_EQ(s.sim.Peek(C_STM32F10x_SPI::kSPI1 + 4), 0u);
    EXPECT_TRUE(s.sim.m_allocations.empty());
    EXPECT_EQ(s.sim.Peek(0x40021014) & 1, 1u) << "DMA1 clock on";

    // Register accesses of one 300-byte chunk (the 300 data bytes each way
    // move in byte-wide block transfers).
    s.sim.m_log.clear();
    s.slave.seen.clear();
    ASSERT_EQ(s.spi.Transmit_Block(300, out.data(), back.data()), 1);
    size_t words = 0, bytes = 0;
    for (const Access& a : s.sim.m_log) (a.nWidth == 1 ? bytes : words)++;
    EXPECT_EQ(bytes, 600u);
    // CR2 on, the DR flush and the channel image once; per chunk the image,
    // IFCR, both CCRs and one ISR read (14); CR2 off.
    EXPECT_EQ(words, 1u + 1 + 10 + 14 + 1);
}

TEST(STM32F10xSpi, EmptyDmaBlockAndDmaFaults) {
    Spi1 s;
    ASSERT_EQ(s.spi.Init(0, 0, 1), 1);
    ASSERT_EQ(s.spi.SetDMAMode(1), 1);
    unsigned char none = 0;
    ASSERT_EQ(s.spi.Transmit_Block(0, &none, &none), 1);
    EXPECT_EQ(s.sim.m_nMallocs, 2);
    EXPECT_EQ(s.sim.m_nFrees, 2);
    EXPECT_EQ(s.sim.Peek(C_STM32F10x_SPI::kSPI1 + 4), 0u);
    EXPECT_TRUE(s.sim.m_dmaChunks.empty());

    const std::vector<unsigned char> out = Pattern(10);
    std::vector<unsigned char> back(10);
    s.sim.m_bDmaError = true;
    EXPECT_THROW(s.spi.Transmit_Block(10, out.data(), back.data()), CMy_Assert_Exception);
    s.sim.m_bDmaError = false;

    // A slave that never clears BSY: the report after the bound, not a hang.
    s.spi.m_nBusyTimeoutMs = 20;
    s.sim.m_nSpiBusyReads = -1;
    unsigned char in = 0;
    EXPECT_THROW(s.spi.Transmit(0x55, in), CMy_Assert_Exception);
}
