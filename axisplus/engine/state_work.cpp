#include "axisplus/engine/state_work.h"

#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/frame/argrules.h"
#include "axisplus/frame/calinterfacetime.h"
#include "axisplus/frame/callscope.h"
#include "axisplus/frame/checkuservar.h"
#include "basekit/containers/myarray.h"

namespace {

ZR_VovoziVuzodoverExtend_Client_Internal& Engine() noexcept { return *g_pZRExtendEngine.load(); }

// The ID list of a batch: count elements copied (a negative count raises the
// report when the list is sized).
CMyArray<int> Ids(int nCount, const int* p) {
    CMyArray<int> ids(nCount);
    for (int i = 0; i < nCount; ++i) ids[i] = p[i];
    return ids;
}

// The engine's result list into the caller's array, in order.
template <typename T>
void CopyOut(const CMyArray<T>& values, T* out) {
    for (int i = 0; i < values.GetSize(); ++i) out[i] = values[i];
}

// The pointer checks of a batch, in the order of the parameters.
void CheckPointers(const char* function, const char* idsName, const void* ids, const char* outName, const void* out) {
    CCheckUserVar::Check(function, idsName, ids, ArgRulePresent(), 1);
    CCheckUserVar::Check(function, outName, out, ArgRulePresent(), 1);
}

// A getter whose read of the mirror neither throws nor opens a scope: the
// scope's short form when the thread has none open, else an ordinary scope,
// out of line, so that the common path needs no stack frame.
template <typename Read>
[[gnu::noinline, gnu::cold]] int ReadInScope(const WCHAR* name, Read read) {
    CLockImpUse scope(name);
    return read(Engine());
}

template <typename Read>
int ReadMirror(const WCHAR* name, Read read) {
    static_assert(noexcept(read(Engine())), "a throw would leave the short scope open");
    ZR_VovoziVuzodoverExtend_Client_Internal* engine;
    if (zr_callscope_detail::CScopeSlot* slot = CLockImpUse::TryOpenFirst(engine)) [[likely]] {
        const int result = read(*engine);
        // The common result closes on a way of its own: no jump to a
        // shared close on the common path.
        if (result == 1) [[likely]] {
            CLockImpUse::CloseFirst(slot);
            return 1;
        }
        CLockImpUse::CloseFirst(slot);
        return result;
    }
    return ReadInScope(name, read);
}

}  // namespace

int ZR_Extend_Work::Get_Cur_Axis_Pos(int nAxisID, double* pfPos) {
    static_assert(noexcept(Engine().Get_Cur_Axis_Pos(nAxisID, *pfPos)), "the read may take the short scope");
    return ReadMirror(u"ZR_Controler_Extend::Get_Cur_Axis_Pos", [nAxisID, pfPos](auto& engine) noexcept {
        return engine.Get_Cur_Axis_Pos(nAxisID, *pfPos);
    });
}

int ZR_Extend_Work::Get_Cur_Axis_Followee_Pos(int nAxisID, double* pfPos) {
    CLockImpUse scope(u"ZR_Controler_Extend::Get_Cur_Axis_Followee_Pos");
    return Engine().Get_Cur_Axis_Followee_Pos(nAxisID, *pfPos);
}

int ZR_Extend_Work::Get_Cur_Axis_Vel(int nAxisID, double* pfVel) {
    CLockImpUse scope(u"ZR_Controler_Extend::Get_Cur_Axis_Vel");
    return Engine().Get_Cur_Axis_Vel(nAxisID, *pfVel);
}

int ZR_Extend_Work::Get_Cur_Axis_Acc(int nAxisID, double* pfAcc) {
    CLockImpUse scope(u"ZR_Controler_Extend::Get_Cur_Axis_Acc");
    return Engine().Get_Cur_Axis_Acc(nAxisID, *pfAcc);
}

int ZR_Extend_Work::Get_Cur_Axis_Target_Pos(int nAxisID, double* pfPos) {
    CLockImpUse scope(u"ZR_Controler_Extend::Get_Cur_Axis_Target_Pos");
    return Engine().Get_Cur_Axis_Target_Pos(nAxisID, *pfPos);
}

int ZR_Extend_Work::Get_Cur_Axis_State(int nAxisID, int* pnState) {
    CLockImpUse scope(u"ZR_Controler_Extend::Get_Cur_Axis_State");
    return Engine().Get_Cur_Axis_State(nAxisID, *pnState);
}

int ZR_Extend_Work::Axis_Get_Cur_Interpolation_State(int nAxisID, int* pnState) {
    CLockImpUse scope(u"ZR_Controler_Extend::Axis_Get_Cur_Interpolation_State");
    return Engine().Axis_Get_Cur_Interpolation_State(nAxisID, *pnState);
}

int ZR_Extend_Work::Get_Cur_Axis_SoftLimit_State(int nAxisID, int bMaster, int* pnLimit_Min, int* pnLimit_Max) {
    CLockImpUse scope(u"ZR_Controler_Extend::Get_Cur_Axis_SoftLimit_State");
    // bMaster 1 reads the master pair, 0 the axis's own; the engine raises
    // the report for any other value.
    return Engine().Get_Cur_Axis_SoftLimit_State(nAxisID, bMaster, *pnLimit_Min, *pnLimit_Max);
}

int ZR_Extend_Work::Get_Cur_Axis_SensorLimit_State(int nAxisID, int* pnLimit_Min, int* pnLimit_Max) {
    CLockImpUse scope(u"ZR_Controler_Extend::Get_Cur_Axis_SensorLimit_State");
    return Engine().Get_Cur_Axis_SensorLimit_State(nAxisID, *pnLimit_Min, *pnLimit_Max);
}

int ZR_Extend_Work::Get_IoIn_State(int nIoInID, int* pnValue) {
    CLockImpUse scope(u"ZR_Controler_Extend::Get_IoIn_State");
    return Engine().Get_IoIn_State(nIoInID, *pnValue);
}

int ZR_Extend_Work::Get_IoOut_State(int nIoOutID, int* pnValue) {
    CLockImpUse scope(u"ZR_Controler_Extend::Get_IoOut_State");
    return Engine().Get_IoOut_State(nIoOutID, *pnValue);
}

namespace {

// The body of a batch getter inside its call scope: the pointer checks, the
// ID list, the engine's list (its element checks first) copied out in order.
template <typename T, typename Read>
int ReadBatch(const char* function, const char* idsName, int nCount, const int* ids, const char* outName, T* out,
              Read read) {
    CheckPointers(function, idsName, ids, outName, out);
    CMyArray<T> values;
    (Engine().*read)(Ids(nCount, ids), values);
    CopyOut(values, out);
    return 1;
}

using Engine_t = ZR_VovoziVuzodoverExtend_Client_Internal;

}  // namespace

int ZR_Extend_Work::Axis_BatchGet_Cur_Pos(int nAxisCount, int* pgnAxisID, double* pgfPos) {
    if (nAxisCount == 0) return 1;
    CLockImpUse scope(u"ZR_Controler_Extend::Axis_BatchGet_Cur_Pos");
    return ReadBatch("ZR_Controler_Extend::Axis_BatchGet_Cur_Pos", "pgnAxisID", nAxisCount, pgnAxisID, "pgfPos",
                     pgfPos, &Engine_t::Get_Cur_Axis_Pos2);
}

int ZR_Extend_Work::Axis_BatchGet_RunState(int nAxisCount, int* pgnAxisID, int* pgbRun) {
    CLockImpUse scope(u"ZR_Controler_Extend::Axis_BatchGet_RunState");
    return ReadBatch("ZR_Controler_Extend::Axis_BatchGet_RunState", "pgnAxisID", nAxisCount, pgnAxisID, "pgbRun",
                     pgbRun, &Engine_t::Get_Cur_Axis_State2);
}

int ZR_Extend_Work::IoIn_BatchGet_Value(int nIoInCount, int* pgnIoInID, int* pgnValue) {
    CLockImpUse scope(u"ZR_Controler_Extend::IoIn_BatchGet_Value");
    if (nIoInCount == 0) return 1;
    return ReadBatch("ZR_Controler_Extend::IoIn_BatchGet_Value", "pgnIoInID", nIoInCount, pgnIoInID, "pgnValue",
                     pgnValue, &Engine_t::Get_IoIn_State2);
}

int ZR_Extend_Work::IoOut_BatchGet_Value(int nIoOutCount, int* pgnIoOutID, int* pgnValue) {
    CLockImpUse scope(u"ZR_Controler_Extend::IoOut_BatchGet_Value");
    if (nIoOutCount == 0) return 1;
    return ReadBatch("ZR_Controler_Extend::IoOut_BatchGet_Value", "pgnIoOutID", nIoOutCount, pgnIoOutID, "pgnValue",
                     pgnValue, &Engine_t::Get_IoOut_State2);
}

int ZR_Extend_Work::IoOut_BatchSet_CurValue(int nIoOutCount, int* pgnIoOutID, int* pgnValue) {
    const char* function = "ZR_Controler_Extend::IoOut_BatchSet_CurValue";
    CLockImpUse scope(u"ZR_Controler_Extend::IoOut_BatchSet_CurValue");
    if (nIoOutCount == 0) return 1;
    CheckPointers(function, "pgnIoOutID", pgnIoOutID, "pgnValue", pgnValue);
    return Engine().Set_IoOut_State2(Ids(nIoOutCount, pgnIoOutID), Ids(nIoOutCount, pgnValue));
}

int ZR_Extend_Work::Get_Axis_Slave_Bind_State(int nMasterAxis, CMyArray<int>& gnAxis) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Get_Axis_Slave_Bind_State", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::Get_Axis_Slave_Bind_State");
    return Engine().Get_Axis_Slave_Bind_State(nMasterAxis, gnAxis);
}
