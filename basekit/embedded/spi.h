// C_SPI: the abstract full-duplex SPI master the SPI NOR flash command
// sequencer talks to. C_STM32F10x_SPI implements it for SPI1-3 of an
// STM32F10x: peripheral clock, SCK/MISO/MOSI pins with their remap, control
// registers, and bytes moved one at a time through the data register or in
// blocks of at most 300 bytes through DMA1 (SPI1, SPI2). Every register
// access goes through the access object (C_MyAccess_Interface).
//
// Waits have bounds: a peripheral that never clears BSY, or a DMA that never
// raises a flag, ends in the assertion report after m_nBusyTimeoutMs or
// m_nDmaTimeoutMs instead of blocking the caller for ever. A failed register
// transfer throws the access's text (C_MyAccess).
//
// Thread safety: none; one caller at a time.
#pragma once

#include <cstdint>

#include "basekit/embedded/myaccess.h"
#include "basekit/embedded/stm32f10x_gpio.h"

class C_SPI {
public:
    C_SPI() = default;
    virtual ~C_SPI() = default;
    C_SPI(const C_SPI&) = delete;  // an object stands for one peripheral
    C_SPI& operator=(const C_SPI&) = delete;

    // ---- Virtual operations, in slot order ----
    virtual int Init(int nCPOL, int nCPHA, int bMSBFirst) = 0;
    virtual int SetBaudRateDiv(int nDiv) = 0;
    // Sends out while receiving in.
    virtual int Transmit(unsigned char out, unsigned char& in) = 0;
    // Transmit for each byte; 0 at the first byte that fails (1 for
    // nCount <= 0). Requires out and in.
    virtual int Transmit_Block(int nCount, const unsigned char* out, unsigned char* in);
};

class C_STM32F10x_SPI : public C_SPI, public C_MyAccess_Interface {
public:
    static constexpr uint32_t kSPI1 = 0x40013000, kSPI2 = 0x40003800, kSPI3 = 0x40003C00;
    static constexpr int kChunk = 300;  // bytes per DMA chunk

    // Binds pAccess (null: the default direct access), turns the clock of
    // SPI nGroup (1..3) on; nRemap 0 default pins, 1 remapped (SPI1, SPI3).
    C_STM32F10x_SPI(C_MyAccess* pAccess, int nGroup, int nRemap);
    ~C_STM32F10x_SPI() override;

    // Master with software slave management, the clock mode and bit order;
    // SPE set; the pins configured. Returns 1.
    int Init(int nCPOL, int nCPHA, int bMSBFirst) override;
    // The baud-rate field from the divider band; needs no Init. Returns 1.
    int SetBaudRateDiv(int nDiv) override;
    // 0 on SPI3 (no DMA path, nothing stored); else stores the mode, 1.
    int SetDMAMode(int nMode);
    // Requires Init.
    int Transmit(unsigned char out, unsigned char& in) override;
    // DMA mode 1: chunks of at most 300 bytes through two target buffers.
    int Transmit_Block(int nCount, const unsigned char* out, unsigned char* in) override;
    // Creates SCK, MISO, MOSI with their modes and the remap. Returns 1.
    int PinConfig();
    void GroupNumToAddr(int nGroup);

    // Bounds of the busy and DMA waits, in milliseconds.
    int m_nBusyTimeoutMs = 1000;
    int m_nDmaTimeoutMs = 1000;

    uint32_t m_nBase = 0;
    int m_bInit = 0;
    int m_bDmaClock = 0;
    int m_nDmaMode = 0;
    int m_nRemap = 0;
    int m_nCR1 = 0;
    C_STM32F10x_GPIO* m_pSCK = nullptr;  // owned
    C_STM32F10x_GPIO* m_pMISO = nullptr;
    C_STM32F10x_GPIO* m_pMOSI = nullptr;

private:
    uint16_t Read16(uint32_t nAddr);
    void Write16(uint32_t nAddr, int value);
};
