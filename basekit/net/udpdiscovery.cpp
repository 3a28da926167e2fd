#include "basekit/net/udpdiscovery.h"

#include <arpa/inet.h>

#include <cstring>
#include <ctime>
#include <string>

#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "platform/win/textconv.h"

namespace {

void SleepMs(int ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    ::nanosleep(&ts, nullptr);
}

unsigned int ParseAddress(const WCHAR* text) {
    in_addr a{};
    const std::string narrow = Utf16ToUtf8(std::u16string_view(text ? text : u""));
    return ::inet_pton(AF_INET, narrow.c_str(), &a) == 1 ? a.s_addr : 0u;
}

}  // namespace

CGetConnectivityFromUDPBroadCast::CGetConnectivityFromUDPBroadCast() { CQueueTask_MutiTask_Thread::Init(1, 0, 300000); }

CGetConnectivityFromUDPBroadCast::~CGetConnectivityFromUDPBroadCast() {
    ReleaseSubClass_CGetConnectivityFromUDPBroadCast();
}

void CGetConnectivityFromUDPBroadCast::ReleaseSubClass_CGetConnectivityFromUDPBroadCast() {
    ReleaseSubClass_CQueueTask_MutiTask_Thread();
    ReleaseSubClass_CUdpReciever();
}

void CGetConnectivityFromUDPBroadCast::Init(unsigned short port, const WCHAR* addressText) {
    MY_ASSERT(addressText != nullptr, "CGetConnectivityFromUDPBroadCast::Init: no address text");
    m_nTarget = ParseAddress(addressText);
    m_nConfiguredPort = port;
    m_strConfiguredAddress = addressText;
    AddNewDelayProcess(0, 0, 0, nullptr);
}

void CGetConnectivityFromUDPBroadCast::OnProcessQueueTask_Thread(int worker, int taskId, void*) {
    MY_ASSERT(worker == 0, "address monitor on another worker");
    (void)taskId;
    // Sleeps in 10 ms steps so that the end of the object is not held up by
    // the one-second rhythm of the monitor.
    auto pause = [&](int ms) {
        for (int waited = 0; waited < ms; waited += 10) {
            if (BeTerminateCurDelayPorcess(worker)) return false;
            SleepMs(10);
        }
        return true;
    };
    while (!BeTerminateCurDelayPorcess(worker)) {
        CMyArray<in_addr> addresses;
        CMyArray<CMyStringW> texts;
        GetHostIPList(addresses, texts);
        if (!pause(1000)) return;
        bool same = texts.GetSize() == m_aLastTexts.GetSize();
        for (int i = 0; same && i < texts.GetSize(); ++i)
            same = CString(static_cast<const WCHAR*>(texts[i])) == m_aLastTexts[i];
        if (same) {
            if (!pause(1000)) return;
            continue;
        }
        Init_Internal(m_nConfiguredPort, m_strConfiguredAddress);
        m_aLastTexts.SetArraySize(texts.GetSize());
        for (int i = 0; i < texts.GetSize(); ++i) m_aLastTexts[i] = CString(static_cast<const WCHAR*>(texts[i]));
    }
}

void CGetConnectivityFromUDPBroadCast::Init_Internal(unsigned short port, const WCHAR* addressText) {
    SetListenPort(port);
    BindSenders(port, addressText, 1);
}

void CGetConnectivityFromUDPBroadCast::BindSenders(unsigned short port, const WCHAR* addressText, int broadcast) {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    m_nListenPort = port;
    m_nLastQuestioner = 0;
    m_nTarget = ParseAddress(addressText);
    CMyArray<CMyStringW> texts;
    GetHostIPList(m_aHostAddresses, texts);
    m_aSenders.clear();
    for (int i = 0; i < m_aHostAddresses.GetSize(); ++i) {
        auto sender = std::make_unique<CUdpSender>();
        // An address can vanish between listing and binding: skipped, the
        // next change of the list binds again.
        if (!sender->SetSendBindIP(m_aHostAddresses[i].s_addr) || (broadcast && !sender->SetBoardcastOpt(1))) {
            TraceLog2File(__FUNCTION__, __LINE__,
                          (std::string("UDP discovery: sender not bound to ") +
                           CEthernetUntility::my_inet_ntoa(m_aHostAddresses[i]))
                              .c_str());
            continue;
        }
        m_aSenders.push_back(std::move(sender));
    }
}

void CGetConnectivityFromUDPBroadCast::SendBroadCastToGetConnectivity() {
    MY_ASSERT(m_nTarget.load() != 0, "SendBroadCastToGetConnectivity: no target address");
    const uint64_t question = kUdpQuestionMagic;
    SendUdpPackWithAllIP(m_nTarget.load(), &question, 8);
}

void CGetConnectivityFromUDPBroadCast::SendUdpPackWithAllIP(unsigned int target, const void* data, int length) {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    // The error output keeps a link that is down from showing a box per
    // datagram; the sender still shows the unexpected errors itself.
    for (auto& sender : m_aSenders) {
        int error = 0;
        sender->SendUdpPack(target, m_nListenPort.load(), data, length, &error);
    }
}

int CGetConnectivityFromUDPBroadCast::IsOwnAddress(unsigned int address) {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    for (int i = 0; i < m_aHostAddresses.GetSize(); ++i)
        if (m_aHostAddresses[i].s_addr == address) return 1;
    return 0;
}

int CGetConnectivityFromUDPBroadCast::Find(const CMyArray<unsigned int>& list, unsigned int address) {
    for (int i = 0; i < list.GetSize(); ++i)
        if (list[i] == address) return i;
    return -1;
}

int CGetConnectivityFromUDPBroadCast::FindOrAdd(CMyArray<unsigned int>& list, unsigned int address, int& fullTraced,
                                                const char* what) {
    const int found = Find(list, address);
    if (found >= 0) return found;
    if (list.GetSize() >= kUdpDiscoveryMaxAddresses) {
        // Forged answers must not grow memory without end.
        if (!fullTraced) {
            fullTraced = 1;
            TraceLog2File(__FUNCTION__, __LINE__,
                          (std::string("UDP discovery: ") + what + " table full (4,096); newer addresses ignored").c_str());
        }
        return -1;
    }
    list.Add(address);
    return list.GetSize() - 1;
}

bool CGetConnectivityFromUDPBroadCast::LocatePair(unsigned int master, unsigned int remote, int& i, int& j, int& k,
                                                  int& l) {
    i = FindOrAdd(m_aMasters, master, m_bMastersFull, "master address");
    if (i < 0) return false;
    k = FindOrAdd(m_aRemotes, remote, m_bRemotesFull, "remote address");
    if (k < 0) return false;
    if (m_aRemotesOfMaster.GetSize() <= i) m_aRemotesOfMaster.SetArraySize(i + 1);
    if (m_aMastersOfRemote.GetSize() <= k) m_aMastersOfRemote.SetArraySize(k + 1);
    int dummy = 0;
    j = FindOrAdd(m_aRemotesOfMaster[i], remote, dummy, "remote address");
    l = FindOrAdd(m_aMastersOfRemote[k], master, dummy, "master address");
    return j >= 0 && l >= 0;
}

void CGetConnectivityFromUDPBroadCast::OnRecvUdpPack(void* data, int length, sockaddr_in source, sockaddr_in) {
    if (length < 8) return;
    uint64_t magic;
    std::memcpy(&magic, data, 8);
    const unsigned int from = source.sin_addr.s_addr;
    if (magic == kUdpQuestionMagic) {
        m_nLastQuestioner = from;
        if (IsOwnAddress(from)) return;
        unsigned char answer[16] = {};
        std::memcpy(answer, &kUdpAnswerMagic, 8);
        std::memcpy(answer + 8, &from, 4);
        SendUdpPackWithAllIP(from, answer, 16);
        return;
    }
    if (magic != kUdpAnswerMagic || length < 12) return;
    unsigned int master;
    std::memcpy(&master, static_cast<const char*>(data) + 8, 4);
    CAutoLock<CMyCriticalSection> guard(&m_hTableLock);
    int i, j, k, l;
    if (!LocatePair(master, from, i, j, k, l)) return;
    if (m_aTimesOfMaster.GetSize() <= i) m_aTimesOfMaster.SetArraySize(i + 1);
    if (m_aTimesOfMaster[i].GetSize() <= j) m_aTimesOfMaster[i].SetArraySize(j + 1);
    m_aTimesOfMaster[i][j] = m_cClock.GetCurPerformanceTimeMs();
    if (m_aTimesOfRemote.GetSize() <= k) m_aTimesOfRemote.SetArraySize(k + 1);
    if (m_aTimesOfRemote[k].GetSize() <= l) m_aTimesOfRemote[k].SetArraySize(l + 1);
    m_aTimesOfRemote[k][l] = m_cClock.GetCurPerformanceTimeMs();
}

int CGetConnectivityFromUDPBroadCast::CopyEntry(const CMyArray<unsigned int>& keys,
                                                const CMyArray<CMyArray<unsigned int>>& lists,
                                                const CMyArray<CMyArray<__int64>>& timeTable, unsigned int address,
                                                CMyArray<unsigned int>& out, CMyArray<__int64>& times) {
    CAutoLock<CMyCriticalSection> guard(&m_hTableLock);
    out.SetArraySize(0);
    times.SetArraySize(0);
    const int index = Find(keys, address);
    if (index < 0 || index >= lists.GetSize()) return 0;
    out = lists[index];
    if (index < timeTable.GetSize()) times = timeTable[index];
    return 1;
}

int CGetConnectivityFromUDPBroadCast::GetAllRemoteMachineIPFromMasterMachineIP(unsigned int master,
                                                                               CMyArray<unsigned int>& remotes,
                                                                               CMyArray<__int64>& times) {
    return CopyEntry(m_aMasters, m_aRemotesOfMaster, m_aTimesOfMaster, master, remotes, times);
}

int CGetConnectivityFromUDPBroadCast::GetAllMasterMachineIPFromRemoteMachineIP(unsigned int remote,
                                                                               CMyArray<unsigned int>& masters,
                                                                               CMyArray<__int64>& times) {
    return CopyEntry(m_aRemotes, m_aMastersOfRemote, m_aTimesOfRemote, remote, masters, times);
}
