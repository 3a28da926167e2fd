#include "axisplus/remote/my7zip.h"

#include <string>

#include "basekit/system/myexecuteproc.h"
#include "basekit/hooks/vcdumpmessage.h"

namespace {

std::u16string Quoted(const WCHAR* path) {
    const CMyStringW q = CCmdLineExecute::QuoteArgument(path);
    return std::u16string(q.GetBuffer(), static_cast<size_t>(q.GetLength()));
}

std::u16string Text(const CMyStringW& s) {
    return s.GetLength() ? std::u16string(s.GetBuffer(), static_cast<size_t>(s.GetLength())) : std::u16string();
}

std::u16string Text(const CString& s) { return std::u16string(s.GetString()); }

}  // namespace

CMy_7zip::CMy_7zip() : m_str7zipDir(u"/usr/bin/") {}

CMy_7zip::~CMy_7zip() = default;

int CMy_7zip::Run(const std::u16string& command, CMyStringW& output) {
    const int result = m_cmd.ExecuteCmdLine(command.c_str(), output, -1);
    MY_TRACE0(output.GetLength() ? output.GetBuffer() : u"");
    return result;
}

int CMy_7zip::DoZip(const WCHAR* source, const WCHAR* archive, CMyStringW& output) {
    // The switches and their spacing as 7-Zip's own command lines have them.
    return Run(Text(m_str7zipDir) + u"7z a -t7z  -y -ssw -mx1  " + Quoted(archive) + u"  " + Quoted(source), output);
}

int CMy_7zip::DoZipToSameDir(const WCHAR* source, CMyStringW& output) {
    CString drive, dir, name, ext;
    CMyExecuteProc::SplitPath(CString(source ? source : u""), drive, dir, name, ext);
    const std::u16string archive = Text(drive) + Text(dir) + Text(name) + u".7z";
    return DoZip(source, archive.c_str(), output);
}

int CMy_7zip::UnZip(const WCHAR* archive, const WCHAR* destination, CMyStringW& output) {
    return Run(Text(m_str7zipDir) + u"7z x  -y -ssw  " + Quoted(archive) + u" -o" + Quoted(destination), output);
}

int CMy_7zip::UnZipToSameDir(const WCHAR* archive, CMyStringW& output) {
    CString drive, dir, name, ext;
    CMyExecuteProc::SplitPath(CString(archive ? archive : u""), drive, dir, name, ext);
    std::u16string folder = Text(drive) + Text(dir);
    if (folder.empty()) folder = u"./";  // an archive named without a folder lies in the working folder
    return UnZip(archive, folder.c_str(), output);
}

int CMy_7zip::MyDeleteFile(const WCHAR* path, CMyStringW& output) {
    return Run(u"rm -f -- " + Quoted(path), output);
}

int CMy_7zip::ReBootTarget(CMyStringW& output) { return Run(u"shutdown -r now", output); }
