// The controller's dimensions, read once per process, and the wait for a
// controller thread.
#include <atomic>
#include <mutex>

#include "axisplus/program/axislinkport.h"
#include "axisplus/program/extend_cmd.h"
#include "platform/win/msgbox.h"

namespace ZR_Controller_Extend_Cmd {

void tController_Prop::PackStruct2Serializer(CStructSerializeMethod_Base& m) {
    if (m.PrePack_Struct("ZR_Controller_Extend_Cmd::tController_Prop::PackStruct2Serializer") != 1) return;
    m.PushPackLevel();
    m.Pack_Var(u"服务端版本", nServerVersion);
    m.Pack_Var(u"客户端版本", nClientVersion);
    m.Pack_Var(u"逻辑控制器数量", nLogicControler);
    m.Pack_Var(u"插补组数", nInterpolationGroup);
    m.Pack_Var(u"插补轴数", nInterpolationAxisCount);
    m.Pack_Var(u"轴数", nAxisCount);
    m.Pack_Var(u"线程数", nThreadCount);
    m.Pack_Var(u"线程寄存器数", nThreadRegCount);
    m.Pack_Var(u"全局寄存器数", nGlobalRegCount);
    m.Pack_Var(u"最大支持CANID", nMaxCanIDSupport);
    m.Pack_Var(u"控制器频率", nControlerFreq);
    m.Pack_Var(u"轮廓槽数", nOutLineSlotCount);
    m.RaisePackLevel();
    CStructSerialize_Base::PackStruct2Serializer(m);
    m.LowerPackLevel();
    m.CheckAndPopPackLevel();
    m.PostPack_Struct(nullptr);
}

namespace {

// The cache: queried under the lock until a query succeeds; from then on it is
// only read, without the lock (the flag publishes it).
struct PropCache {
    std::mutex lock;
    std::atomic<bool> known{false};
    tController_Prop prop;
};

PropCache& Cache() {
    static PropCache cache;
    return cache;
}

std::atomic<bool> g_bWaitBoxShowing{false};

}  // namespace

int Get_Controller_Prop(tController_Prop& out) {
    PropCache& c = Cache();
    if (c.known.load(std::memory_order_acquire)) {
        out = c.prop;
        return 1;
    }
    std::lock_guard<std::mutex> guard(c.lock);
    int result = 1;
    if (c.prop.nLogicControler == 0) {
        tController_Prop& p = c.prop;
        CAxisLinkPort& port = AxisLinkPort();
        port.InitDevice_PC_Local_Controler(0, nullptr);
        port.GetControlServerVersionNum(p.nServerVersion, p.nClientVersion);
        result = port.GetControlServerSupportProperty(p.nLogicControler, p.nInterpolationGroup,
                                                      p.nInterpolationAxisCount, p.nPhysicAxisCount, p.nAxisCount,
                                                      p.nThreadCount, p.nThreadRegCount, p.nGlobalRegCount,
                                                      p.nMaxCanIDSupport, p.nControlerFreq, p.nOutLineSlotCount);
        if (result == 1) p.fSecondsPerTick = 1.0 / p.nControlerFreq;
    }
    out = c.prop;
    if (c.prop.nLogicControler != 0 && result == 1) c.known.store(true, std::memory_order_release);
    return result;
}

void ResetControllerPropForTest() {
    PropCache& c = Cache();
    std::lock_guard<std::mutex> guard(c.lock);
    c.known.store(false, std::memory_order_release);
    c.prop = tController_Prop();
}

int WaitForAllInsFinish(int iThread) {
    CAxisLinkPort& port = AxisLinkPort();
    for (;;) {
        int count = 0;
        // A request that fails establishes nothing: the wait ends without claiming the thread idle.
        if (Check_Thread_Idle(iThread, count) != 1) {
            MY_TRACE0("WaitForAllInsFinish: the thread's remaining count could not be read\n");
            return 0;
        }
        if (count == 0) return 1;
        int errThread = 0, errLen = 0, errCode = 0;
        long long insPointer = 0;
        WCHAR* pText = nullptr;
        if (port.GetError(errThread, insPointer, pText, errLen, errCode) == 1) {
            MY_ASSERT(pText != nullptr);
            if (!g_bWaitBoxShowing.exchange(true)) {
                struct Reset {
                    ~Reset() { g_bWaitBoxShowing.store(false); }
                } reset;
                MessageBoxW(nullptr, pText, u"", MB_OK);
            }
            return 0;
        }
    }
}

}  // namespace ZR_Controller_Extend_Cmd
