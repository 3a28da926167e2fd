// The builders that read the math pack's slots, checked through the capture
// seam and read back with the server's own validator and decoders.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "axislink/client/builders/capturepack_testhelper.h"
#include "mathpack/mathpack.h"
#include "planning/outline/outline.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"
#include "protocol/record/insblocks.h"
#include "protocol/record/insvalidator.h"

namespace {

// The decoders hand out pointers into the packed record, where doubles need
// not be 8-byte aligned: values are read by copying.
std::vector<double> Unaligned(const double* p, size_t n) {
    // With n equal to 0 the vector stays empty and p is not read, so a null pointer is accepted
    // for an empty array.
    std::vector<double> v(n);
    if (n > 0) std::memcpy(v.data(), p, n * sizeof(double));
    return v;
}
// Copies one double out instead of dereferencing p[i], which may lie at a misaligned address.
double UnalignedAt(const double* p, size_t i) { return Unaligned(p + i, 1)[0]; }

// The capture seam with a math pack of its own behind the outline interfaces.
class COutlinePack : public CCapturePack, public ICVovoziVuzodoverClient {
public:
    // math is already constructed when this body runs. Both pointers lead into this object, so the
    // builders read the same slots that a test fills through pack.math.
    COutlinePack() { SetOutlineInterfaces(this, &math); }
    OutLineParameterStruct* GetOutLineSlotDataPointer(int iOutLineSlot) override {
        return math.GetOutLineSlotDataPointer(iOutLineSlot);
    }
    double GetOutLineAllLineTime(int iOutLineSlot) override {
        // Worked out from the slot's table at the time of the call, not stored, so a test that
        // spoils the table also changes what a builder gets here.
        return GetAllOutLineLineTime(View(&math.GetOutLineSlotDataPointer(iOutLineSlot)->m_OutLinePar));
    }
    void ExecuteInterpolation(int iThreadID, int iOutLineSlot, int* pnUseAxisIDs, int nUserDefineLineID,
                              int bSeamless) override {
        // Passes the pack's own math along, so the slot number is looked up among the slots the
        // test has filled.
        AppendInterpolationAfterEnd(math, iThreadID, iOutLineSlot, pnUseAxisIDs, nUserDefineLineID, bSeamless);
    }
    CVovoziVuzodovMathPack math;
};

// A record of the server built from a captured block.
std::unique_ptr<CMotionCodeStruct> Record(const Captured& c) {
    std::unique_ptr<CMotionCodeStruct> ins(new CMotionCodeStruct);
    ins->m_nInsType = c.nOpcode;
    ins->m_nInsDataLen = static_cast<int>(c.block.size());
    // The extra byte keeps the request above zero for an empty block, where malloc(0) might return
    // null.
    ins->m_pInsData = static_cast<unsigned char*>(std::malloc(c.block.size() + 1));
    if (!c.block.empty()) std::memcpy(ins->m_pInsData, c.block.data(), c.block.size());
    const char* reason = nullptr;
    // An ASSERT cannot be used in a function that returns a value. A block the validator refuses
    // is therefore reported as a failure, with the validator's reason if it gave one, and the
    // record is still returned to the caller.
    EXPECT_EQ(ValidateInsBlock(c.nOpcode, c.block.data(), static_cast<int>(c.block.size()), &reason), 1)
        << (reason ? reason : "");
    return ins;
}

std::vector<double> Values(const emxArray_real_T& m) {
    // Takes rows times columns values in stored order, for example 19 * 2 = 38 for a
    // three-dimensional outline of two sections.
    return std::vector<double>(m.data, m.data + static_cast<size_t>(m.size[0]) * m.size[1]);
}

// A straight two-section outline of `dims` dimensions: section k runs over
// line time 1 and moves dimension j linearly by (j + 1) * (k + 1) from its start
// 10 * j. Limits and tables distinct so a swap shows.
void FillPlannedSlot(OutLineParameterStruct& s, int dims, int mode) {
    // Each column is one section: its end line time, then six coefficients per dimension. Three
    // dimensions give 19 rows, and section k starts at index R * k.
    const int R = 1 + 6 * dims, C = 2;
    std::vector<double> par(static_cast<size_t>(R) * C, 0.0);
    for (int k = 0; k < C; ++k) {
        par[static_cast<size_t>(R) * k] = k + 1.0;  // end line time of section k
        for (int j = 0; j < dims; ++j) {
            // Section 1 starts where section 0 ended, so the outline has no jump. For j = 2
            // section 0 runs from 20 to 23 and section 1 from 23 to 29.
            const double start = 10.0 * j + (k == 0 ? 0.0 : (j + 1.0));
            double* c = &par[static_cast<size_t>(R) * k + 1 + 6 * j];
            // The four coefficients before this one keep the zero from the vector's construction,
            // which is what makes the section straight.
            c[4] = (j + 1.0) * (k + 1.0);  // linear coefficient
            c[5] = start;                  // constant
        }
    }
    StoreSlotArray(s.m_OutLinePar, par.data(), R, C);
    std::vector<double> sec(static_cast<size_t>(dims) * C);
    // For three dimensions the velocities are 100 to 105, and the two additions of 100 below make
    // the accelerations 200 to 205 and the jerks 300 to 305, so no value occurs in two tables.
    for (size_t i = 0; i < sec.size(); ++i) sec[i] = 100.0 + i;
    StoreSlotArray(s.m_SecUniqVel, sec.data(), dims, C);
    for (double& v : sec) v += 100.0;
    StoreSlotArray(s.m_SecUniqAcc, sec.data(), dims, C);
    for (double& v : sec) v += 100.0;
    StoreSlotArray(s.m_SecUniqJert, sec.data(), dims, C);
    // Row 0 holds the times 0.5, 1 and 1.5, and the other rows hold distinct small values. With
    // seven rows per column, the third time sits at index 14, which later tests overwrite.
    std::vector<double> plan(7 * 3);
    for (int k = 0; k < 3; ++k)
        for (int r = 0; r < 7; ++r) plan[7 * k + r] = r == 0 ? 0.5 * (k + 1) : 0.01 * (r + 7 * k);
    StoreSlotArray(s.m_MainLinePar, plan.data(), 7, 3);
    // The limits are filled for 32 entries whatever dims is, with different starting values for
    // velocity, acceleration and jerk.
    for (int j = 0; j < 32; ++j) {
        s.m_fMaxAxisVels[j] = 1.0 + j;
        s.m_fMaxAxisAccs[j] = 50.0 + j;
        s.m_fMaxAxisJerks[j] = 500.0 + j;
    }
    s.m_fMaxCombineVel = 7.5;
    s.m_fMaxCombineAcc = 75.5;
    s.m_fMaxCombineJerk = 755.5;
    s.m_nPlanningMode = mode;
    // These three flags mark the slot as fitted and planned. A test that needs an earlier state
    // clears one of them after the fill.
    s.m_bHavePosList = 1;
    s.m_bOutLineParameterAvalidate = 1;
    s.m_bMovementPlanningAvalidate = 1;
}

// Runs f, which must raise the report; returns the report's text.
template <typename F>
std::u16string ReportOf(F&& f) {
    // The text is read from the static message buffer, not from the exception, and is copied
    // before returning so that a later report cannot change it. Exceptions of other types pass
    // through to the test.
    try {
        f();
    } catch (const CMy_Assert_Exception&) {
        return std::u16string(static_cast<const WCHAR*>(CVCDumpMessage::m_cErrorMsg));
    }
    // Reached only when f returned normally. The failure is not fatal, so the caller goes on with
    // an empty text.
    ADD_FAILURE() << "no report";
    return u"";
}

struct OutlineBuilders : ::testing::Test {
    void SetUp() override {
        SetMessageBoxCapture(true);
        // Drains boxes still recorded from before, so that the counts in a test cover its own
        // boxes only.
        TakeCapturedMessageBoxes();
    }
    void TearDown() override { SetMessageBoxCapture(false); }
    // The texts of the boxes shown since the last call.
    std::vector<std::u16string> Boxes() {
        std::vector<std::u16string> texts;
        // Taking the records also removes them, so a test that checks both the number and the text
        // has to keep the returned vector.
        for (const MessageBoxRecord& r : TakeCapturedMessageBoxes()) texts.push_back(r.text);
        return texts;
    }
    // gtest builds a new fixture for each test, so slots filled and blocks captured in one test do
    // not reach the next.
    COutlinePack pack;
};

TEST_F(OutlineBuilders, InterpolationThroughAPlannedSlotCarriesTheSlotToTheServersDecoder) {
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        // Both modes run on the same pack. Without this the second round would find two blocks and
        // decode the first round's one.
        pack.sent.clear();
        OutLineParameterStruct& s = *pack.math.GetOutLineSlotDataPointer(3);
        FillPlannedSlot(s, 3, mode);
        // The ids are out of order and differ from the dimension numbers, so sorting them or
        // mixing up id and dimension would show.
        int axes[] = {7, 2, 30};
        pack.ExecuteInterpolation(5, 3, axes, 4321, 1);
        ASSERT_EQ(pack.sent.size(), 1u);
        EXPECT_EQ(pack.sent[0].nThread, 5);
        ASSERT_EQ(pack.sent[0].nOpcode, OP_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END);
        // The decoded pointers lead into this record, so rec has to live until the last comparison
        // of the round.
        auto rec = Record(pack.sent[0]);
        int R = 0, C = 0, r = 0, d = 0, line = 0, seamless = 0, kind = 0;
        double *par = nullptr, *plan = nullptr, *endPos = nullptr, *sv = nullptr, *sa = nullptr, *sj = nullptr;
        double *aj = nullptr, *aa = nullptr, *av = nullptr, cj = 0, ca = 0, cv = 0;
        int* ids = nullptr;
        // Has to be an ASSERT: if decoding failed, the pointers would still be null and the reads
        // below would crash.
        ASSERT_EQ(rec->Get_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END(R, C, par, r, d, plan, line, endPos, ids, sv, sa,
                                                                       sj, aj, aa, av, seamless, kind, cj, ca, cv),
                  1);
        EXPECT_EQ(R, 19);
        EXPECT_EQ(C, 2);
        EXPECT_EQ(Unaligned(par, R * C), Values(s.m_OutLinePar));
        EXPECT_EQ(line, 4321);
        EXPECT_EQ(seamless, 1);
        EXPECT_EQ(kind, mode);
        // The end point: dimension j ends at 10 j + (j + 1) + 2 (j + 1).
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(UnalignedAt(endPos, j), 10.0 * j + 3.0 * (j + 1), 1e-12) << j;
        EXPECT_EQ(std::vector<int>(ids, ids + 3), std::vector<int>({7, 2, 30}));
        // The limits go by dimension, not by axis id: dimension 0 gets jerk 500 although its axis
        // is 7, whose own entry would be 507. One element of each array is enough to reveal
        // swapped arrays.
        EXPECT_EQ((std::vector<double>{UnalignedAt(aj, 0), UnalignedAt(aa, 1), UnalignedAt(av, 2)}), (std::vector<double>{500, 51, 3}));
        EXPECT_EQ((std::vector<double>{cj, ca, cv}), (std::vector<double>{755.5, 75.5, 7.5}));
        // In mode 1 the record carries the plan of 7 rows by 3 columns (21 values) and three
        // section tables of 3 dimensions by 2 sections (6 values each).
        if (mode == 1) {
            EXPECT_EQ(d, 3);
            EXPECT_EQ(Unaligned(plan, 21), Values(s.m_MainLinePar));
            ASSERT_TRUE(sv && sa && sj);
            EXPECT_EQ(Unaligned(sv, 6), Values(s.m_SecUniqVel));
            EXPECT_EQ(Unaligned(sa, 6), Values(s.m_SecUniqAcc));
            EXPECT_EQ(Unaligned(sj, 6), Values(s.m_SecUniqJert));
        } else {
            EXPECT_EQ(d, 0);  // planned on the controller: no plan and no section tables
            EXPECT_EQ(sv, nullptr);
        }
    }
}

TEST_F(OutlineBuilders, InterpolationChecksRefuseBeforeAnythingIsSent) {
    const std::u16string kDuplicate = u"调用 TILL_INTERPOLATION_S_AFTER_END 指令的时候，pnUseAxisIDs 中发现重复指定的轴，轴ID：0 被重复指定";
    const std::u16string kIllegal =
        u"调用 TILL_INTERPOLATION_S_AFTER_END 指令的时候，pnUseAxisIDs "
        u"中发现非法的指定轴，指定轴ID范围必须大于等于0，小于32 ,当前第 1 个插补轴指定的ID是 40";
    // One broken input each. The slot is filled correctly first, so the refusal can be traced to
    // the thing the case names.
    struct Case {
        const char* what;
        int dims;
        std::vector<int> axes;
        // A function pointer is enough because the lambdas capture nothing. With nullptr the slot
        // stays valid and the fault lies in the axes, the axis count or the thread.
        void (*spoil)(OutLineParameterStruct&);
        int nAxes;
        int thread;
        // The text u"*" asks for exactly one box without comparing its wording.
        std::u16string box;  // empty: no box
    };
    // The line time cases write to index size[0], the first value of the second column, which is
    // the end time of section 1. The plan case sets index 14, so the times become 0.5, 1 and 0.1.
    const Case cases[] = {
        {"duplicate axis", 3, {0, 1, 0}, nullptr, 32, 0, kDuplicate},
        {"axis beyond the axis count", 2, {0, 40}, nullptr, 32, 0, kIllegal},
        {"negative axis", 2, {-1, 0}, nullptr, 32, 0, u"*"},
        {"no connection", 2, {0, 1}, nullptr, -1, 0, u""},
        {"thread beyond the count", 2, {0, 1}, nullptr, 32, 64, u""},
        {"not planned", 2, {0, 1}, [](OutLineParameterStruct& s) { s.m_bMovementPlanningAvalidate = 0; }, 32, 0,
         u" TILL_INTERPOLATION_S_AFTER_END 指令运行错误,执行 TILL_INTERPOLATION_S_AFTER_END 之前必须保证速度已经进行规划, "
         u"速度规划可以调用 PlanningOutLineSCurveSpeed 或则相关的函数执行"},
        {"negative line time", 2, {0, 1},
         [](OutLineParameterStruct& s) { s.m_OutLinePar.data[s.m_OutLinePar.size[0]] = -1; }, 32, 0, u""},
        {"NaN line time", 2, {0, 1},
         [](OutLineParameterStruct& s) { s.m_OutLinePar.data[s.m_OutLinePar.size[0]] = NAN; }, 32, 0, u""},
        {"unknown mode", 2, {0, 1}, [](OutLineParameterStruct& s) { s.m_nPlanningMode = 0; }, 32, 0, u""},
        {"section table of another shape", 2, {0, 1},
         [](OutLineParameterStruct& s) { StoreSlotArray(s.m_SecUniqAcc, nullptr, 1, 2); }, 32, 0, u""},
        {"plan whose times decrease", 2, {0, 1}, [](OutLineParameterStruct& s) { s.m_MainLinePar.data[14] = 0.1; },
         32, 0, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Throws away boxes left by the case before, so the count below belongs to this case.
        Boxes();
        pack.sent.clear();
        pack.nAxes = c.nAxes;
        OutLineParameterStruct& s = *pack.math.GetOutLineSlotDataPointer(0);
        // Filling the slot again also undoes what the previous case spoiled, including a section
        // table stored with another shape.
        FillPlannedSlot(s, c.dims, 1);
        if (c.spoil) c.spoil(s);
        // The case is const and the call takes a plain int pointer, so it gets a copy.
        std::vector<int> axes = c.axes;
        EXPECT_THROW(pack.ExecuteInterpolation(c.thread, 0, axes.data(), 1, 0), CMy_Assert_Exception);
        EXPECT_TRUE(pack.sent.empty());
        const std::vector<std::u16string> boxes = Boxes();
        if (c.box.empty()) {
            // An empty text means that the refusal comes as a report alone, and a box would fail
            // the case.
            EXPECT_TRUE(boxes.empty());
        } else {
            // Guards boxes[0], which does not exist when no box was shown.
            ASSERT_EQ(boxes.size(), 1u);
            if (c.box != u"*") {
                EXPECT_EQ(boxes[0], c.box);
            }
        }
    }
    int axes[] = {0, 1};
    EXPECT_THROW(pack.ExecuteInterpolation(0, 32, axes, 1, 0), CMy_Assert_Exception);  // slot out of range
}

TEST_F(OutlineBuilders, OutlineQueriesCarryTheOutlineAndCheckTheSlotState) {
    OutLineParameterStruct& s = *pack.math.GetOutLineSlotDataPointer(4);
    FillPlannedSlot(s, 3, 1);
    s.m_bMovementPlanningAvalidate = 0;  // fitted, not planned

    // Registers 20 to 22 are inclusive: three registers for the three dimensions. The slot, thread
    // and register numbers all differ, so an exchange of two of them would show.
    pack.GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME(2, 4, 11, 20, 22);
    pack.GET_INTERPOLATION_LINELEN_FROM_LINETIME(2, 4, 12, 13);
    ASSERT_EQ(pack.sent.size(), 2u);
    {
        auto rec = Record(pack.sent[0]);
        int slot = 0, timeReg = 0, startReg = 0, endReg = 0, rows = 0, cols = 0;
        double* par = nullptr;
        double T = 0;
        ASSERT_EQ(rec->Get_INS_GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME_EX(slot, timeReg, startReg, endReg,
                                                                                    par, rows, cols, T),
                  1);
        EXPECT_EQ((std::vector<int>{slot, timeReg, startReg, endReg, rows, cols}),
                  (std::vector<int>{4, 11, 20, 22, 19, 2}));
        EXPECT_EQ(Unaligned(par, 38), Values(s.m_OutLinePar));
        // The outline ends at line time 2, the end time stored for its second section.
        EXPECT_EQ(T, 2.0);
    }
    {
        auto rec = Record(pack.sent[1]);
        int slot = 0, inReg = 0, outReg = 0, rows = 0, cols = 0;
        double *par = nullptr, *lens = nullptr;
        double T = 0;
        ASSERT_EQ(rec->Get_INS_GET_INTERPOLATION_LINELEN_FROM_LINETIME_EX(slot, inReg, outReg, par, rows, cols, T,
                                                                          lens),
                  1);
        EXPECT_EQ((std::vector<int>{slot, inReg, outReg, rows, cols}), (std::vector<int>{4, 12, 13, 19, 2}));
        EXPECT_EQ(T, 2.0);
        // Section lengths: |(1, 2, 3)| for the first, twice that for the second (cumulative or not, both positive
        // and the second larger).
        const double first = std::sqrt(14.0);
        EXPECT_NEAR(lens[0], first, 1e-9);
        EXPECT_GT(lens[1], lens[0]);
    }

    // Wrong register span, unplanned run-time query, unfitted slot: refused, nothing sent.
    pack.sent.clear();
    // Registers 20 to 23 are four, while the outline has three dimensions, so the end must be the
    // start plus 2.
    EXPECT_THROW(pack.GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME(2, 4, 11, 20, 23), CMy_Assert_Exception);
    std::vector<std::u16string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0],
              u"GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME 指令运行错误，iOutputPosEndRegID-"
              u"iOutputPosStartRegID 应当为轮廓维度： 3 -1");
    // Looks for the message inside the report's text, so whatever stands around it does not
    // matter.
    EXPECT_NE(ReportOf([&] { pack.GET_INTERPOLATION_LINETIME_FROM_RUNTIME(2, 4, 1, 2); }).find(
                  u" GET_INTERPOLATION_LINETIME_FROM_RUNTIME 指令运行错误,执行 GET_INTERPOLATION_LINETIME_FROM_RUNTIME "
              u"之前必须保证已经进行速度规划, 速度规划以调用 PlanningOutLineSCurveSpeed 或则相关的函数执行"),
              std::u16string::npos);
    EXPECT_TRUE(Boxes().empty());  // report style: no box
    // Now the slot is not even fitted, and both outline queries refuse it with a box of their own,
    // which gives the two counted below.
    s.m_bOutLineParameterAvalidate = 0;
    EXPECT_THROW(pack.GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME(2, 4, 11, 20, 22), CMy_Assert_Exception);
    EXPECT_THROW(pack.GET_INTERPOLATION_LINELEN_FROM_LINETIME(2, 4, 12, 13), CMy_Assert_Exception);
    EXPECT_EQ(Boxes().size(), 2u);
    EXPECT_TRUE(pack.sent.empty());
    EXPECT_THROW(pack.GET_INTERPOLATION_LINELEN_FROM_LINETIME(64, 4, 12, 13), CMy_Assert_Exception);  // thread
}

TEST_F(OutlineBuilders, RunTimeQueryCarriesThePlanAndItsEndTime) {
    OutLineParameterStruct& s = *pack.math.GetOutLineSlotDataPointer(6);
    FillPlannedSlot(s, 2, 1);
    pack.GET_INTERPOLATION_LINETIME_FROM_RUNTIME(1, 6, 30, 31);
    ASSERT_EQ(pack.sent.size(), 1u);
    auto rec = Record(pack.sent[0]);
    int slot = 0, inReg = 0, outReg = 0, rows = 0, cols = 0;
    double* plan = nullptr;
    double E = 0;
    ASSERT_EQ(rec->Get_INS_GET_INTERPOLATION_LINETIME_FROM_RUNTIME_EX(slot, inReg, outReg, plan, rows, cols, E), 1);
    // The plan's shape is 7 rows by 3 columns, independent of the outline's two dimensions.
    EXPECT_EQ((std::vector<int>{slot, inReg, outReg, rows, cols}), (std::vector<int>{6, 30, 31, 7, 3}));
    EXPECT_EQ(Unaligned(plan, 21), Values(s.m_MainLinePar));
    // Compared with the math pack's own answer for the slot, so the test does not repeat how the
    // end time is found.
    EXPECT_EQ(E, pack.math.GetEndMainLineTime(&s));
}

TEST_F(OutlineBuilders, SpaceConversionCarriesTheSlotsMemoryForm) {
    pack.SET_SPACECOORDINATES(3, 5);
    ASSERT_EQ(pack.sent.size(), 1u);
    auto rec = Record(pack.sent[0]);
    // Starts at -1, which is no slot, so a decoder that left it untouched would fail the
    // comparison.
    int slot = -1;
    ASSERT_EQ(rec->Get_INS_SET_SPACECOORDINATES(slot), 1);
    EXPECT_EQ(slot, 5);
    void* pMem = nullptr;
    int nMem = 0;
    pack.math.SaveSpaceCoordinateConversionStructToMem(5, pMem, nMem);
    const Bytes form(static_cast<unsigned char*>(pMem), static_cast<unsigned char*>(pMem) + nMem);
    const Bytes& block = pack.sent[0].block;
    // Without this, stepping back form.size() bytes from the end could leave the block.
    ASSERT_GE(block.size(), form.size());
    // The memory form travels whole at the end of the record.
    EXPECT_EQ(Bytes(block.end() - static_cast<long>(form.size()), block.end()), form);
    EXPECT_THROW(pack.SET_SPACECOORDINATES(3, 8), CMy_Assert_Exception);  // slots 0..7
    // Still the one block from the first call: the refused slot 8 added nothing.
    EXPECT_EQ(pack.sent.size(), 1u);
}

// The bounds an outline builder leans on: an axis id equal to the axis count,
// a plan that starts before time 0, a register span whose ends lie at both
// ends of int, and a conversion for a thread outside the server's range are
// refused with nothing sent; a plan whose sections end at the same time
// (times that stay level, not decrease) is sent.
TEST_F(OutlineBuilders, BoundsOfTheAxisListPlanRegisterSpanAndThreadAreKeptExactly) {
    int axes[] = {0, 32};
    OutLineParameterStruct& s = *pack.math.GetOutLineSlotDataPointer(0);
    FillPlannedSlot(s, 2, 1);
    EXPECT_THROW(pack.ExecuteInterpolation(0, 0, axes, 1, 0), CMy_Assert_Exception);
    std::vector<std::u16string> boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(u"小于32 ,当前第 1 个插补轴指定的ID是 32"), std::u16string::npos);

    // 31 is the highest id below the count of 32, so from here on the axis list is valid and only
    // the plan decides.
    axes[1] = 31;
    s.m_MainLinePar.data[0] = -0.5;  // the plan's times: -0.5, 1, 1.5
    EXPECT_THROW(pack.ExecuteInterpolation(0, 0, axes, 1, 0), CMy_Assert_Exception);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(pack.sent.empty());

    s.m_MainLinePar.data[0] = 0.5;
    s.m_MainLinePar.data[14] = 1.0;  // the plan's times: 0.5, 1, 1
    pack.ExecuteInterpolation(0, 0, axes, 1, 0);
    EXPECT_EQ(pack.sent.size(), 1u);

    // A 3-dimensional outline: the span INT_MAX .. INT_MIN + 1 wraps to 3 registers in 32 bits.
    pack.sent.clear();
    // Slot 0 held two dimensions until now. The fill replaces it with three, so that a span of
    // three registers would be the right one.
    FillPlannedSlot(s, 3, 1);
    // INT_MIN + 1 - INT_MAX is -4294967294, which becomes 2 in 32 bits, exactly the difference
    // three dimensions ask for. A check has to work with wider numbers to refuse it.
    EXPECT_THROW(pack.GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME(0, 0, 11, INT_MAX, INT_MIN + 1),
                 CMy_Assert_Exception);
    EXPECT_EQ(Boxes().size(), 1u);
    // Slot 5 is valid, so the refusal is due to thread 64.
    EXPECT_THROW(pack.SET_SPACECOORDINATES(64, 5), CMy_Assert_Exception);
    EXPECT_TRUE(pack.sent.empty());
}

}  // namespace
