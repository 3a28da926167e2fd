// Every builder against the server's own opcode table: opcode, block length
// and each parameter at the offset of the field of its name, through a
// capture seam that keeps the flat record instead of sending it.
#include "axislink/client/builders/motioncodeprocessfunpack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"
#include "protocol/record/insvalidator.h"
#include "protocol/record/motioncodestruct.h"
#include "protocol/record/opcodetable.h"

#include "axislink/client/builders/capturepack_testhelper.h"

namespace {
// A value of each parameter type that differs from every other argument.
template <typename T>
T Distinct(int i) {
    if constexpr (std::is_same_v<T, double>) return 1000.25 + 17.5 * i;
    else if constexpr (std::is_same_v<T, BYTE>) return static_cast<BYTE>(200 + i);
    else return 301 + 7 * i;
}
double DistinctAsDouble(char type, int i) {
    return type == 'd' ? Distinct<double>(i) : type == 'B' ? Distinct<BYTE>(i) : Distinct<int>(i);
}

template <typename... P, size_t... I>
void CallDistinct(void (CMotionCodeProcessFun_Pack::*f)(int, P...), CCapturePack& pack, int t,
                  std::index_sequence<I...>) {
    (pack.*f)(t, Distinct<P>(static_cast<int>(I))...);
}
template <typename... P>
void CallDistinct(void (CMotionCodeProcessFun_Pack::*f)(int, P...), CCapturePack& pack, int t) {
    CallDistinct(f, pack, t, std::index_sequence_for<P...>{});
}

struct Row {
    const char* pName;
    int nOpcode;
    int nLength;
    const char* pParams;
    std::function<void(CCapturePack&, int)> call;
};

const std::vector<Row>& FixedRows() {
    static const std::vector<Row> rows = {
#define ZR_INS_FIXED(name, op, len, params, args, names) \
    {#name, op, len, #params, [](CCapturePack& p, int t) { CallDistinct(&CMotionCodeProcessFun_Pack::name, p, t); }},
#define ZR_INS_EMPTY(name, op) {#name, op, 0, "()", [](CCapturePack& p, int t) { p.name(t); }},
#include "axislink/client/builders/insbuilders_fixed.inc"
#undef ZR_INS_FIXED
#undef ZR_INS_EMPTY
    };
    return rows;
}

double ReadField(const Bytes& block, const InsFieldDesc& f) {
    switch (f.eType) {
    case EInsValueType::F64: return ReadInsValue<double>(block.data(), f.nOffset);
    case EInsValueType::U8: return block[f.nOffset];
    case EInsValueType::I64: return static_cast<double>(ReadInsValue<int64_t>(block.data(), f.nOffset));
    default: return ReadInsValue<int32_t>(block.data(), f.nOffset);
    }
}
}  // namespace

TEST(InsBuilders, EveryFixedBuilderPlacesEachParameterAtItsFieldOfTheServersTable) {
    const std::regex param(R"((int|double|BYTE) (\w+))");
    for (const Row& row : FixedRows()) {
        SCOPED_TRACE(row.pName);
        CCapturePack pack;
        row.call(pack, 5);
        ASSERT_EQ(pack.sent.size(), 1u);
        const Captured& c = pack.sent[0];
        EXPECT_EQ(c.nThread, 5);
        EXPECT_EQ(c.nOpcode, row.nOpcode);
        EXPECT_EQ(static_cast<int>(c.block.size()), row.nLength);
        const InsOpcodeDesc& desc = GetInsOpcodeDesc(row.nOpcode);
        EXPECT_EQ(static_cast<int>(c.block.size()), desc.eKind == EInsKind::Empty ? 0 : desc.nFixedLength);
        const char* reason = nullptr;
        EXPECT_EQ(ValidateInsBlock(c.nOpcode, c.block.data(), static_cast<int>(c.block.size()), &reason), 1)
            << (reason ? reason : "");
        const std::string params = row.pParams;
        int i = 0;
        for (auto it = std::sregex_iterator(params.begin(), params.end(), param); it != std::sregex_iterator();
             ++it, ++i) {
            const std::string type = (*it)[1], name = (*it)[2];
            const InsFieldDesc* f = FindInsField(desc, name.c_str());
            ASSERT_NE(f, nullptr) << "no field " << name;
            EXPECT_EQ(ReadField(c.block, *f), DistinctAsDouble(type[0], i)) << name;
        }
        if (row.nOpcode == OP_GEN_SYM) {
            EXPECT_EQ(ReadInsValue<int64_t>(c.block.data(), 8), -1);
        }
    }
    EXPECT_EQ(FixedRows().size(), 134u);
}

TEST(InsBuilders, ExplicitLayoutsAndTheByteParameter) {
    CCapturePack pack;
    pack.SET_AXIS_MAP(1, 5, 2, 7);
    pack.SET_VIRTUAL_AXIS_MAP(1, 1, 100, 3);
    pack.CONDITION_JMP(1, 10, 1.5, 4);
    pack.SET_OUTPUT_IO(1, 3, 255);
    ASSERT_EQ(pack.sent.size(), 4u);
    auto i32 = [&](int k, int off) { return ReadInsValue<int32_t>(pack.sent[k].block.data(), off); };
    EXPECT_EQ(i32(0, 0), 5);
    EXPECT_EQ(i32(0, 4), 7);
    EXPECT_EQ(i32(0, 8), 2);
    EXPECT_EQ(i32(1, 0), 100);
    EXPECT_EQ(i32(1, 4), 1);
    EXPECT_EQ(i32(1, 8), 3);
    EXPECT_EQ(pack.sent[2].block.size(), 16u);
    EXPECT_EQ(i32(2, 0), 10);
    EXPECT_EQ(i32(2, 4), 4);
    EXPECT_EQ(ReadInsValue<double>(pack.sent[2].block.data(), 8), 1.5);
    EXPECT_EQ(pack.sent[3].block, (Bytes{3, 0, 0, 0, 255, 0, 0, 0}));
}

TEST(InsBuilders, ListFormsMatchTheirEncodersAndRefuseBadCounts) {
    CCapturePack pack;
    int ids[] = {4, 9, 2};
    pack.TILLIO_OR3(0, 4, 9, 2);
    pack.TILLIO_ORx(0, ids, 3);
    EXPECT_EQ(pack.sent[0].block, pack.sent[1].block);
    EXPECT_EQ(pack.sent[0].block.size(), 16u);
    pack.TILLIO(0, 4);
    pack.TILLIO_ORx(0, ids, 1);
    EXPECT_EQ(pack.sent[2].block, pack.sent[3].block);
    pack.TILLSTOP(0, 4);
    pack.TILL_MUTIAXIS_STOP(0, ids, 1);
    pack.TILL_MUTIAXIS_STOP(0, ids, 2);
    EXPECT_EQ(pack.sent[4].nOpcode, OP_TILLSTOP);
    EXPECT_EQ(pack.sent[5].nOpcode, OP_TILLSTOP);
    EXPECT_EQ(pack.sent[4].block, pack.sent[5].block);
    EXPECT_EQ(pack.sent[6].nOpcode, OP_TILL_MUTIAXIS_STOP);
    pack.AND3_R(0, 5, 6, 7, 8);
    int regs[] = {5, 6, 7};
    pack.ANDx_R(0, regs, 3, 8);
    EXPECT_EQ(pack.sent[7].block, pack.sent[8].block);
    pack.AND_TABLE2_R_C(0, 5, 6, 1.5, 2.5, 9);
    double vals[] = {1.5, 2.5};
    pack.AND_TABLEx_R_C(0, regs, vals, 2, 9);
    EXPECT_EQ(pack.sent[9].block, pack.sent[10].block);
    pack.POP_ERROR_MSG(0, const_cast<LPWSTR>(u"abc"), nullptr, 0);
    EXPECT_EQ(pack.sent[11].block.size(), 64u);
    const size_t before = pack.sent.size();
    EXPECT_THROW(pack.TILL_MUTIAXIS_STOP(0, ids, 0), CMy_Assert_Exception);
    EXPECT_THROW(pack.TILLIO_ORx(0, ids, -1), CMy_Assert_Exception);
    EXPECT_THROW(pack.ANDx_R(0, regs, -3, 1), CMy_Assert_Exception);
    EXPECT_THROW(pack.SET_REG_VAL_BATCH(0, -1, regs, vals), CMy_Assert_Exception);
    EXPECT_THROW(pack.ADD_R_R_BATCH(0, -1, regs, regs, regs), CMy_Assert_Exception);
    EXPECT_THROW(pack.SET_SPACECOORDINATES_INIT_VAL(0, 1, vals, -2), CMy_Assert_Exception);
    EXPECT_THROW(pack.POP_ERROR_MSG(0, const_cast<LPWSTR>(u"a"), regs, -1), CMy_Assert_Exception);
    EXPECT_EQ(pack.sent.size(), before);
    pack.ADD_R_R_BATCH(0, 0, nullptr, nullptr, nullptr);  // empty lists stay allowed
    EXPECT_EQ(pack.sent.back().block.size(), 68u);
}

TEST(InsBuilders, ThePreCheckRefusesThreadsOutsideTheServersRangeWithTheTranslatedNumber) {
    CCapturePack pack;
    pack.nThreads = 8;
    pack.NOP(7);
    EXPECT_EQ(pack.sent.size(), 1u);
    for (int t : {8, -1}) {
        EXPECT_THROW(pack.NOP(t), CMy_Assert_Exception);
        const std::u16string report(static_cast<const WCHAR*>(CVCDumpMessage::m_cErrorMsg));
        const std::u16string text = u"指派的线程ID为 " + std::u16string(t == 8 ? u"8" : u"-1") + u" , 运行的范围在 0 - 7";
        EXPECT_NE(report.find(text), std::u16string::npos);
    }
    // the translated number is the one checked and the one sent to
    pack.map = [](int t) { return t == 1000 ? 3 : t; };
    pack.SGO(1000, 2, 1.0);
    EXPECT_EQ(pack.sent.back().nThread, 3);
    EXPECT_EQ(pack.sent.size(), 2u);
}

TEST(InsBuilders, DeviceRegisterReadsTakeOneToFourBytes) {
    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
    CCapturePack pack;
    pack.TILL_READ_DEVICE_REG(0, 3, 0x6064, 1, 10);
    pack.TILL_READ_DEVICE_REG(0, 3, 0x6064, 4, 10);
    EXPECT_EQ(pack.sent.size(), 2u);
    EXPECT_EQ(ReadInsValue<int32_t>(pack.sent[1].block.data(), 8), 4);
    for (int len : {0, 5}) {
        EXPECT_THROW(pack.TILL_READ_DEVICE_REG(0, 3, 0x6064, len, 10), CMy_Assert_Exception);
        auto boxes = TakeCapturedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find(u"当前的值为 " + std::u16string(len ? u"5" : u"0")), std::u16string::npos);
    }
    EXPECT_EQ(pack.sent.size(), 2u);
    SetMessageBoxCapture(false);
}

TEST(InsBuilders, InterpolationPointsLimitsAndAxesAreCheckedBeforeSending) {
    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
    CCapturePack pack;
    double pos[6] = {0, 1e30, -1e30, 2, 3, 4};
    int axes[2] = {0, 1};
    double vel[2] = {1e-20, 1e20}, acc[2] = {1, NAN}, jerk[2] = {1, 1};
    int used[2] = {1, 1};
    pack.TILL_INTERPOLATION_S(0, pos, axes, 2, 3, vel, acc, jerk, used, 1, 1, 1, 5);
    ASSERT_EQ(pack.sent.size(), 1u);
    EXPECT_EQ(pack.sent[0].nOpcode, OP_TILL_INTERPOLATION_S);
    for (double bad : {2e30, static_cast<double>(NAN)}) {
        pos[3] = bad;
        EXPECT_THROW(pack.TILL_INTERPOLATION_S(0, pos, axes, 2, 3, vel, acc, jerk, used, 1, 1, 1, 5),
                     CMy_Assert_Exception);
        const auto boxes = TakeCapturedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find(u"fPosList 的第 1 个点的第 1 个维度数据（即 fPosList[3] ）"), std::u16string::npos);
        EXPECT_NE(std::u16string(static_cast<const WCHAR*>(CVCDumpMessage::m_cErrorMsg)).find(u"fPosList[3]"),
                  std::u16string::npos);
    }
    pos[3] = 2;
    for (double bad : {0.0, -1.0, 2e20}) {
        vel[1] = bad;
        EXPECT_THROW(pack.TILL_INTERPOLATION_S(0, pos, axes, 2, 3, vel, acc, jerk, used, 1, 1, 1, 5),
                     CMy_Assert_Exception);
        EXPECT_EQ(TakeCapturedMessageBoxes().size(), 1u);
    }
    vel[1] = 1;
    int three[3] = {0, 1, 0};
    double pos3[3] = {0, 0, 0}, lim3[3] = {1, 1, 1};
    int used3[3] = {1, 1, 1};
    EXPECT_THROW(pack.TILL_INTERPOLATION_S(0, pos3, three, 3, 1, lim3, lim3, lim3, used3, 1, 1, 1, 5),
                 CMy_Assert_Exception);
    EXPECT_NE(TakeCapturedMessageBoxes().at(0).text.find(u"不能重复"), std::u16string::npos);
    EXPECT_THROW(pack.TILL_INTERPOLATION_S(0, pos, axes, 0, 3, vel, acc, jerk, used, 1, 1, 1, 5), CMy_Assert_Exception);
    EXPECT_THROW(pack.TILL_INTERPOLATION_S(0, pos, axes, 2, -1, vel, acc, jerk, used, 1, 1, 1, 5),
                 CMy_Assert_Exception);
    TakeCapturedMessageBoxes();
    pack.nAxes = -1;
    EXPECT_THROW(pack.TILL_INTERPOLATION_S(0, pos, axes, 2, 3, vel, acc, jerk, used, 1, 1, 1, 5), CMy_Assert_Exception);
    EXPECT_NE(std::u16string(static_cast<const WCHAR*>(CVCDumpMessage::m_cErrorMsg))
                  .find(u"调用 CheckInterpolationUseAxisIDCorrect 之前必须先调用 ConnectControlServer 连接服务端"),
              std::u16string::npos);
    EXPECT_EQ(pack.sent.size(), 1u);
    SetMessageBoxCapture(false);
}
