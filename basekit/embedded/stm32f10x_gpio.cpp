#include "basekit/embedded/stm32f10x_gpio.h"

#include "basekit/hooks/vcdumpmessage.h"

C_STM32F10x_GPIO::C_STM32F10x_GPIO(C_MyAccess* pAccess, int nGroup, int nPin) {
    MY_ASSERT(Init(pAccess, nGroup, nPin) == 1);
}

int C_STM32F10x_GPIO::Init(C_MyAccess* pAccess, int nGroup, int nPin) {
    // A pin number outside the port would shift its field by 32 or more
    // (undefined, and on other pins' fields): refuse it.
    MY_ASSERT(nPin >= 0 && nPin <= 15, u"C_STM32F10x_GPIO::Init: pin must be 0..15");
    MY_ASSERT(C_MyAccess_Interface::Init(pAccess) == 1);
    GroupNumToAddr(nGroup);
    m_nPin = nPin;
    return 1;
}

void C_STM32F10x_GPIO::GroupNumToAddr(int nGroup) {
    MY_ASSERT(nGroup >= 0 && nGroup <= 6);
    Reg_BitSet(kRCC_APB2ENR, 0x4 << nGroup);
    m_nPortBase = 0x40010800u + 0x400u * static_cast<uint32_t>(nGroup);
}

void C_STM32F10x_GPIO::RequirePort() const { MY_ASSERT(m_nPortBase != 0); }

int C_STM32F10x_GPIO::SetMode(tSTM32F10x_IOMode mode) {
    RequirePort();
    const uintptr_t reg = static_cast<uintptr_t>(m_nPortBase) + (m_nPin < 8 ? 0x00 : 0x04);
    const int shift = m_nPin < 8 ? 4 * m_nPin : 4 * m_nPin - 32;
    uint32_t v = Reg_Read(reg);
    v &= ~(0xFu << shift);
    v |= (static_cast<uint32_t>(mode) & 0xFu) << shift;
    Reg_Write(reg, static_cast<int>(v));
    return 1;
}

int C_STM32F10x_GPIO::SetPPOutput(tIOState level) {
    MY_ASSERT(SetLevel(level) == 1);
    MY_ASSERT(SetMode(STM32_Mode_PPOutput) == 1);
    return 1;
}

int C_STM32F10x_GPIO::SetODOutput(tIOState level) {
    MY_ASSERT(SetLevel(level) == 1);
    MY_ASSERT(SetMode(STM32_Mode_ODOutput) == 1);
    return 1;
}

int C_STM32F10x_GPIO::GetInput() {
    // Without a port the read would go to address 8 through whatever access
    // is bound: a pin that was never initialised is the caller's error.
    RequirePort();
    return (Reg_Read(static_cast<uintptr_t>(m_nPortBase) + 0x08) >> m_nPin) & 1;
}

int C_STM32F10x_GPIO::GetOutput() {
    RequirePort();
    return (Reg_Read(static_cast<uintptr_t>(m_nPortBase) + 0x0C) >> m_nPin) & 1;
}

int C_STM32F10x_GPIO::SetPull(bool bPull, tIOState level) {
    RequirePort();
    if (bPull) {
        MY_ASSERT((level == 1 ? SetHigh() : SetLow()) == 1);
        MY_ASSERT(SetMode(STM32_Mode_PullInput) == 1);
    } else {
        MY_ASSERT(SetInput() == 1);
    }
    return 1;
}

int C_STM32F10x_GPIO::SetHigh() {
    RequirePort();
    Reg_Write(static_cast<uintptr_t>(m_nPortBase) + 0x10, 1 << m_nPin);
    return 1;
}

int C_STM32F10x_GPIO::SetLow() {
    RequirePort();
    Reg_Write(static_cast<uintptr_t>(m_nPortBase) + 0x14, 1 << m_nPin);
    return 1;
}

C_Pin& C_STM32F10x_GPIO::operator=(int level) {
    MY_ASSERT(SetLevel(level) == 1);
    return *this;
}

C_Pin& C_STM32F10x_GPIO::operator=(tIOState level) {
    MY_ASSERT(SetLevel(static_cast<int>(level)) == 1);
    return *this;
}

int C_STM32F10x_GPIO::SetRemap(unsigned int remap, bool bEnable) {
    // Words with bits 22-31 set name the chip's second remap register, which
    // this algorithm would write into the first one.
    MY_ASSERT((remap & 0xFFC00000u) == 0, u"C_STM32F10x_GPIO::SetRemap: not a remap word of AFIO_MAPR");
    Reg_BitSet(kRCC_APB2ENR, 0x1);
    uint32_t v = Reg_Read(kAFIO_MAPR);
    const uint32_t pos = (remap >> 16) & 0xF;
    const uint32_t bits = remap & 0xFFFF;
    const uint32_t shift = (remap >> 21) * 16;
    if ((remap & 0x00300000u) == 0x00300000u) {
        v &= 0xF0FFFFFFu;
        Reg_BitReset(kAFIO_MAPR, 0x07000000);
    } else if ((remap & 0x00100000u) == 0x00100000u) {
        v &= ~(3u << pos);
        v |= 0x0F000000u;
    } else {
        v &= ~(bits << shift);
        v |= 0x0F000000u;
    }
    if (bEnable) v |= bits << shift;
    Reg_Write(kAFIO_MAPR, static_cast<int>(v));
    return 1;
}
