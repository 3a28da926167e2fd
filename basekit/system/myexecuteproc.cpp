// Program paths and path splitting; see myexecuteproc.h.
#include "basekit/system/myexecuteproc.h"

#include <sys/stat.h>
#include <unistd.h>

#include "basekit/system/vcdumpmessage.h"
#include "platform/win/textconv.h"

namespace {
constexpr int kPathUnits = MAX_PATH - 1;  // characters that fit the path buffer
}

CString CMyExecuteProc::GetCurApplicationFilePath() {
    char buffer[4096];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) return CString();
    std::u16string path = Utf8ToUtf16(std::string_view(buffer, static_cast<size_t>(n)));
    if (path.size() > static_cast<size_t>(kPathUnits)) path.resize(kPathUnits);
    return CString(std::move(path));
}

CString CMyExecuteProc::GetCurApplicationFileDirection() {
    CString path = GetCurApplicationFilePath();
    struct stat info;
    if (path.IsEmpty() || ::stat(path.ToUtf8().c_str(), &info) != 0) return CString();
    // The file system's own name of the file is the text behind the last '/'.
    int slash = path.ReverseFind(u'/');
    return path.Left(slash + 1);
}

CString CMyExecuteProc::GetCurApplicationFileName() {
    CString path = GetCurApplicationFilePath();
    int slash = path.ReverseFind(u'/');
    MY_ASSERT(slash >= 0);
    return path.Mid(slash + 1, 1000);
}

CString CMyExecuteProc::GetCurApplicationFileName2() {
    CString drive, dir, name, ext;
    SplitPath(GetCurApplicationFilePath(), drive, dir, name, ext);
    return name;
}

void CMyExecuteProc::SplitPath(const CString& path, CString& drive, CString& dir, CString& fname, CString& ext) {
    std::u16string_view rest(path.str());
    std::u16string_view d, f, n, e;
    if (rest.size() >= 2 && rest[1] == u':') {
        d = rest.substr(0, 2);
        rest.remove_prefix(2);
    }
    size_t sep = rest.find_last_of(u"\\/");
    if (sep != std::u16string_view::npos) {
        f = rest.substr(0, sep + 1);
        rest.remove_prefix(sep + 1);
    }
    size_t dot = rest.rfind(u'.');
    if (dot != std::u16string_view::npos) {
        n = rest.substr(0, dot);
        e = rest.substr(dot);
    } else {
        n = rest;
    }
    if (f.size() > 255 || n.size() > 255 || e.size() > 255) {
        drive.Empty();
        dir.Empty();
        fname.Empty();
        ext.Empty();
        return;
    }
    drive = CString(d);
    dir = CString(f);
    fname = CString(n);
    ext = CString(e);
}
