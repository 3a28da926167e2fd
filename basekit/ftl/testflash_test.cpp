// Tests of the NOR test flash (testsupport/flashsim/), which the storage
// layers' power-cut tests rely on.
#include "testsupport/flashsim/testflash.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using EOp = CTestFlash::EOp;

// Takes ints so that calls can write 0xF0 without a cast; each is narrowed to one byte, and an
// empty list gives an empty array.
CMyArray<unsigned char> Bytes(std::initializer_list<int> values) {
    CMyArray<unsigned char> a;
    for (int v : values) a.Add(static_cast<unsigned char>(v));
    return a;
}

// The numbers are page, erase block and chip size in bytes, which fixes the address arithmetic
// below: address 70 lies in page 70 / 16 = 4 and block 70 / 64 = 1.
const CTestFlash::tGeometry kSmall{"small", 16, 64, 256};  // 4 blocks of 4 pages

}  // namespace

TEST(TestFlash, GeometryPresets) {
    const struct {
        CTestFlash::tGeometry g;
        // Expected sizes in bytes. A chip size need not be a power of two: 180224 is 11 blocks of
        // 16384.
        int page, block, size;
    } cases[] = {
        {CTestFlash::FtlTestGeometry(5), 32, 1024, 5120},
        {CTestFlash::FtlTestGeometry(7), 128, 16384, 180224},
        {CTestFlash::FtlTestGeometry(10), 1024, 1048576, 33554432},
        {CTestFlash::NorGeometry(4096, 1 << 20), 256, 4096, 1 << 20},
        {CTestFlash::NorGeometry(65536, 64 << 20), 256, 65536, 64 << 20},
        {CTestFlash::NandSizedGeometry(), 2048, 131072, 16 << 20},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.g.nPage, c.page) << c.g.strName;
        EXPECT_EQ(c.g.nEraseBlock, c.block) << c.g.strName;
        EXPECT_EQ(c.g.nSize, c.size) << c.g.strName;
    }
    CTestFlash f(CTestFlash::FtlTestGeometry(6));
    CMyArray<C_Flash_Interface::tHAL_Block_Property> props;
    ASSERT_EQ(f.Get_Block_Property(props), 1);
    ASSERT_EQ(props.GetSize(), 1);
    EXPECT_EQ(props[0].nSize_Byte, 32768);
    // 32768 bytes are 2^15, hence 15 address bits. The write granularity is in bits, so 8 means
    // single bytes can be programmed.
    EXPECT_EQ(props[0].nAddr_Bit, 15);
    EXPECT_EQ(props[0].nWrite_Gran_Bit, 8);
    EXPECT_EQ(props[0].nProgramPage_Byte, 64);
    EXPECT_EQ(props[0].nEraseBlock_Byte, 4096);
    EXPECT_EQ(f.Set_HAL_Flag(9), 1);
}

TEST(TestFlash, NorRulesProgramAndsEraseResets) {
    CTestFlash f(kSmall);
    EXPECT_EQ(f.Image(), std::vector<unsigned char>(256, 0xFF));  // a blank chip
    CMyArray<unsigned char> a = Bytes({0xF0, 0x3C});
    ASSERT_EQ(f.WritePage_Data(20, a), 1);
    CMyArray<unsigned char> b = Bytes({0x3C, 0xFF});
    ASSERT_EQ(f.WritePage_Data(20, b), 1);
    // The second program is ANDed onto the first: 0xF0 & 0x3C = 0x30. Bits 6 and 7 were cleared by
    // the second, and bits 2 and 3 stay 0 although it holds 1 there.
    EXPECT_EQ(f.Image()[20], 0x30);  // bits only go from 1 to 0
    EXPECT_EQ(f.Image()[21], 0x3C);  // 0xFF programs nothing
    ASSERT_EQ(f.Erase_Block(0, 64), 1);
    EXPECT_EQ(f.Image()[20], 0xFF);

    CMyArray<unsigned char> crossing = Bytes({1, 2, 3});
    // Three bytes from 14 would reach address 16, the start of page 1. EXPECT_NONFATAL_FAILURE
    // accepts exactly one failure, so this checks two things: the flash reports the misuse itself,
    // and the inner EXPECT_EQ holds, as a result other than 0 would add a second failure.
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(f.WritePage_Data(14, crossing), 0), "crosses its page");
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(f.Erase_Block(32, 64), 0), "not on erase blocks");
    // 320 is a multiple of the 64-byte block but runs past the 256-byte chip; the call above
    // starts inside a block instead.
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(f.Erase_Block(0, 320), 0), "not on erase blocks");
    // A refused program is refused whole: even the bytes that fitted in page 0 were not written.
    EXPECT_EQ(f.Image()[14], 0xFF);
}

TEST(TestFlash, CountersFollowAScriptedSequence) {
    CTestFlash f(kSmall);
    CMyArray<unsigned char> two = Bytes({0, 0});
    f.WritePage_Data(0, two);
    f.WritePage_Data(2, two);    // page 0 again
    f.WritePage_Data(70, two);   // page 4 (block 1)
    // One call over two blocks. It raises the erase count of both blocks but adds a single erase
    // to the total and a single trace entry.
    f.Erase_Block(0, 128);       // blocks 0 and 1
    f.Erase_Block(0, 64);        // block 0
    f.WritePage_Data(16, two);   // page 1
    CMyArray<unsigned char> out;
    f.ReadPage_Data(0, 16, out);
    f.ReadPage_Data(16, 4, out);

    EXPECT_EQ(f.EraseCount(0), 2);
    EXPECT_EQ(f.EraseCount(1), 1);
    EXPECT_EQ(f.EraseCount(2), 0);
    // The spread is the most erased block against the least erased one: block 0 with 2, blocks 2
    // and 3 with 0.
    EXPECT_EQ(f.EraseSpread(), 2);
    EXPECT_EQ(f.ProgramCount(0), 0);  // reset by the erase
    EXPECT_EQ(f.ProgramCount(1), 1);
    EXPECT_EQ(f.ProgramCount(4), 0);
    // The totals survive erases, unlike the per-page counts: four programs of two bytes give 4 and
    // 8, though only page 1 still shows a program.
    EXPECT_EQ(f.TotalPrograms(), 4u);
    EXPECT_EQ(f.TotalProgrammedBytes(), 8u);
    EXPECT_EQ(f.TotalErases(), 2u);
    EXPECT_EQ(f.TotalReads(), 2u);
    const std::vector<CTestFlash::tTrace> trace{
        {EOp::Program, 0, 2}, {EOp::Program, 2, 2}, {EOp::Program, 70, 2}, {EOp::Erase, 0, 128},
        {EOp::Erase, 0, 64},  {EOp::Program, 16, 2}, {EOp::Read, 0, 16},   {EOp::Read, 16, 4}};
    EXPECT_EQ(f.Trace(), trace);
}

// A program of no bytes, in a page or at the chip's end, changes no byte and
// counts against no page, as a chip given no data programs nothing.
TEST(TestFlash, AProgramOfNoBytesTouchesNoPage) {
    CTestFlash f(kSmall);
    CMyArray<unsigned char> none;
    // 256 is one past the last byte; a program of no bytes is accepted even there.
    for (int addr : {0, 40, 255, 256}) EXPECT_EQ(f.WritePage_Data(addr, none), 1) << addr;
    EXPECT_EQ(f.Image(), std::vector<unsigned char>(256, 0xFF));
    for (int p = 0; p < f.PageCount(); ++p) EXPECT_EQ(f.ProgramCount(p), 0) << p;
    EXPECT_EQ(f.TotalProgrammedBytes(), 0u);
}

TEST(TestFlash, BitErrorsOnDemand) {
    CTestFlash f(kSmall);
    f.FlipBit(5, 0);
    EXPECT_EQ(f.Image()[5], 0xFE);
    // The arguments are address, bit and the read at which the error begins. Bit 7 turns 0xFF into
    // 0x7F.
    f.SetWeakBit(40, 7, 3);  // reads flipped from the third read on
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        CMyArray<unsigned char> out;
        f.ReadPage_Data(32, 16, out);
        // The read starts at 32, so index 8 is the weak byte at address 40.
        seen.push_back(out[8]);
    }
    EXPECT_EQ(seen, (std::vector<int>{0xFF, 0xFF, 0x7F, 0x7F}));
    EXPECT_EQ(f.Image()[40], 0xFF);  // the stored byte is unchanged
    f.SetStuckBit(50, 2);
    CMyArray<unsigned char> zero = Bytes({0});
    f.WritePage_Data(50, zero);
    // Bit 2 refuses to clear, so programming 0x00 leaves 1 << 2 = 0x04.
    EXPECT_EQ(f.Image()[50], 0x04);
}

// The three tear positions of a program and of an erase, played on a copy.
TEST(TestFlash, TearsOfAProgramAndOfAnErase) {
    std::vector<unsigned char> old(64, 0xFF);
    for (int i = 0; i < 16; ++i) old[i] = static_cast<unsigned char>(0xF0 | i);
    CTestFlash::tOp program{EOp::Program, 0, 16, 7, std::vector<unsigned char>(16, 0x00)};
    // Old and new byte share no set bit, so a finished program leaves 0x00: for i = 3, 0xF3 &
    // 0x0C. Every byte thus has at least four bits to clear, which leaves room for a partly
    // programmed state.
    for (int i = 0; i < 16; ++i) program.data[i] = static_cast<unsigned char>(0x0F & ~i);

    std::vector<unsigned char> img = old;
    CTestFlash::ApplyOp(img, 64, program, CTestFlash::kTearBefore, 42);
    EXPECT_EQ(img, old);
    img = old;
    CTestFlash::ApplyOp(img, 64, program, CTestFlash::kTearAfter, 42);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(img[i], old[i] & program.data[i]) << i;
    for (int cut = 0; cut < 16; ++cut) {
        img = old;
        // The cut is both the number of bytes finished and the index of the torn one: with cut 3,
        // bytes 0 to 2 are done, byte 3 is torn and the rest keep their old content.
        CTestFlash::ApplyOp(img, 64, program, cut, 42);
        for (int i = 0; i < cut; ++i) EXPECT_EQ(img[i], old[i] & program.data[i]);
        // The cut byte lost a subset of the bits the program clears.
        EXPECT_EQ(img[cut] & ~old[cut], 0) << cut;
        EXPECT_EQ(img[cut] & (old[cut] & program.data[cut]), old[cut] & program.data[cut]) << cut;
        for (int i = cut + 1; i < 64; ++i) EXPECT_EQ(img[i], old[i]);
        std::vector<unsigned char> again = old;
        CTestFlash::ApplyOp(again, 64, program, cut, 42);
        EXPECT_EQ(again, img) << "a tear replays from (seed, ordinal, cut)";
    }
    // Over the cuts and a few seeds the cut byte takes more than its two ends.
    int partial = 0;
    // A single draw may leave the cut byte wholly old or wholly done, so twenty seeds are tried
    // and one result in between is enough.
    for (uint64_t seed = 1; seed <= 20; ++seed) {
        img = old;
        CTestFlash::ApplyOp(img, 64, program, 3, seed);
        const unsigned char done = old[3] & program.data[3];
        if (img[3] != done && img[3] != old[3]) ++partial;
    }
    EXPECT_GT(partial, 0);

    std::vector<unsigned char> full(64, 0x11);
    const CTestFlash::tOp erase{EOp::Erase, 0, 64, 8, {}};
    img = full;
    CTestFlash::ApplyOp(img, 64, erase, CTestFlash::kTearBefore, 42);
    EXPECT_EQ(img, full);
    img = full;
    CTestFlash::ApplyOp(img, 64, erase, 40, 42);
    // Unlike a program, a torn erase leaves no half-changed byte here: 0 to 39 read 0xFF and byte
    // 40 still holds 0x11.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(img[i], i < 40 ? 0xFF : 0x11) << i;  // in address order
    img = full;
    CTestFlash::ApplyOp(img, 64, erase, CTestFlash::kTearAfter, 42);
    EXPECT_EQ(img, std::vector<unsigned char>(64, 0xFF));
}

TEST(TestFlash, PowerCutStrikesTheKthOperationAndHoldsUntilPowerOn) {
    // 99 is the tear seed. The prediction made with ApplyOp below must pass the same one, or the
    // torn byte could differ.
    CTestFlash f(kSmall, 99);
    CMyArray<unsigned char> data = Bytes({0x00, 0x00, 0x00, 0x00});
    // Cuts the third program or erase from now on, after two of its bytes.
    f.ArmCut(3, 2);
    CMyArray<unsigned char> out;
    EXPECT_EQ(f.WritePage_Data(0, data), 1);
    EXPECT_EQ(f.ReadPage_Data(0, 4, out), 1);  // reads do not count
    EXPECT_EQ(f.WritePage_Data(16, data), 1);
    std::vector<unsigned char> before = f.Image();
    uint64_t ordinal = 0;
    // A plain try block, as the ordinal has to be read from the exception. Ordinals start at 0, so
    // the third operation carries 2.
    try {
        f.WritePage_Data(32, data);
        ADD_FAILURE() << "the third program was not cut";
    } catch (const CFlashPowerCut& cut) {
        ordinal = cut.nOrdinal;
    }
    EXPECT_EQ(ordinal, 2u);
    EXPECT_TRUE(f.PoweredOff());
    // Replays the same tear on the snapshot taken before the cut. Address, length, ordinal, data,
    // cut and seed all match the interrupted call, so the whole image can be compared, including
    // the torn byte at 34.
    CTestFlash::ApplyOp(before, 64, {EOp::Program, 32, 4, 2, {0, 0, 0, 0}}, 2, 99);
    EXPECT_EQ(f.Image(), before) << "the chip holds the torn program";
    EXPECT_EQ(f.Image()[32], 0x00);
    EXPECT_EQ(f.Image()[35], 0xFF);

    EXPECT_THROW(f.ReadPage_Data(0, 4, out), CFlashPowerCut);
    EXPECT_THROW(f.Erase_Block(0, 64), CFlashPowerCut);
    EXPECT_THROW(f.Read_Data(0, 4, out, nullptr), CFlashPowerCut);
    CMyArray<C_Flash_Interface::tHAL_Block_Property> props;
    EXPECT_THROW(f.Get_Block_Property(props), CFlashPowerCut);
    // Power returns without repairing anything; it is the erase that follows which brings the torn
    // page back to 0xFF.
    f.PowerOn();
    EXPECT_EQ(f.Erase_Block(0, 64), 1);
    EXPECT_EQ(f.Image()[32], 0xFF);
}

TEST(TestFlash, HookSeesEveryProgramAndEraseOnceInOrder) {
    CTestFlash f(kSmall);
    std::vector<CTestFlash::tTrace> seen;
    std::vector<uint64_t> ordinals;
    f.SetHook([&](const CTestFlash::tOp& op, CTestFlash& flash) {
        EXPECT_EQ(&flash, &f);
        seen.push_back({op.eKind, op.nAddr, op.nLen});
        ordinals.push_back(op.nOrdinal);
        if (op.eKind == EOp::Program) {
            EXPECT_EQ(static_cast<int>(op.data.size()), op.nLen);
        }
    });
    CMyArray<unsigned char> data(40);
    for (int i = 0; i < 40; ++i) data[i] = static_cast<unsigned char>(i);
    // The write is split at page ends: 6 bytes from 10 up to 16, two full pages, then 2 bytes from
    // 48. The hook therefore sees four programs for one call.
    f.Write_Data(10, data, nullptr);  // 6 + 16 + 16 + 2
    f.Erase_Block(64, 64);
    CMyArray<unsigned char> out;
    f.Read_Data(0, 64, out, nullptr);
    // The count starts at arming, not at the first operation: 1 means the very next program or
    // erase, although five have already run.
    f.ArmCut(1, CTestFlash::kTearBefore);
    EXPECT_THROW(f.Erase_Block(0, 64), CFlashPowerCut);
    const std::vector<CTestFlash::tTrace> expected{{EOp::Program, 10, 6}, {EOp::Program, 16, 16},
                                                   {EOp::Program, 32, 16}, {EOp::Program, 48, 2},
                                                   {EOp::Erase, 64, 64},   {EOp::Erase, 0, 64}};
    EXPECT_EQ(seen, expected);
    // The read between the erases took no ordinal, and the erase that was cut still reached the
    // hook with its own, 5.
    EXPECT_EQ(ordinals, (std::vector<uint64_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(f.Image()[10], 0x00) << "a cut before the erase applied nothing";
}
