#include "axisplus/remote/myremoteupdate.h"

#include <string>

#include "axisplus/remote/remotefileopt.h"
#include "basekit/buffers/buffer.h"
#include "basekit/buffers/crcfile.h"
#include "basekit/system/myfilecopy.h"
#include "basekit/system/myfileedit.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"

namespace {

std::u16string U(const CMyStringW& s) {
    return s.GetLength() ? std::u16string(s.GetBuffer(), static_cast<size_t>(s.GetLength())) : std::u16string();
}

// The part after the last "/" or "\".
std::u16string FileName(const std::u16string& path) {
    const size_t at = path.find_last_of(u"/\\");
    return at == std::u16string::npos ? path : path.substr(at + 1);
}

// FullCloseExe with the caller's CRemoteFileOpt.
int CloseAll(CRemoteFileOpt& opt, const std::u16string& ip, const std::u16string& program) {
    int answer;
    // Each 1 closed one instance; more may run.
    while ((answer = opt.RemoteUpdate_CloseExe(ip.c_str(), program.c_str())) == 1) {
    }
    return answer == 0 ? 1 : 0;
}

int Start(CRemoteFileOpt& opt, const std::u16string& ip, const std::u16string& program) {
    return opt.RemoteUpdate_RunExe(ip.c_str(), program.c_str()) == 1 ? 1 : 0;
}

}  // namespace

int C_MyRemoteUpdate::FullCloseExe(CMyStringW ip, CMyStringW programName) {
    CRemoteFileOpt opt;
    return CloseAll(opt, U(ip), U(programName));
}

int C_MyRemoteUpdate::UpdateExecAndRun(CMyStringW ip, CMyStringW localFile, CMyStringW remoteFolder,
                                       CMyStringW programName) {
    CRemoteFileOpt opt;
    const CMyStringW local = CMyFileCopy::GetAbsPath(localFile);
    CMyFileCopy::NormDir(remoteFolder);
    const std::u16string remote = U(remoteFolder) + U(programName);
    if (!CloseAll(opt, U(ip), U(programName))) return 0;
    CMyStringW message;
    const int sent = opt.RemoteUpdate_SendFile(U(ip).c_str(), U(local).c_str(), remote.c_str(), message);
    if (sent != 1 && sent != 5) return 0;
    return Start(opt, U(ip), remote);
}

int C_MyRemoteUpdate::UpdateExecAndRun2(const WCHAR* ip, CMyArray<CMyStringW> localFiles, CMyStringW remoteFolder,
                                        CMyStringW programName) {
    CRemoteFileOpt opt;
    const std::u16string host = ip ? ip : u"";
    CMyArray<CMyStringW> paths;
    for (int i = 0; i < localFiles.GetSize(); ++i) {
        const CMyStringW path = CMyFileCopy::GetAbsPath(localFiles[i]);
        MY_ASSERT(U(path).find_last_of(u"/\\") != std::u16string::npos,
                  u"UpdateExecAndRun2: a local file path without a folder");
        paths.Add(path);
    }
    const std::u16string program = FileName(U(programName));
    CMyFileCopy::NormDir(remoteFolder);
    const std::u16string folder = U(remoteFolder);
    if (!CloseAll(opt, host, program)) return 0;
    for (int i = 0; i < paths.GetSize(); ++i) {
        const std::u16string local = U(paths[i]);
        CMyStringW message;
        const int sent = opt.RemoteUpdate_SendFile(host.c_str(), local.c_str(), (folder + FileName(local)).c_str(), message);
        if (sent != 1 && sent != 5) {
            const std::u16string text = u"\"" + local + u"\"\n\n部署文件失败 , " + U(message);
            AfxMessageBox(text.c_str());
            return 0;
        }
    }
    return Start(opt, host, folder + program);
}

int C_MyRemoteUpdate::CheckFileEqual(CString ip, CString localFile, CString remoteFile, int& equal) {
    CRemoteFileOpt opt;
    int remote = 0;
    const int asked = opt.RemoteUpdate_GetFileCRC(ip.GetString(), remoteFile.GetString(), remote);
    if (asked == 2) return 0;
    equal = 0;
    unsigned int local = 0;
    if (asked == 1 && CFileCRC32().GetFileCRC32(localFile.GetString(), local))
        equal = local == static_cast<unsigned int>(remote) ? 1 : 0;
    return 1;
}

int C_MyRemoteUpdate::GenFingerprintFile(CString file, CString& suffix) {
    CRemoteFileOpt opt;
    suffix = u"cu";
    unsigned int crc = 0;
    if (!CFileCRC32().GetFileCRC32(file.GetString(), crc)) return 0;
    const unsigned char bytes[4] = {static_cast<unsigned char>(crc), static_cast<unsigned char>(crc >> 8),
                                    static_cast<unsigned char>(crc >> 16), static_cast<unsigned char>(crc >> 24)};
    CBuffer content;
    content.SetBuffer(bytes, 4);
    CString target = file;
    target += suffix;
    return CMyFileEdit::ExportFile(target.GetString(), content) ? 1 : 0;
}
