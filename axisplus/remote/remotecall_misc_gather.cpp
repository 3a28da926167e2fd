// CRemoteCall_Misc::Gather_Error: collects the logs and dumps of a folder of
// the executing side into a local folder per computer.
#include "axisplus/remote/remotecall_misc.h"
#include "axisplus/remote/remotepath.h"
#include "basekit/system/myfilecopy.h"

int CRemoteCall_Misc::Gather_Error(const tEnvMsg& envMsg, const WCHAR* localFolder, const WCHAR* remoteFolder,
                                   int dumpMode, int cleanFolder) {
    // The computer name comes from the other PC and names one folder below
    // the destination root; any other name would put the files elsewhere,
    // so nothing is gathered.
    if (!remotepath::IsOneFolderName(envMsg.strComputerName)) {
        CMyStringW refused(u"Gather_Error : 计算机名不是一个文件夹名 : ");
        refused += envMsg.strComputerName;
        MY_ASSERT(false, refused.GetBuffer());
    }
    CMyStringW report = envMsg.strComputerName;
    report += u" -> ";
    report += envMsg.strWorkDir;
    report += u"\n";
    CMyStringW root = remoteFolder != nullptr && remoteFolder[0] != 0 ? CMyStringW(remoteFolder) : envMsg.strWorkDir;
    root.Replace(u'\\', u'/');
    CMyArray<CMyStringW> remote;
    MY_ASSERT(ListAllPath(root, remote, u"*", 1, COleDateTime(), COleDateTime()) == 1, u"");
    CMyArray<CMyStringW> local = remote;
    CMyStringW destination = localFolder != nullptr ? CMyStringW(localFolder) : CMyStringW();
    destination.Replace(u'\\', u'/');
    if (destination.IsEmpty()) {
        destination = CMyFileCopy::GetCurExecuteFolder();
        destination += u"VireoWorkerGather/";
    } else if (destination[destination.GetLength() - 1] != u'/') {
        destination += u"/";
    }
    destination += envMsg.strComputerName;
    destination += u"/";
    // The host's own program files directly in the root survive a cleaning,
    // also under the names the connection step deploys them with: a host's
    // work folder holds the running host program and its loaded libraries,
    // which the step copies into the worker folders right after.
    static const WCHAR* const kHostFiles[] = {u"Vireo",     u"libVireo.so",     u"libVireoMisc.so",
                                              u"Vireo_x64", u"libVireo_x64.so", u"libVireoMisc_x64.so"};
    CMyArray<CMyStringW> deletion;
    CMyArray<CMyStringW> fetchLocal, fetchRemote;
    for (int i = remote.GetSize() - 1; i >= 0; --i) {
        CMyStringW rel;
        if (!remotepath::ListedBelow(remote[i], root, rel)) {
            // The listing comes from the other PC: an entry outside the
            // root, or one that would be written outside the computer's
            // folder, is left there, neither fetched nor deleted, and the
            // rest goes on.
            CMyStringW text(u"CRemoteCall_Misc::Gather_Error: a listed entry outside the gathered folder is left: ");
            text += remote[i];
            MY_TRACE0(text.GetBuffer());
            continue;
        }
        if (cleanFolder == 1) {
            bool host = false;
            for (const WCHAR* name : kHostFiles) host = host || rel.Match(name, 1) != 0;
            if (!host) deletion.Add(remote[i]);
        }
        local[i] = destination + rel;
        bool keep = false;
        if ((dumpMode == 1 || dumpMode == -1) && rel.Match(u"*.dmp", 1) != 0) {
            if (cleanFolder != 1) {
                deletion.Add(remote[i]);
                report += u"\n收集+删除 ";
                report += rel;
            }
            keep = dumpMode == 1;
        }
        if (!keep && rel.Match(u"*.log", 1) != 0) keep = true;
        if (keep) {
            fetchLocal.Add(local[i]);
            fetchRemote.Add(remote[i]);
        }
    }
    MY_ASSERT(GetMultiFile(fetchLocal, fetchRemote) == 1, u"");
    if (cleanFolder != 1 && dumpMode != -1 && deletion.GetSize() > 0) report.Message_Box(0);
    MY_ASSERT(DelMultiFile(deletion) == 1, u"");
    return 1;
}
