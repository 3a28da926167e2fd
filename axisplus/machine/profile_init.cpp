// Bringing a machine profile onto the controller: loading with the axis-name
// list, the prototype profile, the controller initialisation, the name
// look-ups and the homing of all axes in run-order groups.
#include <thread>

#include "axislink/client/interface/flat/axislink_flat.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/frame/callscope.h"
#include "axisplus/machine/mechine_easytrim.h"
#include "axisplus/machine/setup_calls.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/extend_cmd.h"
#include "axisplus/remote/remotecontroller.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/perfcounter.h"
#include "protocol/registers.h"

namespace {

using Trim = CMechine_EasyTrim;

// Runs f on the extension engine inside a call scope of its own (the first
// scope builds the engine).
template <class F>
auto WithEngine(const WCHAR* name, F f) {
    CLockImpUse scope(name);
    return f(*g_pZRExtendEngine.load());
}

int StartBufferSync(int nThread) {
    return WithEngine(u"CMechine_EasyTrim::Start_Buffer_Sync",
                      [&](ZR_VovoziVuzodoverExtend_Client_Internal& e) { return e.Start_Buffer_Sync(nThread); });
}

CMyStringW MissingDevice(int nCanID) {
    CMyStringW text;
    text.Format(u"设备 CANID = %d 不存在 , 请检查设备已经上电并连通 .\n\n使用 < NetScan > 检查连通情况 .", nCanID);
    return text;
}

// The device check of an axis, input or output: 1 present; 0 after posting
// the missing-device text on thread 0, or when the check itself failed.
int DeviceOnController(int nCanID) {
    int exists = 0;
    if (AxisLinkPort().CheckDeviceExist(nCanID, exists) != 1) return 0;
    if (exists == 1) return 1;
    ZR_Controller_Extend_Cmd::POP_THREAD_MSG(0, MissingDevice(nCanID));
    return 0;
}

// Encoders, handwheels and analog inputs: a missing device is reported and
// the initialisation goes on without it (its set-up would wait for a device
// that never answers: the handwheel's mapping program never finishes and
// raises the report). A missing handwheel is shown in a box (only while the
// controller may assert); the others are posted on thread 0 once the set-up
// has finished (pLate): the posted error halts the thread, and posted at once
// it would make the rest of the set-up fail or not depending on timing.
// true when the device is missing.
bool ReportIfMissing(int nCanID, CMyArray<int>* pLate, int bAllowBox) {
    int exists = 0;
    if (AxisLinkPort().CheckDeviceExist(nCanID, exists) != 1 || exists == 1) return false;
    if (pLate)
        pLate->Add(nCanID);
    else if (bAllowBox == 1)
        MissingDevice(nCanID).Message_Box(0);
    return true;
}

bool OnBus(int nCanID) { return nCanID >= 0 && nCanID <= kMaxCanID; }

template <typename T>
int FindName(const CMyArray<T>& list, const WCHAR* name) {
    if (!name) return -1;
    for (int i = 0; i < list.GetSize(); ++i)
        if (list[i].strName == name) return i;
    return -1;
}

}  // namespace

CProfileClientLink& ProfileClientLink() {
    static CProfileClientLink link{
        [](const WCHAR* target, CMyStringW& error) {
            WCHAR* text = nullptr;
            const int r = ZR_Controler::ConnectControlServer(const_cast<WCHAR*>(target), 0, &text);
            error = text;
            return r;
        },
        [] { ZR_Controler::ReleaseDevice(); },
        [](int bStartServer, const WCHAR* host) {
            if (!host) {
                AxisLinkPort().InitDevice_PC_Local_Controler(bStartServer, nullptr);
                return 1;
            }
            CRemoteController_Manage remote;
            remote.m_pClient = &AxisLinkPort();
            return remote.InitDevice_PC_Controler(host, nullptr);
        },
        nullptr,
        CMyStringW(),
    };
    return link;
}

int CMechine_EasyTrim::Load_Profile(const WCHAR* path) {
    m_strProfilePath = path;
    if (m_cParam.Load_Profile(path) != 1) return 0;
    CMyArray<CMyStringW>& names = *m_pAxisNameList;
    names.SetArraySize(m_cParam.gcAxis.GetSize());
    for (int i = 0; i < names.GetSize(); ++i) names[i] = m_cParam.gcAxis[i].strName;
    return 1;
}

int CMechine_EasyTrim::Gen_Prototype(const WCHAR* path) {
    m_strProfilePath = path;
    CParam& p = m_cParam;
    if (p.gcModel.GetSize() < 2) p.gcModel.SetArraySize(2);
    p.gcModel[1] = tModel();
    p.gcModel[1].strName = u"QX-101";
    tAxis_Prop a;
    a.strName = u"测试轴";
    a.nCANID = 1;
    a.nChannel = 0;
    a.fPulsePerTurn = 10000.0;
    a.fDistPerTurn = 10.0;
    a.fMinPos = 0.0;
    a.fMaxPos = 10.0;
    p.gcAxis.Add(a);
    tIoIn_Prop in;
    in.strName = u"测试输入点";
    in.nCANID = 1;
    in.nChannel = 4;
    in.nIndex = 0;
    p.gcIoIn.Add(in);
    tIoOut_Prop out;
    out.strName = u"测试输出点";
    out.nCANID = 1;
    out.nChannel = 4;
    out.nIndex = 0;
    p.gcIoOut.Add(out);
    return p.Save_Profile(path);
}

int CMechine_EasyTrim::Find_Axis_Name(const WCHAR* name) const { return FindName(m_cParam.gcAxis, name); }
int CMechine_EasyTrim::Find_IoIn_Name(const WCHAR* name) const { return FindName(m_cParam.gcIoIn, name); }
int CMechine_EasyTrim::Find_IoOut_Name(const WCHAR* name) const { return FindName(m_cParam.gcIoOut, name); }
int CMechine_EasyTrim::Find_SeekOrigin_Name(const WCHAR* name) const { return FindName(m_cParam.gcSeekOrigin, name); }

namespace {

// Connects to the controller server of target (null: the local one): a
// standing connection counts; otherwise up to 10,000 attempts within 5 s,
// 10 ms apart. A failure shows the client's last error text.
int Connect(const WCHAR* target) {
    if (AxisLinkPort().beCurConnectServerAndInterfaceBoard() == 1) return 1;
    CMyStringW error;
    const uint64_t start = GetTickCount64();
    for (int attempt = 0; attempt < 10000; ++attempt) {
        if (ProfileClientLink().fnConnect(target, error) == 1) return 1;
        if (GetTickCount64() - start > 5000) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    error.Message_Box(0);
    return 0;
}

}  // namespace

int CMechine_EasyTrim::Init_Controller(int force) {
    CParam& p = m_cParam;
    CAxisLinkPort& c = AxisLinkPort();
    CProfileClientLink& link = ProfileClientLink();
    const WCHAR* host = p.strController.IsEmpty() ? nullptr : p.strController.GetBuffer();
    if (link.fnInitDevice(1, host) != 1) return 0;
    if (c.beCurConnectServerAndInterfaceBoard() == 1) {
        if (force != 1) {
            Refresh_Axis_Follow(-1, 0);
            StartBufferSync(-1);
            return 1;
        }
    } else {
        ZR_Extend_Work::Stop_Buffer_Sync();
        link.fnRelease();
        c.InitDevice_PC_Local_Controler(0, nullptr);
        if (!host) c.InitDevice_PC_Local_Controler(1, nullptr);
        if (!Connect(host)) return 0;
    }
    ZR_Extend_Work::Stop_Buffer_Sync();
    c.ReBuildSystem();
    if (!Connect(host)) return 0;
    StartBufferSync(-1);
    c.SetConnectServerTimeOutTime(p.nConnectTimeOut);
    c.OpenCloseErrorMsgAutoAssert(p.bAllowCtrlAssert);
    const int nAxes = p.gcAxis.GetSize();
    WithEngine(u"CMechine_EasyTrim::SetBackJmpInsSize_Ex", [&](ZR_VovoziVuzodoverExtend_Client_Internal& e) {
        return e.SetBackJmpInsSize_Ex(0, 10 * nAxes);
    });

    for (int i = 0; i < nAxes; ++i) {
        tAxis_Prop& a = p.gcAxis[i];
        if (!DeviceOnController(a.nCANID)) return 0;
        if (a.nAxis_ID == -1) a.nAxis_ID = i;
        c.SET_AXIS_MAP(0, a.nCANID, a.nChannel, a.nAxis_ID);
        c.SET_AXIS_SCALE(0, a.nAxis_ID, a.fPulsePerTurn / a.fDistPerTurn * 65536.0);
        c.SET_MAX_VEL(0, a.nAxis_ID, a.fJogVel);
        c.SET_MAX_ACC(0, a.nAxis_ID, a.fAcc);
        c.SET_MAX_JERK(0, a.nAxis_ID, a.fJerk);
    }
    for (int j = 0; j < p.gcIoIn.GetSize(); ++j) {
        const tIoIn_Prop& in = p.gcIoIn[j];
        if (!OnBus(in.nCANID)) continue;
        if (!DeviceOnController(in.nCANID)) return 0;
        c.SET_IOIN_MAP(0, in.nCANID, in.nChannel, in.nIndex, in.bInvert, j);
    }
    for (int k = 0; k < p.gcIoOut.GetSize(); ++k) {
        const tIoOut_Prop& out = p.gcIoOut[k];
        if (!OnBus(out.nCANID)) continue;
        if (!DeviceOnController(out.nCANID)) return 0;
        if (out.bPreciseTrig == 1) {
            WithEngine(u"CMechine_EasyTrim::DigitOut_PreciousTrig_Init", [&](ZR_VovoziVuzodoverExtend_Client_Internal& e) {
                return e.DigitOut_PreciousTrig_Init(out.nCANID, out.nChannel, out.nIndex, 100, 2 * out.nIndex + 101,
                                                    2 * out.nIndex + 102, 0.0, k);
            });
        } else {
            c.SET_IOOUT_MAP(0, out.nCANID, out.nChannel, out.nIndex, k);
        }
    }
    CMyArray<int> late;  // CAN ids of missing encoder and analog devices
    for (int l = 0; l < p.gcEncoder.GetSize(); ++l) {
        tEncoder_Prop& e = p.gcEncoder[l];
        if (!OnBus(e.nCANID)) continue;
        if (ReportIfMissing(e.nCANID, &late, 0)) continue;
        if (WithEngine(u"CMechine_EasyTrim::Encoder_Init", [&](ZR_VovoziVuzodoverExtend_Client_Internal& x) {
                return x.Encoder_Init(e.nCANID, e.nChannel, l);
            }) == 1)
            e.bInitOK = 1;
    }
    for (int m = 0; m < p.gcHandWheel.GetSize(); ++m) {
        const tHandWheel_Prop& h = p.gcHandWheel[m];
        if (!OnBus(h.nCANID)) continue;
        if (ReportIfMissing(h.nCANID, nullptr, p.bAllowCtrlAssert)) continue;
        WithEngine(u"CMechine_EasyTrim::HandWheel_Init", [&](ZR_VovoziVuzodoverExtend_Client_Internal& x) {
            return x.HandWheel_Init(h.nCANID, h.nChannel, m);
        });
    }
    for (int n = 0; n < p.gcAnalogIn.GetSize(); ++n) {
        tAnalogIn_Prop& an = p.gcAnalogIn[n];
        if (!OnBus(an.nCANID)) continue;
        if (ReportIfMissing(an.nCANID, &late, 0)) continue;
        if (WithEngine(u"CMechine_EasyTrim::AnalogIn_Init", [&](ZR_VovoziVuzodoverExtend_Client_Internal& x) {
                return x.AnalogIn_Init(an.nCANID, an.nChannel, n);
            }) == 1)
            an.bInitOK = 1;
    }
    if (Refresh_Axis_Follow(0, 1) != 1) return 0;
    // A link lost while the set-up ran makes the last wait fail: that is a
    // failed initialisation the callers report, not the program's own error.
    if (c.WaitForAllInsFinish(0) != 1) {
        CMyStringW(u"CMechine_EasyTrim::Init_Controller: the controller did not finish the set-up of thread 0")
            .Trace2Output();
        return 0;
    }
    for (int i = 0; i < late.GetSize(); ++i) ZR_Controller_Extend_Cmd::POP_THREAD_MSG(0, MissingDevice(late[i]));
    m_bAllEnable = 0;
    return 1;
}

int CMechine_EasyTrim::Refresh_Axis_Follow(int iThread, int bMapVirtual) {
    CAxisLinkPort& c = AxisLinkPort();
    if (c.beCurConnectServerAndInterfaceBoard() != 1) return 1;
    // Through the exports, each in its own call scope: a message box about
    // a missing limit input never waits while the extension lock is held.
    CSetupCalls& x = SetupCalls();
    if (iThread == -1) iThread = x.Get_Free_Thread(0);
    for (int i = 0; i < m_cParam.gcAxis.GetSize(); ++i) {
        const tAxis_Prop& a = m_cParam.gcAxis[i];
        if (a.nMaster_Axis != a.nAxis_ID) {
            if (bMapVirtual == 1) {
                if (x.Try_Map_Virtual_Axis_2_Buffer(iThread, a.nMaster_Axis, 0, 0, 0) != 1) return 0;
                x.Set_Axis_Bind(a.nAxis_ID, a.nMaster_Axis, 1, 1);
            }
            x.Set_Axis_Limit_Sensor_Clear(a.nAxis_ID);
            for (int side = 0; side < 2; ++side) {
                const CMyArray<CMyStringW>& names = side == 0 ? a.gcNegLimit_Input : a.gcPosLimit_Input;
                const CMyArray<int>& levels = side == 0 ? a.gnNegLimit_Level : a.gnPosLimit_Level;
                MY_ASSERT(names.GetSize() == levels.GetSize(),
                          u"CMechine_EasyTrim::Refresh_Axis_Follow: limit names and levels differ in count");
                for (int j = 0; j < names.GetSize(); ++j) {
                    const int input = Find_IoIn_Name(names[j]);
                    if (input < 0) {
                        (CMyStringW(u"轴:") + a.strName + (side == 0 ? u" 的负限位没有找到输入点:" : u" 的正限位没有找到输入点:") +
                         names[j] + u"\n\n设置失败 .")
                            .Message_Box(0);
                        continue;
                    }
                    x.Set_Axis_Limit_Sensor(a.nAxis_ID, input, levels[j], side, 1);
                }
            }
            x.Axis_Set_Delay(a.nAxis_ID, a.fDelayMs / 1000.0);
        }
        if (i == m_nCurAxis) m_cCurAxis = a;
    }
    c.WaitForAllInsFinish(iThread);
    return 1;
}

int CMechine_EasyTrim::SeekOrigin_AllAxis() {
    const CMyArray<tSeek_Origin>& list = m_cParam.gcSeekOrigin;
    if (list.GetSize() == 0) {
        CMyStringW(u"没有寻找原点配置 .").Message_Box(0);
        return 1;
    }
    MY_ASSERT(static_cast<bool>(ProfileClientLink().fnSeekOrigin),
              u"CMechine_EasyTrim::SeekOrigin_AllAxis: no homing program builder is installed");
    CMyArray<int> orders;
    for (int i = 0; i < list.GetSize(); ++i) orders.Add(list[i].nRunOrder);
    CMyArray<int> index;
    orders.SortIndex(index);  // stable: equal run orders keep their list order
    CMyArray<int> current, previous;
    int order = orders[0];
    for (int k = 0; k < index.GetSize(); ++k) {
        const tSeek_Origin& s = list[index[k]];
        if (s.nRunOrder != order) {
            previous = current;
            current.SetArraySize(0);
            order = s.nRunOrder;
        }
        const int axis = Find_Axis_Name(s.strName);
        if (axis < 0) {
            (s.strName + u" 不存在").Message_Box(0);
            continue;
        }
        const int t = axis;
        current.Add(t);
        for (int i = 0; i < previous.GetSize(); ++i) AxisLinkPort().TILL_THREAD_INS_FINISH(t, previous[i]);
        MY_ASSERT(ProfileClientLink().fnSeekOrigin(t, axis) == 1,
                  u"CMechine_EasyTrim::SeekOrigin_AllAxis: the homing program was refused");
    }
    return 1;
}
