#include "basekit/embedded/stm32f10x_iap.h"

#include <gtest/gtest.h>

#include <vector>

#include "basekit/hooks/vcdumpmessage.h"
#include "testsupport/mcusim/simstm32f10x.h"

namespace {

using Access = CSimSTM32F10x::tAccess;
constexpr uint32_t kKEYR = 0x40022004, kCR = 0x40022010, kAR = 0x40022014;
constexpr uint32_t kFlash = CSimSTM32F10x::kFlash;

// A target whose main flash holds byte i = i * 13 + 5 (low 8 bits).
void FillFlash(CSimSTM32F10x& sim) {
    std::vector<unsigned char> image(sim.FlashImage().size());
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i * 13 + 5);
    sim.Flash().SetImage(image);
}

std::vector<uint32_t> WritesTo(const CSimSTM32F10x& sim, uint32_t addr) {
    std::vector<uint32_t> values;
    for (const Access& a : sim.m_log) {
        if (a.bWrite && a.nAddr == addr) values.push_back(a.nValue);
    }
    return values;
}

// Reads of main flash, by width.
int FlashReads(const CSimSTM32F10x& sim) {
    int n = 0;
    for (const Access& a : sim.m_log) n += !a.bWrite && a.nAddr >= kFlash && a.nAddr < kFlash + 0x100000;
    return n;
}

void* At(uint32_t addr) { return C_MyAccess::Ptr(addr); }

}  // namespace

TEST(STM32F10xIap, PageSizeFollowsTheFlashSizeWord) {
    const struct {
        int kb;
        uint32_t page;
    } cases[] = {{64, 1024}, {128, 1024}, {256, 2048}};
    for (const auto& c : cases) {
        CSimSTM32F10x sim;
        sim.SetFlashSizeKb(c.kb);
        const unsigned char byte = 0x42;
        ASSERT_EQ(STM32F10x_IAP(&sim, At(kFlash + 1500), &byte, 1, 1), 1);
        EXPECT_EQ(WritesTo(sim, kAR), (std::vector<uint32_t>{kFlash + 1500 / c.page * c.page})) << c.kb;
        EXPECT_EQ(sim.FlashImage()[1500], 0x42);
    }
}

TEST(STM32F10xIap, BlockAcrossAPageEndRewritesBothPages) {
    CSimSTM32F10x sim;
    FillFlash(sim);
    const std::vector<unsigned char> before = sim.FlashImage();
    const unsigned char block[10] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9};
    ASSERT_EQ(STM32F10x_IAP(&sim, At(kFlash + 1024 - 4), block, 10, 1), 1);
    const std::vector<unsigned char>& after = sim.FlashImage();
    for (int i = 0; i < 2048 + 1024; ++i) {
        const int k = i - (1024 - 4);
        ASSERT_EQ(after[i], (k >= 0 && k < 10) ? block[k] : before[i]) << i;
    }
    EXPECT_EQ(sim.Flash().EraseCount(0), 1);
    EXPECT_EQ(sim.Flash().EraseCount(1), 1);
    EXPECT_EQ(sim.Flash().EraseCount(2), 0);
    // The unlock sequence, and the controller locked with PER and PG clear.
    EXPECT_EQ(WritesTo(sim, kKEYR), (std::vector<uint32_t>{0x45670123, 0xCDEF89AB}));
    EXPECT_EQ(sim.Peek(kCR), 0x80u);
}

TEST(STM32F10xIap, VerifyOnlyWithOneAndLengthZeroRewritesItsPage) {
    for (int verify : {0, 1, 2}) {
        CSimSTM32F10x sim;
        FillFlash(sim);
        const unsigned char byte = 0;
        ASSERT_EQ(STM32F10x_IAP(&sim, At(kFlash + 3000), &byte, 1, verify), 1);
        // One read per kept byte; the read-back adds a page only with verify 1.
        EXPECT_EQ(FlashReads(sim), 1023 + (verify == 1 ? 1024 : 0)) << verify;
    }
    CSimSTM32F10x sim;
    FillFlash(sim);
    const std::vector<unsigned char> before = sim.FlashImage();
    ASSERT_EQ(STM32F10x_IAP(&sim, At(kFlash + 5000), nullptr, 0, 1), 1);
    EXPECT_EQ(sim.Flash().EraseCount(4), 1);
    EXPECT_EQ(sim.FlashImage(), before);
}

TEST(STM32F10xIap, RefusalsAndFaultsLeaveTheControllerLocked) {
    {
        CSimSTM32F10x sim;
        const unsigned char byte = 1;
        EXPECT_THROW(STM32F10x_IAP(&sim, At(0x07FFFFFF), &byte, 1, 0), CMy_Assert_Exception);
        EXPECT_TRUE(WritesTo(sim, kKEYR).empty()) << "no key written";
    }
    {
        // A write-protected page: a failed write even without verify.
        CSimSTM32F10x sim;
        sim.ProtectPage(1);
        const unsigned char byte = 1;
        EXPECT_THROW(STM32F10x_IAP(&sim, At(kFlash + 1024), &byte, 1, 0), CMy_Assert_Exception);
        EXPECT_EQ(sim.Peek(kCR), 0x80u);
    }
    {
        // A page whose block write fails without a flag in FLASH_SR: a
        // failed write, not a success.
        CSimSTM32F10x sim;
        sim.FailWrites(kFlash + 2);
        const unsigned char byte = 1;
        EXPECT_THROW(STM32F10x_IAP(&sim, At(kFlash + 10), &byte, 1, 0), CMy_Assert_Exception);
        EXPECT_EQ(sim.Peek(kCR), 0x80u);
    }
    {
        // A register access that fails mid-page.
        CSimSTM32F10x sim;
        sim.FailWrites(kAR);
        const unsigned char byte = 1;
        EXPECT_THROW(STM32F10x_IAP(&sim, At(kFlash + 10), &byte, 1, 0), const char*);
        EXPECT_EQ(sim.Peek(kCR), 0x80u) << "PER cleared, LOCK set";
    }
    {
        // A controller that stays busy: the report after the bound.
        CSimSTM32F10x sim;
        sim.m_nFlashBusyReads = -1;
        const int saved = STM32F10x_IAP_BusyTimeoutMs();
        STM32F10x_IAP_BusyTimeoutMs() = 20;
        const unsigned char byte = 1;
        EXPECT_THROW(STM32F10x_IAP(&sim, At(kFlash + 10), &byte, 1, 0), CMy_Assert_Exception);
        STM32F10x_IAP_BusyTimeoutMs() = saved;
        EXPECT_EQ(sim.Peek(kCR), 0x80u);
    }
}
