// Settings of the Vireo service and of the host library, read from
// "Vireo_x64.json" (JSON through the structure serializers).
//
// The service reads the file beside its program; the host library reads the
// file beside the calling program, or the file that $VIREO_SETTINGS names.
// Keys missing from the file keep their defaults.
#pragma once

#include <cstdint>
#include <string>

#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/serialize/structserialize.h"

namespace vireo {

struct Settings : CStructSerialize_Base {
    CMyStringW ListenAddress = u"127.0.0.1";  // where the service listens; another is the operator's choice
    int Port = 55668;                          // 0: the service takes a free port (and reports it)
    CMyArray<CMyStringW> AdmittedPeers;        // IPv4 addresses or "a.b.c.d/prefix"; empty: 127.0.0.0/8
    CMyStringW RootFolder;                     // empty: the program's folder
    CMyStringW TrustFile;                      // empty: "Vireo_trusted.sha256" beside the program
    __int64 MaxDeployBytes = 1LL << 30;        // the largest file a peer may deploy
    int MaxLinks = 256;                        // links the service holds at once; one more is refused
    int IdleCloseMs = 60000;                   // a link without a user process (or amid a deployment) silent this long is closed
    int LoadedIdleCloseMs = 0;                 // the same for a link whose library is loaded; 0: never
    CMyArray<CMyStringW> TargetList;           // host library: targets of the enumeration; empty: "127.0.0.1"

    void PackStruct2Serializer(CStructSerializeMethod_Base& m) override;
};

// The settings file's name.
constexpr const char* kSettingsFileName = "Vireo_x64.json";

// Reads path into s. A missing file leaves the defaults and gives 1; a file
// that does not parse gives 0 and why.
int LoadSettings(const std::string& path, Settings& s, std::string& why);

// Reads the JSON settings file path into record, as every stand-in service
// does: a missing file keeps the defaults and gives 1; a file that does not
// parse gives 0 and why.
int ReadSettingsFile(const std::string& path, CStructSerialize_Base& record, std::string& why);

// The text as UTF-8.
std::string Narrow(const CMyStringW& text);

// The folder of this process's program, with a trailing "/".
std::string ProgramFolder();

// Writes the port a service listens on ("<port>\n") to path, for operators
// and tests that asked for a free port: through a temporary of this
// process's own beside path, renamed over it, so a reader finds the earlier
// file or the whole new one, and another process writing the same port file
// at the same moment (a second service started in the folder) never writes
// into this one's. false (errno set) when it could not be written; path is
// then as it was. The temporaries of this port file that processes no
// longer running left beside it are removed first.
bool WritePortFile(const std::string& path, unsigned port);

}  // namespace vireo
