// Exports of the encoder trigger list in the engine's own codes, the
// encoder trigger state, the analog inputs, the batch getters of axis
// velocities, targets and limit states and of encoder counts, and the slave
// list of a bound master axis.
#include "axisplus/engine/encoder_work.h"
#include "axisplus/engine/state_work.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/frame/argrules.h"
#include "axisplus/frame/calinterfacetime.h"
#include "axisplus/frame/callscope.h"
#include "axisplus/frame/checkuservar.h"
#include "basekit/containers/myarray.h"

namespace {

using Engine_t = ZR_VovoziVuzodoverExtend_Client_Internal;

// Loads the engine pointer afresh on each call. Callers enter their CLockImpUse scope first, and
// the reference must not be kept beyond that scope.
Engine_t& Engine() { return *g_pZRExtendEngine.load(); }

// Copies the caller's IDs into the array type the engine's batch getters take. p must hold nCount
// readable values, so the callers check the pointer before they call this; a count of 0 reads
// nothing.
CMyArray<int> Ids(int nCount, const int* p) {
    CMyArray<int> ids(nCount);
    for (int i = 0; i < nCount; ++i) ids[i] = p[i];
    return ids;
}

// Stops at the shorter of the two lengths: with nCount 4 and three values, out[0] to out[2] are
// written and out[3] keeps what the caller had there. T and U may differ, as with long long values
// going to an int64_t array.
template <typename T, typename U>
void CopyOut(int nCount, const CMyArray<T>& values, U* out) {
    for (int i = 0; i < nCount && i < values.GetSize(); ++i) out[i] = values[i];
}

void CheckPresent(const char* function, const char* name, const void* p) {
    CCheckUserVar::Check(function, name, p, ArgRulePresent(), 1);
}

}  // namespace

// Gathers six parallel arrays into one record per trigger: index i must describe the same trigger
// in each array, and each array must hold nCount elements.
int ZR_Extend_Work::Encoder_Set_TrigOutput_Ex(int nEncoder_Data_ID, int nCount, int64_t* pnTrigPos, int* pnCompareMode,
                                              int* pnOutput_Pin, int* pnOutputMode, double* pfOutput_Time_ms,
                                              int* pnReserved) {
    // Declared before the scope and so destroyed after it: the timing also covers entering and
    // leaving the call scope.
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Encoder_Set_TrigOutput_Ex", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::Encoder_Set_TrigOutput_Ex");
    // An empty list succeeds before the pointers are looked at, so null arrays are accepted here,
    // and no list is handed on.
    if (nCount == 0) return 1;
    MY_ASSERT(nCount > 0, u"Encoder_Set_TrigOutput_Ex: nCount < 0");
    MY_ASSERT(pnTrigPos != nullptr && pnCompareMode != nullptr && pnOutput_Pin != nullptr && pnOutputMode != nullptr &&
                  pfOutput_Time_ms != nullptr && pnReserved != nullptr,
              u"Encoder_Set_TrigOutput_Ex: null array");
    CMyArray<zrplus::EncoderTrigVar> list(nCount);
    for (int i = 0; i < nCount; ++i) {
        list[i].nTrig_Pos = pnTrigPos[i];
        list[i].nCompare_Mode = pnCompareMode[i];
        list[i].nOutput_Pin = pnOutput_Pin[i];
        list[i].nOutput_Mode = pnOutputMode[i];
        list[i].fOutput_Time_ms = pfOutput_Time_ms[i];
        list[i].nReserved = pnReserved[i];
    }
    // The mode and compare codes go on exactly as the caller gave them; nothing is translated on
    // the way.
    return zrplus::HandEncoderTrigList(nEncoder_Data_ID, list);
}

// The count, the pending and the done triggers of an initialised encoder,
// read inside a call scope (the engine may not be deleted meanwhile):
// 1, or the engine's not-initialised text and 0 with nothing written.
int ZR_Extend_Work::Encoder_Get_TrigState(int nEncoder_Data_ID, int64_t& nValue, int& nPending, int64_t& nDone) {
    CLockImpUse scope(u"ZR_Controler_Extend::Encoder_Get_TrigState");
    // The engine fills a long long, which need not be the same type as int64_t, so the address of
    // nValue could not be passed portably.
    long long value = 0;
    // The value, pending and done counts come from three separate engine calls; nothing here ties
    // them to one moment. The first call that does not return 1 ends the function, before any
    // output is assigned.
    if (Engine().Encoder_Read_Value(nEncoder_Data_ID, &value) != 1) return 0;
    int pending = 0, done = 0;
    if (Engine().Encoder_Get_TrigOutput_PendingCount(nEncoder_Data_ID, &pending) != 1) return 0;
    if (Engine().Encoder_Get_TrigOutput_DoneCount(nEncoder_Data_ID, &done) != 1) return 0;
    nValue = value;
    nPending = pending;
    // The done count is read as an int and only widened here, so its range stays that of an int.
    nDone = done;
    return 1;
}

int ZR_Extend_Work::Encoder_Clear_TrigOutput(int nEncoder_Data_ID) {
    CCalInterfaceTime timing(u"Encoder_Clear_TrigOutput", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"Encoder_Clear_TrigOutput");
    // The second argument is fixed at 1; callers of this function cannot choose it.
    return Engine().Encoder_Clear_TrigOutput(nEncoder_Data_ID, 1);
}

int ZR_Extend_Work::Encoder_BatchGet_Value(int nCount, int* pgnEncoderID, int64_t* pgnValue) {
    // Returns before the scope and the pointer checks, so an empty batch succeeds even with null
    // arrays.
    if (nCount == 0) return 1;
    const char* const kName = "Encoder_BatchGet_Value";
    CLockImpUse scope(u"Encoder_BatchGet_Value");
    CheckPresent(kName, "pgnEncoderID", pgnEncoderID);
    CheckPresent(kName, "pgnValue", pgnValue);
    CMyArray<long long> values;
    // The engine fills a local array, so a failed read returns 0 with the caller's pgnValue
    // untouched.
    if (Engine().Encoder_BatchGet_Value(Ids(nCount, pgnEncoderID), values) != 1) return 0;
    CopyOut(nCount, values, pgnValue);
    return 1;
}

namespace {

// The body of an axis batch getter of one output list, inside its scope.
template <typename Read>
int AxisBatch(const char* function, int nCount, const int* ids, const char* outName, double* out, Read read) {
    // There is no shortcut for an empty batch here: both pointers are put to the check even when
    // nCount is 0, unlike in Encoder_BatchGet_Value.
    CheckPresent(function, "pgnAxisID", ids);
    CheckPresent(function, outName, out);
    CMyArray<double> values;
    // read is a pointer to an engine member function that takes the IDs and a list to fill. The
    // inner parentheses are needed because a call binds tighter than the .* operator.
    if ((Engine().*read)(Ids(nCount, ids), values) != 1) return 0;
    CopyOut(nCount, values, out);
    return 1;
}

// The limit pairs of a list of axes into the two output lists.
template <typename Read>
int LimitBatch(const char* function, int nCount, const int* ids, int* pnMin, int* pnMax, Read read) {
    CheckPresent(function, "pgnAxisID", ids);
    CheckPresent(function, "pgnLimit_Min", pnMin);
    CheckPresent(function, "pgnLimit_Max", pnMax);
    CMyArray<int> lower, upper;
    // read is a plain callable rather than a member pointer, because the two limit getters take
    // different arguments; each caller wraps its own in a lambda. Both lists are copied only after
    // it returns 1, so a failure changes neither output.
    if (read(Ids(nCount, ids), lower, upper) != 1) return 0;
    CopyOut(nCount, lower, pnMin);
    CopyOut(nCount, upper, pnMax);
    return 1;
}

}  // namespace

int ZR_Extend_Work::Axis_BatchGet_Cur_Vel(int nCount, int* pgnAxisID, double* pgfVel) {
    CLockImpUse scope(u"Axis_BatchGet_Cur_Vel");
    // The helper takes no scope of its own and relies on the one entered above, which lasts until
    // the result is returned.
    return AxisBatch("Axis_BatchGet_Cur_Vel", nCount, pgnAxisID, "pgfVel", pgfVel, &Engine_t::Get_Cur_Axis_Vel2);
}

int ZR_Extend_Work::Axis_BatchGet_Target_Pos(int nCount, int* pgnAxisID, double* pgfPos) {
    CLockImpUse scope(u"Axis_BatchGet_Target_Pos");
    return AxisBatch("Axis_BatchGet_Target_Pos", nCount, pgnAxisID, "pgfPos", pgfPos,
                     &Engine_t::Get_Cur_Axis_Target_Pos2);
}

int ZR_Extend_Work::Axis_BatchGet_SoftLimit_State(int nCount, int nMode, int* pgnAxisID, int* pgnLimit_Min,
                                                  int* pgnLimit_Max) {
    CLockImpUse scope(u"Axis_BatchGet_SoftLimit_State");
    // The lambda captures nMode by value and slips it between the IDs and the output lists, giving
    // LimitBatch the three-argument shape it calls. The mode reaches the engine as given.
    return LimitBatch("Axis_BatchGet_SoftLimit_State", nCount, pgnAxisID, pgnLimit_Min, pgnLimit_Max,
                      [nMode](const CMyArray<int>& ids, CMyArray<int>& lo, CMyArray<int>& hi) {
                          return Engine().Get_Cur_Axis_SoftLimit_State2(ids, nMode, lo, hi);
                      });
}

int ZR_Extend_Work::Axis_BatchGet_SensorLimit_State(int nCount, int* pgnAxisID, int* pgnLimit_Min, int* pgnLimit_Max) {
    CLockImpUse scope(u"Axis_BatchGet_SensorLimit_State");
    // This getter has no mode, so the lambda captures nothing and only binds the call to the
    // engine.
    return LimitBatch("Axis_BatchGet_SensorLimit_State", nCount, pgnAxisID, pgnLimit_Min, pgnLimit_Max,
                      [](const CMyArray<int>& ids, CMyArray<int>& lo, CMyArray<int>& hi) {
                          return Engine().Get_Cur_Axis_SensorLimit_State2(ids, lo, hi);
                      });
}

int ZR_Extend_Work::AnalogIn_Init(int nCanID, int nChannel, int nAnalog_ID) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::AnalogIn_Init", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::AnalogIn_Init");
    return Engine().AnalogIn_Init(nCanID, nChannel, nAnalog_ID);
}

int ZR_Extend_Work::AnalogIn_Read_Value(int nAnalog_ID, double* pfValue) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::AnalogIn_Read_Value", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::AnalogIn_Read_Value");
    return Engine().AnalogIn_Read_Value(nAnalog_ID, pfValue);
}

int ZR_Extend_Work::AnalogIn_Get_DataIn_Channel(int nAnalog_ID) {
    CCalInterfaceTime timing(u"AnalogIn_Get_DataIn_Channel", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"AnalogIn_Get_DataIn_Channel");
    const int channel = Engine().AnalogIn_Get_DataIn_Channel(nAnalog_ID);
    // Callers see no negative result: -1 becomes 0, while 3 is returned as 3. Test for 0, not for
    // a value below it.
    return channel < 0 ? 0 : channel;  // a refusal (also of an ID outside the table) is 0
}
