#include "protocol/record/motioncodestruct.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "basekit/containers/mypool.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "protocol/record/interpolationproperty.h"
#include "protocol/record/insbuild_testhelper.h"
#include "protocol/record/insvalidator.h"
#include "testsupport/allocrefusal.h"

namespace {
using Ins = std::unique_ptr<CMotionCodeStruct>;

INS_SGO_Block Sgo(int axis, double target) {
    INS_SGO_Block b{};
    b.nAxisID = axis;
    b.fTargetPos = target;
    return b;
}

Bytes BatchBlock(std::initializer_list<int> a, std::initializer_list<int> b, std::initializer_list<int> c) {
    return PackBlock({PackOf<int>({static_cast<int>(a.size())}), PackOf<int>(a), PackOf<int>(b), PackOf<int>(c)});
}
}  // namespace

TEST(MotionCodeStruct, FlatFormRoundTripsEveryBlockKind) {
    const std::vector<std::pair<int, Bytes>> cases = {
        {OP_NOP, {}},
        {OP_SGO, BlockOf(Sgo(3, 12.5))},
        {OP_TILL_MUTIAXIS_STOP, CountedBlock<int>({3}, {1, 4, 9})},
        {OP_IMD_GO_R_BATCH, BatchBlock({1, 2}, {3, 4}, {5, 6})},
    };
    for (const auto& [op, block] : cases) {
        SCOPED_TRACE(op);
        Ins source(MakeIns(op, block));
        source->m_nExecCount = 5;
        const Bytes flat = FlatOf(source.get());
        ASSERT_EQ(flat.size(), block.size() + 8);
        CMotionCodeStruct back;
        back.TranslateFlatData2CurrentObject(flat.data());
        EXPECT_EQ(back.m_nInsType, op);
        EXPECT_EQ(back.m_nInsDataLen, static_cast<int>(block.size()));
        EXPECT_EQ(Bytes(back.m_pInsData, back.m_pInsData + back.m_nInsDataLen), block);
        EXPECT_EQ(back.m_nExecCount, 0);
        EXPECT_EQ(back.m_pDecodeRegIDs, nullptr);
        EXPECT_EQ(back.m_pDecodeVals, nullptr);
        if (block.empty()) {
            EXPECT_EQ(back.m_pInsData, nullptr);
        }

        CMotionCodeStruct clone;
        clone.CloneMotionCode(source.get());
        EXPECT_EQ(FlatOf(&clone), flat);
        EXPECT_EQ(clone.m_nExecCount, 0);
    }
}

// Blocks of up to 16 bytes live in the record itself, longer ones are
// allocated: at and around the bound, a record read back or cloned holds its
// own copy, and releasing or replacing either kind frees only what it owns.
TEST(MotionCodeStruct, BlocksAtTheInlineBoundKeepTheirBytesAndOwnership) {
    static_assert(CMotionCodeStruct::kInlineBlockBytes == 16);
    for (const int n : {1, 15, 16, 17, 24}) {
        SCOPED_TRACE(n);
        Bytes block(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) block[static_cast<size_t>(i)] = static_cast<unsigned char>(0xA0 + i);
        Ins source(MakeIns(OP_SGO, block));
        const Bytes flat = FlatOf(source.get());
        Ins back(new CMotionCodeStruct);
        back->TranslateFlatData2CurrentObject(flat.data());
        EXPECT_EQ(back->BeInlineBlock(), n <= 16);
        EXPECT_EQ(FlatOf(back.get()), flat);

        Ins clone(new CMotionCodeStruct);
        clone->CloneMotionCode(back.get());
        EXPECT_EQ(clone->BeInlineBlock(), n <= 16);
        EXPECT_NE(clone->m_pInsData, back->m_pInsData);
        clone->m_pInsData[0] = 0x11;  // the copy is its own
        EXPECT_EQ(back->m_pInsData[0], 0xA0);
        back.reset();
        EXPECT_EQ(Bytes(clone->m_pInsData + 1, clone->m_pInsData + n), Bytes(block.begin() + 1, block.end()));

        // Replacing the block of a record that held one of either kind.
        clone->Create_INS_SET_AXIS_SCALE(2, 4.0);
        EXPECT_FALSE(clone->BeInlineBlock());
        EXPECT_EQ(clone->m_nInsType, OP_SET_AXIS_SCALE);
        EXPECT_EQ(ReadInsValue<double>(clone->m_pInsData, 8), 4.0);
    }
}

TEST(MotionCodeStruct, FreshRecordAndAnEmptyBlockFlattenToEightBytes) {
    CMotionCodeStruct fresh;
    EXPECT_EQ(fresh.m_nInsType, -1);
    EXPECT_EQ(fresh.m_pInsData, nullptr);
    Ins nop(MakeIns(OP_NOP));
    const Bytes flat = FlatOf(nop.get());
    EXPECT_EQ(flat, (Bytes{93, 0, 0, 0, 0, 0, 0, 0}));
}

// A negative block length, or a block whose flat form (8 bytes more) passes
// the int length, raises the report, and the process-wide flat-form lock is
// free again after it: a lock left held would stop every later flattening on
// every other thread.
TEST(MotionCodeStruct, AFlatFormLongerThanItsLengthCanSayIsRefusedWithTheLockReleased) {
    unsigned char notRead[8] = {};
    for (int len : {-1, 0x7FFFFFFF - 7, 0x7FFFFFFF}) {
        SCOPED_TRACE(len);
        CMotionCodeStruct big;
        big.m_nInsType = OP_TILLIO_ORx;
        big.m_pInsData = notRead;  // never read: the length is refused first
        big.m_nInsDataLen = len;
        void* p = nullptr;
        int n = 0;
        EXPECT_THROW(big.TranslateCurrentObject2FlatData(p, n), CMy_Assert_Exception);
        EXPECT_EQ(CMotionCodeStruct::FlatDataLock.GetLockCount(), 0);
        big.m_pInsData = nullptr;  // not the record's own
        big.m_nInsDataLen = 0;
    }
    Ins sgo(MakeIns(OP_SGO, BlockOf(Sgo(1, 1.0))));
    Bytes flat;
    std::thread other([&] { flat = FlatOf(sgo.get()); });
    other.join();
    EXPECT_EQ(flat.size(), 24u);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The same when the buffer for a flat form cannot be had: in a child whose
// address space leaves 256 MiB, a 1 GiB block (never read) fails to get
// its buffer. (The sanitizers' allocators end the process there instead.)
TEST(MotionCodeStruct, AFlatFormWithoutMemoryIsRefusedWithTheLockReleased) {
    EXPECT_EXIT(
        {
            long pages = 0;
            if (FILE* f = std::fopen("/proc/self/statm", "r")) {
                if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
                std::fclose(f);
            }
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (256u << 20);
            if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
            unsigned char notRead[8] = {};
            CMotionCodeStruct big;
            big.m_nInsType = OP_TILLIO_ORx;
            big.m_pInsData = notRead;
            big.m_nInsDataLen = 1 << 30;
            void* p = nullptr;
            int n = 0;
            int refused = 0;
            try {
                big.TranslateCurrentObject2FlatData(p, n);
            } catch (const CMy_Assert_Exception&) {
                refused = 1;
            }
            big.m_pInsData = nullptr;
            big.m_nInsDataLen = 0;
            std::_Exit(refused && CMotionCodeStruct::FlatDataLock.GetLockCount() == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
#endif

TEST(MotionCodeStruct, ASecondFlatteningWaitsUntilTheFirstIsReleased) {
    Ins nop(MakeIns(OP_NOP));
    Ins sgo(MakeIns(OP_SGO, BlockOf(Sgo(1, 1.0))));
    std::atomic<int> done{0};
    std::thread other;
    {
        CMotionCodeFlatForm flat(nop.get());
        other = std::thread([&] {
            const Bytes b = FlatOf(sgo.get());
            done = static_cast<int>(b.size());
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(done.load(), 0);  // cannot have flattened while the lock is held
        EXPECT_EQ(ReadInsValue<int>(flat.GetData(), 0), OP_NOP);
    }
    other.join();
    EXPECT_EQ(done.load(), 24);
}

TEST(MotionCodeStruct, MessageFiftyFiveYieldsExactlyTheRecordAtOffsetEight) {
    Bytes m = Message55(2, OP_SGO, BlockOf(Sgo(1, 2.0)));
    int thread = -1;
    const char* reason = nullptr;
    Ins ins(ReadMotionCodeMessage(m.data(), static_cast<int>(m.size()), thread, &reason));
    ASSERT_NE(ins, nullptr) << reason;
    EXPECT_EQ(thread, 2);
    EXPECT_EQ(ins->m_nInsType, OP_SGO);
    EXPECT_EQ(ins->m_nInsDataLen, 16);

    m[4] += 1;  // the length field no longer matches the bytes after offset 8
    EXPECT_EQ(ReadMotionCodeMessage(m.data(), static_cast<int>(m.size()), thread, &reason), nullptr);
    EXPECT_STREQ(reason, "record length field differs from the bytes after offset 8");
}

TEST(MotionCodeStruct, GenSymGenerationIsWrittenIntoItsBlock) {
    INS_GEN_SYM_Block b{};
    b.nSymID = 5;
    b.nSymGeneration = -1;
    Ins ins(MakeInsOf(OP_GEN_SYM, b));
    ins->SET_INS_GEN_SYM(5, 42);
    EXPECT_EQ(ReadInsValue<int64_t>(ins->m_pInsData, 8), 42);
    Ins other(MakeIns(OP_NOP));
    EXPECT_THROW(other->SET_INS_GEN_SYM(5, 1), CMy_Assert_Exception);
}

TEST(MotionCodeStruct, ReleasingARunCodeRecordGivesItsPropertyBack) {
    CMyPool<CInterpolationProperty> pool;
    CInterpolationProperty* property = pool.GetPoolData();
    ASSERT_EQ(pool.GetUsedPoolDataCount(), 1);
    auto* ins = new CMotionCodeStruct;
    ins->Create_INS_TILL_INTERPOLATION_S_RUNCODE(property, &pool);
    EXPECT_EQ(ins->m_nInsType, OP_TILL_INTERPOLATION_S_AFTER_END);
    EXPECT_EQ(ins->m_nInsDataLen, 16);
    EXPECT_EQ(ins->GetRunCodeProperty(), property);
    delete ins;
    EXPECT_EQ(pool.GetUsedPoolDataCount(), 0);

    pool.GetPoolData();
    delete MakeIns(OP_SGO, BlockOf(Sgo(0, 0)));
    EXPECT_EQ(pool.GetUsedPoolDataCount(), 1);
}

TEST(MotionCodeStruct, AndTableDecodesOnceIntoItsCaches) {
    Bytes block = CountedBlock<int>({2, 77}, {});
    for (auto [reg, val] : {std::pair{10, 1.5}, std::pair{11, -2.0}}) {
        Bytes entry(16, 0);
        std::memcpy(entry.data(), &reg, 4);
        std::memcpy(entry.data() + 8, &val, 8);
        block.insert(block.end(), entry.begin(), entry.end());
    }
    ASSERT_EQ(block.size(), 40u);
    EXPECT_EQ(ReadInsValue<double>(block.data(), 32), -2.0);
    Ins ins(MakeIns(OP_AND_TABLEx_R_C, block));
    int *regs1, *regs2, n, dest;
    double *vals1, *vals2;
    ASSERT_EQ(ins->Get_INS_AND_TABLEx_R_C(regs1, vals1, n, dest), 1);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(dest, 77);
    EXPECT_EQ(regs1[1], 11);
    EXPECT_EQ(vals1[0], 1.5);
    ASSERT_EQ(ins->Get_INS_AND_TABLEx_R_C(regs2, vals2, n, dest), 1);
    EXPECT_EQ(regs1, regs2);
    EXPECT_EQ(vals1, vals2);

    // When the second cache cannot be had the decode throws and keeps no
    // half-made cache: the next decode makes both.
    Ins again(MakeIns(OP_AND_TABLEx_R_C, block));
    RefuseAllocationsOnThisThreadAfter(1);
    EXPECT_THROW(again->Get_INS_AND_TABLEx_R_C(regs2, vals2, n, dest), std::bad_alloc);
    RefuseAllocationsOnThisThread(false);
    ASSERT_EQ(again->Get_INS_AND_TABLEx_R_C(regs2, vals2, n, dest), 1);
    ASSERT_NE(vals2, nullptr);
    EXPECT_EQ(regs2[1], 11);
    EXPECT_EQ(vals2[0], 1.5);
}

TEST(MotionCodeStruct, BatchBlocksLayOutTheirListsWithoutPadding) {
    const Bytes one = BatchBlock({4}, {5}, {6});
    EXPECT_EQ(ReadInsValue<int>(one.data(), 12), 20);  // next header of the first list
    EXPECT_EQ(ReadInsValue<int>(one.data(), 20 + 8), 36);
    EXPECT_EQ(ReadInsValue<int>(one.data(), 36), 4);

    const Bytes empty = BatchBlock({}, {}, {});
    EXPECT_EQ(empty.size(), 68u);
    Ins ins(MakeIns(OP_IMD_GO_R_BATCH, empty));
    int n = -1;
    int *a = &n, *b = &n, *c = &n;
    ASSERT_EQ(ins->Get_INS_IMD_GO_R_BATCH(n, a, b, c), 1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(c, nullptr);
}

TEST(MotionCodeStruct, PopErrorMsgCarriesItsTextWithTheZeroUnit) {
    const Bytes block = PackBlock({PackStruct(INS_POP_ERROR_MSG_Head{4, 1}), PackOf<char16_t>({u'a', u'b', u'c', 0}), PackOf<int>({9})});
    EXPECT_EQ(ReadInsValue<int>(block.data(), 16 + 8), 2);      // text elements of 2 bytes
    EXPECT_EQ(ReadInsValue<int>(block.data(), 16 + 8 + 4), 4);  // four of them, the zero included
    EXPECT_EQ(ReadInsValue<char16_t>(block.data(), 16 + 8 + 16 + 6), 0);
    Ins ins(MakeIns(OP_POP_ERROR_MSG, block));
    WCHAR* text;
    int* regs;
    int n;
    ASSERT_EQ(ins->Get_INS_POP_ERROR_MSG(text, regs, n), 1);
    EXPECT_EQ(std::u16string(text), u"abc");
    EXPECT_EQ(n, 1);
    EXPECT_EQ(ReadInsValue<int>(regs, 0), 9);
}

TEST(MotionCodeStruct, CountedBlocksHaveTheirFormulaLengths) {
    EXPECT_EQ(CountedBlock<int>({3}, {1, 2, 3}).size(), 16u);  // TILL_MUTIAXIS_STOP of 3 axes
    Ins stop(MakeIns(OP_TILLSTOP, CountedBlock<int>({1}, {7})));
    int axis = -1;
    EXPECT_EQ(stop->Get_INS_TILLSTOP(axis), 1);
    EXPECT_EQ(axis, 7);
    Ins twoCount(MakeIns(OP_TILLSTOP, CountedBlock<int>({2}, {7})));
    EXPECT_EQ(twoCount->Get_INS_TILLSTOP(axis), 0);  // refused, no assertion
}

// A decoder gives 0 for a record that is not of its opcode or whose block is
// not of its length, so nothing is read from outside the block.
TEST(MotionCodeStruct, DecodersRefuseARecordNotOfTheirShape) {
    int axis = -1;
    Ins longer(MakeIns(OP_TILLIO_NEG, CountedBlock<int>({1}, {7, 8})));
    EXPECT_EQ(longer->Get_INS_TILLIO_NEG(axis), 0);  // a block longer than its count
    // An AND table block whose length is not its count's.
    Bytes table = CountedBlock<int>({1, 77}, {});
    table.resize(8 + 16 + 8, 0);
    Ins wrongTable(MakeIns(OP_AND_TABLEx_R_C, table));
    int* regs = nullptr;
    double* vals = nullptr;
    int n = -1, dest = -1;
    EXPECT_EQ(wrongTable->Get_INS_AND_TABLEx_R_C(regs, vals, n, dest), 0);
    // A batch of one opcode read as another of the same layout.
    Ins add(MakeIns(OP_ADD_R_R_BATCH, BatchBlock({1}, {2}, {3})));
    int *a = nullptr, *b = nullptr, *c = nullptr;
    EXPECT_EQ(add->Get_INS_ADD_R_R_BATCH(n, a, b, c), 1);
    EXPECT_EQ(add->Get_INS_MUL_R_R_BATCH(n, a, b, c), 0);
}

namespace {
Bytes AfterEndBlock(int planningKind) {
    INS_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END_Head h{};
    h.nUserDefineLineID = 3;
    h.nOutLineParRows = 13;  // two dimensions
    h.nOutLineParCols = 2;
    h.nMainLineParRows = 7;
    h.nMainLineParCount = 1;
    h.nPlanningKind = planningKind;
    std::vector<PackedArray> arrays = {PackStruct(h)};
    auto doubles = [](int n) {
        PackedArray a{8, n, Bytes(static_cast<size_t>(n) * 8, 0)};
        return a;
    };
    arrays.push_back(doubles(26));
    arrays.push_back(doubles(7));
    arrays.push_back(doubles(2));
    arrays.push_back(PackOf<int>({0, 1}));
    if (planningKind != 2)
        for (int i = 0; i < 3; ++i) arrays.push_back(doubles(4));
    for (int i = 0; i < 3; ++i) arrays.push_back(doubles(2));
    return PackBlock(arrays);
}
}  // namespace

TEST(MotionCodeStruct, AfterEndBlockHasSevenListsForPlanningKindTwoElseTen) {
    for (int kind : {1, 2}) {
        Ins ins(MakeIns(OP_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END, AfterEndBlock(kind)));
        int rows, cols, mrows, mcount, user, seamless, planning;
        double *outline, *mainline, *endPos, *sv, *sa, *sj, *j, *a, *v, cj, ca, cv;
        int* axes;
        ASSERT_EQ(ins->Get_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END(rows, cols, outline, mrows, mcount, mainline,
                                                                      user, endPos, axes, sv, sa, sj, j, a, v, seamless,
                                                                      planning, cj, ca, cv),
                  1)
            << kind;
        EXPECT_EQ(planning, kind);
        EXPECT_EQ(sv == nullptr, kind == 2);
        EXPECT_NE(v, nullptr);
        EXPECT_EQ(ReadInsValue<int>(axes, 4), 1);
        // The other kind's chain is refused.
        Ins wrong(MakeIns(OP_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END, AfterEndBlock(kind)));
        ReadInsValue<int>(wrong->m_pInsData, 0);
        const int other = kind == 2 ? 1 : 2;
        std::memcpy(wrong->m_pInsData + 16 + 24, &other, 4);
        EXPECT_EQ(wrong->Get_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END(rows, cols, outline, mrows, mcount, mainline,
                                                                        user, endPos, axes, sv, sa, sj, j, a, v,
                                                                        seamless, planning, cj, ca, cv),
                  0);
    }
}

// A record that runs every period for months (a wait, a loop body) passes
// the int range of its count: the count stays at the largest int instead of
// turning negative in the instruction listing.
TEST(MotionCodeStruct, ExecutionCountStopsAtTheLargestInt) {
    CMotionCodeStruct ins;
    ins.m_nExecCount = INT_MAX - 1;
    ins.CountExecution();
    EXPECT_EQ(ins.GetExecCount(), INT_MAX);
    ins.CountExecution();
    ins.CountExecution();
    EXPECT_EQ(ins.GetExecCount(), INT_MAX);
}
