// Axis services of the engine: binding to a master, limit inputs, soft
// limits, emergency-stop inputs, the position delay and the trim (records the
// looping program carries out), the release of gated extended moves and the
// sensor search of the homing program.
#include <cmath>
#include <utility>

#include "axisplus/engine/engine_lock.h"
#include "axisplus/engine/trim_fit.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_stack.h"
#include "basekit/hooks/vcdumpmessage.h"

using namespace zr_engine_detail;

namespace {

// Local register of the homing program that holds the switching position.
constexpr int kSeekScratchReg = 6000;

// Searches by input number alone, ignoring the polarity, and gives the index of the first match or
// -1. The callers rely on this to find an entry whose bInverted differs from the one they hold.
template <class L>
int FindInput(const CMyArray<L>& list, int nInput) {
    for (int i = 0; i < list.GetSize(); ++i)
        if (list[i].nInput == nInput) return i;
    return -1;
}

}  // namespace

// Gives the record of nAxis and creates those missing before it: with 3 records and nAxis = 5,
// records 3, 4 and 5 are added. The setters hold the write lock on m_csEngine for the call and for
// as long as they use the returned reference.
ZR_VovoziVuzodoverExtend_Client_Internal::tAxis_Prop& ZR_VovoziVuzodoverExtend_Client_Internal::GrowAxisRecords(
    int nAxis) {
    MY_ASSERT(nAxis >= 0, u"negative axis number");
    // Records past any controller's axes would only be memory (billions of
    // them for a huge number, and a counter that overflows at INT_MAX).
    MY_ASSERT(nAxis < kAxisRecordLimit, u"axis number past the records' limit");
    CMyArray<tAxis_Prop>& axes = m_cConfig.gcAxis;
    for (int a = axes.GetSize(); a <= nAxis; ++a) {
        axes.IncSize();
        axes[a] = tAxis_Prop();  // a slot reused after a shrink keeps its old values
        axes[a].nAxis = a;
    }
    return axes[nAxis];
}

// Passes on the result of the regeneration, which most setters return as their own. It takes
// m_csEngine itself, so the setters call it only after the scope of their write lock has ended.
int ZR_VovoziVuzodoverExtend_Client_Internal::RequestLoopUpdate(int bWait) {
    // A set hook replaces the whole request, including the check for buffer sync below.
    if (m_fnLoopUpdateHook) return m_fnLoopUpdateHook(bWait);
    // Before buffer sync no loop runs; the first one is generated from the
    // records as they are then.
    {
        // The lock covers just this look at nScanThread and is given back before Update_Loop_Ins
        // runs.
        CEngineReadLock read(m_csEngine);
        if (m_cConfig.nScanThread == -1) return 1;
    }
    return Update_Loop_Ins(bWait);
}

// Stores the binding in the axis record and asks for a new loop each time, even if the record
// already held the same values.
int ZR_VovoziVuzodoverExtend_Client_Internal::Set_Axis_Bind(int nAxis, int nMasterAxis, int bFeedbackToMaster,
                                                             int bEnable) {
    Update_Prop();
    {
        CEngineWriteLock write(m_csEngine);
        MY_ASSERT(nAxis >= 0, u"Set_Axis_Bind: negative axis number");
        // The master is checked only when binding. With 32 axes the masters 0 to 31 pass; when
        // unbinding, nMasterAxis is ignored and may hold anything.
        if (bEnable == 1)
            MY_ASSERT(nMasterAxis >= 0 && nMasterAxis < m_cConfig.cProp.nAxisCount, u"Set_Axis_Bind: no such master axis");
        tAxis_Prop& axis = GrowAxisRecords(nAxis);
        if (bEnable == 1) {
            axis.nFollowMaster = nMasterAxis;
            axis.bFeedbackToMaster = bFeedbackToMaster;
        } else {
            // Only the master is reset; bFeedbackToMaster keeps its last value.
            axis.nFollowMaster = -1;
        }
    }
    return RequestLoopUpdate(0);
}

// A result of 0 has two meanings: without a record nMaster is -1, while with a record but no
// runtime state nMaster is already filled in and only nState stays 0.
int ZR_VovoziVuzodoverExtend_Client_Internal::Get_Axis_Bind_State(int nAxis, int& nMaster, int& nState) {
    nMaster = -1;
    nState = 0;
    CEngineReadLock read(m_csEngine);
    if (nAxis < 0 || nAxis >= m_cConfig.gcAxis.GetSize()) return 0;
    nMaster = m_cConfig.gcAxis[nAxis].nFollowMaster;
    if (nAxis >= m_cRuntime.gcAxisState.GetSize()) return 0;
    nState = m_cRuntime.gcAxisState[nAxis].bBindStarted.Get();
    return 1;
}

// Replaces the list's contents with the axes that follow nMasterAxis, in ascending order. Unbound
// axes hold -1 as their master, so asking for -1 lists those.
int ZR_VovoziVuzodoverExtend_Client_Internal::Get_Axis_Slave_Bind_State(int nMasterAxis, CMyArray<int>& gnAxis) {
    gnAxis.SetArraySize(0);
    CEngineReadLock read(m_csEngine);
    for (int a = 0; a < m_cConfig.gcAxis.GetSize(); ++a)
        if (m_cConfig.gcAxis[a].nFollowMaster == nMasterAxis) gnAxis.Add(a);
    return 1;
}

// Keeps at most one entry per input in each side's list. The flags must be exactly 0 or 1 and are
// checked before the lock, so a bad flag does not even grow the records.
int ZR_VovoziVuzodoverExtend_Client_Internal::Set_Axis_Limit_Sensor(int nAxis, int nInput, int bInverted,
                                                                     int bPositive, int bEnable) {
    MY_ASSERT(bInverted == 0 || bInverted == 1, u"Set_Axis_Limit_Sensor: bInverted must be 0 or 1");
    MY_ASSERT(bPositive == 0 || bPositive == 1, u"Set_Axis_Limit_Sensor: the side must be 0 or 1");
    MY_ASSERT(bEnable == 0 || bEnable == 1, u"Set_Axis_Limit_Sensor: bEnable must be 0 or 1");
    tLimit_Prop entry;
    entry.nInput = nInput;
    entry.bInverted = bInverted;
    bool changed = false;
    {
        CEngineWriteLock write(m_csEngine);
        tAxis_Prop& axis = GrowAxisRecords(nAxis);
        CMyArray<tLimit_Prop>& list = bPositive == 1 ? axis.gcPosLimit : axis.gcNegLimit;
        // The two sides have separate lists, so the same input may stand in both.
        const int at = FindInput(list, nInput);
        if (bEnable == 1) {
            if (at < 0) {
                list.Add(entry);
                changed = true;
            } else if (!(list[at] == entry)) {
                // Known input with the other polarity: the entry is overwritten in place instead
                // of added a second time.
                list[at] = entry;
                changed = true;
            }
        } else if (at >= 0) {
            // The removal matches by input number, so bInverted does not matter here.
            list.RemoveData(at, 1);
            changed = true;
        }
    }
    // Adding an identical entry or removing a missing one counts as success and spares the
    // regeneration.
    return changed ? RequestLoopUpdate(0) : 1;
}

// Empties both limit lists but leaves the emergency-stop inputs alone. It does not look whether
// anything was there, so an empty axis causes a regeneration too.
int ZR_VovoziVuzodoverExtend_Client_Internal::Set_Axis_Limit_Sensor_Clear(int nAxis) {
    {
        CEngineWriteLock write(m_csEngine);
        tAxis_Prop& axis = GrowAxisRecords(nAxis);
        axis.gcNegLimit.SetArraySize(0);
        axis.gcPosLimit.SetArraySize(0);
    }
    return RequestLoopUpdate(0);
}

// Picks one of four limit fields by bMaster and bPositive. Unlike the sensor setter it does not
// refuse odd flags: a value other than 1 means slave, negative side or off.
int ZR_VovoziVuzodoverExtend_Client_Internal::Set_Axis_Limit_Pos(int nAxis, int bMaster, int bPositive, int bEnable,
                                                                  double fPos) {
    bool changed = false;
    {
        CEngineWriteLock write(m_csEngine);
        tAxis_Prop& axis = GrowAxisRecords(nAxis);
        double* field = nullptr;
        if (bMaster == 1)
            field = bPositive == 1 ? &axis.fMasterPosLimit : &axis.fMasterNegLimit;
        else
            field = bPositive == 1 ? &axis.fSlavePosLimit : &axis.fSlaveNegLimit;
        const double inf = std::numeric_limits<double>::infinity();
        // A limit that is off is stored as infinity on its own side, so no separate flag is
        // needed; fPos is then ignored.
        const double value = bEnable == 1 ? fPos : (bPositive == 1 ? inf : -inf);
        if (!(*field == value)) {  // NaN on either side counts as a change
            *field = value;
            changed = true;
        }
    }
    return changed ? RequestLoopUpdate(0) : 1;
}

// Returns 0 when an input to add is already there or one to remove is missing. A repeated add does
// not update the polarity either: to change it, remove the input and add it again.
int ZR_VovoziVuzodoverExtend_Client_Internal::Set_Axis_Stop_Trig(int nAxis, int nInput, int bInverted, int bEnable) {
    {
        CEngineWriteLock write(m_csEngine);
        tAxis_Prop& axis = GrowAxisRecords(nAxis);
        const int at = FindInput(axis.gcStopInput, nInput);
        if (bEnable == 1) {
            if (at >= 0) return 0;
            tLimit_Prop entry;
            entry.nInput = nInput;
            entry.bInverted = bInverted;
            axis.gcStopInput.Add(entry);
        } else {
            if (at < 0) return 0;
            axis.gcStopInput.RemoveData(at, 1);
        }
    }
    return RequestLoopUpdate(0);
}

int ZR_VovoziVuzodoverExtend_Client_Internal::Set_Axis_Delay(int nAxis, double fDelay_s) {
    if (fDelay_s < 0) {
        ShowMessageBox(u"fDelay_s 应该不小于 0");
        return 0;
    }
    // NaN passes the comparison above, since NaN < 0 is false, and is caught here before it
    // reaches the record.
    MY_ASSERT(fDelay_s >= 0, u"Set_Axis_Delay: fDelay_s is not a number");
    bool changed = false;
    {
        CEngineWriteLock write(m_csEngine);
        tAxis_Prop& axis = GrowAxisRecords(nAxis);
        if (axis.fDelaySec != fDelay_s) {
            axis.fDelaySec = fDelay_s;
            changed = true;
            // The resource number is drawn once per axis, at its first positive delay, and kept
            // when the delay returns to 0. Going 0.01, 0, 0.2 thus uses one number; the counter is
            // advanced under the same write lock.
            if (fDelay_s > 0 && axis.nDelayResource == -1) axis.nDelayResource = m_cRuntime.nNextDelayResource++;
        }
    }
    return changed ? RequestLoopUpdate(0) : 1;
}

// Fits the trim in a local record first, so the engine is not locked during the fit, and returns
// the fit's result. With bApply other than 1 nothing is stored.
double ZR_VovoziVuzodoverExtend_Client_Internal::Set_Axis_Trim(int nInputAxis, const CMyArray<double>& gfInputPos,
                                                               int nCoupledAxis, const CMyArray<double>& gfCoupledPos,
                                                               int nOutputAxis, const CMyArray<double>& gfOutputPos,
                                                               int bApply) {
    MY_ASSERT(gfInputPos.GetSize() == gfCoupledPos.GetSize(), u"Set_Axis_Trim: input and coupled lists differ in length");
    MY_ASSERT(gfInputPos.GetSize() == gfOutputPos.GetSize(), u"Set_Axis_Trim: input and output lists differ in length");
    tAxis_Trim trim;
    double result = 0.0;
    // Empty lists skip the fit and leave the record at its defaults; applying it then clears the
    // output axis's trim.
    if (gfInputPos.GetSize() > 0) {
        trim.nInputAxis = nInputAxis;
        trim.nCoupledAxis = nCoupledAxis;
        trim.nOutputAxis = nOutputAxis;
        trim.gfInputPos = gfInputPos;
        trim.gfCoupledPos = gfCoupledPos;
        trim.gfOutputPos = gfOutputPos;
        result = Axis_Trim_Polynomial2DimFit(trim, trim.nInputOrder, trim.nCoupledOrder, trim.gfInputPos,
                                             trim.gfCoupledPos, trim.gfOutputPos, trim.gfCoef, trim.gfCentre,
                                             trim.gfScale, trim.gfMin, trim.gfMax);
    }
    if (bApply == 1) {
        {
            CEngineWriteLock write(m_csEngine);
            // The record belongs to the output axis, and its number is checked only here, so an
            // unapplied fit does not test it.
            GrowAxisRecords(nOutputAxis).cTrim = trim;
        }
        // The return value is taken by the fit's result, so a failed regeneration is reported
        // instead. The request waits (1), and the new trim is already stored by then.
        MY_ASSERT(RequestLoopUpdate(1) == 1, u"Set_Axis_Trim: the looping program was not regenerated");
    }
    return result;
}

// Works in two phases: gate registers and move numbers are collected under the lock, then sent
// after it is released. A bad axis anywhere in the list is therefore refused before anything is
// emitted or written.
int ZR_VovoziVuzodoverExtend_Client_Internal::ReleaseSGO_Extend(int iThread, const CMyArray<int>& gnAxis) {
    Update_Prop();
    int scan = -1;
    CMyArray<int> gates;
    CMyArray<double> numbers;
    {
        CEngineWriteLock write(m_csEngine);
        scan = m_cConfig.nScanThread;
        for (int i = 0; i < gnAxis.GetSize(); ++i) {
            const int a = gnAxis[i];
            MY_ASSERT(a >= 0 && a < m_cRuntime.gcAxisState.GetSize(), u"ReleaseSGO_Extend: no such axis");
            const int gate = a < m_cConfig.gcAxis.GetSize() ? m_cConfig.gcAxis[a].nReg_MoveCounter : -1;
            // An axis without a gate register has no gated move to release.
            if (gate < 0) continue;
            gates.Add(gate);
            // gates and numbers grow together, so index i refers to the same axis in both.
            numbers.Add(static_cast<double>(m_cRuntime.gcAxisState[a].nMoveNumber.Get()));
        }
    }
    CAxisLinkPort& port = AxisLinkPort();
    port.USE_LOCAL_REG(iThread);
    // Without buffer sync no looping program runs, so no extended move waits
    // at a gate, and scan thread -1 would address the application's global
    // registers.
    if (scan < 0 || gates.GetSize() == 0) return 1;
    // A thread below the scan thread gets the release as part of its own program, so it happens
    // when that program reaches it. For other thread numbers the registers are written directly,
    // at once.
    if (iThread >= 0 && iThread < scan) {
        // One stack register carries the numbers in turn: each is loaded into it and then copied
        // to the gate register in the scan thread.
        ZR_Controller_Stack r(iThread, 1);
        for (int i = 0; i < gates.GetSize(); ++i) {
            port.SET_REG_VAL(iThread, r, numbers[i]);
            port.SET_REG_VAL_R(iThread, r, scan, gates[i]);
        }
        return 1;
    }
    for (int i = 0; i < gates.GetSize(); ++i) {
        double value = numbers[i];
        // Stops at the first failed write; the gates written before it stay released.
        if (port.WriteControlerRegVal(scan, gates[i], gates[i], &value) != 1) return 0;
    }
    return 1;
}

// Emits the search as twenty instructions on iThread; the result is a program to be run, not a
// finished move. The fast pass finds the switching point roughly, the slow one repeats the search
// from there.
void ZR_VovoziVuzodoverExtend_Client_Internal::AXIS_SEEKORIGIN(int iThread, int nAxis, double fVel, int nInput,
                                                                int bDirection, double fPosA, double fPosB,
                                                                double fOffset, double fSlowFactor) {
    CAxisLinkPort& port = AxisLinkPort();
    // With fPosA = 5 and fPosB = 8 the first move goes by -3, or by 3 when bDirection is 0; the
    // way back has the opposite sign.
    const double d = bDirection == 0 ? -(fPosA - fPosB) : fPosA - fPosB;
    const int r = kSeekScratchReg;
    port.USE_LOCAL_REG(iThread);
    port.SET_MAX_VEL(iThread, nAxis, fVel);
    // Fast: away until the input reads 0, back until it reads 1.
    port.SGO(iThread, nAxis, d);
    port.TILLIO_NEG(iThread, nInput);
    port.SGO(iThread, nAxis, -d);
    port.TILLIO(iThread, nInput);
    // The position is read once the input has turned to 1, and the axis is sent back to it.
    // TILLSTOP then makes the slow pass begin from a standstill at that point.
    port.GET_OUTPUT_POS(iThread, nAxis, r);
    port.ADD_R_C(iThread, r, r, 0.0);
    port.SGO_R(iThread, nAxis, r);
    port.TILLSTOP(iThread, nAxis);
    // Slow: the same search again, then to the switching point plus the offset.
    port.SET_MAX_VEL(iThread, nAxis, fVel * fSlowFactor);
    port.SGO(iThread, nAxis, d);
    port.TILLIO_NEG(iThread, nInput);
    port.SGO(iThread, nAxis, -d);
    port.TILLIO(iThread, nInput);
    port.GET_OUTPUT_POS(iThread, nAxis, r);
    port.ADD_R_C(iThread, r, r, fOffset);
    // Full speed is set again before the last move, so the approach to the offset position runs at
    // fVel and the axis is left with that speed.
    port.SET_MAX_VEL(iThread, nAxis, fVel);
    port.SGO_R(iThread, nAxis, r);
    port.TILLSTOP(iThread, nAxis);
}
