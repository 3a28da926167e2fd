// Opening and closing the test device and mapping test axes and outputs.
#include "axisplus/api/selftest/selftest.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "axislink/client/interface/flat/axislink_flat.h"
#include "axisplus/api/axisplus_api.h"
#include "axisplus/curve/curve_replay.h"
#include "axisplus/program/axislinkport.h"
#include "basekit/containers/mystringw.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/msgbox.h"
#include "platform/win/perfcounter.h"

namespace {

// Serialises the opening and closing of the test device and the mapping.
std::recursive_mutex& TestLock() {
    static std::recursive_mutex lock;
    return lock;
}

// The curve replay, below the exports, opens and maps its test device
// through these; installed when the library loads.
const bool g_bReplayTestDeviceInstalled = [] {
    tCurveReplayTestDevice device;
    device.pfnInitTestDevice = &ZR_Controler_Extend::Init_Test_Device;
    device.pfnInitTestMapAxisEtc = &ZR_Controler_Extend::Init_Test_MapAxisEtc;
    InstallCurveReplayTestDevice(device);
    return true;
}();

}  // namespace

CSelfTest_Settings& SelfTestSettings() {
    static CSelfTest_Settings settings;
    return settings;
}

void ZR_Controler_Extend::Init_Test_Device(int bOpen, int bSendBuffer) {
    std::lock_guard<std::recursive_mutex> hold(TestLock());
    CAxisLinkPort& port = AxisLinkPort();
    WCHAR empty[1] = {0};
    port.InitDevice_PC_Local_Controler(0, empty);
    if (bOpen == 1) {
        InitDevice_PC_Controler(1, nullptr, nullptr);
        Init_Test_Wait_Connect(nullptr);
        port.ReBuildSystem();
        Init_Test_Wait_Connect(nullptr);
        Start_Buffer_Sync(-1);
        port.SetConnectServerSendBufferEnable(bSendBuffer);
        return;
    }
    Stop_Buffer_Sync();
    if (port.beCurConnectServerAndInterfaceBoard() == 1) port.CloseVovoziVuzodoverServer();
    ZR_Controler::ReleaseDevice();
}

int ZR_Controler_Extend::Init_Test_Wait_Connect(WCHAR* pServerIP) {
    if (AxisLinkPort().beCurConnectServerAndInterfaceBoard() == 1) return 1;
    // An empty name is this PC's own server on 127.0.0.1 (the client would
    // take an empty address for its shared-memory link).
    WCHAR local[] = u"127.0.0.1";
    WCHAR* address = pServerIP != nullptr && pServerIP[0] != 0 ? pServerIP : local;
    CMyStringW lastError;
    const uint64_t start = GetTickCount64();
    for (int attempt = 0; attempt < 10000; ++attempt) {
        WCHAR* errorText = nullptr;
        if (ZR_Controler::ConnectControlServer(address, 0, &errorText) == 1) return 1;
        lastError = errorText != nullptr ? errorText : u"";
        if (GetTickCount64() - start >= 5000) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    lastError.Message_Box(MB_OK);
    return 0;
}

void ZR_Controler_Extend::Init_Test_MapAxisEtc(CMyArray<int> giAxis, CMyArray<int> giIoOut) {
    std::lock_guard<std::recursive_mutex> hold(TestLock());
    CAxisLinkPort& port = AxisLinkPort();
    const int t = Get_Free_Thread(1);
    MY_ASSERT(t >= 0, u"Init_Test_MapAxisEtc: no free controller thread");
    port.USE_LOCAL_REG(t);
    for (int i = 0; i < giAxis.GetSize(); ++i) {
        const int a = giAxis[i];
        // A mapped axis jumps over its six set-up instructions.
        port.CHECK_BE_AXIS_MAP(t, a, 0);
        port.CONDITION_JMP(t, 0, 1, 6);
        port.SET_AXIS_MAP(t, TestAxisCanId(a), TestAxisChannel(a), a);
        port.SET_AXIS_SCALE(t, a, kTestAxisScale);
        port.SET_MAX_VEL(t, a, 1000);
        port.SET_MAX_ACC(t, a, 10000);
        port.SET_MAX_JERK(t, a, 100000);
    }
    for (int i = 0; i < giIoOut.GetSize(); ++i) {
        const int o = giIoOut[i];
        port.CHECK_BE_IOOUT_MAP(t, o, 0);
        port.CONDITION_JMP(t, 0, 1, 2);
        port.SET_IOOUT_MAP(t, TestOutputCanId(o), kTestOutputChannel, TestOutputIndex(o), o);
    }
    port.WaitForAllInsFinish(t);
}
