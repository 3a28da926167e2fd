// CSimSTM32F10x: a simulated STM32F10x target behind the C_MyAccess
// interface, so the microcontroller drivers run in the tests on a PC. It
// models the registers the drivers use with their reset values and records
// every access (read or write, address, width, value) in order.
//
// Modelled: RCC_AHBENR/APB2ENR/APB1ENR, AFIO_MAPR, GPIOA-G (CRL, CRH, IDR,
// ODR, BSRR, BRR) with pins tied to simulated wires (an open-drain pin
// drives its wire low or releases it, a push-pull output drives its level,
// IDR reads the wire), SRAM at 0x20000000 (64 KiB) for Access_Malloc,
// SPI1-3 (CR1, CR2, SR, DR; a DR write exchanges a byte with the attached
// slave while its chip-select pin is low, else 0xFF comes back; SR shows BSY
// for a settable number of reads) and DMA1 (ISR, IFCR, channels 1-7: with
// both channels of SPI1 (2, 3) or SPI2 (4, 5) enabled and CR2 = 3, CNDTR
// bytes move between SRAM and the slave and the transfer-complete flags
// rise, or a transfer error on request), and the flash controller with the
// main flash at 0x08000000 on the NOR test flash core, sized from the 16-bit
// flash-size word at 0x1FFFF7E0: the key sequence clears LOCK; page erase
// through PER, AR and STRT; half-words programmed only while PG is set and
// only into erased half-words (else PGERR); write-protected pages
// (WRPRTERR) on request; BSY for a settable number of reads.
// An address outside the model fails the transfer (result 0), so the typed
// register members throw. Reads or writes of one address can be made to
// fail on request.
//
// Thread safety: none; one test thread drives the target.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "basekit/embedded/myaccess.h"
#include "testsupport/flashsim/testflash.h"
#include "testsupport/mcusim/simwire.h"

class CSimSTM32F10x : public C_MyAccess {
public:
    struct tAccess {
        bool bWrite;
        uint32_t nAddr;
        int nWidth;
        uint32_t nValue;
        bool operator==(const tAccess&) const = default;
    };

    static constexpr uint32_t kRCC_APB2ENR = 0x40021018;
    static constexpr uint32_t kAFIO_MAPR = 0x40010004;
    static constexpr uint32_t kSRAM = 0x20000000;
    static constexpr uint32_t kSRAMSize = 64 * 1024;
    static uint32_t PortBase(int group) { return 0x40010800u + 0x400u * static_cast<uint32_t>(group); }

    CSimSTM32F10x();

    int Access_ReadBase(void* pAddr, void* pBuf, int nCount, int nWidth) override;
    int Access_WriteBase(void* pAddr, void* pBuf, int nCount, int nWidth) override;
    // Allocates in the simulated SRAM (a zero size gives a non-zero address);
    // null when it is full.
    int Access_Malloc(void*& p, int nSize) override;
    int Access_Free(void* p) override;

    // A register's value without a log entry (tests look and set).
    uint32_t Peek(uint32_t nAddr) const;
    void Poke(uint32_t nAddr, uint32_t nValue);
    // Ties pin (group, pin) to a wire: its output drives the wire, IDR reads it.
    void Tie(int group, int pin, CSimWire& wire);
    // Transfers touching nAddr fail from now on (reads, writes or both).
    void FailReads(uint32_t nAddr) { m_failRead.insert(nAddr); }
    void FailWrites(uint32_t nAddr) { m_failWrite.insert(nAddr); }

    // ---- SPI and DMA ----
    // The slave of SPI spiBase: exchange(out) gives the byte it answers;
    // it listens while pin (csGroup, csPin) reads low.
    void AttachSpiSlave(uint32_t spiBase, int csGroup, int csPin, std::function<uint8_t(uint8_t)> exchange);
    // SR shows BSY for this many reads after each DR write (-1: for ever).
    int m_nSpiBusyReads = 0;
    // DMA chunks end with a transfer error instead of completing.
    bool m_bDmaError = false;
    // The byte count of each DMA transfer run, in order.
    std::vector<int> m_dmaChunks;

    // ---- Flash controller ----
    static constexpr uint32_t kFlash = 0x08000000;
    // Sets the flash-size word (Kbytes) and a blank main flash of that size
    // (pages of 1 KiB up to 128 KiB, else 2 KiB).
    void SetFlashSizeKb(int nKb);
    int FlashPageSize() const { return m_nFlashKb <= 128 ? 1024 : 2048; }
    const std::vector<unsigned char>& FlashImage() const { return m_flash->Image(); }
    CTestFlash& Flash() { return *m_flash; }
    void ProtectPage(int nPage) { m_protected.insert(nPage); }
    // SR shows BSY for this many reads after an erase or a program (-1: for ever).
    int m_nFlashBusyReads = 0;

    std::vector<tAccess> m_log;
    std::map<uint32_t, int> m_allocations;  // SRAM offset -> size
    int m_nMallocs = 0, m_nFrees = 0;

private:
    bool ReadOne(uint32_t nAddr, int nWidth, uint32_t& value);
    bool WriteOne(uint32_t nAddr, int nWidth, uint32_t value);
    // Re-drives the wires of the port's tied pins after a change.
    void UpdatePort(int group);
    uint32_t InputOf(int group) const;

    std::map<uint32_t, uint32_t> m_regs;
    std::vector<unsigned char> m_sram;
    struct tTie {
        CSimWire* pWire;
        int nDriver;
    };
    std::map<int, tTie> m_ties;  // group * 16 + pin
    std::set<uint32_t> m_failRead, m_failWrite;
    struct tSlave {
        int nGroup = -1, nPin = 0;
        std::function<uint8_t(uint8_t)> exchange;
    };
    std::map<uint32_t, tSlave> m_slaves;    // by SPI base
    std::map<uint32_t, uint32_t> m_spiRx;   // received byte by SPI base
    std::map<uint32_t, int> m_spiBusy;      // BSY reads left by SPI base
    uint8_t Exchange(uint32_t spiBase, uint8_t out);
    void RunDma(int rxChannel);
    bool SpiRegister(uint32_t nAddr, uint32_t& base, uint32_t& offset) const;
    bool FlashWrite(uint32_t nAddr, int nWidth, uint32_t value);
    void FlashControl(uint32_t value);

    int m_nFlashKb = 0;
    std::unique_ptr<CTestFlash> m_flash;
    std::set<int> m_protected;
    int m_nKeyStep = 0;
    int m_nFlashBusy = 0;
};
