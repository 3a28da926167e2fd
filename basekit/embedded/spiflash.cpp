/*
 * Drives a serial NOR flash chip with command frames over SPI and works out the chip's geometry
 * from its own identification bytes. Identification creates a vendor object, lets it decode the
 * size, completes its record and copies that record into the driver. Later calls that a vendor may
 * handle differently are passed to that object through Vendor(), while page program and block
 * erase run on the driver's copy. Writes follow one order: range checks, write enable, the
 * command, then the busy wait. Range checks come first so that a refused call puts nothing on the
 * bus.
 */
#include "basekit/embedded/spiflash.h"

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdio>

#include "basekit/system/myfileedit.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"

namespace {

// Shared by the whole process: vendor constructors add 1 and their destructors take 1 away through
// CountVendor, so a vendor object that is not deleted shows up as a count that stays high.
std::atomic<int> g_nLiveVendors{0};

void Trace(const char* place, int line, const char* text) { TraceLog2File(place, line, text); }

}  // namespace

// ---- The command frame ----

int C_SPI_FLASH_Interface_SPI::Init(C_Pin* cs, C_SPI* port) {
    MY_ASSERT(cs != nullptr);
    MY_ASSERT(port != nullptr);
    m_pCS = cs;
    m_pSPI = port;
    // The chip is deselected before the port is configured, so line changes during the port setup
    // do not fall inside a command frame.
    m_pCS->SetPPOutput(IOState_High);
    m_pSPI->Init(0, 0, 1);
    return 1;
}

int C_SPI_FLASH_Interface_SPI::Cmd_Seq(unsigned char opcode, int address, int receive_count,
                                       CMyArray<unsigned char>& data) {
    MY_ASSERT(m_pCS != nullptr);
    MY_ASSERT(m_pSPI != nullptr);
    // A negative address means the command has none. A read of 16 bytes at 0x012345 with opcode
    // 0x03 gives header 4 and length 20: 03 01 23 45, then 16 zero bytes that clock the answer in.
    const int header = address >= 0 ? 4 : 1;
    const int length = header + (receive_count > 0 ? receive_count : data.GetSize());
    CMyArray<unsigned char> tx(length);
    unsigned char* t = tx.GetData();
    for (int i = 0; i < length; ++i) t[i] = 0x00;
    if (receive_count <= 0) {
        for (int i = 0; i < data.GetSize(); ++i) t[header + i] = data.GetData()[i];
    }
    t[0] = opcode;
    if (address >= 0) {
        t[1] = static_cast<unsigned char>((address >> 16) & 0xFF);
        t[2] = static_cast<unsigned char>((address >> 8) & 0xFF);
        t[3] = static_cast<unsigned char>(address & 0xFF);
    }
    // SPI receives one byte for each byte sent, so rx is as long as the whole frame and its first
    // header bytes, clocked in during opcode and address, are dropped below.
    CMyArray<unsigned char> rx(length);
    m_pCS->SetLow();
    MY_ASSERT(m_pSPI->Transmit_Block(length, t, rx.GetData()) == 1);  // the chip stays selected
    m_pCS->SetHigh();
    if (receive_count > 0) {
        MY_ASSERT(rx.GetSize() == header + receive_count);
        data.SetData(rx.GetData() + header, receive_count);
    }
    return 1;
}

// ---- Construction, vendor objects ----

C_SPI_FLASH::~C_SPI_FLASH() {
    // The recursion ends after one level: a vendor object is marked as initialised before its Init
    // runs, so it does not identify the chip and its own m_pVendor stays null.
    delete m_pVendor;
    m_pVendor = nullptr;
}

void C_SPI_FLASH::CountVendor(int delta) { g_nLiveVendors += delta; }
int C_SPI_FLASH::LiveVendorObjects() { return g_nLiveVendors.load(); }

// Null inside a vendor object, which is what makes a forwarded method run its own body there
// instead of forwarding again. Copying the two settings on each call lets a caller change them on
// the driver at any time after identification.
C_SPI_FLASH* C_SPI_FLASH::Vendor() {
    if (m_pVendor != nullptr) {
        m_pVendor->m_nVerify_Write = m_nVerify_Write;
        m_pVendor->m_nBusyTimeoutMs = m_nBusyTimeoutMs;
    }
    return m_pVendor;
}

const C_Flash_Interface::tHAL_Block_Property& C_SPI_FLASH::Region() const {
    MY_ASSERT(m_cChipProp.gcBlock.GetSize() == 1);
    return m_cChipProp.gcBlock[0];
}

int C_SPI_FLASH::Reach() const {
    const int size = Region().nSize_Byte;
    return size < kAddressReach ? size : kAddressReach;
}

void C_SPI_FLASH::CheckImageFits(int nBytes) const {
    // An image past the chip (or past 16 MiB) would wrap onto its start.
    MY_ASSERT(nBytes <= kAddressReach && (m_cChipProp.gcBlock.GetSize() != 1 || nBytes <= Reach()),
              u"C_SPI_FLASH: image larger than the chip");
}

void C_SPI_FLASH::DirectFrame(const unsigned char* out, int nCount) {
    MY_ASSERT(m_pCS != nullptr, u"C_SPI_FLASH: no direct chip-select pin (SetDirectPort)");
    MY_ASSERT(m_pSPI != nullptr, u"C_SPI_FLASH: no direct SPI port (SetDirectPort)");
    CMyArray<unsigned char> rx(nCount);
    m_pCS->SetLow();
    if (nCount == 1) {
        MY_ASSERT(m_pSPI->Transmit(out[0], rx[0]) == 1);  // the chip stays selected
    } else {
        MY_ASSERT(m_pSPI->Transmit_Block(nCount, out, rx.GetData()) == 1);
    }
    m_pCS->SetHigh();
}

int C_SPI_FLASH::Decode_JEDEC(const CMyArray<unsigned char>&) {
    MY_ASSERT(false, u"未继承");
    return 0;
}

void C_SPI_FLASH::SetDirectPort(C_Pin* cs, C_SPI* spi) {
    m_pCS = cs;
    m_pSPI = spi;
    // Vendor objects send direct frames with their own pointers, so a port changed after
    // identification has to reach them as well. Null is accepted here and refused by DirectFrame
    // on use.
    if (m_pVendor != nullptr) m_pVendor->SetDirectPort(cs, spi);
}

// ---- Identification ----

int C_SPI_FLASH::Init(C_SPI_FLASH_Interface* iface) {
    // A second Init rebinds; only identification replaces the vendor object.
    m_pInterface = iface;
    if (m_pVendor != nullptr) m_pVendor->m_pInterface = iface;
    if (m_bInit != 0) return 1;
    // Set before Read_ChipProp, which requires it. It stays set when identification fails, so a
    // later attempt to find the chip has to call Read_ChipProp directly.
    m_bInit = 1;
    return Read_ChipProp() == 1 ? 1 : 0;
}

int C_SPI_FLASH::Read_ChipProp() {
    MY_ASSERT(m_bInit == 1);
    CMyArray<unsigned char> id;
    // The identification is read before the old vendor object and record are dropped, so a
    // transfer that raises the report here leaves the previous set-up in place.
    MY_ASSERT(Read_JEDEC_ID(id) == 1);
    delete m_pVendor;
    m_pVendor = nullptr;
    m_cChipProp = tChipProp();
    C_SPI_FLASH* vendor = nullptr;
    switch (id[0]) {
        case 0x01: vendor = new C_SPI_FLASH_Cypress(); break;
        case 0x1C: vendor = new C_SPI_FLASH_EON_cFeon(); break;
        case 0x20: vendor = new C_SPI_FLASH_Micron(); break;
        case 0xBF: vendor = new C_SPI_FLASH_SST(); break;
        case 0xEF: vendor = new C_SPI_FLASH_Winbond(); break;
        case 0x00:
        case 0xFF:
            m_cChipProp.strVendor = u"未识别";
            m_cChipProp.strChipName = u"未识别";
            return 0;
        default:
            m_cChipProp.strVendor.Format(u"未收录 0x%02x", static_cast<unsigned>(id[0]));
            m_cChipProp.strChipName.Format(u"未收录 0x%02x", static_cast<unsigned>(id[1]));
            return 0;
    }
    // Owned by the driver from here on, so the destructor still frees the object if one of the
    // following steps raises the report.
    m_pVendor = vendor;
    // With this mark the vendor's Init just binds the interface and returns 1. Without it that
    // Init would identify the chip again and create a further vendor object.
    vendor->m_bInit = 1;
    MY_ASSERT(vendor->Init(m_pInterface) == 1);
    vendor->SetDirectPort(m_pCS, m_pSPI);
    if (vendor->Decode_JEDEC(id) != 1) {
        // The chip's size does not fit the record: its names, no geometry.
        m_cChipProp.strVendor = vendor->m_cChipProp.strVendor;
        m_cChipProp.strChipName = vendor->m_cChipProp.strChipName;
        delete m_pVendor;
        m_pVendor = nullptr;
        Trace(__PRETTY_FUNCTION__, __LINE__, "the chip's capacity code is beyond 2 GiB: not set up");
        return 0;
    }
    MY_ASSERT(Read_SFDP(m_cSFDP) == 1);
    // A chip with an SFDP table is set up like one without: the summary is
    // kept for the caller, the geometry comes from the vendor decode.
    vendor->m_cChipProp.cEraseBlock_Cmd = 0xD8;
    for (int i = 0; i < vendor->m_cChipProp.gcBlock.GetSize(); ++i) {
        vendor->m_cChipProp.gcBlock[i].nStart_Byte = 0;
        vendor->m_cChipProp.gcBlock[i].nWrite_Gran_Bit = 8;
    }
    // Both records must agree: forwarded reads check their range against the vendor's record, page
    // program and block erase against the driver's.
    m_cChipProp = vendor->m_cChipProp;
    return 1;
}

int C_SPI_FLASH::Read_JEDEC_ID(CMyArray<unsigned char>& id) {
    MY_ASSERT(m_pInterface != nullptr);
    MY_ASSERT(m_pInterface->Cmd_Seq(0x9F, -1, 4, id) == 1);
    // The fourth byte counts the extended bytes. With a value of 2 the second frame reads 6 bytes
    // and the last 2 are appended, so id ends up with 6.
    const int extra = id[3];
    if (id[0] != 0x00 && id[1] != 0xFF && extra != 0) {
        // The extended bytes follow the first four in a frame of their own
        // (a deselected chip does not answer).
        CMyArray<unsigned char> all;
        MY_ASSERT(m_pInterface->Cmd_Seq(0x9F, -1, 4 + extra, all) == 1);
        MY_ASSERT(all.GetSize() == 4 + extra);
        id.Append(all.GetData() + 4, extra);
    }
    return 1;
}

int C_SPI_FLASH::Read_SFDP_Reg(int address, int count, CMyArray<unsigned char>& data) {
    MY_ASSERT(m_pInterface != nullptr);
    MY_ASSERT(count >= 0);
    // One byte more than asked for, since the chip sends a dummy byte ahead of the data. A count
    // of 0 therefore still takes the receiving branch of Cmd_Seq.
    m_pInterface->Cmd_Seq(0x5A, address, count + 1, data);
    MY_ASSERT(data.GetSize() == count + 1);
    data.SetData(data.GetData() + 1, count);  // the byte of the dummy cycle
    return 1;
}

// A return of 1 says only that the transfers worked; bValid tells whether the summary can be used.
// Fields behind an early return keep their earlier values, so check bValid first.
int C_SPI_FLASH::Read_SFDP(tSFDP& sfdp) {
    CMyArray<unsigned char> b;
    MY_ASSERT(Read_SFDP_Reg(0, 8, b) == 1);
    if (b[0] != 0x53 || b[1] != 0x46 || b[2] != 0x44 || b[3] != 0x50) {
        sfdp.bValid = 0;
        return 1;
    }
    sfdp.nMinor_Rev = b[4];
    sfdp.nMajor_Rev = b[5];
    sfdp.nParamHeader = b[6];
    MY_ASSERT(Read_SFDP_Reg(8, 8, b) == 1);
    const int words = b[3];
    // The table address is stored least significant byte first, unlike the address in a command
    // frame: bytes 80 01 00 give 0x000180. The length before it counts 4-byte words, and at least
    // one word is needed for b[0] to b[2] below.
    const int table = b[4] | (b[5] << 8) | (b[6] << 16);
    if (words < 1) {
        // Chip content, not the program's fault: no summary.
        sfdp.bValid = 0;
        Trace(__PRETTY_FUNCTION__, __LINE__, "SFDP: the basic parameter table has length 0");
        return 1;
    }
    MY_ASSERT(Read_SFDP_Reg(table, words * 4, b) == 1);
    sfdp.cErase_4K_Cmd = b[1];
    const int erase = b[0] & 0x3;
    if (erase == 0x1) {
        sfdp.bErase_4K = 1;
    } else if (erase == 0x3) {
        sfdp.bErase_4K = 0;
    } else {
        sfdp.bValid = 0;
        char text[96];
        std::snprintf(text, sizeof text, "SFDP: reserved erase-size bits %d%d in the basic table", erase >> 1,
                      erase & 1);
        Trace(__PRETTY_FUNCTION__, __LINE__, text);
        return 1;
    }
    // Byte 0 traced for 0xE5, binary 11100101: bits 1-0 are 01, so 4 KiB erase exists; bit 2 is
    // set, so the granularity is 256; bit 3 is clear, so the status bits are non-volatile and
    // nVolatile_WREN_Cmd is left alone.
    sfdp.nWrite_Gran_Byte = (b[0] & 0x04) != 0 ? 256 : 1;
    if ((b[0] & 0x08) != 0) {
        sfdp.bStatus_NonVolatile = 0;
        sfdp.nVolatile_WREN_Cmd = (b[0] & 0x10) != 0 ? 0x06 : 0x50;
    } else {
        sfdp.bStatus_NonVolatile = 1;
    }
    switch ((b[2] >> 1) & 0x3) {
        case 0: sfdp.b3Byte_Addr = 1; sfdp.b4Byte_Addr = 0; break;
        case 1: sfdp.b3Byte_Addr = 1; sfdp.b4Byte_Addr = 1; break;
        case 2: sfdp.b3Byte_Addr = 0; sfdp.b4Byte_Addr = 1; break;
        default: break;
    }
    sfdp.bValid = 1;
    return 1;
}

// ---- Reading ----

int C_SPI_FLASH::Get_Block_Property(CMyArray<tHAL_Block_Property>& out) {
    out = m_cChipProp.gcBlock;
    return 1;
}

int C_SPI_FLASH::Read_Data(int address, int count, CMyArray<unsigned char>& data, int* done) {
    if (C_SPI_FLASH* v = Vendor()) return v->Read_Data(address, count, data, done);
    MY_ASSERT(m_bInit == 1);
    MY_ASSERT(address >= 0 && address < kAddressReach);
    MY_ASSERT(count >= 0);
    MY_ASSERT(m_cChipProp.gcBlock.GetSize() == 1);
    // Summed in 64 bits, because address plus a large count could overflow int and slip under the
    // limit. A read that ends exactly at the chip's size passes.
    MY_ASSERT(static_cast<long long>(address) + count <= m_cChipProp.gcBlock[0].nSize_Byte);
    MY_ASSERT(m_pInterface != nullptr);
    MY_ASSERT(m_pInterface->Cmd_Seq(0x03, address, count, data) == 1);
    return 1;
}

// ---- Status and waits ----

int C_SPI_FLASH::WriteEnable_Cmd(int enable) {
    if (C_SPI_FLASH* v = Vendor()) return v->WriteEnable_Cmd(enable);
    MY_ASSERT(m_bInit == 1);
    MY_ASSERT(m_pInterface != nullptr);
    CMyArray<unsigned char> none;
    MY_ASSERT(m_pInterface->Cmd_Seq(enable == 1 ? 0x06 : 0x04, -1, 0, none) == 1);
    if (m_nVerify_Write >= 1) {
        unsigned char status = 0;
        MY_ASSERT(ReadStatus(status) == 1);
        if (enable == 1) {
            MY_ASSERT((status & 0x02) != 0, u"C_SPI_FLASH: the write-enable latch did not set");
        } else {
            MY_ASSERT((status & 0x02) == 0, u"C_SPI_FLASH: the write-enable latch did not clear");
        }
    }
    return 1;
}

int C_SPI_FLASH::ReadStatus(unsigned char& status) {
    if (C_SPI_FLASH* v = Vendor()) return v->ReadStatus(status);
    MY_ASSERT(m_bInit == 1);
    MY_ASSERT(m_pInterface != nullptr);
    CMyArray<unsigned char> b;
    MY_ASSERT(m_pInterface->Cmd_Seq(0x05, -1, 1, b) == 1);
    status = b[0];
    return 1;
}

int C_SPI_FLASH::WaitBusy() {
    if (C_SPI_FLASH* v = Vendor()) return v->WaitBusy();
    MY_ASSERT(m_bInit == 1);
    MY_ASSERT(m_pInterface != nullptr);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_nBusyTimeoutMs);
    CMyArray<unsigned char> b;
    for (;;) {
        MY_ASSERT(m_pInterface->Cmd_Seq(0x05, -1, 1, b) == 1);
        // The status is judged before the clock, so the chip is polled at least once even with a
        // bound of 0 ms, and one that turns idle on the last poll counts as success.
        if ((b[0] & 0x01) == 0) return 1;
        if (std::chrono::steady_clock::now() >= limit) {
            char text[96];
            std::snprintf(text, sizeof text, "the chip is still busy after %d ms (status 0x%02X)", m_nBusyTimeoutMs,
                          static_cast<unsigned>(b[0]));
            Trace(__PRETTY_FUNCTION__, __LINE__, text);
            return 0;
        }
        sched_yield();
    }
}

int C_SPI_FLASH::WriteStatus(unsigned char value) {
    if (C_SPI_FLASH* v = Vendor()) return v->WriteStatus(value);
    MY_ASSERT(m_bInit == 1);
    MY_ASSERT(WriteEnable_Cmd(1) == 1);
    const unsigned char enable = 0x50;
    DirectFrame(&enable, 1);
    const unsigned char frame[2] = {0x01, value};
    DirectFrame(frame, 2);
    MY_ASSERT(WaitBusy() == 1);
    unsigned char check = 0;
    MY_ASSERT(ReadStatus(check) == 1);
    // The mask 0xBC leaves out busy (bit 0), the write-enable latch (bit 1) and bit 6. After
    // writing 0x43 a read-back of 0x40 passes, while 0x47 fails on bit 2.
    MY_ASSERT((check & 0xBC) == (value & 0xBC), u"C_SPI_FLASH: the protection bits did not take the value written");
    return 1;
}

// ---- Program and erase ----

int C_SPI_FLASH::WritePage_Data(int address, CMyArray<unsigned char>& data) {
    const tHAL_Block_Property& r = Region();
    const int page = r.nProgramPage_Byte;
    MY_ASSERT(page > 0);
    MY_ASSERT(address >= r.nStart_Byte);
    MY_ASSERT(static_cast<long long>(address) + data.GetSize() <= Reach(), u"C_SPI_FLASH: page program past the chip");
    // The chip wraps inside its page buffer. With 256-byte pages, 3 bytes at 0x1FE give 254 + 3 =
    // 257 and are refused; the third would otherwise land at 0x100.
    MY_ASSERT(address % page + data.GetSize() <= page, u"C_SPI_FLASH: page program across a page boundary");
    MY_ASSERT(WriteEnable_Cmd(1) == 1);
    MY_ASSERT(m_pInterface != nullptr);
    MY_ASSERT(m_pInterface->Cmd_Seq(0x02, address, 0, data) == 1);
    MY_ASSERT(WaitBusy() == 1);
    return 1;
}

int C_SPI_FLASH::Erase_Block(int address, int length) {
    const tHAL_Block_Property& r = Region();
    const int block = r.nEraseBlock_Byte;
    MY_ASSERT(block > 0);
    MY_ASSERT(address % block == 0, u"C_SPI_FLASH: erase address not on an erase block");
    MY_ASSERT(length % block == 0, u"C_SPI_FLASH: erase length not a whole number of erase blocks");
    MY_ASSERT(length >= 0);
    if (length == 0) return 1;
    // The alignment test alone lets a negative multiple of the block size through, such as -65536,
    // so the lower bound is needed too.
    MY_ASSERT(address >= r.nStart_Byte);
    MY_ASSERT(static_cast<long long>(address) + length <= Reach(), u"C_SPI_FLASH: erase past the chip");
    const int opcode = m_cChipProp.cEraseBlock_Cmd;
    CMyArray<unsigned char> none;
    CMyArray<unsigned char> back;
    for (int i = 0; i < length / block; ++i) {
        const int a = address + i * block;
        // The chip drops its write-enable latch after an erase, so each block needs its own
        // enable. The read-back at level 2 comes before the next block, so a failure stops the
        // loop with later blocks untouched.
        MY_ASSERT(WriteEnable_Cmd(1) == 1);
        MY_ASSERT(m_pInterface != nullptr);
        MY_ASSERT(m_pInterface->Cmd_Seq(static_cast<unsigned char>(opcode), a, 0, none) == 1);
        MY_ASSERT(WaitBusy() == 1);
        if (m_nVerify_Write >= 2) {
            MY_ASSERT(Read_Data(a, block, back, nullptr) == 1);
            for (int k = 0; k < back.GetSize(); ++k) {
                MY_ASSERT(back.GetData()[k] == 0xFF, u"C_SPI_FLASH: an erased block reads back other than 0xFF");
            }
        }
    }
    return 1;
}

int C_SPI_FLASH::EraseChip() {
    if (C_SPI_FLASH* v = Vendor()) return v->EraseChip();
    MY_ASSERT(m_bInit == 1);
    MY_ASSERT(WriteEnable_Cmd(1) == 1);
    const unsigned char op = 0xC7;
    // Goes out on the direct pin and port, while the write enable and the busy wait use the
    // command interface. Both paths must lead to the same chip.
    DirectFrame(&op, 1);
    MY_ASSERT(WaitBusy() == 1);
    return 1;
}

int C_SPI_FLASH::WriteChip(const CMyArray<unsigned char>& image, int* done) {
    MY_ASSERT(m_bInit == 1);
    if (C_SPI_FLASH* v = Vendor()) return v->WriteChip(image, done);
    const int n = image.GetSize();
    // Checked before the counter is reset, so a refused image leaves the caller's *done as it was.
    // Nothing here erases: the range must already be blank.
    CheckImageFits(n);
    int local = 0;
    int& counter = done != nullptr ? *done : local;
    counter = 0;
    CMyArray<unsigned char> frame(4 + kWriteChipFrame);
    int position = 0;
    for (;;) {
        int chunk = kWriteChipFrame;
        // Positions are multiples of 256, so a frame stays inside one 256-byte page. An image of
        // 600 bytes goes out as 256, 256 and 88; the next chunk is 0 and ends the loop, as it does
        // at once for an empty image.
        if (position + kWriteChipFrame >= n) chunk = n - position;
        if (chunk <= 0) break;
        unsigned char* f = frame.GetData();
        f[0] = 0x02;
        f[1] = static_cast<unsigned char>((position >> 16) & 0xFF);
        f[2] = static_cast<unsigned char>((position >> 8) & 0xFF);
        f[3] = static_cast<unsigned char>(position & 0xFF);
        for (int i = 0; i < chunk; ++i) f[4 + i] = image.GetData()[position + i];
        MY_ASSERT(WriteEnable_Cmd(1) == 1);
        DirectFrame(f, 4 + chunk);
        MY_ASSERT(WaitBusy() == 1);
        position += chunk;
        // Moved on after the busy wait, so if a later frame raises the report the counter covers
        // just the bytes whose programming finished.
        counter = position;
    }
    return 1;
}

int C_SPI_FLASH::Write_Entire_Chip(const CMyArray<unsigned char>& image, int* done) {
    if (C_SPI_FLASH* v = Vendor()) return v->Write_Entire_Chip(image, done);
    MY_ASSERT(m_bInit == 1);
    // EraseChip and WriteChip are virtual, so on a vendor object these two calls pick up that
    // vendor's own sequence.
    MY_ASSERT(EraseChip() == 1);
    MY_ASSERT(WriteChip(image, done) == 1);
    CMyArray<unsigned char> readback;
    MY_ASSERT(Read_Data(0, image.GetSize(), readback, done) == 1);
    if (readback != image) {
        CMyArray<char> bytes;
        bytes.SetData(reinterpret_cast<const char*>(readback.GetData()), readback.GetSize());
        // Both files are written before the report is raised, since the report leaves this method.
        MY_ASSERT(CMyFileEdit::ExportFile(u"Readback.bin", bytes) == 1);
        bytes.SetData(reinterpret_cast<const char*>(image.GetData()), image.GetSize());
        MY_ASSERT(CMyFileEdit::ExportFile(u"Writein.bin", bytes) == 1);
        MY_ASSERT(false, u"C_SPI_FLASH: the chip does not hold the image written (Readback.bin, Writein.bin)");
    }
    return 1;
}

// ---- Self-test ----

void C_SPI_FLASH::Test() {
    tSFDP summary;
    MY_ASSERT(Read_SFDP(summary) == 1);
    const int block = m_cChipProp.gcBlock[0].nEraseBlock_Byte;
    CMyArray<unsigned char> pattern(block);
    for (int i = 0; i < block; ++i) pattern[i] = static_cast<unsigned char>(i & 0xFF);
    MY_ASSERT(Erase_Block(0, block) == 1);
    MY_ASSERT(Write_Data(0, pattern, nullptr) == 1);
    CMyArray<unsigned char> readback;
    MY_ASSERT(Read_Data(0, block, readback, nullptr) == 1);
    MY_ASSERT(readback == pattern, u"C_SPI_FLASH::Test: block 0 does not hold the pattern");
    AfxMessageBox(u"测试完成 .", MB_OK);
}
