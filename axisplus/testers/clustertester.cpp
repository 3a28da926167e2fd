// Cluster testers: the shared shape, connect-and-wait, the controller-server
// codes and the preparation of controller servers on a cluster.
#include "axisplus/testers/clustertester.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "axislink/client/interface/flat/axislink_flat.h"
#include "basekit/threads/autolock.h"
#include "platform/win/perfcounter.h"

ZR_VIREO_REGISTER(CCurveEdit2_ClusterTester, CBuffer&)
ZR_VIREO_REGISTER(Curve2D_MatchShape_ClusterTester, CBuffer&)
ZR_VIREO_REGISTER(CConvPLT2TestFile_ClusterTester, CBuffer&)

// ---- Settings ----

CClusterTester_Settings::CClusterTester_Settings() {
    gcServerPattern.SetArraySize(4);
    gcIgnoreRule.SetArraySize(3);
}

CClusterTester_Settings& ClusterTesterSettings() {
    static CClusterTester_Settings settings;
    return settings;
}

// ---- Controller calls ----

namespace {

void FlatInitDevice(int bStartServer) { ZR_Controler::InitDevice_PC_Local_Controler(bStartServer, nullptr); }
int FlatIsConnected() { return ZR_Controler::beCurConnectServerAndInterfaceBoard(); }
int FlatConnect(const WCHAR* name, WCHAR** errorText) {
    return ZR_Controler::ConnectControlServer(const_cast<WCHAR*>(name), 0, errorText);
}
void FlatErrorMsgAutoAssert(int beOpen) { ZR_Controler::OpenCloseErrorMsgAutoAssert(beOpen); }
void FlatCloseServer() { ZR_Controler::CloseVovoziVuzodoverServer(); }
int FlatReadProp(ZR_Controller_Extend_Cmd::tController_Prop& out) { return ZR_Controller_Extend_Cmd::Get_Controller_Prop(out); }
void FlatReBuild() { ZR_Controler::ReBuildSystem(); }

std::mutex g_callsLock;
CClusterTester_ControllerCalls g_calls = ClusterTesterDefaultCalls();

CClusterTester_ControllerCalls Calls() {
    std::lock_guard<std::mutex> lock(g_callsLock);
    return g_calls;
}

CMyStringW Decimal(long long value) {
    CMyStringW text;
    text.Format(u"%lld", value);
    return text;
}

// The report text of an operation code the tester does not know.
CMyStringW UnknownCode(const char16_t* type, int code) {
    CMyStringW text = type;
    text += u"::RemoteCall_Client: unknown operation code ";
    text += Decimal(code);
    return text;
}

// This PC's computer name; empty when it cannot be read.
CMyStringW ThisComputerName() {
    CRemoteCall_Misc::tEnvMsg env;
    env.Collect();
    return env.strComputerName;
}

}  // namespace

CClusterTester_ControllerCalls ClusterTesterDefaultCalls() {
    return {FlatInitDevice, FlatIsConnected, FlatConnect, FlatErrorMsgAutoAssert,
            FlatCloseServer, FlatReadProp, FlatReBuild};
}

CClusterTester_ControllerCalls SetClusterTesterCalls(const CClusterTester_ControllerCalls& calls) {
    MY_ASSERT(calls.InitDevice && calls.IsConnected && calls.Connect && calls.ErrorMsgAutoAssert &&
                  calls.CloseServer && calls.ReadProp && calls.ReBuild,
              "SetClusterTesterCalls: every call must be given");
    std::lock_guard<std::mutex> lock(g_callsLock);
    const CClusterTester_ControllerCalls previous = g_calls;
    g_calls = calls;
    return previous;
}

CClusterTester_ControllerCalls ClusterTesterCalls() { return Calls(); }

namespace {
// The process has one controller client, which several testers of this
// process (workers of one loop) may ask to connect at once: one of them
// connects it, under this lock, and the others find it connected. Held
// through a whole connect-and-cache, so no tester reads the properties or
// rebuilds while another connects.
std::recursive_mutex g_clientLock;
}  // namespace

int Connect_Server_Wait(const WCHAR* name) {
    const CClusterTester_ControllerCalls calls = Calls();
    std::lock_guard<std::recursive_mutex> client(g_clientLock);
    if (calls.IsConnected() == 1) return 1;
    const uint64_t start = GetTickCount64();
    for (int attempt = 0; attempt < 10000; ++attempt) {
        WCHAR* errorText = nullptr;
        if (calls.Connect(name, &errorText) == 1) return 1;
        if (GetTickCount64() - start > static_cast<uint64_t>(kConnectServerWaitMs)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

CMyStringW ClusterTester_ServerAddress(const CMyStringW& name) {
    return name.IsEmpty() ? CMyStringW(u"127.0.0.1") : name;
}

void ClusterTester_ConnectAndCache(const CMyStringW& name, CMyStringW& msg) {
    const CClusterTester_ControllerCalls calls = Calls();
    std::lock_guard<std::recursive_mutex> client(g_clientLock);
    calls.InitDevice(0);
    msg += Decimal(Connect_Server_Wait(ClusterTester_ServerAddress(name).GetBuffer()));
    ZR_Controller_Extend_Cmd::tController_Prop prop;
    MY_ASSERT(calls.ReadProp(prop) == 1, "the controller properties could not be read from the server");
    calls.ReBuild();
}

// ---- CCurveEdit2_ClusterTester ----

void CCurveEdit2_ClusterTester::tTestVar::PackStruct2Serializer(CStructSerializeMethod_Base& s) {
    if (s.PrePack_Struct("CCurveEdit2_ClusterTester::tTestVar::PackStruct2Serializer")) {
        s.Pack_Var("nParIndex", nParIndex);
        s.Pack_Var("nParIndex_Sub", nParIndex_Sub);
        s.Pack_Var("bExec", bExec);
        s.Pack_Var("bBatchTest_Silence", bBatchTest_Silence);
        s.Pack_Var("nThread_Curve", nThread_Curve);
        s.Pack_Var("nThread_Trig", nThread_Trig);
        s.Pack_Var("nRemap_AxisID_Base", nRemap_AxisID_Base);
        s.Pack_Var("bInitAxis", bInitAxis);
        s.Pack_Var("bExecInv", bExecInv);
        s.Pack_Var("bTempAbort", bTempAbort);
        s.Pack_Var("nLineCount", nLineCount);
        s.Pack_Var("nPointCount", nPointCount);
        s.Pack_Var("fLen", fLen);
        s.Pack_Var("gfCurveStartPos", gfCurveStartPos);
        s.Pack_Var("gfCurveEndPos", gfCurveEndPos);
        s.Pack_Var("gfAxisPos_Start", gfAxisPos_Start);
        s.Pack_Var("gfAxisPos_Offset", gfAxisPos_Offset);
        s.Pack_Var("cFile", cFile);
        s.PackBaseStruct<CStructSerialize_Base>(*this);
        s.PostPack_Struct("CCurveEdit2_ClusterTester::tTestVar::PackStruct2Serializer");
    }
    pbDispDlg = nullptr;
}

void CCurveEdit2_ClusterTester::PackStruct2Serializer(CStructSerializeMethod_Base& s) {
    if (s.PrePack_Struct("CCurveEdit2_ClusterTester::PackStruct2Serializer")) {
        s.Pack_Var("m_nOp", m_nOp);
        s.Pack_Var("m_strTestFilePath", m_strTestFilePath);
        s.Pack_Var("m_strMsg", m_strMsg);
        s.Pack_Var("cTestVar", cTestVar);
        s.PackBaseStruct<CStructSerialize_Base>(*this);
        s.PostPack_Struct("CCurveEdit2_ClusterTester::PackStruct2Serializer");
    }
}

int CCurveEdit2_ClusterTester::RemoteCall_Client() {
    const CClusterTester_ControllerCalls calls = Calls();
    switch (m_nOp) {
        case 0:
            calls.InitDevice(1);
            return 1;
        case 1:
            Connect_Server_Wait(ClusterTester_ServerAddress(m_strTestFilePath).GetBuffer());
            calls.ErrorMsgAutoAssert(0);
            calls.CloseServer();
            return 1;
        case 2:
            ClusterTester_ConnectAndCache(m_strTestFilePath, m_strMsg);
            return 1;
        case 3:
            return Test_Record();
        default:
            MY_ASSERT(false, UnknownCode(u"CCurveEdit2_ClusterTester", m_nOp).GetBuffer());
    }
    return 0;
}

namespace {

// One phase's display: initialised when the run shows its state, destroyed
// (its window closes) at the end of the phase.
struct CPhaseDisplay {
    CPhaseDisplay(const CRemoteCall_Misc::CGenConnect_Var& var, int phase, int items, int rows, const char16_t* title)
        : m_nPhase(phase) {
        if (var.bShowState == 1) m_cDisplay.Init(items, rows, CMyStringW(title));
    }
    void Row(int row, int key, const CMyStringW& text) { GenConnect_SetRow(m_cDisplay, m_nPhase, row, key, text); }
    void Done(int row, const CMyStringW& text) {
        CMyStringW done = u"*";
        done += text;
        Row(row, -1, done);
    }

    int m_nPhase;
    CClusterTester_DispState m_cDisplay;
};

}  // namespace

void CCurveEdit2_ClusterTester::Init_HostControllers(
    CRemoteCall_Misc::CGenConnect_Var& var, CRemoteCall_Misc_GenConnect_Manager<CCurveEdit2_ClusterTester>& manager) {
    const int hosts = var.gcHost.GetSize();
    const int slots = manager.gcWorkerPtr.GetSize();
    MY_ASSERT(manager.gcWorker.GetSize() == hosts && var.gcWorkerHost.GetSize() == slots &&
                  var.gcWorkerSlot.GetSize() == slots,
              "Init_HostControllers: the manager and the set-up record come from different connection steps");
    const CMyArray<CMyStringW> patterns = ClusterTesterSettings().gcServerPattern;

    // Phase 1: a server on every host whose computer name matches a pattern.
    CMyCriticalSection lock;
    CMyArray<int> serverHosts;
    CMyArray<CMyStringW> serverNames;
    {
        CPhaseDisplay display(var, kPrepPhaseServers, hosts, hosts, u"初始化各个主机的控制器");
        C_OOE_Param param;
        Parfor_OOE_Param(param, 0, hosts - 1, static_cast<double>(hosts), [&](int h, C_OOE_Ctrl&) {
            const CMyStringW& name = var.gcHost[h].cEnvMsg.strComputerName;
            CMyStringW text = name;
            display.Row(h, h, text);
            for (int p = 0; p < patterns.GetSize(); ++p) {
                if (patterns[p].IsEmpty() || !name.Match(patterns[p].GetBuffer(), 1)) continue;
                {
                    CAutoLock<CMyCriticalSection> guard(&lock);
                    serverHosts.Add(h);
                    serverNames.Add(name);
                }
                text += u" 初始化服务端...";
                display.Row(h, h, text);
                MY_ASSERT(manager.gcWorker[h].GetSize() > 0, "Init_HostControllers: a host without a worker");
                CCurveEdit2_ClusterTester& first = manager.gcWorker[h][0];
                first.m_nOp = 0;
                first.RemoteCall();
                text += u"完成 , 初始化首个连接...";
                display.Row(h, h, text);
                first.m_nOp = 2;
                first.m_strTestFilePath = CMyStringW();
                first.RemoteCall();
                text += u"完成 .";
                display.Done(h, text);
                return;
            }
            text += u" 不初始化服务端 .";
            display.Done(h, text);
        });
    }

    // Phase 2: every slot not connected yet, worker w to server w of the
    // list. No host matched: every slot to this PC's own server, by this
    // PC's computer name (a loop of no worker would be refused).
    {
        CMyArray<CMyStringW> targets = serverNames;
        if (targets.GetSize() == 0) targets.Add(ThisComputerName());
        const int workers = serverNames.GetSize() > 0 ? serverNames.GetSize() : (slots > 0 ? slots : 1);
        CPhaseDisplay display(var, kPrepPhaseConnect, slots, slots, u"连接控制器服务端以获取初始信息");
        C_OOE_Param param;
        Parfor_OOE_Param(param, 0, slots - 1, static_cast<double>(workers), [&](int s, C_OOE_Ctrl& ctrl) {
            const int h = var.gcWorkerHost[s], c = var.gcWorkerSlot[s];
            const CMyStringW& name = var.gcHost[h].cEnvMsg.strComputerName;
            CMyStringW text = name;
            text += u":";
            text += Decimal(c);
            if (c == 0 && serverHosts.Find(h) >= 0) {
                text += u" 已经初始化 .";
                display.Done(s, text);
                return;
            }
            const int w = ctrl.m_nThread >= 0 ? ctrl.m_nThread : 0;
            const CMyStringW& target = targets[w % targets.GetSize()];
            text += u" 正在连接 ";
            text += target;
            display.Row(s, s, text);
            CCurveEdit2_ClusterTester& tester = *manager.gcWorkerPtr[s];
            tester.m_nOp = 2;
            tester.m_strTestFilePath = target;
            tester.RemoteCall();
            text += u" 完成 .";
            display.Done(s, text);
        });
    }

    // Phase 3: end the servers phase 1 started.
    {
        const int started = serverHosts.GetSize();
        CPhaseDisplay display(var, kPrepPhaseClose, slots, slots, u"关闭服务端");
        C_OOE_Param param;
        Parfor_OOE_Param(param, 0, started - 1, static_cast<double>(started), [&](int a, C_OOE_Ctrl&) {
            const int h = serverHosts[a];
            const CMyStringW& name = serverNames[a];
            display.Row(a, a, name);
            CCurveEdit2_ClusterTester& first = manager.gcWorker[h][0];
            first.m_nOp = 1;
            first.m_strTestFilePath = name;
            first.RemoteCall();
            display.Done(a, name);
        });
    }
}

// ---- Curve2D_MatchShape_ClusterTester ----

void Curve2D_MatchShape_ClusterTester::CResult::PackStruct2Serializer(CStructSerializeMethod_Base& s) {
    if (s.PrePack_Struct("Curve2D_MatchShape_ClusterTester::CResult::PackStruct2Serializer")) {
        s.Pack_Var("fError", fError);
        s.Pack_Var("nCalCount", nCalCount);
        s.Pack_Var("DistanceNormError2", DistanceNormError2);
        s.Pack_Var("AllNormError2", AllNormError2);
        s.PackBaseStruct<CStructSerialize_Base>(*this);
        s.PostPack_Struct("Curve2D_MatchShape_ClusterTester::CResult::PackStruct2Serializer");
    }
}

void Curve2D_MatchShape_ClusterTester::PackStruct2Serializer(CStructSerializeMethod_Base& s) {
    if (s.PrePack_Struct("Curve2D_MatchShape_ClusterTester::PackStruct2Serializer")) {
        s.Pack_Var("m_nOp", m_nOp);
        s.Pack_Var("m_strTestFilePath", m_strTestFilePath);
        s.Pack_Var("m_strMsg", m_strMsg);
        s.Pack_Var("m_cSrcCurve", m_cSrcCurve);
        s.Pack_Var("m_cTargetCurve", m_cTargetCurve);
        s.Pack_Var("m_fCalTime_s", m_fCalTime_s);
        s.Pack_Var("m_CalCountPerRound", m_CalCountPerRound);
        s.Pack_Var("m_nCalRound", m_nCalRound);
        s.Pack_Var("gfLineTime", gfLineTime);
        s.Pack_Var("m_cResult", m_cResult);
        s.PackBaseStruct<CStructSerialize_Base>(*this);
        s.PostPack_Struct("Curve2D_MatchShape_ClusterTester::PackStruct2Serializer");
    }
}

int Curve2D_MatchShape_ClusterTester::RemoteCall_Client() {
    if (m_nOp == 0) return Init_Connect(m_strTestFilePath.GetBuffer());
    if (m_nOp == 1) return Run_MatchRounds();
    MY_ASSERT(false, UnknownCode(u"Curve2D_MatchShape_ClusterTester", m_nOp).GetBuffer());
    return 0;
}

int Curve2D_MatchShape_ClusterTester::Init_Connect(const WCHAR* host) {
    ClusterTester_ConnectAndCache(CMyStringW(host ? host : u""), m_strMsg);
    return 1;
}

// ---- CConvPLT2TestFile_ClusterTester ----

void CConvPLT2TestFile_ClusterTester::PackStruct2Serializer(CStructSerializeMethod_Base& s) {
    if (s.PrePack_Struct("CConvPLT2TestFile_ClusterTester::PackStruct2Serializer")) {
        s.Pack_Var("cXmitData", cXmitData);
        s.PackBaseStruct<CStructSerialize_Base>(*this);
        s.PostPack_Struct("CConvPLT2TestFile_ClusterTester::PackStruct2Serializer");
    }
}
