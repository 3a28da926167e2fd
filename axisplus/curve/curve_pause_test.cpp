// Pause and resume programs on the pause thread: the refusals, the trigger
// blocks, a pause that never started and the stop form of Resume.
#include <random>

#include "axisplus/curve/curve_exec_testhelper.h"

using namespace curve_test;

namespace {

class CurvePause : public CurveExecFixture {
protected:
    static constexpr int kPause = 4;
    static void Curve(CCurve_Edit& e) {
        SetAxes(e, {0, 1});
        OnThreads(e);
        ASSERT_EQ(e.Append_Line_Pos_Ex(Ints({0, 1}), Doubles({0, 0}), 5, 5), 1);
        ASSERT_EQ(e.Append_Line_Pos_Ex(Ints({0, 1}), Doubles({10, 0}), 5, 0), 1);
        ASSERT_EQ(e.Cal_All_Info(1), 1);
    }
    static double M() {
        std::mt19937 gen;
        return std::uniform_real_distribution<double>(1.1, 1.9)(gen);
    }
};

}  // namespace

TEST_F(CurvePause, PauseProgramAndItsRefusals) {
    CCurve_Edit e;
    Curve(e);
    int out[2] = {3, 4}, val[2] = {1, 0};
    double ratio[2] = {0.0, 1.0};
    ASSERT_EQ(e.Pause(kPause, 2, out, val, ratio, 0), 1);
    EXPECT_EQ(e.m_nPause_Thread, kPause);
    const std::vector<std::string> p = ctl.TakeLines(kPause);
    ASSERT_FALSE(p.empty());
    // Release register holds M + 1 after the call.
    const int nRelease = 6020;
    EXPECT_EQ(ctl.Reg(kPause, nRelease), M() + 1);
    auto find = [&](const std::string& l) { return std::find(p.begin(), p.end(), l) - p.begin(); };
    const auto pause = find("AXIS_PAUSE(4,0)");
    const auto total = find("GET_CUR_INTERPOLATION_POS_AND_TIME(4,2,6020,6021,6022,6023,5990)");
    const auto first = find("DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(4,3,0,1)");
    const auto second = find("DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(4,4,0,0)");
    EXPECT_LT(pause, total);
    EXPECT_LT(total, first);
    EXPECT_LT(first, second);
    ASSERT_LT(second, static_cast<long>(p.size()));
    // Ratio 0 and 1 less 2^-52, times the live total time.
    EXPECT_NE(find("SET_REG_VAL(4,6021," + curveedit2_test::Num(0.0 - 0x1p-52) + ")"), static_cast<long>(p.size()));
    EXPECT_NE(find("SET_REG_VAL(4,6021," + curveedit2_test::Num(1.0 - 0x1p-52) + ")"), static_cast<long>(p.size()));
    EXPECT_NE(find("MUL_R_R(4,6024,6021,6021)"), static_cast<long>(p.size()));
    // A second pause while one is active sends nothing.
    EXPECT_EQ(e.Pause(kPause, 0, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_TRUE(ctl.TakeLines(kPause).empty());
}

// Every bad trigger entry or flag is the report before anything is sent, and
// no pause is left recorded.
TEST_F(CurvePause, BadArgumentsAreRefusedBeforeAnythingIsSent) {
    CCurve_Edit e;
    Curve(e);
    struct Case {
        const char* what;
        int out, val;
        double ratio;
        int wait;
    } cases[] = {
        {"ratio below 0", 3, 1, -0.01, 0}, {"ratio above 1", 3, 1, 1.01, 0}, {"output below 0", -1, 1, 0.5, 0},
        {"value 2", 3, 2, 0.5, 0},         {"value -1", 3, -1, 0.5, 0},     {"wait 2", 3, 1, 0.5, 2},
    };
    for (const Case& c : cases) {
        int out = c.out, val = c.val;
        double ratio = c.ratio;
        EXPECT_THROW(e.Pause(kPause, 1, &out, &val, &ratio, c.wait), CMy_Assert_Exception) << c.what;
        EXPECT_EQ(e.m_nPause_Thread, -1) << c.what;
        EXPECT_TRUE(ctl.TakeLines(kPause).empty()) << c.what;
    }
    EXPECT_THROW(e.Pause(kPause, 1, nullptr, nullptr, nullptr, 0), CMy_Assert_Exception);
    EXPECT_TRUE(ctl.TakeLines(kPause).empty());
}

TEST_F(CurvePause, RefusedWriteLeavesNoPause) {
    CCurve_Edit e;
    Curve(e);
    ctl.writeResult = 0;
    EXPECT_EQ(e.Pause(kPause, 0, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(e.m_nPause_Thread, -1);
    // A resume has no pause to act on; a later pause runs.
    EXPECT_EQ(e.Resume(0, 0, nullptr, nullptr, nullptr), 0);
    ctl.TakeLines(kPause);
    ctl.writeResult = 1;
    EXPECT_EQ(e.Pause(kPause, 0, nullptr, nullptr, nullptr, 0), 1);
    ctl.TakeLines(kPause);
}

// The release write after the program is the one that lets it run: refused,
// the call fails. A pause leaves no pause recorded; a resume keeps its pause
// so that it can be retried.
TEST_F(CurvePause, RefusedReleaseWriteFailsTheCall) {
    CCurve_Edit e;
    Curve(e);
    ctl.writes = 0;
    ctl.refuseWriteAt = 2;
    EXPECT_EQ(e.Pause(kPause, 0, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(e.m_nPause_Thread, -1);
    ctl.TakeLines(kPause);
    ctl.refuseWriteAt = 0;
    ASSERT_EQ(e.Pause(kPause, 0, nullptr, nullptr, nullptr, 0), 1);
    ctl.TakeLines(kPause);
    ctl.writes = 0;
    ctl.refuseWriteAt = 2;
    EXPECT_EQ(e.Resume(0, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(e.m_nPause_Thread, kPause);
    ctl.TakeLines(kPause);
    ctl.writes = 0;
    ctl.refuseWriteAt = 1;
    EXPECT_EQ(e.Resume(0, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(e.m_nPause_Thread, kPause);
    ctl.TakeLines(kPause);
    ctl.refuseWriteAt = 0;
    EXPECT_EQ(e.Resume(0, 0, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(e.m_nPause_Thread, -1);
    ctl.TakeLines(kPause);
}

TEST_F(CurvePause, RefusedBackJumpWindowLeavesNoPause) {
    CCurve_Edit e;
    Curve(e);
    services.backJmpResult = 0;
    EXPECT_EQ(e.Pause(kPause, 0, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(e.m_nPause_Thread, -1);
    ctl.TakeLines(kPause);
}

TEST_F(CurvePause, ResumeFormsAndChecks) {
    CCurve_Edit e;
    Curve(e);
    EXPECT_THROW(e.Pause(kPause, -1, nullptr, nullptr, nullptr, 0), CMy_Assert_Exception);
    ASSERT_EQ(e.Pause(kPause, 0, nullptr, nullptr, nullptr, 0), 1);
    ctl.TakeLines(kPause);
    EXPECT_THROW(e.Resume(2, 0, nullptr, nullptr, nullptr), CMy_Assert_Exception);
    int out[1] = {5}, val[1] = {1};
    double ratio[1] = {0.5};
    ASSERT_EQ(e.Resume(0, 1, out, val, ratio), 1);
    EXPECT_EQ(e.m_nPause_Thread, -1);
    const std::vector<std::string> r = ctl.TakeLines(kPause);
    auto at = [&](const std::string& l) { return std::find(r.begin(), r.end(), l) - r.begin(); };
    const long n = static_cast<long>(r.size());
    // The pause program may still be waiting on the thread when the resume
    // is issued, and it writes its registers 6020..6024 when it runs: the
    // resume takes others (release 6025, scratch 6026..6030).
    for (const std::string& line : r)
        for (const char* reg : {"6020", "6021", "6022", "6023", "6024"})
            EXPECT_EQ(line.find(std::string(",") + reg), std::string::npos) << line;
    const std::string headLoop = "CONDITION_NEG_JMP_TO_SYM(4,6025," + curveedit2_test::Num(M() + 1) + ",";
    EXPECT_TRUE(std::any_of(r.begin(), r.end(), [&](const std::string& l) { return l.rfind(headLoop, 0) == 0; }));
    // The smaller of the stored and the current total time is the reference.
    const auto cmp = at("CMPHE_R_R(4,5990,6030,6027)");
    ASSERT_LT(cmp, n);
    EXPECT_EQ(r[cmp + 1], "CONDITION_JMP(4,6027,0,2)");
    EXPECT_EQ(r[cmp + 2], "SET_REG_VAL_R(4,6030,4,5990)");
    EXPECT_LT(at("MUL_R_R(4,5990,6027,6027)"), n);
    EXPECT_LT(at("DIGITOUT_PRECIOUTTRIG_SET_OUTPUT_IO(4,5,0,1)"), n);
    EXPECT_EQ(at("CLEAR_THREAD_INS(4,3)"), n);

    // The stop form drops both programs.
    ASSERT_EQ(e.Pause(kPause, 0, nullptr, nullptr, nullptr, 0), 1);
    ctl.TakeLines(kPause);
    ASSERT_EQ(e.Resume(1, 0, nullptr, nullptr, nullptr), 1);
    const std::vector<std::string> s = ctl.TakeLines(kPause);
    ASSERT_GE(s.size(), 3u);
    EXPECT_EQ(s[0], "TILL_AXIS_PAUSE(4,0)");
    EXPECT_EQ(s[1], "CLEAR_THREAD_INS(4,3)");
    EXPECT_EQ(s[2], "CLEAR_THREAD_INS(4,2)");
}

// With the wait the program reaches the thread first (the section closes),
// then the caller waits for the pause thread, which ends with
// TILL_AXIS_PAUSE.
TEST_F(CurvePause, WaitAfterTheProgramReachedTheThread) {
    CCurve_Edit e;
    Curve(e);
    ASSERT_EQ(e.Pause(kPause, 0, nullptr, nullptr, nullptr, 1), 1);
    ASSERT_EQ(ctl.waits.size(), 1u);
    EXPECT_EQ(ctl.waits[0], "TILL_AXIS_PAUSE(4,0)");
    ctl.TakeLines(kPause);
}
