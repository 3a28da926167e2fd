// The exported internal test: the curve editor's replay test on the test
// device, or, with the access code, the replay of recorded curve executions
// over many files on parallel workers.
#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/selftest/selftest.h"
#include "axisplus/curve/curve_edit.h"
#include "axisplus/curve/curve_format.h"
#include "axisplus/curve/curve_valuecheck.h"
#include "axisplus/curve/curveoption.h"
#include "axisplus/program/extend_cmd.h"
#include "axisplus/remote/dispstate.h"
#include "basekit/serialize/serialize_json.h"
#include "basekit/system/myfilecopy.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "basekit/locks/mycriticalsection.h"
#include "basekit/threads/parfor_templates.h"
#include "platform/win/msgbox.h"
#include "platform/win/oledatetime.h"

void CCurveAbortList::PackStruct2Serializer(CStructSerializeMethod_Base& s) {
    if (s.PrePack_Struct("CCurveAbortList::PackStruct2Serializer")) {
        s.Pack_Var("gstrFile", gstrFile);
        s.PackBaseStruct<CStructSerialize_Base>(*this);
        s.PostPack_Struct("CCurveAbortList::PackStruct2Serializer");
    }
}

CMyStringW CCurveAbortList::FilePath() { return CMyFileCopy::DriveZPath(u"z:\\Curve_Abort.dat"); }

namespace X = ZR_Controller_Extend_Cmd;

namespace {

constexpr int kReplayMaxThreads = 24;
constexpr int kQuietAbove = 100;

bool PathLess(const CMyStringW& a, const CMyStringW& b) {
    return std::u16string_view(static_cast<const WCHAR*>(a)) < std::u16string_view(static_cast<const WCHAR*>(b));
}

// Every recorded execution below folder (recursively), sorted.
CMyArray<CMyStringW> ListRecords(const CMyStringW& folder) {
    CMyArray<CMyStringW> list;
    if (CMyFileCopy::FolderExist(folder) != 1) return list;
    CMyFileCopy::ListAllPath(folder, list, u"CCurve_Edit.Exec*.zr", 1, COleDateTime(), COleDateTime());
    std::sort(list.GetData(), list.GetData() + list.GetSize(), PathLess);
    return list;
}

// The recorded executions below the feedback folder of drive Z, else below
// the fallback folder.
CMyArray<CMyStringW> ReplayFiles() {
    CMyArray<CMyStringW> files = ListRecords(CMyFileCopy::DriveZPath(u"z:\\temp\\20211224 zrfeedback\\"));
    if (files.GetSize() == 0) files = ListRecords(SelfTestSettings().strReplayFallbackFolder);
    return files;
}

// files without those of the abort list (both sorted: a set difference).
CMyArray<CMyStringW> WithoutAborted(const CMyArray<CMyStringW>& files, const CCurveAbortList& aborted) {
    std::vector<CMyStringW> skip(aborted.gstrFile.GetData(), aborted.gstrFile.GetData() + aborted.gstrFile.GetSize());
    std::sort(skip.begin(), skip.end(), PathLess);
    CMyArray<CMyStringW> left;
    for (int i = 0; i < files.GetSize(); ++i)
        if (!std::binary_search(skip.begin(), skip.end(), files[i], PathLess)) left.Add(files[i]);
    return left;
}

// One repetition's shared state.
struct tReplayRun {
    const CMyArray<CMyStringW>* files = nullptr;
    int nThreads = 1;
    int bQuiet = 0;
    int bDispDlg = 0;  // the monitor dialog of the runs: off (a switch of all workers)
    std::vector<std::unique_ptr<CCurve_Edit>> editors;
    std::vector<CCurve_Edit::tTestVar> vars;
    CClusterTester_DispState display;
    CMyCriticalSection abortLock;
    CCurveAbortList* aborted = nullptr;
};

void ReplayOne(tReplayRun& run, int i, C_OOE_Ctrl& ctrl) {
    const int w = ctrl.m_nThread >= 0 ? ctrl.m_nThread : 0;
    MY_ASSERT(w < run.nThreads, u"Internal_Test: a worker beyond the loop's thread count");
    const CMyStringW& file = (*run.files)[i];
    run.display.SetMsg(i, i, CMyStringW(u"运行 ") + file);
    run.display.CheckInIndex(i, 1);
    CMyStringW line;
    line << i << u"\t" << file;
    TraceLog2File(__PRETTY_FUNCTION__, __LINE__, line.GetBuffer());

    CCurve_Edit::tTestVar& var = run.vars[w];
    var = CCurve_Edit::tTestVar();
    var.nParIndex = w;
    var.nParIndex_Sub = w;
    var.pbDispDlg = &run.bDispDlg;
    var.bBatchTest_Silence = run.bQuiet;
    // Workers share no controller thread and no axis: curve threads
    // 0..n-1, trigger threads n..2n-1, axes from 3 x worker.
    var.nThread_Curve = w;
    var.nThread_Trig = run.nThreads + w;
    var.nRemap_AxisID_Base = 3 * w;
    var.bExec = 1;
    CCurve_Edit& editor = *run.editors[w];
    editor.Clear(1);
    try {
        CCurve_Edit::Test2(file.GetBuffer(), editor, 1, var);
        if (run.nThreads == 1) {
            CCurve_Format format;
            MY_ASSERT(editor.Export(format) == 1, u"Internal_Test: the curve could not be exported");
            CStructSerializeMethod_Json json;
            json.Serialize2File_NoCopy(format, CMyFileCopy::DriveZPath(u"z:\\CurveFormat.json").GetBuffer(), 1);
        }
    } catch (const CMy_Assert_Exception&) {
        // The report has been shown and stored; on a worker of the parallel
        // loop the exception would end the process. The file counts as
        // aborted and the other files go on.
        var.bTempAbort = 1;
    }
    if (!var.strTestMsg.IsEmpty()) var.strTestMsg.Message_Box(MB_OK);
    if (run.display.IsDlgCreated() != 1) ctrl.m_bStop = 1;
    CMyStringW done(u"- ");
    done << w;
    TraceLog2File(__PRETTY_FUNCTION__, __LINE__, done.GetBuffer());
    run.display.SetMsg(i, -1, CMyStringW(u"完成 ") + file);
    run.display.CheckInIndex(i, 0);
    if (var.bTempAbort != 0) {
        CAutoLock<CMyCriticalSection> hold(&run.abortLock);
        run.aborted->gstrFile.Add(file);
        CStructSerializeMethod_Json json;
        if (json.Serialize2File_NoCopy(*run.aborted, CCurveAbortList::FilePath().GetBuffer(), 1) != 1)
            TraceLog2File(__PRETTY_FUNCTION__, __LINE__, u"Internal_Test: the abort list could not be saved");
    }
}

// The workers of one repetition: what the parallel loop gives for the file
// count with a limit of 24, and no more than the controller holds: worker w
// uses curve thread w, trigger thread n + w (the last thread is the scan
// thread) and axes from 3 w, all inside the controller's thread and
// physical axis ranges (a worker beyond them would send the controller ids
// it refuses).
int ReplayThreads(int nFiles) {
    int n = CThreadManage_OOE::Parfor_GetThread(0, nFiles - 1, kReplayMaxThreads);
    X::tController_Prop prop;
    MY_ASSERT(X::Get_Controller_Prop(prop) == 1, u"Internal_Test: the controller properties could not be read");
    n = std::min(n, (prop.nThreadCount - 1) / 2);
    const int axes = prop.nPhysicAxisCount > 0 ? std::min(prop.nAxisCount, prop.nPhysicAxisCount) : prop.nAxisCount;
    n = std::min(n, axes / 3);
    MY_ASSERT(n >= 1, u"Internal_Test: the controller has no room for a replay worker");
    return n;
}

void ReplayRecordedExecutions() {
    CCurveAbortList aborted;
    {
        CStructSerializeMethod_Json json;
        const CMyStringW path = CCurveAbortList::FilePath();
        if (CMyFileCopy::FileExist(path) == 1) json.DeSerializeFromFile(aborted, path.GetBuffer(), 1);
    }
    const CMyArray<CMyStringW> files = ReplayFiles();
    const int repeats = SelfTestSettings().nReplayRepeats;
    // The quiet flags and the recording switch (each replay sets it) are the
    // process's: they get their values back at the end.
    const int testMode = CurveEdit_TestMode.load(), quiet = CurveEdit2_TestMode.load(),
              record = CurveEdit_Option.m_bRecordTrack.load();
    for (int r = 0; r < repeats; ++r) {
        ZR_Controler_Extend::Init_Test_Device(1, 1);
        // A file that aborted in an earlier repetition is skipped.
        const CMyArray<CMyStringW> left = WithoutAborted(files, aborted);
        if (left.GetSize() == 0) continue;
        tReplayRun run;
        run.files = &left;
        run.aborted = &aborted;
        run.nThreads = ReplayThreads(left.GetSize());
        if (left.GetSize() > kQuietAbove) {
            run.bQuiet = 1;
            CurveEdit_TestMode.store(1);
            CurveEdit2_TestMode.store(1);
        }
        run.editors.resize(static_cast<size_t>(run.nThreads));
        for (auto& e : run.editors) e = std::make_unique<CCurve_Edit>();
        run.vars.resize(static_cast<size_t>(run.nThreads));
        CMyStringW title(u"多文件测试 ");
        title << r;
        run.display.Init(left.GetSize(), left.GetSize(), title);
        C_OOE_Param param;
        Parfor_OOE_Param(param, 0, left.GetSize() - 1, static_cast<double>(run.nThreads),
                         [&](int i, C_OOE_Ctrl& ctrl) { ReplayOne(run, i, ctrl); });
        run.display.Close();
    }
    CurveEdit_TestMode.store(testMode);
    CurveEdit2_TestMode.store(quiet);
    CurveEdit_Option.m_bRecordTrack.store(record);
    ZR_Controler_Extend::Init_Test_Device(0, 1);
}

}  // namespace

void ZR_Controler_Extend::Internal_Test(int nCode) {
    if (static_cast<unsigned int>(nCode) == SelfTestSettings().nInternalTestCode) {
        ReplayRecordedExecutions();
        return;
    }
    Init_Test_Device(1, 1);
    {
        CCurve_Edit editor;
        CCurve_Edit::tTestVar var;
        CCurve_Edit::Test2(nullptr, editor, 1, var);
        if (!var.strTestMsg.IsEmpty()) var.strTestMsg.Message_Box(MB_OK);
    }
    Init_Test_Device(0, 1);
}
