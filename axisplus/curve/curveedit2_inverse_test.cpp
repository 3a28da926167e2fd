// Inverse kinematics of commands: the identity, the refusal of a second
// conversion and the report of an unreachable pose.
#include <memory>
#include <thread>
#include <vector>

#include "axisplus/coordconv/convertorpool.h"
#include "axisplus/coordconv/coordconv2user_testhelper.h"
#include "axisplus/curve/curveedit2_testhelper.h"
#include "axisplus/testing/inprocessmachine.h"

using namespace curveedit2_test;

namespace {

class CurveEdit2Inverse : public CurveFixture {};
// Loading a saved outline back and querying it needs the axis count of a
// connected process.
class CurveEdit2InverseConnected : public zrplus::InProcessMachine {};

// An outlined command in state 2.
Cmd Outlined(CMyArray<int> axes, CMyMatx outline, CMyArray<double> times, CMyArray<int> offsets) {
    Cmd c = MakeCmd(0, axes, outline, D({}));
    c.m_mOutline = outline;
    c.m_gfLineTime = times;
    c.m_giPointOffset = offsets;
    c.m_fLineLen = times.GetEndData();
    c.m_nState = CCurveEdit_2::STATE_OUTLINE;
    return c;
}

// One conversion: three translations and two rotations, tool vector
// (0, 1, 0); virtual axes 0..5 (vector, point), physical axes 10..14.
void AddConversion(CCurveEdit_2& p) {
    p.m_gcConv.IncSize();
    p.m_gcConv[0].m_cConv = coordconv2_test::LayerOf(coordconv2_test::ChainB());
    p.m_gcConv[0].m_giVirAxis = I({0, 1, 2, 3, 4, 5});
    p.m_gcConv[0].m_giPhyAxis = I({10, 11, 12, 13, 14});
}

// The poses (0, 1, 0 | i, k i, 0.5) for i = 0 .. n-1.
CMyMatx Poses(int n, double k) {
    CMyMatx rows;
    rows.CreateMatrix(n, 6);
    for (int i = 0; i < n; ++i) {
        const double r[6] = {0, 1, 0, double(i), k * i, 0.5};
        for (int c = 0; c < 6; ++c) rows(i, c) = r[c];
    }
    return rows;
}

// Leaves a different speed plan in slot 0 of n pooled objects at once.
void DirtyPool(int n) {
    std::vector<std::unique_ptr<CPooledController>> held;
    for (int i = 0; i < n; ++i) {
        held.push_back(std::make_unique<CPooledController>());
        DEZUvavevUzavurodu& c = held.back()->Get();
        CMyMatx points = M({{0, 0}, {1.0 + i, 2.0}});
        CMyArray<double> times = D({0, 1.0 + i});
        CCurveEdit_2::GetOutLineParameterFromPointsAndSectionTimes(c, 0, points, times);
        double limit = 10.0 + i;
        c.SetDataList(0, &limit, 1, 1);
        double vel[2] = {100.0 + i, 50}, acc[2] = {1000, 900.0 + i}, jerk[2] = {10000, 10000};
        c.PlanningOutLineSCurveSpeedWithUserDefineMotionParameter(0, vel, acc, jerk, 1e9, 1e9, 1e9, 1e9, 1e9, -1, -1,
                                                                  -1, 0, -1, -1, 1, 0, 0, 1);
    }
}

std::vector<unsigned char> Bytes(const CBuffer& b) {
    return std::vector<unsigned char>(b.GetBuffer(), b.GetBuffer() + b.GetLogicalBufferSize());
}

}  // namespace

TEST_F(CurveEdit2InverseConnected, WithoutAConversionTheOutlineIsTheAxisOutline) {
    CCurveEdit_2 p;
    Cmd c = Outlined(I({0, 1}), M({{0, 0}, {0, 0}, {1, 2}}), D({0, 0, 1}), I({1, 2}));
    ASSERT_EQ(p.Cal_Inv(nullptr, c, 0), 1);
    EXPECT_EQ(c.m_nState, CCurveEdit_2::STATE_INV);
    EXPECT_EQ(Std(c.m_gfLineTime), (std::vector<double>{0, 1}));
    EXPECT_EQ(Std(c.m_giPointOffset), (std::vector<int>{0, 1}));
    EXPECT_EQ(Std(c.m_giIndexPoint), (std::vector<int>{0, 1}));
    EXPECT_TRUE(c.m_mAxisPos == c.m_mOutline);
    EXPECT_EQ(Std(c.m_cAxisSpeedParam.giAxis), (std::vector<int>{0, 1}));
    ASSERT_GT(c.m_cOutline.GetLogicalBufferSize(), 0);

    // The saved outline loaded back gives the same positions.
    DEZUvavevUzavurodu ctl;
    ctl.LoadOutLineSlotDataFromBuffer(c.m_cOutline.GetBuffer(), 0);
    for (double t : {0.0, 1.0}) {
        double pos[2] = {0, 0};
        int nDem = 2;
        ctl.GetPositionFromLineTime(0, t, pos, nDem);
        EXPECT_NEAR(pos[0], t, 1e-9);
        EXPECT_NEAR(pos[1], 2 * t, 1e-9);
    }

    // A wait after it: one row, an empty buffer, joined to the line's end.
    Cmd wait = Outlined(I({0, 1}), M({{1, 2}}), D({0}), I({0}));
    ASSERT_EQ(p.Cal_Inv(&c, wait, 1), 1);
    EXPECT_EQ(wait.m_nState, CCurveEdit_2::STATE_INV);
    EXPECT_EQ(wait.m_mAxisPos.GetRowCount(), 1);
    EXPECT_EQ(wait.m_cOutline.GetLogicalBufferSize(), 0);

    // Same axes in another column order join by axis id; a wrong start does not.
    Cmd swapped = Outlined(I({1, 0}), M({{2, 1}, {3, 1}}), D({0, 1}), I({0, 1}));
    EXPECT_EQ(p.Cal_Inv(&wait, swapped, 2), 1);
    Cmd apart = Outlined(I({0, 1}), M({{1, 2.5}, {3, 1}}), D({0, 1}), I({0, 1}));
    EXPECT_THROW(p.Cal_Inv(&wait, apart, 2), CMy_Assert_Exception);
}

TEST_F(CurveEdit2Inverse, EqualLineTimesLoseTheirLaterRow) {
    Cmd c = Outlined(I({0}), M({{0}, {1}, {1}, {1}, {2}}), D({0, 1, 1, 1, 2}), I({0, 2, 3, 4}));
    CCurveEdit_2::ReduceCloseCoordPoint(c);
    EXPECT_EQ(Std(c.m_gfLineTime), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(c.m_mOutline.GetRowCount(), 3);
    EXPECT_EQ(Std(c.m_giPointOffset), (std::vector<int>{0, 1, 1, 2}));
    Cmd broken = Outlined(I({0}), M({{0}, {1}}), D({0}), I({0}));
    EXPECT_THROW(CCurveEdit_2::ReduceCloseCoordPoint(broken), CMy_Assert_Exception);
}

TEST_F(CurveEdit2Inverse, ASecondConversionIsRefusedWithAMessage) {
    CCurveEdit_2 p;
    p.m_gcConv.IncSize();
    p.m_gcConv.IncSize();
    Cmd c = Outlined(I({0}), M({{0}, {1}}), D({0, 1}), I({0, 1}));
    EXPECT_EQ(p.Cal_Inv(nullptr, c, 0), 0);
    EXPECT_EQ(c.m_nState, CCurveEdit_2::STATE_OUTLINE);
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{u"第二曲线规划只支持 1 个逆解变换 , 当前有 2 个 ."}));
    g_bCurveQuiet.store(1);
    EXPECT_EQ(p.Cal_Inv(nullptr, c, 0), 0);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(CurveEdit2Inverse, UnreachablePoseMessages) {
    CCurveEdit_2::ShowInvFailure(5, CMyStringW(u"目标第 7 个 [1,2,3] 无解"));
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{u"指令 [ 5 ] [ 7 ] 坐标不可到达 , 值为\n[1,2,3]"}));
    CCurveEdit_2::ShowInvFailure(3, CMyStringW(u"no solution"));
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{u"no solution"}));
    CCurveEdit_2::ShowInvFailure(3, CMyStringW(u""));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_THROW(CCurveEdit_2::ShowInvFailure(3, CMyStringW(u"第 1 个")), CMy_Assert_Exception);
    g_bCurveQuiet.store(1);
    CCurveEdit_2::ShowInvFailure(5, CMyStringW(u"目标第 7 个 [1,2,3] 无解"));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(Traced(u"目标第 7 个 [1,2,3] 无解"));
}

// With one conversion.
TEST_F(CurveEdit2Inverse, OneConversionSolvesTheWholeOutlineInOneCall) {
    CCurveEdit_2 p;
    AddConversion(p);
    const CMyMatx rows = Poses(5, 2.0);
    Cmd first = Outlined(I({0, 1, 2, 3, 4, 5}), rows, D({0, 1, 2, 3, 4}), I({0, 4}));
    first.m_cCmd.m_cSpeedParam = Speeds({0, 1, 2, 3, 4, 5, 10, 11, 12, 13, 14});
    const int used = cVovoziVuzodoverPool().GetUsedPoolDataCount();
    ASSERT_EQ(p.Cal_Inv(nullptr, first, 0), 1);
    EXPECT_EQ(first.m_nState, CCurveEdit_2::STATE_INV);
    EXPECT_EQ(Std(first.m_cAxisSpeedParam.giAxis), (std::vector<int>{10, 11, 12, 13, 14}));
    ASSERT_EQ(first.m_mAxisPos.GetColCount(), 5);
    ASSERT_EQ(first.m_giIndexPoint.GetSize(), 2);
    EXPECT_EQ(first.m_giIndexPoint.GetEndData() + 1, first.m_mAxisPos.GetRowCount());
    EXPECT_GT(first.m_cOutline.GetLogicalBufferSize(), 0);
    EXPECT_EQ(cVovoziVuzodoverPool().GetUsedPoolDataCount(), used);

    // A zero-length command after it starts where the first one ended.
    CMyMatx one;
    one.CreateMatrix(1, 6);
    for (int k = 0; k < 6; ++k) one(0, k) = rows(4, k);
    Cmd still = Outlined(I({0, 1, 2, 3, 4, 5}), one, D({0}), I({0}));
    still.m_cCmd.m_cSpeedParam = first.m_cCmd.m_cSpeedParam;
    ASSERT_EQ(p.Cal_Inv(&first, still, 1), 1);
    ASSERT_EQ(still.m_mAxisPos.GetRowCount(), 1);
    EXPECT_EQ(still.m_cOutline.GetLogicalBufferSize(), 0);

    // A command with length whose outline is not six columns is a report.
    Cmd narrow = Outlined(I({0, 1}), M({{0, 0}, {1, 1}}), D({0, 1}), I({0, 1}));
    narrow.m_cCmd.m_cSpeedParam = first.m_cCmd.m_cSpeedParam;
    EXPECT_THROW(p.Cal_Inv(nullptr, narrow, 2), CMy_Assert_Exception);
}

// Eight planners solved on eight threads at once give the serial results:
// every call borrows its own pooled controller object and parameter record.
TEST_F(CurveEdit2Inverse, ConcurrentInversesOfSeparatePlannersMatchTheSerialOnes) {
    auto makePlanner = [](int seed) {
        CCurveEdit_2 p;
        AddConversion(p);
        const CMyMatx rows = Poses(6, (1 + seed) * 0.5);
        Cmd c = Outlined(I({0, 1, 2, 3, 4, 5}), rows, D({0, 1, 2, 3, 4, 5}), I({0, 5}));
        c.m_cCmd.m_cSpeedParam = Speeds({0, 1, 2, 3, 4, 5, 10, 11, 12, 13, 14});
        p.m_gcCmd.Add(c);
        return p;
    };
    constexpr int kThreads = 8;
    std::vector<CCurveEdit_2> serial, parallel;
    for (int i = 0; i < kThreads; ++i) {
        serial.push_back(makePlanner(i));
        parallel.push_back(makePlanner(i));
        ASSERT_EQ(serial[i].Cal_Inv(nullptr, serial[i].m_gcCmd[0], 0), 1);
    }
    // Every parallel borrower finds another run's plan in its object.
    DirtyPool(kThreads);
    const int used = cVovoziVuzodoverPool().GetUsedPoolDataCount();
    std::vector<int> results(kThreads, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] { results[i] = parallel[i].Cal_Inv(nullptr, parallel[i].m_gcCmd[0], 0); });
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(results[i], 1) << i;
        const Cmd& a = serial[i].m_gcCmd[0];
        const Cmd& b = parallel[i].m_gcCmd[0];
        EXPECT_TRUE(a.m_mAxisPos == b.m_mAxisPos) << i;
        EXPECT_EQ(Std(a.m_giIndexPoint), Std(b.m_giIndexPoint)) << i;
        // The saved outlines are the same, byte for byte, whatever an earlier
        // borrower left in the object, and describe the same curve.
        EXPECT_EQ(Bytes(a.m_cOutline), Bytes(b.m_cOutline)) << i;
        DEZUvavevUzavurodu ctl;
        ctl.LoadOutLineSlotDataFromBuffer(const_cast<unsigned char*>(a.m_cOutline.GetBuffer()), 0);
        ctl.LoadOutLineSlotDataFromBuffer(const_cast<unsigned char*>(b.m_cOutline.GetBuffer()), 1);
        double *d0 = nullptr, *p0 = nullptr, *t0 = nullptr, *d1 = nullptr, *p1 = nullptr, *t1 = nullptr;
        int dem0 = 0, n0 = 0, dem1 = 0, n1 = 0;
        ctl.GetOutLineInformation(0, 3, 0.0, d0, p0, t0, dem0, n0, -1);
        ctl.GetOutLineInformation(1, 3, 0.0, d1, p1, t1, dem1, n1, -1);
        ASSERT_EQ(dem0, dem1) << i;
        ASSERT_EQ(n0, n1) << i;
        for (int k = 0; k < dem0 * n0; ++k) EXPECT_EQ(p0[k], p1[k]) << i;
    }
    EXPECT_EQ(cVovoziVuzodoverPool().GetUsedPoolDataCount(), used);
}
