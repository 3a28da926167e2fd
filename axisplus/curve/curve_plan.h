// The planner's process-wide inputs and the seams its tests use.
//
// Seconds per tick come from ZR_Controler_Extend::Get_Controller_Time_Sec_Per_Tick,
// which keeps the value after its first call; tests set the kept value with
// SetKeptSecondsPerTick (axisplus/engine/tickcache.h), so planning needs no
// server. Every other switch here is a test seam that starts at "off".
#pragma once

#include <atomic>
#include <ctime>

#include "basekit/containers/mystringw.h"

class CCurveEdit_2;
class DEZUvavevUzavurodu;

// The controller's seconds per tick (> 0).
double CurveEdit_SecPerTick();

// 1: the trigger-time step runs every group on one task (the results must
// equal the parallel ones exactly). Starts at 0.
extern std::atomic<int> g_nCurveEdit_ForceOneTask;

// The point count the speed step compares with its segment list; null asks
// the controller (GetOutLinePointCount). Tests bind a double of the outline.
using CurveEdit_OutlinePointCountFn = int (*)(DEZUvavevUzavurodu& ctl, int iOutLineSlot);
extern std::atomic<CurveEdit_OutlinePointCountFn> g_pfCurveEdit_OutlinePointCount;

// The second planner's pipeline for curve version 1, called with the level
// to plan to (6 run, else the query level). Null (the default): the second
// planner's own Cal_All_Info; tests bind a recorder.
using CurveEdit2_CalAllInfoFn = int (*)(CCurveEdit_2& planner, int nLevel);
extern std::atomic<CurveEdit2_CalAllInfoFn> g_pfCurveEdit2_CalAllInfo;

// ---- trajectory records ----
// The folder the records and the marker live below ("<folder>zrfeedback/"),
// ending in '/': the program's folder, or the one a test set.
CMyStringW CurveEdit_RecordBaseFolder();
// Tests: records below folder (ending in '/'); empty goes back to the
// program's folder.
void CurveEdit_SetRecordBaseFolder(const CMyStringW& folder);
// Tests: the call counter and the marker-tested flag back to 0, as at the
// start of a process.
void CurveEdit_ResetRecordProcessState();
// Deletes every record below the record folder whose file time is older than
// 0.1 day; never enters or removes a symbolic link, never leaves the folder.
// Runs on the calling thread; Save2LogFile starts it on a thread of its own.
void CurveEdit_CleanUpRecords();
// The number of clean-ups that have finished (tests wait on it).
int CurveEdit_CleanUpCount();
// Tests: the clock the clean-up takes the current time from (seconds since
// 1970, UTC); null goes back to the system's clock.
void CurveEdit_SetCleanUpClock(time_t (*now)());
