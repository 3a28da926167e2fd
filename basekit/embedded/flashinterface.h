// C_Flash_Interface: the abstract flash chip under the storage layers (the
// flash translation layer, the key-value database): a linear byte-addressed
// memory read freely, programmed one program page at a time and erased one
// erase block at a time. The SPI NOR driver, the in-memory simulator
// C_FlashSim_Mem and the test flash implement it.
//
// A form implements the page primitives (Get_Block_Property, Erase_Block,
// Set_HAL_Flag, ReadPage_Data, WritePage_Data); the interface builds the
// byte-range operations on them: Read_Data and Write_Data cut any range at
// program-page boundaries (docs/arch/embedded.md, "Chunk rule").
//
// Results are 1 for success and 0 for failure unless said otherwise.
// Failures of the device (a refused or wrong program) come back as 0; a
// broken contract of the caller or of a form (no single region, a page read
// that fails or returns the wrong length) raises the assertion report.
//
// Thread safety: none of its own; a form says what it allows.
#pragma once

#include <cstdint>

#include "basekit/containers/myarray.h"

class C_Flash_Interface {
public:
    // The geometry of one region of a device. A new record is all zero.
    struct tHAL_Block_Property {
        int32_t nStart_Byte = 0;        // first byte address of the region
        int32_t nAddr_Bit = 0;          // base-2 logarithm of the region size
        int32_t nSize_Byte = 0;         // region size in bytes
        int32_t nWrite_Gran_Bit = 0;    // write granularity in bits
        int32_t nProgramPage_Byte = 0;  // a page program never crosses a multiple of it
        int32_t nEraseBlock_Byte = 0;   // erase block size in bytes
    };

    C_Flash_Interface() = default;

    // ---- Virtual operations, in slot order ----

    // Returns 1; no form overrides it.
    virtual int HAL_Init() { return 1; }
    // Replaces out with the device's region records; 1 on success.
    virtual int Get_Block_Property(CMyArray<tHAL_Block_Property>& out) = 0;
    // out := the nLen bytes from nAddr, read chunk by chunk through
    // ReadPage_Data; *pnDone (when given) holds the bytes read so far.
    // nLen <= 0 gives 1 with out empty. Requires exactly one region.
    virtual int Read_Data(int nAddr, int nLen, CMyArray<unsigned char>& out, int* pnDone);
    // Programs data at nAddr chunk by chunk through WritePage_Data; never
    // erases. *pnDone (when given) holds the bytes programmed so far. 0 when
    // the page program refused a chunk or, with m_nVerify_Write >= 1, a
    // chunk's target was not erased or read back differently; the chunks
    // before it stay programmed. data is not changed. Requires one region.
    virtual int Write_Data(int nAddr, CMyArray<unsigned char>& data, int* pnDone);
    // Erases the erase blocks covering nLen bytes from nAddr to 0xFF; both
    // numbers are multiples of nEraseBlock_Byte.
    virtual int Erase_Block(int nAddr, int nLen) = 0;
    // A device option; every form here returns 1 and does nothing.
    virtual int Set_HAL_Flag(int nFlag) = 0;
    // out := exactly nLen bytes at nAddr, all within one program page.
    // The interface's own body raises the report: a form used through
    // Read_Data must override it.
    virtual int ReadPage_Data(int nAddr, int nLen, CMyArray<unsigned char>& out);
    // Programs the bytes of data at nAddr, all within one program page of
    // erased flash; 0 when the program failed. The interface's own body
    // raises the report: a form used through Write_Data must override it.
    virtual int WritePage_Data(int nAddr, CMyArray<unsigned char>& data);

    // ---- Shared operations ----

    // HAL_Init and Set_HAL_Flag under their other names.
    int HAL_Check() { return HAL_Init(); }
    int HAL_Option(int nFlag) { return Set_HAL_Flag(nFlag); }
    // The sum of nSize_Byte over the device's regions.
    int Get_Capicity_Byte();
    // Destructive whole-chip test: erase, write rand() bytes, read back,
    // compare; returns when it passed, raises the report otherwise.
    void HAL_Test();

    // Write check switch: at 1 or more Write_Data checks each chunk for the
    // erased state before programming it and reads it back afterwards.
    int m_nVerify_Write = 0;

protected:
    // Nobody deletes a device through the interface.
    ~C_Flash_Interface() = default;
    C_Flash_Interface(const C_Flash_Interface&) = default;
    C_Flash_Interface& operator=(const C_Flash_Interface&) = default;

private:
    // The page size of the single region; raises the report unless the
    // device reports exactly one region.
    int SingleRegionPage();
};
static_assert(sizeof(C_Flash_Interface::tHAL_Block_Property) == 24, "six 32-bit fields");
