// The 2-D shape match: a target outline against a turned and shifted copy of
// itself, the line-time mapping with its clamps and refusals, the argument
// checks, concurrent matches and the recorded arguments.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "axislink/client/interface/dezuvavevuzavurodu.h"
#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/exports_onpulsehost_testhelper.h"
#include "axisplus/curve/shapematch.h"
#include "basekit/serialize/autosavevar.h"
#include "basekit/system/filetest_testhelper.h"
#include "testsupport/boxcapture.h"

namespace {

namespace X = ZR_Controler_Extend;
constexpr double kPi = 3.141592653589793;

// An asymmetric open outline of n points (x, y pairs), bent by `bend`.
std::vector<double> Outline(int n, double bend) {
    std::vector<double> p;
    for (int i = 0; i < n; ++i) {
        // Spreads x evenly from 0 to 30, so 31 points lie 1 apart; n must be at least 2. With a
        // bend of 1 the last point is at y = 18 + 3 * sin(7.5), about 20.81.
        const double s = i * 30.0 / (n - 1);
        p.insert(p.end(), {s, 0.02 * bend * s * s + 3 * std::sin(0.25 * s)});
    }
    return p;
}

// Every point turned by `degrees` about the origin and shifted.
std::vector<double> Moved(const std::vector<double>& p, double degrees, double dx, double dy) {
    // The turn comes before the shift, so the origin lands exactly on (dx, dy).
    const double c = std::cos(degrees * kPi / 180), s = std::sin(degrees * kPi / 180);
    std::vector<double> q;
    for (size_t i = 0; i < p.size(); i += 2) q.insert(q.end(), {c * p[i] - s * p[i + 1] + dx, s * p[i] + c * p[i + 1] + dy});
    return q;
}

// The line time of every point of the outline through the points.
std::vector<double> LineTimes(std::vector<double> p) {
    // A separate math object with the same parameter flags as the match itself, so the times can
    // be compared with those the match returns.
    DEZUvavevUzavurodu c;
    int F[2] = {1, 1};
    const int n = static_cast<int>(p.size() / 2);
    c.SetPositionPoints(0, p.data(), 2, n);
    c.GetOutLineParameterFromPoints(0, F, 0);
    double *dir = nullptr, *pos = nullptr, *times = nullptr;
    int dem = 0, count = 0;
    c.GetOutLineInformation(0, 0, 0, dir, pos, times, dem, count, -1);
    // The times are reached through a pointer obtained from c, so they are copied out before c is
    // destroyed.
    return std::vector<double>(times, times + count);
}

// The outputs of one match. The numbers start at -1, so a value the call did not write stands out.
struct Match {
    std::vector<double> source, lineTimes;
    double maxError = -1;
    int loops = -1;
    int result = -1;
};

// The source and the line times are taken by value and moved into the result, because the match
// overwrites both in place.
Match MatchPair(const std::vector<double>& target, std::vector<double> source, std::vector<double> lineTimes) {
    Match m;
    m.source = std::move(source);
    m.lineTimes = std::move(lineTimes);
    // The export takes a non-const pointer, so it gets a copy, which also allows the check below
    // that the target was not written.
    std::vector<double> t = target;
    m.result = X::Curve2D_MatchShape(static_cast<int>(m.source.size() / 2), m.source.data(),
                                     static_cast<int>(t.size() / 2), t.data(), static_cast<int>(m.lineTimes.size()),
                                     m.lineTimes.data(), &m.maxError, &m.loops, 20.0);
    EXPECT_EQ(t, target);  // the target is only read
    return m;
}

double PointDist(const double* a, const double* b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

class ShapeMatch : public zrplus::ExportsOnPulseHost {
protected:
    // The members are initialised in the order of declaration, and the later ones use the earlier:
    // n, then the target, then the source and the line times.
    const int n = 31;
    std::vector<double> target = Outline(n, 1.0);
    std::vector<double> source = Moved(target, 10, 2.5, -1.5);
    std::vector<double> targetTimes = LineTimes(target);
    std::vector<double> sourceTimes = LineTimes(source);
};

TEST_F(ShapeMatch, ATurnedAndShiftedCopyIsPlacedOnTheTargetAndItsLineTimesMapAcross) {
    ASSERT_EQ(static_cast<int>(targetTimes.size()), n);
    // Line times of source points, one before the start (the start point)
    // and one beyond the end (the end point).
    const std::vector<double> given = {-5,         sourceTimes[0],  sourceTimes[7], sourceTimes[15],
                                       sourceTimes[22], sourceTimes[n - 1], 1e6};
    const Match m = MatchPair(target, source, given);
    ASSERT_EQ(m.result, 1);
    EXPECT_GE(m.maxError, 0);
    EXPECT_LT(m.maxError, 1e-3);
    EXPECT_GT(m.loops, 0);
    // The match's own error bound plus a little for rounding, so the points are held to what the
    // call reported.
    const double tolerance = m.maxError + 1e-6;
    // The source is a moved copy of the target, so point i has to land on point i.
    for (int i = 0; i < n; ++i) EXPECT_LT(PointDist(&m.source[2 * i], &target[2 * i]), tolerance) << "point " << i;
    const double total = targetTimes[n - 1];
    // A turn and a shift keep lengths, so source point 7 maps to the time of target point 7. The
    // -5 is clamped to the start and 1e6 to the end, hence the doubled 0 and the doubled total.
    const std::vector<double> want = {0, 0, targetTimes[7], targetTimes[15], targetTimes[22], total, total};
    ASSERT_EQ(m.lineTimes.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(m.lineTimes[i], want[i], 1e-3 * total) << "line time " << i;
}

TEST_F(ShapeMatch, DecreasingLineTimesAreRefusedAfterTheSourceIsPlaced) {
    std::vector<double> src = source, times = {sourceTimes[10], sourceTimes[5]};
    double err = 0;
    int loops = 0;
    EXPECT_THROW(X::Curve2D_MatchShape(n, src.data(), n, target.data(), 2, times.data(), &err, &loops, 20.0),
                 CMy_Assert_Exception);
    // The line times are written back at the very end of a match, so the refused ones still hold
    // what was given.
    EXPECT_EQ(times, (std::vector<double>{sourceTimes[10], sourceTimes[5]}));
    EXPECT_LT(PointDist(&src[0], &target[0]), 1e-3);  // already overwritten by the placed points
}

TEST_F(ShapeMatch, TheFiniteRuleNamesEachArrayAndElementBeforeAnythingIsWritten) {
    // which selects the source, the target or the line times. element counts doubles, so 7 in the
    // source is the y of point 3.
    struct Case {
        int which, element;
        const char16_t* text;
    };
    const Case cases[] = {
        {0, 7, u"ZR_Controler_Extend::Curve2D_MatchShape2->gfPoint_Src[7]=NaN"},
        {1, 4, u"ZR_Controler_Extend::Curve2D_MatchShape2->gfPoint_Target[4]=1e21"},
        {2, 1, u"ZR_Controler_Extend::Curve2D_MatchShape2->gfMatchLineTime[1]=1.#INF"},
    };
    zrtest::BoxCapture boxes;
    for (const Case& c : cases) {
        std::vector<double> src = source, tgt = target, times = {0.0, 1.0, 2.0};
        double* arrays[3] = {src.data(), tgt.data(), times.data()};
        // 1e21 is finite in the usual sense but refused as well, so the rule also limits the size
        // of a value.
        arrays[c.which][c.element] = c.which == 0 ? std::nan("") : c.which == 1 ? 1e21 : INFINITY;
        // The copies are taken after the bad value is put in, so they show the input exactly as
        // the call received it.
        const std::vector<double> srcBefore = src, timesBefore = times;
        double err = -1;
        int loops = -1;
        EXPECT_THROW(X::Curve2D_MatchShape(n, src.data(), n, tgt.data(), 3, times.data(), &err, &loops, 20.0),
                     CMy_Assert_Exception);
        const std::vector<std::u16string> texts = boxes.Texts();
        // One bad value gives one box; the check is fatal because texts[0] is read next.
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_NE(texts[0].find(c.text), std::u16string::npos) << std::string(texts[0].begin(), texts[0].end());
        EXPECT_EQ(src.size(), srcBefore.size());
        for (size_t i = 0; i < src.size(); ++i)
            if (!(c.which == 0 && i == static_cast<size_t>(c.element))) {
                // The planted NaN is left out, since NaN never equals itself.
                EXPECT_EQ(src[i], srcBefore[i]);
            }
        EXPECT_EQ(err, -1);
        EXPECT_EQ(loops, -1);
    }
    // The refusals leave their text in a static member, so it is emptied for later tests.
    CVCDumpMessage::m_cErrorMsg.Empty();
}

TEST_F(ShapeMatch, EmptyInputsGiveOneAndWriteNothing) {
    double src[2] = {7, 8}, tgt[2] = {1, 2}, times[1] = {3};
    double err = -1;
    int loops = -1;
    // Used as bits: 1 empties the source, 2 the target and 4 the line times. So 4 gives counts of
    // 1, 1 and 0, while 0 leaves nothing empty and is skipped below.
    for (int counts : {0, 1, 2, 4}) {
        const int ns = counts & 1 ? 0 : 1, nt = counts & 2 ? 0 : 1, nl = counts == 4 ? 0 : 1;
        if (ns && nt && nl) continue;
        EXPECT_EQ(X::Curve2D_MatchShape(ns, src, nt, tgt, nl, times, &err, &loops, 1.0), 1) << counts;
    }
    EXPECT_EQ(X::Curve2D_MatchShape(0, src, 0, tgt, 0, times, &err, &loops, 1.0), 1);
    EXPECT_EQ(src[0], 7);
    EXPECT_EQ(times[0], 3);
    EXPECT_EQ(err, -1);
    EXPECT_EQ(loops, -1);
    // The null check precedes the shortcut for empty input, so a null source is refused even with
    // a count of 0.
    EXPECT_THROW(X::Curve2D_MatchShape(0, nullptr, 0, tgt, 0, times, &err, &loops, 1.0), CMy_Assert_Exception);
}

TEST_F(ShapeMatch, ConcurrentMatchesGiveTheResultsOfTheSameMatchesOneAfterAnother) {
    struct Pair {
        std::vector<double> target, source, times;
    };
    std::vector<Pair> pairs;
    // The pairs differ in size, bend, turn and shift, so data mixed up between threads would show.
    // For k = 3 there are 27 points with a bend of 2, turned by 13 degrees and shifted by (-2,
    // 1.5).
    for (int k = 0; k < 4; ++k) {
        Pair p;
        p.target = Outline(21 + 2 * k, 0.5 + 0.5 * k);
        p.source = Moved(p.target, 4.0 + 3 * k, 1.0 - k, 0.5 * k);
        const std::vector<double> st = LineTimes(p.source);
        // Third, middle and third from last, in rising order as the match demands; for 27 points
        // these are 2, 13 and 24.
        p.times = {st[2], st[st.size() / 2], st[st.size() - 3]};
        pairs.push_back(p);
    }
    // The concurrent results are sized beforehand, so a thread writes just its own element and the
    // vector never moves.
    std::vector<Match> serial, concurrent(pairs.size());
    for (const Pair& p : pairs) serial.push_back(MatchPair(p.target, p.source, p.times));
    std::vector<std::thread> threads;
    for (size_t k = 0; k < pairs.size(); ++k)
        threads.emplace_back([&, k] { concurrent[k] = MatchPair(pairs[k].target, pairs[k].source, pairs[k].times); });
    for (auto& th : threads) th.join();
    for (size_t k = 0; k < pairs.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "pair " << k);
        ASSERT_EQ(concurrent[k].result, 1);
        // Both runs lie within their own error of the same target, so they can differ from each
        // other by at most the sum of the two errors.
        const double tolerance = serial[k].maxError + concurrent[k].maxError + 1e-6;
        EXPECT_LT(serial[k].maxError, 1e-3);
        EXPECT_LT(concurrent[k].maxError, 1e-3);
        for (size_t i = 0; i < pairs[k].source.size(); i += 2)
            EXPECT_LT(PointDist(&concurrent[k].source[i], &serial[k].source[i]), tolerance) << i / 2;
        for (size_t i = 0; i < pairs[k].times.size(); ++i)
            EXPECT_NEAR(concurrent[k].lineTimes[i], serial[k].lineTimes[i], 1e-3) << i;
    }
}

TEST_F(ShapeMatch, TheCallsArgumentsAreRecordedBeforeTheSearch) {
    filetest::TempDir dir;
    const std::u16string path = Utf8ToUtf16(dir.path() + "/store.dat");
    // The store is static, so it is emptied first; the single cell expected below is then the one
    // from this call.
    CAutoSaveVar2File::ResetForTest();
    CAutoSaveVar2File::SetFilePath(path.c_str());
    std::vector<double> src = source, times = {sourceTimes[3], sourceTimes[9]};
    X::tExVar var;
    var.nSamplePointCount = 12;
    double err = 0;
    int loops = 0;
    ASSERT_EQ(X::Curve2D_MatchShape2(n, src.data(), n, target.data(), 2, times.data(), err, loops, 20.0, var), 1);

    ASSERT_EQ(CAutoSaveVar2File::m_cImp.m_arrCell.GetSize(), 1);
    CAutoSaveVar2File::CDataCell& cell = CAutoSaveVar2File::m_cImp.m_arrCell[0];
    EXPECT_EQ(std::u16string(cell.strFunction.GetBuffer()), u"ZR_Controler_Extend::Curve2D_MatchShape2");
    const std::u16string sig = cell.strFuncSig.GetBuffer();
    EXPECT_NE(sig.find(u"Curve2D_MatchShape2"), std::u16string::npos);
    int ns = 0, nt = 0, nl = 0, nSample = 0, nLoops = 0;
    CMyArray<double> rs, rt, rl;
    double time = 0, K = -1, P = -1;
    CStructSerializeMethod_HashOpt method;
    // The variables have to follow the order and the types in which the arguments were recorded,
    // since the values are read back one after another.
    method.DeSerialize_VariableArg(cell.cVarBuf, sig.c_str(), ns, rs, nt, rt, nl, rl, time, K, P, nSample, nLoops);
    EXPECT_EQ(ns, n);
    EXPECT_EQ(nt, n);
    EXPECT_EQ(nl, 2);
    ASSERT_EQ(rs.GetSize(), 2 * n);
    // The array passed to the call now holds the placed points, so the comparison uses the
    // fixture's source.
    for (int i = 0; i < 2 * n; ++i) EXPECT_EQ(rs[i], source[i]);  // as given, before placing
    ASSERT_EQ(rt.GetSize(), 2 * n);
    EXPECT_EQ(rt[5], target[5]);
    ASSERT_EQ(rl.GetSize(), 2);
    EXPECT_EQ(rl[1], sourceTimes[9]);
    EXPECT_EQ(time, 20.0);
    // This and the next value were not set by the test, so they show the defaults of tExVar, as
    // does the loop limit of 100000.
    EXPECT_EQ(K, 0.0);
    EXPECT_EQ(P, 0.7);
    EXPECT_EQ(nSample, 12);
    EXPECT_EQ(nLoops, 100000);
    // The store and its path are reset before the temporary directory goes away, so later matches
    // do not record into it.
    CAutoSaveVar2File::ResetForTest();
    CAutoSaveVar2File::SetFilePath(u"");
}

}  // namespace
