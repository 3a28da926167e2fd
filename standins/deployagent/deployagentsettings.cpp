#include "standins/deployagent/deployagentsettings.h"

#include <sys/stat.h>

#include <cerrno>

#include "basekit/net/ethernetutility.h"
#include "basekit/serialize/serialize_json.h"
#include "standins/vireo/vireosettings.h"
#include "platform/win/textconv.h"

namespace deployagent {

void Settings::PackStruct2Serializer(CStructSerializeMethod_Base& m) {
    if (m.PrePack_Struct("DeployAgentSettings")) {
        m.Pack_Var("ListenAddress", ListenAddress);
        m.Pack_Var("Port", Port);
        m.Pack_Var("DiscoveryPort", DiscoveryPort);
        m.Pack_Var("AdmittedPeers", AdmittedPeers);
        m.Pack_Var("RootFolder", RootFolder);
        m.Pack_Var("TrustFile", TrustFile);
        m.Pack_Var("MaxFileBytes", MaxFileBytes);
        m.Pack_Var("RequestTimeoutMs", RequestTimeoutMs);
        m.Pack_Var("SevenZip", SevenZip);
        m.PackBaseStruct<CStructSerialize_Base>(*this);
        m.PostPack_Struct(nullptr);
    }
}

int LoadSettings(const std::string& path, Settings& s, std::string& why) {
    if (!vireo::ReadSettingsFile(path, s, why)) return 0;
    if (s.Port < 0 || s.Port > 65535 || s.DiscoveryPort < 0 || s.DiscoveryPort > 65535 || s.MaxFileBytes < 0 ||
        s.MaxFileBytes > (1LL << 30) - 64) {
        why = "the settings file " + path + " names a port outside 0..65535 or a file limit outside 0..1 GiB";
        return 0;
    }
    if (s.RequestTimeoutMs < 1) {
        why = "the settings file " + path + " names a request time-out below 1 ms";
        return 0;
    }
    for (int i = 0; i < s.AdmittedPeers.GetSize(); ++i) {
        if (!CEthernetUntility::IsAddressListEntry(vireo::Narrow(s.AdmittedPeers[i]))) {
            why = "the settings file " + path + " admits \"" + vireo::Narrow(s.AdmittedPeers[i]) +
                  "\", which is neither an IPv4 address nor a.b.c.d/prefix";
            return 0;
        }
    }
    return 1;
}

}  // namespace deployagent
