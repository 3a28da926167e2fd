#include "basekit/net/udpdiscoveryrtt.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "platform/win/winerror.h"

namespace {

std::atomic<uint64_t> g_packCounter{0};

// Grows a table of rows to hold (row, column).
template <class T>
T& Cell(CMyArray<CMyArray<T>>& table, int row, int column) {
    if (table.GetSize() <= row) table.SetArraySize(row + 1);
    if (table[row].GetSize() <= column) table[row].SetArraySize(column + 1);
    return table[row][column];
}

constexpr unsigned int kAllOnes = 0xFFFFFFFFu;

}  // namespace

uint64_t CGetConnectivityFromUDPBroadCastwithTimeEstimate::GetPackCounter() { return g_packCounter.load(); }

CGetConnectivityFromUDPBroadCastwithTimeEstimate::~CGetConnectivityFromUDPBroadCastwithTimeEstimate() {
    ReleaseSubClass_CGetConnectivityFromUDPBroadCastwithTimeEstimate();
}

void CGetConnectivityFromUDPBroadCastwithTimeEstimate::ReleaseSubClass_CGetConnectivityFromUDPBroadCastwithTimeEstimate() {
    CUDPNetWork_BroadCastThread::ReleaseSubClass_CBaseBindThread();
    // The monitor and the receive threads call this class's slots: they end
    // while those still exist.
    ReleaseSubClass_CGetConnectivityFromUDPBroadCast();
}

void CGetConnectivityFromUDPBroadCastwithTimeEstimate::Init(unsigned short port, const WCHAR* addressText, int mode) {
    m_nMode = mode;
    CGetConnectivityFromUDPBroadCast::Init(port, addressText);
}

void CGetConnectivityFromUDPBroadCastwithTimeEstimate::Init_Internal(unsigned short port, const WCHAR* addressText) {
    SetListenPort(m_nMode != 0 ? 0 : port);
    BindSenders(port, addressText, m_nMode != 0);
}

int CGetConnectivityFromUDPBroadCastwithTimeEstimate::StartBroadcastThread(int period, int timeOut) {
    if (period <= 0) return 0;
    m_nPeriod = period / 10 + 1;
    m_nTimeOut = timeOut > 0 ? timeOut / 10 + 1 : 0;
    return BeginThread(nullptr, 0, 2, 300000, nullptr);
}

void CGetConnectivityFromUDPBroadCastwithTimeEstimate::User_WhileLoop_UDPNetWork_BroadCastThread() {
    if (m_nPassCounter >= m_nPeriod.load()) {
        m_nPassCounter = 0;
        if (m_nMode != 0 && GetTargetAddress() != 0) SendBroadCastToGetConnectivity();
    } else {
        ++m_nPassCounter;
    }
    OnIncTimeOut();
    // The time-out counts these passes: a signal must not shorten the pause.
    timespec ts{0, 10 * 1000000L};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void CGetConnectivityFromUDPBroadCastwithTimeEstimate::SendBroadCastToGetConnectivity() {
    MY_ASSERT(GetTargetAddress() != 0, "SendBroadCastToGetConnectivity: no target address");
    MY_ASSERT(m_nMode != 0, "SendBroadCastToGetConnectivity: a responder does not ask");
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    unsigned char question[32] = {};
    std::memcpy(question, &kUdpRttQuestionMagic, 8);
    const uint64_t counter = g_packCounter.load();
    const unsigned short listenPort = GetListenPortNumber();
    for (auto& sender : m_aSenders) {
        std::memcpy(question + 16, &counter, 8);
        const uint16_t replyPort = GetLocalIpListenPort(sender->GetCurBindSendIP());
        std::memcpy(question + 8, &replyPort, 2);
        if (listenPort == 0) continue;
        const double now = m_cClock.GetCurPerformanceTimeMsDouble();
        std::memcpy(question + 24, &now, 8);
        int error = 0;
        if (sender->SendUdpPack(GetTargetAddress(), listenPort, question, 32, &error)) continue;
        if (error == static_cast<int>(WSAEADDRNOTAVAIL)) {
            int on = 0;
            if (sender->GetBoardcastOpt(on) && !on) sender->SetBoardcastOpt(1);
            sender->SendUdpPack(kAllOnes, listenPort, question, 32, &error);
        } else if (error != static_cast<int>(WSAENOBUFS)) {
            // A network condition: traced, and the broadcast thread goes on.
            TraceLog2File(__FUNCTION__, __LINE__, ("UDP discovery: question not sent, error " + std::to_string(error)).c_str());
        }
    }
    g_packCounter.fetch_add(1);
}

int CGetConnectivityFromUDPBroadCastwithTimeEstimate::GetTargetIpAddressByAnalyzeBroadcastDomain(unsigned int& target,
                                                                                                 int& broadcast,
                                                                                                 unsigned int local) {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    int result = 0;
    for (auto& sender : m_aSenders) {
        if (local == 0) {
            target = kAllOnes;
            broadcast = 1;
            return 1;
        }
        if (sender->GetCurBindSendIP() != local) continue;
        unsigned int mask = 0;
        result = sender->GetLocalNetMask(local, mask);
        if (result != 1) continue;
        in_addr l{}, m{}, t{};
        l.s_addr = local;
        m.s_addr = mask;
        t.s_addr = target;
        broadcast = CEthernetUntility::IsTargetHostReachable(l, m, t) ? 0 : 1;
        if (broadcast) target = kAllOnes;
        return result;
    }
    return result;
}

int CGetConnectivityFromUDPBroadCastwithTimeEstimate::SetBroadcastMode(unsigned int local, int mode) {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    int result = 0;
    for (auto& sender : m_aSenders) {
        if (local != 0 && sender->GetCurBindSendIP() != local) continue;
        int on = 0;
        result = sender->GetBoardcastOpt(on);
        if (result != 1) continue;
        if ((on != 0) != (mode != 0)) sender->SetBoardcastOpt(mode != 0);
    }
    return result;
}

unsigned int CGetConnectivityFromUDPBroadCastwithTimeEstimate::ReplyTarget(unsigned int source, unsigned int local) {
    unsigned int target = source;
    int broadcast = 0;
    if (GetTargetIpAddressByAnalyzeBroadcastDomain(target, broadcast, local) && broadcast) SetBroadcastMode(local, 1);
    return target;
}

void CGetConnectivityFromUDPBroadCastwithTimeEstimate::AppendInfo(CBuffer& out, const void* header, int headerLength) {
    CBuffer info;
    GetAppendingInfo(info);
    const int infoLength = info.GetLogicalBufferSize();
    out.AllocateBuffer(static_cast<ULONGLONG>(headerLength + infoLength), 0);
    std::memcpy(out.GetBuffer(), header, static_cast<size_t>(headerLength));
    if (infoLength > 0) std::memcpy(out.GetBuffer() + headerLength, info.GetBuffer(), static_cast<size_t>(infoLength));
}

void CGetConnectivityFromUDPBroadCastwithTimeEstimate::SendUdpPackToTargetIPAppointLocalIP(unsigned int target,
                                                                                         unsigned short port,
                                                                                         const void* data, int length,
                                                                                         unsigned int local) {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    for (auto& sender : m_aSenders) {
        if (local != 0 && sender->GetCurBindSendIP() != local) continue;
        int error = 0;
        sender->SendUdpPack(target, port, data, length, &error);
    }
}

void CGetConnectivityFromUDPBroadCastwithTimeEstimate::OnRecvUdpPack(void* data, int length, sockaddr_in source,
                                                                     sockaddr_in local) {
    const double arrival = m_cClock.GetCurPerformanceTimeMsDouble();
    if (length < 8) return;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    uint64_t magic;
    std::memcpy(&magic, bytes, 8);
    const unsigned int from = source.sin_addr.s_addr;
    const unsigned int at = local.sin_addr.s_addr;
    if (magic == kUdpRttQuestionMagic) {
        if (length != 32) return;
        m_nLastQuestioner = from;
        uint16_t replyPort;
        std::memcpy(&replyPort, bytes + 8, 2);
        // Port 0 receives nothing (an asker whose address had no receive
        // socket, or a forged question); the send would only fail.
        if (replyPort == 0) return;
        const unsigned int target = ReplyTarget(from, at);
        unsigned char answer[48] = {};
        std::memcpy(answer, &kUdpRttAnswerMagic, 8);
        std::memcpy(answer + 8, &from, 4);
        std::memcpy(answer + 16, bytes + 16, 16);
        std::memcpy(answer + 32, bytes + 16, 8);
        const double now = m_cClock.GetCurPerformanceTimeMsDouble();
        std::memcpy(answer + 40, &now, 8);
        CBuffer out;
        AppendInfo(out, answer, 48);
        SendUdpPackToTargetIPAppointLocalIP(target, replyPort, out.GetBuffer(), out.GetLogicalBufferSize(), at);
        return;
    }
    if (magic != kUdpRttAnswerMagic || length < 48) return;
    unsigned int master;
    std::memcpy(&master, bytes + 8, 4);
    if (master != at) return;  // names another address than the one it arrived on
    double sent;
    std::memcpy(&sent, bytes + 24, 8);
    const double rtt = sent == 9223372036854775808.0 ? sent : arrival - sent;
    {
        CAutoLock<CMyCriticalSection> guard(&m_hTableLock);
        int i, j, k, l;
        if (!LocatePair(master, from, i, j, k, l)) return;
        // A late answer is still a round trip and a sign of life, but its
        // information is older than what the pair shows: it stays. Echoes
        // (what a responder receives) carry no time of the asker's, and
        // replace it as they come.
        bool older = false;
        if (m_nMode != 0) {
            double answered;
            std::memcpy(&answered, bytes + 40, 8);
            older = IsOlderThanNewest(Cell(m_aNewestOfMaster, i, j), arrival, sent, answered);
        }
        Cell(m_aRttOfMaster, i, j) = rtt;
        Cell(m_aCountOfMaster, i, j) = 0;
        Cell(m_aRttOfRemote, k, l) = rtt;
        Cell(m_aCountOfRemote, k, l) = 0;
        CBuffer& infoOfMaster = Cell(m_aInfoOfMaster, i, j);
        CBuffer& infoOfRemote = Cell(m_aInfoOfRemote, k, l);
        if (!older) {
            CBuffer info;
            if (length > 48) info.SetBuffer(bytes + 48, length - 48);
            infoOfMaster = info;
            infoOfRemote = info;
        }
    }
    if (m_nMode == 0) return;
    unsigned char echo[48] = {};
    std::memcpy(echo, &kUdpRttAnswerMagic, 8);
    std::memcpy(echo + 8, &from, 4);
    std::memcpy(echo + 16, bytes + 32, 16);
    const unsigned int target = ReplyTarget(from, at);
    CBuffer out;
    AppendInfo(out, echo, 48);
    SendUdpPackToTargetIPAppointLocalIP(target, GetListenPortNumber(), out.GetBuffer(),
                                        out.GetLogicalBufferSize(), at);
}

bool CGetConnectivityFromUDPBroadCastwithTimeEstimate::IsOlderThanNewest(CNewestAnswer& newest, double arrival,
                                                                         double asked, double answered) {
    // The responder's clock orders its answers, unless this one's question
    // left after the newest answer had arrived: then it was sent later
    // whatever that clock says (a restarted responder's clock begins again).
    if (newest.bSet && !(asked > newest.dArrival) && answered < newest.dAnswered) return true;
    newest.bSet = true;
    newest.dArrival = arrival;
    newest.dAnswered = answered;
    return false;
}

void CGetConnectivityFromUDPBroadCastwithTimeEstimate::OnIncTimeOut() {
    const int limit = m_nTimeOut.load();
    CAutoLock<CMyCriticalSection> guard(&m_hTableLock);
    for (CMyArray<CMyArray<int>>* table : {&m_aCountOfMaster, &m_aCountOfRemote})
        for (int r = 0; r < table->GetSize(); ++r)
            for (int c = 0; c < (*table)[r].GetSize(); ++c)
                if ((*table)[r][c] < limit) ++(*table)[r][c];
}

int CGetConnectivityFromUDPBroadCastwithTimeEstimate::Query(bool byMaster, unsigned int address,
                                                            CMyArray<unsigned int>& out, CMyArray<double>& times,
                                                            CMyArray<CBuffer>& infos, int aliveOnly) {
    CAutoLock<CMyCriticalSection> guard(&m_hTableLock);
    out.SetArraySize(0);
    times.SetArraySize(0);
    infos.SetArraySize(0);
    const int index = Find(byMaster ? m_aMasters : m_aRemotes, address);
    CMyArray<CMyArray<unsigned int>>& lists = byMaster ? m_aRemotesOfMaster : m_aMastersOfRemote;
    if (index < 0 || index >= lists.GetSize()) return 0;
    CMyArray<unsigned int>& list = lists[index];
    // The tables grow together under the table lock; an entry recorded by the
    // base class alone (6.114 answers) has no time yet and is skipped.
    const int n = list.GetSize();
    const int limit = m_nTimeOut.load();
    for (int e = 0; e < n; ++e) {
        CMyArray<CMyArray<double>>& rtt = byMaster ? m_aRttOfMaster : m_aRttOfRemote;
        CMyArray<CMyArray<int>>& count = byMaster ? m_aCountOfMaster : m_aCountOfRemote;
        CMyArray<CMyArray<CBuffer>>& info = byMaster ? m_aInfoOfMaster : m_aInfoOfRemote;
        if (index >= rtt.GetSize() || e >= rtt[index].GetSize()) continue;
        if (limit > 0 && aliveOnly && count[index][e] >= limit) continue;
        out.Add(list[e]);
        times.Add(rtt[index][e]);
        infos.Add(info[index][e]);
    }
    return 1;
}

int CGetConnectivityFromUDPBroadCastwithTimeEstimate::GetAllRemoteMachineIPFromMasterMachineIP(
    unsigned int master, CMyArray<unsigned int>& remotes, CMyArray<double>& times, CMyArray<CBuffer>& infos,
    int aliveOnly) {
    return Query(true, master, remotes, times, infos, aliveOnly);
}

int CGetConnectivityFromUDPBroadCastwithTimeEstimate::GetAllRemoteMachineIPFromMasterMachineIP(
    unsigned int master, CMyArray<unsigned int>& remotes, CMyArray<double>& times, int aliveOnly) {
    CMyArray<CBuffer> infos;
    return Query(true, master, remotes, times, infos, aliveOnly);
}

int CGetConnectivityFromUDPBroadCastwithTimeEstimate::GetAllMasterMachineIPFromRemoteMachineIP(
    unsigned int remote, CMyArray<unsigned int>& masters, CMyArray<double>& times, CMyArray<CBuffer>& infos,
    int aliveOnly) {
    return Query(false, remote, masters, times, infos, aliveOnly);
}

int CGetConnectivityFromUDPBroadCastwithTimeEstimate::GetAllMasterMachineIPFromRemoteMachineIP(
    unsigned int remote, CMyArray<unsigned int>& masters, CMyArray<double>& times, int aliveOnly) {
    CMyArray<CBuffer> infos;
    return Query(false, remote, masters, times, infos, aliveOnly);
}
