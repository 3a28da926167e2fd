// The taught-action editor run headless: the editor runs on a thread of its
// own and the test answers its dialogs through the window model; the taught
// values come from the engine's mirror over the scripted controller.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "axisplus/api/axisplus_api.h"
#include "axisplus/engine/zr_motioncontrolerextend_client_internal.h"
#include "axisplus/frame/callscope.h"
#include "axisplus/machine/mechine_easytrim.h"
#include "axisplus/machine/teachpos.h"
#include "axisplus/testing/scriptedcontroller.h"
#include "basekit/dialogs/mydlgbase.h"
#include "platform/ui/uiinject.h"
#include "testsupport/boxcapture.h"

namespace {

using T = CTeachPosData;
using V = CTeachPosData::CTeachVar;
using U16 = std::vector<std::u16string>;
constexpr int kBoundMs = 10000;
const std::u16string kReadFailed = u"读取控制器当前值失败 , 示教动作没有保存 .";

std::u16string S(const CMyStringW& s) { return std::u16string(s.GetBuffer()); }
U16 Strings(const CMyArray<CMyStringW>& a) {
    U16 out;
    for (int i = 0; i < a.GetSize(); ++i) out.push_back(S(a[i]));
    return out;
}
std::vector<double> Doubles(const CMyArray<double>& a) { return std::vector<double>(a.GetData(), a.GetData() + a.GetSize()); }
CMyArray<CMyStringW> Names(const U16& names) {
    CMyArray<CMyStringW> a;
    for (auto& n : names) a.Add(CMyStringW(n.c_str()));
    return a;
}

// A taught axis move of the given objects and values.
CTeachPosData::CTeachVar Move(const U16& objects, const std::vector<double>& values) {
    CTeachPosData::CTeachVar v;
    v.m_nType = CTeachPosData::TEACH_AXIS_MOVE;
    v.m_gstrObj = Names(objects);
    for (double x : values) v.m_gfValue.Add(x);
    return v;
}

// One open dialog of the editor: its controls by kind, in creation order.
struct Dialog {
    HWND h = nullptr;
    std::vector<HWND> combos, checks, edits;
    std::vector<std::u16string> statics;  // labels
    UiWindowState State(HWND c) const {
        UiWindowState s;
        UiGetWindowState(c, s);
        return s;
    }
    std::vector<std::u16string> CheckLabels() const {
        std::vector<std::u16string> out;
        for (HWND c : checks) out.push_back(State(c).text);
        return out;
    }
    // Runs f on the dialog's thread (control changes as the user makes them).
    void OnOwner(const std::function<void()>& f) const {
        UiRunOnOwner(h, [](void* p) { (*static_cast<const std::function<void()>*>(p))(); },
                     const_cast<std::function<void()>*>(&f));
    }
    void Select(int combo, int index) const {
        OnOwner([&] { SendMessageW(combos[combo], CB_SETCURSEL, WPARAM(index), 0); });
    }
    void Tick(int check, int on) const {
        OnOwner([&] { SendMessageW(checks[check], BM_SETCHECK, on, 0); });
    }
    void Type(int edit, const char16_t* text) const {
        OnOwner([&] { SetWindowTextW(edits[edit], text); });
    }
    void Ok() const {
        InjectActivate(h);
        InjectKey(VK_RETURN);
    }
    void Cancel() const { InjectClose(h); }
};

class TeachEdit : public ::testing::Test {
protected:
    void SetUp() override {
        CMyDlgBase::InitClass();
        saved = MechineEasyTrim().m_cParam;
        CMechine_EasyTrim::CParam& p = MechineEasyTrim().m_cParam;
        p = CMechine_EasyTrim::CParam();
        for (auto [name, master] : {std::pair{u"X", 3}, {u"Y", 1}, {u"Z", 5}}) {
            CMechine_EasyTrim::tAxis_Prop a;
            a.strName = name;
            a.nMaster_Axis = master;
            p.gcAxis.Add(a);
        }
        for (const char16_t* n : {u"I0", u"门"}) {
            CMechine_EasyTrim::tIoIn_Prop in;
            in.strName = n;
            p.gcIoIn.Add(in);
        }
        for (const char16_t* n : {u"O0", u"灯"}) {
            CMechine_EasyTrim::tIoOut_Prop out;
            out.strName = n;
            p.gcIoOut.Add(out);
        }
        Mirror(8);
    }
    void TearDown() override {
        if (done.valid()) done.wait_for(std::chrono::milliseconds(kBoundMs));
        MechineEasyTrim().m_cParam = saved;
        Release_Engine();  // the next test builds its own mirror
    }
    // The engine's mirror with n axes at 10 * id + 0.5, inputs and outputs
    // of odd id on; n 0: no controller behind the mirror.
    static void Mirror(int n) {
        ZR_Controler_Extend::Refresh_Buffer(0);
        ZR_VovoziVuzodoverExtend_Client_Internal* e = g_pZRExtendEngine.load();
        ASSERT_NE(e, nullptr);
        e->ChangeForTest([n](auto&, auto& rt) {
            rt.gcAxisState.SetArraySize(n);
            rt.gnInputState.SetArraySize(n);
            rt.gcOutputState.SetArraySize(n);
            for (int i = 0; i < n; ++i) {
                rt.gcAxisState[i].fPos.Set(10 * i + 0.5);
                rt.gnInputState[i] = i % 2;
                rt.gcOutputState[i].nLevel.Set(i % 2);
            }
        });
    }
    void Start(V& action, int bNew, int nFirst) {
        done = std::async(std::launch::async, [&, bNew, nFirst] { return t.EditTeachVar(action, bNew, nFirst); });
    }
    int Finish() {
        EXPECT_EQ(done.wait_for(std::chrono::milliseconds(kBoundMs)), std::future_status::ready);
        return done.get();
    }
    // The next dialog of the editor, once its thread has filled it.
    Dialog Next() {
        if (last) {
            for (int i = 0; i < kBoundMs && IsWindow(last); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        Dialog d;
        d.h = UiWaitForWindow(
            [&](const UiWindowState& s) { return s.visible && s.parent == nullptr && s.hwnd != last && s.kind == UiKind::Dialog; },
            kBoundMs);
        EXPECT_NE(d.h, nullptr) << "no dialog";
        if (!d.h) return d;
        last = d.h;
        UiWindowState s;
        UiGetWindowState(d.h, s);
        EXPECT_TRUE(UiWaitForThreadIdle(s.ownerThread, kBoundMs));
        for (HWND c : UiGetChildren(d.h)) {
            UiWindowState cs;
            if (!UiGetWindowState(c, cs)) continue;
            if (cs.kind == UiKind::ComboBox) d.combos.push_back(c);
            if (cs.kind == UiKind::CheckBox) d.checks.push_back(c);
            if (cs.kind == UiKind::Edit) d.edits.push_back(c);
            if (cs.kind == UiKind::Static) d.statics.push_back(cs.text);
        }
        return d;
    }
    // The type dialog answered with type (OK).
    void ChooseType(int type) {
        Dialog d = Next();
        ASSERT_EQ(d.combos.size(), 1u);
        d.Select(0, type);
        d.Ok();
    }

    // The object dialog adds one object, picked as candidate pick; then OK.
    void AddOnePick(int pick) {
        Dialog d = Next();
        d.Type(0, u"1");
        d.Ok();
        d = Next();
        d.Select(0, pick);
        d.Ok();
        Next().Ok();
    }

    T t;
    CMechine_EasyTrim::CParam saved;
    zrtest::BoxCapture boxes;
    CScriptedController controller;
    CAxisLinkPortScope port{controller};
    std::future<int> done;
    HWND last = nullptr;
};

TEST_F(TeachEdit, TypeDialogStartsWithTheLastTypeAndCancelReturns0) {
    // The very first action: nothing selected; OK without a choice is refused.
    V a;
    Start(a, 1, 0);
    Dialog d = Next();
    ASSERT_EQ(d.combos.size(), 1u);
    EXPECT_EQ(d.State(d.combos[0]).items, (U16{u"等待时间", u"轴运动", u"等待输入点", u"输出点动作", u"循环"}));
    EXPECT_EQ(d.State(d.combos[0]).curSel, -1);
    d.Ok();
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(boxes.Texts(), U16{u"没有选择合适的动作类型 ."});

    // The last accepted type is preselected; Cancel returns 0 without a message.
    t.m_nLastType = T::TEACH_OUTPUT;
    V b;
    Start(b, 1, 0);
    d = Next();
    EXPECT_EQ(d.State(d.combos[0]).curSel, T::TEACH_OUTPUT);
    d.Cancel();
    EXPECT_EQ(Finish(), 0);
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(t.m_nLastType, T::TEACH_OUTPUT);
}

TEST_F(TeachEdit, WaitTimeIsEnteredAndRemembersTheType) {
    V a;
    Start(a, 1, 0);
    ChooseType(T::TEACH_WAIT_TIME);
    Dialog d = Next();
    ASSERT_EQ(d.edits.size(), 1u);
    d.Type(0, u"250");
    d.Ok();
    EXPECT_EQ(Finish(), 1);
    EXPECT_EQ(a.m_nType, T::TEACH_WAIT_TIME);
    EXPECT_EQ(a.m_fTime, 250);
    EXPECT_EQ(t.m_nLastType, T::TEACH_WAIT_TIME);
}

TEST_F(TeachEdit, NewAxisMoveKeepsTicksAddsPicksAndTakesCurrentPositions) {
    t.m_gstrLastAxis = Names({u"X", u"Y"});
    V a;
    Start(a, 1, 0);
    ChooseType(T::TEACH_AXIS_MOVE);
    // The remembered axes, ticked; untick Y and add one object.
    Dialog d = Next();
    ASSERT_EQ(d.CheckLabels(), (U16{u"X", u"Y"}));
    EXPECT_EQ(d.State(d.checks[0]).check, 1);
    EXPECT_EQ(d.State(d.checks[1]).check, 1);
    ASSERT_EQ(d.edits.size(), 1u);
    d.Tick(1, 0);
    d.Type(0, u"2");
    d.Ok();
    // Two pick lists of "不选择" and the profile axes; one picks Z, one picks nothing.
    d = Next();
    ASSERT_EQ(d.combos.size(), 2u);
    EXPECT_EQ(d.State(d.combos[0]).items, (U16{u"不选择", u"X", u"Y", u"Z"}));
    EXPECT_EQ(d.State(d.combos[0]).curSel, 0);
    d.Select(0, 3);
    d.Ok();
    // Back to the object dialog with X and Z; OK with nothing to add.
    d = Next();
    EXPECT_EQ(d.CheckLabels(), (U16{u"X", u"Z"}));
    d.Ok();
    EXPECT_EQ(Finish(), 1);
    EXPECT_EQ(Strings(a.m_gstrObj), (U16{u"X", u"Z"}));
    EXPECT_EQ(Doubles(a.m_gfValue), (std::vector<double>{30.5, 50.5}));  // masters 3 and 5
    EXPECT_EQ(Strings(t.m_gstrLastAxis), (U16{u"X", u"Z"}));
    EXPECT_EQ(t.m_nLastType, T::TEACH_AXIS_MOVE);
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(TeachEdit, InputsAndOutputsTakeTheirCurrentStates) {
    for (int type : {T::TEACH_WAIT_INPUT, T::TEACH_OUTPUT}) {
        SCOPED_TRACE(type);
        (type == T::TEACH_WAIT_INPUT ? t.m_gstrLastIoIn : t.m_gstrLastIoOut) =
            Names(type == T::TEACH_WAIT_INPUT ? U16{u"I0", u"门"} : U16{u"灯", u"O0"});
        V a;
        Start(a, 1, 0);
        ChooseType(type);
        Next().Ok();
        EXPECT_EQ(Finish(), 1);
        EXPECT_EQ(Doubles(a.m_gfValue), (type == T::TEACH_WAIT_INPUT ? std::vector<double>{0, 1} : std::vector<double>{1, 0}));
    }
}

// A failed controller read refuses the action: neither a new nor a changed
// action stores values the controller did not confirm.
TEST_F(TeachEdit, AFailedReadStoresNothing) {
    Mirror(0);
    t.m_gstrLastAxis = Names({u"X"});
    V a;
    Start(a, 1, 0);
    ChooseType(T::TEACH_AXIS_MOVE);
    Next().Ok();
    EXPECT_EQ(Finish(), 0);
    U16 texts = boxes.Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), kReadFailed);
    EXPECT_EQ(t.m_nLastType, T::TEACH_UNDEFINED);

    // A taught move changed in place keeps its objects and values.
    V m = Move({u"X"}, {7});
    Start(m, 0, 0);
    ChooseType(T::TEACH_AXIS_MOVE);
    AddOnePick(3);  // Z
    EXPECT_EQ(Finish(), 0);
    texts = boxes.Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), kReadFailed);
    EXPECT_EQ(Strings(m.m_gstrObj), U16{u"X"});
    EXPECT_EQ(Doubles(m.m_gfValue), std::vector<double>{7});
    EXPECT_TRUE(t.m_gstrLastAxis.GetSize() == 1);
}

TEST_F(TeachEdit, LoopOffersTheNonLoopActionsFromTheFirstIndex) {
    auto add = [&](int type, const char16_t* name) {
        V v;
        v.m_nType = type;
        v.m_strName = name;
        if (type == T::TEACH_LOOP) {
            v.m_gstrObj = Names({u"e"});
            v.m_gfValue.Add(4);
        }
        t.m_gcTeachVar.Add(v);
    };
    add(T::TEACH_WAIT_TIME, u"a");
    add(T::TEACH_WAIT_TIME, u"b");
    add(T::TEACH_WAIT_TIME, u"c");
    add(T::TEACH_LOOP, u"L");
    add(T::TEACH_WAIT_TIME, u"e");
    t.Trim();
    ASSERT_EQ(t.m_gcTeachVar[3].m_nType, T::TEACH_LOOP);

    // Inserted before action 2: candidates c and e (the loop is left out); e is index 4.
    V loop;
    Start(loop, 1, 2);
    ChooseType(T::TEACH_LOOP);
    Dialog d = Next();
    ASSERT_EQ(d.combos.size(), 1u);
    ASSERT_EQ(d.edits.size(), 2u);
    EXPECT_EQ(d.State(d.combos[0]).items, (U16{u"c", u"e"}));
    EXPECT_EQ(d.State(d.combos[0]).curSel, -1);
    d.Type(0, u"3");
    d.Type(1, u"500");
    d.Select(0, 1);
    d.Ok();
    EXPECT_EQ(Finish(), 1);
    EXPECT_EQ(loop.m_nCount, 3);
    EXPECT_EQ(loop.m_fTime, 500);
    EXPECT_EQ(Strings(loop.m_gstrObj), U16{u"e"});
    EXPECT_EQ(Doubles(loop.m_gfValue), std::vector<double>{4});
    t.InsertTeachVar(loop, 2);
    EXPECT_EQ(t.m_gcTeachVar[2].m_gfValue[0], 5);
    EXPECT_EQ(t.m_gcTeachVar[2].m_nType, T::TEACH_LOOP);
    EXPECT_TRUE(boxes.Texts().empty());

    // Appended at the end: no candidate, 0 without a message.
    V end;
    Start(end, 1, t.m_gcTeachVar.GetSize());
    ChooseType(T::TEACH_LOOP);
    d = Next();
    EXPECT_TRUE(d.State(d.combos[0]).items.empty());
    d.Ok();
    EXPECT_EQ(Finish(), 0);
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(TeachEdit, AMoveChangedIntoAnInputWaitKeepsItsNames) {
    V a = Move({u"X"}, {3});
    Start(a, 0, 0);
    ChooseType(T::TEACH_WAIT_INPUT);
    Dialog d = Next();
    EXPECT_EQ(d.CheckLabels(), U16{u"X"});
    d.Ok();
    EXPECT_EQ(Finish(), 1);
    EXPECT_EQ(boxes.Texts(), U16{u"发现示教输入点[0]:\"X\" 不在配置中 , 请检查 ."});
    EXPECT_EQ(a.m_nType, T::TEACH_WAIT_INPUT);
    EXPECT_EQ(Strings(a.m_gstrObj), U16{u"X"});
    EXPECT_EQ(Doubles(a.m_gfValue), std::vector<double>{3});
    EXPECT_EQ(Strings(t.m_gstrLastIoIn), U16{u"X"});
}

TEST_F(TeachEdit, ObjectDialogEdges) {
    // 20 objects lie in two columns, 16 and 4; clearing every box and adding
    // none accepts a move without objects.
    V a;
    a.m_nType = T::TEACH_AXIS_MOVE;
    for (int i = 0; i < 20; ++i) {
        CMyStringW n = u"A";
        n << i;
        a.m_gstrObj.Add(n);
        a.m_gfValue.Add(i);
    }
    Start(a, 0, 0);
    ChooseType(T::TEACH_AXIS_MOVE);
    Dialog d = Next();
    ASSERT_EQ(d.checks.size(), 20u);
    const int left0 = d.State(d.checks[0]).window.left;
    for (int i = 0; i < 20; ++i) {
        if (i < 16)
            EXPECT_EQ(d.State(d.checks[i]).window.left, left0) << i;
        else
            EXPECT_GT(d.State(d.checks[i]).window.left, left0) << i;
    }
    EXPECT_EQ(d.State(d.checks[16]).window.top, d.State(d.checks[0]).window.top);
    for (int i = 0; i < 20; ++i) d.Tick(i, 0);
    d.Ok();
    EXPECT_EQ(Finish(), 1);
    EXPECT_EQ(a.m_gstrObj.GetSize(), 0);
    EXPECT_EQ(a.m_gfValue.GetSize(), 0);
    EXPECT_EQ(t.m_gstrLastAxis.GetSize(), 0);
    EXPECT_TRUE(boxes.Texts().empty());

    // A kept name missing from the profile: its message, no read, the
    // picked axis starts at 0 and the action is accepted.
    V b = Move({u"Q"}, {9});
    Start(b, 0, 0);
    ChooseType(T::TEACH_AXIS_MOVE);
    AddOnePick(1);  // X
    EXPECT_EQ(Finish(), 1);
    EXPECT_EQ(boxes.Texts(), U16{u"发现示教轴[0]:\"Q\" 不在配置中 , 请检查 ."});
    EXPECT_EQ(Strings(b.m_gstrObj), (U16{u"Q", u"X"}));
    EXPECT_EQ(Doubles(b.m_gfValue), (std::vector<double>{9, 0}));

    // Cancel of a later object dialog returns 0; the picked object stays.
    V c;
    Start(c, 1, 0);
    ChooseType(T::TEACH_OUTPUT);
    d = Next();
    EXPECT_TRUE(d.checks.empty());
    d.Type(0, u"1");
    d.Ok();
    d = Next();
    EXPECT_EQ(d.State(d.combos[0]).items, (U16{u"不选择", u"O0", u"灯"}));
    d.Select(0, 2);
    d.Ok();
    Next().Cancel();
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(Strings(c.m_gstrObj), U16{u"灯"});
    EXPECT_EQ(t.m_gstrLastIoOut.GetSize(), 0);
}

TEST_F(TeachEdit, ModifyingALoopOpensWithItsValues) {
    for (const char16_t* n : {u"L", u"a", u"K", u"b"}) {
        V v;
        v.m_nType = n[0] == u'L' || n[0] == u'K' ? T::TEACH_LOOP : T::TEACH_WAIT_TIME;
        v.m_strName = n;
        t.m_gcTeachVar.Add(v);
    }
    V& loop = t.m_gcTeachVar[0];
    loop.m_gstrObj = Names({u"b"});
    loop.m_gfValue.Add(3);
    loop.m_nCount = 4;
    loop.m_fTime = 20;
    V& inner = t.m_gcTeachVar[2];
    inner.m_gstrObj = Names({u"b"});
    inner.m_gfValue.Add(3);
    Start(loop, 0, 0);
    ChooseType(T::TEACH_LOOP);
    Dialog d = Next();
    ASSERT_EQ(d.edits.size(), 2u);
    EXPECT_EQ(d.State(d.edits[0]).text, u"4");
    EXPECT_EQ(d.State(d.edits[1]).text.substr(0, 2), u"20");
    EXPECT_EQ(d.State(d.combos[0]).items, (U16{u"a", u"b"}));
    d.Select(0, 0);
    d.Ok();
    EXPECT_EQ(Finish(), 1);
    EXPECT_EQ(Strings(loop.m_gstrObj), U16{u"a"});
    EXPECT_EQ(Doubles(loop.m_gfValue), std::vector<double>{1});
    EXPECT_EQ(loop.m_nCount, 4);

    // Cancel, or OK with no end action chosen, returns 0 without a message.
    for (bool ok : {false, true}) {
        Start(loop, 0, 0);
        ChooseType(T::TEACH_LOOP);
        d = Next();
        if (ok) {
            d.Select(0, -1);
            d.Ok();
        } else {
            d.Cancel();
        }
        EXPECT_EQ(Finish(), 0) << ok;
    }
    EXPECT_TRUE(boxes.Texts().empty());
}

// The dialog's own range check refuses a negative count: its range message,
// nothing is added and no pick dialog opens.
TEST_F(TeachEdit, ANegativeCountToAddIsRefused) {
    t.m_gstrLastAxis = Names({u"Y"});
    V a;
    Start(a, 1, 0);
    ChooseType(T::TEACH_AXIS_MOVE);
    Dialog d = Next();
    d.Type(0, u"-1");
    d.Ok();
    EXPECT_EQ(Finish(), 1);
    const U16 texts = boxes.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind(u"增加对象 超出范围", 0), 0u);
    EXPECT_EQ(Strings(a.m_gstrObj), U16{u"Y"});
    EXPECT_EQ(Doubles(a.m_gfValue), std::vector<double>{10.5});  // master 1
}

}  // namespace
