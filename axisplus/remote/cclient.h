// Cclient: the client end of the link to DeployAgent, the deployment service
// of a controller PC (TCP port 55666 by default). Each member sends one
// request (two for an upload or a download) over the framed request/reply
// link, waits for its reply and hands back a result, a value, a text or a
// file. A file travels whole in one message.
//
// Request payload {i32 code, u32 queue id, data}; reply {i32 code, u32
// queue id, data}; texts are UTF-16LE with one NUL (n characters: 2n + 2
// bytes).
//
// Each connected link runs the framed link's idle time-out (keep-alive about
// every 2.5 s, closed after 10 s of silence; the agent adopts it), so a wait
// for a PC that has vanished ends with no reply (result 0) instead of never;
// a live but slow agent keeps the link alive.
//
// The first Cclient creates the process-wide discovery object
// g_pConnectivity, which asks for DeployAgents on the broadcast address of
// the deployment setting (default "127.255.255.255": loopback only;
// "255.255.255.255" is the operator's explicit choice) every 100 ms.
// CRemoteFileOpt's destructor deletes it.
//
// Peer input is checked: a request sent by the far end is dropped with a
// trace line; a folder list whose count record is not one i32, or that holds
// fewer texts than it announces, gives result 0.
#pragma once

#include <arpa/inet.h>

#include <string>

#include "basekit/containers/myarray.h"
#include "basekit/containers/mystringw.h"
#include "basekit/net/tcpwaitrettranslate.h"
#include "basekit/net/udpdiscoveryrtt.h"
#include "basekit/locks/mycriticalsection.h"

// The process-wide deployment setting.
struct DeploySettings {
    unsigned short TcpPort = 55666;                     // DeployAgent's TCP port
    unsigned short UdpPort = 55667;                     // its discovery port
    std::u16string BroadcastAddress = u"127.255.255.255";  // where the discovery questions go
    int CloseWaitMs = 1000;                             // CRemoteFileOpt's destructor waits this long
    int IdleTimeOutMs = 10000;                          // a link silent this long is closed
};
DeploySettings GetDeploySettings();
void SetDeploySettings(const DeploySettings& settings);

// One local IPv4 address and the remote hosts that answered through it.
struct master2client {
    in_addr master_ip{};                 // octets a.b.c.d in memory order
    CMyArray<unsigned int> client_ips;   // remote addresses, the same byte order
};

// The process-wide discovery object; null until the first Cclient.
extern CGetConnectivityFromUDPBroadCastwithTimeEstimate* g_pConnectivity;
// Serialises the creation and deletion of g_pConnectivity.
extern CMyCriticalSection g_hConnectivityLock;
// Deletes the discovery object (its broadcast thread ends) and sets it null.
void DeleteDeployConnectivity();

class Cclient : public CTcpWaitRetTranslate {
public:
    Cclient();
    ~Cclient() override;

    // Connects to ip:port and turns the idle time-out on; 1 connected, 0 not.
    int ConnectTargetIP(const WCHAR* ip, unsigned int port, int priority, int recvSendPriority);
    // Repeats ConnectTargetIP 1 ms apart for at most 2000 ms, each attempt
    // bounded by the time left; the last result.
    int ConnectTargetIPRetry(const WCHAR* ip, int port, int priority);
    // Closes the link (the socket is down afterwards); 1.
    int UserCloseConnect();

    int SendFile2Server(const WCHAR* localPath, CMyStringW remotePath);
    int GetFileFromServer(const WCHAR* localPath, CMyStringW remotePath);
    int GetFileCRCFromServer(CMyStringW remotePath, int& crc);
    int RunExeOnServer(CMyStringW programPath);
    int CloseExeOnServer(const WCHAR* programPath);
    int Request8OnServer(CMyStringW path);
    int Request9OnServer(int value);
    int Remote7ZipOnServer(CMyStringW path, CMyStringW& text);
    int Request14OnServer(CMyStringW path, CMyStringW& text);
    int Request15OnServer(CMyStringW path, CMyStringW& text);
    int Request16OnServer(CMyStringW& text);
    int Request17OnServer(CMyStringW path, CMyStringW& text);
    int Request11OnServer(CMyStringW& text);
    // Sends text as its path, overwrites it with the reply, then closes the link.
    int Request12OnServer(CMyStringW& text);
    int GetServerPathFromServer(CMyStringW& path);
    int GetStringListFromServer(CMyStringW path, CMyArray<CMyStringW>& list);
    // The remote hosts the discovery heard through each local address; no TCP traffic; 1.
    int GetMasterClientIPList(CMyArray<master2client>& list);

protected:
    void OnConnect() override {}
    void OnCloseConnect() override {}
    void OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(int code, void* data, int length) override;
    void OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(unsigned int queueId, int code, void* data,
                                                          int length) override;

private:
    // One request: 1 with the reply code (and its data when reply is given),
    // 0 when the link dropped before the reply.
    int Ask(int code, const void* data, int length, int& replyCode, std::string* reply);
    // Ask whose length bytes of data the writer makes in the request's frame;
    // 0 also when the writer gave false (nothing is sent then).
    int AskWritten(int code, int length, DataWriter writer, void* context, int& replyCode, std::string* reply);
    // Takes a reply's code and data (the data valid only during the call).
    using ReplyReader = void (*)(void* context, int replyCode, const char* data, int length);
    // Ask whose reply data goes to the reader instead of a copy.
    int AskRead(int code, const void* data, int length, int& replyCode, ReplyReader reader, void* context);
    // The reply of the request queueId (sent: the send's result) to the
    // reader; releases the slot.
    int AwaitReply(unsigned int queueId, int sent, int& replyCode, ReplyReader reader, void* context);
    int AskText(int code, const CMyStringW& text, int& replyCode, std::string* reply);
    // Requests 1 and 10 of a download: the file the agent sends (code 1) is
    // written to fd, emptied first when emptyFirst. The code of request 10
    // (0 when it was not asked or no reply came); whole false when the local
    // write failed.
    int FetchInto(int fd, const CMyStringW& remotePath, bool emptyFirst, bool& whole);
    // Requests 13 to 17: 1 when a reply came; the text only from the request's own code.
    int AskForText(int code, const CMyStringW* path, CMyStringW& text, int& replyCode);
};
