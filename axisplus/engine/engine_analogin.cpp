// Analog inputs, answered from the worker's mirror, and handwheels, which
// the looping program turns into moves of their bound axes.
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "axisplus/engine/engine_lock.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/hooks/vcdumpmessage.h"

using namespace zr_engine_detail;

namespace {

constexpr int kAnalogMaxID = 100;

void ShowAnalogNotInitialised(int id) {
    CMyStringW text;
    text.Format(u"nAnalog_ID = %d 未初始化 , 请调用 AnalogIn_Init 初始化 .", id);
    ZR_VovoziVuzodoverExtend_Client_Internal::ShowMessageBox(text);
}

}  // namespace

int ZR_VovoziVuzodoverExtend_Client_Internal::AnalogIn_Init(int nCanID, int nChannel, int nAnalog_ID) {
    if (!IDInRange(u"nAnalog_ID", nAnalog_ID, kAnalogMaxID)) return 0;
    Update_Prop();
    tAnalogIn_Value a;
    {
        CEngineWriteLock write(m_csEngine);
        CMyArray<tAnalogIn_Value>& table = m_cConfig.gcAnalogIn;
        while (table.GetSize() < nAnalog_ID + 1) table.Add(tAnalogIn_Value());
        a = table[nAnalog_ID];
    }
    if (a.nID != -1) {
        CMyStringW text;
        text.Format(u"模拟量输入 nAnalog_ID = %d 已经初始化 , 请勿重复初始化 .", nAnalog_ID);
        ShowMessageBox(text);
        return 0;
    }
    const int thread = MapDataInput(nCanID, nChannel, 8, a);
    if (thread < 0) return 0;
    Sign_Thread_Ins(thread, 2);
    ZR_Controller_Extend_Cmd::WaitForAllInsFinish(thread);
    {
        CEngineWriteLock write(m_csEngine);
        m_cConfig.gcAnalogIn[nAnalog_ID] = a;
    }
    DataIn_AutoRefresh2Reg(nCanID, nChannel);
    return 1;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::AnalogIn_Read_Value(int nAnalog_ID, double* pValue) {
    MY_ASSERT(pValue != nullptr, u"AnalogIn_Read_Value: no place for the value");
    double value = 0.0;
    bool ok = false;
    {
        CEngineReadLock read(m_csEngine);
        const CMyArray<tAnalogIn_Value>& table = m_cConfig.gcAnalogIn;
        if (nAnalog_ID >= 0 && nAnalog_ID < table.GetSize() && table[nAnalog_ID].nKey != -1) {
            value = table[nAnalog_ID].fValue;
            ok = true;
        }
    }
    if (!ok) {
        ShowAnalogNotInitialised(nAnalog_ID);
        return 0;
    }
    *pValue = value;
    return 1;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::AnalogIn_Get_DataIn_Channel(int nAnalog_ID) {
    int result = -1;
    {
        CEngineReadLock read(m_csEngine);
        const CMyArray<tAnalogIn_Value>& table = m_cConfig.gcAnalogIn;
        if (nAnalog_ID >= 0 && nAnalog_ID < table.GetSize())
            result = table[nAnalog_ID].nID == -1 ? 0 : table[nAnalog_ID].nID;
    }
    if (result <= 0) ShowAnalogNotInitialised(nAnalog_ID);
    return result;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::HandWheel_Init(int nCanID, int nChannel, int nHandWheel_Data_ID) {
    Update_Prop();
    tHandWheel w;
    // The looping program that reads the handwheel runs on the scan
    // thread, fixed by buffer sync.
    bool synced = false;
    {
        CEngineWriteLock write(m_csEngine);
        synced = m_cConfig.nScanThread >= 0;
        if (synced) {
            MY_ASSERT(nHandWheel_Data_ID >= 0, u"HandWheel_Init: negative handwheel id");
            CMyArray<tHandWheel>& table = m_cConfig.gcHandWheel;
            while (table.GetSize() < nHandWheel_Data_ID + 1) table.Add(tHandWheel());
            w = table[nHandWheel_Data_ID];
        }
    }
    if (!synced) {
        ShowMessageBox(u"请先调用 Start_Buffer_Sync 初始化 .");
        return 0;
    }
    if (w.bInitialised != 0) {
        CMyStringW text;
        text.Format(u"手脉 nHandWheel_Data_ID = %d 已经初始化 , 请勿重复初始化 .", nHandWheel_Data_ID);
        ShowMessageBox(text);
        return 0;
    }
    const int thread = MapDataInput(nCanID, nChannel, 4, w);
    if (thread < 0) return 0;
    Sign_Thread_Ins(thread, 2);
    MY_ASSERT(ZR_Controller_Extend_Cmd::WaitForAllInsFinish(thread) == 1,
              u"HandWheel_Init: the mapping program did not finish");
    w.bInitialised = 1;
    CEngineWriteLock write(m_csEngine);
    m_cConfig.gcHandWheel[nHandWheel_Data_ID] = w;
    return 1;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::HandWheel_Bind_Axis(int nHandWheel_Data_ID, int nAxisID, double fRatio) {
    MY_ASSERT(nAxisID >= 0, u"HandWheel_Bind_Axis: negative axis number");
    MY_ASSERT(nHandWheel_Data_ID >= 0, u"HandWheel_Bind_Axis: negative handwheel id");
    int id = -1;
    int fifoSize = 0;
    {
        CEngineWriteLock write(m_csEngine);
        CMyArray<tHandWheel>& table = m_cConfig.gcHandWheel;
        while (table.GetSize() < nHandWheel_Data_ID + 1) table.Add(tHandWheel());
        tHandWheel& w = table[nHandWheel_Data_ID];
        if (w.bInitialised == 1) {
            w.nBoundAxis = nAxisID;
            w.fRatio = fRatio;
            id = w.nID;
        }
        fifoSize = m_cRuntime.nDataInFifoSize;
    }
    if (id == -1) {
        CMyStringW text;
        text.Format(u"手脉 nHandWheel_Data_ID = %d 未初始化 .", nHandWheel_Data_ID);
        ShowMessageBox(text);
        return 0;
    }
    // The samples gathered before the binding would move the axis at once.
    std::vector<double> discard(static_cast<size_t>(fifoSize > 0 ? fifoSize : 1));
    int count = 0;
    MY_ASSERT(AxisLinkPort().GetInputChannelData(id, fifoSize, count, discard.data(), nullptr, nullptr) == 1,
              u"HandWheel_Bind_Axis: the gathered samples could not be read");
    RequestLoopUpdate(0);
    return 1;
}

void ZR_VovoziVuzodoverExtend_Client_Internal::HandWheel_SelfTest() {
    CAxisLinkPort& port = AxisLinkPort();
    port.SET_AXIS_MAP(0, 1, 0, 0);
    port.SET_AXIS_SCALE(0, 0, 3.2768e8);
    port.SET_MAX_VEL(0, 0, 10);
    port.SET_MAX_ACC(0, 0, 100);
    port.SET_MAX_JERK(0, 0, 10000);
    port.SGO(0, 0, 1);
    port.TILLSTOP(0, 0);
    Sign_Thread_Ins(0, 8);
    ZR_Controller_Extend_Cmd::WaitForAllInsFinish(0);
    HandWheel_Init(15, 201, 1);
    HandWheel_Bind_Axis(1, 0, -1e-4);
    port.SetConnectServerTimeOutTime(1000);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // The engine's worker threads are still running: end without unwinding.
    std::_Exit(0);
}
