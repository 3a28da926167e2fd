// Connection generation: the shared rules, the host list file, host
// preparation and the daemon connections, and the instances for
// CRemoteCall_Misc.
#include "axisplus/remote/genconnect.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "basekit/hooks/lastreport.h"
#include "basekit/serialize/serialize_json.h"
#include "basekit/system/myfilecopy.h"
#include "basekit/threads/autolock.h"
#include "platform/win/basekithooks.h"
#include "platform/win/textconv.h"

namespace {

std::atomic<GenConnectRowObserver> g_pRowObserver{nullptr};

// The host programs: deployed to the worker folder, the first two copied into every slot.
const WCHAR* const kHostProgram = u"Vireo_x64";
const WCHAR* const kHostLibrary = u"libVireo_x64.so";
const WCHAR* const kMiscLibrary = u"libVireoMisc_x64.so";
// The service's own libraries: loading them asks it to update itself, and
// to serve the remote operations.
const WCHAR* const kUpdateLibrary = u"VireoUpdate_x64.dll";
const WCHAR* const kServiceLibrary = u"VireoService_x64.dll";

uint64_t NowMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

CMyStringW Join(std::initializer_list<CMyStringW> parts) {
    CMyStringW out;
    for (const auto& p : parts) out += p;
    return out;
}

}  // namespace

// ---- Rules ----

CMyArray<CMyStringW> GenConnect_HostList(const CRemoteCall_Misc::CGenConnect_Var& var) {
    CMyArray<CMyStringW> list;
    const int mode = var.nFindHostMode;
    if (mode <= 0) return list;
    if (mode != 3) list.Add(CMyStringW(u"127.0.0.1"));
    list.Append(var.gcHostName);
    if (mode >= 2) list.Append(CRemoteCall_Connector::EmumTargetName());
    return list;
}

int GenConnect_IgnoredBy(const CRemoteCall_Misc::CGenConnect_Var& var, const CMyStringW& text, CMyStringW& pattern) {
    for (int k = 0; k < var.gcIgnoreRule.GetSize(); ++k) {
        if (text.Match(var.gcIgnoreRule[k].GetBuffer() ? var.gcIgnoreRule[k].GetBuffer() : u"", 1)) {
            pattern = var.gcIgnoreRule[k];
            return 1;
        }
    }
    return 0;
}

int GenConnect_ThreadCount(double fThreadMode, const CRemoteCall_Misc::tEnvMsg& env, int local) {
    if (fThreadMode == 0) return local ? 1 : 0;
    if (fThreadMode == 1) return 1;
    if (fThreadMode == 2) return env.processorPackageCount;
    if (fThreadMode == 3) return env.processorCoreCount;
    if (fThreadMode == 4) return env.logicalProcessorCount;
    CMyStringW text;
    text.Format(u"不支持的线程模式 %g", fThreadMode);
    MY_ASSERT(false, text.GetBuffer());
    return 0;
}

CMyStringW GenConnect_SlotFolder(const CMyStringW& workDir, int slot) {
    CMyStringW folder = workDir;
    CMyStringW part;
    part.Format(u"Thread %d/", slot);
    folder += part;
    return folder;
}

CMyStringW GenConnect_ModuleFileName() { return CClusterTester_DispState::ModuleFileName(); }

void SetGenConnectRowObserver(GenConnectRowObserver observer) { g_pRowObserver.store(observer); }

void GenConnect_SetRow(CClusterTester_DispState& display, int phase, int row, int key, const CMyStringW& text) {
    display.SetMsg(row, key, text);
    if (GenConnectRowObserver observer = g_pRowObserver.load()) observer(phase, row, key, text);
}

void CGenConnect_LoopReports::Keep() {
    // The report's own message is its first line.
    const CMyStringW report(LastAssertReport());
    const int end = report.Find(u"\n");
    std::lock_guard<std::mutex> lock(m_cLock);
    if (m_bFailed) return;
    m_bFailed = 1;
    m_strFirst = end >= 0 ? report.Left(end) : report;
}

void CGenConnect_LoopReports::RaiseFirst() {
    CMyStringW text;
    {
        std::lock_guard<std::mutex> lock(m_cLock);
        if (!m_bFailed) return;
        text = m_strFirst;
    }
    MY_ASSERT(false, text.GetBuffer() ? text.GetBuffer() : u"");
}

void GenConnect_Require(bool ok, const CMyStringW& what) {
    if (ok) return;
    CMyStringW text = what;
    text += u" 失败";
    MY_ASSERT(false, text.GetBuffer());
}

// ---- The host list file ----

void CGenConnect_HostList::Load(const CMyStringW& path) {
    CAutoLock<CMyCriticalSection> lock(&m_cLock);
    m_strPath = path;
    m_cConfig = CRemoteCall_Misc::tConfig();
    m_bChanged = 0;
    // Read into a fresh record: a file the serializer refuses part way has
    // filled part of it, and its entries would be matched and saved back.
    CRemoteCall_Misc::tConfig read;
    CStructSerializeMethod_Json json;
    m_bUnread = 0;
    if (json.DeSerializeFromFile(read, path.GetBuffer()) == 1) {
        m_cConfig = read;
    } else if (CMyFileCopy::FileExist(path)) {
        // There, but not read (damaged, or left empty or zeroed by a power
        // cut): the run goes on with an empty list and the file is kept,
        // since saving this run's hosts over it would drop every entry the
        // user had (thread limits, work folders).
        m_bUnread = 1;
        TraceLog2File(__PRETTY_FUNCTION__, __LINE__, ("host list does not read and is kept: " + PathText()).c_str());
    }
}

int CGenConnect_HostList::Match(CRemoteCall_Misc::tEnvMsg& env, int& threadCount) {
    // Two preparations of one PC reach the same entry: one at a time.
    CAutoLock<CMyCriticalSection> lock(&m_cLock);
    for (int k = 0; k < m_cConfig.gcMsg.GetSize(); ++k) {
        CRemoteCall_Misc::tConfig::tEnvMsg& entry = m_cConfig.gcMsg[k];
        if (!(entry.strComputerName == env.strComputerName)) continue;
        if (entry.nMaxThread < threadCount) threadCount = entry.nMaxThread;
        if (!(entry.strServerDir == env.strServerDir)) {
            entry.strServerDir = env.strServerDir;
            entry.strWorkDir = env.strWorkDir;
            m_bChanged = 1;
        } else {
            env.strWorkDir = entry.strWorkDir;
        }
        return 1;
    }
    return 0;
}

CMyArray<CMyStringW> CGenConnect_HostList::Append(const CMyArray<CRemoteCall_Misc::CGenConnect_HostMsg>& hosts,
                                                  const CMyArray<int>& isNew) {
    CAutoLock<CMyCriticalSection> lock(&m_cLock);
    CMyArray<CMyStringW> names;
    for (int i = 0; i < hosts.GetSize() && i < isNew.GetSize(); ++i) {
        const CRemoteCall_Misc::tEnvMsg& env = hosts[i].cEnvMsg;
        if (isNew[i] == 0 || env.strComputerName.IsEmpty()) continue;
        // One PC reached through two entries of the host list gets one entry.
        bool known = false;
        for (int k = 0; k < m_cConfig.gcMsg.GetSize() && !known; ++k)
            known = m_cConfig.gcMsg[k].strComputerName == env.strComputerName;
        if (known) continue;
        CRemoteCall_Misc::tConfig::tEnvMsg entry;
        static_cast<CRemoteCall_Misc::tEnvMsg&>(entry) = env;
        entry.nMaxThread = env.processorCoreCount;
        m_cConfig.gcMsg.Add(entry);
        names.Add(env.strComputerName);
        m_bChanged = 1;
    }
    return names;
}

int CGenConnect_HostList::Save() {
    CAutoLock<CMyCriticalSection> lock(&m_cLock);
    if (m_bChanged == 0) return 1;
    CStructSerializeMethod_Json json;
    if (m_bUnread == 0 && json.Serialize2File_NoCopy(m_cConfig, m_strPath.GetBuffer()) == 1) return 1;
    TraceLog2File(__PRETTY_FUNCTION__, __LINE__,
                  ("host list not saved" + std::string(m_bUnread ? " over the file that did not read: " : ": ") +
                   PathText())
                      .c_str());
    return 0;
}

std::string CGenConnect_HostList::PathText() const {
    return Utf16ToUtf8(std::u16string_view(m_strPath.GetBuffer() ? m_strPath.GetBuffer() : u"", m_strPath.GetLength()));
}

CMyStringW CGenConnect_HostList::ReportText(const CMyArray<CMyStringW>& names, const CMyStringW& gatherDir) const {
    CMyStringW text;
    for (int k = 0; k < names.GetSize(); ++k) {
        text += names[k];
        text += u"\n";
    }
    text += u"\n新增以上主机配置 .";
    text += u"\n保存到文件 ";
    text += gatherDir;
    text += u"Config.json";
    return text;
}

// ---- The service's own libraries ----

int CRemoteCall_Misc::UpdateService() { return Load_Library(kUpdateLibrary, -1); }

int CRemoteCall_Misc::LoadServiceLibrary() { return Load_Library(kServiceLibrary, -1); }

// ---- Phases 1 and 2 ----

namespace {

// One run of phases 1 and 2.
struct CFindHostRun {
    CRemoteCall_Misc::CGenConnect_Var& var;
    CMyArray<CMyStringW> names;
    CMyArray<int> isNew;
    CMyArray<int> usable;
    CGenConnect_HostList hostList;
    std::mutex programLock;

    // Prepares entry i of the host list; sets usable[i] when it is done.
    void PrepareHost(int i, CClusterTester_DispState& display) {
        const CMyStringW name = names[i];
        CRemoteCall_Misc::CGenConnect_HostMsg& host = var.gcHost[i];
        auto row = [&](int key, const CMyStringW& text) { GenConnect_SetRow(display, 1, i, key, text); };
        host.strHost = name;
        CMyStringW text = name;
        row(i, text);
        CMyStringW pattern;
        if (GenConnect_IgnoredBy(var, name, pattern)) {
            row(-1, Join({u"*", name, u" 由于 IP 规则忽略:", u"\"", pattern, u"\""}));
            return;
        }
        text += u" 连接服务进程...";
        row(i, text);
        CRemoteCall_Misc svc;
        if (svc.Connect(name.GetBuffer()) == 0) {
            text += u" 失败 .";
            row(i, text);
            return;
        }
        text += u" 完成 , 更新远程服务进程...";
        row(i, text);
        int result = svc.UpdateService();
        if (result == 2) {
            row(i, Join({name, u" 更新完成服务 , 等待断开连接..."}));
            uint64_t t0 = NowMs();
            for (int pass = 0; pass < 1000; ++pass) {
                if (svc.CheckConnect() == 0) break;
                if (NowMs() - t0 > 20000) {
                    row(-1, Join({u"*", name, u" 部署更新后等待断开连接超时 ."}));
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            row(i, Join({name, u" 更新完成服务 , 尝试重新连接..."}));
            t0 = NowMs();
            for (int pass = 0; pass < 1000; ++pass) {
                svc.FreeLibrary();
                result = svc.Connect(name.GetBuffer());
                if (result == 1) break;
                if (NowMs() - t0 > 10000) {
                    row(i, Join({u"*", name, u" 部署更新后等待连接超时 ."}));
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        GenConnect_Require(result == 1, Join({name, u" 更新远程服务进程"}));
        GenConnect_Require(svc.LoadServiceLibrary() == 1, Join({name, u" 加载服务库"}));
        {
            // Entries of the host list that reach one PC deploy into the same
            // folder: a deployment replacing the files while another entry's
            // process loads them makes that load fail. The host programs are
            // deployed and loaded by one entry at a time.
            std::lock_guard<std::mutex> programs(programLock);
            for (const WCHAR* file : {kHostProgram, kHostLibrary, kMiscLibrary}) {
                const CMyStringW target = Join({var.strWorkerDir, CMyStringW(file)});
                row(i, Join({name, u" 部署 ", target}));
                GenConnect_Require(svc.Deploy(file, target.GetBuffer()) == 1, Join({name, u" 部署 ", target}));
            }
            const CMyStringW misc = Join({var.strWorkerDir, CMyStringW(kMiscLibrary)});
            row(i, Join({name, u" 加载 ", misc}));
            GenConnect_Require(svc.Load_Library(misc.GetBuffer(), -1) == 1, Join({name, u" 加载 ", misc}));
        }
        GenConnect_Require(svc.GetRemoteEnvMsg(host.cEnvMsg) == 1, Join({name, u" 读取主机环境"}));
        host.nThreadCount = GenConnect_ThreadCount(var.fThreadMode, host.cEnvMsg, 0);
        if (hostList.Match(host.cEnvMsg, host.nThreadCount)) isNew[i] = 0;

        const CMyStringW computer = host.cEnvMsg.strComputerName;
        const CMyStringW named = Join({name, u"->", computer});
        row(i, Join({named, u" 收集目标文件..."}));
        const CMyStringW localFolder = Join({var.strGatherDir, u"Server/"});
        const CMyStringW& workDir = host.cEnvMsg.strWorkDir;
        const int keep = workDir.GetLength() - var.strWorkerDir.GetLength();
        const CMyStringW remoteFolder = keep > 0 ? workDir.Left(keep) : CMyStringW();
        const CMyStringW gather = Join({named, u" 收集目标文件"});
        GenConnect_Require(svc.Gather_Error(host.cEnvMsg, localFolder.GetBuffer(), remoteFolder.GetBuffer(),
                                            var.nGatherDump, 0) == 1,
                           gather);
        GenConnect_Require(
            svc.Gather_Error(host.cEnvMsg, localFolder.GetBuffer(), nullptr, var.nGatherDump, var.nGatherClean) == 1,
            gather);
        if (host.nThreadCount <= 0) {
            row(-1, Join({u"*", named, u" 由于指定可用线程忽略"}));
            return;
        }
        if (GenConnect_IgnoredBy(var, computer, pattern)) {
            row(-1, Join({u"*", named, u" 由于指定主机名忽略:", pattern}));
            return;
        }
        host.gcWorkDir.SetArraySize(host.nThreadCount);
        for (int s = 0; s < host.nThreadCount; ++s) host.gcWorkDir[s] = GenConnect_SlotFolder(workDir, s);
        const CMyStringW f0 = host.gcWorkDir[0];

        row(i, Join({named, u" 部署Vireo ", f0, u"..."}));
        CMyArray<CMyStringW> sources, targets;
        for (const WCHAR* file : {kHostProgram, kHostLibrary}) {
            sources.Add(CMyStringW(file));
            targets.Add(Join({f0, CMyStringW(file)}));
        }
        GenConnect_Require(svc.RemoteCopy(sources, targets) == 1, Join({named, u" 部署Vireo ", f0}));

        // A target beginning with "/" is used as it is; any other gets slot 0's folder in front.
        row(i, Join({named, u" 部署用户文件 ", f0, u"..."}));
        CMyArray<CMyStringW> fileTargets = var.gcUserFileDst;
        while (fileTargets.GetSize() < var.gcUserFile.GetSize()) fileTargets.Add(CMyStringW());
        for (int k = 0; k < fileTargets.GetSize(); ++k) {
            if (fileTargets[k].IsEmpty() && k < var.gcUserFile.GetSize()) fileTargets[k] = var.gcUserFile[k];
            if (fileTargets[k].Find(u"/") != 0) fileTargets[k] = Join({f0, fileTargets[k]});
        }
        GenConnect_Require(svc.DeployMultiFile(var.gcUserFile, fileTargets) == 1, Join({named, u" 部署用户文件 ", f0}));

        row(i, Join({named, u" 部署用户文件夹 ", f0, u"..."}));
        CMyArray<CMyStringW> dirTargets;
        for (int k = 0; k < var.gcUserDir.GetSize(); ++k)
            dirTargets.Add(k < var.gcUserDirDst.GetSize() ? var.gcUserDirDst[k] : CMyStringW());
        for (int k = 0; k < dirTargets.GetSize(); ++k) {
            if (dirTargets[k].IsEmpty()) dirTargets[k] = var.gcUserDir[k];
            if (dirTargets[k] == u"\\" || dirTargets[k] == u"/")
                dirTargets[k] = f0;
            else if (dirTargets[k].Find(u"/") != 0)
                dirTargets[k] = Join({f0, dirTargets[k]});
        }
        GenConnect_Require(svc.DeployMultiFolder(var.gcUserDir, dirTargets) == 1,
                           Join({named, u" 部署用户文件夹 ", f0}));

        row(i, Join({named, u" 复制工作目录..."}));
        CMyArray<CMyStringW> copies, slots;
        for (int s = 1; s < host.nThreadCount; ++s) {
            copies.Add(f0);
            slots.Add(host.gcWorkDir[s]);
        }
        GenConnect_Require(svc.RemoteCopy(copies, slots) == 1, Join({named, u" 复制工作目录"}));
        row(-1, Join({u"*", named, u" 部署目录完成 , 准备连接 ."}));
        usable[i] = 1;
    }

    // Connects daemon i of the kept hosts.
    void ConnectDaemon(int i, CRemoteCall_Misc& d, CClusterTester_DispState& display) {
        CRemoteCall_Misc::CGenConnect_HostMsg& host = var.gcHost[i];
        const CMyStringW text = Join({host.strHost, u"->", host.cEnvMsg.strComputerName, u" 连接守护程序..."});
        GenConnect_SetRow(display, 2, i, i, text);
        GenConnect_Require(d.Connect(host.strHost.GetBuffer()) == 1, text);
        const CMyStringW misc = Join({var.strWorkerDir, CMyStringW(kMiscLibrary)});
        GenConnect_Require(d.Load_Library(misc.GetBuffer(), -1) == 1, Join({text, u" 加载 ", misc}));
        GenConnect_Require(d.GetRemoteEnvMsg(host.cEnvMsg) == 1, Join({text, u" 读取主机环境"}));
        GenConnect_SetRow(display, 2, i, -1, Join({u"*", text, u"完成 ."}));
    }
};

}  // namespace

void CRemoteCall_Misc::GenConnect_FindHost(CGenConnect_Var& var, CMyArray<CRemoteCall_Misc>& daemons) {
    CFindHostRun run{var, GenConnect_HostList(var), {}, {}, {}, {}};
    const int n = run.names.GetSize();
    run.isNew.SetArraySize(n);
    run.usable.SetArraySize(n);
    for (int i = 0; i < n; ++i) {
        run.isNew[i] = 1;
        run.usable[i] = 0;
    }
    // Fresh records: spare slots of an array keep what an earlier run left there.
    var.gcHost.SetArraySize(n);
    for (int i = 0; i < n; ++i) var.gcHost[i] = CRemoteCall_Misc::CGenConnect_HostMsg();
    run.hostList.Load(Join({var.strGatherDir, u"Config.json"}));
    {
        CClusterTester_DispState display;
        if (var.bShowState == 1) display.Init(n, n, GenConnect_ModuleFileName());
        C_OOE_Param param;
        CGenConnect_LoopReports reports;
        Parfor_OOE_Param(param, 0, n - 1, static_cast<double>(n),
                         [&](int i, C_OOE_Ctrl&) { reports.Run([&] { run.PrepareHost(i, display); }); });
        reports.RaiseFirst();
    }
    const CMyArray<CMyStringW> added = run.hostList.Append(var.gcHost, run.isNew);
    run.hostList.Save();
    if (added.GetSize() > 0) run.hostList.ReportText(added, var.strGatherDir).Message_Box(MB_OK);

    var.gcHost.RemoveData_Mask(run.usable);
    const int m = var.gcHost.GetSize();
    daemons.CreateArray(m);
    CClusterTester_DispState display;
    if (var.bShowState == 1) display.Init(m, m, GenConnect_ModuleFileName());
    C_OOE_Param param;
    CGenConnect_LoopReports reports;
    Parfor_OOE_Param(param, 0, m - 1, static_cast<double>(m),
                     [&](int i, C_OOE_Ctrl&) { reports.Run([&] { run.ConnectDaemon(i, daemons[i], display); }); });
    reports.RaiseFirst();
}

template class CRemoteCall_Misc_GenConnect_Manager<CRemoteCall_Misc>;
template void CRemoteCall_Misc_GenConnect<CRemoteCall_Misc>(CRemoteCall_Misc::CGenConnect_Var&,
                                                            CRemoteCall_Misc_GenConnect_Manager<CRemoteCall_Misc>&);
