// The headless message-box service: default answers, scripted answers, capture.
#include "platform/win/msgbox.h"

#include <gtest/gtest.h>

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
