// C_FlashSim_Mem: a flash chip held in memory, on which the flash
// translation layer and the key-value databases run without hardware (their
// self-tests). One region of the geometry given at Init; erases to 0xFF;
// a page program stores its bytes as they are (it overwrites, it does not
// AND them into the old content as NOR flash does: the test flash of
// testsupport/flashsim/ models that); and page programs fail at a fixed
// rhythm so that the layers above meet failed writes (docs/arch/ftl.md,
// "Flash simulator").
//
// While the debug-save switch (basekit/embedded/debugsave.h) is on, every
// erase and program writes the whole chip as a JSON image to the file given
// at Init ("z:\" paths go to the drive-Z folder).
//
// Thread safety: no lock. One thread erases and programs at a time; page
// reads change nothing and may run on several threads while nobody writes.
#pragma once

#include "basekit/buffers/buffer.h"
#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/embedded/flashinterface.h"
#include "basekit/serialize/structserialize.h"

class C_FlashSim_Mem : public C_Flash_Interface, public CStructSerialize_Base {
public:
    // No geometry and no memory until Init; the fault counter at 3.
    C_FlashSim_Mem() = default;
    C_FlashSim_Mem(const C_FlashSim_Mem&) = default;
    C_FlashSim_Mem& operator=(const C_FlashSim_Mem&) = default;
    ~C_FlashSim_Mem() override = default;

    // Sets the image path (when pFile is given; the file is not read) and
    // the geometry: page nPage, erase block the largest multiple of nPage
    // not above nEraseBlock, size the largest multiple of the block not above
    // nSize; then sizes the memory (a page new to it holds 0xFF; pages that
    // stay keep their content). Requires nPage > 0, nEraseBlock >= nPage
    // and nSize >= one erase block (the report before anything changes).
    // Returns 1. The fault counter runs on.
    int Init(const WCHAR* pFile, int nSize, int nEraseBlock, int nPage);

    int Get_Block_Property(CMyArray<tHAL_Block_Property>& out) override;
    // Requires nAddr and nLen to be multiples of the erase block, inside
    // the chip. Every byte of the covered blocks becomes 0xFF. Takes two
    // steps of the fault counter (before and after), which never fail it.
    int Erase_Block(int nAddr, int nLen) override;
    int Set_HAL_Flag(int) override { return 1; }
    // Requires 0 <= nAddr < size and the range within nAddr's page.
    int ReadPage_Data(int nAddr, int nLen, CMyArray<unsigned char>& out) override;
    // Takes one step of the fault counter; when it strikes, data is emptied,
    // nothing is stored and the result is 0. Otherwise the bytes replace
    // what the page held. Requires the range inside the chip and one page.
    int WritePage_Data(int nAddr, CMyArray<unsigned char>& data) override;

    // Writes the JSON image to m_strFile while the debug-save switch is on
    // and a path is set; a failed write raises the report. Otherwise nothing.
    void Save();
    void PackStruct2Serializer(CStructSerializeMethod_Base& s) override;

    // The image path as given to Init; empty: none.
    CMyStringW m_strFile;
    // m_gcMem[b][p]: page p of erase block b, nProgramPage_Byte bytes.
    CMyArray<CMyArray<CBuffer>> m_gcMem;
    // The single region record.
    tHAL_Block_Property m_cProp;
    // The fault-injection counter: one value per page program, two per
    // erase; a program fails when its value is a multiple of the page count.
    int m_nFault_Count = 3;

private:
    // One step of the counter: 0 when the fault strikes, negative otherwise.
    int FaultCheck();
    // The page buffer holding byte address nAddr, after the range checks.
    CBuffer& PageAt(int nAddr, int nLen);
};
