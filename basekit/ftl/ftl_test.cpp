// Tests of the flash translation layer: layout, mount and repair, replace
// order, collection, refusals of damaged flash, logs and the self-test. The
// power-cut proof is in ftl_powercut_test.cpp.
#include "basekit/ftl/ftl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "basekit/ftl/flashsim_mem.h"
#include "basekit/ftl/ftl_testhelper.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "testsupport/flashsim/testflash.h"

using ftltest::Block;
using ftltest::Contents;
using EOp = CTestFlash::EOp;

namespace {

const CTestFlash::tGeometry kTiny = CTestFlash::FtlTestGeometry(5);  // page 32, E 1024, 5120 bytes

CMyArray<unsigned char> Bytes(std::initializer_list<int> values) {
    CMyArray<unsigned char> a;
    for (int v : values) a.Add(static_cast<unsigned char>(v));
    return a;
}

// A flash that fails the next erase or program on request, or the first
// program (address, length) that a predicate picks, over a test flash.
class CFailingFlash final : public C_Flash_Interface {
public:
    explicit CFailingFlash(CTestFlash& inner) : m_inner(inner) {}
    int Get_Block_Property(CMyArray<tHAL_Block_Property>& out) override { return m_inner.Get_Block_Property(out); }
    int Erase_Block(int nAddr, int nLen) override {
        if (m_nFailErases > 0) {
            --m_nFailErases;
            return 0;
        }
        return m_inner.Erase_Block(nAddr, nLen);
    }
    int Set_HAL_Flag(int f) override { return m_inner.Set_HAL_Flag(f); }
    int ReadPage_Data(int a, int n, CMyArray<unsigned char>& out) override { return m_inner.ReadPage_Data(a, n, out); }
    int WritePage_Data(int a, CMyArray<unsigned char>& data) override {
        if (m_nFailPrograms > 0) {
            --m_nFailPrograms;
            return 0;
        }
        if (m_fFailProgram && m_fFailProgram(a, data.GetSize())) {
            m_fFailProgram = nullptr;
            return 0;
        }
        return m_inner.WritePage_Data(a, data);
    }
    int m_nFailErases = 0;
    int m_nFailPrograms = 0;
    std::function<bool(int, int)> m_fFailProgram;

private:
    CTestFlash& m_inner;
};

// A temporary drive-Z folder for the log tests.
class DriveZ {
public:
    DriveZ() {
        m_dir = std::filesystem::temp_directory_path() / ("ftl_test_" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        ::setenv("ZR_DRIVE_Z", m_dir.c_str(), 1);
    }
    ~DriveZ() {
        ::unsetenv("ZR_DRIVE_Z");
        std::filesystem::remove_all(m_dir);
    }
    std::filesystem::path File(const char* name) const { return m_dir / name; }
    std::string Read(const char* name) const {
        std::ifstream in(File(name));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::filesystem::path m_dir;
};

// The erase blocks erased since the trace was cleared, in order.
std::vector<int> ErasedBlocks(const CTestFlash& flash) {
    std::vector<int> out;
    for (const auto& t : flash.Trace()) {
        if (t.eKind == CTestFlash::EOp::Erase) out.push_back(t.nAddr / flash.Geometry().nEraseBlock);
    }
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    std::string line;
    while (std::getline(s, line)) out.push_back(line);
    return out;
}

}  // namespace

// ---------------------------------------------------------------- layout

TEST(Ftl, GeometryOfTheTwoExamples) {
    const struct {
        CTestFlash::tGeometry g;
        int s, n, sb, ss, l, r, image, bn, countEx;
    } cases[] = {
        {CTestFlash::NorGeometry(65536, 16 << 20), 1024, 64, 3, 5, 2, 11, 712, 256, 16063},
        {kTiny, 128, 8, 3, 5, 1, 10, 89, 5, 26},
    };
    for (const auto& c : cases) {
        CTestFlash flash(c.g);
        C_FTL ftl;
        ASSERT_EQ(ftl.Init(&flash), 1) << c.g.strName;
        EXPECT_EQ(ftl.Get_Block_Size(), c.s);
        EXPECT_EQ(ftl.m_cHAL_Prop.nEraseBlock_Byte / ftl.m_nSectorByte, c.n);
        const C_FTL::tBlockStruct& blk = ftl.m_gcBlock[0];
        EXPECT_EQ(blk.gcState.GetSize(), c.sb);
        EXPECT_EQ(blk.gcSector[0].gcState.GetSize(), c.ss);
        EXPECT_EQ(blk.Get_LSA_Byte(), c.l);
        EXPECT_EQ(blk.gcSector[1].nMem_Pos - blk.gcSector[0].nMem_Pos, c.r);
        CMyArray<unsigned char> image;
        C_FTL::tBlockStruct copy = blk;
        copy.ToMem(image);
        EXPECT_EQ(image.GetSize(), c.image);
        EXPECT_EQ(ftl.m_gcBlock.GetSize(), c.bn);
        EXPECT_EQ(ftl.Get_Block_Count_Ex(), c.countEx);
    }
}

TEST(Ftl, BitScanAndCrcCheckValues) {
    const int table[][2] = {{0, -1}, {1, 0}, {1023, 9}, {1024, 10}, {0x7FFFFFFF, 30}};
    for (const auto& t : table) EXPECT_EQ(C_FTL::BSR(t[0]), t[1]) << t[0];
    EXPECT_THROW(C_FTL::BSR(-1), CMy_Assert_Exception);
    CCrc32_X86 crc;
    const unsigned char zeros[12] = {0}, ones[12] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(crc.UpdateCrc32Val(0, zeros, 12), 0x00000000u);
    EXPECT_EQ(crc.UpdateCrc32Val(0, ones, 12), 0x10D0B3EFu);
    EXPECT_EQ(crc.UpdateCrc32Val(0, "abc", 3), 0x562F9CCDu);
}

TEST(Ftl, StateValuesIncludingATornByte) {
    const struct {
        std::initializer_list<int> bytes;
        int state;
    } cases[] = {
        {{0xFF, 0xFF, 0xFF}, 0}, {{0x00, 0x00, 0xFF}, 2}, {{0x00, 0x00, 0x00}, 3},
        {{0x00, 0xFF, 0x00}, 1}, {{0x00, 0x7F, 0xFF}, 1},  // a program cut inside byte 1
        {{0x3C, 0xFF, 0xFF}, 0},
        {{0x00, 0x04, 0x00, 0x00, 0xFF}, 4},  // a flipped bit inside a completed run
        {{0x00, 0x00, 0x00, 0x08}, 3},        // a flipped last byte reads as a cut there
    };
    for (const auto& c : cases) EXPECT_EQ(C_FTL::Get_State(Bytes(c.bytes)), c.state);
}

TEST(Ftl, MountGoesOnOverATornStateByteAndTheNextRaiseCompletesIt) {
    CTestFlash flash(kTiny);
    ftltest::Mounted m(flash);
    ASSERT_EQ(m.ftl.Write_Block(4, Block(128, 0x44)), 1);
    const C_FTL::tSector_MapData e = *m.ftl.Find_Sector_Index(4);
    const int stateAddr = m.ftl.m_gcBlock[e.nBlock].nAddr + m.ftl.m_gcBlock[e.nBlock].gcSector[e.nSector].nMem_Pos;
    // A raise to 3 cut inside its third byte: 00 00 5A FF FF reads 2.
    std::vector<unsigned char> image = flash.Image();
    image[stateAddr + 2] = 0x5A;
    flash.SetImage(image);
    C_FTL again;
    ASSERT_EQ(again.Init(&flash), 1);
    CBuffer got;
    ASSERT_EQ(again.Read_Block(4, got), 1);
    EXPECT_TRUE(got == Block(128, 0x44));
    ASSERT_EQ(again.Write_Block(4, Block(128, 0x45)), 1);  // raises the old copy over the torn byte
    EXPECT_EQ(flash.Image()[stateAddr + 2], 0x00);
    C_FTL third;
    ASSERT_EQ(third.Init(&flash), 1);
    ASSERT_EQ(third.Read_Block(4, got), 1);
    EXPECT_TRUE(got == Block(128, 0x45));
}

TEST(Ftl, StateWritesRaiseOnlyAndProgramOnlyTheChange) {
    CTestFlash flash(kTiny);
    ftltest::Mounted m(flash);
    C_FTL& ftl = m.ftl;
    flash.ClearTrace();
    EXPECT_EQ(ftl.Write_Block_State(2, 0), 1);  // the current state: an empty write
    EXPECT_TRUE(flash.Trace().empty());
    EXPECT_EQ(ftl.Write_Block_State(2, 2), 1);
    ASSERT_EQ(flash.Trace().size(), 1u);
    EXPECT_EQ(flash.Trace()[0], (CTestFlash::tTrace{EOp::Program, 2 * 1024 + 16, 2}));
    EXPECT_THROW(ftl.Write_Block_State(2, 1), CMy_Assert_Exception);
    flash.ClearTrace();
    EXPECT_EQ(ftl.Write_Sector_State(2, 3, 0), 1);  // the current state: no flash access
    EXPECT_TRUE(flash.Trace().empty());
    EXPECT_EQ(ftl.Write_Sector_State(2, 3, 4), 1);
    EXPECT_EQ(flash.Trace()[0], (CTestFlash::tTrace{EOp::Program, 2 * 1024 + 19 + 3 * 10, 4}));
    EXPECT_THROW(ftl.Write_Sector_State(2, 3, 3), CMy_Assert_Exception);
    EXPECT_THROW(ftl.Write_Sector_State(2, 3, 6), CMy_Assert_Exception);
    EXPECT_THROW(ftl.Write_Sector_State(5, 0, 1), CMy_Assert_Exception);
}

TEST(Ftl, LogicalIndexMustFitItsBytes) {
    CTestFlash flash(kTiny);  // L = 1
    ftltest::Mounted m(flash);
    C_FTL::tSectorStruct src;
    src.nLSA_Idx = 256;
    src.nSum = 0x12345678;
    EXPECT_THROW(m.ftl.Write_Sector_Addr_Sum(0, 0, src), CMy_Assert_Exception);
    src.nLSA_Idx = 255;
    ASSERT_EQ(m.ftl.Write_Sector_Addr_Sum(0, 1, src), 1);
    EXPECT_EQ(flash.Image()[19 + 10 + 5], 0xFF);
    C_FTL again;
    ASSERT_EQ(again.Init(&flash), 1);
    EXPECT_EQ(again.m_gcBlock[0].gcSector[1].nLSA_Idx, 255);
    EXPECT_EQ(again.m_gcBlock[0].gcSector[1].nSum, 0x12345678u);
}

TEST(Ftl, FailedEraseCountsAndClearsReadyAndTheMountReturnsZero) {
    CTestFlash chip(kTiny);
    CFailingFlash flash(chip);
    C_FTL ftl;
    flash.m_nFailErases = 1;
    EXPECT_EQ(ftl.Init(&flash), 0);  // the format of block 0 does not erase
    EXPECT_EQ(ftl.m_bReady, 0);
    EXPECT_FLOAT_EQ(ftl.m_gcBlock[0].fEraseTime, 1.0f);
    ASSERT_EQ(ftl.ReInit(), 1);  // the caller mounts again
    EXPECT_EQ(ftl.m_bReady, 1);
    flash.m_nFailPrograms = 1;
    EXPECT_EQ(ftl.Write_Block(0, Block(128, 1)), 0);
    EXPECT_EQ(ftl.m_bReady, 0);
    CBuffer got;
    EXPECT_THROW(ftl.Read_Block(0, got), CMy_Assert_Exception);
    ASSERT_EQ(ftl.ReInit(), 1);
    ASSERT_EQ(ftl.Read_Block(0, got), 1);
    EXPECT_EQ(got.GetLogicalBufferSize(), 0);
}

TEST(Ftl, AFlashFailureInsideAWriteFailsItAndTheNextMountKeepsEveryAcknowledgedWrite) {
    // Six blocks rewritten in turn until one write meets the failure. That
    // write returns 0, the layer refuses further use until it is mounted
    // again, and the mount gives every other block its last acknowledged
    // content (the failed one its old or its new content). kTiny: erase
    // blocks of 1024 bytes, the header in the first 128; the block state at
    // offsets 16 .. 18, records of 10 bytes from offset 19 (state 5 bytes).
    const auto retireByte = [](int off) { return off >= 19 && off < 89 && (off - 19) % 10 == 3; };
    const struct {
        const char* what;
        std::function<bool(int, int)> program;  // the program that fails, else an erase fails
        int bad;                                // records in state 5 after the mount
        bool batch = false;                     // pairs of blocks in one batch
    } cases[] = {
        {"the data of a replace", [](int a, int) { return a % 1024 >= 128; }, 1},
        {"the retire of the old copy", [=](int a, int) { return retireByte(a % 1024); }, 0},
        {"the reclaim mark of a collection", [](int a, int) { return a % 1024 == 18; }, 0},
        {"an erase in a collection", nullptr, 0},
        {"the data of a batch", [](int a, int) { return a % 1024 >= 128; }, 1, true},
    };
    for (const auto& c : cases) {
        CTestFlash chip(kTiny);
        CFailingFlash flash(chip);
        C_FTL ftl;
        ASSERT_EQ(ftl.Init(&flash), 1) << c.what;
        if (c.program) flash.m_fFailProgram = c.program;
        else flash.m_nFailErases = 1;
        std::vector<CBuffer> want(6);
        int failed = -1, failed2 = -1;
        for (int w = 0; w < 300 && failed < 0; ++w) {
            const CBuffer b = Block(128, static_cast<unsigned char>(w));
            if (c.batch) {
                const int i = 2 * (w % 3);
                CMyArray<int> idx;
                idx.Add(i);
                idx.Add(i + 1);
                CMyArray<CBuffer> bufs;
                bufs.Add(b);
                bufs.Add(Block(128, static_cast<unsigned char>(~w)));
                if (ftl.Write_MultiBlock(idx, bufs) == 1) {
                    want[i] = bufs[0];
                    want[i + 1] = bufs[1];
                } else {
                    failed = i;
                    failed2 = i + 1;
                }
            } else if (ftl.Write_Block(w % 6, b) == 1) {
                want[w % 6] = b;
            } else {
                failed = w % 6;
            }
        }
        ASSERT_GE(failed, 0) << c.what;
        EXPECT_FALSE(flash.m_fFailProgram) << c.what;
        EXPECT_EQ(flash.m_nFailErases, 0) << c.what;
        EXPECT_EQ(ftl.m_bReady, 0) << c.what;
        CBuffer got;
        EXPECT_THROW(ftl.Read_Block(0, got), CMy_Assert_Exception) << c.what;
        ASSERT_EQ(ftl.ReInit(), 1) << c.what;
        for (int i = 0; i < 6; ++i) {
            ASSERT_EQ(ftl.Read_Block(i, got), 1) << c.what << i;
            if (i != failed && i != failed2) EXPECT_TRUE(got == want[i]) << c.what << i;
        }
        int bad = 0;
        for (int b = 0; b < ftl.m_gcBlock.GetSize(); ++b) {
            for (int j = 0; j < ftl.m_gcBlock[b].gcSector.GetSize(); ++j)
                bad += C_FTL::Get_State(ftl.m_gcBlock[b].gcSector[j].gcState) == 5 ? 1 : 0;
        }
        EXPECT_EQ(bad, c.bad) << c.what;
    }
}

// ---------------------------------------------------------------- mount

TEST(Ftl, MountOfABlankFlashFormatsEveryBlockOnce) {
    CTestFlash flash(kTiny);
    ftltest::Mounted m(flash);
    EXPECT_EQ(m.ftl.m_nSectorByte, 128);  // images of 329 (S 32) and 169 (S 64) bytes do not fit
    EXPECT_EQ(flash.TotalErases(), 5u);
    EXPECT_EQ(m.ftl.m_gcMap.GetSize(), 0);
    // Only the 16 header bytes of each block are programmed: the block state
    // and the sector records of a new header are erased bytes already.
    EXPECT_GT(flash.TotalProgrammedBytes(), 5u * 12);
    EXPECT_LE(flash.TotalProgrammedBytes(), 5u * 16);
    for (int b = 0; b < 5; ++b) {
        const unsigned char* h = flash.Image().data() + b * 1024;
        float erase;
        std::memcpy(&erase, h + 8, 4);
        EXPECT_EQ(erase, 0.0f);
        EXPECT_EQ(h[88], 0xFF);  // the image ends at byte 89
        EXPECT_EQ(h[0], 8);
        EXPECT_EQ(h[1], 7);
        EXPECT_EQ(h[2], 10);
        EXPECT_EQ(h[3], 12);
        for (int i = 4; i < 8; ++i) EXPECT_EQ(h[i], 0);
        EXPECT_EQ(m.ftl.m_gcBlock[b].fEraseTime, 0.0f);
    }
    // Give one header a count of its own: a second mount erases nothing and loads it.
    C_FTL::tBlockStruct blk = m.ftl.m_gcBlock[3];
    CMyArray<unsigned char> image;
    blk.fEraseTime = 7.0f;
    ASSERT_EQ(m.ftl.Init_BlockStruct(blk, 128, 5120), 1);  // new CRC
    blk.ToMem(image);
    std::vector<unsigned char> all = flash.Image();
    std::memcpy(all.data() + 3 * 1024, image.GetData(), image.GetSize());
    flash.SetImage(all);
    C_FTL again;
    ASSERT_EQ(again.Init(&flash), 1);
    EXPECT_EQ(flash.TotalErases(), 5u);
    EXPECT_EQ(again.m_gcBlock[3].fEraseTime, 7.0f);
}

TEST(Ftl, MountPreconditions) {
    C_FTL never;
    EXPECT_THROW(never.ReInit(), CMy_Assert_Exception);
    EXPECT_THROW(never.Init(nullptr), CMy_Assert_Exception);
    CTestFlash tiny(CTestFlash::tGeometry{"too small", 32, 32, 320});  // no S leaves two sectors
    C_FTL ftl;
    EXPECT_THROW(ftl.Init(&tiny), CMy_Assert_Exception);
}

TEST(Ftl, RepairOfCraftedFlashes) {
    // Index 7 in state 2 (block 1, record 0) and in state 3 (block 0, record 2).
    // The pair an interrupted replacement leaves needs no data read.
    {
        CTestFlash flash(kTiny);
        ftltest::Crafter c(flash);
        c.Record(1, 0, 2, 7, Block(128, 0x77));
        c.Record(0, 2, 3, 7, Block(128, 0x66));
        C_FTL ftl;
        flash.ClearTrace();
        ASSERT_EQ(ftl.Init(&flash), 1);
        for (const auto& t : flash.Trace()) EXPECT_LT(t.nAddr % 1024, 128);
        EXPECT_EQ(C_FTL::Get_State(ftl.m_gcBlock[0].gcSector[2].gcState), 4);
        EXPECT_EQ(flash.Image()[0 * 1024 + 19 + 2 * 10 + 3], 0x00);  // state 4 on flash
        ASSERT_EQ(ftl.m_gcMap.GetSize(), 1);
        EXPECT_EQ(ftl.m_gcMap[0].nBlock, 1);
        CBuffer got;
        ASSERT_EQ(ftl.Read_Block(7, got), 1);
        EXPECT_TRUE(got == Block(128, 0x77));
    }
    // Only a state-3 copy: it stays mapped.
    {
        CTestFlash flash(kTiny);
        ftltest::Crafter c(flash);
        c.Record(2, 4, 3, 7, Block(128, 0x66));
        C_FTL ftl;
        ASSERT_EQ(ftl.Init(&flash), 1);
        CBuffer got;
        ASSERT_EQ(ftl.Read_Block(7, got), 1);
        EXPECT_TRUE(got == Block(128, 0x66));
        // Its replacement raises it to 4 only: the state it holds already
        // costs no program (not even one of no bytes).
        flash.ClearTrace();
        ASSERT_EQ(ftl.Write_Block(7, Block(128, 0x67)), 1);
        for (const auto& t : flash.Trace()) EXPECT_GT(t.nLen, 0);
        EXPECT_EQ(C_FTL::Get_State(ftl.m_gcBlock[2].gcSector[4].gcState), 4);
    }
    // Index 7 in states 2 and 3, and index 6 with a flipped index bit that
    // names 7 as well: the data names 6, and the pair of 7 resolves as above.
    {
        CTestFlash flash(kTiny);
        ftltest::Crafter c(flash);
        c.Record(1, 0, 2, 7, Block(128, 0x77));
        c.Record(0, 2, 3, 7, Block(128, 0x66));
        c.Record(2, 1, 2, 6, Block(128, 0x55));
        flash.FlipBit(2 * 1024 + 19 + 1 * 10 + 5, 0);  // 6 ^ 1 = 7
        C_FTL ftl;
        ASSERT_EQ(ftl.Init(&flash), 1);
        EXPECT_EQ(ftl.m_gcDamage.GetSize(), 1);
        CBuffer got;
        ASSERT_EQ(ftl.Read_Block(6, got), 1);
        EXPECT_TRUE(got == Block(128, 0x55));
        ASSERT_EQ(ftl.Read_Block(7, got), 1);
        EXPECT_TRUE(got == Block(128, 0x77));
        EXPECT_EQ(C_FTL::Get_State(ftl.m_gcBlock[0].gcSector[2].gcState), 4);
    }
    // Index and data that agree under no index of the device: the sector is
    // retired on flash (a collection would otherwise stop at it for good),
    // and the mount goes on. Data whose checksum names an index beyond the
    // device (one index bit away from the stored one) fits no index either.
    for (const bool beyond : {false, true}) {
        CTestFlash flash(kTiny);
        ftltest::Crafter c(flash);
        c.Record(1, 0, 2, 7, Block(128, 0x77));
        c.Record(2, 0, 2, beyond ? 26 : 200, Block(128, 0x66));
        if (beyond) {
            flash.FlipBit(2 * 1024 + 19 + 5, 0);  // stored 27; the data fits 26
        } else {
            flash.FlipBit(2 * 1024 + 128 + 3, 1);  // two flipped data bits
            flash.FlipBit(2 * 1024 + 128 + 60, 5);
        }
        C_FTL ftl;
        ASSERT_EQ(ftl.Init(&flash), 1);
        EXPECT_EQ(ftl.m_gcDamage.GetSize(), 1);
        EXPECT_EQ(C_FTL::Get_State(ftl.m_gcBlock[2].gcSector[0].gcState), 4);
        EXPECT_EQ(flash.Image()[2 * 1024 + 19 + 3], 0x00);  // state 4 on flash
        ASSERT_EQ(ftl.m_gcMap.GetSize(), 1);
        EXPECT_EQ(ftl.m_gcMap[0].nLSA_Idx, 7);
    }
    // A rebuild without repair (after the layer's own writes) meets a copy
    // in state 3 beside its committed replacement: an assertion report, and
    // nothing is written.
    {
        CTestFlash flash(kTiny);
        ftltest::Crafter c(flash);
        c.Record(1, 0, 2, 7, Block(128, 0x77));
        c.Record(0, 2, 2, 8, Block(128, 0x66));
        C_FTL ftl;
        ASSERT_EQ(ftl.Init(&flash), 1);
        C_FTL::tSectorStruct& rec = ftl.m_gcBlock[0].gcSector[2];
        rec.gcState[2] = 0x00;  // state 3
        rec.nLSA_Idx = 7;
        const uint64_t programs = flash.TotalPrograms();
        EXPECT_THROW(ftl.Refresh_FTL_Map(0), CMy_Assert_Exception);
        EXPECT_EQ(flash.TotalPrograms(), programs);
        EXPECT_EQ(C_FTL::Get_State(rec.gcState), 3);
    }
    // Refusals: Init returns 0 and the flash is left as it was.
    const struct {
        const char* what;
        int block2, record2, state2, index2;
    } refused[] = {
        {"two copies in state 2", 0, 2, 2, 7},
        {"two copies in state 3", 0, 2, 3, 7},
        {"an index beyond the device", 0, 2, 2, 200},
        {"the first index beyond the device", 0, 2, 2, 26},
    };
    for (const auto& r : refused) {
        CTestFlash flash(kTiny);
        ftltest::Crafter c(flash);
        c.Record(1, 0, r.index2 == 7 && r.state2 == 3 ? 3 : 2, 7, Block(128, 0x77));
        c.Record(r.block2, r.record2, r.state2, r.index2, Block(128, 0x66));
        const std::vector<unsigned char> before = flash.Image();
        const uint64_t programs = flash.TotalPrograms();
        C_FTL ftl;
        EXPECT_EQ(ftl.Init(&flash), 0) << r.what;
        EXPECT_EQ(ftl.m_bReady, 0);
        EXPECT_EQ(flash.TotalPrograms(), programs) << r.what;
        EXPECT_TRUE(flash.Image() == before) << r.what;
    }
}

TEST(Ftl, ForeignLayoutIsRefusedBeforeAnyFormat) {
    const struct {
        const char* what;
        int offset, value;
    } cases[] = {
        {"another sector size", 1, 6},
        {"another erase-block size", 2, 11},
        {"another index width", 3, 20},
        {"all sixteen header bytes 0x00", -1, 0},
    };
    for (const auto& c : cases) {
        CTestFlash flash(kTiny);  // blocks 1 .. 4 stay blank: a mount would format them
        std::vector<unsigned char> image = flash.Image();
        unsigned char head[16] = {8, 7, 10, 12, 0, 0, 0, 0, 0, 0, 0, 0};
        if (c.offset >= 0) {
            head[c.offset] = static_cast<unsigned char>(c.value);
        } else {
            std::memset(head, 0, 16);
        }
        const uint32_t crc = CCrc32_X86().UpdateCrc32Val(0, head, 12);
        std::memcpy(head + 12, &crc, 4);
        std::memcpy(image.data(), head, 16);
        flash.SetImage(image);
        C_FTL ftl;
        EXPECT_EQ(ftl.Init(&flash), 0) << c.what;
        EXPECT_EQ(flash.TotalErases(), 0u) << c.what;
        EXPECT_EQ(flash.TotalPrograms(), 0u) << c.what;
        EXPECT_TRUE(flash.Image() == image) << c.what;
    }
    // One flipped bit away from another layout's header: the mended header
    // is not ours, so the block counts as damaged and is formatted; the
    // other layout's shape never reaches the records.
    for (const auto& c : cases) {
        if (c.offset < 0) continue;
        CTestFlash flash(kTiny);
        std::vector<unsigned char> image = flash.Image();
        unsigned char head[16] = {8, 7, 10, 12, 0, 0, 0, 0, 0, 0, 0, 0};
        head[c.offset] = static_cast<unsigned char>(c.value);
        const uint32_t crc = CCrc32_X86().UpdateCrc32Val(0, head, 12);
        std::memcpy(head + 12, &crc, 4);
        head[13] ^= 0x10;
        std::memcpy(image.data(), head, 16);
        flash.SetImage(image);
        C_FTL ftl;
        ASSERT_EQ(ftl.Init(&flash), 1) << c.what;
        EXPECT_EQ(flash.EraseCount(0), 1) << c.what;
        EXPECT_EQ(flash.Image()[1], 7) << c.what;
        EXPECT_EQ(ftl.m_gcDamage.GetSize(), 0) << c.what;
    }
}

TEST(Ftl, AHeaderThatNeverReadsBackIsFormattedThreeTimesThenRefused) {
    // A bit stuck at 1 in block 2's granularity byte: every header written
    // there fails its check. The mount formats it three times and refuses;
    // blocks 3 and 4 are never reached.
    CTestFlash flash(kTiny);
    flash.SetStuckBit(2 * 1024, 0);
    C_FTL ftl;
    EXPECT_EQ(ftl.Init(&flash), 0);
    EXPECT_EQ(ftl.m_bReady, 0);
    const int want[5] = {1, 1, 3, 0, 0};
    for (int b = 0; b < 5; ++b) EXPECT_EQ(flash.EraseCount(b), want[b]) << b;
}

// ---------------------------------------------------------------- replace

TEST(Ftl, ReplaceProgramsInTheCrashSafeOrder) {
    CTestFlash flash(kTiny);
    ftltest::Mounted m(flash);
    C_FTL& ftl = m.ftl;
    ASSERT_EQ(ftl.Write_Block(3, Block(128, 1)), 1);  // block 0, record 0
    flash.ClearTrace();
    ASSERT_EQ(ftl.Write_Block(3, Block(128, 2)), 1);  // to record 1, old record 0
    const std::vector<CTestFlash::tTrace> want = {
        {EOp::Program, 29, 1},        // new record 1: state 1 (the block is open already: no block program)
        {EOp::Program, 256, 32},      // data, four pages
        {EOp::Program, 288, 32},
        {EOp::Program, 320, 32},
        {EOp::Program, 352, 32},
        {EOp::Program, 21, 1},        // old record 0: state 3
        {EOp::Program, 34, 5},        // new: logical index and checksum
        {EOp::Program, 30, 1},        // new: state 2
        {EOp::Program, 22, 1},        // old: state 4
    };
    std::vector<CTestFlash::tTrace> got;
    for (const auto& t : flash.Trace()) {
        if (t.eKind != EOp::Read) got.push_back(t);
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(C_FTL::Get_State(ftl.m_gcBlock[0].gcSector[0].gcState), 4);
    EXPECT_EQ(C_FTL::Get_State(ftl.m_gcBlock[0].gcSector[1].gcState), 2);
}

TEST(Ftl, BatchCommitsInThreePhases) {
    CTestFlash flash(kTiny);
    ftltest::Mounted m(flash);
    C_FTL& ftl = m.ftl;
    CMyArray<int> idx;
    CMyArray<CBuffer> bufs;
    for (int i = 0; i < 3; ++i) {
        idx.Add(i);
        bufs.Add(Block(128, static_cast<unsigned char>(i + 1)));
    }
    ASSERT_EQ(ftl.Write_MultiBlock(idx, bufs), 1);  // records 0, 1, 2
    for (int i = 0; i < 3; ++i) bufs[i] = Block(128, static_cast<unsigned char>(i + 11));
    std::vector<std::pair<int, int>> states;  // (record, state) of every state program, in order
    flash.SetHook([&](const CTestFlash::tOp& op, CTestFlash&) {
        if (op.eKind != EOp::Program || op.nAddr >= 128) return;
        const int rel = op.nAddr - 19;
        const int rec = rel / 10, off = rel % 10;
        if (rel >= 0 && off < 5) states.emplace_back(rec, off + op.nLen);
    });
    ASSERT_EQ(ftl.Write_MultiBlock(idx, bufs), 1);  // new records 3, 4, 5
    flash.SetHook(nullptr);
    const std::vector<std::pair<int, int>> expected = {
        {3, 1}, {0, 3}, {4, 1}, {1, 3}, {5, 1}, {2, 3},  // phase 1
        {3, 2}, {4, 2}, {5, 2},                          // phase 2
        {0, 4}, {1, 4}, {2, 4},                          // phase 3
    };
    EXPECT_EQ(states, expected);
    EXPECT_EQ(Contents(ftl, 3), (std::vector<CBuffer>{bufs[0], bufs[1], bufs[2]}));
}

TEST(Ftl, ClearsEmptyBatchesAndIndexBounds) {
    CTestFlash flash(kTiny);
    ftltest::Mounted m(flash);
    C_FTL& ftl = m.ftl;
    CBuffer got = Block(128, 0xAB);        // what the caller's buffer held does not survive the read
    ASSERT_EQ(ftl.Read_Block(5, got), 1);  // never written
    EXPECT_EQ(got.GetLogicalBufferSize(), 0);
    flash.ClearTrace();
    ASSERT_EQ(ftl.Write_Block(5, CBuffer()), 1);  // a clear of an unmapped block writes nothing
    for (const auto& t : flash.Trace()) EXPECT_NE(t.eKind, EOp::Program);
    ASSERT_EQ(ftl.Write_Block(5, Block(128, 9)), 1);
    flash.ClearTrace();
    ASSERT_EQ(ftl.Write_Block(5, CBuffer()), 1);  // a clear of a mapped block: one state program
    ASSERT_EQ(flash.Trace().size(), 1u);
    EXPECT_EQ(flash.Trace()[0].eKind, EOp::Program);
    got = Block(128, 9);
    ASSERT_EQ(ftl.Read_Block(5, got), 1);
    EXPECT_EQ(got.GetLogicalBufferSize(), 0);
    EXPECT_EQ(ftl.Write_MultiBlock(CMyArray<int>(), CMyArray<CBuffer>()), 1);  // an empty batch
    // The same content twice: the old copy ends at 4, the new at 2.
    ASSERT_EQ(ftl.Write_Block(6, Block(128, 3)), 1);
    const C_FTL::tSector_MapData first = *ftl.Find_Sector_Index(6);
    ASSERT_EQ(ftl.Write_Block(6, Block(128, 3)), 1);
    const C_FTL::tSector_MapData second = *ftl.Find_Sector_Index(6);
    EXPECT_NE(first.nAddr, second.nAddr);
    EXPECT_EQ(C_FTL::Get_State(ftl.m_gcBlock[first.nBlock].gcSector[first.nSector].gcState), 4);
    EXPECT_EQ(C_FTL::Get_State(ftl.m_gcBlock[second.nBlock].gcSector[second.nSector].gcState), 2);
    // A batch naming one block twice writes nothing.
    CMyArray<int> twice;
    twice.Add(1);
    twice.Add(1);
    CMyArray<CBuffer> bufs;
    bufs.Add(Block(128, 1));
    bufs.Add(Block(128, 2));
    const uint64_t programs = flash.TotalPrograms();
    EXPECT_THROW(ftl.Write_MultiBlock(twice, bufs), CMy_Assert_Exception);
    EXPECT_EQ(flash.TotalPrograms(), programs);
    EXPECT_NO_THROW(ftl.Find_Sector_Index(ftl.Get_Block_Count_Ex() - 1));
    EXPECT_THROW(ftl.Find_Sector_Index(ftl.Get_Block_Count_Ex()), CMy_Assert_Exception);
    EXPECT_THROW(ftl.Find_Sector_Index(-1), CMy_Assert_Exception);
    EXPECT_THROW(ftl.Write_Block(1, Block(127, 1)), CMy_Assert_Exception);
}

// ---------------------------------------------------------------- collection

TEST(Ftl, CollectionCases) {
    // 5 blocks of D = 7 records; 35 sectors.
    {  // enough empty sectors: counting only
        CTestFlash flash(kTiny);
        ftltest::Mounted m(flash);
        flash.ClearTrace();
        EXPECT_EQ(m.ftl.Garbage_Collect(1), 1);
        for (const auto& t : flash.Trace()) EXPECT_EQ(t.eKind, EOp::Read);
    }
    // Equal dead counts: the higher index first; all-dead victims are erased
    // without a move. Dead is every state but free, valid and a mapped old
    // copy: invalid, allocated (a write cut before its commit) and bad.
    for (const int dead : {4, 1, 5}) {
        CTestFlash flash(kTiny);
        ftltest::Crafter c(flash);
        for (int b = 0; b < 5; ++b) {
            for (int j = 0; j < 7; ++j) c.State(b, j, b == 1 || b == 3 ? dead : 0);
            if (b == 1 || b == 3) c.BlockState(b, 2);
        }
        C_FTL ftl;
        ASSERT_EQ(ftl.Init(&flash), 1);
        const float before = ftl.m_gcBlock[3].fEraseTime;
        flash.ClearTrace();
        ASSERT_EQ(ftl.Garbage_Collect(21), 1) << dead;  // 21 empty; more than 21 + 7 takes two blocks
        for (const auto& t : flash.Trace()) {
            if (t.eKind == EOp::Program) {
                EXPECT_LT(t.nAddr % 1024, 128);  // no data sector moved
            }
        }
        EXPECT_EQ(ErasedBlocks(flash), (std::vector<int>{3, 1})) << dead;
        EXPECT_EQ(ftl.m_gcBlock[3].nEraseCount, 1);
        EXPECT_EQ(ftl.m_gcBlock[3].fEraseTime, before + 1.0f);
    }
    {  // a mount counts afresh: the same layer mounted on a full image collects before its first write
        CTestFlash roomy(kTiny), full(kTiny);
        {
            ftltest::Crafter c(full);
            for (int b = 0; b < 5; ++b) {
                for (int j = 0; j < 7; ++j) c.State(b, j, 4);
                c.BlockState(b, 2);
            }
            c.Record(2, 0, 2, 3, Block(128, 0x33));
        }
        C_FTL ftl;
        ASSERT_EQ(ftl.Init(&roomy), 1);
        ASSERT_EQ(ftl.Write_Block(1, Block(128, 1)), 1);  // the free count is known: 34
        ASSERT_EQ(ftl.Init(&full), 1);
        ASSERT_EQ(ftl.Write_Block(1, Block(128, 2)), 1);
        const std::vector<CBuffer> want = {CBuffer(), Block(128, 2), CBuffer(), Block(128, 0x33)};
        EXPECT_EQ(Contents(ftl, 4), want);
    }
    {  // a batch of only clears (need 0) still collects until more than D are empty
        CTestFlash flash(kTiny);
        ftltest::Crafter c(flash);
        for (int b = 0; b < 4; ++b) {
            for (int j = 0; j < 7; ++j) c.State(b, j, 4);
            c.BlockState(b, 2);
        }
        C_FTL ftl;
        ASSERT_EQ(ftl.Init(&flash), 1);
        flash.ClearTrace();
        CMyArray<int> idx;
        idx.Add(9);
        CMyArray<CBuffer> bufs;
        bufs.Add(CBuffer());
        ASSERT_EQ(ftl.Write_MultiBlock(idx, bufs), 1);  // 7 empty: one block is collected
        EXPECT_EQ(ErasedBlocks(flash), (std::vector<int>{3}));
    }
    {  // a block left in reclaim state goes first; its live and still-mapped state-3 sectors move
        CTestFlash flash(kTiny);
        ftltest::Crafter c(flash);
        c.Record(0, 0, 2, 1, Block(128, 0x11));
        c.Record(0, 1, 3, 2, Block(128, 0x22));  // state 3, only copy: live
        c.Record(0, 2, 3, 3, Block(128, 0x33));  // state 3 superseded by (2, 0): dead after the repair
        c.Record(2, 0, 2, 3, Block(128, 0x34));
        for (int j = 3; j < 7; ++j) c.State(0, j, 4);
        c.BlockState(0, 3);
        for (int j = 1; j < 7; ++j) c.State(4, j, 4);  // block 4 has more dead sectors than 0 has
        c.Record(4, 0, 2, 4, Block(128, 0x44));
        c.BlockState(4, 2);
        C_FTL ftl;
        ASSERT_EQ(ftl.Init(&flash), 1);
        flash.ClearTrace();
        ASSERT_EQ(ftl.Garbage_Collect(20), 1);
        const std::vector<int> erased = ErasedBlocks(flash);
        ASSERT_GE(erased.size(), 1u);
        EXPECT_EQ(erased[0], 0);
        const std::vector<CBuffer> want = {CBuffer(), Block(128, 0x11), Block(128, 0x22), Block(128, 0x34),
                                           Block(128, 0x44)};
        EXPECT_EQ(Contents(ftl, 5), want);
        C_FTL again;
        ASSERT_EQ(again.Init(&flash), 1);
        EXPECT_EQ(Contents(again, 5), want);
    }
}

TEST(Ftl, AFullDeviceRefusesTheWriteAndKeepsEverything) {
    CTestFlash flash(kTiny);
    ftltest::Mounted m(flash);
    C_FTL& ftl = m.ftl;
    // 35 sectors; all 26 blocks live leave 9 empty. A batch replacing two
    // live blocks needs more than 2 + 7 empty and no sector is dead yet.
    for (int i = 0; i < 26; ++i) ASSERT_EQ(ftl.Write_Block(i, Block(128, static_cast<unsigned char>(i))), 1);
    const std::vector<CBuffer> before = Contents(ftl, 26);
    const std::vector<unsigned char> image = flash.Image();
    CMyArray<int> idx;
    idx.Add(3);
    idx.Add(4);
    CMyArray<CBuffer> bufs;
    bufs.Add(Block(128, 0xE3));
    bufs.Add(Block(128, 0xE4));
    EXPECT_EQ(ftl.Write_MultiBlock(idx, bufs), 0);
    EXPECT_EQ(ftl.m_bReady, 1);
    EXPECT_TRUE(flash.Image() == image);
    EXPECT_EQ(Contents(ftl, 26), before);
    ASSERT_EQ(ftl.Write_Block(0, CBuffer()), 1);  // a clear makes room
    EXPECT_EQ(ftl.Write_MultiBlock(idx, bufs), 1);
    C_FTL again;
    ASSERT_EQ(again.Init(&flash), 1);
    std::vector<CBuffer> want = before;
    want[0] = CBuffer();
    want[3] = bufs[0];
    want[4] = bufs[1];
    EXPECT_EQ(Contents(again, 26), want);
}

// ---------------------------------------------------------------- bit errors

TEST(Ftl, OneFlippedBitInASectorIsMendedTwoFailOnlyThatBlock) {
    CTestFlash flash(kTiny);
    ftltest::Mounted m(flash);
    C_FTL& ftl = m.ftl;
    for (int i = 0; i < 6; ++i) ASSERT_EQ(ftl.Write_Block(i, Block(128, static_cast<unsigned char>(0x30 + i))), 1);
    // One flip in the data of block 2 and one in the stored checksum of
    // block 3: both read back whole.
    const C_FTL::tSector_MapData e2 = *ftl.Find_Sector_Index(2);
    const C_FTL::tSector_MapData e3 = *ftl.Find_Sector_Index(3);
    const C_FTL::tBlockStruct& b3 = ftl.m_gcBlock[e3.nBlock];
    const int sum3 = b3.nAddr + b3.gcSector[e3.nSector].nMem_Pos + 5 + 1;  // state 5 bytes, index 1 byte
    flash.FlipBit(e2.nAddr + 17, 3);
    flash.FlipBit(sum3 + 2, 6);
    C_FTL again;
    ASSERT_EQ(again.Init(&flash), 1);
    CBuffer got;
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(again.Read_Block(i, got), 1) << i;
        EXPECT_TRUE(got == Block(128, static_cast<unsigned char>(0x30 + i))) << i;
    }
    EXPECT_EQ(again.m_nMendedReads.load(), 2);
    // A second flip in the same sector is beyond mending: that block fails
    // its read, the buffer is left alone and the layer goes on.
    flash.FlipBit(e2.nAddr + 90, 0);
    got = Block(128, 0xAB);
    EXPECT_EQ(again.Read_Block(2, got), 0);
    EXPECT_TRUE(got == Block(128, 0xAB));
    EXPECT_EQ(again.m_bReady, 1);
    ASSERT_EQ(again.Read_Block(4, got), 1);
    EXPECT_TRUE(got == Block(128, 0x34));
    ASSERT_EQ(again.Write_Block(2, Block(128, 0x52)), 1);  // a rewrite heals the block
    ASSERT_EQ(again.Read_Block(2, got), 1);
    EXPECT_TRUE(got == Block(128, 0x52));
}

TEST(Ftl, ACollectionStopsAtALiveSectorThatFailsItsCheck) {
    CTestFlash flash(kTiny);
    {
        ftltest::Crafter c(flash);
        c.Record(0, 0, 2, 6, Block(128, 0x66));  // the only live sector of a block left in reclaim
        c.Record(1, 0, 2, 7, Block(128, 0x77));
        c.BlockState(0, 3);
    }
    flash.FlipBit(128 + 5, 1);  // two flips: beyond mending
    flash.FlipBit(128 + 70, 4);
    C_FTL ftl;
    ASSERT_EQ(ftl.Init(&flash), 1);
    const uint64_t erases = flash.TotalErases();
    EXPECT_EQ(ftl.Garbage_Collect(30), 0);
    EXPECT_EQ(flash.TotalErases(), erases);  // the victim keeps its sector
    EXPECT_EQ(ftl.m_bReady, 1);
    CBuffer got;
    EXPECT_EQ(ftl.Read_Block(6, got), 0);
    ASSERT_EQ(ftl.Read_Block(7, got), 1);
    EXPECT_TRUE(got == Block(128, 0x77));
}

TEST(Ftl, AFlippedHeaderBitIsMendedAndTheBlockKeepsItsData) {
    // Every bit of block 1's 16 header bytes in turn: no erase, nothing
    // lost, and the damage is listed (state report) under block 1. Two
    // flips are beyond mending: only that block is formatted.
    CTestFlash flash(kTiny);
    std::vector<CBuffer> want(25);
    {
        ftltest::Mounted m(flash);
        for (int i = 0; i < 12; ++i) {
            want[i] = Block(128, static_cast<unsigned char>(0x40 + i));
            ASSERT_EQ(m.ftl.Write_Block(i, want[i]), 1);
        }
    }
    const std::vector<unsigned char> image = flash.Image();
    for (int bit = 0; bit < 128; ++bit) {
        flash.SetImage(image);
        flash.FlipBit(1024 + bit / 8, bit % 8);
        const uint64_t erases = flash.TotalErases();
        C_FTL again;
        ASSERT_EQ(again.Init(&flash), 1) << bit;
        EXPECT_EQ(flash.TotalErases(), erases) << bit;
        EXPECT_EQ(Contents(again, 25), want) << bit;
        ASSERT_EQ(again.m_gcDamage.GetSize(), 1) << bit;
        EXPECT_EQ(again.m_gcDamage[0].nBlock, 1);
        EXPECT_EQ(again.m_gcDamage[0].nSector, -1);
    }
    std::vector<CBuffer> lost = want;
    flash.SetImage(image);
    {
        C_FTL probe;
        ASSERT_EQ(probe.Init(&flash), 1);
        for (int i = 0; i < 12; ++i) {
            if (probe.Find_Sector_Index(i)->nBlock == 1) lost[i] = CBuffer();
        }
    }
    flash.FlipBit(1024 + 9, 2);
    flash.FlipBit(1024 + 2, 5);
    const uint64_t erases = flash.TotalErases();
    C_FTL again;
    ASSERT_EQ(again.Init(&flash), 1);
    EXPECT_EQ(flash.TotalErases(), erases + 1);
    EXPECT_EQ(Contents(again, 25), lost);
}

TEST(Ftl, AFlippedIndexBitThatClashesIsMendedFromTheData) {
    // Index 5's record gets a flipped index bit that names index 4 (mapped)
    // or an index beyond the device: the data, checked under each candidate,
    // names the true index; both blocks read back. A free record with a
    // cleared bit is never handed out.
    const struct {
        const char* what;
        int index, flipBit;
    } cases[] = {{"clash with index 4", 5, 0}, {"beyond the device", 5, 6}, {"the first index beyond the device", 10, 4}};
    for (const auto& c : cases) {
        CTestFlash flash(kTiny);
        std::vector<CBuffer> want(25);
        int lsaAddr = -1, freeState = -1, freeSum = -1, freeIndex = -1;
        {
            ftltest::Mounted m(flash);
            for (int i = 0; i < 11; ++i) {
                want[i] = Block(128, static_cast<unsigned char>(0x50 + i));
                ASSERT_EQ(m.ftl.Write_Block(i, want[i]), 1);
            }
            const C_FTL::tSector_MapData e = *m.ftl.Find_Sector_Index(c.index);
            const C_FTL::tBlockStruct& b = m.ftl.m_gcBlock[e.nBlock];
            lsaAddr = b.nAddr + b.gcSector[e.nSector].nMem_Pos + 5;
            freeState = m.ftl.m_gcBlock[3].nAddr + m.ftl.m_gcBlock[3].gcSector[0].nMem_Pos;
            freeSum = m.ftl.m_gcBlock[3].nAddr + m.ftl.m_gcBlock[3].gcSector[1].nMem_Pos + 5 + 1;
            freeIndex = m.ftl.m_gcBlock[3].nAddr + m.ftl.m_gcBlock[3].gcSector[2].nMem_Pos + 5;
        }
        flash.FlipBit(lsaAddr, c.flipBit);  // 5 ^ 1 = 4; 5 ^ 64 = 69; 10 ^ 16 = 26
        flash.FlipBit(freeState + 2, 3);
        flash.FlipBit(freeSum + 1, 4);
        flash.FlipBit(freeIndex, 6);
        C_FTL again;
        ASSERT_EQ(again.Init(&flash), 1) << c.what;
        EXPECT_EQ(Contents(again, 25), want) << c.what;
        ASSERT_EQ(again.m_gcDamage.GetSize(), 1) << c.what;
        for (int i = 11; i < 25; ++i) {
            want[i] = Block(128, static_cast<unsigned char>(i));
            ASSERT_EQ(again.Write_Block(i, want[i]), 1) << c.what;
            // Until a collection erases block 3, none of its three damaged free records is used.
            const C_FTL::tSector_MapData* e = again.Find_Sector_Index(i);
            EXPECT_FALSE(e->nBlock == 3 && e->nSector <= 2 && again.m_gcBlock[3].nEraseCount == 0) << c.what << i;
        }
        C_FTL third;
        ASSERT_EQ(third.Init(&flash), 1) << c.what;
        EXPECT_EQ(Contents(third, 25), want) << c.what;
    }
}

// ---------------------------------------------------------------- wear

TEST(Ftl, StaticWearLevellingRecyclesColdBlocks) {
    // 60 % of a 64 KiB part written once (cold), then 6,000 writes of five
    // hot blocks. Without levelling the cold blocks keep their one erase
    // while the others wear; with a gap of 8 the erase counts stay within
    // a few erases of the gap, and every block still reads back.
    const struct {
        int gap;
        bool bounded;
    } cases[] = {{0, false}, {8, true}};
    for (const auto& c : cases) {
        CTestFlash flash(CTestFlash::NorGeometry(4096, 64 << 10));
        C_FTL ftl;
        ftl.SetWearLevelGap(c.gap);
        ASSERT_EQ(ftl.Init(&flash), 1);
        const int cold = ftl.Get_Block_Count() * 6 / 10;
        std::vector<CBuffer> want(ftl.Get_Block_Count());
        for (int i = 0; i < cold; ++i) {
            want[5 + i] = Block(256, static_cast<unsigned char>(i));
            ASSERT_EQ(ftl.Write_Block(5 + i, want[5 + i]), 1);
        }
        for (int w = 0; w < 6000; ++w) {
            want[w % 5] = Block(256, static_cast<unsigned char>(w));
            ASSERT_EQ(ftl.Write_Block(w % 5, want[w % 5]), 1);
        }
        if (c.bounded) {
            EXPECT_LE(flash.EraseSpread(), c.gap + 4) << c.gap;
            EXPECT_GT(ftl.m_nStaticMoves, 0);
        } else {
            EXPECT_GT(flash.EraseSpread(), 40);
            EXPECT_EQ(ftl.m_nStaticMoves, 0);
        }
        C_FTL again;
        ASSERT_EQ(again.Init(&flash), 1);
        EXPECT_EQ(Contents(again, ftl.Get_Block_Count()), want) << c.gap;
    }
}

TEST(Ftl, StaticLevellingRecyclesOneLaggingBlockOnlyAfterAnErase) {
    // Blocks 0, 1 and 3 full of live data with the erase counts of the
    // case, block 2 all dead with 20 erases (21 once collected), block 4
    // empty: a write of one sector collects block 2. The full block with
    // the fewest erases is recycled when it lags by the gap (8) or more,
    // and at most one per collection. An open block is never recycled (the
    // open case: block 0 holds three sectors, block 4 three dead ones).
    const struct {
        float t0, t1, t3;
        bool open0;
        int moves;
        std::vector<int> erased;
    } cases[] = {
        {0, 1, 2, false, 1, {2, 0}},     // blocks 0 and 1 both lag: only block 0 moves
        {13, 15, 16, false, 1, {2, 0}},  // a lag of exactly the gap
        {14, 15, 16, false, 0, {2}},     // a lag of one below it
        {0, 15, 16, true, 0, {2}},       // the most lagging block is open
    };
    for (const auto& c : cases) {
        CTestFlash flash(kTiny);
        std::vector<CBuffer> want(25);
        {
            ftltest::Crafter k(flash);
            const int full[3] = {0, 1, 3};
            for (int f = 0; f < 3; ++f) {
                const bool open = f == 0 && c.open0;
                for (int j = 0; j < (open ? 3 : 7); ++j) {
                    const int idx = 7 * f + j;
                    want[idx] = Block(128, static_cast<unsigned char>(0x30 + idx));
                    k.Record(full[f], j, 2, idx, want[idx]);
                }
                k.BlockState(full[f], open ? 1 : 2);
            }
            for (int j = 0; j < 7; ++j) k.State(2, j, 4);
            k.BlockState(2, 2);
            if (c.open0) {
                for (int j = 0; j < 3; ++j) k.State(4, j, 4);
                k.BlockState(4, 1);
            }
            k.EraseTime(0, c.t0);
            k.EraseTime(1, c.t1);
            k.EraseTime(2, 20);
            k.EraseTime(3, c.t3);
            k.EraseTime(4, 3);
        }
        C_FTL ftl;
        ftl.SetWearLevelGap(8);
        ASSERT_EQ(ftl.Init(&flash), 1);
        flash.ClearTrace();
        ASSERT_EQ(ftl.Garbage_Collect(1), 1) << c.t0;
        EXPECT_EQ(ErasedBlocks(flash), c.erased) << c.t0;
        EXPECT_EQ(ftl.m_nStaticMoves, c.moves) << c.t0;
        EXPECT_EQ(Contents(ftl, 25), want) << c.t0;
    }
    // With room to spare no block is erased, and none is recycled however
    // far it lags: levelling rides on a collection that erased.
    CTestFlash flash(kTiny);
    {
        ftltest::Crafter k(flash);
        for (int j = 0; j < 7; ++j) k.Record(0, j, 2, j, Block(128, static_cast<unsigned char>(j)));
        k.BlockState(0, 2);
        k.EraseTime(3, 40);
    }
    C_FTL ftl;
    ftl.SetWearLevelGap(8);
    ASSERT_EQ(ftl.Init(&flash), 1);
    const uint64_t erases = flash.TotalErases();
    ASSERT_EQ(ftl.Write_Block(9, Block(128, 9)), 1);
    EXPECT_EQ(flash.TotalErases(), erases);
    EXPECT_EQ(ftl.m_nStaticMoves, 0);
}

TEST(Ftl, AmongEquallyDeadVictimsTheLeastWornGoesFirst) {
    // 40 blocks rewritten at random on a 64 KiB part (static levelling off):
    // the device fills with dead sectors, and every collection finds many
    // blocks equally dead. Taking the least worn of them keeps the erase
    // counts together; taking the highest index would recycle the top
    // blocks over and over.
    CTestFlash flash(CTestFlash::NorGeometry(4096, 64 << 10));
    C_FTL ftl;
    ftl.SetWearLevelGap(0);
    ASSERT_EQ(ftl.Init(&flash), 1);
    std::mt19937 rng(7);
    for (int w = 0; w < 6000; ++w) {
        ASSERT_EQ(ftl.Write_Block(static_cast<int>(rng() % 40), Block(256, static_cast<unsigned char>(w))), 1);
    }
    EXPECT_LE(flash.EraseSpread(), 4);
}

// ---------------------------------------------------------------- logs

TEST(FtlLog, MountOfABlankFlashWritesTheNestedReport) {
    DriveZ z;
    CTestFlash flash(kTiny);
    {
        C_FTL ftl;
        ftl.SetLog(1);
        ASSERT_EQ(ftl.Init(&flash), 1);
    }
    const std::vector<std::string> lines = Lines(z.Read("FTL.log"));
    ASSERT_EQ(lines.size(), 3u + 5u * 8u);
    EXPECT_EQ(lines[0], "nSectorByte=128 nBlock=1024 nCapicity=5120");
    EXPECT_EQ(lines[1], "C_FTL::Init");
    EXPECT_EQ(lines[2], "    C_FTL::PrintState");
    EXPECT_EQ(lines[3], "        Block=0 fEraseTime=0 nEraseCount=0 nState=0");
    EXPECT_EQ(lines[4], "            nSector=0 nState=0 nLSAIndex=255");  // one blank index byte
    EXPECT_EQ(lines[10], "            nSector=6 nState=0 nLSAIndex=255");  // one blank index byte
    EXPECT_EQ(lines[11], "        Block=1 fEraseTime=0 nEraseCount=0 nState=0");

    // Damage the mount mended is listed under its block, before the sectors.
    flash.FlipBit(1024 + 8, 1);
    {
        C_FTL ftl;
        ftl.SetLog(1);
        ASSERT_EQ(ftl.Init(&flash), 1);
    }
    const std::vector<std::string> again = Lines(z.Read("FTL.log"));
    ASSERT_EQ(again.size(), 3u + 5u * 8u + 1u);
    EXPECT_EQ(again[11], "        Block=1 fEraseTime=0 nEraseCount=0 nState=0");
    EXPECT_EQ(again[12], "            Damage nSector=-1 one flipped bit in the block header mended");
    EXPECT_EQ(again[13], "            nSector=0 nState=0 nLSAIndex=255");
}

TEST(FtlLog, SwitchesOffWriteNothingButScopesStillNest) {
    DriveZ z;
    CTestFlash flash(kTiny);
    ftltest::Mounted m(flash);
    ASSERT_EQ(m.ftl.Write_Block(0, Block(128, 1)), 1);
    {
        C_FTL::CAutoLog outer(&m.ftl, "outer");
        EXPECT_EQ(m.ftl.m_nLogDepth, 1);
        CMyStringW line("kept");
        m.ftl.Log2File(line);
        EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(line)), u"kept");
    }
    EXPECT_EQ(m.ftl.m_nLogDepth, 0);
    EXPECT_FALSE(std::filesystem::exists(z.File("FTL.log")));
    EXPECT_FALSE(std::filesystem::exists(z.File("FTL.dat")));
    EXPECT_THROW(C_FTL::CAutoLog(nullptr, "x"), CMy_Assert_Exception);
}

TEST(FtlLog, NestedScopesIndentAndTheFindLine) {
    DriveZ z;
    CTestFlash flash(kTiny);
    {
        ftltest::Mounted m(flash);
        m.ftl.SetLog(1);
        C_FTL::CAutoLog outer(&m.ftl, "outer");
        {
            C_FTL::CAutoLog inner(&m.ftl, "inner");
            CMyStringW line("text");
            m.ftl.Log2File(line);
            EXPECT_EQ(line.GetLength(), 0);
            C_FTL::tSector_MapData e;
            m.ftl.Find_Empty_Sector(e);
        }
    }
    const std::vector<std::string> lines = Lines(z.Read("FTL.log"));
    const std::vector<std::string> want = {"outer", "    inner", "        text", "        C_FTL::Find_Empty_Sector",
                                           "            229 nBlock=0 nSector=0"};
    EXPECT_EQ(lines, want);
}

TEST(FtlLog, MapDumpFollowsEveryRebuild) {
    DriveZ z;
    CTestFlash flash(kTiny);
    {
        ftltest::Crafter c(flash);
        for (int i = 0; i < 3; ++i) c.Record(0, i, 2, i, Block(128, static_cast<unsigned char>(i)));
    }
    C_FTL ftl;
    ftl.SetDump(1);
    ASSERT_EQ(ftl.Init(&flash), 1);
    EXPECT_EQ(z.Read("FTL.dat"), "0 -> 0 : 0\n1 -> 0 : 1\n2 -> 0 : 2\n");
    ASSERT_EQ(ftl.Write_Block(1, CBuffer()), 1);
    EXPECT_EQ(z.Read("FTL.dat"), "0 -> 0 : 0\n2 -> 0 : 2\n");
    ASSERT_EQ(ftl.Write_Block(0, CBuffer()), 1);
    ASSERT_EQ(ftl.Write_Block(2, CBuffer()), 1);
    EXPECT_TRUE(std::filesystem::exists(z.File("FTL.dat")));
    EXPECT_EQ(z.Read("FTL.dat"), "");
}

// ---------------------------------------------------------------- self-test

TEST(FtlSelfTest, SixGeometriesOnTheSimulator) {
    // The specified 100,000 batches per geometry run under the ctest label
    // "long". In CI the six geometries run in parallel at a few batches
    // each, and the four smaller ones again at a few hundred: the larger
    // ones spend their time drawing random bytes for megabytes of batches.
    std::srand(20261218);
    if (std::getenv("ZR_LONG_TESTS") != nullptr) {
        EXPECT_NO_THROW(C_FTL::Test());
        return;
    }
    EXPECT_NO_THROW(C_FTL::Test(8));
    for (int n = 5; n <= 8; ++n) EXPECT_NO_THROW(C_FTL::TestGeometry(n, n < 8 ? 300 : 100)) << n;
}

TEST(FtlSelfTest, SmallestGeometryMountsTwentySixBlocksOf128Bytes) {
    C_FlashSim_Mem sim;
    sim.Init(nullptr, 5120, 1024, 32);
    C_FTL ftl;
    int r = 0;
    for (int attempt = 0; attempt < 4 && r != 1; ++attempt) r = ftl.Init(&sim);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(ftl.Get_Block_Size(), 128);
    EXPECT_EQ(ftl.Get_Block_Count_Ex(), 26);
    EXPECT_EQ(ftl.Get_Block_Count() / 2 - 1, 11);  // the largest batch of the self-test
}
