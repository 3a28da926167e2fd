// The vendor objects of C_SPI_FLASH: decoding of the JEDEC identification
// into names and geometry, and SST's own whole-chip write and chip erase.
#include "basekit/embedded/spiflash.h"

#include "basekit/hooks/vcdumpmessage.h"

namespace {

constexpr const WCHAR* kUnlisted = u"未收录";

// The series text of the memory-type byte (EON, Micron, SST).
const WCHAR* Series(unsigned char type, const WCHAR* other) {
    switch (type) {
        case 0x20: return u"P";
        case 0x31: return u"F";
        case 0x33: return u"Q";
        case 0x70: return u"QH";
        default: return other;
    }
}

// The density text of the capacity code (megabits).
const WCHAR* Density(unsigned char code, const WCHAR* other) {
    switch (code) {
        case 0x11: return u"10";
        case 0x12: return u"20";
        case 0x13: return u"40";
        case 0x14: return u"80";
        case 0x15: return u"16";
        case 0x16: return u"32";
        case 0x17: return u"64";
        case 0x18: return u"128";
        case 0x19: return u"256";
        default: return other;
    }
}

// One region of 2^addrBits bytes, 256-byte pages, 64 KiB erase blocks; 0 and
// no region when the size does not fit the 32-bit record.
int SetGeometry(C_SPI_FLASH::tChipProp& prop, int addrBits) {
    prop.gcBlock.SetArraySize(0);
    if (addrBits >= 31) return 0;
    prop.gcBlock.SetArraySize(1);
    C_Flash_Interface::tHAL_Block_Property& r = prop.gcBlock[0];
    r.nStart_Byte = 0;
    r.nAddr_Bit = addrBits;
    r.nSize_Byte = static_cast<int32_t>(1u << addrBits);
    r.nProgramPage_Byte = 256;
    r.nEraseBlock_Byte = 0x10000;
    return 1;
}

// Names: vendor, then stem + series + density.
int Decode(C_SPI_FLASH::tChipProp& prop, const CMyArray<unsigned char>& id, unsigned char maker, const WCHAR* vendor,
           const WCHAR* stem, const WCHAR* series, const WCHAR* density, int addrBits) {
    MY_ASSERT(id[0] == maker);
    prop.strVendor = vendor;
    prop.strChipName = stem;
    prop.strChipName += series;
    prop.strChipName += density;
    return SetGeometry(prop, addrBits);
}

}  // namespace

int C_SPI_FLASH_Cypress::Decode_JEDEC(const CMyArray<unsigned char>& id) {
    MY_ASSERT(id[0] == 0x01);
    const unsigned char code = id[2];
    m_cChipProp.strVendor = u"Spansion";
    m_cChipProp.strChipName = code == 0x15 ? u"S25FL032" : code == 0x16 ? u"S25FL064" : u"*";
    return SetGeometry(m_cChipProp, code + 1);
}

int C_SPI_FLASH_EON_cFeon::Decode_JEDEC(const CMyArray<unsigned char>& id) {
    return Decode(m_cChipProp, id, 0x1C, u"EON(cFeon)", u"EN25", Series(id[1], kUnlisted), Density(id[2], u"*"),
                  id[2]);
}

int C_SPI_FLASH_Micron::Decode_JEDEC(const CMyArray<unsigned char>& id) {
    return Decode(m_cChipProp, id, 0x20, u"Micron", u"M25", Series(id[1], u"*"), Density(id[2], kUnlisted), id[2]);
}

int C_SPI_FLASH_SST::Decode_JEDEC(const CMyArray<unsigned char>& id) {
    return Decode(m_cChipProp, id, 0xBF, u"SST", u"SST25", Series(id[1], u"*"), Density(id[2], kUnlisted), id[2]);
}

int C_SPI_FLASH_Winbond::Decode_JEDEC(const CMyArray<unsigned char>& id) {
    const unsigned char type = id[1];
    const WCHAR* series = type == 0x30 ? u"X" : type == 0x40 ? u"Q" : u"*";
    return Decode(m_cChipProp, id, 0xEF, u"Winbond", u"W25", series, Density(id[2], kUnlisted), id[2]);
}

int C_SPI_FLASH_SST::EraseChip() {
    if (C_SPI_FLASH* v = Vendor()) return v->EraseChip();
    const unsigned char op = 0x60;
    DirectFrame(&op, 1);
    MY_ASSERT(WaitBusy() == 1);
    return 1;
}

int C_SPI_FLASH_SST::WriteChip(const CMyArray<unsigned char>& image, int* done) {
    MY_ASSERT(m_bInit == 1);
    if (C_SPI_FLASH* v = Vendor()) return v->WriteChip(image, done);
    const int n = image.GetSize();
    MY_ASSERT(n >= 1);
    CheckImageFits(n);
    int local = 0;
    int& counter = done != nullptr ? *done : local;
    counter = 0;
    const unsigned char first[5] = {0xAF, 0x00, 0x00, 0x00, image.GetData()[0]};
    DirectFrame(first, 5);
    MY_ASSERT(WaitBusy() == 1);
    counter = 1;
    for (int i = 1; i < n; ++i) {
        const unsigned char next[2] = {0xAF, image.GetData()[i]};
        DirectFrame(next, 2);
        MY_ASSERT(WaitBusy() == 1);
        counter = i + 1;
    }
    MY_ASSERT(Set_HAL_Flag(0) == 1);
    MY_ASSERT(WaitBusy() == 1);
    MY_ASSERT(Set_HAL_Flag(1) == 1);
    MY_ASSERT(WaitBusy() == 1);
    return 1;
}
