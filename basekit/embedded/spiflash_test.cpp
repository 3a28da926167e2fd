/*
 * Runs the flash driver against a simulated serial NOR chip that logs the bytes sent in each
 * chip-select frame, so the tests can compare exact frames as well as the resulting flash
 * contents. Bench wires chip, command interface and driver together; its Init identifies the chip
 * and then clears the log, leaving just the frames of the call under test. Refusals are checked
 * twice, by the exception and by a log that stays empty. Towards the end the flash translation
 * layer runs on the driver, also through a simulated STM32 SPI peripheral, and the last test
 * checks the simulated chip itself.
 */
#include "basekit/embedded/spiflash.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "basekit/ftl/ftl.h"
#include "basekit/ftl/ftl_testhelper.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"
#include "testsupport/flashsim/simspinor.h"
#include "testsupport/mcusim/simspinorbus.h"

namespace {

using Frame = std::vector<uint8_t>;
using Frames = std::vector<Frame>;

// Copies a vector into the array type the driver takes; Vec goes the other way, so that results
// can be compared and printed as standard vectors.
CMyArray<unsigned char> Bytes(const std::vector<uint8_t>& v) {
    CMyArray<unsigned char> a;
    a.SetData(v.data(), static_cast<int>(v.size()));
    return a;
}

std::vector<uint8_t> Vec(const CMyArray<unsigned char>& a) { return {a.GetData(), a.GetData() + a.GetSize()}; }

std::u16string Text(const CMyStringW& s) { return s.GetBuffer(); }

// A frame: opcode, 24-bit address, then bytes.
Frame AddrFrame(uint8_t op, int addr, std::vector<uint8_t> rest = {}) {
    // The log holds the bytes sent, so for a read the expected rest is zeros, one for each byte
    // clocked in, and not the data the chip returned.
    Frame f(4 + rest.size());
    f[0] = op;
    f[1] = static_cast<uint8_t>(addr >> 16);
    f[2] = static_cast<uint8_t>(addr >> 8);
    f[3] = static_cast<uint8_t>(addr);
    for (size_t i = 0; i < rest.size(); ++i) f[4 + i] = rest[i];
    return f;
}

// The frames of one opcode.
Frames Only(const Frames& all, uint8_t op) {
    Frames out;
    for (const auto& f : all) {
        if (!f.empty() && f[0] == op) out.push_back(f);
    }
    return out;
}

// The step of 31 is odd, so a run of 256 bytes holds each value once before the pattern repeats.
// With seed 3 it starts 3, 34, 65, which exposes bytes shifted within a page.
std::vector<uint8_t> Pattern(int n, int seed = 3) {
    std::vector<uint8_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 31 + seed);
    return v;
}

// A 1 MiB chip with 64 KiB blocks, the command interface and the driver
// with its direct pin and port on the chip's own adapters.
struct Bench {
    explicit Bench(std::vector<uint8_t> jedec, int size = 1 << 20)
        : chip(CTestFlash::NorGeometry(65536, size), std::move(jedec)) {
        iface.Init(&chip.ChipSelect(), &chip.Port());
        drv.SetDirectPort(&chip.ChipSelect(), &chip.Port());
        // Far below the driver's default of 400 seconds, so a simulated chip that unexpectedly
        // stays busy fails a test within seconds.
        drv.m_nBusyTimeoutMs = 5000;
    }
    int Init() {
        const int r = drv.Init(&iface);
        // Identification sends several frames of its own. Tests that want to see them call
        // drv.Init directly instead of this method.
        chip.ClearLog();
        return r;
    }
    // Declared first and therefore destroyed last: the interface and the driver below hold
    // pointers to the pin and port that belong to the chip.
    CSimSpiNorChip chip;
    C_SPI_FLASH_Interface_SPI iface;
    C_SPI_FLASH drv;
};

// The third byte 0x14 is 20, for 2^20 bytes or 1 MiB. The fourth byte 0 says that no extended
// identification bytes follow.
const std::vector<uint8_t> kWinbond1M = {0xEF, 0x40, 0x14, 0x00};

}  // namespace

// ---- Vendor decode ----

TEST(SpiFlashDecode, VendorTableGivesNamesAndGeometry) {
    // In these rows the third byte is mostly the number of address bits: 0x18 gives 24. The
    // Spansion rows run one higher, 0x15 giving 22. The largest usable size is 2^30 bytes, because
    // 2^31 does not fit a 32-bit int; hence Winbond 0x1F and Spansion 0x1E have no geometry.
    const struct {
        std::vector<uint8_t> id;
        const char16_t* vendor;
        const char16_t* name;
        int addrBits;  // -1: no geometry (beyond the 32-bit record)
    } rows[] = {
        {{0x1C, 0x31, 0x14}, u"EON(cFeon)", u"EN25F80", 20},
        {{0x20, 0x20, 0x15}, u"Micron", u"M25P16", 21},
        {{0x01, 0x02, 0x15}, u"Spansion", u"S25FL032", 22},
        {{0x01, 0x02, 0x16}, u"Spansion", u"S25FL064", 23},
        {{0x01, 0x02, 0x17}, u"Spansion", u"*", 24},
        {{0x1C, 0x30, 0x16}, u"EON(cFeon)", u"EN25未收录32", 22},
        {{0x1C, 0x70, 0x1A}, u"EON(cFeon)", u"EN25QH*", 26},
        {{0x20, 0x40, 0x1A}, u"Micron", u"M25*未收录", 26},
        {{0x20, 0x33, 0x19}, u"Micron", u"M25Q256", 25},
        {{0xBF, 0x20, 0x15}, u"SST", u"SST25P16", 21},
        {{0xBF, 0x25, 0x41}, u"SST", u"SST25*未收录", -1},
        {{0xEF, 0x40, 0x18}, u"Winbond", u"W25Q128", 24},
        {{0xEF, 0x30, 0x11}, u"Winbond", u"W25X10", 17},
        {{0xEF, 0x60, 0x16}, u"Winbond", u"W25*32", 22},
        {{0xEF, 0x40, 0x1A}, u"Winbond", u"W25Q未收录", 26},
        {{0xEF, 0x40, 0x1E}, u"Winbond", u"W25Q未收录", 30},
        {{0xEF, 0x40, 0x1F}, u"Winbond", u"W25Q未收录", -1},
        {{0x01, 0x02, 0x1E}, u"Spansion", u"*", -1},
    };
    for (const auto& r : rows) {
        std::unique_ptr<C_SPI_FLASH> v;
        // The vendor objects are created directly rather than by identification, so the checks see
        // what the decoder alone fills in.
        switch (r.id[0]) {
            case 0x01: v = std::make_unique<C_SPI_FLASH_Cypress>(); break;
            case 0x1C: v = std::make_unique<C_SPI_FLASH_EON_cFeon>(); break;
            case 0x20: v = std::make_unique<C_SPI_FLASH_Micron>(); break;
            case 0xBF: v = std::make_unique<C_SPI_FLASH_SST>(); break;
            default: v = std::make_unique<C_SPI_FLASH_Winbond>(); break;
        }
        SCOPED_TRACE(testing::Message() << std::hex << int(r.id[0]) << " " << int(r.id[1]) << " " << int(r.id[2]));
        // A result of 0 still comes with both names set, which is why the name checks below run
        // for the rows without geometry too.
        EXPECT_EQ(v->Decode_JEDEC(Bytes(r.id)), r.addrBits >= 0 ? 1 : 0);
        EXPECT_EQ(Text(v->m_cChipProp.strVendor), r.vendor);
        EXPECT_EQ(Text(v->m_cChipProp.strChipName), r.name);
        EXPECT_EQ(v->m_cChipProp.cEraseBlock_Cmd, 0xFF);  // the decoder leaves the opcode
        if (r.addrBits < 0) {
            EXPECT_EQ(v->m_cChipProp.gcBlock.GetSize(), 0);
            continue;
        }
        ASSERT_EQ(v->m_cChipProp.gcBlock.GetSize(), 1);
        const auto& g = v->m_cChipProp.gcBlock[0];
        EXPECT_EQ(g.nStart_Byte, 0);
        EXPECT_EQ(g.nAddr_Bit, r.addrBits);
        EXPECT_EQ(g.nSize_Byte, 1 << r.addrBits);
        EXPECT_EQ(g.nProgramPage_Byte, 256);
        EXPECT_EQ(g.nEraseBlock_Byte, 65536);
        EXPECT_EQ(g.nWrite_Gran_Bit, 0);  // identification completes the record
    }
}

TEST(SpiFlashDecode, ForeignMakerShortIdAndBaseDecoderReport) {
    // Two preconditions of the decoders are covered: the manufacturer byte must be the vendor's
    // own, and two identification bytes are too few. The SST and Micron cases test the first,
    // Winbond and Cypress the second.
    C_SPI_FLASH_SST sst;
    EXPECT_THROW(sst.Decode_JEDEC(Bytes({0xEF, 0x40, 0x18})), CMy_Assert_Exception);
    C_SPI_FLASH_Micron micron;
    EXPECT_THROW(micron.Decode_JEDEC(Bytes({0x1C, 0x31, 0x14})), CMy_Assert_Exception);
    C_SPI_FLASH_Winbond winbond;
    EXPECT_THROW(winbond.Decode_JEDEC(Bytes({0xEF, 0x40})), CMy_Assert_Exception);
    C_SPI_FLASH_Cypress cypress;
    EXPECT_THROW(cypress.Decode_JEDEC(Bytes({0x01, 0x02})), CMy_Assert_Exception);
    C_SPI_FLASH base;
    EXPECT_THROW(base.Decode_JEDEC(Bytes({0xEF, 0x40, 0x18})), CMy_Assert_Exception);
    // The text of the last report sits in one static buffer, so this check has to follow the base
    // decoder's report directly.
    EXPECT_NE(CString(CVCDumpMessage::m_cErrorMsg).Find(u"未继承"), -1);
}

// ---- Identification ----

TEST(SpiFlashIdentify, WinbondWithoutSfdpIsSetUpFromTheVendorDecode) {
    Bench b({0xEF, 0x40, 0x17, 0x00}, 8 << 20);
    // These four values come from the Bench constructor, which has already set up the port and
    // released the chip select; the driver has not talked to the chip yet.
    EXPECT_EQ(b.chip.Port().m_nInitCalls, 1);
    EXPECT_EQ(b.chip.Port().m_nMode[0], 0);
    EXPECT_EQ(b.chip.Port().m_nMode[2], 1);
    EXPECT_EQ(b.chip.ChipSelect().m_nLevel, 1);
    // Called on the driver and not through Bench::Init, which would clear the identification
    // frames compared further down.
    ASSERT_EQ(b.drv.Init(&b.iface), 1);
    auto* vendor = dynamic_cast<C_SPI_FLASH_Winbond*>(b.drv.m_pVendor);
    ASSERT_NE(vendor, nullptr);
    EXPECT_EQ(vendor->m_bInit, 1);
    EXPECT_EQ(vendor->m_pInterface, &b.iface);
    EXPECT_EQ(vendor->m_pCS, &b.chip.ChipSelect());
    EXPECT_EQ(b.drv.m_cChipProp.cEraseBlock_Cmd, 0xD8);
    EXPECT_EQ(Text(b.drv.m_cChipProp.strVendor), u"Winbond");
    EXPECT_EQ(Text(b.drv.m_cChipProp.strChipName), u"W25Q64");
    ASSERT_EQ(b.drv.m_cChipProp.gcBlock.GetSize(), 1);
    EXPECT_EQ(b.drv.m_cChipProp.gcBlock[0].nSize_Byte, 8 << 20);
    EXPECT_EQ(b.drv.m_cChipProp.gcBlock[0].nWrite_Gran_Bit, 8);
    // The write granularity is completed in the vendor's record before the copy, so it must show
    // up on both sides.
    EXPECT_EQ(vendor->m_cChipProp.gcBlock[0].nWrite_Gran_Bit, 8);
    EXPECT_EQ(b.drv.m_cSFDP.bValid, 0);
    // One identification frame (no extended bytes), then the SFDP header.
    const Frames want = {{0x9F, 0, 0, 0, 0}, AddrFrame(0x5A, 0, std::vector<uint8_t>(9, 0))};
    // The nine zeros of the 0x5A frame are one dummy byte and the 8 bytes of the header. Without a
    // signature the driver stops there and does not ask for a parameter header.
    EXPECT_EQ(b.chip.m_frames, want);
    CMyArray<C_Flash_Interface::tHAL_Block_Property> props;
    EXPECT_EQ(b.drv.Get_Block_Property(props), 1);
    EXPECT_EQ(props.GetSize(), 1);
    EXPECT_EQ(b.drv.Get_Capicity_Byte(), 8 << 20);
}

TEST(SpiFlashIdentify, AbsentAndUnlistedChipsGiveNamesAndZero) {
    // The first two rows are what a data line stuck low or high delivers. For an unlisted maker
    // the names are built from the first and second identification bytes, printed as lower-case
    // hex.
    const struct {
        std::vector<uint8_t> id;
        const char16_t* vendor;
        const char16_t* name;
    } rows[] = {
        {{0x00, 0x00, 0x00, 0x00}, u"未识别", u"未识别"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, u"未识别", u"未识别"},
        {{0xC2, 0x20, 0x16, 0x00}, u"未收录 0xc2", u"未收录 0x20"},
        {{0x9D, 0xAB, 0x16, 0x00}, u"未收录 0x9d", u"未收录 0xab"},
    };
    for (const auto& r : rows) {
        Bench b(r.id);
        EXPECT_EQ(b.drv.Init(&b.iface), 0);
        EXPECT_EQ(b.drv.m_pVendor, nullptr);
        EXPECT_EQ(Text(b.drv.m_cChipProp.strVendor), r.vendor);
        EXPECT_EQ(Text(b.drv.m_cChipProp.strChipName), r.name);
        EXPECT_EQ(b.drv.m_cChipProp.gcBlock.GetSize(), 0);
        // Marked: a second Init binds and returns 1 without touching the bus.
        b.chip.ClearLog();
        // The mark is set even though identification failed, so this 1 means that the interface
        // was bound, not that a chip was found.
        EXPECT_EQ(b.drv.Init(&b.iface), 1);
        EXPECT_TRUE(b.chip.m_frames.empty());
        // Every operation needing geometry refuses before sending.
        CMyArray<unsigned char> data;
        EXPECT_THROW(b.drv.Read_Data(0, 1, data, nullptr), CMy_Assert_Exception);
        EXPECT_THROW(b.drv.Erase_Block(0, 65536), CMy_Assert_Exception);
        EXPECT_TRUE(b.chip.m_frames.empty());
    }
}

TEST(SpiFlashIdentify, ChipWithSfdpTableIsSetUpAndUsable) {
    // Basic table: 4 KiB erase (01) with 0x20, 256-byte writes, volatile
    // status with 0x06, 3-byte addresses only.
    Bench b(kWinbond1M);
    // First byte 0xFD is binary 11111101: bits 1-0 are 01, and bits 2, 3 and 4 are set, which
    // gives 4 KiB erase, 256-byte writes and a volatile status enabled with 0x06. The arguments 6
    // and 1 come back as minor and major revision.
    b.chip.m_sfdp = CSimSpiNorChip::SfdpSpace({0xFD, 0x20, 0xF1, 0xFF, 0xFF, 0xFF, 0x7F, 0x00}, 6, 1);
    ASSERT_EQ(b.Init(), 1);
    const C_SPI_FLASH::tSFDP& s = b.drv.m_cSFDP;
    EXPECT_EQ(s.bValid, 1);
    EXPECT_EQ(s.nMinor_Rev, 6);
    EXPECT_EQ(s.nMajor_Rev, 1);
    EXPECT_EQ(s.nParamHeader, 0);
    EXPECT_EQ(s.bErase_4K, 1);
    EXPECT_EQ(s.cErase_4K_Cmd, 0x20);
    EXPECT_EQ(s.nWrite_Gran_Byte, 256);
    EXPECT_EQ(s.bStatus_NonVolatile, 0);
    EXPECT_EQ(s.nVolatile_WREN_Cmd, 0x06);
    EXPECT_EQ(s.b3Byte_Addr, 1);
    EXPECT_EQ(s.b4Byte_Addr, 0);
    EXPECT_NE(b.drv.m_pVendor, nullptr);
    EXPECT_EQ(b.drv.m_cChipProp.cEraseBlock_Cmd, 0xD8);
    ASSERT_EQ(b.drv.m_cChipProp.gcBlock.GetSize(), 1);
    // Usable: erase, a byte-range write across pages, read back.
    CMyArray<unsigned char> data = Bytes(Pattern(700));
    // The range is erased first because programming can only turn 1 bits into 0.
    ASSERT_EQ(b.drv.Erase_Block(0x10000, 0x10000), 1);
    // Starting at offset 0x80 of a page, 700 bytes split into 128, 256, 256 and 60. WritePage_Data
    // refuses a piece that crosses a page, so the inherited Write_Data has to cut at these
    // boundaries.
    ASSERT_EQ(b.drv.Write_Data(0x10080, data, nullptr), 1);
    CMyArray<unsigned char> back;
    ASSERT_EQ(b.drv.Read_Data(0x10080, 700, back, nullptr), 1);
    EXPECT_TRUE(back == data);
}

TEST(SpiFlashIdentify, SfdpBasicTableBitsAndDamagedTables) {
    // Byte 0 carries erase, granularity and status bits, byte 2 the address modes. For 0xEF the
    // low bits 1111 mean no 4 KiB erase, 256-byte writes and a volatile status; bit 4 is clear, so
    // the enable opcode is 0x50. In 0xF3, bits 2-1 are 01, which allows both address widths.
    const struct {
        std::vector<uint8_t> table;
        int valid, erase4k, gran, nonVolatile, wren, addr3, addr4;
    } rows[] = {
        {{0xE5, 0x20, 0xF1, 0xFF}, 1, 1, 256, 1, 0, 1, 0},   // bit 3 clear: WREN untouched
        {{0xEF, 0x21, 0xF3, 0xFF}, 1, 0, 256, 0, 0x50, 1, 1},  // erase bits 11; 4-byte too
        {{0xFB, 0x20, 0xF5, 0xFF}, 1, 0, 1, 0, 0x06, 0, 1},    // bits 2-1 of byte 2: 10
        {{0xE1, 0x20, 0xF7, 0xFF}, 1, 1, 1, 1, 0, 0, 0},       // 11: both unchanged
        {{0xE4, 0x20, 0xF1, 0xFF}, 0, 0, 0, 0, 0, 0, 0},       // erase bits 00: chip content, no summary
        {{0xE6, 0x20, 0xF1, 0xFF}, 0, 0, 0, 0, 0, 0, 0},       // erase bits 10
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << int(r.table[0]) << " " << int(r.table[2]));
        Bench b(kWinbond1M);
        b.chip.m_sfdp = CSimSpiNorChip::SfdpSpace(r.table);
        ASSERT_EQ(b.Init(), 1);  // set up from the vendor decode either way
        EXPECT_EQ(b.drv.m_cChipProp.cEraseBlock_Cmd, 0xD8);
        const C_SPI_FLASH::tSFDP& s = b.drv.m_cSFDP;
        EXPECT_EQ(s.bValid, r.valid);
        // Holds for the rows with reserved erase bits as well, since the opcode is stored before
        // those bits are judged.
        EXPECT_EQ(s.cErase_4K_Cmd, r.table[1]);
        if (r.valid == 0) continue;
        EXPECT_EQ(s.bErase_4K, r.erase4k);
        EXPECT_EQ(s.nWrite_Gran_Byte, r.gran);
        EXPECT_EQ(s.bStatus_NonVolatile, r.nonVolatile);
        EXPECT_EQ(s.nVolatile_WREN_Cmd, r.wren);
        EXPECT_EQ(s.b3Byte_Addr, r.addr3);
        EXPECT_EQ(s.b4Byte_Addr, r.addr4);
    }
    // A header other than "SFDP": no summary, the default set-up.
    Bench other(kWinbond1M);
    other.chip.m_sfdp = CSimSpiNorChip::SfdpSpace({0xE5, 0x20, 0xF1, 0xFF});
    // Turns the last signature letter from P into Q, so that a mismatch in the fourth byte alone
    // must be enough to reject the table.
    other.chip.m_sfdp[3] = 'Q';
    ASSERT_EQ(other.Init(), 1);
    EXPECT_EQ(other.drv.m_cSFDP.bValid, 0);
    EXPECT_EQ(other.drv.m_cChipProp.cEraseBlock_Cmd, 0xD8);
    // A parameter header counting no words: no summary instead of a report.
    Bench empty(kWinbond1M);
    empty.chip.m_sfdp = CSimSpiNorChip::SfdpSpace({0xE5, 0x20, 0xF1, 0xFF});
    // The first parameter header starts at offset 8 and its fourth byte is the table length in
    // words, hence index 11.
    empty.chip.m_sfdp[11] = 0;
    ASSERT_EQ(empty.Init(), 1);
    EXPECT_EQ(empty.drv.m_cSFDP.bValid, 0);
}

TEST(SpiFlashIdentify, ReidentifyReplacesAndDeletesTheVendorObject) {
    // The count covers the whole process, so the test compares against a starting value instead of
    // assuming zero.
    const int before = C_SPI_FLASH::LiveVendorObjects();
    {
        Bench b(kWinbond1M);
        ASSERT_EQ(b.Init(), 1);
        EXPECT_EQ(C_SPI_FLASH::LiveVendorObjects(), before + 1);
        // Swapping the identification bytes stands for another chip on the same bus; Read_ChipProp
        // looks again, whereas a second Init would not.
        b.chip.m_jedec = {0x20, 0x20, 0x14, 0x00};
        ASSERT_EQ(b.drv.Read_ChipProp(), 1);
        // Still one more than at the start: the Micron object was created and the Winbond object
        // deleted. A leaked object would make it two.
        EXPECT_EQ(C_SPI_FLASH::LiveVendorObjects(), before + 1);
        EXPECT_NE(dynamic_cast<C_SPI_FLASH_Micron*>(b.drv.m_pVendor), nullptr);
        EXPECT_EQ(Text(b.drv.m_cChipProp.strChipName), u"M25P80");
        // The chip goes away: no vendor object, no geometry left behind.
        b.chip.m_jedec = {0xFF, 0xFF, 0xFF, 0xFF};
        EXPECT_EQ(b.drv.Read_ChipProp(), 0);
        EXPECT_EQ(C_SPI_FLASH::LiveVendorObjects(), before);
        EXPECT_EQ(b.drv.m_cChipProp.gcBlock.GetSize(), 0);
        b.chip.m_jedec = kWinbond1M;
        ASSERT_EQ(b.drv.Read_ChipProp(), 1);
        EXPECT_EQ(C_SPI_FLASH::LiveVendorObjects(), before + 1);
    }
    EXPECT_EQ(C_SPI_FLASH::LiveVendorObjects(), before);  // the destructor deletes it
    // A chip too large for the record: names, no geometry, no vendor object.
    Bench big({0xEF, 0x40, 0x20, 0x00});
    EXPECT_EQ(big.drv.Init(&big.iface), 0);
    EXPECT_EQ(Text(big.drv.m_cChipProp.strChipName), u"W25Q未收录");
    EXPECT_EQ(big.drv.m_cChipProp.gcBlock.GetSize(), 0);
    // The capacity code 0x20 stands for 2^32 bytes. A vendor object is created to decode it and
    // deleted again when it refuses, so the count is back at its start.
    EXPECT_EQ(C_SPI_FLASH::LiveVendorObjects(), before);
}

TEST(SpiFlashIdentify, SecondInitKeepsForwardingToTheVendor) {
    Bench b({0xBF, 0x25, 0x14, 0x00});
    ASSERT_EQ(b.Init(), 1);
    C_SPI_FLASH* vendor = b.drv.m_pVendor;
    ASSERT_NE(dynamic_cast<C_SPI_FLASH_SST*>(vendor), nullptr);
    // A second interface on the same pin and port, so that rebinding can be told apart by address
    // while the chip stays the same.
    C_SPI_FLASH_Interface_SPI other;
    other.Init(&b.chip.ChipSelect(), &b.chip.Port());
    EXPECT_EQ(b.drv.Init(&other), 1);
    // The same object as before, not a new one: a second Init must not run identification, and the
    // vendor still has to learn the new interface.
    EXPECT_EQ(b.drv.m_pVendor, vendor);
    EXPECT_EQ(vendor->m_pInterface, &other);
    EXPECT_EQ(b.drv.m_pInterface, &other);
    b.chip.ClearLog();
    // Still SST's chip erase: 0x60 with no write enable, then the wait.
    EXPECT_EQ(b.drv.EraseChip(), 1);
    const Frames want = {{0x60}, {0x05, 0x00}};
    EXPECT_EQ(b.chip.m_frames, want);
}

TEST(SpiFlashIdentify, ExtendedIdBytesComeInAFrameOfTheirOwn) {
    Bench b({0xEF, 0x40, 0x14, 0x02, 0xAA, 0xBB});
    ASSERT_EQ(b.drv.Init(&b.iface), 1);
    // Compared as a minimum because the SFDP read adds a frame after the two identification
    // frames.
    ASSERT_GE(b.chip.m_frames.size(), 2u);
    EXPECT_EQ(b.chip.m_frames[0], (Frame{0x9F, 0, 0, 0, 0}));
    // The repeat frame asks for 4 + 2 bytes, so it is the opcode and six zeros long; its first
    // four answers are the bytes already known.
    EXPECT_EQ(b.chip.m_frames[1], (Frame{0x9F, 0, 0, 0, 0, 0, 0}));
    CMyArray<unsigned char> id;
    ASSERT_EQ(b.drv.Read_JEDEC_ID(id), 1);
    EXPECT_EQ(Vec(id), (std::vector<uint8_t>{0xEF, 0x40, 0x14, 0x02, 0xAA, 0xBB}));
    // A driver without a direct port reads them as well.
    Bench c({0xEF, 0x40, 0x14, 0x01, 0x5C});
    // Identification goes through the command interface alone, so it has to work with the direct
    // pin and port taken away.
    c.drv.SetDirectPort(nullptr, nullptr);
    ASSERT_EQ(c.drv.Init(&c.iface), 1);
    ASSERT_EQ(c.drv.Read_JEDEC_ID(id), 1);
    EXPECT_EQ(Vec(id), (std::vector<uint8_t>{0xEF, 0x40, 0x14, 0x01, 0x5C}));
}

// ---- Frames ----

TEST(SpiFlashFrames, SfdpRegisterReadAndEmptyCommand) {
    Bench b(kWinbond1M);
    b.chip.m_sfdp = CSimSpiNorChip::SfdpSpace({0xE5, 0x20, 0xF1, 0xFF});
    ASSERT_EQ(b.Init(), 1);
    CMyArray<unsigned char> data;
    ASSERT_EQ(b.drv.Read_SFDP_Reg(0x08, 3, data), 1);
    // Three bytes asked for, four clocked in: the extra zero is the dummy byte, which must be
    // missing from the data checked next.
    EXPECT_EQ(b.chip.m_frames, (Frames{AddrFrame(0x5A, 0x08, {0, 0, 0, 0})}));
    EXPECT_EQ(Vec(data), (std::vector<uint8_t>{0x00, 0x06, 0x01}));
    b.chip.ClearLog();
    CMyArray<unsigned char> none;
    // Opcode without address, nothing to receive and nothing to send makes the shortest possible
    // frame, a single byte.
    EXPECT_EQ(b.iface.Cmd_Seq(0x06, -1, 0, none), 1);
    EXPECT_EQ(b.chip.m_frames, (Frames{{0x06}}));
    EXPECT_EQ(none.GetSize(), 0);
}

TEST(SpiFlashFrames, ReadDataStaysInsideTheChip) {
    Bench b(kWinbond1M);
    ASSERT_EQ(b.Init(), 1);
    const int size = 1 << 20;
    std::vector<unsigned char> image(size, 0xFF);
    // The last 16 bytes count from 0 to 15 while the rest is 0xFF, so a read from a wrong or
    // wrapped address cannot match.
    for (int i = 0; i < 16; ++i) image[size - 16 + i] = static_cast<unsigned char>(i);
    b.chip.Flash().SetImage(image);
    CMyArray<unsigned char> data;
    ASSERT_EQ(b.drv.Read_Data(size - 16, 16, data, nullptr), 1);
    EXPECT_EQ(Vec(data), std::vector<uint8_t>(image.end() - 16, image.end()));
    EXPECT_EQ(b.chip.m_frames, (Frames{AddrFrame(0x03, size - 16, std::vector<uint8_t>(16, 0))}));
    b.chip.ClearLog();
    // One byte too many at the end of the chip. The next two calls break the address rule itself,
    // the first of them even though its count is 0.
    EXPECT_THROW(b.drv.Read_Data(size - 16, 17, data, nullptr), CMy_Assert_Exception);
    EXPECT_THROW(b.drv.Read_Data(0x1000000, 0, data, nullptr), CMy_Assert_Exception);
    EXPECT_THROW(b.drv.Read_Data(-1, 1, data, nullptr), CMy_Assert_Exception);
    EXPECT_TRUE(b.chip.m_frames.empty());
    // Count 0: the command, the address and whatever data holds; data kept.
    CMyArray<unsigned char> held = Bytes({0xAA, 0xBB});
    ASSERT_EQ(b.drv.Read_Data(0x100, 0, held, nullptr), 1);
    EXPECT_EQ(b.chip.m_frames, (Frames{AddrFrame(0x03, 0x100, {0xAA, 0xBB})}));
    EXPECT_EQ(Vec(held), (std::vector<uint8_t>{0xAA, 0xBB}));
}

TEST(SpiFlashFrames, FailedTransferReportsWithTheChipSelected) {
    Bench b(kWinbond1M);
    ASSERT_EQ(b.Init(), 1);
    // Makes a transfer fail in the middle of the read frame, after the chip was selected. The
    // report leaves Cmd_Seq before the pin is raised, so the level stays 0.
    b.chip.Port().m_nFailAt = 3;
    CMyArray<unsigned char> data;
    EXPECT_THROW(b.drv.Read_Data(0, 8, data, nullptr), CMy_Assert_Exception);
    EXPECT_EQ(b.chip.ChipSelect().m_nLevel, 0);
    EXPECT_TRUE(b.chip.Selected());
    // The direct transfers too.
    Bench c(kWinbond1M);
    ASSERT_EQ(c.Init(), 1);
    c.chip.Port().m_nFailAt = 2;  // the write enable passes, the chip erase byte fails
    EXPECT_THROW(c.drv.EraseChip(), CMy_Assert_Exception);
    EXPECT_EQ(c.chip.ChipSelect().m_nLevel, 0);
    // No direct pin and port: the report, nothing sent.
    Bench d(kWinbond1M);
    ASSERT_EQ(d.Init(), 1);
    d.drv.SetDirectPort(nullptr, nullptr);
    EXPECT_THROW(d.drv.WriteStatus(0x00), CMy_Assert_Exception);
    // The write enable travels through the command interface and is logged as usual, so the test
    // looks for missing 0x50 frames and not for an empty log.
    EXPECT_EQ(Only(d.chip.m_frames, 0x50).size(), 0u);
}

// ---- Program and erase ----

TEST(SpiFlashProgram, PageProgramStaysInOnePageAndInsideTheChip) {
    Bench b(kWinbond1M);
    ASSERT_EQ(b.Init(), 1);
    const std::vector<uint8_t> page = Pattern(256);
    CMyArray<unsigned char> data = Bytes(page);
    ASSERT_EQ(b.drv.WritePage_Data(0x100, data), 1);
    // One page program costs three frames: the enable, opcode and address with the data, and a
    // status poll that finds the chip idle at once.
    const Frames want = {{0x06}, AddrFrame(0x02, 0x100, page), {0x05, 0x00}};
    EXPECT_EQ(b.chip.m_frames, want);
    EXPECT_EQ(std::vector<uint8_t>(b.chip.Image().begin() + 0x100, b.chip.Image().begin() + 0x200), page);
    b.chip.ClearLog();
    const int size = 1 << 20;
    CMyArray<unsigned char> big = Bytes(Pattern(257));
    CMyArray<unsigned char> one = Bytes({0x12});
    // Offset 1 plus 256 bytes is 257, one more than the page holds. The next call fails with the
    // same sum, from an aligned address with 257 bytes.
    EXPECT_THROW(b.drv.WritePage_Data(0x101, data), CMy_Assert_Exception);  // crosses the page
    EXPECT_THROW(b.drv.WritePage_Data(0x100, big), CMy_Assert_Exception);
    EXPECT_THROW(b.drv.WritePage_Data(size, one), CMy_Assert_Exception);  // would wrap to address 0
    // The upper limit and the page check both let this through, as -1 + 1 is 0; the comparison
    // with the region's start is what refuses it.
    EXPECT_THROW(b.drv.WritePage_Data(-1, one), CMy_Assert_Exception);
    EXPECT_TRUE(b.chip.m_frames.empty());
    // Address 0 is where a wrapped write would have landed, so it must still read as erased.
    EXPECT_EQ(b.chip.Image()[0], 0xFF);
    ASSERT_EQ(b.drv.WritePage_Data(size - 256, data), 1);  // the last page
}

// A part beyond 16 MiB: the 24-bit address reaches only its first 16 MiB,
// so a program, erase or read at or past 16 MiB, which would land on a low
// block, is refused before anything is sent.
TEST(SpiFlashProgram, APartBeyondSixteenMiBIsUsedBelowSixteenMiBOnly) {
    Bench b({0xEF, 0x40, 0x19, 0x00});  // 32 MiB by its capacity code; the simulated core is smaller
    ASSERT_EQ(b.Init(), 1);
    ASSERT_EQ(b.drv.m_cChipProp.gcBlock[0].nSize_Byte, 1 << 25);
    const int reach = 1 << 24;
    CMyArray<unsigned char> one = Bytes({0x12}), data;
    EXPECT_THROW(b.drv.WritePage_Data(reach, one), CMy_Assert_Exception);
    EXPECT_THROW(b.drv.Erase_Block(reach, 0x10000), CMy_Assert_Exception);
    // Starts on the last reachable block and ends 64 KiB past the limit, so checking the start
    // address alone would not be enough.
    EXPECT_THROW(b.drv.Erase_Block(reach - 0x10000, 0x20000), CMy_Assert_Exception);
    EXPECT_THROW(b.drv.Read_Data(reach, 1, data, nullptr), CMy_Assert_Exception);
    EXPECT_THROW(b.drv.WriteChip(CMyArray<unsigned char>(reach + 1), nullptr), CMy_Assert_Exception);
    EXPECT_TRUE(b.chip.m_frames.empty());
    ASSERT_EQ(b.drv.WritePage_Data(reach - 1, one), 1);
    // Just the frame is checked: the last reachable address is 0xFFFFFF, sent as FF FF FF, and it
    // lies beyond the smaller simulated core.
    EXPECT_EQ(Only(b.chip.m_frames, 0x02), (Frames{AddrFrame(0x02, reach - 1, {0x12})}));
}

TEST(SpiFlashProgram, BlockEraseFramesChecksAndRefusals) {
    for (int level : {0, 2}) {
        SCOPED_TRACE(level);
        Bench b(kWinbond1M);
        ASSERT_EQ(b.Init(), 1);
        b.drv.m_nVerify_Write = level;
        // Filled with zeros so that erased bytes, which read 0xFF, stand out from untouched ones.
        b.chip.Flash().SetImage(std::vector<unsigned char>(1 << 20, 0x00));
        ASSERT_EQ(b.drv.Erase_Block(0x10000, 0x20000), 1);
        const Frames erases = Only(b.chip.m_frames, 0xD8);
        EXPECT_EQ(erases, (Frames{AddrFrame(0xD8, 0x10000), AddrFrame(0xD8, 0x20000)}));
        const Frames reads = Only(b.chip.m_frames, 0x03);
        EXPECT_EQ(reads.size(), level == 2 ? 2u : 0u);
        if (level == 2) {
            // The first block is read back between the two erases.
            EXPECT_EQ(reads[0].size(), 4u + 65536u);
            EXPECT_EQ(std::vector<uint8_t>(reads[0].begin(), reads[0].begin() + 4), AddrFrame(0x03, 0x10000));
            // Gives the position of a frame in the log by comparing whole frames. The two erase
            // frames differ in their address, so each is found at its own place.
            const auto at = [&](const Frame& f) {
                return std::find(b.chip.m_frames.begin(), b.chip.m_frames.end(), f) - b.chip.m_frames.begin();
            };
            EXPECT_LT(at(erases[0]), at(reads[0]));
            EXPECT_LT(at(reads[0]), at(erases[1]));
        }
        // The last byte before the range, its first and last byte, and the first byte after it: an
        // erase off by one block in either direction fails one of the four.
        EXPECT_EQ(b.chip.Image()[0xFFFF], 0x00);
        EXPECT_EQ(b.chip.Image()[0x10000], 0xFF);
        EXPECT_EQ(b.chip.Image()[0x2FFFF], 0xFF);
        EXPECT_EQ(b.chip.Image()[0x30000], 0x00);
    }
    Bench b(kWinbond1M);
    ASSERT_EQ(b.Init(), 1);
    EXPECT_EQ(b.drv.Erase_Block(0x10000, 0), 1);
    // The refusals in turn: a start off the block grid, a length that is not a whole number of
    // blocks, a range running past the end, and a start right at the end.
    EXPECT_THROW(b.drv.Erase_Block(0x8000, 0x10000), CMy_Assert_Exception);
    EXPECT_THROW(b.drv.Erase_Block(0x10000, 0x8000), CMy_Assert_Exception);
    EXPECT_THROW(b.drv.Erase_Block(0xF0000, 0x20000), CMy_Assert_Exception);  // past the chip
    EXPECT_THROW(b.drv.Erase_Block(1 << 20, 0x10000), CMy_Assert_Exception);  // would erase block 0
    EXPECT_TRUE(b.chip.m_frames.empty());
    // An erased block that does not read back 0xFF at level 2.
    b.drv.m_nVerify_Write = 2;
    b.chip.Flash().SetImage(std::vector<unsigned char>(1 << 20, 0x00));
    // The simulated chip now drops the erase command, so the block keeps its zeros. The busy wait
    // sees nothing wrong; the read-back at level 2 is what notices.
    b.chip.m_ignored.insert(0xD8);
    EXPECT_THROW(b.drv.Erase_Block(0x10000, 0x10000), CMy_Assert_Exception);
}

TEST(SpiFlashProgram, WriteChipFramesOfAtMost256Bytes) {
    Bench b(kWinbond1M);
    ASSERT_EQ(b.Init(), 1);
    const std::vector<uint8_t> image = Pattern(600);
    int done = -1;
    std::vector<int> counts;
    // Samples the caller's counter while the driver polls the status, the one moment when its
    // value between two frames can be seen. The start value -1 would show up if the driver did not
    // reset the counter.
    b.chip.m_onFrame = [&](const Frame& f) {
        if (f[0] == 0x05) counts.push_back(done);
    };
    ASSERT_EQ(b.drv.WriteChip(Bytes(image), &done), 1);
    const Frames want = {
        {0x06}, AddrFrame(0x02, 0x000, {image.begin(), image.begin() + 256}), {0x05, 0x00},
        {0x06}, AddrFrame(0x02, 0x100, {image.begin() + 256, image.begin() + 512}), {0x05, 0x00},
        {0x06}, AddrFrame(0x02, 0x200, {image.begin() + 512, image.end()}), {0x05, 0x00},
    };
    EXPECT_EQ(b.chip.m_frames, want);
    // The counter holds the bytes before each frame while its wait runs.
    EXPECT_EQ(counts, (std::vector<int>{0, 256, 512}));
    EXPECT_EQ(done, 600);
    EXPECT_EQ(std::vector<uint8_t>(b.chip.Image().begin(), b.chip.Image().begin() + 600), image);
    b.chip.ClearLog();
    // An empty image is a success with no frames, and a null counter is allowed.
    EXPECT_EQ(b.drv.WriteChip(CMyArray<unsigned char>(), nullptr), 1);
    EXPECT_TRUE(b.chip.m_frames.empty());
    // An image larger than the chip would wrap onto its start.
    EXPECT_THROW(b.drv.WriteChip(CMyArray<unsigned char>((1 << 20) + 1), nullptr), CMy_Assert_Exception);
    EXPECT_TRUE(b.chip.m_frames.empty());
}

TEST(SpiFlashProgram, WriteEnableAndItsLatchCheck) {
    Bench b(kWinbond1M);
    ASSERT_EQ(b.Init(), 1);
    // Any value other than 1 clears the latch, so 2 must send 0x04 as 0 does.
    ASSERT_EQ(b.drv.WriteEnable_Cmd(2), 1);
    EXPECT_EQ(b.chip.m_frames, (Frames{{0x04}}));
    // The check level set on the driver reaches the vendor object.
    b.drv.m_nVerify_Write = 1;
    b.chip.ClearLog();
    ASSERT_EQ(b.drv.WriteEnable_Cmd(1), 1);
    EXPECT_EQ(b.chip.m_frames, (Frames{{0x06}, {0x05, 0x00}}));  // the bytes sent
    // Also prepares the next step: the latch has to be clear before 0x06 is ignored, otherwise the
    // check would find the bit still set from the enable above and pass.
    ASSERT_EQ(b.drv.WriteEnable_Cmd(0), 1);
    b.chip.m_ignored.insert(0x06);
    EXPECT_THROW(b.drv.WriteEnable_Cmd(1), CMy_Assert_Exception);
    // Assigning replaces the whole set, so the enable works again and just the disable is dropped.
    // The latch then stays set and the second check must report it.
    b.chip.m_ignored = {0x04};
    ASSERT_EQ(b.drv.WriteEnable_Cmd(1), 1);
    EXPECT_THROW(b.drv.WriteEnable_Cmd(0), CMy_Assert_Exception);
}

TEST(SpiFlashProgram, WriteStatusComparesOnlyTheProtectionBits) {
    // The three read-backs agree with the written 0x43 under the mask 0xBC, where all of them give
    // 0; they differ in bits 0, 1 and 6 alone.
    for (uint8_t back : {0x03, 0x40, 0x43}) {
        Bench b(kWinbond1M);
        ASSERT_EQ(b.Init(), 1);
        // The first scripted value must have bit 0 clear or the busy wait would use up the second
        // one as well.
        b.chip.m_statusScript = {0x00, back};  // the busy wait, then the check
        EXPECT_EQ(b.drv.WriteStatus(0x43), 1) << int(back);
        EXPECT_EQ(b.chip.m_frames, (Frames{{0x06}, {0x50}, {0x01, 0x43}, {0x05, 0x00}, {0x05, 0x00}}));
    }
    Bench b(kWinbond1M);
    ASSERT_EQ(b.Init(), 1);
    ASSERT_EQ(b.drv.WriteStatus(0x1C), 1);  // the chip keeps the bits
    EXPECT_EQ(b.chip.m_nProtect, 0x1C);
    // Bit 2 lies inside the mask: 0x47 gives 0x04 and the written 0x43 gives 0, so this one has to
    // be reported.
    b.chip.m_statusScript = {0x00, 0x47};
    EXPECT_THROW(b.drv.WriteStatus(0x43), CMy_Assert_Exception);
}

TEST(SpiFlashProgram, WriteEntireChipVerifiesAndLeavesBothFilesOnAMismatch) {
    const std::vector<uint8_t> image = Pattern(1000, 0);  // byte 0 is 0x00
    Bench b(kWinbond1M);
    ASSERT_EQ(b.Init(), 1);
    b.chip.Flash().SetImage(std::vector<unsigned char>(1 << 20, 0x00));
    EXPECT_EQ(b.drv.Write_Entire_Chip(Bytes(image), nullptr), 1);
    EXPECT_EQ(Only(b.chip.m_frames, 0xC7).size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(b.chip.Image().begin(), b.chip.Image().begin() + 1000), image);
    // The first byte past the image was zero before, so 0xFF here shows that the chip was erased
    // and not merely programmed.
    EXPECT_EQ(b.chip.Image()[1000], 0xFF);

    // The two dump files are expected next to the running program, whatever the current directory
    // is, so the test asks the system for the path of the executable.
    const std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    // Files left over from an earlier run could make the comparison below pass without this run
    // having written them.
    std::filesystem::remove(dir / "Readback.bin");
    std::filesystem::remove(dir / "Writein.bin");
    Bench s(kWinbond1M);
    ASSERT_EQ(s.Init(), 1);
    // Bit 4 of byte 0 cannot be cleared, so the image's 0x00 reads back as 0x10. One wrong bit
    // must fail the comparison.
    s.chip.Flash().SetStuckBit(0, 4);
    EXPECT_THROW(s.drv.Write_Entire_Chip(Bytes(image), nullptr), CMy_Assert_Exception);
    const auto slurp = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    std::vector<uint8_t> readback = image;
    readback[0] = 0x10;
    EXPECT_EQ(slurp(dir / "Readback.bin"), readback);
    EXPECT_EQ(slurp(dir / "Writein.bin"), image);
    std::filesystem::remove(dir / "Readback.bin");
    std::filesystem::remove(dir / "Writein.bin");
}

// ---- SST ----

TEST(SpiFlashSst, WriteChipByAutoAddressIncrement) {
    Bench b({0xBF, 0x25, 0x14, 0x00});
    ASSERT_EQ(b.Init(), 1);
    int done = -1;
    std::vector<int> counts;
    b.chip.m_onFrame = [&](const Frame& f) {
        if (f[0] == 0x05) counts.push_back(done);
    };
    ASSERT_EQ(b.drv.WriteChip(Bytes({0xD0, 0xD1, 0xD2}), &done), 1);
    // The first frame carries address 0 and one byte, the later ones just opcode and byte, because
    // the chip advances the address itself. Three bytes bring five status polls: one after each
    // byte and two more at the end.
    const Frames want = {{0xAF, 0, 0, 0, 0xD0}, {0x05, 0x00}, {0xAF, 0xD1}, {0x05, 0x00},
                         {0xAF, 0xD2},          {0x05, 0x00}, {0x05, 0x00}, {0x05, 0x00}};
    EXPECT_EQ(b.chip.m_frames, want);
    // The counter moves on after the poll that follows a byte, so it reads 0 during the first one;
    // both closing polls already see 3.
    EXPECT_EQ(counts, (std::vector<int>{0, 1, 2, 3, 3}));
    EXPECT_EQ(done, 3);
    b.chip.ClearLog();
    ASSERT_EQ(b.drv.WriteChip(Bytes({0x5A}), &done), 1);
    // With a single byte there is no short frame, and the two closing polls still appear.
    EXPECT_EQ(b.chip.m_frames, (Frames{{0xAF, 0, 0, 0, 0x5A}, {0x05, 0x00}, {0x05, 0x00}, {0x05, 0x00}}));
    EXPECT_EQ(done, 1);
    b.chip.ClearLog();
    EXPECT_THROW(b.drv.WriteChip(CMyArray<unsigned char>(), nullptr), CMy_Assert_Exception);
    EXPECT_TRUE(b.chip.m_frames.empty());
    // With the latch set beforehand the chip takes the bytes.
    ASSERT_EQ(b.drv.WriteEnable_Cmd(1), 1);
    ASSERT_EQ(b.drv.WriteChip(Bytes({0x12, 0x34}), nullptr), 1);
    EXPECT_EQ(b.chip.Image()[0], 0x12);
    EXPECT_EQ(b.chip.Image()[1], 0x34);
}

TEST(SpiFlashSst, ChipEraseWithItsOwnOpcode) {
    Bench b({0xBF, 0x25, 0x14, 0x00});
    ASSERT_EQ(b.Init(), 1);
    ASSERT_EQ(b.drv.EraseChip(), 1);
    EXPECT_EQ(b.chip.m_frames, (Frames{{0x60}, {0x05, 0x00}}));
    // Winbond takes the base sequence.
    Bench w(kWinbond1M);
    ASSERT_EQ(w.Init(), 1);
    w.chip.m_nBusyReads = 2;
    w.chip.Flash().SetImage(std::vector<unsigned char>(1 << 20, 0x00));
    ASSERT_EQ(w.drv.EraseChip(), 1);
    EXPECT_EQ(w.chip.m_frames, (Frames{{0x06}, {0xC7}, {0x05, 0x00}, {0x05, 0x00}, {0x05, 0x00}}));  // two busy reads
    EXPECT_EQ(w.chip.Image()[0x12345], 0xFF);
}

// ---- Self-test ----

TEST(SpiFlashSelfTest, FirstBlockHoldsThePatternAndTheMessageIsShown) {
    Bench b(kWinbond1M);
    ASSERT_EQ(b.Init(), 1);
    b.chip.Flash().SetImage(std::vector<unsigned char>(1 << 20, 0x00));
    // With capture on, the box is recorded instead of stopping the run to wait for a click. The
    // call after it discards whatever earlier tests left in the list.
    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
    b.drv.Test();
    const auto boxes = TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"测试完成 .");
    EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK));
    // Uses ASSERT so that the loop stops at the first wrong byte instead of reporting up to 65536
    // of them.
    for (int i = 0; i < 65536; ++i) ASSERT_EQ(b.chip.Image()[i], i & 0xFF) << i;
    EXPECT_EQ(b.chip.Image()[65536], 0x00);  // block 1 untouched
    EXPECT_EQ(Only(b.chip.m_frames, 0xD8).size(), 1u);

    Bench none({0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(none.Init(), 0);
    // Without an identified chip there is no geometry to take the block size from, so the
    // self-test must stop before its erase.
    EXPECT_THROW(none.drv.Test(), CMy_Assert_Exception);
    EXPECT_EQ(Only(none.chip.m_frames, 0x5A).size(), 1u);  // the SFDP read came first
    EXPECT_EQ(Only(none.chip.m_frames, 0xD8).size(), 0u);
    EXPECT_EQ(none.chip.Flash().TotalErases(), 0u);
}

// ---- Busy bound ----

TEST(SpiFlashBusy, StuckChipMakesTheWaitGiveUp) {
    Bench b(kWinbond1M);
    ASSERT_EQ(b.Init(), 1);
    b.chip.m_nBusyReads = 3;
    ASSERT_EQ(b.drv.Erase_Block(0, 0x10000), 1);
    EXPECT_EQ(Only(b.chip.m_frames, 0x05).size(), 4u);  // three busy reads, then idle
    // Set on the driver, yet the wait runs in the vendor object; giving up after 30 ms shows that
    // the bound is handed over with the call.
    b.drv.m_nBusyTimeoutMs = 30;
    b.chip.m_bStuckBusy = true;
    EXPECT_EQ(b.drv.WaitBusy(), 0);
    // WaitBusy itself returns 0 without raising anything. Erase and chip erase turn that 0 into
    // the report.
    EXPECT_THROW(b.drv.Erase_Block(0, 0x10000), CMy_Assert_Exception);
    EXPECT_THROW(b.drv.EraseChip(), CMy_Assert_Exception);
}

// ---- Bus cost ----

TEST(SpiFlashCost, BusBytesPerProgrammedAndReadByte) {
    for (int busyReads : {0, 2}) {
        Bench b(kWinbond1M);
        ASSERT_EQ(b.Init(), 1);
        b.chip.m_nBusyReads = busyReads;
        CMyArray<unsigned char> data = Bytes(Pattern(65536));
        ASSERT_EQ(b.drv.Write_Data(0x10000, data, nullptr), 1);
        // Per 256-byte page: write enable 1, page program 4 + 256, status
        // polls 2 each (the busy ones and the idle one).
        EXPECT_EQ(b.chip.BusBytes(), 256u * (1 + 260 + 2 * (busyReads + 1))) << busyReads;
        b.chip.ClearLog();
        CMyArray<unsigned char> back;
        ASSERT_EQ(b.drv.Read_Data(0x10000, 65536, back, nullptr), 1);
        // A single frame covers the whole block: 4 bytes of opcode and address plus 65536 of data.
        EXPECT_EQ(b.chip.BusBytes(), 65540u);
        EXPECT_TRUE(back == data);
    }
}

// ---- The stack above ----

TEST(SpiFlashStack, TranslationLayerOnTheDriverKeepsItsDataOverARemount) {
    Bench b(kWinbond1M);
    ASSERT_EQ(b.Init(), 1);
    std::vector<CBuffer> blocks;
    {
        // The inner scope destroys the first translation layer, so what the second one returns
        // must come from the flash and not from memory.
        C_FTL ftl;
        ASSERT_EQ(ftl.Init(&b.drv), 1);
        const int size = ftl.Get_Block_Size();
        for (int i = 0; i < 12; ++i) {
            // Spreads the writes over block numbers 0, 7, 14 up to 77, with a different fill value
            // for each.
            blocks.push_back(ftltest::Block(size, static_cast<unsigned char>(0x10 + i)));
            ASSERT_EQ(ftl.Write_Block(i * 7, blocks.back()), 1);
        }
        // Block 0 now has an old and a new version on the flash; the remount has to settle on the
        // new one.
        ASSERT_EQ(ftl.Write_Block(0, ftltest::Block(size, 0xA5)), 1);  // a rewrite
        blocks[0] = ftltest::Block(size, 0xA5);
    }
    // A new driver object identifies the chip from scratch, so no geometry or vendor object is
    // carried over from the first one.
    C_SPI_FLASH again;
    again.SetDirectPort(&b.chip.ChipSelect(), &b.chip.Port());
    ASSERT_EQ(again.Init(&b.iface), 1);
    C_FTL ftl;
    ASSERT_EQ(ftl.Init(&again), 1);
    for (int i = 0; i < 12; ++i) {
        CBuffer out;
        ASSERT_EQ(ftl.Read_Block(i * 7, out), 1) << i;
        EXPECT_TRUE(out == blocks[i]) << i;
    }
}

TEST(SpiFlashStack, EndToEndThroughTheStm32SpiPeripheral) {
    CSimSTM32F10x sim;
    CSimSpiNorChip chip(CTestFlash::NorGeometry(65536, 1 << 20), kWinbond1M);
    CSimWire csWire;
    // The numbers 0 and 4 here are the same ones given to the cs object below; they must match, or
    // the driver would move a pin the chip is not attached to.
    AttachSpiNor(sim, C_STM32F10x_SPI::kSPI1, 0, 4, csWire, chip);
    C_STM32F10x_SPI spi(&sim, 1, 0);
    ASSERT_EQ(spi.SetDMAMode(1), 1);
    C_STM32F10x_GPIO cs(&sim, 0, 4);
    C_SPI_FLASH_Interface_SPI iface;
    iface.Init(&cs, &spi);
    // Checked on the wire and not on the pin object, so it proves that the deselect reached the
    // chip through the simulated peripheral.
    EXPECT_EQ(csWire.Level(), 1);
    std::vector<CBuffer> blocks;
    {
        C_SPI_FLASH drv;
        drv.SetDirectPort(&cs, &spi);
        ASSERT_EQ(drv.Init(&iface), 1);
        EXPECT_EQ(Text(drv.m_cChipProp.strChipName), u"W25Q80");
        C_FTL ftl;
        ASSERT_EQ(ftl.Init(&drv), 1);
        for (int i = 0; i < 4; ++i) {
            blocks.push_back(ftltest::Block(ftl.Get_Block_Size(), static_cast<unsigned char>(0x61 + i)));
            ASSERT_EQ(ftl.Write_Block(i * 3, blocks.back()), 1);
        }
    }
    // Guards against the test passing without DMA: at least one transfer must have gone that way.
    EXPECT_FALSE(sim.m_dmaChunks.empty());
    // The log was not cleared in this test, so its first entry is still the identification frame
    // of the first driver.
    EXPECT_EQ(chip.m_frames[0], (Frame{0x9F, 0, 0, 0, 0}));
    C_SPI_FLASH drv;
    drv.SetDirectPort(&cs, &spi);
    ASSERT_EQ(drv.Init(&iface), 1);
    C_FTL ftl;
    ASSERT_EQ(ftl.Init(&drv), 1);
    for (int i = 0; i < 4; ++i) {
        CBuffer out;
        ASSERT_EQ(ftl.Read_Block(i * 3, out), 1) << i;
        EXPECT_TRUE(out == blocks[i]) << i;
    }
}

// ---- The simulated chip the tests above stand on ----

TEST(SimSpiNorChip, BehavesLikeAPartOnTheBus) {
    CSimSpiNorChip chip(CTestFlash::NorGeometry(65536, 1 << 20), kWinbond1M);
    C_SPI_FLASH_Interface_SPI bus;
    bus.Init(&chip.ChipSelect(), &chip.Port());
    CMyArray<unsigned char> none;
    // Sends the enable with every program, as the latch clears afterwards. The results are not
    // checked here; the tests below read the chip instead.
    const auto program = [&](int addr, std::vector<uint8_t> data) {
        CMyArray<unsigned char> d = Bytes(data);
        bus.Cmd_Seq(0x06, -1, 0, none);
        bus.Cmd_Seq(0x02, addr, 0, d);
    };
    const auto read = [&](int addr, int n) {
        CMyArray<unsigned char> d;
        bus.Cmd_Seq(0x03, addr, n, d);
        return Vec(d);
    };
    // No latch: nothing programmed.
    CMyArray<unsigned char> d = Bytes({0x00});
    bus.Cmd_Seq(0x02, 0x10, 0, d);
    // The program frame went out without an enable before it, so a chip that ignored the missing
    // latch would now show 0x00.
    EXPECT_EQ(read(0x10, 1), (std::vector<uint8_t>{0xFF}));
    // Bits only go 1 -> 0; the latch clears after each program.
    program(0x10, {0xF0});
    EXPECT_FALSE(chip.Latch());
    program(0x10, {0x3C});
    // Programming ANDs the new byte into the old one: 0xF0 and 0x3C leave 0x30.
    EXPECT_EQ(read(0x10, 1), (std::vector<uint8_t>{0x30}));
    // The address bits above the chip are ignored: 1 MiB + 0x20 is 0x20.
    program((1 << 20) + 0x20, {0x11});
    EXPECT_EQ(read(0x20, 1), (std::vector<uint8_t>{0x11}));
    // A page program wraps inside its page.
    program(0x1FE, {0xA1, 0xA2, 0xA3});
    EXPECT_EQ(read(0x1FE, 2), (std::vector<uint8_t>{0xA1, 0xA2}));
    EXPECT_EQ(read(0x100, 1), (std::vector<uint8_t>{0xA3}));
    // More than a page: the page buffer wraps, so each byte lands at its
    // offset modulo the page and the later bytes replace the first ones.
    std::vector<uint8_t> over(2 * 256 + 3), page(256, 0xFF);
    // Builds the expected page by the same rule. Starting at offset 0xFE, bytes 2, 258 and 514 all
    // fall on offset 0, and the last of them is the one that stays.
    for (size_t i = 0; i < over.size(); ++i) {
        over[i] = static_cast<uint8_t>(i * 7 + 1);
        page[(0xFE + i) % 256] = over[i];
    }
    program(0x4FE, over);
    EXPECT_EQ(read(0x400, 256), page);
    // The next page must still be erased: the surplus bytes wrap and do not run on.
    EXPECT_EQ(read(0x500, 1), (std::vector<uint8_t>{0xFF}));
    // Busy: commands other than a status read are ignored meanwhile.
    chip.m_nBusyReads = 2;
    program(0x300, {0x01});
    program(0x301, {0x02});
    EXPECT_EQ(read(0x300, 2), (std::vector<uint8_t>{0xFF, 0xFF}));  // no answer while busy
    CMyArray<unsigned char> st;
    // Status reads are what count the busy time down, two busy answers and then idle; the ignored
    // program and the data read before them did not use any up.
    for (uint8_t want : {0x01, 0x01, 0x00}) {
        bus.Cmd_Seq(0x05, -1, 1, st);
        EXPECT_EQ(st[0], want);
    }
    // The first program took effect once the chip was idle, while the one sent during the busy
    // time is lost and not queued.
    EXPECT_EQ(read(0x300, 2), (std::vector<uint8_t>{0x01, 0xFF}));
    chip.m_nBusyReads = 0;
    // Block erase of the 64 KiB block holding the (wrapped) address.
    bus.Cmd_Seq(0x06, -1, 0, none);
    bus.Cmd_Seq(0xD8, (1 << 20) + 0x1234, 0, none);
    // Address 1 MiB + 0x1234 wraps to 0x1234, which lies in block 0, so the byte programmed at
    // 0x10 earlier is gone.
    EXPECT_EQ(read(0x10, 1), (std::vector<uint8_t>{0xFF}));
    EXPECT_EQ(chip.Flash().EraseCount(0), 1);
    // Outside a frame the chip does not answer.
    unsigned char in = 0;
    EXPECT_EQ(chip.Port().Transmit(0x9F, in), 1);
    EXPECT_EQ(in, 0xFF);
}
