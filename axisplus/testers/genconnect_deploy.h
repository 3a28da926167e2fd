// The connection step with the standard deployment of the cluster testers:
// every host's first worker folder receives the extension library, the class
// library (listed twice, as every tester run lists it), the client library
// and the controller server program under their built names; the test set-
// up's ignore rules (ClusterTesterSettings, empty entries skipped) are
// appended to the host search's rules. Then the connection step runs on the
// same record and manager.
#pragma once

#include "axisplus/remote/genconnect.h"
#include "axisplus/testers/clustertester.h"

// Appends the standard files and ignore rules to var.
inline void ClusterTester_AppendDeployLists(CRemoteCall_Misc::CGenConnect_Var& var) {
    for (const char16_t* file : {u"libAxisPlus.so", u"libZR_BaseKit.so", u"libZR_BaseKit.so", u"libAxisLink.so",
                                 u"pulsehost"})
        var.gcUserFile.Add(CMyStringW(file));
    const CMyArray<CMyStringW>& rules = ClusterTesterSettings().gcIgnoreRule;
    for (int i = 0; i < rules.GetSize(); ++i)
        if (!rules[i].IsEmpty()) var.gcIgnoreRule.Add(rules[i]);
}

template <class T>
void CRemoteCall_Misc_GenConnect_Deploy(CRemoteCall_Misc::CGenConnect_Var& var,
                                        CRemoteCall_Misc_GenConnect_Manager<T>& manager) {
    ClusterTester_AppendDeployLists(var);
    CRemoteCall_Misc_GenConnect<T>(var, manager);
}
