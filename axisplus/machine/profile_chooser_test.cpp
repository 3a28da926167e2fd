// The profile file chooser and the set-up dialog loop, run headless: the
// test answers the windows through the window model.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "axisplus/machine/profile_testhelper.h"
#include "axisplus/testing/scriptedcontroller.h"
#include "basekit/dialogs/mydlgbase.h"
#include "basekit/dialogs/parameterinoutdlg.h"
#include "platform/ui/uiinject.h"
#include "basekit/serialize/serialize_json.h"
#include "testsupport/damagedcopies.h"

namespace {

using zrprofile::Trim;
using zrprofile::U;
using Boxes = std::vector<std::u16string>;
constexpr int kBoundMs = 10000;

// The scripted controller as a connected client: the chooser's closing
// steps are counted.
class CConnectedController : public CScriptedController {
public:
    int beCurConnectServerAndInterfaceBoard() override { return 1; }
    void CloseVovoziVuzodoverServer() override { ++closed; }
    void InitDevice_PC_Local_Controler(int, LPWSTR) override { ++initialised; }
    std::atomic<int> closed{0}, initialised{0};
};

class ProfileChooser : public zrprofile::ProfileFiles {
protected:
    void SetUp() override {
        CMyDlgBase::InitClass();
        m_cSaved = ProfileClientLink();
        // Opening a profile installs the 3-D jog window's hook for the process;
        // the other fixtures of this program start without it.
        m_fnSavedJogHook = SetupJogWindowHook();
        ProfileClientLink().strFolder = dir.W();
        // No controller behind the test: the set-up dialog opens without live values.
        ProfileClientLink().fnInitDevice = [](int, const WCHAR*) { return 0; };
        ProfileClientLink().fnRelease = [this] { ++released; };
        trim.m_cParam = Trim::CParam();
        trim.m_strProfilePath.Empty();
    }
    void TearDown() override {
        ProfileClientLink() = m_cSaved;
        SetupJogWindowHook() = m_fnSavedJogHook;
        trim.m_cParam = Trim::CParam();
    }
    // Runs the chooser on a thread of its own.
    void Start() {
        done = std::async(std::launch::async, [this] { return trim.Do_FindTrimFile_Dlg(u"unused"); });
    }
    int Finish() {
        EXPECT_EQ(done.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready);
        return done.get();
    }
    // Waits for the set-up dialog titled title and closes it.
    void CloseTrimDialog(const std::u16string& title) {
        const HWND h = UiWaitForWindow([&](const UiWindowState& s) { return s.visible && s.text == title; }, kBoundMs);
        ASSERT_NE(h, nullptr) << "no set-up dialog";
        InjectClose(h);
    }
    // The chooser's list box once its window is up.
    HWND ChooserList(HWND& window) {
        window = UiWaitForWindow(
            [&](const UiWindowState& s) {
                if (!s.visible) return false;
                for (HWND c : UiGetChildren(s.hwnd)) {
                    UiWindowState cs;
                    if (UiGetWindowState(c, cs) && cs.kind == UiKind::ListBox) return true;
                }
                return false;
            },
            kBoundMs);
        if (!window) return nullptr;
        // The rows are filled once the dialog's thread has finished its start.
        auto* dlg = dynamic_cast<CParameterInOutDlg_Base*>(CWnd::FromHandle(window));
        for (int i = 0; i < kBoundMs && dlg && dlg->BeParameterDlgValidate() != 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        UiWaitForThreadIdle(GetWindowThreadId(window), kBoundMs);
        for (HWND c : UiGetChildren(window)) {
            UiWindowState cs;
            if (UiGetWindowState(c, cs) && cs.kind == UiKind::ListBox) return c;
        }
        return nullptr;
    }
    void Confirm(HWND window) {
        InjectActivate(window);
        InjectKey(VK_RETURN);
    }

    Trim& trim = MechineEasyTrim();
    CConnectedController controller;
    CAxisLinkPortScope scope{controller};
    std::future<int> done;
    int released = 0;

private:
    CProfileClientLink m_cSaved;
    std::function<void(Trim&)> m_fnSavedJogHook;
};

TEST_F(ProfileChooser, OneFileOpensWithoutAQuestion) {
    File("轴=A\r\n", "only.csv");
    Start();
    CloseTrimDialog(u"only.csv");
    EXPECT_EQ(Finish(), 1);
    EXPECT_EQ(U(trim.m_strProfilePath), U(dir.W("only.csv")));
    ASSERT_EQ(trim.m_cParam.gcAxis.GetSize(), 1);
    EXPECT_EQ(capture.Texts(), Boxes{u"初始化控制器失败 ."});
    EXPECT_EQ(trim.m_bControllerOK, 0);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(controller.closed, 1);  // the local server is ended
    EXPECT_EQ(controller.initialised, 1);
}

TEST_F(ProfileChooser, NoFileWritesThePrototypeAndOpensIt) {
    Start();
    CloseTrimDialog(u"machine-prototype.csv");
    EXPECT_EQ(Finish(), 1);
    EXPECT_EQ(capture.Texts(), (Boxes{u"没有在本目录搜索到 *.csv 文件\n\n将自动创建模板 machine-prototype.csv",
                                      u"初始化控制器失败 ."}));
    Trim::CParam q;
    ASSERT_EQ(q.Load_Profile(dir.W("machine-prototype.csv")), 1);
    EXPECT_EQ(U(q.gcAxis[0].strName), u"测试轴");
    EXPECT_EQ(U(trim.m_cParam.gcAxis[0].strName), u"测试轴");
    EXPECT_EQ(released, 1);
}

TEST_F(ProfileChooser, TheChoiceIsRememberedAndPreselected) {
    File("轴=A\r\n", "a.csv");
    File("轴=B1\r\n轴=B2\r\n", "b.csv");
    File("x", "c.CSV");  // named on Windows: "*.csv" lists it too
    Start();
    HWND window = nullptr;
    HWND list = ChooserList(window);
    ASSERT_NE(list, nullptr);
    UiWindowState s;
    ASSERT_TRUE(UiGetWindowState(list, s));
    EXPECT_EQ(s.items, (std::vector<std::u16string>{u"a.csv", u"b.csv", u"c.CSV"}));
    SendMessageW(list, LB_SETCURSEL, 1, 0);
    Confirm(window);
    CloseTrimDialog(u"b.csv");
    EXPECT_EQ(Finish(), 1);
    EXPECT_EQ(trim.m_cParam.gcAxis.GetSize(), 2);
    const std::string json = filetest::Read(dir / "Mechane_EasyTrim.json");
    // UTF-16LE with tabs: the key and the name are there, one member per line.
    std::u16string text;
    for (size_t i = 2; i + 1 < json.size(); i += 2)
        text += char16_t(static_cast<unsigned char>(json[i]) | (static_cast<unsigned char>(json[i + 1]) << 8));
    EXPECT_NE(text.find(u"\t\"文件名\""), std::u16string::npos) << std::string(json.begin(), json.end());
    EXPECT_NE(text.find(u"b.csv"), std::u16string::npos);
    capture.Texts();

    // Next time the remembered file is preselected: OK takes it.
    trim.m_cParam = Trim::CParam();
    Start();
    list = ChooserList(window);
    ASSERT_NE(list, nullptr);
    // The rows show their values once the dialog's thread has set them up.
    ASSERT_TRUE(UiGetWindowState(list, s));
    EXPECT_TRUE(UiWaitForThreadIdle(s.ownerThread, kBoundMs));
    ASSERT_TRUE(UiGetWindowState(list, s));
    EXPECT_EQ(s.curSel, 1);
    Confirm(window);
    CloseTrimDialog(u"b.csv");
    EXPECT_EQ(Finish(), 1);
    EXPECT_EQ(trim.m_cParam.gcAxis.GetSize(), 2);
    EXPECT_EQ(released, 2);
}

TEST_F(ProfileChooser, OkWithoutASelectionLoadsNothing) {
    File("轴=A\r\n", "a.csv");
    File("轴=B\r\n", "b.csv");
    filetest::Write(dir / "Mechane_EasyTrim.json", "{\"CMechine_EasyTrim\": 1}");  // names no file
    Start();
    HWND window = nullptr;
    const HWND list = ChooserList(window);
    ASSERT_NE(list, nullptr);
    SendMessageW(list, LB_SETCURSEL, WPARAM(-1), 0);
    Confirm(window);
    EXPECT_EQ(Finish(), 1);
    EXPECT_EQ(capture.Texts(), Boxes{u"没有选择要处理的文件 ."});
    EXPECT_EQ(trim.m_cParam.gcAxis.GetSize(), 0);
    EXPECT_TRUE(trim.m_strProfilePath.IsEmpty());
    EXPECT_EQ(released, 1);  // the sequence still ends with the client released
}

// Every truncation of the remembered choice, seeded byte changes and seeded
// overwrites: the chooser reading each opens its list with no file or one
// whose name holds the remembered text preselected, and a cancel leaves the
// file as it was.
TEST_F(ProfileChooser, ADamagedRememberedChoiceSelectsAListedFileOrNone) {
    File("轴=A\r\n", "a.csv");
    File("轴=B\r\n", "b.csv");
    const std::string path = dir / "Mechane_EasyTrim.json";
    Trim::Do_FindTrimFile_Dlg_t::CParam_ListFile remembered;
    remembered.strFileName = u"b.csv";
    CStructSerializeMethod_Json json;
    ASSERT_EQ(json.Serialize2File_NoCopy(remembered, dir.W("Mechane_EasyTrim.json").GetBuffer()), 1);
    const std::string good = filetest::Read(path);
    int preselected = 0, none = 0;
    zrtest::ForEachDamagedCopy(good, 37, 40, 20, [&](const std::string& bytes) {
        filetest::Write(path, bytes);
        Start();
        HWND window = nullptr;
        const HWND list = ChooserList(window);
        ASSERT_NE(list, nullptr);
        UiWindowState s;
        ASSERT_TRUE(UiGetWindowState(list, s));
        ASSERT_EQ(s.items.size(), 2u);
        ASSERT_TRUE(s.curSel >= -1 && s.curSel < 2) << s.curSel;
        Trim::Do_FindTrimFile_Dlg_t::CParam_ListFile read;
        if (json.DeSerializeFromFile(read, dir.W("Mechane_EasyTrim.json").GetBuffer()) != 1) read.strFileName.Empty();
        if (s.curSel >= 0) {
            ASSERT_NE(s.items[size_t(s.curSel)].find(U(read.strFileName)), std::u16string::npos);
        }
        ++(s.curSel >= 0 ? preselected : none);
        InjectClose(window);
        EXPECT_EQ(Finish(), 1);
        ASSERT_EQ(filetest::Read(path), bytes);
        capture.Texts();
    });
    EXPECT_GT(preselected, 0);
    EXPECT_GT(none, 0);
}

}  // namespace
