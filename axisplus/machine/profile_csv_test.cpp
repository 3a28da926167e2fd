// The machine profile file: writing, reading cell by cell, the generated
// signal points and what a refused load leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "axisplus/machine/profile_testhelper.h"
#include "testsupport/damagedcopies.h"

namespace {

using zrprofile::Trim;
using zrprofile::U;
using Boxes = std::vector<std::u16string>;

// Adds nothing to its base; the tests below lean on the shared dir, boxes and capture, which they
// use without declaring.
class ProfileCsv : public zrprofile::ProfileFiles {};

// A profile with every row kind, limits on both sides and a structure with
// all three kinds.
Trim::CParam FullProfile() {
    Trim::CParam p;
    p.strController = u"192.168.1.20";
    p.nConnectTimeOut = 3000;
    p.bAllowCtrlAssert = 0;
    // The array index is the CAN id, so six entries are needed to reach id 5. Entries 0, 1, 3 and
    // 4 stay unnamed and write no row: the module rows in the file are just CANID=2 and CANID=5.
    p.gcModel.SetArraySize(6);
    p.gcModel[2].strName = u"QX-101";
    p.gcModel[5].strName = u"QX-103";
    for (int i : {2, 5}) Trim::CParam::Set_Model(p.gcModel[i]);
    Trim::tAxis_Prop x;
    x.strName = u"X";
    x.nCANID = 2;
    x.nChannel = 3;
    x.fPulsePerTurn = 10000;
    x.fDistPerTurn = 2.5;
    // A value this small checks the number format: the file must hold -0.0000001, not an exponent.
    // fJerk does the same at the large end, 1e6 becoming 1000000.
    x.fMinPos = -1e-7;
    x.fMaxPos = 1234.5678;
    x.bRotate = 1;
    x.fMaxVel = 100;
    x.fAcc = 2000;
    x.fJerk = 1e6;
    x.fJogVel = 12.25;
    x.fJogDistance = 0.1;
    x.fDelayMs = 1.5;
    // Limit names and levels live in two parallel arrays, so an Add to one needs an Add to the
    // other. Entry i of both makes one cell: "X-" with level 1 is written as 负限位=1,X-.
    x.gcNegLimit_Input.Add(CMyStringW(u"X-"));
    x.gnNegLimit_Level.Add(1);
    x.gcNegLimit_Input.Add(CMyStringW(u"X--"));
    x.gnNegLimit_Level.Add(0);
    x.gcPosLimit_Input.Add(CMyStringW(u"X+"));
    x.gnPosLimit_Level.Add(0);
    p.gcAxis.Add(x);
    Trim::tAxis_Prop b;
    b.strName = u"B 轴";
    b.nBind_VirAxis = 4;
    p.gcAxis.Add(b);
    for (const char16_t* n : {u"X-", u"X+"}) {
        Trim::tIoIn_Prop in;
        in.strName = n;
        in.nCANID = 2;
        in.nChannel = 4;
        // The second character of the name chooses the values: "X-" gets index 1 and is not
        // inverted, "X+" gets index 2 and is inverted.
        in.nIndex = n[1] == u'-' ? 1 : 2;
        in.bInvert = n[1] == u'-' ? 0 : 1;
        p.gcIoIn.Add(in);
    }
    for (int k = 0; k < 3; ++k) {
        Trim::tIoOut_Prop out;
        // The comma inside the third name makes the csv quoting matter: unquoted, it would split
        // the cell in two.
        out.strName = k == 0 ? u"灯" : k == 1 ? u"trig" : u"valve, main";
        out.nCANID = 2;
        out.nChannel = 4;
        out.nIndex = k;
        out.bPreciseTrig = k == 1;
        // Here -1 means that no safe state is set. With bPreciseTrig set only for k == 1, each
        // output exercises a different choice of optional cells.
        out.nSafeState = k == 2 ? 1 : -1;
        p.gcIoOut.Add(out);
    }
    Trim::tSeek_Origin s;
    s.strName = u"X";
    s.nRunOrder = 2;
    s.fVel = 5;
    s.strOrigin_Input = u"X-";
    s.nOrigin_Dir = 1;
    s.fMaxPos_Search = 10;
    s.fMaxNeg_Search = -300;
    s.fOffset_Finish = 0.5;
    s.fSecond_VelRatio = 0.05;
    s.fSensor_TravelRatio = 0.25;
    s.fSensor_Offset = -0.125;
    s.fZ_Turns = 2;
    // Refers to an output by its name, here the first one added above.
    s.strDriver_Output = u"灯";
    p.gcSeekOrigin.Add(s);
    Trim::tEncoder_Prop e;
    e.strName = u"enc";
    e.nCANID = 5;
    e.nChannel = 1;
    p.gcEncoder.Add(e);
    Trim::tHandWheel_Prop h;
    h.strName = u"wheel";
    h.nCANID = 5;
    p.gcHandWheel.Add(h);
    Trim::tAnalogIn_Prop an;
    an.strName = u"ai";
    an.nCANID = 5;
    an.nChannel = 3;
    p.gcAnalogIn.Add(an);
    Trim::tConv r;
    r.nType = 1;
    r.strAxis = u"B 轴";
    r.fRatio = 2;
    r.fOffset = 0.5;
    r.cVector = CMyVector<3>(0, 0, -1);
    r.cPoint = CMyPoint<3>(10, 0, 5);
    p.gcConv.Add(r);
    Trim::tConv t;
    // The kinds are told apart by number: 0 is written as Translate, 1 as Rotate and 4 as Target.
    t.nType = 0;
    t.strAxis = u"X";
    t.cVector = CMyVector<3>(1, 0, 0);
    p.gcConv.Add(t);
    Trim::tConv g;
    // A Target cell carries just a vector and a point, so this entry names no axis, and nBindAxis
    // is expected to be -1 after the load.
    g.nType = 4;
    g.cVector = CMyVector<3>(0, 0.6, 0.8);
    g.cPoint = CMyPoint<3>(1, 2, 3);
    p.gcConv.Add(g);
    p.bSearchMotorParam = 1;
    return p;
}

TEST_F(ProfileCsv, ARoundTripKeepsEveryRowKind) {
    const Trim::CParam p = FullProfile();
    CSheet first = Saved(p);
    EXPECT_EQ(Row(first, 0), (std::vector<std::u16string>{u"控制器=192.168.1.20", u"连接超时ms=3000",
                                                          u"允许控制器断言异常=0"}));
    // An empty row closes each block, which is how the row numbers below come about: modules in 2
    // and 3, axes in 5 and 6, inputs in 8 and 9, outputs from 11. Adding an entry to FullProfile
    // shifts every later number.
    EXPECT_EQ(Row(first, 1).size(), 0u);
    EXPECT_EQ(Row(first, 2), (std::vector<std::u16string>{u"CANID=2", u"型号=QX-101"}));
    EXPECT_EQ(Row(first, 3), (std::vector<std::u16string>{u"CANID=5", u"型号=QX-103"}));
    EXPECT_EQ(Row(first, 5), (std::vector<std::u16string>{
                                 u"轴=X", u"CANID=2", u"Channel=3", u"每圈脉冲=10000", u"每圈距离=2.5",
                                 u"最小位置=-0.0000001", u"最大位置=1234.5678", u"旋转轴=1", u"绑定虚拟轴=-1",
                                 u"最大速度=100", u"加速度=2000", u"加加速度=1000000", u"点动速度=12.25",
                                 u"点动步长=0.1", u"延迟ms=1.5", u"负限位=1,X-", u"负限位=0,X--", u"正限位=0,X+"}));
    // The first output carries both optional keys, the others only when set.
    EXPECT_EQ(Row(first, 11), (std::vector<std::u16string>{u"输出点=灯", u"CANID=2", u"Channel=4", u"Index=0",
                                                           u"精密触发=0", u"安全状态=-1"}));
    EXPECT_EQ(Row(first, 12), (std::vector<std::u16string>{u"输出点=trig", u"CANID=2", u"Channel=4", u"Index=1",
                                                           u"精密触发=1"}));
    EXPECT_EQ(Row(first, 13), (std::vector<std::u16string>{u"输出点=valve, main", u"CANID=2", u"Channel=4",
                                                           u"Index=2", u"安全状态=1"}));
    // A vector along a coordinate axis is shortened to a signed axis number counted from 1:
    // (0,0,-1) becomes -3 and (1,0,0) becomes 1. The Target vector lies along no axis and keeps
    // its three numbers.
    EXPECT_EQ(Row(first, 23), (std::vector<std::u16string>{
                                  u"捷联结构", u"Rotate=轴(B 轴),Ratio(2),Offset(0.5),Vector(-3),Point(10,0,5)",
                                  u"Translate=轴(X),Ratio(1),Offset(0),Vector(1)",
                                  u"Target=Vector(0,0.6,0.8),Point(1,2,3)"}));
    EXPECT_EQ(Row(first, 25), (std::vector<std::u16string>{u"搜索电机参数功能=1"}));

    Trim::CParam q;
    ASSERT_EQ(q.Load_Profile(dir.W("s.csv")), 1);
    EXPECT_TRUE(capture.Texts().empty());
    EXPECT_EQ(q.bLoaded, 1);
    // Every written field came back: the reloaded profile writes the same file.
    CSheet second = Saved(q, "t.csv");
    EXPECT_EQ(first == second, 1);
    // Beside the file's content, the load added the signal points of X
    // (QX-101 at CAN id 2, channel 3) and numbered the axes.
    ASSERT_EQ(q.gcIoIn.GetSize(), 6);
    // Two generated outputs follow the three from the file, and four generated inputs follow the
    // two from the file. Being appended, they leave the positions of the file's own points
    // unchanged.
    ASSERT_EQ(q.gcIoOut.GetSize(), 5);
    EXPECT_EQ(U(q.gcIoOut[3].strName), u"X.EN");
    // The expected indices fit a step of 4 per signal on this module plus the axis channel: 2 * 4
    // + 3 = 11 for EN, 3 * 4 + 3 = 15 for ClrAlm, 7 * 4 + 3 = 31 for Index.
    EXPECT_EQ(q.gcIoOut[3].nIndex, 11);
    EXPECT_EQ(q.gcIoOut[4].nIndex, 15);
    EXPECT_EQ(U(q.gcIoIn[5].strName), u"X.Index");
    EXPECT_EQ(q.gcIoIn[5].nIndex, 31);
    EXPECT_EQ(q.gcAxis[0].nAxis_ID, 0);
    EXPECT_EQ(q.gcAxis[0].nMaster_Axis, 2);  // limits and a delay: a master of its own, past axis numbers 0 and 1
    // B is bound to virtual axis 4, and that number becomes its master directly.
    EXPECT_EQ(q.gcAxis[1].nMaster_Axis, 4);
    EXPECT_EQ(q.gcConv[0].nType, 1);
    EXPECT_EQ(q.gcConv[0].cVector == CMyVector<3>(0, 0, -1), 1);
    EXPECT_EQ(q.gcConv[2].nBindAxis, -1);
    EXPECT_EQ(U(q.gcSeekOrigin[0].strDriver_Output), u"灯");
    // An input row without a 反相 cell loads as inverted, so a 0 survives only because the save
    // writes it out.
    EXPECT_EQ(q.gcIoIn[0].bInvert, 0);
}

TEST_F(ProfileCsv, AnEmptyProfileReadsBackUnchanged) {
    Trim::CParam p;
    CSheet s = Saved(p);
    // These are the values of a default-constructed CParam: no controller address, a timeout of -1
    // and asserts allowed.
    EXPECT_EQ(Row(s, 0), (std::vector<std::u16string>{u"控制器=", u"连接超时ms=-1", u"允许控制器断言异常=1"}));
    // Ten blocks precede the last row. The controller block has one row and its closing empty row,
    // the nine list blocks have just their empty row, and the motor row makes 2 + 9 + 1 = 12.
    EXPECT_EQ(s.Get_Row_Count(), 12);
    for (int r = 1; r < 11; ++r) EXPECT_EQ(s.Get_Cell_Count(r), 0) << r;
    EXPECT_EQ(Row(s, 11), std::vector<std::u16string>{u"搜索电机参数功能=0"});
    Trim::CParam q;
    ASSERT_EQ(q.Load_Profile(dir.W("s.csv")), 1);
    EXPECT_EQ(Saved(q, "t.csv") == s, 1);
}

TEST_F(ProfileCsv, HandWrittenVectorsSurviveASave) {
    Trim::CParam p;
    ASSERT_EQ(Load(p, "捷联结构,\"Rotate=轴(A),Vector(0.6,0.8,0),Point(0,0,0)\",\"Translate=轴(B),Vector(0,0,0)\","
                      "\"Translate=轴(C),Vector(-2)\",\"Rotate=Vector(0,1,0),Point(1,1,1)\","
                      "\"Translate=轴(D),Vector(1,0.5,0)\",\"Translate=轴(E),Vector(0,1,-1)\"\r\n"),
              1);
    CSheet s = Saved(p);
    // With all other lists empty the structure row lands in row 10: controller row 0, its empty
    // row 1, then one empty row for each of the eight lists before it. Cells the text left out
    // come back with their defaults, Ratio(1), Offset(0) and an empty 轴().
    EXPECT_EQ(Row(s, 10), (std::vector<std::u16string>{
                             u"捷联结构", u"Rotate=轴(A),Ratio(1),Offset(0),Vector(0.6,0.8,0),Point(0,0,0)",
                             u"Translate=轴(B),Ratio(1),Offset(0),Vector(0,0,0)",
                             u"Translate=轴(C),Ratio(1),Offset(0),Vector(-2)",
                             u"Rotate=轴(),Ratio(1),Offset(0),Vector(2),Point(1,1,1)",
                             // a unit entry beside another non-zero one is no coordinate axis
                             u"Translate=轴(D),Ratio(1),Offset(0),Vector(1,0.5,0)",
                             u"Translate=轴(E),Ratio(1),Offset(0),Vector(0,1,-1)"}));
    Trim::CParam q;
    ASSERT_EQ(q.Load_Profile(dir.W("s.csv")), 1);
    ASSERT_EQ(q.gcConv.GetSize(), 6);
    // The short forms expand again on load: -2 gives (0,-1,0) and 2 gives (0,1,0). A zero vector
    // is accepted when its three numbers are written out.
    const CMyVector<3> want[] = {{0.6, 0.8, 0}, {0, 0, 0}, {0, -1, 0}, {0, 1, 0}, {1, 0.5, 0}, {0, 1, -1}};
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(q.gcConv[i].cVector[k], want[i][k]) << i << "," << k;
}

TEST_F(ProfileCsv, CellRules) {
    struct Case {
        const char* text;
        int result;
        Boxes boxes;
    };
    // A message names the column letter and the row counted from 1, empty rows included. Keys must
    // match exactly, with case and without a leading blank, and belong to the row kind, so 反相 is
    // refused on an output. Item rows skip empty cells and cells starting with "="; the controller
    // row skips just the empty ones. A limit needs level 0 or 1 and then a comma. A row with an
    // empty first cell is ignored whole.
    const Case cases[] = {
        {"轴=X,CANID=1,\" Channel=2\"\r\n", 0, {u"文件 C 1 单元无法解析"}},
        {"\r\n\r\n轴=X,\" CANID=1\"\r\n", 0, {u"文件 B 3 单元无法解析"}},
        {"轴=X,=note,,Channel=2\r\n", 1, {}},
        {"轴=X,abc=1\r\n", 0, {u"文件 B 1 单元无法解析"}},
        {"轴=X,canid=1\r\n", 0, {u"文件 B 1 单元无法解析"}},
        {"控制器=h,,连接超时ms=5\r\n", 1, {}},
        {"控制器=h,=note\r\n", 0, {u"文件 B 1 单元无法解析"}},
        {"轴=X,\"负限位=2,X\"\r\n", 0, {u"文件 B 1 单元无法解析"}},
        {"轴=X,负限位=1X\r\n", 0, {u"文件 B 1 单元无法解析"}},
        {"轴=X,\"正限位=10,X\"\r\n", 0, {u"文件 B 1 单元无法解析"}},
        {",轴=X,junk\r\n", 1, {}},
        {"junk=1\r\n", 0, {u"文件 A 1 单元无法解析"}},
        {"\" 轴=X\"\r\n", 0, {u"文件 A 1 单元无法解析"}},
        {"输入点=in,Index=3,=x\r\n", 1, {}},
        {"输出点=out,反相=1\r\n", 0, {u"文件 B 1 单元无法解析"}},
        {"寻找原点=X,原点输入= a b\r\n", 1, {}},
    };
    for (const Case& c : cases) {
        // A fresh profile for each case, so that nothing loaded by one case can affect the next.
        Trim::CParam p;
        EXPECT_EQ(Load(p, c.text), c.result) << c.text;
        EXPECT_EQ(boxes, c.boxes) << c.text;
    }
}

TEST_F(ProfileCsv, CellValues) {
    Trim::CParam p;
    ASSERT_EQ(Load(p, "轴=X ,CANID= 7x,脉冲系数=2.5e3,延迟ms=abc,\"负限位=0,门 1\",\"负限位=1,b\"\r\n"
                      "输入点=in,Index=3\r\n"
                      "输入点=in2,反相=0\r\n"
                      "寻找原点=X,原点输入= a b\r\n"
                      "捷联结构,Translate=Vector(1)\r\n"
                      "捷联结构,\"Rotate=Vector(3),Point(1,2,3)\",=note,\r\n"
                      "搜索电机参数功能=7\r\n"),
              1);
    const Trim::tAxis_Prop& a = p.gcAxis[0];
    // Blanks in a value are part of it, so a later look-up by name has to match the trailing blank
    // too.
    EXPECT_EQ(U(a.strName), u"X ");
    // Numbers are read leniently: blanks before and letters after the digits are ignored, and text
    // with no digits, such as the abc given for the delay, gives 0 instead of a refusal.
    EXPECT_EQ(a.nCANID, 7);
    // 脉冲系数 is a second accepted key for this field; a save writes it as 每圈脉冲.
    EXPECT_EQ(a.fPulsePerTurn, 2500);
    EXPECT_EQ(a.fDelayMs, 0);
    ASSERT_EQ(a.gcNegLimit_Input.GetSize(), 2);
    // The text after the comma is taken as the name, blank included.
    EXPECT_EQ(U(a.gcNegLimit_Input[0]), u"门 1");
    EXPECT_EQ(a.gnNegLimit_Level[1], 1);
    EXPECT_EQ(p.gcIoIn[0].bInvert, 1);  // no "反相=": inverted
    EXPECT_EQ(p.gcIoIn[1].bInvert, 0);
    EXPECT_EQ(U(p.gcSeekOrigin[0].strOrigin_Input), u" a b");
    ASSERT_EQ(p.gcConv.GetSize(), 1);  // the last structure row counts
    EXPECT_EQ(p.gcConv[0].nType, 1);
    // A 7 does not switch the flag on, and the row does not fail the load either.
    EXPECT_EQ(p.bSearchMotorParam, 0);
}

TEST_F(ProfileCsv, InterleavedRowsKeepTheirFileOrderPerKind) {
    Trim::CParam p;
    ASSERT_EQ(Load(p, "输出点=o1\r\n轴=A\r\n输入点=i1\r\n轴=B\r\n输出点=o2\r\n编码器=e1\r\n输入点=i2\r\n轴=C\r\n"
                      "编码器=e2\r\n寻找原点=C\r\n寻找原点=A\r\n"),
              1);
    ASSERT_EQ(p.gcAxis.GetSize(), 3);
    EXPECT_EQ(U(p.gcAxis[2].strName), u"C");
    EXPECT_EQ(U(p.gcIoIn[1].strName), u"i2");
    EXPECT_EQ(U(p.gcIoOut[1].strName), u"o2");
    EXPECT_EQ(U(p.gcEncoder[1].strName), u"e2");
    // The homing list keeps its own file order and is not sorted to follow the axis list, where A
    // comes before C.
    EXPECT_EQ(U(p.gcSeekOrigin[0].strName), u"C");
    // Saved in row-kind order, the same lists come back.
    Saved(p);
    Trim::CParam q;
    ASSERT_EQ(q.Load_Profile(dir.W("s.csv")), 1);
    EXPECT_EQ(Saved(q, "t.csv") == Saved(p), 1);
}

TEST_F(ProfileCsv, MalformedConversionItemsAreRefused) {
    // Vector takes one whole axis number from 1 to 3, either sign, or exactly three components;
    // Point takes exactly three. Item names are case-sensitive and need their closing bracket. The
    // last two numbers lie just outside 32 bits: cut down to an int, 4294967297 would turn into 1
    // and -4294967298 into -2, both valid axis numbers, so the range has to be checked before the
    // conversion.
    const char* cells[] = {
        "Rotate=Vector(4)",       "Rotate=Vector(0)",     "Translate=Vector(1.5)", "Rotate=Vector(1,2)",
        "Rotate=Vector(1,2,3,4)", "Rotate=Vector()",      "Target=Point(1,2)",     "Target=Point(1,2,3,4)",
        "Rotate=轴(X",            "Rotate=Ratio(2),轴(X", "rotate=Vector(1)",      "Turn=Vector(1)",
        // Axis numbers past the int range (1e999 reads as infinity).
        "Rotate=Vector(1e300)",   "Rotate=Vector(1e999)", "Rotate=Vector(nan)",    "Rotate=Vector(4294967297)",
        "Rotate=Vector(-4294967298)",
    };
    for (const char* cell : cells) {
        Trim::CParam p;
        // The leading empty row and the valid Translate cell put the bad cell at C 2. The valid
        // cell also shows that a partly read structure row is dropped: gcConv must still be empty.
        EXPECT_EQ(Load(p, std::string("\r\n捷联结构,Translate=Vector(1),\"") + cell + "\"\r\n"), 0) << cell;
        EXPECT_EQ(boxes, Boxes{u"文件 C 2 单元无法解析"}) << cell;
        EXPECT_EQ(p.gcConv.GetSize(), 0) << cell;
    }
    Trim::tConv c;
    // Load_Conv parses the text of a single cell, so the item reading can be checked field by
    // field without a file.
    ASSERT_EQ(Trim::CParam::Load_Conv(c, u"Rotate=轴(B),Ratio(2),Offset(0.5),Vector(-3),Point(10,0,5)"), 1);
    EXPECT_EQ(U(c.strAxis), u"B");
    EXPECT_EQ(c.fRatio, 2);
    EXPECT_EQ(c.fOffset, 0.5);
    EXPECT_EQ(c.cVector == CMyVector<3>(0, 0, -1), 1);
    EXPECT_EQ(c.cPoint == CMyPoint<3>(10, 0, 5), 1);
}

TEST_F(ProfileCsv, ModuleRows) {
    Trim::CParam p;
    // An id outside 1 to 63 or a missing model is reported, but the load goes on and returns 1, so
    // one load can show several boxes.
    ASSERT_EQ(Load(p, "CANID=64,型号=QX-101\r\nCANID=0\r\nCANID=9\r\nCANID=3,型号=QX-102\r\n"), 1);
    EXPECT_EQ(boxes, (Boxes{u"模块 CANID 应该在 [ 1 , 63 ] 之间 .", u"模块 CANID 应该在 [ 1 , 63 ] 之间 .",
                            u"模块 CANID = 9 型号未指定 , 应该是以下型号 :\n\nQX-101\nQX-102\nQX-103\nQX-104\nQX-"
                            u"105\nQX-106\nQX-107\nQX-108"}));
    // The array reaches the highest valid id seen, 9, plus one. Module 9 has an entry although it
    // was given no model; 64 does not enlarge the array.
    ASSERT_EQ(p.gcModel.GetSize(), 10);
    EXPECT_EQ(U(p.gcModel[3].strName), u"QX-102");
    EXPECT_EQ(p.gcModel[3].nAxisCount, 6);
    EXPECT_TRUE(p.gcModel[9].strName.IsEmpty());

    // A reload keeps module entries the file does not mention.
    ASSERT_EQ(Load(p, "CANID=5,型号=QX-103\r\n"), 1);
    EXPECT_EQ(U(p.gcModel[3].strName), u"QX-102");
    // A model that is given but unknown fails the whole load at its cell, unlike a missing one,
    // which is just reported.
    EXPECT_EQ(Load(p, "CANID=4,型号=QX-999\r\n"), 0);
    EXPECT_EQ(boxes, Boxes{u"文件 B 1 单元无法解析"});
    EXPECT_TRUE(p.gcModel[4].strName.IsEmpty());
    EXPECT_EQ(Load(p, "CANID=4,型号=qx-101\r\n"), 0);
    EXPECT_EQ(boxes, Boxes{u"文件 B 1 单元无法解析"});
    // 63 is the highest module number (64 was refused above).
    ASSERT_EQ(Load(p, "CANID=63,型号=QX-101\r\n"), 1);
    EXPECT_EQ(boxes, Boxes{});
    // Sized by index again: id 63 needs 64 entries.
    ASSERT_EQ(p.gcModel.GetSize(), 64);
    EXPECT_EQ(U(p.gcModel[63].strName), u"QX-101");
}

TEST_F(ProfileCsv, SignalPointsComeFromTheAxisModule) {
    Trim::CParam p;
    // The door and lamp rows take position 0 in their lists, so every generated point must have an
    // id of 1 or more. Channel 4 is valid because a QX-102 has six axes, channels 0 to 5.
    ASSERT_EQ(Load(p, "CANID=5,型号=QX-102\r\n输入点=door\r\n输出点=lamp\r\n轴=Z,CANID=5,Channel=4\r\n"
                      "轴=free,CANID=9,Channel=4\r\n"),
              1);
    EXPECT_TRUE(boxes.empty());
    const Trim::tAxis_Prop& z = p.gcAxis[0];
    ASSERT_EQ(p.gcIoOut.GetSize(), 3);
    ASSERT_EQ(p.gcIoIn.GetSize(), 5);
    // On this module the indices advance by its six axes per signal, plus the channel: 2 * 6 + 4 =
    // 16 for EN, then 22, 28, 34, 40 and 7 * 6 + 4 = 46 for Index.
    const struct {
        int id;
        bool out;
        const char16_t* name;
        int index;
    } want[] = {{z.nEnable_Output_ID, true, u"Z.EN", 16},   {z.nClrAlm_Output_ID, true, u"Z.ClrAlm", 22},
                {z.nAlarm_Input_ID, false, u"Z.Alarm", 28}, {z.nInPos_Input_ID, false, u"Z.InPos", 34},
                {z.nReady_Input_ID, false, u"Z.Ready", 40}, {z.nIndex_Input_ID, false, u"Z.Index", 46}};
    for (const auto& w : want) {
        ASSERT_GE(w.id, 1) << std::u16string(w.name).size();
        if (w.out) {
            const Trim::tIoOut_Prop& o = p.gcIoOut[w.id];
            EXPECT_EQ(U(o.strName), w.name);
            EXPECT_EQ(o.nIndex, w.index);
            // The points lie on signal channel 6 of the module, not on the axis's own channel 4.
            EXPECT_EQ(o.nChannel, 6);
            EXPECT_EQ(o.nCANID, 5);
            EXPECT_EQ(o.bAuto, 1);
        } else {
            const Trim::tIoIn_Prop& i = p.gcIoIn[w.id];
            EXPECT_EQ(U(i.strName), w.name);
            EXPECT_EQ(i.nIndex, w.index);
            EXPECT_EQ(i.nChannel, 6);
            EXPECT_EQ(i.bAuto, 1);
            // A generated input is not inverted, the opposite of an input row that leaves 反相 out.
            EXPECT_EQ(i.bInvert, 0);
        }
    }
    EXPECT_EQ(p.gcAxis[1].nEnable_Output_ID, -1);  // no module at CAN id 9: no points, no message
    // Generated points never reach the file.
    CSheet s = Saved(p);
    // Searching for "Z." with the dot is enough: the axis row holds 轴=Z without one, so a match
    // could come only from a generated name.
    for (int r = 0; r < s.Get_Row_Count(); ++r)
        for (int c = 0; c < s.Get_Cell_Count(r); ++c) EXPECT_EQ(U(s.Get_Cell(r, c)).find(u"Z."), std::u16string::npos);

    Trim::CParam q;
    // Channel 6 is one past the last axis channel. The axis is reported and gets no points, its
    // ids stay -1, and the load still succeeds.
    ASSERT_EQ(Load(q, "CANID=5,型号=QX-102\r\n轴=Z,CANID=5,Channel=6\r\n"), 1);
    EXPECT_EQ(boxes, Boxes{u"轴 Z 的通道号是 6 , 超出 CANID=5 模块 QX-102 的支持范围 ."});
    EXPECT_EQ(q.gcIoIn.GetSize() + q.gcIoOut.GetSize(), 0);
    EXPECT_EQ(q.gcAxis[0].nAlarm_Input_ID, -1);
}

TEST_F(ProfileCsv, AFailedLoadKeepsTheProfile) {
    Trim::CParam p;
    ASSERT_EQ(Load(p, "控制器=a\r\n轴=X\r\n输入点=in\r\n捷联结构,Translate=Vector(1)\r\n搜索电机参数功能=1\r\n"), 1);
    const CMyStringW missing = dir.W("none.csv");
    EXPECT_EQ(p.Load_Profile(missing), 0);
    // Reading the captured texts also clears them, which is why the next check sees just its own
    // message.
    EXPECT_EQ(capture.Texts(), Boxes{U(missing) + u"\n读取文件失败 ."});
    // A quote in the middle of an unquoted field breaks the csv format itself, so this fails
    // before any cell is interpreted.
    const CMyStringW bad = File("a\"b,c\r\n", "bad.csv");
    EXPECT_EQ(p.Load_Profile(bad), 0);
    EXPECT_EQ(capture.Texts(), Boxes{U(bad) + u"\n解析 csv 格式失败 ."});
    // Refused at a cell: settings read so far are taken, the lists stay.
    EXPECT_EQ(Load(p, "控制器=b\r\n轴=Y\r\n轴=Z\r\n输入点=i2,x=1\r\n"), 0);
    EXPECT_EQ(boxes, Boxes{u"文件 B 4 单元无法解析"});
    EXPECT_EQ(U(p.strController), u"b");
    ASSERT_EQ(p.gcAxis.GetSize(), 1);
    EXPECT_EQ(U(p.gcAxis[0].strName), u"X");
    EXPECT_EQ(U(p.gcIoIn[0].strName), u"in");
    EXPECT_EQ(p.gcConv.GetSize(), 1);
    // The refused file stops at row 4 and has no motor row, so the flag keeps its earlier value.
    EXPECT_EQ(p.bSearchMotorParam, 1);
    // Two axes on one virtual number: the load fails after the lists were replaced.
    Trim::CParam q;
    EXPECT_EQ(Load(q, "轴=A,绑定虚拟轴=2\r\n轴=B,绑定虚拟轴=2\r\n"), 0);
    EXPECT_EQ(boxes, Boxes{u"存在多个轴使用相同虚拟轴号"});
    EXPECT_EQ(q.bLoaded, 0);
}

TEST_F(ProfileCsv, AReloadKeepsMasterNumbersTheNumberingDoesNotSet) {
    Trim::CParam p;
    ASSERT_EQ(Load(p, "轴=A,绑定虚拟轴=6\r\n轴=B\r\n"), 1);
    EXPECT_EQ(p.gcAxis[0].nMaster_Axis, 6);
    ASSERT_EQ(Load(p, "轴=A\r\n轴=B\r\n轴=C\r\n"), 1);
    // Without a binding or limits the new file gives A no reason for another master, and 6 clashes
    // with no axis number of the three axes.
    EXPECT_EQ(p.gcAxis[0].nMaster_Axis, 6);  // kept from before
    EXPECT_EQ(p.gcAxis[0].nAxis_ID, 0);
    // A new axis with no limits, delay or binding is its own master, so the number equals its axis
    // number.
    EXPECT_EQ(p.gcAxis[2].nMaster_Axis, 2);

    // A master kept from before whose number the numbering now gives to
    // another axis is decided again, and new masters of their own stay clear
    // of the kept ones: no two axes follow one master.
    Trim::CParam q;
    ASSERT_EQ(Load(q, "轴=A,\"负限位=0,in\"\r\n轴=B\r\n"), 1);
    // The limit calls for a master apart from the axis itself; 0 and 1 are axis numbers, so 2 is
    // the first one free.
    EXPECT_EQ(q.gcAxis[0].nMaster_Axis, 2);
    ASSERT_EQ(Load(q, "轴=A,\"负限位=0,in\"\r\n轴=B\r\n"), 1);
    EXPECT_EQ(q.gcAxis[0].nMaster_Axis, 2);  // the same file: the same master
    ASSERT_EQ(Load(q, "轴=A,\"负限位=0,in\"\r\n轴=B,\"正限位=1,in\"\r\n轴=C\r\n"), 1);
    EXPECT_EQ(q.gcAxis[2].nAxis_ID, 2);
    EXPECT_EQ(q.gcAxis[2].nMaster_Axis, 2);
    // C now has axis number 2, so A has to give up its kept master 2 and takes 3, the first number
    // past the axes. B's new limit then gets 4.
    EXPECT_EQ(q.gcAxis[0].nMaster_Axis, 3);
    EXPECT_EQ(q.gcAxis[1].nMaster_Axis, 4);
    Trim::CParam r;
    ASSERT_EQ(Load(r, "轴=A,绑定虚拟轴=5\r\n轴=B\r\n"), 1);
    ASSERT_EQ(Load(r, "轴=A\r\n轴=B,\"负限位=0,in\"\r\n"), 1);
    EXPECT_EQ(r.gcAxis[0].nMaster_Axis, 5);  // kept: no axis has 5
    EXPECT_EQ(r.gcAxis[1].nMaster_Axis, 2);
    // B gives up 2, now the number of C; 5 is not handed out again.
    ASSERT_EQ(Load(r, "轴=A\r\n轴=B,\"负限位=0,in\"\r\n轴=C,\"负限位=0,in\"\r\n轴=D,\"负限位=0,in\"\r\n"), 1);
    std::vector<int> masters;
    for (int i = 0; i < r.gcAxis.GetSize(); ++i) masters.push_back(r.gcAxis[i].nMaster_Axis);
    // The axis numbers are 0 to 3. A keeps 5, B takes 4, and C has to pass over the kept 5 to 6,
    // which leaves 7 for D.
    EXPECT_EQ(masters, (std::vector<int>{5, 4, 6, 7}));
}

// What a refused load must leave: every list with its names.
std::vector<std::u16string> Lists(const Trim::CParam& p) {
    std::vector<std::u16string> out;
    auto add = [&](const char16_t* kind, const auto& list) {
        for (int i = 0; i < list.GetSize(); ++i) out.push_back(kind + U(list[i].strName));
    };
    add(u"axis ", p.gcAxis);
    add(u"in ", p.gcIoIn);
    add(u"out ", p.gcIoOut);
    add(u"seek ", p.gcSeekOrigin);
    add(u"encoder ", p.gcEncoder);
    add(u"wheel ", p.gcHandWheel);
    add(u"analog ", p.gcAnalogIn);
    // Structure entries are identified by their axis name; an entry without one, such as a Target,
    // still counts through its bare prefix.
    for (int i = 0; i < p.gcConv.GetSize(); ++i) out.push_back(u"conv " + U(p.gcConv[i].strAxis));
    return out;
}

// Every truncation of a saved profile, a byte changed at every offset and
// a seeded set of multi-byte changes: each load either fails with its
// message and the lists as they were, or gives a profile whose paired lists
// and generated points hold together; the file is never touched.
TEST_F(ProfileCsv, ADamagedFileIsRefusedOrLoadedWhole) {
    Saved(FullProfile());
    std::string good;
    {
        // Opened in binary so that the line ends stay as saved and byte offsets in the string
        // match those in the file.
        std::ifstream in(dir / "s.csv", std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    Trim::CParam base;
    ASSERT_EQ(base.Load_Profile(dir.W("s.csv")), 1);
    // Discards any texts from the base load, so that they cannot pass for the message of the first
    // damaged copy.
    capture.Texts();
    const std::vector<std::u16string> baseLists = Lists(base);
    int loaded = 0, refused = 0;
    auto one = [&](const std::string& bytes) {
        filetest::Write(dir / "d.csv", bytes);
        const CMyStringW path = dir.W("d.csv");
        // Every load starts from its own copy of the loaded base, so one damaged file cannot
        // influence the check of the next.
        Trim::CParam p = base;
        const int r = p.Load_Profile(path);
        const std::vector<std::u16string> shown = capture.Texts();
        std::ifstream in(dir / "d.csv", std::ios::binary);
        ASSERT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
        ASSERT_TRUE(r == 0 || r == 1);
        if (r == 0) {
            ++refused;
            ASSERT_FALSE(shown.empty());
            const std::u16string& last = shown.back();
            // The lists are compared just for refusals at a cell or in the csv format. Two axes on
            // one virtual number fail after the lists were replaced, so that refusal legitimately
            // leaves the new lists.
            if (last.find(u"单元无法解析") != std::u16string::npos || last.find(u"解析 csv") != std::u16string::npos) {
                ASSERT_EQ(Lists(p), baseLists);
            }
            return;
        }
        ++loaded;
        ASSERT_EQ(p.bLoaded, 1);
        for (int i = 0; i < p.gcAxis.GetSize(); ++i) {
            const Trim::tAxis_Prop& a = p.gcAxis[i];
            ASSERT_EQ(a.gcNegLimit_Input.GetSize(), a.gnNegLimit_Level.GetSize());
            ASSERT_EQ(a.gcPosLimit_Input.GetSize(), a.gnPosLimit_Level.GetSize());
            // Only the upper bound is checked, because -1 is a valid id: it marks an axis without
            // generated points.
            for (int id : {a.nEnable_Output_ID, a.nClrAlm_Output_ID}) ASSERT_LT(id, p.gcIoOut.GetSize());
            for (int id : {a.nAlarm_Input_ID, a.nInPos_Input_ID, a.nReady_Input_ID, a.nIndex_Input_ID})
                ASSERT_LT(id, p.gcIoIn.GetSize());
        }
        // Entry 0 may exist, since the array is indexed by CAN id, but it must never carry a model
        // name.
        for (int i = 0; i < p.gcModel.GetSize(); ++i)
            if (!p.gcModel[i].strName.IsEmpty()) {
                ASSERT_TRUE(i >= 1 && i <= 63) << i;
            }
    };
    zrtest::ForEachDamagedCopy(good, 11, -1, 500, one);
    // Both outcomes have to occur; otherwise one half of the checks above would pass without ever
    // having run.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

// A hand-made cell of a million characters is read in one pass: its last
// item counts, and an endless number list is refused at the cell.
TEST_F(ProfileCsv, AVeryLongConversionCellIsReadThrough) {
    std::string items;
    // Nine characters repeated 200000 times give 1.8 million characters in front of the two items
    // that are checked.
    for (int i = 0; i < 200000; ++i) items += "Ratio(1),";
    Trim::CParam p;
    ASSERT_EQ(Load(p, "捷联结构,\"Translate=" + items + "Offset(2),Vector(3)\"\r\n"), 1);
    ASSERT_EQ(p.gcConv.GetSize(), 1);
    EXPECT_EQ(p.gcConv[0].fOffset, 2);
    EXPECT_EQ(p.gcConv[0].cVector == CMyVector<3>(0, 0, 1), 1);
    std::string numbers;
    // A million characters with neither a closing bracket nor a valid count of numbers, so the
    // cell has to be refused and the list can never be accepted as a vector.
    for (int i = 0; i < 500000; ++i) numbers += "1,";
    EXPECT_EQ(Load(p, "捷联结构,\"Rotate=Vector(" + numbers + "\"\r\n"), 0);
    EXPECT_EQ(boxes, Boxes{u"文件 B 1 单元无法解析"});
}

}  // namespace
