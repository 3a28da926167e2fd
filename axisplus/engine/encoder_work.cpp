// Exports of the encoders and handwheels: set-up, counts and circular range
// forwarded to the engine, and the trigger exports, which build the trigger
// list themselves (mapping the caller's mode numbers to the device's codes)
// and hand it to the engine.
#include "axisplus/engine/encoder_work.h"

#include <atomic>
#include <cmath>
#include <mutex>

#include "axisplus/frame/argrules.h"
#include "axisplus/frame/calinterfacetime.h"
#include "axisplus/frame/callscope.h"
#include "axisplus/frame/checkuservar.h"

namespace {

using Engine_t = ZR_VovoziVuzodoverExtend_Client_Internal;
using zrplus::EncoderTrigVar;

Engine_t& Engine() { return *g_pZRExtendEngine.load(); }

std::mutex g_csSink;
zrplus::EncoderTrigSink g_cSink;

std::atomic<bool> g_bZeroShownTrig{false};
std::atomic<bool> g_bZeroShownBatch{false};
std::atomic<bool> g_bZeroShownExt{false};

// The one-time text of a zero count, then 1.
int ZeroCount(std::atomic<bool>& shown, const char16_t* qualifiedName) {
    if (!shown.exchange(true)) {
        CMyStringW text(qualifiedName);
        text += u" 触发次数 nTrig_Count=0 没有实际行为 , 请留意";
        Engine_t::ShowMessageBox(text);
    }
    return 1;
}

// User compare mode 0 → device code 4, 1 → 1; else the report.
int CompareCode(int nCompareMode) {
    MY_ASSERT(nCompareMode == 0 || nCompareMode == 1, u"不支持的触发比较模式");
    return nCompareMode == 0 ? 4 : 1;
}

// User output modes 0..4 → device codes 2, 1, 3, 4, 5; else the report.
int OutputCode(int nOutputMode) {
    static const int kCodes[5] = {2, 1, 3, 4, 5};
    MY_ASSERT(nOutputMode >= 0 && nOutputMode <= 4, u"不支持的触发输出模式");
    return kCodes[nOutputMode];
}

// nFirst + trunc(fIncrement × i). A product that is NaN or outside the
// 64-bit range, or a sum that overflows, raises the report naming the
// export, the entry and the product: the conversion would be undefined.
long long TrigPosition(const char* function, long long nFirst, double fIncrement, int i) {
    const double product = fIncrement * static_cast<double>(i);
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    long long pos = 0;
    const bool representable = product >= -kLimit && product < kLimit;
    if (!representable || __builtin_add_overflow(nFirst, static_cast<long long>(std::trunc(product)), &pos)) {
        CMyStringW text;
        text.Format(u"%hs: 触发位置超出范围 , 第 %d 个 , fTrig_Increment * i = %g", function, i, product);
        MY_ASSERT(false, text);
    }
    return pos;
}

// The batch lists' entry i before its checks.
EncoderTrigVar ListEntry(int i, const int* pnCompareMode, const int64_t* pnTrigPos, const int* pnOutput_Pin,
                         const int* pnOutputMode, const double* pfOutput_Time_ms) {
    EncoderTrigVar v;
    v.nCompare_Mode = CompareCode(pnCompareMode[i]);
    v.nOutput_Mode = OutputCode(pnOutputMode[i]);
    v.nTrig_Pos = pnTrigPos[i];
    v.nOutput_Pin = pnOutput_Pin[i];
    v.fOutput_Time_ms = pfOutput_Time_ms[i];
    return v;
}

void CheckEntry(const char* function, const EncoderTrigVar& v) {
    CCheckUserVar::Check(function, "cTrigVar.fOutput_Time_ms", v.fOutput_Time_ms, ArgRulePositive(), 1);
    CCheckUserVar::Check(function, "cTrigVar.nOutput_Pin", v.nOutput_Pin, ArgRuleIndex0To3(), 1);
}

void CheckArrays(const int* a, const int64_t* b, const int* c, const int* d, const double* e) {
    MY_ASSERT(a != nullptr && b != nullptr && c != nullptr && d != nullptr && e != nullptr, u"");
}

}  // namespace

namespace zrplus {

void SetEncoderTrigSinkForTest(EncoderTrigSink sink) {
    std::lock_guard<std::mutex> g(g_csSink);
    g_cSink = std::move(sink);
}

int HandEncoderTrigList(int nEncoder_Data_ID, const CMyArray<EncoderTrigVar>& list) {
    EncoderTrigSink sink;
    {
        std::lock_guard<std::mutex> g(g_csSink);
        sink = g_cSink;
    }
    if (sink) return sink(nEncoder_Data_ID, list);
    return Engine().Encoder_Set_TrigOutput(nEncoder_Data_ID, list);
}

void ResetEncoderZeroCountTextsForTest() {
    g_bZeroShownTrig = false;
    g_bZeroShownBatch = false;
    g_bZeroShownExt = false;
}

}  // namespace zrplus

int ZR_Extend_Work::Encoder_Init(int nCanID, int nChannel, int nEncoder_Data_ID) {
    CCheckUserVar::Check("ZR_Controler_Extend::Encoder_Init", "nChannel", nChannel, ArgRuleChannel20To23(), 1);
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Encoder_Init", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::Encoder_Init");
    return Engine().Encoder_Init(nCanID, nChannel, nEncoder_Data_ID);
}

int ZR_Extend_Work::Encoder_Read_Value(int nEncoder_Data_ID, int64_t* pnValue) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Encoder_Read_Value", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::Encoder_Read_Value");
    long long value = 0;
    const int result = Engine().Encoder_Read_Value(nEncoder_Data_ID, &value);
    if (result == 1) {
        MY_ASSERT(pnValue != nullptr, u"Encoder_Read_Value: pnValue == NULL");
        *pnValue = value;
    }
    return result;
}

int ZR_Extend_Work::Encoder_Write_Value(int nEncoder_Data_ID, int64_t nValue) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Encoder_Write_Value", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::Encoder_Write_Value");
    return Engine().Encoder_Write_Value(nEncoder_Data_ID, nValue);
}

int ZR_Extend_Work::Encoder_Set_Circular_Range(int nEncoder_Data_ID, int64_t nMinValue, int64_t nMaxValue) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Encoder_Set_Circular_Range", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::Encoder_Set_Circular_Range");
    // The engine's ring runs from the low end up to and including the high
    // end it is given; counts lie in [nMinValue, nMaxValue), so it gets the
    // last count of the range as its high end (an empty range keeps its
    // ends, which the engine refuses).
    const int64_t nLast = nMaxValue > nMinValue ? nMaxValue - 1 : nMaxValue;
    return Engine().Encoder_Set_Circular_Range(nEncoder_Data_ID, nMinValue, nLast);
}

int ZR_Extend_Work::Encoder_Get_DataIn_Channel(int nEncoder_Data_ID) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Encoder_Get_DataIn_Channel", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::Encoder_Get_DataIn_Channel");
    const int channel = Engine().Encoder_Get_DataIn_Channel(nEncoder_Data_ID);
    return channel < 0 ? 0 : channel;  // an ID outside the table: 0 as for one not initialised
}

int ZR_Extend_Work::Encoder_Set_TrigOutput(int nEncoder_Data_ID, int nCompareMode, int64_t nTrig_FirstPos,
                                           double fTrig_Increment, int nTrig_Count, int nTrig_TargetID, int nOutputMode,
                                           double fOutput_Time_ms) {
    const char* const kName = "ZR_Controler_Extend::Encoder_Set_TrigOutput";
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Encoder_Set_TrigOutput", g_fInterfaceTimeThreshold);
    if (nTrig_Count == 0) return ZeroCount(g_bZeroShownTrig, u"ZR_Controler_Extend::Encoder_Set_TrigOutput");
    MY_ASSERT(nTrig_Count > 0, u"");
    const int nCompareCode = CompareCode(nCompareMode);
    const int nOutputCode = OutputCode(nOutputMode);
    CCheckUserVar::Check(kName, "nTrig_TargetID", nTrig_TargetID, ArgRuleIndex0To3(), 1);
    CMyArray<EncoderTrigVar> list(nTrig_Count);
    for (int i = 0; i < nTrig_Count; ++i) {
        EncoderTrigVar& v = list[i];
        v.nTrig_Pos = TrigPosition(kName, nTrig_FirstPos, fTrig_Increment, i);
        v.nCompare_Mode = nCompareCode;
        v.nOutput_Pin = nTrig_TargetID;
        v.nOutput_Mode = nOutputCode;
        v.fOutput_Time_ms = fOutput_Time_ms;
    }
    CLockImpUse scope(u"ZR_Controler_Extend::Encoder_Set_TrigOutput");
    return zrplus::HandEncoderTrigList(nEncoder_Data_ID, list);
}

int ZR_Extend_Work::Encoder_Set_ImdTrigOutput(int nEncoder_Data_ID, int nTrig_TargetID, int nOutputMode,
                                              double fOutput_Time_ms) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Encoder_Set_ImdTrigOutput", g_fInterfaceTimeThreshold);
    CMyArray<EncoderTrigVar> list(1);
    list[0].nCompare_Mode = 0;  // fire at once
    list[0].nOutput_Pin = nTrig_TargetID;
    list[0].nOutput_Mode = OutputCode(nOutputMode);
    list[0].fOutput_Time_ms = fOutput_Time_ms;
    CCheckUserVar::Check("ZR_Controler_Extend::Encoder_Set_ImdTrigOutput", "nTrig_TargetID", nTrig_TargetID,
                         ArgRuleIndex0To3(), 1);
    CLockImpUse scope(u"ZR_Controler_Extend::Encoder_Set_ImdTrigOutput");
    return zrplus::HandEncoderTrigList(nEncoder_Data_ID, list);
}

int ZR_Extend_Work::Encoder_Set_TrigOutput_Batch(int nEncoder_Data_ID, int nTrig_Count, int* pnCompareMode,
                                                 int64_t* pnTrigPos, int* pnOutput_Pin, int* pnOutputMode,
                                                 double* pfOutput_Time_ms) {
    const char* const kName = "ZR_Controler_Extend::Encoder_Set_TrigOutput_Batch";
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Encoder_Set_TrigOutput_Batch", g_fInterfaceTimeThreshold);
    if (nTrig_Count == 0) return ZeroCount(g_bZeroShownBatch, u"ZR_Controler_Extend::Encoder_Set_TrigOutput_Batch");
    MY_ASSERT(nTrig_Count > 0, u"");
    CheckArrays(pnCompareMode, pnTrigPos, pnOutput_Pin, pnOutputMode, pfOutput_Time_ms);
    CMyArray<EncoderTrigVar> list(nTrig_Count);
    for (int i = 0; i < nTrig_Count; ++i) {
        list[i] = ListEntry(i, pnCompareMode, pnTrigPos, pnOutput_Pin, pnOutputMode, pfOutput_Time_ms);
        CheckEntry(kName, list[i]);
    }
    CLockImpUse scope(u"ZR_Controler_Extend::Encoder_Set_TrigOutput_Batch");
    return zrplus::HandEncoderTrigList(nEncoder_Data_ID, list);
}

int ZR_Extend_Work::Encoder_Set_ExtTrigOutput(int nEncoder_Data_ID, int nExtTrigPos_Edge, int nTrig_Count,
                                              int* pnCompareMode, int64_t* pnTrigPos, int* pnOutput_Pin,
                                              int* pnOutputMode, double* pfOutput_Time_ms) {
    const char* const kName = "ZR_Controler_Extend::Encoder_Set_ExtTrigOutput";
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Encoder_Set_ExtTrigOutput", g_fInterfaceTimeThreshold);
    if (nTrig_Count == 0) return ZeroCount(g_bZeroShownExt, u"ZR_Controler_Extend::Encoder_Set_ExtTrigOutput");
    MY_ASSERT(nTrig_Count > 0, u"");
    CheckArrays(pnCompareMode, pnTrigPos, pnOutput_Pin, pnOutputMode, pfOutput_Time_ms);
    CMyArray<EncoderTrigVar> list(nTrig_Count + 1);
    for (int i = 0; i < nTrig_Count; ++i) {
        list[i] = ListEntry(i, pnCompareMode, pnTrigPos, pnOutput_Pin, pnOutputMode, pfOutput_Time_ms);
        list[i].bExt_Pos = 1;
        list[i].nExtTrigPos_Edge = nExtTrigPos_Edge;
        CCheckUserVar::Check(kName, "nExtTrigPos_Edge", nExtTrigPos_Edge, ArgRuleIndex0To1(), 1);
        CheckEntry(kName, list[i]);
    }
    // The closing entry: the last one again without an output.
    list[nTrig_Count] = list[nTrig_Count - 1];
    list[nTrig_Count].nOutput_Mode = 0;
    CLockImpUse scope(u"ZR_Controler_Extend::Encoder_Set_ExtTrigOutput");
    return zrplus::HandEncoderTrigList(nEncoder_Data_ID, list);
}

int ZR_Extend_Work::Encoder_Get_TrigOutput_DoneCount(int nEncoder_Data_ID, int* pnCount) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Encoder_Get_TrigOutput_DoneCount", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::Encoder_Get_TrigOutput_DoneCount");
    return Engine().Encoder_Get_TrigOutput_DoneCount(nEncoder_Data_ID, pnCount);
}

int ZR_Extend_Work::Encoder_Get_TrigOutput_PendingCount(int nEncoder_Data_ID, int* pnCount) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::Encoder_Get_TrigOutput_PendingCount", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::Encoder_Get_TrigOutput_PendingCount");
    return Engine().Encoder_Get_TrigOutput_PendingCount(nEncoder_Data_ID, pnCount);
}

int ZR_Extend_Work::HandWheel_Init(int nCanID, int nChannel, int nHandWheel_Data_ID) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::HandWheel_Init", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::HandWheel_Init");
    return Engine().HandWheel_Init(nCanID, nChannel, nHandWheel_Data_ID);
}

int ZR_Extend_Work::HandWheel_Bind_Axis(int nHandWheel_Data_ID, int nAxisID, double fRatio) {
    CCalInterfaceTime timing(u"ZR_Controler_Extend::HandWheel_Bind_Axis", g_fInterfaceTimeThreshold);
    CLockImpUse scope(u"ZR_Controler_Extend::HandWheel_Bind_Axis");
    return Engine().HandWheel_Bind_Axis(nHandWheel_Data_ID, nAxisID, fRatio);
}
