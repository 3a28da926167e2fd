#include "basekit/net/sharememchannel.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "basekit/buffers/sharefilemapping.h"
#include "basekit/hashstore/hashgather.h"
#include "basekit/hooks/systemhooks.h"
#include "basekit/system/tracelog.h"
#include "basekit/system/tracewait.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "platform/win/textconv.h"
#include "platform/win/wprintf.h"

namespace {

const WCHAR* const kPeerClosedText = u"ShareMem 链接对方端点已关闭";
constexpr int64_t kPeerCheckIntervalMs = 200;
// The handshake block's number when the server could not make the
// connection it was asked for, and when it had no connection number to
// give (every number it tried still has an endpoint alive somewhere).
constexpr int32_t kRefusedNumber = -2;
constexpr int32_t kNoFreeNumber = -3;

// Answers the request in the handshake block with a refusal (a negative
// number), so that the asking client fails its connect at once instead of
// waiting out its handshake time-out. Only a block that still holds a
// request (-1) is written.
void RefuseRequest(ShareMemHandshakeBlock* block, int32_t refusal) {
    int32_t asked = -1;
    std::atomic_ref<int32_t>(block->nNumber).compare_exchange_strong(asked, refusal);
}
// The longest a sweep of left-overs holds a free port's bind lock, well above.
constexpr int kSweepHoldMs = 100;
// The longest wait for the lock of a port that no live process serves: a
// sweep holds it while it removes the port's left-overs, and on a loaded
// machine the sweeping process may be off its processor far longer than
// the sweep takes.
constexpr int kSweepWaitMs = 3000;
std::atomic<int> g_handshakeTimeOut{2000};

std::u16string Name(const WCHAR* format, int a) { return WFormat(format, a); }
std::u16string Name(const WCHAR* format, int a, int b) { return WFormat(format, a, b); }
// The event a bound port's holder keeps: it exists while a live process serves the port.
std::u16string PortEventName(int port) { return Name(u"CTcpLike_Port_%d", port); }

std::string LockFolder();

std::string LockPath(const char* kind, int port) {
    return LockFolder() + "/zr_tcplike_" + kind + "_" + std::to_string(port) + ".lock";
}

// An exclusive lock on a lock file; the kernel drops it when the process
// dies. waitMs 0: one attempt. Returns the descriptor or -1. The holder may
// remove the file (a port's last holder does): a lock taken on a file that
// the path no longer names counts for nothing, and the path is opened again.
// A link or another user's file at the path (anyone may make names in a
// shared runtime folder) is not used: its lock would be theirs to hold or
// leave, and opening a link with O_CREAT makes the file it names.
int TakeFileLock(const std::string& path, int waitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        struct stat st {};
        const bool own = fd >= 0 && ::fstat(fd, &st) == 0 && ZR_SharedFileIsOwn(st);
        if (!own) {
            if (fd >= 0 || errno == ELOOP)
                TraceLog2File(__FUNCTION__, __LINE__,
                              AFormat("lock file %s is a link or another user's file: not used", path.c_str()).c_str());
            if (fd >= 0) ::close(fd);
            return -1;
        }
        for (;;) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
            if (std::chrono::steady_clock::now() >= end) {
                ::close(fd);
                return -1;
            }
            My_Sleep(1);
        }
        if (zrproc::FileIsNamedBy(fd, path)) return fd;
        ::close(fd);
    }
}

// The named objects of one port: "<kind>_<port>" for the port's own and
// "<kind>_<port>_<number>" for a connection's (see Init, BindPort and
// ConnectPort for the names).
const char* const kPortKinds[] = {"CTcpLike_Port_", "CTcpLike_ConectProcess_ShareData_"};
const char* const kConnectionKinds[] = {
    "CTcpLike_ServerPointExistName_", "CTcpLike_ClientPointExistName_", "CTcpLike_Channel_S_2_C_",
    "CTcpLike_Channel_C_2_S_",        "CTcpLike_RecvEvent_Server_",     "CTcpLike_RecvEvent_Celint_",
    "CTcpLike_Connection_ShareData_"};

bool NameOfPort(const std::string& name, int port) {
    const std::string p = std::to_string(port);
    for (const char* kind : kPortKinds)
        if (name == kind + p) return true;
    for (const char* kind : kConnectionKinds) {
        const std::string head = kind + p + "_";
        if (name.size() > head.size() && name.compare(0, head.size(), head) == 0 &&
            name.find_first_not_of("0123456789", head.size()) == std::string::npos)
            return true;
    }
    return false;
}

// The port an object's name belongs to; -1 when it is no port's.
int PortOfName(const std::string& name) {
    std::vector<const char*> kinds(std::begin(kPortKinds), std::end(kPortKinds));
    kinds.insert(kinds.end(), std::begin(kConnectionKinds), std::end(kConnectionKinds));
    for (const char* kind : kinds) {
        const size_t head = std::strlen(kind);
        if (name.compare(0, head, kind) != 0) continue;
        const size_t digits = name.find_first_not_of("0123456789", head);
        const std::string number = name.substr(head, digits == std::string::npos ? std::string::npos : digits - head);
        if (number.empty() || number.size() > 9) return -1;
        const int port = std::stoi(number);
        return NameOfPort(name, port) ? port : -1;
    }
    return -1;
}

std::string LockFolder() { return zrproc::RuntimeFolder(); }

std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    return names;
}

// Whether the file at path is this user's own (a regular file, no link).
bool OwnFileAt(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && ZR_SharedFileIsOwn(st);
}

// Whether a named event's files (its semaphore and its lock file) are this
// user's own or absent: the existence test of a name removes both when no
// one holds the name, which must not reach another user's.
bool EventFilesOwnOrAbsent(const std::string& name) {
    for (const std::string& path : {"/dev/shm/sem.zr_evt_" + name, LockFolder() + "/zr_evt_" + name + ".lock"}) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 ? !ZR_SharedFileIsOwn(st) : errno != ENOENT) return false;
    }
    return true;
}

// The named objects of ports found in /dev/shm and the lock folder: the
// events (by name: their semaphores and lock files) and the mappings (by
// their /dev/shm name), and whether a bind lock file exists.
struct CPortObjects {
    std::set<std::string> events;
    std::vector<std::string> mappings;
    bool bindLockFile = false;

    bool HasObjects() const { return !events.empty() || !mappings.empty(); }
};

// One pass over both folders; port -1: every port, else only that one.
// Only this user's own files are taken: the objects and lock files of other
// users (any local user can make such names) are theirs to remove.
std::map<int, CPortObjects> FindPortObjects(int only) {
    std::map<int, CPortObjects> found;
    const std::string eventPrefix = "zr_evt_", semPrefix = "sem.zr_evt_";
    const std::string mapPrefix = ZR_SharedMemoryName(u"").substr(1);  // "zr."
    auto portOf = [only](const std::string& name) {
        if (only < 0) return PortOfName(name);
        return NameOfPort(name, only) ? only : -1;
    };
    for (const std::string& file : FolderNames("/dev/shm")) {
        if (!OwnFileAt("/dev/shm/" + file)) continue;
        if (file.compare(0, semPrefix.size(), semPrefix) == 0) {
            const std::string name = file.substr(semPrefix.size());
            if (const int port = portOf(name); port >= 0) found[port].events.insert(name);
        } else if (file.compare(0, mapPrefix.size(), mapPrefix) == 0) {
            if (const int port = portOf(file.substr(mapPrefix.size())); port >= 0) found[port].mappings.push_back(file);
        }
    }
    const std::string bindPrefix = "zr_tcplike_bind_", lockSuffix = ".lock";
    for (const std::string& file : FolderNames(LockFolder())) {
        if (file.size() <= lockSuffix.size() || file.compare(file.size() - lockSuffix.size(), lockSuffix.size(), lockSuffix))
            continue;
        if (!OwnFileAt(LockFolder() + "/" + file)) continue;
        const std::string stem = file.substr(0, file.size() - lockSuffix.size());
        if (stem.compare(0, eventPrefix.size(), eventPrefix) == 0) {
            const std::string name = stem.substr(eventPrefix.size());
            if (const int port = portOf(name); port >= 0) found[port].events.insert(name);
        } else if (stem.compare(0, bindPrefix.size(), bindPrefix) == 0 && stem.size() > bindPrefix.size() &&
                   stem.size() - bindPrefix.size() <= 9 &&
                   stem.find_first_not_of("0123456789", bindPrefix.size()) == std::string::npos) {
            const int port = std::stoi(stem.substr(bindPrefix.size()));
            if (only < 0 || port == only) found[port].bindLockFile = true;
        }
    }
    return found;
}

// Removes what processes that died while they used a port left behind:
// named events (semaphores and their lock files) and mappings that nobody
// holds. Objects of live holders (a client of another process still
// connected) are held, and stay. Run by the holder of the port's bind lock,
// so no server of this port creates objects meanwhile.
//
// A mapping's shared lock belongs to its open file, which the mapping itself
// keeps open: a killed process lets go of its mappings' locks only when the
// kernel has torn down its memory, which may come after its descriptors (the
// bind lock among them) are closed and it is reaped. So a mapping whose
// users are known to be gone is removed even while it is still held:
// - the port's handshake block is used only by the bind lock's holder (the
//   sweeper here) and by a client during its connect, under the connect lock,
//   which the removal takes;
// - a connection's blocks are used only by its two endpoints, each of which
//   holds its presence event (a lock on a descriptor) while it lives.
// Removing the name of a mapping that a dying process still maps is
// harmless: its memory goes when the process is gone.
void RemoveUnheldObjects(const CPortObjects& objects, int port) {
    const std::string mapPrefix = ZR_SharedMemoryName(u"").substr(1);  // "zr."
    const std::string handshake = mapPrefix + "CTcpLike_ConectProcess_ShareData_" + std::to_string(port);
    for (const std::string& file : objects.mappings) {
        const std::string shmName = "/" + file;
        if (file == handshake) {
            const std::string connectLock = LockPath("connect", port);
            const int lockFd = TakeFileLock(connectLock, 0);
            if (lockFd < 0) continue;  // a client is connecting: the next sweep
            ::shm_unlink(shmName.c_str());
            ::unlink(connectLock.c_str());  // removed while held (see TakeFileLock)
            ::close(lockFd);
            continue;
        }
        const size_t last = file.rfind('_');
        const std::string number = file.substr(last + 1);
        const std::string serverPresence = "CTcpLike_ServerPointExistName_" + std::to_string(port) + "_" + number;
        const std::string clientPresence = "CTcpLike_ClientPointExistName_" + std::to_string(port) + "_" + number;
        // Presence names with another user's files are not asked (the
        // question would remove them): the mapping's own lock decides.
        const bool endpointsGone = last != std::string::npos && EventFilesOwnOrAbsent(serverPresence) &&
                                   EventFilesOwnOrAbsent(clientPresence) &&
                                   !CEventObject::BeGlobalEventExist(Utf8ToUtf16(serverPresence).c_str()) &&
                                   !CEventObject::BeGlobalEventExist(Utf8ToUtf16(clientPresence).c_str());
        if (endpointsGone) {
            ::shm_unlink(shmName.c_str());
            continue;
        }
        // A mapping's holders keep a shared lock on it; none: nobody maps it.
        const int fd = ::shm_open(shmName.c_str(), O_RDWR, 0600);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::shm_unlink(shmName.c_str());
        ::close(fd);
    }
    // The existence test removes the semaphore and lock file of a name that
    // nobody holds.
    for (const std::string& name : objects.events)
        if (EventFilesOwnOrAbsent(name)) CEventObject::BeGlobalEventExist(Utf8ToUtf16(name).c_str());
}

void RemoveLeftOversOfPort(int port) {
    const std::map<int, CPortObjects> found = FindPortObjects(port);
    if (auto it = found.find(port); it != found.end()) RemoveUnheldObjects(it->second, port);
}

int32_t LoadShared(int32_t* p) { return std::atomic_ref<int32_t>(*p).load(std::memory_order_acquire); }
void StoreShared(int32_t* p, int32_t v) { std::atomic_ref<int32_t>(*p).store(v, std::memory_order_release); }

// Polls until field is not `notValue` (or is nonzero when notValue is 0).
bool PollUntilChanged(int32_t* field, int32_t notValue, int timeoutMs, const std::atomic<int>* abort = nullptr) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (LoadShared(field) == notValue) {
        if (abort && abort->load()) return false;
        if (std::chrono::steady_clock::now() >= end) return false;
        My_Sleep(1);
    }
    return true;
}

// One bound port of this process.
struct CShareMemBindData {
    int nPort = -1;
    int nBindLockFd = -1;
    CEventObject cPortEvent{0, nullptr, 0};
    CShareFileMapping cHandshakeMap;
    ShareMemHandshakeBlock* pHandshake = nullptr;
    std::mutex numbersLock;
    CHashGather cNumbers;
    std::atomic<int> bDestroyed{0};

    ~CShareMemBindData() {
        if (nBindLockFd < 0) return;
        // Removed while still held (TakeFileLock opens a removed path anew).
        ::unlink(LockPath("bind", nPort).c_str());
        ::close(nBindLockFd);
    }
};

std::mutex& ManagerLock() {
    static std::mutex lock;
    return lock;
}
// Held through shared pointers: a server waiting in the handshake keeps its
// binding (and the mapped handshake block) alive after DestroyBindPort.
std::map<int, std::shared_ptr<CShareMemBindData>>& BoundPorts() {
    static auto* ports = new std::map<int, std::shared_ptr<CShareMemBindData>>();
    return *ports;
}

std::shared_ptr<CShareMemBindData> FindPort(int port) {
    std::lock_guard<std::mutex> guard(ManagerLock());
    auto it = BoundPorts().find(port);
    return it == BoundPorts().end() ? nullptr : it->second;
}

}  // namespace

// ---- endpoint ----

CDuplexShareMemStreamCommunicator::~CDuplexShareMemStreamCommunicator() { ClosePoint(); }

int CDuplexShareMemStreamCommunicator::Init(int port, int number, int bServer) {
    // Known before any object is opened: a server endpoint whose objects
    // cannot be made still gives its number back at ClosePoint.
    m_nPort = port;
    m_nNumber = number;
    m_bServer = bServer;
    const WCHAR* own = bServer ? u"CTcpLike_ServerPointExistName_%d_%d" : u"CTcpLike_ClientPointExistName_%d_%d";
    m_cPresence.InitObject(0, Name(own, port, number).c_str(), 1);
    const std::u16string s2c = Name(u"CTcpLike_Channel_S_2_C_%d_%d", port, number);
    const std::u16string c2s = Name(u"CTcpLike_Channel_C_2_S_%d_%d", port, number);
    // The server endpoint exists before the client's, so it lays out both
    // rings; a client attaching to a ring that is not laid out gets 0.
    if (!m_cSendRing.InitFifo((bServer ? s2c : c2s).c_str(), kShareMemRingCapacity, bServer)) return 0;
    if (!m_cRecvRing.InitFifo((bServer ? c2s : s2c).c_str(), kShareMemRingCapacity, bServer)) return 0;
    const std::u16string srv = Name(u"CTcpLike_RecvEvent_Server_%d_%d", port, number);
    const std::u16string cli = Name(u"CTcpLike_RecvEvent_Celint_%d_%d", port, number);
    m_cOwnRecvEvent.InitObject(0, (bServer ? srv : cli).c_str(), 1);
    m_cPeerRecvEvent.InitObject(0, (bServer ? cli : srv).c_str(), 1);
    m_cStateMap.OpenFileMapShareWithName(Name(u"CTcpLike_Connection_ShareData_%d_%d", port, number).c_str(), 8);
    m_pState = static_cast<int32_t*>(m_cStateMap.GetFileMapPointer());
    MY_ASSERT(m_pState != nullptr);
    return 1;
}

int CDuplexShareMemStreamCommunicator::BeBothPointOpen() {
    if (m_bClosed.load() || !m_pState) return 0;
    return LoadShared(m_pState) && LoadShared(m_pState + 1) ? 1 : 0;
}

int CDuplexShareMemStreamCommunicator::BePeerClosed() {
    if (m_bPeerGone.load()) return 1;
    if (!m_pState) return 0;
    return LoadShared(m_pState + (m_bServer ? 0 : 1)) == 0 ? 1 : 0;
}

int CDuplexShareMemStreamCommunicator::CheckPeerPointExist() {
    if (m_bPeerGone.load()) return 0;
    // Asked on one empty wait in 501, and at least every 200 ms: under load
    // 500 waits of 1 ms can last seconds, and a killed peer (whose open flag
    // stays set) is noticed only here.
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    if (m_nPeerCheckCountdown.load() > 0 && now - m_nLastPeerCheckMs.load() < kPeerCheckIntervalMs) {
        m_nPeerCheckCountdown.fetch_sub(1);
        return 1;
    }
    m_nPeerCheckCountdown.store(500);
    m_nLastPeerCheckMs.store(now);
    const WCHAR* peer = m_bServer ? u"CTcpLike_ClientPointExistName_%d_%d" : u"CTcpLike_ServerPointExistName_%d_%d";
    if (CEventObject::BeGlobalEventExist(Name(peer, m_nPort, m_nNumber).c_str())) return 1;
    m_bPeerGone.store(1);
    return 0;
}

int CDuplexShareMemStreamCommunicator::send(const void* data, int length, int /*flags*/) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    int done = 0;
    m_hSendLock.Lock();
    for (;;) {
        if (!BeBothPointOpen() || m_bPeerGone.load()) break;
        const int n = std::min(m_cSendRing.GetFifoEmptyLen(), length - done);
        if (n > 0 && !m_cSendRing.AppendDataBatch(p + done, n)) break;  // damaged ring header
        if (n > 0) done += n;
        m_cPeerRecvEvent.SetEvent();
        if (done >= length) {
            m_hSendLock.Unlock();
            return length;
        }
        // The peer drains the ring; the lock is released while waiting so
        // that ClosePoint can end this call. A killed reader leaves its open
        // flag set: only its vanished presence ends the wait.
        m_hSendLock.Unlock();
        My_Sleep(1);
        if (!CheckPeerPointExist()) return -1;
        m_hSendLock.Lock();
    }
    m_hSendLock.Unlock();
    return -1;
}

int CDuplexShareMemStreamCommunicator::trysend(const void* data, int length) {
    CAutoLock<CMyCriticalSection> guard(&m_hSendLock);
    if (!BeBothPointOpen() || m_bPeerGone.load()) return 0;
    const int n = std::min(m_cSendRing.GetFifoEmptyLen(), length);
    if (n <= 0 || !m_cSendRing.AppendDataBatch(data, n)) return 0;
    m_cPeerRecvEvent.SetEvent();
    return n;
}

int CDuplexShareMemStreamCommunicator::recv(void* data, int length, int /*flags*/, CString& error) {
    CAutoLock<CMyCriticalSection> guard(&m_hRecvLock);
    unsigned char* p = static_cast<unsigned char*>(data);
    int done = 0;
    while (done < length) {
        if (m_bClosed.load()) {
            error = kPeerClosedText;
            return -1;
        }
        // Bytes the peer wrote before it closed are still delivered, as TCP
        // delivers data before the end of the stream. So the peer's state is
        // read before the ring: a peer writes before it closes (or dies), and
        // once it is seen closed, the ring holds all it ever wrote. Read the
        // other way round, a peer that writes and closes between the two
        // reads would lose its last bytes.
        const bool peerOpen = BeBothPointOpen() && !m_bPeerGone.load();
        const int held = m_cRecvRing.GetFifoLen();
        if (held > 0) {
            const int n = std::min(held, length - done);
            if (!m_cRecvRing.GetDataBatch(p + done, n)) {
                error = kPeerClosedText;
                return -1;
            }
            done += n;
            continue;
        }
        if (!peerOpen) {
            error = kPeerClosedText;
            return -1;
        }
        m_cOwnRecvEvent.WaitForEvent(1);
        CheckPeerPointExist();  // a vanished peer is seen at the next pass, after its last bytes
    }
    return length;
}

int CDuplexShareMemStreamCommunicator::PeekRecvData() {
    // Readable also once either side closed: recv then delivers what is
    // left and reports the close.
    return m_bClosed.load() || m_cRecvRing.GetFifoLen() > 0 || !BeBothPointOpen() || m_bPeerGone.load() ? 1 : 0;
}

int CDuplexShareMemStreamCommunicator::WaitForRecvData(int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (m_bRecvWake.exchange(0)) return 0;
        if (PeekRecvData()) return 1;
        if (milliseconds <= 0 || std::chrono::steady_clock::now() >= end) return 0;
        m_cOwnRecvEvent.WaitForEvent(1);
        if (!CheckPeerPointExist()) return 1;
    }
}

void CDuplexShareMemStreamCommunicator::WakeRecvWait() {
    m_bRecvWake.store(1);
    m_cOwnRecvEvent.SetEvent();
}

void CDuplexShareMemStreamCommunicator::OpenBothSides() {
    if (!m_pState) return;
    StoreShared(m_pState + 1, 1);
    StoreShared(m_pState, 1);
}

void CDuplexShareMemStreamCommunicator::ClosePoint() {
    // Once per endpoint: a repeated close must not clear the flag of a newer
    // connection that shares the number, nor give its number back.
    if (m_bClosed.exchange(1)) return;
    if (m_pState) {
        StoreShared(m_pState + (m_bServer ? 1 : 0), 0);
        m_cPeerRecvEvent.SetEvent();
    }
    // Also after a failed Init, which took the number all the same.
    if (m_bServer) CShareMemStreamCommunicatorBindManager::DestroyConnection(this);
}

void CDuplexShareMemStreamCommunicator::GetConnectionInfo(int& port, int& number, int& bServer) const {
    port = m_nPort;
    number = m_nNumber;
    bServer = m_bServer;
}

// ---- manager ----

void CShareMemStreamCommunicatorBindManager::SetHandshakeTimeOut(int milliseconds) {
    g_handshakeTimeOut.store(std::max(1, milliseconds));
}

int CShareMemStreamCommunicatorBindManager::BindPort(int port) {
    std::lock_guard<std::mutex> guard(ManagerLock());
    if (BoundPorts().count(port)) return 0;
    // One holder per port across processes; the kernel drops the lock of a
    // crashed holder, whose left-over objects are then reset below.
    // Waits a moment: another process's sweep of left-overs
    // (RemoveLeftOversOfGoneHolders) may hold the lock of a free port.
    int lockFd = TakeFileLock(LockPath("bind", port), kSweepHoldMs);
    // A live holder has its port event; without one the holder is a sweep
    // of left-overs (for instance of this process's own listener, just
    // closed and now listening again), which ends.
    if (lockFd < 0 && !CEventObject::BeGlobalEventExist(PortEventName(port).c_str()))
        lockFd = TakeFileLock(LockPath("bind", port), kSweepWaitMs);
    if (lockFd < 0) return 0;
    RemoveLeftOversOfPort(port);
    auto data = std::make_shared<CShareMemBindData>();
    data->nPort = port;
    data->nBindLockFd = lockFd;
    try {
        data->cHandshakeMap.OpenFileMapShareWithName(Name(u"CTcpLike_ConectProcess_ShareData_%d", port).c_str(), 12);
    } catch (const CMy_Assert_Exception&) {
        // Refused (another user's block) or out of memory; reported.
        TraceLog2File(__FUNCTION__, __LINE__,
                      AFormat("shared-memory port %d: its handshake block cannot be used; not bound", port).c_str());
        return 0;
    }
    data->pHandshake = static_cast<ShareMemHandshakeBlock*>(data->cHandshakeMap.GetFileMapPointer());
    MY_ASSERT(data->pHandshake != nullptr);
    StoreShared(&data->pHandshake->nNumber, 0);
    data->cPortEvent.InitObject(0, PortEventName(port).c_str(), 1);
    data->cPortEvent.ResetEvent();  // a wake-up left by a crashed process
    BoundPorts()[port] = data;
    return 1;
}

int CShareMemStreamCommunicatorBindManager::DestroyBindPort(int port) {
    std::shared_ptr<CShareMemBindData> data;
    {
        std::lock_guard<std::mutex> guard(ManagerLock());
        auto it = BoundPorts().find(port);
        if (it == BoundPorts().end()) return 0;
        data = it->second;
        BoundPorts().erase(it);
    }
    data->bDestroyed.store(1);
    data->cPortEvent.DeleteObject(1);
    return 1;
}

void CShareMemStreamCommunicatorBindManager::DestroyAllBindPorts(int waitMs) {
    std::vector<int> ports;
    std::vector<std::weak_ptr<CShareMemBindData>> bound;
    {
        std::lock_guard<std::mutex> guard(ManagerLock());
        for (const auto& [port, data] : BoundPorts()) {
            ports.push_back(port);
            bound.push_back(data);
        }
    }
    for (int port : ports) DestroyBindPort(port);
    // A waiting WaitForConnection lets go of its port within one of its 50 ms
    // waits; the last holder's release removes the objects.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (const auto& data : bound)
        while (!data.expired() && std::chrono::steady_clock::now() < end) My_Sleep(1);
}

int CShareMemStreamCommunicatorBindManager::RemoveLeftOversOfGoneHolders() {
    const std::map<int, CPortObjects> found = FindPortObjects(-1);
    int removed = 0;
    std::lock_guard<std::mutex> guard(ManagerLock());
    for (const auto& [port, objects] : found) {
        if (BoundPorts().count(port)) continue;
        // Only a port whose bind lock file lies in this process's lock folder
        // can be judged: a server that binds takes its lock there, and a
        // killed one leaves the file. The objects of a port without one
        // belong to a process with another runtime folder (another session,
        // a test's private folder), whose lock this process cannot see; a
        // free lock of our own would take its live port for a left-over.
        if (!objects.bindLockFile) continue;
        // Held: a live process has the port bound.
        const int lockFd = TakeFileLock(LockPath("bind", port), 0);
        if (lockFd < 0) continue;
        RemoveUnheldObjects(objects, port);
        // The file marks the port for the next sweep while objects stay (a
        // client was connecting, a connection's endpoint lives).
        const std::map<int, CPortObjects> left = FindPortObjects(port);
        if (const auto it = left.find(port); it == left.end() || !it->second.HasObjects())
            ::unlink(LockPath("bind", port).c_str());
        ::close(lockFd);
        ++removed;
    }
    return removed;
}

CSmartPointer<CTcpLikeShareMemCommunicator> CShareMemStreamCommunicatorBindManager::WaitForConnection(int port) {
    std::shared_ptr<CShareMemBindData> data = FindPort(port);
    if (!data) return CSmartPointer<CTcpLikeShareMemCommunicator>();
    ShareMemHandshakeBlock* block = data->pHandshake;
    while (!data->bDestroyed.load()) {
        const int r = data->cPortEvent.WaitForEvent(50);
        if (data->bDestroyed.load()) break;
        // Only a client that reset the block is asking; anything else is a
        // stale wake-up.
        if (r != 0 || LoadShared(&block->nNumber) != -1 || LoadShared(&block->nAnswered) != 0) continue;
        // A number whose old endpoints still exist somewhere is skipped, so
        // two connections never share named objects.
        unsigned number = CHashGather::kNoID;
        {
            std::lock_guard<std::mutex> lock(data->numbersLock);
            std::vector<unsigned> skipped;
            for (int tries = 0; tries < 1024; ++tries) {
                const unsigned n = data->cNumbers.GetUniqueID();
                if (n == CHashGather::kNoID) break;
                const int ni = static_cast<int>(n);
                if (CEventObject::BeGlobalEventExist(Name(u"CTcpLike_ClientPointExistName_%d_%d", port, ni).c_str()) ||
                    CEventObject::BeGlobalEventExist(Name(u"CTcpLike_ServerPointExistName_%d_%d", port, ni).c_str())) {
                    skipped.push_back(n);
                    continue;
                }
                number = n;
                break;
            }
            for (unsigned n : skipped) data->cNumbers.DeleteUniqueID(n);
        }
        if (number == CHashGather::kNoID) {
            TraceLog2FileUnlessRepeated(
                __FUNCTION__, __LINE__,
                AFormat("shared-memory port %d: no free connection number; the client is refused", port));
            RefuseRequest(block, kNoFreeNumber);
            continue;
        }
        CSmartPointer<CDuplexShareMemStreamCommunicator> endpoint(1);
        int made = 0;
        try {
            made = endpoint->Init(port, static_cast<int>(number), 1);
        } catch (const CMy_Assert_Exception&) {
            // Its shared memory could not be made (out of descriptors or
            // memory; reported): this client is not taken, and the port
            // serves the next one instead of ending the listener's thread.
            made = 0;
        }
        if (!made) {
            endpoint->ClosePoint();
            RefuseRequest(block, kRefusedNumber);
            continue;
        }
        CSmartPointer<CTcpLikeShareMemCommunicator> channel(1);
        channel->SetEndpoint(endpoint);
        // Open flags first, then the number: a client that sees its number
        // finds the connection up.
        endpoint->OpenBothSides();
        StoreShared(&block->nNumber, static_cast<int32_t>(number));
        // Answered only after the acknowledgement was seen: the client holds
        // the connect lock until then, so the next client cannot reset the
        // block under this handshake.
        if (!PollUntilChanged(&block->nAcknowledged, 0, g_handshakeTimeOut.load(), &data->bDestroyed)) {
            TraceLog2File(__FUNCTION__, __LINE__, "shared-memory connect: the client did not acknowledge in time");
            channel->OnCloseChannel();
            continue;
        }
        StoreShared(&block->nAnswered, 1);
        return channel;
    }
    return CSmartPointer<CTcpLikeShareMemCommunicator>();
}

CSmartPointer<CDuplexShareMemStreamCommunicator> CShareMemStreamCommunicatorBindManager::ConnectPort(int port) {
    CSmartPointer<CDuplexShareMemStreamCommunicator> none;
    if (!CEventObject::BeGlobalEventExist(PortEventName(port).c_str())) return none;
    const int timeout = g_handshakeTimeOut.load();
    // One client handshake per port at a time, across processes.
    const int lockFd = TakeFileLock(LockPath("connect", port), timeout);
    if (lockFd < 0) return none;
    struct Unlock {
        int fd;
        ~Unlock() { ::close(fd); }
    } unlock{lockFd};
    // A block or ring that cannot be used (another user's object, out of
    // memory; reported) fails this connect, not the caller.
    CShareFileMapping map;
    try {
        map.OpenFileMapShareWithName(Name(u"CTcpLike_ConectProcess_ShareData_%d", port).c_str(), 12);
    } catch (const CMy_Assert_Exception&) {
        return none;
    }
    ShareMemHandshakeBlock* block = static_cast<ShareMemHandshakeBlock*>(map.GetFileMapPointer());
    // First holder: no server holds the block (it went away meanwhile).
    if (!block || map.BeFirstHolder()) return none;
    StoreShared(&block->nAcknowledged, 0);
    StoreShared(&block->nAnswered, 0);
    StoreShared(&block->nNumber, -1);
    CEventObject portEvent(0, PortEventName(port).c_str(), 1);
    portEvent.SetEvent();
    if (!PollUntilChanged(&block->nNumber, -1, timeout)) return none;
    const int number = LoadShared(&block->nNumber);
    if (number < 0) {
        // Any negative number is a refusal; the server says which.
        TraceLog2File(__FUNCTION__, __LINE__,
                      number == kNoFreeNumber
                          ? AFormat("shared-memory connect to port %d: the server has no free connection number "
                                    "(the endpoints of every number it tried are still alive)",
                                    port)
                                .c_str()
                          : AFormat("shared-memory connect to port %d: the server could not make the connection's "
                                    "shared memory (full /dev/shm, or out of memory or descriptors)",
                                    port)
                                .c_str());
        return none;
    }
    CSmartPointer<CDuplexShareMemStreamCommunicator> endpoint(1);
    int made = 0;
    try {
        made = endpoint->Init(port, number, 0);
    } catch (const CMy_Assert_Exception&) {
        made = 0;
    }
    if (!made) {
        endpoint->ClosePoint();
        return none;
    }
    StoreShared(&block->nAcknowledged, 1);
    if (!PollUntilChanged(&block->nAnswered, 0, timeout)) {
        endpoint->ClosePoint();
        return none;
    }
    return endpoint;
}

void CShareMemStreamCommunicatorBindManager::DestroyConnection(CDuplexShareMemStreamCommunicator* endpoint) {
    int port = 0, number = 0, server = 0;
    endpoint->GetConnectionInfo(port, number, server);
    MY_ASSERT(server, "DestroyConnection of a client endpoint");
    std::shared_ptr<CShareMemBindData> data = FindPort(port);
    if (!data || number < 0) return;
    std::lock_guard<std::mutex> lock(data->numbersLock);
    if (data->cNumbers.IsUniqueIDUse(static_cast<unsigned>(number)))
        data->cNumbers.DeleteUniqueID(static_cast<unsigned>(number));
}

// ---- channel ----

CTcpLikeShareMemCommunicator::~CTcpLikeShareMemCommunicator() { OnCloseChannel(); }

CString CTcpLikeShareMemCommunicator::GetCurConnectionInfomationStr(const CString& key) {
    if (key == u"ConnectionType") return CString(u"ShareMem");
    return CString();
}

void CTcpLikeShareMemCommunicator::SetEndpoint(const CSmartPointer<CDuplexShareMemStreamCommunicator>& endpoint) {
    MY_ASSERT(m_pEndpoint == 0, "SetEndpoint: an endpoint is already held");
    m_pEndpoint = endpoint;
}

int CTcpLikeShareMemCommunicator::ConnectChannel(const WCHAR* /*address*/, int port) {
    MY_ASSERT(m_pEndpoint == 0, "ConnectChannel: an endpoint is already held");
    m_pEndpoint = CShareMemStreamCommunicatorBindManager::ConnectPort(port);
    return m_pEndpoint != 0 ? 1 : 0;
}

int CTcpLikeShareMemCommunicator::SendDataToChannel(const void* data, int length, int flags, CString& error) {
    const int r = m_pEndpoint != 0 ? m_pEndpoint->send(data, length, flags) : -1;
    if (r == -1) error = GetChannelCloseText();
    return r;
}

int CTcpLikeShareMemCommunicator::TrySendDataToChannel(const void* data, int length) {
    return m_pEndpoint != 0 ? m_pEndpoint->trysend(data, length) : 0;
}

int CTcpLikeShareMemCommunicator::RecvDataFromChannel(void* data, int length, int flags, CString& error) {
    if (m_pEndpoint == 0) {
        error = kPeerClosedText;
        return -1;
    }
    return m_pEndpoint->recv(data, length, flags, error);
}

int CTcpLikeShareMemCommunicator::WaitForRecvData(int milliseconds) {
    return m_pEndpoint != 0 ? m_pEndpoint->WaitForRecvData(milliseconds) : 1;
}

int CTcpLikeShareMemCommunicator::PeekRecvData() {
    return m_pEndpoint != 0 ? m_pEndpoint->PeekRecvData() : 1;
}

void CTcpLikeShareMemCommunicator::WakeRecvWait() {
    if (m_pEndpoint != 0) m_pEndpoint->WakeRecvWait();
}

void CTcpLikeShareMemCommunicator::OnCloseChannel() {
    if (m_pEndpoint != 0) m_pEndpoint->ClosePoint();
}

CString CTcpLikeShareMemCommunicator::GetChannelCloseText() {
    if (m_pEndpoint != 0 && m_pEndpoint->BePeerClosed()) return CString(kPeerClosedText);
    return CString(u"ShareMem 本端点已关闭");
}

int CTcpLikeShareMemCommunicator::BeConnect() { return m_pEndpoint != 0 ? m_pEndpoint->BeBothPointOpen() : 0; }
