#include "basekit/hashstore/hashopt.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "basekit/hashstore/hashgather.h"
#include "basekit/hashstore/hashobject.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/normalthread.h"
#include "platform/win/textconv.h"
#include "platform/win/wprintf.h"

// ---- CHashStageBytes ----

CHashStageBytes& CHashStageBytes::operator=(const CHashStageBytes& other) {
    if (this != &other) {
        m_nSize = 0;
        Append(other.Data(), other.Size());
    }
    return *this;
}

CHashStageBytes::~CHashStageBytes() {
    if (m_pWords != m_gInline) std::free(m_pWords);
}

void CHashStageBytes::AppendSlow(const void* p, uint32_t n) {
    if (!n) return;
    if (m_nSize + static_cast<uint64_t>(n) > m_nCapacity) {
        const uint64_t want = (2 * (m_nSize + static_cast<uint64_t>(n)) + 7) & ~uint64_t(7);
        MY_ASSERT(want <= 0x7FFFFFF8u, "CHashOpt: a key or record of 1 GiB or more");
        uint64_t* block = static_cast<uint64_t*>(std::malloc(want));
        MY_ASSERT(block != nullptr, "CHashOpt: cannot allocate the staging buffer");
        std::memcpy(block, m_pWords, m_nSize);
        if (m_pWords != m_gInline) std::free(m_pWords);
        m_pWords = block;
        m_nCapacity = static_cast<uint32_t>(want);
    }
    std::memcpy(reinterpret_cast<unsigned char*>(m_pWords) + m_nSize, p, n);
    m_nSize += n;
}

// ---- CHashOpt_DataBuffer ----

CHashOpt_DataBuffer::CHashOpt_DataBuffer(const CHashOpt_DataBuffer& other)
    : m_cKey(other.m_cKey), m_cData(other.m_cData), m_bKey(other.m_bKey) {
    m_nMode = other.m_nMode == MODE_READ || other.m_nMode == MODE_POINTER ? MODE_KEY : other.m_nMode;
    if (!m_bKey) m_nMode = MODE_NONE;
}

CHashOpt_DataBuffer& CHashOpt_DataBuffer::operator=(const CHashOpt_DataBuffer& other) {
    if (this != &other) {
        m_cKey = other.m_cKey;
        m_cData = other.m_cData;
        m_bKey = other.m_bKey;
        m_nMode = other.m_nMode == MODE_READ || other.m_nMode == MODE_POINTER ? MODE_KEY : other.m_nMode;
        if (!m_bKey) m_nMode = MODE_NONE;
        m_pRead = nullptr;
        m_nReadLen = -1;
        m_nReadPos = 0;
        m_pReadStore = nullptr;
        m_pAddress = nullptr;
    }
    return *this;
}

void CHashOpt_DataBuffer::BeginData() {
    MY_ASSERT(m_nMode != MODE_POINTER, "CHashOpt: an address step waits for operator==");
    m_cData.Clear();
    m_nMode = MODE_DATA;
}

void CHashOpt_DataBuffer::MissingKey(const char* step) const {
    MY_ASSERT(m_bKey, AFormat("CHashOpt: %s needs a key path", step).c_str());
    MY_ASSERT(m_nMode != MODE_POINTER, AFormat("CHashOpt: %s while an address step waits for operator==", step).c_str());
}

CHashOpt_DataBuffer& CHashOpt_DataBuffer::StartAddValToIndex(const char* text) {
    MY_ASSERT(text != nullptr, "CHashOpt: null text key");
    BeginKey();
    m_cKey.Append(text, static_cast<uint32_t>(std::strlen(text) + 1));
    return *this;
}

CHashOpt_DataBuffer& CHashOpt_DataBuffer::StartAddValToIndex(const WCHAR* text) {
    MY_ASSERT(text != nullptr, "CHashOpt: null text key");
    BeginKey();
    m_cKey.Append(text, static_cast<uint32_t>(2 * (WStrLen(text) + 1)));
    return *this;
}

CHashOpt_DataBuffer& CHashOpt_DataBuffer::StartAddValToIndex(const void* address) {
    BeginKey();
    m_pAddress = const_cast<void*>(address);
    m_nModeBeforeAddress = MODE_KEY;
    m_nMode = MODE_POINTER;
    return *this;
}

void CHashOpt_DataBuffer::ConnectRead(uint32_t n, void* readInto) {
    switch (m_nMode) {
        case MODE_READ:
            MY_ASSERT(readInto != nullptr, "CHashOpt: a read step needs a variable to read into");
            MY_ASSERT(m_nReadLen >= 0 && static_cast<uint32_t>(m_nReadLen - m_nReadPos) >= n,
                      AFormat("CHashOpt: reading %u bytes, %d remain in the record", n, GetReadRemain()).c_str());
            std::memcpy(readInto, m_pRead + m_nReadPos, n);
            m_nReadPos += static_cast<int>(n);
            break;
        default: MY_ASSERT(false, AFormat("CHashOpt: ConnectIndexDataOrOutputData in mode %d", m_nMode).c_str());
    }
}

CHashOpt_DataBuffer& CHashOpt_DataBuffer::ConnectIndexDataOrOutputData(const char* text) {
    MY_ASSERT(text != nullptr, "CHashOpt: null text");
    MY_ASSERT(m_nMode == MODE_KEY || m_nMode == MODE_DATA, "CHashOpt: text can only be appended to a key or data");
    Connect(text, static_cast<uint32_t>(std::strlen(text) + 1), nullptr);
    return *this;
}

CHashOpt_DataBuffer& CHashOpt_DataBuffer::ConnectIndexDataOrOutputData(const WCHAR* text) {
    MY_ASSERT(text != nullptr, "CHashOpt: null text");
    MY_ASSERT(m_nMode == MODE_KEY || m_nMode == MODE_DATA, "CHashOpt: text can only be appended to a key or data");
    Connect(text, static_cast<uint32_t>(2 * (WStrLen(text) + 1)), nullptr);
    return *this;
}

CHashOpt_DataBuffer& CHashOpt_DataBuffer::ConnectIndexDataOrOutputData(void* address) {
    MY_ASSERT(m_nMode == MODE_KEY || m_nMode == MODE_DATA || m_nMode == MODE_READ,
              AFormat("CHashOpt: an address step in mode %d", m_nMode).c_str());
    m_nModeBeforeAddress = m_nMode;
    m_pAddress = address;
    m_nMode = MODE_POINTER;
    return *this;
}

CHashOpt_DataBuffer& CHashOpt_DataBuffer::StartAddVarToLogInData(const WCHAR* text) {
    MY_ASSERT(text != nullptr, "CHashOpt: null text");
    BeginData();
    m_cData.Append(text, static_cast<uint32_t>(2 * (WStrLen(text) + 1)));
    return *this;
}

CHashOpt_DataBuffer& CHashOpt_DataBuffer::StartAddVarToLogInData(const char* text) {
    MY_ASSERT(text != nullptr, "CHashOpt: null text");
    BeginData();
    m_cData.Append(text, static_cast<uint32_t>(std::strlen(text) + 1));
    return *this;
}

CHashOpt_DataBuffer& CHashOpt_DataBuffer::StartAddVarToLogInData(const void* address) {
    BeginData();
    m_pAddress = const_cast<void*>(address);
    m_nModeBeforeAddress = MODE_DATA;
    m_nMode = MODE_POINTER;
    return *this;
}

CHashOpt_DataBuffer& CHashOpt_DataBuffer::operator==(unsigned n) {
    MY_ASSERT(m_nMode == MODE_POINTER, "CHashOpt: operator== without an address step");
    m_nMode = m_nModeBeforeAddress;
    void* address = m_pAddress;
    m_pAddress = nullptr;
    if (n == 0) return *this;
    MY_ASSERT(address != nullptr, "CHashOpt: null address");
    Connect(address, n, address);
    return *this;
}

void CHashOpt_DataBuffer::NoStore() {
    MY_ASSERT(false, "CHashOpt: a standalone query reads through CHashOpt::LoadDataFromDataBuffer");
    std::abort();
}

void CHashOpt_DataBuffer::FetchSlow(void* into, uint32_t n) {
    RequireKey("operator>=");
    const int len = Lookup();
    MY_ASSERT(len >= 0 && static_cast<uint32_t>(len) >= n,
              AFormat("CHashOpt: reading %u bytes from a record of %d bytes (-1: absent)", n, len).c_str());
    if (n == 4) std::memcpy(into, m_pRead, 4);  // the common widths without a library call
    else if (n == 8) std::memcpy(into, m_pRead, 8);
    else std::memcpy(into, m_pRead, n);
    m_nReadPos = static_cast<int>(n);
}

CHashOpt_DataBuffer& CHashOpt_DataBuffer::operator>=(void* destination) {
    RequireKey("operator>=");
    Lookup();
    m_nModeBeforeAddress = MODE_READ;
    m_pAddress = destination;
    m_nMode = MODE_POINTER;
    return *this;
}

CHashObjectBase* CHashOpt_DataBuffer::Bind(int kind, CHashObjectBase* (*create)()) {
    RequireKey("binding an object");
    MY_ASSERT(m_pStore != nullptr, "CHashOpt: objects are bound through a store");
    CHashObjectBase* object = m_pStore->BindObject(m_cKey.Data(), m_cKey.Size(), kind, create);
    m_pRead = nullptr;
    m_nReadLen = 0;
    m_nReadPos = 0;
    m_pReadStore = m_pStore;
    m_nMode = MODE_READ;
    return object;
}

CHashOpt_DataBuffer& CHashOpt_DataBuffer::operator>=(CHashGather*& object) {
    object = static_cast<CHashGather*>(
        Bind(CHashObjectBase::KIND_GATHER, []() -> CHashObjectBase* { return new CHashGather; }));
    return *this;
}

CHashOpt_DataBuffer& CHashOpt_DataBuffer::operator>=(CHashObject_Buffer*& object) {
    object = static_cast<CHashObject_Buffer*>(
        Bind(CHashObjectBase::KIND_BUFFER, []() -> CHashObjectBase* { return new CHashObject_Buffer; }));
    return *this;
}

CHashOpt_DataBuffer& CHashOpt_DataBuffer::operator>=(CHashObject_String*& object) {
    object = static_cast<CHashObject_String*>(
        Bind(CHashObjectBase::KIND_STRING, []() -> CHashObjectBase* { return new CHashObject_String; }));
    return *this;
}

CHashOpt_DataBuffer& CHashOpt_DataBuffer::operator>=(CHashObject_Fifo*& object) {
    object = static_cast<CHashObject_Fifo*>(
        Bind(CHashObjectBase::KIND_FIFO, []() -> CHashObjectBase* { return new CHashObject_Fifo; }));
    return *this;
}

// ---- CHashOpt ----

CHashOpt& CHashOpt::operator=(const CHashOpt& other) {
    if (this != &other) {
        CHashCode2::operator=(other);
        CHashOpt_DataBuffer::operator=(other);
        m_pStore = this;
    }
    return *this;
}

CHashOpt& CHashOpt::operator++(int) {
    RequireKey("operator++");
    WriteRecord(m_cKey.Data(), m_cKey.Size(), m_cData.Data(), m_cData.Size());
    // What was read may have moved with the write.
    m_pRead = nullptr;
    m_nReadLen = -1;
    m_nReadPos = 0;
    return *this;
}

CHashOpt& CHashOpt::operator--(int) {
    RequireKey("operator--");
    const int deleted = DeleteRecord(m_cKey.Data(), m_cKey.Size());
    m_pRead = nullptr;
    m_nReadLen = -1;
    m_nReadPos = 0;
    MY_ASSERT(deleted, AFormat("CHashOpt: operator-- found no record for a key of %u bytes", m_cKey.Size()).c_str());
    return *this;
}

int CHashOpt::LoadDataFromDataBuffer(CHashOpt_DataBuffer& query) {
    query.RequireKey("LoadDataFromDataBuffer");
    CHashObjectBase* object;
    query.m_nReadLen = LookupRecord(query.m_cKey.Data(), query.m_cKey.Size(), query.m_pRead, object);
    query.m_nReadPos = 0;
    query.m_pReadStore = this;
    query.m_nMode = CHashOpt_DataBuffer::MODE_READ;
    return query.m_nReadLen;
}

// ---- CHashOptWithFastDelete ----

namespace {
// The deleter of one process: one worker, started on first use, stopped
// (and joined, deleting what is left) when the library's statics end. The
// deleter itself is never destroyed: a thread still retiring stores while
// the program exits finds it stopped, and deletes them itself.
class CFastDeleter {
public:
    // The deleter of this process (see CFastDeleterOfProcess).
    static CFastDeleter& Instance();

    void Push(CHashOpt* store) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_stop) {
            lock.unlock();
            delete store;
            return;
        }
        if (!m_thread.joinable()) {
            try {
                // Normal scheduling, not that of the first store's thread.
                m_thread = StartNormalThread([this] { Run(); });
            } catch (const std::system_error&) {
                // No worker (no address space for its stack, the thread
                // limit reached): deleted here; a later store tries again.
                lock.unlock();
                delete store;
                return;
            }
        }
        m_queue.push_back(store);
        ++m_pending;
        m_wake.notify_all();
    }
    int WaitIdle(int timeoutMs) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_pending == 0; }) ? 1 : 0;
    }
    // Lets the worker delete what is queued and end, and joins it. Stores
    // handed over afterwards are deleted by the caller.
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
            m_wake.notify_all();
        }
        if (m_thread.joinable()) m_thread.join();
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_queue.empty()) return;  // stopping and nothing left
            CHashOpt* store = m_queue.front();
            m_queue.pop_front();
            lock.unlock();
            delete store;
            lock.lock();
            if (--m_pending == 0) m_idle.notify_all();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    std::deque<CHashOpt*> m_queue;
    std::thread m_thread;
    size_t m_pending = 0;
    bool m_stop = false;

public:
    CFastDeleter* m_pInheritedBefore = nullptr;  // of an inherited deleter: the one inherited before it
};

// Which deleter serves this process. A child made by fork() inherits its
// parent's, whose worker is a thread of the parent: stores handed to it
// would never be deleted there, a wait for them would never end, and its
// end would join a thread the child does not have. Its lock may also have
// been held by a thread of the parent at the fork, for good in the child.
// So the child takes a new deleter of its own, whose worker it starts with
// its first store, and never touches the inherited one (neither its lock nor
// its thread): that one is kept as it is, with the stores queued before the
// fork, which are the parent's to delete.
class CFastDeleterOfProcess {
public:
    // Never destroyed (see CFastDeleter); the current deleter is stopped
    // when the library's statics end.
    static CFastDeleterOfProcess& Instance() {
        static CFastDeleterOfProcess& deleters = *new CFastDeleterOfProcess;
        static const struct StopAtTheEnd {
            ~StopAtTheEnd() { deleters.Current().Stop(); }
        } stopAtTheEnd;
        return deleters;
    }
    CFastDeleter& Current() { return *m_pCurrent; }

private:
    CFastDeleterOfProcess() : m_pCurrent(new CFastDeleter) {
        s_pLive.store(this, std::memory_order_release);
        static const int registered = ::pthread_atfork(nullptr, nullptr, &CFastDeleterOfProcess::AfterForkInChild);
        (void)registered;
    }
    // The child has one thread alone here: nothing reads m_pCurrent meanwhile.
    static void AfterForkInChild() {
        CFastDeleterOfProcess* live = s_pLive.load(std::memory_order_acquire);
        if (!live) return;
        // Kept reachable, never deleted here.
        live->m_pCurrent->m_pInheritedBefore = s_pInherited;
        s_pInherited = live->m_pCurrent;
        live->m_pCurrent = new CFastDeleter;
    }

    static std::atomic<CFastDeleterOfProcess*> s_pLive;  // null before construction
    static CFastDeleter* s_pInherited;                   // the parents' deleters, the last fork's first
    CFastDeleter* m_pCurrent;
};

std::atomic<CFastDeleterOfProcess*> CFastDeleterOfProcess::s_pLive{nullptr};
CFastDeleter* CFastDeleterOfProcess::s_pInherited = nullptr;

CFastDeleter& CFastDeleter::Instance() { return CFastDeleterOfProcess::Instance().Current(); }

}  // namespace

CHashOpt* CHashOptWithFastDelete::GetNewHashOptObject() { return new CHashOpt; }

void CHashOptWithFastDelete::DeleteHashOptObject_InBackGround(CHashOpt* store) {
    if (store) CFastDeleter::Instance().Push(store);
}

int CHashOptWithFastDelete::WaitBackgroundIdle(int timeoutMs) { return CFastDeleter::Instance().WaitIdle(timeoutMs); }
