// Curve editor 2's tester: the run over the trajectory records and the
// worker's replay of one record (code 3).
#include "axisplus/testers/curveedit2_tester.h"

#include <mutex>
#include <string>

#include "axislink/client/interface/flat/axislink_flat.h"
#include "axisplus/curve/curve_format.h"
#include "axisplus/engine/buffersync.h"
#include "axisplus/frame/callscope.h"
#include "axisplus/program/extend_cmd.h"
#include "axisplus/testers/genconnect_deploy.h"
#include "basekit/system/myfilecopy.h"
#include "basekit/system/myfileedit.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/lastreport.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/forkrun_queue.h"
#include "basekit/threads/parfor.h"
#include "platform/win/msgbox.h"

namespace {

constexpr int kJsonAttempts = 3;

std::mutex g_hooksLock;
CurveEdit2ReplayFn g_replay = &CCurve_Edit::Test3;
CurveEdit2StepObserver g_observer;

CurveEdit2ReplayFn Replay() {
    std::lock_guard<std::mutex> lock(g_hooksLock);
    return g_replay;
}

CurveEdit2StepObserver StepObserver() {
    std::lock_guard<std::mutex> lock(g_hooksLock);
    return g_observer;
}

// A folder setting as a folder ending in "/"; empty: fallback().
template <class F>
CMyStringW FolderOr(const CMyStringW& value, F fallback) {
    CMyStringW folder = value.IsEmpty() ? fallback() : value;
    folder.Replace(u'\\', u'/');
    if (CMyFileCopy::IsDirectoryString(folder) != 1) folder += u"/";
    return folder;
}

// The record files below folder (sub-folders included), files only.
CMyArray<CMyStringW> RecordsBelow(const CMyStringW& folder) {
    CMyArray<CMyStringW> list;
    CMyFileCopy::ListAllPath(folder, list, u"CCurve_Edit.Exec*.zr", 1, COleDateTime(), COleDateTime());
    for (int i = list.GetSize() - 1; i >= 0; --i)
        if (CMyFileCopy::IsDirectoryString(list[i]) == 1) list.RemoveData(i, 1);
    return list;
}

// This PC's computer name; empty when it cannot be read.
CMyStringW ThisComputerName() {
    CRemoteCall_Misc::tEnvMsg env;
    env.Collect();
    return env.strComputerName;
}

// Runs step; a report it raises (already traced and dumped) ends the step
// only, so that the run goes on. 1 when it returned, else 0 with the first
// line of the report in failed.
template <class F>
int RunStep(F&& step, CMyStringW* failed = nullptr) {
    try {
        step();
    } catch (const CMy_Assert_Exception&) {
        if (failed != nullptr) {
            // The report's own text, without the dump's details below it.
            const std::string text = LastAssertReport().ToUtf8();
            failed->SetString(text.substr(0, text.find('\n')).c_str());
        }
        return 0;
    }
    return 1;
}

void CloseRun() {
    ZR_Extend_Work::Stop_Buffer_Sync();
    ClusterTesterCalls().CloseServer();
    ZR_Controler::ReleaseDevice();
}

}  // namespace

CCurveEdit2Tester_Settings& CurveEdit2TesterSettings() {
    static CCurveEdit2Tester_Settings settings;
    return settings;
}

CurveEdit2ReplayFn SetCurveEdit2Replay(CurveEdit2ReplayFn fn) {
    std::lock_guard<std::mutex> lock(g_hooksLock);
    const CurveEdit2ReplayFn previous = g_replay;
    g_replay = fn != nullptr ? fn : &CCurve_Edit::Test3;
    return previous;
}

void SetCurveEdit2StepObserver(CurveEdit2StepObserver observer) {
    std::lock_guard<std::mutex> lock(g_hooksLock);
    g_observer = std::move(observer);
}

CMyArray<CMyStringW> CurveEdit2Tester_ListRecords() {
    const CCurveEdit2Tester_Settings& settings = CurveEdit2TesterSettings();
    CMyArray<CMyStringW> files = RecordsBelow(
        FolderOr(settings.strRecordFolder, [] { return CMyFileCopy::DriveZPath(CMyStringW(u"z:\\temp\\")); }));
    if (files.GetSize() == 0)
        files = RecordsBelow(FolderOr(settings.strFallbackFolder, [] {
            return CMyFileCopy::GetAbsPath(CMyStringW(u"点胶工艺问题文件/"));
        }));
    files.Sort();
    return files;
}

CMyStringW CurveEdit2Tester_JsonPath(int sub) {
    CMyStringW path = CMyFileCopy::DriveZPath(CMyStringW(u"z:\\CurveFormat_Cluster\\"));
    path << sub << u"/CurveFormat_Cluster.json";
    return path;
}

int CurveEdit2Tester_UsableSlots(int slots, int threadCount) {
    const int pairs = threadCount > 0 ? (threadCount - 1) / 2 : 0;
    return slots < pairs ? slots : pairs;
}

int CCurveEdit2_ClusterTester::Test_Record() {
    CCurve_Edit editor;
    {
        CMyArray<char> bytes;
        bytes.SetData(reinterpret_cast<const char*>(cTestVar.cFile.GetBuffer()),
                      static_cast<int>(cTestVar.cFile.GetLogicalBufferSize()));
        CMyStringW text = u"CCurveEdit2_ClusterTester: the record does not read into a curve editor: ";
        text += m_strTestFilePath;
        MY_ASSERT(editor.LoadTableBin(bytes, 0) == 1, text.GetBuffer());
    }
    // The reply goes back without the file.
    cTestVar.cFile.SetBuffer(nullptr, 0);
    editor.Test_TrimData();
    CCurve_Format format;
    MY_ASSERT(editor.Export(format) == 1, "CCurveEdit2_ClusterTester: the record's curve does not export");
    const CMyStringW path = CurveEdit2Tester_JsonPath(cTestVar.nParIndex_Sub);
    CMyFileCopy::CreateFolder(path.Left(path.ReverseFind(u'/') + 1));
    int written = 0;
    for (int attempt = 0; attempt < kJsonAttempts && written != 1; ++attempt)
        written = SaveStruct2JsonFile(format, path.GetBuffer());
    {
        CMyStringW text = u"CCurveEdit2_ClusterTester: the curve file cannot be written: ";
        text += path;
        MY_ASSERT(written == 1, text.GetBuffer());
    }
    Replay()(editor, cTestVar);
    return 1;
}

void CCurveEdit2_ClusterTester::Test() {
    CMyArray<CMyStringW> files;
    CRemoteCall_Misc::CGenConnect_Var var;
    CRemoteCall_Misc_GenConnect_Manager<CCurveEdit2_ClusterTester> manager;
    int prepareServers = -1;
    std::mutex failedLock;  // tasks 1 and 2 may fail at once
    CMyStringW failedTask;

    // The preparation tasks. A report in a task ends that task (uncaught on
    // a queue thread it would end the process); the run stops after the
    // queue has finished.
    auto prepare = [&](C_OOE_Ctrl&, int& task) {
        CMyStringW failed;
        const int done = RunStep(
            [&] {
                if (task == 0) {
                    files = CurveEdit2Tester_ListRecords();
                } else if (task == 1) {
                    ClusterTesterCalls().InitDevice(1);
                    ZR_Extend_Work::Start_Buffer_Sync(-1);
                    CCurveEdit2_ClusterTester local;
                    local.m_nOp = 2;
                    local.m_strTestFilePath = ThisComputerName();
                    local.RemoteCall();
                } else {
                    var.nGatherClean = -1;
                    const CCurveEdit2Tester_Settings& settings = CurveEdit2TesterSettings();
                    var.strGatherDir = settings.strGatherDir;
                    var.strModuleName = settings.strWorkerLibrary;
                    for (int f = 0; f < settings.gcExtraFile.GetSize(); ++f) {
                        var.gcUserFile.Add(settings.gcExtraFile[f]);
                        var.gcUserFileDst.Add(f < settings.gcExtraFileDst.GetSize() ? settings.gcExtraFileDst[f]
                                                                                    : CMyStringW());
                    }
                    CRemoteCall_Misc_GenConnect_Deploy(var, manager);
                    if (prepareServers == 1) Init_HostControllers(var, manager);
                }
            },
            &failed);
        if (done == 0) {
            std::lock_guard<std::mutex> guard(failedLock);
            if (failedTask.IsEmpty()) failedTask = failed;
        }
    };
    {
        CForkRun_Queue queue(0);
        queue.SetFun(prepare, 0, 0);
        queue.AppendTask_Seq(0, 0);
        CMyStringW ask = u"CCurveEdit2_ClusterTester::Test";
        ask += u"\n\n集群测试 ?";
        if (ask.Message_Box(MB_OKCANCEL) == IDOK) {
            var.nFindHostMode = 2;
            var.fThreadMode = 4.0;
            prepareServers = 1;
        } else {
            var.nFindHostMode = 0;
            var.fThreadMode = 1.0;
            prepareServers = 0;
        }
        queue.AppendTask_Seq(2, 0);
        queue.AppendTask_Seq(1, 0);
        queue.WaitFinish();
    }
    if (!failedTask.IsEmpty()) {
        CloseRun();
        CMyStringW text = u"CCurveEdit2_ClusterTester::Test: the preparation failed: ";
        text += failedTask;
        MY_ASSERT(false, text.GetBuffer());
    }

    int slots = manager.gcWorkerPtr.GetSize();
    // One tester: its calls run in this process.
    if (slots == 1) manager.gcWorkerPtr[0]->FreeLibrary();
    // Slot w takes trajectory thread w and trigger thread S + w; the scan
    // thread is the controller's last one, so only (threads - 1) / 2 slots
    // fit.
    {
        ZR_Controller_Extend_Cmd::tController_Prop prop;
        ClusterTesterCalls().ReadProp(prop);
        const int usable = CurveEdit2Tester_UsableSlots(slots, prop.nThreadCount);
        if (usable < 1) {
            CloseRun();
            CMyStringW text = u"CCurveEdit2_ClusterTester::Test: the controller's ";
            text << prop.nThreadCount << u" threads leave no trajectory and trigger thread beside the scan thread";
            MY_ASSERT(false, text.GetBuffer());
        }
        if (usable < slots) {
            CMyStringW line = u"CCurveEdit2_ClusterTester::Test: ";
            line << slots - usable << u" of " << slots << u" slots stay idle: the controller has "
                 << prop.nThreadCount << u" threads";
            TraceLog2File(__PRETTY_FUNCTION__, __LINE__, line.GetBuffer());
        }
        slots = usable;
    }
    const int silence = files.GetSize() > kCurveEdit2SilenceAbove ? 1 : 0;
    const int count = files.GetSize();
    const CurveEdit2StepObserver observer = StepObserver();

    CClusterTester_DispState display;
    display.Init(count, slots, CMyStringW());
    if (count > 0) {
        C_OOE_Param param;
        Parfor_OOE_Param(param, 0, count - 1, static_cast<double>(slots), [&](int i, C_OOE_Ctrl& ctrl) {
            const int w = ctrl.m_nThread >= 0 ? ctrl.m_nThread : 0;
            display.CheckInIndex(i, 1);
            CCurveEdit2_ClusterTester& tester = *manager.gcWorkerPtr[w];
            const int h = var.gcWorkerHost[w], c = var.gcWorkerSlot[w];
            const int k = tester.m_nRunCount++;
            const CMyStringW& path = files[i];
            CMyStringW row;
            row << w << u" " << i << u" " << var.gcHost[h].cEnvMsg.strComputerName << u"->" << c << u" " << k
                << u"    " << path;
            GenConnect_SetRow(display, kCurveEdit2RowPhase, w, i, row);
            RunStep([&] {
                tTestVar& t = tester.cTestVar;
                t.nParIndex = w;
                t.nParIndex_Sub = c;
                t.bExec = 0;
                t.bBatchTest_Silence = silence;
                t.pbDispDlg = nullptr;
                t.nThread_Curve = w;
                t.nThread_Trig = slots + w;
                t.nRemap_AxisID_Base = 3 * w;
                t.bInitAxis = 1;
                tester.m_strTestFilePath = path;
                CMyStringW text = u"CCurveEdit2_ClusterTester::Test: the record file cannot be read: ";
                text += path;
                MY_ASSERT(CMyFileEdit::ImportFile(path.GetBuffer(), t.cFile) == 1, text.GetBuffer());
                tester.m_nOp = 3;
                tester.RemoteCall();
                if (observer) observer(i, w, tester);
            });
            tester.cTestVar.cFile.SetBuffer(nullptr, 0);
            if (display.IsDlgCreated() != 1) ctrl.m_bStop = 1;
            CMyStringW idle = u"- ";
            idle << w;
            GenConnect_SetRow(display, kCurveEdit2RowPhase, w, count, idle);
            display.CheckInIndex(i, 0);
        });
    }
    display.Close();
    CloseRun();
}
