// The calibration export. "Device_Config.dat" lies beside the program, so
// every case runs in a copy of this test program in a temporary folder: the
// parent starts the copy on one child case and checks that it passed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "axisplus/machine/ex2calib.h"
#include "axisplus/machine/mechine_easytrim.h"
#include "axisplus/motionlib/device_config.h"
#include "axisplus/motionlib/dialog_testhelper.h"
#include "testsupport/damagedcopies.h"

namespace {

namespace fs = std::filesystem;
using mltest::Env;
using mltest::OpenDlg;
using mltest::Result;
using mltest::WaitDlg;
using Trim = CMechine_EasyTrim;

bool InChild() { return std::getenv("ZR_EX2CALIB_CHILD") != nullptr; }

std::string U8(const CString& s) { return s.ToUtf8(); }

// Runs the child case name in a copy of this program in a fresh folder; with
// blockFile the folder cannot be written. The child's output lands beside the folder.
void RunChild(const std::string& name, bool blockFile = false) {
    char tmpl[] = "/tmp/ex2calib_XXXXXX";
    const std::string root = mkdtemp(tmpl);
    const std::string bin = root + "/bin";
    fs::create_directory(bin);
    fs::copy_file(fs::read_symlink("/proc/self/exe"), bin + "/t");
    std::string prefix;
    if (blockFile) {
        // The folder is read-only and the child runs without the rights that
        // would let it write there anyway.
        fs::permissions(root, fs::perms::all);
        fs::permissions(bin, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        if (geteuid() == 0) prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    const std::string command = "cd '" + root + "' && ZR_EX2CALIB_CHILD=1 HOME='" + root + "' " + prefix +
                                "./bin/t --gtest_also_run_disabled_tests --gtest_filter=DISABLED_Ex2CalibChild." +
                                name + " > out.txt 2>&1";
    const int rc = std::system(command.c_str());
    std::ifstream in(root + "/out.txt");
    const std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    fs::remove_all(root);
}

std::string Beside(const char* name) { return (fs::read_symlink("/proc/self/exe").parent_path() / name).string(); }

Trim::tAxis_Prop Axis(const char16_t* name, int canId, int enable) {
    Trim::tAxis_Prop a;
    a.strName = name;
    a.nCANID = canId;
    a.nChannel = canId + 10;
    a.fPulsePerTurn = 4000;
    a.fDistPerTurn = 8;
    a.fMinPos = -10;
    a.fMaxPos = 90;
    a.fMaxVel = 50;
    a.fAcc = 500;
    a.fJerk = 5000;
    a.fJogVel = 5;
    a.fJogDistance = 0.5;
    a.nEnable_Output_ID = enable;
    return a;
}

template <class P>
P Point(const char16_t* name, int index) {
    P p;
    p.strName = name;
    p.nCANID = 2;
    p.nChannel = 4;
    p.nIndex = index;
    return p;
}

Trim::tSeek_Origin Seek(const char16_t* axis, const char16_t* input, int dir, double turns) {
    Trim::tSeek_Origin s;
    s.strName = axis;
    s.strOrigin_Input = input;
    s.nOrigin_Dir = dir;
    s.fZ_Turns = turns;
    s.fVel = 3;
    s.fSecond_VelRatio = 0.2;
    s.fSensor_Offset = 1.5;
    s.fSensor_TravelRatio = 0.25;
    return s;
}

// Axes D, A, B, C (C has no enable output); inputs OA, I1, I2; outputs
// EN_D, EN_A, EN_B, O1. A and B home on OA, D on a missing input, C on I1.
void Fill(Trim& t) {
    Trim::CParam& p = t.m_cParam;
    p.gcAxis.Add(Axis(u"D", 4, 0));
    p.gcAxis.Add(Axis(u"A", 1, 1));
    p.gcAxis.Add(Axis(u"B", 2, 2));
    p.gcAxis.Add(Axis(u"C", 3, -1));
    p.gcIoIn.Add(Point<Trim::tIoIn_Prop>(u"OA", 0));
    p.gcIoIn.Add(Point<Trim::tIoIn_Prop>(u"I1", 1));
    p.gcIoIn.Add(Point<Trim::tIoIn_Prop>(u"I2", 2));
    for (const char16_t* n : {u"EN_D", u"EN_A", u"EN_B", u"O1"})
        p.gcIoOut.Add(Point<Trim::tIoOut_Prop>(n, p.gcIoOut.GetSize()));
    p.gcSeekOrigin.Add(Seek(u"A", u"OA", 1, 2));
    p.gcSeekOrigin.Add(Seek(u"B", u"OA", 0, 0));
    p.gcSeekOrigin.Add(Seek(u"D", u"NOPE", 0, -3));
    p.gcSeekOrigin.Add(Seek(u"C", u"I1", 0, 0));
}

void SetCheck(const OpenDlg& o, int i, bool on) {
    struct A {
        HWND h;
        bool on;
    } a{o.Ctrl(i / 16, i % 16), on};
    UiRunOnOwner(o.h, [](void* p) {
        auto* x = static_cast<A*>(p);
        SendMessageW(x->h, BM_SETCHECK, x->on ? 1 : 0, 0);
    }, &a);
}

bool Checked(const OpenDlg& o, int i) {
    UiWindowState s;
    UiGetWindowState(o.Ctrl(i / 16, i % 16), s);
    return s.check != 0;
}

// Types the order values into the axis dialog and confirms or cancels it.
OpenDlg AxisDlg(const std::vector<const char16_t*>& values) {
    OpenDlg o = WaitDlg(u"");
    if (!o.dlg) return o;
    for (size_t i = 0; i < values.size(); ++i) o.Type(0, int(i) + 1, values[i]);
    return o;
}

// Exports axis A alone, confirming every dialog; the result.
int ExportAxisA(Trim& t) {
    auto f = std::async(std::launch::async, [&] { return Export_DeviceConfig(t); });
    OpenDlg a = AxisDlg({u"-1", u"0", u"-1", u"-1"});
    if (!a.dlg) return -1;
    a.Confirm();
    WaitDlg(u"选择使用的输入点").Confirm();
    WaitDlg(u"选择使用的输出点").Confirm();
    return Result(f);
}

CC_Device_Config Stored() {
    CC_Device_Config d;
    d.m_strFileName = u"Device_Config.dat";
    d.LoadFromFile();
    return d;
}

}  // namespace

// ---- the parent cases ----

TEST(Ex2Calib, Export) { RunChild("Export"); }
TEST(Ex2Calib, CancelKeepsFile) { RunChild("CancelKeepsFile"); }
TEST(Ex2Calib, LoadWithoutFile) { RunChild("LoadWithoutFile"); }
TEST(Ex2Calib, ProfileValueOutOfBounds) { RunChild("ProfileValueOutOfBounds"); }
TEST(Ex2Calib, FileNotWritten) { RunChild("FileNotWritten", true); }
TEST(Ex2Calib, DamagedFile) { RunChild("DamagedFile"); }

// ---- the child cases (disabled here; run only inside a copy) ----

TEST(DISABLED_Ex2CalibChild, Export) {
    if (!InChild()) GTEST_SKIP();
    Env env;
    Trim t;
    Fill(t);
    auto f = std::async(std::launch::async, [&] { return Export_DeviceConfig(t); });
    OpenDlg a = AxisDlg({u"0", u"1", u"1", u"-1"});
    ASSERT_NE(a.dlg, nullptr);
    EXPECT_EQ(a.Text(0, 0), u"选择使用的轴和捷联顺序\n不参与捷联输入 -1");
    ASSERT_EQ(a.dlg->GetRows()[0].GetSize(), 5);
    EXPECT_EQ(U8(a.Row(0, 2)->m_strName), "A");
    EXPECT_EQ(a.Row(0, 0)->m_nCtrlType, PCT_DISP_CSTRING);
    EXPECT_EQ(a.Row(0, 0)->m_fAddedWidth, 20.0f);
    for (int r = 1; r <= 4; ++r) {  // order values -1 .. the number of axes
        EXPECT_EQ(a.Row(0, r)->m_nCtrlType, PCT_EDIT_INT_RANGE);
        EXPECT_EQ(a.Row(0, r)->m_fAddedWidth, 20.0f);
        EXPECT_EQ(a.Row(0, r)->m_dMin, -1.0);
        EXPECT_EQ(a.Row(0, r)->m_dMax, 4.0);
    }
    a.Confirm();

    OpenDlg in = WaitDlg(u"选择使用的输入点");
    ASSERT_NE(in.dlg, nullptr);
    ASSERT_EQ(in.dlg->GetRows()[0].GetSize(), 3);
    EXPECT_EQ(in.Row(0, 2)->m_nCtrlType, PCT_CHECK_BOOL);
    EXPECT_EQ(U8(in.Row(0, 2)->m_strName), "I2");
    EXPECT_TRUE(Checked(in, 0));  // OA, an origin input
    EXPECT_FALSE(Checked(in, 1));
    EXPECT_FALSE(Checked(in, 2));
    SetCheck(in, 0, false);  // clearing a listed input changes nothing
    SetCheck(in, 2, true);
    in.Confirm();
    OpenDlg out = WaitDlg(u"选择使用的输出点", in.h);
    ASSERT_NE(out.dlg, nullptr);
    EXPECT_TRUE(Checked(out, 0));
    EXPECT_TRUE(Checked(out, 1));
    EXPECT_TRUE(Checked(out, 2));
    EXPECT_FALSE(Checked(out, 3));
    SetCheck(out, 3, true);
    out.Confirm();
    EXPECT_EQ(Result(f), 1);
    const auto boxes = env.boxes.Take();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(CString(boxes[0].c_str()).ToUtf8(), "寻找原点<D> 的输入点<NOPE> 不存在 , 忽略 .");
    EXPECT_EQ(CString(boxes[1].c_str()).ToUtf8(), "文件保存到 Device_Config.dat");
    ASSERT_TRUE(fs::is_regular_file(Beside("Device_Config.dat")));

    CC_Device_Config d = Stored();
    ASSERT_EQ(d.AxisSetting.GetSize(), 3);  // D, then A and B in profile order
    EXPECT_EQ(U8(d.AxisSetting[0].strName), "D");
    EXPECT_EQ(U8(d.AxisSetting[1].strName), "A");
    EXPECT_EQ(U8(d.AxisSetting[2].strName), "B");
    const C_Axis_Follow& x = d.AxisSetting[1];
    EXPECT_EQ(x.bUse, 1);
    EXPECT_EQ(x.iCANID, 1);
    EXPECT_EQ(x.iChannel, 11);
    EXPECT_EQ(x.Basic_Param.fRaito, 500.0);
    EXPECT_EQ(x.Basic_Param.fBasePos, -10.0);
    EXPECT_EQ(x.Basic_Param.fStroke, 100.0);
    EXPECT_EQ(x.fMaxVel, 50.0);
    EXPECT_EQ(x.Free_Move_Param.fVel, 50.0);
    EXPECT_EQ(x.Free_Move_Param.fAcc, 500.0);
    EXPECT_EQ(x.Free_Move_Param.fJert, 5000.0);
    EXPECT_EQ(x.Normal_Move_Param.fAcc, 500.0);
    EXPECT_EQ(x.Jog_Param.fVel, 5.0);
    EXPECT_EQ(x.Jog_Param.fJert, 5000.0);
    EXPECT_EQ(x.fJogDistance, 0.5);

    ASSERT_EQ(d.IoOutSetting.GetSize(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(U8(d.IoOutSetting[i].strName), (std::vector<std::string>{"EN_D", "EN_A", "EN_B", "O1"}[i]));
    ASSERT_EQ(d.IoInSetting.GetSize(), 2);  // the origin input once, then the ticked one
    EXPECT_EQ(U8(d.IoInSetting[0].strName), "OA");
    EXPECT_EQ(U8(d.IoInSetting[1].strName), "I2");
    EXPECT_EQ(d.IoInSetting[1].iIndex, 2);

    ASSERT_EQ(d.SeekOriginCombine.GetSize(), 3);
    const C_SeekOriginComb& gd = d.SeekOriginCombine[0];
    const C_SeekOriginComb& ga = d.SeekOriginCombine[1];
    const C_SeekOriginComb& gb = d.SeekOriginCombine[2];
    EXPECT_EQ(gd.iAxis, 0);
    EXPECT_EQ(gd.iIoIn, -1);  // its input is missing from the profile
    // A load gives the range the sign of the homing direction.
    EXPECT_EQ(gd.fSeekIndex_Range_pulse, 8000.0);
    EXPECT_EQ(gd.iCANID, 4);
    EXPECT_EQ(gd.bDir, 1);
    EXPECT_EQ(ga.iAxis, 1);
    EXPECT_EQ(ga.iIoIn, 0);
    EXPECT_EQ(gb.iIoIn, 0);  // both groups share the one listing
    EXPECT_EQ(ga.bDir, 0);
    EXPECT_EQ(gb.bDir, 1);
    EXPECT_EQ(ga.iCANID, 1);
    EXPECT_EQ(ga.nChannel, 11);
    EXPECT_EQ(ga.fSeekIndex_Range_pulse, -8000.0);
    EXPECT_EQ(gb.iCANID, -1);
    EXPECT_EQ(gb.nChannel, 0);
    EXPECT_EQ(gb.fSeekIndex_Range_pulse, 0.0);
    EXPECT_EQ(ga.fMultiple, 0.2);
    EXPECT_EQ(ga.fZeroOffset, 1.5);
    EXPECT_EQ(ga.bZeroOffsetRaito, 1);
    EXPECT_EQ(ga.fZeroOffsetRaito, 0.25);
    EXPECT_EQ(ga.nSeekOriginFunctionSource, 0);
    EXPECT_EQ(ga.sSpeed.fVel, 3.0);
    EXPECT_EQ(ga.sSpeed.fAcc, 500.0);

    CMyArray<int> order;
    order.Add(7);
    EXPECT_EQ(Import_AxisOrder(t, order), 1);
    ASSERT_EQ(order.GetSize(), 3);
    EXPECT_EQ(order[0], 0);
    EXPECT_EQ(order[1], 1);
    EXPECT_EQ(order[2], 2);
}

// Cancelling any of the three dialogs returns 0 and leaves the file as it was.
TEST(DISABLED_Ex2CalibChild, CancelKeepsFile) {
    if (!InChild()) GTEST_SKIP();
    Env env;
    Trim t;
    Fill(t);
    const std::string path = Beside("Device_Config.dat");
    std::ofstream(path) << "kept";
    for (int stage = 0; stage < 3; ++stage) {
        auto f = std::async(std::launch::async, [&] { return Export_DeviceConfig(t); });
        OpenDlg a = AxisDlg({u"0", u"-1", u"-1", u"-1"});
        ASSERT_NE(a.dlg, nullptr);
        if (stage == 0) {
            a.Cancel();
        } else {
            a.Confirm();
            OpenDlg in = WaitDlg(u"选择使用的输入点");
            ASSERT_NE(in.dlg, nullptr);
            if (stage == 1) {
                in.Cancel();
            } else {
                in.Confirm();
                OpenDlg out = WaitDlg(u"选择使用的输出点");
                ASSERT_NE(out.dlg, nullptr);
                out.Cancel();
            }
        }
        EXPECT_EQ(Result(f), 0) << stage;
        std::ifstream in(path);
        std::string text;
        in >> text;
        EXPECT_EQ(text, "kept") << stage;
    }
    EXPECT_EQ(env.boxes.Take().size(), 2u);  // D's missing origin input, once per export past the axis dialog
}

TEST(DISABLED_Ex2CalibChild, LoadWithoutFile) {
    if (!InChild()) GTEST_SKIP();
    Env env;
    Trim t;
    Fill(t);
    CMyArray<int> order;
    order.Add(7);
    EXPECT_EQ(Import_AxisOrder(t, order), 0);
    ASSERT_EQ(order.GetSize(), 1);
    EXPECT_EQ(order[0], 7);
    const auto boxes = env.boxes.Take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(CString(boxes[0].c_str()).ToUtf8(), "没有找到 Device_Config.dat");
}

// A profile axis (A) on CAN id 20 fails the axis record's save check: its report
// box shows, nothing is written and the export returns 0.
TEST(DISABLED_Ex2CalibChild, ProfileValueOutOfBounds) {
    if (!InChild()) GTEST_SKIP();
    Env env;
    Trim t;
    Fill(t);
    t.m_cParam.gcAxis[1].nCANID = 20;
    EXPECT_EQ(ExportAxisA(t), 0);
    const auto boxes = env.boxes.Take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(CString(boxes[0].c_str()).ToUtf8().find("MotionLib/C_Axis_Config"), std::string::npos);
    EXPECT_FALSE(fs::exists(Beside("Device_Config.dat")));
}

// The program's folder cannot be written: 0 and no success box.
TEST(DISABLED_Ex2CalibChild, FileNotWritten) {
    if (!InChild()) GTEST_SKIP();
    Env env;
    Trim t;
    Fill(t);
    EXPECT_EQ(ExportAxisA(t), 0);
    EXPECT_TRUE(env.boxes.Take().empty());
    EXPECT_FALSE(fs::exists(Beside("Device_Config.dat")));
}

// Every truncation of a stored device configuration, a byte changed at a
// seeded set of offsets and a seeded set of multi-byte changes: the file's
// checks refuse each damaged copy whole, so the read gives 0, leaves the
// caller's list as it was and raises no report; a copy that came out equal
// to the stored file reads as it.
TEST(DISABLED_Ex2CalibChild, DamagedFile) {
    if (!InChild()) GTEST_SKIP();
    Env env;
    Trim t;
    Fill(t);
    {
        CC_Device_Config d;
        for (const char16_t* name : {u"B", u"D", u"X"}) {
            C_Axis_Follow a;
            a.strName = name;
            d.AxisSetting.Add(a);
        }
        d.m_strFileName = u"Device_Config.dat";
        ASSERT_EQ(d.SaveToFile(), 1);
    }
    const std::string path = Beside("Device_Config.dat");
    std::string good;
    {
        std::ifstream in(path, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_FALSE(good.empty());
    CMyArray<int> order;
    ASSERT_EQ(Import_AxisOrder(t, order), 1);
    ASSERT_EQ(order.GetSize(), 3);
    EXPECT_EQ(order[0], 2);
    EXPECT_EQ(order[1], 0);
    EXPECT_EQ(order[2], -1);
    int variants = 0, refused = 0;
    auto one = [&](const std::string& bytes) {
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << bytes;
        }
        ++variants;
        CMyArray<int> o;
        o.Add(7);
        o.Add(8);
        int r = -1;
        try {
            r = Import_AxisOrder(t, o);
        } catch (const CMy_Assert_Exception&) {
            FAIL() << "report at variant " << variants;
        }
        if (bytes == good) {
            ASSERT_EQ(r, 1) << "variant " << variants;
            ASSERT_EQ(o.GetSize(), 3) << "variant " << variants;
            EXPECT_EQ(o[0], 2);
            EXPECT_EQ(o[1], 0);
            EXPECT_EQ(o[2], -1);
        } else {
            ++refused;
            ASSERT_EQ(r, 0) << "variant " << variants << " of " << bytes.size() << " bytes";
            ASSERT_EQ(o.GetSize(), 2) << "variant " << variants;
            EXPECT_EQ(o[0], 7);
            EXPECT_EQ(o[1], 8);
        }
        env.boxes.Take();
    };
    zrtest::ForEachDamagedCopy(good, 3, 3000, 500, one);
    EXPECT_GT(refused, 3000);
    EXPECT_TRUE(env.boxes.Take().empty());
}
