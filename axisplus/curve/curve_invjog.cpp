// The inverse jog: the tool of a machine with inverse kinematics moves along
// a straight line or about an axis while one drive axis moves. A follow
// program, copied from the jog thread to the follow thread, reads the drive
// axis every control cycle and sends every real axis to the point of the
// jog outline at the drive axis's travel; a sync object lets the jog thread
// start only once the follow block and the drive move are both queued.
#include <atomic>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/frame/callscope.h"
#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/coordconv/coordconv2user.h"
#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curve_invjog.h"
#include "axisplus/curve/curveedit2_program.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/motionlib/outline_slot_lock.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_jmp.h"
#include "axisplus/program/controller_stack.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/hooks/vcdumpmessage.h"

// ---- the services ----

namespace {

std::atomic<CCurveJogServices*> g_pInstalledJogServices{nullptr};

// The sync objects' mask: register 7 of the scan thread, two bits per
// object (2k created, 2k + 1 set) for the ids 10234 ... 10257.
constexpr int kSyncMaskReg = 7;
constexpr int kSyncIdBase = 10234;
constexpr int kSyncObjects = 24;

}  // namespace

CCurveJogServices::~CCurveJogServices() = default;

int CCurveJogServices::Get_Cur_Axis_Pos(int nAxis, double& fPos) {
    return ZR_Controler_Extend::Get_Cur_Axis_Pos(nAxis, &fPos);
}

int CCurveJogServices::SyncObject_Create(int& nId) {
    int id = 0;
    if (ZR_Controler_Extend::SyncObject_Create(&id, 1) != 1) return 0;
    nId = id;
    return 1;
}

int CCurveJogServices::SyncObject_IsSignalledUnused(int nId) {
    const int k = nId - kSyncIdBase;
    if (k < 0 || k >= kSyncObjects) return 0;
    CLockImpUse scope(u"CCurve_Edit::Inv_JogGo");
    const int scan = g_pZRExtendEngine.load()->Get_Scan_Thread();
    if (scan < 0) return 0;
    double v = 0.0;
    if (AxisLinkPort().ReadControlerRegVal(scan, kSyncMaskReg, kSyncMaskReg, &v) != 1) return 0;
    const unsigned long long bits = static_cast<unsigned long long>(v) >> (2 * k);
    return (bits & 3ull) == 3ull ? 1 : 0;
}

int CCurveJogServices::SyncObject_Destroy(int nId) { return ZR_Controler_Extend::SyncObject_Destroy(&nId, 1); }

int CCurveJogServices::SyncObject_SetSignal(int nId) { return ZR_Controler_Extend::SyncObject_SetSignal(&nId, 1); }

void CCurveJogServices::SYNC_OBJECT_WAIT(int iThread, int nId, int nTimeOut_Tick, int nResultReg) {
    ZR_Controler_Extend::SYNC_OBJECT_WAIT(iThread, &nId, 1, nTimeOut_Tick, nResultReg);
}

CCurveJogServices& CurveJogServices() {
    static CCurveJogServices engine;
    CCurveJogServices* installed = g_pInstalledJogServices.load();
    return installed ? *installed : engine;
}

CCurveJogServicesScope::CCurveJogServicesScope(CCurveJogServices& services)
    : m_pPrevious(g_pInstalledJogServices.exchange(&services)) {}

CCurveJogServicesScope::~CCurveJogServicesScope() { g_pInstalledJogServices.store(m_pPrevious); }

// ---- the jog ----

namespace {

// The client's outline slot the follow block interpolates in.
constexpr int kJogOutlineSlot = 0;
// Instructions of the follow thread's back-jump window beyond one per axis.
constexpr int kBackJumpReserve = 100;

// The follow block on the jog thread for the follow thread: line time of
// the drive axis's travel, outline point, one move per real axis, until the
// drive axis stopped and the jog thread has nothing left.
void Emit_Follow_Block(int iJogThread, int iFollowThread, int nDriveAxis, C_CoordConv_2User::tGenJog_Param& jog,
                       const CMyArray<int>& axes) {
    const int n = axes.GetSize();
    CAxisLinkPort& port = AxisLinkPort();
    CAutoLock<CMyCriticalSection> lock(&cConvertorLock());
    // A curve compiled meanwhile loads its group outlines into the slot of
    // its controller under the slot lock: held from the load until the
    // interpolation instruction has taken the jog outline.
    COutlineSlotHold slot(kJogOutlineSlot);
    port.LoadOutLineSlotDataFromBuffer(jog.cOutline.GetBuffer(), kJogOutlineSlot);
    Curve2ProgramServices().SetBackJmpInsSize_Ex(iFollowThread, n + kBackJumpReserve);

    ZR_Controller_Extend_Cmd::CLock_AtomThreadIns atom(iJogThread);
    ZR_Controller_Stack regs(iFollowThread, n + 2);
    const int R0 = regs[0], R1 = regs[1], R2 = regs[2];
    port.BEGIN_COPY_INS(iJogThread, iFollowThread);
    port.USE_LOCAL_REG(iJogThread);
    port.GET_OUTPUT_POS(iJogThread, nDriveAxis, R0);
    port.ADD_R_C(iJogThread, R0, R0, -jog.fCurLineTime);
    ZR_Controller_Jmp loop;
    loop.WHILE(iJogThread);
    {
        port.GET_THREAD_INS_BUFFER_REMAIN_COUNT(iJogThread, iJogThread, R1, R2);
        port.NOT(iJogThread, R2, R2);
        port.CHECK_BE_AXIS_RUN(iJogThread, nDriveAxis, R1);
        port.ADD_R_R(iJogThread, R1, R2, R2);
        ZR_Controller_Jmp idle;
        idle.IF_EQUAL(iJogThread, R2, 0);
        loop.BREAK();
        idle.END_IF();
        port.GET_OUTPUT_POS(iJogThread, nDriveAxis, R1);
        port.SUB_R_R(iJogThread, R1, R0, R1);
        port.GET_INTERPOLATION_POINT_FROM_OUTLINE_AND_LINETIME(iJogThread, kJogOutlineSlot, R1, regs[2],
                                                              regs[n + 1]);
        slot.Release();
        for (int i = 0; i < n; ++i) port.RAPID_GO_R(iJogThread, axes[i], regs[i + 2]);
        port.TILLTIME(iJogThread, 1);
    }
    loop.END_WHILE();
    port.END_COPY_INS(iJogThread);
    port.TILLTIME(iJogThread, 1);
}

}  // namespace

int CCurve_Edit::Inv_JogGo(int iJogThread, int iFollowThread, int nDriveAxis, double* pfDirection, double* pfCentre,
                           double fDistance, double fRange, int bStep) {
    MY_ASSERT(m_gcInv_Conv.GetSize() == 1);
    MY_ASSERT(pfDirection != nullptr);
    C_CoordConv_2User user;
    m_gcInv_Conv[0].To_CoordConv_2User(user);
    const int n = user.Get_Axis_Count();
    // Conversion axis i is user axis i: its controller axis comes from the
    // user parameters.
    MY_ASSERT(n >= 1 && m_cUser_Param.giAxis.GetSize() >= n);
    CMyArray<int> axes;
    for (int i = 0; i < n; ++i) axes.Add(m_cUser_Param.giAxis[i]);

    CCurveJogServices& services = CurveJogServices();
    C_CoordConv_2User::tGenJog_Param jog;
    for (int i = 0; i < n; ++i) {
        double p = 0.0;
        MY_ASSERT(services.Get_Cur_Axis_Pos(axes[i], p) == 1);
        jog.gfAxisPos.Add(p);
    }
    jog.pVector = pfDirection;
    jog.pRotatePoint = pfCentre;
    jog.fDistance = fDistance;
    jog.fLimit = fRange;
    MY_ASSERT(user.GenJog(jog) == 1);

    // The object of the last jog is normally freed by that jog's wait; one
    // still signalled and unused (its jog thread was cleared before the
    // wait) is given back before a new one is taken.
    if (m_nInvJog_SyncObject != 0) {
        if (services.SyncObject_IsSignalledUnused(m_nInvJog_SyncObject) == 1)
            services.SyncObject_Destroy(m_nInvJog_SyncObject);
        m_nInvJog_SyncObject = 0;
    }
    int nSync = 0;
    MY_ASSERT(services.SyncObject_Create(nSync) == 1);
    m_nInvJog_SyncObject = nSync;
    double p0 = 0.0;
    if (services.Get_Cur_Axis_Pos(nDriveAxis, p0) != 1) {
        // Nothing waits for the object yet: it goes back at once.
        services.SyncObject_Destroy(nSync);
        m_nInvJog_SyncObject = 0;
        MY_ASSERT(false);
    }

    services.SYNC_OBJECT_WAIT(iJogThread, nSync, -1, 0);
    Emit_Follow_Block(iJogThread, iFollowThread, nDriveAxis, jog, axes);
    if (bStep == 1)
        ZR_Controller_Extend_Cmd::JOG_STEP(iJogThread, nDriveAxis, fDistance, p0 + jog.fLimit);
    else
        ZR_Controller_Extend_Cmd::JOG_GO(iJogThread, nDriveAxis, fDistance, p0 + jog.fLimit);
    services.SyncObject_SetSignal(nSync);
    return 1;
}

int CCurve_Edit::Inv_JogStop(int iJogThread, int iFollowThread, int nDriveAxis) {
    (void)iFollowThread;  // the follow loop ends by itself once the drive axis stopped
    ZR_Controller_Extend_Cmd::JOG_STOP(iJogThread, nDriveAxis);
    return 1;
}
