// Connection generation: turns a group of PCs into a pool of worker
// processes for remote-call objects.
//
// CRemoteCall_Misc_GenConnect<T>(var, manager) runs three phases from the
// calling process:
//  1. every entry of the host list (var.nFindHostMode) is prepared in
//     parallel: its remote-call service is connected and updated, the host
//     programs are deployed to "VireoWorker/", its environment is read, its
//     worker count fixed (capped by the host list file "Config.json" in the
//     gather folder), its logs gathered, and one worker folder per slot
//     ("VireoWorker/Thread i/") filled with the host programs and the
//     caller's files and folders;
//  2. one daemon object per prepared host connects and stays connected;
//  3. one worker object T per slot connects to its host and loads the worker
//     library (var.strModuleName) from its slot's folder.
// When no host is prepared, local worker objects stand in (their requests run
// in this process). The manager owns every connection and, while it lives,
// runs a watcher that closes pop-up windows of the worker processes after
// asking once per host and pass.
//
// A host that fails drops out with its row text while the others go on. A
// broken required step ends its own body with the assertion report (the
// step's row text and "失败"); once the phase's loop has finished, the
// first such report is raised again on the calling thread, so the caller
// gets the failure as on a sequential path (a report left on a loop thread
// would end the process).
//
// Threads: a run belongs to one calling thread. After the run the watcher
// uses the daemons on the manager's queue thread; the caller uses the workers.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "axisplus/remote/dispstate.h"
#include "axisplus/remote/remotecall_misc.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/parfor.h"
#include "basekit/threads/queuetask_muti.h"

// ---- The rules the phases share (genconnect.cpp) ----

// The host list of a run: "127.0.0.1" (modes 1, 2 and 4 or more), the
// caller's names (modes 1 to 4 and more) and the enumerated targets (modes
// 2 and more); none for mode 0 or less.
CMyArray<CMyStringW> GenConnect_HostList(const CRemoteCall_Misc::CGenConnect_Var& var);
// 1 and the first pattern of var.gcIgnoreRule that matches text (case folded); 0.
int GenConnect_IgnoredBy(const CRemoteCall_Misc::CGenConnect_Var& var, const CMyStringW& text, CMyStringW& pattern);
// The worker count of a prepared host (local 0) or of the local fallback
// (local 1) under fThreadMode; any mode but 0 to 4 is the assertion report.
int GenConnect_ThreadCount(double fThreadMode, const CRemoteCall_Misc::tEnvMsg& env, int local);
// The folder of slot i below workDir: workDir + "Thread i/".
CMyStringW GenConnect_SlotFolder(const CMyStringW& workDir, int slot);
// The file name of the module holding this code (libAxisPlus.so in the library).
CMyStringW GenConnect_ModuleFileName();

// The host list file of one run, shared by the parallel preparations: one
// lock guards the record and its changed mark while an entry is matched and
// updated.
class CGenConnect_HostList {
public:
    // Reads path (strGatherDir + "Config.json"); a missing or unreadable file
    // leaves the list empty. A file that is there but does not read is traced
    // and kept: Save then writes nothing over it.
    void Load(const CMyStringW& path);
    // Takes the first entry of host's computer name: caps threadCount by its
    // "*最大使用线程", then refreshes the entry's folders when its server
    // folder differs, or gives host its edited work folder. 1 when an entry
    // matched (the host is known), 0 when it is new.
    int Match(CRemoteCall_Misc::tEnvMsg& env, int& threadCount);
    // Appends an entry per host of hosts whose isNew flag is set and whose
    // computer name is known; returns the names appended.
    CMyArray<CMyStringW> Append(const CMyArray<CRemoteCall_Misc::CGenConnect_HostMsg>& hosts,
                                const CMyArray<int>& isNew);
    // Writes the record back when it changed (a failed write is traced). 1
    // written or nothing to write, 0 failed or the file did not read.
    int Save();
    // The report box text of the names appended.
    CMyStringW ReportText(const CMyArray<CMyStringW>& names, const CMyStringW& gatherDir) const;
    int Changed() const { return m_bChanged; }
    CRemoteCall_Misc::tConfig& Record() { return m_cConfig; }

private:
    CMyCriticalSection m_cLock;
    CRemoteCall_Misc::tConfig m_cConfig;
    CMyStringW m_strPath;
    int m_bChanged = 0;
    int m_bUnread = 0;  // the file is there and did not read: it is not saved over
    std::string PathText() const;  // m_strPath in UTF-8, for the trace
};

// Row texts of the phases also go here (tests read them): phase 1, 2, 3,
// row, key, text. Null: none.
using GenConnectRowObserver = void (*)(int phase, int row, int key, const CMyStringW& text);
void SetGenConnectRowObserver(GenConnectRowObserver observer);
// Writes one row of a phase's display (and to the observer).
void GenConnect_SetRow(CClusterTester_DispState& display, int phase, int row, int key, const CMyStringW& text);

// The reports of the bodies of one parallel loop. Run calls a body and
// keeps its report's text (the first line: the report's own message)
// instead of letting it leave the loop thread; RaiseFirst, called by the
// loop's caller after the loop, raises the first kept text again as the
// report. Bodies may run on several threads at once.
class CGenConnect_LoopReports {
public:
    template <class F>
    void Run(F&& body) {
        try {
            body();
        } catch (const CMy_Assert_Exception&) {
            Keep();
        }
    }
    // Nothing when no body raised its report.
    void RaiseFirst();

private:
    void Keep();
    std::mutex m_cLock;
    int m_bFailed = 0;      // under m_cLock
    CMyStringW m_strFirst;  // under m_cLock
};
// A required step: the report naming what failed when ok is false.
void GenConnect_Require(bool ok, const CMyStringW& what);

// ---- The manager ----

template <class T>
class CRemoteCall_Misc_GenConnect_Manager : public CQueueTask_MutiTask_Thread {
public:
    CRemoteCall_Misc_GenConnect_Manager() = default;
    // Ends the watcher first, then disconnects the workers and the daemons.
    ~CRemoteCall_Misc_GenConnect_Manager() {
        ReleaseSubClass_CQueueTask_MutiTask_Thread();
        gcWorkerPtr.ReleaseMem();
        gcWorker.ReleaseMem();
        gcDaemon.ReleaseMem();
    }
    CRemoteCall_Misc_GenConnect_Manager(const CRemoteCall_Misc_GenConnect_Manager&) = delete;
    CRemoteCall_Misc_GenConnect_Manager& operator=(const CRemoteCall_Misc_GenConnect_Manager&) = delete;

    // Starts the watcher as the one task of the queue's one thread.
    void StartWatch() {
        Init(1, 0, 300000);
        AddNewDelayProcess(0, 0, 1, nullptr);
    }

    CMyArray<CRemoteCall_Misc> gcDaemon;  // one per host, in the order of var.gcHost
    CMyArray<CMyArray<T>> gcWorker;       // per host, one worker per slot
    CMyArray<T*> gcWorkerPtr;             // every worker, in worker order

protected:
    // The watcher: per host and pass, the owner-less windows of its workers'
    // processes; one question per host and pass (Cancel: close without asking
    // from then on), then SC_CLOSE to each; 100 ms between empty passes.
    void OnProcessQueueTask_Thread(int nSlot, int, void*) override {
        int closeWithoutAsking = 0;
        while (BeTerminateCurDelayPorcess(nSlot) != 1) {
            int found = 0;
            for (int i = 0; i < gcDaemon.GetSize() && i < gcWorker.GetSize(); ++i) {
                CRemoteCall_Misc& daemon = gcDaemon[i];
                CMyArray<int> windows, owners;
                for (int j = 0; j < gcWorker[i].GetSize(); ++j) {
                    const int pid = gcWorker[i][j].GetRemotePID();
                    if (pid <= 0) continue;
                    CMyArray<int> list;
                    daemon.GetWindowMsg(pid, list);
                    for (int k = 0; k < list.GetSize(); ++k) windows.Add(list[k]);
                    if (list.GetSize() > 0) owners.Add(j);
                }
                if (windows.GetSize() == 0) continue;
                CRemoteCall_Misc::tEnvMsg env;
                MY_ASSERT(daemon.GetRemoteEnvMsg(env) == 1, u"");
                if (closeWithoutAsking == 0) {
                    CMyStringW text = env.strComputerName;
                    CMyStringW part;
                    part.Format(u"\n发现 %d 个弹出窗口, 按确定发送关闭消息\n窗口所属线程 : ", windows.GetSize());
                    text += part;
                    for (int k = 0; k < owners.GetSize(); ++k) {
                        part.Format(u"%d,", owners[k]);
                        text += part;
                    }
                    text += u"\n\n按取消将在后续弹窗自动发送消息 .";
                    if (text.Message_Box(MB_OKCANCEL) == IDCANCEL) closeWithoutAsking = 1;
                }
                for (int k = 0; k < windows.GetSize(); ++k)
                    MY_ASSERT(daemon.Post_WindowMsg(windows[k], 0xF060) == 1, u"");
                found = 1;
            }
            if (found == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    void OnPreEndProcessQueueTask_Thread(int) override {}
};

// Phase 3: connects every laid-out worker object to its host and loads the
// worker library from its slot folder, all at once; the process ids go to
// the hosts' gcPID. A failed connection or load ends that worker's body with
// the report, which the caller gets once every worker's body has ended.
template <class T>
void CRemoteCall_Misc_GenConnect_Workers(CRemoteCall_Misc::CGenConnect_Var& var,
                                         CRemoteCall_Misc_GenConnect_Manager<T>& manager) {
    const int workers = manager.gcWorkerPtr.GetSize();
    CClusterTester_DispState display;
    if (var.bShowState == 1) display.Init(workers, workers, GenConnect_ModuleFileName());
    auto connect = [&](int k) {
        const int h = var.gcWorkerHost[k], s = var.gcWorkerSlot[k];
        CRemoteCall_Misc::CGenConnect_HostMsg& host = var.gcHost[h];
        T& w = *manager.gcWorkerPtr[k];
        CMyStringW text;
        text.Format(u"%d ", k);
        text += host.cEnvMsg.strComputerName;
        text += u" 连接用户进程...";
        GenConnect_SetRow(display, 3, k, k, text);
        GenConnect_Require(w.Connect(host.strHost.GetBuffer()) == 1, text);
        CMyStringW library = host.gcWorkDir[s];
        library += var.strModuleName;
        CMyStringW load = text;
        load += u" 加载 ";
        load += library;
        GenConnect_Require(w.Load_Library(library.GetBuffer(), -1) == 1, load);
        host.gcPID[s] = w.GetRemotePID();
        CMyStringW done = u"*";
        done += text;
        CMyStringW pid;
        pid.Format(u"完成 , PID=%d", w.GetRemotePID());
        done += pid;
        GenConnect_SetRow(display, 3, k, -1, done);
    };
    C_OOE_Param param;
    CGenConnect_LoopReports reports;
    Parfor_OOE_Param(param, 0, workers - 1, static_cast<double>(workers),
                     [&](int k, C_OOE_Ctrl&) { reports.Run([&] { connect(k); }); });
    reports.RaiseFirst();
}

// ---- The entry point ----

template <class T>
void CRemoteCall_Misc_GenConnect(CRemoteCall_Misc::CGenConnect_Var& var, CRemoteCall_Misc_GenConnect_Manager<T>& manager) {
    // A type without a handler here is the registry's report, before anything connects.
    {
        CBuffer unused;
        CVireo::CheckFunc(CMyStringW(ZrClassText<T>::Get()), unused);
    }
    // A manager used before: its watcher ends (it uses the daemons this run
    // replaces) and its workers disconnect before the hosts are prepared
    // again, since their programs in the slot folders are rewritten.
    manager.TerminateAllDelayProcess(1);
    manager.gcWorkerPtr.SetArraySize(0);
    manager.gcWorker.ReleaseMem();
    if (var.strModuleName.IsEmpty()) var.strModuleName = GenConnect_ModuleFileName();
    var.strWorkerDir = u"VireoWorker/";
    if (var.strGatherDir.IsEmpty()) {
        var.strGatherDir = CRemoteCall_Misc::ExecutingFolder();
        var.strGatherDir += u"VireoWorkerGather/";
    }
    CRemoteCall_Misc::GenConnect_FindHost(var, manager.gcDaemon);

    const bool local = var.gcHost.GetSize() == 0;
    if (local) {
        if (var.nFindHostMode > 0) CMyStringW(u"没有可用的服务 , 继续将使用本进程的对象 .").Message_Box(MB_OK);
        var.gcHost.SetArraySize(1);
        var.gcHost[0] = CRemoteCall_Misc::CGenConnect_HostMsg();
        var.gcHost[0].cEnvMsg.Collect();
        var.gcHost[0].nThreadCount = GenConnect_ThreadCount(var.fThreadMode, var.gcHost[0].cEnvMsg, 1);
    }

    // The layout: the slots of host 0, then of host 1, ... A manager used
    // before starts from empty lists.
    manager.gcWorkerPtr.SetArraySize(0);
    manager.gcWorker.CreateArray(var.gcHost.GetSize());
    var.gcWorkerHost.SetArraySize(0);
    var.gcWorkerSlot.SetArraySize(0);
    for (int h = 0; h < var.gcHost.GetSize(); ++h) {
        CRemoteCall_Misc::CGenConnect_HostMsg& host = var.gcHost[h];
        manager.gcWorker[h].CreateArray(host.nThreadCount);
        for (int s = 0; s < host.nThreadCount; ++s) {
            manager.gcWorkerPtr.Add(&manager.gcWorker[h][s]);
            var.gcWorkerHost.Add(h);
            var.gcWorkerSlot.Add(s);
        }
        host.gcPID.SetArraySize(host.nThreadCount);
        for (int s = 0; s < host.nThreadCount; ++s) host.gcPID[s] = 0;
    }
    if (local) return;

    CRemoteCall_Misc_GenConnect_Workers(var, manager);
    manager.StartWatch();
}

extern template class CRemoteCall_Misc_GenConnect_Manager<CRemoteCall_Misc>;
extern template void CRemoteCall_Misc_GenConnect<CRemoteCall_Misc>(CRemoteCall_Misc::CGenConnect_Var&,
                                                                   CRemoteCall_Misc_GenConnect_Manager<CRemoteCall_Misc>&);
