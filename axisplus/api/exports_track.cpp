// Exports of axis tracking: controller programs in which one axis (or
// several) follows one leader (or a weighted sum of leaders) every control
// tick inside a position window, with optional sync objects for "caught
// up", "stop" and "finished". The exports only append instructions to
// iThread and return; the thread stays in the generated loop until tracking
// ends, so what is queued after it runs only then.
//
// The programs use scratch registers of iThread in local-register mode and
// open no atomic section: callers that feed one controller thread from
// several application threads serialise these calls themselves.
#include "axisplus/api/axisplus_api.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/frame/argrules.h"
#include "axisplus/frame/calinterfacetime.h"
#include "axisplus/frame/callscope.h"
#include "axisplus/frame/checkuservar.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/controller_jmp.h"
#include "axisplus/program/controller_stack.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace X = ZR_Controller_Extend_Cmd;
using namespace ZR_Controler_Extend;

namespace {

// Tolerance of the caught-up test: a difference at or above it is not caught up.
constexpr double kCaughtUpTolerance = 1e-5;

// Seconds per control tick, a constant of the generated program.
double SecondsPerTick() {
    X::tController_Prop prop;
    MY_ASSERT(X::Get_Controller_Prop(prop) == 1, u"the controller properties could not be read");
    return prop.fSecondsPerTick;
}

// The loop jumps back over its whole body every tick: the thread's
// back-jump window must hold it, before the first pass ends. The engine's
// windows only grow.
void RaiseBackJumpWindow(const WCHAR* name, int iThread, long long nIns) {
    CLockImpUse scope(name);
    MY_ASSERT(nIns <= 1000000, u"the tracking loop is too long for a back-jump window");
    g_pZRExtendEngine.load()->SetBackJmpInsSize_Ex(iThread, static_cast<int>(nIns));
}

// The objects a loop will set and test (0: none) must exist before the
// first instruction: a refusal halfway would leave half a program on the
// thread and its blocks open.
void RequireSyncObjects(const WCHAR* name, int nSynced, int nStop, int nFinish) {
    CMyArray<int> ids;
    for (int id : {nSynced, nStop, nFinish})
        if (id != 0) ids.Add(id);
    if (ids.GetSize() == 0) return;
    CLockImpUse scope(name);
    g_pZRExtendEngine.load()->SyncObject_Require(ids);
}

// Bounds of the loop bodies: the single-axis body is fixed (under 150
// instructions with all three objects); the multi-axis body grows by six
// instructions per leader and three per follower.
constexpr int kSingleBodyBound = 200;
long long MultiBodyBound(int n, int m) { return 200 + 16ll * (n + m); }

CMyArray<int> IntList(const int* p, int n) {
    CMyArray<int> list;
    list.SetArraySize(n);
    for (int i = 0; i < n; ++i) list[i] = p[i];
    return list;
}

CMyArray<double> DoubleList(const double* p, int n) {
    CMyArray<double> list;
    list.SetArraySize(n);
    for (int i = 0; i < n; ++i) list[i] = p[i];
    return list;
}

}  // namespace

int ZR_Controler_Extend::TILL_AXIS_TRACK_AXIS_C(int iThread, int nAxisID, int nTrackAxisID, double fRatio,
                                                double fTrackOffset, double fMinPos, double fMaxPos,
                                                int nSyncObj_Synced, int nSyncObj_Stop, int nSyncObj_Finish) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::TILL_AXIS_TRACK_AXIS_C", g_fInterfaceTimeThreshold);
    RequireSyncObjects(u"ZR_Controler_Extend::TILL_AXIS_TRACK_AXIS_C", nSyncObj_Synced, nSyncObj_Stop, nSyncObj_Finish);
    ZR_Controller_Stack s(iThread, 3);
    CAxisLinkPort& port = AxisLinkPort();
    port.SET_REG_VAL(iThread, s[0], fTrackOffset);
    port.SET_REG_VAL(iThread, s[1], fMinPos);
    port.SET_REG_VAL(iThread, s[2], fMaxPos);
    return TILL_AXIS_TRACK_AXIS_R(iThread, nAxisID, nTrackAxisID, fRatio, s[0], s[1], s[2], nSyncObj_Synced,
                                  nSyncObj_Stop, nSyncObj_Finish);
}

int ZR_Controler_Extend::TILL_AXIS_TRACK_AXIS_R(int iThread, int nAxisID, int nTrackAxisID, double fRatio,
                                                int nTrackOffsetReg, int nMinPosReg, int nMaxPosReg,
                                                int nSyncObj_Synced, int nSyncObj_Stop, int nSyncObj_Finish) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::TILL_AXIS_TRACK_AXIS_R", g_fInterfaceTimeThreshold);
    const double dt = SecondsPerTick();
    const int t = iThread;
    RequireSyncObjects(u"ZR_Controler_Extend::TILL_AXIS_TRACK_AXIS_R", nSyncObj_Synced, nSyncObj_Stop, nSyncObj_Finish);
    RaiseBackJumpWindow(u"ZR_Controler_Extend::TILL_AXIS_TRACK_AXIS_R", t, kSingleBodyBound);
    ZR_Controller_Stack A(t, 1), B(t, 1), C(t, 1), D(t, 4), E(t, 2);
    const int a0 = A, b0 = B, c0 = C;
    const int d0 = D[0], d1 = D[1], d2 = D[2], d3 = D[3], e0 = E[0], e1 = E[1];
    CAxisLinkPort& port = AxisLinkPort();

    if (nSyncObj_Synced >= 0) port.SET_REG_VAL(t, a0, 0);
    port.SET_REG_VAL(t, c0, 0);
    // The leader's position when the thread reaches the program.
    port.GET_POS(t, nTrackAxisID, b0);
    port.SUB_R_R(t, b0, nTrackOffsetReg, b0);

    const int loop = Controller_WHILE(t);
    port.GET_POS(t, nTrackAxisID, d0);
    port.GET_VEL(t, nTrackAxisID, d1);
    port.GET_POS(t, nAxisID, d2);
    port.GET_VEL(t, nAxisID, d3);
    // Target d0 = ratio x (leader - latched + offset), target velocity d1.
    port.SUB_R_R(t, d0, b0, d0);
    port.SET_REG_VAL(t, e0, fRatio);
    port.MUL_R_R(t, d0, e0, d0);
    port.MUL_R_R(t, d1, e0, d1);

    if (nSyncObj_Synced != 0) {
        // Caught up: both differences below the tolerance, signalled once.
        port.SUB_R_R(t, d0, d2, e0);
        X::TRACK_AXIS_R_Step2(t, e0, e0);
        port.CMPHE_R_C(t, e0, e1, kCaughtUpTolerance);
        port.SUB_R_R(t, d1, d3, e0);
        X::TRACK_AXIS_R_Step2(t, e0, e0);
        port.CMPHE_R_C(t, e0, e0, kCaughtUpTolerance);
        port.ADD_R_R(t, e0, e1, e0);
        port.ADD_R_R(t, e0, a0, e0);
        const int caught = Controller_IF_EQUAL(t, e0, 0);
        SYNC_OBJECT_SET(t, &nSyncObj_Synced, 1);
        port.SET_REG_VAL(t, a0, 1);
        Controller_END_IF(caught);
    }

    // e0 = 1: min <= target <= max.
    X::COUNT_THRESHOLDS_R(t, d0, nMinPosReg, nMaxPosReg, e0);
    const int inside = Controller_IF_EQUAL(t, e0, 1);
    {
        const int start = Controller_IF_EQUAL(t, c0, 0);
        port.SET_REG_VAL(t, c0, 1);
        Controller_END_IF(start);
    }
    Controller_ELSE(inside);
    {
        const int left = Controller_IF_EQUAL(t, c0, 1);
        port.SET_REG_VAL(t, c0, 0);
        Controller_BREAK(loop);
        Controller_END_IF(left);
    }
    Controller_END_IF(inside);

    if (nSyncObj_Stop != 0) {
        SYNC_OBJECT_WAIT(t, &nSyncObj_Stop, 1, 0, e0);
        const int stop = Controller_IF_EQUAL(t, e0, 1);
        Controller_BREAK(loop);
        Controller_END_IF(stop);
    }

    const int tracking = Controller_IF_EQUAL(t, c0, 1);
    port.SET_REG_VAL(t, e0, dt);
    port.MUL_R_R(t, d1, e0, e0);
    port.ADD_R_R(t, d0, e0, e0);  // the target one tick ahead
    port.TGO_WITH_TARGET_VEL_CONTROL(t, nAxisID, e0, d1);
    Controller_END_IF(tracking);
    port.TILLTIME(t, 1);
    Controller_END_WHILE(loop);

    if (nSyncObj_Finish != 0) SYNC_OBJECT_SET(t, &nSyncObj_Finish, 1);
    port.STOP_T(t, nAxisID);
    return 1;
}

int ZR_Controler_Extend::TILL_MULTI_AXIS_TRACK_AXIS_C(int iThread, int nAxisCount, int* pnAxisID,
                                                      int nTrackAxisCount, int* pnTrackAxisID, double* pfRatio,
                                                      double* pfTrackOffset, double* pfOffset, double* pfMinPos,
                                                      double* pfMaxPos, int nSyncObj_Synced, int nSyncObj_Stop,
                                                      int nSyncObj_Finish) {
    static const char* const kName = "ZR_Controler_Extend::TILL_MULTI_AXIS_TRACK_AXIS_C";
    // Everything is checked before the first instruction: the axis lists
    // too, which the register form would refuse only after the fills.
    CCheckUserVar::Check(kName, "nAxisCount", nAxisCount, ArgRuleCount(), 1);
    CCheckUserVar::Check(kName, "nTrackAxisCount", nTrackAxisCount, ArgRuleCount(), 1);
    CCheckUserVar::Check(kName, "pnAxisID", pnAxisID, ArgRulePresent(), 1);
    CCheckUserVar::Check(kName, "pnTrackAxisID", pnTrackAxisID, ArgRulePresent(), 1);
    CCheckUserVar::Check(kName, "pfRatio", pfRatio, ArgRulePresent(), 1);
    CCheckUserVar::Check(kName, "pfTrackOffset", pfTrackOffset, ArgRulePresent(), 1);
    CCheckUserVar::Check(kName, "pfOffset", pfOffset, ArgRulePresent(), 1);
    CCheckUserVar::Check(kName, "pfMinPos", pfMinPos, ArgRulePresent(), 1);
    CCheckUserVar::Check(kName, "pfMaxPos", pfMaxPos, ArgRulePresent(), 1);
    const int n = nAxisCount, m = nTrackAxisCount;
    // The values go to scratch registers of iThread: lists that need more
    // than its area holds are refused before any value is read (the product
    // may pass INT_MAX, and the follower checks below grow with n squared).
    const long long registers = static_cast<long long>(m) * n + m + 3ll * n;
    MY_ASSERT(registers <= ZR_Controller_Stack::kAreaSize,
              u"TILL_MULTI_AXIS_TRACK_AXIS_C: the lists need more scratch registers than a controller thread has");
    CCheckUserVar::Check(kName, "pfRatio", pfRatio, m * n, ArgRuleFinite(), 1);
    CCheckUserVar::Check(kName, "pfTrackOffset", pfTrackOffset, m, ArgRuleFinite(), 1);
    // Follower by follower: offset, minimum, maximum. Entries before k have
    // passed already, so a refusal names entry k.
    for (int k = 0; k < n; ++k) {
        CCheckUserVar::Check(kName, "pfOffset", pfOffset, k + 1, ArgRuleFinite(), 1);
        CCheckUserVar::Check(kName, "pfMinPos", pfMinPos, k + 1, ArgRuleFinite(), 1);
        CCheckUserVar::Check(kName, "pfMaxPos", pfMaxPos, k + 1, ArgRuleFinite(), 1);
    }

    RequireSyncObjects(u"ZR_Controler_Extend::TILL_MULTI_AXIS_TRACK_AXIS_C", nSyncObj_Synced, nSyncObj_Stop,
                       nSyncObj_Finish);

    const int t = iThread;
    ZR_Controller_Stack ratio(t, m * n), trackOffset(t, m), offset(t, n), minPos(t, n), maxPos(t, n);
    X::SET_REG_VAL_BATCH(t, ratio, DoubleList(pfRatio, m * n));
    X::SET_REG_VAL_BATCH(t, trackOffset, DoubleList(pfTrackOffset, m));
    X::SET_REG_VAL_BATCH(t, offset, DoubleList(pfOffset, n));
    X::SET_REG_VAL_BATCH(t, minPos, DoubleList(pfMinPos, n));
    X::SET_REG_VAL_BATCH(t, maxPos, DoubleList(pfMaxPos, n));
    return TILL_MULTI_AXIS_TRACK_AXIS_R(t, n, pnAxisID, m, pnTrackAxisID, ratio.GetPointer(0),
                                        trackOffset.GetPointer(0), offset.GetPointer(0), minPos.GetPointer(0),
                                        maxPos.GetPointer(0), nSyncObj_Synced, nSyncObj_Stop, nSyncObj_Finish);
}

int ZR_Controler_Extend::TILL_MULTI_AXIS_TRACK_AXIS_R(int iThread, int nAxisCount, int* pnAxisID,
                                                      int nTrackAxisCount, int* pnTrackAxisID,
                                                      const int* pnRatioReg, const int* pnTrackOffsetReg,
                                                      const int* pnOffsetReg, const int* pnMinPosReg,
                                                      const int* pnMaxPosReg, int nSyncObj_Synced,
                                                      int nSyncObj_Stop, int nSyncObj_Finish) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::TILL_MULTI_AXIS_TRACK_AXIS_R", g_fInterfaceTimeThreshold);
    static const char* const kName = "ZR_Controler_Extend::TILL_MULTI_AXIS_TRACK_AXIS_R";
    CCheckUserVar::Check(kName, "nAxisCount", nAxisCount, ArgRuleCount(), 1);
    CCheckUserVar::Check(kName, "nTrackAxisCount", nTrackAxisCount, ArgRuleCount(), 1);
    CCheckUserVar::Check(kName, "pnAxisID", pnAxisID, ArgRulePresent(), 1);
    CCheckUserVar::Check(kName, "pnTrackAxisID", pnTrackAxisID, ArgRulePresent(), 1);
    CCheckUserVar::Check(kName, "pnRatioReg", pnRatioReg, ArgRulePresent(), 1);
    CCheckUserVar::Check(kName, "pnTrackOffsetReg", pnTrackOffsetReg, ArgRulePresent(), 1);
    CCheckUserVar::Check(kName, "pnOffsetReg", pnOffsetReg, ArgRulePresent(), 1);
    CCheckUserVar::Check(kName, "pnMinPosReg", pnMinPosReg, ArgRulePresent(), 1);
    CCheckUserVar::Check(kName, "pnMaxPosReg", pnMaxPosReg, ArgRulePresent(), 1);
    const double dt = SecondsPerTick();
    const int t = iThread, n = nAxisCount, m = nTrackAxisCount;
    RequireSyncObjects(u"ZR_Controler_Extend::TILL_MULTI_AXIS_TRACK_AXIS_R", nSyncObj_Synced, nSyncObj_Stop,
                       nSyncObj_Finish);
    RaiseBackJumpWindow(u"ZR_Controler_Extend::TILL_MULTI_AXIS_TRACK_AXIS_R", t, MultiBodyBound(n, m));
    const CMyArray<int> trackOffset = IntList(pnTrackOffsetReg, m), offset = IntList(pnOffsetReg, n),
                        minPos = IntList(pnMinPosReg, n), maxPos = IntList(pnMaxPosReg, n);

    ZR_Controller_Stack sA(t, 1), sB(t, 1), sC(t, n), sD(t, m), sE(t, m), sF(t, n), sG(t, n), sH(t, n), sI(t, n),
        sSum(t, 1);
    const int a0 = sA, b0 = sB, sum = sSum;
    const CMyArray<int> C = sC, D = sD, E = sE, F = sF, G = sG, H = sH, I = sI;
    const int c0 = C[0], h0 = H[0];
    CAxisLinkPort& port = AxisLinkPort();

    if (nSyncObj_Synced >= 0) port.SET_REG_VAL(t, a0, 0);
    port.SET_REG_VAL(t, b0, 0);

    ZR_Controller_Jmp loop;
    loop.WHILE(t);
    for (int j = 0; j < m; ++j) {
        port.GET_POS(t, pnTrackAxisID[j], D[j]);
        port.GET_VEL(t, pnTrackAxisID[j], E[j]);
    }
    X::SUB_R_R_BATCH(t, D, trackOffset, D);  // absolute leader positions minus the track offsets
    X::SET_REG_VAL_C_BATCH(t, F, 0.0);
    X::SET_REG_VAL_C_BATCH(t, G, 0.0);
    for (int j = 0; j < m; ++j) {
        // Ratio of leader j for follower k: entry j x n + k.
        const CMyArray<int> ratio = IntList(pnRatioReg + static_cast<long long>(j) * n, n);
        CMyArray<int> dj(n), ej(n);
        dj.Fill(D[j]);
        ej.Fill(E[j]);
        X::MLA_BATCH(t, ratio, dj, F, F);
        X::MLA_BATCH(t, ratio, ej, G, G);
    }
    X::ADD_R_R_BATCH(t, F, offset, F);
    for (int k = 0; k < n; ++k) {
        port.GET_POS(t, pnAxisID[k], H[k]);
        port.GET_VEL(t, pnAxisID[k], I[k]);
    }

    // Caught up (emitted also without an object): every difference below the tolerance.
    X::SUB_R_R_BATCH(t, F, H, H);
    X::ABS_R_BATCH(t, H, H);
    X::CMPLE_C_R_BATCH(t, H, kCaughtUpTolerance, H);
    X::SUB_R_R_BATCH(t, G, I, I);
    X::ABS_R_BATCH(t, I, I);
    X::CMPLE_C_R_BATCH(t, I, kCaughtUpTolerance, I);
    X::ADD_R_R_BATCH(t, H, I, H);
    X::SUM_R_BATCH(t, H, sum);
    port.ADD_R_R(t, sum, a0, h0);
    {
        ZR_Controller_Jmp caught;
        caught.IF_EQUAL(t, h0, 0);
        if (nSyncObj_Synced != 0) SYNC_OBJECT_SET(t, &nSyncObj_Synced, 1);
        port.SET_REG_VAL(t, a0, 1);
        caught.END_IF();
    }

    // The targets one tick ahead, then the followers outside their windows.
    port.SET_REG_VAL(t, c0, dt);
    {
        CMyArray<int> tick(n);
        tick.Fill(c0);
        X::MLA_BATCH(t, G, tick, F, F);
    }
    X::MULTI_AXIS_TRACK_R_Body(t, F, minPos, maxPos, C);
    X::ABS_R_BATCH(t, C, C);
    X::SUM_R_BATCH(t, C, sum);
    port.SET_REG_VAL_R(t, sum, t, c0);

    {
        ZR_Controller_Jmp inside;
        inside.IF_EQUAL(t, c0, 0);
        {
            ZR_Controller_Jmp start;
            start.IF_EQUAL(t, b0, 0);
            port.SET_REG_VAL(t, b0, 1);
            start.END_IF();
        }
        inside.ELSE();
        {
            ZR_Controller_Jmp left;
            left.IF_EQUAL(t, b0, 1);
            port.SET_REG_VAL(t, b0, 0);
            loop.BREAK();
            left.END_IF();
        }
        inside.END_IF();
    }

    if (nSyncObj_Stop != 0) {
        SYNC_OBJECT_WAIT(t, &nSyncObj_Stop, 1, 0, c0);
        ZR_Controller_Jmp stop;
        stop.IF_EQUAL(t, c0, 1);
        loop.BREAK();
        stop.END_IF();
    }

    {
        ZR_Controller_Jmp tracking;
        tracking.IF_EQUAL(t, b0, 1);
        for (int k = 0; k < n; ++k) port.TGO_WITH_TARGET_VEL_CONTROL(t, pnAxisID[k], F[k], G[k]);
        tracking.END_IF();
    }
    port.TILLTIME(t, 1);
    loop.END_WHILE();

    if (nSyncObj_Finish != 0) SYNC_OBJECT_SET(t, &nSyncObj_Finish, 1);
    for (int k = 0; k < n; ++k) port.STOP_T(t, pnAxisID[k]);
    return 1;
}
