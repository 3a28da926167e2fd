// The PLT conversion tester: drawings to joined curves, each curve planned
// on a cluster slot, the replies compared with (or recorded as) reference
// files; and the preparation of PLT test files.
#include "axisplus/testers/pltconv_tester.h"

#include <cstdint>
#include <cstring>
#include <atomic>
#include <mutex>

#include "axisplus/curve/curve_edit.h"
#include "axisplus/remote/drawconv_binding.h"
#include "axisplus/testers/genconnect_deploy.h"
#include "basekit/system/myfilecopy.h"
#include "basekit/system/myfileedit.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "basekit/threads/forkrun_queue.h"
#include "basekit/threads/parfor.h"

// The two records of ZR_DrawConv's exported interface, as the library lays
// them out (AxisPlus binds the library at run time and does not build on it).
extern "C" {
struct tZR_DrawConvDll_Curve {
    int32_t iCraft;
    int32_t nPointCount;
    double* pfPosList;  // x and y interleaved
};
struct tZR_DrawConvDll_Drawing {
    int32_t nCurveCount;
    tZR_DrawConvDll_Curve* pCurveList;
};
}
static_assert(sizeof(void*) != 8 || (sizeof(tZR_DrawConvDll_Curve) == 16 && sizeof(tZR_DrawConvDll_Drawing) == 16));

CPltConvTester_Settings::CPltConvTester_Settings() {
    for (int pos : {5131, 98, 94, 92}) gnFilePos.Add(pos);
}

CPltConvTester_Settings& PltConvTesterSettings() {
    static CPltConvTester_Settings settings;
    return settings;
}

namespace {

std::mutex g_observerLock;
PltConvObserver g_observer;
std::atomic<int> g_lastSlots{0};

void Notify(int nFile, int nCurve, int outcome, int callerProcess) {
    PltConvObserver observer;
    {
        std::lock_guard<std::mutex> lock(g_observerLock);
        observer = g_observer;
    }
    if (observer) observer(nFile, nCurve, outcome, callerProcess);
}

// A folder setting: the value as a folder ending in "/", or the drive-Z default.
CMyStringW FolderOr(const CMyStringW& value, const char16_t* driveZDefault) {
    CMyStringW folder = value.IsEmpty() ? CMyFileCopy::DriveZPath(CMyStringW(driveZDefault)) : value;
    folder.Replace(u'\\', u'/');
    if (CMyFileCopy::IsDirectoryString(folder) != 1) folder += u"/";
    return folder;
}

// The report of a step: the text is traced and dumped by the report itself;
// the step ends here so that the run goes on with the other items.
template <class F>
int RunStep(F&& step) {
    try {
        step();
    } catch (const CMy_Assert_Exception&) {
        return 0;
    }
    return 1;
}

}  // namespace

void SetPltConvObserver(PltConvObserver observer) {
    std::lock_guard<std::mutex> lock(g_observerLock);
    g_observer = std::move(observer);
}

int PltConvTester_LastRunSlots() { return g_lastSlots.load(); }

CMyStringW PltConvTester_ResultFolder(const CMyStringW& source, const CMyStringW& target, const CMyStringW& drawing) {
    MY_ASSERT(drawing.GetLength() >= source.GetLength() && drawing.Left(source.GetLength()) == source,
              "a drawing lies outside the source folder");
    // Only the part below the source folder has its dots replaced: a dot of
    // the target folder's own path would move the results elsewhere.
    CMyStringW relative = drawing.Mid(source.GetLength());
    relative.Replace(u'.', u'~');
    CMyStringW folder = target;
    folder += relative;
    folder += u"/";
    return folder;
}

int CConvPLT2TestFile_ClusterTester::RemoteCall_Client() {
    const int count = cXmitData.GetLogicalBufferSize() / 16;
    CMyArray<CMyPoint<2>> points;
    points.SetArraySize(count);
    const unsigned char* bytes = cXmitData.GetBuffer();
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < 2; ++j) {
            double value = 0.0;
            std::memcpy(&value, bytes + 16 * i + 8 * j, 8);
            points[i].m_Val[j] = value;
        }
    CCurve_Edit editor;
    CMyArray<char> text;
    editor.Load_TestPoints(points, text);
    cXmitData.SetBuffer(text.GetData(), static_cast<ULONGLONG>(text.GetSize()));
    return 1;
}

void CConvPLT2TestFile_ClusterTester::Test() {
    ZR_DrawConvDll::ZR_DrawConvDll_Init();
    const CPltConvTester_Settings settings = PltConvTesterSettings();
    const CMyStringW source = FolderOr(settings.strSourceFolder, u"z:\\a文件\\HPGLFILE\\");
    const CMyStringW target = FolderOr(settings.strTargetFolder, u"z:\\plt2curve\\");

    CMyArray<CMyStringW> files;
    CMyFileCopy::ListAllPath(source, files, u"*.plt", 1, COleDateTime(), COleDateTime());
    CMyFileCopy::ListAllPath(source, files, u"*.dxf", 1, COleDateTime(), COleDateTime());
    files.Sort();
    CMyArray<int> positions = settings.gnFilePos;
    if (positions.GetSize() == 0)
        for (int i = 0; i < files.GetSize(); ++i) positions.Add(i);
    for (int i = 0; i < positions.GetSize(); ++i)
        MY_ASSERT(positions[i] >= 0 && positions[i] < files.GetSize(), "a file position lies outside the drawing list");

    CRemoteCall_Misc::CGenConnect_Var var;
    var.nFindHostMode = 3;
    var.fThreadMode = 4.0;
    var.nGatherClean = -1;
    for (int i = 0; i < settings.gcHostName.GetSize(); ++i)
        if (!settings.gcHostName[i].IsEmpty()) var.gcHostName.Add(settings.gcHostName[i]);
    CRemoteCall_Misc_GenConnect_Manager<CConvPLT2TestFile_ClusterTester> manager;
    CRemoteCall_Misc_GenConnect_Deploy(var, manager);
    const int slots = manager.gcWorkerPtr.GetSize();
    g_lastSlots.store(slots);

    CClusterTester_DispState display;
    display.Init(files.GetSize(), slots + 4, CMyStringW(u"CConvPLT2TestFile_ClusterTester::Test"));
    CMyCriticalSection lock;
    CMyArray<CMyArray<int>> progress;
    progress.SetArraySize(files.GetSize());

    auto checkOut = [&](int nFile) {
        CAutoLock<CMyCriticalSection> guard(&lock);
        for (int c = 0; c < progress[nFile].GetSize(); ++c)
            if (progress[nFile][c] != 1) return;
        display.CheckInIndex(nFile, 0);
    };

    auto resultStep = [&](C_OOE_Ctrl& ctrl, CXmitData& x) {
        const int h = ctrl.m_nThread >= 0 ? ctrl.m_nThread : 0;
        CConvPLT2TestFile_ClusterTester& tester = *manager.gcWorkerPtr[h];
        int outcome = kPltReport;
        RunStep([&] {
            CMyStringW row = u"Cluster";
            row << h << u": " << x.strFile;
            display.SetMsg(h + 4, -1, row);
            tester.cXmitData = x.cData;
            tester.RemoteCall();
            CBuffer reference;
            if (CMyFileEdit::ImportFile(x.strFile.GetBuffer(), reference) == 1 && reference.GetLogicalBufferSize() > 0) {
                CMyStringW text = u"the reply differs from the reference file ";
                text += x.strFile;
                MY_ASSERT(tester.cXmitData == reference, text.GetBuffer());
                outcome = kPltSame;
            } else {
                CMyStringW text = u"the reference file cannot be written: ";
                text += x.strFile;
                MY_ASSERT(CMyFileEdit::ExportFile(x.strFile.GetBuffer(), tester.cXmitData) == 1, text.GetBuffer());
                outcome = kPltWritten;
            }
        });
        CMyStringW idle = u"Cluster";
        idle << h;
        display.SetMsg(h + 4, -1, idle);
        RunStep([&] {
            CAutoLock<CMyCriticalSection> guard(&lock);
            MY_ASSERT(progress[x.nFile][x.nCurve] == 0, "a curve reported twice");
            progress[x.nFile][x.nCurve] = 1;
            checkOut(x.nFile);
        });
        Notify(x.nFile, x.nCurve, outcome, tester.BeConnect() == 1 ? 0 : 1);
    };
    CForkRun_Queue hostQueue(slots);
    hostQueue.SetFun(resultStep, CXmitData{}, 0);
    hostQueue.SetMaxTaskCount(slots * 100);

    auto fileStep = [&](C_OOE_Ctrl& ctrl, int& i) {
        const int w = ctrl.m_nThread >= 0 ? ctrl.m_nThread : 0;
        const CMyStringW& path = files[i];
        if (CMyFileCopy::IsDirectoryString(path) == 1) return;
        CMyStringW head = u"-PLT";
        head << w << u": " << i << u" " << path;
        auto with = [&head](const CMyStringW& tail) {
            CMyStringW text = head;
            text += tail;
            return text;
        };
        display.SetMsg(w, i, with(u" 读取文件 ..."));
        {
            CAutoLock<CMyCriticalSection> guard(&lock);
            progress[i].SetArraySize(1);
            progress[i][0] = 0;
            display.CheckInIndex(i, 1);
        }
        const int done = RunStep([&] {
            CMyStringW name = path;
            const tZR_DrawConvDll_Drawing* drawing = ZR_DrawConvDll::ZR_DrawConvDll_GetDrawing(name.GetBuffer());
            MY_ASSERT(drawing != nullptr, "a drawing file does not read");
            display.SetMsg(w, i, with(u" 前处理 ..."));
            const tZR_DrawConvDll_Drawing* joined = ZR_DrawConvDll::ZR_DrawConvDll_CombHeadTrail(drawing, 0.1, 1);
            MY_ASSERT(joined != nullptr, "the strokes of a drawing do not join");
            const int n = joined->nCurveCount;
            {
                CAutoLock<CMyCriticalSection> guard(&lock);
                progress[i].SetArraySize(n > 0 ? n : 1);
                for (int c = 0; c < progress[i].GetSize(); ++c) progress[i][c] = 0;
                if (n == 0) {
                    progress[i][0] = 1;
                    display.CheckInIndex(i, 0);
                    Notify(i, -1, kPltNoCurve, 1);
                    return;
                }
            }
            const CMyStringW folder = PltConvTester_ResultFolder(source, target, path);
            MY_ASSERT(CMyFileCopy::CreateFolder(folder) == 1, "a result folder cannot be created");
            // The curves of one drawing are queued one after the other; the
            // queue's cap holds this worker while the slots catch up.
            for (int c = 0; c < n; ++c) {
                CMyStringW step = u" 发布";
                step << c << u"/" << n;
                display.SetMsg(w, i, with(step));
                const tZR_DrawConvDll_Curve& curve = joined->pCurveList[c];
                CXmitData x;
                x.cData.SetBuffer(curve.pfPosList, static_cast<ULONGLONG>(curve.nPointCount) * 16);
                x.strFile = folder;
                x.strFile << u"CCurve_Edit.Exec " << c << u".zr";
                x.nFile = i;
                x.nCurve = c;
                hostQueue.AppendTask_Seq(x, 0);
            }
        });
        if (done == 0) Notify(i, -1, kPltReport, 1);
        CMyStringW idle = u"-PLT";
        idle << w;
        display.SetMsg(w, -1, idle);
    };
    {
        CForkRun_Queue fileQueue(4);
        fileQueue.SetFun(fileStep, 0, 0);
        for (int i = 0; i < positions.GetSize(); ++i) fileQueue.AppendTask_Seq(positions[i], 0);
        fileQueue.WaitFinish();
    }
    hostQueue.WaitFinish();
}

void CConvPLT2TestFile_ClusterTester::Test2() {
    ZR_DrawConvDll::ZR_DrawConvDll_Init();
    const CPltConvTester_Settings settings = PltConvTesterSettings();
    const CMyStringW root = FolderOr(settings.strTest2Source, u"z:\\plt_src\\");
    const CMyStringW dest = FolderOr(settings.strTest2Dest, u"z:\\plt\\");
    CMyArray<CMyStringW> files;
    CMyFileCopy::ListAllPath(root, files, u"user.dat", 1, COleDateTime(), COleDateTime());
    for (int i = 0; i < files.GetSize(); ++i) {
        if (CMyFileCopy::IsDirectoryString(files[i]) == 1) continue;
        CMyStringW relative = files[i].Mid(root.GetLength());
        relative.Replace(u"user.dat", u"user.plt");
        CMyStringW copy = dest;
        copy += relative;
        const int slash = copy.ReverseFind(u'/');
        MY_ASSERT(CMyFileCopy::CreateFolder(copy.Left(slash + 1)) == 1, "a destination folder cannot be created");
        CMyStringW text = u"the file cannot be copied (an existing file is never replaced): ";
        text += copy;
        MY_ASSERT(CMyFileCopy::CopyObject(files[i], copy, 1, 0) == 1, text.GetBuffer());
        MY_ASSERT(ZR_DrawConvDll::ZR_DrawConvDll_GetDrawing(copy.GetBuffer()) != nullptr, "a copied file does not read as a drawing");
    }
}
