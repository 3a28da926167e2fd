// The device checks; see devicecheck.h.
#include "pulsehost/engine/maps/devicecheck.h"

#include "basekit/system/tracewait.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "basekit/threads/basebindthread.h"
#include "basekit/threads/eventobject.h"
#include "platform/win/wprintf.h"
#include "pulsehost/engine/process/icmotioncodeprocess.h"
#include "pulsehost/engine/maps/mapqueueworker.h"

// ---- disconnect check ----

CCheckRegCanDeviceExist::CCheckRegCanDeviceExist() = default;

CCheckRegCanDeviceExist::~CCheckRegCanDeviceExist() { StopCheckDeviceExist(); }

void CCheckRegCanDeviceExist::SetCheckDisconnectCanID(int nCanID) {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    m_cCanIDs.insert(nCanID);
}

int CCheckRegCanDeviceExist::BeCheckDisconnectCanID(int nCanID) {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    return m_cCanIDs.count(nCanID) ? 1 : 0;
}

void CCheckRegCanDeviceExist::GetCheckDisconnectCanIDs(CMyArray<int>& ids) {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    ids.SetArraySize(0);
    for (int id : m_cCanIDs) ids.Add(id);
}

void CCheckRegCanDeviceExist::StartCheckDeviceExist(int nIntervalMs) {
    if (m_bStarted) return;
    m_bStarted = 1;
    m_nIntervalMs = nIntervalMs;
    m_pWorker = std::make_unique<CMapQueueWorker>([this](int, int nTaskID, void*) { OnCheckTask(nTaskID); });
    const int queued = m_pWorker->AddNewDelayProcess(0, 0, 0, nullptr);
    MY_ASSERT(queued, "the device check task was refused");
}

void CCheckRegCanDeviceExist::StopCheckDeviceExist() {
    if (m_pWorker) m_pWorker->Release();
}

void CCheckRegCanDeviceExist::OnCheckTask(int nTaskID) {
    MY_ASSERT(nTaskID == 0, AFormat("device check task %d", nTaskID).c_str());
    CMyArray<int> lost;
    while (!m_pWorker->BeTerminateCurDelayPorcess(0)) {
        lost.SetArraySize(0);
        {
            CAutoLock<CMyCriticalSection> guard(&m_hLock);
            for (int id : m_cCanIDs)
                if (m_pProcess && !m_pProcess->BeTargetDeviceExist(id)) lost.Add(id);
        }
        // The error sink stops the controller; it runs outside the set's lock
        // so a map binding on another thread is never held up by it.
        for (int i = 0; i < lost.GetSize(); ++i)
            m_pProcess->ReportErrorMsg(
                WFormat(u"失去设备连接，CanID:%d ，请检查can数据链路，并保证对应can设备正常运行", lost[i]).c_str(), 0,
                -1, 0);
        // Sleep in short steps so that the end of the check is seen promptly.
        for (int slept = 0; slept < m_nIntervalMs && !m_pWorker->BeTerminateCurDelayPorcess(0); slept += 5)
            My_Sleep(5);
    }
}

// ---- device register reader ----

class CInsProcReadRegWriteProc::CReader : public CBaseBindThread {
public:
    explicit CReader(CInsProcReadRegWriteProc* pOwner) : m_pOwner(pOwner) {}
    ~CReader() { ReleaseSubClass_CBaseBindThread(); }
    std::atomic<int> m_bClosing{0};

protected:
    void User_InitRun(void*) override {}
    void User_WhileLoop(void*) override { m_pOwner->ReaderLoop(); }
    void User_FinishRun(void*) override {}
    void User_PreEndThread(void*) override {
        m_bClosing = 1;
        m_pOwner->m_pEvent->SetEvent();
    }

private:
    CInsProcReadRegWriteProc* m_pOwner;
};

CInsProcReadRegWriteProc::CInsProcReadRegWriteProc() : m_pEvent(std::make_unique<CEventObject>(0, nullptr, 1)) {}

CInsProcReadRegWriteProc::~CInsProcReadRegWriteProc() { EndReadDeviceRegThread(); }

void CInsProcReadRegWriteProc::EndReadDeviceRegThread() {
    if (!m_pReader) return;
    m_pReader->EndThread(0, 1);
    m_pReader.reset();
}

int CInsProcReadRegWriteProc::StartReadDeviceReg(int nCanID, int nAddr, int nLen, int* pError) {
    int error = 0;
    if (pError == nullptr) pError = &error;
    *pError = 0;
    if (!m_pReader) {
        m_pReader = std::make_unique<CReader>(this);
        // Called on a controller thread: a reader the system refuses is the
        // instruction's error, not the end of the program.
        if (!m_pReader->TryBeginThread(nullptr, 15, 2, 300000, nullptr, pError)) {
            m_pReader.reset();
            return 0;
        }
    }
    {
        std::lock_guard<std::mutex> hold(m_hRequest);
        m_nCanID = nCanID;
        m_nAddr = nAddr;
        m_nLen = nLen;
        ++m_nRequestNumber;
        m_nStatus.store(0, std::memory_order_release);
    }
    m_pEvent->SetEvent();
    return 1;
}

void CInsProcReadRegWriteProc::CancelReadDeviceReg() {
    std::lock_guard<std::mutex> hold(m_hRequest);
    ++m_nRequestNumber;
    m_nStatus.store(-1, std::memory_order_release);
}

void CInsProcReadRegWriteProc::ReaderLoop() {
    m_pEvent->WaitForEvent(-1);
    while (!m_pReader->m_bClosing) {
        int canID, addr, len, number;
        {
            std::lock_guard<std::mutex> hold(m_hRequest);
            if (m_nStatus.load(std::memory_order_relaxed) != 0) return;  // nothing asked, or already answered
            canID = m_nCanID;
            addr = m_nAddr;
            len = m_nLen;
            number = m_nRequestNumber;
        }
        int value = 0;
        const int read = ReadTargetDeviceReg(canID, addr, value, len);
        std::lock_guard<std::mutex> hold(m_hRequest);
        // A request replaced or cancelled meanwhile: its value belongs to nobody,
        // and the loop goes on with the current one (if any).
        if (number != m_nRequestNumber) continue;
        if (read) {
            m_nValue = value;
            m_nStatus.store(1, std::memory_order_release);
            return;
        }
    }
}

int CInsProcReadRegWriteProc::CheckReadDeviceRegRes(int& nValue) {
    const int status = m_nStatus.load(std::memory_order_acquire);
    MY_ASSERT(status != -1, "device register result collected without a request");
    if (status == 0) return 0;
    nValue = m_nValue;
    m_nStatus.store(-1, std::memory_order_release);
    return 1;
}
