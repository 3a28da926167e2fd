// Running a built curve and asking about it: the hand-over to the editor's
// queued worker, the finished query, the user mark reached, pause and resume
// of the running curve, the clear of queued work, and the queries of the
// planned curve (length and time positions, axis positions, axis ranges,
// trigger times, the plot window). Every export holds the editor of iCurve
// from the curve table for the call. The planning queries run their body on
// a worker thread (Fork_Anti_Catch); a report raised there leaves the
// caller with the result's initial value (0 or 0.0).
#include "axisplus/curve/curve_work.h"
#include "axisplus/curve/curvetable.h"
#include "axisplus/frame/calinterfacetime.h"
#include "axisplus/frame/forkanticatch.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/handle.h"

namespace {

constexpr double kCheckFinishThreshold = 1000.0;

// The three output lists of a pause or resume: read only for a positive
// count, and then none may be missing.
void RequireIoLists(int nIoOut_Count, const int* pgiIoOut, const int* pgbIoOutState, const double* pfRatio) {
    MY_ASSERT(nIoOut_Count >= 0, "nIoOut_Count is negative");
    if (nIoOut_Count == 0) return;
    MY_ASSERT(pgiIoOut != nullptr, "pgiIoOut is null");
    MY_ASSERT(pgbIoOutState != nullptr, "pgbIoOutState is null");
    MY_ASSERT(pfRatio != nullptr, "pfRatio is null");
}

}  // namespace

// ---- execution and run control ----

int ZR_Extend_Work::Exec_Curve(int iCurve, int nThread_Curve, int nThread_Trig, int bWait) {
    int result = 0;
    auto body = [&] {
        CCalInterfaceTime timing(u"ZR_Controler_Extend::Exec_Curve::operator ()", g_fInterfaceTimeThreshold);
        auto curve = Get_Curve_Object(iCurve);
        result = curve->Exec_Async(nThread_Curve, nThread_Trig, bWait);
    };
    Fork_Anti_Catch(body);
    return result;
}

namespace {

// Clears the edited curve and the queued work of one queue of the editor's
// worker, waiting for the job it runs.
void ClearQueue(int iCurve, int nQueue) {
    auto curve = Get_Curve_Object(iCurve);
    const int workers = curve->GetTaskCount();
    MY_ASSERT(nQueue >= 0 && nQueue < workers, "the curve worker has no such queue");
    // A call from one of this editor's own workers (a box callback of a
    // compile, say) would wait for the very job it runs.
    const int self = static_cast<int>(GetCurrentThreadId());
    for (int q = 0; q < workers; ++q)
        MY_ASSERT(curve->GetThreadIDOfTaskSlot(q) != self,
                  "Curve_Clear_Exec called on the curve editor's own worker would wait for ever");
    curve->Stop(nQueue);
}

}  // namespace

void ZR_Extend_Work::Curve_Clear_Exec(int iCurve, int nQueue) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Clear_Exec", g_fInterfaceTimeThreshold);
    ClearQueue(iCurve, nQueue);
}

void ZR_Extend_Work::Clear_Exec(int iCurve) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Clear_Exec", g_fInterfaceTimeThreshold);
    ClearQueue(iCurve, 0);
}

int ZR_Extend_Work::Check_Finish(int iCurve) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Check_Finish", kCheckFinishThreshold);
    auto curve = Get_Curve_Object(iCurve);
    return curve->Check_Finish();
}

int ZR_Extend_Work::Get_Current_Mark(int iCurve, int* pnMark) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Get_Current_Mark", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    MY_ASSERT(pnMark != nullptr, "pnMark is null");
    return curve->Get_Current_Mark(pnMark);
}

int ZR_Extend_Work::Pause_Interpolation(int iCurve, int iThread, int nIoOut_Count, const int* pgiIoOut,
                                        const int* pgbIoOutState, const double* pfRatio, int bWait) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Pause_Interpolation", g_fInterfaceTimeThreshold);
    RequireIoLists(nIoOut_Count, pgiIoOut, pgbIoOutState, pfRatio);
    auto curve = Get_Curve_Object(iCurve);
    // The editor reads the lists and never writes them.
    return curve->Pause(iThread, nIoOut_Count, const_cast<int*>(pgiIoOut), const_cast<int*>(pgbIoOutState),
                        const_cast<double*>(pfRatio), bWait);
}

int ZR_Extend_Work::Resume_Interpolation(int iCurve, int iThread, int nIoOut_Count, const int* pgiIoOut,
                                         const int* pgbIoOutState, const double* pfRatio) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Resume_Interpolation", g_fInterfaceTimeThreshold);
    RequireIoLists(nIoOut_Count, pgiIoOut, pgbIoOutState, pfRatio);
    auto curve = Get_Curve_Object(iCurve);
    // The resume runs on the thread the pause recorded; iThread names that
    // thread for the caller. The editor's first argument is its stop flag,
    // so the thread number is not passed on: a pause thread of 1 would
    // otherwise abandon the curve instead of resuming it.
    (void)iThread;
    return curve->Resume(0, nIoOut_Count, const_cast<int*>(pgiIoOut), const_cast<int*>(pgbIoOutState),
                         const_cast<double*>(pfRatio));
}

// ---- queries of the planned curve ----

double ZR_Extend_Work::Curve_Get_LengthPos(int iCurve, int nIndex) {
    double result = 0.0;
    auto body = [&] {
        CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Get_LengthPos::operator ()", g_fInterfaceTimeThreshold);
        auto curve = Get_Curve_Object(iCurve);
        result = curve->Get_Curve_LengthPos(nIndex);
    };
    Fork_Anti_Catch(body);
    return result;
}

double ZR_Extend_Work::Curve_Get_TimePos(int iCurve, int nIndex) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Get_TimePos", g_fInterfaceTimeThreshold);
    double result = 0.0;
    auto body = [&] {
        auto curve = Get_Curve_Object(iCurve);
        result = curve->Get_Cmd_TimePos(nIndex);
    };
    Fork_Anti_Catch(body);
    return result;
}

int ZR_Extend_Work::Curve_Get_Limit(int iCurve, int nStart, int nEnd, int* pAxis_ID, double* pfMax, double* pfMin) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Get_Limit", g_fInterfaceTimeThreshold);
    int result = 0;
    auto body = [&] {
        // The ranges are the answer: without somewhere to write them the
        // query is refused before anything is planned (the axis IDs may be
        // left out).
        MY_ASSERT(pfMax != nullptr, "pfMax is null");
        MY_ASSERT(pfMin != nullptr, "pfMin is null");
        auto curve = Get_Curve_Object(iCurve);
        result = curve->Get_Limit(nStart, nEnd, pAxis_ID, pfMax, pfMin);
    };
    Fork_Anti_Catch(body);
    return result;
}

int ZR_Extend_Work::Curve_Get_Axis_Pos(int iCurve, int nCmd_Index, int nEnd_Point, int* pAxis_ID, double* pfPos) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Curve_Get_Axis_Pos", g_fInterfaceTimeThreshold);
    int result = 0;
    auto body = [&] {
        auto curve = Get_Curve_Object(iCurve);
        result = curve->Get_Curve_Axis_Pos(nCmd_Index, nEnd_Point, pAxis_ID, pfPos);
    };
    Fork_Anti_Catch(body);
    return result;
}

double ZR_Extend_Work::Curve_Get_Trig_TimePos(int iCurve, int nRef_Point, double fPos_Offset, double fTime_Offset) {
    CCalInterfaceTime timing(u"Curve_Get_Trig_TimePos", g_fInterfaceTimeThreshold);
    double result = 0.0;
    auto body = [&] {
        auto curve = Get_Curve_Object(iCurve);
        result = curve->Get_Trig_TimePos(nRef_Point, fPos_Offset, fTime_Offset);
    };
    Fork_Anti_Catch(body);
    return result;
}

int ZR_Extend_Work::Curve_DispXY(int iCurve, int nAxis_X, int nAxis_Y, double fVector_Len) {
    auto curve = Get_Curve_Object(iCurve);
    return curve->DispXY(nAxis_X, nAxis_Y, fVector_Len);
}

int ZR_Extend_Work::Curve_Append_Wait_Axis_State(int iCurve, int nAxisID, int nState) {
    CCalInterfaceTime timing(u"Curve_Append_Wait_Axis_State", g_fInterfaceTimeThreshold);
    auto curve = Get_Curve_Object(iCurve);
    return curve->Append_Wait_Axis_State(nAxisID, nState);
}

int ZR_Extend_Work::Curve_Set_FreeCurvePoint_Breakout_Count(int nCount) {
    return Set_FreeCurvePoint_Breakout_Count(nCount);
}
