// The stream interpolation worker: lines of points become planned sections,
// handed out in order, joining at exact input points without a speed jump.
#include "axislink/client/core/streaminterpolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "mathpack/mathpack.h"
#include "mathpack/maxaxiscount.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "testsupport/addresslimit.h"
#include "testsupport/childprocess.h"

namespace {

class StreamFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SetMaxAxisCount(32);  // positions on outlines need the axis count of a connection
        double v[2] = {50, 50}, a[2] = {500, 500}, j[2] = {5000, 5000};
        int combined[2] = {1, 1};
        stream.SetInterpolationSpeedPlanningParameter(v, a, j, 50, 500, 5000, 500, 5000, combined, 2);
    }
    void TearDown() override { SetMaxAxisCount(-1); }
    // Point i of a smooth 2-D path.
    static void PathPoint(int i, double* p) {
        const double s = i * 0.05;
        p[0] = 100 * std::cos(s * 0.1) + s;
        p[1] = 100 * std::sin(s * 0.1);
    }
    void AppendLine(int n, double startVel, double endVel) {
        stream.AddLineStart(startVel);
        std::vector<double> points(2 * static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) PathPoint(i, &points[2 * static_cast<size_t>(i)]);
        stream.AppendLinePoint(points.data(), 2, n);
        stream.AddLineEnd(endVel);
    }
    // Waits (bounded) for the next section; null after the bound.
    void* NextSection(int& seamless) {
        void* data = nullptr;
        zrtest::WaitUntil([&] { return (data = stream.GetNextOutLIneSlotDataFor_INTERPOLATION_S_AFTER_END(seamless)); },
                          60000, 5);
        return data;
    }
    CStreamInterpolationProcess stream;
    CVovoziVuzodovMathPack check;  // loads handed-out sections
};

TEST_F(StreamFixture, NothingBeforeALineAndOneSectionForAShortLine) {
    int seamless = 7;
    EXPECT_EQ(stream.GetNextOutLIneSlotDataFor_INTERPOLATION_S_AFTER_END(seamless), nullptr);
    EXPECT_EQ(stream.GetNextOutLIneSlotDataFor_INTERPOLATION_S_AFTER_END(seamless), nullptr);
    EXPECT_EQ(seamless, 7);
    double p[3] = {1, 2, 3};
    EXPECT_THROW(stream.AppendLinePoint(p, 3, 1), CMy_Assert_Exception);  // another dimension

    AppendLine(500, 0, 0);
    void* section = NextSection(seamless);
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(seamless, 0);
    EXPECT_THROW(stream.GetNextOutLIneSlotDataFor_INTERPOLATION_S_AFTER_END(seamless), CMy_Assert_Exception);
    check.LoadOutLineSlotDataFromBuffer(section, 3);
    EXPECT_EQ(check.BeMovementPlanningAvalidate(3), 1);
    EXPECT_EQ(check.GetOutLinePointCount(3), 500);
    stream.Release_GetNextOutLIneSlotDataFor_INTERPOLATION_S_AFTER_END(section);
    const auto handed = stream.HandedOutForTest();
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0], std::make_pair(0LL, 499LL));
    seamless = 5;
    EXPECT_EQ(stream.GetNextOutLIneSlotDataFor_INTERPOLATION_S_AFTER_END(seamless), nullptr);
    EXPECT_EQ(seamless, 5);
}

// A line without points makes no section, and the line after it is cut as
// ever: 800 points are more than one last chunk takes, so two sections that
// share point 399.
TEST_F(StreamFixture, ALineWithoutPointsMakesNoSectionAndEightHundredPointsMakeTwo) {
    stream.AddLineStart(0);
    stream.AddLineEnd(0);
    AppendLine(800, 0, 0);
    for (int k = 0; k < 2; ++k) {
        int seamless = -1;
        void* section = NextSection(seamless);
        ASSERT_NE(section, nullptr) << k;
        EXPECT_EQ(seamless, k == 0 ? 1 : 0);
        stream.Release_GetNextOutLIneSlotDataFor_INTERPOLATION_S_AFTER_END(section);
    }
    EXPECT_EQ(stream.HandedOutForTest(), (std::vector<std::pair<long long, long long>>{{0, 399}, {399, 799}}));
}

// A stream that runs on and on keeps only the last few hand-outs on record:
// its record does not grow with every section.
TEST_F(StreamFixture, ARecordOfTheLastSectionsOnlyHowLongSoEverTheStreamRuns) {
    const int lines = static_cast<int>(CStreamInterpolationProcess::kHandedOutKept) * 3;
    long long first = 0;
    for (int i = 0; i < lines; ++i) {
        AppendLine(20, 0, 0);
        int seamless = -1;
        void* section = NextSection(seamless);
        ASSERT_NE(section, nullptr) << i;
        EXPECT_EQ(seamless, 0);
        stream.Release_GetNextOutLIneSlotDataFor_INTERPOLATION_S_AFTER_END(section);
        const auto handed = stream.HandedOutForTest();
        ASSERT_LE(handed.size(), CStreamInterpolationProcess::kHandedOutKept) << i;
        // The newest is the line just handed out: its 20 points follow the last line's.
        EXPECT_EQ(handed.back(), std::make_pair(first, first + 19)) << i;
        first += 20;
    }
}

TEST_F(StreamFixture, ALongLineComesInOrderedSectionsJoiningAtInputPointsWithoutASpeedJump) {
    AppendLine(3000, 0, 0);
    struct Section {
        long long first, end;
        int seamless;
        double startSpeed, endSpeed;
        double startPos[2], endPos[2];
    };
    std::vector<Section> sections;
    for (int guard = 0; guard < 40; ++guard) {
        int seamless = -1;
        void* data = NextSection(seamless);
        ASSERT_NE(data, nullptr);
        check.LoadOutLineSlotDataFromBuffer(data, 3);
        Section s{};
        const auto handed = stream.HandedOutForTest();
        s.first = handed.back().first;
        s.end = handed.back().second;
        s.seamless = seamless;
        double t0 = 0, t1 = check.GetPlanningOutLineSCurveAllTime(3);
        check.GetLineTimeSpeedFromTime(3, &t0, 1, &s.startSpeed);
        check.GetLineTimeSpeedFromTime(3, &t1, 1, &s.endSpeed);
        int dem = 2;
        check.GetPositionFromLineTime(3, 0.0, s.startPos, dem);
        dem = 2;
        check.GetPositionFromLineTime(3, check.GetOutLineAllLineTime(3), s.endPos, dem);
        sections.push_back(s);
        stream.Release_GetNextOutLIneSlotDataFor_INTERPOLATION_S_AFTER_END(data);
        if (seamless == 0) break;
    }
    ASSERT_GE(sections.size(), 2u);
    EXPECT_EQ(sections.front().first, 0);
    EXPECT_EQ(sections.back().end, 2999);
    EXPECT_NEAR(sections.front().startSpeed, 0.0, 1e-6);
    EXPECT_NEAR(sections.back().endSpeed, 0.0, 1e-6);
    for (size_t k = 0; k < sections.size(); ++k) {
        SCOPED_TRACE(k);
        const Section& s = sections[k];
        double p[2];
        PathPoint(static_cast<int>(s.first), p);
        EXPECT_NEAR(s.startPos[0], p[0], 1e-8);
        EXPECT_NEAR(s.startPos[1], p[1], 1e-8);
        PathPoint(static_cast<int>(s.end), p);
        EXPECT_NEAR(s.endPos[0], p[0], 1e-8);
        EXPECT_NEAR(s.endPos[1], p[1], 1e-8);
        EXPECT_EQ(s.seamless, k + 1 < sections.size() ? 1 : 0);
        if (k + 1 < sections.size()) {
            EXPECT_EQ(sections[k + 1].first, s.end);
            EXPECT_NEAR(sections[k + 1].startSpeed, s.endSpeed, 1e-6 * (1 + std::fabs(s.endSpeed)));
            EXPECT_GT(s.endSpeed, 0.0);  // the stream does not stop at its joints
        }
    }
}

TEST_F(StreamFixture, AReportOnAWorkerReachesTheErrorSinkAndTheProcessGoesOn) {
    std::u16string reported;
    std::mutex lock;
    CStreamInterpolationProcess broken([&](const WCHAR* text) {
        std::lock_guard<std::mutex> guard(lock);
        reported = text ? text : u"";
        reported += u"|";
    });
    double v[1] = {1}, a[1] = {1}, j[1] = {1};
    int combined[1] = {1};
    broken.SetInterpolationSpeedPlanningParameter(v, a, j, 1, 1, 1, 1, 1, combined, 1);
    broken.AddLineEnd(0);  // an end without a start
    broken.AddLineStart(0);
    EXPECT_TRUE(zrtest::WaitUntil(
        [&] {
            std::lock_guard<std::mutex> guard(lock);
            return !reported.empty();
        },
        10000));
}

// The second process of the test below: a line started while the process
// has no address space left for the stream's worker threads.
TEST_F(StreamFixture, NoThreadChildReportsAndStartsLater) {
    if (std::getenv("ZR_STREAM_NO_THREAD_CHILD") == nullptr) GTEST_SKIP() << "run by StreamInterpolation.AStreamWhoseWorkersCannotStartReportsIt";
    std::u16string reported;
    std::mutex lock;
    CStreamInterpolationProcess limited([&](const WCHAR* text) {
        std::lock_guard<std::mutex> guard(lock);
        reported += text ? text : u"";
    });
    double v[2] = {50, 50}, a[2] = {500, 500}, j[2] = {5000, 5000};
    int combined[2] = {1, 1};
    limited.SetInterpolationSpeedPlanningParameter(v, a, j, 50, 500, 5000, 500, 5000, combined, 2);
    std::vector<double> points(2 * 50);
    for (int i = 0; i < 50; ++i) PathPoint(i, &points[2 * static_cast<size_t>(i)]);
    {
        zrtest::AddressLimit limit(256u << 10);
        ASSERT_TRUE(limit.set());
        limited.AddLineStart(0);
        limit.Lift();
    }
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_NE(std::u16string::npos, reported.find(u"could not be started")) << std::string(reported.begin(), reported.end());
    }
    limited.AppendLinePoint(points.data(), 2, 50);
    limited.AddLineEnd(0);
    // The next line starts the workers, and the stream is served.
    limited.AddLineStart(0);
    limited.AppendLinePoint(points.data(), 2, 50);
    limited.AddLineEnd(0);
    int seamless = 0;
    void* data = nullptr;
    EXPECT_TRUE(zrtest::WaitUntil(
        [&] { return (data = limited.GetNextOutLIneSlotDataFor_INTERPOLATION_S_AFTER_END(seamless)) != nullptr; }, 60000, 5));
}

TEST(StreamInterpolation, AStreamWhoseWorkersCannotStartReportsIt) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
    const pid_t child = zrtest::SpawnSelf("StreamFixture.NoThreadChildReportsAndStartsLater",
                                          {"ZR_STREAM_NO_THREAD_CHILD=1", zrtest::kNoStackCacheEnv});
    ASSERT_GT(child, 0);
    EXPECT_EQ(0, zrtest::WaitChild(child, 90000));
}

}  // namespace
