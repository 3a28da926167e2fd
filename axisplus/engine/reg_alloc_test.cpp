// Register blocks with guards and masked device register writes, on the
// scripted controller double.
#include "axisplus/engine/reg_alloc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "axisplus/testing/scriptedcontroller.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "testsupport/tracelogsince.h"

namespace {

// The double, with device register writes recorded and answered from a script.
class DeviceDouble : public CScriptedController {
public:
    struct Write {
        int canId, address;
        std::vector<unsigned char> bytes;
        bool operator==(const Write&) const = default;
    };
    std::vector<Write> writes;  // the writes the device took
    std::deque<std::pair<int, int>> answers;  // (result, success) per call; afterwards (1, 1)
    int guardWriteResult = 1;

    int WriteDeviceReg(int nCanID, int nAddr, void* pdata, int ndatalen, int& beSuccess) override {
        int result = 1;
        beSuccess = 1;
        if (!answers.empty()) {
            result = answers.front().first;
            beSuccess = answers.front().second;
            answers.pop_front();
        }
        if (result == 1 && beSuccess == 1) {  // what the device took
            const unsigned char* p = static_cast<const unsigned char*>(pdata);
            writes.push_back({nCanID, nAddr, std::vector<unsigned char>(p, p + ndatalen)});
        }
        return result;
    }
    int WriteControlerRegVal(int iThreadID, int nStartRegID, int nEndRegID, double* pfRegVals) override {
        if (guardWriteResult != 1) return guardWriteResult;
        return CScriptedController::WriteControlerRegVal(iThreadID, nStartRegID, nEndRegID, pfRegVals);
    }
};

class RegBlocks : public ::testing::Test {
protected:
    DeviceDouble ctl;
    CAxisLinkPortScope scope{ctl};
    CMyArray<tReg_Alloc> bank;

    int New(int thread, int count, int end = 6020, const CMyArray<int>* taken = nullptr) {
        return tReg_Alloc::Find_Free(thread, bank, count, end, taken);
    }
    std::vector<std::pair<int, int>> Blocks() const {
        std::vector<std::pair<int, int>> r;
        for (int i = 0; i < bank.GetSize(); ++i) r.push_back({bank[i].m_nStart, bank[i].m_nSize});
        return r;
    }
};

using BlockList = std::vector<std::pair<int, int>>;

TEST_F(RegBlocks, FirstFitWithTheStrictGapTest) {
    EXPECT_EQ(New(0, 3), 5001);  // guards 5000 and 5004
    EXPECT_EQ(New(0, 2), 5006);  // guards 5005 and 5008
    EXPECT_EQ(Blocks(), (BlockList{{5000, 5}, {5005, 4}}));

    // A (5000, 5) and C (5020, 4): a gap of 15 registers, 5005 ... 5019.
    bank.SetArraySize(0);
    New(0, 3);
    const int middle = New(0, 13);
    New(0, 2);
    EXPECT_EQ(tReg_Alloc::Free_Reg(0, bank, middle), 1);
    EXPECT_EQ(Blocks(), (BlockList{{5000, 5}, {5020, 4}}));
    EXPECT_EQ(New(0, 13), 5025);  // size 15 = the gap: not used
    EXPECT_EQ(New(0, 12), 5006);  // size 14: placed in the gap
    EXPECT_EQ(Blocks(), (BlockList{{5000, 5}, {5005, 14}, {5020, 4}, {5024, 15}}));

    // Freeing the lowest block: nothing lands below the new lowest block
    // until the list is empty.
    EXPECT_EQ(tReg_Alloc::Free_Reg(0, bank, 5001), 1);
    EXPECT_EQ(New(0, 1), 5040);
    while (bank.GetSize() > 0) tReg_Alloc::Free_Reg(0, bank, bank[0].m_nFirstUsable);
    EXPECT_EQ(New(0, 1), 5001);
}

TEST_F(RegBlocks, GuardsHoldTheirValuesAndCatchOverwritesAndWrongNumbers) {
    const int a = New(2, 3);
    const tReg_Alloc& blk = bank[0];
    EXPECT_EQ(ctl.Reg(2, 5000), blk.m_fFirstGuard);
    EXPECT_EQ(ctl.Reg(2, 5004), blk.m_fLastGuard);
    EXPECT_NE(blk.m_fFirstGuard, blk.m_fLastGuard);
    for (double g : {blk.m_fFirstGuard, blk.m_fLastGuard})  // r1 + 1 / r2 with r1, r2 in 0 ... 32767
        EXPECT_TRUE(g > 0.0 && (g <= 32768.0 || std::isinf(g))) << g;
    EXPECT_THROW(tReg_Alloc::Free_Reg(2, bank, a - 1), CMy_Assert_Exception);  // the start, not start + 1
    double v = 1.5;
    ctl.WriteControlerRegVal(2, 5004, 5004, &v);  // a program writes past its block
    EXPECT_THROW(tReg_Alloc::Free_Reg(2, bank, a), CMy_Assert_Exception);
    EXPECT_EQ(bank.GetSize(), 1);

    // The global bank (-1) keeps its guards in the global registers.
    CMyArray<tReg_Alloc> global;
    EXPECT_EQ(tReg_Alloc::Find_Free(-1, global, 2, 80960), 5001);
    EXPECT_EQ(ctl.Reg(-1, 5003), global[0].m_fLastGuard);
    EXPECT_EQ(tReg_Alloc::Free_Reg(-1, global, 5001), 1);

    ctl.guardWriteResult = 0;
    EXPECT_THROW(New(2, 1), CMy_Assert_Exception);
}

TEST_F(RegBlocks, BlocksStayBelowTheProgramStackAndTheBanksEnd) {
    EXPECT_EQ(tReg_Alloc::Bank_End(0, 8096, 80960), 6020);
    EXPECT_EQ(tReg_Alloc::Bank_End(0, 5500, 80960), 5500);
    EXPECT_EQ(tReg_Alloc::Bank_End(-1, 8096, 80960), 80960);

    EXPECT_THROW(New(0, 1019), CMy_Assert_Exception);  // 5000 ... 6020
    EXPECT_EQ(bank.GetSize(), 0);
    EXPECT_TRUE(ctl.Services().empty());  // refused before a guard is written
    EXPECT_EQ(New(0, 1018), 5001);        // 5000 ... 6019
    EXPECT_THROW(New(0, 1), CMy_Assert_Exception);
    CMyArray<tReg_Alloc> global;
    EXPECT_THROW(tReg_Alloc::Find_Free(-1, global, 8, 5009), CMy_Assert_Exception);
    EXPECT_EQ(tReg_Alloc::Find_Free(-1, global, 7, 5009), 5001);
    EXPECT_THROW(New(0, 0), CMy_Assert_Exception);
}

TEST_F(RegBlocks, SingleRegistersHeldElsewhereCountAsTaken) {
    CMyArray<int> taken;
    taken.Add(5002);
    taken.Add(5007);
    EXPECT_EQ(New(0, 3, 6020, &taken), 5009);  // 5003 ... 5007 would cover 5007
    EXPECT_EQ(Blocks(), (BlockList{{5008, 5}}));
    EXPECT_EQ(New(0, 1, 6020, &taken), 5014);
    taken.Add(5017);
    EXPECT_EQ(New(0, 2, 6020, &taken), 5019);
}

std::string TraceLogText() { return zrtest::TraceLogText(TraceLogPath()); }

CMyArray<unsigned char> Bytes(std::initializer_list<unsigned char> b) {
    CMyArray<unsigned char> a;
    for (unsigned char c : b) a.Add(c);
    return a;
}

TEST_F(RegBlocks, MaskedDeviceWritesGoThroughTheImageInChunksOfFour) {
    using W = DeviceDouble::Write;
    CMyArray<unsigned char> image;
    EXPECT_EQ(Write_Device_Reg_Masked(image, 20, 7, Bytes({0xff, 0xff, 0xff, 0xff, 0xff}), Bytes({1, 2, 3, 4, 5})), 1);
    EXPECT_EQ(ctl.writes, (std::vector<W>{{20, 7, {1, 2, 3, 4}}, {20, 11, {5}}}));
    ASSERT_EQ(image.GetSize(), 12);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(image[i], 0) << i;

    // 6 bytes at 10 with mask 0x0F: the device receives the image's upper nibbles.
    ctl.writes.clear();
    CMyArray<unsigned char> img;
    for (int i = 0; i < 16; ++i) img.Add(0xA0);
    EXPECT_EQ(Write_Device_Reg_Masked(img, 3, 10, Bytes({0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f}),
                                      Bytes({0x31, 0x32, 0x33, 0x34, 0x35, 0xf6})),
              1);
    EXPECT_EQ(ctl.writes, (std::vector<W>{{3, 10, {0xa1, 0xa2, 0xa3, 0xa4}}, {3, 14, {0xa5, 0xa6}}}));
    EXPECT_EQ(img.GetSize(), 16);

    EXPECT_THROW(Write_Device_Reg_Masked(img, 3, 0, Bytes({1, 2}), Bytes({1})), CMy_Assert_Exception);

    // A transport failure or a device refusal: 0, the later chunks not
    // written, the bytes kept in the image; the refusal traced.
    for (int success : {1, 0}) {
        ctl.writes.clear();
        ctl.answers = {{1, 1}, {success == 1 ? 0 : 1, success}};
        CMyArray<unsigned char> m;
        EXPECT_EQ(Write_Device_Reg_Masked(m, 21, 100, Bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}),
                                          Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9})),
                  0);
        EXPECT_EQ(ctl.writes, (std::vector<W>{{21, 100, {1, 2, 3, 4}}})) << success;
        EXPECT_EQ(m[108], 9);
    }
    EXPECT_NE(TraceLogText().find("WriteDeviceReg CAN 21 地址 104 长度 4: 设备拒绝写入"), std::string::npos);
}

}  // namespace
