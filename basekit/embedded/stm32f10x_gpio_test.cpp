#include "basekit/embedded/stm32f10x_gpio.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "basekit/hooks/vcdumpmessage.h"
#include "testsupport/mcusim/simstm32f10x.h"

namespace {

using Access = CSimSTM32F10x::tAccess;
constexpr uint32_t kPortA = 0x40010800, kPortG = 0x40012000;
constexpr uint32_t kAPB2ENR = CSimSTM32F10x::kRCC_APB2ENR, kMAPR = CSimSTM32F10x::kAFIO_MAPR;

// The writes of the log, in order.
std::vector<Access> Writes(const CSimSTM32F10x& sim) {
    std::vector<Access> w;
    for (const auto& a : sim.m_log) {
        if (a.bWrite) w.push_back(a);
    }
    return w;
}

// A pin whose SetHigh fails (for the assignment report).
class RefusingPin : public C_Pin {
public:
    int SetInput() override { return 1; }
    int SetPPOutput(tIOState) override { return 1; }
    int SetODOutput(tIOState) override { return 1; }
    int GetInput() override { return 0; }
    int GetOutput() override { return latch; }
    int SetHigh() override {
        latch = 1;
        return 0;
    }
    int SetLow() override {
        latch = 0;
        return 1;
    }
    int latch = 0;
};

}  // namespace

TEST(STM32F10xGpio, ConfigurationFieldsOfCrlAndCrh) {
    CSimSTM32F10x sim;
    C_STM32F10x_GPIO p7(&sim, 0, 7), p8(&sim, 0, 8);
    ASSERT_EQ(p7.SetMode(STM32_Mode_ODOutput), 1);
    ASSERT_EQ(p8.SetMode(STM32_Mode_PPOutput), 1);
    EXPECT_EQ(sim.Peek(kPortA + 0), 0x54444444u);  // pin 7: bits 28-31
    EXPECT_EQ(sim.Peek(kPortA + 4), 0x44444442u);  // pin 8: bits 0-3
    EXPECT_EQ(sim.Peek(kAPB2ENR), 0x4u);

    C_STM32F10x_GPIO g;
    ASSERT_EQ(g.Init(&sim, 6, 15), 1);
    EXPECT_EQ(g.PortBase(), kPortG);
    EXPECT_EQ(sim.Peek(kAPB2ENR), 0x104u);
    EXPECT_THROW(g.Init(&sim, 7, 0), CMy_Assert_Exception);
    EXPECT_THROW(g.Init(&sim, 0, 16), CMy_Assert_Exception);
    EXPECT_THROW(g.Init(&sim, 0, -1), CMy_Assert_Exception);
}

TEST(STM32F10xGpio, OutputTakesItsLevelBeforeItsMode) {
    CSimSTM32F10x sim;
    C_STM32F10x_GPIO p(&sim, 1, 3);
    sim.m_log.clear();
    ASSERT_EQ(p.SetPPOutput(IOState_High), 1);
    const uint32_t base = CSimSTM32F10x::PortBase(1);
    const std::vector<Access> w{{true, base + 0x10, 4, 1u << 3}, {true, base + 0x00, 4, 0x44442444}};
    EXPECT_EQ(Writes(sim), w);
    EXPECT_EQ(p.GetOutput(), 1);
    EXPECT_EQ(p.GetInput(), 1);
}

TEST(STM32F10xGpio, PullsToggleAndAssignments) {
    CSimSTM32F10x sim;
    C_STM32F10x_GPIO p(&sim, 2, 9);
    const uint32_t base = CSimSTM32F10x::PortBase(2);
    const struct {
        bool pull;
        tIOState level;
        uint32_t odrBefore, odrAfter, mode;
    } pulls[] = {
        {true, IOState_High, 0, 1u << 9, 8},
        {true, IOState_Low, 1u << 9, 0, 8},
        {false, IOState_High, 1u << 9, 1u << 9, 4},  // floating: ODR unchanged
        {false, IOState_Low, 0, 0, 4},
    };
    for (const auto& c : pulls) {
        sim.Poke(base + 0x0C, c.odrBefore);
        ASSERT_EQ(p.SetPull(c.pull, c.level), 1);
        EXPECT_EQ(sim.Peek(base + 0x0C), c.odrAfter);
        EXPECT_EQ((sim.Peek(base + 0x04) >> 4) & 0xF, c.mode);
    }

    sim.Poke(base + 0x0C, 1u << 9);
    sim.m_log.clear();
    EXPECT_EQ(p.Toggle(), 0);
    EXPECT_EQ(Writes(sim), (std::vector<Access>{{true, base + 0x14, 4, 1u << 9}}));  // BRR
    sim.m_log.clear();
    EXPECT_EQ(p.Toggle(), 1);
    EXPECT_EQ(Writes(sim), (std::vector<Access>{{true, base + 0x10, 4, 1u << 9}}));  // BSRR

    p = 5;
    EXPECT_EQ(p.GetOutput(), 1);
    p = 0;
    EXPECT_EQ(p.GetOutput(), 0);
    p = IOState_High;
    EXPECT_EQ(p.GetOutput(), 1);
    EXPECT_EQ(p.SetIOState(0), 1);
    EXPECT_EQ(p.GetOutput(), 0);

    RefusingPin refusing;
    EXPECT_EQ(refusing.SetPull(true, IOState_High), 0);  // the base: no pulls
    C_Pin& asPin = refusing;
    EXPECT_THROW(asPin = 1, CMy_Assert_Exception);
}

TEST(STM32F10xGpio, InputReadsTheWireNotTheLatch) {
    CSimSTM32F10x sim;
    CSimWire wire;
    sim.Tie(0, 4, wire);
    C_STM32F10x_GPIO p(&sim, 0, 4);
    ASSERT_EQ(p.SetODOutput(IOState_High), 1);
    EXPECT_EQ(static_cast<int>(p), 1);
    const int outside = wire.NewDriver();
    wire.Drive(outside, 0);  // held low from outside
    EXPECT_EQ(p.GetOutput(), 1);
    EXPECT_EQ(static_cast<int>(p), 0);
    EXPECT_EQ(static_cast<tIOState>(p), IOState_Low);
    EXPECT_EQ(p.GetLevel(), 0);
    EXPECT_EQ(p.GetIOState(), 0);
    wire.Drive(outside, 1);
    p.SetLow();
    EXPECT_EQ(wire.Level(), 0) << "the open-drain pin pulls its wire";
}

TEST(STM32F10xGpio, PinWithoutPortReportsOnEveryUse) {
    C_STM32F10x_GPIO p;
    const std::vector<std::function<void()>> uses{
        [&] { p.SetHigh(); },        [&] { p.SetLow(); },
        [&] { p.SetMode(STM32_Mode_Input); }, [&] { p.SetPull(true, IOState_High); },
        [&] { p.GetInput(); },       [&] { p.GetOutput(); },
    };
    for (size_t i = 0; i < uses.size(); ++i) EXPECT_THROW(uses[i](), CMy_Assert_Exception) << i;
}

TEST(STM32F10xGpio, RemapWordsOfAfioMapr) {
    CSimSTM32F10x sim;
    C_STM32F10x_GPIO p(&sim, 0, 0);
    // Kind bits 0x00300000 (the debug-port field): bits 24-26 cleared at once,
    // then the final write.
    sim.Poke(kMAPR, 0x07000011);
    sim.m_log.clear();
    ASSERT_EQ(p.SetRemap(0x00300200, false), 1);
    const std::vector<Access> w = Writes(sim);
    ASSERT_EQ(w.size(), 3u);  // AFIO clock, the early clear, the final write
    EXPECT_EQ(w[0], (Access{true, kAPB2ENR, 4, 0x5}));
    EXPECT_EQ(w[1], (Access{true, kMAPR, 4, 0x00000011}));
    EXPECT_EQ(w[2], (Access{true, kMAPR, 4, 0x00000011}));

    // A plain field word (SPI1 remap, bit 0) sets the field and 0x0F000000.
    sim.Poke(kMAPR, 0);
    ASSERT_EQ(p.SetRemap(0x00000001, true), 1);
    EXPECT_EQ(sim.Peek(kMAPR), 0x0F000001u);
    ASSERT_EQ(p.SetRemap(0x00000001, false), 1);
    EXPECT_EQ(sim.Peek(kMAPR), 0x0F000000u);
    // A two-bit position word (kind 0x00100000, position 8).
    sim.Poke(kMAPR, 0x300);
    ASSERT_EQ(p.SetRemap(0x00180100, true), 1);
    EXPECT_EQ(sim.Peek(kMAPR), 0x0F000100u);
    // The second remap register's words are refused.
    EXPECT_THROW(p.SetRemap(0x80000400, true), CMy_Assert_Exception);
}
