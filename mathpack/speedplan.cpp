// Speed planning of an outline slot: the S-curve time law (with numeric or
// per-section limits), the SGO-line marking and the total run time.
#include <cmath>

#include "mathpack/mathpack.h"
#include "mathpack/routines.h"
#include "mathpack/slotcheck.h"
#include "platform/win/wprintf.h"

namespace {

// The limit members hold 32 dimensions.
constexpr int kMaxPlanDims = 32;

// A table with either dimension 0 becomes a null 0 x 0 view, so the planner is not handed a data
// pointer together with a half-empty shape.
MatView TableView(const emxArray_real_T* t) {
    return t->size[0] == 0 || t->size[1] == 0 ? MatView{nullptr, 0, 0} : View(t);
}

// The value check of a per-section limit table: the first value (storage
// order) of 1e-10 or less fails; the text gets p % rows, p / rows and the value.
void CheckTableValues(const emxArray_real_T& t, int rows, const WCHAR* text) {
    // Storage is column-major: the rows of column 0 come first, then those of column 1. A table
    // without elements gives n = 0 and passes.
    const int n = t.size[0] * t.size[1];
    for (int p = 0; p < n; ++p) {
        const double v = t.data[p];
        // The comparison is negated so that NaN fails as well, which v <= 1e-10 would let through.
        // In a 3-row table p = 7 is reported as row 1, column 2, both counted from 0. The guard on
        // rows keeps the division defined.
        if (!(v > 1e-10)) MathPackFail(text, rows ? p % rows : 0, rows ? p / rows : 0, v);
    }
}


// A 1 x S per-section table of the user-defined planning: its row count, its
// column count against the outline's sections, then its values.
void CheckOneRowTable(const emxArray_real_T& t, int S, const char16_t* rowName, const char16_t* colName,
                      const WCHAR* valueText) {
    // The text is formatted in two passes: WFormat fills in the table name and turns %%d into %d,
    // and MathPackFail then fills in the numbers. The temporary string lives to the end of the
    // full expression, so its c_str() stays valid during the call.
    if (t.size[0] != 1)
        MathPackFail(WFormat(u"执行 PlanningOutLineSCurveSpeedWithUserDefineMotionParameter 错误, "
                             u"%s 对应的数据 slot 的第一个维度的长度为 %%d , 要求这个维度的长度为 %%d",
                             rowName)
                         .c_str(),
                     t.size[0], 1);
    if (t.size[1] != S)
        MathPackFail(WFormat(u"执行 PlanningOutLineSCurveSpeedWithUserDefineMotionParameter 错误, "
                             u"%s 对应的数据 slot 的第二个维度的长度为 %%d , 而 iOutLineSlot "
                             u"对应轨迹 slot 的轨迹的段落数 ( 对应与原始点的数目 - 1 ) 为 %%d , 此函数要求这两个维度相同",
                             colName)
                         .c_str(),
                     t.size[1], S);
    // The values are looked at after the shape has passed, so with one row the reported row is 0
    // and the column is the position itself.
    CheckTableValues(t, 1, valueText);
}
}  // namespace

// Both S-curve plannings start here. A refusal before EmptySlotTimeLaw leaves the slot's earlier
// plan in place; a refusal after it leaves the slot unplanned. Limits are stored dimension by
// dimension, so a failure at dimension i leaves the new values in 0 to i - 1 and the old ones from
// i on.
void CVovoziVuzodovMathPack::PlanningOutLineSCurveSpeed_PreCheck1(int iOutLineSlot, const WCHAR* op,
                                                                  double* fMaxAxisVels, double* fMaxAxisAccs,
                                                                  double* fMaxAxisJerks, double fMaxCombineVel,
                                                                  double fMaxCombineAcc, double fMaxCombineJerk,
                                                                  OutLineParameterStruct*& pSlot, int& nDem) {
    // The index has to be checked before it selects an element of m_OutLineSlots in the next
    // statement.
    CheckMathPackSlot(iOutLineSlot, op, u"iOutLineSlot");
    OutLineParameterStruct& s = m_OutLineSlots[iOutLineSlot];
    if (s.m_bOutLineParameterAvalidate == 0)
        MathPackFail(u"执行 %s 发生错误，iOutLineSlot ：%d 的槽还没有获取轮廓，在执行此函数之前执行类似 "
                     u"GetOutLineParameterFromPoints 函数获取轮廓",
                     op, iOutLineSlot);
    // The flag must be exactly 1: another nonzero value gets past the test above and stops here.
    MY_ASSERT(s.m_bOutLineParameterAvalidate == 1);
    const int D = SlotOutLineDims(s.m_OutLinePar);
    // The limit members hold 32 dimensions: a larger outline is refused
    // before anything of the slot changes.
    MY_ASSERT(D <= kMaxPlanDims);
    // The slot is handed back through the reference parameter, and both callers go on working
    // through this pointer. It must be set before any return from here.
    pSlot = &s;
    // The time law goes: the slot is no longer planned from here on.
    EmptySlotTimeLaw(s);
    nDem = D;
    // Without dimensions there is no per-axis limit to read, so null arrays are not refused in
    // this case. nDem is already set for the caller.
    if (D <= 0) return;
    // Null limit arrays are refused rather than read.
    MY_ASSERT(fMaxAxisVels != nullptr && fMaxAxisAccs != nullptr && fMaxAxisJerks != nullptr);
    for (int i = 0; i < D; ++i) {
        // Velocity, acceleration and jerk of one dimension are checked before the next dimension
        // is looked at. With accelerations {7, 0, 7} and velocities {7, 7, -2} the report is
        // therefore about acceleration 1, not velocity 2.
        if (fMaxAxisVels[i] <= 0)
            MathPackFail(u"执行 %s 的时候错误,所有轴的最大速度必须大于0,但发现输入参数由小于0的情况 , fMaxAxisVels "
                         u"的第 %d 个值为 %f",
                         op, i, fMaxAxisVels[i]);
        if (fMaxAxisAccs[i] <= 0)
            MathPackFail(u"执行 %s 的时候错误,所有轴的最大速度必须大于0,但发现输入参数由小于0的情况 , fMaxAxisAccs "
                         u"的第 %d 个值为 %f",
                         op, i, fMaxAxisAccs[i]);
        if (fMaxAxisJerks[i] <= 0)
            MathPackFail(u"执行 %s 的时候错误,所有轴的最大速度必须大于0,但发现输入参数由小于0的情况 , fMaxAxisJerks "
                         u"的第 %d 个值为 %f",
                         op, i, fMaxAxisJerks[i]);
        // NaN compares false with <= 0 and gets through the three checks above, so it needs its
        // own test before anything of this dimension is stored.
        MY_ASSERT(!std::isnan(fMaxAxisVels[i]));
        MY_ASSERT(!std::isnan(fMaxAxisAccs[i]));
        MY_ASSERT(!std::isnan(fMaxAxisJerks[i]));
        // Reached once all three limits of dimension i have passed, so a stored dimension has its
        // three values from the same call.
        s.m_fMaxAxisJerks[i] = fMaxAxisJerks[i];
        s.m_fMaxAxisAccs[i] = fMaxAxisAccs[i];
        s.m_fMaxAxisVels[i] = fMaxAxisVels[i];
        // These values are the same on each pass. Written inside the loop, they reach the slot as
        // soon as dimension 0 has passed, even if a later dimension then fails.
        s.m_fMaxCombineVel = fMaxCombineVel;
        s.m_fMaxCombineAcc = fMaxCombineAcc;
        s.m_fMaxCombineJerk = fMaxCombineJerk;
    }
}

// The last step of both S-curve plannings. The slot counts as planned from here on, so this must
// run after the planner has filled m_MainLinePar; a planner that raises an error does not get here
// and the flags stay cleared.
void CVovoziVuzodovMathPack::AfterPlanSpeedProcess1(OutLineParameterStruct* pSlot, int iOutLineSlot) {
    const emxArray_real_T& m = pSlot->m_MainLinePar;
    const int K = m.size[1];
    // The time law has 7 values per column and the first is the time, so column k starts at 7 * k;
    // column 2 is read at index 14. A negative or NaN time stops here, before the flags are set.
    for (int k = 0; k < K; ++k) MY_ASSERT(m.data[static_cast<size_t>(7) * k] >= 0);
    OutLineParameterStruct& s = m_OutLineSlots[iOutLineSlot];
    s.m_bMovementPlanningAvalidate = 1;
    // Mode 1 marks an S-curve plan; PlanningOutLineWithSGOLine sets 2.
    s.m_nPlanningMode = 1;
}

// Plans with the same numeric limits for all sections: the pre-check validates and stores them and
// drops the old time law, the bound routine computes the new one into the slot, and the closing
// step marks the slot as planned.
void CVovoziVuzodovMathPack::PlanningOutLineSCurveSpeed(int iOutLineSlot, double* fMaxAxisVels, double* fMaxAxisAccs,
                                                        double* fMaxAxisJerks, double fMaxCombineVel,
                                                        double fMaxCombineAcc, double fMaxCombineJerk,
                                                        double fLineMaxAcc, double fLineMaxJerk, int /*nReserve*/,
                                                        int beCombineVelMeanOutLineLineTimeSpeed,
                                                        double fStartMaxLineVel, double fEndMaxLineVel) {
    OutLineParameterStruct* s = nullptr;
    int D = 0;
    PlanningOutLineSCurveSpeed_PreCheck1(iOutLineSlot, u"PlanningOutLineSCurveSpeed", fMaxAxisVels, fMaxAxisAccs,
                                         fMaxAxisJerks, fMaxCombineVel, fMaxCombineAcc, fMaxCombineJerk, s, D);
    // The three unit-speed arrays are outputs of the planner and are reset before it fills them
    // for the current outline.
    ResetEmxArray2D(s->m_SecUniqVel);
    ResetEmxArray2D(s->m_SecUniqAcc);
    ResetEmxArray2D(s->m_SecUniqJert);
    // The dimension count is clamped so that a negative value is not passed on as a length.
    const PlanRequest req{fMaxAxisVels, fMaxAxisAccs, fMaxAxisJerks, D < 0 ? 0 : D,
                          fMaxCombineVel, fMaxCombineAcc, fMaxCombineJerk, fLineMaxAcc,
                          fLineMaxJerk, beCombineVelMeanOutLineLineTimeSpeed, fStartMaxLineVel, fEndMaxLineVel};
    // The call goes through the bound routine table, so another planner can be put in its place
    // with Bind. It writes straight into the slot, which may hold partial results if it fails.
    m_pRoutines->PlaningInterpolationSLine(&s->m_pPlanningState, req, &s->m_OutLinePar, SlotCombineList(*s),
                                           &s->m_MainLinePar, &s->m_SecUniqVel, &s->m_SecUniqAcc, &s->m_SecUniqJert);
    AfterPlanSpeedProcess1(s, iOutLineSlot);
}

// Each table id is a data slot index, or -1 for no table. Per-axis tables are D x S and combined
// ones 1 x S, with one column per outline section. With all six ids at -1 the result matches the
// plain planning with the same numeric limits.
void CVovoziVuzodovMathPack::PlanningOutLineSCurveSpeedWithUserDefineMotionParameter(
    int iOutLineSlot, double* fMaxAxisVels, double* fMaxAxisAccs, double* fMaxAxisJerts, double fMaxCombineVel,
    double fMaxCombineAcc, double fMaxCombineJert, double fLineMaxAcc, double fLineMaxJerk, int nAxisVelsID,
    int nAxisAccsID, int nAxisJerksID, int nCombineVelsID, int nCombineAccsID, int nCombineJerksID,
    int beCombineVelMeanOutLineLineTimeSpeed, double fStartMaxLineVel, double fEndMaxLineVel, int nVersion) {
    // These two checks come before the pre-check, so a bad speed leaves the earlier plan
    // untouched. NaN fails them too.
    MY_ASSERT(fStartMaxLineVel >= 0);
    MY_ASSERT(fEndMaxLineVel >= 0);
    OutLineParameterStruct* s = nullptr;
    int D = 0;
    PlanningOutLineSCurveSpeed_PreCheck1(iOutLineSlot, u"PlanningOutLineSCurveSpeedWithUserDefineMotionParameter",
                                         fMaxAxisVels, fMaxAxisAccs, fMaxAxisJerts, fMaxCombineVel, fMaxCombineAcc,
                                         fMaxCombineJert, s, D);
    // Read after the pre-check, which has set s and made sure that the slot holds an outline.
    const int S = s->m_OutLinePar.size[1];
    // The id -1 selects m_EmptyArray2D, so the code below always has an array to point at; the
    // checks are skipped for that id.
    auto table = [&](int id) -> const emxArray_real_T* {
        if (id == -1) return &m_EmptyArray2D;
        return &m_DataSlots[id].m_Data;
    };
    const emxArray_real_T* axisV = table(nAxisVelsID);
    if (nAxisVelsID != -1) {
        // The shape has to be settled before the values are checked, because the reported row and
        // column are derived from D.
        if (axisV->size[0] != D)
            MathPackFail(u"调用 PlanningOutLineSCurveSpeedWithUserDefineMotionParameter 错误， "
                         u"nUserDefineLineMaxAxisVelsDataID 对应的 DataSlot 的数据的维度不正确，iOutLineSlot "
                         u"对应轨迹点的维度为 %d , 但 nUserDefineLineMaxAxisVelsDataID 对应的数据的第0个维度为 %d ， "
                         u"这两个维度必须相同",
                         D, axisV->size[0]);
        MY_ASSERT(axisV->size[1] == S);
        CheckTableValues(*axisV, D,
                         u"nMaxUserDefineMaxAxisVelsDataID 对应的所有参数都必须 >= 1e-10 ,当前第 %d 行，第 %d 列的值为 %f");
    }
    const emxArray_real_T* axisA = table(nAxisAccsID);
    if (nAxisAccsID != -1) {
        MY_ASSERT(axisA->size[0] == D);
        MY_ASSERT(axisA->size[1] == S);
        CheckTableValues(*axisA, D,
                         u"nMaxUserDefineMaxAxisAccsDataID 对应的所有参数都必须 >= 1e-10 ,当前第 %d 行，第 %d 列的值为 %f");
    }
    const emxArray_real_T* axisJ = table(nAxisJerksID);
    if (nAxisJerksID != -1) {
        MY_ASSERT(axisJ->size[0] == D);
        MY_ASSERT(axisJ->size[1] == S);
        CheckTableValues(*axisJ, D,
                         u"nMaxUserDefineMaxAxisJerksDataID 对应的所有参数都必须 >= 1e-10 ,当前第 %d 行，第 %d 列的值为 %f");
    }
    const emxArray_real_T* combV = table(nCombineVelsID);
    if (nCombineVelsID != -1)
        CheckOneRowTable(*combV, S, u"nUserDefineLineMaxCombineVelsDataID", u"nMaxUserDefineMaxCombineVelsDataID",
                         u"nMaxUserDefineMaxCombineVelsDataID 对应的所有参数都必须 >= 1e-10 ,当前第 %d 行，第 %d 列的值为 %f");
    const emxArray_real_T* combA = table(nCombineAccsID);
    if (nCombineAccsID != -1)
        CheckOneRowTable(*combA, S, u"nMaxUserDefineMaxAxisAccsDataID", u"nMaxUserDefineMaxAxisAccsDataID",
                         u"nMaxUserDefineMaxCombineAccsDataID 对应的所有参数都必须 >= 1e-10 ,当前第 %d 行，第 %d 列的值为 %f");
    const emxArray_real_T* combJ = table(nCombineJerksID);
    if (nCombineJerksID != -1) {
        // The jerk table's values are checked before its shape; the position
        // is shown as the column.
        const int n = combJ->size[0] * combJ->size[1];
        for (int p = 0; p < n; ++p)
            if (!(combJ->data[p] > 1e-10))
                MathPackFail(u"nMaxUserDefineMaxCombineJerksDataID 对应的所有参数都必须 >= 1e-10 ,当前第 %d 行，第 %d "
                             u"列的值为 %f",
                             0, p, combJ->data[p]);
        if (combJ->size[0] != 1)
            MathPackFail(u"执行 PlanningOutLineSCurveSpeedWithUserDefineMotionParameter 错误, "
                         u"nUserDefineLineMaxCombineJerksDataID 对应的数据 slot 的第一个维度的长度为 %d , "
                         u"要求这个维度的长度为 %d",
                         combJ->size[0], 1);
        if (combJ->size[1] != S)
            MathPackFail(u"执行 PlanningOutLineSCurveSpeedWithUserDefineMotionParameter 错误, "
                         u"nMaxUserDefineMaxCombineJerksDataID 对应的数据 slot 的第二个维度的长度为 %d , 而 iOutLineSlot "
                         u"对应轨迹 slot 的轨迹的段落数 ( 对应与原始点的数目 - 1 ) 为 %d , 此函数要求这两个维度相同",
                         combJ->size[1], S);
    }
    // With no dimension in the combine list the combined limits cannot refer to a combined speed,
    // so the flag must be nonzero. This comes after the pre-check, so a refusal here leaves the
    // slot unplanned.
    if (s->m_nCombineVUseIndexCount == 0 && beCombineVelMeanOutLineLineTimeSpeed == 0)
        MathPackFail(u"执行 PlanningOutLineSCurveSpeedWithUserDefineMotionParameter 错误,当前轨迹的 CombineVUseIndex "
                     u"全为0 ( 可能轨迹是调用 GetOutLineParameterFromPointsAndSectionTimes 生成, 或者调用 "
                     u"GetOutLineParameterFromPoints 时 iIntAxis2BeCombineVelUse 的全部值为0 ), 此时要求输入参数 "
                     u"beCombineVelMeanOutLineLineTimeSpeed = 1");
    ResetEmxArray2D(s->m_SecUniqVel);
    ResetEmxArray2D(s->m_SecUniqAcc);
    ResetEmxArray2D(s->m_SecUniqJert);
    const PlanRequest req{fMaxAxisVels, fMaxAxisAccs, fMaxAxisJerts, D < 0 ? 0 : D,
                          fMaxCombineVel, fMaxCombineAcc, fMaxCombineJert, fLineMaxAcc,
                          fLineMaxJerk, beCombineVelMeanOutLineLineTimeSpeed, fStartMaxLineVel, fEndMaxLineVel};
    UserLimitTables user;
    user.axisV = TableView(axisV);
    user.axisA = TableView(axisA);
    user.axisJ = TableView(axisJ);
    user.combV = TableView(combV);
    user.combA = TableView(combA);
    user.combJ = TableView(combJ);
    m_pRoutines->PlaningInterpolationSLineWithUserDefineMotionParameter(
        &s->m_pPlanningState, req, &s->m_OutLinePar, SlotCombineList(*s), user, nVersion, &s->m_MainLinePar,
        &s->m_SecUniqVel, &s->m_SecUniqAcc, &s->m_SecUniqJert);
    const emxArray_real_T& m = s->m_MainLinePar;
    // Starting from 0 also refuses a negative first time. Equal neighbours pass, a fall does not:
    // 0, 0.5, 0.4 stops at the third column, and NaN stops wherever it appears.
    double previous = 0;
    for (int k = 0; k < m.size[1]; ++k) {
        const double v = m.data[static_cast<size_t>(m.size[0]) * k];
        MY_ASSERT(v >= previous);
        previous = v;
    }
    // The planner must return one column per section; this is checked before the slot is marked as
    // planned.
    MY_ASSERT(s->m_SecUniqJert.size[1] == S);
    AfterPlanSpeedProcess1(s, iOutLineSlot);
}

// Computes no time law: it marks the slot as planned in mode 2 and leaves m_MainLinePar as it is.
// A slot that was S-curve planned before can still report its total time afterwards.
void CVovoziVuzodovMathPack::PlanningOutLineWithSGOLine(int iOutLineSlot) {
    CheckMathPackSlot(iOutLineSlot, u"PlanningOutLineWithSGOLine", u"iOutLineSlot");
    OutLineParameterStruct& s = m_OutLineSlots[iOutLineSlot];
    MY_ASSERT(s.m_bOutLineParameterAvalidate == 1);
    const emxArray_real_T& o = s.m_OutLinePar;
    MY_ASSERT(o.size[1] >= 1 && o.size[0] >= 1);
    // The first value of the last column is the end time of the outline. With 7 rows and 5 columns
    // it is at index 28. The size check above keeps the column index from becoming negative.
    const double T = o.data[static_cast<size_t>(o.size[0]) * (o.size[1] - 1)];
    // Negated so that a NaN end time is refused together with zero and negative ones.
    if (!(T > 0))
        MathPackFail(u"执行 PlanningOutLineWithSGOLine 的是否发生错误，iOutLineSlot 对应的轨迹的终结时间必须大于 0 "
                     u"，当前的终结时间为 %f",
                     T);
    s.m_bMovementPlanningAvalidate = 1;
    s.m_nPlanningMode = 2;
}

// Reads the total from the stored time law instead of computing it: the times do not fall, so the
// time of the last column is the run time.
double CVovoziVuzodovMathPack::GetPlanningOutLineSCurveAllTime(int iOutLineSlot) {
    CheckMathPackSlot(iOutLineSlot, u"GetPlanningOutLineSCurveAllTime", u"iOutLineSlot");
    const OutLineParameterStruct& s = m_OutLineSlots[iOutLineSlot];
    MY_ASSERT(s.m_bMovementPlanningAvalidate != 0);
    const emxArray_real_T& m = s.m_MainLinePar;
    // The planned flag alone is not enough: a slot marked by PlanningOutLineWithSGOLine without an
    // earlier S-curve plan has the flag but no columns, and the index below would start from
    // column -1.
    MY_ASSERT(m.size[0] == 7 && m.size[1] >= 1);
    return m.data[static_cast<size_t>(7) * (m.size[1] - 1)];
}
