// The headless message-box service: default answers, scripted answers, capture.
#include "platform/win/msgbox.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win/debugout.h"
#include "testsupport/childprocess.h"
#include "testsupport/deadpipe.h"
#include "testsupport/terminaljob.h"

extern char** environ;

TEST(MessageBox, HeadlessBoxesAnswerTheirDefaultButton) {
    struct Case {
        UINT type;
        int answer;
    } cases[] = {
        {MB_OK, IDOK},           {MB_OKCANCEL, IDOK},          {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO, IDYES},       {MB_YESNO | MB_DEFBUTTON2, IDNO}, {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_RETRYCANCEL, IDRETRY}, {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
    };
    for (const Case& c : cases) EXPECT_EQ(MessageBoxW(nullptr, u"t", u"c", c.type | MB_ICONWARNING), c.answer) << c.type;
}

TEST(MessageBox, ScriptedAnswersAndCapture) {
    SetMessageBoxCapture(true);
    TakeCapturedMessageBoxes();
    PushMessageBoxAnswer(IDNO);
    EXPECT_EQ(MessageBoxW(nullptr, u"删除文件?", u"确认", MB_YESNO), IDNO);
    EXPECT_EQ(AfxMessageBox(u"完成"), IDOK);
    auto boxes = TakeCapturedMessageBoxes();
    SetMessageBoxCapture(false);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, u"删除文件?");
    EXPECT_EQ(boxes[0].caption, u"确认");
    EXPECT_EQ(boxes[0].answer, IDNO);
    EXPECT_EQ(boxes[1].text, u"完成");
    EXPECT_EQ(boxes[1].caption, u"platform_win_test");
}

TEST(MessageBox, PresenterShowsTheBox) {
    SetMessageBoxPresenter([](const MessageBoxRecord& box) { return box.text == u"retry?" ? IDRETRY : IDCANCEL; });
    EXPECT_EQ(MessageBoxW(nullptr, u"retry?", u"", MB_RETRYCANCEL), IDRETRY);
    SetMessageBoxPresenter(nullptr);
}

// A console line (a headless message box, the debugger output) written while
// standard error is a pipe whose reader has gone ends nothing: the
// application that shows the box lives on with SIGPIPE at its default
// action. The box is run in a child process of its own.
TEST(MessageBox, AConsoleLineToAPipeWithoutReaderEndsNothing) {
    const int code = zrtest::RunThisTestInAChild("ZR_TEST_BOX_PIPE_CHILD");
    if (code != zrtest::kInTheChild) {
        EXPECT_NE(128 + SIGPIPE, code) << "SIGPIPE ended the process";
        EXPECT_EQ(0, code);
        return;
    }
    int answer = 0;
    bool left = false;
    {
        zrtest::StandardErrorWithoutReader deadPipe;
        answer = MessageBoxW(nullptr, u"the reader has gone", u"box", MB_OK);
        SetDebugOutputEnabled(true);
        OutputDebugStringA("debugger output\n");
        OutputDebugStringW(u"debugger output\n");
        SetDebugOutputEnabled(false);
        sigset_t pending;
        sigemptyset(&pending);
        ::sigpending(&pending);
        left = sigismember(&pending, SIGPIPE) == 1;
    }
    EXPECT_EQ(IDOK, answer);
    EXPECT_FALSE(left) << "a SIGPIPE was left pending";
}

// Run as a background job of a terminal with "stty tostop" ('&' from an
// interactive shell), a console line written by a thread of the application
// (a headless message box, the debugger output) raised SIGTTOU, whose
// default action stopped the whole application, every thread of it. Now the
// lines reach the terminal and the application goes on, its own SIGTTOU
// disposition left at the default.
TEST(MessageBox, AConsoleLineOfABackgroundJobReachesTheTerminal) {
    if (std::getenv("ZR_TEST_BOX_TERMINAL_CHILD") != nullptr) {
        std::thread([] {
            MessageBoxW(nullptr, u"from a background job", u"box", MB_OK);
            SetDebugOutputEnabled(true);
            OutputDebugStringA("debugger output of a background job\n");
            SetDebugOutputEnabled(false);
        }).join();
        struct sigaction now {};
        ::sigaction(SIGTTOU, nullptr, &now);
        EXPECT_EQ(SIG_DFL, now.sa_handler);
        return;
    }
    std::vector<std::string> env = {"ZR_TEST_BOX_TERMINAL_CHILD=1"};
    for (char** e = environ; *e; ++e) env.push_back(*e);
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    zrtest::TerminalJob job;
    ASSERT_EQ("", job.Start("/proc/self/exe", {"self", filter}, env, false));
    EXPECT_TRUE(job.WaitForOutput("debugger output of a background job", 30000))
        << (job.Stopped(0) ? "the application stopped" : "no line") << "; the terminal showed: " << job.Output();
    EXPECT_NE(std::string::npos, job.Output().find("[message box] box: from a background job"));
    EXPECT_EQ(0, job.Wait(30000));
}

// A button set or a default button the table does not know answers as a
// plain box does: the first button of its set, OK for an unknown set.
TEST(MessageBox, UnknownButtonSetsAndDefaultsAnswerTheFirstButton) {
    for (UINT set = 6; set <= 0xF; ++set) {
        EXPECT_EQ(DefaultMessageBoxAnswer(set), IDOK) << set;
        EXPECT_EQ(DefaultMessageBoxAnswer(set | MB_DEFBUTTON2), IDOK) << set;
    }
    for (UINT def = 3; def <= 0xF; ++def) {
        EXPECT_EQ(DefaultMessageBoxAnswer(MB_YESNOCANCEL | (def << 8)), IDYES) << def;
        EXPECT_EQ(DefaultMessageBoxAnswer(MB_OKCANCEL | (def << 8)), IDOK) << def;
    }
}
