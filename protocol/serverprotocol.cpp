// The register message structures, fixed replies and the error record; see serverprotocol.h.
#include "protocol/serverprotocol.h"

#include <cstring>

#include "protocol/messages.h"
#include "protocol/registers.h"

namespace {

int I32(const void* p, int offset) {
    int v;
    std::memcpy(&v, static_cast<const unsigned char*>(p) + offset, 4);
    return v;
}

}  // namespace

void WRITE_REG_STRUCT::OptPackStructData(CPackArray2FlatBufferDatas&) {
    PackData(iThreadID);
    PackData(nStartRegID);
    PackData(nEndRegID);
    PackArray(values);
}
void WRITE_REG_WITH_INDEX_STRUCT::OptPackStructData(CPackArray2FlatBufferDatas&) {
    PackData(iThreadID);
    PackData(nCount);
    PackArray(ids);
    PackArray(values);
}
void READ_REG_WITH_INDEX_STRUCT::OptPackStructData(CPackArray2FlatBufferDatas&) {
    PackData(iThreadID);
    PackData(nCount);
    PackArray(ids);
}
void RET_READ_REG_STRUCT::OptPackStructData(CPackArray2FlatBufferDatas&) { PackArray(values); }

void BuildHandshakeReply(int nRequestValue, int nThreadCount, CMyArray<unsigned char>& out) {
    out.SetArraySize(24);
    std::memset(out.GetData(), 0, 24);
    const int accepted = nRequestValue == 0 ? 1 : 0;
    std::memcpy(out.GetData(), &accepted, 4);
    std::memcpy(out.GetData() + 8, &kPulseHostProtocolVersion, 8);
    std::memcpy(out.GetData() + 16, &kPulseHostServerKind, 4);
    std::memcpy(out.GetData() + 20, &nThreadCount, 4);
}

void BuildSupportPropertyReply(double fControlPeriod, int nPhysicalAxes, int nLogicalAxes, int nThreads,
                               CMyArray<unsigned char>& out) {
    const int values[11] = {1,    64,    32, nPhysicalAxes, nLogicalAxes, nThreads, kLocalRegCount, kGlobalRegCount,
                            255, static_cast<int>(1.0 / fControlPeriod), 32};
    out.SetArraySize(44);
    std::memcpy(out.GetData(), values, 44);
}

int BuildErrorRecord(int iThreadID, __int64 nInsPointer, const void* pFlatIns, int nFlatLen, const WCHAR* pText,
                     int nErrorCode, int bPushOnConnect, CMyArray<unsigned char>& out) {
    // A flat instruction of a negative length, or one that leaves no room
    // for the head and the text's zero unit, has no record.
    if (nFlatLen < 0 || nFlatLen > kMaxServerMessageBytes - 34) {
        out.SetArraySize(0);
        return 0;
    }
    std::u16string text = pText ? pText : u"";
    const int flat = pFlatIns ? nFlatLen : 0;
    // A record longer than the client takes as one message would close its
    // link instead of showing the error: the text keeps its start and ends
    // with a note that it was cut.
    const long long room = (static_cast<long long>(kMaxServerMessageBytes) - 32 - flat) / 2 - 1;  // units
    if (static_cast<long long>(text.size()) > room) {
        const std::string count = std::to_string(text.size());
        std::u16string note = u" ...(文本过长, 已截断, 原有 ";
        note.append(count.begin(), count.end());
        note += u" 个字符)";
        long long keep = room - static_cast<long long>(note.size());
        if (keep < 0) keep = 0;
        // A surrogate pair stays whole.
        if (keep > 0 && text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) --keep;
        text.resize(static_cast<size_t>(keep));
        text += note;
    }
    const int textBytes = static_cast<int>(text.size()) * 2 + 2;
    out.SetArraySize(32 + flat + textBytes);
    unsigned char* p = out.GetData();
    std::memset(p, 0, static_cast<size_t>(out.GetSize()));
    std::memcpy(p, &iThreadID, 4);
    std::memcpy(p + 8, &nInsPointer, 8);
    std::memcpy(p + 16, &flat, 4);
    std::memcpy(p + 20, &textBytes, 4);
    std::memcpy(p + 24, &nErrorCode, 4);
    std::memcpy(p + 28, &bPushOnConnect, 4);
    if (flat) std::memcpy(p + 32, pFlatIns, static_cast<size_t>(flat));
    std::memcpy(p + 32 + flat, text.data(), text.size() * 2);
    return 1;
}

int ParseErrorRecord(const void* pData, int nLen, CErrorRecordView& view) {
    if (!pData || nLen < 32) return 0;
    const unsigned char* p = static_cast<const unsigned char*>(pData);
    const int flat = I32(p, 16), textBytes = I32(p, 20);
    if (flat < 0 || textBytes < 2 || textBytes % 2 || static_cast<long long>(32) + flat + textBytes != nLen) return 0;
    view.iThreadID = I32(p, 0);
    std::memcpy(&view.nInsPointer, p + 8, 8);
    view.nErrorCode = I32(p, 24);
    view.bPushOnConnect = I32(p, 28);
    view.flatIns.SetArraySize(flat);
    if (flat) std::memcpy(view.flatIns.GetData(), p + 32, static_cast<size_t>(flat));
    view.text.assign(textBytes / 2 - 1, u'\0');
    std::memcpy(view.text.data(), p + 32 + flat, static_cast<size_t>(textBytes - 2));
    return 1;
}
