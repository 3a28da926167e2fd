// The profile object: loading with the axis-name list, the prototype, the
// name look-ups and the homing groups (on the scripted controller).
#include <gtest/gtest.h>

#include "axisplus/machine/profile_testhelper.h"
#include "axisplus/testing/scriptedcontroller.h"

namespace {

using zrprofile::Trim;
using zrprofile::U;
using Boxes = std::vector<std::u16string>;

class ProfileObject : public zrprofile::ProfileFiles {
protected:
    void SetUp() override { trim.m_cParam = Trim::CParam(); }
    void TearDown() override {
        trim.m_cParam = Trim::CParam();
        trim.m_pAxisNameList->SetArraySize(0);
        ProfileClientLink().fnSeekOrigin = nullptr;
    }
    Trim& trim = MechineEasyTrim();
};

TEST_F(ProfileObject, LoadFillsTheAxisNameListOnlyOnSuccess) {
    ASSERT_EQ(trim.Load_Profile(File("轴=X\r\n轴=Y\r\n")), 1);
    EXPECT_EQ(U(trim.m_strProfilePath), U(dir.W("p.csv")));
    ASSERT_EQ(trim.m_pAxisNameList->GetSize(), 2);
    EXPECT_EQ(U((*trim.m_pAxisNameList)[1]), u"Y");
    EXPECT_EQ(trim.Load_Profile(File("轴=Z\r\n轴=Q,bad\r\n", "q.csv")), 0);
    EXPECT_EQ(capture.Texts(), Boxes{u"文件 B 2 单元无法解析"});
    EXPECT_EQ(U(trim.m_strProfilePath), U(dir.W("q.csv")));
    ASSERT_EQ(trim.m_pAxisNameList->GetSize(), 2);
    EXPECT_EQ(U((*trim.m_pAxisNameList)[0]), u"X");
}

TEST_F(ProfileObject, LookUpsAreExactAndFindTheFirstOfAName) {
    ASSERT_EQ(trim.Load_Profile(File("CANID=1,型号=QX-101\r\n轴=X,CANID=1,Channel=0\r\n轴=Y\r\n输入点=门\r\n"
                                     "输入点=门\r\n输出点=灯\r\n寻找原点=Y\r\n")),
              1);
    capture.Texts();
    EXPECT_EQ(trim.Find_Axis_Name(u"X"), 0);
    EXPECT_EQ(trim.Find_Axis_Name(u"x"), -1);
    EXPECT_EQ(trim.Find_Axis_Name(u"Y "), -1);
    EXPECT_EQ(trim.Find_Axis_Name(nullptr), -1);
    EXPECT_EQ(trim.Find_IoIn_Name(u"门"), 0);
    EXPECT_EQ(trim.Find_IoIn_Name(u"X.Alarm"), 2);  // generated points are found too
    EXPECT_EQ(trim.Find_IoOut_Name(u"X.ClrAlm"), 2);
    EXPECT_EQ(trim.Find_IoOut_Name(u"灯 "), -1);
    EXPECT_EQ(trim.Find_SeekOrigin_Name(u"Y"), 0);
    EXPECT_EQ(trim.Find_SeekOrigin_Name(u"X"), -1);
}

TEST_F(ProfileObject, ThePrototypeIsAddedToTheLoadedProfile) {
    ASSERT_EQ(trim.Load_Profile(File("轴=X,绑定虚拟轴=3\r\n")), 1);
    const CMyStringW path = dir.W("machine-prototype.csv");
    ASSERT_EQ(trim.Gen_Prototype(path), 1);
    EXPECT_EQ(U(trim.m_strProfilePath), U(path));
    Trim::CParam q;
    ASSERT_EQ(q.Load_Profile(path), 1);
    ASSERT_EQ(q.gcAxis.GetSize(), 2);
    EXPECT_EQ(U(q.gcAxis[0].strName), u"X");
    EXPECT_EQ(q.gcAxis[0].nBind_VirAxis, 3);
    const Trim::tAxis_Prop& a = q.gcAxis[1];
    EXPECT_EQ(U(a.strName), u"测试轴");
    EXPECT_EQ(a.nCANID, 1);
    EXPECT_EQ(a.nChannel, 0);
    EXPECT_EQ(a.fPulsePerTurn, 10000);
    EXPECT_EQ(a.fDistPerTurn, 10);
    EXPECT_EQ(a.fMinPos, 0);
    EXPECT_EQ(a.fMaxPos, 10);
    EXPECT_EQ(a.fJogVel, 1);
    EXPECT_EQ(U(q.gcModel[1].strName), u"QX-101");
    EXPECT_EQ(U(q.gcIoIn[0].strName), u"测试输入点");
    EXPECT_EQ(q.gcIoIn[0].bInvert, 1);
    EXPECT_EQ(q.gcIoIn[0].nChannel, 4);
    EXPECT_EQ(U(q.gcIoOut[0].strName), u"测试输出点");
    EXPECT_EQ(q.gcIoOut[0].nIndex, 0);
    // The test axis sits on the module: its signal points are generated.
    EXPECT_EQ(q.gcAxis[1].nEnable_Output_ID, 1);
    EXPECT_EQ(q.gcIoOut[1].nIndex, 8);
}

TEST_F(ProfileObject, HomingGroupsWaitOnTheGroupBefore) {
    CScriptedController controller;
    CAxisLinkPortScope scope(controller);
    ProfileClientLink().fnSeekOrigin = [&](int t, int axis) {
        controller.Append(t, "HOME(" + std::to_string(axis) + ")");
        return 1;
    };
    ASSERT_EQ(trim.Load_Profile(File("轴=A\r\n轴=B\r\n轴=C\r\n轴=D\r\n寻找原点=A,运行序列=3\r\n寻找原点=B,运行序列=3\r\n"
                                     "寻找原点=C,运行序列=1\r\n寻找原点=Q,运行序列=2\r\n寻找原点=D,运行序列=2\r\n")),
              1);
    EXPECT_EQ(trim.SeekOrigin_AllAxis(), 1);
    EXPECT_EQ(capture.Texts(), Boxes{u"Q 不存在"});
    using L = std::vector<std::string>;
    EXPECT_EQ(controller.Lines(2), L{"HOME(2)"});
    EXPECT_EQ(controller.Lines(3), (L{"TILL_THREAD_INS_FINISH(3,2)", "HOME(3)"}));
    EXPECT_EQ(controller.Lines(0), (L{"TILL_THREAD_INS_FINISH(0,3)", "HOME(0)"}));
    EXPECT_EQ(controller.Lines(1), (L{"TILL_THREAD_INS_FINISH(1,3)", "HOME(1)"}));

    trim.m_cParam.gcSeekOrigin.SetArraySize(0);
    EXPECT_EQ(trim.SeekOrigin_AllAxis(), 1);
    EXPECT_EQ(capture.Texts(), Boxes{u"没有寻找原点配置 ."});
}

}  // namespace
