#include "basekit/ftl/flashsim_mem.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "basekit/embedded/debugsave.h"
#include "basekit/serialize/serialize_json.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/textconv.h"
#include "testsupport/childprocess.h"
#include "testsupport/flashsim/testflash.h"

namespace {

CMyArray<unsigned char> Fill(int n, unsigned char v) {
    CMyArray<unsigned char> a(n);
    for (int i = 0; i < n; ++i) a[i] = v;
    return a;
}

CMyArray<unsigned char> ReadAll(C_Flash_Interface& f, int addr, int n) {
    CMyArray<unsigned char> out;
    EXPECT_EQ(f.Read_Data(addr, n, out, nullptr), 1);
    return out;
}

std::string TempFolder() {
    char templ[] = "/tmp/zr_flashsim_XXXXXX";
    const char* made = ::mkdtemp(templ);
    return made != nullptr ? made : "";
}

}  // namespace

TEST(FlashSimMem, GeometryRoundsDownToPagesAndBlocks) {
    const struct {
        int size, block, page;
        int eraseBlock, blocks, sizeByte, addrBit;
    } cases[] = {
        {1000000, 70000, 256, 69888, 14, 978432, 19},
        {0x100000, 0x10000, 256, 0x10000, 16, 0x100000, 20},
        {4 * 65536, 65536, 256, 65536, 4, 262144, 18},
        {5120, 1024, 32, 1024, 5, 5120, 12},
        {256, 256, 256, 256, 1, 256, 8},  // the smallest: one block of one page
    };
    for (const auto& c : cases) {
        C_FlashSim_Mem sim;
        ASSERT_EQ(sim.Init(nullptr, c.size, c.block, c.page), 1);
        CMyArray<C_Flash_Interface::tHAL_Block_Property> props;
        ASSERT_EQ(sim.Get_Block_Property(props), 1);
        ASSERT_EQ(props.GetSize(), 1);
        EXPECT_EQ(props[0].nStart_Byte, 0);
        EXPECT_EQ(props[0].nWrite_Gran_Bit, 8);
        EXPECT_EQ(props[0].nProgramPage_Byte, c.page);
        EXPECT_EQ(props[0].nEraseBlock_Byte, c.eraseBlock);
        EXPECT_EQ(props[0].nSize_Byte, c.sizeByte);
        EXPECT_EQ(props[0].nAddr_Bit, c.addrBit);
        EXPECT_EQ(sim.m_gcMem.GetSize(), c.blocks);
        EXPECT_EQ(sim.m_gcMem[0].GetSize(), c.eraseBlock / c.page);
        EXPECT_EQ(sim.Get_Capicity_Byte(), c.sizeByte);
    }
}

TEST(FlashSimMem, EraseClearsItsBlocksAndProgramsOverwrite) {
    C_FlashSim_Mem sim;
    sim.Init(nullptr, 4 * 4096, 4096, 256);
    CMyArray<unsigned char> zeros = Fill(4 * 4096, 0x00);
    // Write_Data cuts into 64 page programs; the fault counter (from 3,
    // 64 pages) strikes at program 62: write before it and check the rest.
    CMyArray<unsigned char> part = Fill(4 * 4096 - 3 * 256, 0x00);
    ASSERT_EQ(sim.Write_Data(0, part, nullptr), 1);
    ASSERT_EQ(sim.Erase_Block(4096, 4096), 1);
    const CMyArray<unsigned char> all = ReadAll(sim, 0, 3 * 4096);
    for (int i = 0; i < 3 * 4096; ++i) {
        ASSERT_EQ(all[i], (i >= 4096 && i < 8192) ? 0xFF : 0x00) << i;
    }
    CMyArray<unsigned char> ff = Fill(8, 0xFF);
    ASSERT_EQ(sim.Write_Data(100, ff, nullptr), 1);  // 0xFF over 0x00: stored as it is
    EXPECT_TRUE(ReadAll(sim, 100, 8) == Fill(8, 0xFF));
    EXPECT_EQ(sim.Set_HAL_Flag(3), 1);
}

TEST(FlashSimMem, NeverErasedPagesReadAsErased) {
    C_FlashSim_Mem sim;
    sim.Init(nullptr, 8192, 4096, 256);
    EXPECT_TRUE(ReadAll(sim, 0, 8192) == Fill(8192, 0xFF));
}

// Counter from 3; a program fails when the value it takes is a multiple of
// the page count (4096); an erase takes two values and never fails.
TEST(FlashSimMem, ProgramsFailAtAFixedRhythm) {
    C_FlashSim_Mem sim;
    sim.Init(nullptr, 0x100000, 0x10000, 256);
    // The page the failing programs aim at holds content of its own.
    CBuffer& target = sim.m_gcMem[4094 / 256][4094 % 256];
    std::memset(target.GetBuffer(), 0x5A, target.GetLogicalBufferSize());
    std::vector<int> failures;
    for (int k = 1; k <= 8200; ++k) {
        const int addr = (k % 4096) * 256;
        const CMyArray<unsigned char> before = ReadAll(sim, addr, 4);
        CMyArray<unsigned char> data = Fill(4, static_cast<unsigned char>(k));
        const int r = sim.WritePage_Data(addr, data);
        const int left = data.GetSize();
        if (r == 0) {
            failures.push_back(k);
            EXPECT_EQ(left, 0);  // the caller's array is emptied
            EXPECT_TRUE(ReadAll(sim, addr, 4) == before && before == Fill(4, 0x5A)) << "the target keeps its content";
        } else {
            EXPECT_EQ(left, 4);
        }
    }
    EXPECT_EQ(failures, (std::vector<int>{4094, 8190}));

    C_FlashSim_Mem erased;
    erased.Init(nullptr, 0x100000, 0x10000, 256);
    ASSERT_EQ(erased.Erase_Block(0, 0x10000), 1);
    int first = 0;
    for (int k = 1; k <= 4096 && first == 0; ++k) {
        CMyArray<unsigned char> data = Fill(1, 0);
        if (erased.WritePage_Data((k % 4096) * 256, data) == 0) first = k;
    }
    EXPECT_EQ(first, 4092);  // two programs earlier
}

TEST(FlashSimMem, ContractBreaksRaiseTheReport) {
    const int P = 256;
    const struct {
        const char* what;
        std::function<void(C_FlashSim_Mem&)> call;
    } cases[] = {
        {"erase one byte past a block boundary", [](C_FlashSim_Mem& s) { s.Erase_Block(4096 + 1, 4096); }},
        {"erase of a partial block", [](C_FlashSim_Mem& s) { s.Erase_Block(0, 100); }},
        {"page read crossing its page", [](C_FlashSim_Mem& s) {
             CMyArray<unsigned char> out;
             s.ReadPage_Data(P - 2, 3, out);
         }},
        {"page read at the size", [](C_FlashSim_Mem& s) {
             CMyArray<unsigned char> out;
             s.ReadPage_Data(16384, 1, out);
         }},
        {"page program at the size", [](C_FlashSim_Mem& s) {
             CMyArray<unsigned char> data = Fill(1, 0);
             s.WritePage_Data(16384, data);
         }},
        {"page program crossing its page", [](C_FlashSim_Mem& s) {
             CMyArray<unsigned char> data = Fill(3, 0);
             s.WritePage_Data(P - 2, data);
         }},
        {"Init with page 0", [](C_FlashSim_Mem& s) { s.Init(nullptr, 4096, 4096, 0); }},
        {"Init with a block below the page", [](C_FlashSim_Mem& s) { s.Init(nullptr, 4096, 128, 256); }},
        {"Init without a whole block", [](C_FlashSim_Mem& s) { s.Init(nullptr, 1000, 4096, 256); }},
    };
    for (const auto& c : cases) {
        C_FlashSim_Mem sim;
        sim.Init(nullptr, 16384, 4096, P);
        EXPECT_THROW(c.call(sim), CMy_Assert_Exception) << c.what;
        EXPECT_EQ(sim.m_cProp.nSize_Byte, 16384) << c.what << ": a refused Init changes nothing";
    }
    C_FlashSim_Mem sim;
    sim.Init(nullptr, 16384, 4096, P);
    CMyArray<unsigned char> out;
    EXPECT_EQ(sim.ReadPage_Data(P - 2, 2, out), 1);
    EXPECT_EQ(out.GetSize(), 2);
}

TEST(FlashSimMem, WholeChipSelfTestMeetsTheInjectedFault) {
    std::srand(7);
    CTestFlash flash(CTestFlash::NorGeometry(4096, 65536));
    EXPECT_NO_THROW(flash.HAL_Test());
    C_FlashSim_Mem sim;
    sim.Init(nullptr, 65536, 4096, 256);
    // 256 pages: the erase takes 3 and 4, program 252 takes 256 and fails.
    EXPECT_THROW(sim.HAL_Test(), CMy_Assert_Exception);
}

TEST(FlashSimMem, SaveWritesNothingWhileTheSwitchIsOff) {
    const std::string dir = TempFolder();
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(ZR_GetDebugSave(), 0);
    const std::string file = dir + "/sim.json";
    C_FlashSim_Mem with;
    with.Init(CMyStringW(file.c_str()), 8192, 4096, 256);
    with.Erase_Block(0, 4096);
    with.Save();
    C_FlashSim_Mem without;
    without.Init(nullptr, 8192, 4096, 256);
    without.Save();
    EXPECT_TRUE(std::filesystem::is_empty(dir));
    std::filesystem::remove_all(dir);
}

// The sample chip of the image test: 2 blocks, three bytes programmed.
static void SaveSample(C_FlashSim_Mem& sim, const WCHAR* file) {
    sim.Init(file, 2048, 1024, 256);
    sim.Erase_Block(0, 2048);
    CMyArray<unsigned char> data(3);
    data[0] = 0x12;
    data[1] = 0xAB;
    data[2] = 0x00;
    ASSERT_EQ(sim.Write_Data(256 + 7, data, nullptr), 1);
}

// Runs in a child of SaveWritesTheJsonImageWhileTheSwitchIsOn: the switch is
// process-wide.
TEST(FlashSimMemChild, SaveWithTheSwitchOn) {
    if (::getenv("ZR_TEST_FLASHSIM_CHILD") == nullptr) GTEST_SKIP() << "runs only as a child";
    ZR_SetDebugSave(1);
    C_FlashSim_Mem sim;
    SaveSample(sim, u"z:\\FTL.json");
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST(FlashSimMem, SaveWritesTheJsonImageWhileTheSwitchIsOn) {
    const std::string dir = TempFolder();
    ASSERT_FALSE(dir.empty());
    const pid_t child = zrtest::SpawnSelf("FlashSimMemChild.SaveWithTheSwitchOn",
                                          {"ZR_TEST_FLASHSIM_CHILD=1", "ZR_DRIVE_Z=" + dir});
    ASSERT_GT(child, 0);
    ASSERT_EQ(zrtest::WaitChild(child, 60000), 0);
    const std::string file = dir + "/FTL.json";
    std::ifstream in(file, std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(raw.size(), 2u);
    const std::string text = Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(raw.data() + 2),
                                                        (raw.size() - 2) / 2));
    size_t at = 0;
    for (const char* key : {"m_cProp.nWrite_Gran_Bit", "m_cProp.nProgramPage_Byte", "m_cProp.nEraseBlock_Byte",
                            "m_cProp.nSize_Byte", "m_gcMem"}) {
        const size_t found = text.find(std::string("\"") + key + "\"", at);
        ASSERT_NE(found, std::string::npos) << key << " in order in\n" << text;
        at = found;
    }
    EXPECT_NE(text.find("\n\t"), std::string::npos) << "tab indentation";
    EXPECT_NE(text.find("12AB00"), std::string::npos) << "the programmed bytes in upper-case hex";

    C_FlashSim_Mem expected;
    SaveSample(expected, nullptr);
    C_FlashSim_Mem back;
    CStructSerializeMethod_Json json;
    ASSERT_EQ(json.DeSerializeFromFile(back, CMyStringW(file.c_str())), 1);
    EXPECT_EQ(back.m_cProp.nWrite_Gran_Bit, 8);
    EXPECT_EQ(back.m_cProp.nProgramPage_Byte, 256);
    EXPECT_EQ(back.m_cProp.nEraseBlock_Byte, 1024);
    EXPECT_EQ(back.m_cProp.nSize_Byte, 2048);
    EXPECT_TRUE(back.m_gcMem == expected.m_gcMem);
    std::filesystem::remove_all(dir);
}
