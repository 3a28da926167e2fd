// The handlers of the client's messages and the dispatch table that keys
// them by message; see vovozivuzodoverserver.h. A message reaches its handler
// only after it passed the payload rule of its row in protocol/messages.cpp,
// so a handler reads the fields that rule guarantees without checking them
// again. Replies take their id from the request's row.
#include "pulsehost/host/server/vovozivuzodoverserver.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "basekit/containers/myfifo.h"
#include "basekit/serialize/flatpack.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/wprintf.h"
#include "protocol/messages.h"
#include "protocol/record/insvalidator.h"
#include "protocol/record/motioncodestruct.h"
#include "protocol/registers.h"
#include "pulsehost/engine/process/engineconfig.h"

namespace {

int I32(const unsigned char* p, int offset) {
    int v;
    std::memcpy(&v, p + offset, 4);
    return v;
}
double F64(const unsigned char* p, int offset) {
    double v;
    std::memcpy(&v, p + offset, 8);
    return v;
}

// A flat pack of one array.
template <typename T>
void OneArrayPack(const T* p, int n, CMyArray<unsigned char>& out) {
    CPackArray2FlatBufferDatas pack;
    pack.InitStoreArray();
    pack.StoreArray(p, n);
    int len = 0;
    const unsigned char* data = static_cast<const unsigned char*>(pack.GetStoreLinearArraysData(len));
    out.SetArraySize(len);
    std::memcpy(out.GetData(), data, static_cast<size_t>(len));
}

void Trace(const std::string& text) { TraceLog2File("CVovoziVuzodoverServer", 0, text.c_str()); }

// The feedback time-out of message 23, in tenths of a second (1 s to 10 s).
constexpr int kMinFeedBackTenths = 10;
constexpr int kMaxFeedBackTenths = 100;

// The CAN ids a device request may name: 1..kMaxCanID (0 is the card).
bool DeviceCanID(int can) { return can >= 1 && can <= kMaxCanID; }

// A device request (37, 39, 41) to a CAN id where no device was found fails
// at once: waiting out the device's reply time-out would hold the link (and
// the next client) for seconds.
bool DevicePresent(CVovoziVuzodoverServer& s, const char* pName, int can, int addr) {
    if (s.BeTargetDeviceExist(can)) return true;
    Trace(AFormat("%s(%d, %d): no such device, answered as failed", pName, can, addr));
    return false;
}


}  // namespace

struct CVovoziVuzodoverServer::CHandlers {
    // One checked message: its row, its queue (requests) and its payload.
    struct CMsg {
        CVovoziVuzodoverServer& s;
        const CMessageRow& row;
        unsigned int q;
        const unsigned char* p;
        int n;
        // The reply the row names.
        void Reply(const void* pData, int nLen) const { s.Reply(q, row.eReply, pData, nLen); }
        void Reply(const CMyArray<unsigned char>& data) const { s.Reply(q, row.eReply, data); }
    };
    using Handler = void (*)(const CMsg&);
    struct CEntry {
        EPulseMsg eMsg;
        Handler pHandler;
    };

    // The handler of message nId; null when the server handles none.
    static Handler Find(int nId);

    // ---- client packs ----
    static void SetControlerPriority(const CMsg& m) { m.s.OnSetControlerPriority(I32(m.p, 0)); }
    static void SetDeviceFeedBackOverTimeOnece(const CMsg& m);
    static void SynTargetDevice(const CMsg& m);
    static void OutputChannelData(const CMsg& m) { m.s.SendOutputData(I32(m.p, 0), F64(m.p, 8), u"OutputChannelData"); }
    static void AppendDataToFifoObject(const CMsg& m) {
        CMyFifo<double>* fifo = m.s.GetFifoObject(I32(m.p, 0));
        if (fifo) fifo->AppendData(F64(m.p, 8), 1);
    }
    // The row's check accepted the payload already.
    static void AppendMotionCode(const CMsg& m) {
        int thread = 0;
        CMotionCodeStruct* pIns = ReadCheckedMotionCodeMessage(m.p, thread);
        m.s.AppendMotionCode(thread, pIns);
    }
    static void SetCurIoOutput(const CMsg& m);
    static void WriteControlerRegVal(const CMsg& m) {
        WRITE_REG_STRUCT s;
        s.TranslateFlatDataToStructData(m.p, m.n);
        for (int i = 0; i < s.values.GetSize(); ++i) m.s.WriteRegister(s.iThreadID, s.nStartRegID + i, s.values[i]);
    }
    static void WriteControlerRegValWithRegIDList(const CMsg& m) {
        WRITE_REG_WITH_INDEX_STRUCT s;
        s.TranslateFlatDataToStructData(m.p, m.n);
        for (int i = 0; i < s.ids.GetSize(); ++i) m.s.WriteRegister(s.iThreadID, s.ids[i], s.values[i]);
    }
    static void CloseVovoziVuzodoverServer(const CMsg& m) {
        Trace("\n客户端远程关闭服务端:CloseVovoziVuzodoverServer\n");
        m.s.OnCloseServerByClient();
    }
    static void ClearInsBuffer(const CMsg& m) { m.s.ClearInsBuffer(I32(m.p, 0), u"ClearInsBuffer"); }
    static void SetThreadInsAppendToShadowFifoMode(const CMsg& m) {
        m.s.SetThreadInsAppendToShadowFifoMode(I32(m.p, 0), I32(m.p, 4));
    }
    static void UpdateInsFromShadowFifo(const CMsg& m) { m.s.GetThread(I32(m.p, 0))->UpdateInsFromShadowFifo(); }
    static void SetBackJmpInsSize(const CMsg& m) { ThreadSize(m, u"SetBackJmpInsSize"); }
    static void PreAllocateInsBuffer(const CMsg& m) { ThreadSize(m, u"PreAllocateInsBuffer"); }
    static void ThreadSize(const CMsg& m, const WCHAR* pName);

    // ---- requests ----
    static void Handshake(const CMsg& m) {
        int value = I32(m.p, 0);
        if (!m.s.AdmitHandshake(value)) {
            // As a second client is: no reply, the link closed.
            m.s.OnProtocolViolation(MsgId(EPulseMsg::Handshake),
                                    "handshake declined: the rebuilt server is kept for the client that asked for it");
            return;
        }
        CMyArray<unsigned char> out;
        BuildHandshakeReply(value, m.s.GetThreadCount(), out);
        m.Reply(out);
        // A handshake answered "not accepted" (a value other than 0: a claim
        // this server does not keep, or a client of another version) leaves
        // the link before its handshake: it is served request 0 only, and the
        // handshake deadline closes it when the client does not hang up.
        if (value == 0) m.s.OnAfterHandshake();
    }
    static void CloseRemoteComputer(const CMsg& m) {
        m.Reply(nullptr, 0);
        m.s.OnRemotePowerOff();
    }
    static void GetThreadInsBufferRemainCount(const CMsg& m) {
        const int t = I32(m.p, 0);
        const int v[2] = {m.s.GetRemainInsCount(t), m.s.BeInsFinish(t)};
        m.Reply(v, 8);
    }
    static void PauseResumeControlerThread(const CMsg& m) {
        const int t = I32(m.p, 0);
        if (I32(m.p, 4))
            m.s.StopProcess(t, 0);
        else
            m.s.RunProcess(t);
        m.Reply(nullptr, 0);
    }
    static void GetSingleAxisMaxVel(const CMsg& m) { ReplyDouble(m, m.s.GetMaxVel(I32(m.p, 0))); }
    static void GetSingleAxisMaxAcc(const CMsg& m) { ReplyDouble(m, m.s.GetMaxPosAcc(I32(m.p, 0))); }
    static void GetSingleAxisMaxJerk(const CMsg& m) { ReplyDouble(m, m.s.GetMaxAAcc(I32(m.p, 0))); }
    static void ReplyDouble(const CMsg& m, double v) { m.Reply(&v, 8); }
    static void GetCurIoInput(const CMsg& m) {
        BYTE v = 0;
        // An unmapped or out-of-range input raises its controller error
        // and still answers (0), so the client's wait ends.
        if (m.s.GetCurInputIOData(I32(m.p, 0), v, u"GetCurIoInput", 0) != 0) v = 0;
        m.Reply(&v, 1);
    }
    static void GetCurIoOutput(const CMsg& m);
    static void GetCurOutputPos(const CMsg& m) { Positions(m, true); }
    static void GetCurLogicalPos(const CMsg& m) { Positions(m, false); }
    static void Positions(const CMsg& m, bool bOutput) {
        const int count = I32(m.p, 0);
        std::vector<double> pos(static_cast<size_t>(count));
        for (int a = 0; a < count; ++a) pos[a] = bOutput ? m.s.GetAxisOutputPos(a) : m.s.GetLogicalPos(a);
        CMyArray<unsigned char> out;
        OneArrayPack(pos.data(), count, out);
        m.Reply(out);
    }
    static void GetControlServerSupportProperty(const CMsg& m) {
        const CEngineConfig& c = GetEngineConfig();
        CMyArray<unsigned char> out;
        BuildSupportPropertyReply(c.fControlPeriod, c.nPhysicalAxisCount, c.nLogicalAxisCount, m.s.GetThreadCount(), out);
        m.Reply(out);
    }
    static void GetCurInterpolationPosAndTime(const CMsg& m) {
        unsigned char r[40] = {};
        int line = 0;
        double v[4] = {};
        m.s.GetCurInterpolationRunningPos(I32(m.p, 0), line, v[0], v[1], v[2], v[3]);
        std::memcpy(r, &line, 4);
        std::memcpy(r + 8, v, 32);
        m.Reply(r, 40);
    }
    static void GetControlerTimeTick(const CMsg& m) {
        const __int64 cycles = m.s.GetCycleCount();
        m.Reply(&cycles, 8);
    }
    static void BeAxisRun(const CMsg& m) {
        const int a = I32(m.p, 0);
        int v[2] = {0, 0};
        if (a >= 0 && a < m.s.m_cLimits.nLogicalAxisCount) {
            v[0] = m.s.beAxisMapHardware(a);
            v[1] = v[0] && !m.s.BeAxisFree(a, 1, 1) ? 1 : 0;
        }
        m.Reply(v, 8);
    }
    static void ReadDeviceReg(const CMsg& m);
    static void WriteDeviceReg(const CMsg& m) {
        const int can = I32(m.p, 0);
        const int ok = DeviceCanID(can) && DevicePresent(m.s, "WriteDeviceReg", can, I32(m.p, 4)) &&
                               m.s.WriteTargetReg(can, I32(m.p, 4), m.p + 12, I32(m.p, 8))
                           ? 1
                           : 0;
        m.Reply(&ok, 4);
    }
    static void ExecuteDeviceIns(const CMsg& m) {
        const int can = I32(m.p, 0);
        const int ok =
            DeviceCanID(can) && DevicePresent(m.s, "ExecuteDeviceIns", can, I32(m.p, 4)) && m.s.ExecInstruction(can, I32(m.p, 4))
                ? 1
                : 0;
        m.Reply(&ok, 4);
    }
    static void CheckDeviceExist(const CMsg& m) {
        const int v = m.s.BeTargetDeviceExist(I32(m.p, 0)) ? 1 : 0;
        m.Reply(&v, 4);
    }
    static void CheckDeviceNetIdelSendCount(const CMsg& m) {
        const int v = m.s.GetDeviceIdleSendCount(I32(m.p, 0));
        m.Reply(&v, 4);
    }
    static void GetInputChannelData(const CMsg& m);
    static void GetAllControlerMapResource(const CMsg& m);
    static void GetDataFromFifoObjectBatch(const CMsg& m);
    static void ReadControlerRegValWithRegIDList(const CMsg& m) {
        READ_REG_WITH_INDEX_STRUCT s;
        s.TranslateFlatDataToStructData(m.p, m.n);
        RET_READ_REG_WITH_INDEX_STRUCT r;
        r.values.SetArraySize(s.ids.GetSize());
        for (int i = 0; i < s.ids.GetSize(); ++i) r.values[i] = m.s.ReadRegister(s.iThreadID, s.ids[i]);
        int len = 0;
        void* data = r.TranslateStructDataToFlatData(len);
        m.Reply(data, len);
    }
    static void ReadControlerRegVal(const CMsg& m) {
        const int thread = I32(m.p, 0), start = I32(m.p, 4), end = I32(m.p, 8);
        RET_READ_REG_STRUCT r;
        for (int i = start; i <= end; ++i) r.values.Add(m.s.ReadRegister(thread, i));
        int len = 0;
        void* data = r.TranslateStructDataToFlatData(len);
        m.Reply(data, len);
    }
    static void GetError(const CMsg& m) {
        if (!m.s.BeControlerError()) {
            m.Reply(nullptr, 0);
            return;
        }
        CMyArray<unsigned char> out;
        m.s.GetErrorRecord(out);
        m.s.Reply(m.q, EPulseMsg::ControlerError, out);
    }
    static void ReBuildSystem(const CMsg& m) {
        Trace("\n客户端重置服务端:ReBuildSystem\n");
        m.s.m_bRebuildAnnounced = 1;  // from now on no new client: this object goes away
        // The claim of the asking client, kept by the server built in place of this one.
        m.s.m_nRebuildClaim = m.n == 4 ? I32(m.p, 0) : 0;
        m.Reply(nullptr, 0);
        m.s.m_bRebuild = 1;
    }
    static void GetCurIoStatusRange(const CMsg& m);
};

void CVovoziVuzodoverServer::CHandlers::SetDeviceFeedBackOverTimeOnece(const CMsg& m) {
    const int can = I32(m.p, 0), tenths = I32(m.p, 4);
    // The client library lets CAN id 256 through; the CAN layer knows 0..255.
    if (can < 0 || can > kMaxCanID || tenths < kMinFeedBackTenths || tenths > kMaxFeedBackTenths) {
        Trace(AFormat("SetDeviceFeedBackOverTimeOnece(%d, %d) dropped: CAN id or time-out out of range", can, tenths));
        return;
    }
    if (!m.s.SetDeviceFeedBackOverTime(can, tenths)) Trace(AFormat("feedback time-out of device %d not set", can));
}

void CVovoziVuzodoverServer::CHandlers::SynTargetDevice(const CMsg& m) {
    const int can = I32(m.p, 0);
    if (can < 0 || can > kMaxCanID) {
        Trace(AFormat("SynTargetDevice(%d) dropped: CAN id out of range", can));
        return;
    }
    if (!m.s.SynTargetDevice(can)) Trace(AFormat("device %d not synchronised", can));
}

void CVovoziVuzodoverServer::CHandlers::SetCurIoOutput(const CMsg& m) {
    const int io = I32(m.p, 0);
    const int r = m.s.OnOutIOStatus(static_cast<ULONGLONG>(static_cast<long long>(io)), m.p[4]);
    if (r == 1)
        m.s.ControlerError(WFormat(u"执行 SetCurIoOutput 的时候发生错误，nIoID 的只必须 nIoID >= 0 且 nIoID < %d, 当前的 nIoID 为 ： %d",
                                   kIoCount, io)
                               .c_str());
    else if (r == 2)
        m.s.ControlerError(WFormat(u"执行 SetCurIoOutput 的时候发生错误，输入参数nIoID：%d "
                                   u"所指定的输出IO还没有被映射，请确认在调用 SetCurIoOutput 之前执行 SET_IOOUT_MAP 指令映射输出IO",
                                   io)
                               .c_str());
}

void CVovoziVuzodoverServer::CHandlers::ThreadSize(const CMsg& m, const WCHAR* pName) {
    const int thread = I32(m.p, 0);
    const unsigned size = static_cast<unsigned>(I32(m.p, 4));
    if (thread < 0 || thread >= m.s.GetThreadCount()) {
        m.s.ControlerError(WFormat(u"执行 %s 错误，参数 iThread 的范围为 0<=iThread<%d , 当前值为 %d", pName,
                                   m.s.GetThreadCount(), thread)
                               .c_str());
        return;
    }
    if (m.row.eMsg == EPulseMsg::SetBackJmpInsSize)
        m.s.SetBackJmpInsSize(thread, size);
    else
        m.s.PreAllocateInsFifoSize(thread, size);
}

void CVovoziVuzodoverServer::CHandlers::GetCurIoOutput(const CMsg& m) {
    const int io = I32(m.p, 0);
    BYTE v = 0;
    const int mapped = io >= 0 && io <= kLastIoID && m.s.GetCurOutputIOData(io, v);
    if (!mapped)
        m.s.ControlerError(WFormat(u"调用 GetCurIoOutput 获取IO输出状态，nIoID指定的输出IO %d "
                                   u"还没有被影射，请确保对应指定的输出IO在之前已经调用 SET_IOOUT_MAP 进行输出影射指定",
                                   io)
                               .c_str());
    const int value = mapped ? v : 0;
    m.Reply(&value, 4);
}

void CVovoziVuzodoverServer::CHandlers::ReadDeviceReg(const CMsg& m) {
    const int can = I32(m.p, 0), addr = I32(m.p, 4), len = I32(m.p, 8);
    // {beSuccess, up to 4 data bytes}: the rule bounds len to 1..4.
    unsigned char r[8] = {};
    int ok = 0;
    if (!DeviceCanID(can))
        m.s.ControlerError(
            WFormat(u"执行 ReadDeviceReg 错误，nCanID 的范围必须 0 < nCanID < %d, 当前值位 %d", kMaxCanID + 1, can).c_str());
    else if (DevicePresent(m.s, "ReadDeviceReg", can, addr))
        ok = m.s.ReadTargetReg(can, addr, r + 4, len) ? 1 : 0;
    if (!ok) std::memset(r + 4, 0, 4);
    std::memcpy(r, &ok, 4);
    m.Reply(r, 4 + len);
}

void CVovoziVuzodoverServer::CHandlers::GetInputChannelData(const CMsg& m) {
    const int channel = I32(m.p, 0), max = I32(m.p, 4);
    std::vector<RecvChannelDataPackStruct> records;
    RecvChannelDataPackStruct rec{};
    while (static_cast<int>(records.size()) < max) {
        const int r = m.s.GetChannelData(channel, rec);
        if (r == 1) {
            records.push_back(rec);
            continue;
        }
        if (r == -1)
            m.s.ControlerError(WFormat(u"调用 GetInputChannelData 获取通道的时候，对应通道（nInputDataID:%d) "
                                       u"通道数据还没有建立，请先执行 SET_INPUT_DATA_MAP 指令 ， 并且确保指令执行完毕后，再调用 "
                                       u"GetInputChannelData 函数获取通道数据，确保 SET_INPUT_DATA_MAP 指令执行完毕可以在之后使用 "
                                       u"WaitForAllInsFinish 函数",
                                       channel)
                                   .c_str());
        else if (r == -2)
            m.s.ControlerError(u"调用 GetInputChannelData 之前, 需要执行指令 RESET_INPUT_DATA_FIFO 初始化数据通道");
        if (r < 0) records.clear();
        break;
    }
    CMyArray<unsigned char> out;
    OneArrayPack(records.data(), static_cast<int>(records.size()), out);
    m.Reply(out);
}

void CVovoziVuzodoverServer::CHandlers::GetAllControlerMapResource(const CMsg& m) {
    // Axes, input IOs, output IOs, input channels, output channels.
    constexpr int kLists = 5;
    CMyArray<int> lists[kLists];
    CMyArray<int> cans, channels;
    int mapped = 0;
    m.s.GetMapAxisList(lists[0], cans, channels, mapped);
    lists[0].SetArraySize(mapped);
    m.s.GetBoundInputIDs(kLastIoID, lists[1]);
    for (int io = 0; io <= kLastIoID; ++io)
        if (m.s.CheckOutputIOMap(io)) lists[2].Add(io);
    m.s.GetInputDataIDs(lists[3]);
    m.s.GetOutputDataIDs(lists[4]);
    int counts[kLists];
    for (int i = 0; i < kLists; ++i) {
        const int cap = I32(m.p, 4 * i);
        counts[i] = lists[i].GetSize() < cap ? lists[i].GetSize() : cap;
    }
    CPackArray2FlatBufferDatas pack;
    pack.InitStoreArray();
    pack.StoreRawArray(sizeof(counts), counts, 1);
    for (int i = 0; i < kLists; ++i) pack.StoreArray(lists[i].GetData(), counts[i]);
    int len = 0;
    void* data = pack.GetStoreLinearArraysData(len);
    m.Reply(data, len);
}

void CVovoziVuzodoverServer::CHandlers::GetDataFromFifoObjectBatch(const CMsg& m) {
    CMyFifo<double>* fifo = m.s.GetFifoObject(I32(m.p, 0));
    // The values are taken out of the FIFO: no more than one reply carries,
    // the rest stay for the next request.
    const int want = std::min(I32(m.p, 4), kMostFifoBatchValues);
    std::vector<double> values;
    double v = 0;
    while (fifo && static_cast<int>(values.size()) < want && fifo->GetData(v)) values.push_back(v);
    const int k = static_cast<int>(values.size());
    CPackArray2FlatBufferDatas pack;
    pack.InitStoreArray();
    pack.StoreArray(&k, 1);
    pack.StoreArray(values.data(), k);
    int len = 0;
    void* data = pack.GetStoreLinearArraysData(len);
    m.Reply(data, len);
}

namespace {
// One side of request 81: its values and existence flags, or a failure.
struct CIoSide {
    std::vector<unsigned char> values, flags;
    bool failed = false;
};
}  // namespace

void CVovoziVuzodoverServer::CHandlers::GetCurIoStatusRange(const CMsg& m) {
    const unsigned char* p = m.p;
    const int inValues = I32(p, 0), outValues = I32(p, 4);
    const int startIn = I32(p, 8), endIn = I32(p, 12), startOut = I32(p, 16), endOut = I32(p, 20);
    const int inExist = I32(p, 24), outExist = I32(p, 28);
    const int nIn = endIn - startIn + 1, nOut = endOut - startOut + 1;
    const int counts[2] = {inValues ? nIn : 0, outValues ? nOut : 0};
    CIoSide in, out;
    if (inValues) {
        for (int io = startIn; io <= endIn; ++io) {
            BYTE v = 0;
            const int r = m.s.GetCurInputIOData(io, v, u"GetCurIoStatusRange", inExist ? 1 : 0);
            if (r != 0) {
                v = 0;
                if (!inExist) in.failed = true;
            }
            in.values.push_back(v);
            in.flags.push_back(r == 0 ? 1 : 0);
            if (in.failed) break;
        }
    }
    if (outValues && !in.failed) {
        for (int io = startOut; io <= endOut; ++io) {
            BYTE v = 0;
            const int mapped = m.s.GetCurOutputIOData(io, v);
            if (!mapped && !outExist) {
                m.s.ControlerError(WFormat(u"调用 GetCurIoStatusRange 获取连续IO状态，获取输出状态，nStartOutputIoID 和 nEndOutputIoID "
                                           u"指定的范围之间对应的输出IO %d "
                                           u"还没有被影射，请确保对应指定的输出IO在之前已经调用 SET_IOOUT_MAP 进行输出影射指定",
                                           io)
                                       .c_str());
                out.failed = true;
                break;
            }
            out.values.push_back(mapped ? v : 0);
            out.flags.push_back(mapped ? 1 : 0);
        }
    }
    std::vector<unsigned char> r(8);
    std::memcpy(r.data(), counts, 8);
    if (in.failed || out.failed) {
        // The controller error is raised; the reply of the same layout carries zeros.
        r.resize(8 + (inValues ? nIn * (inExist ? 2 : 1) : 0) + (outValues ? nOut * (outExist ? 2 : 1) : 0), 0);
        m.Reply(r.data(), static_cast<int>(r.size()));
        return;
    }
    if (inValues) {
        r.insert(r.end(), in.values.begin(), in.values.end());
        if (inExist) r.insert(r.end(), in.flags.begin(), in.flags.end());
    }
    if (outValues) {
        r.insert(r.end(), out.values.begin(), out.values.end());
        if (outExist) r.insert(r.end(), out.flags.begin(), out.flags.end());
    }
    m.Reply(r.data(), static_cast<int>(r.size()));
}

// ---- the dispatch table ----

CVovoziVuzodoverServer::CHandlers::Handler CVovoziVuzodoverServer::CHandlers::Find(int nId) {
    using M = EPulseMsg;
    using H = CHandlers;
    // Every client pack and request of the message table, with its handler.
    static const CEntry kHandlers[] = {
        {M::Handshake, H::Handshake},
        {M::SetControlerPriority, H::SetControlerPriority},
        {M::CloseRemoteComputer, H::CloseRemoteComputer},
        {M::GetThreadInsBufferRemainCount, H::GetThreadInsBufferRemainCount},
        {M::PauseResumeControlerThread, H::PauseResumeControlerThread},
        {M::GetSingleAxisMaxVel, H::GetSingleAxisMaxVel},
        {M::GetSingleAxisMaxAcc, H::GetSingleAxisMaxAcc},
        {M::GetSingleAxisMaxJerk, H::GetSingleAxisMaxJerk},
        {M::GetCurIoInput, H::GetCurIoInput},
        {M::GetCurIoOutput, H::GetCurIoOutput},
        {M::SetDeviceFeedBackOverTimeOnece, H::SetDeviceFeedBackOverTimeOnece},
        {M::SynTargetDevice, H::SynTargetDevice},
        {M::GetCurOutputPos, H::GetCurOutputPos},
        {M::GetCurLogicalPos, H::GetCurLogicalPos},
        {M::GetControlServerSupportProperty, H::GetControlServerSupportProperty},
        {M::GetCurInterpolationPosAndTime, H::GetCurInterpolationPosAndTime},
        {M::GetControlerTimeTick, H::GetControlerTimeTick},
        {M::BeAxisRun, H::BeAxisRun},
        {M::ReadDeviceReg, H::ReadDeviceReg},
        {M::WriteDeviceReg, H::WriteDeviceReg},
        {M::ExecuteDeviceIns, H::ExecuteDeviceIns},
        {M::CheckDeviceExist, H::CheckDeviceExist},
        {M::CheckDeviceNetIdelSendCount, H::CheckDeviceNetIdelSendCount},
        {M::GetInputChannelData, H::GetInputChannelData},
        {M::GetAllControlerMapResource, H::GetAllControlerMapResource},
        {M::OutputChannelData, H::OutputChannelData},
        {M::AppendDataToFifoObject, H::AppendDataToFifoObject},
        {M::GetDataFromFifoObjectBatch, H::GetDataFromFifoObjectBatch},
        {M::AppendMotionCode, H::AppendMotionCode},
        {M::SetCurIoOutput, H::SetCurIoOutput},
        {M::WriteControlerRegVal, H::WriteControlerRegVal},
        {M::WriteControlerRegValWithRegIDList, H::WriteControlerRegValWithRegIDList},
        {M::ReadControlerRegValWithRegIDList, H::ReadControlerRegValWithRegIDList},
        {M::ReadControlerRegVal, H::ReadControlerRegVal},
        {M::GetError, H::GetError},
        {M::ReBuildSystem, H::ReBuildSystem},
        {M::CloseVovoziVuzodoverServer, H::CloseVovoziVuzodoverServer},
        {M::ClearInsBuffer, H::ClearInsBuffer},
        {M::SetThreadInsAppendToShadowFifoMode, H::SetThreadInsAppendToShadowFifoMode},
        {M::UpdateInsFromShadowFifo, H::UpdateInsFromShadowFifo},
        {M::SetBackJmpInsSize, H::SetBackJmpInsSize},
        {M::PreAllocateInsBuffer, H::PreAllocateInsBuffer},
        {M::GetCurIoStatusRange, H::GetCurIoStatusRange},
    };
    constexpr int kSlots = MsgId(EPulseMsg::GetCurIoStatusRangeReply) + 1;
    // Handlers by wire id, built once; every message a client may send has one.
    struct CIndex {
        Handler slots[kSlots] = {};
        CIndex() {
            for (const CEntry& e : kHandlers) slots[MsgId(e.eMsg)] = e.pHandler;
            int count = 0;
            const CMessageRow* rows = MessageTable(count);
            for (int i = 0; i < count; ++i) {
                const bool fromClient = rows[i].eKind == EMsgKind::ClientPack || rows[i].eKind == EMsgKind::Request;
                MY_ASSERT(!fromClient || slots[MsgId(rows[i].eMsg)],
                          AFormat("message %d (%s) has no handler", MsgId(rows[i].eMsg), rows[i].pName).c_str());
            }
        }
    };
    static const CIndex index;
    return nId >= 0 && nId < kSlots ? index.slots[nId] : nullptr;
}

// ---- dispatch ----

namespace {
// Before its handshake a link is served request 0 only.
bool BeforeHandshake(int bHandshaken, int nSelfMsg, std::string& reason) {
    if (bHandshaken || nSelfMsg == MsgId(EPulseMsg::Handshake)) return false;
    reason = "sent before the handshake";
    return true;
}
}  // namespace

int CVovoziVuzodoverServer::C_RecvStandarPackFromClient(int nSelfMsg, const void* pData, int nLen) {
    if (m_bPackObserver.load(std::memory_order_acquire)) m_cPackObserver(nSelfMsg, pData, nLen);
    std::string reason;
    if (BeforeHandshake(BeClientHandshaken(), nSelfMsg, reason) ||
        !CheckClientStandardPack(nSelfMsg, pData, nLen, m_cLimits, reason)) {
        Trace(AFormat("standard pack %d refused (%d bytes): %s", nSelfMsg, nLen, reason.c_str()));
        OnProtocolViolation(nSelfMsg, AFormat("standard pack %d: %s", nSelfMsg, reason.c_str()));
        return 0;
    }
    const CInHandler inHandler;
    CHandlers::Find(nSelfMsg)({*this, *FindMessage(nSelfMsg), 0, static_cast<const unsigned char*>(pData), nLen});
    return 1;
}

int CVovoziVuzodoverServer::C_RecvSpecialPackFromClient(unsigned int nQueID, int nSelfMsg, const void* pData,
                                                       int nLen) {
    std::string reason;
    if (BeforeHandshake(BeClientHandshaken(), nSelfMsg, reason) ||
        !CheckClientRequest(nSelfMsg, pData, nLen, m_cLimits, reason)) {
        Trace(AFormat("request %d refused (%d bytes): %s", nSelfMsg, nLen, reason.c_str()));
        OnProtocolViolation(nSelfMsg, AFormat("request %d: %s", nSelfMsg, reason.c_str()));
        return 0;
    }
    const CInHandler inHandler;
    CHandlers::Find(nSelfMsg)({*this, *FindMessage(nSelfMsg), nQueID, static_cast<const unsigned char*>(pData), nLen});
    return 1;
}
