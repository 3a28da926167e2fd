// Taught-position programs: structure, display, file and the run on the
// scripted controller with a small machine profile.
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "axisplus/machine/mechine_easytrim.h"
#include "axisplus/machine/teachpos.h"
#include "axisplus/testing/scriptedcontroller.h"
#include "basekit/serialize/serialize_hashopt.h"
#include "basekit/serialize/serialize_json.h"
#include "basekit/system/filetest_testhelper.h"
#include "basekit/system/tracelog.h"
#include "platform/win/msgbox.h"
#include "testsupport/boxcapture.h"
#include "testsupport/assertreport.h"
#include "testsupport/damagedcopies.h"
#include "testsupport/filesizelimit.h"
#include "testsupport/tracelogsince.h"

namespace {

using T = CTeachPosData;
using V = CTeachPosData::CTeachVar;
using L = std::vector<std::string>;
using U16 = std::vector<std::u16string>;

// Copies the text into a std::u16string so that gtest can compare it with a u"" literal. The copy
// ends at the first zero character.
std::u16string S(const CMyStringW& s) { return std::u16string(s.GetBuffer()); }

// Object names and values are added independently, so a test can build an action whose counts
// differ. Nothing is checked here: Trim or Exec_TeachPos judges the action later.
V Act(int type, const char16_t* name, std::vector<std::u16string> objs = {}, std::vector<double> vals = {}) {
    V v;
    v.m_nType = type;
    v.m_strName = name;
    for (auto& o : objs) v.m_gstrObj.Add(CMyStringW(o.c_str()));
    for (double x : vals) v.m_gfValue.Add(x);
    return v;
}
V Wait(const char16_t* name, double ms) {
    V v = Act(T::TEACH_WAIT_TIME, name);
    v.m_fTime = ms;
    return v;
}
// A loop stores its end twice, as an object name and as a value holding a zero-based index, and
// Trim wants the two to agree. The range starts at the action after the loop. Time stays unset
// here; for a loop that field is the timeout.
V Loop(const char16_t* name, const char16_t* endName, double end, int count) {
    V v = Act(T::TEACH_LOOP, name, {endName}, {end});
    v.m_nCount = count;
    return v;
}

// The scripted controller, also recording the interpolated moves.
class MoveRecorder : public CScriptedController {
public:
    // Formats the whole call into one line while the arrays are still the caller's. Targets hold
    // dim * points numbers, the other arrays dim numbers, so the lengths must come from these two
    // arguments.
    void TILL_INTERPOLATION_S(int t, double* pos, int* axes, int dim, int points, double* vel, double* acc,
                              double* jerk, int* used, double cv, double ca, double cj, int line) override {
        // Default stream formatting applies, so a double 5 prints as "5" and 1000000000 as
        // "1e+09". The expected strings in the tests depend on this.
        auto list = [](auto* p, int n) {
            std::ostringstream o;
            o << "{";
            for (int i = 0; i < n; ++i) o << (i ? "," : "") << p[i];
            return o.str() + "}";
        };
        std::ostringstream o;
        o << "TILL_INTERPOLATION_S(" << t << "," << list(pos, dim * points) << "," << list(axes, dim) << "," << dim
          << "," << points << "," << list(vel, dim) << "," << list(acc, dim) << "," << list(jerk, dim) << ","
          << list(used, dim) << "," << cv << "," << ca << "," << cj << "," << line << ")";
        Append(t, o.str());
    }
};

class TeachPos : public ::testing::Test {
protected:
    // Replaces the machine's axis and I/O lists with a small known profile, after keeping a copy
    // for TearDown. Axis numbers 3 and 5 differ from list positions 0 and 1, so a mix-up of the
    // two shows in the recorded calls. I/O points carry no number of their own: the position
    // counts, so "门" is input 1 and "Y" is output 1.
    void SetUp() override {
        saved = MechineEasyTrim().m_cParam;
        CMechine_EasyTrim::CParam& p = MechineEasyTrim().m_cParam;
        p.gcAxis.SetArraySize(0);
        p.gcIoIn.SetArraySize(0);
        p.gcIoOut.SetArraySize(0);
        AddAxis(u"X", 3, 10, 100, 1000);
        AddAxis(u"Z", 5, 20, 200, 2000);
        for (const char16_t* n : {u"I0", u"门"}) {
            CMechine_EasyTrim::tIoIn_Prop in;
            in.strName = n;
            p.gcIoIn.Add(in);
        }
        for (const char16_t* n : {u"O0", u"Y"}) {
            CMechine_EasyTrim::tIoOut_Prop out;
            out.strName = n;
            p.gcIoOut.Add(out);
        }
    }
    // The profile is reached through MechineEasyTrim() and outlives the fixture, so without this
    // the small profile would leak into later tests.
    void TearDown() override { MechineEasyTrim().m_cParam = saved; }
    static void AddAxis(const char16_t* name, int master, double vel, double acc, double jerk) {
        CMechine_EasyTrim::tAxis_Prop a;
        a.strName = name;
        a.nMaster_Axis = master;
        a.fMaxVel = vel;
        a.fAcc = acc;
        a.fJerk = jerk;
        MechineEasyTrim().m_cParam.gcAxis.Add(a);
    }
    // The program of five actions with one loop over [2, 3].
    static T Sample() {
        T t;
        t.m_gcTeachVar.Add(Wait(u"a", 100));
        // End index 3 is the action "o", so the loop at [1] covers [2,3], the move and the output,
        // and runs them twice.
        t.m_gcTeachVar.Add(Loop(u"L", u"o", 3, 2));
        t.m_gcTeachVar.Add(Act(T::TEACH_AXIS_MOVE, u"m", {u"X"}, {5}));
        t.m_gcTeachVar.Add(Act(T::TEACH_OUTPUT, u"o", {u"Y"}, {1}));
        t.m_gcTeachVar.Add(Wait(u"w", 50));
        // Trim checks the loops and settles each action's parent loop, which the display and
        // parent checks rely on.
        t.Trim();
        return t;
    }
    static U16 Lines(const T& t) {
        CMyArray<CMyStringW> lines;
        t.GetDispText(lines);
        U16 out;
        for (int i = 0; i < lines.GetSize(); ++i) out.push_back(S(lines[i]));
        return out;
    }
    // Runs t from start until the index reaches stop (at most 20 calls, each
    // of them 1); the index after each call.
    static std::vector<int> Run(T& t, int start, int stop) {
        // One result object goes through all the calls, so each call starts from the index the
        // previous one left. A call that returns 0 is reported but does not end the loop; the
        // limit of 20 does that, also for a program that never reaches stop.
        T::CExecResult r;
        r.m_nIndex = start;
        std::vector<int> seen;
        while (r.m_nIndex < stop && seen.size() < 20) {
            EXPECT_EQ(t.Exec_TeachPos(r), 1);
            seen.push_back(r.m_nIndex);
        }
        return seen;
    }
    static std::vector<int> Types(const T& t) {
        std::vector<int> out;
        for (int i = 0; i < t.m_gcTeachVar.GetSize(); ++i) out.push_back(t.m_gcTeachVar[i].m_nType);
        return out;
    }

    CMechine_EasyTrim::CParam saved;
    // Texts() hands out the messages gathered since its previous call, so a check also clears them
    // for the next one.
    zrtest::BoxCapture boxes;
    MoveRecorder controller;
    // Declared after controller because it refers to it: it is built later and destroyed earlier,
    // so the port never points at a dead recorder.
    CAxisLinkPortScope port{controller};
    filetest::TempDir dir;
};

TEST_F(TeachPos, DisplayMarksLoopRangesAndParents) {
    T t = Sample();
    // The loop's own line carries no mark. Lines inside its range start with "｜" and the line at
    // the end index with "└".
    EXPECT_EQ(Lines(t), (U16{u"[0]a:等待ms=100", u"[1]L:循环=2,超时=0ms", u"｜[2]m:X=5,", u"└[3]o:Y=1,",
                             u"[4]w:等待ms=50"}));
    std::vector<int> parents;
    for (int i = 0; i < 5; ++i) parents.push_back(t.m_gcTeachVar[i].m_nParentLoop);
    // m_nParentLoop is the index of the enclosing loop, or -1 at the top level. The loop at [1] is
    // not its own parent, so it has -1 while [2] and [3] have 1.
    EXPECT_EQ(parents, (std::vector<int>{-1, -1, 1, 1, -1}));
    EXPECT_TRUE(boxes.Texts().empty());

    // Two loops ending on the same action: one "└" there, the second on the next line.
    T n;
    n.m_gcTeachVar.Add(Loop(u"A", u"e", 2, 1));
    n.m_gcTeachVar.Add(Loop(u"B", u"e", 2, 1));
    n.m_gcTeachVar.Add(Wait(u"e", 1));
    n.m_gcTeachVar.Add(Wait(u"f", 2));
    n.Trim();
    EXPECT_EQ(Lines(n), (U16{u"[0]A:循环=1,超时=0ms", u"｜[1]B:循环=1,超时=0ms", u"└[2]e:等待ms=1",
                             u"└[3]f:等待ms=2"}));
    EXPECT_TRUE(boxes.Texts().empty());

    // A program without actions must pass through Trim and the display without a report and give
    // no lines.
    T empty;
    empty.Trim();
    EXPECT_TRUE(Lines(empty).empty());
}

TEST_F(TeachPos, RunRepeatsTheLoopRange) {
    T t = Sample();
    // Index by index: the wait gives 1, the loop 2, the move 3, then the output jumps back to 2
    // after the first pass and goes on to 4 after the second. The last wait gives 5, the program's
    // size.
    EXPECT_EQ(Run(t, 0, 5), (std::vector<int>{1, 2, 3, 2, 3, 4, 5}));
    // The axis number 3 and the limits 10, 100 and 1000 come from the profile entry for "X", the
    // target 5 from the action. The loop action itself sends nothing, so it has no line below.
    const std::string move = "TILL_INTERPOLATION_S(0,{5},{3},1,1,{10},{100},{1000},{1},1e+09,1e+09,1e+09,0)";
    // Output number 1 is the list position of "Y"; the last 1 is the taught value.
    const std::string out = "SET_OUTPUT_IO(0,1,1)";
    EXPECT_EQ(controller.Lines(0), (L{"TILLTIME(0,100)", move, out, move, out, "TILLTIME(0,50)"}));
    EXPECT_TRUE(boxes.Texts().empty());

    // Count 3 over one action; count 0 runs the range once; the timeout is not used.
    for (auto [count, expected] : std::vector<std::pair<int, std::vector<int>>>{{3, {3, 3, 3, 4}}, {0, {3, 4}}}) {
        T c;
        c.m_gcTeachVar.Add(Wait(u"a", 1));
        c.m_gcTeachVar.Add(Wait(u"b", 1));
        c.m_gcTeachVar.Add(Loop(u"L", u"d", 3, count));
        c.m_gcTeachVar[2].m_fTime = 5;
        c.m_gcTeachVar.Add(Wait(u"d", 1));
        c.Trim();
        // The run starts on the loop at index 2. With count 3 the loop gives 3, "d" returns to 3
        // twice and then leaves with 4. With count 0 "d" runs once and leaves at once.
        EXPECT_EQ(Run(c, 2, 4), expected) << count;
    }
}

TEST_F(TeachPos, OnlyTheInnermostLoopRepeats) {
    // Outer [1,2] x2 and inner [2,2] x2 end on the same action: only the inner repeats.
    T t;
    t.m_gcTeachVar.Add(Loop(u"A", u"e", 2, 2));
    t.m_gcTeachVar.Add(Loop(u"B", u"e", 2, 2));
    t.m_gcTeachVar.Add(Wait(u"e", 1));
    t.Trim();
    // A gives 1, B gives 2, the first run of "e" jumps back to 2 and the second leaves with 3. The
    // outer count of 2 never brings the index back to 1.
    EXPECT_EQ(Run(t, 0, 3), (std::vector<int>{1, 2, 2, 3}));
}

TEST_F(TeachPos, TrimMarksBadLoopsAndGoesOn) {
    // One program with the action types expected after Trim and the messages in the order they
    // appear.
    struct Case {
        const char* what;
        std::vector<V> program;
        std::vector<int> types;
        U16 messages;
    };
    // In the expected types 0 is a timed wait, 4 a loop and 8 an undefined action. A loop's end
    // must lie in [own index + 1, last index]: the loop at [1] of five actions allows [2,4], so 5
    // is refused. A loop in last place, such as C at [4], gets the empty range [5,4] and cannot be
    // valid. A refused action stays in the program and changes type, so later indexes keep their
    // meaning.
    const std::vector<Case> cases = {
        {"end beyond the program",
         {Wait(u"a", 1), Loop(u"L", u"x", 5, 1), Wait(u"b", 1), Wait(u"c", 1), Wait(u"x", 1)},
         {0, 8, 0, 0, 0},
         {u"[1]L 的循环范围异常 , 应为[2,4] ."}},
        {"end on itself",
         {Loop(u"L", u"L", 0, 1), Wait(u"b", 1)},
         {8, 0},
         {u"[0]L 的循环范围异常 , 应为[1,1] ."}},
        {"end name differs",
         {Loop(u"L", u"q", 1, 1), Wait(u"b", 1)},
         {8, 0},
         {u"[0]L 的循环范围异常 , 结束动作名称与实际名称不对应"}},
        {"inner ends after outer, and the program goes on",
         {Loop(u"A", u"b", 2, 1), Loop(u"B", u"c", 3, 1), Wait(u"b", 1), Wait(u"c", 1), Loop(u"C", u"q", 4, 1)},
         {4, 8, 0, 0, 8},
         {u"[1]B 的循环范围异常 , 结束动作超出外层循环的范围", u"[4]C 的循环范围异常 , 应为[5,4] ."}},
        {"inner ends on the outer's end",
         {Loop(u"A", u"c", 2, 1), Loop(u"B", u"c", 2, 1), Wait(u"c", 1)},
         {4, 4, 0},
         {}},
        {"a loop of two ends",
         {Act(T::TEACH_LOOP, u"L", {u"b", u"b"}, {1, 1}), Wait(u"b", 1)},
         {8, 0},
         {u"[0]L 的循环范围异常 , 应为[1,1] ."}},
        {"unequal counts; time and count cleared on other types",
         {Act(T::TEACH_OUTPUT, u"o", {u"Y", u"O0"}, {1}), Wait(u"b", 1)},
         {8, 0},
         {u"示教对象名称和执行值数量不相等 , 此示教不生效"}},
    };
    for (const Case& c : cases) {
        T t;
        for (const V& v : c.program) t.m_gcTeachVar.Add(v);
        t.Trim();
        EXPECT_EQ(Types(t), c.types) << c.what;
        // Comparing the full list also proves that the valid loops of a case raise no message, as
        // in the case with an empty list.
        EXPECT_EQ(boxes.Texts(), c.messages) << c.what;
    }
    // Time and count stay only where used.
    T t;
    V move = Act(T::TEACH_AXIS_MOVE, u"m", {u"X"}, {1});
    move.m_fTime = 5;
    move.m_nCount = 3;
    V wait = Wait(u"w", 7);
    wait.m_nCount = 2;
    t.m_gcTeachVar.Add(move);
    t.m_gcTeachVar.Add(wait);
    t.Trim();
    // An axis move uses neither field, so both are cleared. A timed wait keeps its time of 7 and
    // loses its count.
    EXPECT_EQ(t.m_gcTeachVar[0].m_fTime, 0);
    EXPECT_EQ(t.m_gcTeachVar[0].m_nCount, 0);
    EXPECT_EQ(t.m_gcTeachVar[1].m_fTime, 7);
    EXPECT_EQ(t.m_gcTeachVar[1].m_nCount, 0);
}

TEST_F(TeachPos, InsertAndDeleteShiftLoopEnds) {
    T t;
    t.m_gcTeachVar.Add(Loop(u"L", u"d", 3, 2));
    t.m_gcTeachVar.Add(Wait(u"b", 1));
    t.m_gcTeachVar.Add(Wait(u"c", 1));
    t.m_gcTeachVar.Add(Wait(u"d", 1));
    t.m_gcTeachVar.Add(Wait(u"e", 1));
    // These two are the range remembered for the editor, separate from the end index stored in the
    // loop action. Inserts and deletes have to shift both kinds.
    t.m_nLoopStart = 2;
    t.m_nLoopEnd = 2;
    t.Trim();
    // The new action takes index 2, so "d" moves from 3 to 4 and the loop's stored end follows it.
    ASSERT_EQ(t.InsertTeachVar(Wait(u"n", 1), 2), 1);
    EXPECT_EQ(t.m_gcTeachVar[0].m_gfValue[0], 4);
    EXPECT_EQ(t.m_gcTeachVar[0].m_nType, T::TEACH_LOOP);
    EXPECT_EQ(t.m_nLoopStart, 3);  // 2 <= 2
    EXPECT_EQ(t.m_nLoopEnd, 3);
    // Removing "b" in front of everything else moves the loop's end back from 4 to 3 and the
    // remembered range from 3 to 2.
    ASSERT_EQ(t.DeleteTeachVar(1), 1);
    EXPECT_EQ(t.m_gcTeachVar[0].m_gfValue[0], 3);
    EXPECT_EQ(t.m_gcTeachVar[0].m_nType, T::TEACH_LOOP);
    EXPECT_EQ(t.m_nLoopStart, 2);
    EXPECT_EQ(t.m_nLoopEnd, 2);
    // Deleting at the remembered start keeps it (<), the end moves (<=).
    ASSERT_EQ(t.DeleteTeachVar(2), 1);
    // The remembered range is now start 2 and end 1, an end below its start. Both rules are needed
    // to predict this: 2 < 2 is false, 2 <= 2 is true.
    EXPECT_EQ(t.m_nLoopStart, 2);
    EXPECT_EQ(t.m_nLoopEnd, 1);
    EXPECT_TRUE(boxes.Texts().empty());
    // Now [0]L ends at 2 "d". Deleting "d" leaves "e" at the end index: undefined.
    ASSERT_EQ(t.m_gcTeachVar[0].m_gfValue[0], 2);
    // DeleteTeachVar checks the loops again by itself, since no Trim is called here. The action at
    // the moved end no longer bears the name "d", so the loop becomes undefined and the user sees
    // one message.
    ASSERT_EQ(t.DeleteTeachVar(2), 1);
    EXPECT_EQ(t.m_gcTeachVar[0].m_nType, T::TEACH_UNDEFINED);
    EXPECT_EQ(boxes.Texts(), (U16{u"[0]L 的循环范围异常 , 结束动作名称与实际名称不对应"}));

    // Deleting the end action moves the end onto the action before it; a
    // loop whose end then carries the same name stays.
    T s;
    // Indexes 2 and 3 are both named "d". After the delete at 3 the end becomes 2, and the name
    // check still passes.
    s.m_gcTeachVar.Add(Loop(u"L", u"d", 3, 1));
    s.m_gcTeachVar.Add(Wait(u"b", 1));
    s.m_gcTeachVar.Add(Wait(u"d", 1));
    s.m_gcTeachVar.Add(Wait(u"d", 2));
    s.m_gcTeachVar.Add(Wait(u"z", 2));
    s.Trim();
    ASSERT_EQ(s.DeleteTeachVar(3), 1);
    EXPECT_EQ(s.m_gcTeachVar[0].m_nType, T::TEACH_LOOP);
    EXPECT_EQ(s.m_gcTeachVar[0].m_gfValue[0], 2);
    EXPECT_TRUE(boxes.Texts().empty());

    // An insert at the end index itself goes in front of the end action: the
    // end index moves on with it.
    T u;
    u.m_gcTeachVar.Add(Loop(u"L", u"c", 2, 2));
    u.m_gcTeachVar.Add(Wait(u"b", 1));
    u.m_gcTeachVar.Add(Wait(u"c", 1));
    u.Trim();
    ASSERT_EQ(u.InsertTeachVar(Wait(u"n", 1), 2), 1);
    EXPECT_EQ(u.m_gcTeachVar[0].m_gfValue[0], 3);
    EXPECT_EQ(u.m_gcTeachVar[0].m_nType, T::TEACH_LOOP);
    EXPECT_TRUE(boxes.Texts().empty());
}

// The editor's loop range comes back from a file only inside [-2, number of
// actions], both ends of it.
TEST_F(TeachPos, LoopRangeOfAFileWithinItsBounds) {
    // Three actions make the allowed range [-2,3], so -3 and 4 are the nearest values outside it.
    T good;
    for (const char16_t* name : {u"a", u"b", u"c"}) good.m_gcTeachVar.Add(Wait(name, 1));
    const CMyStringW path = dir.W("r.json");
    struct Case {
        int start, end, loads;
    } cases[] = {
        {-2, -2, 1}, {3, 3, 1}, {-3, 0, 0}, {0, -3, 0}, {4, 0, 0}, {0, 4, 0},
    };
    for (const Case& c : cases) {
        T t = good;
        t.m_nLoopStart = c.start;
        t.m_nLoopEnd = c.end;
        // Save accepts the values outside the bounds too; the check belongs to Load.
        ASSERT_EQ(t.Save(path.GetBuffer()), 1);
        T back;
        EXPECT_EQ(back.Load(path.GetBuffer()), c.loads) << c.start << " " << c.end;
        // After a refusal the object must still hold the values of a freshly constructed one, so
        // nothing from the file may have been stored before the check.
        EXPECT_EQ(back.m_nLoopStart, c.loads ? c.start : T().m_nLoopStart) << c.start << " " << c.end;
        EXPECT_EQ(back.m_nLoopEnd, c.loads ? c.end : T().m_nLoopEnd) << c.start << " " << c.end;
    }
    // A range refused by Load shows no message box: the caller learns of it from the return value.
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(TeachPos, ExecutesEachType) {
    T t;
    // The ratio scales speed alone: X goes from 10 to 20 and Z from 20 to 40, while acceleration
    // and jerk keep the profile's values.
    t.m_fSpeedRatio = 2;
    // The time reaches the controller as a whole number with the fraction dropped, 10.9 as 10.
    t.m_gcTeachVar.Add(Wait(u"w", 10.9));
    // Targets, axis numbers and limits follow the order in the action, not the profile, so Z with
    // number 5 comes first in every array.
    t.m_gcTeachVar.Add(Act(T::TEACH_AXIS_MOVE, u"m", {u"Z", u"X"}, {1.5, -2}));
    // Each input becomes a wait of its own, in the taught order: value 0 waits with TILLIO_NEG,
    // value 1 with TILLIO.
    t.m_gcTeachVar.Add(Act(T::TEACH_WAIT_INPUT, u"i", {u"门", u"I0"}, {0, 1}));
    t.m_gcTeachVar.Add(Act(T::TEACH_OUTPUT, u"o", {u"O0"}, {1.7}));
    // A move without axes is valid: it returns 1 and advances the index but sends no call.
    t.m_gcTeachVar.Add(Act(T::TEACH_AXIS_MOVE, u"empty"));
    t.Trim();
    T::CExecResult r;
    r.m_nIndex = 0;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(t.Exec_TeachPos(r), 1) << i;
        EXPECT_EQ(r.m_nIndex, i + 1);
    }
    EXPECT_EQ(controller.Lines(0),
              (L{"TILLTIME(0,10)",
                 "TILL_INTERPOLATION_S(0,{1.5,-2},{5,3},2,1,{40,20},{200,100},{2000,1000},{1,1},1e+09,1e+09,1e+09,0)",
                 "TILLIO_NEG(0,1)", "TILLIO(0,0)", "SET_OUTPUT_IO(0,0,1)"}));
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(TeachPos, RefusesMissingNamesAndUndefinedActions) {
    struct Case {
        V action;
        std::u16string message;
    };
    const std::vector<Case> cases = {
        {Act(T::TEACH_AXIS_MOVE, u"m", {u"X0"}, {1}), u"发现示教轴[0]:\"X0\" 不在配置中 , 请检查 ."},
        {Act(T::TEACH_AXIS_MOVE, u"m", {u"X", u"Q"}, {1, 2}), u"发现示教轴[1]:\"Q\" 不在配置中 , 请检查 ."},
        {Act(T::TEACH_WAIT_INPUT, u"i", {u"X"}, {1}), u"发现示教输入点[0]:\"X\" 不在配置中 , 请检查 ."},
        {Act(T::TEACH_OUTPUT, u"o", {u"O0", u"门"}, {1, 0}), u"发现示教输出点[1]:\"门\" 不在配置中 , 请检查 ."},
        {Act(T::TEACH_UNDEFINED, u"坏", {u"X"}, {1}), u"[1]坏 的示教动作未定义 , 不执行 ."},
        {Act(T::TEACH_OUTPUT, u"u", {u"O0", u"Y"}, {1}), u"[1]u 的示教动作未定义 , 不执行 ."},
    };
    for (const Case& c : cases) {
        T t;
        // The leading wait puts the tested action at index 1, which the "[1]" of the undefined
        // messages shows. In the messages about missing names the bracket holds the object's
        // position within the action instead.
        t.m_gcTeachVar.Add(Wait(u"w", 1));
        t.m_gcTeachVar.Add(c.action);
        t.m_gcTeachVar.Add(Wait(u"w", 1));
        // Unequal counts set after the last trim: execution still refuses them.
        T::CExecResult r;
        r.m_nIndex = 1;
        EXPECT_EQ(t.Exec_TeachPos(r), 0);
        // A refused action leaves the index where it was, so the caller can tell which action
        // stopped the run.
        EXPECT_EQ(r.m_nIndex, 1);
        // For {"X", "Q"} the first name is known, yet nothing is sent: all names are resolved
        // before the first controller call. Names are looked up by kind, so the input "门" does not
        // count as an output.
        EXPECT_TRUE(controller.TakeLines(0).empty());
        EXPECT_EQ(boxes.Texts(), U16{c.message});
    }
}

TEST_F(TeachPos, GetIDFromProfileResolvesNames) {
    CMyArray<int> ids;
    // Axis names give the nMaster_Axis number of their profile entry, I/O names their position in
    // the list.
    EXPECT_EQ(T::GetIDFromProfile(Act(T::TEACH_AXIS_MOVE, u"m", {u"Z", u"X"}, {0, 0}), ids), 1);
    ASSERT_EQ(ids.GetSize(), 2);
    EXPECT_EQ(ids[0], 5);
    EXPECT_EQ(ids[1], 3);
    EXPECT_EQ(T::GetIDFromProfile(Act(T::TEACH_WAIT_INPUT, u"i", {u"门"}, {0}), ids), 1);
    ASSERT_EQ(ids.GetSize(), 1);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(T::GetIDFromProfile(Act(T::TEACH_OUTPUT, u"o", {u"Y", u"nope"}, {0, 0}), ids), 0);
    // The array is refilled by each call and left empty on failure, even though "Y" had been found
    // before "nope".
    EXPECT_EQ(ids.GetSize(), 0);
    EXPECT_EQ(boxes.Texts(), U16{u"发现示教输出点[1]:\"nope\" 不在配置中 , 请检查 ."});
}

// Reads the editor's memory of a saved file by its keys.
struct CacheByKey : public CStructSerialize_Base {
    int start = 0, end = 0, type = 0;
    double ratio = 0;
    CMyArray<CMyStringW> axis, in, out;
    void PackStruct2Serializer(CStructSerializeMethod_Base& s) override {
        s.Pack_Var("6", start);
        s.Pack_Var("5", end);
        s.Pack_Var("4", ratio);
        s.Pack_Var("3", type);
        s.Pack_Var("2", axis);
        s.Pack_Var("1", in);
        s.Pack_Var("0", out);
    }
};
// Picks just the editor's memory out of the saved JSON. It is stored there as one buffer with its
// own serialization inside, so reading it takes two steps: this struct first, then CacheByKey on
// the buffer.
struct RawFile : public CStructSerialize_Base {
    CBuffer cache;
    void PackStruct2Serializer(CStructSerializeMethod_Base& s) override {
        if (s.PrePack_Struct("CTeachPosData::PackStruct2Serializer")) {
            s.Pack_Var(u"内部缓存", cache);
            s.PostPack_Struct("CTeachPosData::PackStruct2Serializer");
        }
    }
};

TEST_F(TeachPos, FileReadsBackExactly) {
    T t;
    t.m_gcTeachVar.Add(Wait(u"等一下", 12.5));
    t.m_gcTeachVar.Add(Loop(u"外", u"出", 5, 3));
    t.m_gcTeachVar[1].m_fTime = 2000;
    t.m_gcTeachVar.Add(Loop(u"内", u"出", 5, 2));
    // A value such as -3e-7 would come back as 0 if the file kept a fixed number of decimals; the
    // comparison below is exact.
    t.m_gcTeachVar.Add(Act(T::TEACH_AXIS_MOVE, u"移动", {u"X", u"Z"}, {1.25, -3e-7}));
    t.m_gcTeachVar.Add(Act(T::TEACH_WAIT_INPUT, u"门开", {u"门"}, {1}));
    t.m_gcTeachVar.Add(Act(T::TEACH_OUTPUT, u"出", {u"Y"}, {0}));
    t.m_nLoopStart = 1;
    t.m_nLoopEnd = 4;
    t.m_fSpeedRatio = 0.3;
    t.m_nLastType = T::TEACH_OUTPUT;
    t.m_gstrLastAxis.Add(u"X");
    t.m_gstrLastIoIn.Add(u"门");
    t.m_gstrLastIoIn.Add(u"I0");
    t.m_gstrLastIoOut.Add(u"Y");
    // Trim runs before saving so that the fields compared later, such as the parent loop, are
    // already settled in the original.
    t.Trim();
    const CMyStringW path = dir.W("teach.json");
    ASSERT_EQ(t.Save(path.GetBuffer()), 1);

    T back;
    ASSERT_EQ(back.Load(path.GetBuffer()), 1);
    EXPECT_TRUE(boxes.Texts().empty());
    ASSERT_EQ(back.m_gcTeachVar.GetSize(), 6);
    for (int i = 0; i < 6; ++i) {
        const V& a = t.m_gcTeachVar[i];
        const V& b = back.m_gcTeachVar[i];
        EXPECT_EQ(S(a.m_strName), S(b.m_strName));
        EXPECT_EQ(a.m_nType, b.m_nType);
        EXPECT_EQ(S(a.m_strType), S(b.m_strType));
        EXPECT_TRUE(a.m_gstrObj == b.m_gstrObj) << i;
        EXPECT_TRUE(a.m_gfValue == b.m_gfValue) << i;
        EXPECT_EQ(a.m_fTime, b.m_fTime);
        EXPECT_EQ(a.m_nCount, b.m_nCount);
        EXPECT_EQ(a.m_nParentLoop, b.m_nParentLoop);
    }
    EXPECT_EQ(back.m_nLoopStart, 1);
    EXPECT_EQ(back.m_nLoopEnd, 4);
    EXPECT_EQ(back.m_fSpeedRatio, 0.3);
    EXPECT_EQ(back.m_nLastType, T::TEACH_OUTPUT);
    EXPECT_TRUE(back.m_gstrLastAxis == t.m_gstrLastAxis);
    EXPECT_TRUE(back.m_gstrLastIoIn == t.m_gstrLastIoIn);
    EXPECT_TRUE(back.m_gstrLastIoOut == t.m_gstrLastIoOut);
    EXPECT_EQ(Lines(back), Lines(t));

    // The memory is keyed "0" (last output objects) to "6" (loop start).
    RawFile raw;
    CStructSerializeMethod_Json json;
    // The outer file is read as JSON, the buffer in it with the hash serializer. Reading by
    // literal keys pins the stored layout, which a plain save and load would not notice changing.
    ASSERT_NE(json.DeSerializeFromFile(raw, path.GetBuffer()), 0);
    CacheByKey keys;
    CStructSerializeMethod_HashOpt hash;
    ASSERT_NE(hash.DeSerialize(keys, raw.cache), 0);
    EXPECT_EQ(keys.start, 1);
    EXPECT_EQ(keys.end, 4);
    EXPECT_EQ(keys.ratio, 0.3);
    EXPECT_EQ(keys.type, T::TEACH_OUTPUT);
    EXPECT_TRUE(keys.axis == t.m_gstrLastAxis);
    EXPECT_TRUE(keys.in == t.m_gstrLastIoIn);
    EXPECT_TRUE(keys.out == t.m_gstrLastIoOut);

    // Time and count are written only when above 0.
    const std::string bytes = filetest::Read(dir / "teach.json");
    ASSERT_GE(bytes.size(), 2u);
    // Save writes UTF-16 in little-endian order with its byte order mark, so the text must be
    // converted before it can be searched.
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    const std::u16string text = filetest::Utf16LeText(bytes);
    // The quotes belong to the searched key, so a longer key or a value that merely contains the
    // word is not counted.
    auto count = [&](const std::u16string& key) {
        int n = 0;
        for (size_t at = text.find(key); at != std::u16string::npos; at = text.find(key, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(u"\"时间\""), 2);  // the wait and the outer loop's timeout
    EXPECT_EQ(count(u"\"次数\""), 2);  // the two loops
}

TEST_F(TeachPos, DamagedFilesLoadMarkedOrNotAtAll) {
    // The UTF-8 byte order mark here shows that Load takes this encoding as well as the one Save
    // writes. These files also lack the editor's memory, which does not prevent a load.
    const std::string head = "\xEF\xBB\xBF{\"所有姿态\":[";
    filetest::Write(dir / "bad.json",
                    head + "{\"名称\":\"j\",\"示教类型\":\"跳转\",\"对象\":[],\"值\":[]},"
                           "{\"名称\":\"L\",\"示教类型\":\"循环\",\"对象\":[\"e\",\"e\"],\"值\":[2,2],\"次数\":2},"
                           "{\"名称\":\"e\",\"示教类型\":\"轴运动 \",\"对象\":[\"X\"],\"值\":[1]},"
                           "{\"名称\":\"w\",\"示教类型\":\"等待时间\",\"对象\":[],\"值\":[]}]}");
    T t;
    ASSERT_EQ(t.Load(dir.W("bad.json").GetBuffer()), 1);
    // The first type name is unknown, the loop has two ends, and the third name has a trailing
    // space, as type names must match exactly. All three become undefined but stay in place. The
    // wait without a time gets 0.
    EXPECT_EQ(Types(t), (std::vector<int>{8, 8, 8, 0}));
    EXPECT_EQ(boxes.Texts(), (U16{u"示教类型\"跳转\"未定义 .", u"示教类型\"轴运动 \"未定义 .",
                                  u"[1]L 的循环范围异常 , 应为[2,3] ."}));
    // Undefined actions are marked "?" and shown with their raw objects and values. The broken
    // loop draws no range marks.
    EXPECT_EQ(Lines(t), (U16{u"?[0]j:", u"?[1]L:e=2,e=2,", u"?[2]e:X=1,", u"[3]w:等待ms=0"}));
    T::CExecResult r;
    r.m_nIndex = 0;
    EXPECT_EQ(t.Exec_TeachPos(r), 0);
    EXPECT_EQ(r.m_nIndex, 0);
    EXPECT_EQ(boxes.Texts(), U16{u"[0]j 的示教动作未定义 , 不执行 ."});

    // Files that do not parse, or are missing, leave the program untouched.
    T keep = Sample();
    filetest::Write(dir / "cut.json", head + "{\"名称\":\"j\",");
    EXPECT_EQ(keep.Load(dir.W("cut.json").GetBuffer()), 0);
    EXPECT_EQ(keep.Load(dir.W("none.json").GetBuffer()), 0);
    // Both failures must leave the earlier program complete; an action read before the cut must
    // not replace it.
    EXPECT_EQ(Lines(keep), Lines(Sample()));
}

TEST_F(TeachPos, SaveAsksRetryOrCancel) {
    T t = Sample();
    // A path below a plain file cannot be written.
    filetest::Write(dir / "plain", "x");
    const CMyStringW path = dir.W("plain/teach.json");
    // Answers are queued before the call because Save asks while it runs. Two retries and a cancel
    // make three attempts and three messages, and the cancel ends Save with 0.
    PushMessageBoxAnswer(IDRETRY);
    PushMessageBoxAnswer(IDRETRY);
    PushMessageBoxAnswer(IDCANCEL);
    EXPECT_EQ(t.Save(path.GetBuffer()), 0);
    EXPECT_EQ(boxes.Texts(), (U16{u"保存文件失败 .", u"保存文件失败 .", u"保存文件失败 ."}));
}

// A port that checks an interpolated move as the client does before it sends
// one: finite targets within 1e30, axis limits within [1e-20, 1e20].
class CheckingRecorder : public MoveRecorder {
public:
    // The ranges are tested in negated form because every comparison with NaN is false: NaN
    // therefore fails "inside the range" and is noted. The call is recorded in any case, so a bad
    // value does not change the flow of the run.
    void TILL_INTERPOLATION_S(int t, double* pos, int* axes, int dim, int points, double* vel, double* acc,
                              double* jerk, int* used, double cv, double ca, double cj, int line) override {
        for (int i = 0; i < dim * points; ++i)
            if (!(pos[i] >= -1e30 && pos[i] <= 1e30)) refused.push_back("position");
        for (int i = 0; i < dim; ++i)
            for (double v : {vel[i], acc[i], jerk[i]})
                if (!(v >= 1e-20 && v <= 1e20)) refused.push_back("limit");
        MoveRecorder::TILL_INTERPOLATION_S(t, pos, axes, dim, points, vel, acc, jerk, used, cv, ca, cj, line);
    }
    std::vector<std::string> refused;
};

// Every truncation of a saved program, a byte changed at every offset, seeded
// multi-byte changes and absurd values in each number of the file and of the
// editor's memory: each load either refuses with the program as it was, or
// gives a program whose display, every action's run and an insert and a
// delete raise no report and send the controller nothing it refuses. No load
// changes the file.
TEST_F(TeachPos, ADamagedFileIsRefusedOrLoadedWhole) {
    CheckingRecorder checking;
    // This port takes over from the fixture's own, so the moves reach the checking recorder. It is
    // declared after that recorder and so released before it.
    CAxisLinkPortScope over(checking);
    T good;
    good.m_gcTeachVar.Add(Wait(u"w", 12.5));
    good.m_gcTeachVar.Add(Loop(u"L", u"o", 3, 2));
    good.m_gcTeachVar.Add(Act(T::TEACH_AXIS_MOVE, u"m", {u"X", u"Z"}, {1.25, -3}));
    good.m_gcTeachVar.Add(Act(T::TEACH_OUTPUT, u"o", {u"Y"}, {1}));
    good.m_gcTeachVar.Add(Act(T::TEACH_WAIT_INPUT, u"i", {u"门"}, {0}));
    good.m_nLoopStart = 1;
    good.m_nLoopEnd = 3;
    good.m_fSpeedRatio = 0.5;
    good.m_nLastType = T::TEACH_AXIS_MOVE;
    good.m_gstrLastAxis.Add(u"X");
    good.Trim();
    const CMyStringW path = dir.W("d.json");
    // Returns the file's bytes and also leaves the file at path, which the last part of this test
    // uses.
    auto saved = [&](const T& t) {
        T copy = t;
        EXPECT_EQ(copy.Save(path.GetBuffer()), 1);
        return filetest::Read(dir / "d.json");
    };
    // The display lines say nothing about the editor's memory, so its fields are appended. Two
    // programs that look alike but differ in the loop range or speed factor then compare as
    // different.
    auto fingerprint = [](const T& t) {
        std::u16string f;
        for (const std::u16string& l : Lines(t)) f += l + u"\n";
        const std::string memory = std::to_string(t.m_nLoopStart) + " " + std::to_string(t.m_nLoopEnd) + " " +
                                   std::to_string(t.m_fSpeedRatio) + " " + std::to_string(t.m_nLastType) + " " +
                                   std::to_string(t.m_gstrLastAxis.GetSize());
        return f + std::u16string(memory.begin(), memory.end());
    };
    // A different program from the one saved, so anything a refused load had already copied would
    // show in the fingerprint.
    const T keep = Sample();
    int loaded = 0, refused = 0;
    // A failed ASSERT or FAIL leaves this lambda only, so the remaining copies are still tried.
    auto one = [&](const std::string& bytes) {
        filetest::Write(dir / "d.json", bytes);
        T t = keep;
        int r = 0;
        try {
            r = t.Load(path.GetBuffer());
        } catch (const CMy_Assert_Exception&) {
            FAIL() << "load report: " << Utf16ToUtf8(zrtest::LastReport());
        }
        ASSERT_EQ(filetest::Read(dir / "d.json"), bytes);
        if (r == 0) {
            ++refused;
            ASSERT_EQ(fingerprint(t), fingerprint(keep));
            return;
        }
        ASSERT_EQ(r, 1);
        ++loaded;
        const int n = t.m_gcTeachVar.GetSize();
        try {
            // Called for its side effect: building the display must not raise a report for any
            // loaded program.
            Lines(t);
            // Each action runs from a fresh result, so one that refuses does not hide those after
            // it. A refusal is allowed; an index outside [0, n] is not.
            for (int k = 0; k < n; ++k) {
                T::CExecResult run;
                run.m_nIndex = k;
                t.Exec_TeachPos(run);
                ASSERT_TRUE(run.m_nIndex >= 0 && run.m_nIndex <= n) << run.m_nIndex;
            }
            ASSERT_TRUE(checking.refused.empty()) << checking.refused[0];
            // The dialog's loop range moves with an insert in front and back
            // with its delete.
            const long long start = t.m_nLoopStart, end = t.m_nLoopEnd;
            t.InsertTeachVar(Wait(u"new", 1), 0);
            // An insert at 0 shifts every index from 0 up, so 1 becomes 2, while a negative value
            // such as -1 is no position and stays. The delete at 0 must then restore both exactly.
            ASSERT_EQ(t.m_nLoopStart, start >= 0 ? start + 1 : start);
            ASSERT_EQ(t.m_nLoopEnd, end >= 0 ? end + 1 : end);
            t.DeleteTeachVar(0);
            ASSERT_EQ(t.m_nLoopStart, start);
            ASSERT_EQ(t.m_nLoopEnd, end);
        } catch (const CMy_Assert_Exception&) {
            FAIL() << "report: " << Utf16ToUtf8(zrtest::LastReport());
        }
        // Empties the recorded calls and messages so that they do not pile up over the many
        // copies.
        checking.TakeLines(0);
        boxes.Texts();
    };
    // Each copy's refusals are its own.
    auto each = [&](const std::string& bytes) {
        checking.refused.clear();
        one(bytes);
    };
    zrtest::ForEachDamagedCopy(saved(good), 13, -1, 500, each);

    // Absurd values in the numbers of the file (its UTF-8 form) ...
    const std::string text = Utf16ToUtf8(filetest::Utf16LeText(saved(good)));
    const char* const absurd[] = {"nan", "inf", "-1e308", "1e308", "-1", "0", "2", "2147483647", "-2147483648",
                                  "99999999999"};
    // The plain comma finds the second and later numbers of an array. It also matches between
    // other fields, where no digit, dot or minus follows, and such places are skipped below.
    for (const char* key : {"\"值\":[", "\"时间\":", "\"次数\":", ","}) {
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
            const size_t from = at + strlen(key);
            size_t to = from;
            while (to < text.size() && (isdigit(static_cast<unsigned char>(text[to])) || text[to] == '.' || text[to] == '-'))
                ++to;
            if (to == from) continue;
            // The old number is cut out and each absurd value put in its place, with the rest of
            // the file unchanged.
            for (const char* v : absurd) each("\xEF\xBB\xBF" + text.substr(0, from) + v + text.substr(to));
        }
    }
    // ... and in each number of the editor's memory.
    const double numbers[] = {NAN, INFINITY, -INFINITY, -1, 0, 1e-300, 1e300, 2147483647.0, -2147483648.0};
    for (double v : numbers) {
        // Converting a double outside int's range is undefined behaviour, so 1e300 and the
        // infinities become 0 here, as does NaN, which fails both comparisons.
        const int i = v >= -2147483648.0 && v <= 2147483647.0 ? static_cast<int>(v) : 0;
        T t = good;
        t.m_fSpeedRatio = v;
        each(saved(t));
        // Starting again from good keeps the damage to one field per file.
        t = good;
        t.m_nLoopStart = i;
        each(saved(t));
        t = good;
        t.m_nLoopEnd = i;
        each(saved(t));
        t = good;
        t.m_nLastType = i;
        each(saved(t));
    }
    // Without both counts the test could pass while every copy took the same way and one half of
    // the checks never ran.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);

    // Such a refusal is traced with its reason.
    T nan = good;
    nan.m_fSpeedRatio = NAN;
    // Called for the file it leaves behind. The trace mark is taken after this save, so the text
    // searched below comes from the load alone.
    saved(nan);
    const zrtest::TraceLogSince before(TraceLogPath());
    T back;
    EXPECT_EQ(back.Load(path.GetBuffer()), 0);
    EXPECT_NE(before.Text().find("teach file refused: speed factor out of range"),
              std::string::npos);
}

// A save the disk cannot take (writes beyond a file size limit fail, as on a
// full disk) loses no earlier program: the next load reads the file of the
// last good save, byte for byte.
TEST_F(TeachPos, AFailedSaveKeepsTheEarlierFile) {
    const CMyStringW path = dir.W("teach.json");
    T first = Sample();
    ASSERT_EQ(first.Save(path.GetBuffer()), 1);
    const std::string before = filetest::Read(dir / "teach.json");
    T longer = Sample();
    // Twenty more actions make the file larger than the earlier one by far more than the 16 bytes
    // of room given below, so the write has to fail partway.
    for (int i = 0; i < 20; ++i) longer.m_gcTeachVar.Add(Wait(u"more", i));
    int r = -1;
    {
        // The limit holds just for this block. It must end before the later steps, so that they
        // run under normal conditions.
        zrtest::FileSizeLimit limit(before.size() + 16);
        ASSERT_TRUE(limit.set());
        PushMessageBoxAnswer(IDCANCEL);
        r = longer.Save(path.GetBuffer());
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(boxes.Texts(), U16{u"保存文件失败 ."});
    T back;
    ASSERT_EQ(back.Load(path.GetBuffer()), 1);
    EXPECT_EQ(Lines(back), Lines(first));
    // Equal display lines would not reveal a change in fields they do not show, so the bytes are
    // compared as well.
    EXPECT_EQ(filetest::Read(dir / "teach.json"), before);
}

}  // namespace
