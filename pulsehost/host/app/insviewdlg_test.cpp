/*
 * Drives the instruction viewer through its windows from outside: Open runs on a second thread and
 * blocks there, while the test thread finds each window by its title, waits for its thread to go
 * idle and clicks. The line source and the register callback given to the dialog record what they
 * were asked in atomics, because the test thread reads them while the dialog runs. The steps build
 * on each other, from choosing a thread to closing the viewer, which lets Open return.
 */
#include "pulsehost/host/app/insviewdlg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "basekit/dialogs/mydlgbase.h"
#include "pulsehost/host/app/dlgtest_testhelper.h"

using namespace dlgtest;

TEST(InstructionViewer, ChosenThreadLinesSelectionRefreshAndLocalRegisters) {
    CMyDlgBase::InitClass();
    std::atomic<int> calls{0}, askedThread{-1}, askedRange{-1}, localFor{-1};
    CVovoziVuzodovInstructionViewDlg dlg(
        4,
        [&](int thread, int range, int& selected) {
            askedThread = thread;
            askedRange = range;
            const int n = ++calls;
            selected = 1;
            std::vector<std::string> lines;
            // One line more per call: the first fill gives 2 lines and the refresh 3, so the
            // length alone shows a rebuild.
            for (int i = 0; i < n + 1; ++i) lines.push_back("指令位置:" + std::to_string(i) + " , 偏移0");
            return lines;
        },
        [&](int thread) { localFor = thread; });
    auto result = std::async(std::launch::async, [&] { return dlg.Open(); });
    HWND choose = WaitWindow(u"选择线程");
    ASSERT_NE(choose, nullptr);
    UiWaitForThreadIdle(GetWindowThreadId(choose), kBound);
    HWND threads = OfKind(choose, UiKind::ListBox).front();
    ASSERT_NE(threads, nullptr);
    EXPECT_EQ(State(threads).items, (std::vector<std::u16string>{u"线程 ： 0", u"线程 ： 1", u"线程 ： 2", u"线程 ： 3"}));
    // Row 2 is thread 2, as rows count from 0; it differs from the dialog's initial thread 0, so
    // an ignored choice would show below.
    SendMessageW(threads, LB_SETCURSEL, 2, 0);
    ClickAt(GetDlgItem(choose, IDOK));

    HWND view = WaitWindow(u"逻辑控制器 0  , 线程 2 的指令");
    ASSERT_NE(view, nullptr);
    UiWaitForThreadIdle(GetWindowThreadId(view), kBound);
    EXPECT_EQ(askedThread.load(), 2);
    EXPECT_EQ(askedRange.load(), 300);
    HWND list = OfKind(view, UiKind::ListBox).front();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(State(list).items.size(), 2u);
    EXPECT_EQ(State(list).curSel, 1);

    ClickAt(WithText(view, u"刷新指令"));
    ASSERT_TRUE(WaitFor([&] { return State(list).items.size() == 3u; }));
    EXPECT_EQ(State(list).items[2], u"指令位置:2 , 偏移0");
    ClickAt(WithText(view, u"显示线程（本地）寄存器"));
    ASSERT_TRUE(WaitFor([&] { return localFor.load() == 2; }));

    // Open's result is not ready until the viewer closes; 1 tells this from a cancelled selection,
    // which gives 0.
    InjectClose(view);
    ASSERT_EQ(result.wait_for(std::chrono::milliseconds(kBound)), std::future_status::ready);
    EXPECT_EQ(result.get(), 1);
}
