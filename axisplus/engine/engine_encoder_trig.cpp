// Trigger outputs of the encoders: points packed into the device's 16-byte
// form and queued on the PC, the exchange that feeds them into the device's
// trigger FIFO as far as its room and the CAN link allow, and the done and
// pending counts.
//
// The device side of encoder n of a device: output channel 20 + n takes the
// reset command 13330 (after which the trigger FIFO runs empty), 100 + n the
// position and 105 + 2n the control word of the next point; device register
// 512 + 4n holds the FIFO's free entries in its low 16 bits.
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#define ZR_TRIG_PACK_SSE2 1
#endif

#include "axisplus/engine/engine_lock.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/program/axislinkport.h"
#include "axisplus/program/extend_cmd.h"
#include "basekit/system/tracelog.h"
#include "basekit/hooks/lastreport.h"
#include "basekit/hooks/vcdumpmessage.h"

using namespace zr_engine_detail;

namespace {

constexpr double kResetCommand = 13330.0;
constexpr double kMarkerPosition = 1073741824.0;  // 2^30, beyond every count of the device
constexpr int kFreeRegister = 512;
constexpr auto kFirstPointWait = std::chrono::seconds(10);
constexpr auto kLaterCycleWait = std::chrono::seconds(2);

using Engine = ZR_VovoziVuzodoverExtend_Client_Internal;

// Waits (bounded) until the controller has begun a cycle after the one it
// runs now: the device frames of a cycle leave the controller before its
// next cycle begins. false when the count cannot be read or does not move.
bool WaitForALaterCycle() {
    CAxisLinkPort& port = AxisLinkPort();
    long long now = 0;
    if (port.GetControlerTimeTick(now) != 1) return false;
    const auto until = std::chrono::steady_clock::now() + kLaterCycleWait;
    for (;;) {
        long long cycle = 0;
        if (port.GetControlerTimeTick(cycle) != 1) return false;
        if (cycle > now) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void ShowNotInitialised(int id) {
    CMyStringW text;
    text.Format(u"nEncoder_Data_ID = %d 未初始化 , 请调用 Encoder_Init 初始化 .", id);
    Engine::ShowMessageBox(text);
}

void ShowFifoUnreadable(int id) {
    CMyStringW text;
    text.Format(u"无法读取编码器的触发输出缓存\nnEncoder_Data_ID = %d", id);
    text.Message_Box(0);
}

// Bytes 8 ... 15 of a point as the unsigned word the device takes.
double ControlWord(const Engine::tTrigOutData& d) {
    unsigned long long word = 0;
    for (int i = 7; i >= 0; --i) word = (word << 8) | d.gbField[i];
    return static_cast<double>(word);
}

int OutputCode(const Engine::tTrigOutData& d) { return d.gbField[1] >> 4; }

// A point's time in the device's units of 40 microseconds: the int count
// truncated toward zero, kept in 16 bits. A time whose count lies outside
// the int range (infinite and NaN included) has none: the timed codes refuse
// it, and the others, which do not use their time, send 0, as the four-lane
// conversion gives.
constexpr double kTimeUnitsPerMs = 25.0;
constexpr double kTimeUnitsEnd = 2147483648.0;  // 2^31
bool HasTimeCount(double ms) {
    return ms * kTimeUnitsPerMs > -kTimeUnitsEnd - 1.0 && ms * kTimeUnitsPerMs < kTimeUnitsEnd;
}
unsigned int TimeField(double ms) {
    return HasTimeCount(ms) ? static_cast<unsigned int>(static_cast<int>(ms * kTimeUnitsPerMs)) & 0xFFFFu : 0u;
}

struct tRawStorageDelete {
    void operator()(void* p) const { ::operator delete(p); }
};

// Where an encoder sits on its device.
struct tEncoderHead {
    int nCanID = -1;
    int nEncoder = -1;
};

// One point in the device's form; in line in the queueing loop.
inline __attribute__((always_inline)) Engine::tTrigOutData PackPoint(const Engine::tEncoder_Value& e,
                                                                      const Engine::tEncoder_Set_Trig_Output_Var& v) {
    using tTrigOutData = Engine::tTrigOutData;
    MY_ASSERT(v.bExt_Pos >= 0 && v.bExt_Pos <= 1, u"trigger point: bExt_Pos is 0 or 1");
    MY_ASSERT(e.nEncoder >= 0 && e.nEncoder <= 3, u"trigger point: the encoder is 0 ... 3 of its device");
    MY_ASSERT(v.nExtTrigPos_Edge >= 0 && v.nExtTrigPos_Edge <= 1, u"trigger point: nExtTrigPos_Edge is 0 or 1");
    MY_ASSERT(v.nCompare_Mode >= 0 && v.nCompare_Mode <= 6, u"trigger point: nCompare_Mode lies in 0 ... 6");
    MY_ASSERT(v.nOutput_Pin >= 0 && v.nOutput_Pin <= 3, u"trigger point: nOutput_Pin lies in 0 ... 3");
    MY_ASSERT(v.nOutput_Mode >= 0 && v.nOutput_Mode <= 5, u"trigger point: nOutput_Mode lies in 0 ... 5");
    MY_ASSERT(!(v.nOutput_Mode == 4 || v.nOutput_Mode == 5) ||
                  (v.fOutput_Time_ms > 0 && HasTimeCount(v.fOutput_Time_ms)),
              u"trigger point: a timed output needs a positive time below 85899345.92 ms");
    tTrigOutData d;
    if (v.bExt_Pos == 1)
        d.fCompare = static_cast<double>(v.nTrig_Pos);
    else
        d.fCompare = e.cCounter.Encoder_RingCNT_RawOfPos(static_cast<unsigned long long>(v.nTrig_Pos), 1);
    d.gbField[0] = static_cast<unsigned char>(((1u << e.nEncoder) & 15u) | ((v.nOutput_Pin & 3) << 4) |
                                              ((v.nExtTrigPos_Edge & 1) << 6) | ((v.bExt_Pos & 1) << 7));
    d.gbField[1] = static_cast<unsigned char>((v.nCompare_Mode & 15) | ((v.nOutput_Mode & 15) << 4));
    const unsigned int time = TimeField(v.fOutput_Time_ms);
    d.gbField[2] = static_cast<unsigned char>(time & 0xFF);
    d.gbField[3] = static_cast<unsigned char>(time >> 8);
    return d;
}

// A list of points packed with the record's counters taken once: the
// checks of every point fold into two flags, and the position of a count
// comes from the wrapping sums the ring steps reduce to. When a flag is up,
// the points are packed again one by one, so the first failing point raises
// its own report. This holds for a raw ring whose modulus is a power of two
// (the devices' 28-bit counts, or the full 32 bits); on any other ring every
// point takes the ring steps.
//
// The sums: the distance from the extended count E to a position p on the
// extended ring (modulus M) is p - E, corrected by -M or +M when the shorter
// way runs across the wrap (kRangeSet; without a range set the ring is the
// full 64 bits and nothing is corrected). Only its low 32 bits step the raw
// counter, and on a raw ring of modulus 2^k the step lands at
// (raw + step) mod 2^k, read as a signed k-bit number: shifted up by 32 - k
// and back with the sign.
//
// The checks: the five code fields lie side by side, and two four-lane
// unsigned compares (fields 1 ... 4 and 2 ... 5) test them all against their
// upper ends (a negative field is a large unsigned one). The control word is
// built from fields that passed, so they need no masking.
using tLanes = unsigned int __attribute__((vector_size(16)));

template <bool kRangeSet>
__attribute__((noinline)) int PackPointsOnPowerRing(const Engine::tEncoder_Value& e,
                                                    const Engine::tEncoder_Set_Trig_Output_Var* in, int n,
                                                    Engine::tTrigOutData* out, bool& bad) {
    using Var = Engine::tEncoder_Set_Trig_Output_Var;
    static_assert(offsetof(Var, nExtTrigPos_Edge) == offsetof(Var, bExt_Pos) + 4 &&
                      offsetof(Var, nCompare_Mode) == offsetof(Var, bExt_Pos) + 8 &&
                      offsetof(Var, nOutput_Pin) == offsetof(Var, bExt_Pos) + 12 &&
                      offsetof(Var, nOutput_Mode) == offsetof(Var, bExt_Pos) + 16,
                  "the code fields lie side by side");
    const auto& counter = e.cCounter;
    const unsigned long long extended = counter.m_cExtended.m_nValue;
    const unsigned long long scale = counter.m_cExtended.m_nScale;
    const unsigned long long modulus = scale + 1;
    const unsigned long long upHalf = scale / 2, downHalf = modulus / 2;
    const unsigned int modulus32 = static_cast<unsigned int>(modulus);
    const unsigned int offset = counter.m_cRaw.m_nValue - static_cast<unsigned int>(extended);
    const int shift = std::countl_zero(counter.m_cRaw.m_nScale);  // 32 - k
    const unsigned int select = (1u << e.nEncoder) & 15u;
    const tLanes firstFour = {1, 1, 6, 3}, lastFour = {1, 6, 3, 5};  // upper ends of the fields
    tLanes fieldFail = {0, 0, 0, 0};
    unsigned int otherFail = 0;
    int noOutput = 0;
    for (int i = 0; i < n; ++i) {
        const Var& v = in[i];
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&v);
        tLanes first, last;
        std::memcpy(&first, bytes + offsetof(Var, bExt_Pos), sizeof first);
        std::memcpy(&last, bytes + offsetof(Var, nExtTrigPos_Edge), sizeof last);
        fieldFail |= reinterpret_cast<tLanes>((first > firstFour) | (last > lastFour));
        const unsigned int mode = static_cast<unsigned int>(v.nOutput_Mode);
        const bool timeless = !(v.fOutput_Time_ms > 0 && HasTimeCount(v.fOutput_Time_ms));
        otherFail |= static_cast<unsigned int>((mode > 3) & timeless);
        const int ext = v.bExt_Pos;
        const unsigned long long p = static_cast<unsigned long long>(v.nTrig_Pos);
        unsigned int step = static_cast<unsigned int>(p) + offset;
        if constexpr (kRangeSet) {
            otherFail |= static_cast<unsigned int>((ext == 0) & (p > scale));
            const unsigned int up = p - extended >= upHalf ? 0u - modulus32 : 0u;
            const unsigned int down = extended - p > downHalf ? modulus32 : 0u;
            step += p > extended ? up : down;
        }
        const int rawPos = static_cast<int>(step << shift) >> shift;
        out[i].fCompare = static_cast<double>(ext == 1 ? v.nTrig_Pos : static_cast<long long>(rawPos));
        const unsigned int time = TimeField(v.fOutput_Time_ms);
        const unsigned long long word = select | (static_cast<unsigned int>(v.nOutput_Pin) << 4) |
                                        (static_cast<unsigned int>(v.nExtTrigPos_Edge) << 6) |
                                        (static_cast<unsigned int>(ext) << 7) |
                                        (static_cast<unsigned int>(v.nCompare_Mode) << 8) | (mode << 12) | (time << 16);
        std::memcpy(out[i].gbField, &word, sizeof word);
        noOutput += mode == 0;
    }
    bad = (fieldFail[0] | fieldFail[1] | fieldFail[2] | fieldFail[3] | otherFail) != 0;
    return noOutput;
}

#ifdef ZR_TRIG_PACK_SSE2
// The one-pass packing without a range set, four points at a time (n a
// multiple of 4): the same sums, checks and words as the loop above, with
// the fields of four points moved into four lanes each by 4 x 4 transposes.
// A count's position is the raw step read as a signed k-bit number; an
// external position converts the 64-bit value as high * 2^32 + low, both
// halves exact in a double and the sum rounded once, as the one conversion
// of the whole value rounds. The checks fold into one lane mask (a field's
// unsigned upper end tested by a compare with the sign bit flipped; the
// times of the timed codes by !(t > 0) or a count of 2^31 or more, true for
// a NaN). Fields that fail leave the packed words unspecified: the caller
// packs again one by one.
// The body is compiled twice: for the baseline and, taken where the
// processor has it, with the three-operand AVX2 encoding (the same
// instructions, without the register copies the two-operand forms need).
inline __attribute__((always_inline)) int PackFourPointsAtATime(const Engine::tEncoder_Value& e,
                                                                const Engine::tEncoder_Set_Trig_Output_Var* in, int n,
                                                                Engine::tTrigOutData* out, bool& bad) {
    using Var = Engine::tEncoder_Set_Trig_Output_Var;
    static_assert(sizeof(Var) == 48 && offsetof(Var, nTrig_Pos) == 0 && offsetof(Var, bExt_Pos) == 8 &&
                      offsetof(Var, nExtTrigPos_Edge) == 12 && offsetof(Var, nCompare_Mode) == 16 &&
                      offsetof(Var, nOutput_Pin) == 20 && offsetof(Var, nOutput_Mode) == 24 &&
                      offsetof(Var, fOutput_Time_ms) == 32,
                  "a point's fields lie where the lanes load them");
    static_assert(sizeof(Engine::tTrigOutData) == 16 && offsetof(Engine::tTrigOutData, gbField) == 8,
                  "a packed point is the position and the control word");
    const auto& counter = e.cCounter;
    const __m128i offset = _mm_set1_epi32(
        static_cast<int>(counter.m_cRaw.m_nValue - static_cast<unsigned int>(counter.m_cExtended.m_nValue)));
    const __m128i shift = _mm_cvtsi32_si128(std::countl_zero(counter.m_cRaw.m_nScale));  // 32 - k
    const __m128i select = _mm_set1_epi32(static_cast<int>((1u << e.nEncoder) & 15u));
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi32(1);
    const __m128i sign = _mm_set1_epi32(static_cast<int>(0x80000000u));
    const __m128i compareEnd = _mm_set1_epi32(static_cast<int>(0x80000000u | 6u));
    const __m128i outputEnd = _mm_set1_epi32(static_cast<int>(0x80000000u | 5u));
    const __m128i timedFrom = _mm_set1_epi32(3);
    const __m128i notBinary = _mm_set1_epi32(~1), notPin = _mm_set1_epi32(~3);
    // Low halves of an external position as doubles: 2^52 + low, less 2^52.
    const __m128i lowBias = _mm_set1_epi32(0x43300000);
    const __m128d two52 = _mm_set1_pd(4503599627370496.0), two32 = _mm_set1_pd(4294967296.0);
    const __m128d units = _mm_set1_pd(kTimeUnitsPerMs), unitsEnd = _mm_set1_pd(kTimeUnitsEnd);
    const __m128d noTime = _mm_setzero_pd();
    __m128i fail = zero, noOutput = zero;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(in);
    for (int i = 0; i < n; i += 4, bytes += 4 * sizeof(Var)) {
        const auto lanes = [&](int point, int at) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + point * sizeof(Var) + at));
        };
        const auto time = [&](int point) {
            return reinterpret_cast<const double*>(bytes + point * sizeof(Var) + offsetof(Var, fOutput_Time_ms));
        };
        // Position halves, bExt_Pos and the edge of the four points.
        const __m128i a0 = lanes(0, 0), a1 = lanes(1, 0), a2 = lanes(2, 0), a3 = lanes(3, 0);
        const __m128i a01 = _mm_unpacklo_epi32(a0, a1), a23 = _mm_unpacklo_epi32(a2, a3);
        const __m128i b01 = _mm_unpackhi_epi32(a0, a1), b23 = _mm_unpackhi_epi32(a2, a3);
        const __m128i low = _mm_unpacklo_epi64(a01, a23), high = _mm_unpackhi_epi64(a01, a23);
        const __m128i ext = _mm_unpacklo_epi64(b01, b23), edge = _mm_unpackhi_epi64(b01, b23);
        // Compare code, pin and output code.
        const __m128i c0 = lanes(0, 16), c1 = lanes(1, 16), c2 = lanes(2, 16), c3 = lanes(3, 16);
        const __m128i c01 = _mm_unpacklo_epi32(c0, c1), c23 = _mm_unpacklo_epi32(c2, c3);
        const __m128i compare = _mm_unpacklo_epi64(c01, c23), pin = _mm_unpackhi_epi64(c01, c23);
        const __m128i mode = _mm_unpacklo_epi64(_mm_unpackhi_epi32(c0, c1), _mm_unpackhi_epi32(c2, c3));
        // Times in device units.
        const __m128d t01 = _mm_loadh_pd(_mm_load_sd(time(0)), time(1));
        const __m128d t23 = _mm_loadh_pd(_mm_load_sd(time(2)), time(3));
        const __m128d u01 = _mm_mul_pd(t01, units), u23 = _mm_mul_pd(t23, units);
        const __m128i width = _mm_unpacklo_epi64(_mm_cvttpd_epi32(u01), _mm_cvttpd_epi32(u23));
        const __m128d noTime01 = _mm_or_pd(_mm_cmpngt_pd(t01, noTime), _mm_cmpnlt_pd(u01, unitsEnd));
        const __m128d noTime23 = _mm_or_pd(_mm_cmpngt_pd(t23, noTime), _mm_cmpnlt_pd(u23, unitsEnd));
        const __m128i noPositiveTime = _mm_castps_si128(
            _mm_shuffle_ps(_mm_castpd_ps(noTime01), _mm_castpd_ps(noTime23), _MM_SHUFFLE(2, 0, 2, 0)));
        fail = _mm_or_si128(fail, _mm_and_si128(_mm_or_si128(ext, edge), notBinary));
        fail = _mm_or_si128(fail, _mm_and_si128(pin, notPin));
        fail = _mm_or_si128(fail, _mm_cmpgt_epi32(_mm_xor_si128(compare, sign), compareEnd));
        fail = _mm_or_si128(fail, _mm_cmpgt_epi32(_mm_xor_si128(mode, sign), outputEnd));
        fail = _mm_or_si128(fail, _mm_and_si128(_mm_cmpgt_epi32(mode, timedFrom), noPositiveTime));
        noOutput = _mm_sub_epi32(noOutput, _mm_cmpeq_epi32(mode, zero));
        // Positions: the raw step of a count, or the external position.
        const __m128i raw = _mm_sra_epi32(_mm_sll_epi32(_mm_add_epi32(low, offset), shift), shift);
        __m128d f01 = _mm_cvtepi32_pd(raw), f23 = _mm_cvtepi32_pd(_mm_shuffle_epi32(raw, _MM_SHUFFLE(3, 2, 3, 2)));
        const __m128i external = _mm_cmpeq_epi32(ext, one);
        if (_mm_movemask_epi8(external) != 0) {
            const __m128d x01 = _mm_add_pd(
                _mm_mul_pd(_mm_cvtepi32_pd(high), two32),
                _mm_sub_pd(_mm_castsi128_pd(_mm_unpacklo_epi32(low, lowBias)), two52));
            const __m128d x23 = _mm_add_pd(
                _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(high, _MM_SHUFFLE(3, 2, 3, 2))), two32),
                _mm_sub_pd(_mm_castsi128_pd(_mm_unpackhi_epi32(low, lowBias)), two52));
            const __m128d m01 = _mm_castsi128_pd(_mm_unpacklo_epi32(external, external));
            const __m128d m23 = _mm_castsi128_pd(_mm_unpackhi_epi32(external, external));
            f01 = _mm_or_pd(_mm_and_pd(m01, x01), _mm_andnot_pd(m01, f01));
            f23 = _mm_or_pd(_mm_and_pd(m23, x23), _mm_andnot_pd(m23, f23));
        }
        // Control words: select, pin, edge, bExt_Pos, codes and the width.
        __m128i word = _mm_or_si128(select, _mm_slli_epi32(pin, 4));
        word = _mm_or_si128(word, _mm_or_si128(_mm_slli_epi32(edge, 6), _mm_slli_epi32(ext, 7)));
        word = _mm_or_si128(word, _mm_or_si128(_mm_slli_epi32(compare, 8), _mm_slli_epi32(mode, 12)));
        word = _mm_or_si128(word, _mm_slli_epi32(width, 16));
        const __m128i w01 = _mm_unpacklo_epi32(word, zero), w23 = _mm_unpackhi_epi32(word, zero);
        __m128i* to = reinterpret_cast<__m128i*>(out + i);
        _mm_storeu_si128(to + 0, _mm_unpacklo_epi64(_mm_castpd_si128(f01), w01));
        _mm_storeu_si128(to + 1, _mm_unpackhi_epi64(_mm_castpd_si128(f01), w01));
        _mm_storeu_si128(to + 2, _mm_unpacklo_epi64(_mm_castpd_si128(f23), w23));
        _mm_storeu_si128(to + 3, _mm_unpackhi_epi64(_mm_castpd_si128(f23), w23));
    }
    bad = _mm_movemask_epi8(_mm_cmpeq_epi32(fail, zero)) != 0xFFFF;
    alignas(16) int counts[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(counts), noOutput);
    return counts[0] + counts[1] + counts[2] + counts[3];
}

__attribute__((noinline)) int PackFourPointsBaseline(const Engine::tEncoder_Value& e,
                                                     const Engine::tEncoder_Set_Trig_Output_Var* in, int n,
                                                     Engine::tTrigOutData* out, bool& bad) {
    return PackFourPointsAtATime(e, in, n, out, bad);
}

__attribute__((noinline, target("avx2"))) int PackFourPointsAvx2(const Engine::tEncoder_Value& e,
                                                                 const Engine::tEncoder_Set_Trig_Output_Var* in, int n,
                                                                 Engine::tTrigOutData* out, bool& bad) {
    return PackFourPointsAtATime(e, in, n, out, bad);
}

// Set by the tests to run the baseline form on a processor with AVX2.
std::atomic<bool> g_bBaselinePacking{false};

int PackFourPoints(const Engine::tEncoder_Value& e, const Engine::tEncoder_Set_Trig_Output_Var* in, int n,
                   Engine::tTrigOutData* out, bool& bad) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && !g_bBaselinePacking.load(std::memory_order_relaxed)) return PackFourPointsAvx2(e, in, n, out, bad);
    return PackFourPointsBaseline(e, in, n, out, bad);
}
#endif

// The one-pass packing of n points into out (n slots), for a raw ring the
// sums serve: true, with the points without an output added to noOutput.
// False, nothing reported and out's contents unspecified, on any other ring
// or when a point fails its checks.
bool PackPointsInOnePass(const Engine::tEncoder_Value& e, const Engine::tEncoder_Set_Trig_Output_Var* in, int n,
                         Engine::tTrigOutData* out, int& noOutput) {
    static_assert(std::endian::native == std::endian::little, "the control word is stored as the device reads it");
    const auto& counter = e.cCounter;
    const unsigned int rawModulus = counter.m_cRaw.m_nScale + 1u;
    if (!(e.nEncoder >= 0 && e.nEncoder <= 3 && (rawModulus & (rawModulus - 1u)) == 0 &&
          counter.m_cRaw.m_nValue <= counter.m_cRaw.m_nScale))
        return false;
    bool bad = true;
    if (counter.m_cExtended.m_nScale != std::numeric_limits<unsigned long long>::max()) {
        const int count = PackPointsOnPowerRing<true>(e, in, n, out, bad);
        if (bad) return false;
        noOutput += count;
        return true;
    }
    int count = 0, done = 0;
#ifdef ZR_TRIG_PACK_SSE2
    done = n & ~3;
    count = PackFourPoints(e, in, done, out, bad);
    if (bad) return false;
#endif
    count += PackPointsOnPowerRing<false>(e, in + done, n - done, out + done, bad);
    if (bad) return false;
    noOutput += count;
    return true;
}

// Packs n points into out (n slots) and returns how many have no output;
// a failing point raises its report, the first one in order.
int PackPoints(const Engine::tEncoder_Value& e, const Engine::tEncoder_Set_Trig_Output_Var* in, int n,
               Engine::tTrigOutData* out) {
    int noOutput = 0;
    if (PackPointsInOnePass(e, in, n, out, noOutput)) return noOutput;
    noOutput = 0;
    for (int i = 0; i < n; ++i) {
        out[i] = PackPoint(e, in[i]);
        if (in[i].nOutput_Mode == 0) ++noOutput;
    }
    return noOutput;
}

}  // namespace

Engine::tTrigOutData Engine::Encoder_PackTrigPoint(const tEncoder_Value& e, const tEncoder_Set_Trig_Output_Var& v) {
    return PackPoint(e, v);
}

int Engine::Encoder_PackTrigPoints(const tEncoder_Value& e, const tEncoder_Set_Trig_Output_Var* points, int n,
                                   tTrigOutData* out) {
    return PackPoints(e, points, n, out);
}

void Engine::Encoder_PackTrigPointsBaselineForTest(bool bBaseline) {
#ifdef ZR_TRIG_PACK_SSE2
    g_bBaselinePacking.store(bBaseline, std::memory_order_relaxed);
#else
    (void)bBaseline;
#endif
}

int Engine::Encoder_Set_TrigOutput(int nEncoder_Data_ID, const CMyArray<tEncoder_Set_Trig_Output_Var>& points) {
    // Only the counters and the device place of the record are needed.
    tEncoder_Value head;
    const int n = points.GetSize();
    long long sentBefore = 0;
    bool queued = false;
    {
        // A list the one-pass packing takes is packed straight into the
        // queue's ring: no copy of the packed list, no storage of its own.
        // A refused list (another ring, a failing point) leaves the queue as
        // it was and takes the way below, where the report is raised
        // outside the lock.
        CEngineWriteLock write(m_csEngine);
        CMyArray<tEncoder_Value>& table = m_cConfig.gcEncoder;
        if (nEncoder_Data_ID >= 0 && nEncoder_Data_ID < table.GetSize() && table[nEncoder_Data_ID].nState != 0) {
            tEncoder_Value& live = table[nEncoder_Data_ID];
            head.nState = live.nState;
            head.nCanID = live.nCanID;
            head.nEncoder = live.nEncoder;
            head.cCounter = live.cCounter;
            int noOutput = 0;
            queued = live.cTrigQueue.FillBatch(n, [&](tTrigOutData* run, int runCount, tTrigOutData* wrapped,
                                                      int wrappedCount) {
                return PackPointsInOnePass(head, points.GetData(), runCount, run, noOutput) &&
                       PackPointsInOnePass(head, points.GetData() + runCount, wrappedCount, wrapped, noOutput);
            });
            if (queued) {
                live.gnTrigCount[0] += noOutput;
                sentBefore = live.nTrigSentTotal;
            }
        }
    }
    if (head.nState == 0) {
        ShowNotInitialised(nEncoder_Data_ID);
        return 0;
    }
    if (!queued) {
        // Every slot is written by the packing: the storage is taken
        // without first setting each point to zero.
        const std::unique_ptr<tTrigOutData, tRawStorageDelete> packed(
            static_cast<tTrigOutData*>(::operator new(sizeof(tTrigOutData) * static_cast<size_t>(n))));
        const int noOutput = Encoder_PackTrigPoints(head, points.GetData(), n, packed.get());
        CEngineWriteLock write(m_csEngine);
        tEncoder_Value& live = m_cConfig.gcEncoder[nEncoder_Data_ID];
        live.cTrigQueue.AppendBatch(packed.get(), n);
        live.gnTrigCount[0] += noOutput;
        sentBefore = live.nTrigSentTotal;
    }
    Save_Config();
    MY_ASSERT(points.GetSize() > 0, u"Encoder_Set_TrigOutput: a list without points");
    // Returns as soon as a point of the encoder is in the device (or went
    // through it since the points were queued: a device may consume a point
    // before the next look); a link that is down or a device that takes
    // nothing ends the wait.
    const auto until = std::chrono::steady_clock::now() + kFirstPointWait;
    for (int round = 0;; ++round) {
        {
            CEngineReadLock read(m_csEngine);
            const tEncoder_Value& live = m_cConfig.gcEncoder[nEncoder_Data_ID];
            if (live.cTrigSent.GetCount() > 0 || live.nTrigSentTotal > sentBefore) return 1;
        }
        const bool late = std::chrono::steady_clock::now() >= until;
        const bool down = round % 100 == 99 && AxisLinkPort().beCurConnectServerAndInterfaceBoard() != 1;
        if (late || down) {
            CMyStringW text;
            text.Format(u"Encoder_Set_TrigOutput: 编码器 %d 的触发点未进入设备 ", nEncoder_Data_ID);
            text += late ? u"(10 s)" : u"(link down)";
            TraceLog2File(__FILE__, __LINE__, text.GetBuffer());
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int Engine::Encoder_Clear_TrigOutput(int nEncoder_Data_ID, int nMode) {
    tEncoderHead head;
    bool ok = false;
    {
        CEngineWriteLock write(m_csEngine);
        CMyArray<tEncoder_Value>& table = m_cConfig.gcEncoder;
        if (nEncoder_Data_ID >= 0 && nEncoder_Data_ID < table.GetSize() && table[nEncoder_Data_ID].nState != 0) {
            ok = true;
            tEncoder_Value& live = table[nEncoder_Data_ID];
            head.nCanID = live.nCanID;
            head.nEncoder = live.nEncoder;
            if (nMode == 1) {
                // The exchange resets the device FIFO on its next pass and
                // drops the points it held once the device has run empty.
                tTrigOutData d;
                while (live.cTrigQueue.Take(d) == 1) {
                }
                live.gnTrigCount[0] = 0;
                live.nTrigFifoSize = -1;
                return 1;
            }
        }
    }
    if (!ok) {
        ShowNotInitialised(nEncoder_Data_ID);
        return 0;
    }
    const int command = Get_Output_Data_ID(head.nCanID, head.nEncoder + 20, 1, 6);
    int thread = Get_Free_Thread(1);
    while (thread < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        thread = Get_Free_Thread(1);
    }
    AxisLinkPort().OUTPUT_DATA(thread, command, kResetCommand);
    Sign_Thread_Ins(thread, 1);
    MY_ASSERT(ZR_Controller_Extend_Cmd::WaitForAllInsFinish(thread) == 1,
              u"Encoder_Clear_TrigOutput: the reset command did not finish");
    return 1;
}

int Engine::EncoderTrigCounts(int nEncoder_Data_ID, int& nDone, int& nPending, int& nCanID, int& nEncoder) {
    bool ok = false;
    {
        CEngineReadLock read(m_csEngine);
        const CMyArray<tEncoder_Value>& table = m_cConfig.gcEncoder;
        if (nEncoder_Data_ID >= 0 && nEncoder_Data_ID < table.GetSize() && table[nEncoder_Data_ID].nState != 0) {
            const tEncoder_Value& e = table[nEncoder_Data_ID];
            nCanID = e.nCanID;
            nEncoder = e.nEncoder;
            nDone = e.nExchangeState;
            nPending = e.cTrigQueue.GetCount() + e.cTrigSent.GetCount() - e.gnTrigCount[0] - e.gnTrigCount[1];
            ok = true;
        }
    }
    if (!ok) ShowNotInitialised(nEncoder_Data_ID);
    return ok ? 1 : 0;
}

int Engine::Encoder_Get_TrigOutput_DoneCount(int nEncoder_Data_ID, int* pCount) {
    MY_ASSERT(pCount != nullptr, u"Encoder_Get_TrigOutput_DoneCount: no place for the count");
    int pending = 0, can = 0, n = 0;
    return EncoderTrigCounts(nEncoder_Data_ID, *pCount, pending, can, n);
}

int Engine::Encoder_Get_TrigOutput_PendingCount(int nEncoder_Data_ID, int* pCount) {
    MY_ASSERT(pCount != nullptr, u"Encoder_Get_TrigOutput_PendingCount: no place for the count");
    int done = 0, can = 0, n = 0;
    return EncoderTrigCounts(nEncoder_Data_ID, done, *pCount, can, n);
}

int Engine::Encoder_Get_TrigOutput_FifoSpace(int nEncoder_Data_ID, int* pSpace) {
    MY_ASSERT(pSpace != nullptr, u"Encoder_Get_TrigOutput_FifoSpace: no place for the count");
    int done = 0, pending = 0, can = 0, n = 0;
    if (EncoderTrigCounts(nEncoder_Data_ID, done, pending, can, n) == 0) return 0;
    unsigned int value = 0;
    int success = 0;
    if (AxisLinkPort().ReadDeviceReg(can, kFreeRegister + 4 * n, &value, 4, success) != 1) {
        ShowMessageBox(u"ReadDeviceReg 操作失败 , 服务端链接可能已经断开 .");
        return 0;
    }
    if (success != 1) {
        ShowFifoUnreadable(nEncoder_Data_ID);
        return 0;
    }
    *pSpace = static_cast<int>(value);
    return 1;
}

int Engine::Encoder_ExchangeTrig_ReadFifoCount(const tEncoder_Value& e, int nEncoder_Data_ID, int& nFree) {
    unsigned int value = 0;
    int success = 0;
    if (AxisLinkPort().ReadDeviceReg(e.nCanID, kFreeRegister + 4 * e.nEncoder, &value, 4, success) != 1) return 0;
    if (success != 1) {
        ShowFifoUnreadable(nEncoder_Data_ID);
        return 0;
    }
    nFree = static_cast<int>(value & 0xFFFFu);
    return 1;
}

int Engine::Encoder_ExchangeTrig_ReadFifo(tEncoder_Value& e, int nEncoder_Data_ID, int nFree) {
    MY_ASSERT(e.nTrigFifoBase == -1 && e.cTrigSent.GetCount() == 0 && e.nExchangeState == 0,
              u"Encoder_ExchangeTrig_ReadFifo: the FIFO size is learned once, before any point was sent");
    if (nFree > e.nTrigFifoSize) {
        {
            CEngineWriteLock write(m_csEngine);
            m_cConfig.gcEncoder[nEncoder_Data_ID].nTrigFifoBase = nFree;
        }
        e.nTrigFifoBase = nFree;
        return 1;
    }
    // A device without a trigger FIFO (a simulated environment, another
    // device at this CAN id) answers 0 for ever: that is traced and the
    // exchange tries again next pass; it must not end the application.
    if (nFree == 0)
        TraceExchangeOnce(nEncoder_Data_ID,
                          u"读取编码器触发输出 FIFO = 0 , 是否处于仿真环境或者配置了不正确的硬件 ?");
    return 0;
}

void Engine::TraceExchangeOnce(int nEncoder_Data_ID, const std::u16string& text) {
    {
        std::lock_guard<std::mutex> hold(m_csExchangeTrace);
        if (!m_cExchangeTraced.insert({nEncoder_Data_ID, text}).second) return;
    }
    CMyStringW line;
    line.Format(u"Encoder_ExchangeTrig_Routine nEncoder_Data_ID = %d : ", nEncoder_Data_ID);
    line += text.c_str();
    TraceLog2File(__FILE__, __LINE__, line.GetBuffer());
}

int Engine::ExchangeTrigGuarded(int nThread, int nEncoder_Data_ID) {
    // One encoder's device in a wrong state must not end the worker (and
    // with it the application): its report is traced once and the other
    // encoders go on. The report's text stays the stored report.
    try {
        return Encoder_ExchangeTrig_Routine(nThread, nEncoder_Data_ID);
    } catch (const CMy_Assert_Exception&) {
        const std::u16string text = LastAssertReport().GetString();
        TraceExchangeOnce(nEncoder_Data_ID, text);
        return 0;
    }
}

int Engine::Encoder_ExchangeTrig_Routine(int nThread, int nEncoder_Data_ID) {
    if (nEncoder_Data_ID == -1) {
        int n = 0;
        {
            CEngineReadLock read(m_csEngine);
            n = m_cConfig.gcEncoder.GetSize();
        }
        if (n == 0) return 1;
        const int thread = Get_Free_Thread(1);
        if (thread == -1) return 0;
        const long long signedBefore = Get_Thread_Ins_AllCount(thread);
        for (int id = 0; id < n; ++id) ExchangeTrigGuarded(thread, id);
        if (ZR_Controller_Extend_Cmd::WaitForAllInsFinish(thread) != 1) return 0;
        if (Get_Thread_Ins_AllCount(thread) == signedBefore) return 1;
        // What the pass sent (points, a marker, a reset) reaches the device
        // with the cycle that ran it, after the thread reads idle; a free
        // count is a device request, sent at once. Asked for by the next pass
        // before those frames had gone out, it did not hold the points: they
        // were booked done though the device had not seen them, and, once
        // they arrived, the device held more than the books had sent. The pass
        // ends once a later cycle has begun.
        return WaitForALaterCycle() ? 1 : 0;
    }

    tEncoder_Value E;
    {
        CEngineReadLock read(m_csEngine);
        MY_ASSERT(nEncoder_Data_ID >= 0 && nEncoder_Data_ID < m_cConfig.gcEncoder.GetSize(),
                  u"Encoder_ExchangeTrig_Routine: no such encoder");
        E = m_cConfig.gcEncoder[nEncoder_Data_ID];
    }
    if (E.nState != 2) return 1;
    // An input initialised with a data type of its own has no device
    // encoder behind it, and so no trigger FIFO to feed.
    if (E.nCanID < 0 || E.nEncoder < 0 || E.nEncoder > 3) return 1;
    const int n = E.nEncoder;
    const int pos = Get_Output_Data_ID(E.nCanID, 100 + n, 1, 6);
    const int ctl = Get_Output_Data_ID(E.nCanID, 105 + 2 * n, 1, 6);
    if (E.cTrigQueue.GetCount() == 0 && E.cTrigSent.GetCount() == 0 && E.nTrigFifoSize == 0) return 1;
    CAxisLinkPort& port = AxisLinkPort();
    int F = 0;

    // Reset: a marker point closes what the device holds, then the reset
    // command empties its FIFO; the free count seen now marks the drain.
    if (E.nTrigFifoSize == -1) {
        if (Encoder_ExchangeTrig_ReadFifoCount(E, nEncoder_Data_ID, F) != 1) return 0;
        int sent = 0;
        if (F > 2) {
            tTrigOutData marker;
            marker.fCompare = kMarkerPosition;
            marker.gbField[0] = static_cast<unsigned char>(((1u << n) & 15u) | ((n & 3) << 4) | 0x80);
            marker.gbField[1] = 4;
            port.OUTPUT_DATA(nThread, pos, kMarkerPosition);
            port.OUTPUT_DATA(nThread, ctl, ControlWord(marker));
            sent += 2;
            F -= 1;
        }
        port.OUTPUT_DATA(nThread, Get_Output_Data_ID(E.nCanID, 20 + n, 1, 6), kResetCommand);
        Sign_Thread_Ins(nThread, sent + 1);
        {
            CEngineWriteLock write(m_csEngine);
            m_cConfig.gcEncoder[nEncoder_Data_ID].nTrigFifoSize = F;
        }
        E.nTrigFifoSize = F;
    }

    if (Encoder_ExchangeTrig_ReadFifoCount(E, nEncoder_Data_ID, F) != 1) return 0;

    // Drain: wait until the device FIFO is empty (learning its size on the
    // way), then forget the points sent before the reset.
    if (E.nTrigFifoSize > 0) {
        if (E.nTrigFifoBase == -1 && Encoder_ExchangeTrig_ReadFifo(E, nEncoder_Data_ID, F) != 1) return 1;
        MY_ASSERT(E.nTrigFifoBase >= 1, u"Encoder_ExchangeTrig_Routine: a device FIFO without entries");
        if (F != E.nTrigFifoBase) return 1;
        CEngineWriteLock write(m_csEngine);
        tEncoder_Value& live = m_cConfig.gcEncoder[nEncoder_Data_ID];
        // A clear that came in meanwhile asks for another reset.
        if (live.nTrigFifoSize != E.nTrigFifoSize) return 1;
        tTrigOutData d;
        while (live.cTrigSent.Take(d) == 1) {
        }
        live.gnTrigCount[1] = 0;
        live.nTrigFifoSize = 0;
        E.nTrigFifoSize = 0;
    }

    // Accounting: the points the device no longer holds are done.
    {
        CEngineWriteLock write(m_csEngine);
        tEncoder_Value& live = m_cConfig.gcEncoder[nEncoder_Data_ID];
        if (live.nTrigFifoSize != 0) return 1;
        if (live.nTrigFifoBase == -1) {
            MY_ASSERT(live.cTrigSent.GetCount() == 0 && live.nExchangeState == 0,
                      u"Encoder_ExchangeTrig_Routine: points sent before the FIFO size was learned");
            live.nTrigFifoSize = -1;
            return 1;
        }
        const int s = live.cTrigSent.GetCount();
        MY_ASSERT(F >= 1 && F <= live.nTrigFifoBase,
                  u"Encoder_ExchangeTrig_Routine: F must satisfy 1 <= F <= nFifo_Size (free count against the learned size)");
        const int used = live.nTrigFifoBase - F;
        MY_ASSERT(used >= 0 && used <= s,
                  u"Encoder_ExchangeTrig_Routine: used entries of the device must lie in 0 .. s (the points sent)");
        int done = s - used;
        if (done > 0) {
            for (int i = s - used; i > 0; --i) {
                tTrigOutData d;
                live.cTrigSent.Take(d);
                if (OutputCode(d) == 0) {
                    live.gnTrigCount[1] -= 1;
                    done -= 1;
                }
            }
            if (live.cTrigSent.GetCount() == 0)
                MY_ASSERT(live.gnTrigCount[1] == 0, u"Encoder_ExchangeTrig_Routine: marker count of an empty FIFO");
            live.nExchangeState += done;
        }
    }

    // Sending: one device entry always stays free, and the CAN link's idle
    // count paces the batch.
    const int k = std::min(F - 1, E.cTrigQueue.GetCount());
    if (k <= 0) return 1;
    int idle = 0;
    MY_ASSERT(port.CheckDeviceNetIdelSendCount(E.nCanID, idle) == 1,
              u"Encoder_ExchangeTrig_Routine: the idle send count could not be read");
    const int h = idle / 2;
    if (h <= 2) return 1;
    const int m = std::min(k, h / 3 + 1);
    const CMyArray<tTrigOutData> queued = E.cTrigQueue.Snapshot();
    for (int i = 0; i < m; ++i) {
        port.OUTPUT_DATA(nThread, pos, queued[i].fCompare);
        port.OUTPUT_DATA(nThread, ctl, ControlWord(queued[i]));
    }
    Sign_Thread_Ins(nThread, 2 * m);
    CEngineWriteLock write(m_csEngine);
    tEncoder_Value& live = m_cConfig.gcEncoder[nEncoder_Data_ID];
    // A clear that came in while the points went out wins: they are not
    // booked, and the next pass resets the device.
    if (live.nTrigFifoSize != 0) return 1;
    int c = 0;
    for (int i = 0; i < m; ++i) {
        tTrigOutData d;
        live.cTrigQueue.Take(d);
        if (OutputCode(d) == 0) ++c;
        live.cTrigSent.Append(d);
    }
    live.gnTrigCount[0] -= c;
    if (live.cTrigQueue.GetCount() == 0)
        MY_ASSERT(live.gnTrigCount[0] == 0, u"Encoder_ExchangeTrig_Routine: marker count of an empty queue");
    live.gnTrigCount[1] += c;
    live.nTrigSentTotal += m;
    return 1;
}
