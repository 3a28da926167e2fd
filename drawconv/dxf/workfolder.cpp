#include "drawconv/dxf/workfolder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/win/textconv.h"

namespace {

// Creates path and its missing parents with mode 0700; existing folders stay
// as they are.
void MakeFolders(const std::string& path) {
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        const std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
}

}  // namespace

CMyStringW DrawConvWorkFolder() {
    std::string folder;
    const char* work = std::getenv("ZR_DRAWCONV_WORKDIR");
    if (work != nullptr && *work != 0) {
        folder = work;
    } else {
        const char* data = std::getenv("XDG_DATA_HOME");
        if (data != nullptr && *data == '/') {
            folder = data;
        } else {
            const char* home = std::getenv("HOME");
            folder = std::string(home != nullptr && *home != 0 ? home : "/tmp") + "/.local/share";
        }
        if (folder.back() != '/') folder += '/';
        folder += "zr_drawconv/HPGLFILE/";
    }
    if (folder.back() != '/') folder += '/';
    MakeFolders(folder);
    return CMyStringW(Utf8ToUtf16(folder).c_str());
}
