// The shape-matching tester: point sets, the pair loop on the cluster, the
// result tables and the worker's match rounds.
#include "axisplus/testers/shapematch_tester.h"

#include <mutex>
#include <string>

#include "axislink/client/interface/flat/axislink_flat.h"
#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/exports_shapematch.h"
#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/testers/genconnect_deploy.h"
#include "basekit/persist/csvfile.h"
#include "basekit/system/myexecuteproc.h"
#include "basekit/system/myfilecopy.h"
#include "basekit/system/myfileedit.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "basekit/threads/parfor.h"
#include "platform/win/msgbox.h"

CShapeMatchTester_Settings::CShapeMatchTester_Settings() {
    gcHostName.SetArraySize(3);
    gcIgnoreRule.SetArraySize(3);
}

CShapeMatchTester_Settings& ShapeMatchTesterSettings() {
    static CShapeMatchTester_Settings settings;
    return settings;
}

namespace {

std::mutex g_observerLock;
std::function<void(int, CParameterActiveInOutDlg&)> g_observer;

std::function<void(int, CParameterActiveInOutDlg&)> PairObserver() {
    std::lock_guard<std::mutex> lock(g_observerLock);
    return g_observer;
}

constexpr int kReloadEvery = 50;
constexpr int kWriteEvery = 10;
constexpr int kMinPoints = 100;
constexpr int kLineTimes = 11;

CMyStringW ThisComputerName() {
    CRemoteCall_Misc::tEnvMsg env;
    env.Collect();
    return env.strComputerName;
}

CMyStringW PointFolder() {
    CMyStringW folder = ShapeMatchTesterSettings().strPointFolder;
    if (!folder.IsEmpty()) return folder;
    folder = CMyStringW(CMyExecuteProc::GetCurApplicationFileDirection());
    folder += u"ScanningPoints/";
    return folder;
}

// Writes the three sheets in order; 1 when all three were written, else 0
// with the first failing path.
int WriteTables(const CMyArray<CMyStringW>& paths, CSheet* sheets, CMyStringW& failed) {
    for (int i = 0; i < 3; ++i) {
        if (C_CSV_File::Sheet2File(paths[i].GetBuffer(), sheets[i]) != 1) {
            failed = paths[i];
            return 0;
        }
    }
    return 1;
}

// Points of every file of the list, the short sets dropped from the lists.
void LoadPointSets(CMyArray<CMyStringW>& files, CMyArray<CMyMatx>& points, CMyArray<double>& lineTimes) {
    points.SetArraySize(files.GetSize());
    lineTimes.SetArraySize(files.GetSize());
    for (int i = 0; i < files.GetSize();) {
        MY_ASSERT(CMyFileCopy::FileExist(files[i]) == 1, "a point file's status cannot be read");
        CMyArray<char> bytes;
        MY_ASSERT(CMyFileEdit::ImportFile(files[i].GetBuffer(), bytes) == 1, "a point file cannot be read");
        Curve2D_MatchShape_ClusterTester::File2Matx(bytes, points[i]);
        if (points[i].GetRowCount() < kMinPoints) {
            files.RemoveData(i, 1);
            points.RemoveData(i, 1);
            lineTimes.RemoveData(i, 1);
            continue;
        }
        lineTimes[i] = Curve2D_MatchShape_ClusterTester::Cal_LineTime(points[i]);
        ++i;
    }
}

// Code 0 with this PC's computer name, on one tester.
void ConnectToThisPc(Curve2D_MatchShape_ClusterTester& tester, const CMyStringW& thisPc) {
    tester.m_nOp = 0;
    tester.m_strTestFilePath = thisPc;
    tester.RemoteCall();
    tester.m_nOp = 1;
}

}  // namespace

void SetShapeMatchPairObserver(std::function<void(int k, CParameterActiveInOutDlg& rows)> observer) {
    std::lock_guard<std::mutex> lock(g_observerLock);
    g_observer = std::move(observer);
}

CMyArray<CMyStringW> ShapeMatchTester_TablePaths() {
    CMyArray<CMyStringW> paths;
    for (const char16_t* name : {u"z:\\Curve2D_MatchShape_MaxErr.csv", u"z:\\Curve2D_MatchShape_DistanceNormErr.csv",
                                 u"z:\\Curve2D_MatchShape_AllNormErr.csv"})
        paths.Add(CMyFileCopy::DriveZPath(CMyStringW(name)));
    return paths;
}

void Curve2D_MatchShape_ClusterTester::File2Matx(const CMyArray<char>& bytes, CMyMatx& points) {
    CSheet sheet;
    MY_ASSERT(C_CSV_File::Bin2Sheet(bytes, sheet, 1) == 1, "the point file is not CSV text");
    const int rows = sheet.Get_Row_Count();
    points.CreateMatrix(rows, 2);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < 2; ++j) {
            double value = 0.0;
            sheet.Get_Cell(i, j).ToDouble(0, value);
            points(i, j) = value;
        }
}

double Curve2D_MatchShape_ClusterTester::Cal_LineTime(const CMyMatx& points) {
    CPooledController held;
    DEZUvavevUzavurodu& ctl = held.Get();
    CMyMatx copy = points;
    ctl.SetPositionPoints(0, copy.GetData(), copy.GetColCount(), copy.GetRowCount());
    CMyArray<int> combine;
    for (int c = 0; c < copy.GetColCount(); ++c) combine.Add(1);
    ctl.GetOutLineParameterFromPoints(0, combine.GetData(), 0);
    return ctl.GetOutLineAllLineTime(0);
}

int Curve2D_MatchShape_ClusterTester::Run_MatchRounds() {
    m_cResult.SetArraySize(m_nCalRound > 0 ? m_nCalRound : 0);
    for (int j = 0; j < m_nCalRound; ++j) {
        ZR_Controler_Extend::tExVar var;
        var.MaxMainWhileLoopCount = m_CalCountPerRound;
        CMyMatx source = m_cSrcCurve;
        CMyArray<double> lineTimes = gfLineTime;
        CResult& r = m_cResult[j];
        MY_ASSERT(ZR_Controler_Extend::Curve2D_MatchShape2(source.GetRowCount(), source.GetData(),
                                                           m_cTargetCurve.GetRowCount(), m_cTargetCurve.GetData(),
                                                           lineTimes.GetSize(), lineTimes.GetData(), r.fError,
                                                           r.nCalCount, m_fCalTime_s, var) == 1,
                  "Curve2D_MatchShape_ClusterTester: a match round failed");
        r.DistanceNormError2 = var.DistanceNormError2;
        r.AllNormError2 = var.AllNormError2;
    }
    {
        CMyMatx source = m_cSrcCurve;
        CMyArray<double> lineTimes = gfLineTime;
        double error = 0.0;
        int count = 0;
        MY_ASSERT(ZR_Controler_Extend::Curve2D_MatchShape(source.GetRowCount(), source.GetData(),
                                                          m_cTargetCurve.GetRowCount(), m_cTargetCurve.GetData(),
                                                          lineTimes.GetSize(), lineTimes.GetData(), &error, &count,
                                                          1.0) == 1,
                  "Curve2D_MatchShape_ClusterTester: the export call failed");
    }
    m_cSrcCurve.CreateMatrix(0, 0);
    m_cTargetCurve.CreateMatrix(0, 0);
    return 1;
}

void Curve2D_MatchShape_ClusterTester::Test() {
    ClusterTesterCalls().InitDevice(1);
    const CShapeMatchTester_Settings settings = ShapeMatchTesterSettings();

    CMyArray<CMyStringW> files;
    CMyFileCopy::ListAllPath(PointFolder(), files, u"*", 1, COleDateTime(), COleDateTime());
    // The listing names folders too ("<path>/"); only files hold points.
    for (int i = files.GetSize() - 1; i >= 0; --i)
        if (CMyFileCopy::IsDirectoryString(files[i]) == 1) files.RemoveData(i, 1);
    files.Sort();
    CMyArray<CMyMatx> points;
    CMyArray<double> lineTimes;
    LoadPointSets(files, points, lineTimes);
    const int n = points.GetSize();

    CRemoteCall_Misc::CGenConnect_Var var;
    var.nFindHostMode = 1;
    var.fThreadMode = 1.0;
    for (const char16_t* file : {u"libAxisPlus.so", u"libZR_BaseKit.so", u"libZR_BaseKit.so", u"libAxisLink.so"})
        var.gcUserFile.Add(CMyStringW(file));
    var.nGatherDump = 1;
    var.nGatherClean = 1;
    var.strModuleName = settings.strWorkerLibrary;
    var.strGatherDir = settings.strGatherDir;
    for (int i = 0; i < settings.gcHostName.GetSize(); ++i)
        if (!settings.gcHostName[i].IsEmpty()) var.gcHostName.Add(settings.gcHostName[i]);
    for (int i = 0; i < settings.gcIgnoreRule.GetSize(); ++i)
        if (!settings.gcIgnoreRule[i].IsEmpty()) var.gcIgnoreRule.Add(settings.gcIgnoreRule[i]);

    CRemoteCall_Misc_GenConnect_Manager<Curve2D_MatchShape_ClusterTester> manager;
    const CMyStringW thisPc = ThisComputerName();
    {
        CParameterActiveInOutDlg progress;
        CMyStringW progressText;
        progress.SetCaptionName(GenConnect_ModuleFileName().GetBuffer());
        progress.AddDataDisp(u"", 0, 60.0f, progressText, 20, 1, 0, nullptr);
        progress.Async_DoParameterDlg(1, 0, 1.0f, 1, nullptr);
        CRemoteCall_Misc_GenConnect(var, manager);
        const int slots = manager.gcWorkerPtr.GetSize();
        for (int w = 0; w < slots; ++w) {
            progress.Lock();
            progressText = u"连接控制器服务端以获取初始信息 ";
            progressText << w << u"/" << slots;
            progress.Unlock();
            ConnectToThisPc(*manager.gcWorkerPtr[w], thisPc);
        }
        progress.Sync_CloseWindow(0);
    }
    const int slots = manager.gcWorkerPtr.GetSize();

    CSmartPointer<CMyArray<CMyStringW>, 0> rows(1);
    rows->SetArraySize(slots);
    int selection = 0;
    CParameterActiveInOutDlg rowsDlg;
    rowsDlg.SetCaptionName(u"MatchShape 测试");
    {
        CMyStringW label;
        label << n;
        rowsDlg.AddListBox(label.GetBuffer(), 0, 60.0f, rows, selection, -10, 1, 0, nullptr);
    }
    rowsDlg.Async_DoParameterDlg(1, 0, 1.0f, 1, nullptr);

    CMyCriticalSection lock;
    const CMyArray<CMyStringW> paths = ShapeMatchTester_TablePaths();
    CSheet sheets[3];
    for (int i = 0; i < 3; ++i) C_CSV_File::File2Sheet(paths[i].GetBuffer(), sheets[i]);
    const auto observer = PairObserver();

    C_OOE_Param param;
    Parfor_OOE_Param(param, 0, n * n - 1, static_cast<double>(slots), [&](int k, C_OOE_Ctrl& ctrl) {
        const int w = ctrl.m_nThread >= 0 ? ctrl.m_nThread : 0;
        Curve2D_MatchShape_ClusterTester& tester = *manager.gcWorkerPtr[w];
        const int h = var.gcWorkerHost[w];
        CMyStringW row;
        const int count = tester.m_nCallCount++;
        row << w << u" " << k << u" " << var.gcHost[h].cEnvMsg.strComputerName << u" " << count;
        // A connected worker starts over in a fresh process every 50 pairs;
        // a local tester has no library of its own to reload.
        if (tester.m_nCallCount % kReloadEvery == 0 && tester.BeConnect() == 1) {
            MY_ASSERT(tester.ReLoad_Library() == 1, "the worker's library could not be loaded again");
            ConnectToThisPc(tester, thisPc);
        }
        const int s = k / n, t = k % n;
        row << u"    " << s << u"-" << t;
        rowsDlg.Lock();
        (*rows)[w] = row;
        rowsDlg.Unlock();
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__, row.GetBuffer());

        tester.m_cSrcCurve = points[s];
        tester.m_cTargetCurve = points[t];
        tester.gfLineTime.SetArraySize(kLineTimes);
        for (int j = 0; j < kLineTimes; ++j) tester.gfLineTime[j] = lineTimes[s] * j / 10.0;
        tester.m_fCalTime_s = 1000.0;
        tester.m_CalCountPerRound = 10;
        tester.m_nCalRound = settings.nCalRound;
        tester.m_nOp = 1;
        tester.RemoteCall();

        {
            CAutoLock<CMyCriticalSection> guard(&lock);
            CMyStringW pair;
            pair << s << u"->" << t;
            for (CSheet& sheet : sheets) sheet.Get_Cell(k, 0) = pair;
            const int rounds = tester.m_cResult.GetSize() < tester.m_nCalRound ? tester.m_cResult.GetSize()
                                                                               : tester.m_nCalRound;
            for (int j = 0; j < rounds; ++j) {
                const CResult& r = tester.m_cResult[j];
                CMyStringW a, b, c;
                a << r.fError;
                b << r.DistanceNormError2;
                c << r.AllNormError2;
                sheets[0].Get_Cell(k, j + 1) = a;
                sheets[1].Get_Cell(k, j + 1) = b;
                sheets[2].Get_Cell(k, j + 1) = c;
            }
            if (k % kWriteEvery == 0) {
                CMyStringW ignored;
                WriteTables(paths, sheets, ignored);
            }
        }
        if (observer) observer(k, rowsDlg);
        if (rowsDlg.Sync_WaitCloseWindow(0) == 1) ctrl.m_bStop = 1;
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__, row.GetBuffer());
        CMyStringW idle;
        idle << u"- " << w;
        rowsDlg.Lock();
        (*rows)[w] = idle;
        rowsDlg.Unlock();
    });

    // The final save: a failed write shows its path and the three writes
    // start again. With a user the file can be freed elsewhere, so the save
    // insists; without one, it gives up after a few passes with the report.
    {
        CMyStringW failed;
        int passes = 0;
        while (WriteTables(paths, sheets, failed) != 1) {
            ++passes;
            CMyStringW text = u"无法写入文件 : ";
            text += failed;
            text.Message_Box(MB_OK);
            if (MessageBoxUserAttached() != 1 && passes >= settings.nHeadlessSavePasses) {
                rowsDlg.Sync_CloseWindow(0);
                CMyStringW report = u"Curve2D_MatchShape_ClusterTester::Test: the result table cannot be written: ";
                report += failed;
                MY_ASSERT(false, report.GetBuffer());
            }
        }
    }
    rowsDlg.Sync_CloseWindow(0);
    ZR_Controler_Extend::Stop_Buffer_Sync();
    ZR_Controler::ReleaseDevice();
}
