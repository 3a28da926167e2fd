#include "axisplus/motionlib/axis_config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "axisplus/motionlib/motionlib_testhelper.h"

using mltest::Boxes;
using mltest::ExpectReport;

// Each bound just inside passes, just outside stops the save with the report
// and stores nothing.
TEST(AxisConfig, SaveChecks) {
    struct Case {
        const char* name;
        std::function<void(C_Axis_Follow&)> inside, outside;
        const char* unit;
    };
    const char* axis = "MotionLib/C_Axis_Config";
    const Case cases[] = {
        {"bUse", [](auto& a) { a.bUse = 1; }, [](auto& a) { a.bUse = 2; }, axis},
        {"iCANID", [](auto& a) { a.iCANID = 15; }, [](auto& a) { a.iCANID = 16; }, axis},
        {"iCANID low", [](auto& a) { a.iCANID = 0; }, [](auto& a) { a.iCANID = -1; }, axis},
        {"iChannel", [](auto& a) { a.iChannel = 255; }, [](auto& a) { a.iChannel = 256; }, axis},
        {"bVisible", [](auto& a) { a.bVisible = 0; }, [](auto& a) { a.bVisible = 2; }, axis},
        {"stroke", [](auto& a) { a.Basic_Param.fStroke = 1e-9; }, [](auto& a) { a.Basic_Param.fStroke = 0; }, axis},
        {"ratio", [](auto& a) { a.Basic_Param.fRaito = NAN; }, [](auto& a) { a.Basic_Param.fRaito = 0; }, axis},
        {"trim low", [](auto& a) { a.Basic_Param.fTrimRatio = 0.8; }, [](auto& a) { a.Basic_Param.fTrimRatio = 0.79; }, axis},
        {"trim high", [](auto& a) { a.Basic_Param.fTrimRatio = 1.25; }, [](auto& a) { a.Basic_Param.fTrimRatio = 1.26; }, axis},
        {"bCircular", [](auto& a) { a.Basic_Param.bCircular = 1; }, [](auto& a) { a.Basic_Param.bCircular = -1; }, axis},
        {"bIgnoreLimit", [](auto& a) { a.Basic_Param.bIgnoreLimit = 1; }, [](auto& a) { a.Basic_Param.bIgnoreLimit = 2; }, axis},
        {"free triple", [](auto& a) { a.Free_Move_Param.fJert = 2; }, [](auto& a) { a.Free_Move_Param.fJert = 0; }, axis},
        {"normal triple", [](auto& a) { a.Normal_Move_Param.fAcc = 0.5; }, [](auto& a) { a.Normal_Move_Param.fAcc = NAN; }, axis},
        {"jog triple", [](auto& a) { a.Jog_Param.fVel = 0.5; }, [](auto& a) { a.Jog_Param.fVel = -1; }, axis},
        {"fMaxVel", [](auto& a) { a.fMaxVel = 1e-9; }, [](auto& a) { a.fMaxVel = 0; }, axis},
        {"fJogDistance", [](auto& a) { a.fJogDistance = 1e-9; }, [](auto& a) { a.fJogDistance = 0; }, axis},
        {"iInPosIoIn", [](auto& a) { a.iInPosIoIn = -1; }, [](auto& a) { a.iInPosIoIn = -2; }, axis},
        {"iWarningIoIn", [](auto& a) { a.iWarningIoIn = 3; }, [](auto& a) { a.iWarningIoIn = -2; }, axis},
        {"iFollowFromAxis", [](auto& a) { a.iFollowFromAxis = -1; }, [](auto& a) { a.iFollowFromAxis = -2; },
         "MotionLib/C_Axis_Follow"},
        {"fFollowRaito", [](auto& a) { a.fFollowRaito = NAN; }, [](auto& a) { a.fFollowRaito = 0; },
         "MotionLib/C_Axis_Follow"},
    };
    for (const Case& c : cases) {
        Boxes boxes;
        C_Axis_Follow good;
        c.inside(good);
        CBuffer blob;
        EXPECT_NO_THROW(good.SaveAllClassParameterToHashOpt(blob)) << c.name;
        EXPECT_EQ(boxes.Take().size(), 0u) << c.name;
        C_Axis_Follow bad;
        c.outside(bad);
        ExpectReport([&] { bad.SaveAllClassParameterToHashOpt(blob); }, c.unit, c.name);
    }
}

TEST(AxisConfig, SpeedClamps) {
    Boxes boxes;
    C_Axis_Config a;
    a.strName = u"X";
    a.Free_Move_Param.fVel = 3;
    a.Free_Move_Param.fAcc = 5;
    a.Free_Move_Param.fJert = 7;
    a.Normal_Move_Param.fVel = 4;
    a.Normal_Move_Param.fAcc = 6;
    a.Normal_Move_Param.fJert = 7;  // equal: kept, no line
    a.Jog_Param.fVel = 3;           // equal: kept
    a.Jog_Param.fAcc = 1;
    a.Jog_Param.fJert = 2;  // below the maximum: set to it all the same, silently
    C_Axis_Config b;
    mltest::Copy(a, b);
    const auto texts = boxes.Take();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(CString(texts[0].c_str()).ToUtf8(),
              "运动轴 X 标准运行速度 4.000000 大于最大速度 3.000000, 设置为最大速度.\r\n"
              "运动轴 X 标准运行加速度 6.000000 大于最大加速度 5.000000, 设置为最大加速度.");
    for (const C_Axis_Config* r : {&a, &b}) {
        EXPECT_EQ(r->Normal_Move_Param.fVel, 3);
        EXPECT_EQ(r->Normal_Move_Param.fAcc, 5);
        EXPECT_EQ(r->Normal_Move_Param.fJert, 7);
        EXPECT_EQ(r->Jog_Param.fVel, 3);
        EXPECT_EQ(r->Jog_Param.fJert, 7);
    }

    C_Axis_Config jog;
    jog.strName = u"Y";
    jog.Free_Move_Param.fVel = 3;
    jog.Jog_Param.fVel = 5;
    jog.Jog_Param.fAcc = 2;  // above the maximum acceleration 1
    mltest::Copy(jog, b);
    const auto two = boxes.Take();
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(CString(two[0].c_str()).ToUtf8(), "运动轴 Y 点动速度 5.000000 大于最大速度 3.000000, 设置为最大速度.");
    EXPECT_EQ(CString(two[1].c_str()).ToUtf8(),
              "运动轴 Y 点动加速度 2.000000 大于最大加速度 1.000000, 设置为最大加速度.");
    EXPECT_EQ(jog.Jog_Param.fVel, 3);
}

TEST(AxisConfig, ParkingFollowsTheRatio) {
    C_Axis_Config a;
    a.Basic_Param.fBasePos = -50;
    a.Basic_Param.fStroke = 200;
    a.fParkPosRaito = 0.25;
    a.fParkPos = 33;
    C_Axis_Config b;
    mltest::Copy(a, b);
    EXPECT_EQ(a.fParkPos, 0.0);
    EXPECT_EQ(b.fParkPos, 0.0);

    // A file holding another fParkPos: the load derives it again.
    C_Axis_Config stored;
    stored.bUseParkRaito = 0;
    stored.fParkPos = 12;
    stored.Basic_Param.fBasePos = 10;
    stored.Basic_Param.fStroke = 100;
    stored.fParkPosRaito = 0.5;
    C_Axis_Config kept;
    mltest::Copy(stored, kept);
    EXPECT_EQ(kept.fParkPos, 12.0);  // bUseParkRaito 0: as stored
    stored.bUseParkRaito = 1;
    CBuffer blob;
    stored.SaveAllClassParameterToHashOpt(blob);
    EXPECT_EQ(stored.fParkPos, 60.0);
}

TEST(AxisConfig, FollowAxisIsUnlimitedAndStoredUnderItsOwnClass) {
    C_Axis_Follow f;
    f.iFollowFromAxis = 2;
    f.fFollowRaito = -0.5;
    const auto entries = mltest::Entries(f);
    for (const C_Axis_Config::C_SpeedParam* p : {&f.Free_Move_Param, &f.Normal_Move_Param, &f.Jog_Param}) {
        EXPECT_EQ(p->fVel, 1e9);
        EXPECT_EQ(p->fAcc, 1e9);
        EXPECT_EQ(p->fJert, 1e9);
    }
    EXPECT_EQ(f.fMaxVel, 1e9);
    EXPECT_EQ(f.Basic_Param.fStroke, 1e9);
    const auto keys = mltest::Keys(entries, "class C_Axis_Follow");
    ASSERT_GE(keys.size(), 4u);
    EXPECT_EQ(keys[0], "iFollowFromAxis");
    EXPECT_EQ(keys[1], "fFollowRaito");
    EXPECT_EQ(keys[2], "bUse");
    EXPECT_EQ(keys.back(), "m_cDate.m_dt");
    EXPECT_EQ(mltest::Keys(entries, "class C_Axis_Config").size(), 0u);
    C_Axis_Follow g;
    mltest::Copy(f, g);
    EXPECT_EQ(g.iFollowFromAxis, 2);
    EXPECT_EQ(g.fFollowRaito, -0.5);
    EXPECT_EQ(g.Jog_Param.fAcc, 1e9);
}

TEST(AxisConfig, KeysOfNestedTriples) {
    C_Axis_Config a;
    const auto entries = mltest::Entries(a);
    const std::vector<std::string> axisKeys = {
        "bUse", "iCANID", "iChannel", "strName", "bVisible", "fParkPos", "fParkPosRaito", "bUseParkRaito",
        "fMaxVel", "Basic_Param", "Free_Move_Param", "Normal_Move_Param", "Jog_Param", "fJogDistance",
        "strUnitName", "iInPosIoIn", "iWarningIoIn", "m_cDate.m_dt"};
    EXPECT_EQ(mltest::Keys(entries, "class C_Axis_Config"), axisKeys);
    const auto speed = mltest::Keys(entries, "class C_Axis_Config::C_SpeedParam");
    const std::vector<std::string> normal = {"Normal_Move_ParamfVel", "Normal_Move_ParamfAcc",
                                             "Normal_Move_ParamfJert", "Normal_Move_Paramm_cDate.m_dt"};
    auto at = std::find(speed.begin(), speed.end(), normal[0]);
    ASSERT_NE(at, speed.end());
    EXPECT_EQ(std::vector<std::string>(at, at + 4), normal);
    const std::vector<std::string> basic = {"Basic_ParamfRaito", "Basic_ParamfTrimRatio", "Basic_ParamfBasePos",
                                            "Basic_ParamfStroke", "Basic_ParambCircular", "Basic_ParambIgnoreLimit",
                                            "Basic_Paramm_cDate.m_dt"};
    EXPECT_EQ(mltest::Keys(entries, "class C_Axis_Config::tAxisBasicParam"), basic);
}
