// Encoders on CAN IO devices: their initialisation, the readings the worker
// keeps on the PC, presets and circular ranges; the data-input refresh the
// looping program gives every mapped input; the configuration's save.
#include <chrono>
#include <filesystem>
#include <thread>

#include "axisplus/engine/engine_lock.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/persist/serialize_table.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/textconv.h"

using namespace zr_engine_detail;

namespace {

constexpr int kEncoderMaxID = 100;
constexpr int kEncoderMaxIDAnyType = 1000;
constexpr unsigned int kRawScale = 0x0FFFFFFFu;  // the device's 28-bit count
constexpr double kTrigResetCommand = 13330.0;

void ShowNotInitialised(int id) {
    CMyStringW text;
    text.Format(u"nEncoder_Data_ID = %d 未初始化 , 请调用 Encoder_Init 初始化 .", id);
    ZR_VovoziVuzodoverExtend_Client_Internal::ShowMessageBox(text);
}

}  // namespace

int ZR_VovoziVuzodoverExtend_Client_Internal::WaitFreeThreadFromController() {
    // -1 (every thread busy) is waited out; -2 means the controller did not
    // answer, and with the link down it never will: the caller gives up.
    for (;;) {
        const int t = Get_Free_Thread(0);
        if (t >= 0) return t;
        if (t == -2) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int ZR_VovoziVuzodoverExtend_Client_Internal::Encoder_Init(int nCanID, int nChannel, int nEncoder_Data_ID) {
    return Encoder_Init(nCanID, nChannel, nEncoder_Data_ID, -1);
}

int ZR_VovoziVuzodoverExtend_Client_Internal::Encoder_Init(int nCanID, int nChannel, int nEncoder_Data_ID,
                                                           int nDataType) {
    // nDataType -1 is the device encoder's own form (data type 7).
    const bool device = nDataType == -1;
    const int maxID = device ? kEncoderMaxID : kEncoderMaxIDAnyType;
    if (!IDInRange(u"nEncoder_Data_ID", nEncoder_Data_ID, maxID)) return 0;
    Update_Prop();
    tEncoder_Value e;
    {
        CEngineWriteLock write(m_csEngine);
        CMyArray<tEncoder_Value>& table = m_cConfig.gcEncoder;
        while (table.GetSize() < nEncoder_Data_ID + 1) table.Add(tEncoder_Value());
        e = table[nEncoder_Data_ID];
    }
    if (e.nState != 0) {
        CMyStringW text;
        text.Format(u"编码器 %d 已经初始化 , 请勿重复初始化 .", nEncoder_Data_ID);
        ShowMessageBox(text);
        return 0;
    }
    if (device) {
        // Checked before anything is taken or sent.
        MY_ASSERT(nChannel - e.nFirstChannel >= 0 && nChannel - e.nFirstChannel <= 3,
                  u"Encoder_Init: an encoder channel lies in 20 ... 23");
    }
    const int thread = MapDataInput(nCanID, nChannel, device ? 7 : nDataType, e);
    if (thread < 0) return 0;
    int count = 2;
    if (device) {
        e.nCanID = nCanID;
        e.nEncoder = nChannel - e.nFirstChannel;
        const int command = Get_Output_Data_ID(nCanID, e.nEncoder + 20, 1, 6);
        AxisLinkPort().OUTPUT_DATA(thread, command, kTrigResetCommand);
        count = 3;
    }
    Sign_Thread_Ins(thread, count);
    ZR_Controller_Extend_Cmd::WaitForAllInsFinish(thread);
    e.nState = 1;
    e.cCounter.Encoder_RingCNT_SetScale(kRawScale);
    {
        CEngineWriteLock write(m_csEngine);
        m_cConfig.gcEncoder[nEncoder_Data_ID] = e;
    }
    DataIn_AutoRefresh2Reg(nCanID, nChannel);
    return 1;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::MapDataInput(int nCanID, int nChannel, int nDataType,
                                                           tDataIn_Config& rec) {
    const int thread = WaitFreeThreadFromController();
    if (thread < 0) return -1;
    const tDataIn_Config in = Get_DataIn_Config(nCanID, nChannel);
    rec.nKey = in.nKey;
    rec.nID = in.nID;
    rec.nReg = in.nReg;
    rec.nCounter = in.nCounter;
    int fifoSize = 0;
    {
        CEngineReadLock read(m_csEngine);
        fifoSize = m_cRuntime.nDataInFifoSize;
    }
    CAxisLinkPort& port = AxisLinkPort();
    port.SET_INPUT_DATA_MAP(thread, nCanID, nChannel, nDataType, rec.nID);
    port.RESET_INPUT_DATA_FIFO(thread, rec.nID, fifoSize);
    return thread;
}

namespace {

// What a reading needs of a record, copied under the read lock without the
// trigger queues: 1, or 0 for an id outside the table or not initialised.
struct tEncoderReading {
    unsigned long long nCount = 0;
    long long nOffset = 0;
    long long Value() const { return static_cast<long long>(nCount + static_cast<unsigned long long>(nOffset)); }
};

int ReadingOf(const CMyArray<ZR_VovoziVuzodoverExtend_Client_Internal::tEncoder_Value>& table, int id,
              tEncoderReading& r) {
    if (id < 0 || id >= table.GetSize() || table[id].nState == 0) return 0;
    r.nCount = table[id].cCounter.m_cExtended.Value();
    r.nOffset = table[id].nTrigValue;
    return 1;
}

}  // namespace

int ZR_VovoziVuzodoverExtend_Client_Internal::EncoderReading(int nEncoder_Data_ID, long long& nValue) {
    tEncoderReading r;
    int ok = 0;
    {
        CEngineReadLock read(m_csEngine);
        ok = ReadingOf(m_cConfig.gcEncoder, nEncoder_Data_ID, r);
    }
    if (ok == 0) {
        ShowNotInitialised(nEncoder_Data_ID);
        return 0;
    }
    nValue = r.Value();
    return 1;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::Encoder_Read_Value(int nEncoder_Data_ID, long long* pValue) {
    MY_ASSERT(pValue != nullptr, u"Encoder_Read_Value: no place for the reading");
    return EncoderReading(nEncoder_Data_ID, *pValue);
}

int ZR_VovoziVuzodoverExtend_Client_Internal::Encoder_BatchGet_Value(const CMyArray<int>& ids,
                                                                     CMyArray<long long>& values) {
    values.SetArraySize(ids.GetSize());
    for (int i = 0; i < ids.GetSize(); ++i)
        if (EncoderReading(ids[i], values[i]) == 0) return 0;
    return 1;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::Encoder_Write_Value(int nEncoder_Data_ID, long long nValue) {
    long long present = 0;
    if (EncoderReading(nEncoder_Data_ID, present) == 0) return 0;
    CEngineWriteLock write(m_csEngine);
    tEncoder_Value& live = m_cConfig.gcEncoder[nEncoder_Data_ID];
    // Above the scale (a value below a range's minimum wraps to a huge one)
    // the counter raises the report.
    live.cCounter.m_cExtended = static_cast<unsigned long long>(nValue) - static_cast<unsigned long long>(live.nTrigValue);
    return 1;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::Encoder_Set_Circular_Range(int nEncoder_Data_ID, long long nMin,
                                                                         long long nMax) {
    int size = 0;
    {
        CEngineReadLock read(m_csEngine);
        size = m_cConfig.gcEncoder.GetSize();
    }
    if (nEncoder_Data_ID < 0 || nEncoder_Data_ID >= size) {
        ShowNotInitialised(nEncoder_Data_ID);
        return 0;
    }
    MY_ASSERT(nMax >= nMin, u"Encoder_Set_Circular_Range: the maximum lies below the minimum");
    long long present = 0;
    if (EncoderReading(nEncoder_Data_ID, present) == 0) return 0;
    CEngineWriteLock write(m_csEngine);
    tEncoder_Value& live = m_cConfig.gcEncoder[nEncoder_Data_ID];
    Orvik::C_RingCNT<unsigned long long>& count = live.cCounter.m_cExtended;
    const unsigned long long value = count.Value();
    count.SetScale(static_cast<unsigned long long>(nMax) - static_cast<unsigned long long>(nMin));
    count = value - static_cast<unsigned long long>(nMin);
    live.nTrigValue = nMin;
    return 1;
}

int ZR_VovoziVuzodoverExtend_Client_Internal::Encoder_Get_DataIn_Channel(int nEncoder_Data_ID) {
    int result = -1;
    {
        CEngineReadLock read(m_csEngine);
        const CMyArray<tEncoder_Value>& table = m_cConfig.gcEncoder;
        if (nEncoder_Data_ID >= 0 && nEncoder_Data_ID < table.GetSize())
            result = table[nEncoder_Data_ID].nState == 0 ? 0 : table[nEncoder_Data_ID].nID;
    }
    if (result <= 0) ShowNotInitialised(nEncoder_Data_ID);
    return result;
}

void ZR_VovoziVuzodoverExtend_Client_Internal::Encoder_Update_From_Reg(int nEncoder_Data_ID, double fRegValue,
                                                                       double fCounterValue) {
    // The register holds the 48-bit sample as a double; its low 28 bits are
    // the device's raw count.
    const unsigned int raw =
        static_cast<unsigned int>(static_cast<unsigned long long>(static_cast<long long>(fRegValue)) & kRawScale);
    CEngineWriteLock write(m_csEngine);
    CMyArray<tEncoder_Value>& table = m_cConfig.gcEncoder;
    if (nEncoder_Data_ID < 0 || nEncoder_Data_ID >= table.GetSize()) return;
    tEncoder_Value& e = table[nEncoder_Data_ID];
    if (e.nState == 1) {
        // The first sample becomes the reference; the count stays where it is.
        if (fCounterValue > 0) {
            e.cCounter.m_cRaw = raw;
            e.nState = 2;
        }
        return;
    }
    if (e.nState != 2) return;
    e.cCounter.Encoder_RingCNT_Update(raw);
}

int ZR_VovoziVuzodoverExtend_Client_Internal::DataIn_AutoRefresh2Reg(int nCanID, int nChannel) {
    MY_ASSERT(nCanID >= 0 && nChannel >= 0 && nChannel < 256, u"DataIn_AutoRefresh2Reg: no such device stream");
    const int key = nChannel + nCanID * 256;
    bool fresh = false;
    {
        CEngineReadLock read(m_csEngine);
        const CMyArray<tDataIn_Config>& table = m_cConfig.gcDataIn;
        MY_ASSERT(key < table.GetSize() && table[key].nID != -1,
                  u"DataIn_AutoRefresh2Reg: the stream has no data-input id");
        fresh = table[key].nReg == -1;
    }
    if (fresh) {
        // New_Reg takes the engine lock itself; the two registers are taken
        // before the record is looked at again under the write lock.
        const int reg = New_Reg();
        const int counter = New_Reg();
        bool used = false;
        {
            CEngineWriteLock write(m_csEngine);
            tDataIn_Config& entry = m_cConfig.gcDataIn[key];
            if (entry.nReg == -1) {
                MY_ASSERT(entry.nCounter == -1, u"DataIn_AutoRefresh2Reg: a counter without a register");
                entry.nReg = reg;
                entry.nCounter = counter;
                used = true;
                // The records that copied the stream's registers take them too.
                for (int i = 0; i < m_cConfig.gcEncoder.GetSize(); ++i)
                    if (m_cConfig.gcEncoder[i].nID == entry.nID) {
                        m_cConfig.gcEncoder[i].nReg = reg;
                        m_cConfig.gcEncoder[i].nCounter = counter;
                    }
                for (int i = 0; i < m_cConfig.gcAnalogIn.GetSize(); ++i)
                    if (m_cConfig.gcAnalogIn[i].nID == entry.nID) {
                        m_cConfig.gcAnalogIn[i].nReg = reg;
                        m_cConfig.gcAnalogIn[i].nCounter = counter;
                    }
            }
        }
        if (!used) {
            // Another caller gave the stream its registers meanwhile.
            Delete_Reg(reg);
            Delete_Reg(counter);
            return 1;
        }
        return RequestLoopUpdate(0);
    }
    CEngineReadLock read(m_csEngine);
    MY_ASSERT(m_cConfig.gcDataIn[key].nCounter != -1, u"DataIn_AutoRefresh2Reg: a register without a counter");
    return 1;
}

// The queued save's record: the engine's configuration, listed from the
// engine itself when the queue writes it (no copy of the records, of which
// the trigger queues alone may hold many thousand points the file never
// shows). The engine's destructor waits for the queue while one is queued.
class CEngineConfigSave : public CStructSerialize_Base {
public:
    explicit CEngineConfigSave(ZR_VovoziVuzodoverExtend_Client_Internal* engine) : m_pEngine(engine) {}
    void PackStruct2Serializer(CStructSerializeMethod_Base& m) override { m_pEngine->PackConfigForSave(m); }

private:
    ZR_VovoziVuzodoverExtend_Client_Internal* m_pEngine;
};

void ZR_VovoziVuzodoverExtend_Client_Internal::PackConfigForSave(CStructSerializeMethod_Base& m) {
    // A Save_Config from here on queues a save of its own.
    m_bSavePending.store(false);
    CEngineReadLock read(m_csEngine);
    m_cConfig.PackStruct2Serializer(m);
}

int ZR_VovoziVuzodoverExtend_Client_Internal::Save_Config() {
    if (m_bSavePending.exchange(true)) return 1;
    const CMyStringW path = FeedbackFilePath();
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(Utf16ToUtf8(path.GetBuffer())).parent_path(), ec);
    m_bSaveQueued.store(true);
    CStructSerializeMethod_Table table;
    CEngineConfigSave record(this);
    if (CStructSerializeMethod_Base::SaveRecordTask(table, record, path.GetBuffer(), 0, 0) == 1) return 1;
    m_bSavePending.store(false);
    return 0;
}
