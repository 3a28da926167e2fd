// The client/server protocol checks and fixed replies; see serverprotocol.h.
#include "pulsehost/host/server/serverprotocol.h"

#include <cstring>

#include "platform/win/wprintf.h"
#include "pulsehost/engine/record/insvalidator.h"

namespace {

constexpr int kLocalRegCount = 8096;
constexpr int kGlobalRegCount = 80960;
constexpr int kMaxIoID = 8095;

// Copies the bytes out because a payload need not be aligned for an int. It does not check the
// length: the caller must know that offset + 4 bytes are there.
int I32(const void* p, int offset) {
    int v;
    std::memcpy(&v, static_cast<const unsigned char*>(p) + offset, 4);
    return v;
}

bool Fail(std::string& reason, const std::string& text) {
    reason = text;
    return false;
}

// The payload must be exactly n bytes.
bool Exactly(int nLen, int n, std::string& reason) {
    if (nLen == n) return true;
    return Fail(reason, AFormat("payload of %d bytes, %d required", nLen, n));
}
// The payload must hold the n bytes of fields the handler reads.
bool AtLeast(int nLen, int n, std::string& reason) {
    if (nLen >= n) return true;
    return Fail(reason, AFormat("payload of %d bytes, at least %d required", nLen, n));
}
bool InRange(int v, int lo, int hi, const char* what, std::string& reason) {
    if (v >= lo && v <= hi) return true;
    return Fail(reason, AFormat("%s %d outside %d..%d", what, v, lo, hi));
}
bool Thread(int v, const CProtocolLimits& l, std::string& reason) {
    return InRange(v, 0, l.nThreadCount - 1, "thread", reason);
}
// A register bank selector: -1 the global bank, else a thread's locals.
bool Bank(int thread, const CProtocolLimits& l, std::string& reason) {
    // -1 is accepted before the range test; the -1 given to InRange only shapes the text, so a
    // refused -2 is reported against a range that includes the global bank.
    return thread == -1 || InRange(thread, -1, l.nThreadCount - 1, "thread", reason);
}
// Takes any thread but -1 for a local bank, so Bank must have passed first. Id 8096 is good for
// thread -1 and refused for thread 0.
bool Register(int thread, int id, std::string& reason) {
    const int count = thread == -1 ? kGlobalRegCount : kLocalRegCount;
    return InRange(id, 0, count - 1, "register", reason);
}

bool CheckWriteReg(const void* p, int n, const CProtocolLimits& l, std::string& reason) {
    WRITE_REG_STRUCT s;
    if (!s.TranslateFlatDataToStructData(p, n)) return Fail(reason, "malformed WRITE_REG_STRUCT pack");
    if (!Bank(s.iThreadID, l, reason)) return false;
    // Registers 10..12 need exactly 3 values. The sum is done in 64 bits because the ids are still
    // unchecked here, and extreme ones would overflow an int.
    if (static_cast<long long>(s.nEndRegID) - s.nStartRegID + 1 != s.values.GetSize())
        return Fail(reason, AFormat("registers %d..%d with %d values", s.nStartRegID, s.nEndRegID,
                                    static_cast<int>(s.values.GetSize())));
    // No values means end is start - 1, such as 5..4: there is nothing to write, so the ids are
    // not checked. Past this line start <= end, and testing the two ends covers every register
    // between.
    if (s.values.GetSize() == 0) return true;
    return Register(s.iThreadID, s.nStartRegID, reason) && Register(s.iThreadID, s.nEndRegID, reason);
}

// Shared by the indexed write and the indexed read, which has no values and passes -1 to skip that
// comparison. Ids may repeat or come in any order, so each is tested; an empty list with count 0
// passes.
bool CheckIndexedRegs(int thread, int count, const CMyArray<int>& ids, int values, const CProtocolLimits& l,
                      std::string& reason) {
    if (!Bank(thread, l, reason)) return false;
    if (count != ids.GetSize() || (values >= 0 && values != count))
        return Fail(reason, AFormat("count %d with %d ids and %d values", count, static_cast<int>(ids.GetSize()), values));
    for (int i = 0; i < ids.GetSize(); ++i)
        if (!Register(thread, ids[i], reason)) return false;
    return true;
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

// Gives 1 to accept and 0 to refuse with reason set. The first test covers a negative length and a
// null pointer with a length, so each case needs only its own length check before it reads p.
int CheckClientStandardPack(int id, const void* p, int n, const CProtocolLimits& l, std::string& reason) {
    if (n < 0 || (n > 0 && !p)) return Fail(reason, "no payload"), 0;
    switch (id) {
        case 2: return AtLeast(n, 4, reason);
        case 23: return AtLeast(n, 8, reason);
        case 24: return AtLeast(n, 4, reason);
        case 51:
        case 52: return Exactly(n, 16, reason);
        case 55: {
            if (!AtLeast(n, 8, reason)) return 0;
            if (!Thread(I32(p, 0), l, reason)) return 0;
            const char* why = nullptr;
            // The thread is checked first and the instruction itself is left to
            // ValidateMotionCodeMessage; should why still be null after a refusal, reason gets a
            // fixed text.
            if (!ValidateMotionCodeMessage(p, n, &why)) return Fail(reason, why ? why : "bad instruction"), 0;
            return 1;
        }
        case 56: return AtLeast(n, 5, reason);
        case 57: return CheckWriteReg(p, n, l, reason);
        case 59: {
            WRITE_REG_WITH_INDEX_STRUCT s;
            if (!s.TranslateFlatDataToStructData(p, n)) return Fail(reason, "malformed WRITE_REG_WITH_INDEX_STRUCT pack");
            return CheckIndexedRegs(s.iThreadID, s.nCount, s.ids, s.values.GetSize(), l, reason);
        }
        case 70: return 1;
        case 71:
        // The length test must stay on the left: && stops there on a short payload, so I32 reads
        // no byte beyond it.
        case 73: return AtLeast(n, 4, reason) && Thread(I32(p, 0), l, reason);
        case 72: return AtLeast(n, 8, reason) && Thread(I32(p, 0), l, reason);
        case 74:
        case 75: return AtLeast(n, 8, reason);  // a bad thread is the handler's controller error
        default: return Fail(reason, AFormat("undefined standard pack %d", id)), 0;
    }
}

int CheckClientRequest(int id, const void* p, int n, const CProtocolLimits& l, std::string& reason) {
    if (n < 0 || (n > 0 && !p)) return Fail(reason, "no payload"), 0;
    const int axes = l.nLogicalAxisCount;
    switch (id) {
        case 0: return Exactly(n, 4, reason);
        case 3:
        case 29:
        case 64:
        case 68: return 1;
        case 5: return AtLeast(n, 4, reason) && Thread(I32(p, 0), l, reason);
        case 7: return AtLeast(n, 8, reason) && Thread(I32(p, 0), l, reason);
        case 11:
        case 13:
        // An axis index counts from 0, while requests 25 and 27 carry a count from 1: with 32
        // axes, 32 is refused here and accepted there.
        case 15: return AtLeast(n, 4, reason) && InRange(I32(p, 0), 0, axes - 1, "axis", reason);
        case 19:
        case 21: return AtLeast(n, 4, reason);
        case 25:
        case 27: return Exactly(n, 4, reason) && InRange(I32(p, 0), 1, axes, "axis count", reason);
        case 31: return Exactly(n, 4, reason) && InRange(I32(p, 0), 0, 63, "interpolation group", reason);
        case 33: return Exactly(n, 0, reason);
        case 35: return Exactly(n, 4, reason);
        case 37: return Exactly(n, 12, reason) && InRange(I32(p, 8), 1, 4, "ndatalen", reason);
        case 39: {
            if (!AtLeast(n, 12, reason)) return 0;
            const int len = I32(p, 8);
            if (len < 0) return Fail(reason, AFormat("data length %d", len)), 0;
            return Exactly(n, 12 + len, reason);
        }
        case 41: return Exactly(n, 8, reason);
        case 43:
        case 45: return Exactly(n, 4, reason) && InRange(I32(p, 0), 0, 255, "CAN id", reason);
        case 47:
        case 53: return AtLeast(n, 8, reason);
        case 49: {
            if (!AtLeast(n, 20, reason)) return 0;
            for (int i = 0; i < 5; ++i)
                if (I32(p, 4 * i) < 0) return Fail(reason, AFormat("capacity %d is %d", i, I32(p, 4 * i))), 0;
            return 1;
        }
        case 60: {
            READ_REG_WITH_INDEX_STRUCT s;
            if (!s.TranslateFlatDataToStructData(p, n)) return Fail(reason, "malformed READ_REG_WITH_INDEX_STRUCT pack");
            return CheckIndexedRegs(s.iThreadID, s.nCount, s.ids, -1, l, reason);
        }
        case 62: {
            if (!AtLeast(n, 12, reason)) return 0;
            const int thread = I32(p, 0), start = I32(p, 4), end = I32(p, 8);
            if (!Bank(thread, l, reason)) return 0;
            if (start > end) return 1;  // answered with an empty array
            return Register(thread, start, reason) && Register(thread, end, reason);
        }
        case 81: {
            if (!AtLeast(n, 32, reason)) return 0;
            // Two start/end pairs, at offsets 8 and 12, then 16 and 20. Unlike in request 62, a
            // reversed range is refused; a single id, such as 7..7, is the shortest allowed.
            for (int side = 0; side < 2; ++side) {
                const int start = I32(p, 8 + 8 * side), end = I32(p, 12 + 8 * side);
                if (start < 0 || start > end || end > kMaxIoID)
                    return Fail(reason, AFormat("IO range %d..%d outside 0 <= start <= end <= %d", start, end, kMaxIoID)),
                           0;
            }
            return 1;
        }
        default: return Fail(reason, AFormat("undefined request %d", id)), 0;
    }
}

// A fixed 24 bytes: accepted at 0, the version at 8, the server kind at 16, the thread count at
// 20. The zero fill defines bytes 4 to 7, and a refusal still carries the other fields.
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
    // Eleven ints make the 44 bytes, and a value is known only by its position, so the order
    // matters. The control period goes out as a whole rate, cut and not rounded: 0.004 gives 250,
    // 0.003 gives 333.
    const int values[11] = {1,    64,    32, nPhysicalAxes, nLogicalAxes, nThreads, kLocalRegCount, kGlobalRegCount,
                            255, static_cast<int>(1.0 / fControlPeriod), 32};
    out.SetArraySize(44);
    std::memcpy(out.GetData(), values, 44);
}

// Lays out a 32-byte header, the flat instruction and the UTF-16 text with its terminator. Ten
// instruction bytes and the text "ab" give 32 + 10 + 6 = 48. A null instruction counts as length 0
// whatever nFlatLen says, and a null text as an empty one of 2 bytes.
void BuildErrorRecord(int iThreadID, __int64 nInsPointer, const void* pFlatIns, int nFlatLen, const WCHAR* pText,
                      int nErrorCode, int bPushOnConnect, CMyArray<unsigned char>& out) {
    const std::u16string text = pText ? pText : u"";
    const int textBytes = static_cast<int>(text.size()) * 2 + 2;
    const int flat = pFlatIns ? nFlatLen : 0;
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
    // Copies the characters alone; the terminator behind them comes from the zero fill.
    std::memcpy(p + 32 + flat, text.data(), text.size() * 2);
}

// The reverse of BuildErrorRecord. view is written only after the lengths have passed, so a return
// of 0 leaves it as it was.
int ParseErrorRecord(const void* pData, int nLen, CErrorRecordView& view) {
    if (!pData || nLen < 32) return 0;
    const unsigned char* p = static_cast<const unsigned char*>(pData);
    const int flat = I32(p, 16), textBytes = I32(p, 20);
    // The text holds at least its terminator and a whole number of 2-byte units, and the parts
    // must add up to nLen exactly; the 64-bit sum keeps huge lengths from wrapping into a match.
    if (flat < 0 || textBytes < 2 || textBytes % 2 || static_cast<long long>(32) + flat + textBytes != nLen) return 0;
    view.iThreadID = I32(p, 0);
    std::memcpy(&view.nInsPointer, p + 8, 8);
    view.nErrorCode = I32(p, 24);
    view.bPushOnConnect = I32(p, 28);
    view.flatIns.SetArraySize(flat);
    if (flat) std::memcpy(view.flatIns.GetData(), p + 32, static_cast<size_t>(flat));
    // Drops the terminator: 6 text bytes give 2 characters.
    view.text.assign(textBytes / 2 - 1, u'\0');
    std::memcpy(view.text.data(), p + 32 + flat, static_cast<size_t>(textBytes - 2));
    return 1;
}
