// The device map: a saved engine configuration loaded and mapped onto a bench
// of CAN devices with a fixed layout of six positions per device.
#include <algorithm>

#include "axisplus/engine/engine_lock.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/persist/serialize_table.h"
#include "basekit/system/myfilecopy.h"
#include "platform/win/oledatetime.h"
#include "basekit/hooks/vcdumpmessage.h"

using namespace zr_engine_detail;

namespace {

using Engine = ZR_VovoziVuzodoverExtend_Client_Internal;

// The loop registers of an axis record: taken when the properties are read,
// never written to a file, so a loaded record has none of them.
int Engine::tAxis_Prop::*const kLoopRegs[] = {
    &Engine::tAxis_Prop::nReg_Mapped,         &Engine::tAxis_Prop::nReg_JointThread,
    &Engine::tAxis_Prop::nReg_MoveCounter,    &Engine::tAxis_Prop::nReg_PrevPos,
    &Engine::tAxis_Prop::nReg_Pos,            &Engine::tAxis_Prop::nReg_Vel,
    &Engine::tAxis_Prop::nReg_Acc,            &Engine::tAxis_Prop::nReg_Reserved,
    &Engine::tAxis_Prop::nReg_EndPos,         &Engine::tAxis_Prop::nReg_RunState,
    &Engine::tAxis_Prop::nReg_Paused,         &Engine::tAxis_Prop::nReg_MasterLimitNeg,
    &Engine::tAxis_Prop::nReg_MasterLimitPos, &Engine::tAxis_Prop::nReg_SlaveLimitNeg,
    &Engine::tAxis_Prop::nReg_SlaveLimitPos,  &Engine::tAxis_Prop::nReg_SensorCntNeg,
    &Engine::tAxis_Prop::nReg_SensorCntPos,   &Engine::tAxis_Prop::nReg_CoordOffset,
    &Engine::tAxis_Prop::nReg_MasterLimitOut, &Engine::tAxis_Prop::nReg_SlaveLimitOut,
    &Engine::tAxis_Prop::nReg_DelayedTarget,  &Engine::tAxis_Prop::nReg_BindStarted,
    &Engine::tAxis_Prop::nReg_BindOffset,     &Engine::tAxis_Prop::nReg_TrigCounter};

void SortUnique(CMyArray<int>& list) {
    int* b = list.GetData();
    int* e = b + list.GetSize();
    std::sort(b, e);
    list.SetArraySize(static_cast<int>(std::unique(b, e) - b));
}

}  // namespace

int Engine::Init_Device_Map(const WCHAR* pFile, int bMap) {
    Update_Prop();
    if (pFile == nullptr || pFile[0] == 0) return 0;
    CMyStringW path;
    if (pFile[0] != u'/') {
        // The file layer takes a relative name against the program's folder;
        // the application means its working folder.
        const CMyStringW feedback = FeedbackFilePath();
        const CMyStringW folder = feedback.Left(feedback.GetLength() - CMyStringW(m_pFeedbackFile).GetLength());
        path = folder;
    }
    path += pFile;
    // Read into a record of its own: a file that cannot be read (or is
    // damaged halfway) leaves the engine's configuration as it was.
    tControl_Config loaded;
    CStructSerializeMethod_Table table;
    if (table.DeSerializeFromFile(loaded, path.GetBuffer(), 1) != 1) return 0;

    int scan = -1;
    CMyArray<int> axes, inputs, outputs;
    struct Pending {
        int nAxis, nTrig;
        bool bPos, bCount;
    };
    CMyArray<Pending> pending;
    {
        CEngineWriteLock write(m_csEngine);
        // The controller properties and register tables are this engine's,
        // as are the loop registers of its axes.
        loaded.cProp = m_cConfig.cProp;
        const CMyArray<tAxis_Prop>& old = m_cConfig.gcAxis;
        for (int a = 0; a < loaded.gcAxis.GetSize(); ++a) {
            loaded.gcAxis[a].nAxis = a;
            if (a < old.GetSize())
                for (int tAxis_Prop::*reg : kLoopRegs) loaded.gcAxis[a].*reg = old[a].*reg;
        }
        // Axis records only grow: an axis the file lacks keeps a default
        // record with its loop registers.
        for (int a = loaded.gcAxis.GetSize(); a < old.GetSize(); ++a) {
            tAxis_Prop axis;
            axis.nAxis = a;
            for (int tAxis_Prop::*reg : kLoopRegs) axis.*reg = old[a].*reg;
            loaded.gcAxis.Add(axis);
        }
        // A trigger the file holds at a place that already has one takes over
        // its registers and run-time state, as a load into the records would
        // keep them; the registers of the triggers the file drops are retired.
        // Loading a map again thus takes no registers beyond its triggers.
        // The count is the file's, though: a trigger the file makes endless
        // has no count register, or the loop would still count it down and
        // stop it. Its old one is retired, since the running loop writes it.
        for (int a = 0; a < old.GetSize(); ++a) {
            CMyArray<tAxis_Trig>& now = loaded.gcAxis[a].gcTrig;
            CMyArray<tAxis_Trig>& was = m_cConfig.gcAxis[a].gcTrig;
            const int both = now.GetSize() < was.GetSize() ? now.GetSize() : was.GetSize();
            for (int t = 0; t < both; ++t) {
                now[t].nReg_NextPos = was[t].nReg_NextPos;
                if (now[t].nCount != -1) {
                    now[t].nReg_Remain = was[t].nReg_Remain;
                    now[t].nRemainMirror = was[t].nRemainMirror;
                } else if (was[t].nReg_Remain != -1) {
                    m_gnRetiredTrigRegs.Add(was[t].nReg_Remain);
                }
                now[t].nEmitCount = was[t].nEmitCount;
            }
            RetireTrigRecords(was, both);
        }
        loaded.nScanThread = loaded.cProp.nThreadCount - 1;
        scan = loaded.nScanThread;
        m_cConfig = loaded;
        for (int i = 0; i < m_cConfig.gcAllStop.GetSize(); ++i) inputs.Add(m_cConfig.gcAllStop[i].nInput);
        for (int d = 0; d < m_cConfig.gcAxis.GetSize(); ++d) {
            tAxis_Prop& axis = m_cConfig.gcAxis[d];
            if (axis.nFollowMaster >= 0) {
                axes.Add(d);
                axes.Add(axis.nFollowMaster);
            }
            for (int t = 0; t < axis.gcTrig.GetSize(); ++t) {
                const tAxis_Trig& trig = axis.gcTrig[t];
                // Every count but -1 (endless) is counted down in its register,
                // as when the trigger is set: without one, a count of 1 (or 0)
                // would fire at every increment for ever.
                Pending p{d, t, trig.nReg_NextPos == -1, trig.nCount != -1 && trig.nReg_Remain == -1};
                if (p.bPos || p.bCount) pending.Add(p);
                outputs.Add(trig.nTarget);
            }
            for (int i = 0; i < axis.gcNegLimit.GetSize(); ++i) inputs.Add(axis.gcNegLimit[i].nInput);
            for (int i = 0; i < axis.gcPosLimit.GetSize(); ++i) inputs.Add(axis.gcPosLimit[i].nInput);
        }
    }
    SortUnique(axes);
    SortUnique(outputs);

    // The trigger registers, taken and written without the engine lock (New_Reg
    // takes it itself; a register write is a request to the controller).
    CAxisLinkPort& port = AxisLinkPort();
    for (int i = 0; i < pending.GetSize(); ++i) {
        const Pending& p = pending[i];
        int regPos = -1, regCount = -1;
        double first = 0, count = 0;
        if (p.bPos) regPos = New_Reg();
        if (p.bCount) regCount = New_Reg();
        {
            CEngineReadLock read(m_csEngine);
            const tAxis_Trig& trig = m_cConfig.gcAxis[p.nAxis].gcTrig[p.nTrig];
            first = trig.fFirstPos;
            count = trig.nCount;
        }
        // Written before the record names them: the worker reads the
        // registers the records name, and a kept trigger the loop already
        // emitted that reads 0 left (the register's previous owner's value)
        // on two passes would be taken for one that has run out.
        if (p.bPos) port.WriteControlerRegVal(scan, regPos, regPos, &first);
        if (p.bCount) port.WriteControlerRegVal(scan, regCount, regCount, &count);
        CEngineWriteLock write(m_csEngine);
        tAxis_Trig& trig = m_cConfig.gcAxis[p.nAxis].gcTrig[p.nTrig];
        if (p.bPos) trig.nReg_NextPos = regPos;
        if (p.bCount) trig.nReg_Remain = regCount;
    }

    if (bMap == 1) {
        for (int m = 0; m < axes.GetSize(); ++m) {
            port.SET_AXIS_MAP(0, m / 6 + 1, m % 6, axes[m]);
            port.SET_AXIS_SCALE(0, axes[m], 1000);
        }
        for (int n = 0; n < inputs.GetSize(); ++n) port.SET_IOIN_MAP(0, n / 6 + 1, 6, n % 6, 1, inputs[n]);
        for (int c = 0; c < outputs.GetSize(); ++c) port.SET_IOOUT_MAP(0, c / 6 + 1, 6, c % 6, outputs[c]);
        ZR_Controller_Extend_Cmd::WaitForAllInsFinish(0);
    }
    return 1;
}

void Engine::General_Test() {
    Update_Prop();
    CAxisLinkPort& port = AxisLinkPort();
    int scan = -1;
    {
        CEngineReadLock read(m_csEngine);
        scan = m_cConfig.nScanThread >= 0 ? m_cConfig.nScanThread : m_cConfig.cProp.nThreadCount - 1;
    }
    TerminateAllDelayProcess(1);
    if (scan >= 0) port.ClearInsBuffer(scan);

    CMyArray<CMyStringW> found;
    CMyFileCopy::ListAllPath(CMyFileCopy::DriveZPath(u"z:\\"), found,
                             u"*ZR_VovoziVuzodoverExtend_Client_Internal.Update_Loop_Ins_WaitFinish*", 0, COleDateTime(),
                             COleDateTime());
    MY_ASSERT(found.GetSize() == 1, u"General_Test: the drive-Z folder must hold exactly one saved configuration");
    // Read into a record of its own: an unreadable file changes nothing.
    tControl_Config loaded;
    CStructSerializeMethod_Table table;
    if (table.DeSerializeFromFile(loaded, found[0].GetBuffer(), 1) != 1) return;

    Stop_Buffer_Sync();
    struct Output {
        int nIndex, nTime, nFall, nRise;
        double fSync;
    };
    CMyArray<Output> outputs;
    CMyArray<int> trigAxes, trigIndex;
    {
        CEngineWriteLock write(m_csEngine);
        // What the file cannot carry is this engine's: the controller
        // properties, the register tables, the axes' numbers and loop registers.
        loaded.cProp = m_cConfig.cProp;
        loaded.cProp.nThreadCount = scan + 1;
        loaded.nScanThread = m_cConfig.nScanThread;
        const CMyArray<tAxis_Prop>& old = m_cConfig.gcAxis;
        loaded.gcAxis.SetArraySize(std::max(0, loaded.cProp.nAxisCount));
        for (int a = 0; a < loaded.gcAxis.GetSize() && a < old.GetSize(); ++a) {
            loaded.gcAxis[a].nAxis = old[a].nAxis;
            for (int tAxis_Prop::*reg : kLoopRegs) loaded.gcAxis[a].*reg = old[a].*reg;
        }
        // The saved outputs were set up on another session's controller: their
        // records go back to defaults so the set-up below runs afresh.
        for (int i = 0; i < loaded.gcIoOut.GetSize(); ++i) {
            const tIoOut_Prop& o = loaded.gcIoOut[i];
            if (o.nTimeChannel == -1) continue;
            outputs.Add(Output{i, o.nTimeChannel, o.nFallChannel, o.nRiseChannel, o.fSyncTime});
            loaded.gcIoOut[i] = tIoOut_Prop();
        }
        m_cConfig = loaded;
        scan = m_cConfig.cProp.nThreadCount - 1;
    }

    int k = 0;
    auto mapInput = [&](const tLimit_Prop& in, int bNegDir) {
        port.SET_IOIN_MAP(0, k / 48 + 1, 6, k % 48, bNegDir, in.nInput);
        ++k;
    };
    tControl_Config cfg;
    {
        CEngineReadLock read(m_csEngine);
        cfg = m_cConfig;
    }
    for (int i = 0; i < cfg.gcAllStop.GetSize(); ++i) mapInput(cfg.gcAllStop[i], 1);
    for (int n = 0; n < cfg.gcAxis.GetSize(); ++n) {
        const tAxis_Prop& axis = cfg.gcAxis[n];
        if (axis.nAxis == -1 && axis.gcTrig.GetSize() == 0) continue;
        if (n < cfg.cProp.nPhysicAxisCount) {
            port.SET_AXIS_MAP(0, n / 6 + 1, n % 6, n);
            port.SET_AXIS_SCALE(0, n, 65536.0);
        } else {
            port.SET_VIRTUAL_AXIS_MAP(0, 2, n, n);
        }
        // The map's negation undoes the loop's own reading of the flag (a
        // limit counts at 0, or at 1 when inverted): on the bench every
        // limit is active at pin level 1 and idle at 0, whatever its flag.
        for (int i = 0; i < axis.gcNegLimit.GetSize(); ++i)
            mapInput(axis.gcNegLimit[i], axis.gcNegLimit[i].bInverted ? 0 : 1);
        for (int i = 0; i < axis.gcPosLimit.GetSize(); ++i)
            mapInput(axis.gcPosLimit[i], axis.gcPosLimit[i].bInverted ? 0 : 1);
        for (int i = 0; i < axis.gcStopInput.GetSize(); ++i) mapInput(axis.gcStopInput[i], 1);
        // The trigger registers, as when the trigger is set.
        for (int t = 0; t < axis.gcTrig.GetSize(); ++t) {
            const tAxis_Trig& trig = axis.gcTrig[t];
            const int regPos = New_Reg();
            const int regCount = trig.nCount != -1 ? New_Reg() : -1;
            double value = trig.fFirstPos;
            port.WriteControlerRegVal(scan, regPos, regPos, &value);
            if (regCount != -1) {
                value = trig.nCount;
                port.WriteControlerRegVal(scan, regCount, regCount, &value);
            }
            CEngineWriteLock write(m_csEngine);
            tAxis_Trig& rec = m_cConfig.gcAxis[n].gcTrig[t];
            rec.nReg_NextPos = regPos;
            rec.nReg_Remain = regCount;
        }
        port.SET_MAX_VEL(0, n, 1000);
        port.SET_MAX_ACC(0, n, 10000);
        port.SET_MAX_JERK(0, n, 100000);
    }

    Start_Buffer_Sync(-1);
    for (int j = 0; j < outputs.GetSize(); ++j) {
        const Output& o = outputs[j];
        Manual_Trig_All_Stop();
        DigitOut_PreciousTrig_Init(j / 4 + 1, 6, j % 4, o.nTime, o.nFall, o.nRise, o.fSync, o.nIndex);
    }
    ZR_Controller_Extend_Cmd::WaitForAllInsFinish(0);
    port.SetConnectServerSendBufferEnable(1);
    Update_Loop_Ins(1);
}
