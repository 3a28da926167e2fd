// Triggers along a curve through the exports, read back from the editor's
// trigger list: the plain forms pass everything unchanged, the Cur forms
// place the reference by the curve's length, and refusals add nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <limits>
#include <vector>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/api/curvetable.h"
#include "axisplus/frame/calinterfacetime.h"
#include "platform/win/debugout.h"
#include "testsupport/boxcapture.h"

namespace {

namespace X = ZR_Controler_Extend;
using Trig = CCurve_Edit::CTrig_Info;

// The curve of index k with n line commands (and their mark triggers removed).
CSmartPointer<CCurveTable_Object, 0> CurveOf(int k, int n) {
    auto e = Get_Curve_Object(k);
    e->Clear(1);
    int ids[2] = {0, 1};
    for (int i = 0; i < n; ++i) {
        double p[2] = {10.0 * i, 0};
        int index = -1;
        EXPECT_EQ(X::Append_Line_Pos(k, 2, ids, p, 5, 0, 0, index), 1);
    }
    e->m_gcTrig.SetArraySize(0);
    return e;
}

}  // namespace

TEST(CurveTriggerExports, PlainFormsPassEverythingUnchanged) {
    zrtest::BoxCapture boxes;
    const int k = 50;
    auto e = CurveOf(k, 2);
    ASSERT_EQ(X::Curve_Set_Trig_Output(k, 1, 2.5, -0.25, 3, 1), 1);
    ASSERT_EQ(X::Curve_Set_Trig_Output_Pulse(k, 0, 1.5, 0.5, 4, 0, 0.02), 1);
    ASSERT_EQ(X::Set_Trig_Axis_Run(k, 7, -1, 0, 2, 10, 100, 1000, 55, 1), 1);
    ASSERT_EQ(X::Set_Trig_Axis_Run(k, 1, 0, 0, 2, 10, 100, 1000, 56, 0), 1);
    ASSERT_EQ(X::Set_Trig_Axis_Stop(k, 1, 3, 0, 5), 1);
    ASSERT_EQ(X::Set_Trig_SetReg(k, 0, 0, 1, -2, 17, 4.5), 1);
    ASSERT_EQ(X::Curve_Set_Trig_Axis_TrackLength(k, 1, 0.5, 0, 6, 2.25), 1);
    ASSERT_EQ(e->m_gcTrig.GetSize(), 7);
    struct Want {
        int ref;
        double pos, time;
        int attr, target, value;
        double fvalue;
    };
    const std::vector<Want> want = {
        {1, 2.5, -0.25, Trig::kSetOutput, 3, 1, 0},         {0, 1.5, 0.5, Trig::kOutputPulse, 4, 0, 0.02},
        {7, -1, 0, Trig::kAxisMoveDist, 2, -1, 55},          {1, 0, 0, Trig::kAxisMovePos, 2, -1, 56},
        {1, 3, 0, Trig::kAxisStop, 5, -1, 0},                {0, 0, 1, Trig::kSetRegister, -2, 17, 4.5},
        {1, 0.5, 0, Trig::kAxisFollowLength, 6, -1, 2.25},
    };
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        const Trig& t = e->m_gcTrig[i];
        EXPECT_EQ(t.nRef_Point, want[i].ref);
        EXPECT_EQ(t.fPos_Offset, want[i].pos);
        EXPECT_EQ(t.fTime_Offset, want[i].time);
        EXPECT_EQ(t.nAttr, want[i].attr);
        EXPECT_EQ(t.nTarget, want[i].target);
        if (want[i].value != -1) {
            EXPECT_EQ(t.nValue, want[i].value);
        }
        if (want[i].fvalue != 0) {
            EXPECT_EQ(t.fValue, want[i].fvalue);
        }
    }
    EXPECT_EQ(e->m_gcTrig[2].gfSpeed.GetSize(), 3);
    EXPECT_EQ(e->m_gcTrig[2].gfSpeed[0], 10);
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST(CurveTriggerExports, CurFormsPlaceByTheCurvesLength) {
    zrtest::BoxCapture boxes;
    const std::u16string one = u"当前点数量不足 1 , 不存在当前曲线 .";
    const std::u16string two = u"当前点数量不足 2 , 不存在当前曲线 .";
    using Call = std::function<int(int k, int bRefEnd)>;
    const std::vector<Call> forms = {
        [](int k, int b) { return X::Curve_Set_Cur_Trig_Output(k, b, 2.0, 0.1, 3, 1); },
        [](int k, int b) { return X::Curve_Set_Cur_Trig_Output_Pulse(k, b, 2.0, 0.1, 3, 1, 0.01); },
        [](int k, int b) { return X::Set_Cur_Trig_Axis_Run(k, b, 2.0, 0.1, 1, 1, 1, 1, 5, 0); },
        [](int k, int b) { return X::Set_Cur_Trig_Axis_Stop(k, b, 2.0, 0.1, 1); },
        [](int k, int b) { return X::Set_Cur_Trig_SetReg(k, b, 2.0, 0.1, 0, 3, 1.0); },
    };
    const int k = 51;
    for (size_t f = 0; f < forms.size(); ++f) {
        for (int n = 0; n <= 3; ++n) {
            for (int bRefEnd : {1, 0, 2}) {
                SCOPED_TRACE(testing::Message() << "form " << f << " n " << n << " bRef_End " << bRefEnd);
                auto e = CurveOf(k, n);
                const bool fromEnd = bRefEnd == 1;
                const bool enough = fromEnd ? n >= 1 : n >= 2;
                ASSERT_EQ(forms[f](k, bRefEnd), enough ? 1 : 0);
                if (!enough) {
                    EXPECT_EQ(boxes.Texts(), (std::vector<std::u16string>{fromEnd ? one : two}));
                    EXPECT_EQ(e->m_gcTrig.GetSize(), 0);
                    continue;
                }
                ASSERT_EQ(e->m_gcTrig.GetSize(), 1);
                EXPECT_EQ(e->m_gcTrig[0].nRef_Point, fromEnd ? n - 1 : n - 2);
                EXPECT_EQ(e->m_gcTrig[0].fPos_Offset, fromEnd ? -2.0 : 2.0);
                EXPECT_EQ(e->m_gcTrig[0].fTime_Offset, 0.1);
                EXPECT_TRUE(boxes.Texts().empty());
            }
        }
    }
}

TEST(CurveTriggerExports, RefusalsAddNothing) {
    zrtest::BoxCapture boxes;
    const int k = 52;
    auto e = CurveOf(k, 2);
    const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(), 1e21, 1e-310};
    for (double v : bad) {
        SCOPED_TRACE(v);
        EXPECT_EQ(X::Curve_Set_Trig_Output(k, 0, v, 0, 1, 1), 0);
        EXPECT_EQ(X::Set_Cur_Trig_Axis_Stop(k, 1, v, 0, 1), 0);
        EXPECT_EQ(X::Set_Trig_SetReg(k, 0, 0, v, 0, 1, 1), 0);
        EXPECT_EQ(X::Set_Trig_Axis_Run(k, 0, 0, 0, 1, 1, 1, 1, v, 0), 0);
        EXPECT_EQ(boxes.Texts(), (std::vector<std::u16string>{u"fPos_Offset 不是有效的值 .", u"fPos_Offset 不是有效的值 .",
                                                               u"fTime_Offset 不是有效的值 .",
                                                               u"fTarget_Pos 不是有效的值 ."}));
    }
    const std::vector<std::function<void()>> broken = {
        [&] { X::Curve_Set_Trig_Output(k, -1, 0, 0, 1, 1); },
        [&] { X::Curve_Set_Trig_Output(k, 0, 0, 0, -1, 1); },
        [&] { X::Curve_Set_Trig_Output(k, 0, 0, 0, 1, 2); },
        [&] { X::Set_Trig_Axis_Run(k, 0, 0, 0, 1, 0, 1, 1, 5, 0); },
        [&] { X::Set_Trig_SetReg(k, 0, 0, 0, -3, 1, 1); },
    };
    for (size_t i = 0; i < broken.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_THROW(broken[i](), CMy_Assert_Exception);
    }
    boxes.Texts();
    EXPECT_EQ(e->m_gcTrig.GetSize(), 0);
    EXPECT_EQ(X::Get_Curve_Point_Count(k), 2);

    // After a hand-over a trigger belongs to the new, empty curve.
    e->Mark_Executed();
    EXPECT_EQ(X::Set_Trig_Axis_Stop(k, 0, 0, 0, 1), 1);
    EXPECT_EQ(X::Get_Curve_Point_Count(k), 0);
    ASSERT_EQ(e->m_gcTrig.GetSize(), 1);
    e->Mark_Executed();
    EXPECT_EQ(X::Set_Cur_Trig_Axis_Stop(k, 1, 0, 0, 1), 0);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::u16string>{u"当前点数量不足 1 , 不存在当前曲线 ."}));
    EXPECT_EQ(e->m_gcTrig.GetSize(), 0);
}

namespace {
double g_fSlowNow = 0;
double SlowNow() { return g_fSlowNow += 60; }  // every reading 60 ms later
void StampLocal(SYSTEMTIME* t) { *t = SYSTEMTIME{2026, 12, 5, 18, 9, 5, 7, 42}; }
}  // namespace

// With a clock that makes every call slow, each export's timing line names
// it; the free curve's checks refuse before its timing scope opens.
TEST(CurveTriggerExports, TimingLinesNameTheExport) {
    zrtest::BoxCapture boxes;
    const int k = 53;
    auto e = CurveOf(k, 2);
    CCalInterfaceTime::SetClockForTest(&SlowNow, &StampLocal);
    SetDebugOutputEnabled(true);
    int ids[2] = {0, 1};
    double p[2] = {1, 1}, v[1] = {1};
    int index = -1;
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"Append_Line_Pos", [&] { X::Append_Line_Pos(k, 2, ids, p, 5, 0, 0, index); }},
        {"Append_Wait_Time", [&] { X::Append_Wait_Time(k, 0.1, 0, index); }},
        {"Get_Curve_Point_Count", [&] { X::Get_Curve_Point_Count(k); }},
        {"Curve_Set_Trig_Output", [&] { X::Curve_Set_Trig_Output(k, 0, 0, 0, 1, 1); }},
        {"Set_Cur_Trig_SetReg", [&] { X::Set_Cur_Trig_SetReg(k, 1, 0, 0, 0, 1, 1); }},
        {"Append_DelayTime", [&] { X::Append_DelayTime(k, 0.1, 0, nullptr); }},
        {"Set_Cur_Trig_Pos_Output", [&] { X::Set_Cur_Trig_Pos_Output(k, 1, 0, 1, 1); }},
        {"Set_Cur_Trig_Time_Output", [&] { X::Set_Cur_Trig_Time_Output(k, 0, 0, 1, 1); }},
    };
    for (auto& [name, call] : calls) {
        testing::internal::CaptureStderr();
        call();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(std::string("Time ( ZR_Controler_Extend::") + name + " )"), std::string::npos) << err;
    }
    testing::internal::CaptureStderr();
    EXPECT_THROW(X::Append_Free_Curve(k, 2, ids, 0, p, v, 0, 0, index), CMy_Assert_Exception);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("Time ("), std::string::npos) << err;
    CCalInterfaceTime::SetClockForTest(nullptr, nullptr);
    boxes.Texts();
}

namespace {

// The trigger list of an editor as comparable rows.
std::vector<std::vector<double>> TrigRows(CCurveTable_Object& e) {
    std::vector<std::vector<double>> rows;
    for (int i = 0; i < e.m_gcTrig.GetSize(); ++i) {
        const Trig& t = e.m_gcTrig[i];
        rows.push_back({double(t.nRef_Point), t.fPos_Offset, t.fTime_Offset, double(t.nAttr), double(t.nTarget),
                        double(t.nValue), t.fValue});
    }
    return rows;
}

}  // namespace

// Each second name gives the result, the boxes and the triggers of its
// target for the same arguments, on curves of 0 and 3 commands; the pulse
// width arrives unchanged.
TEST(CurveTriggerExports, SecondNamesActAsTheirTargets) {
    zrtest::BoxCapture boxes;
    using Call = std::function<int(int k)>;
    struct Pair {
        const char* name;
        Call target, second;
    };
    const std::vector<Pair> pairs = {
        {"Set_Trig_Output", [](int k) { return X::Curve_Set_Trig_Output(k, 1, 2.5, -0.25, 3, 1); },
         [](int k) { return X::Set_Trig_Output(k, 1, 2.5, -0.25, 3, 1); }},
        {"Set_Trig_Output refused", [](int k) { return X::Curve_Set_Trig_Output(k, 0, std::nan(""), 0, 3, 1); },
         [](int k) { return X::Set_Trig_Output(k, 0, std::nan(""), 0, 3, 1); }},
        {"Set_Cur_Trig_Output end", [](int k) { return X::Curve_Set_Cur_Trig_Output(k, 1, 2.0, 0.1, 4, 0); },
         [](int k) { return X::Set_Cur_Trig_Output(k, 1, 2.0, 0.1, 4, 0); }},
        {"Set_Cur_Trig_Output start", [](int k) { return X::Curve_Set_Cur_Trig_Output(k, 0, 2.0, 0.1, 4, 0); },
         [](int k) { return X::Set_Cur_Trig_Output(k, 0, 2.0, 0.1, 4, 0); }},
        {"Set_Trig_Output_Pulse", [](int k) { return X::Curve_Set_Trig_Output_Pulse(k, 2, 1.5, 0.5, 4, 1, 0.0375); },
         [](int k) { return X::Set_Trig_Output_Pulse(k, 2, 1.5, 0.5, 4, 1, 0.0375); }},
        {"Set_Cur_Trig_Output_Pulse",
         [](int k) { return X::Curve_Set_Cur_Trig_Output_Pulse(k, 1, 1.5, 0.5, 4, 1, 0.0125); },
         [](int k) { return X::Set_Cur_Trig_Output_Pulse(k, 1, 1.5, 0.5, 4, 1, 0.0125); }},
    };
    for (const Pair& p : pairs) {
        for (int n : {0, 3}) {
            SCOPED_TRACE(testing::Message() << p.name << " on " << n << " commands");
            auto a = CurveOf(60, n);
            auto b = CurveOf(61, n);
            const int ra = p.target(60);
            const std::vector<std::u16string> ba = boxes.Texts();
            const int rb = p.second(61);
            EXPECT_EQ(rb, ra);
            EXPECT_EQ(boxes.Texts(), ba);
            EXPECT_EQ(TrigRows(*b), TrigRows(*a));
        }
    }
    auto e = CurveOf(62, 3);
    ASSERT_EQ(X::Set_Trig_Output_Pulse(62, 2, 1.5, 0.5, 4, 1, 0.0375), 1);
    ASSERT_EQ(X::Set_Cur_Trig_Output_Pulse(62, 0, 1.5, 0.5, 4, 1, 0.0125), 1);
    ASSERT_EQ(e->m_gcTrig.GetSize(), 2);
    EXPECT_EQ(e->m_gcTrig[0].nAttr, Trig::kOutputPulse);
    EXPECT_EQ(e->m_gcTrig[0].fValue, 0.0375);
    EXPECT_EQ(e->m_gcTrig[1].fValue, 0.0125);
    EXPECT_EQ(e->m_gcTrig[1].nRef_Point, 1);
}

// The delay entry appends the wait of its target; its index pointer may be
// null and is left as it was.
TEST(CurveTriggerExports, TheDelayEntryAppendsAWaitWithOrWithoutIndex) {
    zrtest::BoxCapture boxes;
    auto a = CurveOf(63, 1);
    auto b = CurveOf(64, 1);
    int ia = 77, ib = 77;
    ASSERT_EQ(X::Append_Wait_Time(63, 0.25, 0, ia), 1);
    ASSERT_EQ(X::Append_DelayTime(64, 0.25, 0, &ib), 1);
    EXPECT_EQ(ib, ia);
    EXPECT_EQ(X::Append_DelayTime(64, 0.5, 0, nullptr), 1);
    EXPECT_EQ(X::Get_Curve_Point_Count(64), 3);
    EXPECT_EQ(X::Get_Curve_Point_Count(63), 2);
    EXPECT_TRUE(boxes.Texts().empty());
}

// The position and time forms put an output trigger on the last command
// (mode 1, value negated) or on the one before (any other mode, value
// unchanged), and refuse every mode below two commands.
TEST(CurveTriggerExports, PosAndTimeFormsPlaceNearTheEnd) {
    zrtest::BoxCapture boxes;
    const std::u16string two = u"当前点数量不足 2 , 不存在当前曲线 .";
    const int k = 65;
    for (bool time : {false, true}) {
        for (int n = 0; n <= 3; ++n) {
            for (int mode : {1, 0, 2}) {
                SCOPED_TRACE(testing::Message() << (time ? "time" : "pos") << " n " << n << " mode " << mode);
                auto e = CurveOf(k, n);
                const int r = time ? X::Set_Cur_Trig_Time_Output(k, mode, 0.125, 6, 1)
                                   : X::Set_Cur_Trig_Pos_Output(k, mode, 0.125, 6, 1);
                if (n < 2) {
                    EXPECT_EQ(r, 0);
                    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{two});
                    EXPECT_EQ(e->m_gcTrig.GetSize(), 0);
                    continue;
                }
                ASSERT_EQ(r, 1);
                EXPECT_TRUE(boxes.Texts().empty());
                const double v = mode == 1 ? -0.125 : 0.125;
                EXPECT_EQ(TrigRows(*e), (std::vector<std::vector<double>>{{double(mode == 1 ? n - 1 : n - 2),
                                                                           time ? 0.0 : v, time ? v : 0.0,
                                                                           double(Trig::kSetOutput), 6, 1,
                                                                           e->m_gcTrig[0].fValue}}));
            }
        }
    }
    // Refusals of the editor come back unchanged.
    auto e = CurveOf(k, 2);
    EXPECT_EQ(X::Set_Cur_Trig_Pos_Output(k, 0, std::nan(""), 6, 1), 0);
    EXPECT_EQ(X::Set_Cur_Trig_Time_Output(k, 0, std::nan(""), 6, 1), 0);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::u16string>{u"fPos_Offset 不是有效的值 .", u"fTime_Offset 不是有效的值 ."}));
    EXPECT_EQ(e->m_gcTrig.GetSize(), 0);
    // After a hand-over the commands counted are the new, empty curve's.
    e->Mark_Executed();
    EXPECT_EQ(X::Set_Cur_Trig_Pos_Output(k, 1, 0.5, 6, 1), 0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{two});
    EXPECT_EQ(X::Get_Curve_Point_Count(k), 0);
    EXPECT_EQ(e->m_gcTrig.GetSize(), 0);
}
