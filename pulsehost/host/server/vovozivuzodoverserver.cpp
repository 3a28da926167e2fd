// The controller server object; see vovozivuzodoverserver.h.
#include "pulsehost/host/server/vovozivuzodoverserver.h"

#include <cstring>
#include <vector>

#include "basekit/containers/myfifo.h"
#include "basekit/serialize/flatpack.h"
#include "basekit/system/tracelog.h"
#include "platform/win/wprintf.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "pulsehost/engine/record/insvalidator.h"
#include "pulsehost/engine/record/motioncodestruct.h"

namespace {

constexpr int kLastIoID = 8095;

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

}  // namespace

CVovoziVuzodoverServer::CVovoziVuzodoverServer(int nInstance) : CMotionCodeProcessShell(nInstance), m_nInstance(nInstance) {
    const CEngineConfig& config = GetEngineConfig();
    m_cLimits.nThreadCount = config.nThreadCount;
    m_cLimits.nLogicalAxisCount = config.nLogicalAxisCount;
}

CVovoziVuzodoverServer::~CVovoziVuzodoverServer() { ReleaseServer(); }

void CVovoziVuzodoverServer::ReleaseServer() {
    if (m_bReleased) return;
    m_bReleased = 1;
    StopCheckDeviceExist();
    ReleaseAxisMapWorker();
    ReleaseClass_CMotionCodeProcess();
}

// ---- owner hooks ----

void CVovoziVuzodoverServer::OnSetControlerPriority(int nPriority) {
    Trace(AFormat("controller priority %d requested", nPriority));
}
void CVovoziVuzodoverServer::OnCloseServerByClient() { Trace("close requested by the client; no owner to end"); }
void CVovoziVuzodoverServer::OnRemotePowerOff() { Trace("remote power-off refused: not enabled"); }
int CVovoziVuzodoverServer::SetDeviceFeedBackOverTime(int, int) { return 1; }
int CVovoziVuzodoverServer::SynTargetDevice(int) { return 1; }
int CVovoziVuzodoverServer::GetDeviceIdleSendCount(int) { return 0; }

// ---- sending ----

void CVovoziVuzodoverServer::Reply(unsigned int nQueID, int nRetMsg, const void* pData, int nLen) {
    if (!SendRetPairPackMsg(nQueID, nRetMsg, nLen ? pData : nullptr, nLen))
        Trace(AFormat("reply %d on queue %u dropped: the link is gone", nRetMsg, nQueID));
}

void CVovoziVuzodoverServer::PushToClient(int nSelfMsg, const void* pData, int nLen) {
    // A push that cannot be sent is dropped: the record stays for request 64
    // and the push after the next handshake.
    if (!SendStandarPackToClient(nSelfMsg, pData, nLen)) Trace(AFormat("push %d dropped: no client link", nSelfMsg));
}

// ---- controller errors ----

void CVovoziVuzodoverServer::OnControlerError(int nThread, __int64 nPosition, CMotionCodeStruct* pIns,
                                              const WCHAR* pText, int nCode, int nExtra) {
    // The first error claims the latch; the latch is shown set only once its
    // record and text are stored, so a reader that sees it finds them.
    int expected = 0;
    if (!m_bErrorClaimed.compare_exchange_strong(expected, 1)) return;
    CMyArray<unsigned char> record;
    if (pIns) {
        CMotionCodeFlatForm flat(pIns);
        BuildErrorRecord(nThread, nPosition, flat.GetData(), flat.GetLength(), pText, nCode, nExtra, record);
    } else {
        BuildErrorRecord(nThread, nPosition, nullptr, 0, pText, nCode, nExtra, record);
    }
    {
        std::lock_guard<std::mutex> lock(m_cErrorMutex);
        m_cErrorRecord = record;
        m_sLastError = CMyStringW(pText ? pText : u"");
        m_bErrorLatch.store(1, std::memory_order_release);
    }
    TraceLog2File("CVovoziVuzodoverServer::OnControlerError", nCode, pText ? pText : u"");
    if (BeConnect()) PushToClient(67, record.GetData(), record.GetSize());
    for (int t = 0; t < GetThreadCount(); ++t) StopProcess(t, 0);
    OnStartErrorDump();
}

CMyStringW CVovoziVuzodoverServer::GetLastErrorText() {
    std::lock_guard<std::mutex> lock(m_cErrorMutex);
    return m_sLastError;
}

void CVovoziVuzodoverServer::GetErrorRecord(CMyArray<unsigned char>& record) {
    std::lock_guard<std::mutex> lock(m_cErrorMutex);
    record = m_cErrorRecord;
}

void CVovoziVuzodoverServer::OnAfterHandshake() {
    if (!BeControlerError()) return;
    CMyArray<unsigned char> record;
    GetErrorRecord(record);
    if (record.GetSize() >= 32 && I32(record.GetData(), 28) != 0) PushToClient(67, record.GetData(), record.GetSize());
}

// ---- registers ----

void CVovoziVuzodoverServer::WriteRegister(int nThread, int nID, double fValue) {
    if (nThread == -1)
        WriteGlobalControlerRegVal(nID, fValue);
    else
        WriteLocalRegVal(nThread, nID, fValue);
}

double CVovoziVuzodoverServer::ReadRegister(int nThread, int nID) {
    return nThread == -1 ? ReadGlobalControlerRegVal(nID) : ReadLocalRegVal(nThread, nID);
}

// ---- dispatch ----

int CVovoziVuzodoverServer::C_RecvStandarPackFromClient(int nSelfMsg, const void* pData, int nLen) {
    if (m_bPackObserver.load(std::memory_order_acquire)) m_cPackObserver(nSelfMsg, pData, nLen);
    std::string reason;
    if (!CheckClientStandardPack(nSelfMsg, pData, nLen, m_cLimits, reason)) {
        Trace(AFormat("standard pack %d refused (%d bytes): %s", nSelfMsg, nLen, reason.c_str()));
        OnProtocolViolation(nSelfMsg, AFormat("standard pack %d: %s", nSelfMsg, reason.c_str()));
        return 0;
    }
    HandleStandardPack(nSelfMsg, static_cast<const unsigned char*>(pData), nLen);
    return 1;
}

int CVovoziVuzodoverServer::C_RecvSpecialPackFromClient(unsigned int nQueID, int nSelfMsg, const void* pData,
                                                       int nLen) {
    std::string reason;
    if (!CheckClientRequest(nSelfMsg, pData, nLen, m_cLimits, reason)) {
        Trace(AFormat("request %d refused (%d bytes): %s", nSelfMsg, nLen, reason.c_str()));
        OnProtocolViolation(nSelfMsg, AFormat("request %d: %s", nSelfMsg, reason.c_str()));
        return 0;
    }
    HandleRequest(nQueID, nSelfMsg, static_cast<const unsigned char*>(pData), nLen);
    return 1;
}

void CVovoziVuzodoverServer::HandleStandardPack(int id, const unsigned char* p, int n) {
    switch (id) {
        case 2: OnSetControlerPriority(I32(p, 0)); break;
        case 23: {
            const int can = I32(p, 0), tenths = I32(p, 4);
            // The client library lets CAN id 256 through; the CAN layer knows 0..255.
            if (can < 0 || can > 255 || tenths < 10 || tenths > 100) {
                Trace(AFormat("SetDeviceFeedBackOverTimeOnece(%d, %d) dropped: CAN id or time-out out of range", can, tenths));
                break;
            }
            if (!SetDeviceFeedBackOverTime(can, tenths)) Trace(AFormat("feedback time-out of device %d not set", can));
            break;
        }
        case 24: {
            const int can = I32(p, 0);
            if (can < 0 || can > 255) {
                Trace(AFormat("SynTargetDevice(%d) dropped: CAN id out of range", can));
                break;
            }
            if (!SynTargetDevice(can)) Trace(AFormat("device %d not synchronised", can));
            break;
        }
        case 51: SendOutputData(I32(p, 0), F64(p, 8), u"OutputChannelData"); break;
        case 52: {
            CMyFifo<double>* fifo = GetFifoObject(I32(p, 0));
            if (fifo) fifo->AppendData(F64(p, 8), 1);
            break;
        }
        case 55: {
            int thread = 0;
            const char* why = nullptr;
            CMotionCodeStruct* pIns = ReadMotionCodeMessage(p, n, thread, &why);
            if (pIns) AppendMotionCode(thread, pIns);
            break;
        }
        case 56: {
            const int io = I32(p, 0);
            const int r = OnOutIOStatus(static_cast<ULONGLONG>(static_cast<long long>(io)), p[4]);
            if (r == 1)
                ControlerError(WFormat(u"执行 SetCurIoOutput 的时候发生错误，nIoID 的只必须 nIoID >= 0 且 nIoID < %d, 当前的 nIoID 为 ： %d",
                                       kLastIoID + 1, io)
                                   .c_str());
            else if (r == 2)
                ControlerError(WFormat(u"执行 SetCurIoOutput 的时候发生错误，输入参数nIoID：%d "
                                       u"所指定的输出IO还没有被映射，请确认在调用 SetCurIoOutput 之前执行 SET_IOOUT_MAP 指令映射输出IO",
                                       io)
                                   .c_str());
            break;
        }
        case 57: {
            WRITE_REG_STRUCT s;
            s.TranslateFlatDataToStructData(p, n);
            for (int i = 0; i < s.values.GetSize(); ++i) WriteRegister(s.iThreadID, s.nStartRegID + i, s.values[i]);
            break;
        }
        case 59: {
            WRITE_REG_WITH_INDEX_STRUCT s;
            s.TranslateFlatDataToStructData(p, n);
            for (int i = 0; i < s.ids.GetSize(); ++i) WriteRegister(s.iThreadID, s.ids[i], s.values[i]);
            break;
        }
        case 70:
            Trace("\n客户端远程关闭服务端:CloseVovoziVuzodoverServer\n");
            OnCloseServerByClient();
            break;
        case 71: ClearInsBuffer(I32(p, 0), u"ClearInsBuffer"); break;
        case 72: SetThreadInsAppendToShadowFifoMode(I32(p, 0), I32(p, 4)); break;
        case 73: GetThread(I32(p, 0))->UpdateInsFromShadowFifo(); break;
        case 74:
        case 75: {
            const int thread = I32(p, 0);
            const unsigned size = static_cast<unsigned>(I32(p, 4));
            const WCHAR* name = id == 74 ? u"SetBackJmpInsSize" : u"PreAllocateInsBuffer";
            if (thread < 0 || thread >= GetThreadCount()) {
                ControlerError(WFormat(u"执行 %s 错误，参数 iThread 的范围为 0<=iThread<%d , 当前值为 %d", name,
                                       GetThreadCount(), thread)
                                   .c_str());
                break;
            }
            if (id == 74)
                SetBackJmpInsSize(thread, size);
            else
                PreAllocateInsFifoSize(thread, size);
            break;
        }
        default: break;  // refused by the check
    }
}

void CVovoziVuzodoverServer::HandleRequest(unsigned int q, int id, const unsigned char* p, int n) {
    CMyArray<unsigned char> out;
    switch (id) {
        case 0:
            BuildHandshakeReply(I32(p, 0), GetThreadCount(), out);
            Reply(q, 1, out);
            OnAfterHandshake();
            return;
        case 3:
            Reply(q, 4, nullptr, 0);
            OnRemotePowerOff();
            return;
        case 5: {
            const int t = I32(p, 0);
            const int v[2] = {GetRemainInsCount(t), BeInsFinish(t)};
            Reply(q, 6, v, 8);
            return;
        }
        case 7: {
            const int t = I32(p, 0);
            if (I32(p, 4))
                StopProcess(t, 0);
            else
                RunProcess(t);
            Reply(q, 8, nullptr, 0);
            return;
        }
        case 11:
        case 13:
        case 15: {
            const int a = I32(p, 0);
            const double v = id == 11 ? GetMaxVel(a) : id == 13 ? GetMaxPosAcc(a) : GetMaxAAcc(a);
            Reply(q, id + 1, &v, 8);
            return;
        }
        case 19: {
            BYTE v = 0;
            // An unmapped or out-of-range input raises its controller error
            // and still answers (0), so the client's wait ends.
            if (GetCurInputIOData(I32(p, 0), v, u"GetCurIoInput", 0) != 0) v = 0;
            Reply(q, 20, &v, 1);
            return;
        }
        case 21: {
            const int io = I32(p, 0);
            BYTE v = 0;
            const int mapped = io >= 0 && io <= kLastIoID && GetCurOutputIOData(io, v);
            if (!mapped)
                ControlerError(WFormat(u"调用 GetCurIoOutput 获取IO输出状态，nIoID指定的输出IO %d "
                                       u"还没有被影射，请确保对应指定的输出IO在之前已经调用 SET_IOOUT_MAP 进行输出影射指定",
                                       io)
                                   .c_str());
            const int value = mapped ? v : 0;
            Reply(q, 22, &value, 4);
            return;
        }
        case 25:
        case 27: {
            const int count = I32(p, 0);
            std::vector<double> pos(static_cast<size_t>(count));
            for (int a = 0; a < count; ++a) pos[a] = id == 25 ? GetAxisOutputPos(a) : GetLogicalPos(a);
            OneArrayPack(pos.data(), count, out);
            Reply(q, id + 1, out);
            return;
        }
        case 29: {
            const CEngineConfig& c = GetEngineConfig();
            BuildSupportPropertyReply(c.fControlPeriod, c.nPhysicalAxisCount, c.nLogicalAxisCount, GetThreadCount(), out);
            Reply(q, 30, out);
            return;
        }
        case 31: {
            unsigned char r[40] = {};
            int line = 0;
            double v[4] = {};
            GetCurInterpolationRunningPos(I32(p, 0), line, v[0], v[1], v[2], v[3]);
            std::memcpy(r, &line, 4);
            std::memcpy(r + 8, v, 32);
            Reply(q, 32, r, 40);
            return;
        }
        case 33: {
            const __int64 cycles = GetCycleCount();
            Reply(q, 34, &cycles, 8);
            return;
        }
        case 35: {
            const int a = I32(p, 0);
            int v[2] = {0, 0};
            if (a >= 0 && a < m_cLimits.nLogicalAxisCount) {
                v[0] = beAxisMapHardware(a);
                v[1] = v[0] && !BeAxisFree(a, 1, 1) ? 1 : 0;
            }
            Reply(q, 36, v, 8);
            return;
        }
        case 37: {
            const int can = I32(p, 0), addr = I32(p, 4), len = I32(p, 8);
            unsigned char r[8] = {};
            int ok = 0;
            if (can < 1 || can > 255)
                ControlerError(WFormat(u"执行 ReadDeviceReg 错误，nCanID 的范围必须 0 < nCanID < %d, 当前值位 %d", 256, can).c_str());
            else
                ok = ReadTargetReg(can, addr, r + 4, len) ? 1 : 0;
            if (!ok) std::memset(r + 4, 0, 4);
            std::memcpy(r, &ok, 4);
            Reply(q, 38, r, 4 + len);
            return;
        }
        case 39: {
            const int can = I32(p, 0);
            const int ok = can >= 1 && can <= 255 && WriteTargetReg(can, I32(p, 4), p + 12, I32(p, 8)) ? 1 : 0;
            Reply(q, 40, &ok, 4);
            return;
        }
        case 41: {
            const int can = I32(p, 0);
            const int ok = can >= 1 && can <= 255 && ExecInstruction(can, I32(p, 4)) ? 1 : 0;
            Reply(q, 42, &ok, 4);
            return;
        }
        case 43: {
            const int v = BeTargetDeviceExist(I32(p, 0)) ? 1 : 0;
            Reply(q, 44, &v, 4);
            return;
        }
        case 45: {
            const int v = GetDeviceIdleSendCount(I32(p, 0));
            Reply(q, 46, &v, 4);
            return;
        }
        case 47: {
            const int channel = I32(p, 0), max = I32(p, 4);
            std::vector<RecvChannelDataPackStruct> records;
            RecvChannelDataPackStruct rec{};
            while (static_cast<int>(records.size()) < max) {
                const int r = GetChannelData(channel, rec);
                if (r == 1) {
                    records.push_back(rec);
                    continue;
                }
                if (r == -1)
                    ControlerError(WFormat(u"调用 GetInputChannelData 获取通道的时候，对应通道（nInputDataID:%d) "
                                           u"通道数据还没有建立，请先执行 SET_INPUT_DATA_MAP 指令 ， 并且确保指令执行完毕后，再调用 "
                                           u"GetInputChannelData 函数获取通道数据，确保 SET_INPUT_DATA_MAP 指令执行完毕可以在之后使用 "
                                           u"WaitForAllInsFinish 函数",
                                           channel)
                                       .c_str());
                else if (r == -2)
                    ControlerError(u"调用 GetInputChannelData 之前, 需要执行指令 RESET_INPUT_DATA_FIFO 初始化数据通道");
                if (r < 0) records.clear();
                break;
            }
            OneArrayPack(records.data(), static_cast<int>(records.size()), out);
            Reply(q, 48, out);
            return;
        }
        case 49: {
            CMyArray<int> lists[5];
            CMyArray<int> cans, channels;
            int mapped = 0;
            GetMapAxisList(lists[0], cans, channels, mapped);
            lists[0].SetArraySize(mapped);
            for (int io = 0; io <= kLastIoID; ++io) {
                if (CheckInputIOMap(io)) lists[1].Add(io);
                if (CheckOutputIOMap(io)) lists[2].Add(io);
            }
            GetInputDataIDs(lists[3]);
            GetOutputDataIDs(lists[4]);
            int counts[5];
            for (int i = 0; i < 5; ++i) {
                const int cap = I32(p, 4 * i);
                counts[i] = lists[i].GetSize() < cap ? lists[i].GetSize() : cap;
            }
            CPackArray2FlatBufferDatas pack;
            pack.InitStoreArray();
            pack.StoreRawArray(20, counts, 1);
            for (int i = 0; i < 5; ++i) pack.StoreArray(lists[i].GetData(), counts[i]);
            int len = 0;
            void* data = pack.GetStoreLinearArraysData(len);
            Reply(q, 50, data, len);
            return;
        }
        case 53: {
            CMyFifo<double>* fifo = GetFifoObject(I32(p, 0));
            const int want = I32(p, 4);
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
            Reply(q, 54, data, len);
            return;
        }
        case 60: {
            READ_REG_WITH_INDEX_STRUCT s;
            s.TranslateFlatDataToStructData(p, n);
            RET_READ_REG_WITH_INDEX_STRUCT r;
            r.values.SetArraySize(s.ids.GetSize());
            for (int i = 0; i < s.ids.GetSize(); ++i) r.values[i] = ReadRegister(s.iThreadID, s.ids[i]);
            int len = 0;
            void* data = r.TranslateStructDataToFlatData(len);
            Reply(q, 61, data, len);
            return;
        }
        case 62: {
            const int thread = I32(p, 0), start = I32(p, 4), end = I32(p, 8);
            RET_READ_REG_STRUCT r;
            for (int i = start; i <= end; ++i) r.values.Add(ReadRegister(thread, i));
            int len = 0;
            void* data = r.TranslateStructDataToFlatData(len);
            Reply(q, 63, data, len);
            return;
        }
        case 64:
            if (!BeControlerError()) {
                Reply(q, 65, nullptr, 0);
                return;
            }
            GetErrorRecord(out);
            Reply(q, 67, out);
            return;
        case 68:
            Trace("\n客户端重置服务端:ReBuildSystem\n");
            m_bRebuildAnnounced = 1;  // from now on no new client: this object goes away
            Reply(q, 69, nullptr, 0);
            m_bRebuild = 1;
            return;
        case 81: ReplyIoStatusRange(q, p); return;
        default: return;  // refused by the check
    }
}

void CVovoziVuzodoverServer::ReplyIoStatusRange(unsigned int q, const unsigned char* p) {
    const int inValues = I32(p, 0), outValues = I32(p, 4);
    const int startIn = I32(p, 8), endIn = I32(p, 12), startOut = I32(p, 16), endOut = I32(p, 20);
    const int inExist = I32(p, 24), outExist = I32(p, 28);
    const int nIn = endIn - startIn + 1, nOut = endOut - startOut + 1;
    const int counts[2] = {inValues ? nIn : 0, outValues ? nOut : 0};
    std::vector<unsigned char> inVals, inFlags, outVals, outFlags;
    bool failed = false;
    if (inValues) {
        for (int io = startIn; io <= endIn; ++io) {
            BYTE v = 0;
            const int r = GetCurInputIOData(io, v, u"GetCurIoStatusRange", inExist ? 1 : 0);
            if (r != 0) {
                v = 0;
                if (!inExist) failed = true;
            }
            inVals.push_back(v);
            inFlags.push_back(r == 0 ? 1 : 0);
            if (failed) break;
        }
    }
    if (outValues && !failed) {
        for (int io = startOut; io <= endOut; ++io) {
            BYTE v = 0;
            const int mapped = GetCurOutputIOData(io, v);
            if (!mapped && !outExist) {
                ControlerError(WFormat(u"调用 GetCurIoStatusRange 获取连续IO状态，获取输出状态，nStartOutputIoID 和 nEndOutputIoID "
                                       u"指定的范围之间对应的输出IO %d "
                                       u"还没有被影射，请确保对应指定的输出IO在之前已经调用 SET_IOOUT_MAP 进行输出影射指定",
                                       io)
                                   .c_str());
                failed = true;
                break;
            }
            outVals.push_back(mapped ? v : 0);
            outFlags.push_back(mapped ? 1 : 0);
        }
    }
    std::vector<unsigned char> r(8);
    std::memcpy(r.data(), counts, 8);
    if (failed) {
        // The controller error is raised; the reply of the same layout carries zeros.
        r.resize(8 + (inValues ? nIn * (inExist ? 2 : 1) : 0) + (outValues ? nOut * (outExist ? 2 : 1) : 0), 0);
        Reply(q, 82, r.data(), static_cast<int>(r.size()));
        return;
    }
    if (inValues) {
        r.insert(r.end(), inVals.begin(), inVals.end());
        if (inExist) r.insert(r.end(), inFlags.begin(), inFlags.end());
    }
    if (outValues) {
        r.insert(r.end(), outVals.begin(), outVals.end());
        if (outExist) r.insert(r.end(), outFlags.begin(), outFlags.end());
    }
    Reply(q, 82, r.data(), static_cast<int>(r.size()));
}
