// Axis and IO states of the engine: getters that answer from the mirror the
// worker refreshes (no request to the controller), the run state with the
// extended-move gate from one fresh register read, and the per-thread
// instruction counts of the watchdog.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

#include "axisplus/engine/engine_lock.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/frame/checkuservar.h"
#include "axisplus/program/axislinkport.h"
#include "basekit/hooks/vcdumpmessage.h"

using namespace zr_engine_detail;

namespace {

using Engine = ZR_VovoziVuzodoverExtend_Client_Internal;
using tAxis_State = Engine::tAxis_State;

// Answers state queries from the runtime mirror without asking the controller, except for the
// extended run state, which needs one register read. Single getters return 0 for an index outside
// the mirror, while list getters check every index first and then fill the caller's list. The
// mirror is read by atomic loads or the fields' Get, without the engine lock, so values taken one
// after another may come from different refreshes. The extended state and the instruction counts
// do take the engine lock, and the counts take m_csInsCount inside it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A position or velocity inside -1e99 ... 1e99 (NaN is not): one compare,
// so that the list getters' loops carry no branch.
bool ValidValue(double v) { return std::fabs(v) <= 1e99; }
// For the list getters, where one return code cannot tell which element is bad: 2e99 becomes NaN,
// while 1e99, the bound itself, passes.
double Checked(double v) { return ValidValue(v) ? v : kNaN; }

// The one mirror record, or null outside the mirror.
// (Through GetData: the index is checked here once.)
template <class L>
auto* At(L& list, int i) {
    // The cast folds both bounds into one compare: -1 becomes 4294967295 and fails against any
    // count. An empty list gives null for every index.
    return static_cast<unsigned>(i) < static_cast<unsigned>(list.GetSize()) ? list.GetData() + i : nullptr;
}

// Every index of the list checked against the list's count (box, then the
// report) before anything is written.
void CheckIndices(const char* function, const char* param, const CMyArray<int>& indices, int count) {
    // The check takes its list by value: only a list with a bad index pays
    // for the copy.
    // The largest index as unsigned (a negative one is huge): one pass
    // without a branch; the check proper runs only when it is out of range.
    const int* p = indices.GetData();
    unsigned largest = 0;
    for (int i = 0; i < indices.GetSize(); ++i) largest = std::max(largest, static_cast<unsigned>(p[i]));
    // The size test matters when the mirror is empty: largest stays 0 for an empty list, and 0 >=
    // 0 would otherwise refuse a request for nothing.
    if (indices.GetSize() > 0 && largest >= static_cast<unsigned>(count))
        CCheckUserVar::Check(function, param, indices,
                             [count](int v) { return ZR_VovoziVuzodoverExtend_Client_Internal::ArgValid_Index(v, count); }, 1);
}

// The indices are checked already: plain element access.
template <class T, class F>
void Fill(const CMyArray<int>& indices, CMyArray<T>& out, F f) {
    // The output takes the length of the index list, so an empty request empties it. Its data
    // pointer is fetched after the resize, which may move the buffer.
    const int n = indices.GetSize();
    out.SetArraySize(n);
    const int* in = indices.GetData();
    T* o = out.GetData();
    for (int i = 0; i < n; ++i) o[i] = f(in[i]);
}

}  // namespace

// Outside the mirror the generated getter returns 0 and leaves the caller's variable as it was.
// Inside, it hands over the stored value with no range rule.
#define ZR_AXIS_GETTER(name, type, expr)                       \
    int Engine::name(int nAxis, type& out) {                   \
        const tAxis_State* s = At(m_cRuntime.gcAxisState, nAxis); \
        if (!s) return 0;                                      \
        out = expr;                                            \
        return 1;                                              \
    }

// A stored velocity of 2e99 comes back as 2e99 with result 1 here, whereas Get_Cur_Axis_Vel2 turns
// it into NaN.
ZR_AXIS_GETTER(Get_Cur_Axis_Vel, double, s->fVel.Get())
ZR_AXIS_GETTER(Get_Cur_Axis_Acc, double, s->fAcc.Get())
ZR_AXIS_GETTER(Get_Cur_Axis_Target_Pos, double, s->fEndPos.Get())
ZR_AXIS_GETTER(Get_Cur_Axis_Followee_Pos, double, s->fMasterLimitOut.Get())
ZR_AXIS_GETTER(Get_Cur_Axis_State, int, s->nRunState.Get())
ZR_AXIS_GETTER(Axis_Get_Cur_Interpolation_State, int, s->nJointThread.Get())
ZR_AXIS_GETTER(Get_Cur_Axis_Map, int, s->bMapped.Get())
#undef ZR_AXIS_GETTER

int Engine::Get_Cur_Axis_Prev_Pos(int nAxis, double& fPos) {
    // Two failures share the result 0 but differ in the output: a bad index leaves fPos untouched,
    // an invalid stored value sets it to NaN.
    const tAxis_State* s = At(m_cRuntime.gcAxisState, nAxis);
    if (!s) return 0;
    fPos = s->fPrevPos.Get();
    if (ValidValue(fPos)) return 1;
    fPos = kNaN;
    return 0;
}

// Selector 1 reads the master limits and 0 the slave limits; other values are reported. The list
// form is looser and takes every value but 1 as the slave pair.
int Engine::Get_Cur_Axis_SoftLimit_State(int nAxis, int bFirstPair, int& nLower, int& nUpper) {
    MY_ASSERT(bFirstPair == 0 || bFirstPair == 1, u"Get_Cur_Axis_SoftLimit_State: the pair must be 0 or 1");
    const tAxis_State* s = At(m_cRuntime.gcAxisState, nAxis);
    if (!s) return 0;
    nLower = bFirstPair == 1 ? s->nMasterLimitNeg.Get() : s->nSlaveLimitNeg.Get();
    nUpper = bFirstPair == 1 ? s->nMasterLimitPos.Get() : s->nSlaveLimitPos.Get();
    return 1;
}

int Engine::Get_Cur_Axis_SensorLimit_State(int nAxis, int& nLower, int& nUpper) {
    const tAxis_State* s = At(m_cRuntime.gcAxisState, nAxis);
    if (!s) return 0;
    nLower = s->nSensorCntNeg.Get();
    nUpper = s->nSensorCntPos.Get();
    return 1;
}

int Engine::Get_IoIn_State(int nInput, int& nLevel) {
    const int* level = At(m_cRuntime.gnInputState, nInput);
    if (!level) return 0;
    // Input levels are plain ints, unlike the output records with their Get, so the load is made
    // atomic here against the worker's writes. Relaxed order suffices because no other field is
    // read in step with it.
    nLevel = __atomic_load_n(level, __ATOMIC_RELAXED);
    return 1;
}

int Engine::Get_IoOut_State(int nOutput, int& nLevel) {
    const tIoOut_State* s = At(m_cRuntime.gcOutputState, nOutput);
    if (!s) return 0;
    nLevel = s->nLevel.Get();
    return 1;
}

int Engine::Get_Cur_Axis_Pos2(const CMyArray<int>& gnAxis, CMyArray<double>& gfPos) {
    const CMyArray<tAxis_State>& mirror = m_cRuntime.gcAxisState;
    const tAxis_State* m = mirror.GetData();
    CheckIndices("ZR_VovoziVuzodoverExtend_Client_Internal::Get_Cur_Axis_Pos2", "gnAxis", gnAxis, mirror.GetSize());
    // Plain indexing is allowed only because CheckIndices has already run. Invalid positions do
    // not change the result: stored 2e99 and -12.5 give NaN and -12.5 with return value 1.
    Fill(gnAxis, gfPos, [&](int a) { return Checked(m[a].fPos.Get()); });
    return 1;
}

int Engine::Get_Cur_Axis_Vel2(const CMyArray<int>& gnAxis, CMyArray<double>& gfVel) {
    const CMyArray<tAxis_State>& mirror = m_cRuntime.gcAxisState;
    const tAxis_State* m = mirror.GetData();
    CheckIndices("ZR_VovoziVuzodoverExtend_Client_Internal::Get_Cur_Axis_Vel2", "gnAxis", gnAxis, mirror.GetSize());
    Fill(gnAxis, gfVel, [&](int a) { return Checked(m[a].fVel.Get()); });
    return 1;
}

int Engine::Get_Cur_Axis_Target_Pos2(const CMyArray<int>& gnAxis, CMyArray<double>& gfPos) {
    const CMyArray<tAxis_State>& mirror = m_cRuntime.gcAxisState;
    const tAxis_State* m = mirror.GetData();
    CheckIndices("ZR_VovoziVuzodoverExtend_Client_Internal::Get_Cur_Axis_Target_Pos2", "gnAxis", gnAxis,
                 mirror.GetSize());
    Fill(gnAxis, gfPos, [&](int a) { return Checked(m[a].fEndPos.Get()); });
    return 1;
}

int Engine::Get_Cur_Axis_State2(const CMyArray<int>& gnAxis, CMyArray<int>& gnState) {
    const CMyArray<tAxis_State>& mirror = m_cRuntime.gcAxisState;
    const tAxis_State* m = mirror.GetData();
    CheckIndices("ZR_VovoziVuzodoverExtend_Client_Internal::Get_Cur_Axis_State2", "gnAxis", gnAxis, mirror.GetSize());
    Fill(gnAxis, gnState, [&](int a) { return m[a].nRunState.Get(); });
    return 1;
}

int Engine::Get_Cur_Axis_SoftLimit_State2(const CMyArray<int>& gnAxis, int bFirstPair, CMyArray<int>& gnLower,
                                          CMyArray<int>& gnUpper) {
    const CMyArray<tAxis_State>& mirror = m_cRuntime.gcAxisState;
    const tAxis_State* m = mirror.GetData();
    CheckIndices("ZR_VovoziVuzodoverExtend_Client_Internal::Get_Cur_Axis_SoftLimit_State2", "gnAxis", gnAxis,
                 mirror.GetSize());
    const bool first = bFirstPair == 1;
    // Lower and upper sides are filled in two passes, so a refresh in between can give an axis its
    // lower side from before and its upper side from after.
    Fill(gnAxis, gnLower, [&](int a) { return first ? m[a].nMasterLimitNeg.Get() : m[a].nSlaveLimitNeg.Get(); });
    Fill(gnAxis, gnUpper, [&](int a) { return first ? m[a].nMasterLimitPos.Get() : m[a].nSlaveLimitPos.Get(); });
    return 1;
}

int Engine::Get_Cur_Axis_SensorLimit_State2(const CMyArray<int>& gnAxis, CMyArray<int>& gnLower,
                                            CMyArray<int>& gnUpper) {
    const CMyArray<tAxis_State>& mirror = m_cRuntime.gcAxisState;
    const tAxis_State* m = mirror.GetData();
    CheckIndices("ZR_VovoziVuzodoverExtend_Client_Internal::Get_Cur_Axis_SensorLimit_State2", "gnAxis", gnAxis,
                 mirror.GetSize());
    Fill(gnAxis, gnLower, [&](int a) { return m[a].nSensorCntNeg.Get(); });
    Fill(gnAxis, gnUpper, [&](int a) { return m[a].nSensorCntPos.Get(); });
    return 1;
}

int Engine::Get_IoIn_State2(const CMyArray<int>& gnIoIn, CMyArray<int>& gnLevel) {
    const CMyArray<int>& m = m_cRuntime.gnInputState;
    CheckIndices("ZR_VovoziVuzodoverExtend_Client_Internal::Get_IoIn_State2", "gnIoIn", gnIoIn, m.GetSize());
    Fill(gnIoIn, gnLevel, [&](int i) { return __atomic_load_n(&m[i], __ATOMIC_RELAXED); });
    return 1;
}

int Engine::Get_IoOut_State2(const CMyArray<int>& gnIoOut, CMyArray<int>& gnLevel) {
    const CMyArray<tIoOut_State>& m = m_cRuntime.gcOutputState;
    CheckIndices("ZR_VovoziVuzodoverExtend_Client_Internal::Get_IoOut_State2", "gnIoOut", gnIoOut, m.GetSize());
    Fill(gnIoOut, gnLevel, [&](int i) { return m[i].nLevel.Get(); });
    return 1;
}

// All checks come before a thread is taken, so a refused call emits no output instruction.
int Engine::Set_IoOut_State2(const CMyArray<int>& gnIoOut, const CMyArray<int>& gbValue) {
    const char* function = "ZR_VovoziVuzodoverExtend_Client_Internal::Set_IoOut_State2";
    CheckIndices(function, "gnIoOut", gnIoOut, m_cRuntime.gcOutputState.GetSize());
    const int* v = gbValue.GetData();
    // The first bad level hands the whole list to the check, so the scan can stop there.
    for (int i = 0; i < gbValue.GetSize(); ++i)
        if (v[i] != 0 && v[i] != 1) {
            CCheckUserVar::Check(function, "gbValue", gbValue, ArgValid_Level, 1);
            break;
        }
    // Compared before anything is emitted, so a short value list never
    // leaves only some of the outputs set.
    MY_ASSERT(gnIoOut.GetSize() == gbValue.GetSize(), u"Set_IoOut_State2: gnIoOut and gbValue differ in length");
    COutputThreadHold hold(*this);
    const int thread = hold.Thread();
    MY_ASSERT(thread >= 0, u"Set_IoOut_State2: no free controller thread");
    // One index serves both lists, which relies on the equal lengths asserted above. An output
    // listed twice is set twice, in list order, so its last value is the one that stands.
    for (int j = 0; j < gnIoOut.GetSize(); ++j) DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(thread, gnIoOut[j], 0.0, v[j]);
    hold.Keep();
    return 1;
}

// Combines two sources: the move number the engine has issued, from the mirror, and the gate and
// run-state registers, from the controller. On every path that returns 0, gnState keeps its old
// content.
int Engine::Get_Cur_Axis_State_Extend(const CMyArray<int>& giAxis, CMyArray<int>& gnState) {
    int scan = -1, threads = 0, count = 0;
    CMyArray<int> gates, runs;
    CMyArray<long long> numbers;
    {
        // The lock covers only the copying of register numbers and move numbers. The controller
        // request comes after its release, so a slow reply does not block writers of the
        // configuration.
        CEngineReadLock read(m_csEngine);
        scan = m_cConfig.nScanThread;
        threads = m_cConfig.cProp.nThreadCount;
        count = m_cConfig.cProp.gnRegSlots.GetSize();
        MY_ASSERT(scan >= 0 && scan < threads, u"Get_Cur_Axis_State_Extend: no looping thread (Start_Buffer_Sync)");
        for (int i = 0; i < giAxis.GetSize(); ++i) {
            const int a = giAxis[i];
            // The axis must also have a configuration record, since its register numbers come from
            // there. With 32 axes in the mirror but 3 records, axis 3 is refused, before any
            // controller request.
            if (a < 0 || a >= m_cRuntime.gcAxisState.GetSize() || a >= m_cConfig.gcAxis.GetSize()) return 0;
            gates.Add(m_cConfig.gcAxis[a].nReg_MoveCounter);
            runs.Add(m_cConfig.gcAxis[a].nReg_RunState);
            // Captured before the registers are read, so a move issued in between is not yet
            // counted in this answer.
            numbers.Add(m_cRuntime.gcAxisState[a].nMoveNumber.Get());
        }
    }
    CMyArray<double> regs;
    regs.SetArraySize(count);
    // One request for slots 0 to count - 1 serves all axes, however many are asked for. With no
    // slots it is skipped, as the last index would be -1.
    if (count > 0 && AxisLinkPort().ReadControlerRegVal(scan, 0, count - 1, regs.GetData()) != 1) return 0;
    // A register number outside the slots counts as 0, so an axis without a gate reads 2 once its
    // move number is above 0.
    auto value = [&](int r) { return r >= 0 && r < count ? regs[r] : 0.0; };
    gnState.SetArraySize(giAxis.GetSize());
    // A gate below the move number means the issued move is not released yet. Gate 1 with move
    // number 10 gives 2 whatever the run state; once the gate reads 10, the run-state register
    // decides, truncated, so 4.7 gives 4.
    for (int i = 0; i < giAxis.GetSize(); ++i)
        gnState[i] = value(gates[i]) < numbers[i] ? 2 : static_cast<int>(value(runs[i]));
    return 1;
}

int Engine::Get_Thread_Remain_Ins_Count(int iThread, int& nCount) {
    CEngineReadLock read(m_csEngine);
    // Taken inside the engine lock, as in Set_Thread_Ins_Max. Taking the two in the opposite order
    // elsewhere could deadlock.
    m_csInsCount.Lock();
    const CMyArray<long long>& totals = m_cRuntime.gnInsTotal;
    const int ok = iThread >= 0 && iThread < totals.GetSize();
    // Only the low 32 bits of the total are returned: 40 reads as 40, but 2147483660 reads as
    // -2147483636.
    if (ok) nCount = static_cast<int>(static_cast<uint32_t>(totals[iThread]));
    m_csInsCount.Unlock();
    return ok;
}

// A nonzero request is raised to at least the margin: with margin 100, 5 becomes 100 and 250
// stays. Zero asks for an automatic limit, built from the count booked so far.
int Engine::Set_Thread_Ins_Max(int iThread, int nMax) {
    CEngineWriteLock write(m_csEngine);
    tRuntime_State& rt = m_cRuntime;
    // Comes first, so that an unknown thread gets no buffer preallocated.
    if (iThread < 0 || iThread >= rt.gnInsLimit.GetSize()) return 0;
    if (nMax != 0) {
        if (nMax < rt.nInsMargin) nMax = rt.nInsMargin;
    } else {
        AxisLinkPort().PreAllocateInsBuffer(iThread, 1000000);
        m_csInsCount.Lock();
        // A thread without a total counts as 0 booked. With margin 100, a total of 40 gives the
        // limit 140, and 2147483660 is cut to 2147483647. The total is long long, so the sum does
        // not wrap before the cut.
        const long long booked = iThread < rt.gnInsTotal.GetSize() ? rt.gnInsTotal[iThread] : 0;
        m_csInsCount.Unlock();
        // A thread booked past the int range keeps a positive limit (the
        // watchdog shrinks it to the remaining count plus the margin); a
        // wrapped, negative one would switch the watchdog off for it.
        nMax = static_cast<int>(std::min<long long>(booked + rt.nInsMargin, INT_MAX));
    }
    rt.gnInsLimit[iThread] = nMax;
    return 1;
}
