// Settings of the DeployAgent service, read from "DeployAgent.json" beside
// its program (JSON through the structure serializers). Keys missing from
// the file keep their defaults.
#pragma once

#include <string>

#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/serialize/structserialize.h"

namespace deployagent {

struct Settings : CStructSerialize_Base {
    CMyStringW ListenAddress = u"127.0.0.1";   // another address is the operator's choice
    int Port = 55666;                           // 0: a free port (written to "DeployAgent.port")
    int DiscoveryPort = 55667;                  // UDP port of the discovery answers; 0: none
    CMyArray<CMyStringW> AdmittedPeers;         // IPv4 addresses or "a.b.c.d/prefix"; empty: 127.0.0.0/8
    CMyStringW RootFolder;                      // empty: the program's folder
    CMyStringW TrustFile;                       // empty: "DeployAgent_trusted.sha256" beside the program
    __int64 MaxFileBytes = 64LL * 1024 * 1024;  // the largest file received or sent
    int RequestTimeoutMs = 30000;               // a request begins this long after the accept or the last reply, and pauses no longer
    CMyStringW SevenZip = u"/usr/bin/7z";       // the 7-Zip program of request 13

    void PackStruct2Serializer(CStructSerializeMethod_Base& m) override;
};

constexpr const char* kSettingsFileName = "DeployAgent.json";
constexpr const char* kTrustFileName = "DeployAgent_trusted.sha256";
constexpr const char* kPortFileName = "DeployAgent.port";

// Reads path into s. A missing file leaves the defaults and gives 1; a file
// that does not parse or holds a value out of range gives 0 and why.
int LoadSettings(const std::string& path, Settings& s, std::string& why);

}  // namespace deployagent
