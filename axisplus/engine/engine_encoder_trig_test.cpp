// Encoder trigger outputs on the scripted controller: the device form of a
// point, the queue and its counts, the exchange with the device's trigger
// FIFO under scripted free and idle counts, and the exchange surviving a
// device in a wrong state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <random>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "axisplus/engine/engine_encoder_testhelper.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/persist/serialize_table.h"
#include "basekit/system/tracelog.h"
#include "platform/win/textconv.h"
#include "testsupport/tracelogsince.h"

using Lines = std::vector<std::string>;
using zrplus::Reports;
using Engine = ZR_VovoziVuzodoverExtend_Client_Internal;
using Var = Engine::tEncoder_Set_Trig_Output_Var;

namespace {

constexpr unsigned int kRawScale = (1u << 28) - 1;

unsigned long long WordOf(const Engine::tTrigOutData& d) {
    unsigned long long w = 0;
    for (int i = 7; i >= 0; --i) w = (w << 8) | d.gbField[i];
    return w;
}

Engine::tEncoder_Value RecordOfEncoder(int n) {
    Engine::tEncoder_Value e;
    e.nEncoder = n;
    e.cCounter.Encoder_RingCNT_SetScale(kRawScale);
    return e;
}

Var Point(long long pos, int outputMode = 1, double ms = 0.0) {
    Var v;
    v.nTrig_Pos = pos;
    v.nCompare_Mode = 4;
    v.nOutput_Mode = outputMode;
    v.fOutput_Time_ms = ms;
    return v;
}

std::string TraceText() { return zrtest::TraceLogText(TraceLogPath()); }

int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Encoder 0 is channel 21 (n = 1) of device 3: command channel 21 (output
// data 1000), position channel 101 (1001), control channel 107 (1002),
// free entries in device register 516.
class EngineEncoderTrig : public zrplus::EncoderEngineTest {
protected:
    Engine& WithLiveEncoder() {
        Engine& e = Make();
        EXPECT_EQ(e.Encoder_Init(3, 21, 0), 1);
        Sample(0, 0);
        dbl.TakeLines(14);
        return e;
    }
    void SetFree(int nCanID, int nAddr, unsigned int free) {
        CScriptedController::DeviceReg r;
        r.bytes = {static_cast<unsigned char>(free & 0xFF), static_cast<unsigned char>((free >> 8) & 0xFF), 0x5A, 0};
        dbl.SetDeviceReg(nCanID, nAddr, r);
    }
    void SetFree(unsigned int free) { SetFree(3, 516, free); }
    // Queues the points as Encoder_Set_TrigOutput packs them, without its wait.
    void Queue(int id, const std::vector<Var>& points) {
        engine->ChangeForTest([&](auto& c, auto&) {
            Engine::tEncoder_Value& e = c.gcEncoder[id];
            for (const Var& v : points) {
                e.cTrigQueue.Append(Engine::Encoder_PackTrigPoint(e, v));
                if (v.nOutput_Mode == 0) e.gnTrigCount[0] += 1;
            }
        });
    }
    // An encoder in step with a device FIFO of `size` entries.
    void InStep(int id, int size) {
        engine->ChangeForTest([&](auto& c, auto&) {
            c.gcEncoder[id].nTrigFifoBase = size;
            c.gcEncoder[id].nTrigFifoSize = 0;
        });
    }
    // The positions and control words sent to thread 14 since the last call.
    Lines Sent() {
        Lines out;
        for (const std::string& l : dbl.TakeLines(14))
            if (l.rfind("OUTPUT_DATA(", 0) == 0) out.push_back(l);
        return out;
    }
    Engine::tEncoder_Value Record(int id) { return engine->ConfigForTest().gcEncoder[id]; }
    int Pending(int id) {
        int n = -1;
        EXPECT_EQ(engine->Encoder_Get_TrigOutput_PendingCount(id, &n), 1);
        return n;
    }
    int Done(int id) {
        int n = -1;
        EXPECT_EQ(engine->Encoder_Get_TrigOutput_DoneCount(id, &n), 1);
        return n;
    }
    int Pass() { return engine->Encoder_ExchangeTrig_Routine(14, 0); }
};

}  // namespace

TEST(EncoderTrigPoint, TheControlWordCarriesEveryField) {
    struct Row {
        int encoder, pin, edge, ext, compare, output;
        double ms;
        unsigned long long word;
    };
    const std::vector<Row> rows = {
        {3, 2, 1, 0, 4, 5, 1.0, 0x195468ull},  // 0x68, 0x54, 0x19, 0x00
        {0, 0, 0, 0, 0, 0, 0.0, 0x01ull},
        {1, 3, 0, 1, 6, 3, 0.04, 0x0136B2ull},
        {2, 1, 1, 1, 1, 4, 2.5, 0x3E41D4ull},  // 2.5 ms: 62 units of 40 us
        {0, 0, 0, 0, 0, 5, 2621.43, 0xFFFF5001ull},  // the 16-bit time field full
        {0, 0, 0, 0, 0, 2, 0.039, 0x2001ull},  // truncated toward zero
        // A time without an int count in a code that does not use it: 0.
        {0, 0, 0, 0, 0, 1, 1e300, 0x1001ull},
        {0, 0, 0, 0, 0, 3, std::nan(""), 0x3001ull},
        {0, 0, 0, 0, 0, 0, -HUGE_VAL, 0x01ull},
    };
    for (const Row& r : rows) {
        Var v = Point(0, r.output, r.ms);
        v.nOutput_Pin = r.pin;
        v.nExtTrigPos_Edge = r.edge;
        v.bExt_Pos = r.ext;
        v.nCompare_Mode = r.compare;
        const Engine::tTrigOutData d = Engine::Encoder_PackTrigPoint(RecordOfEncoder(r.encoder), v);
        EXPECT_EQ(WordOf(d), r.word) << std::hex << r.word;
        EXPECT_EQ(d.gbField[4] | d.gbField[5] | d.gbField[6] | d.gbField[7], 0);
    }
}

TEST(EncoderTrigPoint, EachFieldOutsideItsRangeRaisesTheReport) {
    struct Row {
        const char* what;
        void (*change)(Var&, Engine::tEncoder_Value&);
    };
    const std::vector<Row> rows = {
        {"ext 2", [](Var& v, Engine::tEncoder_Value&) { v.bExt_Pos = 2; }},
        {"ext -1", [](Var& v, Engine::tEncoder_Value&) { v.bExt_Pos = -1; }},
        {"edge 2", [](Var& v, Engine::tEncoder_Value&) { v.nExtTrigPos_Edge = 2; }},
        {"compare 7", [](Var& v, Engine::tEncoder_Value&) { v.nCompare_Mode = 7; }},
        {"compare -1", [](Var& v, Engine::tEncoder_Value&) { v.nCompare_Mode = -1; }},
        {"pin 4", [](Var& v, Engine::tEncoder_Value&) { v.nOutput_Pin = 4; }},
        {"output 6", [](Var& v, Engine::tEncoder_Value&) { v.nOutput_Mode = 6; }},
        {"timed 4 without time", [](Var& v, Engine::tEncoder_Value&) { v.nOutput_Mode = 4; }},
        {"timed 5 negative", [](Var& v, Engine::tEncoder_Value&) { v.nOutput_Mode = 5, v.fOutput_Time_ms = -1; }},
        {"timed 4 of 1e300 ms", [](Var& v, Engine::tEncoder_Value&) { v.nOutput_Mode = 4, v.fOutput_Time_ms = 1e300; }},
        {"timed 5 infinite", [](Var& v, Engine::tEncoder_Value&) { v.nOutput_Mode = 5, v.fOutput_Time_ms = HUGE_VAL; }},
        {"timed 4 of 2^31 units",
         [](Var& v, Engine::tEncoder_Value&) { v.nOutput_Mode = 4, v.fOutput_Time_ms = 85899346; }},
        {"encoder 4", [](Var&, Engine::tEncoder_Value& e) { e.nEncoder = 4; }},
        {"position above the count's scale",
         [](Var& v, Engine::tEncoder_Value& e) { e.cCounter.m_cExtended.SetScale(999), v.nTrig_Pos = 1000; }},
    };
    for (const Row& r : rows) {
        Var v = Point(0);
        Engine::tEncoder_Value e = RecordOfEncoder(0);
        r.change(v, e);
        EXPECT_TRUE(Reports([&] { Engine::Encoder_PackTrigPoint(e, v); })) << r.what;
    }
    // The limits themselves are accepted.
    Var v = Point(0, 5, 0.001);
    v.nCompare_Mode = 6;
    v.nOutput_Pin = 3;
    EXPECT_FALSE(Reports([&] { Engine::Encoder_PackTrigPoint(RecordOfEncoder(3), v); }));
    v.fOutput_Time_ms = 85899345.9;  // 2^31 - 0.5 units
    EXPECT_FALSE(Reports([&] { Engine::Encoder_PackTrigPoint(RecordOfEncoder(3), v); }));
}

TEST(EncoderTrigPoint, CountsBecomeRawDevicePositionsAroundTheReference) {
    // Raw reference 100 at count 1000: count 800 is raw -100, 2^28 - 100 on
    // the ring, and goes to the device as the negative number it stands for.
    Engine::tEncoder_Value e = RecordOfEncoder(0);
    e.cCounter.m_cRaw = 100;
    e.cCounter.m_cExtended = 1000;
    const std::vector<std::pair<long long, double>> rows = {
        {1500, 600.0}, {900, 0.0}, {800, -100.0}, {1000 + 134217627, 134217727.0}, {1000 + 134217628, -134217728.0}};
    for (const auto& [count, position] : rows)
        EXPECT_EQ(Engine::Encoder_PackTrigPoint(e, Point(count)).fCompare, position) << count;
    // An external position goes to the device unchanged.
    Var ext = Point(-5);
    ext.bExt_Pos = 1;
    EXPECT_EQ(Engine::Encoder_PackTrigPoint(e, ext).fCompare, -5.0);
}

namespace {

// A list of points in the device's form, and the count of those without an
// output, as the one-point form gives them.
struct Packed {
    std::vector<Engine::tTrigOutData> points;
    int noOutput = 0;
};
Packed PackOneByOne(const Engine::tEncoder_Value& e, const std::vector<Var>& in) {
    Packed p;
    for (const Var& v : in) {
        p.points.push_back(Engine::Encoder_PackTrigPoint(e, v));
        p.noOutput += v.nOutput_Mode == 0;
    }
    return p;
}
Packed PackAsList(const Engine::tEncoder_Value& e, const std::vector<Var>& in) {
    Packed p;
    p.points.resize(in.size());
    p.noOutput = Engine::Encoder_PackTrigPoints(e, in.data(), static_cast<int>(in.size()), p.points.data());
    return p;
}

// List packing in the baseline instruction set while it lives (the wider
// one, where the processor has it, otherwise).
struct BaselinePacking {
    explicit BaselinePacking(bool on) { Engine::Encoder_PackTrigPointsBaselineForTest(on); }
    ~BaselinePacking() { Engine::Encoder_PackTrigPointsBaselineForTest(false); }
};

// The list packs as its points one by one, in the wider and the baseline
// instruction set: the same bytes of every point and the same count
// without an output; the first differing point fails.
void ExpectAsOneByOne(const Engine::tEncoder_Value& e, const std::vector<Var>& points, const std::string& what) {
    const Packed one = PackOneByOne(e, points);
    for (bool baseline : {false, true}) {
        const BaselinePacking form(baseline);
        const Packed list = PackAsList(e, points);
        const std::string where = what + (baseline ? " (baseline)" : "");
        EXPECT_EQ(list.noOutput, one.noOutput) << where;
        for (size_t i = 0; i < points.size(); ++i)
            if (std::memcmp(&list.points[i], &one.points[i], sizeof(Engine::tTrigOutData)) != 0) {
                ADD_FAILURE() << where << ": point " << i << " at " << points[i].nTrig_Pos << " gives "
                              << list.points[i].fCompare << " and word " << WordOf(list.points[i])
                              << ", one by one " << one.points[i].fCompare << " and " << WordOf(one.points[i]);
                break;
            }
    }
}

std::u16string ReportOf(const std::function<void()>& f) {
    CVCDumpMessage::m_cErrorMsg.Empty();
    if (!Reports(f)) return u"(no report)";
    return CVCDumpMessage::m_cErrorMsg.str();
}

}  // namespace

TEST(EncoderTrigPoint, AListPacksAsItsPointsOneByOne) {
    constexpr unsigned long long kFull64 = ~0ull;
    struct Row {
        const char* what;
        unsigned int rawScale, raw;
        unsigned long long range, count;  // the extended counter's scale and value
    };
    const std::vector<Row> rows = {
        {"28-bit counts, no range", kRawScale, 100, kFull64, 1000},
        {"raw at the top, count past 2^63", kRawScale, kRawScale, kFull64, (1ull << 63) + 5},
        {"full 32-bit raw ring", ~0u, 123456789, kFull64, 7},
        {"4-bit raw ring", 15, 9, kFull64, 3},
        {"range of 10,000", kRawScale, 5000, 9999, 9990},
        {"range a multiple of 2^32", kRawScale, 77, 3 * (1ull << 32) - 1, (1ull << 33) + 17},
        {"range past 2^40", kRawScale, 1, (1ull << 40) + 12344, (1ull << 39) + 3},
        {"range one below the full one", kRawScale, 3, kFull64 - 1, 12},
        {"odd raw ring (one by one)", 999, 500, 5000, 4000},
        {"odd raw ring, no range", 1000, 0, kFull64, 0},
    };
    std::mt19937_64 random(135);
    for (const Row& r : rows) {
        Engine::tEncoder_Value e = RecordOfEncoder(static_cast<int>(random() % 4));
        e.cCounter.Encoder_RingCNT_SetScale(r.rawScale);
        e.cCounter.m_cRaw = r.raw;
        e.cCounter.Encoder_RingCNT_SetRange(r.range);
        e.cCounter.m_cExtended = r.count;
        // Positions at the count, at both half-ring marks and their
        // neighbours, at both ends of the range, and at random.
        const unsigned long long c = r.count, m = r.range + 1;  // m: 0 for the full 64 bits
        auto onRange = [&](unsigned long long a, long long step) {
            const unsigned long long b = a + static_cast<unsigned long long>(step);
            if (m == 0) return b;
            if (step < 0 && b > a) return b + m;  // below 0: wraps to the top
            return b > r.range ? b - m : b;
        };
        std::vector<unsigned long long> positions = {0, r.range, r.range - 1, 1};
        for (unsigned long long mark : {c, onRange(c, static_cast<long long>(r.range / 2)),
                                        onRange(c, -static_cast<long long>(r.range / 2)),
                                        onRange(c, static_cast<long long>(m / 2)), onRange(c, -static_cast<long long>(m / 2))})
            for (long long d = -2; d <= 2; ++d) positions.push_back(onRange(mark, d));
        for (int i = 0; i < 300; ++i) positions.push_back(m == 0 ? random() : random() % m);
        for (int i = 0; i < 100; ++i) positions.push_back(onRange(c, static_cast<long long>(random() % 4000) - 2000));
        std::vector<Var> points;
        for (unsigned long long p : positions) {
            Var v = Point(static_cast<long long>(p));
            v.bExt_Pos = random() % 5 == 0 ? 1 : 0;
            v.nExtTrigPos_Edge = static_cast<int>(random() % 2);
            v.nCompare_Mode = static_cast<int>(random() % 7);
            v.nOutput_Pin = static_cast<int>(random() % 4);
            v.nOutput_Mode = static_cast<int>(random() % 6);
            // Times past the 16-bit field, fractions of a unit, none.
            const double times[] = {0.0, 0.001, 0.039, 2.5, 2621.43, 3000.0, 1e6};
            v.fOutput_Time_ms = times[random() % 7];
            if (v.nOutput_Mode >= 4 && v.fOutput_Time_ms <= 0) v.fOutput_Time_ms = 1.0;
            v.nReserved = static_cast<int>(random());
            points.push_back(v);
        }
        ExpectAsOneByOne(e, points, r.what);
    }
    // No points: nothing packed, none without an output.
    EXPECT_EQ(Engine::Encoder_PackTrigPoints(RecordOfEncoder(0), nullptr, 0, nullptr), 0);
}

TEST(EncoderTrigPoint, AListOfEdgeValuesPacksAsItsPointsOneByOneAtEveryLength) {
    // External positions where a double rounds, at the ends of 64 bits and
    // around 2^32; counts at both half-ring marks; times that are no number,
    // negative, past the 16-bit field or past an int for the codes that do
    // not use them.
    constexpr long long kMin = std::numeric_limits<long long>::min(), kMax = std::numeric_limits<long long>::max();
    const std::vector<long long> externals = {kMin,
                                              kMax,
                                              kMin + 1025,
                                              kMax - 1024,
                                              (1ll << 53) + 1,
                                              -(1ll << 53) - 1,
                                              (1ll << 54) + 2,
                                              (1ll << 54) + 6,
                                              (1ll << 32) - 1,
                                              1ll << 32,
                                              -(1ll << 32),
                                              0x7FFFFFFF80000000ll,
                                              -1,
                                              0};
    const std::vector<double> anyTimes = {0.0, -0.0, 1.0, 0.039, 2621.44, 1e300, std::nan(""), -std::nan(""),
                                          std::numeric_limits<double>::infinity(), -5.0, -1e300, 85899345.92};
    struct Ring {
        const char* what;
        unsigned int scale, raw;
        unsigned long long count;
    };
    const std::vector<Ring> rings = {{"28-bit counts", kRawScale, 100, 1000},
                                     {"28-bit counts, raw at the top", kRawScale, kRawScale, (1ull << 63) + 5},
                                     {"full 32-bit raw ring", ~0u, 0x80000000u, 7},
                                     {"4-bit raw ring", 15, 9, 3}};
    std::mt19937_64 random(4);
    for (const Ring& ring : rings) {
        Engine::tEncoder_Value e = RecordOfEncoder(static_cast<int>(random() % 4));
        e.cCounter.Encoder_RingCNT_SetScale(ring.scale);
        e.cCounter.m_cRaw = ring.raw;
        e.cCounter.m_cExtended = ring.count;
        const unsigned long long half = (static_cast<unsigned long long>(ring.scale) + 1) / 2;
        std::vector<Var> pool;
        for (int i = 0; i < 600; ++i) {
            Var v;
            v.bExt_Pos = static_cast<int>(random() % 2);
            v.nExtTrigPos_Edge = static_cast<int>(random() % 2);
            v.nCompare_Mode = static_cast<int>(random() % 7);
            v.nOutput_Pin = static_cast<int>(random() % 4);
            v.nOutput_Mode = static_cast<int>(random() % 6);
            v.nTrig_Pos = v.bExt_Pos == 1
                              ? externals[random() % externals.size()]
                              : static_cast<long long>(ring.count + half + random() % 5 - 2 - (random() % 2) * 2 * half);
            v.fOutput_Time_ms = v.nOutput_Mode >= 4 ? 0.001 + static_cast<double>(random() % 4000000) / 1000.0
                                                    : anyTimes[random() % anyTimes.size()];
            v.nReserved = static_cast<int>(random());
            pool.push_back(v);
        }
        // Lists of every length up to 13 from every start, and the whole pool.
        for (size_t start = 0; start < 8; ++start)
            for (size_t length = 0; length <= 13; ++length) {
                const std::vector<Var> points(pool.begin() + static_cast<long>(start),
                                              pool.begin() + static_cast<long>(start + length));
                ExpectAsOneByOne(e, points,
                                 std::string(ring.what) + ", " + std::to_string(length) + " from " + std::to_string(start));
            }
        ExpectAsOneByOne(e, pool, ring.what);
    }
}

TEST(EncoderTrigPoint, AListReportsItsFirstFailingPointAsThatPointAlone) {
    struct Row {
        const char* what;
        void (*change)(Var&);
    };
    const std::vector<Row> rows = {
        {"ext 2", [](Var& v) { v.bExt_Pos = 2; }},
        {"ext -1", [](Var& v) { v.bExt_Pos = -1; }},
        {"edge 2", [](Var& v) { v.nExtTrigPos_Edge = 2; }},
        {"edge -1", [](Var& v) { v.nExtTrigPos_Edge = -1; }},
        {"compare 7", [](Var& v) { v.nCompare_Mode = 7; }},
        {"compare -1", [](Var& v) { v.nCompare_Mode = -1; }},
        {"compare 2^31 - 1", [](Var& v) { v.nCompare_Mode = 0x7FFFFFFF; }},
        {"pin 4", [](Var& v) { v.nOutput_Pin = 4; }},
        {"pin -1", [](Var& v) { v.nOutput_Pin = -1; }},
        {"output 6", [](Var& v) { v.nOutput_Mode = 6; }},
        {"output 7", [](Var& v) { v.nOutput_Mode = 7; }},
        {"output -2", [](Var& v) { v.nOutput_Mode = -2; }},
        {"timed 4 without time", [](Var& v) { v.nOutput_Mode = 4, v.fOutput_Time_ms = 0; }},
        {"timed 5 negative", [](Var& v) { v.nOutput_Mode = 5, v.fOutput_Time_ms = -1; }},
        {"timed 5 not a number", [](Var& v) { v.nOutput_Mode = 5, v.fOutput_Time_ms = std::nan(""); }},
        {"timed 4 of 1e300 ms", [](Var& v) { v.nOutput_Mode = 4, v.fOutput_Time_ms = 1e300; }},
        {"timed 5 infinite", [](Var& v) { v.nOutput_Mode = 5, v.fOutput_Time_ms = HUGE_VAL; }},
        {"position above the range", [](Var& v) { v.nTrig_Pos = 10000; }},
        {"position below 0 on a range", [](Var& v) { v.nTrig_Pos = -1; }},
    };
    constexpr size_t kOnRangeOnly = 2;  // the last rows fail only on a range
    Engine::tEncoder_Value e = RecordOfEncoder(2);
    e.cCounter.Encoder_RingCNT_SetRange(9999);
    e.cCounter.m_cExtended = 50;
    // Without a range the list is checked four points at a time with the
    // last points of a list apart: the failing point sits in each place of a
    // group of four and among the last ones.
    Engine::tEncoder_Value noRange = RecordOfEncoder(1);
    noRange.cCounter.m_cExtended = 50;
    std::vector<Var> valid;
    // Timed with a time, so that no field fails through the timed check.
    for (int i = 0; i < 42; ++i) valid.push_back(Point(i * 7, 1 + i % 5, 1.0));
    for (bool baseline : {false, true}) {
        for (const Engine::tEncoder_Value* record : {&e, &noRange})
            for (size_t row = 0; row < rows.size(); ++row) {
                if (record == &noRange && row >= rows.size() - kOnRangeOnly) continue;
                const Row& r = rows[row];
                for (size_t at : {0, 17, 18, 19, 20, 40, 41})
                    for (bool later : {false, true}) {
                        if (later && at == valid.size() - 1) continue;
                        std::vector<Var> points = valid;
                        r.change(points[at]);
                        // A later point failing another way does not hide the first.
                        if (later) points[std::max<size_t>(at + 1, 30)].nCompare_Mode = 9;
                        const Var first = points[at];
                        const std::u16string alone = ReportOf([&] { Engine::Encoder_PackTrigPoint(*record, first); });
                        EXPECT_NE(alone, u"(no report)") << r.what;
                        const BaselinePacking form(baseline);
                        EXPECT_EQ(ReportOf([&] { PackAsList(*record, points); }), alone)
                            << r.what << " at " << at << (record == &e ? " on a range" : "")
                            << (later ? ", a later one failing" : "") << (baseline ? " (baseline)" : "");
                    }
            }
    }
    // An encoder outside 0 ... 3 fails at the first point; a position above
    // the range is no fault for an external position.
    std::vector<Var> points = valid;
    points[0].bExt_Pos = 1;
    points[0].nTrig_Pos = 1 << 20;
    EXPECT_EQ(PackAsList(e, points).points[0].fCompare, 1048576.0);
    Engine::tEncoder_Value five = e;
    five.nEncoder = 4;
    const Var first = points[0];
    EXPECT_EQ(ReportOf([&] { PackAsList(five, points); }), ReportOf([&] { Engine::Encoder_PackTrigPoint(five, first); }));
}

TEST_F(EngineEncoderTrig, TheExchangeResetsLearnsTheSizeAndThenFeedsTheDevice) {
    WithLiveEncoder();
    // Nothing queued: an idle encoder costs no device access.
    EXPECT_EQ(Pass(), 1);
    EXPECT_EQ(dbl.ServiceCount("ReadDeviceReg"), 0);
    Queue(0, {Point(10), Point(20), Point(30, 0), Point(40), Point(50), Point(60), Point(70), Point(80), Point(90)});
    EXPECT_EQ(Pending(0), 8);
    SetFree(8);
    // The idle counts of the passes that have points to send, in order:
    // h = 6 (at most 3), h = 2 (nothing), h = 6, h = 20 (at most 7).
    for (int idle : {12, 5, 12, 40}) dbl.PushIdleSendCount(3, 1, idle);
    // Pass 1: the size is not known, a reset is requested.
    EXPECT_EQ(Pass(), 1);
    EXPECT_EQ(Record(0).nTrigFifoSize, -1);
    EXPECT_TRUE(Sent().empty());
    // Pass 2: marker point and reset command, the size learned from the
    // next read (8 free, above the 7 left after the marker), then sending.
    EXPECT_EQ(Pass(), 1);
    const Lines sent = Sent();
    ASSERT_EQ(sent.size(), 9u);
    EXPECT_EQ(sent[0], "OUTPUT_DATA(14,1001,1073741824)");
    EXPECT_EQ(sent[1], "OUTPUT_DATA(14,1002,1170)");  // 0x92 | 4 << 8: select, index, bit 7; compare 4
    EXPECT_EQ(sent[2], "OUTPUT_DATA(14,1000,13330)");
    EXPECT_EQ(sent[3], "OUTPUT_DATA(14,1001,10)");
    EXPECT_EQ(sent[4], "OUTPUT_DATA(14,1002,5122)");  // 0x02 | 0x14 << 8
    EXPECT_EQ(sent[5], "OUTPUT_DATA(14,1001,20)");
    EXPECT_EQ(sent[7], "OUTPUT_DATA(14,1001,30)");
    EXPECT_EQ(sent[8], "OUTPUT_DATA(14,1002,1026)");  // the marker point: output code 0
    Engine::tEncoder_Value r = Record(0);
    EXPECT_EQ(r.nTrigFifoBase, 8);
    EXPECT_EQ(r.nTrigFifoSize, 0);
    EXPECT_EQ(r.cTrigSent.GetCount(), 3);
    EXPECT_EQ(r.cTrigQueue.GetCount(), 6);
    EXPECT_EQ(Pending(0), 8);
    // The device holds the three. Idle count 5: nothing; then 3 more.
    SetFree(5);
    EXPECT_EQ(Pass(), 1);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Pass(), 1);
    EXPECT_EQ(Sent().size(), 6u);
    // Two free: one entry always stays free, one point goes.
    SetFree(2);
    EXPECT_EQ(Pass(), 1);
    EXPECT_EQ(Sent().size(), 2u);
    // One free: nothing, though two are queued.
    SetFree(1);
    EXPECT_EQ(Pass(), 1);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Done(0), 0);
    EXPECT_EQ(Pending(0), 8);
    // Four consumed, the marker point among them: three done; the last two go.
    SetFree(5);
    EXPECT_EQ(Pass(), 1);
    EXPECT_EQ(Sent().size(), 4u);
    EXPECT_EQ(Done(0), 3);
    EXPECT_EQ(Pending(0), 5);
    SetFree(8);
    EXPECT_EQ(Pass(), 1);
    EXPECT_EQ(Done(0), 8);
    EXPECT_EQ(Pending(0), 0);
    r = Record(0);
    EXPECT_EQ(r.cTrigSent.GetCount(), 0);
    EXPECT_EQ(r.cTrigQueue.GetCount(), 0);
    EXPECT_EQ(r.gnTrigCount[0], 0);
    EXPECT_EQ(r.gnTrigCount[1], 0);
}

TEST_F(EngineEncoderTrig, AResetWithTwoOrFewerFreeEntriesSendsNoMarkerAndDrainsUntilEmpty) {
    WithLiveEncoder();
    Queue(0, {Point(10)});
    engine->ChangeForTest([](auto& c, auto&) { c.gcEncoder[0].nTrigFifoSize = -1; });
    SetFree(2);
    EXPECT_EQ(Pass(), 1);
    EXPECT_EQ(Sent(), Lines{"OUTPUT_DATA(14,1000,13330)"});
    EXPECT_EQ(Record(0).nTrigFifoSize, 2);
    EXPECT_EQ(Record(0).nTrigFifoBase, -1);  // 2 is not above 2: not learned yet
    // Still draining: nothing learned, nothing sent.
    SetFree(2);
    EXPECT_EQ(Pass(), 1);
    EXPECT_TRUE(Sent().empty());
    SetFree(6);
    dbl.PushIdleSendCount(3, 1, 12);
    EXPECT_EQ(Pass(), 1);
    EXPECT_EQ(Record(0).nTrigFifoBase, 6);
    EXPECT_EQ(Sent().size(), 2u);
}

TEST_F(EngineEncoderTrig, AClearWinsOverPointsBeingSentAndTheDeviceIsResetNext) {
    WithLiveEncoder();
    InStep(0, 8);
    Queue(0, {Point(10), Point(20), Point(30), Point(40)});
    SetFree(8);
    dbl.PushIdleSendCount(3, 1, 12);
    ASSERT_EQ(Pass(), 1);
    ASSERT_EQ(Record(0).cTrigSent.GetCount(), 3);
    EXPECT_EQ(Done(0), 0);
    Sent();
    // One of them consumed, and a clear while the fourth point goes out:
    // the fourth is not booked.
    dbl.onOutputData = [&] { EXPECT_EQ(engine->Encoder_Clear_TrigOutput(0, 1), 1); };
    SetFree(6);
    ASSERT_EQ(Pass(), 1);
    EXPECT_EQ(Sent().size(), 2u);
    Engine::tEncoder_Value r = Record(0);
    EXPECT_EQ(r.nTrigFifoSize, -1);
    EXPECT_EQ(r.cTrigQueue.GetCount(), 0);
    EXPECT_EQ(r.cTrigSent.GetCount(), 2);
    EXPECT_EQ(Pending(0), 2);  // the points still in the device
    EXPECT_EQ(Done(0), 1);
    // The next pass resets; once the device is empty the sent points go.
    SetFree(6);
    ASSERT_EQ(Pass(), 1);
    EXPECT_EQ(Sent().size(), 3u);  // marker and reset
    EXPECT_EQ(Record(0).nTrigFifoSize, 5);
    // One entry still held: the device has not run empty, the sent points stay.
    SetFree(7);
    ASSERT_EQ(Pass(), 1);
    EXPECT_EQ(Record(0).nTrigFifoSize, 5);
    EXPECT_EQ(Record(0).cTrigSent.GetCount(), 2);
    EXPECT_EQ(Pending(0), 2);
    // Empty now, but a clear comes in while the pass reads the free count:
    // the drain leaves the sent points to the reset the clear asks for.
    SetFree(8);
    dbl.onReadDeviceReg = [&] { EXPECT_EQ(engine->Encoder_Clear_TrigOutput(0, 1), 1); };
    ASSERT_EQ(Pass(), 1);
    EXPECT_EQ(Record(0).nTrigFifoSize, -1);
    EXPECT_EQ(Record(0).cTrigSent.GetCount(), 2);
    ASSERT_EQ(Pass(), 1);  // marker and reset, then the drain of the empty device
    r = Record(0);
    EXPECT_EQ(r.nTrigFifoSize, 0);
    EXPECT_EQ(r.cTrigSent.GetCount(), 0);
    EXPECT_EQ(Pending(0), 0);
    EXPECT_EQ(Done(0), 1);  // only grows
    EXPECT_EQ(r.nTrigFifoBase, 8);  // the learned size stays
}

TEST_F(EngineEncoderTrig, ClearModesAndTheDeviceSpace) {
    Engine& e = WithLiveEncoder();
    Queue(0, {Point(10), Point(20, 0)});
    EXPECT_EQ(e.Encoder_Clear_TrigOutput(0, 1), 1);
    EXPECT_EQ(Pending(0), 0);
    EXPECT_EQ(Record(0).nTrigFifoSize, -1);
    EXPECT_EQ(Record(0).gnTrigCount[0], 0);
    // Another mode sends the reset command alone; the PC side stays.
    Queue(0, {Point(10)});
    FreeAllThreads();
    EXPECT_EQ(e.Encoder_Clear_TrigOutput(0, 0), 1);
    EXPECT_EQ(dbl.TakeLines(14), Lines{"OUTPUT_DATA(14,1000,13330)"});
    EXPECT_EQ(Pending(0), 1);
    // The free-entry register as read; its failures.
    SetFree(7);
    int space = -1;
    EXPECT_EQ(e.Encoder_Get_TrigOutput_FifoSpace(0, &space), 1);
    EXPECT_EQ(space, 0x5A0007);
    CaptureBoxes();
    CScriptedController::DeviceReg refused;
    refused.success = 0;
    dbl.SetDeviceReg(3, 516, refused);
    EXPECT_EQ(e.Encoder_Get_TrigOutput_FifoSpace(0, &space), 0);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"无法读取编码器的触发输出缓存\nnEncoder_Data_ID = 0"});
    CScriptedController::DeviceReg failed;
    failed.result = 0;
    dbl.SetDeviceReg(3, 516, failed);
    EXPECT_EQ(e.Encoder_Get_TrigOutput_FifoSpace(0, &space), 0);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"ReadDeviceReg 操作失败 , 服务端链接可能已经断开 ."});
    // The services refuse an encoder not initialised.
    int n = 0;
    for (auto call : std::vector<std::function<int()>>{
             [&] { return e.Encoder_Clear_TrigOutput(1, 1); }, [&] { return e.Encoder_Get_TrigOutput_DoneCount(1, &n); },
             [&] { return e.Encoder_Get_TrigOutput_PendingCount(1, &n); },
             [&] { return e.Encoder_Get_TrigOutput_FifoSpace(1, &n); },
             [&] { return e.Encoder_Set_TrigOutput(1, CMyArray<Var>()); }}) {
        EXPECT_EQ(call(), 0);
        EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"nEncoder_Data_ID = 1 未初始化 , 请调用 Encoder_Init 初始化 ."});
    }
}

TEST_F(EngineEncoderTrig, TheFreeCountReadOfTheExchange) {
    WithLiveEncoder();
    const Engine::tEncoder_Value rec = Record(0);
    int F = -1;
    SetFree(3, 516, 0x12345);
    EXPECT_EQ(engine->Encoder_ExchangeTrig_ReadFifoCount(rec, 0, F), 1);
    EXPECT_EQ(F, 0x2345);  // the low 16 bits
    CaptureBoxes();
    CScriptedController::DeviceReg refused;
    refused.success = 0;
    dbl.SetDeviceReg(3, 516, refused);
    EXPECT_EQ(engine->Encoder_ExchangeTrig_ReadFifoCount(rec, 0, F), 0);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"无法读取编码器的触发输出缓存\nnEncoder_Data_ID = 0"});
    CScriptedController::DeviceReg failed;
    failed.result = 0;
    dbl.SetDeviceReg(3, 516, failed);
    EXPECT_EQ(engine->Encoder_ExchangeTrig_ReadFifoCount(rec, 0, F), 0);
    EXPECT_TRUE(Boxes().empty());
    // The size learning: above the count seen after the reset it is taken,
    // in the record and the copy; an equal count is not, nor is 0.
    Engine::tEncoder_Value copy = rec;
    copy.nTrigFifoSize = 7;
    engine->ChangeForTest([](auto& c, auto&) { c.gcEncoder[0].nTrigFifoSize = 7; });
    EXPECT_EQ(engine->Encoder_ExchangeTrig_ReadFifo(copy, 0, 7), 0);
    EXPECT_EQ(copy.nTrigFifoBase, -1);
    EXPECT_EQ(engine->Encoder_ExchangeTrig_ReadFifo(copy, 0, 0), 0);
    EXPECT_EQ(engine->Encoder_ExchangeTrig_ReadFifo(copy, 0, 8), 1);
    EXPECT_EQ(copy.nTrigFifoBase, 8);
    EXPECT_EQ(Record(0).nTrigFifoBase, 8);
    // Learning twice is a programming error.
    EXPECT_TRUE(Reports([&] { engine->Encoder_ExchangeTrig_ReadFifo(copy, 0, 9); }));
}

TEST_F(EngineEncoderTrig, SetTrigOutputQueuesAndReturnsOnceAPointIsInTheDevice) {
    Engine& e = WithLiveEncoder();
    SetFree(8);
    dbl.PushIdleSendCount(3, 1, 12);
    CMyArray<Var> points;
    for (int i = 0; i < 5; ++i) points.Add(Point(100 + i));
    points.Add(Point(200, 0));
    std::atomic<int> result{-1};
    std::thread caller([&] { result = e.Encoder_Set_TrigOutput(0, points); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (result.load() == -1 && std::chrono::steady_clock::now() < until) {
        e.Encoder_ExchangeTrig_Routine(14, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    caller.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(Record(0).nTrigFifoBase, 8);
    EXPECT_EQ(Pending(0) + Done(0), 5);  // the marker point counts in neither
    // The configuration was saved (on the save queue).
    CStructSerializeMethod_Base::WaitQueuedSaves();
    EXPECT_TRUE(std::filesystem::exists(Utf16ToUtf8(e.FeedbackFilePath().GetBuffer())));
    EXPECT_TRUE(Reports([&] { e.Encoder_Set_TrigOutput(0, CMyArray<Var>()); }));
}

// The list goes into the queue's ring behind what it holds, across the
// ring's end: as the one-point form packs it (a raw ring the one-pass
// packing does not take the same), and a list with a failing point raises
// its report and leaves the queue and its count as they were.
TEST_F(EngineEncoderTrig, SetTrigOutputQueuesTheListBehindTheQueuedPointsAcrossTheRingsEnd) {
    struct Row {
        const char* what;
        unsigned int rawScale;
        int failingPoint;  // -1: none
    };
    for (const Row& r : {Row{"28-bit raw ring", kRawScale, -1}, Row{"odd raw ring", 999, -1},
                         Row{"a failing point", kRawScale, 11}}) {
        engine.reset();
        Engine& e = WithLiveEncoder();
        std::vector<Var> list;
        for (int i = 0; i < 15; ++i) list.push_back(Point(1000 + 37 * i, i % 6, 1.5));
        if (r.failingPoint >= 0) list[r.failingPoint].nOutput_Pin = 4;
        // A ring of 22 slots (ten points appended to an empty one) with its
        // append position at slot 10 and one point left: the 15 points fill
        // slots 10 ... 21 and 0 ... 2. One point in the sent list ends the
        // call's wait at once.
        e.ChangeForTest([&](auto& c, auto&) {
            Engine::tEncoder_Value& live = c.gcEncoder[0];
            live.cCounter.Encoder_RingCNT_SetScale(r.rawScale);
            live.cCounter.m_cRaw = 321;
            live.cCounter.m_cExtended = 5000;
            std::vector<Engine::tTrigOutData> ten(10, Engine::Encoder_PackTrigPoint(live, Point(7)));
            live.cTrigQueue.AppendBatch(ten.data(), 10);
            Engine::tTrigOutData d;
            for (int i = 0; i < 9; ++i) live.cTrigQueue.Take(d);
            live.cTrigSent.Append(d);
        });
        const Engine::tEncoder_Value before = Record(0);
        CMyArray<Var> points;
        for (const Var& v : list) points.Add(v);
        if (r.failingPoint >= 0) {
            EXPECT_TRUE(Reports([&] { e.Encoder_Set_TrigOutput(0, points); })) << r.what;
            const Engine::tEncoder_Value after = Record(0);
            ASSERT_EQ(after.cTrigQueue.GetCount(), 1) << r.what;
            EXPECT_EQ(after.gnTrigCount[0], 0) << r.what;
            continue;
        }
        ASSERT_EQ(e.Encoder_Set_TrigOutput(0, points), 1) << r.what;
        const Packed one = PackOneByOne(before, list);
        const CMyArray<Engine::tTrigOutData> queued = Record(0).cTrigQueue.Snapshot();
        ASSERT_EQ(queued.GetSize(), 16) << r.what;
        EXPECT_EQ(queued[0].fCompare, before.cTrigQueue.Snapshot()[0].fCompare) << r.what;
        for (int i = 0; i < 15; ++i)
            EXPECT_EQ(std::memcmp(&queued[i + 1], &one.points[i], sizeof(Engine::tTrigOutData)), 0)
                << r.what << ": point " << i;
        EXPECT_EQ(Record(0).gnTrigCount[0], one.noOutput) << r.what;
    }
}

// A record whose save keeps the save queue busy for a while.
struct CSlowSave : CStructSerialize_Base {
    CMyArray<double> v;
    void PackStruct2Serializer(CStructSerializeMethod_Base& m) override { m.Pack_Var("v", v); }
};

TEST_F(EngineEncoderTrig, TheQueuedSaveListsTheConfigurationAsItIsWhenWrittenAndOutlivesNoEngine) {
    Engine& e = WithLiveEncoder();
    const std::string path = Utf16ToUtf8(e.FeedbackFilePath().GetBuffer());
    CSlowSave slow;
    for (int i = 0; i < 200000; ++i) slow.v.Add(i + 0.5);
    CStructSerializeMethod_Table table;
    CStructSerializeMethod_Base::SaveRecordTask(table, slow, CMyStringW((path + ".slow").c_str()).GetBuffer(), 0, 0);
    // Both saves wait behind the slow one: the second joins the first, which
    // lists the change made between them.
    EXPECT_EQ(e.Save_Config(), 1);
    e.ChangeForTest([](auto& c, auto&) { c.cUserConfig.bShowExtraWindow = 1; });
    EXPECT_EQ(e.Save_Config(), 1);
    const int id = Record(0).nID;
    // The engine goes while its save still waits; its destructor lets it finish.
    engine.reset();
    Engine::tControl_Config back;
    ASSERT_EQ(table.DeSerializeFromFile(back, CMyStringW(path.c_str()).GetBuffer()), 1);
    EXPECT_EQ(back.cUserConfig.bShowExtraWindow, 1);
    ASSERT_EQ(back.gcEncoder.GetSize(), 1);
    EXPECT_EQ(back.gcEncoder[0].nID, id);
}

TEST_F(EngineEncoderTrig, SetTrigOutputWithTheLinkDownEndsWithZero) {
    Engine& e = WithLiveEncoder();
    dbl.linkUp = 0;
    CMyArray<Var> points;
    points.Add(Point(10));
    EXPECT_EQ(e.Encoder_Set_TrigOutput(0, points), 0);
    EXPECT_EQ(Pending(0), 1);
    EXPECT_NE(TraceText().find("Encoder_Set_TrigOutput: 编码器 0"), std::string::npos);
}

TEST_F(EngineEncoderTrig, AnInputWithADataTypeOfItsOwnIsLeftOutOfTheExchange) {
    Engine& e = Make();
    ASSERT_EQ(e.Encoder_Init(3, 40, 0, 5), 1);
    Sample(0, 5);
    dbl.TakeServices();
    FreeAllThreads();
    EXPECT_FALSE(Reports([&] { EXPECT_EQ(e.Encoder_ExchangeTrig_Routine(14, 0), 1); }));
    EXPECT_EQ(dbl.ServiceCount("ReadDeviceReg"), 0);
    EXPECT_TRUE(Sent().empty());
}

// The points a pass sends reach the device with the controller cycle that
// runs them, after the thread reads idle. A free count read before a later
// cycle began did not hold them yet: the next pass booked them done, though
// none had fired. The pass now ends once a later cycle has begun.
TEST_F(EngineEncoderTrig, APassEndsOnceACycleAfterItsPointsHasBegun) {
    Engine& e = WithLiveEncoder();
    InStep(0, 8);
    Queue(0, {Point(10), Point(20), Point(30)});
    SetFree(8);
    dbl.PushIdleSendCount(3, 1, 12);
    dbl.onCycle = [&] { SetFree(5); };  // the device takes the three
    FreeAllThreads();
    ASSERT_EQ(e.Encoder_ExchangeTrig_Routine(-1, -1), 1);
    ASSERT_EQ(Record(0).cTrigSent.GetCount(), 3);
    dbl.onCycle = nullptr;
    FreeAllThreads();
    // A pass that sends nothing has nothing on its way: it ends without
    // waiting for a cycle.
    const long long cycles = dbl.cycles;
    ASSERT_EQ(e.Encoder_ExchangeTrig_Routine(-1, -1), 1);
    EXPECT_EQ(dbl.cycles, cycles);
    EXPECT_EQ(Done(0), 0);
    EXPECT_EQ(Pending(0), 3);
    EXPECT_EQ(Record(0).cTrigSent.GetCount(), 3);
}

TEST_F(EngineEncoderTrig, WithoutEncodersTheExchangeTakesNoThread) {
    Engine& e = Make();
    FreeAllThreads();
    EXPECT_EQ(e.Encoder_ExchangeTrig_Routine(-1, -1), 1);
    const Engine::tRuntime_State rt = e.RuntimeForTest();
    for (int t = 0; t < rt.gnPending.GetSize(); ++t) EXPECT_EQ(rt.gnPending[t], 0) << t;
}

TEST_F(EngineEncoderTrig, ADeviceInAWrongStateIsTracedAndTheOtherEncodersGoOn) {
    Engine& e = Make();
    // Encoder 47 on channel 20 (register 512), encoder 48 on channel 21 (516).
    // The trace log is the test program's, shared with the other tests
    // running at the same time: ids no other test uses keep the lines
    // counted here this test's own.
    ASSERT_EQ(e.Encoder_Init(3, 20, 47), 1);
    ASSERT_EQ(e.Encoder_Init(3, 21, 48), 1);
    Sample(47, 0);
    Sample(48, 0);
    InStep(47, 8);
    InStep(48, 8);
    Queue(47, {Point(10)});
    Queue(48, {Point(10), Point(20)});
    SetFree(3, 512, 9);  // above the learned size
    SetFree(3, 516, 8);
    dbl.PushIdleSendCount(3, 1, 12);
    const std::string cause = "F must satisfy 1 <= F <= nFifo_Size";
    const zrtest::TraceLogSince tracedBefore(TraceLogPath());
    for (int pass = 0; pass < 3; ++pass) {
        FreeAllThreads();
        EXPECT_EQ(e.Encoder_ExchangeTrig_Routine(-1, -1), 1);
    }
    // Encoder 48 sent its two points and booked them done.
    EXPECT_EQ(Done(48), 2);
    EXPECT_EQ(Pending(48), 0);
    EXPECT_EQ(Record(47).cTrigSent.GetCount(), 0);
    EXPECT_EQ(Record(47).cTrigQueue.GetCount(), 1);
    EXPECT_EQ(Record(47).nTrigFifoSize, 0);
    const std::string trace = tracedBefore.Text();
    const zrtest::TraceLogSince tracedAfter(TraceLogPath());
    EXPECT_EQ(Occurrences(trace, "nEncoder_Data_ID = 47 : "), 1);
    EXPECT_NE(trace.find(cause), std::string::npos);
    // A direct call for the one encoder still raises to its caller.
    EXPECT_TRUE(Reports([&] { e.Encoder_ExchangeTrig_Routine(14, 47); }));
    // A zero free count while the size is learned: traced, no report.
    e.ChangeForTest([](auto& c, auto&) {
        c.gcEncoder[47].nTrigFifoBase = -1;
        c.gcEncoder[47].nTrigFifoSize = 5;
    });
    SetFree(3, 512, 0);
    EXPECT_FALSE(Reports([&] { EXPECT_EQ(e.Encoder_ExchangeTrig_Routine(14, 47), 1); }));
    EXPECT_FALSE(Reports([&] { EXPECT_EQ(e.Encoder_ExchangeTrig_Routine(14, 47), 1); }));
    EXPECT_EQ(tracedAfter.Count("nEncoder_Data_ID = 47 : 读取编码器触发输出 FIFO = 0"), 1u);
    EXPECT_EQ(Record(47).nTrigFifoBase, -1);
}
