#include "basekit/embedded/flashinterface.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basekit/hooks/vcdumpmessage.h"
#include "testsupport/flashsim/testflash.h"

namespace {

// A flash whose page primitives record their calls and the caller's counter
// at each call; memory is plain bytes that a program overwrites.
class RecordingFlash final : public C_Flash_Interface {
public:
    struct Call {
        bool bWrite;
        int nAddr;
        int nLen;
        int nCounter;
        std::vector<unsigned char> data;
    };
    RecordingFlash(int page, int size, int regions = 1) : m_nPage(page), m_nRegions(regions), m_mem(size, 0xFF) {}

    int Get_Block_Property(CMyArray<tHAL_Block_Property>& out) override {
        out.SetArraySize(m_nRegions);
        for (int i = 0; i < m_nRegions; ++i) {
            out[i] = tHAL_Block_Property();
            out[i].nSize_Byte = static_cast<int>(m_mem.size());
            out[i].nProgramPage_Byte = m_nPage;
            out[i].nEraseBlock_Byte = m_nPage;
        }
        return 1;
    }
    int Erase_Block(int, int) override { return 1; }
    int Set_HAL_Flag(int) override { return 1; }
    int ReadPage_Data(int nAddr, int nLen, CMyArray<unsigned char>& out) override {
        m_calls.push_back({false, nAddr, nLen, m_pCounter ? *m_pCounter : -1, {}});
        out.SetData(m_mem.data() + nAddr, nLen);
        return 1;
    }
    int WritePage_Data(int nAddr, CMyArray<unsigned char>& data) override {
        m_calls.push_back({true, nAddr, data.GetSize(), m_pCounter ? *m_pCounter : -1,
                           std::vector<unsigned char>(data.GetData(), data.GetData() + data.GetSize())});
        for (int i = 0; i < data.GetSize(); ++i) m_mem[nAddr + i] = data[i];
        return 1;
    }

    int m_nPage;
    int m_nRegions;
    std::vector<unsigned char> m_mem;
    std::vector<Call> m_calls;
    const int* m_pCounter = nullptr;
};

// A device that keeps the interface's own page primitives.
class BareFlash final : public C_Flash_Interface {
public:
    int Get_Block_Property(CMyArray<tHAL_Block_Property>& out) override {
        out.SetArraySize(1);
        out[0] = tHAL_Block_Property();
        out[0].nSize_Byte = 1024;
        out[0].nProgramPage_Byte = 256;
        return 1;
    }
    int Erase_Block(int, int) override { return 1; }
    int Set_HAL_Flag(int) override { return 1; }
};

CMyArray<unsigned char> Bytes(int n, unsigned char first) {
    CMyArray<unsigned char> a(n);
    for (int i = 0; i < n; ++i) a[i] = static_cast<unsigned char>(first + i);
    return a;
}

std::string Report() { return CVCDumpMessage::m_cErrorMsg.ToUtf8(); }

}  // namespace

TEST(FlashInterface, PropertyRecordStartsZeroed) {
    CMyArray<C_Flash_Interface::tHAL_Block_Property> props(3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(props[i].nStart_Byte + props[i].nAddr_Bit + props[i].nSize_Byte + props[i].nWrite_Gran_Bit +
                      props[i].nProgramPage_Byte + props[i].nEraseBlock_Byte,
                  0);
    }
    props.SetArraySize(40);  // entries added by growth are new records too
    EXPECT_EQ(props[39].nSize_Byte, 0);
    EXPECT_EQ(props[39].nEraseBlock_Byte, 0);
}

// Ranges cut at page boundaries (page 16): the chunks and the counter before each.
TEST(FlashInterface, ReadAndWriteCutRangesAtPageBoundaries) {
    const struct {
        int addr, len;
        std::vector<int> chunks;
    } cases[] = {
        {12, 10, {4, 6}},        // starts 4 bytes before a page end
        {16, 16, {16}},          // one page from a boundary
        {32, 32, {16, 16}},      // two pages
        {5, 40, {11, 16, 13}},   // first, middle and last chunk
        {7, 3, {3}},             // inside one page
    };
    for (const auto& c : cases) {
        for (bool write : {false, true}) {
            RecordingFlash f(16, 128);
            int done = -7;
            f.m_pCounter = &done;
            int result;
            if (write) {
                CMyArray<unsigned char> data = Bytes(c.len, 1);
                result = f.Write_Data(c.addr, data, &done);
                EXPECT_EQ(data.GetSize(), c.len);  // the caller's data is not changed
                for (int i = 0; i < c.len; ++i) EXPECT_EQ(f.m_mem[c.addr + i], data[i]);
            } else {
                CMyArray<unsigned char> out = Bytes(3, 9);
                f.m_mem.assign(f.m_mem.size(), 0);
                for (int i = 0; i < c.len; ++i) f.m_mem[c.addr + i] = static_cast<unsigned char>(i + 1);
                result = f.Read_Data(c.addr, c.len, out, &done);
                EXPECT_TRUE(out == Bytes(c.len, 1));
            }
            EXPECT_EQ(result, 1);
            ASSERT_EQ(f.m_calls.size(), c.chunks.size()) << c.addr << "+" << c.len;
            int at = c.addr, sum = 0;
            for (size_t k = 0; k < c.chunks.size(); ++k) {
                EXPECT_EQ(f.m_calls[k].bWrite, write);
                EXPECT_EQ(f.m_calls[k].nAddr, at);
                EXPECT_EQ(f.m_calls[k].nLen, c.chunks[k]);
                EXPECT_EQ(f.m_calls[k].nCounter, sum);  // the bytes done before this chunk
                at += c.chunks[k];
                sum += c.chunks[k];
            }
            EXPECT_EQ(done, c.len);
        }
    }
}

TEST(FlashInterface, EmptyRangesTouchNoPageAndSucceed) {
    RecordingFlash f(16, 64);
    CMyArray<unsigned char> out = Bytes(5, 0);
    int done = -1;
    EXPECT_EQ(f.Read_Data(3, 0, out, &done), 1);
    EXPECT_EQ(out.GetSize(), 0);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(f.Read_Data(3, -4, out, nullptr), 1);
    CMyArray<unsigned char> none;
    EXPECT_EQ(f.Write_Data(3, none, &done), 1);
    EXPECT_TRUE(f.m_calls.empty());
}

TEST(FlashInterface, NewDeviceChecksNothingAndPassesDataUnchanged) {
    RecordingFlash f(16, 64);
    EXPECT_EQ(f.m_nVerify_Write, 0);
    EXPECT_EQ(f.HAL_Init(), 1);
    EXPECT_EQ(f.HAL_Check(), 1);
    EXPECT_EQ(f.HAL_Option(5), 1);
    f.m_mem.assign(64, 0x00);  // nothing erased
    CMyArray<unsigned char> data = Bytes(4, 0xA0);
    EXPECT_EQ(f.Write_Data(2, data, nullptr), 1);
    ASSERT_EQ(f.m_calls.size(), 1u);  // no blank check, no read-back
    EXPECT_EQ(f.m_calls[0].data, (std::vector<unsigned char>{0xA0, 0xA1, 0xA2, 0xA3}));
}

TEST(FlashInterface, WriteCheckStopsAtAChunkThatIsNotErased) {
    CTestFlash f(CTestFlash::NorGeometry(4096, 8192));
    f.m_nVerify_Write = 1;
    CMyArray<unsigned char> one(1);
    one[0] = 0x7F;
    ASSERT_EQ(f.Write_Data(256 + 5, one, nullptr), 1);  // a byte of the second page is not 0xFF
    CMyArray<unsigned char> data = Bytes(40, 0x10);
    int done = -1;
    EXPECT_EQ(f.Write_Data(256 - 20, data, &done), 0);
    EXPECT_EQ(done, 20);  // the first chunk
    for (int i = 0; i < 20; ++i) EXPECT_EQ(f.Image()[236 + i], data[i]);
    for (int i = 20; i < 40; ++i) EXPECT_EQ(f.Image()[236 + i], i == 25 ? 0x7F : 0xFF) << i;
}

// A chip that programs wrongly is a device fault: Write_Data returns 0, no report.
TEST(FlashInterface, ReadBackMismatchIsAFailedWriteNotAReport) {
    CTestFlash f(CTestFlash::NorGeometry(4096, 8192));
    f.m_nVerify_Write = 1;
    f.SetStuckBit(300, 3);
    CMyArray<unsigned char> data(100);
    for (int i = 0; i < 100; ++i) data[i] = 0x00;
    int done = -1;
    int result = -1;
    EXPECT_NO_THROW(result = f.Write_Data(240, data, &done));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(done, 16);  // the chunk before the one holding the stuck bit
    EXPECT_EQ(f.Image()[300], 0x08);
}

TEST(FlashInterface, CapacitySumsRegionsWhileDataNeedsExactlyOne) {
    RecordingFlash f(16, 64, 2);
    EXPECT_EQ(f.Get_Capicity_Byte(), 128);
    CMyArray<unsigned char> out;
    EXPECT_THROW(f.Read_Data(0, 4, out, nullptr), CMy_Assert_Exception);
    CMyArray<unsigned char> data = Bytes(4, 0);
    EXPECT_THROW(f.Write_Data(0, data, nullptr), CMy_Assert_Exception);
    RecordingFlash none(16, 64, 0);
    EXPECT_THROW(none.Read_Data(0, 4, out, nullptr), CMy_Assert_Exception);
    EXPECT_TRUE(f.m_calls.empty() && none.m_calls.empty());
}

TEST(FlashInterface, BasePagePrimitivesAskToBeOverridden) {
    BareFlash f;
    CMyArray<unsigned char> out;
    EXPECT_THROW(f.Read_Data(0, 4, out, nullptr), CMy_Assert_Exception);
    EXPECT_NE(Report().find("C_Flash_Interface::ReadPage_Data 需要重载"), std::string::npos) << Report();
    CMyArray<unsigned char> data = Bytes(4, 0);
    EXPECT_THROW(f.Write_Data(0, data, nullptr), CMy_Assert_Exception);
    EXPECT_NE(Report().find("C_Flash_Interface::WritePage_Data 需要重载"), std::string::npos) << Report();
}
