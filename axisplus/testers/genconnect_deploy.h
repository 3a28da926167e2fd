// The connection step with the standard deployment of the cluster testers:
// every host's first worker folder receives the extension library, the class
// library (listed twice, as every tester run lists it), the client library
// and the controller server program under their built names; the test set-
// up's ignore rules (ClusterTesterSettings, empty entries skipped) are
// appended to the host search's rules. Then the connection step runs on the
// same record and manager. Where the display module (the window layer's
// GTK backend, which the class library looks for beside itself) lies beside
// the calling program, it goes with the set too: it is this platform's form
// of the UI runtime folder the Windows set carries, and without it a worker
// started on a desktop never opens a window. The step's file copies do not carry a file's
// mode, so the server program arrives in the worker folders without its
// execute bit; it is sent once more through the host's own deployment,
// which keeps it, so that a worker can start the server.
#pragma once

#include <unistd.h>

#include "axisplus/remote/genconnect.h"
#include "axisplus/testers/clustertester.h"
#include "basekit/hooks/systemhooks.h"
#include "platform/win/textconv.h"

constexpr const char16_t* kClusterServerProgram = u"pulsehost";
constexpr const char16_t* kClusterDisplayModule = u"libzr_ui_gtk.so";

// Appends the standard files and ignore rules to var.
inline void ClusterTester_AppendDeployLists(CRemoteCall_Misc::CGenConnect_Var& var) {
    for (const char16_t* file : {u"libAxisPlus.so", u"libZR_BaseKit.so", u"libZR_BaseKit.so", u"libAxisLink.so",
                                 kClusterServerProgram})
        var.gcUserFile.Add(CMyStringW(file));
    const std::u16string module = std::u16string(ZR_ProgramFolder().GetString()) + kClusterDisplayModule;
    if (access(Utf16ToUtf8(module).c_str(), R_OK) == 0) var.gcUserFile.Add(CMyStringW(kClusterDisplayModule));
    const CMyArray<CMyStringW>& rules = ClusterTesterSettings().gcIgnoreRule;
    for (int i = 0; i < rules.GetSize(); ++i)
        if (!rules[i].IsEmpty()) var.gcIgnoreRule.Add(rules[i]);
}

// Sends the server program (beside the calling program) into every worker
// folder of every prepared host through a connection of its own; nothing
// when the run fell back to local testers. A failed send is the report.
template <class T>
void ClusterTester_DeployServerProgram(CRemoteCall_Misc::CGenConnect_Var& var,
                                       CRemoteCall_Misc_GenConnect_Manager<T>& manager) {
    if (manager.gcDaemon.GetSize() == 0) return;
    for (int h = 0; h < var.gcHost.GetSize(); ++h) {
        const CRemoteCall_Misc::CGenConnect_HostMsg& host = var.gcHost[h];
        T sender;
        MY_ASSERT(sender.Connect(host.strHost.GetBuffer()) == 1, "the server program cannot be sent to a host");
        for (int w = 0; w < host.gcWorkDir.GetSize(); ++w) {
            CMyStringW target = host.gcWorkDir[w];
            target += kClusterServerProgram;
            MY_ASSERT(sender.Deploy(kClusterServerProgram, target.GetBuffer()) == 1,
                      "the server program cannot be sent to a worker folder");
        }
    }
}

template <class T>
void CRemoteCall_Misc_GenConnect_Deploy(CRemoteCall_Misc::CGenConnect_Var& var,
                                        CRemoteCall_Misc_GenConnect_Manager<T>& manager) {
    ClusterTester_AppendDeployLists(var);
    CRemoteCall_Misc_GenConnect<T>(var, manager);
    ClusterTester_DeployServerProgram(var, manager);
}
