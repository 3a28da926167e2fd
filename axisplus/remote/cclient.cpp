#include "axisplus/remote/cclient.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "basekit/serialize/flatpack.h"
#include "basekit/threads/autolock.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/performancetime.h"
#include "platform/win/filereplace.h"
#include "platform/win/msgbox.h"
#include "platform/win/textconv.h"

CGetConnectivityFromUDPBroadCastwithTimeEstimate* g_pConnectivity = nullptr;
CMyCriticalSection g_hConnectivityLock;

namespace {

std::mutex g_settingsLock;
DeploySettings g_settings;

class CDeployConnectivity : public CGetConnectivityFromUDPBroadCastwithTimeEstimate {
public:
    ~CDeployConnectivity() override { ReleaseSubClass_CGetConnectivityFromUDPBroadCastwithTimeEstimate(); }
};

std::u16string U(const WCHAR* p) { return p ? std::u16string(p) : std::u16string(); }
std::u16string U(const CMyStringW& s) {
    return s.GetLength() ? std::u16string(s.GetBuffer(), static_cast<size_t>(s.GetLength())) : std::u16string();
}

// The characters of a reply up to its first NUL (or its end).
CMyStringW TextOf(const std::string& data) {
    std::u16string wide(data.size() / 2, u'\0');
    if (!wide.empty()) std::memcpy(wide.data(), data.data(), wide.size() * 2);
    const size_t nul = wide.find(u'\0');
    if (nul != std::u16string::npos) wide.resize(nul);
    return CMyStringW(wide.c_str());
}

std::string Narrow(const WCHAR* p) { return Utf16ToUtf8(U(p)); }

}  // namespace

DeploySettings GetDeploySettings() {
    std::lock_guard<std::mutex> hold(g_settingsLock);
    return g_settings;
}

void SetDeploySettings(const DeploySettings& settings) {
    std::lock_guard<std::mutex> hold(g_settingsLock);
    g_settings = settings;
}

void DeleteDeployConnectivity() {
    CAutoLock<CMyCriticalSection> hold(&g_hConnectivityLock);
    delete g_pConnectivity;
    g_pConnectivity = nullptr;
}

Cclient::Cclient() : CTcpWaitRetTranslate(50, 50) {
    // A file of the agent's default limit arrives whole in one reply.
    SetMaxRecvFrameLength(kTcpDefaultMaxRecvFrame + 64);
    CAutoLock<CMyCriticalSection> hold(&g_hConnectivityLock);
    if (!g_pConnectivity) {
        const DeploySettings s = GetDeploySettings();
        auto* discovery = new CDeployConnectivity();
        discovery->Init(s.UdpPort, s.BroadcastAddress.c_str(), 1);
        discovery->StartBroadcastThread(100, 500);
        g_pConnectivity = discovery;
    }
}

Cclient::~Cclient() { ReleaseSubClass_CTcpWaitRetTranslate(); }

int Cclient::ConnectTargetIP(const WCHAR* ip, unsigned int port, int priority, int recvSendPriority) {
    if (!CTcpWaitRetTranslate::ConnectTargetIP(ip, port, priority, recvSendPriority)) return 0;
    SetTimeOutTimeTick(GetDeploySettings().IdleTimeOutMs);
    return 1;
}

int Cclient::ConnectTargetIPRetry(const WCHAR* ip, int port, int priority) {
    CPerformanceTimeValue clock;
    clock.InitBeginTime(0);
    int result = 0;
    for (;;) {
        // An attempt waits no longer than the time left: an agent whose
        // handshake answers are lost (a link that drops them) would hold a
        // plain connect for the system's two minutes of retries.
        const double left = 2000 - clock.GetCurPerformanceTimeFromBeginTimeMsDouble();
        SetConnectTimeOutMs(left > 1 ? static_cast<int>(left) + 1 : 1);
        result = ConnectTargetIP(ip, static_cast<unsigned int>(port), priority, 0);
        if (result) break;
        ::usleep(1000);
        if (clock.GetCurPerformanceTimeFromBeginTimeMsDouble() > 2000) break;
    }
    SetConnectTimeOutMs(-1);
    return result;
}

int Cclient::UserCloseConnect() {
    CloseConnect();
    MY_ASSERT(!BeChannelOpen(), u"Cclient::UserCloseConnect: the socket is still up after the close");
    return 1;
}

void Cclient::OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(int code, void*, int) {
    if (code == 3) AfxMessageBox(u"超时");
    if (code == 4) AfxMessageBox(u"服务器写入文件出错");
}

void Cclient::OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(unsigned int, int code, void*, int length) {
    CMyStringW text;
    text.Format(u"Cclient: a request %d of %d bytes from the deployment service is not served and was dropped\r\n",
                code, length);
    MY_TRACE0(text.GetBuffer());
}

namespace {
// The reply reader that keeps a copy of the data (context: the std::string, or null).
void KeepReply(void* context, int, const char* data, int length) {
    if (context) static_cast<std::string*>(context)->assign(data, static_cast<size_t>(length));
}
}  // namespace

int Cclient::Ask(int code, const void* data, int length, int& replyCode, std::string* reply) {
    return AskRead(code, data, length, replyCode, KeepReply, reply);
}

int Cclient::AskRead(int code, const void* data, int length, int& replyCode, ReplyReader reader, void* context) {
    unsigned int queueId = 0;
    const int sent = SendStartPairPackMsg(queueId, code, data, length);
    return AwaitReply(queueId, sent, replyCode, reader, context);
}

int Cclient::AskWritten(int code, int length, DataWriter writer, void* context, int& replyCode,
                        std::string* reply) {
    unsigned int queueId = 0;
    const int sent = SendStartPairPackMsgWritten(queueId, code, length, writer, context);
    return AwaitReply(queueId, sent, replyCode, KeepReply, reply);
}

int Cclient::AwaitReply(unsigned int queueId, int sent, int& replyCode, ReplyReader reader, void* context) {
    int replyLength = 0;
    int replied = 0;
    // A request that was not sent has no reply to wait for.
    if (!sent || !WaitForRetPackMsg(queueId, replied, replyLength)) {
        ReleasePackMsgData(queueId);
        return 0;
    }
    replyCode = replied;
    const char* p = static_cast<const char*>(GetRetPackMsgData(queueId));
    reader(context, replied, p && replyLength > 0 ? p : "", replyLength > 0 ? replyLength : 0);
    ReleasePackMsgData(queueId);
    return 1;
}

int Cclient::AskText(int code, const CMyStringW& text, int& replyCode, std::string* reply) {
    std::u16string wide = U(text);
    wide.push_back(u'\0');
    return Ask(code, wide.data(), static_cast<int>(wide.size() * 2), replyCode, reply);
}

int Cclient::SendFile2Server(const WCHAR* localPath, CMyStringW remotePath) {
    const int fd = ::open(Narrow(localPath).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    // Writers that lock the file are kept out while it is read. The whole
    // file travels in one frame: one above the frame limit is refused here.
    struct stat st {};
    const bool readable = ::flock(fd, LOCK_SH | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                          st.st_size <= GetMaxRecvFrameLength() - 64;
    int code = 0;
    // The file is read straight into the write request's frame; a read that
    // fails or ends early sends no write request.
    int file = fd;
    const int asked = readable && AskText(1, remotePath, code, nullptr) && code != 0 &&
                      AskWritten(
                          2, static_cast<int>(st.st_size),
                          [](void* context, unsigned char* dst, int length) {
                              const int from = *static_cast<int*>(context);
                              size_t at = 0;
                              while (at < static_cast<size_t>(length)) {
                                  const ssize_t n = ::read(from, dst + at, static_cast<size_t>(length) - at);
                                  if (n < 0 && errno == EINTR) continue;
                                  if (n <= 0) return false;
                                  at += static_cast<size_t>(n);
                              }
                              return true;
                          },
                          &file, code, nullptr);
    ::close(fd);
    return asked ? code : 0;
}

int Cclient::FetchInto(int fd, const CMyStringW& remotePath, bool emptyFirst, bool& whole) {
    // The file is written straight from the reply, without a copy of it.
    struct Sink {
        int fd;
        bool empty;
        bool whole;
    } sink{fd, emptyFirst, true};
    const auto toFile = [](void* context, int replied, const char* data, int length) {
        auto* to = static_cast<Sink*>(context);
        if (replied != 1) return;
        if (to->empty && ::ftruncate(to->fd, 0) != 0) {
            to->whole = false;
            return;
        }
        to->whole = zrfile::WriteAll(to->fd, data, static_cast<size_t>(length));
    };
    int code = 0;
    const int asked =
        AskText(1, remotePath, code, nullptr) && code != 0 && AskRead(10, nullptr, 0, code, toFile, &sink);
    whole = sink.whole;
    return asked ? code : 0;
}

int Cclient::GetFileFromServer(const WCHAR* localPath, CMyStringW remotePath) {
    // The agent's copy goes to a temporary beside the local file, which
    // replaces the file only once all of it is on the disk: a refused
    // request, a file the agent does not have, a link lost before the whole
    // reply or a local disk that takes not all of it leaves the earlier file
    // as it was (and makes none where there was none).
    const std::string path = Narrow(localPath);
    struct stat before {};
    const bool isNew = ::stat(path.c_str(), &before) != 0 && errno == ENOENT;
    int code = 0;
    bool whole = true;
    const zrfile::ReplaceResult replaced = zrfile::ReplaceWholeWith(path, [&](int fd) {
        struct stat made {};
        // A new file gets the mode a download always gave it.
        if (isNew && ::fstat(fd, &made) == 0) ::fchmod(fd, made.st_mode & 0644);
        code = FetchInto(fd, remotePath, false, whole);
        if (code == 1 && whole) return true;
        if (code != 1) errno = EIO;
        return false;
    });
    if (replaced == zrfile::ReplaceResult::Replaced) return 1;
    if (replaced == zrfile::ReplaceResult::Failed) return code == 1 ? 0 : code;  // the local disk refused: not a download
    // A file that must stay the file it is (more links to it, a device,
    // another user's file, a folder that takes no new file) is written in
    // place, and emptied only when the agent's copy has come.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return 0;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    code = FetchInto(fd, remotePath, regular, whole);
    const bool closed = ::close(fd) == 0;
    return code == 1 && !(whole && closed) ? 0 : code;
}

int Cclient::GetFileCRCFromServer(CMyStringW remotePath, int& crc) {
    int code = -1;
    std::string data;
    if (!AskText(0, remotePath, code, &data) || code != 0 || data.size() < 4) return 0;
    std::memcpy(&crc, data.data(), 4);
    return 1;
}

int Cclient::RunExeOnServer(CMyStringW programPath) {
    int code = 0;
    return AskText(6, programPath, code, nullptr) ? code : 0;
}

int Cclient::CloseExeOnServer(const WCHAR* programPath) {
    std::u16string path = U(programPath);
    const size_t at = path.find_last_of(u"/\\");
    if (at != std::u16string::npos) path.erase(0, at + 1);
    int code = 0;
    return AskText(7, CMyStringW(path.c_str()), code, nullptr) ? code : 0;
}

int Cclient::Request8OnServer(CMyStringW path) {
    int code = 0;
    return AskText(8, path, code, nullptr) ? code : 0;
}

int Cclient::Request9OnServer(int value) {
    int code = 0;
    return Ask(9, &value, 4, code, nullptr) ? code : 0;
}

int Cclient::AskForText(int code, const CMyStringW* path, CMyStringW& text, int& replyCode) {
    std::string data;
    const int replied = path ? AskText(code, *path, replyCode, &data) : AskText(code, CMyStringW(), replyCode, &data);
    if (replied && replyCode == code) text = TextOf(data);
    return replied;
}

int Cclient::Remote7ZipOnServer(CMyStringW path, CMyStringW& text) {
    int code = 0;
    return AskForText(13, &path, text, code);
}

int Cclient::Request14OnServer(CMyStringW path, CMyStringW& text) {
    int code = 0;
    return AskForText(14, &path, text, code);
}

int Cclient::Request15OnServer(CMyStringW path, CMyStringW& text) {
    int code = 0;
    return AskForText(15, &path, text, code);
}

int Cclient::Request16OnServer(CMyStringW& text) {
    int code = 0;
    return AskForText(16, nullptr, text, code);  // one NUL: 2 bytes
}

int Cclient::Request17OnServer(CMyStringW path, CMyStringW& text) {
    int code = 0;
    return AskForText(17, &path, text, code) ? code : 0;
}

int Cclient::Request11OnServer(CMyStringW& text) {
    int code = 0;
    std::string data;
    if (!Ask(11, nullptr, 0, code, &data)) return 0;
    text = TextOf(data);
    return 1;
}

int Cclient::Request12OnServer(CMyStringW& text) {
    int code = 0;
    std::string data;
    const int replied = AskText(12, text, code, &data);
    if (replied) text = TextOf(data);
    UserCloseConnect();
    return replied;
}

int Cclient::GetServerPathFromServer(CMyStringW& path) {
    int code = 0;
    std::string data;
    if (!Ask(18, nullptr, 0, code, &data) || code != 18) return 0;
    path = TextOf(data);
    return 1;
}

int Cclient::GetStringListFromServer(CMyStringW path, CMyArray<CMyStringW>& list) {
    int code = 0;
    std::string data;
    if (!AskText(19, path, code, &data) || code != 19) return 0;
    // The agent's bytes are read as a checked chain: a count record that is
    // not one i32, or fewer texts than announced, is refused, not trusted.
    CPackArray2FlatBufferDatas pack;
    pack.InitGetArray(data.data(), static_cast<int>(data.size()));
    CMyArray<CMyStringW> read;
    if (!CVariableArg2FlatData::ReadStringArray(pack, read)) {
        MY_TRACE0(u"Cclient: the folder list of the deployment service is malformed and was not used\r\n");
        return 0;
    }
    list = read;
    return 1;
}

int Cclient::GetMasterClientIPList(CMyArray<master2client>& list) {
    CMyArray<in_addr> addresses;
    CMyArray<CMyStringW> texts;
    CEthernetUntility::GetHostIPList(addresses, texts);
    for (int i = 0; i < addresses.GetSize(); ++i) {
        master2client record;
        record.master_ip = addresses[i];
        CMyArray<unsigned int> remotes;
        CMyArray<double> times;
        {
            CAutoLock<CMyCriticalSection> hold(&g_hConnectivityLock);
            if (g_pConnectivity)
                g_pConnectivity->GetAllRemoteMachineIPFromMasterMachineIP(addresses[i].s_addr, remotes, times, 1);
        }
        if (remotes.GetSize() == 0) continue;
        for (int j = 0; j < remotes.GetSize(); ++j) record.client_ips.Add(remotes[j]);
        list.Add(record);
    }
    for (int i = 0; i < list.GetSize(); ++i) {
        const unsigned char* m = reinterpret_cast<const unsigned char*>(&list[i].master_ip);
        CMyStringW line;
        line.Format(u"master_ip:%d.%d.%d.%d\r\n", m[0], m[1], m[2], m[3]);
        MY_TRACE0(line.GetBuffer());
        for (int j = 0; j < list[i].client_ips.GetSize(); ++j) {
            const unsigned int c = list[i].client_ips[j];
            const unsigned char* o = reinterpret_cast<const unsigned char*>(&c);
            line.Format(u"%d.%d.%d.%d To %d.%d.%d.%d\r\n", m[0], m[1], m[2], m[3], o[0], o[1], o[2], o[3]);
            MY_TRACE0(line.GetBuffer());
        }
    }
    return 1;
}
