// Register instructions: arithmetic, comparisons, logic over register lists,
// rounding, 32- and 48-bit integer views, copies between register spaces,
// the controller time, the delay line, and the bank selection.
//
// Registers hold doubles; a value is true when it is not 0.0 (NaN is true);
// results of tests are 1.0 or 0.0; equality is exact. Operands are read in
// argument order and the result is written last; every access goes through
// the thread's bank selection with the instruction's name for its messages.
#include <climits>
#include <cmath>

#include "basekit/hooks/vcdumpmessage.h"
#include "platform/win/wprintf.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "pulsehost/engine/process/icmotioncodeprocess.h"
#include "pulsehost/engine/process/motioncodeprocessinsprocthread.h"
#include "protocol/record/insblocks.h"

using Thread = CMotionCodeProcessInsProcThread;

namespace {
// Goes in as the last argument of a register access and means the bank last chosen by a
// USE_..._REG instruction. SET_REG_VAL_R and SET_REG_VAL_EX put a thread ID from the block in the
// same place to reach other register spaces.
constexpr int kBank = Thread::kSelBank;
constexpr unsigned long long kLow48 = 0xFFFFFFFFFFFFULL;

bool IsTrue(double v) { return v != 0.0; }  // NaN != 0.0 holds: NaN is true
double Bool(bool b) { return b ? 1.0 : 0.0; }

// Truncation toward zero; outside the range (and NaN) gives the minimum.
int64_t ToInt64(double x) {
    // Casting a double outside the target range is undefined in C++, so the range is tested first.
    // The test is negated because NaN fails both comparisons and must land here too. 2^63 itself
    // is excluded; it is the first double above INT64_MAX.
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<int64_t>(x);
}
int32_t ToInt32(double x) {
    // Both bounds are open because truncation comes afterwards: -2147483648.5 still becomes
    // -2147483648 and 2147483647.9 becomes 2147483647.
    if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(x);
}
// Below 2^63 as int64 (negative values give their two's complement); in
// [2^63, 2^64) as unsigned; beyond (and NaN) a pattern with the low 48 bits 0.
uint64_t ToUint64(double x) {
    // Going through int64 keeps negative inputs defined: -1.0 gives all 64 bits set, where a
    // direct cast to unsigned would be undefined. NaN fails this test and the next one and reaches
    // the last return.
    if (x < 9223372036854775808.0) return static_cast<uint64_t>(ToInt64(x));
    if (x < 18446744073709551616.0) return static_cast<uint64_t>(x);
    return 0x8000000000000000ULL;
}
// Cuts a 64-bit pattern to its low 48 bits. The largest result, 2^48 - 1, is below 2^53, so a
// double holds each of these values exactly.
double Low48(uint64_t v) { return static_cast<double>(v & kLow48); }
}  // namespace

// Changes no register and no bank selection; GEN_SYM and NOP both end here.
int Thread::FUN_INS_EMPTY(CMotionCodeStruct*&, int) { return 1; }
int Thread::FUN_INS_GEN_SYM(CMotionCodeStruct*& pIns, int bAppend) { return FUN_INS_EMPTY(pIns, bAppend); }
int Thread::FUN_INS_NOP(CMotionCodeStruct*& pIns, int bAppend) { return FUN_INS_EMPTY(pIns, bAppend); }

// The selection is thread state, not part of a single record: it stays in force for later
// instructions of this thread until another USE_..._REG instruction replaces it.
int Thread::FUN_INS_USE_LOCAL_REG(CMotionCodeStruct*&, int) {
    m_nBankMode = kBankLocal;
    return 1;
}
int Thread::FUN_INS_USE_GLOBAL_REG(CMotionCodeStruct*&, int) {
    m_nBankMode = kBankGlobal;
    return 1;
}
int Thread::FUN_INS_USE_CONTROLERS_SHARE_REG(CMotionCodeStruct*&, int) {
    m_nBankMode = kBankShared;
    return 1;
}

// ---- constant and two-register arithmetic ----

int Thread::FUN_INS_ADD_R_C(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_ADD_R_C_Block>(pIns);
    const double v = ReadControlerRegVal(b.nSourceReg, u"ADD_R_C", kBank);
    WriteControlerRegVal(b.nDestReg, v + b.fVal, u"ADD_R_C", kBank);
    return 1;
}

int Thread::FUN_INS_POW_R_C(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_POW_R_C_Block>(pIns);
    const double v = ReadControlerRegVal(b.iSourceReg, u"POW_R_C", kBank);
    // The result is stored as pow gives it, without a report: a negative base with a fractional
    // factor writes NaN, and a factor of 0 writes 1.0 even for a NaN base.
    WriteControlerRegVal(b.iTargetReg, std::pow(v, b.PowFactor), u"POW_R_C", kBank);
    return 1;
}

namespace {
enum { kAdd, kSub, kMul, kAtan2 };
}

// NAME is used three times: for the method, for its block type and for the name in messages. EXPR
// has to be written in terms of x (first source) and y (second source). Both are read before the
// write, so the destination may be one of the sources. The block type must have the fields
// iSourceReg1, iSourceReg2 and iDestReg.
#define ZR_R_R_HANDLER(NAME, EXPR)                                             \
    int Thread::FUN_INS_##NAME(CMotionCodeStruct*& pIns, int) {                \
        const auto b = ReadInsBlock<INS_##NAME##_Block>(pIns);                  \
        const double x = ReadControlerRegVal(b.iSourceReg1, u"" #NAME, kBank); \
        const double y = ReadControlerRegVal(b.iSourceReg2, u"" #NAME, kBank); \
        WriteControlerRegVal(b.iDestReg, (EXPR), u"" #NAME, kBank);           \
        return 1;                                                              \
    }

// ATAN2_R_R takes the first register as the ordinate, so 1 and 0 give pi/2. With a NaN operand
// every comparison here yields 0.0 except CMPNE_R_R, which yields 1.0.
ZR_R_R_HANDLER(ADD_R_R, x + y)
ZR_R_R_HANDLER(SUB_R_R, x - y)
ZR_R_R_HANDLER(MUL_R_R, x * y)
ZR_R_R_HANDLER(ATAN2_R_R, std::atan2(x, y))
ZR_R_R_HANDLER(CMPL_R_R, Bool(x < y))
ZR_R_R_HANDLER(CMPH_R_R, Bool(x > y))
ZR_R_R_HANDLER(CMPLE_R_R, Bool(x <= y))
ZR_R_R_HANDLER(CMPHE_R_R, Bool(x >= y))
ZR_R_R_HANDLER(CMPE_R_R, Bool(x == y))
ZR_R_R_HANDLER(CMPNE_R_R, Bool(!(x == y)))

int Thread::FUN_INS_DIV_R_R(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_DIV_R_R_Block>(pIns);
    const double x = ReadControlerRegVal(b.iSourceReg1, u"DIV_R_R", kBank);
    const double y = ReadControlerRegVal(b.iSourceReg2, u"DIV_R_R", kBank);
    // Matches -0.0 as well, since it compares equal to 0.0. NaN passes and gives a NaN quotient.
    // Returning before the write leaves the destination with its old value.
    if (y == 0.0) {
        m_pInterface->ReportErrorMsg(
            WFormat(u"执行 DIV_R_R 的时候发生错误，被除数的值不能为0，请检查 iSourceReg2：%d 对应的值确保此值不为0", b.iSourceReg2)
                .c_str(),
            -1, -1, 0);
        return 0;
    }
    WriteControlerRegVal(b.iDestReg, x / y, u"DIV_R_R", kBank);
    return 1;
}

// The register value stands on the left of OP and the block's constant on the right. A NaN on
// either side makes the result 0.0.
#define ZR_R_C_COMPARE(NAME, OP)                                                   \
    int Thread::FUN_INS_##NAME(CMotionCodeStruct*& pIns, int) {                    \
        const auto b = ReadInsBlock<INS_##NAME##_Block>(pIns);                      \
        const double x = ReadControlerRegVal(b.nSourceRegID, u"" #NAME, kBank);    \
        WriteControlerRegVal(b.nTargetRegID, Bool(x OP b.fCompVal), u"" #NAME, kBank); \
        return 1;                                                                  \
    }

ZR_R_C_COMPARE(CMPL_R_C, <)
ZR_R_C_COMPARE(CMPH_R_C, >)
ZR_R_C_COMPARE(CMPLE_R_C, <=)
ZR_R_C_COMPARE(CMPHE_R_C, >=)

int Thread::FUN_INS_NOT(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_NOT_Block>(pIns);
    const double x = ReadControlerRegVal(b.nSourceRegID, u"NOT", kBank);
    // Comparing with 0.0 is the exact opposite of IsTrue: NaN counts as true and gives 0.0, while
    // -0.0 gives 1.0.
    WriteControlerRegVal(b.nDestRegID, Bool(x == 0.0), u"NOT", kBank);
    return 1;
}

// ---- logic over register lists ----

namespace {
enum { kAnd, kOr, kXor };
}

// Shared body of the three list instructions. The block is the source count at byte 0, the
// destination at byte 4, then one 4-byte register ID per source from byte 8. A block shorter than
// 8 bytes is read as count 0 and destination 0.
int Thread::RegListLogic(CMotionCodeStruct* pIns, int nKind) {
    const int n = pIns->m_nInsDataLen >= 8 ? ReadInsValue<int>(pIns->m_pInsData, 0) : 0;
    const int dest = pIns->m_nInsDataLen >= 8 ? ReadInsValue<int>(pIns->m_pInsData, 4) : 0;
    // The list is used only when it fits the block whole; otherwise no source register is read.
    // Three sources need 8 + 4 * 3 = 20 bytes. The sum is formed in long long so that a huge count
    // cannot overflow int and pass the test.
    const int listed = n > 0 && 8 + 4LL * n <= pIns->m_nInsDataLen ? n : 0;
    auto reg = [&](int i) { return ReadInsValue<int>(pIns->m_pInsData, 8 + 4 * i); };
    if (nKind == kAnd) {
        // Only AND demands two sources, and it tests the count stated in the block. OR and XOR
        // accept 0 or 1: with count 0 they write 0.0, with one source its truth value.
        if (n < 2) {
            ReportArgumentRange(u"ANDx_R", u"nSourceRegCount", n, u">= 2");
            return 0;
        }
        bool all = true;
        // Stops at the first false source, so registers after it are not read and cannot raise
        // messages.
        for (int i = 0; i < listed && all; ++i) all = IsTrue(ReadControlerRegVal(reg(i), u"ANDx_R", kBank));
        WriteControlerRegVal(dest, Bool(all), u"AND_R", kBank);
        return 1;
    }
    const WCHAR* name = nKind == kOr ? u"OR" : u"XOR";
    bool result = false;
    // OR may leave at the first true source, but XOR has to visit the whole list because each true
    // source flips the result. {1, 2, 0, -3} has three true values and gives 1.0; {1, 2} gives
    // 0.0.
    for (int i = 0; i < listed; ++i) {
        const bool t = IsTrue(ReadControlerRegVal(reg(i), name, kBank));
        if (nKind == kOr && t) {
            result = true;
            break;
        }
        if (nKind == kXor && t) result = !result;
    }
    WriteControlerRegVal(dest, Bool(result), name, kBank);
    return 1;
}

int Thread::FUN_INS_ANDx_R(CMotionCodeStruct*& pIns, int) { return RegListLogic(pIns, kAnd); }
int Thread::FUN_INS_ORx_R(CMotionCodeStruct*& pIns, int) { return RegListLogic(pIns, kOr); }
int Thread::FUN_INS_XORx_R(CMotionCodeStruct*& pIns, int) { return RegListLogic(pIns, kXor); }

int Thread::FUN_INS_AND_TABLEx_R_C(CMotionCodeStruct*& pIns, int) {
    int *regs = nullptr, n = 0, dest = 0;
    double* vals = nullptr;
    if (!pIns->Get_INS_AND_TABLEx_R_C(regs, vals, n, dest)) return ReportMalformedBlock(pIns);
    bool all = true;
    // Each register must equal its table value exactly, and a NaN on either side never matches. An
    // empty table leaves the result true, so count 0 writes 1.0.
    for (int i = 0; i < n && all; ++i) all = ReadControlerRegVal(regs[i], u"AND_TABLE", kBank) == vals[i];
    WriteControlerRegVal(dest, Bool(all), u"AND_TABLE", kBank);
    return 1;
}

// ---- setting and copying ----

int Thread::FUN_INS_SET_REG_VAL(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_SET_REG_VAL_Block>(pIns);
    WriteControlerRegVal(b.nRegID, b.fVal, u"SET_REG_VAL", kBank);
    return 1;
}

int Thread::FUN_INS_SET_REG_VAL_BATCH(CMotionCodeStruct*& pIns, int) {
    int n = 0, *regs = nullptr;
    double* vals = nullptr;
    if (!pIns->Get_INS_SET_REG_VAL_BATCH(n, regs, vals)) return ReportMalformedBlock(pIns);
    // Pairs are written in list order and a non-zero result from a write ends the loop. Earlier
    // writes stay, later ones are not made, and the handler still returns 1. The second argument
    // of ReadInsValue is a byte offset, hence 4 * i for IDs and 8 * i for doubles.
    for (int i = 0; i < n; ++i)
        if (WriteControlerRegVal(ReadInsValue<int>(regs, 4 * i), ReadInsValue<double>(vals, 8 * i), u"SET_REG_VAL_BATCH",
                                 kBank))
            break;
    return 1;
}

int Thread::FUN_INS_SET_REG_VAL_R(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_SET_REG_VAL_R_Block>(pIns);
    // The source comes from the selected bank, while the block's thread ID picks the space that is
    // written.
    const double v = ReadControlerRegVal(b.nSourceRegID, u"SET_REG_VAL_R", kBank);
    WriteControlerRegVal(b.nTargetRegID, v, u"SET_REG_VAL_R", b.nTargetThreadID);
    return 1;
}

int Thread::FUN_INS_SET_REG_VAL_EX(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_SET_REG_VAL_EX_Block>(pIns);
    // Both pointer registers live in the selected bank; only the value itself moves between the
    // two thread spaces. If the source pointer holds 1 and the target pointer holds 40, register 1
    // is copied to register 40. ToInt32 drops a fraction, so 40.9 also means 40.
    const int source = ToInt32(ReadControlerRegVal(b.nSourcePointerRegID, u"SET_REG_VAL_EX", kBank));
    const double v = ReadControlerRegVal(source, u"SET_REG_VAL_EX", b.nSourceThreadID);
    const int target = ToInt32(ReadControlerRegVal(b.nTargetPointerRegID, u"SET_REG_VAL_EX", kBank));
    WriteControlerRegVal(target, v, u"SET_REG_VAL_EX", b.nTargetThreadID);
    return 1;
}

// ---- rounding ----

int Thread::FUN_INS_ROUND_R(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_ROUND_R_Block>(pIns);
    const double x = ReadControlerRegVal(b.iSourceRegID, u"ROUND_R", kBank);
    double r = x;  // infinities and NaN stay as they are
    if (std::isfinite(x)) {
        // For -2.5 the floor is -3 and the distance 0.5, so the result is -2. Measuring the
        // distance also keeps 0.49999999999999994 at 0, where floor(x + 0.5) would give 1 because
        // the sum rounds up.
        const double f = std::floor(x);
        r = x - f < 0.5 ? f : f + 1;  // halves round up: floor first, not round()
    }
    WriteControlerRegVal(b.iDestRegID, r, u"ROUND_R", kBank);
    return 1;
}

int Thread::FUN_INS_FLOOR_R(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_FLOOR_R_Block>(pIns);
    const double x = ReadControlerRegVal(b.iSourceRegID, u"FLOOR_R", kBank);
    WriteControlerRegVal(b.iDestRegID, std::floor(x), u"FLOOR_R", kBank);
    return 1;
}

int Thread::FUN_INS_FLOOR_R_BATCH(CMotionCodeStruct*& pIns, int) {
    int n = 0, *src = nullptr, *dst = nullptr;
    if (!pIns->Get_INS_FLOOR_R_BATCH(n, src, dst)) return ReportMalformedBlock(pIns);
    // Each pair is finished before the next is read, so a source that was an earlier destination
    // supplies the floored value.
    for (int i = 0; i < n; ++i) {
        const double x = ReadControlerRegVal(ReadInsValue<int>(src, 4 * i), u"FLOOR_R", kBank);
        if (WriteControlerRegVal(ReadInsValue<int>(dst, 4 * i), std::floor(x), u"FLOOR_R", kBank)) break;
    }
    return 1;
}

// ---- batch arithmetic ----

namespace {
enum { kBatchAdd, kBatchMul, kBatchCmple };
}

// Runs the three two-source batches. nKind picks the decoder, the name for messages and the
// operation, and these must agree; a kind other than add or mul is handled as CMPLE. a, b and d
// are parallel lists of n register IDs.
int Thread::RegBatch(CMotionCodeStruct* pIns, int nKind) {
    int n = 0, *a = nullptr, *b = nullptr, *d = nullptr;
    const WCHAR* name;
    int ok;
    if (nKind == kBatchAdd) {
        ok = pIns->Get_INS_ADD_R_R_BATCH(n, a, b, d);
        name = u"ADD_R_R_BATCH";
    } else if (nKind == kBatchMul) {
        ok = pIns->Get_INS_MUL_R_R_BATCH(n, a, b, d);
        name = u"MUL_R_R_BATCH";
    } else {
        ok = pIns->Get_INS_CMPLE_R_R_BATCH(n, a, b, d);
        name = u"CMPLE_R_R_BATCH";
    }
    if (!ok) return ReportMalformedBlock(pIns);
    // Element i sees the writes of the elements before it. Adding register 1 to itself into 2,
    // then 2 to itself into 3, leaves four times register 1 in register 3.
    for (int i = 0; i < n; ++i) {
        const double x = ReadControlerRegVal(ReadInsValue<int>(a, 4 * i), name, kBank);
        const double y = ReadControlerRegVal(ReadInsValue<int>(b, 4 * i), name, kBank);
        const double r = nKind == kBatchAdd ? x + y : nKind == kBatchMul ? x * y : Bool(x <= y);
        if (WriteControlerRegVal(ReadInsValue<int>(d, 4 * i), r, name, kBank)) break;
    }
    return 1;
}

int Thread::FUN_INS_ADD_R_R_BATCH(CMotionCodeStruct*& pIns, int) { return RegBatch(pIns, kBatchAdd); }
int Thread::FUN_INS_MUL_R_R_BATCH(CMotionCodeStruct*& pIns, int) { return RegBatch(pIns, kBatchMul); }
int Thread::FUN_INS_CMPLE_R_R_BATCH(CMotionCodeStruct*& pIns, int) { return RegBatch(pIns, kBatchCmple); }

// ---- integer views ----

int Thread::FUN_INS_COMBINE_2_UINT32_DATA_TO_INT64_DATA(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_COMBINE_2_UINT32_DATA_TO_INT64_DATA_Block>(pIns);
    const WCHAR* name = u"COMBINE_2_UINT32_DATA_TO_INT64_DATA";
    // Register 1 supplies the low word, register 2 the high word. Narrowing the int64 to uint32
    // keeps the low 32 bits, so -1 and 4294967295 both give 0xFFFFFFFF.
    const uint64_t lo = static_cast<uint32_t>(ToInt64(ReadControlerRegVal(b.iSourceReg1, name, kBank)));
    const uint64_t hi = static_cast<uint32_t>(ToInt64(ReadControlerRegVal(b.iSourceReg2, name, kBank)));
    // Read as signed: with both words 0xFFFFFFFF the result is -1. Magnitudes above 2^53 are
    // rounded to the nearest double.
    WriteControlerRegVal(b.iDestReg, static_cast<double>(static_cast<int64_t>((hi << 32) | lo)), name, kBank);
    return 1;
}

// A positive nShift moves left, a negative one right, 0 copies the low 32 bits. bArithmetic
// matters only for right shifts, where it repeats bit 31 instead of bringing in zeros.
int Thread::RegShift32(CMotionCodeStruct* pIns, bool bArithmetic, const WCHAR* pName) {
    const auto b = ReadInsBlock<INS_SHIFT_INT32_DATA_Block>(pIns);
    const uint32_t x = static_cast<uint32_t>(ToInt64(ReadControlerRegVal(b.iSourceRegID, pName, kBank)));
    uint32_t r = x;
    // Widened so that -n is defined even for INT_MIN. The counts below are taken modulo 32, as
    // shifting a 32-bit value by 32 or more is undefined: 33 shifts by 1.
    const long long n = b.nShift;
    if (n > 0)
        r = x << (n & 31);
    else if (n < 0)
        r = bArithmetic ? static_cast<uint32_t>(static_cast<int32_t>(x) >> ((-n) & 31)) : x >> ((-n) & 31);
    // The pattern is stored as unsigned in both modes. -8 shifted arithmetically by -1 is
    // 0xFFFFFFFC and is written as 4294967292, not -4.
    WriteControlerRegVal(b.iDestRegID, static_cast<double>(r), pName, kBank);
    return 1;
}

int Thread::FUN_INS_SHIFT_INT32_DATA(CMotionCodeStruct*& pIns, int) { return RegShift32(pIns, true, u"SHIFT_INT32_DATA"); }
int Thread::FUN_INS_SHIFT_UINT32_DATA(CMotionCodeStruct*& pIns, int) {
    return RegShift32(pIns, false, u"SHIFT_UINT32_DATA");
}

// Differs from RegShift32 in that the shift count comes from a register, not from the block. Both
// modes use the same block type, and the result is an unsigned 48-bit value.
int Thread::RegShift48(CMotionCodeStruct* pIns, bool bArithmetic, const WCHAR* pName) {
    const auto b = ReadInsBlock<INS_SHIFT_INT48_DATA_R_Block>(pIns);
    const double source = ReadControlerRegVal(b.iSourceRegID, pName, kBank);
    // A fractional count is truncated toward zero, so -1.9 shifts by -1. Holding it in long long
    // keeps -n and 16 - n free of overflow.
    const long long n = ToInt32(ReadControlerRegVal(b.iShiftRegID, pName, kBank));
    uint64_t r;
    if (bArithmetic) {
        const uint64_t x = static_cast<uint64_t>(ToInt64(source));
        if (n > 0)
            r = x << (n & 63);
        else if (n < 0) {
            // Bit 47 moves to bit 63, then the arithmetic shift brings it back
            // and on by -n. The shift is held at 63 so that every n <= -48
            // gives the sign fill (a shift count taken modulo 64 would wrap
            // to no shift at n = -48).
            const long long shift = 16 - n > 63 ? 63 : 16 - n;
            // With 2^47 and n = -1, x << 16 is bit 63 alone and the shift is 17, which leaves bits
            // 46 and up set; the low 48 bits are 211106232532992.
            r = static_cast<uint64_t>(static_cast<int64_t>(x << 16) >> shift);
        } else
            r = x;
    } else {
        const uint64_t x = ToUint64(source);
        r = n > 0 ? x << (n & 63) : n < 0 ? x >> ((-n) & 63) : x;
    }
    WriteControlerRegVal(b.iDestRegID, Low48(r), pName, kBank);
    return 1;
}

int Thread::FUN_INS_SHIFT_INT48_DATA_R(CMotionCodeStruct*& pIns, int) {
    return RegShift48(pIns, true, u"SHIFT_INT48_DATA_R");
}
int Thread::FUN_INS_SHIFT_UINT48_DATA_R(CMotionCodeStruct*& pIns, int) {
    return RegShift48(pIns, false, u"SHIFT_UINT48_DATA_R");
}

int Thread::FUN_INS_BIT_OR_UINT48(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_BIT_OR_UINT48_Block>(pIns);
    // Bits above 47 take no part in the result: 2^48 combined with 1 gives 1.
    const uint64_t x = ToUint64(ReadControlerRegVal(b.iSourceReg1, u"BIT_OR_UINT48", kBank));
    const uint64_t y = ToUint64(ReadControlerRegVal(b.iSourceReg2, u"BIT_OR_UINT48", kBank));
    WriteControlerRegVal(b.iTargetReg, Low48(x | y), u"BIT_OR_UINT48", kBank);
    return 1;
}

int Thread::FUN_INS_BIT_AND_UINT48(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_BIT_AND_UINT48_Block>(pIns);
    const uint64_t x = ToUint64(ReadControlerRegVal(b.iSourceReg1, u"BIT_AND_UINT48", kBank));
    const uint64_t y = ToUint64(ReadControlerRegVal(b.iSourceReg2, u"BIT_AND_UINT48", kBank));
    WriteControlerRegVal(b.iTargetReg, Low48(x & y), u"BIT_AND_UINT48", kBank);
    return 1;
}

int Thread::FUN_INS_BIT_NOT_UINT48(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_BIT_NOT_UINT48_Block>(pIns);
    const uint64_t x = ToUint64(ReadControlerRegVal(b.iSourceReg, u"BIT_NOT_UINT48", kBank));
    // The complement also sets the top 16 bits, which Low48 removes: the complement of 0 is
    // 281474976710655.
    WriteControlerRegVal(b.iTargetReg, Low48(~x), u"BIT_NOT_UINT48", kBank);
    return 1;
}

// ---- time and delay ----

int Thread::FUN_INS_GET_TIME(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_GET_TIME_Block>(pIns);
    // The tick count times the period in milliseconds; dividing by 0.001 turns a period in seconds
    // into milliseconds. With a period of 0.002, tick 1000 reads as 2000.
    const double ms = static_cast<double>(m_pInterface->GetTaskData()) * (GetEngineConfig().fControlPeriod / 0.001);
    WriteControlerRegVal(b.nRegID, ms, u"GET_TIME", kBank);
    return 1;
}

// The longest delay line: 2^20 values (8 MiB, about 35 minutes of one value
// per 2 ms period). The count comes from a client; a longer line would be
// allocated and filled inside the control cycle, which all controller threads
// share, and could take the whole memory of the computer.
constexpr int kMaxDelayCount = 1 << 20;

int Thread::FUN_INS_DELAY(CMotionCodeStruct*& pIns, int) {
    const auto b = ReadInsBlock<INS_DELAY_Block>(pIns);
    const double v = ReadControlerRegVal(b.iSourceRegID, u"DELAY", kBank);
    const int count = b.nDelayCount;
    if (count < 0) {
        ReportArgumentRange(u"DELAY", u"nDelayCount", count, u">= 0");
        return 0;
    }
    if (count > kMaxDelayCount) {
        ReportArgumentRange(u"DELAY", u"nDelayCount", count, u"<= 1048576");
        return 0;
    }
    // No delay is a plain copy. It returns before the map is touched, so a line already kept under
    // this resource ID keeps its values.
    if (count == 0) {
        WriteControlerRegVal(b.iDestRegID, v, u"DELAY", kBank);
        return 1;
    }
    // The resource ID alone identifies a line, so DELAY records of this thread that name the same
    // ID work on the same values.
    auto [it, created] = m_cDelayLines.try_emplace(b.nDelayResourceID);
    DelayResourceDataStruct& line = it->second;
    if (created) {
        line.cFifo.CreateFifo(count);
        line.nDelayCount = 0;
    }
    // Fills a new line with copies of the current value, so the first runs return that value and
    // not zeros: with count 3, inputs 1 to 5 give 1, 1, 1, 1, 2. The same loop lengthens an
    // existing line when the count has grown.
    for (; line.nDelayCount < count; ++line.nDelayCount)
        MY_ASSERT(line.cFifo.AppendData(v, 1), "DELAY: append to the delay line failed");
    // A smaller count drops the oldest values: 1, 2, 3 cut to one value keeps 3.
    for (double dropped; line.nDelayCount > count; --line.nDelayCount)
        MY_ASSERT(line.cFifo.GetData(dropped), "DELAY: take from the delay line failed");
    MY_ASSERT(line.cFifo.GetFifoLen() == count, "DELAY: the delay line does not hold its count");
    double oldest = 0;
    // The oldest value is taken before the new one is appended, so the line never holds more than
    // count values and nDelayCount stays correct without an update.
    MY_ASSERT(line.cFifo.GetData(oldest), "DELAY: take from the delay line failed");
    MY_ASSERT(line.cFifo.AppendData(v, 1), "DELAY: append to the delay line failed");
    WriteControlerRegVal(b.iDestRegID, oldest, u"DELAY", kBank);
    return 1;
}
