// The extension engine object: construction, the free controller threads,
// the controller properties and the worker's slots.
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"

#include <filesystem>
#include <string>
#include <thread>

#include "axisplus/api/frame/callscope.h"
#include "axisplus/engine/engine_lock.h"
#include "axisplus/program/axislinkport.h"
#include "basekit/persist/serialize_table.h"
#include "basekit/system/vcdumpmessage.h"
#include "platform/win/msgbox.h"

using namespace zr_engine_detail;

namespace {

// The call scope of the exports builds the engine on the first call and
// deletes it on Stop_Buffer_Sync; it learns how while the library loads.
ZR_VovoziVuzodoverExtend_Client_Internal* CreateEngine() { return new ZR_VovoziVuzodoverExtend_Client_Internal(); }
void DeleteEngine(ZR_VovoziVuzodoverExtend_Client_Internal* pEngine) { delete pEngine; }
const int g_bEngineRegistered = (ZR_RegisterExtendEngine(&CreateEngine, &DeleteEngine), 1);

}  // namespace

const WCHAR* const ZR_VovoziVuzodoverExtend_Client_Internal::kFeedbackFile =
    u"zrfeedback/ZR_VovoziVuzodoverExtend_Client_Internal.Update_Loop_Ins_WaitFinish.zr";

ZR_VovoziVuzodoverExtend_Client_Internal::ZR_VovoziVuzodoverExtend_Client_Internal() {
    // Only the user switches are taken from the file: everything else in it
    // describes a machine this engine has not read yet.
    {
        tControl_Config saved;
        CStructSerializeMethod_Table table;
        if (table.DeSerializeFromFile(saved, FeedbackFilePath().GetBuffer(), 1) == 1) m_cConfig.cUserConfig = saved.cUserConfig;
    }
    Update_Prop();
    const int threads = m_cConfig.cProp.nThreadCount;
    for (int t = 0; t < threads; ++t) SetBackJmpInsSize_Ex(t, 200);
    Init(6, 2, 300000);
}

ZR_VovoziVuzodoverExtend_Client_Internal::~ZR_VovoziVuzodoverExtend_Client_Internal() {
    // No job may run once the members start to go.
    ReleaseSubClass_CQueueTask_MutiTask_Thread();
    m_csEngine.Lock_Write(-1);
    m_cConfig.nScanThread = -1;
    m_csEngine.Unlock_Write();
}

CMyStringW ZR_VovoziVuzodoverExtend_Client_Internal::FeedbackFilePath() const {
    std::error_code ec;
    const std::string folder = std::filesystem::current_path(ec).string();
    CMyStringW path;
    if (!ec) {
        path = CMyStringW(folder.c_str());
        path += u"/";
    }
    path += m_pFeedbackFile;
    return path;
}

void ZR_VovoziVuzodoverExtend_Client_Internal::ShowMessageBox(CMyStringW strText) {
    MessageBoxW(nullptr, strText.GetBuffer(), u"", MB_OK);
}

void ZR_VovoziVuzodoverExtend_Client_Internal::OnProcessQueueTask_Thread(int nSlot, int nTaskID, void* pData) {
    (void)nTaskID;
    (void)pData;
    // The six slots carry the jobs of the looping program (register and IO
    // mirrors, mapping, regeneration, encoder triggers, the watchdog); they
    // are queued only once buffer sync runs the loop.
    MY_ASSERT(nSlot >= 0 && nSlot <= 5);
}

void ZR_VovoziVuzodoverExtend_Client_Internal::Update_Prop() {
    if (m_bPropRead.load(std::memory_order_acquire)) return;
    {
        CEngineWriteLock write(m_csEngine);
        if (m_cConfig.cProp.nLogicControler != 0) return;  // another caller was first
        ZR_Controller_Extend_Cmd::tController_Prop prop;
        // A failed query leaves the engine unread: the next call asks again.
        if (ZR_Controller_Extend_Cmd::Get_Controller_Prop(prop) != 1 || prop.nLogicControler == 0) return;
        static_cast<ZR_Controller_Extend_Cmd::tController_Prop&>(m_cConfig.cProp) = prop;
        for (int i = 0; i < 11; ++i) New_Reg();

        const int axes = prop.nAxisCount;
        const int threads = prop.nThreadCount;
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
        static_assert(sizeof(kinds) / sizeof(kinds[0]) == 24, "24 loop registers per axis");
        for (int tAxis_Prop::*kind : kinds)
            for (int a = 0; a < axes; ++a) m_cConfig.gcAxis[a].*kind = New_Reg();

        const int tail = 22 * axes + 11;
        MY_ASSERT(tail <= 5999, u"too many axes for the engine's registers");
        m_cConfig.cProp.nReadBackStart = tail;
        m_cConfig.cProp.nReadBackEnd = tail + 2 * threads;

        tRuntime_State& rt = m_cRuntime;
        rt.gnReg_BufLen.SetArraySize(threads);
        rt.gnReg_Finished.SetArraySize(threads);
        rt.gnReg_Watchdog.SetArraySize(threads);
        rt.gnPending.SetArraySize(threads);
        rt.gnPendingSnapshot.SetArraySize(threads);
        rt.gnInsLimit.SetArraySize(threads);
        for (int t = 0; t < threads; ++t) {
            rt.gnPending[t] = 0;
            rt.gnPendingSnapshot[t] = 0;
            rt.gnInsLimit[t] = rt.nInsMargin;
        }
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
        // that finds the properties read also finds the totals sized.
        m_csInsCount.Lock();
        m_cRuntime.gnInsTotal.SetArraySize(threads);
        for (int t = 0; t < threads; ++t) m_cRuntime.gnInsTotal[t] = 0;
        m_csInsCount.Unlock();
        m_bPropRead.store(true, std::memory_order_release);
    }
}

int ZR_VovoziVuzodoverExtend_Client_Internal::Take_Free_Thread() {
    // Sign_Thread_Ins raises the estimates under the instruction-count lock
    // alone (a generator may hold the engine lock for reading).
    m_csInsCount.Lock();
    CMyArray<int>& pending = m_cRuntime.gnPending;
    for (int t = pending.GetSize() - 2; t >= 0; --t) {
        if (pending[t] == 0) {
            pending[t] = 1;
            m_csInsCount.Unlock();
            return t;
        }
    }
    m_cRuntime.gnPendingSnapshot = pending;
    m_csInsCount.Unlock();
    return -1;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::Get_Free_Thread(int nMode) {
    Update_Prop();
    if (nMode == 0) {
        int threads = 0;
        {
            CEngineReadLock read(m_csEngine);
            threads = m_cConfig.cProp.nThreadCount;
        }
        for (int t = threads - 2; t >= 0; --t) {
            int n = 0;
            if (ZR_Controller_Extend_Cmd::Check_Thread_Idle(t, n) != 1) return -2;
            if (n == 0) return t;
        }
        return -1;
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        {
            // The worker writes the estimates under the same lock for
            // writing, so the test and the mark are one step for everyone.
            CEngineWriteLock write(m_csEngine);
            const int t = Take_Free_Thread();
            if (t >= 0) return t;
        }
        // Nothing free: wait, without the lock, for the worker's next read-back.
        const int seen = m_nLoopPassCount.load();
        for (int i = 0; i < 10 && m_nLoopPassCount.load() == seen; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
}

double ZR_VovoziVuzodoverExtend_Client_Internal::Get_Controller_Time_Sec_Per_Tick() {
    Update_Prop();
    CEngineReadLock read(m_csEngine);
    return m_cConfig.cProp.fSecondsPerTick;
}

ZR_VovoziVuzodoverExtend_Client_Internal::tRuntime_State ZR_VovoziVuzodoverExtend_Client_Internal::RuntimeForTest() {
    CEngineReadLock read(m_csEngine);
    return m_cRuntime;
}

ZR_VovoziVuzodoverExtend_Client_Internal::tControl_Config ZR_VovoziVuzodoverExtend_Client_Internal::ConfigForTest() {
    CEngineReadLock read(m_csEngine);
    return m_cConfig;
}
