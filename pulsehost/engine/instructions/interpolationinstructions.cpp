// Interpolation lines of a controller thread: the pre-code of a line the
// client planned on one of its outline slots (opcode 163), the run code that
// hands a line to the thread's runner and waits until it has been run
// (opcode 155), and the helpers of the family.
//
// A pre-code runs once, when the record is appended; it checks the record,
// fills a property from the thread's pool and replaces the record by an
// opcode-155 record lending that property. Every number in a client's line
// is checked before the runner sees it: the runner trusts the shapes, the
// axis ids and the monotone times it is given.
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/wprintf.h"
#include "pulsehost/engine/axis/icmotionaxisrunthread.h"
#include "protocol/record/interpolationproperty.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "pulsehost/engine/process/icmotioncodeprocess.h"
#include "pulsehost/engine/process/motioncodeprocessinsprocthread.h"

using Thread = CMotionCodeProcessInsProcThread;

namespace {
constexpr int kMaxDim = CInterpolationProperty::kMaxDimension;
// Name used in messages when a property carries none.
const WCHAR kAfterEnd[] = u"TILL_INTERPOLATION_S_AFTER_END";

// An empty list passes, which lets through the section limits that a line of planning kind 2 does
// not bring.
bool AllFinite(const std::vector<double>& v) {
    for (double x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

// An aligned copy of n values of a packed list.
template <typename T>
std::vector<T> Copy(const T* p, long long n) {
    std::vector<T> v(static_cast<size_t>(n > 0 ? n : 0));
    // An empty list may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!v.empty()) std::memcpy(v.data(), p, v.size() * sizeof(T));
    return v;
}

// Positions as "%f , " per axis.
std::u16string PositionText(const CMyArray<double>& v) {
    std::u16string s;
    for (int k = 0; k < v.GetSize(); ++k) s += WFormat(u"%f , ", v[k]);
    return s;
}
}  // namespace

// Returns 0 so that a handler can report and stop in a single return statement.
int Thread::RefuseInterpolation(const std::u16string& text) {
    m_pInterface->ReportErrorMsg(text.c_str(), -1, -1, 0);
    return 0;
}

// Turns the flat lists into the property's segments. The rows carry just their end times, so each
// start is the end of the row before: ends of 0.5 and 1.2 become 0 to 0.5 and 0.5 to 1.2. The
// property's dimension and planning kind must be set beforehand, as they decide the row length and
// whether the section limits are read. Bad client data has to be refused earlier; here it is only
// asserted.
void Thread::AppendNewInterpolationLinePar(const double* pMain, int nMain, const double* pOut, int nOut,
                                           const double* pSecVel, const double* pSecAcc, const double* pSecJert,
                                           CInterpolationProperty* p) {
    MY_ASSERT(p != nullptr, "a planned line without a property");
    MY_ASSERT(!p->LineDataReady(), "a planned line copied into a property that holds one");
    const int n = p->nPointDem;
    p->MainLinePar.SetArraySize(nMain);
    double prev = 0;
    for (int j = 0; j < nMain; ++j) {
        const double* row = pMain + 7L * j;
        MainLineParDataStruct& m = p->MainLinePar[j];
        MY_ASSERT(j == 0 || row[0] >= prev, "main-line rows whose end times decrease");
        // For a line from BuildPlannedLine this serial is provisional: CommitPlannedLine
        // overwrites it here and in the outline.
        m.nLineSerial = p->m_nLineSerial;
        m.fEndTime = row[0];
        m.fStartTime = prev;
        for (int c = 0; c < 6; ++c) m.fCoef[c] = row[1 + c];
        prev = row[0];
    }
    // An outline row is its end value followed by six coefficients per axis. With 3 axes that is
    // 19 numbers, and those of axis 2 start at index 13.
    const int rows = 1 + 6 * n;
    p->OutLinePar.SetArraySize(nOut);
    p->m_cOutLineCoefs.SetArraySize(nOut * n * 6);
    prev = 0;
    for (int j = 0; j < nOut; ++j) {
        const double* row = pOut + static_cast<long>(rows) * j;
        OutLineParDataStruct& o = p->OutLinePar[j];
        o.nLineSerial = p->m_nLineSerial;
        o.nDimension = n;
        o.fEndLineTime = row[0];
        o.fStartLineTime = prev;
        prev = row[0];
        // The coefficients of all segments share one array, ordered by segment, then axis, then
        // power: with 3 axes, segment 2 and axis 1 start at 2 * 18 + 6 = 42.
        for (int i = 0; i < 6 * n; ++i) p->m_cOutLineCoefs[j * n * 6 + i] = row[1 + i];
    }
    const int limits = nOut * n;
    p->secLineMaxVel.SetArraySize(limits);
    p->secLineMaxAcc.SetArraySize(limits);
    p->secLineMaxJert.SetArraySize(limits);
    // For an SGO line the three source lists are not read, so the caller may pass empty ones.
    if (p->m_nPlanningKind != CInterpolationProperty::kPlanSGO)
        for (int i = 0; i < limits; ++i) {
            p->secLineMaxVel[i] = pSecVel[i];
            p->secLineMaxAcc[i] = pSecAcc[i];
            p->secLineMaxJert[i] = pSecJert[i];
        }
    // Has to stay last: the run code takes a ready property as one whose arrays can go to the
    // runner.
    p->SetLineDataReady(1);
}

// Gives the position of axis a at the end of the line by evaluating the last outline segment at
// its full length. The index a is the place within the line, not the logical axis ID.
double Thread::CalEndInterpolationPos(CInterpolationProperty* p, int a) {
    const int n = p->nPointDem, S = p->OutLinePar.GetSize();
    MY_ASSERT(a >= 0 && a < n, AFormat("axis index %d outside the line's %d axes", a, n).c_str());
    MY_ASSERT(S >= 1 && p->m_cOutLineCoefs.GetSize() == n * S * 6, "an outline whose coefficients do not fit it");
    const OutLineParDataStruct& last = p->OutLinePar[S - 1];
    const double* c = p->OutLineCoefs(S - 1, a);
    // The polynomials count from the start of their own segment, so one that spans 2.0 to 5.0 is
    // evaluated at x = 3.
    const double x = last.fEndLineTime - last.fStartLineTime;
    // Horner form with the highest power first: coefficients 0, 0, 0, 0, 2, 1 at x = 3 give 2 * 3
    // + 1 = 7.
    return ((((c[0] * x + c[1]) * x + c[2]) * x + c[3]) * x + c[4]) * x + c[5];
}

// Serials wrap from INT_MAX to 0 rather than into the negatives: -1 means
// "no line" to the runner (its current line) and to the point-list planner,
// and a signed overflow is undefined. Serials are compared only for equality
// between lines a few apart, which the wrap leaves intact; a thread that runs
// one line a period reaches the int range in about 50 days at 2 ms.
int Thread::TakeLineSerial() {
    // The member holds the next serial to hand out, so the caller gets the value from before the
    // step.
    const int serial = m_nInterpolationLineSerial;
    m_nInterpolationLineSerial = serial == INT_MAX ? 0 : serial + 1;
    return serial;
}

int Thread::BeAxisBusyInInterpolation(int nAxis, CMyArray<int>* pThreads, int bLock) {
    // An axis in no running group is not busy: the free check (a second
    // scan of the 64 groups) only decides for an axis that is in one.
    if (!m_pAxisRun->GetAxisRunInterpolationThreadList(nAxis, pThreads, bLock)) return 0;
    // Being listed in a group is not enough: a listed axis that BeAxisFree reports as free still
    // counts as not busy.
    return m_pInterface->BeAxisFree(nAxis, 0, bLock) ? 0 : 1;
}

int Thread::BeLastLineSeamlessAxis(int nAxis) {
    // The run code sizes and fills m_cLastLineAxes when a line completes. Before that the array
    // may be empty, and the bounds check then answers 0.
    return m_bLastLineSeamless && nAxis >= 0 && nAxis < m_cLastLineAxes.GetSize() && m_cLastLineAxes[nAxis] ? 1 : 0;
}

// ---- opcode 163: a line the client planned ----

int Thread::FUN_INS_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END(CMotionCodeStruct*& pIns, int bAppend) {
    // A record appended inside a copy section was not pre-coded here: it is
    // the target thread's. It runs here only when the program jumped past
    // the section's BEGIN_COPY_INS, which is refused.
    if (!bAppend)
        return RefuseInterpolation(WFormat(u"线程 %d 执行 TILL_INTERPOLATION_S_AFTER_END 指令错误, 此指令在 BEGIN_COPY_INS 的复制段中加入, "
                                           u"只能复制到目标线程执行, 不能跳转到复制段中执行",
                                           m_nThreadIndex));
    // The end positions stay in this local array until the line is accepted, so a refused line
    // changes neither the thread's last end position nor its serial counter.
    double endPos[kMaxDim];
    std::u16string refusal;
    CMotionCodeStruct* run = BuildPlannedLine(pIns, endPos, &refusal);
    // A null record has two meanings: with a text it is a refusal with its reason, without one the
    // block could not be decoded.
    if (!run) return refusal.empty() ? ReportMalformedBlock(pIns) : RefuseInterpolation(refusal);
    CommitPlannedLine(run, endPos);
    // The old record is deleted only once its replacement is complete; on the failure paths above,
    // pIns still points to the client's record. It is a reference, so the caller sees the new
    // record.
    delete pIns;
    pIns = run;
    return 1;
}

CMotionCodeStruct* Thread::BuildPlannedLine(CMotionCodeStruct* pIns, double* pEnd, std::u16string* pRefusal) {
    // A refusal's text, or none for a malformed block.
    auto refuse = [pRefusal](const std::u16string& text) -> CMotionCodeStruct* {
        *pRefusal = text;
        return nullptr;
    };
    int outRows = 0, outCols = 0, mainRows = 0, mainCount = 0, userId = 0, seamless = 0, planKind = 0;
    double *outLine = nullptr, *mainLine = nullptr, *endPos = nullptr, *secVel = nullptr, *secAcc = nullptr,
           *secJert = nullptr, *axJerk = nullptr, *axAcc = nullptr, *axVel = nullptr;
    int* axes = nullptr;
    double combJerk = 0, combAcc = 0, combVel = 0;
    if (!pIns->Get_INS_TILL_INTERPOLATION_S_PRECODE_AFTER_END(outRows, outCols, outLine, mainRows, mainCount, mainLine,
                                                              userId, endPos, axes, secVel, secAcc, secJert, axJerk,
                                                              axAcc, axVel, seamless, planKind, combJerk, combAcc,
                                                              combVel))
        return nullptr;
    // Integer division hides a remainder: 19 rows and 20 rows both give 3 axes. The comparison
    // with 1 + 6 * dim further down refuses the 20.
    const int dim = (outRows - 1) / 6;
    const int M = GetEngineConfig().nLogicalAxisCount;
    // The lists lie unaligned in the packed block: work on aligned copies.
    // (The decoder has matched every count with the header.)
    const bool limitsPresent = planKind != 2;
    // One factor is widened before multiplying, so a large row count times a large column count
    // does not overflow an int.
    const long long nOut = static_cast<long long>(outRows) * outCols, nMain = static_cast<long long>(mainRows) * mainCount;
    // The section limits hold one value per axis and outline segment; for planning kind 2 the
    // count is 0 and the copies stay empty.
    const long long nSec = limitsPresent && dim > 0 ? static_cast<long long>(dim) * outCols : 0;
    const long long nDim = dim > 0 ? dim : 0;
    const std::vector<double> cOut = Copy(outLine, nOut), cMain = Copy(mainLine, nMain), cEnd = Copy(endPos, nDim),
                              cSecVel = Copy(secVel, nSec), cSecAcc = Copy(secAcc, nSec), cSecJert = Copy(secJert, nSec),
                              cAxJerk = Copy(axJerk, nDim), cAxAcc = Copy(axAcc, nDim), cAxVel = Copy(axVel, nDim);
    const std::vector<int> cAxes = Copy(axes, nDim);
    if (userId == -1)
        return refuse(u"执行 TILL_INTERPOLATION_S_AFTER_END 的时候, 发现非法的用户自定义ID , 用户自定义ID不能为-1, "
                                   u"请检查nUserDefineLineID的值");
    // Must come before the property and pEnd are filled, as the caller's end array has room for
    // kMaxDim axes and no more.
    if (dim > kMaxDim)
        return refuse(WFormat(u"执行 TILL_INTERPOLATION_S_AFTER_END 的时候，发现插补轴的数目大于控制器允许的插补轴数目，"
                                           u"当前控制器允许最大插补轴数目为 %d ，但指令指定插补轴数目为 %d",
                                           kMaxDim, dim));
    if (m_nThreadIndex >= 64)
        return refuse(WFormat(u"执行 TILL_INTERPOLATION_S_AFTER_END 的时候, 发现所在的线程错误, 执行 "
                                           u"TILL_INTERPOLATION_S_AFTER_END 所在的线程必须 < %d , 单当前指令所在的线程为 %d",
                                           64, m_nThreadIndex));
    // The client's line is checked whole before anything is taken: the
    // runner and the pause planners rely on its shape and its numbers.
    if (dim < 1 || outRows != 1 + 6 * dim)
        return refuse(WFormat(u"执行 TILL_INTERPOLATION_S_AFTER_END 的时候, 轮廓参数的行数 nOutLineParRows = %d 非法, "
                                           u"必须为 1 + 6 x 插补轴数目 (插补轴数目 1 到 %d)",
                                           outRows, kMaxDim));
    if (planKind != 1 && planKind != 2)
        return refuse(WFormat(u"执行 TILL_INTERPOLATION_S_AFTER_END 的时候, 速度规划方式 nPlanningKind = %d 非法, "
                                           u"必须为 1 或者 2",
                                           planKind));
    // The run code and CalEndInterpolationPos read the last segment at size - 1, so an outline
    // without segments must not get through.
    if (outCols < 1)
        return refuse(WFormat(u"执行 TILL_INTERPOLATION_S_AFTER_END 的时候, 轮廓参数的段数 nOutLineParCols = %d 非法, "
                                           u"至少需要一段",
                                           outCols));
    // A line without main rows is allowed, and its row count is then not examined. With rows, the
    // stride of 7 used below depends on this check.
    if (mainCount > 0 && mainRows != 7)
        return refuse(WFormat(u"执行 TILL_INTERPOLATION_S_AFTER_END 的时候, 速度规划参数的行数 nMainLineParRows = %d "
                                           u"非法, 必须为 7",
                                           mainRows));
    for (int k = 0; k < dim; ++k) {
        // The IDs later serve as indexes into per-axis arrays such as m_cLastLineAxes, which has M
        // entries, so 0 to M - 1 is the allowed range.
        if (cAxes[k] < 0 || cAxes[k] >= M)
            return refuse(WFormat(u"执行 TILL_INTERPOLATION_S_AFTER_END 的时候 , 发现指定的插补轴的轴号超出范围, "
                                               u"第%d个轴的轴号为%d, 但轴号范围必须 0<=AxisID<%d , 请检查 pnUseAxisIDs 的值",
                                               k, cAxes[k], M));
        // Each axis is compared with those before it: the list 2, 5, 2 is refused at k = 2.
        for (int i = 0; i < k; ++i)
            if (cAxes[i] == cAxes[k])
                return refuse(WFormat(u"执行 TILL_INTERPOLATION_S_AFTER_END 的时候 , 发现相同的插补轴被指定两次, "
                                                   u"第%d个插补轴当前指定的轴ID为%d, 被重复使用, 插补要求每个插补轴都必须独立, "
                                                   u"请检查 pnUseAxisIDs 的值",
                                                   k, cAxes[k]));
    }
    const double comb[3] = {combJerk, combAcc, combVel};
        // Must run before the comparisons below: a NaN end time makes end < prev false and would
        // slip through as if it were in order.
        if (!AllFinite(cOut) || !AllFinite(cMain) || !AllFinite(cEnd) || !AllFinite(cAxJerk) || !AllFinite(cAxAcc) ||
        !AllFinite(cAxVel) || !AllFinite(std::vector<double>(comb, comb + 3)) || !AllFinite(cSecVel) ||
        !AllFinite(cSecAcc) || !AllFinite(cSecJert))
        return refuse(u"执行 TILL_INTERPOLATION_S_AFTER_END 的时候, 发现曲线参数中含有非法的数值(NaN 或者无穷大), "
                                   u"请检查轮廓参数, 速度规划参数, 末端位置和各个最大值参数");
    // Starting from 0 also refuses a negative first end. Equal neighbours pass, so a segment may
    // have no length.
    double prev = 0;
    for (int j = 0; j < outCols; ++j) {
        const double end = cOut[static_cast<long>(outRows) * j];
        if (end < prev)
            return refuse(WFormat(u"执行 TILL_INTERPOLATION_S_AFTER_END 的时候, 轮廓参数第 %d 段的结束线时间 %f "
                                               u"小于前一段的结束线时间 %f",
                                               j, end, prev));
        prev = end;
    }
    prev = 0;
    for (int j = 0; j < mainCount; ++j) {
        // The end time is the first of the 7 numbers in a main row, hence the stride. These values
        // are times, while the outline ends above are measured along the outline.
        const double end = cMain[7L * j];
        if (end < prev)
            return refuse(WFormat(u"执行 TILL_INTERPOLATION_S_AFTER_END 的时候, 速度规划参数第 %d 段的结束时间 %f "
                                               u"小于前一段的结束时间 %f",
                                               j, end, prev));
        prev = end;
    }
    // Kind 2 skips these checks; its jerk, acceleration and velocity come from the thread's SGO
    // parameters and are checked when the line is run.
    if (planKind == 1) {
        // A line planned in advance is paused and resumed within these limits.
        static const char16_t kLimit[] =
            u"执行 TILL_INTERPOLATION_S_AFTER_END 的时候, %s 必须 > 0 , 当前值为 %f";
        if (!(combJerk > 0)) return refuse(WFormat(kLimit, u"合成最大加加速度 fMaxCombineJerk", combJerk));
        if (!(combAcc > 0)) return refuse(WFormat(kLimit, u"合成最大加速度 fMaxCombineAcc", combAcc));
        if (!(combVel > 0)) return refuse(WFormat(kLimit, u"合成最大速度 fMaxCombineVel", combVel));
        for (int k = 0; k < dim; ++k) {
            if (!(cAxVel[k] > 0)) return refuse(WFormat(kLimit, u"fMaxAxisVel", cAxVel[k]));
            if (!(cAxAcc[k] > 0)) return refuse(WFormat(kLimit, u"fMaxAxisAcc", cAxAcc[k]));
            if (!(cAxJerk[k] > 0)) return refuse(WFormat(kLimit, u"fMaxAxisJerk", cAxJerk[k]));
        }
    }

    // Taken from the pool only after the last check, so no refusal above has to give a property
    // back.
    CInterpolationProperty* p = TakeInterpolationProperty();
    p->m_pInsName = kAfterEnd;
    p->m_nInstructionKind = CInterpolationProperty::kKindPlannedOutline;
    p->nUserDefineLineID = userId;
    p->nPointDem = dim;
    p->fMaxCombineJert = combJerk;
    p->fMaxCombineAcc = combAcc;
    p->fMaxCombineVel = combVel;
    p->bSeamlessConnectNextInterpolationIns = seamless ? 1 : 0;
    p->m_nPlanningKind = planKind;
    for (int k = 0; k < dim; ++k) {
        p->pInterAxisIDs[k] = cAxes[k];
        p->fMaxAxisVel[k] = cAxVel[k];
        p->fMaxAxisAcc[k] = cAxAcc[k];
        p->fMaxAxisJert[k] = cAxJerk[k];
        pEnd[k] = cEnd[k];
    }
    // Relies on nPointDem and m_nPlanningKind having been set above.
    AppendNewInterpolationLinePar(cMain.data(), mainCount, cOut.data(), outCols, cSecVel.data(), cSecAcc.data(),
                                  cSecJert.data(), p);
    auto* run = new CMotionCodeStruct;
    run->Create_INS_TILL_INTERPOLATION_S_RUNCODE(p, GetPropertyPool());
    return run;
}

// Second half of accepting a line, for a record that BuildPlannedLine returned. The serial is
// taken here, so refused lines use none up, and it is written to the property and to each segment
// so that they agree.
void Thread::CommitPlannedLine(CMotionCodeStruct* run, const double* pEnd) {
    CInterpolationProperty* p = run->GetRunCodeProperty();
    const int serial = TakeLineSerial();
    p->m_nLineSerial = serial;
    for (int j = 0; j < p->MainLinePar.GetSize(); ++j) p->MainLinePar[j].nLineSerial = serial;
    for (int j = 0; j < p->OutLinePar.GetSize(); ++j) p->OutLinePar[j].nLineSerial = serial;
    // The index is the axis's place in the line, not its logical ID: a line on axes 5 and 2 writes
    // entries 0 and 1.
    for (int k = 0; k < p->nPointDem; ++k) m_fLastInterpolationEnd[k] = pEnd[k];
}

// ---- opcode 155: run a line on the thread's runner ----

int Thread::FUN_INS_TILL_INTERPOLATION_S_AFTER_END(CMotionCodeStruct*& pIns, int) {
    // Runs in repeated passes over the same record: 0 without an error means that the line is not
    // finished and the record is to be run again, 1 means that the thread may go on.
    // m_bInterpolationWait carries over between passes that the line is already being waited for.
    CInterpolationProperty* p = pIns->GetRunCodeProperty();
    MY_ASSERT(p != nullptr, "an interpolation run code without its property");
    const int h = m_nThreadIndex;
    const WCHAR* name = p->m_pInsName ? p->m_pInsName : kAfterEnd;
    const int n = p->nPointDem;
    for (int k = 0; k < n; ++k)
        if (!m_pAxisRun->beAxisMap(p->pInterAxisIDs[k]))
            return RefuseInterpolation(WFormat(u"执行 %s 的时候,第 %d 个执行轴（轴逻辑ID为 %d ) 还没有被映射，在此指令之前确保运行 "
                                               u"SET_AXIS_MAP 对轴进行映射",
                                               name, k, p->pInterAxisIDs[k]));
    MY_ASSERT(p->m_nInstructionKind == CInterpolationProperty::kKindPlannedOutline || p->fMaxCombineJert > 0,
              "a point-list line without a positive combined jerk");
    // While the group stands paused, the pass does nothing but note that it is not physically
    // running. Setting the wait flag lets later passes skip the axis check below.
    if (m_pAxisRun->beActualPauseInterpolation(h)) {
        m_pAxisRun->SetCurBePhysicRun(h, 0);
        m_bInterpolationWait = 1;
        return 0;
    }
    // The axes are checked only until the wait begins. Later they move because of this very line,
    // and the check would refuse it.
    if (!m_bInterpolationWait) {
        const int sgoPaused = m_pAxisRun->bePauseInterpolation(h) && p->m_nPlanningKind == CInterpolationProperty::kPlanSGO;
        const unsigned char* sgoAxes = m_pAxisRun->GetSGOPlanPause_AxisID2BeUse(h);
        for (int k = 0; k < n; ++k) {
            const int axis = p->pInterAxisIDs[k];
            // When this thread's SGO line is paused, the axes that the pause planning uses are
            // exempt, so neither the group check nor the free check applies to them.
            if (sgoPaused && sgoAxes[axis]) continue;
            // An axis of another group's line is busy even while that line
            // stands paused: its resume would drive the axis again.
            CMyArray<int> groups;
            m_pAxisRun->GetAxisRunInterpolationThreadList(axis, &groups, 1);
            bool otherGroup = false;
            for (int i = 0; i < groups.GetSize(); ++i)
                if (groups[i] != h) otherGroup = true;
            if (otherGroup || !m_pInterface->BeAxisFree(axis, 1, 1))
                return RefuseInterpolation(WFormat(
                    u"执行 TILL_INTERPOLATION_XXX 系列 指令的时候发生错误 , 指令指定的第 %d 个 ID 为 %d 的插补轴正在运动,"
                    u"TILL_INTERPOLATION_XXX 系列指令要求指定的所有的插补轴都处于物理上的停止状态（停止运动或者暂停运动） ",
                    k, axis));
        }
    }
    // A section is still being run, so this pass keeps the request up and waits. The completion
    // test below is reached only when the runner is no longer in one.
    if (m_pInterface->beRunnerInterpolationSectionRun(h)) {
        m_bInterpolationWait = 1;
        m_pInterface->SetInterpolationSectionRun(h, 1, p);
        return 0;
    }
    // The line is done when the runner's current line is this one and the thread was waiting for
    // it. The serial alone would not do: a record that the program runs a second time still
    // carries the same serial.
    if (m_pAxisRun->GetRunCurLineID(h) == p->m_nLineSerial && m_bInterpolationWait) {
        m_bInterpolationWait = 0;
        m_pInterface->SetInterpolationSectionRun(h, 0, nullptr);
        // Kept for the next line, whose start is then matched against this line's end instead of
        // an ordinary standstill position.
        m_bLastLineSeamless = p->bSeamlessConnectNextInterpolationIns == 1 ? 1 : 0;
        const int M = GetEngineConfig().nLogicalAxisCount;
        m_cLastLineAxes.SetArraySize(M);
        // Cleared before marking so that axes of an earlier line do not linger: after a line on 0
        // and 1, a line on 2 leaves only entry 2 set.
        for (int i = 0; i < M; ++i) m_cLastLineAxes[i] = 0;
        for (int k = 0; k < n; ++k) m_cLastLineAxes[p->pInterAxisIDs[k]] = 1;
        m_pAxisRun->ResetInterpolationMainLineID(h);
        return 1;
    }
    // The property has no line data yet, so the thread waits and looks again on the next pass.
    if (!p->LineDataReady()) {
        m_bInterpolationWait = 1;
        m_pInterface->SetInterpolationSectionRun(h, 1, p);
        return 0;
    }
    const bool sgo = p->m_nPlanningKind == CInterpolationProperty::kPlanSGO;
    if (sgo) {
        // Main rows that came with an SGO line are dropped; its speed limits are those set for the
        // thread.
        p->MainLinePar.SetArraySize(0);
        double jerk = 0, acc = 0, vel = 0;
        m_pAxisRun->GetSGoLineSpeedParameter(h, jerk, acc, vel);
        static const char16_t kSGoText[] =
            u"执行 TILL_INTERPOLATION_S_AFTER_END 错误， 当执行 TILL_INTERPOLATION_S_AFTER_END 使用 PlanningOutLineWithSGOLine "
            u"进行速度规划时，必须在该指令之前执行 SET_INTERPOLATION_SGO_PLAN_SPEED_PARAMETER %s，当前的PlanningOutLineWithSGOLine "
            u"规划指定的最大%s为 %f ";
        // The negated comparisons also catch NaN. Jerk and acceleration must be above 0, while a
        // velocity of exactly 0 is accepted.
        if (!(jerk > 0)) return RefuseInterpolation(WFormat(kSGoText, u"设置正的加加速度（fMaxJerk>0 ）", u"加加速度", jerk));
        if (!(acc > 0)) return RefuseInterpolation(WFormat(kSGoText, u"设置正的加速度（fMaxAcc>0 ）", u"加速度", acc));
        if (!(vel >= 0)) return RefuseInterpolation(WFormat(kSGoText, u"设置正的速度（fMaxVel>0 ）", u"速度", vel));
    }
    int anyPaused = 0;
    for (int k = 0; k < n; ++k)
        if (m_pAxisRun->beAxisPause(p->pInterAxisIDs[k])) anyPaused = 1;
    // Work arrays kept as members; after a failed SetInterpolationData the messages below print
    // the line's start and the actual position from them.
    CMyArray<double>& start = m_cLineStart;
    CMyArray<double>& actual = m_cLineActual;
    // An SGO line has no main rows at this point, so it has to be named here or it would fall to
    // the last branch.
    if (sgo || p->MainLinePar.GetSize() > 0) {
        // The end times start from 0 and do not decrease, so a last end of 0 means that the whole
        // speed plan takes no time.
        if (!sgo && p->MainLinePar[p->MainLinePar.GetSize() - 1].fEndTime == 0) {
            // A line of no duration: done at once when it starts where the axes stand.
            if (m_pAxisRun->SetInterpolationData(h, p, start, actual, p->nUserDefineLineID, m_bLastLineSeamless,
                                                 anyPaused, 1)) {
                const double length = p->OutLinePar[p->OutLinePar.GetSize() - 1].fEndLineTime;
                // No running time is acceptable only for an outline without length, with 1e-10 as
                // tolerance. A line that is 5.0 long but takes 0 time is refused.
                if (!(length <= 1e-10))
                    return RefuseInterpolation(WFormat(u"执行 %s 的时候发生错误, 速度规划的运行时间为 0 , 但轮廓的线长为 %f , "
                                                       u"线段的 nUserDefineLineID 为%d",
                                                       name, length, p->nUserDefineLineID));
                m_pInterface->SetInterpolationSectionRun(h, 0, nullptr);
                return 1;
            }
        }
        if (!m_pAxisRun->SetInterpolationData(h, p, start, actual, p->nUserDefineLineID, m_bLastLineSeamless, anyPaused,
                                              0)) {
            // A client's outline is fixed and cannot be fitted to another start, so a mismatch is
            // an error. Other kinds are planned again instead.
            if (p->m_nInstructionKind == CInterpolationProperty::kKindPlannedOutline) {
                std::u16string text;
                if (m_bLastLineSeamless) {
                    text = WFormat(u"TILL_INTERPOLATION_S_AFTER_END 所指定的起始曲线位置和当前的位置不对应。指定起始位置%s , "
                                   u"上一段TILL_INTERPOLATION_S_AFTER_END函数执行的末尾位置为 %s , UserLineID:%d , 由于上一段 "
                                   u"TILL_INTERPOLATION_S_AFTER_END 指令使用了无缝连接模式（ bSeamlessConnectNextInterpolationIns "
                                   u"= 1 ），在此模式下，本段曲线的其实位置必须和上段曲线的末尾位置必须重合，中间不能有任何其它运动指令",
                                   PositionText(start).c_str(), PositionText(actual).c_str(), p->nUserDefineLineID);
                } else {
                    CMyArray<double> diff(start.GetSize());
                    // Start minus actual position per axis: a start of 10.0 with the axis at 9.5
                    // is shown as 0.5.
                    for (int k = 0; k < start.GetSize(); ++k) diff[k] = start[k] - actual[k];
                    text = WFormat(u"TILL_INTERPOLATION_S_AFTER_END 所指定的起始曲线位置和当前的位置不对应。指定起始位置%s , "
                                   u"实际位置%s , 起始点和当前点位置的差为 %s , UserLineID:%d",
                                   PositionText(start).c_str(), PositionText(actual).c_str(), PositionText(diff).c_str(),
                                   p->nUserDefineLineID);
                }
                m_pInterface->ReportErrorMsg(text.c_str(), 19, -1, 0);
                return 0;
            }
            SetRepeatCalInterpolationLine(p);  // planned again from where the axes stand
        }
        // Reached both when the runner took the line and when it is to be planned again; in either
        // case later passes must wait instead of checking the axes anew.
        m_bInterpolationWait = 1;
        m_pInterface->SetInterpolationSectionRun(h, 1, p);
        return 0;
    }
    // Here the line is not SGO and has no main rows, so there is no timed motion to wait for: if
    // the start fits, the record is finished in this pass.
    if (m_pAxisRun->SetInterpolationData(h, p, start, actual, p->nUserDefineLineID, m_bLastLineSeamless, anyPaused, 0)) {
        m_bInterpolationWait = 0;
        m_pInterface->SetInterpolationSectionRun(h, 0, nullptr);
        return 1;
    }
    // The start did not fit, so the line is planned again and the thread waits for the new plan.
    SetRepeatCalInterpolationLine(p);
    m_bInterpolationWait = 1;
    m_pInterface->SetInterpolationSectionRun(h, 1, p);
    return 0;
}
