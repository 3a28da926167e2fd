#include "drawconv/plt/executepltcmd.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "basekit/threads/waitableevent.h"
#include "testsupport/allocrefusal.h"

namespace {

PLT_CMD Rec(float type, std::initializer_list<float> params = {}) {
    PLT_CMD r;
    r.fType = type;
    int i = 0;
    for (float p : params) r.fParam[i++] = p;
    return r;
}
PLT_CMD Pt(float x, float y) { return Rec(10, {x, y}); }
const PLT_CMD kIN = Rec(1), kPD = Rec(8), kPU = Rec(9), kPG = Rec(14);
PLT_CMD SP(float pen) { return Rec(6, {pen}); }

void Fill(CMyMemFile& f, const std::vector<PLT_CMD>& recs) {
    f.SetLength(0);
    f.SeekToBegin();
    for (const PLT_CMD& r : recs) f.Write(&r, sizeof r);
    f.SeekToBegin();
}

struct Expected {
    int type;
    std::vector<double> params;  // leading params checked
    std::vector<VECTOR> points;
};

void ExpectGroups(const CPltCmdArray& out, const std::vector<Expected>& want) {
    ASSERT_EQ(out.GetSize(), static_cast<int>(want.size()));
    for (int i = 0; i < out.GetSize(); ++i) {
        SCOPED_TRACE("group " + std::to_string(i));
        const SPLITED_PLT_CMD* g = out.GetAt(i);
        EXPECT_EQ(g->type, want[i].type);
        for (size_t k = 0; k < want[i].params.size(); ++k) EXPECT_NEAR(g->param[k], want[i].params[k], 1e-6) << k;
        ASSERT_EQ(g->points.GetSize(), static_cast<int>(want[i].points.size()));
        for (int k = 0; k < g->points.GetSize(); ++k) {
            EXPECT_NEAR(g->points[k].x, want[i].points[k].x, 1e-5) << k;
            EXPECT_NEAR(g->points[k].y, want[i].points[k].y, 1e-5) << k;
        }
    }
}

int SplitRecords(const std::vector<PLT_CMD>& recs, CPltCmdArray& out, double threshold = 0.6,
                 CSplitePltCmd2Group* splitter = nullptr) {
    CMyMemFile in;
    Fill(in, recs);
    CSplitePltCmd2Group local;
    return (splitter ? splitter : &local)->Split(&in, &out, threshold);
}

TEST(SplitePltCmd2GroupTest, PenChangeTravelAndDrawing) {
    CPltCmdArray out;
    ASSERT_EQ(SplitRecords({kIN, SP(1), kPU, Pt(10, 0), kPD, Pt(20, 0), Pt(30, 0), kPU, kPG}, out), 1);
    ExpectGroups(out, {{9, {0}, {{0, 0}}},
                       {6, {1, 0}, {{0, 0}}},
                       {8, {1}, {{10, 0}}},
                       {10, {1}, {{10, 0}, {20, 0}, {30, 0}}},
                       {9, {1}, {{30, 0}}}});

    // A pen changed while it is down is lifted for the change and put down
    // again, so the drawing goes on with the new pen.
    CPltCmdArray down;
    ASSERT_EQ(SplitRecords({kIN, SP(1), kPD, Pt(10, 0), SP(2), Pt(20, 0), kPU, kPG}, down), 1);
    ExpectGroups(down, {{6, {1, 0}, {{0, 0}}},
                        {8, {1}, {{0, 0}}},
                        {10, {1}, {{0, 0}, {10, 0}}},
                        {9, {1}, {{10, 0}}},
                        {6, {2, 1}, {{10, 0}}},
                        {8, {2}, {{10, 0}}},
                        {10, {2}, {{10, 0}, {20, 0}}},
                        {9, {2}, {{20, 0}}}});
}

TEST(SplitePltCmd2GroupTest, CornersRepeatsAndPenUpRuns) {
    const float c = static_cast<float>(10 + 10 * std::cos(0.5)), s = static_cast<float>(10 * std::sin(0.5));
    struct Case {
        const char* name;
        std::vector<PLT_CMD> recs;
        std::vector<Expected> want;
    } cases[] = {
        {"right angle splits, joint shared",
         {kPD, Pt(10, 0), Pt(10, 10), kPU},
         {{8, {0}, {{0, 0}}}, {10, {0}, {{0, 0}, {10, 0}}}, {10, {0}, {{10, 0}, {10, 10}}}, {9, {0}, {{10, 10}}}}},
        {"half a radian does not split",
         {kPD, Pt(10, 0), Pt(c, s), kPU},
         {{8, {0}, {{0, 0}}}, {10, {0}, {{0, 0}, {10, 0}, {c, s}}}, {9, {0}, {{c, s}}}}},
        {"repeated points dropped",
         {kPD, Pt(0, 0), Pt(10, 0), Pt(10, 0), Pt(20, 0), Pt(20, 0), kPU},
         {{8, {0}, {{0, 0}}}, {10, {0}, {{0, 0}, {10, 0}, {20, 0}}}, {9, {0}, {{20, 0}}}}},
        {"pen-up run moves the position only",
         {kPU, Pt(5, 5), kPD, kPU},
         {{9, {0}, {{0, 0}}}, {8, {0}, {{5, 5}}}, {9, {0}, {{5, 5}}}}},
        {"circle with the pen up, arc with the pen up gives nothing but turns",
         {kPU, Pt(10, 0), Rec(26, {5, 1}), Rec(25, {0, 0, 90, 2}), kPD, kPU},
         {{9, {0}, {{0, 0}}}, {26, {0, 5, 1}, {{10, 0}}}, {8, {0}, {{0, 10}}}, {9, {0}, {{0, 10}}}}},
        {"arc with the pen down; the next run starts at its end",
         {kPU, Pt(10, 0), kPD, Rec(25, {0, 0, 90, 2}), Pt(0, 20), kPU},
         {{9, {0}, {{0, 0}}},
          {8, {0}, {{10, 0}}},
          {25, {0, 0, 0, 90, 2}, {{10, 0}}},
          {10, {0}, {{0, 10}, {0, 20}}},
          {9, {0}, {{0, 20}}}}},
        // Its cosine rounds to just below -1: still a full reversal.
        {"a reversal splits",
         {kPD, Pt(0.1f, 0.3f), Pt(-0.05f, -0.15f), kPU},
         {{8, {0}, {{0, 0}}},
          {10, {0}, {{0, 0}, {0.1, 0.3}}},
          {10, {0}, {{0.1, 0.3}, {-0.05, -0.15}}},
          {9, {0}, {{-0.05, -0.15}}}}},
        {"line type carries type and length",
         {Rec(7, {2, 4.5f}), kPG},
         {{7, {2, 4.5}, {{0, 0}}}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CPltCmdArray out;
        EXPECT_EQ(SplitRecords(k.recs, out), 1);
        ExpectGroups(out, k.want);
    }
}

TEST(SplitePltCmd2GroupTest, RunEndingEarlyKeepsGroupsAndFails) {
    struct Case {
        const char* name;
        std::vector<PLT_CMD> recs;
        int groups;
        const char* why;
    } cases[] = {
        {"pen 9", {kPD, Pt(10, 0), SP(9), kPD, Pt(20, 0), kPU}, 2, "pen 9 at record 2"},
        {"negative pen", {kPD, SP(-1), kPU}, 1, "pen -1 at record 1"},
        {"NaN pen", {kPD, SP(std::nanf("")), kPU}, 1, "at record 1"},
        {"unknown record type", {kPD, Rec(3), kPU}, 1, "record of unknown type at record 1"},
        {"NaN record type", {kPD, Rec(std::nanf("")), kPU}, 1, "record of unknown type at record 1"},
        {"input ends inside points", {kPD, Pt(10, 0), Pt(20, 0)}, 1, "input ends inside a run of points"},
        // (10, 0) half a turn about (-2.5e38, 0) ends at -5e38, beyond a float.
        {"arc ending beyond a record's range",
         {kPU, Pt(10, 0), Rec(25, {-2.5e38f, 0, 180, 2}), kPD, kPU},
         1,
         "arc ends outside the range of a record at record 2"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CPltCmdArray out;
        CSplitePltCmd2Group splitter;
        EXPECT_EQ(SplitRecords(k.recs, out, 0.6, &splitter), 0);
        EXPECT_EQ(out.GetSize(), k.groups);
        EXPECT_NE(splitter.LastRunEnd().find(k.why), std::string::npos) << splitter.LastRunEnd();
        EXPECT_EQ(splitter.GetSplitCount(), 0);
    }
}

TEST(SplitePltCmd2GroupTest, EmptyInputAndReuse) {
    CSplitePltCmd2Group splitter;
    CPltCmdArray out;
    EXPECT_EQ(SplitRecords({}, out, 0.6, &splitter), 1);
    EXPECT_EQ(out.GetSize(), 0);
    // A second split on the same object empties the output first.
    EXPECT_EQ(SplitRecords({kPD, kPU}, out, 0.6, &splitter), 1);
    EXPECT_EQ(out.GetSize(), 2);
    EXPECT_EQ(SplitRecords({kPU}, out, 0.6, &splitter), 1);
    EXPECT_EQ(out.GetSize(), 1);
    EXPECT_EQ(splitter.GetSplitCount(), 3);
}

TEST(SplitePltCmd2GroupTest, CorpusRecordFile) {
    std::ifstream f(std::string(DRAWCONV_TESTDATA) + "/plt/records/in_sp1_pa10_20_pg.rec", std::ios::binary);
    ASSERT_TRUE(f);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    CMyMemFile in;
    in.Write(bytes.data(), static_cast<unsigned>(bytes.size()));
    in.SeekToBegin();
    CSplitePltCmd2Group splitter;
    CPltCmdArray out;
    ASSERT_EQ(splitter.Split(&in, &out, 0.6), 1);
    ExpectGroups(out, {{6, {1, 0}, {{0, 0}}}});
}

TEST(ExecutePltCmdTest, GetNextCmdGroupConsumesAndEnds) {
    CMyMemFile in, group;
    Fill(in, {kPD, Pt(1, 1), Pt(2, 2), Pt(2, 0), kPU});
    PLT_SPLIT_STATE st;
    st.input = &in;
    st.mode = 2;
    st.angleThreshold = 0.6;
    std::vector<std::pair<int, int>> seen;  // result, records in the group
    for (int guard = 0; guard < 20; ++guard) {
        const int before = st.index;
        const int r = CExecutePltCmd::GetNextCmdGroup(&st, &group);
        if (r == 0) break;
        EXPECT_GT(st.index, before);
        seen.push_back({r, static_cast<int>(group.GetLength() / sizeof(PLT_CMD))});
    }
    const std::vector<std::pair<int, int>> want = {{1, 1}, {1, 3}, {1, 2}, {1, 1}};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(CExecutePltCmd::GetNextCmdGroup(&st, &group), 0);
}

// The type of a record decides its group: the command types are a group of
// one record, type 10 is a point, and every other value (fractions, signed
// zero, out of range, not a number) is a record of unknown type.
TEST(ExecutePltCmdTest, EachRecordTypeValueMakesItsGroupOrFails) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> unknown = {0.0f, -0.0f, -1.0f, -8.0f, 8.5f, std::nextafter(10.0f, 11.0f),
                                  std::nextafter(1.0f, 0.0f), 27.0f, 255.0f, 256.0f, 1e30f, nan, -nan, inf};
    for (int t = 2; t <= 24; ++t)
        if (t != 6 && t != 7 && t != 8 && t != 9 && t != 10 && t != 14) unknown.push_back(static_cast<float>(t));
    for (const float type : {1.0f, 6.0f, 7.0f, 8.0f, 9.0f, 14.0f, 25.0f, 26.0f}) {
        CMyMemFile in, group;
        Fill(in, {Rec(type, {3, 4}), kPU});
        PLT_SPLIT_STATE st;
        st.input = &in;
        EXPECT_EQ(CExecutePltCmd::GetNextCmdGroup(&st, &group), 1) << type;
        EXPECT_EQ(group.GetLength(), sizeof(PLT_CMD)) << type;
        EXPECT_EQ(st.index, 1) << type;
    }
    {
        CMyMemFile in, group;
        Fill(in, {Pt(3, 4), kPU});
        PLT_SPLIT_STATE st;
        st.input = &in;
        EXPECT_EQ(CExecutePltCmd::GetNextCmdGroup(&st, &group), 1);
        EXPECT_EQ(group.GetLength(), 2 * sizeof(PLT_CMD));  // the start point and the point
    }
    for (const float type : unknown) {
        for (const bool afterPoint : {false, true}) {
            CMyMemFile in, group;
            std::vector<PLT_CMD> recs;
            if (afterPoint) recs.push_back(Pt(3, 4));
            recs.push_back(Rec(type, {5, 6}));
            recs.push_back(kPU);
            Fill(in, recs);
            PLT_SPLIT_STATE st;
            st.input = &in;
            EXPECT_EQ(CExecutePltCmd::GetNextCmdGroup(&st, &group), -1) << type << " after a point " << afterPoint;
            EXPECT_EQ(st.index, afterPoint ? 1 : 0) << type;
        }
    }
}

// The corner decision against the arc cosine it stands for: three points a,
// b, c with the turn at b near each threshold (and exact reversals), in mode
// 2 (c taken or not) and mode 1 with a length jump (result 3 or 5).
TEST(ExecutePltCmdTest, CornerDecisionIsThatOfTheArcCosine) {
    std::mt19937 rng(20261229);
    std::uniform_real_distribution<double> jitter(-2e-6, 2e-6);
    std::uniform_int_distribution<int> coord(-50, 50);
    const double kPi = 3.141592653589793;
    int checked = 0;
    for (const double threshold : {0.0, 1e-7, 0.3, 1.0, kPi / 2, 3.0, 3.1415926, kPi, 4.0}) {
        for (int i = 0; i < 400; ++i) {
            const float ax = 0, ay = 0, bx = 1000, by = 0;
            float cx, cy;
            if (i % 2 == 0) {
                // A turn close to the threshold.
                const double turn = std::min(threshold, kPi) + jitter(rng);
                const double len = i % 4 == 0 ? 1000 : 5000;  // 5000: a length jump for mode 1
                cx = static_cast<float>(bx + len * std::cos(turn));
                cy = static_cast<float>(by + len * std::sin(turn));
            } else if (i % 3 == 0) {
                // A reversal: a turn of exactly pi.
                cx = static_cast<float>(bx - 1 - (coord(rng) + 50));
                cy = 0;
            } else {
                // Small whole numbers: straight runs, right angles, any turn.
                cx = static_cast<float>(bx + coord(rng));
                cy = static_cast<float>(coord(rng));
            }
            const double d1x = static_cast<double>(bx) - ax, d1y = static_cast<double>(by) - ay;
            const double d2x = static_cast<double>(cx) - bx, d2y = static_cast<double>(cy) - by;
            const double l1 = std::sqrt(d1x * d1x + d1y * d1y), l2 = std::sqrt(d2x * d2x + d2y * d2y);
            if (l2 == 0) continue;
            double c = (d1x * d2x + d1y * d2y) / (l1 * l2);
            if (std::fabs(c) > 1) c = c > 0 ? 1.0 : -1.0;
            const bool exceeds = std::acos(c) > threshold;
            for (const int mode : {1, 2}) {
                CMyMemFile in, group;
                Fill(in, {Pt(bx, by), Pt(cx, cy), kPU});
                PLT_SPLIT_STATE st;
                st.input = &in;
                st.mode = mode;
                st.angleThreshold = threshold;
                st.previous = Pt(ax, ay);
                // The first group is the run a, b and, when taken, c.
                const int r = CExecutePltCmd::GetNextCmdGroup(&st, &group);
                const int records = static_cast<int>(group.GetLength() / sizeof(PLT_CMD));
                SCOPED_TRACE("threshold " + std::to_string(threshold) + " mode " + std::to_string(mode) + " c " +
                             std::to_string(c));
                if (mode == 1 && (l2 > 3.0 * l1 || l2 < l1 / 3.0)) {
                    EXPECT_EQ(r, exceeds ? 3 : 5);
                    EXPECT_EQ(records, 2);
                } else {
                    EXPECT_EQ(r, 1);
                    EXPECT_EQ(records, exceeds ? 2 : 3);
                }
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 5000);
}

// The groups of a split come from blocks kept for the next split: a large
// split followed by a small one hands out clean groups (no parameters or
// points of the earlier ones), and a third large one matches the first.
TEST(SplitePltCmd2GroupTest, ReusedGroupsStartClean) {
    std::vector<PLT_CMD> big = {kIN, SP(2)};
    for (int i = 0; i < 5000; ++i) {
        big.push_back(kPU);
        big.push_back(Pt(static_cast<float>(i), 0));
        big.push_back(kPD);
        big.push_back(Pt(static_cast<float>(i), 7));
        big.push_back(Pt(static_cast<float>(i) + 3, 9));
        big.push_back(Rec(7, {2, 40}));
    }
    big.push_back(kPG);
    CSplitePltCmd2Group splitter;
    CPltCmdArray out;
    ASSERT_EQ(SplitRecords(big, out, 0.6, &splitter), 1);
    const int n = out.GetSize();
    ASSERT_GT(n, 20000);
    std::vector<SPLITED_PLT_CMD> first;
    for (int i = 0; i < n; ++i) first.push_back(*out.GetAt(i));

    ASSERT_EQ(SplitRecords({kIN, SP(1), kPD, kPU, kPG}, out, 0.6, &splitter), 1);
    ExpectGroups(out, {{6, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {{0, 0}}},
                       {8, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {{0, 0}}},
                       {9, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {{0, 0}}}});

    ASSERT_EQ(SplitRecords(big, out, 0.6, &splitter), 1);
    ASSERT_EQ(out.GetSize(), n);
    for (int i = 0; i < n; ++i) {
        const SPLITED_PLT_CMD* g = out.GetAt(i);
        ASSERT_EQ(g->type, first[i].type) << i;
        for (int k = 0; k < 10; ++k) ASSERT_EQ(g->param[k], first[i].param[k]) << i;
        ASSERT_EQ(g->points.GetSize(), first[i].points.GetSize()) << i;
        for (int k = 0; k < g->points.GetSize(); ++k) {
            ASSERT_EQ(g->points[k].x, first[i].points[k].x) << i;
            ASSERT_EQ(g->points[k].y, first[i].points[k].y) << i;
        }
    }
    // Groups taken over with Add sit beside the array's own and go with it.
    out.Add(new SPLITED_PLT_CMD);
    EXPECT_EQ(out.GetSize(), n + 1);
    EXPECT_EQ(out.Clear(), 1);
    EXPECT_EQ(out.GetSize(), 0);
}

// A walker whose pen-up event waits on a gate, so a run can be held active.
class GatedWalker : public CExecutePltCmd {
public:
    GatedWalker() : m_gate(new CWaitableEvent(true, false)), m_entered(new CWaitableEvent(true, false)) {}
    ~GatedWalker() override {
        m_gate->Set();
        StopExecute(-1);
        m_gate->Release();
        m_entered->Release();
    }
    int DoPenUp(PLT_EXEC_STATE*) override {
        m_entered->Set();
        m_gate->Wait(5000);
        ++m_penUps;
        return 1;
    }
    int DoInitialize(PLT_EXEC_STATE*) override { return 1; }
    int DoPenDown(PLT_EXEC_STATE*) override { return 1; }
    int DoLineType(PLT_EXEC_STATE*, const double*) override { return 1; }
    int DoChangePen(PLT_EXEC_STATE*) override { return 1; }
    int DoPolyline(PLT_EXEC_STATE*, CMyArray<VECTOR>*) override { return 1; }
    int DoArcAbsolute(PLT_EXEC_STATE*, const double*) override { return 1; }
    int DoCircle(PLT_EXEC_STATE*, const double*) override { return 1; }
    int DoPage(PLT_EXEC_STATE*) override { return 1; }

    CWaitableEvent* m_gate;
    CWaitableEvent* m_entered;
    std::atomic<int> m_penUps{0};
};

TEST(ExecutePltCmdTest, OneRunAtATimeAndStopBetweenGroups) {
    GatedWalker w;
    CMyMemFile in;
    Fill(in, {kPU, kPU, kPU});
    ASSERT_EQ(w.StartExecute(&in, 2, 0.6), 1);
    ASSERT_EQ(w.m_entered->Wait(5000), WAIT_OBJECT_0);
    EXPECT_EQ(w.StartExecute(&in, 2, 0.6), 0);  // the idle token is held
    EXPECT_EQ(w.StopExecute(0), 1);              // only asks
    EXPECT_EQ(w.StopExecute(20), 0);             // still inside the event
    w.m_gate->Set();
    EXPECT_EQ(w.StopExecute(5000), 1);
    // The stop took effect between groups: the first pen-up only.
    EXPECT_EQ(w.m_penUps.load(), 1);
    EXPECT_FALSE(w.LastRunComplete());
    // Idle again: a new run starts and runs to its end.
    ASSERT_EQ(w.StartExecute(&in, 2, 0.6), 1);
    EXPECT_EQ(w.StopExecute(-1), 1);
}

TEST(ExecutePltCmdTest, DestroyingDuringARunJoinsTheWorker) {
    std::vector<PLT_CMD> recs;
    recs.push_back(kPD);
    for (int i = 0; i < 200000; ++i) recs.push_back(Pt(static_cast<float>(i % 2), static_cast<float>(i)));
    recs.push_back(kPU);
    CMyMemFile in;
    Fill(in, recs);
    auto done = std::async(std::launch::async, [&in] {
        for (int i = 0; i < 5; ++i) {
            auto* s = new CSplitePltCmd2Group;
            // Started directly, so the run is still active when the splitter goes.
            EXPECT_EQ(s->StartExecute(&in, 2, 0.6), 1);
            delete s;
        }
    });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

// A walker whose pen-up event runs out of memory on the worker; with keep,
// nothing more can be allocated there afterwards, as when the process's
// address space is used up.
class OutOfMemoryWalker : public GatedWalker {
public:
    explicit OutOfMemoryWalker(bool keep) : m_keep(keep) {}
    int DoPenUp(PLT_EXEC_STATE*) override {
        m_entered->Set();
        RefuseAllocationsOnThisThread(m_keep);
        throw std::bad_alloc();
    }

private:
    const bool m_keep;
};

// The run ends early with the reason and the walker is idle again: neither
// the handling of the failure nor its trace throws from the worker's top,
// which would end the process.
TEST(ExecutePltCmdTest, AWorkerOutOfMemoryEndsTheRunNotTheProcess) {
    for (const bool keep : {false, true}) {
        OutOfMemoryWalker w(keep);
        CMyMemFile in;
        Fill(in, {kPU, kPU});
        ASSERT_EQ(w.StartExecute(&in, 2, 0.6), 1);
        ASSERT_EQ(w.m_entered->Wait(5000), WAIT_OBJECT_0) << keep;
        EXPECT_EQ(w.StopExecute(5000), 1);
        EXPECT_FALSE(w.LastRunComplete());
        EXPECT_EQ(w.LastRunEnd(), keep ? "out of memory" : "record walker failed: std::bad_alloc");
    }
}


// Groups of a split read from a record file a piece at a time, the same as
// those of the whole file in memory: runs of points, corners and commands
// crossing the pieces, one run longer than a piece, a partial record at the
// end. The sink form hands out the same groups one by one.
class RecordsFile {
public:
    explicit RecordsFile(const std::vector<PLT_CMD>& recs, size_t extraBytes = 0) {
        char tmpl[] = "/tmp/zr_split_file_XXXXXX";
        m_fd = ::mkstemp(tmpl);
        ::unlink(tmpl);
        std::string bytes(reinterpret_cast<const char*>(recs.data()), recs.size() * sizeof(PLT_CMD));
        bytes.append(extraBytes, '\x7f');
        EXPECT_EQ(::write(m_fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    ~RecordsFile() { ::close(m_fd); }
    int Rewound() const {
        ::lseek(m_fd, 0, SEEK_SET);
        return m_fd;
    }

private:
    int m_fd = -1;
};

struct KeepGroups : IPltGroupSink {
    std::vector<SPLITED_PLT_CMD> groups;
    void OnGroup(const SPLITED_PLT_CMD& g) override { groups.push_back(g); }
};

bool SameGroup(const SPLITED_PLT_CMD& a, const SPLITED_PLT_CMD& b) {
    if (a.type != b.type || a.points.GetSize() != b.points.GetSize()) return false;
    for (int k = 0; k < 10; ++k)
        if (a.param[k] != b.param[k]) return false;
    for (int k = 0; k < a.points.GetSize(); ++k)
        if (a.points[k].x != b.points[k].x || a.points[k].y != b.points[k].y) return false;
    return true;
}

TEST(SplitePltCmd2GroupTest, RecordFileReadInPiecesSplitsAlike) {
    std::mt19937 rng(20261229);
    std::uniform_real_distribution<float> coord(0, 1000);
    std::vector<PLT_CMD> recs{kIN, SP(1)};
    while (recs.size() * sizeof(PLT_CMD) < (3u << 20)) {
        recs.push_back(rng() % 5 == 0 ? kPU : kPD);
        if (rng() % 40 == 0) recs.push_back(SP(static_cast<float>(rng() % 9)));
        const int n = 1 + static_cast<int>(rng() % 12);
        for (int i = 0; i < n; ++i) recs.push_back(rng() % 7 == 0 ? recs.back() : Pt(coord(rng), coord(rng)));
    }
    // A straight run of 40,000 points (1.7 MiB) stays one group over pieces.
    recs.push_back(kPD);
    for (int i = 0; i < 40000; ++i) recs.push_back(Pt(static_cast<float>(i), 5));
    recs.push_back(kPU);
    recs.push_back(kPG);

    CPltCmdArray whole;
    ASSERT_EQ(SplitRecords(recs, whole), 1);
    ASSERT_GT(whole.GetSize(), 50000);
    for (const size_t extra : {size_t{0}, size_t{17}}) {
        SCOPED_TRACE("trailing bytes " + std::to_string(extra));
        RecordsFile file(recs, extra);
        CSplitePltCmd2Group splitter;
        CPltCmdArray pieces;
        ASSERT_NE(splitter.TakeInput(), nullptr);
        splitter.SetInputSource(file.Rewound());
        ASSERT_EQ(splitter.SplitTakenInput(&pieces, 0.6), 1) << splitter.LastRunEnd();
        ASSERT_EQ(pieces.GetSize(), whole.GetSize());
        for (int i = 0; i < whole.GetSize(); ++i) ASSERT_TRUE(SameGroup(*pieces.GetAt(i), *whole.GetAt(i))) << i;

        KeepGroups sink;
        ASSERT_NE(splitter.TakeInput(), nullptr);
        splitter.SetInputSource(file.Rewound());
        ASSERT_EQ(splitter.SplitTakenInput(&sink, 0.6), 1) << splitter.LastRunEnd();
        splitter.SetInputSource(-1);
        ASSERT_EQ(static_cast<int>(sink.groups.size()), whole.GetSize());
        for (int i = 0; i < whole.GetSize(); ++i) ASSERT_TRUE(SameGroup(sink.groups[i], *whole.GetAt(i))) << i;
    }

    // A run ending early names the record counted from the file's start.
    std::vector<PLT_CMD> bad(recs.begin(), recs.end() - 3);
    bad.push_back(SP(9));
    RecordsFile file(bad);
    CSplitePltCmd2Group splitter;
    CPltCmdArray out;
    ASSERT_NE(splitter.TakeInput(), nullptr);
    splitter.SetInputSource(file.Rewound());
    EXPECT_EQ(splitter.SplitTakenInput(&out, 0.6), 0);
    EXPECT_EQ(splitter.LastRunEnd(), "pen 9 at record " + std::to_string(bad.size() - 1));
}

}  // namespace
