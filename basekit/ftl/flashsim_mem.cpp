#include "basekit/ftl/flashsim_mem.h"

#include <cstring>

#include "basekit/embedded/debugsave.h"
#include "basekit/serialize/serialize_json.h"
#include "basekit/system/myfilecopy.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {
// Index of the highest set bit; -1 for 0.
int HighestSetBit(int v) {
    return v <= 0 ? -1 : 31 - __builtin_clz(static_cast<unsigned>(v));
}
}  // namespace

int C_FlashSim_Mem::Init(const WCHAR* pFile, int nSize, int nEraseBlock, int nPage) {
    // Every operation divides by the page and the block size and addresses
    // block 0: refuse a geometry without them here, where the caller's error
    // is, rather than deep inside a later operation.
    MY_ASSERT(nPage > 0, u"C_FlashSim_Mem::Init: the page size must be positive");
    MY_ASSERT(nEraseBlock >= nPage, u"C_FlashSim_Mem::Init: the erase block is smaller than a page");
    const int block = nEraseBlock / nPage * nPage;
    MY_ASSERT(nSize >= block, u"C_FlashSim_Mem::Init: the size holds no erase block");

    if (pFile != nullptr) m_strFile = pFile;
    const int blocks = nSize / block;
    m_cProp.nStart_Byte = 0;
    m_cProp.nWrite_Gran_Bit = 8;
    m_cProp.nProgramPage_Byte = nPage;
    m_cProp.nEraseBlock_Byte = block;
    m_cProp.nSize_Byte = block * blocks;
    m_cProp.nAddr_Bit = HighestSetBit(m_cProp.nSize_Byte);

    const int pagesPerBlock = block / nPage;
    m_gcMem.SetArraySize(blocks);
    for (int b = 0; b < blocks; ++b) {
        CMyArray<CBuffer>& pages = m_gcMem[b];
        pages.SetArraySize(pagesPerBlock);
        for (int p = 0; p < pagesPerBlock; ++p) {
            CBuffer& page = pages[p];
            if (page.GetLogicalBufferSize() == nPage) continue;
            // A page never erased reads as erased: content on which the
            // translation layer's header check fails, as on a blank chip.
            page.AllocateBuffer(nPage, 0);
            std::memset(page.GetBuffer(), 0xFF, nPage);
        }
    }
    return 1;
}

int C_FlashSim_Mem::Get_Block_Property(CMyArray<tHAL_Block_Property>& out) {
    out.SetArraySize(1);
    out[0] = m_cProp;
    return 1;
}

int C_FlashSim_Mem::FaultCheck() {
    const int pages = m_cProp.nSize_Byte / m_cProp.nProgramPage_Byte;
    const int k = m_nFault_Count;
    m_nFault_Count = k + 1;
    return -(k % pages);
}

int C_FlashSim_Mem::Erase_Block(int nAddr, int nLen) {
    const int block = m_cProp.nEraseBlock_Byte;
    MY_ASSERT(block > 0 && nAddr % block == 0);
    MY_ASSERT(nLen % block == 0);
    MY_ASSERT(nAddr >= 0 && nLen >= 0 && nLen <= m_cProp.nSize_Byte - nAddr);
    FaultCheck();
    for (int b = nAddr / block; b < (nAddr + nLen) / block; ++b) {
        CMyArray<CBuffer>& pages = m_gcMem[b];
        for (int p = 0; p < pages.GetSize(); ++p) {
            std::memset(pages[p].GetBuffer(), 0xFF, pages[p].GetLogicalBufferSize());
        }
    }
    Save();
    FaultCheck();
    return 1;
}

CBuffer& C_FlashSim_Mem::PageAt(int nAddr, int nLen) {
    const int page = m_cProp.nProgramPage_Byte;
    MY_ASSERT(m_cProp.nStart_Byte <= nAddr && nAddr < m_cProp.nSize_Byte);
    MY_ASSERT(nLen >= 0 && nAddr % page + nLen <= page);
    const int block = m_cProp.nEraseBlock_Byte;
    return m_gcMem[nAddr / block][nAddr % block / page];
}

int C_FlashSim_Mem::ReadPage_Data(int nAddr, int nLen, CMyArray<unsigned char>& out) {
    const CBuffer& page = PageAt(nAddr, nLen);
    out.SetData(page.GetBuffer() + nAddr % m_cProp.nProgramPage_Byte, nLen);
    return 1;
}

int C_FlashSim_Mem::WritePage_Data(int nAddr, CMyArray<unsigned char>& data) {
    const int r = FaultCheck();
    if (r >= 0) data.SetArraySize(r);
    CBuffer& page = PageAt(nAddr, data.GetSize());
    if (data.GetSize() > 0) {
        std::memcpy(page.GetBuffer() + nAddr % m_cProp.nProgramPage_Byte, data.GetData(), data.GetSize());
    }
    Save();
    return r < 0 ? 1 : 0;
}

void C_FlashSim_Mem::Save() {
    if (!ZR_GetDebugSave() || m_strFile.IsEmpty()) return;
    CStructSerializeMethod_Json json;
    json.EnableTab(1);
    const CMyStringW path = CMyFileCopy::DriveZPath(m_strFile);
    MY_ASSERT(json.Serialize2File_NoCopy(*this, path, 1) == 1);
}

void C_FlashSim_Mem::PackStruct2Serializer(CStructSerializeMethod_Base& s) {
    if (s.PrePack_Struct("C_FlashSim_Mem::PackStruct2Serializer")) {
        s.Pack_Var("m_cProp.nWrite_Gran_Bit", m_cProp.nWrite_Gran_Bit);
        s.Pack_Var("m_cProp.nProgramPage_Byte", m_cProp.nProgramPage_Byte);
        s.Pack_Var("m_cProp.nEraseBlock_Byte", m_cProp.nEraseBlock_Byte);
        s.Pack_Var("m_cProp.nSize_Byte", m_cProp.nSize_Byte);
        s.Pack_Var("m_gcMem", m_gcMem);
        s.PackBaseStruct<CStructSerialize_Base>(*this);
        s.PostPack_Struct(nullptr);
    }
}
