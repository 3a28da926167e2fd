// A controller server for in-process protocol tests: replies, pushes and
// closed connections are recorded; the devices are a scripted register map.
// CServerTestBed builds it on fiber-bind thread 0, whose slot-0 fiber only
// idles, so the controller's fibers never run: the tests drive the
// protocol, the maps and the registers, not the control periods.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "pulsehost/host/server/serverwithprocess.h"

struct CRecordedMessage {
    unsigned int nQueID;
    int nMsg;
    std::vector<unsigned char> data;
};

class CTestServer : public CVovoziVuzodoverServer_WithProcess {
public:
    CTestServer() : CVovoziVuzodoverServer_WithProcess(0) {}
    ~CTestServer() { ReleaseServer(); }

    // ---- recorded ----
    std::vector<CRecordedMessage> replies;
    std::vector<CRecordedMessage> pushes;
    std::vector<std::string> closed;
    std::vector<int> sent;  // every reply and push id, in sending order
    // Called after each reply is recorded (a test raises an error there).
    std::function<void(int nRetMsg)> onReply;
    int bConnected = 1;
    int bLinkUp = 1;
    std::map<long long, int> registers;  // (CAN id << 32 | address) -> value

    // One request; the reply it produced, or an empty record (nMsg -1).
    CRecordedMessage Request(int nMsg, const std::vector<unsigned char>& payload);

    int SendRetPairPackMsg(unsigned int nQueID, int nRetMsg, const void* pData, int nLen) override;
    int SendStandarPackToClient(int nSelfMsg, const void* pData, int nLen) override;
    int BeConnect() override { return bConnected; }
    void OnProtocolViolation(int, const std::string& reason) override { closed.push_back(reason); }

    double GetServerAxisCurPos(int nAxis) override { return GetLogicalPos(nAxis); }
    int ReadTargetReg(int nCanID, int nAddr, void* pBuffer, int nLen) override;
    int WriteTargetReg(int nCanID, int nAddr, const void* pBuffer, int nLen) override;
    int ExecInstruction(int, int) override { return 1; }
    // The device settings that reached the device layer: {CAN id, tenths}, CAN ids.
    std::vector<std::pair<int, int>> feedbackTimeOuts;
    std::vector<int> syncedDevices;
    int SetDeviceFeedBackOverTime(int nCanID, int nTenths) override {
        feedbackTimeOuts.push_back({nCanID, nTenths});
        return 1;
    }
    int SynTargetDevice(int nCanID) override {
        syncedDevices.push_back(nCanID);
        return 1;
    }
    // The card answers at CAN id 0 as a device does: a device request must
    // still not reach it.
    int BeTargetDeviceExist(int nCanID) override { return nCanID >= 0 && nCanID <= 20; }
    double ReadControlersShareRegVal(int) override { return 0; }
    void WriteControlersShareRegVal(int, double) override {}
    int ClaimOutputChannel(int, int, const WCHAR*) override { return 1; }
    int OnAppendMotionCode(int nThread, CMotionCodeStruct* pIns) override { return AppendMotionCode(nThread, pIns); }
    // The packs of sent groups: CAN id, channel and bytes; a full card refuses.
    int SendShortPack(int nCanID, BYTE nChannel, const void* pData, BYTE nLen) override;
    // Runs one device step (no controller fibers) and sends its group.
    int StepAndSend(__int64 nTick);
    struct Pack {
        int nCanID, nChannel;
        std::vector<unsigned char> data;
    };
    std::vector<Pack> packs;
    int bCardFull = 0;

private:
    unsigned int m_nNextQueue = 1;
};

// Fiber-bind thread 0 held by a fiber that only idles, so the controller's
// fibers of a server built beside it never run. build() makes the server
// while the thread is paused; the thread then resumes. The server must be
// gone before this object.
class CIdleFiberThread {
public:
    CIdleFiberThread(const char16_t* name, const std::function<void()>& build);
    ~CIdleFiberThread();
    CIdleFiberThread(const CIdleFiberThread&) = delete;  // owns fiber-bind thread 0
    CIdleFiberThread& operator=(const CIdleFiberThread&) = delete;
    // Lets a server's release reach the controller's fibers to end them.
    void Releasing();

private:
    class CIdleFiber;
    std::unique_ptr<CIdleFiber> m_pIdle;
};

// The bed's server has answered one handshake (its reply not recorded).
class CServerTestBed {
public:
    CServerTestBed(int nThreads = 4, int nAxes = 8);
    ~CServerTestBed();
    CTestServer& Server() { return *m_pServer; }

private:
    std::unique_ptr<CTestServer> m_pServer;  // made by m_cThread's build, so declared first
    CIdleFiberThread m_cThread;
};

// Little-endian payload helpers.
std::vector<unsigned char> Ints(std::initializer_list<int> values);
int IntAt(const std::vector<unsigned char>& data, int offset);
double DoubleAt(const std::vector<unsigned char>& data, int offset);
