// The engine's worker: the register layout (Update_Prop), the polling jobs
// that keep the PC-side mirrors of the controller (mapped resources,
// registers, IO levels, the instruction-count watchdog).
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "axisplus/engine/engine_lock.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "platform/win/basekithooks.h"
#include "platform/win/msgbox.h"
#include "protocol/registers.h"

using namespace zr_engine_detail;

namespace {

enum : int { kSlotMapping = 0, kSlotRegisters = 1, kSlotIoLevels = 2, kSlotGenerate = 3, kSlotEncoderTrig = 4, kSlotWatchdog = 5 };

constexpr int kScanRegs = 11;      // 0 ... 10, the looping program's own
constexpr int kAxisKinds = 24;     // loop registers per axis
constexpr int kFirstBlockReg = 5000;  // register blocks of the same bank start here
constexpr int kResourceCapacity = 10000;

// A register value the controller wrote as a device count: finite and
// within 64 bits (converting anything else is undefined).
bool HoldsCount(double v) { return std::isfinite(v) && v < 9.2e18 && v > -9.2e18; }

bool ValidIndex(int reg, int size) { return reg >= 0 && reg < size; }

long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

void ZR_VovoziVuzodoverExtend_Client_Internal::OnProcessQueueTask_Thread(int nSlot, int nTaskID, void* pData) {
    (void)pData;
    MY_ASSERT(nSlot >= 0 && nSlot <= 5, u"OnProcessQueueTask_Thread: no such job");
    // An endless job: one pass, then its period, until its termination is
    // requested. A report inside a pass has been shown and traced already;
    // the job goes on with its next pass and the process lives.
    auto poll = [&](int periodMs, auto&& pass) {
        while (BeTerminateCurDelayPorcess(nSlot) != 1) {
            try {
                pass();
            } catch (const CMy_Assert_Exception&) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));
        }
    };
    switch (nSlot) {
    case kSlotMapping:
        poll(10, [&] { MappedResource_Pass(); });
        break;
    case kSlotRegisters: {
        Update_Loop_ReadIns_Buf buf;
        poll(1, [&] { Update_Loop_ReadIns(buf); });
        break;
    }
    case kSlotIoLevels: {
        tIoLevel_Lists lists;
        poll(1, [&] { IoLevel_Pass(lists); });
        break;
    }
    case kSlotWatchdog:
        poll(10, [&] {
            const CMyStringW text = InsWatchdog_Pass();
            if (text.IsEmpty() == 0) ShowJobMessage(text);
        });
        break;
    case kSlotEncoderTrig:
        poll(10, [&] { Encoder_ExchangeTrig_Routine(-1, -1); });
        break;
    case kSlotGenerate:
    default:
        // One generation; one that raised counts as one that failed.
        try {
            Update_Loop_Ins_WaitFinish_v();
        } catch (const CMy_Assert_Exception&) {
        }
        Update_Loop_Ins_Done(nTaskID);
        break;
    }
}

void ZR_VovoziVuzodoverExtend_Client_Internal::Read_Prop() {
    {
        CEngineWriteLock write(m_csEngine);
        if (m_cConfig.cProp.nLogicControler != 0) return;  // another caller was first
        ZR_Controller_Extend_Cmd::tController_Prop prop;
        // A failed query leaves the engine unread: the next call asks again
        // and starts from register 0, the numbers the loop uses.
        if (ZR_Controller_Extend_Cmd::Get_Controller_Prop(prop) != 1 || prop.nLogicControler == 0) return;
        const int axes = prop.nAxisCount;
        const int threads = prop.nThreadCount;
        // Everything taken must stay below the register blocks of the bank;
        // checked before anything is taken.
        const long long last = kScanRegs + static_cast<long long>(kAxisKinds) * axes + 3ll * threads - 1;
        MY_ASSERT(axes >= 0 && threads >= 0 && last < kFirstBlockReg, u"too many axes for the engine's registers");
        static_cast<ZR_Controller_Extend_Cmd::tController_Prop&>(m_cConfig.cProp) = prop;
        for (int i = 0; i < kScanRegs; ++i) New_Reg();

        m_cConfig.gcAxis.SetArraySize(axes);
        for (int a = 0; a < axes; ++a) m_cConfig.gcAxis[a].nAxis = a;
        // One consecutive run per kind, in axis order: the loop addresses a
        // kind as the range from axis 0's register to the last axis's.
        int tAxis_Prop::*const kinds[] = {
            &tAxis_Prop::nReg_Mapped,         &tAxis_Prop::nReg_MoveCounter,    &tAxis_Prop::nReg_PrevPos,
            &tAxis_Prop::nReg_Pos,            &tAxis_Prop::nReg_Vel,            &tAxis_Prop::nReg_Acc,
            &tAxis_Prop::nReg_Reserved,       &tAxis_Prop::nReg_EndPos,         &tAxis_Prop::nReg_RunState,
            &tAxis_Prop::nReg_Paused,         &tAxis_Prop::nReg_JointThread,    &tAxis_Prop::nReg_MasterLimitNeg,
            &tAxis_Prop::nReg_MasterLimitPos, &tAxis_Prop::nReg_SlaveLimitNeg,  &tAxis_Prop::nReg_SlaveLimitPos,
            &tAxis_Prop::nReg_SensorCntNeg,   &tAxis_Prop::nReg_SensorCntPos,   &tAxis_Prop::nReg_CoordOffset,
            &tAxis_Prop::nReg_MasterLimitOut, &tAxis_Prop::nReg_SlaveLimitOut,  &tAxis_Prop::nReg_DelayedTarget,
            &tAxis_Prop::nReg_BindStarted,    &tAxis_Prop::nReg_BindOffset,     &tAxis_Prop::nReg_TrigCounter};
        static_assert(sizeof(kinds) / sizeof(kinds[0]) == kAxisKinds, "24 loop registers per axis");
        for (int tAxis_Prop::*kind : kinds)
            for (int a = 0; a < axes; ++a) m_cConfig.gcAxis[a].*kind = New_Reg();

        const int tail = 22 * axes + kScanRegs;
        m_cConfig.cProp.nReadBackStart = tail;
        m_cConfig.cProp.nReadBackEnd = tail + 2 * threads;

        tRuntime_State& rt = m_cRuntime;
        rt.gnReg_BufLen.SetArraySize(threads);
        rt.gnReg_Finished.SetArraySize(threads);
        rt.gnReg_Watchdog.SetArraySize(threads);
        rt.gnInsLimit.SetArraySize(threads);
        for (int t = 0; t < threads; ++t) rt.gnInsLimit[t] = rt.nInsMargin;
        for (int t = 0; t < threads; ++t) rt.gnReg_BufLen[t] = New_Reg();
        for (int t = 0; t < threads; ++t) rt.gnReg_Finished[t] = New_Reg();
        for (int t = 0; t < threads; ++t) rt.gnReg_Watchdog[t] = New_Reg();
        rt.gcAxisState.SetArraySize(axes);
        rt.gnInputState.SetArraySize(rt.nIoStateCount);
        rt.gcOutputState.SetArraySize(rt.nIoStateCount);
        for (int i = 0; i < rt.nIoStateCount; ++i) rt.gnInputState[i] = 0;
        rt.gnBackJmpSize.SetArraySize(threads);
        for (int t = 0; t < threads; ++t) rt.gnBackJmpSize[t] = 0;
        m_bRefresh.store(1);
        // Inside the engine lock (the order the locks allow), so a caller
        // that finds the properties read also finds the totals sized. The
        // estimates are sized here too: a take reads them under the
        // instruction-count lock alone.
        m_csInsCount.Lock();
        m_cRuntime.gnInsTotal.SetArraySize(threads);
        rt.gnPending.SetArraySize(threads);
        rt.gnPendingSnapshot.SetArraySize(threads);
        rt.gnPendingReadBack.SetArraySize(threads);
        for (int t = 0; t < threads; ++t) {
            m_cRuntime.gnInsTotal[t] = 0;
            rt.gnPending[t] = 0;
            rt.gnPendingSnapshot[t] = 0;
            rt.gnPendingReadBack[t] = 0;
        }
        m_csInsCount.Unlock();
        m_bPropRead.store(true, std::memory_order_release);
    }
}

int ZR_VovoziVuzodoverExtend_Client_Internal::MappedResource_Pass() {
    CMyArray<int> regs;
    int scan = -1;
    int axes = 0;
    {
        CEngineReadLock read(m_csEngine);
        scan = m_cConfig.nScanThread;
        axes = m_cConfig.gcAxis.GetSize();
        regs.SetArraySize(axes);
        for (int a = 0; a < axes; ++a) regs[a] = m_cConfig.gcAxis[a].nReg_Mapped;
    }
    CAxisLinkPort& port = AxisLinkPort();
    // Without a scan thread the numbers would be the application's global
    // registers: no axis counts as mapped then, as after a failed read.
    CMyArray<double> vals;
    vals.SetArraySize(axes);
    bool mappedRead = false;
    if (scan >= 0 && axes > 0) mappedRead = port.ReadControlerRegValWithRegIDList(scan, regs.GetData(), axes, vals.GetData()) == 1;

    CMyArray<int> axisIds, inputs, outputs, inChannels, outChannels;
    for (CMyArray<int>* l : {&axisIds, &inputs, &outputs, &inChannels, &outChannels}) l->SetArraySize(kResourceCapacity);
    int nAxis = kResourceCapacity, nIn = kResourceCapacity, nOut = kResourceCapacity, nInCh = kResourceCapacity,
        nOutCh = kResourceCapacity;
    if (port.GetAllControlerMapResource(nAxis, axisIds.GetData(), nIn, inputs.GetData(), nOut, outputs.GetData(), nInCh,
                                        inChannels.GetData(), nOutCh, outChannels.GetData()) != 1)
        return 0;
    auto cut = [](CMyArray<int>& l, int n) { l.SetArraySize(n < 0 ? 0 : (n > kResourceCapacity ? kResourceCapacity : n)); };
    cut(inputs, nIn);
    cut(outputs, nOut);
    CMyArray<int> mapped;
    if (mappedRead)
        for (int a = 0; a < axes; ++a)
            if (vals[a] == 1.0) mapped.Add(a);

    CEngineWriteLock write(m_csEngine);
    m_cRuntime.gnMappedAxis = mapped;
    m_cRuntime.gnMappedInput = inputs;
    m_cRuntime.gnMappedOutput = outputs;
    return 1;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::Update_Loop_ReadIns(Update_Loop_ReadIns_Buf& buf) {
    int scan = -1;
    int tableSize = 0;
    {
        CEngineReadLock read(m_csEngine);
        scan = m_cConfig.nScanThread;
        // The instruction counts are booked under their own lock alone.
        {
            CAutoLock<CMyLeanPiLock> counts(&m_csInsCount);
            buf.cRuntime = m_cRuntime;
        }
        buf.cConfig = m_cConfig;
        tableSize = m_cConfig.cProp.gnRegSlots.GetSize();
    }
    if (scan == -1) return 0;
    MY_ASSERT(scan >= 0 && scan < buf.cConfig.cProp.nThreadCount, u"Update_Loop_ReadIns: the scan thread is not a controller thread");
    CMyArray<double>& v = buf.gfReg;
    while (v.GetSize() < tableSize) v.Add(0.0);
    v.SetArraySize(tableSize);

    const int axes = buf.cConfig.gcAxis.GetSize();
    const CMyArray<int>& mappedAxes = buf.cRuntime.gnMappedAxis;
    CAxisLinkPort& port = AxisLinkPort();
    if (mappedAxes.GetSize() < axes / 2) {
        // Few axes mapped: only their registers, the scan registers and the tail.
        CMyArray<int> ids;
        for (int r = 0; r < kScanRegs && r < tableSize; ++r) ids.Add(r);
        for (int i = 0; i < mappedAxes.GetSize(); ++i) {
            const int a = mappedAxes[i];
            if (a < 0 || a >= axes) continue;
            const tAxis_Prop& p = buf.cConfig.gcAxis[a];
            for (int reg : {p.nReg_Mapped, p.nReg_MoveCounter, p.nReg_PrevPos, p.nReg_Pos, p.nReg_Vel, p.nReg_Acc,
                            p.nReg_Reserved, p.nReg_EndPos, p.nReg_RunState, p.nReg_Paused, p.nReg_JointThread,
                            p.nReg_MasterLimitNeg, p.nReg_MasterLimitPos, p.nReg_SlaveLimitNeg, p.nReg_SlaveLimitPos,
                            p.nReg_SensorCntNeg, p.nReg_SensorCntPos, p.nReg_CoordOffset, p.nReg_MasterLimitOut,
                            p.nReg_SlaveLimitOut, p.nReg_DelayedTarget, p.nReg_BindStarted, p.nReg_BindOffset,
                            p.nReg_TrigCounter})
                if (ValidIndex(reg, tableSize)) ids.Add(reg);
        }
        for (int r = 22 * axes + kScanRegs; r < tableSize; ++r) ids.Add(r);
        CMyArray<double> vals;
        vals.SetArraySize(ids.GetSize());
        if (ids.GetSize() > 0 &&
            port.ReadControlerRegValWithRegIDList(scan, ids.GetData(), ids.GetSize(), vals.GetData()) != 1)
            return 0;
        for (int i = 0; i < ids.GetSize(); ++i) v[ids[i]] = vals[i];
    } else if (tableSize > 0) {
        if (port.ReadControlerRegVal(scan, 0, tableSize - 1, v.GetData()) != 1) return 0;
    }
    auto regValue = [&](int reg, double& out) {
        if (!ValidIndex(reg, v.GetSize())) return false;
        out = v[reg];
        return true;
    };

    // Encoders: the newest device count of each initialised encoder; a
    // register that holds no count (not finite, beyond 64 bits) is no sample.
    for (int e = 0; e < buf.cConfig.gcEncoder.GetSize(); ++e) {
        int state = 0, key = -1;
        {
            CEngineReadLock read(m_csEngine);
            if (e >= m_cConfig.gcEncoder.GetSize()) break;
            state = m_cConfig.gcEncoder[e].nState;
            key = m_cConfig.gcEncoder[e].nKey;
        }
        if (state == 0) continue;
        MY_ASSERT(state > 0, u"Update_Loop_ReadIns: an encoder with a negative state");
        if (!ValidIndex(key, buf.cConfig.gcDataIn.GetSize())) continue;
        const tDataIn_Config& in = buf.cConfig.gcDataIn[key];
        double value = 0.0, count = 0.0;
        if (!regValue(in.nReg, value) || !HoldsCount(value)) continue;
        if (!regValue(in.nCounter, count)) count = 0.0;
        Encoder_Update_From_Reg(e, static_cast<double>(static_cast<long long>(value)), count);
    }
    // Analog inputs follow their data-input registers.
    for (int i = 0; i < buf.cConfig.gcAnalogIn.GetSize(); ++i) {
        if (buf.cConfig.gcAnalogIn[i].nKey == -1) continue;
        CEngineWriteLock write(m_csEngine);
        if (i >= m_cConfig.gcAnalogIn.GetSize()) break;
        tAnalogIn_Value& an = m_cConfig.gcAnalogIn[i];
        if (!ValidIndex(an.nKey, m_cConfig.gcDataIn.GetSize())) continue;
        double value = 0.0;
        if (regValue(m_cConfig.gcDataIn[an.nKey].nReg, value)) an.fValue = value;
    }

    bool retired = false;
    {
        CEngineWriteLock write(m_csEngine);
        // Triggers: one that reads 0 remaining in the second pass after a
        // generation emitted it is done. Its record goes now and the loop is
        // regenerated; its registers stay taken until a loop without it took
        // over, since the running loop still reads and writes them.
        for (int a = 0; a < m_cConfig.gcAxis.GetSize(); ++a) {
            CMyArray<tAxis_Trig>& trigs = m_cConfig.gcAxis[a].gcTrig;
            CMyArray<tAxis_Trig> kept;
            bool changed = false;
            // Only records that existed when the registers were read: a
            // trigger added since may have been given a register whose value
            // in this read is that of its previous owner.
            auto readWithRecord = [&](int reg) {
                if (a >= buf.cConfig.gcAxis.GetSize()) return false;
                const CMyArray<tAxis_Trig>& seen = buf.cConfig.gcAxis[a].gcTrig;
                for (int j = 0; j < seen.GetSize(); ++j)
                    if (seen[j].nReg_Remain == reg) return true;
                return false;
            };
            for (int k = 0; k < trigs.GetSize(); ++k) {
                tAxis_Trig& tr = trigs[k];
                double remain = 0.0;
                if (tr.nReg_Remain >= 0 && readWithRecord(tr.nReg_Remain) && regValue(tr.nReg_Remain, remain)) {
                    tr.nRemainMirror = std::isfinite(remain) ? static_cast<int>(remain) : -1;
                    if (tr.nRemainMirror == 0 && tr.nEmitCount >= 1 && ++tr.nEmitCount > 2) {
                        m_gnRetiredTrigRegs.Add(tr.nReg_NextPos);
                        m_gnRetiredTrigRegs.Add(tr.nReg_Remain);
                        changed = true;
                        continue;
                    }
                }
                kept.Add(tr);
            }
            if (changed) {
                trigs = kept;
                retired = true;
            }
        }
        // Axis states.
        const int n = m_cConfig.gcAxis.GetSize() < m_cRuntime.gcAxisState.GetSize() ? m_cConfig.gcAxis.GetSize()
                                                                                    : m_cRuntime.gcAxisState.GetSize();
        for (int a = 0; a < n; ++a) {
            const tAxis_Prop& p = m_cConfig.gcAxis[a];
            tAxis_State& s = m_cRuntime.gcAxisState[a];
            auto d = [&](int reg, tRelaxed<double>& out) {
                double x = 0.0;
                if (regValue(reg, x)) out = x;
            };
            auto i = [&](int reg, tRelaxed<int>& out) {
                double x = 0.0;
                if (regValue(reg, x)) out = std::isfinite(x) && std::fabs(x) < 2.1e9 ? static_cast<int>(x) : 0;
            };
            i(p.nReg_MoveCounter, s.nMoveCounter);
            d(p.nReg_PrevPos, s.fPrevPos);
            d(p.nReg_Pos, s.fPos);
            d(p.nReg_Vel, s.fVel);
            d(p.nReg_Acc, s.fAcc);
            d(p.nReg_EndPos, s.fEndPos);
            d(p.nReg_MasterLimitOut, s.fMasterLimitOut);
            i(p.nReg_RunState, s.nRunState);
            i(p.nReg_Mapped, s.bMapped);
            i(p.nReg_JointThread, s.nJointThread);
            i(p.nReg_BindStarted, s.bBindStarted);
            i(p.nReg_MasterLimitNeg, s.nMasterLimitNeg);
            i(p.nReg_MasterLimitPos, s.nMasterLimitPos);
            i(p.nReg_SlaveLimitNeg, s.nSlaveLimitNeg);
            i(p.nReg_SlaveLimitPos, s.nSlaveLimitPos);
            i(p.nReg_SensorCntNeg, s.nSensorCntNeg);
            i(p.nReg_SensorCntPos, s.nSensorCntPos);
            i(p.nReg_TrigCounter, s.nTrigCounter);
        }
        // Thread counts: what each thread has left, as read back.
        tRuntime_State& rt = m_cRuntime;
        MY_ASSERT(rt.gnPending.GetSize() == rt.gnReg_BufLen.GetSize() && rt.gnReg_Finished.GetSize() == rt.gnReg_BufLen.GetSize() &&
                      rt.gnPendingReadBack.GetSize() == rt.gnReg_BufLen.GetSize(),
                  u"Update_Loop_ReadIns: the per-thread lists differ in length");
        m_csInsCount.Lock();
        for (int t = 0; t < rt.gnReg_BufLen.GetSize(); ++t) {
            double len = 0.0, finished = 0.0;
            if (!regValue(rt.gnReg_BufLen[t], len) || !regValue(rt.gnReg_Finished[t], finished)) {
                m_csInsCount.Unlock();
                MY_ASSERT(false, u"Update_Loop_ReadIns: a thread register is not in the register table");
            }
            const int count = std::isfinite(len) && std::fabs(len) < 2.1e9 ? static_cast<int>(len) : 0;
            rt.gnPendingReadBack[t] = Pending_Read_Back(t, count + (finished != 1.0 ? 1 : 0));
        }
        m_csInsCount.Unlock();
    }
    if (retired) RequestLoopUpdate(0);
    m_nLoopPassCount.fetch_add(1);
    return 1;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::IoLevel_Pass(tIoLevel_Lists& lists) {
    if (lists.gnInput.GetSize() == 0) lists.gnInput.Add(0);
    if (lists.gnOutput.GetSize() == 0) lists.gnOutput.Add(0);
    auto range = [](const CMyArray<int>& l, int& lo, int& hi) {
        lo = hi = l[0];
        for (int i = 1; i < l.GetSize(); ++i) {
            if (l[i] < lo) lo = l[i];
            if (l[i] > hi) hi = l[i];
        }
    };
    int inLo = 0, inHi = 0, outLo = 0, outHi = 0;
    range(lists.gnInput, inLo, inHi);
    range(lists.gnOutput, outLo, outHi);
    CMyArray<unsigned char> inVals, outVals, inExist, outExist;
    inVals.SetArraySize(inHi - inLo + 1);
    inExist.SetArraySize(inHi - inLo + 1);
    outVals.SetArraySize(outHi - outLo + 1);
    outExist.SetArraySize(outHi - outLo + 1);
    if (AxisLinkPort().GetCurIoStatusRange(inVals.GetData(), outVals.GetData(), inLo, inHi, outLo, outHi,
                                           inExist.GetData(), outExist.GetData()) != 1)
        return 0;

    CMyArray<int> nextIn, nextOut;
    CMyStringW dropped;
    {
        CEngineWriteLock write(m_csEngine);
        tRuntime_State& rt = m_cRuntime;
        if (rt.gnInputState.GetSize() <= inHi) {
            const int old = rt.gnInputState.GetSize();
            rt.gnInputState.SetArraySize(inHi + 1);
            for (int i = old; i <= inHi; ++i) rt.gnInputState[i] = 0;
        }
        // Relaxed atomic stores: Get_IoIn_State reads the levels without the lock.
        for (int i = inLo; i <= inHi; ++i) __atomic_store_n(&rt.gnInputState[i], inVals[i - inLo], __ATOMIC_RELAXED);
        if (rt.gcOutputState.GetSize() <= outHi) rt.gcOutputState.SetArraySize(outHi + 1);
        for (int i = outLo; i <= outHi; ++i) rt.gcOutputState[i].nLevel = outVals[i - outLo];
        // The next pass asks for the mapped points; ids the controller cannot
        // have are dropped, so a peer's list never sizes the state lists.
        auto take = [&](const CMyArray<int>& from, CMyArray<int>& to, const char* what) {
            for (int i = 0; i < from.GetSize(); ++i) {
                if (from[i] >= 0 && from[i] <= kLastIoID) {
                    to.Add(from[i]);
                } else {
                    dropped << what << from[i] << " ";
                }
            }
        };
        take(rt.gnMappedInput, nextIn, "in ");
        take(rt.gnMappedOutput, nextOut, "out ");
    }
    if (dropped.IsEmpty() == 0 && dropped != lists.strDropped) {
        CMyStringW line;
        line.Format(u"IoLevel_Pass: mapped ids outside 0 ... %d dropped: ", kLastIoID);
        line << dropped;
        TraceLog2File(__FILE__, __LINE__, line.GetBuffer());
    }
    lists.strDropped = dropped;
    lists.gnInput = nextIn;
    lists.gnOutput = nextOut;
    return 1;
}

CMyStringW ZR_VovoziVuzodoverExtend_Client_Internal::InsWatchdog_Pass() {
    CMyStringW text;
    // Limits shrink here, so the pass holds the lock for writing.
    CEngineWriteLock write(m_csEngine);
    tRuntime_State& rt = m_cRuntime;
    // The remaining counts are booked under the instruction-count lock alone
    // (a generator books while holding the engine lock for reading).
    CMyArray<int> pending;
    {
        CAutoLock<CMyLeanPiLock> counts(&m_csInsCount);
        pending = rt.gnPending;
    }
    const int threads = rt.gnInsLimit.GetSize() < pending.GetSize() ? rt.gnInsLimit.GetSize() : pending.GetSize();
    for (int t = 0; t < threads; ++t) {
        const int limit = rt.gnInsLimit[t];
        if (limit <= 0) continue;
        const long long remain = pending[t];
        if (limit < remain) {
            text << u"检测到控制器线程 " << t << u" 的指令数量 " << static_cast<double>(remain) << u" 异常 .";
            break;
        }
        if (remain + rt.nInsMargin < limit) rt.gnInsLimit[t] = static_cast<int>(remain + rt.nInsMargin);
    }
    return text;
}

void ZR_VovoziVuzodoverExtend_Client_Internal::ShowJobMessage(const CMyStringW& strText) {
    int repeats = 0;
    {
        // A box that answers at once (headless) would otherwise show a stuck
        // thread every pass.
        m_csJobMessage.Lock();
        const long long now = NowMs();
        if (strText == m_strLastJobMessage && now - m_nLastJobMessageMs < 1000) {
            ++m_nJobMessageRepeats;
            m_csJobMessage.Unlock();
            return;
        }
        repeats = strText == m_strLastJobMessage ? m_nJobMessageRepeats : 0;
        m_strLastJobMessage = strText;
        m_nLastJobMessageMs = now;
        m_nJobMessageRepeats = 0;
        m_csJobMessage.Unlock();
    }
    if (repeats > 0) {
        CMyStringW line(u"the message repeated ");
        line << repeats << u" times since it was shown: " << strText;
        TraceLog2File(__FILE__, __LINE__, line.GetBuffer());
    }
    CMyStringW text(strText);
    MessageBoxW(nullptr, text.GetBuffer(), u"", MB_SYSTEMMODAL);
}

CMyArray<int> ZR_VovoziVuzodoverExtend_Client_Internal::RetiredTrigRegsForTest() {
    CEngineReadLock read(m_csEngine);
    return m_gnRetiredTrigRegs;
}
