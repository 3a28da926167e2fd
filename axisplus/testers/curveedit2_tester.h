// Curve editor 2's tester: every trajectory record the curve editor wrote
// while executing curves ("CCurve_Edit.Exec*.zr") is replayed on a cluster
// worker through the editor's regression test.
//
// CCurveEdit2_ClusterTester::Test():
//  - a fork-run queue (one worker per logical processor) runs task 0, the
//    record list (the record folder with its sub-folders; when that holds
//    none, the fallback folder; sorted), while the box
//    "CCurveEdit2_ClusterTester::Test\n\n集群测试 ?" waits for the answer;
//  - OK: the cluster (this PC and the hosts the remote-call host reports,
//    one worker per logical processor, the controller servers prepared with
//    Init_HostControllers); Cancel: one local tester, no host search;
//  - tasks 2 (the connection step with the standard deployment) and 1 (this
//    PC's controller server, buffer sync, and the controller-server code 2
//    run in this process) run on the queue, possibly at once;
//  - one slot: that tester's connection is freed, so its calls run here;
//  - the controller threads: slot w replays on trajectory thread w and
//    trigger thread S + w. The scan thread is the controller's last thread,
//    so at most (thread count - 1) / 2 slots are used (thread count from
//    this process's cached controller properties); slots left idle are one
//    trace line, no thread pair at all is the report;
//  - more than 100 files switch the replays' quiet batch mode on;
//  - the file step on slot w: row w of the state window shows
//    "w i host->c k    path", the switches are set (nParIndex w,
//    nParIndex_Sub c, bExec 0, nThread_Curve w, nThread_Trig S + w,
//    nRemap_AxisID_Base 3w, bInitAxis 1), the file's bytes go out with code
//    3 and are emptied afterwards; a file that cannot be read is the report
//    of its step, and the run goes on; closing the state window stops the
//    hand-out after the files in progress;
//  - at the end: Stop_Buffer_Sync, CloseVovoziVuzodoverServer, ReleaseDevice.
//
// Code 3 (Test_Record), in the worker: the record's table text is read into
// a fresh editor (the report when it does not read), cFile is emptied so the
// reply carries no file back, the curve is trimmed and exported, the JSON
// curve file "CurveFormat_Cluster/<nParIndex_Sub>/CurveFormat_Cluster.json"
// of the drive-Z folder is written (3 attempts, then the report), and the
// replay runs on the editor with the switches.
#pragma once

#include <functional>

#include "axisplus/curve/curve_edit.h"
#include "axisplus/testers/clustertester.h"

struct CCurveEdit2Tester_Settings {
    // Record files; empty: "temp/" in the drive-Z folder.
    CMyStringW strRecordFolder;
    // Searched when the record folder holds no record; empty:
    // "点胶工艺问题文件/" in the program's folder.
    CMyStringW strFallbackFolder;
    // The host search's gather folder (it holds the host list file); empty:
    // the connection step's default.
    CMyStringW strGatherDir;
    // The library every worker loads; empty: the file of the module holding
    // this code.
    CMyStringW strWorkerLibrary;
    // Files deployed to every host besides the standard ones, and their
    // destinations (relative: in the host's first worker folder).
    CMyArray<CMyStringW> gcExtraFile;
    CMyArray<CMyStringW> gcExtraFileDst;
};
// The process's settings; change them only while no run is going.
CCurveEdit2Tester_Settings& CurveEdit2TesterSettings();

// The replay code 3 runs on the loaded editor. Installs fn (null: the
// editor's own regression test); returns the previous one.
using CurveEdit2ReplayFn = void (*)(CCurve_Edit& e, CCurve_Edit::tTestVar& var);
CurveEdit2ReplayFn SetCurveEdit2Replay(CurveEdit2ReplayFn fn);

// Called on the slot's thread after each file's call returned, with the
// file index, the slot and the tester holding the reply (before its file
// bytes are emptied). Empty: none.
using CurveEdit2StepObserver = std::function<void(int nFile, int nSlot, const CCurveEdit2_ClusterTester& tester)>;
void SetCurveEdit2StepObserver(CurveEdit2StepObserver observer);

// Rows of the file step go to GenConnect_SetRow's observer under this phase.
constexpr int kCurveEdit2RowPhase = 21;
// More files than this switch the quiet batch mode on.
constexpr int kCurveEdit2SilenceAbove = 100;

// Task 0: the record files of the record folder, else of the fallback
// folder, sorted ascending (files only).
CMyArray<CMyStringW> CurveEdit2Tester_ListRecords();
// The JSON curve file of connection index sub.
CMyStringW CurveEdit2Tester_JsonPath(int sub);
// The slots a run uses: at most (threadCount - 1) / 2, at most slots.
int CurveEdit2Tester_UsableSlots(int slots, int threadCount);
