// The records of a machine profile and its profile-wide checks.
#include <gtest/gtest.h>

#include <cmath>

#include "axisplus/machine/mechine_easytrim.h"
#include "testsupport/boxcapture.h"

namespace {

using Trim = CMechine_EasyTrim;

// Copies the characters into a standard string, so that the checks below compare contents and a
// failing one can print them.
std::u16string U(const CMyStringW& s) { return std::u16string(s.GetBuffer()); }

// Pins the values a record has before a profile fills it. Indexes and channels mostly start at -1,
// the mark of "none", because 0 is a usable number; the encoder and hand wheel channels start
// elsewhere.
TEST(ProfileRecords, DefaultsOfEveryRecord) {
    Trim::CParam p;
    EXPECT_TRUE(p.strController.IsEmpty());
    EXPECT_EQ(p.nConnectTimeOut, -1);
    EXPECT_EQ(p.bAllowCtrlAssert, 1);
    EXPECT_EQ(p.bSearchMotorParam, 0);
    EXPECT_EQ(p.bLoaded, 0);
    // A size is never negative, so one sum of 0 proves each of the four lists empty.
    EXPECT_EQ(p.gcAxis.GetSize() + p.gcModel.GetSize() + p.gcIoIn.GetSize() + p.gcConv.GetSize(), 0);

    Trim::tAxis_Prop a;
    EXPECT_EQ(a.nBind_VirAxis, -1);
    EXPECT_EQ(a.nCANID, -1);
    EXPECT_EQ(a.nChannel, -1);
    EXPECT_EQ(a.fPulsePerTurn, 1.0);
    EXPECT_EQ(a.fDistPerTurn, 1.0);
    EXPECT_EQ(a.fMinPos, -1e9);
    EXPECT_EQ(a.fMaxPos, 1e9);
    EXPECT_EQ(a.fDelayMs, 0.0);
    EXPECT_EQ(a.fJogVel, 1.0);
    // Six fields at -1 each add up to -6.
    EXPECT_EQ(a.nEnable_Output_ID + a.nClrAlm_Output_ID + a.nAlarm_Input_ID + a.nInPos_Input_ID +
                  a.nReady_Input_ID + a.nIndex_Input_ID,
              -6);
    EXPECT_EQ(a.nMaster_Axis, -1);
    EXPECT_EQ(a.nAxis_ID, -1);

    Trim::tIoIn_Prop in;
    EXPECT_EQ(in.bAuto, 0);
    EXPECT_EQ(in.bInvert, 1);
    EXPECT_EQ(in.nIndex, -1);
    Trim::tIoOut_Prop out;
    EXPECT_EQ(out.bPreciseTrig, 0);
    EXPECT_EQ(out.nSafeState, -1);
    EXPECT_EQ(Trim::tEncoder_Prop().nChannel, 20);
    EXPECT_EQ(Trim::tHandWheel_Prop().nChannel, 201);
    EXPECT_EQ(Trim::tAnalogIn_Prop().nChannel, -1);
    Trim::tSeek_Origin s;
    EXPECT_EQ(s.fVel, 1.0);
    EXPECT_EQ(s.fMaxPos_Search, 1e9);
    EXPECT_EQ(s.fMaxNeg_Search, -1e9);
    EXPECT_EQ(s.fSecond_VelRatio, 0.01);
    Trim::tConv c;
    EXPECT_EQ(c.nBindAxis, -1);
    // NaN compares unequal even to itself, so EXPECT_EQ could not test it. One component of the
    // vector and one of the point stand for the rest.
    EXPECT_TRUE(std::isnan(c.cVector[0]) && std::isnan(c.cPoint[2]));
    EXPECT_EQ(c.fRatio, 1.0);
    EXPECT_EQ(c.nProfileAxis, -1);

    // This is the process-wide object, not a new one. The values below hold only while no earlier
    // test in the same process has changed these fields.
    Trim& t = MechineEasyTrim();
    EXPECT_EQ(&t, &MechineEasyTrim());
    ASSERT_TRUE(t.m_pAxisNameList != 0);
    EXPECT_EQ(t.m_fRowWidth, 9.0f);
    EXPECT_EQ(t.m_nPointsPerRow, 16);
    EXPECT_EQ(t.m_nTimerMs, 30);
    EXPECT_EQ(t.m_nOriginInput, -1);
    EXPECT_EQ(t.m_nCurTeach, -1);
    EXPECT_EQ(t.m_nRunTeach.m_nIndex, -1);
    EXPECT_EQ(t.m_cCoordConv.GetAxisCount(), 0);
}

// Changes every level of a copy (string, list of strings, list of levels) and looks at the source
// afterwards. Storage shared at any level would show up as a changed original.
TEST(ProfileRecords, CopiesAreDeep) {
    Trim::CParam p;
    Trim::tAxis_Prop a;
    a.strName = u"X";
    a.gcNegLimit_Input.Add(CMyStringW(u"X-"));
    a.gnNegLimit_Level.Add(1);
    p.gcAxis.Add(a);
    // This line goes through copy construction; r = q below goes through assignment, which has to
    // copy just as deeply.
    Trim::CParam q = p;
    q.gcAxis[0].gcNegLimit_Input[0] = u"changed";
    q.gcAxis[0].gnNegLimit_Level.Add(0);
    q.gcAxis[0].strName = u"Y";
    EXPECT_EQ(U(p.gcAxis[0].gcNegLimit_Input[0]), u"X-");
    EXPECT_EQ(p.gcAxis[0].gnNegLimit_Level.GetSize(), 1);
    EXPECT_EQ(U(p.gcAxis[0].strName), u"X");
    Trim::CParam r;
    r = q;
    // Emptying the list in q after the assignment must leave the one entry in r.
    q.gcAxis[0].gcNegLimit_Input.SetArraySize(0);
    EXPECT_EQ(r.gcAxis[0].gcNegLimit_Input.GetSize(), 1);
}

TEST(ProfileRecords, SetModelFillsTheLayoutOfEachModel) {
    struct Case {
        const char16_t* name;
        // The values stand in the order of got below, so both must change together. An empty
        // initializer makes all twelve zero, which is what the last five models expect.
        int v[12];
    };
    // In the first two rows the bases are multiples of the axis count n: enable 2n, alarm clear
    // 3n, then alarm, in-position, ready and index at 4n to 7n. With n = 4 that is 8, 12, 16, 20,
    // 24 and 28; with n = 6 it is 12, 18, 24, 30, 36 and 42.
    const Case cases[] = {
        {u"QX-101", {4, 0, 4, 8, 12, 4, 16, 20, 24, 28, 0, 0}},
        {u"QX-102", {6, 0, 6, 12, 18, 6, 24, 30, 36, 42, 0, 0}},
        {u"QX-103", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0}},
        {u"QX-104", {}}, {u"QX-105", {}}, {u"QX-106", {}}, {u"QX-107", {}}, {u"QX-108", {}},
    };
    for (const Case& c : cases) {
        Trim::tModel m;
        m.strName = c.name;
        m.nAxisCount = 99;  // every field is set, none left from before
        m.nEncoderChannel = 99;
        ASSERT_EQ(Trim::CParam::Set_Model(m), 1) << U(m.strName).size();
        const int got[12] = {m.nAxisCount,  m.nAxisChannel, m.nOutChannel, m.nEN_Base,
                             m.nClrAlm_Base, m.nInChannel,  m.nAlarm_Base, m.nInPos_Base,
                             m.nReady_Base, m.nIndex_Base,  m.nEncoderCount, m.nEncoderChannel};
        for (int i = 0; i < 12; ++i) EXPECT_EQ(got[i], c.v[i]) << "field " << i;
    }
    // The name must match exactly: other case, a trailing blank, an unknown number and an empty
    // name are all refused with 0, and the record stays as it was.
    for (const char16_t* other : {u"qx-101", u"QX-101 ", u"QX-109", u""}) {
        Trim::tModel m;
        m.strName = other;
        m.nAxisCount = 7;
        EXPECT_EQ(Trim::CParam::Set_Model(m), 0);
        EXPECT_EQ(m.nAxisCount, 7);
        EXPECT_EQ(U(m.strName), other);
    }
}

// Builds an axis from just the properties the numbering tests vary. A limit is added as a name and
// a level together, since the two lists are read by the same index.
Trim::tAxis_Prop Axis(int bind, double delay = 0, bool limit = false) {
    Trim::tAxis_Prop a;
    a.nBind_VirAxis = bind;
    a.fDelayMs = delay;
    if (limit) {
        a.gcPosLimit_Input.Add(CMyStringW(u"L"));
        a.gnPosLimit_Level.Add(0);
    }
    return a;
}

TEST(ProfileRecords, AxisNumberingSkipsBoundNumbersAndGivesMastersOfTheirOwn) {
    zrtest::BoxCapture boxes;
    Trim::CParam p;
    // One plain axis, one bound to 0, one with a delay, one bound to 7.
    p.gcAxis.Add(Axis(-1));
    p.gcAxis.Add(Axis(0));
    p.gcAxis.Add(Axis(-1, 5.0));
    p.gcAxis.Add(Axis(7));
    ASSERT_EQ(p.Assign_Axis_Number(), 1);
    // Number 0 is taken by a binding, so the IDs run from 1 to 4. A bound axis has its bound
    // number as master (0 and 7), and the delayed axis gets the next number after the last ID, 5.
    const int ids[] = {1, 2, 3, 4}, masters[] = {1, 0, 5, 7};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p.gcAxis[i].nAxis_ID, ids[i]) << i;
        EXPECT_EQ(p.gcAxis[i].nMaster_Axis, masters[i]) << i;
    }
    // Three axes, the second bound to 1, the third limited.
    Trim::CParam q;
    q.gcAxis.Add(Axis(-1));
    q.gcAxis.Add(Axis(1));
    q.gcAxis.Add(Axis(-1, 0, true));
    // Here 1 is taken, so the IDs are 0, 2 and 3. The limited axis gets 4 as its own master, just
    // as the delayed one did above.
    ASSERT_EQ(q.Assign_Axis_Number(), 1);
    EXPECT_EQ(q.gcAxis[0].nAxis_ID, 0);
    EXPECT_EQ(q.gcAxis[1].nAxis_ID, 2);
    EXPECT_EQ(q.gcAxis[2].nAxis_ID, 3);
    EXPECT_EQ(q.gcAxis[0].nMaster_Axis, 0);
    EXPECT_EQ(q.gcAxis[1].nMaster_Axis, 1);
    EXPECT_EQ(q.gcAxis[2].nMaster_Axis, 4);
    // A master number kept from before survives where nothing sets it.
    Trim::CParam r;
    r.gcAxis.Add(Axis(-1));
    r.gcAxis[0].nMaster_Axis = 9;
    ASSERT_EQ(r.Assign_Axis_Number(), 1);
    EXPECT_EQ(r.gcAxis[0].nAxis_ID, 0);
    EXPECT_EQ(r.gcAxis[0].nMaster_Axis, 9);
    EXPECT_TRUE(boxes.Texts().empty());
    Trim::CParam none;
    // A profile without axes counts as numbered, not as a failure.
    EXPECT_EQ(none.Assign_Axis_Number(), 1);
}

TEST(ProfileRecords, TwoAxesBindingOneVirtualNumberChangeNothing) {
    zrtest::BoxCapture boxes;
    Trim::CParam p;
    p.gcAxis.Add(Axis(-1));
    p.gcAxis.Add(Axis(3));
    p.gcAxis.Add(Axis(3));
    // The clash must be found before anything is written: the unbound first axis, which could have
    // been numbered, keeps its -1 as well.
    EXPECT_EQ(p.Assign_Axis_Number(), 0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{u"存在多个轴使用相同虚拟轴号"});
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p.gcAxis[i].nMaster_Axis, -1);
        EXPECT_EQ(p.gcAxis[i].nAxis_ID, -1);
    }
}

TEST(ProfileRecords, CheckNameReportsTheFirstDuplicateOnly) {
    zrtest::BoxCapture boxes;
    Trim::CParam p;
    const char16_t* ins[] = {u"a", u"b", u"门", u"c", u"A", u"门", u"b"};
    for (const char16_t* n : ins) {
        Trim::tIoIn_Prop in;
        in.strName = n;
        p.gcIoIn.Add(in);
    }
    for (int i = 0; i < 2; ++i) {
        Trim::tIoOut_Prop out;
        out.strName = u"o";
        p.gcIoOut.Add(out);
    }
    p.gcIoIn[1].strName = u"B";  // leaves "门" at 2 and 5 the only equal pair before "b"
    p.gcIoIn[6].strName = u"d";
    // The result is 1 although a duplicate exists: the check warns by a box and does not refuse
    // the profile. The two outputs named "o" are equal already, but only the input pair is
    // reported.
    EXPECT_EQ(p.Check_Name(), 1);
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{
                                 u"检查到输入点编号 2 和 5 使用了相同的名字 门\n会导致不正确的名称查找结果 ."});
    p.gcIoIn[5].strName = u"e";
    EXPECT_EQ(p.Check_Name(), 1);
    // Only the new text is expected, so Texts() has to hand over the boxes since its last call and
    // not the whole history.
    EXPECT_EQ(boxes.Texts(), std::vector<std::u16string>{
                                 u"检查到输出点编号 0 和 1 使用了相同的名字 o\n会导致不正确的名称查找结果 ."});
    Trim::tAxis_Prop x;
    x.strName = u"X";
    p.gcAxis.Add(x);
    x.strName = u"x";
    p.gcAxis.Add(x);  // names differing in case are different
    x.strName = u"X";
    p.gcAxis.Add(x);
    // The outputs still share a name, yet the axis pair 0 and 2 is the one reported, so axes are
    // looked at before outputs.
    EXPECT_EQ(p.Check_Name(), 1);
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::u16string>{u"检查到轴编号 0 和 2 使用了相同的名字 X\n会导致不正确的名称查找结果 ."});
}

TEST(ProfileRecords, WiringDiffersOnControllerAxisCountAndTheFourWiringFields) {
    Trim::CParam base;
    base.gcAxis.Add(Axis(-1));
    base.gcAxis.Add(Axis(-1));
    // The second axis gets the wiring values, and the wiring cases below change that one, so a
    // comparison that stopped after the first axis would fail.
    base.gcAxis[1].nCANID = 2;
    base.gcAxis[1].nChannel = 1;
    base.gcAxis[1].nMaster_Axis = 1;
    base.gcAxis[1].nAxis_ID = 1;
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(Trim::CParam&);
        int differs;
    };
    const Case cases[] = {
        {"same", [](Trim::CParam&) {}, 0},
        {"controller", [](Trim::CParam& p) { p.strController = u"host"; }, 1},
        {"axis count", [](Trim::CParam& p) { p.gcAxis.DelEndData(); }, 1},
        {"CAN id", [](Trim::CParam& p) { p.gcAxis[1].nCANID = 3; }, 1},
        {"channel", [](Trim::CParam& p) { p.gcAxis[1].nChannel = 0; }, 1},
        {"master", [](Trim::CParam& p) { p.gcAxis[1].nMaster_Axis = 5; }, 1},
        {"axis id", [](Trim::CParam& p) { p.gcAxis[1].nAxis_ID = 5; }, 1},
        {"velocity", [](Trim::CParam& p) { p.gcAxis[1].fMaxVel = 50; }, 0},
        {"name", [](Trim::CParam& p) { p.gcAxis[0].strName = u"Z"; }, 0},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so no change carries over into the next one.
        Trim::CParam other = base;
        c.change(other);
        // Asked in both directions, because the answer must not depend on which side is the
        // shorter one in the axis count case.
        EXPECT_EQ(base.Wiring_Differs(other), c.differs) << c.what;
        EXPECT_EQ(other.Wiring_Differs(base), c.differs) << c.what;
    }
}

}  // namespace
