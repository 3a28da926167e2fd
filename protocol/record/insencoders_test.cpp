// The encoders write the blocks the validator accepts and the decoders read
// back; the byte layouts of the direct forms and of the flat-pack chains.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "basekit/hooks/vcdumpmessage.h"
#include "protocol/record/insbuild_testhelper.h"
#include "protocol/record/insdisp.h"
#include "protocol/record/insvalidator.h"
#include "protocol/record/motioncodestruct.h"

namespace {
using Ins = std::unique_ptr<CMotionCodeStruct>;

Bytes BlockBytes(const CMotionCodeStruct& ins) {
    return Bytes(ins.m_pInsData, ins.m_pInsData + ins.m_nInsDataLen);
}
int32_t I32At(const CMotionCodeStruct& ins, int offset) { return ReadInsValue<int32_t>(ins.m_pInsData, offset); }
// Element i of a decoded list: packed lists are not aligned, so they are read by copying.
template <typename T>
T Elem(const T* p, int i) {
    return ReadInsValue<T>(p + i, 0);
}

// The block passes the server's structure check.
void ExpectValid(const CMotionCodeStruct& ins) {
    // A block that passes may leave reason null, and streaming a null char pointer is undefined,
    // hence the fallback to an empty text.
    const char* reason = nullptr;
    EXPECT_EQ(ValidateInsBlock(ins.m_nInsType, ins.m_pInsData, ins.m_nInsDataLen, &reason), 1)
        << "opcode " << ins.m_nInsType << ": " << (reason ? reason : "");
}
}  // namespace

TEST(InsEncoders, DirectFormsHaveTheirExactBytes) {
    const int io[] = {4, 9, 2};
    Ins a(new CMotionCodeStruct);
    a->Create_INS_TILLIO_ORx(io, 3);
    EXPECT_EQ(a->m_nInsType, OP_TILLIO_ORx);
    // The expected bytes are written out by CountedBlock and not by an encoder, so a layout error
    // cannot cancel itself out. Here they are four int32 values: 3, 4, 9, 2.
    EXPECT_EQ(BlockBytes(*a), CountedBlock<int>({3}, {4, 9, 2}));
    ExpectValid(*a);

    const int regs[] = {5, 6};
    Ins b(new CMotionCodeStruct);
    b->Create_INS_ANDx_R(regs, 2, 8);
    EXPECT_EQ(b->m_nInsType, OP_ANDx_R);
    EXPECT_EQ(BlockBytes(*b), CountedBlock<int>({2, 8}, {5, 6}));
    ExpectValid(*b);

    Ins one(new CMotionCodeStruct), two(new CMotionCodeStruct);
    // io has three ids; the count says how many are taken, and it also picks the opcode. One id
    // makes 4 + 4 = 8 bytes.
    one->Create_INS_TILLSTOP_ANDx(io, 1);
    two->Create_INS_TILLSTOP_ANDx(io, 2);
    EXPECT_EQ(one->m_nInsType, OP_TILLSTOP);
    EXPECT_EQ(one->m_nInsDataLen, 8);
    EXPECT_EQ(two->m_nInsType, OP_TILL_MUTIAXIS_STOP);
    ExpectValid(*one);
    ExpectValid(*two);

    const double vals[] = {1.5, -2.25};
    Ins t(new CMotionCodeStruct);
    t->Create_INS_AND_TABLEx_R_C(regs, vals, 2, 11);
    // 8 bytes of head and two 16-byte elements. ASSERT stops the test if the length is off, since
    // the reads below go up to byte 40.
    ASSERT_EQ(t->m_nInsDataLen, 40);
    EXPECT_EQ(I32At(*t, 0), 2);
    EXPECT_EQ(I32At(*t, 4), 11);
    EXPECT_EQ(I32At(*t, 8), 5);
    EXPECT_EQ(I32At(*t, 12), 0);  // padding is zero
    EXPECT_EQ(ReadInsValue<double>(t->m_pInsData, 16), 1.5);
    EXPECT_EQ(I32At(*t, 24), 6);
    EXPECT_EQ(ReadInsValue<double>(t->m_pInsData, 32), -2.25);
    int *pr = nullptr, n = 0, dest = 0;
    double* pv = nullptr;
    ASSERT_EQ(t->Get_INS_AND_TABLEx_R_C(pr, pv, n, dest), 1);
    EXPECT_EQ(Elem(pv, 1), -2.25);

    Ins neg(new CMotionCodeStruct);
    neg->Create_INS_TILLIO_NEG_ORx(io);
    int id = 0;
    ASSERT_EQ(neg->Get_INS_TILLIO_NEG(id), 1);
    EXPECT_EQ(id, 4);

    Ins scale(new CMotionCodeStruct);
    // The one encoder tried twice on the same record: another one would throw at its check for a
    // fresh record. The values expected below are from the second call.
    scale->Create_INS_SET_AXIS_SCALE(3, 0.5);
    scale->Create_INS_SET_AXIS_SCALE(7, 2.5);  // replaces what it held
    EXPECT_EQ(I32At(*scale, 0), 7);
    EXPECT_EQ(ReadInsValue<double>(scale->m_pInsData, 8), 2.5);
    EXPECT_EQ(scale->m_nInsDataLen, 16);
}

TEST(InsEncoders, BatchChainsHaveTheirHeadersAndDecode) {
    const int l1[] = {1, 2}, l2[] = {3, 4}, l3[] = {5, 6};
    Ins b(new CMotionCodeStruct);
    b->Create_INS_ADD_R_R_BATCH(2, l1, l2, l3);
    ASSERT_EQ(b->m_nInsDataLen, 92);
    // {size, count, data, next} of the four arrays
    const int heads[4][4] = {{4, 1, 16, 20}, {4, 2, 36, 44}, {4, 2, 60, 68}, {4, 2, 84, -1}};
    // Start of each array header, equal to next in the header before it. The second array starts
    // at 20, its data at 20 + 16 = 36 takes 8 bytes, and so the third starts at 44. The last one
    // ends the chain with -1.
    const int at[4] = {0, 20, 44, 68};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(I32At(*b, at[i] + 4 * j), heads[i][j]) << i << "," << j;
    ExpectValid(*b);
    int n = 0;
    int *p1 = nullptr, *p2 = nullptr, *p3 = nullptr;
    ASSERT_EQ(b->Get_INS_ADD_R_R_BATCH(n, p1, p2, p3), 1);
    EXPECT_EQ(n, 2);
    // 6 occurs in l3 alone, so this also shows that the third list stayed third.
    EXPECT_EQ(Elem(p3, 1), 6);

    Ins empty(new CMotionCodeStruct);
    empty->Create_INS_CMPLE_R_R_BATCH(0, nullptr, nullptr, nullptr);
    // 20 bytes for the count array and three bare headers of 16. Null lists are accepted because
    // the count is 0.
    EXPECT_EQ(empty->m_nInsDataLen, 68);
    // The last header starts at 52 and its next member 12 bytes later, at 64; -1 closes the chain
    // even when the lists are empty.
    EXPECT_EQ(I32At(*empty, 68 - 16 + 12), -1);
    ExpectValid(*empty);

    const double v[] = {1.5, -2.0};
    Ins r(new CMotionCodeStruct);
    r->Create_INS_SET_REG_VAL_BATCH(2, l1, v);
    ExpectValid(*r);
    int* regs = nullptr;
    double* vals = nullptr;
    ASSERT_EQ(r->Get_INS_SET_REG_VAL_BATCH(n, regs, vals), 1);
    EXPECT_EQ(Elem(vals, 1), -2.0);

    // every batch encoder gives a block the server accepts
    const int l4[] = {7, 8};
    std::vector<Ins> all;
    // The pointer returned stays good when the vector grows: the unique_ptr moves, the record it
    // owns does not.
    auto make = [&] { all.emplace_back(new CMotionCodeStruct); return all.back().get(); };
    make()->Create_INS_IMD_GO_R_BATCH(2, l1, l2, l3);
    make()->Create_INS_CHECK_AXIS_JOINT_INTERPOLATION_THREAD_BATCH(2, l1, l2);
    make()->Create_INS_TRANSLATE_DEVICEPOS_2_LOGICALPOS_BATCH(2, l1, l2, l3);
    make()->Create_INS_MUL_R_R_BATCH(2, l1, l2, l3);
    make()->Create_INS_FLOOR_R_BATCH(2, l1, l2);
    make()->Create_INS_GET_DATA_FROM_FIFO_BATCH(2, l1, l2, l3, l4);
    make()->Create_INS_GET_FIFO_LEN_BATCH(2, l1, l2);
    make()->Create_INS_PEAK_FIFO_DATA_BATCH(2, l1, l2, l3, l4);
    for (const Ins& i : all) ExpectValid(*i);
}

TEST(InsEncoders, PopErrorMessageCarriesTheTextWithItsZero) {
    Ins p(new CMotionCodeStruct);
    p->Create_INS_POP_ERROR_MSG(u"abc", nullptr, 0);
    // Head array 16 + 8, text array 16 + 4 * 2, id array 16 + 0.
    ASSERT_EQ(p->m_nInsDataLen, 64);
    // The head's bytes begin at 16, behind the first array header. Three letters and the zero make
    // 4 units.
    EXPECT_EQ(I32At(*p, 16), 4);
    EXPECT_EQ(I32At(*p, 20), 0);
    ExpectValid(*p);
    const int regs[] = {3, 9};
    Ins q(new CMotionCodeStruct);
    q->Create_INS_POP_ERROR_MSG(u"x=%f", regs, 2);
    WCHAR* text = nullptr;
    int* ids = nullptr;
    int n = 0;
    ASSERT_EQ(q->Get_INS_POP_ERROR_MSG(text, ids, n), 1);
    // Building the string reads up to a zero unit, so this works because the zero was stored with
    // the text.
    EXPECT_EQ(std::u16string(text), u"x=%f");
    EXPECT_EQ(n, 2);
    EXPECT_EQ(Elem(ids, 1), 9);
}

TEST(InsEncoders, InterpolationAndOutlineBlocksDecode) {
    const double pos[] = {0, 1, 2, 10, 11, 12};  // 2 axes x 3 points
    const int axes[] = {0, 1}, used[] = {1, 0};
    const double vel[] = {5, 6}, acc[] = {7, 8}, jerk[] = {9, 10};
    Ins s(new CMotionCodeStruct);
    s->Create_INS_TILL_INTERPOLATION_S_PRECODE(pos, axes, 2, 3, vel, acc, jerk, used, 1.5, 2.5, 3.5, 42);
    ExpectValid(*s);
    double *fp = nullptr, *fv = nullptr, *fa = nullptr, *fj = nullptr, cv = 0, ca = 0, cj = 0;
    int *pa = nullptr, *pu = nullptr, dem = 0, cnt = 0, line = 0;
    ASSERT_EQ(s->Get_INS_TILL_INTERPOLATION_S_PRECODE(fp, pa, dem, cnt, fv, fa, fj, pu, cv, ca, cj, line), 1);
    EXPECT_EQ(dem, 2);
    EXPECT_EQ(cnt, 3);
    EXPECT_EQ(Elem(fp, 5), 12);
    // Velocity, acceleration and jerk have values of their own, so 10 at this place shows that the
    // three equally sized lists were not exchanged.
    EXPECT_EQ(Elem(fj, 1), 10);
    EXPECT_EQ(cj, 3.5);
    EXPECT_EQ(line, 42);

    const double par[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};  // 7 x 2
    const double lens[] = {0.5, 0.25};
    Ins q(new CMotionCodeStruct);
    q->Create_INS_GET_INTERPOLATION_LINELEN_FROM_LINETIME_EX(3, 4, 5, par, 7, 2, 9.5, lens);
    ExpectValid(*q);
    int slot = 0, in = 0, out = 0, rows = 0, cols = 0;
    double* m = nullptr;
    double* l = nullptr;
    double span = 0;
    ASSERT_EQ(q->Get_INS_GET_INTERPOLATION_LINELEN_FROM_LINETIME_EX(slot, in, out, m, rows, cols, span, l), 1);
    EXPECT_EQ(rows * cols, 14);
    EXPECT_EQ(Elem(l, 1), 0.25);
    EXPECT_EQ(span, 9.5);
    Ins q2(new CMotionCodeStruct), q3(new CMotionCodeStruct);
    q2->Create_INS_GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME_EX(1, 2, 3, 4, par, 7, 2, 1.0);
    q3->Create_INS_GET_INTERPOLATION_LINETIME_FROM_RUNTIME_EX(1, 2, 3, par, 7, 2, 1.0);
    ExpectValid(*q2);
    ExpectValid(*q3);
    // Head array 16 + 40, matrix array 16 + 14 * 8, in all 184 bytes. The head's three register
    // ids run from 24 to 36, and its f64 member rounds the size up to 40.
    EXPECT_EQ(q2->m_nInsDataLen, 16 + 40 + 16 + 14 * 8);

    const unsigned char conv[] = {9, 8, 7};
    Ins c(new CMotionCodeStruct);
    c->Create_INS_SET_SPACECOORDINATES(6, conv, 3);
    ExpectValid(*c);
    int cs = 0;
    ASSERT_EQ(c->Get_INS_SET_SPACECOORDINATES(cs), 1);
    EXPECT_EQ(cs, 6);
}

TEST(InsEncoders, AfterEndBlockStoresTheSectionMatricesOutsideKindTwo) {
    // one axis (7 parameter rows), two sections, speed plan 7 x 3
    double par[14], plan[21], sec2[2] = {2, 2}, sec3[2] = {3, 3}, sec4[2] = {4, 4};
    // Distinct numbers in the two matrices tell them apart: par runs from 0 to 13, plan from 100
    // to 120.
    for (int i = 0; i < 14; ++i) par[i] = i;
    for (int i = 0; i < 21; ++i) plan[i] = 100 + i;
    const double end[] = {5}, j[] = {6}, a[] = {7}, v[] = {8};
    const int ids[] = {3};
    for (int kind : {1, 2}) {
        SCOPED_TRACE(kind);
        Ins r(new CMotionCodeStruct);
        // Both kind arguments get the same value, as the encoder demands. Kind 2 passes 0 plan
        // rows and columns, but still hands over plan and the section arrays, which are then left
        // out of the block.
        r->Create_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END(7, 2, par, kind == 2 ? 0 : 7, kind == 2 ? 0 : 3, plan, 77,
                                                             end, ids, sec2, sec3, sec4, j, a, v, 1, kind, 1.0, 2.0,
                                                             3.0, kind);
        ExpectValid(*r);
        // 16 skips the array header, 12 reaches nMainLineParRows in the head. Kind 2 passed 0
        // rows, and 7 is expected all the same.
        EXPECT_EQ(I32At(*r, 16 + 12), 7);  // speed-plan rows always recorded
        int orow, ocol, mrow, mcnt, line, seam, pk;
        double *op, *mp, *ep, *s2, *s3, *s4, *mj, *ma, *mv, cj, ca, cv;
        int* ax;
        ASSERT_EQ(r->Get_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END(orow, ocol, op, mrow, mcnt, mp, line, ep, ax, s2,
                                                                   s3, s4, mj, ma, mv, seam, pk, cj, ca, cv),
                  1);
        EXPECT_EQ(line, 77);
        // mv is the last array in both layouts, so finding 8 there shows that the decoder kept
        // count of the arrays before it.
        EXPECT_EQ(Elem(mv, 0), 8);
        EXPECT_EQ(cv, 3.0);
        if (kind == 1) {
            EXPECT_EQ(mcnt, 3);
            EXPECT_EQ(Elem(mp, 20), 120);
            // decoded in the engine's order: vel (second), acc (third), jerk (fourth)
            EXPECT_EQ(Elem(s2, 0), 2);
            // The chain holds fourth, third, second, and the decoder turns the order round again.
            EXPECT_EQ(Elem(s3, 0), 3);
            EXPECT_EQ(Elem(s4, 0), 4);
        } else {
            // Kind 2 has no section arrays in its chain, and the decoder reports that as null.
            EXPECT_EQ(s2, nullptr);
        }
    }
}

TEST(InsEncoders, NegativeCountsAreRefusedBeforeAnythingIsMade) {
    const int ids[] = {1, 2};
    const double vals[] = {1, 2};
    // Besides negative counts the list holds an empty axis list, kinds that disagree, a wrong
    // number of rows and lists missing behind a count. The two-element arrays are enough although
    // larger matrices are claimed, because the refusal comes before those matrices are copied.
    const std::vector<std::function<void(CMotionCodeStruct&)>> refused = {
        [&](CMotionCodeStruct& r) { r.Create_INS_TILLSTOP_ANDx(ids, 0); },
        [&](CMotionCodeStruct& r) { r.Create_INS_TILLIO_ORx(ids, -1); },
        [&](CMotionCodeStruct& r) { r.Create_INS_ANDx_R(ids, -2, 1); },
        [&](CMotionCodeStruct& r) { r.Create_INS_AND_TABLEx_R_C(ids, vals, -1, 1); },
        [&](CMotionCodeStruct& r) { r.Create_INS_SET_REG_VAL_BATCH(-1, ids, vals); },
        [&](CMotionCodeStruct& r) { r.Create_INS_FLOOR_R_BATCH(-5, ids, ids); },
        [&](CMotionCodeStruct& r) { r.Create_INS_POP_ERROR_MSG(u"a", ids, -1); },
        [&](CMotionCodeStruct& r) { r.Create_INS_SET_SPACECOORDINATES_INIT_VAL(0, vals, -1); },
        [&](CMotionCodeStruct& r) {
            r.Create_INS_TILL_INTERPOLATION_S_PRECODE(vals, ids, -1, 2, vals, vals, vals, ids, 1, 1, 1, 0);
        },
        [&](CMotionCodeStruct& r) {
            r.Create_INS_TILL_INTERPOLATION_S_PRECODE(vals, ids, 1, -2, vals, vals, vals, ids, 1, 1, 1, 0);
        },
        [&](CMotionCodeStruct& r) {  // speed plan of 6 rows outside kind 2
            r.Create_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END(7, 0, vals, 6, 0, vals, 0, vals, ids, vals, vals, vals,
                                                                vals, vals, vals, 0, 1, 0, 0, 0, 1);
        },
        // Blocks the server's check would refuse (and close the link for).
        [&](CMotionCodeStruct& r) {  // no parameter row: the line time is missing
            // Both kinds are 2, so the agreement check passes and the row check has to refuse.
            r.Create_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END(0, 0, vals, 0, 0, vals, 0, vals, ids, vals, vals, vals,
                                                                vals, vals, vals, 0, 2, 0, 0, 0, 2);
        },
        [&](CMotionCodeStruct& r) {  // header kind 2, laid out as kind 1
            // Both matrices have their 7 rows, so the disagreement of the kinds is the one reason
            // left to refuse.
            r.Create_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END(7, 1, vals, 7, 1, vals, 0, vals, ids, vals, vals, vals,
                                                                vals, vals, vals, 0, 2, 0, 0, 0, 1);
        },
        [&](CMotionCodeStruct& r) {  // header kind 1, laid out as kind 2
            // The opposite case. Plan rows are not looked at in the layout of kind 2, so the 0 is
            // no second reason.
            r.Create_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END(7, 1, vals, 0, 0, vals, 0, vals, ids, vals, vals, vals,
                                                                vals, vals, vals, 0, 1, 0, 0, 0, 2);
        },
        // A list missing behind a count above 0, in the direct forms as in
        // the batches (an empty list of count 0 is sound).
        [&](CMotionCodeStruct& r) { r.Create_INS_TILLSTOP_ANDx(nullptr, 1); },
        [&](CMotionCodeStruct& r) { r.Create_INS_TILLSTOP_ANDx(nullptr, 2); },
        [&](CMotionCodeStruct& r) { r.Create_INS_TILLIO_ORx(nullptr, 1); },
        [&](CMotionCodeStruct& r) { r.Create_INS_TILLIO_NEG_ORx(nullptr); },
        [&](CMotionCodeStruct& r) { r.Create_INS_ANDx_R(nullptr, 2, 1); },
        [&](CMotionCodeStruct& r) { r.Create_INS_ORx_R(nullptr, 1, 1); },
        [&](CMotionCodeStruct& r) { r.Create_INS_XORx_R(nullptr, 3, 1); },
        [&](CMotionCodeStruct& r) { r.Create_INS_AND_TABLEx_R_C(nullptr, vals, 1, 1); },
        [&](CMotionCodeStruct& r) { r.Create_INS_AND_TABLEx_R_C(ids, nullptr, 2, 1); },
        [&](CMotionCodeStruct& r) { r.Create_INS_SET_SPACECOORDINATES_INIT_VAL(0, nullptr, 2); },
        [&](CMotionCodeStruct& r) { r.Create_INS_IMD_GO_R_BATCH(2, ids, nullptr, ids); },
    };
    for (size_t i = 0; i < refused.size(); ++i) {
        SCOPED_TRACE(i);
        // A new record per case, so nothing from an earlier refusal can hide in the checks below.
        CMotionCodeStruct r;
        EXPECT_THROW(refused[i](r), CMy_Assert_Exception);
        // The batch case with a null mask list fails in the middle of building its chain. The
        // record is empty even then because the block is attached as the last step.
        EXPECT_EQ(r.m_pInsData, nullptr);
        EXPECT_EQ(r.m_nInsDataLen, 0);
    }
}

// What an encoder accepts at the edges (empty lists, zero-sized matrices,
// NaN and infinities, a text of lone surrogate halves) travels as a
// message-55 payload the server's check accepts, reads back to the same flat
// form and formats.
TEST(InsEncoders, EdgeValuesTravelAsMessageFiftyFiveAndReadBackUnchanged) {
    // With the table still unfilled, GetInstructionText would find null and return 0 for the cases
    // below.
    CGenerateMotionCodeProcessInstructionDisp::InitDispTable();
    const int ids[] = {1, 2, 3, 4, 5, 6, 7};
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // Seven values for seven ids. NaN is unequal to itself and -0.0 equals 0.0, so exact transport
    // can be shown just by comparing bytes, as is done below.
    const double vals[] = {nan, inf, -inf, -0.0, 1e308, 5e-324, 7};
    // The x keeps the high and the low half from forming a pair. The closing 0 is needed because
    // the encoder measures the text up to it.
    const char16_t halves[] = {0xD800, u'x', 0xDC00, 0};
    const std::vector<std::pair<const char*, std::function<void(CMotionCodeStruct&)>>> cases = {
        {"TILLIO_ORx of none", [&](CMotionCodeStruct& r) { r.Create_INS_TILLIO_ORx(ids, 0); }},
        {"ANDx_R of none", [&](CMotionCodeStruct& r) { r.Create_INS_ANDx_R(ids, 0, 1); }},
        {"XORx_R of none", [&](CMotionCodeStruct& r) { r.Create_INS_XORx_R(nullptr, 0, 1); }},
        {"AND_TABLEx_R_C of none", [&](CMotionCodeStruct& r) { r.Create_INS_AND_TABLEx_R_C(ids, vals, 0, 1); }},
        {"AND_TABLEx_R_C of NaN", [&](CMotionCodeStruct& r) { r.Create_INS_AND_TABLEx_R_C(ids, vals, 7, 1); }},
        {"init values of none", [&](CMotionCodeStruct& r) { r.Create_INS_SET_SPACECOORDINATES_INIT_VAL(0, vals, 0); }},
        {"init values of NaN", [&](CMotionCodeStruct& r) { r.Create_INS_SET_SPACECOORDINATES_INIT_VAL(0, vals, 7); }},
        {"axis scale NaN", [&](CMotionCodeStruct& r) { r.Create_INS_SET_AXIS_SCALE(0, nan); }},
        {"SET_REG_VAL_BATCH of none", [&](CMotionCodeStruct& r) { r.Create_INS_SET_REG_VAL_BATCH(0, nullptr, nullptr); }},
        {"SET_REG_VAL_BATCH of NaN", [&](CMotionCodeStruct& r) { r.Create_INS_SET_REG_VAL_BATCH(7, ids, vals); }},
        {"PEAK_FIFO_DATA_BATCH of none",
         [&](CMotionCodeStruct& r) { r.Create_INS_PEAK_FIFO_DATA_BATCH(0, nullptr, nullptr, nullptr, nullptr); }},
        {"empty message text", [&](CMotionCodeStruct& r) { r.Create_INS_POP_ERROR_MSG(u"", nullptr, 0); }},
        {"message text of lone halves", [&](CMotionCodeStruct& r) { r.Create_INS_POP_ERROR_MSG(halves, ids, 2); }},
        {"no conversion bytes", [&](CMotionCodeStruct& r) { r.Create_INS_SET_SPACECOORDINATES(0, nullptr, 0); }},
        {"point list of no axes", [&](CMotionCodeStruct& r) {
             // 0 axes times 0x7FFFFFFF points is 0 values, so the size limit holds and the null
             // lists are allowed; the point count still travels in the head.
             r.Create_INS_TILL_INTERPOLATION_S_PRECODE(nullptr, nullptr, 0, 0x7FFFFFFF, nullptr, nullptr, nullptr,
                                                       nullptr, nan, inf, -inf, 0);
         }},
        {"point list of no points", [&](CMotionCodeStruct& r) {
             // No positions, so fPosList may be null, but the five per-axis lists have 2 entries
             // and must be there.
             r.Create_INS_TILL_INTERPOLATION_S_PRECODE(nullptr, ids, 2, 0, vals, vals, vals, ids, 1, 1, 1, 0);
         }},
        {"outline query of 0 x 0", [&](CMotionCodeStruct& r) {
             r.Create_INS_GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME_EX(0, 1, 2, 3, nullptr, 0, 0, nan);
         }},
        {"line lengths of 0 x 3", [&](CMotionCodeStruct& r) {
             // The matrix is empty, yet 3 columns call for three section lengths, taken from vals.
             r.Create_INS_GET_INTERPOLATION_LINELEN_FROM_LINETIME_EX(0, 1, 2, nullptr, 0, 3, inf, vals);
         }},
        {"end code of one row and no section", [&](CMotionCodeStruct& r) {
             // One row gives (1 - 1) / 6 = 0 axes, so the per-axis lists may be null; 7 plan rows
             // are still required outside kind 2.
             r.Create_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END(1, 0, nullptr, 7, 0, nullptr, 0, nullptr, nullptr,
                                                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                                 0, 1, nan, 0, 0, 1);
         }},
        {"end code of kind 2, one row", [&](CMotionCodeStruct& r) {
             // The 1 x 1 matrix takes the first of vals, a NaN. Plan rows may be 0 in this kind.
             r.Create_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END(1, 1, vals, 0, 0, nullptr, 0, nullptr, nullptr,
                                                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                                 0, 2, 0, 0, 0, 2);
         }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        Ins r(new CMotionCodeStruct);
        make(*r);
        const Bytes flat = FlatOf(r.get());
        // Thread and length words: bytes 0 to 3 stay 0 as the thread, 4 to 7 get the size of the
        // flat form.
        Bytes m(8, 0);
        const int n = static_cast<int>(flat.size());
        std::memcpy(m.data() + 4, &n, 4);
        m.insert(m.end(), flat.begin(), flat.end());
        int thread = -1;
        const char* reason = nullptr;
        // The unique_ptr takes the new record; null means that the message was refused, with the
        // cause in reason.
        Ins back(ReadMotionCodeMessage(m.data(), static_cast<int>(m.size()), thread, &reason));
        ASSERT_NE(back, nullptr) << reason;
        // Comparing the flat bytes covers opcode, length and block, padding included.
        EXPECT_EQ(FlatOf(back.get()), flat);
        CMyStringW text;
        // 1 means that the opcode has a formatter and that the block passed the check again; the
        // text itself is not compared.
        EXPECT_EQ(CGenerateMotionCodeProcessInstructionDisp::GetInstructionText(back.get(), text), 1);
    }
}
