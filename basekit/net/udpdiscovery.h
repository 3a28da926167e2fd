// CGetConnectivityFromUDPBroadCast: which local IPv4 address of this computer
// reaches which other computer.
//
// Every participant runs one object on one agreed UDP port; each object both
// asks and answers. A question (8 bytes {u64 0x1579436478123658}) leaves
// every local address for the target; a participant that hears it answers,
// from each of its own addresses, to the question's source with 16 bytes
// {u64 0x4721658451615478, u32 the source address as seen (the master
// address), 4 bytes 0}. The asker records each answer's pair (master address,
// the answer's source: the remote address) with its arrival time, both ways.
// Questions from this computer's own addresses are not answered, yet their
// source becomes the last questioner.
//
// An address monitor on the object's worker thread binds the sockets about
// one second after Init and again whenever the host's address list changes.
// Tables hold at most 4,096 master and 4,096 remote addresses (newer ones
// are ignored with one trace line); the queries hand out copies under the
// table lock that the receive path takes too. Short or unknown datagrams are
// ignored.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "basekit/containers/myarray.h"
#include "basekit/net/udp.h"
#include "basekit/locks/mycriticalsection.h"
#include "basekit/threads/performancetime.h"
#include "basekit/threads/queuetask_muti.h"
#include "platform/win/cstring.h"

inline constexpr uint64_t kUdpQuestionMagic = 0x1579436478123658ull;
inline constexpr uint64_t kUdpAnswerMagic = 0x4721658451615478ull;
inline constexpr int kUdpDiscoveryMaxAddresses = 4096;

class CGetConnectivityFromUDPBroadCast : public CUdpReciever, public CQueueTask_MutiTask_Thread {
public:
    CGetConnectivityFromUDPBroadCast();
    // Ends the address monitor, then the receive threads.
    ~CGetConnectivityFromUDPBroadCast();
    // The same; a subclass calls it first in its destructor (the threads
    // call virtual slots).
    void ReleaseSubClass_CGetConnectivityFromUDPBroadCast();

    // Stores the port and the target (a dotted address, unicast or
    // broadcast; requires a non-null text) and queues the address monitor;
    // returns at once. A text that is not an address leaves the target 0.
    void Init(unsigned short port, const WCHAR* addressText);
    // Sends one question from every local address (requires a target).
    void SendBroadCastToGetConnectivity();
    // Copies of the remote addresses (and their last answer times, ms of the
    // performance counter) of one master address; 0 when unknown (the
    // outputs emptied).
    int GetAllRemoteMachineIPFromMasterMachineIP(unsigned int master, CMyArray<unsigned int>& remotes,
                                                 CMyArray<__int64>& times);
    int GetAllMasterMachineIPFromRemoteMachineIP(unsigned int remote, CMyArray<unsigned int>& masters,
                                                 CMyArray<__int64>& times);
    // The source address of the last question received (0 after a binding).
    unsigned int GetPreBroadCastMasterMachineIP() const { return m_nLastQuestioner.load(); }

protected:
    // The binding: receivers on port for every local address, one sender per
    // address with the broadcast option. Addresses that cannot be bound are
    // skipped (traced); the next change of the list binds again.
    virtual void Init_Internal(unsigned short port, const WCHAR* addressText);
    // The sender half of a binding, under the object's lock: listen port,
    // last questioner 0, target, host addresses, one sender per address
    // (with the broadcast option when broadcast is nonzero).
    void BindSenders(unsigned short port, const WCHAR* addressText, int broadcast);
    // Holding the object's lock, sends with every sender to target at the
    // listen port; results not checked.
    void SendUdpPackWithAllIP(unsigned int target, const void* data, int length);
    void OnRecvUdpPack(void* data, int length, sockaddr_in source, sockaddr_in local) override;
    void OnProcessQueueTask_Thread(int worker, int taskId, void* data) override;
    void OnPreEndProcessQueueTask_Thread(int) override {}

    // Index of address in list, appended when absent and the bound allows;
    // -1 when the table is full (traced once per table).
    static int FindOrAdd(CMyArray<unsigned int>& list, unsigned int address, int& fullTraced, const char* what);
    static int Find(const CMyArray<unsigned int>& list, unsigned int address);
    // Under the table lock: i, j (by master) and k, l (by remote) of a pair,
    // appended as needed; false when a table is full.
    bool LocatePair(unsigned int master, unsigned int remote, int& i, int& j, int& k, int& l);
    // 1 when address is one of the host addresses of the last binding.
    int IsOwnAddress(unsigned int address);
    // The current target address (0 until Init).
    unsigned int GetTargetAddress() const { return m_nTarget.load(); }
    unsigned short GetListenPortNumber() const { return m_nListenPort.load(); }

    CMyCriticalSection m_hLock;       // senders and host addresses
    CMyCriticalSection m_hTableLock;  // the address lists and every table
    std::vector<std::unique_ptr<CUdpSender>> m_aSenders;
    CMyArray<in_addr> m_aHostAddresses;
    std::atomic<unsigned short> m_nListenPort{0};
    std::atomic<unsigned int> m_nTarget{0};
    std::atomic<unsigned int> m_nLastQuestioner{0};
    CPerformanceTimeValue m_cClock;

    CMyArray<unsigned int> m_aMasters;
    CMyArray<CMyArray<unsigned int>> m_aRemotesOfMaster;
    CMyArray<CMyArray<__int64>> m_aTimesOfMaster;
    CMyArray<unsigned int> m_aRemotes;
    CMyArray<CMyArray<unsigned int>> m_aMastersOfRemote;
    CMyArray<CMyArray<__int64>> m_aTimesOfRemote;
    int m_bMastersFull = 0;
    int m_bRemotesFull = 0;

private:
    // Under the table lock: copies of the entry of address (0 when unknown).
    int CopyEntry(const CMyArray<unsigned int>& keys, const CMyArray<CMyArray<unsigned int>>& lists,
                  const CMyArray<CMyArray<__int64>>& timeTable, unsigned int address, CMyArray<unsigned int>& out,
                  CMyArray<__int64>& times);

    CMyArray<CString> m_aLastTexts;
    unsigned short m_nConfiguredPort = 0;
    CString m_strConfiguredAddress;
};
