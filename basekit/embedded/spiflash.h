// C_SPI_FLASH: one serial NOR flash chip on an SPI bus, offered as a
// C_Flash_Interface, so the byte-range access, the flash translation layer
// and the key-value database above it run on a real chip.
//
// The driver learns the chip from the chip: identification reads the JEDEC
// identification (0x9F), creates a vendor object by the manufacturer byte
// (Cypress/Spansion, EON, Micron, SST, Winbond: subclasses below) that
// decodes names and geometry, reads the SFDP summary, sets the erase opcode
// 0xD8 and copies the vendor's chip record. From then on the operations a
// vendor may do differently (Read_Data, EraseChip, WriteEnable_Cmd,
// WriteChip, WaitBusy, ReadStatus, WriteStatus, Write_Entire_Chip) are
// forwarded to the vendor object; the others run on the driver with its
// copy of the record. The driver's check level (m_nVerify_Write) and busy
// bound reach the vendor object with every forwarded call.
//
// Every exchange is one command frame through a C_SPI_FLASH_Interface
// (opcode, a 24-bit address most significant byte first, data out or in).
// Chip erase, status write and whole-chip write drive a chip-select pin and
// an SPI port held by the driver itself (SetDirectPort); identification hands
// them to every vendor object it creates.
//
// Nothing sent may reach outside the chip: a 24-bit address wraps on a real
// part, so a program or erase past the chip's end (or past 16 MiB) would land
// on a low block. Programs and erases are refused (the report) before
// anything is sent unless nStart_Byte <= address and address + length <=
// min(nSize_Byte, 16 MiB).
//
// Results are 1 for success; broken preconditions, failed transfers and
// failed checks raise the assertion report. An absent or unknown chip is not
// an error: identification returns 0. A chip that stays busy makes WaitBusy
// return 0 after m_nBusyTimeoutMs, which its callers report.
//
// Thread safety: none. A frame, and each operation of several frames,
// assumes nothing else uses the bus or the chip-select pin meanwhile.
#pragma once

#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/embedded/flashinterface.h"
#include "basekit/embedded/pin.h"
#include "basekit/embedded/spi.h"

// One command frame to a serial flash chip.
class C_SPI_FLASH_Interface {
public:
    virtual ~C_SPI_FLASH_Interface() = default;
    // Sends opcode, then (address >= 0) the 24-bit address, then either
    // receive_count bytes in (receive_count > 0: they replace data) or the
    // bytes of data out (data unchanged), in one chip-select frame.
    virtual int Cmd_Seq(unsigned char opcode, int address, int receive_count, CMyArray<unsigned char>& data) = 0;
};

// The command frame over a chip-select pin (active low) and an SPI port.
class C_SPI_FLASH_Interface_SPI : public C_SPI_FLASH_Interface {
public:
    // Stores both (not owned), deselects the chip (push-pull output, high)
    // and sets the port to mode 0, most significant bit first. Returns 1.
    int Init(C_Pin* cs, C_SPI* port);
    // A failed transfer raises the report with the chip still selected.
    int Cmd_Seq(unsigned char opcode, int address, int receive_count, CMyArray<unsigned char>& data) override;

    C_Pin* m_pCS = nullptr;
    C_SPI* m_pSPI = nullptr;
};

class C_SPI_FLASH : public C_Flash_Interface {
public:
    struct tChipProp {
        CMyStringW strChipName;  // device name, "未收录 0x%02x" or "未识别"
        CMyStringW strVendor;    // manufacturer name, "未收录 0x%02x" or "未识别"
        CMyArray<C_Flash_Interface::tHAL_Block_Property> gcBlock;  // exactly one entry when usable
        unsigned char cEraseBlock_Cmd = 0xFF;  // the opcode Erase_Block sends
    };
    // What the chip's SFDP table says.
    struct tSFDP {
        unsigned char bValid = 0;  // 1: signature found and the basic table parsed
        int nMajor_Rev = 0;
        int nMinor_Rev = 0;
        int nParamHeader = 0;      // parameter headers, counted from zero
        int nWrite_Gran_Byte = 0;  // 256 or 1
        int bErase_4K = 0;
        unsigned char cErase_4K_Cmd = 0;
        unsigned char bStatus_NonVolatile = 0;
        int nVolatile_WREN_Cmd = 0;  // 0x06 or 0x50
        unsigned char b3Byte_Addr = 0;
        unsigned char b4Byte_Addr = 0;
    };

    static constexpr int kAddressReach = 0x1000000;  // 16 MiB, what 24 address bits reach
    static constexpr int kWriteChipFrame = 256;

    C_SPI_FLASH() = default;
    virtual ~C_SPI_FLASH();
    C_SPI_FLASH(const C_SPI_FLASH&) = delete;
    C_SPI_FLASH& operator=(const C_SPI_FLASH&) = delete;

    // ---- C_Flash_Interface ----
    int Get_Block_Property(CMyArray<tHAL_Block_Property>& out) override;
    // One 0x03 frame; requires 0 <= address < 16 MiB and address + count
    // within the chip. done is not written.
    int Read_Data(int address, int count, CMyArray<unsigned char>& data, int* done) override;
    // Whole erase blocks inside the chip, each after a write enable and
    // followed by the busy wait; at check level 2 each is read back.
    int Erase_Block(int address, int length) override;
    int Set_HAL_Flag(int) override { return 1; }
    // One page program inside one page of the chip.
    int WritePage_Data(int address, CMyArray<unsigned char>& data) override;

    // ---- Operations a vendor may replace ----
    virtual int EraseChip();
    // Fills names and the single geometry entry from the identification;
    // 1, or 0 when the chip is too large for the record (names kept, no
    // geometry). The base form raises the report.
    virtual int Decode_JEDEC(const CMyArray<unsigned char>& id);
    // 1 sets the write-enable latch (0x06), any other value clears it (0x04);
    // at check level 1 or more the status is read back.
    virtual int WriteEnable_Cmd(int enable);
    // Programs the image from address 0 in direct frames of at most 256
    // bytes; *done (a local counter when null) holds the bytes programmed.
    virtual int WriteChip(const CMyArray<unsigned char>& image, int* done);

    // ---- Binding and identification ----
    // Binds the command interface (to the vendor object too, when there is
    // one) and identifies the chip the first time. 1 when identified or
    // already marked, 0 for an absent or unknown chip.
    int Init(C_SPI_FLASH_Interface* iface);
    // The pin and port of the direct transfers (not owned), for the driver
    // and its vendor objects.
    void SetDirectPort(C_Pin* cs, C_SPI* spi);
    // Identifies the chip anew, replacing (deleting) the vendor object.
    int Read_ChipProp();
    int Read_JEDEC_ID(CMyArray<unsigned char>& id);
    int Read_SFDP_Reg(int address, int count, CMyArray<unsigned char>& data);
    int Read_SFDP(tSFDP& sfdp);

    // ---- Status, waits, whole chip ----
    int ReadStatus(unsigned char& status);
    // Polls the status until the busy bit clears: 1, or 0 (with a trace
    // line) when it is still set after m_nBusyTimeoutMs.
    int WaitBusy();
    // Writes the status register (0x50, then 0x01 value) and checks the
    // protection bits (0xBC) read back.
    int WriteStatus(unsigned char value);
    // EraseChip, WriteChip, read back; a mismatch leaves "Readback.bin" and
    // "Writein.bin" beside the program, then raises the report.
    int Write_Entire_Chip(const CMyArray<unsigned char>& image, int* done);
    // Bench self-test: erases block 0, writes 0x00..0xFF repeated over it,
    // reads it back, and says "测试完成 ." in a message box. Destroys block 0.
    void Test();

    // Live vendor objects in the process (they are made only by identification).
    static int LiveVendorObjects();

    int m_nBusyTimeoutMs = 400000;  // enough for a whole-chip erase of the largest parts
    tChipProp m_cChipProp;
    tSFDP m_cSFDP;  // the summary the last identification read
    int m_bInit = 0;
    C_SPI_FLASH* m_pVendor = nullptr;  // owned
    C_SPI_FLASH_Interface* m_pInterface = nullptr;
    C_Pin* m_pCS = nullptr;
    C_SPI* m_pSPI = nullptr;

protected:
    // The vendor object with this driver's check level and busy bound, or null.
    C_SPI_FLASH* Vendor();
    // The single geometry entry (the report unless there is exactly one).
    const tHAL_Block_Property& Region() const;
    // Bytes from address 0 that a program or erase may reach.
    int Reach() const;
    // The report unless an image of nBytes from address 0 stays in the chip.
    void CheckImageFits(int nBytes) const;
    // One direct frame: select, nCount bytes through the port, deselect.
    void DirectFrame(const unsigned char* out, int nCount);
    static void CountVendor(int delta);
};

// ---- Vendor objects (made by identification) ----

class C_SPI_FLASH_Cypress : public C_SPI_FLASH {
public:
    C_SPI_FLASH_Cypress() { CountVendor(1); }
    ~C_SPI_FLASH_Cypress() override { CountVendor(-1); }
    int Decode_JEDEC(const CMyArray<unsigned char>& id) override;
};

class C_SPI_FLASH_EON_cFeon : public C_SPI_FLASH {
public:
    C_SPI_FLASH_EON_cFeon() { CountVendor(1); }
    ~C_SPI_FLASH_EON_cFeon() override { CountVendor(-1); }
    int Decode_JEDEC(const CMyArray<unsigned char>& id) override;
};

class C_SPI_FLASH_Micron : public C_SPI_FLASH {
public:
    C_SPI_FLASH_Micron() { CountVendor(1); }
    ~C_SPI_FLASH_Micron() override { CountVendor(-1); }
    int Decode_JEDEC(const CMyArray<unsigned char>& id) override;
};

// SST: whole-chip write by auto-address-increment byte programming (0xAF)
// and chip erase with 0x60, neither with a write enable of its own.
class C_SPI_FLASH_SST : public C_SPI_FLASH {
public:
    C_SPI_FLASH_SST() { CountVendor(1); }
    ~C_SPI_FLASH_SST() override { CountVendor(-1); }
    int EraseChip() override;
    int Decode_JEDEC(const CMyArray<unsigned char>& id) override;
    // Requires at least one byte.
    int WriteChip(const CMyArray<unsigned char>& image, int* done) override;
};

class C_SPI_FLASH_Winbond : public C_SPI_FLASH {
public:
    C_SPI_FLASH_Winbond() { CountVendor(1); }
    ~C_SPI_FLASH_Winbond() override { CountVendor(-1); }
    int Decode_JEDEC(const CMyArray<unsigned char>& id) override;
};
