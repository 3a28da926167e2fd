/*
 * Runs a controller server inside the test process and records what it sends. The bed has its
 * thread object pause fiber-bind thread 0, build the server there and resume, then sends one
 * handshake. A test calls Request, which passes a payload straight to the server's receive routine
 * and returns the newest reply recorded by the overridden send method. StepAndSend closes and
 * sends one device cycle by hand. On release the idle fiber must start yielding before the server
 * is released, and the thread goes last.
 */
#include "pulsehost/host/server/servertest_testhelper.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/basebindfiber.h"
#include "pulsehost/engine/process/engineconfig.h"

class CIdleFiberThread::CIdleFiber : public CBaseBindFiber {
public:
    // Called while the object is still a CIdleFiber; from the base destructor the User_ overrides
    // below could no longer be reached.
    ~CIdleFiber() { ReleaseSubClass_CBaseBindFiber(); }
    std::atomic<bool> bReleasing{false};

protected:
    void User_InitRun_Fiber() override {}
    // Blocking keeps fiber-bind thread 0 here: the controller's fibers stay still.
    // While the process ends, the scheduler must reach its fibers to end them.
    void User_WhileLoop_Fiber() override {
        if (bReleasing)
            FiberMy_Sleep(0);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    void User_FinishRun_Fiber() override {}
    void User_PreEndThread_Fiber() override {}
};

CIdleFiberThread::CIdleFiberThread(const char16_t* name, const std::function<void()>& build) {
    const int bind = CBaseBindFiber::CreateNewFiberBindThread(0, 0, name);
    MY_ASSERT(bind == 0, "the test bed needs fiber-bind thread 0 to itself");
    // Paused until build() returns, so no fiber runs against a half-built server. The idle fiber
    // is begun before any fiber the server creates.
    CBaseBindFiber::PauseFiberBindThread(0);
    m_pIdle = std::make_unique<CIdleFiber>();
    m_pIdle->BeginFiber(0, 2, 256 * 1024, nullptr, 0);
    build();
    CBaseBindFiber::ResumeFiberBindThread(0, 0);
}

CIdleFiberThread::~CIdleFiberThread() {
    m_pIdle->bReleasing = true;
    m_pIdle->EndFiber(1, 1);
    m_pIdle.reset();
    CBaseBindFiber::DeleteFiberBindThread(0);
}

void CIdleFiberThread::Releasing() { m_pIdle->bReleasing = true; }

CServerTestBed::CServerTestBed(int nThreads, int nAxes)
    : m_cThread(u"ServerTestBed", [&] {
          // Set before the server is made: its constructor sizes the list of sent positions from
          // nLogicalAxisCount.
          CEngineConfig& config = GetEngineConfig();
          config.nThreadCount = nThreads;
          config.nLogicalAxisCount = nAxes;
          config.nPhysicalAxisCount = nAxes;
          config.fControlPeriod = 0.002;
          m_pServer = std::make_unique<CTestServer>();
      }) {
    // The test client has had its handshake: every message is served.
    m_pServer->Request(0, Ints({0}));
    // Only replies is emptied; an id recorded in sent during the handshake stays there.
    m_pServer->replies.clear();
}

CServerTestBed::~CServerTestBed() {
    m_cThread.Releasing();
    m_pServer->ReleaseServer();
    m_pServer.reset();
}

CRecordedMessage CTestServer::Request(int nMsg, const std::vector<unsigned char>& payload) {
    const size_t before = replies.size();
    const unsigned int q = m_nNextQueue++;
    C_RecvSpecialPackFromClient(q, nMsg, payload.empty() ? nullptr : payload.data(), static_cast<int>(payload.size()));
    // No new entry means the message was not answered. If several were added, the last one is
    // returned.
    if (replies.size() == before) return CRecordedMessage{q, -1, {}};
    return replies.back();
}

int CTestServer::SendRetPairPackMsg(unsigned int nQueID, int nRetMsg, const void* pData, int nLen) {
    const unsigned char* p = static_cast<const unsigned char*>(pData);
    replies.push_back(CRecordedMessage{nQueID, nRetMsg, std::vector<unsigned char>(p, p + (p ? nLen : 0))});
    sent.push_back(nRetMsg);
    // Called after recording, so the callback already finds this reply in replies and sent.
    if (onReply) onReply(nRetMsg);
    return bLinkUp;
}

int CTestServer::SendStandarPackToClient(int nSelfMsg, const void* pData, int nLen) {
    // With the link down a push leaves no record, whereas a reply is still recorded and only its
    // return value changes.
    if (!bLinkUp) return 0;
    const unsigned char* p = static_cast<const unsigned char*>(pData);
    pushes.push_back(CRecordedMessage{0, nSelfMsg, std::vector<unsigned char>(p, p + (p ? nLen : 0))});
    sent.push_back(nSelfMsg);
    return 1;
}

int CTestServer::ReadTargetReg(int nCanID, int nAddr, void* pBuffer, int nLen) {
    // The unsigned cast keeps a negative address from spreading into the CAN id half. CAN id 2,
    // address 0x10 gives key 0x200000010.
    auto it = registers.find((static_cast<long long>(nCanID) << 32) | static_cast<unsigned>(nAddr));
    if (it == registers.end()) return 0;
    std::memcpy(pBuffer, &it->second, static_cast<size_t>(nLen));
    return 1;
}

int CTestServer::WriteTargetReg(int nCanID, int nAddr, const void* pBuffer, int nLen) {
    int v = 0;
    // A write shorter than 4 bytes is zero-extended: two bytes FF FF store 65535, not -1.
    std::memcpy(&v, pBuffer, static_cast<size_t>(nLen < 4 ? nLen : 4));
    registers[(static_cast<long long>(nCanID) << 32) | static_cast<unsigned>(nAddr)] = v;
    return 1;
}

int CTestServer::SendShortPack(int nCanID, BYTE nChannel, const void* pData, BYTE nLen) {
    if (bCardFull) return 0;
    const unsigned char* p = static_cast<const unsigned char*>(pData);
    packs.push_back(Pack{nCanID, nChannel, std::vector<unsigned char>(p, p + nLen)});
    return 1;
}

int CTestServer::StepAndSend(__int64 nTick) {
    // Equal ticks make the lag 0, and the empty chain runs no fiber, so the group holds just what
    // the test caused to be appended.
    C_OnSendAndRecvDataFromDeviceNet(nTick, nTick, [](int) {});
    return SendCanDataOfTargetCanGroupStep(nTick);
}

std::vector<unsigned char> Ints(std::initializer_list<int> values) {
    std::vector<unsigned char> out(values.size() * 4);
    int i = 0;
    for (int v : values) std::memcpy(out.data() + 4 * i++, &v, 4);
    return out;
}

int IntAt(const std::vector<unsigned char>& data, int offset) {
    int v = 0;
    std::memcpy(&v, data.data() + offset, 4);
    return v;
}

double DoubleAt(const std::vector<unsigned char>& data, int offset) {
    double v = 0;
    std::memcpy(&v, data.data() + offset, 8);
    return v;
}
