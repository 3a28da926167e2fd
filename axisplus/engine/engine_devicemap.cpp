// The device map: a saved engine configuration loaded and mapped onto a bench
// of CAN devices with a fixed layout of six positions per device.
#include <algorithm>

#include "axisplus/engine/engine_lock.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/persist/serialize_table.h"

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
                Pending p{d, t, trig.nReg_NextPos == -1, trig.nCount > 1 && trig.nReg_Remain == -1};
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
            CEngineWriteLock write(m_csEngine);
            tAxis_Trig& trig = m_cConfig.gcAxis[p.nAxis].gcTrig[p.nTrig];
            if (p.bPos) trig.nReg_NextPos = regPos;
            if (p.bCount) trig.nReg_Remain = regCount;
            first = trig.fFirstPos;
            count = trig.nCount;
        }
        if (p.bPos) port.WriteControlerRegVal(scan, regPos, regPos, &first);
        if (p.bCount) port.WriteControlerRegVal(scan, regCount, regCount, &count);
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
