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
    // Doubles end in .25 or .75, bytes stay at 255 or below and ints start at 301, so no value of
    // one type equals one of another. Index 1 gives 1017.75, 201 or 308. The fractions are exact
    // in binary, so the tests can compare with plain equality.
    if constexpr (std::is_same_v<T, double>) return 1000.25 + 17.5 * i;
    else if constexpr (std::is_same_v<T, BYTE>) return static_cast<BYTE>(200 + i);
    else return 301 + 7 * i;
}
// Must follow the same formulas as Distinct, since it works out the expected value from the type's
// first letter while the call takes it from the C++ type. Anything but 'd' or 'B' counts as int.
double DistinctAsDouble(char type, int i) {
    return type == 'd' ? Distinct<double>(i) : type == 'B' ? Distinct<BYTE>(i) : Distinct<int>(i);
}

template <typename... P, size_t... I>
void CallDistinct(void (CMotionCodeProcessFun_Pack::*f)(int, P...), CCapturePack& pack, int t,
                  std::index_sequence<I...>) {
    (pack.*f)(t, Distinct<P>(static_cast<int>(I))...);
}
// The types come from the declared member function, not from the text of the list. If the two
// disagree, the values differ: a parameter declared double at index 1 sends 1017.75 where a text
// saying int expects 308.
template <typename... P>
void CallDistinct(void (CMotionCodeProcessFun_Pack::*f)(int, P...), CCapturePack& pack, int t) {
    CallDistinct(f, pack, t, std::index_sequence_for<P...>{});
}

// One builder of the included list. The opcode, length and parameter text are what the list says;
// the call runs the real builder, so a row sets the one against the other.
struct Row {
    const char* pName;
    int nOpcode;
    int nLength;
    // The parenthesised parameter list as text, kept because the names in it are the keys for the
    // field lookup. A builder without parameters has "()", which yields no match and so no field
    // checks.
    const char* pParams;
    std::function<void(CCapturePack&, int)> call;
};

// The include expands each entry of the list through the two macros into a row, and the static
// keeps the vector for later calls. The entries' last two macro arguments are not used here.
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

// Widens each kind of field to double so that one comparison serves them all. Bytes and 32-bit
// ints convert exactly; a 64-bit value beyond 2^53 would be rounded. The block must reach past the
// field, as no bounds are checked here.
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
    // Group 1 is the type and group 2 the name. A new parameter type has to be added here as well
    // as in Distinct and DistinctAsDouble, otherwise i stops counting the parameters the way
    // CallDistinct numbers them.
    const std::regex param(R"((int|double|BYTE) (\w+))");
    for (const Row& row : FixedRows()) {
        SCOPED_TRACE(row.pName);
        CCapturePack pack;
        row.call(pack, 5);
        // Fatal on failure, because the next line takes a reference to element 0. The pack is new
        // for each row, so that element can only come from this builder.
        ASSERT_EQ(pack.sent.size(), 1u);
        const Captured& c = pack.sent[0];
        EXPECT_EQ(c.nThread, 5);
        EXPECT_EQ(c.nOpcode, row.nOpcode);
        EXPECT_EQ(static_cast<int>(c.block.size()), row.nLength);
        const InsOpcodeDesc& desc = GetInsOpcodeDesc(row.nOpcode);
        // For an opcode of the Empty kind the expected length is 0 by its kind, and nFixedLength
        // is not consulted.
        EXPECT_EQ(static_cast<int>(c.block.size()), desc.eKind == EInsKind::Empty ? 0 : desc.nFixedLength);
        const char* reason = nullptr;
        // The validator gets the finished block as well, so a record of the right length must also
        // pass the checks made on content. A result of 1 means accepted; otherwise the reason goes
        // into the failure text.
        EXPECT_EQ(ValidateInsBlock(c.nOpcode, c.block.data(), static_cast<int>(c.block.size()), &reason), 1)
            << (reason ? reason : "");
        const std::string params = row.pParams;
        int i = 0;
        // i moves together with the match, which ties the nth name in the text to the nth argument
        // of CallDistinct.
        for (auto it = std::sregex_iterator(params.begin(), params.end(), param); it != std::sregex_iterator();
             ++it, ++i) {
            const std::string type = (*it)[1], name = (*it)[2];
            // Looked up by name and not by position, so a builder may store its parameters in
            // another order than it takes them. What counts is that the second int, 308, lies at
            // the offset of the field that carries its name.
            const InsFieldDesc* f = FindInsField(desc, name.c_str());
            ASSERT_NE(f, nullptr) << "no field " << name;
            EXPECT_EQ(ReadField(c.block, *f), DistinctAsDouble(type[0], i)) << name;
        }
        // This value is checked apart from the parameter loop. Reading all eight bytes matters: a
        // 32-bit -1 with a zero upper half would come out as 4294967295.
        if (row.nOpcode == OP_GEN_SYM) {
            EXPECT_EQ(ReadInsValue<int64_t>(c.block.data(), 8), -1);
        }
    }
    // Pins the number of entries, with and without parameters together, so one that drops out of
    // the list is noticed. Adding a builder to the list means raising this number.
    EXPECT_EQ(FixedRows().size(), 134u);
}

TEST(InsBuilders, ExplicitLayoutsAndTheByteParameter) {
    CCapturePack pack;
    // The last two arguments change places in the block: 5, 2, 7 is stored as 5, 7, 2.
    pack.SET_AXIS_MAP(1, 5, 2, 7);
    // Here the first two swap: 1, 100, 3 is stored as 100, 1, 3.
    pack.SET_VIRTUAL_AXIS_MAP(1, 1, 100, 3);
    // The int that follows the double moves in front of it. 10 lies at 0, 4 at 4 and 1.5 at 8,
    // which fills 16 bytes without a gap.
    pack.CONDITION_JMP(1, 10, 1.5, 4);
    // 255 is above the signed byte range, so a sign-extended value would show as four bytes of
    // 255. The whole block is compared below to prove that the three bytes after it are zero.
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
    // The array form has to give the same bytes as the form with separate arguments. 16 bytes fit
    // a count and three ids of four bytes each.
    pack.TILLIO_ORx(0, ids, 3);
    EXPECT_EQ(pack.sent[0].block, pack.sent[1].block);
    EXPECT_EQ(pack.sent[0].block.size(), 16u);
    pack.TILLIO(0, 4);
    pack.TILLIO_ORx(0, ids, 1);
    EXPECT_EQ(pack.sent[2].block, pack.sent[3].block);
    pack.TILLSTOP(0, 4);
    // The opcode depends on the count: one axis gives the same OP_TILLSTOP record as TILLSTOP
    // itself, while two axes give OP_TILL_MUTIAXIS_STOP.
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
    // The fixed form takes both ids and then both values, the array form takes two parallel
    // arrays. With a count of 2 only 5 and 6 of regs are used, so the 7 must not appear in the
    // block.
    pack.AND_TABLE2_R_C(0, 5, 6, 1.5, 2.5, 9);
    double vals[] = {1.5, 2.5};
    pack.AND_TABLEx_R_C(0, regs, vals, 2, 9);
    EXPECT_EQ(pack.sent[9].block, pack.sent[10].block);
    // A null list is accepted as long as its count is 0. The cast is needed because the parameter
    // is a pointer to non-const text.
    pack.POP_ERROR_MSG(0, const_cast<LPWSTR>(u"abc"), nullptr, 0);
    EXPECT_EQ(pack.sent[11].block.size(), 64u);
    // Twelve records so far. The refused calls below must leave this number alone, which shows
    // that the count is checked before anything is handed on.
    const size_t before = pack.sent.size();
    // A stop over no axes is refused, unlike the batch with a zero count further down. The other
    // calls here have negative counts.
    EXPECT_THROW(pack.TILL_MUTIAXIS_STOP(0, ids, 0), CMy_Assert_Exception);
    EXPECT_THROW(pack.TILLIO_ORx(0, ids, -1), CMy_Assert_Exception);
    EXPECT_THROW(pack.ANDx_R(0, regs, -3, 1), CMy_Assert_Exception);
    EXPECT_THROW(pack.SET_REG_VAL_BATCH(0, -1, regs, vals), CMy_Assert_Exception);
    EXPECT_THROW(pack.ADD_R_R_BATCH(0, -1, regs, regs, regs), CMy_Assert_Exception);
    EXPECT_THROW(pack.SET_SPACECOORDINATES_INIT_VAL(0, 1, vals, -2), CMy_Assert_Exception);
    EXPECT_THROW(pack.POP_ERROR_MSG(0, const_cast<LPWSTR>(u"a"), regs, -1), CMy_Assert_Exception);
    EXPECT_EQ(pack.sent.size(), before);
    // The block still has 68 bytes with a count of 0, so an empty batch is a record of its own and
    // not a call that does nothing.
    pack.ADD_R_R_BATCH(0, 0, nullptr, nullptr, nullptr);  // empty lists stay allowed
    EXPECT_EQ(pack.sent.back().block.size(), 68u);
}

TEST(InsBuilders, ThePreCheckRefusesThreadsOutsideTheServersRangeWithTheTranslatedNumber) {
    CCapturePack pack;
    // With eight threads the valid numbers are 0 to 7. The test takes 7 as the last one accepted,
    // then 8 and -1 as the nearest ones outside.
    pack.nThreads = 8;
    pack.NOP(7);
    EXPECT_EQ(pack.sent.size(), 1u);
    for (int t : {8, -1}) {
        EXPECT_THROW(pack.NOP(t), CMy_Assert_Exception);
        // The message buffer is static and shared, so its text is copied right after the throw,
        // before another report can replace it.
        const std::u16string report(static_cast<const WCHAR*>(CVCDumpMessage::m_cErrorMsg));
        const std::u16string text = u"指派的线程ID为 " + std::u16string(t == 8 ? u"8" : u"-1") + u" , 运行的范围在 0 - 7";
        EXPECT_NE(report.find(text), std::u16string::npos);
    }
    // the translated number is the one checked and the one sent to
    pack.map = [](int t) { return t == 1000 ? 3 : t; };
    // 1000 itself would be refused with eight threads; it passes because the map turns it into 3
    // before the range check. The final count of 2 is this record and the NOP on thread 7.
    pack.SGO(1000, 2, 1.0);
    EXPECT_EQ(pack.sent.back().nThread, 3);
    EXPECT_EQ(pack.sent.size(), 2u);
}

TEST(InsBuilders, DeviceRegisterReadsTakeOneToFourBytes) {
    SetMessageBoxCapture(true);
    // Drops boxes left from earlier, so that the counts below cover only the boxes of this test.
    TakeCapturedMessageBoxes();
    CCapturePack pack;
    // 1 and 4 are the two ends of the accepted length, and the loop below takes 0 and 5, their
    // neighbours outside.
    pack.TILL_READ_DEVICE_REG(0, 3, 0x6064, 1, 10);
    pack.TILL_READ_DEVICE_REG(0, 3, 0x6064, 4, 10);
    EXPECT_EQ(pack.sent.size(), 2u);
    EXPECT_EQ(ReadInsValue<int32_t>(pack.sent[1].block.data(), 8), 4);
    for (int len : {0, 5}) {
        EXPECT_THROW(pack.TILL_READ_DEVICE_REG(0, 3, 0x6064, len, 10), CMy_Assert_Exception);
        auto boxes = TakeCapturedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        // The box has to name the refused length itself, so the expected text is built from the
        // value of this round.
        EXPECT_NE(boxes[0].text.find(u"当前的值为 " + std::u16string(len ? u"5" : u"0")), std::u16string::npos);
    }
    EXPECT_EQ(pack.sent.size(), 2u);
    SetMessageBoxCapture(false);
}

TEST(InsBuilders, InterpolationPointsLimitsAndAxesAreCheckedBeforeSending) {
    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
    CCapturePack pack;
    // Three points of two axes, stored point by point: pos[3] is point 1, dimension 1, as 1 * 2 +
    // 1 = 3. The values 1e30 and -1e30 are accepted by the first call, so the coordinate bound is
    // inclusive.
    double pos[6] = {0, 1e30, -1e30, 2, 3, 4};
    int axes[2] = {0, 1};
    // 1e-20 and 1e20 are accepted as limits. The NaN in acc also passes in the first call, whereas
    // a NaN among the coordinates is refused below.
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
        // Point and dimension are counted from zero in the text, and the flat index goes with
        // them. The same name must also be found in the report, so both ways of telling the user
        // are covered.
        EXPECT_NE(boxes[0].text.find(u"fPosList 的第 1 个点的第 1 个维度数据（即 fPosList[3] ）"), std::u16string::npos);
        EXPECT_NE(std::u16string(static_cast<const WCHAR*>(CVCDumpMessage::m_cErrorMsg)).find(u"fPosList[3]"),
                  std::u16string::npos);
    }
    // Back to a good value, so that the velocity is the only possible cause of the next refusals.
    pos[3] = 2;
    // Two values below the accepted range and one above it, all in the second axis, so checking
    // only the first would not be enough.
    for (double bad : {0.0, -1.0, 2e20}) {
        vel[1] = bad;
        EXPECT_THROW(pack.TILL_INTERPOLATION_S(0, pos, axes, 2, 3, vel, acc, jerk, used, 1, 1, 1, 5),
                     CMy_Assert_Exception);
        // Taking the boxes also empties the queue, which is why each round can expect exactly one.
        EXPECT_EQ(TakeCapturedMessageBoxes().size(), 1u);
    }
    vel[1] = 1;
    // Axis 0 appears twice. The other arrays get a third entry with acceptable values, so the
    // repeated id is all that is left to refuse.
    int three[3] = {0, 1, 0};
    double pos3[3] = {0, 0, 0}, lim3[3] = {1, 1, 1};
    int used3[3] = {1, 1, 1};
    EXPECT_THROW(pack.TILL_INTERPOLATION_S(0, pos3, three, 3, 1, lim3, lim3, lim3, used3, 1, 1, 1, 5),
                 CMy_Assert_Exception);
    // at() throws when no box was captured, so a missing box fails the test and is not read past
    // the end.
    EXPECT_NE(TakeCapturedMessageBoxes().at(0).text.find(u"不能重复"), std::u16string::npos);
    EXPECT_THROW(pack.TILL_INTERPOLATION_S(0, pos, axes, 0, 3, vel, acc, jerk, used, 1, 1, 1, 5), CMy_Assert_Exception);
    EXPECT_THROW(pack.TILL_INTERPOLATION_S(0, pos, axes, 2, -1, vel, acc, jerk, used, 1, 1, 1, 5),
                 CMy_Assert_Exception);
    // The two bad counts above are only required to throw; whatever boxes they caused are cleared
    // here.
    TakeCapturedMessageBoxes();
    // An axis count of -1 stands for a client that has not connected. The call is refused with a
    // request to connect first, although its arguments are otherwise acceptable.
    pack.nAxes = -1;
    EXPECT_THROW(pack.TILL_INTERPOLATION_S(0, pos, axes, 2, 3, vel, acc, jerk, used, 1, 1, 1, 5), CMy_Assert_Exception);
    EXPECT_NE(std::u16string(static_cast<const WCHAR*>(CVCDumpMessage::m_cErrorMsg))
                  .find(u"调用 CheckInterpolationUseAxisIDCorrect 之前必须先调用 ConnectControlServer 连接服务端"),
              std::u16string::npos);
    EXPECT_EQ(pack.sent.size(), 1u);
    SetMessageBoxCapture(false);
}

namespace {
// The flat form of a record made by the encoder itself, as the seam keeps it.
Captured FlatOf(CMotionCodeStruct& ins) {
    // The flat form starts with the opcode in bytes 0 to 3 and the block length in bytes 4 to 7;
    // the block follows from byte 8. The bytes are copied out because flat ends with this
    // function. The thread is set to 0, as the record carries none.
    CMotionCodeFlatForm flat(&ins);
    const auto* p = static_cast<const unsigned char*>(flat.GetData());
    int op = 0, n = 0;
    std::memcpy(&op, p, 4);
    std::memcpy(&n, p + 4, 4);
    return {0, op, Bytes(p + 8, p + 8 + n)};
}
}  // namespace

// A builder over a list is its encoder over the values in parameter order:
// the count, the order of the values and the opcode are what a machine
// builder relies on. Every list has distinct values, so a swap or a lost
// entry shows.
TEST(InsBuilders, EveryListBuilderIsItsEncoderOverTheValuesInParameterOrder) {
    // Each list has its own start and step, so no value occurs in two of them. The lists are
    // longer than many of the counts used: TILLIO_OR2 must hold 301 and 308, and a 315 in its
    // block would betray a wrong count.
    int a[] = {301, 308, 315, 322}, b[] = {401, 409, 417, 425}, c[] = {501, 511, 521, 531}, e[] = {601, 613, 625, 637};
    double v[] = {1000.25, 1017.75, 1035.25, 1052.75};
    // build goes through the builder and the seam, encode calls the encoder directly; both must
    // give the same opcode and block.
    struct Case {
        const char* what;
        int nOpcode;
        std::function<void(CCapturePack&)> build;
        std::function<void(CMotionCodeStruct&)> encode;
    };
    const Case cases[] = {
        {"TILLIO", OP_TILLIO_ORx, [&](CCapturePack& p) { p.TILLIO(0, a[0]); },
         [&](CMotionCodeStruct& s) { s.Create_INS_TILLIO_ORx(a, 1); }},
        {"TILLIO_OR2", OP_TILLIO_ORx, [&](CCapturePack& p) { p.TILLIO_OR2(0, a[0], a[1]); },
         [&](CMotionCodeStruct& s) { s.Create_INS_TILLIO_ORx(a, 2); }},
        {"TILLIO_OR3", OP_TILLIO_ORx, [&](CCapturePack& p) { p.TILLIO_OR3(0, a[0], a[1], a[2]); },
         [&](CMotionCodeStruct& s) { s.Create_INS_TILLIO_ORx(a, 3); }},
        {"TILLIO_OR4", OP_TILLIO_ORx, [&](CCapturePack& p) { p.TILLIO_OR4(0, a[0], a[1], a[2], a[3]); },
         [&](CMotionCodeStruct& s) { s.Create_INS_TILLIO_ORx(a, 4); }},
        {"TILLIO_NEG", OP_TILLIO_NEG, [&](CCapturePack& p) { p.TILLIO_NEG(0, a[0]); },
         [&](CMotionCodeStruct& s) { s.Create_INS_TILLIO_NEG_ORx(a); }},
        {"TILLSTOP", OP_TILLSTOP, [&](CCapturePack& p) { p.TILLSTOP(0, a[0]); },
         [&](CMotionCodeStruct& s) { s.Create_INS_TILLSTOP_ANDx(a, 1); }},
        {"TILL_MUTIAXIS_STOP", OP_TILL_MUTIAXIS_STOP, [&](CCapturePack& p) { p.TILL_MUTIAXIS_STOP(0, a, 3); },
         [&](CMotionCodeStruct& s) { s.Create_INS_TILLSTOP_ANDx(a, 3); }},
        {"AND_TABLE1_R_C", OP_AND_TABLEx_R_C, [&](CCapturePack& p) { p.AND_TABLE1_R_C(0, a[0], v[0], 99); },
         [&](CMotionCodeStruct& s) { s.Create_INS_AND_TABLEx_R_C(a, v, 1, 99); }},
        {"AND_TABLE2_R_C", OP_AND_TABLEx_R_C, [&](CCapturePack& p) { p.AND_TABLE2_R_C(0, a[0], a[1], v[0], v[1], 99); },
         [&](CMotionCodeStruct& s) { s.Create_INS_AND_TABLEx_R_C(a, v, 2, 99); }},
        {"AND_TABLE3_R_C", OP_AND_TABLEx_R_C,
         [&](CCapturePack& p) { p.AND_TABLE3_R_C(0, a[0], a[1], a[2], v[0], v[1], v[2], 99); },
         [&](CMotionCodeStruct& s) { s.Create_INS_AND_TABLEx_R_C(a, v, 3, 99); }},
        {"AND_TABLE4_R_C", OP_AND_TABLEx_R_C,
         [&](CCapturePack& p) { p.AND_TABLE4_R_C(0, a[0], a[1], a[2], a[3], v[0], v[1], v[2], v[3], 99); },
         [&](CMotionCodeStruct& s) { s.Create_INS_AND_TABLEx_R_C(a, v, 4, 99); }},
        {"AND_TABLEx_R_C", OP_AND_TABLEx_R_C, [&](CCapturePack& p) { p.AND_TABLEx_R_C(0, a, v, 4, 99); },
         [&](CMotionCodeStruct& s) { s.Create_INS_AND_TABLEx_R_C(a, v, 4, 99); }},
        {"AND2_R", OP_ANDx_R, [&](CCapturePack& p) { p.AND2_R(0, a[0], a[1], 99); },
         [&](CMotionCodeStruct& s) { s.Create_INS_ANDx_R(a, 2, 99); }},
        {"AND3_R", OP_ANDx_R, [&](CCapturePack& p) { p.AND3_R(0, a[0], a[1], a[2], 99); },
         [&](CMotionCodeStruct& s) { s.Create_INS_ANDx_R(a, 3, 99); }},
        {"AND4_R", OP_ANDx_R, [&](CCapturePack& p) { p.AND4_R(0, a[0], a[1], a[2], a[3], 99); },
         [&](CMotionCodeStruct& s) { s.Create_INS_ANDx_R(a, 4, 99); }},
        {"ANDx_R", OP_ANDx_R, [&](CCapturePack& p) { p.ANDx_R(0, a, 4, 99); },
         [&](CMotionCodeStruct& s) { s.Create_INS_ANDx_R(a, 4, 99); }},
        {"OR2_R", OP_ORx_R, [&](CCapturePack& p) { p.OR2_R(0, a[0], a[1], 99); },
         [&](CMotionCodeStruct& s) { s.Create_INS_ORx_R(a, 2, 99); }},
        {"ORx_R", OP_ORx_R, [&](CCapturePack& p) { p.ORx_R(0, a, 3, 99); },
         [&](CMotionCodeStruct& s) { s.Create_INS_ORx_R(a, 3, 99); }},
        {"XORx_R", OP_XORx_R, [&](CCapturePack& p) { p.XORx_R(0, a, 3, 99); },
         [&](CMotionCodeStruct& s) { s.Create_INS_XORx_R(a, 3, 99); }},
        {"SET_REG_VAL_BATCH", OP_SET_REG_VAL_BATCH, [&](CCapturePack& p) { p.SET_REG_VAL_BATCH(0, 3, a, v); },
         [&](CMotionCodeStruct& s) { s.Create_INS_SET_REG_VAL_BATCH(3, a, v); }},
        {"SET_SPACECOORDINATES_INIT_VAL", OP_SET_SPACECOORDINATES_INIT_VAL,
         [&](CCapturePack& p) { p.SET_SPACECOORDINATES_INIT_VAL(0, 6, v, 3); },
         [&](CMotionCodeStruct& s) { s.Create_INS_SET_SPACECOORDINATES_INIT_VAL(6, v, 3); }},
        {"IMD_GO_R_BATCH", OP_IMD_GO_R_BATCH, [&](CCapturePack& p) { p.IMD_GO_R_BATCH(0, 3, a, b, c); },
         [&](CMotionCodeStruct& s) { s.Create_INS_IMD_GO_R_BATCH(3, a, b, c); }},
        {"CHECK_AXIS_JOINT_INTERPOLATION_THREAD_BATCH", OP_CHECK_AXIS_JOINT_INTERPOLATION_THREAD_BATCH,
         [&](CCapturePack& p) { p.CHECK_AXIS_JOINT_INTERPOLATION_THREAD_BATCH(0, 3, a, b); },
         [&](CMotionCodeStruct& s) { s.Create_INS_CHECK_AXIS_JOINT_INTERPOLATION_THREAD_BATCH(3, a, b); }},
        {"TRANSLATE_DEVICEPOS_2_LOGICALPOS_BATCH", OP_TRANSLATE_DEVICEPOS_2_LOGICALPOS_BATCH,
         [&](CCapturePack& p) { p.TRANSLATE_DEVICEPOS_2_LOGICALPOS_BATCH(0, 3, a, b, c); },
         [&](CMotionCodeStruct& s) { s.Create_INS_TRANSLATE_DEVICEPOS_2_LOGICALPOS_BATCH(3, a, b, c); }},
        {"ADD_R_R_BATCH", OP_ADD_R_R_BATCH, [&](CCapturePack& p) { p.ADD_R_R_BATCH(0, 3, a, b, c); },
         [&](CMotionCodeStruct& s) { s.Create_INS_ADD_R_R_BATCH(3, a, b, c); }},
        {"MUL_R_R_BATCH", OP_MUL_R_R_BATCH, [&](CCapturePack& p) { p.MUL_R_R_BATCH(0, 3, a, b, c); },
         [&](CMotionCodeStruct& s) { s.Create_INS_MUL_R_R_BATCH(3, a, b, c); }},
        {"CMPLE_R_R_BATCH", OP_CMPLE_R_R_BATCH, [&](CCapturePack& p) { p.CMPLE_R_R_BATCH(0, 3, a, b, c); },
         [&](CMotionCodeStruct& s) { s.Create_INS_CMPLE_R_R_BATCH(3, a, b, c); }},
        {"FLOOR_R_BATCH", OP_FLOOR_R_BATCH, [&](CCapturePack& p) { p.FLOOR_R_BATCH(0, 3, a, b); },
         [&](CMotionCodeStruct& s) { s.Create_INS_FLOOR_R_BATCH(3, a, b); }},
        {"GET_DATA_FROM_FIFO_BATCH", OP_GET_DATA_FROM_FIFO_BATCH,
         [&](CCapturePack& p) { p.GET_DATA_FROM_FIFO_BATCH(0, 3, a, b, c, e); },
         [&](CMotionCodeStruct& s) { s.Create_INS_GET_DATA_FROM_FIFO_BATCH(3, a, b, c, e); }},
        {"GET_FIFO_LEN_BATCH", OP_GET_FIFO_LEN_BATCH, [&](CCapturePack& p) { p.GET_FIFO_LEN_BATCH(0, 3, a, b); },
         [&](CMotionCodeStruct& s) { s.Create_INS_GET_FIFO_LEN_BATCH(3, a, b); }},
        {"PEAK_FIFO_DATA_BATCH", OP_PEAK_FIFO_DATA_BATCH,
         [&](CCapturePack& p) { p.PEAK_FIFO_DATA_BATCH(0, 3, a, b, c, e); },
         [&](CMotionCodeStruct& s) { s.Create_INS_PEAK_FIFO_DATA_BATCH(3, a, b, c, e); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CCapturePack pack;
        k.build(pack);
        ASSERT_EQ(pack.sent.size(), 1u);
        CMotionCodeStruct expected;
        k.encode(expected);
        const Captured want = FlatOf(expected);
        EXPECT_EQ(pack.sent[0].nOpcode, k.nOpcode);
        // The encoder chooses the opcode itself, so its choice is checked too:
        // Create_INS_TILLSTOP_ANDx gives OP_TILLSTOP for one axis and OP_TILL_MUTIAXIS_STOP for
        // three.
        EXPECT_EQ(want.nOpcode, k.nOpcode);
        EXPECT_EQ(pack.sent[0].block, want.block);
        const char* reason = nullptr;
        // Equal blocks prove only that builder and encoder agree. The validator adds an
        // independent judgement, which would catch a mistake common to both.
        EXPECT_EQ(ValidateInsBlock(pack.sent[0].nOpcode, pack.sent[0].block.data(),
                                   static_cast<int>(pack.sent[0].block.size()), &reason),
                  1)
            << (reason ? reason : "");
    }
}

TEST(InsBuilders, DeviceRegisterReadsPlaceEachParameterAtItsField) {
    CCapturePack pack;
    pack.TILL_READ_DEVICE_REG(0, 3, 0x6064, 2, 10);
    ASSERT_EQ(pack.sent.size(), 1u);
    const InsOpcodeDesc& desc = GetInsOpcodeDesc(OP_TILL_READ_DEVICE_REG);
    // Four different values, so two swapped fields cannot cancel out. The length 2 lies inside the
    // accepted 1 to 4.
    const std::pair<const char*, int> fields[] = {{"nCanID", 3}, {"nAddr", 0x6064}, {"ndatalen", 2}, {"nTargetRegID", 10}};
    for (const auto& [name, value] : fields) {
        const InsFieldDesc* f = FindInsField(desc, name);
        ASSERT_NE(f, nullptr) << name;
        EXPECT_EQ(ReadField(pack.sent[0].block, *f), value) << name;
    }
}

// Each limit of the interpolation is checked for every axis and refused with
// its own text; the axis ids are refused at both ends of their range; a bad
// coordinate is found in the last point too; and what is sent is the
// encoder's record over the caller's values.
TEST(InsBuilders, InterpolationRefusesEachLimitAndAxisAtItsBoundAndSendsTheCallersValues) {
    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
    // Defaults that pass the checks. Each case starts from a new copy and spoils one value, so the
    // refusal can be put down to that value alone.
    struct Args {
        double pos[6] = {0, 1, 2, 3, 4, 5};
        int axes[2] = {0, 1};
        double vel[2] = {1, 2}, acc[2] = {3, 4}, jerk[2] = {5, 6};
        int used[2] = {1, 0};
        double cv = 1.5, ca = 2.5, cj = 3.5;
    };
    auto send = [](CCapturePack& p, Args& a) {
        p.TILL_INTERPOLATION_S(0, a.pos, a.axes, 2, 3, a.vel, a.acc, a.jerk, a.used, a.cv, a.ca, a.cj, 42);
    };
    struct Case {
        const char* what;
        void (*spoil)(Args&);
        const char16_t* box;  // a part of the box's text
    };
    // The spoiled array entries are index 1 or, for the point, index 5 = 2 * 2 + 1, the very last
    // coordinate. A check that stops after the first axis or before the last point would let them
    // through.
    const Case cases[] = {
        {"last point", [](Args& a) { a.pos[5] = 2e30; }, u"fPosList 的第 2 个点的第 1 个维度数据（即 fPosList[5] ）"},
        {"axis velocity", [](Args& a) { a.vel[1] = 0; }, u"fMaxAxisVel[1] = "},
        {"axis acceleration", [](Args& a) { a.acc[1] = 2e20; }, u"fMaxAxisAcc[1] = "},
        {"axis jerk", [](Args& a) { a.jerk[1] = -1; }, u"fMaxAxisJert[1] = "},
        {"combined velocity", [](Args& a) { a.cv = 0; }, u"fMaxCombineVel = "},
        {"combined acceleration", [](Args& a) { a.ca = 2e20; }, u"fMaxCombineAcc = "},
        {"combined jerk", [](Args& a) { a.cj = -1; }, u"fMaxCombineJert = "},
        {"negative axis", [](Args& a) { a.axes[1] = -1; }, u"所有 pInterAxisIDs 的值必须 >= 0 并且 < 32"},
        {"axis equal to the axis count", [](Args& a) { a.axes[1] = 32; }, u"所有 pInterAxisIDs 的值必须 >= 0 并且 < 32"},
    };
    // Shared by all the cases, so the one check after the loop shows that none of them sent
    // anything.
    CCapturePack pack;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Args a;
        c.spoil(a);
        EXPECT_THROW(send(pack, a), CMy_Assert_Exception);
        const auto boxes = TakeCapturedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find(c.box), std::u16string::npos);
    }
    EXPECT_TRUE(pack.sent.empty());

    Args a;
    // 31 is the highest axis id accepted, next to the 32 refused above.
    a.axes[1] = 31;
    send(pack, a);
    ASSERT_EQ(pack.sent.size(), 1u);
    CMotionCodeStruct expected;
    expected.Create_INS_TILL_INTERPOLATION_S_PRECODE(a.pos, a.axes, 2, 3, a.vel, a.acc, a.jerk, a.used, 1.5, 2.5, 3.5,
                                                     42);
    EXPECT_EQ(pack.sent[0].block, FlatOf(expected).block);
    SetMessageBoxCapture(false);
}
