// The general data channels; see generaldatachannels.h.
#include "pulsehost/engine/maps/generaldatachannels.h"

#include <cmath>
#include <cstring>

#include "basekit/buffers/fifo.h"
#include "basekit/containers/mystringw.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "platform/win/wprintf.h"
#include "pulsehost/engine/process/icmotioncodeprocess.h"

namespace {

// One row per data type, with the type number as the index. The row order must agree with the
// switch in DecodeGeneralData, and a new type needs a row, a decode case and a higher
// kDataTypeCount.
struct TypeInfo {
    const WCHAR* name;
    int bytes;
    // Used only when encoding. The signed ranges are symmetric, so int8 never sends -128: a value
    // of -200.9 goes out as -127. Decoding does not apply the range and still yields -128 for the
    // byte 0x80. The float row's zeros are never used, as floats return before the clamp.
    double lo, hi;  // saturation range
};
const TypeInfo kTypes[kDataTypeCount] = {
    {u"datatype_int8", 1, -127.0, 127.0},
    {u"datatype_uint8", 1, 0.0, 255.0},
    {u"datatype_uint16", 2, 0.0, 65535.0},
    {u"datatype_int16", 2, -32767.0, 32767.0},
    {u"datatype_int32", 4, -2147483647.0, 2147483647.0},
    {u"datatype_uint32", 4, 0.0, 4294967295.0},
    {u"datatype_int48", 6, -140737488355327.0, 140737488355327.0},
    {u"datatype_uint48", 6, 0.0, 281474976710655.0},
    {u"datatype_float32", 4, 0.0, 0.0},
};

// The single gate to the table. The two Set...DataMap methods refuse unknown types with a
// controller error, so a bound channel always passes this check.
const TypeInfo& Type(int nType) {
    MY_ASSERT(nType >= 0 && nType < kDataTypeCount, AFormat("data type %d outside 0..8", nType).c_str());
    return kTypes[nType];
}

// Starts at the highest byte and shifts it up as the lower ones follow. The bytes FE FF with n = 2
// give 0xFFFE, 65534. The result is unsigned; callers add the sign. n may be at most 8.
unsigned long long ReadLE(const unsigned char* p, int n) {
    unsigned long long v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

int GeneralDataTypeBytes(int nType) { return Type(nType).bytes; }
const WCHAR* GeneralDataTypeName(int nType) { return Type(nType).name; }

double DecodeGeneralData(int nType, const unsigned char* p) {
    // Called only for its range check: without it the default branch below would read any unknown
    // type as a float.
    Type(nType);
    switch (nType) {
        // The cast to a signed type must come before the widening to double: 0x80 becomes -128,
        // not 128.
        case 0: return static_cast<signed char>(p[0]);
        case 1: return p[0];
        case 2: return static_cast<double>(ReadLE(p, 2));
        case 3: return static_cast<short>(ReadLE(p, 2));
        // Narrowing to 16 bits brings back the sign: 0x8000 gives -32768.
        case 4: return static_cast<int>(static_cast<unsigned>(ReadLE(p, 4)));
        case 5: return static_cast<double>(ReadLE(p, 4));
        case 6: {
            // Bytes 0..3 are the low 32 bits, bytes 4 and 5 the high 16, sign-extended.
            const unsigned long long raw = ReadLE(p, 6);
            // The left shift moves the sign bit from 47 to 63, and the signed right shift copies
            // it down again. Raw 0xffffffffffff becomes -1, while 0x7fffffffffff stays
            // 140737488355327.
            const long long v = static_cast<long long>(raw << 16) >> 16;
            return static_cast<double>(v);
        }
        case 7: return static_cast<double>(ReadLE(p, 6));
        default: {
            float f;
            // Copied, not cast, because p need not be aligned for a float. The bytes are taken in
            // the host's order.
            std::memcpy(&f, p, 4);
            return f;
        }
    }
}

int EncodeGeneralData(int nType, double fVal, unsigned char* pOut) {
    const TypeInfo& t = Type(nType);
    // Floats skip the saturation below, so a NaN is sent as a NaN.
    if (nType == 8) {
        const float f = static_cast<float>(fVal);
        std::memcpy(pOut, &f, 4);
        return 4;
    }
    // Saturate, then truncate toward zero; NaN has no integer value and sends 0.
    double v = std::isnan(fVal) ? 0.0 : fVal;
    // Clamping has to precede the integer conversion, which is undefined for a double outside the
    // range of long long. A NaN would slip through both comparisons, so it was replaced before
    // them.
    if (v < t.lo) v = t.lo;
    if (v > t.hi) v = t.hi;
    // Going through a signed and then an unsigned integer gives two's complement bits: -3.9
    // truncates to -3, whose low byte is 0xFD.
    const unsigned long long bits = static_cast<unsigned long long>(static_cast<long long>(std::trunc(v)));
    // Lowest byte first, matching ReadLE. Only t.bytes bytes of pOut are written, at most 6.
    for (int i = 0; i < t.bytes; ++i) pOut[i] = static_cast<unsigned char>(bits >> (8 * i));
    return t.bytes;
}

// ---- receiver ----

CGeneralDataReciever::CGeneralDataReciever() = default;
CGeneralDataReciever::~CGeneralDataReciever() = default;

int CGeneralDataReciever::SetInputDataMap(int nSourceCanID, int nTargetCanID, int nChannel, int ndatatype,
                                          int nInputDataID, const WCHAR* pName) {
    // Chooses the wording of the messages only; both instructions bind in the same way.
    const bool ex = pName && CMyStringW(pName) == CMyStringW(u"SET_INPUT_DATA_MAP_EX");
    // The type comes from a client: one outside the table would end the
    // server when the first record arrives.
    if (ndatatype < 0 || ndatatype >= kDataTypeCount) {
        // Without a process the refusal is still returned as 0, just not reported. The type check
        // precedes every change, so the id and the channel stay free.
        if (m_pProcess)
            m_pProcess->ReportErrorMsg(WFormat(u"执行 %s 指令发生错误, 数据类型 ndatatype:%d 超出了允许范围, 允许范围为 [0 - %d]",
                                               pName, ndatatype, kDataTypeCount - 1)
                                           .c_str(),
                                       -1, -1, 0);
        return 0;
    }
    // Filled under the lock and reported after it is released; an empty string means the binding
    // succeeded.
    std::u16string error;
    {
        CAutoLock<CMyCriticalSection> guard(&m_hLock);
        if (m_cByID.count(nInputDataID)) {
            error = ex ? WFormat(u"执行 %s 指令发生错误, 指定的输入通道的逻辑号（nInputDataID）已经被定义,  nSourceCanID%d , "
                                 u"nTargetCanID:%d, nChannel%d , ndatatype:%d , nInputDataID:%d",
                                 pName, nSourceCanID, nTargetCanID, nChannel, ndatatype, nInputDataID)
                       : WFormat(u"执行 %s 指令发生错误, 指定的输入通道的逻辑号（nInputDataID）已经被定义,  nCanID%d , "
                                 u"nChannel%d , ndatatype:%d , nInputDataID:%d",
                                 pName, nSourceCanID, nChannel, ndatatype, nInputDataID);
        } else {
            // Stored before the channel is checked, which is why a refusal for a taken channel
            // still uses up the id. Such an id does not appear in m_cIDs.
            m_cByID[nInputDataID] = Binding{nSourceCanID, nTargetCanID, nChannel, ndatatype};
            const auto key = std::make_tuple(nSourceCanID, nTargetCanID, nChannel);
            if (m_cByChannel.count(key)) {
                error = ex ? WFormat(u"执行 %s 指令发生错误, 指定的输入物理通道已经被定义,  nSourceCanID%d , nTargetCanID:%d, "
                                     u"nChannel%d , ndatatype:%d , nInputDataID:%d",
                                     pName, nSourceCanID, nTargetCanID, nChannel, ndatatype, nInputDataID)
                           : WFormat(u"执行 %s 指令发生错误, 指定的输入物理通道已经被定义,  nCanID%d , nChannel%d , "
                                     u"ndatatype:%d , nInputDataID:%d , 默认目标通道:0",
                                     pName, nSourceCanID, nChannel, ndatatype, nInputDataID);
            } else {
                // Packets arrive by channel, so this map carries the id and type that
                // SaveDataToFifo needs in one lookup.
                m_cByChannel[key] = std::make_pair(nInputDataID, ndatatype);
                m_cIDs.Add(nInputDataID);
            }
        }
    }
    // The error sink stops the controller's threads: it runs outside the lock.
    if (!error.empty()) {
        if (m_pProcess) m_pProcess->ReportErrorMsg(error.c_str(), -1, -1, 0);
        return 0;
    }
    // Reached only by a successful binding, and outside the lock like the error report.
    if (m_pProcess) m_pProcess->SetCheckDisconnectCanID(nSourceCanID);
    return 1;
}

int CGeneralDataReciever::BeginReciveData(int nInputDataID, int nFifoSize) {
    MY_ASSERT(nFifoSize > 0, AFormat("receive FIFO size %d", nFifoSize).c_str());
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    // Success is 0 here and an unbound id gives 1, the reverse of SetInputDataMap.
    if (!m_cByID.count(nInputDataID)) return 1;
    std::unique_ptr<CFifo>& fifo = m_cFifos[nInputDataID];
    if (!fifo) fifo = std::make_unique<CFifo>();
    // A repeated call throws away the records not yet read and applies the new size. The order
    // counters carry on and are not reset.
    fifo->DeleteFifo();
    // One slot more than the promised records is requested: size 3 asks for 4 and holds three
    // records.
    const int created = fifo->CreateFifo(sizeof(RecvChannelDataPackStruct), static_cast<unsigned>(nFifoSize) + 1);
    MY_ASSERT(created, AFormat("receive FIFO of %d records not created", nFifoSize).c_str());
    fifo->ClearFifo();
    return 0;
}

int CGeneralDataReciever::GetChannelData(int nInputDataID, RecvChannelDataPackStruct& record) {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    if (!m_cByID.count(nInputDataID)) return -1;
    auto it = m_cFifos.find(nInputDataID);
    // A binding alone creates no FIFO; BeginReciveData must run first. The id is tested before
    // this, so -1 wins over -2.
    if (it == m_cFifos.end() || !it->second->beFifoCreate()) return -2;
    // Taken under the lock, so BeginReciveData cannot rebuild the FIFO in the middle of a read.
    return it->second->GetData(&record) ? 1 : 0;
}

int CGeneralDataReciever::SaveDataToFifo(int nSourceCanID, int nTargetCanID, int nChannel, const void* pData,
                                         int nLen) {
    std::u16string error;
    {
        CAutoLock<CMyCriticalSection> guard(&m_hLock);
        auto it = m_cByChannel.find(std::make_tuple(nSourceCanID, nTargetCanID, nChannel));
        // Traffic on channels that nobody bound is normal and is passed over without a report.
        if (it == m_cByChannel.end()) return 0;
        const int id = it->second.first;
        const int type = it->second.second;
        // Decodes by the bound type whatever nLen says. This relies on the 8 zero-filled bytes: a
        // 1-byte packet on a uint32 channel reads three zero bytes above it.
        const double value = DecodeGeneralData(type, static_cast<const unsigned char*>(pData));
        // A wrong length is reported but does not reject the packet; the decoded value is stored
        // below all the same.
        if (nLen != GeneralDataTypeBytes(type))
            error = WFormat(u"接收的来自于通道nCanID:%d,nChannelID:%d,nMapID:%d ，目标ID:%d , 被指定为接收 %s "
                            u"类型，但实际接收到的通道数据长度和指定通道不匹配，接收到的数据长度为%d，而指定的数据的长度为%d，"
                            u"请查阅设定输入通道映射的函数：SET_INPUT_DATA_MAP(%d,%d,%d,%s)",
                            nSourceCanID, nChannel, id, nTargetCanID, GeneralDataTypeName(type), nLen,
                            GeneralDataTypeBytes(type), nSourceCanID, nChannel, id, GeneralDataTypeName(type));
        auto f = m_cFifos.find(id);
        // Before the FIFO exists the packet is dropped and neither counter moves, yet the result
        // is 1 because the channel is bound.
        if (f != m_cFifos.end() && f->second->beFifoCreate()) {
            // A new source id starts at 0. The reference stays valid because std::map does not
            // move its elements.
            unsigned long long& local = m_cLocalCounts[nSourceCanID];
            // Takes both counters before they advance, so the first record has orders 0 and 0.
            // After five packets from one source, a sixth on its other channel gets local order 5.
            const RecvChannelDataPackStruct rec{value, local, m_nGlobalCount};
            // A full FIFO drops the record; the counters advance all the same,
            // so the gap shows in the orders.
            f->second->AppendData(&rec, 0);
            ++m_nGlobalCount;
            ++local;
        }
    }
    // Code 18 tells a length mismatch apart from the mapping refusals, which use -1.
    if (!error.empty() && m_pProcess) m_pProcess->ReportErrorMsg(error.c_str(), 18, -1, 0);
    return 1;
}

void CGeneralDataReciever::GetInputDataIDs(CMyArray<int>& ids) {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    ids = m_cIDs;
}

// ---- sender ----

int CGeneralDataSender::SetOutputDataMap(int nCanID, int nChannel, int datatype, int nOutputDataID) {
    // The type comes from a client: one outside the table would end the
    // server at the first value sent.
    if (datatype < 0 || datatype >= kDataTypeCount) {
        // As on the input side, the type is tested before anything is stored, so a refused id can
        // be mapped again.
        if (m_pProcess)
            m_pProcess->ReportErrorMsg(WFormat(u"SET_OUTPUT_DATA_MAP 执行错误, 数据类型 datatype:%d 超出了允许范围, 允许范围为 [0 - %d]",
                                               datatype, kDataTypeCount - 1)
                                           .c_str(),
                                       -1, -1, 0);
        return 0;
    }
    std::u16string error;
    {
        CAutoLock<CMyCriticalSection> guard(&m_hLock);
        if (m_cByID.count(nOutputDataID)) {
            error = WFormat(u"SET_OUTPUT_DATA_MAP 执行错误, 映射的逻辑号 nOutputDataID:%d 已经被使用过，请使用其它的逻辑号，"
                            u"或者检查之前执行的 SET_OUTPUT_DATA_MAP 有没有占用此逻辑号",
                            nOutputDataID);
        } else {
            // Entered ahead of the channel test, so the id remains used when the channel turns out
            // to be taken.
            m_cByID[nOutputDataID] = Binding{nCanID, nChannel, datatype};
            const auto key = std::make_pair(nCanID, nChannel);
            if (m_cByChannel.count(key)) {
                error = WFormat(u"SET_OUTPUT_DATA_MAP 执行错误,  nCanID:%d , nChannel:%d 指定的对象已经被映射 , datatype = %d , "
                                u"nOutputDataID = %d  ",
                                nCanID, nChannel, datatype, nOutputDataID);
            } else {
                // Sending looks up the id, so this map serves only to detect a channel that is
                // mapped twice.
                m_cByChannel[key] = std::make_pair(nOutputDataID, datatype);
                m_cIDs.Add(nOutputDataID);
            }
        }
    }
    if (!error.empty()) {
        if (m_pProcess) m_pProcess->ReportErrorMsg(error.c_str(), -1, -1, 0);
        return 0;
    }
    if (m_pProcess) {
        // Claimed only once the mapping holds, and with the lock already released.
        m_pProcess->ClaimOutputChannel(nCanID, nChannel, u"SET_OUTPUT_DATA_MAP");
        m_pProcess->SetCheckDisconnectCanID(nCanID);
    }
    return 1;
}

int CGeneralDataSender::SendOutputData(int nOutputDataID, double fVal, const WCHAR* pName) {
    Binding b{};
    {
        CAutoLock<CMyCriticalSection> guard(&m_hLock);
        auto it = m_cByID.find(nOutputDataID);
        if (it != m_cByID.end()) {
            b = it->second;
            // Larger than the 6 bytes an encoded value can need.
            unsigned char bytes[8] = {};
            const int n = EncodeGeneralData(b.nType, fVal, bytes);
            // The override runs while m_hLock is held, so it must not wait for a thread that needs
            // this sender.
            const int queued = OnSendGeneralData(b.nCanID, b.nChannel, bytes, n);
            MY_ASSERT(queued, AFormat("data of channel (%d,%d) not queued", b.nCanID, b.nChannel).c_str());
            return 1;
        }
    }
    // The lock's scope has ended here, so the process may call back or stop threads. A null pName
    // is shown as empty text.
    if (m_pProcess)
        m_pProcess->ReportErrorMsg(WFormat(u"执行 %s 的时候发生错误 , 指定的输出逻辑号：%d  还没有被映射，请在确保在执行 %s "
                                           u"之前执行 SET_OUTPUT_DATA_MAP 进行对应的输出映射",
                                           pName ? pName : u"", nOutputDataID, pName ? pName : u"")
                                       .c_str(),
                                   -1, -1, 0);
    return 0;
}

void CGeneralDataSender::GetOutputDataIDs(CMyArray<int>& ids) {
    CAutoLock<CMyCriticalSection> guard(&m_hLock);
    // Read under the lock so that a mapping made at the same time cannot change the list halfway.
    ids = m_cIDs;
}
