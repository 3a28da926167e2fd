#include "axisplus/remote/remotecontroller.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "axisplus/program/axislinkport.h"
#include "axisplus/remote/remotefileopt.h"
#include "axisplus/remote/remotepath.h"
#include "basekit/system/myexecuteproc.h"
#include "basekit/system/myfilecopy.h"
#include "basekit/system/trustcheck.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/textconv.h"

namespace {

const WCHAR* const kHostProgram = u"Vireo";
const WCHAR* const kHostLibrary = u"libVireo.so";
const WCHAR* const kServerLibrary = u"libZR_BaseKit.so";
const WCHAR* const kRuntimeFolder = u"mfc_x64/";
constexpr int kScClose = 0xF060;
constexpr int kScRestore = 0xF120;

CMyStringW Lines(std::initializer_list<CMyStringW> parts) {
    CMyStringW out;
    bool first = true;
    for (const CMyStringW& p : parts) {
        if (!first) out += u"\n";
        out += p;
        first = false;
    }
    return out;
}
CMyStringW Quoted(const CMyStringW& s) {
    CMyStringW out(u"\"");
    out += s;
    out += u"\"";
    return out;
}
std::u16string_view View(const CMyStringW& s) {
    return std::u16string_view(s.GetBuffer() ? s.GetBuffer() : u"", static_cast<size_t>(s.GetLength()));
}

CMyArray<CMyStringW> List(std::initializer_list<CMyStringW> items) {
    CMyArray<CMyStringW> out;
    for (const CMyStringW& i : items) out.Add(i);
    return out;
}

}  // namespace

CRemoteController_Manage::CRemoteController_Manage()
    : m_strAppDir(CMyExecuteProc::GetCurApplicationFileDirection()),
      m_strRemoteRoot(u"qvzr/"),
      m_strRemoteLib(u"libVireoMisc.so") {}

int CRemoteController_Manage::Init_Connect(const WCHAR* host) {
    if (m_cRemoteMisc.BeConnect() && m_cRemoteMisc.CheckConnect() == 1) return 1;
    if (m_cRemoteMisc.Connect(host) != 1) {
        CRemoteFileOpt opt;
        CMyStringW path;
        if (opt.RemoteUpdate_GetServerPath(host, path) != 1) {
            Lines({u"无法连接远程主机 ", Quoted(host), u"的部署服务 DeployAgent.exe", u"或者当前服务版本低于20210310"})
                .Message_Box(0);
            return 0;
        }
        const int cut = path.ReverseFind(u'/');
        m_strRemoteServiceDir = cut >= 0 ? path.Left(cut + 1) : CMyStringW();
        // The service answered the path request a moment ago: losing it now
        // is a network condition like its absence, not a broken step.
        if (opt.RemoteUpdate_CloseExe(host, kHostProgram) == 2) {
            Lines({u"无法连接远程主机 ", Quoted(host), u"的部署服务 DeployAgent.exe", u"或者当前服务版本低于20210310"})
                .Message_Box(0);
            return 0;
        }
        for (const WCHAR* file : {kHostProgram, kHostLibrary}) {
            CMyStringW local = m_strAppDir, remote = m_strRemoteServiceDir, text;
            local += file;
            remote += file;
            const int sent = opt.RemoteUpdate_SendFile(host, local.GetBuffer(), remote.GetBuffer(), text);
            MY_ASSERT(sent == 1 || sent == 5, u"CRemoteController_Manage::Init_Connect: upload failed");
        }
        CMyStringW program = m_strRemoteServiceDir;
        program += kHostProgram;
        MY_ASSERT(opt.RemoteUpdate_RunExe(host, program.GetBuffer()) == 1,
                  u"CRemoteController_Manage::Init_Connect: the remote-call host was not started");
        // A host just started takes a moment before it listens: a single
        // attempt at once would usually report a working host as blocked.
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int connected = m_cRemoteMisc.Connect(host);
        while (connected != 1 && std::chrono::steady_clock::now() < bound) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            connected = m_cRemoteMisc.Connect(host);
        }
        if (connected != 1) {
            Lines({u"无法连接远程主机 ", Quoted(host), u"的反射服务 Vireo.exe", u"请检查远程主机的防火墙的设置"})
                .Message_Box(0);
            return 0;
        }
    }
    CMyStringW lib = m_strRemoteServiceDir;
    lib += m_strRemoteLib;
    MY_ASSERT(m_cRemoteMisc.Deploy(m_strRemoteLib.GetBuffer(), lib.GetBuffer()) == 1,
              u"CRemoteController_Manage::Init_Connect: the library was not deployed");
    MY_ASSERT(m_cRemoteMisc.Load_Library(lib.GetBuffer(), 0) == 1,
              u"CRemoteController_Manage::Init_Connect: the library was not loaded");
    return 1;
}

int CRemoteController_Manage::IsServer(const CRemoteCall_Misc::tProcessMsg& p) const {
    return p.strFileName.Match(m_strServerName.GetBuffer(), 1) ? 1 : 0;
}

int CRemoteController_Manage::RemotePostMsg(int pid, int command) {
    CMyArray<int> windows;
    MY_ASSERT(m_cRemoteMisc.GetWindowMsg(pid, windows) == 1, u"CRemoteController_Manage::RemotePostMsg: no window list");
    for (int i = 0; i < windows.GetSize(); ++i)
        MY_ASSERT(m_cRemoteMisc.Post_WindowMsg(windows[i], command) == 1,
                  u"CRemoteController_Manage::RemotePostMsg: the command was not sent");
    return 1;
}

int CRemoteController_Manage::InitDevice_PC_Controler(const WCHAR* host, const WCHAR* path) {
    if (Init_Connect(host) != 1) return 0;
    CMyStringW folder = path ? CMyStringW(path) : CMyStringW();
    if (folder.IsEmpty()) folder = m_strAppDir;
    CMyFileCopy::NormDir(folder);
    CMyStringW remoteFolder = m_strRemoteRoot;
    remoteFolder += u"x64/";
    if (m_pClient && m_pClient->beCurConnectServerAndInterfaceBoard() == 1) return 1;

    CMyArray<CMyStringW> marked, found;
    CMyFileCopy::FindFingerPrint(folder.GetBuffer(), CMyStringW(u"PulseHost指纹识别"), marked, CMyStringW(u"*"), 1);
    for (int i = 0; i < marked.GetSize(); ++i)
        if (IsStartableProgram(Utf16ToUtf8(View(marked[i])), u"CRemoteController_Manage")) found.Add(marked[i]);
    if (found.GetSize() == 0) {
        Lines({u"找不到运动控制器服务端 , 路径", m_strAppDir}).Message_Box(0);
        return 0;
    }
    if (found.GetSize() > 1) {
        CMyStringW text(u"存在多个运动控制器服务端 .\n");
        for (int i = 0; i < found.GetSize(); ++i) {
            text += u"\n";
            text += Quoted(found[i]);
        }
        text.Message_Box(0);
        return 0;
    }
    const CMyStringW server = found[0];
    const int slash = server.ReverseFind(u'/');
    MY_ASSERT(slash >= 0, u"CRemoteController_Manage::InitDevice_PC_Controler: a server path without a folder");
    m_strServerName = server.Mid(slash + 1);
    CMyStringW serverLib = server.Left(slash + 1);
    serverLib += kServerLibrary;
    CMyArray<CMyStringW> local = List({server, serverLib});
    CMyArray<CMyStringW> remote = local;
    for (int i = 0; i < remote.GetSize(); ++i) remote[i].Replace(folder.GetBuffer(), remoteFolder.GetBuffer());

    CMyArray<int> localCrc, remoteCrc;
    MY_ASSERT(m_cLocalMisc.GetMultiFileCRC(local, localCrc) == 1, u"CRemoteController_Manage: local checksums failed");
    MY_ASSERT(m_cRemoteMisc.GetMultiFileCRC(remote, remoteCrc) == 1,
              u"CRemoteController_Manage: remote checksums failed");
    bool differ = false;
    for (int i = 0; i < localCrc.GetSize() && !differ; ++i)
        differ = i >= remoteCrc.GetSize() || localCrc[i] != remoteCrc[i];

    CMyArray<CRemoteCall_Misc::tProcessMsg> procs;
    bool start = true;
    MY_ASSERT(m_cRemoteMisc.ListProess(procs) == 1, u"CRemoteController_Manage: no process list");
    if (differ) {
        for (int i = 0; i < procs.GetSize(); ++i)
            if (IsServer(procs[i])) RemotePostMsg(procs[i].nPID, kScClose);
        MY_ASSERT(m_cRemoteMisc.DeployMultiFile(local, remote) == 1, u"CRemoteController_Manage: the server was not copied");
        // The file transfer creates files without an execute bit; the host's
        // own deployment carries the program's mode, which a start needs.
        MY_ASSERT(m_cRemoteMisc.Deploy(server.GetBuffer(), remote[0].GetBuffer()) == 1,
                  u"CRemoteController_Manage: the server was not copied");
    } else {
        for (int i = 0; i < procs.GetSize(); ++i)
            if (IsServer(procs[i])) {
                RemotePostMsg(procs[i].nPID, kScRestore);
                start = false;
                break;
            }
    }
    if (!start) return 1;

    CMyStringW runtime = m_strAppDir;
    runtime += kRuntimeFolder;
    if (CMyFileCopy::FolderExist(runtime) == 1)
        MY_ASSERT(m_cRemoteMisc.DeployMultiFolder(List({runtime}), List({remoteFolder})) == 1,
                  u"CRemoteController_Manage: the run-time folder was not copied");
    MY_ASSERT(m_cRemoteMisc.RunExe(remote[0]) == 1, u"CRemoteController_Manage: the server was not started");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    MY_ASSERT(m_cRemoteMisc.ListProess(procs) == 1, u"CRemoteController_Manage: no process list");
    for (int i = 0; i < procs.GetSize(); ++i)
        if (IsServer(procs[i])) {
            RemotePostMsg(procs[i].nPID, kScRestore);
            return 1;
        }
    Lines({u"远程启动运动控制器服务端失败 , 可能是:", u"1 缺少运行环境", u"2 未安装控制卡驱动",
           u"将 mfc_x64 文件夹复制到本运行路径下 ,", runtime, u"重新执行 , 部署到远程主机 ."})
        .Message_Box(0);
    return 0;
}

int CRemoteController_Manage::CopyLocal(const CMyStringW& entry, const CMyStringW& target) {
    CMyStringW dest = target;
    dest += entry.Mid(m_strAppDir.GetLength());
    if (CMyFileCopy::CopyObject(entry, dest, 0, 0) != 0) return 1;
    Lines({u"复制文件到 zrfeedback 目录失败 ", entry}).Message_Box(0);
    return 0;
}

void CRemoteController_Manage::FetchRemote(const CMyStringW& entry, const CMyStringW& target, int remove) {
    // The listing names entries by their full paths on the remote PC, where
    // the root lies below the host's folder: there the root ends at the first
    // occurrence of "/" + root. An entry named relative to the host's folder
    // begins with the root itself.
    CMyStringW root = m_strRemoteRoot;
    root.Replace(u'\\', u'/');
    CMyStringW read = entry;
    read.Replace(u'\\', u'/');
    int at = 0;
    if (read.GetLength() > 0 && read[0] == u'/') {
        CMyStringW needle(u"/");
        needle += root;
        at = read.Find(needle.GetBuffer());
        if (at >= 0) root = read.Left(at) + needle;
    }
    CMyStringW relative;
    if (at < 0 || !remotepath::ListedBelow(entry, root, relative)) {
        // The name comes from the remote PC: one outside the root, or one
        // that would put the copy elsewhere, is left there, neither fetched
        // nor deleted, and the rest of the listing goes on.
        CMyStringW text(u"CRemoteController_Manage: a remote entry outside the remote root or the collection folder is not fetched: ");
        text += entry;
        MY_TRACE0(text.GetBuffer());
        return;
    }
    CMyStringW dest = target;
    dest += relative;
    CMyStringW drive, dir, name, ext;
    CMyFileCopy::SplitPath(dest, drive, dir, name, ext);
    drive += dir;
    MY_ASSERT(CMyFileCopy::CreateFolder(drive) == 1, u"CRemoteController_Manage: the target folder was not created");
    MY_ASSERT(m_cRemoteMisc.GetMultiFile(List({dest}), List({entry})) == 1,
              u"CRemoteController_Manage: a remote file was not fetched");
    if (remove)
        MY_ASSERT(m_cRemoteMisc.DelMultiFile(List({entry})) == 1,
                  u"CRemoteController_Manage: a remote file was not deleted");
}

int CRemoteController_Manage::Collect_Controler_DebugMsg(const WCHAR* host) {
    const WCHAR* const logs = u"*.log";
    const WCHAR* const dumps = u"*.dmp";
    if (host && host[0]) {
        if (Init_Connect(host) != 1) return 0;
        CMyStringW target = m_strAppDir;
        target += u"zrfeedback/RemoteDirImg/";
        CMyArray<CMyStringW> list;
        MY_ASSERT(m_cRemoteMisc.ListAllPath(m_strRemoteRoot, list, CMyStringW(u"*"), 1, COleDateTime(), COleDateTime()) == 1,
                  u"CRemoteController_Manage: the remote folder was not listed");
        std::vector<CMyStringW> sorted;
        for (int i = 0; i < list.GetSize(); ++i) sorted.push_back(list[i]);
        std::sort(sorted.begin(), sorted.end(),
                  [](const CMyStringW& a, const CMyStringW& b) { return View(a) < View(b); });
        for (const CMyStringW& entry : sorted) {
            if (entry.Match(logs, 1))
                FetchRemote(entry, target, 0);
            else if (entry.Match(dumps, 1))
                FetchRemote(entry, target, 1);
        }
        return 1;
    }
    CMyStringW target = m_strAppDir;
    target += u"zrfeedback/LocalDirImg/";
    CMyArray<CMyStringW> list;
    CMyFileCopy::ListAllPathSeconds(m_strAppDir, list, CMyStringW(u"*"), 0, 0, 0, 0);
    MY_ASSERT(CMyFileCopy::CreateFolder(target) == 1, u"CRemoteController_Manage: the target folder was not created");
    for (int i = 0; i < list.GetSize(); ++i) {
        const CMyStringW& entry = list[i];
        if (entry.Match(logs, 1)) {
            CopyLocal(entry, target);
        } else if (entry.Match(dumps, 1) && CopyLocal(entry, target)) {
            // unlink never follows a link: a linked dump loses only the link.
            MY_ASSERT(::unlink(Utf16ToUtf8(View(entry)).c_str()) == 0,
                      u"CRemoteController_Manage: a dump was not deleted");
        }
    }
    list.SetArraySize(0);
    CMyFileCopy::ListAllPathSeconds(m_strAppDir, list, CMyStringW(u"*"), 1, 0, 0, 0);
    for (int i = 0; i < list.GetSize(); ++i) {
        const CMyStringW& entry = list[i];
        if (!entry.Match(u"*/ControlerInstructionsOutput/*", 1) || entry.Find(target.GetBuffer()) >= 0) continue;
        if (entry.GetLength() > 0 && entry[entry.GetLength() - 1] == u'/') continue;
        if (CopyLocal(entry, target)) ::unlink(Utf16ToUtf8(View(entry)).c_str());
    }
    return 1;
}
