// CVovoziVuzodoverClient_Tcp: AxisLink's controller client over the grouped
// TCP request/reply link. It connects to PulseHost, runs the handshake
// (request 0 -> reply 1) and the capability check (request 29 -> reply 30),
// and gives the client core its send and request primitives.
//
// Every reply and push of the server is outside input: a reply of the wrong
// id or length is refused (traced, 0 returned, the queue entry released),
// never raised; a request waits at most RequestTimeOutSettingMs() for its reply.
//
// A handshake whose thread count lies outside 1..kClientMaxServerThreads is
// refused like one that is not accepted, and so is a capability reply with
// more than kClientMaxAxisCount logical or physical axes. The logical and
// physical axis counts and the thread count of the first server the process
// connects to are process-wide: a later server of another
// shape is refused (link closed, 0, the reason as the connect error text).
//
// A link that makes no progress in the middle of a frame for
// kClientFrameStallMs, or whose waiting frames the server takes none of for
// that long, is closed by the connection monitor (the rules of
// CTcpLinkGuard), which then stores the lost link as for any other, and the
// application connects again.
// A link idle between frames is never closed for it.
//
// Threads: the error watcher and the connection monitor start at the end of
// the constructor, the link's receive and dispatch threads at each connect,
// its flush thread with the first message; all of them call this object's
// virtual operations. The class is final, so its constructor is the last to
// set the object's dispatch table before a worker starts and its destructor
// the first to run: it stops the workers and the link's threads before any
// part of the object is taken down.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "axislink/client/core/requesttimeout.h"
#include "axislink/client/core/vovozivuzodoverclient.h"
#include "basekit/net/tcpwaitrettranslate.h"

// The protocol version this client speaks and the fixed values of reply 30.
constexpr long long kClientProtocolVersion = 2022010501;
// The most controller threads a server may have for this client: thread
// checks before any connection use it, and the alias of a remapped thread
// (high * 65536 + low, RemapThreadID) is no thread number once its high part
// is above 0. A handshake that reports more is refused.
constexpr int kClientMaxServerThreads = 65536;
// The most axes, logical or physical, a server may report for this client:
// as many as one reply can carry positions for. The positions of all axes
// (requests 25 and 27) come back as one reply, a flat pack of one double array
// (16-byte item head, 8 bytes an axis) behind the reply's head (message id,
// queue id: 8), its group record's head (8), the group's head (16) and the
// frame's head (16), and a frame is at most the link's receive maximum. With
// the 64 MiB default that is 8,388,600 axes. A server reporting more could
// never be asked for its positions, and the count sizes the builders' and the
// math pack's per-axis arrays: such a capability reply is refused.
constexpr int ClientMaxAxisCount(int nMaxRecvFrameBytes) {
    return (nMaxRecvFrameBytes - static_cast<int>(sizeof(TcpFrameHeader) + sizeof(GroupHeader)) - 8 - 8 - 16) / 8;
}
constexpr int kClientMaxAxisCount = ClientMaxAxisCount(kTcpDefaultMaxRecvFrame);
// A link that receives nothing for this long in the middle of a frame is
// closed as lost (the server's links have the same bound): a frame whose
// length field grew on the way would otherwise hold the link open for good,
// every call ending at its bound with 0 and no lost link ever seen. The
// same holds for frames waiting to be sent that the server takes no byte of
// (a server stopped or hung, a cable pulled): every sender would wait for
// room for good.
constexpr int kClientFrameStallMs = 10000;

class CVovoziVuzodoverClient_Tcp final : public CVovoziVuzodoverClient, public CTcpWaitRetTranslate_HugePackSend {
public:
    CVovoziVuzodoverClient_Tcp();
    ~CVovoziVuzodoverClient_Tcp() override;

    // Connects to pServerIP on the base port + iControlerPort (which must be
    // 0), shakes hands and checks the capability. 1 when connected; 0 with
    // the reason through pErroRetCodeStr (valid until the next connect) or,
    // when it is null, in a message box. Calls from several threads run one
    // after the other: the first connects, a later one finds the client
    // connected (0 with that text; no report).
    int ConnectControlServer(const WCHAR* pServerIP, int iControlerPort, WCHAR** pErroRetCodeStr);

    int GetServerThreadCount() override { return m_nServerThreadCount; }
    int GetProcessAxisCount() override;
    int GetProcessThreadCount() override;
    int BeConnectWatched() override { return BeConnect() && m_bHandshakeDone; }
    int SendNormalPackMsg_Client(int nMsg, void* pData, int nLen) override;
    // The receive maximum less the frame's, the group's, its record's and
    // the reply's heads (16 + 16 + 8 + 8 bytes).
    int GetMaxReplyPayloadBytes() override {
        return GetMaxRecvFrameLength() - static_cast<int>(sizeof(TcpFrameHeader) + sizeof(GroupHeader)) - 8 - 8;
    }
    // A link the process's parent made (the client came through fork()) is
    // not this process's: it counts as down here, so nothing is sent on it
    // and no call waits for the link's locks, which a thread of the parent
    // may have held at the fork.
    int BeConnect() override { return OwnLink() && CTcpWaitRetTranslate_HugePackSend::BeConnect(); }
    // Sets the send mode of one-way messages: 1 grouped (flushed once per
    // tick-count step), 0 each call returns after the send FIFO emptied.
    void SetInsBufferEnable(int bInsBufferEnable) { m_bInsBufferEnable = bInsBufferEnable; }
    // The link's reply time-out; only while connected.
    int SetTimeOutTimeTick(int nTimeOutTimeTick) override;
    int GetTimeOutTimeTick() const { return m_nTimeOutTick; }
    std::u16string GetServerIPStr() const { return m_strServerIP; }

    // ---- controller user files (over the file-transfer service of the
    // server's host). pName must be a plain file name: empty names, names
    // holding '\\' or '/', "." and ".." give 0 before any transfer. ----
    // Uploads pSendLocalFilePath as user file pTargetControlerFileName; the
    // previous version is kept as a backup until the upload completed.
    // 1 done; 0 link down, refused name or interrupted transfer.
    int SendUserFileToControler(const WCHAR* pSendLocalFilePath, const WCHAR* pTargetControlerFileName);
    // Downloads the user file (its backup when an upload did not complete)
    // to pRecvLocalFilePath; bRemoteFileExist 0 when neither exists (result 1).
    int GetUserFileFromControler(const WCHAR* pTargetControlerFileName, const WCHAR* pRecvLocalFilePath,
                                 int& bRemoteFileExist);

    // Request 29: the 11 capability values. 1 with the values; 0 when the
    // link is down, the reply is malformed or holds other fixed values.
    int GetControlServerSupportProperty(int& nLogicControler, int& nInterpolationGroup, int& nInterpolationAxisCount,
                                        int& nPhysicAxisCount, int& nAxisCount, int& nThreadCount,
                                        int& nThreadRegCount, int& nGlobalRegCount, int& nMaxCanIDSupport,
                                        int& nControlerFreq, int& nOutLineSlotCount);

    int RequestReply(int nMsg, const void* pData, int nLen, int nRetMsg, int nRetLen,
                     std::vector<unsigned char>& reply, int* pRetMsg = nullptr) override;

    // Test seam: the base port (3233 in service).
    void SetServerBasePortForTest(int nPort) { m_nBasePort = nPort; }
    // Test seam: the bound of a request's wait.
    void SetRequestTimeOutForTest(int nMs) { m_nRequestTimeOutMs = nMs; }
    // Test seam: the stall bound inside a frame and of waiting frames
    // (kClientFrameStallMs).
    void SetFrameStallBoundForTest(int nMs) { m_nFrameStallMs = nMs; }
    // The process-wide shape, for tests.
    static void GetProcessShape(int& nAxisCount, int& nPhysicAxisCount, int& nThreadCount);

protected:
    void OnConnect() override {}
    // An ended link's handshake is over: a thread that runs on across the
    // reconnect must not meet the next link as if it were done.
    void OnCloseConnect() override { m_bHandshakeDone = 0; }
    void OnRecvFromMasterStanderPackMsg_CWaitRetTranslate(int msg, void* data, int len) override;
    void OnRecvFromMasterSpecialPackMsg_CWaitRetTranslate(unsigned int queueId, int msg, void* data, int len) override;
    // Closes a link stalled inside a frame for the stall bound.
    void OnMonitorPass() override;

private:
    int FailConnect(const std::u16string& text, WCHAR** pErroRetCodeStr, bool bClose);
    int ConnectLocked(const WCHAR* pServerIP, int iControlerPort, WCHAR** pErroRetCodeStr);
    // Whether a message may go out now. A link is up before its handshake
    // is answered, and the server closes a link whose first message is not
    // the handshake: until then only the connecting thread sends, and the
    // other threads' messages fail as on a link that is down (a polling
    // thread that runs on across a reconnect would otherwise cost it).
    bool MaySend() const;
    // Whether this process made the link (not a parent before a fork()).
    bool OwnLink() const;

    std::mutex m_cConnectMutex;  // held for a whole ConnectControlServer

    std::atomic<int> m_bHandshakeDone{0};
    std::atomic<int> m_nLinkForkGeneration{0};  // of the process that connected
    int m_nTimeOutTick = -1;
    // Read by the senders of every application thread.
    std::atomic<int> m_bInsBufferEnable{1};
    std::atomic<unsigned long long> m_nLastFlushTick{0};
    std::atomic<int> m_nServerThreadCount{kClientMaxServerThreads};
    int m_nBasePort = 3233;
    int m_nRequestTimeOutMs = RequestTimeOutSettingMs();
    std::atomic<int> m_nFrameStallMs{kClientFrameStallMs};  // the monitor reads it
    std::u16string m_strServerIP;
    std::u16string m_strConnectError;
};
