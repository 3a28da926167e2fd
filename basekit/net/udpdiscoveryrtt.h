// CGetConnectivityFromUDPBroadCastwithTimeEstimate: the UDP discovery with a
// round-trip time per address pair, an answer time-out, a periodic broadcast
// thread and a caller-defined information block in every answer and echo.
//
// Mode 0 (responder) listens on the agreed port and answers; mode 1 (asker)
// listens on a system-chosen port per local address, asks every period,
// records each answer with its round-trip time and echoes it so that the
// responder measures its own. Packets (all integers little-endian; unused
// bytes 0; docs/arch/udp.md):
//   question, exactly 32 bytes: {u64 0x5367478461958123, u16 reply port at 8,
//     pack counter at 16, asker's f64 ms at 24};
//   answer, 48 + n: {u64 0x1658471462518547, source address at 8, counter at
//     16 and 32, asker's time at 24, responder's time at 40, information};
//   echo, 48 + n: {the answer's magic, the answer's source at 8, answer bytes
//     32-47 at 16, information}.
// Anything else, a question of another length, an answer under 48 bytes or
// one naming another address than the receiving one is ignored. An answer
// older than the newest one of its pair (a late one) keeps the newer one's
// information block.
#pragma once

#include <atomic>

#include "basekit/net/udpdiscovery.h"

inline constexpr uint64_t kUdpRttQuestionMagic = 0x5367478461958123ull;
inline constexpr uint64_t kUdpRttAnswerMagic = 0x1658471462518547ull;

class CUDPNetWork_BroadCastThread : public CBaseBindThread {
public:
    virtual ~CUDPNetWork_BroadCastThread() = default;

protected:
    void User_InitRun(void*) override {}
    void User_WhileLoop(void*) override { User_WhileLoop_UDPNetWork_BroadCastThread(); }
    void User_FinishRun(void*) override {}
    void User_PreEndThread(void*) override {}
    virtual void User_WhileLoop_UDPNetWork_BroadCastThread() = 0;
};

class CGetConnectivityFromUDPBroadCastwithTimeEstimate : public CGetConnectivityFromUDPBroadCast,
                                                          public CUDPNetWork_BroadCastThread {
public:
    CGetConnectivityFromUDPBroadCastwithTimeEstimate() = default;
    // Ends the broadcast thread first.
    ~CGetConnectivityFromUDPBroadCastwithTimeEstimate() override;
    // The broadcast thread, the monitor, the receive threads; a subclass
    // calls it first in its destructor.
    void ReleaseSubClass_CGetConnectivityFromUDPBroadCastwithTimeEstimate();

    // mode 0 responder, nonzero asker; then as the base's Init.
    void Init(unsigned short port, const WCHAR* addressText, int mode);
    // period in ms (> 0, else 0 and nothing starts); time-out in ms (<= 0:
    // none). Both become passes of about 10 ms: x / 10 + 1.
    int StartBroadcastThread(int period, int timeOut);
    int StopBoardcastThread(int wait) { return EndThread(0, wait != 0); }
    // One question cycle from every sender (asker only; requires a target).
    void SendBroadCastToGetConnectivity();
    // Copies of the pairs of one own address: other side's addresses,
    // round-trip times (ms) and information blocks; with a time-out and
    // aliveOnly only those heard within it. 0 when the address is unknown.
    int GetAllRemoteMachineIPFromMasterMachineIP(unsigned int master, CMyArray<unsigned int>& remotes,
                                                 CMyArray<double>& times, CMyArray<CBuffer>& infos, int aliveOnly);
    int GetAllRemoteMachineIPFromMasterMachineIP(unsigned int master, CMyArray<unsigned int>& remotes,
                                                 CMyArray<double>& times, int aliveOnly);
    int GetAllMasterMachineIPFromRemoteMachineIP(unsigned int remote, CMyArray<unsigned int>& masters,
                                                 CMyArray<double>& times, CMyArray<CBuffer>& infos, int aliveOnly);
    int GetAllMasterMachineIPFromRemoteMachineIP(unsigned int remote, CMyArray<unsigned int>& masters,
                                                 CMyArray<double>& times, int aliveOnly);
    // Question cycles of this process so far.
    static uint64_t GetPackCounter();

protected:
    // The mode without queueing the address monitor (tests bind by hand).
    void SetModeForTest(int mode) { m_nMode = mode; }
    void Init_Internal(unsigned short port, const WCHAR* addressText) override;
    void OnRecvUdpPack(void* data, int length, sockaddr_in source, sockaddr_in local) override;
    // The information block this side appends; empty here.
    virtual void GetAppendingInfo(CBuffer& info) { info.AllocateBuffer(0, 0); }
    void User_WhileLoop_UDPNetWork_BroadCastThread() override;

private:
    void AppendInfo(CBuffer& out, const void* header, int headerLength);
    void SendUdpPackToTargetIPAppointLocalIP(unsigned int target, unsigned short port, const void* data, int length,
                                             unsigned int local);
    int GetTargetIpAddressByAnalyzeBroadcastDomain(unsigned int& target, int& broadcast, unsigned int local);
    int SetBroadcastMode(unsigned int local, int mode);
    void OnIncTimeOut();
    // The reply target of a packet from source that arrived on local.
    unsigned int ReplyTarget(unsigned int source, unsigned int local);
    int Query(bool byMaster, unsigned int address, CMyArray<unsigned int>& out, CMyArray<double>& times,
              CMyArray<CBuffer>& infos, int aliveOnly);

    // The newest answer of a pair (asker only): when it arrived (own clock)
    // and when the responder sent it (the responder's clock, answer offset 40).
    struct CNewestAnswer {
        bool bSet = false;
        double dArrival = 0;
        double dAnswered = 0;
    };
    // Whether an answer that arrived at arrival to a question sent at asked,
    // sent by the responder at answered, is older than the newest one of its
    // pair; otherwise it becomes the newest. Under the table lock.
    bool IsOlderThanNewest(CNewestAnswer& newest, double arrival, double asked, double answered);

    int m_nMode = 0;
    CMyArray<CMyArray<CNewestAnswer>> m_aNewestOfMaster;
    CMyArray<CMyArray<double>> m_aRttOfMaster, m_aRttOfRemote;
    CMyArray<CMyArray<int>> m_aCountOfMaster, m_aCountOfRemote;
    CMyArray<CMyArray<CBuffer>> m_aInfoOfMaster, m_aInfoOfRemote;
    std::atomic<int> m_nPeriod{10};
    int m_nPassCounter = 0;
    std::atomic<int> m_nTimeOut{0};
};
