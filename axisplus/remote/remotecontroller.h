// Remote start of the controller server on the PC that holds the motion
// card, and collection of the server's debug files from this PC or that one.
#pragma once

#include "axisplus/remote/remotecall_misc.h"


class CAxisLinkPort;

class CRemoteController_Manage {
public:
    CRemoteController_Manage();

    // 1 when m_cRemoteMisc is connected with the remote-operations library
    // loaded; 0 after a message box. Installs the remote-call host through
    // the deployment service when it cannot be reached.
    int Init_Connect(const WCHAR* host);
    // 1 when the server runs on host (started, restored or left as it was);
    // 0 after a message box. The server is searched below path by its marker.
    int InitDevice_PC_Controler(const WCHAR* host, const WCHAR* path);
    // Sends WM_SYSCOMMAND command to every top-level window of process pid
    // on the remote PC; 1, also for a process without windows.
    int RemotePostMsg(int pid, int command);
    // Gathers logs and dumps (and, on this PC, instruction-output files)
    // below the program folder's "zrfeedback/"; empty host: this PC. 1 when
    // the collection ran, 0 when the remote PC could not be reached.
    int Collect_Controler_DebugMsg(const WCHAR* host);

    CMyStringW m_strAppDir;             // running program's folder, with '/'
    CMyStringW m_strRemoteRoot;         // install root, relative to the host's folder
    CMyStringW m_strRemoteLib;          // remote-operations library
    CMyStringW m_strRemoteServiceDir;   // deployment service's folder, once asked
    CRemoteCall_Misc m_cLocalMisc;      // runs in this process
    CRemoteCall_Misc m_cRemoteMisc;     // runs on the remote PC
    // The client library's port whose connection to a server makes a start
    // unnecessary; null: none.
    CAxisLinkPort* m_pClient = nullptr;

private:
    int IsServer(const CRemoteCall_Misc::tProcessMsg& p) const;
    int CopyLocal(const CMyStringW& entry, const CMyStringW& target);
    void FetchRemote(const CMyStringW& entry, const CMyStringW& target, int remove);
    CMyStringW m_strServerName;
};
