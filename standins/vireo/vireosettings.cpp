#include "standins/vireo/vireosettings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "basekit/serialize/serialize_json.h"
#include "platform/win/filereplace.h"
#include "platform/win/textconv.h"

namespace vireo {

void Settings::PackStruct2Serializer(CStructSerializeMethod_Base& m) {
    if (m.PrePack_Struct("VireoSettings")) {
        m.Pack_Var("ListenAddress", ListenAddress);
        m.Pack_Var("Port", Port);
        m.Pack_Var("AdmittedPeers", AdmittedPeers);
        m.Pack_Var("RootFolder", RootFolder);
        m.Pack_Var("TrustFile", TrustFile);
        m.Pack_Var("MaxDeployBytes", MaxDeployBytes);
        m.Pack_Var("MaxLinks", MaxLinks);
        m.Pack_Var("IdleCloseMs", IdleCloseMs);
        m.Pack_Var("LoadedIdleCloseMs", LoadedIdleCloseMs);
        m.Pack_Var("TargetList", TargetList);
        m.PackBaseStruct<CStructSerialize_Base>(*this);
        m.PostPack_Struct(nullptr);
    }
}

int ReadSettingsFile(const std::string& path, CStructSerialize_Base& record, std::string& why) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return 1;
    CStructSerializeMethod_Json json;
    const std::u16string wide = Utf8ToUtf16(path);
    if (!json.DeSerializeFromFile(record, wide.c_str())) {
        why = "the settings file " + path + " cannot be read or has a value of the wrong kind";
        return 0;
    }
    return 1;
}

int LoadSettings(const std::string& path, Settings& s, std::string& why) {
    if (!ReadSettingsFile(path, s, why)) return 0;
    if (s.Port < 0 || s.Port > 65535 || s.MaxDeployBytes < 0) {
        why = "the settings file " + path + " names a port outside 0..65535 or a negative deployment limit";
        return 0;
    }
    if (s.MaxLinks < 1 || s.IdleCloseMs < 1 || s.LoadedIdleCloseMs < 0) {
        why = "the settings file " + path +
              " names a link limit or an idle time below 1 (LoadedIdleCloseMs: below 0, 0 meaning never)";
        return 0;
    }
    return 1;
}

std::string Narrow(const CMyStringW& text) {
    if (text.GetLength() == 0) return {};
    return Utf16ToUtf8(std::u16string_view(text.GetBuffer(), static_cast<size_t>(text.GetLength())));
}

std::string ProgramFolder() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return "./";
    std::string path(buf, static_cast<size_t>(n));
    path.resize(path.find_last_of('/') + 1);
    return path;
}

bool WritePortFile(const std::string& path, unsigned port) {
    // A service killed between making its temporary and the rename left it
    // behind for good; those of services still running stay theirs.
    zrfile::RemoveTemporariesOfGoneWritersBeside(path);
    std::string temporary;
    const int fd = zrfile::CreateFileOfItsOwn(path, ".tmp", temporary);
    if (fd < 0) return false;
    const std::string text = std::to_string(port) + "\n";
    return zrfile::WriteAndRename(fd, temporary, path, {{text.data(), text.size()}});
}

}  // namespace vireo
