// CSimSpiNorChip: a serial NOR flash chip for the tests of the SPI flash
// driver, on the NOR test flash core (CTestFlash: bits only go 1 -> 0 when
// programmed, stuck bits, erase counters).
//
// It sees chip-select edges and exchanges bytes, as a chip on a bus does:
// - 0x9F answers the configured JEDEC bytes (then 0x00);
// - 0x5A address, one dummy byte, then the SFDP space (0xFF outside it or
//   when the chip has none);
// - 0x03 address, then data, continuing through the whole chip;
// - 0x05 the status register on every byte: bit 0 busy (for m_nBusyReads
//   status bytes after each program or erase, or always while
//   m_bStuckBusy), bit 1 the write-enable latch, bits 2-7 the protection
//   bits (kept like non-volatile bits);
// - 0x06 / 0x04 set / clear the latch; 0x04 also ends auto-address-increment
//   programming;
// - 0x02 page program, 0xD8 64 KiB block erase, 0xC7 and 0x60 chip erase,
//   0x01 status write (after 0x50 or with the latch), 0xAF SST
//   auto-address-increment byte programming (address in the first frame
//   only). Every program or erase needs the latch set, runs when the chip
//   select rises, clears the latch and leaves the chip busy; commands other
//   than 0x05 are ignored while it is busy.
// Addresses are 24 bits and the bits above the chip size are ignored, as on
// real parts (the size is a power of two): an address past the chip lands on
// a low block. A page program wraps inside its page: more than a page of
// bytes wraps round it again, the later bytes replacing the earlier ones.
//
// The frame log holds the bytes the master sent in each chip-select frame.
// Adapters: Port() is a C_SPI and ChipSelect() a C_Pin over the chip, for
// direct use; AttachSpiNor (testsupport/mcusim/simspinorbus.h) puts the chip
// behind the simulated STM32F10x SPI peripheral with a GPIO chip select.
//
// Thread safety: none; one test thread drives the chip.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <vector>

#include "basekit/embedded/pin.h"
#include "basekit/embedded/spi.h"
#include "testsupport/flashsim/testflash.h"

class CSimSpiNorChip {
public:
    // A chip of the geometry (power-of-two size) answering jedec to 0x9F.
    CSimSpiNorChip(const CTestFlash::tGeometry& geometry, std::vector<uint8_t> jedec);

    // An SFDP space: header "SFDP" (minor, major, one parameter header), the
    // parameter header of the basic table (its length in words) and the
    // table at 0x30.
    static std::vector<uint8_t> SfdpSpace(const std::vector<uint8_t>& basicTable, int nMinor = 6, int nMajor = 1);

    // ---- Bus side ----
    // The chip-select level changed: selected (low) or released (high).
    void Select(bool bSelected);
    bool Selected() const { return m_bSelected; }
    // One byte clocked while selected; 0xFF when not selected.
    uint8_t Exchange(uint8_t mosi);

    // ---- Configuration ----
    std::vector<uint8_t> m_jedec;
    std::vector<uint8_t> m_sfdp;  // empty: no SFDP space
    int m_nBusyReads = 0;         // busy status bytes after each program or erase
    bool m_bStuckBusy = false;    // the busy bit never clears
    std::set<uint8_t> m_ignored;  // opcodes the chip does not act on
    // Status bytes answered before the modelled register, one per byte.
    std::deque<uint8_t> m_statusScript;
    // Called at each chip-select release with the frame just ended.
    std::function<void(const std::vector<uint8_t>&)> m_onFrame;

    // ---- State ----
    CTestFlash& Flash() { return m_flash; }
    const std::vector<unsigned char>& Image() const { return m_flash.Image(); }
    int Size() const { return m_flash.Geometry().nSize; }
    uint8_t Status() const;
    bool Latch() const { return m_bWel; }
    uint8_t m_nProtect = 0;  // status bits 2-7
    std::vector<std::vector<uint8_t>> m_frames;  // the bytes the master sent, one entry per frame
    // Bytes clocked over all frames.
    uint64_t BusBytes() const;
    void ClearLog() { m_frames.clear(); }

    // ---- Adapters ----
    class CPort : public C_SPI {
    public:
        explicit CPort(CSimSpiNorChip& chip) : m_chip(chip) {}
        int Init(int nCPOL, int nCPHA, int bMSBFirst) override;
        int SetBaudRateDiv(int) override { return 1; }
        int Transmit(unsigned char out, unsigned char& in) override;
        int Transmit_Block(int nCount, const unsigned char* out, unsigned char* in) override;
        int m_nInitCalls = 0;
        int m_nMode[3] = {-1, -1, -1};
        // Transfers fail (result 0, nothing clocked) from the n-th byte on
        // (1: the next byte); 0: never.
        int m_nFailAt = 0;

    private:
        bool Fails();
        CSimSpiNorChip& m_chip;
    };
    class CChipSelect : public C_Pin {
    public:
        explicit CChipSelect(CSimSpiNorChip& chip) : m_chip(chip) {}
        int SetInput() override { return 1; }
        int SetPPOutput(tIOState level) override;
        int SetODOutput(tIOState level) override { return SetPPOutput(level); }
        int GetInput() override { return m_nLevel; }
        int GetOutput() override { return m_nLevel; }
        int SetHigh() override;
        int SetLow() override;
        int m_nLevel = 1;
        bool m_bOutput = false;

    private:
        CSimSpiNorChip& m_chip;
    };
    CPort& Port() { return m_port; }
    CChipSelect& ChipSelect() { return m_cs; }

private:
    int Mask(uint32_t addr) const { return static_cast<int>(addr & static_cast<uint32_t>(Size() - 1)); }
    uint32_t FrameAddress() const;
    void EndFrame();
    void Program(int addr, const std::vector<uint8_t>& data);
    void Erase(int addr, int len);
    void Busy();

    CTestFlash m_flash;
    bool m_bSelected = false;
    std::vector<uint8_t> m_frame;
    bool m_bWel = false;
    int m_nBusy = 0;
    bool m_bEwsr = false;      // 0x50 seen: the next frame may write the status
    bool m_bAai = false;       // in auto-address-increment programming
    int m_nAaiAddr = 0;
    CPort m_port{*this};
    CChipSelect m_cs{*this};
};
