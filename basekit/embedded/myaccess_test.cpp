#include "basekit/embedded/myaccess.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "basekit/hooks/vcdumpmessage.h"
#include "testsupport/mcusim/simstm32f10x.h"

namespace {

using Access = CSimSTM32F10x::tAccess;

// Records the width and count of every base call, then copies directly.
class RecordingAccess : public C_MyAccess {
public:
    int Access_ReadBase(void* pAddr, void* pBuf, int nCount, int nWidth) override {
        calls.push_back({nCount, nWidth});
        if (failReads) return 0;
        return C_MyAccess::Access_ReadBase(pAddr, pBuf, nCount, nWidth);
    }
    int Access_WriteBase(void* pAddr, void* pBuf, int nCount, int nWidth) override {
        calls.push_back({nCount, nWidth});
        return C_MyAccess::Access_WriteBase(pAddr, pBuf, nCount, nWidth);
    }
    std::vector<std::pair<int, int>> calls;
    bool failReads = false;
};

}  // namespace

TEST(MyAccess, DirectAccessCopiesAtEachWidthAndRefusesOthers) {
    C_MyAccess& a = g_cDefaultAccess;
    EXPECT_EQ(a.GetVer(), 0);
    uint16_t src[3] = {0x1234, 0xABCD, 0x0F0F}, dst[3] = {};
    EXPECT_EQ(a.Access_ReadBase(src, dst, 3, 2), 1);
    EXPECT_EQ(dst[1], 0xABCD);
    uint32_t word = 0;
    const uint32_t value = 0xCAFEF00D;
    EXPECT_EQ(a.Access_Write(&word, &value, 1), 1);
    EXPECT_EQ(word, value);
    unsigned char bytes[3] = {};
    EXPECT_THROW(a.Access_ReadBase(src, bytes, 1, 3), CMy_Assert_Exception);
    void* p = nullptr;
    EXPECT_EQ(a.Access_Malloc(p, 0), 1);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(a.Access_Free(p), 1);
}

TEST(MyAccess, TypedMembersMapToTheirWidth) {
    RecordingAccess a;
    uint16_t regs[4] = {1, 2, 3, 4};
    uint16_t out[4] = {};
    EXPECT_EQ(a.Access_Read<unsigned short>(regs, out, 4), 1);
    EXPECT_EQ(a.calls.back(), std::make_pair(4, 2));
    char c = 'x', cout = 0;
    EXPECT_EQ(a.Access_Read<char>(&c, &cout, 1), 1);
    EXPECT_EQ(a.calls.back(), std::make_pair(1, 1));

    // Count 0: no element moves, result 1.
    a.calls.clear();
    volatile unsigned int none = 0;
    EXPECT_EQ(a.Access_BitSet<volatile unsigned int>(&regs, &none, 0), 1);
    EXPECT_EQ(a.calls, (std::vector<std::pair<int, int>>{{0, 4}, {0, 4}}));

    // A failed single-register read throws the member's name, no report.
    a.failReads = true;
    CVCDumpMessage::m_cErrorMsg = CString();
    unsigned short reg16 = 7;
    try {
        a.Access_RegRead<unsigned short>(reg16);
        ADD_FAILURE() << "no throw";
    } catch (const char* text) {
        EXPECT_NE(std::string(text).find("Access_RegRead"), std::string::npos) << text;
        EXPECT_NE(std::string(text).find("short"), std::string::npos) << text;
    }
    EXPECT_TRUE(CVCDumpMessage::m_cErrorMsg.IsEmpty());
}

TEST(MyAccess, RegisterBitOperationsTouchOneRegister) {
    CSimSTM32F10x sim;
    const uint32_t mapr = CSimSTM32F10x::kAFIO_MAPR;
    sim.Poke(mapr, 0x3);
    sim.m_log.clear();
    sim.Access_RegBitReset(C_MyAccess::Reg<volatile unsigned int>(mapr), 0x2);
    EXPECT_EQ(sim.Peek(mapr), 0x1u);
    EXPECT_EQ(sim.m_log, (std::vector<Access>{{false, mapr, 4, 0x3}, {true, mapr, 4, 0x1}}));
    sim.Access_RegBitSet(C_MyAccess::Reg<volatile unsigned int>(mapr), 0x10);
    EXPECT_EQ(sim.Peek(mapr), 0x11u);
    sim.Access_RegWrite(C_MyAccess::Reg<unsigned short>(mapr), 0x12345);
    EXPECT_EQ(sim.m_log.back(), (Access{true, mapr, 2, 0x2345}));  // the low 16 bits
    EXPECT_EQ(sim.Access_RegRead(C_MyAccess::Reg<volatile unsigned int>(mapr)), 0x2345);
    // An address outside the model fails its transfer: the members throw.
    EXPECT_THROW(sim.Access_RegRead(C_MyAccess::Reg<volatile unsigned int>(0x50000000)), const char*);
    EXPECT_THROW(sim.Access_RegBitSet(C_MyAccess::Reg<volatile unsigned int>(0x50000000), 1), const char*);
}

TEST(MyAccess, WaitMaskTransfersPollTheStatusAndHaveABound) {
    CSimSTM32F10x sim;
    const uint32_t status = 0x4002101C, data = 0x40021014;
    sim.Poke(status, 0x2);
    sim.Poke(data, 0x5A);
    sim.m_log.clear();
    unsigned char buf[3] = {};
    EXPECT_EQ(sim.Access_ReadReg_WaitMask(C_MyAccess::Ptr(data), buf, 3, 1, C_MyAccess::Ptr(status), 0x2, 2, 2), 1);
    EXPECT_EQ(buf[0] + buf[1] + buf[2], 3 * 0x5A);
    const std::vector<Access> expected{{false, status, 4, 2}, {false, data, 1, 0x5A}, {false, status, 4, 2},
                                       {false, data, 1, 0x5A}, {false, status, 4, 2}, {false, data, 1, 0x5A}};
    EXPECT_EQ(sim.m_log, expected) << "the data register stays fixed while the buffer advances";

    // A status that never passes: 0 after the bound, not a hang.
    sim.m_nWaitTimeoutMs = 20;
    EXPECT_EQ(sim.Access_WriteReg_WaitMask(C_MyAccess::Ptr(data), buf, 3, 1, C_MyAccess::Ptr(status), 0x2, 0, 0), 0);
    EXPECT_EQ(sim.Peek(data), 0x5Au) << "nothing written";
}

TEST(MyAccess, InterfaceBindsTheDefaultAccessForNull) {
    C_MyAccess_Interface holder;
    EXPECT_EQ(holder.GetAccess(), nullptr);
    EXPECT_EQ(holder.Init(nullptr), 1);
    EXPECT_EQ(holder.GetAccess(), &g_cDefaultAccess);
    CSimSTM32F10x sim;
    EXPECT_EQ(holder.Init(&sim), 1);
    EXPECT_EQ(holder.Get_Access(), &sim);
    holder.Reg_Write(CSimSTM32F10x::kAFIO_MAPR, 0x44);
    EXPECT_EQ(holder.Reg_Read(CSimSTM32F10x::kAFIO_MAPR), 0x44u);
    EXPECT_EQ(holder.DeInit(), 1);
    EXPECT_EQ(holder.GetAccess(), nullptr);
}
