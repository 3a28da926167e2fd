// One pass over the whole instruction set: kinds, lengths, field offsets and
// display texts, plus the rows that are easy to get wrong.
#include "protocol/record/opcodetable.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "basekit/containers/mypool.h"
#include "platform/win/wprintf.h"
#include "protocol/record/interpolationproperty.h"
#include "protocol/record/insbuild_testhelper.h"
#include "protocol/record/insdisp.h"
#include "protocol/record/insvalidator.h"

namespace {
using Ins = std::unique_ptr<CMotionCodeStruct>;

std::string Utf8(const CMyStringW& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s.GetAt(i));
    return out;
}

std::string Text(CMotionCodeStruct* ins) {
    CGenerateMotionCodeProcessInstructionDisp::InitDispTable();
    CMyStringW text;
    CGenerateMotionCodeProcessInstructionDisp::GetInstructionText(ins, text);
    return Utf8(text);
}

PackedArray Doubles(int n) { return PackedArray{8, n, Bytes(static_cast<size_t>(n) * 8, 0)}; }
PackedArray Ints(int n) { return PackedArray{4, n, Bytes(static_cast<size_t>(n) * 4, 0)}; }

// A sound block for every opcode; fixed fields hold 100 + index (int32),
// index + 0.25 (double), 200 (byte).
Bytes SoundBlock(int op) {
    const InsOpcodeDesc& d = GetInsOpcodeDesc(op);
    switch (d.eKind) {
        case EInsKind::Empty: return {};
        case EInsKind::ServerInternal: return Bytes(16, 0);
        case EInsKind::Fixed: {
            Bytes b(static_cast<size_t>(d.nFixedLength), 0);
            for (int k = 0; k < d.nFieldCount; ++k) {
                const InsFieldDesc& f = d.pFields[k];
                if (f.eType == EInsValueType::I32) {
                    const int32_t v = 100 + k;
                    std::memcpy(b.data() + f.nOffset, &v, 4);
                } else if (f.eType == EInsValueType::F64) {
                    const double v = k + 0.25;
                    std::memcpy(b.data() + f.nOffset, &v, 8);
                } else if (f.eType == EInsValueType::U8) {
                    b[static_cast<size_t>(f.nOffset)] = 200;
                } else {
                    const int64_t v = -1;
                    std::memcpy(b.data() + f.nOffset, &v, 8);
                }
            }
            return b;
        }
        case EInsKind::Counted: {
            const int n = (op == OP_TILLSTOP || op == OP_TILLIO_NEG) ? 1 : 2;
            Bytes b(static_cast<size_t>(GetInsCountedLength(d, n)), 0);
            std::memcpy(b.data() + d.nCountOffset, &n, 4);
            return b;
        }
        case EInsKind::Packed: break;
    }
    switch (op) {
        case OP_POP_ERROR_MSG:
            return PackBlock({PackStruct(INS_POP_ERROR_MSG_Head{3, 1}), PackOf<char16_t>({u'a', u'b', 0}), Ints(1)});
        case OP_SET_SPACECOORDINATES: return PackBlock({PackOf<int>({6}), PackedArray{1, 3, Bytes(3, 0)}});
        case OP_GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME: {
            INS_GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME_Head h{};
            h.nOutLineParRows = 7;
            h.nOutLineParCols = 2;
            return PackBlock({PackStruct(h), Doubles(14)});
        }
        case OP_GET_INTERPOLATION_LINETIME_FROM_RUNTIME: {
            INS_GET_INTERPOLATION_LINETIME_FROM_RUNTIME_Head h{};
            h.nMainLineParRows = 7;
            h.nMainLineParCols = 2;
            return PackBlock({PackStruct(h), Doubles(14)});
        }
        case OP_GET_INTERPOLATION_LINELEN_FROM_LINETIME: {
            INS_GET_INTERPOLATION_LINELEN_FROM_LINETIME_Head h{};
            h.nOutLineParRows = 7;
            h.nOutLineParCols = 2;
            return PackBlock({PackStruct(h), Doubles(14), Doubles(2)});
        }
        case OP_TILL_INTERPOLATION_S: {
            INS_TILL_INTERPOLATION_S_Head h{};
            h.nPointDem = 2;
            h.nPosPointCount = 3;
            return PackBlock({PackStruct(h), Doubles(6), Ints(2), Doubles(2), Doubles(2), Doubles(2), Ints(2)});
        }
        case OP_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END: {
            INS_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END_Head h{};
            h.nOutLineParRows = 13;
            h.nOutLineParCols = 2;
            h.nMainLineParRows = 7;
            h.nMainLineParCount = 1;
            h.nPlanningKind = 1;
            return PackBlock({PackStruct(h), Doubles(26), Doubles(7), Doubles(2), Ints(2), Doubles(4), Doubles(4),
                              Doubles(4), Doubles(2), Doubles(2), Doubles(2)});
        }
        default: break;
    }
    // Batches: count 2, every list of two elements of its type.
    std::vector<PackedArray> arrays = {PackOf<int>({2})};
    for (int i = 0; i < d.nListCount; ++i)
        arrays.push_back(d.pLists[i].eType == EInsValueType::F64 ? Doubles(2) : Ints(2));
    return PackBlock(arrays);
}

std::set<int> OpsOfKind(EInsKind kind) {
    std::set<int> ops;
    for (int op = 0; op < OP_INS_COUNT; ++op)
        if (GetInsOpcodeDesc(op).eKind == kind) ops.insert(op);
    return ops;
}
}  // namespace

TEST(OpcodeTable, KindsAndCountFormulas) {
    EXPECT_EQ(OpsOfKind(EInsKind::Empty), (std::set<int>{90, 91, 92, 93, 161}));
    EXPECT_EQ(OpsOfKind(EInsKind::Counted), (std::set<int>{52, 53, 55, 56, 66, 68, 69, 70, 71}));
    EXPECT_EQ(OpsOfKind(EInsKind::Packed), (std::set<int>{15, 45, 65, 74, 94, 97, 110, 113, 117, 128, 132, 134, 143,
                                                          148, 149, 150, 162, 163}));
    EXPECT_EQ(OpsOfKind(EInsKind::ServerInternal), (std::set<int>{155}));
    EXPECT_EQ(OpsOfKind(EInsKind::Fixed).size(), 131u);
    EXPECT_EQ(GetInsCountedLength(GetInsOpcodeDesc(OP_AND_TABLEx_R_C), 3), 56);
    EXPECT_EQ(GetInsCountedLength(GetInsOpcodeDesc(OP_ANDx_R), 3), 20);
    EXPECT_EQ(GetInsCountedLength(GetInsOpcodeDesc(OP_SET_SPACECOORDINATES_INIT_VAL), 2), 24);
    // Rows that are easy to get wrong.
    EXPECT_EQ(offsetof(INS_SET_OUTPUT_IO_Block, nVal), 4u);
    EXPECT_EQ(FindInsField(GetInsOpcodeDesc(OP_SET_OUTPUT_IO), "nVal")->eType, EInsValueType::U8);
    EXPECT_EQ(offsetof(INS_SET_AXIS_MAP_Block, nAxisID), 4u);
    EXPECT_EQ(offsetof(INS_SET_VIRTUAL_AXIS_MAP_Block, iBindRegThread), 4u);
    EXPECT_EQ(offsetof(INS_CONDITION_JMP_Block, nInsBasis), 4u);
    EXPECT_EQ(offsetof(INS_CONDITION_NEG_JMP_TO_SYM_Block, nJmpSymID), 16u);
    EXPECT_EQ(sizeof(INS_APPEND_DATA_TO_FIFO_C_Block), 16u);
    EXPECT_EQ(offsetof(INS_GEN_SYM_Block, nSymGeneration), 8u);
}

TEST(OpcodeTable, EveryOpcodeValidatesFormatsAndRefusesAWrongLength) {
    CGenerateMotionCodeProcessInstructionDisp::InitDispTable();
    for (int op = 0; op < OP_INS_COUNT; ++op) {
        if (op == OP_TILL_INTERPOLATION_S_AFTER_END) continue;
        const InsOpcodeDesc& d = GetInsOpcodeDesc(op);
        SCOPED_TRACE(d.pName);
        const Bytes block = SoundBlock(op);
        const char* reason = nullptr;
        ASSERT_EQ(ValidateInsBlock(op, block.data(), static_cast<int>(block.size()), &reason), 1) << reason;
        if (d.eKind == EInsKind::Fixed) {
            EXPECT_EQ(static_cast<int>(block.size()), d.nFixedLength);
            EXPECT_EQ(ValidateInsBlock(op, block.data(), d.nFixedLength - 1, nullptr), 0);
            Bytes longer = block;
            longer.push_back(0);
            EXPECT_EQ(ValidateInsBlock(op, longer.data(), static_cast<int>(longer.size()), nullptr), 0);
        }
        if (d.eKind == EInsKind::Counted || d.eKind == EInsKind::Packed) {
            EXPECT_EQ(ValidateInsBlock(op, block.data(), static_cast<int>(block.size()) - 1, nullptr), 0);
        }
        // Every placeholder of the pattern names a field or a list of the row.
        for (const char* c = std::strchr(d.pPattern, '%'); c; c = std::strchr(c + 1, '%')) {
            const char* start = c - 1;
            while (start > d.pPattern && (std::isalnum(static_cast<unsigned char>(start[-1])) || start[-1] == '_'))
                --start;
            const std::string name(start, c - 1);
            EXPECT_TRUE(FindInsField(d, name.c_str()) || FindInsList(d, name.c_str())) << name;
        }
        Ins ins(MakeIns(op, block));
        const std::string text = Text(ins.get());
        EXPECT_EQ(text.rfind(std::string(d.pName) + "(", 0), 0u) << text;
        EXPECT_EQ(text.back(), ')') << text;
        EXPECT_EQ(text.find('%'), std::string::npos) << text;
        if (d.eKind == EInsKind::Fixed) {
            for (int k = 0; k < d.nFieldCount; ++k) {
                const InsFieldDesc& f = d.pFields[k];
                std::string value = f.eType == EInsValueType::I32   ? std::to_string(100 + k)
                                    : f.eType == EInsValueType::F64 ? AFormat("%f", k + 0.25)
                                    : f.eType == EInsValueType::U8  ? std::string("200")
                                                                    : std::string("-1");
                if (op == OP_GEN_SYM && k == 1) continue;  // the generation is not shown
                EXPECT_NE(text.find(std::string(f.pName) + ":" + value), std::string::npos) << text;
            }
        }
    }
}

TEST(OpcodeTable, TextsOfTheRowsThatReorderOrListTheirArguments) {
    auto fixed = [](int op, std::initializer_list<int32_t> ints) {
        Bytes b;
        for (int32_t v : ints) {
            const auto* p = reinterpret_cast<const uint8_t*>(&v);
            b.insert(b.end(), p, p + 4);
        }
        Ins ins(MakeIns(op, b));
        return Text(ins.get());
    };
    EXPECT_EQ(fixed(OP_SET_OUTPUT_IO, {9, 200}), "SET_OUTPUT_IO(nOutIoID:9,nVal:200)");
    EXPECT_EQ(fixed(OP_SET_VIRTUAL_AXIS_MAP, {100, 2, 5}),
              "SET_VIRTUAL_AXIS_MAP(iBindRegThread:2,iRegID:100,nAxisID:5)");
    EXPECT_EQ(fixed(OP_SET_AXIS_MAP, {3, 40, 1}), "SET_AXIS_MAP(nCanID:3,nChannel:1,nAxisID:40)");
    EXPECT_EQ(fixed(OP_CONVERT_SPACECOORDINATES, {1, 2, 3, 4, 5}),
              "CONVERT_SPACECOORDINATES(iConversionSlot:1,nSourceDataStartRegID:2,nSourceDataEndRegID:3,"
              "nDestDataStartRegID:4,nDestDataEndRegID:5)");
    EXPECT_EQ(fixed(OP_NOP, {}), "NOP()");
    EXPECT_EQ(fixed(OP_TILL_MUTIAXIS_STOP, {2, 1, 4}), "TILL_MUTIAXIS_STOP(pAxisIDs:1,4,,nAxisIDRegCount:2)");
    EXPECT_EQ(fixed(OP_TILLSTOP, {1, 6}), "TILLSTOP(nAxisID:6)");

    Ins batch(MakeIns(OP_IMD_GO_R_BATCH, PackBlock({PackOf<int>({0}), Ints(0), Ints(0), Ints(0)})));
    EXPECT_EQ(Text(batch.get()), "IMD_GO_R_BATCH(nRegCount:0,pnAxisIDList:,pMaskRegIDList:,pnTargetPosRegIDList:)");
    Ins regs(MakeIns(OP_SET_REG_VAL_BATCH, PackBlock({PackOf<int>({2}), PackOf<int>({10, 11}), PackOf<double>({1.5, -2})})));
    EXPECT_EQ(Text(regs.get()), "SET_REG_VAL_BATCH(nDestRegCount:2,piDestRegs:10,11,,pfVals:1.500000,-2.000000,)");
    Ins pop(MakeIns(OP_POP_ERROR_MSG,
                    PackBlock({PackStruct(INS_POP_ERROR_MSG_Head{3, 2}), PackOf<char16_t>({u'x', u'=', 0}), PackOf<int>({7, 8})})));
    EXPECT_EQ(Text(pop.get()), "POP_ERROR_MSG(pPrintfStr:x=,pPrintfStrDataRegIDList:7,8,,nPreintfStrDataRegIDCount:2)");
    Ins slot(MakeIns(OP_SET_SPACECOORDINATES, SoundBlock(OP_SET_SPACECOORDINATES)));
    EXPECT_EQ(Text(slot.get()), "SET_SPACECOORDINATES(iConversionSlot:6)");

    // A malformed block gives no argument text.
    Ins bad(MakeIns(OP_TILLSTOP, CountedBlock<int>({2}, {6})));
    EXPECT_EQ(Text(bad.get()), "TILLSTOP(invalid argument block)");
}

TEST(OpcodeTable, RunCodeTextNamesTheKindOfLine) {
    CMyPool<CInterpolationProperty> pool;
    for (auto [kind, expected] : {std::pair{2, "TILL_INTERPOLATION_S_AFTER_END(UserID:7)"},
                                  std::pair{0, "TILL_INTERPOLATION_S(UserID:7)"},
                                  std::pair{1, "TILL_INTERPOLATION_LINE(UserID:7)"}}) {
        CInterpolationProperty* p = pool.GetPoolData();
        p->m_nInstructionKind = kind;
        p->nUserDefineLineID = 7;
        Ins ins(new CMotionCodeStruct);
        ins->Create_INS_TILL_INTERPOLATION_S_RUNCODE(p, &pool);
        EXPECT_EQ(Text(ins.get()), expected);
    }
}

TEST(OpcodeTable, InitDispTableTwiceKeepsEveryEntry) {
    CGenerateMotionCodeProcessInstructionDisp::InitDispTable();
    std::vector<CGenerateMotionCodeProcessInstructionDisp::InsDispFun> first;
    for (int op = 0; op < OP_INS_COUNT; ++op) {
        first.push_back(CGenerateMotionCodeProcessInstructionDisp::GetDispFun(op));
        EXPECT_NE(first.back(), nullptr);
    }
    CGenerateMotionCodeProcessInstructionDisp::InitDispTable();
    for (int op = 0; op < OP_INS_COUNT; ++op) EXPECT_EQ(CGenerateMotionCodeProcessInstructionDisp::GetDispFun(op), first[op]);
    EXPECT_EQ(CGenerateMotionCodeProcessInstructionDisp::GetDispFun(164), nullptr);
}
