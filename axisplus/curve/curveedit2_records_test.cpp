// The planner's records: their defaults and their deep copies; the curve
// options with their defaults, the version switch and its use across threads.
#include <cmath>
#include <thread>

#include "axisplus/curve/curveedit2_testhelper.h"

using namespace curveedit2_test;

namespace {

void ExpectDefaultData(const Data& d) {
    EXPECT_EQ(d.m_nAttr, 13);
    EXPECT_EQ(d.m_mPos.GetRowCount(), 0);
    EXPECT_EQ(d.m_mPos.GetColCount(), 0);
    EXPECT_EQ(d.m_giAxis.GetSize() + d.m_giCombineVel.GetSize() + d.m_gfSpeed.GetSize() + d.m_gfCenter.GetSize() +
                  d.m_giArcAxis.GetSize(),
              0);
    EXPECT_EQ(d.m_cSpeedParam.giAxis.GetSize() + d.m_cSpeedParam.gfAxis_Vel.GetSize() +
                  d.m_cSpeedParam.gfAxis_Acc.GetSize() + d.m_cSpeedParam.gfAxis_Jerk.GetSize(),
              0);
    EXPECT_EQ(d.m_nTurns, 0);
    EXPECT_EQ(d.m_fDelay, 0.0);
    EXPECT_EQ(d.m_nWaitTarget, -1);
    EXPECT_EQ(d.m_nWaitState, 0);
}

}  // namespace

TEST(CurveEdit2Records, DefaultsOfEveryRecord) {
    const Cmd c;
    EXPECT_EQ(c.m_nState, 0);
    ExpectDefaultData(c.m_cOrg);
    ExpectDefaultData(c.m_cCmd);
    EXPECT_TRUE(std::isnan(c.m_fStartLen));
    EXPECT_TRUE(std::isnan(c.m_fLineLen));
    EXPECT_TRUE(std::isnan(c.m_fStartTime));
    EXPECT_EQ(c.m_nSpeedGroup, -1);
    EXPECT_EQ(c.m_giPointOffset.GetSize() + c.m_gfLineTime.GetSize() + c.m_gfMinPos.GetSize() +
                  c.m_gfMaxPos.GetSize() + c.m_giIndexPoint.GetSize() + c.m_gfPointTime.GetSize() +
                  c.m_gfPointVel.GetSize() + c.m_cAxisSpeedParam.giAxis.GetSize(),
              0);
    EXPECT_EQ(c.m_mOutline.GetRowCount() + c.m_mAxisPos.GetRowCount(), 0);
    EXPECT_EQ(c.m_cOutline.GetLogicalBufferSize(), 0);

    const CCurveEdit_2::tSpeed_Group g;
    EXPECT_EQ(g.m_nState, 0);
    EXPECT_EQ(g.m_nStartCmd, -1);
    EXPECT_EQ(g.m_nEndCmd, -1);
    EXPECT_EQ(g.m_fStartVel, -1.0);
    EXPECT_EQ(g.m_fEndVel, -1.0);
    EXPECT_EQ(g.m_cSpeedOutline.GetLogicalBufferSize(), 0);
    EXPECT_TRUE(std::isnan(g.m_fStartTime));
    EXPECT_TRUE(std::isnan(g.m_fRunTime));

    const CCurveEdit_2::CTrig_Info t;
    EXPECT_EQ(t.m_nState, 0);
    EXPECT_EQ(t.m_nGroup, -2);
    EXPECT_TRUE(std::isnan(t.m_fWaitLineTime));
    EXPECT_EQ(t.m_fDelay, 0.0);
    EXPECT_EQ(t.m_nRefPoint, -1);
    EXPECT_EQ(t.m_fPosOffset, 0.0);
    EXPECT_EQ(t.m_fTimeOffset, 0.0);
    EXPECT_EQ(t.m_nAttr, 7);
    EXPECT_EQ(t.m_nTarget, -1);
    EXPECT_EQ(t.m_nVal, -1);
    EXPECT_EQ(t.m_fVal, 0.0);
    EXPECT_EQ(t.m_gfSpeed.GetSize(), 0);

    const CCurveEdit_2::CTrig_Info_Sort1 k1;
    EXPECT_EQ(k1.m_nRefPoint, -1);
    EXPECT_EQ(k1.m_fPosOffset, 0.0);
    EXPECT_EQ(k1.m_fTimeOffset, 0.0);
    const CCurveEdit_2::CTrig_Info_Sort2 k2;
    EXPECT_EQ(k2.m_nRefPoint, -1);
    EXPECT_EQ(k2.m_fPosOffset, 0.0);
    EXPECT_EQ(k2.m_fTimeOffset, 0.0);

    const CCurveEdit_2::CForkRun_Data f;
    EXPECT_EQ(f.m_nStep, -1);
    EXPECT_EQ(f.m_nCmd, -1);
    EXPECT_EQ(f.m_bPrepare, 0);

    const CCurveEdit_2::CCache_SpeedOutline_Manager cache;
    EXPECT_EQ(cache.m_pController, nullptr);
    EXPECT_EQ(cache.m_giGroupSlot.GetSize() + cache.m_giSlotGroup.GetSize(), 0);

    const CCurveEdit_2 planner;
    EXPECT_EQ(planner.m_nErrorCode, 0);
    EXPECT_EQ(planner.m_gcCmd.GetSize() + planner.m_gcConv.GetSize() + planner.m_gcSpeedGroup.GetSize() +
                  planner.m_gcTrig.GetSize(),
              0);
    EXPECT_EQ(planner.m_iThreadID, -1);
    EXPECT_EQ(planner.m_iTrigThreadID, -1);
    EXPECT_EQ(planner.m_iOutLineSlot, -1);
}

TEST(CurveEdit2Records, TriggerKeyFieldsLieTogetherAsOneSortKey) {
    // The trigger ordering copies the three fields as one key.
    EXPECT_EQ(offsetof(CCurveEdit_2::CTrig_Info, m_fPosOffset) - offsetof(CCurveEdit_2::CTrig_Info, m_nRefPoint),
              offsetof(CCurveEdit_2::CTrig_Info_Sort1, m_fPosOffset));
    EXPECT_EQ(offsetof(CCurveEdit_2::CTrig_Info, m_fTimeOffset) - offsetof(CCurveEdit_2::CTrig_Info, m_nRefPoint),
              offsetof(CCurveEdit_2::CTrig_Info_Sort1, m_fTimeOffset));
}

TEST(CurveEdit2Records, CopiesOfACommandAreIndependent) {
    Cmd src = MakeCmd(1, I({0, 1}), M({{0, 0}, {1, 2}}), D({5, 6}));
    src.m_cOrg.m_gfCenter = D({1, 1});
    src.m_cOrg.m_giArcAxis = I({0, 1});
    src.m_cCmd = src.m_cOrg;
    src.m_giPointOffset = I({0, 3});
    src.m_mOutline = M({{0, 0}, {1, 2}});
    src.m_gfLineTime = D({0, 1});
    src.m_gfMinPos = D({0, 0});
    src.m_gfMaxPos = D({1, 2});
    src.m_giIndexPoint = I({0, 1});
    src.m_cAxisSpeedParam = Speeds({4, 5});
    src.m_mAxisPos = M({{7, 8}});
    const unsigned char bytes[3] = {1, 2, 3};
    src.m_cOutline.AppendBuffer(bytes, 3);
    src.m_gfPointTime = D({0, 0.5});
    src.m_gfPointVel = D({0, 9});
    const Cmd keep = src;

    for (int assign = 0; assign < 2; ++assign) {
        Cmd copy;
        if (assign)
            copy = src;
        else
            copy = Cmd(src);
        for (Data* d : {&copy.m_cOrg, &copy.m_cCmd}) {
            d->m_mPos(1, 1) = 99;
            d->m_giAxis[0] = 9;
            d->m_giCombineVel[0] = 0;
            d->m_gfSpeed[0] = 99;
            d->m_cSpeedParam.gfAxis_Jerk[1] = 1;
            d->m_cSpeedParam.giAxis[0] = 8;
            d->m_gfCenter[0] = 99;
            d->m_giArcAxis[0] = 5;
        }
        copy.m_giPointOffset[1] = 99;
        copy.m_mOutline(0, 0) = 99;
        copy.m_gfLineTime[1] = 99;
        copy.m_gfMinPos[0] = 99;
        copy.m_gfMaxPos[0] = 99;
        copy.m_giIndexPoint[0] = 99;
        copy.m_cAxisSpeedParam.gfAxis_Vel[0] = 99;
        copy.m_mAxisPos(0, 0) = 99;
        copy.m_cOutline.AppendBuffer(bytes, 3);
        copy.m_gfPointTime[0] = 99;
        copy.m_gfPointVel[0] = 99;

        for (const Data* d : {&src.m_cOrg, &src.m_cCmd}) {
            EXPECT_EQ(Row(d->m_mPos, 1), (std::vector<double>{1, 2}));
            EXPECT_EQ(Std(d->m_giAxis), (std::vector<int>{0, 1}));
            EXPECT_EQ(Std(d->m_giCombineVel), (std::vector<int>{1, 1}));
            EXPECT_EQ(Std(d->m_gfSpeed), (std::vector<double>{5, 6}));
            EXPECT_TRUE(d->m_cSpeedParam == keep.m_cOrg.m_cSpeedParam);
            EXPECT_EQ(Std(d->m_gfCenter), (std::vector<double>{1, 1}));
            EXPECT_EQ(Std(d->m_giArcAxis), (std::vector<int>{0, 1}));
        }
        EXPECT_EQ(Std(src.m_giPointOffset), Std(keep.m_giPointOffset));
        EXPECT_TRUE(src.m_mOutline == keep.m_mOutline);
        EXPECT_EQ(Std(src.m_gfLineTime), Std(keep.m_gfLineTime));
        EXPECT_EQ(Std(src.m_gfMinPos), Std(keep.m_gfMinPos));
        EXPECT_EQ(Std(src.m_gfMaxPos), Std(keep.m_gfMaxPos));
        EXPECT_EQ(Std(src.m_giIndexPoint), Std(keep.m_giIndexPoint));
        EXPECT_TRUE(src.m_cAxisSpeedParam == keep.m_cAxisSpeedParam);
        EXPECT_TRUE(src.m_mAxisPos == keep.m_mAxisPos);
        EXPECT_EQ(src.m_cOutline.GetLogicalBufferSize(), 3);
        EXPECT_EQ(Std(src.m_gfPointTime), Std(keep.m_gfPointTime));
        EXPECT_EQ(Std(src.m_gfPointVel), Std(keep.m_gfPointVel));
    }
}

TEST(CurveEditOption, HoldsItsDefaultsAfterLoading) {
    const tCurveEdit_Option& o = CurveEdit_Option;
    EXPECT_EQ(o.m_bRecordTrack.load(), 1);
    EXPECT_EQ(o.m_nRecordMode, 0);
    EXPECT_EQ(o.m_nCurveVersion.load(), 0);
    EXPECT_EQ(o.m_nLengthPosState, 2);
    EXPECT_EQ(o.m_nAxisPosState, 3);
    EXPECT_EQ(o.m_nForkThreads, 1);
    EXPECT_EQ(o.m_nSectionPoint, 10);
    EXPECT_EQ(o.m_fSmallMoveLineTime, 0.01);
    EXPECT_EQ(o.m_nFreePointRunMax, 50);
    EXPECT_EQ(o.m_nFreePointReach, 7);
    EXPECT_EQ(o.m_nGroupMaxPoint, 150);
    EXPECT_EQ(o.m_fReadyBackLen, 10.0);
    EXPECT_EQ(o.m_fPosEps, 2e-8);
    EXPECT_EQ(o.m_bStrictState, 0);
    EXPECT_EQ(o.m_fZeroVel, 1e-6);
    EXPECT_EQ(o.m_bTestCurve2, 0);
    EXPECT_EQ(g_bCurveQuiet.load(), 0);
}

TEST(CurveEditOption, VersionSwitchTakesOnlyZeroOrOne) {
    EXPECT_EQ(CurveEdit_Option.SetCurveVersion(1), 1);
    EXPECT_EQ(CurveEdit_Option.m_nCurveVersion.load(), 1);
    for (int bad : {2, -1}) {
        EXPECT_EQ(CurveEdit_Option.SetCurveVersion(bad), 0);
        EXPECT_EQ(CurveEdit_Option.m_nCurveVersion.load(), 1) << bad;
    }
    EXPECT_EQ(CurveEdit_Option.SetCurveVersion(0), 1);
    EXPECT_EQ(CurveEdit_Option.m_nCurveVersion.load(), 0);
}

// One thread switches the version while another reads it: every read sees
// 0 or 1. Run under the thread sanitizer this is also free of races.
TEST(CurveEditOption, VersionIsReadWhileAnotherThreadSwitchesIt) {
    std::atomic<int> stop{0};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const int v = CurveEdit_Option.m_nCurveVersion.load(std::memory_order_relaxed);
            if (v != 0 && v != 1) bad.store(1);
            const int q = g_bCurveQuiet.load(std::memory_order_relaxed);
            if (q != 0 && q != 1) bad.store(1);
        }
    });
    for (int i = 0; i < 20000; ++i) {
        CurveEdit_Option.SetCurveVersion(i & 1);
        g_bCurveQuiet.store(i & 1, std::memory_order_relaxed);
    }
    stop.store(1);
    reader.join();
    CurveEdit_Option.SetCurveVersion(0);
    g_bCurveQuiet.store(0);
    EXPECT_EQ(bad.load(), 0);
}
